#include "ui/uitoolkit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/context.h"
#include "graphics/gui/input.h"
#include "graphics/gui/popupmenu.h"
#include "graphics/paint.h"
#include "graphics/surface.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/symbol.h"
#include "patcher/services.h"
#include "platform/display.h"
#include "ui/holders/patcherholder.h"
#include "ui/patcherframe/patcherframe.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewfind.h"
#include "ui/patcherview/viewparts.h"
#include "ui/popups/popupservices.h"

namespace zub::ui {

namespace {

// A 10 by 10 icon: the colour, or transparent.
t_jsurface* icon_of(const DropMenuEntry& e) {
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 10, 10);
  if (!s || !e.has_color) return s;
  if (t_jgraphics* g = jgraphics_create(s)) {
    jgraphics_set_source_jrgba(g, &e.color);
    jgraphics_paint(g);
    jgraphics_destroy(g);
  }
  return s;
}

long drop_menu(const DropMenuEntry* entries, long count, long x, long y) {
  if (!entries || count < 1 || !platform::display_exists()) return 0;
  t_jpopupmenu* menu = jpopupmenu_create();
  if (!menu) return 0;
  jpopupmenu_setstandardstyle_forjucemenu(jpopupmenu_getjucemenu(menu), 1, 11, nullptr);
  for (long i = 0; i < count; ++i) {
    t_jsurface* icon = icon_of(entries[i]);
    jpopupmenu_additem(menu, i + 1, entries[i].text ? entries[i].text : "", nullptr, 0, 0, icon);
    if (icon) jgraphics_surface_destroy(icon);
  }
  const long chosen = jpopupmenu_popup_belowrect(menu, t_rect{double(x), double(y), 0, 0}, 0);
  jpopupmenu_destroy(menu);
  return chosen;
}

bool option_down() {
  return (jkeyboard_getcurrentmodifiers_realtime() & zub::gui::kModOption) != 0;
}

// The program's front window comes to the front of the desktop.
void bring_to_front() {
  if (!platform::display_exists()) return;
  juce::TopLevelWindow* front = juce::TopLevelWindow::getActiveTopLevelWindow();
  if (!front && juce::TopLevelWindow::getNumTopLevelWindows() > 0)
    front = juce::TopLevelWindow::getTopLevelWindow(0);
  if (front) front->toFront(true);
}

void grab_focus(juce::Component* c) {
  if (c && platform::display_exists()) c->grabKeyboardFocus();
}

void display_rect(double x, double y, t_rect* r) { jmonitor_getdisplayrect_forpoint(1, x, y, r); }

// With no display no view is made: the patcher keeps no views and its visible count stays 0.
// Nor is one made while there is no window class to hold it: such a view could show nothing, and
// the patcher, finding no view in a window, would make another at each "vis".
object* makeview(t_jpatcher* p) {
  if (!platform::display_exists()) return nullptr;
  if (!class_getifloaded(gensym("nobox"), gensym("jwind"))) return nullptr;
  return patcherview_makeview(p);
}

}  // namespace

void install_toolkit_services() {
  PopupServices& p = popup_services();
  p.drop_menu = &drop_menu;
  p.option_down = &option_down;
  p.bring_to_front = &bring_to_front;
  ViewParts& v = view_parts();
  v.component_grabfocus = &grab_focus;
  v.display_rect_forpoint = &display_rect;
  install_patchercomponent();
  install_viewfind();
  install_patcherframe();
  jpatcherholder_initclass();
  zub::patcher::view_services().makeview = &makeview;
  install_mouselisteners();
}

}  // namespace zub::ui
