// The component behind a desktop window (graphics/gui/desktopui.h): the window handle is a
// pointer to it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

#include "graphics/gui/desktopui.h"

struct symbol;

namespace zub::gui {

class DesktopUIComponent : public juce::Component, public juce::Timer {
 public:
  // Added to the desktop as a temporary window that ignores key presses (when there is a
  // display); hidden until shown.
  DesktopUIComponent(object* owner, t_jdesktopui_flags flags);
  ~DesktopUIComponent() override;

  static DesktopUIComponent* of(t_jdesktopui* x) { return reinterpret_cast<DesktopUIComponent*>(x); }
  t_jdesktopui* handle() { return reinterpret_cast<t_jdesktopui*>(this); }

  void setFadeTimes(long fadeIn, long fadeOut);
  void show(bool visible);
  void startFadeIn();
  void startFadeOut();
  // Deletes the window now, or once the event handler that is running has returned.
  void destroy();

  // Whether the window is shown. Without a display the component itself stays hidden (showing a
  // component reaches the toolkit's desktop): the window keeps its state here and fades all the
  // same.
  bool shown() const { return shown_; }
  t_jgraphics* graphics() const { return graphics_; }
  float alpha() const { return alpha_; }
  int32_t fadeInTime() const { return fade_in_; }
  int32_t fadeOutTime() const { return fade_out_; }

  void paint(juce::Graphics& g) override;
  bool hitTest(int x, int y) override;
  void mouseMove(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
  // One step of a running fade (the timer's; tests step it with their own clock).
  void timerCallback() override;

 private:
  // The owner, while the registry of live objects still knows it.
  object* liveOwner() const;
  void forward(symbol* selector, const juce::MouseEvent& e);
  void leaveHandler();
  void setShown(bool shown);
  uint32_t now() const;

  object* owner_;
  t_jdesktopui_flags flags_;
  int32_t fade_in_ = 0;
  int32_t fade_out_ = 0;
  t_jgraphics* graphics_ = nullptr;
  float alpha_ = 1.0f;
  float fade_target_ = 1.0f;
  uint32_t fade_end_ = 0;
  uint64_t owner_life_ = 0;
  int handlers_ = 0;  // owner calls running from the toolkit's event handlers
  bool destroying_ = false;
  bool shown_ = false;
};

}  // namespace zub::gui
