// The component of a box's text field inside its box component: it covers the box less the
// margin and the text field's text margins. While the text is not edited it paints the text by
// sending the text field "paint" with the view while a drawing context over the toolkit's
// graphics is the view's current one, and lets presses pass through to the box component.
//
// While the text is edited, a TextfieldTextEditor (a toolkit text editor) fills the component.
// Every change of its text goes to the box's object as "settext" (and grows a box that grows
// with its text); the end of the edit either commits the text as one undoable "entertext" of the
// patcher's editing controller (boxes whose field has "editwhenunlocked"), or sends the object
// "enter" ("entertext" when nothing changed).
//
// The toolkit's editor does not tell its listeners about cut, paste, undo and redo, and does not
// say which text the last key typed: the editor catches those keys before its base class sees
// them, and an input filter keeps the text each insertion brings.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ui/patcherview/zoom.h"

namespace zub::ui {

class AutoCompletionComponent;
class BoxComponent;
class TextfieldComponent;

// The text with every byte that does not belong to a whole UTF-8 character replaced by U+FFFD
// (the text itself when it is valid).
juce::String textedit_valid_utf8(const juce::String& text);

class TextfieldTextEditor : public juce::TextEditor {
 public:
  TextfieldTextEditor(BoxComponent& box, TextfieldComponent& field);
  ~TextfieldTextEditor() override;

  bool keyPressed(const juce::KeyPress& key) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  // Space typed: whether something else (the completion popup) took it instead.
  bool spaceInserted();

  // The text the last insertion brought (at most 15 characters, cut on a character boundary).
  const juce::String& lastInserted() const { return lastInserted_; }

 private:
  class InsertFilter;
  // Runs an edit command of the editor and tells the field, as the toolkit's listener would.
  bool runMenuCommand(int which);

  BoxComponent& box_;
  TextfieldComponent& field_;
  std::unique_ptr<InsertFilter> filter_;
  juce::String lastInserted_;
};

class TextfieldComponent : public ZoomableComponent, public juce::TextEditor::Listener {
 public:
  // The text the last key typed, for objects that ask the symbol "textfield_inserted" (bound to
  // it while "settext" runs): at most 15 characters and a terminating zero.
  static juce::juce_wchar s_insertedBuffer[16];

  explicit TextfieldComponent(BoxComponent& owner);
  ~TextfieldComponent() override;

  // The box component's canvas rectangle inset by the margin and the text margins; zero
  // while the box component has no parent.
  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;

  // Whether the text is being edited, and the clicks the component takes (while editing, and in
  // a locked view for fields with "editonclick").
  bool isEditing() const { return editor_ != nullptr; }
  void updateMouseInterception();
  // The text field's look or text changed.
  void somethingChanged();

  // Starts editing (the initial key, unless Return, is typed); a second call only gives the
  // editor the keyboard focus.
  void beginEdit(const juce::KeyPress* initialKey);
  // Ends editing and commits the text. The box may be replaced (and this component deleted)
  // by the commit.
  void endEdit();
  TextfieldTextEditor* editor() const { return editor_.get(); }
  // The completion popup of this edit, when the box's object offers completion.
  AutoCompletionComponent* completion() const { return completion_.get(); }
  bool textChangedInEdit() const { return textChanged_; }
  bool commitsThroughController() const { return commitThroughController_; }

  // The editor's fonts, colours and options from the box and its text field.
  void initTextEditorParams();
  void initTextEditorFont();
  void initTextEditorColors();
  // The editor's text from the text field (for the view when `withView`); no change notice.
  void updateTextEditorText(bool withView);

  // The editor's text changed (after a key, a paste, an undo ...).
  void textChangedFromEditor();
  // Cut, paste, undo or redo happened in the editor.
  void textChangedFromMenuCommand();

  // juce::TextEditor::Listener.
  void textEditorTextChanged(juce::TextEditor&) override;
  void textEditorReturnKeyPressed(juce::TextEditor&) override;
  void textEditorEscapeKeyPressed(juce::TextEditor&) override {}
  void textEditorFocusLost(juce::TextEditor&) override {}

  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void resized() override;

  // The edit font height in pixels: zoom × "fontsize" × the font scale, held to 1 ... 512.
  static float editFontHeight(double zoom, double fontsize, double fontscale);

 private:
  BoxComponent& owner_;
  std::unique_ptr<TextfieldTextEditor> editor_;
  std::unique_ptr<AutoCompletionComponent> completion_;
  juce::String notifiedText_;
  bool textChanged_ = false;
  bool commitThroughController_ = false;
  bool editBeganOnClick_ = false;
};

}  // namespace zub::ui
