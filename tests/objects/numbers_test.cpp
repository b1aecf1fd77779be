// The number and state boxes: float, accum, abs, random, change, swap, fswap, stripnote, bag,
// switch and bangbang, each fed messages at its inlets with every outlet heard.
#include <string>
#include <vector>

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "objects/services.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// Errors and outlet traffic are checked separately: sinks fill the shared heard() list, while
// refusals end up in console_.
class NumbersTest : public ObjectsTest {
 protected:
  // Makes the box, puts a sink named o0, o1, ... on each outlet (left to right), sends the
  // inputs (inlet, message) and answers what the sinks heard.
  std::vector<std::string> run(const char* cls, const char* args,
                               const std::vector<std::pair<long, std::string>>& inputs) {
    // heard() is one list for the whole process, so it is emptied here to keep an earlier case's
    // messages out of this result.
    heard().clear();
    object* x = make(cls, args);
    EXPECT_NE(x, nullptr) << cls << " " << args;
    if (!x) return {};
    static const char* const kNames[] = {"o0", "o1", "o2", "o3", "o4", "o5", "o6", "o7"};
    // There are names for eight outlets only; a box with more would have the rest left unheard and
    // the comparison would not notice them.
    for (long i = 0; i < outlet_count(x) && i < 8; ++i) listen(x, i, kNames[i]);
    for (const auto& [in, text] : inputs) {
      // Inlet 0 is the object itself, so the text is sent straight to it; the other inlets are
      // looked up as receivers of their own.
      if (in == 0)
        send(x, text);
      else
        send_inlet(x, in, text);
    }
    return heard();
  }
  // Only rows of kind 1 are taken. Warnings are kind 2, so a box that merely warns still passes a
  // check that this list is empty.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const ConsoleRow& r : console_.rows())
      if (r.kind == 1) out.push_back(r.text);
    return out;
  }
};

using NumbersHeard = std::vector<std::string>;

// Every case feeds a fresh box, so no state carries over. Order matters in the expected lists,
// since boxes with several outlets speak from right to left: swap with 5, given 3, sends o1: int 3
// before o0: int 5.
TEST_F(NumbersTest, Boxes) {
  // Conversions differ by path. An integer accum multiplied by 2.5 rounds halves away from zero,
  // so 1 becomes 3 and -1 becomes -3. Its add inlet and set truncate: 2 then 3.9 add up to 5, and
  // set 2.7 stores 2. The abs of -2147483648 stays as it is, because 32 bits have no positive
  // counterpart.
  const struct {
    const char* cls;
    const char* args;
    // Inputs are delivered in the order written, which lets a case show stored state. In stripnote
    // the first 60 is dropped because the velocity is still 0; after 64 at inlet 1, 61 passes, and
    // after 0 the 62 is dropped again.
    std::vector<std::pair<long, std::string>> inputs;
    // A bag answers bang newest first and cut with the oldest. With dup, adding 5, 7, 5 and then
    // removing one 5 takes the newest, which leaves 7 then 5. A switch of three inputs takes -2 as
    // input 2 and 9 as input 3, while a size of 1 is raised to 2.
    NumbersHeard heard;
  } cases[] = {
      {"f", "", {{0, "bang"}}, {"o0: float 0"}},
      {"float", "2.5", {{0, "bang"}, {0, "3"}, {0, "1.25"}}, {"o0: float 2.5", "o0: float 3", "o0: float 1.25"}},
      {"f", "1", {{1, "7.5"}, {0, "set 2"}, {0, "bang"}, {1, "4"}, {0, "bang"}}, {"o0: float 2", "o0: float 4"}},
      {"accum", "1", {{2, "2.5"}, {0, "bang"}}, {"o0: int 3"}},
      {"accum", "", {{0, "-1"}, {2, "2.5"}, {0, "bang"}}, {"o0: int -1", "o0: int -3"}},
      {"accum", "", {{1, "2"}, {1, "3.9"}, {0, "bang"}, {0, "set 2.7"}, {0, "bang"}}, {"o0: int 5", "o0: int 2"}},
      {"accum", "0.5", {{1, "0.25"}, {2, "2"}, {0, "bang"}, {0, "set"}, {0, "bang"}}, {"o0: float 1.5", "o0: float 0"}},
      {"accum", "", {{0, "2.5"}}, {"o0: int 3"}},
      {"abs", "", {{0, "-3"}, {0, "-2.7"}, {0, "-2147483648"}}, {"o0: int 3", "o0: int 2", "o0: int -2147483648"}},
      {"abs", "0.", {{0, "-3"}, {0, "-2.5"}, {0, "-0."}}, {"o0: float 3", "o0: float 2.5", "o0: float 0"}},
      {"random", "", {{0, "bang"}, {0, "bang"}}, {"o0: int 0", "o0: int 0"}},
      {"change", "0 +", {{0, "1"}, {0, "1"}, {0, "3"}, {0, "2"}}, {"o1: int 1", "o0: int 1", "o0: int 1"}},
      {"change", "0 -", {{0, "3"}, {0, "2"}, {0, "0"}}, {"o1: int 1", "o0: int -1", "o2: int 1", "o0: int -1"}},
      {"change", "", {{0, "0"}, {0, "2"}, {0, "2.9"}, {0, "0"}}, {"o1: int 1", "o0: int 2", "o2: int 1", "o0: int 0"}},
      {"change", "0.", {{0, "2.5"}, {0, "2.5"}, {0, "2"}}, {"o1: int 1", "o0: float 2.5", "o0: int 2"}},
      {"change", "5", {{0, "set 0"}, {0, "0"}, {0, "mode +"}, {0, "4"}, {0, "mode"}, {0, "6"}},
       {"o1: int 1", "o0: int 1", "o0: int 6"}},
      {"swap", "5", {{0, "3"}}, {"o1: int 3", "o0: int 5"}},
      {"swap", "", {{1, "7"}, {0, "2.9"}, {0, "bang"}}, {"o1: int 2", "o0: int 7", "o1: int 2", "o0: int 7"}},
      {"swap", "1.5", {{1, "2.25"}, {0, "4"}}, {"o1: int 4", "o0: float 2.25"}},
      {"fswap", "", {{0, "2.5"}}, {"o1: float 2.5", "o0: int 0"}},
      {"fswap", "1.5", {{0, "3"}}, {"o1: float 3", "o0: float 1.5"}},
      {"stripnote", "", {{0, "60"}, {1, "64"}, {0, "61"}, {1, "0"}, {0, "62"}, {1, "3.5"}, {0, "63.9"}},
       {"o1: int 64", "o0: int 61", "o1: int 3", "o0: int 63"}},
      {"bag", "", {{0, "5"}, {0, "bang"}}, {}},
      {"bag", "", {{1, "1"}, {0, "5"}, {0, "5"}, {0, "7"}, {0, "bang"}, {0, "length"}},
       {"o0: int 7", "o0: int 5", "o0: int 2"}},
      {"bag", "dup", {{1, "1"}, {0, "5"}, {0, "7"}, {0, "5"}, {0, "bang"}}, {"o0: int 5", "o0: int 7", "o0: int 5"}},
      {"bag", "dup", {{1, "1"}, {0, "5"}, {0, "7"}, {0, "5"}, {1, "0"}, {0, "5"}, {0, "bang"}},
       {"o0: int 7", "o0: int 5"}},
      {"bag", "", {{1, "1"}, {0, "1"}, {0, "2"}, {0, "3"}, {0, "cut"}, {0, "2.7"}, {1, "0"}, {0, "2"}, {0, "bang"}, {0, "clear"}, {0, "cut"}, {0, "length"}},
       {"o0: int 1", "o0: int 3", "o0: int 0"}},
      {"switch", "3", {{1, "a"}, {2, "b"}, {0, "-2"}, {1, "c"}, {2, "d"}, {0, "9"}, {3, "e"}, {0, "bang"}, {0, "0"}, {3, "f"}},
       {"o0: d", "o0: e", "o0: int 3"}},
      {"switch", "1 9", {{2, "1"}, {0, "bang"}}, {"o0: int 1", "o0: int 2"}},
      {"bangbang", "3", {{0, "anything 1"}}, {"o2: bang", "o1: bang", "o0: bang"}},
      {"b", "", {{0, "5"}, {0, "1 2"}}, {"o1: bang", "o0: bang", "o1: bang", "o0: bang"}},
  };
  for (const auto& c : cases) {
    // Names the box and its arguments in a failure, since all cases share the same expectation
    // lines.
    SCOPED_TRACE(std::string(c.cls) + " " + c.args);
    // The console is cleared per case so that an error row is blamed on the box that posted it.
    console_.clear();
    EXPECT_EQ(run(c.cls, c.args, c.inputs), c.heard);
    EXPECT_TRUE(errors().empty());
  }
}

// Sizes are clamped rather than refused. A switch has one control inlet plus its inputs: 200 is
// cut to 100 inputs, giving 101 inlets, and -3 is raised to 2, giving 3. The outlets of bangbang
// are held between 2 and 40.
TEST_F(NumbersTest, Shapes) {
  const struct {
    const char* cls;
    const char* args;
    long inlets, outlets;
  } cases[] = {
      {"f", "", 2, 1},         {"accum", "", 3, 1},      {"abs", "", 1, 1},
      {"random", "", 2, 1},    {"change", "", 1, 3},     {"swap", "", 2, 2},
      {"fswap", "", 2, 2},     {"stripnote", "", 2, 2},  {"bag", "", 2, 1},
      {"switch", "", 3, 1},    {"switch", "200", 101, 1}, {"switch", "-3", 3, 1},
      {"bangbang", "", 1, 2},  {"bangbang", "0", 1, 2},  {"bangbang", "99", 1, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.args);
    object* x = make(c.cls, c.args);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(inlet_count(x), c.inlets);
    EXPECT_EQ(outlet_count(x), c.outlets);
  }
}

TEST_F(NumbersTest, RandomSequencesFollowTheirSeed) {
  // Each call makes a new box, so its sequence starts from the seed in the arguments and not from
  // where an earlier box stopped.
  auto draws = [this](const char* args, int n) {
    object* x = make("random", args);
    std::vector<long> out;
    listen(x, 0, "r");
    heard().clear();
    for (int i = 0; i < n; ++i) send(x, "bang");
    // Cuts off the sink's "r: int " prefix and converts the rest. The numbers are copied out
    // because the next call empties heard().
    for (const std::string& h : heard()) out.push_back(std::stol(h.substr(std::string("r: int ").size())));
    return out;
  };
  const std::vector<long> seven = draws("10 7", 20);
  // The sign of a seed is ignored, so -7 repeats the sequence of 7.
  EXPECT_EQ(draws("10 -7", 20), seven);
  EXPECT_NE(draws("10 8", 20), seven);
  for (long v : seven) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 10);
  }
  // Reseeding starts the sequence again; a large range takes the draw modulo the range.
  object* x = make("random", "10 7");
  listen(x, 0, "r");
  heard().clear();
  send(x, "bang");
  send(x, "seed 7");
  send(x, "bang");
  // This has to stop the test on a wrong count, because the next line indexes both entries.
  ASSERT_EQ(heard().size(), 2u);
  EXPECT_EQ(heard()[0], heard()[1]);
  for (long v : draws("100000 3", 50)) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 100000);
  }
  // Seed 0 takes one draw from the negated tick count: the same count gives the same sequence.
  auto tick = +[]() -> int32_t { return 12345; };
  // With the tick count fixed at 12345, boxes that take their seed from it can be compared with
  // each other.
  HookGuard guard(objects::services().unique_tick_count, tick);
  EXPECT_EQ(draws("1000", 10), draws("1000 0", 10));
  // Giving the count itself as the seed must not match, because the tick path negates it and draws
  // once first.
  EXPECT_NE(draws("1000", 10), draws("1000 12345", 10));
  // The range inlet: below 1 counts as 1.
  x = make("random", "10 7");
  listen(x, 0, "r");
  heard().clear();
  send_inlet(x, 1, "-5");
  send(x, "bang");
  // A range of 1 leaves 0 as the only possible draw, whatever the seed.
  EXPECT_EQ(heard(), NumbersHeard{"r: int 0"});
}

// An object is reached through the thing field of a symbol. For f, an argument after the name is
// stored before sending, so the second send repeats 3 and not the initial 1. For bag, a bare send
// delivers the contents newest first, length delivers the count, and another word or an unbound
// name does nothing and posts no error.
TEST_F(NumbersTest, SendingToANamedObject) {
  object* f = make("f", "1");
  object* bag = make("bag");
  object* target = keep(sink("target"));
  symbol* name = gensym("numbers_test_target");
  name->thing = target;
  send(f, "send numbers_test_target 3");
  send(f, "send numbers_test_target");
  send_inlet(bag, 1, "1");
  send(bag, "4");
  send(bag, "9");
  send(bag, "send numbers_test_target");
  send(bag, "send numbers_test_target length");
  send(bag, "send numbers_test_target other");
  send(bag, "send numbers_test_unbound");
  // The symbol outlives this test but the sink is freed in TearDown, so the binding has to go
  // first.
  name->thing = nullptr;
  EXPECT_EQ(heard(), (NumbersHeard{"target: float 3", "target: float 3", "target: int 9", "target: int 4",
                            "target: int 2"}));
  // Checked before the faulty sends below, so that the quiet cases above are proved quiet. A
  // number in place of the name and no name at all then give one error each.
  EXPECT_TRUE(errors().empty());
  send(f, "send 3");
  send(bag, "send");
  EXPECT_EQ(errors(), (std::vector<std::string>{"missing or incorrect arguments to send",
                                                "missing or incorrect arguments to send"}));
}

TEST_F(NumbersTest, RefusedAndWarnedArguments) {
  // The refused accum never becomes an object, so its error row is reported against this box,
  // which is why the row begins with test_box.
  BoxUnderConstruction box;
  EXPECT_EQ(make("accum", "foo"), nullptr);
  EXPECT_EQ(rows(console_), std::vector<std::string>{"err test_box | accum: bad input arg"});
  console_.clear();
  object* x = make("swap", "1 2");
  ASSERT_NE(x, nullptr);
  // Surplus arguments only produce a warning, row kind 2, and the box is still made.
  EXPECT_TRUE(console_.has(2, "swap: too many arguments"));
}

TEST_F(NumbersTest, SwitchAndBagHelp) {
  object* x = make("switch", "2 1");
  char text[512] = {};
  // The first number picks the side, 1 for inlets and 2 for outlets, and the second is the index
  // counted from 0. Input 1 is open here because the box was made with 2 inputs and 1 selected.
  object_method(x, gensym("assist"), nullptr, 1L, 1L, text);
  EXPECT_STREQ(text, "Switch Input 1 (Currently Open)");
  object_method(x, gensym("assist"), nullptr, 1L, 2L, text);
  EXPECT_STREQ(text, "Switch Input 2 (Currently Closed)");
  object_method(x, gensym("assist"), nullptr, 1L, 0L, text);
  EXPECT_STREQ(text, "0 Turns switch Off, Non-zero Selects Input");
  object_method(x, gensym("assist"), nullptr, 2L, 0L, text);
  EXPECT_STREQ(text, "Output if Open Input Receives Anything");
  // Starts at a value that is neither 0 nor 1, so the check fails if the method writes nothing.
  // The second query starts from the 1 left by the first and must turn it into 0.
  char cold = 9;
  object_method(x, gensym("inletinfo"), nullptr, 0L, &cold);
  EXPECT_EQ(cold, 1);
  object_method(x, gensym("inletinfo"), nullptr, 1L, &cold);
  EXPECT_EQ(cold, 0);
}

}  // namespace
}  // namespace zub::test
