/*
 * Keeps the platform menus and the one menu bar as plain data and reaches the screen through the
 * hooks of MenuViewServices. Most of the item functions find their item with jm_item and change
 * one field, so a bad position does nothing. Inserting a menu hands it to the bar in `g_bar`,
 * which collects its command ids and counts the change. A popup lets the program object update the
 * menu, registers its ids and then asks the hook for a choice. Freeing a menu takes it off the
 * bar.
 */
#include "app/sysmenu.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

namespace {

zubclass* g_jm_class = nullptr;
std::unique_ptr<zub::menus::MenuBar> g_bar;
bool g_bar_installed = false;

// Gives no object: menus come from jm_make, which allocates them directly with object_alloc.
void* jm_new_object(symbol*, long, atom*) { return nullptr; }

// Items are plain records of their menu (only menus are objects): they go with it.
void item_delete(t_jm* item) { delete item; }

// Releases what the menu holds, not the menu's own memory. The bar must drop its pointer first, or
// it would go on listing a freed menu. Submenus are objects of their own and are not freed with
// the items that point to them.
void jm_free(t_jm* x) {
  if (g_bar) g_bar->forget(x);
  if (x->items) {
    for (t_jm* item : *x->items) item_delete(item);
    delete x->items;
    x->items = nullptr;
  }
}

// A menu is an object of the class and holds items; an item is a plain record of its menu
// (it may hold a submenu).
t_jm* jm_make(symbol* text, bool menu) {
  t_jm* x = nullptr;
  if (menu) {
    jm_initclass();
    x = static_cast<t_jm*>(object_alloc(g_jm_class));
    if (!x) return nullptr;
    x->items = new std::vector<t_jm*>();
  } else {
    x = new t_jm{};
  }
  x->text = text ? text : gensym("");
  x->enabled = 1;
  return x;
}

// Copies at most `size` - 1 bytes, ending on a whole UTF-8 character.
void copy_text(char* out, size_t size, const char* text) {
  size_t n = std::strlen(text);
  // A cut that lands on a continuation byte (10xxxxxx) steps back to the start of that character
  // and drops it whole. With size 512 and a two-byte character at bytes 510 and 511, n goes from
  // 511 to 510 and 510 bytes are copied.
  if (n >= size) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

// ---- the class and items ----

void jm_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("_jm", zub::to_method(&jm_new_object), zub::to_method(&jm_free),
                            long(sizeof(t_jm)), nullptr, 0);
    class_register(gensym("nobox"), c);
    g_jm_class = c;
  });
}

// Position 3 reads element 2 of the vector. A null menu, a menu without items and a position out
// of range all give null, which callers must test for.
t_jm* jm_item(t_jm* menu, long position) {
  if (!menu || !menu->items || position < 1 || position > long(menu->items->size()))
    return nullptr;
  return (*menu->items)[size_t(position - 1)];
}

t_jm* jm_newmenu(symbol* title) { return jm_make(title, true); }

t_jm* jm_appenditem(t_jm* menu, const char* text) {
  return jm_appenditem_symbol(menu, gensym(text ? text : ""));
}

t_jm* jm_appenditem_symbol(t_jm* menu, symbol* text) {
  if (!menu || !menu->items) return nullptr;
  t_jm* item = jm_make(text, false);
  if (!item) return nullptr;
  // gensym gives one symbol for equal text, so comparing pointers is enough to find a separator.
  static symbol* const s_dash = gensym("-");
  if (text == s_dash) item->separator = 1;
  item->parent = menu;
  menu->items->push_back(item);
  return item;
}

t_jm* jm_appendseparator(t_jm* menu) {
  t_jm* item = jm_appenditem(menu, "-");
  if (item) item->separator = 1;
  return item;
}

// ---- Exported platform menu functions ----

t_jm* sysmenu_new(long, const char* title) { return jm_make(gensym(title ? title : ""), true); }

void sysmenu_dispose(t_jm* menu) {
  if (menu) object_free(menu);
}

void sysmenu_appendrawitem(t_jm* menu, const char* text) {
  // Appended empty and given its text afterwards, so that "-" stays ordinary text here and makes
  // no separator.
  if (t_jm* item = jm_appenditem(menu, "")) item->text = gensym(text ? text : "");
}

void sysmenu_appenditem(t_jm* menu, const char* text) {
  if (!menu) return;
  const char* t = text ? text : "";
  const size_t n = std::strlen(t);
  // "Cut/X" has its "/" at index 3 of 5 and is left out; "1/2" begins with a digit and is kept.
  if (n >= 2 && t[n - 2] == '/' && !std::isdigit(static_cast<unsigned char>(t[0]))) return;
  jm_appenditem(menu, "");
  sysmenu_processitemtext(menu, long(menu->items->size()), t);
}

void sysmenu_processitemtext(t_jm* menu, long position, const char* text) {
  const char* t = text ? text : "";
  std::string shown = t;
  // "-3" becomes " -3"; a lone "-" keeps its text, and the separator flag is not touched.
  if (shown.size() >= 2 && shown[0] == '-') shown.insert(0, " ");
  if (shown.empty()) shown = " ";
  sysmenu_settext(menu, position, shown.c_str());
}

void sysmenu_appendseparator(t_jm* menu) { jm_appendseparator(menu); }

long sysmenu_itemcount(t_jm* menu) {
  return menu && menu->items ? long(menu->items->size()) : 0;
}

void sysmenu_settext(t_jm* menu, long position, const char* text) {
  if (t_jm* item = jm_item(menu, position)) item->text = gensym(text ? text : "");
}

void sysmenu_gettext(t_jm* menu, long position, char* text) {
  if (!text) return;
  t_jm* item = jm_item(menu, position);
  copy_text(text, 512, item ? item->text->name : "");
}

void sysmenu_gettitle(t_jm* menu, char* text) {
  if (!text) return;
  copy_text(text, 512, menu ? menu->text->name : "");
}

void sysmenu_setitem(t_jm* menu, long position, long on) {
  if (t_jm* item = jm_item(menu, position)) item->enabled = on != 0;
}

void sysmenu_checkitem(t_jm* menu, long position, long on) {
  if (t_jm* item = jm_item(menu, position)) item->checked = on != 0;
}

void sysmenu_getcheck(t_jm* menu, long position, int16_t* on) {
  if (!on) return;
  t_jm* item = jm_item(menu, position);
  *on = item ? item->checked : 0;
}

void sysmenu_setheader(t_jm* menu, long position, long on) {
  if (t_jm* item = jm_item(menu, position)) item->header = on != 0;
}

void sysmenu_cmdid_set(t_jm* menu, long position, long id) {
  // The bar learns the id when register_commands next walks the menu, as sysmenu_insert and
  // jm_popup make it do.
  if (t_jm* item = jm_item(menu, position)) item->cmdid = int32_t(id);
}

long sysmenu_getid(t_jm* menu) { return menu ? menu->cmdid : 0; }

// Stores the pointer without taking ownership: the submenu still has to be disposed of separately,
// and null takes it off the item.
void sysmenu_assignsubmenu(t_jm* menu, long position, t_jm* submenu) {
  if (t_jm* item = jm_item(menu, position)) item->submenu = submenu;
}

void sysmenu_deleteitem(t_jm* menu, long position) {
  t_jm* item = jm_item(menu, position);
  if (!item) return;
  menu->items->erase(menu->items->begin() + (position - 1));
  item_delete(item);
}

void sysmenu_deleteallitems(t_jm* menu) {
  if (!menu || !menu->items) return;
  // The swap empties the menu before the first record is deleted; the menu keeps its vector for
  // new items.
  std::vector<t_jm*> items;
  items.swap(*menu->items);
  for (t_jm* item : items) item_delete(item);
}

void sysmenu_setreference(t_jm* menu, long, void* reference) {
  if (menu) menu->reference = reference;
}

void* sysmenu_getreference(t_jm* menu, long) { return menu ? menu->reference : nullptr; }

void sysmenu_setshortcut(t_jm*, long id, long, long kind, long key, long modifiers, long fkey,
                         long) {
  if (kind != 1 && kind != 2) return;
  zub::menus::KeyDef k;
  k.kind = int(kind);
  k.key = int32_t(key);
  // Keeps the three modifier bits of KeyDef: 9 becomes 1, Shift alone.
  k.modifiers = int(modifiers & 7);
  k.fkey = int(fkey);
  zub::menus::current_bar().define_key(id, k);
}

// Apart from -1 the position has no effect; MenuBar::insert settles the place. When the bar
// refuses the menu, its command ids are not registered either.
void sysmenu_insert(t_jm* menu, long position) {
  if (!menu || position == -1) return;
  zub::menus::MenuBar& bar = zub::menus::current_bar();
  if (!bar.insert(menu)) return;
  bar.register_commands(menu);
  // A bar already on the windows shows the new menu at once.
  if (g_bar_installed) zub::hook(&zub::menus::MenuViewServices::bar_installed)(&bar);
}

void sysmenu_insertsubmenu(t_jm*) {}

void sysmenu_setbar(void* bar) {
  auto* b = static_cast<zub::menus::MenuBar*>(bar);
  // The pointer is only compared, so anything but the current bar is turned away without being
  // read.
  if (!b || b != g_bar.get()) return;
  g_bar_installed = true;
  zub::hook(&zub::menus::MenuViewServices::bar_installed)(b);
}

void sysmenu_clearbar(void) {
  if (!g_bar || !g_bar_installed) return;
  g_bar_installed = false;
  zub::hook(&zub::menus::MenuViewServices::bar_removed)(g_bar.get());
}

void* sysmenu_getbar(void) { return g_bar.get(); }

// The windows must let go of the bar before it is deleted, so it is cleared first. The menus
// themselves are not freed, and current_bar makes a new bar on its next call.
void sysmenu_destroybar(void) {
  sysmenu_clearbar();
  g_bar.reset();
}

long jm_popup(t_jm* menu, object* window, long* position) {
  if (position) *position = 0;
  if (!menu) return 0;
  static symbol* const s_updatemenu = gensym("updatemenu");
  // The update comes before the ids are registered, so that items added by "updatemenu" are
  // included. The message is sent only to a valid program object that has the method.
  if (void* program = gensym("zub")->thing;
      program && zub::object_valid(program) && zgetfn(program, s_updatemenu))
    object_method(program, s_updatemenu, menu);
  zub::menus::current_bar().register_commands(menu);
  long chosen_position = 0;
  const long id = zub::hook(&zub::menus::MenuViewServices::popup)(menu, window, &chosen_position);
  if (position) *position = chosen_position;
  return id;
}

long sysmenu_popup(t_jm* menu, long, long, long) {
  long position = 0;
  jm_popup(menu, nullptr, &position);
  return position;
}

long sysmenu_cmdid_popup(t_jm* menu, long, long, long) {
  long position = 0;
  return jm_popup(menu, nullptr, &position);
}

long sysmenu_gethelp(void) { return -1; }
void* sysmenu_menufromid(long) { return nullptr; }
void sysmenu_setfont(t_jm*, long, long) { bug("sysmenu_setfont: no longer supported"); }

void sysmenu_init(void) {}
void sysmenu_setcmd(t_jm*, long, long) {}
void sysmenu_delete(t_jm*) {}
void sysmenu_deletemh(t_jm*) {}
void sysmenu_setmark(t_jm*, long, long) {}
void sysmenu_cmdid_settext(long, const char*) {}
void sysmenu_cmdid_check(long, long) {}
long sysmenu_cmdid_getcheck(long) { return 0; }
void sysmenu_cmdid_seticonindex(long, long) {}
void sysmenu_copyitems(t_jm*, t_jm*) {}

void jmenu_startup(void) {
  if (g_bar) sysmenu_setbar(g_bar.get());
}

void jm_shutdown() { sysmenu_destroybar(); }

// ---- the menu bar model ----

namespace zub::menus {

namespace {

// The named keys are tested before the range below 128, since codes such as 13 and 27 have no
// visible character of their own.
std::string key_name(const KeyDef& k) {
  if (k.kind == 2) return "F" + std::to_string(k.fkey);
  switch (k.key) {
    case 9: return "Backspace";
    case ' ': return "Space";
    case 13: return "Return";
    case 27: return "Escape";
    default: break;
  }
  if (k.key > 0 && k.key < 128) {
    const char c = char(std::toupper(k.key));
    return std::string(1, c);
  }
  // Any other character, as UTF-8.
  std::string out;
  // Key 0xE9 gives the bytes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29. Values from
  // 0x110000 up, negative keys among them after the cast, give an empty name.
  const uint32_t cp = uint32_t(k.key);
  if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

// Kind 1 with key 'a' and modifiers 5 (1 + 4) gives "Ctrl+Shift+Super+A"; a function key gets no
// "Ctrl+".
std::string key_description(const KeyDef& k) {
  if (k.kind != 1 && k.kind != 2) return "";
  std::string text;
  if (k.kind == 1) text += "Ctrl+";
  if (k.modifiers & 1) text += "Shift+";
  if (k.modifiers & 2) text += "Alt+";
  if (k.modifiers & 4) text += "Super+";
  return text + key_name(k);
}

// The application menu has its own slot: it does not count towards kMostMenus, and a later one
// replaces it.
bool MenuBar::insert(t_jm* menu) {
  if (!menu) return false;
  const bool apple = std::strcmp(menu->text->name, "<apple>") == 0;
  if (!apple && menus_.size() >= kMostMenus) return false;
  if (apple)
    apple_ = menu;
  else
    menus_.push_back(menu);
  ++generation_;
  return true;
}

// Calls no hook: the raised generation is the sign to rebuild. The menu's command ids and keys
// stay in the bar.
void MenuBar::forget(t_jm* menu) {
  if (apple_ == menu) {
    apple_ = nullptr;
    ++generation_;
  }
  for (size_t i = 0; i < menus_.size(); ++i) {
    if (menus_[i] != menu) continue;
    menus_.erase(menus_.begin() + long(i));
    ++generation_;
    return;
  }
}

// Ids 10, 20, 10 add 10 and 20: `known_` filters repeats and `commands_` keeps the order of first
// sight. An item with an id is taken as a command and its submenu is not entered. Submenus must
// not lead back to a menu above them. The generation rises even when no id is new.
void MenuBar::register_commands(t_jm* menu) {
  if (!menu || !menu->items) return;
  if (known_.empty()) known_.reserve(1024);
  for (t_jm* item : *menu->items) {
    if (item->cmdid != 0) {
      if (known_.insert(item->cmdid).second) commands_.push_back(item->cmdid);
    } else if (item->submenu && item->submenu != menu) {
      register_commands(item->submenu);
    }
  }
  ++generation_;
}

// A repeated id changes nothing, not even the generation. Capital letters are stored in lower
// case: 'A' is 65, and adding 32 gives 97, 'a'.
void MenuBar::define_key(long id, const KeyDef& key) {
  if (keys_.count(id)) return;
  KeyDef k = key;
  if (k.kind == 1 && k.key >= 'A' && k.key <= 'Z') k.key += 'a' - 'A';
  keys_[id] = k;
  ++generation_;
}

// The pointer stays valid as long as the bar, since entries are neither changed nor removed.
const KeyDef* MenuBar::key(long id) const {
  const auto it = keys_.find(id);
  return it == keys_.end() ? nullptr : &it->second;
}

std::vector<t_jm*> MenuBar::shown() const {
  std::vector<t_jm*> out;
  out.reserve(menus_.size() + 1);
  if (apple_) out.push_back(apple_);
  out.insert(out.end(), menus_.begin(), menus_.end());
  return out;
}

MenuBar& current_bar() {
  if (!g_bar) g_bar = std::make_unique<MenuBar>();
  return *g_bar;
}

MenuBar* current_bar_if_any() { return g_bar.get(); }

namespace {
void default_bar_installed(MenuBar*) {}
void default_bar_removed(MenuBar*) {}
long default_popup(t_jm*, object*, long* position) {
  if (position) *position = 0;
  return 0;
}
}  // namespace

MenuViewServices& menu_view_services() { return service_table<MenuViewServices>(); }

}  // namespace zub::menus

namespace zub {

template <>
const menus::MenuViewServices& service_defaults<menus::MenuViewServices>() {
  static const menus::MenuViewServices s{.bar_installed = menus::default_bar_installed,
                                         .bar_removed = menus::default_bar_removed,
                                         .popup = menus::default_popup};
  return s;
}
template <>
menus::MenuViewServices& service_table<menus::MenuViewServices>() {
  // The live table begins as a copy of the defaults, so it holds working functions before the
  // application fills it, and filling it leaves the defaults as they were.
  static menus::MenuViewServices s = service_defaults<menus::MenuViewServices>();
  return s;
}

}  // namespace zub
