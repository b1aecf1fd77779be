// The inspector box ("inspector", registered in "box"): a three-column data view of the
// attributes of one object, or of those a set of objects have in common, grouped by category.
// The box is its data view's client: it answers every cell (cells.cpp), applies value changes
// and the tools (changes.cpp), shows views (Basic, the owner's common tab, Recent, All, one
// category) with a text filter and keeps the recent attributes (views.cpp).
//
// Rows are `attreditor` objects (nobox), one per attribute; a row is also the row reference the
// data view keeps. The box attaches to every inspected object and follows its notifications.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"
#include "ui/dataview/jdataview.h"

struct objectlist;
struct _attr;

struct t_jinspector;

// One attribute row.
struct t_attreditor {
  object ob;
  _attr* attr;  // the attribute object in the first object (may be none)
  t_jinspector* inspector;
  objectlist* objects;  // the inspectee list or the list of the boxes' objects; not owned
  symbol* name;
  symbol* dragrole;
  long revertc;
  atom* revertv;  // owned
  symbol* fileeditortype;
  char protodefault;
  char shown;
  char objrow;
  char boxattr;
  char basic;
};

struct t_inspector_category {
  t_jdv_section* section = nullptr;
  bool marked = false;
};

// A row filter of a view: 1 when the row passes.
typedef long (*jinspector_filterfn)(t_jinspector* x, t_attreditor* row);

struct t_jinspector {
  t_jbox b;
  t_jrgba brgba;
  t_jrgba frgba;
  t_jrgba selcolor;
  t_jdataview* dv;
  objectlist* inspectees;  // owned
  objectlist* objects;     // the boxes' objects, owned; null unless they differ from the boxes
  std::map<symbol*, t_attreditor*>* rows;  // by name; owns the rows
  double widths[9];  // name, attrname, value: width, min, max each
  double rowheight;
  char autosize;
  char boxtarget;
  char attrvisible;
  char cluelookupattr;
  char showsaveable;
  int32_t nextinstance;
  symbol* clueclass;
  char objtype;
  char modal;
  int32_t top_inset;
  int32_t bottom_inset;
  char savelasttab;
  char inchange;
  object* controller;
  object* notifytarget;
  symbol* category;
  std::map<symbol*, t_inspector_category>* categories;  // ordered by name
  symbol* filter;
  int64_t popuptime;
  long view;  // the view shown last, -1 before the first
  t_jdv_sortrec sortrec;
  char hassortrec;
  // The objects of both lists, for the notifications of every change (rebuilt when a list
  // changes).
  std::unordered_set<object*>* members;
  char fontpending;  // a font panel update waits on the low-priority queue
};

// Builds the inspector's classes and tables once (objectlist, inspector, attreditor, the
// controller, the single-object window, symobj), registers its preferences.
void jinspector_initclass();

namespace zub::inspector {

// Shared symbols.
struct InspectorSyms {
  symbol *empty, *name, *value, *attrname, *jpatcher, *attr_modified, *free, *fontname, *fontsize,
      *fontface, *parameter_enable, *attr_setdisabled, *attr_setinvisible, *rgba, *varname,
      *patching_rect, *hidden, *annotation, *color, *ignoreclick, *hint, *boxtarget, *inspectees,
      *controller, *attrchange, *patcherattrchange, *pasteattr, *connect, *getcommontabname,
      *getcommontabfiltermethod, *basic_tab, *recent_tab, *all_tab, *layout_tab, *common_tab,
      *color_tab, *uncategorized, *selectedrow, *inspectorchange, *instanceattr, *newobj,
      *attribute, *symobj, *inspector_tab, *checkselection, *redraw;
};
const InspectorSyms& isyms();

zubclass* inspector_class();
zubclass* attreditor_class();

// Rows.
t_attreditor* attreditor_new(t_jinspector* x, objectlist* objects, symbol* name, long shown,
                             long objrow);
void attreditor_forget(t_jinspector* x, t_attreditor* row);  // out of the table, freed
t_attreditor* jinspector_row(t_jinspector* x, symbol* name);
object* attreditor_first(t_attreditor* row);
symbol* attreditor_category(t_attreditor* row);
symbol* attreditor_label(t_attreditor* row);
long attreditor_changed(t_attreditor* row);

// Whether new data views show their column header (the controller's saved setting).
bool jinspector_showheader();
void jinspector_setshowheader(bool on);
// The All tab's name: the translation of "All", a blank and a small down-pointing triangle.
const char* inspector_alltabname();
// Asks the controller to check the selection again with a forced rebuild (low-priority queue).
void jinspector_forcecheck(object* controller, symbol* s, long ac, atom* av);
void jinspector_addviewmethods(zubclass* c);
void attreditor_addmethods(zubclass* c);
void jinspector_setup_tables();

// Takes a row out of the data view, whichever section holds it.
void jinspector_deleterow(t_jinspector* x, t_attreditor* row);

// Building the rows (again), and the row and view hooks the notifications use.
void jinspector_initialize(t_jinspector* x);
void jinspector_show(t_jinspector* x);

// Views (views.cpp).
void jinspector_selectview(t_jinspector* x, long index);
void jinspector_selectcategory(t_jinspector* x, symbol* name);
symbol* jinspector_viewname(t_jinspector* x, long index);
void jinspector_analyzeattributes(t_jinspector* x);
void jinspector_collectcategories(t_jinspector* x);
long jinspector_textfilter(t_jinspector* x, t_attreditor* row);
void jinspector_settextfilter(t_jinspector* x, symbol* text);
long jinspector_basic_filter(t_jinspector* x, t_attreditor* row);
long jinspector_common_filter(t_jinspector* x, t_attreditor* row);
long jinspector_color_filter(t_jinspector* x, t_attreditor* row);
long jinspector_recent_filter(t_jinspector* x, t_attreditor* row);
long jinspector_all_filter(t_jinspector* x, t_attreditor* row);
long jinspector_category_filter(t_jinspector* x, t_attreditor* row);
void jinspector_addrecent(object* o, symbol* name, long boxflag);
long jinspector_isrecent(object* o, symbol* name, long boxflag);
// The recent lists: what is kept (for tests and the recent file), load and save.
std::vector<symbol*> jinspector_recent_box();
std::vector<symbol*> jinspector_recent_class(symbol* cls);
void jinspector_recent_clear();
long jinspector_recent_load(int16_t folder);
long jinspector_recent_save(int16_t folder);
void jinspector_recent_fromdictionary(dictionary* d);
void jinspector_preferences(long kind, int16_t folder);
// Tab remembering.
symbol* jinspector_classtab(symbol* cls);
void jinspector_setclasstab(symbol* cls, symbol* tab);
// The category pop-up of the All tab: whether it would open now (the time is injected).
long jinspector_tabdrag(t_jinspector* x, object* tabbox, symbol* segment, double offset);
void jinspector_set_clock(int64_t (*now_ms)());
int64_t jinspector_now();

// Cells (cells.cpp): the class's client messages.
void jinspector_addcellmethods(zubclass* c);
long attreditor_sort_compare(t_attreditor* a, t_attreditor* b);

// Value changes and tools (changes.cpp).
void jinspector_addchangemethods(zubclass* c);
void jinspector_value_beginchange(t_jinspector* x, symbol* col, t_attreditor* row);
void jinspector_value_setvalue(t_jinspector* x, symbol* col, t_attreditor* row, long ac,
                               atom* av);
void jinspector_value_endchange(t_jinspector* x, symbol* col, t_attreditor* row);
void jinspector_name_setvalue(t_jinspector* x, symbol* col, t_attreditor* row, long ac, atom* av);
void jinspector_tool_revert(t_jinspector* x, t_attreditor* row);
void jinspector_tool_default(t_jinspector* x, t_attreditor* row);
void jinspector_tool_settonamedvalue(t_jinspector* x, t_attreditor* row);
void jinspector_tool_settofrozenvalue(t_jinspector* x, t_attreditor* row);
t_attreditor* jinspector_tool_addinstance(t_jinspector* x);
void jinspector_tool_removeinstance(t_jinspector* x, t_attreditor* row);
void jinspector_copy(t_jinspector* x);
void jinspector_paste(t_jinspector* x);
t_attreditor* jinspector_getselected(t_jinspector* x);
// Command rules of the windows' commands.
long jinspector_can_revert(t_attreditor* row);
long jinspector_can_setdefault(t_attreditor* row);
long jinspector_can_setnameddefault(t_attreditor* row);
long jinspector_can_setfrozen(t_attreditor* row);
long jinspector_can_freeze(t_attreditor* row);
void jinspector_tool_freeze(t_jinspector* x, t_attreditor* row);
void jinspector_tool_unfreeze(t_jinspector* x, t_attreditor* row);
// Makes the message box of a dragged attribute row in the patcher (connected to `box` when
// given): the new box, or null.
t_jbox* attreditor_makeobject(t_attreditor* row, t_jpatcher* p, t_jbox* box);
// The message box's text: the attribute's message name as one word, then " $1".
std::string attreditor_messagetext(t_attreditor* row);

// The controller and the single-object window (controller.cpp, singleinspector.cpp).
void inspectorcontroller_initclass();
void singleinspector_initclass();

}  // namespace zub::inspector
