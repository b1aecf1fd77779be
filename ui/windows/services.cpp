/*
 * Supplies do-nothing menu hooks and the one process-wide table through which windows reach the
 * menus. The table starts as a copy of the defaults, so its entries can be called before any menu
 * code has installed its own.
 */
#include "ui/windows/services.h"

namespace zub::ui {

namespace {
juce::MenuBarModel* default_menubar() { return nullptr; }
juce::KeyListener* default_keylistener() { return nullptr; }
void default_menubar_process(long) {}
void default_cleartargetwind(object*) {}
}  // namespace

WindowServices& window_services() { return service_table<WindowServices>(); }

}  // namespace zub::ui

namespace zub {

template <>
const ui::WindowServices& service_defaults<ui::WindowServices>() {
  static const ui::WindowServices s{.menubar = ui::default_menubar,
                                    .keylistener = ui::default_keylistener,
                                    .menubar_process = ui::default_menubar_process,
                                    .cleartargetwind = ui::default_cleartargetwind};
  return s;
}
template <>
ui::WindowServices& service_table<ui::WindowServices>() {
  // Built on first use, so a caller need not care about initialisation order between source files.
  static ui::WindowServices s = service_defaults<ui::WindowServices>();
  return s;
}

}  // namespace zub
