// Style-driven attributes: the inherit record, the style getter's chain, the deferred style
// setter, the "style" and "parentstyle" attributes, style maps, aliases and the dumps.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/fill.h"
#include "graphics/services.h"
#include "graphics/style.h"
#include "graphics/styleinternal.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/atomicfile.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"

using namespace zub::style;

namespace {

zubclass* g_inheritab_class = nullptr;

// The style-driven attributes of each class, in the order they were declared, so that a new
// object's flags are made without asking every attribute it has.
std::mutex g_styled_mutex;
std::unordered_map<zubclass*, std::vector<symbol*>> g_styled;
// Moves on with every declaration, so that what a thread remembers of the table stays true.
std::atomic<uint64_t> g_styled_generation{0};

// The style-driven attributes declared for a class, or null. Objects are made in runs of one
// class: each thread remembers its last answer while no declaration was made and no class freed.
const std::vector<symbol*>* styled_of(zubclass* c) {
  struct Last {
    zubclass* cls;
    uint64_t generation;
    uint64_t freed;
    const std::vector<symbol*>* names;
  };
  thread_local Last last{};
  const uint64_t generation = g_styled_generation.load(std::memory_order_acquire);
  const uint64_t freed = zub::classes_freed();
  if (last.cls == c && last.generation == generation && last.freed == freed) return last.names;
  const std::vector<symbol*>* names = nullptr;
  {
    std::lock_guard<std::mutex> g(g_styled_mutex);
    auto it = g_styled.find(c);
    if (it != g_styled.end() && !it->second.empty()) names = &it->second;
  }
  last = {c, generation, freed, names};
  return names;
}

// Whether any class declared its "style" attribute itself style-driven: until one does, no
// record inherits its style name by default and the flag of "style" is its own word alone.
std::atomic<bool> g_style_styled{false};

// Whether the object has a "style" attribute, as object_attr_get answers. A class keeps its
// attributes for life (one may be replaced, none removed) and an object's own attributes are
// asked before its class's, so an object whose class's table holds "style" has one. Objects are
// made in runs of one class: each thread remembers whether the last class's table held it, until
// a class is freed or gains an attribute. For a class whose table lacks it, the object's own
// attributes are asked, and then the class's "attr_get" method, as object_attr_get asks them,
// without asking the table again. `c` is what object_valid_class(x) just answered: when there
// is one, the object was found valid and is not checked again.
bool has_style_attr(object* x, zubclass* c) {
  struct Last {
    zubclass* cls;
    uint64_t freed;
    uint64_t version;
    symbol* style;
    bool has;
  };
  thread_local Last last{};
  if (c) {
    const uint64_t freed = zub::classes_freed();
    const uint64_t version = zub::class_attributes_version();
    if (c != last.cls || freed != last.freed || version != last.version) {
      symbol* style = syms().style;
      last = {c, freed, version, style, class_attr_get(c, style) != nullptr};
    }
    if (last.has) return true;
    return zub::object_attr_get_beside_table(x, c, last.style) != nullptr;
  }
  return object_attr_get(x, syms().style) != nullptr;
}

// Moves on whenever an object is given an inherit record (see inheritab_of).
std::atomic<uint64_t> g_record_epoch{1};

// object_updateinherited_forstyle with the object's record found already.
void update_inherited(object* x, t_inheritab* rec);

// Writers of flag words, one at a time (they run on the main thread almost always).
std::mutex g_flag_writers;

void inheritab_free(t_inheritab* x) {
  // The flags are plain data; the chunks go without touching them.
  for (FlagChunk* c = x->flags.exchange(nullptr, std::memory_order_acq_rel); c;) {
    FlagChunk* next = c->next.load(std::memory_order_relaxed);
    delete c;
    c = next;
  }
  if (x->fills) {
    object_free(x->fills);
    x->fills = nullptr;
  }
}

_attr* attr_of(object* x, symbol* name) {
  // Styles and patchers hold class attributes only: asked of the class directly.
  if (is_style(x) || is_patcher(x)) return static_cast<_attr*>(class_attr_get(fast_class(x), name));
  return static_cast<_attr*>(object_attr_get(x, name));
}



}  // namespace

symbol* zub::style::stored_style(object* x) {
  if (is_style(x)) {
    auto* s = reinterpret_cast<t_style*>(x);
    return s->parentstyle;
  }
  if (t_inheritab* rec = inheritab_of(x)) {
    if (symbol* s = rec->style.load(std::memory_order_acquire)) return s;
  }
  symbol* s = nullptr;
  object_obex_lookupsym(x, syms().style, &s);
  return s;
}

namespace {

void set_attr_long(zubclass* c, symbol* attr, const char* aa, long v) {
  atom a;
  atom_setlong(&a, int32_t(v));
  class_attr_addattr_atoms(c, attr->name, aa, syms().long_, 0, 1, &a);
}

void set_attr_sym(zubclass* c, symbol* attr, const char* aa, symbol* v) {
  atom a;
  atom_setsym(&a, v);
  class_attr_addattr_atoms(c, attr->name, aa, syms().symbol_, 0, 1, &a);
}

// The patcher of an object with an inherit record, remembered in the record once found.
object* context_of(object* x, t_inheritab* rec) {
  if (!rec) return style_context(x);
  if (object* c = rec->context.load(std::memory_order_acquire)) return c;
  object* c = style_context(x);
  if (c) rec->context.store(c, std::memory_order_release);
  return c;
}

// The object that answers "style_getparent" for the start of a walk: an ordinary object's
// patcher, a patcher's global style, a style's parent. 0 and the parent, or -1.
long getparent(object* start, object** out, t_inheritab* rec = nullptr) {
  *out = nullptr;
  if (is_style(start)) {
    auto* s = reinterpret_cast<t_style*>(start);
    if (!s->parentstyle || s->parentstyle == syms().empty) return -1;
    *out = reinterpret_cast<object*>(style_lookup(start, s->parentstyle));
    return 0;
  }
  if (is_patcher(start)) {
    *out = reinterpret_cast<object*>(style_global());
    return *out ? 0 : -1;
  }
  *out = context_of(start, rec ? rec : inheritab_of(start));
  return *out ? 0 : -1;
}

long object_style_getparent_mess(object* x, object*, object** out) {
  return out ? getparent(x, out) : -1;
}

object* object_style_attrlookup_mess(object* x, symbol* name) {
  if (!name) return nullptr;
  if (is_style(x)) return object_attr_getinherited(x, name) ? nullptr : x;
  if (object_attr_getinherited(x, name))
    return reinterpret_cast<object*>(style_lookup(x, stored_style(x)));
  return object_attr_get(x, name) ? x : nullptr;
}

long style_attr_getnamedstyle(object* x, void*, long* ac, atom** av) {
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  symbol* s = stored_style(x);
  atom_setsym(*av, s ? s : syms().empty);
  *ac = 1;
  return 0;
}

long style_attr_setnamedstyle(object* x, void*, long ac, atom* av) {
  symbol* name = ac > 0 && av && atom_gettype(av) == ATYPE_SYMBOL ? atom_getsym(av) : syms().empty;
  bool patcher = is_patcher(x);
  if (!patcher) zub::hook(&zub::gfx::StyleServices::box_premeasuretext)(x);
  // An object with an inherit record keeps the name there alone (readers on other threads load
  // it from there); one without keeps it in its extension store, where its record, once made,
  // finds it.
  t_inheritab* rec = inheritab_of(x);
  if (rec)
    rec->style.store(name, std::memory_order_release);
  else
    object_obex_storesym(x, syms().style, name);
  update_inherited(x, rec);
  // The name is the object's own from now on. Whoever called this setter announces the new
  // value, so the flag announces only a change of its own.
  long before = rec ? record_flags(rec, syms().style) : inheritab_getflags(x, syms().style);
  if (!rec)
    inheritab_setflag(x, syms().style, 1, 0, nullptr);
  else
    rec->styleflag.store(before & ~1L, std::memory_order_release);
  if (before & 1) object_notify(x, syms().attr_modified, object_attr_get(x, syms().style));
  if (patcher) zub::hook(&zub::gfx::StyleServices::patcher_restyled)(x);
  return 0;
}

long style_attr_getparentstyle(object* x, void*, long* ac, atom** av) {
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  symbol* name = stored_style(x);
  symbol* out = syms().empty;
  if (name && name != syms().empty) {
    ReadGuard r;
    t_style* s = style_lookup(x, name);
    out = s ? s->parentstyle : name;
  }
  atom_setsym(*av, out ? out : syms().empty);
  *ac = 1;
  return 0;
}

void* box_dumpstyle(object* x) {
  if (t_style* s = style_lookup(x, stored_style(x))) style_dump(reinterpret_cast<object*>(s));
  return nullptr;
}

void* dumpcolors_mess(object* x, symbol* name) {
  style_dumpcolors(x, name);
  return nullptr;
}

// The deferred half of the style setter.
void style_setter_defer(object* x, symbol* name, long ac, atom* av) {
  _attr* attr = attr_of(x, name);
  if (!attr) return;
  if (attr_isfill(x, name)) {
    object_style_fill_setvalueof(x, name, ac, av);
    return;
  }
  if (object_attr_getinherited(x, name)) {
    long changed = object_attr_changed(x, name, ac, av);
    object_attr_invoke_setter(x, attr, ac, av, 1);
    if (changed) inheritab_setflag(x, name, 1, 0, nullptr);
  } else {
    object_attr_invoke_setter(x, attr, ac, av, 1);
  }
}

// Aliases read and write their target.
long alias_get(object* x, void* attr, long* ac, atom** av) {
  symbol* target = object_attr_getsym(attr, syms().stylealias);
  if (!target) return -1;
  return object_attr_getvalueof(x, target, ac, av);
}

long alias_set(object* x, void* attr, long ac, atom* av) {
  symbol* target = object_attr_getsym(attr, syms().stylealias);
  if (!target) return 0;
  if (object_attr_getlong(attr, syms().aliaslegacy) && object_attr_getlong(attr, syms().setlegacyonly)) {
    if (zub::hook(&zub::PatcherServices::jpatcher_dictionary_modernui)(nullptr) > 0) return 0;
  }
  object_attr_setvalueof(x, target, ac, av);
  return 0;
}

}  // namespace

namespace zub::style {

namespace {

// Each thread remembers the last few objects' records (reads come in runs on a few): an object
// keeps its record for life unless given a new one, which moves the epoch on, and an object made
// later at the same address has another generation.
struct RecentRecord {
  object* x;
  uint64_t generation;
  uint64_t epoch;
  t_inheritab* rec;
};
thread_local RecentRecord t_recent[4] = {};
thread_local unsigned t_recent_next = 0;

// Any of the four may hold an object: objects first in their slabs lie at addresses alike in
// their low bits, so a place chosen by address would let a box and its patcher, read in turn,
// keep taking each other's place.
const RecentRecord* recent_find(object* x) {
  for (const RecentRecord& r : t_recent)
    if (r.x == x) return &r;
  return nullptr;
}

void remember(object* x, uint64_t generation, uint64_t epoch, t_inheritab* rec) {
  for (RecentRecord& r : t_recent)
    if (r.x == x) {
      r = {x, generation, epoch, rec};
      return;
    }
  t_recent[t_recent_next++ & 3] = {x, generation, epoch, rec};
}

}  // namespace

t_inheritab* inheritab_of(object* x) {
  if (!x) return nullptr;
  if (is_style(x)) {
    if (object* rec = reinterpret_cast<t_style*>(x)->inherit) return reinterpret_cast<t_inheritab*>(rec);
  }
  const uint64_t epoch = g_record_epoch.load(std::memory_order_acquire);
  uintptr_t payload = 0;
  const uint64_t generation = zub::object_generation(x, &payload);
  if (const RecentRecord* last = recent_find(x))
    if (generation && last->generation == generation && last->epoch == epoch) return last->rec;
  void* v = nullptr;
  object_obex_lookup(x, syms().inheritab, &v);
  if (generation) remember(x, generation, epoch, static_cast<t_inheritab*>(v));
  return static_cast<t_inheritab*>(v);
}

void inheritab_initclass() {
  zubclass* c = class_new("inheritab", nullptr, zub::to_method(&inheritab_free),
                          sizeof(t_inheritab), nullptr, 0);
  class_register(syms().nobox, c);
  g_inheritab_class = c;
}

StyleAttrInfo* attr_info(void* attr, bool create) {
  auto* a = static_cast<_attr*>(attr);
  if (!a) return nullptr;
  if (!a->reserved && create) a->reserved = new StyleAttrInfo{};
  return static_cast<StyleAttrInfo*>(a->reserved);
}

long attr_isfill(object* x, symbol* name) { return object_attr_getfill(x, name); }

bool flag_lookup(t_inheritab* rec, symbol* name, long* word) {
  for (FlagChunk* c = rec->flags.load(std::memory_order_acquire); c;
       c = c->next.load(std::memory_order_acquire)) {
    const int n = c->used.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
      if (c->name[i].load(std::memory_order_relaxed) == name) {
        *word = c->word[i].load(std::memory_order_acquire);
        return true;
      }
  }
  return false;
}

void flag_store(t_inheritab* rec, symbol* name, long word) {
  std::lock_guard<std::mutex> g(g_flag_writers);
  FlagChunk* last = nullptr;
  for (FlagChunk* c = rec->flags.load(std::memory_order_acquire); c;
       c = c->next.load(std::memory_order_acquire)) {
    const int n = c->used.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
      if (c->name[i].load(std::memory_order_relaxed) == name) {
        c->word[i].store(word, std::memory_order_release);
        return;
      }
    last = c;
  }
  if (last) {
    const int n = last->used.load(std::memory_order_relaxed);
    if (n < FlagChunk::kSlots) {
      last->name[n].store(name, std::memory_order_relaxed);
      last->word[n].store(word, std::memory_order_relaxed);
      last->used.store(n + 1, std::memory_order_release);
      return;
    }
  }
  auto* c = new (std::nothrow) FlagChunk;
  if (!c) return;
  c->name[0].store(name, std::memory_order_relaxed);
  c->word[0].store(word, std::memory_order_relaxed);
  c->used.store(1, std::memory_order_relaxed);
  c->next.store(nullptr, std::memory_order_relaxed);
  if (last)
    last->next.store(c, std::memory_order_release);
  else
    rec->flags.store(c, std::memory_order_release);
}

void flags_clear_new(t_inheritab* rec, symbol* const* names, size_t n) {
  FlagChunk* last = nullptr;
  for (size_t i = 0; i < n; i += FlagChunk::kSlots) {
    auto* c = new (std::nothrow) FlagChunk;
    if (!c) return;
    int k = 0;
    for (; k < FlagChunk::kSlots && i + k < n; ++k) {
      c->name[k].store(names[i + k], std::memory_order_relaxed);
      c->word[k].store(0, std::memory_order_relaxed);
    }
    c->used.store(k, std::memory_order_relaxed);
    c->next.store(nullptr, std::memory_order_relaxed);
    if (last)
      last->next.store(c, std::memory_order_release);
    else
      rec->flags.store(c, std::memory_order_release);
    last = c;
  }
}

long flag_count(t_inheritab* rec) {
  long n = 0;
  for (FlagChunk* c = rec->flags.load(std::memory_order_acquire); c;
       c = c->next.load(std::memory_order_acquire))
    n += c->used.load(std::memory_order_acquire);
  return n;
}

void flag_names(t_inheritab* rec, std::vector<symbol*>& out) {
  for (FlagChunk* c = rec->flags.load(std::memory_order_acquire); c;
       c = c->next.load(std::memory_order_acquire)) {
    const int n = c->used.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) out.push_back(c->name[i].load(std::memory_order_relaxed));
  }
}

long record_flags(t_inheritab* rec, symbol* name) {
  if (!rec) return 0;
  if (name == syms().style) {
    long f = rec->styleflag.load(std::memory_order_acquire);
    if (f != kNoStyleFlag) return f;
    // Flag words of "style" are never kept in `flags`; without a class that declared it
    // style-driven, no default list holds it either.
    if (!g_style_styled.load(std::memory_order_acquire)) return 0;
  }
  long v = 0;
  if (flag_lookup(rec, name, &v)) return v;
  if (const std::vector<symbol*>* d = rec->inherit_default)
    for (symbol* s : *d)
      if (s == name) return 1;
  return 0;
}

void remember_styled(zubclass* c, symbol* name) {
  std::lock_guard<std::mutex> g(g_styled_mutex);
  std::vector<symbol*>& v = g_styled[c];
  if (name == syms().style) g_style_styled.store(true, std::memory_order_release);
  if (std::find(v.begin(), v.end(), name) == v.end()) v.push_back(name);
  g_styled_generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace zub::style

// ---- Declarations ----

void class_attr_setstyle(zubclass* c, symbol* name) {
  if (!c || !name) return;
  auto* attr = static_cast<_attr*>(class_attr_get(c, name));
  if (!attr) return;
  StyleAttrInfo* info = attr_info(attr, true);
  const method getter = zub::to_method(&object_style_getter);
  const method setter = zub::to_method(&object_style_setter);
  if (attr->get != getter && !attr_get_filterset(attr) && attr->get != default_accessor(attr, true))
    info->get = attr->get;
  if (attr->set != setter && !attr_get_filterset(attr) && attr->set != default_accessor(attr, false))
    info->set = attr->set;
  info->dget = default_accessor(attr, true);
  info->dset = default_accessor(attr, false);
  attr_setmethod(attr, syms().get, getter);
  attr_setmethod(attr, syms().set, setter);
  remember_styled(c, name);
  set_attr_long(c, name, "paint", 1);
  if (!class_attr_attr_get(c, name, syms().save)) set_attr_long(c, name, "save", 1);
  if (!class_attr_get(c, syms().style)) class_addstyleattr(c);
}

void class_addstyleattr(zubclass* c) {
  if (!c || class_attr_get(c, syms().style)) return;
  void* st = attribute_new("style", syms().symbol_, 0, zub::to_method(&style_attr_getnamedstyle),
                           zub::to_method(&style_attr_setnamedstyle));
  if (st) {
    class_addattr(c, st);
    set_attr_sym(c, syms().style, "style", syms().style);
    set_attr_long(c, syms().style, "paint", 1);
    set_attr_sym(c, syms().style, "label", gensym(zub::str_tr("Style")));
    set_attr_sym(c, syms().style, "category", gensym(zub::str_tr("Appearance")));
    set_attr_long(c, syms().style, "save", 1);
  }
  void* ps = attribute_new("parentstyle", syms().symbol_, ATTRFLAG_USER_NOGET | ATTRFLAG_USER_NOSET,
                           zub::to_method(&style_attr_getparentstyle), nullptr);
  if (ps) {
    attr_setmethod(static_cast<_attr*>(ps), syms().set, nullptr);
    class_addattr(c, ps);
    set_attr_sym(c, syms().parentstyle, "category", gensym(zub::str_tr("Appearance")));
    set_attr_long(c, syms().parentstyle, "paint", 1);
    set_attr_sym(c, syms().parentstyle, "label", gensym(zub::str_tr("Parent Style")));
  }
  class_addmethod(c, zub::to_method(&dumpcolors_mess), "dumpcolors", ATYPE_OPT_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&box_dumpstyle), "dumpstyle", 0);
  zub::add_direct<&object_style_attrlookup_mess>(c, "style_attrlookup");
  zub::add_direct<&object_style_getparent_mess>(c, "style_getparent");
}

void class_attr_stylemap(zubclass* c, symbol* name, symbol* stylename) {
  if (!c || !name || !stylename) return;
  void* attr = class_attr_get(c, name);
  if (!attr) return;
  set_attr_sym(c, name, "stylemap", stylename);
  attr_info(attr, true)->stylemap = stylename;
  auto* tab = static_cast<hashtab*>(class_extra_lookup(c, syms().stylemaptab));
  if (!tab) {
    tab = hashtab_new(0);
    class_extra_store(c, syms().stylemaptab, tab);
  }
  hashtab_readonly(tab, 0);
  hashtab_storesym(tab, stylename, name);
  hashtab_readonly(tab, 1);
}

void class_attr_style_alias(zubclass* c, symbol* target, symbol* alias, long legacy) {
  if (!c || !target || !alias) return;
  void* a = attribute_new(alias->name, syms().atom_, 0, zub::to_method(&alias_get),
                          zub::to_method(&alias_set));
  if (!a) return;
  class_addattr(c, a);
  set_attr_sym(c, alias, "stylealias", target);
  if (legacy) set_attr_long(c, alias, "aliaslegacy", 1);
}

// ---- Per object ----

namespace {

// A new inherit record for an object of class `c`: no flags, no fills, no name yet.
t_inheritab* record_alloc(zubclass* c) {
  auto* rec = static_cast<t_inheritab*>(object_alloc(g_inheritab_class));
  if (!rec) return nullptr;
  // The flags table and the own fills' table are made with their first entries: most objects
  // never have any.
  rec->flags.store(nullptr, std::memory_order_relaxed);
  rec->fills = nullptr;
  rec->inherit_default = styled_of(c);
  rec->context.store(nullptr, std::memory_order_relaxed);
  rec->styleflag.store(kNoStyleFlag, std::memory_order_relaxed);
  return rec;
}

}  // namespace

namespace zub::style {

void record_new_style(t_style* s) {
  if (!s || !g_inheritab_class) return;
  // The style class declares its style attributes and the "style" attribute itself, and a style
  // just allocated has nothing in its extension store: no name to take over and no attribute
  // to ask about.
  t_inheritab* rec = record_alloc(style_class());
  if (!rec) return;
  rec->style.store(syms().empty, std::memory_order_release);
  s->inherit = reinterpret_cast<object*>(rec);
  if (!rec->inherit_default) {
    // Only if the style class's attributes were not remembered: then as for any object.
    object_free(rec);
    s->inherit = nullptr;
    object_style_init(reinterpret_cast<object*>(s));
  }
}

}  // namespace zub::style

void object_style_init(object* x) {
  if (!x || !g_inheritab_class) return;
  zubclass* cls = zub::object_valid_class(x);
  if (!has_style_attr(x, cls)) return;
  t_inheritab* rec = record_alloc(cls);
  if (!rec) return;
  const bool style = is_style(x);
  // A record made again takes over the name its predecessor kept, or the one the object kept
  // without a record. A new box's extension store holds no entries yet: nothing to look for.
  // The object was found valid above: its store is read straight (one it has not made yet is
  // made by the store below, as object_obex_get would have made it here).
  symbol* named = nullptr;
  mobex* store = style || !cls ? nullptr : zub::obex_live_record(x, cls);
  if (style || zub::obex_holds_entries(store)) {
    if (t_inheritab* old = style ? nullptr : inheritab_of(x))
      named = old->style.load(std::memory_order_acquire);
    if (!named) object_obex_lookupsym(x, syms().style, &named);
  }
  rec->style.store(named ? named : syms().empty, std::memory_order_release);
  if (style) {
    // A style keeps its record in its own field and frees it itself: an extension store per
    // style would cost more than the style's values when a folder of styles is loaded.
    reinterpret_cast<t_style*>(x)->inherit = reinterpret_cast<object*>(rec);
  } else {
    // The store was found above: the record goes straight into it (its own record keeps it).
    const zub_err stored = store ? zub::obex_storeflags(store, syms().inheritab, rec, 0)
                                 : object_obex_store(x, syms().inheritab, rec);
    if (stored != ERR_NONE) {
      object_free(rec);
      return;
    }
    const uint64_t epoch = g_record_epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The style name and the first reads come next on this thread: they find the record here.
    uintptr_t payload = 0;
    if (const uint64_t generation = zub::object_generation(x, &payload))
      remember(x, generation, epoch, rec);
  }
  if (rec->inherit_default) return;
  // A class whose style attributes were not declared here: every attribute is asked.
  long n = 0;
  symbol** names = nullptr;
  object_attr_getnames(x, &n, &names);
  for (long i = 0; i < n; ++i)
    if (object_attr_isstyleattr(x, names[i]))
      flag_store(rec, names[i], 1);
  if (names) sysmem_freeptr(names);
}

long inheritab_getflags(object* x, symbol* name) {
  return zub::style::inheritab_getflags_given(x, name, nullptr);
}

namespace zub::style {

long inheritab_getflags_given(object* x, symbol* name, const bool* has_defaultattr) {
  if (!x || !name) return 0;
  if (t_inheritab* rec = inheritab_of(x)) return record_flags(rec, name);
  const bool asks = has_defaultattr ? *has_defaultattr
                                    : object_attr_attr_get(x, name, syms().defaultattr) != nullptr;
  if (asks) return long(reinterpret_cast<intptr_t>(object_method(x, syms().defaultattr, name)));
  return 0;
}

}  // namespace zub::style

void inheritab_setflag(object* x, symbol* name, long mask, long set, void* extra) {
  if (!x || !name) return;
  if (t_inheritab* rec = inheritab_of(x)) {
    long old = record_flags(rec, name);
    if (name == syms().style) {
      rec->styleflag.store(set ? (old | mask) : (old & ~mask), std::memory_order_release);
      return;
    }
    flag_store(rec, name, set ? (old | mask) : (old & ~mask));
    return;
  }
  if (object_attr_attr_get(x, name, syms().defaultattr))
    object_method(x, syms().setdefaultattr, name, reinterpret_cast<void*>(intptr_t(set ? mask : 0)),
                  extra);
}

long object_attr_getinherited(object* x, symbol* name) { return inheritab_getflags(x, name) & 1; }

void object_attr_setinherited(object* x, symbol* name, long inherit, long notify) {
  inheritab_setflag(x, name, 1, inherit, nullptr);
  if (notify) object_notify(x, syms().attr_modified, object_attr_get(x, name));
}

long object_attr_isstyleattr(object* x, symbol* name) {
  if (!x || !name || name == syms().style || name == syms().parentstyle) return 0;
  auto* attr = attr_of(x, name);
  if (!attr) return 0;
  return attr->get == zub::to_method(&object_style_getter) ||
         attr->get == zub::to_method(&object_attr_getfilldictionary);
}

void object_attr_getstylenames(object* x, long* count, symbol*** names) {
  if (!count || !names) return;
  *count = 0;
  t_inheritab* rec = inheritab_of(x);
  if (!rec) return;
  std::vector<symbol*> all;
  flag_names(rec, all);
  if (rec->styleflag.load(std::memory_order_acquire) != kNoStyleFlag) all.push_back(syms().style);
  if (rec->inherit_default)
    for (symbol* s : *rec->inherit_default)
      if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
  if (all.empty()) return;
  std::sort(all.begin(), all.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  auto* out = static_cast<symbol**>(sysmem_newptr(long(all.size() * sizeof(symbol*))));
  if (!out) return;
  std::copy(all.begin(), all.end(), out);
  *names = out;
  *count = long(all.size());
}

void object_updateinherited_forstyle(object* x) { update_inherited(x, inheritab_of(x)); }

namespace {

void update_inherited(object* x, t_inheritab* rec) {
  // Most objects (every new one) inherit all their style attributes already: found out from
  // the record alone, without looking the style up or listing and sorting the names. Without
  // entries of its own the record inherits every style attribute.
  if (rec && rec->inherit_default &&
      rec->styleflag.load(std::memory_order_acquire) == kNoStyleFlag &&
      flag_count(rec) == 0)
    return;
  if (!style_lookup(x, stored_style(x))) return;
  long n = 0;
  symbol** names = nullptr;
  object_attr_getstylenames(x, &n, &names);
  // Only what changes is set and announced.
  for (long i = 0; i < n; ++i)
    if (!object_attr_getinherited(x, names[i])) object_attr_setinherited(x, names[i], 1, 1);
  if (names) sysmem_freeptr(names);
}

}  // namespace

void object_attr_style_process(object* x, dictionary* d) {
  if (!x || !d || !has_style_attr(x, zub::object_valid_class(x))) return;
  symbol* name = nullptr;
  if (dictionary_getsym(d, syms().style, &name) == ERR_NONE && name) {
    // A document style that had to take a new name takes its boxes along.
    if (any_renames()) style_lookuprename(style_context(x), name, &name);
    atom a;
    atom_setsym(&a, name);
    object_attr_setvalueof(x, syms().style, 1, &a);
    return;
  }
  if (dictionary_hasentry(d, syms().style)) dictionary_getattribute(d, syms().style, syms().style, x);
}

symbol* object_attr_stylemapname(object* x, symbol* name) {
  auto* attr = attr_of(x, name);
  if (!attr) return nullptr;
  StyleAttrInfo* info = attr_info(attr, false);
  return info ? info->stylemap : nullptr;
}

symbol* object_attr_attrname_forstylemap(object* x, symbol* stylename) {
  if (!x || !stylename) return stylename;
  zubclass* c = object_class(x);
  auto* tab = c ? static_cast<hashtab*>(class_extra_lookup(c, syms().stylemaptab)) : nullptr;
  symbol* out = nullptr;
  if (tab && hashtab_lookupsym(tab, stylename, &out) == ERR_NONE && out) return out;
  return stylename;
}

// ---- The chain ----

long style_object_attr_containsvalue(object* h, object* x, symbol* n) {
  if (!h || !n) return 0;
  if (is_style(h)) {
    auto* s = reinterpret_cast<t_style*>(h);
    if (s == style_global()) return 1;
    // A style's flags mirror its values: an attribute it holds does not inherit.
    if (!s->values) return 0;
    object* e = nullptr;
    if (dictionary_getdictionary(s->values, n, &e) != ERR_NONE || !e) return 0;
    if (record_flags(inheritab_of(h), n) & 1) return 0;
    if (!s->multi) return 1;
    return dictionary_hasentry(reinterpret_cast<dictionary*>(e), fast_class(x)->name) ? 1 : 0;
  }
  return object_attr_getinherited(h, n) ? 0 : 1;
}

namespace {

// The entry of an attribute that a style other than the global one holds for the object's
// class, or null: the style's flags mirror its values, so an attribute it holds does not inherit.
// The same test as style_object_attr_containsvalue, handing back what it found so the read does
// not look it up again.
dictionary* held_entry(t_style* s, object* x, symbol* n) {
  if (!s->values) return nullptr;
  object* e = nullptr;
  if (dictionary_getdictionary(s->values, n, &e) != ERR_NONE || !e) return nullptr;
  if (record_flags(inheritab_of(reinterpret_cast<object*>(s)), n) & 1) return nullptr;
  auto* entry = reinterpret_cast<dictionary*>(e);
  if (s->multi && !dictionary_hasentry(entry, fast_class(x)->name)) return nullptr;
  return entry;
}

// The value of an attribute's entry in a style (the class's own value first, then "default",
// then the first one of a single style).
// The atoms of a value as dictionary_getatoms_ext answers them without converting texts: an
// array's own atoms, or the value alone (copied to `one`).
long value_atoms(const atom& v, atom** vv, atom* one) {
  if (v.type == ATYPE_OBJECT && v.value.w_obj &&
      fast_class(v.value.w_obj)->name == syms().atomarray) {
    long n = 0;
    atom* a = nullptr;
    if (atomarray_getatoms(reinterpret_cast<atomarray*>(v.value.w_obj), &n, &a) != ERR_NONE) return 0;
    *vv = a;
    return n;
  }
  *one = v;
  *vv = one;
  return 1;
}

long entry_value(t_style* s, dictionary* entry, symbol* n, symbol* orig, symbol* classname,
                 long* ac, atom** av, object* x) {
  long vc = 0;
  atom* vv = nullptr;
  atom one;
  bool found = false;
  {
    // The class's value, else (single styles) the default one, found in one pass over the
    // entry's few class keys.
    const atom* own = nullptr;
    const atom* fallback = nullptr;
    zub::DictionaryLock lock(entry);
    for (int32_t i = 0; i < entry->used; ++i) {
      symbol* key = entry->items[i].key;
      if (!key) continue;
      if (classname && key == classname) own = &zub::dictionary_item_value(entry->items[i]);
      if (key == syms().default_) fallback = &zub::dictionary_item_value(entry->items[i]);
    }
    if (own) found = (vc = value_atoms(*own, &vv, &one)) > 0;
    if (!found && !s->multi && fallback) found = (vc = value_atoms(*fallback, &vv, &one)) > 0;
  }
  if (!found && !s->multi) {
    {
      long k = 0;
      symbol** keys = nullptr;
      if (dictionary_getkeys_ordered(entry, &k, &keys) == ERR_NONE && k > 0) {
        found = dictionary_getatoms(entry, keys[0], &vc, &vv) == ERR_NONE && vc > 0;
        dictionary_freekeys(entry, k, keys);
      }
    }
  }
  if (!found) return -1;
  if (vc == 1 && atom_gettype(vv) == ATYPE_OBJECT) {
    auto* o = static_cast<object*>(atom_getobj(vv));
    if (o && object_classname(o) == syms().dictionary_) {
      auto* fill = reinterpret_cast<dictionary*>(o);
      bool asked4 = *ac == 4 && *av;
      bool colour_wanted = x && !attr_isfill(x, n) && !attr_isfill(x, orig);
      if (asked4 || colour_wanted) {
        if (!asked4) {
          *av = static_cast<atom*>(sysmem_newptr(4 * sizeof(atom)));
          if (!*av) return ERR_OUT_OF_MEMORY;
        }
        double c[4] = {0, 0, 0, 1};
        long fc = 0;
        atom* fa = nullptr;
        if (dictionary_getatoms(fill, syms().color, &fc, &fa) == ERR_NONE)
          for (long i = 0; i < fc && i < 4; ++i) c[i] = atom_getfloat(fa + i);
        for (int i = 0; i < 4; ++i) atom_setfloat(*av + i, c[i]);
        *ac = 4;
        return 0;
      }
      char alloc = 0;
      if (atom_alloc(ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
      atom_setobj(*av, fill);
      *ac = 1;
      return 0;
    }
  }
  if (!*ac || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(vc * long(sizeof(atom))));
    if (!*av) return ERR_OUT_OF_MEMORY;
    *ac = vc;
  }
  long n_copy = std::min(*ac, vc);
  for (long i = 0; i < n_copy; ++i) (*av)[i] = vv[i];
  *ac = n_copy;
  return 0;
}

}  // namespace

namespace {

// An object's own value of an attribute, read through its getter. The kernel's array getter
// only copies the value out: under the owner's value lock, which colour setters hold while they
// store, it never reads half of a new colour. The lock is the owner's (chosen by its address),
// and no other value lock is held meanwhile.
long read_value(method get, object* owner, _attr* attr, long* ac, atom** av) {
  if (get != zub::to_method(&attr_offset_array_get)) return call_getter(get, owner, attr, ac, av);
  zub::attr_value_lock(owner);
  const long r = call_getter(get, owner, attr, ac, av);
  zub::attr_value_unlock(owner);
  return r;
}

}  // namespace

long style_getvalueof(t_style* s, symbol* n, symbol* orig, symbol* classname, long* ac, atom** av,
                      object* x) {
  if (!s || !n || !ac || !av) return -1;
  ReadGuard r;
  if (object_attr_getinherited(reinterpret_cast<object*>(s), n) || !s->values) return -1;
  object* eo = nullptr;
  if (dictionary_getdictionary(s->values, n, &eo) != ERR_NONE || !eo) return -1;
  return entry_value(s, reinterpret_cast<dictionary*>(eo), n, orig, classname, ac, av, x);
}

long object_style_getter(object* x, void* attrp, long* ac, atom** av) {
  auto* attr = static_cast<_attr*>(attrp);
  if (!x || !attr || !ac || !av) return -1;
  symbol* orig = attr->name;
  symbol* n = orig;
  StyleAttrInfo* own = attr_info(attr, false);
  t_inheritab* xrec = inheritab_of(x);
  if (!((xrec ? record_flags(xrec, n) : inheritab_getflags(x, n)) & 1)) {
    // The object's own value: no walk.
    if (own && own->fill) return object_style_fill_getvalueof(x, n, ac, av);
    method get = own && own->get ? own->get : own && own->dget ? own->dget : default_accessor(attr, true);
    if (!get) return -1;
    return read_value(get, x, attr, ac, av);
  }
  if (own && own->stylemap) n = own->stylemap;
  ReadGuard r;
  object* start = x;
  object* holder = nullptr;
  // The entry of the style that holds the value, found while walking (null for the global style
  // and for objects).
  dictionary* entry = nullptr;
  // Every style has the style class's attributes: asked of the class once per read.
  _attr* style_attr = nullptr;
  bool style_attr_asked = false;
  // Each outer step moves to a new start (patcher, global style); the inner walk follows styles
  // and their parents. A style met twice ends the inner walk: parent loops cannot hang a read.
  for (int outer = 0; outer < 64 && !holder; ++outer) {
    object* cur = start;
    object* seen[32];
    int nseen = 0;
    for (;;) {
      symbol* s = nullptr;
      t_inheritab* rec = nullptr;
      const bool style = is_style(cur);
      if (style) {
        auto* cs = reinterpret_cast<t_style*>(cur);
        if (!style_attr_asked && !(cur == x && n == orig)) {
          style_attr = static_cast<_attr*>(class_attr_get(style_class(), n));
          style_attr_asked = true;
        }
        // A style read through its own inheriting attribute starts with its parent.
        if (style_attr && !(cur == x && n == orig)) {
          // The global style answers for everything it may hold.
          if (cs == style_global()) {
            holder = cur;
            break;
          }
          if ((entry = held_entry(cs, x, n))) {
            holder = cur;
            break;
          }
        }
        s = cs->parentstyle;
      } else {
        // The object itself is known to inherit what it was asked for. Each holder's inherit
        // record is looked up once for its flag and its style name.
        bool skip = cur == x && n == orig;
        rec = cur == x ? xrec : inheritab_of(cur);
        if (!skip && attr_of(cur, n)) {
          bool has = rec ? !(record_flags(rec, n) & 1) : style_object_attr_containsvalue(cur, x, n);
          if (has) {
            holder = cur;
            break;
          }
        }
        s = rec ? rec->style.load(std::memory_order_acquire) : nullptr;
        if (!s) s = stored_style(cur);
      }
      if (!s || s == syms().empty) break;
      // Styles are found in the library; other objects look in their patcher first.
      object* next = reinterpret_cast<object*>(
          lookup_in(style ? nullptr : context_of(cur, rec), s));
      if (!next) break;
      bool met = false;
      for (int i = 0; i < nseen; ++i) met = met || seen[i] == next;
      if (met || nseen == 32) break;
      seen[nseen++] = next;
      cur = next;
    }
    if (holder) break;
    object* parent = nullptr;
    long err = getparent(start, &parent, start == x ? xrec : nullptr);
    if (err) return err;
    if (!parent || parent == start) return -1;
    start = parent;
  }
  if (!holder) return -1;
  if (entry)
    return entry_value(reinterpret_cast<t_style*>(holder), entry, n, orig, fast_class(x)->name, ac,
                       av, x);
  if (is_style(holder))
    return style_getvalueof(reinterpret_cast<t_style*>(holder), n, orig, fast_class(x)->name, ac,
                            av, x);
  _attr* hattr = holder == x && n == orig ? attr : attr_of(holder, n);
  if (!hattr) return -1;
  if (attr_isfill(holder, n)) return object_style_fill_getvalueof(holder, n, ac, av);
  StyleAttrInfo* info = attr_info(hattr, false);
  method get = info && info->get ? info->get
               : info && info->dget ? info->dget
                                    : default_accessor(hattr, true);
  if (!get) return -1;
  // The holder may be another object (a patcher, a parent) whose colour a thread is storing:
  // read under the holder's own value lock, not the reader's.
  return read_value(get, holder, hattr, ac, av);
}

long object_style_setter(object* x, void* attrp, long ac, atom* av) {
  auto* attr = static_cast<_attr*>(attrp);
  if (!x || !attr) return 0;
  if (ac > 32767) ac = 32767;
  defer(x, zub::to_method(&style_setter_defer), attr->name, int16_t(ac), av);
  return 0;
}

long object_attr_changed(object* x, symbol* name, long ac, atom* av) {
  long cc = 0;
  atom* cv = nullptr;
  if (object_attr_getvalueof(x, name, &cc, &cv) != ERR_NONE) {
    if (cv) sysmem_freeptr(cv);
    return 1;
  }
  long changed = cc != ac;
  for (long i = 0; !changed && i < ac; ++i) changed = !atom_equal(cv + i, av + i);
  if (cv) sysmem_freeptr(cv);
  return changed;
}

long object_attr_invoke_setter(object* x, void* attrp, long ac, atom* av, long usedefault) {
  auto* attr = static_cast<_attr*>(attrp);
  if (!attr) return -1;
  StyleAttrInfo* info = attr_info(attr, false);
  method set = info && info->set ? info->set : nullptr;
  if (!set && usedefault) set = info && info->dset ? info->dset : default_accessor(attr, false);
  if (!set) return -1;
  return call_setter(set, x, attr, ac, av);
}

// ---- Dumps ----

void style_dumpcolors(object* x, symbol* filename) {
  object* patcher = style_context(x);
  long nb = 0;
  object** boxes = nullptr;
  if (patcher) zub::hook(&zub::gfx::StyleServices::patcher_boxes)(patcher, &nb, &boxes);
  // To a file, the text replaces what the file held in one step.
  const bool tofile = filename && filename != syms().empty;
  std::string text;
  auto emit = [&](const std::string& line) {
    if (tofile) {
      text += line;
      text += '\n';
    } else {
      post("%s", line.c_str());
    }
  };
  for (long b = 0; b < nb; ++b) {
    object* box = boxes[b];
    long n = 0;
    symbol** names = nullptr;
    object_attr_getnames(box, &n, &names);
    std::vector<symbol*> sorted(names, names + n);
    if (names) sysmem_freeptr(names);
    std::sort(sorted.begin(), sorted.end(),
              [](symbol* a, symbol* c) { return std::strcmp(a->name, c->name) < 0; });
    std::string line1 = object_classname(box)->name;
    std::string line2 = line1;
    for (symbol* a : sorted) {
      long sc = 0;
      atom* sv = nullptr;
      if (object_attr_attr_getvalueof(box, a, syms().style, &sc, &sv) != ERR_NONE || sc < 1) {
        if (sv) sysmem_freeptr(sv);
        continue;
      }
      bool rgba = atom_getsym(sv) == syms().rgba;
      sysmem_freeptr(sv);
      if (!rgba) continue;
      line1 += ",";
      line1 += a->name;
      long lc = 0;
      atom* lv = nullptr;
      line2 += ",";
      if (object_attr_attr_getvalueof(box, a, syms().label, &lc, &lv) == ERR_NONE && lc > 0)
        line2 += atom_getsym(lv)->name;
      if (lv) sysmem_freeptr(lv);
    }
    emit(line1);
    emit(line2);
  }
  if (tofile && zub::atomicfile_write(path_getdefault(), filename->name, text.data(), text.size()))
    object_error(x, "cannot write %s", filename->name);
  if (boxes) sysmem_freeptr(boxes);
}
