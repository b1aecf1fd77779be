/*
 * Presents a model's sections as one flat run of table rows and turns what the table asks or
 * reports back into section terms. The box is its own table model: a flat row number goes through
 * rowToSectionAndRow, and the answer tells a header row, a section's row and no row apart. Header
 * rows are drawn by a component in the first visible column, which hands presses back to the box
 * as toggles. A toggle changes the model and then calls updateContent, which must follow a change
 * in sections or rows, since the index otherwise keeps the old layout.
 */
#include "ui/widgets/hierarchicaltablelistbox.h"

#include <algorithm>

#include "graphics/gui/lookandfeel.h"
#include "ui/widgets/listhooks.h"

namespace zub::ui {

// ---- The model's own answers ----

HierarchicalTableListBoxModel::~HierarchicalTableListBoxModel() = default;

// A default count of 0 means the section has no switch. With a default of 5, a section of 5 rows
// has none and one of 6 has it. The model must report its full row count here, not the number
// currently shown, or the switch would vanish once the section is cut short.
bool HierarchicalTableListBoxModel::sectionShowsMoreOrLess(Section section) {
  const int d = getSectionDefaultShowingItemCount(section);
  return d != 0 && getNumRowsForSection(section) > d;
}

// With a default of 5 and 12 rows this gives "Show First 5 Results" while all are shown and "Show
// 7 More" otherwise. The clamp keeps the number from going negative when the section has fewer
// rows than the default.
juce::String HierarchicalTableListBoxModel::getSectionHeaderShowMoreText(Section section) {
  const int d = getSectionDefaultShowingItemCount(section);
  if (sectionShowsAll(section)) return "Show First " + juce::String(d) + " Results";
  const int beyond = d != 0 ? std::max(0, getNumRowsForSection(section) - d) : 0;
  return "Show " + juce::String(beyond) + " More";
}

// ---- The section header component ----

HTLBSectionHeaderComponent::HTLBSectionHeaderComponent(int row, HierarchicalTableListBox& box,
                                                       HierarchicalTableListBoxModel& model,
                                                       Section section, bool selected)
    : row_(row), box_(box), model_(model), section_(section), selected_(selected) {}

HTLBSectionHeaderComponent::~HTLBSectionHeaderComponent() = default;

void HTLBSectionHeaderComponent::reuse(int row, Section section, bool selected) {
  // The measured start of the text belongs to the old section; it is forgotten here and measured
  // again in the next paint that draws the text.
  if (section != section_) show_more_x_ = 0;
  row_ = row;
  section_ = section;
  selected_ = selected;
  repaint();
}

// The table sizes a cell's component to its column, so each layout is replaced by one as wide as
// the box. setSize calls resized again when the size changes, and the flag cuts that inner call
// short.
void HTLBSectionHeaderComponent::resized() {
  if (resizing_) return;
  resizing_ = true;
  setSize(box_.getWidth(), getHeight());
  resizing_ = false;
}

// Open points down, closed points right, both centred on the row's height. In a row 20 high the
// open one has its tip at (13.5, 14). The closed one ends at x = 17, the same limit mouseDown uses
// for a press on the triangle.
void HTLBSectionHeaderComponent::drawDisclosureTriangle(juce::Graphics& g, bool open) {
  const float c = float(getHeight()) / 2.0f;
  juce::Path triangle;
  if (open)
    triangle.addTriangle(9.0f, c - 4.0f, 13.5f, c + 4.0f, 18.0f, c - 4.0f);
  else
    triangle.addTriangle(10.0f, c - 4.5f, 17.0f, c, 10.0f, c + 4.5f);
  g.setColour(model_.getSectionHeaderTextColour(section_, selected_));
  g.fillPath(triangle);
}

void HTLBSectionHeaderComponent::paint(juce::Graphics& g) {
  const int w = getWidth(), h = getHeight();
  // The selected background is asked for only when the header can be selected, while the text
  // colour gets the selected flag as it is.
  const juce::Colour background = model_.getSectionHeaderBackgroundColour(
      section_, model_.sectionHeaderIsSelectable(section_) && selected_);
  if (model_.sectionHeaderDrawsGradient(section_)) {
    // Rows 1 and 2 serve as colour samples whatever the section holds, so the model must answer
    // for them even when the section is empty or shorter.
    const juce::Colour top =
        model_.getSectionItemBackgroundColour(section_, 1, false).brighter(0.1f);
    const juce::Colour bottom =
        model_.getSectionItemBackgroundColour(section_, 2, false).darker(0.1f);
    g.setGradientFill(juce::ColourGradient(top, 0.0f, 0.0f, bottom, 0.0f, float(h), false));
    g.fillAll();
  } else {
    g.fillAll(background);
  }
  bool top_line = false, bottom_line = false;
  model_.getSectionHeaderOutline(top_line, bottom_line);
  g.setColour(background);
  if (top_line) g.fillRect(0, 0, w, 1);
  if (bottom_line) g.fillRect(0, h - 1, w, 1);

  const bool open = model_.isSectionOpen(section_);
  drawDisclosureTriangle(g, open);
  const juce::Font font = zub::gui::ZubLookAndFeel::systemFont(15.0f, juce::Font::bold);
  g.setFont(font);
  g.setColour(model_.getSectionHeaderTextColour(section_, selected_));
  int x = 26;
  const juce::Image icon = model_.getSectionHeaderIcon(section_);
  if (icon.isValid()) {
    g.drawImage(icon, juce::Rectangle<float>(26.0f, 2.0f, float(h - 4), float(h - 4)),
                juce::RectanglePlacement::stretchToFit);
    // The icon is a square of h - 4 starting at x = 26, which leaves a gap of 10 before the name:
    // in a row 20 high the icon ends at 42 and the name starts at 52.
    x = h + 32;
  }
  g.drawText(model_.getSectionHeaderName(section_), x, 0, w - x, h - 1,
             juce::Justification::centredLeft, true);
  if (open && model_.sectionShowsMoreOrLess(section_)) {
    const juce::String more = model_.getSectionHeaderShowMoreText(section_);
    // Right-aligned with a margin of 5: at width 400, a text 80 wide starts at 315. The value is
    // kept because mouseDown compares presses with it, so the hit area follows what was last
    // painted.
    show_more_x_ = w - 5 - font.getStringWidth(more);
    g.drawText(more, show_more_x_, 0, w - show_more_x_, h - 1, juce::Justification::centredLeft,
               true);
  }
}

void HTLBSectionHeaderComponent::mouseDown(const juce::MouseEvent& e) {
  // A toggle refreshes the table while this handler is still running, and the refresh may give up
  // this very component. The count makes the box's retire keep it alive, so the decrement at the
  // end still has an object to write to.
  ++handling_;
  // Presses up to x = 17 open or close the section; those to the right of the show-more text's
  // start flip the switch. A press in between does nothing here.
  if (e.x <= 17)
    box_.toggleHeaderOpen(section_);
  else if (model_.sectionShowsMoreOrLess(section_) && e.x > show_more_x_)
    box_.toggleMoreOrLess(section_);
  --handling_;
}

void HTLBSectionHeaderComponent::mouseDoubleClick(const juce::MouseEvent&) {
  // The same guard as in mouseDown, for the same reason. The position is not looked at.
  ++handling_;
  box_.toggleHeaderOpen(section_);
  --handling_;
}

// ---- The pointer over cells ----

// Follows the pointer over the viewport and everything in it, and tells the box which cell it
// enters, leaves and moves in.
class HierarchicalTableListBox::CellTracker : public juce::MouseListener {
 public:
  explicit CellTracker(HierarchicalTableListBox& box) : box_(box) {}

  void mouseEnter(const juce::MouseEvent& e) override { follow(e); }
  void mouseMove(const juce::MouseEvent& e) override { follow(e); }
  void mouseExit(const juce::MouseEvent& e) override {
    // Leaving a child for another one inside the viewport is followed by an enter; only
    // leaving the viewport leaves the cell.
    juce::Viewport* viewport = box_.getViewport();
    if (viewport == nullptr) return;
    const juce::Point<int> p = e.getEventRelativeTo(viewport).getPosition();
    if (viewport->getLocalBounds().contains(p)) return;
    leave(e);
  }

  // The stored cell is cleared before the box is told, so a nested call finds no cell and the exit
  // is reported once. With no cell stored this does nothing.
  void leave(const juce::MouseEvent& e) {
    if (row_ < 0) return;
    const int row = row_, column = column_;
    row_ = -1;
    column_ = 0;
    box_.mouseExitedCell(row, column, e);
  }

 private:
  void follow(const juce::MouseEvent& e) {
    // Rows are looked up in the box's coordinates but columns in the header's, where the column
    // positions are laid out. A row of -1 or a column id of 0 means the pointer is over no cell.
    const juce::Point<int> inBox = e.getEventRelativeTo(&box_).getPosition();
    const int row = box_.getRowContainingPosition(inBox.x, inBox.y);
    const int column =
        row >= 0 ? box_.getHeader().getColumnIdAtX(e.getEventRelativeTo(&box_.getHeader()).x) : 0;
    if (row == row_ && column == column_) {
      if (row >= 0 && column != 0) box_.mouseMovedInCell(row, column, e);
      return;
    }
    // The old cell is left before the new one is entered, so the model sees exits and enters in
    // pairs. Going from row 3 to row 4 reports an exit from 3 and then an enter to 4.
    leave(e);
    if (row < 0 || column == 0) return;
    row_ = row;
    column_ = column;
    box_.mouseEnteredCell(row, column, e);
  }

  HierarchicalTableListBox& box_;
  int row_ = -1;
  int column_ = 0;
};

// ---- The box ----

HierarchicalTableListBox::HierarchicalTableListBox(const juce::String& componentName,
                                                   HierarchicalTableListBoxModel* model)
    : juce::TableListBox(componentName, nullptr), model_(model) {
  // The height is read once, here; a later change in the model's answer does not reach the table
  // by itself.
  if (model_ != nullptr) setRowHeight(model_->getRowHeight());
  // The base was given a null model because it is constructed before the index and the other
  // fields that this box's answers use. Only in the constructor's body can the box act as the
  // table's model.
  setModel(this);
  getViewport()->setOpaque(false);
  tracker_ = std::make_unique<CellTracker>(*this);
  // The second argument also delivers events from nested children, which is needed because rows
  // and cell components cover the viewport.
  getViewport()->addMouseListener(tracker_.get(), true);
}

HierarchicalTableListBox::~HierarchicalTableListBox() {
  // The tracker is a member and is destroyed before the base class that owns the viewport, so it
  // must be unregistered here or the viewport would keep a dangling listener.
  if (juce::Viewport* viewport = getViewport()) viewport->removeMouseListener(tracker_.get());
}

juce::MouseListener& HierarchicalTableListBox::getCellListener() {
  return *tracker_;
}

// This hides the toolkit's non-virtual method of the same name, so a call through a juce::ListBox
// pointer or reference skips the invalidation. The index is dropped first because the toolkit asks
// for getNumRows during its own update.
void HierarchicalTableListBox::updateContent() {
  index_.invalidate();
  juce::TableListBox::updateContent();
}

int HierarchicalTableListBox::getNumRows() {
  return model_ != nullptr ? index_.total(*model_) : 0;
}

// The outputs are set before the model is checked, so a null section covers the missing model too.
// That is why callers may use model_ without a test of their own once they have seen a section
// that is not null.
void HierarchicalTableListBox::rowToSectionAndRow(int row, Section& section, int& rowInSection,
                                                  bool& isHeader) {
  section = nullptr;
  rowInSection = 0;
  isHeader = false;
  if (model_ == nullptr) return;
  const sectionrows::RowAddress a = index_.locate(*model_, row);
  section = a.section;
  rowInSection = a.row;
  isHeader = a.header;
}

int HierarchicalTableListBox::sectionAndRowToRow(Section section, int rowInSection) {
  return model_ != nullptr ? index_.flatRow(*model_, section, rowInSection) : 0;
}

int HierarchicalTableListBox::sectionRowCount(Section section) {
  return model_ != nullptr ? sectionrows::sectionRowCount(*model_, section) : 0;
}

void HierarchicalTableListBox::paintBackground(juce::Graphics& g, int x, int y, int width,
                                               int height) {
  if (model_ != nullptr) model_->paintBackground(g, x, y, width, height);
}

// Header rows pass as well: keeping keyboard steps off headers that cannot be selected is the job
// of acceptable. An override that refuses rows takes effect through selectedRowsChanged.
bool HierarchicalTableListBox::rowCanBeSelected(int) {
  return true;
}

void HierarchicalTableListBox::selectedRowsChanged(int lastRowSelected) {
  if (model_ == nullptr) return;
  // The row handed back by the trimming is the one reported below, not the toolkit's argument,
  // which may name a refused row.
  const int last = listhooks::trimRefusedRows(*this, lastRowSelected,
                                              [this](int row) { return rowCanBeSelected(row); });
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(last, s, r, header);
  if (s != nullptr && !header) model_->selectedRowsChangedInSection(s, r);
}

void HierarchicalTableListBox::deleteKeyPressed(int lastRowSelected) {
  if (model_ == nullptr) return;
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(lastRowSelected, s, r, header);
  // A header row goes to the model too, so its handler must cope with a header's row number. The
  // fallback builds a key press because this callback does not carry the original one.
  if (s != nullptr)
    model_->deleteKeyPressedInSection(s, r);
  else
    model_->keyPressedWhenNothingSelected(juce::KeyPress(juce::KeyPress::deleteKey));
}

void HierarchicalTableListBox::returnKeyPressed(int lastRowSelected) {
  if (model_ == nullptr) return;
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(lastRowSelected, s, r, header);
  // Header rows are passed on here as well; with no section the key is dropped.
  if (s != nullptr) model_->returnKeyPressedInSection(s, r);
}

void HierarchicalTableListBox::backgroundClicked(const juce::MouseEvent&) {
  if (model_ != nullptr) model_->backgroundClicked();
}

bool HierarchicalTableListBox::otherKeyPressed(const juce::KeyPress& key, int lastRowSelected) {
  if (model_ == nullptr) return false;
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(lastRowSelected, s, r, header);
  // Without a current row even the arrow keys go to the model, so stepping from nothing is its
  // decision.
  if (s == nullptr) return model_->keyPressedWhenNothingSelected(key);
  // isKeyCode ignores modifiers, so Shift+Up steps the same way as Up. Returning true marks the
  // key as used.
  if (key.isKeyCode(juce::KeyPress::upKey)) {
    selectPrevious();
    return true;
  }
  if (key.isKeyCode(juce::KeyPress::downKey)) {
    selectNext();
    return true;
  }
  return model_->otherKeyPressedInSection(key, s, r);
}

bool HierarchicalTableListBox::ignoreAllKeyPresses() {
  return model_ != nullptr && model_->ignoreAllKeyPresses();
}

void HierarchicalTableListBox::paintRowBackground(juce::Graphics& g, int row, int width, int height,
                                                  bool selected) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  // Header rows are left out because their component covers the whole width and paints its own
  // background.
  if (s != nullptr && !header) model_->paintSectionRowBackground(g, s, r, width, height, selected);
}

void HierarchicalTableListBox::paintCell(juce::Graphics& g, int row, int columnId, int width,
                                         int height, bool selected) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s != nullptr && !header) model_->paintSectionCell(g, s, r, columnId, width, height, selected);
}

// Takes ownership of the component. Null is accepted, and so is a component that is not a section
// header, which is deleted at once.
void HierarchicalTableListBox::retire(juce::Component* header) {
  if (header == nullptr) return;
  auto* h = dynamic_cast<HTLBSectionHeaderComponent*>(header);
  if (h != nullptr && h->isHandlingMouse()) {
    // The component is taken out of the table now but its memory is kept: it goes into retired_
    // until its mouse handler has returned.
    if (juce::Component* parent = h->getParentComponent()) parent->removeChildComponent(h);
    h->setVisible(false);
    retired_.emplace_back(h);
    return;
  }
  delete header;
}

// Frees the parked headers whose handlers have finished. One that is still on the call stack stays
// for a later refresh, or until the box is destroyed.
void HierarchicalTableListBox::dropRetired() {
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                [](const std::unique_ptr<juce::Component>& c) {
                                  auto* h = dynamic_cast<HTLBSectionHeaderComponent*>(c.get());
                                  return h == nullptr || !h->isHandlingMouse();
                                }),
                 retired_.end());
}

// The toolkit hands over ownership of the existing component: it must come back as the result or
// be destroyed here. The cell may have shown another kind of row before, so the old component's
// type is checked against what the row is now.
juce::Component* HierarchicalTableListBox::refreshComponentForCell(int row, int columnId,
                                                                   bool selected,
                                                                   juce::Component* existing) {
  dropRetired();
  if (model_ == nullptr) {
    retire(existing);
    return nullptr;
  }
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  auto* existing_header = dynamic_cast<HTLBSectionHeaderComponent*>(existing);
  if (header) {
    // Index 0 among the visible columns holds the header component. The other cells of the row
    // stay empty, since that one component spans them all.
    if (getHeader().getIndexOfColumnId(columnId, true) != 0) {
      retire(existing);
      return nullptr;
    }
    // The header of the row's first column: refreshed in place when it is one already.
    if (existing_header != nullptr) {
      // Refreshing in place also lets a header survive a toggle that came from its own press, as
      // long as its cell still shows a header.
      existing_header->reuse(row, s, selected);
      return existing_header;
    }
    retire(existing);
    return new HTLBSectionHeaderComponent(row, *this, *model_, s, selected);
  }
  // A section header left over from the cell's earlier use must not reach the model, which would
  // take it for a component of its own.
  if (existing_header != nullptr) {
    retire(existing_header);
    existing = nullptr;
  }
  if (s == nullptr) {
    // This row belongs to no section. A plain delete is enough, because a section header has
    // already been retired above.
    delete existing;
    return nullptr;
  }
  // Ownership passes to the model under the toolkit's rule. The component may have been made for a
  // different row, so the model must update what it shows.
  return model_->refreshComponentForSectionCell(s, r, columnId, selected, existing);
}

void HierarchicalTableListBox::cellClicked(int row, int columnId, const juce::MouseEvent& e) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  // Presses on a header row are handled by the header component itself, so none are passed on from
  // here.
  if (s != nullptr && !header) model_->sectionCellClicked(s, r, columnId, e);
}

void HierarchicalTableListBox::cellDoubleClicked(int row, int columnId, const juce::MouseEvent& e) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s != nullptr && !header) model_->sectionCellDoubleClicked(s, r, columnId, e);
}

void HierarchicalTableListBox::sortOrderChanged(int columnId, bool forwards) {
  if (model_ != nullptr) model_->sortOrderChanged(columnId, forwards);
}

// Closed sections count too, so opening one later does not need a wider column. Widths of 80, 120
// and 95 give 120. With no sections the result is 0, which the table takes as a request not to
// resize.
int HierarchicalTableListBox::getColumnAutoSizeWidth(int columnId) {
  if (model_ == nullptr) return 0;
  int widest = 0;
  const int n = model_->getNumSections();
  for (int k = 0; k < n; ++k)
    widest = std::max(
        widest, model_->getColumnAutoSizeWidthForSection(model_->getSectionAtIndex(k), columnId));
  return widest;
}

juce::String HierarchicalTableListBox::getCellTooltip(int row, int columnId) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s == nullptr || header) return {};
  return model_->getSectionCellTooltip(s, r, columnId);
}

void HierarchicalTableListBox::mouseEnteredCell(int row, int columnId, const juce::MouseEvent& e) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (model_ != nullptr && !header) model_->mouseEnteredSectionCell(s, r, columnId, e);
}

void HierarchicalTableListBox::mouseExitedCell(int row, int columnId, const juce::MouseEvent& e) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s != nullptr && !header) model_->mouseExitedSectionCell(s, r, columnId, e);
}

void HierarchicalTableListBox::mouseMovedInCell(int row, int columnId, const juce::MouseEvent& e) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s != nullptr && !header) model_->mouseMovedInSectionCell(s, r, columnId, e);
}

// The result lives in a shared field that the next call overwrites, so callers copy it. The
// section reported is that of the last range, and null when the selection is empty.
const juce::SparseSet<int>& HierarchicalTableListBox::transformRows(
    const juce::SparseSet<int>& rows, Section& section) {
  transformed_.clear();
  section = nullptr;
  for (int i = 0; i < rows.getNumRanges(); ++i) {
    const juce::Range<int> range = rows.getRange(i);
    // Here s is the row within the section, not a section.
    int s;
    bool header;
    rowToSectionAndRow(range.getStart(), section, s, header);
    // Only the start of a range is looked up and the length is carried over, which presumes that
    // the range stays within one section. Flat rows 7 to 9, with row 7 being row 2 of its section,
    // become rows 2 to 4.
    transformed_.addRange({s, juce::jmax(s, range.getLength() + s)});
  }
  return transformed_;
}

juce::var HierarchicalTableListBox::getDragSourceDescription(const juce::SparseSet<int>& rows) {
  if (model_ == nullptr) return {};
  Section section;
  // Copied so that a model which asks for the selection while answering does not change the set it
  // was given.
  const juce::SparseSet<int> inSection = transformRows(rows, section);
  return model_->getSectionDragSourceDescription(section, inSection);
}

juce::Component* HierarchicalTableListBox::getSectionCellComponent(Section section, int columnId,
                                                                   int row) {
  // The toolkit returns null when the row is not on screen, so callers must check the result.
  return getCellComponent(columnId, sectionAndRowToRow(section, row));
}

juce::Rectangle<int> HierarchicalTableListBox::getSectionCellPosition(
    Section section, int columnId, int row, bool relativeToComponentTopLeft) {
  return getCellPosition(columnId, sectionAndRowToRow(section, row), relativeToComponentTopLeft);
}

juce::Component* HierarchicalTableListBox::getSectionRowComponent(Section section, int row) {
  return getComponentForRowNumber(sectionAndRowToRow(section, row));
}

void HierarchicalTableListBox::selectRowInSection(Section section, int row, bool dontScroll,
                                                  bool deselectOthersFirst) {
  selectRow(sectionAndRowToRow(section, row), dontScroll, deselectOthersFirst);
}

bool HierarchicalTableListBox::isRowSelectedInSection(Section section, int row) {
  return isRowSelected(sectionAndRowToRow(section, row));
}

void HierarchicalTableListBox::scrollToEnsureSectionRowIsOnscreen(Section section, int row) {
  scrollToEnsureRowIsOnscreen(sectionAndRowToRow(section, row));
}

void HierarchicalTableListBox::scrollToSectionHeader(Section section) {
  if (model_ == nullptr) return;
  const int n = getNumRows();
  const int v = getNumRowsOnScreen();
  // When everything fits there is nothing to scroll, and the division below would be by zero or by
  // a negative number.
  if (n <= v) {
    setVerticalPosition(0.0);
    return;
  }
  // Row -1 addresses the section's header; without a visible header the section's first row is the
  // target.
  const int p = sectionAndRowToRow(section, model_->isSectionHeaderVisible(section) ? -1 : 0);
  // The toolkit wants a fraction of the scrollable distance, which is n - v rows. With 100 rows,
  // 20 on screen and the target at 40, 40 / 80 = 0.5 puts row 40 at the top. Near the end the
  // fraction can pass 1, and the viewport stops at its last position.
  setVerticalPosition(double(p) / double(n - v));
}

void HierarchicalTableListBox::getSelectedRowsAndSection(juce::SparseSet<int>& rows,
                                                         Section& section) {
  rows = transformRows(getSelectedRows(), section);
}

void HierarchicalTableListBox::reportRowInSection(Section, int) {}

void HierarchicalTableListBox::toggleHeaderOpen(Section section) {
  if (model_ == nullptr) return;
  // The order matters: the model's state changes first, then the model is told, and only then are
  // the flat rows rebuilt from that state. Flat row numbers obtained inside sectionOpeningChanged
  // may still follow the old layout.
  model_->sectionSetOpen(section, !model_->isSectionOpen(section));
  model_->sectionOpeningChanged(section);
  updateContent();
  repaint();
}

void HierarchicalTableListBox::toggleMoreOrLess(Section section) {
  if (model_ == nullptr) return;
  // The same order as in toggleHeaderOpen. The repaint is needed because the header's text changes
  // along with the number of rows.
  model_->sectionSetShowsAll(section, !model_->sectionShowsAll(section));
  model_->sectionShowsAllChanged(section);
  updateContent();
  repaint();
}

// The test for keyboard steps: rows outside the sections are refused, and a header passes only if
// the model lets it be selected.
bool HierarchicalTableListBox::acceptable(int row) {
  Section s;
  int r;
  bool header;
  rowToSectionAndRow(row, s, r, header);
  if (s == nullptr) return false;
  return !header || model_->sectionHeaderIsSelectable(s);
}

// A step to a row replaces the selection and scrolls to it; a step to the top clears the selection
// before telling the model. Any other kind leaves the selection alone. Callers must have checked
// model_.
void HierarchicalTableListBox::select(const sectionrows::Step& step) {
  if (step.kind == sectionrows::Step::row) {
    selectRow(step.target, false, true);
  } else if (step.kind == sectionrows::Step::top) {
    deselectAllRows();
    model_->topWasSelected();
  }
}

void HierarchicalTableListBox::selectNext() {
  if (model_ == nullptr) return;
  // The rules are read from the model's fields at each step, so a change there applies from the
  // next key press.
  sectionrows::StepRules rules;
  rules.circular = model_->selectionIsCircular;
  rules.topSelectable = model_->topIsSelectable;
  select(sectionrows::stepNext(getLastRowSelected(), getNumRows(), rules,
                               [this](int row) { return acceptable(row); }));
}

void HierarchicalTableListBox::selectPrevious() {
  if (model_ == nullptr) return;
  sectionrows::StepRules rules;
  rules.circular = model_->selectionIsCircular;
  rules.topSelectable = model_->topIsSelectable;
  if (model_->getNumSections() > 0) {
    Section first = model_->getSectionAtIndex(0);
    // True when the list opens with a header that acceptable refuses, so no selectable row lies at
    // flat row 0. Only stepping up needs to know this.
    rules.firstRowPassesTop = first != nullptr && model_->isSectionHeaderVisible(first) &&
                              !model_->sectionHeaderIsSelectable(first);
  }
  select(sectionrows::stepPrevious(getLastRowSelected(), getNumRows(), rules,
                                   [this](int row) { return acceptable(row); }));
}

bool HierarchicalTableListBox::keyPressed(const juce::KeyPress& key) {
  // The callbacks go through the virtual methods, so overrides in a subclass are honoured. The
  // last one names the base class outright, because a virtual call would come straight back here.
  return listhooks::keyPressed(
      *this, key, [this] { return ignoreAllKeyPresses(); },
      [this](const juce::KeyPress& k, int last) { return otherKeyPressed(k, last); },
      [this](const juce::KeyPress& k) { return juce::TableListBox::keyPressed(k); });
}

void HierarchicalTableListBox::colourChanged() {
  // The toolkit's handler sets the viewport's opacity from the background colour, so it has to run
  // before the line that clears it.
  juce::TableListBox::colourChanged();
  // An opaque viewport would hide what the box paints behind the rows.
  getViewport()->setOpaque(false);
}

void HierarchicalTableListBox::paint(juce::Graphics& g) {
  juce::TableListBox::paint(g);
  // Children are painted after this method, so the model's background lies over the box's own fill
  // and under the rows.
  paintBackground(g, 0, 0, getWidth(), getHeight());
}

}  // namespace zub::ui
