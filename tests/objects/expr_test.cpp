// The expr box (inlets by slot kind, storing into slots, output by result kind), the text its
// arguments become, and the exported expression interface.
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "objects/expr.h"
#include "objects/expr_lang.h"
#include "tests/objects/expr_tables.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Drives the expr box as a patch would: a box is made from argument text, a listener goes on its
// outlet, messages are sent as text, and what was heard and reported is compared with tables of
// cases. Other tests read the inlets, outlets and help texts a new box has, or call argstostr,
// expr_new, expr_eval, atoex and extoa without a box. The console and the heard list belong to the
// fixture and keep growing, so a test clears them before a step whose output it judges alone.
class ExprTest : public ObjectsTest {
 protected:
  // The error rows' texts.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    // Kind 1 marks an error row. Plain posts have kind 0 and do not show here, so the tests that
    // expect one ask console_.texts() or console_.has(0, ...).
    for (const ConsoleRow& r : console_.rows())
      if (r.kind == 1) out.push_back(r.text);
    return out;
  }
  std::string assist(object* x, long m, long a) {
    // Zeroed, so a handler that writes nothing gives an empty string.
    char text[512] = {};
    object_method(x, gensym("assist"), nullptr, m, a, text);
    return text;
  }
};

TEST_F(ExprTest, MessagesStoreAndEvaluate) {
  Tables tables;
  // The values differ from their indexes, so a wrong element shows: $s1[1] has to give 20 and
  // $s2[$i1] with 2 gives 30. The name "u" stays unbound for the case of the missing table.
  tables.add("t", {10, 20, 30});
  // Inlets count from 0 and slots from 1, so "in1 5" addresses slot 2 and "in9 1" is reported as
  // inlet 10. A refused value leaves its slot alone but a message that evaluates still does so:
  // "symbol foo" into $i1 + 1 reports the error and then sends 0 + 1 = 1.
  const struct {
    const char* args;
    std::vector<std::pair<long, const char*>> inputs;  // inlet, message
    std::vector<std::string> heard;
    std::vector<std::string> errors;
  } cases[] = {
      {"$i1 * 2", {{0, "2.7"}}, {"out: int 4"}, {}},
      {"$f1 / 2", {{0, "3"}}, {"out: float 1.5"}, {}},
      {"$i2", {{1, "5"}}, {}, {}},
      {"$i2", {{1, "5"}, {0, "bang"}}, {"out: int 5"}, {}},
      {"$i2", {{1, "5.9"}, {0, "1"}}, {"out: int 5"}, {}},
      {"$i1 + $f3", {{2, "2.5"}, {1, "7"}, {0, "1"}}, {"out: float 3.5"}, {}},
      {"1 + 2", {{0, "7"}, {0, "bang"}, {0, "2.5"}}, {"out: int 3", "out: int 3", "out: int 3"}, {}},
      {"$i1", {{0, "set 7"}, {0, "bang"}, {0, "set 2.9"}, {0, "bang"}}, {"out: int 7", "out: int 2"}, {}},
      {"$f1", {{0, "set 7"}, {0, "bang"}}, {"out: float 7"}, {}},
      {"$i1", {{0, "set foo"}, {0, "set"}}, {}, {"set: bad type for inlet 1", "set: bad type for inlet 1"}},
      {"$i1 + 1", {{0, "symbol foo"}}, {"out: int 1"}, {"set: bad type for inlet 1"}},
      {"$s1[1]", {{0, "symbol t"}}, {"out: int 20"}, {}},
      {"$s2[$i1]", {{1, "symbol t"}, {0, "2"}}, {"out: int 30"}, {}},
      {"$s2[$i1]", {{0, "sm1 t"}, {0, "sm1 5"}, {0, "sm1"}, {0, "0"}}, {"out: int 10"},
       {"list: inlet 2 expects a symbol"}},
      {"$s2[0]", {{0, "in1 5"}, {0, "ft1 5"}}, {}, {"expr_integer: bad type for inlet 2", "expr_flt: bad type for inlet 2"}},
      {"$i2", {{0, "sm1 foo"}, {0, "sm3 foo"}}, {}, {"list: bad type for inlet 2"}},
      {"$i1", {{0, "in9 1"}, {0, "ft9 1"}, {0, "sm9 foo"}}, {},
       {"expr_integer: inlet out of range 10", "expr_flt: inlet out of range 10",
        "list: inlet out of range 10"}},
      {"t[-1]", {{0, "bang"}}, {}, {"bang: unrecognized result 7"}},
      {"u[0]", {{0, "bang"}}, {}, {"no such table \"u\""}},
      {"5 / 0", {{0, "bang"}}, {"out: int 5"}, {"divide by zero detected"}},
      // Floats are written with six decimals before they are compiled.
      {"$f1 * 0.0000001", {{0, "5."}}, {"out: float 0"}, {}},
      {"$f1 * 2.5", {{0, "5."}}, {"out: float 12.5"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The cases share the fixture, so rows and outputs of the case before would otherwise count
    // against this one.
    console_.clear();
    heard().clear();
    object* x = make("expr", c.args);
    ASSERT_NE(x, nullptr);
    listen(x, 0, "out");
    // The order matters: the other inlets only store, while a value or bang at inlet 0 evaluates.
    // For $i1 + $f3, 2.5 is stored, 7 goes to the unused middle inlet, and the 1 then sends 1 +
    // 2.5 = 3.5.
    for (const auto& [in, text] : c.inputs) {
      if (in == 0)
        send(x, text);
      else
        send_inlet(x, in, text);
    }
    EXPECT_EQ(heard(), c.heard);
    EXPECT_EQ(errors(), c.errors);
  }
}

TEST_F(ExprTest, InletsFollowTheSlotKinds) {
  // The highest slot number sets the inlet count, not the number of slots used: $f9 alone makes
  // nine inlets, and an expression without slots still gets one.
  const struct {
    const char* args;
    long inlets;
  } cases[] = {
      {"1 + 2", 1},         {"$i1", 1},
      {"$i2", 2},           {"$i1 + $f3", 3},
      {"$f9", 9},           {"$s2[0] + $i4", 4},
      {"$~2 + $i3", 2},  // a signal slot has no inlet: the one of $i3 moves a place left
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    object* x = make("expr", c.args);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(inlet_count(x), c.inlets);
    EXPECT_EQ(outlet_count(x), 1);
  }
  // The middle inlet of $i1 + $f3 takes ints and ignores them; the right one takes floats.
  object* x = make("expr", "$i1 + $f3");
  listen(x, 0, "out");
  heard().clear();
  // The 4 is dropped and the 1 is stored in $f3. Since $i1 was never set it counts as 0, and the
  // bang gives 0 + 1 as a float.
  send_inlet(x, 1, "4");
  send_inlet(x, 2, "1");
  send(x, "bang");
  EXPECT_EQ(heard(), std::vector<std::string>{"out: float 1"});
  // The signal slot's error names its slot; evaluating it fails.
  console_.clear();
  x = make("expr", "$~2 + $i3");
  // The number in the row counts from 0, so slot 2 reads as 1. The newline is part of the row's
  // text.
  EXPECT_EQ(errors(), std::vector<std::string>{"bad type (14) inlet = 1\n"});
  // Drops the creation error, so that the evaluation error is compared alone.
  console_.clear();
  send(x, "bang");
  EXPECT_EQ(errors(), std::vector<std::string>{"ex_eval: unexpected type 20"});
}

TEST_F(ExprTest, TheOutletTakesTheKindTheTypingDecides) {
  // The kind is settled at creation, before any value arrives. A float operand makes arithmetic
  // and comparisons float, but ! and % stay int. Mixed arguments leave min undecided. No table "t"
  // is bound in this test, and t[0] is typed int all the same.
  const struct {
    const char* args;
    const char* type;  // null: untyped
  } cases[] = {
      {"$i1 + 1", "int"},          {"$f1 * 2", "float"},      {"$i1 / 2.", "float"},
      {"$i1 > 2.5", "float"},      {"$i1 > 2", "int"},        {"-$f1", "float"},
      {"!$f1", "int"},             {"$f1 % 2", "int"},        {"min(1, 2)", "int"},
      {"min($i1, $f2)", nullptr},  {"ziv(1., 2.5)", "float"}, {"pow(2, 3)", "int"},
      {"pow(2, 0.5)", "float"},    {"sqrt(4)", "float"},      {"abs(-2.5)", "float"},
      {"t[0] + 1", "int"},         {"t[-1]", "int"},          {"fact($i1) * 2.", "float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    object* x = make("expr", c.args);
    ASSERT_NE(x, nullptr);
    symbol* type = outlet_nth(x, 0)->type;
    // An untyped outlet has a null type, which is compared as a null pointer because there is no
    // name to look up.
    if (c.type)
      EXPECT_EQ(type, gensym(c.type));
    else
      EXPECT_EQ(type, nullptr);
  }
  // An untyped outlet still sends each result in its own kind.
  object* x = make("expr", "min($i1, $f2)");
  listen(x, 0, "out");
  // With 2.5 stored first, 1 gives min(1, 2.5) = 1 as an int and 3 gives min(3, 2.5) = 2.5 as a
  // float.
  send_inlet(x, 1, "2.5");
  send(x, "1");
  send(x, "3");
  EXPECT_EQ(heard(), (std::vector<std::string>{"out: int 1", "out: float 2.5"}));
}

TEST_F(ExprTest, CreationFailures) {
  BoxUnderConstruction box;
  EXPECT_EQ(make("expr"), nullptr);
  EXPECT_EQ(rows(console_), std::vector<std::string>{"err test_box | missing an expression"});
  console_.clear();
  // Both slots have number 1 but differ in kind, and one inlet cannot serve two kinds, so no box
  // is made.
  EXPECT_EQ(make("expr", "$i1 + $f1"), nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"inlets can only have one type: $f1 "});
}

TEST_F(ExprTest, ArgumentsBecomeText) {
  // Each atom that yields text is followed by one space. ATYPE_NOTHING and ATYPE_OPT_SYMBOL yield
  // none, not even a space, and the dollar atom gives a bare $ without its 2.
  std::vector<atom> a = {along(3), afloat(0.5), asym("foo"), atyped(ATYPE_SEMICOLON),
                         atyped(ATYPE_COMMA), atyped(ATYPE_DOLLAR, 2), atyped(ATYPE_NOTHING),
                         atyped(ATYPE_OPT_SYMBOL), along(-7)};
  char text[256];
  argstostr(long(a.size()), a.data(), text, sizeof text);
  EXPECT_STREQ(text, "3 0.500000 foo ; , $ -7 ");
  EXPECT_TRUE(console_.rows().empty());
  // Other types are passed over with a post.
  atom obj = aobj(this);
  argstostr(1, &obj, text, sizeof text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(console_.texts(), std::vector<std::string>{"argstostr: wrong type 4"});
  // A text that does not fit is cut at the limit and reported.
  console_.clear();
  a = {asym("abcdef"), asym("gh")};
  // The limit counts the closing zero: "abcdef gh" takes nine characters plus that zero. Only the
  // space after "gh" is lost, and that already counts as truncation.
  argstostr(long(a.size()), a.data(), text, 10);
  EXPECT_STREQ(text, "abcdef gh");
  EXPECT_EQ(errors(), std::vector<std::string>{"expr: args truncated"});
  console_.clear();
  // Size 0 leaves no room even for the closing zero, so it is an error of its own and not a
  // truncation.
  argstostr(long(a.size()), a.data(), text, 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"argstostr: bad size"});
  // A box with more than 255 characters of arguments is cut the same way.
  console_.clear();
  std::string args = "1";
  // This makes 1 + 100 * 4 = 401 characters. The cut text may not compile, so neither the box nor
  // any later error row is checked.
  for (int i = 0; i < 100; ++i) args += " + 1";
  make("expr", args);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], "expr: args truncated");
}

TEST_F(ExprTest, HelpTexts) {
  object* x = make("expr", "$i1 + $i2");
  // The second argument picks the side, 1 for inlets and 2 for outlets. The third is the index
  // from 0, so inlet 1 is described with slot 2.
  EXPECT_EQ(assist(x, 1, 0), " Evaluate Expression, int $i1, float $f1, table $s1");
  EXPECT_EQ(assist(x, 1, 1), "int $i2, float $f2, table $s2");
  EXPECT_EQ(assist(x, 2, 0), " Expression Result");
  char cold = 0;
  object_method(x, gensym("inletinfo"), nullptr, 1L, &cold);
  EXPECT_EQ(cold, 1);
  // The call before left 1 here. The leftmost inlet has to end with 0, as it is the one that
  // evaluates.
  cold = 0;
  object_method(x, gensym("inletinfo"), nullptr, 0L, &cold);
  EXPECT_EQ(cold, 0);
}

TEST_F(ExprTest, TheExpressionInterface) {
  atom types[9];
  // A filler that expr_new would not produce, so the loop below can tell whether a value field was
  // touched.
  for (atom& t : types) t = along(99);
  std::vector<atom> text = parse("$i1 + $f2 * 2 + $s4[0] + $~5");
  expr* x = expr_new(long(text.size()), text.data(), types);
  ASSERT_NE(x, nullptr);
  keep(x);
  // Unlike the box, an expression made through expr_new gets no inlet for each slot and no outlet.
  // Its variables come in through expr_eval.
  EXPECT_EQ(inlet_count(x), 1);
  EXPECT_EQ(outlet_count(x), 0);
  // Entry i describes slot i + 1: 1 is int, 2 float, 3 symbol, 4 signal, and 0 a slot the
  // expression does not use. Thus $s4 puts 3 in entry 3, while the unused slot 3 leaves 0 in entry
  // 2.
  const uint16_t kinds[9] = {1, 2, 0, 3, 4, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(types[i].type, kinds[i]) << i;
    EXPECT_EQ(types[i].value.w_long, 99) << i;  // only the type field is written
  }

  text = parse("$i1 + $f2 * 2");
  x = expr_new(long(text.size()), text.data(), nullptr);
  keep(x);
  atom result{};
  std::vector<atom> in = {along(3), afloat(1.5)};
  // 3 + 1.5 * 2 = 6.
  ASSERT_EQ(expr_eval(x, 2, in.data(), &result), 1);
  EXPECT_EQ(describe(result), "f:6");
  // Missing variables are cleared; mismatched atoms leave a slot as it was.
  ASSERT_EQ(expr_eval(x, 1, in.data(), &result), 1);
  EXPECT_EQ(describe(result), "f:3");
  in = {afloat(9.5), along(2)};
  // Neither atom has its slot's kind, so $i1 stays 3 and $f2 stays 0. Converting them would have
  // given 9 + 2 * 2 = 13.
  ASSERT_EQ(expr_eval(x, 2, in.data(), &result), 1);
  EXPECT_EQ(describe(result), "f:3");
  in = {along(1), afloat(2)};
  ASSERT_EQ(expr_eval(x, 2, in.data(), &result), 1);
  EXPECT_EQ(describe(result), "f:5");

  // Failures.
  console_.clear();
  text = parse("1 +");
  EXPECT_EQ(expr_new(long(text.size()), text.data(), types), nullptr);
  EXPECT_TRUE(console_.has(0, "bad expression 1 + "));
  console_.clear();
  EXPECT_EQ(expr_eval(nullptr, 0, nullptr, &result), 0);
  // A live object of another class has to be refused just like null.
  EXPECT_EQ(expr_eval(reinterpret_cast<expr*>(make("int")), 0, nullptr, &result), 0);
  EXPECT_EQ(console_.texts(),
            (std::vector<std::string>{"invalid object for expr_eval", "invalid object for expr_eval"}));
  text = parse("u[0]");
  x = expr_new(long(text.size()), text.data(), nullptr);
  keep(x);
  // The expression compiles, since a missing table is only found when it is evaluated.
  EXPECT_EQ(expr_eval(x, 0, nullptr, &result), 0);
}

TEST_F(ExprTest, AtomsAndSlots) {
  // Typed stores go only into a slot of the atom's own kind.
  const struct {
    atom a;
    int32_t slot_kind;
    // With 1 the kinds have to match or the slot is left alone. With 0 the slot's old kind does
    // not matter: an int put into an EX_FVAR slot turns it into EX_INT. An object atom is refused
    // either way.
    long typed;
    long stored;
    int32_t kind_after;
  } cases[] = {
      {along(5), EX_IVAR, 1, 1, EX_IVAR},   {along(5), EX_FVAR, 1, 0, EX_FVAR},
      {afloat(2.5), EX_FVAR, 1, 1, EX_FVAR}, {afloat(2.5), EX_IVAR, 1, 0, EX_IVAR},
      {asym("a"), EX_SVAR, 1, 1, EX_SVAR},  {asym("a"), 0, 1, 0, 0},
      {along(5), EX_FVAR, 0, 1, EX_INT},    {afloat(2.5), EX_IVAR, 0, 1, EX_FLOAT},
      {asym("a"), 0, 0, 1, EX_SVAR},        {aobj(nullptr), EX_IVAR, 0, 0, EX_IVAR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.a));
    ex_node slot{};
    slot.kind = c.slot_kind;
    atom a = c.a;
    EXPECT_EQ(atoex(&a, &slot, c.typed), c.stored);
    EXPECT_EQ(slot.kind, c.kind_after);
  }
  // Nodes as atoms.
  ex_node n{};
  atom a{};
  n.kind = EX_INT;
  n.v.i = 4;
  EXPECT_EQ(extoa(&n, &a), 1);
  EXPECT_EQ(describe(a), "i:4");
  n.kind = EX_FVAR;
  n.v.f = 0.25;
  EXPECT_EQ(extoa(&n, &a), 1);
  EXPECT_EQ(describe(a), "f:0.25");
  n.kind = EX_SYMBOL;
  n.v.sym = gensym("q");
  EXPECT_EQ(extoa(&n, &a), 1);
  EXPECT_EQ(describe(a), "s:q");
  n.kind = EX_END;
  // The end marker fails quietly and gives an empty atom, whereas a kind with no atom form gives
  // int 0 and a post.
  EXPECT_EQ(extoa(&n, &a), 0);
  EXPECT_EQ(a.type, ATYPE_NOTHING);
  n.kind = EX_FUNC;
  EXPECT_EQ(extoa(&n, &a), 0);
  EXPECT_EQ(describe(a), "i:0");
  // One post in all: the refused stores above and EX_END added none.
  EXPECT_EQ(console_.texts(), std::vector<std::string>{"extoa: unknown expr type 6"});
}

}  // namespace
}  // namespace zub::test
