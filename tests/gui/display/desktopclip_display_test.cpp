// The desktop clipboard behind the clipboard class: our puts are read back, the class reads the
// clipboard once while nothing changes, and a put by another X client (xclip) is seen at once.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "app/desktopclip.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxcreate.h"
#include "patcher/clipboard.h"
#include "patcher/systemclip.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/display/x_clipboard.h"

namespace zub::test {
namespace {

const char* (*g_desktop_read)(long*) = nullptr;
long g_desktop_reads = 0;
const char* counted_read(long* length) {
  ++g_desktop_reads;
  return g_desktop_read(length);
}

class DesktopClip : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(desktopclip_install());
    auto& s = zub::patcher::editor_services();
    g_desktop_read = s.systemclip_gettext;
    s.systemclip_gettext = &counted_read;
    clipboard_initclass();
    clip_ = static_cast<object*>(object_new(gensym("nobox"), gensym("clipboard")));
  }
  void TearDown() override {
    if (clip_) object_free(clip_);
    desktopclip_remove();
  }
  long datatypes() {
    return long(reinterpret_cast<intptr_t>(object_method(clip_, gensym("datatypes"))));
  }
  juce::ScopedJuceInitialiser_GUI toolkit_;
  object* clip_ = nullptr;
};

TEST_F(DesktopClip, AnotherClientsPutIsSeenAndOursReadOnce) {
  const std::string mine = "#P newex 10 10 50 196617 print a;";
  ASSERT_EQ(systemclip_puttext(mine.c_str(), long(mine.size())), 0);
  g_desktop_reads = 0;
  EXPECT_EQ(datatypes(), 3);
  EXPECT_EQ(datatypes(), 3);
  EXPECT_EQ(g_desktop_reads, 1) << "no change between the questions";
  long n = 0;
  char** h = sysmem_newhandle(0);
  ASSERT_EQ(systemclip_gettext(&n, h), 0);
  EXPECT_EQ(std::string(*h, size_t(n)), mine);
  sysmem_freehandle(h);

  const long before = systemclip_changenumber();
  ASSERT_TRUE(clipboard_set("{\"boxes\": [{\"box\": {\"id\": \"obj-1\"}}]}"));
  // xclip claims the clipboard from the process it leaves behind, maybe after it returned.
  EXPECT_TRUE(run_until([before] { return systemclip_changenumber() > before; }, 5000));
  g_desktop_reads = 0;
  EXPECT_EQ(datatypes(), 5);
  EXPECT_EQ(g_desktop_reads, 1);
}

}  // namespace
}  // namespace zub::test
