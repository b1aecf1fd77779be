// What a data view asks of the things that show it. A view shows one data view in one patcher
// view; the data view reaches it only through this interface: notifications (handleNotification)
// and the queries and requests that act on the first view or on one view (selection, rows in
// display order, the header's columns and sort state, scroll bars, the cell text editor).
//
// The window layer's component implements it over its list; a view state alone (viewstate.h)
// implements it for tests. A view is made through the seam `make_view` of services.h when a
// patcher view shows the client's box, and is owned by whoever made it (the box's component on
// screen). It leaves its data view's list when it is destroyed first; a data view freed first
// detaches every view, which then acts on nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/dataview/jdataview.h"

namespace zub::dataview {

// A scroll bar's values: its whole range and its visible part.
struct ScrollValues {
  double min = 0;
  double max = 0;
  double start = 0;
  double size = 0;
};

class View {
 public:
  explicit View(t_jdataview* dataview) : dataview_(dataview) {}
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The data view this view shows; null once detached.
  t_jdataview* dataview() const { return dataview_; }
  // The data view is going away: the view must not reach it again.
  virtual void detach() { dataview_ = nullptr; }

  // The toolkit component to hand the patcher view ("setcontainedcomponent"); null for a view
  // that has none.
  virtual void* component() { return nullptr; }
  virtual object* patcherview() const = 0;

  // Lifecycle.
  virtual void patchervis(object* patcherview) = 0;
  virtual void patcherinvis(object* patcherview) = 0;
  virtual void obscuring(object* patcherview, bool flag) = 0;

  // A broadcast of the data view (or a replay of its state to a new view).
  virtual void handleNotification(t_jdataview* dv, symbol* s, void* data) = 0;

  // Selection. Rows are row references; 0 is none.
  virtual std::vector<void*> selected_rows() = 0;
  virtual long selected_count() = 0;
  virtual void select_all() = 0;
  virtual void deselect_all() = 0;
  // Selects the row at that position of the section, deselecting the others.
  virtual void select_row(t_jdv_section* s, long position) = 0;
  // The section's rows in the order the view shows them.
  virtual std::vector<void*> rows_for_section(t_jdv_section* s) = 0;

  // The header: the id of the column at that index, hidden columns counted (0 when none); each
  // column's name and width in header order (0 for hidden ones); the sort column's id (0 none).
  virtual long column_id_at(long index) = 0;
  virtual void append_column_info(dictionary* d) = 0;
  virtual long sort_column() = 0;

  // Scroll bars.
  virtual void set_scroll_visible(bool vertical, bool horizontal) = 0;
  // False when there is no list (the values untouched).
  virtual bool get_scroll_values(bool horizontal, ScrollValues* v) = 0;
  virtual void set_scroll_values(bool horizontal, double start, double size) = 0;
  virtual void scroll_cell_into_view(t_jdv_section* s, long position, long column_id) = 0;
  virtual void scroll_to_section(t_jdv_section* s) = 0;

  // The text editor of a cell: with `editor` true, whether one is open; else whether it has
  // selected text. The clipboard operations act on it.
  virtual bool cell_text_selected(bool editor) = 0;
  virtual void cell_cut() = 0;
  virtual void cell_copy() = 0;
  virtual void cell_paste() = 0;

 private:
  t_jdataview* dataview_;
};

// The views of a data view, in list order.
std::vector<View*> data_views(t_jdataview* x);
// The first view, or the first of that patcher view (the first view when none is given).
View* first_view(t_jdataview* x);
View* view_for(t_jdataview* x, object* patcherview);

}  // namespace zub::dataview
