#include "ui/toolbars/toolbarservices.h"

#include "kernel/runtime/symbol.h"

namespace zub::ui {

namespace {

// Clearing matters when the caller reuses a vector: no items of an earlier toolbar remain.
void ts_no_definition(symbol*, int, std::vector<t_jtoolbaritem*>* items) {
  if (items) items->clear();
}
symbol* ts_no_name(t_jtoolbaritem*) {
  return gensym("");
}
void ts_no_info(t_jtoolbaritem*, ToolbarItemInfo* info) {
  if (info) *info = ToolbarItemInfo{};
}
// Either result pointer may be null and is then skipped.
void ts_status(t_jtoolbaritem*, object*, long* checked, long* enabled) {
  if (checked) *checked = 0;
  if (enabled) *enabled = 1;
}
void ts_no_click(t_jtoolbaritem*, object*, object*, long, long, long) {}
void ts_no_menu(t_jtoolbaritem*, object*, int, int, int, int, bool) {}
long ts_no_group(symbol*, symbol*) {
  return 0;
}
std::string ts_no_key(symbol*) {
  return {};
}

}  // namespace

ToolbarServices& toolbar_services() {
  return service_table<ToolbarServices>();
}

}  // namespace zub::ui

namespace zub {

template <>
const ui::ToolbarServices& service_defaults<ui::ToolbarServices>() {
  using namespace ui;
  // Designated initialisers must follow the order of the struct's fields, and an entry left out
  // would be a null function pointer.
  static const ToolbarServices d{
      .definition = ts_no_definition,
      .item_name = ts_no_name,
      .item_label = ts_no_name,
      .item_info = ts_no_info,
      .item_status = ts_status,
      .item_click = ts_no_click,
      .item_popupmenu = ts_no_menu,
      .group_contains = ts_no_group,
      .insert_key = ts_no_key,
  };
  return d;
}
template <>
ui::ToolbarServices& service_table<ui::ToolbarServices>() {
  // Returned by reference, so an entry assigned here is seen by every later call through
  // toolbar_services.
  static ui::ToolbarServices t = service_defaults<ui::ToolbarServices>();
  return t;
}

}  // namespace zub
