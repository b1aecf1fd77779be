// Dictionaries: typed reads of every kind of value (and the wrong-type answers), key paths,
// insertion order, ownership of the values, copies, attributes and class prototypes, creation
// dictionaries of dictionary classes, the dump, the class messages and the instance count.
#include "kernel/containers/dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/containers/classdict.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/kernel_init.h"
#include "tests/support/notify_client.h"
#include "tests/support/recording_console.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::numbered;

using zub::test::atyped;
using zub::test::RecordingConsole;
using zub::test::StdoutCapture;

// Short names for the test tables.
using namespace zub::test::shorthand;
constexpr auto& DictionarySy = zub::test::asym;

bool alive(void* o) {
  return zub::object_valid(o);
}

dictionary_entry* entry_of(dictionary* d, const char* key) {
  return zub::dictionary_entry_of(d, K(key));
}

std::vector<std::string> ordered_keys(dictionary* d) {
  long n = 0;
  symbol** keys = nullptr;
  EXPECT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0);
  std::vector<std::string> out;
  for (long i = 0; i < n; ++i) out.push_back(keys[i]->name);
  dictionary_freekeys(d, n, keys);
  return out;
}

std::string atoms_text(long ac, const atom* av) {
  std::string out;
  for (long i = 0; i < ac; ++i) {
    if (i) out += ' ';
    out += atom_string(&av[i]);
  }
  return out;
}

// "key=values" for every key in order, nested dictionaries in braces; reads without converting.
std::string dictionary_describe(dictionary* d) {
  std::string out;
  for (const std::string& k : ordered_keys(d)) {
    if (!out.empty()) out += ' ';
    long ac = 0;
    atom* av = nullptr;
    dictionary_getatoms_ext(d, K(k.c_str()), 0, &ac, &av);
    if (ac == 1 && atomisdictionary(av))
      out += k + "={" + dictionary_describe(reinterpret_cast<dictionary*>(av->value.w_obj)) + "}";
    else
      out += k + "=" + atoms_text(ac, av);
  }
  return out;
}

class Dictionary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
  void SetUp() override { d = dictionary_new(); }
  void TearDown() override {
    if (d) object_free(d);
  }
  dictionary* d = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Typed access

TEST_F(Dictionary, NumbersReadAsEitherNumberAndDefaultsStandInForMissingKeys) {
  ASSERT_EQ(dictionary_appendlong(d, K("n"), 7), 0);
  ASSERT_EQ(dictionary_appendfloat(d, K("f"), 2.75), 0);

  long l = -1;
  double f = -1;
  EXPECT_EQ(dictionary_getlong(d, K("n"), &l), 0);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(dictionary_getfloat(d, K("n"), &f), 0);
  EXPECT_EQ(f, 7.0);
  EXPECT_EQ(dictionary_getlong(d, K("f"), &l), 0);
  EXPECT_EQ(l, 2);  // truncated
  EXPECT_EQ(dictionary_getfloat(d, K("f"), &f), 0);
  EXPECT_EQ(f, 2.75);

  atom a = DictionarySy("untouched");
  EXPECT_EQ(dictionary_getatom(d, K("f"), &a), 0);
  EXPECT_EQ(a.type, ATYPE_FLOAT);

  // A missing key leaves the out values as they were; the default readers give the default.
  l = 99;
  f = 9.5;
  a = DictionarySy("untouched");
  EXPECT_EQ(dictionary_getlong(d, K("none"), &l), -1);
  EXPECT_EQ(dictionary_getfloat(d, K("none"), &f), -1);
  EXPECT_EQ(dictionary_getatom(d, K("none"), &a), -1);
  EXPECT_EQ(l, 99);
  EXPECT_EQ(f, 9.5);
  EXPECT_EQ(a.value.w_sym, K("untouched"));
  EXPECT_EQ(dictionary_getdeflong(d, K("none"), &l, 5), -1);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(dictionary_getdeffloat(d, K("none"), &f, 0.5), -1);
  EXPECT_EQ(f, 0.5);
  atom def = L(3);
  EXPECT_EQ(dictionary_getdefatom(d, K("none"), &a, &def), -1);
  EXPECT_EQ(a.type, ATYPE_LONG);
  EXPECT_EQ(dictionary_getdeflong(d, K("n"), &l, 5), 0);
  EXPECT_EQ(l, 7);

  // Null arguments are refused, never dereferenced.
  EXPECT_EQ(dictionary_getlong(nullptr, K("n"), &l), -1);
  EXPECT_EQ(dictionary_getlong(d, nullptr, &l), -1);
  EXPECT_EQ(dictionary_getlong(d, K("n"), nullptr), -1);
  EXPECT_EQ(dictionary_appendlong(nullptr, K("n"), 1), -1);
  EXPECT_EQ(dictionary_appendatom(d, K("n"), nullptr), -1);
}

TEST_F(Dictionary, SymbolReadsGiveTheEmptySymbolForOtherTypesAndMissingKeys) {
  dictionary_appendsym(d, K("s"), K("foo"));
  dictionary_appendlong(d, K("n"), 3);
  symbol* s = nullptr;
  EXPECT_EQ(dictionary_getsym(d, K("s"), &s), 0);
  EXPECT_EQ(s, K("foo"));
  EXPECT_EQ(dictionary_getsym(d, K("n"), &s), -1);
  EXPECT_EQ(s, K(""));
  EXPECT_EQ(dictionary_getdefsym(d, K("n"), &s, K("fallback")), -1);
  EXPECT_EQ(s, K("fallback"));
  s = K("kept");
  EXPECT_EQ(dictionary_getsym(d, K("none"), &s), -1);
  EXPECT_EQ(s, K(""));
  s = K("kept");
  EXPECT_EQ(dictionary_getdefsym(d, K("none"), &s, K("fallback")), -1);
  EXPECT_EQ(s, K("fallback"));
}

TEST_F(Dictionary, TextOfEveryKindOfValue) {
  struct Row {
    const char* key;
    atom value;
    const char* text;
  };
  const Row rows[] = {
      {"long", L(4), ""},
      {"float", atyped(ATYPE_FLOAT), ""},
      {"sym", DictionarySy("name"), "name"},
      {"semi", atyped(ATYPE_SEMICOLON), ";"},
      {"comma", atyped(ATYPE_COMMA), ","},
      {"dollar3", atyped(ATYPE_DOLLAR, 3), "$3"},
      {"dollar12", atyped(ATYPE_DOLLAR, 12), "$0"},
      {"dollarneg", atyped(ATYPE_DOLLAR, -1), "$0"},
      {"dollsym", atyped(ATYPE_DOLLSYM, 0, K("x")), "$x"},
      {"nothing", atyped(ATYPE_NOTHING), ""},
  };
  for (const Row& r : rows) ASSERT_EQ(dictionary_appendatom(d, K(r.key), &r.value), 0) << r.key;
  ASSERT_EQ(dictionary_appendstring(d, K("string"), "hello world"), 0);
  for (const Row& r : rows) {
    const char* text = nullptr;
    EXPECT_EQ(dictionary_getstring(d, K(r.key), &text), 0) << r.key;
    ASSERT_NE(text, nullptr) << r.key;
    EXPECT_STREQ(text, r.text) << r.key;
  }
  // A dollar symbol's text is interned: it outlives the call.
  const char* text = nullptr;
  dictionary_getstring(d, K("dollsym"), &text);
  EXPECT_EQ(text, gensym("$x")->name);
  EXPECT_EQ(dictionary_getstring(d, K("string"), &text), 0);
  EXPECT_STREQ(text, "hello world");
  text = "kept";
  EXPECT_EQ(dictionary_getstring(d, K("none"), &text), -1);
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(dictionary_getdefstring(d, K("none"), &text, "def"), -1);
  EXPECT_STREQ(text, "def");
}

TEST_F(Dictionary, ConvertingReadsTurnAnOwnedStringIntoASymbolForGood) {
  ASSERT_EQ(dictionary_appendstring(d, K("s"), "hello world"), 0);
  object* str = nullptr;
  {
    long ac = 0;
    atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms_ext(d, K("s"), 0, &ac, &av), 0);  // not converting
    ASSERT_EQ(ac, 1);
    str = av[0].value.w_obj;
  }
  EXPECT_EQ(dictionary_entryisstring(d, K("s")), 1);
  EXPECT_EQ(dictionary_entryisstring(d, K("none")), 0);

  symbol* s = nullptr;
  EXPECT_EQ(dictionary_getsym(d, K("s"), &s), 0);
  EXPECT_EQ(s, K("hello world"));
  EXPECT_EQ(dictionary_entryisstring(d, K("s")), 0);
  EXPECT_FALSE(alive(str));  // the dictionary owned it
  const char* text = nullptr;
  EXPECT_EQ(dictionary_getstring(d, K("s"), &text), 0);
  EXPECT_STREQ(text, "hello world");
}

TEST_F(Dictionary, ConvertingReadsLeaveASharedStringToItsOwner) {
  _string* mine = string_new("shared text");
  ASSERT_EQ(dictionary_appendobject_flags(d, K("s"), &mine->ob, DICTIONARY_ENTRY_NOFREE), 0);
  // An array that does not own its objects keeps them too; one that owns them frees them.
  _string* in_shared = string_new("a b");
  _string* in_owned = string_new("c");
  atom one = O(in_shared);
  ASSERT_EQ(dictionary_appendatoms_flags(d, K("shared"), 1, &one, DICTIONARY_ENTRY_NOFREE), 0);
  one = O(in_owned);
  ASSERT_EQ(dictionary_appendatoms(d, K("owned"), 1, &one), 0);

  symbol* s = nullptr;
  EXPECT_EQ(dictionary_getsym(d, K("s"), &s), 0);
  EXPECT_EQ(s, K("shared text"));
  EXPECT_TRUE(alive(mine));
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, K("shared"), &ac, &av), 0);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(av[0].type, ATYPE_SYMBOL);
  EXPECT_EQ(av[0].value.w_sym, K("a b"));
  EXPECT_TRUE(alive(in_shared));
  // The array's 64-bit copy of its atoms follows the conversion.
  object* owned_array = entry_of(d, "owned")->value.value.w_obj;
  long n64 = 0;
  atom64* av64 = nullptr;
  ASSERT_EQ(atomarray_getatoms64(reinterpret_cast<atomarray*>(owned_array), &n64, &av64), 0);
  ASSERT_EQ(dictionary_getatoms(d, K("owned"), &ac, &av), 0);
  EXPECT_EQ(av[0].value.w_sym, K("c"));
  EXPECT_FALSE(alive(in_owned));
  ASSERT_EQ(atomarray_getatoms64(reinterpret_cast<atomarray*>(owned_array), &n64, &av64), 0);
  EXPECT_EQ(av64[0].type, ATYPE_SYMBOL);
  EXPECT_EQ(av64[0].value.w_sym, K("c"));
  object_free(mine);
  object_free(in_shared);
}

// Every string a converting read meets becomes the symbol of its text, wherever the text is kept
// (in the string's record, in a block of its own, or none at all), and the string is freed; the
// other values of an array, an object among them, stay as they were and where they were.
TEST_F(Dictionary, ConvertingReadsTurnEveryStringIntoTheSymbolOfItsText) {
  const std::string long_text(80, 'q');  // kept in a block of its own, not in the record
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {{"short", "short"}, {long_text.c_str(), long_text.c_str()}, {nullptr, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _string* str = string_new(c.text);
    ASSERT_EQ(dictionary_appendobject(d, K("v"), &str->ob), 0);
    symbol* s = nullptr;
    EXPECT_EQ(dictionary_getsym(d, K("v"), &s), 0);
    EXPECT_EQ(s, K(c.name));
    EXPECT_FALSE(alive(str));
    ASSERT_EQ(dictionary_deleteentry(d, K("v")), 0);
  }

  _string* strings[3];
  for (int i = 0; i < 3; ++i) strings[i] = string_new(cases[i].text);
  dictionary* sub = dictionary_new();
  atom values[] = {O(strings[0]), L(7), O(sub), O(strings[1]), DictionarySy("kept"), O(strings[2])};
  ASSERT_EQ(dictionary_appendatoms(d, K("list"), 6, values), 0);
  for (int pass = 0; pass < 2; ++pass) {  // the second read finds the symbols
    SCOPED_TRACE(pass);
    long ac = 0;
    atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, K("list"), &ac, &av), 0);
    ASSERT_EQ(ac, 6);
    EXPECT_EQ(atom_getsym(&av[0]), K("short"));
    EXPECT_EQ(av[1].type, ATYPE_LONG);
    EXPECT_EQ(atom_getlong(&av[1]), 7);
    ASSERT_EQ(av[2].type, ATYPE_OBJECT);
    EXPECT_EQ(av[2].value.w_obj, &sub->ob);
    EXPECT_EQ(atom_getsym(&av[3]), K(long_text.c_str()));
    EXPECT_EQ(atom_getsym(&av[4]), K("kept"));
    ASSERT_EQ(av[5].type, ATYPE_SYMBOL);
    EXPECT_EQ(av[5].value.w_sym, K(""));
  }
  for (_string* str : strings) EXPECT_FALSE(alive(str));
  EXPECT_TRUE(alive(sub));  // still the array's
}

TEST_F(Dictionary, ObjectReadsCheckTheClass) {
  dictionary* sub = dictionary_new();
  atomarray* arr = atomarray_new(0, nullptr);
  ASSERT_EQ(dictionary_appenddictionary(d, K("sub"), &sub->ob), 0);
  ASSERT_EQ(dictionary_appendatomarray(d, K("arr"), &arr->ob), 0);
  dictionary_appendlong(d, K("n"), 1);

  object* o = reinterpret_cast<object*>(0x1);
  EXPECT_EQ(dictionary_getobject(d, K("n"), &o), -1);
  EXPECT_EQ(o, nullptr);
  o = reinterpret_cast<object*>(0x1);
  EXPECT_EQ(dictionary_getobject(d, K("none"), &o), -1);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(dictionary_getobject(d, K("sub"), &o), 0);
  EXPECT_EQ(o, &sub->ob);

  EXPECT_EQ(dictionary_getatomarray(d, K("arr"), &o), 0);
  EXPECT_EQ(o, &arr->ob);
  EXPECT_EQ(dictionary_getatomarray(d, K("sub"), &o), -1);
  EXPECT_EQ(o, &sub->ob);  // the object is still handed out

  EXPECT_EQ(dictionary_getdictionary(d, K("sub"), &o), 0);
  EXPECT_EQ(o, &sub->ob);
  EXPECT_EQ(dictionary_getdictionary(d, K("arr"), &o), -1);
  EXPECT_EQ(o, &arr->ob);
  o = nullptr;
  EXPECT_EQ(dictionary_getdictionary(d, K("n"), &o), -1);
  EXPECT_EQ(o, nullptr);

  EXPECT_EQ(dictionary_entryisdictionary(d, K("sub")), 1);
  EXPECT_EQ(dictionary_entryisdictionary(d, K("arr")), 0);
  EXPECT_EQ(dictionary_entryisatomarray(d, K("arr")), 1);
  EXPECT_EQ(dictionary_entryisatomarray(d, K("n")), 0);
  EXPECT_EQ(dictionary_hasentry(d, K("n")), 1);
  EXPECT_EQ(dictionary_hasentry(d, K("none")), 0);

  // Values of the wrong class are refused and stay the caller's.
  atomarray* other = atomarray_new(0, nullptr);
  dictionary* other_dict = dictionary_new();
  EXPECT_EQ(dictionary_appenddictionary(d, K("x"), &other->ob), -1);
  EXPECT_EQ(dictionary_appendatomarray(d, K("x"), &other_dict->ob), -1);
  EXPECT_EQ(dictionary_appenddictionary(d, K("x"), nullptr), -1);
  EXPECT_EQ(dictionary_hasentry(d, K("x")), 0);
  EXPECT_TRUE(alive(other));
  object_free(other);
  object_free(other_dict);
}

TEST_F(Dictionary, AtomReadsPointIntoTheDictionaryAndCopiesAreTheCallers) {
  atom five[5] = {L(1), L(2), L(3), L(4), L(5)};
  ASSERT_EQ(dictionary_appendatoms(d, K("list"), 5, five), 0);
  dictionary_appendlong(d, K("one"), 9);

  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, K("one"), &ac, &av), 0);
  EXPECT_EQ(ac, 1);
  EXPECT_EQ(av, &entry_of(d, "one")->value);  // the entry's own atom
  ASSERT_EQ(dictionary_getatoms(d, K("list"), &ac, &av), 0);
  object* arr = nullptr;
  dictionary_getatomarray(d, K("list"), &arr);
  long n = 0;
  atom* own = nullptr;
  atomarray_getatoms(reinterpret_cast<atomarray*>(arr), &n, &own);
  EXPECT_EQ(ac, 5);
  EXPECT_EQ(av, own);

  // A reader that uses the atoms at once: an array's own atoms, a copy of any other value (a
  // string converted first), and no entry object made for it.
  dictionary_appendstring(d, K("text"), "hello");
  atom one = L(-1);
  ASSERT_EQ(zub::dictionary_getatoms_now(d, K("list"), &ac, &av, &one), 0);
  EXPECT_EQ(ac, 5);
  EXPECT_EQ(av, own);
  ASSERT_EQ(zub::dictionary_getatoms_now(d, K("text"), &ac, &av, &one), 0);
  EXPECT_EQ(ac, 1);
  EXPECT_EQ(av, &one);
  EXPECT_EQ(atoms_text(ac, av), "hello");
  EXPECT_EQ(dictionary_entryisstring(d, K("text")), 0);
  {
    zub::DictionaryLock lock(d);
    for (int32_t i = 0; i < d->used; ++i) {
      if (d->items[i].key == K("text")) {
        EXPECT_EQ(d->items[i].entry, nullptr);
      }
    }
  }
  ac = 3;
  av = nullptr;
  EXPECT_EQ(zub::dictionary_getatoms_now(d, K("none"), &ac, &av, &one), -1);
  EXPECT_EQ(ac, 3);
  EXPECT_EQ(av, nullptr);

  // Into the caller's block: at most its size.
  atom two[2];
  long count = 2;
  atom* block = two;
  ASSERT_EQ(dictionary_copyatoms(d, K("list"), &count, &block), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(block, two);
  EXPECT_EQ(atoms_text(count, two), "1 2");
  // Into a new block.
  count = 0;
  block = nullptr;
  ASSERT_EQ(dictionary_copyatoms(d, K("list"), &count, &block), 0);
  EXPECT_EQ(count, 5);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(block, own);
  EXPECT_EQ(atoms_text(count, block), "1 2 3 4 5");
  sysmem_freeptr(block);
  EXPECT_EQ(dictionary_copyatoms(d, K("none"), &count, &block), -1);

  // Defaults: only the atoms pointer becomes the default.
  atom def = L(42);
  ac = 7;
  av = nullptr;
  EXPECT_EQ(dictionary_getdefatoms(d, K("none"), &ac, &av, &def), -1);
  EXPECT_EQ(ac, 7);
  EXPECT_EQ(av, &def);
  EXPECT_EQ(dictionary_copydefatoms(d, K("list"), &ac, &av, &def), 0);
  EXPECT_EQ(av, own);
}

// ---------------------------------------------------------------------------------------------
// Key paths

class DictionaryPath : public Dictionary {
 protected:
  // a = { b = [ {c: 1}, {c: 2} ], x = 5 }, list = [0 .. 11], many = [ {v: 0} .. {v: 11} ]
  void SetUp() override {
    Dictionary::SetUp();
    dictionary* a = dictionary_new();
    atom pair[2];
    for (int i = 0; i < 2; ++i) {
      dictionary* c = dictionary_new();
      dictionary_appendlong(c, K("c"), i + 1);
      pair[i] = O(c);
    }
    dictionary_appendatoms(a, K("b"), 2, pair);
    dictionary_appendlong(a, K("x"), 5);
    dictionary_appenddictionary(d, K("a"), &a->ob);
    atom list[12], many[12];
    for (int i = 0; i < 12; ++i) {
      list[i] = L(i);
      dictionary* v = dictionary_new();
      dictionary_appendlong(v, K("v"), i);
      many[i] = O(v);
    }
    dictionary_appendatoms(d, K("list"), 12, list);
    dictionary_appendatoms(d, K("many"), 12, many);
  }
};

TEST_F(DictionaryPath, FindsValuesThroughNestedDictionariesAndArrays) {
  struct Row {
    const char* path;
    long count;
    const char* text;
  };
  const Row rows[] = {
      {"a::b[1]::c", 1, "2"},    {"a::b[0]::c", 1, "1"},
      {"a::b[01]::c", 1, "2"},    // leading zeros are decimal
      {"many[010]::v", 1, "10"},  // index 10, not 8
      {"list[010]", 1, "10"},    {"list", 12, "0 1 2 3 4 5 6 7 8 9 10 11"},
      {"a::x", 1, "5"},          {"a::b[1]::c[0]", 1, "2"},
      {"a::b[1]::c[3]", 0, ""},  // an index past the values gives nothing
      {"list[12]", 0, ""},       {"list[99999999999999999999999]", 0, ""},
  };
  for (const Row& r : rows) {
    long ac = -1;
    atom* av = reinterpret_cast<atom*>(0x8);
    char err[DICTIONARY_ERRSTR_SIZE] = "none";
    EXPECT_EQ(dictionary_get_ex(d, K(r.path), &ac, &av, err), 0) << r.path;
    EXPECT_EQ(ac, r.count) << r.path;
    if (r.count == 0) {
      EXPECT_EQ(av, nullptr) << r.path;
    } else {
      EXPECT_EQ(atoms_text(ac, av), r.text) << r.path;
    }
    EXPECT_STREQ(err, "none") << r.path;
  }
}

TEST_F(DictionaryPath, ReportsWhereAPathGoesWrong) {
  struct Row {
    const char* path;
    const char* error;
  };
  const Row rows[] = {
      {"a::b[5]::c", "index 5 out of range for dictionary named b"},
      {"a::b[2]::c", "index 2 out of range for dictionary named b"},
      {"a::x::c", "no dictionary named x, cannot get value"},
      {"a::b::c", "no dictionary named b, cannot get value"},  // an array, not a dictionary
      {"a::nope[0]::c", "no dictionary named nope, cannot get value"},
      {"list[3]::c", "index 3 for dictionary named list is not itself a dictionary"},
      {"a::x[0]::c", "index 0 for dictionary named x is not itself a dictionary"},
      // Brackets that do not hold a decimal number are part of the key.
      {"a::b[x]::c", "no dictionary named b[x], cannot get value"},
      {"a::b[]::c", "no dictionary named b[], cannot get value"},
      {"a::b[-1]::c", "no dictionary named b[-1], cannot get value"},
      {"a::b[1x]::c", "no dictionary named b[1x], cannot get value"},
      {"::a::c", "no dictionary named , cannot get value"},
      {"a::b[99999999999999999999]::c",
       "index 9223372036854775807 out of range for dictionary named b"},
  };
  for (const Row& r : rows) {
    long ac = 77;
    atom* av = nullptr;
    char err[DICTIONARY_ERRSTR_SIZE] = "";
    EXPECT_EQ(dictionary_get_ex(d, K(r.path), &ac, &av, err), -1) << r.path;
    EXPECT_STREQ(err, r.error) << r.path;
    EXPECT_EQ(ac, 77) << r.path;
    // Without an error text the result is the same.
    EXPECT_EQ(dictionary_get_ex(d, K(r.path), &ac, &av, nullptr), -1) << r.path;
  }
}

TEST_F(DictionaryPath, AnAbsentLastKeyIsNoErrorAndLeavesTheOutValues) {
  for (const char* path : {"a::nothere", "nothere", "", "a::", "a::b[1]::zz[2]"}) {
    long ac = 77;
    atom sentinel = L(0);
    atom* av = &sentinel;
    char err[DICTIONARY_ERRSTR_SIZE] = "none";
    EXPECT_EQ(dictionary_get_ex(d, K(path), &ac, &av, err), 0) << path;
    EXPECT_EQ(ac, 77) << path;
    EXPECT_EQ(av, &sentinel) << path;
    EXPECT_STREQ(err, "none") << path;
  }
  long ac = 0;
  atom* av = nullptr;
  EXPECT_EQ(dictionary_get_ex(nullptr, K("a"), &ac, &av, nullptr), -1);
  EXPECT_EQ(dictionary_get_ex(d, nullptr, &ac, &av, nullptr), -1);
}

TEST_F(DictionaryPath, LongPathsAndKeysStayWithinTheErrorText) {
  // A key name far longer than the error text: the text is cut, never overrun.
  std::string path = "a::" + std::string(2000, 'k') + "::c";
  char err[DICTIONARY_ERRSTR_SIZE + 16];
  std::memset(err, 'Z', sizeof err);
  long ac = 0;
  atom* av = nullptr;
  EXPECT_EQ(dictionary_get_ex(d, K(path.c_str()), &ac, &av, err), -1);
  EXPECT_EQ(std::strlen(err), size_t(DICTIONARY_ERRSTR_SIZE - 1));
  EXPECT_EQ(err[DICTIONARY_ERRSTR_SIZE], 'Z');
}

// ---------------------------------------------------------------------------------------------
// Order

TEST_F(Dictionary, KeysKeepTheirFirstPlaceThroughReplaceAndDelete) {
  dictionary_appendlong(d, K("a"), 1);
  dictionary_appendlong(d, K("b"), 2);
  dictionary_appendlong(d, K("c"), 3);
  dictionary_appendsym(d, K("a"), K("again"));  // replaced in place
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(dictionary_describe(d), "a=again b=2 c=3");
  EXPECT_EQ(dictionary_getentrycount(d), 3);

  EXPECT_EQ(dictionary_deleteentry(d, K("b")), 0);
  EXPECT_EQ(dictionary_deleteentry(d, K("b")), -1);
  dictionary_appendlong(d, K("b"), 4);  // a deleted key comes back at the end
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(dictionary_getorderedkey(d, 0), K("a"));
  EXPECT_EQ(dictionary_getorderedkey(d, 2), K("b"));
  EXPECT_EQ(dictionary_getorderedkey(d, 3), nullptr);
  EXPECT_EQ(dictionary_getorderedkey(d, -1), nullptr);

  // Table order has the same keys.
  long n = 0;
  symbol** keys = nullptr;
  ASSERT_EQ(dictionary_getkeys(d, &n, &keys), 0);
  EXPECT_EQ(n, 3);
  dictionary_freekeys(d, n, keys);

  // Walks visit entries in insertion order.
  std::vector<std::string> seen;
  auto visit = [](dictionary_entry* e, void* arg) {
    atom v;
    dictionary_entry_getvalue(e, &v);
    static_cast<std::vector<std::string>*>(arg)->push_back(
        std::string(dictionary_entry_getkey(e)->name) + "=" + atom_string(&v));
  };
  void (*fn)(dictionary_entry*, void*) = visit;
  EXPECT_EQ(dictionary_funall(d, zub::to_method(fn), &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"a=again", "c=3", "b=4"}));
}

TEST_F(Dictionary, EmptyDictionariesHaveNoKeys) {
  long n = 5;
  symbol** keys = reinterpret_cast<symbol**>(0x8);
  EXPECT_EQ(dictionary_getkeys(d, &n, &keys), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(keys, nullptr);
  n = 5;
  keys = reinterpret_cast<symbol**>(0x8);
  EXPECT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(keys, nullptr);
  EXPECT_EQ(dictionary_getentrycount(d), 0);
  EXPECT_EQ(dictionary_getentrycount(nullptr), 0);
}

TEST_F(Dictionary, AWalkMayDeleteEntries) {
  for (const char* k : {"a", "b", "c", "d"}) dictionary_appendlong(d, K(k), 1);
  struct Ctx {
    dictionary* d;
    std::vector<std::string> seen;
  } ctx{d, {}};
  auto visit = [](dictionary_entry* e, void* arg) {
    auto* c = static_cast<Ctx*>(arg);
    c->seen.push_back(dictionary_entry_getkey(e)->name);
    if (dictionary_entry_getkey(e) == K("a")) {
      dictionary_deleteentry(c->d, K("a"));
      dictionary_deleteentry(c->d, K("c"));
      EXPECT_EQ(dictionary_getentrycount(c->d), 2);
    }
  };
  void (*fn)(dictionary_entry*, void*) = visit;
  dictionary_funall(d, zub::to_method(fn), &ctx);
  EXPECT_EQ(ctx.seen, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"b", "d"}));
}

// The walk without entry objects: keys and values in order, keys removed during it skipped.
TEST_F(Dictionary, AWalkWithoutEntriesSeesValuesInOrder) {
  for (const char* k : {"a", "b", "c", "d"}) dictionary_appendlong(d, K(k), long(k[0]));
  dictionary_appendstring(d, K("e"), "text");
  struct Ctx {
    dictionary* d;
    std::vector<std::string> seen;
  } ctx{d, {}};
  zub::dictionary_walk(
      d,
      [](symbol* key, const atom& value, void* arg) {
        auto* c = static_cast<Ctx*>(arg);
        std::string v = value.type == ATYPE_LONG ? std::to_string(atom_getlong(&value))
                        : atomisstring(const_cast<atom*>(&value)) ? "string"
                                                                  : "?";
        c->seen.push_back(std::string(key->name) + "=" + v);
        if (key == K("a")) dictionary_deleteentry(c->d, K("c"));
      },
      &ctx);
  EXPECT_EQ(ctx.seen, (std::vector<std::string>{"a=97", "b=98", "d=100", "e=string"}));
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"a", "b", "d", "e"}));
  zub::dictionary_walk(nullptr, nullptr, nullptr);  // nothing to walk: no crash
}

// Copying what a dictionary lacks from another: the keys of `from` in order, a held key left as
// it is, a plain value the filter accepts appended as it is, every other lacking key handed to
// fn (which stores it here), for sources scanned, indexed and longer than one run.
TEST_F(Dictionary, AWalkForAbsentKeysAppendsPlainValuesAndHandsTheRestInOrder) {
  for (int size : {5, 9, 70}) {
    SCOPED_TRACE(size);
    dictionary* from = dictionary_new();
    dictionary* to = dictionary_new();
    std::vector<std::string> order{"own"};
    dictionary_appendlong(to, K("own"), 1);
    std::vector<std::string> want_handed;
    std::map<std::string, std::string> want;
    for (int i = 0; i < size; ++i) {
      // Plain values under "p" keys (accepted), plain ones under "q" (not), strings under "o".
      const char kind = "pqop"[i % 4];
      const std::string key = numbered(std::string(1, kind).c_str(), i);
      if (kind == 'o')
        dictionary_appendstring(from, K(key.c_str()), "text");
      else
        dictionary_appendlong(from, K(key.c_str()), i);
      if (i % 3 == 1) {
        dictionary_appendsym(to, K(key.c_str()), K("held"));
        order.push_back(key);
        want[key] = "held";
        continue;
      }
      if (kind != 'p') {
        want_handed.push_back(key);
        want[key] = "handed";
        continue;
      }
      want[key] = std::to_string(i);
    }
    for (int i = 0; i < size; ++i) {
      const std::string key = numbered(std::string(1, "pqop"[i % 4]).c_str(), i);
      if (i % 3 != 1) order.push_back(key);
    }
    struct Ctx {
      dictionary* to;
      std::vector<std::string> handed;
    } ctx{to, {}};
    zub::dictionary_walk_absent(
        to, from, [](symbol* key, void*) { return key->name[0] == 'p'; },
        [](symbol* key, const atom&, void* arg) {
          auto* c = static_cast<Ctx*>(arg);
          c->handed.push_back(key->name);
          dictionary_appendsym(c->to, key, K("handed"));
        },
        &ctx);
    EXPECT_EQ(ctx.handed, want_handed);
    EXPECT_EQ(ordered_keys(to), order);
    for (const auto& [key, value] : want) {
      atom a{};
      ASSERT_EQ(dictionary_getatom(to, K(key.c_str()), &a), 0) << key;
      EXPECT_EQ(atom_string(&a), value) << key;
      EXPECT_EQ(entry_of(to, key.c_str())->flags, 0) << key;
    }
    object_free(from);
    object_free(to);
  }
}

// What fn changes is seen by the rest of the walk: a key it removes from the source is not
// copied, one it stores in the destination is held there.
TEST_F(Dictionary, AWalkForAbsentKeysSeesWhatItsFunctionChanged) {
  dictionary* from = dictionary_new();
  for (const char* k : {"p1", "o2", "p3", "p4", "p5"}) dictionary_appendlong(from, K(k), 1);
  struct Ctx {
    dictionary* from;
    dictionary* to;
  } ctx{from, d};
  zub::dictionary_walk_absent(
      d, from, [](symbol* key, void*) { return key->name[0] == 'p'; },
      [](symbol* key, const atom&, void* arg) {
        auto* c = static_cast<Ctx*>(arg);
        dictionary_appendlong(c->to, key, 2);
        dictionary_deleteentry(c->from, K("p3"));
        dictionary_appendlong(c->to, K("p4"), 3);
      },
      &ctx);
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"p1", "o2", "p4", "p5"}));
  long v = 0;
  EXPECT_EQ(dictionary_getlong(d, K("p4"), &v), 0);
  EXPECT_EQ(v, 3);
  object_free(from);
  zub::dictionary_walk_absent(d, d, nullptr, nullptr, nullptr);  // nothing to walk: no crash
}

// The store behind the keys: small dictionaries are scanned, larger ones indexed, removed keys
// leave gaps that are closed later. A model of the keys in order checks every read after a long
// run of stores, replacements, removals and returns, for sizes on both sides of the scan limit.
TEST_F(Dictionary, TheStoreKeepsOrderAndValuesThroughGrowthRemovalAndReturn) {
  for (int size : {3, 8, 9, 16, 17, 100, 300}) {
    dictionary* s = dictionary_new();
    std::vector<std::pair<std::string, long>> model;
    auto name = [](int i) { return numbered("k", i); };
    auto store = [&](int i, long v) {
      ASSERT_EQ(dictionary_appendlong(s, K(name(i).c_str()), v), 0);
      for (auto& kv : model)
        if (kv.first == name(i)) {
          kv.second = v;
          return;
        }
      model.emplace_back(name(i), v);
    };
    auto remove = [&](int i) {
      bool present = false;
      for (size_t j = 0; j < model.size(); ++j)
        if (model[j].first == name(i)) {
          model.erase(model.begin() + long(j));
          present = true;
          break;
        }
      EXPECT_EQ(dictionary_deleteentry(s, K(name(i).c_str())), present ? 0 : -1);
    };
    for (int i = 0; i < size; ++i) store(i, i);
    for (int i = 0; i < size; i += 2) store(i, 10000 + i);  // replaced in place
    for (int i = 0; i < size; i += 3) remove(i);
    for (int i = 0; i < size; i += 6) remove(i);            // already gone
    for (int i = 0; i < size; i += 9) store(i, 20000 + i);  // back at the end
    for (int i = size; i < size + size / 2; ++i) store(i, i);

    ASSERT_EQ(dictionary_getentrycount(s), long(model.size())) << size;
    std::vector<std::string> expected;
    for (auto& kv : model) expected.push_back(kv.first);
    EXPECT_EQ(ordered_keys(s), expected) << size;
    for (size_t j = 0; j < model.size(); ++j)
      EXPECT_EQ(dictionary_getorderedkey(s, long(j)), K(model[j].first.c_str())) << size;
    EXPECT_EQ(dictionary_getorderedkey(s, long(model.size())), nullptr);
    for (int i = 0; i < size + size / 2; ++i) {
      long v = -1;
      bool present = false;
      long want = 0;
      for (auto& kv : model)
        if (kv.first == name(i)) {
          present = true;
          want = kv.second;
        }
      EXPECT_EQ(dictionary_getlong(s, K(name(i).c_str()), &v), present ? 0 : -1) << name(i);
      if (present) {
        EXPECT_EQ(v, want) << name(i);
      }
    }
    // Emptied key by key, it takes keys again.
    for (auto kv : std::vector<std::pair<std::string, long>>(model))
      EXPECT_EQ(dictionary_deleteentry(s, K(kv.first.c_str())), 0);
    EXPECT_EQ(dictionary_getentrycount(s), 0);
    EXPECT_EQ(dictionary_getorderedkey(s, 0), nullptr);
    dictionary_appendlong(s, K("k1"), 5);
    EXPECT_EQ(ordered_keys(s), (std::vector<std::string>{"k1"}));
    object_free(s);
  }
}

// Making room for another dictionary's keys ahead of a copy changes nothing a reader sees, and
// the store (scanned while small, indexed once large, with gaps from removals) still finds and
// orders every key once the copy has grown it.
TEST_F(Dictionary, RoomForAnotherDictionarysKeysChangesNoAnswer) {
  struct Case {
    int own;      // keys of the dictionary, k0..
    int removed;  // every n-th of them removed first (0: none)
    int from;     // keys of the other dictionary, starting at k(own / 2)
    long extra;
    bool readonly;
  };
  for (const Case& c : {Case{0, 0, 0, 0, false}, Case{0, 0, 5, 1, false},
                        Case{6, 0, 7, 1, false}, Case{6, 2, 7, 0, false},
                        Case{9, 3, 40, 0, false}, Case{3, 0, 70, 2, false},
                        Case{4, 0, 20, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << c.own << "/" << c.removed << "/" << c.from);
    dictionary* d = dictionary_new();
    dictionary* from = dictionary_new();
    std::vector<std::pair<std::string, long>> model;
    for (int i = 0; i < c.own; ++i) {
      dictionary_appendlong(d, K(numbered("k", i).c_str()), i);
      model.emplace_back(numbered("k", i), i);
    }
    if (c.removed)
      for (int i = 0; i < c.own; i += c.removed) {
        dictionary_deleteentry(d, K(numbered("k", i).c_str()));
        std::erase_if(model, [&](const auto& kv) { return kv.first == numbered("k", i); });
      }
    for (int i = c.own / 2; i < c.own / 2 + c.from; ++i)
      dictionary_appendlong(from, K(numbered("k", i).c_str()), 1000 + i);
    if (c.readonly) dictionary_readonly(d, 1);

    zub::dictionary_reserve_absent(d, from, c.extra);
    std::vector<std::string> before;
    for (const auto& kv : model) before.push_back(kv.first);
    EXPECT_EQ(ordered_keys(d), before);

    for (int i = c.own / 2; i < c.own / 2 + c.from; ++i) {
      const std::string key = numbered("k", i);
      if (dictionary_hasentry(d, K(key.c_str()))) continue;
      dictionary_appendlong(d, K(key.c_str()), 1000 + i);
      model.emplace_back(key, 1000 + i);
    }
    dictionary_appendlong(d, K("extra"), -1);
    model.emplace_back("extra", -1);
    std::vector<std::string> after;
    for (const auto& kv : model) after.push_back(kv.first);
    EXPECT_EQ(ordered_keys(d), after);
    for (const auto& kv : model) {
      long v = 0;
      EXPECT_EQ(dictionary_getlong(d, K(kv.first.c_str()), &v), 0) << kv.first;
      EXPECT_EQ(v, kv.second) << kv.first;
    }
    object_free(from);
    object_free(d);
  }
  // Null dictionaries, a dictionary with itself and a negative count are ignored.
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, K("a"), 1);
  zub::dictionary_reserve_absent(nullptr, d, 1);
  zub::dictionary_reserve_absent(d, nullptr, 1);
  zub::dictionary_reserve_absent(d, d, 1);
  zub::dictionary_reserve_absent(d, d, -5);
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"a"}));
  object_free(d);
}

// Appending unless the key is held: an absent key goes last with flags 0, through small and
// indexed stores and over removed keys; a held key keeps its value, place and flags; an object
// value or a missing dictionary or key is left to the caller.
TEST_F(Dictionary, AppendingWhenAbsentLeavesAHeldKeyAsItWas) {
  for (int own : {0, 3, 8, 20}) {
    SCOPED_TRACE(own);
    dictionary* s = dictionary_new();
    std::vector<std::string> order;
    for (int i = 0; i < own; ++i) {
      dictionary_appendlong(s, K(numbered("k", i).c_str()), i);
      order.push_back(numbered("k", i));
    }
    if (own > 2) {
      dictionary_deleteentry(s, K("k1"));
      order.erase(order.begin() + 1);
    }
    if (own > 0) {
      dictionary_appendobject_flags(s, K("shared"), &d->ob, DICTIONARY_ENTRY_NOFREE);
      order.push_back("shared");
    }
    for (int i = 0; i < own + 2; ++i) {
      const std::string key = numbered("k", i);
      const bool held = dictionary_hasentry(s, K(key.c_str())) != 0;
      EXPECT_TRUE(zub::dictionary_append_absent(s, K(key.c_str()), L(100 + i))) << key;
      if (!held) order.push_back(key);
      long v = -1;
      EXPECT_EQ(dictionary_getlong(s, K(key.c_str()), &v), 0) << key;
      EXPECT_EQ(v, held ? i : 100 + i) << key;
      EXPECT_EQ(entry_of(s, key.c_str())->flags, 0) << key;
    }
    // A plain value over a held object value changes nothing either.
    if (own > 0) {
      EXPECT_TRUE(zub::dictionary_append_absent(s, K("shared"), DictionarySy("other")));
      EXPECT_EQ(entry_of(s, "shared")->flags, DICTIONARY_ENTRY_NOFREE);
      object* o = nullptr;
      EXPECT_EQ(dictionary_getobject(s, K("shared"), &o), 0);
      EXPECT_EQ(o, &d->ob);
    }
    EXPECT_EQ(ordered_keys(s), order);
    // Every key is still found by its look-up: an append that took a wrong index slot would
    // hide another key from it, not from the walk by position.
    for (const std::string& key : order) EXPECT_TRUE(dictionary_hasentry(s, K(key.c_str()))) << key;
    if (own > 0) dictionary_chuckentry(s, K("shared"));
    object_free(s);
  }
  EXPECT_FALSE(zub::dictionary_append_absent(d, K("o"), O(d)));
  EXPECT_FALSE(zub::dictionary_append_absent(nullptr, K("a"), L(1)));
  EXPECT_FALSE(zub::dictionary_append_absent(d, nullptr, L(1)));
  EXPECT_EQ(dictionary_getentrycount(d), 0);
}

// Long runs of random stores, replacements and removals over a small set of keys (so that the
// index fills, runs of neighbouring slots form and wrap round its end, and removals reorder
// them) check every answer against a model of the keys in order.
TEST_F(Dictionary, RandomStoresAndRemovalsMatchAModel) {
  for (int keyspace : {12, 40, 300}) {
    dictionary* s = dictionary_new();
    std::vector<symbol*> keys;
    for (int i = 0; i < keyspace; ++i) keys.push_back(K(numbered("m", i).c_str()));
    std::vector<std::pair<symbol*, long>> model;
    auto find = [&](symbol* k) {
      for (size_t j = 0; j < model.size(); ++j)
        if (model[j].first == k) return long(j);
      return -1L;
    };
    std::mt19937 rng{unsigned(keyspace)};
    for (int step = 0; step < 20000; ++step) {
      symbol* k = keys[rng() % keys.size()];
      long at = find(k);
      if (rng() % 3 == 0) {
        ASSERT_EQ(dictionary_deleteentry(s, k), at >= 0 ? 0 : -1) << step;
        if (at >= 0) model.erase(model.begin() + at);
      } else {
        ASSERT_EQ(dictionary_appendlong(s, k, step), 0);
        if (at >= 0)
          model[size_t(at)].second = step;
        else
          model.emplace_back(k, step);
      }
      symbol* probe = keys[rng() % keys.size()];
      long v = -1;
      long want = find(probe);
      ASSERT_EQ(dictionary_getlong(s, probe, &v), want >= 0 ? 0 : -1) << step;
      if (want >= 0) {
        ASSERT_EQ(v, model[size_t(want)].second) << step;
      }
      ASSERT_EQ(dictionary_getentrycount(s), long(model.size())) << step;
      if (step % 500 == 0) {
        for (size_t j = 0; j < model.size(); ++j)
          ASSERT_EQ(dictionary_getorderedkey(s, long(j)), model[j].first) << step;
      }
    }
    object_free(s);
  }
}

// An entry object is made only when asked for; from then on it holds the key's value, and it goes
// with the key. During a walk a removed key's entry (and the value it owns) stays alive until
// the walk ends.
TEST_F(Dictionary, EntriesAreMadeOnDemandAndHoldTheValue) {
  for (int i = 0; i < 12; ++i) dictionary_appendlong(d, K(numbered("e", i).c_str()), i);
  _string* owned = string_new("owned");
  dictionary_appendobject(d, K("s"), &owned->ob);

  dictionary_entry* e = entry_of(d, "e3");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(entry_of(d, "e3"), e);  // made once
  EXPECT_EQ(entry_of(d, "none"), nullptr);
  dictionary_appendsym(d, K("e3"), K("replaced"));  // writes go to the entry
  atom v;
  dictionary_entry_getvalue(e, &v);
  EXPECT_EQ(atom_getsym(&v), K("replaced"));
  symbol* sv = nullptr;
  EXPECT_EQ(dictionary_getsym(d, K("e3"), &sv), 0);
  EXPECT_EQ(sv, K("replaced"));
  // The atom a read hands out stays where it is while the store grows.
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, K("e5"), &ac, &av), 0);
  for (int i = 0; i < 200; ++i)
    dictionary_appendlong(d, K(numbered("more", i).c_str()), i);
  EXPECT_EQ(av, &entry_of(d, "e5")->value);
  EXPECT_EQ(atom_getlong(av), 5);

  EXPECT_EQ(dictionary_deleteentry(d, K("e3")), 0);
  EXPECT_FALSE(alive(e));

  // A walk that removes keys: the entries stay alive through the walk.
  struct Ctx {
    dictionary* d;
    dictionary_entry* removed = nullptr;
    bool alive_during = false;
    int after = 0;
  } ctx{d};
  auto visit = [](dictionary_entry* e, void* arg) {
    auto* c = static_cast<Ctx*>(arg);
    if (dictionary_entry_getkey(e) == K("e0")) {
      c->removed = zub::dictionary_entry_of(c->d, K("s"));
      dictionary_deleteentry(c->d, K("s"));
      dictionary_deleteentry(c->d, K("e0"));
      c->alive_during = alive(e) && alive(c->removed);
    } else if (dictionary_entry_getkey(e) == K("s")) {
      ++c->after;  // never: removed before the walk came to it
    }
  };
  void (*fn)(dictionary_entry*, void*) = visit;
  dictionary_funall(d, zub::to_method(fn), &ctx);
  EXPECT_TRUE(ctx.alive_during);
  EXPECT_EQ(ctx.after, 0);
  EXPECT_FALSE(alive(ctx.removed));
  EXPECT_FALSE(alive(owned));
  EXPECT_EQ(dictionary_hasentry(d, K("e0")), 0);
  EXPECT_EQ(dictionary_getentrycount(d), 10 + 200);
}

// Clearing during a walk ends the walk; the entries it handed out stay alive until it returns.
TEST_F(Dictionary, AWalkMayClearTheDictionary) {
  for (const char* k : {"a", "b", "c"}) dictionary_appendlong(d, K(k), 1);
  struct Ctx {
    dictionary* d;
    int calls = 0;
    bool alive_after_clear = false;
  } ctx{d};
  auto visit = [](dictionary_entry* e, void* arg) {
    auto* c = static_cast<Ctx*>(arg);
    if (++c->calls > 1) return;
    dictionary_clear(c->d);
    c->alive_after_clear = alive(e) && dictionary_entry_getkey(e) == K("a");
    dictionary_appendlong(c->d, K("late"), 2);  // after the walk's place: visited as well
  };
  void (*fn)(dictionary_entry*, void*) = visit;
  dictionary_funall(d, zub::to_method(fn), &ctx);
  EXPECT_TRUE(ctx.alive_after_clear);
  EXPECT_EQ(ctx.calls, 2);  // "a", then "late"
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"late"}));
  EXPECT_EQ(dictionary_getentrycount(d), 1);
}

// ---------------------------------------------------------------------------------------------
// Ownership

TEST_F(Dictionary, FreeingFreesOwnedValuesOnly) {
  dictionary* owned_dict = dictionary_new();
  _string* owned_string = string_new("x");
  _string* shared1 = string_new("y");
  _string* shared2 = string_new("z");
  dictionary* in_array = dictionary_new();
  dictionary* in_shared_array = dictionary_new();
  dictionary_appenddictionary(d, K("d"), &owned_dict->ob);
  dictionary_appendobject(d, K("s"), &owned_string->ob);
  dictionary_appendobject_flags(d, K("k1"), &shared1->ob, DICTIONARY_ENTRY_NOFREE);
  dictionary_appendobject_flags(d, K("k2"), &shared2->ob, DICTIONARY_ENTRY_NOMESSAGES);
  atom a = O(in_array);
  dictionary_appendatoms(d, K("arr"), 1, &a);
  a = O(in_shared_array);
  dictionary_appendatoms_flags(d, K("sarr"), 1, &a, DICTIONARY_ENTRY_NOFREE);

  object_free(d);
  d = nullptr;
  EXPECT_FALSE(alive(owned_dict));
  EXPECT_FALSE(alive(owned_string));
  EXPECT_FALSE(alive(in_array));
  EXPECT_TRUE(alive(shared1));
  EXPECT_TRUE(alive(shared2));
  EXPECT_TRUE(alive(in_shared_array));
  object_free(shared1);
  object_free(shared2);
  object_free(in_shared_array);
}

// A client attached to a container: it records the notices it hears, in order.
struct Heard {
  void* sender;
  std::string msg;
};
std::vector<Heard> g_heard;
void* listener_notify(object*, symbol*, symbol* msg, void* sender, void*) {
  g_heard.push_back({sender, msg->name});
  return nullptr;
}
zubclass* listener_class() {
  return zub::test::notify_client_class<&listener_notify>("dict_free_listener");
}

// A document freed whole: every value it owns goes, nested ones too, whether or not a client
// watches one of them; shared values stay; the watched one tells its client it goes, once; no
// console line; every holder link and every dictionary counted goes with it.
TEST_F(Dictionary, FreeingANestedDocumentFreesWhatItOwnsAndNotifiesWatchers) {
  enum Watch { kNone, kRoot, kBoxDict, kRectArray, kBoxesArray };
  for (Watch watch : {kNone, kRoot, kBoxDict, kRectArray, kBoxesArray}) {
    SCOPED_TRACE(int(watch));
    const long links = zub::holders_linked_count();
    const long instances = zub::dictionary_instance_count();
    RecordingConsole console;
    g_heard.clear();

    // root { "patcher": { "boxes": [ {"box": {"id", "patching_rect" [4], "text" string}} x3 ],
    //        "n": 5, "empty": [] }, "shared": <not owned dictionary>, "sarr": <not owned array> }
    dictionary* root = dictionary_new();
    dictionary* patcher = dictionary_new();
    dictionary* shared = dictionary_new();
    dictionary* in_shared_array = dictionary_new();
    std::vector<void*> owned{patcher};
    dictionary* first_box = nullptr;
    atomarray* first_rect = nullptr;
    atom entries[3];
    for (int i = 0; i < 3; ++i) {
      dictionary* entry = dictionary_new();
      dictionary* box = dictionary_new();
      dictionary_appendsym(box, K("id"), K(("obj-" + std::to_string(i)).c_str()));
      atom rect[4] = {L(10 * i), L(20), L(30), L(40)};
      dictionary_appendatoms(box, K("patching_rect"), 4, rect);
      _string* text = string_new("a text");
      dictionary_appendobject(box, K("text"), &text->ob);
      dictionary_appenddictionary(entry, K("box"), &box->ob);
      object* arr = nullptr;
      ASSERT_EQ(dictionary_getatomarray(box, K("patching_rect"), &arr), 0);
      // A read of a single value makes the key's entry object, which goes with the store.
      long ac = 0;
      atom* av = nullptr;
      ASSERT_EQ(dictionary_getatoms(box, K("id"), &ac, &av), 0);
      if (i == 0) {
        first_box = box;
        first_rect = reinterpret_cast<atomarray*>(arr);
      }
      owned.insert(owned.end(), {entry, box, arr, text});
      entries[i] = O(entry);
    }
    ASSERT_EQ(dictionary_appendatoms(patcher, K("boxes"), 3, entries), 0);
    object* boxes = nullptr;
    ASSERT_EQ(dictionary_getatomarray(patcher, K("boxes"), &boxes), 0);
    owned.push_back(boxes);
    dictionary_appendlong(patcher, K("n"), 5);
    dictionary_appendatoms(patcher, K("empty"), 0, nullptr);
    dictionary_appenddictionary(root, K("patcher"), &patcher->ob);
    dictionary_appendobject_flags(root, K("shared"), &shared->ob, DICTIONARY_ENTRY_NOFREE);
    atom a = O(in_shared_array);
    dictionary_appendatoms_flags(root, K("sarr"), 1, &a, DICTIONARY_ENTRY_NOFREE);

    void* watched = watch == kRoot        ? static_cast<void*>(root)
                    : watch == kBoxDict   ? static_cast<void*>(first_box)
                    : watch == kRectArray ? static_cast<void*>(first_rect)
                    : watch == kBoxesArray ? static_cast<void*>(boxes)
                                           : nullptr;
    void* listener = object_alloc(listener_class());
    if (watched) {
      ASSERT_EQ(object_attach_byptr_register(listener, watched, K("nobox")), ERR_NONE);
    }

    object_free(root);

    for (void* o : owned) EXPECT_FALSE(alive(o));
    EXPECT_TRUE(alive(shared));
    EXPECT_TRUE(alive(in_shared_array));
    if (watched) {
      std::vector<std::string> to_watched;
      for (const Heard& h : g_heard) {
        EXPECT_EQ(h.sender, watched);
        to_watched.push_back(h.msg);
      }
      EXPECT_EQ(std::count(to_watched.begin(), to_watched.end(), "free"), 1);
      EXPECT_EQ(std::count(to_watched.begin(), to_watched.end(), "willfree"), 1);
    } else {
      EXPECT_TRUE(g_heard.empty());
    }
    EXPECT_TRUE(console.texts().empty());
    object_free(shared);
    object_free(in_shared_array);
    object_free(listener);
    EXPECT_EQ(zub::holders_linked_count(), links) << "every link went with its holder";
    EXPECT_EQ(zub::dictionary_instance_count(), instances);
  }
}

TEST_F(Dictionary, ReplacingAndDeletingFreeTheOldOwnedValue) {
  _string* first = string_new("1");
  _string* second = string_new("2");
  dictionary_appendobject(d, K("k"), &first->ob);
  dictionary_appendobject(d, K("k"), &first->ob);  // the same object again: left alone
  EXPECT_TRUE(alive(first));
  dictionary_appendobject(d, K("k"), &second->ob);
  EXPECT_FALSE(alive(first));
  EXPECT_TRUE(alive(second));
  dictionary_appendlong(d, K("k"), 3);
  EXPECT_FALSE(alive(second));

  _string* shared = string_new("s");
  dictionary_appendobject_flags(d, K("k"), &shared->ob, DICTIONARY_ENTRY_NOFREE);
  dictionary_appendlong(d, K("k"), 4);  // a shared value is not freed when replaced
  EXPECT_TRUE(alive(shared));

  _string* gone = string_new("g");
  dictionary_appendobject(d, K("g"), &gone->ob);
  EXPECT_EQ(dictionary_deleteentry(d, K("g")), 0);
  EXPECT_FALSE(alive(gone));
  object_free(shared);
}

TEST_F(Dictionary, ChuckingAnEntryHandsItsValueToTheCaller) {
  dictionary* sub = dictionary_new();
  dictionary_appendlong(sub, K("inner"), 8);
  dictionary_appenddictionary(d, K("sub"), &sub->ob);
  dictionary_appendlong(d, K("after"), 1);
  EXPECT_EQ(dictionary_chuckentry(d, K("sub")), 0);
  EXPECT_EQ(dictionary_chuckentry(d, K("sub")), -1);
  EXPECT_EQ(dictionary_hasentry(d, K("sub")), 0);
  ASSERT_TRUE(alive(sub));
  long v = 0;
  EXPECT_EQ(dictionary_getlong(sub, K("inner"), &v), 0);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"after"}));
  object_free(sub);
}

TEST_F(Dictionary, ClearEmptiesAndLeavesADictionaryThatLocksAgain) {
  _string* owned = string_new("x");
  dictionary_appendobject(d, K("s"), &owned->ob);
  dictionary_appendlong(d, K("n"), 1);
  dictionary_readonly(d, 1);
  EXPECT_TRUE(zub::dictionary_isreadonly(d));
  EXPECT_EQ(dictionary_clear(d), 0);
  EXPECT_FALSE(alive(owned));
  EXPECT_EQ(dictionary_getentrycount(d), 0);
  EXPECT_FALSE(zub::dictionary_isreadonly(d));
  dictionary_appendlong(d, K("again"), 2);
  EXPECT_EQ(dictionary_describe(d), "again=2");
}

// The transaction mutex is made by the first transaction: most dictionaries never take part in
// one. Unlocking a dictionary that was never locked is refused.
TEST_F(Dictionary, TheTransactionMutexIsMadeByTheFirstTransaction) {
  dictionary* d = dictionary_new();
  EXPECT_EQ(d->lock, nullptr);
  EXPECT_NE(dictionary_transaction_unlock(d), 0);
  ASSERT_EQ(dictionary_transaction_lock(d), 0);
  systhread_mutex made = d->lock;
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(dictionary_transaction_lock(d), 0);
  EXPECT_EQ(d->lock, made);
  EXPECT_EQ(dictionary_transaction_unlock(d), 0);
  EXPECT_EQ(dictionary_transaction_unlock(d), 0);
  EXPECT_EQ(dictionary_transaction_lock(nullptr), ERR_GENERIC);
  EXPECT_EQ(dictionary_transaction_unlock(nullptr), ERR_GENERIC);
  object_free(d);
}

TEST_F(Dictionary, ADictionaryCannotHoldItself) {
  dictionary* child = dictionary_new();
  dictionary* grandchild = dictionary_new();
  ASSERT_EQ(dictionary_appenddictionary(child, K("g"), &grandchild->ob), 0);
  ASSERT_EQ(dictionary_appenddictionary(d, K("child"), &child->ob), 0);

  EXPECT_EQ(dictionary_appenddictionary(d, K("self"), &d->ob), -1);
  EXPECT_EQ(dictionary_appendobject(d, K("self"), &d->ob), -1);
  EXPECT_EQ(dictionary_appenddictionary(grandchild, K("up"), &d->ob), -1);
  EXPECT_EQ(dictionary_appenddictionary(grandchild, K("up"), &child->ob), -1);
  atom in_list[2] = {L(1), O(d)};
  EXPECT_EQ(dictionary_appendatoms(grandchild, K("list"), 2, in_list), -1);
  // An array that holds the dictionary is refused as a value of the dictionary.
  atomarray* holder = atomarray_new(2, in_list);
  EXPECT_EQ(dictionary_appendatomarray(d, K("arr"), &holder->ob), -1);
  EXPECT_TRUE(alive(holder));
  object_free(holder);

  EXPECT_TRUE(alive(d));
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"child"}));
  EXPECT_EQ(dictionary_getentrycount(grandchild), 0);
  // Storing the same sub-dictionary under a sibling of another branch is fine.
  dictionary* leaf = dictionary_new();
  EXPECT_EQ(dictionary_appenddictionary(grandchild, K("leaf"), &leaf->ob), 0);
}

// A new array of plain atoms skips the self check; one holding objects still takes it. Either
// way the array ends up linked, replaces a held key in place (freeing the old owned value) and,
// when refused, stays the caller's.
TEST_F(Dictionary, ANewArrayIsStoredAsAnyArrayValueIs) {
  dictionary* child = dictionary_new();
  ASSERT_EQ(dictionary_appenddictionary(d, K("child"), &child->ob), 0);
  dictionary_appendlong(d, K("rect"), 1);
  dictionary_appendlong(d, K("last"), 2);
  atomarray* old = atomarray_new(0, nullptr);
  ASSERT_EQ(dictionary_appendatomarray(d, K("color"), &old->ob), 0);

  atom plain[4] = {L(1), L(2), DictionarySy("x"), zub::test::afloat(0.5)};
  atomarray* rect = atomarray_new(4, plain);
  EXPECT_EQ(zub::dictionary_append_madearray(d, K("rect"), rect), 0);
  atomarray* color = atomarray_new(2, plain);
  EXPECT_EQ(zub::dictionary_append_madearray(d, K("color"), color), 0);
  EXPECT_FALSE(alive(old));
  atomarray* fresh = atomarray_new(1, plain);
  EXPECT_EQ(zub::dictionary_append_madearray(d, K("fresh"), fresh), 0);
  EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"child", "rect", "last", "color", "fresh"}));
  EXPECT_EQ(dictionary_describe(d), "child={} rect=1 2 x 0.50 last=2 color=1 2 fresh=1");
  object* got = nullptr;
  EXPECT_EQ(dictionary_getatomarray(d, K("rect"), &got), 0);
  EXPECT_EQ(got, &rect->ob);
  // Linked as a value of d, as a checked store links it.
  EXPECT_TRUE(zub::holders_reach(&rect->ob, &d->ob));
  EXPECT_TRUE(zub::holders_reach(&fresh->ob, &d->ob));

  // An array that holds the dictionary (or what holds it) is refused and stays the caller's.
  for (object* o : {&d->ob, &child->ob}) {
    atom with[2] = {L(1), O(o)};
    atomarray* holder = atomarray_new(2, with);
    const bool refused = o == &d->ob;
    EXPECT_EQ(zub::dictionary_append_madearray(d, K("held"), holder), refused ? -1 : 0);
    EXPECT_TRUE(alive(holder));
    EXPECT_EQ(zub::holders_reach(&holder->ob, &d->ob), !refused);
    if (refused) object_free(holder);
  }
  EXPECT_TRUE(alive(child));
  EXPECT_EQ(dictionary_getentrycount(d), 6);
  EXPECT_EQ(zub::dictionary_append_madearray(nullptr, K("a"), rect), -1);
  EXPECT_EQ(zub::dictionary_append_madearray(d, nullptr, rect), -1);
  EXPECT_EQ(zub::dictionary_append_madearray(d, K("a"), nullptr), -1);
  EXPECT_TRUE(alive(rect));
}

// The arrays the dictionary makes from the caller's atoms (of plain atoms, so stored without the
// walk) are linked as any stored array: a dictionary later put in one of them cannot take `d`,
// which would then hold itself. Made from atoms that hold `d`, the array is refused and freed,
// and `d` stays whole.
TEST_F(Dictionary, ArraysMadeFromAtomsAreLinkedAsAnyStoredArray) {
  using Maker = zub_err (*)(dictionary*, symbol*, long, atom*);
  const std::pair<const char*, Maker> makers[] = {
      {"appendatoms", [](dictionary* x, symbol* k, long ac, atom* av) {
         return dictionary_appendatoms(x, k, ac, av);
       }},
      {"appendattributevalue", [](dictionary* x, symbol* k, long ac, atom* av) {
         return dictionary_appendattributevalue(x, k, nullptr, ac, av);
       }},
  };
  for (const auto& [name, make] : makers) {
    SCOPED_TRACE(name);
    atom plain[3] = {L(1), DictionarySy("x"), zub::test::afloat(0.5)};
    ASSERT_EQ(make(d, K("rect"), 3, plain), 0);
    object* got = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, K("rect"), &got), 0);
    EXPECT_TRUE(zub::holders_reach(got, &d->ob));
    dictionary* inner = dictionary_new();
    atom in = O(&inner->ob);
    atomarray_appendatom(reinterpret_cast<atomarray*>(got), &in);
    EXPECT_NE(dictionary_appenddictionary(inner, K("up"), &d->ob), 0);
    EXPECT_FALSE(dictionary_hasentry(inner, K("up")));
    ASSERT_EQ(dictionary_deleteentry(d, K("rect")), 0);
    if (alive(inner)) object_free(inner);  // an attribute's array does not own its objects

    const long links = zub::holders_linked_count();
    atom self[2] = {L(2), O(&d->ob)};
    EXPECT_NE(make(d, K("self"), 2, self), 0);
    EXPECT_FALSE(dictionary_hasentry(d, K("self")));
    EXPECT_TRUE(alive(d));
    EXPECT_EQ(zub::holders_linked_count(), links) << "the refused array took its links along";
  }
  EXPECT_EQ(dictionary_getentrycount(d), 0);
}

// The check walks up from the destination through the containers that hold it, arrays included,
// and follows every change of what holds what.
TEST_F(Dictionary, TheSelfCheckFollowsWhatHoldsWhat) {
  const long links = zub::holders_linked_count();
  {
    // A document: d holds "boxes", an array of box entries, each holding a box dictionary.
    dictionary* box = dictionary_new();
    dictionary* entry = dictionary_new();
    dictionary_appenddictionary(entry, K("box"), &box->ob);
    atom one[1] = {O(entry)};
    ASSERT_EQ(dictionary_appendatoms(d, K("boxes"), 1, one), 0);
    EXPECT_EQ(dictionary_appenddictionary(box, K("up"), &d->ob), -1);
    EXPECT_EQ(dictionary_appenddictionary(box, K("up"), &entry->ob), -1);

    // Put into an array by the array's own operations.
    object* boxes = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, K("boxes"), &boxes), 0);
    dictionary* late = dictionary_new();
    atom l = O(late);
    atomarray_appendatom(reinterpret_cast<atomarray*>(boxes), &l);
    EXPECT_EQ(dictionary_appenddictionary(late, K("up"), &d->ob), -1);
    // ... and out of it again: then nothing above holds it any more.
    atomarray_chuckindex(reinterpret_cast<atomarray*>(boxes), 1);
    EXPECT_EQ(dictionary_appenddictionary(late, K("up"), &d->ob), 0);
    EXPECT_EQ(dictionary_chuckentry(late, K("up")), 0);
    object_free(late);
  }
  {
    // Held under two keys (one shared): taking one away leaves the other.
    dictionary* sub = dictionary_new();
    ASSERT_EQ(dictionary_appenddictionary(d, K("own"), &sub->ob), 0);
    ASSERT_EQ(dictionary_appendobject_flags(d, K("shared"), &sub->ob, DICTIONARY_ENTRY_NOFREE), 0);
    EXPECT_EQ(dictionary_deleteentry(d, K("shared")), 0);
    EXPECT_EQ(dictionary_appenddictionary(sub, K("up"), &d->ob), -1);
    // Stored again under its own key: still held once.
    ASSERT_EQ(dictionary_appenddictionary(d, K("own"), &sub->ob), 0);
    EXPECT_TRUE(alive(sub));
    EXPECT_EQ(dictionary_appenddictionary(sub, K("up"), &d->ob), -1);
    // Chucked: the caller keeps it, and it may now hold d.
    EXPECT_EQ(dictionary_chuckentry(d, K("own")), 0);
    EXPECT_EQ(dictionary_appenddictionary(sub, K("up"), &d->ob), 0);
    EXPECT_EQ(dictionary_appenddictionary(d, K("back"), &sub->ob), -1);
    EXPECT_EQ(dictionary_chuckentry(sub, K("up")), 0);
    // Replaced by a long: no longer held.
    ASSERT_EQ(dictionary_appendobject_flags(d, K("own"), &sub->ob, DICTIONARY_ENTRY_NOFREE), 0);
    dictionary_appendlong(d, K("own"), 1);
    EXPECT_EQ(dictionary_appenddictionary(sub, K("up"), &d->ob), 0);
    EXPECT_EQ(dictionary_chuckentry(sub, K("up")), 0);  // d stays the fixture's
    object_free(sub);
  }
  {
    // A cleared dictionary holds nothing.
    dictionary* sub = dictionary_new();
    ASSERT_EQ(dictionary_appendobject_flags(d, K("s"), &sub->ob, DICTIONARY_ENTRY_NOFREE), 0);
    dictionary_clear(d);
    EXPECT_EQ(dictionary_appenddictionary(sub, K("up"), &d->ob), 0);
    EXPECT_EQ(dictionary_chuckentry(sub, K("up")), 0);
    object_free(sub);
  }
  dictionary_clear(d);
  EXPECT_EQ(zub::holders_linked_count(), links) << "every link went with its holder";
}

// Storing a large sub-dictionary costs what its depth costs, not what it holds.
TEST_F(Dictionary, ALargeSubDictionaryGoesIntoADeepOne) {
  dictionary* big = dictionary_new();
  for (int i = 0; i < 100000; ++i)
    dictionary_appendlong(big, K(numbered("big_", i).c_str()), i);
  dictionary* level1 = dictionary_new();
  dictionary* level2 = dictionary_new();
  ASSERT_EQ(dictionary_appenddictionary(d, K("one"), &level1->ob), 0);
  ASSERT_EQ(dictionary_appenddictionary(level1, K("two"), &level2->ob), 0);
  ASSERT_EQ(dictionary_appenddictionary(level2, K("big"), &big->ob), 0);
  EXPECT_EQ(dictionary_appenddictionary(big, K("up"), &level1->ob), -1);
  object* got = nullptr;
  ASSERT_EQ(dictionary_getdictionary(level2, K("big"), &got), 0);
  EXPECT_EQ(got, &big->ob);
  EXPECT_EQ(dictionary_getentrycount(big), 100000);
}

TEST_F(Dictionary, MessageBuffersBecomeOwnedArrays) {
  binbuf* b = binbuf_new();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dictionary_appendbinbuf(d, K("msg"), b), -1);  // empty
  EXPECT_EQ(dictionary_hasentry(d, K("msg")), 0);
  atom av[3] = {L(1), DictionarySy("foo"), L(3)};
  binbuf_append(b, nullptr, 3, av);
  ASSERT_EQ(dictionary_appendbinbuf(d, K("msg"), b), 0);
  object* arr = nullptr;
  ASSERT_EQ(dictionary_getatomarray(d, K("msg"), &arr), 0);
  EXPECT_EQ(atomarray_getflags(reinterpret_cast<atomarray*>(arr)), ATOMARRAY_OWNS_OBJECTS);
  EXPECT_EQ(dictionary_describe(d), "msg=1 foo 3");
  EXPECT_EQ(dictionary_appendbinbuf(d, K("msg"), nullptr), -1);
  EXPECT_EQ(dictionary_appendbinbuf(d, K("msg"), reinterpret_cast<binbuf*>(d)), -1);
  object_free(b);
}

// ---------------------------------------------------------------------------------------------
// JSON text. The reader is reached by class name; when no JSON reader class is loaded, a
// stand-in that reads flat arrays of numbers takes its place.

struct StandinReader {
  object ob;
};
void* standin_reader_new(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t) {
  return object_alloc(class_findbyname(gensym("nobox"), K("jsonreader")));
}
long standin_parse(StandinReader*, const char* text, atom* out) {
  std::string s(text);
  if (s == "{\"fresh\": 1}") {  // the one object the tests read
    dictionary* fresh = dictionary_new();
    dictionary_appendlong(fresh, K("fresh"), 1);
    atom_setobj(out, fresh);
    return 0;
  }
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return -1;
  atomarray* x = atomarray_new(0, nullptr);
  for (size_t i = 1; i < s.size() - 1;) {
    size_t end = s.find_first_of(",]", i);
    atom a = L(std::atoi(s.substr(i, end - i).c_str()));
    atomarray_appendatom(x, &a);
    i = end + 1;
  }
  atom_setobj(out, x);
  return 0;
}

void ensure_reader() {
  symbol* nobox = gensym("nobox");
  if (!class_findbyname(nobox, K("jsonreader"))) {
    zubclass* c = class_new("jsonreader", zub::to_method(&standin_reader_new), nullptr,
                            long(sizeof(StandinReader)), nullptr, ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&standin_parse>(), "parse", ATYPE_CANT, 0);
    class_register(nobox, c);
  }
}

TEST_F(Dictionary, TextThatIsNotAJsonObjectLeavesTheDictionaryAlone) {
  ensure_reader();
  dictionary_appendlong(d, K("kept"), 1);
  EXPECT_EQ(dictionary_deserializeblob(d, 0, "[1, 2]"), 0);  // the parsed array is freed
  EXPECT_EQ(dictionary_describe(d), "kept=1");
  EXPECT_EQ(dictionary_deserializeblob(d, 0, nullptr), -1);
  EXPECT_EQ(dictionary_deserializeblob(nullptr, 0, "[1]"), -1);
  EXPECT_EQ(dictionary_serializeblob(d, nullptr), -1);
}

// Reading text into a dictionary that is being walked would pull the entries from under the
// walk: it is refused with an error and the contents stay; afterwards it goes through.
TEST_F(Dictionary, ReadingTextDuringAWalkFails) {
  ensure_reader();
  dictionary_appendlong(d, K("kept"), 1);
  struct Ctx {
    dictionary* d;
    long result = 0;
  } ctx{d};
  auto visit = [](dictionary_entry*, void* arg) {
    auto* c = static_cast<Ctx*>(arg);
    c->result = dictionary_deserializeblob(c->d, 0, "{\"fresh\": 1}");
  };
  void (*fn)(dictionary_entry*, void*) = visit;
  dictionary_funall(d, zub::to_method(fn), &ctx);
  EXPECT_EQ(ctx.result, -1);
  EXPECT_EQ(dictionary_describe(d), "kept=1");
  EXPECT_EQ(dictionary_deserializeblob(d, 0, "{\"fresh\": 1}"), 0);
  EXPECT_EQ(dictionary_describe(d), "fresh=1");
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(Dictionary, ClonesAreDeepAndIndependent) {
  dictionary_appendstring(d, K("s"), "text");
  atom three[3] = {L(1), L(2), L(3)};
  dictionary_appendatoms(d, K("arr"), 3, three);
  dictionary* sub = dictionary_new();
  dictionary_appendlong(sub, K("n"), 5);
  dictionary_appenddictionary(d, K("sub"), &sub->ob);
  _string* shared = string_new("shared");
  dictionary_appendobject_flags(d, K("shared"), &shared->ob, DICTIONARY_ENTRY_NOFREE);

  auto* copy = static_cast<dictionary*>(object_clone(d));  // the class's "object_clone"
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dictionary_describe(copy), dictionary_describe(d));
  EXPECT_EQ(ordered_keys(copy), (std::vector<std::string>{"s", "arr", "sub", "shared"}));
  for (const char* k : {"s", "arr", "sub"}) {
    object* a = entry_of(d, k)->value.value.w_obj;
    object* b = entry_of(copy, k)->value.value.w_obj;
    EXPECT_NE(a, b) << k;
    EXPECT_EQ(object_classname(a), object_classname(b)) << k;
  }
  EXPECT_EQ(entry_of(copy, "shared")->value.value.w_obj, &shared->ob);
  EXPECT_EQ(entry_of(copy, "shared")->flags, DICTIONARY_ENTRY_NOFREE);

  object_free(copy);
  EXPECT_TRUE(alive(sub));
  EXPECT_TRUE(alive(shared));
  const char* text = nullptr;
  dictionary_getstring(d, K("s"), &text);
  EXPECT_STREQ(text, "text");
  object_free(shared);
}

TEST_F(Dictionary, CopiesIntoAnExistingDictionary) {
  dictionary_appendlong(d, K("a"), 1);
  dictionary_appendlong(d, K("b"), 2);
  dictionary* dst = dictionary_new();
  dictionary_appendlong(dst, K("b"), 20);
  dictionary_appendlong(dst, K("z"), 26);

  dictionary* unique = dictionary_clone(dst);
  EXPECT_EQ(dictionary_copyunique(unique, d), 0);
  EXPECT_EQ(dictionary_describe(unique), "b=20 z=26 a=1");  // b is never changed

  EXPECT_EQ(dictionary_copy_to_existing(d, dst), 0);
  EXPECT_EQ(dictionary_describe(dst), "b=2 z=26 a=1");  // b keeps its place

  symbol* only[] = {K("b"), nullptr};
  dictionary* some = dictionary_new();
  EXPECT_EQ(dictionary_copyentries(d, some, only), 0);
  EXPECT_EQ(dictionary_describe(some), "b=2");

  EXPECT_EQ(dictionary_clone_to_existing(d, dst), 0);
  EXPECT_EQ(dictionary_describe(dst), "a=1 b=2");

  for (auto fn : {dictionary_clone_to_existing, dictionary_copy_to_existing,
                  dictionary_merge_to_existing, dictionary_copyunique}) {
    EXPECT_EQ(fn(d, d), -1);
    EXPECT_EQ(fn(nullptr, d), -1);
    EXPECT_EQ(fn(d, nullptr), -1);
  }
  EXPECT_EQ(dictionary_clone(nullptr), nullptr);
  object_free(dst);
  object_free(unique);
  object_free(some);
}

// An object of a class without "object_clone".
struct plain {
  object ob;
};
zubclass* dictionary_plain_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dicttest_plain", nullptr, nullptr, sizeof(plain), nullptr, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(Dictionary, ObjectsThatCannotBeClonedAreReportedAndLeftOut) {
  object* p = static_cast<object*>(object_alloc(dictionary_plain_class()));
  dictionary_appendobject(d, K("p"), p);
  dictionary_appendlong(d, K("n"), 1);
  RecordingConsole quiet;
  StdoutCapture out;
  dictionary* copy = dictionary_clone(d);
  dictionary* dst = dictionary_new();
  dictionary_copyunique(dst, d);
  std::string log = out.finish();
  EXPECT_NE(log.find("dictionary_clone_cb: non-clonable entity for key p; class is "
                     "dicttest_plain\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("dictionary_copyunique_cb: non-clonable entity for key p; class is "
                     "dicttest_plain\n"),
            std::string::npos)
      << log;
  object* o = reinterpret_cast<object*>(0x8);
  ASSERT_EQ(dictionary_getobject(copy, K("p"), &o), 0);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(dictionary_describe(copy), "p=NULL n=1");
  object_free(copy);
  object_free(dst);
}

// ---------------------------------------------------------------------------------------------
// Dump

TEST_F(Dictionary, DumpPostsEveryEntryAndRecursesOnRequest) {
  dictionary_appendlong(d, K("n"), 3);
  dictionary* sub = dictionary_new();
  dictionary_appendsym(sub, K("s"), K("x"));
  dictionary_appenddictionary(d, K("sub"), &sub->ob);
  dictionary* inner = dictionary_new();
  dictionary_appendlong(inner, K("i"), 1);
  atom arr[2] = {L(7), O(inner)};
  dictionary_appendatoms(d, K("arr"), 2, arr);

  RecordingConsole console;
  EXPECT_EQ(dictionary_dump(d, 0, 0), 0);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"key: n, type 1, value 3",
                                                       "key: sub, type 4, value dictionary",
                                                       "key: arr, type 4, value atomarray"}));
  console.clear();
  EXPECT_EQ(dictionary_dump(d, 1, 0), 0);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{
                "key: n, type 1, value 3", "key: sub, type 4, value dictionary", "--begin--",
                "key: s, type 3, value x", "--end--", "key: arr, type 4, value atomarray",
                "-> atomarray (2 items)", "0: 7", "1: dictionary", "--begin--",
                "key: i, type 1, value 1", "--end--"}));
  console.clear();
  StdoutCapture out;
  EXPECT_EQ(dictionary_dump(d, 0, 1), 0);
  EXPECT_EQ(out.finish(),
            "key: n, type 1, value 3\nkey: sub, type 4, value dictionary\n"
            "key: arr, type 4, value atomarray\n");
  EXPECT_TRUE(console.texts().empty());
  EXPECT_EQ(dictionary_dump(nullptr, 1, 0), -1);
}

// ---------------------------------------------------------------------------------------------
// Class messages and the instance count

TEST_F(Dictionary, ClassMessagesReachTheOperations) {
  EXPECT_EQ(object_classname(d), K("dictionary"));
  EXPECT_NE(class_findbyname(gensym("nobox"), K("dictionary")), nullptr);
  EXPECT_NE(class_findbyname(gensym("nobox"), K("dictionary_entry")), nullptr);

  object_method(d, K("appendlong"), K("n"), 12L);
  double f = 1.5;
  object_method(d, K("appendfloat"), K("f"), &f);  // a double travels by address
  object_method(d, K("appendsym"), K("s"), K("sym"));
  long v = 0;
  object_method(d, K("getlong"), K("n"), &v);
  EXPECT_EQ(v, 12);
  double g = 0;
  object_method(d, K("getfloat"), K("f"), &g);
  EXPECT_EQ(g, 1.5);
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(d, K("getentrycount"))), 3);
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(d, K("deleteentry"), K("none"))), -1);

  dictionary_entry* e = entry_of(d, "s");
  EXPECT_EQ(object_method(e, K("getkey")), K("s"));
  long ac = 0;
  atom* av = nullptr;
  object_method(e, K("getvalues"), &ac, &av);
  EXPECT_EQ(atoms_text(ac, av), "sym");

  auto* copy = static_cast<dictionary*>(object_method(d, K("newcopy")));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dictionary_describe(copy), "n=12 f=1.50 s=sym");
  object_method(copy, K("clear"));
  EXPECT_EQ(dictionary_getentrycount(copy), 0);
  object_free(copy);
}

TEST_F(Dictionary, TheInstanceCountIsReportedAfterEveryChange) {
  static std::vector<std::string> g_reports;
  g_reports.clear();
  auto record = [](symbol* name, const char* format, long value) {
    g_reports.push_back(std::string(name->name) + " " + format + " " + std::to_string(value));
  };
  long before = zub::dictionary_instance_count();
  {
    zub::test::HookGuard guard(zub::app_services().zubdebug_setformat, +record);
    dictionary* a = dictionary_new();
    dictionary* b = dictionary_clone(a);
    object_free(a);
    object_free(b);
  }
  const std::string n = std::to_string(before);
  const std::string n1 = std::to_string(before + 1);
  const std::string n2 = std::to_string(before + 2);
  EXPECT_EQ(g_reports, (std::vector<std::string>{
                           "dictionary_instances l " + n1, "dictionary_instances l " + n2,
                           "dictionary_instances l " + n1, "dictionary_instances l " + n}));
  EXPECT_EQ(zub::dictionary_instance_count(), before);
}

// ---------------------------------------------------------------------------------------------
// Attributes, prototypes and creation dictionaries

struct owner {
  object ob;
  int32_t size;
  symbol* label;
  int32_t pair_count;
  int32_t pair[4];
  int32_t plain;
};

std::vector<std::pair<zubclass*, symbol*>> g_registered_defaults;

void dictionary_add_attr_attr(void* attr, const char* name, symbol* type, atom value) {
  void* aa = attribute_new_atoms(name, type, 0, 1, &value);
  ASSERT_NE(aa, nullptr);
  ASSERT_EQ(object_addattr(attr, aa), 0);
}

// "size" (default 42; frozen at 7), "label" (a default by name), "pair" (an array of up to 4),
// "plain" (no default).
zubclass* dictionary_owner_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dicttest_owner", nullptr, nullptr, sizeof(owner), nullptr, 0);
    void* size =
        attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, long(offsetof(owner, size)));
    dictionary_add_attr_attr(size, "default", gensym("long"), L(42));
    dictionary_add_attr_attr(size, "frozen", gensym("long"), L(1));
    dictionary_add_attr_attr(size, "freezevalue", gensym("atom"), L(7));
    void* label = attr_offset_new("label", gensym("symbol"), 0, nullptr, nullptr,
                                  long(offsetof(owner, label)));
    dictionary_add_attr_attr(label, "defaultname", gensym("symbol"), DictionarySy("untitled"));
    void* pair =
        attr_offset_array_new("pair", gensym("long"), 4, 0, nullptr, nullptr,
                              long(offsetof(owner, pair_count)), long(offsetof(owner, pair)));
    void* plainattr =
        attr_offset_new("plain", gensym("long"), 0, nullptr, nullptr, long(offsetof(owner, plain)));
    class_addattr(k, size);
    class_addattr(k, label);
    class_addattr(k, pair);
    class_addattr(k, plainattr);
    auto record = [](zubclass* cls, object* attr) {
      g_registered_defaults.push_back({cls, attr_getname(reinterpret_cast<_attr*>(attr))});
    };
    zub::test::HookGuard guard(zub::app_services().defaults_register, +record);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(Dictionary, ClassesWithDefaultsGetAReadOnlyPrototype) {
  zubclass* c = dictionary_owner_class();
  dictionary* proto = dictionary_prototypefromclass(c);
  ASSERT_NE(proto, nullptr);
  EXPECT_EQ(dictionary_prototypefromclass(c), proto);  // made once, kept by the class
  EXPECT_TRUE(zub::dictionary_isreadonly(proto));
  EXPECT_EQ(dictionary_getentrycount(proto), 2);
  long v = 0;
  EXPECT_EQ(dictionary_getlong(proto, K("size"), &v), 0);
  EXPECT_EQ(v, 42);
  symbol* s = nullptr;
  EXPECT_EQ(dictionary_getsym(proto, K("label"), &s), 0);
  EXPECT_EQ(s, K("untitled"));
  EXPECT_EQ(g_registered_defaults, (std::vector<std::pair<zubclass*, symbol*>>{{c, K("label")}}));

  auto* clone = static_cast<dictionary*>(class_cloneprototype(c));
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, proto);
  EXPECT_TRUE(zub::dictionary_isreadonly(clone));
  EXPECT_EQ(dictionary_describe(clone), dictionary_describe(proto));
  object_free(clone);

  // A class without a prototype clones to a new empty read-only dictionary.
  auto* empty = static_cast<dictionary*>(class_cloneprototype(dictionary_plain_class()));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(dictionary_getentrycount(empty), 0);
  EXPECT_TRUE(zub::dictionary_isreadonly(empty));
  object_free(empty);
  EXPECT_EQ(dictionary_prototypefromclass(nullptr), nullptr);
  EXPECT_EQ(class_cloneprototype(nullptr), nullptr);
}

TEST_F(Dictionary, AttributesAreStoredAndAppliedByName) {
  auto* o = static_cast<owner*>(object_alloc(dictionary_owner_class()));
  o->size = 3;
  o->label = K("lbl");
  o->pair_count = 1;
  o->pair[0] = 11;

  ASSERT_EQ(dictionary_appendattribute(d, K("s"), K("size"), &o->ob), 0);
  ASSERT_EQ(dictionary_appendattribute(d, K("p"), K("pair"), &o->ob), 0);
  ASSERT_EQ(dictionary_appendattribute_frozen(d, K("fz"), K("size"), 1, &o->ob), 0);
  EXPECT_EQ(dictionary_appendattribute(d, K("x"), K("nosuch"), &o->ob), -1);
  EXPECT_EQ(dictionary_describe(d), "s=3 p=11 fz=7");
  // One value is a single atom that the dictionary does not own; an array attribute's value
  // stays an array even with one value.
  EXPECT_EQ(entry_of(d, "s")->flags, DICTIONARY_ENTRY_NOFREE);
  EXPECT_EQ(dictionary_entryisatomarray(d, K("p")), 1);
  EXPECT_EQ(entry_of(d, "p")->flags, 0);

  o->pair_count = 0;
  EXPECT_EQ(dictionary_appendattribute(d, K("empty"), K("pair"), &o->ob), 0);
  EXPECT_EQ(dictionary_hasentry(d, K("empty")), 0);  // no value, nothing stored

  // Reading back into the object; a missing key falls back on the class prototype.
  dictionary_appendlong(d, K("s"), 9);
  EXPECT_EQ(dictionary_getattribute(d, K("s"), K("size"), &o->ob), 0);
  EXPECT_EQ(o->size, 9);
  EXPECT_EQ(dictionary_getattribute(d, K("size"), K("size"), &o->ob), 0);
  EXPECT_EQ(o->size, 42);
  EXPECT_EQ(dictionary_getattribute(nullptr, K("size"), K("size"), &o->ob), 0);
  EXPECT_EQ(dictionary_getattribute(d, K("nowhere"), K("size"), &o->ob), -1);
  object_free(o);
}

// A class made from a dictionary: the creator records what it was given.
std::string g_dictionary_made_with;
long g_stdargs_count = -1;

void* dictionary_made_new(dictionary* dict) {
  g_dictionary_made_with = dictionary_describe(dict);
  return object_alloc(class_findbyname(gensym("nobox"), K("dicttest_made")));
}

long made_stdargs(dictionary* dict, symbol* s, long argc, atom* argv) {
  g_stdargs_count = argc;
  EXPECT_EQ(s, K("dicttest_made"));
  if (argc > 0) dictionary_appendatom(dict, K("first"), argv);
  return 0;
}

zubclass* dictionary_made_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dicttest_made", zub::to_method(&dictionary_made_new), nullptr, sizeof(owner),
                            nullptr, ATYPE_OBJECT, 0);
    k->flags |= CLASSFLAG_NEWDICTIONARY;
    void* size =
        attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, long(offsetof(owner, size)));
    dictionary_add_attr_attr(size, "default", gensym("long"), L(42));
    class_addattr(k, size);
    class_addmethod(k, zub::direct_method<&made_stdargs>(), "stdargs", ATYPE_CANT, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// A patcher stand-in that may answer "getoverriddenprototype".
dictionary* g_overridden = nullptr;
void* patcher_overridden(object*, zubclass*) {
  return g_overridden;
}
zubclass* dictionary_patcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dicttest_patcher", nullptr, nullptr, sizeof(plain), nullptr, 0);
    class_addmethod(k, zub::direct_method<&patcher_overridden>(), "getoverriddenprototype",
                    ATYPE_CANT, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

class CreationDictionary : public Dictionary {
 protected:
  void SetUp() override {
    Dictionary::SetUp();
    dictionary_made_class();
    g_dictionary_made_with.clear();
    g_stdargs_count = -1;
  }
  void* make(std::vector<atom> args, long flags = 0) {
    long before = zub::dictionary_instance_count();
    void* x = object_new_typed_flags(gensym("nobox"), K("dicttest_made"), long(args.size()),
                                     args.data(), flags);
    // A dictionary made for the creation is freed after it; a passed one is the caller's.
    EXPECT_EQ(zub::dictionary_instance_count(), before);
    return x;
  }
};

TEST_F(CreationDictionary, APassedDictionaryIsCompletedWithTheClassDefaults) {
  dictionary_appendlong(d, K("size"), 5);
  dictionary_appendlong(d, K("other"), 1);
  void* x = make({O(d), L(9), DictionarySy("@colour"), DictionarySy("red")});
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_dictionary_made_with, "size=5 other=1 first=9 colour=red");
  EXPECT_EQ(g_stdargs_count, 1);
  EXPECT_TRUE(alive(d));
  object_free(x);
}

TEST_F(CreationDictionary, OtherwiseTheClassPrototypeWithTheAttributeArguments) {
  void* x = make({L(7), DictionarySy("@size"), L(10), L(20), DictionarySy("@name"), DictionarySy("foo"), DictionarySy("@empty")});
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_dictionary_made_with, "size=10 20 first=7 name=foo");
  EXPECT_EQ(g_stdargs_count, 1);
  object_free(x);

  // Flags bit 0: "stdargs" receives the attribute arguments too.
  x = make({L(7), DictionarySy("@size"), L(10)}, 1);
  EXPECT_EQ(g_stdargs_count, 3);
  EXPECT_EQ(g_dictionary_made_with, "size=10 first=7");
  object_free(x);
}

TEST_F(CreationDictionary, ThePatcherIsRecordedAndMayOverrideThePrototype) {
  object* patcher = static_cast<object*>(object_alloc(dictionary_patcher_class()));
  symbol* poundp = K("#P");
  void* saved = poundp->thing;
  poundp->thing = patcher;

  void* x = make({});
  EXPECT_EQ(g_dictionary_made_with, "size=42 #P=dicttest_patcher");
  object_free(x);

  g_overridden = dictionary_new();
  dictionary_appendlong(g_overridden, K("size"), 64);
  x = make({});
  EXPECT_EQ(g_dictionary_made_with, "size=64 #P=dicttest_patcher");
  object_free(x);
  EXPECT_TRUE(alive(g_overridden));  // copied, never taken
  EXPECT_TRUE(alive(patcher));       // stored, never owned
  object_free(g_overridden);
  g_overridden = nullptr;

  poundp->thing = saved;
  object_free(patcher);
}

}  // namespace
