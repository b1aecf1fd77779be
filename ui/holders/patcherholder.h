// Patcher holders: an existing patcher view shown in a small modal floating window with rounded
// corners, over whose boxes an outside object (the handler) decides what clicks, double clicks,
// keys and hovering mean. A transparent click screen over the view's patcher component takes
// every mouse and key event, asks the handler about the box under the mouse, and passes the
// event on, closes the holder, or rings the box with a caption and, when asked, a numbered
// prototype button. The object class is "jpatcherholder" in "nobox", made with three objects:
// the view, the owner, the handler. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

#include "kernel/runtime/types.h"
#include "ui/patcherview/zoom.h"

struct t_patcherview;

namespace zub::ui {

class BoxComponent;
class PatcherClickScreen;

// A resizable window with rounded corners; each concrete window says its colour.
class RoundedResizableWindow : public juce::ResizableWindow {
 public:
  RoundedResizableWindow(const juce::String& name, bool addToDesktop);
  void paint(juce::Graphics& g) override;
  void resized() override;
  virtual juce::Colour getBackgroundColor() = 0;
};

class JPatcherHolderComponent : public RoundedResizableWindow {
 public:
  JPatcherHolderComponent(t_patcherview* view, object* owner, object* handler);
  ~JPatcherHolderComponent() override;

  bool keyPressed(const juce::KeyPress& key) override;
  void focusGained(FocusChangeType) override {}
  void focusLost(FocusChangeType) override {}
  void focusOfChildComponentChanged(FocusChangeType cause) override;
  void inputAttemptWhenModal() override;
  int getDesktopWindowStyleFlags() const override;
  juce::Colour getBackgroundColor() override;

  // "vis": shown modally with the keyboard focus; "invis": hidden, no messages.
  void show();
  void hide();
  // The closing paths: the user's key or click on the screen, focus leaving (both with
  // "invisaction"), and a click outside the holder (without).
  void closeFromScreen();
  // The content rectangle inside the window's border, and the window bounds for one.
  t_rect getContentRect();
  void setContentRect(const t_rect& r);

  PatcherClickScreen* getClickScreen() const { return screen_.get(); }
  juce::ComponentBoundsConstrainer* getHolderConstrainer() const { return constrainer_.get(); }
  object* handler() const { return handler_; }
  object* owner() const { return owner_; }
  t_patcherview* view() const { return view_; }

 private:
  void finishClosing(bool tellHandler);

  t_patcherview* view_;
  object* owner_;
  object* handler_;
  std::unique_ptr<PatcherClickScreen> screen_;
  std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer_;
  bool closing_ = false;
};

// The numbered button on a tracked box.
class PrototypeButtonComponent : public ZoomableComponent, private juce::ComponentListener {
 public:
  PrototypeButtonComponent(BoxComponent* box, PatcherClickScreen& screen, long count);
  ~PrototypeButtonComponent() override;
  using ZoomableComponent::paint;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  long count() const { return count_; }
  BoxComponent* box() const;

 private:
  void componentMovedOrResized(juce::Component&, bool, bool) override { updateComponentBounds(); }
  int textWidth_ = 0, textHeight_ = 0;
  bool hovered_ = false, pressed_ = false;
  juce::DropShadowEffect shadow_;
  PatcherClickScreen& screen_;
  long count_;
  juce::Component::SafePointer<juce::Component> box_;
};

class PatcherClickScreen : public juce::Component, private juce::ComponentListener {
 public:
  PatcherClickScreen(JPatcherHolderComponent& holder, juce::Component* patcherComponent,
                     object* owner, object* handler, t_patcherview* view);
  ~PatcherClickScreen() override;

  void mouseMove(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  void paint(juce::Graphics& g) override;
  bool keyPressed(const juce::KeyPress& key) override;
  void resized() override {}

  // Shown again: no box tracked, nothing hovered, no button.
  void reset();
  void trackBox(object* box);
  void removePrototypeButton();
  // The prototype button was clicked.
  void prototypeClicked(BoxComponent* box);

  object* trackedBox() const { return tracked_; }
  symbol* caption() const { return caption_; }
  PrototypeButtonComponent* prototypeButton() const { return button_.get(); }
  juce::Component* hoveredComponent() const { return hovered_.getComponent(); }
  // The box component under a point of this screen, or null.
  BoxComponent* boxAt(juce::Point<int> p);

 private:
  void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
  // A question to the handler about a box: the atoms (owner, view, box[, key]) and the answer.
  atom ask(const char* question, object* box, const long* key = nullptr);

  object* owner_;
  JPatcherHolderComponent& holder_;
  object* handler_;
  t_patcherview* view_;
  juce::ComponentDragger dragger_;
  bool windowDrag_ = false;
  object* tracked_ = nullptr;
  symbol* caption_ = nullptr;
  juce::Component::SafePointer<juce::Component> pressed_;
  juce::Component::SafePointer<juce::Component> covered_;
  juce::Component::SafePointer<juce::Component> hovered_;
  std::unique_ptr<PrototypeButtonComponent> button_;
  uint32_t lastKey_ = 0;
  juce::Point<int> lastMouse_{-1 << 30, -1 << 30};
};

// Builds the class "jpatcherholder" once.
void jpatcherholder_initclass();

}  // namespace zub::ui
