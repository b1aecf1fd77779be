// Calling a gimme-back method function directly with atoms built from plain values, C arrays,
// text, message buffers, attribute values, object values and format letters.
#include "kernel/runtime/callmethod.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"

namespace {

using zub::test::S;
using zub::test::same_atom;

// What the recording method saw in its last call.
struct Seen {
  int calls = 0;
  void* x = nullptr;
  symbol* s = nullptr;
  // -1 tells a method that never ran from one called with no atoms.
  long ac = -1;
  atom* av = nullptr;
  atom* rv = nullptr;
  bool heap_block = false;  // the atoms were a sysmem block during the call
  // A copy, since av may point to freed or reused memory once the call is over.
  std::vector<atom> atoms;
};
Seen g_seen;
std::function<void()> g_inside;  // runs inside the method, after recording

// Notes its arguments in g_seen, puts the atom count into rv and answers 77 in the low half of a
// wider number, so a caller that passes on all 64 bits is caught.
long record(void* x, symbol* s, long ac, atom* av, atom* rv) {
  ++g_seen.calls;
  g_seen.x = x;
  g_seen.s = s;
  g_seen.ac = ac;
  g_seen.av = av;
  g_seen.rv = rv;
  // Must be asked during the call: the generation of a live sysmem block is not 0, but it is 0
  // again once the block is freed.
  g_seen.heap_block = av && zub::sysmem_generation(av) != 0;
  g_seen.atoms.assign(av, av + (ac > 0 && av ? ac : 0));
  if (rv) atom_setlong(rv, int32_t(ac));
  // Comes last so that the hook can read g_seen and may itself start a call that overwrites it.
  if (g_inside) g_inside();
  // A result wider than 32 bits: only its low half is the answer.
  return (long(1) << 40) | 77;
}
const method kRecord = zub::to_method(&record);

// Short names for the test tables.
using namespace zub::test::shorthand;
constexpr auto& CallmethodSy = zub::test::asym;

// std::to_string writes floats with six decimals, so 1.5 becomes 1.500000 in the expected texts.
// Kinds without a case show as ? and their type number.
std::string callmethod_describe(const std::vector<atom>& v) {
  std::string out;
  for (const atom& a : v) {
    if (!out.empty()) out += ' ';
    switch (a.type) {
      case ATYPE_LONG:
        out += std::to_string(a.value.w_long);
        break;
      case ATYPE_FLOAT:
        out += std::to_string(a.value.w_float);
        break;
      case ATYPE_SYMBOL:
        out += a.value.w_sym->name;
        break;
      case ATYPE_OBJECT:
        out += "<obj>";
        break;
      default:
        out.append("?").append(std::to_string(a.type));
    }
  }
  return out;
}

// A source object with a value ("getvalueof", counting its calls) and a long attribute.
struct Source {
  object ob;
  int32_t level;
};
int g_getvalueof_calls = 0;
// Fills the caller's atoms, or allocates two when the count is 0 or the pointer null; that block
// is left for the caller to free. An area passed in must have room for two atoms.
long source_getvalueof(Source* x, long* ac, atom** av) {
  ++g_getvalueof_calls;
  if (!*ac || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(2 * sizeof(atom)));
    if (!*av) return ERR_OUT_OF_MEMORY;
  }
  *ac = 2;
  atom_setlong(&(*av)[0], x->level);
  atom_setsym(&(*av)[1], gensym("up"));
  return 0;
}
zubclass* source_class() {
  // The static local runs the lambda once, so the class is registered a single time however many
  // tests build a Source.
  static zubclass* c = [] {
    zubclass* k = class_new("callmethod_source", nullptr, nullptr, sizeof(Source), nullptr, 0);
    class_addmethod(k, zub::direct_method<&source_getvalueof>(), "getvalueof", ATYPE_CANT, 0);
    class_addattr(
        k, attr_offset_new("level", S("long"), 0, nullptr, nullptr, long(offsetof(Source, level))));
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

class CallMethod : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals outlive each test, so they are reset before the next one counts calls.
    g_seen = Seen();
    g_inside = nullptr;
    g_getvalueof_calls = 0;
    x = object_alloc(source_class());
    static_cast<Source*>(x)->level = 12;
  }
  void TearDown() override {
    // The hook may hold references to locals of a test that has ended, so it is dropped before
    // anything else can call it.
    g_inside = nullptr;
    object_free(x);
  }
  void* x = nullptr;
  atom rv{};
};

TEST_F(CallMethod, TypedCallPassesExactlyItsArgumentsAndAnswersTheLow32Bits) {
  atom three[3] = {L(1), F(2.5f), CallmethodSy("c")};
  // record() answers (1 << 40) | 77; keeping the low 32 bits leaves 77. The atoms go through
  // uncopied, so av is the array itself.
  EXPECT_EQ(call_method_typed(kRecord, x, S("go"), 3, three, &rv), 77);
  EXPECT_EQ(g_seen.x, x);
  EXPECT_EQ(g_seen.s, S("go"));
  EXPECT_EQ(g_seen.ac, 3);
  EXPECT_EQ(g_seen.av, three);
  EXPECT_EQ(g_seen.rv, &rv);
  EXPECT_EQ(rv.value.w_long, 3);
  EXPECT_EQ(call_method_typed(nullptr, x, S("go"), 3, three, &rv), ERR_INVALID_PTR);
  EXPECT_EQ(g_seen.calls, 1);
}

TEST_F(CallMethod, EachPlainValueBecomesOneAtom) {
  int dummy = 0;
  struct Case {
    const char* name;
    std::function<zub_err()> call;
    atom expected;
  } cases[] = {
      {"char 200 is not -56", [&] { return call_method_char(kRecord, x, S("m"), 200, &rv); },
       L(200)},
      {"long", [&] { return call_method_long(kRecord, x, S("m"), -70000, &rv); }, L(-70000)},
      {"float", [&] { return call_method_float(kRecord, x, S("m"), 0.5f, &rv); }, F(0.5f)},
      {"double narrowed", [&] { return call_method_double(kRecord, x, S("m"), 0.1, &rv); },
       F(0.1f)},
      {"symbol", [&] { return call_method_sym(kRecord, x, S("m"), S("hi"), &rv); }, CallmethodSy("hi")},
      {"object", [&] { return call_method_obj(kRecord, x, S("m"), &dummy, &rv); }, O(&dummy)},
  };
  for (const Case& c : cases) {
    // Cleared for each case, or the atoms of the one before could pass for this one's.
    g_seen = Seen();
    EXPECT_EQ(c.call(), 77) << c.name;
    ASSERT_EQ(g_seen.atoms.size(), 1u) << c.name;
    EXPECT_TRUE(same_atom(g_seen.atoms[0], c.expected)) << c.name << ": " << callmethod_describe(g_seen.atoms);
  }
}

TEST_F(CallMethod, ArrayMembersMakeOneAtomPerValue) {
  // 200 and 255 would come out as -56 and -1 if the bytes were read as signed.
  const uint8_t chars[3] = {0, 200, 255};
  const int32_t longs[3] = {-1, 0, 2000000000};
  const float floats[3] = {0.25f, -1.5f, 3.0f};
  const double doubles[3] = {0.1, 1e10, -2.0};
  symbol* const syms[3] = {S("a"), S("b"), S("c")};
  int o1 = 0, o2 = 0, o3 = 0;
  void* const objs[3] = {&o1, &o2, &o3};
  struct Case {
    const char* name;
    std::function<zub_err()> call;
    std::vector<atom> expected;
  } cases[] = {
      {"char",
       [&] { return call_method_char_array(kRecord, x, S("m"), 3, chars, &rv); },
       {L(0), L(200), L(255)}},
      {"long",
       [&] { return call_method_long_array(kRecord, x, S("m"), 3, longs, &rv); },
       {L(-1), L(0), L(2000000000)}},
      {"float",
       [&] { return call_method_float_array(kRecord, x, S("m"), 3, floats, &rv); },
       {F(0.25f), F(-1.5f), F(3.0f)}},
      {"double",
       [&] { return call_method_double_array(kRecord, x, S("m"), 3, doubles, &rv); },
       {F(0.1f), F(1e10f), F(-2.0f)}},
      {"symbol",
       [&] { return call_method_sym_array(kRecord, x, S("m"), 3, syms, &rv); },
       {CallmethodSy("a"), CallmethodSy("b"), CallmethodSy("c")}},
      {"object",
       [&] { return call_method_obj_array(kRecord, x, S("m"), 3, objs, &rv); },
       {O(&o1), O(&o2), O(&o3)}},
  };
  for (const Case& c : cases) {
    g_seen = Seen();
    EXPECT_EQ(c.call(), 77) << c.name;
    ASSERT_EQ(g_seen.atoms.size(), 3u) << c.name;
    for (size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(same_atom(g_seen.atoms[i], c.expected[i])) << c.name << " " << i;
  }

  // No values, or no array: the method still runs, with no atoms.
  g_seen = Seen();
  EXPECT_EQ(call_method_long_array(kRecord, x, S("m"), 0, longs, &rv), 77);
  EXPECT_EQ(g_seen.ac, 0);
  // The null array wins over the count of 5: the method gets 0 atoms, not 5 unreadable ones.
  EXPECT_EQ(call_method_long_array(kRecord, x, S("m"), 5, nullptr, &rv), 77);
  EXPECT_EQ(g_seen.ac, 0);
  EXPECT_EQ(call_method_long_array(nullptr, x, S("m"), 3, longs, &rv), ERR_INVALID_PTR);
}

TEST_F(CallMethod, UpTo2048ValuesUseTheOwnAreaAndMoreAreAllocatedForTheCall) {
  std::vector<int32_t> values(3000);
  // Every place holds another value, so a shifted or cut copy shows: the last one is 2047 * 3 =
  // 6141 in the first call and 2999 * 3 = 8997 in the second.
  for (size_t i = 0; i < values.size(); ++i) values[i] = int32_t(i) * 3;

  EXPECT_EQ(call_method_long_array(kRecord, x, S("m"), 2048, values.data(), &rv), 77);
  ASSERT_EQ(g_seen.ac, 2048);
  // At 2048 atoms the area is not a sysmem block; its address is kept to show that 3000 atoms went
  // elsewhere.
  EXPECT_FALSE(g_seen.heap_block);
  EXPECT_EQ(g_seen.atoms[2047].value.w_long, 2047 * 3);
  atom* area = g_seen.av;

  EXPECT_EQ(call_method_long_array(kRecord, x, S("m"), 3000, values.data(), &rv), 77);
  ASSERT_EQ(g_seen.ac, 3000);
  EXPECT_TRUE(g_seen.heap_block);
  EXPECT_NE(g_seen.av, area);
  EXPECT_EQ(g_seen.atoms[2999].value.w_long, 2999 * 3);
  EXPECT_EQ(zub::sysmem_generation(g_seen.av), 0u) << "the allocated atoms are freed after";
}

TEST_F(CallMethod, AMethodThatCallsAgainGetsAreasOfItsOwn) {
  const int32_t outer[3] = {1, 2, 3};
  const int32_t inner[2] = {9, 9};
  atom* outer_av = nullptr;
  std::vector<atom> inner_atoms;
  int depth = 0;
  atom* inner_av = nullptr;
  g_inside = [&] {
    // The hook also runs inside the inner call; depth lets only the first pass through and stops
    // the recursion.
    if (depth++ > 0) return;
    // Saved before the nested call, which replaces everything in g_seen.
    outer_av = g_seen.av;
    call_method_long_array(kRecord, x, S("inner"), 2, inner, nullptr);
    inner_atoms = g_seen.atoms;
    inner_av = g_seen.av;
  };
  call_method_long_array(kRecord, x, S("outer"), 3, outer, &rv);
  ASSERT_NE(outer_av, nullptr);
  EXPECT_EQ(callmethod_describe(inner_atoms), "9 9");
  EXPECT_NE(inner_av, outer_av);
  // The outer call's atoms were not overwritten by the inner one.
  EXPECT_EQ(outer_av[0].value.w_long, 1);
  EXPECT_EQ(outer_av[2].value.w_long, 3);
}

TEST_F(CallMethod, AtomsFromTextBuffersValuesAndFormats) {
  // The semicolon becomes an atom of its own, which makes four. Parsed atoms are in a sysmem block
  // even when there are this few, and it is freed after the call.
  EXPECT_EQ(call_method_parse(kRecord, x, S("m"), "set 1 2.5 ;", &rv), 77);
  ASSERT_EQ(g_seen.atoms.size(), 4u);
  EXPECT_EQ(callmethod_describe({g_seen.atoms[0], g_seen.atoms[1]}), "set 1");
  EXPECT_EQ(g_seen.atoms[2].type, ATYPE_FLOAT);
  EXPECT_EQ(g_seen.atoms[3].type, ATYPE_SEMICOLON);
  EXPECT_TRUE(g_seen.heap_block);
  EXPECT_EQ(zub::sysmem_generation(g_seen.av), 0u);

  EXPECT_EQ(call_method_parse(kRecord, x, S("m"), "", &rv), 77);
  EXPECT_EQ(g_seen.ac, 0);

  binbuf* b = binbuf_new();
  atom list[3] = {CallmethodSy("a"), L(5), F(1.5f)};
  binbuf_set(b, nullptr, 3, list);
  EXPECT_EQ(call_method_binbuf(kRecord, x, S("m"), b, &rv), 77);
  EXPECT_EQ(callmethod_describe(g_seen.atoms), "a 5 1.500000");
  object_free(b);

  // The null is the object handed to the method; x is only the source of the value. The attribute
  // gives one atom, getvalueof the two that source_getvalueof() fills in.
  EXPECT_EQ(call_method_attrval(kRecord, nullptr, S("m"), S("level"), x, &rv), 77);
  EXPECT_EQ(callmethod_describe(g_seen.atoms), "12");
  EXPECT_EQ(call_method_objval(kRecord, nullptr, S("m"), x, &rv), 77);
  EXPECT_EQ(callmethod_describe(g_seen.atoms), "12 up");

  // rv comes before the format because the values are variadic and must be last. The letters l, f
  // and s take the long 3, the double 0.5 and the symbol z in this order.
  EXPECT_EQ(call_method_format(kRecord, x, S("m"), &rv, "lfs", 3L, 0.5, S("z")), 77);
  EXPECT_EQ(callmethod_describe(g_seen.atoms), "3 0.500000 z");
}

TEST_F(CallMethod, WithoutAFunctionTheAtomsAreStillBuiltAndReleased) {
  // The source is still asked once, so the atoms are made before the missing function is noticed.
  EXPECT_EQ(call_method_objval(nullptr, nullptr, S("m"), x, &rv), ERR_INVALID_PTR);
  EXPECT_EQ(g_getvalueof_calls, 1);
  EXPECT_EQ(call_method_parse(nullptr, x, S("m"), "a b c", &rv), ERR_INVALID_PTR);
  EXPECT_EQ(call_method_format(nullptr, x, S("m"), &rv, "ss", S("a"), S("b")), ERR_INVALID_PTR);
  // 3000 is above 2048, so this takes the path that allocates.
  std::vector<int32_t> many(3000, 1);
  EXPECT_EQ(call_method_long_array(nullptr, x, S("m"), 3000, many.data(), &rv), ERR_INVALID_PTR);
  EXPECT_EQ(g_seen.calls, 0);
}

}  // namespace
