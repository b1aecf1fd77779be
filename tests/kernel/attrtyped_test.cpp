// Typed attribute access: single values and arrays read and written with one call, their
// conversions and failure answers, and the helpers that give an attribute a clip or proc filter.
#include "kernel/runtime/attrtyped.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"

namespace {

using zub::test::S;

// Fields of different widths, so that the tests can see what each conversion really leaves in
// memory.
struct Item {
  object ob;
  int32_t l;
  uint8_t c;
  double d;
  int32_t five[5];
};

// A getter that ignores the caller's array and always hands out one of its own.
long allocating_get(void*, void*, long* ac, atom** av) {
  *av = static_cast<atom*>(sysmem_newptr(2 * sizeof(atom)));
  *ac = 2;
  // Two different numbers show which atom a single-value read takes. The array comes from
  // sysmem_newptr so that the reader can release it with sysmem_freeptr.
  atom_setlong(&(*av)[0], 7);
  atom_setlong(&(*av)[1], 8);
  return 0;
}

// Built once and shared by the items of all tests, so a change to one of its attributes, such as a
// filter, outlives the item it was made through.
zubclass* item_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("attrtyped_item", nullptr, nullptr, sizeof(Item), nullptr, 0);
    auto add = [k](void* a) { class_addattr(k, a); };
    add(attr_offset_new("l", S("long"), 0, nullptr, nullptr, long(offsetof(Item, l))));
    add(attr_offset_new("c", S("char"), 0, nullptr, nullptr, long(offsetof(Item, c))));
    add(attr_offset_new("d", S("float64"), 0, nullptr, nullptr, long(offsetof(Item, d))));
    // The 0 stands where the offset of a count field would go; Item has no such field for this
    // array.
    add(attr_offset_array_new("five", S("long"), 5, 0, nullptr, nullptr, 0,
                              long(offsetof(Item, five))));
    // Shares its offset with "l", but its reads go through allocating_get and so do not depend on
    // that field.
    add(attr_offset_new("mine", S("long"), 0, zub::to_method(&allocating_get), nullptr,
                        long(offsetof(Item, l))));
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// Each test gets an item and, on an own attribute, a value of any length and type.
class AttrTyped : public ::testing::Test {
 protected:
  void SetUp() override { x = static_cast<Item*>(object_alloc(item_class())); }
  void TearDown() override { object_free(x); }
  // The attribute gets no offset, so its value lives in the attribute and not in a field of Item.
  // A failed ASSERT here ends only this helper, and the calling test goes on.
  void own(const char* name, const char* type) {
    ASSERT_EQ(object_addattr(x, attribute_new(name, S(type), 0, nullptr, nullptr)), 0);
  }
  Item* x = nullptr;
};

TEST_F(AttrTyped, MissingAttributesReadAsNothing) {
  EXPECT_EQ(object_attr_getlong(x, S("nosuch")), 0);
  EXPECT_EQ(object_attr_getfloat(x, S("nosuch")), 0.0f);
  EXPECT_EQ(object_attr_getsym(x, S("nosuch")), nullptr);
  EXPECT_EQ(object_attr_getchar(x, S("nosuch")), 0);
  EXPECT_EQ(object_attr_getobj(x, S("nosuch")), nullptr);
  // Filled with 5 beforehand, so the check below can tell an untouched array from one that was
  // cleared.
  int32_t out[2] = {5, 5};
  EXPECT_EQ(object_attr_getlong_array(x, S("nosuch"), 2, out), 0);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(object_attr_getlong(nullptr, S("l")), 0);
  EXPECT_EQ(object_attr_getlong(x, nullptr), 0);
}

TEST_F(AttrTyped, SettersRefuseNullArgumentsAndMissingAttributes) {
  int32_t v[1] = {1};
  EXPECT_EQ(object_attr_setlong(nullptr, S("l"), 1), -1);
  EXPECT_EQ(object_attr_setsym(x, nullptr, S("a")), -1);
  EXPECT_EQ(object_attr_setlong_array(x, S("five"), 1, nullptr), -1);
  EXPECT_EQ(object_attr_setlong_array(nullptr, S("five"), 1, v), -1);
  // A negative count is refused, while a count of 0 is valid and empties the value.
  EXPECT_EQ(object_attr_setlong_array(x, S("five"), -1, v), -1);
  EXPECT_EQ(object_attr_setfloat(x, S("nosuch"), 1.0f), -1);
}

TEST_F(AttrTyped, SingleValuesConvertThroughAtoms) {
  // Too large for 16 bits, so a narrower step on the way would show; it is also exact as a 32-bit
  // float, which the last check of this group needs.
  EXPECT_EQ(object_attr_setlong(x, S("l"), -70000), 0);
  EXPECT_EQ(x->l, -70000);
  EXPECT_EQ(object_attr_getlong(x, S("l")), -70000);
  EXPECT_EQ(object_attr_getfloat(x, S("l")), -70000.0f);

  // A signed 8-bit 200 is -56: a long attribute holds -56, a char attribute its low 8 bits.
  EXPECT_EQ(object_attr_setchar(x, S("l"), int8_t(-56)), 0);
  EXPECT_EQ(x->l, -56);
  EXPECT_EQ(object_attr_setchar(x, S("c"), int8_t(-56)), 0);
  EXPECT_EQ(x->c, 200);
  // The field holds the byte 200. Read as a long it stays 200; read as a signed char the same bits
  // give 200 - 256 = -56.
  EXPECT_EQ(object_attr_getlong(x, S("c")), 200);
  EXPECT_EQ(object_attr_getchar(x, S("c")), -56);

  EXPECT_EQ(object_attr_setfloat(x, S("d"), 0.1f), 0);
  // 0.1f widened to a double is not the double 0.1, so the expected value has to take the same way
  // through 32 bits.
  EXPECT_EQ(x->d, double(0.1f));

  own("name", "symbol");
  EXPECT_EQ(object_attr_setsym(x, S("name"), S("abc")), 0);
  EXPECT_EQ(object_attr_getsym(x, S("name")), S("abc"));
  own("target", "object");
  EXPECT_EQ(object_attr_setobj(x, S("target"), x), 0);
  EXPECT_EQ(object_attr_getobj(x, S("target")), x);
}

TEST_F(AttrTyped, AGetterThatAllocatesIsReadAndFreed) {
  // The value is the first of the getter's own atoms; its array does not leak.
  EXPECT_EQ(object_attr_getlong(x, S("mine")), 7);
}

// The answer is the length of the whole value, here 5, even if the limit lets only two elements
// through. A caller must not take it for the number of elements written.
TEST_F(AttrTyped, ArrayGettersCopyUpToTheLimitAndAnswerTheCount) {
  const int32_t in[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(object_attr_setlong_array(x, S("five"), 5, in), 0);
  // The last element is a marker: it must still be -1 after a read limited to two.
  int32_t out[3] = {0, 0, -1};
  EXPECT_EQ(object_attr_getlong_array(x, S("five"), 2, out), 5);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], -1);
  // A negative limit still answers the full count, whereas the null array below answers 0.
  EXPECT_EQ(object_attr_getlong_array(x, S("five"), -3, out), 5);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(object_attr_getlong_array(x, S("five"), 2, nullptr), 0);
}

TEST_F(AttrTyped, ArraysOfEachElementType) {
  own("bytes", "long");
  const uint8_t bytes[2] = {200, 7};
  ASSERT_EQ(object_attr_setchar_array(x, S("bytes"), 2, bytes), 0);
  EXPECT_EQ(object_attr_getlong(x, S("bytes")), 200);  // 0..255, not sign-extended
  // Reading these back as chars keeps the low 8 bits: 300 - 256 = 44, and -1 becomes 255.
  int32_t wide[2] = {300, -1};
  ASSERT_EQ(object_attr_setlong_array(x, S("bytes"), 2, wide), 0);
  uint8_t back[2] = {};
  EXPECT_EQ(object_attr_getchar_array(x, S("bytes"), 2, back), 2);
  EXPECT_EQ(back[0], 44);
  EXPECT_EQ(back[1], 255);

  own("reals", "float64");
  // One value that 32 bits cannot hold exactly and one that they can: 0.1 comes back changed, -2.5
  // does not.
  const double d[2] = {0.1, -2.5};
  ASSERT_EQ(object_attr_setdouble_array(x, S("reals"), 2, d), 0);
  double dback[2] = {};
  EXPECT_EQ(object_attr_getdouble_array(x, S("reals"), 2, dback), 2);
  EXPECT_EQ(dback[0], double(0.1f));  // 32-bit on the way
  EXPECT_EQ(dback[1], -2.5);
  float fback[2] = {};
  EXPECT_EQ(object_attr_getfloat_array(x, S("reals"), 2, fback), 2);
  EXPECT_EQ(fback[0], 0.1f);
  const float f[1] = {1.25f};
  ASSERT_EQ(object_attr_setfloat_array(x, S("reals"), 1, f), 0);
  EXPECT_EQ(object_attr_getfloat(x, S("reals")), 1.25f);

  own("names", "symbol");
  symbol* const names[3] = {S("a"), S("b"), S("c")};
  ASSERT_EQ(object_attr_setsym_array(x, S("names"), 3, names), 0);
  symbol* sback[3] = {};
  EXPECT_EQ(object_attr_getsym_array(x, S("names"), 3, sback), 3);
  EXPECT_EQ(sback[2], S("c"));
}

// A thousand elements would overrun a small fixed buffer, and since each holds its own index, a
// lost or misplaced one breaks the comparison.
TEST_F(AttrTyped, LongArraysAreNotCut) {
  own("many", "long");
  std::vector<int32_t> in(1000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int32_t(i);
  ASSERT_EQ(object_attr_setlong_array(x, S("many"), long(in.size()), in.data()), 0);
  std::vector<int32_t> out(in.size());
  EXPECT_EQ(object_attr_getlong_array(x, S("many"), long(out.size()), out.data()), 1000);
  EXPECT_EQ(out, in);
  // An empty list empties the value.
  ASSERT_EQ(object_attr_setlong_array(x, S("many"), 0, in.data()), 0);
  EXPECT_EQ(object_attr_getlong_array(x, S("many"), 1, out.data()), 0);
}

// ---------------------------------------------------------------------------------------------
// Filters.

void* attr_of(void* x, const char* name) {
  return object_attr_get(x, S(name));
}

// The set filter multiplies and then clips, and the get filter divides. Once the limit has cut in,
// the way back does not restore the input: 7 is stored as 10 and read as 10 / 2 = 5.
TEST_F(AttrTyped, ClipScaleStoresScaledAndReadsBackUnscaled) {
  own("gain", "long");
  ASSERT_EQ(attr_addfilter_clip_scale(attr_of(x, "gain"), 2.0, 0, 10, 1, 1), 0);
  ASSERT_EQ(object_attr_setlong(x, S("gain"), 7), 0);
  long ac = 0;
  atom* av = nullptr;
  // What is stored: 7 x 2 = 14, clipped to 10.
  ASSERT_EQ(attribute_method_get(nullptr, static_cast<_attribute*>(attr_of(x, "gain")), &ac, &av),
            0);
  EXPECT_EQ(atom_getlong(av), 10);
  sysmem_freeptr(av);
  EXPECT_EQ(object_attr_getlong(x, S("gain")), 5);
}

// The type decides what the filter does. For a long, 7.6 loses its fraction, 12 drops to 10 and -4
// rises to 0; a float64 keeps its fraction at 32-bit precision.
TEST_F(AttrTyped, ClipWithoutScaleUsesTheAttributesType) {
  struct Case {
    const char* type;
    double in;
    double stored;
  };
  const Case cases[] = {
      {"long", 7.6, 7},      {"long", 12, 10}, {"long", -4, 0}, {"float64", 7.6, double(7.6f)},
      {"float64", 10.5, 10}, {"atom", 12, 12},  // a clip filter leaves other types alone
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A new name for each case, so that every filter sits on an attribute of its own.
    std::string name = "clip" + std::to_string(i++);
    own(name.c_str(), c.type);
    ASSERT_EQ(attr_addfilter_clip(attr_of(x, name.c_str()), 0, 10, 1, 1), 0);
    atom a;
    atom_setfloat(&a, c.in);
    ASSERT_EQ(object_attr_setvalueof(x, S(name.c_str()), 1, &a), 0);
    EXPECT_EQ(object_attr_getfloat(x, S(name.c_str())), float(c.stored));
  }
  // The filter is made like any "nobox" object and carries the limits as 32-bit floats.
  own("limits", "float64");
  // The lower limit is switched off but still recorded, so min and usemin are checked apart.
  ASSERT_EQ(attr_addfilterget_clip(attr_of(x, "limits"), 0.1, 0.9, 0, 1), 0);
  auto* f = static_cast<_attr_filter_clip*>(static_cast<_attr*>(attr_of(x, "limits"))->filterget);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, S("float64"));
  EXPECT_EQ(f->min, double(0.1f));
  EXPECT_EQ(f->usemin, 0);
  EXPECT_EQ(f->usemax, 1);
  // No scaling is in use, unlike in a filter made by the clip_scale helpers.
  EXPECT_EQ(f->usescale, 0);
}

// Counts the runs of negate, which is passed as a plain function and has nowhere else to keep a
// count.
int g_proc_calls = 0;
long negate(void*, void*, long ac, atom* av) {
  ++g_proc_calls;
  // The atoms are changed in place, so the caller goes on with the negated values.
  for (long i = 0; i < ac; ++i) atom_setlong(&av[i], -atom_getlong(&av[i]));
  return 0;
}

TEST_F(AttrTyped, ProcFiltersRunOnlyInTheirDirection) {
  g_proc_calls = 0;
  ASSERT_EQ(attr_addfilterget_proc(attr_of(x, "l"), zub::to_method(&negate)), 0);
  // "l" is a class attribute: the filter is for every item; take it off at the end.
  ASSERT_EQ(object_attr_setlong(x, S("l"), 4), 0);
  EXPECT_EQ(g_proc_calls, 0);
  EXPECT_EQ(x->l, 4);
  EXPECT_EQ(object_attr_getlong(x, S("l")), -4);
  EXPECT_EQ(g_proc_calls, 1);
  // Without this, "l" would read negated for every later test in the same process.
  attr_filterget(static_cast<_attr*>(attr_of(x, "l")), nullptr);

  own("neg", "long");
  ASSERT_EQ(attr_addfilterset_proc(attr_of(x, "neg"), zub::to_method(&negate)), 0);
  ASSERT_EQ(object_attr_setlong(x, S("neg"), 3), 0);
  EXPECT_EQ(object_attr_getlong(x, S("neg")), -3);
  // One run from reading "l" and one from setting "neg". Had the set filter also run on the read,
  // the count would be 3 and the value 3 again.
  EXPECT_EQ(g_proc_calls, 2);
}

// The null check holds for the one-direction helpers as well as for those that add both filters.
TEST_F(AttrTyped, FilterHelpersRefuseANullAttribute) {
  EXPECT_EQ(attr_addfilter_clip(nullptr, 0, 1, 1, 1), -1);
  EXPECT_EQ(attr_addfilterset_clip_scale(nullptr, 2, 0, 1, 1, 1), -1);
  EXPECT_EQ(attr_addfilter_clip_scale(nullptr, 2, 0, 1, 1, 1), -1);
  EXPECT_EQ(attr_addfilterget_proc(nullptr, zub::to_method(&negate)), -1);
  // An object that is no attribute does not keep the filter it is offered (no leak).
  EXPECT_EQ(attr_addfilterset_clip(x, 0, 1, 1, 1), 0);
}

}  // namespace
