/*
 * Presents a model's sections as one flat JUCE list by being both the ListBox and its
 * ListBoxModel. Toolkit callbacks arrive with a flat row number, which rowToSectionAndRow turns
 * into a section, a row in it and a header flag before the model is asked to paint or react. That
 * mapping comes from index_, which has to be invalidated whenever sections open, close, grow or
 * shrink; updateContent does this before the toolkit recounts. Keyboard steps run the other way:
 * sectionrows picks a flat row, and select applies it.
 */
#include "ui/widgets/hierarchicallistbox.h"

#include "graphics/gui/lookandfeel.h"
#include "kernel/services.h"
#include "ui/widgets/listhooks.h"

namespace zub::ui {

// ---- The model's own answers ----

HierarchicalListBoxModel::~HierarchicalListBoxModel() = default;

// With the default count of 20, a section of 21 rows offers the switch and one of 20 does not. A
// default count of 0 means no limit, so there is nothing to switch.
bool HierarchicalListBoxModel::sectionShowsMoreOrLess(Section section) {
  const int d = getSectionDefaultShowingItemCount(section);
  return d != 0 && getNumRowsForSection(section) > d;
}

juce::String HierarchicalListBoxModel::getSectionHeaderShowMoreText(Section section) {
  return juce::String::fromUTF8(zub::str_tr(sectionShowsAll(section) ? "Show Less" : "Show More"));
}

juce::Font HierarchicalListBoxModel::getSectionHeaderFont(Section) {
  return zub::gui::ZubLookAndFeel::systemFont(13.0f, juce::Font::bold);
}

// The outputs are reset so that a model without its own override yields a blank row; the second
// image is left alone because the box passes null for it.
void HierarchicalListBoxModel::getSectionItem(Section, int, juce::Image& icon, juce::Image*,
                                              juce::String& name, juce::String& description) {
  icon = juce::Image();
  name = {};
  description = {};
}

juce::Font HierarchicalListBoxModel::getSectionItemFont(Section, int) {
  return zub::gui::ZubLookAndFeel::systemFont(13.0f, juce::Font::plain);
}

// Both shapes are centred on the row's height and stay between x 9 and 18. At height 20 the open
// one has corners (9,6), (13.5,14) and (18,6), pointing down; the closed one has its tip at
// (17,10), pointing right.
void HierarchicalListBoxModel::drawDisclosureTriangle(Section section, juce::Graphics& g, int,
                                                      int height, bool open, bool selected, bool) {
  const float c = float(height) / 2.0f;
  juce::Path triangle;
  if (open)
    triangle.addTriangle(9.0f, c - 4.0f, 13.5f, c + 4.0f, 18.0f, c - 4.0f);
  else
    triangle.addTriangle(10.0f, c - 4.5f, 17.0f, c, 10.0f, c + 4.5f);
  g.setColour(getSectionHeaderTextColour(section, selected));
  g.fillPath(triangle);
}

// Relies on the font and colour the caller has already set on the graphics context. The text ends
// 5 pixels before the right edge: at width 200, a text 60 wide starts at 135.
void HierarchicalListBoxModel::drawMoreOrLess(Section section, juce::Graphics& g, int width,
                                              int height) {
  const juce::String text = getSectionHeaderShowMoreText(section);
  const int w = g.getCurrentFont().getStringWidth(text);
  const int x = width - 5 - w;
  g.drawText(text, x, 0, width - x, height, juce::Justification::centredLeft, true);
}

// The row component passed in is owned by whoever receives it, so an override must return it, or
// delete it and return another or null.
juce::Component* HierarchicalListBoxModel::refreshComponentForSectionRow(
    Section, int, bool, juce::Component* existing) {
  delete existing;
  return nullptr;
}

// The row counts within its section, so the stripes restart under each header: row 0 is
// whitesmoke, row 1 white.
juce::Colour HierarchicalListBoxModel::getSectionItemBackgroundColour(Section, int row,
                                                                      bool selected) {
  if (selected) return juce::Colours::lightblue;
  return (row % 2) != 0 ? juce::Colours::white : juce::Colours::whitesmoke;
}

// ---- The box ----

HierarchicalListBox::HierarchicalListBox(const juce::String& componentName,
                                         HierarchicalListBoxModel* model)
    : juce::ListBox(componentName, nullptr), model_(model) {
  // The base gets a null model because the ListBoxModel part of this object is not yet constructed
  // at that point. setModel makes the toolkit ask for the row count, so model_ and the row height
  // are in place first. A subclass's getModel is not reached from here.
  if (model_ != nullptr) setRowHeight(model_->getRowHeight());
  setModel(this);
  getViewport()->setOpaque(false);
}

HierarchicalListBox::~HierarchicalListBox() = default;

HierarchicalListBoxModel* HierarchicalListBox::getModel() const {
  return model_;
}

// The index must be dropped before the base call, which asks getNumRows and would otherwise be
// answered from the old sections.
void HierarchicalListBox::updateContent() {
  sectionsChanged();
  juce::ListBox::updateContent();
}

void HierarchicalListBox::sectionsChanged() {
  index_.invalidate();
}

int HierarchicalListBox::getNumRows() {
  HierarchicalListBoxModel* m = getModel();
  return m != nullptr ? index_.total(*m) : 0;
}

// The outputs are set first, so without a model the caller gets a null section. Callers take a
// null section to mean that the row belongs to nothing.
void HierarchicalListBox::rowToSectionAndRow(int row, Section& section, int& rowInSection,
                                             bool& isHeader) {
  section = nullptr;
  rowInSection = 0;
  isHeader = false;
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  const sectionrows::RowAddress a = index_.locate(*m, row);
  section = a.section;
  rowInSection = a.row;
  isHeader = a.header;
}

// A rowInSection of -1 addresses the section's header, as scrollToSectionHeader uses it.
int HierarchicalListBox::sectionAndRowToRow(Section section, int rowInSection) {
  HierarchicalListBoxModel* m = getModel();
  return m != nullptr ? index_.flatRow(*m, section, rowInSection) : 0;
}

// Asks the model directly instead of going through index_, so the result does not depend on the
// last updateContent.
int HierarchicalListBox::sectionRowCount(Section section) {
  HierarchicalListBoxModel* m = getModel();
  return m != nullptr ? sectionrows::sectionRowCount(*m, section) : 0;
}

void HierarchicalListBox::paintListBoxItem(int row, juce::Graphics& g, int width, int height,
                                           bool selected) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s == nullptr) return;
  if (header) {
    if (m->paintSectionHeader(s, g, width, height, selected)) return;
    // A header that is not selectable keeps its normal background even when its row is in the
    // toolkit's selection, which a mouse click can cause.
    g.fillAll(m->getSectionHeaderBackgroundColour(s, m->sectionHeaderIsSelectable(s) && selected));
    const bool open = m->isSectionOpen(s);
    m->drawDisclosureTriangle(s, g, width, height, open, selected, false);
    const juce::Font font = m->getSectionHeaderFont(s);
    g.setFont(font);
    g.setColour(m->getSectionHeaderTextColour(s, selected));
    // The count is the section's full number of rows, not the number shown: 35 rows with 20
    // visible still read "(35)".
    juce::String text = m->getSectionHeaderName(s);
    if (m->getSectionHeaderShowItemCount(s))
      text << " (" << juce::String(m->getNumRowsForSection(s)) << ")";
    g.drawText(text, 26, 0, width - 26, height, juce::Justification::centredLeft, true);
    if (open && m->sectionShowsMoreOrLess(s)) {
      const int more = font.getStringWidth(m->getSectionHeaderShowMoreText(s));
      const int taken = font.getStringWidth(text);
      // The switch is drawn only if it is narrower than the space after the title. At width 200
      // with a title 80 wide, 94 pixels remain, so a text of 60 is drawn and one of 94 is not.
      if (more < (width - 26) - taken) m->drawMoreOrLess(s, g, width, height);
    }
    return;
  }
  if (m->paintSectionRowItem(s, r, g, width, height, selected)) return;
  g.fillAll(m->getSectionItemBackgroundColour(s, r, selected));
  const juce::Font font = m->getSectionItemFont(s, r);
  g.setColour(m->getSectionItemTextColour(s, r, selected));
  juce::Image icon;
  juce::String name, description;
  m->getSectionItem(s, r, icon, nullptr, name, description);
  if (icon.isValid()) g.drawImageAt(icon, 16, 4);
  const juce::Font bold = font.boldened();
  g.setFont(bold);
  g.drawText(name, 36, 0, width - 36, height, juce::Justification::centredLeft, true);
  if (description.isNotEmpty()) {
    // The name is measured in bold because it is drawn in bold; a name 60 wide puts the
    // description at x 96, with a leading space as the gap.
    const int x = 36 + bold.getStringWidth(name);
    g.setFont(font);
    g.drawText(" " + description, x, 0, width - x, height, juce::Justification::centredLeft, true);
  }
}

void HierarchicalListBox::listBoxItemClicked(int row, const juce::MouseEvent& e) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s == nullptr) return;
  if (!header) {
    m->sectionItemClicked(s, r, e);
    return;
  }
  if (m->sectionHeaderClicked(s, e)) return;
  // The first 18 pixels, x 0 to 17, act as the disclosure triangle; anything further right is for
  // the "Show More" switch.
  if (e.x > 17) {
    if (m->sectionShowsMoreOrLess(s)) toggleMoreOrLess(s);
  } else {
    toggleHeaderOpen(s);
  }
}

void HierarchicalListBox::listBoxItemDoubleClicked(int row, const juce::MouseEvent& e) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s == nullptr) return;
  if (header)
    toggleHeaderOpen(s);
  else
    m->sectionItemDoubleClicked(s, r, e);
}

// Up and down are reported as handled even when the selection cannot move, so the model never sees
// those two keys here.
bool HierarchicalListBox::otherKeyPressed(const juce::KeyPress& key, int lastRowSelected) {
  if (key.isKeyCode(juce::KeyPress::upKey)) {
    selectPrevious();
    return true;
  }
  if (key.isKeyCode(juce::KeyPress::downKey)) {
    selectNext();
    return true;
  }
  HierarchicalListBoxModel* m = getModel();
  return m != nullptr && m->otherKeyPressed(key, lastRowSelected);
}

// Unlike the click handlers, this passes on whatever the row resolves to, headers and a null
// section included, so a model's override must cope with both. returnKeyPressed does the same.
void HierarchicalListBox::deleteKeyPressed(int lastRowSelected) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(lastRowSelected, s, r, header);
  m->deleteKeyPressed(s, r);
}

void HierarchicalListBox::returnKeyPressed(int lastRowSelected) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(lastRowSelected, s, r, header);
  m->returnKeyPressed(s, r);
}

// Used for keyboard steps only; rowCanBeSelected is the separate test applied after any selection
// change. The null test also covers a missing model, since rowToSectionAndRow then leaves the
// section null, so getModel() is not dereferenced.
bool HierarchicalListBox::acceptable(int row) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s == nullptr) return false;
  return !header || getModel()->sectionHeaderIsSelectable(s);
}

// Both callers have checked the model before coming here. A step that is neither a row nor the top
// leaves the selection as it is.
void HierarchicalListBox::select(const sectionrows::Step& step) {
  if (step.kind == sectionrows::Step::row) {
    selectRow(step.target, false, true);
  } else if (step.kind == sectionrows::Step::top) {
    deselectAllRows();
    getModel()->topWasSelected();
  }
}

// Rows refused by acceptable are stepped over: if flat row 3 is a header that cannot be selected,
// going down from row 2 lands on row 4.
void HierarchicalListBox::selectNext() {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  sectionrows::StepRules rules;
  rules.circular = m->getSelectionIsCircular();
  rules.topSelectable = m->getTopIsSelectable();
  select(sectionrows::stepNext(getLastRowSelected(), getNumRows(), rules,
                               [this](int row) { return acceptable(row); }));
}

void HierarchicalListBox::selectPrevious() {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  sectionrows::StepRules rules;
  rules.circular = m->getSelectionIsCircular();
  rules.topSelectable = m->getTopIsSelectable();
  if (m->getNumSections() > 0) {
    Section first = m->getSectionAtIndex(0);
    // Tells the stepper that flat row 0 is a header the selection cannot rest on, so the first
    // selectable row lies below it.
    rules.firstRowPassesTop = first != nullptr && m->isSectionHeaderVisible(first) &&
                              !m->sectionHeaderIsSelectable(first);
  }
  select(sectionrows::stepPrevious(getLastRowSelected(), getNumRows(), rules,
                                   [this](int row) { return acceptable(row); }));
}

juce::Component* HierarchicalListBox::refreshComponentForRow(int row, bool selected,
                                                             juce::Component* existing) {
  HierarchicalListBoxModel* m = getModel();
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  // Headers are always painted, never given a component. A component left from when this row
  // showed an item is deleted here, because returning null hands nothing back to the toolkit.
  if (m == nullptr || s == nullptr || header) {
    delete existing;
    return nullptr;
  }
  return m->refreshComponentForSectionRow(s, r, selected, existing);
}

// Only the start of each range is looked up and its length is carried over: flat rows 5 to 7, with
// row 5 being row 2 of its section, become rows 2 to 4. The result lives in a member that the next
// call overwrites.
const juce::SparseSet<int>& HierarchicalListBox::transformRows(const juce::SparseSet<int>& rows,
                                                               Section& section) {
  transformed_.clear();
  section = nullptr;
  for (int i = 0; i < rows.getNumRanges(); ++i) {
    const juce::Range<int> range = rows.getRange(i);
    int s;
    bool header;
    rowToSectionAndRow(range.getStart(), section, s, header);
    transformed_.addRange({s, juce::jmax(s, range.getLength() + s)});
  }
  return transformed_;
}

juce::var HierarchicalListBox::getDragSourceDescription(const juce::SparseSet<int>& rows) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return {};
  Section section;
  // Copied rather than held by reference, so the set stays intact if the model calls transformRows
  // again while building its description.
  const juce::SparseSet<int> inSection = transformRows(rows, section);
  return m->getSectionDragSourceDescription(section, inSection);
}

bool HierarchicalListBox::rowCanBeSelected(int) {
  return true;
}

void HierarchicalListBox::selectedRowsChanged(int lastRowSelected) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  // Refused rows are removed first, and the row reported to the model is the one this returns, not
  // the one passed in. A selected header is not reported.
  const int last = listhooks::trimRefusedRows(*this, lastRowSelected,
                                              [this](int row) { return rowCanBeSelected(row); });
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(last, s, r, header);
  if (s != nullptr && !header) m->selectedRowsChangedInSection(s, r);
}

void HierarchicalListBox::paintBackground(juce::Graphics& g, int x, int y, int width, int height) {
  if (HierarchicalListBoxModel* m = getModel()) m->paintBackground(g, x, y, width, height);
}

void HierarchicalListBox::toggleHeaderOpen(Section section) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  setHeaderOpen(section, !m->isSectionOpen(section));
}

// The model stores the new state before it is notified, and the rows are rebuilt last, so the
// rebuild sees the new state and anything the notification changed.
void HierarchicalListBox::setHeaderOpen(Section section, bool open) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  m->sectionSetOpen(section, open);
  m->sectionOpeningChanged(section);
  updateContent();
  repaint();
}

void HierarchicalListBox::toggleMoreOrLess(Section section) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  m->sectionSetShowsAll(section, !m->sectionShowsAll(section));
  m->sectionShowingAllChanged(section);
  updateContent();
  repaint();
}

void HierarchicalListBox::scrollToSectionHeader(Section section) {
  HierarchicalListBoxModel* m = getModel();
  if (m == nullptr) return;
  const int n = getNumRows();
  const int v = getNumRowsOnScreen();
  // Everything fits on screen, so there is nothing to scroll; returning here also keeps the
  // divisor below above zero.
  if (n <= v) {
    setVerticalPosition(0.0);
    return;
  }
  // A section without a visible header is reached through its first item. The position is a
  // fraction of the scrollable rows: with 50 rows, 10 on screen and the target at row 20, it is 20
  // / 40 = 0.5.
  const int p = sectionAndRowToRow(section, m->isSectionHeaderVisible(section) ? -1 : 0);
  setVerticalPosition(double(p) / double(n - v));
}

// The base call inside the last lambda must stay qualified; a plain keyPressed would come back to
// this override and recurse.
bool HierarchicalListBox::keyPressed(const juce::KeyPress& key) {
  // The sectioned list never ignores keys.
  return listhooks::keyPressed(
      *this, key, [] { return false; },
      [this](const juce::KeyPress& k, int last) { return otherKeyPressed(k, last); },
      [this](const juce::KeyPress& k) { return juce::ListBox::keyPressed(k); });
}

// The reset has to follow the base call, which sets the viewport's opacity again from the list's
// background colour.
void HierarchicalListBox::colourChanged() {
  juce::ListBox::colourChanged();
  // An opaque viewport would hide what the box paints behind the rows.
  getViewport()->setOpaque(false);
}

// Child components paint after their parent, so the model's background covers the list's own fill
// but stays beneath the rows.
void HierarchicalListBox::paint(juce::Graphics& g) {
  juce::ListBox::paint(g);
  paintBackground(g, 0, 0, getWidth(), getHeight());
}

}  // namespace zub::ui
