/*
 * Shows the sink's rows in a table inside a patcher window and carries out the commands on them.
 * The console object owns a viewer, which answers the data view's questions about cells, and a
 * patcher holding one box that puts the data view into each patcher view it is told of. New rows
 * arrive through the two callbacks given to console_setview. The rows belong to the sink and the
 * data view just refers to them, so they must leave the data view before they are freed. Position
 * and font are process-wide and outlive the window.
 */
#include "app/consolewindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/jmenu.h"
#include "app/preferences.h"
#include "app/program.h"
#include "graphics/color.h"
#include "graphics/colorattr.h"
#include "graphics/font.h"
#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/files/fileops.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/command.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/string.h"
#include "patcher/systemclip.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/quittask.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/attranswer.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/boxgeom.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/records.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/services.h"
#include "ui/dataview/viewstate.h"

namespace {

using zub::dataview::StateView;

struct ConsoleWindowSyms {
  symbol* empty = gensym("");
  symbol* nobox = gensym("nobox");
  symbol* box = gensym("box");
  symbol* jpatcher = gensym("jpatcher");
  symbol* patcherview = gensym("patcherview");
  symbol* object = gensym("object");
  symbol* message = gensym("message");
  symbol* order = gensym("order");
  symbol* free = gensym("free");
  symbol* vis = gensym("vis");
  symbol* imbed = gensym("imbed");
  symbol* owner = gensym("owner");
  symbol* listwindow = gensym("listwindow");
  symbol* rect = gensym("rect");
  symbol* defrect = gensym("defrect");
  symbol* activewindow = gensym("activewindow");
  symbol* commandtarget = gensym("commandtarget");
  symbol* newpatcherview = gensym("newpatcherview");
  symbol* freepatcherview = gensym("freepatcherview");
  symbol* numviews = gensym("numviews");
  symbol* getnthview = gensym("getnthview");
  symbol* getholder = gensym("getholder");
  symbol* getassoc = gensym("getassoc");
  symbol* openassoc = gensym("openassoc");
  symbol* bpatcher = gensym("bpatcher");
  symbol* bpatcher_holder = gensym("bpatcher_holder");
  symbol* newobj = gensym("newobj");
  symbol* P = gensym("#P");
  symbol* B = gensym("#B");
  symbol* tinge = gensym("tinge");
  symbol* inspector = gensym("inspector");
  symbol* locked = gensym("locked");
  symbol* enablehscroll = gensym("enablehscroll");
  symbol* enablevscroll = gensym("enablevscroll");
  symbol* zubatstartup = gensym("zubatstartup");
  symbol* showonlyerrors = gensym("showonlyerrors");
  symbol* text = gensym("TEXT");
  symbol* thezubviewer = gensym("thezubviewer");
};
// Built on the first call and shared afterwards, so later comparisons with these symbols are plain
// pointer comparisons.
const ConsoleWindowSyms& cwsyms() {
  static const ConsoleWindowSyms s;
  return s;
}

// ---- records ----

// The row view: the data view's client.
struct t_zubviewer {
  object ob;
  t_jrgba rowcolor1;
  t_jrgba rowcolor2;
  t_jrgba errorbackground;
  t_jrgba warningtext;
  t_jrgba bugtext;
  t_jrgba selectionbackground;
  t_jrgba posttext;
  t_jrgba namecolor;
  t_jrgba namehighlight;
  t_jrgba errortext;
  t_jdataview* dv;
  double rowheight;
  postrow* hotrow;
};

// The patcher views the box shows the data view in, with the view of the data view's state
// that the box made for each (null when the window layer made one of its own).
using ShownViews = std::vector<std::pair<object*, StateView*>>;

struct t_zubviewerbox {
  t_jbox b;
  ShownViews* shown;
};

// Owns the viewer, the settings dictionary and the view list, and frees the patcher if it is still
// alive. The box belongs to the patcher and is forgotten together with it. The views are not
// owned: they are attached, so that window_notify hears when one is freed.
struct t_zubconsole {
  object ob;
  t_zubviewer* viewer;
  t_jpatcher* patcher;
  t_zubviewerbox* box;
  dictionary* settings;  // the saved column widths
  char firstview;        // the console's own patcher had its first view made
  object* windowview;
  object* activeview;
  std::vector<object*>* views;
};

zubclass* g_viewer_class = nullptr;
zubclass* g_viewerbox_class = nullptr;
zubclass* g_console_class = nullptr;
// May point at a freed object, so it is read through live_window(), which checks it first.
t_zubconsole* g_window = nullptr;
bool g_quittask = false;

// The process-wide settings.
t_rect g_rect{730, 100, 575, 480};
symbol* g_fontname = nullptr;
double g_fontsize = 12;

constexpr const char* kSettingsFile = "zubwindow.zubpref";

// Tests validity as well as null, because several pointers kept here can outlive their object.
bool live(const void* x) { return x && zub::object_valid(x); }

t_zubconsole* live_window() { return live(g_window) ? g_window : nullptr; }

symbol* fontname() {
  if (!g_fontname) g_fontname = gensym("Arial");
  return g_fontname;
}

// Falls back to 1.2 times the size when the font cannot be made or reports no height. At size 12
// that is 14.4, and the callers' factor of 1.5 gives 21.6, rounded to a row height of 22.
double font_height(symbol* name, double size) {
  double h = size * 1.2;
  if (t_jfont* f = jfont_create(name->name, 0, 0, size)) {
    t_jgraphics_font_extents e{};
    if (jfont_extents(f, &e) == 0 && e.ascent + e.descent > 0) h = e.ascent + e.descent;
    jfont_destroy(f);
  }
  return h;
}

// ---- rows as text ----

// The row's cells that are not empty, joined by ": ".
void append_row(std::string& out, postrow* row) {
  // A name "print" with the text "hi" gives "print: hi"; when either is empty, the other stands
  // alone without the separator. A null row adds nothing.
  if (!row) return;
  const char* name = row->refname ? row->refname->name : "";
  const char* text = row->text ? row->text : "";
  out.append(name);
  if (name[0] && text[0]) out.append(": ");
  out.append(text);
}

std::vector<postrow*> rows_of(void** refs) {
  std::vector<postrow*> out;
  // The array ends with a null pointer and carries no count. The rows are copied out, so the
  // caller may free the array right after.
  if (!refs) return out;
  for (long i = 0; refs[i]; ++i) out.push_back(static_cast<postrow*>(refs[i]));
  return out;
}

// ---- the row view ----

t_jrgba named_or(const char* name, t_jrgba fallback) {
  // The colour starts as the fallback, so a lookup that leaves it untouched yields the fallback.
  t_jrgba c = fallback;
  zub::hook(&zub::dataview::DataViewServices::jcolor_getcolor)(gensym(name), &c);
  return c;
}

// Called when the viewer is made, so it keeps these values for its lifetime. The second argument
// on a line is what is used when no colour of that name is supplied.
void viewer_readcolors(t_zubviewer* x) {
  x->rowcolor1 = named_or("inspector_background", {1, 1, 1, 1});
  x->rowcolor2 = named_or("refbar_stripe2", {0.95, 0.95, 0.95, 1});
  x->errorbackground = named_or("zubwindow_errorbackground", {1, 0.8, 0.8, 1});
  x->warningtext = named_or("zubwindow_warningtext", {0.6, 0.4, 0, 1});
  x->bugtext = named_or("zubwindow_bugtext", {0.5, 0, 0.5, 1});
  x->selectionbackground = named_or("zubwindow_selection_background", {0.7, 0.8, 1, 1});
  x->posttext = named_or("zubwindow_posttext", {0, 0, 0, 1});
  x->namecolor = named_or("zubwindow_postobject", {0.3, 0.3, 0.3, 1});
  x->namehighlight = named_or("toolbar_enabled_on", {0.2, 0.4, 0.9, 1});
  x->errortext = named_or("zubwindow_errortext", {0.8, 0, 0, 1});
}

// The background comes first, from selection and stripe, and the kind then overrides parts of it.
// An unselected error gets the error background with ordinary text, while a selected one keeps the
// selection background and turns its text to the error colour. Warnings and bug reports change the
// text colours alone. A null row counts as a plain post.
zub::ConsoleRowColors rowcolors(t_zubviewer* x, postrow* row, bool odd, bool selected) {
  zub::ConsoleRowColors c{};
  if (selected)
    c.background = odd ? jgraphics_jrgba_darker(&x->selectionbackground, 0.12)
                       : x->selectionbackground;
  else
    c.background = odd ? x->rowcolor2 : x->rowcolor1;
  c.text = x->posttext;
  c.name = x->namecolor;
  switch (row ? row->kind : 0) {
    case 1:
      if (selected) {
        c.text = c.name = x->errortext;
      } else {
        c.background = odd ? jgraphics_jrgba_darker(&x->errorbackground, 0.12)
                           : x->errorbackground;
        c.text = c.name = x->posttext;
      }
      break;
    case 2:
      c.text = c.name = x->warningtext;
      break;
    case 3:
      c.text = c.name = x->bugtext;
      break;
    default:
      break;
  }
  return c;
}

bool shown(postrow* row) {
  // The same test addrow applies before batching, so a refilled table and a growing one show the
  // same rows. Without a console, no row is filtered out.
  jzubwindow* sink = jzubwindow_get();
  return !(sink && sink->showonlyerrors && row->kind == 0);
}

// The sink's batches reach the data view here.
void viewer_addrows(void* context, postrow** rows, long count) {
  auto* x = static_cast<t_zubviewer*>(context);
  if (!live(x) || !x->dv || count <= 0) return;
  jdataview_addrows(x->dv, count, reinterpret_cast<void**>(rows));
  // Scrolls to the newest row once per batch, not once per row.
  jdataview_showrow(x->dv, rows[count - 1]);
}

void viewer_redrawrow(void* context, postrow* row) {
  auto* x = static_cast<t_zubviewer*>(context);
  if (live(x) && x->dv) jdataview_redrawrow(x->dv, row);
}

// Puts every row of the list that passes the filter into the data view, in list order.
void viewer_fill(t_zubviewer* x) {
  // Adds to what the data view already holds, so it must be cleared first, as refill() does, or
  // rows would appear twice.
  jzubwindow* sink = jzubwindow_get();
  if (!sink || !x->dv) return;
  std::vector<void*> rows;
  rows.reserve(sink->rows.size());
  for (postrow* r : sink->rows)
    if (shown(r)) rows.push_back(r);
  if (!rows.empty()) jdataview_addrows(x->dv, long(rows.size()), rows.data());
}

// A text longer than the caller's buffer is cut by snprintf, and a column other than the two known
// ones gives an empty string. refname needs no null test, since postrow_new puts a symbol there.
void viewer_getcelltext(t_zubviewer*, symbol* colname, postrow* row, char* text, long maxlen) {
  if (!row || !text || maxlen <= 0) return;
  const char* s = colname == cwsyms().object ? row->refname->name
                  : colname == cwsyms().message && row->text ? row->text
                                                             : "";
  std::snprintf(text, size_t(maxlen), "%s", s);
}

// Gives the full length in bytes without the terminator, so a caller can size its buffer before
// asking viewer_getcelltext.
void viewer_getcelltextlength(t_zubviewer*, symbol* colname, postrow* row, long* length) {
  if (!row || !length) return;
  const char* s = colname == cwsyms().object ? row->refname->name
                  : colname == cwsyms().message && row->text ? row->text
                                                             : "";
  *length = long(std::strlen(s));
}

// Answers for the "order" column with one integer atom, and needs room for at least one. For other
// columns argc and argv stay as the caller set them.
void viewer_getcellvalue(t_zubviewer*, symbol* colname, postrow* row, long* argc, atom* argv) {
  if (!row || !argc || !argv || *argc < 1 || colname != cwsyms().order) return;
  atom_setlong(argv, row->order);
  *argc = 1;
}

// A message wider than its cell shows whole in the tooltip (as much as the caller's room holds,
// ending on a whole character).
void viewer_getcelltooltip(t_zubviewer*, symbol* colname, postrow* row, t_rect* rect, char* text,
                           long maxlen) {
  if (!row || !row->text || !rect || !text || maxlen <= 0 || colname != cwsyms().message) return;
  // From here on an empty text means that no tooltip is needed.
  text[0] = 0;
  double width = 0, height = 0;
  if (t_jfont* f = jfont_create(fontname()->name, 0, 0, g_fontsize)) {
    jfont_text_measure(f, row->text, &width, &height);
    jfont_destroy(f);
  }
  // Four units of the cell's width are set aside: in a cell 250 wide, a message up to 246 gets no
  // tooltip. If the font could not be made the width stays 0, which counts as fitting in a cell of
  // ordinary size.
  if (width <= rect->width - 4) return;
  size_t n = std::strlen(row->text);
  if (n > size_t(maxlen - 1)) {
    n = size_t(maxlen - 1);
    while (n > 0 && (static_cast<unsigned char>(row->text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(text, row->text, n);
  text[n] = 0;
}

// The hint of a cell: its title and its content; the arrival order's hint is the program's.
void viewer_cellclue(t_zubviewer*, symbol* colname, postrow* row, char** title, char** text,
                     long* message, long* usertext) {
  // The caller receives pointers into these strings, so they must outlive the call. The next hint
  // for the same column replaces them.
  static std::string object_title, message_title;
  if (!row || !title || !text) return;
  const ConsoleWindowSyms& k = cwsyms();
  if (usertext) *usertext = 0;
  if (colname == k.order) {
    *title = const_cast<char*>("zubwindow");
    *text = const_cast<char*>("ordercell");
    // Marks title and text as names to be looked up, not as finished wording; the other two
    // columns set this to 0.
    if (message) *message = 1;
    return;
  }
  if (message) *message = 0;
  if (colname == k.object) {
    object_title = zub::str_tr("Name of Object Posting Message");
    *title = object_title.data();
    *text = const_cast<char*>(postrow_getsource(row) ? row->refname->name : "");
  } else if (colname == k.message) {
    message_title = zub::str_tr("Message");
    *title = message_title.data();
    *text = row->text ? row->text : const_cast<char*>("");
  }
}

// A postrow begins with an object header, so the row itself serves as its object.
object* viewer_getrowobject(t_zubviewer*, postrow* row) { return reinterpret_cast<object*>(row); }

// Passes false for the selection, since the data view is given the selection colour separately in
// viewer_new.
void viewer_getrowcolor(t_zubviewer* x, postrow* row, long odd, t_jrgba* color) {
  if (color) *color = rowcolors(x, row, odd != 0, false).background;
}

void viewer_getcelltextcolor(t_zubviewer* x, symbol* colname, postrow* row, t_jrgba* color) {
  if (!color) return;
  // The stripe affects the background alone, so false is passed for `odd` and has no influence on
  // the text colour.
  const zub::ConsoleRowColors c = rowcolors(x, row, false, false);
  *color = colname == cwsyms().object ? c.name : c.text;
}

// Reveals the object that posted the row, with the row's text.
void showpostrow(postrow* row) {
  // Null when the source has been freed since it posted; the row can then no longer be revealed.
  object* source = postrow_getsource(row);
  if (!source) return;
  _string* text = string_new(row->text ? row->text : "");
  atom a;
  atom_setobj(&a, text);
  object_show(1, &source, &a);
  // The string belongs to this function and is freed after object_show has returned, so the atom
  // must not be used beyond that call.
  if (text) object_free(text);
}

void viewer_doubleclick(t_zubviewer*, symbol*, postrow* row) {
  if (row) showpostrow(row);
}

void viewer_free(t_zubviewer* x) {
  jzubwindow* sink = jzubwindow_get();
  // Detaches from the sink only if the sink still reports to this viewer, so another viewer's view
  // is left in place. This has to come before the data view goes, or the next batch would be sent
  // to a freed object.
  if (sink && sink->view.context == x) zub::console_setview(zub::ConsoleDataView{});
  if (x->dv) object_free(x->dv);
  x->dv = nullptr;
}

t_zubviewer* viewer_new() {
  const ConsoleWindowSyms& k = cwsyms();
  auto* x = static_cast<t_zubviewer*>(object_alloc(g_viewer_class));
  if (!x) return nullptr;
  // Must come before the data view is set up, because it is handed pointers to these colours
  // below.
  viewer_readcolors(x);
  x->hotrow = nullptr;
  symbol* font = fontname();
  x->rowheight = std::round(font_height(font, g_fontsize) * 1.5);
  t_jdataview* dv = jdataview_new();
  x->dv = dv;
  // A viewer without a data view is still returned; the functions using `dv` test it for null.
  if (!dv) return x;
  jdataview_setclient(dv, reinterpret_cast<object*>(x));
  jdataview_setusecharheightfont(dv, 1);
  jdataview_setautosizeright(dv, 1);
  jdataview_setautosizebottom(dv, 1);
  jdataview_setfontname(dv, font);
  jdataview_setfontsize(dv, g_fontsize);
  jdataview_setheight(dv, long(x->rowheight));
  jdataview_setselectcolor(dv, &x->selectionbackground);
  jdataview_setdragenabled(dv, 0);
  jdataview_setcanselectmultiple(dv, 1);
  jdataview_setcolumnheaderheight(dv, 0);
  jdataview_setenabledeletekey(dv, 1);
  jdataview_setusesystemfont(dv, 0);
  jdataview_setscrollvisible(dv, 1, 0);
  jdataview_setautosizerightcolumn(dv, 1);
  jdataview_setrowcolor1(dv, &x->rowcolor1);
  jdataview_setrowcolor2(dv, &x->rowcolor2);
  if (t_jcolumn* c = jdataview_addcolumn(dv, k.object, nullptr)) {
    jcolumn_setlabel(c, gensym(zub::str_tr("Object")));
    jcolumn_setwidth(c, 50);
    jcolumn_setminwidth(c, 35);
    jcolumn_setmaxwidth(c, 500);
    jcolumn_sethideable(c, 1);
    // The object column starts hidden but may be shown by the user, since it is marked hideable
    // just above.
    jcolumn_setvisible(c, 0);
    // The names given here must match the messages registered for the viewer class in
    // jzubwindow_initclass.
    jcolumn_setcellcluemsg(c, gensym("cellclue"));
    // Warnings and bug reports are drawn in their own text colours.
    jcolumn_setcelltextcolormsg(c, gensym("getcelltextcolor"));
  }
  if (t_jcolumn* c = jdataview_addcolumn(dv, k.message, nullptr)) {
    jcolumn_setlabel(c, gensym(zub::str_tr("Message")));
    jcolumn_setwidth(c, 250);
    jcolumn_setminwidth(c, 35);
    jcolumn_setmaxwidth(c, 2000);
    jcolumn_setcellcluemsg(c, gensym("cellclue"));
    // Warnings and bug reports are drawn in their own text colours.
    jcolumn_setcelltextcolormsg(c, gensym("getcelltextcolor"));
  }
  return x;
}

// ---- the box ----

t_zubviewer* console_viewer() {
  // Goes through the global window, so a box finds the viewer once g_window is set; make_window
  // sets it before it makes the patcher for that reason.
  t_zubconsole* w = live_window();
  return w ? w->viewer : nullptr;
}

bool box_shows(t_zubviewerbox* x, object* view) {
  for (const auto& [v, state] : *x->shown)
    if (v == view) return true;
  return false;
}

// Does nothing for a view already shown, so both the window layer and jzubwindow_show may call it
// for the same view. The null it returns carries no meaning.
void* viewerbox_newpatcherview(t_zubviewerbox* x, object* view) {
  t_zubviewer* viewer = console_viewer();
  if (!view || !viewer || !viewer->dv || box_shows(x, view)) return nullptr;
  t_jdataview* dv = viewer->dv;
  auto* box = reinterpret_cast<object*>(x);
  // The window layer's view of the data view, when there is one; else a view of its state.
  jdataview_patchervis(dv, view, box);
  StateView* state = nullptr;
  // Asks whether the call above produced a view. If not, the box makes a StateView of its own and
  // records it, which makes the box its owner; a null state in the list means there is nothing for
  // the box to delete.
  if (!zub::dataview::view_for(dv, view)) {
    state = new StateView(dv);
    zub::dataview::jdataview_patchervis_view(dv, view, box, state);
  }
  x->shown->emplace_back(view, state);
  return nullptr;
}

void* viewerbox_freepatcherview(t_zubviewerbox* x, object* view) {
  auto it = std::find_if(x->shown->begin(), x->shown->end(),
                         [view](const auto& e) { return e.first == view; });
  if (it == x->shown->end()) return nullptr;
  StateView* state = it->second;
  // The entry leaves the list before the data view is told, so a nested call for the same view
  // finds nothing to do. The state is deleted last, after the data view has been asked to let go
  // of it.
  x->shown->erase(it);
  if (t_zubviewer* viewer = console_viewer(); viewer && viewer->dv)
    jdataview_patcherinvis(viewer->dv, view);
  delete state;
  return nullptr;
}

long viewerbox_notify(t_zubviewerbox* x, symbol* s, symbol* msg, void* sender, void* data) {
  // The base box does the work; its answer is dropped and 0 is returned.
  jbox_notify(&x->b, s, msg, sender, data);
  return 0;
}

void* viewerbox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  auto* x = static_cast<t_zubviewerbox*>(object_alloc(g_viewerbox_class));
  if (!x) return nullptr;
  // Made before jbox_new, so the list exists if a view is announced while the box is being set up.
  x->shown = new ShownViews();
  jbox_new(&x->b, 0x142000, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  if (d) attr_dictionary_process(x, d);
  // Comes after the dictionary's attributes have been applied, so the box is declared ready with
  // its final values.
  jbox_ready(&x->b);
  return x;
}

void viewerbox_free(t_zubviewerbox* x) {
  // Views still shown take their data view back first.
  while (x->shown && !x->shown->empty()) viewerbox_freepatcherview(x, x->shown->back().first);
  jbox_free(&x->b);
  delete x->shown;
  x->shown = nullptr;
}

// ---- the console window ----

t_zubconsole* window_of(void* x) { return static_cast<t_zubconsole*>(x); }

// Compares pointers without looking into the object, so it is also usable for a view that may
// already have been freed. Null is not a member.
bool has_view(t_zubconsole* x, object* view) {
  return view && std::find(x->views->begin(), x->views->end(), view) != x->views->end();
}

// The view the commands act on: the program's active window's command target when it is one of
// the console's views, else the "activeview" attribute, else the window view, else the first.
object* active_view(t_zubconsole* x) {
  const ConsoleWindowSyms& k = cwsyms();
  // The selection is kept per view, so a command has to know which view the user is working in.
  // The attributes are tested for existence before they are read, since the active window may be
  // of another kind.
  if (auto* program = reinterpret_cast<object*>(zub_program()); live(program)) {
    object* window = object_attr_get(program, k.activewindow)
                         ? static_cast<object*>(object_attr_getobj(program, k.activewindow))
                         : nullptr;
    if (live(window) && object_attr_get(window, k.commandtarget)) {
      auto* target = static_cast<object*>(object_attr_getobj(window, k.commandtarget));
      if (has_view(x, target)) return target;
    }
  }
  if (has_view(x, x->activeview)) return x->activeview;
  if (has_view(x, x->windowview)) return x->windowview;
  return x->views->empty() ? nullptr : x->views->front();
}

t_jdataview* dataview_of(t_zubconsole* x) { return x->viewer ? x->viewer->dv : nullptr; }

// Gives the rows selected in the active view, or none when there is no such view. The array from
// the data view is freed here; the rows remain the sink's.
std::vector<postrow*> selected_rows(t_zubconsole* x) {
  t_jdataview* dv = dataview_of(x);
  object* view = active_view(x);
  if (!dv || !view) return {};
  void** refs = jdataview_getselectedrowsforview(dv, view);
  std::vector<postrow*> rows = rows_of(refs);
  if (refs) sysmem_freeptr(refs);
  return rows;
}

// Enabler for cut, copy and clear: 0 when nothing is selected in the active view.
long has_selection(void* x, symbol*) { return selected_rows(window_of(x)).empty() ? 0 : 1; }
long always(void*, symbol*) { return 1; }

long cmd_copy(void* x, symbol*, long, atom*, atom*) {
  const std::vector<postrow*> rows = selected_rows(window_of(x));
  // With nothing selected the clipboard keeps its present content.
  if (rows.empty()) return 0;
  const std::string text = zub::console_rowtext(rows.data(), long(rows.size()));
  systemclip_puttext(text.c_str(), long(text.size()));
  return 0;
}

long cmd_clr(void* x, symbol*, long, atom*, atom*) {
  t_zubconsole* w = window_of(x);
  t_jdataview* dv = dataview_of(w);
  std::vector<postrow*> rows = selected_rows(w);
  if (!dv || rows.empty()) return 0;
  // The rows leave the data view, then the selection, and are freed last. Freeing them earlier
  // would leave the table or the selection pointing at dead rows.
  jdataview_deleterows(dv, long(rows.size()), reinterpret_cast<void**>(rows.data()));
  if (object* view = active_view(w))
    if (zub::dataview::View* v = zub::dataview::view_for(dv, view)) v->deselect_all();
  zub::console_freerows(rows.data(), long(rows.size()));
  return 0;
}

long cmd_cut(void* x, symbol* s, long argc, atom* argv, atom* rv) {
  // Copying has to come first, because clearing frees the rows whose text is copied.
  cmd_copy(x, s, argc, argv, rv);
  return cmd_clr(x, s, argc, argv, rv);
}

long cmd_selectall(void* x, symbol*, long, atom*, atom*) {
  t_zubconsole* w = window_of(x);
  if (t_jdataview* dv = dataview_of(w); dv && active_view(w))
    jdataview_selectallforview(dv, active_view(w));
  return 0;
}

// Empties the data view and puts back the rows that pass the filter, in arrival order.
void refill(t_zubconsole* x) {
  t_jdataview* dv = dataview_of(x);
  if (!dv) return;
  // Clearing first also drops rows that no longer pass the filter; viewer_fill then starts from an
  // empty table.
  jdataview_clear(dv);
  viewer_fill(x->viewer);
  jdataview_redrawcolumn(dv, cwsyms().message);
}

long cmd_sortbytime(void* x, symbol*, long, atom*, atom*) {
  // The sink's list is already in arrival order, so filling the table again from it undoes another
  // sorting.
  refill(window_of(x));
  return 0;
}

long cmd_showonlyerrors(void* x, symbol*, long, atom*, atom*) {
  jzubwindow* sink = jzubwindow_get();
  if (!sink || !dataview_of(window_of(x))) return 0;
  // The flag lives in the sink, where it governs both newly arriving rows and the refill that
  // follows. Despite the name, warnings and bug reports stay visible too, since only kind 0 is
  // filtered.
  sink->showonlyerrors = !sink->showonlyerrors;
  refill(window_of(x));
  return 0;
}

long showonlyerrors_enabler(void*, symbol* s) {
  jzubwindow* sink = jzubwindow_get();
  // Sets the menu item's check mark on the way; the command itself is available in either state.
  jmenu_command_setstate(s, sink && sink->showonlyerrors ? 1 : 0);
  return 1;
}

postrow* single_revealable(t_zubconsole* x) {
  const std::vector<postrow*> rows = selected_rows(x);
  // Needs exactly one selected row whose source is still alive, so the menu item is off for
  // several rows and for rows without a source.
  return rows.size() == 1 && postrow_getsource(rows.front()) ? rows.front() : nullptr;
}

long cmd_reveal(void* x, symbol*, long, atom*, atom*) {
  const std::vector<postrow*> rows = selected_rows(window_of(x));
  // A command may arrive without its enabler having been asked, so an empty selection is answered
  // with -1. With several rows selected, the first one is revealed.
  if (rows.empty()) return -1;
  showpostrow(rows.front());
  return 0;
}

long reveal_enabler(void* x, symbol*) { return single_revealable(window_of(x)) ? 1 : 0; }

// Deselects in each of the console's views and empties the data view before the sink frees the
// rows, so nothing on screen refers to a freed row.
void clearall(t_zubconsole* x) {
  if (t_jdataview* dv = dataview_of(x)) {
    for (object* view : *x->views) {
      if (zub::dataview::View* v = zub::dataview::view_for(dv, view)) v->deselect_all();
    }
    jdataview_clear(dv);
  }
  zub::console_clearrows();
}

long cmd_zubclearall(void* x, symbol*, long, atom*, atom*) {
  clearall(window_of(x));
  return 0;
}

void console_saveto(t_zubconsole* x, const char* filename, long path) {
  jzubwindow* sink = jzubwindow_get();
  // An empty console creates no file. The text comes from the sink's list, not from the table, so
  // posts hidden by the filter are saved as well.
  if (!x || !filename || !sink || sink->rows.empty()) return;
  const std::string text = zub::console_rowtext(sink->rows.data(), long(sink->rows.size()));
  sysfile_handle* fh = nullptr;
  constexpr uint32_t kText = 0x54455854;  // 'TEXT'
  if (path_createsysfile(filename, int16_t(path), kText, &fh) != 0 || !fh) return;
  // Written in pieces that a 32-bit count holds.
  size_t at = 0;
  while (at < text.size()) {
    // One piece is at most 1,073,741,824 bytes, which fits a signed 32-bit count. If writes are
    // complete, 2.5 GiB go out as 1, 1 and 0.5 GiB.
    int32_t n = int32_t(std::min<size_t>(text.size() - at, 1 << 30));
    // n comes back as the number of bytes written, and `at` moves on by that much, so a short
    // write is continued. Stopping at zero prevents an endless loop.
    if (sysfile_write(fh, &n, text.data() + at) != 0 || n <= 0) break;
    at += size_t(n);
  }
  sysfile_close(fh);
}

void* window_saveto(t_zubconsole* x, char* filename, long path) {
  console_saveto(x, filename, path);
  return nullptr;
}

void* window_gettypelist(t_zubconsole*, long* count, uint32_t** types) {
  if (!count || !types) return nullptr;
  *types = static_cast<uint32_t*>(sysmem_newptr(sizeof(uint32_t)));
  // A failed allocation is reported as an empty list, so the caller does not read through a null
  // pointer.
  if (!*types) {
    *count = 0;
    return nullptr;
  }
  (*types)[0] = 0x54455854;
  *count = 1;
  return nullptr;
}

void* window_getdeftype(t_zubconsole*, uint32_t* type) {
  if (type) *type = 0x54455854;
  return nullptr;
}

void* window_getdefext(t_zubconsole*, char* ext) {
  // The caller's buffer must have room for 5 bytes, the terminator included.
  if (ext) std::strcpy(ext, ".txt");
  return nullptr;
}

// Removes a view from the list, from the box and from both remembered pointers. It does not detach
// the console from the view; callers do that themselves, since the view may already be dead.
void forget_view(t_zubconsole* x, object* view) {
  std::erase(*x->views, view);
  if (x->box) viewerbox_freepatcherview(x->box, view);
  if (x->activeview == view) x->activeview = nullptr;
  if (x->windowview == view) x->windowview = nullptr;
}

// The column widths the views show become the settings; with no view, the last ones stand.
void write_settings(t_zubconsole* x) {
  t_jdataview* dv = dataview_of(x);
  if (!dv || !zub::dataview::first_view(dv)) return;
  dictionary* d = nullptr;
  jdataview_savecolumnwidths(dv, &d);
  // The old settings are replaced only after new ones were obtained, so a failed save keeps the
  // previous widths.
  if (!d) return;
  if (x->settings) object_free(x->settings);
  x->settings = d;
}

void* window_patcherview_invis(t_zubconsole* x, object* view) {
  const ConsoleWindowSyms& k = cwsyms();
  // Views made for other patchers are left alone; just the console's own window stores its
  // position and state here.
  if (!view || view != x->windowview) return nullptr;
  // Lets jzubwindow_makeviewforpatcher send "imbed" again for the next first view.
  x->firstview = 0;
  object_detach_byptr(x, view);
  t_rect r{};
  // A view without a usable size must not replace the stored position, so the rectangle is taken
  // only when width and height are positive.
  if (object_attr_get_rect(view, k.rect, &r) == 0 && r.width > 0 && r.height > 0) {
    g_rect = r;
    if (live(x->patcher)) x->patcher->p_defrect = r;
  }
  // Has to run before forget_view: the widths are read from the data view, and write_settings does
  // nothing when it has no view left.
  write_settings(x);
  // Closing the window by hand means it should not open at the next start. During quitting the
  // windows close as well, and then the preference keeps its value.
  if (!zub::hook(&zub::AppServices::quitting)()) preferences_setlong("zubatstartup", 0);
  forget_view(x, view);
  return nullptr;
}

// Handles the freeing of an attached object. When the patcher is freed the box goes with it, so
// both pointers are cleared; jzubwindow_show makes a new patcher when it finds none alive.
long window_notify(t_zubconsole* x, symbol*, symbol* msg, void* sender, void*) {
  const ConsoleWindowSyms& k = cwsyms();
  if (msg != k.free) return 0;
  if (has_view(x, static_cast<object*>(sender))) {
    object_detach_byptr(x, sender);
    forget_view(x, static_cast<object*>(sender));
  } else if (sender == x->patcher) {
    object_detach_byptr(x, sender);
    x->patcher = nullptr;
    x->box = nullptr;
  }
  return 0;
}

long activeview_get(t_zubconsole* x, void*, long* ac, atom** av) {
  return zub::patcher::attr_answer_obj(x->activeview, ac, av);
}

long activeview_set(t_zubconsole* x, void*, long ac, atom* av) {
  // The pointer is stored unchecked, because active_view uses it only if it is among the console's
  // views. An empty or non-object value clears it.
  x->activeview = ac > 0 && av && atom_gettype(av) == ATYPE_OBJECT
                      ? static_cast<object*>(atom_getobj(av))
                      : nullptr;
  return 0;
}

long selectedboxes_get(t_zubconsole* x, void*, long* ac, atom** av) {
  const std::vector<postrow*> rows = selected_rows(x);
  object* source = rows.empty() ? nullptr : postrow_getsource(rows.front());
  void* box = nullptr;
  // Looks up the box of the first selected row's source. A missing selection, a dead source or a
  // source without a box gives -1 and no value.
  if (!source || object_obex_lookup(source, cwsyms().B, &box) != 0 || !live(box)) return -1;
  return zub::patcher::attr_answer_obj(box, ac, av);
}

void window_free(t_zubconsole* x) {
  while (!x->views->empty()) {
    object* view = x->views->back();
    // A view may already be gone, and detaching needs a live object; forget_view compares pointers
    // and so is called either way. It removes the view from the list, which ends the loop.
    if (live(view)) object_detach_byptr(x, view);
    forget_view(x, view);
  }
  if (live(x->patcher)) {
    // Detached before it is freed, so that its freeing does not call window_notify on a console
    // that is being taken apart.
    object_detach_byptr(x, x->patcher);
    object_free(x->patcher);
  }
  x->patcher = nullptr;
  x->box = nullptr;
  // Freed after the patcher, because the box inside the patcher displays this viewer's data view.
  if (x->viewer) object_free(x->viewer);
  x->viewer = nullptr;
  if (x->settings) object_free(x->settings);
  x->settings = nullptr;
  delete x->views;
  x->views = nullptr;
}

void append_rect(dictionary* d, symbol* key, const t_rect& r) {
  // The order is x, y, width, height, the same that console_rect_set reads.
  atom a[4];
  atom_setfloat(&a[0], r.x);
  atom_setfloat(&a[1], r.y);
  atom_setfloat(&a[2], r.width);
  atom_setfloat(&a[3], r.height);
  dictionary_appendatoms(d, key, 4, a);
}

// Builds the console's patcher from a dictionary and puts one viewer box into it, sized to the
// whole patcher. `sidebar` gives a lower-case title and another toolbar name. Returns null when no
// patcher could be made; a patcher whose box failed is still returned, and x->box is then not set.
t_jpatcher* make_patcher(t_zubconsole* x, const t_rect& r, bool sidebar) {
  const ConsoleWindowSyms& k = cwsyms();
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  std::string title = zub::str_tr("Zub Console");
  if (sidebar) std::transform(title.begin(), title.end(), title.begin(), ::tolower);
  append_rect(d, k.defrect, r);
  dictionary_appendsym(d, gensym("title"), gensym(title.c_str()));
  atom bg[4];
  const t_jrgba background{0.999, 0.999, 0.999, 1.0};
  jrgba_to_atoms(&background, bg);
  dictionary_appendatoms(d, gensym("bgcolor"), 4, bg);
  dictionary_appendlong(d, gensym("presentation"), 0);
  dictionary_appendlong(d, gensym("noedit"), 1);
  dictionary_appendsym(d, gensym("toolbarid"), gensym(sidebar ? "zubconsole" : "zubwindow"));
  dictionary_appendsym(d, gensym("defaultfocusbox"), k.thezubviewer);
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(k.nobox, k.jpatcher, 1, &a));
  // The dictionary is freed whether or not the patcher was made; it was just the argument.
  object_free(d);
  if (!p) return nullptr;
  object_attr_setlong(p, k.locked, 1);
  object_attr_setlong(p, k.enablehscroll, 0);
  object_attr_setlong(p, k.enablevscroll, 0);

  dictionary* b = dictionary_new();
  if (b) {
    dictionary_appendsym(b, gensym("zubclass"), gensym("zubviewerbox"));
    append_rect(b, gensym("patching_rect"), t_rect{0, 0, p->p_defrect.width, p->p_defrect.height});
    dictionary_appendsym(b, gensym("fontname"), fontname());
    dictionary_appendfloat(b, gensym("fontsize"), g_fontsize);
    dictionary_appendsym(b, gensym("varname"), k.thezubviewer);
    dictionary* outer = dictionary_new();
    if (outer) {
      // From here the outer dictionary holds the inner one, so freeing the outer suffices. The
      // inner one is freed separately only when there is no outer.
      dictionary_appendobject(outer, k.box, reinterpret_cast<object*>(b));
      auto* o = static_cast<object*>(newobject_fromdictionary(p, outer));
      object_free(outer);
      // Checks what was really created before casting, so an object of another class is not
      // treated as the viewer box.
      if (live(o) && object_classname(o) == gensym("zubviewerbox"))
        x->box = reinterpret_cast<t_zubviewerbox*>(o);
    } else {
      object_free(b);
    }
  }
  return p;
}

t_zubconsole* make_window() {
  // The sink has to exist before its view is set. Making it also replays the early list into the
  // ring.
  jzubwindow* sink = jzubwindow_getinstance();
  auto* x = static_cast<t_zubconsole*>(object_alloc(g_console_class));
  if (!x) return nullptr;
  x->views = new std::vector<object*>();
  // Cleared before reading, so a missing or unreadable file leaves null, which means no saved
  // widths.
  x->settings = nullptr;
  preferences_readdictionary(kSettingsFile, &x->settings);
  x->viewer = viewer_new();
  // Set before the patcher is made, because the box reaches the viewer through this global.
  g_window = x;
  if (x->viewer && sink) {
    zub::console_setview(zub::ConsoleDataView{
        .context = x->viewer, .addrows = &viewer_addrows, .redrawrow = &viewer_redrawrow});
    // Rows made before the window join it (those of the batch are still on their way).
    std::vector<void*> rows;
    // Takes over the rows already in the list, except those in the batch: flushrows will deliver
    // these through the view set above, and adding them here would show them twice.
    for (postrow* r : sink->rows)
      if (shown(r) && std::find(sink->batch, sink->batch + sink->batchcount, r) ==
                          sink->batch + sink->batchcount)
        rows.push_back(r);
    if (!rows.empty() && x->viewer->dv)
      jdataview_addrows(x->viewer->dv, long(rows.size()), rows.data());
  }
  x->patcher = make_patcher(x, g_rect, false);
  // Attaching is what brings the patcher's "free" message to window_notify.
  if (x->patcher) object_attach_byptr_register(x, x->patcher, cwsyms().nobox);
  return x;
}

// ---- revealing objects ----

t_jpatcher* patcher_of(object* obj) {
  // Finds the patcher an object lives in. The object itself is asked first; if it has none and is
  // a box, the object inside the box is asked. `inner != obj` skips a box that is its own object,
  // for which the lookup has just failed.
  const ConsoleWindowSyms& k = cwsyms();
  void* p = nullptr;
  if (object_obex_lookup(obj, k.P, &p) == 0 && live(p)) return static_cast<t_jpatcher*>(p);
  if (object_classname(obj) == k.newobj || (object_class(obj) && class_is_ui(object_class(obj)))) {
    object* inner = jbox_get_object(reinterpret_cast<t_jbox*>(obj));
    if (live(inner) && inner != obj && object_obex_lookup(inner, k.P, &p) == 0 && live(p))
      return static_cast<t_jpatcher*>(p);
  }
  return nullptr;
}

object* nth_view(t_jpatcher* p, long i) {
  // The index travels in a pointer-sized argument, as object_method passes its arguments untyped.
  return static_cast<object*>(object_method(p, cwsyms().getnthview, reinterpret_cast<void*>(i)));
}

// The view the patcher's associated object opens for it, if any.
object* assoc_view(t_jpatcher* p) {
  const ConsoleWindowSyms& k = cwsyms();
  // Both messages are looked up before they are sent, since neither the patcher nor its associated
  // object is certain to understand them.
  if (!zgetfn(p, k.getassoc)) return nullptr;
  auto* assoc = static_cast<object*>(object_method(p, k.getassoc));
  if (!live(assoc) || !zgetfn(assoc, k.openassoc)) return nullptr;
  auto* v = static_cast<object*>(object_method(assoc, k.openassoc, p));
  return live(v) ? v : nullptr;
}

void long_atoms_objects(std::vector<atom>& out, long count, object** objects) {
  for (long i = 0; i < count; ++i) {
    atom a;
    atom_setobj(&a, objects[i]);
    out.push_back(a);
  }
}

}  // namespace

// ---- the exported functions ----

object* object_reveal(object* obj, long show) {
  const ConsoleWindowSyms& k = cwsyms();
  if (!live(obj)) return nullptr;
  t_jpatcher* p = patcher_of(obj);
  if (!p) return nullptr;
  // Without `show` nothing is opened: the answer is the first view the patcher already has, or
  // null.
  if (!show) return jpatcher_get_firstview(p);
  object* view = nullptr;
  if (jpatcher_containedwithin(p, k.bpatcher, 1)) {
    object* remembered = nullptr;
    const long n = zgetfn(p, k.numviews) ? long(reinterpret_cast<intptr_t>(
                                               object_method(p, k.numviews)))
                                         : 0;
    // Looks for a view that is not inside a bpatcher and remembers the first that is. With views A
    // (in a bpatcher) and B (a window of its own), A is remembered and B chosen. With A alone, an
    // associated view or a new patcher view is tried first, and A is the last resort.
    for (long i = 0; i < n && !view; ++i) {
      object* v = nth_view(p, i);
      if (!live(v)) continue;
      object* holder = zgetfn(v, k.getholder) ? static_cast<object*>(object_method(v, k.getholder))
                                              : nullptr;
      if (live(holder) && object_classname(holder) == k.bpatcher_holder) {
        if (!remembered) remembered = v;
      } else {
        view = v;
      }
    }
    if (!view) view = assoc_view(p);
    if (!view) {
      atom a;
      atom_setobj(&a, p);
      view = static_cast<object*>(object_new_typed(k.nobox, k.patcherview, 1, &a));
    }
    if (!view) view = remembered;
  } else {
    view = jpatcher_get_firstview(p);
  }
  // A view opened by the associated object takes precedence over whatever was found above.
  if (object* v = assoc_view(p)) view = v;
  // No view at all: the patcher is asked to open itself, and its answer is returned without
  // sending "vis".
  if (!view) return jpatcher_vis_imp(p, 1);
  object_method(view, k.vis);
  return view;
}

void object_tinge(object* view, long count, object** objects, atom* a) {
  const ConsoleWindowSyms& k = cwsyms();
  if (!live(view) || !zgetfn(view, k.tinge) || count <= 0 || !objects) return;
  // The message carries the objects, then the optional atom, then the integers 1, 1 and 0, so two
  // objects with an atom make 6 arguments. The receiver depends on this order.
  std::vector<atom> args;
  long_atoms_objects(args, count, objects);
  if (a) args.push_back(*a);
  for (long n : {1, 1, 0}) {
    atom v;
    atom_setlong(&v, n);
    args.push_back(v);
  }
  object_method_typed(view, k.tinge, long(args.size()), args.data(), nullptr);
}

void object_show(long count, object** objects, atom* a) {
  if (count <= 0 || !objects) return;
  // The view is chosen by the first object alone; the others are passed to that same view.
  if (object* view = object_reveal(objects[0], 1)) object_tinge(view, count, objects, a);
}

void object_show_ifvisible(long count, object** objects, atom* a) {
  if (count <= 0 || !objects) return;
  // Passing 0 keeps object_reveal from opening anything, so an object whose patcher has no view is
  // skipped.
  if (object* view = object_reveal(objects[0], 0)) object_tinge(view, count, objects, a);
}

void object_inspect(long count, object** objects) {
  const ConsoleWindowSyms& k = cwsyms();
  if (count <= 0 || !objects) return;
  object* view = object_reveal(objects[0], 1);
  if (!live(view) || !zgetfn(view, k.inspector)) return;
  std::vector<atom> boxes;
  for (long i = 0; i < count; ++i) {
    void* box = nullptr;
    // The inspector is given boxes, not objects. Dead objects and those without a live box are
    // passed over, so the list may be shorter than `count`.
    if (live(objects[i]) && object_obex_lookup(objects[i], k.B, &box) == 0 && live(box)) {
      atom b;
      atom_setobj(&b, box);
      boxes.push_back(b);
    }
  }
  object_method_typed(view, k.inspector, long(boxes.size()), boxes.data(), nullptr);
}

// ---- the console's life ----

object* jzubwindow_makeviewforpatcher(t_jpatcher* p, symbol* s) {
  const ConsoleWindowSyms& k = cwsyms();
  // Makes the console if there is none, so callers need not do so first.
  t_zubconsole* x = window_of(zub::console_window_make());
  if (!x || !live(p)) return nullptr;
  atom args[2];
  atom_setobj(&args[0], p);
  long n = 1;
  // The symbol is passed on when given, which makes the argument count 1 or 2.
  if (s) atom_setsym(&args[n++], s);
  auto* view = static_cast<object*>(object_new_typed(k.nobox, k.patcherview, n, args));
  if (!view) return nullptr;
  // Sends "imbed" once for the console's own patcher; views of other patchers and later views of
  // this one do not repeat it.
  if (p == x->patcher && !x->firstview) {
    x->firstview = 1;
    jpatcher_patchernotify(p, k.imbed);
  }
  atom owner;
  atom_setobj(&owner, x);
  object_attr_setvalueof(view, k.owner, 1, &owner);
  object_attr_setlong(view, k.listwindow, 0);
  // Attached and listed together: forget_view undoes the listing, and its callers undo the
  // attachment.
  object_attach_byptr_register(x, view, k.nobox);
  x->views->push_back(view);
  return view;
}

void jzubwindow_show() {
  const ConsoleWindowSyms& k = cwsyms();
  t_zubconsole* x = window_of(zub::console_window_make());
  if (!x) return;
  // Closing the window's last view freed the patcher: it is made again.
  if (!live(x->patcher)) {
    x->patcher = make_patcher(x, g_rect, false);
    if (!x->patcher) return;
    object_attach_byptr_register(x, x->patcher, k.nobox);
  }
  object* view = jpatcher_get_firstview(x->patcher);
  if (!live(view)) {
    // The saved widths are applied just before a new view is made; an open view keeps the widths
    // it has.
    if (x->settings && dataview_of(x)) jdataview_restorecolumnwidths(dataview_of(x), x->settings);
    view = jzubwindow_makeviewforpatcher(x->patcher, nullptr);
  }
  jpatcher_vis_imp(x->patcher, 1);
  if (live(view)) {
    x->windowview = view;
    // The view may have been opened by someone other than jzubwindow_makeviewforpatcher. It is
    // then given its owner, attached and listed here, as that function would have done.
    if (!has_view(x, view)) {
      atom owner;
      atom_setobj(&owner, x);
      object_attr_setvalueof(view, k.owner, 1, &owner);
      object_attach_byptr_register(x, view, k.nobox);
      x->views->push_back(view);
    }
    // The box's data view joins the view (once, whoever asks first).
    if (x->box) viewerbox_newpatcherview(x->box, view);
  }
  preferences_setlong("zubatstartup", 1);
}

void jzubwindow_clearwindow() {
  zub::console_window_make();
  defer_low(nullptr, zub::to_method(+[](void*, symbol*, long, atom*) {
              // The clearing runs later, so the window is looked up again at that moment instead
              // of being captured; it may have been freed in between.
              if (t_zubconsole* x = live_window()) clearall(x);
            }),
            nullptr, 0, nullptr);
}

void jzubwindow_shutdown() {
  t_zubconsole* x = live_window();
  if (!x) return;
  // The widths must be read while the views still exist. The window is then freed before the sink,
  // because the sink's freeing also frees the rows that the table refers to.
  write_settings(x);
  if (x->settings) preferences_writedictionary(x->settings, kSettingsFile);
  zub::console_window_free();
  jzubwindow_free();
}

void jzubwindow_setfont(object* console, symbol* name, double size) {
  // A null name or a size of 0 keeps the present value, so either can be changed alone. The
  // settings are stored even without a window and are used when one is made.
  if (name) g_fontname = name;
  if (size > 0) g_fontsize = size;
  t_zubconsole* x = live(console) ? window_of(console) : live_window();
  if (!x || !dataview_of(x)) return;
  t_jdataview* dv = dataview_of(x);
  jdataview_setfontname(dv, fontname());
  jdataview_setfontsize(dv, g_fontsize);
  // The row height depends on the font, so it is worked out again by the same rule as in
  // viewer_new.
  x->viewer->rowheight = std::round(font_height(fontname(), g_fontsize) * 1.5);
  jdataview_setheight(dv, long(x->viewer->rowheight));
}

namespace zub {

object* console_window() { return reinterpret_cast<object*>(live_window()); }

t_jpatcher* console_patcher() {
  t_zubconsole* x = live_window();
  return x ? x->patcher : nullptr;
}

_jdataview* console_dataview() {
  t_zubconsole* x = live_window();
  return x ? dataview_of(x) : nullptr;
}

object* console_viewerbox() {
  t_zubconsole* x = live_window();
  return x ? reinterpret_cast<object*>(x->box) : nullptr;
}

object* console_window_make() {
  // Registers the classes on demand, so the console can be made without a separate start-up call.
  // An existing window is returned as it is.
  jzubwindow_initclass();
  if (t_zubconsole* x = live_window()) return reinterpret_cast<object*>(x);
  return reinterpret_cast<object*>(make_window());
}

void console_window_free() {
  t_zubconsole* x = live_window();
  if (!x) return;
  // Cleared before the object is freed, so that live_window answers null to code that runs during
  // the teardown.
  g_window = nullptr;
  object_free(x);
}

ConsoleRowColors console_rowcolors(postrow* row, bool odd, bool selected) {
  t_zubviewer* x = console_viewer();
  // Without a window there are no colours to give, and the result has zero in its fields.
  if (!x) return ConsoleRowColors{};
  return rowcolors(x, row, odd, selected);
}

t_jrgba console_namedcolor(const char* name) {
  t_zubviewer* x = console_viewer();
  if (!x) return t_jrgba{};
  // Ties the colour names to the viewer's fields, in step with viewer_readcolors; a colour added
  // there needs a line here. An unknown name gives the same zero colour as a missing window.
  const std::pair<const char*, t_jrgba*> roles[] = {
      {"inspector_background", &x->rowcolor1},
      {"refbar_stripe2", &x->rowcolor2},
      {"zubwindow_errorbackground", &x->errorbackground},
      {"zubwindow_warningtext", &x->warningtext},
      {"zubwindow_bugtext", &x->bugtext},
      {"zubwindow_selection_background", &x->selectionbackground},
      {"zubwindow_posttext", &x->posttext},
      {"zubwindow_postobject", &x->namecolor},
      {"toolbar_enabled_on", &x->namehighlight},
      {"zubwindow_errortext", &x->errortext},
  };
  for (const auto& [n, c] : roles)
    if (std::strcmp(n, name) == 0) return *c;
  return t_jrgba{};
}

std::string console_rowtext(postrow* const* rows, long count) {
  std::string out;
  for (long i = 0; rows && i < count; ++i) {
    // The line feed stands between rows and not after the last: two rows give "a: x\nb: y". A null
    // entry leaves an empty line.
    if (i) out.push_back('\n');
    append_row(out, rows[i]);
  }
  return out;
}

long console_rect_get(void*, void*, long* ac, atom** av) {
  t_rect r = g_rect;
  // An open window answers with its present rectangle, which may differ from the stored one until
  // it is closed.
  if (t_zubconsole* x = live_window(); x && live(x->windowview)) {
    t_rect v{};
    if (object_attr_get_rect(x->windowview, cwsyms().rect, &v) == 0) r = v;
  }
  return zub::patcher::attr_answer_rect(r, ac, av);
}

long console_rect_set(void*, void*, long ac, atom* av) {
  if (ac < 4 || !av) return -1;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = atom_getfloat(&av[i]);
    // Done before the clamp, which would let a NaN through because comparisons with it are false.
    // The values 50, NaN, 20 and 2e6 become x 50, y 0, width 100 and height 1e6.
    if (!std::isfinite(v[i])) v[i] = 0;
    v[i] = std::clamp(v[i], -1e6, 1e6);
  }
  // Changes the stored rectangle for the next time a patcher is made; a window already open is not
  // moved.
  g_rect = t_rect{v[0], v[1], std::max(v[2], 100.0), std::max(v[3], 100.0)};
  return 0;
}

t_rect console_storedrect() { return g_rect; }

}  // namespace zub

namespace {

long fontname_get(void*, void*, long* ac, atom** av) {
  return zub::patcher::attr_answer_sym(fontname(), ac, av);
}
long fontname_set(void*, void*, long ac, atom* av) {
  if (ac < 1 || !av || atom_gettype(av) != ATYPE_SYMBOL || !atom_getsym(av)) return 0;
  jzubwindow_setfont(nullptr, atom_getsym(av), 0);
  return 0;
}
long fontsize_get(void*, void*, long* ac, atom** av) {
  // The preference is a whole number, so a size of 12.5 reads as 12.
  return zub::patcher::attr_answer_long(long(g_fontsize), ac, av);
}
long fontsize_set(void*, void*, long ac, atom* av) {
  if (ac < 1 || !av) return 0;
  const double size = atom_getfloat(av);
  // A size that is not finite, not above 0 or not below 1000 is ignored, and 0 is returned all the
  // same.
  if (std::isfinite(size) && size > 0 && size < 1000) jzubwindow_setfont(nullptr, nullptr, size);
  return 0;
}

void define_preferences() {
  // Each setting has a getter and a setter here, so reading and writing a preference goes straight
  // to the process-wide values.
  preferences_define("zubwindow_rect", "atom", "Zub Window Location", "rect", "Windows", 0,
                     zub::to_method(&zub::console_rect_get), zub::to_method(&zub::console_rect_set),
                     PREFERENCES_FLAG_INVISIBLE);
  preferences_define("zubwindow_fontname", "symbol", "Zub Window Font Name", "font", "Windows", 0,
                     zub::to_method(&fontname_get), zub::to_method(&fontname_set),
                     PREFERENCES_FLAG_INVISIBLE);
  preferences_define("zubwindow_fontsize", "long", "Zub Window Font Size", "", "Windows", 0,
                     zub::to_method(&fontsize_get), zub::to_method(&fontsize_set),
                     PREFERENCES_FLAG_INVISIBLE);
}

void quit_task(void*) { jzubwindow_shutdown(); }

}  // namespace

// Runs its body once, with g_console_class as the mark, which is set after the viewer and box
// classes are registered. make_window needs all three classes.
void jzubwindow_initclass() {
  if (g_console_class) return;
  const ConsoleWindowSyms& k = cwsyms();
  // There is no constructor, as viewer_new allocates and fills the object itself. The message
  // names below are what the data view sends to its client.
  zubclass* c = class_new("zubviewer", nullptr, zub::to_method(&viewer_free),
                          long(sizeof(t_zubviewer)), nullptr, 0);
  zub::add_direct<&viewer_getcelltext>(c, "getcelltext");
  zub::add_direct<&viewer_getcelltextlength>(c, "getcelltextlength");
  zub::add_direct<&viewer_getcellvalue>(c, "getcellvalue");
  zub::add_direct<&viewer_getcelltooltip>(c, "getcelltooltip");
  zub::add_direct<&viewer_getrowobject>(c, "getrowobject");
  zub::add_direct<&viewer_cellclue>(c, "cellclue");
  zub::add_direct<&viewer_getrowcolor>(c, "getrowcolor");
  zub::add_direct<&viewer_getcelltextcolor>(c, "getcelltextcolor");
  zub::add_direct<&viewer_doubleclick>(c, "doubleclick");
  class_register(k.nobox, c);
  g_viewer_class = c;

  c = class_new("zubviewerbox", zub::to_method(&viewerbox_new), zub::to_method(&viewerbox_free),
                long(sizeof(t_zubviewerbox)), nullptr, ATYPE_GIMME, 0);
  // The box is built from a dictionary, which viewerbox_new fetches from its arguments.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  c->noinlet = 1;
  jbox_initclass(c, 0x142000);
  zub::add_direct<&viewerbox_newpatcherview>(c, "newpatcherview");
  zub::add_direct<&viewerbox_freepatcherview>(c, "freepatcherview");
  zub::add_direct<&viewerbox_notify>(c, "notify");
  class_addmethod(c, zub::to_method(&jdataview_containersizechange), "containersizechange",
                  ATYPE_CANT, 0);
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
  class_register(k.box, c);
  g_viewerbox_class = c;

  c = class_new("jzubwindow", nullptr, zub::to_method(&window_free), long(sizeof(t_zubconsole)),
                nullptr, 0);
  zub::add_direct<&window_notify>(c, "notify");
  zub::add_direct<&window_saveto>(c, "saveto");
  zub::add_direct<&window_patcherview_invis>(c, "patcherview_invis");
  zub::add_direct<&window_gettypelist>(c, "gettypelist");
  zub::add_direct<&window_getdeftype>(c, "getdeftype");
  zub::add_direct<&window_getdefext>(c, "getdefext");
  // Pairs a command's name with its action and with the function that says whether it is
  // available, so a new command needs one line in this table.
  struct Command {
    const char* name;
    zub_command_fn fn;
    zub_enabler_fn enabler;
  } commands[] = {
      {"cut", &cmd_cut, &has_selection},
      {"copy", &cmd_copy, &has_selection},
      {"clr", &cmd_clr, &has_selection},
      {"selectall", &cmd_selectall, &always},
      {"sortbytime", &cmd_sortbytime, &always},
      {"showonlyerrors", &cmd_showonlyerrors, &showonlyerrors_enabler},
      {"reveal", &cmd_reveal, &reveal_enabler},
      {"zubclearall", &cmd_zubclearall, &always},
  };
  for (const Command& cmd : commands)
    class_addcommand(c, zub::to_method(cmd.fn), zub::to_method(cmd.enabler), nullptr, cmd.name);
  // The selection can be read but not set through this attribute, which is why it has no setter.
  const long ro = ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET;
  class_addattr(c, attribute_new("selectedboxes", gensym("object"), ro,
                                 zub::to_method(&selectedboxes_get), nullptr));
  class_addattr(c, attribute_new("activeview", gensym("object"), 0,
                                 zub::to_method(&activeview_get), zub::to_method(&activeview_set)));
  class_register(k.nobox, c);
  g_console_class = c;

  // Skipped when no preferences class exists; the defaults at the top then stay in force until
  // something sets them.
  if (preferences_class()) define_preferences();
  if (!g_quittask) {
    // Guards the registration separately, so the shutdown task is installed once.
    g_quittask = true;
    quittask_install(zub::to_method(&quit_task), nullptr);
  }
}
