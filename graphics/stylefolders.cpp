// Styles read from style files: the folders of library and factory styles, a style made from a
// file's dictionary, and the library folder's place and repair.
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

using namespace zub::style;

// ---- Style folders ----

namespace {

int16_t subfolder_id(int16_t folder, const char* name) {
  std::vector<char> abs(MAX_PATH_CHARS, 0);
  if (path_toabsolutesystempath(folder, name, abs.data()) != 0) return 0;
  int16_t id = 0;
  std::vector<char> fname(MAX_FILENAME_CHARS, 0);
  std::string dir = std::string(abs.data()) + "/";
  if (path_frompathname(dir.c_str(), &id, fname.data()) != 0) return 0;
  return id;
}

std::string absolute_of(int16_t folder) {
  std::vector<char> abs(MAX_PATH_CHARS, 0);
  if (path_toabsolutesystempath(folder, "", abs.data()) != 0) return {};
  return abs.data();
}

// The style names through a pointer kept once they are made: the folder loader's helpers ask for
// them several times per value, and syms() checks its one-time set-up on every call.
std::atomic<const Syms*> g_kept_syms{nullptr};
inline const Syms& ys() {
  const Syms* p = g_kept_syms.load(std::memory_order_acquire);
  if (!p) {
    p = &syms();
    g_kept_syms.store(p, std::memory_order_release);
  }
  return *p;
}

// A dictionary's entries in order, read in one walk instead of one look-up per key.
struct Item {
  symbol* key;
  atom value;
};
using Items = std::vector<Item>;

void items_of(dictionary* d, Items& out) {
  out.clear();
  zub::DictionaryLock lock(d);
  for (int32_t i = 0; i < d->used; ++i)
    if (d->items[i].key) out.push_back({d->items[i].key, zub::dictionary_item_value(d->items[i])});
}

// The class name of an object value (objects a dictionary holds are alive), or null.
symbol* object_kind(const atom& v) {
  return v.type == ATYPE_OBJECT && v.value.w_obj ? fast_class(v.value.w_obj)->name : nullptr;
}

dictionary* dictionary_value(const atom& v) {
  return object_kind(v) == ys().dictionary_ ? reinterpret_cast<dictionary*>(v.value.w_obj)
                                              : nullptr;
}

// A value as the atoms dictionary_getatoms answers for it: an array's own atoms, or the value
// alone (left in `one`, with null atoms).
bool atoms_of(const atom& v, long* ac, const atom** av, atom* one) {
  if (object_kind(v) == ys().atomarray) {
    atom* a = nullptr;
    if (atomarray_getatoms(static_cast<atomarray*>(atom_getobj(&v)), ac, &a) != ERR_NONE)
      return false;
    *av = a;
    return true;
  }
  *ac = 1;
  *av = nullptr;
  *one = v;
  return true;
}

// The text of a symbol or of a string the reader kept, else null.
const char* text_of(const atom& v) {
  if (v.type == ATYPE_SYMBOL) return v.value.w_sym ? v.value.w_sym->name : nullptr;
  if (object_kind(v) != ys().string) return nullptr;
  const char* text = string_getptr(reinterpret_cast<_string*>(v.value.w_obj));
  return text ? text : "";
}

// A text the reader keeps as a string object until asked, read as the symbol a getter answers;
// anything else as it is.
atom plain(const atom& v) {
  if (object_kind(v) != ys().string) return v;
  const char* text = string_getptr(reinterpret_cast<_string*>(v.value.w_obj));
  atom out;
  // An empty text (a style file's "no parent") needs no look-up in the symbol table.
  atom_setsym(&out, text && *text ? gensym(text) : ys().empty);
  return out;
}

bool same_dictionary(dictionary* a, dictionary* b);

// Whether two runs of atoms hold the same values exactly: same types, same numbers and symbols,
// and for a lone dictionary (a fill) the same keys in the same order holding the same values.
// Any other object counts as different.
bool same_atoms(long ac, const atom* av, long bc, const atom* bv) {
  if (ac != bc) return false;
  for (long i = 0; i < ac; ++i) {
    // Numbers of one type compare at once: a colour is four floats.
    if (av[i].type == bv[i].type) {
      if (av[i].type == ATYPE_FLOAT) {
        if (!(av[i].value.w_float == bv[i].value.w_float)) return false;
        continue;
      }
      if (av[i].type == ATYPE_LONG) {
        if (av[i].value.w_long != bv[i].value.w_long) return false;
        continue;
      }
    }
    // Texts compare as texts: no symbol is made for a string the reader kept.
    const char* tx = text_of(av[i]);
    const char* ty = tx ? text_of(bv[i]) : nullptr;
    if (tx && ty) {
      if (std::strcmp(tx, ty) != 0) return false;
      continue;
    }
    const atom x = plain(av[i]);
    const atom y = plain(bv[i]);
    if (x.type != y.type) return false;
    switch (x.type) {
      case ATYPE_LONG:
        if (x.value.w_long != y.value.w_long) return false;
        break;
      case ATYPE_FLOAT:
        if (!(x.value.w_float == y.value.w_float)) return false;
        break;
      case ATYPE_SYMBOL:
        if (x.value.w_sym != y.value.w_sym) return false;
        break;
      case ATYPE_OBJECT: {
        if (ac != 1) return false;
        dictionary* dx = dictionary_value(x);
        dictionary* dy = dictionary_value(y);
        if (!dx || !dy || !same_dictionary(dx, dy)) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Copies a dictionary's entries into room for `cap` of them; false when they do not fit.
bool items_into(dictionary* d, Item* out, size_t cap, size_t* n) {
  *n = 0;
  zub::DictionaryLock lock(d);
  for (int32_t i = 0; i < d->used; ++i) {
    if (!d->items[i].key) continue;
    if (*n == cap) return false;
    out[(*n)++] = {d->items[i].key, zub::dictionary_item_value(d->items[i])};
  }
  return true;
}

bool same_dictionary(dictionary* a, dictionary* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Fills hold a handful of keys; a larger dictionary counts as different.
  constexpr size_t kRoom = 16;
  Item ia[kRoom], ib[kRoom];
  size_t na = 0, nb = 0;
  if (!items_into(a, ia, kRoom, &na) || !items_into(b, ib, kRoom, &nb) || na != nb) return false;
  for (size_t i = 0; i < na; ++i) {
    long ac = 0, bc = 0;
    const atom* av = nullptr;
    const atom* bv = nullptr;
    atom a1, b1;
    if (ia[i].key != ib[i].key || !atoms_of(ia[i].value, &ac, &av, &a1) ||
        !atoms_of(ib[i].value, &bc, &bv, &b1) ||
        !same_atoms(ac, av ? av : &a1, bc, bv ? bv : &b1))
      return false;
  }
  return true;
}

// One value of a style: attribute, class key and the atoms held.
struct Held {
  symbol* attr;
  symbol* cls;
  long ac;
  const atom* av;  // an array's atoms, or null for `one`
  atom one;
  const atom* atoms() const { return av ? av : &one; }
};

// Whether a style file's dictionary would make exactly the style the table already holds under
// its name: the same values under the same class keys in the same order, the same parent and
// multi flag, and a record that still only mirrors those values. A folder loaded again then
// keeps the style it has instead of making an equal one and freeing the old. Anything unusual
// answers no, and the style is made from the file as always.
// A style file's top level, read in one walk: its entries, and its name, parent and multi flag
// as style_fromdictionary reads them (a name or parent that is no text counts as none; a multi
// flag that is no integer is read by dictionary_getlong).
struct FileTop {
  Items items;
  symbol* name = nullptr;    // null: none, or not a text
  symbol* parent = nullptr;  // null: none, or not a text
  bool has_multi = false;
  bool multi_is_long = true;
  long multi = 0;
  bool odd_text = false;  // a name or parent that is not a text
};

void top_of(dictionary* d, FileTop& t) {
  items_of(d, t.items);
  t.name = t.parent = nullptr;
  t.has_multi = false;
  t.multi_is_long = true;
  t.multi = 0;
  t.odd_text = false;
  for (const Item& it : t.items) {
    if (it.key == ys().name || it.key == ys().parentstyle) {
      atom v = plain(it.value);
      if (v.type != ATYPE_SYMBOL) {
        t.odd_text = true;
        continue;
      }
      (it.key == ys().name ? t.name : t.parent) = v.value.w_sym;
    } else if (it.key == ys().multi) {
      t.has_multi = true;
      t.multi_is_long = it.value.type == ATYPE_LONG;
      if (t.multi_is_long) t.multi = it.value.value.w_long;
    }
  }
}

bool holds_same(hashtab* tab, const FileTop& t) {
  if (!tab || t.odd_text || !t.multi_is_long) return false;
  symbol* name = t.name;
  if (!name || name == ys().empty) return false;
  // The name first: a style not in the table (a library filled for the first time) is told
  // without comparing anything.
  void* found = nullptr;
  {
    ReadGuard r;
    if (hashtab_lookup(tab, name, &found) != ERR_NONE || !found) return false;
  }
  // Kept between calls: the folder's files are compared one after another.
  thread_local Items inner, attrs;
  thread_local std::vector<Held> file, held;
  file.clear();
  held.clear();
  symbol* parent = t.parent ? t.parent : ys().empty;
  long multi = t.multi;
  for (const Item& it : t.items) {
    if (it.key == ys().name || it.key == ys().parentstyle || it.key == ys().multi) continue;
    dictionary* cd = dictionary_value(it.value);
    if (!cd) continue;
    items_of(cd, inner);
    for (const Item& v : inner) {
      Held h{v.key, it.key, 0, nullptr, {}};
      if (!atoms_of(v.value, &h.ac, &h.av, &h.one)) return false;
      if (h.ac < 1) continue;
      file.push_back(h);
    }
  }
  ReadGuard r;
  found = nullptr;
  if (hashtab_lookup(tab, name, &found) != ERR_NONE || !found) return false;
  auto* e = static_cast<t_style*>(found);
  t_inheritab* rec = inheritab_of(reinterpret_cast<object*>(e));
  if (e->name != name || e->parentstyle != parent || (multi != 0) != (e->multi != 0) ||
      !e->values || !rec || rec->fills ||
      rec->styleflag.load(std::memory_order_acquire) != kNoStyleFlag)
    return false;
  items_of(e->values, attrs);
  for (const Item& a : attrs) {
    dictionary* entry = dictionary_value(a.value);
    if (!entry) return false;
    items_of(entry, inner);
    for (const Item& v : inner) {
      Held h{a.key, v.key, 0, nullptr, {}};
      if (!atoms_of(v.value, &h.ac, &h.av, &h.one)) return false;
      held.push_back(h);
    }
  }
  if (held.size() != file.size()) return false;
  // Each attribute once in the flags (own, so not inherited), and no other entries.
  size_t distinct = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    // The value's place among its attribute's class keys, in the file and in the style.
    size_t place = 0;
    for (size_t j = 0; j < i; ++j) place += file[j].attr == file[i].attr;
    if (place == 0) {
      ++distinct;
      long flag = 1;
      if (!flag_lookup(rec, file[i].attr, &flag) || flag != 0) return false;
    }
    const Held* match = nullptr;
    for (const Held& h : held) {
      if (h.attr != file[i].attr) continue;
      if (place-- == 0) {
        match = &h;
        break;
      }
    }
    if (!match || match->cls != file[i].cls ||
        !same_atoms(file[i].ac, file[i].atoms(), match->ac, match->atoms()))
      return false;
  }
  return attrs.size() == distinct &&
         flag_count(rec) == long(distinct);
}

}  // namespace

namespace {

// Each attribute the new style holds a value of is its own, not inherited. Its record holds no
// flags yet unless a "style" attribute needs its own word.
void own_flags(t_style* s, const std::vector<symbol*>& named) {
  t_inheritab* rec = inheritab_of(reinterpret_cast<object*>(s));
  if (rec && !rec->flags.load(std::memory_order_acquire) &&
      std::find(named.begin(), named.end(), ys().style) == named.end()) {
    flags_clear_new(rec, named.data(), named.size());
  } else {
    for (symbol* attr : named) inheritab_setflag(reinterpret_cast<object*>(s), attr, 1, 0, nullptr);
  }
}

// Builds a new style's values straight from a style file's class dictionaries when every value
// is plain (numbers and symbols, a lone text, or a lone fill dictionary): each attribute's entry
// is filled in one go with its values in class order, then the values dictionary with the
// entries in the order their attributes were first met, which is what storing the values one by
// one makes, without the look-ups, the growth and the checks for a store that holds itself (the
// entries are new). False, with nothing changed, for anything else: the value-by-value path then
// stores it as it always has. With `take` (a file's dictionary about to be freed), a fill
// dictionary or an array of plain atoms moves from the file into the style instead of being
// copied. With `file` (the file's dictionary itself, given up), it is freed, and nulled, once
// every value is out of it; it stays when the answer is false.
bool fill_values(t_style* s, const Items& classes, bool take, dictionary** file) {
  struct Value {
    symbol* attr;
    symbol* cls;
    long ac;
    size_t at;         // where the value's atoms start in `kept`
    dictionary* fill;  // a lone fill dictionary, cloned
    dictionary* from;  // the class dictionary holding the value
    object* whole;     // the file's fill or array, moved as it is; null: copied
  };
  thread_local Items attrs;
  thread_local std::vector<Value> vals;
  thread_local std::vector<atom> kept, pairs, entries;
  thread_local std::vector<symbol*> named;
  // Every value and entry is a container new to the dictionary that takes it: their links to
  // their holders are made together at the end, under one lock.
  thread_local std::vector<object*> links;
  vals.clear();
  kept.clear();
  for (const Item& c : classes) {
    dictionary* cd = dictionary_value(c.value);
    if (!cd) continue;
    items_of(cd, attrs);
    for (const Item& v : attrs) {
      Value x{v.key, c.key, 0, kept.size(), nullptr, cd, nullptr};
      const atom* a = nullptr;
      atom one;
      if (!atoms_of(v.value, &x.ac, &a, &one)) return false;
      if (x.ac < 1) continue;
      if (!a) a = &one;
      if (x.ac == 1 && dictionary_value(*a)) {
        x.fill = dictionary_value(*a);
        if (take && x.fill == dictionary_value(v.value)) x.whole = &x.fill->ob;
      } else {
        if (take && object_kind(v.value) == ys().atomarray) x.whole = v.value.value.w_obj;
        // Texts the reader kept as strings are stored as their symbols, as the getters answer
        // them: the file's strings go with the file. A dictionary among several atoms is
        // cloned below for the same reason.
        for (long i = 0; i < x.ac; ++i) {
          atom b = plain(a[i]);
          if (b.type != ATYPE_LONG && b.type != ATYPE_FLOAT && b.type != ATYPE_SYMBOL &&
              !(x.ac > 1 && dictionary_value(b)))
            return false;
          // Only an array that needs nothing converted or cloned moves as it is.
          if (b.type != a[i].type || b.type == ATYPE_OBJECT) x.whole = nullptr;
          kept.push_back(b);
        }
      }
      vals.push_back(x);
    }
  }
  // Every value the style keeps is made (or moved out of the file) first, then the file goes
  // (when it is given up), and only then are the style's dictionaries filled: their item blocks
  // take the room the file's own just gave back instead of cutting into the room the file reader
  // freed, which the next file's reader would then have to take afresh.
  for (Value& v : vals) {
    object* held = nullptr;
    // The file gives the value up: its dictionary is freed without it.
    if (v.whole && dictionary_chuckentry(v.from, v.attr) == ERR_NONE) {
      held = v.whole;
      if (!v.fill) atomarray_flags(reinterpret_cast<atomarray*>(held), ATOMARRAY_OWNS_OBJECTS);
    } else if (v.fill) {
      held = reinterpret_cast<object*>(dictionary_clone(v.fill));
    } else {
      // As dictionary_appendatoms stores them: a copy that owns what it holds.
      atom* a = kept.data() + v.at;
      bool ok = true;
      long cloned = 0;
      for (long k = 0; k < v.ac && ok; ++k)
        if (dictionary* inner = dictionary_value(a[k])) {
          dictionary* c = dictionary_clone(inner);
          if (c) {
            atom_setobj(a + k, c);
            cloned = k + 1;
          } else {
            ok = false;
          }
        }
      atomarray* arr = ok ? atomarray_new(v.ac, a) : nullptr;
      if (arr && atomarray_getsize(arr) != v.ac) {
        object_free(arr);
        arr = nullptr;
      }
      if (!arr)  // the clones made for it go too (the file's dictionaries are not in `a`)
        for (long k = 0; k < cloned; ++k)
          if (dictionary_value(a[k])) object_free(atom_getobj(a + k));
      if (arr) atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
      held = reinterpret_cast<object*>(arr);
    }
    v.whole = held;  // from here on: what the style keeps, or null
    v.fill = nullptr;
    v.from = nullptr;
  }
  if (file && *file) {
    object_free(*file);
    *file = nullptr;
  }
  entries.clear();
  named.clear();
  links.clear();
  for (size_t i = 0; i < vals.size(); ++i) {
    if (!vals[i].attr) continue;  // stored with an earlier value of its attribute
    symbol* attr = vals[i].attr;
    named.push_back(attr);
    pairs.clear();
    for (size_t j = i; j < vals.size(); ++j) {
      Value& v = vals[j];
      if (v.attr != attr) continue;
      v.attr = nullptr;
      object* held = v.whole;
      if (!held) continue;
      atom k, o;
      atom_setsym(&k, v.cls);
      atom_setobj(&o, held);
      pairs.push_back(k);
      pairs.push_back(o);
    }
    dictionary* entry = dictionary_new();
    if (entry && !zub::dictionary_fill_new(entry, pairs.data(), long(pairs.size()), false)) {
      object_free(entry);
      entry = nullptr;
    }
    if (!entry) {
      for (size_t p = 1; p < pairs.size(); p += 2) object_free(atom_getobj(&pairs[p]));
      continue;
    }
    for (size_t p = 1; p < pairs.size(); p += 2) {
      links.push_back(static_cast<object*>(atom_getobj(&pairs[p])));
      links.push_back(&entry->ob);
    }
    atom k, o;
    atom_setsym(&k, attr);
    atom_setobj(&o, entry);
    entries.push_back(k);
    entries.push_back(o);
  }
  own_flags(s, named);
  if (!zub::dictionary_fill_new(s->values, entries.data(), long(entries.size()), false)) {
    // Only when memory runs out: the entries go, the style keeps no values (and the links
    // gathered for them are never made).
    for (size_t p = 1; p < entries.size(); p += 2) object_free(atom_getobj(&entries[p]));
  } else {
    for (size_t p = 1; p < entries.size(); p += 2) {
      links.push_back(static_cast<object*>(atom_getobj(&entries[p])));
      links.push_back(&s->values->ob);
    }
    zub::holders_link_pairs(links.data(), long(links.size() / 2));
  }
  return true;
}

// A style file of one class dictionary (the usual case) lists the style's attributes in the
// order its values dictionary keeps them, so that dictionary becomes the style's values: each
// value is replaced in place by its attribute's entry ({class: value}), and the value moves into
// the entry whole, or as a new array for a lone number or symbol and for texts (as symbols),
// exactly as fill_values stores them. No values dictionary is made and filled while the file's
// own is emptied and freed, and the file's top dictionary, emptied, becomes the first entry
// (`*file` is then nulled; else what is left of it stays the caller's to free). Only when every
// value is such (anything else goes the usual way); false, with nothing changed, when not or
// when memory runs out first.
bool adopt_class(t_style* s, const Items& classes, dictionary** file) {
  dictionary* const f = *file;
  symbol* cls = nullptr;
  dictionary* cd = nullptr;
  for (const Item& c : classes) {
    dictionary* d = dictionary_value(c.value);
    if (!d) continue;
    if (cd) return false;
    cd = d;
    cls = c.key;
  }
  if (!cd || cd == f || s->values) return false;
  // Where the class sits in the file: it leaves it in place.
  int32_t file_at = -1;
  {
    zub::DictionaryLock lock(f);
    if (f->readonly || f->walks) return false;
    for (int32_t i = 0; i < f->used && file_at < 0; ++i)
      if (f->items[i].key == cls) file_at = i;
    if (file_at < 0 || f->items[file_at].entry || f->items[file_at].flags != 0 ||
        dictionary_value(f->items[file_at].value) != cd)
      return false;
  }
  struct Move {
    object* held;  // what the entry holds: the file's value, or an array made for it
    bool made;     // the array was made here
    bool array;    // an array (a file's array moves as fill_values moves it)
    object* drop;  // the file's text or array the made array stands for, freed once replaced
    dictionary* entry;
  };
  thread_local std::vector<Move> moves;
  thread_local std::vector<symbol*> named;
  thread_local std::vector<object*> links;
  thread_local std::vector<atom> plain_atoms;
  moves.clear();
  auto undo = [] {
    for (Move& m : moves) {
      if (m.entry)
        object_free(m.entry);  // holds only what was made here
      else if (m.made)
        object_free(m.held);
    }
    moves.clear();
  };
  // As fill_values stores atoms it copies: a new array that owns what it holds.
  auto made = [](long ac, atom* av, object* drop) -> Move {
    atomarray* arr = atomarray_new(ac, av);
    if (arr && atomarray_getsize(arr) != ac) {
      object_free(arr);
      arr = nullptr;
    }
    if (!arr) return Move{};
    atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
    return Move{reinterpret_cast<object*>(arr), true, true, drop, nullptr};
  };
  auto is_plain = [](const atom& a) {
    return a.type == ATYPE_LONG || a.type == ATYPE_FLOAT || a.type == ATYPE_SYMBOL;
  };
  {
    // The file is the caller's alone: nothing else can change it meanwhile.
    zub::DictionaryLock lock(cd);
    if (cd->readonly || cd->walks || cd->live != cd->used || cd->used == 0) return false;
    for (int32_t i = 0; i < cd->used; ++i) {
      const dictionary_item& it = cd->items[i];
      if (it.entry || it.flags != 0) return undo(), false;
      const atom& v = it.value;
      Move m{nullptr, false, false, nullptr, nullptr};
      if (is_plain(v)) {
        atom one = v;
        m = made(1, &one, nullptr);
      } else if (dictionary_value(v)) {
        m.held = v.value.w_obj;
      } else if (object_kind(v) == ys().string) {
        // A text is stored as its symbol, as the getters answer it.
        atom one = plain(v);
        m = made(1, &one, v.value.w_obj);
      } else if (object_kind(v) == ys().atomarray) {
        long ac = 0;
        atom* av = nullptr;
        if (atomarray_getatoms(reinterpret_cast<atomarray*>(v.value.w_obj), &ac, &av) != ERR_NONE ||
            ac < 1)
          return undo(), false;
        bool texts = false;
        for (long k = 0; k < ac; ++k) {
          if (is_plain(av[k])) continue;
          if (object_kind(av[k]) != ys().string) return undo(), false;
          texts = true;
        }
        if (texts) {
          // The same array with its texts as symbols, made anew.
          plain_atoms.resize(size_t(ac));
          for (long k = 0; k < ac; ++k) plain_atoms[size_t(k)] = plain(av[k]);
          m = made(ac, plain_atoms.data(), v.value.w_obj);
        } else {
          m.held = v.value.w_obj;
          m.array = true;
        }
      } else {
        return undo(), false;
      }
      if (!m.held) return undo(), false;
      moves.push_back(m);
    }
  }
  // Every entry but the first is made before anything changes, so that running out of memory
  // leaves the file as it was.
  auto make_entry = [cls](dictionary* e, const Move& m) {
    // A value still the file's goes in once nothing can fail: until then the entry holds a
    // number in its place, so that undoing frees nothing of the file's.
    atom pair[2];
    atom_setsym(pair, cls);
    if (m.made)
      atom_setobj(pair + 1, m.held);
    else
      atom_setlong(pair + 1, 0);
    return zub::dictionary_fill_new(e, pair, 2, false);
  };
  for (size_t i = 1; i < moves.size(); ++i) {
    dictionary* e = dictionary_new();
    if (e && !make_entry(e, moves[i])) {
      object_free(e);
      e = nullptr;
    }
    if (!e) return undo(), false;
    moves[i].entry = e;
  }
  // Nothing of the file is needed any more (its name, parent and multi flag were read before):
  // the class leaves it in place, and the file, emptied, becomes the first entry, a dictionary
  // fewer made and freed.
  {
    zub::DictionaryLock lock(f);
    atom_setlong(&f->items[file_at].value, 0);
  }
  dictionary_clear(f);
  dictionary* first = f;
  if (make_entry(f, moves[0])) {
    *file = nullptr;
  } else {
    first = dictionary_new();
    if (first && !make_entry(first, moves[0])) {
      object_free(first);
      first = nullptr;
    }
  }
  if (!first) {
    // Only when memory runs out: the style keeps no values, as fill_values leaves it then.
    undo();
    object_free(cd);
    s->values = dictionary_new();
    return true;
  }
  moves[0].entry = first;
  // The links change together, under one lock: the class dictionary's to the file goes, each
  // value's moves from the class dictionary to its entry (a made array's is new), and each entry
  // is linked to the class dictionary.
  const size_t n = moves.size();
  links.resize(6 * n + 3);
  named.resize(n);
  object** l = links.data();
  l[0] = &cd->ob;
  l[1] = &f->ob;
  l[2] = nullptr;
  l += 3;
  {
    zub::DictionaryLock lock(cd);
    for (size_t i = 0; i < n; ++i, l += 6) {
      dictionary_item& it = cd->items[i];
      Move& m = moves[i];
      l[0] = m.held;
      l[1] = m.made ? nullptr : &cd->ob;
      l[2] = &m.entry->ob;
      if (!m.made) {
        if (m.array) atomarray_flags(reinterpret_cast<atomarray*>(m.held), ATOMARRAY_OWNS_OBJECTS);
        zub::DictionaryLock entry_lock(m.entry);
        atom_setobj(&m.entry->items[0].value, m.held);
      }
      atom_setobj(&it.value, m.entry);
      l[3] = &m.entry->ob;
      l[4] = nullptr;
      l[5] = &cd->ob;
      named[i] = it.key;
    }
  }
  own_flags(s, named);
  zub::holders_move_links(links.data(), long(links.size() / 3));
  s->values = cd;
  // The file's texts and arrays that made arrays stand for go now that nothing holds them.
  for (const Move& m : moves)
    if (m.drop) object_free(m.drop);
  return true;
}

// A new style named `name` (a unique name for none) holding the values of the file's class
// dictionaries (`classes`, the file's top-level entries). With `take`, values may move out of
// the file's dictionaries, and `file` (given up) may be freed and nulled on the way (see
// fill_values).
t_style* style_from_items(const Items& classes, symbol* name, symbol* parent, long multi,
                          bool take, dictionary** file = nullptr) {
  if (!name || name == ys().empty) name = symbol_unique();
  const bool adopt = take && file && *file;
  t_style* s = new_style(name, !adopt);
  if (!s) return nullptr;
  bool adopted = false;
  if (adopt) {
    adopted = adopt_class(s, classes, file);
    if (adopted) {
      if (*file) object_free(*file);
      *file = nullptr;
    } else {
      s->values = dictionary_new();
    }
  }
  // Stored under the class keys exactly as read, whatever the multi flag says.
  s->multi = 1;
  if (!adopted &&
      (!s->values || s->values->used != 0 || !fill_values(s, classes, take, file))) {
    Items attrs;
    for (const Item& c : classes) {
      dictionary* cd = dictionary_value(c.value);
      if (!cd) continue;
      items_of(cd, attrs);
      for (const Item& v : attrs) {
        long ac = 0;
        const atom* av = nullptr;
        atom one;
        if (!atoms_of(v.value, &ac, &av, &one) || ac < 1) continue;
        if (!av) one = plain(one);  // a text kept as a string reads as its symbol
        if (ac == 1) {
          // A lone dictionary is copied by the store itself; no other lone object is stored.
          atom a = av ? plain(av[0]) : one;
          style_setvalueof(s, v.key, c.key, 1, &a);
        } else {
          // The stored array owns the objects it holds, and these stay the dictionary's: texts
          // go in as their symbols, arrays and dictionaries as copies.
          std::vector<atom> own(av, av + ac);
          long copied = 0;
          for (; copied < ac; ++copied) {
            atom& a = own[size_t(copied)];
            a = plain(a);
            if (a.type != ATYPE_OBJECT) continue;
            void* copy = a.value.w_obj ? object_clone(a.value.w_obj) : nullptr;
            if (!copy) break;
            atom_setobj(&a, copy);
          }
          if (copied < ac) {  // a value that can't be copied is left out whole
            for (long i = 0; i < copied; ++i)
              if (own[size_t(i)].type == ATYPE_OBJECT) object_free(own[size_t(i)].value.w_obj);
            continue;
          }
          style_setvalueof(s, v.key, c.key, ac, own.data());
        }
        inheritab_setflag(reinterpret_cast<object*>(s), v.key, 1, 0, nullptr);
      }
    }
  }
  s->multi = multi != 0;
  if (parent) s->parentstyle = parent;
  return s;
}

}  // namespace

t_style* style_fromdictionary(dictionary* d) {
  if (!d) return nullptr;
  symbol* name = nullptr;
  if (dictionary_getsym(d, ys().name, &name) != ERR_NONE) name = nullptr;
  long multi = 0;
  dictionary_getlong(d, ys().multi, &multi);
  symbol* parent = nullptr;
  if (dictionary_getsym(d, ys().parentstyle, &parent) != ERR_NONE) parent = nullptr;
  // Each dictionary is walked once in its order rather than asked key by key.
  Items classes;
  items_of(d, classes);
  return style_from_items(classes, name, parent, multi, false);
}

void style_loadstylesfromfolder(int16_t folder, long factory, long second) {
  void* state = path_openfolder(folder);
  if (!state) return;
  std::vector<char> name(MAX_FILENAME_CHARS, 0);
  bool isfolder = false;
  std::vector<std::pair<std::string, bool>> entries;
  // Only whether an entry is a folder matters here: the style files are told by their names.
  while (zub::path_foldernextname(state, name.data(), &isfolder))
    entries.emplace_back(name.data(), isfolder);
  path_closefolder(state);
  // The folder's files are read through one folder reader: the folder is found once.
  zub::FolderDictionaryReader files(folder);
  for (auto& [n, isfolder] : entries) {
    if (isfolder) {
      if (int16_t sub = subfolder_id(folder, n.c_str()))
        style_loadstylesfromfolder(sub, factory, factory ? n == "greenroom" : 0);
      continue;
    }
    if (!std::strstr(n.c_str(), ".zubstyle")) continue;
    dictionary* d = nullptr;
    if (files.read(n.c_str(), &d) != ERR_NONE || !d) continue;
    hashtab* tab = factory ? (second ? g_greenroom : g_factory) : g_library;
    // The file's top level is read once for both the comparison and the new style.
    thread_local FileTop top;
    top_of(d, top);
    if (holds_same(tab, top)) {
      object_free(d);
      continue;
    }
    long multi = top.multi;
    if (!top.multi_is_long) dictionary_getlong(d, ys().multi, &multi);
    t_style* s = style_from_items(top.items, top.name, top.parent, multi, true, &d);
    if (d) object_free(d);
    if (!s) continue;
    style_store(tab, s->name, s);
  }
}

int16_t style_prefslibrarypath(void) {
  int16_t prefs = 0;
  if (preferences_path(nullptr, 1, &prefs) != 0 || !prefs) return 0;
  int16_t sub = 0;
  if (preferences_subpath("styles", prefs, 1, &sub) != 0) return 0;
  return sub;
}

int16_t style_getlibrarypath(void) {
  int16_t user = path_userzubfolder();
  int16_t lib = 0;
  if (user && preferences_subpath("Styles", user, 1, &lib) == 0 && lib) {
    style_fixup(lib);
    return lib;
  }
  lib = style_prefslibrarypath();
  if (lib) style_fixup(lib);
  return lib;
}

void style_fixup(int16_t folder) {
  int16_t shared = path_systemzubfolder();
  if (!shared || !folder) return;
  std::string base = absolute_of(shared);
  std::string dest = absolute_of(folder);
  if (!base.empty() && !dest.empty()) zub::style::fixup_folders(base, dest);
}

namespace zub::style {

void fixup_folders(const std::string& shared, const std::string& dest) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path zub_dir = fs::path(shared) / "Packages" / "Zub";
  fs::path styles = zub_dir / "styles";
  if (!fs::is_directory(fs::symlink_status(styles, ec))) return;
  for (const auto& e : fs::directory_iterator(styles, ec)) {
    if (!fs::is_regular_file(e.symlink_status(ec))) continue;
    fs::path target = fs::path(dest) / e.path().filename();
    // A file of that name already in the library stays, and so does the one that would have
    // replaced it.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    fs::rename(e.path(), target, ec);
  }
  // Only an emptied folder goes; whatever could not move stays where it was.
  if (fs::is_empty(styles, ec) && !ec) fs::remove(styles, ec);
  bool only_hidden = true;
  for (const auto& e : fs::directory_iterator(zub_dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.empty() || n[0] != '.' || !fs::is_regular_file(e.symlink_status(ec))) only_hidden = false;
  }
  if (only_hidden && !ec) {
    for (const auto& e : fs::directory_iterator(zub_dir, ec)) fs::remove(e.path(), ec);
    fs::remove(zub_dir, ec);
  }
}

}  // namespace zub::style

void style_restorelibrary(void) {
  int16_t factory = 0;
  if (path_sysnameinpath("styles", &factory) == 0 && factory)
    style_loadstylesfromfolder(factory, 1, 0);
  std::vector<int16_t> folders;
  if (int16_t user = style_getlibrarypath()) folders.push_back(user);
  {
    long n = 0;
    int16_t* ids = nullptr;
    zub::hook(&zub::gfx::StyleServices::package_subpaths)("styles", &n, &ids);
    for (long i = 0; i < n; ++i) folders.push_back(ids[i]);
    if (ids) sysmem_freeptr(ids);
  }
  for (int16_t f : folders) style_loadstylesfromfolder(f, 0, 0);
  if (int16_t prefs = style_prefslibrarypath()) style_loadstylesfromfolder(prefs, 0, 0);
}
