#include "kernel/containers/attrargs.h"

#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

struct AttrargsSyms {
  symbol* empty = gensym("");
  symbol* style = gensym("style");
  symbol* poundp = gensym("#P");
  symbol* atomarray = gensym("atomarray");
  symbol* getflags = gensym("getflags");
  symbol* setflags = gensym("setflags");
};

const AttrargsSyms& attrargs_syms() {
  static const AttrargsSyms s;
  return s;
}

// The flags of an attribute object, asked by message so that any attribute class answers.
long attrargs_flags_of(void* attr) {
  return zub::attr_flags(attr);
}

// Whether the attribute takes an atom array whole: its attribute-of-attribute "atomarray" holds
// a non-zero value.
bool ask_array_whole(void* attr) {
  atom local;
  atom_setlong(&local, 0);
  long ac = 1;
  atom* av = &local;
  bool on = false;
  if (object_attr_getvalueof(attr, attrargs_syms().atomarray, &ac, &av) == ERR_NONE && av && ac > 0) {
    if (av[0].type == ATYPE_FLOAT)
      on = av[0].value.w_float != 0.0f;
    else if (av[0].type == ATYPE_LONG)
      on = av[0].value.w_long != 0;
    else
      on = atom_getlong(av) != 0;
  }
  if (av && av != &local) sysmem_freeptr(av);
  return on;
}

// The same, asked once per attribute while no attribute changes: every box of a class asks it
// of the same few attributes.
bool takes_array_whole(void* attr) {
  thread_local zub::AttrAnswers kept;
  const uint64_t now = zub::attr_generation();
  bool on = false;
  if (kept.find(attr, now, &on)) return on;
  on = ask_array_whole(attr);
  kept.keep(attr, now, on);
  return on;
}

// A string object's atom as the symbol of its text, and a symbol atom without symbol as the
// empty symbol; the atom is a copy, so the dictionary keeps what it holds.
void plain_value(atom* a) {
  if (atomisstring(a)) {
    const char* text = string_getptr(reinterpret_cast<_string*>(a->value.w_obj));
    atom_setsym(a, gensym(text ? text : ""));
  } else if (a->type == ATYPE_SYMBOL && !a->value.w_sym) {
    atom_setsym(a, attrargs_syms().empty);
  }
}

// Applies the values of an array entry: its atoms, with the strings among them turned into
// symbols in the array itself. A symbol atom without symbol is given as the empty symbol, on a
// copy.
void apply_atoms(void* x, symbol* key, long ac, atom* av) {
  bool bare = false;
  for (long i = 0; i < ac && !bare; ++i) bare = av[i].type == ATYPE_SYMBOL && !av[i].value.w_sym;
  if (!bare) {
    object_attr_setvalueof(x, key, ac, av);
    return;
  }
  std::vector<atom> copy(av, av + ac);
  for (atom& a : copy) plain_value(&a);
  object_attr_setvalueof(x, key, ac, copy.data());
}

void apply_array_atoms(void* x, symbol* key, dictionary_entry* entry) {
  long ac = 0;
  atom* av = nullptr;
  dictionary_entry_getvalues(entry, &ac, &av);
  apply_atoms(x, key, ac, av);
}

// Calls fn(name, n, values) for each attribute argument after the plain arguments: "@name"
// (the name without its "@") and the n atoms up to the next one. Stops when fn answers false.
template <class Fn>
void for_each_attr_arg(long ac, atom* av, Fn fn) {
  long i = zub::attr_args_count(ac, av);
  while (i < ac) {
    symbol* name = gensym(av[i].value.w_sym->name + 1);
    long first = ++i;
    while (i < ac && !zub::is_attr_arg(av[i])) ++i;
    if (!fn(name, i - first, av + first)) return;
  }
}

}  // namespace

namespace zub {

long attr_args_count(long ac, const atom* av) {
  if (!av || ac < 1) return ac < 0 ? 0 : ac;
  for (long i = 0; i < ac; ++i)
    if (is_attr_arg(av[i])) return i;
  return ac;
}

void object_attr_style_process_default(object* x, dictionary* d) {
  symbol* style = attrargs_syms().style;
  if (!d || !object_valid(x) || !object_attr_get(x, style) || !dictionary_hasentry(d, style))
    return;
  dictionary_getattribute(d, style, style, x);
}

}  // namespace zub

long attr_args_offset(int16_t ac, atom* av) {
  if (!av || ac < 1) return ac;
  return zub::attr_args_count(ac, av);
}

void attr_args_process(void* x, long ac, atom* av) {
  if (!av || ac < 1 || !zub::object_valid(x)) return;
  for_each_attr_arg(ac, av, [x](symbol* name, long n, atom* values) {
    if (object_attr_usercanset(x, name)) {
      object_method(x, name, n, n > 0 ? values : nullptr);
    } else {
      error("%s: \"%s\" is not a valid attribute argument", object_classname(x)->name, name->name);
    }
    // A setter may free the object it sets (a box that replaces itself): stop there.
    return zub::object_valid(x);
  });
}

void attr_args_dictionary(dictionary* d, long ac, atom* av) {
  if (!d || !av || ac < 1) return;
  for_each_attr_arg(ac, av, [d](symbol* name, long n, atom* values) {
    // The values are the caller's: an object among them must outlive the dictionary's entry.
    long flags = 0;
    for (long k = 0; k < n && !flags; ++k)
      if (values[k].type == ATYPE_OBJECT) flags = DICTIONARY_ENTRY_NOFREE;
    if (n == 1)
      dictionary_appendatom_flags(d, name, values, flags);
    else if (n > 1)
      dictionary_appendatoms_flags(d, name, n, values, flags);
    return true;
  });
}

long attr_dictionary_process_cb(dictionary_entry* entry, void* x) {
  symbol* key = dictionary_entry_getkey(entry);
  if (!key || key == attrargs_syms().style) return 0;
  void* attr = object_attr_get(x, key);
  if (!attr || (attrargs_flags_of(attr) & ATTRFLAG_BOXATTR)) return 0;
  atom value;
  dictionary_entry_getvalue(entry, &value);
  if (atomisatomarray(&value) && !takes_array_whole(attr)) {
    apply_array_atoms(x, key, entry);
    return 0;
  }
  plain_value(&value);
  object_attr_setvalueof(x, key, 1, &value);
  return 0;
}

namespace {

// Whether the valid object `x` of class `c` has no attributes of its own, so that a name its
// class's table holds is answered by that table alone (own attributes hide the class's).
bool class_table_answers(void* x, zubclass* c) {
  mobex* m = zub::object_mobex_live(x, c);
  return !m || !m->attributes;
}

// What the class's table answered for each key of the last box dictionary of a class walked on
// this thread, in the dictionary's order: the boxes of a document are mostly of one class and
// their dictionaries hold the same keys in the same order, so each key is compared with the one
// at its place instead of looked up again. Good while the class tables keep their version and
// the class its table, as the answers of class_attr_find are, and while no class was freed (a
// class made since may have taken the freed one's address, and its table the table's).
struct KeyOrder {
  static constexpr long kKeys = 24;
  struct Known {
    symbol* key;
    void* attr;
    bool plain;
  };
  zubclass* c;
  hashtab* table;
  uint64_t version;
  uint64_t freed;  // classes freed so far
  long count;      // the places known, from the first
  Known known[kKeys];

  bool holds(const zubclass* k, uint64_t now, uint64_t classes_freed) const {
    return c == k && version == now && freed == classes_freed && table == k->attributes;
  }
  void start(zubclass* k, uint64_t now, uint64_t classes_freed) {
    c = k;
    table = k->attributes;
    version = now;
    freed = classes_freed;
    count = 0;
  }
  // What is known at place `at` when it is this key, else null.
  const Known* at_place(long at, const symbol* key) const {
    return at < count && known[at].key == key ? &known[at] : nullptr;
  }
  // class_attr_find(c, key, plain) for the key at place `at` of the dictionary.
  void* find(long at, symbol* key, bool* plain) {
    if (at < count && known[at].key == key) {
      *plain = known[at].plain;
      return known[at].attr;
    }
    void* attr = zub::class_attr_find(c, key, plain);
    if (at < kKeys && at <= count) {
      // A different key here: what was known from this place on belongs to another order.
      known[at] = Known{key, attr, *plain};
      count = at + 1;
    }
    return attr;
  }
};

// A few classes at once: a document of object boxes and a few kinds of other boxes keeps each
// kind's order. Any place may hold any class (a place chosen by address would let two classes
// that a load alternates between evict each other at every box, as the classes happen to lie);
// a class not held takes the places in turn. The caller's check of the class starts a place
// taken over.
KeyOrder& key_order_of(zubclass* c) {
  thread_local KeyOrder orders[4];
  thread_local unsigned next = 0;
  for (KeyOrder& o : orders)
    if (o.c == c) return o;
  return orders[next++ & 3];
}

}  // namespace

namespace {
void clean_all(void* x, zubclass* c);
}  // namespace

void attr_dictionary_process(void* x, dictionary* d) {
  zub::ObjectLife life;
  if (!d || !zub::object_valid_life(x, &life)) return;
  // While the life read here goes on, the object is valid and of the class read with it: the
  // class is not read again after the style hook, nor before the cleaning.
  auto same_life = [&life] { return life.find && zub::object_life_goes_on(life.find, life.word); };
  zub::hook(&zub::ObjectServices::object_attr_style_process)(static_cast<object*>(x), d);
  // The same steps as attr_dictionary_process_cb, without an entry object made per key. Most
  // keys of a box dictionary name attributes of the box, which are passed over: while the object
  // has no attributes of its own and nothing was set, a name is looked up in the class's table
  // alone, without asking again whether the object lives.
  struct Walk {
    void* obj;
    dictionary* d;
    zubclass* c;
    symbol* style;    // handled above, by the style hook
    bool by_class;    // the class's table answers
    bool gone;        // a setter freed the object
    long at;          // the place of the next key looked up in the class's table
    KeyOrder* order;  // the class's answers by place, while the class's table answers
    // After code of others ran (a setter, a class's "attr_get"): the kept answers hold only while
    // the tables are as they were, and a walk of another dictionary meanwhile may have taken
    // them for its own class.
    void recheck_order() {
      const uint64_t now = zub::class_attributes_version();
      const uint64_t freed = zub::classes_freed();
      if (!order->holds(c, now, freed)) order->start(c, now, freed);
    }
    // The whole walk in one pass under the dictionary's lock, for a dictionary whose every key
    // is one the walk passes over without setting anything: a box attribute the class's table
    // holds at its place, or a name that table lacks while the class is known to have no
    // "attr_get" method (step would find no attribute). Nothing is called, so a dictionary with
    // a key needing more is then walked from its start, as if this had not been tried. False
    // then, and for a dictionary holding removed items, which the walk compacts at its end.
    bool pass_over_all() {
      // Without an "attr_get" method, object_attr_get_unlisted answers null without a call.
      const bool unlisted_answer_none = zub::class_known_without_attr_get(c);
      zub::DictionaryLock lock(d);
      // Nothing writes the dictionary while the lock is held and nothing is called: its items
      // are read into locals once. The walk's place is not kept: the caller either ends or
      // walks from the start.
      const dictionary_item* const items = d->items;
      const int32_t used = d->used;
      const KeyOrder::Known* const known = order->known;
      long place = at;
      for (int32_t i = 0; i < used; ++i) {
        symbol* key = items[i].key;
        if (!key || key == style) continue;
        if (place >= order->count || known[place].key != key) return false;
        if (void* attr = known[place].attr) {
          if (!known[place].plain || !(zub::attr_plain_flags(attr) & ATTRFLAG_BOXATTR))
            return false;
          ++place;
        } else {
          if (!unlisted_answer_none) return false;
          ++place;
          recheck_order();  // as step does after asking the class
        }
      }
      return d->used == d->live;
    }
    // Everything for one key but a key that the class's table holds at its place as a box
    // attribute (passed over in line, see below).
    [[gnu::noinline]] void step(symbol* key, const atom& found) {
      bool held = false;
      bool plain = false;  // from the class's list of plain attributes: its flags are its own
      void* attr = nullptr;
      if (by_class) {
        // A name the class's table lacks (most of a box's keys are the box's, not the
        // object's) is not looked up in that table a second time.
        if ((attr = order->find(at++, key, &plain))) {
          held = true;
        } else {
          attr = zub::object_attr_get_unlisted(obj, c, key);
          recheck_order();
        }
      } else {
        attr = zub::object_attr_get_held(obj, key, &held);
      }
      if (!attr) return;
      const long flags = plain  ? zub::attr_plain_flags(attr)
                         : held ? zub::attr_flags_held(attr)
                                : attrargs_flags_of(attr);
      if (flags & ATTRFLAG_BOXATTR) return;
      atom value = found;
      if (atomisatomarray(&value) && !takes_array_whole(attr)) {
        long ac = 0;
        atom* av = nullptr;
        // Strings in the array become symbols in the array itself, as for an entry's values.
        if (dictionary_getatoms_ext(d, key, 1, &ac, &av) == ERR_NONE) apply_atoms(obj, key, ac, av);
      } else {
        plain_value(&value);
        object_attr_setvalueof(obj, key, 1, &value);
      }
      // The setter may have freed the object, or given it attributes of its own.
      if (!zub::object_valid(obj)) {
        gone = true;
        return;
      }
      by_class = by_class && class_table_answers(obj, c);
      if (by_class) recheck_order();
    }
  } walk{x, d, same_life() ? life.cls : object_class(x), attrargs_syms().style, false, false, 0, nullptr};
  walk.by_class = walk.c && class_table_answers(x, walk.c);
  if (walk.by_class) {
    walk.order = &key_order_of(walk.c);
    walk.recheck_order();
    if (walk.pass_over_all()) {
      clean_all(x, same_life() ? life.cls : nullptr);
      return;
    }
    walk.at = 0;
  }
  zub::dictionary_walk(
      d,
      [](symbol* key, const atom& found, void* ctx) {
        auto* w = static_cast<Walk*>(ctx);
        if (!key || key == w->style || w->gone) return;
        // Most keys of a box dictionary name box attributes of the class, found at the place
        // the last dictionary of the class had them: passed over without a call.
        if (w->by_class) {
          const KeyOrder::Known* k = w->order->at_place(w->at, key);
          if (k && k->attr && k->plain && (zub::attr_plain_flags(k->attr) & ATTRFLAG_BOXATTR)) {
            ++w->at;
            return;
          }
        }
        w->step(key, found);
      },
      &walk);
  clean_all(x, same_life() ? life.cls : nullptr);
}

long attr_dictionary_check_cb(dictionary_entry* entry, void* x) {
  symbol* key = dictionary_entry_getkey(entry);
  if (key == attrargs_syms().poundp) return 0;
  void* attr = key ? object_attr_get(x, key) : nullptr;
  if (attr && !(attrargs_flags_of(attr) & ATTRFLAG_BOXATTR)) return 0;
  object_error(x, "invalid attribute %s", key ? key->name : "");
  return 0;
}

void attr_dictionary_check(void* x, dictionary* d) {
  if (!d || !zub::object_valid(x)) return;
  dictionary_funall(d, zub::to_method(&attr_dictionary_check_cb), x);
}

void object_attr_cleanall(void* x) { clean_all(x, nullptr); }

namespace {

// object_attr_cleanall; `c`, when given, is the class of the object, found valid with nothing
// run since.
void clean_all(void* x, zubclass* c) {
  // Every box made cleans every attribute of its class: through the class's list of them when
  // they are all the kernel's own kinds and the object has none of its own.
  if (zub::clean_each_attribute(x, c)) return;
  // Otherwise walked under the tables' locks, the
  // kernel's own attributes cleaned in their record there, the others (which answer "getflags"
  // and "setflags" by message) afterwards.
  struct Others {
    void* inline_attrs[8];
    long count = 0;
    std::vector<void*> more;
  } others;
  auto clean = [](void* attr, void* ctx) {
    if (zub::attr_clean_held(attr)) return;
    auto* o = static_cast<Others*>(ctx);
    if (o->count < 8)
      o->inline_attrs[o->count] = attr;
    else
      o->more.push_back(attr);
    ++o->count;
  };
  if (zub::each_attribute_locked(x, clean, &others)) {
    auto by_message = [](void* attr) {
      // A setter run meanwhile may have freed it.
      if (!zub::object_valid(attr)) return;
      long flags = attrargs_flags_of(attr);
      if (flags & ATTRFLAG_DIRTY)
        object_method(attr, attrargs_syms().setflags, flags & ~long(ATTRFLAG_DIRTY));
    };
    for (long i = 0; i < others.count && i < 8; ++i) by_message(others.inline_attrs[i]);
    for (void* attr : others.more) by_message(attr);
    return;
  }
  long n = 0;
  symbol** names = nullptr;
  if (object_attr_getnames(x, &n, &names) != ERR_NONE || !names) return;
  for (long i = 0; i < n; ++i) {
    void* attr = object_attr_get(x, names[i]);
    if (!attr) continue;
    long flags = attrargs_flags_of(attr);
    if (flags & ATTRFLAG_DIRTY) object_method(attr, attrargs_syms().setflags, flags & ~long(ATTRFLAG_DIRTY));
  }
  sysmem_freeptr(names);
}

}  // namespace
