// Atoms: setters, conversions with their console warnings, argument getters, class tests on
// object atoms, copying and the dynamic arrays.
#include "kernel/runtime/atom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::atyped;
using zub::test::ConsoleRow;
using zub::test::RecordingConsole;

TEST(Atom, SettersWriteTypeAndValue) {
  atom a{};
  EXPECT_EQ(atom_setlong(&a, -7), ERR_NONE);
  EXPECT_EQ(a.type, ATYPE_LONG);
  EXPECT_EQ(a.value.w_long, -7);
  EXPECT_EQ(atom_setfloat(&a, 0.1), ERR_NONE);
  EXPECT_EQ(a.type, ATYPE_FLOAT);
  EXPECT_EQ(a.value.w_float, 0.1f);
  EXPECT_EQ(atom_getfloat(&a), 0.1f);
  EXPECT_NE(double(atom_getfloat(&a)), 0.1);  // the 32-bit value, not the double
  EXPECT_EQ(atom_setsym(&a, ps_bang), ERR_NONE);
  EXPECT_EQ(a.type, ATYPE_SYMBOL);
  EXPECT_EQ(a.value.w_sym, ps_bang);
  // Never given a value, since only its address is stored and compared.
  int dummy;
  EXPECT_EQ(atom_setobj(&a, &dummy), ERR_NONE);
  EXPECT_EQ(a.type, ATYPE_OBJECT);
  EXPECT_EQ(atom_getobj(&a), &dummy);

  EXPECT_EQ(atom_setlong(nullptr, 1), ERR_INVALID_PTR);
  EXPECT_EQ(atom_setfloat(nullptr, 1), ERR_INVALID_PTR);
  EXPECT_EQ(atom_setsym(nullptr, ps_bang), ERR_INVALID_PTR);
  EXPECT_EQ(atom_setobj(nullptr, &dummy), ERR_INVALID_PTR);
}

TEST(Atom, ConversionTable) {
  int dummy;
  atom obj;
  atom_setobj(&obj, &dummy);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row is one atom read through every getter. Reading as a long cuts toward zero (-2.7 gives
  // -2), a symbol counts as the number it starts with ("12abc" gives 12), and anything that is not
  // a symbol reads as ps_ when a symbol is asked for.
  struct Case {
    const char* what;
    atom a;
    int32_t as_long;
    float as_float;
    symbol* as_sym;
    uint16_t type;
  };
  const Case cases[] = {
      {"long", along(5), 5, 5.0f, ps_, ATYPE_LONG},
      {"negative float", afloat(-2.7), -2, -2.7f, ps_, ATYPE_FLOAT},
      {"float", afloat(3.99), 3, 3.99f, ps_, ATYPE_FLOAT},
      {"number symbol", asym("42"), 42, 42.0f, gensym("42"), ATYPE_SYMBOL},
      {"number and letters", asym("12abc"), 12, 12.0f, gensym("12abc"), ATYPE_SYMBOL},
      {"decimal symbol", asym("-3.75"), -3, -3.75f, gensym("-3.75"), ATYPE_SYMBOL},
      {"object", obj, 0, 0.0f, ps_, ATYPE_OBJECT},
      {"semicolon", atyped(ATYPE_SEMICOLON), 0, 0.0f, ps_, ATYPE_SEMICOLON},
      {"nothing", atyped(ATYPE_NOTHING), 0, 0.0f, ps_, ATYPE_NOTHING},
      // Out of range values saturate instead of being undefined.
      {"huge float", afloat(1e10), INT32_MAX, 1e10f, ps_, ATYPE_FLOAT},
      {"huge negative", afloat(-1e10), INT32_MIN, -1e10f, ps_, ATYPE_FLOAT},
      {"huge number symbol", asym("99999999999"), INT32_MAX, 99999999999.0f, gensym("99999999999"),
       ATYPE_SYMBOL},
  };
  // Listens during the whole table: none of these conversions may warn, not even "12abc", whose
  // leading digits are enough.
  RecordingConsole console;
  for (const Case& c : cases) {
    EXPECT_EQ(atom_getlong(&c.a), c.as_long) << c.what;
    EXPECT_EQ(atom_getfloat(&c.a), c.as_float) << c.what;
    EXPECT_EQ(atom_getsym(&c.a), c.as_sym) << c.what;
    EXPECT_EQ(atom_gettype(&c.a), c.type) << c.what;
  }
  // The streamed text is evaluated only when the expectation fails, so indexing the first row is
  // valid there.
  EXPECT_TRUE(console.rows().empty()) << console.texts()[0];

  // Kept out of the table because NaN never compares equal to itself, so the float column could
  // not be checked.
  atom not_a_number = afloat(nan);
  EXPECT_EQ(atom_getlong(&not_a_number), 0);
  EXPECT_EQ(atom_getlong(nullptr), 0);
  EXPECT_EQ(atom_getfloat(nullptr), 0.0f);
  EXPECT_EQ(atom_getsym(nullptr), ps_);
  EXPECT_EQ(atom_getobj(nullptr), nullptr);
  EXPECT_EQ(atom_gettype(nullptr), 0);
  atom five = along(5);
  EXPECT_EQ(atom_getobj(&five), nullptr);
}

TEST(Atom, SymbolsThatAreNoNumberWarn) {
  RecordingConsole console;
  atom abc = asym("abc");
  atom empty = asym("");
  EXPECT_EQ(atom_getlong(&abc), 0);
  EXPECT_EQ(atom_getfloat(&abc), 0.0f);
  EXPECT_EQ(atom_getlong(&empty), 0);
  // One row for each read that found no number, so reading abc twice warns twice. The empty symbol
  // leaves nothing in front of the colon.
  std::vector<ConsoleRow> expected = {
      {2, nullptr, "abc: bad number"},
      {2, nullptr, "abc: bad number"},
      {2, nullptr, ": bad number"},
  };
  EXPECT_EQ(console.rows(), expected);
}

TEST(Atom, CharFix) {
  // Longs are limited to 0 through 255. Floats are multiplied by 255, cut to a whole number and
  // limited: 0.5 gives 127.5 and so 127, 0.999 gives 254.745 and so 254. Symbols give 0 even when
  // they spell a number, and so does NaN.
  struct Case {
    atom a;
    uint8_t expected;
  };
  const Case cases[] = {
      {along(300), 255},         {along(-5), 0},       {along(128), 128},
      {afloat(0.5), 127},        {afloat(2.0), 255},   {afloat(1.0), 255},
      {afloat(-0.1), 0},         {afloat(0.999), 254}, {asym("200"), 0},
      {afloat(std::nan("")), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(atom_getcharfix(&c.a), c.expected) << atom_getfloat(&c.a);
  EXPECT_EQ(atom_getcharfix(nullptr), 0);
}

TEST(Atom, ArgumentGetters) {
  RecordingConsole console;  // reading "x" as a number warns
  atom av[3] = {along(4), afloat(0.1), asym("x")};
  struct Case {
    int32_t idx;
    int32_t ac;
    bool null_argv;
    zub_err result;
  };
  const Case cases[] = {
      {0, 3, false, 0},   {2, 3, false, 0},  {3, 3, false, -1},
      {-1, 3, false, -1}, {0, 0, false, -1}, {0, 3, true, -1},
  };
  for (const Case& c : cases) {
    const atom* argv = c.null_argv ? nullptr : av;
    // Start values that no atom in av yields. After a refused index they must still be there, so a
    // caller can set a default first and ignore the error.
    int32_t l = -99;
    float f = -99.0f;
    double d = -99.0;
    symbol* s = ps_int;
    EXPECT_EQ(atom_arg_getlong(&l, c.idx, c.ac, argv), c.result) << c.idx << "/" << c.ac;
    EXPECT_EQ(atom_arg_getfloat(&f, c.idx, c.ac, argv), c.result);
    EXPECT_EQ(atom_arg_getdouble(&d, c.idx, c.ac, argv), c.result);
    EXPECT_EQ(atom_arg_getsym(&s, c.idx, c.ac, argv), c.result);
    if (c.result != 0) {
      EXPECT_EQ(l, -99);
      EXPECT_EQ(f, -99.0f);
      EXPECT_EQ(d, -99.0);
      EXPECT_EQ(s, ps_int);
    }
  }
  int32_t l = 0;
  double d = 0;
  symbol* s = nullptr;
  EXPECT_EQ(atom_arg_getlong(&l, 1, 3, av), 0);
  EXPECT_EQ(l, 0);  // 0.1 truncated
  EXPECT_EQ(atom_arg_getdouble(&d, 1, 3, av), 0);
  EXPECT_EQ(d, double(0.1f));  // read through the 32-bit value
  EXPECT_EQ(atom_arg_getsym(&s, 2, 3, av), 0);
  EXPECT_EQ(s, gensym("x"));
  EXPECT_EQ(atom_arg_getsym(&s, 0, 3, av), 0);
  // Success means that the index exists, not that the types match: the long at index 0 reads as
  // ps_ with result 0.
  EXPECT_EQ(s, ps_);
  EXPECT_EQ(atom_arg_getlong(nullptr, 0, 3, av), -1);
}

// A class record and an object that points into its message list, as classes lay them out,
// known to the registry of live objects while it exists.
struct FakeObject {
  // The fields are laid out so that the class can be found from the object alone: obj.messlist
  // points at list[1], and the entry just before it holds the class pointer.
  zubclass cls{};
  messlist list[3]{};
  object obj{};
  explicit FakeObject(const char* classname) {
    cls.name = gensym(classname);
    // This entry carries a zubclass pointer in a field typed as a symbol, hence the cast.
    list[0].sym = reinterpret_cast<symbol*>(&cls);
    obj.messlist = &list[1];
    obj.magic = OBJECT_MAGIC;
    // Registered last, when the class, the list and the magic are all in place.
    zub::object_mark_live(&obj);
  }
  // The object lives on the stack, so its address must leave the registry before another object
  // can occupy it.
  ~FakeObject() { zub::object_mark_dead(&obj); }
};

TEST(Atom, ObjectClassTests) {
  FakeObject dict("dictionary"), str("string"), arr("atomarray");
  atom a;
  atom_setobj(&a, &dict.obj);
  EXPECT_TRUE(atomisdictionary(&a));
  EXPECT_FALSE(atomisstring(&a));
  EXPECT_FALSE(atomisatomarray(&a));
  // A match returns the object itself rather than a flag; a class name that differs gives null.
  EXPECT_EQ(atom_getobjclass(&a, gensym("dictionary")), &dict.obj);
  EXPECT_EQ(atom_getobjclass(&a, gensym("string")), nullptr);
  atom_setobj(&a, &str.obj);
  EXPECT_TRUE(atomisstring(&a));
  atom_setobj(&a, &arr.obj);
  EXPECT_TRUE(atomisatomarray(&a));
  EXPECT_EQ(object_classname(&arr.obj), gensym("atomarray"));
  EXPECT_EQ(object_class(&arr.obj), &arr.cls);

  // An object that is no longer valid (freed: gone from the registry; or its magic cleared)
  // and a null object are never looked into.
  zub::object_mark_dead(&str.obj);
  atom_setobj(&a, &str.obj);
  EXPECT_FALSE(atomisstring(&a));
  EXPECT_EQ(atom_getobjclass(&a, gensym("string")), nullptr);
  EXPECT_EQ(object_classname(&str.obj), ps_);
  // This object is still registered, so only the cleared magic can make the tests below fail to
  // recognise it. The freed case above is the reverse: magic intact, registry entry gone.
  dict.obj.magic = 0;
  atom_setobj(&a, &dict.obj);
  EXPECT_FALSE(atomisdictionary(&a));
  EXPECT_EQ(atom_getobjclass(&a, gensym("dictionary")), nullptr);
  EXPECT_EQ(object_class(&dict.obj), nullptr);
  EXPECT_EQ(object_classname(&dict.obj), ps_);
  atom_setobj(&a, nullptr);
  EXPECT_FALSE(atomisstring(&a));
  EXPECT_EQ(atom_getobjclass(&a, gensym("dictionary")), nullptr);
  EXPECT_EQ(object_classname(nullptr), ps_);
  // Not an object atom at all, even when the value word looks like one.
  atom s = asym("dictionary");
  EXPECT_FALSE(atomisdictionary(&s));
  EXPECT_EQ(atom_getobjclass(&s, gensym("dictionary")), nullptr);
  EXPECT_FALSE(atomisstring(nullptr));
}

TEST(Atom, CopyHandlesOverlap) {
  atom v[5];
  for (int i = 0; i < 5; ++i) atom_setlong(&v[i], i);
  // The arguments are count, source, destination. Copying upward one atom at a time from the front
  // would spread the first value over the whole array and give 0 0 0 0 0; the expected 0 0 1 2 3
  // needs a copy that allows overlap.
  atom_copy(4, v, v + 1);
  std::vector<int32_t> got;
  for (const atom& a : v) got.push_back(atom_getlong(&a));
  EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 1, 2, 3}));
  // The same overlap downward: 0 1 2 3 moves back to the front and the last atom keeps its 3.
  atom_copy(4, v + 1, v);
  got.clear();
  for (const atom& a : v) got.push_back(atom_getlong(&a));
  EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 3}));
  // With a count of zero or less nothing is copied, so even a null destination is accepted.
  atom_copy(0, v, nullptr);
  atom_copy(-1, v, v + 1);
}

TEST(Atom, DynamicArrays) {
  atom local[16];
  // The caller's array is handed back while the count fits, with 16 of 16 still fitting, and also
  // for zero and negative counts. One more atom needs a block of its own.
  EXPECT_EQ(atom_dynamic_start(local, 16, 16), local);
  EXPECT_EQ(atom_dynamic_start(local, 16, 0), local);
  EXPECT_EQ(atom_dynamic_start(local, 16, -3), local);
  atom* heap = atom_dynamic_start(local, 16, 17);
  ASSERT_NE(heap, nullptr);
  EXPECT_NE(heap, local);
  for (int i = 0; i < 17; ++i) atom_setlong(&heap[i], i);  // room for all of them
  EXPECT_EQ(atom_getlong(&heap[16]), 16);
  // The block is listed as live until atom_dynamic_end releases it, which shows that the heap path
  // really frees.
  EXPECT_TRUE(zub::live_blocks().is_live(heap));
  atom_dynamic_end(local, heap);
  EXPECT_FALSE(zub::live_blocks().is_live(heap));
  atom_dynamic_end(local, local);  // the caller's own array is never freed
  atom_dynamic_end(local, nullptr);
}

TEST(Atom, PostDictionaryWithoutWriterPostsNothing) {
  RecordingConsole console;
  EXPECT_EQ(postdictionary(nullptr), 0);
  EXPECT_TRUE(console.rows().empty());
}

}  // namespace
