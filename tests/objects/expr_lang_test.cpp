// The expression language: what texts compile to (the prefix form) or which error they report,
// and what compiled expressions evaluate to, with named tables reached through a "tabledata"
// double.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/expr.h"
#include "objects/expr_eval.h"
#include "objects/expr_lang.h"
#include "tests/objects/expr_tables.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

// The prefix form as text: numbers, "u-" for unary minus, variables as written, functions and
// tables by name, symbols quoted.
std::string prefix(const ex_node* n) {
  std::string out;
  char text[64];
  // The walk has no length to go by and stops at the EX_END node. A null form, which is what a
  // failed compile leaves, gives an empty string.
  for (; n && n->kind != EX_END; ++n) {
    if (!out.empty()) out += ' ';
    switch (n->kind) {
      case EX_INT: out += std::to_string(n->v.i); break;
      case EX_FLOAT:
        std::snprintf(text, sizeof text, "%.15g", n->v.f);
        out += text;
        break;
      case EX_OP: {
        static const std::pair<int32_t, const char*> ops[] = {
            {OP_LOR, "||"}, {OP_LAND, "&&"}, {OP_OR, "|"},  {OP_XOR, "^"},  {OP_AND, "&"},
            {OP_NE, "!="},  {OP_EQ, "=="},   {OP_GE, ">="}, {OP_GT, ">"},   {OP_LE, "<="},
            {OP_LT, "<"},   {OP_SR, ">>"},   {OP_SL, "<<"}, {OP_SUB, "-"},  {OP_ADD, "+"},
            {OP_MOD, "%"},  {OP_DIV, "/"},   {OP_MUL, "*"}, {OP_NEG, "u-"}, {OP_NOT, "~"},
            {OP_LNOT, "!"}};
        // An operator code absent from the table stays "?", so it shows up as a mismatch in the
        // compared text instead of being dropped.
        std::string op = "?";
        for (const auto& [code, name] : ops)
          if (code == n->v.op) op = name;
        out += op;
        break;
      }
      case EX_TABLE: out += std::string(n->v.sym->name) + "[]"; break;
      case EX_FUNC: out += std::string(n->v.func->name) + "()"; break;
      case EX_SYMBOL: out += "\"" + std::string(n->v.sym->name) + "\""; break;
      // Slots count from 0 and variables from 1, so slot 1 is written back as $s2. The quotes set
      // a symbol variable apart from the table read of EX_SVAR, which ends in "[]".
      case EX_SYMVAR: out += "\"$s" + std::to_string(n->v.slot + 1) + "\""; break;
      case EX_IVAR: out += "$i" + std::to_string(n->v.slot + 1); break;
      case EX_FVAR: out += "$f" + std::to_string(n->v.slot + 1); break;
      case EX_SVAR: out += "$s" + std::to_string(n->v.slot + 1) + "[]"; break;
      case EX_SIGVAR: out += "$~" + std::to_string(n->v.slot + 1); break;
      default: out += "?"; break;
    }
  }
  return out;
}

// A value as "i:7", "f:3.5" or "s:name".
std::string value_text(const ex_node& n) {
  char text[64];
  switch (n.kind) {
    // The prefix keeps the kind in the comparison. "3 > 2" gives "i:1" and "3 > 2.5" gives "f:1",
    // which would look alike as bare numbers because %.15g writes 1.0 as "1".
    case EX_INT: return "i:" + std::to_string(n.v.i);
    case EX_FLOAT:
      std::snprintf(text, sizeof text, "f:%.15g", n.v.f);
      return text;
    case EX_SYMBOL: return std::string("s:") + (n.v.sym ? n.v.sym->name : "");
    default: return "kind " + std::to_string(n.kind);
  }
}

class ExprLangTest : public ObjectsTest {
 protected:
  // A bare expression record, compiled from the text; the compile's result in `failed`.
  expr* compile(const std::string& text, bool* failed = nullptr) {
    auto* x = static_cast<expr*>(object_alloc(expr_getclass()));
    // Kept before compiling, so a record whose text is refused is handed over for freeing just
    // like one that compiles.
    keep(x);
    const int32_t r = ex_new(x, text.c_str());
    if (failed) *failed = r != 0;
    return x;
  }
  // The texts of the error rows.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    // Only rows of kind 1 count as errors; ordinary posts on the console are passed over.
    for (const ConsoleRow& r : console_.rows())
      if (r.kind == 1) out.push_back(r.text);
    return out;
  }
  // Redirects the table services for the length of each test, also for tests that add no table. As
  // a member of the derived class it is destroyed before the members of ObjectsTest.
  Tables tables_;
};

// Each operator stands before its operands, so grouping shows without parentheses: "1 + 2 * 3" is
// "+ 1 * 2 3", while "(1 + 2) * 3" is "* + 1 2 3". Operators of equal rank group from the left, so
// "10 - 4 - 3" is "- - 10 4 3", that is (10 - 4) - 3.
TEST_F(ExprLangTest, CompilesToPrefixForm) {
  const struct {
    const char* text;
    const char* form;
  } cases[] = {
      {"1 + 2 * 3", "+ 1 * 2 3"},
      {"(1 + 2) * 3", "* + 1 2 3"},
      {"10 - 4 - 3", "- - 10 4 3"},
      {"2 - -3", "- 2 u- 3"},
      {"-2 * 3", "* u- 2 3"},
      {"$i1 * -$i2", "* $i1 u- $i2"},
      {"$i1 - -1", "- $i1 u- 1"},
      {"-(-$i1)", "u- u- $i1"},
      {"1 < 2 == 3 >= 4", "== < 1 2 >= 3 4"},
      {"1 || 2 && 3 | 4 ^ 5 & 6", "|| 1 && 2 | 3 ^ 4 & 5 6"},
      {"1 << 2 + 3 % 4", "<< 1 + 2 % 3 4"},
      {"0x1F", "31"},
      {"0X1f + 0x", "+ 31 0"},
      {"010", "10"},
      {"5.", "5"},
      {".5", "0.5"},
      {".", "0"},
      {"0.1", "0.100000001490116"},
      {"4294967297", "1"},  // the integer part wraps in 32 bits
      {"min(1, 2.5)", "min() 1 2.5"},
      {"ziv(min(1, 2), 3)", "ziv() min() 1 2 3"},
      {"Sum(\"t\", 1, -1)", "Sum() \"t\" 1 u- 1"},
      {"size(\"$s2\")", "size() \"$s2\""},
      {"t[$i1 + 1] + $s2[0]", "+ t[] + $i1 1 $s2[] 0"},
      {"$F1 * $I2", "* $f1 $i2"},
      {"$i0x3", "$i3"},  // the number of a variable may be written in hexadecimal
      {"!$i1 + ~$i2", "+ ! $i1 ~ $i2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool failed = true;
    expr* x = compile(c.text, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(prefix(x->parsed), c.form);
    EXPECT_TRUE(errors().empty());
    // Without this, an error posted for one text would also fail the texts after it.
    console_.clear();
  }
  // The lexer fixes the kind of every slot it meets.
  expr* x = compile("$i1 + $f3 + $s5[0]");
  EXPECT_EQ(x->slots[0].kind, EX_IVAR);
  // Slot 1 belongs to variable 2, which the text never mentions, so its kind stays 0. The
  // variables used, 1, 3 and 5, sit in slots 0, 2 and 4.
  EXPECT_EQ(x->slots[1].kind, 0);
  EXPECT_EQ(x->slots[2].kind, EX_FVAR);
  EXPECT_EQ(x->slots[4].kind, EX_SVAR);
  // 0.1 carries the error of a fraction summed in single precision.
  EXPECT_EQ(compile("0.1")->parsed[0].v.f, double(0.1f));
}

TEST_F(ExprLangTest, CompileErrorsAreReportedOnceAndLeaveNoForm) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1e3", "expr: syntax error 1e3"},
      {"0x1.5", "expr: syntax error 0x1.5"},
      {"1.5.", "expr: syntax error 1.5."},
      {"$i1 + $f1", "inlets can only have one type: $f1"},
      {"$i0", "inlet out of range: $i0"},
      {"$i10", "inlet out of range: $i10"},
      {"$x1", "syntax error $x1"},
      {"$i1.5", "syntax error $i1.5"},
      {"@", "syntax error @"},
      {"a + 1", "bad string \"a\""},
      {"foo(1)", "function foo not found"},
      {"min(1)", "function \"min\" needs 2 arguments"},
      {"min(1, 2, 3)", "function \"min\" needs 2 arguments"},
      {"min()", "missing argument"},
      {"1 2", "missing operation"},
      {"(1", "open parenthesis not matched"},
      {"t[1", "open bracket not matched"},
      {"t[1)", "parenthesis or brackets not matched"},
      {"1 )", "parenthesis or brackets not matched"},
      {"()", "empty \"()\""},
      {"t[]", "empty \"[]\""},
      {"1, 2", "illegal comma"},
      {"min((1, 2), 3)", "illegal comma"},
      {"min(, 2)", "illegal comma"},
      {"\"a\" + 1", "symbols allowed for functions only"},
      {"1 = 2", " ="},
      {"1;", "expr: ';' not implemented\n"},
      {"- - $i1", "missing operand"},
      {"!!$i1", "missing operand"},
      {"1 +", "missing operand"},
      {"* 3", "not a uniary operator"},
      {"+ 1 * 2", "missing operand"},
      {"size($s1)", "tables need left bracket"},
      {"\"\"", "empty symbol: \"\""},
      {"size(\"1\")", "bad symbol name: 1\")"},
      {"size(\"a)", "missing '\"'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    console_.clear();
    bool failed = false;
    expr* x = compile(c.text, &failed);
    EXPECT_TRUE(failed);
    // The form must be null after a failure, so a caller can tell from the record alone that there
    // is nothing to evaluate.
    EXPECT_EQ(x->parsed, nullptr);
    std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    // Only the first error is compared, because more rows can follow the message, such as the
    // tokens of a parse error.
    EXPECT_EQ(e[0], c.error);
  }
  // The number reader's error has no object; the others are the owner's.
  console_.clear();
  compile("1e3");
  // Exactly one row: the number reader stops the compile without a list of tokens after its
  // message.
  ASSERT_EQ(console_.rows().size(), 1u);
  EXPECT_EQ(console_.rows()[0].obj, nullptr);
  console_.clear();
  expr* x = compile("$i1 + $f1");
  ASSERT_FALSE(console_.rows().empty());
  EXPECT_EQ(console_.rows()[0].obj, &x->ob);
  // A parse error lists the tokens after the message, one post each.
  console_.clear();
  compile("min(1)");
  // The texts are compared exactly, including the space that follows some tokens. "min(1)" is
  // split into four tokens, which come after the message in reading order.
  EXPECT_EQ(console_.texts(),
            (std::vector<std::string>{"function \"min\" needs 2 arguments", "min ", "(", "1 ",
                                      ") "}));
  // A null text fails at once.
  auto* bare = static_cast<expr*>(object_alloc(expr_getclass()));
  keep(bare);
  EXPECT_EQ(ex_new(bare, nullptr), 1);
}

TEST_F(ExprLangTest, LongTextsGrowTheTokenList) {
  std::string text = "0";
  // Makes 301 numbers joined by 300 operators. The sum of 0 to 300 is 300 * 301 / 2 = 45150, so a
  // token lost or repeated while the list grows would change the result, unless it were the
  // leading 0.
  for (int i = 1; i <= 300; ++i) text += " + " + std::to_string(i);
  expr* x = compile(text);
  ASSERT_NE(x->parsed, nullptr);
  ex_node r{};
  ASSERT_NE(ex_eval(x, x->parsed, &r), nullptr);
  EXPECT_EQ(value_text(r), "i:45150");
  // Operators nested more deeply than one walk keeps pending, on either side.
  std::string right = "1";
  std::string left = "1";
  // One text nests only to the right and the other only to the left, 60 levels each. Both 1 & 1
  // and 1 & 3 are 1, so the value stays 1 at every level.
  for (int i = 0; i < 60; ++i) {
    right = "1 & (" + right + ")";
    left = "(" + left + ") & 3";
  }
  for (const std::string& t : {right, left}) {
    x = compile(t);
    ASSERT_NE(x->parsed, nullptr);
    ASSERT_NE(ex_eval(x, x->parsed, &r), nullptr);
    EXPECT_EQ(value_text(r), "i:1");
  }
  // Plain arithmetic nested as deeply.
  std::string sum = "$f1";
  // Each round wraps the text so far, so the innermost step is the first one applied to $f1.
  // Starting at 1.5 the values run 1, 0, -2, -6 and so on.
  for (int i = 0; i < 60; ++i) sum = "2 * (" + sum + " - 1)";
  x = compile(sum);
  // Nothing arrives at an inlet in this test, so the value of $f1 is written straight into slot 0
  // before the evaluation.
  x->slots[0].v.f = 1.5;
  ASSERT_NE(ex_eval(x, x->parsed, &r), nullptr);
  EXPECT_EQ(r.kind, EX_FLOAT);
  // The loop does the same double operations in the same order as the nested text, so exact
  // equality holds even once the values are too large to be represented without rounding.
  EXPECT_EQ(r.v.f, [] {
    double v = 1.5;
    for (int i = 0; i < 60; ++i) v = 2 * (v - 1);
    return v;
  }());
}

// Results keep a kind as well as a value. min(1, 2.5) returns the int it chose, and pow(2, 10) is
// the int 1024 while pow(2, 0.5) is a float. Values too large for an int are clamped by pow(10,
// 20) and int(65536. * 65536.), but fact wraps: 40! is divisible by 2 to the 38th, so its low 32
// bits are 0.
TEST_F(ExprLangTest, Evaluates) {
  // Whole indices wrap: t[4] reads element 1, t[-2] counts from the end to 20, and t[-4] wraps to
  // the last element, 30. t[-1] is special and gives the table's name. t[0.5] interpolates to 15,
  // while t[2.5] stays at the last value. Sum leaves out its end index: Sum("t", -5, 2) starts at
  // 0 and adds 10 + 20. An end of -1 means the end of the table. Avg("t", 0, 6) divides 60 by the
  // requested span of 6.
  tables_.add("t", {10, 20, 30});
  tables_.add("e", {});
  // Integers wrap in 32 bits, so 65536 * 65536 + 3 is 3. Shifts use the low five bits of the
  // count: 1 << 33 shifts by 1 and 1 << -1 by 31. Operands of % and && are truncated first, so 5 %
  // 0.5 counts as a division by zero and 0.5 && 1 is 0, although !0.5 is also 0.
  const struct {
    const char* text;
    const char* value;  // null: the evaluation fails
    // An error does not imply a failed evaluation: 5 / 0 reports one and still yields 5, while
    // u[0] reports one and yields nothing. 5.5 / 0 yields 5.5 without a report.
    std::vector<std::string> errors;
  } cases[] = {
      {"1 + 2 * 3", "i:7", {}},
      {"(1 + 2) * 3", "i:9", {}},
      {"10 - 4 - 3", "i:3", {}},
      {"2 - -3", "i:5", {}},
      {"-2 * 3", "i:-6", {}},
      {"7 / 2", "i:3", {}},
      {"7. / 2", "f:3.5", {}},
      {"7 / 2.", "f:3.5", {}},
      {"-7 / 2", "i:-3", {}},
      {"-7 % 2", "i:-1", {}},
      {"7.9 % 2", "i:1", {}},
      {"5 / 0", "i:5", {"divide by zero detected"}},
      {"5 / 0.", "f:5", {"divide by zero detected"}},
      {"5.5 / 0", "f:5.5", {}},
      {"5 % 0", "i:0", {"divide by zero detected"}},
      {"5 % 0.5", "i:0", {"divide by zero detected"}},
      {"(-2147483647 - 1) / -1", "i:-2147483648", {}},
      {"(-2147483647 - 1) % -1", "i:0", {}},
      {"2147483647 + 1", "i:-2147483648", {}},
      {"65536 * 65536 + 3", "i:3", {}},
      {"-(-2147483647 - 1)", "i:-2147483648", {}},
      {"3 > 2", "i:1", {}},
      {"3 > 2.5", "f:1", {}},
      {"2.5 == 2.5", "f:1", {}},
      {"2 != 2.", "f:0", {}},
      {"sqrt(-1) == sqrt(-1)", "f:0", {}},
      {"sqrt(-1) != sqrt(-1)", "f:1", {}},
      {"0.5 && 1", "i:0", {}},
      {"2 || 0", "i:1", {}},
      {"!0.0", "i:1", {}},
      {"!0.5", "i:0", {}},
      {"~0", "i:-1", {}},
      {"~2.9", "i:-3", {}},
      {"1 << 33", "i:2", {}},
      {"-8 >> 1", "i:-4", {}},
      {"1 << -1", "i:-2147483648", {}},
      {"6 & 3 | 8 ^ 1", "i:11", {}},
      {"-2.5", "f:-2.5", {}},
      {"min(1, 2.5)", "i:1", {}},
      {"min(3, 2.5)", "f:2.5", {}},
      {"ziv(2, 2.0)", "f:2", {}},
      {"ziv(3, 2)", "i:3", {}},
      {"int(2.9) + int(-2.9)", "i:0", {}},
      {"int(65536. * 65536.)", "i:2147483647", {}},
      {"int(sqrt(-1))", "i:0", {}},
      {"float(3)", "f:3", {}},
      {"fact(0)", "i:0", {}},
      {"fact(-3)", "i:0", {}},
      {"fact(5)", "i:120", {}},
      {"fact(12)", "i:479001600", {}},
      {"fact(40)", "i:0", {}},
      {"fact(2147483647)", "i:0", {}},
      {"bitfill(3)", "i:127", {}},
      {"bitfill(2)", "i:0", {}},
      {"pow(2, 10)", "i:1024", {}},
      {"pow(2, 0.5)", "f:1.4142135623731", {}},
      {"pow(10, 20)", "i:2147483647", {}},
      {"abs(-3) + abs(-2147483647 - 1)", "i:-2147483645", {}},
      {"abs(-2.5)", "f:2.5", {}},
      {"sqrt(16) + exp(0) + ln(1) + log(1) + log10(100)", "f:7", {}},
      {"sin(0) + cos(0) + tan(0) + asin(0) + acos(1) + atan(0) + atan2(0, 1)", "f:1", {}},
      {"sinh(0) + cosh(0) + tanh(0)", "f:1", {}},
      {"t[1]", "i:20", {}},
      {"t[4]", "i:20", {}},
      {"t[-1]", "s:t", {}},
      {"t[-2]", "i:20", {}},
      {"t[-4]", "i:30", {}},
      {"t[0.5]", "i:15", {}},
      {"t[2.5]", "i:30", {}},
      {"t[1.25] + t[-1.5]", "i:52", {}},
      {"t[sqrt(-1)]", "i:10", {}},
      {"t[-1] == t[-1]", "i:1", {}},
      {"e[3]", "i:0", {}},
      {"u[0]", nullptr, {"no such table \"u\""}},
      {"1 + u[0]", nullptr, {"no such table \"u\""}},
      {"size(\"t\")", "i:3", {}},
      {"sum(\"t\")", "i:60", {}},
      {"avg(\"t\")", "i:20", {}},
      {"size(\"u\") + sum(\"u\") + avg(\"e\")", "i:0", {}},
      {"Sum(\"t\", 1, -1)", "i:50", {}},
      {"Sum(\"t\", -5, 2)", "i:30", {}},
      {"Sum(\"t\", 2, 1)", "i:0", {}},
      {"Avg(\"t\", 0, 6)", "i:10", {}},
      {"Avg(\"t\", 2, 2)", "i:0", {}},
      {"size(1)", "i:0", {"size: need a table name"}},
      {"sum(1)", "i:0", {"sum: need a table name"}},
      {"avg(1)", "i:0", {"avg: need a table name"}},
      {"Sum(1, 0, 1)", "i:0", {"Sum: need a table name"}},
      {"Sum(\"t\", 0.5, 1)", "i:0", {"Sum: boundries have to be int values"}},
      {"Avg(\"t\", 0, 1.5)", "i:0", {"Avg: boundries have to be int values"}},
      {"store(\"e\", 0, 7)", "i:7", {}},
      {"store(\"u\", 0, 7)", "i:7", {}},
      {"store(1, 0, 7)", "i:0", {"store: need a table name"}},
      {"store(\"t\", 0.5, 7)", "i:0", {"store: arguments have to be integer"}},
      {"checksum(1, 2, 3)", "i:0", {"checksum: no current object"}},
      {"$s1[0]", nullptr, {"no string for inlet 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    console_.clear();
    bool failed = true;
    expr* x = compile(c.text, &failed);
    // Every text here must compile, including those that fail later, so the errors compared below
    // come from the evaluation.
    ASSERT_FALSE(failed);
    ex_node r{};
    ex_node* end = ex_eval(x, x->parsed, &r);
    if (c.value) {
      ASSERT_NE(end, nullptr);
      // The returned pointer is the place in the form where evaluation stopped. Standing on the
      // terminator, it shows that the whole form was consumed.
      EXPECT_EQ(end->kind, EX_END);
      EXPECT_EQ(value_text(r), c.value);
    } else {
      EXPECT_EQ(end, nullptr);
    }
    EXPECT_EQ(errors(), c.errors);
    // The errors are the owner's.
    for (const ConsoleRow& row : console_.rows()) EXPECT_EQ(row.obj, &x->ob);
  }
}

TEST_F(ExprLangTest, TablesAreReadAndWrittenThroughTheirData) {
  tables_.add("t", {10, 20, 30});
  // Index 4 wraps to 4 % 3 = 1. The store comes first and yields 7, then t[1] reads the new 7,
  // giving 14; reading before storing would give 27.
  expr* x = compile("store(\"t\", 4, 7) + t[1]");
  ex_node r{};
  ASSERT_NE(ex_eval(x, x->parsed, &r), nullptr);
  EXPECT_EQ(value_text(r), "i:14");
  EXPECT_EQ(tables_.data("t"), (std::vector<int32_t>{10, 7, 30}));
  // Only the store marks the table as changed, and it does so once; the read of t[1] adds nothing.
  EXPECT_EQ(tables_.dirtied(), std::vector<std::string>{"t"});
  // A negative index stores at 0.
  x = compile("store(\"t\", -5, 1)");
  ASSERT_NE(ex_eval(x, x->parsed, &r), nullptr);
  // Wrapping would take -5 to element 1. The 1 in element 0 and the untouched 7 beside it show
  // that the index is clamped instead.
  EXPECT_EQ(tables_.data("t"), (std::vector<int32_t>{1, 7, 30}));
  // A table named by a symbol variable.
  x = compile("$s2[2] + size(\"$s2\")");
  // $s2 lives in slot 1 and serves both uses in the text: element 2 is 30 and the size is 3, which
  // makes 33. With no symbol set, the table read would fail.
  x->slots[1].v.sym = gensym("t");
  ASSERT_NE(ex_eval(x, x->parsed, &r), nullptr);
  EXPECT_EQ(value_text(r), "i:33");
}

TEST_F(ExprLangTest, RandomStaysInItsRange) {
  expr* x = compile("random(3, 7)");
  bool seen[4] = {};
  for (int i = 0; i < 400; ++i) {
    ex_node r{};
    ASSERT_NE(ex_eval(x, x->parsed, &r), nullptr);
    ASSERT_EQ(r.kind, EX_INT);
    // The range checks are ASSERTs because the value indexes seen below; a stray one has to end
    // the test before that write.
    ASSERT_GE(r.v.i, 3);
    ASSERT_LT(r.v.i, 7);
    seen[r.v.i - 3] = true;
  }
  // The upper bound is left out, so the possible values are 3 to 6, one flag each. With 400 draws,
  // even a modest share for each value makes a missing one very unlikely.
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
  // Bounds go through 16 bits: 65538 is 2.
  x = compile("random(65538, 65538)");
  ex_node r{};
  ASSERT_NE(ex_eval(x, x->parsed, &r), nullptr);
  // Equal bounds leave no value between them, and the result is then the lower bound.
  EXPECT_EQ(value_text(r), "i:2");
}

struct checker {
  object ob;
};
// Filled by the method below so that the test can see the arguments as they arrived, after any
// conversion.
long g_checked[3];
// The answer goes out through a single byte. The constant 250 brings the arguments 1, 2 and 3 to
// exactly 256, which wraps to 0.
long checker_checksum(checker*, long a, long b, long c, uint8_t* out) {
  g_checked[0] = a;
  g_checked[1] = b;
  g_checked[2] = c;
  *out = uint8_t(a + b + c + 250);
  return 0;
}

TEST_F(ExprLangTest, ChecksumAsksTheBoundObject) {
  static zubclass* cls = [] {
    zubclass* k = class_new("test_checksum", nullptr, nullptr, long(sizeof(checker)), nullptr, 0);
    zub::add_direct<&checker_checksum>(k, "checksum");
    class_register(gensym("nobox"), k);
    return k;
  }();
  object* obj = keep(static_cast<object*>(object_alloc(cls)));
  symbol* name = gensym("__sxformat__");
  void* saved = name->thing;
  // checksum finds its object through what this symbol is bound to; with nothing bound it reports
  // "no current object".
  name->thing = obj;
  expr* x = compile("checksum(1, 2.7, 3)");
  ex_node r{};
  ex_node* end = ex_eval(x, x->parsed, &r);
  // Restored before the first ASSERT, since a failing one returns from the test and would leave
  // the symbol bound to an object that is due to be freed.
  name->thing = saved;
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(value_text(r), "i:0");  // 256 in one unsigned byte
  // A result of 0 is also what checksum gives without an object, so the recorded argument is what
  // proves the call was made. It also shows 2.7 arriving as 2.
  EXPECT_EQ(g_checked[1], 2);
}

}  // namespace
}  // namespace zub::test
