// Small patches of built-in objects, checked on the console as rows "name | text" ("err" marks
// errors): the objects made from their box text, wired with cords and started by hand, as the
// document loader will make and start them from a patcher file.
#include <functional>

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/select.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

// Builds a table of small patches, runs each one on the console and compares the rows it leaves
// with the expected ones. Each case is a lambda that makes its objects, wires them and sends the
// first message; the fixture makes four helpers public because the lambdas reach it through a
// PatchesTest reference. All cases share one fixture, so the loop clears the console before a
// patch and frees the kept objects after it. Rows are compared in order of arrival, so a case with
// several rows also pins the order in which outlets fire.
class PatchesTest : public ObjectsTest {
 public:
  using ObjectsTest::connect;
  using ObjectsTest::keep;
  using ObjectsTest::make;
  using ObjectsTest::send;
};

TEST_F(PatchesTest, RowsOnTheConsole) {
  // Creation errors are reported against the box being made.
  BoxUnderConstruction box;
  const struct {
    const char* patch;
    std::function<void(PatchesTest&)> run;
    std::vector<std::string> rows;
  } cases[] = {
      {"[loadbang]->[t b i], both outlets to [print]",
       [](PatchesTest& t) {
         object* lb = t.make("loadbang");
         object* tr = t.make("t", "b i");
         object* pr = t.make("print");
         t.connect(lb, 0, tr);
         t.connect(tr, 0, pr);
         // Outlets fire from right to left: the i outlet turns the bang into 0 and prints first,
         // then the b outlet prints bang.
         t.connect(tr, 1, pr);
         object_method(lb, gensym("loadbang"));
       },
       {"print | 0", "print | bang"}},
      {"[t 3 2.5 foo] banged",
       [](PatchesTest& t) {
         // Arguments that are constants are sent as they stand. The row for foo ends in a space
         // because print writes a symbol message without arguments that way.
         object* tr = t.make("t", "3 2.5 foo");
         object* pr = t.make("print");
         for (long i = 0; i < 3; ++i) t.connect(tr, i, pr);
         t.send(tr, "bang");
       },
       {"print | foo ", "print | 2.500000", "print | 3"}},
      {"[t b 7] -> [pack 1 2.5 foo] -> [print]",
       [](PatchesTest& t) {
         object* tr = t.make("t", "b 7");
         object* pk = t.make("pack", "1 2.5 foo");
         object* pr = t.make("print");
         t.connect(tr, 0, pk, 0);
         // The right outlet stores 7 in the second slot before the left outlet's bang makes pack
         // send. That slot was made from 2.5 and stays a float, so the list shows 7. and not 7.
         t.connect(tr, 1, pk, 1);
         t.connect(pk, 0, pr);
         t.send(tr, "bang");
       },
       {"print | 1 7. foo"}},
      {"[pack 1.9 2 foo 5] banged -> [unpack i f s] -> [print]",
       [](PatchesTest& t) {
         object* pk = t.make("pack", "1.9 2 foo 5");
         // Each outlet converts its own item: 1.9 is cut to 1 for i, 2 becomes 2.000000 for f. The
         // fourth item, 5, has no outlet and is dropped.
         object* up = t.make("unpack", "i f s");
         object* pr = t.make("print");
         t.connect(pk, 0, up);
         for (long i = 0; i < 3; ++i) t.connect(up, i, pr);
         t.send(pk, "bang");
       },
       {"print | foo ", "print | 2.000000", "print | 1"}},
      {"[route 1 1 int] given 1",
       [](PatchesTest& t) {
         object* rt = t.make("route", "1 1 int");
         object* pr = t.make("print");
         // The fourth outlet is for input that matches nothing; it stays silent here, so three
         // rows are expected.
         for (long i = 0; i < 4; ++i) t.connect(rt, i, pr);
         t.send(rt, "1");
       },
       {"print | bang", "print | bang", "print | 1"}},
      {"[route 1] given 1.0, then the list 1.0 2",
       [](PatchesTest& t) {
         object* rt = t.make("route", "1");
         object* pr = t.make("print", "match");
         object* rej = t.make("print", "reject");
         t.connect(rt, 0, pr);
         t.connect(rt, 1, rej);
         // A float 1. alone does not match the long 1 and is rejected, but as the head of a list
         // it matches and is stripped, which leaves 2.
         t.send(rt, "1.");
         t.send(rt, "1. 2");
       },
       {"reject | 1.000000", "match | 2"}},
      {"[t 3.7] -> [sel 3] -> [print]",
       [](PatchesTest& t) {
         object* tr = t.make("t", "3.7");
         std::vector<atom> three = parse("3");
         // select_new is called directly, so the atoms are parsed by hand and the new object is
         // passed to keep, which lets free_all release it with the others.
         object* sel = t.keep(select_new(gensym("sel"), 1, three.data()));
         object* pr = t.make("print");
         t.connect(tr, 0, sel);
         t.connect(sel, 0, pr);
         t.send(tr, "bang");
       },
       {"print | bang"}},
      {"[+ 5] given 2.9; [/ 0.] given 7",
       [](PatchesTest& t) {
         // The argument's type picks the arithmetic: with 5 the input 2.9 is cut to 2 and gives 7,
         // while 0. makes a float division, so 7 ends in inf.
         object* plus = t.make("+", "5");
         object* div = t.make("/", "0.");
         object* pr = t.make("print");
         t.connect(plus, 0, pr);
         t.connect(div, 0, pr);
         t.send(plus, "2.9");
         t.send(div, "7");
       },
       {"print | 7", "print | inf"}},
      {"[&& 1.]",
       [](PatchesTest& t) { EXPECT_EQ(t.make("&&", "1."), nullptr); },
       {"err test_box | int only"}},
      {"[r foo]->[print a], then [r foo]->[print b]; [t 42]->[s foo]",
       [](PatchesTest& t) {
         object* ra = t.make("r", "patches_foo");
         t.connect(ra, 0, t.make("print", "a"));
         // The receive made last hears a message first, so b prints before a.
         object* rb = t.make("r", "patches_foo");
         t.connect(rb, 0, t.make("print", "b"));
         object* tr = t.make("t", "42");
         t.connect(tr, 0, t.make("s", "patches_foo"));
         t.send(tr, "bang");
       },
       {"b | 42", "a | 42"}},
      {"[grab], right outlet to [+ 1], left to [print], given 5",
       [](PatchesTest& t) {
         object* grab = t.make("grab");
         object* plus = t.make("+", "1");
         t.connect(grab, 0, t.make("print"));
         t.connect(grab, 1, plus);
         // While grab handles the 5, the 6 made by [+ 1] comes out of grab's left outlet and not
         // through this cord, so no row named own appears.
         t.connect(plus, 0, t.make("print", "own"));
         t.send(grab, "5");
       },
       {"print | 6"}},
      {"[error 1]->[print e] beside [t send]->[int]",
       [](PatchesTest& t) {
         object* err = t.make("error", "1");
         t.connect(err, 0, t.make("print", "e"));
         // The constant send reaches int as a message without arguments, which int reports as an
         // error. The console row comes first, then the row printed by way of the error object.
         object* tr = t.make("t", "send");
         t.connect(tr, 0, t.make("int"));
         t.send(tr, "bang");
       },
       {"err int | missing or incorrect arguments to send",
        "e | error int: missing or incorrect arguments to send"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    console_.clear();
    c.run(*this);
    EXPECT_EQ(rows(console_), c.rows);
    // Receives and error listeners left alive would add rows to the cases that follow.
    kept_.free_all();
  }
}

}  // namespace
}  // namespace zub::test
