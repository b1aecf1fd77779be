// The desktop window of a window object: a toolkit document window that asks its owner for its
// content, title, dirty state and colour, carries the application's menu bar, and tells the
// window object of closes, moves and activation.
//
// The toolkit's desktop style flags are its own: Zub's window styles (floating, no title bar,
// HUD) are kept here and become the toolkit's equivalents (always on top, no title bar, a
// painted background). Linux shows no "edited" mark in the close button: a dirty window's title
// begins with "*". Where no window manager runs, the window draws the toolkit's own title bar.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ui/widgets/eventcontexts.h"

struct t_jwind;
struct object;

namespace zub::ui {

class JuceFrameView;

// Keeps a child of the window (the patcher component) within its size limits while the user
// resizes the window, whatever surrounds it.
class ChildComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer {
 public:
  void setChild(juce::Component* child) { child_ = child; }
  juce::Component* child() const { return child_.getComponent(); }
  void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                   const juce::Rectangle<int>& limits, bool isStretchingTop,
                   bool isStretchingLeft, bool isStretchingBottom,
                   bool isStretchingRight) override;

 private:
  juce::Component::SafePointer<juce::Component> child_;
};

class ZubTopLevelWindow : public juce::DocumentWindow, private juce::AsyncUpdater {
 public:
  ZubTopLevelWindow(t_jwind* wind, object* owner);
  ~ZubTopLevelWindow() override;

  t_jwind* windowObject() const { return wind_; }
  // Brings the window to the front; activating it also takes the X input focus when it comes to
  // the front, which nothing else gives a window on a display without a window manager.
  void bringToFront(bool activate);
  object* owner() const { return owner_; }

  // The toolkit overrides.
  void setName(const juce::String& newName) override;
  void paint(juce::Graphics& g) override;
  void paintOverChildren(juce::Graphics& g) override;
  void focusGained(FocusChangeType) override;
  void focusLost(FocusChangeType) override;
  void resized() override;
  void moved() override;
  void broughtToFront() override;
  void activeWindowStatusChanged() override;
  int getDesktopWindowStyleFlags() const override;
  juce::BorderSize<int> getBorderThickness() override { return {}; }
  void closeButtonPressed() override;
  void mouseDown(const juce::MouseEvent& e) override;
  void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;

  // Recreates the desktop window after a style change (deferred while "jw_exec" runs).
  void recreate();
  void setRecreateDeferred(bool deferred);

  void updateTitle();
  void updateDirty();
  void setProxyIcon();
  void makeVisible();
  void makeInvisible();
  void updateComponent();
  void setReallyFullScreen(bool on);
  void moveIfOffDisplay();
  void updateBackgroundColor();
  juce::Colour getOwnerBackgroundColor() const;
  // The menu bar of the application, or none (the window's "hasmenu").
  void updateMenuBar();

  // Zub's window styles.
  bool dirty() const { return dirty_; }
  bool floating() const { return floating_; }
  bool noTitleBar() const { return notitlebar_; }
  bool reallyFullScreen() const { return reallyfullscreen_; }
  bool hasZoom() const { return haszoom_; }
  bool hasClose() const { return hasclose_; }
  bool hasMinimise() const { return hasminimise_; }
  bool hud() const { return hud_; }
  bool titled() const { return !notitlebar_ && !reallyfullscreen_; }
  void setFloating(bool on);
  void setNoTitleBar(bool on);
  void setHasZoom(bool on) { haszoom_ = on; }
  void setHasClose(bool on) { hasclose_ = on; }
  void setHasMinimise(bool on) { hasminimise_ = on; }
  void setHud(bool on) { hud_ = on; }

  // The cascade slot (0 ... 5), 127 when the window holds none.
  int cascadeSlot() const { return cascade_; }
  void releaseCascadeSlot();

  ChildComponentBoundsConstrainer& childConstrainer() { return constrainer_; }
  // The number of desktop recreations so far (tests).
  int recreations() const { return recreations_; }

  // The content's rectangle on the screen, and the window bounds that put the content there
  // (the title bar and the menu bar are added around it).
  juce::Rectangle<int> contentRect() const;
  void setContentRect(const juce::Rectangle<int>& r);
  // The decorations above and around the content: the toolkit title bar (when drawn) and the
  // menu bar.
  juce::BorderSize<int> decorations() const;

 private:
  void handleAsyncUpdate() override;
  void applyTitleBar();

  t_jwind* wind_;
  // Set when the program asked to activate the window; the next time it comes to the front
  // it takes the focus. The toolkit also reports the front for the X server's own notices
  // (every map, a move of the front window), which must not take the focus from another window.
  bool activation_asked_ = false;
  object* owner_;
  ChildComponentBoundsConstrainer constrainer_;
  int cascade_ = 127;
  bool dirty_ = false;
  bool floating_ = false;
  bool notitlebar_ = false;
  bool reallyfullscreen_ = false;
  bool haszoom_ = true;
  bool hasclose_ = true;
  bool hasminimise_ = true;
  bool recreatepending_ = false;
  bool recreatedeferred_ = false;
  bool hud_ = false;
  int recreations_ = 0;
  juce::String title_;
  juce::MenuBarModel* menubar_ = nullptr;
  // Alt+clicks on the title bar the toolkit draws go to the owner.
  std::unique_ptr<zub::ui::JuceFrameView> frameview_;
  // The paint of the window and its children is one event.
  zub::ui::PaintEventContext paintcontext_;
};

// The desktop frame around a window (the window manager's decorations), none when not known.
juce::BorderSize<int> frame_of(const juce::Component& window);
// The cascade counters (six slots) set back to empty (tests).
void reset_cascade_for_tests();
// The whole window list as document windows, from the first to the last.
std::vector<ZubTopLevelWindow*> document_windows();

}  // namespace zub::ui
