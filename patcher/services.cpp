/*
 * Holds the tables of function pointers through which patcher code reaches views, styles, the
 * application shell, built-in objects, drags, cords and editing, together with their default
 * entries. Each table type has a constant set of defaults from service_defaults and one changeable
 * live table, copied from it on first use. Callers reach an entry through zub::hook, as
 * window_view does, and service_table gives the live table for a type. Many defaults answer null,
 * zero or false, so the patcher can run with nothing installed, while others do real work or point
 * to patcher functions.
 */
#include "patcher/services.h"

#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "graphics/font.h"
#include "patcher/bogus.h"
#include "patcher/construction.h"
#include "patcher/cordanim.h"
#include "patcher/cordgeom.h"
#include "patcher/cordpaint.h"
#include "patcher/loadorder.h"
#include "patcher/patchline.h"
#include "patcher/records.h"

namespace zub::patcher {

namespace {

// ---- views
object* default_makeview(t_jpatcher*) {
  // With no view layer installed there is no view to give, so callers have to accept null.
  return nullptr;
}
symbol* default_nextuntitled() {
  return nullptr;
}
bool default_box_is_selected(object*, object*) {
  return false;
}
// A view attribute when the view has it, else 0.
long view_attr(object* view, const char* name) {
  // The view is tested for null and validity before the attribute is looked up, and the attribute
  // before it is read. A missing view, an invalid one and one without the attribute therefore all
  // give 0.
  symbol* s = gensym(name);
  if (!view || !zub::object_valid(view) || !object_attr_get(view, s)) return 0;
  return object_attr_getlong(view, s);
}
// Read from the view by name at each call, so the answer follows the attribute's present value;
// without a view the patcher counts as not locked.
long default_view_locked(object* view) {
  return view_attr(view, "locked");
}
long default_view_presentation(object* view) {
  return view_attr(view, "presentation");
}
long default_view_unlockedinteraction(object* view) {
  return view_attr(view, "unlockedinteraction");
}
bool default_view_rect(object*, t_rect*, long) {
  // The rectangle is not written, so a caller may use it only after a true result.
  return false;
}
bool default_view_setrect(object*, const t_rect*) {
  return false;
}
// The text field's own "getlayoutinfo" when it has one.
bool default_textfield_layout(object* textfield, double width, double* height, long* lines,
                              double* minwidth, double* minheight) {
  // Without such a method the result is false and none of the output values are written.
  method m = zgetfn(textfield, gensym("getlayoutinfo"));
  if (!m) return false;
  // The method receives the width by address, so it is given a local copy that it may change.
  double w = width;
  zub::invoke<void*>(m, textfield, 1L, &w, height, lines, minwidth, minheight);
  return true;
}
void default_boxview_appendattributes(t_jbox*, dictionary*) {}
void default_boxview_enable_containedviewattrs(t_jbox*, long) {}
object* default_boxview_find_containedview(t_jbox*, object*) { return nullptr; }
bool default_box_displays_containingview(object* box) {
  // The symbol is looked up once and kept, because this question can be asked repeatedly.
  static symbol* const s = gensym("displaycontainingview");
  // The order matters: the box must be non-null and valid before its method is looked up, and the
  // method must exist before it is called. Any non-null answer counts as yes.
  return box && zub::object_valid(box) && zgetfn(box, s) && object_method(box, s) != nullptr;
}
void default_boxview_cacheattributes(t_jbox*, dictionary*) {}
void default_boxview_restoreattributes(t_jbox*) {}
// Loads nothing and gives null whatever the name, path or type; fileload below does the same.
void* default_lowload_type(const char*, int16_t, uint32_t, long, atom*, long) { return nullptr; }
void* default_fileload(const char*, int16_t) { return nullptr; }
t_jgraphics* services_default_view_graphics(object*) {
  return nullptr;
}

// ---- styles
void default_of_object(object*) {}
// Shared by the table entries that take one patcher and need no default action, in the style,
// shell and editing tables.
void default_of_patcher(t_jpatcher*) {}
// Old documents' font sizes are converted with the font's own height ratio.
bool default_font_ratio(symbol* fontname, double size, double* ratio) {
  // A null font name becomes an empty one, since jfont_create is given a plain string. The font is
  // made at the document's size, as the ratio is asked of that very font.
  t_jfont* f = jfont_create(fontname ? fontname->name : "", 0, 0, size);
  // On failure *ratio keeps its old value, so the caller must test the result before converting a
  // size.
  if (!f) return false;
  *ratio = jfont_get_heighttocharheightratio(f);
  // The font exists only for this measurement; the ratio has been read by now, so it can be
  // released.
  jfont_destroy(f);
  return true;
}
bool default_stylecolor(t_jpatcher*, symbol*, t_jrgba*) {
  // Reports that no style colour is known and leaves the colour unwritten, so the caller keeps its
  // own.
  return false;
}
bool default_attr_isstyleattr(object*, symbol*) {
  return false;
}
// Nothing is recorded here, which fits default_attr_getinherited below always answering false.
void default_attr_setinherited(object*, symbol*, long) {}
bool default_attr_getinherited(object*, symbol*, const bool*) {
  return false;
}

// ---- application shell
long default_objectname_count(symbol*) { return 0; }
long default_box_contextmenu(t_jbox*, object*, long, symbol* const*, const long*) { return 0; }
void default_textwindow_paste(symbol*) {}
// Goes through the hook of the editing table instead of calling jpatcher_loadbang directly, so a
// replaced loadpass entry is used here too. With the defaults in place the call ends in
// jpatcher_loadbang.
void default_loadbang_patcher(t_jpatcher* p) { zub::hook(&EditingServices::loadpass)(p); }
void default_loadbang_clearqueue() {}
// One empty function for both deleting and invalidating snapshots, as there is no list to act on.
void default_snapshotlist_step(object*) {}
bool default_snapshotlist_appendtodictionary(object*, dictionary*) { return false; }
object* default_parameter_hub(t_jpatcher*) { return nullptr; }


symbol* default_defaultfontname() {
  // gensym gives the same symbol at each call, so callers may compare the result by pointer.
  return gensym("Arial");
}
double default_defaultfontsize() {
  return 12.0;
}
bool default_object_default_color(symbol*, t_jrgba*) {
  // The colour is left as it was; false tells the caller to use its own.
  return false;
}
// Shared by the entries that take no argument and answer a plain no: workspace_inside_restore and
// imprint_setdefaults.
bool default_no() {
  return false;
}
bool default_defaults_comparevalue(object*, symbol*) {
  return false;
}
bool default_toolbar_lookup(symbol*, long*) {
  return false;
}
void default_defaults_notify(t_jpatcher*, symbol*, object*, void*) {}
long default_template_names(long* ac, atom** av) {
  // Both outputs are cleared, so a caller that goes on to walk or free the array finds zero
  // entries and a null pointer. Either address may be null when the caller does not want that
  // value.
  if (ac) *ac = 0;
  if (av) *av = nullptr;
  return 0;
}

// ---- devices
dictionary* default_device_loading(t_jpatcher*) { return nullptr; }
// Answers -1 and not 0, as default_snippet_drop does, so a caller must not treat a non-zero result
// as a sign that something was done.
long default_unfreezedevice(object*, t_jpatcher*, object*) { return -1; }

// ---- built-in objects
long default_relay(object*, symbol*) {
  // Serves both connecting and disconnecting a relay, so the two stay consistent: nothing is
  // registered and nothing has to be undone.
  return 0;
}

// ---- editing
object* default_controller_new(t_jpatcher*) {
  return nullptr;
}
long default_controller_topserialnumber(t_jpatcher*) {
  return 0;
}
// Whether a file-load event context is open on this thread.
bool default_fileload_context() {
  // Walks from the innermost context outwards, so a file load still counts when other contexts
  // have been opened inside it. With no context open the loop does not run and the answer is
  // false.
  for (eventcontext* e = eventcontext_get(); e; e = e->previous)
    if (e->cls == EVENTCONTEXT_CLASS_LOADING) return true;
  return false;
}
object* default_default_template(symbol*) {
  // No default template exists for any name, so the caller has to go on without one.
  return nullptr;
}
void default_controller_restoreundo(t_jpatcher*, dictionary*) {}

// ---- drags
long default_drag_itemcount(object*) { return 0; }
// Null for every index, in keeping with the count of 0 above, so a loop over the items never gets
// here.
const char* default_drag_itemstring(object*, long) { return nullptr; }
long default_drag_matchrole(object*, symbol*, long) { return 0; }
void default_drag_add(object*, object*, symbol*, const char*, symbol*) {}
void default_drag_location(object*, object*, double* x, double* y) {
  // There is no result to report failure with, so the coordinates are set to 0 and the caller
  // never reads unset values. Either pointer may be null.
  if (x) *x = 0;
  if (y) *y = 0;
}
t_jbox* default_drag_createobject(object*, object*, dictionary*, long) { return nullptr; }
object* default_drag_getobject(object*, long) { return nullptr; }
long default_snippet_drop(t_jpatcher*, const char*, double, double) { return -1; }

// ---- cords
object* default_attach_watchpoint(t_jpatchline*, long, long) {
  // No watchpoint is made, and the matching removal below is empty; the two belong together, so
  // replace them as a pair.
  return nullptr;
}
void default_of_cord(t_jpatchline*) {}

}  // namespace

// The live tables start as copies of their defaults.
#define ZUB_PATCHER_TABLE(Table, accessor)      \
  Table& accessor() {                           \
    static Table s = service_defaults<Table>(); \
    return s;                                   \
  }
// Each use defines an accessor with its own static table, filled from the defaults on the first
// call, so use during start-up does not depend on the order of static initialisation. The
// reference is changeable: assigning an entry affects later callers, while the constant defaults
// stay as they were and can be copied back.
ZUB_PATCHER_TABLE(ViewServices, view_services)
ZUB_PATCHER_TABLE(AccessorServices, accessor_services)
ZUB_PATCHER_TABLE(CordServices, cord_services)
ZUB_PATCHER_TABLE(StyleServices, style_services)
ZUB_PATCHER_TABLE(ShellServices, shell_services)
ZUB_PATCHER_TABLE(BuiltinServices, builtin_services)
ZUB_PATCHER_TABLE(DragServices, drag_services)
ZUB_PATCHER_TABLE(EditingServices, editing_services)
#undef ZUB_PATCHER_TABLE

object* window_view_none(long) {
  // The default for the window_view entry: no window has a view, whatever the index.
  return nullptr;
}

object* window_view(long index) {
  // The entry is fetched at each call, so callers of this function need not know the table and
  // should not keep a copy of the pointer.
  return zub::hook(&ViewServices::window_view)(index);
}

}  // namespace zub::patcher

namespace zub {

using namespace patcher;

template <>
const patcher::ViewServices& service_defaults<patcher::ViewServices>() {
  // Entries are matched by member name, and C++ requires the names in the order the struct
  // declares them. A pointer member left out with no initialiser of its own would be null, so a
  // member added to the struct needs its default here as well.
  static const patcher::ViewServices s{.makeview = default_makeview,
                                       .nextuntitled = default_nextuntitled,
                                       .box_is_selected = default_box_is_selected,
                                       .view_locked = default_view_locked,
                                       .view_presentation = default_view_presentation,
                                       .view_unlockedinteraction = default_view_unlockedinteraction,
                                       .view_rect = default_view_rect,
                                       .view_setrect = default_view_setrect,
                                       .textfield_layout = default_textfield_layout,
                                       .view_graphics = services_default_view_graphics,
                                       .window_view = window_view_none,
                                       .boxview_appendattributes = default_boxview_appendattributes,
                                       .boxview_enable_containedviewattrs =
                                           default_boxview_enable_containedviewattrs,
                                       .boxview_find_containedview =
                                           default_boxview_find_containedview,
                                       .box_displays_containingview =
                                           default_box_displays_containingview,
                                       .boxview_cacheattributes = default_boxview_cacheattributes,
                                       .boxview_restoreattributes =
                                           default_boxview_restoreattributes};
  // Returns the constant set, not the live table; code that wants the entries now in force must
  // use view_services or service_table.
  return s;
}

template <>
const patcher::AccessorServices& service_defaults<patcher::AccessorServices>() {
  // The live copy is taken once, on the first call of accessor_services, so changing these
  // defaults is a change to the code, not something done at run time.
  static const patcher::AccessorServices s{.palette_getcolor = palette_color_none,
                                           .boxcolor_rgb2index = boxcolor_nearest,
                                           .systemfontname = systemfont_default,
                                           .refpage_name = refpage_name_same,
                                           .box_bgmode = box_bgmode_none,
                                           .autocompletion = autocompletion_off};
  return s;
}

template <>
const patcher::StyleServices& service_defaults<patcher::StyleServices>() {
  // Only font_ratio does any work here. The remaining entries say that no style, style colour or
  // inherited value exists, which keeps an object's own attribute values in force.
  static const patcher::StyleServices s{.object_style_init = default_of_object,
                                        .jpatcher_initstyle = default_of_patcher,
                                        .font_ratio = default_font_ratio,
                                        .stylecolor = default_stylecolor,
                                        .attr_isstyleattr = default_attr_isstyleattr,
                                        .attr_setinherited = default_attr_setinherited,
                                        .attr_getinherited = default_attr_getinherited};
  return s;
}

template <>
const patcher::ShellServices& service_defaults<patcher::ShellServices>() {
  // default_of_patcher fills four entries, the two workspace and the two follow ones, so adding a
  // client and removing it are equally without effect. The font name and size are the entries that
  // return usable values.
  static const patcher::ShellServices s{.defaultfontname = default_defaultfontname,
                                        .defaultfontsize = default_defaultfontsize,
                                        .object_default_color = default_object_default_color,
                                        .workspace_addclient = default_of_patcher,
                                        .workspace_removeclient = default_of_patcher,
                                        .workspace_inside_restore = default_no,
                                        .defaults_comparevalue = default_defaults_comparevalue,
                                        .toolbar_lookup = default_toolbar_lookup,
                                        .defaults_follow = default_of_patcher,
                                        .defaults_unfollow = default_of_patcher,
                                        .defaults_notify = default_defaults_notify,
                                        .template_names = default_template_names,
                                        .objectname_count = default_objectname_count,
                                        .box_contextmenu = default_box_contextmenu,
                                        .textwindow_paste = default_textwindow_paste,
                                        .snapshotlist_deleteall = default_snapshotlist_step,
                                        .snapshotlist_devalidate = default_snapshotlist_step,
                                        .snapshotlist_appendtodictionary =
                                            default_snapshotlist_appendtodictionary,
                                        .parameter_hub = default_parameter_hub};
  return s;
}

template <>
const patcher::BuiltinServices& service_defaults<patcher::BuiltinServices>() {
  // Queueing and deleting do nothing, so there is no queue for loadbang_clearqueue to empty.
  // Load-time work is done by loadbang_patcher alone, which covers the whole patcher through the
  // load pass.
  static const patcher::BuiltinServices s{.loadbang_queueobject = default_of_object,
                                          .loadbang_deleteobject = default_of_object,
                                          .loadbang_patcher = default_loadbang_patcher,
                                          .loadbang_clearqueue = default_loadbang_clearqueue,
                                          .relay_connect = default_relay,
                                          .relay_disconnect = default_relay};
  return s;
}

template <>
const patcher::DragServices& service_defaults<patcher::DragServices>() {
  // Taken together these describe an empty drag: no items, no matching role, no object, and a drop
  // that answers -1. Replace them as a group, since an item count above 0 makes callers ask for
  // strings and objects.
  static const patcher::DragServices s{.itemcount = default_drag_itemcount,
                                       .itemstring = default_drag_itemstring,
                                       .matchrole = default_drag_matchrole,
                                       .add = default_drag_add,
                                       .location = default_drag_location,
                                       .createobject = default_drag_createobject,
                                       .getobject = default_drag_getobject,
                                       .snippet_drop = default_snippet_drop};
  return s;
}

template <>
const patcher::EditingServices& service_defaults<patcher::EditingServices>() {
  // This table mixes real work with empty entries. The load and free passes, the construction pair
  // and the file-load test are working functions, while controllers, devices, templates and file
  // loading have no default action.
  static const patcher::EditingServices s{
      .controller_new = default_controller_new,
      .controller_free = default_of_object,
      .controller_topserialnumber = default_controller_topserialnumber,
      .freepass = ::jpatcher_freebang,
      .loadpass = ::jpatcher_loadbang,
      .construction_begin = patcher::jpatcher_construction_begin,
      .construction_end = patcher::jpatcher_construction_end,
      .fileload_context = default_fileload_context,
      .default_template = default_default_template,
      .controller_restoreundo = default_controller_restoreundo,
      .imprint_setdefaults = default_no,
      .controller_setdefaults = default_of_patcher,
      .device_loading = default_device_loading,
      .unfreezedevice = default_unfreezedevice,
      .lowload_type = default_lowload_type,
      .fileload = default_fileload};
  return s;
}

template <>
const patcher::CordServices& service_defaults<patcher::CordServices>() {
  // Most of these are the patcher's own cord functions, so cords are drawn and connected without
  // anything installed. Only the two watchpoint entries are empty.
  static const patcher::CordServices s{.wiggle = patcher::cord_connect_animation,
                                       .cancel_animation = ::jpatchline_cancelanimations,
                                       .endpoint = patcher::cord_geom_endpoint,
                                       .straightenends = ::jpatchline_straightenends,
                                       .pick_paintmethod = ::jpatchline_initpaintmethod,
                                       .attach_watchpoint = default_attach_watchpoint,
                                       .remove_watchpoint = default_of_cord,
                                       .bogus_makeoutlet = ::jbogus_makeoutlet,
                                       .bogus_makeinlet = ::jbogus_makeinlet};
  return s;
}

// These specialisations let generic code that knows only the table type reach the same object as
// the named accessor. They return a reference because a copy would hide later changes to the
// entries.
template <>
patcher::ViewServices& service_table<patcher::ViewServices>() {
  return patcher::view_services();
}
template <>
patcher::AccessorServices& service_table<patcher::AccessorServices>() {
  return patcher::accessor_services();
}
template <>
patcher::StyleServices& service_table<patcher::StyleServices>() {
  return patcher::style_services();
}
template <>
patcher::ShellServices& service_table<patcher::ShellServices>() {
  return patcher::shell_services();
}
template <>
patcher::BuiltinServices& service_table<patcher::BuiltinServices>() {
  return patcher::builtin_services();
}
template <>
patcher::EditingServices& service_table<patcher::EditingServices>() {
  // default_loadbang_patcher depends on this table through its loadpass entry, so replacing that
  // entry also changes what the default built-in services do at load time.
  return patcher::editing_services();
}
template <>
patcher::CordServices& service_table<patcher::CordServices>() {
  return patcher::cord_services();
}
template <>
patcher::DragServices& service_table<patcher::DragServices>() {
  // A new table type needs the same set of parts: its defaults, a live accessor made by the macro,
  // and a specialisation like this one.
  return patcher::drag_services();
}

}  // namespace zub
