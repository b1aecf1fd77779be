// The legacy class API: plug-in classes built with setup and addmess and created by name, the
// install stack and its misuse reports, aliases, built-in classes installed on first use, the
// new-object receiver and the newest object.
#include "kernel/runtime/legacy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::along;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::S;

std::vector<std::string> g_legacy_calls;

int install_depth() {
  int n = 0;
  for (install_record* r = zub::install_top(); r; r = r->previous) ++n;
  return n;
}

// An old plug-in: its class location, creator and methods.
struct plug {
  object ob;
  long value;
};
messlist* g_plug_class = nullptr;

void* plug_new(symbol* s, long argc, atom* argv) {
  auto* x = static_cast<plug*>(newobject(g_plug_class));
  if (x) x->value = argc > 0 ? atom_getlong(argv) : -1;
  g_legacy_calls.push_back(std::string("new ") + s->name + " " + std::to_string(x ? x->value : 0));
  return x;
}
void plug_free(plug* x) { g_legacy_calls.push_back("free " + std::to_string(x->value)); }
void* plug_int(plug* x, long n) {
  x->value = n;
  g_legacy_calls.push_back("int " + std::to_string(n));
  return nullptr;
}
void* plug_in2(plug* x, long n) {
  g_legacy_calls.push_back("in2 " + std::to_string(n) + " on " + std::to_string(x->value));
  return nullptr;
}
void* plug_ft1(plug*, double f) {
  g_legacy_calls.push_back("ft1 " + std::to_string(f));
  return nullptr;
}
void* plug_bang(plug*) {
  g_legacy_calls.push_back("bang");
  return nullptr;
}
void* plug_set(plug*, symbol* s, long argc, atom*) {
  g_legacy_calls.push_back(std::string(s->name) + " " + std::to_string(argc));
  return nullptr;
}

// What the plug-in's entry point does.
void plug_main() {
  setup(&g_plug_class, to_method(&plug_new), to_method(&plug_free), sizeof(plug), nullptr,
        ATYPE_GIMME, 0);
  addint(to_method(&plug_int));
  addinx(to_method(&plug_in2), 2);
  addftx(to_method(&plug_ft1), 1);
  addbang(to_method(&plug_bang));
  addmess(to_method(&plug_set), "set", ATYPE_GIMME, 0);
}

// What the plug-in loader does around an entry point.
void load_plugin(const char* classname, const char* filename, int16_t path, void (*entry)()) {
  messlist creator{};
  creator.sym = S(classname);
  c_setup(&creator, S(classname), path, S(filename));
  entry();
  check_alias(filename, classname);
  c_install(nullptr);
}

class LegacyTest : public ::testing::Test {
 protected:
  void SetUp() override { g_legacy_calls.clear(); }
  RecordingConsole console;
};

TEST_F(LegacyTest, APluginClassBuiltWithSetupAndAddmess) {
  const int depth = install_depth();
  load_plugin("lt_plug", "lt_plugfile", 7, plug_main);
  EXPECT_EQ(install_depth(), depth);
  EXPECT_TRUE(console.rows().empty());

  // The legacy list: the class in entry 0, the messages in the order added, the end marker.
  ASSERT_NE(g_plug_class, nullptr);
  auto* c = reinterpret_cast<zubclass*>(g_plug_class[0].sym);
  std::vector<std::string> sels;
  for (messlist* e = g_plug_class + 1; e->sym; ++e) sels.push_back(e->sym->name);
  EXPECT_EQ(sels, (std::vector<std::string>{"int", "in2", "ft1", "bang", "set", "sendbox"}));
  EXPECT_EQ(class_findbyname(S("box"), S("lt_plug")), c);
  EXPECT_EQ(c->flags & (CLASSFLAG_BOX | CLASSFLAG_NOATTRMESSAGES),
            CLASSFLAG_BOX | CLASSFLAG_NOATTRMESSAGES);
  EXPECT_EQ(class_getpath(c), 7);
  EXPECT_EQ(c->size, sizeof(plug));
  // The file's own name reaches the class too, as an alias copy.
  zubclass* alias_copy = class_findbyname(S("box"), S("lt_plugfile"));
  ASSERT_NE(alias_copy, nullptr);
  EXPECT_NE(alias_copy, c);
  EXPECT_TRUE(alias_copy->flags & CLASSFLAG_ALIAS);
  EXPECT_EQ(alias_copy->messlist, c->messlist);

  // Created by name through the new-object receiver: the creator gets the arguments and its
  // result is the newest object; messages reach the collected methods.
  atom args[2] = {along(3), along(9)};
  g_zub_newest = nullptr;
  auto* x = static_cast<plug*>(object_new_typed(S("box"), S("lt_plug"), 2, args));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_zub_newest, x);
  atom five = along(5);
  typedmess(x, S("int"), 1, &five);
  typedmess(x, S("in2"), 1, &five);
  typedmess(x, S("ft1"), 1, &five);
  typedmess(x, S("bang"), 0, nullptr);
  typedmess(x, S("set"), 2, args);
  EXPECT_EQ(object_classname(x), S("lt_plug"));
  object_free(x);
  EXPECT_EQ(g_legacy_calls, (std::vector<std::string>{"new lt_plug 3", "int 5", "in2 5 on 5",
                                               "ft1 5.000000", "bang", "set 2", "free 5"}));
  // Created under the alias, the creator runs the same way.
  g_legacy_calls.clear();
  auto* y = static_cast<plug*>(object_new_typed(S("box"), S("lt_plugfile"), 0, nullptr));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(object_class(y), c);
  object_free(y);
  EXPECT_TRUE(console.rows().empty());
}

void ui_main() {
  static messlist* location = nullptr;
  setup(&location, to_method(&plug_new), nullptr, sizeof(plug),
        to_method(&plug_bang) /* a menu function */, 0);
  addbang(to_method(&plug_bang));
}
messlist* g_inx_class = nullptr;
void inx_main() {
  setup(&g_inx_class, to_method(&plug_new), nullptr, sizeof(plug), nullptr, 0);
  addinx(to_method(&plug_in2), 12);
  addftx(to_method(&plug_ft1), 0);
}

TEST_F(LegacyTest, MisuseIsReportedAndSurvived) {
  const int depth = install_depth();
  // An old user-interface object gets no class.
  load_plugin("lt_ui", "lt_ui", 3, ui_main);
  EXPECT_EQ(install_depth(), depth);
  EXPECT_EQ(class_findbyname(S("box"), S("lt_ui")), nullptr);
  // A record the loader did not open has no creator entry to fill.
  c_setup(nullptr, S("lt_nonew"), 0, nullptr);
  setup(nullptr, to_method(&plug_new), nullptr, sizeof(plug), nullptr, 0);
  c_install(nullptr);
  EXPECT_EQ(install_depth(), depth);
  // Inlet numbers out of range become the first inlet.
  load_plugin("lt_inx", "lt_inx", 3, inx_main);
  ASSERT_NE(g_inx_class, nullptr);
  EXPECT_STREQ(g_inx_class[1].sym->name, "in1");
  EXPECT_EQ(g_inx_class[1].types[0], ATYPE_LONG);
  EXPECT_STREQ(g_inx_class[2].sym->name, "ft1");
  EXPECT_EQ(g_inx_class[2].types[0], ATYPE_FLOAT);
  // Calls without any class being installed change nothing.
  addbang(to_method(&plug_bang));
  EXPECT_EQ(c_install(nullptr), 0);
  EXPECT_EQ(install_depth(), depth);

  EXPECT_EQ(console.texts(), (std::vector<std::string>{"lt_ui: old user interface objects not supported",
                                                      "extern class install: no newmess defined",
                                                      "inlet method out of range",
                                                      "inlet method out of range",
                                                      "addbang: no class is being installed"}));
  EXPECT_EQ(console.rows()[1].kind, 3);  // a bug report
}

// Built-in classes: installed by their first creation.
int g_inits = 0;
struct counter {
  object ob;
  long n;
};
void counter_free(counter*) { g_legacy_calls.push_back("within " + std::to_string(within_freeobject())); }
void* counter_bang(counter* x) {
  x->n += 1;
  return nullptr;
}
void plain_init(long) {
  ++g_inits;
  c_new(S("lt_plain"), to_method(&counter_free), sizeof(counter), 0, 0);
  addbang(to_method(&counter_bang));
  EXPECT_EQ(install_loadingpath(), 0);
}
void boxed_init(long) {
  c_new(S("lt_boxed"), nullptr, sizeof(counter), 0, 1);
  addbang(to_method(&counter_bang));
}
messlist* g_plain_class = nullptr;
messlist* g_boxed_class = nullptr;

TEST_F(LegacyTest, BuiltInClassesInstallOnFirstUse) {
  auto* a = static_cast<counter*>(obj_new(&g_plain_class, to_method(&plain_init)));
  auto* b = static_cast<counter*>(obj_new(&g_plain_class, to_method(&plain_init)));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(g_inits, 1);
  zubclass* plain = class_findbyname(S("nobox"), S("lt_plain"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(object_class(a), plain);
  EXPECT_EQ(class_getifloaded(S("box"), S("lt_plain")), nullptr);
  typedmess(a, S("bang"), 0, nullptr);
  EXPECT_EQ(a->n, 1);
  EXPECT_EQ(object_method(b, S("bang")), nullptr);
  EXPECT_EQ(b->n, 1);
  EXPECT_EQ(within_freeobject(), 0);
  object_free(a);
  object_free(b);
  EXPECT_EQ(g_legacy_calls, (std::vector<std::string>{"within 1", "within 1"}));

  auto* c = static_cast<counter*>(box_obj_new(&g_boxed_class, to_method(&boxed_init)));
  ASSERT_NE(c, nullptr);
  zubclass* boxed = class_findbyname(S("box"), S("lt_boxed"));
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(object_class(c), boxed);
  EXPECT_EQ(boxed->noinlet, 1);
  EXPECT_NE(class_mess(boxed, S("sendbox")), nullptr);  // box classes forward to their box
  object_free(c);
  auto* d = static_cast<counter*>(c_newobject(&g_boxed_class));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(object_class(d), boxed);
  object_free(d);
  EXPECT_EQ(c_newobject(nullptr), nullptr);
}

// A receiver whose legacy list creates classes by name, built with the legacy calls.
void* rc_make(symbol* s, long, atom*) {
  g_legacy_calls.push_back(std::string("make ") + s->name);
  return reinterpret_cast<void*>(intptr_t(0x4711));
}
void receiver_init(long) {
  c_new(S("lt_qnew"), nullptr, sizeof(object), 0, 0);
  for (const char* name : {"anything", "vpatcher", "lt_third", "lt_fourth", "lt_fifth"})
    c_addmess(to_method(&rc_make), S(name), ATYPE_GIMME, 0);
}
messlist* g_receiver_class = nullptr;
messlist* g_third_class = nullptr;
messlist* g_fourth_class = nullptr;
void third_init(long) { c_new(S("lt_third"), nullptr, sizeof(object), 0, 0); }
void fourth_init(long) { c_new(S("lt_fourth"), nullptr, sizeof(object), 0, 0); }

// Swaps the new-object receiver for the length of a test.
struct ReceiverSwap {
  object copy{};
  void* saved;
  explicit ReceiverSwap(object* made) : saved(zub::newobj_receiver()) {
    copy = *made;
    object_free(made);
    zub::newobj_receiver_set(&copy);
  }
  ~ReceiverSwap() { zub::newobj_receiver_set(saved); }
};

TEST_F(LegacyTest, TheReceiverNamesTheBoxClassesItCreates) {
  auto* made = static_cast<object*>(obj_new(&g_receiver_class, to_method(&receiver_init)));
  ASSERT_NE(made, nullptr);
  ReceiverSwap swap(made);

  // From the fourth message of the receiver's list on, a creator named like a built-in class
  // makes it a box class created by that creator.
  void* third = obj_new(&g_third_class, to_method(&third_init));
  void* fourth = obj_new(&g_fourth_class, to_method(&fourth_init));
  zubclass* tc = object_class(third);
  zubclass* fc = object_class(fourth);
  EXPECT_FALSE(tc->flags & CLASSFLAG_BOX);
  EXPECT_EQ(class_findbyname(S("nobox"), S("lt_third")), tc);
  EXPECT_TRUE(fc->flags & CLASSFLAG_BOX);
  EXPECT_EQ(class_findbyname(S("box"), S("lt_fourth")), fc);
  EXPECT_EQ(fc->creator, &g_receiver_class[4]);
  object_free(third);
  object_free(fourth);

  // The names the receiver creates are never searched for as files; creation through it
  // records the newest object.
  EXPECT_EQ(zub::legacy_creator_lookup(S("lt_fifth")), &g_receiver_class[5]);
  EXPECT_EQ(zub::legacy_creator_lookup(S("lt_nothere")), nullptr);
  g_zub_newest = nullptr;
  atom one = along(1);
  EXPECT_EQ(newinstance(S("lt_fifth"), 1, &one), reinterpret_cast<void*>(intptr_t(0x4711)));
  EXPECT_EQ(g_zub_newest, reinterpret_cast<void*>(intptr_t(0x4711)));
  EXPECT_EQ(g_legacy_calls, std::vector<std::string>{"make lt_fifth"});
  g_zub_newest = nullptr;
}

TEST_F(LegacyTest, TheApplicationsReceiver) {
  void* receiver = zub::newobj_receiver_enforce();
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver, zub::newobj_receiver_static());
  EXPECT_EQ(object_classname(receiver), S("qnew"));
  EXPECT_EQ(class_findbyname(S("nobox"), S("qnew")), object_class(receiver));
  EXPECT_EQ(S("g_zub_newest")->thing, static_cast<void*>(&g_zub_newest));
  m_obj_init();  // again: nothing changes
  EXPECT_EQ(zub::newobj_receiver(), receiver);
}

// A plug-in whose entry point creates an object of a built-in class while its own record is
// open, and a plug-in that builds its class with class_new and class_register.
messlist* g_nested_builtin = nullptr;
messlist* g_outer_class = nullptr;
void nested_init(long) { c_new(S("lt_nested_builtin"), nullptr, sizeof(counter), 0, 0); }
void outer_main() {
  EXPECT_EQ(install_loadingpath(), 5);
  setup(&g_outer_class, to_method(&plug_new), nullptr, sizeof(plug), nullptr, ATYPE_GIMME, 0);
  void* helper = obj_new(&g_nested_builtin, to_method(&nested_init));
  addbang(to_method(&plug_bang));
  object_free(helper);
  EXPECT_EQ(install_loadingpath(), 5);
}
void* newstyle_new() { return nullptr; }
void newstyle_main() {
  zubclass* c = class_new("lt_newstyle", to_method(&newstyle_new), nullptr, sizeof(object),
                          nullptr, 0);
  class_register(S("box"), c);
}

TEST_F(LegacyTest, NestedRecordsAndNewStylePlugins) {
  const int depth = install_depth();
  load_plugin("lt_outer", "lt_outer", 5, outer_main);
  EXPECT_EQ(install_depth(), depth);
  ASSERT_NE(g_outer_class, nullptr);
  EXPECT_STREQ(g_outer_class[1].sym->name, "bang");
  EXPECT_NE(class_findbyname(S("box"), S("lt_outer")), nullptr);
  EXPECT_NE(class_findbyname(S("nobox"), S("lt_nested_builtin")), nullptr);

  // A class registered while its plug-in loads takes the plug-in's file name and folder.
  load_plugin("lt_newstyle", "lt_newstyle_file", 9, newstyle_main);
  zubclass* c = class_findbyname(S("box"), S("lt_newstyle"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->filename, S("lt_newstyle_file"));
  EXPECT_EQ(class_getpath(c), 9);
  EXPECT_EQ(install_depth(), depth);
  EXPECT_TRUE(console.rows().empty());
}

// Plug-in files carry a suffix, and the object-name table may know more names for a file.
void* fileclass_new() { return nullptr; }
void fileclass_main() {
  zubclass* c = class_new("lt_fileclass", to_method(&fileclass_new), nullptr, sizeof(object),
                          nullptr, 0);
  class_register(S("box"), c);
}
std::vector<std::string> g_table_asked;

TEST_F(LegacyTest, SuffixesAndTheNameTable) {
  zub::FileServices& files = zub::file_services();
  HookGuard table(files.nametab_makealiases, +[](symbol* file) {
    g_table_asked.push_back(file->name);
    alias("lt_fileclass_too");
  });
  load_plugin("lt_fileclass", "lt_fileclass.zbo", 4, fileclass_main);
  zubclass* c = class_findbyname(S("box"), S("lt_fileclass"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->filename, S("lt_fileclass"));
  EXPECT_EQ(class_getpath(c), 4);
  EXPECT_EQ(g_table_asked, std::vector<std::string>{"lt_fileclass"});
  zubclass* other = class_findbyname(S("box"), S("lt_fileclass_too"));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->flags & CLASSFLAG_ALIAS);
  EXPECT_EQ(other->creator, c->creator);
  // The file name without its suffix is the class name: no further alias.
  EXPECT_EQ(class_getifloaded(S("box"), S("lt_fileclass.zbo")), c);
}

TEST_F(LegacyTest, NoInletFlags) {
  zubclass* c = class_new("lt_noinlet", nullptr, nullptr, sizeof(object), nullptr, 0);
  class_setnoinlet(c);
  EXPECT_EQ(c->noinlet, 1);
  c->noinlet = 0;
  messlist list[2] = {};
  list[0].sym = reinterpret_cast<symbol*>(c);
  class_noinlet(list);
  EXPECT_EQ(c->noinlet, 1);
  class_free(c);
}

}  // namespace
