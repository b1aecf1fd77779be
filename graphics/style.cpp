/*
 * Keeps named styles, finds them for objects, and turns them into menus, copies and dictionaries.
 * A style's values form two levels, an attribute name leading to a dictionary of class names and
 * each class name to atoms. A look-up goes from an object to its patcher, then to the patcher's
 * own table or, when it has none, the library table, and after that to the factory and greenroom
 * tables. style_initclass has to run first, because it builds the class, the shared tables and the
 * global style. One reader-writer lock covers the tables and style contents, while renames and
 * hashed keys have mutexes of their own.
 */
#include "graphics/style.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/fill.h"
#include "graphics/services.h"
#include "graphics/styleinternal.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/containers/holders.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/string.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/fileref.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

// Most channels here are 8-bit numbers divided by 255, so 205 becomes about 0.804.
// style_color_equal multiplies by 255 and rounds, which brings such a channel back to its whole
// number.
const t_jrgba s_style_default_color = {205 / 255., 229 / 255., 232 / 255., 1.};
const t_jrgba s_style_default_bgcolor = {74 / 255., 79 / 255., 77 / 255., 1.};
const t_jrgba s_style_default_textcolor_darkonlight = {0., 0., 0., 1.};
const t_jrgba s_style_default_textcolor_lightondark = {235 / 255., 234 / 255., 238 / 255., 1.};
const t_jrgba s_style_default_elementcolor = {96 / 255., 98 / 255., 102 / 255., 1.};
const t_jrgba s_style_default_selectioncolor = {208 / 255., 219 / 255., 89 / 255., 1.};
const t_jrgba s_style_default_accentcolor = {125 / 255., 127 / 255., 132 / 255., 1.};
const t_jrgba s_style_default_patchlinecolor = {0.65, 0.65, 0.65, 0.9};
// White with an alpha of 0 draws nothing, yet its red, green and blue still count when
// style_color_equal compares it.
const t_jrgba s_style_default_clearcolor = {1., 1., 1., 0.};

namespace zub::style {

// The table is filled once, on the first call, and style_initclass makes that call before anything
// else. Since gensym gives one symbol per text, the code below compares names by pointer.
const Syms& syms() {
  static const Syms s = [] {
    Syms y{};
    y.empty = gensym("");
    y.style = gensym("style");
    y.parentstyle = gensym("parentstyle");
    y.inheritab = gensym("inheritab");
    y.default_ = gensym("default");
    y.name = gensym("name");
    y.multi = gensym("multi");
    y.jpatcher = gensym("jpatcher");
    // This has the same text as y.style, so both fields hold the same symbol.
    y.style_cls = gensym("style");
    y.global = gensym("global");
    y.styletab = gensym("__styletab__");
    y.hashP = gensym("#P");
    y.hashD = gensym("#D");
    y.fill = gensym("fill");
    y.paint = gensym("paint");
    y.save = gensym("save");
    y.stylemap = gensym("stylemap");
    y.stylemaptab = gensym("stylemaptab");
    y.stylealias = gensym("stylealias");
    y.aliaslegacy = gensym("aliaslegacy");
    y.setlegacyonly = gensym("setlegacyonly");
    y.defaultattr = gensym("defaultattr");
    y.setdefaultattr = gensym("setdefaultattr");
    y.attr_modified = gensym("attr_modified");
    y.color = gensym("color");
    y.type = gensym("type");
    y.gradient = gensym("gradient");
    y.bgfillcolor = gensym("bgfillcolor");
    y.bgcolor = gensym("bgcolor");
    y.get_default = gensym("get_default");
    y.set_default = gensym("set_default");
    y.getmethod = gensym("getmethod");
    y.get = gensym("get");
    y.set = gensym("set");
    y.label = gensym("label");
    y.rgba = gensym("rgba");
    y.style_getparent = gensym("style_getparent");
    y.style_attrlookup = gensym("style_attrlookup");
    y.appendtodictionary = gensym("appendtodictionary");
    y.dictionary_ = gensym("dictionary");
    y.selfsave = gensym("selfsave");
    y.invisible = gensym("invisible");
    y.float64 = gensym("float64");
    y.symbol_ = gensym("symbol");
    y.long_ = gensym("long");
    y.char_ = gensym("char");
    y.object_ = gensym("object");
    y.atom_ = gensym("atom");
    y.float32 = gensym("float32");
    y.category = gensym("category");
    y.undocumented = gensym("undocumented");
    y.dumpcolors = gensym("dumpcolors");
    y.dumpstyle = gensym("dumpstyle");
    y.notify = gensym("notify");
    y.color1 = gensym("color1");
    y.color2 = gensym("color2");
    y.angle = gensym("angle");
    y.proportion = gensym("proportion");
    y.autogradient = gensym("autogradient");
    y.pt1 = gensym("pt1");
    y.pt2 = gensym("pt2");
    y.jsave = gensym("jsave");
    y.jsave_internal = gensym("jsave_internal");
    y.fill_dictentryname = gensym("fill_dictentryname");
    y.fill_dictattrname = gensym("fill_dictattrname");
    y.nobox = gensym("nobox");
    y.pointer = gensym("pointer");
    y.atomarray = gensym("atomarray");
    y.string = gensym("string");
    return y;
  }();
  return s;
}

// Library, factory and greenroom entries are looked up by plain name when no patcher is involved.
// The pointers are null until style_initclass makes the tables, which is why lookup_in tests them.
hashtab* g_library = nullptr;
hashtab* g_factory = nullptr;
hashtab* g_greenroom = nullptr;

namespace {

std::shared_mutex g_lock;
// Number of guards this thread has open, whether for reading or writing. Only the guard that finds
// 0 takes the lock, so a function holding a guard may call another that opens its own.
thread_local int t_held = 0;

// Null until build_style_class has finished; before that is_style answers false and new_style
// answers null.
zubclass* g_style_class = nullptr;
t_style* g_global = nullptr;
// The class's attributes in the order they were added (a later registration of a name moves it
// to its new place), for the dictionary form.
std::vector<symbol*> g_order;

// Renames: patcher -> (old name -> new name). Plain data, dropped with the patcher.
std::mutex g_rename_mutex;
std::map<object*, std::map<symbol*, symbol*>> g_renames;
// How many patchers have renames, changed with g_renames under its lock: boxes made while no
// document style was renamed need not find their patcher to ask.
std::atomic<size_t> g_renamed_patchers{0};

// Hashed keys, made once per patcher and name.
struct KeyHash {
  size_t operator()(const std::pair<object*, symbol*>& k) const {
    return std::hash<void*>()(k.first) * 31 + std::hash<void*>()(k.second);
  }
};
// Separate from g_lock because key_in adds keys while lookup_in holds only the shared lock, when
// other readers may be adding keys as well.
std::mutex g_key_mutex;
std::unordered_map<std::pair<object*, symbol*>, symbol*, KeyHash> g_keys;

}  // namespace

// locked_ remembers whether this guard was the outermost one, so that the destructor releases just
// what was taken. A thread that is going to write must open its WriteGuard first: one nested
// inside a ReadGuard finds t_held above 0 and takes no exclusive lock.
ReadGuard::ReadGuard() : locked_(t_held == 0) {
  if (locked_) g_lock.lock_shared();
  ++t_held;
}
ReadGuard::~ReadGuard() {
  --t_held;
  if (locked_) g_lock.unlock_shared();
}
WriteGuard::WriteGuard() : locked_(t_held == 0) {
  if (locked_) g_lock.lock();
  ++t_held;
}
WriteGuard::~WriteGuard() {
  --t_held;
  if (locked_) g_lock.unlock();
}

zubclass* style_class() { return g_style_class; }

// The class must match exactly, and a null object or an unbuilt class gives false.
bool is_style(object* x) { return x && g_style_class && fast_class(x) == g_style_class; }

bool is_patcher(object* x) {
  zubclass* c = x ? fast_class(x) : nullptr;
  return c && c->name == syms().jpatcher;
}

// A `method` carries no argument types, so each argument travels as one pointer-sized word and the
// answer is narrowed to long. The count goes by address here, as the getter has to fill it in.
long call_getter(method fn, object* x, void* attr, long* ac, atom** av) {
  const intptr_t w[4] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(attr),
                         reinterpret_cast<intptr_t>(ac), reinterpret_cast<intptr_t>(av)};
  return long(zub::call_words(fn, 4, w));
}

// Unlike in call_getter the count goes by value, since the setter only reads it.
long call_setter(method fn, object* x, void* attr, long ac, atom* av) {
  const intptr_t w[4] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(attr),
                         intptr_t(ac), reinterpret_cast<intptr_t>(av)};
  return long(zub::call_words(fn, 4, w));
}

// The attribute object is asked by message, and its reply is itself a function address. A null
// attribute gives null, so test the result before handing it to call_getter or call_setter.
method default_accessor(void* attr, bool get) {
  if (!attr) return nullptr;
  return reinterpret_cast<method>(
      object_method(attr, get ? syms().get_default : syms().set_default));
}

}  // namespace zub::style

using namespace zub::style;

namespace {

// ---- Values ----

// The class dictionary of an attribute in a style's values, or null.
dictionary* value_entry(t_style* s, symbol* attr) {
  // Values lie two levels deep: for instance values["bgcolor"]["default"] holds four floats. The
  // dictionary returned still belongs to the style, so hold a guard while using it and do not free
  // it.
  if (!s || !s->values || !attr) return nullptr;
  object* o = nullptr;
  if (dictionary_getdictionary(s->values, attr, &o) != ERR_NONE) return nullptr;
  return reinterpret_cast<dictionary*>(o);
}

// The atoms stored under a class key (no copy), or false.
bool class_value(dictionary* entry, symbol* key, long* ac, atom** av) {
  // `ac` and `av` mean something only when this returns true. The atoms stay inside the
  // dictionary, so the pointer must not be freed or kept past a change to the entry.
  if (!entry || !key || !dictionary_hasentry(entry, key)) return false;
  return dictionary_getatoms(entry, key, ac, av) == ERR_NONE && *ac > 0;
}

dictionary* atom_dictionary(long ac, atom* av) {
  // A value counts as a dictionary only when it is a single object atom whose class is
  // "dictionary"; callers treat that form as a fill.
  if (ac != 1 || !av || atom_gettype(av) != ATYPE_OBJECT) return nullptr;
  object* o = static_cast<object*>(atom_getobj(av));
  return o && object_classname(o) == syms().dictionary_ ? reinterpret_cast<dictionary*>(o)
                                                        : nullptr;
}

// A fill's "color" entry into four atoms (opaque black for what it lacks).
void fill_color_atoms(dictionary* fill, atom* out) {
  // A colour of three numbers such as 0.2 0.4 0.6 keeps the alpha of 1 set here, and atoms after
  // the fourth are ignored.
  double c[4] = {0, 0, 0, 1};
  long n = 0;
  atom* a = nullptr;
  if (dictionary_getatoms(fill, syms().color, &n, &a) == ERR_NONE)
    for (long i = 0; i < n && i < 4; ++i) c[i] = atom_getfloat(a + i);
  for (int i = 0; i < 4; ++i) atom_setfloat(out + i, c[i]);
}

// ---- The class "style" ----

long style_value_get(t_style* x, void* attr, long* ac, atom** av) {
  // One getter and one setter serve every attribute made by add_value_attr; the attribute object
  // passed in tells which value is meant.
  symbol* name = static_cast<_attr*>(attr)->name;
  return style_getvalueof(x, name, name, nullptr, ac, av, nullptr);
}

long style_value_set(t_style* x, void* attr, long ac, atom* av) {
  symbol* name = static_cast<_attr*>(attr)->name;
  style_setvalueof(x, name, syms().default_, ac, av);
  // Storing a value does not mark it, so the flag is set separately here, just as style_initglobal
  // and style_copy do for the keys they put in.
  inheritab_setflag(reinterpret_cast<object*>(x), name, 1, 0, nullptr);
  return 0;
}

long style_parent_get(t_style* x, void*, long* ac, atom** av) {
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  // A missing parent is answered as the empty symbol, so the caller receives a symbol in either
  // case.
  atom_setsym(*av, x->parentstyle ? x->parentstyle : syms().empty);
  *ac = 1;
  return 0;
}

long style_parent_set(t_style* x, void*, long ac, atom* av) {
  // Anything that is not a symbol, including an empty argument list, clears the parent. Only the
  // name is kept, and nothing here checks that such a style exists.
  symbol* s = ac > 0 && av && atom_gettype(av) == ATYPE_SYMBOL ? atom_getsym(av) : syms().empty;
  WriteGuard w;
  x->parentstyle = s;
  return 0;
}

void* style_notify_mess(t_style*, symbol*, symbol*, void*, void*) { return nullptr; }

void* style_appendtodictionary_mess(t_style* x, dictionary* d) {
  style_appendtodictionary(x, d);
  return nullptr;
}

void style_free_mess(t_style* x) { style_free(x); }

// This order is also the order in which the attributes enter g_order, and so the order in the
// dictionary form. gradientcolor, bordercolor and stripecolor get no value in style_initglobal.
const char* const kColorAttrs[] = {"color",          "bgcolor",        "bgfillcolor",
                                   "accentcolor",    "gradientcolor",  "textcolor_inverse",
                                   "textcolor",      "bordercolor",    "elementcolor",
                                   "selectioncolor", "stripecolor",    "patchlinecolor",
                                   "clearcolor"};

void add_value_attr(zubclass* c, const char* name, symbol* type, long size) {
  void* a = attribute_new(name, type, 0, zub::to_method(&style_value_get),
                          zub::to_method(&style_value_set));
  if (!a) return;
  class_addattr(c, a);
  symbol* s = gensym(name);
  // Erasing the name before adding it keeps g_order free of duplicates; with two entries
  // style_appendtodictionary would handle the same attribute twice.
  g_order.erase(std::remove(g_order.begin(), g_order.end(), s), g_order.end());
  g_order.push_back(s);
  // Four values mean a colour, and those attributes are marked with a "paint" attribute of 1.
  if (size == 4) {
    atom one;
    atom_setlong(&one, 1);
    class_attr_addattr_atoms(c, name, "paint", syms().long_, 0, 1, &one);
  }
}

void build_style_class() {
  zubclass* c = class_new("style", nullptr, zub::to_method(&style_free_mess), sizeof(t_style),
                          nullptr, 0);
  add_value_attr(c, "fontname", syms().symbol_, 1);
  add_value_attr(c, "fontsize", syms().float64, 1);
  add_value_attr(c, "fontface", syms().char_, 1);
  add_value_attr(c, "textjustification", syms().char_, 1);
  add_value_attr(c, "centerjust", syms().char_, 1);
  for (const char* n : kColorAttrs) add_value_attr(c, n, syms().float64, 4);
  // "accentcolor" once more after "elementcolor": the later registration replaces the first and
  // so fixes where the attribute comes in the class's order.
  add_value_attr(c, "accentcolor", syms().float64, 4);
  // "parentstyle" and "style" share one getter and one setter, so on a style object they are two
  // names for the single parentstyle field.
  void* ps = attribute_new("parentstyle", syms().symbol_, ATTRFLAG_USER_NOSET,
                           zub::to_method(&style_parent_get), zub::to_method(&style_parent_set));
  if (ps) class_addattr(c, ps);
  void* st = attribute_new("style", syms().symbol_, 0, zub::to_method(&style_parent_get),
                           zub::to_method(&style_parent_set));
  if (st) class_addattr(c, st);
  // These names come last. style_appendtodictionary passes over "style" and writes the parent's
  // name itself after its loop.
  g_order.push_back(syms().parentstyle);
  g_order.push_back(syms().style);
  class_attr_setfill(c, syms().bgfillcolor, 0);
  for (const char* n : {"fontname", "fontsize", "fontface", "textjustification", "centerjust"})
    class_attr_setstyle(c, gensym(n));
  for (const char* n : kColorAttrs) class_attr_setstyle(c, gensym(n));
  class_addmethod(c, zub::to_method(&style_notify_mess), "notify", ATYPE_CANT, 0);
  zub::add_direct<&style_appendtodictionary_mess>(c, "appendtodictionary");
  class_register(syms().nobox, c);
  // Published last, so that is_style and new_style do not see a class that still lacks attributes.
  g_style_class = c;
}

// ---- The global style ----

void set_color(t_style* s, const char* name, const t_jrgba& c) {
  atom a[4];
  atom_setfloat(a, c.red);
  atom_setfloat(a + 1, c.green);
  atom_setfloat(a + 2, c.blue);
  atom_setfloat(a + 3, c.alpha);
  style_setvalueof(s, gensym(name), syms().default_, 4, a);
}

// Fills the one style that style_global hands out. It needs the class, as style_new answers null
// without it, and so runs after build_style_class.
void style_initglobal() {
  t_style* g = style_new(syms().empty);
  if (!g) return;
  g->name = syms().global;
  symbol* font = zub::hook(&zub::gfx::StyleServices::default_fontname)();
  double size = zub::hook(&zub::gfx::StyleServices::default_fontsize)();
  atom a;
  // A null font or a size of 0 or less is replaced by Arial and 12, so both values are set
  // whatever the services answer.
  atom_setsym(&a, font ? font : gensym("Arial"));
  style_setvalueof(g, gensym("fontname"), syms().default_, 1, &a);
  atom_setfloat(&a, size > 0 ? size : 12.0);
  style_setvalueof(g, gensym("fontsize"), syms().default_, 1, &a);
  atom_setlong(&a, 0);
  style_setvalueof(g, gensym("fontface"), syms().default_, 1, &a);
  style_setvalueof(g, gensym("textjustification"), syms().default_, 1, &a);
  atom_setlong(&a, 1);
  style_setvalueof(g, gensym("centerjust"), syms().default_, 1, &a);
  set_color(g, "color", s_style_default_color);
  set_color(g, "bgcolor", s_style_default_bgcolor);
  dictionary* fill = dictionary_new();
  style_setfilldefaults(fill);
  atom_setobj(&a, fill);
  style_setvalueof(g, syms().bgfillcolor, syms().default_, 1, &a);
  // style_setvalueof stored a clone of the fill, so the dictionary built here still belongs to
  // this function and has to be freed.
  object_free(fill);
  set_color(g, "textcolor", s_style_default_textcolor_darkonlight);
  set_color(g, "textcolor_inverse", s_style_default_textcolor_lightondark);
  set_color(g, "elementcolor", s_style_default_elementcolor);
  set_color(g, "selectioncolor", s_style_default_selectioncolor);
  set_color(g, "accentcolor", s_style_default_accentcolor);
  set_color(g, "patchlinecolor", s_style_default_patchlinecolor);
  set_color(g, "clearcolor", s_style_default_clearcolor);
  long n = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys(g->values, &n, &keys) == ERR_NONE) {
    // style_setvalueof leaves the flags alone, so they are set here in one pass over the
    // attributes that received a value.
    for (long i = 0; i < n; ++i)
      inheritab_setflag(reinterpret_cast<object*>(g), keys[i], 1, 0, nullptr);
    dictionary_freekeys(g->values, n, keys);
  }
  // Assigned only after the values and flags are in, so style_global answers null rather than a
  // half-filled style.
  g_global = g;
  // It hears the program object's notifications and ignores them.
  object_attach(syms().nobox, gensym("zub"), g);
}

// ---- Tables ----

struct TabStyles {
  std::vector<std::pair<symbol*, t_style*>> entries;
};

// hashtab_funall hands its callback a single extra pointer, which is why the vector travels inside
// TabStyles.
void collect_entry(hashtab_entry* e, void* arg) {
  static_cast<TabStyles*>(arg)->entries.emplace_back(e->key, static_cast<t_style*>(e->value));
}

// Copies the pairs out of the table, but the styles themselves are not copied. Callers hold a
// guard around the call, and a null table gives an empty list.
std::vector<std::pair<symbol*, t_style*>> table_entries(hashtab* tab) {
  TabStyles t;
  if (tab) hashtab_funall(tab, zub::to_method(&collect_entry), &t);
  return t.entries;
}

// Menu ids are positions in this sorted list. style_getmenu and style_handlemenu both build it
// afresh, so the order must be the same in both or an id would pick another style.
std::vector<symbol*> sorted_keys(hashtab* tab) {
  std::vector<symbol*> out;
  for (auto& [k, s] : table_entries(tab)) out.push_back(k);
  std::sort(out.begin(), out.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  return out;
}

// Takes over the array that style_getnames allocated and frees it after copying. With no names the
// pointer stays null and n stays 0, which makes an empty vector.
std::vector<symbol*> names_of(object* x) {
  long n = 0;
  symbol** names = nullptr;
  style_getnames(x, &n, &names);
  std::vector<symbol*> out(names, names + n);
  if (names) sysmem_freeptr(names);
  return out;
}

}  // namespace

// ---- Start-up ----

t_style* style_global(void) { return g_global; }

// The order of steps matters: the global style needs the class, and the library is restored last,
// when the class, tables and service functions are in place. call_once makes later calls do
// nothing.
void style_initclass(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    syms();
    build_style_class();
    g_library = hashtab_new(0);
    g_factory = hashtab_new(0);
    g_greenroom = hashtab_new(0);
    inheritab_initclass();
    style_initglobal();
    // The fill demo box is registered here once it exists.
    zub::hook(&zub::gfx::StyleServices::filldemo_initclass)();
    zub::ObjectServices& os = zub::object_services();
    os.object_attr_style_process = &object_attr_style_process;
    os.object_attr_getfill = [](object* x, symbol* n) -> long { return object_attr_getfill(x, n); };
    style_restorelibrary();
  });
}

namespace zub::style {

// A new style; without `values` its values dictionary is left for the caller to give (a folder's
// style may take over its file's own).
t_style* new_style(symbol* name, bool values) {
  if (!g_style_class) return nullptr;
  auto* x = static_cast<t_style*>(object_alloc(g_style_class));
  if (!x) return nullptr;
  x->multi = 0;
  x->name = name ? name : syms().empty;
  x->parentstyle = syms().empty;
  // A style with null values reads as empty, because value_entry answers null for it, and
  // style_setvalueof makes the dictionary on the first write.
  x->values = values ? dictionary_new() : nullptr;
  x->inherit = nullptr;
  record_new_style(x);
  return x;
}

}  // namespace zub::style

t_style* style_new(symbol* name) { return new_style(name, true); }

// Frees what the style owns but not the style itself: this runs as the class's free method, so
// owners call object_free. The fields are nulled so that a second run would not free them again.
void style_free(t_style* x) {
  if (!x) return;
  if (x->values) object_free(x->values);
  x->values = nullptr;
  // The inherit record lives in this field only (see object_style_init).
  if (x->inherit) object_free(x->inherit);
  x->inherit = nullptr;
}

// ---- Context, keys and lookup ----

object* style_context(object* x) {
  // A style object has no patcher and answers null, which sends look-ups to the library under the
  // plain name. Other objects are asked for the patcher stored under "#P" first, and the box
  // service is tried only when that finds nothing.
  if (!x) return nullptr;
  if (is_patcher(x)) return x;
  if (is_style(x)) return nullptr;
  void* p = nullptr;
  object_obex_lookup(x, syms().hashP, &p);
  if (!p) {
    p = zub::hook(&zub::PatcherServices::jbox_get_patcher)(x);
  }
  return static_cast<object*>(p);
}

namespace {

// The key of a name in a context's table; the name itself without a context.
symbol* key_in(object* ctx, symbol* name) {
  // Joins the patcher's address, three bars and the name, so "warm" in a patcher printed as 0x10
  // becomes "0x10|||warm". style_unhash takes this apart again, so the two formats must change
  // together.
  if (!ctx) return name;
  // A key depends on the address and the name alone, so a remembered one never goes wrong:
  // each thread keeps the last few it made.
  struct Recent {
    object* ctx;
    symbol* name;
    symbol* key;
  };
  thread_local Recent recent[8] = {};
  thread_local unsigned next = 0;
  for (const Recent& r : recent)
    if (r.ctx == ctx && r.name == name) return r.key;
  std::lock_guard<std::mutex> g(g_key_mutex);
  auto [it, fresh] = g_keys.try_emplace({ctx, name}, nullptr);
  // The text is built and interned only for a new pair; later calls find the finished symbol in
  // the map.
  if (fresh) {
    char head[64];
    std::snprintf(head, sizeof head, "%p|||", static_cast<void*>(ctx));
    it->second = gensym((std::string(head) + name->name).c_str());
  }
  // The low three bits of the counter run from 0 to 7 and start over, so the oldest of the eight
  // remembered keys is overwritten.
  recent[next++ & 7] = {ctx, name, it->second};
  return it->second;
}

}  // namespace

symbol* style_hash(object* x, symbol* name) {
  if (!name) return nullptr;
  return key_in(style_context(x), name);
}

// Reverses key_in: "0x10|||warm" gives "warm" and sets *patcher to 0x10. A key without bars is
// returned unchanged and leaves *patcher alone, so callers set it to null beforehand. The first
// bars are the ones that count, so a name with bars of its own comes back whole.
symbol* style_unhash(symbol* key, object** patcher) {
  if (!key) return nullptr;
  const char* bars = std::strstr(key->name, "|||");
  if (!bars) return key;
  if (patcher) {
    std::string front(key->name, size_t(bars - key->name));
    void* p = nullptr;
    if (std::sscanf(front.c_str(), "%p", &p) == 1) *patcher = static_cast<object*>(p);
  }
  return gensym(bars + 3);
}

namespace {

// Bumped whenever a patcher's style table is made or freed (under the write lock), so that a
// table remembered for a patcher is never used once it may be gone.
std::atomic<uint64_t> g_table_epoch{1};

// A patcher's own style table, or null. Readers remember the last few they found for the
// epoch they found them in: looking the table up in the patcher's extension store costs more
// than the rest of a style look-up. Any place may hold any patcher: patchers that lie first in
// their slabs share their low address bits.
hashtab* own_table(object* ctx) {
  struct Recent {
    object* ctx;
    uint64_t epoch;
    hashtab* tab;
  };
  thread_local Recent recent[4] = {};
  thread_local unsigned next = 0;
  // The epoch is read before the table is looked up. Should it move on in between, the entry is
  // stamped with the older number and the next call rejects it.
  const uint64_t epoch = g_table_epoch.load(std::memory_order_acquire);
  Recent* slot = nullptr;
  for (Recent& r : recent)
    if (r.ctx == ctx) slot = &r;
  // An entry from an older epoch is not used, but its place is filled again below, so a patcher
  // takes up one place at most. A patcher without a table is not remembered and is looked up each
  // time.
  if (slot && slot->epoch == epoch) return slot->tab;
  void* tab = nullptr;
  object_obex_lookup(ctx, syms().styletab, &tab);
  // Only a patcher's table is remembered: a patcher gives its table up through
  // style_patcher_free, which moves the epoch on; another context may not.
  if (tab && is_patcher(ctx)) {
    if (!slot) slot = &recent[next++ & 3];
    *slot = {ctx, epoch, static_cast<hashtab*>(tab)};
  }
  return static_cast<hashtab*>(tab);
}

}  // namespace

hashtab* style_gethashtab(object* context, long create) {
  if (!context) return g_library;
  void* tab = nullptr;
  object_obex_lookup(context, syms().styletab, &tab);
  if (tab) return static_cast<hashtab*>(tab);
  // Without `create` the library stands in for a missing table, so the answer need not be the
  // patcher's own. A caller about to store a patcher's style passes 1.
  if (!create) return g_library;
  hashtab* t = hashtab_new(0);
  object_obex_store(context, syms().styletab, t);
  // Entries that own_table remembered under the earlier epoch stop matching and are looked up
  // again.
  g_table_epoch.fetch_add(1, std::memory_order_acq_rel);
  return t;
}

t_style* style_lookup(object* x, symbol* name) {
  if (!name || name == syms().empty) return nullptr;
  // The context is found once for both the table and the key.
  return lookup_in(style_context(x), name);
}

// Searches the patcher's own styles first, so they hide a factory style of the same name. Null
// means that no table has the name; the style returned still belongs to its table.
t_style* zub::style::lookup_in(object* ctx, symbol* name) {
  if (!name || name == syms().empty) return nullptr;
  ReadGuard r;
  void* v = nullptr;
  hashtab* tab = ctx ? own_table(ctx) : nullptr;
  // The key below still carries the patcher's address when the library is searched in place of a
  // missing table, so a style stored there under its plain name does not match. style_merge is
  // what brings such a style into a patcher.
  if (!tab) tab = g_library;
  if (tab && hashtab_lookup(tab, key_in(ctx, name), &v) == ERR_NONE && v)
    return static_cast<t_style*>(v);
  // Factory and greenroom styles are shared by all patchers, so they are looked up by the bare
  // name and not by the hashed key.
  if (g_factory && hashtab_lookup(g_factory, name, &v) == ERR_NONE && v)
    return static_cast<t_style*>(v);
  if (g_greenroom && hashtab_lookup(g_greenroom, name, &v) == ERR_NONE && v)
    return static_cast<t_style*>(v);
  return nullptr;
}

hashtab* style_factorytab(void) { return g_factory; }
hashtab* style_factory_greenroomtab(void) { return g_greenroom; }

// The key must be the one lookup_in will ask for: style_hash's result for a patcher's table, the
// plain name for the shared ones. The table keeps the pointer given, so the caller must not free
// the style afterwards.
void style_store(hashtab* tab, symbol* key, t_style* s) {
  if (!tab || !key || !s) return;
  WriteGuard w;
  hashtab_store(tab, key, s);
}

// ---- Names and the menu ----

void style_getnames(object* x, long* count, symbol*** names) {
  // *count is cleared at once, but *names is written only when there is something to return, so
  // callers start it at null. The array is the caller's to free with sysmem_freeptr.
  if (!count || !names) return;
  *count = 0;
  object* ctx = style_context(x);
  std::vector<symbol*> out;
  {
    ReadGuard r;
    // Unlike style_gethashtab, this does not fall back on the library: a patcher without a table
    // has no names to list.
    hashtab* tab = ctx ? nullptr : g_library;
    if (ctx) {
      void* t = nullptr;
      object_obex_lookup(ctx, syms().styletab, &t);
      tab = static_cast<hashtab*>(t);
    }
    for (auto& [key, s] : table_entries(tab)) {
      // A plain library key leaves `owner` null and so matches a null context, while a patcher's
      // key must carry that patcher's own address.
      object* owner = nullptr;
      style_unhash(key, &owner);
      if (owner == ctx && s) out.push_back(s->name);
    }
  }
  if (out.empty()) return;
  std::sort(out.begin(), out.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  auto* arr = static_cast<symbol**>(sysmem_newptr(long(out.size() * sizeof(symbol*))));
  if (!arr) return;
  std::copy(out.begin(), out.end(), arr);
  *names = arr;
  *count = long(out.size());
}

// For a style "warm" with the parent "cool" the title reads "warm (based on cool)"; an unknown
// name is shown as it is. The caller frees the title, which is null if memory ran out.
void style_menutitle(object* x, symbol* name, char** title) {
  if (!title) return;
  std::string text = name ? name->name : "";
  if (t_style* s = style_lookup(x, name)) {
    ReadGuard r;
    if (s->parentstyle && s->parentstyle != syms().empty)
      text += std::string(" (") + zub::str_tr("based on") + " " + s->parentstyle->name + ")";
  }
  auto* out = static_cast<char*>(sysmem_newptr(long(text.size() + 1)));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  *title = out;
}

namespace {

// Kind 0 is a row that can be chosen, 2 is a heading and 1 is the empty row after "No Style". Each
// row owns its text, and style_menu_free allows for a text that could not be allocated.
void menu_add(std::vector<t_stylemenu_row>& rows, long kind, const std::string& text, long id,
              long checked) {
  t_stylemenu_row r{kind, nullptr, id, checked};
  r.text = static_cast<char*>(sysmem_newptr(long(text.size() + 1)));
  if (r.text) std::memcpy(r.text, text.c_str(), text.size() + 1);
  rows.push_back(r);
}

}  // namespace

// Lists local, library and factory styles in that order, leaving out empty groups. *position
// counts every row, headings included: with "No Style" at 0, the empty row at 1 and the heading at
// 2, the first local style is at 3. It stays at -1 when nothing is checked.
t_stylemenu* style_getmenu(object* x, symbol* current, long flags, long* position,
                           long* section) {
  if (position) *position = -1;
  if (section) *section = 0;
  if (!x) return nullptr;
  if (!current) current = syms().empty;
  std::vector<t_stylemenu_row> rows;
  bool nostyle = false;
  long sections = 1;
  // Each group calls this, but only the first call adds rows, so a menu without any styles stays
  // empty.
  auto add_nostyle = [&] {
    if (nostyle) return;
    nostyle = true;
    if (current == syms().empty && position) *position = long(rows.size());
    // The id is 1 below the caller's flags; style_handlemenu maps ids under 2000 to the empty
    // name.
    menu_add(rows, 0, zub::str_tr("No Style"), flags | 1, current == syms().empty);
    menu_add(rows, 1, "", 0, 0);
  };
  auto item = [&](symbol* name, long id, bool can_check, long sec) {
    char* title = nullptr;
    std::string text = name->name;
    if (sec != 3) {
      style_menutitle(nullptr, name, &title);
      if (title) text = title;
      if (title) sysmem_freeptr(title);
    }
    bool checked = can_check && name == current;
    if (checked) {
      if (position) *position = long(rows.size());
      // `sections` is one more than the number of groups already listed, so a factory style
      // reports 3 after local and library groups, and 1 when it stands alone.
      if (section) *section = sec == 3 ? sections : 1;
    }
    menu_add(rows, 0, text, id, checked);
  };
  std::vector<symbol*> local = names_of(x);
  if (!local.empty()) {
    add_nostyle();
    menu_add(rows, 2, zub::str_tr("Local Styles:"), 0, 0);
    // Ids are a group's base plus the position in its sorted list: 2000 for local, 4000 for
    // library and 6000 for factory. A group can hold 2000 styles before its ids run into the next
    // range, and the caller's flags must stay above the low 16 bits.
    for (size_t i = 0; i < local.size(); ++i) item(local[i], long(i + 2000) | flags, true, 1);
    ++sections;
  }
  std::vector<symbol*> library = names_of(nullptr);
  if (!library.empty()) {
    add_nostyle();
    menu_add(rows, 2, zub::str_tr("Library Styles:"), 0, 0);
    // Library rows are not checked, even when the name equals the current one, because choosing
    // one makes a copy in the patcher and that copy is listed as local.
    for (size_t i = 0; i < library.size(); ++i) item(library[i], long(i + 4000) | flags, false, 2);
    ++sections;
  }
  std::vector<symbol*> factory;
  {
    ReadGuard r;
    factory = sorted_keys(g_factory);
  }
  if (!factory.empty()) {
    add_nostyle();
    menu_add(rows, 2, zub::str_tr("Factory Styles:"), 0, 0);
    for (size_t i = 0; i < factory.size(); ++i) item(factory[i], long(i + 6000) | flags, true, 3);
  }
  auto* m = static_cast<t_stylemenu*>(sysmem_newptrclear(sizeof(t_stylemenu)));
  if (!m) return nullptr;
  if (!rows.empty()) {
    m->rows = static_cast<t_stylemenu_row*>(sysmem_newptr(long(rows.size() * sizeof(rows[0]))));
    if (m->rows) {
      std::copy(rows.begin(), rows.end(), m->rows);
      m->count = long(rows.size());
    }
  }
  return m;
}

void style_menu_free(t_stylemenu* m) {
  if (!m) return;
  // The texts go first, as they can only be reached through the row array that is freed next.
  for (long i = 0; i < m->count; ++i)
    if (m->rows[i].text) sysmem_freeptr(m->rows[i].text);
  if (m->rows) sysmem_freeptr(m->rows);
  sysmem_freeptr(m);
}

// Rebuilds the list that the id was counted in, so the styles must not change between making the
// menu and handling the choice. For example 4002 is the third library style. An index past the end
// leaves *name null.
void style_handlemenu(object* x, long id, symbol** name) {
  if (!name) return;
  *name = nullptr;
  // A negative id means nothing was chosen and leaves null, whereas "No Style" gives the empty
  // symbol.
  if (id < 0) return;
  // The caller's flag bits sit above the ids.
  id &= 0xffff;
  if (id >= 6000) {
    std::vector<symbol*> f;
    {
      ReadGuard r;
      f = sorted_keys(g_factory);
    }
    size_t i = size_t(id - 6000);
    if (i < f.size()) *name = f[i];
  } else if (id >= 4000) {
    std::vector<symbol*> lib = names_of(nullptr);
    size_t i = size_t(id - 4000);
    if (i < lib.size()) {
      *name = lib[i];
      // The merge may change *name, for instance to "warm-1" when the patcher already has a
      // different "warm".
      style_merge(x, name);
    }
  } else if (id >= 2000) {
    std::vector<symbol*> local = names_of(x);
    size_t i = size_t(id - 2000);
    if (i < local.size()) *name = local[i];
  } else {
    *name = syms().empty;
  }
}

// ---- Merging and renames ----

symbol* style_uniquename(object* x, symbol* name) {
  if (!name) return nullptr;
  hashtab* tab = style_gethashtab(style_context(x), 0);
  // Tries "warm-1", "warm-2" and so on until the table has no such key. Only the patcher's table,
  // or the library in its place, is asked, and the name is not reserved until the caller stores a
  // style under it.
  for (long n = 1;; ++n) {
    char num[32];
    std::snprintf(num, sizeof num, "-%ld", n);
    symbol* cand = gensym((std::string(name->name) + num).c_str());
    void* v = nullptr;
    ReadGuard r;
    if (!tab || hashtab_lookup(tab, style_hash(x, cand), &v) != ERR_NONE || !v) return cand;
  }
}

// Copies a shared style into the patcher of `x` and leaves in *name the name to use there. A local
// style with equal values is reused, a different one makes the copy take a new name, and a name
// that is not found is left as it was.
void style_merge(object* x, symbol** name) {
  if (!name || !*name) return;
  t_style* lib = style_lookup(nullptr, *name);
  if (!lib) return;
  if (t_style* local = style_lookup(x, *name)) {
    if (style_equal(local, lib)) {
      *name = local->name;
      return;
    }
    *name = style_uniquename(x, *name);
  }
  t_style* s = style_new(*name);
  if (!s) return;
  style_copy(lib, s);
  // style_copy brings over the values and their flags but not the parent, so the parent is set
  // here.
  s->parentstyle = lib->parentstyle;
  object* ctx = style_context(x);
  if (!ctx) {
    object_free(s);
    return;
  }
  // The key is made from *name as it stands now, which may be the new unique name and not the one
  // passed in.
  style_store(style_gethashtab(ctx, 1), style_hash(x, *name), s);
}

// Takes a style read from a dictionary into the patcher. The new style belongs to this function
// until it is stored, so it is freed when an equal one already exists. *flag is touched only when
// the style had to be renamed.
void style_mergetopatcher(object* p, dictionary* d, long* flag) {
  if (!p || !d) return;
  t_style* s = style_fromdictionary(d);
  if (!s) return;
  symbol* name = s->name;
  if (t_style* same = style_lookup(p, name)) {
    if (style_equal(s, same)) {
      object_free(s);
      return;
    }
    symbol* fresh = style_uniquename(p, name);
    {
      WriteGuard w;
      s->name = fresh;
    }
    if (flag) *flag = 1;
    // The old name is remembered so that whatever still refers to it can find the new one through
    // style_lookuprename.
    style_addrename(p, name, fresh);
    name = fresh;
  }
  style_store(style_gethashtab(p, 1), style_hash(p, name), s);
}

void style_addrename(object* p, symbol* oldname, symbol* newname) {
  if (!p || !oldname || !newname) return;
  std::lock_guard<std::mutex> g(g_rename_mutex);
  g_renames[p][oldname] = newname;
  g_renamed_patchers.store(g_renames.size(), std::memory_order_release);
}

// Without a rename *newname is left alone, so a caller can set it to the old name first and use
// the result either way.
void style_lookuprename(object* p, symbol* oldname, symbol** newname) {
  if (!newname) return;
  std::lock_guard<std::mutex> g(g_rename_mutex);
  auto it = g_renames.find(p);
  if (it == g_renames.end()) return;
  auto jt = it->second.find(oldname);
  if (jt != it->second.end()) *newname = jt->second;
}

void style_clearrename(object* p) {
  std::lock_guard<std::mutex> g(g_rename_mutex);
  g_renames.erase(p);
  g_renamed_patchers.store(g_renames.size(), std::memory_order_release);
}

namespace zub::style {

// One atomic read that spares callers the mutex and map search of style_lookuprename when there is
// nothing to find.
bool any_renames() { return g_renamed_patchers.load(std::memory_order_acquire) != 0; }

}  // namespace zub::style

void style_patcher_free(object* p) {
  if (!p) return;
  style_clearrename(p);
  {
    // Dropping the keys only keeps the map from growing with patchers that are gone. A thread may
    // still remember one, which does no harm because the same address and name give the same key
    // again.
    std::lock_guard<std::mutex> g(g_key_mutex);
    for (auto it = g_keys.begin(); it != g_keys.end();)
      it = it->first.first == p ? g_keys.erase(it) : std::next(it);
  }
  void* tab = nullptr;
  object_obex_lookup(p, syms().styletab, &tab);
  if (tab) {
    // The styles go while no reader walks them.
    WriteGuard w;
    // The epoch moves on before the table is freed, and under the write lock, so the next reader
    // rejects its remembered pointer instead of following it.
    g_table_epoch.fetch_add(1, std::memory_order_acq_rel);
    object_obex_chuck(p, syms().styletab);
    object_free(tab);
  }
}

// ---- Equality, copies, the dictionary form ----

long style_color_equal(const atom* a, const atom* b) {
  // Colours are equal when all four channels round to the same 8-bit number: 0.5 and 0.501 both
  // give 128, while 0.49 gives 125. Both arguments must point to four atoms.
  for (int i = 0; i < 4; ++i) {
    long x = std::lround(double(atom_getfloat(a + i)) * 255.0);
    long y = std::lround(double(atom_getfloat(b + i)) * 255.0);
    if (x != y) return 0;
  }
  return 1;
}

namespace {

// Sorting makes the order of insertion irrelevant to style_equal. A null dictionary gives an empty
// list, and the names are copied so that the key array can be freed at once.
std::vector<symbol*> sorted_dict_keys(dictionary* d) {
  std::vector<symbol*> out;
  long n = 0;
  symbol** keys = nullptr;
  if (d && dictionary_getkeys(d, &n, &keys) == ERR_NONE) {
    out.assign(keys, keys + n);
    dictionary_freekeys(d, n, keys);
  }
  std::sort(out.begin(), out.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  return out;
}

// One value of a class dictionary as the comparison reads it: a fill as its colour.
long compare_value(dictionary* entry, symbol* key, atom* out) {
  long ac = 0;
  atom* av = nullptr;
  if (!class_value(entry, key, &ac, &av)) return 0;
  // A fill answers as four atoms, so it can equal a plain colour, and its other entries do not
  // take part in the comparison.
  if (dictionary* fill = atom_dictionary(ac, av)) {
    fill_color_atoms(fill, out);
    return 4;
  }
  // `out` has room for four atoms, so no more are copied, but the full count is returned and
  // style_equal still sees a difference in length.
  long n = std::min(ac, 4L);
  for (long i = 0; i < n; ++i) out[i] = av[i];
  return ac;
}

}  // namespace

// Compares the multi setting, the attributes, the class keys and the values; names and parents
// play no part. Two nulls are equal, and a null never equals a style.
long style_equal(t_style* a, t_style* b) {
  if (!a || !b) return a == b;
  ReadGuard r;
  if (a->multi != b->multi) return 0;
  std::vector<symbol*> ka = sorted_dict_keys(a->values), kb = sorted_dict_keys(b->values);
  if (ka != kb) return 0;
  for (symbol* attr : ka) {
    dictionary* ea = value_entry(a, attr);
    dictionary* eb = value_entry(b, attr);
    std::vector<symbol*> ca = sorted_dict_keys(ea), cb = sorted_dict_keys(eb);
    // The class keys count too: a value for class A is not a value for class B.
    if (ca != cb) return 0;
    for (symbol* c : ca) {
      atom va[4], vb[4];
      long na = compare_value(ea, c, va), nb = compare_value(eb, c, vb);
      if (na != nb) return 0;
      if (na == 0) continue;
      long xa = 0, xb = 0;
      atom* pa = nullptr;
      atom* pb = nullptr;
      class_value(ea, c, &xa, &pa);
      class_value(eb, c, &xb, &pb);
      // Objects other than dictionaries cannot be compared by content here, so two of them under
      // the same key pass as equal.
      bool obja = xa == 1 && atom_gettype(pa) == ATYPE_OBJECT && !atom_dictionary(xa, pa);
      bool objb = xb == 1 && atom_gettype(pb) == ATYPE_OBJECT && !atom_dictionary(xb, pb);
      if (obja && objb) continue;
      // Four atoms are compared as a colour. Otherwise the first atom decides, which is the whole
      // value for attributes such as fontname or fontsize.
      if (na == 4) {
        if (!style_color_equal(va, vb)) return 0;
      } else if (!atom_equal(va, vb)) {
        return 0;
      }
    }
  }
  return 1;
}

void style_copy(t_style* from, t_style* to) {
  if (!from || !to || from == to) return;
  WriteGuard w;
  // The clone is made before the old values are freed, so if it fails `to` keeps what it had.
  dictionary* clone = dictionary_clone(from->values);
  if (!clone) return;
  if (to->values) object_free(to->values);
  to->values = clone;
  for (symbol* k : sorted_dict_keys(clone))
    inheritab_setflag(reinterpret_cast<object*>(to), k, 1, 0, nullptr);
}

// Stores a value under an attribute and a class key, making the missing levels on the way. An
// empty argument list is ignored and so does not erase a value.
void style_setvalueof(t_style* x, symbol* attr, symbol* classname, long ac, atom* av) {
  if (!x || !attr || ac <= 0 || !av) return;
  WriteGuard w;
  if (!x->values) x->values = dictionary_new();
  // The class name counts only for a style with `multi` set; otherwise everything goes under
  // "default". new_style starts with multi at 0.
  symbol* key = x->multi && classname ? classname : syms().default_;
  dictionary* entry = value_entry(x, attr);
  if (!entry) {
    entry = dictionary_new();
    if (!entry) return;
    if (dictionary_appenddictionary(x->values, attr, reinterpret_cast<object*>(entry)) !=
        ERR_NONE) {
      // Once appended, the entry belongs to the style's values, so it is freed here only when
      // appending failed.
      object_free(entry);
      return;
    }
  }
  if (ac == 1 && atom_gettype(av) == ATYPE_OBJECT) {
    object* o = static_cast<object*>(atom_getobj(av));
    if (o && object_classname(o) == syms().dictionary_) {
      // The style keeps a clone, so the caller still owns its dictionary and may change or free
      // it, as style_initglobal does.
      dictionary* c = dictionary_clone(reinterpret_cast<dictionary*>(o));
      if (c && dictionary_appenddictionary(entry, key, reinterpret_cast<object*>(c)) != ERR_NONE)
        object_free(c);
    }
    // An object that is not a dictionary also ends here and is not stored.
    return;
  }
  dictionary_appendatoms(entry, key, ac, av);
}

// Turns the two levels around: values["bgcolor"]["default"] is written as d["default"]["bgcolor"].
// The attributes follow g_order, so the output does not depend on the order in which values were
// set.
void style_appendtodictionary(t_style* x, dictionary* d) {
  if (!x || !d) return;
  ReadGuard r;
  const std::vector<symbol*>& order = g_order;
  for (symbol* a : order) {
    if (std::strstr(a->name, "_dictionary") || a == syms().style) continue;
    dictionary* entry = value_entry(x, a);
    if (!entry) continue;
    long m = 0;
    symbol** classes = nullptr;
    if (dictionary_getkeys_ordered(entry, &m, &classes) != ERR_NONE) continue;
    for (long i = 0; i < m; ++i) {
      long ac = 0;
      atom* av = nullptr;
      if (dictionary_getatoms(entry, classes[i], &ac, &av) != ERR_NONE || ac < 1) continue;
      object* sub = nullptr;
      // The dictionary for a class is made by the first attribute that needs it, and later
      // attributes find it in `d` and add to it.
      if (dictionary_getdictionary(d, classes[i], &sub) != ERR_NONE || !sub) {
        sub = reinterpret_cast<object*>(dictionary_new());
        if (!sub) continue;
        if (dictionary_appenddictionary(d, classes[i], sub) != ERR_NONE) {
          object_free(sub);
          continue;
        }
      }
      auto* sd = reinterpret_cast<dictionary*>(sub);
      if (dictionary* fill = atom_dictionary(ac, av)) {
        // `d` gets a copy of the fill, so neither the style nor `d` is affected when the other is
        // changed or freed.
        dictionary* c = dictionary_clone(fill);
        if (c && dictionary_appenddictionary(sd, a, reinterpret_cast<object*>(c)) != ERR_NONE)
          object_free(c);
      } else if (ac == 1) {
        dictionary_appendatom(sd, a, av);
      } else {
        dictionary_appendatoms(sd, a, ac, av);
      }
    }
    dictionary_freekeys(entry, m, classes);
  }
  // The empty symbol stands in for a missing parent or name, so both entries are written even when
  // the style has none.
  dictionary_appendsym(d, syms().parentstyle, x->parentstyle ? x->parentstyle : syms().empty);
  dictionary_appendsym(d, syms().name, x->name ? x->name : syms().empty);
  dictionary_appendlong(d, syms().multi, x->multi);
}

// Posts the style in use and then one line or block per style attribute. Inherited attributes are
// only named, a style object shows its stored dictionary, and other objects show the current value
// as text.
void style_dump(object* x) {
  if (!x) return;
  long n = 0;
  symbol** names = nullptr;
  if (is_style(x)) {
    auto* s = reinterpret_cast<t_style*>(x);
    post("style object %s:\n", s->name->name);
    if (s->parentstyle && s->parentstyle != syms().empty)
      post(" parent style %s\n", s->parentstyle->name);
  } else {
    symbol* st = stored_style(x);
    if (!st || st == syms().empty) {
      post("%s (no style in use):\n", object_classname(x)->name);
    } else {
      post("%s (style %s):\n", object_classname(x)->name, st->name);
      symbol* parent = object_attr_getsym(x, syms().parentstyle);
      if (parent && parent != syms().empty) post(" parent style %s\n", parent->name);
    }
  }
  object_attr_getstylenames(x, &n, &names);
  for (long i = 0; i < n; ++i) {
    symbol* a = names[i];
    if (object_attr_getinherited(x, a)) {
      post(" %s: <inherited>\n", a->name);
      continue;
    }
    if (is_style(x)) {
      post("%s: style value:\n", a->name);
      ReadGuard r;
      if (dictionary* e = value_entry(reinterpret_cast<t_style*>(x), a)) dictionary_dump(e, 1, 0);
      continue;
    }
    // Starting from 0 and null leaves it to the attribute call to supply the atoms, so they are
    // freed after each pass, even when the value was empty.
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(x, a, &ac, &av) == ERR_NONE && ac > 0 && av) {
      char* text = nullptr;
      long size = 0;
      atom_gettext(int32_t(ac), av, &size, &text, 0);
      post(" %s: %s\n", a->name, text ? text : "");
      if (text) sysmem_freeptr(text);
    } else {
      post(" %s: <undefined>\n", a->name);
    }
    if (av) sysmem_freeptr(av);
  }
  if (names) sysmem_freeptr(names);
}
