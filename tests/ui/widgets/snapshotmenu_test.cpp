// The snapshot menu box over a snapshot object double and a view double, with no display: the
// entries filled from the snapshot object, choices sent back to it, the attributes' setters, and
// a snapshot object that goes away.
#include "ui/widgets/snapshotmenu.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "tests/ui/widgets/widgets_fixture.h"

namespace zub::test {
namespace {

using zub::ui::ToolbarSnapshotMenuComponent;

// Answers as the snapshot machinery will, and records what it is asked to do.
struct SnapshotDouble {
  // Must stay the first member: the runtime allocates sizeof(SnapshotDouble) bytes and hands the
  // block around as an object.
  object ob;
  long count;
  long current;
  long updates;
  // Borrowed from the fixture. snapdouble_record writes through it without a null check, so it has
  // to be set before the box can send a message.
  std::vector<std::string>* heard;
};

zubclass* g_snapdouble_class = nullptr;

void* snapdouble_updatefilesnapshots(SnapshotDouble* x) {
  ++x->updates;
  return nullptr;
}
// The number itself travels in the pointer-sized return value; the result is not an address.
void* snapdouble_getnumsnapshots(SnapshotDouble* x) {
  return reinterpret_cast<void*>(intptr_t(x->count));
}
void* snapdouble_getcurrentsnapshot(SnapshotDouble* x) {
  return reinterpret_cast<void*>(intptr_t(x->current));
}
void* snapdouble_getsnapshotname(SnapshotDouble*, long i) {
  return gensym(("snap" + std::to_string(i)).c_str());
}
// A prefix of its own keeps proposed names apart from the names of listed snapshots: asked about
// -1 it answers "after-1".
void* snapdouble_proposename(SnapshotDouble*, long i) {
  return gensym(("after" + std::to_string(i)).c_str());
}
// Registered under both "addsnapshot" and "restore", so the selector in s has to open the line.
// The arguments follow, then a mark when a UI event context is current: 0 and after-1 under
// variant 772 give "addsnapshot 0 after-1 [ui 772]".
void snapdouble_record(SnapshotDouble* x, symbol* s, long argc, atom* argv) {
  std::string line = s->name;
  // Whatever is not a symbol is read as an integer.
  for (long i = 0; i < argc; ++i)
    line += " " + (atom_gettype(&argv[i]) == ATYPE_SYMBOL ? std::string(atom_getsym(&argv[i])->name)
                                                           : std::to_string(atom_getlong(&argv[i])));
  // There may be no current context, hence the null check. A line without the mark, such as
  // "restore 0", shows that the message came outside a UI context.
  const eventcontext* e = eventcontext_get();
  if (e && e->cls == EVENTCONTEXT_CLASS_UI) line += " [ui " + std::to_string(e->variant) + "]";
  x->heard->push_back(line);
}

// The view: keeps the component it is handed, as a patcher view does.
struct ViewDouble {
  object ob;
  juce::Component* contained;
};
zubclass* g_viewdouble_class = nullptr;
// Only stores the pointer. The fixture's open() takes ownership of the component from here.
void viewdouble_setcontainedcomponent(ViewDouble* x, object*, juce::Component* c) {
  x->contained = c;
}

class SnapshotMenuTest : public WidgetsTest {
 protected:
  SnapshotMenuTest() {
    zub::ui::toolbarsnapshotmenu_initclass();
    // The fixture is built anew for each test, but the classes last for the process. This one
    // pointer guards both registrations, so they have to stay in the same block.
    if (!g_snapdouble_class) {
      zubclass* c = class_new("snapshotdouble", nullptr, nullptr, long(sizeof(SnapshotDouble)),
                              nullptr, 0);
      zub::add_direct<&snapdouble_updatefilesnapshots>(c, "updatefilesnapshots");
      zub::add_direct<&snapdouble_getnumsnapshots>(c, "getnumsnapshots");
      zub::add_direct<&snapdouble_getcurrentsnapshot>(c, "getcurrentsnapshot");
      zub::add_direct<&snapdouble_getsnapshotname>(c, "getsnapshotname");
      zub::add_direct<&snapdouble_proposename>(c, "proposename");
      class_addmethod(c, zub::to_method(&snapdouble_record), "addsnapshot", ATYPE_GIMME, 0);
      class_addmethod(c, zub::to_method(&snapdouble_record), "restore", ATYPE_GIMME, 0);
      class_register(gensym("nobox"), c);
      g_snapdouble_class = c;
      c = class_new("snapshotviewdouble", nullptr, nullptr, long(sizeof(ViewDouble)), nullptr, 0);
      zub::add_direct<&viewdouble_setcontainedcomponent>(c, "setcontainedcomponent");
      class_register(gensym("nobox"), c);
      g_viewdouble_class = c;
    }
    // Menu choices are answered by the test from here on; the destructor puts the former runner
    // back.
    old_ = zub::ui::set_snapshotmenu_runner(&SnapshotMenuTest::runner);
    // Both are static and would otherwise carry over from the test before.
    answer = 0;
    shown = 0;
    dictionary* d = dictionary_new();
    atom a;
    atom_setobj(&a, d);
    // The dictionary is empty, so the box starts from its defaults, and it is freed here once the
    // box exists.
    box = static_cast<object*>(
        object_new_typed(gensym("box"), gensym("toolbarsnapshotmenu"), 1, &a));
    object_free(d);
    view = static_cast<ViewDouble*>(object_alloc(g_viewdouble_class));
    view->contained = nullptr;
  }
  ~SnapshotMenuTest() override {
    // The order matters: the component goes while its box and view still exist, and the box goes
    // while the snapshot objects it was given are still alive.
    close();
    object_free(box);
    for (SnapshotDouble* s : snaps_)
      if (s) object_free(s);
    object_free(view);
    zub::ui::set_snapshotmenu_runner(old_);
  }

  // The fixture frees what this returns. Tests may change count afterwards and send a notification
  // to have the menu filled again.
  SnapshotDouble* snapshots(long count, long current) {
    auto* s = static_cast<SnapshotDouble*>(object_alloc(g_snapdouble_class));
    s->count = count;
    s->current = current;
    s->updates = 0;
    s->heard = &heard;
    snaps_.push_back(s);
    return s;
  }
  void use(SnapshotDouble* s) {
    atom a;
    atom_setobj(&a, s);
    object_attr_setvalueof(box, gensym("snapshotobject"), 1, &a);
  }
  // Once both messages are handled, the view double holds the component the box made, and shown_
  // becomes its owner. The result is null if none was handed over.
  ToolbarSnapshotMenuComponent* open() {
    object_method(box, gensym("patcherview_vis"), view);
    object_method(box, gensym("newpatcherview"), view);
    shown_.reset(static_cast<ToolbarSnapshotMenuComponent*>(view->contained));
    return shown_.get();
  }
  // The box hears of the view's end before the component is deleted. Without an open view this
  // does nothing, so the destructor can call it after any test.
  void close() {
    if (!shown_) return;
    object_method(box, gensym("freepatcherview"), view);
    shown_.reset();
  }
  // The answer must be set first, because the runner delivers it while mouseDown is still running.
  // Item ids start at 1: id 1 picks entry 0, and 0 means the menu was dismissed.
  void click(int id) {
    answer = id;
    shown_->mouseDown(event(*shown_, {5, 5}));
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& e : shown_->entries()) out.push_back(e.label.toStdString());
    return out;
  }

  static void runner(juce::PopupMenu&, const juce::PopupMenu::Options&,
                     std::function<void(int)> done) {
    ++shown;
    done(answer);
  }
  static inline int answer = 0, shown = 0;

  object* box = nullptr;
  ViewDouble* view = nullptr;
  std::vector<std::string> heard;
  std::unique_ptr<ToolbarSnapshotMenuComponent> shown_;

 private:
  zub::ui::SnapshotMenuRunner old_;
  std::vector<SnapshotDouble*> snaps_;
};

TEST_F(SnapshotMenuTest, NoSnapshotsOffersOnlyNewWhichAddsAtTheEndInAUserContext) {
  SnapshotDouble* s = snapshots(0, -1);
  use(s);
  EXPECT_EQ(s->updates, 1);  // filled without a view: only the file snapshots are read
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(labels(), (std::vector<std::string>{"New..."}));
  EXPECT_EQ(shown_->selectedIndex(), -1);
  click(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"addsnapshot 0 after-1 [ui 772]"}));
}

TEST_F(SnapshotMenuTest, EntriesListTheSnapshotsTickTheCurrentAndRestoreThePicked) {
  SnapshotDouble* s = snapshots(3, 1);
  // The view is open before the object is set, so here the setter has to refill a component that
  // already shows.
  open();
  use(s);
  EXPECT_EQ(labels(), (std::vector<std::string>{"snap0", "snap1", "snap2", "New..."}));
  EXPECT_EQ(shown_->selectedIndex(), 1);
  EXPECT_TRUE(shown_->buildMenu().containsAnyActiveItems());
  click(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"restore 0"}));
  // The double still reports 1 as current, so the new tick comes from the choice itself.
  EXPECT_EQ(shown_->selectedIndex(), 0);
  click(0);  // dismissed
  EXPECT_EQ(heard.size(), 1u);

  // Edit clicks open nothing.
  shown = 0;
  shown_->mouseDown(event(*shown_, {5, 5}, 1,
                          juce::ModifierKeys::rightButtonModifier));
  EXPECT_EQ(shown, 0);
}

TEST_F(SnapshotMenuTest, AtMostTenThousandEntriesThenNew) {
  open();
  use(snapshots(12000, 11999));
  // Values 0 to 9999 make 10000 entries, and "New..." is one more.
  ASSERT_EQ(shown_->entries().size(), 10001u);
  EXPECT_EQ(shown_->entries()[9999].value, 9999);
  EXPECT_EQ(labels().back(), "New...");
  EXPECT_EQ(shown_->selectedIndex(), -1);  // the current one is not listed
}

TEST_F(SnapshotMenuTest, OnlyValuesFromZeroTo9999Restore) {
  use(snapshots(2, 0));
  // Both ends of the range are tried along with values outside it. 9999 gets through although the
  // double counts only 2 snapshots, so the limit does not depend on the count.
  for (long v : {-1L, -98L, -100L, 10000L, 12000L, 0L, 9999L})
    object_method(box, gensym("itemselected"), reinterpret_cast<void*>(intptr_t(v)));
  EXPECT_EQ(heard, (std::vector<std::string>{"restore 0", "restore 9999"}));
}

TEST_F(SnapshotMenuTest, ASecondSnapshotObjectDetachesTheFirst) {
  SnapshotDouble* first = snapshots(1, 0);
  SnapshotDouble* second = snapshots(2, 0);
  open();
  use(first);
  use(second);
  const long updates = first->updates;
  // Had the box still followed the first object, this count would give 6 entries. It keeps 3: two
  // names and "New...".
  first->count = 5;
  object_notify(first, gensym("snapshotlistchanged"), nullptr);
  EXPECT_EQ(first->updates, updates);
  EXPECT_EQ(shown_->entries().size(), 3u);
  second->count = 4;
  object_notify(second, gensym("snapshotlistchanged"), nullptr);
  EXPECT_EQ(shown_->entries().size(), 5u);
}

TEST_F(SnapshotMenuTest, VisibleBeforeAViewIsStoredAndTheComponentShows) {
  atom a;
  atom_setlong(&a, 0);
  object_attr_setvalueof(box, gensym("visible"), 1, &a);
  EXPECT_EQ(object_attr_getlong(box, gensym("visible")), 0);
  open();
  EXPECT_TRUE(shown_->isVisible());
  // The same value again, now with a component in place, must reach it and hide it.
  object_attr_setvalueof(box, gensym("visible"), 1, &a);
  EXPECT_FALSE(shown_->isVisible());
}

TEST_F(SnapshotMenuTest, AFreedSnapshotObjectIsNeverReachedAgain) {
  // Not made by snapshots(), whose list would have the destructor free it a second time.
  auto* s = static_cast<SnapshotDouble*>(object_alloc(g_snapdouble_class));
  s->count = 2;
  s->current = 0;
  s->updates = 0;
  s->heard = &heard;
  open();
  use(s);
  object_free(s);  // its "free" reaches the box
  object_method(box, gensym("itemselected"), reinterpret_cast<void*>(intptr_t(1)));
  object_method(box, gensym("itemselected"), reinterpret_cast<void*>(intptr_t(-99)));
  // Any message that reached the double would have left a line in heard.
  click(1);
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace zub::test
