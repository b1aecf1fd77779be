// trigger: one input fanned out right to left, converted per outlet.
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

// Builds trigger boxes from argument strings, drives each with a message and compares the text of
// what its outlets send, in order of arrival, with the expected rows. wired() puts a listener on
// every outlet, named o0, o1 and so on from the left, so a row that lists "o1: int 5" before "o0:
// int 5" checks the right-to-left order as well as the conversion. The listeners write to the
// shared heard() log, which has to be cleared before another box is driven in the same test.
class TriggerTest : public ObjectsTest {
 protected:
  object* wired(const std::string& args) {
    object* x = make("trigger", args);
    const long n = outlet_count(x);
    // Five names bound the boxes this helper can take: more outlets than that need more entries
    // here.
    static const char* const names[] = {"o0", "o1", "o2", "o3", "o4"};
    for (long i = 0; i < n; ++i) listen(x, i, names[i]);
    return x;
  }
};

TEST_F(TriggerTest, ConversionTable) {
  const struct {
    const char* args;
    const char* input;
    std::vector<std::string> out;
  } cases[] = {
      {"", "5", {"o1: int 5", "o0: int 5"}},
      {"b i f", "2.7", {"o2: float 2.7", "o1: int 2", "o0: bang"}},
      {"i", "-2.7", {"o0: int -2"}},
      {"f", "3 4", {"o0: float 3"}},
      {"f", "foo 4", {"o0: float 0"}},
      {"l", "bang", {"o0: bang"}},
      {"l", "foo", {"o0: foo"}},
      {"l", "foo 1 2", {"o0: foo 1 2"}},
      {"l", "1 2", {"o0: list 1 2"}},
      {"l", "3", {"o0: int 3"}},
      {"5 bar", "1", {"o1: bar", "o0: int 5"}},
      {"3 2.5 foo", "bang", {"o2: foo", "o1: float 2.5", "o0: int 3"}},
      {"#1", "4", {"o0: int 4"}},
      {"#1", "4.5", {"o0: float 4.5"}},
      {"#1", "bang", {"o0: bang"}},
      {"#1", "foo 2", {"o0: foo 2"}},
      // "s": a number carries no selector and sends nothing; a list that begins with a symbol
      // sends the message it spells.
      {"s", "5", {}},
      {"s", "2.5", {}},
      {"s", "bang", {"o0: bang"}},
      {"s", "foo 1", {"o0: foo 1"}},
      {"s", "1 2", {}},
      {"I ii", "1", {"o1: ii", "o0: I"}},  // letters count only alone and in lower case
  };
  // Conversion to int drops the fraction toward zero, so 2.7 arrives as 2 and -2.7 as -2.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " | " + c.input);
    heard().clear();
    object* x = wired(c.args);
    send(x, c.input);
    EXPECT_EQ(heard(), c.out);
  }
}

TEST_F(TriggerTest, ListsStartingWithASymbolPassThroughS) {
  object* x = wired("s");
  std::vector<atom> a = parse("foo 1 2");
  // The selector is given outright as "list", so the symbol foo arrives as the first atom and not
  // as the message name.
  typedmess(x, gensym("list"), long(a.size()), a.data());
  typedmess(x, gensym("list"), 0, nullptr);  // an empty list does nothing
  EXPECT_EQ(heard(), std::vector<std::string>{"o0: foo 1 2"});
}

TEST_F(TriggerTest, OutletTypesAndHelp) {
  object* x = make("t", "b 5 foo getfoo s");
  ASSERT_EQ(outlet_count(x), 5);
  EXPECT_EQ(outlet_nth(x, 0)->type, gensym("bang"));
  EXPECT_EQ(outlet_nth(x, 1)->type, gensym("int"));
  EXPECT_EQ(outlet_nth(x, 2)->type, gensym("foo"));
  EXPECT_EQ(outlet_nth(x, 3)->type, nullptr);  // names beginning with "get" declare none
  EXPECT_EQ(outlet_nth(x, 4)->type, nullptr);
  EXPECT_EQ(outlet_nth(make("t"), 0)->type, nullptr);
  char text[512];
  // The order number is the outlet count minus the index: of five outlets, index 4 fires first and
  // reads 1, index 0 reads 5.
  object_method(x, gensym("assist"), nullptr, 2L, 4L, text);
  EXPECT_STREQ(text, "Output Order 1 (symbol)");
  object_method(x, gensym("assist"), nullptr, 2L, 0L, text);
  EXPECT_STREQ(text, "Output Order 5 (bang)");
  object_method(x, gensym("assist"), nullptr, 2L, 1L, text);
  // A constant outlet is described by its value, although its declared type is int.
  EXPECT_STREQ(text, "Output Order 4 (5)");
}

}  // namespace
}  // namespace zub::test
