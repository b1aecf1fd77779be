// What the modules of the patcher library share and nobody else needs: the symbols they use,
// the id index and scripting-name table of a patcher, the cords of a box, and small helpers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/system/probing.h"
#include "patcher/records.h"

struct t_jpatchline;

namespace zub::patcher {

struct Syms {
  symbol *empty, *box, *nobox, *P, *B, *PD, *patching_rect, *presentation_rect, *rect,
      *patching_position, *presentation_position, *position, *patching_size, *presentation_size,
      *size, *presentation, *hint, *hidden, *fontname, *fontface, *fontsize, *color, *varname,
      *id, *background, *ignoreclick, *boxalpha, *annotation, *hinttrack, *prototypename,
      *orderbefore, *orderfront, *fixwidth, *linecount, *presentation_linecount, *nextfocus,
      *prevfocus, *boxtextinfo, *invisible, *text, *textfield, *zubclass, *newobj, *message,
      *comment, *jspainterfile, *textjustification, *textcolor, *frozen_text, *arguments,
      *free, *newobject, *varname_set, *varname_unset, *boxnotify, *patchernotify, *zorder,
      *dictionary, *jpatcher, *jpatchline, *juibogus, *realclass, *g_zub_newest,
      *g_zub_newest_box, *ready, *min, *ziv, *oksize, *getlayoutinfo, *inlet, *outlet, *imbed,
      *hittest, *connectionaccept, *bpatcher, *locked, *visible, *patcher, *replaced_args,
      *frozen, *autofrozen, *freezevalue, *jboxattr, *paint, *attr_modified, *dirty, *vis,
      *inletoutlet, *subpatcher, *getnextloadbang, *setnextloadbang, *defineattributes,
      *attributedefiner, *newobj_subpatcher_template, *long_, *float64, *symbol_, *char_,
      *object_, *atom_, *defaultname, *lines, *boxes, *patchline, *source, *destination,
      *replace, *viewownswindow, *moveifoffdisplay, *invoke, *getframecomponent_nosearch,
      *unlockedinteraction, *pclose, *parentpatcher, *opaque, *useimagebuffer, *label,
      *category, *style, *save, *enumvals, *filterval, *unique, *readonly_, *disabled,
      *inhibit_subpatcher_vis, *vol, *parentpatcher_changed, *isfirstin, *type, *jbox,
      *outletnum, *inletnum, *box1, *box2, *nextloadbang, *linenotify, *bcut, *bcopy, *bpaste,
      *bpastepic, *bclear, *bundo, *bredo;
};
// The names, made with the first call. Asked many times for every box and cord a document
// makes: once they are made, answered in line without a call.
namespace syms_detail {
extern std::atomic<const Syms*> made;
const Syms& make();
}  // namespace syms_detail
inline const Syms& syms() {
  if (const Syms* s = syms_detail::made.load(std::memory_order_acquire)) [[likely]]
    return *s;
  return syms_detail::make();
}

// Values by id. The ids the id maker writes ("obj-n") are kept by their number, in pages of
// consecutive numbers: a document's boxes and cords name their ids in about the order they were
// numbered, so that look-ups one after another read neighbouring slots, where a hash of the
// symbols' addresses sends each to a slot of its own among the table's whole size. Other ids
// are kept in a flat hash table. V{} means none.
template <class V>
class IdMap {
 public:
  // Numbers from here on are kept in the hash table.
  static constexpr long kNumbered = 1L << 22;

  // The number n of an id written "obj-n" by the id maker (no sign, no leading zero, n <
  // kNumbered), or -1.
  static long id_number(const symbol* id) {
    const char* s = id ? id->name : nullptr;
    if (!s || s[0] != 'o' || s[1] != 'b' || s[2] != 'j' || s[3] != '-') return -1;
    s += 4;
    if (*s < '0' || *s > '9' || (s[0] == '0' && s[1])) return -1;
    long n = 0;
    for (; *s; ++s) {
      if (*s < '0' || *s > '9') return -1;
      n = n * 10 + (*s - '0');
      if (n >= kNumbered) return -1;
    }
    return n;
  }

  V find(symbol* id) const {
    const long n = id_number(id);
    if (n < 0) return map_.find(id);
    const size_t page = size_t(n) >> kPageBits;
    return page < pages_.size() && pages_[page] ? pages_[page][n & kPageMask] : V{};
  }
  // The value of a non-null `id`, made V{} when missing (`fresh` tells which). Valid until the
  // next change.
  V& at(symbol* id, bool* fresh = nullptr) {
    const long n = id_number(id);
    if (n < 0) return map_.at(id, fresh);
    const size_t page = size_t(n) >> kPageBits;
    if (page >= pages_.size()) pages_.resize(std::max(page + 1, pages_.size() * 2));
    if (!pages_[page]) pages_[page].reset(new V[size_t(1) << kPageBits]());
    V& slot = pages_[page][n & kPageMask];
    // A slot holding V{} is free: the value a caller stores is never V{}.
    if (fresh) *fresh = slot == V{};
    if (slot == V{}) ++numbered_;
    return slot;
  }
  // Removes `id`; false when it was not there.
  bool erase(symbol* id) {
    const long n = id_number(id);
    if (n < 0) return map_.erase(id);
    const size_t page = size_t(n) >> kPageBits;
    if (page >= pages_.size() || !pages_[page] || pages_[page][n & kPageMask] == V{}) return false;
    pages_[page][n & kPageMask] = V{};
    --numbered_;
    return true;
  }
  size_t size() const { return map_.size() + numbered_; }
  // Asks early for what find(id) will read first: the id's record, whose name tells its number.
  void prefetch(symbol* id) const {
    __builtin_prefetch(id);
    map_.prefetch(id);
  }

 private:
  static constexpr int kPageBits = 9;  // 512 ids a page
  static constexpr long kPageMask = (1L << kPageBits) - 1;
  zub::PointerMap<V> map_;  // ids that are not "obj-n" with n < kNumbered
  std::vector<std::unique_ptr<V[]>> pages_;
  size_t numbered_ = 0;  // values held in the pages
};

// Box ids to boxes, with a bit per number of the ids the id maker writes.
class BoxIdTable {
 public:
  static constexpr long kNumbered = IdMap<t_jbox*>::kNumbered;
  static long id_number(const symbol* id) { return IdMap<t_jbox*>::id_number(id); }

  t_jbox* find(symbol* id) const { return map_.find(id); }
  void prefetch(symbol* id) const { map_.prefetch(id); }
  bool contains(symbol* id) const { return find(id) != nullptr; }
  size_t size() const { return map_.size(); }
  void set(symbol* id, t_jbox* box) {
    if (!id || !box) return;
    bool fresh = false;
    map_.at(id, &fresh) = box;
    if (fresh) mark_number(id_number(id), true);
  }
  // Removes `id` when it maps `box`.
  void erase(symbol* id, t_jbox* box) {
    if (!id || !box || map_.find(id) != box) return;
    map_.erase(id);
    mark_number(id_number(id), false);
  }
  // The lowest n >= from for which no box has the id "obj-n" (as the id maker writes it), or
  // kNumbered when from is at or past kNumbered: there the caller asks `contains` itself. A
  // paste into a patcher that holds every id it brings walks past thousands of taken numbers
  // without making each name.
  long first_free_number(long from) const {
    if (from < 0 || from >= kNumbered) return kNumbered;
    for (size_t w = size_t(from) >> 6; w < numbered_.size(); ++w) {
      uint64_t free_bits = ~numbered_[w];
      if (w == size_t(from) >> 6) free_bits &= ~uint64_t(0) << (from & 63);
      if (free_bits) return std::min(long(w << 6) + __builtin_ctzll(free_bits), kNumbered);
    }
    return std::min(std::max(from, long(numbered_.size() << 6)), kNumbered);
  }

 private:
  void mark_number(long n, bool taken) {
    if (n < 0) return;
    const size_t w = size_t(n) >> 6;
    if (w >= numbered_.size()) {
      if (!taken) return;
      numbered_.resize(std::max(w + 1, numbered_.size() * 2), 0);
    }
    const uint64_t bit = uint64_t(1) << (n & 63);
    numbered_[w] = taken ? numbered_[w] | bit : numbered_[w] & ~bit;
  }
  IdMap<t_jbox*> map_;
  // Bit n set: some box has the id "obj-n" (n < kNumbered).
  std::vector<uint64_t> numbered_;
};

// The id index and the scripting-name table of a patcher. Ids map every linked box; the
// varname table maps the scripting names the box notifications entered. For each base name
// given "[n]" suffixes, the lowest n that may still be free (every lower one is taken).
struct PatcherIndex {
  BoxIdTable ids;
  std::unordered_map<symbol*, t_jbox*> varnames;
  std::unordered_map<symbol*, long> suffix_hint;
  // The renames of the paste under way (jpatcher_appendnamechange): old id or name to new.
  IdMap<symbol*> renames;
  // The boxes moved during a bulk update, so that its finish reaches only their cords.
  std::unordered_set<t_jbox*> bulkmoved;
  // The legacy font record of an old text document (jpatcher_getboxfont).
  symbol* legacyfontname = nullptr;
  int16_t legacyfontnumber = 0;
  double legacyfontsize = 0;
};

// A few boxes of a patcher, by address, asked about for each box met along its list: an
// open-addressed table, so that the asking reads the table and the list's elements, never the
// boxes' own records.
class BoxSet {
 public:
  explicit BoxSet(size_t n) {
    size_t size = 16;
    shift_ = 60;
    while (size < n * 2) {
      size *= 2;
      --shift_;
    }
    slots_.assign(size, nullptr);
  }
  void insert(t_jbox* b) {
    for (size_t i = slot(b);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == b) return;
      if (!slots_[i]) {
        slots_[i] = b;
        return;
      }
    }
  }
  bool contains(const void* b) const {
    for (size_t i = slot(b);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == b) return true;
      if (!slots_[i]) return false;
    }
  }

 private:
  // The high bits of the product: box records lie at regular strides, which leave the low
  // bits of their addresses (and of the product) alike and would crowd a few slots.
  size_t slot(const void* b) const {
    const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(b)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> shift_);
  }
  std::vector<t_jbox*> slots_;
  unsigned shift_ = 60;
};

// The cords of one box in a list whose first places sit in the list itself: most boxes have
// no more than a few cords, and reading a large patcher makes no second block per box for them.
// The places in the list and the pointer to a longer list share their bytes: a box's record of
// its cords stays small.
class CordList {
 public:
  CordList() : inline_{} {}
  CordList(const CordList&) = delete;
  CordList& operator=(const CordList&) = delete;
  ~CordList() {
    if (capacity_ > kInline) delete[] heap_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  t_jpatchline*& operator[](size_t i) { return data()[i]; }
  t_jpatchline* back() const { return data()[size_ - 1]; }
  void pop_back() { --size_; }
  void push_back(t_jpatchline* x) {
    if (size_ == capacity_) grow();
    data()[size_++] = x;
  }
  t_jpatchline* const* begin() const { return data(); }
  t_jpatchline* const* end() const { return data() + size_; }

 private:
  static constexpr uint32_t kInline = 3;
  t_jpatchline** data() { return capacity_ > kInline ? heap_ : inline_; }
  t_jpatchline* const* data() const { return capacity_ > kInline ? heap_ : inline_; }
  void grow() {
    auto* d = new t_jpatchline*[size_t(capacity_) * 2];
    std::copy(begin(), end(), d);
    if (capacity_ > kInline) delete[] heap_;
    heap_ = d;
    capacity_ *= 2;
  }
  union {
    t_jpatchline* inline_[kInline];
    t_jpatchline** heap_;
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
};

// The cords attached to a box, each with its place in the list kept in the cord. Made in its
// box's record (`new (box) BoxLinks()`), so `delete` runs the destructor and gives back nothing:
// the bytes go with the box.
struct BoxLinks {
  CordList lines;
  int dynlet_depth = 0;  // "dynlet_begin" without its "dynlet_end" yet

  static void* operator new(size_t, t_jbox* box) { return box->b_linkroom; }
  static void operator delete(void*) {}
  static void operator delete(void*, t_jbox*) {}
};
static_assert(sizeof(BoxLinks) <= kBoxLinksRoom && alignof(BoxLinks) <= 8);

PatcherIndex& index_of(t_jpatcher* p);

// Whether the object is a live box (an object of a UI class whose record starts with t_jbox).
bool is_box(const void* x);
// Every live patcher of the program, in no particular order.
std::vector<t_jpatcher*> all_patchers();
// The class of a live box, or null for anything else (is_box with the class it read).
zubclass* box_class(const void* x);
// Whether objects of class `c` (null for none) are boxes: the test box_class applies to the
// class it reads, for a caller that has read it already.
bool is_box_class(zubclass* c);
// Whether the object is a live patcher.
bool is_patcher(const void* x);

// The name split into its base and "[n]" suffix: n is 0 when the name has no numeric suffix.
symbol* varname_base(symbol* name, long* n);

// Patcher-side bookkeeping of the varname table (kept with the suffix hints).
void varname_store(t_jpatcher* p, symbol* name, t_jbox* box);
void varname_remove(t_jpatcher* p, symbol* name);

// The reader of the document settings of a patcher dictionary (jpatcher_fromdictionary), set by
// the document module; null while there is none.
using DocumentReader = void (*)(t_jpatcher* p, dictionary* d);
DocumentReader& document_reader();

// Resolves a cord moniker ("box1", "outletnum", "box2", "inletnum"), set by the cord module.
using MonikerCordFinder = void* (*)(t_jpatcher* p, dictionary* d);
MonikerCordFinder& moniker_cord_finder();

// The table of global patcher names.
void globalnames_remove(t_jpatcher* p);
void globalnames_set(t_jpatcher* p, symbol* name);
t_jpatcher* globalnames_find(symbol* name);

// Enters a patcher in a walk's visited table: true when it was not there yet (walk it), false
// when this walk has been through it already.
bool traverse_mark_visited(hashtab* visited, t_jpatcher* p);

// Links a cord just made into the patcher's cord list (what jpatcher_linkline does for a cord,
// without asking what the object is).
void link_cord(t_jpatcher* p, t_jpatchline* x);

// jpatcher_newobject(p, newobject, 1, entry, rv) for an atom its caller has just seen hold a
// live dictionary: the check is not made again.
long newobject_from_entry(t_jpatcher* p, atom* entry, atom* rv);

// Applies one dictionary entry to the attribute of the same name: 0, or -1 when absent.
long apply_entry(object* x, dictionary* d, symbol* key);

// What the attribute tables of boxes and patchers give an attribute `name` of the class: its
// own attributes (class_attr_addattr).
struct AttrAttrs {
  zubclass* c;
  const char* name;
  // A value parsed from message text as the type.
  void parse(const char* what, symbol* type, const char* text) const;
  // One symbol.
  void sym(const char* what, const char* value) const;
  // The inspector's label and category (translated) and its style, each when given.
  void inspector(const char* label, const char* category, const char* style) const;
  // Menu items, translated, as "enumvals": the four texts up to the first null.
  void items(const char* const (&texts)[4]) const;
};

}  // namespace zub::patcher
