// Dictionary utilities: deep copies with nested values, dictionaries from attribute, box and
// JSON text, boxes made through a patcher, class defaults for objects being loaded, pasting an
// attribute value and replacing argument placeholders.
#include "kernel/containers/dictutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::HookGuard;
using zub::test::StdoutCapture;

// Short names for the test tables.
using namespace zub::test::shorthand;
// A reference to the function, since a using-declaration cannot give it another name.
constexpr auto& DictutilsSy = zub::test::asym;

// Declared ahead because the two printers call each other: a dictionary's values are printed as
// atoms, and an atom may hold a dictionary.
std::string dictutils_describe(dictionary* d);

// Prints atoms separated by blanks and goes down into nested objects, so that a whole tree can be
// compared with one literal.
std::string dictutils_atoms_text(long ac, const atom* av) {
  std::string out;
  for (long i = 0; i < ac; ++i) {
    if (i) out += ' ';
    const atom& a = av[i];
    // The dictionary, string and array checks come before the general object case, which would
    // otherwise swallow them and print "<obj>".
    if (atomisdictionary(&a))
      out.append("{").append(dictutils_describe(reinterpret_cast<dictionary*>(a.value.w_obj))).append("}");
    else if (atomisstring(&a))
      out.append("'").append(string_getptr(reinterpret_cast<_string*>(a.value.w_obj))).append("'");
    else if (atomisatomarray(&a)) {
      // Reads the array's own storage, so printing makes no copy and converts nothing.
      auto* arr = reinterpret_cast<atomarray*>(a.value.w_obj);
      out.append("[").append(dictutils_atoms_text(arr->count, arr->atoms)).append("]");
    } else if (a.type == ATYPE_OBJECT) {
      // A null object is told apart because copying an object that cannot be cloned leaves one
      // behind.
      out += a.value.w_obj ? "<obj>" : "<null>";
    } else if (a.type == ATYPE_FLOAT) {
      // %g hides the rounding of a 32-bit float: 0.1f prints as 0.1, so the tables can use the
      // short form.
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", double(a.value.w_float));
      out += buf;
    } else {
      out += atom_string(&a);
    }
  }
  return out;
}

// Gives the entry itself and not a converted value, so the tests can look at its flags and at the
// stored object.
dictionary_entry* dictutils_entry_of(dictionary* d, const char* key) {
  return zub::dictionary_entry_of(d, K(key));
}

// "key=value" in insertion order, read without converting; arrays in brackets, dictionaries in
// braces, strings quoted.
std::string dictutils_describe(dictionary* d) {
  if (!d) return "<none>";
  long n = 0;
  symbol** keys = nullptr;
  dictionary_getkeys_ordered(d, &n, &keys);
  std::string out;
  for (long i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    // An entry holds one atom. Several values sit in one array object, so a count of 1 prints them
    // all, in brackets.
    dictionary_entry* e = dictutils_entry_of(d, keys[i]->name);
    out += std::string(keys[i]->name) + "=" + dictutils_atoms_text(1, &e->value);
  }
  dictionary_freekeys(d, n, keys);
  return out;
}

// The same with the keys sorted by name, for dictionaries filled in table order.
std::string describe_sorted(dictionary* d) {
  // The key list is allocated by the call and goes back to dictionary_freekeys with the same
  // count.
  long n = 0;
  symbol** keys = nullptr;
  dictionary_getkeys_ordered(d, &n, &keys);
  std::vector<std::string> parts;
  for (long i = 0; i < n; ++i)
    parts.push_back(std::string(keys[i]->name) + "=" +
                    dictutils_atoms_text(1, &dictutils_entry_of(d, keys[i]->name)->value));
  dictionary_freekeys(d, n, keys);
  // Sorts the finished "key=value" texts, so the order of insertion no longer shows: size, pair,
  // label come out as label, pair, size.
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// The object stored under a key, or null when the key is absent or holds something else. The
// pointer stays the dictionary's; the tests compare it to see whether two dictionaries share an
// object.
object* value_object(dictionary* d, const char* key) {
  dictionary_entry* e = dictutils_entry_of(d, key);
  return e && e->value.type == ATYPE_OBJECT ? e->value.value.w_obj : nullptr;
}

// Binds a symbol to a value for the life of the guard.
class Binding {
 public:
  // Saves the old value before writing the new one. This relies on s_ being declared before
  // saved_, since members are initialised in the order of declaration and not in that of the list.
  Binding(const char* name, void* value) : s_(K(name)), saved_(s_->thing) { s_->thing = value; }
  // Puts the old value back, also when a failed ASSERT leaves the test early.
  ~Binding() { s_->thing = saved_; }

 private:
  // Keep this order: saved_ is initialised by reading through s_.
  symbol* s_;
  void* saved_;
};

// An object of a class that cannot be cloned.
struct DictutilsPlain {
  // First member, so that a pointer to the struct can be used as a pointer to its object header.
  object ob;
};
zubclass* dictutils_plain_class() {
  // Built on the first call and kept for the whole run, so the tests share one class and its
  // attributes.
  static zubclass* c = [] {
    zubclass* k = class_new("dictutils_plain", nullptr, nullptr, sizeof(DictutilsPlain), nullptr, 0);
    class_register(K("nobox"), k);
    return k;
  }();
  return c;
}

// Declared ahead because the fixture makes both classes before their definitions appear.
zubclass* dictutils_owner_class();
zubclass* styled_class();

// Gives each test an empty dictionary and checks afterwards that no dictionary is left over. A
// test must free what it makes or hand it to an owner that is freed before the count.
class DictUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    // Class prototypes are dictionaries too: make the classes before counting.
    dictutils_owner_class();
    styled_class();
    // Counted before d is made and after the classes exist. A prototype first made within a test
    // would otherwise look like a leak.
    before = zub::dictionary_instance_count();
    d = dictionary_new();
  }
  void TearDown() override {
    // Must come before the count, which was taken without d. Freeing d also frees the dictionaries
    // appended to it as owned values.
    object_free(d);
    EXPECT_EQ(zub::dictionary_instance_count(), before) << "a dictionary was left behind";
  }
  long before = 0;
  dictionary* d = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(DictUtils, EveryCopyIsDeepExceptForValuesTheSourceShares) {
  // Belongs to d once it is appended below, so the test does not free it.
  dictionary* inner = dictionary_new();
  atom pair[2] = {L(1), DictutilsSy("two")};
  dictionary_appendatoms(inner, K("arr"), 2, pair);
  dictionary_appendstring(inner, K("str"), "text");
  dictionary_appenddictionary(d, K("sub"), &inner->ob);
  atom three[3] = {F(0.5f), L(3), DictutilsSy("x")};
  dictionary_appendatoms(d, K("list"), 3, three);
  DictutilsPlain* shared = static_cast<DictutilsPlain*>(object_alloc(dictutils_plain_class()));
  // Marked as not owned: neither d nor a copy of it frees this object, so the test does so itself
  // at the end.
  dictionary_appendobject_flags(d, K("shared"), &shared->ob, DICTIONARY_ENTRY_NOFREE);
  const std::string source = dictutils_describe(d);
  ASSERT_EQ(source, "sub={arr=[1 two] str='text'} list=[0.5 3 x] shared=<obj>");

  // The key list for copyentries ends with a null.
  symbol* all_keys[] = {K("sub"), K("list"), K("shared"), nullptr};
  // Five ways of copying into an empty dictionary, all expected to give the same result. The
  // lambdas also even out the argument order: copyunique takes the destination first, the others
  // the source.
  struct Case {
    const char* name;
    std::function<zub_err(dictionary*)> copy;
  } cases[] = {
      {"clone_to_existing", [&](dictionary* dst) { return dictionary_clone_to_existing(d, dst); }},
      {"copy_to_existing", [&](dictionary* dst) { return dictionary_copy_to_existing(d, dst); }},
      {"merge_to_existing", [&](dictionary* dst) { return dictionary_merge_to_existing(d, dst); }},
      {"copyunique", [&](dictionary* dst) { return dictionary_copyunique(dst, d); }},
      {"copyentries", [&](dictionary* dst) { return dictionary_copyentries(d, dst, all_keys); }},
  };
  for (const Case& c : cases) {
    dictionary* dst = dictionary_new();
    ASSERT_EQ(c.copy(dst), 0) << c.name;
    EXPECT_EQ(dictutils_describe(dst), source) << c.name;
    // Equal text does not prove a deep copy, so the stored objects are compared by address: nested
    // dictionary, arrays and string must differ, the shared object must be the same one.
    auto* sub_copy = reinterpret_cast<dictionary*>(value_object(dst, "sub"));
    EXPECT_NE(sub_copy, inner) << c.name;
    EXPECT_NE(value_object(sub_copy, "arr"), value_object(inner, "arr")) << c.name;
    EXPECT_NE(value_object(sub_copy, "str"), value_object(inner, "str")) << c.name;
    EXPECT_NE(value_object(dst, "list"), value_object(d, "list")) << c.name;
    EXPECT_EQ(value_object(dst, "shared"), &shared->ob) << c.name;
    EXPECT_EQ(dictutils_entry_of(dst, "shared")->flags, DICTIONARY_ENTRY_NOFREE) << c.name;
    // Freeing the copy frees all it owns. A nested object shared by mistake would be gone from the
    // source too, and the next line reads the source again to notice that.
    object_free(dst);
    EXPECT_EQ(dictutils_describe(d), source) << c.name << ": freeing the copy left the source intact";
  }
  object_free(shared);
}

// ---------------------------------------------------------------------------------------------
// Dictionaries from text

TEST_F(DictUtils, AttributeTextBecomesKeysAndValues) {
  // Words after "@key" are its values. Words before the first key are dropped, a key without
  // values leaves no entry, and of a repeated key the last one counts. Null and empty text still
  // give a dictionary, an empty one.
  struct Case {
    const char* text;
    const char* dict;
  } cases[] = {
      {"@a 1 @b x 2.5 @c", "a=1 b=[x 2.5]"},
      {"plain words first @name \"two words\"", "name=two words"},
      {"@a 1 @a 2", "a=2"},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    dictionary* made = dictionary_fromtext(c.text);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dictutils_describe(made), c.dict) << (c.text ? c.text : "(null)");
    object_free(made);
  }

  // The format is filled in first and the result is then read as attribute text, so "@n %d" with 5
  // gives the number 5.
  dictionary* made = dictionary_sprintf("@n %d @s %s", 5, "word");
  EXPECT_EQ(dictutils_describe(made), "n=5 s=word");
  object_free(made);
  // Formatted text longer than the buffer is cut.
  made = dictionary_sprintf("@long %s", std::string(6000, 'y').c_str());
  const char* text = nullptr;
  ASSERT_EQ(dictionary_getstring(made, K("long"), &text), 0);
  // The buffer size includes the NUL, and "@long " takes 6 characters, so the value keeps the size
  // less 7 of its 6000 characters.
  EXPECT_EQ(std::strlen(text), zub::kDictTextSize - 1 - std::strlen("@long "));
  object_free(made);
}

// There is no error code here: an array, broken JSON, plain words, empty text and null all give a
// null pointer.
TEST_F(DictUtils, JsonTextGivesADictionaryOnlyForAnObject) {
  dictionary* made = dictionary_fromjson("{\"a\": 1, \"b\": {\"c\": [1, 2]}}");
  EXPECT_EQ(dictutils_describe(made), "a=1 b={c=[1 2]}");
  if (made) object_free(made);
  for (const char* text : {"[1, 2, 3]", "{\"a\": ", "nonsense", ""}) {
    EXPECT_EQ(dictionary_fromjson(text), nullptr) << text;
  }
  EXPECT_EQ(dictionary_fromjson(nullptr), nullptr);
}

// Box text is normally wrapped as the text of a newobj box, with its quotes kept. Text that begins
// with newobj is read as class and attributes instead, and the last row shows that the letters
// alone are enough: newobjx 1 gets no text key.
TEST_F(DictUtils, BoxTextBecomesTheClassAndTheText) {
  struct Case {
    const char* box;
    const char* dict;
  } cases[] = {
      {"metro 100", "zubclass=newobj text=metro 100"},
      {"print \"hi there\"", "zubclass=newobj text=print \"hi there\""},
      {"newobj @text \"pack 1 2\"", "zubclass=newobj text=pack 1 2"},
      {"newobjx 1", "zubclass=newobjx"},
  };
  for (const Case& c : cases) {
    dictionary* made = dictionary_fromboxtext(c.box);
    ASSERT_NE(made, nullptr);
    long ac = 0;
    atom* av = nullptr;
    std::string got;
    for (const char* key : {"zubclass", "text"}) {
      // A missing key is left out of the result, which is how the last row can expect no text.
      if (dictionary_getatoms(made, K(key), &ac, &av) != 0) continue;
      if (!got.empty()) got += ' ';
      // Looks at the first atom of each value. Further atoms, counted in ac, would not show in the
      // comparison.
      got += std::string(key) + "=" + (av->type == ATYPE_SYMBOL ? av->value.w_sym->name : "?");
    }
    EXPECT_EQ(got, c.dict) << c.box;
    object_free(made);
  }
}

// The box text is escaped into a buffer of fixed size between a prefix and a closing quote. What
// does not fit is cut, and what is kept must read back as an exact beginning of the input.
TEST_F(DictUtils, LongBoxTextIsCutBetweenWholeCharacters) {
  // The part written before the box text, 24 characters, so the room for the text is the buffer
  // size less 26.
  const size_t prefix = std::strlen("@zubclass newobj @text \"");
  const size_t room = zub::kDictTextSize - 2 - prefix;  // the closing quote and the NUL
  struct Case {
    const char* what;
    std::string box;
    // The length expected after reading back, when the escapes are gone. An odd room leaves one
    // byte unused for quotes and for two-byte characters alike: 9 bytes would hold 4 of either.
    size_t expected_length;
  } cases[] = {
      {"plain", std::string(6000, 'a'), room},
      // Each quote takes two characters of the buffer: never half an escape.
      {"quotes", std::string(6000, '"'), room / 2},
      // Two-byte characters: never half of one.
      {"utf-8",
       [] {
         // 3000 characters of two bytes each, 6000 bytes as in the other rows.
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "\xC3\xA9";
         return s;
       }(),
       room - room % 2},
  };
  for (const Case& c : cases) {
    dictionary* made = dictionary_fromboxtext(c.box.c_str());
    symbol* text = nullptr;
    ASSERT_EQ(dictionary_getsym(made, K("text"), &text), 0) << c.what;
    EXPECT_EQ(std::strlen(text->name), c.expected_length) << c.what;
    // The right length could still hide a damaged character or a stray backslash, so the content
    // is compared too.
    EXPECT_EQ(std::string(text->name), c.box.substr(0, c.expected_length)) << c.what;
    object_free(made);
  }
}

// ---------------------------------------------------------------------------------------------
// Boxes made through the patcher

// A patcher stand-in: "newobject" records the box dictionary it was handed and answers the
// object it was set up with, or refuses.
struct DictutilsPatcher {
  object ob;
  // Handed back as it is and not used as an object, so the address of an int will do.
  void* answer;
  bool refuse;
};
std::string g_box_seen;
// Records the box before it decides whether to refuse, and answers through rv. Anything but a
// single dictionary is an error.
long patcher_newobject(DictutilsPatcher* p, symbol*, long ac, atom* av, atom* rv) {
  // Emptied first, so that a call with wrong arguments cannot leave the text of the call before.
  g_box_seen.clear();
  if (ac != 1 || !atomisdictionary(av)) return ERR_GENERIC;
  object* box = nullptr;
  dictionary_getdictionary(reinterpret_cast<dictionary*>(av->value.w_obj), K("box"), &box);
  // Kept as text because a dictionary made from box text need not outlive this call.
  g_box_seen = box ? dictutils_describe(reinterpret_cast<dictionary*>(box)) : "no box";
  if (p->refuse) return ERR_GENERIC;
  atom_setobj(rv, p->answer);
  return ERR_NONE;
}
zubclass* dictutils_patcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dictutils_patcher", nullptr, nullptr, sizeof(DictutilsPatcher), nullptr, 0);
    // The type is what gives the method its form: a symbol, a count with atoms, and an atom for
    // the answer.
    class_addmethod(k, zub::to_method(&patcher_newobject), "newobject", ATYPE_GIMMEBACK, 0);
    class_register(K("nobox"), k);
    return k;
  }();
  return c;
}

// The three ways of making a box end in the same "newobject" message; they differ in where the
// dictionary comes from. The ones made from text on the way must be gone afterwards, also when the
// patcher refuses, or the fixture's count fails.
TEST_F(DictUtils, BoxesAreMadeByThePatcherFromDictionariesAndText) {
  auto* patcher = static_cast<DictutilsPatcher*>(object_alloc(dictutils_patcher_class()));
  int box = 0;
  patcher->answer = &box;
  patcher->refuse = false;

  EXPECT_EQ(newobject_fromboxtext(patcher, "metro 100"), &box);
  EXPECT_EQ(g_box_seen, "zubclass=newobj text=metro 100");
  EXPECT_EQ(newobject_sprintf(patcher, "@zubclass %s @patching_rect %d %d", "toggle", 10, 20),
            &box);
  EXPECT_EQ(g_box_seen, "zubclass=toggle patching_rect=[10 20]");

  // The caller's dictionary stays the caller's.
  dictionary* inner = dictionary_fromboxtext("gate 2");
  dictionary_appenddictionary(d, K("box"), &inner->ob);
  EXPECT_EQ(newobject_fromdictionary(patcher, d), &box);
  EXPECT_EQ(g_box_seen, "zubclass=newobj text=gate 2");
  // The box dictionary still lives after the call, because it belongs to d, which TearDown frees.
  EXPECT_TRUE(zub::object_valid(inner));

  // A refusal and a null patcher look the same to the caller: a null pointer.
  patcher->refuse = true;
  EXPECT_EQ(newobject_fromboxtext(patcher, "metro 100"), nullptr);
  EXPECT_EQ(newobject_sprintf(patcher, "@zubclass %s", "x"), nullptr);
  EXPECT_EQ(newobject_fromdictionary(patcher, d), nullptr);
  EXPECT_EQ(newobject_fromdictionary(nullptr, d), nullptr);
  EXPECT_EQ(newobject_fromboxtext(nullptr, "metro"), nullptr);
  object_free(patcher);
}

// ---------------------------------------------------------------------------------------------
// Class defaults

struct Owner {
  object ob;
  int32_t size;
  // An array attribute keeps the number of values in use here, apart from the storage, which has
  // room for 4.
  int32_t pair_count;
  int32_t pair[4];
  symbol* label;
};

// Attaches an attribute to another attribute, which is how "default", "legacydefault" and "style"
// are stored. It returns nothing because ASSERT leaves a function with a plain return; a failure
// ends this helper and not its caller.
void dictutils_add_attr_attr(void* attr, const char* name, symbol* type, long ac, atom* av) {
  void* aa = attribute_new_atoms(name, type, 0, ac, av);
  ASSERT_NE(aa, nullptr);
  ASSERT_EQ(object_addattr(attr, aa), 0);
}

// "size" (default 42, legacy 7), "pair" (default 1 2, legacy 3 4 5), "label" (default
// "untitled", no legacy value), "plain" (no default).
zubclass* dictutils_owner_class() {
  // One class for the whole run. A test that changes its attributes must put them back, or the
  // tests after it see other defaults.
  static zubclass* c = [] {
    zubclass* k = class_new("dictutils_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    void* size =
        attr_offset_new("size", K("long"), 0, nullptr, nullptr, long(offsetof(Owner, size)));
    // Used again for each default, so the value has to be taken over before the helper returns.
    atom v = L(42);
    dictutils_add_attr_attr(size, "default", K("long"), 1, &v);
    v = L(7);
    dictutils_add_attr_attr(size, "legacydefault", K("long"), 1, &v);
    // Takes two offsets, one for the count and one for the values, and the largest number of
    // values, 4.
    void* pair =
        attr_offset_array_new("pair", K("long"), 4, 0, nullptr, nullptr,
                              long(offsetof(Owner, pair_count)), long(offsetof(Owner, pair)));
    atom two[2] = {L(1), L(2)};
    dictutils_add_attr_attr(pair, "default", K("long"), 2, two);
    atom legacy[3] = {L(3), L(4), L(5)};
    dictutils_add_attr_attr(pair, "legacydefault", K("long"), 3, legacy);
    void* label =
        attr_offset_new("label", K("symbol"), 0, nullptr, nullptr, long(offsetof(Owner, label)));
    v = DictutilsSy("untitled");
    dictutils_add_attr_attr(label, "default", K("symbol"), 1, &v);
    class_addattr(k, size);
    class_addattr(k, pair);
    class_addattr(k, label);
    class_register(K("nobox"), k);
    return k;
  }();
  return c;
}

// The object-defaults stand-in: answers "createoverridenprototype" with a new dictionary (a
// clone of `g_override`), or null.
struct Defaults {
  object ob;
};
// Null means that there is no override, and the class prototype is used.
dictionary* g_override = nullptr;
zubclass* g_asked_for = nullptr;
// Gives out a new clone on each call. The receiver has to free it, and the fixture's count shows
// whether it did.
void* defaults_create(Defaults*, zubclass* c) {
  g_asked_for = c;
  return g_override ? dictionary_clone(g_override) : nullptr;
}
zubclass* defaults_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dictutils_defaults", nullptr, nullptr, sizeof(Defaults), nullptr, 0);
    class_addmethod(k, zub::direct_method<&defaults_create>(), "createoverridenprototype",
                    ATYPE_CANT, 0);
    class_register(K("nobox"), k);
    return k;
  }();
  return c;
}

// The stored size 5 stays although the class default is 42; label and pair are missing and are
// filled in.
TEST_F(DictUtils, ClassDefaultsFillOnlyTheMissingKeys) {
  zubclass* c = dictutils_owner_class();
  dictionary_appendlong(d, K("size"), 5);
  EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
  EXPECT_EQ(describe_sorted(d), "label=untitled pair=[1 2] size=5");
  // The prototype's array is copied, not shared.
  EXPECT_NE(value_object(d, "pair"), value_object(dictionary_prototypefromclass(c), "pair"));
  EXPECT_EQ(dictutils_entry_of(d, "pair")->flags, 0);

  EXPECT_EQ(dictionary_copyunique_defaults(nullptr, c), -1);
  EXPECT_EQ(dictionary_copyunique_defaults(d, nullptr), -1);
}

// The defaults a dictionary lacks follow its own keys in the prototype's order, each owned (flags
// 0), and a key it holds keeps its value and place: alike for the first dictionary of the class
// and for the ones after it, which find the class's answers about legacy defaults at hand.
TEST_F(DictUtils, ClassDefaultsFollowTheOwnKeysInPrototypeOrderEveryTime) {
  zubclass* c = dictutils_owner_class();
  dictionary* proto = dictionary_prototypefromclass(c);
  long n = 0;
  symbol** keys = nullptr;
  ASSERT_EQ(dictionary_getkeys_ordered(proto, &n, &keys), 0);
  // Copied because the next line frees the list. The symbols it points to are not freed with it.
  std::vector<symbol*> proto_keys(keys, keys + n);
  dictionary_freekeys(proto, n, keys);
  // The first round may have to work out the class's answers; the later ones find them ready and
  // must give the same result.
  for (int round = 0; round < 3; ++round) {
    for (const char* held : {"", "label", "size", "pair"}) {
      SCOPED_TRACE(::testing::Message() << round << " " << held);
      dictionary_clear(d);
      dictionary_appendlong(d, K("first"), 1);
      std::string want = "first=1";
      if (*held) {
        // A symbol, even for size and pair, which are numbers: a held key is kept whatever its
        // type.
        dictionary_appendsym(d, K(held), K("mine"));
        want += std::string(" ") + held + "=mine";
      }
      // Builds the expected text from the prototype itself, so the order is not spelled out here.
      // With size held, it reads "first=1 size=mine" followed by the other defaults in prototype
      // order.
      for (symbol* k : proto_keys) {
        if (k == K(held)) continue;
        want += " " + std::string(k->name) + "=" + dictutils_atoms_text(1, &dictutils_entry_of(proto, k->name)->value);
      }
      EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
      EXPECT_EQ(dictutils_describe(d), want);
      for (symbol* k : proto_keys) EXPECT_EQ(dictutils_entry_of(d, k->name)->flags, 0) << k->name;
    }
  }
}

TEST_F(DictUtils, OldDocumentsTakeTheLegacyDefaults) {
  zubclass* c = dictutils_owner_class();
  // An array default, legacy or copied from the prototype, is linked to the dictionary that
  // holds it, as any array value is (the check against circles walks those links).
  auto pair_is_held = [&] {
    object* pair = nullptr;
    // False as well when pair holds no array, since the lookup then fails first.
    return dictionary_getatomarray(d, K("pair"), &pair) == 0 && zub::holders_reach(pair, &d->ob);
  };
  // The document being loaded has no "appversion": it predates the modern interface.
  dictionary* document = dictionary_new();
  {
    // The copy finds the document being loaded through this symbol. The block ends the binding
    // before the document is changed for the next case.
    Binding pd("#PD", document);
    EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
    // label has no legacy value, so it falls back to the ordinary default even for an old
    // document.
    EXPECT_EQ(describe_sorted(d), "label=untitled pair=[3 4 5] size=7");
    EXPECT_TRUE(pair_is_held());
  }
  dictionary_clear(d);

  // The version says modernui 1, so the same document now gets the ordinary defaults: size 42 in
  // place of 7. It belongs to the document from here on.
  dictionary* version = dictionary_new();
  dictionary_appendlong(version, K("modernui"), 1);
  dictionary_appenddictionary(document, K("appversion"), &version->ob);
  {
    Binding pd("#PD", document);
    EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
    EXPECT_EQ(describe_sorted(d), "label=untitled pair=[1 2] size=42");
    EXPECT_TRUE(pair_is_held());
  }
  dictionary_clear(d);

  // The patcher layer's answer decides once it is installed.
  auto legacy = +[](dictionary*) -> long { return 0; };
  // Nothing is bound to "#PD" any more, which by itself would mean the modern defaults. The hook
  // answers 0, and the legacy ones are used.
  HookGuard guard(zub::patcher_services().jpatcher_dictionary_modernui, legacy);
  EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
  EXPECT_EQ(describe_sorted(d), "label=untitled pair=[3 4 5] size=7");
  object_free(document);
}

// Every box of an old document asks for the legacy defaults of its class: what was found
// follows the class's attributes as they change afterwards.
TEST_F(DictUtils, LegacyDefaultsFollowChangesOfTheClassAttributes) {
  zubclass* c = dictutils_owner_class();
  dictionary* document = dictionary_new();
  Binding pd("#PD", document);
  // Empties d and fills it again, so each check sees what a newly loaded box would be given.
  auto copied = [&] {
    dictionary_clear(d);
    EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
    return describe_sorted(d);
  };
  EXPECT_EQ(copied(), "label=untitled pair=[3 4 5] size=7");
  void* size = class_attr_get(c, K("size"));
  void* label = class_attr_get(c, K("label"));
  atom v = L(9);
  // Changes a legacy value that an earlier copy has already used. An answer remembered from then
  // would still say 7.
  ASSERT_EQ(object_attr_setvalueof(size, K("legacydefault"), 1, &v), 0);
  EXPECT_EQ(copied(), "label=untitled pair=[3 4 5] size=9");
  v = DictutilsSy("old");
  // Adds a legacy value where there was none, so remembering "label has none" must not outlast
  // this either.
  dictutils_add_attr_attr(label, "legacydefault", K("symbol"), 1, &v);
  EXPECT_EQ(copied(), "label=old pair=[3 4 5] size=9");
  // Takes it away again and sets size back to 7, both to check removal and because the class is
  // shared with the other tests.
  ASSERT_EQ(object_deleteattr(label, K("legacydefault")), 0);
  v = L(7);
  ASSERT_EQ(object_attr_setvalueof(size, K("legacydefault"), 1, &v), 0);
  EXPECT_EQ(copied(), "label=untitled pair=[3 4 5] size=7");
  object_free(document);
}

// The interface question is asked once a key with a legacy default is met: what it changes in
// the class's attributes on the way is what that key, and the keys after it, are given.
TEST_F(DictUtils, TheInterfaceQuestionMayChangeTheLegacyDefaults) {
  zubclass* c = dictutils_owner_class();
  // Static because a lambda with captures cannot be turned into the plain function pointer that
  // the hook needs.
  static int asked = 0;
  static long next = 0;
  // Statics keep their values when the test is repeated in one process, so the count starts afresh
  // here.
  asked = 0;
  auto changing = +[](dictionary*) -> long {
    // Runs in the middle of the copy and changes the very default that the copy is about to read.
    // Answering 0 then selects the legacy values.
    ++asked;
    atom v = L(next);
    EXPECT_EQ(
        object_attr_setvalueof(class_attr_get(dictutils_owner_class(), K("size")), K("legacydefault"), 1, &v),
        0);
    return 0;
  };
  HookGuard guard(zub::patcher_services().jpatcher_dictionary_modernui, changing);
  // The last value is 7, the one the class was built with, so the shared class ends as it began.
  for (long value : {11L, 12L, 7L}) {
    next = value;
    dictionary_clear(d);
    EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
    EXPECT_EQ(describe_sorted(d), "label=untitled pair=[3 4 5] size=" + std::to_string(value));
  }
  // Both size and pair have legacy defaults, so asking for each key would give 6.
  EXPECT_EQ(asked, 3) << "once per dictionary";
}

TEST_F(DictUtils, ThePatcherBeingBuiltMayOverrideTheDefaults) {
  zubclass* c = dictutils_owner_class();
  auto* patcher = static_cast<DictutilsPlain*>(object_alloc(dictutils_plain_class()));
  auto* defaults = static_cast<Defaults*>(object_alloc(defaults_class()));
  // Stored without ownership: freeing the patcher does not free the defaults object, and the test
  // does that itself.
  ASSERT_EQ(object_obex_storeflags(patcher, K("defaults"), defaults, HASHTAB_NOFREE), 0);
  // The copy finds the patcher being built through this symbol, and the defaults object through
  // the patcher.
  Binding p("#P", patcher);

  g_override = dictionary_new();
  dictionary_appendlong(g_override, K("size"), 64);
  DictutilsPlain* junk = static_cast<DictutilsPlain*>(object_alloc(dictutils_plain_class()));
  // An object that cannot be cloned, put in to see what the copy makes of it. The override does
  // not own it.
  dictionary_appendobject_flags(g_override, K("junk"), &junk->ob, DICTIONARY_ENTRY_NOFREE);
  StdoutCapture capture;
  EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
  const std::string log = capture.finish();
  EXPECT_EQ(g_asked_for, c);
  // The override replaces the prototype; an object it holds that cannot be cloned leaves a
  // null object. The answered dictionary is freed (the fixture counts dictionaries).
  EXPECT_EQ(describe_sorted(d), "junk=<null> size=64");
  EXPECT_NE(log.find("dictionary_copyunique_defaults_cb: non-clonable entity for key junk; class "
                     "is dictutils_plain\n"),
            std::string::npos)
      << log;
  object_free(g_override);
  g_override = nullptr;
  object_free(junk);

  // No override: the class prototype.
  dictionary_clear(d);
  EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
  // No document is bound, so these are the ordinary defaults and not the legacy ones.
  EXPECT_EQ(describe_sorted(d), "label=untitled pair=[1 2] size=42");

  // Takes the entry out before its object is freed, so the patcher holds no pointer to freed
  // memory.
  object_obex_chuck(patcher, K("defaults"));
  object_free(defaults);
  object_free(patcher);
}

TEST_F(DictUtils, ModernInterfaceOfADocument) {
  EXPECT_EQ(zub::jpatcher_dictionary_modernui_default(nullptr), 1);  // nothing being loaded
  dictionary* version = dictionary_new();
  dictionary_appenddictionary(d, K("appversion"), &version->ob);
  // A version without a modernui key counts as old.
  EXPECT_EQ(zub::jpatcher_dictionary_modernui_default(d), 0);
  dictionary_appendlong(version, K("modernui"), 1);
  EXPECT_EQ(zub::jpatcher_dictionary_modernui_default(d), 1);
  {
    Binding pd("#PD", d);
    EXPECT_EQ(zub::jpatcher_dictionary_modernui_default(nullptr), 1);
  }
  dictionary* bare = dictionary_new();
  // A document without any version is old too, unlike null with nothing being loaded, which counts
  // as modern.
  EXPECT_EQ(zub::jpatcher_dictionary_modernui_default(bare), 0);
  object_free(bare);
}

// ---------------------------------------------------------------------------------------------
// Attribute paste

struct Styled {
  object ob;
  int32_t size;
  int32_t toggle;
  symbol* name;
  // The number of values in use in bgcolor; its attribute is given the offsets of both fields.
  int32_t bgcolor_count;
  float bgcolor[4];
  int32_t fill_count;
  float fill[4];
  float fill_angle;
  symbol* fill_type;
};

zubclass* styled_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dictutils_styled", nullptr, nullptr, sizeof(Styled), nullptr, 0);
    // Hands the attribute back so that the call can stand inside class_addattr. The style narrows
    // which values a paste accepts: "onoff" and "rgba" are checked more strictly than the bare
    // type.
    auto styled = [](void* attr, const char* style) {
      atom s = DictutilsSy(style);
      dictutils_add_attr_attr(attr, "style", K("symbol"), 1, &s);
      return attr;
    };
    class_addattr(
        k, attr_offset_new("size", K("long"), 0, nullptr, nullptr, long(offsetof(Styled, size))));
    class_addattr(k, styled(attr_offset_new("toggle", K("long"), 0, nullptr, nullptr,
                                            long(offsetof(Styled, toggle))),
                            "onoff"));
    class_addattr(
        k, attr_offset_new("name", K("symbol"), 0, nullptr, nullptr, long(offsetof(Styled, name))));
    class_addattr(k, styled(attr_offset_array_new("bgcolor", K("float32"), 4, 0, nullptr, nullptr,
                                                  long(offsetof(Styled, bgcolor_count)),
                                                  long(offsetof(Styled, bgcolor))),
                            "rgba"));
    // Has no style of its own. The two attributes after it share its name plus a suffix, which
    // makes them its companions in a paste.
    class_addattr(
        k, attr_offset_array_new("bgfillcolor", K("float32"), 4, 0, nullptr, nullptr,
                                 long(offsetof(Styled, fill_count)), long(offsetof(Styled, fill))));
    class_addattr(k, attr_offset_new("bgfillcolor_angle", K("float32"), 0, nullptr, nullptr,
                                     long(offsetof(Styled, fill_angle))));
    class_addattr(k, attr_offset_new("bgfillcolor_type", K("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(Styled, fill_type))));
    class_register(K("nobox"), k);
    return k;
  }();
  return c;
}

// Adds an object to paste into. The base SetUp runs first, since it makes the class, and the base
// TearDown last, since it does the counting.
class ApplyAttributes : public DictUtils {
 protected:
  void SetUp() override {
    DictUtils::SetUp();
    x = static_cast<Styled*>(object_alloc(styled_class()));
    reset();
  }
  // Known values that differ from what each table row would write, so a refused paste can be told
  // from an applied one.
  void reset() {
    x->size = 1;
    x->toggle = 0;
    x->name = K("before");
    x->bgcolor_count = 4;
    for (float& v : x->bgcolor) v = 0;
  }
  void TearDown() override {
    object_free(x);
    DictUtils::TearDown();
  }
  // A fresh dictionary holding one key with the atoms.
  void only(const char* key, std::vector<atom> values) {
    // Clearing first matters, because a paste looks through all keys for one that fits.
    dictionary_clear(d);
    // A single value is stored as a plain atom; through the other call it would go in as a list of
    // atoms.
    if (values.size() == 1)
      dictionary_appendatom(d, K(key), values.data());
    else
      dictionary_appendatoms(d, K(key), long(values.size()), values.data());
  }
  std::string bgcolor() const { return atoms_text4(x->bgcolor); }
  static std::string atoms_text4(const float* v) {
    atom a[4] = {F(v[0]), F(v[1]), F(v[2]), F(v[3])};
    return dictutils_atoms_text(4, a);
  }
  Styled* x = nullptr;
};

// The key has the attribute's own name, so it is taken directly. A null dictionary or object gives
// -1.
TEST_F(ApplyAttributes, AKeyOfTheAttributesNameIsApplied) {
  only("size", {L(9)});
  EXPECT_EQ(dictionary_applyattributes(d, x, K("size")), 0);
  EXPECT_EQ(x->size, 9);
  EXPECT_EQ(dictionary_applyattributes(nullptr, x, K("size")), -1);
  EXPECT_EQ(dictionary_applyattributes(d, nullptr, K("size")), -1);
}

// No key has the attribute's name here, so the values decide. "rgba" wants four floats up to 1,
// and a long in first place is refused; "onoff" takes 1 and refuses 5. A float fits a long and
// loses its fraction, 2.5 giving 2, while a symbol or a second value does not fit.
TEST_F(ApplyAttributes, OtherwiseTheFirstKeyWhoseValuesFit) {
  struct Case {
    const char* what;
    const char* attr;
    std::vector<atom> values;
    zub_err result;
    std::function<std::string()> read;
    std::string after;
  } cases[] = {
      {"rgba: four floats up to 1",
       "bgcolor",
       {F(0.1f), F(0.2f), F(0.3f), F(1.0f)},
       0,
       [&] { return bgcolor(); },
       "0.1 0.2 0.3 1"},
      {"rgba: a float above 1",
       "bgcolor",
       {F(0.1f), F(0.2f), F(0.3f), F(1.5f)},
       -1,
       [&] { return bgcolor(); },
       "0 0 0 0"},
      {"rgba: the first is a long",
       "bgcolor",
       {L(1), F(0.2f), F(0.3f), F(0.4f)},
       -1,
       [&] { return bgcolor(); },
       "0 0 0 0"},
      {"onoff: 1", "toggle", {L(1)}, 0, [&] { return std::to_string(x->toggle); }, "1"},
      {"onoff: 5", "toggle", {L(5)}, -1, [&] { return std::to_string(x->toggle); }, "0"},
      {"a float for a long", "size", {F(2.5f)}, 0, [&] { return std::to_string(x->size); }, "2"},
      {"a symbol for a long",
       "size",
       {DictutilsSy("big")},
       -1,
       [&] { return std::to_string(x->size); },
       "1"},
      {"a symbol for a symbol",
       "name",
       {DictutilsSy("after")},
       0,
       [&] { return std::string(x->name->name); },
       "after"},
      {"two values for one",
       "size",
       {L(1), L(2)},
       -1,
       [&] { return std::to_string(x->size); },
       "1"},
  };
  for (const Case& c : cases) {
    reset();
    // The key is called "other", which is no attribute of the class, so the match by name cannot
    // step in.
    only("other", c.values);
    EXPECT_EQ(dictionary_applyattributes(d, x, K(c.attr)), c.result) << c.what;
    EXPECT_EQ(c.read(), c.after) << c.what;
  }
}

// When the hook says that an attribute is a fill, pasting it also applies the keys that carry its
// name with a suffix.
TEST_F(ApplyAttributes, AFillAttributeTakesItsCompanionsAlong) {
  auto fill = +[](object*, symbol* name) -> long { return name == K("bgfillcolor") ? 1 : 0; };
  HookGuard guard(zub::object_services().object_attr_getfill, fill);
  // Companions before and after the key, in whatever order the table keeps them.
  dictionary_appendfloat(d, K("bgfillcolor_angle"), 45.0);
  atom color[4] = {F(0.5f), F(0.5f), F(0.5f), F(1.0f)};
  dictionary_appendatoms(d, K("bgfillcolor"), 4, color);
  dictionary_appendsym(d, K("bgfillcolor_type"), K("gradient"));
  dictionary_appendlong(d, K("size"), 30);
  EXPECT_EQ(dictionary_applyattributes(d, x, K("bgfillcolor")), 0);
  EXPECT_EQ(atoms_text4(x->fill), "0.5 0.5 0.5 1");
  EXPECT_EQ(x->fill_angle, 45.0f);
  EXPECT_EQ(x->fill_type, K("gradient"));
  // size is in the dictionary and would fit its own attribute, but it keeps the 1 from reset().
  EXPECT_EQ(x->size, 1) << "not a companion";
}

// ---------------------------------------------------------------------------------------------
// Argument replacement

TEST_F(DictUtils, PlaceholdersAreReplacedAndTheOldValuesHandedOut) {
  atom values[3] = {DictutilsSy("#1"), DictutilsSy("foo"), DictutilsSy("#2")};
  dictionary_appendatoms(d, K("text"), 3, values);
  atom args[3] = {L(0), L(5), DictutilsSy("bar")};  // "#0" is element 0
  // The array keeps a 64-bit copy of its atoms once asked for one.
  auto* array = reinterpret_cast<atomarray*>(value_object(d, "text"));
  // Asks for the 64-bit copy before the replacement. If replacing left that copy alone, the second
  // request below would still show "#1".
  long n64 = 0;
  atom64* v64 = nullptr;
  ASSERT_EQ(atomarray_getatoms64(array, &n64, &v64), 0);
  long ac = -1;
  // A pointer that is not null, so it shows whether the call writes the output in each case.
  atom* av = reinterpret_cast<atom*>(1);
  // "#1" takes args[1], which is 5, and "#2" takes args[2], bar; foo is no placeholder. The result
  // 1 tells that something changed.
  EXPECT_EQ(dictionary_replaceargs(d, K("text"), 3, args, '#', 0, &ac, &av), 1);
  EXPECT_EQ(dictutils_describe(d), "text=[5 foo bar]");
  ASSERT_EQ(atomarray_getatoms64(array, &n64, &v64), 0);
  ASSERT_EQ(n64, 3);
  EXPECT_EQ(v64[0].type, ATYPE_LONG);
  EXPECT_EQ(v64[0].value.w_long, 5);
  ASSERT_EQ(ac, 3);
  // The values from before the change go to the caller, who frees the block with sysmem_freeptr.
  EXPECT_EQ(dictutils_atoms_text(ac, av), "#1 foo #2");
  sysmem_freeptr(av);

  // Nothing to replace: nothing handed out.
  ac = -1;
  av = reinterpret_cast<atom*>(1);
  EXPECT_EQ(dictionary_replaceargs(d, K("text"), 3, args, '#', 0, &ac, &av), 0);
  EXPECT_EQ(ac, 0);
  EXPECT_EQ(av, nullptr);
  // An absent key is no error: the result is 0, as for a value without placeholders.
  EXPECT_EQ(dictionary_replaceargs(d, K("absent"), 3, args, '#', 0, &ac, &av), 0);
  EXPECT_EQ(av, nullptr);
  // A string that refers to nothing stays the string it was.
  dictionary_appendstring(d, K("plain"), "no #reference");
  EXPECT_EQ(dictionary_replaceargs(d, K("plain"), 3, args, '#', 0, &ac, &av), 0);
  // It is still a string object: looking for placeholders must not turn it into a symbol when
  // there are none.
  EXPECT_EQ(dictionary_entryisstring(d, K("plain")), 1);
  EXPECT_EQ(av, nullptr);
}

TEST_F(DictUtils, APlaceholderThatStaysThePlaceholderIsNoChange) {
  dictionary_appendsym(d, K("arg"), K("#3"));
  // One argument means that element 0 exists and "#3" points past the end.
  atom args[1] = {L(1)};
  long ac = 0;
  atom* av = nullptr;
  // With `keep`, a missing argument leaves the placeholder as it was.
  EXPECT_EQ(dictionary_replaceargs(d, K("arg"), 1, args, '#', 1, &ac, &av), 0);
  EXPECT_EQ(av, nullptr);
  EXPECT_EQ(dictutils_describe(d), "arg=#3");
  // Without it, the placeholder becomes 0.
  EXPECT_EQ(dictionary_replaceargs(d, K("arg"), 1, args, '#', 0, &ac, &av), 1);
  EXPECT_EQ(dictutils_describe(d), "arg=0");
  EXPECT_EQ(dictutils_atoms_text(ac, av), "#3");
  sysmem_freeptr(av);
}

TEST_F(DictUtils, AReplacedStringIsFreedAndHandedOutAsItsText) {
  dictionary_appendstring(d, K("name"), "#1");
  // Kept to ask after the replacement whether the object still exists; its contents are not read
  // again.
  object* str = value_object(d, "name");
  atom args[2] = {L(0), DictutilsSy("hello")};
  long ac = 0;
  atom* av = nullptr;
  EXPECT_EQ(dictionary_replaceargs(d, K("name"), 2, args, '#', 0, &ac, &av), 1);
  EXPECT_EQ(dictutils_describe(d), "name=hello");
  EXPECT_FALSE(zub::object_valid(str));
  ASSERT_EQ(ac, 1);
  // The string object is freed by then, so its text is handed out as a symbol.
  EXPECT_EQ(av[0].type, ATYPE_SYMBOL);
  EXPECT_STREQ(av[0].value.w_sym->name, "#1");
  sysmem_freeptr(av);

  // A string the dictionary only shares is left to its owner.
  _string* shared = string_new("#1");
  dictionary_appendobject_flags(d, K("shared"), &shared->ob, DICTIONARY_ENTRY_NOFREE);
  // Both outputs may be null when the caller does not want the old values.
  EXPECT_EQ(dictionary_replaceargs(d, K("shared"), 2, args, '#', 0, nullptr, nullptr), 1);
  // The entry did not own the string, so replacing it in the dictionary leaves the object alive
  // and its text unchanged.
  EXPECT_TRUE(zub::object_valid(shared));
  EXPECT_STREQ(string_getptr(shared), "#1");
  object_free(shared);
}

}  // namespace
