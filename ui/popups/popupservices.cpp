/*
 * Holds the popup hook table and its do-nothing defaults. The live table is built from the
 * constant defaults on its first use, and the service_table specialisation hands out that same
 * object.
 */
#include "ui/popups/popupservices.h"

namespace zub::ui {

namespace {

long no_menu(const DropMenuEntry*, long, long, long) { return 0; }
bool no_option() { return false; }
void stay_behind() {}
void no_preferences(method, method, char*) {}

}  // namespace

PopupServices& popup_services() {
  // A separate object from the constant defaults, so replacing a hook here leaves the defaults as
  // they were.
  static PopupServices s = service_defaults<PopupServices>();
  return s;
}

}  // namespace zub::ui

namespace zub {

template <>
const ui::PopupServices& service_defaults<ui::PopupServices>() {
  static const ui::PopupServices d{
      .drop_menu = ui::no_menu,
      .option_down = ui::no_option,
      .bring_to_front = ui::stay_behind,
      .define_clue_preferences = ui::no_preferences,
  };
  return d;
}
template <>
ui::PopupServices& service_table<ui::PopupServices>() {
  return ui::popup_services();
}

}  // namespace zub
