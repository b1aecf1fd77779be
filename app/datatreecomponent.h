// The toolkit side of the tree view for boxes: the tree view of a patcher view and its items,
// which ask the tree's owner through the callbacks copied from the "jdatatree" record.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/datatree.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"

class DataTreeComponent : public juce::TreeView {
 public:
  explicit DataTreeComponent(t_jdatatree* t) : juce::TreeView(juce::String()), tree(t) {}
  ~DataTreeComponent() override {
    juce::TreeViewItem* root = getRootItem();
    setRootItem(nullptr);
    delete root;
  }

  t_jdatatree* tree;
  t_jdatatree_openclose onopenclose = nullptr;
  t_jdatatree_click onclick = nullptr;
  t_jdatatree_click ondblclick = nullptr;
  t_jdatatree_select onselect = nullptr;
  t_jdatatree_gettext ongettext = nullptr;
  t_jdatatree_gettextstyle ongettextstyle = nullptr;
  t_jdatatree_gettextcolor ongettextcolor = nullptr;
  t_jdatatree_paintitem onpaintitem = nullptr;
  t_jdatatree_subitems onsubitems = nullptr;
};

class DataTreeItemComponent : public juce::TreeViewItem {
 public:
  explicit DataTreeItemComponent(t_jdatatreeitem* i) : item(i), name(i->name), data(i->data) {
    setDrawsInLeftMargin(false);
    setLinesDrawnForSubItems(true);
  }
  ~DataTreeItemComponent() override {
    // The item goes with its component; the sub-items' components follow.
    if (item) object_method(item, gensym("free_cb"));
  }

  bool mightContainSubItems() override {
    DataTreeComponent* c = component();
    if (c && c->onsubitems) {
      char may = 0;
      c->onsubitems(c->tree, item, &may);
      return may != 0;
    }
    return getNumSubItems() > 0;
  }

  void paintItem(juce::Graphics& g, int width, int height) override {
    (void)height;
    DataTreeComponent* c = component();
    if (!c || c->onpaintitem) return;
    t_jrgba colour{0, 0, 0, 1};
    DATATREEITEM_STYLE style = 0;
    DATATREEITEM_ALIGN align = 1;
    char* text = nullptr;
    long length = 0;
    if (c->ongettextcolor) c->ongettextcolor(c->tree, item, &colour);
    if (c->ongettextstyle) c->ongettextstyle(c->tree, item, &style, &align);
    if (c->ongettext) c->ongettext(c->tree, item, &text, &length);
    symbol* font = systemfontsym();
    g.setFont(juce::Font(juce::String::fromUTF8(font ? font->name : ""), 14.0f, int(style & 7)));
    const juce::String shown = juce::String::fromUTF8(
        text ? text : (name ? name->name : ""), text && length > 0 ? int(length) : -1);
    // Rows are 20 pixels high: the row number follows from the item's place in the tree, which
    // the tree keeps (counting rows from the top would walk every item above).
    const juce::Rectangle<int> place = getItemPosition(false);
    const juce::Rectangle<int> row(0, 0, place.getWidth(), 20);
    if (rowNumber(place) % 2 == 1) {
      g.setColour(juce::Colours::honeydew.withAlpha(0.5f));
      g.fillRect(row);
    }
    if (isSelected()) {
      g.setColour(juce::Colours::powderblue.withAlpha(0.5f));
      g.fillRect(row);
    }
    g.setColour(juce::Colour::fromFloatRGBA(float(colour.red), float(colour.green),
                                            float(colour.blue), float(colour.alpha)));
    g.drawText(shown, juce::Rectangle<int>(0, 0, width, 20), juce::Justification(int(align)),
               true);
    if (text) sysmem_freeptr(text);
  }

  void itemOpennessChanged(bool open) override {
    if (DataTreeComponent* c = component(); c && c->onopenclose)
      c->onopenclose(c->tree, item, char(open ? 1 : 0));
  }
  void itemClicked(const juce::MouseEvent& e) override {
    if (DataTreeComponent* c = component(); c && c->onclick)
      c->onclick(c->tree, item, long(e.x), long(e.y));
  }
  void itemDoubleClicked(const juce::MouseEvent& e) override {
    if (DataTreeComponent* c = component(); c && c->ondblclick)
      c->ondblclick(c->tree, item, long(e.x), long(e.y));
  }
  void itemSelectionChanged(bool selected) override {
    if (DataTreeComponent* c = component(); c && c->onselect)
      c->onselect(c->tree, item, char(selected ? 1 : 0));
  }

  int getItemHeight() const override { return 20; }
  bool canBeSelected() const override { return true; }
  bool customComponentUsesTreeViewMouseHandler() const override { return false; }

  t_jdatatreeitem* item;
  symbol* name;
  void* data;

 private:
  // The first row shown (the root, or its first child when the root is hidden) lies at 0.
  static int rowNumber(const juce::Rectangle<int>& place) { return place.getY() / 20; }
  DataTreeComponent* component() const { return dynamic_cast<DataTreeComponent*>(getOwnerView()); }
};

