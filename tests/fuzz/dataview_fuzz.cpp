// Data views driven by byte scripts: each step adds, deletes or sorts rows, adds and deletes
// sections and columns, types ahead, asks for redraws and edits, selects in a view, restores
// column widths, or frees the data view and makes another. The client answers every cell from
// bytes of the input; up to two views show the data view. After every step the row stores are
// checked against a plain model of the sections (a vector of row lists): no step may lose,
// repeat or misplace a row, and sorted sections must be in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/services.h"
#include "ui/dataview/viewstate.h"

namespace {

// Runs one byte script against two things at once: a real data view and a Model that keeps the
// same rows in plain vectors, which check() then compares. Cell contents sit in g_cells, filled
// before the data view is made, so the client answers alike for the whole input and check_sorted()
// can judge an order afterwards. Added and deleted rows are applied to both sides, but after a
// sort the model copies the stores' order through reread(). Views belong to g_views, which can
// outlast the data view they were made for.
constexpr long kRows = 48;     // row references 1..48
constexpr long kColumns = 4;   // column names c0..c3
// Pairs such as "ab" and "Ab" are equal when folded but not by bytes, "10" sorts before "2" as
// text, and "_" lands before or after the letters depending on which case they are folded to.
const char* const kWords[] = {"", "a", "A", "b", "ab", "Ab", "abc", "B", "z", "0", "10", "2",
                              "_", "Zeta", "zeta", "alpha"};

// Spent input reads as 0, so a step may draw as many bytes as it likes without checking the
// length.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  bool more() const { return n > 0; }
};

// The client: texts and numbers per column and row, fixed from the first bytes of the input.
struct FuzzClient {
  object ob;
};
// One byte serves both answers: 23 is the word at index 7, "B", as text (23 % 16) and 2 as a
// number (23 % 7).
uint8_t g_cells[kColumns][kRows];
zubclass* g_client_class = nullptr;

long column_index(symbol* col) {
  if (!col || std::strlen(col->name) != 2 || col->name[0] != 'c') return -1;
  long i = col->name[1] - '0';
  return i >= 0 && i < kColumns ? i : -1;
}
// References run from 1 because 0 is the null pointer, no row; they are shifted down by one to
// index g_cells.
long row_index(void* row) {
  long r = long(reinterpret_cast<intptr_t>(row));
  return r >= 1 && r <= kRows ? r - 1 : -1;
}

// An unknown column or row leaves the buffer as it was; a word longer than maxlen is cut and still
// terminated.
void* fz_getcelltext(FuzzClient*, symbol* col, void* row, char* text, long maxlen) {
  long c = column_index(col), r = row_index(row);
  if (c < 0 || r < 0 || maxlen <= 0) return nullptr;
  const char* w = kWords[g_cells[c][r] % (sizeof kWords / sizeof kWords[0])];
  std::snprintf(text, size_t(maxlen), "%s", w);
  return nullptr;
}
// argc arrives as the room in argv and leaves as the count written, 0 when there is no such cell.
// The % 7 must match the one in check_sorted().
void* fz_getcellvalue(FuzzClient*, symbol* col, void* row, long* argc, atom* argv) {
  long c = column_index(col), r = row_index(row);
  if (c < 0 || r < 0 || *argc < 1) {
    *argc = 0;
    return nullptr;
  }
  atom_setlong(argv, int32_t(g_cells[c][r] % 7));
  *argc = 1;
  return nullptr;
}
void* fz_selected(FuzzClient*, symbol*, void* row) {
  if (row_index(row) < 0) std::abort();  // only rows the data view holds are ever selected
  return nullptr;
}
// Answers yes or no, not a sign: 1 when a is not above b, equal values included.
long fz_cmp(void* a, void* b) { return long(reinterpret_cast<intptr_t>(a)) <= long(reinterpret_cast<intptr_t>(b)); }

FuzzClient* g_client = nullptr;
std::vector<std::unique_ptr<zub::dataview::StateView>> g_views;

// The caller gets a bare pointer; g_views stays the owner and decides when the view is destroyed.
zub::dataview::View* fz_make_view(t_jdataview* dv, object*, object*) {
  g_views.push_back(std::make_unique<zub::dataview::StateView>(dv));
  return g_views.back().get();
}

symbol* column_name(long i) {
  char n[3] = {'c', char('0' + (i % kColumns)), 0};
  return gensym(n);
}

// The plain model: the rows of each section in order.
struct Model {
  // Starts with one empty section, which a new data view must match. The list never becomes empty,
  // so the script can take a byte modulo its size.
  std::vector<std::vector<long>> sections{{}};
  bool holds(size_t s, long r) const {
    return std::find(sections[s].begin(), sections[s].end(), r) != sections[s].end();
  }
  // Row 0 and a row already in this section are ignored, but the same row may stand in another
  // section too. New rows go to the end even after a sort; the model never inserts in sorted
  // order.
  void append(size_t s, long r) {
    if (r != 0 && !holds(s, r)) sections[s].push_back(r);
  }
  void erase(size_t s, long r) { std::erase(sections[s], r); }
};

void check(t_jdataview* dv, const Model& m) {
  if (jdataview_numsections(dv) != long(m.sections.size())) std::abort();
  long total = 0;
  for (size_t s = 0; s < m.sections.size(); ++s) {
    t_jdv_section* sec = jdataview_getnthsection(dv, long(s));
    const std::vector<long>& rows = m.sections[s];
    if (jdataview_section_getnumrows(sec) != long(rows.size())) std::abort();
    // Looks up both ways, position to row and row to position, so an index that has fallen out of
    // step with the row order is caught too.
    for (size_t i = 0; i < rows.size(); ++i) {
      if (long(reinterpret_cast<intptr_t>(jdataview_id2row(dv, sec, long(i)))) != rows[i]) std::abort();
      long pos = -1;
      if (indexmap_indexfromdata(sec->rows, reinterpret_cast<void*>(intptr_t(rows[i])), &pos) != 0 ||
          pos != long(i))
        std::abort();
    }
    total += long(rows.size());
  }
  if (jdataview_getnumrows(dv) != total) std::abort();
}

// The section sorted by that column: texts folded or bytes, or numbers, in the direction.
void check_sorted(t_jdataview* dv, const Model& m, long col, bool numeric, bool casesens, bool up) {
  for (size_t s = 0; s < m.sections.size(); ++s) {
    const std::vector<long>& rows = m.sections[s];
    // Comparing neighbours is enough to prove the whole order. Ties pass in both directions, so
    // the order of equal cells is left open.
    for (size_t i = 1; i < rows.size(); ++i) {
      int c;
      if (numeric) {
        // Rows 1-based, cells 0-based. Cell bytes 8 and 13 count as 1 and 6, giving c = -1: right
        // going up, an abort going down.
        int a = g_cells[col][rows[i - 1] - 1] % 7, b = g_cells[col][rows[i] - 1] % 7;
        c = a < b ? -1 : (a > b ? 1 : 0);
      } else {
        char ta[64], tb[64];
        jdataview_getcelltext(dv, column_name(col), reinterpret_cast<void*>(intptr_t(rows[i - 1])), ta, 64);
        jdataview_getcelltext(dv, column_name(col), reinterpret_cast<void*>(intptr_t(rows[i])), tb, 64);
        // "ab" before "Ab" passes when folded, but fails an ascending case-sensitive sort, where
        // "A" comes first.
        c = casesens ? std::strcmp(ta, tb) : strcasecmp(ta, tb);
      }
      if (up ? c > 0 : c < 0) std::abort();
    }
  }
}

// The model takes the order the stores have (after a sort).
void reread(t_jdataview* dv, Model& m) {
  for (size_t s = 0; s < m.sections.size(); ++s) {
    t_jdv_section* sec = jdataview_getnthsection(dv, long(s));
    std::vector<long> now;
    for (long i = 0; i < jdataview_section_getnumrows(sec); ++i)
      now.push_back(long(reinterpret_cast<intptr_t>(jdataview_id2row(dv, sec, i))));
    // Compared as sorted copies before the model is overwritten; otherwise a row lost in the sort
    // would vanish from both sides and check() would not notice.
    std::vector<long> a = now, b = m.sections[s];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) std::abort();  // a sort only reorders
    m.sections[s] = now;
  }
}

void* ref(long r) { return reinterpret_cast<void*>(intptr_t(r)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  zub::kernel_startup(false);
  jdataview_initclass();
  g_client_class = class_new("dvfuzzclient", nullptr, nullptr, long(sizeof(FuzzClient)), nullptr, 0);
  zub::add_direct<&fz_getcelltext>(g_client_class, "getcelltext");
  zub::add_direct<&fz_getcellvalue>(g_client_class, "getcellvalue");
  zub::add_direct<&fz_selected>(g_client_class, "selected");
  class_addmethod(g_client_class, zub::to_method(&fz_cmp), "fzcmp", ATYPE_CANT, 0);
  class_register(gensym("nobox"), g_client_class);
  g_client = static_cast<FuzzClient*>(object_alloc(g_client_class));
  zub::dataview::services().make_view = &fz_make_view;
  return 0;
}

// The input's layout is the order of the reads: 192 cell bytes, one for the number of views, then
// steps of an operation, a and b, plus whatever that operation draws. Adding or moving a read
// changes what stored inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  for (long c = 0; c < kColumns; ++c)
    for (long r = 0; r < kRows; ++r) g_cells[c][r] = in.byte();
  t_jdataview* dv = jdataview_new();
  jdataview_setclient(dv, &g_client->ob);
  Model m;
  // Must follow each jdataview_setclient() call, since check_sorted() compares texts that the
  // client supplies.
  bool client_on = true;
  // At most two views at a time.
  auto show = [&](long views) {
    // The limit counts the views the data view lists; g_views may hold more, left over from a
    // freed data view or taken off the list.
    for (long i = 0; i < views && zub::dataview::data_views(dv).size() < 2; ++i)
      jdataview_patchervis(dv, nullptr, nullptr);
  };
  show(in.byte() % 3);
  // A made-up clock that only moves forward, so type-ahead gives the same result on each run of an
  // input.
  double now = 10000;
  for (int steps = 0; in.more() && steps < 400; ++steps) {
    // Values 0 to 21, with 21 falling to the default case. A new case needs a larger modulus,
    // which also remaps the existing bytes.
    uint8_t op = in.byte() % 22;
    uint8_t a = in.byte(), b = in.byte();
    long nsec = long(m.sections.size());
    size_t si = size_t(a % nsec);
    long row = long(b % (kRows + 1));  // 0 is no row
    switch (op) {
      case 0:
        jdataview_addrow(dv, ref(row));
        m.append(0, row);
        break;
      case 1:
        jdataview_addrowtosection(dv, jdataview_getnthsection(dv, long(si)), ref(row));
        m.append(si, row);
        break;
      case 2: {
        void* batch[8];
        long n = a % 8;
        // A batch may hold nulls and repeats: 5, 0, 5 must add row 5 once, as the model does by
        // appending one at a time.
        for (long i = 0; i < n; ++i) batch[i] = ref(in.byte() % (kRows + 1));
        jdataview_addrowstosection(dv, jdataview_getnthsection(dv, long(b % nsec)), n, batch);
        for (long i = 0; i < n; ++i) m.append(size_t(b % nsec), long(reinterpret_cast<intptr_t>(batch[i])));
        break;
      }
      case 3:
        // Deleting by row concerns section 0 alone; the same row in another section has to stay.
        jdataview_deleterow(dv, ref(row));
        m.erase(0, row);
        break;
      case 4: {
        void* batch[8];
        long n = a % 8;
        for (long i = 0; i < n; ++i) batch[i] = ref(in.byte() % (kRows + 1));
        jdataview_deleterows(dv, n, batch);
        for (long i = 0; i < n; ++i) m.erase(0, long(reinterpret_cast<intptr_t>(batch[i])));
        break;
      }
      case 5:
        if (nsec < 6) {
          jdataview_newsection(dv, "s", nullptr, nullptr, a & 1, b & 1);
          m.sections.emplace_back();
        }
        break;
      case 6:
        // The model is left alone here: opening or closing a section must not change its rows or
        // their count.
        jdataview_section_setopen(dv, jdataview_getnthsection(dv, long(si)), b & 1);
        break;
      case 7:
        jdataview_clear(dv);
        m.sections.assign(1, {});
        break;
      case 8: {
        t_jcolumn* c = (a & 1) ? jdataview_addcolumn_hidden(dv, column_name(a >> 1), column_name(b))
                               : jdataview_addcolumn(dv, column_name(a >> 1), (b & 1) ? column_name(b >> 1) : nullptr);
        if (c) {
          // The bits of b set up the column: 2 numeric, 4 case-sensitive, 8 custom sort, 16 a
          // comparison method the client has rather than an unknown name, 32 override. So 26 (2 +
          // 8 + 16) is a numeric column sorted by fzcmp.
          jcolumn_setnumeric(c, b & 2);
          c->casesensitive = (b & 4) ? 1 : 0;
          if (b & 8) jcolumn_setcustomsort(c, gensym((b & 16) ? "fzcmp" : "nosuch"));
          jcolumn_setoverridesort(c, b & 32);
        }
        break;
      }
      case 9:
        // Guards the modulo below against zero columns.
        if (jdataview_getnumcolumns(dv) > 0)
          jdataview_deletecolumn(dv, jdataview_getnthcolumn(dv, a % jdataview_getnumcolumns(dv)));
        break;
      case 10: {
        t_jcolumn* c = jdataview_getnamedcolumn(dv, column_name(a));
        jdataview_sort(dv, column_name(a), b & 1);
        reread(dv, m);
        // The order can be judged only for an existing, sortable column without its own comparison
        // method, and with a client to supply the cells. The permutation test in reread() applies
        // regardless.
        if (c && c->sortable && !c->customsort && client_on)
          check_sorted(dv, m, a % kColumns, c->numeric, c->casesensitive, b & 1);
        break;
      }
      case 11: {
        // At most three characters are filled in, so the last zero always ends the text.
        char text[4] = {0, 0, 0, 0};
        long n = a % 4;
        for (long i = 0; i < n; ++i) text[i] = "abzAB0_ "[in.byte() % 8];
        jdataview_keynavigate(dv, text);
        break;
      }
      case 12:
        switch (a % 5) {
          case 0: jdataview_redrawcell(dv, (b & 1) ? column_name(b >> 1) : nullptr, ref(row)); break;
          case 1: jdataview_redrawrow(dv, ref(row)); break;
          case 2: jdataview_redrawcolumn(dv, column_name(b)); break;
          case 3: jdataview_editcell(dv, column_name(b), ref(row)); break;
          default: jdataview_enablecell(dv, column_name(b), ref(row), 1); break;
        }
        break;
      case 13:
        jdataview_setsearchcolumn(dv, jdataview_getnamedcolumn(dv, column_name(a)));
        break;
      case 14: {
        if (g_views.empty()) break;
        zub::dataview::StateView* v = g_views[a % g_views.size()].get();
        // A view can outlive its data view after operation 17 and then has nothing to act on.
        if (!v->dataview()) break;
        switch (b % 7) {
          case 0: v->state().select_flat(long(in.byte()), in.byte() & 1); break;
          case 1: jdataview_setcanselectmultiple(dv, in.byte() & 1); break;
          case 2: v->select_all(); break;
          case 3: {
            long before = jdataview_getnumrows(dv);
            void** sel = jdataview_getselectedrows(dv);
            std::vector<long> gone;
            // The selection is copied before the delete, as it can't be asked for afterwards. The
            // model then erases from section 0 only, so selected rows of other sections must
            // survive.
            for (void** p = sel; p && *p; ++p) gone.push_back(long(reinterpret_cast<intptr_t>(*p)));
            sysmem_freeptr(sel);
            jdataview_deleteselectedrows(dv);
            for (long r : gone) m.erase(0, r);
            (void)before;
            break;
          }
          case 4: jdataview_sortcolumn(dv, column_name(in.byte()), in.byte() & 1); reread(dv, m); break;
          case 5: jdataview_resort(dv); reread(dv, m); break;
          default:
            now += (in.byte() & 1) ? 1500 : 100;
            v->state().key_typed("abAB \t0z"[in.byte() % 8], in.byte() & 1, now);
            break;
        }
        break;
      }
      case 15: {
        void** all = jdataview_getallrows(dv);
        sysmem_freeptr(all);
        // The list ends at its first null. With a = 49 the second entry is null and only one row
        // is asked for; a null first entry is replaced below so that the list is never empty.
        void* rows[4] = {ref(row), ref(a % (kRows + 1)), ref(1), nullptr};
        if (!rows[0]) rows[0] = ref(2);
        char* text = nullptr;
        jdataview_gettextinrows(dv, rows, ": ", &text);
        if (text) sysmem_freeptr(text);
        t_jdv_section* s = nullptr;
        jdataview_row2id(dv, ref(row), &s);
        break;
      }
      case 16: {
        char state[8];
        // 0 to 7 flags against 1 to 6 sections, so the list may be shorter or longer than the
        // sections it describes.
        long n = a % 8;
        for (long i = 0; i < n; ++i) state[i] = char(in.byte() & 1);
        jdataview_setsectionopenness(dv, state, n);
        char* got = nullptr;
        jdataview_getsectionopenness(dv, &got);
        sysmem_freeptr(got);
        break;
      }
      case 17:
        // The old views stay in g_views without being told here. The client, the model and
        // client_on must be reset together, or the next check() would compare the new data view
        // with old rows.
        object_free(dv);
        dv = jdataview_new();
        jdataview_setclient(dv, &g_client->ob);
        m = Model{};
        client_on = true;
        show(a % 3);
        break;
      case 18:
        sched_dequeue();
        break;
      case 19:
        client_on = a & 1;
        jdataview_setclient(dv, client_on ? &g_client->ob : nullptr);
        break;
      case 20: {
        dictionary* d = dictionary_new();
        long n = a % 4;
        for (long i = 0; i < n; ++i) {
          uint8_t k = in.byte(), v = in.byte();
          // Widths far out of range are intended: v = 255 gives 25,500,000 as a float, v = 254
          // gives -254, and integers run from -64 to 191. The named column need not exist.
          if (k & 1)
            dictionary_appendfloat(d, column_name(k >> 1), (v & 1) ? double(v) * 1e5 : -double(v));
          else
            dictionary_appendlong(d, column_name(k >> 1), long(v) - 64);
        }
        jdataview_restorecolumnwidths(dv, d);
        object_free(d);
        dictionary* saved = nullptr;
        jdataview_savecolumnwidths(dv, &saved);
        if (saved) object_free(saved);
        break;
      }
      default:
        show(1);
        if (g_views.size() > 1 && (a & 1)) {
          // A view destroyed by its owner before the data view drops it.
          g_views.erase(g_views.begin() + long(b % g_views.size()));
        } else if (a & 2) {
          // A view leaving its patcher view: out of the list, deleted only later (perhaps after
          // the data view).
          jdataview_patcherinvis(dv, nullptr);
        }
        break;
    }
    // Each case leaves through break, the early ones included, so no operation skips this
    // comparison.
    check(dv, m);
  }
  sched_dequeue();
  check(dv, m);
  // The data view goes while its views still exist, then the views, which would otherwise leak
  // into the next input. The last sched_dequeue() comes when both are gone, so work still queued
  // may not refer to them.
  object_free(dv);
  g_views.clear();
  sched_dequeue();
  return 0;
}
