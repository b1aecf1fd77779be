// Popup menus shown on a real X screen and driven with real input from a second thread (the
// menu's modal loop holds the main thread): choosing an item, Escape and a click outside, the
// hover listener, the program's own queue running while the menu is open, and a picture of the
// open menu against its golden file.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/jucehost.h"
#include "app/zubapplication.h"
#include "graphics/font.h"
#include "graphics/gui/popupmenu.h"
#include "kernel/runtime/callunit.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "tests/gui/display/screen_fixture.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/hook_guard.h"

namespace {

using namespace zub::test;
using Clock = std::chrono::steady_clock;

// What the shared listener heard (the main thread writes, the driver reads).
struct Hovers {
  std::mutex lock;
  std::vector<long> ids;
  static void heard(void* arg, const char*, long id, long, long, long, void*) {
    auto* h = static_cast<Hovers*>(arg);
    std::lock_guard<std::mutex> hold(h->lock);
    h->ids.push_back(id);
  }
  bool has(long id) {
    std::lock_guard<std::mutex> hold(lock);
    for (long i : ids)
      if (i == id) return true;
    return false;
  }
  std::vector<long> all() {
    std::lock_guard<std::mutex> hold(lock);
    return ids;
  }
};

// A window of the test process with the keyboard focus, as a document window of Zub has when a
// menu opens from it: the toolkit keeps a menu open only while the process is the active one.
class Host : public juce::Component {
 public:
  Host() {
    setName("popup host");
    setWantsKeyboardFocus(true);
    setBounds(20, 20, 300, 200);
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
  }
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
};

class PopupOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_ = std::make_unique<Host>();
    ASSERT_NE(wait_for_window("popup host", 5000, [] { run_slice(); }), 0u);
    input_.move(170, 120);
    host_->grabKeyboardFocus();
    ASSERT_TRUE(run_until([&] { return host_->hasKeyboardFocus(true); }, 5000));
    menu_ = jpopupmenu_create();
    jpopupmenu_setstandardstyle(menu_, 1, 0, 0);
    t_jfont* font = jfont_create("DejaVu Sans", 0, 0, 12);
    jpopupmenu_setfont(menu_, font);
    jfont_destroy(font);
    jpopupmenu_additem(menu_, 1, "First", nullptr, 0, 0, nullptr);
    jpopupmenu_additem(menu_, 2, "Second", nullptr, 1, 0, nullptr);
    jpopupmenu_addseperator(menu_);
    jpopupmenu_additem(menu_, 3, "Third, disabled", nullptr, 0, 1, nullptr);
    jpopupmenu_setitemcallback(&Hovers::heard, &hovers_);
    int w = 0, h = 0;
    zub::gui::jpopupmenu_getsize(menu_, &w, &h);
    item_height_ = (h - 4 - 10) / 3;  // three items and a separator inside the border
  }
  void TearDown() override {
    if (IsSkipped()) return;
    if (driver_.joinable()) driver_.join();
    jpopupmenu_setitemcallback(nullptr, nullptr);
    jpopupmenu_destroy(menu_);
    host_.reset();
    ScreenTest::TearDown();
  }

  // The open menu's window (0 when it never opened) and the centre of item `n` (from 1) in it:
  // the items are of one height, below the border.
  unsigned long open_menu(juce::Rectangle<int>* bounds) {
    const unsigned long w = wait_for_window("menu", 10000);
    if (w) window_bounds(w, bounds);
    opened_ = Clock::now();
    return w;
  }
  juce::Point<int> item_centre(const juce::Rectangle<int>& menu, int n) const {
    return {menu.getX() + menu.getWidth() / 2,
            menu.getY() + 2 + item_height_ * (n - 1) + item_height_ / 2};
  }
  // The toolkit takes a button's release as a choice only some time after the menu opened.
  void settle() {
    const auto ready = opened_ + std::chrono::milliseconds(400);
    while (Clock::now() < ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Runs the steps on the driver thread; whatever they did, the menu is closed in the end, so
  // that the modal loop on the main thread always returns.
  void drive(std::function<void()> steps) {
    driver_ = std::thread([this, steps = std::move(steps)] {
      steps();
      for (int i = 0; i < 3 && !poll_until([] { return find_window("menu") == 0; }, 3000); ++i)
        input_.key("Escape");
      if (find_window("menu") != 0)
        juce::MessageManager::callAsync([] { juce::PopupMenu::dismissAllActiveMenus(); });
    });
  }

  std::unique_ptr<Host> host_;
  t_jpopupmenu* menu_ = nullptr;
  Hovers hovers_;
  std::thread driver_;
  Clock::time_point opened_;
  int item_height_ = 0;
};

TEST_F(PopupOnScreen, ClickingTheSecondItemChoosesItAfterTheListenerHeardBoth) {
  drive([&] {
    juce::Rectangle<int> m;
    if (!open_menu(&m)) return;
    input_.move(item_centre(m, 1).x, item_centre(m, 1).y);
    poll_until([&] { return hovers_.has(1); }, 5000);
    input_.move(item_centre(m, 2).x, item_centre(m, 2).y);
    poll_until([&] { return hovers_.has(2); }, 5000);
    settle();
    input_.click(item_centre(m, 2).x, item_centre(m, 2).y);
  });
  EXPECT_EQ(jpopupmenu_popup(menu_, 500, 300, 0), 2);
  const std::vector<long> heard = hovers_.all();
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0], 1);
  EXPECT_EQ(heard[1], 2);
}

TEST_F(PopupOnScreen, EscapeDismissesTheMenuAndItLooksAsItShould) {
  juce::Image picture;
  drive([&] {
    juce::Rectangle<int> m;
    if (!open_menu(&m)) return;
    // Painted and still: two pictures alike, with the dark background in them.
    juce::Image last;
    poll_until(
        [&] {
          juce::Image now = grab_screen(m);
          const bool same = last.isValid() && compare_images(now, last).differing == 0;
          last = now;
          return same && now.getPixelAt(m.getWidth() / 2, m.getHeight() - 4) !=
                             juce::Colours::black;
        },
        5000);
    picture = last;
    settle();
    input_.key("Escape");
  });
  EXPECT_EQ(jpopupmenu_popup(menu_, 500, 300, 2), 0);
  driver_.join();
  ASSERT_TRUE(picture.isValid());
  EXPECT_TRUE(matches_golden(picture, "popupmenu_dark_open.png"));
}

TEST_F(PopupOnScreen, AClickOutsideDismissesTheMenu) {
  drive([&] {
    juce::Rectangle<int> m;
    if (!open_menu(&m)) return;
    settle();
    input_.click(100, 100);  // on the host window
  });
  EXPECT_EQ(jpopupmenu_popup(menu_, 500, 300, 0), 0);
}

// The program's queue runs while a menu is open: the toolkit's modal loop dispatches the
// messages of the main-thread pump.
struct Ran {
  std::atomic<int> count{0};
  static void fn(Ran* r) { r->count.fetch_add(1); }
};

TEST_F(PopupOnScreen, QueuedElementsRunWhileTheMenuIsOpen) {
  zubapplication_init(zub::make_juce_pump_host());
  auto& app = zub::app_services();
  HookGuard<void (*)()> dequeue(app.trigger_scheddequeue, &zubapplication_triggerscheddequeue);
  HookGuard<void (*)()> redraw(app.trigger_sysqelemdequeue, &zubapplication_triggersysqelemdequeue);
  Ran ran;
  qelem* q = qelem_new(&ran, zub::to_method(&Ran::fn));
  drive([&] {
    juce::Rectangle<int> m;
    if (!open_menu(&m)) return;
    qelem_set(q);  // from this thread, as the timer thread would
    poll_until([&] { return ran.count.load() > 0; }, 5000);
    settle();
    input_.key("Escape");
  });
  EXPECT_EQ(jpopupmenu_popup(menu_, 500, 300, 0), 0);
  driver_.join();
  EXPECT_EQ(ran.count.load(), 1);
  qelem_free(q);
  zubapplication_detach();
  zubapplication_release();
}

TEST_F(PopupOnScreen, APopupAskedOffTheMainThreadAnswersZero) {
  std::atomic<long> chosen{-1};
  std::thread other([&] { chosen = jpopupmenu_popup(menu_, 500, 300, 0); });
  other.join();
  EXPECT_EQ(chosen.load(), 0);
  EXPECT_EQ(find_window("menu"), 0u);
}

}  // namespace
