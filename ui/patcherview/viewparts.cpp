/*
 * Supplies the hooks through which a view reaches its components and its window, with defaults
 * that work without a toolkit. The defaults form one constant table, and `view_parts` copies it on
 * first use into a table that callers can change entry by entry. The window defaults turn a hook
 * into a message or attribute of the window object, looking the name up first so that a window
 * without it gives a neutral answer. The others make nothing, do nothing or answer no. Since each
 * entry is set, a caller can use a hook without testing it for null.
 */
#include "ui/patcherview/viewparts.h"

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace zub::ui {

namespace {

// A null component is a normal state of a view, which is why the notice handlers test for it
// before each use.
PatcherPart* no_patchercomponent(t_jpatcher*, t_patcherview*) { return nullptr; }
// The interface's virtual destructor makes this right for whatever class the part has, and
// deleting null does nothing.
void delete_patchercomponent(PatcherPart* part) { delete part; }
FramePart* no_frame(t_patcherview*) { return nullptr; }
void delete_frame(FramePart* frame) { delete frame; }

object* window_new_byclass(symbol* classname, long argc, atom* argv) {
  if (!classname) return nullptr;
  return static_cast<object*>(object_new_typed(gensym("nobox"), classname, argc, argv));
}
void window_free_object(object* window) {
  if (window) object_free(window);
}
bool window_isjwind(object* window) {
  // Interned symbols are equal exactly when their addresses are, so no text is compared.
  return window && object_classname(window) == gensym("jwind");
}

// The window's method for the selector, or null when it has none.
method window_method(object* window, const char* selector) {
  // Validity comes before the lookup, so a window that has been freed is treated like one without
  // the method.
  if (!window || !object_valid(window)) return nullptr;
  return zgetfn(window, gensym(selector));
}

void send_vis(object* window, long front) {
  // The number travels as a pointer-sized argument, since `object_method` is untyped; the window's
  // method has to read it back as a long.
  if (window_method(window, "vis")) object_method(window, gensym("vis"), reinterpret_cast<void*>(front));
}
void send_invis(object* window, long closing) {
  if (window_method(window, "invis"))
    object_method(window, gensym("invis"), reinterpret_cast<void*>(closing));
}
juce::Component* ask_defaultfocuscomponent(object* window) {
  // The window answers through this address. It stays null when the window lacks the method or
  // writes nothing.
  juce::Component* c = nullptr;
  if (window_method(window, "getdefaultfocuscomponent"))
    object_method(window, gensym("getdefaultfocuscomponent"), &c);
  return c;
}
long ask_focusonvis(object* window) {
  if (!window_method(window, "focusonvis")) return 0;
  // The answer comes back in the returned pointer's bits, not as an address.
  return long(reinterpret_cast<intptr_t>(object_method(window, gensym("focusonvis"))));
}
void send_setrect(object* window, const t_rect* r) {
  // The cast only fits the untyped call; the window gets the caller's own rectangle, not a copy.
  if (r && window_method(window, "setrect"))
    object_method(window, gensym("setrect"), const_cast<t_rect*>(r));
}
void send_window(object* window, long argc, atom* argv) {
  // Sent typed because the arguments are atoms; the result is not wanted.
  if (window_method(window, "window"))
    object_method_typed(window, gensym("window"), argc, argv, nullptr);
}
void send_imbed(object* window) {
  if (window_method(window, "imbed")) object_method(window, gensym("imbed"));
}
long send_close(object* window) {
  // A window that cannot be asked gives 0, the same as a method that returns 0.
  if (!window_method(window, "close")) return 0;
  return long(reinterpret_cast<intptr_t>(object_method(window, gensym("close"))));
}
void send_retain(object* window) {
  if (window_method(window, "retain")) object_method(window, gensym("retain"));
}
object* ask_assoc(object* window) {
  if (!window_method(window, "getassoc")) return nullptr;
  return static_cast<object*>(object_method(window, gensym("getassoc")));
}
object* ask_wind(object* window) {
  if (!window_method(window, "getwind")) return nullptr;
  return static_cast<object*>(object_method(window, gensym("getwind")));
}
object* get_commandtarget(object* window) {
  // This is an attribute, not a message, so its presence is tested with `object_attr_get` and not
  // with `window_method`.
  if (!window || !object_valid(window) || !object_attr_get(window, gensym("commandtarget")))
    return nullptr;
  return static_cast<object*>(object_attr_getobj(window, gensym("commandtarget")));
}
void set_commandtarget(object* window, object* target) {
  if (!window || !object_valid(window) || !object_attr_get(window, gensym("commandtarget")))
    return;
  atom a;
  // A null target is passed on as an object atom too, so the attribute's setter still runs.
  atom_setobj(&a, target);
  object_attr_setvalueof(window, gensym("commandtarget"), 1, &a);
}
long get_hasgrow(object* window) {
  // Unlike the other window questions, this one defaults to yes: no window, an invalid one or one
  // without the attribute gives 1.
  if (!window || !object_valid(window) || !object_attr_get(window, gensym("hasgrow"))) return 1;
  return object_attr_getchar(window, gensym("hasgrow"));
}

void no_focus(juce::Component*) {}
long box_never(t_jbox*) { return 0; }
long box_never_in(t_jbox*, t_patcherview*) { return 0; }
void box_nothing(t_jbox*) {}
void find_nothing(t_patcherview*) {}
void find_open_nothing(t_patcherview*) {}
void display_none(double, double, t_rect* r) {
  // Writes zeros so that the caller does not go on with an unset rectangle.
  if (r) *r = t_rect{0, 0, 0, 0};
}
void no_preference(const char*, const char*, const char*, const char*, method, method) {}

}  // namespace

ViewParts& view_parts() {
  // A copy, so replacing a hook here leaves the defaults intact.
  static ViewParts parts = service_defaults<ViewParts>();
  return parts;
}

}  // namespace zub::ui

namespace zub {

template <>
const ui::ViewParts& service_defaults<ui::ViewParts>() {
  using namespace ui;
  // The entries must follow the order of the struct's members, as designated initializers require.
  // One left out would be null, and calling it would crash.
  static const ViewParts d{
      .patchercomponent_new = no_patchercomponent,
      .patchercomponent_delete = delete_patchercomponent,
      .frame_new = no_frame,
      .frame_delete = delete_frame,
      .window_new = window_new_byclass,
      .window_free = window_free_object,
      .window_isdocument = window_isjwind,
      .window_vis = send_vis,
      .window_invis = send_invis,
      .window_getdefaultfocuscomponent = ask_defaultfocuscomponent,
      .window_focusonvis = ask_focusonvis,
      .window_setrect = send_setrect,
      .window_window = send_window,
      .window_imbed = send_imbed,
      .window_close = send_close,
      .window_retain = send_retain,
      .window_getassoc = ask_assoc,
      .window_getwind = ask_wind,
      .window_getcommandtarget = get_commandtarget,
      .window_setcommandtarget = set_commandtarget,
      .window_hasgrow = get_hasgrow,
      .component_grabfocus = no_focus,
      .box_displays_containingview = box_never,
      .box_can_display_containingview = box_never_in,
      .box_viewvisibilitychanged = box_nothing,
      .find_run = find_nothing,
      .find_open = find_open_nothing,
      .display_rect_forpoint = display_none,
      .define_preference = no_preference,
  };
  return d;
}
// Returns the same object as `view_parts`, so a hook replaced through either is seen through both.
template <>
ui::ViewParts& service_table<ui::ViewParts>() {
  return ui::view_parts();
}

}  // namespace zub
