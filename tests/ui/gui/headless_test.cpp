// The patcher view and the popups as the program installs them, with no display: a document
// opened makes no view, the hint window makes its patcher and no window, the drop menu chooses
// nothing; and the drop-target component turning the toolkit's drag calls into the receiver's
// messages.
//
// Every test of this program runs so: DISPLAY is forgotten before anything asks for it.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "platform/display.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patcherview/viewparts.h"
#include "ui/popups/dragitems.h"
#include "ui/popups/dragrecipient.h"
#include "ui/popups/jclue.h"
#include "ui/popups/jdrag.h"
#include "ui/popups/popupservices.h"
#include "ui/uitoolkit.h"

namespace {

// A namespace-scope constant with a computed value is initialised before main, and so before any
// fixture is built. Moving this into SetUp would be too late for code that had already asked for
// the display.
const bool g_no_display = [] {
  ::unsetenv("DISPLAY");
  // The value itself says nothing about the display. It gives SetUp something to assert, which
  // ties the fixture to this initialiser.
  return true;
}();

using namespace zub;
using namespace zub::test;

// Swaps the doubles of the base fixture for the program's real services during one test, then puts
// them back. The service tables are global, so whatever a test leaves in them would reach the next
// one.
class Headless : public ViewTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_no_display);
    ViewTest::SetUp();
    // The copies are taken after the base has set up its own services and before the install call
    // overwrites them, so they hold what the base's TearDown expects to find.
    saved_views_ = patcher::view_services();
    saved_popups_ = ui::popup_services();
    saved_parts_ = ui::view_parts();
    ui::install_toolkit_services();
  }
  void TearDown() override {
    // Runs while the installed services are still in place, since they made the hint window. One
    // test has already shut it down by then, so this call must also work with no instance left.
    jclue_shutdown();
    patcher::view_services() = saved_views_;
    ui::popup_services() = saved_popups_;
    ui::view_parts() = saved_parts_;
    ViewTest::TearDown();
  }
  juce::ScopedJuceInitialiser_GUI toolkit_;
  patcher::ViewServices saved_views_{};
  ui::PopupServices saved_popups_{};
  ui::ViewParts saved_parts_{};
};

TEST_F(Headless, ADocumentOpenedMakesNoView) {
  EXPECT_FALSE(platform::display_exists());
  t_jpatcher* p = load("freebang.zubpat");
  ASSERT_NE(p, nullptr);
  // Asks for the patcher to be shown, as when a document is opened. With no display the request
  // must leave no first view, no count of visible views and no entry in the log of parts.
  jpatcher_vis_imp(p, 1);
  EXPECT_EQ(jpatcher_get_firstview(p), nullptr);
  EXPECT_EQ(p->p_visviews.load(), 0);
  EXPECT_TRUE(parts_log().empty());
  object_free(p);
}

TEST_F(Headless, TheHintWindowMakesItsPatcherAndNoWindow) {
  jclue_show();
  ASSERT_NE(ui::jclue_instance(), nullptr);
  ASSERT_NE(ui::jclue_patcher(), nullptr);
  // The patcher exists but has no view, so its content can be written and read without a window.
  EXPECT_EQ(jpatcher_get_firstview(ui::jclue_patcher()), nullptr);
  EXPECT_TRUE(ui::jclue_startup());
  jclue_shutdown();
  EXPECT_EQ(ui::jclue_instance(), nullptr);
}

TEST_F(Headless, TheDropMenuChoosesNothingAndNoKeysAreHeld) {
  const ui::DropMenuEntry e[2] = {{"a", false, {}}, {"b", false, {}}};
  // Two entries are offered, yet the answer is 0, the value for no choice, and the call returns
  // without waiting for input.
  EXPECT_EQ(zub::hook(&ui::PopupServices::drop_menu)(e, 2, 10, 10), 0);
  EXPECT_FALSE(zub::hook(&ui::PopupServices::option_down)());
}

// A receiver that records what it hears.
std::vector<std::string> g_heard;
struct t_recv {
  object ob;
};
// Accepts each time and adds an action, so the drops below go through. This class has no
// "couldacceptdrag" handler.
long rv_accepts(t_recv*, t_jdrag* d, void*) {
  g_heard.push_back("acceptsdrag");
  jdrag_add(d, nullptr, gensym("custom"), "x", nullptr);
  return 1;
}
void rv_enter(t_recv*, t_jdrag*, void*, void*, long x, long y) {
  g_heard.push_back("dragenter " + std::to_string(x) + " " + std::to_string(y));
}
// Notes whether a source came along: a drag from inside the program carries its component, while a
// file drag has none.
void rv_drop(t_recv*, t_jdrag*, void*, void* source, long x, long y) {
  g_heard.push_back("dragdrop " + std::to_string(x) + " " + std::to_string(y) +
                    (source ? " from source" : ""));
}
void rv_exit(t_recv*, t_jdrag*, void*, void*) { g_heard.push_back("dragexit"); }

// The component base is listed first, so it is already built when its address is passed to
// DragRecipient.
class Target : public juce::Component, public ui::DragRecipient {
 public:
  explicit Target(object* r) : DragRecipient(this), receiver_(r) {}
  object* getDragReceiver() override { return receiver_; }

 private:
  object* receiver_;
};

TEST_F(Headless, TheDropTargetComponentSpeaksForTheToolkit) {
  static zubclass* c = [] {
    zubclass* k = class_new("headlessrecv", nullptr, nullptr, long(sizeof(t_recv)), nullptr, 0);
    zub::add_direct<&rv_accepts>(k, "acceptsdrag");
    zub::add_direct<&rv_enter>(k, "dragenter");
    zub::add_direct<&rv_drop>(k, "dragdrop");
    zub::add_direct<&rv_exit>(k, "dragexit");
    return k;
  }();
  object* receiver = static_cast<object*>(object_alloc(c));
  g_heard.clear();
  {
    // The inner scope ends the components before the receiver is freed. The source is declared
    // first and so outlives the target.
    juce::Component source;
    Target target(receiver);
    target.setBounds(0, 0, 100, 100);
    t_jdrag* d = jdrag_new();
    const juce::var text(jdrag_tostring(d));
    // The position 12, 34 is local to the target and comes back unchanged in "dragenter" and
    // "dragdrop".
    const juce::DragAndDropTarget::SourceDetails details(text, &source, {12, 34});
    EXPECT_TRUE(target.isInterestedInDragSource(details));
    target.itemDragEnter(details);
    target.itemDropped(details);
    // The target is its own hover timer, and a drop must leave it stopped.
    EXPECT_FALSE(target.isTimerRunning());
    // Another text is not a drag of ours.
    const juce::DragAndDropTarget::SourceDetails other(juce::var("hello"), &source, {1, 2});
    EXPECT_FALSE(target.isInterestedInDragSource(other));
    // Files: one item each, their paths as given.
    EXPECT_TRUE(target.isInterestedInFileDrag(juce::StringArray("/tmp/x.txt", "/tmp/y.txt")));
    EXPECT_EQ(jdrag_itemcount(jdrag_current()), 2);
    // Gives the last two entries of the log, "dragdrop 5 6" without a source and then "dragexit".
    // The program drop above sends no "dragexit".
    target.filesDropped(juce::StringArray("/tmp/x.txt", "/tmp/y.txt"), 5, 6);
  }
  EXPECT_EQ(g_heard, (std::vector<std::string>{"acceptsdrag", "dragenter 12 34",
                                               "dragdrop 12 34 from source", "acceptsdrag",
                                               "dragdrop 5 6", "dragexit"}));
  jdrag_new();
  object_free(receiver);
}

}  // namespace
