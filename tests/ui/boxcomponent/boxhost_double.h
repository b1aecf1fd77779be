// What the box component tests share: a patcher component double that owns a world with the
// box components (its state set by the test; each routing call logged and answered with
// `pass`), the view's patcher component answering the components' layers, a UI box class
// "bctest" that logs the pointer messages it gets with their arguments, synthetic toolkit
// mouse events, and pictures of a component.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/boxcomponent/boxcomponent.h"

namespace zub::test {

// The messages the "bctest" objects got: "mousedown 12.5 3 2", "mousewheel 1 1 0 0.25 -0.5".
std::vector<std::string>& bctest_log();
// What the "bctest" objects heard of their components' moves and visibility:
// "boxscreenrectchanged", "boxvisibilitychanged 0".
std::vector<std::string>& bctest_watch_log();
// What every "bctest" answers to "wantsunlockedinteraction".
extern long g_bctest_wants;
// Run by every "bctest" inside its "mousedown" (an object that closes its patcher there).
extern std::function<void()> g_bctest_on_mousedown;

class BoxHostDouble : public ui::BoxHost {
 public:
  BoxHostDouble(t_patcherview* view, t_jpatcher* patcher);
  ~BoxHostDouble() override;

  // A component for the box, in the world, its bounds set.
  ui::BoxComponent* add(t_jbox* box);

  t_patcherview* getView() override { return view; }
  t_jpatcher* getPatcher() override { return patcher; }
  ui::ZoomController* getZoomController() override { return &zoom; }
  juce::Component* getHostComponent() override { return &world; }
  bool isLocked() override { return locked; }
  bool isPresentation() override { return presentation; }
  bool hasOwner() override { return false; }
  bool isConnecting() override { return connecting; }
  bool isMovingBoxes() override { return moving; }
  bool getUnlockedInteraction() override { return unlockedinteraction; }
  void setUnlockedInteraction(bool on) override { unlockedinteraction = on; }
  ui::BoxComponent* getCurrentUseBox() override { return use; }
  void setCurrentUseBox(ui::BoxComponent* b) override { use = b; }
  ui::BoxComponent* getCurrentEditBox() override { return edit; }
  void setCurrentEditBox(ui::BoxComponent* b) override { edit = b; }
  void clearSelection() override { log.push_back("clearSelection"); }
  bool mouseDown(const juce::MouseEvent&, ui::BoxComponent*, long hit, long index,
                 bool fromBox) override {
    log.push_back("mouseDown " + std::to_string(hit) + " " + std::to_string(index) + " " +
                  std::to_string(int(fromBox)));
    return pass;
  }
  bool mouseDrag(const juce::MouseEvent&, ui::BoxComponent*) override { return note("mouseDrag"); }
  bool mouseUp(const juce::MouseEvent&, ui::BoxComponent*) override { return note("mouseUp"); }
  bool mouseMove(const juce::MouseEvent&, ui::BoxComponent*) override { return note("mouseMove"); }
  bool mouseEnter(const juce::MouseEvent&, ui::BoxComponent*) override {
    return note("mouseEnter");
  }
  bool mouseExit(const juce::MouseEvent&, ui::BoxComponent*) override { return note("mouseExit"); }
  bool mouseDoubleClick(const juce::MouseEvent&, ui::BoxComponent*) override {
    return note("mouseDoubleClick");
  }
  bool mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&,
                      ui::BoxComponent*) override {
    return note("mouseWheelMove");
  }
  bool keyPressed(const juce::KeyPress&, ui::BoxComponent*) override { return note("keyPressed"); }
  bool sendKeyMessageToObject(const juce::KeyPress& k, ui::BoxComponent*, bool up) override {
    log.push_back(std::string(up ? "keyup " : "key ") + std::to_string(k.getKeyCode()));
    return false;
  }
  bool focusGained(juce::Component::FocusChangeType, ui::BoxComponent*) override {
    return note("focusGained");
  }
  bool formatPaletteTargets(t_jbox*) override { return false; }

  t_patcherview* view;
  t_jpatcher* patcher;
  juce::Component world;
  ui::ZoomController zoom{&world, &world};
  bool locked = false, presentation = false, connecting = false, moving = false;
  bool unlockedinteraction = false;
  bool pass = true;
  ui::BoxComponent* use = nullptr;
  ui::BoxComponent* edit = nullptr;
  std::vector<std::string> log;
  std::map<t_jbox*, ui::BoxComponent*> components;

 private:
  bool note(const char* what) {
    log.push_back(what);
    return pass;
  }
};

class BoxComponentTest : public ViewTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An unlocked patcher with a view whose patcher component answers the host's layers.
  void make(const std::string& json = R"({"locked": 0})");
  // A "bctest" box (no text field) from attribute text after its class.
  t_jbox* add_bctest(const std::string& attrs);

  // A mouse event at a position of the component.
  static juce::MouseEvent event(juce::Component* c, juce::Point<float> pos,
                                juce::ModifierKeys mods = {}, int clicks = 1);
  // The component painted whole into an image, from scratch.
  static juce::Image picture(ui::BoxComponent* c);

  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> toolkit_;
  t_jpatcher* p_ = nullptr;
  t_patcherview* view_ = nullptr;
  std::unique_ptr<BoxHostDouble> host_;
};

}  // namespace zub::test
