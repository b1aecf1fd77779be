// The text cell: a label showing the cell's value as text, edited by typing, by dragging numbers
// up and down, through a unit or value menu, or with a button that chooses a file or folder.
// Every change goes back to the client through the host, between a begin and an end of change.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/dataview/celleditor.h"

namespace zub::dataview {

// Options of a text cell.
enum TextCellOption : long {
  kTextCellSymbol = 0x1,
  kTextCellIcon = 0x4,
  kTextCellButton = 0x8,
  kTextCellChoose = 0x10,
  kTextCellView = 0x20,
  kTextCellEditText = 0x40,
  kTextCellUnitFloat = 0x80,
  kTextCellFloatDrag = 0x100,
  kTextCellIntDrag = 0x200,
  kTextCellNoTyping = 0x400,
  kTextCellValueMenu = 0x800,
  kTextCellDisabled = 0x1000,
  kTextCellFiltered = 0x2000,
  kTextCellString = 0x4000,
  kTextCellUnit = 0x8000,
  kTextCellSetClear = 0x10000,
};

// The most bytes a client may announce for a cell's text; beyond it (or below 0) the text is
// read into the ordinary buffer.
constexpr long kTextCellMaxLength = 1 << 20;
constexpr long kTextCellBuffer = 2048;
// Room for the atoms of a value with unit.
constexpr long kTextCellValueRoom = 16;

class LabelCustomComponent;

class BoxyLabel : public juce::Label, public juce::Timer {
 public:
  explicit BoxyLabel(LabelCustomComponent& editor);

  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void paint(juce::Graphics& g) override;
  void inputAttemptWhenModal() override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  // Opens the text editor when typing is allowed, the label enabled and the cell editable.
  void showEditor();
  // Fires the long press when 200 ms have passed on the cell clock since the press.
  void timerCallback() override;

  void enableDrag(bool on, bool floating) {
    dragenabled_ = on;
    floatdrag_ = floating;
  }
  bool dragging() const { return dragging_; }
  double increment() const { return increment_; }
  // The increment of a float drag pressed at x (label coordinates).
  double determineIncrement(float x) const;

 protected:
  juce::TextEditor* createEditorComponent() override;
  void editorShown(juce::TextEditor* editor) override;
  void editorAboutToBeHidden(juce::TextEditor* editor) override;

 private:
  void beginDrag(const juce::MouseEvent& e);
  void endDrag();

  LabelCustomComponent& editor_;
  bool dragenabled_ = false;
  bool floatdrag_ = false;
  bool dragging_ = false;
  bool released_ = true;
  int lasty_ = 0;
  long intvalue_ = 0;
  double floatvalue_ = 0;
  double increment_ = 0.01;
  juce::Point<int> presspoint_;
  juce::MouseCursor cursor_;
  uint32_t presstime_ = 0;
};

class BoxyTextButton : public juce::TextButton {
 public:
  explicit BoxyTextButton(const juce::String& text) : juce::TextButton(text) {}
  juce::Font font() const;
  void paintButton(juce::Graphics& g, bool over, bool down) override;
};

class LabelCustomComponent : public DataTableComponent,
                             public juce::Label::Listener,
                             public juce::Button::Listener {
 public:
  LabelCustomComponent(CellHost& owner, long options, symbol* label);
  ~LabelCustomComponent() override;

  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void lookAndFeelChanged() override;
  void paint(juce::Graphics& g) override;
  void resized() override;

  void setState() override;
  void notifyDrag() override;
  bool returnKeyPressed() override;
  void edit() override;
  bool isEditing() const override;
  bool shouldNotPaint() override;

  void buttonClicked(juce::Button* b) override;
  void labelTextChanged(juce::Label* l) override;

  BoxyLabel& boxyLabel() { return *label_; }
  BoxyTextButton* button() { return button_; }
  bool hovering() const { return hover_; }
  bool hasUnit() const { return (options() & (kTextCellUnitFloat | kTextCellUnit)) != 0; }
  // The unit shown right of the label ("" none).
  juce::String unitText();
  // Opens the unit or value menu of the cell.
  void popupMenu();

 private:
  BoxyLabel* label_;
  BoxyTextButton* button_ = nullptr;
  int buttonwidth_ = 0;
  bool hover_ = false;
};

}  // namespace zub::dataview
