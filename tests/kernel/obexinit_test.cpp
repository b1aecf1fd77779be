// The object system's start-up and shutdown tables: their order, and every step run again on
// doubles of the later subsystems' hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/class.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::HookGuard;
using zub::test::RecordingConsole;
using Hook = void (*)();

// Pins down the start-up and shutdown step tables and runs the steps again in a live process.
// Recorder functions replace the hooks of later subsystems and append their own names to one
// shared list, which is compared with the expected call order. Since obex_init does nothing once
// the system has started, the test walks the start-up table and runs each step itself.
std::vector<std::string> g_obexinit_calls;

// Defines a hook with the void() signature; the # operator turns the argument into text, so
// RECORDER(sketch_init) yields a function sketch_init that logs its own name.
#define RECORDER(name) \
  void name() { g_obexinit_calls.push_back(#name); }
RECORDER(sketch_init)
RECORDER(obfile_init)
RECORDER(object_refpage_init)
RECORDER(xmltree_init)
RECORDER(parameter_init)
RECORDER(multigraph_init)
RECORDER(sysparallel_init)
RECORDER(dictobj_initclass)
RECORDER(project_init)
RECORDER(bgtask_shutdown)
RECORDER(object_refpage_free)
RECORDER(parameter_free)
RECORDER(project_shutdown)
#undef RECORDER

std::vector<std::string> names(std::span<const zub::ObexStep> steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s.name);
  return out;
}

// The whole lists are compared, so adding, renaming or moving a step in either table means
// changing the expected names here too.
TEST(ObexInit, TheTablesHoldTheStepsInTheirOrder) {
  EXPECT_EQ(names(zub::obex_init_steps()),
            (std::vector<std::string>{
                "random seed", "standard entries", "cached symbols", "list and table classes",
                "class name spaces", "container registration", "registered object name spaces",
                "method objects", "inlets and outlets", "atom arrays", "attributes",
                "schedulers", "registration", "object references", "strings", "dictionaries",
                "test classes", "drawing", "file objects", "reference pages",
                "quick maps and symbol objects", "XML tree", "parameters", "dependency graph",
                "dict box", "projects", "message buffers"}));
  EXPECT_EQ(names(zub::obex_shutdown_steps()),
            (std::vector<std::string>{"background tasks", "reference pages", "parameters",
                                      "projects"}));
}

TEST(ObexInit, EveryStepRunsAgainOnDoublesWithoutHarm) {
  zub::ObjectServices& h = zub::object_services();
  // Each guard is a named local and lives to the end of the test, past the obex_shutdown call
  // below. All thirteen are set before obex_init is called, so a start-up hook it reached would
  // show up in the list.
  HookGuard<Hook> g1(h.sketch_init, &sketch_init), g2(h.obfile_init, &obfile_init),
      g3(h.object_refpage_init, &object_refpage_init), g4(h.xmltree_init, &xmltree_init),
      g5(h.parameter_init, &parameter_init), g6(h.multigraph_init, &multigraph_init),
      g7(h.sysparallel_init, &sysparallel_init), g8(h.dictobj_initclass, &dictobj_initclass),
      g9(h.project_init, &project_init), g10(h.bgtask_shutdown, &bgtask_shutdown),
      g11(h.object_refpage_free, &object_refpage_free), g12(h.parameter_free, &parameter_free),
      g13(h.project_shutdown, &project_shutdown);
  RecordingConsole console;
  g_obexinit_calls.clear();
  // Started before: a second start changes nothing.
  EXPECT_EQ(obex_init(), 0);
  EXPECT_TRUE(g_obexinit_calls.empty());

  // The table has 27 steps but only nine names are recorded, so at least 18 steps reach no
  // recorder; they too run again on a started system and must return 0.
  for (const zub::ObexStep& step : zub::obex_init_steps()) EXPECT_EQ(step.run(), 0) << step.name;
  EXPECT_EQ(g_obexinit_calls, (std::vector<std::string>{"sketch_init", "obfile_init",
                                               "object_refpage_init", "xmltree_init",
                                               "parameter_init", "multigraph_init",
                                               "sysparallel_init", "dictobj_initclass",
                                               "project_init"}));
  // Repeating the steps must also be silent: none of them may post a console message about
  // something that exists already.
  EXPECT_TRUE(console.rows().empty());
  EXPECT_TRUE(zub::obex_started());
  EXPECT_NE(zub::reg_object_namespace(), nullptr);
  symbol* nobox = gensym("nobox");
  for (const char* name : {"object_reference", "obex_tester", "obex_tester_subclass",
                           "method_object", "linklist", "hashtab_entry", "dictionary", "binbuf"})
    EXPECT_NE(class_findbyname(nobox, gensym(name)), nullptr) << name;

  // Without this the nine start-up names would still precede the four shutdown names in the
  // comparison.
  g_obexinit_calls.clear();
  obex_shutdown();
  EXPECT_EQ(g_obexinit_calls, (std::vector<std::string>{"bgtask_shutdown", "object_refpage_free",
                                               "parameter_free", "project_shutdown"}));
}

}  // namespace
