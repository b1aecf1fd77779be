// The check-box, slider and colour cells: a toggle button, a horizontal slider, and a colour
// swatch that accepts dropped colours and can be dragged out as a colour.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/fill.h"
#include "graphics/types.h"
#include "ui/dataview/celleditor.h"
#include "ui/dataview/colorproxy.h"

struct t_jbox;

namespace zub::dataview {

// Options of a slider cell.
enum SliderCellOption : long {
  kSliderCellNoTextBox = 0x1,
  kSliderCellUnitRange = 0x2,
};

// The check box: the cell's integer value, on when not 0; a click stores 0 or 1.
class CheckBoxCustomComponent : public DataTableComponent, private juce::Button::Listener {
 public:
  CheckBoxCustomComponent(CellHost& owner, long options, symbol* label);
  ~CheckBoxCustomComponent() override;

  void resized() override;
  void setState() override;
  bool returnKeyPressed() override;

  juce::ToggleButton& button() { return button_; }
  long value() const { return value_; }

 private:
  void buttonClicked(juce::Button*) override;
  void buttonStateChanged(juce::Button*) override;

  juce::ToggleButton button_;
  int32_t value_ = 0;
  bool clicked_ = false;
};

// The slider: the cell's float value; every move of the slider is stored.
class SliderCustomComponent : public DataTableComponent, private juce::Slider::Listener {
 public:
  SliderCustomComponent(CellHost& owner, long options, symbol* label);
  ~SliderCustomComponent() override;

  void resized() override;
  void setState() override;
  juce::Slider& slider() { return slider_; }

 private:
  void sliderValueChanged(juce::Slider*) override;
  juce::Slider slider_;
};

// The colour swatch: three or four floats (red, green, blue, alpha), or one dictionary with a
// fill description shown as its gradient.
class ColorCustomComponent : public DataTableComponent,
                             public juce::DragAndDropTarget,
                             private ColorProxyEditor {
 public:
  ColorCustomComponent(CellHost& owner, long options, symbol* label);
  ~ColorCustomComponent() override;

  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void paint(juce::Graphics& g) override;
  void setState() override;
  bool returnKeyPressed() override;
  void ownerClosing(bool forgood) override;

  bool isInterestedInDragSource(const SourceDetails& d) override;
  void itemDragEnter(const SourceDetails& d) override;
  void itemDragMove(const SourceDetails&) override {}
  void itemDragExit(const SourceDetails& d) override;
  void itemDropped(const SourceDetails& d) override;

  // The drag image: a square as high as the cell in the swatch colour, framed in black.
  juce::Image createColorBox() const;
  // The swatch rectangle inside the cell.
  juce::Rectangle<float> swatchBounds() const;
  // Opens the colour pop-up (nothing within 500 ms of its last hiding).
  void popUpColourSelector();

  juce::Colour colour() const { return colour_; }
  bool isFill() const { return isfill_; }
  bool dropHover() const { return drophover_; }
  bool popupOpen() const { return popupopen_; }
  object* colorWell() const { return well_; }
  t_colorcomponentproxy* proxy() const { return proxy_; }

 private:
  // ColorProxyEditor
  bool notifyBegin() override;
  void notifyEnd() override;
  void handleGradientColorChange(t_fillspec* spec, bool intransaction) override;
  void popupHiding() override;
  void forgetPopup() override;
  void hidePopup() override;
  CellHost& cellHost() override { return owner(); }

  void storeColour(const t_jrgba& c);
  void updateWell();
  void freePopup();

  juce::Colour colour_ = juce::Colours::white;
  bool inchange_ = false;
  bool popupopen_ = false;
  bool drophover_ = false;
  bool isfill_ = false;
  t_fillspec fill_{};
  bool dragged_ = false;
  // The hidden colour well of the pop-up, one per swatch: its box, object and patcher.
  t_jbox* wellbox_ = nullptr;
  object* well_ = nullptr;
  object* wellpatcher_ = nullptr;
  object* popup_ = nullptr;  // the "colorpopup" while it shows
  t_colorcomponentproxy* proxy_ = nullptr;
};

}  // namespace zub::dataview
