/*
 * Holds the model of a menubar box and converts it to and from script messages. Creating a box
 * fixes its number of menus and binds it to "#X", so that the script lines after it reach it.
 * "about" opens the script, "file", "edit", "menutitle" and "item" are accepted only while it is
 * open, and "end" closes it and gives up "#X". Saving writes the stored state back as the same
 * messages; item texts pass through menubar_parse on the way in and menubar_format on the way out.
 * Messages count menus from 1, the array from 0.
 */
#include "objects/menubar.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "objects/common.h"

using zub::objects::MenubarItem;

namespace {

// gensym gives one pointer per text, so a selector can be compared with these by pointer, as
// menubar_fileedit does.
struct MenubarSyms {
  symbol* N = gensym("#N");
  symbol* X = gensym("#X");
  symbol* menubar = gensym("menubar");
  symbol* about = gensym("about");
  symbol* open = gensym("open");
  symbol* newitem = gensym("newitem");
  symbol* saveas = gensym("saveas");
  symbol* closeitem = gensym("closeitem");
  symbol* file = gensym("file");
  symbol* edit = gensym("edit");
  symbol* menutitle = gensym("menutitle");
  symbol* item = gensym("item");
  symbol* end = gensym("end");
  symbol* box = gensym("box");
  symbol* empty = gensym("");
};

// The table is built at the first call, not as a global, so that defining it runs no gensym before
// the program starts.
const MenubarSyms& menubar_syms() {
  static const MenubarSyms s;
  return s;
}

// Null until menubar_initclass has succeeded; menubar_new makes nothing while it is null.
zubclass* g_menubar_class = nullptr;

}  // namespace

namespace zub::objects {

// One menu of a menubar box.
struct MenubarMenu {
  // Owned by the menu, though a plain copy of the struct would share the pointer. menubar_init and
  // menubar_free delete it.
  std::vector<MenubarItem>* items = nullptr;  // null for menus 1 and 4 and past nmenus
  // The text saved with "menutitle". It stays empty for menus 1 to 4, which have only a label.
  symbol* title = nullptr;
  // True from the start for the first four menus, and for a later one once "menutitle" has named
  // it.
  bool defined = false;
  outlet* out = nullptr;
  symbol* label = nullptr;
};

}  // namespace zub::objects

using zub::objects::MenubarMenu;

// The memory comes from object_alloc, which runs no C++ constructors, so menubar_new must set the
// fields itself. The object header has to stay first, because the runtime uses the same pointer as
// an object.
struct t_menubar {
  object ob;
  symbol* about;
  // This and the next two are item numbers; 0 means none, and the save then leaves out the line.
  int32_t open_item;
  int32_t new_item;
  int32_t saveas_item;
  int32_t close_enabled;
  MenubarMenu menus[zub::objects::kMenubarMaxMenus];
  long nmenus;
  long flags;
  // Nonzero between "about" and "end".
  char reading;
};

namespace {

// Joins the atoms with single spaces, symbols by their bare name: the symbol New and the long 2
// give "New 2".
std::string menubar_text(long argc, const atom* argv) {
  std::string out;
  for (long i = 0; i < argc; ++i) {
    if (i) out += ' ';
    if (argv[i].type == ATYPE_SYMBOL && argv[i].value.w_sym)
      out += argv[i].value.w_sym->name;
    else
      out += atom_string(&argv[i]);
  }
  return out;
}

bool menubar_number(const atom& a) {
  return a.type == ATYPE_LONG || a.type == ATYPE_FLOAT;
}

// Needs nmenus set and each items pointer either null or owned, since it deletes the old lists.
// Outlets are left as they are.
void menubar_init(t_menubar* x) {
  static const char* const labels[4] = {"Application", "File", "Edit", "Window"};
  x->about = gensym("About Zub");
  x->open_item = x->new_item = x->saveas_item = 0;
  x->close_enabled = 1;
  for (long k = 0; k < zub::objects::kMenubarMaxMenus; ++k) {
    MenubarMenu& m = x->menus[k];
    delete m.items;
    m.items = nullptr;
    m.title = menubar_syms().empty;
    m.defined = k < 4;
    m.label = k < 4 ? gensym(labels[k]) : menubar_syms().empty;
    // With nmenus 6, the indices 1, 2, 4 and 5 get a list, which are menus 2, 3, 5 and 6.
    if (k < x->nmenus && k != 0 && k != 3) m.items = new std::vector<MenubarItem>();
  }
}

// The first argument is the number of menus, 4 if absent or not a number, held to 4 to 64: 2 gives
// 4 and 100 gives 64. The second is a flags value that is kept and saved again.
void* menubar_new(symbol*, long argc, atom* argv) {
  if (!g_menubar_class) return nullptr;
  long n = argc > 0 && menubar_number(argv[0]) ? long(atom_getlong(&argv[0])) : 4;
  if (n < zub::objects::kMenubarMinMenus) n = zub::objects::kMenubarMinMenus;
  if (n > zub::objects::kMenubarMaxMenus) n = zub::objects::kMenubarMaxMenus;
  auto* x = static_cast<t_menubar*>(object_alloc(g_menubar_class));
  if (!x) return nullptr;
  x->nmenus = n;
  x->flags = argc > 1 && menubar_number(argv[1]) ? long(atom_getlong(&argv[1])) : 0;
  x->reading = 0;
  // Makes the items pointers null before menubar_init deletes what they hold.
  for (MenubarMenu& m : x->menus) m = MenubarMenu{};
  // Outlet k belongs to menu k + 1.
  for (long k = 0; k < n; ++k) x->menus[k].out = outlet_append(x, nullptr, gensym("int"));
  menubar_init(x);
  // The script lines that follow the box in an old-form document reach it through "#X".
  menubar_syms().X->thing = x;
  return x;
}

// The box can go before its "end" arrives, so it must not stay bound to "#X"; a binding that a
// later box has taken over is left alone.
void menubar_free(t_menubar* x) {
  if (menubar_syms().X->thing == x) menubar_syms().X->thing = nullptr;
  for (MenubarMenu& m : x->menus) {
    delete m.items;
    m.items = nullptr;
  }
}

// Serves both "about" and "apple". Without arguments it reports an error and does not open the
// script.
void* menubar_about(t_menubar* x, symbol* s, long argc, atom* argv) {
  if (argc < 1 || !argv) {
    object_error(&x->ob, "%s: bad or missing arguments", s->name);
    return nullptr;
  }
  x->reading = 1;
  x->about = gensym(menubar_text(argc, argv).c_str());
  return nullptr;
}

// Like "newitem" and "saveas", this works whether or not a script is open.
void* menubar_open(t_menubar* x, long n) {
  x->open_item = int32_t(n);
  return nullptr;
}
void* menubar_newitem(t_menubar* x, long n) {
  x->new_item = int32_t(n);
  return nullptr;
}
void* menubar_saveas(t_menubar* x, long n) {
  x->saveas_item = int32_t(n);
  return nullptr;
}
void* menubar_closeitem(t_menubar* x) {
  x->close_enabled = 1;
  return nullptr;
}

// The gate for the messages that fill menus; when it answers false the error is already posted, so
// callers just return.
bool menubar_reading(t_menubar* x, symbol* s) {
  if (x->reading) return true;
  object_error(&x->ob, "%s: not reading a script", s->name);
  return false;
}

// "file" and "edit": item N with the text, into menu 2 or 3.
void* menubar_fileedit(t_menubar* x, symbol* s, long argc, atom* argv) {
  if (!menubar_reading(x, s)) return nullptr;
  // The item number must be a long here, whereas "item" takes a float too.
  if (argc < 2 || !argv || argv[0].type != ATYPE_LONG) {
    object_error(&x->ob, "%s: bad or missing arguments", s->name);
    return nullptr;
  }
  // The class binds this method to "file" and "edit" alone, so a selector other than "file" means
  // "edit". Index 1 is menu 2, index 2 is menu 3.
  MenubarMenu& m = x->menus[s == menubar_syms().file ? 1 : 2];
  if (!m.items) return nullptr;
  m.items->push_back(
      zub::objects::menubar_parse(int32_t(argv[0].value.w_long), menubar_text(argc - 1, argv + 1)));
  return nullptr;
}

// Must come before the items of its menu. Sent again for the same menu, it changes the title and
// keeps the items.
void* menubar_menutitle(t_menubar* x, symbol* s, long argc, atom* argv) {
  if (!menubar_reading(x, s)) return nullptr;
  if (argc < 2 || !argv || argv[0].type != ATYPE_LONG) {
    object_error(&x->ob, "%s: bad or missing arguments", s->name);
    return nullptr;
  }
  const long n = argv[0].value.w_long;
  // Menus 1 to 4 are built in. With nmenus 6, the numbers 5 and 6 pass and 7 is refused below.
  if (n < 5) {
    object_error(&x->ob, "menutitle: index must be >= 5 (was %ld)", n);
    return nullptr;
  }
  if (n > x->nmenus) {
    object_error(&x->ob, "menutitle: index must be <= %ld (was %ld)", x->nmenus, n);
    return nullptr;
  }
  MenubarMenu& m = x->menus[n - 1];
  m.title = gensym(menubar_text(argc - 1, argv + 1).c_str());
  m.label = m.title;
  m.defined = true;
  return nullptr;
}

// The arguments are menu, item number and text: "item 5 2 Open/O" adds to menu 5 an item numbered
// 2 with the text "Open" and the shortcut O. Items keep their order of arrival, and a number
// already used is not refused.
void* menubar_item(t_menubar* x, symbol* s, long argc, atom* argv) {
  if (!menubar_reading(x, s)) return nullptr;
  if (argc < 3 || !argv || !menubar_number(argv[0]) || !menubar_number(argv[1])) {
    object_error(&x->ob, "%s: bad or missing arguments", s->name);
    return nullptr;
  }
  const long n = long(atom_getlong(&argv[0]));
  const long number = long(atom_getlong(&argv[1]));
  if (n < 5 || n > x->nmenus) {
    object_error(&x->ob, "item: %ld illegal as item number", n);
    return nullptr;
  }
  MenubarMenu& m = x->menus[n - 1];
  // An item for an untitled menu would be lost on saving, which skips undefined menus.
  if (!m.defined || !m.items) {
    object_error(&x->ob, "item: menu %ld not initialized with menutitle message", n);
    return nullptr;
  }
  m.items->push_back(
      zub::objects::menubar_parse(int32_t(number), menubar_text(argc - 2, argv + 2)));
  return nullptr;
}

void* menubar_end(t_menubar* x) {
  x->reading = 0;
  if (menubar_syms().X->thing == x) menubar_syms().X->thing = nullptr;
  return nullptr;
}

// One line, its atoms as they are: a text such as "#1" stays text (binbuf_insert would turn it
// into an argument placeholder, and the script would read back changed).
void menubar_line(binbuf* b, std::vector<atom> atoms) {
  // The vector was passed by value, so the closing semicolon goes into this function's own copy.
  atom semi{};
  semi.type = ATYPE_SEMICOLON;
  atoms.push_back(semi);
  binbuf_insq(b, long(atoms.size()), atoms.data(), 1, 0);
}

// The script as old-form lines: the creation line, then the "#X" lines.
void* menubar_save(t_menubar* x, binbuf* b) {
  if (!b) return nullptr;
  const MenubarSyms& k = menubar_syms();
  menubar_line(b, {zub::sym_atom(k.N), zub::sym_atom(k.menubar), zub::long_atom(int32_t(x->nmenus)),
                   zub::long_atom(int32_t(x->flags))});
  // Has to precede the item lines: on reading back, "about" is what makes the box accept them.
  menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(k.about), zub::sym_atom(x->about)});
  if (x->open_item)
    menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(k.open), zub::long_atom(x->open_item)});
  if (x->new_item)
    menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(k.newitem), zub::long_atom(x->new_item)});
  if (x->saveas_item)
    menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(k.saveas), zub::long_atom(x->saveas_item)});
  if (x->close_enabled) menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(k.closeitem)});
  for (long menu : {1L, 2L}) {
    const MenubarMenu& m = x->menus[menu];
    if (!m.items) continue;
    // Each text is written as one symbol, so runs of spaces inside it survive; menubar_text takes
    // a symbol's name whole.
    for (const MenubarItem& it : *m.items)
      menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(menu == 1 ? k.file : k.edit),
                       zub::long_atom(it.number),
                       zub::sym_atom(gensym(zub::objects::menubar_format(it).c_str()))});
  }
  // The title line goes before its items, because menubar_item refuses a menu that has no title
  // yet.
  for (long n = 5; n <= x->nmenus; ++n) {
    const MenubarMenu& m = x->menus[n - 1];
    if (!m.defined || !m.items) continue;
    menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(k.menutitle), zub::long_atom(int32_t(n)),
                     zub::sym_atom(m.title)});
    for (const MenubarItem& it : *m.items)
      menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(k.item), zub::long_atom(int32_t(n)),
                       zub::long_atom(it.number),
                       zub::sym_atom(gensym(zub::objects::menubar_format(it).c_str()))});
  }
  // Ends the reading state and releases "#X" when the script is read back.
  menubar_line(b, {zub::sym_atom(k.X), zub::sym_atom(k.end)});
  return nullptr;
}

// Outlets count from 0: index 1 gives "File Menu Item Index Chosen", while index 5 with no title
// gives "Menu 6 Item Index Chosen". An index out of range leaves the buffer unwritten.
void menubar_assist(t_menubar* x, void*, long io, long index, char* s) {
  if (io == zub::objects::ASSIST_INLET) {
    std::snprintf(s, zub::objects::kAssistChars, "%s", "1 Enables Menus, 0 Disables Menus");
    return;
  }
  if (index < 0 || index >= x->nmenus) return;
  symbol* label = x->menus[index].label;
  if (label && *label->name)
    std::snprintf(s, zub::objects::kAssistChars, "%s Menu Item Index Chosen", label->name);
  else
    std::snprintf(s, zub::objects::kAssistChars, "Menu %ld Item Index Chosen", index + 1);
}

}  // namespace

namespace zub::objects {

// "(Save/S" loses its "(" and becomes disabled, then "Save/S" yields the shortcut S and the text
// "Save".
MenubarItem menubar_parse(int32_t number, const std::string& text) {
  MenubarItem item;
  item.number = number;
  std::string t = text;
  if (!t.empty() && t[0] == '(') {
    item.enabled = false;
    t.erase(0, 1);
  }
  const size_t n = t.size();
  // The length is taken after the "(" is gone, so "(/S" leaves "/S", too short for a shortcut, as
  // its text. The cast matters because isprint is undefined for negative char values.
  if (n >= 3 && t[n - 2] == '/' && std::isprint(static_cast<unsigned char>(t[n - 1]))) {
    item.shortcut = static_cast<unsigned char>(t[n - 1]);
    t.resize(n - 2);
  }
  item.text = t;
  return item;
}

// The inverse of menubar_parse: a disabled "Save" with the shortcut S gives "(Save/S".
std::string menubar_format(const MenubarItem& item) {
  std::string out = item.enabled ? "" : "(";
  out += item.text;
  if (item.shortcut) {
    out += '/';
    out += char(item.shortcut);
  }
  return out;
}

long menubar_count(t_menubar* x) {
  return x ? x->nmenus : 0;
}

// The range is tested before the array is read, so any menu number may be passed, and so may a
// null object.
bool menubar_defined(t_menubar* x, long menu) {
  return x && menu >= 1 && menu <= x->nmenus && x->menus[menu - 1].defined;
}

std::string menubar_title(t_menubar* x, long menu) {
  if (!menubar_defined(x, menu)) return "";
  symbol* t = x->menus[menu - 1].title;
  return t ? t->name : "";
}

// Returns a copy, which stays valid when the box changes or is freed.
std::vector<MenubarItem> menubar_items(t_menubar* x, long menu) {
  if (!x || menu < 1 || menu > x->nmenus || !x->menus[menu - 1].items) return {};
  return *x->menus[menu - 1].items;
}

}  // namespace zub::objects

// The global is set only after the class is complete, so a call after a failed class_new tries
// again.
void menubar_initclass() {
  if (g_menubar_class) return;
  zubclass* c = class_new("menubar", zub::to_method(&menubar_new), zub::to_method(&menubar_free),
                          long(sizeof(t_menubar)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&menubar_about), "about", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&menubar_about), "apple", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&menubar_open), "open", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&menubar_newitem), "newitem", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&menubar_saveas), "saveas", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&menubar_closeitem), "closeitem", 0);
  class_addmethod(c, zub::to_method(&menubar_fileedit), "file", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&menubar_fileedit), "edit", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&menubar_menutitle), "menutitle", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&menubar_item), "item", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&menubar_end), "end", 0);
  zub::add_direct<&menubar_save>(c, "save");
  zub::add_direct<&menubar_assist>(c, "assist");
  class_register(menubar_syms().box, c);
  g_menubar_class = c;
}
