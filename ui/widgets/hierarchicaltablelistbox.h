// The table form of the sectioned list box: a table list box (rows of cells under a column
// header) whose rows are grouped into sections with header rows, open and closed sections and
// a show-more switch. A section's header row is drawn by a component of its own that spans the
// whole width of the table. Flat rows and row addresses are those of the sectioned list box;
// everything shown and every user action goes to the model.
//
// Beyond the toolkit's table the box gives its model the pointer entering, leaving and moving
// over cells (a mouse listener on the viewport), cell tooltips, the key hooks and a background
// painter.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "ui/widgets/sectionrows.h"

namespace zub::ui {

class HierarchicalTableListBoxModel {
 public:
  using Section = void*;

  virtual ~HierarchicalTableListBoxModel();

  virtual int getNumSections() = 0;
  virtual Section getSectionAtIndex(int index) = 0;
  virtual bool sectionHeaderIsSelectable(Section) { return false; }
  virtual bool isSectionOpen(Section section) = 0;
  virtual void sectionSetOpen(Section section, bool open) = 0;
  virtual bool sectionShowsAll(Section section) = 0;
  virtual void sectionSetShowsAll(Section, bool) {}
  virtual bool isSectionHeaderVisible(Section section) = 0;
  virtual void topWasSelected() {}
  virtual bool sectionHeaderDrawsGradient(Section section) = 0;
  virtual int getNumRowsForSection(Section section) = 0;
  virtual bool sectionShowsMoreOrLess(Section section);
  virtual juce::String getSectionHeaderName(Section section) = 0;
  virtual int getSectionDefaultShowingItemCount(Section section) = 0;
  // "Show First %d Results" while the section shows all, else "Show %d More" with the rows
  // beyond the default count.
  virtual juce::String getSectionHeaderShowMoreText(Section section);
  virtual juce::Image getSectionHeaderIcon(Section section) = 0;
  virtual juce::Font getSectionHeaderFont(Section section) = 0;
  virtual void paintSectionCell(juce::Graphics& g, Section section, int row, int columnId,
                                int width, int height, bool selected) = 0;
  virtual void paintSectionRowBackground(juce::Graphics& g, Section section, int row, int width,
                                         int height, bool selected) = 0;
  virtual juce::Component* refreshComponentForSectionCell(Section section, int row, int columnId,
                                                          bool selected,
                                                          juce::Component* existing) = 0;
  virtual void sectionOpeningChanged(Section) {}
  virtual void sectionShowsAllChanged(Section) {}
  virtual void sectionHeaderSelected(Section) {}
  virtual bool sectionHeaderClicked(Section, const juce::MouseEvent&) { return false; }
  virtual bool sectionHeaderDoubleClicked(Section, const juce::MouseEvent&) { return false; }
  virtual void sectionCellClicked(Section section, int row, int columnId,
                                  const juce::MouseEvent& e) = 0;
  virtual void sectionCellDoubleClicked(Section section, int row, int columnId,
                                        const juce::MouseEvent& e) = 0;
  virtual void backgroundClicked() = 0;
  virtual void sortOrderChanged(int columnId, bool forwards) = 0;
  virtual juce::String getSectionCellTooltip(Section section, int row, int columnId) = 0;
  virtual juce::String getSectionDragSourceDescription(Section section,
                                                       const juce::SparseSet<int>& rows) = 0;
  virtual void mouseEnteredSectionCell(Section section, int row, int columnId,
                                       const juce::MouseEvent& e) = 0;
  virtual void mouseExitedSectionCell(Section section, int row, int columnId,
                                      const juce::MouseEvent& e) = 0;
  virtual void mouseMovedInSectionCell(Section section, int row, int columnId,
                                       const juce::MouseEvent& e) = 0;
  virtual void paintBackground(juce::Graphics& g, int x, int y, int width, int height) = 0;
  virtual void returnKeyPressedInSection(Section section, int row) = 0;
  virtual void deleteKeyPressedInSection(Section section, int row) = 0;
  virtual bool otherKeyPressedInSection(const juce::KeyPress& key, Section section, int row) = 0;
  virtual bool keyPressedWhenNothingSelected(const juce::KeyPress& key) = 0;
  virtual bool ignoreAllKeyPresses() = 0;
  virtual juce::Colour getSectionHeaderBackgroundColour(Section section, bool selected) = 0;
  virtual juce::Colour getSectionHeaderTextColour(Section section, bool selected) = 0;
  virtual juce::Colour getSectionItemTextColour(Section, int, bool) { return juce::Colours::black; }
  virtual juce::Colour getSectionItemBackgroundColour(Section section, int row, bool selected) = 0;
  // Whether the header draws a line along its top and one along its bottom.
  virtual void getSectionHeaderOutline(bool& topLine, bool& bottomLine) = 0;
  virtual int getRowHeight() { return 20; }
  virtual void selectedRowsChangedInSection(Section section, int row) = 0;
  virtual int getColumnAutoSizeWidthForSection(Section section, int columnId) = 0;

  // Read by the box directly: whether stepping wraps around, and whether stepping above the
  // first row selects "the top" (`topWasSelected`).
  bool selectionIsCircular = true;
  bool topIsSelectable = false;
};

class HierarchicalTableListBox;

// The header row of a section: made by the box for the row's first visible column, it widens
// itself to the whole table.
class HTLBSectionHeaderComponent : public juce::Component {
 public:
  using Section = HierarchicalTableListBoxModel::Section;

  HTLBSectionHeaderComponent(int row, HierarchicalTableListBox& box,
                             HierarchicalTableListBoxModel& model, Section section, bool selected);
  ~HTLBSectionHeaderComponent() override;

  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  void paint(juce::Graphics& g) override;
  void resized() override;
  virtual void drawDisclosureTriangle(juce::Graphics& g, bool open);

  // The header takes a new row of the same box (the table refreshes it in place).
  void reuse(int row, Section section, bool selected);

  int getRow() const { return row_; }
  Section getSection() const { return section_; }
  bool isSelected() const { return selected_; }
  // Where the show-more text starts, as last painted (0 before).
  int getShowMoreStart() const { return show_more_x_; }
  // Whether a press or double click is being handled right now.
  bool isHandlingMouse() const { return handling_ > 0; }

 private:
  int row_;
  HierarchicalTableListBox& box_;
  HierarchicalTableListBoxModel& model_;
  Section section_;
  bool selected_;
  bool resizing_ = false;
  int show_more_x_ = 0;
  int handling_ = 0;
};

class HierarchicalTableListBox : public juce::TableListBox, public juce::TableListBoxModel {
 public:
  using Section = HierarchicalTableListBoxModel::Section;

  // The model must outlive the box.
  HierarchicalTableListBox(const juce::String& componentName, HierarchicalTableListBoxModel* model);
  ~HierarchicalTableListBox() override;

  HierarchicalTableListBoxModel* getSectionModel() const { return model_; }

  int getNumRows() override;
  virtual void paintBackground(juce::Graphics& g, int x, int y, int width, int height);
  void selectedRowsChanged(int lastRowSelected) override;
  void deleteKeyPressed(int lastRowSelected) override;
  void returnKeyPressed(int lastRowSelected) override;
  void backgroundClicked(const juce::MouseEvent& e) override;
  virtual bool otherKeyPressed(const juce::KeyPress& key, int lastRowSelected);
  virtual bool ignoreAllKeyPresses();
  void paintRowBackground(juce::Graphics& g, int row, int width, int height,
                          bool selected) override;
  void paintCell(juce::Graphics& g, int row, int columnId, int width, int height,
                 bool selected) override;
  juce::Component* refreshComponentForCell(int row, int columnId, bool selected,
                                           juce::Component* existing) override;
  void cellClicked(int row, int columnId, const juce::MouseEvent& e) override;
  void cellDoubleClicked(int row, int columnId, const juce::MouseEvent& e) override;
  void sortOrderChanged(int columnId, bool forwards) override;
  int getColumnAutoSizeWidth(int columnId) override;
  juce::String getCellTooltip(int row, int columnId) override;
  virtual void mouseEnteredCell(int row, int columnId, const juce::MouseEvent& e);
  virtual void mouseExitedCell(int row, int columnId, const juce::MouseEvent& e);
  virtual void mouseMovedInCell(int row, int columnId, const juce::MouseEvent& e);
  juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;

  // Whether a row may stay selected (every row may).
  virtual bool rowCanBeSelected(int row);

  // Rebuilds the flat rows from the model, then the toolkit's content.
  void updateContent();

  void rowToSectionAndRow(int row, Section& section, int& rowInSection, bool& isHeader);
  int sectionAndRowToRow(Section section, int rowInSection);
  int sectionRowCount(Section section);

  juce::Component* getSectionCellComponent(Section section, int columnId, int row);
  juce::Rectangle<int> getSectionCellPosition(Section section, int columnId, int row,
                                              bool relativeToComponentTopLeft);
  juce::Component* getSectionRowComponent(Section section, int row);
  void selectRowInSection(Section section, int row, bool dontScroll, bool deselectOthersFirst);
  bool isRowSelectedInSection(Section section, int row);
  void scrollToEnsureSectionRowIsOnscreen(Section section, int row);
  void scrollToSectionHeader(Section section);
  void getSelectedRowsAndSection(juce::SparseSet<int>& rows, Section& section);
  void reportRowInSection(Section section, int row);
  void toggleHeaderOpen(Section section);
  void toggleMoreOrLess(Section section);
  virtual void selectNext();
  virtual void selectPrevious();

  bool keyPressed(const juce::KeyPress& key) override;
  // The box paints its background and the model's behind the rows, through the viewport.
  void paint(juce::Graphics& g) override;
  void colourChanged() override;

  // The listener on the viewport that follows the pointer over cells.
  juce::MouseListener& getCellListener();

 private:
  class CellTracker;

  bool acceptable(int row);
  void select(const sectionrows::Step& step);
  const juce::SparseSet<int>& transformRows(const juce::SparseSet<int>& rows, Section& section);
  // A header component leaves the table; one that is handling a press waits for the next
  // refresh, so that a toggle from its own press does not destroy it under the press.
  void retire(juce::Component* header);
  void dropRetired();

  HierarchicalTableListBoxModel* model_;
  sectionrows::Index<HierarchicalTableListBoxModel> index_;
  juce::SparseSet<int> transformed_;
  std::unique_ptr<CellTracker> tracker_;
  std::vector<std::unique_ptr<juce::Component>> retired_;
};

}  // namespace zub::ui
