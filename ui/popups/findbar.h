// The program's search field and the find bar of patcher windows.
//
// `ClearableTextEditor` is a one-line text editor inside a rounded field, with an optional
// magnifying glass on the left and a clear cross on the right while the field holds text.
// `FindComponent` is the find bar: a search field, "Select All", "Prev", "Next", a "Done" button
// and two result labels. It does no searching: every event goes to its master object as a
// message (the patcher view searches and writes the result texts back). The window's frame owns
// the bar, shows it and sets its master.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

#include "kernel/runtime/types.h"

namespace zub::ui {

class CloseButton;
class ClearableTextEditor;

class ClearableTextEditorListener {
 public:
  virtual ~ClearableTextEditorListener() = default;
  virtual void clearButtonClicked(ClearableTextEditor* field) { (void)field; }
  virtual void searchMenuItemChosen(ClearableTextEditor* field, int itemId) {
    (void)field;
    (void)itemId;
  }
};

// A text editor that takes no keyboard focus until it is clicked.
class UnfocusedTextEditor : public juce::TextEditor {
 public:
  UnfocusedTextEditor();
  void mouseDown(const juce::MouseEvent& e) override;
  void focusLost(FocusChangeType cause) override;
};

class ClearableTextEditor : public juce::Component, public juce::TextEditor::Listener {
 public:
  explicit ClearableTextEditor(bool unfocused);
  ~ClearableTextEditor() override;

  juce::TextEditor& getEditor() { return *editor_; }
  void setMargins(int left, int top) { editor_->setIndents(left, top); }
  void setBackgroundColour(juce::Colour c) { background_ = c; }
  void setMagnifyingGlassColour(juce::Colour c) { glass_colour_ = c; }
  void setHasClearButton(bool on);
  void setHasMagnifyingGlass(bool on) { glass_ = on; }
  void addClearableTextEditorListener(ClearableTextEditorListener* l) { listener_ = l; }
  ClearableTextEditorListener* getClearableTextEditorListener() const { return listener_; }

  bool hasClearButton() const { return clear_button_; }
  // The clear cross is drawn (the button is on and the field holds text).
  bool showsClearCross() const { return clear_button_ && has_text_; }
  // The square of the clear cross in the field's own coordinates.
  juce::Rectangle<int> clearButtonArea() const;

  void resized() override;
  void paint(juce::Graphics& g) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void focusOfChildComponentChanged(FocusChangeType cause) override;
  void textEditorTextChanged(juce::TextEditor& editor) override;

  juce::PopupMenu searchMenu;

 private:
  std::unique_ptr<juce::TextEditor> editor_;
  ClearableTextEditorListener* listener_ = nullptr;
  bool clear_button_ = false;
  bool has_text_ = false;
  bool glass_ = false;
  bool clear_pressed_ = false;
  juce::Colour background_ = juce::Colours::white;
  juce::Colour glass_colour_ = juce::Colours::grey;
};

class FindComponent;

// A hyperlink-looking button whose click opens nothing: only its listeners hear it.
class UnderlinedButton : public juce::HyperlinkButton {
 public:
  explicit UnderlinedButton(const juce::String& text);
  void clicked() override {}
};

// A result label of the find bar: a click reports its position to the bar.
class FindComponentLabel : public juce::Label {
 public:
  FindComponentLabel(FindComponent& bar, const juce::String& name, bool underlined);
  void mouseDown(const juce::MouseEvent& e) override;

 private:
  FindComponent& bar_;
};

class FindComponent : public juce::Component,
                      public juce::TextEditor::Listener,
                      public juce::Button::Listener,
                      public ClearableTextEditorListener {
 public:
  explicit FindComponent(bool showSelectAll);
  ~FindComponent() override;

  void setFindMaster(object* master) { master_ = master; }
  object* getFindMaster() const { return master_; }
  void setSelectAllVisible(bool visible);
  bool isSelectAllVisible() const { return select_all_visible_; }
  // Selects the whole search text and gives the field the keyboard focus (false: nothing).
  void activateFind(bool activate);
  juce::String getFindText() const;
  // Sets the search text without telling anyone.
  void setFindText(const juce::String& text);
  uint32_t getFindFlags() const { return flags_; }
  void setFindFlags(uint32_t flags) { flags_ = flags; }
  void setFindResult1Text(const juce::String& text);
  void setFindResult2Text(const juce::String& text);
  void setFindEnablement(bool enabled);

  // A result label was clicked (result 1 or 2): its left and bottom edges go to the master.
  void findComponentLabelClicked(FindComponentLabel* label);

  void resized() override;
  void paint(juce::Graphics& g) override;
  void textEditorTextChanged(juce::TextEditor&) override;
  void textEditorReturnKeyPressed(juce::TextEditor&) override;
  void textEditorEscapeKeyPressed(juce::TextEditor&) override;
  void textEditorFocusLost(juce::TextEditor&) override {}
  void buttonClicked(juce::Button* button) override;

  ClearableTextEditor& searchField() { return *field_; }
  juce::Button& selectAllButton() { return *select_all_; }
  juce::Button& prevButton() { return *prev_; }
  juce::Button& nextButton() { return *next_; }
  juce::Button& doneButton();
  juce::Label& result1() { return *result1_; }
  juce::Label& result2() { return *result2_; }

  // The search field's width for the bar's width and its buttons' widths.
  static int searchFieldWidth(int available);

 private:
  void tell(const char* selector);

  object* master_ = nullptr;
  std::unique_ptr<ClearableTextEditor> field_;
  std::unique_ptr<UnderlinedButton> select_all_, prev_, next_;
  std::unique_ptr<CloseButton> done_;
  std::unique_ptr<FindComponentLabel> result1_, result2_;
  uint32_t flags_ = 65535;
  bool select_all_visible_ = false;
};

}  // namespace zub::ui
