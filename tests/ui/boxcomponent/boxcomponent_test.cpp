// Box components without a desktop: pointer messages with the box-relative canvas point at any
// zoom, presses shared with a contained component, wheel deltas as doubles, keys released on
// focus loss, and the main-thread check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "patcher/box.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "tests/ui/boxcomponent/boxhost_double.h"
#include "ui/boxcomponent/boxcomponentimpl.h"
#include "ui/popups/jclue.h"

namespace zub::test {
namespace {

// The numbers after the message's name in a log entry.
std::vector<double> numbers(const std::string& entry) {
  // The first word is read away as the name, then doubles are read until one fails to parse:
  // "mousedown 12.5 3 2" gives {12.5, 3, 2}.
  std::istringstream in(entry);
  std::string name;
  in >> name;
  std::vector<double> v;
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

// Goes through the whole press at four zooms: toolkit event, patcher component, object. The
// expected point is computed apart from the component's own conversion, so an error in that
// conversion shows up as a difference.
TEST_F(BoxComponentTest, MouseDownGetsTheBoxRelativeCanvasPoint) {
  make();
  t_jbox* b = add_bctest("@patching_rect 10.5 20.25 50 20");
  ASSERT_NE(b, nullptr);
  ui::BoxComponent* c = host_->add(b);
  // 1.5 and 0.5 are here for rounding: seven units of margin come to 10.5 and 3.5 pixels, which
  // the formula below rounds up to 11 and 4.
  for (double zoom : {1.0, 1.5, 2.0, 0.5}) {
    SCOPED_TRACE(zoom);
    host_->zoom.ZoomTo(zoom);
    bctest_log().clear();
    const int m = c->getMarginForScreen();
    EXPECT_EQ(m, int(std::floor(7 * zoom + 0.5)));
    // Nine pixels right of the margin and five below it, so the press lies inside the box. At zoom
    // 2 that is about x 4.5 and y 2.5 in box units, apart from the rounding of the component's
    // position to whole pixels.
    const juce::Point<int> at(m + 9, m + 5);
    // Where the press lies on the canvas, worked out from the component's place in the world.
    const double cx = (c->getX() + at.x - 32768) / zoom - 10.5;
    // Subtracting 32768 takes the canvas origin to be at that pixel of the world. Dividing by the
    // zoom gives canvas units, and taking away the box's corner makes the point relative to the
    // box.
    const double cy = (c->getY() + at.y - 32768) / zoom - 20.25;
    c->mouseDown(event(c, at.toFloat(), juce::ModifierKeys::shiftModifier));
    // The press opens a user gesture that stays open until the release closes it, so the two calls
    // have to come as a pair.
    EXPECT_EQ(usergesture_isopen(1), 1);
    c->mouseUp(event(c, at.toFloat()));
    EXPECT_EQ(usergesture_isopen(1), 0);
    ASSERT_EQ(bctest_log().size(), 2u);
    for (const char* what : {"mousedown", "mouseup"}) {
      // The sixth letter tells the names apart: 'd' in "mousedown" picks entry 0, 'u' in "mouseup"
      // picks entry 1. This also fixes the order of the two messages.
      const std::string& entry = bctest_log()[what[5] == 'd' ? 0 : 1];
      EXPECT_EQ(entry.rfind(what, 0), 0u) << entry;
      const std::vector<double> v = numbers(entry);
      ASSERT_EQ(v.size(), 3u);
      // The log prints numbers with six significant digits, so the comparison needs a tolerance.
      EXPECT_NEAR(v[0], cx, 1e-3);
      EXPECT_NEAR(v[1], cy, 1e-3);
    }
    // Shift on the press, nothing on the release.
    EXPECT_EQ(numbers(bctest_log()[0])[2], 2);
    EXPECT_EQ(numbers(bctest_log()[1])[2], 0);
  }
  // The patcher component saw each press first.
  EXPECT_EQ(host_->log.front(), "mouseDown 0 0 1");
}

// With `pass` false the host double answers both routing calls with false. The object must then
// get neither message, and no gesture may stay open.
TEST_F(BoxComponentTest, APatcherComponentThatTakesThePressKeepsItFromTheObject) {
  make();
  ui::BoxComponent* c = host_->add(add_bctest("@patching_rect 10 10 50 20"));
  host_->pass = false;
  c->mouseDown(event(c, {20, 15}));
  c->mouseUp(event(c, {20, 15}));
  EXPECT_TRUE(bctest_log().empty());
  EXPECT_EQ(usergesture_isopen(1), 0);
}

// The object's "mousedown" deletes the component while that component's own mouseDown is still
// running. The handler must notice this on return and touch none of its members.
TEST_F(BoxComponentTest, AComponentDeletedByItsObjectsPressStopsThere) {
  make();
  t_jbox* b = add_bctest("@patching_rect 10 10 50 20");
  b->b_mousedragdelta = 1;  // the steps after "mousedown" would hide the cursor
  ui::BoxComponent* c = host_->add(b);
  // The map entry goes first, because the view's layer lookup reads that map and would otherwise
  // find a deleted component. Deleting a toolkit component also takes it out of its parent.
  g_bctest_on_mousedown = [this, b] {
    ui::BoxComponent* gone = host_->components[b];
    host_->components.erase(b);
    delete gone;
  };
  c->mouseDown(event(c, {20, 15}));
  // From here on `c` dangles, so the result is read from the host's map and from the world's child
  // count instead.
  EXPECT_EQ(host_->components.count(b), 0u);
  EXPECT_EQ(host_->world.getNumChildComponents(), 0);
  // No mouseUp can follow on a deleted component, so the gesture its press opened is closed by
  // hand.
  usergesture_end();
}

// (Visibility is told as the toolkit's movement watcher sees it: only on the desktop.)
TEST_F(BoxComponentTest, ObjectsThatAskHearTheirComponentsMoves) {
  make();
  t_jbox* b = add_bctest("@patching_rect 10 10 50 20");
  ui::BoxComponent* c = host_->add(b);
  // Placing the component in add can already have told the object of a move, so the log is emptied
  // before the change under test.
  bctest_watch_log().clear();
  // Writing the field directly sends no notification, hence the explicit notify_rect below.
  b->b_patching_rect.x = 40;
  c->notify_rect();
  EXPECT_EQ(bctest_watch_log(), std::vector<std::string>{"boxscreenrectchanged"});
  // A contained component handed over is a move too.
  bctest_watch_log().clear();
  c->setContainedComponent(new juce::Component);
  EXPECT_EQ(bctest_watch_log(), std::vector<std::string>{"boxscreenrectchanged"});
}

// Not called by the test; its address just gives the class something to find.
void* boxcomponent_test_later(void*) { return nullptr; }

// A look-up that fails is remembered too, so adding a method must make the remembered null out of
// date. If it did not, the last two checks would still get null.
TEST_F(BoxComponentTest, AMethodAddedAfterALookUpIsFound) {
  make();
  t_jbox* b = add_bctest("@patching_rect 10 10 50 20");
  symbol* later = gensym("bctest_addedlater");
  // Asked twice while the class lacks it: the second answer comes from the memo.
  EXPECT_EQ(ui::boxcomponent_getfn(b, later), nullptr);
  EXPECT_EQ(ui::boxcomponent_getfn(b, later), nullptr);
  // The class outlives the test and keeps this method, so the name should stay private to this
  // test.
  class_addmethod(object_class(b), zub::to_method(&boxcomponent_test_later), "bctest_addedlater",
                  ATYPE_CANT, 0);
  EXPECT_EQ(ui::boxcomponent_getfn(b, later), zgetfn(b, later));
  EXPECT_NE(ui::boxcomponent_getfn(b, later), nullptr);
}

// Stands in for an object's own user interface and counts the presses that the box component
// passes on to it.
class Recorder : public juce::Component {
 public:
  void mouseDown(const juce::MouseEvent&) override { ++presses; }
  int presses = 0;
};

// In an unlocked view the box component takes the press itself and then decides who gets it.
// Plain, shift and ctrl presses go to the contained component; shift and ctrl together go to the
// object.
TEST_F(BoxComponentTest, ShiftCtrlOverAContainedComponentGoesToTheObject) {
  const struct {
    juce::ModifierKeys mods;
    bool locked;
    int child_presses;
    size_t object_presses;
  } cases[] = {
      {{}, false, 1, 0},
      {juce::ModifierKeys::shiftModifier, false, 1, 0},
      {juce::ModifierKeys::ctrlModifier, false, 1, 0},
      {juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier),
       false, 0, 1},
  };
  make();
  ui::BoxComponent* c = host_->add(add_bctest("@patching_rect 10 10 50 20"));
  auto* child = new Recorder;
  // The child's click settings are read before it is handed over, because the box component
  // changes them and has to restore exactly these on locking.
  bool kept_self = false, kept_children = false;
  child->getInterceptsMouseClicks(kept_self, kept_children);
  c->setContainedComponent(child);
  const int m = c->getMarginForScreen();
  // The child covers the box without its margin: at zoom 1 the margin is 7, which gives (7, 7, 50,
  // 20). The press at (30, 20) below therefore falls inside it.
  EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(m, m, 50, 20));
  // Unlocked: the contained component takes no clicks of its own.
  bool self = true, children = true;
  child->getInterceptsMouseClicks(self, children);
  EXPECT_FALSE(self || children);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mods.getRawFlags());
    child->presses = 0;
    bctest_log().clear();
    c->mouseDown(event(c, {30, 20}, k.mods));
    EXPECT_EQ(child->presses, k.child_presses);
    size_t downs = 0;
    // Counts just the "mousedown" entries, each comparison adding 0 or 1, so other messages in the
    // log do not disturb the result.
    for (const std::string& e : bctest_log()) downs += e.rfind("mousedown", 0) == 0;
    EXPECT_EQ(downs, k.object_presses);
    // Ends the press before the next case starts.
    c->mouseUp(event(c, {30, 20}, k.mods));
  }
  // Locking gives the contained component its own click settings back.
  host_->locked = true;
  c->notify_locked(true);
  child->getInterceptsMouseClicks(self, children);
  EXPECT_EQ(self, kept_self);
  EXPECT_EQ(children, kept_children);
}

// The margin at zoom 1 is 7, so the event at (17, 12) reaches the object as (10, 5). The deltas
// 0.25 and -0.5 are exact in a float, so they print unchanged after widening to double.
TEST_F(BoxComponentTest, TheWheelReachesTheObjectWithItsDeltas) {
  make();
  ui::BoxComponent* c = host_->add(add_bctest("@patching_rect 10 10 50 20"));
  juce::MouseWheelDetails wheel{};
  wheel.deltaX = 0.25f;
  wheel.deltaY = -0.5f;
  c->mouseWheelMove(event(c, {17, 12}), wheel);
  ASSERT_EQ(bctest_log().size(), 1u);
  EXPECT_EQ(bctest_log()[0], "mousewheel 10 5 0 0.25 -0.5");
  // Not taken by the patcher component, in an unlocked view, with an object that wants it but
  // has no direct wheel handler: the wheel goes on to the parent.
  host_->pass = false;
  g_bctest_wants = 1;
  bctest_log().clear();
  c->mouseWheelMove(event(c, {17, 12}), wheel);
  EXPECT_TRUE(bctest_log().empty());
}

// The host double answers key messages with false, so keyPressed reports the keys as not taken,
// yet they still count as held. Losing the focus sends one "keyup" for each distinct key: 'a' was
// pressed twice but is released once, after 'b'.
TEST_F(BoxComponentTest, KeysHeldInABoxAreReleasedWhenItLosesTheFocus) {
  make();
  ui::BoxComponent* c = host_->add(add_bctest("@patching_rect 10 10 50 20"));
  EXPECT_FALSE(c->keyPressed(juce::KeyPress('a')));
  EXPECT_FALSE(c->keyPressed(juce::KeyPress('b')));
  EXPECT_FALSE(c->keyPressed(juce::KeyPress('a')));
  c->focusLost(juce::Component::focusChangedDirectly);
  std::vector<std::string> keys;
  // The routing call logs "keyPressed" as well, which begins with "key" too and has to be left
  // out.
  for (const std::string& e : host_->log)
    if (e.rfind("key", 0) == 0 && e.rfind("keyPressed", 0) != 0) keys.push_back(e);
  EXPECT_EQ(keys, (std::vector<std::string>{"key 97", "key 98", "key 97", "keyup 98", "keyup 97"}));
}

TEST_F(BoxComponentTest, SelectionIsAPropertyThatTheSelectionSetsWrite) {
  make();
  ui::BoxComponent* c = host_->add(add_bctest("@patching_rect 10 10 50 20"));
  EXPECT_FALSE(c->isSelected());
  EXPECT_TRUE(c->getProperties()[ui::SelectableComponent::boxComponentProperty()]);
  EXPECT_EQ(ui::BoxComponent::fromComponent(c), c);
  // A plain toolkit component is not mistaken for a box component and gives null.
  EXPECT_EQ(ui::BoxComponent::fromComponent(&host_->world), nullptr);
  c->setSelectedState(true);
  EXPECT_TRUE(c->isSelected());
  EXPECT_TRUE(c->getProperties()[ui::SelectableComponent::selectedProperty()]);
  // The object is the box itself under another pointer type, not a separate allocation.
  EXPECT_EQ(c->getObject(), reinterpret_cast<object*>(c->getBox()));
  EXPECT_STREQ(c->getType()->name, "box");
}

// The limit counts bytes. When it falls inside a character, the cut moves back to where that
// character starts: two letters and a 2-byte character with limit 3 give 2, not 3. A text shorter
// than the limit keeps its own length.
TEST(BoxComponentText, CutsEndOnAWholeCharacter) {
  const struct {
    const char* text;
    size_t limit, length;
  } cases[] = {
      {"abcdef", 4, 4},
      {"abc", 4, 3},
      {"ab\xc3\xa9", 3, 2},  // a 2-byte character that does not fit
      {"ab\xc3\xa9", 4, 4},
      {"a\xe2\x82\xac", 3, 1},      // 3 bytes
      {"\xf0\x9f\x8e\xb5x", 3, 0},  // 4 bytes
      {"\xf0\x9f\x8e\xb5x", 4, 4},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::utf8_prefix_length(c.text, c.limit), c.length);
  }
  // A null text counts as empty.
  EXPECT_EQ(ui::utf8_prefix_length(nullptr, 5), 0u);
}

// A box listener that writes down what it hears.
struct t_boxears {
  // Must stay the first member, since the listener is passed around as a plain object pointer.
  object ob;
  // Borrowed from the test, which must set it before the listener is added and keep the vector
  // alive until it is removed.
  std::vector<std::string>* heard;
};
// Registered on first use and kept for the life of the process, so a repeated run does not
// register the class twice.
zubclass* g_boxears = nullptr;
// Shared by the three handlers below, which differ just in the word they record. A full entry
// reads "enter box view".
void* boxears_hear(t_boxears* x, t_jbox* b, object* view, const char* what) {
  x->heard->push_back(std::string(what) + (b ? " box" : " none") + (view ? " view" : " noview"));
  return nullptr;
}
void* boxears_enter(t_boxears* x, t_jbox* b, object* v) { return boxears_hear(x, b, v, "enter"); }
void* boxears_move(t_boxears* x, t_jbox* b, object* v) { return boxears_hear(x, b, v, "move"); }
void* boxears_leave(t_boxears* x, t_jbox* b, object* v) { return boxears_hear(x, b, v, "leave"); }

TEST_F(BoxComponentTest, ThePatchersBoxListenersHearThePointerOverABox) {
  if (!g_boxears) {
    zubclass* k = class_new("zt.boxears", nullptr, nullptr, long(sizeof(t_boxears)), nullptr, 0);
    zub::add_direct<&boxears_enter>(k, "boxmouseenter");
    zub::add_direct<&boxears_move>(k, "boxmousemove");
    zub::add_direct<&boxears_leave>(k, "boxmouseleave");
    class_register(gensym("nobox"), k);
    g_boxears = k;
  }
  make();
  t_jbox* b = add_bctest("@patching_rect 10 10 50 20");
  ui::BoxComponent* c = host_->add(b);
  std::vector<std::string> heard;
  auto* ears = static_cast<t_boxears*>(object_alloc(g_boxears));
  ears->heard = &heard;
  ASSERT_GE(jpatcher_addboxlistener(b->b_patcher, reinterpret_cast<object*>(ears)), 0);
  c->mouseEnter(event(c, {20, 15}));
  c->mouseMove(event(c, {22, 15}));
  c->mouseExit(event(c, {22, 15}));
  // The listener is taken off the patcher before it is freed, and both happen before the size
  // check, which would leave the test early on failure.
  jpatcher_removeboxlistener(b->b_patcher, reinterpret_cast<object*>(ears));
  object_free(ears);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].substr(0, 9), "enter box");
  EXPECT_EQ(heard[1].substr(0, 8), "move box");
  EXPECT_EQ(heard[2].substr(0, 9), "leave box");
}

// 1,200 bytes are too long for the hint, which keeps 1,022 of them: 511 whole 2-byte characters.
// One byte more would split the next character.
TEST_F(BoxComponentTest, TheHintOfABoxIsItsAnnotationCutOnAWholeCharacter) {
  ensure_comment_class();  // the hint window shows its texts in comments
  make();
  t_jbox* b = add_bctest("@patching_rect 10 10 50 20 @varname knob");
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "\xc3\xa9";  // 1,200 bytes
  jbox_set_annotation(b, long_text.c_str());
  ui::BoxComponent* c = host_->add(b);
  ASSERT_EQ(std::string(jbox_get_annotation(b)), long_text);
  c->mouseEnter(event(c, {20, 15}));
  // The view maker is replaced just while jclue_show runs and put back at once, since the service
  // table is shared with the rest of the process.
  const patcher::ViewServices saved = patcher::view_services();
  patcher::view_services().makeview = [](t_jpatcher* p) { return ui::patcherview_makeview(p); };
  jclue_show();
  patcher::view_services() = saved;
  object* clue = ui::jclue_instance();
  ASSERT_NE(clue, nullptr);
  symbol* headline = object_attr_getsym(clue, gensym("headline"));
  symbol* text = object_attr_getsym(clue, gensym("text"));
  ASSERT_NE(text, nullptr);
  // The headline joins the class name with the box's scripting name in brackets.
  EXPECT_STREQ(headline->name, "bctest (knob)");
  EXPECT_EQ(std::string(text->name), long_text.substr(0, 1022));
  EXPECT_EQ(ui::jclue_lastkind(), 1);
  c->mouseExit(event(c, {20, 15}));
  EXPECT_STREQ(object_attr_getsym(clue, gensym("text"))->name, "");
  // The hint window and its text are shared state, so both are reset for the tests that follow.
  jclue_shutdown();
  jclue_writetext(0, "", "");
}

// Leading spaces are skipped and the word ends at the next space. A 400-byte word is cut to 254
// bytes, which is 127 whole 2-byte characters; 255 would split one.
TEST_F(BoxComponentTest, TheClassOfAnObjectBoxIsTheFirstWordOfItsText) {
  make();
  std::string word;
  for (int i = 0; i < 200; ++i) word += "\xc3\xbc";  // 400 bytes
  const struct {
    std::string text, want;
  } cases[] = {
      {"  nosuchclass 1 2", "nosuchclass"},
      {word + " 3", word.substr(0, 254)},
  };
  for (const auto& c : cases) {
    // The text is pasted into the JSON unescaped, so a case must not contain quotes or
    // backslashes.
    t_jbox* b = add_json(p_, R"({"zubclass": "newobj", "text": ")" + c.text +
                                 R"(", "patching_rect": [10, 10, 50, 20]})");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ui::boxcomponent_classword(b), c.want);
  }
  // A box that is not a "newobj" answers with the name of its own class.
  EXPECT_EQ(ui::boxcomponent_classword(add_bctest("@patching_rect 1 1 5 5")), "bctest");
}

using BoxComponentDeathTest = BoxComponentTest;

TEST_F(BoxComponentDeathTest, HandlersRunOnTheMainThreadOnly) {
  // This style runs the test binary afresh for the dying process instead of continuing in a fork,
  // which matters because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  make();
  ui::BoxComponent* c = host_->add(add_bctest("@patching_rect 10 10 50 20"));
  // The second argument is a pattern matched against what the dying process writes to standard
  // error. If the handler returned normally, the join would finish and the test would fail.
  EXPECT_DEATH(
      {
        std::thread t([&] { c->mouseMove(event(c, {20, 20})); });
        t.join();
      },
      "mouseMove called off the main thread");
}

}  // namespace
}  // namespace zub::test
