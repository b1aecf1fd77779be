/*
 * Fits the cell editor classes into the data view component, which asks for an editor through a
 * factory registered per cell type number. Each factory builds a holder that plays two parts: to
 * the component it is the cell's editor, to the inner editor it is the host. State, edit, key and
 * close calls go down through the holder to the inner editor, while clicks, paint requests and
 * questions come back up to the owner or its data view. The menu flag is the only state the
 * holders share.
 */
#include "ui/dataview/cellwiring.h"

#include <memory>

#include "ui/dataview/celleditor.h"
#include "ui/dataview/controlcells.h"
#include "ui/dataview/menucell.h"
#include "ui/dataview/textcell.h"
#include "ui/dataviewcomponent/dataviewcomponent.h"

namespace zub::dataview {

namespace {

// One menu at a time shows in the whole program: the flag is shared by every holder.
bool g_cellwiring_menu_showing = false;

using ViewComponent = zub::ui::DataViewComponent;

template <class Editor>
class CellHolder : public zub::ui::DataCellEditor, public ModelCellHost {
 public:
  // The inner editor receives the holder as its host before the holder is complete: both bases
  // exist, but editor_ is still null, so an editor's constructor must not cause a call that comes
  // back through editor_.
  CellHolder(ViewComponent& owner, long options, symbol* label)
      : zub::ui::DataCellEditor(owner, options, label),
        ModelCellHost(owner.dataview()),
        editor_(std::make_unique<Editor>(*this, options, label)) {
    addAndMakeVisible(editor_.get());
  }

  void setState() override {
    // Read from the owner on every call, so the holder follows a data view that changed after
    // construction.
    setDataview(owner().dataview());
    editor_->setRowRef(getRowRef());
    editor_->setSectionRowAndColumn(static_cast<t_jdv_section*>(section()), row(), columnId());
  }
  void setRowRef(void* ref) override {
    // Compared before the base setter runs, so the test is against the previous row; the editor
    // rebuilds its state only for a different row.
    const bool changed = ref != getRowRef();
    zub::ui::DataCellEditor::setRowRef(ref);
    editor_->setRowRef(ref);
    if (changed) editor_->setState();
  }
  void edit() override { editor_->edit(); }
  bool isEditing() override { return editor_->isEditing(); }
  bool returnKeyPressed() override { return editor_->returnKeyPressed(); }
  void ownerClosing(bool forgood) override { editor_->ownerClosing(forgood); }
  void resized() override { editor_->setBounds(getLocalBounds()); }

  // ---- the component's side of the editor's questions ----
  void selectCell(const CellAddress& c) override {
    owner().notifySectionCellClicked(c.section, int(c.row), int(c.column));
  }
  void contextualClickCell(const CellAddress& c) override {
    owner().notifySectionCellContextualClicked(c.section, int(c.row), int(c.column));
  }
  void setCellBeingEdited(const CellAddress*) override {}
  bool columnMenuShowing() const override { return g_cellwiring_menu_showing; }
  void setColumnMenuShowing(bool showing) override { g_cellwiring_menu_showing = showing; }
  juce::Font font() const override { return owner().font(); }
  bool shouldDrawBottomLine(const CellAddress& c) override {
    return owner().shouldDrawBottomLine(c.section, int(c.row), int(c.column));
  }
  bool isRowSelected(const CellAddress&) override { return false; }
  symbol* columnCustomPaint(const CellAddress& c) override {
    if (!dataview()) return nullptr;
    t_jcolumn* col = jdataview_getnamedcolumn(dataview(), column_name(c.column));
    return col ? jcolumn_getcustompaint(col) : nullptr;
  }
  void customPaint(const CellAddress& c, juce::Graphics& g, int width, int height) override {
    paintSectionCell(c, g, width, height);
  }
  void paintSectionCell(const CellAddress& c, juce::Graphics& g, int width, int height) override {
    owner().paintSectionCell(g, c.section, int(c.row), int(c.column), width, height, false);
  }
  void drawTextInCell(const CellAddress&, juce::Graphics& g, const juce::String& text,
                      juce::Rectangle<int> area, juce::Colour colour) override {
    // Clipping comes before the origin moves because the area is in the old coordinates. For an
    // area at (10, 4) sized 80 by 16, the text is then drawn from 0, 0 in an 80 by 16 box, and the
    // saved state undoes both on return.
    juce::Graphics::ScopedSaveState keep(g);
    g.reduceClipRegion(area);
    g.setOrigin(area.getPosition());
    owner().drawCellText(g, text, colour, 0, 0, area.getWidth(), area.getHeight(), false);
  }
  void mouseEnteredSectionCell(const CellAddress& c, const juce::MouseEvent& e) override {
    // The event's position is converted to the owner's coordinates, since the owner handles it.
    owner().mouseEnteredSectionCell(c.section, int(c.row), int(c.column),
                                    e.getEventRelativeTo(&owner()));
  }
  void mouseExitedSectionCell(const CellAddress& c, const juce::MouseEvent& e) override {
    owner().mouseExitedSectionCell(c.section, int(c.row), int(c.column),
                                   e.getEventRelativeTo(&owner()));
  }
  juce::Component* hostComponent() override { return &owner(); }
  void enterModalState(bool) override {}
  void deleteClickScreen() override {}

  Editor& editor() { return *editor_; }

 private:
  // Owned here and destroyed before the base classes, so the host bases outlive the editor that
  // refers to them.
  std::unique_ptr<Editor> editor_;
};

template <class Editor>
zub::ui::DataCellEditor* cellwiring_make(ViewComponent& owner, long options, symbol* label) {
  return new CellHolder<Editor>(owner, options, label);
}

}  // namespace

void install_cell_editors() {
  ViewComponent::setCellEditorFactory(1, &cellwiring_make<CheckBoxCustomComponent>);
  ViewComponent::setCellEditorFactory(2, &cellwiring_make<LabelCustomComponent>);
  ViewComponent::setCellEditorFactory(3, &cellwiring_make<SliderCustomComponent>);
  ViewComponent::setCellEditorFactory(4, &cellwiring_make<ColorCustomComponent>);
  ViewComponent::setCellEditorFactory(5, &cellwiring_make<MenuCustomComponent>);
}

}  // namespace zub::dataview
