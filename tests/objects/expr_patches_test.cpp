// Small patches of expr, if, the number boxes and setclock, checked on the console as rows
// "name | text" ("err" marks errors): made from their box text, wired with cords and started by
// hand, as the document loader will make and start them from a patcher file.
#include <functional>
#include <string>

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/sched_time.h"

namespace zub::test {
namespace {

// The case functions reach these members through an ExprPatchesTest reference, from inside the
// class that TEST_F derives from it. Protected access is refused through such a reference, so the
// members are made public here.
class ExprPatchesTest : public ObjectsTest {
 public:
  using ObjectsTest::connect;
  using ObjectsTest::make;
  using ObjectsTest::send;
  using ObjectsTest::send_inlet;
};

TEST_F(ExprPatchesTest, RowsOnTheConsole) {
  BoxUnderConstruction box;
  const struct {
    const char* patch;
    std::function<void(ExprPatchesTest&)> run;
    std::vector<std::string> rows;
  } cases[] = {
      {"[loadbang]->[t 2.7]->[expr $i1 * 2]->[print]",
       [](ExprPatchesTest& t) {
         object* lb = t.make("loadbang");
         object* tr = t.make("t", "2.7");
         // $i1 takes the 2.7 as the integer 2, so the product is 4 and not 5.4.
         object* ex = t.make("expr", "$i1 * 2");
         t.connect(lb, 0, tr);
         t.connect(tr, 0, ex);
         t.connect(ex, 0, t.make("print"));
         object_method(lb, gensym("loadbang"));
       },
       {"print | 4"}},
      {"[expr]", [](ExprPatchesTest& t) { EXPECT_EQ(t.make("expr"), nullptr); },
       {"err test_box | missing an expression"}},
      {"[expr $i2], 5 into the right inlet, then bang",
       [](ExprPatchesTest& t) {
         object* ex = t.make("expr", "$i2");
         t.connect(ex, 0, t.make("print"));
         // A number in the right inlet is only stored. The single expected row comes from the bang
         // that follows.
         t.send_inlet(ex, 1, "5");
         t.send(ex, "bang");
       },
       {"print | 5"}},
      {"[error 1]->[print e] beside [t 5]->[expr $i1 / 0]->[print]",
       [](ExprPatchesTest& t) {
         object* err = t.make("error", "1");
         t.connect(err, 0, t.make("print", "e"));
         object* tr = t.make("t", "5");
         object* ex = t.make("expr", "$i1 / 0");
         t.connect(tr, 0, ex);
         t.connect(ex, 0, t.make("print"));
         // The error row comes first, then what the error object passes on to [print e], and last
         // the 5, because a division by zero still yields its left operand.
         t.send(tr, "bang");
       },
       {"err expr | divide by zero detected", "e | error expr: divide by zero detected",
        "print | 5"}},
      {"[if $i1 == 1 then out2 on else off] given 1, then 2",
       [](ExprPatchesTest& t) {
         // The words out2 send the "on" branch to the second outlet. The else branch names no
         // outlet and leaves by the first, so 1 prints on the right and 2 on the left.
         object* x = t.make("if", "$i1 == 1 then out2 on else off");
         t.connect(x, 0, t.make("print", "left"));
         t.connect(x, 1, t.make("print", "right"));
         t.send(x, "1");
         t.send(x, "2");
       },
       {"right | on ", "left | off "}},
      {"[if $i1 then send dest $i1] given 3; [r dest]->[print]",
       [](ExprPatchesTest& t) {
         // No cord leaves this box: the value reaches the receiver through the shared name alone.
         object* x = t.make("if", "$i1 then send expr_patches_dest $i1");
         object* r = t.make("r", "expr_patches_dest");
         t.connect(r, 0, t.make("print"));
         t.send(x, "3");
       },
       {"print | 3"}},
      {"[accum 1], 2.5 into its third inlet, bang",
       [](ExprPatchesTest& t) {
         object* x = t.make("accum", "1");
         t.connect(x, 0, t.make("print"));
         t.send_inlet(x, 2, "2.5");
         t.send(x, "bang");
       },
       {"print | 3"}},
      {"[random 10 7] and [random 10 -7] banged five times each",
       [](ExprPatchesTest& t) {
         // Both seeds expect the same five numbers, so the sign of the seed makes no difference.
         for (const char* args : {"10 7", "10 -7"}) {
           object* x = t.make("random", args);
           t.connect(x, 0, t.make("print"));
           for (int i = 0; i < 5; ++i) t.send(x, "bang");
         }
       },
       // The shuffled minimal-standard generator from seed 7.
       {"print | 4", "print | 0", "print | 3", "print | 9", "print | 0", "print | 4",
        "print | 0", "print | 3", "print | 9", "print | 0"}},
      {"[change 0 +] given 1 1 3 2",
       [](ExprPatchesTest& t) {
         // With "+" the box reports rises only, as a 1 and not as the value itself. From 0, the
         // steps to 1 and to 3 print; the repeated 1 and the fall to 2 do not.
         object* x = t.make("change", "0 +");
         t.connect(x, 0, t.make("print"));
         for (const char* v : {"1", "1", "3", "2"}) t.send(x, v);
       },
       {"print | 1", "print | 1"}},
      {"[t b 150], both outlets to [setclock c]->[print]",
       [](ExprPatchesTest& t) {
         // The outlets of [t] fire from right to left, so 150 sets the clock before the bang asks
         // for its time. In the other order the bang would be answered too early.
         object* tr = t.make("t", "b 150");
         object* sc = t.make("setclock", "expr_patches_c");
         t.connect(tr, 0, sc);
         t.connect(tr, 1, sc);
         t.connect(sc, 0, t.make("print"));
         t.send(tr, "bang");
       },
       {"print | 150.000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    console_.clear();
    c.run(*this);
    EXPECT_EQ(rows(console_), c.rows);
    // Frees this patch before the next one runs; otherwise a box such as [error] could still react
    // to what a later patch does.
    kept_.free_all();
  }
}

TEST_F(ExprPatchesTest, MulClockBangedAtTwoTimes) {
  SchedTime time;
  object* sc = make("setclock", "expr_patches_m mul 2");
  connect(sc, 0, make("print"));
  for (double t = 0; t <= 200; t += 1) {
    time.poll_at(t);
    // Steps of 1 from 0 are exact in a double, so comparing with == is reliable here.
    if (t == 100 || t == 200) send(sc, "bang");
  }
  std::vector<std::string> r = rows(console_);
  ASSERT_EQ(r.size(), 2u);
  const double first = std::stod(r[0].substr(r[0].find("| ") + 2));
  const double second = std::stod(r[1].substr(r[1].find("| ") + 2));
  // Only the difference is checked, so the clock's starting offset does not matter. The bangs are
  // 100 apart and the clock with mul 2 advances by 50.
  EXPECT_EQ(second - first, 50.0);
}

}  // namespace
}  // namespace zub::test
