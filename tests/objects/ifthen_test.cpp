// The if box: which message goes where for a true or false condition, its variables, inlets and
// outlets, and the boxes it refuses to make.
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

class IfTest : public ObjectsTest {
 protected:
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const ConsoleRow& r : console_.rows())
      if (r.kind == 1) out.push_back(r.text);
    return out;
  }
};

TEST_F(IfTest, SendsTheChosenMessage) {
  const struct {
    const char* args;
    long inlets, outlets;
    std::vector<std::pair<long, const char*>> inputs;  // inlet, message
    std::vector<std::string> heard;  // the outlets' sinks are "left" and "right"
  } cases[] = {
      {"$i1 > 5 then bang", 1, 1, {{0, "6"}, {0, "5"}}, {"left: bang"}},
      {"$i1 == 1 then out2 on else off", 1, 2, {{0, "1"}, {0, "2"}}, {"right: on", "left: off"}},
      {"$i1 == 2 then yes", 1, 1, {{0, "2.7"}}, {"left: yes"}},
      {"$f1 == 2 then yes else no", 1, 1, {{0, "2.7"}, {0, "2"}}, {"left: no", "left: yes"}},
      // -0.0 is true: its 32 bits are not all zero.
      {"$f1 then yes else no", 1, 1, {{0, "-0."}, {0, "0."}}, {"left: yes", "left: no"}},
      {"$i1 then $f2 foo", 2, 1, {{1, "2.5"}, {0, "1"}}, {"left: list 2.5 foo"}},
      {"$i1 then $i2 $i3", 3, 1, {{0, "set 1 2 3"}, {0, "bang"}}, {"left: list 2 3"}},
      {"$i1 then $s2", 2, 1, {{1, "symbol foo"}, {0, "1"}}, {"left: foo"}},
      {"$i1 then $i12", 1, 1, {{0, "7"}}, {"left: int 7"}},  // $i12 is variable 1
      {"1 then out2 a", 1, 2, {{0, "bang"}}, {"right: a"}},
      {"0 then a else out2 b", 1, 2, {{0, "bang"}}, {"right: b"}},
      {"1 then", 1, 1, {{0, "bang"}}, {}},
      {"$i1 then $i1", 1, 1, {{0, "in8 5"}, {0, "ft8 5"}, {0, "in9 5"}, {0, "ft9 5"}, {0, "3"}},
       {"left: int 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    heard().clear();
    console_.clear();
    object* x = make("if", c.args);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(inlet_count(x), c.inlets);
    ASSERT_EQ(outlet_count(x), c.outlets);
    listen(x, 0, "left");
    if (c.outlets > 1) listen(x, 1, "right");
    for (const auto& [in, text] : c.inputs) {
      if (in == 0)
        send(x, text);
      else
        send_inlet(x, in, text);
    }
    EXPECT_EQ(heard(), c.heard);
    EXPECT_TRUE(errors().empty());
  }
}

TEST_F(IfTest, SendToANamedReceiver) {
  object* x = make("if", "$i1 then send if_test_dest $i1");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(outlet_count(x), 0);
  object* r = make("r", "if_test_dest");
  listen(r, 0, "dest");
  send(x, "3");
  send(x, "0");
  EXPECT_EQ(heard(), std::vector<std::string>{"dest: int 3"});
}

// A box text can hold a semicolon only escaped, and then it is a plain word: the message goes out
// of the outlet as it stands. Only a leading "send" makes the next word name a receiver.
TEST_F(IfTest, AnEscapedSemicolonNamesNoReceiver) {
  const atom args[] = {long_atom(1), sym_atom(gensym("then")), sym_atom(gensym(";")),
                       sym_atom(gensym("if_test_dest")), long_atom(5)};
  object* x = keep(object_new_typed(gensym("box"), gensym("if"), 5, const_cast<atom*>(args)));
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(outlet_count(x), 1);
  listen(x, 0, "left");
  object* r = make("r", "if_test_dest");
  listen(r, 0, "dest");
  send(x, "bang");
  EXPECT_EQ(heard(), std::vector<std::string>{"left: ; if_test_dest 5"});
}

TEST_F(IfTest, VariablesKeepTheirKinds) {
  object* x = make("if", "$i1 then $i1 $f2 $s3");
  ASSERT_NE(x, nullptr);
  listen(x, 0, "out");
  EXPECT_EQ(inlet_count(x), 3);
  // Stores convert between int and float; other pairs are refused and leave the variable.
  send(x, "set 2.7 3 bar");
  send(x, "bang");
  send(x, "set foo 1.5 9");
  send(x, "bang");
  send_inlet(x, 2, "symbol baz");
  send(x, "sm1 4");
  send(x, "bang");
  EXPECT_EQ(heard(), (std::vector<std::string>{"out: list 2 3 bar", "out: list 2 1.5 bar",
                                               "out: list 2 4 baz"}));
  EXPECT_EQ(errors(), (std::vector<std::string>{"type conflict, 0, if 1, in 3",
                                                "type conflict, 2, if 3, in 1"}));
  // A symbol into the leftmost inlet of an int variable changes nothing, then evaluates.
  heard().clear();
  console_.clear();
  send(x, "symbol qq");
  EXPECT_EQ(heard(), std::vector<std::string>{"out: list 2 4 baz"});
  EXPECT_EQ(errors(), std::vector<std::string>{"type conflict, 0, if 1, in 3"});
}

TEST_F(IfTest, RefusedBoxes) {
  BoxUnderConstruction box;
  EXPECT_EQ(make("if", "1 bang"), nullptr);
  EXPECT_EQ(make("if"), nullptr);
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"err test_box | if: missing then",
                                                      "err test_box | if: missing then"}));
  console_.clear();
  EXPECT_EQ(make("if", "then bang"), nullptr);
  EXPECT_EQ(console_.texts(), std::vector<std::string>{"bad expression "});
  console_.clear();
  EXPECT_EQ(make("if", "$i1 + then bang"), nullptr);
  EXPECT_TRUE(console_.has(1, "missing operand"));
  EXPECT_TRUE(console_.has(0, "bad expression $i1 + "));
}

TEST_F(IfTest, HelpTexts) {
  object* x = make("if", "$i1 then out2 a");
  char text[512] = {};
  object_method(x, gensym("assist"), nullptr, 1L, 2L, text);
  EXPECT_STREQ(text, "int = $i3, float = $f3");
  object_method(x, gensym("assist"), nullptr, 2L, 0L, text);
  EXPECT_STREQ(text, " Message Following \"then\" or \"else\"");
  object_method(x, gensym("assist"), nullptr, 2L, 1L, text);
  EXPECT_STREQ(text, " Message if \"out2\" Follows then or else");
  object_method(x, gensym("assist"), nullptr, 2L, 2L, text);
  EXPECT_STREQ(text, "");
}

}  // namespace
}  // namespace zub::test
