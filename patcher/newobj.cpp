/*
 * Makes and runs the box whose typed text names an object: builds it from a dictionary, paints it,
 * saves it and remakes it after an edit. jnewobj_new binds the box to a symbol, evaluates text or
 * saved atoms, takes the result from the shared g_zub_newest and ties both together in adopt. Text
 * naming a UI class leads ui_conversion to replace the box altogether. jnewobj_jsave writes the
 * entries jnewobj_new reads back, and jnewobj_enter either sends new text to the existing object
 * or swaps in a new box. jnewobj_initclass has to run first, since jnewobj_new answers null
 * without the class.
 */
#include "patcher/newobj.h"
#include "patcher/newobjcompletion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/fontinfo.h"
#include "graphics/paint.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxdict.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "graphics/services.h"
#include "patcher/services.h"
#include "patcher/textfield.h"

using namespace zub::patcher;

namespace {

// Set as the last step of jnewobj_initclass, so a non-null value means the class has its
// attributes and methods and is registered.
zubclass* g_newobj_class = nullptr;

// The names every box made asks for, interned once rather than hashed again per box.
struct LoadSyms {
  symbol* maker = gensym("#N");
  symbol* p = gensym("p");
  symbol* patcher = gensym("patcher");
  symbol* donewobj = gensym("donewobj");
  symbol* noeval = gensym("noeval");
  symbol* save2 = gensym("save2");
  symbol* saved_object_attributes = gensym("saved_object_attributes");
  symbol* frozen_object_attributes = gensym("frozen_object_attributes");
  symbol* saved_attribute_attributes = gensym("saved_attribute_attributes");
  symbol* editwhenunlocked = gensym("editwhenunlocked");
  symbol* autofixwidth = gensym("autofixwidth");
  symbol* editonclick = gensym("editonclick");
  symbol* wantsreturn = gensym("wantsreturn");
};
// The names are interned on the first call and not during static initialisation, so no other
// file's static objects have to exist before them.
const LoadSyms& ls() {
  static const LoadSyms s;
  return s;
}

// The class's own method of that name, or null (class_method answers a stand-in when none).
method newobj_class_own_method(zubclass* c, symbol* sel) {
  messlist* m = c ? class_fastmess(c, sel) : nullptr;
  return m ? m->fn : nullptr;
}

t_jbox* box_of(t_jnewobj* x) { return &x->j_box; }

// The legacy object maker ("#N").
object* maker() { return static_cast<object*>(ls().maker->thing); }

// Whether a box dictionary has the key. Most of the keys a box is asked for (saved messages,
// saved attributes, flags of old formats) are absent: asking so costs less than reading a value
// that is not there.
bool has(dictionary* d, symbol* key) {
  return dictionary_hasentry(d, key) != 0;
}

// A dictionary entry that may be a long (absent: the default).
long getlong(dictionary* d, symbol* key, long def) {
  if (!has(d, key)) return def;
  long v = def;
  dictionary_getdeflong(d, key, &v, def);
  return v;
}

// The patcher's "arguments" attribute (null when it has none); free with sysmem_freeptr.
long patcher_args(t_jpatcher* p, atom** av) {
  *av = nullptr;
  long ac = 0;
  if (!p || !zub::object_own_attr(p, syms().arguments)) return 0;
  // On failure the pointer is cleared again, because callers decide by it whether there is
  // something to free.
  if (object_attr_getvalueof(p, syms().arguments, &ac, av) != ERR_NONE) {
    *av = nullptr;
    return 0;
  }
  // Arguments read from a document may be strings: they stand in as symbols.
  for (long i = 0; i < ac; ++i) {
    if (atomisstring(&(*av)[i])) {
      const char* t = string_getptr(reinterpret_cast<_string*>((*av)[i].value.w_obj));
      atom_setsym(&(*av)[i], gensym(t ? t : ""));
    }
  }
  return ac;
}

// Whether the first atom of the buffer is the symbol "p" or "patcher".
bool first_is_patcher(atombuf* a) {
  if (!a || a->count < 1 || a->atoms[0].type != ATYPE_SYMBOL) return false;
  symbol* s = a->atoms[0].value.w_sym;
  const LoadSyms& l = ls();
  // Symbols are interned, so comparing pointers compares whole names with their case: `p foo` and
  // `patcher foo` match, `P foo` and `pfoo` do not.
  return s == l.p || s == l.patcher;
}

// Whether the box's atoms hold a comma or a semicolon. Box text is read with both as ordinary
// characters, so a comma typed in a box is part of a word (`min(1,` in an expression); only atoms
// read with the old lexer, as old documents give them, hold the separators themselves.
bool has_separator(t_jbox* b) {
  return (atombuf_misc(b->b_boxatoms) & 2) != 0;
}

// The first whitespace-separated word of a text.
std::string first_word(const char* text) {
  const char* ws = " \t\r\n";
  // Leading blanks are skipped, then the run up to the next blank is taken: "  metro 500" gives
  // "metro". Empty text, or text of blanks alone, gives an empty string.
  const char* b = text + std::strspn(text, ws);
  return std::string(b, std::strcspn(b, ws));
}

// Evaluates a list of atoms with no receiver (legacy save records).
void eval_atoms(long ac, atom* av) {
  if (ac <= 0 || !av) return;
  atombuf* buf = atombuf_new(ac, av);
  if (!buf) return;
  atombuf_eval(buf, 0, nullptr, nullptr);
  atombuf_free(buf);
}

// Restores the box bindings of a construction on every way out of jnewobj_new.
struct Published {
  symbol* const poundb;
  // The earlier binding is kept because constructions can nest: evaluating one box's text may make
  // further boxes, and the outer box has to be bound again once the inner one is done.
  void* saved_box;
  explicit Published(t_jnewobj* x) : poundb(syms().B), saved_box(poundb->thing) {
    poundb->thing = x;
    g_jnewobj_fresh_poundb = 1;
  }
  ~Published() {
    poundb->thing = saved_box;
    g_jnewobj_fresh_poundb = 0;
  }
  // A copy would run the destructor twice and put the old binding back while the construction is
  // still going on, so copying is ruled out.
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
};

// Copies the first two numbers of a box dictionary entry into d under `key` when d has neither
// key nor rectkey.
void copy_position(dictionary* d, dictionary* from, const char* key, const char* rectkey) {
  if (dictionary_hasentry(d, gensym(key)) || dictionary_hasentry(d, gensym(rectkey))) return;
  long ac = 0;
  atom* av = nullptr;
  // The position entry is preferred and the rectangle is the fallback. With only a patching_rect
  // of 20 30 100 22, the entry written is patching_position 20 30.
  if ((dictionary_getatoms(from, gensym(key), &ac, &av) != ERR_NONE || ac < 1) &&
      (dictionary_getatoms(from, gensym(rectkey), &ac, &av) != ERR_NONE || ac < 1))
    return;
  atom pos[2];
  // An entry of a single number is copied as that one number, so nothing is read past the end of
  // the source atoms.
  long n = std::min<long>(ac, 2);
  for (long i = 0; i < n; ++i) pos[i] = av[i];
  dictionary_appendatoms(d, gensym(key), n, pos);
}

// The UI-class conversion: the box of the UI class the text names, or null when the text names
// none (`*applies` tells whether the conversion ran).
t_jbox* ui_conversion(t_jnewobj* x, dictionary* bd, t_jpatcher* p, symbol* ns, bool* applies) {
  *applies = false;
  t_jbox* b = box_of(x);
  atombuf* a = b->b_boxatoms;
  // Text that does not begin with a symbol cannot name a class; `*applies` stays false and the box
  // x is left untouched.
  if (!a || a->count < 1 || a->atoms[0].type != ATYPE_SYMBOL) return nullptr;
  symbol* s = a->atoms[0].value.w_sym;
  zubclass* c = class_findbyname_casefree(ns, s);
  if (!c || !class_is_ui(c)) return nullptr;
  *applies = true;
  dictionary* d = dictionary_sprintf("@zubclass %s", s->name);
  if (!d) return nullptr;
  // The words after the class name go in first. The copies below skip keys that d already has, so
  // what was typed wins over what the old box's dictionary says.
  if (a->count > 1) attr_args_dictionary(d, a->count - 1, a->atoms + 1);
  // The patcher is only referred to here: the flag keeps the dictionary from freeing it, and the
  // entry is also taken out before d is freed.
  dictionary_appendobject_flags(d, syms().P, reinterpret_cast<object*>(p),
                                DICTIONARY_ENTRY_NOFREE);
  copy_position(d, bd, "patching_position", "patching_rect");
  copy_position(d, bd, "presentation_position", "presentation_rect");
  for (const char* key : {"id", "varname", "hidden", "orderfront", "orderbefore", "presentation"}) {
    atom v;
    if (!dictionary_hasentry(d, gensym(key)) && dictionary_hasentry(bd, gensym(key))) {
      long ac = 0;
      atom* av = nullptr;
      if (dictionary_getatoms(bd, gensym(key), &ac, &av) == ERR_NONE && ac > 0) {
        // A single value is stored as a plain atom and several as an array, so the entry keeps the
        // form in which it will be read.
        if (ac == 1) {
          v = av[0];
          dictionary_appendatom(d, gensym(key), &v);
        } else {
          dictionary_appendatoms(d, gensym(key), ac, av);
        }
      }
    }
  }
  const char* text = nullptr;
  if (!dictionary_hasentry(d, gensym("boxtext")) &&
      dictionary_getstring(bd, syms().text, &text) == ERR_NONE && text)
    dictionary_appendstring(d, gensym("boxtext"), text);
  // The class's defaults come last and fill only the keys still absent, so neither typed nor
  // copied values are overwritten.
  dictionary_copyunique_defaults(d, c);
  // From here x, b and the atoms in a are gone. What is still needed has been put into d, and the
  // caller has to return at once when `*applies` is true.
  object_free(x);
  atom arg, rv;
  atom_setobj(&arg, d);
  atom_setobj(&rv, nullptr);
  t_jbox* made = nullptr;
  // Without a patcher nobody can make the new box. The result is then null although `*applies` is
  // true and the old box has been freed.
  if (p) {
    object_method_typed(p, syms().newobject, 1, &arg, &rv);
    // The patcher's answer is checked before the cast, so anything other than a box object counts
    // as no box made.
    if (rv.type == ATYPE_OBJECT && is_box(rv.value.w_obj)) made = reinterpret_cast<t_jbox*>(rv.value.w_obj);
  }
  dictionary_chuckentry(d, syms().P);
  object_free(d);
  return made;
}

// Rule 8a: the subpatcher of a "p" box.
void make_subpatcher(t_jnewobj* x, dictionary* bd, t_jpatcher* p, symbol* ns) {
  // The new patcher is made either from the dictionary saved in the box, which stays the property
  // of bd and gets its temporary entries removed again, or from a small one built and freed here.
  // `made_here` tells the two apart.
  const Syms& k = syms();
  object* sub = nullptr;
  dictionary* D = nullptr;
  bool made_here = false;
  bool had_args = false;
  if (dictionary_getdictionary(bd, k.patcher, &sub) == ERR_NONE && sub) {
    D = reinterpret_cast<dictionary*>(sub);
    atom* av = nullptr;
    // The enclosing patcher's arguments are lent to the saved dictionary while the subpatcher is
    // made. They are deleted afterwards, so the box dictionary does not keep them.
    long ac = patcher_args(p, &av);
    if (ac > 0) {
      dictionary_appendatoms(D, k.arguments, ac, av);
      had_args = true;
    }
    if (av) sysmem_freeptr(av);
    dictionary_appendlong(D, k.vol, 0);
  } else {
    D = dictionary_sprintf("@visible 1 @locked 0");
    if (!D) return;
    made_here = true;
    // The template applies to a new, empty subpatcher only; one with saved contents takes the
    // branch above and does not get it.
    if (p && p->p_subpatcher_template && p->p_subpatcher_template != k.empty)
      dictionary_appendsym(D, k.newobj_subpatcher_template, p->p_subpatcher_template);
  }
  // Gives the patcher's constructor a way to the box that holds it. The entry does not own the box
  // and is detached before the dictionary can be freed.
  dictionary_appendobject_flags(D, gensym("###box###"), reinterpret_cast<object*>(x),
                                DICTIONARY_ENTRY_NOFREE);
  if (ns != k.box) dictionary_appendsym(D, gensym("classnamespace"), ns);
  if (made_here) dictionary_readonly(D, 1);
  atom a;
  atom_setobj(&a, D);
  void* made = object_new_typed(k.nobox, k.jpatcher, 1, &a);
  // A failed construction stores null here. jnewobj_new then finds no newest object and falls back
  // to the jbogus placeholder.
  g_zub_newest = made;
  if (made_here) dictionary_readonly(D, 0);
  if (had_args) dictionary_deleteentry(D, k.arguments);
  dictionary_chuckentry(D, gensym("###box###"));
  if (made_here) object_free(D);
}

// Steps 12-14: the object's saved attributes.
void restore_object_attributes(t_jbox* b, dictionary* bd) {
  object* obj = b->b_object;
  if (!obj) return;
  object* sub = nullptr;
  // The saved attributes are applied before the frozen ones, so for a name found in both
  // dictionaries the frozen value is the one that stays.
  for (symbol* key : {ls().saved_object_attributes, ls().frozen_object_attributes}) {
    if (!has(bd, key) || dictionary_getdictionary(bd, key, &sub) != ERR_NONE || !sub) continue;
    auto* sd = reinterpret_cast<dictionary*>(sub);
    bool frozen = key == ls().frozen_object_attributes;
    for (const auto& e : zub::dictionary_entries(sd)) {
      dictionary_getattribute(sd, e.key, e.key, obj);
      // Freezing comes after the value has been set, so that it is the restored value that gets
      // frozen.
      if (frozen) object_attr_freeze(obj, e.key, 1);
    }
  }
  if (has(bd, ls().saved_attribute_attributes) &&
      dictionary_getdictionary(bd, ls().saved_attribute_attributes, &sub) == ERR_NONE && sub) {
    // Two levels deep: the outer key names an attribute of the object, the inner keys name
    // attributes of that attribute. This is the shape jnewobj_appendattrattributes writes.
    auto* sd = reinterpret_cast<dictionary*>(sub);
    for (const auto& e : zub::dictionary_entries(sd)) {
      object* per = nullptr;
      if (dictionary_getdictionary(sd, e.key, &per) != ERR_NONE || !per) continue;
      // An attribute the object does not have is passed over, so a saved record may name more than
      // the present class offers.
      if (!object_attr_get(obj, e.key)) continue;
      auto* pd = reinterpret_cast<dictionary*>(per);
      for (const auto& f : zub::dictionary_entries(pd)) {
        long ac = 0;
        atom* av = nullptr;
        if (dictionary_getatoms(pd, f.key, &ac, &av) == ERR_NONE)
          object_attr_attr_setvalueof(obj, e.key, f.key, ac, av);
      }
    }
  }
}

// Adopts the newest object as the box's object (step 9).
void adopt(t_jbox* b, object* obj) {
  const Syms& k = syms();
  // Connecting the object to the box comes first; the entries stored on the object below are its
  // way back to the box and the patcher.
  jbox_setinlet(b, obj);
  void* hb = nullptr;
  bool has_b = object_obex_lookup(obj, k.B, &hb) == ERR_NONE && hb;
  // An object that already refers to this box is left as it is. A reference to a different box is
  // taken out before the new one is stored, so a lookup cannot find the old box.
  if (!has_b || hb != b) {
    if (has_b) object_obex_chuck(obj, k.B);
    object_obex_store(obj, k.B, b);
    void* hp = nullptr;
    // The patcher reference is added only where the object has none. The box's own entry is
    // preferred, and b_patcher serves when the box has no such entry yet.
    if (object_obex_lookup(obj, k.P, &hp) != ERR_NONE || !hp) {
      void* bp = nullptr;
      if (object_obex_lookup(b, k.P, &bp) == ERR_NONE && bp)
        object_obex_store(obj, k.P, bp);
      else if (b->b_patcher)
        object_obex_store(obj, k.P, b->b_patcher);
    }
  }
}

// Sends a message with no arguments to the maker and answers the newest object.
object* maker_message(const char* sel) {
  object* m = maker();
  // Cleared first, so that an object left from an earlier step is not mistaken for the answer.
  // Without a maker, or when it makes nothing, the result is null.
  g_zub_newest = nullptr;
  if (m) typedmess(m, gensym(sel), 0, nullptr);
  return static_cast<object*>(g_zub_newest);
}

void textfield_setup(t_jbox* b, t_jpatcher* p) {
  object* tf = jbox_get_textfield(b);
  // A box may be without a text field, and then there is nothing to set up, margins included.
  if (!tf) return;
  const LoadSyms& l = ls();
  const zub::patcher::TextfieldChar chars[] = {
      {l.editwhenunlocked, 1}, {l.autofixwidth, 1}, {l.editonclick, 0}};
  zub::patcher::textfield_setchars(tf, chars, 3);
  // A new text field wants Return as a character: an object box's Return ends its edit unless
  // the preference says otherwise.
  zub::patcher::textfield_setchar(
      tf, l.wantsreturn,
      zub::hook(&zub::patcher::ObjectBoxServices::return_ends_editing)() ? 0 : 1);
  jnewobj_settextmargins(b, p);
}

// ---- messages ----

void* newobj_preset(t_jnewobj*) { return nullptr; }

void* newobj_color(t_jnewobj* x, long n) {
  t_jrgba c;
  // The message counts colours from 0 while the lookup is given the number plus one: `color 0`
  // asks for index 1.
  set_jrgba_from_boxcolor_index(n + 1, &c);
  jbox_set_color(box_of(x), &c);
  return nullptr;
}

void* newobj_getimage(t_jnewobj*) { return nullptr; }
void* newobj_setimage(t_jnewobj*) { return nullptr; }

void* newobj_mousedoubleclick(t_jnewobj* x, object*, long xx, long yy, long modifiers) {
  object* obj = box_of(x)->b_object;
  if (!obj) return nullptr;
  zubclass* c = object_class(obj);
  if (!c) return nullptr;
  // An object with a dblclick method gets that message, without arguments. The mousedoubleclick
  // message with position and modifiers is sent only to a class that has its own method for it,
  // and the view is not passed on.
  if (method m = zgetfn(obj, gensym("dblclick"))) {
    zub::invoke<void*>(m, obj);
  } else if (newobj_class_own_method(c, gensym("mousedoubleclick"))) {
    object_method(obj, gensym("mousedoubleclick"), reinterpret_cast<void*>(xx),
                  reinterpret_cast<void*>(yy), reinterpret_cast<void*>(modifiers));
  }
  return nullptr;
}

void* newobj_postname(t_jnewobj* x, symbol** out) {
  if (!out) return nullptr;
  t_jbox* b = box_of(x);
  // For a box whose text made no object, the held object is the jbogus placeholder, so the first
  // word typed is reported in place of the placeholder's class. A box with neither mark nor object
  // leaves `*out` unchanged.
  if (b->b_bogus) {
    atombuf* a = b->b_boxatoms;
    *out = a && a->count > 0 && a->atoms[0].type == ATYPE_SYMBOL ? a->atoms[0].value.w_sym
                                                                 : syms().empty;
  } else if (b->b_object) {
    *out = object_classname(b->b_object);
  }
  return nullptr;
}

void* newobj_updatetextmargins(t_jnewobj* x, t_jpatcher* p) {
  jnewobj_settextmargins(box_of(x), p);
  return nullptr;
}

void* newobj_notify(t_jnewobj* x, symbol* s, symbol* msg, void* sender, void* data) {
  jbox_notify(box_of(x), s, msg, sender, data);
  return nullptr;
}

void* newobj_drag(t_jnewobj* x, object* drag, void*, void*, symbol* sel) {
  object* obj = box_of(x)->b_object;
  if (!obj || !drag || !sel) return nullptr;
  // The items come through the service table. With the default functions the count is 0, and the
  // loop does nothing.
  long n = zub::hook(&zub::patcher::ObjectBoxServices::jdrag_itemcount)(drag);
  auto item_of = zub::hook(&zub::patcher::ObjectBoxServices::jdrag_getitemstring);
  for (long i = 0; i < n; ++i) {
    const char* item = item_of(drag, i);
    if (!item) continue;
    atom a;
    atom_setsym(&a, gensym(item));
    // One message goes out per dragged item, under the selector the caller chose and with the
    // item's name as its one argument.
    object_method_typed(obj, sel, 1, &a, nullptr);
  }
  return nullptr;
}

void* newobj_enumerate(t_jnewobj* x, void* a, void* b) {
  // The two objectspecific messages are passed straight to the held object under the same name. A
  // box without an object ignores them.
  if (object* obj = box_of(x)->b_object)
    object_method(obj, gensym("objectspecific_enumerate"), a, b);
  return nullptr;
}

void* newobj_itemchosen(t_jnewobj* x, void* a) {
  if (object* obj = box_of(x)->b_object) object_method(obj, gensym("objectspecific_itemchosen"), a);
  return nullptr;
}

long bgcolor_set(t_jnewobj* x, void*, long ac, atom* av) {
  // An empty list leaves the colour as it was and does not redraw.
  if (ac < 1 || !av) return 0;
  x->j_bgcolor.red = atom_getfloat(&av[0]);
  // Missing components take defaults: a list of just 0.5 gives red 0.5, green and blue 0 and alpha
  // 1, so a short list still makes an opaque colour.
  x->j_bgcolor.green = ac > 1 ? atom_getfloat(&av[1]) : 0.0;
  x->j_bgcolor.blue = ac > 2 ? atom_getfloat(&av[2]) : 0.0;
  x->j_bgcolor.alpha = ac > 3 ? atom_getfloat(&av[3]) : 1.0;
  // This is why bgcolor has its own setter: the plain storing of the value would not make the box
  // redraw.
  jbox_redraw(box_of(x));
  return 0;
}

void attr_atoms(zubclass* c, const char* attr, const char* name, symbol* type, const char* v) {
  // The value is given as text and parsed into atoms, so "0. 0. 0. 1." becomes four numbers.
  class_attr_addattr_parse(c, attr, name, type, 0, v);
}

}  // namespace

namespace zub::patcher {

namespace {
// Zero makes jnewobj_new try the UI-class conversion before it evaluates the text; a positive
// depth skips that early try.
long default_loaddepth() { return 0; }
// With this answer textfield_setup gives `wantsreturn` the value 0, so Return ends the edit and is
// not typed into the text.
bool default_return_ends_editing() { return true; }
void default_userhistory_add(symbol*, symbol*, symbol*, symbol*) {}
// Neither the count nor the array pointer is written, so a caller that reads them has to set them
// beforehand.
void default_userhistory_search(symbol*, const char*, long*, UserHistoryEntry**) {}
dictionary* default_class_info(symbol*, symbol*) { return nullptr; }
void default_objectcollection_addtext(symbol*, symbol*, symbol*, symbol*) {}
long default_jdrag_itemcount(object*) { return 0; }
const char* default_jdrag_getitemstring(object*, long) { return nullptr; }
void default_jdrag_add(object*, object*, symbol*, const char*) {}
}  // namespace

ObjectBoxServices& objectbox_services() {
  // A changeable copy of the defaults, made on first use. Replacing a function in it leaves the
  // constant table in service_defaults as it was.
  static ObjectBoxServices s = service_defaults<ObjectBoxServices>();
  return s;
}

}  // namespace zub::patcher

namespace zub {

template <>
const patcher::ObjectBoxServices& service_defaults<patcher::ObjectBoxServices>() {
  using namespace patcher;
  static const ObjectBoxServices s{.loaddepth = default_loaddepth,
                                   .return_ends_editing = default_return_ends_editing,
                                   .userhistory_add = default_userhistory_add,
                                   .userhistory_search = default_userhistory_search,
                                   .class_info = default_class_info,
                                   .objectcollection_addtext = default_objectcollection_addtext,
                                   .jdrag_itemcount = default_jdrag_itemcount,
                                   .jdrag_getitemstring = default_jdrag_getitemstring,
                                   .jdrag_add = default_jdrag_add};
  return s;
}
template <>
patcher::ObjectBoxServices& service_table<patcher::ObjectBoxServices>() {
  // The table handed out here is the changeable copy, not the constant defaults above.
  return patcher::objectbox_services();
}

}  // namespace zub

namespace zub::patcher {

zubclass* jnewobj_class() { return g_newobj_class; }

NewobjPaint jnewobj_paintplan(t_jnewobj* x) {
  NewobjPaint plan{};
  t_jbox* b = box_of(x);
  // These values match the margins of an ordinary box and are used when there is no text field to
  // ask.
  double l = 4, t = 4, r = 4, bo = 4;
  if (b->b_textfield)
    textfield_get_textmargins(b->b_textfield, &l, &t, &r, &bo);
  // The bands follow the text margins: the ordinary margin of 4 gives a band of 4, the tall margin
  // of 6 that jnewobj_settextmargins sets gives one of 5.
  plan.top = t > 4 ? t - 1 : t;
  plan.bottom = bo > 4 ? bo - 1 : bo;
  if (b->b_bogus) {
    // The colour starts as a red that remains if the lookup writes nothing into it.
    t_jrgba c{0.85, 0.25, 0.25, 1.0}, off{};
    long flags = 0;
    zub::hook(&zub::gfx::FontServices::jcolor_lookup)(gensym("object_bogus_color"), &c, &off,
                                                      &flags);
    // Body and bands get the same colour, so a box whose text made no object is painted as one
    // even area.
    plan.fill = plan.band = c;
  } else {
    plan.fill = x->j_bgcolor;
    plan.band = b->b_color;
  }
  return plan;
}

}  // namespace zub::patcher

// ---------------------------------------------------------------------------------------------

void jnewobj_initclass(void) {
  // A second call does nothing, so the class is not made and registered twice.
  if (g_newobj_class) return;
  const Syms& k = syms();
  zubclass* c = class_new("newobj", zub::to_method(&jnewobj_new), zub::to_method(&jnewobj_free),
                          long(sizeof(t_jnewobj)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  // Comes before the lines below, which adjust attributes such as patching_rect, color and
  // textcolor that are not created in this function.
  jbox_initclass(c, 0xA82800);

  attr_atoms(c, "patching_rect", "default", k.float64, "0. 0. 100. 0.");
  // A second name for the storage behind `color`, not a second colour. It is marked as an alias,
  // invisible and not saved, so the value does not appear twice in a document.
  if (void* a = attr_offset_array_new("bordercolor", k.float64, 4, 0, nullptr, nullptr, 0,
                                      long(offsetof(t_jbox, b_color)))) {
    class_addattr(c, a);
    attr_atoms(c, "bordercolor", "alias", k.symbol_, "color");
    attr_atoms(c, "bordercolor", "save", k.long_, "0");
    attr_atoms(c, "bordercolor", "nodefaultname", k.long_, "1");
    attr_atoms(c, "bordercolor", "invisible", k.long_, "1");
  }
  // The inner quotes keep the two words together as one symbol when the value is parsed.
  class_attr_addattr_parse(c, "color", "label", k.symbol_, 0, "\"Border Color\"");
  attr_atoms(c, "color", "msgattrname", k.symbol_, "bordercolor");
  attr_atoms(c, "color", "preview", k.symbol_, "horizontal_lines");
  attr_atoms(c, "textcolor", "preview", k.symbol_, "text_letter");
  attr_atoms(c, "textcolor", "legacydefault", k.float64, "0. 0. 0. 1.");
  attr_atoms(c, "jspainterfile", "invisible", k.long_, "1");
  if (void* a = attr_offset_array_new("bgcolor", k.float64, 4, 0, nullptr,
                                      zub::to_method(&bgcolor_set), 0,
                                      long(offsetof(t_jnewobj, j_bgcolor)))) {
    // The attribute has to be on the class before its own attributes can be added, since they find
    // it by name.
    class_addattr(c, a);
    attr_atoms(c, "bgcolor", "paint", k.long_, "1");
    attr_atoms(c, "bgcolor", "style", k.symbol_, "rgba");
    class_attr_addattr_parse(c, "bgcolor", "label", k.symbol_, 0, "\"Background Color\"");
    attr_atoms(c, "bgcolor", "save", k.long_, "1");
    attr_atoms(c, "bgcolor", "preview", k.symbol_, "rect_fill");
    attr_atoms(c, "bgcolor", "category", k.symbol_, "Color");
    attr_atoms(c, "bgcolor", "legacydefault", k.float64, "1. 1. 1. 1.");
    attr_atoms(c, "bgcolor", "default", k.float64, "1. 1. 1. 1.");
  }

  class_addmethod(c, zub::direct_method<&jnewobj_paint>(), "paint", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jnewobj_jsave>(), "jsave", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&newobj_preset>(), "preset", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&newobj_color), "color", ATYPE_LONG, 0);
  class_addmethod(c, zub::direct_method<&newobj_getimage>(), "getimage", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&newobj_setimage>(), "setimage", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&newobj_mousedoubleclick>(), "mousedoubleclick",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jnewobj_enter>(), "enter", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jnewobj_pupdate>(), "pupdate", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&newobj_postname>(), "postname", ATYPE_CANT, 0);
  zub::patcher::newobj_completion_addmethods(c);
  class_addmethod(c, zub::direct_method<&newobj_updatetextmargins>(), "updatetextmargins",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&newobj_notify>(), "notify", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&newobj_drag>(), "drag_newobj_message", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&newobj_enumerate>(), "objectspecific_enumerate",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&newobj_itemchosen>(), "objectspecific_itemchosen",
                  ATYPE_CANT, 0);
  // Registered in the same namespace that jnewobj_new and jnewobj_classnamespace fall back to when
  // a patcher names none.
  class_register(k.box, c);
  // The name newex leads to this same class, so records that use it make the same kind of box.
  class_alias(c, gensym("newex"));
  g_newobj_class = c;
}

void* jnewobj_new(symbol*, long argc, atom* argv) {
  const Syms& k = syms();
  auto* bd = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!bd || !g_newobj_class) return nullptr;
  // Set when the caller has already made the object, as jnewobj_stdargs does for the newobj class.
  // The object is then waiting in g_zub_newest, which must not be cleared before it is adopted.
  long donewobj = getlong(bd, ls().donewobj, 0);
  t_jpatcher* P = nullptr;
  {
    object* pp = nullptr;
    // The entry is used only if it really is a patcher. P can be null from here on, and the steps
    // below have to allow for that.
    if (dictionary_getobject(bd, k.P, &pp) == ERR_NONE && is_patcher(pp))
      P = reinterpret_cast<t_jpatcher*>(pp);
  }
  auto* x = static_cast<t_jnewobj*>(object_alloc(g_newobj_class));
  if (!x) return nullptr;
  // White is put in before the dictionary is applied, so a box whose dictionary has no bgcolor
  // still has a defined colour.
  x->j_bgcolor = t_jrgba{1, 1, 1, 1};
  t_jbox* b = box_of(x);

  // Bound before anything is evaluated, so code run by the text can find the box under
  // construction. The destructor undoes it on the early returns too, and it does not touch x,
  // which may have been freed by then.
  Published published(x);
  jbox_processlegacydefaults(b, bd, 0);
  // Zero means success. On any other answer no object is made, and the code goes straight on to
  // the text field setup.
  if (jbox_new(b, 0x1C802, argc, argv) == 0) {
    symbol* ns = P && P->p_classnamespace && P->p_classnamespace != k.empty ? P->p_classnamespace
                                                                          : k.box;
    long noeval = getlong(bd, ls().noeval, 0);
    if (!donewobj) g_zub_newest = nullptr;

    // Outside loading, the text is checked for a UI class before an object is made from it. During
    // loading, the check waits until evaluation has actually produced a UI object, further down.
    if (!(zub::hook(&zub::patcher::ObjectBoxServices::loaddepth)() > 0)) {
      bool applies = false;
      t_jbox* other = ui_conversion(x, bd, P, ns, &applies);
      // x has been freed inside the conversion, so nothing may use it or b any more. The answer
      // can be null when the patcher made no box.
      if (applies) return other;
    }

    bool placeholder_rule = false;
    // The second pass is reached only when evaluation gave a UI object but the text itself names
    // no UI class. If that happens again, the box gets the jbogus placeholder.
    for (int attempt = 0; attempt < 2; ++attempt) {
      placeholder_rule = false;
      long ac = 0;
      atom* av = nullptr;
      // The order of these branches decides which source wins: a subpatcher, then a saved `save`
      // record, then the caller's object, then the text. Each puts its result into g_zub_newest or
      // leaves it null.
      if (!donewobj && first_is_patcher(b->b_boxatoms) && ns == k.box) {
        make_subpatcher(x, bd, P, ns);
      } else if (has(bd, k.save) && dictionary_getatoms(bd, k.save, &ac, &av) == ERR_NONE &&
                 ac > 0) {
        atombuf* buf = atombuf_new(ac, av);
        if (buf) {
          atom* pa = nullptr;
          long pc = patcher_args(P, &pa);
          // The patcher's arguments are filled into the new buffer, not into the dictionary's
          // atoms, so the record in bd keeps its `$` places.
          atombuf_replaceargs(buf, pc, pa, '$', 1);
          if (pa) sysmem_freeptr(pa);
          atombuf_eval(buf, 0, nullptr, nullptr);
          atombuf_free(buf);
        }
      } else if (donewobj) {
        // The caller made the object: it is the newest.
      } else if (has_separator(b)) {
        // No object is made here, so g_zub_newest stays null and the placeholder step below marks
        // the box as bogus.
        object_error(x, "%s", zub::str_tr("object box has comma or semicolon"));
      } else if (!noeval && b->b_boxatoms && b->b_boxatoms->count > 0) {
        // The patcher's class factory receives the atoms: for `metro 500` the first word acts as
        // the message and 500 as its argument.
        atombuf_eval(b->b_boxatoms, 0, nullptr, jpatcher_getclassfactory(P));
      } else {
        // Nothing was typed, or evaluation was switched off. The box gets a placeholder object as
        // well, but b_bogus is not set, so it is not painted as an error.
        maker_message("jbogus");
        placeholder_rule = true;
      }

      auto* made = static_cast<object*>(g_zub_newest);
      // Evaluation made nothing, for instance for an unknown name. The box still gets an object to
      // hold, and b_bogus makes painting and postname treat it as failed.
      if (!made && !placeholder_rule) {
        made = maker_message("jbogus");
        b->b_bogus = 1;
      }
      // Not even the placeholder could be made. The box stays without an object, and the later
      // steps test b_object for that reason.
      if (!made) break;
      zubclass* mc = object_class(made);
      if (mc && class_is_ui(mc)) {
        // The text named a UI class: the object goes, the box becomes a box of that class.
        object_free(made);
        // The pointer refers to an object that has just been freed, so it is cleared before the
        // next pass or the conversion could read it.
        g_zub_newest = nullptr;
        bool applies = false;
        t_jbox* other = ui_conversion(x, bd, P, ns, &applies);
        if (applies) return other;
        // No UI class answers the name: one more try, then the placeholder.
        if (attempt == 0) continue;
        made = maker_message("jbogus");
        b->b_bogus = 1;
        if (!made) break;
      }
      adopt(b, made);
      // Once adopted, the object belongs to this box; clearing the global keeps the next
      // construction from taking it as its own.
      g_zub_newest = nullptr;
      break;
    }
    g_zub_newest = nullptr;

    if (placeholder_rule) {
      // The empty box gets an inlet and an outlet here, so that cords have somewhere to go. A box
      // marked bogus for its text does not go through this step.
      zub::hook(&zub::patcher::CordServices::bogus_makeinlet)(b, 0);
      zub::hook(&zub::patcher::CordServices::bogus_makeoutlet)(b, 0);
    }
    long ac = 0;
    atom* av = nullptr;
    // The messages an object stored through its save2 method are run after the object has been
    // adopted and before its saved attributes are set.
    if (has(bd, ls().save2) && dictionary_getatoms(bd, ls().save2, &ac, &av) == ERR_NONE && ac > 0)
      eval_atoms(ac, av);
    restore_object_attributes(b, bd);
  }
  textfield_setup(b, P);
  // The text is looked at before the object's record: most boxes name no patcher.
  if (b->b_object && first_is_patcher(b->b_boxatoms) && is_patcher(b->b_object)) {
    zub::patcher::jpatcher_setbox(reinterpret_cast<t_jpatcher*>(b->b_object),
                                  reinterpret_cast<object*>(x));
    // Now that the patcher knows its box, the box's text is sent to it as a message: `p foo`
    // arrives as `p` with the argument foo. jnewobj_enter sends a retyped text the same way.
    atombuf_eval(b->b_boxatoms, 0, nullptr, b->b_object);
  }
  // The dictionary's attributes are applied to the finished box, after the object and the text
  // field are in place.
  attr_dictionary_process(x, bd);
  // Has to be the last step, as it tells the box system that the box is complete.
  jbox_ready(b);
  return x;
}

void jnewobj_free(t_jnewobj* x) {
  if (!x) return;
  t_jbox* b = box_of(x);
  if (object* obj = b->b_object) {
    // The links are cut before the object is freed, so code that runs during the freeing finds no
    // half-dead object or inlets through the box.
    b->b_object = nullptr;
    b->b_ob.inlets = nullptr;
    b->b_ob.outlets = nullptr;
    // A held patcher no longer has this box as its face.
    if (is_patcher(obj)) zub::patcher::jpatcher_setbox(reinterpret_cast<t_jpatcher*>(obj), nullptr);
    freeobject(obj);
  }
  b->b_ob.inlets = nullptr;
  b->b_ob.outlets = nullptr;
  jbox_free(b);
}

// Judges by the text and not by the held object, so a `p` box whose subpatcher could not be made
// still answers 1.
long jnewobj_containspatcher(t_jbox* b) { return b && first_is_patcher(b->b_boxatoms) ? 1 : 0; }

symbol* jnewobj_classnamespace(t_jbox* b) {
  // A null box, a box without a patcher and an empty namespace lead to the same answer, the `box`
  // namespace.
  t_jpatcher* p = b ? b->b_patcher : nullptr;
  if (p && p->p_classnamespace && p->p_classnamespace != syms().empty) return p->p_classnamespace;
  return syms().box;
}

void jnewobj_settextmargins(t_jbox* b, t_jpatcher* p) {
  if (!b || !b->b_textfield) return;
  // The patcher's setting changes only top and bottom; left and right stay at 4. jnewobj_paintplan
  // derives the height of the painted bands from these values.
  double tb = p && p->p_tallnewobj ? 6 : 4;
  textfield_set_textmargins(b->b_textfield, 4, tb, 4, tb);
}

void* jnewobj_paint(t_jnewobj* x, object* view) {
  t_jgraphics* g = zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
  // Without a graphics context for the view there is nothing to draw on.
  if (!g) return nullptr;
  t_rect r;
  // Only width and height are used: drawing starts at 0, 0, the corner of the box itself.
  jbox_get_rect_for_view(box_of(x), view, &r);
  NewobjPaint plan = jnewobj_paintplan(x);
  jgraphics_set_source_jrgba(g, &plan.fill);
  // The whole area is filled first and the bands are laid over it; in the other order the fill
  // would cover them.
  jgraphics_rectangle_fill_fast(g, 0, 0, r.width, r.height);
  jgraphics_set_source_jrgba(g, &plan.band);
  jgraphics_rectangle_fill_fast(g, 0, 0, r.width, plan.top);
  // With a height of 22 and a bottom band of 4, this covers y from 18 to 22.
  jgraphics_rectangle_fill_fast(g, 0, r.height - plan.bottom, r.width, plan.bottom);
  return nullptr;
}

// ---- saving ----

void jnewobj_appendobjectattributes(object* obj, dictionary* d, symbol* marker, long frozen,
                                    symbol* key) {
  // `marker` names the attribute's own attribute that selects it, such as `save` or `frozen`. The
  // chosen values are gathered in a dictionary that is stored in d under `key`.
  if (!obj || !d || !marker || !key) return;
  long n = 0;
  symbol** names = nullptr;
  if (object_attr_getnames(obj, &n, &names) != ERR_NONE || !names) return;
  std::vector<symbol*> marked;
  for (long i = 0; i < n; ++i)
    if (object_attr_attr_getlong(obj, names[i], marker)) marked.push_back(names[i]);
  // The array is released, but the collected names stay valid because symbols are not part of it.
  sysmem_freeptr(names);
  if (marked.empty()) return;
  // Sorting makes the saved order independent of the order in which the object lists its
  // attributes.
  std::sort(marked.begin(), marked.end(), [](symbol* a, symbol* b) {
    // Byte-wise on signed characters, a prefix first.
    const signed char* p = reinterpret_cast<const signed char*>(a->name);
    // As signed numbers, bytes from 0x80 up are negative and sort before the ASCII letters.
    const signed char* q = reinterpret_cast<const signed char*>(b->name);
    for (; *p && *q; ++p, ++q)
      if (*p != *q) return *p < *q;
    // Reached when one name ends: "gain" comes before "gain2". Equal names answer false, which
    // std::sort requires of its comparison.
    return !*p && *q;
  });
  dictionary* sub = dictionary_new();
  if (!sub) return;
  for (symbol* name : marked) {
    long ac = 0;
    atom* av = nullptr;
    // An attribute whose value cannot be read is left out, and the others are still saved.
    if (object_attr_getvalueof_frozen(obj, name, frozen, &ac, &av) != ERR_NONE) continue;
    if (ac > 0 && av) {
      void* a = object_attr_get(obj, name);
      // An array attribute is stored as an array even if it holds one value at the moment, so it
      // can be told from a single-valued one.
      bool array = a && object_classname(a) == gensym("attr_offset_array");
      if (ac == 1 && !array)
        dictionary_appendatom(sub, name, av);
      else
        dictionary_appendatoms(sub, name, ac, av);
    }
    if (av) sysmem_freeptr(av);
  }
  // Values equal to the default are dropped after the collecting, so the record may turn out empty
  // even though attributes were marked.
  jbox_removedefaultattributes(obj, sub);
  // A dictionary with content passes to d, which then owns it. An empty one is freed here, and d
  // gets no entry under the key.
  if (dictionary_getentrycount(sub) > 0) {
    dictionary_readonly(sub, 1);
    dictionary_appenddictionary(d, key, reinterpret_cast<object*>(sub));
  } else {
    object_free(sub);
  }
}

void jnewobj_appendattrattributes(object* obj, dictionary* d, symbol* marker, long frozen,
                                  symbol* key) {
  if (!obj || !d || !key) return;
  long n = 0;
  symbol** names = nullptr;
  if (object_attr_getnames(obj, &n, &names) != ERR_NONE || !names) return;
  // A failed allocation does not return at once: the loop tests `sub`, and the name array still
  // has to be freed first.
  dictionary* sub = dictionary_new();
  for (long i = 0; sub && i < n; ++i) {
    if (!object_attr_attr_getlong(obj, names[i], gensym("attr_attr_save"))) continue;
    auto* attr = static_cast<object*>(object_attr_get(obj, names[i]));
    // Here the attribute is itself treated as the object, and its name becomes the key. An
    // attribute without anything to save adds no entry.
    if (attr) jnewobj_appendobjectattributes(attr, sub, marker, frozen, names[i]);
  }
  sysmem_freeptr(names);
  if (!sub) return;
  jbox_removedefaultattributes(obj, sub);
  if (dictionary_getentrycount(sub) > 0)
    dictionary_appenddictionary(d, key, reinterpret_cast<object*>(sub));
  else
    object_free(sub);
}

void* jnewobj_jsave(t_jnewobj* x, dictionary* d) {
  t_jbox* b = box_of(x);
  object* obj = b->b_object;
  if (!obj || !d) return nullptr;
  // A patcher held under another name than `p` or `patcher` came from that name, so its contents
  // and attributes are not written into this box's record.
  if (is_patcher(obj) && !first_is_patcher(b->b_boxatoms)) return nullptr;
  zubclass* c = object_class(obj);
  if (!c) return nullptr;
  if (method m = newobj_class_own_method(c, gensym("save"))) {
    binbuf* bb = binbuf_new();
    if (bb) {
      zub::invoke<void*>(m, obj, bb);
      // The record is copied into d, and the buffer can be freed right after. jnewobj_new
      // evaluates this entry in place of the text.
      dictionary_appendbinbuf(d, gensym("save"), bb);
      object_free(bb);
    }
  }
  if (method m = newobj_class_own_method(c, gensym("save2"))) {
    binbuf* bb = binbuf_new();
    if (bb) {
      zub::invoke<void*>(m, obj, bb);
      atombuf* ab = atombuf_frombinbuf(bb, 0, 0, 0);
      if (ab && ab->count > 0) {
        // There is room for as many atoms as the buffer holds; the number atombuf_save answers
        // decides how many are stored.
        std::vector<atom> out(size_t(ab->count));
        long n = atombuf_save(ab, out.data(), ab->count);
        dictionary_appendatoms(d, gensym("save2"), n, out.data());
      }
      if (ab) atombuf_free(ab);
      object_free(bb);
    }
  }
  // The object adds its own entries directly to the box's dictionary.
  if (method m = newobj_class_own_method(c, gensym("appendtodictionary"))) zub::invoke<void*>(m, obj, d);
  // These three calls write the dictionaries that restore_object_attributes reads. The frozen call
  // asks for the frozen value of an attribute instead of its current one.
  jnewobj_appendobjectattributes(obj, d, gensym("save"), 0, gensym("saved_object_attributes"));
  jnewobj_appendobjectattributes(obj, d, gensym("frozen"), 1, gensym("frozen_object_attributes"));
  jnewobj_appendattrattributes(obj, d, gensym("save"), 0, gensym("saved_attribute_attributes"));
  return nullptr;
}

// ---- retyping ----

void* jnewobj_enter(t_jnewobj* x) {
  const Syms& k = syms();
  t_jbox* b = box_of(x);
  object* tf = jbox_get_textfield(b);
  if (!tf) {
    error("jnewobj_enter: no textfield!");
    return nullptr;
  }
  char* textptr = nullptr;
  long capacity = 0;
  object_method(tf, gensym("gettextptr"), &textptr, &capacity);
  if (!textptr) {
    error("jnewobj_enter: textPtr is NULL!");
    return nullptr;
  }
  // An empty box left empty stays as it is. If the box held an object, clearing its text goes on
  // and replaces the box by an empty one.
  if (!*textptr && !b->b_object) return nullptr;
  // The whole text: a long text is kept as typed.
  std::string text(textptr);
  std::string word = first_word(text.c_str());
  t_jpatcher* P = b->b_patcher;
  symbol* W = gensym(word.c_str());
  // The history is given just the first word, while the collection below is given the whole text.
  zub::hook (&zub::patcher::ObjectBoxServices::userhistory_add)(k.newobj, W, gensym("object"),
                                                                k.empty);
  zub::hook (&zub::patcher::ObjectBoxServices::objectcollection_addtext)(
      jnewobj_classnamespace(b), k.newobj, gensym("recent"), gensym(text.c_str()));
  bool isp = word == "p" || word == "patcher";
  bool isui = false;
  if (!isp) {
    zubclass* c = class_findbyname_casefree(k.box, W);
    isui = c && class_is_ui(c);
  }

  object* obj = b->b_object;
  bool in_place = false;
  if (obj) {
    zubclass* oc = object_class(obj);
    // An object whose class has this flag can take new arguments itself, provided the first word
    // is exactly its class name, as when only the arguments were changed.
    if (oc && (oc->flags & 0x80000) && oc->name == W) in_place = true;
    // Going from one `p` text to another keeps the subpatcher, so renaming it does not lose its
    // contents.
    if (isp && first_is_patcher(b->b_boxatoms)) in_place = true;
  }
  if (in_place) {
    if (zub::object_own_attr(b, k.frozen_text)) {
      auto* str = static_cast<object*>(object_attr_getobj(b, k.frozen_text));
      // The attribute is emptied before the string is freed, so it does not point to a freed
      // object in between.
      object_attr_setobj(b, k.frozen_text, nullptr);
      if (str) object_free(str);
    }
    // The parser takes a pointer to a writable character pointer, so it is given a private copy
    // with its own terminating zero.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    char* cp = copy.data();
    atombuf_text_flags(&b->b_boxatoms, &cp, long(text.size()), b->b_objecttextform ? 3 : 0);
    // The new text goes to the existing object as a message. Box and object are not replaced, and
    // no new dictionary is built.
    atombuf_eval(b->b_boxatoms, 0, nullptr, obj);
    return nullptr;
  }

  // From here on the box is replaced: a dictionary describes the new one, and this box's data is
  // copied into it while it still exists.
  dictionary* d = dictionary_sprintf("@zubclass %s", "newobj");
  if (!d) return nullptr;
  // For a UI class only the text is passed on; the rectangle, font and colours of an object box
  // are not carried over to a box of another kind.
  if (!isui) {
    dictionary_appendattribute(d, k.patching_rect, k.patching_rect, reinterpret_cast<object*>(b));
    dictionary_appendattribute(d, k.presentation_rect, k.presentation_rect,
                               reinterpret_cast<object*>(b));
    dictionary_appendlong(d, k.linecount, -1);
    dictionary_appendlong(d, k.presentation_linecount, -1);
    for (symbol* a : {k.fontname, k.fontsize, k.fontface, k.textjustification, k.color,
                      gensym("bgcolor"), k.textcolor, k.style}) {
      // Values still at their default are left out, so the new box takes its own defaults for
      // them.
      if (object_attr_get(b, a) && !jbox_isdefaultattribute(reinterpret_cast<object*>(b), a))
        dictionary_appendattribute(d, a, a, reinterpret_cast<object*>(b));
    }
    for (symbol* a : {k.background, k.hidden, k.ignoreclick})
      dictionary_appendattribute(d, a, a, reinterpret_cast<object*>(b));
    if (b->b_varname && b->b_varname != k.empty) dictionary_appendsym(d, k.varname, b->b_varname);
    if (b->b_annotation && *b->b_annotation)
      dictionary_appendstring(d, k.annotation, b->b_annotation);
    if (b->b_hint && *b->b_hint) dictionary_appendstring(d, k.hint, b->b_hint);
  }
  dictionary_appendstring(d, k.text, text.c_str());
  // The replacement is described in the layout of a document: a `boxes` array whose one item holds
  // the new box under `box`.
  dictionary* wrap = dictionary_new();
  dictionary* top = dictionary_new();
  // At this point the three dictionaries are not yet linked, so each is freed on its own. A box
  // without a patcher also ends here, with its old object unchanged.
  if (!wrap || !top || !P) {
    if (wrap) object_free(wrap);
    if (top) object_free(top);
    object_free(d);
    return nullptr;
  }
  // Once linked, wrap holds d and top holds wrap, so freeing top at the end releases all three.
  dictionary_appenddictionary(wrap, k.box, reinterpret_cast<object*>(d));
  atom item;
  atom_setobj(&item, wrap);
  dictionary_appendatoms(top, k.boxes, 1, &item);
  jpatcher_appendappversiontodictionary(top);
  // The box and its object are freed inside the replacement: nothing here touches them after.
  jbox_swapme(b, reinterpret_cast<t_jbox*>(top));
  object_free(top);
  return nullptr;
}

void* jnewobj_pupdate(t_jnewobj* x) { return jnewobj_enter(x); }

// ---- old-format records ----

long jnewobj_stdargs(dictionary* d, symbol* classname, long argc, atom* argv) {
  if (!d) return 0;
  const Syms& k = syms();
  object* pp = nullptr;
  // The patcher is optional: without one, the font name and the line count below take fixed
  // values.
  dictionary_getobject(d, k.P, &pp);
  auto* P = is_patcher(pp) ? reinterpret_cast<t_jpatcher*>(pp) : nullptr;
  // Tells jnewobj_new that the object exists already, so it must take the newest object and not
  // evaluate the text.
  if (classname == k.newobj) dictionary_appendlong(d, gensym("donewobj"), 1);
  if (argc >= 3 && argv) {
    atom r[4];
    for (int i = 0; i < 3; ++i) atom_setfloat(&r[i], atom_getfloat(&argv[i]));
    // An old record gives left, top and width but no height, so the fourth number is 0: 20 30 80
    // becomes 20 30 80 0.
    atom_setfloat(&r[3], 0);
    dictionary_appendatoms(d, k.patching_rect, 4, r);
  }
  if (argc >= 4 && argv) {
    // Low half: the old size, scaled as old documents' sizes are; a size that is not positive
    // as a 16-bit number is no size and takes the usual 12.
    const long word = atom_getlong(&argv[3]);
    // Narrowing keeps the sign of the 16-bit number: 0x10009 gives 9, while 0x8000 gives -32768
    // and is therefore replaced by 12.
    int16_t size = int16_t(word & 0xFFFF);
    if (size <= 0) size = 12;
    symbol* name = P && P->p_fontname ? P->p_fontname : gensym("Arial");
    dictionary_appendsym(d, k.fontname, name);
    dictionary_appendfloat(d, k.fontsize, fontinfo_getsize(size));
  }
  dictionary_appendlong(d, k.linecount, P ? long(P->p_linecount) : 1);
  if (argc >= 5 && argv) {
    // The atoms after the first four are the box's text, so `20 30 80 9 metro 500` yields "metro
    // 500".
    atombuf* ab = atombuf_new(argc - 4, argv + 4);
    if (ab) {
      char** h = sysmem_newhandle(0);
      long len = 0;
      if (h && atombuf_totext(ab, h, &len) == 0 && len > 0 && *h) {
        // The length may count closing zero bytes, which are cut off before the text is stored. If
        // nothing remains, no text entry is written.
        std::string t(*h, size_t(len));
        while (!t.empty() && t.back() == '\0') t.pop_back();
        if (!t.empty()) dictionary_appendstring(d, k.text, t.c_str());
      }
      if (h) sysmem_freehandle(h);
      atombuf_free(ab);
    }
  }
  return 0;
}

void* jnewobj_setborder(object*, symbol*, long argc, atom* argv) {
  for (long i = 0; i < argc && i < 2; ++i) (void)atom_getfloat(&argv[i]);
  return nullptr;
}
