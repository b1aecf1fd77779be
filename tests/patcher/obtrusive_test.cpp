// Messages in a patcher window's message bar: one entry per text, at most a hundred, the owner
// told once when its message is dismissed, objects answered only while they live, links, the
// parent's bar for a subpatcher shown inside it, and the refusal to close while the debugger
// holds an object.
#include "patcher/obtrusive.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/patcher/window_view.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// An owner that counts "errordismissed" and keeps the param; a program object that counts what
// it is sent.
struct t_obtrusive_listener {
  // The object header is the first field, so a pointer to the listener also serves as a pointer to
  // an object; &owner->ob and the value object_alloc returns both depend on that.
  object ob;
  long dismissed;
  long param;
  long runtime;
  long other;
};
void* listener_dismissed(t_obtrusive_listener* x, long param) {
  ++x->dismissed;
  x->param = param;
  return nullptr;
}
void* listener_getruntime(t_obtrusive_listener* x) {
  ++x->runtime;
  // The answer is the number 1 in pointer form, not an address, so nothing may follow it.
  return reinterpret_cast<void*>(1);
}
// Catches messages that have no method of their own, so a stray send shows up in the count instead
// of passing unnoticed.
void* listener_anything(t_obtrusive_listener* x, symbol*, long, atom*) {
  ++x->other;
  return nullptr;
}
t_obtrusive_listener* new_listener() {
  // The class is built and registered on the first call and reused afterwards. The counters are
  // not set here: the tests expect them to start at zero, straight from object_alloc.
  static zubclass* c = [] {
    zubclass* k = class_new("obtrusivelistener", nullptr, nullptr,
                            long(sizeof(t_obtrusive_listener)), nullptr, 0);
    class_addmethod(k, zub::direct_method<&listener_dismissed>(), "errordismissed", ATYPE_CANT, 0);
    class_addmethod(k, zub::to_method(&listener_getruntime), "getruntime", 0);
    class_addmethod(k, zub::to_method(&listener_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return static_cast<t_obtrusive_listener*>(object_alloc(c));
}

class ObtrusiveTest : public PatcherTest {
 protected:
  // The base goes first because it registers the classes that new_patcher and add_at need. The
  // window is made before any test reports, so that messages go to the bar.
  void SetUp() override {
    PatcherTest::SetUp();
    p_ = new_patcher();
    view_ = windowview_make(p_);
    box_ = add_at(p_, 10, 10);
  }
  // The window is not in the fixture's kept objects, so it is freed here, while the patcher it
  // shows is still alive; the base then frees the patcher.
  void TearDown() override {
    object_free(view_);
    PatcherTest::TearDown();
  }
  // A patcher may have no message list at all, which counts as zero entries.
  long entries(t_jpatcher* p) { return p->p_obtrusiveerrors ? linklist_getsize(p->p_obtrusiveerrors) : 0; }
  void report(const std::string& text, object* owner = nullptr, long param = 0) {
    jpatcher_error_obtrusive_owner(p_, reinterpret_cast<object*>(box_), text.c_str(), owner, param,
                                   nullptr, nullptr, nullptr);
  }
  t_jpatcher* p_ = nullptr;
  t_windowview* view_ = nullptr;
  t_jbox* box_ = nullptr;
};

TEST_F(ObtrusiveTest, EachTextOnceTheOwnerToldOnceAndAHundredAtMost) {
  t_obtrusive_listener* owner = new_listener();
  report("it broke", &owner->ob, 7);
  // Same box, text and owner as the line before: the entry count must stay at 1.
  report("it broke", &owner->ob, 7);
  EXPECT_EQ(entries(p_), 1);
  EXPECT_EQ(view_->vis, 1) << "the window comes forward";
  object* obj = nullptr;
  object* who = nullptr;
  const char* message = nullptr;
  long param = 0;
  // With one entry present the answer is still -1, so that value must not be read as a failure;
  // the outputs are filled in all the same.
  EXPECT_EQ(jpatcher_get_obtrusiveerror(p_, 0, &obj, &message, &who, &param, nullptr, nullptr,
                                        nullptr),
            -1);
  EXPECT_EQ(obj, reinterpret_cast<object*>(box_));
  EXPECT_EQ(who, &owner->ob);
  EXPECT_STREQ(message, "it broke");
  EXPECT_EQ(param, 7);
  jpatcher_clear_obtrusiveerror(p_, 0);
  // The second call finds an empty list and must do nothing: the owner's count stays at 1, not 2.
  jpatcher_clear_obtrusiveerror(p_, 0);
  EXPECT_EQ(owner->dismissed, 1);
  EXPECT_EQ(owner->param, 7);
  EXPECT_EQ(entries(p_), 0);

  console_.clear();
  // The texts differ, so none is merged. Starting from an empty bar, "text 0" to "text 99" fill
  // the hundred places and "text 100" is the one that goes to the console.
  for (int i = 0; i < 101; ++i) report("text " + std::to_string(i));
  EXPECT_EQ(entries(p_), kMostObtrusiveErrors);
  ASSERT_EQ(console_.rows().size(), 1u);
  EXPECT_TRUE(console_.has(1, "text 100"));
  object_free(owner);
}

TEST_F(ObtrusiveTest, AnOwnerThatIsGoneIsNeitherAnsweredNorTold) {
  t_obtrusive_listener* owner = new_listener();
  report("gone soon", &owner->ob, 1);
  object_free(owner);
  object* obj = nullptr;
  object* who = nullptr;
  // Outputs the caller does not want are passed as null.
  jpatcher_get_obtrusiveerror(p_, 0, &obj, nullptr, &who, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(who, nullptr);
  EXPECT_EQ(obj, reinterpret_cast<object*>(box_));
  // Dismissing it sends nothing to the address that is no longer the owner.
  t_obtrusive_listener* other = new_listener();
  jpatcher_clear_obtrusiveerror(p_, 0);
  // An object of the same class may be given the memory just freed, in which case a message sent
  // to the old owner's address would be counted here.
  EXPECT_EQ(other->dismissed, 0);
  object_free(other);
}

TEST_F(ObtrusiveTest, ZubLinksAreMessagesToTheProgramOthersAreLeftToTheCaller) {
  t_obtrusive_listener* program = new_listener();
  symbol* zub = gensym("zub");
  // The symbol is shared by the whole process, so its binding is saved and put back before the
  // listener is freed; otherwise it would point at a dead object.
  void* was = zub->thing;
  zub->thing = program;
  // The part after the colon is the message, sent to whatever is bound to the symbol "zub", here
  // the listener.
  EXPECT_EQ(jpatcher_obtrusiveerror_linkclicked(p_, nullptr, "zub:getruntime"), 1);
  EXPECT_EQ(program->runtime, 1);
  EXPECT_NE(jpatcher_obtrusiveerror_linkclicked(p_, nullptr, "http://x"), 0);
  // With nothing after the colon there is no message to send, so the link counts as not handled.
  EXPECT_NE(jpatcher_obtrusiveerror_linkclicked(p_, nullptr, "zub:"), 0);
  EXPECT_EQ(program->runtime + program->other, 1) << "nothing else was sent";
  zub->thing = was;
  object_free(program);
}

TEST_F(ObtrusiveTest, ASubpatcherShownInItsParentReportsInTheParentsBar) {
  t_jpatcher* sub = add_subpatcher(p_);
  jpatcher_error_obtrusive_owner(sub, nullptr, "inside", nullptr, 0, "more", "http://x", nullptr);
  EXPECT_EQ(entries(sub), 0);
  ASSERT_EQ(entries(p_), 1);
  const char* link = nullptr;
  const char* hyperlink = nullptr;
  jpatcher_get_obtrusiveerror(p_, 0, nullptr, nullptr, nullptr, nullptr, &link, &hyperlink, nullptr);
  EXPECT_STREQ(link, "more");
  EXPECT_STREQ(hyperlink, "http://x");
}

TEST_F(ObtrusiveTest, NoWindowMeansTheConsoleAndTheDebuggerKeepsAPatcherOpen) {
  t_jpatcher* q = new_patcher();
  t_jbox* b = add_at(q, 0, 0);
  EXPECT_EQ(jpatcher_forbidclose(q), 0);
  msg_stack_init();
  msg_stack* stack = msg_stack_current();
  ASSERT_NE(stack, nullptr);
  // A test box may have no object of its own, so the box itself is pushed in that case.
  object* held = jbox_get_object(b);
  ASSERT_NE(msg_stack_push(stack, held ? held : reinterpret_cast<object*>(b), gensym("bang"), 0,
                           nullptr),
            nullptr);
  console_.clear();
  EXPECT_NE(jpatcher_forbidclose(q), 0);
  EXPECT_TRUE(console_.has(1, "patcher cannot be closed because objects are in use by debugger"));
  // The stack still holds an object here, but one from q: the refusal applies to the patcher that
  // contains it, not to every patcher.
  EXPECT_EQ(jpatcher_forbidclose(p_), 0) << "none of its objects is held";
  // The window's close asks the patcher by message.
  EXPECT_NE(object_method(q, gensym("forbidclose")), nullptr);
  // Once the frame is gone nothing in q is held, and the same call answers 0 again.
  msg_stack_pop(stack);
  EXPECT_EQ(jpatcher_forbidclose(q), 0);
}

}  // namespace
}  // namespace zub::test
