// What a view of a data view does besides drawing, as plain C++: the notifications it takes, the
// flat rows of its list (each section an optional header row followed, when open, by its rows),
// the selection as flat rows answered as row references, the column header (order, widths,
// flags, the sort column), the text typed for type-ahead, the scroll bars, and the begin and end
// of cell edits. The window layer's component embeds one and does the drawing and the toolkit's
// side of each notification; `StateView` is a view of the state alone, for tests.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/dataview/view.h"

namespace zub::dataview {

// One column of the header, as the toolkit's table header keeps it.
struct HeaderColumn {
  long id = 0;
  long width = 0;
  long minwidth = 0;
  long maxwidth = 0;
  bool visible = true;
  bool resizable = false;
  bool draggable = true;
  bool listed = false;  // in the header's column menu
  bool sortable = true;
};

// A flat row of the list: a section's header (row -1) or the row at a position of a section.
struct FlatRow {
  t_jdv_section* section = nullptr;
  long row = -1;
};

class ViewState {
 public:
  // What a notification leaves for the toolkit side to do, as bits.
  enum Action : unsigned {
    kNone = 0,
    kContent = 1,      // ask the model again for rows and cells (the flat rows are rebuilt)
    kRepaint = 2,      // repaint the list
    kLayout = 4,       // lay the list out again (inset, header height)
    kFont = 8,         // make the font again
    kHeader = 16,      // the header's columns or their flags changed
    kCells = 32,       // refresh the editors of the cells the notification names
    kEditCell = 64,    // start editing the cell last asked for (edit_request)
    kListFlags = 128,  // row height, selection mode, focus or outline changed
  };

  explicit ViewState(t_jdataview* dv);

  t_jdataview* dataview() const { return dv_; }
  void detach() { dv_ = nullptr; }

  // Takes a notification and answers the actions left to do; an unknown one is reported on the
  // console. `forward` then passes it on to the objects attached to the data view.
  unsigned take(symbol* s, void* data);
  void forward(symbol* s, void* data);

  // Flat rows, rebuilt from the data view's sections on every content refresh.
  void rebuild_rows();
  long flat_count() const { return total_; }
  FlatRow flat_row(long flat) const;
  // The flat row of a section's row (-1: its header), or -1 when the list does not show it.
  long flat_of(t_jdv_section* s, long row) const;
  void* row_ref(long flat) const;

  // Selection, as flat rows of section rows (headers are not selectable).
  const std::vector<long>& selection() const { return selected_; }
  std::vector<void*> selected_rows() const;
  void select_flat(long flat, bool deselect_others);
  // The selection becomes these flat rows (the list's own), the last one reported as selected.
  void select_flats(std::vector<long> rows);
  void select_row(t_jdv_section* s, long row);
  void select_all();
  void deselect_all();
  std::vector<void*> rows_for_section(t_jdv_section* s) const;

  // The header.
  const std::vector<HeaderColumn>& header() const { return header_; }
  long column_id_at(long index) const;
  void append_column_info(dictionary* d) const;
  long sort_column() const { return sort_column_; }
  bool sort_forwards() const { return sort_forwards_; }
  // The header's sort order changed to that column and direction: the data view sorts.
  void sort_order_changed(long column_id, bool forwards);
  // The user moved a column of the header to another index (its visibility kept).
  void move_column(long column_id, long new_index);
  // The user gave a column of the header another width.
  void set_column_width(long column_id, long width);

  // A key typed into the list (not return, delete or the arrows): its character, whether a
  // section row has the focus, and the time in milliseconds. True when the key is taken as
  // handled without a search (space on a row, tab).
  bool key_typed(uint32_t character, bool in_section, double now_ms);
  const std::string& typed_text() const { return typed_; }

  // Scroll bars.
  bool has_list() const { return has_list_; }
  void set_has_list(bool yes) { has_list_ = yes; }
  void set_scroll_visible(bool vertical, bool horizontal);
  bool scroll_shown(bool horizontal) const { return horizontal ? hshown_ : vshown_; }
  bool get_scroll_values(bool horizontal, ScrollValues* v) const;
  void set_scroll_values(bool horizontal, double start, double size);
  // The bar's whole range (the toolkit side reports it).
  void set_scroll_range(bool horizontal, double min, double max);
  // The flat row and column id last scrolled into view (-1 when none yet).
  void scroll_to(long flat, long column_id);
  long scrolled_row() const { return scrolled_row_; }
  long scrolled_column() const { return scrolled_column_; }

  // Cell edits, and the cell whose editing the data view asked for last.
  void begin_change(symbol* colname, void* row);
  void end_change(symbol* colname, void* row);
  bool going_away() const { return going_away_; }
  const t_celldesc& edit_request() const { return edit_request_; }

  // Settings taken from the data view.
  long row_height() const { return row_height_; }
  long header_height() const { return header_height_; }
  symbol* font_name() const { return font_name_; }
  double font_size() const { return font_size_; }
  bool plain_font() const { return plain_font_; }
  bool multiple_selection() const { return multiple_; }
  bool ignore_keys() const { return ignore_keys_; }
  long outline_thickness() const { return outline_thickness_; }
  bool outline_colour(t_jrgba* c) const;
  void* context() const { return context_; }
  void set_context(void* c) { context_ = c; }
  void set_font_name(symbol* s) { font_name_ = s; }

  // How often the content was refreshed and the list repainted (for the toolkit side's checks).
  long refreshes() const { return refreshes_; }
  long repaints() const { return repaints_; }

 private:
  HeaderColumn* header_column(long id);
  void header_add(t_jcolumn* c);
  void set_selection(std::vector<long> rows);
  void sort_command(t_jcolumn* c);
  void resort();

  t_jdataview* dv_;
  // Flat rows.
  std::vector<t_jdv_section*> sections_;
  std::vector<long> starts_;  // first flat row of each section, then the total
  std::vector<char> headers_;
  std::unordered_map<t_jdv_section*, size_t> section_index_;
  long total_ = 0;
  // Selection.
  std::vector<long> selected_;  // sorted flat rows
  // Header.
  std::vector<HeaderColumn> header_;
  long sort_column_ = 0;
  bool sort_forwards_ = true;
  // Type-ahead.
  std::string typed_;
  double last_key_ms_ = 0;
  // Scroll bars.
  bool has_list_ = false;
  bool vshown_ = true;
  bool hshown_ = true;
  ScrollValues hbar_, vbar_;
  long scrolled_row_ = -1;
  long scrolled_column_ = -1;
  // Edits.
  bool going_away_ = false;
  t_celldesc edit_request_{-1, -1, nullptr, 0};
  // Settings.
  long row_height_ = 18;
  long header_height_ = 22;
  symbol* font_name_ = nullptr;
  double font_size_ = 14;
  bool plain_font_ = true;
  bool multiple_ = false;
  bool ignore_keys_ = false;
  long outline_thickness_ = 0;
  bool outline_colour_set_ = false;
  t_jrgba outline_colour_{0, 0, 0, 1};
  void* context_ = nullptr;
  long refreshes_ = 0;
  long repaints_ = 0;
};

// A view that is its state alone: what the data view sees of a view with no drawing.
class StateView : public View {
 public:
  explicit StateView(t_jdataview* dv) : View(dv), state_(dv) {}
  ~StateView() override;

  ViewState& state() { return state_; }
  void detach() override {
    View::detach();
    state_.detach();
  }
  object* patcherview() const override { return patcherview_; }
  void patchervis(object* patcherview) override;
  void patcherinvis(object* patcherview) override;
  void obscuring(object* patcherview, bool flag) override;
  void handleNotification(t_jdataview* dv, symbol* s, void* data) override;
  std::vector<void*> selected_rows() override { return state_.selected_rows(); }
  long selected_count() override { return long(state_.selection().size()); }
  void select_all() override { state_.select_all(); }
  void deselect_all() override { state_.deselect_all(); }
  void select_row(t_jdv_section* s, long position) override { state_.select_row(s, position); }
  std::vector<void*> rows_for_section(t_jdv_section* s) override {
    return state_.rows_for_section(s);
  }
  long column_id_at(long index) override { return state_.column_id_at(index); }
  void append_column_info(dictionary* d) override { state_.append_column_info(d); }
  long sort_column() override { return state_.sort_column(); }
  void set_scroll_visible(bool vertical, bool horizontal) override {
    state_.set_scroll_visible(vertical, horizontal);
  }
  bool get_scroll_values(bool horizontal, ScrollValues* v) override {
    return state_.get_scroll_values(horizontal, v);
  }
  void set_scroll_values(bool horizontal, double start, double size) override {
    state_.set_scroll_values(horizontal, start, size);
  }
  void scroll_cell_into_view(t_jdv_section* s, long position, long column_id) override {
    state_.scroll_to(state_.flat_of(s, position), column_id);
  }
  void scroll_to_section(t_jdv_section* s) override { state_.scroll_to(state_.flat_of(s, -1), -1); }
  bool cell_text_selected(bool) override { return false; }
  void cell_cut() override {}
  void cell_copy() override {}
  void cell_paste() override {}

  // Every notification this view took, in order.
  const std::vector<symbol*>& heard() const { return heard_; }
  bool obscured() const { return obscured_; }

 private:
  ViewState state_;
  object* patcherview_ = nullptr;
  std::vector<symbol*> heard_;
  bool obscured_ = false;
};

}  // namespace zub::dataview
