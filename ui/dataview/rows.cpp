// The sections of a data view and the rows in them.
#include <cstring>
#include <new>
#include <string>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/internal.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/view.h"

namespace zub::dataview {

// Copies the section pointers out of the list, so a caller can take sections off the list while it
// walks the copy, as jdataview_clear does. The sections stay owned by the data view. Null entries
// are dropped, and a missing data view or list gives an empty vector.
std::vector<t_jdv_section*> sections_of(t_jdataview* x) {
  std::vector<t_jdv_section*> out;
  if (!x || !x->sections) return out;
  int32_t n = linklist_getsize(x->sections);
  if (n <= 0) return out;
  std::vector<void*> items(size_t(n), nullptr);
  int32_t got = linklist_makearray(x->sections, items.data(), n);
  for (int32_t i = 0; i < got; ++i)
    if (items[size_t(i)]) out.push_back(static_cast<t_jdv_section*>(items[size_t(i)]));
  return out;
}

t_jdv_section* first_section(t_jdataview* x) {
  if (!x || !x->sections) return nullptr;
  return static_cast<t_jdv_section*>(linklist_getindex(x->sections, 0));
}

// Builds a section that no list holds yet; the caller appends it. It comes back complete or not at
// all: when the row map cannot be made, the zeroed block is freed again. A null name becomes the
// empty symbol.
t_jdv_section* section_new(symbol* name, void* assoc, void* icon, bool open, bool header) {
  auto* s = static_cast<t_jdv_section*>(sysmem_newptrclear(sizeof(t_jdv_section)));
  if (!s) return nullptr;
  s->name = name ? name : dvsyms().empty;
  s->open = open ? 1 : 0;
  s->headervisible = header ? 1 : 0;
  s->assoc = assoc;
  s->icon = icon;
  s->rows = indexmap_new();
  if (!s->rows) {
    sysmem_freeptr(s);
    return nullptr;
  }
  return s;
}

// Frees the row map and the block, but neither assoc nor icon. A section still in a list must be
// taken off it first, or the list keeps a dangling pointer.
void section_free(t_jdv_section* s) {
  if (!s) return;
  if (s->rows) object_free(s->rows);
  sysmem_freeptr(s);
}

// The count is raised atomically because rows may change on any thread. The release order lets a
// thread that loads the new count with acquire also see the row edits made before it.
void navcache_stale(t_jdataview* x) {
  __atomic_fetch_add(&x->rowchanges, 1, __ATOMIC_RELEASE);
}

// The count goes up first on either path, so the change is recorded even when the rest must wait.
// Off the main thread the cache and the views are left alone and only the queue element is set.
void rows_changed(t_jdataview* x) {
  navcache_stale(x);
  if (systhread_ismainthread()) {
    navcache_free(x);
    broadcast(x, dvsyms().numrowschanged, nullptr);
  } else if (x->cellschanged) {
    qelem_set(x->cellschanged);
  }
}

}  // namespace zub::dataview

using namespace zub::dataview;

// The section goes to the end of the list, which must already exist. It holds no rows yet, so only
// the change count is raised and nothing is broadcast.
t_jdv_section* jdataview_newsection(t_jdataview* x, const char* name, void* assoc, void* icon,
                                    long open, long headervisible) {
  t_jdv_section* s =
      section_new(gensym(name ? name : ""), assoc, icon, open != 0, headervisible != 0);
  if (!s) return nullptr;
  linklist_append(x->sections, s);
  navcache_stale(x);
  return s;
}

long jdataview_numsections(t_jdataview* x) { return x->sections ? linklist_getsize(x->sections) : 0; }

// The range is checked on the long before it is narrowed to 32 bits; otherwise an index of
// 4294967296 would become 0 and find the first section.
t_jdv_section* jdataview_getnthsection(t_jdataview* x, long index) {
  if (index < 0 || index >= jdataview_numsections(x)) return nullptr;
  return static_cast<t_jdv_section*>(linklist_getindex(x->sections, int32_t(index)));
}

symbol* jdataview_section_getname(t_jdv_section* s) { return s ? s->name : nullptr; }
void* jdataview_section_geticon(t_jdv_section* s) { return s ? s->icon : nullptr; }
long jdataview_section_isopen(t_jdv_section* s) { return s ? s->open : 0; }
long jdataview_section_headervisible(t_jdv_section* s) { return s ? s->headervisible : 0; }
long jdataview_section_getnumrows(t_jdv_section* s) { return s ? indexmap_getsize(s->rows) : 0; }

// The flag is reduced to 0 or 1 before the comparison, so passing 5 for a section that is already
// open changes nothing and sends no notice.
void jdataview_section_setopen(t_jdataview* x, t_jdv_section* s, long way) {
  char open = way ? 1 : 0;
  if (!s || s->open == open) return;
  s->open = open;
  rows_changed(x);
}

// Gives the caller a block to free with sysmem_freeptr, one byte per section in list order and a
// closing zero. Open, closed, open gives 1, 0, 1, 0, so the length must come from the section
// count and not from a string length.
void jdataview_getsectionopenness(t_jdataview* x, char** state) {
  if (!state) return;
  std::vector<t_jdv_section*> secs = sections_of(x);
  *state = static_cast<char*>(sysmem_newptrclear(secs.size() + 1));
  if (!*state) return;
  for (size_t i = 0; i < secs.size(); ++i) (*state)[i] = secs[i]->open;
}

// Sections beyond count keep their state and flags beyond the last section are ignored. However
// many sections flip, the change is announced once.
void jdataview_setsectionopenness(t_jdataview* x, const char* state, long count) {
  if (!state || count <= 0) return;
  bool changed = false;
  std::vector<t_jdv_section*> secs = sections_of(x);
  for (size_t i = 0; i < secs.size() && long(i) < count; ++i) {
    char open = state[i] ? 1 : 0;
    if (secs[i]->open != open) {
      secs[i]->open = open;
      changed = true;
    }
  }
  if (changed) rows_changed(x);
}

// Takes the rows from the first view rather than from the section's own row map, so there is no
// result without a view. An empty section still gives an array, holding just the closing null,
// with a count of 0. The caller frees the array.
void** jdataview_section_getallrows(t_jdataview* x, t_jdv_section* s, long* count) {
  if (count) *count = 0;
  View* v = first_view(x);
  if (!v || !s) return nullptr;
  std::vector<void*> rows = v->rows_for_section(s);
  auto* out = static_cast<void**>(sysmem_newptrclear((rows.size() + 1) * sizeof(void*)));
  if (!out) return nullptr;
  if (!rows.empty()) std::memcpy(out, rows.data(), rows.size() * sizeof(void*));
  if (count) *count = long(rows.size());
  return out;
}

void jdataview_addrow(t_jdataview* x, void* rowref) {
  jdataview_addrowtosection(x, first_section(x), rowref);
}

void jdataview_addrowtosection(t_jdataview* x, t_jdv_section* s, void* rowref) {
  if (!s) return;
  indexmap_append(s->rows, rowref);
  rows_changed(x);
}

void jdataview_addrows(t_jdataview* x, long count, void** rowrefs) {
  jdataview_addrowstosection(x, first_section(x), count, rowrefs);
}

// Announces the change once after the last row, where calling jdataview_addrowtosection in a loop
// would announce it for each row.
void jdataview_addrowstosection(t_jdataview* x, t_jdv_section* s, long count, void** rowrefs) {
  if (!s) return;
  if (rowrefs)
    for (long i = 0; i < count; ++i) indexmap_append(s->rows, rowrefs[i]);
  rows_changed(x);
}

void jdataview_deleterow(t_jdataview* x, void* rowref) {
  if (t_jdv_section* s = first_section(x)) indexmap_delete(s->rows, rowref);
  rows_changed(x);
}

void jdataview_deleterows(t_jdataview* x, long count, void** rowrefs) {
  if (t_jdv_section* s = first_section(x)) indexmap_delete_multi(s->rows, count, rowrefs);
  rows_changed(x);
}

// Empties each section but keeps the first, so that jdataview_addrow still has a section to fill.
// The others are taken off the list before they are freed.
void jdataview_clear(t_jdataview* x) {
  std::vector<t_jdv_section*> secs = sections_of(x);
  for (t_jdv_section* s : secs) indexmap_clear(s->rows);
  for (size_t i = 1; i < secs.size(); ++i) {
    linklist_chuckobject(x->sections, secs[i]);
    section_free(secs[i]);
  }
  rows_changed(x);
}

long jdataview_getnumrows(t_jdataview* x) {
  long n = 0;
  for (t_jdv_section* s : sections_of(x)) n += indexmap_getsize(s->rows);
  return n;
}

// The position counts within the section that holds the row, not across the data view. An unknown
// row answers 0 with the first section, so 0 alone does not prove that the row was found.
long jdataview_row2id(t_jdataview* x, void* rowref, t_jdv_section** section) {
  std::vector<t_jdv_section*> secs = sections_of(x);
  for (t_jdv_section* s : secs) {
    long pos = 0;
    if (indexmap_indexfromdata(s->rows, rowref, &pos) == 0) {
      if (section) *section = s;
      return pos;
    }
  }
  if (section) *section = secs.empty() ? nullptr : secs.front();
  return 0;
}

void* jdataview_id2row(t_jdataview* x, t_jdv_section* s, long position) {
  (void)x;
  return s ? indexmap_datafromindex(s->rows, position) : nullptr;
}

// Joins the sections' rows in list order. No count is returned: the zeroed extra slot marks the
// end, which is also where jdataview_gettextinrows stops. The caller frees the array.
void** jdataview_getallrows(t_jdataview* x) {
  View* v = first_view(x);
  if (!v) return nullptr;
  std::vector<void*> all;
  for (t_jdv_section* s : sections_of(x)) {
    std::vector<void*> rows = v->rows_for_section(s);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  auto* out = static_cast<void**>(sysmem_newptrclear((all.size() + 1) * sizeof(void*)));
  if (out && !all.empty()) std::memcpy(out, all.data(), all.size() * sizeof(void*));
  return out;
}

// Empty cells take no separator and rows without text add no line: cells a, empty and b with a
// comma give "a,b" and a carriage return. The rows array must end with a null.
void jdataview_gettextinrows(t_jdataview* x, void** rows, const char* separator, char** text) {
  if (!rows || !text) return;
  const char* sep = separator ? separator : "";
  std::string out;
  long ncols = jdataview_getnumcolumns(x);
  for (long r = 0; rows[r]; ++r) {
    bool any = false;
    for (long i = 0; i < ncols; ++i) {
      t_jcolumn* c = jdataview_getnthcolumn(x, i);
      if (!c) continue;
      std::string cell = cell_text(x, c->name, rows[r], 512);
      if (cell.empty()) continue;
      if (any) out += sep;
      out += cell;
      any = true;
    }
    if (any) out += '\r';
  }
  // With no text at all the caller's pointer stays untouched, so it should be null before the
  // call. Otherwise the caller receives a block to free.
  if (out.empty()) return;
  auto* block = static_cast<char*>(sysmem_newptr(out.size() + 1));
  if (!block) return;
  std::memcpy(block, out.c_str(), out.size() + 1);
  *text = block;
}
