// The tree view for boxes over a "jdatatreetest" box on a private default folder, with no
// display: the items the folder walk makes, their pictures, the callbacks' console lines, and
// every item freed with the view.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/datatree.h"
#include "app/datatreecomponent.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/temp_paths.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/patcherview/patcherview.h"

namespace zub::test {
namespace {

// The variable is cleared during static initialisation, before a fixture object exists, so
// toolkit_ starts with no display named in the environment. The bool only gives the lambda a
// reason to run that early.
const bool g_datatree_headless = [] {
  ::unsetenv("DISPLAY");
  return true;
}();

// A test fills the folder first and calls open() afterwards, because the box shows the folder as
// it stands then. A test may call close() itself to look at the lines it causes; TearDown calls it
// again without harm.
class DataTreeTest : public DataViewTest {
 protected:
  void SetUp() override {
    DataViewTest::SetUp();
    jdatatree_initclass();
    // The struct's address goes to the box in open() and again in close(), so it starts from
    // known, zeroed contents.
    std::memset(&view_, 0, sizeof view_);
  }
  void TearDown() override {
    // The view goes before the box, since close() still sends a message to box_.
    close();
    if (box_) object_free(box_);
    box_ = nullptr;
    DataViewTest::TearDown();
  }

  // A box on the folder as it is now, shown in one view.
  DataTreeComponent& open() {
    dictionary* d = dictionary_new();
    atom a;
    atom_setobj(&a, d);
    box_ = static_cast<object*>(object_new_typed(gensym("box"), gensym("jdatatreetest"), 1, &a));
    // The box has been made from the dictionary by now, so the test gives up its own reference.
    object_free(d);
    // ASSERT_ macros return without a value, which a function returning a reference does not
    // allow, hence EXPECT_ here.
    EXPECT_NE(box_, nullptr);
    object_method(box_, gensym("newpatcherview"), &view_);
    tree_ = jdatatreetest_tree(box_);
    // The component is taken only after "newpatcherview" has been sent. From here shown_ owns it
    // and deletes it in close(); tree_ keeps just a plain pointer.
    shown_.reset(tree_->component);
    shown_->setSize(200, 400);
    return *shown_;
  }
  // The view goes: the box hears it first, then the view deletes the component.
  void close() {
    // An empty shown_ means nothing was opened or the view is already closed, so a second call
    // sends nothing.
    if (!shown_) return;
    object_method(box_, gensym("freepatcherview"), &view_);
    shown_.reset();
  }

  static std::vector<std::string> names(juce::TreeViewItem* parent) {
    std::vector<std::string> out;
    for (int i = 0; i < parent->getNumSubItems(); ++i)
      out.push_back(static_cast<DataTreeItemComponent*>(parent->getSubItem(i))->name->name);
    // Sorted so that expectations do not depend on the order in which the folder is read.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Names are compared as symbol pointers, which works because gensym gives one symbol per name.
  // The result is null when no direct child matches; deeper levels are not searched.
  static juce::TreeViewItem* child(juce::TreeViewItem* parent, const std::string& name) {
    for (int i = 0; i < parent->getNumSubItems(); ++i)
      if (static_cast<DataTreeItemComponent*>(parent->getSubItem(i))->name == gensym(name.c_str()))
        return parent->getSubItem(i);
    return nullptr;
  }
  long count_rows(const std::string& text) const {
    long n = 0;
    for (const auto& t : console.texts()) n += t == text;
    return n;
  }
  // The item itself counts, so a root without children gives 1.
  static long count_items(juce::TreeViewItem* i) {
    long n = 1;
    for (int k = 0; k < i->getNumSubItems(); ++k) n += count_items(i->getSubItem(k));
    return n;
  }
  juce::Image picture() {
    // The tree lays its rows out on the message loop.
    for (int i = 0; i < 5; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    // The image takes the component's size, 200 by 400 from open(), and is filled white so that
    // text stands out as ink.
    juce::Image image(juce::Image::ARGB, shown_->getWidth(), shown_->getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    shown_->paintEntireComponent(g, true);
    return image;
  }

  TempPaths temp;
  t_patcherview view_;
  object* box_ = nullptr;
  t_jdatatree* tree_ = nullptr;
  std::unique_ptr<DataTreeComponent> shown_;
  // Declared last, so destroyed first, before shown_. The component must be gone by then, which
  // close() in TearDown ensures.
  juce::ScopedJuceInitialiser_GUI toolkit_;
};

TEST_F(DataTreeTest, FolderWalkShowsNamesHidesDotNamesAndFreesEveryItemWithTheView) {
  temp.write("a", "x");
  temp.write(".hidden", "x");
  temp.mkdir("sub");
  temp.write("sub/child1", "x");
  temp.write("sub/.dot", "x");
  temp.mkdir("dots");
  temp.write("dots/.only", "x");
  DataTreeComponent& c = open();
  juce::TreeViewItem* root = c.getRootItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(names(root), (std::vector<std::string>{"a", "dots", "sub"}));
  EXPECT_EQ(names(child(root, "sub")), (std::vector<std::string>{"child1"}));
  EXPECT_TRUE(child(root, "sub")->mightContainSubItems());
  EXPECT_FALSE(child(root, "dots")->mightContainSubItems());  // only dot-names inside
  EXPECT_FALSE(child(root, "a")->mightContainSubItems());

  // The callbacks' lines.
  child(root, "a")->setSelected(true, true);
  EXPECT_EQ(count_rows("jdatatreetest: select callback for a (1)"), 1);
  child(root, "sub")->setOpen(true);
  EXPECT_EQ(count_rows("jdatatreetest: openclose callback for sub (1)"), 1);

  object_method(box_, gensym("showroot"), reinterpret_cast<void*>(0L));
  EXPECT_FALSE(c.isRootItemVisible());

  // Counted before close(), because root is deleted along with the component. Here it is 5: the
  // root, a, dots, sub and child1.
  const long items = count_items(root);
  // Earlier lines are dropped so that only those printed while closing are counted.
  console.clear();
  close();
  EXPECT_EQ(count_rows("freeing jdatatreeitem (callback from Component)"), items);
  for (const char* n : {"a", "dots", "sub", "child1"})
    EXPECT_EQ(count_rows(std::string("jdatatreetest: free called for ") + n), 1) << n;
  long frees = 0;
  for (const auto& t : console.texts()) frees += t.rfind("jdatatreetest: free called for", 0) == 0;
  // With 5 items there are 5 "freeing" lines but 4 free callbacks, one for each named entry.
  EXPECT_EQ(frees, items - 1);  // never for the root
}

TEST_F(DataTreeTest, EmptyFolderShowsTheRootAlone) {
  DataTreeComponent& c = open();
  ASSERT_NE(c.getRootItem(), nullptr);
  EXPECT_EQ(c.getRootItem()->getNumSubItems(), 0);
}

TEST_F(DataTreeTest, LinksAreNotFollowedAndTheWalkStopsDeepDown) {
  temp.mkdir("loop");
  // The link leads from loop back to the top folder, so following it would go round without end.
  // The link itself is still listed, as an item without children.
  ASSERT_EQ(::symlink("..", temp.path("loop/back").c_str()), 0);
  std::string deep = "d";
  // One "d" plus 69 more makes 70 nested folders, past the limit of the walk.
  for (int i = 1; i < 70; ++i) deep += "/d";
  temp.mkdir(deep);
  DataTreeComponent& c = open();
  juce::TreeViewItem* back = child(child(c.getRootItem(), "loop"), "back");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getNumSubItems(), 0);
  juce::TreeViewItem* d = child(c.getRootItem(), "d");
  int depth = 0;
  while (d && d->getNumSubItems() > 0) {
    d = d->getSubItem(0);
    ++depth;
  }
  // depth is 0 at the first "d", so 63 steps down mean 64 nested items out of the 70 folders.
  EXPECT_EQ(depth, 63);
  bool error = false;
  for (const auto& r : console.texts()) error |= r.find("deeper than 64") != std::string::npos;
  EXPECT_TRUE(error);
}

TEST_F(DataTreeTest, ItemsTakeTheOwnersColoursAndStyles) {
  for (const char* n : {"child1", "child2", "root", "plain"}) temp.write(n, "x");
  DataTreeComponent& c = open();
  c.setRootItemVisible(false);
  const juce::Image img = picture();
  if (const char* dir = std::getenv("ZUB_DISPLAY_SHOTS")) {
    // FileOutputStream appends to an existing file, so an older picture is deleted first.
    juce::File(juce::String(dir) + "/datatree.png").deleteFile();
    juce::FileOutputStream out(juce::File(juce::String(dir) + "/datatree.png"));
    juce::PNGImageFormat().writeImageToStream(img, out);
  }
  // Each ink test rejects the white ground and plain grey or black text: white has too much green
  // for the first, and equal blue and red for the second.
  struct Row {
    const char* name;
    bool (*ink)(juce::Colour);
  } rows[] = {
      {"child1", [](juce::Colour p) { return p.getRed() > 200 && p.getGreen() < 80; }},
      {"child2", [](juce::Colour p) { return p.getBlue() > p.getRed() + 60; }},
  };
  for (const Row& r : rows) {
    juce::TreeViewItem* i = child(c.getRootItem(), r.name);
    ASSERT_NE(i, nullptr);
    // With true the position is relative to the tree view's corner, so it matches pixel
    // coordinates in img.
    const juce::Rectangle<int> at = i->getItemPosition(true);
    bool found = false;
    for (int y = at.getY(); y < at.getBottom() && !found; ++y)
      for (int x = at.getX(); x < at.getRight() && !found; ++x) found = r.ink(img.getPixelAt(x, y));
    EXPECT_TRUE(found) << r.name;
  }
  // "root" is centred: its ink starts further right than that of "plain".
  const auto first_ink = [&](const char* name) {
    // Columns are scanned from the left, so the first dark pixel gives the left edge of the text.
    // A row without one gives -1, which for "root" cannot pass the check below.
    const juce::Rectangle<int> at = child(c.getRootItem(), name)->getItemPosition(true);
    for (int x = at.getX(); x < at.getRight(); ++x)
      for (int y = at.getY(); y < at.getBottom(); ++y)
        if (img.getPixelAt(x, y).getBrightness() < 0.5f) return x;
    return -1;
  };
  EXPECT_GT(first_ink("root"), first_ink("plain") + 40);
}

}  // namespace
}  // namespace zub::test
