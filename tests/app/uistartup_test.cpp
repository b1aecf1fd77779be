// The patcher views, the drag record and the hint window as start-up brings them up: their rows
// of the patcher interface's start-up, the hint window's preferences on the program object, the
// start-up option the shell reads, and the program object's "showclue".
#include <gtest/gtest.h>

#include <string>

#include "app/hooks.h"
#include "app/patcherapi.h"
#include "app/preferences.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/services.h"
#include "tests/app/prefs_fixture.h"
#include "ui/popups/jclue.h"

namespace zub::test {
namespace {

void run_row(const char* name) {
  size_t n = 0;
  const PatcherApiRow* rows = patcherapi_table(&n);
  for (size_t i = 0; i < n; ++i)
    if (std::string(rows[i].name) == name) {
      ASSERT_NE(rows[i].run, nullptr) << name;
      rows[i].run();
      return;
    }
  ADD_FAILURE() << "no row " << name;
}

class UiStartup : public PrefsTest {};

TEST_F(UiStartup, TheRowsBuildTheClassesAndTheHintWindowsPreferences) {
  run_row("jpatcher_syms_init");
  run_row("jpatcher_initclass");
  run_row("patcherview_initclass");
  run_row("jdrag_initclass");
  run_row("jclue_initclass");
  for (const char* cls : {"patcherview", "jdrag", "jclue"})
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym(cls)), nullptr) << cls;
  // The patcher library asks the views what views know.
  EXPECT_NE(patcher::view_services().view_rect, nullptr);
  EXPECT_NE(patcher::view_services().view_graphics, nullptr);

  object* program = prefs_program();
  ASSERT_NE(object_attr_get(program, gensym("cluewindow_rect")), nullptr);
  ASSERT_NE(object_attr_get(program, gensym("cluewindow_startup")), nullptr);
  atom r[4];
  for (int i = 0; i < 4; ++i) atom_setfloat(&r[i], i == 2 ? 30 : 10 * (i + 1));
  EXPECT_EQ(preferences_setatoms("cluewindow_rect", 4, r), 0);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(preferences_getatoms("cluewindow_rect", &ac, &av), 0);
  ASSERT_EQ(ac, 4);
  EXPECT_EQ(atom_getfloat(&av[2]), 50);
  EXPECT_EQ(atom_getfloat(&av[3]), 50);
  sysmem_freeptr(av);

  preferences_setchar("cluewindow_startup", 1);
  EXPECT_TRUE(zub::hook(&ShellHooks::cluewindow_startup)());
  preferences_setchar("cluewindow_startup", 0);
  EXPECT_FALSE(zub::hook(&ShellHooks::cluewindow_startup)());

  // "showclue" opens the hint window (with no display: its patcher, no window).
  typedmess(program, gensym("showclue"), 0, nullptr);
  EXPECT_NE(ui::jclue_instance(), nullptr);
  EXPECT_TRUE(zub::hook(&ShellHooks::cluewindow_startup)());
  jclue_shutdown();
  EXPECT_EQ(ui::jclue_instance(), nullptr);
}

}  // namespace
}  // namespace zub::test
