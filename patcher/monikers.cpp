/*
 * Writes objects down as small dictionaries of ids, compares such dictionaries, and finds the cord
 * that one of them names. jpatcher_monikerforobject stores a type symbol and ids under fixed keys;
 * find_moniker_cord, installed by monikers_init, reads the cord keys back, and
 * jpatcher_comparemonikers compares keys without resolving them. The two unique-name functions
 * share one numbering loop and differ only in their test for a taken name. Ids and names are
 * symbols, so equality is a pointer comparison throughout.
 */
#include "patcher/monikers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// Names are built in buffers of this size; longer texts are refused rather than cut, so that two
// different long texts never end up with the same name.
constexpr size_t kNameBuffer = 512;

// Validity is tested before the class name is read, so object_classname does not see a pointer
// that is no live object.
bool is_dictionary(const void* x) {
  return x && zub::object_valid(x) && object_classname(const_cast<void*>(x)) == syms().dictionary;
}

symbol* dict_sym(dictionary* d, symbol* key) {
  symbol* s = nullptr;
  return dictionary_getsym(d, key, &s) == ERR_NONE ? s : nullptr;
}

// The result tells whether the key could be read: jpatcher_comparemonikers insists on it,
// find_moniker_cord ignores it.
bool dict_long(dictionary* d, symbol* key, long* out) {
  return dictionary_getlong(d, key, out) == ERR_NONE;
}

// The box id of an object: the "id" symbol of a box.
symbol* box_id_of(object* o) {
  if (!is_box(o)) return nullptr;
  symbol* id = reinterpret_cast<t_jbox*>(o)->b_id;
  return id && id != syms().empty ? id : nullptr;
}

// Both box ids are required, while the numbers start at 0 and may be absent. An id that resolves
// to no box ends at the null test of find_cord.
void* find_moniker_cord(t_jpatcher* p, dictionary* d) {
  const Syms& k = syms();
  symbol* a = dict_sym(d, k.box1);
  symbol* b = dict_sym(d, k.box2);
  if (!a || !b) return nullptr;
  long o = 0, i = 0;
  dict_long(d, k.outletnum, &o);
  dict_long(d, k.inletnum, &i);
  return find_cord(p, jpatcher_getboxfromid(p, a), o, jpatcher_getboxfromid(p, b), i);
}

// The text as a name, and the "[N]" names after it, until `taken` lets one go.
template <typename Taken>
symbol* unique_name(const char* text, Taken taken) {
  // With "gate" and "gate[1]" taken, the answer is "gate[2]".
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  if (n >= kNameBuffer) return nullptr;
  symbol* s = gensym(text);
  if (!taken(s)) return s;
  char buf[kNameBuffer];
  for (long i = 1; i < (1L << 30); ++i) {
    int w = std::snprintf(buf, sizeof buf, "%s[%ld]", text, i);
    // snprintf returns the length the whole text needs, so a result of 512 or more means it was
    // cut. A 509-character text passes the first test, but with "[1]" it needs 512 and is refused.
    if (w < 0 || size_t(w) >= sizeof buf) return nullptr;
    s = gensym(buf);
    if (!taken(s)) return s;
  }
  return nullptr;
}

}  // namespace

namespace zub::patcher {

void monikers_init() {
  moniker_cord_finder() = &find_moniker_cord;
}

t_jpatchline* find_cord(t_jpatcher* p, t_jbox* src, long outletnum, t_jbox* dst, long inletnum) {
  if (!p || !src || !dst) return nullptr;
  t_jpatchline* first = nullptr;
  size_t matches = 0;
  // Only the source box's cords are scanned, which costs less than walking the whole patcher. The
  // list can hold incoming cords too, hence the test of box1.
  for (size_t i = 0; i < box_line_count(src); ++i) {
    t_jpatchline* x = box_line_at(src, i);
    if (x->patcher == p && x->box1 == src && x->outletnum == outletnum && x->box2 == dst &&
        x->inletnum == inletnum) {
      if (!first) first = x;
      ++matches;
    }
  }
  // With no match first is still null, and with one there is no order to settle.
  if (matches <= 1) return first;
  // Twin cords (a document may hold the same connection twice): the one the cord list meets
  // first, as a walk of the list would answer.
  for (llelem* e = p->p_lines ? p->p_lines->head : nullptr; e; e = e->next) {
    auto* x = static_cast<t_jpatchline*>(e->thing);
    if (x && x->box1 == src && x->outletnum == outletnum && x->box2 == dst &&
        x->inletnum == inletnum)
      return x;
  }
  return first;
}

}  // namespace zub::patcher

dictionary* jpatcher_monikerforobject(t_jpatcher* p, object* obj) {
  if (!p || !obj || !zub::object_valid(obj)) return nullptr;
  const Syms& k = syms();
  symbol* cls = object_classname(obj);
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  // The dictionary is made before it is known whether the object can be named; made decides
  // between handing it out and freeing it.
  bool made = false;
  if (cls == k.jpatchline) {
    auto* x = reinterpret_cast<t_jpatchline*>(obj);
    symbol* a = x->box1 ? x->box1->b_id : nullptr;
    symbol* b = x->box2 ? x->box2->b_id : nullptr;
    // A cord is named by both its ends, so one with an end missing or without an id gets no
    // moniker.
    if (a && b) {
      dictionary_appendsym(d, k.type, k.jpatchline);
      dictionary_appendsym(d, k.box1, a);
      dictionary_appendlong(d, k.outletnum, jpatchline_get_outletnum(x));
      dictionary_appendsym(d, k.box2, b);
      dictionary_appendlong(d, k.inletnum, jpatchline_get_inletnum(x));
      made = true;
    }
  } else if (cls == k.jpatcher) {
    auto* q = reinterpret_cast<t_jpatcher*>(obj);
    if (q->p_patcherid) {
      dictionary_appendsym(d, k.type, k.jpatcher);
      dictionary_appendsym(d, k.id, q->p_patcherid);
      made = true;
    }
  } else if (symbol* id = box_id_of(obj)) {
    dictionary_appendsym(d, k.type, k.jbox);
    dictionary_appendsym(d, k.id, id);
    made = true;
  } else if (symbol* held = box_id_of(reinterpret_cast<object*>(jpatcher_getjboxfromobj(p, obj)))) {
    dictionary_appendsym(d, k.type, k.jbox);
    dictionary_appendsym(d, k.id, held);
    // This key is the only difference between naming the object in a box and naming the box
    // itself. jpatcher_comparemonikers does not read it, so the two compare equal.
    dictionary_appendlong(d, k.isfirstin, 1);
    made = true;
  }
  if (!made) {
    object_free(d);
    return nullptr;
  }
  // Set last, because the appends above need a writable dictionary.
  dictionary_readonly(d, 1);
  return d;
}

long jpatcher_comparemonikers(t_jpatcher*, dictionary* a, dictionary* b) {
  if (!a || !b) return 0;
  if (a == b) return 1;
  if (!is_dictionary(a) || !is_dictionary(b)) return 0;
  const Syms& k = syms();
  symbol* ta = dict_sym(a, k.type);
  if (!ta || ta != dict_sym(b, k.type)) return 0;
  if (ta == k.jbox) {
    symbol* ia = dict_sym(a, k.id);
    return ia && ia == dict_sym(b, k.id) ? 1 : 0;
  }
  if (ta == k.jpatchline) {
    symbol *a1 = dict_sym(a, k.box1), *a2 = dict_sym(a, k.box2);
    if (!a1 || !a2 || a1 != dict_sym(b, k.box1) || a2 != dict_sym(b, k.box2)) return 0;
    long ao = 0, bo = 0, ai = 0, bi = 0;
    // A number missing on either side makes the cords differ; it is not taken as 0 here.
    if (!dict_long(a, k.outletnum, &ao) || !dict_long(b, k.outletnum, &bo) ||
        !dict_long(a, k.inletnum, &ai) || !dict_long(b, k.inletnum, &bi))
      return 0;
    return ao == bo && ai == bi ? 1 : 0;
  }
  return 0;
}

long jpatcher_compareboxatoms(t_jpatcher*, atom* a, atom* b) {
  // Atoms of different types do not match, even when a symbol holds the same id as a moniker.
  if (!a || !b || a->type != b->type) return 0;
  if (a->type == ATYPE_SYMBOL) return a->value.w_sym == b->value.w_sym ? 1 : 0;
  if (a->type != ATYPE_OBJECT) return 0;
  object* oa = a->value.w_obj;
  object* ob = b->value.w_obj;
  // Only the id key counts here, not the type. Cord monikers carry no id, so two separate ones
  // give 0.
  if (is_dictionary(oa) && is_dictionary(ob)) {
    const Syms& k = syms();
    symbol* ia = dict_sym(reinterpret_cast<dictionary*>(oa), k.id);
    return ia && ia == dict_sym(reinterpret_cast<dictionary*>(ob), k.id) ? 1 : 0;
  }
  return oa == ob ? 1 : 0;
}

long jpatcher_getnewobjectssize(t_jpatcher* p) {
  if (!p || !p->p_newobjects) return 0;
  return linklist_getsize(p->p_newobjects);
}

symbol* jpatcher_uniqueboxname(t_jpatcher* p, const char* text) {
  if (!p) return nullptr;
  return unique_name(text, [p](symbol* s) { return jpatcher_getnamedbox(p, s) != nullptr; });
}

symbol* jpatcher_uniqueglobalpatchername(t_jpatcher* p, const char* text) {
  if (!p) return nullptr;
  return unique_name(text, [p](symbol* s) {
    t_jpatcher* holder = globalnames_find(s);
    // The patcher's own name passes, so asking again for a name it already holds returns that name
    // and not "name[1]".
    return holder && holder != p;
  });
}

symbol* jpatcher_get_windowtitle(t_jpatcher* p, long* istitle) {
  const Syms& k = syms();
  if (istitle) *istitle = 0;
  if (!p) return k.empty;
  symbol* title = object_attr_getsym(p, gensym("title"));
  // An empty title counts as not set and falls through to the name.
  if (title && title != k.empty) {
    if (istitle) *istitle = 1;
    return title;
  }
  symbol* name = object_attr_getsym(p, gensym("name"));
  return name ? name : k.empty;
}

t_jpatcher* jpatcher_windowalreadyopen(const char* filename, int16_t path) {
  if (!filename) return nullptr;
  symbol* file = gensym(filename);
  symbol* patcher_sym = syms().patcher;
  for (long i = 0; i < 1 << 20; ++i) {
    object* view = window_view(i);
    if (!view) break;
    // An invalid view is stepped over, while a null one above ends the list.
    if (!zub::object_valid(view)) continue;
    void* found = object_attr_getobj(view, patcher_sym);
    if (!is_patcher(found)) continue;
    auto* q = static_cast<t_jpatcher*>(found);
    if (path && q->p_path != path) continue;
    // A patcher with p_box set sits inside a box and is passed over, even when its file matches.
    if (q->p_filename != file || q->p_box) continue;
    return q;
  }
  return nullptr;
}
