// A list box whose rows are grouped into sections. Each section may show a header row (a
// disclosure triangle, its name, an item count and a "Show More" / "Show Less" switch); a
// closed section shows only its header, and an open one may show only its first rows until
// the user asks for all of them. Everything shown and every user action goes to a model; the
// box keeps nothing but the model pointer and an index of the flat rows.
//
// Sections are opaque handles that only the model understands (null: no section). The box
// asks for them by index. A user that changes the model's data calls the box's
// `updateContent`, which rebuilds the flat rows.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/sectionrows.h"

namespace zub::ui {

class HierarchicalListBoxModel {
 public:
  using Section = void*;

  virtual ~HierarchicalListBoxModel();

  virtual int getNumSections() { return 0; }
  virtual Section getSectionAtIndex(int) { return nullptr; }
  virtual bool sectionHeaderIsSelectable(Section) { return false; }
  virtual bool isSectionOpen(Section) { return false; }
  virtual void sectionSetOpen(Section, bool) {}
  virtual bool sectionShowsAll(Section) { return false; }
  virtual void sectionSetShowsAll(Section, bool) {}
  virtual bool isSectionHeaderVisible(Section) { return false; }
  // The selection stepped above the first row (with a selectable top).
  virtual void topWasSelected() {}
  virtual int getNumRowsForSection(Section) { return 0; }
  // Whether the header offers the switch: the section has more rows than its default count.
  virtual bool sectionShowsMoreOrLess(Section section);
  virtual juce::String getSectionHeaderName(Section) { return {}; }
  // How many rows an open section shows until it shows all (0: all of them).
  virtual int getSectionDefaultShowingItemCount(Section) { return 20; }
  // "Show Less" while the section shows all, else "Show More", translated.
  virtual juce::String getSectionHeaderShowMoreText(Section section);
  virtual bool getSectionHeaderShowItemCount(Section) { return true; }
  virtual juce::Image getSectionHeaderIcon(Section) { return {}; }
  virtual juce::Font getSectionHeaderFont(Section);
  // The row's icon, name and description; the second image is the model's to fill or leave.
  virtual void getSectionItem(Section section, int row, juce::Image& icon, juce::Image* secondIcon,
                              juce::String& name, juce::String& description);
  virtual juce::Font getSectionItemFont(Section section, int row);
  virtual void sectionOpeningChanged(Section) {}
  virtual void sectionShowingAllChanged(Section) {}
  virtual void sectionItemSelected(Section, int) {}
  virtual void sectionItemClicked(Section, int, const juce::MouseEvent&) {}
  virtual void sectionItemDoubleClicked(Section, int, const juce::MouseEvent&) {}
  virtual void sectionHeaderSelected(Section) {}
  // True: the model handled the click on the header and the box does nothing.
  virtual bool sectionHeaderClicked(Section, const juce::MouseEvent&) { return false; }
  virtual bool sectionHeaderDoubleClicked(Section, const juce::MouseEvent&) { return false; }
  virtual void selectedRowsChangedInSection(Section, int) {}
  // True: the model painted the row itself.
  virtual bool paintSectionRowItem(Section, int, juce::Graphics&, int, int, bool) { return false; }
  virtual bool paintSectionHeader(Section, juce::Graphics&, int, int, bool) { return false; }
  virtual void drawDisclosureTriangle(Section section, juce::Graphics& g, int width, int height,
                                      bool open, bool selected, bool flag);
  virtual void drawMoreOrLess(Section section, juce::Graphics& g, int width, int height);
  // A component for an item row, under the toolkit's contract for row components.
  virtual juce::Component* refreshComponentForSectionRow(Section section, int row, bool selected,
                                                         juce::Component* existing);
  virtual juce::Colour getSectionHeaderBackgroundColour(Section, bool) {
    return juce::Colours::lightgrey;
  }
  virtual juce::Colour getSectionHeaderTextColour(Section, bool) { return juce::Colours::darkgrey; }
  virtual juce::Colour getSectionItemTextColour(Section, int, bool) { return juce::Colours::black; }
  virtual juce::Colour getSectionItemBackgroundColour(Section section, int row, bool selected);
  virtual int getRowHeight() { return 20; }
  virtual bool otherKeyPressed(const juce::KeyPress&, int) { return false; }
  virtual void deleteKeyPressed(Section, int) {}
  virtual void returnKeyPressed(Section, int) {}
  virtual bool getSelectionIsCircular() { return true; }
  virtual bool getTopIsSelectable() { return false; }
  virtual juce::String getSectionDragSourceDescription(Section, const juce::SparseSet<int>&) {
    return {};
  }
  virtual void paintBackground(juce::Graphics&, int, int, int, int) {}
};

class HierarchicalListBox : public juce::ListBox, public juce::ListBoxModel {
 public:
  using Section = HierarchicalListBoxModel::Section;

  // The model must outlive the box.
  HierarchicalListBox(const juce::String& componentName, HierarchicalListBoxModel* model);
  ~HierarchicalListBox() override;

  virtual HierarchicalListBoxModel* getModel() const;
  int getNumRows() override;
  void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
  void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
  void listBoxItemDoubleClicked(int row, const juce::MouseEvent& e) override;
  // Up and down step the selection over the acceptable rows; other keys go to the model.
  virtual bool otherKeyPressed(const juce::KeyPress& key, int lastRowSelected);
  void deleteKeyPressed(int lastRowSelected) override;
  void returnKeyPressed(int lastRowSelected) override;
  virtual void selectNext();
  virtual void selectPrevious();
  juce::Component* refreshComponentForRow(int row, bool selected,
                                          juce::Component* existing) override;
  juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;
  void selectedRowsChanged(int lastRowSelected) override;
  virtual void paintBackground(juce::Graphics& g, int x, int y, int width, int height);

  // Whether a row may stay selected; refused rows leave the selection before the model hears
  // of it. Every row may.
  virtual bool rowCanBeSelected(int row);

  // Rebuilds the flat rows from the model, then the toolkit's content.
  void updateContent();

  void rowToSectionAndRow(int row, Section& section, int& rowInSection, bool& isHeader);
  int sectionAndRowToRow(Section section, int rowInSection);
  int sectionRowCount(Section section);
  void toggleHeaderOpen(Section section);
  void setHeaderOpen(Section section, bool open);
  void toggleMoreOrLess(Section section);
  void scrollToSectionHeader(Section section);
  // The selected flat rows as rows of one section (that of the last range's first row).
  const juce::SparseSet<int>& transformRows(const juce::SparseSet<int>& rows, Section& section);

  bool keyPressed(const juce::KeyPress& key) override;
  // The box paints its background and the model's behind the rows, through the viewport.
  void paint(juce::Graphics& g) override;
  void colourChanged() override;

 private:
  bool acceptable(int row);
  void select(const sectionrows::Step& step);
  void sectionsChanged();

  HierarchicalListBoxModel* model_;
  sectionrows::Index<HierarchicalListBoxModel> index_;
  juce::SparseSet<int> transformed_;
};

}  // namespace zub::ui
