// The search field and the find bar as components off the desktop: the bar's layout at three
// widths, its messages to the master (typing, the clear cross, Return, Escape and the buttons,
// the result labels), a bar without a master, and the clear cross that is never drawn while
// the field has no clear button.
#include "ui/popups/findbar.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/runtime/object.h"
#include "tests/ui/chrome/chrome_fixture.h"

namespace zub::test {
namespace {

using ui::ClearableTextEditor;
using ui::FindComponent;

class FindBar : public ::testing::Test {
 protected:
  ~FindBar() override {
    bar_.reset();
    if (master_) object_free(master_);
  }
  void make(bool selectAll = true, bool withMaster = true) {
    bar_ = std::make_unique<FindComponent>(selectAll);
    if (withMaster) {
      master_ = new_findmaster(&log_);
      bar_->setFindMaster(master_);
    }
    bar_->setSize(600, 26);
  }
  juce::MouseEvent at(juce::Component& c, juce::Point<int> p) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p.toFloat(),
                            juce::Time::getCurrentTime(), 1, false);
  }
  void type(const juce::String& text) {
    juce::TextEditor& e = bar_->searchField().getEditor();
    e.moveCaretToEnd();
    e.insertTextAtCaret(text);
    pump_toolkit();
  }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  std::unique_ptr<FindComponent> bar_;
  object* master_ = nullptr;
  FindMasterLog log_;
};

TEST(FindBarWidth, TheSearchFieldTakesAThirdOfWhatTheButtonsLeaveBetween100And250) {
  struct Case {
    int available, width;
  } cases[] = {{797, 250}, {753, 250}, {752, 250}, {397, 132},
               {300, 100}, {299, 100}, {197, 100}, {-50, 100}};
  for (const Case& c : cases)
    EXPECT_EQ(FindComponent::searchFieldWidth(c.available), c.width) << c.available;
}

TEST_F(FindBar, LaysOutAtThreeWidthsWithTheLabelsRightAligned) {
  make();
  bar_->setFindResult1Text("3 matches");
  bar_->setFindResult2Text("(1 in a subpatcher)");
  for (int w : {1000, 600, 400}) {
    bar_->setSize(w, 26);
    const int buttons = bar_->selectAllButton().getWidth() + bar_->prevButton().getWidth() +
                        bar_->nextButton().getWidth() + bar_->doneButton().getWidth();
    const int field = FindComponent::searchFieldWidth(w - 40 - buttons);
    EXPECT_EQ(bar_->searchField().getBounds(), juce::Rectangle<int>(5, 3, field, 20)) << w;
    EXPECT_EQ(bar_->doneButton().getBounds(), juce::Rectangle<int>(w - 18, 6, 13, 13)) << w;
    const int sa = bar_->selectAllButton().getWidth();
    EXPECT_EQ(bar_->selectAllButton().getX(), field + 10);
    EXPECT_EQ(bar_->prevButton().getX(), field + sa + 15);
    EXPECT_EQ(bar_->nextButton().getX(), field + sa + bar_->prevButton().getWidth() + 20);
    EXPECT_EQ(bar_->result2().getRight(), w - 5) << w;
    EXPECT_EQ(bar_->result1().getRight(), bar_->result2().getX()) << w;
    EXPECT_EQ(bar_->result1().getY(), 2);
  }
  // A new result text lays the bar out again: the labels stay right-aligned.
  bar_->setSize(600, 26);
  const int before = bar_->result2().getWidth();
  bar_->setFindResult2Text("(12 subpatchers have matches)");
  EXPECT_GT(bar_->result2().getWidth(), before);
  EXPECT_EQ(bar_->result2().getRight(), 595);
  EXPECT_EQ(bar_->result1().getRight(), bar_->result2().getX());
  // The Select All width counts whether or not the button is shown.
  const juce::Rectangle<int> prev = bar_->prevButton().getBounds();
  bar_->setSelectAllVisible(false);
  bar_->resized();
  EXPECT_EQ(bar_->prevButton().getBounds(), prev);
  EXPECT_EQ(bar_->selectAllButton().getParentComponent(), nullptr);
}

TEST_F(FindBar, TypingAndTheClearCrossEachTellTheMasterOnce) {
  make();
  ClearableTextEditor& field = bar_->searchField();
  EXPECT_FALSE(field.showsClearCross());
  type("f");
  type("o");
  EXPECT_EQ(log_.count("findtextchanged"), 2);
  EXPECT_TRUE(field.showsClearCross());
  EXPECT_EQ(bar_->getFindText(), "fo");

  // Down outside the cross and up inside it clears nothing; down and up on it clears.
  const juce::Point<int> cross = field.clearButtonArea().getCentre();
  field.mouseDown(at(field, {5, 5}));
  field.mouseUp(at(field, cross));
  pump_toolkit();
  EXPECT_EQ(bar_->getFindText(), "fo");
  field.mouseDown(at(field, cross));
  field.mouseUp(at(field, cross));
  pump_toolkit();
  EXPECT_EQ(bar_->getFindText(), "");
  EXPECT_EQ(log_.count("findtextchanged"), 3);
  EXPECT_FALSE(field.showsClearCross());

  // Setting the text tells no one.
  bar_->setFindText("foo");
  pump_toolkit();
  EXPECT_EQ(log_.count("findtextchanged"), 3);
  EXPECT_TRUE(field.showsClearCross());
}

TEST_F(FindBar, KeysAndButtonsSendTheirMessages) {
  make();
  juce::TextEditor& e = bar_->searchField().getEditor();
  e.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
  e.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
  pump_toolkit();
  struct Case {
    juce::Button* button;
    const char* message;
  } cases[] = {{&bar_->doneButton(), "finddoneclicked"},
               {&bar_->selectAllButton(), "findselectallclicked"},
               {&bar_->nextButton(), "findnextclicked"},
               {&bar_->prevButton(), "findprevclicked"}};
  for (const Case& c : cases) {
    c.button->triggerClick();
    pump_toolkit();
  }
  EXPECT_EQ(log_.heard, (std::vector<std::string>{"findreturnkeypressed", "finddoneclicked",
                                                  "finddoneclicked", "findselectallclicked",
                                                  "findnextclicked", "findprevclicked"}));
  // The labels report their left and bottom edges on the screen.
  log_.heard.clear();
  bar_->setFindResult1Text("3 matches");
  bar_->setFindResult2Text("(1 in a subpatcher)");
  for (juce::Label* l : {&bar_->result1(), &bar_->result2()}) l->mouseDown(at(*l, {2, 2}));
  const juce::Rectangle<int> r1 = bar_->result1().getScreenBounds(),
                             r2 = bar_->result2().getScreenBounds();
  EXPECT_EQ(log_.heard,
            (std::vector<std::string>{"findresults1clicked " + std::to_string(r1.getX()) + " " +
                                          std::to_string(r1.getBottom()),
                                      "findresults2clicked " + std::to_string(r2.getX()) + " " +
                                          std::to_string(r2.getBottom())}));
  // Disabled buttons do not click.
  bar_->setFindEnablement(false);
  EXPECT_FALSE(bar_->nextButton().isEnabled());
  EXPECT_FALSE(bar_->selectAllButton().isEnabled());
  EXPECT_TRUE(bar_->doneButton().isEnabled());
}

TEST_F(FindBar, WithoutAMasterNothingIsSentAndNothingFails) {
  make(true, false);
  type("foo");
  bar_->searchField().getEditor().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
  bar_->nextButton().triggerClick();
  pump_toolkit();
  bar_->result2().mouseDown(at(bar_->result2(), {1, 1}));
  EXPECT_TRUE(log_.heard.empty());
  // A master that was freed is not called either.
  master_ = new_findmaster(&log_);
  bar_->setFindMaster(master_);
  object_free(master_);
  master_ = nullptr;
  type("x");
  EXPECT_TRUE(log_.heard.empty());
}

TEST_F(FindBar, TheClearCrossIsNeverDrawnWithoutTheClearButton) {
  ClearableTextEditor field(false);
  field.setSize(200, 22);
  field.getEditor().setText("foo", true);
  pump_toolkit();
  EXPECT_FALSE(field.showsClearCross());
  // Nothing is drawn over the field's background where the cross would be.
  field.setBackgroundColour(juce::Colours::white);
  const juce::Image image = field.createComponentSnapshot(field.getLocalBounds(), false, 1.0f);
  const juce::Rectangle<int> cross = field.clearButtonArea();
  EXPECT_EQ(image.getPixelAt(cross.getCentreX(), cross.getCentreY()).getARGB(), 0xffffffffu);
  // And a press there clears nothing.
  field.mouseDown(at(field, cross.getCentre()));
  field.mouseUp(at(field, cross.getCentre()));
  pump_toolkit();
  EXPECT_EQ(field.getEditor().getText(), "foo");
  // The editor leaves room for the cross only with the button, and for the glass with it.
  field.resized();
  EXPECT_EQ(field.getEditor().getBounds(), juce::Rectangle<int>(0, 0, 200, 22));
  field.setHasClearButton(true);
  field.setHasMagnifyingGlass(true);
  field.resized();
  EXPECT_EQ(field.getEditor().getBounds(), juce::Rectangle<int>(18, 0, 164, 22));
  EXPECT_TRUE(field.showsClearCross());
}

}  // namespace
}  // namespace zub::test
