// Caption bubbles: a one-line label that appears beside a control once the mouse rests on it
// and goes when the mouse leaves the control. Toolbar items and the toolbar pin own one each
// through a `ToolbarCaptionContainer`; other objects reach the same bubble through the "nobox"
// class "caption".
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "kernel/runtime/types.h"

namespace zub::ui {

class ToolbarCaptionComponent;

// The owner of a caption: the one shown now (null when none).
class ToolbarCaptionContainer {
 public:
  virtual ~ToolbarCaptionContainer() = default;
  // Deletes the caption shown, if any.
  virtual void hideCaption();

  ToolbarCaptionComponent* caption = nullptr;
};

class ToolbarCaptionComponent : public juce::Component, private juce::Timer {
 public:
  // Sides: 0 above the target, 1 below, 2 to its right, 3 to its left. The target and the
  // constraint are screen rectangles.
  ToolbarCaptionComponent(ToolbarCaptionContainer* container, const juce::String& text,
                          juce::Rectangle<int> target, int side, juce::Rectangle<int> constraint,
                          juce::Colour textColour, juce::Colour backgroundColour, bool sideLines);
  ~ToolbarCaptionComponent() override;

  // The caption's bounds for a text width, before the constraint, and kept inside it.
  static juce::Rectangle<int> placement(int textWidth, juce::Rectangle<int> target, int side,
                                        juce::Rectangle<int> constraint);
  static constexpr int kHeight = 26;
  static constexpr int kDelayMs = 500;
  static constexpr int kTickMs = 250;

  void setText(const juce::String& text);
  const juce::String& getText() const { return text_; }
  // At once: shown now, then looked at every 250 ms; else it appears on the first tick, 500 ms
  // from now.
  void show(bool atOnce);
  bool isShown() const { return shown_; }
  int timerInterval() const { return getTimerInterval(); }

  // One tick of the timer (tests call it instead of waiting). The caption may be deleted in it.
  void tick();
  // Where the mouse is, on the screen (tests may fix it).
  using PointerSource = std::function<juce::Point<int>()>;
  static void setPointerSource(PointerSource source);
  // Whether the caption makes a desktop window of its own when it shows (off: tests keep it
  // off the desktop).
  static void setUseDesktop(bool on);

  void paint(juce::Graphics& g) override;

 private:
  void timerCallback() override { tick(); }
  void appear();
  int textWidth(const juce::String& text) const;

  ToolbarCaptionContainer* container_;
  juce::String text_;
  juce::Font font_;
  juce::Rectangle<int> target_;
  int side_;
  juce::Colour textColour_, backgroundColour_;
  bool sideLines_;
  bool shown_ = false;
};

// Registers the "caption" class in "nobox" (once).
void caption_initclass();
// The caption a "caption" object shows now (null when none, or for another object).
ToolbarCaptionComponent* caption_shown(object* x);

}  // namespace zub::ui
