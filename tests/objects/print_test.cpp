// print, error and the error listeners.
#include <algorithm>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "objects/print.h"
#include "objects/services.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/manual_pump.h"

namespace zub::test {
namespace {

// Checks the text print writes for each kind of message, its popup, and how posted errors reach
// the objects subscribed to them. Printed rows are read from the fixture's console, while what
// error objects send out is gathered by sinks and read through heard(). The popup test swaps the
// bubble hooks for fakes that record into globals and runs the main-thread queue by hand. The
// listener tests subscribe through an error object or error_subscribe, post an error and compare
// who heard it and in which order.
class PrintTest : public ObjectsTest {};

TEST_F(PrintTest, TextOfEachMessage) {
  // A float that is the whole message prints with six decimals (0.5 as 0.500000), but one inside a
  // list prints short (2.5). The box's first argument, even a number, becomes the row's name;
  // without one the name is print.
  const struct {
    const char* args;
    const char* input;
    const char* row;
  } cases[] = {
      {"foo", "1 2.5 bar", "foo | 1 2.5 bar"},
      {"foo", "0.5", "foo | 0.500000"},
      {"", "7", "print | 7"},
      {"3", "bang", "3 | bang"},
      {"2.5", "bang", "2.5 | bang"},
      {"", "hello", "print | hello "},
      {"", "hello 1 two", "print | hello 1 two"},
      {"", "symbol bar", "print | symbol bar"},
      {"@popup 0", "1", "print | 1"},  // attribute arguments are not the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    console_.clear();
    send(make("print", c.args), c.input);
    EXPECT_EQ(rows(console_), std::vector<std::string>{c.row});
  }
}

TEST_F(PrintTest, LinesAreCutTo2047Characters) {
  object* p = make("print");
  const std::string word(3000, 'w');
  // With a space before each, 200 symbols of 20 letters make 4200 characters after head, so the
  // list is cut as well as the single long selector.
  std::vector<atom> atoms(200, sym_atom(gensym(std::string(20, 'a').c_str())));
  typedmess(p, gensym(word.c_str()), 0, nullptr);
  typedmess(p, gensym("head"), long(atoms.size()), atoms.data());
  std::vector<ConsoleRow> r = console_.rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, word.substr(0, 2047));
  EXPECT_EQ(r[1].text.size(), 2047u);
  EXPECT_EQ(r[1].text.rfind("head aaaa", 0), 0u);
}

void* g_bubble_shown = nullptr;
std::string g_bubble_text;
int g_bubbles_made = 0;
// The counter's address serves as a bubble handle that is not null; nothing reads through it.
void* fake_popup_new() {
  ++g_bubbles_made;
  return &g_bubbles_made;
}
void fake_popup_show(void* bubble, object*, object*, const char* text) {
  g_bubble_shown = bubble;
  g_bubble_text = text;
}

TEST_F(PrintTest, PopupShowsTheLatestTextOnTheMainThread) {
  HookGuard<void* (*)()> make_hook(objects::services().popup_new, &fake_popup_new);
  HookGuard<void (*)(void*, object*, object*, const char*)> show_hook(
      objects::services().popup_show, &fake_popup_show);
  ManualPump pump;
  // Work put on the queue runs only when the pump calls sched_dequeue, so the test decides when
  // the popup is updated.
  pump.on_dequeue([] { sched_dequeue(); });
  g_bubbles_made = 0;
  g_bubble_text.clear();
  object* p = make("print", "pp @popup 1");
  // The bubble is made while the box is created, before any text arrives.
  EXPECT_EQ(g_bubbles_made, 1);
  send(p, "1");
  send(p, "2");
  pump.pump_until_idle();
  EXPECT_EQ(g_bubble_text, "2");  // two texts before the queue ran: the last one shows
  // With popup off, the 3 still goes to the console but leaves the bubble's text at 2.
  object_attr_setlong(p, gensym("popup"), 0);
  send(p, "3");
  pump.pump_until_idle();
  EXPECT_EQ(g_bubble_text, "2");
  object_attr_setlong(p, gensym("popup"), 1);
  EXPECT_EQ(g_bubbles_made, 1);  // the bubble is made once
}

TEST_F(PrintTest, ErrorListenersHearPostedErrorsNewestFirst) {
  object* e1 = make("error", "1");
  object* e2 = make("error");
  listen(e1, 0, "e1");
  listen(e2, 0, "e2");
  // An error box without an argument starts off, so e2 subscribes here, after e1, and therefore
  // hears first.
  send(e2, "1");
  send(e2, "1");  // on twice: subscribed once
  object* i = make("int");
  object_error(i, "bad %s here", "thing");
  error("plain %d", 5);
  EXPECT_EQ(heard(), (std::vector<std::string>{"e2: error int: bad thing here",
                                               "e1: error int: bad thing here",
                                               "e2: error plain 5", "e1: error plain 5"}));
  heard().clear();
  send(e2, "0");
  // A float zero switches listening off just as an int zero does.
  send(e1, "0.");
  error("unheard");
  EXPECT_TRUE(heard().empty());
}

TEST_F(PrintTest, ErrorNamesItsSourceByItsConsoleName) {
  object* e = make("error", "1");
  listen(e, 0, "e");
  // A print is reported under the name its rows carry, so the argument named replaces the class
  // name.
  object_error(make("print", "named"), "oops");
  object_error(make("print"), "oops");
  EXPECT_EQ(heard(), (std::vector<std::string>{"e: error named: oops", "e: error print: oops"}));
}

// A listener that raises an error while it hears one.
struct raiser {
  // The header has to be the first member, because the kernel handles the raiser through an object
  // pointer.
  object ob;
};
void* raiser_error(raiser* x, symbol*, long, atom*) {
  object_error(x, "raised while dispatching");
  return nullptr;
}
// Builds the class on the first call and returns the same one afterwards. It has no creation
// function, so instances come from object_alloc.
zubclass* raiser_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_raiser", nullptr, nullptr, long(sizeof(raiser)), nullptr, 0);
    class_addmethod(k, to_method(&raiser_error), "error", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(PrintTest, AnErrorRaisedDuringDispatchIsPostedNotDispatchedAgain) {
  object* e = make("error", "1");
  listen(e, 0, "e");
  object* r = keep(object_alloc(raiser_class()));
  // Subscribed after e, the raiser hears the error first and raises its own before e has heard
  // anything. Were that one dispatched too, e would hear it and the raiser would be called again
  // for its own error.
  error_subscribe(r);
  error("first");
  error_unsubscribe(r);
  EXPECT_EQ(heard(), std::vector<std::string>{"e: error first"});
  EXPECT_TRUE(console_.has(1, "raised while dispatching"));
}

TEST_F(PrintTest, DispatchCallsLiveListenersOnly) {
  object* e = make("error", "1");
  listen(e, 0, "e");
  object* gone = keep(sink("gone"));
  error_subscribe(gone);
  // Taken off the kept list before it is freed by hand, so that the fixture does not free it a
  // second time.
  kept_.forget(gone);
  object_free(gone);  // freed without unsubscribing
  error("after");
  error_unsubscribe(gone);
  EXPECT_EQ(heard(), std::vector<std::string>{"e: error after"});
}

TEST_F(PrintTest, DispatchKeepsAtMost256Atoms) {
  object* e = make("error", "1");
  object* counter = keep(sink("count"));
  connect(e, 0, counter);
  std::string text;
  for (int i = 0; i < 400; ++i) text += "w ";
  object_error(make("int"), "%s", text.c_str());
  ASSERT_EQ(heard().size(), 1u);
  // "count: error int:" then 255 words.
  const std::string& got = heard()[0];
  // The 256 atoms are "int:" and 255 of the 400 words; the selector error is not counted. "count:
  // error int:" holds two spaces and each word adds one, so 257 are expected.
  EXPECT_EQ(std::count(got.begin(), got.end(), ' '), 2 + 255);
}

}  // namespace
}  // namespace zub::test
