/*
 * Keeps what a view knows about its data view without drawing anything: the header's columns and
 * sort, the visible rows, the selection, the scroll bars and the typed search text. Notifications
 * enter through take, which updates this state and returns flags saying what the caller has to
 * refresh. Sections are flattened into one run of numbers, each giving its header, if shown, and
 * then its rows, if open. Selection and scrolling use these flat numbers, so they are only
 * meaningful against the tables of the latest rebuild_rows. StateView wraps one such state, starts
 * it when a patcher view appears and passes each notification on after taking it.
 */
#include "ui/dataview/viewstate.h"

#include <algorithm>
#include <cmath>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"
#include "kernel/system/post.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/internal.h"
#include "ui/dataview/services.h"

namespace zub::dataview {

namespace {

// A size or height from the data view as a whole number of pixels: NaN is 0, and it stays within
// +-1,000,000.
long whole(double v) {
  // NaN has to go first: it fails both comparisons of the clamp below and would reach lround,
  // which has no defined result for it.
  if (std::isnan(v)) return 0;
  v = v < -1e6 ? -1e6 : (v > 1e6 ? 1e6 : v);
  return std::lround(v);
}

// A fixed list of code points, not every Unicode space: 0x2003, for one, counts as a typed
// character.
bool is_white(uint32_t c) {
  return c == ' ' || (c >= 9 && c <= 13) || c == 0x85 || c == 0xa0 || c == 0x2028 ||
         c == 0x2029 || c == 0x3000;
}

// Adds one code point as one to four bytes: 0xe9 becomes 0xc3 0xa9. Values from 0x110000 up add
// nothing.
void append_utf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xc0 | (c >> 6));
    s += char(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    s += char(0xe0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3f));
    s += char(0x80 | (c & 0x3f));
  } else if (c < 0x110000) {
    s += char(0xf0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3f));
    s += char(0x80 | ((c >> 6) & 0x3f));
    s += char(0x80 | (c & 0x3f));
  }
}

}  // namespace

ViewState::ViewState(t_jdataview* dv) : dv_(dv) {
  if (dv_) {
    font_name_ = dv_->fontname;
    font_size_ = dv_->fontsize;
  }
}

// ---- Notifications ----

unsigned ViewState::take(symbol* s, void* data) {
  if (!dv_) return kNone;
  const DvSyms& y = dvsyms();
  t_jdataview* dv = dv_;
  // The same pointer is read as a column or as a cell description. Which one it really is depends
  // on s, so a branch may only use the one that belongs to its notification.
  auto* col = static_cast<t_jcolumn*>(data);
  auto* desc = static_cast<t_celldesc*>(data);
  unsigned a = kNone;
  if (s == y.update) {
    // Only columns the header lacks are added, so the order and widths of those already there
    // survive an update.
    for (t_jcolumn* c : columns_of(dv))
      if (!header_column(c->id)) header_add(c);
    a = kHeader | kContent;
  } else if (s == y.insetchanged) {
    a = kLayout | kContent;
  } else if (s == y.numrowschanged || s == y.cellschanged || s == y.rowcolorchanged) {
    a = kContent | kRepaint;
  } else if (s == y.columnadded || s == y.columnadded_hidden) {
    if (col && !header_column(col->id)) header_add(col);
    // A column added hidden changes the header alone, so the rows are not rebuilt for it.
    a = s == y.columnadded ? (kHeader | kContent) : kHeader;
  } else if (s == y.columndeleted) {
    if (col) {
      std::erase_if(header_, [id = col->id](const HeaderColumn& h) { return h.id == id; });
      // Otherwise a later resort would ask for a column that is gone.
      if (sort_column_ == col->id) sort_column_ = 0;
    }
    a = kHeader | kContent;
  } else if (s == y.columnnamechanged) {
    a = kHeader | kContent;
  } else if (s == y.rowheightchanged) {
    row_height_ = whole(dv->rowheight);
    a = kListFlags | kContent;
  } else if (s == y.columnwidthchanged) {
    if (HeaderColumn* h = col ? header_column(col->id) : nullptr) h->width = col->width;
    a = kHeader | kContent;
  } else if (s == y.columnminmaxchanged) {
    if (HeaderColumn* h = col ? header_column(col->id) : nullptr) {
      h->minwidth = col->minwidth;
      h->maxwidth = col->maxwidth;
      // Equal limits, such as 80 and 80, fix the width.
      h->resizable = col->maxwidth > col->minwidth;
    }
    a = kHeader;
  } else if (s == y.hideablechanged) {
    if (HeaderColumn* h = col ? header_column(col->id) : nullptr) h->listed = col->hideable;
    a = kHeader;
  } else if (s == y.visibilitychanged) {
    if (HeaderColumn* h = col ? header_column(col->id) : nullptr) h->visible = !col->hidden;
    a = kHeader | kContent;
  } else if (s == y.sortablechanged) {
    if (HeaderColumn* h = col ? header_column(col->id) : nullptr) h->sortable = col->sortable;
    a = kHeader;
  } else if (s == y.draggablechanged) {
    if (HeaderColumn* h = col ? header_column(col->id) : nullptr) h->draggable = col->draggable;
    a = kHeader;
  } else if (s == y.fontnamechanged) {
    font_name_ = dv->fontname;
    a = kFont | kContent;
  } else if (s == y.fontsizechanged) {
    font_size_ = std::isnan(dv->fontsize) ? 0 : dv->fontsize;
    a = kFont | kContent;
  } else if (s == y.canselectchanged) {
    multiple_ = dv->canselectmultiple != 0;
    a = kListFlags;
  } else if (s == y.showrow) {
    t_jdv_section* sec = nullptr;
    // A row in a closed section has no flat number, so -1 is stored as the target. The result
    // stays kNone, as nothing needs refreshing.
    long pos = jdataview_row2id(dv, data, &sec);
    scroll_to(flat_of(sec, pos), -1);
  } else if (s == y.selectcell) {
    if (desc) select_row(desc->section, desc->row);
  } else if (s == y.onecellchanged || s == y.columnchanged || s == y.rowchanged) {
    a = kCells | kRepaint;
  } else if (s == y.sortcolumn) {
    if (col) sort_command(col);
    a = kContent;
  } else if (s == y.resort) {
    resort();
    a = kContent;
  } else if (s == y.rowenabled) {
    a = kCells;
  } else if (s == y.cellenabled) {
    a = kCells | kContent | kRepaint;
  } else if (s == y.editcell) {
    if (desc) {
      // Copied, so the request can still be read after this call whatever becomes of the sender's
      // description.
      edit_request_ = *desc;
      scroll_to(flat_of(desc->section, desc->row), desc->col);
    }
    a = kEditCell;
  } else if (s == y.keyfocuschanged) {
    ignore_keys_ = !dv->keyfocusable;
    a = kListFlags;
  } else if (s == y.borderchanged) {
    outline_thickness_ = dv->borderthickness;
    if (dv->bordercolorset) {
      outline_colour_set_ = true;
      outline_colour_ = dv->bordercolor;
    }
    a = kListFlags;
  } else if (s == y.wantfree) {
    // From here on begin_change and end_change report nothing, though dv_ is still set.
    going_away_ = true;
  } else if (s == y.showallcolumns) {
    // The columns are shown without their setter: no notification goes out.
    // Another view may have shown the column already: this header still shows it.
    for (t_jcolumn* c : columns_of(dv)) {
      HeaderColumn* h = header_column(c->id);
      if (!c->hidden && (!h || h->visible)) continue;
      c->hidden = 0;
      if (h) h->visible = true;
    }
    a = kHeader;
  } else if (s == y.usecharheight) {
    plain_font_ = false;
    a = kFont;
  } else if (s == y.columnheaderheightchanged) {
    header_height_ = whole(dv->columnheaderheight);
    a = kLayout | kContent;
  } else {
    // Returns before the refresh steps below, so an unknown notification leaves rows and counters
    // alone.
    post("DataViewComponent::handleNotification: unknown notification [%s]", s ? s->name : "");
    return kNone;
  }
  // Done once, after the branch has changed the state or run its sort. Branches that change only
  // cells or the header leave kContent out and keep the flat rows.
  if (a & kContent) {
    rebuild_rows();
    ++refreshes_;
  }
  if (a & kRepaint) ++repaints_;
  return a;
}

void ViewState::forward(symbol* s, void* data) {
  if (dv_) object_notify(dv_, s, data);
}

// ---- Flat rows ----

void ViewState::rebuild_rows() {
  sections_ = dv_ ? sections_of(dv_) : std::vector<t_jdv_section*>{};
  const size_t n = sections_.size();
  // One entry more than there are sections, so that starts_[i + 1] - starts_[i] is the size of
  // each, the last included. An open section with header and 3 rows, a closed one with header and
  // an open one without header and 2 rows give 0, 4, 5, 7.
  starts_.assign(n + 1, 0);
  headers_.assign(n, 0);
  section_index_.clear();
  long at = 0;
  for (size_t i = 0; i < n; ++i) {
    t_jdv_section* s = sections_[i];
    starts_[i] = at;
    headers_[i] = s->headervisible ? 1 : 0;
    section_index_[s] = i;
    at += headers_[i] + (s->open ? indexmap_getsize(s->rows) : 0);
  }
  starts_[n] = at;
  // Set before the selection is pruned, because flat_row checks against it. The selection holds
  // positions: a number that survives stands for whatever row is there now.
  total_ = at;
  // Rows past the end, or that became headers, leave the selection.
  std::erase_if(selected_, [this](long f) { return f >= total_ || flat_row(f).row < 0; });
}

FlatRow ViewState::flat_row(long flat) const {
  if (flat < 0 || flat >= total_ || sections_.empty()) return {};
  auto end = starts_.begin() + long(sections_.size());
  // The last section starting at or before flat. Sections that show nothing share their start with
  // the next one and are passed over. With starts 0, 4, 5, 7, flat 5 falls in the third section at
  // offset 0.
  size_t i = size_t(std::upper_bound(starts_.begin(), end, flat) - starts_.begin()) - 1;
  long offset = flat - starts_[i];
  // A header takes offset 0, so it comes out as row -1 and the first row as 0.
  if (headers_[i]) return FlatRow{sections_[i], offset - 1};
  return FlatRow{sections_[i], offset};
}

// The reverse of flat_row: row 2 of a section starting at 4 with a header is 4 + 1 + 2 = 7. Row -1
// gives the section's start, which is its header if it shows one. An unknown section gives -1.
long ViewState::flat_of(t_jdv_section* s, long row) const {
  auto it = section_index_.find(s);
  if (it == section_index_.end()) return -1;
  size_t i = it->second;
  if (row == -1) return starts_[i];
  // A closed section shows 0 rows, so each of its rows gives -1.
  long shown = starts_[i + 1] - starts_[i] - headers_[i];
  if (row < 0 || row >= shown) return -1;
  return starts_[i] + headers_[i] + row;
}

void* ViewState::row_ref(long flat) const {
  FlatRow r = flat_row(flat);
  if (!r.section || r.row < 0) return nullptr;
  return indexmap_datafromindex(r.section->rows, r.row);
}

// ---- Selection ----

std::vector<void*> ViewState::selected_rows() const {
  // Entries without a row reference are left out, so the result can be shorter than the selection.
  std::vector<void*> rows;
  rows.reserve(selected_.size());
  for (long f : selected_)
    if (void* r = row_ref(f)) rows.push_back(r);
  return rows;
}

void ViewState::set_selection(std::vector<long> rows) {
  // Taken before sorting, which loses the order: callers put the newest row at the back. Adding 4
  // to 2 and 7 stores 2, 4, 7 but reports 4.
  long last = rows.empty() ? -1 : rows.back();
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Both lists are sorted and free of duplicates, so this compares them as sets. Selecting the
  // same rows again tells the data view nothing.
  if (rows == selected_) return;
  selected_ = std::move(rows);
  // The list tells its model which row was selected last.
  if (last >= 0 && dv_)
    if (void* r = row_ref(last)) jdataview_selectedrow(dv_, r);
}

void ViewState::select_flat(long flat, bool deselect_others) {
  // A header or a number out of range leaves the selection as it was.
  if (flat_row(flat).row < 0) return;
  std::vector<long> rows;
  if (!deselect_others && multiple_) rows = selected_;
  rows.push_back(flat);
  set_selection(std::move(rows));
}

void ViewState::select_flats(std::vector<long> rows) {
  std::erase_if(rows, [this](long f) { return flat_row(f).row < 0; });
  set_selection(std::move(rows));
}

void ViewState::select_row(t_jdv_section* s, long row) {
  // Needed because flat_of turns row -1 into the section's start, which is a real row when no
  // header is shown.
  if (row < 0) return;
  select_flat(flat_of(s, row), true);
}

void ViewState::select_all() {
  std::vector<long> rows;
  for (long f = 0; f < total_; ++f) {
    if (flat_row(f).row < 0) continue;
    rows.push_back(f);
    // Without multiple selection, only the first row that is not a header is taken.
    if (!multiple_) break;
  }
  set_selection(std::move(rows));
}

// The data view is not told, just as set_selection reports no row for an empty list.
void ViewState::deselect_all() { selected_.clear(); }

std::vector<void*> ViewState::rows_for_section(t_jdv_section* s) const {
  std::vector<void*> rows;
  // Does not look at whether the section is open, so a closed one still gives its rows.
  if (s) indexmap_copyrows(s->rows, rows);
  return rows;
}

// ---- Header ----

HeaderColumn* ViewState::header_column(long id) {
  // The pointer leads into header_ and is good only until a column is added, removed or moved.
  for (HeaderColumn& h : header_)
    if (h.id == id) return &h;
  return nullptr;
}

// Does not look for a column with the same id; callers check with header_column first.
void ViewState::header_add(t_jcolumn* c) {
  HeaderColumn h;
  h.id = c->id;
  h.width = c->width;
  h.minwidth = c->minwidth;
  h.maxwidth = c->maxwidth;
  h.visible = !c->hidden;
  h.resizable = c->maxwidth > c->minwidth;
  h.draggable = c->draggable;
  h.listed = c->hideable;
  h.sortable = c->sortable;
  // In front of the column it was inserted before, when the header has that one.
  auto at = header_.end();
  if (t_jcolumn* before = c->insertbefore ? column_named(dv_, c->insertbefore) : nullptr)
    at = std::find_if(header_.begin(), header_.end(),
                      [id = before->id](const HeaderColumn& o) { return o.id == id; });
  // With no such column in the header, at is the end and the new one goes last.
  header_.insert(at, h);
  // Only marks the column as sorted, forwards; no sort runs until a resort asks for one.
  if (c->initiallysorted && c->sortable) {
    sort_column_ = c->id;
    sort_forwards_ = true;
  }
}

long ViewState::column_id_at(long index) const {
  if (index < 0 || size_t(index) >= header_.size()) return 0;
  return header_[size_t(index)].id;
}

void ViewState::append_column_info(dictionary* d) const {
  if (!d || !dv_) return;
  for (const HeaderColumn& h : header_)
    if (symbol* name = jdataview_id2colname(dv_, h.id))
      dictionary_appendlong(d, name, h.visible ? h.width : 0);
}

void ViewState::sort_order_changed(long column_id, bool forwards) {
  if (!dv_) return;
  if (symbol* name = jdataview_id2colname(dv_, column_id)) jdataview_sort(dv_, name, forwards);
}

void ViewState::move_column(long column_id, long new_index) {
  auto it = std::find_if(header_.begin(), header_.end(),
                         [column_id](const HeaderColumn& h) { return h.id == column_id; });
  if (it == header_.end()) return;
  HeaderColumn h = *it;
  header_.erase(it);
  // The index counts the columns left after the removal. Moving the first of A, B, C to 2 gives B,
  // C, A, and any larger index does the same.
  long at = std::clamp(new_index, 0L, long(header_.size()));
  header_.insert(header_.begin() + at, h);
}

void ViewState::set_column_width(long column_id, long width) {
  if (HeaderColumn* h = header_column(column_id)) h->width = width;
}

void ViewState::sort_command(t_jcolumn* c) {
  // The header shows the column as sorted in its direction; setting the same column and
  // direction again sorts again all the same.
  sort_column_ = c->id;
  // A direction other than 1 sorts backwards.
  sort_forwards_ = c->sortdirection == 1;
  sort_order_changed(sort_column_, sort_forwards_);
}

void ViewState::resort() {
  if (sort_column_ != 0) sort_order_changed(sort_column_, sort_forwards_);
}

// ---- Type-ahead ----

bool ViewState::key_typed(uint32_t character, bool in_section, double now_ms) {
  // After a pause of more than a second the search starts over. With a at 5000 and b at 5800 the
  // text is ab; c at 7000 then stands alone.
  if (now_ms - last_key_ms_ > 1000) {
    typed_.clear();
    if (dv_) jdataview_keynavigate(dv_, "");
  }
  // A tab, or a space while in a section, returns true and never joins the search text. A space
  // elsewhere is dropped as white and returns false.
  if ((character == ' ' && in_section) || character == '\t') return true;
  if (character != 0 && !is_white(character)) {
    append_utf8(typed_, character);
    // Only characters that join the text restart the second; spaces and tabs do not prolong it.
    last_key_ms_ = now_ms;
    if (dv_) jdataview_keynavigate(dv_, typed_.c_str());
  }
  return false;
}

// ---- Scroll bars ----

void ViewState::set_scroll_visible(bool vertical, bool horizontal) {
  vshown_ = vertical;
  hshown_ = horizontal;
}

bool ViewState::get_scroll_values(bool horizontal, ScrollValues* v) const {
  // When this returns false, the caller's values are untouched.
  if (!has_list_ || !v) return false;
  *v = horizontal ? hbar_ : vbar_;
  return true;
}

void ViewState::set_scroll_values(bool horizontal, double start, double size) {
  ScrollValues& bar = horizontal ? hbar_ : vbar_;
  bar.start = start;
  bar.size = size;
}

void ViewState::set_scroll_range(bool horizontal, double min, double max) {
  ScrollValues& bar = horizontal ? hbar_ : vbar_;
  bar.min = min;
  bar.max = max;
}

void ViewState::scroll_to(long flat, long column_id) {
  // Only the latest target is kept; a column of -1 asks for the row alone.
  scrolled_row_ = flat;
  scrolled_column_ = column_id;
}

// ---- Edits ----

void ViewState::begin_change(symbol* colname, void* row) {
  if (dv_ && !going_away_) jdataview_begincellchange(dv_, colname, row);
}

// The column is looked up by name again, as it may have been deleted while the change was under
// way.
void ViewState::end_change(symbol* colname, void* row) {
  // Once the data view said it is going away, the end of the change is not reported.
  if (!dv_ || going_away_ || !column_named(dv_, colname)) return;
  jdataview_endcellchange(dv_, colname, row);
}

bool ViewState::outline_colour(t_jrgba* c) const {
  // No colour is reported until a border notification brought one the client had set. A null c
  // just asks whether there is one.
  if (!outline_colour_set_) return false;
  if (c) *c = outline_colour_;
  return true;
}

// ---- A view of the state alone ----

StateView::~StateView() = default;

void StateView::patchervis(object* patcherview) {
  patcherview_ = patcherview;
  t_jdataview* dv = dataview();
  state_.set_has_list(true);
  // Replaces the name copied from the data view at construction, until a font name notification
  // sets it again.
  state_.set_font_name(zub::hook(&DataViewServices::systemfontsym)());
  if (dv) {
    // No horizontal bar when the right column sizes itself.
    state_.set_scroll_visible(true, !dv->autosizerightcolumn);
    state_.set_context(dv->context);
  }
  // Sections and rows may exist before the view appears, so they are counted now.
  state_.rebuild_rows();
}

void StateView::patcherinvis(object* patcherview) { obscuring(patcherview, true); }

void StateView::obscuring(object*, bool) { obscured_ = true; }

void StateView::handleNotification(t_jdataview* dv, symbol* s, void* data) {
  // Ignores a detached view and notifications of another data view.
  if (!dataview() || dv != dataview()) return;
  heard_.push_back(s);
  // Taken before it is forwarded, so whoever hears the forwarded notification finds this state up
  // to date.
  state_.take(s, data);
  state_.forward(s, data);
}

}  // namespace zub::dataview
