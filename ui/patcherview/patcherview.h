// The patcher view object: the object-system side of one on-screen view of a patcher (nobox
// class "patcherview"). The patcher makes it, links it into its list of views and frees it; the
// view owns its patcher component and, in a window, the frame around it (ui/patcherview/
// viewparts.h), keeps the per-view state, forwards the model's notices to its components and
// answers the lifecycle messages "vis", "makevisible", "makefrontmost", "invis", "activate",
// "close", "hidewindow", "okclose", "forbidclose", "refcountoverride", "wclose" and "window".
//
// Everything here runs on the main thread; the patcher's count of visible views, which other
// threads read, changes atomically.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct linklist;
struct qelem;
struct t_jgraphics;
struct t_jpatcher;

namespace zub::ui {
class PatcherPart;
class FramePart;
}  // namespace zub::ui

struct t_patcherview {
  object v_ob;
  void* v_obex;
  t_jpatcher* v_patcher;
  object* v_owner;
  object* v_holder;  // the window object that holds the view, or null
  long v_ownsholder;
  zub::ui::PatcherPart* v_patchercomponent;  // owned
  zub::ui::FramePart* v_framecomponent;      // owned; null for views without a frame
  t_jgraphics* v_jgraphics;                  // not owned
  symbol* v_title;
  char v_visible;
  char v_locked;
  char v_unlockedinteraction;
  char v_presentation;
  char v_enablehscroll;
  char v_enablevscroll;
  char v_skipnextactivation;
  char v_listwindow;
  char v_rebuildingwindow;
  char v_grid;
  char v_gridsnap;
  char v_snaptoobjects;
  char v_toolbarvisible;
  char v_active;
  char v_closing;
  char v_showcpuusage;
  symbol* v_toolbarid;
  object* v_findmaster;
  qelem* v_findqueue;
  char v_findshown;
  char v_findshownlocked;
  long v_findcount;
  atom* v_findresults;
  long v_findsubcount;
  atom* v_findsubresults;
  long v_findindex;
  int32_t v_drawerwidth;
  double v_minimumviewspan[4];
  linklist* v_mouselisteners;
  object* v_drawercontroller;
  object* v_keydelegate;
  linklist* v_tempwindows;
  object* v_explorertarget;
  char v_zoomanchor;
  double v_zoomanchorpoint[2];
  object* v_captionowner;
  char v_fitinwindow;
  char v_overridelockedcommandenable;
};

// The drawing context the view paints with right now: null for a null view; setting on a null
// view answers -1.
ZUB_API t_jgraphics* patcherview_get_jgraphics(t_patcherview* view);
ZUB_API long patcherview_set_jgraphics(t_patcherview* view, t_jgraphics* g);

namespace zub::ui {

// Builds and registers the class once (later calls do nothing).
void patcherview_initclass();
// Makes a view of the patcher in a window of its own. (The program makes views only when there is
// a display: ui/uitoolkit.h installs this as the patcher library's hook with that check.)
object* patcherview_makeview(t_jpatcher* p);
// Fills the patcher library's view hooks with the view's answers (all but the making of views).
void patcherview_install_services();

// Every box's object (a box of an interface class itself) gets the message with the view.
void patcherview_tellboxes(t_patcherview* v, symbol* s);

// The number of views alive.
long patcherview_instances();

// The lifecycle (the messages of the same names).
void patcherview_dovisible(t_patcherview* v, long front);
void patcherview_invis(t_patcherview* v);
void patcherview_activate(t_patcherview* v, long active);
void patcherview_close(t_patcherview* v);

// The rectangles and state the attributes and other parts read (viewattr.cpp).
void patcherview_getrect(t_patcherview* v, t_rect* r);
void patcherview_setrect(t_patcherview* v, const t_rect* r);
void patcherview_getsaverect(t_patcherview* v, t_rect* r);
void patcherview_getwindowrect(t_patcherview* v, t_rect* r);
void patcherview_setwindowrect(t_patcherview* v, const t_rect* r);
void patcherview_getviewspan(t_patcherview* v, t_rect* r);
void patcherview_getvisiblecanvasrect(t_patcherview* v, t_rect* r);
// The visible part of the viewed component, clipped by its parents or not, in canvas points.
void patcherview_canvasarea(t_patcherview* v, bool clipped, t_rect* r);
// -1 for a rectangle without a positive width and height or without a component.
long patcherview_setvisiblecanvasrect(t_patcherview* v, const t_rect* r);
void patcherview_setpresentation(t_patcherview* v, long value);
long patcherview_setenablescrollbars(t_patcherview* v, long horizontal, long vertical);
void patcherview_updatetitle(t_patcherview* v);
// The window's root view: the holder's "getassoc" view, else the view itself.
t_patcherview* patcherview_rootview(t_patcherview* v);
// The zoom factor the view's component shows (1 without one), and zooming it with the view's
// anchor; a factor that is not finite or not above 0 answers -1 and changes nothing.
double patcherview_zoomfactor(t_patcherview* v);
long patcherview_setzoomfactor(t_patcherview* v, double zoom);

// The attributes, the notices and the first build of the components (viewattr.cpp,
// viewnotify.cpp), called by patcherview_initclass and patcherview_new.
void patcherview_addattributes(zubclass* c);
void patcherview_addnotices(zubclass* c);
void patcherview_init(t_patcherview* v);

}  // namespace zub::ui
