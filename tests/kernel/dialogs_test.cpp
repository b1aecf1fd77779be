// The file dialogs and translated symbols that plug-ins reach by name: they forward to the
// services, and with no one to answer a dialog it is cancelled.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/files/dialogs.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/services.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

TEST(PluginDialogs, CancelledWithoutAnAnswererAndForwardedWithOne) {
  char name[2048] = "matrixfprint.txt";
  int16_t path = 0;
  uint32_t type = 0;
  const uint32_t text = 0x54455854;
  HookGuard<decltype(FileServices::open_dialog)> no_open(file_services().open_dialog, nullptr);
  HookGuard<decltype(FileServices::saveasdialog_extended)> no_save(
      file_services().saveasdialog_extended, nullptr);
  EXPECT_NE(open_dialog(name, &path, &type, &text, 1), 0);
  EXPECT_NE(saveasdialog_extended(name, &path, &type, &text, 1), 0);
  EXPECT_STREQ(name, "matrixfprint.txt");

  HookGuard<decltype(FileServices::saveasdialog_extended)> save(
      file_services().saveasdialog_extended,
      [](char* n, int16_t* p, uint32_t* t, const uint32_t* types, int16_t count) -> int16_t {
        if (count != 1 || types[0] != 0x54455854 || std::strcmp(n, "matrixfprint.txt") != 0)
          return -1;
        std::strcpy(n, "chosen.txt");
        *p = 7;
        *t = types[0];
        return 0;
      });
  EXPECT_EQ(saveasdialog_extended(name, &path, &type, &text, 1), 0);
  EXPECT_STREQ(name, "chosen.txt");
  EXPECT_EQ(path, 7);
  EXPECT_EQ(type, text);
  EXPECT_NE(saveasdialog_extended(nullptr, &path, &type, &text, 1), 0);
}

TEST(PluginDialogs, TranslatedSymbols) {
  HookGuard<decltype(ContentServices::gensym_tr)> none(content_services().gensym_tr, nullptr);
  EXPECT_EQ(::gensym_tr("Write Mode"), gensym("Write Mode"));
  HookGuard<decltype(ContentServices::gensym_tr)> tr(
      content_services().gensym_tr, [](const char* t) {
        return std::strcmp(t, "Write Mode") == 0 ? gensym("Schreibmodus") : gensym(t);
      });
  EXPECT_EQ(::gensym_tr("Write Mode"), gensym("Schreibmodus"));
  EXPECT_EQ(::gensym_tr(nullptr), gensym(""));
}

}  // namespace
}  // namespace zub::test
