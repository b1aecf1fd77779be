#include "patcher/patcherops.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

using namespace zub::patcher;

// ---------------------------------------------------------------------------------------------
// Lists

void jpatcher_linkbox(t_jpatcher* p, t_jbox* b) {
  if (!p || !b || !p->p_boxes) return;
  if (linklist_insertindex(p->p_boxes, b, 0) < 0) return;
  b->b_elem = p->p_boxes->head;
  if (b->b_id && b->b_id != syms().empty) index_of(p).ids.set(b->b_id, b);
}

void jpatcher_unlinkbox(t_jpatcher* p, t_jbox* b) {
  if (!p || !b || p->p_freeing || !p->p_boxes) return;
  if (b->b_elem) {
    zub::ListGuard guard(p->p_boxes);
    zub::linklist_remove_locked(p->p_boxes, b->b_elem);
    b->b_elem = nullptr;
  }
  if (p->p_index) {
    p->p_index->ids.erase(b->b_id, b);
  }
  if (p->p_lastbox == reinterpret_cast<object*>(b)) p->p_lastbox = nullptr;
}

namespace {

uint64_t g_line_serial = 0;

void link_line(t_jpatcher* p, object* line, t_jpatchline* cord) {
  if (cord) cord->listserial = ++g_line_serial;
  if (linklist_insertindex(p->p_lines, line, 0) < 0) return;
  if (cord) cord->elem = p->p_lines->head;
}

}  // namespace

void jpatcher_linkline(t_jpatcher* p, object* line) {
  if (!p || !line || !p->p_lines) return;
  const bool is_cord = object_classname(line) == syms().jpatchline;
  link_line(p, line, is_cord ? reinterpret_cast<t_jpatchline*>(line) : nullptr);
}

void zub::patcher::link_cord(t_jpatcher* p, t_jpatchline* x) {
  if (p && x && p->p_lines) link_line(p, reinterpret_cast<object*>(x), x);
}

void jpatcher_unlinkline(t_jpatcher* p, object* line) {
  if (!p || !line || p->p_freeing || !p->p_lines) return;
  // A cord knows its element: freeing many cords of a large patcher does not walk the list for
  // each of them.
  auto* x = object_classname(line) == syms().jpatchline ? reinterpret_cast<t_jpatchline*>(line)
                                                         : nullptr;
  if (x && x->elem && x->elem->thing == line) {
    zub::ListGuard guard(p->p_lines);
    zub::linklist_remove_locked(p->p_lines, x->elem);
    x->elem = nullptr;
  } else {
    linklist_chuckobject(p->p_lines, line);
  }
  if (p->p_lastline == line) p->p_lastline = nullptr;
}

void jpatcher_linkview(t_jpatcher* p, object* view) {
  if (!p || !view || !p->p_views) return;
  linklist_append(p->p_views, view);
}

void jpatcher_unlinkview(t_jpatcher* p, object* view) {
  if (!p || !view || p->p_freeing || !p->p_views) return;
  linklist_chuckobject(p->p_views, view);
}

// ---------------------------------------------------------------------------------------------
// Ids

namespace {

// The name "obj-n" as the id maker writes it: no leading zero, a minus sign for a negative n.
symbol* write_id(long n) {
  char text[40] = "obj-";
  char digits[24];
  int len = 0;
  unsigned long v = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
  do {
    digits[len++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  char* at = text + 4;
  if (n < 0) *at++ = '-';
  while (len) *at++ = digits[--len];
  *at = 0;
  return gensym(text);
}

// The names the id maker has written, by number. A paste into a patcher that holds every id it
// brings names each of its boxes anew, and the symbol table finds such a name only after
// comparing it with the many that share its first characters (obj-1234, obj-12340, ...). A
// symbol lives as long as the process, so a name once made stands for its number for good.
// Patchers belong to the main thread; a list per thread needs no lock all the same. The list
// grows a step at a time, so a lone far number (a counter set by hand) is written, not kept.
symbol* id_name(long n) {
  constexpr size_t kStep = 1 << 16;
  thread_local std::vector<symbol*> names;
  if (n < 0 || size_t(n) >= names.size() + kStep) return write_id(n);
  const size_t i = size_t(n);
  if (i < names.size() && names[i]) return names[i];
  symbol* s = write_id(n);
  if (i >= names.size()) names.resize(std::max(i + 1, names.size() * 2), nullptr);
  names[i] = s;
  return s;
}

}  // namespace

symbol* jpatcher_newobjid(t_jpatcher* p) {
  if (!p) return syms().empty;
  PatcherIndex& idx = index_of(p);
  for (;;) {
    long n = p->p_idcounter;
    // Numbers the index knows to be taken are passed over without making their names.
    const long f = idx.ids.first_free_number(n);
    if (f < BoxIdTable::kNumbered) {
      n = f;
    } else if (n >= 0 && n < BoxIdTable::kNumbered) {
      p->p_idcounter = BoxIdTable::kNumbered;
      continue;
    }
    p->p_idcounter = n + 1;
    symbol* s = id_name(n);
    if (f < BoxIdTable::kNumbered || !idx.ids.contains(s)) return s;
  }
}

t_jbox* jpatcher_getboxfromid(t_jpatcher* p, symbol* id) {
  if (!p || !id || !p->p_index) return nullptr;
  return p->p_index->ids.find(id);
}

long jpatcher_findboxfromid(t_jbox* b, symbol* id) { return b && b->b_id == id ? 1 : 0; }

namespace {

// What moniker `d` names (see jpatcher_objectformoniker), for a caller that has checked that it
// is a live dictionary. `*listed` is set when the answer is a box of the patcher's id table,
// which holds live boxes alone.
void* moniker_target(t_jpatcher* p, dictionary* d, bool* listed) {
  const Syms& k = syms();
  *listed = false;
  symbol* type = nullptr;
  if (dictionary_getsym(d, k.type, &type) != ERR_NONE) return nullptr;
  if (type == k.jbox) {
    symbol* id = nullptr;
    if (dictionary_getsym(d, k.id, &id) != ERR_NONE) return nullptr;
    t_jbox* b = jpatcher_getboxfromid(p, id);
    long first = 0;
    if (b && dictionary_getlong(d, k.isfirstin, &first) == ERR_NONE && first)
      return jbox_getobject(b);
    *listed = b != nullptr;
    return b;
  }
  if (type == k.jpatchline) {
    if (auto find = moniker_cord_finder()) return find(p, d);
    return nullptr;
  }
  if (type == k.jpatcher) {
    symbol* id = nullptr;
    if (dictionary_getsym(d, k.id, &id) != ERR_NONE) return nullptr;
    return jpatcher_frompatcherid(id);
  }
  return nullptr;
}

}  // namespace

t_jbox* jpatcher_boxfromatom(t_jpatcher* p, atom* a) {
  if (!p || !a) return nullptr;
  if (a->type == ATYPE_SYMBOL) return jpatcher_getboxfromid(p, a->value.w_sym);
  if (a->type != ATYPE_OBJECT) return nullptr;
  object* o = a->value.w_obj;
  // One read of the registry tells whether the object lives and what it is: a step replays
  // thousands of monikers through here, and a box found by its id needs no second look.
  zubclass* c = o ? zub::object_valid_class(o) : nullptr;
  if (!c) return nullptr;
  if (c->name != syms().dictionary) return is_box_class(c) ? reinterpret_cast<t_jbox*>(o) : nullptr;
  bool listed = false;
  void* named = moniker_target(p, reinterpret_cast<dictionary*>(o), &listed);
  if (listed) return static_cast<t_jbox*>(named);
  return is_box(named) ? static_cast<t_jbox*>(named) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Making boxes

namespace {

// Restores the keys a dictionary class replaced (its "replaced_args") and drops the record.
void restore_replaced_args(dictionary* d) {
  const Syms& k = syms();
  object* sub = nullptr;
  if (dictionary_getdictionary(d, k.replaced_args, &sub) != ERR_NONE || !sub) return;
  auto* r = reinterpret_cast<dictionary*>(sub);
  for (const auto& e : zub::dictionary_entries(r)) {
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(r, e.key, &ac, &av) != ERR_NONE) continue;
    if (ac == 1)
      dictionary_appendatom(d, e.key, av);
    else
      dictionary_appendatoms(d, e.key, ac, av);
  }
  dictionary_deleteentry(d, k.replaced_args);
}

t_jbox* make_box(t_jpatcher* p, symbol* classname, dictionary* d) {
  const Syms& k = syms();
  symbol* ns = p->p_classnamespace && p->p_classnamespace != k.empty ? p->p_classnamespace : k.box;
  // The exact name first: the case-free search walks every class of the name space.
  zubclass* c = class_findbyname(ns, classname);
  if (!c) c = class_findbyname_casefree(ns, classname);
  object* made = nullptr;
  if (c) {
    if (c->flags & CLASSFLAG_NEWDICTIONARY) {
      bool ro = zub::dictionary_isreadonly(d);
      if (ro) dictionary_readonly(d, 0);
      // "#P" and then the class defaults the box lacks go in next: room for both at once, the
      // keys of the class prototype (when it has one) standing for the defaults.
      static symbol* const prototype = gensym("prototype");
      long defaults = 0;
      void* proto = class_extra_lookup(c, prototype);
      // Whether it is a live dictionary: one read of its life answers both.
      if (zubclass* dc = zub::dictionary_class(); proto && dc && zub::object_valid_class(proto) == dc)
        defaults = dictionary_getentrycount(static_cast<dictionary*>(proto));
      zub::dictionary_reserve(d, 1 + defaults);
      dictionary_appendobject_flags(d, k.P, reinterpret_cast<object*>(p), DICTIONARY_ENTRY_NOFREE);
      atom a;
      atom_setobj(&a, d);
      made = static_cast<object*>(object_new_typed(ns, c->name, 1, &a));
      dictionary_chuckentry(d, k.P);
      restore_replaced_args(d);
      if (ro) dictionary_readonly(d, 1);
    } else {
      atom a[2];
      atom_setobj(&a[0], p);
      atom_setobj(&a[1], d);
      made = static_cast<object*>(object_new_typed(ns, c->name, 2, a));
    }
  }
  if (made) return is_box(made) ? reinterpret_cast<t_jbox*>(made) : nullptr;
  // A placeholder keeps the document whole.
  if (!dictionary_hasentry(d, k.patching_rect) && dictionary_hasentry(d, k.patching_position)) {
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(d, k.patching_position, &ac, &av) == ERR_NONE && ac >= 2) {
      atom r[4];
      r[0] = av[0];
      r[1] = av[1];
      atom_setfloat(&r[2], 100);
      atom_setfloat(&r[3], 20);
      bool ro = zub::dictionary_isreadonly(d);
      if (ro) dictionary_readonly(d, 0);
      dictionary_appendatoms(d, k.patching_rect, 4, r);
      if (ro) dictionary_readonly(d, 1);
    }
  }
  return jpatcher_makejuibogus(p, classname, d);
}

// jpatcher_newobject once it is known whether its first atom holds a box's document entry (a
// dictionary).
long new_object(t_jpatcher* p, long argc, atom* argv, atom* rv, bool from_entry) {
  const Syms& k = syms();
  void* savedP = k.P->thing;
  k.P->thing = p;
  int16_t savedpath = path_getdefault();
  int16_t path = int16_t(p->p_path);
  if (!path) path = p->p_creatorpatcher ? 0 : path_getapppath();
  path_setdefault(path, 0);

  long result = 0;
  t_jbox* box = nullptr;
  if (from_entry) {
    auto* entry = reinterpret_cast<dictionary*>(argv[0].value.w_obj);
    object* sub = nullptr;
    dictionary* d = entry;
    if (dictionary_getdictionary(entry, k.box, &sub) == ERR_NONE && sub)
      d = reinterpret_cast<dictionary*>(sub);
    symbol* classname = nullptr;
    if (dictionary_getsym(d, k.zubclass, &classname) != ERR_NONE || !classname ||
        classname == k.empty) {
      result = -1;
    } else {
      box = make_box(p, classname, d);
      if (box) jpatcher_offsetobject(p, box);
    }
  } else if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL) {
    void* made = typedmess(p, argv[0].value.w_sym, argc, argv);
    box = is_box(made) ? static_cast<t_jbox*>(made) : nullptr;
    if (!box) result = -1;
  } else {
    result = -1;
  }

  if (rv) {
    atom_setobj(rv, box);
    if (box) {
      p->p_lastbox = reinterpret_cast<object*>(box);
      if (p->p_newobjects) jpatcher_appendnewobject(p, box);
      if (p->p_hidenewobjects) jbox_set_hidden(box, 1);
    }
  }
  if (box) {
    if (zub::hook(&zub::patcher::ShellServices::workspace_inside_restore)()) { /* crash-recovery data of subpatchers: later subsystem */
    }
  }
  k.P->thing = savedP;
  path_setdefault(savedpath, 0);
  return result;
}

}  // namespace

long jpatcher_newobject(t_jpatcher* p, symbol*, long argc, atom* argv, atom* rv) {
  if (!p) return -1;
  const bool from_entry = argc > 0 && argv && argv[0].type == ATYPE_OBJECT &&
                          argv[0].value.w_obj &&
                          object_classname(argv[0].value.w_obj) == syms().dictionary;
  return new_object(p, argc, argv, rv, from_entry);
}

long zub::patcher::newobject_from_entry(t_jpatcher* p, atom* entry, atom* rv) {
  return p ? new_object(p, 1, entry, rv, true) : -1;
}

t_jbox* jpatcher_makejuibogus(t_jpatcher* p, symbol* classname, dictionary* d) {
  const Syms& k = syms();
  dictionary* copy = d ? dictionary_clone(d) : dictionary_new();
  if (!copy) return nullptr;
  dictionary_appendobject_flags(copy, k.P, reinterpret_cast<object*>(p), DICTIONARY_ENTRY_NOFREE);
  dictionary_appendsym(copy, k.realclass, classname ? classname : k.empty);
  dictionary_readonly(copy, 1);
  t_jbox* box = nullptr;
  if (class_findbyname(k.box, k.juibogus)) {
    atom a;
    atom_setobj(&a, copy);
    void* made = object_new_typed(k.box, k.juibogus, 1, &a);
    if (is_box(made)) box = static_cast<t_jbox*>(made);
  }
  dictionary_readonly(copy, 0);
  object_free(copy);
  if (box) {
    box->b_bogus = 1;
    object_error(box, "%s",
                 zub::format_tr("%s: no such object", classname ? classname->name : "").c_str());
  }
  return box;
}

void jpatcher_offsetobject(t_jpatcher* p, t_jbox* b) {
  if (!p || !b || (p->p_offset.x == 0 && p->p_offset.y == 0)) return;
  t_pt pos{b->b_patching_rect.x + p->p_offset.x, b->b_patching_rect.y + p->p_offset.y};
  jbox_set_patching_position(b, &pos);
  t_rect r = b->b_presentation_rect;
  if (r.width != 0 && r.height != 0) {
    r.x += p->p_offset.x;
    r.y += p->p_offset.y;
    jbox_set_presentation_rect(b, &r);
  }
}

void jpatcher_appendnewobject(t_jpatcher* p, t_jbox* b) {
  if (!p || !b || !p->p_newobjects) return;
  void* last = nullptr;
  if (linklist_last(p->p_newobjects, &last) == 0 && last == b) return;
  linklist_append(p->p_newobjects, b);
}

void jpatcher_setoffset(t_jpatcher* p, double x, double y) {
  if (p) p->p_offset = t_pt{x, y};
}

void jpatcher_getoffset(t_jpatcher* p, t_pt* out) {
  if (p && out) *out = p->p_offset;
}

// ---------------------------------------------------------------------------------------------
// Removing

long jpatcher_remove(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (!p || argc < 1 || !argv || zub::g_msg_debug_intraceloop.load()) return -1;
  for (long i = 0; i < argc; ++i) {
    t_jbox* b = jpatcher_boxfromatom(p, &argv[i]);
    if (b) jpatcher_deleteobj(p, b);
  }
  return 0;
}

void jpatcher_deleteobj(t_jpatcher* p, t_jbox* b) {
  if (!p || !b) return;
  if (!b->b_freenotified) {
    b->b_freenotified = 1;
    jpatcher_boxnotify(p, b, syms().free);
  }
  object_free(b);
}

// ---------------------------------------------------------------------------------------------
// Queries

long jpatcher_getboxes(t_jpatcher* p, long* count, atom** atoms) {
  if (!p || !count || !atoms || !p->p_boxes) return -1;
  long n = linklist_getsize(p->p_boxes);
  *count = 0;
  *atoms = nullptr;
  if (n <= 0) return 0;
  *atoms = static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
  if (!*atoms) return -1;
  long i = 0;
  for (llelem* e = p->p_boxes->head; e && i < n; e = e->next)
    if (e->thing) atom_setobj(&(*atoms)[i++], e->thing);
  *count = i;
  return 0;
}

t_jbox* jpatcher_getnthobject(t_jpatcher* p, long index) {
  if (!p || !p->p_boxes || index < 0) return nullptr;
  linklist* boxes = p->p_boxes;
  // With no removed record waiting for a sweep every record holds a box, so a box in the back
  // half is counted from the tail (old-format text numbers every cord's boxes this way).
  if (!boxes->sweep && boxes->iterating.load(std::memory_order_acquire) == 0 &&
      index >= boxes->count / 2) {
    if (index >= boxes->count) return nullptr;
    long back = long(boxes->count) - 1 - index;
    for (llelem* e = boxes->tail; e; e = e->prev)
      if (back-- == 0) return static_cast<t_jbox*>(e->thing);
    return nullptr;
  }
  for (llelem* e = boxes->head; e; e = e->next) {
    if (!e->thing) continue;
    if (index-- == 0) return static_cast<t_jbox*>(e->thing);
  }
  return nullptr;
}

object* jpatcher_get_firstobject(t_jpatcher* p) {
  if (!is_patcher(p) || !p->p_boxes) return nullptr;
  for (llelem* e = p->p_boxes->head; e; e = e->next)
    if (e->thing) return static_cast<object*>(e->thing);
  return nullptr;
}

object* jpatcher_get_lastobject(t_jpatcher* p) {
  if (!is_patcher(p) || !p->p_boxes) return nullptr;
  for (llelem* e = p->p_boxes->tail; e; e = e->prev)
    if (e->thing) return static_cast<object*>(e->thing);
  return nullptr;
}

long jpatcher_get_count(t_jpatcher* p) {
  return is_patcher(p) && p->p_boxes ? linklist_getsize(p->p_boxes) : 0;
}

long jpatcher_get_bgcount(t_jpatcher* p) {
  long n = 0;
  if (!p || !p->p_boxes) return 0;
  for (llelem* e = p->p_boxes->head; e; e = e->next)
    if (e->thing && static_cast<t_jbox*>(e->thing)->b_background) ++n;
  return n;
}

long jpatcher_countfgboxes(t_jbox* b, long* counter) {
  if (b && counter && !b->b_background) ++*counter;
  return 0;
}

long jpatcher_countbgboxes(t_jbox* b, long* counter) {
  if (b && counter && b->b_background) ++*counter;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Temporary marks

long jpatcher_box_pushtemp(t_jpatcher* p) {
  if (!p) return -1;
  // Doubling the last of 32 bits would wrap the mark to 0: a 33rd nested mark is refused.
  if (p->p_tempmark & 0x80000000u) {
    bug("jpatcher_box_pushtemp: too many nested marks");
    return -1;
  }
  p->p_tempmark = p->p_tempmark ? p->p_tempmark * 2 : 1;
  // Only boxes that still carry the bit are written: the rest of a large patcher is read, not
  // dirtied, so its lines leave the cache without being written back.
  const uint32_t mark = p->p_tempmark;
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (auto* b = static_cast<t_jbox*>(e->thing); b && (b->b_temp & mark)) b->b_temp &= ~mark;
  return 0;
}

void jpatcher_box_poptemp(t_jpatcher* p) {
  if (!p) return;
  p->p_tempmark /= 2;
}

void jpatcher_box_marktemp(t_jpatcher* p, long argc, atom* argv) {
  if (!p) return;
  if (!p->p_tempmark) {
    bug("jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!");
    return;
  }
  for (long i = 0; i < argc; ++i)
    if (t_jbox* b = jpatcher_boxfromatom(p, &argv[i])) b->b_temp |= p->p_tempmark;
}

void jpatcher_box_settemp(t_jpatcher* p, t_jbox* b, long flag) {
  if (!p || !b) return;
  if (flag)
    b->b_temp |= p->p_tempmark;
  else
    b->b_temp &= ~p->p_tempmark;
}

long jbox_ismarked(t_jbox* b) {
  if (!b || !b->b_patcher) return 0;
  return (b->b_temp & b->b_patcher->p_tempmark) ? 1 : 0;
}

void jbox_cleartemp(t_jbox* b) {
  if (b && b->b_patcher) b->b_temp &= ~b->b_patcher->p_tempmark;
}

long jpatcher_box_updatedefaultvalue(void* request, t_jbox* b) {
  struct Request {
    symbol* classname;
    symbol* attrname;
  };
  auto* r = static_cast<Request*>(request);
  if (!r || !b) return 0;
  object* o = jbox_getobject(b);
  if (object_classname(o) != r->classname || !object_attr_get(o, r->attrname)) return 0;
  if (!object_attr_attr_get(o, r->attrname, syms().defaultname)) return 0;
  // The object-defaults system resets the value; without it there is nothing to reset from.
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Monikers

void* jpatcher_objectformoniker(t_jpatcher* p, void* moniker) {
  zubclass* c = moniker ? zub::object_valid_class(moniker) : nullptr;
  if (!c || c->name != syms().dictionary) return moniker;
  bool listed = false;
  return moniker_target(p, static_cast<dictionary*>(moniker), &listed);
}

// ---------------------------------------------------------------------------------------------
// Rename table

// The renames themselves live in the patcher's index, in an id table: a paste into a patcher
// that holds every id it brings renames each of its boxes and looks each cord's two ends up, and
// the table is made and dropped with the paste. The dictionary marks the paste under way.
long jpatcher_appendnamechange(t_jpatcher* p, symbol* oldname, symbol* newname) {
  if (!p || !p->p_namechanges || !oldname || !newname) return 0;
  try {
    index_of(p).renames.at(oldname) = newname;
  } catch (const std::bad_alloc&) {
    return ERR_OUT_OF_MEMORY;
  }
  return ERR_NONE;
}

symbol* jpatcher_getnamechange(t_jpatcher* p, symbol* name) {
  // Outside a paste that renamed something, the table is empty: nothing to look up.
  if (!p || !p->p_namechanges || !name || !p->p_index || p->p_index->renames.size() == 0)
    return name;
  if (symbol* renamed = p->p_index->renames.find(name)) return renamed;
  return name;
}

long jpatcher_beginnamechanges(t_jpatcher* p) {
  if (!p || p->p_namechanges) return 0;
  p->p_namechanges = dictionary_new();
  return p->p_namechanges ? 1 : 0;
}

void jpatcher_endnamechanges(t_jpatcher* p, long made) {
  if (!p || !made || !p->p_namechanges) return;
  object_free(p->p_namechanges);
  p->p_namechanges = nullptr;
  if (p->p_index) p->p_index->renames = IdMap<symbol*>();
}
