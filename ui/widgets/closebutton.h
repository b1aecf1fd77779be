// A round button with a cross: the "Done" button of the completion popup and the find bar, and
// the component of the "closebutton" box class, which reports its clicks to the box's clients
// as the notification "mousedown".
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

struct object;

namespace zub::ui {

// Tells its box of every click ("click" to the box).
class CloseButtonBoxListener : public juce::Button::Listener {
 public:
  explicit CloseButtonBoxListener(object* box) : box_(box) {}
  void buttonClicked(juce::Button*) override;

 private:
  object* box_;
};

class CloseButton : public juce::Button {
 public:
  explicit CloseButton(const juce::String& name);
  ~CloseButton() override;

  void paintButton(juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;
  // The button owns the listener and listens to it from now on.
  void setBoxListener(std::unique_ptr<CloseButtonBoxListener> listener);

  juce::Colour normalColour, overColour, downColour;

 private:
  std::unique_ptr<CloseButtonBoxListener> boxListener_;
};

// Registers the "closebutton" box class (once).
void closebutton_initclass();

}  // namespace zub::ui
