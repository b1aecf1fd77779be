// The completion popup of object boxes: while the user types into a box, a small window below
// the box lists what the typed text may become. While the caret is in the first word it offers
// class and abstraction names (ranked: the exact match, recently typed names, the preferred
// names of "winners.json") and writes the best one into the box at once, its added part
// highlighted; past the first word it lists the typed class's arguments and attributes, with a
// description area below the list. The names, kinds, class information and the way a chosen
// name goes into the text all come from the box's query object through its completion messages;
// the window decides what to show and edits the box text.
//
// The window is a temporary desktop window that takes no keys: the box's editor keeps the
// keyboard focus and hands the popup the keys, clicks and text changes it needs. With no window
// manager it is placed by us, below the editor. Moving the editor or its window closes the list;
// resizing does not.
//
// The query object answers byte offsets into UTF-8 texts; the editor counts characters: every
// offset is converted on the way in and out.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "kernel/services.h"
#include "patcher/completionrecords.h"
#include "ui/widgets/closebutton.h"
#include "ui/widgets/hierarchicallistbox.h"

struct object;
struct symbol;

namespace zub::ui {

// Where the description area's text is laid out. The markup layout of the reference system
// fills these; until then the description shows its text plain, links inert.
struct CompletionServices {
  // A new component showing descriptions (the caller owns it). Default: a plain text view.
  juce::Component* (*description_new)();
  // Shows the description text (UTF-8, may hold markup) in a component description_new made.
  // Default: the text as it stands.
  void (*description_settext)(juce::Component* description, const char* text);
};
CompletionServices& completion_services();

class AutoCompletionComponent;

// The window's content: the list, and below it (in argument and attribute modes) the
// description area, 60 pixels high.
class AutoCompletionContentComp : public juce::Component {
 public:
  AutoCompletionContentComp(HierarchicalListBox& list, AutoCompletionComponent& owner);
  ~AutoCompletionContentComp() override;

  void resized() override;
  void paint(juce::Graphics& g) override;
  void setShowDescription(bool show);
  bool showsDescription() const { return showDescription_; }
  // Does nothing while the description area is hidden.
  void setDescriptionText(const juce::String& text);
  juce::Component* description() const { return description_.get(); }

 private:
  HierarchicalListBox& list_;
  AutoCompletionComponent& owner_;
  std::unique_ptr<juce::Component> description_;
  bool showDescription_ = false;
};

class AutoCompletionComponent : public juce::ResizableWindow,
                                public HierarchicalListBoxModel,
                                public juce::TextEditor::Listener,
                                public juce::ComponentMovementWatcher,
                                public juce::Button::Listener {
 public:
  // `query` answers the completion messages (not owned); `verticalOffset` is the extra distance
  // between the editor's bottom and the window.
  AutoCompletionComponent(juce::TextEditor& editor, object* query, double verticalOffset);
  ~AutoCompletionComponent() override;

  // A window that never takes the keyboard: the keys stay with the box's editor, also when
  // the toolkit makes the window again (as keeping it on top does here).
  int getDesktopWindowStyleFlags() const override;

  // ---- What the box's text field calls. ----
  void tryToComplete(bool autofill);
  // Keys after the editor handled them (and Up, Down and Tab instead of it while the list
  // shows).
  void notifyKeyPressed(const juce::KeyPress& key);
  // The space bar: accepts the inline completion when the preference says so; the space is
  // typed all the same (answers false).
  bool handleSpaceBar();
  void notifyMouseDown();
  void notifyTextChanged();
  bool listBoxVisible() const { return listBox_ != nullptr; }
  // The text to commit instead of the editor's when editing ends: none (the editor's stands).
  juce::String getActualText();

  // ---- State, for the box's text field and for tests. ----
  int getTokenMode() const { return tokenMode_; }
  HierarchicalListBox* getListBox() const { return listBox_.get(); }
  AutoCompletionContentComp* getContent() const { return contentComp_.get(); }
  CloseButton& getCloseButton() { return closeButton_; }
  const juce::String& getQueryText() const { return queryText_; }
  // The process-wide remembered list size and open sections, forgotten (for tests).
  static void forgetProcessState();

  // ---- HierarchicalListBoxModel ----
  int getNumSections() override;
  bool getSelectionIsCircular() override { return true; }
  bool getTopIsSelectable() override { return tokenMode_ == 0; }
  Section getSectionAtIndex(int index) override;
  bool isSectionOpen(Section section) override;
  bool isSectionHeaderVisible(Section) override { return tokenMode_ != 0; }
  bool getSectionHeaderShowItemCount(Section) override { return tokenMode_ == 0; }
  int getSectionDefaultShowingItemCount(Section) override { return tokenMode_ == 0 ? 5 : 0; }
  bool otherKeyPressed(const juce::KeyPress&, int) override { return false; }
  int getRowHeight() override { return 20; }
  void sectionItemClicked(Section section, int row, const juce::MouseEvent& e) override;
  void sectionItemDoubleClicked(Section section, int row, const juce::MouseEvent& e) override;
  void selectedRowsChangedInSection(Section section, int row) override;
  void getSectionItem(Section section, int row, juce::Image& icon, juce::Image* secondIcon,
                      juce::String& name, juce::String& description) override;
  int getNumRowsForSection(Section section) override;
  juce::String getSectionHeaderName(Section section) override;
  void sectionSetOpen(Section section, bool open) override;
  void topWasSelected() override;
  bool sectionShowsAll(Section) override { return true; }
  void sectionSetShowsAll(Section, bool) override {}
  juce::Colour getSectionItemTextColour(Section, int, bool) override;
  juce::Colour getSectionItemBackgroundColour(Section section, int row, bool selected) override;
  bool paintSectionHeader(Section section, juce::Graphics& g, int width, int height,
                          bool selected) override;
  void paintBackground(juce::Graphics& g, int x, int y, int width, int height) override;

  // ---- TextEditor::Listener ----
  void textEditorTextChanged(juce::TextEditor&) override;
  void textEditorFocusLost(juce::TextEditor&) override {}
  void textEditorReturnKeyPressed(juce::TextEditor&) override;
  void textEditorEscapeKeyPressed(juce::TextEditor&) override;

  // ---- ComponentMovementWatcher ----
  void componentPeerChanged() override {}
  void componentVisibilityChanged() override {}
  void componentMovedOrResized(bool wasMoved, bool wasResized) override;
  void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

  // ---- Button::Listener ----
  void buttonClicked(juce::Button*) override;

  // ---- The window ----
  void resized() override;
  void paint(juce::Graphics& g) override;
  juce::BorderSize<int> getBorderThickness() override { return {}; }
  juce::BorderSize<int> getContentComponentBorder() override { return {0, 0, 20, 0}; }

 private:
  struct Query {
    symbol** names = nullptr;
    symbol** kinds = nullptr;
    long count = 0;
  };
  void replaceQuery(Query& q, long count, symbol** names, symbol** kinds);
  void nameCompletion(const std::string& token);
  bool runNameQuery(const std::string& word, long mode, Query& into, bool rank);
  void argumentCompletion(const std::string& token, int previousMode);
  void attributeCompletion(const std::string& token, int previousMode);
  void getNameInfo(const std::string& className);
  void freeNameInfo();
  void markAttributes();
  int autofill(int mode, const juce::String& token);
  int autocomplete(const juce::String& name);
  void autocompleteWithSelectedRow();
  void argumentsAttributesAutocompleteWithSelectedRow(Section section, int row);
  void updateDescription(Section section, int row);
  void setDescription(const juce::String& text);
  void jumpToEnd();
  void updateListBox(const juce::String& token, bool show);
  void showListBox();
  void updateComponentBounds();
  void removeListBox();
  void adjustWindowPosition();
  void setEditorText(const juce::String& text);
  const Query* queryOf(Section section) const;
  const patcher::CompletionAttributeInfo* matchedAttribute(int row) const;

  juce::TextEditor& editor_;
  object* queryObject_;
  std::unique_ptr<HierarchicalListBox> listBox_;
  std::unique_ptr<AutoCompletionContentComp> contentComp_;
  CloseButton closeButton_;
  juce::Component* topLevel_ = nullptr;
  juce::String queryText_;
  Query textCompletionQuery_;
  Query descriptionsQuery_;
  int bestIndex_ = -1;
  int tokenMode_ = 0;
  bool suppressAutofill_ = false;
  bool hasNameInfo_ = false;
  std::string infoClassName_;
  patcher::CompletionArgumentInfo* argumentInfo_ = nullptr;
  long argumentCount_ = 0;
  patcher::CompletionAttributeInfo* attributeInfo_ = nullptr;
  long attributeCount_ = 0;
  int matchingAttributeCount_ = 0;
  std::string attributePrefix_;
  int lastEditorHeight_ = 0;
  double verticalOffset_;
  bool settingText_ = false;
  bool inlineCompletion_ = false;
  bool typedTextDiffers_ = false;
  bool spaceBarAccepts_ = true;
  bool placingContent_ = false;
  // The text the popup last put into the editor.
  juce::String ownText_;
  // The text last handed to "tokenmode": its answer points into it.
  std::string tokenBuffer_;
};

}  // namespace zub::ui

namespace zub {
ZUB_SERVICE_TABLE(ui::CompletionServices)
}  // namespace zub
