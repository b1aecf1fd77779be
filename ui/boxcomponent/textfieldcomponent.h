// The component of a box's text field inside its box component: it covers the box less the
// margin and the text field's text margins, and paints the text by sending the text field
// "paint" with the view while a drawing context over the toolkit's graphics is the view's
// current one. Editing in the box comes later; until then the component never takes clicks,
// so presses pass through to the box component.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/patcherview/zoom.h"

namespace zub::ui {

class BoxComponent;

class TextfieldComponent : public ZoomableComponent {
 public:
  explicit TextfieldComponent(BoxComponent& owner);
  ~TextfieldComponent() override;

  // The box component's canvas rectangle inset by the margin and the text margins; zero
  // while the box component has no parent.
  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;

  // Whether the text is being edited (never, for now), and the clicks the component takes.
  bool isEditing() const { return false; }
  void updateMouseInterception();
  // The text field's look or text changed.
  void somethingChanged();

 private:
  BoxComponent& owner_;
};

}  // namespace zub::ui
