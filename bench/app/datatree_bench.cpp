// Open tree items painted: the tree view for boxes (its items ask the owner's callbacks for the
// text's colour and style, and draw the name) beside a plain `juce::TreeView` whose items draw
// the same texts. One iteration paints every item of a root holding 10,000 (or 20,000) open
// children into one row image, as the tree paints the rows it shows.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "app/datatree.h"
#include "app/datatreecomponent.h"
#include "bench/support/smoke.h"
#include "kernel/runtime/symbol.h"

namespace {

juce::ScopedJuceInitialiser_GUI& dtb_toolkit() {
  static auto* t = new juce::ScopedJuceInitialiser_GUI;
  return *t;
}

void dtb_colour(t_jdatatree*, t_jdatatreeitem*, t_jrgba* c) { c->red = 0.2; }
void dtb_style(t_jdatatree*, t_jdatatreeitem*, DATATREEITEM_STYLE* s, DATATREEITEM_ALIGN* a) {
  *s = 0;
  *a = 1;
}

class PlainItem : public juce::TreeViewItem {
 public:
  explicit PlainItem(juce::String t) : text_(std::move(t)) {}
  bool mightContainSubItems() override { return getNumSubItems() > 0; }
  int getItemHeight() const override { return 20; }
  void paintItem(juce::Graphics& g, int width, int) override {
    g.setFont(juce::Font(14.0f));
    g.setColour(juce::Colours::black);
    g.drawText(text_, juce::Rectangle<int>(0, 0, width, 20), juce::Justification::left, true);
  }

 private:
  juce::String text_;
};

std::string dtb_name(long i) { return "item number " + std::to_string(i); }

// Paints every item below the root, one after the other, into a row image.
template <class Item>
void dtb_paint_all(juce::TreeViewItem& root, juce::Image& row) {
  juce::Graphics g(row);
  for (int i = 0; i < root.getNumSubItems(); ++i)
    static_cast<Item*>(root.getSubItem(i))->paintItem(g, row.getWidth(), 20);
}

void BM_DataTreeItemsPainted(benchmark::State& state) {
  dtb_toolkit();
  const long n = long(zub::bench::size(state.range(0)));
  t_jdatatree tree{};
  tree.ongettextcolor = &dtb_colour;
  tree.ongettextstyle = &dtb_style;
  // Items stand on records of their own here: the tree's item objects come with the box.
  std::vector<t_jdatatreeitem> records(size_t(n) + 1);
  DataTreeComponent view(&tree);
  view.ongettextcolor = tree.ongettextcolor;
  view.ongettextstyle = tree.ongettextstyle;
  records[0].name = gensym("root");
  auto* root = new DataTreeItemComponent(&records[0]);
  for (long i = 1; i <= n; ++i) {
    records[size_t(i)].name = gensym(dtb_name(i).c_str());
    root->addSubItem(new DataTreeItemComponent(&records[size_t(i)]));
  }
  view.setRootItem(root);
  root->setOpen(true);
  view.setSize(200, 400);
  juce::Image row(juce::Image::ARGB, 200, 20, true);
  for (auto _ : state) dtb_paint_all<DataTreeItemComponent>(*root, row);
  // No item object stands behind the records: nothing to tell at deletion.
  for (int i = 0; i < root->getNumSubItems(); ++i)
    static_cast<DataTreeItemComponent*>(root->getSubItem(i))->item = nullptr;
  root->item = nullptr;
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainTreeItemsPainted(benchmark::State& state) {
  dtb_toolkit();
  const long n = long(zub::bench::size(state.range(0)));
  juce::TreeView view;
  auto root = std::make_unique<PlainItem>("root");
  for (long i = 1; i <= n; ++i) root->addSubItem(new PlainItem(dtb_name(i)));
  view.setRootItem(root.get());
  root->setOpen(true);
  view.setSize(200, 400);
  juce::Image row(juce::Image::ARGB, 200, 20, true);
  for (auto _ : state) dtb_paint_all<PlainItem>(*root, row);
  view.setRootItem(nullptr);
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_DataTreeItemsPainted)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeItemsPainted)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
