// A patcher holder on the X screen: a view of two boxes in the modal floating window, its click
// screen asking a recording handler about the boxes under the mouse and the keys, the ring and
// prototype button of the tracked box, and the ways the holder closes.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "platform/display.h"
#include "tests/support/display/ui_loop.h"
#include "tests/ui/ui_fixture.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/holders/patcherholder.h"
#include "ui/patchercomponent/patchercomponent.h"

namespace zub::test {
namespace {

using ui::JPatcherHolderComponent;
using ui::PatcherClickScreen;

const bool g_pfh_as_application = [] {
  toolkit_as_application();
  return true;
}();

// What the handler and the owner heard, and what the handler answers.
struct HolderLog {
  // What was heard, in order: "track" with the box's id or "-", "key", and "invisaction". The
  // focus test counts entries here.
  std::vector<std::string> heard;
  std::string track_answer = "caption";  // a box's caption, "__track__", or "" (none)
  // The box hl_key answers with; null makes it answer 0, which stands for no box.
  t_jbox* key_next = nullptr;
  // Whether the prototype button existed at the moment the last key reached the handler, which
  // cannot be seen once keyPressed() has returned.
  bool button_when_key = false;
  long count = 2;
  long showtargets = 0;
  // Not owned: open() takes it from the holder, and SetUp clears it with the rest of the log.
  PatcherClickScreen* screen = nullptr;
};
// Global because the handler's and owner's methods are plain functions called with nothing that
// leads back to the fixture.
HolderLog g_hl;

// Just the object header: what the two test classes record goes to g_hl, so one struct serves
// both.
struct t_holdertest {
  object ob;
};
zubclass* g_holderhandler = nullptr;
zubclass* g_holderowner = nullptr;

// The box under question is the third argument. Fewer arguments, or a third one that is not an
// object, give null, which the callers treat as no box.
t_jbox* hl_box(long argc, atom* argv) {
  return argc >= 3 && argv[2].type == ATYPE_OBJECT ? reinterpret_cast<t_jbox*>(argv[2].value.w_obj)
                                                   : nullptr;
}
// Answers through rv in three ways: the number 0 for an empty track_answer, the box's id when it
// is "caption" and there is a box, and otherwise track_answer itself as a symbol, as with
// "__track__".
void* hl_track(t_holdertest*, symbol*, long argc, atom* argv, atom* rv) {
  t_jbox* b = hl_box(argc, argv);
  g_hl.heard.push_back(std::string("track ") + (b ? b->b_id->name : "-"));
  if (g_hl.track_answer.empty())
    atom_setlong(rv, 0);
  else
    atom_setsym(rv, gensym(g_hl.track_answer == "caption" && b ? b->b_id->name
                                                               : g_hl.track_answer.c_str()));
  return nullptr;
}
// Notes the state of the button before answering, so a test can tell whether the screen removed it
// before or after passing the key on.
void* hl_key(t_holdertest*, symbol*, long, atom*, atom* rv) {
  g_hl.heard.push_back("key");
  g_hl.button_when_key = g_hl.screen && g_hl.screen->prototypeButton();
  if (g_hl.key_next)
    atom_setobj(rv, g_hl.key_next);
  else
    atom_setlong(rv, 0);
  return nullptr;
}
void* hl_caption(t_holdertest*, symbol*, long argc, atom* argv, atom* rv) {
  t_jbox* b = hl_box(argc, argv);
  atom_setsym(rv, gensym(b ? b->b_id->name : ""));
  return nullptr;
}
void* hl_count(t_holdertest*, symbol*, long, atom*, atom* rv) {
  atom_setlong(rv, int32_t(g_hl.count));
  return nullptr;
}
long hl_invis(t_holdertest*) {
  g_hl.heard.push_back("invisaction");
  return 0;
}
// The first value, 10, is the mark the limits test looks for: if the constrainer's minimum width
// is 10, these limits were taken over despite the infinite third value.
long hl_limits(t_holdertest*, double* limits) {
  // Not finite: no limits at all.
  limits[0] = 10;
  limits[1] = 10;
  limits[2] = HUGE_VAL;
  limits[3] = 100;
  return 0;
}
long hl_showtarget(t_holdertest*, long) {
  ++g_hl.showtargets;
  return 0;
}
void* hl_new() {
  return object_alloc(g_holderhandler);
}
void* ho_new() {
  return object_alloc(g_holderowner);
}

class PatcherHolderDisplayTest : public ViewTest {
 protected:
  // Skipping returns before the base's SetUp, and gtest calls TearDown all the same, so the checks
  // there are needed.
  void SetUp() override {
    if (!platform::display_exists()) GTEST_SKIP() << "no display";
    ViewTest::SetUp();
    // A static local's initialiser runs once per process, so the two classes are registered by the
    // first test that gets here and reused by the later ones.
    static bool classes = [] {
      zubclass* c = class_new("holdertesthandler", zub::to_method(&hl_new), nullptr,
                              long(sizeof(t_holdertest)), nullptr, 0);
      // The methods added with ATYPE_GIMMEBACK take an argument list and answer through an atom;
      // those bound with add_direct take typed arguments.
      class_addmethod(c, zub::to_method(&hl_track), "trackaction", ATYPE_GIMMEBACK, 0);
      class_addmethod(c, zub::to_method(&hl_key), "keyaction", ATYPE_GIMMEBACK, 0);
      class_addmethod(c, zub::to_method(&hl_caption), "caption", ATYPE_GIMMEBACK, 0);
      class_addmethod(c, zub::to_method(&hl_count), "specialcount", ATYPE_GIMMEBACK, 0);
      zub::add_direct<&hl_invis>(c, "invisaction");
      zub::add_direct<&hl_limits>(c, "resizelimits");
      class_register(gensym("nobox"), c);
      g_holderhandler = c;
      // The same variable now holds the second class; the first is already kept in
      // g_holderhandler.
      c = class_new("holdertestowner", zub::to_method(&ho_new), nullptr, long(sizeof(t_holdertest)),
                    nullptr, 0);
      zub::add_direct<&hl_showtarget>(c, "showtarget");
      class_register(gensym("nobox"), c);
      g_holderowner = c;
      return true;
    }();
    (void)classes;
    // Saved before jpatchercontroller_install() below and restored in TearDown, after the base's.
    saved_editing_ = zub::patcher::editing_services();
    jpatchercontroller_install();
    ui::install_patchercomponent();
    ui::jpatcherholder_initclass();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
    // A fresh log for each test, which also drops the pointer to the previous test's click screen.
    g_hl = HolderLog{};
  }
  // The holder is freed first because it was given the handler and the owner, which must outlive
  // it. The null checks cover skipped tests and an open() that stopped early.
  void TearDown() override {
    if (holder_) object_free(holder_);
    if (handler_) object_free(handler_);
    if (owner_) object_free(owner_);
    if (platform::display_exists()) {
      ViewTest::TearDown();
      zub::patcher::editing_services() = saved_editing_;
    }
  }
  // Builds the view, the handler, the owner and then the holder around them, and returns the
  // holder's component, or null if a step fails. What was made by then is in the members, so
  // TearDown frees it either way.
  JPatcherHolderComponent* open() {
    p_ = patcher_from(R"({"locked": 1, "rect": [200, 200, 300, 200], "boxes": [
        {"box": {"id": "a", "zubclass": "testbox", "patching_rect": [20, 20, 60, 30]}},
        {"box": {"id": "b", "zubclass": "testbox", "patching_rect": [150, 100, 60, 30]}}]})");
    atom none;
    atom_setsym(&none, gensym(""));
    v_ = p_ ? make_view(p_, {none}) : nullptr;
    if (!v_ || !v_->v_patchercomponent) return nullptr;
    // The same size as the document's rectangle, so both boxes lie inside the view.
    v_->v_patchercomponent->setBounds(0, 0, 300, 200);
    handler_ = static_cast<object*>(
        object_new_typed(gensym("nobox"), gensym("holdertesthandler"), 0, nullptr));
    owner_ = static_cast<object*>(
        object_new_typed(gensym("nobox"), gensym("holdertestowner"), 0, nullptr));
    // The order matters: view, owner, handler. With fewer than three the holder is not made, as
    // the last test shows.
    atom a[3];
    atom_setobj(&a[0], v_);
    atom_setobj(&a[1], owner_);
    atom_setobj(&a[2], handler_);
    holder_ =
        static_cast<object*>(object_new_typed(gensym("nobox"), gensym("jpatcherholder"), 3, a));
    if (!holder_) return nullptr;
    juce::Component* c = nullptr;
    // The holder object is not itself the component; this message writes the component's address
    // into c. The cast then gives null if it is of another type.
    object_method(holder_, gensym("getdefaultfocuscomponent"), &c);
    auto* h = dynamic_cast<JPatcherHolderComponent*>(c);
    if (h) g_hl.screen = h->getClickScreen();
    return h;
  }
  // A move of the mouse over a canvas point of the view.
  void move_to(double x, double y) {
    // The point goes from canvas to the view's content component and from there to the click
    // screen, so tests can use the numbers of the boxes' patching_rect.
    PatcherClickScreen* s = g_hl.screen;
    int px = 0, py = 0;
    v_->v_patchercomponent->canvasToComponentPosition(x, y, &px, &py);
    const juce::Point<int> at =
        s->getLocalPoint(v_->v_patchercomponent->contentComponent(), juce::Point<int>(px, py));
    const juce::Time now = juce::Time::getCurrentTime();
    // The event is made by hand and delivered directly, so the real pointer's place on the screen
    // does not matter. It carries no buttons and no clicks.
    s->mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                  {}, 0, 0, 0, 0, 0, s, s, now, at.toFloat(), now, 0, false));
  }
  t_jbox* box(const char* id) { return jpatcher_getboxfromid(p_, gensym(id)); }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  t_jpatcher* p_ = nullptr;
  t_patcherview* v_ = nullptr;
  object* holder_ = nullptr;
  object* handler_ = nullptr;
  object* owner_ = nullptr;
  zub::patcher::EditingServices saved_editing_{};
};

TEST_F(PatcherHolderDisplayTest, HoverKeysAndThePrototypeButton) {
  JPatcherHolderComponent* h = open();
  ASSERT_NE(h, nullptr);
  ASSERT_NE(g_hl.screen, nullptr);
  object_method(holder_, gensym("vis"));
  run_slice(100);
  // "vis" does more than show the holder: it also makes it modal, which the closing test relies
  // on.
  EXPECT_TRUE(h->isCurrentlyModal(false));

  // (40, 30) lies in box a, which covers x 20 to 80 and y 20 to 50. The handler's default answer
  // is the box's id, hence the caption "a".
  move_to(40, 30);
  EXPECT_EQ(g_hl.screen->trackedBox(), reinterpret_cast<object*>(box("a")));
  ASSERT_NE(g_hl.screen->caption(), nullptr);
  EXPECT_STREQ(g_hl.screen->caption()->name, "a");
  ASSERT_NE(g_hl.screen->prototypeButton(), nullptr);
  // The 2 is the handler's answer to "specialcount", passed on to the button.
  EXPECT_EQ(g_hl.screen->prototypeButton()->count(), 2);

  // A key moves the choice to the other box; a mouse move right after it changes nothing.
  g_hl.key_next = box("b");
  // keyPressed() returns true because the handler answered with a box; when it answers 0, as for
  // Tab below, the key is not taken.
  EXPECT_TRUE(g_hl.screen->keyPressed(juce::KeyPress('n')));
  EXPECT_EQ(g_hl.screen->trackedBox(), reinterpret_cast<object*>(box("b")));
  // (45, 35) is still in box a, so a move that counted would bring the choice back from b to a.
  move_to(45, 35);
  EXPECT_EQ(g_hl.screen->trackedBox(), reinterpret_cast<object*>(box("b")))
      << "within 100 ms of the key";

  // Tab takes the button away before the handler hears the key.
  ASSERT_NE(g_hl.screen->prototypeButton(), nullptr);
  g_hl.key_next = nullptr;
  EXPECT_FALSE(g_hl.screen->keyPressed(juce::KeyPress(juce::KeyPress::tabKey)));
  EXPECT_FALSE(g_hl.button_when_key);
  // The handler answered with no box, so the tracked box is given up too.
  EXPECT_EQ(g_hl.screen->trackedBox(), nullptr);

  // "__track__": the box itself hears the hover; no ring, no caption.
  juce::Thread::sleep(120);
  g_hl.track_answer = "__track__";
  // (160, 110) lies in box b, which covers x 150 to 210 and y 100 to 130. The pause before it
  // outlasts the 100 ms after a key in which moves are ignored.
  move_to(160, 110);
  EXPECT_EQ(g_hl.screen->trackedBox(), nullptr);
  EXPECT_EQ(g_hl.screen->caption(), nullptr);
  EXPECT_EQ(g_hl.screen->hoveredComponent(), v_->v_patchercomponent->boxComponentFromBox(box("b")));
}

TEST_F(PatcherHolderDisplayTest, AClickOutsideClosesWithoutTellingTheHandlerFocusLossTells) {
  JPatcherHolderComponent* h = open();
  ASSERT_NE(h, nullptr);
  object_method(holder_, gensym("vis"));
  run_slice(100);
  // The toolkit calls this when input lands outside a modal component; calling it directly spares
  // the test a real click.
  h->inputAttemptWhenModal();
  EXPECT_FALSE(h->isVisible());
  EXPECT_FALSE(h->isCurrentlyModal(false));
  // The owner hears of this closing although the handler does not.
  EXPECT_EQ(g_hl.showtargets, 1);
  for (const std::string& s : g_hl.heard) EXPECT_NE(s, "invisaction");

  // The same holder is shown again: closing hid it without using it up.
  object_method(holder_, gensym("vis"));
  run_slice(100);
  ASSERT_TRUE(h->isVisible());
  juce::Component other;
  // Without this the toolkit would not give the component the focus that grabKeyboardFocus() asks
  // for.
  other.setWantsKeyboardFocus(true);
  other.setBounds(900, 700, 50, 50);
  other.addToDesktop(juce::ComponentPeer::windowIsTemporary);
  other.setVisible(true);
  h->exitModalState(0);  // the modal state would keep the focus from going
  other.grabKeyboardFocus();
  run_until([&] { return !h->isVisible(); }, 2000);
  // If the display did not move the focus in time, the holder's reaction to a focus change is
  // called directly, so the checks below still test it.
  if (h->isVisible()) h->focusOfChildComponentChanged(juce::Component::focusChangedDirectly);
  EXPECT_FALSE(h->isVisible());
  // Counted over both closings, so exactly one means that the focus loss told the handler and the
  // click outside did not.
  EXPECT_EQ(std::count(g_hl.heard.begin(), g_hl.heard.end(), "invisaction"), 1);
  // One for each of the two closings.
  EXPECT_EQ(g_hl.showtargets, 2);
}

TEST_F(PatcherHolderDisplayTest, RectanglesRoundTripAndUnsoundLimitsAreIgnored) {
  JPatcherHolderComponent* h = open();
  ASSERT_NE(h, nullptr);
  // The four numbers all differ, so a swapped pair of fields would show in the checks below.
  t_rect r{120, 140, 260, 180};
  object_method(holder_, gensym("setrect"), &r);
  t_rect back{};
  object_method(holder_, gensym("getrect"), &back);
  EXPECT_EQ(back.x, 120);
  EXPECT_EQ(back.y, 140);
  EXPECT_EQ(back.width, 260);
  EXPECT_EQ(back.height, 180);
  EXPECT_TRUE(!h->getConstrainer() || h->getConstrainer()->getMinimumWidth() != 10)
      << "an infinite maximum: no limits";
  // Made with fewer than three objects, nothing is made.
  atom a[2];
  // View and owner are in their usual places and just the handler is left out, so the count alone
  // is what makes the creation fail.
  atom_setobj(&a[0], v_);
  atom_setobj(&a[1], owner_);
  EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jpatcherholder"), 2, a), nullptr);
}

}  // namespace
}  // namespace zub::test
