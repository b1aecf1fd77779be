/*
 * Shows a small dialog over an owner component and hands back the edited text. ModalEditorWindow
 * places itself and follows the owner, while its content, ModalEditorComponent, holds the controls
 * and ends the modal state with 1 or 0. That number travels through runModalLoop back to edit,
 * which copies the text only for 1. Return and Escape are turned into button clicks, so the keys
 * and the mouse share one way out.
 */
#include "ui/widgets/modaleditor.h"

#include "graphics/gui/input.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "platform/display.h"

namespace zub::ui {

namespace {

// The size a window opens with; the user can resize it afterwards.
constexpr int kModalEditorWidth = 418;
constexpr int kModalEditorHeight = 260;

// Starts from the fallback, so a lookup that leaves the colour untouched yields the fallback.
juce::Colour modaleditor_named(const char* name, juce::Colour fallback) {
  juce::Colour c = fallback;
  jcolor_getjucecolor(gensym(name), c);
  return c;
}

}  // namespace

// ---- the content ----

ModalEditorComponent::ModalEditorComponent(ModalEditorWindow& window, const juce::String& text,
                                           const juce::String& labelText, bool singleLine)
    : okButton(juce::String::fromUTF8(zub::str_tr("OK"))),
      cancelButton(juce::String::fromUTF8(zub::str_tr("Cancel"))),
      window_(window) {
  textEditor.setFont(juce::Font(13.0f));
  textEditor.setMultiLine(true, true);
  // For a single line, Return is not inserted but reported to textEditorReturnKeyPressed, which
  // presses OK. With several lines it starts a new line, and OK needs the button.
  textEditor.setReturnKeyStartsNewLine(!singleLine);
  // Set before the listener is added and with notification off, so the initial text does not count
  // as an edit.
  textEditor.setText(text, false);
  textEditor.setIndents(4, 4);
  textEditor.setColour(juce::TextEditor::outlineColourId, juce::Colours::grey);
  textEditor.setScrollbarsShown(true);
  textEditor.addListener(this);
  addAndMakeVisible(textEditor);
  okButton.addListener(this);
  cancelButton.addListener(this);
  addAndMakeVisible(okButton);
  addAndMakeVisible(cancelButton);
  label.setText(labelText, juce::dontSendNotification);
  label.setColour(juce::Label::textColourId,
                  modaleditor_named("toolbar_enabled_off", juce::Colours::black));
  // Clicks on the label fall through to this component, so the window can be dragged by its label
  // too.
  label.setInterceptsMouseClicks(false, false);
  addAndMakeVisible(label);
}

ModalEditorComponent::~ModalEditorComponent() {
  textEditor.removeListener(this);
  okButton.removeListener(this);
  cancelButton.removeListener(this);
}

// Keeps fixed margins and gives the remaining space to the text. For a content of 418 by 260 the
// editor gets 375 by 169 at 21, 44, OK sits at 344, 224 and Cancel at 285, 224, with 8 pixels
// between the buttons.
void ModalEditorComponent::resized() {
  const int w = getWidth(), h = getHeight();
  textEditor.setBounds(21, 44, w - 43, h - 91);
  okButton.setBounds(w - 74, h - 36, 51, 18);
  cancelButton.setBounds(w - 133, h - 36, 51, 18);
  label.setBounds(21, 17, label.getFont().getStringWidth(label.getText()) + 7, 18);
}

void ModalEditorComponent::paint(juce::Graphics& g) {
  g.fillAll(modaleditor_named("projectwindow_background", juce::Colours::white));
}

// The buttons are told apart by identity: their labels may be translated alike.
void ModalEditorComponent::buttonClicked(juce::Button* button) {
  if (button == &okButton)
    window_.exitModalState(1);
  else if (button == &cancelButton)
    window_.exitModalState(0);
}

void ModalEditorComponent::textEditorReturnKeyPressed(juce::TextEditor&) {
  okButton.triggerClick();
}

void ModalEditorComponent::textEditorEscapeKeyPressed(juce::TextEditor&) {
  cancelButton.triggerClick();
}

// Remembers where the window stood, as the base for mouseDrag.
void ModalEditorComponent::mouseDown(const juce::MouseEvent&) {
  dragStartX_ = window_.getX();
  dragStartY_ = window_.getY();
}

void ModalEditorComponent::mouseDrag(const juce::MouseEvent& e) {
  // Computed from the saved corner and the total distance, not step by step, so nothing adds up
  // over a long drag: from 100, 80 a distance of 30, 10 gives 130, 90.
  window_.setTopLeftPosition(dragStartX_ + e.getDistanceFromDragStartX(),
                             dragStartY_ + e.getDistanceFromDragStartY());
}

// ---- the window ----

juce::Rectangle<int> ModalEditorWindow::placement(juce::Point<int> ownerTopLeft,
                                                  juce::Rectangle<int> area) {
  // With the owner at 1000, 700 on a 1280 by 1024 display this starts at 1025, 725. The right edge
  // would be 1443, so x becomes 862; the bottom edge 985 fits, so y stays.
  juce::Rectangle<int> r(ownerTopLeft.x + 25, ownerTopLeft.y + 25, kModalEditorWidth,
                         kModalEditorHeight);
  if (r.getRight() > area.getRight()) r.setX(area.getRight() - r.getWidth());
  if (r.getBottom() > area.getBottom()) r.setY(area.getBottom() - r.getHeight());
  // An owner left of or above the display, or a display smaller than the window, keeps the
  // window's top left on the display.
  if (r.getX() < area.getX()) r.setX(area.getX());
  if (r.getY() < area.getY()) r.setY(area.getY());
  return r;
}

// The base is told not to go on the desktop yet; that happens at the end, when content and bounds
// are set.
ModalEditorWindow::ModalEditorWindow(juce::Component* owner, const juce::String& text,
                                     const juce::String& labelText, bool singleLine)
    : juce::ResizableWindow("", juce::Colours::white, false),
      juce::ComponentMovementWatcher(owner),
      owner_(owner),
      editorComponent_(new ModalEditorComponent(*this, text, labelText, singleLine)) {
  // The window leaves the keyboard to the text editor inside it.
  setWantsKeyboardFocus(false);
  setResizable(true, true);
  setBackgroundColour(modaleditor_named("projectwindow_background", juce::Colours::white));
  // The window takes ownership of the content, so editorComponent_ is a plain pointer that must
  // not be deleted here. False keeps the window from resizing to the content.
  setContentOwned(editorComponent_, false);
  juce::Point<int> at;
  if (owner) at = owner->localPointToGlobal(juce::Point<int>());
  // A starting value in case the display lookup leaves it unchanged.
  t_rect area{0, 0, 1280, 1024};
  jmonitor_getdisplayrect_forpoint(1, at.x, at.y, &area);
  const juce::Rectangle<int> usable(int(area.x), int(area.y), int(area.width), int(area.height));
  setBounds(placement(at, usable));
  addToDesktop(juce::ComponentPeer::windowHasDropShadow);
}

ModalEditorWindow::~ModalEditorWindow() = default;

void ModalEditorWindow::getEditorText(juce::String& out) const {
  out = editorComponent_->textEditor.getText();
}

// Keeps the window 25, 25 from the owner's corner when the owner moves. A mere resize, or an owner
// that has been deleted, is ignored. Raising it with false does not take the keyboard focus.
void ModalEditorWindow::componentMovedOrResized(bool wasMoved, bool) {
  juce::Component* owner = owner_.getComponent();
  if (!wasMoved || !owner) return;
  setTopLeftPosition(owner->localPointToGlobal(juce::Point<int>(25, 25)));
  toFront(false);
}

// Blocks in the modal loop until a button or key ends it. `out` is written only after OK, so
// Cancel leaves the caller's string as it was.
int ModalEditorWindow::edit(juce::Component* owner, const juce::String& text,
                            const juce::String& labelText, bool singleLine, juce::String& out) {
  if (!platform::display_exists()) return 0;
  ModalEditorWindow window(owner, text, labelText, singleLine);
  window.setVisible(true);
  window.toFront(true);
  // Comes after the window is made visible, because a component that is not showing cannot take
  // the focus.
  window.editor().textEditor.grabKeyboardFocus();
  const int result = window.runModalLoop();
  if (result == 1) window.getEditorText(out);
  return result;
}

}  // namespace zub::ui
