/*
 * Shows a data view as a sectioned table list, acting both as the component on screen and as the
 * model the list asks for sections, cells and editors. A notification goes through state_.take,
 * which updates the plain state and answers action bits, then apply, which brings the list and
 * header into line, then state_.forward. User actions return through the list's callbacks, which
 * update the state or call the data view's functions. syncing_ and the pushed sort keep changes
 * made here from being taken for the user's. The list exists from patchervis on and dv() can be
 * null, so both are tested before use.
 */
#include "ui/dataviewcomponent/dataviewcomponent.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/gui/lookandfeel.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "platform/display.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/internal.h"
#include "ui/dataview/services.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/zoom.h"
#include "ui/popups/jdrag.h"

namespace zub::ui {

namespace {

using zub::dataview::DataViewServices;
using zub::dataview::HeaderColumn;
using zub::dataview::ViewState;

// Indexed directly by component type. Types run from 1 to 5, so slot 0 is never filled and stays
// null.
DataViewComponent::CellEditorFactory g_dvc_factories[6] = {};

// Milliseconds, the unit key_typed expects for the time of a key.
double dvc_toolkit_clock() {
  return juce::Time::getMillisecondCounterHiRes();
}
// Read through now(). Never null, since setClock puts the toolkit's clock back when given null.
DataViewComponent::Clock g_dvc_clock = &dvc_toolkit_clock;

// The program's look and feel, shared by every data view (it outlives them all).
zub::gui::ZubLookAndFeel& dvc_lookandfeel() {
  // Made on first use rather than at program start, and never deleted.
  static auto* lf = new zub::gui::ZubLookAndFeel();
  return *lf;
}

// Rounds to the nearest int, halves away from zero: 12.5 gives 13 and -12.5 gives -13. NaN and
// infinities give 0. The clamp comes before the conversion so that a huge value cannot overflow
// the int: 1e9 gives 1000000.
int dvc_whole(double v) {
  if (!std::isfinite(v)) return 0;
  return int(std::lround(std::clamp(v, -1e6, 1e6)));
}

// The nearest box component above a component, or null.
BoxComponent* dvc_enclosing_box(juce::Component* c) {
  // The walk starts at the parent, so the component passed in is never the answer itself.
  for (juce::Component* p = c ? c->getParentComponent() : nullptr; p; p = p->getParentComponent())
    if (BoxComponent* b = BoxComponent::fromComponent(p)) return b;
  return nullptr;
}

}  // namespace

// ---- Lifecycle ----

DataViewComponent::DataViewComponent(t_jdataview* dv) : View(dv), state_(dv) {
  // JUCE calls lookAndFeelChanged from here, so that method can run before there is a list.
  setLookAndFeel(&dvc_lookandfeel());
  setWantsKeyboardFocus(false);
}

// The order matters: patcherinvis closes editors by walking the list, and stopListening takes this
// component off the list's header, so both need the list alive. Only then is the list destroyed.
// Running stopListening twice does no harm.
DataViewComponent::~DataViewComponent() {
  if (patcherview_) patcherinvis(patcherview_);
  stopListening();
  list_.reset();
  setLookAndFeel(nullptr);
}

// A type outside 1 to 5 is ignored. Setting null takes the type's editor away, and its cells then
// get no component at their next refresh.
void DataViewComponent::setCellEditorFactory(long type, CellEditorFactory make) {
  if (type >= 1 && type <= 5) g_dvc_factories[type] = make;
}

// Null both for a type out of range and for one with no factory set;
// refreshComponentForSectionCell treats the two alike.
DataViewComponent::CellEditorFactory DataViewComponent::cellEditorFactory(long type) {
  return type >= 1 && type <= 5 ? g_dvc_factories[type] : nullptr;
}

// Swaps the time source for all data view components at once, as the clock is shared.
void DataViewComponent::setClock(Clock clock) {
  g_dvc_clock = clock ? clock : &dvc_toolkit_clock;
}

double DataViewComponent::now() const {
  return g_dvc_clock();
}

// The state keeps its own pointer to the data view, so it must be detached together with the base
// or it would go on using a data view that may be gone.
void DataViewComponent::detach() {
  View::detach();
  state_.detach();
}

t_patcherview* DataViewComponent::pv() const {
  return reinterpret_cast<t_patcherview*>(patcherview_);
}

// Rebuilds font_ from the name and size in the state, so it has to run again after either changes.
// A size below 1 becomes 1, and a null or empty name falls back to the toolkit's default sans
// serif. Column auto-sizing measures text with this font.
void DataViewComponent::makeFont() {
  const float size = float(std::max(1.0, state_.font_size()));
  symbol* name = state_.font_name();
  const juce::String face = name && name->name[0] ? juce::String::fromUTF8(name->name)
                                                  : juce::Font::getDefaultSansSerifFontName();
  juce::Font f(face, size, juce::Font::plain);
  // A character-height font gives its size to the characters rather than to the line.
  font_ = state_.plain_font() ? f : f.withPointHeight(size);
}

void DataViewComponent::patchervis(object* patcherview) {
  patcherview_ = patcherview;
  t_jdataview* x = dv();
  // The system font is set first as the fallback. The data view's own font name replaces it just
  // below, unless the data view asks for the system font or has no name.
  state_.set_font_name(zub::hook(&DataViewServices::systemfontsym)());
  if (x && !x->usesystemfont && x->fontname) state_.set_font_name(x->fontname);
  makeFont();
  // The list has to exist before the calls that follow: syncListFlags and resized return at once
  // without it.
  list_ = std::make_unique<HierarchicalTableListBox>(juce::String(), this);
  addAndMakeVisible(*list_);
  list_->setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
  list_->setMouseClickGrabsKeyboardFocus(false);
  selectionIsCircular = false;
  topIsSelectable = false;
  state_.set_has_list(true);
  syncListFlags();
  list_->getHeader().addListener(this);
  // When the right column stretches to fill the width, the horizontal bar is turned off. The list
  // and the state are given the same setting.
  const bool hbar = !(x && x->autosizerightcolumn);
  list_->getViewport()->setScrollBarsShown(true, hbar);
  state_.set_scroll_visible(true, hbar);
  // Listening to the patcher component is what lets the view change size with its container.
  // followContainer does nothing until this pointer is set.
  if (t_patcherview* v = pv(); v && v->v_patchercomponent) {
    patcher_component_ = v->v_patchercomponent->component();
    if (patcher_component_) patcher_component_->addComponentListener(this);
  }
  followContainer();
  if (x) state_.set_context(x->context);
  // The flat rows are rebuilt before the list reads its content, so that flat row numbers in the
  // state and in the list refer to the same rows.
  state_.rebuild_rows();
  list_->updateContent();
  resized();
}

// Can be called repeatedly: the patcher component pointer is cleared after the first call. From
// then on followContainer returns early and size changes of the patcher component are no longer
// followed.
void DataViewComponent::stopListening() {
  if (patcher_component_) patcher_component_->removeComponentListener(this);
  patcher_component_ = nullptr;
  if (list_) list_->getHeader().removeListener(this);
}

// The list itself is kept. Listening stops, and open menus and editors are closed as they are when
// the view is obscured.
void DataViewComponent::patcherinvis(object* patcherview) {
  stopListening();
  obscuring(patcherview, true);
}

void DataViewComponent::obscuring(object*, bool flag) {
  // modal_ is set while sectionCellClicked shows its menu. Ending the modal state with 0 makes
  // that menu answer as if nothing had been chosen, so no menu result is sent to the data view.
  if (modal_) {
    if (juce::Component* m = juce::Component::getCurrentlyModalComponent()) m->exitModalState(0);
    modal_ = false;
  }
  if (!list_) return;
  // Editors with pop-ups close them: the editors live in the rows on screen.
  std::vector<juce::Component*> todo{list_->getViewport()->getViewedComponent()};
  // A depth-first walk with an explicit stack. An editor is told of the closing and its own
  // children are not searched; other components are opened up further.
  while (!todo.empty()) {
    juce::Component* c = todo.back();
    todo.pop_back();
    if (!c) continue;
    if (auto* e = dynamic_cast<DataCellEditor*>(c)) {
      e->ownerClosing(flag);
      continue;
    }
    for (int i = 0, n = c->getNumChildComponents(); i < n; ++i)
      todo.push_back(c->getChildComponent(i));
  }
}

// ---- Notifications ----

void DataViewComponent::handleNotification(t_jdataview* x, symbol* s, void* data) {
  // Drops notifications that arrive after detaching or that come from another data view.
  if (!dv() || x != dv()) return;
  // The state changes first, the toolkit side follows from the action bits, and attached objects
  // are told last, when the view already shows the change.
  const unsigned a = state_.take(s, data);
  apply(a, s, data);
  state_.forward(s, data);
}

// Carries out the action bits in a fixed order: the font first, as it needs no list, then list
// settings and header, so that the columns are in place when the content refresh asks for cells,
// then selection, scrolling and editing on the refreshed rows.
void DataViewComponent::apply(unsigned a, symbol* s, void* data) {
  const zub::dataview::DvSyms& y = zub::dataview::dvsyms();
  if (a & ViewState::kFont) makeFont();
  if (!list_) return;
  if (a & ViewState::kListFlags) syncListFlags();
  if (a & ViewState::kLayout) {
    syncListFlags();
    resized();
  }
  if (a & ViewState::kHeader) syncHeader();
  if (s == y.sortcolumn || s == y.resort) {
    if (state_.sort_column() != 0) {
      // The header reports a sort change to its listeners asynchronously, when syncing_ is already
      // false again. The recorded column and direction are how sortOrderChanged recognises that
      // report as the echo of this call.
      pushed_sort_id_ = int(state_.sort_column());
      pushed_sort_forwards_ = state_.sort_forwards();
      syncing_ = true;
      list_->getHeader().setSortColumnId(pushed_sort_id_, pushed_sort_forwards_);
      syncing_ = false;
    }
  }
  if (a & (ViewState::kContent | ViewState::kCells)) refreshContent();
  if (s == y.selectcell) mirrorSelection();
  // A scrolled row of -1 means that nothing has been scrolled to, or that the row is not shown in
  // the list, such as one in a closed section.
  if (s == y.showrow && state_.scrolled_row() >= 0)
    list_->scrollToEnsureRowIsOnscreen(int(state_.scrolled_row()));
  if (a & ViewState::kEditCell) {
    const t_celldesc& d = state_.edit_request();
    // The row is scrolled into view before its editor is looked up, because editors live in the
    // components of rows on screen. A cell without an editor is left alone.
    if (d.section && d.row >= 0) {
      list_->scrollToEnsureSectionRowIsOnscreen(d.section, d.row);
      if (DataCellEditor* e = editorAt(d.section, d.row, d.col)) e->edit();
    }
  }
  if (a & (ViewState::kRepaint | ViewState::kFont)) list_->repaint();
  (void)data;
}

// Copies list settings from the state, with limits so that odd values stay usable: a row is at
// least 1 high and the outline 0 to 1000 thick. The outline colour is left as it is when the state
// has none.
void DataViewComponent::syncListFlags() {
  if (!list_) return;
  list_->setRowHeight(std::max(1, int(state_.row_height())));
  list_->setMultipleSelectionEnabled(state_.multiple_selection());
  list_->setOutlineThickness(int(std::clamp(state_.outline_thickness(), 0L, 1000L)));
  t_jrgba c;
  if (state_.outline_colour(&c))
    list_->setColour(juce::ListBox::outlineColourId, juce_color_from_jrgba(&c));
  list_->setHeaderHeight(std::max(0, dvc_whole(dv() ? dv()->columnheaderheight : 0)));
}

// Makes the toolkit's header match the state's columns: drops those the state no longer has, then
// adds or updates the others in order, then shows the sort column. Columns that stay are changed
// in place where possible.
void DataViewComponent::syncHeader() {
  if (!list_ || !dv()) return;
  juce::TableHeaderComponent& h = list_->getHeader();
  const std::vector<HeaderColumn>& cols = state_.header();
  syncing_ = true;
  // Goes backwards because removing a column shifts the indexes of those after it, which have been
  // visited already.
  for (int i = h.getNumColumns(false) - 1; i >= 0; --i) {
    const int id = h.getColumnIdOfIndex(i, false);
    if (std::none_of(cols.begin(), cols.end(), [id](const HeaderColumn& c) { return c.id == id; }))
      h.removeColumn(id);
  }
  int index = 0;
  for (const HeaderColumn& c : cols) {
    // Can be null when the data view no longer knows the id; the column then gets an empty label.
    t_jcolumn* col = jdataview_id2column(dv(), c.id);
    const juce::String label =
        col && col->label ? juce::String::fromUTF8(col->label->name) : juce::String();
    int flags = 0;
    if (c.visible) flags |= juce::TableHeaderComponent::visible;
    if (c.resizable) flags |= juce::TableHeaderComponent::resizable;
    if (c.draggable) flags |= juce::TableHeaderComponent::draggable;
    if (c.listed) flags |= juce::TableHeaderComponent::appearsOnColumnMenu;
    if (c.sortable) flags |= juce::TableHeaderComponent::sortable;
    const int id = int(c.id);
    const int width = int(std::clamp(c.width, 0L, 100000L));
    const int minw = int(std::clamp(c.minwidth, 0L, 100000L));
    // JUCE takes -1 as no maximum, so a maxwidth of 0 or less leaves the column unlimited, while
    // 250 stays 250.
    const int maxw = c.maxwidth > 0 ? int(std::min(c.maxwidth, 100000L)) : -1;
    // The header keeps a column's limits from when it was added: new limits add it again.
    auto limits = header_limits_.find(id);
    // For example, a column added with limits 20 and 100 whose maximum becomes 200 no longer
    // matches its header_limits_ entry. It is removed here and added below at the same index with
    // the new limits.
    if (h.getIndexOfColumnId(id, false) >= 0 &&
        (limits == header_limits_.end() || limits->second != std::make_pair(minw, maxw)))
      h.removeColumn(id);
    if (h.getIndexOfColumnId(id, false) < 0) {
      h.addColumn(label, id, width, minw, maxw, flags, index);
      header_limits_[id] = {minw, maxw};
    } else {
      // Width and visibility are compared first, so a column that already matches is not changed
      // again.
      h.setColumnName(id, label);
      if (h.isColumnVisible(id) != c.visible) h.setColumnVisible(id, c.visible);
      if (h.getColumnWidth(id) != width) h.setColumnWidth(id, width);
      if (h.getIndexOfColumnId(id, false) != index) h.moveColumn(id, index);
    }
    ++index;
  }
  // Pushed only when the header shows another sort column. The pair is recorded so that
  // sortOrderChanged does not sort again when the header reports it.
  if (state_.sort_column() != 0 && h.getSortColumnId() != int(state_.sort_column())) {
    pushed_sort_id_ = int(state_.sort_column());
    pushed_sort_forwards_ = state_.sort_forwards();
    h.setSortColumnId(pushed_sort_id_, pushed_sort_forwards_);
  }
  syncing_ = false;
}

// Needs the list to exist; callers check. The selection is mirrored after updateContent because
// the list must know its new row count before flat rows near the end can be selected.
void DataViewComponent::refreshContent() {
  autoSizeRightColumn();
  list_->updateContent();
  mirrorSelection();
  list_->repaint();
}

// Makes the list's selection equal to the state's. Each flat row f becomes the half-open range
// from f to f + 1, so rows 2, 3 and 7 end up as 2 to 4 and 7 to 8. An equal selection returns
// early, and syncing_ keeps selectedRowsChangedInSection from writing the change back into the
// state.
void DataViewComponent::mirrorSelection() {
  if (!list_) return;
  juce::SparseSet<int> rows;
  for (long f : state_.selection()) rows.addRange({int(f), int(f) + 1});
  if (rows == list_->getSelectedRows()) return;
  syncing_ = true;
  list_->setSelectedRows(rows, juce::dontSendNotification);
  syncing_ = false;
}

// ---- Selection, rows, header and scroll bars for the data view ----

void DataViewComponent::select_all() {
  state_.select_all();
  mirrorSelection();
}

// The state changes first and the list is then made to match, as in the other selection calls
// here.
void DataViewComponent::deselect_all() {
  state_.deselect_all();
  mirrorSelection();
}

void DataViewComponent::select_row(t_jdv_section* s, long position) {
  state_.select_row(s, position);
  mirrorSelection();
}

std::vector<void*> DataViewComponent::rows_for_section(t_jdv_section* s) {
  return state_.rows_for_section(s);
}

// With a list, the header's current order answers, hidden columns counted; without one, the state
// does. An index out of range gives 0.
long DataViewComponent::column_id_at(long index) {
  if (!list_) return state_.column_id_at(index);
  if (index < 0 || index >= list_->getHeader().getNumColumns(false)) return 0;
  return list_->getHeader().getColumnIdOfIndex(int(index), false);
}

void DataViewComponent::set_scroll_visible(bool vertical, bool horizontal) {
  state_.set_scroll_visible(vertical, horizontal);
  if (list_) list_->getViewport()->setScrollBarsShown(vertical, horizontal);
}

// Reads the live scroll bars and also stores what it read in the state, so the two agree after a
// call. Without a list it answers false and leaves v untouched.
bool DataViewComponent::get_scroll_values(bool horizontal, zub::dataview::ScrollValues* v) {
  if (!list_ || !v) return false;
  juce::ScrollBar& bar = horizontal ? list_->getViewport()->getHorizontalScrollBar()
                                    : list_->getViewport()->getVerticalScrollBar();
  v->min = bar.getMinimumRangeLimit();
  v->max = bar.getMaximumRangeLimit();
  v->start = bar.getCurrentRangeStart();
  v->size = bar.getCurrentRangeSize();
  state_.set_scroll_range(horizontal, v->min, v->max);
  state_.set_scroll_values(horizontal, v->start, v->size);
  return true;
}

// The state takes the values even when there is no list. NaN and infinities never reach the scroll
// bar. The synchronous notification scrolls the viewport before this returns.
void DataViewComponent::set_scroll_values(bool horizontal, double start, double size) {
  state_.set_scroll_values(horizontal, start, size);
  if (!list_ || !std::isfinite(start) || !std::isfinite(size)) return;
  juce::ScrollBar& bar = horizontal ? list_->getViewport()->getHorizontalScrollBar()
                                    : list_->getViewport()->getVerticalScrollBar();
  bar.setCurrentRange(start, size, juce::sendNotificationSync);
}

// The state records the flat row and the column even without a list. The list is scrolled only
// vertically here, to the row.
void DataViewComponent::scroll_cell_into_view(t_jdv_section* s, long position, long column_id) {
  state_.scroll_to(state_.flat_of(s, position), column_id);
  if (list_ && s && position >= 0) list_->scrollToEnsureSectionRowIsOnscreen(s, int(position));
}

// Row -1 stands for the section's header, and the column -1 for no column.
void DataViewComponent::scroll_to_section(t_jdv_section* s) {
  state_.scroll_to(state_.flat_of(s, -1), -1);
  if (list_ && s) list_->scrollToSectionHeader(s);
}

// ---- Layout, focus and fonts ----

void DataViewComponent::lookAndFeelChanged() {
  t_jdataview* x = dv();
  // A data view with a font of its own keeps it when the look and feel changes.
  if (x && x->usesystemfont) {
    state_.set_font_name(zub::hook(&DataViewServices::systemfontsym)());
    makeFont();
  }
}

void DataViewComponent::resized() {
  if (!list_) return;
  // The inset is taken off all four sides: a component 300 wide with an inset of 10 gives a list
  // 280 wide. The right column is sized afterwards because it depends on the list's new width.
  const int inset = dv() ? int(std::clamp<long>(dv()->inset, 0, 10000)) : 0;
  list_->setBounds(getLocalBounds().reduced(inset));
  autoSizeRightColumn();
}

// With overridefocus set, or before there is a list, the component itself asks for the focus
// instead of the list.
void DataViewComponent::grabFocus() {
  if (!list_ || (dv() && dv()->overridefocus))
    grabKeyboardFocus();
  else
    list_->grabKeyboardFocus();
}

// Asks the data view what size it wants, given the enclosing box and the patcher component's size.
// Does nothing while this component is not inside a box component.
void DataViewComponent::followContainer() {
  if (!patcher_component_ || !dv()) return;
  BoxComponent* bc = dvc_enclosing_box(this);
  if (!bc) return;
  double w = 0, h = 0;
  if (jdataview_containersize(dv(), reinterpret_cast<object*>(bc->getBox()),
                              patcher_component_->getWidth(), patcher_component_->getHeight(), &w,
                              &h) == 1) {
    // The sizes are used only on an answer of 1. JUCE calls resized only when the size really
    // changes, so the right column is fitted explicitly as well.
    setSize(dvc_whole(w), dvc_whole(h));
    autoSizeRightColumn();
  }
}

// Moving the patcher component does not affect the view's size, so moves are ignored.
void DataViewComponent::componentMovedOrResized(juce::Component& c, bool, bool wasResized) {
  if (&c == patcher_component_.getComponent() && wasResized) followContainer();
}

void DataViewComponent::tableColumnsChanged(juce::TableHeaderComponent* h) {
  autoSizeRightColumn();
  if (syncing_ || !dv() || !h) return;
  // Columns the user dragged keep their places when the header is synced again.
  for (int i = 0, n = h->getNumColumns(false); i < n; ++i)
    state_.move_column(h->getColumnIdOfIndex(i, false), i);
  // The user showed or hid a column through the header's menu.
  for (int i = 0, n = h->getNumColumns(false); i < n; ++i) {
    const int id = h->getColumnIdOfIndex(i, false);
    // The data view's column is changed only where its hidden flag and the header's visibility
    // disagree; other columns are not touched.
    if (t_jcolumn* c = jdataview_id2column(dv(), id);
        c && bool(!c->hidden) != h->isColumnVisible(id))
      jcolumn_setvisible(c, h->isColumnVisible(id) ? 1 : 0);
  }
}

void DataViewComponent::tableColumnsResized(juce::TableHeaderComponent* h) {
  autoSizeRightColumn();
  // The widths shown are the ones saved with the view.
  if (!h) return;
  // Takes in widths set by autoSizeRightColumn as well as those dragged by the user, hidden
  // columns included.
  for (int i = 0, n = h->getNumColumns(false); i < n; ++i) {
    const int id = h->getColumnIdOfIndex(i, false);
    state_.set_column_width(id, h->getColumnWidth(id));
  }
}

// Only the right column is fitted here; the sorting itself is done in sortOrderChanged.
void DataViewComponent::tableSortOrderChanged(juce::TableHeaderComponent*) {
  autoSizeRightColumn();
}

// Gives the last visible column the width the others leave, within its limits. With no inset, 400
// visible and other columns of 100 and 120, used is 221 and spare 179. A maximum of 300 gives 179,
// a maximum of 150 gives 150. If spare is below the minimum, the width stays as it was.
void DataViewComponent::autoSizeRightColumn() {
  if (!list_ || !dv() || !dv()->autosizerightcolumn) return;
  juce::TableHeaderComponent& h = list_->getHeader();
  const int n = h.getNumColumns(true);
  if (n == 0) return;
  int used = int(dv()->inset) + 1;
  for (int i = 0; i < n - 1; ++i) used += h.getColumnWidth(h.getColumnIdOfIndex(i, true));
  const int spare = list_->getVisibleContentWidth() - used;
  if (spare <= 0) return;
  const int last = h.getColumnIdOfIndex(n - 1, true);
  t_jcolumn* c = jdataview_id2column(dv(), last);
  if (!c) return;
  if (spare >= c->maxwidth) {
    if (h.getColumnWidth(last) < c->maxwidth) h.setColumnWidth(last, c->maxwidth);
  } else if (spare >= c->minwidth) {
    h.setColumnWidth(last, spare);
  }
}

void DataViewComponent::showInvisibleColumns() {
  if (!dv()) return;
  for (t_jcolumn* c : zub::dataview::columns_of(dv())) {
    if (!c->hidden) continue;
    // Cleared before the header changes, so that tableColumnsChanged finds the flag and the header
    // in agreement and does not set the visibility again.
    c->hidden = 0;
    if (list_) list_->getHeader().setColumnVisible(int(c->id), true);
  }
}

// ---- The list's model: sections ----

int DataViewComponent::getNumSections() {
  return dv() ? int(jdataview_numsections(dv())) : 0;
}

DataViewComponent::Section DataViewComponent::getSectionAtIndex(int index) {
  return dv() ? jdataview_getnthsection(dv(), index) : nullptr;
}

bool DataViewComponent::isSectionOpen(Section s) {
  return s && jdataview_section_isopen(static_cast<t_jdv_section*>(s));
}

void DataViewComponent::sectionSetOpen(Section s, bool open) {
  if (dv() && s) jdataview_section_setopen(dv(), static_cast<t_jdv_section*>(s), open ? 1 : 0);
}

bool DataViewComponent::isSectionHeaderVisible(Section s) {
  return s && jdataview_section_headervisible(static_cast<t_jdv_section*>(s));
}

// A solid header colour set on the data view turns the gradient off; without a data view the
// gradient is drawn.
bool DataViewComponent::sectionHeaderDrawsGradient(Section) {
  return !(dv() && jdataview_getheadersolidcolor(dv()));
}

int DataViewComponent::getNumRowsForSection(Section s) {
  return s ? int(jdataview_section_getnumrows(static_cast<t_jdv_section*>(s))) : 0;
}

juce::String DataViewComponent::getSectionHeaderName(Section s) {
  symbol* name = s ? jdataview_section_getname(static_cast<t_jdv_section*>(s)) : nullptr;
  return name ? juce::String::fromUTF8(name->name) : juce::String();
}

juce::Image DataViewComponent::getSectionHeaderIcon(Section s) {
  auto* icon =
      s ? static_cast<t_jsurface*>(jdataview_section_geticon(static_cast<t_jdv_section*>(s)))
        : nullptr;
  return icon ? jgraphics_image_from_surface(icon) : juce::Image();
}

juce::Font DataViewComponent::getSectionHeaderFont(Section) {
  return zub::gui::ZubLookAndFeel::systemFont(15.0f, juce::Font::plain);
}

juce::Colour DataViewComponent::getSectionHeaderBackgroundColour(Section, bool) {
  // This light grey is what a header gets when there is no data view to ask.
  t_jrgba c{0.8, 0.8, 0.8, 1};
  if (dv()) jdataview_getheaderbgcolor(dv(), &c);
  return juce_color_from_jrgba(&c);
}

juce::Colour DataViewComponent::getSectionHeaderTextColour(Section, bool) {
  t_jrgba c{0, 0, 0, 1};
  if (dv()) jdataview_getheadertextcolor(dv(), &c);
  return juce_color_from_jrgba(&c);
}

// Rows alternate by their position in the section, so each section starts again with rowcolor1 at
// row 0.
juce::Colour DataViewComponent::getSectionItemBackgroundColour(Section, int row, bool) {
  if (!dv()) return juce::Colours::white;
  return juce_color_from_jrgba((row & 1) ? &dv()->rowcolor2 : &dv()->rowcolor1);
}

void DataViewComponent::getSectionHeaderOutline(bool& topLine, bool& bottomLine) {
  topLine = true;
  bottomLine = false;
}

// ---- Cells, rows and their editors ----

symbol* DataViewComponent::columnName(int columnId) const {
  return dv() ? jdataview_id2colname(dv(), columnId) : nullptr;
}

// Turns a position in a section into the client's row reference. Null for a null section or a
// position out of range, so callers must test it. Positions change when rows are sorted or
// removed, so the reference is looked up again on each call rather than kept with the position.
void* DataViewComponent::rowRef(Section s, int row) const {
  auto* sec = static_cast<t_jdv_section*>(s);
  if (!sec || row < 0 || row >= jdataview_section_getnumrows(sec)) return nullptr;
  return indexmap_datafromindex(sec->rows, row);
}

// Null when the cell has no component, or one that is not an editor.
DataCellEditor* DataViewComponent::editorAt(Section s, int row, int columnId) {
  if (!list_) return nullptr;
  return dynamic_cast<DataCellEditor*>(list_->getSectionCellComponent(s, columnId, row));
}

// Takes over the component a cell had and answers the one it is to have. The existing one is
// either returned or deleted here, so the caller must not use its old pointer afterwards. Null
// means that the cell has no component and is just drawn.
juce::Component* DataViewComponent::refreshComponentForSectionCell(Section s, int row, int columnId,
                                                                   bool,
                                                                   juce::Component* existing) {
  t_jcolumn* col = dv() ? jdataview_id2column(dv(), columnId) : nullptr;
  void* ref = rowRef(s, row);
  long type = 0, options = 0;
  symbol* label = gensym("");
  if (col && ref) {
    // With rowcomponentmsg the type can differ from row to row, so the data view is asked for it,
    // with options and label. Otherwise the column's type serves all its rows, with options 0 and
    // an empty label.
    if (col->rowcomponentmsg)
      type = jdataview_getcellcomponent(dv(), col->name, ref, &options, &label);
    else
      type = col->component;
  }
  if (type == 0 || !cellEditorFactory(type)) {
    delete existing;
    return nullptr;
  }
  auto* editor = dynamic_cast<DataCellEditor*>(existing);
  bool was_editing = false;
  if (existing && !editor) {
    delete existing;
  } else if (editor) {
    // Read before the editor may be deleted, so that a replacement can go on editing.
    was_editing = editor->isEditing();
    // An editor is reused only for the same row reference. If a sort puts another row at this
    // position, the old editor is deleted and a new one made, so it cannot write into the wrong
    // row.
    if (editor->getRowRef() != ref) {
      delete editor;
      editor = nullptr;
    }
  }
  if (!editor) {
    editor = cellEditorFactory(type)(*this, options, label ? label : gensym(""));
    if (!editor) return nullptr;
    // Applied only when an editor is made; a reused editor keeps its enabled state.
    if (options & 0x1000) editor->setEnabled(false);
  }
  if (juce::Component* rc = list_ ? list_->getSectionRowComponent(s, row) : nullptr)
    rc->setMouseClickGrabsKeyboardFocus(false);
  // Set on reused editors too, since the same row may now be at another position. Editing resumes
  // only once the editor knows its cell.
  editor->setSectionRowAndColumn(s, row, columnId);
  editor->setRowRef(ref);
  if (was_editing) editor->edit();
  return editor;
}

void DataViewComponent::refreshRowEditors(Section s, int row) {
  if (!list_) return;
  juce::Component* rc = list_->getSectionRowComponent(s, row);
  if (!rc) return;
  // Goes backwards because the refresh may delete a child, which removes it from the row and
  // shifts the children after it.
  for (int i = rc->getNumChildComponents() - 1; i >= 0; --i) {
    juce::Component* child = rc->getChildComponent(i);
    const int id = int(child->getProperties()["_tableColumnId"]);
    refreshComponentForSectionCell(s, row, id, false, child);
  }
}

// The row is selected before the client is told, so a client that asks for the selection in its
// handler finds this row in it.
void DataViewComponent::notifySectionCellClicked(Section s, int row, int columnId) {
  if (!dv()) return;
  state_.select_row(static_cast<t_jdv_section*>(s), row);
  mirrorSelection();
  if (void* ref = rowRef(s, row)) jdataview_selected(dv(), columnName(columnId), ref);
}

void DataViewComponent::notifySectionCellContextualClicked(Section s, int row, int columnId) {
  if (!dv()) return;
  state_.select_row(static_cast<t_jdv_section*>(s), row);
  mirrorSelection();
  if (void* ref = rowRef(s, row)) jdataview_contextualclick(dv(), columnName(columnId), ref);
}

// Runs the column's menu for the cell first, if it has one, then selects the row in single
// selection mode, and finally tells the data view which cell was clicked.
void DataViewComponent::sectionCellClicked(Section s, int row, int columnId,
                                           const juce::MouseEvent&) {
  if (!dv() || !list_) return;
  void* ref = rowRef(s, row);
  symbol* name = columnName(columnId);
  t_jcolumn* col = jdataview_id2column(dv(), columnId);
  if (col && col->custommenu_setmsg && ref) {
    long count = 0;
    atom* items = nullptr;
    char* enabled = nullptr;
    if (jdataview_getcolumnmenuforcell(dv(), name, ref, &count, &items, &enabled) == 0 &&
        count > 0 && items && enabled) {
      // The arrays stay the client's.
      juce::PopupMenu menu;
      for (long i = 0; i < count; ++i) {
        const atom* a = items + i;
        juce::String t;
        if (atom_gettype(a) == ATYPE_SYMBOL && atom_getsym(a))
          t = juce::String::fromUTF8(atom_getsym(a)->name);
        else if (atom_gettype(a) == ATYPE_LONG)
          t = juce::String(juce::int64(atom_getlong(a)));
        else if (atom_gettype(a) == ATYPE_FLOAT)
          t = juce::String(atom_getfloat(a));
        // Item ids are index plus one because 0 is the menu's answer for no choice. A separator
        // uses up an index, so ids still match the client's array: with items A, - and B, choosing
        // B answers 3.
        if (t == "-")
          menu.addSeparator();
        else
          menu.addItem(int(i + 1), t, enabled[i] != 0);
      }
      // show runs a modal loop until the menu closes, and modal_ lets obscuring close it
      // meanwhile. The data view can be detached during that loop, so dv() is tested again
      // afterwards.
      modal_ = true;
      const int chosen = menu.show();
      modal_ = false;
      if (chosen > 0 && dv()) jdataview_cellcolumnmenuresult(dv(), name, ref, chosen);
    }
    if (!dv()) return;
  }
  // With multiple selection on, this click leaves the selection alone and only reports the cell.
  if (!state_.multiple_selection()) {
    list_->reportRowInSection(s, row);
    state_.select_row(static_cast<t_jdv_section*>(s), row);
    mirrorSelection();
    list_->grabKeyboardFocus();
  }
  if (ref) jdataview_selected(dv(), name, ref);
}

void DataViewComponent::sectionCellDoubleClicked(Section s, int row, int columnId,
                                                 const juce::MouseEvent&) {
  if (void* ref = rowRef(s, row); ref && dv())
    jdataview_doubleclick(dv(), columnName(columnId), ref);
}

void DataViewComponent::backgroundClicked() {
  deselect_all();
}

// If column 3 forwards was pushed, a report of column 3 forwards is dropped, while column 3
// backwards is the user's and sorts.
void DataViewComponent::sortOrderChanged(int columnId, bool forwards) {
  if (!dv()) return;
  // The header showing the sort the data view itself asked for sorts nothing again.
  if (columnId == pushed_sort_id_ && forwards == pushed_sort_forwards_ && pushed_sort_id_ != 0) {
    // The record serves for one report, so a later choice of the same sort by the user is acted
    // on.
    pushed_sort_id_ = 0;
    return;
  }
  pushed_sort_id_ = 0;
  // Sort first, then rebuild the flat rows from the new order, then let the list read them.
  state_.sort_order_changed(columnId, forwards);
  state_.rebuild_rows();
  if (list_) refreshContent();
}

juce::String DataViewComponent::getSectionCellTooltip(Section s, int row, int columnId) {
  void* ref = rowRef(s, row);
  if (!ref || !dv() || !list_) return {};
  const juce::Rectangle<int> r = list_->getSectionCellPosition(s, columnId, row, true);
  t_rect rect{double(r.getX()), double(r.getY()), double(r.getWidth()), double(r.getHeight())};
  char text[2048] = {};
  // Any answer other than 0 means no tooltip.
  if (jdataview_getcelltooltip(dv(), columnName(columnId), ref, &rect, text, sizeof text) != 0)
    return {};
  // Ends the text even if the client filled the whole buffer, so at most 2047 bytes are read.
  text[sizeof text - 1] = 0;
  return juce::String::fromUTF8(text);
}

juce::String DataViewComponent::getSectionDragSourceDescription(Section s,
                                                                const juce::SparseSet<int>& rows) {
  if (!dv() || !dv()->dragenabled || rows.isEmpty()) return {};
  // Only the first of the rows is used as the drag source, even when several are selected. An
  // empty description tells JUCE to start no drag.
  void* ref = rowRef(s, rows[0]);
  object* obj = ref ? jdataview_getrowobject(dv(), ref) : nullptr;
  if (!obj) return {};
  static symbol* const candrag = gensym("candrag");
  // The row's object can refuse by answering 0 to candrag. An object without that method can be
  // dragged.
  if (my_object_getmethod(obj, candrag) && !object_method(obj, candrag)) return {};
  t_jdrag* drag = jdrag_new();
  if (!drag) return {};
  jdrag_addsource(drag, obj, nullptr);
  const char* text = jdrag_tostring(drag);
  return text ? juce::String::fromUTF8(text) : juce::String();
}

void DataViewComponent::mouseEnteredSectionCell(Section s, int row, int columnId,
                                                const juce::MouseEvent& e) {
  void* ref = rowRef(s, row);
  if (ref && dv()) jdataview_cellenter(dv(), columnName(columnId), ref, e.position.x, e.position.y);
  // Remembered so that the moves that follow in this cell do not report entering it again.
  hover_section_ = s;
  hover_row_ = row;
  hover_column_ = columnId;
}

void DataViewComponent::mouseExitedSectionCell(Section s, int row, int columnId,
                                               const juce::MouseEvent& e) {
  void* ref = rowRef(s, row);
  if (ref && dv()) jdataview_cellexit(dv(), columnName(columnId), ref, e.position.x, e.position.y);
  // Reset to values that match no cell, so a later move counts as entering.
  hover_section_ = nullptr;
  hover_row_ = -1;
  hover_column_ = -1;
}

void DataViewComponent::mouseMovedInSectionCell(Section s, int row, int columnId,
                                                const juce::MouseEvent& e) {
  // The list can report a move in a cell without having reported entering it. The client then gets
  // the enter first, followed by the move.
  if (s != hover_section_ || row != hover_row_ || columnId != hover_column_) {
    hover_section_ = s;
    hover_row_ = row;
    hover_column_ = columnId;
    if (void* ref = rowRef(s, row); ref && dv())
      jdataview_cellenter(dv(), columnName(columnId), ref, e.position.x, e.position.y);
  }
  if (void* ref = rowRef(s, row); ref && dv())
    jdataview_cellmove(dv(), columnName(columnId), ref, e.position.x, e.position.y);
}

// ---- Keys ----

void DataViewComponent::returnKeyPressedInSection(Section s, int row) {
  // A row that is not selected ignores the return key.
  if (!list_ || !list_->isRowSelectedInSection(s, row)) return;
  // When the data view names a return key column, only that column's editor is tried, even if the
  // cell has none.
  if (t_jcolumn* rc = dv() ? jdataview_getreturnkeycolumn(dv()) : nullptr) {
    if (DataCellEditor* e = editorAt(s, row, int(rc->id))) e->returnKeyPressed();
    return;
  }
  juce::TableHeaderComponent& h = list_->getHeader();
  // Otherwise the visible columns are tried in header order until an editor answers that it used
  // the key.
  for (int i = 0, n = h.getNumColumns(true); i < n; ++i)
    if (DataCellEditor* e = editorAt(s, row, h.getColumnIdOfIndex(i, true)))
      if (e->returnKeyPressed()) return;
}

// The row under the key does not matter: the selected rows are deleted, and only if the data view
// allows the delete key.
void DataViewComponent::deleteKeyPressedInSection(Section, int) {
  if (dv() && dv()->enabledeletekey) jdataview_deleteselectedrows(dv());
}

bool DataViewComponent::otherKeyPressedInSection(const juce::KeyPress& key, Section s, int) {
  // Tab and space are recognised by key code, whatever text character the event carries. A null
  // section tells the state that no row has the focus.
  uint32_t c = uint32_t(key.getTextCharacter());
  if (key.isKeyCode(juce::KeyPress::tabKey)) c = '\t';
  if (key.isKeyCode(juce::KeyPress::spaceKey)) c = ' ';
  return state_.key_typed(c, s != nullptr, now());
}

// Return is left unhandled when nothing is selected. Other keys still reach type-ahead, with a
// null section, so space is not taken as a key on a row.
bool DataViewComponent::keyPressedWhenNothingSelected(const juce::KeyPress& key) {
  if (key.isKeyCode(juce::KeyPress::returnKey)) return false;
  return otherKeyPressedInSection(key, nullptr, 0);
}

void DataViewComponent::selectedRowsChangedInSection(Section s, int row) {
  // The selection being set by mirrorSelection already comes from the state and must not be read
  // back.
  if (syncing_ || !list_) return;
  // The list's selection becomes the state's, the row the list reported last.
  std::vector<long> rows;
  const juce::SparseSet<int> sel = list_->getSelectedRows();
  const long last = row >= 0 ? list_->sectionAndRowToRow(s, row) : -1;
  // select_flats reports the last row it is given, so the row the list named is moved to the end:
  // a selection of 2, 5 and 7 with 5 named is passed as 2, 7, 5.
  for (int i = 0; i < sel.size(); ++i)
    if (sel[i] != last) rows.push_back(sel[i]);
  if (last >= 0) rows.push_back(last);
  state_.select_flats(std::move(rows));
}

// An autosize column takes its widest text plus 8, counting at least 32. Texts 20 and 90 wide give
// 98, which a zoom of 1.5 turns into 147; a section with no text gives 40. Other columns use their
// set width, or 100 when it is 0. Each row's text is fetched and measured, so the cost grows with
// the section.
int DataViewComponent::getColumnAutoSizeWidthForSection(Section s, int columnId) {
  t_jcolumn* c = dv() ? jdataview_id2column(dv(), columnId) : nullptr;
  double width = 100;
  if (c && c->autosize) {
    int widest = 32;
    for (int r = 0, n = getNumRowsForSection(s); r < n; ++r) {
      const juce::String t = getSectionCellText(s, r, columnId);
      if (t.isNotEmpty()) widest = std::max(widest, font_.getStringWidth(t));
    }
    width = widest + 8;
  } else if (c && c->width != 0) {
    width = c->width;
  }
  if (ZoomController* z = getZoomController()) width = std::round(width * z->getZoom());
  return int(width);
}

// ---- Cell queries ----

juce::String DataViewComponent::getSectionCellText(Section s, int row, int columnId,
                                                   long capacity) {
  void* ref = rowRef(s, row);
  if (!ref || !dv()) return {};
  return juce::String::fromUTF8(
      zub::dataview::cell_text(dv(), columnName(columnId), ref, capacity).c_str());
}

juce::Colour DataViewComponent::getSectionCellTextColour(Section s, int row, int columnId) {
  // The default colour is used when the row or the data view is gone.
  t_jrgba c = zub::dataview::default_celltextcolor();
  if (void* ref = rowRef(s, row); ref && dv())
    jdataview_getcelltextcolor(dv(), columnName(columnId), ref, &c);
  return juce_color_from_jrgba(&c);
}

// The alignment comes with the same call but is not passed on; only the style is answered.
int DataViewComponent::getSectionCellTextStyle(Section s, int row, int columnId) {
  long style = 0, align = 0;
  if (void* ref = rowRef(s, row); ref && dv())
    jdataview_getcelltextstyle(dv(), columnName(columnId), ref, &style, &align);
  return int(style);
}

double DataViewComponent::getSectionCellIndent(Section s, int row, int columnId) {
  void* ref = rowRef(s, row);
  return ref && dv() ? jdataview_getcellindent(dv(), columnName(columnId), ref) : 0;
}

void DataViewComponent::notifyBeginChange(Section s, int row, int columnId) {
  if (void* ref = rowRef(s, row)) state_.begin_change(columnName(columnId), ref);
}

// Unlike a begin, an end is passed on only when the column name is known as well.
void DataViewComponent::notifyEndChange(Section s, int row, int columnId) {
  symbol* name = columnName(columnId);
  if (void* ref = rowRef(s, row); ref && name) state_.end_change(name, ref);
}

bool DataViewComponent::shouldDrawBottomLine(Section, int, int) {
  return dv() && dv()->paintcellseparator;
}

// Null when the view is not in a patcher component or that component cannot zoom; column widths
// are then left unscaled.
ZoomController* DataViewComponent::getZoomController() const {
  t_patcherview* v = pv();
  juce::Component* pc = v && v->v_patchercomponent ? v->v_patchercomponent->component() : nullptr;
  auto* z = dynamic_cast<ZoomableComponent*>(pc);
  return z ? z->getZoomController() : nullptr;
}

bool DataViewComponent::inActiveWindow() {
  juce::TopLevelWindow* w = findParentComponentOfClass<juce::TopLevelWindow>();
  return w && w->isActiveWindow();
}

// ---- The view maker ----

namespace {

// Answers null when there is nothing to show a component in: a missing argument, no display, or no
// message manager. The message manager is looked up without creating it, so that asking for a view
// does not start the toolkit.
zub::dataview::View* dvc_make_view(t_jdataview* dv, object* patcherview, object* box) {
  if (!dv || !patcherview || !box || !platform::display_exists() ||
      !juce::MessageManager::getInstanceWithoutCreating())
    return nullptr;
  auto* v = reinterpret_cast<t_patcherview*>(patcherview);
  // Only a box shown in a patcher component takes the component (and owns it from then on).
  if (!v->v_patchercomponent ||
      !v->v_patchercomponent->boxComponentFromBox(reinterpret_cast<t_jbox*>(box)))
    return nullptr;
  return new DataViewComponent(dv);
}

}  // namespace

// Hands the maker to the data view code through its services table, so that code can create these
// components without depending on the toolkit. Has to run before the first view is wanted.
void install_dataview_component() {
  zub::dataview::services().make_view = &dvc_make_view;
}

}  // namespace zub::ui
