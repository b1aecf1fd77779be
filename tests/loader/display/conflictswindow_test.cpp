// The conflicts window on a real desktop (under Xvfb): it opens at 200, 100 with 660 x 380, and
// after the user moves it and closes it, it opens again where it was left.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>

#include "app/conflictswindow.h"
#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/resolveconflicts.h"
#include "patcher/records.h"
#include "tests/loader/loader_fixture.h"

namespace {

// The toolkit installs its X error handlers only in a standalone application; without them a
// request naming a window-manager atom that no window manager made (bare Xvfb) ends the process.
// Naming an application maker (never called) makes the test process count as one.
const bool g_standalone = [] {
  juce::JUCEApplicationBase::createInstance = +[]() -> juce::JUCEApplicationBase* {
    return nullptr;
  };
  return true;
}();

class ConflictsWindow : public zub::test::LoaderTest {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display";
    LoaderTest::SetUp();
    saved_ = zub::loader::conflictswindow_services();
    ASSERT_TRUE(zub::conflictswindow_install());
    resolveconflicts_initclass();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    zub::loader::conflictswindow_services() = saved_;
    LoaderTest::TearDown();
  }
  static juce::Rectangle<int> bounds(t_resolveconflicts* c) {
    return static_cast<juce::Component*>(c->window)->getBounds();
  }
  juce::ScopedJuceInitialiser_GUI gui_;
  zub::loader::ConflictsWindowServices saved_;
};

TEST_F(ConflictsWindow, OpensAtItsDefaultRectangleThenWhereItWasLeft) {
  t_jpatcher* p = new_patcher();
  t_resolveconflicts* c = resolveconflicts_show(&p->p_ob);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->window, nullptr);
  auto* w = static_cast<juce::Component*>(c->window);
  EXPECT_TRUE(w->isShowing());
  EXPECT_EQ(bounds(c), juce::Rectangle<int>(200, 100, 660, 380));

  w->setBounds(260, 140, 500, 300);
  static_cast<juce::DocumentWindow*>(c->window)->closeButtonPressed();
  void* kept = nullptr;
  EXPECT_NE(object_obex_lookup(p, gensym("resolveconflicts_editor"), &kept), ERR_NONE);

  c = resolveconflicts_show(&p->p_ob);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->window, nullptr);
  EXPECT_EQ(bounds(c), juce::Rectangle<int>(260, 140, 500, 300));
  EXPECT_EQ(c->rows, 0);
  zub::loader::resolveconflicts_windowclosed(c);
}

}  // namespace
