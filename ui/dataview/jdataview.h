// The data view: a table of rows and columns whose content lives in another object, its client.
// The object "jdataview" keeps the table's shape and look (columns, sections of opaque row
// references, colours, fonts, heights, border, scrolling and focus settings) and never stores
// cell content: every cell's text, value, menu, colour and tooltip is asked of the client by
// message when needed, and what the user does to cells is reported to the client by message.
//
// A data view reaches what shows it only through views (ui/dataview/view.h): one per patcher view
// that shows the client's box, made through the window layer's seam and kept in the components
// list. Every change of shape or look is broadcast to the views as a notification symbol; each
// view passes it on to the objects attached to the data view.
//
// Threads: everything runs on the main thread, except that rows may be added and deleted, and
// redraws asked for, from any thread. A row change made elsewhere reaches the views on the main
// thread as "cellschanged"; a redraw asked for elsewhere is queued with the column's name and the
// row reference and resolved when it runs.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct hashtab;
struct linklist;
struct qelem;
struct _indexmap;
struct _jdataview;

namespace zub::dataview {
class View;
struct NavCache;
}  // namespace zub::dataview

// A column ("jcolumn", registered in "nobox"). Ids come from one counter for the whole program,
// from 1 up.
struct _jcolumn {
  object ob;
  symbol* name;
  _jdataview* dataview;
  int32_t id;
  int32_t width;
  int32_t maxwidth;
  int32_t minwidth;
  char autosize;
  symbol* label;
  symbol* customsort;
  char overridesort;
  symbol* custompaint;
  symbol* valuemsg;
  symbol* beginchangemsg;
  symbol* endchangemsg;
  symbol* rowcomponentmsg;
  symbol* custommenu_setmsg;
  symbol* custommenu_resultmsg;
  char sortable;
  int32_t initiallysorted;
  int32_t sortdirection;  // 1 ascending, 0 descending
  int32_t component;      // cell editor type, 0 none
  char hideable;
  char hidden;
  char numeric;
  char draggable;
  char casesensitive;
  char showinfobutton;
  void* reference;
  double indentspacing;
  symbol* insertbefore;
  symbol* cellcluemsg;
  symbol* celltextcolormsg;
  symbol* celltextstylemsg;
  symbol* cellentermsg;
  symbol* cellexitmsg;
  symbol* cellmovedmsg;
};
typedef _jcolumn t_jcolumn;

// One section: a name shown in its header, whether its rows show, whether it shows a header,
// and its row store.
struct _jdv_section {
  symbol* name;
  char open;
  char headervisible;
  _indexmap* rows;
  void* assoc;
  void* icon;  // an image surface, or none
};
typedef _jdv_section t_jdv_section;

// The cell of a cell notification: the row's position in its section, the column's id (-1 for
// an unknown column or a whole row), the section and, for "rowenabled" and "cellenabled", the
// flag.
struct _celldesc {
  int32_t row;
  int32_t col;
  t_jdv_section* section;
  long flag;
};
typedef _celldesc t_celldesc;

// The one sort record of the program, filled before each sort and handed to a client's
// "sortdata".
struct _jdv_sortrec {
  t_jcolumn* column;
  char direction;  // nonzero ascending
  object* client;
  _jdataview* dataview;
};
typedef _jdv_sortrec t_jdv_sortrec;

struct _jdataview {
  object ob;
  linklist* components;  // zub::dataview::View*, not owned, in the order they were made
  object* client;
  hashtab* colsbyname;  // symbol -> column
  hashtab* colsbyid;    // id -> column
  linklist* columns;    // insertion order; owns the columns
  int32_t numcolumns;
  double rowheight;
  t_jrgba rowcolor1;
  t_jrgba rowcolor2;
  t_jrgba selectcolor;
  t_jrgba bordercolor;
  char bordercolorset;
  char canselectmultiple;
  int32_t inset;
  char autosizeright;
  char autosizebottom;
  char dragenabled;
  symbol* fontname;
  double fontsize;
  symbol* columnheadercluemsg;
  char autosizerightcolumn;
  char customselectcolor;
  qelem* cellschanged;
  double columnheaderheight;
  char drawgrid;
  int32_t rowinsettop;
  int32_t rowinsetbottom;
  int32_t borderthickness;
  char keyfocusable;
  char enabledeletekey;
  char usegradient;
  char incellchange;
  char hscrollvisible;
  char vscrollvisible;
  char scrollvisibilityset;
  char overridefocus;
  char usesystemfont;
  t_jcolumn* searchcolumn;
  t_jcolumn* returnkeycolumn;
  zub::dataview::NavCache* navcache;
  char usecharheightfont;
  linklist* sections;  // t_jdv_section records, owned
  char paintcellseparator;
  t_jcolumn* pendingsortcolumn;
  char headersolidcolor;
  t_jrgba headerbgcolor;
  t_jrgba headertextcolor;
  void* context;
  // Counts every change of rows and sections (any thread), so that the type-ahead cache built
  // from them is known to be stale.
  uint64_t rowchanges;
};
typedef _jdataview t_jdataview;

// ---- The object (its class, settings and views) ----

// Builds and registers "jdataview" and "jcolumn" in "nobox" (once).
void jdataview_initclass();

ZUB_API t_jdataview* jdataview_new(void);
void jdataview_free(t_jdataview* x);
ZUB_API void jdataview_setclient(t_jdataview* x, object* client);
object* jdataview_getclient(t_jdataview* x);
ZUB_API void jdataview_patchervis(t_jdataview* x, object* patcherview, object* box);
ZUB_API void jdataview_patcherinvis(t_jdataview* x, object* patcherview);
void jdataview_obscuring(t_jdataview* x, object* patcherview);

ZUB_API void jdataview_setheight(t_jdataview* x, long height);
long jdataview_getheight(t_jdataview* x);
ZUB_API void jdataview_setcolumnheaderheight(t_jdataview* x, double height);
double jdataview_getcolumnheaderheight(t_jdataview* x);
ZUB_API void jdataview_setrowcolor1(t_jdataview* x, t_jrgba* c);
ZUB_API void jdataview_setrowcolor2(t_jdataview* x, t_jrgba* c);
ZUB_API void jdataview_setselectcolor(t_jdataview* x, t_jrgba* c);
void jdataview_getselectcolor(t_jdataview* x, t_jrgba* c);
ZUB_API void jdataview_setusegradient(t_jdataview* x, long way);
long jdataview_getusegradient(t_jdataview* x);
void jdataview_setcanselectmultiple(t_jdataview* x, long way);
long jdataview_getcanselectmultiple(t_jdataview* x);
long jdataview_getinset(t_jdataview* x);
ZUB_API void jdataview_setautosizeright(t_jdataview* x, long way);
ZUB_API void jdataview_setautosizebottom(t_jdataview* x, long way);
ZUB_API void jdataview_setautosizerightcolumn(t_jdataview* x, long way);
long jdataview_getautosizerightcolumn(t_jdataview* x);
void jdataview_setcontext(t_jdataview* x, void* context);
void* jdataview_getcontext(t_jdataview* x);
ZUB_API void jdataview_setborderthickness(t_jdataview* x, long thickness);
long jdataview_getborderthickness(t_jdataview* x);
ZUB_API void jdataview_setbordercolor(t_jdataview* x, t_jrgba* c);
long jdataview_getbordercolor(t_jdataview* x, t_jrgba* c);
ZUB_API void jdataview_setkeyfocusable(t_jdataview* x, long way);
long jdataview_getkeyfocusable(t_jdataview* x);
void jdataview_setenabledeletekey(t_jdataview* x, long way);
long jdataview_getenabledeletekey(t_jdataview* x);
ZUB_API void jdataview_setcolumnheadercluemsg(t_jdataview* x, symbol* msg);
ZUB_API void jdataview_setusecharheightfont(t_jdataview* x, long way);
ZUB_API void jdataview_setdrawgrid(t_jdataview* x, long way);
long jdataview_getdrawgrid(t_jdataview* x);
void jdataview_setrowinset(t_jdataview* x, long inset);
void jdataview_getrowinset(t_jdataview* x, long* top, long* bottom);
ZUB_API void jdataview_setdragenabled(t_jdataview* x, long way);
long jdataview_getdragenabled(t_jdataview* x);
ZUB_API void jdataview_setcustomselectcolor(t_jdataview* x, long way);
long jdataview_getcustomselectcolor(t_jdataview* x);
void jdataview_setpaintcellseparator(t_jdataview* x, long way);
long jdataview_getpaintcellseparator(t_jdataview* x);
ZUB_API void jdataview_setfontname(t_jdataview* x, symbol* name);
symbol* jdataview_getfontname(t_jdataview* x);
ZUB_API void jdataview_setfontsize(t_jdataview* x, double size);
double jdataview_getfontsize(t_jdataview* x);
ZUB_API void jdataview_setusesystemfont(t_jdataview* x, long way);
long jdataview_getusesystemfont(t_jdataview* x);
void jdataview_setoverridefocus(t_jdataview* x, long way);
long jdataview_getoverridefocus(t_jdataview* x);
void jdataview_setsearchcolumn(t_jdataview* x, t_jcolumn* col);
void jdataview_setreturnkeycolumn(t_jdataview* x, t_jcolumn* col);
t_jcolumn* jdataview_getreturnkeycolumn(t_jdataview* x);
void jdataview_setheadertextcolor(t_jdataview* x, t_jrgba* c);
void jdataview_getheadertextcolor(t_jdataview* x, t_jrgba* c);
void jdataview_getheaderbgcolor(t_jdataview* x, t_jrgba* c);
long jdataview_getheadersolidcolor(t_jdataview* x);

// Scroll bars: the flags apply to every view now and to views made later. The getters read the
// first view's bar (its range's start and end, the visible start and length): 0, or -1 without a
// view or list.
ZUB_API long jdataview_setscrollvisible(t_jdataview* x, long vertical, long horizontal);
ZUB_API long jdataview_gethorizscrollvalues(t_jdataview* x, double* min, double* max,
                                            double* start, double* size);
ZUB_API long jdataview_getvertscrollvalues(t_jdataview* x, double* min, double* max,
                                           double* start, double* size);
ZUB_API void jdataview_sethorizscrollvalues(t_jdataview* x, double start, double size);
ZUB_API void jdataview_setvertscrollvalues(t_jdataview* x, double start, double size);

// Container sizing: 1 when the box is to take the size written to *w and *h, else 0.
long jdataview_containersize(t_jdataview* x, object* box, double cw, double ch, double* w,
                             double* h);
// The default "containersizechange" method of client boxes (the box is its first argument).
ZUB_API long jdataview_containersizechange(object* box, double cw, double ch, double* w,
                                           double* h, long autoright, long autobottom);
void jdataview_entermodalstate(t_jdataview* x, long way);
void jdataview_notifycomponents(t_jdataview* x, symbol* s, void* data);
void jdataview_show_hidden_columns(t_jdataview* x);

// ---- Columns ----

ZUB_API t_jcolumn* jdataview_addcolumn(t_jdataview* x, symbol* name, symbol* before);
ZUB_API t_jcolumn* jdataview_addcolumn_hidden(t_jdataview* x, symbol* name, symbol* before);
ZUB_API void jdataview_deletecolumn(t_jdataview* x, t_jcolumn* col);
ZUB_API t_jcolumn* jdataview_getnamedcolumn(t_jdataview* x, symbol* name);
t_jcolumn* jdataview_id2column(t_jdataview* x, long id);
symbol* jdataview_id2colname(t_jdataview* x, long id);
long jdataview_colname2id(t_jdataview* x, symbol* name);
long jdataview_colname2index(t_jdataview* x, symbol* name);
ZUB_API t_jcolumn* jdataview_getnthcolumn(t_jdataview* x, long index);
ZUB_API long jdataview_getnumcolumns(t_jdataview* x);
ZUB_API void jdataview_savecolumnwidths(t_jdataview* x, dictionary** d);
ZUB_API void jdataview_restorecolumnwidths(t_jdataview* x, dictionary* d);

t_jcolumn* jcolumn_new(void);
ZUB_API void jcolumn_setwidth(t_jcolumn* c, long width);
ZUB_API void jcolumn_setmaxwidth(t_jcolumn* c, long width);
ZUB_API void jcolumn_setminwidth(t_jcolumn* c, long width);
ZUB_API void jcolumn_setlabel(t_jcolumn* c, symbol* label);
ZUB_API void jcolumn_setsortable(t_jcolumn* c, long way);
ZUB_API void jcolumn_setdraggable(t_jcolumn* c, long way);
ZUB_API void jcolumn_sethideable(t_jcolumn* c, long way);
ZUB_API void jcolumn_setvisible(t_jcolumn* c, long way);
ZUB_API void jcolumn_setnumeric(t_jcolumn* c, long way);
ZUB_API void jcolumn_setcustomsort(t_jcolumn* c, symbol* msg);
ZUB_API void jcolumn_setoverridesort(t_jcolumn* c, long way);
ZUB_API void jcolumn_setcustompaint(t_jcolumn* c, symbol* msg);
ZUB_API void jcolumn_setinitiallysorted(t_jcolumn* c, long way);
ZUB_API void jcolumn_setreference(t_jcolumn* c, void* ref);
ZUB_API void jcolumn_setrowcomponentmsg(t_jcolumn* c, symbol* msg);
ZUB_API void jcolumn_setindentspacing(t_jcolumn* c, double spacing);
ZUB_API void jcolumn_setcellcluemsg(t_jcolumn* c, symbol* msg);
ZUB_API void jcolumn_setcelltextcolormsg(t_jcolumn* c, symbol* msg);
ZUB_API void jcolumn_setcelltextstylemsg(t_jcolumn* c, symbol* msg);
void jcolumn_setcellentermsg(t_jcolumn* c, symbol* msg);
void jcolumn_setcellexitmsg(t_jcolumn* c, symbol* msg);
void jcolumn_setcellmovedmsg(t_jcolumn* c, symbol* msg);
void jcolumn_setshowinfobutton(t_jcolumn* c, long way);
ZUB_API void jcolumn_setvaluemsg(t_jcolumn* c, symbol* msg, symbol* beginmsg, symbol* endmsg);
ZUB_API void jcolumn_setcheckbox(t_jcolumn* c, symbol* msg);
ZUB_API long jcolumn_getid(t_jcolumn* c);
ZUB_API symbol* jcolumn_getname(t_jcolumn* c);
long jcolumn_getwidth(t_jcolumn* c);
long jcolumn_getmaxwidth(t_jcolumn* c);
long jcolumn_getminwidth(t_jcolumn* c);
long jcolumn_getautosize(t_jcolumn* c);
symbol* jcolumn_getlabel(t_jcolumn* c);
symbol* jcolumn_getinsertbefore(t_jcolumn* c);
long jcolumn_getnumeric(t_jcolumn* c);
symbol* jcolumn_getcustompaint(t_jcolumn* c);
long jcolumn_getsortable(t_jcolumn* c);
long jcolumn_getdraggable(t_jcolumn* c);
long jcolumn_getinitiallysorted(t_jcolumn* c);
long jcolumn_gethideable(t_jcolumn* c);
ZUB_API long jcolumn_getvisible(t_jcolumn* c);
ZUB_API void* jcolumn_getreference(t_jcolumn* c);
long jcolumn_getcomponent(t_jcolumn* c);
symbol* jcolumn_getrowcomponentmsg(t_jcolumn* c);
symbol* jcolumn_getcustommenu_setmsg(t_jcolumn* c);
long jcolumn_getshowinfobutton(t_jcolumn* c);
ZUB_API void jcolumn_update(t_jcolumn* c, symbol* msg);

// ---- The client protocol ----

long jdataview_getcelltext(t_jdataview* x, symbol* colname, void* rowref, char* text,
                           long maxlen);
long jdataview_getcelltextlength(t_jdataview* x, symbol* colname, void* rowref, long* length);
long jdataview_getcellunitsyms(t_jdataview* x, symbol* colname, void* rowref, long* argc,
                               atom** argv);
// *argc is the capacity of argv on entry and the number of atoms answered (at most that) after.
long jdataview_getcellvalue(t_jdataview* x, symbol* colname, void* rowref, long* argc,
                            atom* argv);
// *count is the capacity of items and enabled on entry and the number of items answered after.
long jdataview_getcellmenu(t_jdataview* x, symbol* colname, void* rowref, long* count,
                           atom* items, char* enabled, long* current);
long jdataview_getcelltooltip(t_jdataview* x, symbol* colname, void* rowref, t_rect* rect,
                              char* text, long maxlen);
void jdataview_getcellicon(t_jdataview* x, symbol* colname, void* rowref, t_jsurface** surface);
long jdataview_getcellfiletypes(t_jdataview* x, symbol* colname, void* rowref, long* count,
                                uint32_t** types, char* alloc);
symbol* jdataview_getcellfilterval(t_jdataview* x, symbol* colname, void* rowref);
long jdataview_getcelldescription(t_jdataview* x, symbol* colname, void* rowref, char* text,
                                  long maxlen);
long jdataview_getcelleditable(t_jdataview* x, symbol* colname, void* rowref);
double jdataview_getcellindent(t_jdataview* x, symbol* colname, void* rowref);
void jdataview_getcellcolor(t_jdataview* x, symbol* colname, void* rowref, long odd,
                            t_jrgba* color);
long jdataview_colorbycell(t_jdataview* x);
void jdataview_getrowcolor(t_jdataview* x, void* rowref, long odd, t_jrgba* color);
object* jdataview_getrowobject(t_jdataview* x, void* rowref);
void jdataview_selected(t_jdataview* x, symbol* colname, void* rowref);
void jdataview_selectedrow(t_jdataview* x, void* rowref);
void jdataview_doubleclick(t_jdataview* x, symbol* colname, void* rowref);
void jdataview_contextualclick(t_jdataview* x, symbol* colname, void* rowref);
object* jdataview_getdragreceiver(t_jdataview* x);
void jdataview_updatefontpanelforclient(t_jdataview* x, long show);
void jdataview_setcellvalue(t_jdataview* x, symbol* colname, void* rowref, long argc, atom* argv);
void jdataview_begincellchange(t_jdataview* x, symbol* colname, void* rowref);
void jdataview_endcellchange(t_jdataview* x, symbol* colname, void* rowref);
long jdataview_getcellcomponent(t_jdataview* x, symbol* colname, void* rowref, long* options,
                                symbol** label);
void jdataview_clientpaintcell(t_jdataview* x, symbol* colname, void* rowref,
                               object* patcherview, double width, double height, long selected,
                               long rowindex);
long jdataview_getcolumnmenuforcell(t_jdataview* x, symbol* colname, void* rowref, long* count,
                                    atom** items, char** enabled);
void jdataview_cellcolumnmenuresult(t_jdataview* x, symbol* colname, void* rowref, long result);
void jdataview_getcellclue(t_jdataview* x, symbol* colname, void* rowref, char** text);
void jdataview_getcelltextcolor(t_jdataview* x, symbol* colname, void* rowref, t_jrgba* color);
void jdataview_getcelltextstyle(t_jdataview* x, symbol* colname, void* rowref, long* style,
                                long* align);
// The mouse entering, leaving and moving in a cell: the column's messages, and the cell's hint.
void jdataview_cellenter(t_jdataview* x, symbol* colname, void* rowref, double px, double py);
void jdataview_cellexit(t_jdataview* x, symbol* colname, void* rowref, double px, double py);
void jdataview_cellmove(t_jdataview* x, symbol* colname, void* rowref, double px, double py);

// ---- Sections and rows ----

t_jdv_section* jdataview_newsection(t_jdataview* x, const char* name, void* assoc, void* icon,
                                    long open, long headervisible);
long jdataview_numsections(t_jdataview* x);
t_jdv_section* jdataview_getnthsection(t_jdataview* x, long index);
symbol* jdataview_section_getname(t_jdv_section* s);
void* jdataview_section_geticon(t_jdv_section* s);
long jdataview_section_isopen(t_jdv_section* s);
long jdataview_section_headervisible(t_jdv_section* s);
long jdataview_section_getnumrows(t_jdv_section* s);
void jdataview_section_setopen(t_jdataview* x, t_jdv_section* s, long way);
void jdataview_getsectionopenness(t_jdataview* x, char** state);
// Sets the open state of the first `count` sections from the array; sections past the array's
// end keep theirs.
void jdataview_setsectionopenness(t_jdataview* x, const char* state, long count);
void** jdataview_section_getallrows(t_jdataview* x, t_jdv_section* s, long* count);

ZUB_API void jdataview_addrow(t_jdataview* x, void* rowref);
void jdataview_addrowtosection(t_jdataview* x, t_jdv_section* s, void* rowref);
ZUB_API void jdataview_addrows(t_jdataview* x, long count, void** rowrefs);
void jdataview_addrowstosection(t_jdataview* x, t_jdv_section* s, long count, void** rowrefs);
ZUB_API void jdataview_deleterow(t_jdataview* x, void* rowref);
ZUB_API void jdataview_deleterows(t_jdataview* x, long count, void** rowrefs);
ZUB_API void jdataview_clear(t_jdataview* x);
ZUB_API long jdataview_getnumrows(t_jdataview* x);
ZUB_API long jdataview_row2id(t_jdataview* x, void* rowref, t_jdv_section** section);
void* jdataview_id2row(t_jdataview* x, t_jdv_section* s, long position);
void** jdataview_getallrows(t_jdataview* x);
void jdataview_gettextinrows(t_jdataview* x, void** rows, const char* separator, char** text);

// ---- Notifications, redraws, selection, sorting and type-ahead ----

void jdataview_celldesc(t_jdataview* x, symbol* colname, void* rowref, t_celldesc* desc);
ZUB_API void jdataview_redrawcell(t_jdataview* x, symbol* colname, void* rowref);
ZUB_API void jdataview_redrawrow(t_jdataview* x, void* rowref);
void jdataview_redrawcolumn(t_jdataview* x, symbol* colname);
void jdataview_enablerow(t_jdataview* x, void* rowref, long way);
void jdataview_enablecell(t_jdataview* x, symbol* colname, void* rowref, long way);
ZUB_API void jdataview_editcell(t_jdataview* x, symbol* colname, void* rowref);
ZUB_API void jdataview_showrow(t_jdataview* x, void* rowref);
ZUB_API void jdataview_forcecellvisible(t_jdataview* x, symbol* colname, void* rowref);
void jdataview_scrolltotop(t_jdataview* x);
void jdataview_scrolltosection(t_jdataview* x, t_jdv_section* s);
ZUB_API void jdataview_selectcell(t_jdataview* x, symbol* colname, void* rowref);
ZUB_API void jdataview_selectcellinview(t_jdataview* x, object* patcherview, symbol* colname,
                                        void* rowref);
void jdataview_selectnone(t_jdataview* x);
void jdataview_selectallforview(t_jdataview* x, object* patcherview);
void** jdataview_getselectedrows(t_jdataview* x);
void** jdataview_getselectedrowsforview(t_jdataview* x, object* patcherview);
long jdataview_selectedrowcount(t_jdataview* x);
long jdataview_selectedrowcountforview(t_jdataview* x, object* patcherview);
void jdataview_deleteselectedrows(t_jdataview* x);
void jdataview_deleteselectedrowsforview(t_jdataview* x, object* patcherview);
long jdataview_iscelltextselected(t_jdataview* x, long way);
void jdataview_cellcut(t_jdataview* x);
void jdataview_cellcopy(t_jdataview* x);
void jdataview_cellpaste(t_jdataview* x);
void jdataview_sortcolumn(t_jdataview* x, symbol* colname, long fwd);
ZUB_API void jdataview_resort(t_jdataview* x);
long jdataview_getsortcolumn(t_jdataview* x);
ZUB_API void jdataview_sort(t_jdataview* x, symbol* colname, long fwd);
void jdataview_keynavigate(t_jdataview* x, const char* text);

namespace zub::dataview {

// Shows the data view in that patcher view through a view made by its caller, who keeps
// owning it (jdataview_patchervis makes its view through the seam `make_view`).
void jdataview_patchervis_view(t_jdataview* x, object* patcherview, object* box, View* v);

// The record the last sort filled.
const t_jdv_sortrec& sort_record();

}  // namespace zub::dataview
