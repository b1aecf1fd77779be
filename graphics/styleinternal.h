// What the style, style-attribute and fill modules share and nobody else needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/style.h"

struct hashtab;
struct _attr;

namespace zub::style {

// The interned names the style code uses.
struct Syms {
  symbol *empty, *style, *parentstyle, *inheritab, *default_, *name, *multi, *jpatcher, *style_cls,
      *global, *styletab, *hashP, *hashD, *fill, *paint, *save, *stylemap, *stylemaptab,
      *stylealias, *aliaslegacy, *setlegacyonly, *defaultattr, *setdefaultattr, *attr_modified,
      *color, *type, *gradient, *bgfillcolor, *bgcolor, *get_default, *set_default, *getmethod,
      *get, *set, *label, *rgba, *style_getparent, *style_attrlookup, *appendtodictionary,
      *dictionary_, *selfsave, *invisible, *float64, *symbol_, *long_, *char_, *object_, *atom_,
      *float32, *category, *undocumented, *dumpcolors, *dumpstyle, *notify, *color1, *color2,
      *angle, *proportion, *autogradient, *pt1, *pt2, *jsave, *jsave_internal, *fill_dictentryname,
      *fill_dictattrname, *nobox, *pointer, *atomarray, *string;
};
const Syms& syms();

// The style tables (made at start-up): the library, the factory styles, and the factory styles'
// green room.
extern hashtab* g_library;
extern hashtab* g_factory;
extern hashtab* g_greenroom;
// A new style; without `values` its values dictionary is left for the caller to give (a folder's
// style may take over its file's own).
t_style* new_style(symbol* name, bool values);

// The reader/writer lock over the style tables and the styles' values. A thread that already
// holds either side takes nothing again (the getter reads through accessors that may read
// styled attributes in turn, and writers read values while they write).
class ReadGuard {
 public:
  ReadGuard();
  ~ReadGuard();
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  bool locked_;
};
class WriteGuard {
 public:
  WriteGuard();
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  bool locked_;
};

// The flag words of an inherit record: attribute -> flag word, bit 0: inherits. Entries are only
// added or changed, never removed, so readers on any thread walk them without a lock: a slot is
// filled before the count that shows it moves on, and a chunk before it is linked. Most records
// hold a few entries: one small chunk, no table with its slot lists and entry objects.
struct FlagChunk {
  static constexpr int kSlots = 6;
  std::atomic<symbol*> name[kSlots];
  std::atomic<long> word[kSlots];
  std::atomic<int> used;
  std::atomic<FlagChunk*> next;
};

// The per-object inherit record.
struct t_inheritab {
  object ob;
  // The record's own flag words; null until the first one.
  std::atomic<FlagChunk*> flags;
  hashtab* fills;  // attribute -> the object's own fill dictionary (owned)
  // The object's style name as stored in its extension store, kept here too for readers on
  // other threads (one load instead of a second look-up); null until a name is stored.
  std::atomic<symbol*> style;
  // The object's patcher once known: an object stays in the patcher it was made in, so the
  // getter need not look it up on every read. Null until first asked.
  std::atomic<object*> context;
  // The flag word of the "style" attribute itself, kept out of `flags` because every object
  // that names a style sets it; kNoStyleFlag until set.
  std::atomic<long> styleflag;
  // The class's style-driven attributes: those without an entry in `flags` inherit (a new
  // object inherits them all without one entry per attribute). Null: only `flags` counts.
  const std::vector<symbol*>* inherit_default;
};
inline constexpr long kNoStyleFlag = -1;
// The flag word of an attribute in an inherit record.
long record_flags(t_inheritab* rec, symbol* name);
// The record's own flag word of an attribute: false when it has none.
bool flag_lookup(t_inheritab* rec, symbol* name, long* word);
// Sets the record's own flag word of an attribute.
void flag_store(t_inheritab* rec, symbol* name, long word);
// Gives a record that holds no own flag words yet, and that no other thread can see yet, a word
// of 0 (own, not inherited) for each of `n` distinct attributes other than "style", in order:
// what clearing their inherit bits one by one leaves, in one go and without the writers' lock.
void flags_clear_new(t_inheritab* rec, symbol* const* names, size_t n);
// How many own flag words the record holds, and their attributes (in no particular order).
long flag_count(t_inheritab* rec);
void flag_names(t_inheritab* rec, std::vector<symbol*>& out);
t_inheritab* inheritab_of(object* x);
// Whether any patcher has renamed document styles (style_addrename) at the moment.
bool any_renames();
// The style an object names (a style's parent for a style); null when it names none.
symbol* stored_style(object* x);
void inheritab_initclass();
// Gives a style just allocated (style_new) its inherit record, as object_style_init does, without
// the look-ups a new style cannot need.
void record_new_style(t_style* s);

// What a style-driven attribute keeps beside the class's attribute: the accessors the class
// had before, its style map and whether it holds a fill. Kept in the attribute's spare field.
struct StyleAttrInfo {
  method get;  // null: the attribute's default accessor
  method set;
  symbol* stylemap;
  long fill;         // the attribute holds a fill
  symbol* fillname;  // for a companion or field attribute: the fill attribute it belongs to
  symbol* field;     // for a field attribute: its key in the fill description
  method dget;       // the attribute's default accessors, looked up once when it was declared
  method dset;
};
StyleAttrInfo* attr_info(void* attr, bool create);
// Notes a style-driven attribute of the class (declared while classes are built).
void remember_styled(zubclass* c, symbol* name);

// The class of an object known to be alive (read from its message list, no liveness check).
inline zubclass* fast_class(object* x) {
  return reinterpret_cast<zubclass*>(x->messlist[-1].sym);
}
bool is_style(object* x);
bool is_patcher(object* x);
zubclass* style_class();

// Reads through an accessor with the call unit's word shape.
long call_getter(method fn, object* x, void* attr, long* ac, atom** av);
long call_setter(method fn, object* x, void* attr, long ac, atom* av);
// The attribute's default accessor ("get_default"/"set_default").
method default_accessor(void* attr, bool get);

// A style by name in a context's table (the library's without a context), then in the factory
// and green-room tables; null when none holds it.
t_style* lookup_in(object* ctx, symbol* name);

// Moves the style files of the shared folder's "Packages/Zub/styles" into the library folder,
// each only to a free name, then removes that folder when it is empty and "Packages/Zub" when
// nothing but hidden files is left in it.
void fixup_folders(const std::string& shared, const std::string& dest);

// Fill parts the chain needs.
long attr_isfill(object* x, symbol* name);
long object_style_fill_getvalueof_locked(object* x, symbol* name, long* ac, atom** av);
void fill_setdefaults_internal(dictionary* d);

}  // namespace zub::style
