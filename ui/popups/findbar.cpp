/*
 * An inner text editor does the editing, while the field around it draws the background, focus
 * ring and clear cross. A text change reaches both the field, which updates the cross, and the
 * bar, which sends a message to its master. The cross empties the editor with notification, so
 * clearing takes the same route as typing, whereas text set by the program is silent. The bar
 * sizes its result labels to their text and therefore lays itself out again whenever a result
 * changes.
 */
#include "ui/popups/findbar.h"

#include <algorithm>
#include <cmath>

#include "graphics/gui/lookandfeel.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "ui/widgets/closebutton.h"

namespace zub::ui {

namespace {

juce::Colour findbar_named(const char* name, juce::Colour fallback) {
  // Starting from the fallback means it stands whenever the lookup leaves the colour untouched.
  juce::Colour c = fallback;
  jcolor_getjucecolor(gensym(name), c);
  return c;
}

juce::String findbar_tr(const char* text) {
  return juce::String::fromUTF8(zub::str_tr(text));
}

juce::Font findbar_font(int style) {
  return gui::ZubLookAndFeel::systemFont(14.0f, style);
}

}  // namespace

// ---- UnfocusedTextEditor

UnfocusedTextEditor::UnfocusedTextEditor() {
  // Keeps keyboard navigation from landing here; mouseDown turns focus on and focusLost turns it
  // off again.
  setWantsKeyboardFocus(false);
}

void UnfocusedTextEditor::mouseDown(const juce::MouseEvent& e) {
  if (!hasKeyboardFocus(false)) {
    // The order matters: a component that does not want focus cannot grab it, and the base class
    // should handle the click with focus already held.
    setWantsKeyboardFocus(true);
    grabKeyboardFocus();
  }
  juce::TextEditor::mouseDown(e);
}

void UnfocusedTextEditor::focusLost(FocusChangeType cause) {
  setWantsKeyboardFocus(false);
  juce::TextEditor::focusLost(cause);
}

// ---- ClearableTextEditor

ClearableTextEditor::ClearableTextEditor(bool unfocused) {
  if (unfocused)
    editor_ = std::make_unique<UnfocusedTextEditor>();
  else
    editor_ = std::make_unique<juce::TextEditor>();
  // The editor's own background and outlines are transparent because paint() draws the rounded
  // field behind it.
  editor_->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
  editor_->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
  editor_->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
  editor_->setColour(juce::TextEditor::highlightColourId,
                     findbar_named("standardappletexthilite", juce::Colour(0xffb5d5ff)));
  editor_->addListener(this);
  editor_->setPopupMenuEnabled(false);
  editor_->setIndents(5, 3);
  editor_->setFont(findbar_font(juce::Font::plain));
  addAndMakeVisible(*editor_);
}

ClearableTextEditor::~ClearableTextEditor() {
  editor_->removeListener(this);
}

// The text flag is worked out at once, so a field that already holds text shows its cross without
// waiting for an edit; setFindText relies on this. The editor's width follows only at the next
// resized().
void ClearableTextEditor::setHasClearButton(bool on) {
  clear_button_ = on;
  has_text_ = on && editor_->getTotalNumChars() > 0;
  repaint();
}

// Must match the circle drawn in paint(). For a field 250 wide and 20 high, the square runs from
// 232 to 244 across and from 4 to 16 down.
juce::Rectangle<int> ClearableTextEditor::clearButtonArea() const {
  const int w = getWidth(), h2 = getHeight() / 2;
  return {w - 18, h2 - 6, 12, 12};
}

void ClearableTextEditor::resized() {
  const int w = getWidth();
  // The limits keep the editor's width from going negative. At width 10 with both decorations on,
  // the glass takes 10 and the editor gets 0; at 250 with only the cross, the editor gets 232.
  const int x = glass_ ? std::min(w, 18) : 0;
  int width = w - x;
  if (clear_button_) width -= std::min(width, 18);
  editor_->setBounds(x, 0, width, getHeight());
}

void ClearableTextEditor::paint(juce::Graphics& g) {
  const int w = getWidth(), h = getHeight();
  // For a field 250 by 20 the radius is 8, half the height of the 16-high inner rectangle, so its
  // ends are fully round.
  const float radius = float(std::min(std::lround(0.4 * w), std::lround(0.4 * h)));
  const juce::Rectangle<float> field(2.0f, 2.0f, float(w - 4), float(h - 4));
  g.setColour(background_);
  g.fillRoundedRectangle(field, radius);
  // The argument includes child components, which is needed because the focus sits in the editor
  // and not in this component.
  if (editor_->hasKeyboardFocus(true)) {
    g.setColour(findbar_named("standardappletexthilite", juce::Colour(0xff6d9eeb)));
    g.drawRoundedRectangle(field, radius, 2.5f);
  }
  const int h2 = h / 2;
  if (glass_) {
    g.setColour(glass_colour_);
    g.drawEllipse(7.0f, float(h2 - 5), 8.0f, 8.0f, 2.0f);
    g.drawLine(14.0f, float(h2 + 2), 18.0f, float(h2 + 6), 2.0f);
  }
  if (showsClearCross()) {
    juce::Colour fill = findbar_named("patcher_io_connected_outside", juce::Colour(0xff8c8c8c));
    if (clear_pressed_) fill = fill.darker(0.4f);
    g.setColour(fill);
    g.fillEllipse(float(w - 18), float(h2 - 6), 12.0f, 12.0f);
    g.setColour(juce::Colours::white);
    g.drawLine(float(w - 15), float(h2 - 3), float(w - 9), float(h2 + 3), 1.0f);
    g.drawLine(float(w - 15), float(h2 + 3), float(w - 9), float(h2 - 3), 1.0f);
  }
}

void ClearableTextEditor::mouseDown(const juce::MouseEvent& e) {
  // The editor leaves 18 pixels free at the right, so presses on the cross arrive here. A press
  // only arms the cross; the text is cleared on release.
  if (clear_button_ && clearButtonArea().contains(e.getPosition())) {
    clear_pressed_ = true;
    repaint();
  }
}

void ClearableTextEditor::mouseUp(const juce::MouseEvent& e) {
  // The pressed state ends wherever the button is released, so dragging off the cross before
  // releasing cancels the clear.
  const bool was = clear_pressed_;
  clear_pressed_ = false;
  if (was) {
    repaint();
    // The editor tells its listeners of the change, so the bar's master hears of it.
    if (clearButtonArea().contains(e.getPosition())) editor_->setText("", true);
  }
}

void ClearableTextEditor::focusOfChildComponentChanged(FocusChangeType) {
  // The focus ring belongs to this component while the focus belongs to its child, so the change
  // has to be repainted from here.
  repaint();
}

void ClearableTextEditor::textEditorTextChanged(juce::TextEditor& editor) {
  if (!clear_button_) return;
  const bool now = editor.getTotalNumChars() > 0;
  // Only a switch between empty and not empty changes the cross: typing "a" into an empty field
  // repaints, going on to "ab" does not.
  if (now != has_text_) {
    has_text_ = now;
    repaint();
  }
}

// ---- the bar's buttons and labels

UnderlinedButton::UnderlinedButton(const juce::String& text) : juce::HyperlinkButton(text, {}) {
  setColour(juce::HyperlinkButton::textColourId, juce::Colours::white);
}

FindComponentLabel::FindComponentLabel(FindComponent& bar, const juce::String& name,
                                       bool underlined)
    : juce::Label(name, {}), bar_(bar) {
  // The name given to the base class is the component's name, not its text; the label stays empty
  // until a result is set.
  juce::Font font = gui::ZubLookAndFeel::systemFont(14.0f, juce::Font::plain);
  if (underlined) font.setUnderline(true);
  setFont(font);
  setColour(juce::Label::textColourId, juce::Colours::white);
}

void FindComponentLabel::mouseDown(const juce::MouseEvent&) {
  bar_.findComponentLabelClicked(this);
}

// ---- FindComponent

FindComponent::FindComponent(bool showSelectAll) : select_all_visible_(showSelectAll) {
  // An ordinary editor, not the click-to-focus kind, so that activateFind can give it the keyboard
  // focus.
  field_ = std::make_unique<ClearableTextEditor>(false);
  field_->setBackgroundColour(findbar_named("toolbar_enabled_off", juce::Colours::white));
  field_->setHasClearButton(true);
  field_->setHasMagnifyingGlass(false);
  field_->setMargins(5, 1);
  field_->getEditor().addListener(this);
  field_->addClearableTextEditorListener(this);
  // "Select All" is made even when it is not shown, because layout and enabling use it without a
  // null test.
  select_all_ = std::make_unique<UnderlinedButton>(findbar_tr("Select All"));
  prev_ = std::make_unique<UnderlinedButton>(findbar_tr("Prev"));
  next_ = std::make_unique<UnderlinedButton>(findbar_tr("Next"));
  done_ = std::make_unique<CloseButton>(findbar_tr("Done"));
  result1_ = std::make_unique<FindComponentLabel>(*this, "TopResults", false);
  result2_ = std::make_unique<FindComponentLabel>(*this, "SubpatcherResults", true);
  for (juce::Button* b :
       {static_cast<juce::Button*>(select_all_.get()), static_cast<juce::Button*>(prev_.get()),
        static_cast<juce::Button*>(next_.get()), static_cast<juce::Button*>(done_.get())})
    b->addListener(this);
  addAndMakeVisible(*result1_);
  addAndMakeVisible(*result2_);
  addAndMakeVisible(*field_);
  if (showSelectAll) addAndMakeVisible(*select_all_);
  addAndMakeVisible(*prev_);
  addAndMakeVisible(*next_);
  addAndMakeVisible(*done_);
  // Has to come last: the change of size calls resized(), which touches every child made above.
  setSize(0, 26);
}

FindComponent::~FindComponent() {
  field_->getEditor().removeListener(this);
}

juce::Button& FindComponent::doneButton() {
  return *done_;
}

// Hiding only detaches the button. resized() still counts its width, so "Prev" and "Next" keep
// their places.
void FindComponent::setSelectAllVisible(bool visible) {
  if (visible == select_all_visible_) return;
  select_all_visible_ = visible;
  if (visible)
    addAndMakeVisible(*select_all_);
  else
    removeChildComponent(select_all_.get());
}

void FindComponent::activateFind(bool activate) {
  if (!activate) return;
  juce::TextEditor& e = field_->getEditor();
  // With the old text selected, the first key typed replaces it.
  e.selectAll();
  e.grabKeyboardFocus();
}

juce::String FindComponent::getFindText() const {
  return field_->getEditor().getText();
}

void FindComponent::setFindText(const juce::String& text) {
  field_->getEditor().setText(text, false);
  // The field follows its own text, as a change through the editor would have told it.
  field_->setHasClearButton(field_->hasClearButton());
}

void FindComponent::setFindResult1Text(const juce::String& text) {
  result1_->setText(text, juce::dontSendNotification);
  // The label's width depends on its text, so the bar is laid out again.
  resized();
}

void FindComponent::setFindResult2Text(const juce::String& text) {
  result2_->setText(text, juce::dontSendNotification);
  // Result 1 is placed against the left edge of result 2, so a change here moves both labels.
  resized();
}

void FindComponent::setFindEnablement(bool enabled) {
  select_all_->setEnabled(enabled);
  next_->setEnabled(enabled);
  prev_->setEnabled(enabled);
}

// Between the limits the field takes a third of the space: 600 gives 200. The steps meet without a
// jump, as 300 / 3 is 100 and 752 / 3 is 250 in whole numbers.
int FindComponent::searchFieldWidth(int available) {
  if (available > 752) return 250;
  if (available >= 300) return available / 3;
  return 100;
}

void FindComponent::resized() {
  const int w = getWidth(), h = getHeight();
  const juce::Font bold = findbar_font(juce::Font::bold);
  // Buttons are sized first, since the field gets its share of what they leave. The height is set
  // before the width is fitted to the text.
  for (UnderlinedButton* b : {select_all_.get(), prev_.get(), next_.get()}) {
    b->setFont(bold, false, juce::Justification::centredLeft);
    b->setSize(b->getWidth(), h - 6);
    b->changeWidthToFitText();
  }
  done_->setSize(13, 13);
  // With a bar 900 wide and "Select All", "Next", "Prev" and "Done" at 70, 40, 40 and 13, 697 is
  // left and the field becomes 232. "Select All" then starts at 242, "Prev" at 317 and "Next" at
  // 362.
  const int available =
      w - 40 - select_all_->getWidth() - next_->getWidth() - prev_->getWidth() - done_->getWidth();
  const int fieldWidth = searchFieldWidth(available);
  field_->setSize(fieldWidth, h - 6);
  // A label fits its text: the text's width, plus its own height and 6.
  for (FindComponentLabel* l : {result1_.get(), result2_.get()})
    l->setSize(l->getFont().getStringWidth(l->getText()) + (h - 6) + 6, h - 6);
  done_->setTopLeftPosition(w - 5 - 13, int(h / 2.0 - 6.5));
  field_->setTopLeftPosition(5, 3);
  const int sa = select_all_->getWidth();
  select_all_->setTopLeftPosition(fieldWidth + 10, 3);
  prev_->setTopLeftPosition(fieldWidth + sa + 15, 3);
  next_->setTopLeftPosition(fieldWidth + sa + prev_->getWidth() + 20, 3);
  // Result 2 ends at the same right edge as the "Done" button, which was added to the bar later
  // and so lies on top of the label's spare width.
  result2_->setTopLeftPosition(w - 5 - result2_->getWidth(), 2);
  result1_->setTopLeftPosition(result2_->getX() - result1_->getWidth(), 2);
}

void FindComponent::paint(juce::Graphics& g) {
  g.reduceClipRegion(getLocalBounds());
  // Under a look and feel of another type, the bar draws no background of its own.
  if (auto* lf = dynamic_cast<gui::ZubLookAndFeel*>(&getLookAndFeel()))
    lf->paintBarBackground(g, getWidth(), getHeight(), false, true);
}

// A missing or freed master, or one without a method of this name, is passed over silently, so a
// master may implement just the messages it needs.
void FindComponent::tell(const char* selector) {
  if (!master_ || !object_valid(master_)) return;
  symbol* s = gensym(selector);
  if (zgetfn(master_, s)) object_method(master_, s);
}

void FindComponent::textEditorTextChanged(juce::TextEditor&) {
  tell("findtextchanged");
}
void FindComponent::textEditorReturnKeyPressed(juce::TextEditor&) {
  tell("findreturnkeypressed");
}
void FindComponent::textEditorEscapeKeyPressed(juce::TextEditor&) {
  // Escape sends the same message as the "Done" button, so the master handles closing in one
  // place.
  tell("finddoneclicked");
}

void FindComponent::buttonClicked(juce::Button* button) {
  if (button == done_.get())
    tell("finddoneclicked");
  else if (button == select_all_.get())
    tell("findselectallclicked");
  else if (button == next_.get())
    tell("findnextclicked");
  else if (button == prev_.get())
    tell("findprevclicked");
}

void FindComponent::findComponentLabelClicked(FindComponentLabel* label) {
  if (!master_ || !object_valid(master_)) return;
  // Any label other than result 1 is taken as result 2.
  symbol* s = gensym(label == result1_.get() ? "findresults1clicked" : "findresults2clicked");
  method m = object_method_direct_getmethod(master_, s);
  if (!m) return;
  const juce::Rectangle<int> r = label->getScreenBounds();
  // The method is called directly with two doubles, so the master's method must take exactly those
  // after its object. They give the label's bottom left corner on the screen.
  zub::invoke<void*>(m, master_, double(r.getX()), double(r.getBottom()));
}

}  // namespace zub::ui
