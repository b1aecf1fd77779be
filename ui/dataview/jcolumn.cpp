// The columns of a data view.
#include <atomic>
#include <cmath>
#include <mutex>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "ui/dataview/internal.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/view.h"

namespace zub::dataview {

namespace {

// Stays null until jcolumn_initclass has registered the class; while it is null, jcolumn_new
// returns null.
zubclass* g_column_class = nullptr;
std::once_flag g_column_once;
// Ids are unique in the whole program and never 0.
std::atomic<int32_t> g_next_column_id{1};

// The number itself, cast to a pointer, is the key of colsbyid. No symbol stands behind it, so it
// must not be dereferenced.
symbol* id_key(long id) { return reinterpret_cast<symbol*>(intptr_t(id)); }

// The column's data view hears the notification, with the column as data.
void column_broadcast(t_jcolumn* c, symbol* s) {
  // A column has no data view until add_column sets one, so changes made to it before that are
  // silent.
  if (c->dataview) broadcast(c->dataview, s, c);
}

// Holds a width within 0..1,000,000, so the setters can narrow it to int32_t without loss: -5
// becomes 0 and 2,000,000 becomes 1,000,000.
long clamp_width(long w) { return w < 0 ? 0 : (w > 1000000 ? 1000000 : w); }

// Enters a new column in the order list and in both lookup tables before the views hear of it, so
// a view can already find it by name or id while handling the notification. Returns null without a
// name or when the column cannot be made.
t_jcolumn* add_column(t_jdataview* x, symbol* name, symbol* before, bool hidden) {
  if (!name) return nullptr;
  t_jcolumn* c = jcolumn_new();
  if (!c) return nullptr;
  c->dataview = x;
  c->name = name;
  c->insertbefore = before;
  // An unknown `before` is no error: the column goes to the end, and insertbefore still keeps the
  // name that was asked for.
  t_jcolumn* other = before ? column_named(x, before) : nullptr;
  if (other)
    linklist_insertbeforeobjptr(x->columns, c, other);
  else
    linklist_append(x->columns, c);
  // A second column of one name takes the lookup by name; the first stays in the order list.
  hashtab_store(x->colsbyname, name, c);
  hashtab_store(x->colsbyid, id_key(c->id), c);
  // Set directly rather than through jcolumn_setvisible, so the views hear the one
  // columnadded_hidden and no visibilitychanged besides.
  if (hidden) c->hidden = 1;
  broadcast(x, hidden ? dvsyms().columnadded_hidden : dvsyms().columnadded, c);
  ++x->numcolumns;
  return c;
}

// Restoring a width: a number, NaN read as 0.
bool atom_number(const atom* a, double* v) {
  if (a->type == ATYPE_LONG) {
    *v = double(atom_getlong(a));
    return true;
  }
  if (a->type == ATYPE_FLOAT) {
    // NaN compares unequal to 0, so without this it would count as a real width in
    // jdataview_restorecolumnwidths and reach the rounding there.
    double f = atom_getfloat(a);
    *v = std::isnan(f) ? 0 : f;
    return true;
  }
  return false;
}

}  // namespace

void jcolumn_initclass() {
  // The flag is spent even when class_new fails: the class then stays null and no later call tries
  // again.
  std::call_once(g_column_once, [] {
    zubclass* c = class_new("jcolumn", zub::to_method(&jcolumn_new), nullptr,
                            long(sizeof(t_jcolumn)), nullptr, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    g_column_class = c;
  });
}

t_jcolumn* column_named(t_jdataview* x, symbol* name) {
  void* v = nullptr;
  if (!x->colsbyname || !name || hashtab_lookup(x->colsbyname, name, &v) != 0) return nullptr;
  return static_cast<t_jcolumn*>(v);
}

// Returns a copy of the list, so a caller can walk it while columns come and go. The pointers are
// borrowed: a column deleted in the meantime leaves a dangling entry in the copy.
std::vector<t_jcolumn*> columns_of(t_jdataview* x) {
  std::vector<t_jcolumn*> out;
  if (!x->columns) return out;
  int32_t n = linklist_getsize(x->columns);
  if (n <= 0) return out;
  std::vector<void*> items(size_t(n), nullptr);
  int32_t got = linklist_makearray(x->columns, items.data(), n);
  for (int32_t i = 0; i < got; ++i)
    if (items[size_t(i)]) out.push_back(static_cast<t_jcolumn*>(items[size_t(i)]));
  return out;
}

// Clears the data view's own pointers to a column about to be freed. Any further t_jcolumn pointer
// added to t_jdataview needs a line here as well.
void column_forget(t_jdataview* x, t_jcolumn* c) {
  if (x->searchcolumn == c) {
    x->searchcolumn = nullptr;
    navcache_free(x);
  }
  if (x->returnkeycolumn == c) x->returnkeycolumn = nullptr;
  if (x->pendingsortcolumn == c) x->pendingsortcolumn = nullptr;
}

}  // namespace zub::dataview

using namespace zub::dataview;

t_jcolumn* jcolumn_new(void) {
  jcolumn_initclass();
  if (!g_column_class) return nullptr;
  auto* c = static_cast<t_jcolumn*>(object_alloc(g_column_class));
  if (!c) return nullptr;
  symbol* empty = dvsyms().empty;
  c->name = empty;
  c->dataview = nullptr;
  // Only the uniqueness of the number matters, not its order against other memory accesses, so
  // relaxed is enough.
  c->id = g_next_column_id.fetch_add(1, std::memory_order_relaxed);
  c->width = 50;
  c->maxwidth = 100;
  c->minwidth = 50;
  c->autosize = 0;
  c->label = empty;
  c->sortable = 1;
  c->initiallysorted = 0;
  c->sortdirection = 1;
  c->component = 0;
  c->draggable = 1;
  c->reference = nullptr;
  c->indentspacing = 0;
  return c;
}

t_jcolumn* jdataview_addcolumn(t_jdataview* x, symbol* name, symbol* before) {
  return add_column(x, name, before, false);
}

t_jcolumn* jdataview_addcolumn_hidden(t_jdataview* x, symbol* name, symbol* before) {
  return add_column(x, name, before, true);
}

// The views are told first, while the column is still in the list and both tables and can be read.
// Then it leaves the list, the tables and the data view's own pointers, and only after that is it
// freed.
void jdataview_deletecolumn(t_jdataview* x, t_jcolumn* col) {
  // The test compares pointers only, so a column of another data view, or one already removed, is
  // turned away without being read.
  if (!col || !x->columns || linklist_objptr2index(x->columns, col) < 0) return;
  broadcast(x, dvsyms().columndeleted, col);
  linklist_chuckobject(x->columns, col);
  --x->numcolumns;
  // Only the column that holds the name gives it up. With A and then B both named "x", B holds the
  // lookup: deleting A leaves the table alone, deleting B hands the name back to A. Among several
  // left, the last in list order wins, since each store replaces the one before.
  if (column_named(x, col->name) == col) {
    hashtab_chuckkey(x->colsbyname, col->name);
    // An older column of the same name takes the lookup again.
    for (t_jcolumn* other : columns_of(x))
      if (other->name == col->name) hashtab_store(x->colsbyname, other->name, other);
  }
  hashtab_chuckkey(x->colsbyid, reinterpret_cast<symbol*>(intptr_t(col->id)));
  column_forget(x, col);
  object_free(col);
}

t_jcolumn* jdataview_getnamedcolumn(t_jdataview* x, symbol* name) { return column_named(x, name); }

t_jcolumn* jdataview_id2column(t_jdataview* x, long id) {
  void* v = nullptr;
  if (!x->colsbyid || hashtab_lookup(x->colsbyid, reinterpret_cast<symbol*>(intptr_t(id)), &v) != 0)
    return nullptr;
  return static_cast<t_jcolumn*>(v);
}

symbol* jdataview_id2colname(t_jdataview* x, long id) {
  t_jcolumn* c = jdataview_id2column(x, id);
  return c ? c->name : nullptr;
}

// Ids start at 1, so -1 cannot be mistaken for a column.
long jdataview_colname2id(t_jdataview* x, symbol* name) {
  t_jcolumn* c = column_named(x, name);
  return c ? c->id : -1;
}

// This is the place in the order list, which need not be the place on screen that
// jdataview_getnthcolumn asks the first view for.
long jdataview_colname2index(t_jdataview* x, symbol* name) {
  t_jcolumn* c = column_named(x, name);
  return c ? linklist_objptr2index(x->columns, c) : -1;
}

t_jcolumn* jdataview_getnthcolumn(t_jdataview* x, long index) {
  // The first view's own order comes first; without a view, or when it gives no id above 0, the
  // index counts in the order list.
  if (View* v = first_view(x)) {
    long id = v->column_id_at(index);
    if (id > 0) return jdataview_id2column(x, id);
  }
  // The list takes an int32_t, so a larger index must be refused before the cast could turn it
  // into some other valid place.
  if (index < 0 || index > INT32_MAX) return nullptr;
  return static_cast<t_jcolumn*>(linklist_getindex(x->columns, int32_t(index)));
}

long jdataview_getnumcolumns(t_jdataview* x) { return x->numcolumns; }

// Hands the caller a new dictionary that nothing here frees. It stays empty when there is no view,
// and *d is null when it could not be made.
void jdataview_savecolumnwidths(t_jdataview* x, dictionary** d) {
  if (!d) return;
  *d = dictionary_new();
  if (!*d) return;
  if (View* v = first_view(x)) v->append_column_info(*d);
}

// Reads one number per column name: 72.6 shows the column at width 73, while 0 or NaN hides it and
// leaves its width as it was. Names without a column and values that are not numbers are skipped.
void jdataview_restorecolumnwidths(t_jdataview* x, dictionary* d) {
  if (!d) return;
  long n = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys_ordered(d, &n, &keys) != 0 || !keys) return;
  for (long i = 0; i < n; ++i) {
    t_jcolumn* c = column_named(x, keys[i]);
    atom a;
    double v = 0;
    if (!c || dictionary_getatom(d, keys[i], &a) != 0 || !atom_number(&a, &v)) continue;
    if (v != 0) {
      jcolumn_setvisible(c, 1);
      // The value is limited before rounding, because lround has no defined result for a number
      // too large for long.
      jcolumn_setwidth(c, long(std::lround(v < 0 ? 0 : (v > 1e6 ? 1e6 : v))));
    } else {
      jcolumn_setvisible(c, 0);
    }
  }
  dictionary_freekeys(d, n, keys);
}

// The width is limited first and compared afterwards, so -5 on a column already at 0 sends
// nothing. The column's minwidth and maxwidth are not consulted here.
void jcolumn_setwidth(t_jcolumn* c, long width) {
  width = clamp_width(width);
  if (c->width == width) return;
  c->width = int32_t(width);
  column_broadcast(c, dvsyms().columnwidthchanged);
}

void jcolumn_setmaxwidth(t_jcolumn* c, long width) {
  width = clamp_width(width);
  if (c->maxwidth == width) return;
  c->maxwidth = int32_t(width);
  column_broadcast(c, dvsyms().columnminmaxchanged);
}

void jcolumn_setminwidth(t_jcolumn* c, long width) {
  width = clamp_width(width);
  if (c->minwidth == width) return;
  c->minwidth = int32_t(width);
  column_broadcast(c, dvsyms().columnminmaxchanged);
}

void jcolumn_setlabel(t_jcolumn* c, symbol* label) {
  // Symbols are interned, so equal text means the same pointer and no string comparison is needed.
  if (c->label == label) return;
  c->label = label;
  column_broadcast(c, dvsyms().columnnamechanged);
}

void jcolumn_setsortable(t_jcolumn* c, long way) {
  // Reduced to 0 or 1 before the comparison, so that 5 on a column already sortable counts as no
  // change.
  char v = way ? 1 : 0;
  if (c->sortable == v) return;
  c->sortable = v;
  column_broadcast(c, dvsyms().sortablechanged);
}

void jcolumn_setdraggable(t_jcolumn* c, long way) {
  char v = way ? 1 : 0;
  if (c->draggable == v) return;
  c->draggable = v;
  column_broadcast(c, dvsyms().draggablechanged);
}

void jcolumn_sethideable(t_jcolumn* c, long way) {
  char v = way ? 1 : 0;
  if (c->hideable == v) return;
  c->hideable = v;
  column_broadcast(c, dvsyms().hideablechanged);
}

void jcolumn_setvisible(t_jcolumn* c, long way) {
  // The field holds the opposite of the argument; jcolumn_getvisible turns it back.
  char hidden = way ? 0 : 1;
  if (c->hidden == hidden) return;
  c->hidden = hidden;
  column_broadcast(c, dvsyms().visibilitychanged);
}

// The setters from here to jcolumn_setcheckbox store without telling the views. A caller that
// needs the views to react has to send a notification, for example through jcolumn_update.
void jcolumn_setnumeric(t_jcolumn* c, long way) { c->numeric = way ? 1 : 0; }
void jcolumn_setcustomsort(t_jcolumn* c, symbol* msg) { c->customsort = msg; }
void jcolumn_setoverridesort(t_jcolumn* c, long way) { c->overridesort = way ? 1 : 0; }
void jcolumn_setcustompaint(t_jcolumn* c, symbol* msg) { c->custompaint = msg; }
void jcolumn_setinitiallysorted(t_jcolumn* c, long way) {
  c->initiallysorted = int32_t(way ? 1 : 0);
}
void jcolumn_setreference(t_jcolumn* c, void* ref) { c->reference = ref; }
void jcolumn_setrowcomponentmsg(t_jcolumn* c, symbol* msg) { c->rowcomponentmsg = msg; }
// NaN is stored as 0, so it cannot spread into positions computed from the spacing.
void jcolumn_setindentspacing(t_jcolumn* c, double spacing) {
  c->indentspacing = std::isnan(spacing) ? 0 : spacing;
}
void jcolumn_setcellcluemsg(t_jcolumn* c, symbol* msg) { c->cellcluemsg = msg; }
void jcolumn_setcelltextcolormsg(t_jcolumn* c, symbol* msg) { c->celltextcolormsg = msg; }
void jcolumn_setcelltextstylemsg(t_jcolumn* c, symbol* msg) { c->celltextstylemsg = msg; }
void jcolumn_setcellentermsg(t_jcolumn* c, symbol* msg) { c->cellentermsg = msg; }
void jcolumn_setcellexitmsg(t_jcolumn* c, symbol* msg) { c->cellexitmsg = msg; }
void jcolumn_setcellmovedmsg(t_jcolumn* c, symbol* msg) { c->cellmovedmsg = msg; }
void jcolumn_setshowinfobutton(t_jcolumn* c, long way) { c->showinfobutton = way ? 1 : 0; }

void jcolumn_setvaluemsg(t_jcolumn* c, symbol* msg, symbol* beginmsg, symbol* endmsg) {
  c->valuemsg = msg;
  c->beginchangemsg = beginmsg;
  c->endchangemsg = endmsg;
}

// A null or empty message turns the checkbox off and clears numeric too, even if
// jcolumn_setnumeric had set it. The begin and end messages of jcolumn_setvaluemsg stay as they
// are.
void jcolumn_setcheckbox(t_jcolumn* c, symbol* msg) {
  bool given = msg && msg != dvsyms().empty;
  c->component = given ? 1 : 0;
  c->valuemsg = msg;
  c->numeric = given ? 1 : 0;
}

long jcolumn_getid(t_jcolumn* c) { return c->id; }
symbol* jcolumn_getname(t_jcolumn* c) { return c->name; }
long jcolumn_getwidth(t_jcolumn* c) { return c->width; }
long jcolumn_getmaxwidth(t_jcolumn* c) { return c->maxwidth; }
long jcolumn_getminwidth(t_jcolumn* c) { return c->minwidth; }
long jcolumn_getautosize(t_jcolumn* c) { return c->autosize; }
symbol* jcolumn_getlabel(t_jcolumn* c) { return c->label; }
symbol* jcolumn_getinsertbefore(t_jcolumn* c) { return c->insertbefore; }
long jcolumn_getnumeric(t_jcolumn* c) { return c->numeric; }
symbol* jcolumn_getcustompaint(t_jcolumn* c) { return c->custompaint; }
long jcolumn_getsortable(t_jcolumn* c) { return c->sortable; }
long jcolumn_getdraggable(t_jcolumn* c) { return c->draggable; }
long jcolumn_getinitiallysorted(t_jcolumn* c) { return c->initiallysorted; }
long jcolumn_gethideable(t_jcolumn* c) { return c->hideable; }
long jcolumn_getvisible(t_jcolumn* c) { return c->hidden ? 0 : 1; }
void* jcolumn_getreference(t_jcolumn* c) { return c->reference; }
long jcolumn_getcomponent(t_jcolumn* c) { return c->component; }
symbol* jcolumn_getrowcomponentmsg(t_jcolumn* c) { return c->rowcomponentmsg; }
symbol* jcolumn_getcustommenu_setmsg(t_jcolumn* c) { return c->custommenu_setmsg; }
long jcolumn_getshowinfobutton(t_jcolumn* c) { return c->showinfobutton; }

// Sends any notification in the column's name; a null symbol, or a column without a data view,
// sends nothing.
void jcolumn_update(t_jcolumn* c, symbol* msg) {
  if (msg) column_broadcast(c, msg);
}
