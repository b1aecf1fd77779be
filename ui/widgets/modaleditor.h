// A modal window for editing a text: a label, a text editor, OK and Cancel, opened beside the
// component it belongs to (the box-editor dialog, text cells of data views).
//
// The caller makes the window, runs its modal loop (`runModalLoop`: 1 for OK, 0 for Cancel),
// reads the text after a 1 and deletes the window. `edit` does all of it, and answers 0 at once
// when there is no display (no window opens then).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zub::ui {

class ModalEditorWindow;

class ModalEditorComponent : public juce::Component,
                             public juce::Button::Listener,
                             public juce::TextEditor::Listener {
 public:
  ModalEditorComponent(ModalEditorWindow& window, const juce::String& text,
                       const juce::String& labelText, bool singleLine);
  ~ModalEditorComponent() override;

  void resized() override;
  void paint(juce::Graphics& g) override;
  void buttonClicked(juce::Button* button) override;
  void textEditorTextChanged(juce::TextEditor&) override {}
  void textEditorReturnKeyPressed(juce::TextEditor&) override;
  void textEditorEscapeKeyPressed(juce::TextEditor&) override;
  void textEditorFocusLost(juce::TextEditor&) override {}
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;

  juce::TextEditor textEditor;
  juce::TextButton okButton;
  juce::TextButton cancelButton;
  juce::Label label;

 private:
  ModalEditorWindow& window_;
  int dragStartX_ = 0, dragStartY_ = 0;
};

class ModalEditorWindow : public juce::ResizableWindow, public juce::ComponentMovementWatcher {
 public:
  ModalEditorWindow(juce::Component* owner, const juce::String& text, const juce::String& labelText,
                    bool singleLine);
  ~ModalEditorWindow() override;

  void getEditorText(juce::String& out) const;
  ModalEditorComponent& editor() { return *editorComponent_; }

  // Runs a window over the owner; 1 with the edited text in `out` for OK, 0 for Cancel (and
  // without a display).
  static int edit(juce::Component* owner, const juce::String& text, const juce::String& labelText,
                  bool singleLine, juce::String& out);

  // Where a window for an owner whose top left is at that screen point goes: 25, 25 beside it,
  // kept inside the display's usable area on all four sides.
  static juce::Rectangle<int> placement(juce::Point<int> ownerTopLeft, juce::Rectangle<int> area);

  void componentMovedOrResized(bool wasMoved, bool wasResized) override;
  void componentPeerChanged() override {}
  void componentVisibilityChanged() override {}
  using juce::ComponentMovementWatcher::componentMovedOrResized;
  using juce::ComponentMovementWatcher::componentVisibilityChanged;

 private:
  juce::Component::SafePointer<juce::Component> owner_;
  ModalEditorComponent* editorComponent_;
};

}  // namespace zub::ui
