/*
 * Answers the toolbar side's questions about toolbars and their items from the definitions the
 * menu code holds. toolbardefs_wire puts the functions into the table of ui::ToolbarServices,
 * through which they are reached, so it has to run before that table is used. A toolbar's items
 * are found by id and position; each item can then be named, described, clicked or opened as a
 * popup menu. Nothing is kept here between calls.
 */
#include "app/toolbardefs.h"

#include "app/interface.h"
#include "app/jmenu.h"
#include "graphics/gui/popupmenu.h"
#include "kernel/runtime/symbol.h"
#include "ui/toolbars/toolbarservices.h"

namespace zub::menus {

namespace {

std::string toolbardefs_text(symbol* s) {
  return s && s->name ? s->name : "";
}

void toolbardefs_definition(symbol* id, int position, std::vector<t_jtoolbaritem*>* items) {
  if (!items) return;
  items->clear();
  if (!id) return;
  t_jtoolbar* toolbar = nullptr;
  // Groups are tried first: positions 1, 2 and 3 pick the top, left and right toolbar, others the
  // group's `toolbar`. An id that is no group is looked up as a toolbar for position 0 only, so
  // position 2 gives an empty list.
  if (t_jtoolbargroup* group = jtoolbargroup_lookup(id)) {
    symbol* name = position == 1   ? group->toptoolbar
                   : position == 2 ? group->lefttoolbar
                   : position == 3 ? group->righttoolbar
                                   : group->toolbar;
    toolbar = name ? jtoolbar_lookup(name) : nullptr;
  } else if (position == 0) {
    toolbar = jtoolbar_lookup(id);
  }
  // Copies the pointers only: the list is the caller's, the item records are still those of the
  // definition.
  if (toolbar && toolbar->items) *items = *toolbar->items;
}

// The item's own name in the definition (a menu item's, not its default command's).
symbol* toolbardefs_name(t_jtoolbaritem* item) {
  return item && item->name ? item->name : gensym("");
}
symbol* toolbardefs_label(t_jtoolbaritem* item) {
  symbol* s = item ? jtoolbaritem_getlabel(item) : nullptr;
  return s ? s : gensym("");
}

void toolbardefs_info(t_jtoolbaritem* item, ui::ToolbarItemInfo* info) {
  if (!info) return;
  *info = ui::ToolbarItemInfo{};
  if (!item) return;
  // An item with a menu may also carry a command, its default one, so the menu is tested first.
  // Texts and icons then come from the menu; message, flags and check mark come from the command.
  if (t_jmenu* m = item->menu) {
    info->kind = ui::ToolbarItemInfo::menu;
    info->label = toolbardefs_text(m->label);
    info->caption = toolbardefs_text(m->caption);
    info->downcaption = toolbardefs_text(m->downcaption);
    info->icon = toolbardefs_text(m->icon);
    info->downicon = toolbardefs_text(m->downicon);
    info->menuflags = m->flags;
    if (t_jcommand* d = item->command) {
      info->message = d->message;
      info->flags = d->flags;
      info->checked = d->state != 0;
    }
  } else if (t_jcommand* c = item->command) {
    info->kind = ui::ToolbarItemInfo::command;
    info->label = toolbardefs_text(c->label);
    info->caption = toolbardefs_text(c->caption);
    info->downcaption = toolbardefs_text(c->downcaption);
    info->icon = toolbardefs_text(c->icon);
    info->downicon = toolbardefs_text(c->downicon);
    info->message = c->message;
    // A colour symbol with an empty name counts as no colour.
    info->colorname = c->color && c->color->name[0] ? c->color : nullptr;
    info->flags = c->flags;
    info->checked = c->state != 0;
  } else if (t_jcontrol* k = item->control) {
    info->kind = ui::ToolbarItemInfo::control;
    info->label = toolbardefs_text(k->label);
    info->classname = k->classname;
    info->length = k->length;
    info->minlength = k->minlength;
    info->color = k->color && k->color->name[0] ? k->color : nullptr;
    info->controldef = k;
  }
}

// The menu with white text and the on colour for its headers, in the standard style at 11.
void toolbardefs_popupmenu(t_jtoolbaritem* item, object* window, int x, int y, int width,
                           int height, bool below) {
  t_jmenu* menu = item ? item->menu : nullptr;
  if (!menu) return;
  // The menu is brought up to date for this window before the popup is built from it.
  jmenu_update(menu, window);
  jmenu_invalidate(menu, window);
  t_jrgba white{1, 1, 1, 1}, header{1, 1, 1, 1}, off{1, 1, 1, 1};
  jcolor_getcolor(gensym("toolbar_enabled_on"), &header, &off);
  t_jpopupmenu* popup = jpopupmenu_makefromjmenu(menu, &white, &header);
  if (!popup) return;
  jpopupmenu_setstandardstyle(popup, 1, 11, 0);
  // The default command's state is 1 while the popup is open and 0 afterwards.
  if (menu->defaultcommand) jmenu_command_setstate(menu->defaultcommand, 1);
  const t_rect r{double(x), double(y), double(width), double(height)};
  const long chosen =
      below ? jpopupmenu_popup_belowrect(popup, r, 0) : jpopupmenu_popup_aboverect(popup, r, 0);
  if (menu->defaultcommand) jmenu_command_setstate(menu->defaultcommand, 0);
  // `chosen` is a plain number, so the popup can go before the item is processed; 0 or less
  // processes nothing.
  jpopupmenu_destroy(popup);
  if (chosen > 0) jmenu_processitem(menu, chosen, window);
}

std::string toolbardefs_insert_key(symbol* message) {
  symbol* key = message ? interface_lookupinsertobj(message) : nullptr;
  return key && key->name ? key->name : "";
}

}  // namespace

void toolbardefs_wire() {
  ui::ToolbarServices& t = ui::toolbar_services();
  t.definition = &toolbardefs_definition;
  t.item_name = &toolbardefs_name;
  t.item_label = &toolbardefs_label;
  t.item_info = &toolbardefs_info;
  t.item_status = &jtoolbaritem_getstatus;
  t.item_click = &jtoolbaritem_processclick;
  t.item_popupmenu = &toolbardefs_popupmenu;
  t.group_contains = &jcommandgroup_contains;
  t.insert_key = &toolbardefs_insert_key;
}

}  // namespace zub::menus
