// The interface file's records: classes, tables, loading, building, shortcuts and colours.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "app/jmenu_internal.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/string.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace zub::menus {

namespace {

// All the class pointers are null until jmenu_init has run. Functions that allocate a record call
// it first, except jtoolbar_appendcommand, which is handed a toolbar that only exists after it.
zubclass* g_command_class = nullptr;
zubclass* g_menu_class = nullptr;
zubclass* g_item_class = nullptr;
zubclass* g_menubar_class = nullptr;
zubclass* g_toolbar_class = nullptr;
zubclass* g_toolbaritem_class = nullptr;
zubclass* g_toolbargroup_class = nullptr;
zubclass* g_control_class = nullptr;
zubclass* g_commandgroup_class = nullptr;
zubclass* g_color_class = nullptr;
zubclass* g_enum_class = nullptr;

// The keys the loader reads, interned once.
struct Keys {
  symbol* interface = gensym("interface");
  symbol* colors = gensym("colors");
  symbol* commands = gensym("commands");
  symbol* menus = gensym("menus");
  symbol* menubar = gensym("menubar");
  symbol* controls = gensym("controls");
  symbol* commandgroups = gensym("commandgroups");
  symbol* toolbars = gensym("toolbars");
  symbol* toolbargroups = gensym("toolbargroups");
  symbol* id = gensym("id");
  symbol* oncolor = gensym("oncolor");
  symbol* offcolor = gensym("offcolor");
  symbol* flags = gensym("flags");
  symbol* flags_mac = gensym("flags_mac");
  symbol* message = gensym("message");
  symbol* label = gensym("label");
  symbol* label_mac = gensym("label_mac");
  symbol* target = gensym("target");
  symbol* enumtarget = gensym("enumtarget");
  symbol* enummsg = gensym("enummsg");
  symbol* invmsg = gensym("invmsg");
  symbol* invlabel = gensym("invlabel");
  symbol* invlabel_mac = gensym("invlabel_mac");
  symbol* shortcut = gensym("shortcut");
  symbol* shortcut_mac = gensym("shortcut_mac");
  symbol* icon = gensym("icon");
  symbol* downicon = gensym("downicon");
  symbol* downcaption = gensym("downcaption");
  symbol* caption = gensym("caption");
  symbol* cluename = gensym("cluename");
  symbol* navkey = gensym("navkey");
  symbol* color = gensym("color");
  symbol* attributes = gensym("attributes");
  symbol* name = gensym("name");
  symbol* type = gensym("type");
  symbol* enabler = gensym("enabler");
  symbol* defaultcommand = gensym("defaultcommand");
  symbol* insertid = gensym("insertid");
  symbol* classname = gensym("classname");
  symbol* updatemessage = gensym("updatemessage");
  symbol* length = gensym("length");
  symbol* minlength = gensym("minlength");
  symbol* initial = gensym("initial");
  symbol* min = gensym("min");
  symbol* max = gensym("ziv");
  symbol* toolbar = gensym("toolbar");
  symbol* toptoolbar = gensym("toptoolbar");
  symbol* lefttoolbar = gensym("lefttoolbar");
  symbol* righttoolbar = gensym("righttoolbar");
  symbol* empty = gensym("");
  symbol* zub = gensym("zub");
  symbol* owner = gensym("owner");
  symbol* update = gensym("update");
  symbol* dash = gensym("-");
  symbol* dictionary = gensym("dictionary");
  symbol* atomarray = gensym("atomarray");
  symbol* string = gensym("string");
  symbol* object = gensym("object");
  symbol* atom = gensym("atom");
  symbol* number = gensym("number");
  symbol* index = gensym("index");
};
// Built on the first call and shared from then on. Because symbols are unique, keys are compared
// by pointer throughout the loader.
const Keys& keys() {
  static const Keys k;
  return k;
}

// ---- reading values ----

bool is_class(const atom* a, symbol* classname) {
  return a && a->type == ATYPE_OBJECT && a->value.w_obj &&
         object_classname(a->value.w_obj) == classname;
}

dictionary* as_dictionary(const atom* a) {
  return is_class(a, keys().dictionary) ? reinterpret_cast<dictionary*>(a->value.w_obj) : nullptr;
}

// The fields of one object of the file, gathered in one walk over its entries (kept on the
// stack for the few keys an object has, on the heap beyond).
struct Entries {
  static constexpr int kInline = 32;
  struct Slot {
    symbol* key;
    atom value;
  };
  // Slots from n on are not initialised and must not be read. With 40 fields the first 32 go here
  // and the other 8 into the vector.
  Slot inline_[kInline];  // the first n are set
  std::vector<Slot> more;
  int n = 0;

  void add(symbol* key, const atom& value) {
    if (n < kInline)
      inline_[n++] = Slot{key, value};
    else
      more.push_back(Slot{key, value});
  }
  // A linear search, which is cheap for so few keys. If a key was added twice, the first one is
  // found.
  const atom* find(symbol* key) const {
    for (int i = 0; i < n; ++i)
      if (inline_[i].key == key) return &inline_[i].value;
    for (const Slot& e : more)
      if (e.key == key) return &e.value;
    return nullptr;
  }
  symbol* sym(symbol* key) const { return atom_symbol(find(key)); }
  // The plain key, else the "_mac" one.
  symbol* platform_sym(symbol* key, symbol* mac) const {
    symbol* s = sym(key);
    return s ? s : sym(mac);
  }
  bool has(symbol* key) const { return find(key) != nullptr; }
  // A missing key, or a value that is neither a long nor a float, gives the default. A float is
  // cut to the 32-bit range before the cast, so 3e9 becomes 2147483647, and one that is not finite
  // becomes 0. A long is returned unchanged.
  long lng(symbol* key, long def) const {
    const atom* a = find(key);
    if (!a) return def;
    if (a->type == ATYPE_LONG) return a->value.w_long;
    if (a->type == ATYPE_FLOAT) {
      const double f = a->value.w_float;
      return std::isfinite(f) ? long(std::clamp(f, -2147483648.0, 2147483647.0)) : 0;
    }
    return def;
  }
  double dbl(symbol* key, double def) const {
    const atom* a = find(key);
    if (!a) return def;
    if (a->type == ATYPE_LONG) return double(a->value.w_long);
    if (a->type == ATYPE_FLOAT) return a->value.w_float;
    return def;
  }
  // The atoms of an array value (strings made symbols), or of a single value.
  bool atoms(symbol* key, long* ac, atom** av) const {
    // For a single value the result points into this object's own slot, so it must not be used
    // after the Entries is gone or has been added to. This lets a file write one name where a list
    // is expected.
    const atom* a = find(key);
    if (!a) return false;
    if (is_class(a, keys().atomarray)) {
      atomarray_getatoms(reinterpret_cast<atomarray*>(a->value.w_obj), ac, av);
      return true;
    }
    *ac = 1;
    *av = const_cast<atom*>(a);
    return true;
  }
};

void gather_one(symbol* key, const atom& value, void* ctx) {
  static_cast<Entries*>(ctx)->add(key, value);
}

// Copies the atoms, not the objects they refer to. The dictionary therefore has to stay alive
// while the Entries is in use.
void gather(dictionary* d, Entries* e) { dictionary_walk(d, &gather_one, e); }

symbol* formatted(const char* format, symbol* s) {
  char name[512];
  std::snprintf(name, sizeof name, format, s->name);
  return gensym(name);
}

// A list key: "%s_runtime", then that with "_mac", the plain key, the plain key with "_mac".
symbol* list_key(const Entries& e, symbol* key) {
  // The first variant present wins, so a runtime list hides the plain one, and "_mac" is used only
  // where the same key without it is absent. Commands and menus, the keys asked for by the readers
  // below, have their names ready made; any other key has them formatted on the spot.
  struct Variants {
    symbol* key;
    symbol* names[4];
  };
  static const Variants known[] = {
      {keys().commands,
       {gensym("commands_runtime"), gensym("commands_runtime_mac"), keys().commands,
        gensym("commands_mac")}},
      {keys().menus,
       {gensym("menus_runtime"), gensym("menus_runtime_mac"), keys().menus,
        gensym("menus_mac")}},
  };
  for (const Variants& v : known) {
    if (v.key != key) continue;
    for (symbol* k : v.names)
      if (e.has(k)) return k;
    return nullptr;
  }
  symbol* runtime = formatted("%s_runtime", key);
  for (symbol* k : {runtime, formatted("%s_mac", runtime), key, formatted("%s_mac", key)})
    if (e.has(k)) return k;
  return nullptr;
}

// The translation of a text; the same symbol when the text has none.
symbol* translated(symbol* s) {
  if (!s) return keys().empty;
  const char* t = str_tr(s->name);
  // A text without a translation comes back as the same pointer. Comparing pointers is enough, and
  // the symbol need not be looked up again.
  return t == s->name ? s : gensym(t);
}
symbol* or_empty(symbol* s) { return s ? s : keys().empty; }

// ---- a colour ----

bool read_rgba(const Entries& e, symbol* key, t_jrgba* out) {
  long ac = 0;
  atom* av = nullptr;
  if (!e.atoms(key, &ac, &av)) return false;
  *out = t_jrgba{0, 0, 0, 1};
  if (ac < 3) return true;
  double c[4] = {0, 0, 0, 1};
  // Floats are taken as they are, while whole numbers count from 0 to 255. The list 255, 51, 0
  // gives 1.0, 0.2, 0.0, with alpha left at 1.
  for (long i = 0; i < ac && i < 4; ++i) {
    if (av[i].type == ATYPE_FLOAT)
      c[i] = av[i].value.w_float;
    else if (av[i].type == ATYPE_LONG)
      c[i] = double(av[i].value.w_long) / 255.0;
  }
  *out = t_jrgba{c[0], c[1], c[2], c[3]};
  return true;
}

void color_fromdictionary(dictionary* d) {
  Entries e;
  gather(d, &e);
  symbol* id = e.sym(keys().id);
  if (!id) return;
  t_jrgba on{0, 0, 0, 1};
  read_rgba(e, keys().oncolor, &on);
  // The off colour starts as the on colour, so a file that gives only "oncolor" gets the same
  // colour for both states.
  t_jrgba off = on;
  read_rgba(e, keys().offcolor, &off);
  jcolor_new(id, &on, &off, e.lng(keys().flags, 0));
}

// ---- command attributes ----

struct CommandAttr {
  symbol* type;
  atom value;
};
// The values of attributes added to single commands, keyed by the command's address and the
// attribute's name. The addresses are not owned, so reset_for_tests has to empty this along with
// the tables.
std::map<std::pair<t_jcommand*, symbol*>, CommandAttr>& command_attrs() {
  static std::map<std::pair<t_jcommand*, symbol*>, CommandAttr> m;
  return m;
}

// Answers one atom, in the caller's memory or in memory that atom_alloc provides. An attribute
// that is not in the map, or a failed allocation, gives -1.
long command_attr_get(t_jcommand* x, void* attr, long* ac, atom** av) {
  auto& m = command_attrs();
  const auto it = m.find({x, attr_getname(static_cast<_attr*>(attr))});
  if (it == m.end()) return -1;
  if (atom_alloc(ac, av, nullptr) != 0) return -1;
  **av = it->second.value;
  *ac = 1;
  return 0;
}

// Whether an item of the command shows the value: by its text, its number or its position.
bool item_matches(t_jmenuitem* item, long index, symbol* type, const atom& v) {
  if (type == keys().name)
    return v.type == ATYPE_SYMBOL && item_text(item) == v.value.w_sym->name;
  if (type == keys().number) {
    const std::string text = item_text(item);
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && atom_getlong(&v) == n;
  }
  return index == atom_getlong(&v);
}

// Sets or clears the mark on each item of the command that shows the value, in the menus that hold
// it directly and in those where its items are enumerated.
void check_matching(t_jcommand* x, symbol* type, const atom& v, long on) {
  for (std::vector<t_jmenu*>* list : {x->refs, x->enums}) {
    if (!list) continue;
    for (t_jmenu* menu : *list) {
      long index = 0;
      for (t_jmenuitem* item : items_of(menu)) {
        if (item->command == x && item_matches(item, index, type, v))
          if (t_jm* p = platform_item(item)) p->checked = char(on);
        // Counts every item in the menu, also separators and items of other commands, so an
        // "index" value is a position in the whole menu.
        ++index;
      }
    }
  }
}

long command_attr_set(t_jcommand* x, void* attr, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  auto& m = command_attrs();
  const auto it = m.find({x, attr_getname(static_cast<_attr*>(attr))});
  if (it == m.end()) return -1;
  CommandAttr& a = it->second;
  if (a.type == keys().name || a.type == keys().number || a.type == keys().index) {
    // The old value is unmarked before the new one is marked. In the reverse order, setting the
    // same value again would clear the mark.
    check_matching(x, a.type, a.value, 0);
    check_matching(x, a.type, av[0], 1);
  }
  // Stored last, because the step above still needs the previous value to find the items to
  // unmark.
  a.value = av[0];
  return 0;
}

// Each object in the "attributes" list becomes an attribute of this one command, not of the class.
// Entries without a name are skipped.
void add_command_attributes(t_jcommand* x, const Entries& e) {
  long ac = 0;
  atom* av = nullptr;
  if (!e.atoms(keys().attributes, &ac, &av)) return;
  for (long i = 0; i < ac; ++i) {
    dictionary* d = as_dictionary(av + i);
    if (!d) continue;
    Entries ae;
    gather(d, &ae);
    symbol* name = ae.sym(keys().name);
    if (!name || !name->name[0]) continue;
    symbol* type = or_empty(ae.sym(keys().type));
    void* attr = attribute_new(name->name, keys().atom, 0x303, to_method(&command_attr_get),
                               to_method(&command_attr_set));
    if (!attr) continue;
    atom zero;
    atom_setlong(&zero, 0);
    // The value exists before the attribute is attached, since both accessors answer -1 for a name
    // they cannot find in the map.
    command_attrs()[{x, name}] = CommandAttr{type, zero};
    object_addattr(x, attr);
  }
}

// ---- a command ----

void command_fromdictionary(dictionary* d) {
  const Keys& k = keys();
  Entries e;
  gather(d, &e);
  symbol* message = e.sym(k.message);
  if (!message) message = k.empty;
  symbol* target = e.sym(k.target);
  // The target falls back to the program object's name, and a missing message to the empty symbol.
  // "flags_mac" is read only when "flags" is absent; a "flags" of 0 still counts as given.
  t_jcommand* x = jcommand_new(message, translated(e.platform_sym(k.label, k.label_mac)),
                               target ? target : k.zub, or_empty(e.sym(k.enummsg)),
                               e.sym(k.enumtarget), e.has(k.flags) ? e.lng(k.flags, 0)
                                                                   : e.lng(k.flags_mac, 0));
  if (!x) return;
  x->invmsg = or_empty(e.sym(k.invmsg));
  x->invlabel = translated(e.platform_sym(k.invlabel, k.invlabel_mac));
  x->icon = e.sym(k.icon);
  x->downicon = e.sym(k.downicon);
  if (symbol* s = e.sym(k.downcaption)) x->downcaption = translated(s);
  if (symbol* s = e.sym(k.caption)) x->caption = translated(s);
  x->cluename = or_empty(e.sym(k.cluename));
  x->color = or_empty(e.sym(k.color));
  if (symbol* nav = e.sym(k.navkey)) x->navkey = nav->name[0];
  // The shortcut must be on the command before menus are read, because jmenu_add copies it into
  // each item it makes.
  if (symbol* s = e.platform_sym(k.shortcut, k.shortcut_mac)) jcommand_setshortcut(x, s->name);
  add_command_attributes(x, e);
}

// ---- a menu ----

void menu_fromdictionary(dictionary* d) {
  const Keys& k = keys();
  Entries e;
  gather(d, &e);
  t_jmenu* x = jmenu_new(or_empty(e.sym(k.id)), translated(e.platform_sym(k.label, k.label_mac)),
                         or_empty(e.sym(k.enabler)), e.lng(k.flags, 0));
  if (!x) return;
  x->icon = e.sym(k.icon);
  x->downicon = e.sym(k.downicon);
  if (symbol* s = e.sym(k.caption)) x->caption = translated(s);
  if (symbol* s = e.sym(k.downcaption)) x->downcaption = translated(s);
  // Set before any command is added. jmenu_add makes the first command the default only when there
  // is none yet, so the file's choice stays.
  if (symbol* s = e.sym(k.defaultcommand)) x->defaultcommand = s;
  if (symbol* nav = e.sym(k.navkey)) x->navkey = nav->name[0];
  symbol* list = list_key(e, k.commands);
  long ac = 0;
  atom* av = nullptr;
  if (!list || !e.atoms(list, &ac, &av)) return;
  // Each name is tried as a separator, then as a command, then as a menu; a command therefore
  // hides a menu of the same name.
  for (long i = 0; i < ac; ++i) {
    symbol* s = atom_symbol(av + i);
    if (!s) continue;
    if (s == k.dash) {
      jmenu_addseparator(x);
    } else if (t_jcommand* c = jcommand_lookup(s); c && s->name[0]) {
      jmenu_add(x, c);
    } else if (t_jmenu* sub = jmenu_lookup(s); sub && sub != x) {
      // A submenu has to come earlier in the file than the menu that uses it. A menu not read yet,
      // or a menu naming itself, ends in the error below, and the rest of the list is still read.
      jmenu_addsubmenu(x, sub, sub->enabler->name[0] ? jcommand_lookup(sub->enabler) : nullptr);
    } else {
      error("jmenu: %s: reference to undefined command or submenu", s->name);
    }
  }
}

void menubar_fromdictionary(dictionary* d) {
  const Keys& k = keys();
  Entries e;
  gather(d, &e);
  t_jmenubar* bar = jmenubar_new(or_empty(e.sym(k.id)));
  if (!bar) return;
  (void)e.lng(k.insertid, 0);  // read and not used
  symbol* list = list_key(e, k.menus);
  long ac = 0;
  atom* av = nullptr;
  if (!list || !e.atoms(list, &ac, &av)) return;
  const long position = list->name[0] == '_' ? -1 : 0;
  for (long i = 0; i < ac; ++i)
    if (t_jmenu* menu = jmenu_lookup(atom_symbol(av + i))) jmenubar_addmenu(bar, menu, position);
}

void control_fromdictionary(dictionary* d) {
  const Keys& k = keys();
  Entries e;
  gather(d, &e);
  symbol* id = e.sym(k.id);
  symbol* classname = e.sym(k.classname);
  if (!id || !classname) return;
  t_jcontrol* x = jcontrol_new(id, classname);
  if (!x) return;
  x->label = e.sym(k.label);
  // jcontrol_new has already set an update message and a target, so these two are replaced only
  // when the file names them. The remaining fields are written either way, with the defaults given
  // here.
  if (symbol* s = e.sym(k.updatemessage)) x->updatemessage = s;
  if (symbol* s = e.sym(k.target)) x->target = s;
  x->enabler = or_empty(e.sym(k.enabler));
  x->color = e.sym(k.color);
  x->length = e.lng(k.length, 100);
  x->minlength = e.lng(k.minlength, 100);
  x->initial = e.dbl(k.initial, 0);
  x->min = e.dbl(k.min, 0);
  x->max = e.dbl(k.max, 1.0);
  x->flags = e.lng(k.flags, 0);
}

void commandgroup_fromdictionary(dictionary* d) {
  Entries e;
  gather(d, &e);
  symbol* id = e.sym(keys().id);
  if (!id) return;
  t_jcommandgroup* x = jcommandgroup_new(id);
  long ac = 0;
  atom* av = nullptr;
  if (!x || !e.atoms(keys().commands, &ac, &av)) return;
  for (long i = 0; i < ac; ++i)
    if (symbol* s = atom_symbol(av + i)) x->commands->push_back(s);
}

void toolbar_fromdictionary(dictionary* d) {
  Entries e;
  gather(d, &e);
  symbol* list = list_key(e, keys().commands);
  long ac = 0;
  atom* av = nullptr;
  if (!list || !e.atoms(list, &ac, &av) || ac < 1) return;
  std::vector<symbol*> names;
  // The names are collected first, so that a list without a single usable name creates no empty
  // toolbar.
  for (long i = 0; i < ac; ++i)
    if (symbol* s = atom_symbol(av + i)) names.push_back(s);
  if (names.empty()) return;
  t_jtoolbar* x = jtoolbar_new(or_empty(e.sym(keys().id)), e.lng(keys().flags, 0));
  if (!x) return;
  for (symbol* s : names) jtoolbar_appendcommand(x, s);
}

void toolbargroup_fromdictionary(dictionary* d) {
  const Keys& k = keys();
  Entries e;
  gather(d, &e);
  symbol* id = e.sym(k.id);
  if (!id) return;
  t_jtoolbargroup* x = jtoolbargroup_new(id);
  if (!x) return;
  x->toolbar = e.sym(k.toolbar);
  x->toptoolbar = e.sym(k.toptoolbar);
  x->lefttoolbar = e.sym(k.lefttoolbar);
  x->righttoolbar = e.sym(k.righttoolbar);
}

// Each element of the array under the key that is an object, through the reader.
void each_object(const Entries& e, symbol* key, void (*reader)(dictionary*)) {
  long ac = 0;
  atom* av = nullptr;
  if (!e.atoms(key, &ac, &av)) return;
  for (long i = 0; i < ac; ++i)
    if (dictionary* d = as_dictionary(av + i)) reader(d);
}

// ---- the classes ----

void* no_new(symbol*, long, atom*) { return nullptr; }

// Deletes the lists but not the menus or watchers in them. free_all frees the watchers before it
// frees the command.
void command_free(t_jcommand* x) {
  delete x->refs;
  delete x->enums;
  delete x->watchers;
}
void menu_free_record(t_jmenu* x) {
  // Drops the list without freeing what is in it: the items are freed by menu_free, and the
  // separator is shared with other menus.
  if (x->items) linklist_chuck(x->items);
  x->items = nullptr;
}
void menubar_free(t_jmenubar* x) { delete x->menus; }
void toolbar_free(t_jtoolbar* x) { delete x->items; }
void commandgroup_free(t_jcommandgroup* x) { delete x->commands; }

// "notify": an item forgets a menu (its own or its submenu) that is freed.
void* item_notify(t_jmenuitem* x, symbol* s, symbol* msg, void* sender, void*) {
  (void)s;
  if (msg != gensym("free")) return nullptr;
  if (sender == x->menu) x->menu = nullptr;
  if (sender == x->submenu) x->submenu = nullptr;
  return nullptr;
}

symbol* toolbaritem_getname_m(t_jtoolbaritem* x) { return jtoolbaritem_getname(x); }
symbol* toolbaritem_getlabel_m(t_jtoolbaritem* x) { return jtoolbaritem_getlabel(x); }

long menu_update_m(t_jmenu* x, object* target) {
  jmenu_update(x, target);
  return 0;
}
long menu_addenum_m(t_jmenu* x, t_jcommand* command, const char* text) {
  return jmenu_addenum(x, command, text);
}

zubclass* make_class(const char* name, long size, method mfree) {
  zubclass* c = class_new(name, to_method(&no_new), mfree, size, nullptr, 0);
  return c;
}

}  // namespace

// ---- shared steps ----

Tables& tables() {
  // Allocated once and never deleted, so the tables remain usable while static objects are being
  // destroyed at exit.
  static Tables* t = [] {
    auto* made = new Tables();
    made->reserve();
    return made;
  }();
  return *t;
}

zubclass* menuitem_class() { return g_item_class; }
zubclass* enum_class() { return g_enum_class; }

// Accepts a symbol or a string object, whose text is interned. Numbers, other objects and a null
// pointer give null.
symbol* atom_symbol(const atom* a) {
  if (!a) return nullptr;
  if (a->type == ATYPE_SYMBOL) return a->value.w_sym;
  if (is_class(a, keys().string))
    return gensym(string_getptr(reinterpret_cast<_string*>(a->value.w_obj)));
  return nullptr;
}

// The item belongs to no menu yet; append_item gives it its menu and position. The kind decides
// how it is handled there.
t_jmenuitem* item_new(long kind) {
  jmenu_init();
  auto* x = static_cast<t_jmenuitem*>(object_alloc(g_item_class));
  if (!x) return nullptr;
  x->kind = kind;
  x->enabled = 1;
  return x;
}

void item_free(t_jmenuitem* item) {
  // The separator is one object used by all menus, so freeing it with one of them would leave the
  // others with a bad pointer.
  if (!item || item == tables().separator) return;
  Tables& t = tables();
  if (item->cmdid) {
    // Several items can share an id, as with "cut" placed in two menus, and the table then names
    // only the last one added. Entries are removed only if they are this item's, so freeing one
    // leaves the other reachable.
    if (auto it = t.items_by_id.find(item->cmdid); it != t.items_by_id.end() && it->second == item) {
      t.items_by_id.erase(it);
      if (auto c = t.commands_by_id.find(item->cmdid);
          c != t.commands_by_id.end() && c->second == item->command)
        t.commands_by_id.erase(c);
    }
  }
  object_free(item);
}

// Edit commands have the same id wherever they appear, so an item for "copy" is 4100 in every
// menu. Other commands take the next number on each call, so two items of one command get
// different ids.
long command_id_for(t_jcommand* command) {
  static symbol* const edit[] = {gensym("cut"),       gensym("copy"), gensym("paste"),
                                 gensym("selectall"), gensym("undo"), gensym("redo")};
  static const long ids[] = {4099, 4100, 4101, 4102, 4104, 4105};
  for (int i = 0; i < 6; ++i)
    if (command && command->message == edit[i]) return ids[i];
  return ++tables().next_id;
}

// A command that occurs twice in a menu lists that menu once, so loops over the list do not visit
// it twice. A null list is ignored: commands that enumerate nothing have no enums.
void add_menu_once(std::vector<t_jmenu*>* list, t_jmenu* menu) {
  if (!list) return;
  for (t_jmenu* m : *list)
    if (m == menu) return;
  list->push_back(menu);
}

void remove_menu(std::vector<t_jmenu*>* list, t_jmenu* menu) {
  if (!list) return;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i] == menu) {
      list->erase(list->begin() + long(i));
      return;
    }
}

// Finds the platform item by its number in the menu, so itemnum must be current for this to answer
// the right one. Separators have no menu of their own and give null.
t_jm* platform_item(t_jmenuitem* item) {
  if (!item || item->kind == JMENUITEM_KIND_SEPARATOR || !item->menu) return nullptr;
  return jm_item(reinterpret_cast<t_jm*>(item->menu->sysmenu), item->itemnum);
}

t_jmenuitem* item_at(t_jmenu* menu, long position) {
  if (!menu || !menu->items || position < 1) return nullptr;
  // Positions count from 1 and the list from 0: position 3 is index 2.
  return static_cast<t_jmenuitem*>(linklist_getindex(menu->items, int32_t(position - 1)));
}

// A copy of the pointers, so callers may free items or change the list while they loop over it.
std::vector<t_jmenuitem*> items_of(t_jmenu* menu) {
  std::vector<t_jmenuitem*> out;
  if (!menu || !menu->items) return out;
  const int32_t n = linklist_getsize(menu->items);
  out.resize(size_t(n));
  const int32_t got = linklist_makearray(menu->items, reinterpret_cast<void**>(out.data()), n);
  out.resize(size_t(got > 0 ? got : 0));
  return out;
}

// The platform menu refers back to its record by a plain pointer, which is checked here because
// the record may have been freed.
t_jmenu* record_of(t_jm* sysmenu) {
  void* r = sysmenu ? sysmenu->reference : nullptr;
  return r && object_valid(r) ? static_cast<t_jmenu*>(r) : nullptr;
}

std::string item_text(t_jmenuitem* item) {
  t_jm* p = platform_item(item);
  return p ? p->text->name : "";
}

// Only kinds 1 and 2 describe a key, an ordinary one and a function key. For anything else the
// output is left untouched. The mask keeps the three modifier bits that jmenu_parseshortcut sets.
bool keydef_of(const t_jshortcut& s, KeyDef* out) {
  if (s.kind != 1 && s.kind != 2) return false;
  out->kind = s.kind;
  out->key = s.key;
  out->modifiers = s.modifiers & 7;
  out->fkey = s.fkey;
  return true;
}

object* popup_target() { return tables().popup_target; }

void reindex_items(t_jmenu* menu) {
  long position = 0;
  // Separators take up a position but are not numbered, since the shared object cannot hold one
  // number for each menu. For an item, a separator and an item the numbers are 1 and 3.
  for (t_jmenuitem* item : items_of(menu)) {
    ++position;
    if (item->kind != JMENUITEM_KIND_SEPARATOR) item->itemnum = int16_t(position);
  }
}

// Takes the menu out of everything that refers to it before freeing it: the table, the lists kept
// by commands, and the items of other menus that open it. Only then do the platform menu and the
// record go.
void menu_free(t_jmenu* menu) {
  if (!menu) return;
  Tables& t = tables();
  // A later menu with the same id may have taken the entry, which must then stay.
  if (auto it = t.menus.find(menu->id); it != t.menus.end() && it->second == menu)
    t.menus.erase(it);
  for (auto& [message, command] : t.commands) {
    remove_menu(command->refs, menu);
    remove_menu(command->enums, menu);
  }
  for (t_jmenuitem* item : items_of(menu)) item_free(item);
  // The items are freed by now, so the list is emptied before the record's free function gets to
  // it.
  if (menu->items) linklist_clear(menu->items);
  // Items of other menus that hold this one as submenu forget it.
  for (auto& [id, other] : t.menus)
    for (t_jmenuitem* item : items_of(other))
      if (item->submenu == menu) {
        // Both the record and the platform item point at the submenu. Both have to let go before
        // the platform menu is disposed of below.
        item->submenu = nullptr;
        if (t_jm* p = platform_item(item)) p->submenu = nullptr;
      }
  if (menu->sysmenu) sysmenu_dispose(reinterpret_cast<t_jm*>(menu->sysmenu));
  menu->sysmenu = nullptr;
  object_free(menu);
}

void free_all() {
  Tables& t = tables();
  // Menus first (their items and platform menus go with them), then every other record.
  while (!t.menus.empty()) menu_free(t.menus.begin()->second);
  // Records are collected first and freed afterwards, so no table is being walked while its
  // objects disappear. Toolbar items are listed with their toolbar, whose free function deletes
  // only the vector.
  std::vector<object*> gone;
  for (auto& [k, v] : t.commands) gone.push_back(&v->ob);
  for (auto& [k, v] : t.colors) gone.push_back(&v->ob);
  for (auto& [k, v] : t.controls) gone.push_back(&v->ob);
  for (auto& [k, v] : t.commandgroups) gone.push_back(&v->ob);
  for (auto& [k, v] : t.toolbargroups) gone.push_back(&v->ob);
  for (auto& [k, v] : t.toolbars) {
    for (t_jtoolbaritem* item : *v->items) gone.push_back(&item->ob);
    gone.push_back(&v->ob);
  }
  if (t.menubar) gone.push_back(&t.menubar->ob);
  // A record replaced in its table by a later one of the same id is not listed: only those
  // listed are freed, each once.
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (object* o : gone) {
    if (object_classname(o) == gensym("command")) {
      auto* c = reinterpret_cast<t_jcommand*>(o);
      // The watchers are owned through the command, and command_free deletes only the vector, so
      // they have to be freed before it.
      if (c->watchers) {
        for (object* w : *c->watchers) object_free(w);
        c->watchers->clear();
      }
    }
    object_free(o);
  }
  if (t.interface) object_free(t.interface);
  // The tables still hold the addresses of the freed records and are emptied at once.
  reset_for_tests();
  sysmenu_destroybar();
}

void reset_for_tests() {
  Tables& t = tables();
  // jmenu_init creates the separator only once in a process, so it is carried over. Without it,
  // menus built after a reset would have none to append.
  t_jmenuitem* separator = t.separator;
  t = Tables();
  t.reserve();
  t.separator = separator;
  // The keys are command addresses. A new command could be given an old address and would then
  // find the values of the one before it.
  command_attrs().clear();
}

}  // namespace zub::menus

using namespace zub::menus;

// ---- Exported: set-up and loading ----

void jmenu_init(void) {
  // Every constructor may call this, from any thread; the set-up runs once and the others wait for
  // it to finish.
  static std::once_flag once;
  std::call_once(once, [] {
    jm_initclass();
    g_command_class = make_class("command", long(sizeof(t_jcommand)), zub::to_method(&command_free));
    // Commands receive attributes of their own in add_command_attributes, so the class has to know
    // where in the record these are held.
    class_obexoffset_set(g_command_class, long(offsetof(t_jcommand, obex)));
    g_menu_class = make_class("menu", long(sizeof(t_jmenu)), zub::to_method(&menu_free_record));
    zub::add_direct<&menu_update_m>(g_menu_class, "update");
    zub::add_direct<&menu_addenum_m>(g_menu_class, "addenum");
    g_item_class = make_class("jmenuitem", long(sizeof(t_jmenuitem)), nullptr);
    zub::add_direct<&item_notify>(g_item_class, "notify");
    g_menubar_class = make_class("jmenubar", long(sizeof(t_jmenubar)), zub::to_method(&menubar_free));
    g_toolbar_class = make_class("toolbar", long(sizeof(t_jtoolbar)), zub::to_method(&toolbar_free));
    g_toolbaritem_class = make_class("toolbaritem", long(sizeof(t_jtoolbaritem)), nullptr);
    class_obexoffset_set(g_toolbaritem_class, long(offsetof(t_jtoolbaritem, obex)));
    zub::add_direct<&toolbaritem_getname_m>(g_toolbaritem_class, "getname");
    zub::add_direct<&toolbaritem_getlabel_m>(g_toolbaritem_class, "getlabel");
    class_addattr(g_toolbaritem_class,
                  attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr,
                                  long(offsetof(t_jtoolbaritem, dragrole))));
    g_toolbargroup_class = make_class("toolbargroup", long(sizeof(t_jtoolbargroup)), nullptr);
    g_control_class = make_class("jcontrol", long(sizeof(t_jcontrol)), nullptr);
    g_commandgroup_class =
        make_class("jcommandgroup", long(sizeof(t_jcommandgroup)), zub::to_method(&commandgroup_free));
    g_color_class = make_class("jcolor", long(sizeof(t_jcolor)), nullptr);
    g_enum_class = make_class("jenum", long(sizeof(t_jenum)), nullptr);
    for (zubclass* c : {g_command_class, g_menu_class, g_item_class, g_menubar_class,
                        g_toolbar_class, g_toolbaritem_class, g_toolbargroup_class,
                        g_control_class, g_commandgroup_class, g_color_class, g_enum_class})
      class_register(gensym("nobox"), c);
    Tables& t = tables();
    // The one separator for all menus, made here directly because item_new calls jmenu_init, which
    // is still running.
    t.separator = static_cast<t_jmenuitem*>(object_alloc(g_item_class));
    t.separator->kind = JMENUITEM_KIND_SEPARATOR;
    t.separator->enabled = 1;
  });
}

long jmenu_interface_fromfile(const char* name, int16_t path) {
  if (!name) return -1;
  char full[MAX_PATH_CHARS];
  if (path_topathname(path, name, full) != 0) return -1;
  uint32_t type = 0;
  if (getfiletype(name, path, &type) != 0) type = 0;
  // A file of another type, or one whose type cannot be found, is skipped with the answer 0. Only
  // a missing name, an unresolved path or a failed load gives -1.
  if (type != zub::fourcc("TEXT") && type != zub::fourcc("JSON")) return 0;
  return jmenu_interface_fromjsonfile(name, path);
}

long jmenu_interface_fromjsonfile(const char* name, int16_t path) {
  dictionary* document = nullptr;
  if (dictionary_read(name, path, &document) != 0 || !document) return -1;
  object* interface = nullptr;
  const long found = dictionary_getdictionary(document, keys().interface, &interface) == 0 &&
                     interface && object_classname(interface) == keys().dictionary;
  long result = -1;
  if (found) {
    // The interface dictionary is taken out of the document and kept; the rest is freed.
    dictionary_chuckentry(document, keys().interface);
    auto* d = reinterpret_cast<dictionary*>(interface);
    jmenu_interface_fromdictionary(d);
    Tables& t = tables();
    // The previous interface dictionary is released only after the new one has been read. Pointers
    // from jmenu_interface_getdictionary do not survive a new load.
    if (t.interface) object_free(t.interface);
    t.interface = d;
    result = 0;
  }
  object_free(document);
  return result;
}

// The order matters, because names are resolved while reading. Menus look up commands, the menu
// bar looks up menus, and toolbar items look up commands, menus and controls. A list read too
// early would miss them.
void jmenu_interface_fromdictionary(dictionary* d) {
  if (!d) return;
  jmenu_init();
  const Keys& k = keys();
  Entries e;
  gather(d, &e);
  each_object(e, k.colors, &color_fromdictionary);
  each_object(e, k.commands, &command_fromdictionary);
  each_object(e, k.menus, &menu_fromdictionary);
  if (dictionary* bar = as_dictionary(e.find(k.menubar))) menubar_fromdictionary(bar);
  each_object(e, k.controls, &control_fromdictionary);
  each_object(e, k.commandgroups, &commandgroup_fromdictionary);
  each_object(e, k.toolbars, &toolbar_fromdictionary);
  each_object(e, k.toolbargroups, &toolbargroup_fromdictionary);
}

dictionary* jmenu_interface_getdictionary(void) { return tables().interface; }

// ---- Exported: lookups ----

namespace {
template <class Map>
auto find_in(const Map& m, typename Map::key_type key) -> typename Map::mapped_type {
  // The tables map to pointers, so null can stand for "not found" in the lookups below.
  const auto it = m.find(key);
  return it == m.end() ? nullptr : it->second;
}
}  // namespace

t_jcommand* jcommand_lookup(symbol* message) { return find_in(tables().commands, message); }
t_jcommand* jcommand_fromid(long id) { return find_in(tables().commands_by_id, id); }
t_jmenuitem* jmenuitem_fromid(long id) { return find_in(tables().items_by_id, id); }
t_jmenu* jmenu_lookup(symbol* id) { return id ? find_in(tables().menus, id) : nullptr; }
t_jtoolbar* jtoolbar_lookup(symbol* id) { return find_in(tables().toolbars, id); }
t_jtoolbargroup* jtoolbargroup_lookup(symbol* id) { return find_in(tables().toolbargroups, id); }
t_jcontrol* jcontrol_lookup(symbol* id) { return find_in(tables().controls, id); }
t_jcolor* jcolor_lookup(symbol* id) { return find_in(tables().colors, id); }
t_jmenubar* jmenubar_get(void) { return tables().menubar; }

long jcommandgroup_contains(symbol* group, symbol* command) {
  t_jcommandgroup* g = find_in(tables().commandgroups, group);
  if (!g || !g->commands) return 0;
  for (symbol* s : *g->commands)
    if (s == command) return 1;
  return 0;
}

// ---- Exported: named colours ----

long jcolor_getcolor(symbol* name, t_jrgba* on, t_jrgba* off) {
  const auto& colors = tables().colors;
  const auto it = colors.find(name);
  if (it == colors.end()) return -1;
  const t_jcolor* c = it->second;
  if (on) *on = c->on;
  // With bit 1 of the flags set, the off colour is not reported. The caller's variable keeps its
  // value although the answer is 0, so it should be initialised beforehand.
  if (off && !(c->flags & 1)) *off = c->off;
  return 0;
}

long jcolor_setcolor(symbol* name, t_jrgba* on, t_jrgba* off) {
  t_jcolor* c = jcolor_lookup(name);
  if (!c) return -1;
  if (on) c->on = *on;
  if (off && !(c->flags & 1)) c->off = *off;
  return 0;
}

// ---- Exported: building ----

t_jcolor* jcolor_new(symbol* id, t_jrgba* on, t_jrgba* off, long flags) {
  jmenu_init();
  if (!id) return nullptr;
  auto* x = static_cast<t_jcolor*>(object_alloc(g_color_class));
  if (!x) return nullptr;
  x->id = id;
  x->on = on ? *on : t_jrgba{0, 0, 0, 1};
  // A missing off colour repeats the on colour, whether that was given or is the black default.
  x->off = off ? *off : x->on;
  x->flags = flags;
  tables().colors[id] = x;
  return x;
}

namespace zub::menus {

// Builds the record without entering it in the table, so jcommand_lookup does not find it. Absent
// texts become the empty symbol, which lets other code read their first character without a null
// test.
t_jcommand* make_unlisted_command(symbol* message, symbol* label, symbol* target,
                                  symbol* enummsg, symbol* enumtarget) {
  jmenu_init();
  auto* x = static_cast<t_jcommand*>(object_alloc(g_command_class));
  if (!x) return nullptr;
  symbol* empty = keys().empty;
  x->message = message ? message : empty;
  x->label = label ? label : empty;
  x->target = target ? target : keys().zub;
  x->enummsg = enummsg ? enummsg : empty;
  x->enumtarget = enumtarget;
  x->invmsg = empty;
  x->invlabel = empty;
  x->cluename = empty;
  x->color = empty;
  x->refs = new std::vector<t_jmenu*>();
  // The enums list exists only for commands with an enumeration message. The same test in
  // jmenu_add decides between enumerated items and one ordinary item.
  if (x->enummsg->name[0]) x->enums = new std::vector<t_jmenu*>();
  return x;
}

}  // namespace zub::menus

t_jcommand* jcommand_new(symbol* message, symbol* label, symbol* target, symbol* enummsg,
                         symbol* enumtarget, long flags) {
  t_jcommand* x = make_unlisted_command(message, label, target, enummsg, enumtarget);
  if (!x) return nullptr;
  x->flags = flags;
  // A command flagged as checked starts in that state, and append_item marks the items made from
  // it.
  x->state = (flags & JCOMMAND_FLAG_CHECKED) ? 1 : 0;
  Tables& t = tables();
  // A duplicate is reported and then takes the place of the earlier one in the table. Items
  // already made keep pointing at the earlier record.
  if (t.commands.count(x->message))
    cpost("jcommand_new: duplicate command for %s\n", x->message->name);
  t.commands[x->message] = x;
  return x;
}

// Looks for modifier words anywhere in the text and takes the key from its end. "shift-ctrl-S"
// gives modifiers 1 + 4 = 5 and the key 83; "alt-F5" gives kind 2, modifiers 2 and fkey 5. A null
// or empty text leaves the shortcut with kind 0.
void jmenu_parseshortcut(const char* text, t_jshortcut* shortcut) {
  if (!shortcut) return;
  *shortcut = t_jshortcut{};
  const char* t = text ? text : "";
  const size_t n = std::strlen(t);
  if (n == 0) return;
  int16_t mods = 0;
  if (std::strstr(t, "shift")) mods |= 1;
  if (std::strstr(t, "alt") || std::strstr(t, "opt")) mods |= 2;
  if (std::strstr(t, "ctrl")) mods |= 4;
  shortcut->modifiers = mods;
  // A capital F at the very end is the letter itself, so "ctrl-F" goes on to the ordinary case
  // below.
  if (const char* f = std::strchr(t, 'F'); f && f[1] != '\0') {
    // The number after the first "F": none, 0 or one past the function keys gives no shortcut.
    long number = 0;
    // Reading stops once the number passes 1000, so a long row of digits cannot overflow. Such a
    // number is refused just below.
    for (const char* c = f + 1; *c >= '0' && *c <= '9' && number <= 1000; ++c)
      number = number * 10 + (*c - '0');
    if (number < 1 || number > 35) {
      *shortcut = t_jshortcut{};
      return;
    }
    shortcut->kind = 2;
    shortcut->key = 16;
    shortcut->fkey = int16_t(number);
    return;
  }
  shortcut->kind = 1;
  // The delete key is recognised by its word, since taking the last character would give the
  // letter "l".
  if (std::strstr(t, "del")) {
    shortcut->key = 9;
    shortcut->glyph = 23;
    return;
  }
  // The last character (a whole UTF-8 character).
  size_t start = n - 1;
  while (start > 0 && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80) --start;
  // Decodes the character by its first byte, if enough bytes remain. For "é", the bytes C3 A9,
  // this is 3 * 64 + 41 = 233. Plain ASCII is used as it is.
  const auto* c = reinterpret_cast<const unsigned char*>(t + start);
  uint32_t cp = c[0];
  if (cp >= 0xF0 && n - start >= 4)
    cp = (uint32_t(c[0] & 7) << 18) | (uint32_t(c[1] & 63) << 12) | (uint32_t(c[2] & 63) << 6) |
         uint32_t(c[3] & 63);
  else if (cp >= 0xE0 && n - start >= 3)
    cp = (uint32_t(c[0] & 15) << 12) | (uint32_t(c[1] & 63) << 6) | uint32_t(c[2] & 63);
  else if (cp >= 0xC0 && n - start >= 2)
    cp = (uint32_t(c[0] & 31) << 6) | uint32_t(c[1] & 63);
  shortcut->key = int32_t(cp);
}

void jcommand_setshortcut(t_jcommand* command, const char* text) {
  if (!command) return;
  jmenu_parseshortcut(text, &command->shortcut);
}

// Moves a command and its existing items to a fixed id. An unknown command, or an id already in
// use, changes nothing.
void jmenu_command_setid(symbol* message, long id) {
  t_jcommand* c = jcommand_lookup(message);
  Tables& t = tables();
  if (!c || t.commands_by_id.count(id) || t.items_by_id.count(id)) return;
  for (t_jmenu* menu : *c->refs) {
    for (t_jmenuitem* item : items_of(menu)) {
      if (item->command != c || item->kind != JMENUITEM_KIND_COMMAND) continue;
      // The old id has to leave both tables, or a lookup by it would still lead to this item.
      t.items_by_id.erase(item->cmdid);
      t.commands_by_id.erase(item->cmdid);
      item->cmdid = id;
      if (t_jm* p = platform_item(item)) p->cmdid = int32_t(id);
      t.items_by_id[id] = item;
      // The platform menu was given the shortcut together with the old id, so it is registered
      // again under the new one.
      if (item->shortcut.kind != 0) jmenuitem_setshortcut(item);
    }
  }
  t.commands_by_id.erase(c->id);
  c->id = id;
  t.commands_by_id[id] = c;
  // A menu bar that exists already knows the commands by their former ids, so the menus concerned
  // are registered again.
  if (MenuBar* bar = current_bar_if_any())
    for (t_jmenu* menu : *c->refs) bar->register_commands(reinterpret_cast<t_jm*>(menu->sysmenu));
}

t_jmenu* jmenu_new(symbol* id, symbol* label, symbol* enabler, long flags) {
  jmenu_init();
  auto* x = static_cast<t_jmenu*>(object_alloc(g_menu_class));
  if (!x) return nullptr;
  symbol* empty = keys().empty;
  x->id = id ? id : empty;
  x->label = label ? label : empty;
  x->enabler = enabler ? enabler : empty;
  x->flags = flags;
  x->items = linklist_new();
  // The list holds items it never frees (the separator is shared by every menu).
  linklist_flags(x->items, LINKLIST_NOMESSAGES);
  Tables& t = tables();
  ++t.next_menu_id;
  t_jm* sys = jm_newmenu(x->label);
  // Links the platform menu back to the record, which is how record_of finds it when the system
  // reports a menu.
  sysmenu_setreference(sys, long(zub::fourcc("jmen")), x);
  x->sysmenu = &sys->ob;
  t.menus[x->id] = x;
  return x;
}

void jmenu_add(t_jmenu* menu, t_jcommand* command) {
  if (!menu || !command) return;
  // A command that enumerates has no item of its own. The menu is noted on it, so its items can be
  // rebuilt later, and the items come from enumerate.
  if (command->enummsg->name[0]) {
    add_menu_once(command->enums, menu);
    enumerate(menu, command);
    return;
  }
  add_menu_once(command->refs, menu);
  t_jmenuitem* item = item_new(JMENUITEM_KIND_COMMAND);
  if (!item) return;
  item->command = command;
  item->cmdid = command_id_for(command);
  // A copy, taken now. Changing the command's shortcut later does not reach items that exist
  // already.
  item->shortcut = command->shortcut;
  if (!menu->defaultcommand) menu->defaultcommand = command->message;
  append_item(menu, item, command->label);
}

void jmenu_addsubmenu(t_jmenu* menu, t_jmenu* submenu, t_jcommand* command) {
  if (!menu || !submenu) return;
  t_jmenuitem* item = item_new(JMENUITEM_KIND_SUBMENU);
  if (!item) return;
  // The item only points at the submenu. menu_free clears this pointer when the submenu is freed.
  item->submenu = submenu;
  item->command = command;
  // The command given here is the submenu's enabler, and the menu entered in its list is the
  // submenu, not the one that holds the item.
  if (command && !command->enummsg->name[0]) add_menu_once(command->refs, submenu);
  append_item(menu, item, submenu->label);
}

void jmenu_addseparator(t_jmenu* menu) {
  jmenu_init();
  if (menu) zub::menus::append_item(menu, tables().separator, keys().dash);
}

void jmenu_appenditem(t_jmenu* menu, t_jmenuitem* item, const char* text) {
  zub::menus::append_item(menu, item, gensym(text ? text : ""));
}

// Adds the item to the record's list and to the platform menu in one step. The two must keep the
// same order, since itemnum is used to go from one to the other.
void zub::menus::append_item(t_jmenu* menu, t_jmenuitem* item, symbol* text) {
  if (!menu || !item || !menu->items) return;
  Tables& t = tables();
  linklist_append(menu->items, item);
  auto* sys = reinterpret_cast<t_jm*>(menu->sysmenu);
  // Returns before the fields are written: the separator is shared, so a menu or number stored in
  // it would be overwritten by the next menu.
  if (item->kind == JMENUITEM_KIND_SEPARATOR) {
    jm_appendseparator(sys);
    return;
  }
  item->menu = menu;
  t_jm* p = jm_appenditem_symbol(sys, text ? text : keys().empty);
  // The count after appending is the new item's position, counted from 1 and including separators.
  item->itemnum = int16_t(sysmenu_itemcount(sys));
  if (!p) return;
  if (item->kind == JMENUITEM_KIND_SUBMENU && item->submenu)
    p->submenu = reinterpret_cast<t_jm*>(item->submenu->sysmenu);
  if (item->kind == JMENUITEM_KIND_COMMAND) {
    p->cmdid = int32_t(item->cmdid);
    t_jcommand* c = item->command;
    // Needs the menu and the number set above, because jmenuitem_setshortcut passes both on and
    // does nothing for an item without a menu.
    if (item->shortcut.kind != 0) jmenuitem_setshortcut(item);
    if (c && c->state) p->checked = 1;
    if (c && (c->flags & JCOMMAND_FLAG_HEADER)) {
      p->header = 1;
      item->flags |= JMENUITEM_FLAG_HEADER;
    }
    t.items_by_id[item->cmdid] = item;
    if (c) {
      t.commands_by_id[item->cmdid] = c;
      // The command remembers the id of the item added last. Its earlier items stay reachable
      // through their own ids.
      c->id = item->cmdid;
    }
  }
  if (!item->enabled) p->enabled = 0;
}

void jmenuitem_setshortcut(t_jmenuitem* item) {
  if (!item || !item->menu) return;
  const t_jshortcut& s = item->shortcut;
  sysmenu_setshortcut(reinterpret_cast<t_jm*>(item->menu->sysmenu), item->cmdid, item->itemnum,
                      s.kind, s.key, s.modifiers, s.fkey, s.glyph);
}

t_jmenubar* jmenubar_new(symbol* id) {
  jmenu_init();
  auto* x = static_cast<t_jmenubar*>(object_alloc(g_menubar_class));
  if (!x) return nullptr;
  x->id = id ? id : keys().empty;
  x->menus = new std::vector<t_jmenu*>();
  // There is one current menu bar, and a new one replaces the pointer that jmenubar_get answers.
  tables().menubar = x;
  return x;
}

void jmenubar_addmenu(t_jmenubar* bar, t_jmenu* menu, long position) {
  if (!bar || !menu) return;
  // The record notes the menu in the order of the calls, while the position applies only to the
  // platform menu.
  bar->menus->push_back(menu);
  sysmenu_insert(reinterpret_cast<t_jm*>(menu->sysmenu), position);
}

t_jtoolbar* jtoolbar_new(symbol* id, long flags) {
  jmenu_init();
  auto* x = static_cast<t_jtoolbar*>(object_alloc(g_toolbar_class));
  if (!x) return nullptr;
  x->id = id ? id : keys().empty;
  x->items = new std::vector<t_jtoolbaritem*>();
  x->flags = flags;
  tables().toolbars[x->id] = x;
  return x;
}

// A name is resolved when it is added: first as a command, then as a menu, then as a control. A
// menu with a default command supplies that as well, so its button can act. An unknown name still
// gets an item, with none of the three set.
void jtoolbar_appendcommand(t_jtoolbar* toolbar, symbol* name) {
  if (!toolbar || !name) return;
  auto* item = static_cast<t_jtoolbaritem*>(object_alloc(g_toolbaritem_class));
  if (!item) return;
  item->name = name;
  item->dragrole = keys().object;
  item->command = jcommand_lookup(name);
  if (!item->command) {
    item->menu = jmenu_lookup(name);
    if (item->menu) {
      if (item->menu->defaultcommand) item->command = jcommand_lookup(item->menu->defaultcommand);
    } else {
      item->control = jcontrol_lookup(name);
    }
  }
  toolbar->items->push_back(item);
}

t_jtoolbargroup* jtoolbargroup_new(symbol* id) {
  jmenu_init();
  auto* x = static_cast<t_jtoolbargroup*>(object_alloc(g_toolbargroup_class));
  if (!x) return nullptr;
  x->id = id ? id : keys().empty;
  tables().toolbargroups[x->id] = x;
  return x;
}

t_jcontrol* jcontrol_new(symbol* id, symbol* classname) {
  jmenu_init();
  auto* x = static_cast<t_jcontrol*>(object_alloc(g_control_class));
  if (!x) return nullptr;
  x->id = id ? id : keys().empty;
  x->classname = classname ? classname : keys().empty;
  // Defaults for controls made directly. control_fromdictionary overwrites them with what the file
  // says.
  x->updatemessage = keys().update;
  x->target = keys().owner;
  x->enabler = keys().empty;
  x->length = 100;
  x->minlength = 100;
  x->max = 1.0;
  tables().controls[x->id] = x;
  return x;
}

t_jcommandgroup* jcommandgroup_new(symbol* id) {
  jmenu_init();
  auto* x = static_cast<t_jcommandgroup*>(object_alloc(g_commandgroup_class));
  if (!x) return nullptr;
  x->id = id ? id : keys().empty;
  // Holds command names and not records, so a group may name commands that are defined later or
  // not at all.
  x->commands = new std::vector<symbol*>();
  tables().commandgroups[x->id] = x;
  return x;
}
