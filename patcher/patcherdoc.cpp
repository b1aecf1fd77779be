#include "patcher/patcherdoc.h"
#include "patcher/dependencies.h"
#include "patcher/filewatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxdict.h"
#include "patcher/boxgeom.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/patchline.h"
#include "patcher/patcherstyle.h"
#include "graphics/style.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// Keys of later subsystems, kept as read and written back.
const char* const kKept[] = {"parameters", "snapshot", "autosave", "project",
                             "dependency_cache"};

t_jpatcher* g_outermost_write = nullptr;

void put_long(dictionary* d, const char* key, long v) {
  dictionary_appendlong(d, gensym(key), v);
}
void put_float(dictionary* d, const char* key, double v) {
  dictionary_appendfloat(d, gensym(key), v);
}
void put_sym(dictionary* d, const char* key, symbol* v) {
  dictionary_appendsym(d, gensym(key), v ? v : syms().empty);
}
void put_doubles(dictionary* d, const char* key, const double* v, int n) {
  atom a[4];
  for (int i = 0; i < n; ++i) atom_setfloat(&a[i], v[i]);
  dictionary_appendatoms(d, gensym(key), n, a);
}
void put_rect(dictionary* d, const char* key, const t_rect& r) {
  const double v[4] = {r.x, r.y, r.width, r.height};
  put_doubles(d, key, v, 4);
}
void put_color(dictionary* d, const char* key, const t_jrgba& c) {
  const double v[4] = {c.red, c.green, c.blue, c.alpha};
  put_doubles(d, key, v, 4);
}

bool get_doubles(dictionary* d, const char* key, double* out, long n, long* got = nullptr) {
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, gensym(key), &ac, &av) != ERR_NONE) return false;
  if (got) *got = ac;
  if (ac < n) return false;
  for (long i = 0; i < n; ++i) out[i] = atom_getfloat(&av[i]);
  return true;
}

bool same_color(const t_jrgba& a, const t_jrgba& b) {
  return float(a.red) == float(b.red) && float(a.green) == float(b.green) &&
         float(a.blue) == float(b.blue) && float(a.alpha) == float(b.alpha);
}

// Applies an entry to the patcher attribute of the same name, when present.
void attr_from(t_jpatcher* p, dictionary* d, const char* key, const char* attr = nullptr) {
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, gensym(key), &ac, &av) != ERR_NONE) return;
  object_attr_setvalueof(p, gensym(attr ? attr : key), ac, av);
}

using ArrayRecord = t_jpatcher_arrayrecord;

// Keeps an object's entry in the array, when it has room.
void keep_entry(dictionary* outer, ArrayRecord* r) {
  if (r->count < r->capacity) {
    atom_setobj(&r->array[r->count++], outer);
  } else {
    post("jpatcher_appendobjtoatomarray: overflow");
    object_free(outer);
  }
}

// An entry of a box or cord array: a new read-only dictionary holding under `key` a new
// read-only empty dictionary, answered in *inner. Both are new and held by nobody, so the inner
// one is stored and linked without the circle check's walk. Null when there is no memory.
dictionary* new_entry(symbol* key, dictionary** inner) {
  dictionary* outer = dictionary_new();
  dictionary* held = dictionary_new();
  atom wrap[2];
  atom_setsym(&wrap[0], key);
  atom_setobj(&wrap[1], reinterpret_cast<object*>(held));
  if (!outer || !held || !zub::dictionary_fill_new(outer, wrap, 2, false)) {
    if (outer) object_free(outer);
    if (held) object_free(held);
    return nullptr;
  }
  dictionary_readonly(outer, 1);
  dictionary_readonly(held, 1);
  object* link[2] = {reinterpret_cast<object*>(held), reinterpret_cast<object*>(outer)};
  zub::holders_link_pairs(link, 1);
  *inner = held;
  return outer;
}

void store_array(dictionary* d, const char* key, ArrayRecord& r) {
  atomarray* arr = atomarray_new(0, nullptr);
  if (!arr) return;
  // The entries were made for the array alone: they go with it.
  atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
  // The array goes in empty and is filled afterwards: a full one would make the dictionary walk
  // every entry to be sure it does not come to hold itself, and fresh entries cannot hold it.
  if (dictionary_appendobject(d, gensym(key), reinterpret_cast<object*>(arr)) != ERR_NONE) {
    object_free(arr);
    for (long i = 0; i < r.count; ++i) object_free(atom_getobj(&r.array[i]));
    return;
  }
  // The array owns the entries it holds.
  if (r.count > 0) atomarray_setatoms(arr, r.count, r.array);
}

// Declared dependencies: name and four-character type.
struct Dependency {
  symbol* name;
  uint32_t type;
};

linklist* dependency_list(t_jpatcher* p, bool make) {
  if (!p->p_dependencies && make) {
    linklist* l = linklist_new();
    linklist_flags(l, LINKLIST_FREEPTR);
    p->p_dependencies = reinterpret_cast<object*>(l);
  }
  return reinterpret_cast<linklist*>(p->p_dependencies);
}

dictionary* kept_extras(t_jpatcher* p, bool make) {
  void* d = nullptr;
  if (object_obex_lookup(p, gensym("##documentextras##"), &d) == ERR_NONE && d)
    return static_cast<dictionary*>(d);
  if (!make) return nullptr;
  dictionary* made = dictionary_new();
  object_obex_store(p, gensym("##documentextras##"), made);
  return made;
}

void write_kept(t_jpatcher* p, dictionary* pd, const char* key) {
  dictionary* extras = kept_extras(p, false);
  atom a;
  if (!extras || dictionary_getatom(extras, gensym(key), &a) != ERR_NONE) return;
  if (a.type == ATYPE_OBJECT && a.value.w_obj) {
    if (object* copy = static_cast<object*>(object_clone(a.value.w_obj)))
      dictionary_appendobject(pd, gensym(key), copy);
  } else {
    dictionary_appendatom(pd, gensym(key), &a);
  }
}

void read_doc(t_jpatcher* p, dictionary* d) { jpatcher_fromdictionary(p, d); }

void* moniker_or_obj(t_jpatcher* p, atom* a) {
  void* o = atom_getobj(a);
  return jpatcher_objectformoniker(p, o);
}

}  // namespace

namespace zub::patcher {

void document_init() { document_reader() = &read_doc; }

}  // namespace zub::patcher

long jpatcher_appendappversiontodictionary(dictionary* d) {
  if (!d) return -1;
  dictionary* v = dictionary_new();
  if (!v) return -1;
  long word = zubversion();
  dictionary_appendlong(v, gensym("major"), (word >> 8) & 15);
  dictionary_appendlong(v, gensym("minor"), (word >> 4) & 15);
  dictionary_appendlong(v, gensym("revision"), word & 15);
  dictionary_appendsym(v, gensym("architecture"), gensym("x86"));
  dictionary_appendlong(v, gensym("modernui"), 1);
  dictionary_appenddictionary(d, gensym("appversion"), reinterpret_cast<object*>(v));
  return 0;
}

void jpatcher_appendobjtoatomarray(object* obj, t_jpatcher_arrayrecord* r) {
  if (!obj || !r || !r->key || (r->capacity > 0 && !r->array)) return;
  dictionary* inner = nullptr;
  dictionary* outer = new_entry(r->key, &inner);
  if (!outer) return;
  static symbol* const append = gensym("appendtodictionary");
  object_method(obj, append, inner);
  keep_entry(outer, r);
}

void jpatcher_doappendboxestodictionary(t_jpatcher* p, dictionary* d, long onlymarked) {
  if (!p || !d) return;
  long capacity = 0;
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (e->thing && (!onlymarked || jbox_ismarked(static_cast<t_jbox*>(e->thing)))) ++capacity;
  std::vector<atom> array(size_t(capacity > 0 ? capacity : 1));
  ArrayRecord r{p, gensym("box"), 0, array.data(), int32_t(capacity)};
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->tail; e; e = e->prev) {
      auto* b = static_cast<t_jbox*>(e->thing);
      if (b && (!onlymarked || jbox_ismarked(b)))
        jpatcher_appendobjtoatomarray(reinterpret_cast<object*>(b), &r);
    }
  store_array(d, "boxes", r);
}

namespace {
bool line_marked(t_jpatchline* x) { return x->marked != 0; }
}  // namespace

void jpatcher_doappendlinestodictionary(t_jpatcher* p, dictionary* d, long onlymarked) {
  if (!p || !d) return;
  long capacity = 0;
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next)
      if (e->thing && (!onlymarked || line_marked(static_cast<t_jpatchline*>(e->thing))))
        ++capacity;
  std::vector<atom> array(size_t(capacity > 0 ? capacity : 1));
  ArrayRecord r{p, gensym("patchline"), 0, array.data(), int32_t(capacity)};
  const zub::patcher::CordImprint imprint(p);
  // A cord's write reads its record, both boxes and its outlet, which lie far apart and seldom
  // in the cache: each cord's record is asked for two cords ahead and the rest one ahead, so
  // that they come in while the cords before are written.
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next) {
      if (llelem* next = e->next) {
        if (next->thing)
          zub::patcher::cord_write_prefetch(static_cast<t_jpatchline*>(next->thing), true);
        if (llelem* after = next->next; after && after->thing)
          zub::patcher::cord_write_prefetch(static_cast<t_jpatchline*>(after->thing), false);
      }
      auto* x = static_cast<t_jpatchline*>(e->thing);
      if (!x || (onlymarked && !line_marked(x))) continue;
      dictionary* inner = nullptr;
      dictionary* outer = new_entry(r.key, &inner);
      if (!outer) continue;
      zub::patcher::cord_write_new(x, inner, imprint);
      keep_entry(outer, &r);
    }
  store_array(d, "lines", r);
}

void jpatcher_appendboxestodictionary(t_jpatcher* p, dictionary* d, long count, atom* boxes) {
  if (!p || !d || jpatcher_box_pushtemp(p) != 0) return;
  jpatcher_box_marktemp(p, count, boxes);
  jpatcher_doappendboxestodictionary(p, d, 1);
  jpatcher_box_poptemp(p);
}

void jpatcher_appendlinestodictionary(t_jpatcher* p, dictionary* d, long count, atom* lines) {
  if (!p || !d) return;
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next)
      if (e->thing) static_cast<t_jpatchline*>(e->thing)->marked = 0;
  for (long i = 0; i < count && lines; ++i) {
    void* o = moniker_or_obj(p, &lines[i]);
    if (o && zub::object_valid(o) && object_classname(o) == syms().jpatchline)
      static_cast<t_jpatchline*>(o)->marked = 1;
  }
  jpatcher_doappendlinestodictionary(p, d, 1);
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next)
      if (e->thing) static_cast<t_jpatchline*>(e->thing)->marked = 0;
}

long jpatcher_linestodictionaries(t_jpatcher* p, long count, atom* lines, atom** result) {
  if (!p || !result || count < 0 || (count > 0 && !lines)) return -1;
  *result = count > 0 ? static_cast<atom*>(sysmem_newptrclear(size_t(count) * sizeof(atom)))
                      : nullptr;
  long n = 0;
  const Syms& k = syms();
  const zub::patcher::CordImprint imprint(p);
  for (long i = 0; i < count; ++i) {
    void* o = moniker_or_obj(p, &lines[i]);
    if (!o || !zub::object_valid(o) || object_classname(o) != k.jpatchline) continue;
    dictionary* outer = dictionary_new();
    dictionary* inner = dictionary_new();
    zub::patcher::cord_write_new(static_cast<t_jpatchline*>(o), inner, imprint);
    dictionary_appenddictionary(outer, k.patchline, reinterpret_cast<object*>(inner));
    atom_setobj(&(*result)[n++], outer);
  }
  return n;
}

long jpatcher_appendtodictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return -1;
  const Syms& k = syms();
  if (!g_outermost_write) g_outermost_write = p;
  object* saveview = p->p_saveview;
  p->p_saveview = nullptr;
  bool visible = saveview && object_attr_get(saveview, k.visible) &&
                 object_attr_getlong(saveview, k.visible);

  dictionary* pd = dictionary_new();
  dictionary_appenddictionary(d, k.patcher, reinterpret_cast<object*>(pd));
  put_long(pd, "fileversion", 1);
  jpatcher_appendappversiontodictionary(pd);
  const t_rect& o = p->p_openrect;
  if ((o.x == 0 && o.y == 0) || (o.width == 0 && o.height == 0)) {
    t_rect r;
    jpatcher_getrect_imp(p, &r, 1);
    put_rect(pd, "rect", r);
  }
  if (!(o.x == 0 && o.y == 0 && o.width == 0 && o.height == 0)) put_rect(pd, "openrect", o);
  t_jrgba def{0.88, 0.88, 0.86, 1};
  jpatcher_getdefaultcolor(p, gensym("locked_bgcolor"), &def);
  if (!same_color(p->p_locked_bgcolor, def)) put_color(pd, "bgcolor", p->p_locked_bgcolor);
  def = t_jrgba{0.88, 0.88, 0.86, 1};
  jpatcher_getdefaultcolor(p, gensym("editing_bgcolor"), &def);
  if (!same_color(p->p_editing_bgcolor, def)) put_color(pd, "editing_bgcolor", p->p_editing_bgcolor);
  put_long(pd, "bglocked", p->p_bglocked);
  put_long(pd, "openinpresentation", p->p_openinpresentation);
  put_float(pd, "default_fontsize", p->p_fontsize);
  put_long(pd, "default_fontface", p->p_fontface);
  put_sym(pd, "default_fontname", p->p_fontname);
  put_long(pd, "gridonopen", p->p_gridonopen ? 2 : 1);
  const double grid[2] = {p->p_gridsize.x, p->p_gridsize.y};
  put_doubles(pd, "gridsize", grid, 2);
  put_long(pd, "gridsnaponopen", p->p_gridsnaponopen ? 2 : 1);
  put_long(pd, "objectsnaponopen", p->p_objectsnaponopen);
  put_long(pd, "statusbarvisible", p->p_statusbarvisible);
  put_long(pd, "toolbarvisible", p->p_toolbarvisible);
  put_long(pd, "lefttoolbarpinned", p->p_lefttoolbarpinned);
  put_long(pd, "toptoolbarpinned", p->p_toptoolbarpinned);
  put_long(pd, "righttoolbarpinned", p->p_righttoolbarpinned);
  put_long(pd, "bottomtoolbarpinned", p->p_bottomtoolbarpinned);
  put_long(pd, "toolbars_unpinned_last_save", p->p_toolbars_unpinned_last_save);
  put_long(pd, "tallnewobj", p->p_tallnewobj);
  put_long(pd, "boxanimatetime", p->p_boxanimatetime);
  if (object_attr_get(p, gensym("imprint")))
    put_long(pd, "imprint", object_attr_getlong(p, gensym("imprint")));
  put_long(pd, "enablehscroll", p->p_enablehscroll);
  put_long(pd, "enablevscroll", p->p_enablevscroll);
  put_float(pd, "devicewidth", p->p_devicewidth);
  put_sym(pd, "description", p->p_description);
  put_sym(pd, "digest", p->p_digest);
  put_sym(pd, "tags", p->p_tags);
  symbol* style = object_attr_get(p, k.style) ? object_attr_getsym(p, k.style) : k.empty;
  put_sym(pd, "style", style);
  put_sym(pd, "subpatcher_template", p->p_subpatcher_template);
  if (!p->p_showrootpatcherontab) put_long(pd, "showrootpatcherontab", 0);
  if (p->p_tabentry) put_long(pd, "showontab", object_attr_getlong(p, gensym("showontab")));
  if (p->p_workspacedisabled) put_long(pd, "workspacedisabled", 1);
  if (p->p_isolateaudio) put_long(pd, "isolateaudio", 1);
  jpatcher_savedependencies(p, pd);
  if (p->p_globalpatchername != k.empty) put_sym(pd, "globalpatchername", p->p_globalpatchername);
  if (p->p_defaultfocusbox != k.empty) put_sym(pd, "defaultfocusbox", p->p_defaultfocusbox);
  if (p->p_title != k.empty) put_sym(pd, "title", p->p_title);
  if (visible && p->p_box && g_outermost_write != p) {
    if (!zub::hook(&zub::patcher::ViewServices::box_displays_containingview)(p->p_box))
      put_long(pd, "visible", 1);
  }
  jpatcher_doappendboxestodictionary(p, pd, 0);
  jpatcher_doappendlinestodictionary(p, pd, 0);
  write_kept(p, pd, "parameters");
  jpatcher_doappenddependencycachetodictionary(p, pd, 1);
  void* definer = nullptr;
  if (object_obex_lookup(p, k.attributedefiner, &definer) == ERR_NONE && definer &&
      zgetfn(definer, gensym("saveattributes")))
    object_method(definer, gensym("saveattributes"), p, pd);
  write_kept(p, pd, "project");
  if (p->p_snippetinfo)
    if (object* copy = static_cast<object*>(object_clone(p->p_snippetinfo)))
      dictionary_appendobject(pd, gensym("snippetinfo"), copy);
  write_kept(p, pd, "autosave");
  jpatcher_snapshot_appendtodictionary(p, pd);
  jpatcher_boxstyles_appendtodictionary(p, pd);
  jpatcher_toolbarmods_appendtodictionary(p, pd);
  jpatcher_stylecolors_appendtodictionary(p, pd);
  if (g_outermost_write == p) g_outermost_write = nullptr;
  return 0;
}

void jpatcher_snapshot_appendtodictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return;
  void* list = nullptr;
  static symbol* const key = gensym("jpatcher_snaphotlist");
  if (object_obex_lookup(p, key, &list) == ERR_NONE && list &&
      zub::hook(&zub::patcher::ShellServices::snapshotlist_appendtodictionary)(
          static_cast<object*>(list), d))
    return;
  // No list of our own: the document's "snapshot" entry goes back as it was read.
  write_kept(p, d, "snapshot");
}

long jpatcher_fromdictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return 0;
  const Syms& k = syms();
  // A whole document is accepted as well as its "patcher" dictionary.
  object* inner_doc = nullptr;
  if (dictionary_getdictionary(d, k.patcher, &inner_doc) == ERR_NONE && inner_doc)
    d = reinterpret_cast<dictionary*>(inner_doc);
  // 1. Defaults again, keeping the patcher's id.
  symbol* id = p->p_patcherid;
  jpatcher_initdefaults(p);
  p->p_patcherid = id;
  object* holder = nullptr;
  if (dictionary_getobject(d, gensym("###box###"), &holder) == ERR_NONE && holder)
    object_obex_store(p, gensym("###box###"), holder);
  // 2. Arguments.
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, k.arguments, &ac, &av) == ERR_NONE && ac > 0) {
    if (!zub::object_own_attr(p, k.arguments)) {
      if (void* attr = attribute_new("arguments", k.atom_, 0, nullptr, nullptr)) {
        if (object_addattr(p, attr) != ERR_NONE) object_free(attr);
        else object_attr_setinvisible(p, k.arguments, 1);
      }
    }
    object_attr_setvalueof(p, k.arguments, ac, av);
  }
  // 3.
  long fileversion = 0;
  dictionary_getlong(d, gensym("fileversion"), &fileversion);
  p->p_fileversion = fileversion;
  symbol* ns = nullptr;
  if (dictionary_getsym(d, gensym("classnamespace"), &ns) != ERR_NONE || !ns || ns == k.empty)
    ns = k.box;
  p->p_classnamespace = ns;
  double v[4];
  if (get_doubles(d, "rect", v, 4)) p->p_defrect = t_rect{v[0], v[1], v[2], v[3]};
  if (get_doubles(d, "defrect", v, 4)) p->p_defrect = t_rect{v[0], v[1], v[2], v[3]};
  if (get_doubles(d, "openrect", v, 4)) p->p_openrect = t_rect{v[0], v[1], v[2], v[3]};
  if (get_doubles(d, "bgcolor", v, 4)) p->p_locked_bgcolor = t_jrgba{v[0], v[1], v[2], v[3]};
  if (get_doubles(d, "editing_bgcolor", v, 4))
    p->p_editing_bgcolor = t_jrgba{v[0], v[1], v[2], v[3]};
  symbol* s = nullptr;
  if (dictionary_getsym(d, gensym("default_fontname"), &s) == ERR_NONE && s) p->p_fontname = s;
  long lv = 0;
  if (dictionary_getlong(d, gensym("default_fontface"), &lv) == ERR_NONE) p->p_fontface = lv;
  // 4. Font size; documents before version 1 measured it differently.
  double size = 0;
  if (dictionary_getfloat(d, gensym("default_fontsize"), &size) == ERR_NONE) {
    if (fileversion < 1) {
      double ratio = 0;
      if (zub::hook(&zub::patcher::StyleServices::font_ratio)(p->p_fontname, size, &ratio) && ratio > 0)
        size = size * 1.333333333333 / ratio;
    }
    p->p_fontsize = size;
  }
  // 5.
  for (const char* key :
       {"subpatcher_template", "bglocked", "boxanimatetime", "openinpresentation",
        "globalpatchername", "toolbarid", "tallnewobj"})
    attr_from(p, d, key);
  if (dictionary_getlong(d, gensym("gridonopen"), &lv) == ERR_NONE) p->p_gridonopen = lv == 2;
  if (dictionary_getlong(d, gensym("gridsnaponopen"), &lv) == ERR_NONE)
    p->p_gridsnaponopen = lv == 2;
  for (const char* key :
       {"objectsnaponopen", "statusbarvisible", "toolbarvisible", "lefttoolbarpinned",
        "toptoolbarpinned", "righttoolbarpinned", "bottomtoolbarpinned",
        "toolbars_unpinned_last_save", "enablehscroll", "enablevscroll", "defaultfocusbox"})
    attr_from(p, d, key);
  long imprint = 0;
  dictionary_getlong(d, gensym("imprint"), &imprint);
  for (const char* key : {"devicewidth", "showrootpatcherontab", "showontab", "workspacedisabled",
                          "description", "digest", "tags", "isolateaudio"})
    attr_from(p, d, key);
  if (object_attr_get(p, k.style)) attr_from(p, d, "style");
  // 6.
  object* deps = nullptr;
  if (dictionary_getobject(d, gensym("dependencies"), &deps) == ERR_NONE && deps) {
    long n = 0;
    atom* items = nullptr;
    dictionary_getatoms(d, gensym("dependencies"), &n, &items);
    for (long i = 0; i < n; ++i) {
      auto* e = static_cast<dictionary*>(atom_getobj(&items[i]));
      if (!e || object_classname(e) != k.dictionary) continue;
      symbol* name = nullptr;
      symbol* type = nullptr;
      dictionary_getsym(e, gensym("name"), &name);
      dictionary_getsym(e, gensym("type"), &type);
      uint32_t code = 0;
      if (type && type != k.empty) fileformat_symtofiletype(type, &code);
      if (name && name != k.empty) jpatcher_adddependency(p, name, code);
    }
  } else if (p->p_dependencies) {
    object_free(p->p_dependencies);
    p->p_dependencies = nullptr;
  }
  long got = 0;
  if (get_doubles(d, "gridsize", v, 2, &got) && got == 2) p->p_gridsize = t_pt{v[0], v[1]};
  if (dictionary_getsym(d, gensym("name"), &s) == ERR_NONE && s) p->p_name = s;
  attr_from(p, d, "title");
  if (dictionary_getlong(d, gensym("noedit"), &lv) == ERR_NONE && lv) p->p_noedit = 1;
  // 7. The open rectangle's parts replace those of the default rectangle.
  if (p->p_openrect.x != 0 && p->p_openrect.y != 0) {
    p->p_defrect.x = p->p_openrect.x;
    p->p_defrect.y = p->p_openrect.y;
  }
  if (p->p_openrect.width != 0 && p->p_openrect.height != 0) {
    p->p_defrect.width = p->p_openrect.width;
    p->p_defrect.height = p->p_openrect.height;
  }
  object* undo = nullptr;
  if (dictionary_getdictionary(d, gensym("undo"), &undo) == ERR_NONE && undo)
    zub::hook(&zub::patcher::EditingServices::controller_restoreundo)(p, reinterpret_cast<dictionary*>(undo));
  // 8. File identity.
  symbol* filename = nullptr;
  long vol = 0;
  bool has_vol = dictionary_getlong(d, k.vol, &vol) == ERR_NONE ||
                 object_obex_lookuplong(p, k.vol, &vol) == ERR_NONE;
  if (dictionary_getsym(d, gensym("filename"), &filename) != ERR_NONE || !filename ||
      filename == k.empty)
    object_obex_lookupsym(p, gensym("filename"), &filename);
  if (filename && filename != k.empty && has_vol)
    jpatcher_filename(p, filename->name, int16_t(vol));
  else if (has_vol)
    p->p_path = int32_t(vol);
  // 9. Snippet info.
  object* snippet = nullptr;
  if (dictionary_getdictionary(d, gensym("snippetinfo"), &snippet) == ERR_NONE && snippet) {
    if (p->p_snippetinfo) object_free(p->p_snippetinfo);
    p->p_snippetinfo = dictionary_clone(reinterpret_cast<dictionary*>(snippet));
  }
  // 10. What later subsystems read, kept as it was; toolbar lists; the paste.
  for (const char* key : kKept) {
    atom a;
    if (dictionary_getatom(d, gensym(key), &a) != ERR_NONE) continue;
    dictionary* extras = kept_extras(p, true);
    if (a.type == ATYPE_OBJECT && a.value.w_obj) {
      if (object* copy = static_cast<object*>(object_clone(a.value.w_obj)))
        dictionary_appendobject(extras, gensym(key), copy);
    } else {
      dictionary_appendatom(extras, gensym(key), &a);
    }
  }
  // The document's local styles come first: its boxes name them, through the renames of those
  // that had to take new names.
  jpatcher_styles_fromdictionary(p, d);
  jpatcher_stylecolors_fromdictionary(p, d);
  jpatcher_toolbarmods_fromdictionary(p, d);
  jpatcher_pastefromdictionary(p, d);
  style_clearrename(reinterpret_cast<object*>(p));
  // 11. An imprinted document may make what it holds the boxes' defaults.
  if (imprint && zub::hook(&zub::patcher::EditingServices::imprint_setdefaults)())
    zub::hook(&zub::patcher::EditingServices::controller_setdefaults)(p);
  // 12.
  object_obex_chuck(p, gensym("###box###"));
  p->p_fileversion = 1;
  return 0;
}

namespace {

// A parsed document's entries lie scattered in memory, and each box or cord read from them waits
// on a chain of cache misses, each link found only once the one before it is in: the entry
// dictionary, its store, the "box" (or "patchline") dictionary held in it, that one's store, and
// the objects of its values. While entry i is read, the entries a few places ahead are taken
// one link further each, by asking the memory for the lines of the next link only, so that the
// chains of later entries are fetched while this one is worked on. Nothing is stored or
// converted, so no answer changes. A box made on the way may free anything: each dictionary is
// checked live (as the read checks it) before a field of it is read, and read under its lock.
class Lookahead {
  static constexpr int32_t kNotOwned = DICTIONARY_ENTRY_NOFREE | DICTIONARY_ENTRY_NOMESSAGES;

 public:
  Lookahead(const atom* items, long n, symbol* key)
      : items_(items), n_(n), key_(key), dictionary_(syms().dictionary) {}

  void before(long i) {
    if (i + kRecord < n_) line_of_object(object_at(i + kRecord));
    if (dictionary* e = entry(i + kStore)) store_of(e);
    if (dictionary* e = entry(i + kInner)) line_of_object(keep_held(i + kInner, inner_of(e)));
    if (dictionary* d = inner(i + kInnerStore)) store_of(d);
    if (dictionary* d = inner(i + kValues)) values_of(d, false);
    if (dictionary* d = inner(i + kContents)) values_of(d, true);
  }

 private:
  // Places ahead of the entry read where each link is asked for: two entries apart, so that a
  // line has the time of two boxes made to come in before the next link reads it.
  static constexpr long kContents = 1;
  static constexpr long kValues = 3;
  static constexpr long kInnerStore = 5;
  static constexpr long kInner = 7;
  static constexpr long kStore = 9;
  static constexpr long kRecord = 11;
  // The object found in each entry is kept until the entry is read: the later links start from
  // it (proved live again, as before each read) instead of checking the entry and searching its
  // items once more. Wider than the window, so that no two entries worked on share a place.
  static constexpr long kHeld = 16;
  static_assert(kHeld > kInner && (kHeld & (kHeld - 1)) == 0);

  static void line(const void* p) { __builtin_prefetch(p, 0, 3); }
  // An object's first two lines (a short string's text and a short array's atoms lie in the
  // second) and the arena word that its class check reads.
  static void line_of_object(const void* o) {
    if (!o) return;
    line(o);
    line(static_cast<const char*>(o) + 64);
    if (zub::ArenaRecord* r = zub::object_arena_record(o).record) line(r);
  }
  object* object_at(long j) const {
    const atom& a = items_[j];
    return a.type == ATYPE_OBJECT ? a.value.w_obj : nullptr;
  }
  dictionary* live_dictionary(object* o) const {
    return o && object_classname(o) == dictionary_ ? reinterpret_cast<dictionary*>(o) : nullptr;
  }
  dictionary* entry(long j) const { return j < n_ ? live_dictionary(object_at(j)) : nullptr; }
  object* keep_held(long j, object* o) {
    held_[j & (kHeld - 1)] = {j, o};
    return o;
  }
  // The dictionary held in entry j. An entry whose object was found ahead (all but the first
  // few) is not read again: whatever the object is now, it is proved a live dictionary before a
  // field of it is read.
  dictionary* inner(long j) const {
    const Held& h = held_[j & (kHeld - 1)];
    if (h.entry == j) return live_dictionary(h.held);
    dictionary* e = entry(j);
    return e ? live_dictionary(inner_of(e)) : nullptr;
  }
  // The object held under the key in the first few items of the entry (an entry holds one).
  object* inner_of(dictionary* e) const {
    zub::DictionaryLock lock(e);
    const int32_t used = std::min<int32_t>(e->used, 4);
    for (int32_t k = 0; k < used; ++k) {
      if (e->items[k].key != key_) continue;
      const atom& v = zub::dictionary_item_value(e->items[k]);
      return v.type == ATYPE_OBJECT ? v.value.w_obj : nullptr;
    }
    return nullptr;
  }
  static void store_of(dictionary* d) {
    zub::DictionaryLock lock(d);
    const char* p = reinterpret_cast<const char*>(d->items);
    if (!p || d->used <= 0) return;
    const size_t bytes = size_t(d->used) * sizeof(dictionary_item);
    for (size_t at = 0; at < bytes; at += 64) line(p + at);
    line(p + bytes - 1);
  }
  // The objects of a live dictionary's values; with `inside`, the objects among the atoms of
  // its arrays (their strings), whose records are in the cache by then.
  static void values_of(dictionary* d, bool inside) {
    zub::DictionaryLock lock(d);
    for (int32_t k = 0; k < d->used; ++k) {
      if (!d->items[k].key) continue;
      const atom& v = zub::dictionary_item_value(d->items[k]);
      if (v.type != ATYPE_OBJECT || !v.value.w_obj) continue;
      if (!inside) {
        line_of_object(v.value.w_obj);
        continue;
      }
      // An owned value lives as long as the dictionary holds it.
      if (!(zub::dictionary_item_flags(d->items[k]) & kNotOwned) &&
          object_class(v.value.w_obj) == zub::atomarray_class()) {
        const auto* arr = reinterpret_cast<const atomarray*>(v.value.w_obj);
        const long count = std::min<long>(arr->count, 8);
        for (long a = 0; a < count && arr->atoms; ++a)
          if (arr->atoms[a].type == ATYPE_OBJECT) line_of_object(arr->atoms[a].value.w_obj);
      }
    }
  }

  const atom* items_;
  long n_;
  symbol* key_;
  symbol* dictionary_;
  struct Held {
    long entry = -1;
    object* held = nullptr;
  };
  Held held_[kHeld];
};

}  // namespace

namespace {

thread_local dictionary* t_spent_document = nullptr;

// The entries under `key` of a spent document, freed as they are used: nothing is freed unless
// `pd` is the spent document and its array owns its entries. They go in runs of a few thousand:
// a document's dictionaries are blocks of the size of some of the records a patcher keeps (its
// connections), which take the blocks that the entries before them left free. Entries freed one
// by one would leave every block of the document's half used that way; freed thousands at a
// time, the blocks made free together are taken again together, and the rest go back whole.
class SpentEntries {
 public:
  SpentEntries(dictionary* pd, symbol* key) {
    if (!pd || pd != t_spent_document) return;
    object* arr = nullptr;
    if (dictionary_getatomarray(pd, key, &arr) != ERR_NONE || !arr) return;
    auto* a = reinterpret_cast<atomarray*>(arr);
    if (atomarray_getflags(a) & ATOMARRAY_OWNS_OBJECTS) entries_ = a;
  }
  ~SpentEntries() { free_before(used_); }
  SpentEntries(const SpentEntries&) = delete;
  SpentEntries& operator=(const SpentEntries&) = delete;

  // Entry i (and every one before it) has been used.
  void used(long i) {
    if (!entries_) return;
    used_ = i + 1;
    if (used_ - freed_ >= kRun) free_before(used_);
  }

 private:
  // Frees the entries from the last run up to `end`, leaving a 0 in their places.
  void free_before(long end) {
    if (!entries_) return;
    atom* items = nullptr;
    long n = 0;
    if (atomarray_getatoms(entries_, &n, &items) != ERR_NONE) return;
    atom none;
    atom_setlong(&none, 0);
    for (long i = freed_; i < end && i < n; ++i) {
      if (items[i].type != ATYPE_OBJECT || !items[i].value.w_obj) continue;
      object* entry = items[i].value.w_obj;
      atomarray_setindex(entries_, i, &none);
      object_free(entry);
    }
    freed_ = end;
    // What the run left wholly free goes back to the system at once, so that the document's
    // memory and the patcher's never add up in the resident figure of the load.
    zub::sysmem_release_unused(kReleaseDuringLoad);
  }

  static constexpr long kRun = 4096;
  static constexpr size_t kReleaseDuringLoad = size_t(16) << 20;
  atomarray* entries_ = nullptr;
  long used_ = 0;
  long freed_ = 0;
};

}  // namespace

zub::patcher::SpentDocument::SpentDocument(dictionary* d) : previous_(t_spent_document) {
  t_spent_document = d;
}
zub::patcher::SpentDocument::~SpentDocument() { t_spent_document = previous_; }
dictionary* zub::patcher::spent_document() { return t_spent_document; }

long jpatcher_pastefromdictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return 0;
  const Syms& k = syms();
  void* savedPD = k.PD->thing;
  long made = jpatcher_beginnamechanges(p);
  object* inner = nullptr;
  dictionary* pd = d;
  if (dictionary_getdictionary(d, k.patcher, &inner) == ERR_NONE && inner)
    pd = reinterpret_cast<dictionary*>(inner);
  k.PD->thing = pd;
  if (!dictionary_hasentry(pd, gensym("appversion"))) {
    dictionary* v = dictionary_new();
    dictionary_appendlong(v, gensym("major"), 5);
    dictionary_appendlong(v, gensym("minor"), 0);
    dictionary_appendlong(v, gensym("revision"), 0);
    dictionary_appendsym(v, gensym("architecture"), gensym("x86"));
    dictionary_appenddictionary(pd, gensym("appversion"), reinterpret_cast<object*>(v));
  }
  long n = 0;
  atom* items = nullptr;
  if (dictionary_entryisatomarray(pd, k.boxes) &&
      dictionary_getatoms(pd, k.boxes, &n, &items) == ERR_NONE) {
    atom rv;
    SpentEntries spent(pd, k.boxes);
    Lookahead ahead(items, n, k.box);
    for (long i = 0; i < n; ++i) {
      ahead.before(i);
      if (items[i].type != ATYPE_OBJECT || !items[i].value.w_obj ||
          object_classname(items[i].value.w_obj) != k.dictionary)
        continue;
      newobject_from_entry(p, &items[i], &rv);
      spent.used(i);
    }
  }
  n = 0;
  items = nullptr;
  if (dictionary_entryisatomarray(pd, k.lines) &&
      dictionary_getatoms(pd, k.lines, &n, &items) == ERR_NONE) {
    SpentEntries spent(pd, k.lines);
    Lookahead ahead(items, n, k.patchline);
    for (long i = 0; i < n; ++i) {
      ahead.before(i);
      if (items[i].type != ATYPE_OBJECT || !items[i].value.w_obj ||
          object_classname(items[i].value.w_obj) != k.dictionary)
        continue;
      // The getter answers a value only when it is a live dictionary.
      object* entry = nullptr;
      if (dictionary_getdictionary(reinterpret_cast<dictionary*>(items[i].value.w_obj), k.patchline,
                                   &entry) != ERR_NONE ||
          !entry)
        continue;
      atom a[2];
      atom_setobj(&a[0], p);
      atom_setobj(&a[1], entry);
      object_new_typed(k.nobox, k.jpatchline, 2, a);
      spent.used(i);
    }
  }
  jpatcher_endnamechanges(p, made);
  k.PD->thing = savedPD;
  return 0;
}

long jpatcher_replace(t_jpatcher* p, symbol*, long argc, atom* argv) {
  const Syms& k = syms();
  if (!p || argc < 2 || !argv || argv[0].type != ATYPE_OBJECT) return -1;
  auto* fragment = reinterpret_cast<dictionary*>(argv[0].value.w_obj);
  if (!fragment || object_classname(fragment) != k.dictionary) return -1;
  object* inner = nullptr;
  dictionary* pd = fragment;
  if (dictionary_getdictionary(fragment, k.patcher, &inner) == ERR_NONE && inner)
    pd = reinterpret_cast<dictionary*>(inner);
  long n = 0;
  atom* items = nullptr;
  if (dictionary_getatoms(pd, k.boxes, &n, &items) != ERR_NONE || n < 1) return -1;
  auto* first = static_cast<dictionary*>(atom_getobj(&items[0]));
  object* rbox = nullptr;
  if (!first || object_classname(first) != k.dictionary ||
      dictionary_getdictionary(first, k.box, &rbox) != ERR_NONE || !rbox)
    return -1;
  // Every box starts from the replacement as it was given: names and hints of one box never
  // pass to the next.
  dictionary* original = dictionary_clone(reinterpret_cast<dictionary*>(rbox));
  if (!original) return -1;
  long at = 1;
  long keep = 0;
  if (argv[1].type == ATYPE_LONG) {
    keep = argv[1].value.w_long;
    ++at;
  }
  double size[2] = {0, 0}, psize[2] = {0, 0};
  {
    double v[4];
    if (get_doubles(original, "patching_rect", v, 4)) {
      size[0] = v[2];
      size[1] = v[3];
    }
    if (get_doubles(original, "presentation_rect", v, 4)) {
      psize[0] = v[2];
      psize[1] = v[3];
    } else {
      psize[0] = size[0];
      psize[1] = size[1];
    }
  }
  long result = 0;
  for (long i = at; i < argc; ++i) {
    t_jbox* old = jpatcher_boxfromatom(p, &argv[i]);
    if (!old) continue;
    auto* r = reinterpret_cast<dictionary*>(rbox);
    dictionary_clear(r);
    dictionary_copy_to_existing(original, r);
    // 1. The cords of the box.
    atom me;
    atom_setobj(&me, old);
    long nl = 0;
    atom* lines = nullptr;
    jpatcher_getsemiconnectedlines(p, 1, &me, &nl, &lines);
    atom* entries = nullptr;
    long ne = jpatcher_linestodictionaries(p, nl, lines, &entries);
    result = nl > 0 ? 0 : -1;
    if (lines) sysmem_freeptr(lines);
    // 2-3. What the old box had.
    t_rect pr = old->b_patching_rect, sr = old->b_presentation_rect;
    bool inpres = old->b_presentation;
    auto* front = reinterpret_cast<t_jbox*>(jbox_get_nextobject(old));
    dictionary_appendsym(r, k.id, old->b_id);
    if (old->b_varname != k.empty) dictionary_appendsym(r, k.varname, old->b_varname);
    if (keep) {
      if (old->b_annotation) dictionary_appendsym(r, k.annotation, gensym(old->b_annotation));
      if (old->b_hint) dictionary_appendsym(r, k.hint, gensym(old->b_hint));
      dictionary_appendlong(r, k.background, old->b_background);
      dictionary_appendlong(r, k.hidden, old->b_hidden);
      dictionary_appendlong(r, k.ignoreclick, old->b_ignoreclick);
    }
    // 4. Position.
    dictionary_deleteentry(r, k.patching_rect);
    dictionary_deleteentry(r, k.patching_position);
    if (size[0] != 0 && size[1] != 0) {
      put_rect(r, "patching_rect", t_rect{pr.x, pr.y, size[0], size[1]});
    } else {
      const double pos[2] = {pr.x, pr.y};
      put_doubles(r, "patching_position", pos, 2);
    }
    dictionary_deleteentry(r, k.presentation_rect);
    dictionary_deleteentry(r, k.presentation_position);
    dictionary_deleteentry(r, k.presentation);
    if (inpres) {
      dictionary_appendlong(r, k.presentation, 1);
      if (psize[0] != 0 && psize[1] != 0) {
        put_rect(r, "presentation_rect", t_rect{sr.x, sr.y, psize[0], psize[1]});
      } else {
        const double pos[2] = {sr.x, sr.y};
        put_doubles(r, "presentation_position", pos, 2);
      }
    }
    // 5. Z-order.
    dictionary_deleteentry(r, k.orderbefore);
    dictionary_deleteentry(r, k.orderfront);
    if (front)
      dictionary_appendsym(r, k.orderbefore, front->b_id);
    else
      dictionary_appendlong(r, k.orderfront, 1);
    // 6. Out with the old box, in with the fragment and the cords.
    jpatcher_deleteobj(p, old);
    if (ne > 0) {
      dictionary_appendatoms(pd, k.lines, ne, entries);
    } else {
      atomarray* empty = atomarray_new(0, nullptr);
      dictionary_appendobject(pd, k.lines, reinterpret_cast<object*>(empty));
    }
    if (entries) sysmem_freeptr(entries);
    jpatcher_pastefromdictionary(p, fragment);
    dictionary_deleteentry(pd, k.lines);
  }
  dictionary_clear(reinterpret_cast<dictionary*>(rbox));
  dictionary_copy_to_existing(original, reinterpret_cast<dictionary*>(rbox));
  object_free(original);
  return result;
}

// ---- dependencies and toolbar lists ----

long jpatcher_adddependency(t_jpatcher* p, symbol* name, uint32_t type) {
  if (!p || !name) return -1;
  linklist* l = dependency_list(p, true);
  for (llelem* e = l->head; e; e = e->next) {
    auto* d = static_cast<Dependency*>(e->thing);
    if (d && d->name == name && (type == 0 || d->type == type)) return -1;
  }
  auto* d = static_cast<Dependency*>(sysmem_newptrclear(sizeof(Dependency)));
  if (!d) return -1;
  d->name = name;
  d->type = type;
  linklist_append(l, d);
  zub::patcher::updatedependencies(p);
  return 0;
}

long jpatcher_getnumdependencies(t_jpatcher* p) {
  linklist* l = p ? dependency_list(p, false) : nullptr;
  return l ? linklist_getsize(l) : 0;
}

long jpatcher_getdependencyat(t_jpatcher* p, long index, symbol** name, uint32_t* type) {
  if (name) *name = nullptr;
  if (type) *type = 0;
  linklist* l = p ? dependency_list(p, false) : nullptr;
  if (!l) return -1;
  auto* d = static_cast<Dependency*>(linklist_getindex(l, int32_t(index)));
  if (!d) return -1;
  if (name) *name = d->name;
  if (type) *type = d->type;
  return 0;
}

long jpatcher_savedependencies(t_jpatcher* p, dictionary* d) {
  if (!p || !d || p->p_project) return 0;
  linklist* l = dependency_list(p, false);
  if (!l || linklist_getsize(l) == 0) return 0;
  std::vector<atom> entries;
  for (llelem* e = l->head; e; e = e->next) {
    auto* dep = static_cast<Dependency*>(e->thing);
    if (!dep) continue;
    dictionary* entry = dictionary_new();
    dictionary_appendsym(entry, gensym("name"), dep->name);
    symbol* type = syms().empty;
    if (dep->type) {
      fileformat_filetypetosym(dep->type, &type);
      std::string t = type ? type->name : "";
      while (!t.empty() && t.back() == ' ') t.pop_back();
      type = gensym(t.c_str());
    }
    dictionary_appendsym(entry, gensym("type"), type);
    atom a;
    atom_setobj(&a, entry);
    entries.push_back(a);
  }
  atomarray* arr = atomarray_new(long(entries.size()), entries.data());
  if (!arr) {
    for (atom& a : entries) object_free(atom_getobj(&a));
    return 0;
  }
  atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
  if (dictionary_appendobject(d, gensym("dependencies"), reinterpret_cast<object*>(arr)) !=
      ERR_NONE)
    object_free(arr);
  return 0;
}

void jpatcher_toolbarmods_appendtodictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return;
  for (auto [list, key] : {std::pair{p->p_toolbaradditions, "toolbaradditions"},
                           std::pair{p->p_toolbarexclusions, "toolbarexclusions"}}) {
    if (!list || linklist_getsize(list) == 0) continue;
    std::vector<atom> names;
    for (llelem* e = list->head; e; e = e->next)
      if (e->thing) {
        atom a;
        atom_setsym(&a, static_cast<symbol*>(e->thing));
        names.push_back(a);
      }
    atomarray* arr = atomarray_new(long(names.size()), names.data());
    dictionary_appendobject(d, gensym(key), reinterpret_cast<object*>(arr));
  }
}

void jpatcher_toolbarmods_fromdictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return;
  for (auto [slot, key] : {std::pair{&p->p_toolbaradditions, "toolbaradditions"},
                           std::pair{&p->p_toolbarexclusions, "toolbarexclusions"}}) {
    long n = 0;
    atom* av = nullptr;
    if (dictionary_getatoms_ext(d, gensym(key), 1, &n, &av) != ERR_NONE) continue;
    for (long i = 0; i < n; ++i) {
      if (av[i].type != ATYPE_SYMBOL) continue;
      if (!*slot) {
        *slot = linklist_new();
        linklist_flags(*slot, LINKLIST_NOMESSAGES);
      }
      linklist_append(*slot, av[i].value.w_sym);
    }
  }
}

void jpatcher_filename(t_jpatcher* p, const char* name, int16_t path) {
  if (!p || !name) return;
  p->p_path = path;
  char text[512];
  std::snprintf(text, sizeof text, "%s", name);
  fileformat_stripsuffix(text, nullptr, 0);
  if (p->p_converted) {
    p->p_name = gensym(text);
    p->p_convertedfilename = gensym(name);
  } else {
    p->p_name = gensym(text);
    p->p_filename = gensym(name);
  }
  jpatcher_patchernotify(p, gensym("filepath"));
  jpatcher_patchernotify(p, gensym("title"));
  zub::patcher::filewatch_patcher_named(p);
}
