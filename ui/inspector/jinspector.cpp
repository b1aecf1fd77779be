// The inspector box: its classes, record, attribute rows, data view and how it follows the
// inspected objects.
#include "ui/inspector/jinspector.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "graphics/colorattr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/sched/defer.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "ui/dataview/indexmap.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"

namespace zub::inspector {

namespace {

// Shows the attributes that a set of objects have in common as rows of a data view inside a
// patcher box, and keeps those rows in step with the objects. The box is built from a dictionary
// naming its inspectees; the data view and columns come first, then one row object per common
// attribute, held in a map by attribute name. The box attaches itself to the inspected objects, so
// their change, free and visibility messages arrive in one notify method that redraws, adds or
// drops rows. A row must leave the data view before it is freed, because the view holds the bare
// row pointer. The class setup at the end must run before a box or row can be made.
zubclass* g_inspector_class = nullptr;
zubclass* g_attreditor_class = nullptr;

enum : long { kInspectorNoInspectFlag = 0x20000 };

// A row owns only its revert value. Its attribute, inspector and object list pointers are borrowed
// and are not released here.
void attreditor_freefn(t_attreditor* r) {
  if (r->revertv) sysmem_freeptr(r->revertv);
  r->revertv = nullptr;
  r->revertc = 0;
}

// The current value of the attribute in the object, as new atoms (count 0 and null when none).
void jinspector_value_of(object* o, symbol* name, long* ac, atom** av) {
  *ac = 0;
  *av = nullptr;
  if (!o || !name || !object_attr_get(o, name)) return;
  if (object_attr_getvalueof(o, name, ac, av) != 0 || *ac <= 0) {
    // A failed read, or one with no atoms, may still have handed back an array, so it is freed
    // here and callers can treat a count of 0 as nothing to release.
    if (*av) sysmem_freeptr(*av);
    *ac = 0;
    *av = nullptr;
  }
}

// Replaces the owned list with a new one made from the atoms. Rows, attachments and the member set
// are not built here; during construction this runs from the dictionary, and jinspector_initialize
// builds them afterwards.
long jinspector_inspectees_set(t_jinspector* x, void*, long ac, atom* av) {
  if (x->inspectees) objectlist_free(x->inspectees);
  x->inspectees = objectlist_new_fromatoms(ac, av, 1);
  return 0;
}

// Follows the attribute getter convention: a caller's buffer is used when it is large enough,
// otherwise a new array is handed over. With 3 atoms to return, a buffer for 4 is filled and the
// temporary array freed, while a buffer for 2 is left alone and *av points to the new array.
long jinspector_inspectees_get(t_jinspector* x, void*, long* ac, atom** av) {
  if (!ac || !av) return -1;
  long n = 0;
  atom* a = nullptr;
  objectlist_toatoms(x->inspectees, &n, &a);
  if (*ac >= n && *av && n) {
    std::memcpy(*av, a, sizeof(atom) * size_t(n));
    sysmem_freeptr(a);
  } else {
    // An empty list leaves the caller's own buffer pointer in place and reports a count of 0.
    if (*ac && *av && n == 0) {
      *ac = 0;
      return 0;
    }
    *av = a;
  }
  *ac = n;
  return 0;
}

void jinspector_apply_inset(t_jinspector* x) {
  // The inset attributes can be set from the dictionary before the data view exists. The values
  // then just wait in the record until jinspector_makedataview calls this again.
  if (!x->dv) return;
  x->dv->rowinsettop = x->top_inset;
  x->dv->rowinsetbottom = x->bottom_inset;
  jdataview_notifycomponents(x->dv, gensym("rowinset"), nullptr);
}

long jinspector_topinset_set(t_jinspector* x, void*, long ac, atom* av) {
  // A set without atoms keeps the old inset but still passes it on to the data view.
  if (ac > 0 && av) x->top_inset = int32_t(atom_getlong(av));
  jinspector_apply_inset(x);
  return 0;
}

long jinspector_bottominset_set(t_jinspector* x, void*, long ac, atom* av) {
  if (ac > 0 && av) x->bottom_inset = int32_t(atom_getlong(av));
  jinspector_apply_inset(x);
  return 0;
}

// Adds the three columns hidden; jinspector_show later makes them visible. The cells get their
// content through messages named here, which the data view sends to its client or rows.
void jinspector_columns(t_jinspector* x) {
  struct ColumnSpec {
    const char* name;
    const char* label;
    int widthindex;
  };
  const InspectorSyms& k = isyms();
  // The last number is where the column's width, minimum and maximum start in x->widths. For
  // "value" it is 6, so by default the width is 180, the minimum 100 and the maximum 450.
  const ColumnSpec specs[] = {{"attrname", "Attribute", 3}, {"name", "Setting", 0},
                              {"value", "Value", 6}};
  for (const ColumnSpec& s : specs) {
    t_jcolumn* c = jdataview_addcolumn_hidden(x->dv, gensym(s.name), nullptr);
    if (!c) continue;
    jcolumn_setlabel(c, gensym_tr(s.label));
    jcolumn_setwidth(c, long(x->widths[s.widthindex]));
    jcolumn_setminwidth(c, long(x->widths[s.widthindex + 1]));
    jcolumn_setmaxwidth(c, long(x->widths[s.widthindex + 2]));
    jcolumn_setcellcluemsg(c, gensym("cell_clue"));
    jcolumn_setcelltextcolormsg(c, gensym("name_textcolor"));
    // Only the value column has begin and end change messages, and it is the one the return key
    // acts on. The other two share the name messages, including the sort.
    if (std::strcmp(s.name, "value") == 0) {
      jcolumn_setrowcomponentmsg(c, gensym("value_rowcomponent"));
      jcolumn_setvaluemsg(c, gensym("value_setvalue"), gensym("value_beginchange"),
                          gensym("value_endchange"));
      jdataview_setreturnkeycolumn(x->dv, c);
    } else {
      jcolumn_setrowcomponentmsg(c, gensym("name_rowcomponent"));
      jcolumn_setvaluemsg(c, gensym("name_setvalue"), nullptr, nullptr);
      jcolumn_setcelltextstylemsg(c, gensym("name_textstyle"));
      jcolumn_setcustomsort(c, gensym("name_sort"));
      jcolumn_setindentspacing(c, 20);
      // Symbols are interned by gensym, so comparing pointers is enough. The attribute name column
      // may be hidden by the user, while the setting column is the one searched and carries the
      // info button.
      if (c->name == k.attrname) {
        jcolumn_sethideable(c, 1);
      } else {
        jdataview_setsearchcolumn(x->dv, c);
        jcolumn_setshowinfobutton(c, 1);
      }
    }
  }
}

void jinspector_makedataview(t_jinspector* x) {
  t_jdataview* dv = jdataview_new();
  // Stored before anything else because jinspector_apply_inset and jinspector_columns below reach
  // the data view through x->dv.
  x->dv = dv;
  if (!dv) return;
  jdataview_setclient(dv, reinterpret_cast<object*>(x));
  jdataview_setautosizeright(dv, 1);
  jdataview_setautosizebottom(dv, 0);
  jdataview_setheight(dv, long(x->rowheight));
  // The box's own font is used when it has one; otherwise Arial, and size 10 when the box size is
  // zero or negative.
  jdataview_setfontname(dv, x->b.b_fontname ? x->b.b_fontname : gensym("Arial"));
  jdataview_setfontsize(dv, x->b.b_fontsize > 0 ? x->b.b_fontsize : 10);
  // This blue is the starting value, so it remains in use if the named colour lookup leaves it
  // untouched.
  t_jrgba sel{0.2, 0.4, 0.8, 1};
  if (zub::hook(&InspectorServices::named_color)(gensym("inspector_selectedrow"), &sel))
    x->selcolor = sel;
  else
    x->selcolor = sel;
  jdataview_setselectcolor(dv, &x->selcolor);
  jdataview_setdragenabled(dv, 1);
  jdataview_setcolumnheadercluemsg(dv, gensym("columnheaderclue"));
  // A height of 0 is how the header is hidden when the show header setting is off.
  jdataview_setcolumnheaderheight(dv, jinspector_showheader() ? 24 : 0);
  jinspector_apply_inset(x);
  jdataview_setpaintcellseparator(dv, 0);
  jdataview_setrowcolor1(dv, &x->brgba);
  jdataview_setrowcolor2(dv, &x->frgba);
  t_jrgba white{1, 1, 1, 1};
  jdataview_setheadertextcolor(dv, &white);
  jdataview_setdrawgrid(dv, 0);
  jinspector_columns(x);
  jdataview_setautosizerightcolumn(dv, 1);
  jdataview_setcontext(dv, objectlist_getfirst(x->inspectees));
}

// Builds the box in a fixed order: plain defaults and containers, then the dictionary's
// attributes, then the data view, the rows, the column display and the first sort. Without a
// dictionary that has an "inspectees" entry it answers null and allocates nothing.
void* jinspector_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d || !dictionary_hasentry(d, isyms().inspectees)) return nullptr;
  auto* x = static_cast<t_jinspector*>(object_alloc(g_inspector_class));
  if (!x) return nullptr;
  x->nextinstance = 1;
  x->inchange = 0;
  x->category = nullptr;
  x->notifytarget = nullptr;
  x->popuptime = 0;
  x->filter = isyms().empty;
  x->view = -1;
  x->hassortrec = 0;
  // The containers must exist before jinspector_initialize runs, since attreditor_new stores each
  // row in x->rows.
  x->rows = new std::map<symbol*, t_attreditor*>;
  x->members = new std::unordered_set<object*>;
  x->fontpending = 0;
  x->categories = new std::map<symbol*, t_inspector_category>;
  x->inspectees = nullptr;
  x->objects = nullptr;
  x->clueclass = gensym("inspector");
  // Set before the dictionary is processed so that its values win. The same nine numbers stand as
  // text defaults in jinspector_addattrs, so a change to one set belongs in both.
  const double widths[9] = {160, 100, 550, 120, 60, 450, 180, 100, 450};
  std::memcpy(x->widths, widths, sizeof widths);
  x->rowheight = 24;
  jbox_new(&x->b, 0x147, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  attr_dictionary_process(x, d);
  // Guarantees a list, even an empty one, for the code below that reads x->inspectees without a
  // check.
  if (!x->inspectees) x->inspectees = objectlist_new(0, nullptr);
  // The first inspected object may adjust the box here. It happens before the data view is made,
  // so changed widths, row height or insets are picked up when the columns are built.
  if (object* first = objectlist_getfirst(x->inspectees))
    if (zgetfn(first, gensym("inspector_customize")))
      object_method(first, gensym("inspector_customize"), x);
  jinspector_makedataview(x);
  jinspector_initialize(x);
  jinspector_show(x);
  if (x->dv) jdataview_sort(x->dv, isyms().name, 1);
  jbox_ready(&x->b);
  // The box attaches to itself, so changes of its own attributes reach jinspector_notify with the
  // box as sender.
  object_attach_byptr_register(x, x, gensym("box"));
  return x;
}

void jinspector_detachall(t_jinspector* x) {
  objectlist_detach(x->inspectees, reinterpret_cast<object*>(x));
  objectlist_detach(x->objects, reinterpret_cast<object*>(x));
}

void jinspector_clearrows(t_jinspector* x) {
  if (!x->rows) return;
  // Frees the row objects without taking them out of the data view, so the view must already be
  // gone or no longer showing them. In jinspector_free it has been freed just before.
  for (auto& [name, row] : *x->rows) object_free(row);
  x->rows->clear();
}

void jinspector_free(t_jinspector* x) {
  object_detach_byptr(x, x);
  jbox_free(&x->b);
  if (x->dv) {
    // The client is cleared first so the data view cannot send messages to this half freed box
    // while it is being freed.
    jdataview_setclient(x->dv, nullptr);
    object_free(x->dv);
  }
  x->dv = nullptr;
  // Detaching comes before the lists are freed, because the lists are what says which objects to
  // detach from.
  jinspector_detachall(x);
  jinspector_clearrows(x);
  delete x->rows;
  x->rows = nullptr;
  delete x->categories;
  x->categories = nullptr;
  delete x->members;
  x->members = nullptr;
  // The lists go last, after the rows, since each row holds a pointer to one of them.
  if (x->inspectees) objectlist_free(x->inspectees);
  if (x->objects) objectlist_free(x->objects);
  x->inspectees = x->objects = nullptr;
}

// Gives the data view a presence in each patcher view that shows the box;
// jinspector_freepatcherview takes it away again with the same view.
void* jinspector_newpatcherview(t_jinspector* x, object* view) {
  if (x->dv && view) jdataview_patchervis(x->dv, view, reinterpret_cast<object*>(x));
  return nullptr;
}

void* jinspector_freepatcherview(t_jinspector* x, object* view) {
  if (x->dv && view) jdataview_patcherinvis(x->dv, view);
  return nullptr;
}

// Whether the row's value cell is shown: redraws it.
void jinspector_redrawvalue(t_jinspector* x, t_attreditor* row) {
  if (x->dv && row && row->shown) jdataview_redrawcell(x->dv, isyms().value, row);
}

// Points the font panel at the inspected objects, using the view that the controller answers to
// "getfontview". Without a valid controller, or when it has no such method or view, the panel is
// left as it is; the same holds for an empty list.
void jinspector_updatefonttarget(t_jinspector* x) {
  object* view = nullptr;
  if (x->controller && zub::object_valid(x->controller) &&
      zgetfn(x->controller, gensym("getfontview")))
    view = static_cast<object*>(object_method(x->controller, gensym("getfontview")));
  if (!view) return;
  long n = 0;
  atom* a = nullptr;
  objectlist_toatoms(x->inspectees, &n, &a);
  if (n) zub::hook(&InspectorServices::fontpanel_settarget)(n, a, view);
  if (a) sysmem_freeptr(a);
}

// One font update for a change of many boxes: it runs once the change is over.
void jinspector_fonttarget_later(t_jinspector* x, symbol*, long, atom*) {
  // Cleared before the update so that a font change arriving from now on can queue a new one.
  x->fontpending = 0;
  jinspector_updatefonttarget(x);
}

void jinspector_checkselection_later(t_jinspector* x) {
  object* ctl = x->controller;
  // Queued on the controller rather than run at once, so the check happens after the current
  // notification has returned.
  if (ctl && zub::object_valid(ctl) && zgetfn(ctl, isyms().checkselection))
    defer_low(ctl, zub::to_method(&jinspector_forcecheck), nullptr, 0, nullptr);
}

// Handles messages from the box itself first, then those from inspected objects. For the latter
// the attribute's name leads to its row through the map, so a change touches just that row.
long jinspector_notify(t_jinspector* x, symbol* s, symbol* msg, void* sender, void* data) {
  const InspectorSyms& k = isyms();
  if (sender == x) {
    if (msg == k.attr_modified && data && x->dv) {
      symbol* name = attr_getname(static_cast<_attr*>(data));
      if (name == k.fontname && x->b.b_fontname) jdataview_setfontname(x->dv, x->b.b_fontname);
      if (name == k.fontsize) jdataview_setfontsize(x->dv, x->b.b_fontsize);
    }
    // The box's own changes go on to the standard box handling only when "boxtarget" is set.
    if (x->boxtarget) jbox_notify(&x->b, s, msg, sender, data);
    return 0;
  }
  auto* o = static_cast<object*>(sender);
  // A hash lookup drops senders that are in neither list, which keeps messages from unrelated
  // objects cheap. After jinspector_free the set is null and messages are ignored.
  if (!x->members || !x->members->count(o)) return 0;
  // Which list holds the sender is only asked where it matters (a scan of the list).
  auto inlist = [&]() { return objectlist_contains(x->inspectees, o) != 0; };
  auto inobjects = [&]() { return objectlist_contains(x->objects, o) != 0; };
  if (msg == k.attr_modified) {
    symbol* name = data ? attr_getname(static_cast<_attr*>(data)) : nullptr;
    if (!name || name == k.empty) return 0;
    jinspector_redrawvalue(x, jinspector_row(x, name));
    // The flag folds many changes into one update: a new font size on 200 inspected boxes sends
    // 200 messages but queues a single jinspector_fonttarget_later.
    if ((name == k.fontsize || name == k.fontname) && !x->fontpending) {
      x->fontpending = 1;
      defer_low(x, zub::to_method(&jinspector_fonttarget_later), nullptr, 0, nullptr);
    }
    if (name == k.parameter_enable) jinspector_checkselection_later(x);
    // Recent attributes are recorded only for a box that has a controller.
    if (x->controller) jinspector_addrecent(o, name, object_attr_jboxattr(o, name));
  } else if (msg == k.free) {
    // The view is emptied before the object leaves the lists, so no cell is drawn from an object
    // that is going away. The row objects stay in the map, marked as not shown.
    if (x->dv) jdataview_clear(x->dv);
    for (auto& [name, row] : *x->rows) row->shown = 0;
    object_detach_byptr(x, o);
    // Both lists are tried because an object can be in either one or in both, as when a box is its
    // own object.
    if (inlist()) objectlist_remove(x->inspectees, o);
    if (inobjects()) objectlist_remove(x->objects, o);
    x->members->erase(o);
  } else if (msg == k.attr_setdisabled) {
    symbol* name = data ? attr_getname(static_cast<_attr*>(data)) : nullptr;
    t_attreditor* row = name ? jinspector_row(x, name) : nullptr;
    if (row && row->shown && x->dv)
      jdataview_enablerow(x->dv, row, object_attr_getdisabled(o, name) ? 0 : 1);
  } else if (msg == k.attr_setinvisible) {
    symbol* name = data ? attr_getname(static_cast<_attr*>(data)) : nullptr;
    if (!name) return 0;
    t_attreditor* row = jinspector_row(x, name);
    // Only a mismatch needs work: a row whose attribute is no longer inspectable is dropped, and
    // an inspectable attribute without a row gets one. In the other two cases nothing changes.
    const long inspectable = object_attr_inspectable(o, name);
    if (row && !inspectable) {
      // The view lets go of the row here, before attreditor_forget frees it.
      if (row->shown) jinspector_deleterow(x, row);
      attreditor_forget(x, row);
    } else if (!row && inspectable) {
      // An inspectee takes precedence: the row is tied to the second list only when the sender is
      // in that list and not among the inspectees.
      const bool objrow = !inlist() && inobjects();
      t_attreditor* r = attreditor_new(x, objrow ? x->objects : x->inspectees, name, 1,
                                       objrow ? 1 : 0);
      if (r && x->dv) jdataview_addrow(x->dv, r);
    }
  }
  return 0;
}

void* jinspector_attr_added(t_jinspector* x, symbol* name) {
  if (!name) return nullptr;
  // A row of the same name is replaced inside attreditor_new, so a repeated message still leaves
  // one row per attribute.
  t_attreditor* r = attreditor_new(x, x->inspectees, name, 1, 0);
  if (r && x->dv) jdataview_addrow(x->dv, r);
  return nullptr;
}

void* jinspector_attr_deleted(t_jinspector* x, symbol* name) {
  t_attreditor* row = name ? jinspector_row(x, name) : nullptr;
  if (!row) return nullptr;
  // Must come before attreditor_forget, which frees the row while knowing nothing of the data
  // view.
  jinspector_deleterow(x, row);
  attreditor_forget(x, row);
  return nullptr;
}

// Answers 0 with the selected row in *out, or -1 with *out set to null when nothing is selected.
long jinspector_getselected_msg(t_jinspector* x, t_attreditor** out) {
  if (out) *out = nullptr;
  t_attreditor* r = jinspector_getselected(x);
  if (!r) return -1;
  if (out) *out = r;
  return 0;
}

// The data view's row pointers are the t_attreditor objects themselves, so no lookup is needed.
void* jinspector_getrowobject(t_jinspector*, void* row) { return row; }

void* jinspector_editattr(t_jinspector* x, symbol* name, long) {
  t_attreditor* row = name ? jinspector_row(x, name) : nullptr;
  if (row && x->dv) jdataview_editcell(x->dv, isyms().value, row);
  return nullptr;
}

// Passes the selection on to whatever is attached to the box, as a "selectedrow" notification with
// the row as its data.
void* jinspector_selected(t_jinspector* x, symbol*, void* row) {
  object_notify(x, isyms().selectedrow, row);
  return nullptr;
}

// Results that cannot be supplied stay 0 or null. The atoms are written only when both count and
// atoms are asked for, and they are a new array for the caller to free.
void* jinspector_getfonttarget(t_jinspector* x, long* count, atom** atoms, object** view) {
  if (count) *count = 0;
  if (atoms) *atoms = nullptr;
  if (view) *view = nullptr;
  if (count && atoms) objectlist_toatoms(x->inspectees, count, atoms);
  if (view && x->controller && zub::object_valid(x->controller) &&
      zgetfn(x->controller, gensym("getfontview")))
    *view = static_cast<object*>(object_method(x->controller, gensym("getfontview")));
  return nullptr;
}

// This and the next two methods report the font of the first inspected object only, even when
// several differ. An empty list gives 0, or null for the name.
void* jinspector_clientfontsize(t_jinspector* x, double* out) {
  object* first = objectlist_getfirst(x->inspectees);
  if (out) *out = first ? object_attr_getfloat(first, isyms().fontsize) : 0;
  return nullptr;
}
void* jinspector_clientfontname(t_jinspector* x, symbol** out) {
  object* first = objectlist_getfirst(x->inspectees);
  if (out) *out = first ? object_attr_getsym(first, isyms().fontname) : nullptr;
  return nullptr;
}
void* jinspector_clientfontface(t_jinspector* x, long* out) {
  object* first = objectlist_getfirst(x->inspectees);
  if (out) *out = first ? object_attr_getchar(first, isyms().fontface) : 0;
  return nullptr;
}

void* jinspector_cut(t_jinspector* x) {
  if (x->dv) jdataview_cellcut(x->dv);
  return nullptr;
}
void* jinspector_copytext(t_jinspector* x) {
  if (x->dv) jdataview_cellcopy(x->dv);
  return nullptr;
}
void* jinspector_pastetext(t_jinspector* x) {
  if (x->dv) jdataview_cellpaste(x->dv);
  return nullptr;
}
long jinspector_textselected(t_jinspector* x, long way) {
  return x->dv ? jdataview_iscelltextselected(x->dv, way) : 0;
}

void jinspector_addattrs(zubclass* c) {
  auto off = [](size_t o) { return long(o); };
  // Readable from outside but not settable, since the box creates and frees the data view itself.
  class_addattr(c, attr_offset_new("dv", gensym("object"), ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET,
                                   nullptr, nullptr, off(offsetof(t_jinspector, dv))));
  const struct {
    const char* name;
    size_t offset;
    // A null default means that no "default" is declared for the attribute, as for "objtype" and
    // "modal".
    const char* deflt;
  } chars[] = {{"autosize", offsetof(t_jinspector, autosize), "0"},
               {"boxtarget", offsetof(t_jinspector, boxtarget), "0"},
               {"attrvisible", offsetof(t_jinspector, attrvisible), "0"},
               {"cluelookupattr", offsetof(t_jinspector, cluelookupattr), "0"},
               {"showsaveable", offsetof(t_jinspector, showsaveable), "0"},
               {"objtype", offsetof(t_jinspector, objtype), nullptr},
               {"savelasttab", offsetof(t_jinspector, savelasttab), "0"},
               {"modal", offsetof(t_jinspector, modal), nullptr}};
  for (const auto& ch : chars) {
    class_addattr(c, attr_offset_new(ch.name, gensym("char"), 0, nullptr, nullptr, off(ch.offset)));
    if (ch.deflt) class_attr_addattr_parse(c, ch.name, "default", gensym("char"), 0, ch.deflt);
  }
  // The custom getter and setter convert between the object list and atoms, so callers never see
  // the list record itself.
  class_addattr(c, attr_offset_new("inspectees", gensym("atom"), ATTRFLAG_USER_NOSET,
                                   zub::to_method(&jinspector_inspectees_get),
                                   zub::to_method(&jinspector_inspectees_set), 0));
  class_addattr(c, attr_offset_array_new("brgba", gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         off(offsetof(t_jinspector, brgba))));
  class_attr_addattr_parse(c, "brgba", "paint", gensym("long"), 0, "1");
  class_addattr(c, attr_offset_array_new("frgba", gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         off(offsetof(t_jinspector, frgba))));
  class_attr_addattr_parse(c, "frgba", "paint", gensym("long"), 0, "1");
  // The order matches the layout of x->widths: name, attrname, value, each as width, minimum,
  // maximum. jinspector_columns and jinspector_show rely on the same positions.
  const char* widthnames[9] = {"name_width",     "name_minwidth",     "name_maxwidth",
                               "attrname_width", "attrname_minwidth", "attrname_maxwidth",
                               "value_width",    "value_minwidth",    "value_maxwidth"};
  const char* widthdefaults[9] = {"160.", "100.", "550.", "120.", "60.", "450.",
                                  "180.", "100.", "450."};
  for (int i = 0; i < 9; ++i) {
    // Each name is bound to one array slot. For i = 4 that is "attrname_minwidth" with default 60,
    // at 4 * 8 = 32 bytes into widths.
    class_addattr(c, attr_offset_new(widthnames[i], gensym("float64"), 0, nullptr, nullptr,
                                     off(offsetof(t_jinspector, widths) + sizeof(double) * i)));
    class_attr_addattr_parse(c, widthnames[i], "default", gensym("float64"), 0, widthdefaults[i]);
  }
  class_addattr(c, attr_offset_new("rowheight", gensym("float64"), 0, nullptr, nullptr,
                                   off(offsetof(t_jinspector, rowheight))));
  class_attr_addattr_parse(c, "rowheight", "default", gensym("float64"), 0, "24");
  class_addattr(c, attr_offset_new("clueclass", gensym("symbol"), 0, nullptr, nullptr,
                                   off(offsetof(t_jinspector, clueclass))));
  class_attr_addattr_parse(c, "clueclass", "default", gensym("symbol"), 0, "inspector");
  // The setter, unlike a plain offset store, also pushes the new inset into a live data view.
  class_addattr(c, attr_offset_new("top_inset", gensym("long"), 0, nullptr,
                                   zub::to_method(&jinspector_topinset_set),
                                   off(offsetof(t_jinspector, top_inset))));
  class_addattr(c, attr_offset_new("bottom_inset", gensym("long"), 0, nullptr,
                                   zub::to_method(&jinspector_bottominset_set),
                                   off(offsetof(t_jinspector, bottom_inset))));
  class_addattr(c, attr_offset_new("controller", gensym("object"), 0, nullptr, nullptr,
                                   off(offsetof(t_jinspector, controller))));
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
  class_attr_addattr_parse(c, "fontsize", "default", gensym("float64"), 0, "10.");
}

}  // namespace

// ---- shared symbols and tables ----

const InspectorSyms& isyms() {
  // Built once, on the first call. The values fill the fields of InspectorSyms by position, so a
  // symbol added or moved here needs the same change in the struct. Translated names such as
  // "Basic" are looked up at that moment and then stay fixed.
  static const InspectorSyms k{
      gensym(""), gensym("name"), gensym("value"), gensym("attrname"), gensym("jpatcher"),
      gensym("attr_modified"), gensym("free"), gensym("fontname"), gensym("fontsize"),
      gensym("fontface"), gensym("parameter_enable"), gensym("attr_setdisabled"),
      gensym("attr_setinvisible"), gensym("rgba"), gensym("varname"), gensym("patching_rect"),
      gensym("hidden"), gensym("annotation"), gensym("color"), gensym("ignoreclick"),
      gensym("hint"), gensym("boxtarget"), gensym("inspectees"), gensym("controller"),
      gensym("attrchange"), gensym("patcherattrchange"), gensym("pasteattr"), gensym("connect"),
      gensym("getcommontabname"), gensym("getcommontabfiltermethod"), gensym_tr("Basic"),
      gensym_tr("Recent"), gensym(inspector_alltabname()), gensym_tr("Layout"),
      gensym_tr("Common"), gensym_tr("Color"), gensym_tr("Uncategorized"),
      gensym("selectedrow"), gensym("inspectorchange"), gensym("instanceattr"), gensym("newobj"),
      gensym("attribute"), gensym("symobj"), gensym("inspector_tab"), gensym("checkselection"),
      gensym("redraw")};
  return k;
}

// Null until jinspector_initclass has registered the class.
zubclass* inspector_class() { return g_inspector_class; }
zubclass* attreditor_class() { return g_attreditor_class; }

// ---- rows ----

t_attreditor* attreditor_new(t_jinspector* x, objectlist* objects, symbol* name, long shown,
                             long objrow) {
  if (!g_attreditor_class || !x || !name) return nullptr;
  auto* r = static_cast<t_attreditor*>(object_alloc(g_attreditor_class));
  if (!r) return nullptr;
  object* first = objectlist_getfirst(objects);
  // The attribute record is taken from the first object and stands for the whole list; with an
  // empty list it is null.
  r->attr = first ? static_cast<_attr*>(object_attr_get(first, name)) : nullptr;
  r->inspector = x;
  r->objects = objects;
  r->name = name;
  r->dragrole = isyms().attribute;
  r->revertc = 0;
  r->revertv = nullptr;
  r->fileeditortype = nullptr;
  r->protodefault = 0;
  r->shown = char(shown ? 1 : 0);
  r->objrow = char(objrow ? 1 : 0);
  // A value to revert to is remembered only for a single object, since several objects may each
  // hold a different one. With more than one, revertc stays 0 and attreditor_changed answers 0.
  if (objectlist_count(objects) == 1) {
    jinspector_value_of(first, name, &r->revertc, &r->revertv);
    if (dictionary* proto = dictionary_prototypefromclass(object_class(first)))
      r->protodefault = dictionary_hasentry(proto, name) ? 1 : 0;
  }
  // "varname" counts as basic whatever the objects say.
  r->basic = char(objectlist_attr_allbasic(objects, name) || name == isyms().varname ? 1 : 0);
  r->boxattr = char(objectlist_attr_alljboxattr(objects, name));
  // The map holds one row per name. An older row is first taken out of the data view if shown,
  // then freed, and its map entry is overwritten below.
  auto it = x->rows->find(name);
  if (it != x->rows->end()) {
    if (it->second->shown) jinspector_deleterow(x, it->second);
    object_free(it->second);
  }
  (*x->rows)[name] = r;
  return r;
}

void attreditor_forget(t_jinspector* x, t_attreditor* row) {
  if (!x || !row) return;
  auto it = x->rows->find(row->name);
  // The map entry is erased only if it is this very row, so a newer row under the same name
  // survives.
  if (it != x->rows->end() && it->second == row) x->rows->erase(it);
  object_free(row);
}

// Takes the row out of the data view without freeing it or changing the map. A row that the view
// does not hold is ignored.
void jinspector_deleterow(t_jinspector* x, t_attreditor* row) {
  if (!x || !x->dv || !row) return;
  t_jdv_section* sec = nullptr;
  if (jdataview_row2id(x->dv, row, &sec) < 0 || !sec) return;
  // Rows in the first section go through the normal delete call. For any other section the row is
  // removed from that section's own index directly.
  if (sec == jdataview_getnthsection(x->dv, 0)) {
    jdataview_deleterow(x->dv, row);
    return;
  }
  indexmap_delete(sec->rows, row);
  jdataview_deleterows(x->dv, 0, nullptr);  // tells the views the rows changed
}

t_attreditor* jinspector_row(t_jinspector* x, symbol* name) {
  if (!x || !x->rows) return nullptr;
  auto it = x->rows->find(name);
  return it == x->rows->end() ? nullptr : it->second;
}

object* attreditor_first(t_attreditor* row) {
  return row ? objectlist_getfirst(row->objects) : nullptr;
}

// Tries the attribute's own category, then the class name of the first object. Two objects of
// different classes with no category give "Uncategorized", while two of the same class give that
// class's name.
symbol* attreditor_category(t_attreditor* row) {
  object* first = attreditor_first(row);
  if (symbol* c = first ? attr_symattr(first, row->name, "category") : nullptr)
    if (c->name[0]) return c;
  if (objectlist_count(row->objects) > 1 && !objectlist_sameclass(row->objects))
    return isyms().uncategorized;
  return first ? object_classname(first) : isyms().uncategorized;
}

symbol* attreditor_label(t_attreditor* row) {
  object* first = attreditor_first(row);
  return first ? object_attr_getlabel(first, row->name) : row->name;
}

// Compares the current value of the first object with the one remembered when the row was made. A
// different atom count is a change by itself, such as 3 atoms against a remembered 4; otherwise
// the first unequal atom decides.
long attreditor_changed(t_attreditor* row) {
  if (!row || !row->revertc) return 0;
  long ac = 0;
  atom* av = nullptr;
  jinspector_value_of(attreditor_first(row), row->name, &ac, &av);
  // Nothing needs freeing here, because jinspector_value_of leaves a null pointer with a count of
  // 0.
  if (!ac) return 0;
  long changed = ac != row->revertc;
  for (long i = 0; !changed && i < ac; ++i)
    if (!atom_equal(av + i, row->revertv + i)) changed = 1;
  sysmem_freeptr(av);
  return changed;
}

// Builds the rows from the common attributes of the inspectees and, where boxes contain separate
// objects, of those objects too. It then attaches to both lists and refills the member set that
// jinspector_notify checks.
void jinspector_initialize(t_jinspector* x) {
  if (!objectlist_count(x->inspectees)) return;
  // The second list from an earlier run is detached before it is freed, so its objects stop
  // notifying this box.
  if (x->objects) {
    objectlist_detach(x->objects, reinterpret_cast<object*>(x));
    objectlist_free(x->objects);
    x->objects = nullptr;
  }
  object* first = objectlist_getfirst(x->inspectees);
  zubclass* fc = zub::object_valid_class(first);
  bool objrows = false;
  // Only boxes can have a separate object inside, and patchers are left out of this step.
  if (fc && (fc->flags & CLASSFLAG_BOX) && object_classname(first) != isyms().jpatcher) {
    objectlist* objs = objectlist_fromboxobjectlist(x->inspectees);
    // If the boxes are their own objects, both lists are the same and a second set of rows would
    // only repeat the first.
    if (objs && !objectlist_same(objs, x->inspectees)) {
      long n = 0;
      symbol** names = nullptr;
      objectlist_getcommonobjattributes(objs, &n, &names);
      for (long i = 0; i < n; ++i)
        if (attreditor_new(x, objs, names[i], 1, 1)) objrows = true;
      if (names) sysmem_freeptr(names);
      // The list is kept as soon as one row was made from it, since those rows point to it;
      // otherwise it is freed at once.
      if (objrows)
        x->objects = objs;
      else
        objectlist_free(objs);
    } else if (objs) {
      objectlist_free(objs);
    }
  }
  long n = 0;
  symbol** names = nullptr;
  objectlist_getcommonboxattributes(x->inspectees, &n, &names);
  // The box rows come second, so an attribute name found on both the object and its box ends up as
  // the box's row.
  for (long i = 0; i < n; ++i) attreditor_new(x, x->inspectees, names[i], 1, 0);
  if (names) sysmem_freeptr(names);
  if (n > 0) {
    jinspector_collectcategories(x);
    jinspector_analyzeattributes(x);
    if (objrows) objectlist_attach(x->objects, reinterpret_cast<object*>(x));
  }
  // Attached even without rows: a freed inspectee then leaves the list instead of staying
  // behind as a stale pointer.
  objectlist_attach(x->inspectees, reinterpret_cast<object*>(x));
  // The set is the union of both lists, rebuilt from scratch. An object missing from it would have
  // its notifications ignored.
  x->members->clear();
  for (long i = 0; i < objectlist_count(x->inspectees); ++i)
    x->members->insert(x->inspectees->objects[i]);
  for (long i = 0; i < objectlist_count(x->objects); ++i) x->members->insert(x->objects->objects[i]);
}

void jinspector_show(t_jinspector* x) {
  if (!x->dv) return;
  const InspectorSyms& k = isyms();
  // The attribute name column follows "attrvisible" and takes its saved width only when visible.
  // The other two columns are always shown.
  if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, k.attrname)) {
    jcolumn_setvisible(c, x->attrvisible ? 1 : 0);
    if (x->attrvisible) jcolumn_setwidth(c, long(x->widths[3]));
  }
  if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, k.name)) {
    jcolumn_setvisible(c, 1);
    jcolumn_setwidth(c, long(x->widths[0]));
  }
  if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, k.value)) {
    jcolumn_setvisible(c, 1);
    jcolumn_setwidth(c, long(x->widths[6]));
  }
}

}  // namespace zub::inspector

using namespace zub::inspector;

void jinspector_initclass() {
  // Makes a repeated call harmless: the class pointer is set only after registration has gone
  // through.
  if (g_inspector_class) return;
  objectlist_class();
  zubclass* c = class_new("inspector", zub::to_method(&jinspector_new),
                          zub::to_method(&jinspector_free), long(sizeof(t_jinspector)), nullptr,
                          ATYPE_GIMME, 0);
  if (!c) return;
  // Instances are made from a dictionary, which is the form jinspector_new requires.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0x142000);
  jinspector_addattrs(c);
  zub::add_direct<&jinspector_notify>(c, "notify");
  zub::add_direct<&jinspector_newpatcherview>(c, "newpatcherview");
  zub::add_direct<&jinspector_freepatcherview>(c, "freepatcherview");
  // Goes straight to the data view's function instead of through a method of this box.
  class_addmethod(c, zub::to_method(&jdataview_containersizechange), "containersizechange",
                  ATYPE_CANT, 0);
  zub::add_direct<&jinspector_attr_added>(c, "attr_added");
  zub::add_direct<&jinspector_attr_deleted>(c, "attr_deleted");
  zub::add_direct<&jinspector_getselected_msg>(c, "getselected");
  zub::add_direct<&jinspector_getrowobject>(c, "getrowobject");
  zub::add_direct<&jinspector_selected>(c, "selected");
  zub::add_direct<&jinspector_getfonttarget>(c, "getfonttarget");
  zub::add_direct<&jinspector_clientfontsize>(c, "clientfontsize");
  zub::add_direct<&jinspector_clientfontname>(c, "clientfontname");
  zub::add_direct<&jinspector_clientfontface>(c, "clientfontface");
  zub::add_direct<&jinspector_cut>(c, "cut");
  zub::add_direct<&jinspector_copytext>(c, "copy");
  zub::add_direct<&jinspector_pastetext>(c, "paste");
  zub::add_direct<&jinspector_textselected>(c, "textselected");
  class_addmethod(c, zub::to_method(&jinspector_editattr), "editattr", ATYPE_SYMBOL, ATYPE_LONG, 0);
  jinspector_addcellmethods(c);
  jinspector_addchangemethods(c);
  jinspector_addviewmethods(c);
  class_register(gensym("box"), c);
  g_inspector_class = c;

  // No constructor is given because rows are made with object_alloc in attreditor_new, which sets
  // the fields itself. The free function releases the revert value when object_free is called on a
  // row.
  g_attreditor_class = class_new("attreditor", nullptr, zub::to_method(&attreditor_freefn),
                                 long(sizeof(t_attreditor)), nullptr, 0);
  attreditor_addmethods(g_attreditor_class);

  inspectorcontroller_initclass();
  singleinspector_initclass();
  jinspector_setup_tables();
}
