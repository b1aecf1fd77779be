/*
 * Keeps the settings of a data view and passes changes on to the views that draw it. Setters store
 * a value in t_jdataview, and many then broadcast a symbol from dvsyms, which the attached views
 * handle in list order. A view joins the list through jdataview_patchervis, which first brings it
 * up to date, and leaves it through jdataview_patcherinvis or its own destructor; jdataview_free
 * detaches those that remain. Scroll values are not stored here: they are read from the first view
 * and set on all of them.
 */
#include "ui/dataview/jdataview.h"

#include <cmath>
#include <mutex>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/internal.h"
#include "ui/dataview/services.h"
#include "ui/dataview/view.h"

namespace zub::dataview {

// Interns the symbols on the first call and hands out the same table from then on, so callers can
// compare by pointer. The initialisers must keep the order of the fields in DvSyms, as C++ demands
// of designated initialisers. A field name can differ from its text where the text is no valid
// identifier: onecellchanged stands for "1cellchanged" and default_section for "default".
const DvSyms& dvsyms() {
  static const DvSyms s{
      .empty = gensym(""),
      .update = gensym("update"),
      .insetchanged = gensym("insetchanged"),
      .numrowschanged = gensym("numrowschanged"),
      .columnadded = gensym("columnadded"),
      .columnadded_hidden = gensym("columnadded_hidden"),
      .columndeleted = gensym("columndeleted"),
      .columnnamechanged = gensym("columnnamechanged"),
      .rowheightchanged = gensym("rowheightchanged"),
      .columnwidthchanged = gensym("columnwidthchanged"),
      .columnminmaxchanged = gensym("columnminmaxchanged"),
      .hideablechanged = gensym("hideablechanged"),
      .visibilitychanged = gensym("visibilitychanged"),
      .sortablechanged = gensym("sortablechanged"),
      .draggablechanged = gensym("draggablechanged"),
      .fontnamechanged = gensym("fontnamechanged"),
      .fontsizechanged = gensym("fontsizechanged"),
      .canselectchanged = gensym("canselectchanged"),
      .showrow = gensym("showrow"),
      .selectcell = gensym("selectcell"),
      .onecellchanged = gensym("1cellchanged"),
      .columnchanged = gensym("columnchanged"),
      .rowchanged = gensym("rowchanged"),
      .cellschanged = gensym("cellschanged"),
      .rowcolorchanged = gensym("rowcolorchanged"),
      .sortcolumn = gensym("sortcolumn"),
      .resort = gensym("resort"),
      .rowenabled = gensym("rowenabled"),
      .cellenabled = gensym("cellenabled"),
      .editcell = gensym("editcell"),
      .keyfocuschanged = gensym("keyfocuschanged"),
      .borderchanged = gensym("borderchanged"),
      .wantfree = gensym("wantfree"),
      .showallcolumns = gensym("showallcolumns"),
      .usecharheight = gensym("usecharheight"),
      .columnheaderheightchanged = gensym("columnheaderheightchanged"),
      .getcelltext = gensym("getcelltext"),
      .getcelltextlength = gensym("getcelltextlength"),
      .getcellunitsyms = gensym("getcellunitsyms"),
      .getcellvalue = gensym("getcellvalue"),
      .getcellmenu = gensym("getcellmenu"),
      .getcelltooltip = gensym("getcelltooltip"),
      .getcellicon = gensym("getcellicon"),
      .getcellfiletypes = gensym("getcellfiletypes"),
      .getcellfilterval = gensym("getcellfilterval"),
      .getcelldescription = gensym("getcelldescription"),
      .getcelleditable = gensym("getcelleditable"),
      .getcellindentlevel = gensym("getcellindentlevel"),
      .getcellcolor = gensym("getcellcolor"),
      .getrowcolor = gensym("getrowcolor"),
      .getrowobject = gensym("getrowobject"),
      .selected = gensym("selected"),
      .selectedrow = gensym("selectedrow"),
      .doubleclick = gensym("doubleclick"),
      .contextualclick = gensym("contextualclick"),
      .sortdata = gensym("sortdata"),
      .dragreceiver = gensym("dragreceiver"),
      .getfonttarget = gensym("getfonttarget"),
      .set = gensym("set"),
      .show = gensym("show"),
      .modal = gensym("modal"),
      .containersizechange = gensym("containersizechange"),
      .setcontainedcomponent = gensym("setcontainedcomponent"),
      .default_section = gensym("default"),
  };
  return s;
}

namespace {

// Null until jdataview_initclass succeeds; jdataview_new returns null as long as it is.
zubclass* g_dataview_class = nullptr;
std::once_flag g_dataview_once;

// The program-wide colours, read from the named interface colours when the first data view is
// made; without a named colour, these values stand.
struct DefaultColours {
  t_jrgba rowcolor1{1.0, 1.0, 1.0, 1.0};
  t_jrgba rowcolor2{0.94, 0.94, 0.94, 1.0};
  t_jrgba selectcolor{0.72, 0.80, 0.93, 1.0};
  t_jrgba celltext{0.0, 0.0, 0.0, 1.0};
};

// The local static is filled once, on first use, even if two threads arrive together. Later data
// views start from the same values, so a named colour that changes afterwards does not reach them.
DefaultColours& default_colours() {
  static DefaultColours c = [] {
    DefaultColours d;
    auto lookup = hook(&DataViewServices::jcolor_getcolor);
    lookup(gensym("inspector_background"), &d.rowcolor1);
    lookup(gensym("refbar_stripe2"), &d.rowcolor2);
    lookup(gensym("inspector_selectedrow"), &d.selectcolor);
    lookup(gensym("zubwindow_posttext"), &d.celltext);
    return d;
  }();
  return c;
}

// Tests for non-zero instead of casting: 256 gives 1, where a plain cast to char would give 0.
char flag(long way) { return way ? 1 : 0; }

// Does nothing if either side is null, so the colour setters and getters can pass on a caller's
// pointer unchecked.
void copy_colour(t_jrgba* to, const t_jrgba* from) {
  if (to && from) *to = *from;
}

// The class's direct methods.
void dv_showhidden(t_jdataview* x) { jdataview_show_hidden_columns(x); }
void dv_notifycomponents(t_jdataview* x, symbol* s, void* data) {
  jdataview_notifycomponents(x, s, data);
}
long dv_getheight(t_jdataview* x) { return jdataview_getheight(x); }

// The callback of the cellschanged qelem made in jdataview_new. It passes no data, so the views
// are told of a change but not of which cells.
void cellschanged_run(t_jdataview* x) { broadcast(x, dvsyms().cellschanged, nullptr); }

// The view's bar values, or -1.
long scroll_values(t_jdataview* x, bool horizontal, double* min, double* max, double* start,
                   double* size) {
  // Only the first view is asked, even when several are open. On -1 the caller's variables are
  // left untouched, and a null pointer skips that value.
  View* v = first_view(x);
  ScrollValues values;
  if (!v || !v->get_scroll_values(horizontal, &values)) return -1;
  if (min) *min = values.min;
  if (max) *max = values.max;
  if (start) *start = values.start;
  if (size) *size = values.size;
  return 0;
}

void set_scroll_values(t_jdataview* x, bool horizontal, double start, double size) {
  // Setting goes to all the views, unlike reading, which asks only the first.
  for (View* v : data_views(x)) v->set_scroll_values(horizontal, start, size);
}

// A size from outside, made sound: NaN is 0, and it stays within 0..1,000,000.
double sound_size(double v) {
  // NaN needs its own test: both comparisons below are false for it, so it would otherwise pass
  // through unchanged.
  if (std::isnan(v)) return 0;
  return v < 0 ? 0 : (v > 1e6 ? 1e6 : v);
}

}  // namespace

const t_jrgba& default_celltextcolor() { return default_colours().celltext; }

// Returns a copy of the list, so a view can leave while a caller walks it. The pointers are
// borrowed and may go stale during such a walk; broadcast checks for that.
std::vector<View*> data_views(t_jdataview* x) {
  std::vector<View*> views;
  if (!x || !x->components) return views;
  int32_t n = linklist_getsize(x->components);
  if (n <= 0) return views;
  std::vector<void*> items(size_t(n), nullptr);
  int32_t got = linklist_makearray(x->components, items.data(), n);
  for (int32_t i = 0; i < got; ++i)
    if (items[size_t(i)]) views.push_back(static_cast<View*>(items[size_t(i)]));
  return views;
}

View* first_view(t_jdataview* x) {
  if (!x || !x->components) return nullptr;
  void* v = linklist_getindex(x->components, 0);
  return static_cast<View*>(v);
}

// A null patcherview matches the first view in the list.
View* view_for(t_jdataview* x, object* patcherview) {
  for (View* v : data_views(x))
    if (!patcherview || v->patcherview() == patcherview) return v;
  return nullptr;
}

// A view destroyed while still attached takes itself out of the list, so no later broadcast
// reaches freed memory. It needs the data view to be alive, which is why jdataview_free detaches
// the views first.
View::~View() {
  if (dataview_ && dataview_->components) linklist_chuckobject(dataview_->components, this);
}

// Walks a copy of the list and looks each view up in the live list before calling it. With A and B
// attached, if A's handler removes B, B is skipped. A view added during the walk does not hear
// this notification. A data view without a list, as during the later steps of jdataview_free,
// sends nothing.
void broadcast(t_jdataview* x, symbol* s, void* data) {
  if (!x || !x->components) return;
  std::vector<View*> views = data_views(x);
  for (View* v : views) {
    // A view may leave the list while another one handles the notification.
    if (views.size() > 1 && linklist_objptr2index(x->components, v) < 0) continue;
    v->handleNotification(x, s, data);
  }
}

}  // namespace zub::dataview

using namespace zub::dataview;

void jdataview_initclass() {
  // Runs once for the whole program, and the column class is built before the data view class. If
  // class_new fails, the class stays null and is not tried again.
  std::call_once(g_dataview_once, [] {
    indexmap_initclass();
    jcolumn_initclass();
    zubclass* c = class_new("jdataview", zub::to_method(&jdataview_new),
                            zub::to_method(&jdataview_free), long(sizeof(t_jdataview)), nullptr,
                            0);
    if (!c) return;
    zub::add_direct<&dv_showhidden>(c, "showhidden");
    zub::add_direct<&dv_notifycomponents>(c, "notifycomponents");
    zub::add_direct<&dv_getheight>(c, "getheight");
    class_register(gensym("nobox"), c);
    g_dataview_class = c;
  });
}

// Makes a data view with no client, columns or views, and with one section. Returns null if the
// class or any of the containers cannot be made.
t_jdataview* jdataview_new(void) {
  jdataview_initclass();
  if (!g_dataview_class) return nullptr;
  auto* x = static_cast<t_jdataview*>(object_alloc(g_dataview_class));
  if (!x) return nullptr;
  const DefaultColours& colours = default_colours();
  x->components = linklist_new();
  linklist_flags(x->components, LINKLIST_NOMESSAGES);
  x->client = nullptr;
  x->colsbyname = hashtab_new(0);
  // The two tables only refer to columns; without HASHTAB_NOFREE a column could be freed through a
  // table as well as through the list.
  hashtab_flags(x->colsbyname, HASHTAB_NOFREE);
  x->colsbyid = hashtab_new(0);
  hashtab_flags(x->colsbyid, HASHTAB_NOFREE);
  x->columns = linklist_new();
  x->numcolumns = 0;
  x->rowheight = 18;
  x->rowcolor1 = colours.rowcolor1;
  x->rowcolor2 = colours.rowcolor2;
  x->selectcolor = colours.selectcolor;
  x->bordercolor = t_jrgba{0, 0, 0, 1};
  x->bordercolorset = 0;
  x->canselectmultiple = 0;
  x->inset = 0;
  x->autosizeright = x->autosizebottom = 0;
  x->dragenabled = 0;
  // Only the starting value; jdataview_setfontname replaces it.
  x->fontname = zub::hook(&DataViewServices::systemfontsym)();
  x->fontsize = 14;
  x->columnheadercluemsg = nullptr;
  x->autosizerightcolumn = 0;
  x->customselectcolor = 0;
  x->cellschanged = qelem_new(x, zub::to_method(&cellschanged_run));
  x->columnheaderheight = 22;
  x->drawgrid = 1;
  x->rowinsettop = x->rowinsetbottom = 0;
  x->borderthickness = 0;
  x->keyfocusable = 1;
  x->enabledeletekey = 0;
  x->usegradient = 0;
  x->incellchange = 0;
  x->hscrollvisible = x->vscrollvisible = 1;
  x->scrollvisibilityset = 0;
  x->overridefocus = 0;
  x->usesystemfont = 1;
  x->searchcolumn = x->returnkeycolumn = nullptr;
  x->navcache = nullptr;
  x->usecharheightfont = 0;
  x->sections = linklist_new();
  linklist_flags(x->sections, LINKLIST_NOMESSAGES);
  x->paintcellseparator = 0;
  x->pendingsortcolumn = nullptr;
  x->headersolidcolor = 0;
  x->headerbgcolor = t_jrgba{0.8, 0.8, 0.8, 0.0};
  x->headertextcolor = t_jrgba{0, 0, 0, 1};
  x->context = nullptr;
  x->rowchanges = 0;
  // object_free leads to jdataview_free, the free method given to class_new, so a partly built
  // data view is taken down the same way as a finished one. The null tests there matter for this
  // case.
  if (!x->components || !x->colsbyname || !x->colsbyid || !x->columns || !x->sections ||
      !x->cellschanged) {
    object_free(x);
    return nullptr;
  }
  // Even an empty data view has this section, open and without a header. It is appended without a
  // notification, as no view can be attached yet.
  t_jdv_section* s = section_new(dvsyms().default_section, nullptr, nullptr, true, false);
  if (!s) {
    object_free(x);
    return nullptr;
  }
  linklist_append(x->sections, s);
  return x;
}

// Takes the data view apart in a fixed order: views are told and detached while the struct is
// still whole enough to read, then the columns go, then the qelem, the sections and the cache.
// Each pointer is set to null once its object is gone, so later steps and helpers that test it
// find nothing.
void jdataview_free(t_jdataview* x) {
  if (!x) return;
  // With this table gone, column_named returns null, so a view that handles wantfree below can no
  // longer find a column by name.
  if (x->colsbyname) hashtab_chuck(x->colsbyname);
  x->colsbyname = nullptr;
  if (x->incellchange) broadcast(x, dvsyms().wantfree, nullptr);
  // Views outlive the data view (their owners delete them): none may reach it again.
  for (View* v : data_views(x)) v->detach();
  // The views belong to their owners, so the list is dropped without freeing them.
  if (x->components) linklist_chuck(x->components);
  x->components = nullptr;
  if (x->colsbyid) hashtab_chuck(x->colsbyid);
  x->colsbyid = nullptr;
  // Cleared before the columns are freed, so none of the three is left pointing at a dead column.
  x->searchcolumn = x->returnkeycolumn = x->pendingsortcolumn = nullptr;
  if (x->columns) object_free(x->columns);
  x->columns = nullptr;
  x->numcolumns = 0;
  // The qelem holds x as its argument, so it has to go before the memory of the data view does.
  if (x->cellschanged) qelem_free(x->cellschanged);
  x->cellschanged = nullptr;
  // The sections are freed one by one through section_free; the list is then dropped without
  // touching them again.
  for (t_jdv_section* s : sections_of(x)) section_free(s);
  if (x->sections) linklist_chuck(x->sections);
  x->sections = nullptr;
  navcache_free(x);
}

void jdataview_setclient(t_jdataview* x, object* client) { x->client = client; }
object* jdataview_getclient(t_jdataview* x) { return x->client; }

// Makes the view through the service hook and attaches it. When the hook gives none, nothing
// changes.
void jdataview_patchervis(t_jdataview* x, object* patcherview, object* box) {
  View* v = zub::hook(&DataViewServices::make_view)(x, patcherview, box);
  if (v) jdataview_patchervis_view(x, patcherview, box, v);
}

// Attaches a view that already exists. It is brought up to date and given its place in the patcher
// view before it joins the list, so broadcasts reach it only once it is ready.
void zub::dataview::jdataview_patchervis_view(t_jdataview* x, object* patcherview, object* box,
                                              View* v) {
  const DvSyms& s = dvsyms();
  if (!v) return;
  // Sent ahead of the other notifications, so the view knows how to measure the font before it
  // hears of row height and font.
  if (x->usecharheightfont) v->handleNotification(x, s.usecharheight, nullptr);
  v->patchervis(patcherview);
  // The component is handed over only when there is a patcher view to take it and a component to
  // give.
  if (patcherview && v->component())
    object_method(patcherview, s.setcontainedcomponent, box, v->component());
  // Called on the view directly, because it is not in the list yet and a broadcast would disturb
  // only the others. A new setting that views learn through a notification needs its symbol here
  // too, or views opened later miss it.
  for (symbol* n : {s.rowheightchanged, s.fontnamechanged, s.fontsizechanged, s.canselectchanged,
                    s.update, s.keyfocuschanged, s.borderchanged})
    v->handleNotification(x, n, nullptr);
  linklist_append(x->components, v);
  // Without an earlier call to jdataview_setscrollvisible the view keeps its own choice of scroll
  // bars.
  if (x->scrollvisibilityset) v->set_scroll_visible(x->vscrollvisible, x->hscrollvisible);
  // A sort left waiting is passed to the first view that attaches. The pointer is cleared before
  // the call, so the sort is sent once even if the handler attaches another view.
  if (t_jcolumn* c = x->pendingsortcolumn) {
    x->pendingsortcolumn = nullptr;
    v->handleNotification(x, s.sortcolumn, c);
  }
}

// The view hears patcherinvis while it is still attached and listed, and only then loses its link
// to the data view.
void jdataview_patcherinvis(t_jdataview* x, object* patcherview) {
  View* v = view_for(x, patcherview);
  if (!v) return;
  v->patcherinvis(patcherview);
  linklist_chuckobject(x->components, v);
  // The component lives on until its owner deletes it, perhaps after the data view is freed:
  // out of the list it must not reach the data view again.
  v->detach();
}

void jdataview_obscuring(t_jdataview* x, object* patcherview) {
  if (View* v = view_for(x, patcherview)) v->obscuring(patcherview, true);
}

void jdataview_setheight(t_jdataview* x, long height) {
  x->rowheight = double(height);
  broadcast(x, dvsyms().rowheightchanged, nullptr);
}

long jdataview_getheight(t_jdataview* x) {
  // Converting a double outside the range of long is undefined, so the value is limited first. The
  // fraction is cut off: 18.7 gives 18.
  return long(sound_size(x->rowheight));
}

void jdataview_setcolumnheaderheight(t_jdataview* x, double height) {
  x->columnheaderheight = height;
  broadcast(x, dvsyms().columnheaderheightchanged, nullptr);
}
double jdataview_getcolumnheaderheight(t_jdataview* x) { return x->columnheaderheight; }

// A null colour keeps the old one, yet the views are notified all the same. The other row colour
// and the selection colour work alike.
void jdataview_setrowcolor1(t_jdataview* x, t_jrgba* c) {
  copy_colour(&x->rowcolor1, c);
  broadcast(x, dvsyms().rowcolorchanged, nullptr);
}
void jdataview_setrowcolor2(t_jdataview* x, t_jrgba* c) {
  copy_colour(&x->rowcolor2, c);
  broadcast(x, dvsyms().rowcolorchanged, nullptr);
}
void jdataview_setselectcolor(t_jdataview* x, t_jrgba* c) {
  copy_colour(&x->selectcolor, c);
  broadcast(x, dvsyms().rowcolorchanged, nullptr);
}
void jdataview_getselectcolor(t_jdataview* x, t_jrgba* c) { copy_colour(c, &x->selectcolor); }

// Stored without a notification, as are several other flags below, so open views are not told of
// the change.
void jdataview_setusegradient(t_jdataview* x, long way) { x->usegradient = flag(way); }
long jdataview_getusegradient(t_jdataview* x) { return x->usegradient; }

void jdataview_setcanselectmultiple(t_jdataview* x, long way) {
  x->canselectmultiple = flag(way);
  broadcast(x, dvsyms().canselectchanged, nullptr);
}
long jdataview_getcanselectmultiple(t_jdataview* x) { return x->canselectmultiple; }

long jdataview_getinset(t_jdataview* x) { return x->inset; }

void jdataview_setautosizeright(t_jdataview* x, long way) { x->autosizeright = flag(way); }
void jdataview_setautosizebottom(t_jdataview* x, long way) { x->autosizebottom = flag(way); }
void jdataview_setautosizerightcolumn(t_jdataview* x, long way) {
  x->autosizerightcolumn = flag(way);
}
long jdataview_getautosizerightcolumn(t_jdataview* x) { return x->autosizerightcolumn; }

void jdataview_setcontext(t_jdataview* x, void* context) { x->context = context; }
void* jdataview_getcontext(t_jdataview* x) { return x->context; }

void jdataview_setborderthickness(t_jdataview* x, long thickness) {
  // Limited before the cast, since a long can hold more than int32_t: -3 becomes 0.
  x->borderthickness = int32_t(thickness < 0 ? 0 : (thickness > 1000000 ? 1000000 : thickness));
  broadcast(x, dvsyms().borderchanged, nullptr);
}
long jdataview_getborderthickness(t_jdataview* x) { return x->borderthickness; }

void jdataview_setbordercolor(t_jdataview* x, t_jrgba* c) {
  // bordercolorset records that a colour was given, which is what jdataview_getbordercolor
  // reports. A null colour leaves both fields alone.
  if (c) {
    x->bordercolor = *c;
    x->bordercolorset = 1;
  }
  broadcast(x, dvsyms().borderchanged, nullptr);
}

long jdataview_getbordercolor(t_jdataview* x, t_jrgba* c) {
  // Returns 0 and leaves the caller's colour untouched until a border colour has been set,
  // although bordercolor itself holds black from the start.
  if (!x->bordercolorset) return 0;
  copy_colour(c, &x->bordercolor);
  return 1;
}

void jdataview_setkeyfocusable(t_jdataview* x, long way) {
  x->keyfocusable = flag(way);
  broadcast(x, dvsyms().keyfocuschanged, nullptr);
}
long jdataview_getkeyfocusable(t_jdataview* x) { return x->keyfocusable; }

void jdataview_setenabledeletekey(t_jdataview* x, long way) { x->enabledeletekey = flag(way); }
long jdataview_getenabledeletekey(t_jdataview* x) { return x->enabledeletekey; }

void jdataview_setcolumnheadercluemsg(t_jdataview* x, symbol* msg) {
  x->columnheadercluemsg = msg;
}
void jdataview_setusecharheightfont(t_jdataview* x, long way) { x->usecharheightfont = flag(way); }

void jdataview_setdrawgrid(t_jdataview* x, long way) { x->drawgrid = flag(way); }
long jdataview_getdrawgrid(t_jdataview* x) { return x->drawgrid; }

void jdataview_setrowinset(t_jdataview* x, long inset) {
  // One value serves both top and bottom. Negative insets are kept, down to -1,000,000.
  int32_t v = int32_t(inset < -1000000 ? -1000000 : (inset > 1000000 ? 1000000 : inset));
  x->rowinsettop = x->rowinsetbottom = v;
}
void jdataview_getrowinset(t_jdataview* x, long* top, long* bottom) {
  if (top) *top = x->rowinsettop;
  if (bottom) *bottom = x->rowinsetbottom;
}

void jdataview_setdragenabled(t_jdataview* x, long way) { x->dragenabled = flag(way); }
long jdataview_getdragenabled(t_jdataview* x) { return x->dragenabled; }

void jdataview_setcustomselectcolor(t_jdataview* x, long way) { x->customselectcolor = flag(way); }
long jdataview_getcustomselectcolor(t_jdataview* x) { return x->customselectcolor; }

void jdataview_setpaintcellseparator(t_jdataview* x, long way) {
  x->paintcellseparator = flag(way);
}
long jdataview_getpaintcellseparator(t_jdataview* x) { return x->paintcellseparator; }

void jdataview_setfontname(t_jdataview* x, symbol* name) {
  // A null name keeps the current font, but the views are still notified.
  if (name) x->fontname = name;
  broadcast(x, dvsyms().fontnamechanged, nullptr);
}
symbol* jdataview_getfontname(t_jdataview* x) { return x->fontname; }

void jdataview_setfontsize(t_jdataview* x, double size) {
  x->fontsize = size;
  broadcast(x, dvsyms().fontsizechanged, nullptr);
}
double jdataview_getfontsize(t_jdataview* x) { return x->fontsize; }

void jdataview_setusesystemfont(t_jdataview* x, long way) { x->usesystemfont = flag(way); }
long jdataview_getusesystemfont(t_jdataview* x) { return x->usesystemfont; }

void jdataview_setoverridefocus(t_jdataview* x, long way) { x->overridefocus = flag(way); }
long jdataview_getoverridefocus(t_jdataview* x) { return x->overridefocus; }

void jdataview_setsearchcolumn(t_jdataview* x, t_jcolumn* col) {
  // The type-ahead cache holds for one search column only, so a change of column drops it. Setting
  // the same column again keeps it.
  if (x->searchcolumn != col) navcache_free(x);
  x->searchcolumn = col;
}

void jdataview_setreturnkeycolumn(t_jdataview* x, t_jcolumn* col) { x->returnkeycolumn = col; }
t_jcolumn* jdataview_getreturnkeycolumn(t_jdataview* x) { return x->returnkeycolumn; }

void jdataview_setheadertextcolor(t_jdataview* x, t_jrgba* c) { copy_colour(&x->headertextcolor, c); }
void jdataview_getheadertextcolor(t_jdataview* x, t_jrgba* c) { copy_colour(c, &x->headertextcolor); }
void jdataview_getheaderbgcolor(t_jdataview* x, t_jrgba* c) { copy_colour(c, &x->headerbgcolor); }
long jdataview_getheadersolidcolor(t_jdataview* x) { return x->headersolidcolor; }

// Mind the order: vertical comes first here and in set_scroll_visible. The choice is also
// remembered, with scrollvisibilityset, so that views attached later receive it.
long jdataview_setscrollvisible(t_jdataview* x, long vertical, long horizontal) {
  x->vscrollvisible = flag(vertical);
  x->hscrollvisible = flag(horizontal);
  x->scrollvisibilityset = 1;
  for (View* v : data_views(x)) v->set_scroll_visible(vertical != 0, horizontal != 0);
  return 0;
}

long jdataview_gethorizscrollvalues(t_jdataview* x, double* min, double* max, double* start,
                                    double* size) {
  return scroll_values(x, true, min, max, start, size);
}
long jdataview_getvertscrollvalues(t_jdataview* x, double* min, double* max, double* start,
                                   double* size) {
  return scroll_values(x, false, min, max, start, size);
}
void jdataview_sethorizscrollvalues(t_jdataview* x, double start, double size) {
  set_scroll_values(x, true, start, size);
}
void jdataview_setvertscrollvalues(t_jdataview* x, double start, double size) {
  set_scroll_values(x, false, start, size);
}

long jdataview_containersize(t_jdataview* x, object* box, double cw, double ch, double* w,
                             double* h) {
  // Returning 0 tells the caller that nothing follows the container and that w and h were not
  // written.
  if (!x->autosizeright && !x->autosizebottom) return 0;
  symbol* sel = dvsyms().containersizechange;
  // A box with its own containersizechange method decides the size. Method and target are fetched
  // separately, because the object that answers need not be the box itself.
  if (box && zgetfn(box, sel)) {
    method fn = object_method_direct_getmethod(box, sel);
    void* target = object_method_direct_getobject(box, sel);
    return zub::invoke<long>(fn, target, cw, ch, w, h, long(x->autosizeright),
                             long(x->autosizebottom));
  }
  // Without such a method, the full container size is used in the directions that follow it; the
  // other one is left as the caller had it.
  if (x->autosizeright && w) *w = cw;
  if (x->autosizebottom && h) *h = ch;
  return 1;
}

// Stretches a box from its own corner to the container's edge. With the box at x 30 and a
// container 400 wide, the width becomes 370; a container only 20 wide would give -10, which
// sound_size turns into 0.
long jdataview_containersizechange(object* box, double cw, double ch, double* w, double* h,
                                   long autoright, long autobottom) {
  t_rect r{0, 0, 0, 0};
  zub::hook(&DataViewServices::box_get_patching_rect)(box, &r);
  if (autoright) {
    r.width = sound_size(cw - r.x);
    if (w) *w = r.width;
  }
  if (autobottom) {
    r.height = sound_size(ch - r.y);
    if (h) *h = r.height;
  }
  // Both sizes are written together, so a direction that does not follow the container goes back
  // as it was read. A box of 200 by 100 with only autoright on keeps its height of 100.
  zub::hook(&DataViewServices::box_set_patching_size)(box, r.width, r.height);
  return 1;
}

void jdataview_entermodalstate(t_jdataview* x, long way) {
  // The state lives in the client's modal attribute, not in the data view, so without a client
  // nothing is recorded.
  if (x->client) object_attr_setchar(x->client, dvsyms().modal, int8_t(way ? 1 : 0));
}

// Passes the caller's symbol and data on unchecked; `data` must be what the views expect for that
// symbol, for instance a column for columnwidthchanged.
void jdataview_notifycomponents(t_jdataview* x, symbol* s, void* data) { broadcast(x, s, data); }

// Only asks the views to show the columns; the hidden field of the columns is not changed here.
void jdataview_show_hidden_columns(t_jdataview* x) {
  broadcast(x, dvsyms().showallcolumns, nullptr);
}
