// The on-screen view of a data view in one patcher view: a component holding a sectioned table
// list box, for which it is the model. It translates between the data view (sections, row
// references, column names, client messages) and the list (section pointers, row positions,
// column ids, toolkit events), keeps the view's plain state (ui/dataview/viewstate.h: flat rows,
// selection, header, type-ahead) and mirrors that state into the list, and paints rows and
// cells from the data view's colours and the client's answers.
//
// Cell editors are made per cell through a factory per editor type (1 check box, 2 text,
// 3 slider, 4 colour, 5 menu; see `DataCellEditor` and `setCellEditorFactory`). A type with no
// factory gives no editor: the cell is painted as a plain cell.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <utility>

#include "ui/dataview/view.h"
#include "ui/dataview/viewstate.h"
#include "ui/widgets/hierarchicaltablelistbox.h"

struct t_patcherview;

namespace zub::ui {

class DataViewComponent;
class ZoomController;

// What the data view component asks of an editor living in a cell. The cell editors derive
// from it; the component owns none of them (the list's rows do) but deletes one whose cell
// changes row reference or stops having an editor.
class DataCellEditor : public juce::Component {
 public:
  using Section = HierarchicalTableListBoxModel::Section;

  DataCellEditor(DataViewComponent& owner, long options, symbol* label)
      : owner_(owner), options_(options), label_(label) {}

  DataViewComponent& owner() const { return owner_; }
  long options() const { return options_; }
  symbol* label() const { return label_; }
  Section section() const { return section_; }
  int row() const { return row_; }
  int columnId() const { return column_id_; }

  // The cell the editor shows; then it shows the cell's current value.
  void setSectionRowAndColumn(Section section, int row, int columnId) {
    section_ = section;
    row_ = row;
    column_id_ = columnId;
    setState();
  }
  virtual void setState() = 0;
  virtual void setRowRef(void* ref) { row_ref_ = ref; }
  virtual void* getRowRef() const { return row_ref_; }
  virtual void edit() {}
  virtual bool isEditing() { return false; }
  virtual bool returnKeyPressed() { return false; }
  // The view goes away (true) or is only obscured (false): pop-ups close.
  virtual void ownerClosing(bool) {}

 private:
  DataViewComponent& owner_;
  long options_;
  symbol* label_;
  Section section_ = nullptr;
  int row_ = -1;
  int column_id_ = -1;
  void* row_ref_ = nullptr;
};

class DataViewComponent : public juce::Component,
                          public HierarchicalTableListBoxModel,
                          public juce::ComponentListener,
                          public juce::TableHeaderComponent::Listener,
                          public zub::dataview::View {
 public:
  using Section = HierarchicalTableListBoxModel::Section;
  // Makes the editor of one type for a cell of this component, with the options word and label
  // of the row component message (or of the column).
  using CellEditorFactory = DataCellEditor* (*)(DataViewComponent& owner, long options,
                                                symbol* label);
  // Milliseconds, for the type-ahead's pause.
  using Clock = double (*)();

  explicit DataViewComponent(t_jdataview* dv);
  ~DataViewComponent() override;

  // Registers (or with null removes) the maker of one editor type, 1 to 5.
  static void setCellEditorFactory(long type, CellEditorFactory make);
  static CellEditorFactory cellEditorFactory(long type);
  // The clock the component reads (tests inject one); null restores the toolkit's.
  static void setClock(Clock clock);

  zub::dataview::ViewState& state() { return state_; }
  HierarchicalTableListBox* list() const { return list_.get(); }
  const juce::Font& font() const { return font_; }

  // ---- the data view's side (zub::dataview::View) ----
  void* component() override { return static_cast<juce::Component*>(this); }
  object* patcherview() const override { return patcherview_; }
  void detach() override;
  void patchervis(object* patcherview) override;
  void patcherinvis(object* patcherview) override;
  void obscuring(object* patcherview, bool flag) override;
  void handleNotification(t_jdataview* dv, symbol* s, void* data) override;
  std::vector<void*> selected_rows() override { return state_.selected_rows(); }
  long selected_count() override { return long(state_.selection().size()); }
  void select_all() override;
  void deselect_all() override;
  void select_row(t_jdv_section* s, long position) override;
  std::vector<void*> rows_for_section(t_jdv_section* s) override;
  long column_id_at(long index) override;
  void append_column_info(dictionary* d) override { state_.append_column_info(d); }
  long sort_column() override { return state_.sort_column(); }
  void set_scroll_visible(bool vertical, bool horizontal) override;
  bool get_scroll_values(bool horizontal, zub::dataview::ScrollValues* v) override;
  void set_scroll_values(bool horizontal, double start, double size) override;
  void scroll_cell_into_view(t_jdv_section* s, long position, long column_id) override;
  void scroll_to_section(t_jdv_section* s) override;
  bool cell_text_selected(bool) override { return false; }
  void cell_cut() override {}
  void cell_copy() override {}
  void cell_paste() override {}

  // ---- juce::Component ----
  void lookAndFeelChanged() override;
  void resized() override;
  using juce::Component::grabKeyboardFocus;
  void grabFocus();

  // ---- listeners ----
  void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
  void tableColumnsChanged(juce::TableHeaderComponent*) override;
  void tableColumnsResized(juce::TableHeaderComponent*) override;
  void tableSortOrderChanged(juce::TableHeaderComponent*) override;

  // ---- the list's model ----
  int getNumSections() override;
  Section getSectionAtIndex(int index) override;
  bool isSectionOpen(Section section) override;
  void sectionSetOpen(Section section, bool open) override;
  bool sectionShowsAll(Section) override { return true; }
  bool isSectionHeaderVisible(Section section) override;
  bool sectionHeaderDrawsGradient(Section section) override;
  int getNumRowsForSection(Section section) override;
  juce::String getSectionHeaderName(Section section) override;
  int getSectionDefaultShowingItemCount(Section) override { return 0; }
  juce::Image getSectionHeaderIcon(Section section) override;
  juce::Font getSectionHeaderFont(Section section) override;
  void paintSectionCell(juce::Graphics& g, Section section, int row, int columnId, int width,
                        int height, bool selected) override;
  void paintSectionRowBackground(juce::Graphics& g, Section section, int row, int width, int height,
                                 bool selected) override;
  juce::Component* refreshComponentForSectionCell(Section section, int row, int columnId,
                                                  bool selected,
                                                  juce::Component* existing) override;
  void sectionCellClicked(Section section, int row, int columnId,
                          const juce::MouseEvent& e) override;
  void sectionCellDoubleClicked(Section section, int row, int columnId,
                                const juce::MouseEvent& e) override;
  void backgroundClicked() override;
  void sortOrderChanged(int columnId, bool forwards) override;
  juce::String getSectionCellTooltip(Section section, int row, int columnId) override;
  juce::String getSectionDragSourceDescription(Section section,
                                               const juce::SparseSet<int>& rows) override;
  void mouseEnteredSectionCell(Section section, int row, int columnId,
                               const juce::MouseEvent& e) override;
  void mouseExitedSectionCell(Section section, int row, int columnId,
                              const juce::MouseEvent& e) override;
  void mouseMovedInSectionCell(Section section, int row, int columnId,
                               const juce::MouseEvent& e) override;
  void paintBackground(juce::Graphics& g, int x, int y, int width, int height) override;
  void returnKeyPressedInSection(Section section, int row) override;
  void deleteKeyPressedInSection(Section section, int row) override;
  bool otherKeyPressedInSection(const juce::KeyPress& key, Section section, int row) override;
  bool keyPressedWhenNothingSelected(const juce::KeyPress& key) override;
  bool ignoreAllKeyPresses() override { return state_.ignore_keys(); }
  juce::Colour getSectionHeaderBackgroundColour(Section section, bool selected) override;
  juce::Colour getSectionHeaderTextColour(Section section, bool selected) override;
  juce::Colour getSectionItemBackgroundColour(Section section, int row, bool selected) override;
  void getSectionHeaderOutline(bool& topLine, bool& bottomLine) override;
  void selectedRowsChangedInSection(Section section, int row) override;
  int getColumnAutoSizeWidthForSection(Section section, int columnId) override;

  // ---- services for cell editors ----
  symbol* columnName(int columnId) const;
  void* rowRef(Section section, int row) const;
  // Selects the cell's row alone and sends "selected" (a click), or "contextualclick".
  void notifySectionCellClicked(Section section, int row, int columnId);
  void notifySectionCellContextualClicked(Section section, int row, int columnId);
  juce::String getSectionCellText(Section section, int row, int columnId, long capacity = 2048);
  juce::Colour getSectionCellTextColour(Section section, int row, int columnId);
  int getSectionCellTextStyle(Section section, int row, int columnId);
  double getSectionCellIndent(Section section, int row, int columnId);
  void notifyBeginChange(Section section, int row, int columnId);
  void notifyEndChange(Section section, int row, int columnId);
  // The width of the cell's text in the component's font, with the cell's style.
  int getSectionCellTextWidth(Section section, int row, int columnId);
  // Where the info button sits in a cell of that size.
  juce::Rectangle<int> getSectionCellInfoButtonRect(Section section, int row, int columnId,
                                                    int width, int height);
  bool shouldDrawBottomLine(Section section, int row, int columnId);
  bool inActiveWindow();
  // The patcher component's zoom controller, when it zooms; else none.
  ZoomController* getZoomController() const;
  // Draws a cell's text as plain cells do, and answers its width in that font.
  int drawCellText(juce::Graphics& g, const juce::String& text, juce::Colour colour, int style,
                   double indent, int width, int height, bool reserveInfoButton);

  // The hovered cell (row -1 when none).
  int hoveredRow() const { return hover_row_; }
  int hoveredColumn() const { return hover_column_; }

  // Lays the last visible column into the room the others leave, within its limits.
  void autoSizeRightColumn();
  // Shows every hidden column again (no notification goes out).
  void showInvisibleColumns();

 private:
  t_jdataview* dv() const { return dataview(); }
  t_patcherview* pv() const;
  void makeFont();
  void apply(unsigned actions, symbol* s, void* data);
  void syncHeader();
  void syncListFlags();
  void mirrorSelection();
  void refreshContent();
  void refreshRowEditors(Section section, int row);
  void followContainer();
  void stopListening();
  DataCellEditor* editorAt(Section section, int row, int columnId);
  double now() const;

  std::unique_ptr<HierarchicalTableListBox> list_;
  object* patcherview_ = nullptr;
  // The patcher component may go first: the pointer then reads null.
  juce::Component::SafePointer<juce::Component> patcher_component_;
  zub::dataview::ViewState state_;
  juce::Font font_;
  bool modal_ = false;
  bool syncing_ = false;
  // The sort the header was last told, whose echo needs no sort of its own.
  int pushed_sort_id_ = 0;
  bool pushed_sort_forwards_ = true;
  // Each header column's minimum and maximum width as added.
  std::map<int, std::pair<int, int>> header_limits_;
  int hover_row_ = -1;
  int hover_column_ = -1;
  Section hover_section_ = nullptr;
  // The cell of the info button (none until cells show one).
  Section info_section_ = nullptr;
  int info_row_ = -1;
  int info_column_ = -1;
};

// Installs the component as the data views' view maker: with a display, a patcher view that has
// a patcher component and a box shown in it get a component.
void install_dataview_component();

}  // namespace zub::ui
