// The operator boxes: both variants, their right inlets, and the integer cases that must neither
// trap nor overflow.
#include <cmath>
#include <limits>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

class BinopTest : public ObjectsTest {};

struct Case {
  const char* op;
  const char* args;
  const char* right;  // sent to the right inlet first, when not empty
  const char* left;   // then this to the left inlet
  const char* out;
};

TEST_F(BinopTest, ResultsOfBothVariants) {
  const Case cases[] = {
      {"+", "5", "", "3", "int 8"},
      {"+", "5", "", "2.9", "int 7"},  // a float is truncated into the integer variant
      {"+", "5.", "", "3", "float 8"},
      {"+", "5.", "", "2.5", "float 7.5"},
      {"-", "", "", "5", "int 5"},
      {"*", "3", "", "-4", "int -12"},
      {"/", "0", "", "7", "int 7"},
      {"/", "2", "", "-7", "int -3"},
      {"/", "2.", "", "7", "float 3.5"},
      {"/", "0.", "", "7", "float inf"},
      {"/", "2.", "4", "1", "float 0.25"},  // the right inlet keeps the reciprocal
      {"/", "2", "0", "7", "int 7"},        // a 0 right operand becomes 1
      {"%", "3", "", "-7", "int -1"},
      {"%", "0", "", "5", "int 0"},
      {"%", "2.5", "", "7.", "float 2"},
      {"%", "4", "0", "5", "int 0"},
      {">", "2.5", "", "3", "int 1"},
      {">=", "3", "", "3", "int 1"},
      {"<", "3", "", "3", "int 0"},
      {"<=", "2.", "", "2", "int 1"},
      {"==", "0.1", "", "0.1", "int 1"},
      {"!=", "0.1", "", "0.1", "int 0"},
      {"&&", "2", "", "3", "int 1"},
      {"&&", "0", "", "3", "int 0"},
      {"||", "0", "", "0", "int 0"},
      {"&", "6", "", "3", "int 2"},
      {"|", "4", "", "1", "int 5"},
      {">>", "1", "", "-8", "int -4"},
      {"<<", "33", "", "1", "int 2"},  // the shift is taken mod 32
      {"+", "5", "2.9", "1", "int 3"},  // a float into the right inlet is truncated
      {"+", "5.", "2", "1", "float 3"},  // an int into the right inlet is converted
      // Integer arithmetic wraps; INT_MIN / -1 and % -1 do not trap.
      {"+", "2147483647", "", "1", "int -2147483648"},
      {"-", "1", "", "-2147483648", "int 2147483647"},
      {"*", "65536", "", "65536", "int 0"},
      {"/", "-1", "", "-2147483648", "int -2147483648"},
      {"%", "-1", "", "-2147483648", "int 0"},
      {"<<", "-1", "", "1", "int -2147483648"},
      // Floats beyond the 32-bit range saturate into the integer variant.
      {"+", "0", "", "3000000000.", "int 2147483647"},
      {"+", "0", "", "-3000000000.", "int -2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args + " | " + c.right + " | " + c.left);
    heard().clear();
    object* x = make(c.op, c.args);
    ASSERT_NE(x, nullptr);
    listen(x, 0, "out");
    if (c.right[0]) send_inlet(x, 1, c.right);
    send(x, c.left);
    EXPECT_EQ(heard(), std::vector<std::string>{std::string("out: ") + c.out});
  }
}

TEST_F(BinopTest, SetStoresWithoutOutputAndBangRepeats) {
  object* x = make("*", "4");
  listen(x, 0, "out");
  send(x, "set 3");
  EXPECT_TRUE(heard().empty());
  send(x, "bang");
  send(x, "bang");
  EXPECT_EQ(heard(), (std::vector<std::string>{"out: int 12", "out: int 12"}));
}

TEST_F(BinopTest, NanComparesFalseExceptNotEqual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const char* op : {">", "<", "==", "!="}) {
    heard().clear();
    object* x = make(op, "0.");
    listen(x, 0, "out");
    atom a = float_atom(nan);
    typedmess(x, gensym("float"), 1, &a);
    EXPECT_EQ(heard(), std::vector<std::string>{std::string("out: int ") +
                                                (std::string(op) == "!=" ? "1" : "0")})
        << op;
  }
  // NaN into an integer variant reads as 0.
  heard().clear();
  object* y = make("+", "1");
  listen(y, 0, "out");
  atom a = float_atom(nan);
  typedmess(y, gensym("float"), 1, &a);
  EXPECT_EQ(heard(), std::vector<std::string>{"out: int 1"});
}

TEST_F(BinopTest, FloatArgumentToAnIntegerOnlyOperatorMakesNoObject) {
  for (const char* op : {"&&", "&", "||", "|", ">>", "<<"}) {
    console_.clear();
    BoxUnderConstruction box;
    std::vector<atom> a = parse("1.");
    EXPECT_EQ(object_new_typed(gensym("box"), gensym(op), 1, a.data()), nullptr) << op;
    EXPECT_EQ(rows(console_), std::vector<std::string>{"err test_box | int only"}) << op;
  }
}

TEST_F(BinopTest, RegisteredClassIsTheIntegerOneAndHelpNamesTheOperator) {
  zubclass* c = class_findbyname(gensym("box"), gensym("/"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->filename, gensym("div"));
  object* fix = make("/", "2");
  object* flt = make("/", "2.");
  EXPECT_EQ(object_class(fix), c);
  EXPECT_NE(object_class(flt), c);
  EXPECT_EQ(object_class(flt)->name, gensym("/"));

  char text[512];
  object_method(fix, gensym("assist"), nullptr, 1L, 0L, text);
  EXPECT_STREQ(text, "Set Left Operand, Trigger the Calculation");
  object_method(fix, gensym("assist"), nullptr, 1L, 1L, text);
  EXPECT_STREQ(text, "Set Right Operand");
  object_method(fix, gensym("assist"), nullptr, 2L, 0L, text);
  EXPECT_STREQ(text, "Result");  // no box to read the operator's name from
  char cold = 9;
  object_method(flt, gensym("inletinfo"), nullptr, 1L, &cold);
  EXPECT_EQ(cold, 1);
  object_method(flt, gensym("inletinfo"), nullptr, 0L, &cold);
  EXPECT_EQ(cold, 0);
}

}  // namespace
}  // namespace zub::test
