/*
 * Keeps one mutable table of hooks for the gui layer, which starts as a copy of a constant table
 * of defaults, so replacing an entry leaves the defaults intact.
 */
#include "graphics/gui/services.h"

#include <juce_core/juce_core.h>

namespace zub::gui {

namespace {

// The defaults ignore the menu and the item number, so they also work for a null menu.
void default_sysmenu_gettext(object*, long, char* text) {
  if (text) text[0] = '\0';
}
void default_sysmenu_getcheck(object*, long, int16_t* mark) {
  if (mark) *mark = 0;
}
uint32_t default_millisecond_counter() { return juce::Time::getMillisecondCounter(); }

}  // namespace

GuiServices& gui_services() {
  static GuiServices s = service_defaults<GuiServices>();
  return s;
}

}  // namespace zub::gui

namespace zub {

template <>
const gui::GuiServices& service_defaults<gui::GuiServices>() {
  static const gui::GuiServices s{.sysmenu_gettext = gui::default_sysmenu_gettext,
                                  .sysmenu_getcheck = gui::default_sysmenu_getcheck,
                                  .millisecond_counter = gui::default_millisecond_counter};
  return s;
}
template <>
gui::GuiServices& service_table<gui::GuiServices>() {
  return gui::gui_services();
}

}  // namespace zub
