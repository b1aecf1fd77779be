// The inspector controller ("inspectorcontroller", nobox): the inspector window's shared
// controller and one per patcher window's sidebar (keyed by the view's holder). Also the parts
// the single-object window builds the same way: the patcher, the inspector box, the tab bar
// with its line, and their layout.
#pragma once

#include "kernel/runtime/types.h"
#include "patcher/records.h"
#include "ui/inspector/jinspector.h"

struct objectlist;
struct dictionary;

struct t_inspectorcontroller {
  object ob;
  objectlist* inspectees;
  t_jpatcher* patcher;  // its own patcher; owned
  object* view;         // the window's first view, or the sidebar's view
  t_jinspector* box;
  object* zub;      // the program object, which says which window is active
  object* tracked;  // the patcher view whose selection is shown
  object* holder;   // what the tracked view answers to "getholder"
  t_jbox* tab;
  char dragging;
  char intransaction;
  char changed;
  char details;
  char patchermode;
  t_jpatcher* inspected;  // the patcher shown when nothing is selected
  long viewindex;
  double tabheight;
  dictionary* widths;  // the data view's saved column widths; owned
  char sidebar;
  t_jbox* line;
};

namespace zub::inspector {

// Shows the objects of the view's patcher in the view's sidebar controller (sidebar set) or the
// shared one; answers the controller.
t_inspectorcontroller* inspectorcontroller_setup(object* view, long count, atom* objects,
                                                 long sidebar);
// Shows the controller's patcher (a window, or the sidebar's view); with `editname` the All tab
// and the "varname" value open for editing. Answers the controller's view.
object* inspectorcontroller_vis(t_inspectorcontroller* x, long editname);
void inspectorcontroller_setactiveview(t_inspectorcontroller* x, long count, atom* atoms);
void inspectorcontroller_checkselection(t_inspectorcontroller* x, long keep);
void inspectorcontroller_activewindow(t_inspectorcontroller* x, object* window);
void inspectorcontroller_settitle(t_inspectorcontroller* x);
void inspectorcontroller_layout(t_inspectorcontroller* x);
void inspectorcontroller_freelater(t_inspectorcontroller* x, symbol* s, long ac, atom* av);
t_inspectorcontroller* inspectorcontroller_shared();
bool inspectorcontroller_is(object* x);
// The box of a controller (or null for anything else).
t_jinspector* inspectorcontroller_getbox(object* x);
// The saved settings: window rectangle (four values), last tab, the two show settings.
void inspectorcontroller_settings(double** rect, long** lasttab, long** showattrs,
                                  long** showheader);

// Building blocks shared with the single-object window.
t_jpatcher* inspector_makepatcher(object* owner, const double* rect, symbol* toolbarid);
t_jinspector* inspector_makeinspector(object* owner, t_jpatcher* p, objectlist* objects,
                                      double tabheight, long boxtarget, long attrvisible);
void inspector_maketab(object* owner, t_jpatcher* p, t_jinspector* box, t_jbox** line,
                       t_jbox** tab, double tabheight);
void inspector_resized(t_jpatcher* p, object* view, t_jinspector* box, t_jbox* tab, t_jbox* line,
                       double tabheight);

}  // namespace zub::inspector
