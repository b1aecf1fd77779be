// Drag and drop and zooming on a real X screen: a drag made inside the program moved with real
// input over a drop target, rested there and released; the drop menu answered by a click; and a
// picture of zoomable boxes that share edges, against its golden file.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/services.h"
#include "platform/display.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patcherview/zoom.h"
#include "ui/popups/dragitems.h"
#include "ui/popups/dragrecipient.h"
#include "ui/popups/jdrag.h"
#include "ui/popups/popupservices.h"
#include "ui/uitoolkit.h"

namespace zub::test {
namespace {

using Clock = std::chrono::steady_clock;

// Initialised at namespace scope so that the call comes ahead of the fixture's toolkit
// initialiser; SetUp checks the value before anything else.
const bool g_as_application = [] {
  toolkit_as_application();
  return true;
}();

// What the receiver heard (the main thread writes, the driver thread reads).
struct Heard {
  // Guards the list and the counter while add changes them. The receiver's methods read the
  // counter without it, because they run on the same thread that writes it.
  std::mutex lock;
  std::vector<std::string> names;
  int moves = 0;
  void add(const std::string& n) {
    std::lock_guard<std::mutex> hold(lock);
    names.push_back(n);
    if (n == "dragmove") ++moves;
  }
  // Returns a copy, so the caller can walk the names without holding the lock.
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> hold(lock);
    return names;
  }
  bool has(const std::string& n) {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string& x : names)
      if (x == n) return true;
    return false;
  }
};
// Global because the receiver's methods are free functions that all report here; SetUp empties it
// for each test.
Heard g_heard;
// The receiver takes the drag once it has been moved this often (the pointer resting: the
// target's timer moves it).
constexpr int kMovesBeforeTaking = 3;

struct t_stagereceiver {
  // The object header comes first, so a pointer to the struct can serve as an object pointer.
  object ob;
};
// Refuses the drag until three moves have been heard, then adds an action to the record and
// accepts. Each question is logged, refused or not, so the log can open with "acceptsdrag" well
// before the drop.
long sr_accepts(t_stagereceiver*, t_jdrag* d, void*) {
  g_heard.add("acceptsdrag");
  if (g_heard.moves < kMovesBeforeTaking) return 0;
  jdrag_add(d, nullptr, gensym("take"), "Take %s", nullptr);
  return 1;
}
// Says yes from the first question on, unlike sr_accepts, which holds back until the third move.
long sr_could(t_stagereceiver*, t_jdrag*, void*) {
  g_heard.add("couldacceptdrag");
  return 1;
}
void sr_enter(t_stagereceiver*, t_jdrag*, void*, void*, long, long) { g_heard.add("dragenter"); }
// The move is counted before the test, so the third one already raises the flag, just when the
// answer of sr_accepts changes.
void sr_move(t_stagereceiver*, t_jdrag*, void*, void*, long, long, long* again) {
  g_heard.add("dragmove");
  if (g_heard.moves >= kMovesBeforeTaking) *again = 1;
}
void sr_exit(t_stagereceiver*, t_jdrag*, void*, void*) { g_heard.add("dragexit"); }
void sr_drop(t_stagereceiver*, t_jdrag*, void*, void*, long, long) { g_heard.add("dragdrop"); }
void sr_fail(t_stagereceiver*, t_jdrag*, void*) { g_heard.add("dragfail"); }
void sr_first(t_stagereceiver*, t_jdrag*, void*, object*, void*) { g_heard.add("first action"); }
void sr_second(t_stagereceiver*, t_jdrag*, void*, object*, void*) { g_heard.add("second action"); }

// The class is built once, on the first call, and kept in a static; later calls only allocate
// another object, which the fixture's TearDown frees.
object* new_stage_receiver() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("stagereceiver", nullptr, nullptr, long(sizeof(t_stagereceiver)), nullptr, 0);
    zub::add_direct<&sr_accepts>(k, "acceptsdrag");
    zub::add_direct<&sr_could>(k, "couldacceptdrag");
    zub::add_direct<&sr_enter>(k, "dragenter");
    zub::add_direct<&sr_move>(k, "dragmove");
    zub::add_direct<&sr_exit>(k, "dragexit");
    zub::add_direct<&sr_drop>(k, "dragdrop");
    zub::add_direct<&sr_fail>(k, "dragfail");
    zub::add_direct<&sr_first>(k, "firstaction");
    zub::add_direct<&sr_second>(k, "secondaction");
    return k;
  }();
  return static_cast<object*>(object_alloc(c));
}

// A component that starts a drag of the program's record when it is dragged.
class Source : public juce::Component {
 public:
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::orange); }
  // Called repeatedly while the button is down. The latch is set before the drag starts and is
  // never cleared, so one Source starts at most one drag. Movements under 5 pixels are ignored;
  // the driver's first step, from (170, 170) to (186, 172), is already enough.
  void mouseDrag(const juce::MouseEvent& e) override {
    if (started_ || e.getDistanceFromDragStart() < 5) return;
    started_ = true;
    t_jdrag* d = jdrag_new();
    jdrag_addsource(d, item_, nullptr);
    // Searches upwards through the parents and finds the Stage, which is the container; without
    // one no drag would start.
    if (auto* c = juce::DragAndDropContainer::findParentDragContainerFor(this))
      c->startDragging(juce::var(jdrag_tostring(d)), this);
  }
  // Not owned; show_stage fills it in before any input is sent.
  object* item_ = nullptr;
  bool started_ = false;
};

class Target : public juce::Component, public ui::DragRecipient {
 public:
  // Passes itself to the recipient base as the component concerned. The receiver is borrowed from
  // the fixture and must outlive the target.
  explicit Target(object* receiver) : DragRecipient(this), receiver_(receiver) {}
  object* getDragReceiver() override { return receiver_; }
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::lightblue); }

 private:
  object* receiver_;
};

// A window of the test process with both, where the window manager would put none.
class Stage : public juce::Component, public juce::DragAndDropContainer {
 public:
  explicit Stage(object* receiver) : target(receiver) {
    // The name is set before the window is put on the desktop, because show_stage finds the window
    // by this title.
    setName("drag stage");
    setWantsKeyboardFocus(true);
    addAndMakeVisible(source);
    addAndMakeVisible(target);
    source.setBounds(20, 20, 100, 100);
    target.setBounds(300, 20, 200, 200);
    setBounds(100, 100, 600, 300);
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
  }
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
  Source source;
  Target target;
};

class DragOnScreen : public ViewTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_as_application);
    // Skips before the base SetUp has run, which is why TearDown returns at once for a skipped
    // test.
    if (!platform::display_exists()) GTEST_SKIP() << "needs an X display";
    ViewTest::SetUp();
    ASSERT_TRUE(input_.ok());
    // Copies of the three service tables are taken before install_toolkit_services changes them,
    // and TearDown puts them back.
    saved_popups_ = ui::popup_services();
    saved_parts_ = ui::view_parts();
    saved_views_ = zub::patcher::view_services();
    ui::install_toolkit_services();
    receiver_ = new_stage_receiver();
    item_ = reinterpret_cast<object*>(
        ui::filedrag_new(gensym("k"), gensym("dragged thing"), gensym("thing")));
    {
      std::lock_guard<std::mutex> hold(g_heard.lock);
      g_heard.names.clear();
      g_heard.moves = 0;
    }
  }
  void TearDown() override {
    if (IsSkipped()) return;
    // Joined first: a test that leaves early on a failed assertion may still have the thread
    // running, and destroying a joinable thread ends the process.
    if (driver_.joinable()) driver_.join();
    // The stage goes before the receiver and the item, since its components hold plain pointers to
    // both.
    stage_.reset();
    // Called for its effect on the drag record, as the result is dropped. It comes before the
    // item, a source of the last drag, is freed.
    jdrag_new();
    object_free(item_);
    object_free(receiver_);
    ui::popup_services() = saved_popups_;
    ui::view_parts() = saved_parts_;
    zub::patcher::view_services() = saved_views_;
    ViewTest::TearDown();
  }
  void show_stage() {
    stage_ = std::make_unique<Stage>(receiver_);
    stage_->source.item_ = item_;
    // Runs slices of the message loop while waiting, since the window belongs to this same thread.
    ASSERT_NE(wait_for_window("drag stage", 5000, [] { run_slice(); }), 0u);
    input_.move(400, 200);
    stage_->grabKeyboardFocus();
    ASSERT_TRUE(run_until([&] { return stage_->hasKeyboardFocus(true); }, 5000));
  }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  XInput input_;
  std::unique_ptr<Stage> stage_;
  // Sends the input from a second thread, because the main thread has to keep the message loop
  // running meanwhile.
  std::thread driver_;
  object* receiver_ = nullptr;
  object* item_ = nullptr;
  ui::PopupServices saved_popups_{};
  ui::ViewParts saved_parts_{};
  zub::patcher::ViewServices saved_views_{};
};

TEST_F(DragOnScreen, ADragRestedOverATargetIsTakenAndDropped) {
  show_stage();
  // The stage is at (100, 100): the source's centre at (170, 170), the target's at (500, 220).
  driver_ = std::thread([this] {
    input_.move(170, 170);
    input_.press(1);
    for (int i = 1; i <= 20; ++i) {
      // Twenty even steps in integer arithmetic: step 10 is at (335, 195) and step 20 exactly at
      // (500, 220).
      input_.move(170 + (500 - 170) * i / 20, 170 + (220 - 170) * i / 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // Resting: only the target's timer moves the drag now.
    poll_until([] { return g_heard.has("dragenter"); }, 5000);
    // The rest is counted from the moment the target was entered, to leave time for the three
    // moves the receiver waits for.
    const auto rest_end = Clock::now() + std::chrono::milliseconds(1800);
    while (Clock::now() < rest_end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Reached even if the target was never entered, so the button is not left pressed.
    input_.release(1);
  });
  // Either ending stops the wait, so a failed drop shows up in the checks below instead of using
  // up the timeout. The 15 seconds exceed the driver's longest course of roughly 7.
  EXPECT_TRUE(run_until([] { return g_heard.has("dragdrop") || g_heard.has("dragfail"); }, 15000));
  driver_.join();
  // Lets late messages arrive, so that a second drop would be counted.
  run_slice(50);
  std::vector<std::string> heard;
  // Keeps only the names whose order is checked; "couldacceptdrag" and "dragexit" are left out.
  for (const std::string& n : g_heard.all())
    if (n == "acceptsdrag" || n == "dragenter" || n == "dragmove" || n == "dragdrop" ||
        n == "dragfail")
      heard.push_back(n);
  ASSERT_GE(heard.size(), 4u);
  EXPECT_EQ(heard.front(), "acceptsdrag");
  const auto enter = std::find(heard.begin(), heard.end(), "dragenter");
  ASSERT_NE(enter, heard.end());
  // Searches from the enter onwards, so a move heard only before it would not count.
  const auto move = std::find(enter, heard.end(), "dragmove");
  EXPECT_NE(move, heard.end());
  EXPECT_GE(std::count(heard.begin(), heard.end(), "dragmove"), kMovesBeforeTaking);
  EXPECT_EQ(heard.back(), "dragdrop");
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "dragdrop"), 1);
}

TEST_F(DragOnScreen, TheDropMenuTakesTheItemClicked) {
  show_stage();
  // The record is filled by hand, with no pointer drag: one source and two actions, and the menu
  // is asked for explicitly.
  t_jdrag* d = jdrag_new();
  jdrag_addsource(d, item_, nullptr);
  jdrag_add(d, nullptr, gensym("firstaction"), "First for %s", nullptr);
  jdrag_add(d, nullptr, gensym("secondaction"), "Second for %s", nullptr);
  d->d_forcemenu = 1;
  d->d_globalx = 400;
  d->d_globaly = 200;
  // Must be running before jdrag_process_drop is called, because the main thread is inside that
  // call while the menu is answered.
  driver_ = std::thread([this] {
    const unsigned long w = wait_for_window("menu", 10000);
    juce::Rectangle<int> m;
    if (w && window_bounds(w, &m)) {
      // The toolkit takes a release as a choice only a moment after the menu opened.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // Takes off 2 pixels of border above and below and halves the rest between the two items.
      // For a height of 44 an item is 20, and the click lands 2 + 20 + 10 = 32 pixels down, in the
      // middle of the second.
      const int item = (m.getHeight() - 4) / 2;
      const int x = m.getX() + m.getWidth() / 2, y = m.getY() + 2 + item + item / 2;
      input_.move(x, y);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      input_.click(x, y);
    }
    // If the menu stays open for 3 seconds, Escape is pressed, up to three times, so that a missed
    // click does not leave the main thread waiting in the menu.
    for (int i = 0; i < 3 && !poll_until([] { return find_window("menu") == 0; }, 3000); ++i)
      input_.key("Escape");
  });
  jdrag_process_drop(d, receiver_, nullptr, gensym("dropaction"), nullptr, 0, 0);
  driver_.join();
  // Compares the whole log, so the first action, or any other call to the receiver, would fail the
  // test too.
  EXPECT_EQ(g_heard.all(), std::vector<std::string>{"second action"});
}

// A box painting one colour over its whole component.
class Painted : public ui::ZoomableComponent {
 public:
  Painted(ui::ZoomController* z, double x, double y, double w, double h, juce::Colour c)
      : ZoomableComponent(z), r_{x, y, w, h}, colour_(c) {}
  // Reports the rectangle in canvas units, unzoomed; the scaling is left to the base class and its
  // controller.
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override {
    *x = r_[0];
    *y = r_[1];
    *w = r_[2];
    *h = r_[3];
  }
  void paint(juce::Graphics& g, const juce::AffineTransform&) override { g.fillAll(colour_); }

 private:
  double r_[4];
  juce::Colour colour_;
};

TEST_F(DragOnScreen, BoxesSharingEdgesAt150PercentLeaveNoGap) {
  juce::Component world;
  world.setBounds(0, 0, 120, 80);
  ui::ZoomController zoom(&world, &world);
  // With the origin at zero a canvas coordinate maps to the world by the zoom alone: 10 becomes
  // 15.
  zoom.originx = zoom.originy = 0;
  // The shared edges fall between pixels at this zoom: x = 30.3 becomes 45.45 and y = 23.7 becomes
  // 35.55, so inconsistent rounding of neighbours would open a seam.
  struct Spec {
    double x, y, w, h;
    juce::Colour c;
  } specs[] = {{10, 10, 20.3, 13.7, juce::Colours::red},
               {30.3, 10, 17.1, 13.7, juce::Colours::blue},
               {10, 23.7, 20.3, 15.5, juce::Colours::green},
               {30.3, 23.7, 17.1, 15.5, juce::Colours::black}};
  for (const Spec& s : specs) world.addAndMakeVisible(new Painted(&zoom, s.x, s.y, s.w, s.h, s.c));
  zoom.ZoomTo(1.5);
  // The world paints nothing itself, so a pixel that no box covers stays transparent, which is
  // what the alpha test looks for.
  const juce::Image picture = world.createComponentSnapshot(world.getLocalBounds(), false, 1.0f);
  // Inside the four boxes, no pixel shows the background through a seam.
  const juce::Rectangle<int> inside(15, 15, 71 - 15, 59 - 15);
  int gaps = 0;
  for (int y = inside.getY(); y < inside.getBottom(); ++y)
    for (int x = inside.getX(); x < inside.getRight(); ++x)
      if (picture.getPixelAt(x, y).getAlpha() != 255) ++gaps;
  EXPECT_EQ(gaps, 0);
  EXPECT_TRUE(matches_golden(picture, "zoom_abutting_boxes.png"));
  // The boxes were made with new and the world does not free them by itself. They go while the
  // controller they were built with still exists.
  world.deleteAllChildren();
}

}  // namespace
}  // namespace zub::test
