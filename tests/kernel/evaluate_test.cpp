// Message evaluation: receivers named by symbols after semicolons, commas that keep the receiver,
// "$N" arguments with their errors, both evaluators' error texts, the message area's limit, and
// buffers that change under the walk.
#include "kernel/runtime/evaluate.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::afloat;
using zub::test::along;
using zub::test::aobj;
using zub::test::asym;
using zub::test::ConsoleRow;
using zub::test::RecordingConsole;

// What every target received, as "<name>: <selector> <atoms>".
std::vector<std::string> g_evaluate_got;
// The buffer a target's "clear", "grow" and "free" messages act on.
binbuf* g_subject = nullptr;
// The atom buffer a target's "freeatoms" message frees, and the one it makes in its place.
atombuf* g_atoms_subject = nullptr;
atombuf* g_atoms_junk = nullptr;

// The name is a borrowed pointer, not a copy. SetUp gives it string literals, so it stays valid
// until TearDown uses it to find the symbol again.
struct EvaluateTarget {
  object ob;
  const char* name;
};

// Floats get a trailing dot so that they can't be mistaken for longs: 2.5 shows as "2.5." and a
// float zero as "0.", while a long zero shows as "0".
std::string evaluate_text_of(const atom& a) {
  char buf[64];
  switch (a.type) {
    case ATYPE_LONG:
      std::snprintf(buf, sizeof buf, "%" PRId32, a.value.w_long);
      return buf;
    case ATYPE_FLOAT:
      std::snprintf(buf, sizeof buf, "%g.", double(a.value.w_float));
      return buf;
    case ATYPE_SYMBOL:
      return a.value.w_sym->name;
    case ATYPE_OBJECT:
      return "(obj)";
    default:
      return "?";
  }
}

void evaluate_record(EvaluateTarget* x, const std::string& sel, long argc, const atom* argv) {
  std::string line = std::string(x->name) + ": " + sel;
  for (long i = 0; i < argc; ++i) line.append(" ").append(evaluate_text_of(argv[i]));
  g_evaluate_got.push_back(line);
}

// The result is ten times the argument, so a test can tell which message produced the final value:
// "int 3" gives 30.
void* t_int(EvaluateTarget* x, long n) {
  g_evaluate_got.push_back(std::string(x->name) + ": int " + std::to_string(n));
  return reinterpret_cast<void*>(n * 10);
}
// Answers 77 whatever the number, which sets it apart from the other methods' results in the cases
// below.
void* t_float(EvaluateTarget* x, double f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": float %g", f);
  g_evaluate_got.push_back(x->name + std::string(buf));
  return reinterpret_cast<void*>(intptr_t(77));
}
// The result is the atom count, so "1 2 3" gives 3.
void* t_list(EvaluateTarget* x, symbol*, long argc, atom* argv) {
  evaluate_record(x, "list", argc, argv);
  return reinterpret_cast<void*>(intptr_t(argc));
}
// Records the message as text before acting on the selector, because the action may free or change
// the buffer that the message came from. The result is 500 plus the argument count: "foo" gives
// 500 and "foo 1" gives 501. The selectors clear, free, freeatoms and grow need their global
// subject to be set beforehand.
void* t_anything(EvaluateTarget* x, symbol* s, long argc, atom* argv) {
  evaluate_record(x, s->name, argc, argv);
  if (s == gensym("clear")) binbuf_clear(g_subject);
  if (s == gensym("free")) object_free(g_subject);
  if (s == gensym("freeatoms")) {
    // The freed room is taken at once by a buffer of the same size holding other atoms.
    const long n = g_atoms_subject->count;
    atombuf_free(g_atoms_subject);
    g_atoms_subject = nullptr;
    std::vector<atom> junk(static_cast<size_t>(n));
    // No test text holds 999, so a walk that still read the freed atoms would show up in the
    // recorded lines.
    for (atom& a : junk) atom_setlong(&a, 999);
    g_atoms_junk = atombuf_new(n, junk.data());
  }
  if (s == gensym("grow")) {
    // Enough atoms to make the type region grow and move every value.
    std::vector<atom> more;
    // The added atoms start with a semicolon and a receiver, so they make a separate message to
    // ev_b, with the selector "appended" and the longs 0 to 59. Without the semicolon they would
    // lengthen the buffer's last message.
    atom a;
    atom_setsym(&a, gensym(";"));
    more.push_back(a);
    atom_setsym(&a, gensym("ev_b"));
    more.push_back(a);
    atom_setsym(&a, gensym("appended"));
    more.push_back(a);
    for (int i = 0; i < 60; ++i) {
      atom_setlong(&a, i);
      more.push_back(a);
    }
    binbuf_append(g_subject, nullptr, long(more.size()), more.data());
  }
  return reinterpret_cast<void*>(intptr_t(500 + argc));
}

// The static local builds and registers the class on the first call only, so every test's targets
// share one class and it is not registered again for each test.
zubclass* evaluate_target_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("evtarget", nullptr, nullptr, sizeof(EvaluateTarget), nullptr, 0);
    class_addmethod(k, zub::to_method(&t_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, zub::to_method(&t_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(k, zub::to_method(&t_list), "list", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&t_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// Targets bound to the symbols ev_a, ev_b, ev_zub and ev_foo, and a recorder of alerts.
class Evaluate : public ::testing::Test {
 protected:
  // Starts each test with empty records, four fresh targets bound to their symbols, and the alert
  // hook redirected. The hook is a plain function pointer, so the lambda can capture nothing and
  // has to write to the static g_alerts.
  void SetUp() override {
    g_evaluate_got.clear();
    g_alerts.clear();
    for (const char* name : {"ev_a", "ev_b", "ev_zub", "ev_foo"}) {
      auto* t = static_cast<EvaluateTarget*>(object_alloc(evaluate_target_class()));
      t->name = name;
      // This binding is what lets message text reach the target by name. A symbol without it is
      // reported as "no such object".
      gensym(name)->thing = t;
      targets_.push_back(t);
    }
    saved_ouch_ = zub::app_services().ouchstring;
    zub::app_services().ouchstring = [](const char* text) { g_alerts.push_back(text); };
  }
  // Each symbol is unbound before its target is freed, so no name is left pointing at a dead
  // object. The former alert hook is put back for whatever runs next.
  void TearDown() override {
    zub::app_services().ouchstring = saved_ouch_;
    for (EvaluateTarget* t : targets_) {
      gensym(t->name)->thing = nullptr;
      object_free(t);
    }
  }
  // The index follows the order in SetUp: 0 is ev_a, 1 is ev_b, 2 is ev_zub and 3 is ev_foo.
  EvaluateTarget* target(int i) { return targets_[size_t(i)]; }

  // Parses the text into a new buffer (freed at the end of the test).
  binbuf* buffer(const std::string& text) {
    binbuf* b = binbuf_new();
    // The parser takes the address of a non-const char pointer, so it works on a local copy and
    // the caller's string stays untouched.
    std::string copy = text;
    char* p = copy.data();
    binbuf_text(b, &p, long(copy.size()));
    buffers_.push_back(b);
    return b;
  }
  // Runs after TearDown. A buffer that was freed by its own message is skipped, since freeing it
  // here would be a second free.
  ~Evaluate() override {
    for (binbuf* b : buffers_)
      if (b != g_subject_freed) object_free(b);
  }

  static inline std::vector<std::string> g_alerts;
  // A test whose message frees a buffer must store that buffer here, as it stays listed in
  // buffers_.
  binbuf* g_subject_freed = nullptr;

 private:
  std::vector<EvaluateTarget*> targets_;
  std::vector<binbuf*> buffers_;
  void (*saved_ouch_)(const char*) = nullptr;
};

// Box text evaluated by the array evaluator.
void* eval_atoms(const std::string& text, long argc, atom* argv, void* receiver, long flags = 0) {
  atombuf* ab = nullptr;
  std::string copy = text;
  char* p = copy.data();
  atombuf_text_flags(&ab, &p, long(copy.size()), flags);
  // The result is kept in a local so that the atom buffer can be freed before returning. With a
  // null receiver the text has to name its own.
  void* r = atombuf_eval(ab, argc, argv, receiver);
  atombuf_free(ab);
  return r;
}

// A message that frees the atom buffer being evaluated leaves the rest of the walk intact, for
// short buffers and long ones alike.
TEST_F(Evaluate, AtomBufferFreedByItsOwnMessage) {
  for (int extra : {2, 60}) {
    g_evaluate_got.clear();
    std::string text = "freeatoms, 1, list";
    for (int i = 0; i < extra; ++i) text += " " + std::to_string(i);
    std::string copy = text;
    char* p = copy.data();
    atombuf_text_flags(&g_atoms_subject, &p, long(copy.size()), 0);
    ASSERT_NE(g_atoms_subject, nullptr);
    atombuf_eval(g_atoms_subject, 0, nullptr, target(0));
    EXPECT_EQ(g_atoms_subject, nullptr);
    // By the time "1" and "list" are sent, the original buffer is gone and another one full of 999
    // may occupy its memory. Exact matches here show that the walk doesn't depend on the freed
    // atoms.
    ASSERT_EQ(g_evaluate_got.size(), 3u) << extra;
    EXPECT_EQ(g_evaluate_got[0], "ev_a: freeatoms");
    EXPECT_EQ(g_evaluate_got[1], "ev_a: int 1");
    std::string list = "ev_a: list";
    for (int i = 0; i < extra; ++i) list += " " + std::to_string(i);
    EXPECT_EQ(g_evaluate_got[2], list);
    // The replacement made by the freeatoms message belongs to the test, which frees it on each
    // pass before the next one makes another.
    atombuf_free(g_atoms_junk);
    g_atoms_junk = nullptr;
  }
}

// With a receiver given, the first atom is already part of the message. A lone number goes to int
// or float, a number followed by more atoms becomes a list, and a leading symbol is the selector.
// Thus "-3 x" is a list of two atoms with result 2, while "foo 1" calls foo with one argument.
TEST_F(Evaluate, MessagesToAGivenReceiver) {
  struct Case {
    const char* text;
    std::string got;
    intptr_t result;
  };
  const Case cases[] = {
      {"1", "ev_a: int 1", 10},       {"1 2", "ev_a: list 1 2", 2},
      {"1.5", "ev_a: float 1.5", 77}, {"1.5 2", "ev_a: list 1.5. 2", 2},
      {"foo 1", "ev_a: foo 1", 501},  {"foo", "ev_a: foo", 500},
      {"-3 x", "ev_a: list -3 x", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Pass 0 uses the packed buffer and pass 1 the atom array. Both must record the same line and
    // return the same value.
    for (int which = 0; which < 2; ++which) {
      g_evaluate_got.clear();
      void* r = which == 0 ? binbuf_make(buffer(c.text), 0, nullptr, target(0))
                           : eval_atoms(c.text, 0, nullptr, target(0));
      EXPECT_EQ(g_evaluate_got, std::vector<std::string>{c.got});
      EXPECT_EQ(reinterpret_cast<intptr_t>(r), c.result);
    }
  }
}

TEST_F(Evaluate, SemicolonsNameReceiversAndCommasKeepThem) {
  RecordingConsole console;
  // No receiver is given, so the first word after each semicolon names one. The value returned is
  // that of the last message, int 3 to ev_foo, hence 30.
  void* r = binbuf_eval(buffer("; ev_zub hello; ev_foo 3"), 0, nullptr, nullptr);
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_zub: hello", "ev_foo: int 3"}));
  EXPECT_EQ(reinterpret_cast<intptr_t>(r), 30);

  g_evaluate_got.clear();
  // Empty stretches between separators send nothing. The double semicolon is passed over, and
  // after "ev_b 1, , 2" the receiver is still ev_b for the 2.
  binbuf_eval(buffer("ev_a b, c d;; ev_b 1, , 2"), 0, nullptr, nullptr);
  EXPECT_EQ(g_evaluate_got,
            (std::vector<std::string>{"ev_a: b", "ev_a: c d", "ev_b: int 1", "ev_b: int 2"}));

  // A semicolon ends the given receiver too.
  g_evaluate_got.clear();
  binbuf_make(buffer("x; ev_b y"), 0, nullptr, target(0));
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_a: x", "ev_b: y"}));
  EXPECT_TRUE(console.rows().empty());
}

// No target is bound to ev_nosuch, so everything up to the semicolon is dropped with one console
// row, and evaluation resumes at ev_a.
TEST_F(Evaluate, AnUnboundReceiverSkipsOnlyItsLine) {
  RecordingConsole console;
  binbuf_eval(buffer("ev_nosuch x y; ev_a z"), 0, nullptr, nullptr);
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_a: z"}));
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{1, nullptr, "ev_nosuch: no such object"}}));
}

TEST_F(Evaluate, DollarArgumentsOfBinbufEval) {
  RecordingConsole console;
  // A reference past the given arguments becomes the long 0 without any console row. Both atoms
  // are then numbers, so the message is a list.
  binbuf_eval(buffer("ev_a $1 $2"), 0, nullptr, nullptr);
  atom five = along(5);
  binbuf_eval(buffer("ev_a $1 $2"), 1, &five, nullptr);
  atom args[3] = {asym("one"), afloat(2.5), asym("three")};
  // Here $1 is a symbol, so after substitution it acts as the selector: the target gets "one" with
  // 2.5, three and 0, the last standing for the absent ninth argument.
  binbuf_eval(buffer("ev_a $1 $2 $3 $9"), 3, args, nullptr);
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_a: list 0 0", "ev_a: list 5 0",
                                             "ev_a: one 2.5. three 0"}));
  EXPECT_TRUE(console.rows().empty());
}

// "$0" words stand for the evaluation's own counter; a plain "$0" is out of range.
TEST_F(Evaluate, DollarZero) {
  RecordingConsole console;
  binbuf* b = buffer("ev_a $0-x");
  // The same buffer is evaluated twice. The second result still has the form number-x but with
  // another number, so substitution must leave the stored "$0-x" as it was.
  binbuf_eval(b, 0, nullptr, nullptr);
  binbuf_eval(b, 0, nullptr, nullptr);
  ASSERT_EQ(g_evaluate_got.size(), 2u);
  const std::regex form("ev_a: [0-9]+-x");
  EXPECT_TRUE(std::regex_match(g_evaluate_got[0], form)) << g_evaluate_got[0];
  EXPECT_TRUE(std::regex_match(g_evaluate_got[1], form)) << g_evaluate_got[1];
  EXPECT_NE(g_evaluate_got[0], g_evaluate_got[1]);

  g_evaluate_got.clear();
  binbuf_eval(buffer("ev_a $0"), 0, nullptr, nullptr);
  // The unresolved word is sent as it stands and ends up as the selector, with a console row as
  // the only sign of the error.
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_a: $0"}));
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{1, nullptr, "\"$\" variable out of range"}}));
}

TEST_F(Evaluate, DollarArgumentsOfBoxText) {
  RecordingConsole console;
  atom args[2] = {asym("x"), asym("y")};
  // Unlike binbuf_eval, which puts 0 for a missing argument, this evaluator keeps the word and
  // reports it with its number.
  eval_atoms("ev_a foo $1 $2 $3 $0", 2, args, nullptr);
  // The list is (0, x, y): $3 is out of range, and so is $0.
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_a: foo x y $3 $0"}));
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"\"$\" variable out of range (3)",
                                                       "\"$\" variable out of range (0)"}));

  // Without arguments the list is empty: every reference is out of range.
  console.clear();
  g_evaluate_got.clear();
  eval_atoms("ev_a $1 $2x", 0, nullptr, nullptr);
  // The two forms fail differently. A plain "$1" stays whole, while "$2x" loses its dollar sign
  // and arrives as "2x", and the console text for it gives no number.
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_a: $1 2x"}));
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"\"$\" variable out of range (1)",
                                                       "\"$\" symbol variable out of range"}));

  // "#i1" and "#f2" placeholders stand for zero.
  console.clear();
  g_evaluate_got.clear();
  // The last argument is the flags value given to the parser, which the other calls leave at 0.
  // "#i1" arrives as a long zero and "#f2x" as a float zero without its x, but "#i0" and "#g1"
  // pass through as symbols.
  eval_atoms("ev_a foo #i1 #f2x #i0 #g1", 0, nullptr, nullptr, 3);
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_a: foo 0 0. #i0 #g1"}));
  EXPECT_TRUE(console.rows().empty());
}

// The receiver errors are the same in both evaluators, except how an atom shows.
TEST_F(Evaluate, ReceiverErrors) {
  // The packed text is what binbuf_make must report and the array text what atombuf_eval must
  // report. They differ only for a literal 1.5, which the packed side shows as "?".
  struct Case {
    const char* text;
    const char* packed;
    const char* array;
  };
  const Case cases[] = {
      {"$2 hi", "7: not a symbol", "7: not a symbol"},
      {"$3 hi", "1.50: not a symbol", "1.50: not a symbol"},
      {"$5 hi", "$5: argument out of range", "$5: argument out of range"},
      {"$1x hi", "ev_ax: no such object", "ev_ax: no such object"},
      {"$7y hi", "$7y: argument out of range", "$7y: argument out of range"},
      {"1 hi", "1: not a symbol", "1: not a symbol"},
      {"1.5 hi", "?: not a symbol", "1.50: not a symbol"},
  };
  // For binbuf_make, $N reads args[N], so entry 0 is never named here: $1 is ev_a, $2 is 7 and $3
  // is 1.5. "$1x" joins to ev_ax, which is unbound, and $5 lies beyond the four entries.
  atom args[4] = {asym("unused"), asym("ev_a"), along(7), afloat(1.5)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (int which = 0; which < 2; ++which) {
      RecordingConsole console;
      g_evaluate_got.clear();
      // The extra message to ev_b shows that a receiver error skips its own line and leaves the
      // next one alone.
      const std::string text = std::string(c.text) + "; ev_b after";
      if (which == 0) {
        binbuf_make(buffer(text), 4, args, nullptr);
      } else {
        // Box text gets (0, arguments...): the same list.
        eval_atoms(text, 3, args + 1, nullptr);
      }
      EXPECT_EQ(g_evaluate_got, std::vector<std::string>{"ev_b: after"});
      ASSERT_EQ(console.rows().size(), 1u);
      EXPECT_EQ(console.rows()[0].text, which == 0 ? c.packed : c.array);
    }
  }
  // An argument that names a receiver.
  g_evaluate_got.clear();
  // $1 resolves to the symbol ev_a, which is bound, so a receiver may come from an argument as
  // well as from the text.
  binbuf_make(buffer("$1 hi"), 4, args, nullptr);
  EXPECT_EQ(g_evaluate_got, std::vector<std::string>{"ev_a: hi"});
}

TEST_F(Evaluate, AtomsThatCannotBeSent) {
  RecordingConsole console;
  binbuf* b = binbuf_new();
  // The object atom is an argument of x, which makes the message to ev_a unsendable. The semicolon
  // after it lets the packed evaluator go on to ev_b.
  atom msg[6] = {asym("ev_a"), asym("x"), aobj(target(1)), asym(";"), asym("ev_b"), asym("y")};
  binbuf_set(b, nullptr, 6, msg);
  void* r = binbuf_eval(b, 0, nullptr, nullptr);
  EXPECT_EQ(g_evaluate_got, std::vector<std::string>{"ev_b: y"});
  EXPECT_EQ(console.texts(), std::vector<std::string>{"evtarget: bad argument"});
  // The value is that of "y" without arguments, 500, so the refused message adds nothing to the
  // result.
  EXPECT_EQ(reinterpret_cast<intptr_t>(r), 500);

  console.clear();
  g_evaluate_got.clear();
  aeval(6, msg, 0, nullptr, nullptr);
  // The array evaluator takes ";" as a symbol: one message to ev_a that is refused.
  EXPECT_EQ(g_evaluate_got, std::vector<std::string>{});
  EXPECT_EQ(console.texts(), std::vector<std::string>{"bad argument (4)"});
  object_free(b);

  // A message whose first atom is an object (an argument) is badly formed.
  console.clear();
  g_evaluate_got.clear();
  // Entry 1 is the object, so "$1 2" turns into a message that begins with an object and has
  // neither a selector nor a leading number. Only "ok" is sent, giving 500.
  atom args[2] = {along(0), aobj(target(1))};
  EXPECT_EQ(binbuf_make(buffer("ev_a $1 2; ev_b ok"), 2, args, nullptr),
            reinterpret_cast<void*>(intptr_t(500)));
  EXPECT_EQ(g_evaluate_got, std::vector<std::string>{"ev_b: ok"});
  EXPECT_EQ(console.texts(), std::vector<std::string>{"badly formed message"});
}

// The capacity counts the atoms of one message without its receiver. With room for 2, "d e" fits
// but "a b c" and "f g h i" don't, so there are two alerts. The refused messages don't stop the
// walk, and the result is that of d with one argument, 501.
TEST_F(Evaluate, AMessageLargerThanTheAreaIsNotSent) {
  RecordingConsole console;
  binbuf* b = buffer("ev_a a b c; ev_a d e, f g h i");
  atom area[2];
  void* r = eval_internal(b->storage, b->type_size, 0, nullptr, nullptr, area, 2);
  EXPECT_EQ(g_evaluate_got, std::vector<std::string>{"ev_a: d e"});
  EXPECT_EQ(g_alerts,
            (std::vector<std::string>{"Message stack overflow", "Message stack overflow"}));
  EXPECT_EQ(reinterpret_cast<intptr_t>(r), 501);

  g_evaluate_got.clear();
  g_alerts.clear();
  // With room for 3, "a b c" just fits and only the four atoms of "f g h i" are refused.
  binbuf_eval_dynamic(b, 0, nullptr, nullptr, 3);
  EXPECT_EQ(g_evaluate_got, (std::vector<std::string>{"ev_a: a b c", "ev_a: d e"}));
  EXPECT_EQ(g_alerts, std::vector<std::string>{"Message stack overflow"});

  // Capacity 0: the buffer's count plus 20, enough for any of its messages.
  g_evaluate_got.clear();
  g_alerts.clear();
  binbuf_eval_dynamic(b, 0, nullptr, nullptr, 0);
  EXPECT_EQ(g_evaluate_got.size(), 3u);
  EXPECT_TRUE(g_alerts.empty());

  // Long messages are sent whole.
  std::string text = "ev_a many";
  for (int i = 0; i < 3000; ++i) text.append(" ").append(std::to_string(i));
  g_evaluate_got.clear();
  binbuf_eval(buffer(text), 0, nullptr, nullptr);
  ASSERT_EQ(g_evaluate_got.size(), 1u);
  // The last nine characters are enough to show that a message of 3001 atoms was not cut short.
  EXPECT_EQ(g_evaluate_got[0].substr(g_evaluate_got[0].size() - 9), "2998 2999");
  EXPECT_TRUE(console.rows().empty());
}

// When nothing is sent the result is null: for empty text, for a receiver with no message, for
// separators alone and for a zero atom count. Otherwise the last message decides, so "ev_b 1 2 3"
// gives its list count, 3.
TEST_F(Evaluate, TheResultIsTheLastMessagesValue) {
  EXPECT_EQ(binbuf_eval(buffer(""), 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(binbuf_eval(buffer("ev_a"), 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(binbuf_eval(buffer(";;,"), 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(binbuf_eval(buffer("ev_a 4; ev_b 1 2 3"), 0, nullptr, nullptr),
            reinterpret_cast<void*>(intptr_t(3)));
  EXPECT_EQ(aeval(0, nullptr, 0, nullptr, target(0)), nullptr);
  binbuf* b = buffer("ev_a 6");
  // The plain eval call takes the packed storage and its type size directly. The int method turns
  // 6 into 60.
  EXPECT_EQ(eval(b->storage, b->type_size, 0, nullptr, nullptr), reinterpret_cast<void*>(60));
}

// The buffer being evaluated may change under the walk: the walk goes on with what it holds,
// or stops when it is gone.
TEST_F(Evaluate, ABufferThatChangesWhileItIsEvaluated) {
  // The grow message appends while the walk is still on the first line. The second line must
  // arrive unharmed although its values have moved, and the appended line is reached as well,
  // which makes three records.
  g_subject = buffer("ev_a grow; ev_a after 1 2.5 x");
  binbuf_eval(g_subject, 0, nullptr, nullptr);
  ASSERT_EQ(g_evaluate_got.size(), 3u);
  EXPECT_EQ(g_evaluate_got[0], "ev_a: grow");
  EXPECT_EQ(g_evaluate_got[1], "ev_a: after 1 2.5. x");
  // Twenty-four characters cover "ev_b: appended 0 1 2 3 4", enough to tell that the new message
  // starts correctly.
  EXPECT_EQ(g_evaluate_got[2].substr(0, 24), "ev_b: appended 0 1 2 3 4");

  g_evaluate_got.clear();
  g_subject = buffer("ev_a clear; ev_b never");
  binbuf_eval(g_subject, 0, nullptr, nullptr);
  EXPECT_EQ(g_evaluate_got, std::vector<std::string>{"ev_a: clear"});

  g_evaluate_got.clear();
  g_subject = buffer("ev_a free, more; ev_b never");
  // Set before the evaluation, because the buffer dies during it and the fixture's destructor must
  // not free it again.
  g_subject_freed = g_subject;
  binbuf_eval(g_subject, 0, nullptr, nullptr);
  // Once the buffer is gone neither the comma's message nor the next line is sent, so "more" and
  // "never" are both absent.
  EXPECT_EQ(g_evaluate_got, std::vector<std::string>{"ev_a: free"});
  g_subject = nullptr;
}

// The output has ten entries: a counter, then up to nine input atoms, then zeros. The counter's
// start value depends on earlier calls, so the test only checks that it rises by one from the
// first call to the second.
TEST(Argpad, PadsToTenWithACounterFirst) {
  atom in[12];
  for (int i = 0; i < 12; ++i) atom_setlong(&in[i], 100 + i);
  atom out[ARGPAD_COUNT];
  long c = 0;
  argpad(0, nullptr, &c, out);
  EXPECT_EQ(c, 10);
  const int32_t first = out[0].value.w_long;
  for (int i = 1; i < 10; ++i) EXPECT_EQ(out[i].value.w_long, 0);
  argpad(12, in, &c, out);
  EXPECT_EQ(c, 10);
  EXPECT_EQ(out[0].type, ATYPE_LONG);
  EXPECT_EQ(out[0].value.w_long, first + 1);
  // Twelve atoms go in but nine fit after the counter, so out[1] is 100 and out[9] is 108. The
  // last three are dropped.
  for (int i = 1; i < 10; ++i) EXPECT_EQ(out[i].value.w_long, 100 + i - 1);
  argpad(2, in, &c, out);
  EXPECT_EQ(out[2].value.w_long, 101);
  // The previous call left 102 in this entry, so the zero shows that padding overwrites what was
  // there.
  EXPECT_EQ(out[3].value.w_long, 0);
}

// The atom must be a symbol that begins with a hash followed directly by a digit, and whatever
// comes later is ignored, so "#0x" counts. A digit before the hash, a long and a null pointer all
// give 0.
TEST(Ispound, NamesHashAndADigit) {
  struct Case {
    atom a;
    long pound;
  };
  const Case cases[] = {{asym("#1"), 1}, {asym("#0x"), 1}, {asym("#12"), 1}, {asym("#"), 0},
                        {asym("#a"), 0}, {asym("1#"), 0},  {along(1), 0}};
  for (const Case& c : cases) EXPECT_EQ(ispound(&c.a), c.pound);
  EXPECT_EQ(ispound(nullptr), 0);
}

}  // namespace
