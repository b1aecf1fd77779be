// The info button and the click screen of a data view.
#include "ui/dataview/infobutton.h"

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "ui/dataview/services.h"

namespace zub::dataview {

InfoButtonComponent::InfoButtonComponent(CellHost& owner, juce::Rectangle<int> screen,
                                         juce::Colour text, juce::Colour fill)
    : owner_(owner), text_(text), fill_(fill) {
  // The ellipse leaves the corners of the bounds unpainted, so whatever lies behind them has to
  // show through.
  setOpaque(false);
  setBounds(screen);
}

// The timer stops before the members go, so no tick can run on a half-destroyed button.
InfoButtonComponent::~InfoButtonComponent() { stopTimer(); }

void InfoButtonComponent::timerCallback() {
  if (isOnDesktop()) return;
  addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
  setVisible(true);
}

void InfoButtonComponent::paint(juce::Graphics& g) {
  // The shade depends on where the mouse is, which is why mouseEnter and mouseExit both end in a
  // repaint.
  g.setColour(isMouseOver() ? fill_.darker(0.3f) : fill_);
  g.fillEllipse(getLocalBounds().toFloat());
  symbol* name = zub::hook(&DataViewServices::systemfontsym)();
  g.setColour(text_);
  g.setFont(juce::Font(cell_juce_text(name ? name->name : "Arial"), 11.5f,
                       juce::Font::bold | juce::Font::italic));
  // The text box starts one pixel down and is one pixel shorter: in a button 16 high it runs from
  // 1 to 16, ending at the lower edge.
  g.drawText("i", juce::Rectangle<int>(0, 1, getWidth(), getHeight() - 1),
             juce::Justification::centred, false);
}

void InfoButtonComponent::mouseEnter(const juce::MouseEvent&) {
  showBubble();
  repaint();
}

void InfoButtonComponent::mouseExit(const juce::MouseEvent&) {
  bubble_ = false;
  bubbletext_.clear();
  repaint();
}

void InfoButtonComponent::showBubble() {
  const std::string clue = owner_.getCellClue(cell_);
  if (clue.empty()) return;
  bubble_ = true;
  bubbletext_ = cell_juce_text(clue);
}

DataViewClickScreenComponent::DataViewClickScreenComponent(juce::Component& view,
                                                           t_colorcomponentproxy* proxy)
    : proxy_(proxy) {
  // The screen itself takes the clicks; the second argument keeps them from any children.
  setInterceptsMouseClicks(true, false);
  setBounds(view.getLocalBounds());
  view.addAndMakeVisible(this);
  // False brings the screen to the front without taking the keyboard focus.
  toFront(false);
}

DataViewClickScreenComponent::~DataViewClickScreenComponent() {
  // The parent is null when the view was destroyed first.
  if (auto* p = getParentComponent()) p->removeChildComponent(this);
}

void DataViewClickScreenComponent::mouseDown(const juce::MouseEvent&) {
  if (proxy_) object_method(proxy_, gensym("clickinscreen"));
}

}  // namespace zub::dataview
