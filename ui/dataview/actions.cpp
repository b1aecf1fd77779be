// What a data view does through its views: coalesced and deferred redraws, deferred editing,
// scrolling, selection, sorting and type-ahead search.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/schedule.h"
#include "kernel/system/sysmem.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/internal.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/mergeorder.h"
#include "ui/dataview/view.h"

namespace zub::dataview {

// The type-ahead cache: the search column's text of every row of the open sections, upper-cased
// and cut to 31 characters, sorted case-insensitively. It is built from the rows as they were at
// `built_at` (the data view's change count) and never used once they changed.
struct NavCache {
  struct Entry {
    char text[32];
    void* row;
  };
  std::vector<Entry> entries;
  uint64_t built_at = 0;
};

void navcache_free(t_jdataview* x) {
  delete x->navcache;
  x->navcache = nullptr;
}

namespace {

t_jdv_sortrec g_sortrec{nullptr, 0, nullptr, nullptr};

constexpr long kSortTextCapacity = 512;
constexpr size_t kNavTextLength = 31;
constexpr size_t kNavSearchLength = 63;

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
unsigned char lower_ascii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

// Case-insensitive comparison of two texts, as strcasecmp in the C locale.
int fold_compare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = lower_ascii((unsigned char)*a);
    unsigned char cb = lower_ascii((unsigned char)*b);
    if (ca != cb || !ca) return int(ca) - int(cb);
  }
}

// ---- Queued redraws ----
//
// A redraw asked for off the main thread waits with the column's name and the row reference
// (its two halves as two integers), never with a section or position found on the asking
// thread: the rows may change before it runs. The data view is the call's receiver, so a call
// whose data view was freed meanwhile does not run.

void pack_cell(atom* a, symbol* colname, void* row) {
  auto bits = uint64_t(reinterpret_cast<uintptr_t>(row));
  atom_setsym(a, colname ? colname : dvsyms().empty);
  atom_setlong(a + 1, int32_t(uint32_t(bits)));
  atom_setlong(a + 2, int32_t(uint32_t(bits >> 32)));
}

bool unpack_cell(long argc, atom* argv, symbol** colname, void** row) {
  if (argc < 3 || !argv) return false;
  symbol* name = atom_getsym(argv);
  *colname = name == dvsyms().empty ? nullptr : name;
  uint64_t bits = uint64_t(uint32_t(atom_getlong(argv + 1))) |
                  (uint64_t(uint32_t(atom_getlong(argv + 2))) << 32);
  *row = reinterpret_cast<void*>(uintptr_t(bits));
  return true;
}

void redraw_run(t_jdataview* x, symbol* s, long argc, atom* argv) {
  symbol* colname = nullptr;
  void* row = nullptr;
  if (!unpack_cell(argc, argv, &colname, &row)) return;
  const DvSyms& sy = dvsyms();
  t_celldesc d{-1, -1, nullptr, 0};
  if (s == sy.columnchanged) {
    d.col = int32_t(jdataview_colname2id(x, colname));
    d.section = first_section(x);
    broadcast(x, d.col == -1 ? sy.cellschanged : s, d.col == -1 ? nullptr : &d);
    return;
  }
  jdataview_celldesc(x, colname, row, &d);
  if (s == sy.rowchanged) d.col = -1;
  // A cell of a closed section is not on screen.
  if (s == sy.onecellchanged && d.section && !d.section->open) return;
  bool whole = (s == sy.rowchanged && d.row == -1) || (s == sy.onecellchanged && (d.row == -1 || d.col == -1));
  broadcast(x, whole ? sy.cellschanged : s, whole ? nullptr : &d);
}

void queue_redraw(t_jdataview* x, symbol* s, symbol* colname, void* row) {
  atom a[3];
  pack_cell(a, colname, row);
  defer(x, zub::to_method(&redraw_run), s, 3, a);
}

void edit_run(t_jdataview* x, symbol* s, long argc, atom* argv) {
  symbol* colname = nullptr;
  void* row = nullptr;
  if (!unpack_cell(argc, argv, &colname, &row)) return;
  t_celldesc d{-1, -1, nullptr, 0};
  jdataview_celldesc(x, colname, row, &d);
  broadcast(x, s, &d);
}

void full_refresh(t_jdataview* x) {
  if (x->cellschanged) qelem_set(x->cellschanged);
}

// ---- Sorting ----

// Each row's key is asked once and sorted beside its index, so that merging reads the keys in
// order instead of looking each one up.
template <class Item>
std::vector<uint32_t> indices_of(const std::vector<Item>& items) {
  std::vector<uint32_t> perm(items.size());
  for (size_t i = 0; i < items.size(); ++i) perm[i] = items[i].index;
  return perm;
}

// The rows of one section, keyed by their numbers.
void sort_numeric(t_jdataview* x, t_jdv_section* s, symbol* colname, bool ascending) {
  IndexmapOrder order;
  indexmap_takeorder(s->rows, order);
  const size_t n = order.rows.size();
  struct Item {
    float key;
    uint32_t index;
  };
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) {
    atom a;
    atom_setlong(&a, 0);
    long ac = 1;
    jdataview_getcellvalue(x, colname, order.rows[i], &ac, &a);
    items[i] = Item{atom_getfloat(&a), uint32_t(i)};
  }
  if (ascending)
    merge_order(items, [](const Item& a, const Item& b) { return b.key > a.key; });
  else
    merge_order(items, [](const Item& a, const Item& b) { return a.key >= b.key; });
  indexmap_putorder(s->rows, order, indices_of(items));
}

// The rows of one section, keyed by their texts (folded to lower case for a case-insensitive
// sort). Each key keeps its first eight bytes as a number in byte order, which settles most
// comparisons without reading the texts.
struct TextItem {
  uint64_t prefix;
  uint32_t index;
};

struct TextKeys {
  std::string arena;
  std::vector<size_t> offset;

  int compare(const TextItem& a, const TextItem& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    // Equal first bytes: a zero among them ends both texts there.
    if (has_zero_byte(a.prefix)) return 0;
    return std::strcmp(arena.data() + offset[a.index] + 8, arena.data() + offset[b.index] + 8);
  }
  static bool has_zero_byte(uint64_t v) {
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
  }
};

void sort_text(t_jdataview* x, t_jdv_section* s, symbol* colname, bool ascending,
               bool casesensitive) {
  IndexmapOrder order;
  indexmap_takeorder(s->rows, order);
  const size_t n = order.rows.size();
  TextKeys k;
  k.offset.resize(n);
  std::vector<TextItem> items(n);
  char buf[kSortTextCapacity];
  for (size_t i = 0; i < n; ++i) {
    jdataview_getcelltext(x, colname, order.rows[i], buf, kSortTextCapacity);
    size_t len = std::strlen(buf);
    if (!casesensitive)
      for (size_t j = 0; j < len; ++j) buf[j] = char(lower_ascii((unsigned char)buf[j]));
    uint64_t p = 0;
    for (size_t j = 0; j < 8; ++j) p = (p << 8) | (j < len ? (unsigned char)buf[j] : 0u);
    items[i] = TextItem{p, uint32_t(i)};
    // A text of eight bytes or more is kept whole, for the comparisons its prefix cannot settle.
    k.offset[i] = k.arena.size();
    if (len >= 8) k.arena.append(buf, len + 1);
  }
  if (ascending)
    merge_order(items, [&](const TextItem& a, const TextItem& b) { return k.compare(a, b) <= 0; });
  else
    merge_order(items, [&](const TextItem& a, const TextItem& b) { return k.compare(a, b) >= 0; });
  indexmap_putorder(s->rows, order, indices_of(items));
}

// ---- Type-ahead ----

NavCache* build_navcache(t_jdataview* x, uint64_t changes) {
  auto* cache = new (std::nothrow) NavCache;
  if (!cache) return nullptr;
  cache->built_at = changes;
  symbol* colname = x->searchcolumn->name;
  char buf[kSortTextCapacity];
  std::vector<void*> rows;
  for (t_jdv_section* s : sections_of(x)) {
    if (!s->open) continue;
    rows.clear();
    indexmap_copyrows(s->rows, rows);
    for (void* row : rows) {
      jdataview_getcelltext(x, colname, row, buf, kSortTextCapacity);
      NavCache::Entry e;
      size_t i = 0;
      for (; i < kNavTextLength && buf[i]; ++i) e.text[i] = upper_ascii(buf[i]);
      e.text[i] = '\0';
      e.row = row;
      cache->entries.push_back(e);
    }
  }
  if (cache->entries.empty()) {
    delete cache;
    return nullptr;
  }
  std::stable_sort(cache->entries.begin(), cache->entries.end(),
                   [](const NavCache::Entry& a, const NavCache::Entry& b) {
                     return fold_compare(a.text, b.text) < 0;
                   });
  return cache;
}

// The row the typed text leads to in the sorted cache, or 0.
void* navsearch(const NavCache& cache, const char* typed) {
  char text[kNavSearchLength + 1];
  size_t len = 0;
  for (; len < kNavSearchLength && typed[len]; ++len) text[len] = upper_ascii(typed[len]);
  text[len] = '\0';
  const std::vector<NavCache::Entry>& entries = cache.entries;
  long best = -1;
  size_t matched = 0;
  void* found = nullptr;
  const char first = text[0];
  char previous = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const char* t = entries[i].text;
    for (size_t k = 0; k < len; ++k) {
      if (t[k] == text[k]) {
        // The index of the matching character reached the best match's length: this entry
        // matches as far or further.
        if (k >= matched) {
          best = long(i);
          found = entries[i].row;
          matched = k + 1;
        }
        continue;
      }
      // A mismatch before the best match's length: the sorted entries after this one cannot
      // match further.
      if (k < matched && best != -1 && best != long(i)) return found;
      break;
    }
    // No entry matches yet and the typed character falls between the previous entry's first
    // character and this one's: this entry is where the text would be.
    if (best == -1 && i != 0 && previous <= first && first <= t[0]) {
      best = long(i);
      found = entries[i].row;
      matched = 0;
    }
    previous = t[0];
  }
  if (best != -1) return found;
  // Nothing found: a first character before every entry's leads to the first entry, one after
  // every entry's to the last.
  char key[2] = {first, '\0'};
  char head[2] = {entries.front().text[0], '\0'};
  char tail[2] = {entries.back().text[0], '\0'};
  if (fold_compare(key, head) < 0) return entries.front().row;
  if (fold_compare(key, tail) > 0) return entries.back().row;
  return nullptr;
}

}  // namespace

const t_jdv_sortrec& sort_record() { return g_sortrec; }

}  // namespace zub::dataview

using namespace zub::dataview;

void jdataview_celldesc(t_jdataview* x, symbol* colname, void* rowref, t_celldesc* desc) {
  if (!desc) return;
  desc->col = int32_t(jdataview_colname2id(x, colname));
  t_jdv_section* s = nullptr;
  desc->row = int32_t(jdataview_row2id(x, rowref, &s));
  desc->section = s;
}

void jdataview_redrawcell(t_jdataview* x, symbol* colname, void* rowref) {
  if (!colname || !rowref || colname == dvsyms().empty) {
    full_refresh(x);
    return;
  }
  queue_redraw(x, dvsyms().onecellchanged, colname, rowref);
}

void jdataview_redrawrow(t_jdataview* x, void* rowref) {
  if (!rowref) {
    full_refresh(x);
    return;
  }
  queue_redraw(x, dvsyms().rowchanged, nullptr, rowref);
}

void jdataview_redrawcolumn(t_jdataview* x, symbol* colname) {
  if (!colname || colname == dvsyms().empty) {
    full_refresh(x);
    return;
  }
  queue_redraw(x, dvsyms().columnchanged, colname, nullptr);
}

void jdataview_enablerow(t_jdataview* x, void* rowref, long way) {
  t_celldesc d{-1, -1, nullptr, way};
  jdataview_celldesc(x, nullptr, rowref, &d);
  d.col = -1;
  broadcast(x, dvsyms().rowenabled, &d);
  broadcast(x, dvsyms().rowchanged, &d);
}

void jdataview_enablecell(t_jdataview* x, symbol* colname, void* rowref, long way) {
  if (!column_named(x, colname)) return;
  t_celldesc d{-1, -1, nullptr, way};
  jdataview_celldesc(x, colname, rowref, &d);
  broadcast(x, dvsyms().cellenabled, &d);
  broadcast(x, dvsyms().onecellchanged, &d);
}

void jdataview_editcell(t_jdataview* x, symbol* colname, void* rowref) {
  atom a[3];
  pack_cell(a, colname, rowref);
  schedule_defer(x, zub::to_method(&edit_run), 300, dvsyms().editcell, 3, a);
}

void jdataview_showrow(t_jdataview* x, void* rowref) {
  broadcast(x, dvsyms().showrow, rowref);
}

void jdataview_forcecellvisible(t_jdataview* x, symbol* colname, void* rowref) {
  t_celldesc d{-1, -1, nullptr, 0};
  jdataview_celldesc(x, colname, rowref, &d);
  for (View* v : data_views(x)) v->scroll_cell_into_view(d.section, d.row, d.col);
}

void jdataview_scrolltotop(t_jdataview* x) {
  jdataview_scrolltosection(x, first_section(x));
}

void jdataview_scrolltosection(t_jdataview* x, t_jdv_section* s) {
  if (!s) return;
  for (View* v : data_views(x)) v->scroll_to_section(s);
}

void jdataview_selectcell(t_jdataview* x, symbol* colname, void* rowref) {
  t_celldesc d{-1, -1, nullptr, 0};
  jdataview_celldesc(x, colname, rowref, &d);
  broadcast(x, dvsyms().selectcell, &d);
  jdataview_selected(x, colname, rowref);
}

void jdataview_selectcellinview(t_jdataview* x, object* patcherview, symbol* colname,
                                void* rowref) {
  if (View* v = view_for(x, patcherview)) {
    t_jdv_section* s = nullptr;
    long pos = jdataview_row2id(x, rowref, &s);
    v->select_row(s, pos);
  }
  jdataview_selectcell(x, colname, rowref);
}

void jdataview_selectnone(t_jdataview* x) {
  if (View* v = first_view(x)) v->deselect_all();
}

void jdataview_selectallforview(t_jdataview* x, object* patcherview) {
  if (View* v = view_for(x, patcherview)) v->select_all();
}

namespace {

void** selected_array(View* v) {
  if (!v) return nullptr;
  std::vector<void*> rows = v->selected_rows();
  if (rows.empty()) return nullptr;
  auto* out = static_cast<void**>(sysmem_newptrclear((rows.size() + 1) * sizeof(void*)));
  if (out) std::memcpy(out, rows.data(), rows.size() * sizeof(void*));
  return out;
}

void delete_selected(t_jdataview* x, View* v) {
  void** rows = selected_array(v);
  if (!rows) return;
  long n = 0;
  while (rows[n]) ++n;
  jdataview_deleterows(x, n, rows);
  // The view may have gone while the views heard of the change.
  if (x->components && linklist_objptr2index(x->components, v) >= 0) v->deselect_all();
  sysmem_freeptr(rows);
}

}  // namespace

void** jdataview_getselectedrows(t_jdataview* x) { return selected_array(first_view(x)); }

void** jdataview_getselectedrowsforview(t_jdataview* x, object* patcherview) {
  return selected_array(view_for(x, patcherview));
}

long jdataview_selectedrowcount(t_jdataview* x) {
  View* v = first_view(x);
  return v ? v->selected_count() : 0;
}

long jdataview_selectedrowcountforview(t_jdataview* x, object* patcherview) {
  View* v = view_for(x, patcherview);
  return v ? v->selected_count() : 0;
}

void jdataview_deleteselectedrows(t_jdataview* x) { delete_selected(x, first_view(x)); }

void jdataview_deleteselectedrowsforview(t_jdataview* x, object* patcherview) {
  delete_selected(x, view_for(x, patcherview));
}

long jdataview_iscelltextselected(t_jdataview* x, long way) {
  View* v = first_view(x);
  return v && v->cell_text_selected(way != 0) ? 1 : 0;
}

void jdataview_cellcut(t_jdataview* x) {
  if (View* v = first_view(x)) v->cell_cut();
}
void jdataview_cellcopy(t_jdataview* x) {
  if (View* v = first_view(x)) v->cell_copy();
}
void jdataview_cellpaste(t_jdataview* x) {
  if (View* v = first_view(x)) v->cell_paste();
}

void jdataview_sortcolumn(t_jdataview* x, symbol* colname, long fwd) {
  t_jcolumn* c = column_named(x, colname);
  if (!c) return;
  c->sortdirection = fwd ? 1 : 0;
  if (first_view(x))
    broadcast(x, dvsyms().sortcolumn, c);
  else
    x->pendingsortcolumn = c;
}

void jdataview_resort(t_jdataview* x) { broadcast(x, dvsyms().resort, nullptr); }

long jdataview_getsortcolumn(t_jdataview* x) {
  View* v = first_view(x);
  return v ? v->sort_column() : 0;
}

void jdataview_sort(t_jdataview* x, symbol* colname, long fwd) {
  t_jcolumn* c = column_named(x, colname);
  if (!c || !c->sortable) return;
  const bool ascending = fwd != 0;
  g_sortrec = t_jdv_sortrec{c, char(ascending ? 1 : 0), x->client, x};
  std::vector<t_jdv_section*> secs = sections_of(x);
  for (t_jdv_section* s : secs) {
    if (c->customsort) {
      method fn = x->client ? zgetfn(x->client, c->customsort) : nullptr;
      if (!fn) continue;
      object_method(x->client, dvsyms().sortdata, colname, &g_sortrec);
      // The client's comparison is called for every pair, with the two row references.
      if (!c->overridesort)
        indexmap_sortwith(s->rows, [fn](void* a, void* b) {
          return zub::invoke<int32_t>(fn, a, b) != 0;
        });
    } else if (c->numeric) {
      sort_numeric(x, s, colname, ascending);
    } else {
      sort_text(x, s, colname, ascending, c->casesensitive != 0);
    }
  }
  c->sortdirection = ascending ? 1 : 0;
  navcache_stale(x);
  navcache_free(x);
}

void jdataview_keynavigate(t_jdataview* x, const char* text) {
  if (!x->searchcolumn) return;
  if (!text || !*text) {
    navcache_free(x);
    return;
  }
  uint64_t changes = __atomic_load_n(&x->rowchanges, __ATOMIC_ACQUIRE);
  if (x->navcache && x->navcache->built_at != changes) navcache_free(x);
  if (!x->navcache) x->navcache = build_navcache(x, changes);
  if (!x->navcache) return;
  void* row = navsearch(*x->navcache, text);
  if (!row) return;
  t_jcolumn* c = x->searchcolumn;
  t_celldesc d{-1, -1, nullptr, 0};
  jdataview_celldesc(x, c->name, row, &d);
  for (View* v : data_views(x)) v->scroll_cell_into_view(d.section, d.row, d.col);
  jdataview_selectcell(x, c->name, row);
}
