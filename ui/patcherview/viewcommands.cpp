/*
 * Defines the patcher view's commands and messages and registers them on its class. A command goes
 * to the view or, by its flag, to the window's root view; the owner there is offered it first, and
 * the class's own command handling follows if the owner does not take it. Asking whether a command
 * is enabled takes the same route. Menu actions, mouse listeners and toolbar groups are reached
 * through a table of hooks whose defaults do nothing. Much of the rest passes calls on to the
 * view's component, frame, holder, owner or patcher, and copes with their absence.
 */
#include "ui/patcherview/viewcommands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/command.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/clipboard.h"
#include "patcher/records.h"
#include "patcher/systemclip.h"
#include "patcher/undocontroller.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/viewsyms.h"

// The count is written even without a buffer, so a caller can ask for it first and then pass room
// for nine doubles. The view is not used.
void patcherview_get_zoomtable(t_patcherview*, long* count, double* buffer) {
  static constexpr double kSteps[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};
  if (count) *count = 9;
  if (!buffer) return;
  for (int i = 0; i < 9; ++i) buffer[i] = kSteps[i];
}

juce::Component* patcherview_getpatchertoolbarcomponent(t_patcherview* view, long bit) {
  long side = -1;
  // The argument is a mask with a single bit, turned into an index: 4 gives side 2. Combined bits
  // such as 3 name no single toolbar and give null.
  switch (bit) {
    case 1: side = 0; break;
    case 2: side = 1; break;
    case 4: side = 2; break;
    case 8: side = 3; break;
    default: return nullptr;
  }
  if (!view || !view->v_framecomponent) return nullptr;
  return zub::hook(&zub::ui::ViewCommandServices::frame_toolbar)(view, side);
}

namespace zub::ui {

namespace {

// The flags of the commands that have any, for the whole class.
std::unordered_map<symbol*, long>& command_flags() {
  // Made on first use and shared by all views. The keys are symbol pointers, which works because
  // gensym gives one symbol for each name.
  static std::unordered_map<symbol*, long> flags;
  return flags;
}

// Null and freed objects answer false before zgetfn is reached, so callers can pass a holder or
// owner as it is stored.
bool has_method(object* o, symbol* s) { return o && object_valid(o) && zgetfn(o, s); }

// The view a command is carried out by: the window's root view for commands of flag 1.
t_patcherview* command_target(t_patcherview* v, symbol* s) {
  return (patcherview_commandflags(s) & 1) ? patcherview_rootview(v) : v;
}

// Tells the owner which view a message is about. It is set just before the owner is called and put
// back to null just after.
void set_activeview(object* owner, t_patcherview* target) {
  static symbol* const s_activeview = gensym("activeview");
  object_attr_setobj(owner, s_activeview, reinterpret_cast<object*>(target));
}

// Whether the owner answers the command by message: a method of its own that is not a direct
// one (the patcher's "find" is its search, callable only with pointers, not a command).
bool owner_takes_command(object* owner, symbol* s) {
  if (!has_method(owner, s)) return false;
  // A method found without an entry here is still accepted. Only an entry whose first argument
  // type is ATYPE_CANT is turned away.
  messlist* m = class_mess(object_class(owner), s);
  return !m || m->types[0] != ATYPE_CANT;
}

long run_command(t_patcherview* v, symbol* s, long argc, atom* argv, atom* rv) {
  t_patcherview* target = command_target(v, s);
  if (!target) return 0;
  object* owner = target->v_owner;
  if (owner_takes_command(owner, s)) {
    set_activeview(owner, target);
    atom result;
    // Preset to 0, so an owner that writes no result counts as not having handled the command.
    atom_setlong(&result, 0);
    const zub_err err = object_method_typed(owner, s, argc, argv, &result);
    // Cleared before the result is looked at, so no path below leaves the owner pointing at this
    // view.
    set_activeview(owner, nullptr);
    // Only a nonzero integer means handled. After an error, a 0 or a result of another type, the
    // command also runs through the view's class below.
    if (err == ERR_NONE && result.type == ATYPE_LONG && atom_getlong(&result) != 0) {
      if (rv) *rv = result;
      return atom_getlong(&result);
    }
  }
  return object_handlecommand(target, s, argc, argv, rv);
}

// "command" carries the command as its first atom; any other selector is the command itself.
void* pv_command(t_patcherview* v, symbol* s, long argc, atom* argv) {
  static symbol* const s_command = gensym("command");
  // "command cut 1" becomes the command "cut" with the one argument 1. Without a symbol in first
  // place there is no command to run, and null is returned.
  if (s == s_command) {
    if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) return nullptr;
    s = argv[0].value.w_sym;
    --argc;
    ++argv;
  }
  return reinterpret_cast<void*>(run_command(v, s, argc, argv, nullptr));
}

// The form that is handed to the class with each command in patcherview_addcommand. Unlike
// pv_command it carries the result atom back.
long pv_commandback(t_patcherview* v, symbol* s, long argc, atom* argv, atom* rv) {
  return run_command(v, s, argc, argv, rv);
}

long pv_updatecommand(t_patcherview* v, symbol* s) {
  static symbol* const s_updatecommand = gensym("updatecommand");
  t_patcherview* target = command_target(v, s);
  if (!target || !s) return 0;
  t_jpatcher* p = target->v_patcher;
  // While the patcher's controller is inside a transaction everything is reported as disabled,
  // before the owner is even asked.
  if (p && p->p_controller &&
      jpatchercontroller_insidetransaction(
          reinterpret_cast<t_jpatchercontroller*>(p->p_controller)))
    return 0;
  object* owner = target->v_owner;
  if (has_method(owner, s_updatecommand)) {
    // The owner sets this through the pointer to make its answer final, which lets it say
    // "disabled" with 0. If it stays 0, the class's enabler decides.
    long handled = 0;
    set_activeview(owner, target);
    const long r = long(reinterpret_cast<intptr_t>(object_method(owner, s_updatecommand, s, &handled)));
    set_activeview(owner, nullptr);
    if (handled) return r;
  }
  return object_commandenabled(target, s);
}

// ---- the clipboard commands ----

bool editing_text(t_patcherview* v) {
  // The enablers ask this before they look at the lock, so text being edited comes first even in a
  // locked view.
  return v->v_patchercomponent && v->v_patchercomponent->getEditBox();
}

bool focused_object_has(t_patcherview* v, const char* name) {
  t_jbox* b = zub::hook(&ViewCommandServices::focused_box)(v);
  if (!b || !object_valid(b)) return false;
  // A box may hold a separate object; where it has none, the box itself is searched for the
  // method.
  object* o = jbox_get_object(b);
  return has_method(o ? o : reinterpret_cast<object*>(b), gensym(name));
}

// Only the number is wanted. The component hands out an array along with it, which has to be
// released here.
long selected_count(PatcherPart* part, bool lines) {
  if (!part) return 0;
  long ac = 0;
  atom* av = nullptr;
  if (lines) {
    part->getSelectedLines(&ac, &av);
  } else {
    part->getSelectedBoxes(&ac, &av);
  }
  if (av && ac > 0) sysmem_freeptr(av);
  return ac;
}

long tracing() { return zub::hook(&ViewCommandServices::debugger_tracing)(); }

long copy_enabled(t_patcherview* v, symbol* s) {
  static symbol* const s_cut = gensym("cut");
  static symbol* const s_copy = gensym("copy");
  // While the debugger traces, cut is refused but copy stays possible, as copying changes nothing
  // in the patcher.
  if (s == s_cut && tracing()) return 0;
  if (editing_text(v)) return zub::hook(&ViewCommandServices::editbox_cancopy)(v) ? 1 : 0;
  // In a locked view nothing is selected for editing, so the focused object must offer the
  // matching method. "copycompressed" has none and is disabled there.
  if (v->v_locked) {
    if (s == s_copy) return focused_object_has(v, "bcopy") ? 1 : 0;
    if (s == s_cut) return focused_object_has(v, "bcut") ? 1 : 0;
    return 0;
  }
  return selected_count(v->v_patchercomponent, false) > 0 ? 1 : 0;
}

long paste_enabled(t_patcherview* v, symbol*) {
  long types = 0;
  // The clipboard is read between this call and systemclip_endpatchercontext. Any return added in
  // between would leave the context open.
  systemclip_beginpatchercontext();
  clipboard_initclass();
  if (object* clip = static_cast<object*>(object_new(gensym("nobox"), gensym("clipboard")))) {
    types = long(reinterpret_cast<intptr_t>(object_method(clip, gensym("datatypes"))));
    // The clipboard object is made for this one question and must be freed before the context
    // ends.
    object_free(clip);
  }
  systemclip_endpatchercontext();
  // The types are bits: text editing wants bit 1 without bit 4, while an unlocked patcher takes 2
  // or 4. With types = 5 text editing refuses and the patcher accepts.
  if (editing_text(v)) return (types & 1) && !(types & 4) ? 1 : 0;
  // What the clipboard holds plays no part here; the focused object only has to have a "bpaste"
  // method.
  if (v->v_locked) return focused_object_has(v, "bpaste") ? 1 : 0;
  return (types & (2 | 4)) ? 1 : 0;
}

long clear_enabled(t_patcherview* v, symbol*) {
  if (tracing()) return 0;
  if (editing_text(v)) return 1;
  if (v->v_locked) return focused_object_has(v, "bclear") ? 1 : 0;
  // Selected lines are enough for clearing, whereas copying and duplicating need a selected box.
  return selected_count(v->v_patchercomponent, false) > 0 ||
                 selected_count(v->v_patchercomponent, true) > 0
             ? 1
             : 0;
}

long dup_enabled(t_patcherview* v, symbol*) {
  // Enabled during text editing without looking at the selection, while a locked view has nothing
  // to duplicate.
  if (editing_text(v)) return 1;
  if (v->v_locked) return 0;
  return selected_count(v->v_patchercomponent, false) > 0 ? 1 : 0;
}

// The clipboard actions pass straight to their menu hook and test nothing, in contrast to undo,
// redo and select all, which ask their enabler again.
long act_cut(t_patcherview* v, symbol*, long, atom*, atom*) {
  zub::hook(&ViewCommandServices::menu_cut)(v);
  return 0;
}
long act_copy(t_patcherview* v, symbol* s, long, atom*, atom*) {
  static symbol* const s_copycompressed = gensym("copycompressed");
  // One action serves both copies: the selector it was called with decides the flag.
  zub::hook(&ViewCommandServices::menu_copy)(v, s == s_copycompressed ? 1 : 0);
  return 0;
}
long act_paste(t_patcherview* v, symbol* s, long, atom*, atom*) {
  static symbol* const s_contextualpaste = gensym("contextualpaste");
  // The flag is 1 only when the action runs under the name "contextualpaste".
  zub::hook(&ViewCommandServices::menu_paste)(v, s == s_contextualpaste ? 1 : 0);
  return 0;
}
long act_clear(t_patcherview* v, symbol*, long, atom*, atom*) {
  zub::hook(&ViewCommandServices::menu_clear)(v);
  return 0;
}
long act_dup(t_patcherview* v, symbol*, long, atom*, atom*) {
  zub::hook(&ViewCommandServices::menu_dup)(v);
  return 0;
}

// ---- undo, redo, select all ----

t_jpatchercontroller* view_controller(t_patcherview* v) {
  // A null view, a view without a patcher and a patcher without a controller all end in null.
  t_jpatcher* p = v ? v->v_patcher : nullptr;
  return p ? reinterpret_cast<t_jpatchercontroller*>(p->p_controller) : nullptr;
}
// The patcher is edited only in an unlocked view: a locked one has no undo of its own.
long undo_enabled(t_patcherview* v, symbol*) {
  t_jpatchercontroller* ctl = view_controller(v);
  // The controller is tested first because a null view also gives none, so v is not read in that
  // case.
  return ctl && !v->v_locked && jpatchercontroller_canundo(ctl) ? 1 : 0;
}
long redo_enabled(t_patcherview* v, symbol*) {
  t_jpatchercontroller* ctl = view_controller(v);
  return ctl && !v->v_locked && jpatchercontroller_canredo(ctl) ? 1 : 0;
}
long act_undo(t_patcherview* v, symbol* s, long, atom*, atom*) {
  // Asked again because the action can be reached without its enabler. The test also ensures that
  // the controller is not null.
  if (undo_enabled(v, s)) jpatchercontroller_undo(view_controller(v));
  return 0;
}
long act_redo(t_patcherview* v, symbol* s, long, atom*, atom*) {
  if (redo_enabled(v, s)) jpatchercontroller_redo(view_controller(v));
  return 0;
}
long selectall_enabled(t_patcherview* v, symbol*) {
  // During text editing the lock does not matter; otherwise the patcher must be unlocked.
  return editing_text(v) || !v->v_locked ? 1 : 0;
}
long act_selectall(t_patcherview* v, symbol* s, long, atom*, atom*) {
  if (selectall_enabled(v, s)) zub::hook(&ViewCommandServices::menu_selectall)(v);
  return 0;
}

// ---- toolbars ----

bool in_group(const char* group, symbol* command) {
  return zub::hook(&ViewCommandServices::commandgroup_contains)(gensym(group), command) != 0;
}
bool in_group(symbol* group, symbol* command) {
  return zub::hook(&ViewCommandServices::commandgroup_contains)(group, command) != 0;
}

bool list_holds(linklist* l, symbol* s) {
  if (!l) return false;
  // Compares pointers, not text, so the list has to hold symbols. A missing list holds nothing.
  for (llelem* e = l->head; e; e = e->next)
    if (e->thing == s) return true;
  return false;
}

long pv_toolbarcommandvisible(t_patcherview* v, symbol* command, long consideredits) {
  return patcherview_toolbarcommandvisible(v, command, consideredits);
}

// ---- mouse listeners ----

struct ViewMouseEntry {
  // Made by the mouselistener_new hook and owned by the entry, so it must be given back through
  // the matching delete hook.
  void* listener;
  // Not owned. It is used only to recognise the entry and to test whether the object is still
  // there.
  object* target;
};

void delete_entry(ViewMouseEntry* entry) {
  // Must come first, since the pointer is read from the entry that is deleted next.
  zub::hook(&ViewCommandServices::mouselistener_delete)(entry->listener);
  delete entry;
}

// Deletes the listeners the predicate picks; answers how many.
template <class Pick>
long drop_listeners(t_patcherview* v, Pick pick) {
  linklist* l = v->v_mouselisteners;
  if (!l) return 0;
  long dropped = 0;
  llelem* e = l->head;
  while (e) {
    // Read before the entry is taken out, because the link itself may be gone afterwards.
    llelem* next = e->next;
    auto* entry = static_cast<ViewMouseEntry*>(e->thing);
    if (entry && pick(entry)) {
      // Takes the entry off the list without freeing it; delete_entry then releases it. In the
      // other order the list would for a moment hold a freed entry.
      linklist_chuckobject(l, entry);
      delete_entry(entry);
      ++dropped;
    }
    e = next;
  }
  return dropped;
}

// Targets are not the view's: a listener whose target is gone goes.
void drop_dead_listeners(t_patcherview* v) {
  // Run on each add and remove, so dead entries do not pile up while listeners come and go.
  drop_listeners(v, [](ViewMouseEntry* entry) { return !object_valid(entry->target); });
}

long pv_addmouselistener(t_patcherview* v, object* target) {
  if (!v || !target || !v->v_patchercomponent) return -1;
  drop_dead_listeners(v);
  void* listener = zub::hook(&ViewCommandServices::mouselistener_new)(v, target);
  // With no listener the call fails before anything is added. That is also what the default hook
  // brings about, as it makes none.
  if (!listener) return -1;
  if (!v->v_mouselisteners) {
    v->v_mouselisteners = linklist_new();
    // The list keeps the entries; they are deleted here.
    linklist_flags(v->v_mouselisteners, 2);
  }
  // The same target may be added more than once. Each call makes its own entry, and a single
  // remove later drops them all.
  linklist_append(v->v_mouselisteners, new ViewMouseEntry{listener, target});
  return 0;
}

long pv_removemouselistener(t_patcherview* v, object* target) {
  if (!v || !target || !v->v_mouselisteners || linklist_getsize(v->v_mouselisteners) == 0)
    return -1;
  // Counted before the dead entries are swept, so only entries of this target decide the answer.
  // With two entries for the target and one dead one, removed is 2 and the call returns 0; with no
  // entry for it, -1.
  const long removed =
      drop_listeners(v, [target](ViewMouseEntry* entry) { return entry->target == target; });
  drop_dead_listeners(v);
  return removed > 0 ? 0 : -1;
}

// ---- the view's parts, holder and owner ----

long pv_patchercontentcomponent(t_patcherview* v, juce::Component** out) {
  // A null out pointer is tolerated here and in the getters below, which then do nothing visible
  // and still answer 0.
  if (out) *out = v->v_patchercomponent ? v->v_patchercomponent->contentComponent() : nullptr;
  return 0;
}
long pv_getholder(t_patcherview* v, object** out) {
  if (out) *out = v->v_holder;
  return 0;
}
juce::Component* frame_of(t_patcherview* v) {
  return v && v->v_framecomponent ? v->v_framecomponent->component() : nullptr;
}
long pv_getframecomponent_nosearch(t_patcherview* v, juce::Component** out) {
  if (out) *out = frame_of(v);
  return 0;
}
long pv_getframecomponent(t_patcherview* v, juce::Component** out) {
  juce::Component* c = frame_of(v);
  // A view without a frame of its own, such as one shown inside another, takes the frame of its
  // root view. The "nosearch" form stops at the view itself.
  if (!c) c = frame_of(patcherview_rootview(v));
  if (out) *out = c;
  return 0;
}
long pv_boxcomponent(t_patcherview* v, t_jbox* box, juce::Component** out) {
  if (out) *out = v->v_patchercomponent && box ? v->v_patchercomponent->boxComponentFromBox(box)
                                               : nullptr;
  return 0;
}
long pv_rootpatcherview(t_patcherview* v, t_patcherview** out) {
  if (out) *out = patcherview_rootview(v);
  return 0;
}
long pv_getwind(t_patcherview* v, object** out) {
  // Without a holder the view stands in as its own window object, so the caller still gets
  // something to send messages to.
  object* w = v->v_holder ? zub::hook(&ViewParts::window_getwind)(v->v_holder)
                          : reinterpret_cast<object*>(v);
  if (out) *out = w;
  return 0;
}
void* pv_getsyswind(t_patcherview* v) {
  static symbol* const s_getsyswind = gensym("getsyswind");
  // has_method also covers a view without a holder, for which the answer is null.
  return has_method(v->v_holder, s_getsyswind) ? object_method(v->v_holder, s_getsyswind)
                                               : nullptr;
}
void* pv_getassoc(t_patcherview* v) { return v; }
long pv_select(t_patcherview* v) {
  if (v->v_patchercomponent)
    zub::hook(&ViewParts::component_grabfocus)(v->v_patchercomponent->component());
  return 0;
}
void* pv_subpatcher(t_patcherview* v, long index, void*) {
  // Only index 0 names a patcher, so a caller that counts upward until null stops after one.
  return index == 0 ? v->v_patcher : nullptr;
}
void notify_attr(t_patcherview* v, const char* name) {
  static symbol* const s_attr_modified = gensym("attr_modified");
  // These rectangles are computed, so no stored value changes when the view is resized or
  // scrolled. Listeners are told by hand, with the attribute object as the argument.
  object_notify(v, s_attr_modified, object_attr_get(v, gensym(name)));
}
long pv_resizenotify(t_patcherview* v) {
  notify_attr(v, "rect");
  return 0;
}
long pv_visiblecanvasrectnotify(t_patcherview* v) {
  notify_attr(v, "visiblecanvasrect");
  return 0;
}

// The holder's or owner's method of the name, with the arguments, when it has one.
template <class... A>
void* forward_to(object* o, symbol* s, A... a) {
  // Null means either that there is no such method or that the method returned null; callers
  // cannot tell the two apart.
  return has_method(o, s) ? object_method(o, s, a...) : nullptr;
}
void* pv_savewindow(t_patcherview* v, void* a, void* b) {
  static symbol* const s = gensym("savewindow");
  return forward_to(v->v_holder, s, a, b);
}
void* pv_topmost(t_patcherview* v, object* o, long on) {
  static symbol* const s = gensym("topmost");
  return forward_to(v->v_holder, s, o, on);
}
void* pv_moveifoffdisplay(t_patcherview* v) {
  static symbol* const s = gensym("moveifoffdisplay");
  return forward_to(v->v_holder, s);
}
void* pv_ownerdrawsresizer(t_patcherview* v) {
  static symbol* const s = gensym("drawsresizer");
  return forward_to(v->v_owner, s);
}
void* pv_updatelookandfeel(t_patcherview* v) {
  static symbol* const s = gensym("updatelookandfeel");
  return forward_to(v->v_owner, s);
}
void* pv_extension(t_patcherview* v, const char* text, long n) {
  static symbol* const s = gensym("extension");
  return forward_to(reinterpret_cast<object*>(v->v_patcher), s, text, n);
}
long pv_rawsave(t_patcherview* v, long* flag) {
  static symbol* const s = gensym("rawsave");
  if (!has_method(v->v_owner, s)) return -1;
  // Set before the owner is called: it stays 1 unless the owner overwrites it through the same
  // pointer.
  if (flag) *flag = 1;
  object_method(v->v_owner, s, flag);
  return 0;
}
void* pv_recreate_vis(t_patcherview* v) {
  patcherview_tellboxes(v, gensym("recreate_vis"));
  return nullptr;
}
void* pv_recreate_invis(t_patcherview* v) {
  patcherview_tellboxes(v, gensym("recreate_invis"));
  return nullptr;
}
long pv_refreshtoolbars(t_patcherview* v) {
  // A hidden toolbar is left alone. Nothing is lost, since setting "toolbarvisible" to on calls
  // toolbarChanged by itself.
  if (v->v_toolbarvisible && v->v_framecomponent) v->v_framecomponent->toolbarChanged();
  return 0;
}

// ---- the patcher component: boxes, coordinates, scrolling, focus ----

long pv_setcontainedcomponent(t_patcherview* v, t_jbox* box, juce::Component* c) {
  // Only the box has to be there; a null component is passed on to the patcher component as it is.
  if (v->v_patchercomponent && box) v->v_patchercomponent->setContainedComponentOfBox(box, c);
  return 0;
}
long pv_getcontainedcomponent(t_patcherview* v, t_jbox* box, juce::Component** out) {
  if (out)
    *out = v->v_patchercomponent && box ? v->v_patchercomponent->containedComponentOfBox(box)
                                        : nullptr;
  return 0;
}
long pv_forgetcontainedcomponent(t_patcherview* v, t_jbox* box) {
  if (v->v_patchercomponent && box) v->v_patchercomponent->forgetContainedComponentOfBox(box);
  return 0;
}
long pv_startprogress(t_patcherview* v, t_jbox* box, double* value) {
  // The value is handed over as a pointer and not read here, so the caller keeps ownership of the
  // double.
  if (v->v_patchercomponent && box && value)
    v->v_patchercomponent->startProgressOfBox(box, value);
  return 0;
}
long pv_stopprogress(t_patcherview* v, t_jbox* box) {
  if (v->v_patchercomponent && box) v->v_patchercomponent->stopProgressOfBox(box);
  return 0;
}

int screen_coord(long x) {
  // Long can be wider than int. Half the int range is kept, so adding two such coordinates still
  // cannot overflow an int.
  return int(std::clamp<long>(x, std::numeric_limits<int>::min() / 2,
                              std::numeric_limits<int>::max() / 2));
}
// Infinite and undefined values become 0 and the rest stays within a million either way: 3e9
// becomes 1e6. This keeps a later conversion to int in range.
double canvas_coord(double x) { return std::isfinite(x) ? std::clamp(x, -1e6, 1e6) : 0.0; }

long pv_screentocanvas(t_patcherview* v, long x, long y, double* cx, double* cy) {
  // Without a component the answer is the point 0, 0 and still a success, so the out values are
  // always written when given.
  double a = 0, b = 0;
  if (v->v_patchercomponent)
    v->v_patchercomponent->screenToCanvas(screen_coord(x), screen_coord(y), &a, &b);
  if (cx) *cx = a;
  if (cy) *cy = b;
  return 0;
}
long pv_canvastoscreen(t_patcherview* v, double x, double y, long* sx, long* sy) {
  int a = 0, b = 0;
  if (v->v_patchercomponent)
    v->v_patchercomponent->canvasToScreen(canvas_coord(x), canvas_coord(y), &a, &b);
  if (sx) *sx = a;
  if (sy) *sy = b;
  return 0;
}
// The visible part of the canvas in canvas units: where pasted copies and fitted widths go.
long pv_getvisiblecanvasrect(t_patcherview* v, t_rect* r) {
  // A missing rectangle is the one failure reported here.
  if (!r) return -1;
  patcherview_getvisiblecanvasrect(v, r);
  return 0;
}
long pv_scrollto(t_patcherview* v, t_pt* point, long animate) {
  if (v->v_patchercomponent && point)
    v->v_patchercomponent->scrollViewportToCanvas(*point, animate != 0);
  return 0;
}
long pv_scrollviewtoshow(t_patcherview* v, t_rect* r, long animate) {
  if (v->v_patchercomponent && r) v->v_patchercomponent->scrollViewportToShow(*r, animate != 0);
  return 0;
}
long pv_scrollselectedobjectsintoview(t_patcherview* v, long animate) {
  static symbol* const s_patching_rect = gensym("patching_rect");
  static symbol* const s_presentation_rect = gensym("presentation_rect");
  PatcherPart* part = v->v_patchercomponent;
  if (!part) return 0;
  long ac = 0;
  atom* av = nullptr;
  part->getSelectedBoxes(&ac, &av);
  t_rect span{};
  // False for an empty selection and for a span that could not be worked out; the viewport then
  // stays where it is. The span uses the rectangles of the mode the view is in, presentation or
  // patching.
  const bool any =
      ac > 0 && patcher::boxcreate_span(v->v_patcher, ac, av,
                                        v->v_presentation ? s_presentation_rect : s_patching_rect,
                                        &span) == 0;
  // Freed only after the span is taken, because boxcreate_span reads these atoms.
  if (av && ac > 0) sysmem_freeptr(av);
  if (any) part->scrollViewportToShow(span, animate != 0);
  return 0;
}
long pv_updateoffset(t_patcherview* v, double x, double y) {
  if (v->v_patchercomponent) v->v_patchercomponent->updateOffset(x, y);
  return 0;
}
long pv_hasfocus(t_patcherview* v) {
  return v->v_patchercomponent && v->v_patchercomponent->hasFocus() ? 1 : 0;
}
long pv_setchildcomponent(t_patcherview* v, juce::Component* c) {
  // Both are needed: without a component to hold it, or without a child, the call does nothing and
  // answers 0.
  if (v->v_patchercomponent && c) v->v_patchercomponent->addVisibleChild(c);
  return 0;
}
long pv_nativewindow(t_patcherview* v, void** out) {
  static symbol* const s_getsyswind = gensym("getsyswind");
  void* handle = has_method(v->v_holder, s_getsyswind) ? object_method(v->v_holder, s_getsyswind)
                                                       : nullptr;
  // The holder's own handle comes first. Only when it has none is the component asked, which is
  // where this goes further than pv_getsyswind.
  if (!handle && v->v_patchercomponent) handle = v->v_patchercomponent->nativeHandle();
  if (out) *out = handle;
  return 0;
}
long pv_disableui(t_patcherview* v, long disabled) {
  if (v->v_patchercomponent) v->v_patchercomponent->disableUI(disabled != 0);
  return 0;
}

// ---- temporary windows ----

long pv_addtempwindow(t_patcherview* v, object* w) {
  if (!w) return -1;
  if (!v->v_tempwindows) {
    // Made when first needed. As with the listener list, flag 2 leaves the items with their
    // owners, so taking a window off the list does not free it.
    v->v_tempwindows = linklist_new();
    linklist_flags(v->v_tempwindows, 2);
  }
  linklist_append(v->v_tempwindows, w);
  return 0;
}
long pv_removetempwindow(t_patcherview* v, object* w) {
  // Removing a window that was never added, or null, still answers 0.
  if (v->v_tempwindows && w) linklist_chuckobject(v->v_tempwindows, w);
  return 0;
}
long pv_processactive(t_patcherview* v, long active) {
  static symbol* const s_vis = gensym("vis");
  static symbol* const s_invis = gensym("invis");
  if (!v->v_tempwindows) return 0;
  // Each window gets "vis" when the view becomes active and "invis" when it stops being so, with
  // the view as the argument. Windows that are gone or lack the method are passed over.
  for (llelem* e = v->v_tempwindows->head; e; e = e->next)
    forward_to(static_cast<object*>(e->thing), active ? s_vis : s_invis, v);
  return 0;
}

long pv_reference(t_patcherview* v) {
  zub::hook(&ViewCommandServices::menu_reference)(v);
  return 0;
}

// The handlers this edition leaves empty.
void* pv_nothing(t_patcherview*) { return nullptr; }

}  // namespace

void patcherview_addcommand(zubclass* c, method action, method enabler, const char* name,
                            long flags) {
  if (!c || !name) return;
  // Only nonzero flags are stored. Registering a name again with 0 therefore leaves its earlier
  // flags in place.
  if (flags) command_flags()[gensym(name)] = flags;
  // Besides its action and enabler, each command is given pv_commandback, so it passes through the
  // owner and root view rules of run_command.
  class_addcommand(c, action, enabler, zub::to_method(&pv_commandback), name);
}

long patcherview_commandflags(symbol* command) {
  const auto& flags = command_flags();
  const auto it = flags.find(command);
  // A command without an entry has no flags, so it runs in the view it was sent to.
  return it == flags.end() ? 0 : it->second;
}

long patcherview_toolbarcommandvisible(t_patcherview* v, symbol* command, long consideredits) {
  static symbol* const s_toolbarcommandvisible = gensym("toolbarcommandvisible");
  if (!v || !command) return 0;
  // An owner with this method decides alone; none of the group rules below are applied.
  if (has_method(v->v_owner, s_toolbarcommandvisible))
    return long(reinterpret_cast<intptr_t>(
        object_method(v->v_owner, s_toolbarcommandvisible, command, consideredits)));
  t_jpatcher* p = v->v_patcher;
  if (!p) return 0;
  // An abstraction counts as read-only until it is opened for editing.
  const bool readonly = p->p_abstraction && !p->p_editedabstraction;
  const bool selv = jpatcher_is_selv_patcher(p) != 0;
  const bool vusk = jpatcher_is_vusk_patcher(p) != 0;
  // The rules run in two rounds. First the "hidden" groups that fit the patcher can hide the
  // command, then the matching permitting groups can bring it back. The rounds must keep this
  // order, as the second only looks at hidden commands.
  bool hidden = in_group("patchereditor_hidden", command);
  if (readonly && !hidden) hidden = in_group("readonlypatcher_hidden", command);
  if (selv && !hidden) hidden = in_group("selveditor_hidden", command);
  if (vusk && !hidden) hidden = in_group("vuskpatcher_hidden", command);
  // For a read-only patcher, a command in both "readonlypatcher_hidden" and "readonlypatcher" is
  // hidden by the line above and shown again by this one.
  if (readonly && hidden) hidden = !in_group("readonlypatcher", command);
  if (p->p_project && hidden) hidden = !in_group("projecteditor", command);
  if (hidden) {
    if (selv && hidden) {
      // The group's name is built from the class namespace: a namespace called "abc" gives
      // "selveditor_abc". Without a namespace the name ends at the underscore.
      const std::string group =
          std::string("selveditor_") + (p->p_classnamespace ? p->p_classnamespace->name : "");
      hidden = !in_group(gensym(group.c_str()), command);
    }
    if (vusk && hidden) hidden = !in_group("vuskpatcher", command);
  }
  // The patcher's own toolbar changes count only on request, so a caller can also ask for the
  // state without them.
  if (consideredits) {
    // A further group that hides commands, left out for patchers of both kinds at once. It comes
    // before the additions so that they can undo it.
    if (!hidden && !(selv && vusk)) hidden = in_group("default_excluded", command);
    // Additions come before exclusions, so the exclusions win: a command in both lists is first
    // shown by this line and then hidden by the next.
    if (hidden && p->p_toolbaradditions) hidden = !list_holds(p->p_toolbaradditions, command);
    if (!hidden && p->p_toolbarexclusions) hidden = list_holds(p->p_toolbarexclusions, command);
  }
  return hidden ? 0 : 1;
}

void patcherview_freemouselisteners(t_patcherview* v) {
  if (!v || !v->v_mouselisteners) return;
  // The entries go first. The list does not free its items, so they would be lost once it is gone.
  drop_listeners(v, [](ViewMouseEntry*) { return true; });
  linklist* l = v->v_mouselisteners;
  // Cleared before the list is freed, so the view does not point at a dead list. A second call
  // then returns at the top, and a later add makes a new list.
  v->v_mouselisteners = nullptr;
  linklist_chuck(l);
}

void patcherview_addcommands(zubclass* c) {
  // Cut, copy and copycompressed share one enabler, which tells them apart by the symbol it is
  // given.
  patcherview_addcommand(c, zub::to_method(&act_cut), zub::to_method(&copy_enabled), "cut", 0);
  patcherview_addcommand(c, zub::to_method(&act_copy), zub::to_method(&copy_enabled), "copy", 0);
  patcherview_addcommand(c, zub::to_method(&act_copy), zub::to_method(&copy_enabled),
                         "copycompressed", 0);
  patcherview_addcommand(c, zub::to_method(&act_paste), zub::to_method(&paste_enabled), "paste",
                         0);
  patcherview_addcommand(c, zub::to_method(&act_clear), zub::to_method(&clear_enabled), "clr", 0);
  patcherview_addcommand(c, zub::to_method(&act_dup), zub::to_method(&dup_enabled), "dup", 0);
  // The menus' names of the same two commands.
  patcherview_addcommand(c, zub::to_method(&act_clear), zub::to_method(&clear_enabled), "clear",
                         0);
  patcherview_addcommand(c, zub::to_method(&act_dup), zub::to_method(&dup_enabled), "duplicate",
                         0);
  patcherview_addcommand(c, zub::to_method(&act_undo), zub::to_method(&undo_enabled), "undo", 0);
  patcherview_addcommand(c, zub::to_method(&act_redo), zub::to_method(&redo_enabled), "redo", 0);
  patcherview_addcommand(c, zub::to_method(&act_selectall), zub::to_method(&selectall_enabled),
                         "selectall", 0);
  // Both entries lead to the same function. "anything" catches selectors that have no method of
  // their own, so a command can be sent by its bare name as well as after "command".
  class_addmethod(c, zub::to_method(&pv_command), "command", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&pv_command), "anything", ATYPE_GIMME, 0);
  zub::add_direct<&pv_updatecommand>(c, "updatecommand");
  zub::add_direct<&pv_toolbarcommandvisible>(c, "toolbarcommandvisible");
  zub::add_direct<&pv_addmouselistener>(c, "addmouselistener");
  zub::add_direct<&pv_removemouselistener>(c, "removemouselistener");
  zub::add_direct<&pv_patchercontentcomponent>(c, "patchercontentcomponent");
  zub::add_direct<&pv_getholder>(c, "getholder");
  zub::add_direct<&pv_getframecomponent>(c, "getframecomponent");
  zub::add_direct<&pv_getframecomponent_nosearch>(c, "getframecomponent_nosearch");
  zub::add_direct<&pv_boxcomponent>(c, "boxcomponent");
  zub::add_direct<&pv_rootpatcherview>(c, "rootpatcherview");
  zub::add_direct<&pv_getwind>(c, "getwind");
  zub::add_direct<&pv_getsyswind>(c, "getsyswind");
  zub::add_direct<&pv_getassoc>(c, "getassoc");
  zub::add_direct<&pv_select>(c, "select");
  zub::add_direct<&pv_subpatcher>(c, "subpatcher");
  zub::add_direct<&pv_resizenotify>(c, "resizenotify");
  zub::add_direct<&pv_visiblecanvasrectnotify>(c, "visiblecanvasrectnotify");
  zub::add_direct<&pv_savewindow>(c, "savewindow");
  zub::add_direct<&pv_topmost>(c, "topmost");
  zub::add_direct<&pv_moveifoffdisplay>(c, "moveifoffdisplay");
  zub::add_direct<&pv_ownerdrawsresizer>(c, "ownerdrawsresizer");
  zub::add_direct<&pv_updatelookandfeel>(c, "updatelookandfeel");
  zub::add_direct<&pv_extension>(c, "extension");
  zub::add_direct<&pv_rawsave>(c, "rawsave");
  zub::add_direct<&pv_recreate_vis>(c, "recreate_vis");
  zub::add_direct<&pv_recreate_invis>(c, "recreate_invis");
  zub::add_direct<&pv_refreshtoolbars>(c, "refreshtoolbars");
  zub::add_direct<&pv_addtempwindow>(c, "addtempwindow");
  zub::add_direct<&pv_removetempwindow>(c, "removetempwindow");
  zub::add_direct<&pv_processactive>(c, "processactive");
  zub::add_direct<&pv_reference>(c, "reference");
  zub::add_direct<&pv_setcontainedcomponent>(c, "setcontainedcomponent");
  zub::add_direct<&pv_getcontainedcomponent>(c, "getcontainedcomponent");
  zub::add_direct<&pv_forgetcontainedcomponent>(c, "forgetcontainedcomponent");
  zub::add_direct<&pv_startprogress>(c, "startprogress");
  zub::add_direct<&pv_stopprogress>(c, "stopprogress");
  zub::add_direct<&pv_screentocanvas>(c, "screentocanvas");
  // Doubles travel as doubles: callers reach these by their exact signature (zub::invoke).
  class_addmethod(c, zub::to_method(&pv_canvastoscreen), "canvastoscreen", ATYPE_CANT, 0);
  zub::add_direct<&pv_getvisiblecanvasrect>(c, "getvisiblecanvasrect");
  zub::add_direct<&pv_scrollto>(c, "scrollto");
  zub::add_direct<&pv_scrollviewtoshow>(c, "scrollviewtoshow");
  zub::add_direct<&pv_scrollselectedobjectsintoview>(c, "scrollselectedobjectsintoview");
  // Takes doubles too, so it is registered untyped like "canvastoscreen", and callers must match
  // its signature exactly.
  class_addmethod(c, zub::to_method(&pv_updateoffset), "updateoffset", ATYPE_CANT, 0);
  zub::add_direct<&pv_hasfocus>(c, "hasfocus");
  zub::add_direct<&pv_setchildcomponent>(c, "setchildcomponent");
  zub::add_direct<&pv_nativewindow>(c, "nativewindow");
  zub::add_direct<&pv_disableui>(c, "disableui");
  // Registered so that a sender looking for these methods finds one; each call does nothing and
  // returns null.
  for (const char* name : {"saveboxprototype", "listprototypes", "listboxprototype",
                           "applyboxprototype", "saveto", "listboxcontextitems",
                           "boxcontextitems", "toolbarclick"})
    zub::add_direct<&pv_nothing>(c, name);
}

namespace {

void no_view(t_patcherview*) {}
void no_view_flag(t_patcherview*, long) {}
long no_long(t_patcherview*) { return 0; }
t_jbox* no_box(t_patcherview*) { return nullptr; }
long not_tracing() { return 0; }
// With no command in any group, patcherview_toolbarcommandvisible has nothing to hide by group, so
// only the patcher's own exclusions can hide a command.
long no_group(symbol*, symbol*) { return 0; }
// Null makes "addmouselistener" fail with -1, so no entry is made for the delete hook to deal
// with.
void* no_listener(t_patcherview*, object*) { return nullptr; }
void no_delete(void*) {}
juce::Component* no_toolbar(t_patcherview*, long) { return nullptr; }

}  // namespace

ViewCommandServices& viewcommand_services() {
  // Starts as a copy of the defaults on first use and can be changed through the reference. There
  // is one table for the program, so a replaced hook applies to all views.
  static ViewCommandServices s = service_defaults<ViewCommandServices>();
  return s;
}

}  // namespace zub::ui

namespace zub {

template <>
const ui::ViewCommandServices& service_defaults<ui::ViewCommandServices>() {
  using namespace ui;
  // Designated initialisers must follow the order in which the struct declares its members. A hook
  // added there needs a default here, or it would start out as null.
  static const ViewCommandServices d{
      .menu_cut = no_view,
      .menu_copy = no_view_flag,
      .menu_paste = no_view_flag,
      .menu_clear = no_view,
      .menu_dup = no_view,
      .menu_reference = no_view,
      .menu_selectall = no_view,
      .editbox_cancopy = no_long,
      .focused_box = no_box,
      .debugger_tracing = not_tracing,
      .commandgroup_contains = no_group,
      .mouselistener_new = no_listener,
      .mouselistener_delete = no_delete,
      .frame_toolbar = no_toolbar,
  };
  return d;
}
// Gives the same table as viewcommand_services, so a hook replaced through one is seen through the
// other.
template <>
ui::ViewCommandServices& service_table<ui::ViewCommandServices>() {
  return ui::viewcommand_services();
}

}  // namespace zub
