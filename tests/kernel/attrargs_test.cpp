// Attribute arguments of new objects: finding the plain arguments, applying "@name value ..." runs
// to an object or collecting them in a dictionary, and applying and checking the attribute values
// a dictionary holds.
#include "kernel/containers/attrargs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/kernel_init.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::HookGuard;
using zub::test::RecordingConsole;

// Short names for the test tables.
using namespace zub::test::shorthand;
constexpr auto& AttrargsSy = zub::test::asym;

std::string attrargs_text_of(long ac, const atom* av) {
  std::string out;
  for (long i = 0; i < ac; ++i) {
    if (i > 0) out += ' ';
    switch (av[i].type) {
      case ATYPE_LONG:
        out += std::to_string(av[i].value.w_long);
        break;
      case ATYPE_FLOAT:
        out += std::to_string(av[i].value.w_float).substr(0, 4);
        break;
      case ATYPE_SYMBOL:
        out += av[i].value.w_sym ? av[i].value.w_sym->name : "(null)";
        break;
      case ATYPE_OBJECT:
        out += av[i].value.w_obj ? object_classname(av[i].value.w_obj)->name : "(null object)";
        break;
      default:
        out += "?";
    }
  }
  return out;
}

// The test box: offset attributes of several kinds, plus "probe" and "style", whose setters log
// what they receive, so that the order and shape of the calls can be compared.
struct Box {
  object ob;
  int32_t active;
  atom interval[4];
  int32_t interval_count;
  symbol* name;
  int32_t fixed;
  int32_t boxy;
  void* whole;
  atom pair[4];
  int32_t pair_count;
};

std::vector<std::string> g_log;
// What the "probe" setter does besides logging, when set.
void (*g_probe_action)(Box*) = nullptr;

long probe_set(Box* x, void*, long ac, atom* av) {
  g_log.push_back("probe(" + std::to_string(ac) + ") " + attrargs_text_of(ac, av));
  if (g_probe_action) g_probe_action(x);
  return 0;
}
long style_set(Box*, void*, long ac, atom* av) {
  g_log.push_back("style " + attrargs_text_of(ac, av));
  return 0;
}
long logged_get(Box*, void*, long* ac, atom** av) {
  *ac = 0;
  *av = nullptr;
  return 0;
}

void* box_notify(Box*, symbol*, symbol* msg, void*, void* data) {
  if (msg == K("attr_modified"))
    g_log.push_back("modified " + std::string(attr_getname(static_cast<_attr*>(data))->name));
  return nullptr;
}

// The plain arguments the creator saw.
std::string g_plain;

void* box_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<Box*>(object_alloc(class_findbyname(K("nobox"), K("attrargs_box"))));
  if (!x) return nullptr;
  long n = attr_args_offset(int16_t(argc), argv);
  g_plain = attrargs_text_of(n, argv);
  attr_args_process(x, argc, argv);
  return x;
}

void add_attr_attr(void* attr, const char* name, symbol* type, atom value) {
  void* aa = attribute_new_atoms(name, type, 0, 1, &value);
  ASSERT_NE(aa, nullptr);
  ASSERT_EQ(object_addattr(attr, aa), 0);
}

zubclass* box_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("attrargs_box", zub::to_method(&box_new), nullptr, sizeof(Box), nullptr,
                            ATYPE_GIMME, 0);
    class_addmethod(k, zub::direct_method<&box_notify>(), "notify", ATYPE_CANT, 0);
    auto offset = [](size_t o) { return long(o); };
    class_addattr(k, attr_offset_new("active", K("long"), 0, nullptr, nullptr,
                                     offset(offsetof(Box, active))));
    class_addattr(k, attr_offset_array_new("interval", K("atom"), 4, 0, nullptr, nullptr,
                                           offset(offsetof(Box, interval_count)),
                                           offset(offsetof(Box, interval))));
    class_addattr(
        k, attr_offset_new("name", K("symbol"), 0, nullptr, nullptr, offset(offsetof(Box, name))));
    class_addattr(k, attr_offset_new("fixed", K("long"), ATTRFLAG_USER_NOSET, nullptr, nullptr,
                                     offset(offsetof(Box, fixed))));
    class_addattr(k, attr_offset_new("boxy", K("long"), ATTRFLAG_BOXATTR, nullptr, nullptr,
                                     offset(offsetof(Box, boxy))));
    void* whole =
        attr_offset_new("whole", K("object"), 0, nullptr, nullptr, offset(offsetof(Box, whole)));
    add_attr_attr(whole, "atomarray", K("char"), L(1));
    class_addattr(k, whole);
    class_addattr(
        k, attr_offset_array_new("pair", K("atom"), 4, 0, nullptr, nullptr,
                                 offset(offsetof(Box, pair_count)), offset(offsetof(Box, pair))));
    class_addattr(k, attribute_new("probe", K("atom"), 0, zub::to_method(&logged_get),
                                   zub::to_method(&probe_set)));
    class_addattr(k, attribute_new("style", K("symbol"), 0, zub::to_method(&logged_get),
                                   zub::to_method(&style_set)));
    class_register(K("nobox"), k);
    return k;
  }();
  return c;
}

class AttrArgs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zub::test::init_kernel();
    box_class();
  }
  void SetUp() override {
    g_log.clear();
    g_plain.clear();
  }
  Box* make(std::vector<atom> args) {
    return static_cast<Box*>(
        object_new_typed(K("nobox"), K("attrargs_box"), long(args.size()), args.data()));
  }
  Box* plain_box() { return static_cast<Box*>(object_alloc(box_class())); }
  // Makes the box hear its own notifications, so that "attr_modified" shows in the log.
  static void listen(Box* x) {
    ASSERT_NE(zub::obex_enforce(x), nullptr);
    zub::object_mobex(x)->flags |= OBEX_FLAG_SELFNOTIFY;
  }
  static std::string value(Box* x, const char* attr) {
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(x, K(attr), &ac, &av) != 0) return "(error)";
    std::string t = attrargs_text_of(ac, av);
    sysmem_freeptr(av);
    return t;
  }
  static bool dirty(Box* x, const char* attr) {
    return attr_getflags(static_cast<_attr*>(object_attr_get(x, K(attr)))) & ATTRFLAG_DIRTY;
  }
};

TEST_F(AttrArgs, OffsetCountsThePlainArguments) {
  atom null_sym;
  atom_setsym(&null_sym, nullptr);
  struct Case {
    std::vector<atom> args;
    long expected;
  };
  const std::vector<Case> cases = {
      {{L(250), AttrargsSy("@active"), L(1)}, 1},
      {{L(1), L(2), L(3)}, 3},
      {{AttrargsSy("@active"), L(1)}, 0},
      {{AttrargsSy("@")}, 0},
      {{AttrargsSy("a@b"), F(1.5), null_sym, AttrargsSy("x"), AttrargsSy("@y"), AttrargsSy("@z")}, 4},
      {{}, 0},
  };
  for (const Case& c : cases) {
    std::vector<atom> args = c.args;
    EXPECT_EQ(attr_args_offset(int16_t(args.size()), args.empty() ? nullptr : args.data()),
              c.expected)
        << attrargs_text_of(long(args.size()), args.data());
  }
  // Null atoms or a count below 1: the count itself.
  atom one = AttrargsSy("@a");
  EXPECT_EQ(attr_args_offset(3, nullptr), 3);
  EXPECT_EQ(attr_args_offset(0, &one), 0);
  EXPECT_EQ(attr_args_offset(-2, &one), -2);
}

TEST_F(AttrArgs, PlainArgumentsThenTheAttributesAreSet) {
  RecordingConsole console;
  Box* x = make({L(250), AttrargsSy("@active"), L(1), AttrargsSy("@interval"), L(4), AttrargsSy("n")});
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_plain, "250");
  EXPECT_EQ(x->active, 1);
  EXPECT_EQ(value(x, "interval"), "4 n");
  EXPECT_TRUE(console.rows().empty());
  object_free(x);
}

TEST_F(AttrArgs, EachRunReachesTheSetterAsAMessage) {
  Box* x = plain_box();
  ASSERT_NE(x, nullptr);
  listen(x);
  std::vector<atom> args = {AttrargsSy("@probe"), L(4), AttrargsSy("n"),       F(0.5), AttrargsSy("@probe"),
                            AttrargsSy("@probe"), L(7), AttrargsSy("@active"), L(3),   AttrargsSy("@probe")};
  attr_args_process(x, long(args.size()), args.data());
  EXPECT_EQ(g_log, (std::vector<std::string>{"probe(3) 4 n 0.50", "modified probe", "probe(0) ",
                                             "modified probe", "probe(1) 7", "modified probe",
                                             "modified active", "probe(0) ", "modified probe"}));
  EXPECT_EQ(x->active, 3);
  object_free(x);
}

TEST_F(AttrArgs, SeveralValuesFillAnArrayAttribute) {
  Box* x = make({AttrargsSy("@interval"), L(1), F(2.5), AttrargsSy("three"), AttrargsSy("@pair"), L(5), L(6)});
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_plain, "");
  EXPECT_EQ(value(x, "interval"), "1 2.50 three");
  EXPECT_EQ(x->interval_count, 3);
  EXPECT_EQ(value(x, "pair"), "5 6");
  object_free(x);
}

TEST_F(AttrArgs, BadNamesAreReportedAndTheRestIsApplied) {
  struct Case {
    std::vector<atom> args;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {{AttrargsSy("@nosuchattr"), L(5), AttrargsSy("@active"), L(2)},
       {"attrargs_box: \"nosuchattr\" is not a valid attribute argument"}},
      // The user may not set it, though code can.
      {{AttrargsSy("@fixed"), L(9), AttrargsSy("@active"), L(2)},
       {"attrargs_box: \"fixed\" is not a valid attribute argument"}},
      {{AttrargsSy("@"), L(1), AttrargsSy("@nope"), AttrargsSy("@active"), L(2)},
       {"attrargs_box: \"\" is not a valid attribute argument",
        "attrargs_box: \"nope\" is not a valid attribute argument"}},
  };
  for (const Case& c : cases) {
    RecordingConsole console;
    std::vector<atom> args = c.args;
    Box* x = make(args);
    ASSERT_NE(x, nullptr);
    std::vector<ConsoleRow> expected;
    for (const std::string& e : c.errors) expected.push_back({1, nullptr, e});
    EXPECT_EQ(console.rows(), expected);
    EXPECT_EQ(x->active, 2);
    EXPECT_EQ(x->fixed, 0);
    object_free(x);
  }
  Box* x = plain_box();
  EXPECT_EQ(object_attr_setlong(x, K("fixed"), 9), 0);
  EXPECT_EQ(x->fixed, 9);
  object_free(x);
}

TEST_F(AttrArgs, NullOrDeadInputsDoNothing) {
  RecordingConsole console;
  std::vector<atom> args = {AttrargsSy("@active"), L(1)};
  attr_args_process(nullptr, 2, args.data());
  Box* x = plain_box();
  attr_args_process(x, 2, nullptr);
  attr_args_process(x, -1, args.data());
  EXPECT_EQ(x->active, 0);
  attr_args_dictionary(nullptr, 2, args.data());
  attr_dictionary_process(x, nullptr);
  attr_dictionary_check(x, nullptr);
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, K("nosuch"), 1);
  attr_dictionary_process(nullptr, d);
  attr_dictionary_check(nullptr, d);
  object_free(x);
  attr_dictionary_check(x, d);  // freed: not read
  attr_args_process(x, 2, args.data());
  EXPECT_TRUE(console.rows().empty());
  object_free(d);
}

// Attribute arguments collected in a dictionary.
std::string attrargs_describe(dictionary* d) {
  long n = 0;
  symbol** keys = nullptr;
  dictionary_getkeys_ordered(d, &n, &keys);
  std::string out;
  for (long i = 0; i < n; ++i) {
    long ac = 0;
    atom* av = nullptr;
    dictionary_getatoms(d, keys[i], &ac, &av);
    if (!out.empty()) out += "; ";
    out += std::string(keys[i]->name) + (dictionary_entryisatomarray(d, keys[i]) ? "[]" : "") +
           "=" + attrargs_text_of(ac, av);
  }
  dictionary_freekeys(d, n, keys);
  return out;
}

TEST_F(AttrArgs, DictionaryCollectsEveryRunByName) {
  struct Case {
    std::vector<atom> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{L(3), AttrargsSy("plain"), AttrargsSy("@size"), L(10), L(20), AttrargsSy("@name"), AttrargsSy("foo"), AttrargsSy("@empty")},
       "size[]=10 20; name=foo"},
      // No attribute is looked up; a repeated name keeps the later value in its first place.
      {{AttrargsSy("@a"), L(1), AttrargsSy("@b"), F(2.5), AttrargsSy("@a"), L(3), L(4)}, "a[]=3 4; b=2.50"},
      {{AttrargsSy("@"), AttrargsSy("x")}, "=x"},
      {{L(1), L(2)}, ""},
  };
  for (const Case& c : cases) {
    dictionary* d = dictionary_new();
    std::vector<atom> args = c.args;
    attr_args_dictionary(d, long(args.size()), args.data());
    EXPECT_EQ(attrargs_describe(d), c.expected) << attrargs_text_of(long(args.size()), args.data());
    object_free(d);
  }
}

TEST_F(AttrArgs, ObjectsAmongTheValuesStayTheCallers) {
  Box* one = plain_box();
  Box* two = plain_box();
  dictionary* d = dictionary_new();
  std::vector<atom> args = {AttrargsSy("@single"), O(one), AttrargsSy("@both"), O(one), O(two)};
  attr_args_dictionary(d, long(args.size()), args.data());
  EXPECT_EQ(attrargs_describe(d), "single=attrargs_box; both[]=attrargs_box attrargs_box");
  object_free(d);
  EXPECT_TRUE(zub::object_valid(one));
  EXPECT_TRUE(zub::object_valid(two));
  object_free(one);
  object_free(two);
}

// Classes made from a dictionary: the creator records the dictionary and the plain arguments
// "stdargs" was given.
std::string g_dict_seen;
std::string g_stdargs_seen;

void* dbox_new(dictionary* d) {
  g_dict_seen = attrargs_describe(d);
  return object_alloc(class_findbyname(K("nobox"), K("attrargs_dbox")));
}
void* nbox_new(dictionary* d) {
  g_dict_seen = attrargs_describe(d);
  return object_alloc(class_findbyname(K("nobox"), K("attrargs_nbox")));
}
long dbox_stdargs(dictionary*, symbol*, long argc, atom* argv) {
  g_stdargs_seen = attrargs_text_of(argc, argv);
  return 0;
}

zubclass* dictionary_box_class(const char* name, method creator, long extra_flags) {
  zubclass* k = class_new(name, creator, nullptr, sizeof(Box), nullptr, ATYPE_OBJECT, 0);
  k->flags |= CLASSFLAG_NEWDICTIONARY | extra_flags;
  class_addmethod(k, zub::direct_method<&dbox_stdargs>(), "stdargs", ATYPE_CANT, 0);
  class_register(K("nobox"), k);
  return k;
}

TEST_F(AttrArgs, CreationDictionaryCutsStdargsUnlessTheClassSaysNo) {
  static zubclass* split = dictionary_box_class("attrargs_dbox", zub::to_method(&dbox_new), 0);
  static zubclass* whole =
      dictionary_box_class("attrargs_nbox", zub::to_method(&nbox_new), CLASSFLAG_NOATTRARGS);
  ASSERT_TRUE(split && whole);
  std::vector<atom> args = {L(1), AttrargsSy("x"), AttrargsSy("@size"), L(2), L(3), AttrargsSy("@name"), AttrargsSy("foo")};

  void* x = object_new_typed(K("nobox"), K("attrargs_dbox"), long(args.size()), args.data());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_stdargs_seen, "1 x");
  EXPECT_EQ(g_dict_seen, "size[]=2 3; name=foo");
  object_free(x);

  // "@" words stay among the arguments "stdargs" sees; the dictionary still gets the runs.
  x = object_new_typed(K("nobox"), K("attrargs_nbox"), long(args.size()), args.data());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_stdargs_seen, "1 x @size 2 3 @name foo");
  EXPECT_EQ(g_dict_seen, "size[]=2 3; name=foo");
  object_free(x);

  // An object passed as an attribute value survives the creation dictionary.
  Box* held = plain_box();
  std::vector<atom> with_object = {AttrargsSy("@target"), O(held)};
  x = object_new_typed(K("nobox"), K("attrargs_dbox"), 2, with_object.data());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_dict_seen, "target=attrargs_box");
  EXPECT_TRUE(zub::object_valid(held));
  object_free(x);
  object_free(held);
}

// Applying a dictionary to an object.
TEST_F(AttrArgs, DictionaryValuesAreAppliedStyleFirstAndLeaveNothingChanged) {
  Box* x = plain_box();
  ASSERT_NE(x, nullptr);
  listen(x);
  Box* other = plain_box();
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, K("active"), 5);
  std::vector<atom> probe = {L(1), F(2.5)};
  dictionary_appendatoms(d, K("probe"), 2, probe.data());
  dictionary_appendsym(d, K("style"), K("dark"));
  dictionary_appendlong(d, K("boxy"), 7);
  dictionary_appendobject_flags(d, K("#P"), &other->ob, DICTIONARY_ENTRY_NOFREE);
  dictionary_appendlong(d, K("nosuchattr"), 3);
  dictionary_appendstring(d, K("name"), "two words");
  // An array holding a string object: the attribute gets the string's symbol.
  atomarray* arr = atomarray_new(0, nullptr);
  atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
  atom s = O(string_new("two"));
  atom one = L(1);
  atomarray_appendatom(arr, &one);
  atomarray_appendatom(arr, &s);
  dictionary_appendatomarray(d, K("interval"), &arr->ob);
  // An attribute marked "atomarray" gets the array itself.
  std::vector<atom> triple = {L(7), L(8), L(9)};
  atomarray* kept = atomarray_new(3, triple.data());
  dictionary_appendatomarray(d, K("whole"), &kept->ob);

  object_attr_setlong(x, K("pair"), 1);  // changed before: cleaned as well
  g_log.clear();
  attr_dictionary_process(x, d);

  EXPECT_EQ(g_log, (std::vector<std::string>{"style dark", "modified style", "modified active",
                                             "probe(2) 1 2.50", "modified probe", "modified name",
                                             "modified interval", "modified whole"}));
  EXPECT_EQ(x->active, 5);
  EXPECT_EQ(x->boxy, 0);
  EXPECT_EQ(x->name, K("two words"));
  EXPECT_EQ(value(x, "interval"), "1 two");
  EXPECT_EQ(x->whole, kept);
  for (const char* attr : {"active", "interval", "name", "whole", "pair", "style", "probe"})
    EXPECT_FALSE(dirty(x, attr)) << attr;
  // The strings inside the array became symbols in place; the single string stays a string.
  EXPECT_EQ(dictionary_entryisstring(d, K("name")), 1);
  atom got;
  atomarray_getindex(arr, 1, &got);
  EXPECT_EQ(got.type, ATYPE_SYMBOL);
  EXPECT_EQ(got.value.w_sym, K("two"));

  object_free(d);
  object_free(x);
  object_free(other);
}

// An attribute of the object's own hides the class's of the same name (here one of the box,
// which the values would pass over), also when a setter gives it while the values are applied.
TEST_F(AttrArgs, OwnAttributesHideTheClassOnesWhileValuesAreApplied) {
  auto own_boxy = +[](Box* b) {
    void* attr = attr_offset_new("boxy", K("long"), 0, nullptr, nullptr, long(offsetof(Box, boxy)));
    ASSERT_EQ(object_addattr(b, attr), 0);
  };
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "given by a setter" : "given before");
    Box* x = plain_box();
    if (during)
      g_probe_action = own_boxy;
    else
      own_boxy(x);
    dictionary* d = dictionary_new();
    dictionary_appendlong(d, K("probe"), 1);
    dictionary_appendlong(d, K("boxy"), 7);
    attr_dictionary_process(x, d);
    g_probe_action = nullptr;
    EXPECT_EQ(x->boxy, 7);
    object_free(d);
    object_free(x);
  }
}

// A class may answer names its table lacks through its "attr_get" method: the values reach
// those attributes too, except the box's, while the class's own attributes are still found.
struct Hooked {
  object ob;
  int32_t active;
  int32_t extra;
  int32_t boxy;
};

void* g_hooked_extra = nullptr;
void* g_hooked_boxy = nullptr;

void* hooked_attr_get(Hooked*, symbol* name) {
  if (name == K("extra")) return g_hooked_extra;
  if (name == K("hookedboxy")) return g_hooked_boxy;
  return nullptr;
}

zubclass* hooked_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("attrargs_hooked", nullptr, nullptr, sizeof(Hooked), nullptr, 0, 0);
    class_addmethod(k, zub::direct_method<&hooked_attr_get>(), "attr_get", ATYPE_CANT, 0);
    class_addattr(k, attr_offset_new("active", K("long"), 0, nullptr, nullptr,
                                     long(offsetof(Hooked, active))));
    g_hooked_extra = attr_offset_new("extra", K("long"), 0, nullptr, nullptr,
                                     long(offsetof(Hooked, extra)));
    g_hooked_boxy = attr_offset_new("hookedboxy", K("long"), ATTRFLAG_BOXATTR, nullptr, nullptr,
                                    long(offsetof(Hooked, boxy)));
    class_register(K("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(AttrArgs, ValuesReachTheAttributesTheClassAnswersByMethod) {
  auto* x = static_cast<Hooked*>(object_alloc(hooked_class()));
  ASSERT_NE(x, nullptr);
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, K("nosuchattr"), 3);
  dictionary_appendlong(d, K("extra"), 9);
  dictionary_appendlong(d, K("hookedboxy"), 4);
  dictionary_appendlong(d, K("active"), 5);
  RecordingConsole console;
  attr_dictionary_process(x, d);
  EXPECT_EQ(x->active, 5);
  EXPECT_EQ(x->extra, 9);
  EXPECT_EQ(x->boxy, 0);
  EXPECT_TRUE(console.rows().empty());
  object_free(d);
  object_free(x);
}

// Dictionaries in a row with the same names, none of them in the class's table: each time, the
// class's method is asked for them.
TEST_F(AttrArgs, NamesTheTableLacksAreAskedOfTheClassEachTime) {
  for (int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto* x = static_cast<Hooked*>(object_alloc(hooked_class()));
    ASSERT_NE(x, nullptr);
    dictionary* d = dictionary_new();
    dictionary_appendlong(d, K("nosuchattr"), 3);
    dictionary_appendlong(d, K("extra"), 9 + round);
    attr_dictionary_process(x, d);
    EXPECT_EQ(x->extra, 9 + round);
    object_free(d);
    object_free(x);
  }
}

TEST_F(AttrArgs, EmptyAndBareSymbolValues) {
  Box* x = plain_box();
  x->name = K("before");
  dictionary* d = dictionary_new();
  atom bare;
  atom_setsym(&bare, nullptr);
  dictionary_appendatom(d, K("name"), &bare);
  std::vector<atom> pair = {bare, L(4)};
  dictionary_appendatoms(d, K("pair"), 2, pair.data());
  attr_dictionary_process(x, d);
  EXPECT_EQ(x->name, K(""));
  EXPECT_EQ(value(x, "pair"), " 4");
  object_free(d);
  object_free(x);
}

TEST_F(AttrArgs, TheStyleLayerMayTakeOverTheStyleEntry) {
  static std::vector<std::string> seen;
  seen.clear();
  auto hook = +[](object* obj, dictionary* d) {
    seen.push_back(std::string(object_classname(obj)->name) + " " + attrargs_describe(d));
  };
  HookGuard guard(zub::object_services().object_attr_style_process, hook);
  Box* x = plain_box();
  dictionary* d = dictionary_new();
  dictionary_appendsym(d, K("style"), K("dark"));
  attr_dictionary_process(x, d);
  EXPECT_EQ(seen, (std::vector<std::string>{"attrargs_box style=dark"}));
  EXPECT_TRUE(g_log.empty());  // the entry itself is skipped by the walk
  object_free(d);
  object_free(x);
}

// The style layer runs code of others before the walk: when it frees the object, or gives it an
// attribute of its own, the walk goes by what the object is after it, as it would have gone had
// the style layer done nothing but that before the call.
TEST_F(AttrArgs, TheWalkFollowsWhatTheStyleLayerDidToTheObject) {
  static Box* freed = nullptr;
  auto frees = +[](object* obj, dictionary*) {
    object_free(obj);
    freed = reinterpret_cast<Box*>(obj);
  };
  auto hides = +[](object* obj, dictionary*) {
    // An own "active" hides the class's, and takes the object off its class's list.
    ASSERT_EQ(object_attr_enforcelocal(obj, K("active")), 0);
  };
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, K("active"), 6);
  dictionary_appendsym(d, K("name"), K("set"));
  {
    HookGuard guard(zub::object_services().object_attr_style_process, frees);
    Box* x = plain_box();
    freed = nullptr;
    attr_dictionary_process(x, d);  // nothing read nor written after the free (ASan)
    EXPECT_EQ(freed, x);
    EXPECT_TRUE(g_log.empty());
  }
  {
    HookGuard guard(zub::object_services().object_attr_style_process, hides);
    Box* x = plain_box();
    listen(x);
    void* class_active = object_attr_get(x, K("active"));
    attr_dictionary_process(x, d);
    void* own_active = object_attr_get(x, K("active"));
    EXPECT_NE(own_active, class_active);
    EXPECT_EQ(x->active, 6);
    EXPECT_EQ(x->name, K("set"));
    EXPECT_EQ(g_log, (std::vector<std::string>{"modified active", "modified name"}));
    EXPECT_FALSE(attr_getflags(static_cast<_attr*>(own_active)) & ATTRFLAG_DIRTY);
    EXPECT_FALSE(dirty(x, "name"));
    object_free(x);
  }
  object_free(d);
}

// object_attr_get_live answers what object_attr_get answers for a valid object of the class
// given: its own attributes first, then its class's, then what the class's "attr_get" finds.
TEST_F(AttrArgs, LookupOfAValidObjectAnswersAsTheCheckedOne) {
  Box* x = plain_box();
  void* own = attribute_new("mine", K("long"), 0, nullptr, nullptr);
  ASSERT_EQ(object_addattr(x, own), 0);
  Box* y = plain_box();
  ASSERT_EQ(object_attr_enforcelocal(y, K("name")), 0);
  for (Box* b : {x, y})
    for (const char* name : {"mine", "name", "active", "style", "nosuch"})
      EXPECT_EQ(zub::object_attr_get_live(b, box_class(), K(name)), object_attr_get(b, K(name)))
          << name;
  EXPECT_EQ(zub::object_attr_get_live(x, box_class(), K("mine")), own);
  EXPECT_EQ(zub::object_attr_get_live(x, nullptr, K("mine")), own);
  EXPECT_EQ(zub::object_attr_get_live(x, box_class(), nullptr), nullptr);
  object_free(x);
  object_free(y);
}

TEST_F(AttrArgs, CheckReportsKeysThatNameNoAttribute) {
  RecordingConsole console;
  Box* x = plain_box();
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, K("#P"), 0);
  dictionary_appendlong(d, K("nosuch"), 1);
  dictionary_appendlong(d, K("active"), 4);
  dictionary_appendlong(d, K("boxy"), 2);
  dictionary_appendlong(d, K("fixed"), 2);
  attr_dictionary_check(x, d);
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{1, &x->ob, "invalid attribute nosuch"},
                                                     {1, &x->ob, "invalid attribute boxy"}}));
  EXPECT_EQ(x->active, 0);
  object_free(d);
  object_free(x);
}

TEST_F(AttrArgs, CleanallClearsOwnAttributesToo) {
  Box* x = plain_box();
  void* own = attribute_new("mine", K("long"), 0, nullptr, nullptr);
  ASSERT_EQ(object_addattr(x, own), 0);
  object_attr_setlong(x, K("mine"), 3);
  object_attr_setlong(x, K("active"), 3);
  EXPECT_TRUE(dirty(x, "mine"));
  EXPECT_TRUE(dirty(x, "active"));
  object_attr_cleanall(x);
  EXPECT_FALSE(dirty(x, "mine"));
  EXPECT_FALSE(dirty(x, "active"));
  EXPECT_EQ(object_attr_getlong(x, K("mine")), 3);
  object_free(x);
}

// Without attributes of its own an object is cleaned through its class's list: the attributes
// that changed lose their mark, every other flag stays, and so do the values.
TEST_F(AttrArgs, CleanallClearsTheMarkOfTheClassAttributesThatChanged) {
  Box* x = plain_box();
  object_attr_setlong(x, K("active"), 3);
  object_attr_setsym(x, K("name"), K("named"));
  auto* fixed = static_cast<_attr*>(object_attr_get(x, K("fixed")));
  ASSERT_NE(fixed, nullptr);
  // Class attributes are shared with the other tests: this one starts clean here.
  attr_setflags(fixed, attr_getflags(fixed) & ~long(ATTRFLAG_DIRTY));
  const long fixed_flags = attr_getflags(fixed);
  EXPECT_TRUE(dirty(x, "active"));
  EXPECT_TRUE(dirty(x, "name"));
  object_attr_cleanall(x);
  EXPECT_FALSE(dirty(x, "active"));
  EXPECT_FALSE(dirty(x, "name"));
  EXPECT_EQ(attr_getflags(fixed), fixed_flags);
  EXPECT_EQ(object_attr_getlong(x, K("active")), 3);
  EXPECT_EQ(object_attr_getsym(x, K("name")), K("named"));
  object_free(x);
}

// An own copy hides the class's attribute of that name: cleaning the object cleans the copy, and
// the class's attribute, which the object no longer answers with, keeps its mark.
TEST_F(AttrArgs, CleanallCleansTheOwnCopyNotTheAttributeItHides) {
  Box* x = plain_box();
  object_attr_setlong(x, K("active"), 2);
  void* hidden = object_attr_get(x, K("active"));
  ASSERT_EQ(object_attr_enforcelocal(x, K("active")), 0);
  ASSERT_NE(object_attr_get(x, K("active")), hidden);
  object_attr_setlong(x, K("active"), 3);
  object_attr_cleanall(x);
  EXPECT_FALSE(dirty(x, "active"));
  EXPECT_TRUE(attr_getflags(static_cast<_attr*>(hidden)) & ATTRFLAG_DIRTY);
  object_free(x);
  // Class attributes are shared: leave this one clean for the other tests.
  attr_setflags(static_cast<_attr*>(hidden),
                attr_getflags(static_cast<_attr*>(hidden)) & ~long(ATTRFLAG_DIRTY));
}

// Boxes of one class are made one after another from dictionaries of mostly the same keys, in
// mostly the same order. Each is given exactly what it would be given alone, with the same notices
// as an object that answers by name (one with an attribute of its own): also when the keys come in
// another order, when the class gains an attribute between two boxes or while a setter runs, and
// when a setter applies another dictionary of the class meanwhile.
struct Ordered {
  object ob;
  int32_t active;
  symbol* name;
  int32_t boxy;
  int32_t late;
  int32_t later;
};

std::vector<std::string> g_order_log;
void (*g_order_action)(Ordered*) = nullptr;

long ordered_probe_set(Ordered* x, void*, long ac, atom* av) {
  g_order_log.push_back("probe " + attrargs_text_of(ac, av));
  if (auto action = g_order_action) {
    g_order_action = nullptr;  // once, for the first object that runs it
    action(x);
  }
  return 0;
}

void* ordered_notify(Ordered*, symbol*, symbol* msg, void*, void* data) {
  if (msg == K("attr_modified"))
    g_order_log.push_back("modified " +
                          std::string(attr_getname(static_cast<_attr*>(data))->name));
  return nullptr;
}

zubclass* ordered_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("attrargs_ordered", nullptr, nullptr, sizeof(Ordered), nullptr, 0, 0);
    class_addmethod(k, zub::direct_method<&ordered_notify>(), "notify", ATYPE_CANT, 0);
    class_addattr(k, attr_offset_new("active", K("long"), 0, nullptr, nullptr,
                                     long(offsetof(Ordered, active))));
    class_addattr(k, attr_offset_new("name", K("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(Ordered, name))));
    class_addattr(k, attr_offset_new("boxy", K("long"), ATTRFLAG_BOXATTR, nullptr, nullptr,
                                     long(offsetof(Ordered, boxy))));
    class_addattr(k, attribute_new("probe", K("atom"), 0, zub::to_method(&logged_get),
                                   zub::to_method(&ordered_probe_set)));
    class_register(K("nobox"), k);
    return k;
  }();
  return c;
}

// Classes whose "active" is a box attribute (which a dictionary never sets) lying where the
// ordered class keeps "later": an answer of the ordered class's used for them shows.
const std::vector<zubclass*>& other_ordered_classes() {
  static const std::vector<zubclass*> classes = [] {
    std::vector<zubclass*> made;
    for (int i = 0; i < 5; ++i) {
      const std::string name = "attrargs_other" + std::to_string(i);
      zubclass* k = class_new(name.c_str(), nullptr, nullptr, sizeof(Ordered), nullptr, 0, 0);
      class_addattr(k, attr_offset_new("active", K("long"), ATTRFLAG_BOXATTR, nullptr, nullptr,
                                       long(offsetof(Ordered, later))));
      class_register(K("nobox"), k);
      made.push_back(k);
    }
    return made;
  }();
  return classes;
}

void add_ordered_attr(const char* name, size_t offset) {
  class_addattr(ordered_class(),
                attr_offset_new(name, K("long"), 0, nullptr, nullptr, long(offset)));
}

TEST_F(AttrArgs, DictionariesInARowAreAppliedAsEachAloneWouldBe) {
  zubclass* c = ordered_class();
  struct Key {
    const char* key;
    long value;  // a symbol "s<value>" for "name"
  };
  dictionary* (*make_dict)(const std::vector<Key>&) = [](const std::vector<Key>& keys) {
    dictionary* d = dictionary_new();
    for (const Key& k : keys) {
      if (std::string(k.key) == "name")
        dictionary_appendsym(d, K("name"), K(("s" + std::to_string(k.value)).c_str()));
      else
        dictionary_appendlong(d, K(k.key), k.value);
    }
    return d;
  };
  // Applied by the probe's setter to another object of the class, in an order of its own.
  static dictionary* (*s_make)(const std::vector<Key>&) = make_dict;
  auto nested = +[](Ordered*) {
    auto* other = static_cast<Ordered*>(object_alloc(ordered_class()));
    dictionary* d = s_make({{"nosuch", 1}, {"name", 40}, {"boxy", 2}, {"active", 41}});
    attr_dictionary_process(other, d);
    EXPECT_EQ(other->active, 41);
    EXPECT_EQ(other->name, K("s40"));
    object_free(d);
    object_free(other);
  };
  // Applied by the probe's setter to objects of more other classes than the walks keep orders
  // for, so that the running walk's kept order is surely taken over meanwhile.
  auto others = +[](Ordered*) {
    for (zubclass* k : other_ordered_classes()) {
      auto* other = static_cast<Ordered*>(object_alloc(k));
      dictionary* d = s_make({{"active", 51}});
      attr_dictionary_process(other, d);
      EXPECT_EQ(other->later, 0);
      EXPECT_EQ(other->active, 0);
      object_free(d);
      object_free(other);
    }
  };
  auto gain_later = +[](Ordered*) { add_ordered_attr("later", offsetof(Ordered, later)); };
  struct Step {
    const char* what;
    std::vector<Key> keys;
    void (*before)();            // run before the step's two objects are made
    void (*during)(Ordered*);    // run by the probe's setter, for the first object
    std::vector<std::string> log;  // of each object, which hears itself
    int32_t active, late, later;
    const char* name;
    int32_t boxy = 0;
  };
  // "boxy" stops being a box attribute, and becomes one again, between two dictionaries that
  // hold it at the same place: its flags are read each time.
  static void (*s_boxattr)(bool) = [](bool on) {
    auto* boxy = static_cast<_attr*>(class_attr_get(ordered_class(), K("boxy")));
    const long flags = attr_getflags(boxy) & ~long(ATTRFLAG_BOXATTR);
    attr_setflags(boxy, on ? flags | ATTRFLAG_BOXATTR : flags);
  };
  static void (*s_mark_active)() = [] {
    auto* other = object_alloc(ordered_class());
    object_attr_setlong(other, K("active"), 1);
    object_free(other);
  };
  const std::vector<Step> steps = {
      {"first", {{"active", 1}, {"name", 2}, {"boxy", 3}, {"nosuch", 4}}, nullptr, nullptr,
       {"modified active", "modified name"}, 1, 0, 0, "s2"},
      {"same order", {{"active", 5}, {"name", 6}, {"boxy", 7}, {"nosuch", 8}}, nullptr, nullptr,
       {"modified active", "modified name"}, 5, 0, 0, "s6"},
      {"other order", {{"nosuch", 1}, {"name", 9}, {"active", 10}}, nullptr, nullptr,
       {"modified name", "modified active"}, 10, 0, 0, "s9"},
      {"no such attribute yet", {{"active", 11}, {"late", 12}}, nullptr, nullptr,
       {"modified active"}, 11, 0, 0, nullptr},
      {"gained between", {{"active", 13}, {"late", 14}},
       [] { add_ordered_attr("late", offsetof(Ordered, late)); }, nullptr,
       {"modified active", "modified late"}, 13, 14, 0, nullptr},
      {"not gained yet", {{"probe", 0}, {"later", 15}, {"active", 16}}, nullptr, nullptr,
       {"probe 0", "modified probe", "modified active"}, 16, 0, 0, nullptr},
      {"gained by a setter", {{"probe", 1}, {"later", 17}, {"active", 18}}, nullptr, gain_later,
       {"probe 1", "modified probe", "modified later", "modified active"}, 18, 0, 17, nullptr},
      {"another dictionary meanwhile", {{"probe", 2}, {"active", 19}, {"name", 20}}, nullptr,
       nested, {"probe 2", "modified probe", "modified active", "modified name"}, 19, 0, 0,
       "s20"},
      {"other classes meanwhile", {{"active", 21}, {"name", 22}, {"probe", 3}},
       [] { other_ordered_classes(); }, others,
       {"modified active", "modified name", "probe 3", "modified probe"}, 21, 0, 0, "s22"},
      {"after other classes", {{"active", 23}, {"name", 24}, {"probe", 4}}, nullptr, nullptr,
       {"modified active", "modified name", "probe 4", "modified probe"}, 23, 0, 0, "s24"},
      {"a box attribute at its place", {{"active", 25}, {"name", 26}, {"boxy", 27}}, nullptr,
       nullptr, {"modified active", "modified name"}, 25, 0, 0, "s26"},
      {"no box attribute any more", {{"active", 28}, {"name", 29}, {"boxy", 30}},
       [] { s_boxattr(false); }, nullptr,
       {"modified active", "modified name", "modified boxy"}, 28, 0, 0, "s29", 30},
      {"a box attribute again", {{"active", 31}, {"name", 32}, {"boxy", 33}},
       [] { s_boxattr(true); }, nullptr, {"modified active", "modified name"}, 31, 0, 0, "s32"},
      // Nothing to set: the attributes of the class are still cleaned, "active" being marked by
      // another object of the class just before.
      {"only a box attribute and an unknown name", {{"boxy", 34}, {"nosuch", 35}}, s_mark_active,
       nullptr, {}, 0, 0, 0, nullptr},
      {"the same again", {{"boxy", 36}, {"nosuch", 37}}, s_mark_active, nullptr, {}, 0, 0, 0,
       nullptr},
      {"then a key to set after them", {{"boxy", 38}, {"nosuch", 39}, {"active", 40}},
       s_mark_active, nullptr, {"modified active"}, 40, 0, 0, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.before) step.before();
    g_order_action = step.during;
    // The first object answers through its class's table, the second by name, since it has an
    // attribute of its own.
    for (bool own : {false, true}) {
      SCOPED_TRACE(own ? "with an attribute of its own" : "through its class");
      auto* x = static_cast<Ordered*>(object_alloc(c));
      ASSERT_NE(x, nullptr);
      ASSERT_NE(zub::obex_enforce(x), nullptr);
      zub::object_mobex(x)->flags |= OBEX_FLAG_SELFNOTIFY;
      if (own) {
        ASSERT_EQ(object_addattr(x, attribute_new("mine", K("long"), 0, nullptr, nullptr)), 0);
      }
      dictionary* d = make_dict(step.keys);
      g_order_log.clear();
      attr_dictionary_process(x, d);
      EXPECT_EQ(g_order_log, step.log);
      EXPECT_EQ(x->active, step.active);
      EXPECT_EQ(x->boxy, step.boxy);
      EXPECT_EQ(x->late, step.late);
      EXPECT_EQ(x->later, step.later);
      EXPECT_EQ(x->name, step.name ? K(step.name) : nullptr);
      for (const char* attr : {"active", "name", "late", "later"}) {
        if (void* a = object_attr_get(x, K(attr))) {
          EXPECT_FALSE(attr_getflags(static_cast<_attr*>(a)) & ATTRFLAG_DIRTY) << attr;
        }
      }
      object_free(d);
      object_free(x);
    }
    g_order_action = nullptr;
  }
}

// Setting an attribute by name goes one of two ways: straight through the records when every
// attribute of the class is of the kernel's own kinds, or with each step asked and checked (a
// class with an attribute of another kind, or an attribute record freed while the setter runs).
// Both leave the same value, mark and notices, whether or not the object hears itself.
struct SetBox {
  object ob;
  int32_t active;
  int32_t level;
  int32_t probed;
  int32_t boxy;
  atom interval[4];
  int32_t interval_count;
};

bool g_free_a_record = false;

long setbox_probe_set(SetBox* x, void*, long ac, atom* av) {
  g_log.push_back("probe(" + std::to_string(ac) + ") " + attrargs_text_of(ac, av));
  x->probed = int32_t(2 * atom_getlong(av));
  // A record of an attribute the setter made and freed, as one that rebuilds its attributes.
  if (g_free_a_record) object_free(attr_offset_new("spare", K("long"), 0, nullptr, nullptr, 0));
  return 0;
}

void* setbox_notify(SetBox*, symbol*, symbol* msg, void*, void* data) {
  if (msg == K("attr_modified"))
    g_log.push_back("modified " + std::string(attr_getname(static_cast<_attr*>(data))->name));
  return nullptr;
}

void* setbox_new(symbol*, long, atom*) {
  return nullptr;
}

// An attribute of another kind: its class answers the attribute messages from its fields.
struct MsgAttr {
  object ob;
  symbol* name;
  long flags;
};
symbol* msgattr_getname(MsgAttr* a) {
  return a->name;
}
long msgattr_getflags(MsgAttr* a) {
  return a->flags;
}
void msgattr_setflags(MsgAttr* a, long flags) {
  a->flags = flags;
}
long msgattr_no(MsgAttr*) {
  return 0;
}
method msgattr_getmethod(MsgAttr*, symbol*) {
  return nullptr;
}

void* msg_attr(const char* name) {
  static zubclass* c = [] {
    zubclass* k = class_new("attrargs_msgattr", nullptr, nullptr, sizeof(MsgAttr), nullptr, 0);
    class_addmethod(k, zub::direct_method<&msgattr_getname>(), "getname", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&msgattr_getmethod>(), "getmethod", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&msgattr_no>(), "usercanget", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&msgattr_no>(), "usercanset", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&msgattr_getflags>(), "getflags", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&msgattr_setflags>(), "setflags", ATYPE_CANT, 0);
    class_register(K("nobox"), k);
    return k;
  }();
  auto* a = static_cast<MsgAttr*>(object_alloc(c));
  a->name = K(name);
  return a;
}

// The same attributes in both classes: an offset, an offset array, a custom setter, a clipped
// offset and a box attribute; the second class has one attribute of another kind besides.
zubclass* setbox_class(bool mixed) {
  auto make = [](const char* name, bool with_other) {
    zubclass* k = class_new(name, zub::to_method(&setbox_new), nullptr, sizeof(SetBox), nullptr,
                            ATYPE_GIMME, 0);
    class_addmethod(k, zub::direct_method<&setbox_notify>(), "notify", ATYPE_CANT, 0);
    auto offset = [](size_t o) { return long(o); };
    class_addattr(k, attr_offset_new("active", K("long"), 0, nullptr, nullptr,
                                     offset(offsetof(SetBox, active))));
    class_addattr(k, attr_offset_array_new("interval", K("atom"), 4, 0, nullptr, nullptr,
                                           offset(offsetof(SetBox, interval_count)),
                                           offset(offsetof(SetBox, interval))));
    class_addattr(k,
                  attr_offset_new("probe", K("long"), 0, nullptr, zub::to_method(&setbox_probe_set),
                                  offset(offsetof(SetBox, probed))));
    void* level =
        attr_offset_new("level", K("long"), 0, nullptr, nullptr, offset(offsetof(SetBox, level)));
    attr_addfilterset_clip(level, 0, 10, 1, 1);
    class_addattr(k, level);
    class_addattr(k, attr_offset_new("boxy", K("long"), ATTRFLAG_BOXATTR, nullptr, nullptr,
                                     offset(offsetof(SetBox, boxy))));
    if (with_other) class_addattr(k, msg_attr("other"));
    class_register(K("nobox"), k);
    return k;
  };
  static zubclass* plain = make("attrargs_setbox", false);
  static zubclass* other = make("attrargs_setbox_mixed", true);
  return mixed ? other : plain;
}

// What a set leaves: the answer (when set by name), the value, the mark and the log of setters
// and notices.
std::string set_and_tell(zubclass* c, const char* attr, std::vector<atom> given, bool listening,
                         bool from_dictionary) {
  auto* x = static_cast<SetBox*>(object_alloc(c));
  if (listening) {
    EXPECT_NE(zub::obex_enforce(x), nullptr);
    zub::object_mobex(x)->flags |= OBEX_FLAG_SELFNOTIFY;
  }
  // Class attributes are shared by every object: each set starts from clean marks.
  object_attr_cleanall(x);
  g_log.clear();
  std::string out;
  if (from_dictionary) {
    dictionary* d = dictionary_new();
    dictionary_appendatoms(d, K(attr), long(given.size()), given.data());
    dictionary_appendlong(d, K("boxy"), 7);  // the box's: passed over
    attr_dictionary_process(x, d);
    object_free(d);
  } else {
    out += "answer " +
           std::to_string(object_attr_setvalueof(x, K(attr), long(given.size()), given.data()));
  }
  long ac = 0;
  atom* av = nullptr;
  EXPECT_EQ(object_attr_getvalueof(x, K(attr), &ac, &av), 0);
  out += " value " + attrargs_text_of(ac, av);
  sysmem_freeptr(av);
  const long flags = attr_getflags(static_cast<_attr*>(object_attr_get(x, K(attr))));
  out += (flags & ATTRFLAG_DIRTY) ? " dirty" : " clean";
  out += " boxy " + std::to_string(x->boxy);
  for (const std::string& line : g_log) out += " | " + line;
  object_free(x);
  return out;
}

TEST_F(AttrArgs, EveryWayOfSettingLeavesTheSameValueMarkAndNotices) {
  struct Case {
    const char* attr;
    std::vector<atom> given;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"active", {L(3)}, "3"},                   // offset
      {"interval", {L(1), AttrargsSy("two")}, "1 two"},  // offset array
      {"probe", {L(4)}, "8"},                    // custom setter
      {"level", {L(15)}, "10"},                  // clipped
  };
  for (const Case& k : cases) {
    for (bool listening : {false, true}) {
      for (bool from_dictionary : {false, true}) {
        SCOPED_TRACE(std::string(k.attr) + (listening ? ", heard" : "") +
                     (from_dictionary ? ", from a dictionary" : ", by name"));
        const std::string straight =
            set_and_tell(setbox_class(false), k.attr, k.given, listening, from_dictionary);
        // By name the mark stays until cleaned; from a dictionary every mark is cleaned at the
        // end. The object hears of the change only when it listens.
        std::string expected = from_dictionary ? "" : "answer 0";
        expected += std::string(" value ") + k.value;
        expected += from_dictionary ? " clean" : " dirty";
        expected += " boxy 0";
        if (std::string(k.attr) == "probe")
          expected += " | probe(1) " + attrargs_text_of(long(k.given.size()), k.given.data());
        if (listening) expected += std::string(" | modified ") + k.attr;
        EXPECT_EQ(straight, expected);
        EXPECT_EQ(set_and_tell(setbox_class(true), k.attr, k.given, listening, from_dictionary),
                  straight);
        g_free_a_record = true;
        EXPECT_EQ(set_and_tell(setbox_class(false), k.attr, k.given, listening, from_dictionary),
                  straight);
        g_free_a_record = false;
      }
    }
  }
}

}  // namespace
