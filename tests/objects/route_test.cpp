// route, routepass, messfilt and select.
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "objects/select.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

// Feeds route, routepass, messfilt and select one message at a time and compares what leaves each
// outlet, in order. wired() puts a named sink on every outlet, so a line such as "o0: int 2" tells
// both where a message came out and what was left of it. The two tables share one case layout and
// make a new object for each case, which keeps changes at the value inlets from reaching the next.
// The last tests cover the class names and help texts.
class RouteTest : public ObjectsTest {
 protected:
  // An object with a sink on every outlet: "o0", "o1", ..., the rightmost "rej".
  object* wired(object* x) {
    const long n = outlet_count(x);
    static const char* const names[] = {"o0", "o1", "o2", "o3", "o4", "o5"};
    // The last outlet is always the one for unmatched input and gets the name rej. The table has
    // six other names, so an object may have at most seven outlets here.
    for (long i = 0; i < n; ++i) listen(x, i, i == n - 1 ? "rej" : names[i]);
    return x;
  }
  // Makes the object through select_new instead of by class name, which works even before the
  // class is registered, and keeps it so that the fixture frees it.
  object* select(const std::string& args) {
    std::vector<atom> a = parse(args);
    return keep(select_new(gensym("select"), long(a.size()), a.data()));
  }
};

// One row for either table. SelectTable makes its object with select() and does not read cls.
struct RouteCase {
  const char* cls;
  const char* args;
  const char* value;  // "k text": sent to value inlet k first; empty: none
  const char* input;
  std::vector<std::string> out;
};

TEST_F(RouteTest, RoutingTable) {
  // A match removes the matched item and the rest is retyped: with argument 5, "5 foo 2" leaves as
  // foo 2 and "5 6" as int 6, while a match with nothing behind it gives a bang. routepass sends
  // the input whole.
  const RouteCase cases[] = {
      // Every match fires, in argument order.
      {"route", "1 1 int", "", "1", {"o0: bang", "o1: bang", "o2: int 1"}},
      {"route", "1 1 int", "", "2", {"o2: int 2"}},
      // 1 and 1.0 match only inside lists.
      {"route", "1", "", "1.", {"rej: float 1"}},
      {"route", "1", "", "1. 2", {"o0: int 2"}},
      {"route", "1.", "", "1 2.5", {"o0: float 2.5"}},
      {"route", "1.", "", "1", {"rej: int 1"}},
      {"route", "float", "", "1.5", {"o0: float 1.5"}},
      {"route", "foo", "", "foo 3 4", {"o0: list 3 4"}},
      {"route", "foo", "", "foo bar 4", {"o0: bar 4"}},
      {"route", "foo", "", "foo", {"o0: bang"}},
      {"routepass", "foo", "", "foo 3 4", {"o0: foo 3 4"}},
      {"routepass", "1", "", "1", {"o0: int 1"}},
      {"route", "list", "", "5 6", {"o0: list 5 6"}},
      {"route", "5", "", "5 foo 2", {"o0: foo 2"}},
      {"route", "5", "", "5 6", {"o0: int 6"}},
      {"route", "bang", "", "bang", {"o0: bang"}},
      {"route", "a b", "", "zz 1 2 3", {"rej: zz 1 2 3"}},
      {"route", "a", "", "1 2", {"rej: list 1 2"}},
      {"route", "", "", "0", {"o0: bang"}},  // no arguments: one argument 0
      // The value inlets change the arguments.
      {"route", "1", "1 2.5", "2.5", {"o0: bang"}},
      {"route", "1", "1 2.5", "2", {"rej: int 2"}},
      {"route", "1", "1 bar 9", "bar", {"o0: bang"}},
      {"route", "1", "1 7 8", "7 3", {"o0: int 3"}},
      {"route", "foo", "1 bar", "foo 1", {"rej: foo 1"}},  // the old argument matches no more
      {"route", "foo", "1 bar", "bar 1", {"o0: int 1"}},
      {"route", "a b c d", "", "d 5", {"o3: int 5"}},
      // messfilt: selectors only, last argument first, the input unchanged.
      {"messfilt", "int int", "", "4", {"o1: int 4", "o0: int 4"}},
      {"messfilt", "list foo", "", "1 2", {"o0: list 1 2"}},
      {"messfilt", "list foo", "", "foo 2", {"o1: int 2"}},
      {"messfilt", "list foo", "", "bar 2", {"rej: bar 2"}},
      {"messfilt", "bang", "", "bang", {"o0: bang"}},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.args + " | " + c.value + " | " + c.input);
    // Cleared for each case, since heard() is shared and would still hold the previous case's
    // lines.
    heard().clear();
    object* x = wired(make(c.cls, c.args));
    if (c.value[0]) {
      std::string v = c.value;
      // Splits at the first space only: "1 bar 9" sends "bar 9" to inlet 1, so a value inlet can
      // be given a whole list.
      send_inlet(x, std::stol(v.substr(0, v.find(' '))), v.substr(v.find(' ') + 1));
    }
    send(x, c.input);
    EXPECT_EQ(heard(), c.out);
  }
}

TEST_F(RouteTest, SelectTable) {
  // Unlike route, select sends only a bang for a match and stops at the first: with 1 2 2, an
  // input of 2 fires o1 and not o2. In a list the first item is compared, and foo 1 2 matches on
  // its selector. Without arguments, 7 5 stores 5 before testing 7, so 7 is rejected; with
  // argument 4, 4 5 still matches.
  const RouteCase cases[] = {
      {"select", "3", "", "3.7", {"o0: bang"}},  // a long value against the truncated input
      {"select", "3", "1 2.5", "2", {"o0: bang"}},  // a float at a value inlet truncates too
      {"select", "3", "", "4", {"rej: int 4"}},
      {"select", "", "", "0", {"o0: bang"}},
      {"select", "", "", "5", {"rej: int 5"}},
      {"select", "", "", "0.5", {"o0: bang"}},
      {"select", "2.5", "", "2.5", {"o0: bang"}},
      {"select", "2.5", "", "2", {"rej: int 2"}},  // no truncation without the flag
      {"select", "1 2 2", "", "2", {"o1: bang"}},  // the first match only
      {"select", "foo", "", "bang", {"rej: symbol bang"}},
      {"select", "bang", "", "bang", {"o0: bang"}},
      {"select", "foo", "", "symbol foo", {"o0: bang"}},
      {"select", "foo", "", "symbol bar", {"rej: symbol bar"}},
      {"select", "foo", "", "foo 1 2", {"o0: bang"}},
      {"select", "foo", "", "bar 1 2", {"rej: bar 1 2"}},
      {"select", "4", "", "4 5", {"o0: bang"}},
      {"select", "", "", "7 5", {"rej: int 7"}},  // truncating: value 1 became 5 first
      {"select", "foo", "", "foo 5", {"o0: bang"}},
      {"select", "4", "1 foo", "foo", {"o0: bang"}},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " | " + c.value + " | " + c.input);
    heard().clear();
    object* x = wired(select(c.args));
    if (c.value[0]) {
      std::string v = c.value;
      // Inlet 0 takes the input, so value inlets count from 1. For "1 2.5" the 2.5 goes to inlet 1
      // and replaces the first value.
      send_inlet(x, std::stol(v.substr(0, v.find(' '))), v.substr(v.find(' ') + 1));
    }
    send(x, c.input);
    EXPECT_EQ(heard(), c.out);
  }
}

TEST_F(RouteTest, SelectAndSelMakeOneClassOnFirstUse) {
  object* a = select("1 2");
  ASSERT_NE(a, nullptr);
  // The class keeps the name select, and sel is found as a box class too once select_new has run.
  EXPECT_EQ(object_classname(a), gensym("select"));
  EXPECT_NE(class_findbyname(gensym("box"), gensym("sel")), nullptr);
  // "in1" sets the first value.
  object* x = wired(select(""));
  // Does through the left inlet what a number at the first value inlet does: the default 0 becomes
  // 9, so the 9 that follows matches.
  send(x, "in1 9");
  send(x, "9");
  EXPECT_EQ(heard(), std::vector<std::string>{"o0: bang"});
  char text[512];
  object_method(a, gensym("assist"), nullptr, 2L, 1L, text);
  EXPECT_STREQ(text, "bang if Input Matches 2");
  // With two values there are three outlets, so index 2 is the one for unmatched input.
  object_method(a, gensym("assist"), nullptr, 2L, 2L, text);
  EXPECT_STREQ(text, "Input if Input Doesn't Match");
}

TEST_F(RouteTest, RouteHelpTexts) {
  object* x = make("route", "1 foo");
  char text[512];
  // Outlet 1 belongs to the second argument, so its text names foo.
  object_method(x, gensym("assist"), nullptr, 2L, 1L, text);
  EXPECT_STREQ(text, "Outputs if Input Matches foo");
  // Inlet 0 takes the messages, so inlet 1 changes the first match.
  object_method(x, gensym("assist"), nullptr, 1L, 1L, text);
  EXPECT_STREQ(text, "Change Selector for Match 1");
  object_method(x, gensym("helpname"), text);
  EXPECT_STREQ(text, "route");
  // Each class answers with its own name, so routepass is not sent to the help of route.
  object_method(make("routepass", "1"), gensym("helpname"), text);
  EXPECT_STREQ(text, "routepass");
}

}  // namespace
}  // namespace zub::test
