// Attribute objects: where each class keeps its value and how it converts it, the common
// messages, filters, the text form and placeholders of a value, cloning, and attributes reached
// by messages sent to their object.
#include "kernel/runtime/attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::ConsoleRow;
using zub::test::RecordingConsole;
using zub::test::S;
using zub::test::same_atom;

// The owner of the offset attributes. `canary` sits right after the arrays: a write past an
// array lands there.
struct Thing {
  // The header comes first, so one address serves as both the Thing and its object; the console
  // rows below are matched against &x->ob.
  object ob;
  uint8_t c;
  // Seven attributes share this field: "l", "i32", "al", "rect", "foo", "hidden" and "fixed". A
  // value written through one is seen through the others, which the tests use to write "fixed" and
  // read "hidden".
  int32_t l;
  float f;
  double d;
  symbol* s;
  // Backs both "o" and "p", so a write through either attribute replaces what the other reads.
  void* o;
  atom a;
  // Sixteen bits and signed: -1 survives a round trip, while 0x12345 comes back as 0x2345.
  int16_t path;
  int32_t arr[4];
  // Holds the element count of "counted". It lies between arr and canary, so index 4 of an
  // overlong write would land here and index 5 in canary; a probe needs six atoms to reach the
  // canary.
  int32_t arrcount;
  int32_t canary;
};

// What "dumpout" received.
std::vector<std::string> g_dumped;

// Joins the name and the integer value of each atom with spaces, so "foo" with one atom 3 gives
// "foo 3". Rows pile up in g_dumped until a test clears it.
void* thing_dumpout(Thing*, symbol* name, long ac, atom* av) {
  std::string row = name ? name->name : "(null)";
  for (long i = 0; i < ac; ++i) row.append(" ").append(std::to_string(atom_getlong(&av[i])));
  g_dumped.push_back(row);
  return nullptr;
}

// offsetof gives an unsigned size_t, while the attribute constructors are handed offsets as long.
long offset_of(size_t o) {
  return long(o);
}

// One class with an offset attribute per type, two arrays and three flag variants; made once.
zubclass* thing_class() {
  // The lambda runs on the first call only, since the static local is initialised once. Every
  // later test gets the same class, including any flags an earlier test left on its attributes.
  static zubclass* c = [] {
    zubclass* k = class_new("attr_test_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
    class_addmethod(k, zub::direct_method<&thing_dumpout>(), "dumpout", ATYPE_CANT, 0);
    struct Def {
      const char* name;
      const char* type;
      size_t offset;
      long flags;
    };
    // Several names point at the same offset on purpose: the type name alone decides how the bytes
    // are read and written. "rect" is a type the attribute code doesn't know, and the last two
    // entries differ from "foo" only in their flags.
    const Def defs[] = {
        {"c", "char", offsetof(Thing, c), 0},
        {"l", "long", offsetof(Thing, l), 0},
        {"i32", "int32", offsetof(Thing, l), 0},
        {"al", "atom_long", offsetof(Thing, l), 0},
        {"f", "float32", offsetof(Thing, f), 0},
        {"d", "float64", offsetof(Thing, d), 0},
        {"s", "symbol", offsetof(Thing, s), 0},
        {"o", "object", offsetof(Thing, o), 0},
        {"p", "pointer", offsetof(Thing, o), 0},
        {"a", "atom", offsetof(Thing, a), 0},
        {"path", "filepath", offsetof(Thing, path), 0},
        {"rect", "rect", offsetof(Thing, l), 0},
        {"foo", "long", offsetof(Thing, l), 0},
        {"hidden", "long", offsetof(Thing, l), ATTRFLAG_USER_NOGET},
        {"fixed", "long", offsetof(Thing, l), ATTRFLAG_USER_NOSET},
    };
    // Null for both accessors selects the standard offset getter and setter.
    for (const Def& d : defs)
      class_addattr(k, attr_offset_new(d.name, gensym(d.type), d.flags, nullptr, nullptr,
                                       offset_of(d.offset)));
    // The 0 before the data offset is the count offset and means there is no count field, so this
    // attribute has four elements at all times.
    class_addattr(k, attr_offset_array_new("arr", S("long"), 4, 0, nullptr, nullptr, 0,
                                           offset_of(offsetof(Thing, arr))));
    // Covers the same four elements as "arr" but keeps the number in use in arrcount, so a short
    // write through it leaves the tail of arr alone.
    class_addattr(k, attr_offset_array_new("counted", S("long"), 4, 0, nullptr, nullptr,
                                           offset_of(offsetof(Thing, arrcount)),
                                           offset_of(offsetof(Thing, arr))));
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// The first call also builds the class. The caller owns the result and releases it with
// object_free.
Thing* new_thing() {
  return static_cast<Thing*>(object_alloc(thing_class()));
}

// Reads an attribute of an object into a vector.
std::vector<atom> read_attr(void* x, const char* name) {
  // A null array pointer asks the getter to allocate one. A non-null pointer would be taken as the
  // caller's own array, with ac as its capacity.
  long ac = 0;
  atom* av = nullptr;
  std::vector<atom> out;
  if (object_attr_getvalueof(x, S(name), &ac, &av) == 0 && av) out.assign(av, av + ac);
  // Released outside the success test, so a block handed out along with an error code is freed
  // too.
  if (av) sysmem_freeptr(av);
  return out;
}

// Reads an attribute object's value with its "get" message.
std::vector<atom> get_value(void* attr, void* obj) {
  // Works for attributes that belong to no class, which read_attr can't reach by name. obj may be
  // null when the attribute holds its own value; an offset attribute needs the object to read
  // from.
  long ac = 0;
  atom* av = nullptr;
  std::vector<atom> out;
  object_method(attr, S("get"), obj, &ac, &av);
  if (av) out.assign(av, av + ac);
  if (av) sysmem_freeptr(av);
  return out;
}

// Drops the atom types, so a float 2.0 and an integer 2 look alike here. Tests that care about the
// type compare with same_atom instead.
std::vector<int32_t> longs(const std::vector<atom>& v) {
  std::vector<int32_t> out;
  for (const atom& a : v) out.push_back(atom_getlong(&a));
  return out;
}

// The attribute returned belongs to the class and is shared by all Things, so callers must not
// free it.
void* class_attr(const char* name) {
  return class_attr_get(thing_class(), S(name));
}

// ---------------------------------------------------------------------------------------------

TEST(AttrOffset, EachTypeStoresAndReadsBackItsOwnWay) {
  Thing* x = new_thing();
  ASSERT_NE(x, nullptr);
  // The address of this atom serves as a plain pointer for "p": it is stored and returned as it
  // is, though it isn't an object.
  atom inner = asym("inside");
  struct Case {
    const char* attr;
    atom in;
    atom out;
  };
  // The expected atom shows both the conversion and the type of the answer. 300 is 256 + 44, so
  // the char field keeps 44; -1 becomes 255 because that field is unsigned; -2.7 loses its
  // fraction toward zero. An integer 3 written to "f" comes back as a float atom, and 0.1 loses
  // precision even in the 64-bit field.
  const Case cases[] = {
      {"c", along(300), along(44)},  // the low 8 bits
      {"c", along(-1), along(255)},
      {"l", afloat(-2.7), along(-2)},
      {"i32", along(70000), along(70000)},
      {"al", along(-5), along(-5)},
      {"f", along(3), afloat(3.0)},
      {"d", afloat(0.1), afloat(double(0.1f))},  // 32-bit on the way
      {"s", asym("abc"), asym("abc")},
      {"o",
       [&] {
         atom a;
         atom_setobj(&a, x);
         return a;
       }(),
       [&] {
         atom a;
         atom_setobj(&a, x);
         return a;
       }()},
      {"p",
       [&] {
         atom a;
         atom_setobj(&a, &inner);
         return a;
       }(),
       [&] {
         atom a;
         atom_setobj(&a, &inner);
         return a;
       }()},
      {"a", asym("whole"), asym("whole")},
      {"a", afloat(1.5), afloat(1.5)},
      {"path", along(-1), along(-1)},
      {"path", along(0x12345), along(0x2345)},  // the low 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    // The case table is const, but the setter takes a pointer to a modifiable atom.
    atom in = c.in;
    ASSERT_EQ(object_attr_setvalueof(x, S(c.attr), 1, &in), 0);
    std::vector<atom> got = read_attr(x, c.attr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(same_atom(got[0], c.out));
  }
  // Looks at the fields directly, after the last "c" case (-1) and the last "path" case (0x12345),
  // so a setter and getter that were wrong in matching ways would still be caught.
  EXPECT_EQ(x->c, 255);
  EXPECT_EQ(x->path, 0x2345);
  object_free(x);
}

TEST(AttrOffset, UnknownTypesReadZeroAndWriteNothing) {
  RecordingConsole console;
  Thing* x = new_thing();
  // "rect" lies over this field, so 77 would show up in the read below if the getter touched the
  // memory, and would be gone if the setter did.
  x->l = 77;
  atom in = along(5);
  // An unknown type isn't an error to the caller: the call answers 0 although nothing is stored.
  EXPECT_EQ(object_attr_setvalueof(x, S("rect"), 1, &in), 0);
  EXPECT_EQ(x->l, 77);
  std::vector<atom> got = read_attr(x, "rect");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(same_atom(got[0], along(0)));

  EXPECT_EQ(attribute_sizeof(S("rect")), 0);
  EXPECT_EQ(attribute_sizeof(nullptr), 0);
  // The whole list is compared. "rect" has been written, read and measured by now, yet it appears
  // once, and a null type is printed as NULL.
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"attribute: unknown type 'rect'",
                                                       "attribute: unknown type 'NULL'"}));
  object_free(x);
}

TEST(AttrOffset, WidthsFollowTheMachine) {
  struct Case {
    const char* type;
    long width;
  };
  // "long" is 4 bytes here even where the C type long has 8, which is why its fields in Thing are
  // int32_t. "float64" takes 8 although its values pass through 32 bits.
  const Case cases[] = {{"char", 1},
                        {"long", 4},
                        {"int32", 4},
                        {"atom_long", 4},
                        {"float32", 4},
                        {"float64", 8},
                        {"symbol", sizeof(void*)},
                        {"object", sizeof(void*)},
                        {"pointer", sizeof(void*)},
                        {"atom", sizeof(atom)},
                        {"filepath", 2}};
  for (const Case& c : cases) EXPECT_EQ(attribute_sizeof(S(c.type)), c.width) << c.type;
}

TEST(AttrOffset, RefusesMissingPiecesWithoutTouchingMemory) {
  auto* a = static_cast<_attr_offset*>(class_attr("l"));
  Thing* x = new_thing();
  long ac = 0;
  atom* av = nullptr;
  atom one = along(1);
  // Each of these calls lacks one thing: the attribute, the object, the count or the atoms. Zero
  // atoms is an error for an offset attribute, whereas an attribute holding its own value accepts
  // it and becomes empty.
  EXPECT_EQ(attr_offset_get(x, nullptr, &ac, &av), ERR_INVALID_PTR);
  EXPECT_EQ(attr_offset_get(nullptr, a, &ac, &av), ERR_INVALID_PTR);
  EXPECT_EQ(attr_offset_set(x, a, 0, &one), ERR_INVALID_PTR);
  EXPECT_EQ(attr_offset_set(x, a, 1, nullptr), ERR_INVALID_PTR);
  EXPECT_EQ(attr_offset_set(nullptr, a, 1, &one), ERR_INVALID_PTR);
  // The caller's array is used when it brings one.
  x->l = 9;
  atom mine[3] = {along(0), along(0), along(0)};
  atom* p = mine;
  // On entry the count is the capacity of the array; on return it is the number of atoms written,
  // so 3 becomes 1.
  ac = 3;
  EXPECT_EQ(attr_offset_get(x, a, &ac, &p), 0);
  EXPECT_EQ(p, mine);
  EXPECT_EQ(ac, 1);
  EXPECT_EQ(atom_getlong(&mine[0]), 9);
  object_free(x);
}

TEST(AttrOffsetArray, WithoutCountFieldClearsTheRest) {
  Thing* x = new_thing();
  // The nines make clearing visible: after writing two values, elements 2 and 3 must read 0, not
  // 9.
  for (int32_t& v : x->arr) v = 9;
  atom two[2] = {along(1), along(2)};
  ASSERT_EQ(object_attr_setvalueof(x, S("arr"), 2, two), 0);
  EXPECT_EQ(longs(read_attr(x, "arr")), (std::vector<int32_t>{1, 2, 0, 0}));
  object_free(x);
}

TEST(AttrOffsetArray, WithCountFieldReadsWhatWasWritten) {
  Thing* x = new_thing();
  for (int32_t& v : x->arr) v = 9;
  atom two[2] = {along(1), along(2)};
  ASSERT_EQ(object_attr_setvalueof(x, S("counted"), 2, two), 0);
  EXPECT_EQ(x->arrcount, 2);
  // The old 9 stays in memory beyond the count. The getter stops at arrcount, so it never appears
  // in the answer.
  EXPECT_EQ(x->arr[2], 9);
  EXPECT_EQ(longs(read_attr(x, "counted")), (std::vector<int32_t>{1, 2}));
  object_free(x);
}

TEST(AttrOffsetArray, NeverWritesOrReadsPastTheArray) {
  Thing* x = new_thing();
  x->canary = 12345;
  // Six atoms for four elements: unclamped, the fifth would overwrite arrcount and the sixth the
  // canary.
  atom six[6];
  for (int i = 0; i < 6; ++i) six[i] = along(i + 1);
  ASSERT_EQ(object_attr_setvalueof(x, S("arr"), 6, six), 0);
  ASSERT_EQ(object_attr_setvalueof(x, S("counted"), 6, six), 0);
  // The stored count is the clamped one, 4, not the 6 that were passed.
  EXPECT_EQ(x->arrcount, 4);
  EXPECT_EQ(x->canary, 12345);
  EXPECT_EQ(longs(read_attr(x, "arr")), (std::vector<int32_t>{1, 2, 3, 4}));

  // A count field that holds more than the array can never make the getter read past it.
  x->arrcount = 1000;
  EXPECT_EQ(read_attr(x, "counted").size(), 4u);
  // A negative count field is read as zero elements rather than as a huge size.
  x->arrcount = -3;
  EXPECT_TRUE(read_attr(x, "counted").empty());

  // A negative count writes nothing; the caller's smaller array gets what fits.
  auto* a = static_cast<_attr_offset_array*>(class_attr("arr"));
  // Success with no effect at all: even the clearing of the tail that "arr" does after a short
  // write is skipped, so arr[3] keeps its 4.
  EXPECT_EQ(attr_offset_array_set(x, a, -1, six), 0);
  EXPECT_EQ(x->arr[3], 4);
  atom mine[2];
  atom* p = mine;
  // Room for two of the four elements. The getter fills those two and leaves the count at 2.
  long ac = 2;
  EXPECT_EQ(attr_offset_array_get(x, a, &ac, &p), 0);
  EXPECT_EQ(ac, 2);
  EXPECT_EQ(atom_getlong(&mine[1]), 2);
  object_free(x);
}

TEST(AttrOffsetArray, SizeOffsetAndCountMessages) {
  // Size 4, count offset 8, data offset 16. No object is ever read through this attribute, so the
  // offsets needn't match a real struct.
  void* a = attr_offset_array_new("m", S("long"), 4, 0, nullptr, nullptr, 8, 16);
  ASSERT_NE(a, nullptr);
  // object_method answers a pointer-sized value; going through intptr_t turns it back into the
  // integer the method returned.
  EXPECT_EQ(long(intptr_t(object_method(a, S("getsize")))), 4);
  EXPECT_EQ(long(intptr_t(object_method(a, S("getoffset")))), 16);
  EXPECT_EQ(long(intptr_t(object_method(a, S("getoffsetcount")))), 8);
  object_method(a, S("size"), 7L);
  object_method(a, S("offset"), 24L);
  // Zero switches the count field off, as in the "arr" attribute.
  object_method(a, S("offsetcount"), 0L);
  EXPECT_EQ(static_cast<_attr_offset_array*>(a)->size, 7);
  EXPECT_EQ(static_cast<_attr_offset_array*>(a)->offset, 24);
  EXPECT_EQ(static_cast<_attr_offset_array*>(a)->offsetcount, 0);
  object_free(a);
}

TEST(Attribute, HoldsItsOwnValueOfAnyLength) {
  // Without a type the attribute stores whole atoms, starting with one empty atom. That is also
  // what lets it hold an integer, a symbol and a float side by side below.
  auto* a = static_cast<_attribute*>(attribute_new("x", nullptr, 0, nullptr, nullptr));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(attr_gettype(&a->attr), S("atom"));
  EXPECT_EQ(a->size, 1);
  std::vector<atom> v = get_value(a, nullptr);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].type, ATYPE_NOTHING);

  atom three[3] = {along(1), asym("two"), afloat(3.5)};
  // The object is null because the value lives in the attribute itself. Writing three atoms
  // resizes it from one element to three.
  EXPECT_EQ(long(intptr_t(object_method(a, S("set"), nullptr, 3L, three))), 0);
  EXPECT_EQ(a->size, 3);
  v = get_value(a, nullptr);
  ASSERT_EQ(v.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(same_atom(v[i], three[i]));

  // No atoms: nothing held, and the getter hands out no array.
  EXPECT_EQ(long(intptr_t(object_method(a, S("set"), nullptr, 0L, nullptr))), 0);
  EXPECT_EQ(a->size, 0);
  // Starts at 5 so that the getter has to reset the count itself; a getter that returned early
  // would leave the 5 behind.
  long ac = 5;
  atom* av = nullptr;
  EXPECT_EQ(attribute_method_get(nullptr, a, &ac, &av), 0);
  EXPECT_EQ(ac, 0);
  EXPECT_EQ(av, nullptr);
  object_free(a);
}

TEST(Attribute, ResizingKeepsValuesAndClearsNewElements) {
  auto* a = static_cast<_attribute*>(attribute_new("x", S("long"), 0, nullptr, nullptr));
  atom two[2] = {along(4), along(5)};
  attribute_method_set(nullptr, a, 2, two);
  // Growing from two to four keeps {4, 5} and adds zeros; shrinking to one afterwards keeps only
  // the first value.
  object_method(a, S("size"), 4L);
  EXPECT_EQ(long(intptr_t(object_method(a, S("getsize")))), 4);
  EXPECT_EQ(longs(get_value(a, nullptr)), (std::vector<int32_t>{4, 5, 0, 0}));
  object_method(a, S("size"), 1L);
  EXPECT_EQ(longs(get_value(a, nullptr)), (std::vector<int32_t>{4}));
  object_free(a);
}

TEST(Attribute, ATypeChangedToAWiderOneNeverLeavesTheBlock) {
  auto* a = static_cast<_attribute*>(attribute_new("x", S("char"), 0, nullptr, nullptr));
  atom three[3] = {along(1), along(2), along(3)};
  // One byte per value, so the block is three bytes long.
  attribute_method_set(nullptr, a, 3, three);
  // Changes only how the block is interpreted: the count stays 3 and the block keeps its size, so
  // the getter has to check the width of the new type against the bytes it has.
  object_method(a, S("settype"), S("atom"));
  // The three-byte block holds no atom: they read as empty atoms, not as what lies beyond.
  std::vector<atom> v = get_value(a, nullptr);
  ASSERT_EQ(v.size(), 3u);
  for (const atom& e : v) EXPECT_EQ(e.type, ATYPE_NOTHING);
  // The same count written again gets a block wide enough.
  atom syms[3] = {asym("a"), asym("b"), asym("c")};
  // The count is 3 before and after, so the setter can't decide by count alone whether the block
  // is still large enough; the width of the type matters too.
  attribute_method_set(nullptr, a, 3, syms);
  v = get_value(a, nullptr);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(same_atom(v[2], syms[2]));
  object_free(a);
}

TEST(Attribute, NewAtomsGiveTheInitialValue) {
  atom two[2] = {along(7), along(8)};
  // Here the last two arguments are a count and atoms, not a getter and setter as in
  // attribute_new.
  void* a = attribute_new_atoms("n", S("long"), 0, 2, two);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(longs(get_value(a, nullptr)), (std::vector<int32_t>{7, 8}));
  object_free(a);

  // With no atoms a symbol attribute holds the empty symbol; a long one holds nothing.
  void* s = attribute_new_atoms("s", S("symbol"), 0, 0, nullptr);
  std::vector<atom> v = get_value(s, nullptr);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_TRUE(same_atom(v[0], asym("")));
  object_free(s);
  void* l = attribute_new_atoms("l", S("long"), 0, 0, nullptr);
  EXPECT_TRUE(get_value(l, nullptr).empty());
  object_free(l);
}

TEST(AttributeThreadspecific, KeepsOneIntegerAndCloneStartsEmpty) {
  // Starts as the integer 0 even though its type is "atom"; attribute_new with no type starts as
  // an empty atom instead.
  void* a = attribute_threadspecific_new("t", nullptr, 0, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(attr_gettype(static_cast<_attr*>(a)), S("atom"));
  EXPECT_EQ(longs(get_value(a, nullptr)), (std::vector<int32_t>{0}));
  atom two[2] = {along(42), along(43)};
  // Only the first atom is kept. The "size" message below is likewise without effect, as there is
  // room for exactly one value.
  object_method(a, S("set"), nullptr, 2L, two);
  EXPECT_EQ(longs(get_value(a, nullptr)), (std::vector<int32_t>{42}));
  object_method(a, S("size"), 5L);
  EXPECT_EQ(long(intptr_t(object_method(a, S("getsize")))), 1);

  void* c = object_clone(a);
  ASSERT_NE(c, nullptr);
  // The clone begins at 0 rather than 42, unlike the clone of an attribute made by attribute_new,
  // which copies the value.
  EXPECT_EQ(longs(get_value(c, nullptr)), (std::vector<int32_t>{0}));
  object_free(c);
  EXPECT_EQ(longs(get_value(a, nullptr)), (std::vector<int32_t>{42}));
  object_free(a);
}

// ---------------------------------------------------------------------------------------------
// Common messages.

TEST(AttrMessages, NameTypeAndFlags) {
  // Neither name nor type is given, and the flags must come back from "getflags" bit for bit.
  void* a = attr_offset_new(nullptr, nullptr, 0x202, nullptr, nullptr, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(object_method(a, S("getname")), S(""));
  EXPECT_EQ(object_method(a, S("gettype")), S(""));  // kept as given: none
  object_method(a, S("setname"), S("w"));
  EXPECT_EQ(object_method(a, S("getname")), S("w"));
  object_method(a, S("setname"), nullptr);
  EXPECT_EQ(object_method(a, S("getname")), S(""));
  object_method(a, S("settype"), S(""));
  EXPECT_EQ(object_method(a, S("gettype")), S("atom"));
  EXPECT_EQ(long(intptr_t(object_method(a, S("getflags")))), 0x202);
  EXPECT_EQ(long(intptr_t(object_method(a, S("class_attribute")))), 1);
  object_free(a);

  // Null attributes answer neutral values.
  EXPECT_EQ(attr_getname(nullptr), S(""));
  EXPECT_EQ(attr_gettype(nullptr), S(""));
  EXPECT_EQ(attr_getflags(nullptr), 0);
  EXPECT_EQ(attr_getmethod(nullptr, S("get")), nullptr);
  EXPECT_EQ(attr_filterset(nullptr, nullptr), ERR_INVALID_PTR);
}

TEST(AttrMessages, PermissionsFollowTheFlagBits) {
  struct Case {
    long flags;
    long canget, canset, usercanget, usercanset;
  };
  // Access by code and access by the user are independent: ATTRFLAG_NOSET alone leaves usercanset
  // at 1, and ATTRFLAG_USER_NOSET alone leaves canset at 1.
  const Case cases[] = {
      {0, 1, 1, 1, 1},
      {ATTRFLAG_NOGET, 0, 1, 1, 1},
      {ATTRFLAG_NOSET, 1, 0, 1, 1},
      {ATTRFLAG_USER_NOGET, 1, 1, 0, 1},
      {ATTRFLAG_USER_NOSET, 1, 1, 1, 0},
      {ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET, 1, 0, 1, 0},
      {ATTRFLAG_USER_NOGET | ATTRFLAG_USER_NOSET, 1, 1, 0, 0},
  };
  void* a = attribute_new("p", S("long"), 0, nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // One attribute serves every case, so this must replace the whole flag word. If it merged
    // bits, the NOGET of the second case would still block canget in the third.
    object_method(a, S("setflags"), c.flags);
    EXPECT_EQ(long(intptr_t(object_method(a, S("canget")))), c.canget);
    EXPECT_EQ(long(intptr_t(object_method(a, S("canset")))), c.canset);
    EXPECT_EQ(long(intptr_t(object_method(a, S("usercanget")))), c.usercanget);
    EXPECT_EQ(long(intptr_t(object_method(a, S("usercanset")))), c.usercanset);
  }
  // A null attribute grants nothing.
  EXPECT_EQ(attr_usercanset(nullptr), 0);
  object_free(a);
}

TEST(AttrMessages, CallModesFromTheFlagBits) {
  struct Case {
    long flags;
    long get, set;
  };
  // Bits 16 to 19 choose the mode of the getter and bits 24 to 27 that of the setter; with no bit
  // of a group set, that side answers 8. When two bits of a group are set, one wins: 0x4000000 |
  // 0x1000000 sets bits 26 and 24, and the setter answers 67, the value for bit 26.
  const Case cases[] = {
      {0, 8, 8},
      {0x10000, 65, 8},
      {0x20000, 66, 8},
      {0x40000, 67, 8},
      {0x80000 | 0x10000, 68, 8},  // bit 19 wins over bit 16
      {0x20000 | 0x40000, 66, 8},  // bit 17 before bit 18
      {0x1000000, 8, 65},
      {0x8000000 | 0x2000000, 8, 68},
      {0x4000000 | 0x1000000, 8, 67},
  };
  _attr* a = static_cast<_attr*>(attribute_new("m", S("long"), 0, nullptr, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    attr_setflags(a, c.flags);
    EXPECT_EQ(long(intptr_t(object_method(a, S("getmethodtype"), S("get")))), c.get);
    EXPECT_EQ(long(intptr_t(object_method(a, S("getmethodtype"), S("set")))), c.set);
  }
  // An accessor name other than "get" or "set", or a null attribute, falls back to the default
  // mode.
  EXPECT_EQ(attr_getmethodtype(a, S("other")), ATYPE_GIMME);
  EXPECT_EQ(attr_getmethodtype(nullptr, S("get")), ATYPE_GIMME);
  object_free(a);
}

// Takes no notice of the object or the attribute, and allocates a new array even if the caller
// brought one. It therefore suits callers such as get_value, which pass null and free the result.
long custom_get(void*, _attr*, long* ac, atom** av) {
  *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
  *ac = 1;
  atom_setlong(*av, 99);
  return 0;
}

TEST(AttrMessages, SetmethodWithNullRestoresTheStandardAccessor) {
  auto* a = static_cast<_attr*>(attribute_new("m", S("long"), 0, nullptr, nullptr));
  // The constructor was given null accessors, and the attribute answers with the standard ones
  // rather than with null.
  EXPECT_EQ(attr_getmethod(a, S("get")), to_method(&attribute_method_get));
  EXPECT_EQ(attr_getmethod(a, S("set")), to_method(&attribute_method_set));
  object_method(a, S("setmethod"), S("get"), to_method(&custom_get));
  EXPECT_EQ(longs(get_value(a, nullptr)), (std::vector<int32_t>{99}));
  // Null doesn't leave the attribute without a getter: it puts the standard one back, so the 99 of
  // custom_get is gone.
  object_method(a, S("setmethod"), S("get"), nullptr);
  EXPECT_EQ(attr_getmethod(a, S("get")), to_method(&attribute_method_get));
  EXPECT_EQ(attr_getmethod(a, S("neither")), nullptr);
  object_free(a);
}

TEST(AttrMessages, RegisterPublishesTheAttributeByName) {
  void* a = attribute_new("r", S("long"), 0, nullptr, nullptr);
  // The registered name is separate from the attribute's own name "r", and the message answers the
  // attribute itself.
  EXPECT_EQ(object_method(a, S("register"), S("attr_test_ns"), S("attr_test_reg")), a);
  EXPECT_EQ(object_findregistered(S("attr_test_ns"), S("attr_test_reg")), a);
  object_free(a);
}

// ---------------------------------------------------------------------------------------------
// Filters.

TEST(ClipFilter, ScalesThenClipsByType) {
  struct Case {
    const char* type;
    long usescale;
    double scale, min, max;
    atom in, out;
  };
  // The value is scaled first, then clipped, and the fraction dropped last for integer types: 7.6
  // * 2 is 15.2, clipped to 10; 2.4 * 2 is 4.8, inside the range, so 4. With minimum 20 and
  // maximum 10, the value 15 ends at 10, because the maximum has the last word.
  const Case cases[] = {
      {"long", 1, 2.0, 0, 10, afloat(7.6), along(10)},
      {"long", 1, 2.0, 0, 10, along(-3), along(0)},
      {"long", 1, 2.0, 0, 10, afloat(2.4), along(4)},  // 4.8 truncated
      {"char", 0, 1.0, 0, 10, afloat(-0.5), along(0)},
      {"atom_long", 0, 1.0, -100, 100, afloat(-7.9), along(-7)},
      {"float64", 1, 2.0, 0, 10, afloat(2.25), afloat(4.5)},
      {"float32", 0, 1.0, 0, 1, afloat(1.5), afloat(1.0)},
      {"long", 0, 1.0, 20, 10, along(15), along(10)},   // a minimum above the maximum: maximum
      {"symbol", 1, 2.0, 0, 10, along(50), along(50)},  // other types pass unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto* f = static_cast<_attr_filter_clip*>(attr_filter_clip_new());
    ASSERT_NE(f, nullptr);
    f->type = S(c.type);
    f->usescale = char(c.usescale);
    f->scale = c.scale;
    f->min = c.min;
    // ziv is the upper limit. usemin and usemax aren't set here and keep their default of 1, so
    // both limits apply.
    f->ziv = c.max;
    // The filter changes the atom in place, so each case works on a copy.
    atom a = c.in;
    EXPECT_EQ(long(intptr_t(object_method(f, S("filter"), S("filter"), 1L, &a, nullptr, nullptr))),
              0);
    EXPECT_TRUE(same_atom(a, c.out));
    object_free(f);
  }
}

TEST(ClipFilter, DefaultsAndFieldsAsAttributes) {
  // Creates the filter by class name instead of through attr_filter_clip_new, which works only if
  // the class is registered in "nobox". The unused argument places are filled with null.
  void* f = object_new_imp(S("nobox"), S("attr_filter_clip"), nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  auto* c = static_cast<_attr_filter_clip*>(f);
  EXPECT_EQ(c->type, S("float64"));
  EXPECT_EQ(c->scale, 1.0);
  EXPECT_EQ(c->min, 0.0);
  EXPECT_EQ(c->ziv, 1.0);
  EXPECT_EQ(c->usescale, 0);
  EXPECT_EQ(c->usemin, 1);
  EXPECT_EQ(c->usemax, 1);
  // The fields of the filter are attributes too: writing them by name changes the struct members
  // directly, converted to each member's type.
  atom v = afloat(0.25);
  EXPECT_EQ(object_attr_setvalueof(f, S("ziv"), 1, &v), 0);
  EXPECT_EQ(c->ziv, 0.25);
  v = along(0);
  EXPECT_EQ(object_attr_setvalueof(f, S("usemin"), 1, &v), 0);
  EXPECT_EQ(c->usemin, 0);
  object_free(f);
}

// Records what a proc filter saw and adds 1 to every integer.
struct ProcLog {
  // Counts runs of the filter, not atoms. The two fields below describe the latest run only.
  int calls = 0;
  long last_count = 0;
  void* last_obj = nullptr;
};
// A proc filter is a bare function with no data pointer of its own, so the log has to be global.
// Tests that read it reset it first.
ProcLog g_proc;

long add_one(void* obj, void*, long ac, atom* av) {
  ++g_proc.calls;
  g_proc.last_count = ac;
  g_proc.last_obj = obj;
  // Works in place on the array it is given, so the caller's atoms stay untouched only if the
  // filter is handed a copy.
  for (long i = 0; i < ac; ++i) atom_setlong(&av[i], atom_getlong(&av[i]) + 1);
  return 0;
}

TEST(AttrFilters, SetFilterWorksOnACopyOfAtMost256Atoms) {
  g_proc = {};
  auto* a = static_cast<_attr*>(attribute_new("v", S("long"), 0, nullptr, nullptr));
  void* f = attr_filter_proc_new(to_method(&add_one));
  // From here the attribute owns the filter, which is why the test never frees f itself.
  ASSERT_EQ(long(intptr_t(object_method(a, S("filterset"), f))), 0);
  EXPECT_EQ(object_method(a, S("get_filterset")), f);
  // Installing a filter swaps the "set" accessor for a wrapper that stands in front of the
  // standard setter.
  EXPECT_EQ(attr_getmethod(a, S("set")), to_method(&attr_filterset_wrap));

  Thing* owner = new_thing();
  std::vector<atom> in(300);
  for (int i = 0; i < 300; ++i) in[size_t(i)] = along(i);
  // Answers 0 although 44 of the 300 atoms are dropped. The last one kept is 255, stored as 256
  // after the filter adds 1.
  EXPECT_EQ(attr_set(a, owner, 300, in.data()), 0);
  EXPECT_EQ(g_proc.last_count, 256);
  EXPECT_EQ(g_proc.last_obj, owner);
  EXPECT_EQ(atom_getlong(&in[5]), 5);  // the caller's atoms stay as they were
  std::vector<int32_t> held = longs(get_value(a, owner));
  ASSERT_EQ(held.size(), 256u);
  EXPECT_EQ(held[0], 1);
  EXPECT_EQ(held[255], 256);

  // A proc filter needs an object; without one the value is written unfiltered.
  atom one = along(10);
  // With no object to pass to the filter, 10 is stored as 10 and not as 11.
  EXPECT_EQ(attr_set(a, nullptr, 1, &one), 0);
  EXPECT_EQ(longs(get_value(a, nullptr)), (std::vector<int32_t>{10}));
  object_free(a);
  object_free(owner);
}

TEST(AttrFilters, GetFilterChangesWhatIsRead) {
  g_proc = {};
  Thing* x = new_thing();
  // Not added to the class: an offset attribute can be used on its own with any object whose
  // layout matches.
  void* a = attr_offset_new("g", S("long"), 0, nullptr, nullptr, offset_of(offsetof(Thing, l)));
  x->l = 41;
  ASSERT_EQ(attr_filterget(static_cast<_attr*>(a), attr_filter_proc_new(to_method(&add_one))), 0);
  EXPECT_EQ(longs(get_value(a, x)), (std::vector<int32_t>{42}));
  // The filter changes only the atoms handed out, 41 to 42. If it reached the field, each read
  // would raise the value again.
  EXPECT_EQ(x->l, 41);
  atom v = along(5);
  attr_set(static_cast<_attr*>(a), x, 1, &v);
  EXPECT_EQ(g_proc.calls, 1);  // only the read went through it
  object_free(a);
  object_free(x);
}

TEST(AttrFilters, InstallingReplacingAndRemovingOwnsTheFilters) {
  auto* a = static_cast<_attr*>(attribute_new("v", S("long"), 0, nullptr, nullptr));
  void* first = attr_filter_clip_new();
  void* second = attr_filter_clip_new();
  Thing* not_a_filter = new_thing();

  // An object of another class is refused and nothing is installed, so ownership stays with the
  // test, which frees it at the end.
  EXPECT_EQ(attr_filterset(a, not_a_filter), ERR_GENERIC);
  EXPECT_EQ(a->filterset, nullptr);
  EXPECT_EQ(attr_filterset(a, first), 0);
  // Handled as a no-op. Treated as a replacement, it would free the very filter that is still
  // installed.
  EXPECT_EQ(attr_filterset(a, first), 0);  // the same one again changes nothing
  EXPECT_TRUE(zub::object_valid(first));
  EXPECT_EQ(attr_filterset(a, second), 0);
  EXPECT_FALSE(zub::object_valid(first));  // the replaced filter is freed
  EXPECT_EQ(attr_filterset(a, nullptr), 0);
  EXPECT_FALSE(zub::object_valid(second));
  // Removing the filter also takes the wrapper away and puts the standard setter back.
  EXPECT_EQ(attr_getmethod(a, S("set")), to_method(&attribute_method_set));

  void* kept = attr_filter_clip_new();
  attr_filterget(a, kept);
  object_free(a);
  EXPECT_FALSE(zub::object_valid(kept));  // freed with its attribute
  object_free(not_a_filter);
}

// ---------------------------------------------------------------------------------------------
// Text form and placeholders.

std::string text_through_gettext(void* a, void* obj, long maxatoms, long maxchars) {
  // Size 0 and a null text ask the attribute to allocate the string; the helper frees it after
  // copying.
  long size = 0;
  char* text = nullptr;
  EXPECT_EQ(
      long(intptr_t(object_method(a, S("gettext"), obj, &size, &text, maxatoms, maxchars, 0L))), 0);
  // Separates "no text was made" from an empty text, which would come back as a string of length
  // 0.
  std::string out = text ? text : "(none)";
  if (text) {
    // The size reported includes the terminating zero.
    EXPECT_EQ(size_t(size), out.size() + 1);
    sysmem_freeptr(text);
  }
  return out;
}

TEST(AttrGettext, LimitsByAtomsAndCharacters) {
  void* l = attribute_new("l", S("long"), 0, nullptr, nullptr);
  atom five[5] = {along(1), along(2), along(3), along(4), along(5)};
  object_method(l, S("set"), nullptr, 5L, five);
  Thing* owner = new_thing();
  // Three of five atoms fit, so " ..." is added. A limit equal to the number of atoms adds
  // nothing, and 0 means no limit.
  EXPECT_EQ(text_through_gettext(l, owner, 3, 0), "1 2 3 ...");
  EXPECT_EQ(text_through_gettext(l, owner, 5, 0), "1 2 3 4 5");
  EXPECT_EQ(text_through_gettext(l, owner, 0, 0), "1 2 3 4 5");
  // "1 2" is exactly three characters; the suffix isn't counted against the limit. The full text
  // has nine, so a limit of 9 leaves it whole.
  EXPECT_EQ(text_through_gettext(l, owner, 0, 3), "1 2 ...");
  EXPECT_EQ(text_through_gettext(l, owner, 0, 9), "1 2 3 4 5");

  void* s = attribute_new("s", S("symbol"), 0, nullptr, nullptr);
  // The first word is three characters but five bytes in UTF-8. A limit of 2 therefore keeps its
  // first character and the "t", three bytes in all.
  atom words[3] = {asym("\xC3\xA9t\xC3\xA9"), asym("b"), asym("c")};
  object_method(s, S("set"), nullptr, 3L, words);
  EXPECT_EQ(text_through_gettext(s, owner, 1, 0), "\xC3\xA9t\xC3\xA9 b c");  // symbols ignore the atom limit
  EXPECT_EQ(text_through_gettext(s, owner, 0, 2), "\xC3\xA9t ...");          // characters, not bytes

  // Types without a text form leave the text alone.
  void* o = attribute_new("o", S("object"), 0, nullptr, nullptr);
  EXPECT_EQ(text_through_gettext(o, owner, 0, 0), "(none)");
  EXPECT_EQ(attr_gettext(static_cast<_attr*>(l), nullptr, nullptr, nullptr, 0, 0, 0), -1);
  object_free(l);
  object_free(s);
  object_free(o);
  object_free(owner);
}

TEST(AttrGettext, CallersBufferIsNeverOverrun) {
  void* l = attribute_new("l", S("long"), 0, nullptr, nullptr);
  atom five[5] = {along(10), along(20), along(30), along(40), along(50)};
  object_method(l, S("set"), nullptr, 5L, five);
  Thing* owner = new_thing();
  char buf[8];
  // The filler shows which bytes the call left alone.
  std::memset(buf, 'x', sizeof buf);
  char* text = buf;
  // Just enough for "10 20" and its terminating zero. No part of the suffix fits, and buf[6] must
  // keep its filler.
  long size = 6;
  object_method(l, S("gettext"), owner, &size, &text, 2L, 0L, 0L);
  EXPECT_EQ(text, buf);
  EXPECT_STREQ(buf, "10 20");
  EXPECT_EQ(buf[6], 'x');
  // Two more bytes let a space and one dot of the suffix in: seven characters plus the terminating
  // zero.
  size = 8;
  object_method(l, S("gettext"), owner, &size, &text, 2L, 0L, 0L);
  EXPECT_STREQ(buf, "10 20 .");  // the suffix fits only in part
  object_free(l);
  object_free(owner);
}

// The placeholders an attribute answers: checks that they are $1 .. $n and answers n.
long placeholders(void* a, void* obj) {
  // The null array makes the attribute allocate the placeholders, which are freed below once they
  // have been checked.
  long ac = 0;
  atom* av = nullptr;
  EXPECT_EQ(long(intptr_t(object_method(a, S("getformat"), obj, &ac, &av))), 0);
  for (long i = 0; i < ac; ++i) {
    EXPECT_EQ(av[i].type, ATYPE_DOLLAR);
    EXPECT_EQ(av[i].value.w_long, i + 1);
  }
  if (av) sysmem_freeptr(av);
  return ac;
}

TEST(AttrGetformat, OneToNinePlaceholders) {
  struct Case {
    long held;
    long expected;
  };
  // The result is held between 1 and 9: an empty attribute still gets one placeholder, and twelve
  // values get nine.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{12, 9}}) {
    SCOPED_TRACE(c.held);
    void* a = attribute_new("f", S("long"), 0, nullptr, nullptr);
    std::vector<atom> held(size_t(c.held), along(1));
    // For the case of 0 the vector is empty; its data pointer isn't read, since a count of 0 just
    // empties the attribute.
    object_method(a, S("set"), nullptr, c.held, held.data());
    EXPECT_EQ(placeholders(a, nullptr), c.expected);
    object_free(a);
  }

  // From a size of 5 on, the count of what the attribute holds decides; below, the size.
  Thing* x = new_thing();
  // Declares eight elements over an array of four, so it is good only for asking its format with a
  // small arrcount. Reading values with a count above 4 would run past arr.
  void* big =
      attr_offset_array_new("big", S("long"), 8, 0, nullptr, nullptr,
                            offset_of(offsetof(Thing, arrcount)), offset_of(offsetof(Thing, arr)));
  void* small =
      attr_offset_array_new("small", S("long"), 4, 0, nullptr, nullptr,
                            offset_of(offsetof(Thing, arrcount)), offset_of(offsetof(Thing, arr)));
  x->arrcount = 3;
  EXPECT_EQ(placeholders(big, x), 3);
  // Size 4 is below the threshold, so the count field isn't consulted and the answer is 4, not 2.
  x->arrcount = 2;
  EXPECT_EQ(placeholders(small, x), 4);

  // The caller's array must have room for them all.
  atom room[2];
  atom* p = room;
  long ac = 2;
  // Four placeholders don't fit in two places, and the call fails rather than answering a
  // shortened list.
  EXPECT_EQ(attr_getformat(static_cast<_attr*>(small), x, &ac, &p), ERR_GENERIC);
  object_free(big);
  object_free(small);
  object_free(x);
}

// ---------------------------------------------------------------------------------------------
// Cloning.

TEST(AttrClone, ClonesOwnTheirFiltersAndValues) {
  // The offset 4 is only copied and compared; no object is read through it.
  void* a = attr_offset_new("c", S("long"), 0, nullptr, nullptr, 4);
  void* f = attr_filter_proc_new(to_method(&add_one));
  attr_filterset(static_cast<_attr*>(a), f);
  auto* c = static_cast<_attr_offset*>(object_clone(a));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->offset, 4);
  EXPECT_NE(c->attr.filterset, nullptr);
  EXPECT_NE(c->attr.filterset, f);
  // The source goes first. If the clone shared its filter, that filter would be freed here and the
  // check below would fail.
  object_free(a);
  EXPECT_TRUE(zub::object_valid(c->attr.filterset));
  object_free(c);

  auto* v = static_cast<_attribute*>(attribute_new("v", S("long"), 0, nullptr, nullptr));
  atom two[2] = {along(1), along(2)};
  attribute_method_set(nullptr, v, 2, two);
  auto* w = static_cast<_attribute*>(object_clone(v));
  ASSERT_NE(w, nullptr);
  // Both objects are freed at the end, so each needs its own block and its own mutex.
  EXPECT_NE(w->data, v->data);
  EXPECT_NE(w->mutex, v->mutex);
  atom one = along(9);
  // One value replaces two in the clone, which changes its size; the source must keep both count
  // and values.
  attribute_method_set(nullptr, w, 1, &one);
  EXPECT_EQ(longs(get_value(v, nullptr)), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(longs(get_value(w, nullptr)), (std::vector<int32_t>{9}));
  object_free(v);
  object_free(w);
}

// ---------------------------------------------------------------------------------------------
// Attributes reached by messages to their object.

TEST(AttrMessagesToObjects, SetAndDumpThroughTypedDispatch) {
  RecordingConsole console;
  Thing* x = new_thing();
  // The list is global and may hold rows from earlier tests.
  g_dumped.clear();
  atom three = along(3);
  // A message named after an attribute writes it; "get" in front of the name reads it and delivers
  // the value to the object's "dumpout" method.
  typedmess(x, S("foo"), 1, &three);
  EXPECT_EQ(x->l, 3);
  // The flag is set on the attribute of the class, so it is shared by every Thing and remains
  // after x is freed.
  EXPECT_NE(attr_getflags(static_cast<_attr*>(class_attr("foo"))) & ATTRFLAG_DIRTY, 0);
  typedmess(x, S("getfoo"), 0, nullptr);
  EXPECT_EQ(g_dumped, (std::vector<std::string>{"foo 3"}));
  EXPECT_TRUE(console.rows().empty());

  // The user may not write "fixed" nor read "hidden": those messages are not understood.
  atom nine = along(9);
  typedmess(x, S("fixed"), 1, &nine);
  typedmess(x, S("gethidden"), 0, nullptr);
  EXPECT_EQ(x->l, 3);
  EXPECT_EQ(g_dumped.size(), 1u);
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{
                                {1, &x->ob, "doesn't understand \"fixed\""},
                                {1, &x->ob, "doesn't understand \"gethidden\""},
                            }));
  // Code may still read and write them.
  EXPECT_EQ(object_attr_setvalueof(x, S("fixed"), 1, &nine), 0);
  EXPECT_EQ(longs(read_attr(x, "hidden")), (std::vector<int32_t>{9}));
  object_free(x);
}

TEST(AttrMessagesToObjects, OwnAttributesBelongToOneObject) {
  Thing* x = new_thing();
  Thing* y = new_thing();
  atom start = along(1);
  // The object takes ownership of the attribute: it goes away with x and isn't freed separately.
  ASSERT_EQ(object_addattr(x, attribute_new_atoms("mine", S("long"), 0, 1, &start)), 0);
  atom five = along(5);
  // Typed dispatch finds an attribute attached to the object just as it finds those of the class,
  // and replaces the starting value 1.
  typedmess(x, S("mine"), 1, &five);
  EXPECT_EQ(longs(read_attr(x, "mine")), (std::vector<int32_t>{5}));
  // y is of the same class but finds nothing, so the attribute was added to x alone.
  EXPECT_EQ(object_attr_get(y, S("mine")), nullptr);

  // A clone of the object carries a copy of the attribute, with its value.
  auto* z = static_cast<Thing*>(object_clone_generic(x));
  ASSERT_NE(z, nullptr);
  // The two must be separate attribute objects, because x and z are both freed below and each
  // releases its own.
  EXPECT_NE(object_attr_get(z, S("mine")), object_attr_get(x, S("mine")));
  EXPECT_EQ(longs(read_attr(z, "mine")), (std::vector<int32_t>{5}));
  object_free(x);
  object_free(y);
  object_free(z);
}

}  // namespace
