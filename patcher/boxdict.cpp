#include "patcher/boxdict.h"
#include "patcher/textfield.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/internal.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// What a class declares for one attribute, read once per class: whether it is saved, its
// declared default and whether the object defaults decide.
struct SavedAttr {
  symbol* name;
  void* attr = nullptr;  // the class's attribute object
  method get = nullptr;  // its getter, when of a kernel attribute class
  bool array = false;    // an array attribute: a single value is written as an array too
  bool save = false;
  bool has_default = false;
  bool has_defaultname = false;
  bool frozen = false;
  bool autofrozen = false;
  bool attr_attr_save = false;  // its own attributes are saved with the box
  // Whether the attribute has a "defaultattr" attribute, which the question of inheritance asks
  // of every saved attribute of every box: known for the kernel's attribute classes, whose
  // attributes come only from the tables the attribute generation follows.
  bool defaultattr_known = false;
  bool has_defaultattr = false;
  std::vector<atom> def;
};

// Every attribute of a class in the order its table gives them, as long as no attribute or
// attribute of an attribute changed (the kernel's attribute generation).
struct ClassSave {
  uint64_t generation = 0;
  // The class answers names or attributes through methods of its own (or none at all): those
  // are asked by name for each box.
  bool names_by_method = false;
  std::vector<SavedAttr> attrs;
  // The attributes the class saves or freezes: all a box without attributes of its own writes.
  std::vector<size_t> saved;
  // The attributes whose own attributes the class saves: all such a box collects.
  std::vector<size_t> attr_attr_saved;
  // The class's attributes that the write of a box reads by name besides its walk of the table
  // (null: the class has none).
  void* realclass = nullptr;
  void* jspainterfile = nullptr;
  void* valueof = nullptr;
};

std::mutex g_cache_lock;
std::unordered_map<zubclass*, std::shared_ptr<const ClassSave>>& cache() {
  static std::unordered_map<zubclass*, std::shared_ptr<const ClassSave>> c;
  return c;
}

std::vector<atom> attr_attr_atoms(zubclass* c, symbol* attr, symbol* name) {
  long ac = 0;
  atom* av = nullptr;
  std::vector<atom> out;
  if (class_attr_attr_getvalueof(c, attr, name, &ac, &av) == ERR_NONE && av)
    out.assign(av, av + ac);
  if (av) sysmem_freeptr(av);
  return out;
}

long attr_attr_long(zubclass* c, symbol* attr, symbol* name) {
  std::vector<atom> v = attr_attr_atoms(c, attr, name);
  return v.empty() ? 0 : atom_getlong(&v[0]);
}

std::shared_ptr<const ClassSave> build_class_save(zubclass* c, uint64_t generation) {
  auto cs = std::make_shared<ClassSave>();
  cs->generation = generation;
  cs->names_by_method = (c->flags & CLASSFLAG_NOATTRMESSAGES) ||
                        class_fastmess(c, gensym("attr_getnames")) ||
                        class_fastmess(c, gensym("attr_get"));
  long n = 0;
  symbol** keys = nullptr;
  if (c->attributes && hashtab_getkeys(c->attributes, &n, &keys) == ERR_NONE) {
    for (long i = 0; i < n; ++i) {
      SavedAttr a;
      a.name = keys[i];
      a.attr = class_attr_get(c, a.name);
      a.get = zub::attr_getter(a.attr);
      a.array = a.attr && object_classname_compare(a.attr, gensym("attr_offset_array"));
      a.save = attr_attr_long(c, a.name, gensym("save")) != 0;
      a.frozen = attr_attr_long(c, a.name, gensym("frozen")) != 0;
      a.autofrozen = attr_attr_long(c, a.name, gensym("autofrozen")) != 0;
      a.attr_attr_save = attr_attr_long(c, a.name, gensym("attr_attr_save")) != 0;
      a.def = attr_attr_atoms(c, a.name, gensym("default"));
      a.has_default = !a.def.empty();
      a.has_defaultname = class_attr_attr_get(c, a.name, gensym("defaultname")) != nullptr;
      a.defaultattr_known = a.attr && zub::attr_is_plain(a.attr, false);
      a.has_defaultattr =
          a.defaultattr_known && class_attr_attr_get(c, a.name, gensym("defaultattr")) != nullptr;
      if (a.save || a.frozen) cs->saved.push_back(cs->attrs.size());
      if (a.attr_attr_save) cs->attr_attr_saved.push_back(cs->attrs.size());
      cs->attrs.push_back(std::move(a));
    }
    if (keys) sysmem_freeptr(keys);
  }
  cs->realclass = class_attr_get(c, syms().realclass);
  cs->jspainterfile = class_attr_get(c, syms().jspainterfile);
  cs->valueof = class_attr_get(c, gensym("valueof"));
  return cs;
}

std::shared_ptr<const ClassSave> class_save(zubclass* c) {
  // Read before building: a change made meanwhile leaves the table stale for the next write.
  uint64_t generation = zub::attr_generation();
  std::lock_guard<std::mutex> lock(g_cache_lock);
  auto& slot = cache()[c];
  if (!slot || slot->generation != generation) slot = build_class_save(c, generation);
  return slot;
}

// The box's own attribute table (attributes it holds apart from its class's), or null.
hashtab* own_table(t_jbox* b) {
  mobex* m = zub::object_mobex(b);
  return m && m->attributes && hashtab_getsize(m->attributes) > 0 ? m->attributes : nullptr;
}

bool table_has(hashtab* t, symbol* name) {
  void* a = nullptr;
  return t && hashtab_lookup(t, name, &a) == ERR_NONE && a;
}

// The attribute the box finds under `name`, of which `from_table` is the class's as its table
// found it: that one for a box that holds no attributes of its own (`own`), of a class that
// answers no names through a method, while no attribute changed since; else asked by name.
void* box_attr(t_jbox* b, hashtab* own, const ClassSave* cs, void* from_table, symbol* name) {
  if (cs && !own && !cs->names_by_method && zub::attr_generation() == cs->generation)
    return from_table;
  return object_attr_get(b, name);
}

// An attribute's value read once for both the default test and the entry: into a small array,
// or a made one when the value does not fit.
struct Value {
  static constexpr long kRoom = 8;
  atom buf[kRoom];
  atom* av = buf;
  long ac = 0;
  bool ok = false;
  bool read = false;
  Value() = default;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() { release(); }
  void release() {
    if (av && av != buf) sysmem_freeptr(av);
    av = buf;
  }
  void get(object* x, const SavedAttr& a) {
    read = true;
    ac = kRoom;
    zub_err r = zub::attr_getvalueof_found(x, a.attr, a.name, a.get, &ac, &av);
    // A full array may have been cut, and a getter may refuse a room too small.
    if (r == ERR_NONE && ac < kRoom) {
      ok = true;
      return;
    }
    release();
    ac = 0;
    av = nullptr;
    ok = zub::attr_getvalueof_found(x, a.attr, a.name, a.get, &ac, &av) == ERR_NONE;
    if (!av) av = buf;
  }
};

bool same_atoms(long ac, const atom* av, const std::vector<atom>& def) {
  if (size_t(ac) != def.size()) return false;
  for (long i = 0; i < ac; ++i)
    if (!atom_equal(&av[i], &def[size_t(i)])) return false;
  return true;
}

// Whether the current value equals the declared default.
bool equals_default(object* x, symbol* name, const std::vector<atom>& def) {
  atom buf[16];
  long ac = 16;
  atom* av = buf;
  if (object_attr_getvalueof(x, name, &ac, &av) != ERR_NONE) return false;
  bool same = same_atoms(ac, av, def);
  if (av != buf) sysmem_freeptr(av);
  return same;
}

bool defaults_decide(object* x, symbol* name) {
  return zub::hook(&zub::patcher::ShellServices::defaults_comparevalue)(x, name);
}

bool imprint(t_jbox* b) {
  static symbol* const name = gensym("imprint");
  t_jpatcher* p = b->b_patcher;
  if (!p || !object_attr_get(p, name)) return false;
  return object_attr_getlong(p, name) != 0;
}

// Writes one attribute: unless frozen or imprinted, not at its default.
void write_attr(t_jbox* b, dictionary* d, symbol* name, bool frozen, bool imprinted,
                bool is_default) {
  if (!frozen && !imprinted && is_default) return;
  dictionary_appendattribute_frozen(d, name, name, frozen ? 1 : 0, reinterpret_cast<object*>(b));
}

struct Pass {
  t_jbox* b;
  dictionary* d;
  bool imprinted;
  hashtab* own;  // the box's own attributes, or null
  std::vector<symbol*> handfrozen;
  uint64_t generation = 0;  // the attribute generation of the class's table
};

// An attribute the box holds itself: its own attributes of attributes decide.
void own_pass_one(Pass& ps, symbol* name) {
  object* box = reinterpret_cast<object*>(ps.b);
  bool save = object_attr_attr_getlong(box, name, gensym("save")) != 0;
  bool frozen = object_attr_attr_getlong(box, name, gensym("frozen")) != 0;
  bool autofrozen = object_attr_attr_getlong(box, name, gensym("autofrozen")) != 0;
  if (!save && !frozen) return;
  // A value the box takes from its style, patcher or the global style is not its own to save.
  if (!frozen) {
    if (zub::hook(&zub::patcher::StyleServices::attr_getinherited)(box, name, nullptr)) return;
  }
  bool is_default = !frozen && !ps.imprinted && jbox_isdefaultattribute(box, name) != 0;
  write_attr(ps.b, ps.d, name, frozen, ps.imprinted, is_default);
  if (frozen && !autofrozen) ps.handfrozen.push_back(name);
}

// One attribute of the class table.
void class_pass_one(Pass& ps, const SavedAttr& a) {
  if (table_has(ps.own, a.name)) return own_pass_one(ps, a.name);
  if (!a.save && !a.frozen) return;
  object* box = reinterpret_cast<object*>(ps.b);
  if (a.frozen) {
    write_attr(ps.b, ps.d, a.name, true, ps.imprinted, false);
    if (!a.autofrozen) ps.handfrozen.push_back(a.name);
    return;
  }
  // The default test comes before the question of inheritance: an attribute at its default is
  // left out either way, and most are.
  Value v;
  if (!ps.imprinted) {
    bool is_default = false;
    if (a.has_defaultname) {
      is_default = defaults_decide(box, a.name);
    } else if (a.has_default) {
      v.get(box, a);
      is_default = v.ok && same_atoms(v.ac, v.av, a.def);
    }
    if (is_default) return;
  }
  // A value the box takes from its style, patcher or the global style is not its own to save.
  // The box holds no attribute of this name: it finds the class's, whose "defaultattr" the table
  // tells while no attribute changed since (a getter run above may have changed one).
  const bool* has_defaultattr =
      a.defaultattr_known && zub::attr_generation() == ps.generation ? &a.has_defaultattr : nullptr;
  if (zub::hook(&zub::patcher::StyleServices::attr_getinherited)(box, a.name, has_defaultattr))
    return;
  if (!v.read) v.get(box, a);
  if (!v.ok) return;
  if (v.ac == 1 && !a.array)
    dictionary_appendatom_flags(ps.d, a.name, v.av, DICTIONARY_ENTRY_NOFREE);
  else
    dictionary_appendattributevalue(ps.d, a.name, a.attr, v.ac, v.av);
}

// The instance attributes (the box's obex "attributes" table).
hashtab* instance_table(t_jbox* b) {
  static symbol* const attributes = gensym("attributes");
  void* t = nullptr;
  if (object_obex_lookup(b, attributes, &t) != ERR_NONE) return nullptr;
  return static_cast<hashtab*>(t);
}

std::vector<symbol*> instance_names(t_jbox* b, const char* flag) {
  std::vector<symbol*> out;
  hashtab* t = instance_table(b);
  if (!t) return out;
  long n = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(t, &n, &keys) != ERR_NONE) return out;
  for (long i = 0; i < n; ++i)
    if (object_attr_attr_getlong(b, keys[i], gensym(flag))) out.push_back(keys[i]);
  if (keys) sysmem_freeptr(keys);
  return out;
}

}  // namespace

long jbox_isdefaultattribute(object* x, symbol* name) {
  if (!x || !name || !object_attr_get(x, name)) return 0;
  std::vector<atom> def;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_attr_get(x, name, gensym("defaultname"))) return defaults_decide(x, name) ? 1 : 0;
  if (object_attr_attr_getvalueof(x, name, gensym("default"), &ac, &av) != ERR_NONE || !av)
    return 0;
  def.assign(av, av + ac);
  sysmem_freeptr(av);
  return equals_default(x, name, def) ? 1 : 0;
}

namespace {
void append_parameters(t_jbox* b, dictionary* d, zubclass* c, const ClassSave* cs, hashtab* own);
void append_attrattributes(t_jbox* b, dictionary* d, zubclass* c, const ClassSave* cs);

// jbox_appendattributes with the box's class's table taken already.
void append_attributes(t_jbox* b, dictionary* d, zubclass* c,
                       const std::shared_ptr<const ClassSave>& cs) {
  Pass ps{b, d, imprint(b), own_table(b), {}};
  if (cs) {
    ps.generation = cs->generation;
    if (ps.own) {
      for (const SavedAttr& a : cs->attrs) class_pass_one(ps, a);
    } else {
      for (size_t i : cs->saved) class_pass_one(ps, cs->attrs[i]);
    }
  }
  // Instance attributes.
  std::vector<symbol*> inst = instance_names(b, "instanceattr");
  if (!inst.empty()) {
    dictionary* sub = dictionary_new();
    for (symbol* name : inst) {
      bool frozen = object_attr_attr_getlong(b, name, gensym("frozen")) != 0;
      dictionary_appendattribute_frozen(sub, name, name, frozen ? 1 : 0,
                                        reinterpret_cast<object*>(b));
    }
    dictionary_readonly(sub, 1);
    dictionary_appenddictionary(d, gensym("instance_attributes"), reinterpret_cast<object*>(sub));
  }
  // Placeholders keep the attributes of the missing class.
  if (b->b_bogus) {
    for (symbol* name : instance_names(b, "bogus")) {
      bool is_default = !ps.imprinted && jbox_isdefaultattribute(reinterpret_cast<object*>(b), name);
      write_attr(b, d, name, false, ps.imprinted, is_default);
    }
  }
  if (!ps.handfrozen.empty()) {
    std::vector<atom> names(ps.handfrozen.size());
    for (size_t i = 0; i < names.size(); ++i) atom_setsym(&names[i], ps.handfrozen[i]);
    dictionary_appendatoms(d, gensym("frozen_box_attributes"), long(names.size()), names.data());
  }
  append_parameters(b, d, c, cs.get(), ps.own);
}

}  // namespace

void jbox_appendattributes(t_jbox* b, dictionary* d) {
  if (!b || !d) return;
  // The class's table is taken once for both passes over its attributes: each take locks the
  // shared cache.
  zubclass* c = object_class(b);
  std::shared_ptr<const ClassSave> cs = c ? class_save(c) : nullptr;
  append_attributes(b, d, c, cs);
}

void jbox_appendparameters(t_jbox* b, dictionary* d) {
  if (!b || !d) return;
  zubclass* c = object_class(b);
  std::shared_ptr<const ClassSave> cs = c ? class_save(c) : nullptr;
  append_parameters(b, d, c, cs.get(), own_table(b));
}

namespace {

void append_parameters(t_jbox* b, dictionary* d, zubclass* c, const ClassSave* cs, hashtab* own) {
  static symbol* const valueof = gensym("valueof");
  static symbol* const save = gensym("save");
  if (box_attr(b, own, cs, cs ? cs->valueof : nullptr, valueof) &&
      object_attr_attr_getlong(b, valueof, save))
    dictionary_appendattribute(d, valueof, valueof, reinterpret_cast<object*>(b));
  append_attrattributes(b, d, c, cs);
}

}  // namespace

namespace {

// The saved attributes of the attribute `name` of the box, added to the collection as one
// dictionary when there are any.
void collect_attr_attributes(t_jbox* b, symbol* name, dictionary*& collection) {
  static symbol* const save = gensym("save");
  void* attr = object_attr_get(b, name);
  if (!attr) return;
  if (!collection) collection = dictionary_new();
  jbox_appendobjectattributes(static_cast<object*>(attr), collection, save, 0, name);
}

}  // namespace

void jbox_appendobjectattributes(object* x, dictionary* d, symbol* flag, long frozen,
                                 symbol* key) {
  if (!x || !d || !flag || !key) return;
  long an = 0;
  symbol** anames = nullptr;
  if (object_attr_getnames(x, &an, &anames) != ERR_NONE) return;
  dictionary* sub = nullptr;
  for (long j = 0; j < an; ++j) {
    if (!object_attr_attr_getlong(x, anames[j], flag)) continue;
    if (!sub) sub = dictionary_new();
    dictionary_appendattribute_frozen(sub, anames[j], anames[j], frozen ? 1 : 0, x);
  }
  if (anames) sysmem_freeptr(anames);
  if (!sub) return;
  dictionary_readonly(sub, 1);
  dictionary_appenddictionary(d, key, reinterpret_cast<object*>(sub));
}

void jbox_appendattrattributes(t_jbox* b, dictionary* d) {
  if (!b || !d) return;
  zubclass* c = object_class(b);
  std::shared_ptr<const ClassSave> cs = c ? class_save(c) : nullptr;
  append_attrattributes(b, d, c, cs.get());
}

namespace {

void append_attrattributes(t_jbox* b, dictionary* d, zubclass* c, const ClassSave* cs) {
  dictionary* collection = nullptr;
  // Looked up once: every attribute of every box written asks.
  static symbol* const attr_attr_save = gensym("attr_attr_save");
  if (cs && !cs->names_by_method) {
    // The names in the order object_attr_getnames gives them (the class's, then the box's own
    // the class lacks), the class's answers taken from its table unless the box overrides them.
    hashtab* own = own_table(b);
    if (own) {
      for (const SavedAttr& a : cs->attrs) {
        bool saved = table_has(own, a.name)
                         ? object_attr_attr_getlong(b, a.name, attr_attr_save) != 0
                         : a.attr_attr_save;
        if (saved) collect_attr_attributes(b, a.name, collection);
      }
    } else {
      for (size_t i : cs->attr_attr_saved)
        collect_attr_attributes(b, cs->attrs[i].name, collection);
    }
    long n = 0;
    symbol** keys = nullptr;
    if (own && hashtab_getkeys(own, &n, &keys) == ERR_NONE) {
      for (long i = 0; i < n; ++i)
        if (!class_attr_get(c, keys[i]) && object_attr_attr_getlong(b, keys[i], attr_attr_save))
          collect_attr_attributes(b, keys[i], collection);
    }
    if (keys) sysmem_freeptr(keys);
  } else {
    long n = 0;
    symbol** names = nullptr;
    if (object_attr_getnames(b, &n, &names) != ERR_NONE) return;
    for (long i = 0; i < n; ++i)
      if (object_attr_attr_getlong(b, names[i], attr_attr_save))
        collect_attr_attributes(b, names[i], collection);
    if (names) sysmem_freeptr(names);
  }
  if (!collection) return;
  jbox_removedefaultattributes(reinterpret_cast<object*>(b), collection);
  if (dictionary_getentrycount(collection) > 0)
    dictionary_appenddictionary(d, gensym("saved_attribute_attributes"),
                                reinterpret_cast<object*>(collection));
  else
    object_free(collection);
}

}  // namespace

void jbox_removedefaultattributes(object* x, dictionary* d) {
  if (!x || !d) return;
  for (const auto& e : zub::dictionary_entries(d)) {
    if (!object_attr_get(x, e.key)) continue;
    object* sub = nullptr;
    if (dictionary_entryisdictionary(d, e.key) &&
        dictionary_getdictionary(d, e.key, &sub) == ERR_NONE && sub) {
      void* attr = object_attr_get(x, e.key);
      auto* sd = reinterpret_cast<dictionary*>(sub);
      for (const auto& f : zub::dictionary_entries(sd))
        if (jbox_isdefaultattribute(static_cast<object*>(attr), f.key))
          dictionary_deleteentry(sd, f.key);
      if (dictionary_getentrycount(sd) == 0) dictionary_deleteentry(d, e.key);
    } else if (jbox_isdefaultattribute(x, e.key)) {
      dictionary_deleteentry(d, e.key);
    }
  }
}

namespace {

// Whether the box can show a patcher view inside itself: it says so when asked.
bool shows_patcher_view(t_jbox* b) {
  static symbol* const candisplayview = gensym("candisplayview");
  return zgetfn(b, candisplayview) && object_method(b, candisplayview);
}

// A box with a text field and no text atoms saves the field's text; a text that takes two lines
// or more at the box's width saves its line count (for each of the two widths). A field marked
// "dontsave" saves neither.
void append_textfield_text(t_jbox* b, dictionary* d, bool text_too) {
  static symbol* const dontsave = gensym("dontsave");
  static symbol* const getptr = gensym("getptr");
  static symbol* const linecount = gensym("linecount");
  static symbol* const presentation_linecount = gensym("presentation_linecount");
  object* field = b->b_textfield;
  if (!field) return;
  // Read from the field's record when it is one of ours: every object box passes here.
  char skip = 0;
  if (!zub::patcher::textfield_read_dontsave(field, &skip)) skip = object_attr_getlong(field, dontsave) ? 1 : 0;
  if (skip) return;
  if (text_too) {
    const char* text = static_cast<const char*>(object_method(field, getptr));
    if (text && *text) dictionary_appendstring(d, syms().text, text);
  }
  auto lines_at = [&](double width) -> long {
    double height = 0, minwidth = 0, minheight = 0;
    long lines = 0;
    if (!zub::hook(&zub::patcher::ViewServices::textfield_layout)(field, width, &height, &lines,
                                                                  &minwidth, &minheight))
      return 0;
    return lines;
  };
  const long patching = lines_at(b->b_patching_rect.width);
  if (patching >= 2) dictionary_appendlong(d, linecount, patching);
  const t_rect& pr = b->b_presentation_rect;
  if (pr.width > 0 && pr.height > 0) {
    const long presentation = lines_at(pr.width);
    if (presentation >= 2) dictionary_appendlong(d, presentation_linecount, presentation);
  }
}

}  // namespace

void jbox_append_boxview_attributes(t_jbox* b, dictionary* d) {
  if (!b || !d || !shows_patcher_view(b)) return;
  zub::hook(&zub::patcher::ViewServices::boxview_appendattributes)(b, d);
}

void jbox_appendattributes_cb(symbol* name, void* context) {
  if (name && context) own_pass_one(*static_cast<Pass*>(context), name);
}

long jbox_appendtodictionary(t_jbox* b, dictionary* d) {
  if (!b || !d) return 0;
  const Syms& k = syms();
  object* box = reinterpret_cast<object*>(b);
  symbol* cls = object_classname(box);
  // The class's table is taken once for the whole box: each take locks the shared cache.
  zubclass* c = object_class(box);
  std::shared_ptr<const ClassSave> cs = c ? class_save(c) : nullptr;
  hashtab* own = own_table(b);
  if (void* attr = box_attr(b, own, cs.get(), cs ? cs->realclass : nullptr, k.realclass)) {
    atom a;
    atom* av = &a;
    long ac = 1;
    if (zub::attr_getvalueof_found(box, attr, k.realclass, nullptr, &ac, &av) == ERR_NONE &&
        ac > 0 && av) {
      symbol* real = atom_getsym(av);
      if (real && real != k.empty) cls = real;
    }
    if (av && av != &a) sysmem_freeptr(av);
  }
  dictionary_appendsym(d, k.zubclass, cls);
  if (b->b_hint) dictionary_appendsym(d, k.hint, gensym(b->b_hint));
  if (b->b_annotation) dictionary_appendsym(d, k.annotation, gensym(b->b_annotation));
  if (b->b_varname && b->b_varname != k.empty) dictionary_appendsym(d, k.varname, b->b_varname);
  if (b->b_prototypename && b->b_prototypename != k.empty)
    dictionary_appendsym(d, k.prototypename, b->b_prototypename);
  if (shows_patcher_view(b)) jbox_append_boxview_attributes(b, d);
  // The text.
  if (b->b_boxatoms) {
    bool frozen_written = false;
    if (b->b_patcher && b->b_patcher->p_save_frozen_text && zub::object_own_attr(box, k.frozen_text)) {
      if (auto* str = static_cast<_string*>(object_attr_getobj(box, k.frozen_text))) {
        dictionary_appendstring(d, k.text, string_getptr(str));
        frozen_written = true;
      }
    }
    if (!frozen_written && b->b_boxatoms->count > 0) {
      char** h = sysmem_newhandle(0);
      long len = 0;
      if (h && atombuf_totext_flags(b->b_boxatoms, h, &len, b->b_objecttextform ? 3 : 0) == 0 &&
          len > 0) {
        std::string text(*h, size_t(len));
        while (!text.empty() && text.back() == '\0') text.pop_back();
        if (!text.empty()) dictionary_appendstring(d, k.text, text.c_str());
      }
      if (h) sysmem_freehandle(h);
    }
  }
  if (b->b_textfield) append_textfield_text(b, d, !b->b_boxatoms);
  // A getter run since (the real class's) may have changed attributes: the table is taken
  // again then, as the attribute pass takes it.
  if (cs && cs->generation != zub::attr_generation()) cs = class_save(c);
  append_attributes(b, d, c, cs);
  // Read through the attribute found, as the class name above: a second look-up by name costs
  // as much as the read.
  symbol* painter = nullptr;
  if (void* attr = box_attr(b, own, cs.get(), cs ? cs->jspainterfile : nullptr, k.jspainterfile)) {
    atom a;
    atom_setlong(&a, 0);
    atom* av = &a;
    long ac = 1;
    if (zub::attr_getvalueof_found(box, attr, k.jspainterfile, nullptr, &ac, &av) == ERR_NONE &&
        ac > 0 && av)
      painter = atom_getsym(av);
    if (av && av != &a) sysmem_freeptr(av);
  }
  if (painter && painter != k.empty) dictionary_appendsym(d, k.jspainterfile, painter);
  object* obj = jbox_getobject(b);
  static symbol* const jsave_sym = gensym("jsave");
  if (method jsave = zgetfn(obj, jsave_sym))
    return long(zub::invoke<intptr_t>(jsave, obj, d));
  return 0;
}

// ---- reading ----

namespace {

// The keys every box read asks for, interned once.
struct ReadingKeys {
  symbol* instance_attributes = gensym("instance_attributes");
  symbol* frozen_box_attributes = gensym("frozen_box_attributes");
  symbol* frozen_pendingattrs = gensym("frozen_pendingattrs");
  symbol* saved_attribute_attributes = gensym("saved_attribute_attributes");
};
const ReadingKeys& reading_keys() {
  static const ReadingKeys k;
  return k;
}

}  // namespace

bool zub::patcher::box_holds_pending_lists(t_jbox* b) {
  zubclass* c = b ? object_class(b) : nullptr;
  if (!c) return true;  // unsure: the steps check for themselves
  hashtab* store = zub::obex_live(b, c);
  if (!store) return false;
  const ReadingKeys& keys = reading_keys();
  void* found = nullptr;
  return hashtab_lookup(store, keys.frozen_pendingattrs, &found) == ERR_NONE ||
         hashtab_lookup(store, keys.saved_attribute_attributes, &found) == ERR_NONE;
}

void jbox_getinstanceattributes(t_jbox* b, dictionary* d) {
  const ReadingKeys& keys = reading_keys();
  if (!b || !d) return;
  object* sub = nullptr;
  if (dictionary_getdictionary(d, keys.instance_attributes, &sub) != ERR_NONE || !sub) return;
  auto* sd = reinterpret_cast<dictionary*>(sub);
  for (const auto& e : zub::dictionary_entries(sd)) {
    if (!e.key) continue;
    void* attr = attribute_new(e.key->name, nullptr, 0x300, nullptr, nullptr);
    if (!attr) continue;
    if (object_addattr(b, attr) != ERR_NONE) {
      object_free(attr);
      continue;
    }
    object_attr_addattr_format(b, e.key->name, "instanceattr", gensym("long"), 0, "l", 1L);
    dictionary_getattribute(sd, e.key, e.key, reinterpret_cast<object*>(b));
  }
}

void jbox_markattributefrozen(t_jbox* b, symbol* name) {
  const ReadingKeys& keys = reading_keys();
  if (!b || !name) return;
  void* list = nullptr;
  if (object_obex_lookup(b, keys.frozen_pendingattrs, &list) != ERR_NONE || !list) {
    list = linklist_new();
    linklist_flags(static_cast<linklist*>(list), LINKLIST_NOMESSAGES);
    object_obex_store(b, keys.frozen_pendingattrs, list);
  }
  linklist_append(static_cast<linklist*>(list), name);
}

void jbox_markfrozenattributes(t_jbox* b, dictionary* d) {
  const ReadingKeys& keys = reading_keys();
  if (!b || !d) return;
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms_ext(d, keys.frozen_box_attributes, 1, &ac, &av) != ERR_NONE) return;
  for (long i = 0; i < ac; ++i) jbox_markattrfrozen_cb(&av[i], b);
}

void jbox_markattrfrozen_cb(atom* a, t_jbox* b) {
  if (!a || !b) return;
  if (a->type == ATYPE_SYMBOL) {
    jbox_markattributefrozen(b, a->value.w_sym);
  } else if (a->type == ATYPE_OBJECT && a->value.w_obj &&
             object_classname(a->value.w_obj) == gensym("string")) {
    const char* text = string_getptr(reinterpret_cast<_string*>(a->value.w_obj));
    if (text && *text) jbox_markattributefrozen(b, gensym(text));
  }
}

void jbox_process_frozen_pendingattrs_cb(symbol* name, t_jbox* b) {
  if (!name || !b || !object_attr_get(b, name)) return;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(b, name, &ac, &av) == ERR_NONE) {
    object_attr_addattr_format(b, name->name, "frozen", gensym("char"), 0, "c", 1);
    object_attr_addattr_atoms(b, name->name, "freezevalue", gensym("atom"), 0, ac, av);
  }
  if (av) sysmem_freeptr(av);
}

void jbox_process_frozen_pendingattrs(t_jbox* b) {
  const ReadingKeys& keys = reading_keys();
  void* list = nullptr;
  if (!b || object_obex_lookup(b, keys.frozen_pendingattrs, &list) != ERR_NONE || !list) return;
  auto* l = static_cast<linklist*>(list);
  for (llelem* e = l->head; e; e = e->next) jbox_process_frozen_pendingattrs_cb(static_cast<symbol*>(e->thing), b);
  object_obex_chuck(b, keys.frozen_pendingattrs);
  object_free(l);
}

void jbox_cacheattrattributes(t_jbox* b, dictionary* d) {
  const ReadingKeys& keys = reading_keys();
  if (!b || !d) return;
  object* sub = nullptr;
  if (dictionary_getdictionary(d, keys.saved_attribute_attributes, &sub) != ERR_NONE || !sub)
    return;
  dictionary* copy = dictionary_clone(reinterpret_cast<dictionary*>(sub));
  if (!copy) return;
  atom* args = nullptr;
  long nargs = 0;
  if (b->b_patcher && zub::object_own_attr(b->b_patcher, syms().arguments))
    object_attr_getvalueof(b->b_patcher, syms().arguments, &nargs, &args);
  object* valueof = nullptr;
  if (nargs > 0 && dictionary_getdictionary(copy, gensym("valueof"), &valueof) == ERR_NONE &&
      valueof) {
    auto* vd = reinterpret_cast<dictionary*>(valueof);
    for (const auto& e : zub::dictionary_entries(vd))
      dictionary_replaceargs(vd, e.key, nargs, args, '#', 0, nullptr, nullptr);
  }
  if (args) sysmem_freeptr(args);
  object_obex_store(b, keys.saved_attribute_attributes, copy);
}

void jbox_getattrattributes(t_jbox* b) {
  const ReadingKeys& keys = reading_keys();
  void* kept = nullptr;
  if (!b || object_obex_lookup(b, keys.saved_attribute_attributes, &kept) != ERR_NONE || !kept)
    return;
  auto* d = static_cast<dictionary*>(kept);
  for (const auto& e : zub::dictionary_entries(d)) {
    object* sub = nullptr;
    if (dictionary_getdictionary(d, e.key, &sub) != ERR_NONE || !sub) continue;
    auto* sd = reinterpret_cast<dictionary*>(sub);
    for (const auto& f : zub::dictionary_entries(sd)) {
      long ac = 0;
      atom* av = nullptr;
      if (dictionary_getatoms(sd, f.key, &ac, &av) == ERR_NONE)
        object_attr_attr_setvalueof(b, e.key, f.key, ac, av);
    }
  }
  object_obex_chuck(b, keys.saved_attribute_attributes);
  object_free(d);
}

void jbox_processlegacydefaults(t_jbox* b, dictionary* d, long flags) {
  if (!b || !d) return;
  // Asked for every box of an old document: the names are looked up once.
  static symbol* const legacydefault = gensym("legacydefault");
  static symbol* const legacyexception = gensym("legacyexception");
  static symbol* const legacydefaults = gensym("legacydefaults");
  object* box = reinterpret_cast<object*>(b);
  // Without the class's table there is nothing to add: the keys need no look, nor the document
  // its version (both are only read, so the cheaper question goes first).
  zubclass* c = object_class(box);
  auto* table = static_cast<hashtab*>(c ? class_extra_lookup(c, legacydefaults) : nullptr);
  if (!table || jpatcher_dictionary_modernui(nullptr)) return;
  bool found = false;
  for (const auto& e : zub::dictionary_entries(d)) {
    if (!object_attr_get(box, e.key)) continue;
    if (object_attr_attr_get(box, e.key, legacydefault) &&
        !object_attr_attr_getlong(box, e.key, legacyexception)) {
      found = true;
      break;
    }
  }
  if (!found && !(flags & 1)) return;
  long n = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(table, &n, &keys) != ERR_NONE) return;
  for (long i = 0; i < n; ++i) {
    symbol* attrname = keys[i];
    symbol* key = nullptr;
    if (hashtab_lookupsym(table, attrname, &key) != ERR_NONE || !key) continue;
    if (dictionary_hasentry(d, attrname)) continue;
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_attr_getvalueof(box, attrname, legacydefault, &ac, &av) == ERR_NONE &&
        ac > 0)
      dictionary_appendatoms(d, key, ac, av);
    if (av) sysmem_freeptr(av);
  }
  if (keys) sysmem_freeptr(keys);
}

long jpatcher_dictionary_modernui(dictionary* d) {
  if (!d) {
    d = static_cast<dictionary*>(syms().PD->thing);
    if (!d) return 1;
  }
  static symbol* const appversion = gensym("appversion");
  static symbol* const modernui = gensym("modernui");
  object* app = nullptr;
  if (dictionary_getdictionary(d, appversion, &app) != ERR_NONE || !app) return 0;
  long modern = 0;
  if (dictionary_getlong(reinterpret_cast<dictionary*>(app), modernui, &modern) != ERR_NONE)
    return 0;
  return modern;
}
