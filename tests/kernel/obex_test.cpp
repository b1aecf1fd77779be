// Start-up and shutdown of the object system, and the binding of the outside matrix library.
#include "kernel/runtime/obex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"

namespace {

// Checks the object system inside a process where it already runs, so the first start itself is
// not observed. Start-up is tested by comparing table pointers around a second obex_init, shutdown
// by hooks that log a step name, and the library binding by pointing the kyvern symbol at fake
// objects. Hooks and symbol are shared by the whole process, so the cases that change them put the
// old values back.
TEST(ObexInit, StartsOnceWithItsNameSpacesAndClasses) {
  // The test process started the object system already.
  ASSERT_TRUE(zub::obex_started());
  hashtab* classes = zub::class_namespaces();
  hashtab* registered = zub::reg_object_namespace();
  hashtab* pointers = zub::reg_object_pointermap();
  ASSERT_NE(classes, nullptr);
  ASSERT_NE(registered, nullptr);
  ASSERT_NE(pointers, nullptr);

  EXPECT_EQ(obex_init(), 0);
  EXPECT_EQ(zub::class_namespaces(), classes);
  EXPECT_EQ(zub::reg_object_namespace(), registered);
  EXPECT_EQ(zub::reg_object_pointermap(), pointers);

  for (const char* name : {"linklist", "hashtab", "hashtab_entry", "method_object"}) {
    zubclass* c = class_getifloaded(gensym("nobox"), gensym(name));
    // Ends the test on a null class, before class_namespace would be called with it.
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(class_namespace(c), gensym("nobox")) << name;
  }
  zub::StandardEntries& entries = zub::standard_entries();
  EXPECT_EQ(entries.nonmethod.sym, gensym("nonmethod"));
  EXPECT_EQ(entries.free.sym, gensym("free"));
  EXPECT_EQ(entries.attr_getdump.sym, gensym("g_mess_attr_getdump"));
  EXPECT_EQ(entries.attr_setvalueof.sym, gensym("g_mess_attr_setvalueof"));
  // Objects can be created by name with typed arguments from the start.
  EXPECT_NE(zub::newobj_receiver_enforce(), nullptr);
}

// Global because the hook lambdas capture nothing and so have no other place to write.
std::vector<std::string> g_steps;

TEST(ObexShutdown, RunsTheShutdownStepsInOrder) {
  g_steps.clear();
  // A copy of the whole hook table, while hooks below refers to the live one, so a single
  // assignment after obex_shutdown undoes all four replacements.
  zub::ObjectServices saved = zub::object_services();
  zub::ObjectServices& hooks = zub::object_services();
  hooks.bgtask_shutdown = [] { g_steps.push_back("background tasks"); };
  hooks.object_refpage_free = [] { g_steps.push_back("reference pages"); };
  hooks.parameter_free = [] { g_steps.push_back("parameters"); };
  hooks.project_shutdown = [] { g_steps.push_back("projects"); };
  obex_shutdown();
  zub::object_services() = saved;
  EXPECT_EQ(g_steps, (std::vector<std::string>{"background tasks", "reference pages",
                                               "parameters", "projects"}));
  obex_shutdown();  // with no hooks nothing happens
}

// A stand-in for the matrix library's object: it answers the entry points it is given.
void* entry_point(void* x) { return x; }

const char* const kEntryPoints[] = {
    "exp_kyv_object_method",         "exp_kyv_object_getmethod",
    "exp_kyv_object_findregistered", "exp_zub_kyv_obex_kyvob_get",
    "exp_zub_kyv_method_is_attr",    "exp_zub_kyv_method_is_undocumented",
    "exp_zub_kyv_method_is_groupreference", "exp_zub_kyv_obex_attrlist_get",
    "exp_kyv_mop_ioproc_tosym",      "exp_zub_kyv_classex_get",
    "exp_zub_defer_method",          "exp_zub_kyv_usurp_method",
};

// Registers the first `answered` names of kEntryPoints, so 11 leaves out only
// exp_zub_kyv_usurp_method and 12 covers the list. A larger number would read past the array.
zubclass* obex_library_class(const char* name, int answered) {
  zubclass* c = class_new(name, nullptr, nullptr, sizeof(object), nullptr, 0);
  for (int i = 0; i < answered; ++i)
    class_addmethod(c, zub::to_method(&entry_point), kEntryPoints[i], ATYPE_CANT, 0);
  return c;
}

// The order of the cases matters: a successful binding is kept even after the symbol is cleared,
// so the empty symbol and the object with eleven entries must be tried before the full one.
TEST(ObexKyvInit, BindsOnlyWhenAllTwelveEntryPointsAnswer) {
  symbol* kyvern = gensym("kyvern");
  void* saved = kyvern->thing;
  kyvern->thing = nullptr;
  EXPECT_EQ(obex_kyv_init(), 0);

  zubclass* partial = obex_library_class("xt_partial", 11);
  void* eleven = object_alloc(partial);
  kyvern->thing = eleven;
  EXPECT_EQ(obex_kyv_init(), 0);
  EXPECT_EQ(obex_kyv_init(), 0);  // asked again, still off
  EXPECT_EQ(zub::kyv_entry(zub::KYV_OBJECT_METHOD), nullptr);

  zubclass* full = obex_library_class("xt_full", 12);
  void* twelve = object_alloc(full);
  kyvern->thing = twelve;
  EXPECT_EQ(obex_kyv_init(), 1);
  for (int i = 0; i < zub::KYV_ENTRY_COUNT; ++i)
    EXPECT_EQ(zub::kyv_entry(zub::KyvEntry(i)), zub::to_method(&entry_point)) << i;
  // Once on, the binding stays on.
  kyvern->thing = nullptr;
  EXPECT_EQ(obex_kyv_init(), 1);

  // The symbol gets its old value back before the objects go, so it is not left pointing at a
  // freed one, and each class outlives its instance.
  kyvern->thing = saved;
  object_free(eleven);
  object_free(twelve);
  class_free(partial);
  class_free(full);
}

}  // namespace
