// Two boxes that drive data views from the client's side: "jdatatest", a small sectioned table
// with every kind of column and messages that call the column and scrolling functions, and
// "fcb", a grid of numbers that can be set, selected and read out.
#include "app/datatest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "patcher/box.h"
#include "patcher/patchernotify.h"
#include "patcher/records.h"
#include "ui/dataview/jdataview.h"
#include "ui/patcherview/patcherview.h"

namespace {

// Null until `jdatatest_initclass` has run; `dt_new` allocates from it, so no box can be made
// earlier.
zubclass* g_datatest_class = nullptr;
zubclass* g_fcb_class = nullptr;

// ---- "jdatatest" ----

struct t_jdatatest {
  // Stays the first member: the same pointer is used as the object and as the box.
  t_jbox b;
  // Owned by the box and freed in `dt_free`. It is null when `jdataview_new` gave nothing, which
  // is why the view handlers test it.
  t_jdataview* dv;
  outlet* out;
  // Number of the last row added, which is also that row's reference. It starts at 3 for the rows
  // made in `dt_new` and only grows.
  long rows;
  // Held by pointer because `object_alloc` knows the struct by its size alone and runs no C++
  // constructor; `dt_new` makes the map and `dt_free` deletes it.
  std::map<long, long>* checks;  // check state of every row added
  long values[2];                // the stored values of rows 1 and 3
  // The patcher this box is registered with as a listener, or null. `dt_free` uses it to undo
  // exactly that registration.
  t_jpatcher* listening;
  long editable_flip;
};

// Row references are plain integers cast to pointers, not addresses. Rows 1 to 4 give their number
// and any other gives 0, so a fifth row shows "1--0" in column "one".
long dt_row(void* ref) {
  const auto r = long(reinterpret_cast<intptr_t>(ref));
  return r >= 1 && r <= 4 ? r : 0;
}

// Columns other than these two count as 0: column "five" in row 2 reads "0--2".
long dt_colnum(symbol* colname) {
  if (colname == gensym("one")) return 1;
  if (colname == gensym("three")) return 3;
  return 0;
}

// Column "two" shows twice the row number and the rest show column and row: row 3 reads "6" under
// "two" and "1--3" under "one".
void dt_getcelltext(t_jdatatest*, symbol* colname, void* ref, char* text, long maxlen) {
  if (!text || maxlen <= 0) return;
  const long r = dt_row(ref);
  if (colname == gensym("two"))
    std::snprintf(text, size_t(maxlen), "%ld", 2 * r);
  else
    std::snprintf(text, size_t(maxlen), "%ld--%ld", dt_colnum(colname), r);
}

// `*argc` comes in as the room in `argv` and goes out as the number of atoms written. 0 means that
// the cell has no value, as for column "five" in row 2.
void dt_getcellvalue(t_jdatatest* x, symbol* colname, void* ref, long* argc, atom* argv) {
  if (!argc || !argv || *argc < 1) return;
  const long r = dt_row(ref);
  if (colname == gensym("two")) {
    atom_setlong(argv, 2 * r);
    *argc = 1;
  } else if (colname == gensym("four")) {
    // The whole reference is the key, not `dt_row`'s result, which would make every row past 4
    // share the entry 0.
    const long key = long(reinterpret_cast<intptr_t>(ref));
    // Looks up with `find` so that asking about an unknown row adds no entry to the map; such a
    // row reads as unchecked.
    auto it = x->checks->find(key);
    atom_setlong(argv, it == x->checks->end() ? 0 : it->second);
    *argc = 1;
  } else if (colname == gensym("five") && (r == 1 || r == 3)) {
    atom_setlong(argv, x->values[r == 1 ? 0 : 1]);
    *argc = 1;
  } else {
    *argc = 0;
  }
}

// Each column has its own colour, with the first triple for columns not named here. Odd rows are
// darkened by a tenth: column "one" goes from 198/255, about 0.78, to about 0.70.
void dt_getcellcolor(t_jdatatest*, symbol* colname, void*, long odd, t_jrgba* c) {
  if (!c) return;
  double r = 239, g = 211, b = 225;
  if (colname == gensym("one"))
    r = g = b = 198;
  else if (colname == gensym("two"))
    r = 215, g = 232, b = 137;
  else if (colname == gensym("three"))
    r = 185, g = 206, b = 226;
  const double k = odd ? 0.9 : 1.0;
  *c = t_jrgba{k * r / 255.0, k * g / 255.0, k * b / 255.0, 1.0};
}

// Row 2 changes its answer at each call: the first gives 1, the second 0, the third 1. Asking is
// thus not free of effect, and an extra query shifts the sequence. All other rows are editable.
long dt_getcelleditable(t_jdatatest* x, symbol*, void* ref) {
  if (dt_row(ref) != 2) return 1;
  x->editable_flip = !x->editable_flip;
  return x->editable_flip;
}

// Draws a light rectangle with a cross, 5 units in from each edge. At a width or height of 10 or
// less the inset would leave no area, so nothing is drawn.
void dt_paint3(t_jdatatest*, object* patcherview, symbol*, void*, double width, double height, long,
               long) {
  t_jgraphics* g = patcherview
                       ? patcherview_get_jgraphics(reinterpret_cast<t_patcherview*>(patcherview))
                       : nullptr;
  if (!g || width <= 10 || height <= 10) return;
  jgraphics_set_source_rgba(g, 0.9, 0.9, 0.9, 1.0);
  jgraphics_rectangle(g, 5, 5, width - 10, height - 10);
  jgraphics_fill(g);
  jgraphics_set_source_rgba(g, 0, 0, 0, 1);
  jgraphics_set_line_width(g, 1);
  jgraphics_move_to(g, 5, 5);
  jgraphics_line_to(g, width - 5, height - 5);
  jgraphics_move_to(g, width - 5, 5);
  jgraphics_line_to(g, 5, height - 5);
  jgraphics_stroke(g);
}

// Shared by all "jdatatest" boxes. `dt_sort3` is given two row references and no box, so the sort
// direction has to reach it from here.
t_jdv_sortrec g_dt_sortrec{};

// Keeps a copy of the record for the comparisons that follow, so the caller's record need not
// outlive this call.
void dt_sortdata(t_jdatatest*, symbol*, t_jdv_sortrec* rec) {
  if (rec) g_dt_sortrec = *rec;
}

// Compares the row numbers themselves. With a non-zero direction the pair (1, 3) gives 1 and (3,
// 1) gives 0; with direction 0 it is the reverse. Equal references give 0 both ways, which keeps
// the order strict.
long dt_sort3(void* a, void* b) {
  const auto ra = reinterpret_cast<intptr_t>(a), rb = reinterpret_cast<intptr_t>(b);
  return g_dt_sortrec.direction ? ra < rb : ra > rb;
}

// Any non-zero value is stored as 1. Writing through the map's index adds the row when it has no
// entry yet, and `dt_getcellvalue` reads the state back by the same key.
void dt_check4(t_jdatatest* x, symbol*, void* ref, long argc, atom* argv) {
  if (argc < 1 || !argv) return;
  (*x->checks)[long(reinterpret_cast<intptr_t>(ref))] = atom_getlong(argv) ? 1 : 0;
}

// The component type is the row number itself, 1 to 4, or 0 for later rows, so that the rows of
// one column ask for different kinds. The symbol argument is left untouched.
void dt_rowcomp5(t_jdatatest*, symbol*, void* ref, long* type, long* options, symbol**) {
  if (type) *type = dt_row(ref);
  if (options) *options = 0;
}

// Only rows 1 and 3 have storage, in slots 0 and 1. The message is posted even when no value came
// with the call, so the console shows each call that arrives.
void dt_value5(t_jdatatest* x, symbol*, void* ref, long argc, atom* argv) {
  const long r = long(reinterpret_cast<intptr_t>(ref));
  if (r == 1 || r == 3) {
    if (argc > 0 && argv) x->values[r == 1 ? 0 : 1] = atom_getlong(argv);
    post(r == 1 ? "row one value5" : "row three value5");
  } else {
    post("some other value row %" PRIxPTR, uintptr_t(reinterpret_cast<intptr_t>(ref)));
  }
}

// Takes away the box's frame: no border or rounded corners, and an alpha of 0 for border and fill,
// which leaves the colours themselves as they were.
void dt_getdrawparams(t_jdatatest*, object*, t_jboxdrawparams* p) {
  if (!p) return;
  p->d_inletheight = 3.0f;
  p->d_inletoffset = 0;
  p->d_outletheight = 3.0f;
  p->d_outletinset = 0;
  p->d_cornersize = 0;
  p->d_borderthickness = 0;
  p->d_bordercolor.alpha = 0;
  p->d_boxfillcolor.alpha = 0;
}

// A missing argument and one of another type both give null, so callers need a single test.
symbol* dt_sym_arg(long argc, atom* argv, long i) {
  return i < argc && atom_gettype(argv + i) == ATYPE_SYMBOL ? atom_getsym(argv + i) : nullptr;
}

// Finds the column named by the first argument. It reports the failure itself, so the messages
// built on it need only skip their work when it returns null.
t_jcolumn* dt_named(t_jdatatest* x, long argc, atom* argv) {
  symbol* name = dt_sym_arg(argc, argv, 0);
  t_jcolumn* c = name ? jdataview_getnamedcolumn(x->dv, name) : nullptr;
  if (!c) object_error(x, "no column %s", name ? name->name : "(none)");
  return c;
}

// Arguments in order: name, label, width, least width, greatest width, and a symbol passed on when
// the column is created. With no name, a view of five columns gets "col 6". The label falls back
// to the name.
void dt_addcolumn(t_jdatatest* x, symbol*, long argc, atom* argv) {
  symbol* name = dt_sym_arg(argc, argv, 0);
  if (!name) {
    char n[32];
    std::snprintf(n, sizeof n, "col %ld", jdataview_getnumcolumns(x->dv) + 1);
    name = gensym(n);
  }
  symbol* label = dt_sym_arg(argc, argv, 1);
  // A number that is missing or not numeric gives the default, so a later argument can be set by
  // putting a symbol in an earlier place.
  auto num = [&](long i, long dflt) {
    return i < argc &&
                   (atom_gettype(argv + i) == ATYPE_LONG || atom_gettype(argv + i) == ATYPE_FLOAT)
               ? atom_getlong(argv + i)
               : dflt;
  };
  t_jcolumn* c = jdataview_addcolumn(x->dv, name, dt_sym_arg(argc, argv, 5));
  if (!c) return;
  jcolumn_setlabel(c, label ? label : name);
  jcolumn_setwidth(c, num(2, 100));
  jcolumn_setminwidth(c, num(3, 50));
  jcolumn_setmaxwidth(c, num(4, 200));
}

// The count is raised first, so the first row added is 4. Its check state is entered before the
// data view learns of the row and can ask for it.
void dt_addrow(t_jdatatest* x) {
  const long r = ++x->rows;
  (*x->checks)[r] = 0;
  jdataview_addrow(x->dv, reinterpret_cast<void*>(intptr_t(r)));
}

void dt_deletecolumn(t_jdatatest* x, symbol*, long argc, atom* argv) {
  if (t_jcolumn* c = dt_named(x, argc, argv)) jdataview_deletecolumn(x->dv, c);
}

// A missing value counts as 0: "setcolumnvisible three" with nothing after it passes 0.
long dt_value_arg(long argc, atom* argv) {
  return argc > 1 ? atom_getlong(argv + 1) : 0;
}

void dt_setcolumnvisible(t_jdatatest* x, symbol*, long argc, atom* argv) {
  if (t_jcolumn* c = dt_named(x, argc, argv)) jcolumn_setvisible(c, dt_value_arg(argc, argv));
}
void dt_setcolumndraggable(t_jdatatest* x, symbol*, long argc, atom* argv) {
  if (t_jcolumn* c = dt_named(x, argc, argv)) jcolumn_setdraggable(c, dt_value_arg(argc, argv));
}
void dt_setcolumnsortable(t_jdatatest* x, symbol*, long argc, atom* argv) {
  if (t_jcolumn* c = dt_named(x, argc, argv)) jcolumn_setsortable(c, dt_value_arg(argc, argv));
}
void dt_setcolumnhideable(t_jdatatest* x, symbol*, long argc, atom* argv) {
  if (t_jcolumn* c = dt_named(x, argc, argv)) jcolumn_sethideable(c, dt_value_arg(argc, argv));
}
void dt_setcolumnwidth(t_jdatatest* x, symbol*, long argc, atom* argv) {
  if (t_jcolumn* c = dt_named(x, argc, argv)) jcolumn_setwidth(c, dt_value_arg(argc, argv));
}
// Columns are resizable by their limits; the message changes nothing.
void dt_setcolumnresizable(t_jdatatest*, symbol*, long, atom*) {}

// Relabels column "three" after it was made, then names the changed attribute to `jcolumn_update`.
// Once that column has been deleted, the message does nothing.
void dt_colname(t_jdatatest* x) {
  if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, gensym("three"))) {
    jcolumn_setlabel(c, gensym("oof!"));
    jcolumn_update(c, gensym("label"));
  }
}

// The row argument is the reference, counted from 1, and is cast straight to a pointer. It is not
// checked against the rows that exist.
void dt_editcell(t_jdatatest* x, symbol*, long argc, atom* argv) {
  symbol* name = dt_sym_arg(argc, argv, 0);
  if (!name || argc < 2) {
    object_error(x, "editcell: expects a column name and a row");
    return;
  }
  jdataview_editcell(x->dv, name, reinterpret_cast<void*>(intptr_t(atom_getlong(argv + 1))));
}

// The arrays start at zero so that the posts print defined numbers even if a call leaves them
// unfilled.
void dt_scrollstuff(t_jdatatest* x) {
  double v[4] = {0, 0, 0, 0};
  jdataview_gethorizscrollvalues(x->dv, &v[0], &v[1], &v[2], &v[3]);
  post("horiz %.2f %.2f %.2f %.2f", v[0], v[1], v[2], v[3]);
  double w[4] = {0, 0, 0, 0};
  jdataview_getvertscrollvalues(x->dv, &w[0], &w[1], &w[2], &w[3]);
  post("vert %.2f %.2f %.2f %.2f", w[0], w[1], w[2], w[3]);
}

// The first number goes to the horizontal scroller, the second to the vertical one. The current
// values are read first because each setter also takes the fourth of them, which is handed back
// unchanged; when the read returns 0, that scroller is left alone.
void dt_setscroll(t_jdatatest* x, symbol*, long argc, atom* argv) {
  if (argc < 2) {
    object_error(x, "setscroll: expects two numbers");
    return;
  }
  double v[4] = {0, 0, 0, 0};
  if (jdataview_gethorizscrollvalues(x->dv, &v[0], &v[1], &v[2], &v[3]))
    jdataview_sethorizscrollvalues(x->dv, atom_getfloat(argv), v[3]);
  double w[4] = {0, 0, 0, 0};
  if (jdataview_getvertscrollvalues(x->dv, &w[0], &w[1], &w[2], &w[3]))
    jdataview_setvertscrollvalues(x->dv, atom_getfloat(argv + 1), w[3]);
}

void dt_bang(t_jdatatest*) {
  post("test");
}
void dt_key(t_jdatatest*) {
  post("key!");
}
// The patcher's box listeners hear the pointer over any of its boxes, with the box and the view.
void dt_boxmouseenter(t_jdatatest*, t_jbox*, object* view) {
  post("boxmouseenter %" PRIxPTR, reinterpret_cast<uintptr_t>(view));
}
void dt_boxmousemove(t_jdatatest*, t_jbox*, object* view) {
  post("boxmousemove %" PRIxPTR, reinterpret_cast<uintptr_t>(view));
}
void dt_boxmouseleave(t_jdatatest*, t_jbox*, object* view) {
  post("boxmouseleave %" PRIxPTR, reinterpret_cast<uintptr_t>(view));
}

// Listens to the boxes of its patcher, once it is in one.
void dt_listen(t_jdatatest* x) {
  // `dt_new` and `dt_newpatcherview` both come here, as the box may not have a patcher at the
  // first try. This test keeps a second call from registering twice.
  if (x->listening) return;
  // The patcher is remembered only when it accepted the listener, so that `dt_free` never removes
  // a registration that was not made.
  if (t_jpatcher* p = jbox_get_patcher(&x->b);
      p && jpatcher_addboxlistener(p, reinterpret_cast<object*>(x)) >= 0)
    x->listening = p;
}

// Gives the data view to the patcher view that now shows the box; `dt_freepatcherview` takes it
// back from the same view, so the two calls belong in pairs.
void* dt_newpatcherview(t_jdatatest* x, object* view) {
  dt_listen(x);
  if (x->dv && view) jdataview_patchervis(x->dv, view, reinterpret_cast<object*>(x));
  return nullptr;
}

void* dt_freepatcherview(t_jdatatest* x, object* view) {
  if (x->dv && view) jdataview_patcherinvis(x->dv, view);
  return nullptr;
}

// Passes each notification on to the box, which would otherwise miss it because this method takes
// the "notify" message for the class.
long dt_notify(t_jdatatest* x, symbol* s, symbol* msg, void* sender, void* data) {
  jbox_notify(&x->b, s, msg, sender, data);
  return 0;
}

// The listener goes first, while the box is still whole. The data view outlives `jbox_free`, so a
// "freepatcherview" arriving during it still finds one, and the check states go last because the
// data view's client methods read them.
void dt_free(t_jdatatest* x) {
  if (x->listening) jpatcher_removeboxlistener(x->listening, reinterpret_cast<object*>(x));
  jbox_free(&x->b);
  if (x->dv) object_free(x->dv);
  x->dv = nullptr;
  delete x->checks;
  x->checks = nullptr;
}

void* dt_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  auto* x = static_cast<t_jdatatest*>(object_alloc(g_datatest_class));
  if (!x) return nullptr;
  // Seeds the states of the three rows added below, in step with `rows`. This is done before the
  // data view gets its client, since `dt_getcellvalue` uses the map without testing it for null.
  x->checks = new std::map<long, long>{{1, 0}, {2, 0}, {3, 0}};
  x->rows = 3;
  x->values[0] = x->values[1] = 0;
  x->editable_flip = 0;
  x->listening = nullptr;
  jbox_new(&x->b, 0x142000 | JBOX_DRAWFIRSTIN, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  x->out = c_outlet_new(x, nullptr);
  t_jdataview* dv = jdataview_new();
  x->dv = dv;
  if (dv) {
    // From here the data view can send its questions, such as "getcelltext" and "getcellcolor", to
    // this box, so the fields they read are set above.
    jdataview_setclient(dv, reinterpret_cast<object*>(x));
    jdataview_setcolumnheaderheight(dv, 40);
    jdataview_setoverridefocus(dv, 1);
    t_jcolumn* c = jdataview_addcolumn(dv, gensym("one"), nullptr);
    jcolumn_setlabel(c, gensym("one"));
    c = jdataview_addcolumn(dv, gensym("two"), nullptr);
    jcolumn_setlabel(c, gensym("two"));
    jcolumn_setnumeric(c, 1);
    jcolumn_setinitiallysorted(c, 1);
    c = jdataview_addcolumn(dv, gensym("three"), nullptr);
    jcolumn_setlabel(c, gensym("three"));
    // The symbol is the name of a message to this box and has to match the one registered in
    // `jdatatest_initclass`. The same holds for "check4", "rowcomp5" and "value5" below.
    jcolumn_setcustompaint(c, gensym("paint3"));
    jcolumn_setsortable(c, 0);
    jcolumn_sethideable(c, 1);
    c = jdataview_addcolumn(dv, gensym("four"), nullptr);
    jcolumn_setlabel(c, gensym("checked?"));
    jcolumn_setcheckbox(c, gensym("check4"));
    c = jdataview_addcolumn(dv, gensym("five"), nullptr);
    jcolumn_setlabel(c, gensym("five"));
    jcolumn_setrowcomponentmsg(c, gensym("rowcomp5"));
    jcolumn_setvaluemsg(c, gensym("value5"), nullptr, nullptr);
    jcolumn_setdraggable(c, 0);
    // Rows 1 and 2 go into the first section and row 3 into the second. Rows that come later by
    // "addrow" are added without naming a section.
    t_jdv_section* one = jdataview_newsection(dv, "section one", nullptr, nullptr, 1, 1);
    t_jdv_section* two = jdataview_newsection(dv, "section two", nullptr, nullptr, 1, 1);
    jdataview_addrowtosection(dv, one, reinterpret_cast<void*>(intptr_t(1)));
    jdataview_addrowtosection(dv, one, reinterpret_cast<void*>(intptr_t(2)));
    jdataview_addrowtosection(dv, two, reinterpret_cast<void*>(intptr_t(3)));
  }
  // The saved attributes are applied once box and data view exist, and before `jbox_ready`.
  if (d) attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  dt_listen(x);
  return x;
}

// ---- "fcb" ----

struct t_fcb {
  t_jbox b;
  t_jdataview* dv;
  outlet* out;
  // `nrows` and `ncols` give the shape of both vectors and change only together with them, in
  // `fcb_regrid`.
  long nrows;
  long ncols;
  std::vector<double>* cells;  // nrows x ncols, row major
  // One flag for each cell, with the size and layout of `cells`, so one index serves both.
  std::vector<char>* selected;
};

// References count from 1 and grid rows from 0: reference 1 is row 0. A null reference gives -1,
// which `fcb_valid` turns down.
long fcb_row(void* ref) {
  return long(reinterpret_cast<intptr_t>(ref)) - 1;
}

// Reads back the index that `fcb_addcolumn_to_view` put into the name: "c 7" gives 7, as `%d`
// skips the space. A null or empty name, or one with no number, gives -1.
long fcb_col(symbol* colname) {
  // Names are "c %ld": the index follows the first character.
  int c = -1;
  if (!colname || !colname->name[0] || std::sscanf(colname->name + 1, "%d", &c) != 1) return -1;
  return c;
}

// The bounds test to pass before indexing `cells` or `selected`; it also catches the -1 of
// `fcb_row` and `fcb_col`.
bool fcb_valid(t_fcb* x, long r, long c) {
  return r >= 0 && r < x->nrows && c >= 0 && c < x->ncols;
}

// The name is the only link from a column to its place in the grid, so its form and `fcb_col` must
// change together.
void fcb_addcolumn_to_view(t_fcb* x, long index) {
  char name[32];
  std::snprintf(name, sizeof name, "c %ld", index);
  t_jcolumn* c = jdataview_addcolumn(x->dv, gensym(name), nullptr);
  if (!c) return;
  jcolumn_setlabel(c, gensym(name));
  jcolumn_setsortable(c, 0);
  jcolumn_sethideable(c, 0);
  jcolumn_setdraggable(c, 0);
  jcolumn_setwidth(c, 50);
  jcolumn_setvaluemsg(c, gensym("setcellvalue"), nullptr, nullptr);
}

// Shows two decimals, so a cell holding 32 reads "32.00". A cell outside the grid gives empty text
// rather than leaving the buffer unset.
void fcb_getcelltext(t_fcb* x, symbol* colname, void* ref, char* text, long maxlen) {
  if (!text || maxlen <= 0) return;
  const long r = fcb_row(ref), c = fcb_col(colname);
  if (!fcb_valid(x, r, c)) {
    text[0] = 0;
    return;
  }
  std::snprintf(text, size_t(maxlen), "%.2f", (*x->cells)[size_t(r * x->ncols + c)]);
}

// Receives edits made in the view, under the name set by `jcolumn_setvaluemsg`. A value that is
// not a float, or a cell outside the grid, is dropped without a message.
void fcb_setcellvalue(t_fcb* x, symbol* colname, void* ref, long argc, atom* argv) {
  const long r = fcb_row(ref), c = fcb_col(colname);
  if (argc < 1 || !argv || atom_gettype(argv) != ATYPE_FLOAT || !fcb_valid(x, r, c)) return;
  (*x->cells)[size_t(r * x->ncols + c)] = atom_getfloat(argv);
}

void fcb_getcellvalue(t_fcb*, symbol*, void*, long* argc, atom* argv) {
  if (!argc || !argv || *argc < 1) return;
  atom_setlong(argv, 0);
  *argc = 1;
}

// A selected cell is grey whatever its row or column. The others are striped both ways: rows
// alternate between 1.0 and 0.8, and odd columns have 0.1 less red, so an odd column in an odd row
// gets red 0.9 with green and blue at 1.0.
void fcb_getcellcolor(t_fcb* x, symbol* colname, void* ref, long odd, t_jrgba* color) {
  if (!color) return;
  const long r = fcb_row(ref), c = fcb_col(colname);
  if (fcb_valid(x, r, c) && (*x->selected)[size_t(r * x->ncols + c)]) {
    *color = t_jrgba{0.67, 0.67, 0.67, 1};
    return;
  }
  const double g = odd ? 1.0 : 0.8;
  *color = t_jrgba{(c & 1) ? g - 0.1 : g, g, g, 1};
}

// Keeps at most one cell selected by clearing every flag before setting the new one. Rows that
// lose a selection are redrawn on the way and the target row once at the end. Moving from row 2 to
// row 5 redraws references 3 and 6.
void fcb_select(t_fcb* x, long r, long c) {
  for (long i = 0; i < x->nrows; ++i) {
    bool had = false;
    for (long j = 0; j < x->ncols; ++j) {
      char& s = (*x->selected)[size_t(i * x->ncols + j)];
      if (s && i != r) had = true;
      s = 0;
    }
    if (had) jdataview_redrawrow(x->dv, reinterpret_cast<void*>(intptr_t(i + 1)));
  }
  if (!fcb_valid(x, r, c)) return;
  (*x->selected)[size_t(r * x->ncols + c)] = 1;
  jdataview_redrawrow(x->dv, reinterpret_cast<void*>(intptr_t(r + 1)));
}

// A click arrives with the column's name and the row's reference, which are turned into grid
// indices here.
void fcb_selected(t_fcb* x, symbol* colname, void* ref) {
  fcb_select(x, fcb_row(ref), fcb_col(colname));
}

// Reads a row and a column, both counted from 0, and reports errors under the name in `what`. The
// two outputs name an existing cell only when it returns true.
bool fcb_cell_args(t_fcb* x, const char* what, long argc, atom* argv, long* r, long* c) {
  auto number = [](atom* a) {
    return atom_gettype(a) == ATYPE_LONG || atom_gettype(a) == ATYPE_FLOAT;
  };
  if (argc < 2 || !number(argv) || !number(argv + 1)) {
    object_error(x, "%s: expects a row and a column", what);
    return false;
  }
  *r = atom_getlong(argv);
  *c = atom_getlong(argv + 1);
  if (!fcb_valid(x, *r, *c)) {
    object_error(x, "%s: no cell at row %ld, column %ld", what, *r, *c);
    return false;
  }
  return true;
}

// Position and value are checked separately, so the error tells which is wrong. Long and float
// values are both taken and stored as a double, then the row is redrawn to show the change.
void fcb_setcell(t_fcb* x, symbol*, long argc, atom* argv) {
  long r = 0, c = 0;
  if (!fcb_cell_args(x, "setcell", argc, argv, &r, &c)) return;
  if (argc < 3 || (atom_gettype(argv + 2) != ATYPE_LONG && atom_gettype(argv + 2) != ATYPE_FLOAT)) {
    object_error(x, "setcell: expects a value");
    return;
  }
  (*x->cells)[size_t(r * x->ncols + c)] = atom_getfloat(argv + 2);
  jdataview_redrawrow(x->dv, reinterpret_cast<void*>(intptr_t(r + 1)));
}

// Three or more items set a cell; two read one out and select it. On a new grid "3 4" sends the
// list 3, 4, 32.0 and then highlights that cell.
void fcb_list(t_fcb* x, symbol* s, long argc, atom* argv) {
  if (argc >= 3) {
    fcb_setcell(x, s, argc, argv);
    return;
  }
  long r = 0, c = 0;
  if (!fcb_cell_args(x, "list", argc, argv, &r, &c)) return;
  atom out[3];
  atom_setlong(out, r);
  atom_setlong(out + 1, c);
  atom_setfloat(out + 2, (*x->cells)[size_t(r * x->ncols + c)]);
  outlet_list(x->out, nullptr, 3, out);
  fcb_select(x, r, c);
}

// Builds new vectors and copies cell by cell, because a cell's offset depends on the column count:
// row 1, column 0 is at 10 with ten columns and at 11 with eleven. New cells start at 0 and
// unselected.
void fcb_regrid(t_fcb* x, long rows, long cols) {
  std::vector<double> cells(size_t(rows * cols), 0.0);
  std::vector<char> sel(size_t(rows * cols), 0);
  // The smaller of the old and new sizes bounds the copy, so neither vector is indexed outside its
  // shape.
  for (long r = 0; r < std::min(rows, x->nrows); ++r)
    for (long c = 0; c < std::min(cols, x->ncols); ++c) {
      cells[size_t(r * cols + c)] = (*x->cells)[size_t(r * x->ncols + c)];
      sel[size_t(r * cols + c)] = (*x->selected)[size_t(r * x->ncols + c)];
    }
  *x->cells = std::move(cells);
  *x->selected = std::move(sel);
  // The shape is stored last, since the copy above still needs the old column count to find the
  // old cells.
  x->nrows = rows;
  x->ncols = cols;
}

// The grid holds at most a million cells: growing past that is refused.
constexpr long kFcbCells = 1000000;

// Asked before `fcb_regrid`, so a refusal leaves grid and view as they were. With ten columns, row
// 100000 is still allowed and the next one is refused.
bool fcb_room(t_fcb* x, long rows, long cols) {
  if (rows * cols <= kFcbCells) return true;
  object_error(x, "the grid holds at most %ld cells", kFcbCells);
  return false;
}

// The storage grows before the data view hears of the row, so a question about its cells finds
// them. The new count is also the new reference: the eleventh row has index 10 and reference 11.
void fcb_addrow(t_fcb* x) {
  if (!fcb_room(x, x->nrows + 1, x->ncols)) return;
  fcb_regrid(x, x->nrows + 1, x->ncols);
  jdataview_addrow(x->dv, reinterpret_cast<void*>(intptr_t(x->nrows)));
}

// As with rows, the cells come first. The count has already grown here, so the new column's index
// is one less: the first one added is "c 10".
void fcb_addcolumn(t_fcb* x) {
  if (!fcb_room(x, x->nrows, x->ncols + 1)) return;
  fcb_regrid(x, x->nrows, x->ncols + 1);
  fcb_addcolumn_to_view(x, x->ncols - 1);
}

// Lets the box accept "deleterow", "deletecolumn" and "bang" with no effect on the grid.
void fcb_nothing(t_fcb*) {}

// The message gives horizontal before vertical while the data view takes them the other way round,
// hence the swap in the call. A missing number counts as 0.
void fcb_setscroll(t_fcb* x, symbol*, long argc, atom* argv) {
  const long h = argc > 0 ? atom_getlong(argv) : 0;
  const long v = argc > 1 ? atom_getlong(argv + 1) : 0;
  if (jdataview_setscrollvisible(x->dv, v, h) == 0)
    post("scroller call succeeded");
  else
    post("scroller call problematic");
}

void* fcb_newpatcherview(t_fcb* x, object* view) {
  if (x->dv && view) jdataview_patchervis(x->dv, view, reinterpret_cast<object*>(x));
  return nullptr;
}

void* fcb_freepatcherview(t_fcb* x, object* view) {
  if (x->dv && view) jdataview_patcherinvis(x->dv, view);
  return nullptr;
}

long fcb_notify(t_fcb* x, symbol* s, symbol* msg, void* sender, void* data) {
  jbox_notify(&x->b, s, msg, sender, data);
  return 0;
}

// The vectors are deleted after the data view, whose client methods index them without a null
// test.
void fcb_free(t_fcb* x) {
  jbox_free(&x->b);
  if (x->dv) object_free(x->dv);
  x->dv = nullptr;
  delete x->cells;
  delete x->selected;
  x->cells = nullptr;
  x->selected = nullptr;
}

// Unlike "jdatatest", this box refuses to be made without a dictionary. The test comes before the
// allocation, so there is nothing to undo.
void* fcb_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) {
    error("fcb: needs a dictionary argument");
    return nullptr;
  }
  auto* x = static_cast<t_fcb*>(object_alloc(g_fcb_class));
  if (!x) return nullptr;
  x->nrows = 10;
  x->ncols = 10;
  x->cells = new std::vector<double>(100);
  x->selected = new std::vector<char>(100, 0);
  // Each cell starts as row times column plus 20: row 3, column 4 holds 32, while row 0 and column
  // 0 hold 20 throughout.
  for (long r = 0; r < 10; ++r)
    for (long c = 0; c < 10; ++c) (*x->cells)[size_t(r * 10 + c)] = double(r * c + 20);
  jbox_new(&x->b, 0x142000 | JBOX_DRAWFIRSTIN, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  x->out = c_outlet_new(x, nullptr);
  t_jdataview* dv = jdataview_new();
  x->dv = dv;
  if (dv) {
    jdataview_setclient(dv, reinterpret_cast<object*>(x));
    // Goes with `fcb_getcellcolor`, which paints the selected cell itself.
    jdataview_setcustomselectcolor(dv, 1);
    jdataview_setborderthickness(dv, 1);
    for (long c = 0; c < 10; ++c) fcb_addcolumn_to_view(x, c);
    // References run from 1 to 10, so no row has a null reference.
    for (long r = 1; r <= 10; ++r) jdataview_addrow(dv, reinterpret_cast<void*>(intptr_t(r)));
  }
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

}  // namespace

void jdatatest_initclass() {
  // One test covers both classes, since a single run registers the two of them; later calls return
  // here.
  if (g_datatest_class) return;
  symbol* box = gensym("box");
  zubclass* c = class_new("jdatatest", zub::to_method(&dt_new), zub::to_method(&dt_free),
                          long(sizeof(t_jdatatest)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0x142000);
  zub::add_direct<&dt_newpatcherview>(c, "newpatcherview");
  zub::add_direct<&dt_freepatcherview>(c, "freepatcherview");
  zub::add_direct<&dt_notify>(c, "notify");
  // These names are the messages the data view sends its client, so renaming one cuts the link
  // without a compile error.
  zub::add_direct<&dt_getcelltext>(c, "getcelltext");
  zub::add_direct<&dt_getcellvalue>(c, "getcellvalue");
  zub::add_direct<&dt_getcellcolor>(c, "getcellcolor");
  zub::add_direct<&dt_getcelleditable>(c, "getcelleditable");
  class_addmethod(c, zub::to_method(&dt_paint3), "paint3", ATYPE_CANT, 0);
  zub::add_direct<&dt_sortdata>(c, "sortdata");
  class_addmethod(c, zub::to_method(&dt_sort3), "sort3", ATYPE_CANT, 0);
  zub::add_direct<&dt_check4>(c, "check4");
  zub::add_direct<&dt_rowcomp5>(c, "rowcomp5");
  zub::add_direct<&dt_value5>(c, "value5");
  zub::add_direct<&dt_getdrawparams>(c, "getdrawparams");
  zub::add_direct<&dt_boxmouseenter>(c, "boxmouseenter");
  zub::add_direct<&dt_boxmousemove>(c, "boxmousemove");
  zub::add_direct<&dt_boxmouseleave>(c, "boxmouseleave");
  class_addmethod(c, zub::to_method(&jdataview_containersizechange), "containersizechange",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&dt_addcolumn), "addcolumn", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_addrow), "addrow", 0);
  class_addmethod(c, zub::to_method(&dt_deletecolumn), "deletecolumn", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_setcolumnvisible), "setcolumnvisible", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_setcolumndraggable), "setcolumndraggable", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_setcolumnsortable), "setcolumnsortable", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_setcolumnhideable), "setcolumnhideable", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_setcolumnwidth), "setcolumnwidth", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_setcolumnresizable), "setcolumnresizable", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_colname), "colname", 0);
  class_addmethod(c, zub::to_method(&dt_editcell), "editcell", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_scrollstuff), "scrollstuff", 0);
  class_addmethod(c, zub::to_method(&dt_setscroll), "setscroll", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&dt_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&dt_key), "key", 0);
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 320. 240.");
  class_register(box, c);
  g_datatest_class = c;

  c = class_new("fcb", zub::to_method(&fcb_new), zub::to_method(&fcb_free), long(sizeof(t_fcb)),
                nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0x142000);
  zub::add_direct<&fcb_newpatcherview>(c, "newpatcherview");
  zub::add_direct<&fcb_freepatcherview>(c, "freepatcherview");
  zub::add_direct<&fcb_notify>(c, "notify");
  zub::add_direct<&fcb_getcelltext>(c, "getcelltext");
  // Has to keep the name given to `jcolumn_setvaluemsg` in `fcb_addcolumn_to_view`, or edits no
  // longer reach the cells.
  zub::add_direct<&fcb_setcellvalue>(c, "setcellvalue");
  zub::add_direct<&fcb_getcellvalue>(c, "getcellvalue");
  zub::add_direct<&fcb_getcellcolor>(c, "getcellcolor");
  zub::add_direct<&fcb_selected>(c, "selected");
  class_addmethod(c, zub::to_method(&jdataview_containersizechange), "containersizechange",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&fcb_setcell), "setcell", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&fcb_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&fcb_addrow), "addrow", 0);
  class_addmethod(c, zub::to_method(&fcb_addcolumn), "addcolumn", 0);
  class_addmethod(c, zub::to_method(&fcb_nothing), "deleterow", 0);
  class_addmethod(c, zub::to_method(&fcb_nothing), "deletecolumn", 0);
  class_addmethod(c, zub::to_method(&fcb_nothing), "bang", 0);
  class_addmethod(c, zub::to_method(&fcb_setscroll), "setscroll", ATYPE_GIMME, 0);
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
  class_register(box, c);
  g_fcb_class = c;
}
