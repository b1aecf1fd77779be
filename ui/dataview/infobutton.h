// Two small components the data view lays over its table: the round "i" button beside a cell of
// a column that shows info buttons, and the transparent screen that turns any click on the
// table into a request to close a colour cell's pop-up.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/dataview/celleditor.h"
#include "ui/dataview/colorproxy.h"

namespace zub::dataview {

class InfoButtonComponent : public juce::Component, public juce::Timer {
 public:
  // Placed at `screen` (screen coordinates); the host starts the timer at 200 ms.
  InfoButtonComponent(CellHost& owner, juce::Rectangle<int> screen, juce::Colour text,
                      juce::Colour fill);
  ~InfoButtonComponent() override;

  void setCell(const CellAddress& c) { cell_ = c; }
  const CellAddress& cell() const { return cell_; }

  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent&) override {}
  void paint(juce::Graphics& g) override;
  // Puts the button on the desktop (the first tick; later ones change nothing).
  void timerCallback() override;
  // Shows the cell's clue in a bubble; nothing without a clue. The message bubble itself comes
  // later: until then `hasBubble` tells whether one would show.
  void showBubble();
  bool hasBubble() const { return bubble_; }
  const juce::String& bubbleText() const { return bubbletext_; }

 private:
  CellHost& owner_;
  CellAddress cell_;
  juce::Colour text_;
  juce::Colour fill_;
  bool bubble_ = false;
  juce::String bubbletext_;
};

class DataViewClickScreenComponent : public juce::Component {
 public:
  // Covers `view` and lies on top of it.
  DataViewClickScreenComponent(juce::Component& view, t_colorcomponentproxy* proxy);
  ~DataViewClickScreenComponent() override;
  void mouseDown(const juce::MouseEvent& e) override;

 private:
  t_colorcomponentproxy* proxy_;
};

}  // namespace zub::dataview
