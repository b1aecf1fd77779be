// Object defaults: registration from classes and from definition files (a class that comes
// late), the change notification sent while the old value is still stored, objects that follow
// their default, look-ups through override instances, the user's file after "defaultdefaults",
// skins and the names they refuse, "dumpclass", and the per-patcher default table.
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/defaults.h"
#include "app/preferences.h"
#include "app/prefservices.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/app/prefs_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/kept_objects.h"

namespace zub::test {
namespace {

// ---- test classes ----

// A box-like object with two named defaults: "bgcolor" (four values) and "count" (one).
struct DBox {
  // First member, so that a DBox pointer can be used as an object pointer.
  object ob;
  // The slot in which named values are stored on the object, such as "defaults" and "#P". Its
  // offset is given to the class, and object_obex_store() depends on that.
  void* obex;
  // Four doubles, as the attribute is declared. The defaults given for it can have another length.
  double bgcolor[4];
  long count;
  // Followed by the per-patcher table to get from a subpatcher to its parent.
  object* parentpatcher;
};

// The class has a constructor only in form: the tests allocate objects with object_alloc() and do
// not go through it.
void* dbox_new() { return nullptr; }

// Builds a class with the layout of DBox under any name, so that tests can register one at a
// moment they choose. A null label leaves that label out. The store forms its keys from class and
// attribute name, as in "dtest_box_count".
zubclass* make_dbox_class(const char* name, const char* colorlabel, const char* colordefault,
                          const char* countlabel, const char* countdefault) {
  zubclass* c =
      class_new(name, to_method(&dbox_new), nullptr, long(sizeof(DBox)), nullptr, 0);
  class_obexoffset_set(c, long(offsetof(DBox, obex)));
  class_addattr(c, attr_offset_array_new("bgcolor", S("float64"), 4, 0, nullptr, nullptr, 0,
                                         long(offsetof(DBox, bgcolor))));
  class_addattr(c, attr_offset_new("count", S("long"), 0, nullptr, nullptr,
                                   long(offsetof(DBox, count))));
  // Has no default name, so the store must have no entry for it; a test checks that.
  class_addattr(c, attr_offset_new("parentpatcher", S("object"), 0, nullptr, nullptr,
                                   long(offsetof(DBox, parentpatcher))));
  class_attr_addattr_parse(c, "bgcolor", "defaultname", S("float64"), 0, colordefault);
  if (colorlabel) class_attr_addattr_parse(c, "bgcolor", "label", S("symbol"), 0, colorlabel);
  class_attr_addattr_parse(c, "bgcolor", "style", S("symbol"), 0, "rgba");
  class_attr_addattr_parse(c, "count", "defaultname", S("long"), 0, countdefault);
  if (countlabel) class_attr_addattr_parse(c, "count", "label", S("symbol"), 0, countlabel);
  // Comes last, because the store takes the class's defaults over at registration and the
  // attributes must be complete by then.
  class_register(S("nobox"), c);
  return c;
}

// The static makes the class once per process, however many tests ask for it.
zubclass* dbox_class() {
  static zubclass* c = make_dbox_class("dtest_box", "Background", "0.5 0.25 0.125 1.", "Count",
                                       "3");
  return c;
}

// The keeper owns the object, so tests do not free it. Tests that compare count with its default
// set the field themselves first.
DBox* new_dbox(KeptObjects& kept) {
  auto* x = static_cast<DBox*>(object_alloc(dbox_class()));
  kept.keep(x);
  return x;
}

// A client of the store that records what it hears, and what the store answered meanwhile.
struct Listener {
  object ob;
};
// Shared by the listener, the dialog and the menu hooks, so the order across them can be checked.
// A test clears it before the part it wants to watch.
std::vector<std::string> g_heard;

// Writes one line per change with the old and new value from the message. It then asks the sender
// for the current value of the same key, which shows whether the store had already changed when
// the message went out. Only the first atom of each value is used, which suits "count".
long listener_notify(Listener*, symbol*, symbol* msg, void* sender, void* data) {
  if (msg != S("defaultvaluechanged")) return 0;
  auto* c = static_cast<t_defaults_change*>(data);
  std::string line = std::string(c->key->name) + " " + c->classname->name + " " +
                     c->attrname->name + " old " + std::to_string(atom_getlong(c->oldatoms)) +
                     " new " + std::to_string(atom_getlong(c->newatoms));
  long ac = 0;
  atom* av = nullptr;
  object_attr_getvalueof(sender, c->key, &ac, &av);
  line += " stored " + std::to_string(atom_getlong(av));
  sysmem_freeptr(av);
  g_heard.push_back(line);
  return 0;
}

// A class with no constructor and one method, "notify", which is all that a client of the store
// needs here.
zubclass* listener_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dtest_listener", nullptr, nullptr, long(sizeof(Listener)), nullptr, 0);
    add_direct<&listener_notify>(k, "notify");
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// ---- helpers ----

std::vector<double> floats(long ac, const atom* av) {
  std::vector<double> out;
  for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(&av[i]));
  return out;
}

// Reads a property of an attribute, such as its label, as a symbol. Null means the look-up failed
// or gave nothing, which differs from the empty symbol of a label that is there but blank. The
// fetched array is freed here.
symbol* attrattr(void* x, const char* key, const char* name) {
  long ac = 0;
  atom* av = nullptr;
  symbol* s = nullptr;
  if (object_attr_attr_getvalueof(x, S(key), S(name), &ac, &av) == 0 && ac > 0)
    s = atom_getsym(av);
  if (av) sysmem_freeptr(av);
  return s;
}

class DefaultsTest : public PrefsTest {
 protected:
  // The box class is registered before the store is fetched, so these tests start with its
  // defaults in place; a class that comes after the definition files has its own test.
  void SetUp() override {
    PrefsTest::SetUp();
    dbox_class();
    store_ = defaults_getinstance();
    ASSERT_NE(store_, nullptr);
  }
  // A folder of the settings folder offered as the packages' "default-definitions".
  std::string definitions_folder() {
    // Only creates the folder and notes its id. A test must also install one_definitions_folder()
    // as the hook before the store can find it.
    static std::string dir;
    dir = root_.mkdir("definitions");
    g_definitions = folder_id(dir);
    return dir;
  }
  // Static, with the id in a static variable, because the hook is a plain function pointer. It
  // returns the number of folders written and writes none if there is no room or no folder was
  // set.
  static long one_definitions_folder(const char*, long, int16_t* out, long cap) {
    if (cap < 1 || !g_definitions) return 0;
    out[0] = g_definitions;
    return 1;
  }
  static int16_t g_definitions;
  t_defaults* store_ = nullptr;
  KeptObjects kept_;
};
int16_t DefaultsTest::g_definitions = 0;

// ---- registration ----

TEST_F(DefaultsTest, AClassRegistersItsNamedDefaults) {
  symbol* key = S("dtest_box_bgcolor");
  void* attr = object_attr_get(store_, key);
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attrattr(store_, "dtest_box_bgcolor", "label"), S("Background"));
  EXPECT_EQ(attrattr(store_, "dtest_box_bgcolor", "style"), S("rgba"));
  EXPECT_EQ(attrattr(store_, "dtest_box_bgcolor", "classname"), S("dtest_box"));
  EXPECT_EQ(attrattr(store_, "dtest_box_bgcolor", "attrname"), S("bgcolor"));
  EXPECT_EQ(attrattr(store_, "dtest_box_bgcolor", "category"), S("dtest_box"));
  // The store is also reachable through the symbol "defs".
  EXPECT_EQ(S("defs")->thing, store_);

  // A list points into the store; a single value is the caller's copy.
  DBox* box = new_dbox(kept_);
  long ac = 0;
  atom* av = nullptr;
  char allocated = 7;
  ASSERT_EQ(defaults_attr_getvalueof(box, S("bgcolor"), &ac, &av, &allocated), 0);
  // Zero means av points into the store and must not be freed. For the single value below it is 1
  // and the caller frees the array. Mixing up the two would free the store's memory or leak the
  // copy.
  EXPECT_EQ(allocated, 0);
  EXPECT_EQ(floats(ac, av), (std::vector<double>{0.5, 0.25, 0.125, 1.0}));
  ASSERT_EQ(defaults_attr_getvalueof(box, S("count"), &ac, &av, &allocated), 0);
  EXPECT_EQ(allocated, 1);
  EXPECT_EQ(ac, 1);
  EXPECT_EQ(atom_getlong(av), 3);
  sysmem_freeptr(av);
  // An attribute without a named default is an error, not an empty value.
  EXPECT_EQ(defaults_attr_getvalueof(box, S("parentpatcher"), &ac, &av, &allocated), -1);

  // Colours compare exactly, and only with four values.
  t_jrgba same{0.5, 0.25, 0.125, 1.0};
  t_jrgba near{0.5, 0.25, 0.125001, 1.0};
  EXPECT_EQ(defaults_comparecolor(box, S("bgcolor"), &same), 1);
  EXPECT_EQ(defaults_comparecolor(box, S("bgcolor"), &near), 0);
  // Three values in the default against the four of a colour: no match, even though the three are
  // equal.
  zubclass* three = make_dbox_class("dtest_three", nullptr, "0.5 0.25 0.125", nullptr, "1");
  auto* other = static_cast<DBox*>(kept_.keep(object_alloc(three)));
  EXPECT_EQ(defaults_comparecolor(other, S("bgcolor"), &same), 0);

  // The object's value against its default.
  box->count = 3;
  EXPECT_EQ(defaults_comparevalue(box, S("count")), 1);
  box->count = 4;
  EXPECT_EQ(defaults_comparevalue(box, S("count")), 0);
}

TEST_F(DefaultsTest, AClassRegisteredAfterTheDefinitionFilesTakesTheirValuesOver) {
  const std::string dir = definitions_folder();
  // Must be in place before defaults_startup(), which reads the definition files through it.
  HookGuard folders(pref_services().packages_subpathlist, &one_definitions_folder);
  // Two usable definitions and three that must be passed over: one without value and attribute,
  // one that is only a string, and one whose list holds a dictionary. The colour has three values
  // where the class will have four.
  root_.write("definitions/late.zubdefines", R"({ "definitions" : [
      { "default" : [ 1, 0, 0 ], "class" : "dtest_late", "attr" : "bgcolor" },
      { "default" : 7, "class" : "dtest_late", "attr" : "count" },
      { "class" : "dtest_late" },
      "not a definition",
      { "default" : [ 1, { "nested" : 1 } ], "class" : "dtest_late", "attr" : "parentpatcher" }
  ] })");
  defaults_startup();
  // The keys exist before any class of that name does. Their label is empty, since the file gives
  // none.
  EXPECT_NE(object_attr_get(store_, S("dtest_late_count")), nullptr);
  EXPECT_EQ(object_attr_get(store_, S("dtest_late_parentpatcher")), nullptr);
  EXPECT_EQ(attrattr(store_, "dtest_late_count", "label"), S(""));

  // The class comes later, as a plug-in would.
  zubclass* c = make_dbox_class("dtest_late", "Colour", "0.1 0.2 0.3 1.", "Width", "5");
  auto* box = static_cast<DBox*>(kept_.keep(object_alloc(c)));
  EXPECT_EQ(attrattr(store_, "dtest_late_bgcolor", "label"), S("Colour (dtest_late)"));
  EXPECT_EQ(attrattr(store_, "dtest_late_bgcolor", "style"), S("rgba"));
  EXPECT_EQ(attrattr(store_, "dtest_late_bgcolor", "category"), S("dtest_late"));
  EXPECT_EQ(attrattr(store_, "dtest_late_count", "label"), S("Width (dtest_late)"));
  long ac = 0;
  atom* av = nullptr;
  char allocated = 0;
  // Another length: the class's value; the same shape: the file's value.
  ASSERT_EQ(defaults_attr_getvalueof(box, S("bgcolor"), &ac, &av, &allocated), 0);
  // The file's three values do not fit the four of the class, so the class's are used. They are
  // written as floats here because the parsed text has float precision; 0.1 as a double would not
  // be equal.
  EXPECT_EQ(floats(ac, av), (std::vector<double>{0.1f, 0.2f, 0.3f, 1.0}));
  ASSERT_EQ(defaults_attr_getvalueof(box, S("count"), &ac, &av, &allocated), 0);
  // One value in both, so the file's 7 wins over the class's 5.
  EXPECT_EQ(atom_getlong(av), 7);
  sysmem_freeptr(av);
}

TEST_F(DefaultsTest, KeysLongerThan255CharactersAreNotRegisteredAndLongLabelsAreCut) {
  // 248 + "_count" makes 254 characters; 248 + "_bgcolor" makes 256, which a cut would turn
  // into another class's key.
  const std::string name(248, 'k');
  // Longer than a label may be, so the other limit is tested with the same class.
  const std::string label(300, 'L');
  make_dbox_class(name.c_str(), "Colour", "0.1 0.2 0.3 1.", label.c_str(), "5");
  EXPECT_EQ(object_attr_get(store_, S((name + "_bgcolor").c_str())), nullptr);
  // "_bgcolo" is what the 256-character key would become when cut to 255. It must not exist
  // either.
  EXPECT_EQ(object_attr_get(store_, S((name + "_bgcolo").c_str())), nullptr);
  ASSERT_NE(object_attr_get(store_, S((name + "_count").c_str())), nullptr);
  const std::string shown = attrattr(store_, (name + "_count").c_str(), "label")->name;
  EXPECT_LE(shown.size(), 255u);
  // Only the first 200 characters are compared, as the end depends on where the label is cut.
  EXPECT_EQ(shown.substr(0, 200), label.substr(0, 200));
}

// ---- changes ----

TEST_F(DefaultsTest, ClientsHearOfAChangeWhileTheOldValueIsStoredAndObjectsAtItFollow) {
  auto* listener = static_cast<object*>(kept_.keep(object_alloc(listener_class())));
  // Makes the listener a client of the store, so that its "notify" method is called.
  object_attach_byptr_register(listener, store_, S("nobox"));
  g_heard.clear();
  EXPECT_FALSE(defaults_dirty());
  atom nine = along(9);
  object_attr_setvalueof(store_, S("dtest_box_count"), 1, &nine);
  // Detached before the check and well before the keeper frees the listener.
  object_detach_byptr(listener, store_);
  EXPECT_EQ(g_heard, std::vector<std::string>{
                         "dtest_box_count dtest_box count old 3 new 9 stored 3"});
  EXPECT_TRUE(defaults_dirty());

  // What a patcher does with the change for each object of the class.
  DBox* at_default = new_dbox(kept_);
  DBox* changed = new_dbox(kept_);
  at_default->count = 3;
  changed->count = 4;
  atom three = along(3);
  // Built by hand with the old value 3 and the new value 9, as the store would send it. The field
  // order matters: old atoms, attribute, class, new atoms, key.
  t_defaults_change change{store_, 1, &three, S("count"), S("dtest_box"), 1, &nine,
                           S("dtest_box_count")};
  // An object holding the old value takes the new one, so 3 becomes 9; the object with 4 has its
  // own value and keeps it.
  defaults_setdefaultvalue(at_default, &change);
  defaults_setdefaultvalue(changed, &change);
  EXPECT_EQ(at_default->count, 9);
  EXPECT_EQ(changed->count, 4);
}

TEST_F(DefaultsTest, AnOverrideKeptByTheObjectOrItsPatcherWins) {
  auto* over = static_cast<t_defaults*>(kept_.keep(object_new(S("nobox"), S("defaults"))));
  ASSERT_NE(over, nullptr);
  // An override starts without entries and gets one only for a key the store knows; the unknown
  // key on the next line adds nothing.
  object_method(over, S("initnameddefault"), S("dtest_box_bgcolor"));
  object_method(over, S("initnameddefault"), S("no_such_key"));
  EXPECT_EQ(object_attr_get(over, S("no_such_key")), nullptr);
  std::vector<atom> red = {afloat(1), afloat(0), afloat(0), afloat(1)};
  object_attr_setvalueof(over, S("dtest_box_bgcolor"), 4, red.data());
  EXPECT_FALSE(defaults_dirty()) << "only the singleton's changes are saved";

  DBox* box = new_dbox(kept_);
  DBox* patcher = new_dbox(kept_);
  DBox* inside = new_dbox(kept_);
  // The test keeps the override: the boxes' stores only point to it.
  object_obex_storeflags(box, S("defaults"), over, HASHTAB_NOFREE);
  // inside has no override of its own. It is found by way of "#P", the patcher it sits in, which
  // holds one.
  object_obex_store(inside, S("#P"), patcher);
  object_obex_storeflags(patcher, S("defaults"), over, HASHTAB_NOFREE);
  long ac = 0;
  atom* av = nullptr;
  char allocated = 0;
  // The first object finds the override on itself, the second through its patcher, and both must
  // see red. The lists are not the caller's, so nothing is freed.
  for (DBox* x : {box, inside}) {
    ASSERT_EQ(defaults_attr_getvalueof(x, S("bgcolor"), &ac, &av, &allocated), 0);
    EXPECT_EQ(floats(ac, av), (std::vector<double>{1, 0, 0, 1}));
  }
  // A key the override lacks comes from the singleton.
  ASSERT_EQ(defaults_attr_getvalueof(box, S("count"), &ac, &av, &allocated), 0);
  EXPECT_EQ(atom_getlong(av), 3);
  sysmem_freeptr(av);
  // The override's prototype of the class holds its value.
  auto* proto = static_cast<dictionary*>(
      object_method(over, S("createoverridenprototype"), dbox_class()));
  ASSERT_NE(proto, nullptr);
  // The values are copied out before the dictionary, which the caller owns, is freed.
  ASSERT_EQ(dictionary_getatoms(proto, S("bgcolor"), &ac, &av), 0);
  EXPECT_EQ(floats(ac, av), (std::vector<double>{1, 0, 0, 1}));
  object_free(proto);
  // The stored pointers are removed before kept_ frees the objects they point to.
  object_obex_store(box, S("defaults"), nullptr);
  object_obex_store(patcher, S("defaults"), nullptr);
  object_obex_store(inside, S("#P"), nullptr);
}

// ---- the user's file ----

TEST_F(DefaultsTest, DefaultDefaultsThenQuitKeepsOnlyTheKeysOfUnloadedClasses) {
  // One key belongs to a registered class, the other to a class that is not there. The second must
  // survive a save, or a plug-in that is absent for one run would lose its settings.
  write_pref_file("defaults.zubdefaults", R"({ "defaults" : {
      "dtest_box_count" : 11, "unloaded_thing_color" : [ 1, 2, 3 ] } })");
  defaults_startup();
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(store_, S("dtest_box_count"), &ac, &av), 0);
  EXPECT_EQ(atom_getlong(av), 11);
  sysmem_freeptr(av);
  // The array was just freed, so the pointer is cleared before the getter is called again.
  av = nullptr;
  atom rv;
  // Puts the class's own 3 back in place of the file's 11.
  object_method_typed(store_, S("defaultdefaults"), 0, nullptr, &rv);
  ASSERT_EQ(object_attr_getvalueof(store_, S("dtest_box_count"), &ac, &av), 0);
  EXPECT_EQ(atom_getlong(av), 3);
  sysmem_freeptr(av);
  defaults_shutdown();
  const std::string text = read_pref_file("defaults.zubdefaults");
  // A key at its class's default is not written, so no test class may appear in the file at all.
  EXPECT_EQ(text.find("dtest_"), std::string::npos) << text;
  // Found at position 0, that is, the file starts with exactly these characters, tabs included.
  EXPECT_EQ(text.rfind("{\n\t\"defaults\" : \t{\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"unloaded_thing_color\" : [ 1, 2, 3 ]"), std::string::npos) << text;
}

// Starting up registers many defaults, but that alone must not count as a change by the user.
TEST_F(DefaultsTest, NoFileAndNoChangeWriteNothing) {
  defaults_startup();
  EXPECT_FALSE(defaults_dirty());
  defaults_shutdown();
  EXPECT_FALSE(has_pref_file("defaults.zubdefaults"));
}

// ---- skins ----

int16_t g_settings = 0;
// Stands in for the folder look-up and knows a single name; 0 means not found.
int16_t settings_folder(const char* name) {
  return std::string(name) == "default-settings" ? g_settings : 0;
}
// The reply the dialog gives, true for accepted. The name it fills in comes from g_dialog_name.
bool g_dialog_answers = true;
std::string g_dialog_name;
// Plays the user: records title and proposed name, copies the prepared name within the size given,
// and returns the prepared answer.
bool text_dialog(const char* title, const char* proposed, char* out, size_t size) {
  g_heard.push_back(std::string("dialog ") + title + " " + proposed);
  std::snprintf(out, size, "%s", g_dialog_name.c_str());
  return g_dialog_answers;
}
// Records that a menu has to be rebuilt, which should follow only a skin that was really saved.
void invalidate(object*, symbol* command) { g_heard.push_back(std::string("menu ") + command->name); }

long count_of(t_defaults* x) {
  return object_attr_getlong(x, S("dtest_box_count"));
}

TEST_F(DefaultsTest, SkinsLoadAndSaveByPlainNamesOnly) {
  root_.mkdir("skins/default-settings/a");
  g_settings = folder_id(root_.path("skins/default-settings"));
  HookGuard lookup(file_services().path_sysnameinpath, &settings_folder);
  auto skin = [](int n) {
    return "{ \"defaults\" : { \"dtest_box_count\" : " + std::to_string(n) + " } }";
  };
  // Each refused name below has a file waiting where it would lead, with a count of its own:
  // "../x" to 99, "a/b" to 55, ".." to 77 and the empty name to 66. If a name got through, the
  // count would change from 3 and tell which file was read.
  root_.write("skins/default-settings/dark.zubdefaults", skin(42));
  root_.write("skins/x.zubdefaults", skin(99));
  root_.write("skins/default-settings/a/b.zubdefaults", skin(55));
  root_.write("skins/default-settings/...zubdefaults", skin(77));
  root_.write("skins/default-settings/.zubdefaults", skin(66));
  for (const char* bad : {"../x", "a/b", "..", ""}) {
    atom name = asym(bad);
    atom rv;
    object_method_typed(store_, S("loadskin"), 1, &name, &rv);
    EXPECT_EQ(count_of(store_), 3) << bad;
  }
  atom dark = asym("dark");
  atom rv;
  object_method_typed(store_, S("loadskin"), 1, &dark, &rv);
  EXPECT_EQ(count_of(store_), 42);

  g_heard.clear();
  HookGuard dialog(pref_services().textdialog, &text_dialog);
  HookGuard menus(pref_services().menu_invalidate, &invalidate);
  // This name would lead out of the settings folder. The dialog appears, but no file is written
  // and no menu is rebuilt.
  g_dialog_name = "../evil";
  object_method_typed(store_, S("saveskin"), 0, nullptr, &rv);
  EXPECT_FALSE(root_.exists("skins/evil.zubdefaults"));
  g_dialog_name = "mine";
  object_method_typed(store_, S("saveskin"), 0, nullptr, &rv);
  EXPECT_NE(root_.read("skins/default-settings/mine.zubdefaults").find("\"dtest_box_count\" : 42"),
            std::string::npos);
  // Two dialogs but one menu entry: the refused name leaves no trace beyond its dialog.
  EXPECT_EQ(g_heard, (std::vector<std::string>{"dialog Settings Filename untitled",
                                               "dialog Settings Filename untitled",
                                               "menu loadskin"}));
}

// ---- dumpclass ----

TEST_F(DefaultsTest, DumpclassWritesTheDefinitionsOfAClass) {
  {
    // Offers no folder at all. The plus sign turns the lambda into a function pointer, the type
    // the hook has. The block ends this hook before the next one is installed.
    HookGuard none(pref_services().packages_subpathlist,
                   +[](const char*, long, int16_t*, long) { return 0L; });
    // The class name and the namespace it is registered in. An unknown class is reported before
    // the folder is looked for, since neither exists here.
    atom args[2] = {asym("no_such_class"), asym("nobox")};
    typedmess(store_, S("dumpclass"), 2, args);
    EXPECT_TRUE(console_.has(1, "defaults dump: unknown class no_such_class"));
    args[0] = asym("dtest_box");
    typedmess(store_, S("dumpclass"), 2, args);
    EXPECT_TRUE(console_.has(1, "defaults dump: no default-definitions folder"));
  }
  const std::string dir = definitions_folder();
  HookGuard folders(pref_services().packages_subpathlist, &one_definitions_folder);
  atom args[2] = {asym("dtest_box"), asym("nobox")};
  typedmess(store_, S("dumpclass"), 2, args);
  // The expected text is kept in the source tree, so a change in the written format needs a change
  // of that file too.
  std::ifstream in(std::string(ZUB_SOURCE_DIR) + "/tests/app/data/dtest_box.zubdefines");
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(root_.read("definitions/dtest_box.zubdefines"), golden);
  // A golden file that cannot be opened reads as empty and would equal an output that was not
  // written; this check rules that out.
  EXPECT_FALSE(golden.empty());
}

// ---- the per-patcher table ----

TEST_F(DefaultsTest, PatcherDefaultsAreFoundThroughTheParents) {
  DBox* top = new_dbox(kept_);
  DBox* sub = new_dbox(kept_);
  sub->parentpatcher = &top->ob;
  // Not an object but a marker value under which a default for every patcher is stored. It must
  // not be dereferenced.
  object* any = reinterpret_cast<object*>(intptr_t(-1));
  symbol* key = S("dtest_key");
  std::vector<atom> three = {along(1), along(2), along(3)};
  ASSERT_EQ(patcher_setdefault(&top->ob, key, 3, three.data()), 0);
  atom out[4] = {along(0), along(0), along(0), along(0)};
  long n = 0;
  // The subpatcher has no entry, so the look-up climbs to its parent. Three values fit into the
  // room of four, and n receives how many were written.
  ASSERT_EQ(patcher_getdefault_n(&sub->ob, key, &n, out, 4), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(atom_getlong(&out[2]), 3);
  // Too little room: nothing written.
  atom small[2] = {along(-5), along(-5)};
  // Three values do not fit into two places. The call fails as a whole, and the -5 still there
  // shows that no partial copy was made.
  EXPECT_EQ(patcher_getdefault_n(&sub->ob, key, &n, small, 2), -1);
  EXPECT_EQ(atom_getlong(&small[0]), -5);
  // Removing on the subpatcher removes nothing of the top's.
  EXPECT_EQ(patcher_removedefault(&sub->ob, key), -1);
  EXPECT_EQ(patcher_getdefault(&sub->ob, key, &n, out), 0);
  // Every patcher's entry answers when neither has one.
  ASSERT_EQ(patcher_removedefault(&top->ob, key), 0);
  EXPECT_EQ(patcher_getdefault_n(&sub->ob, key, &n, out, 4), -1);
  atom one = along(8);
  // Stored for every patcher, and reached only after the subpatcher and its parent have given no
  // answer.
  patcher_setdefault(any, key, 1, &one);
  ASSERT_EQ(patcher_getdefault_n(&sub->ob, key, &n, out, 4), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(atom_getlong(&out[0]), 8);
  // The common entry answers for its own key only.
  EXPECT_EQ(patcher_getdefault_n(&sub->ob, S("dtest_other"), &n, out, 4), -1);
  // This entry belongs to no test object, so it is removed by hand and cannot answer in a later
  // test.
  patcher_removedefault(any, key);
}

}  // namespace
}  // namespace zub::test
