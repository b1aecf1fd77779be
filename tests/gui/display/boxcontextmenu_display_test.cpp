// A box's context menu on a real X screen: the object of the box adds its items, the window
// layer shows them in a popup menu near the box, a real click on the second item comes back to
// the object as its choice.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/wiring.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxmessages.h"
#include "patcher/services.h"
#include "tests/gui/display/screen_fixture.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

using BoxMenuClock = std::chrono::steady_clock;

// "zt.twoitems": a box whose object offers two items and records the choices it is given back.
zubclass* g_boxmenu_class = nullptr;
std::vector<long> g_boxmenu_chosen;
bool g_boxmenu_asked = false;

void* boxmenu_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_jbox*>(object_alloc(g_boxmenu_class));
  if (!x) return nullptr;
  jbox_new(x, 0, argc, argv);
  jbox_ready(x);
  return x;
}
void boxmenu_free(t_jbox* x) { jbox_free(x); }
void* boxmenu_contextmenu(t_jbox*, long* count, symbol** labels, long*) {
  if (g_boxmenu_asked) {
    g_boxmenu_chosen.push_back(*count);
    return nullptr;
  }
  g_boxmenu_asked = true;
  labels[0] = gensym("Louder");
  labels[1] = gensym("Softer");
  *count = 2;
  return nullptr;
}

// A window of the test process with the keyboard focus, as the document window a box's menu
// opens from: the toolkit keeps a menu open only while the process is the active one.
class BoxMenuHost : public juce::Component {
 public:
  BoxMenuHost() {
    setName("box menu host");
    setWantsKeyboardFocus(true);
    setBounds(20, 20, 500, 400);
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
  }
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
};

class BoxMenuOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!g_boxmenu_class) {
      zubclass* c = class_new("zt.twoitems", to_method(&boxmenu_new), to_method(&boxmenu_free),
                              sizeof(t_jbox), nullptr, ATYPE_GIMME, 0);
      c->flags |= CLASSFLAG_NEWDICTIONARY;
      jbox_initclass(c, 0);
      class_addmethod(c, direct_method<&boxmenu_contextmenu>(), "locked_contextmenu",
                      ATYPE_CANT, 0);
      class_register(gensym("box"), c);
      g_boxmenu_class = c;
    }
    host_ = std::make_unique<BoxMenuHost>();
    ASSERT_NE(wait_for_window("box menu host", 5000, [] { run_slice(); }), 0u);
    input_.move(270, 220);
    host_->grabKeyboardFocus();
    ASSERT_TRUE(run_until([&] { return host_->hasKeyboardFocus(true); }, 5000));
  }
  void TearDown() override {
    if (IsSkipped()) return;
    if (driver_.joinable()) driver_.join();
    host_.reset();
    ScreenTest::TearDown();
  }

  std::unique_ptr<BoxMenuHost> host_;
  std::thread driver_;
};

TEST_F(BoxMenuOnScreen, ClickingTheSecondItemTellsTheObjectItsChoice) {
  HookGuard<long (*)(t_jbox*, object*, long, symbol* const*, const long*)> popup(
      patcher::shell_services().box_contextmenu, &box_contextmenu_popup);
  t_jpatcher* p = new_patcher();
  t_jbox* box = add(p, "@zubclass zt.twoitems @patching_rect 40 30 80 20");
  ASSERT_NE(box, nullptr);
  t_guiview* view = add_guiview(p);
  view->origin_x = 100;
  view->origin_y = 100;
  g_boxmenu_chosen.clear();
  g_boxmenu_asked = false;
  driver_ = std::thread([&] {
    const unsigned long w = wait_for_window("menu", 10000);
    juce::Rectangle<int> m;
    if (w && window_bounds(w, &m)) {
      const auto opened = BoxMenuClock::now();
      // Two items of one height inside a border of two pixels.
      const int item = (m.getHeight() - 4) / 2;
      const int x = m.getX() + m.getWidth() / 2, y = m.getY() + 2 + item + item / 2;
      input_.move(x, y);
      // The toolkit takes a release as a choice only some time after the menu opened.
      while (BoxMenuClock::now() < opened + std::chrono::milliseconds(400))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      input_.click(x, y);
    }
    for (int i = 0; i < 3 && !poll_until([] { return find_window("menu") == 0; }, 3000); ++i)
      input_.key("Escape");
  });
  EXPECT_EQ(jbox_boxcontextmenu(box, reinterpret_cast<object*>(view)), 2);
  driver_.join();
  EXPECT_EQ(g_boxmenu_chosen, std::vector<long>{2});
}

}  // namespace
}  // namespace zub::test
