/*
 * Makes boxes in a patcher from dictionaries and removes them again, each time recording steps
 * that the undo manager can run in either direction. Creation opens a transaction and a log of new
 * boxes, hands each dictionary to the patcher, then goes through the logged boxes to select,
 * place, connect and finally record them. Removal records first and removes afterwards, because
 * the undo step is built from the living boxes. The controller's edit state carries saved
 * selections, the paste offset and one-shot requests from one call to the next. Recorded steps
 * name boxes by moniker or by id inside a dictionary.
 */
#include "patcher/boxcreate.h"
#include "patcher/patcher.h"
#include "patcher/oldformat.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/runtime/attrtyped.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxdict.h"
#include "patcher/boxedits.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/cordedits.h"
#include "patcher/monikers.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/queries.h"
#include "patcher/systemclip.h"
#include "patcher/undo.h"
#include "patcher/undoattr.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"

using namespace zub::patcher;

namespace {

// Names every box of a large step asks for, interned once: a symbol look-up hashes the text.
struct StepKeys {
  symbol* newobject = gensym("newobject");
  symbol* newobjects = gensym("newobjects");
  symbol* dictionary = gensym("dictionary");
  symbol* box = gensym("box");
  symbol* id = gensym("id");
};
// The names are interned on the first call; later calls only return the same table.
const StepKeys& step_keys() {
  static const StepKeys k;
  return k;
}

// A null controller answers false. Callers use this to avoid recording or opening a transaction
// while a recorded command is being replayed.
bool inside_undo_or_redo(t_jpatchercontroller* ctl) {
  return ctl && undomanager_inside_undo_or_redo(ctl->undo);
}

// Nesting depth of each patcher's new-object log.
std::unordered_map<t_jpatcher*, long>& log_depths() {
  // An entry lives from the first begin to its matching end, which erases it, so a patcher without
  // an open log has no entry here.
  static std::unordered_map<t_jpatcher*, long> m;
  return m;
}

// The boxes of the atoms as monikers (new dictionaries), in order; unresolved atoms dropped.
std::vector<atom> monikers_of(t_jpatcher* p, long count, atom* boxes) {
  std::vector<atom> out;
  out.reserve(size_t(count > 0 ? count : 0));
  for (long i = 0; i < count; ++i) {
    t_jbox* b = jpatcher_boxfromatom(p, &boxes[i]);
    if (!b) continue;
    dictionary* m = jpatcher_monikerforobject(p, &b->b_ob);
    if (!m) continue;
    atom a;
    atom_setobj(&a, m);
    out.push_back(a);
  }
  return out;
}

// Atoms that resolve to no box are dropped, so the result can be shorter than count and its
// indices need not match those of the atoms. A box listed twice comes back twice.
std::vector<t_jbox*> boxes_of(t_jpatcher* p, long count, atom* boxes) {
  std::vector<t_jbox*> out;
  for (long i = 0; i < count; ++i)
    if (t_jbox* b = jpatcher_boxfromatom(p, &boxes[i])) out.push_back(b);
  return out;
}

// Without a view the patching rectangle is meant; the presentation rectangle is chosen only for a
// view that is in presentation.
symbol* rect_attr(object* view) {
  return view && patcherview_get_presentation(view) ? gensym("presentation_rect")
                                                    : gensym("patching_rect");
}

// The rectangles are set directly and no step is recorded, so a caller that wants the new
// positions in the undo history has to record the boxes after this call.
void move_boxes(t_jpatcher* p, long count, atom* boxes, symbol* rectname, double dx, double dy) {
  for (t_jbox* b : boxes_of(p, count, boxes)) {
    t_rect r{};
    jbox_get_rect_for_sym(b, rectname, &r);
    r.x += dx;
    r.y += dy;
    jbox_set_rect_for_sym(b, rectname, &r);
  }
}

// The comparisons are strict, so rectangles that only share an edge do not intersect: one from x 0
// to 10 and one starting at x 10 give 10 < 10, which is false.
bool rects_intersect(const t_rect& a, const t_rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

// Fits a text box's width as "bfixwidth" does, on both rectangles it shows.
void dofixwidth(t_jbox* b, object* view) {
  // Boxes whose class has no "bfixwidth" method are left alone. With a view the box gets the view
  // as argument; without one it is asked once per rectangle name, the presentation one only if the
  // box is in presentation.
  if (!b || !zgetfn(&b->b_ob, gensym("bfixwidth"))) return;
  atom a;
  if (view) {
    atom_setobj(&a, view);
    object_method_typed(b, gensym("bfixwidth"), 1, &a, nullptr);
    return;
  }
  atom_setsym(&a, gensym("patching_rect"));
  object_method_typed(b, gensym("bfixwidth"), 1, &a, nullptr);
  if (jbox_get_presentation(b)) {
    atom_setsym(&a, gensym("presentation_rect"));
    object_method_typed(b, gensym("bfixwidth"), 1, &a, nullptr);
  }
}

void select_in_view(object* view, long count, atom* boxes) {
  object_attr_setvalueof(view, gensym("selectedboxes"), count, boxes);
}

// Lines up connected boxes and distributes them vertically on "patching_rect".
void distribute_vertically(t_jpatchercontroller* ctl, std::vector<t_jbox*> boxes) {
  // With fewer than three boxes there is none between the outer two to move.
  if (boxes.size() < 3) return;
  symbol* pr = gensym("patching_rect");
  // Boxes with equal tops keep the order in which the caller listed them.
  std::stable_sort(boxes.begin(), boxes.end(), [](t_jbox* a, t_jbox* b) {
    return a->b_patching_rect.y < b->b_patching_rect.y;
  });
  double top = boxes.front()->b_patching_rect.y;
  double bottom = boxes.back()->b_patching_rect.y + boxes.back()->b_patching_rect.height;
  double total = 0;
  for (t_jbox* b : boxes) total += b->b_patching_rect.height;
  // The free height is shared equally between neighbours. Three boxes of height 20 with tops 0, 30
  // and 100 give (120 - 0 - 60) / 2 = 30, so the tops become 0, 50 and 100.
  double gap = (bottom - top - total) / double(boxes.size() - 1);
  // Overlapping boxes give a negative gap; written this way the test also catches NaN. The boxes
  // are then stacked edge to edge from the top, which can push the last one further down.
  if (!(gap > 0)) gap = 0;
  double y = top;
  for (t_jbox* b : boxes) {
    t_rect r = b->b_patching_rect;
    // A box already at its place is skipped, so no step is recorded for it.
    if (r.y != y) {
      r.y = y;
      record_boxrect(ctl, b, pr, r);
    }
    y += b->b_patching_rect.height + gap;
  }
}

// The result is measured from the left edge of the box; callers add the box's own x when they need
// a canvas position.
double io_centre(t_jbox* b, long n, long isoutlet) {
  t_rect place{};
  double measure = 0;
  jbox_ioplacement(b, nullptr, n, &place, &measure, isoutlet);
  return place.x + place.width * 0.5;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Edit state and inputs

namespace zub::patcher {

namespace {

// Old-format text is pasted as a document is: it is evaluated into a patcher of its own (its
// "#N vpatcher" fills that one, its "connect" numbers count its own boxes), whose boxes and cords
// are then pasted as a dictionary. Evaluated into the target, its numbered cords would join the
// target's own boxes, and the paste could not be undone.
long default_paste_binbuf(t_jpatcher* p, void* b, long) {
  if (!p || !b) return 0;
  t_jpatcher* scratch = jpatcher_newdefault();
  if (!scratch) return 0;
  jpatcher_pastefrombinbuf(scratch, static_cast<binbuf*>(b), 1);
  long r = 0;
  if (dictionary* d = dictionary_new()) {
    jpatcher_appendtodictionary(scratch, d);
    // The return value is that of this paste into the target; if no dictionary could be made,
    // nothing is pasted and the result stays 0.
    r = jpatcher_pastefromdictionary(p, d);
    object_free(d);
  }
  object_free(scratch);
  return r;
}
dictionary* default_prototype_dictionary(symbol*, symbol*) { return nullptr; }
}  // namespace
}  // namespace zub::patcher

namespace zub {
// These are the entries the live table starts from. They are constant, so code that replaces an
// entry in the live table can still get the default one here.
template <>
const patcher::EditorServices& service_defaults<patcher::EditorServices>() {
  static const patcher::EditorServices s{.systemclip_puttext = zub::patcher::systemclip_store_puttext,
                                            .systemclip_gettext = zub::patcher::systemclip_store_gettext,
                                            .systemclip_changenumber =
                                                zub::patcher::systemclip_store_changenumber,
                                            .systemclip_beginpatchercontext =
                                                zub::patcher::systemclip_context_begin,
                                            .systemclip_endpatchercontext =
                                                zub::patcher::systemclip_context_end,
                                            .paste_binbuf = patcher::default_paste_binbuf,
                                            .prototype_dictionary =
                                                patcher::default_prototype_dictionary};
  return s;
}
// Leads generic code to the live, changeable table rather than to the constant defaults.
template <>
patcher::EditorServices& service_table<patcher::EditorServices>() {
  return patcher::editor_services();
}
}  // namespace zub

namespace zub::patcher {

// The table is a copy of the defaults made on the first call. It is shared by reference, so
// replacing an entry takes effect for each later use.
EditorServices& editor_services() {
  static EditorServices s = zub::service_defaults<EditorServices>();
  return s;
}

// The result is never null: without a label from the service the key itself is used, and a null
// key gives an empty string.
const char* transaction_label(const char* key) {
  const char* label = key ? zub::hook(&ControllerServices::transaction_label)(gensym(key)) : nullptr;
  return label ? label : (key ? key : "");
}

// A rectangle changed inside the open transaction: the old one saved for undo, the new one set
// and recorded, through the box edits' own steps.
void record_boxrect(t_jpatchercontroller* ctl, t_jbox* b, symbol* rectname, const t_rect& r) {
  if (!ctl || !b) return;
  atom box;
  atom_setobj(&box, b);
  t_rect now = r;
  // During a replay, or with no transaction open, there is no command to record into, so the
  // rectangle is only set.
  if (inside_undo_or_redo(ctl) || !ctl->current) {
    jbox_set_rect_for_sym(b, rectname, &now);
    return;
  }
  // Saving has to come first, since the next call overwrites the rectangle that undo must bring
  // back.
  jpatchercontroller_dosaveboxrects(ctl, nullptr, rectname, 1, &box);
  jpatchercontroller_setboxrect(ctl, 0, &box, rectname, &now);
}

// A cord removed inside the open transaction, recorded through the cord edits' own steps.
void record_removecord(t_jpatchercontroller* ctl, t_jpatchline* line) {
  if (!ctl || !line) return;
  // Both steps are described from the cord itself, so they are built while it still exists. Undo
  // makes the cord anew and redo removes it; the cord is freed last, whether or not anything was
  // recorded.
  if (!inside_undo_or_redo(ctl) && ctl->current) {
    atom la;
    atom_setobj(&la, line);
    if (t_invocation* make = jpatchercontroller_create_newlines_invocation(ctl, 1, &la))
      undoable_command_add_undo_invocation(ctl->current, make, nullptr, nullptr);
    if (t_invocation* remove = jpatchercontroller_create_removelines_invocation(ctl, 1, &la))
      undoable_command_add_do_invocation(ctl->current, remove, nullptr, nullptr);
  }
  object_free(line);
}

}  // namespace zub::patcher

// The edit state is made on first use with its fields zeroed and a paste offset of 15, 15. Only a
// null controller gives a null result, which is why some callers check no further.
t_jpatchercontroller_edit* jpatchercontroller_edit(t_jpatchercontroller* ctl) {
  if (!ctl) return nullptr;
  if (!ctl->edit) {
    ctl->edit = new t_jpatchercontroller_edit{};
    ctl->edit->pasteoffset = t_pt{15, 15};
  }
  return ctl->edit;
}

void jpatchercontroller_freeedit(t_jpatchercontroller* ctl) {
  if (!ctl || !ctl->edit) return;
  // The saved selections are reached through the edit state, so they have to be released before it
  // is deleted.
  jpatchercontroller_freesavedselections(ctl);
  if (ctl->edit->savebox) object_free(ctl->edit->savebox);
  if (ctl->edit->savetext) object_free(ctl->edit->savetext);
  delete ctl->edit;
  // With the pointer cleared a second call does nothing, and a later jpatchercontroller_edit makes
  // a fresh state.
  ctl->edit = nullptr;
}

namespace {

// An object atom holding a null pointer is refused before its class is asked for.
bool is_dict(const atom& a) {
  return a.type == ATYPE_OBJECT && a.value.w_obj &&
         object_classname(a.value.w_obj) == gensym("dictionary");
}
// Atoms before `from` are not looked at. An empty range passes, so the callers check the count
// themselves.
bool all_dicts(long argc, atom* argv, long from) {
  for (long i = from; i < argc; ++i)
    if (!is_dict(argv[i])) return false;
  return true;
}

// What a crash-recovery log may replay of these steps: the shapes they are recorded in.
bool check_newobjects(long argc, atom* argv) {
  // The flag number is required here, followed by at least one dictionary and nothing else.
  return argc >= 2 && argv[0].type == ATYPE_LONG && all_dicts(argc, argv, 1);
}
bool check_removeobjects(long argc, atom* argv) {
  // The leading number is optional, but at least one dictionary must follow it: a lone number
  // gives argc 1 and from 1 and is refused.
  long from = argc > 0 && argv[0].type == ATYPE_LONG ? 1 : 0;
  return argc > from && all_dicts(argc, argv, from);
}

}  // namespace

void boxcreate_addmethods(zubclass* c) {
  // The names must equal the selectors given to invocation_new below, because recorded steps refer
  // to these methods by name.
  undolog_allowstep(gensym("newobjects"), &check_newobjects);
  undolog_allowstep(gensym("removeobjects"), &check_removeobjects);
  class_addmethod(c, zub::to_method(&jpatchercontroller_newobjects_imp), "newobjects",
                  ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_removeobjects_imp), "removeobjects",
                  ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_alignconnections_imp),
                  "alignconnections", ATYPE_GIMME, 0);
}

// ---------------------------------------------------------------------------------------------
// The new-object log

long jpatcher_beginlognewobjects(t_jpatcher* p) {
  if (!p) return -1;
  // Logs nest by counting. Only the outermost begin makes the list, and inner ones add to the same
  // list, so each begin needs its own end.
  long& depth = log_depths()[p];
  if (depth++ == 0 && !p->p_newobjects) p->p_newobjects = linklist_new();
  return 0;
}

// Returns -1 when no log is open, and 0 with a null array when the log is empty. Otherwise the
// caller receives a new array and frees it with sysmem_freeptr.
long jpatcher_getnewobjects(t_jpatcher* p, long* count, atom** boxes) {
  if (!count || !boxes) return -1;
  *count = 0;
  *boxes = nullptr;
  if (!p || !p->p_newobjects) return -1;
  long n = linklist_getsize(p->p_newobjects);
  if (n <= 0) return 0;
  *boxes = static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
  // Entries without an object are skipped, so the count reported is the number of atoms written,
  // which can be lower than the number allocated.
  long i = 0;
  for (llelem* e = p->p_newobjects->head; e && i < n; e = e->next)
    if (e->thing) atom_setobj(&(*boxes)[i++], e->thing);
  *count = i;
  return 0;
}

long jpatcher_endlognewobjects(t_jpatcher* p) {
  if (!p) return -1;
  auto it = log_depths().find(p);
  if (it == log_depths().end()) return -1;
  // After begin, begin, end the depth is still 1 and the log stays open for the outer caller.
  if (--it->second > 0) return 0;
  log_depths().erase(it);
  if (p->p_newobjects) {
    // Only the list goes; the logged boxes stay in the patcher, and
    // jpatchercontroller_createobject returns one of them after this call.
    linklist_chuck(p->p_newobjects);
    p->p_newobjects = nullptr;
  }
  return 0;
}

long zub::patcher::boxcreate_span(t_jpatcher* p, long count, atom* boxes, symbol* rectname,
                                  t_rect* out) {
  // When no atom resolves to a box the result is -1 and `out` is a zero rectangle, so a caller
  // that ignores the return value still reads defined numbers.
  if (!out) return -1;
  bool any = false;
  double l = 0, t = 0, r = 0, b = 0;
  for (t_jbox* x : boxes_of(p, count, boxes)) {
    t_rect q{};
    jbox_get_rect_for_sym(x, rectname, &q);
    if (!any) {
      // The first box seeds the extent, since starting from zeros would draw the origin into it.
      // Boxes at (10, 10) of size 20 by 20 and (50, 0) of size 10 by 10 give left 10, top 0, right
      // 60 and bottom 30, so {10, 0, 50, 30}.
      l = q.x, t = q.y, r = q.x + q.width, b = q.y + q.height;
      any = true;
    } else {
      l = std::min(l, q.x), t = std::min(t, q.y);
      r = std::max(r, q.x + q.width), b = std::max(b, q.y + q.height);
    }
  }
  *out = any ? t_rect{l, t, r - l, b - t} : t_rect{0, 0, 0, 0};
  return any ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Creating

long jpatchercontroller_newobjects_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                       atom* argv) {
  if (!ctl || !ctl->patcher || argc < 1 || !argv) return -1;
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  long flags = 0, first = 0;
  // The leading flag number is optional; without it the flags are 0 and the dictionaries start at
  // the first atom.
  if (argv[0].type == ATYPE_LONG) {
    flags = atom_getlong(&argv[0]);
    first = 1;
  }
  long n = argc - first;
  // This has to happen before any box is made, because processing may select the new boxes while
  // the automatic connection needs what was selected earlier.
  if (flags & NEWOBJECTS_CONNECT) jpatchercontroller_saveselections(ctl, ctl->view);
  bool began = false;
  if (!inside_undo_or_redo(ctl))
    began = jpatchercontroller_begintransaction(
                ctl, transaction_label(n == 1 ? "insertobject" : "insertobjects")) == 0;
  jpatcher_beginlognewobjects(ctl->patcher);
  symbol* const newobject = step_keys().newobject;
  for (long i = first; i < argc; ++i) {
    // Atoms that are not objects make no box, although they were counted for the choice of label.
    if (argv[i].type != ATYPE_OBJECT) continue;
    atom rv;
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(ctl->patcher, newobject, 1, &argv[i], &rv);
  }
  // The new boxes are read from the log, so this must run before the log is ended.
  jpatchercontroller_processnewobjects(ctl, ctl->view, flags);
  jpatchercontroller_freesavedselections(ctl);
  long result = -1;
  // When the log is to be kept it stays open here, and whoever set the flag reads it and ends it.
  if (!e->keepnewobjects) result = jpatcher_endlognewobjects(ctl->patcher);
  // Only the call that opened the transaction closes it, and its result then replaces that of the
  // log.
  if (began) result = jpatchercontroller_endtransaction(ctl);
  return result;
}

long jpatchercontroller_newobjects(t_jpatchercontroller* ctl, long flags, long count,
                                   atom* dictionaries) {
  // One slot more than the count holds the flags in front. A negative count is treated as zero.
  std::vector<atom> av(size_t(count > 0 ? count : 0) + 1);
  atom_setlong(&av[0], flags);
  for (long i = 0; i < count; ++i) av[size_t(i) + 1] = dictionaries[i];
  return jpatchercontroller_newobjects_imp(ctl, gensym("newobjects"), long(av.size()), av.data());
}

// Returns the box made from the dictionary, or null if none was logged. It gets hold of the box by
// keeping the new-object log open across the call and reading the first entry.
t_jbox* jpatchercontroller_createobject(t_jpatchercontroller* ctl, dictionary* d, long flags) {
  if (!ctl || !ctl->patcher || !d) return nullptr;
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  dictionary* wrap = dictionary_new();
  dictionary_appenddictionary(wrap, gensym("box"), reinterpret_cast<object*>(d));
  atom a;
  atom_setobj(&a, wrap);
  // The former setting is put back afterwards, so a caller that had asked to keep the log is not
  // affected.
  uint8_t keep = e->keepnewobjects;
  e->keepnewobjects = 1;
  jpatchercontroller_newobjects(ctl, flags, 1, &a);
  long n = 0;
  atom* made = nullptr;
  jpatcher_getnewobjects(ctl->patcher, &n, &made);
  t_jbox* box = n > 0 ? reinterpret_cast<t_jbox*>(made[0].value.w_obj) : nullptr;
  if (made) sysmem_freeptr(made);
  e->keepnewobjects = keep;
  // Matches the begin made inside jpatchercontroller_newobjects, which left the log open because
  // of the flag set above.
  jpatcher_endlognewobjects(ctl->patcher);
  // The caller keeps its dictionary.
  dictionary_chuckentry(wrap, gensym("box"));
  object_free(wrap);
  return box;
}

// Works on whatever the open log holds. The order matters: boxes are selected, sized, moved and
// connected first and recorded after that, so that the recorded dictionaries hold the final state.
long jpatchercontroller_processnewobjects(t_jpatchercontroller* ctl, object* view, long flags) {
  if (!ctl || !ctl->patcher) return -1;
  t_jpatcher* p = ctl->patcher;
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  const bool uor = inside_undo_or_redo(ctl);
  // A null command means that nothing is recorded, either because the flags ask for it, because no
  // transaction is open or because a recorded step is being replayed.
  t_undoable_command* cmd = (flags & NEWOBJECTS_NORECORD) ? nullptr : ctl->current;
  if (uor) cmd = nullptr;
  const bool scroll = (flags & NEWOBJECTS_SCROLL) || uor;
  long n = 0;
  atom* boxes = nullptr;
  jpatcher_getnewobjects(p, &n, &boxes);
  if (n <= 0) {
    // The request to edit the next box is used up even when no box was made, so it cannot fall on
    // a later, unrelated one.
    e->autoedit = 0;
    return 0;
  }
  symbol* cls = object_classname(boxes[0].value.w_obj);
  // Text editing starts only for a single new box of one of these three text classes.
  const bool autoedit =
      e->autoedit && n == 1 &&
      (cls == gensym("newobj") || cls == gensym("message") || cls == gensym("comment"));

  if (view) {
    // Boxes made in a presentation view are added to the presentation, otherwise they would not
    // show where the user made them.
    if (!uor && patcherview_get_presentation(view)) {
      atom on;
      atom_setlong(&on, -1);
      jpatchercontroller_setattr(ctl, n, boxes, gensym("presentation"), -1, 1, &on);
    }
    // The selection is left alone in a locked view, while a log file is loaded, and when the box
    // is about to be edited instead.
    if ((flags & NEWOBJECTS_SELECT) && !undomanager_inside_loadfromlogfile(ctl->undo) &&
        !autoedit && !patcherview_get_locked(view))
      select_in_view(view, n, boxes);
  }
  // A replay leaves the order alone, because recorded dictionaries carry their own place in it
  // through "orderbefore" or "orderfront".
  if ((flags & NEWOBJECTS_FRONT) && !uor)
    for (long i = 0; i < n; ++i) jbox_bringtofront(reinterpret_cast<t_jbox*>(boxes[i].value.w_obj));
  if (flags & NEWOBJECTS_FIXWIDTH)
    for (long i = 0; i < n; ++i) dofixwidth(reinterpret_cast<t_jbox*>(boxes[i].value.w_obj), nullptr);
  if ((flags & NEWOBJECTS_PROTOTYPE) && e->prototypename) {
    for (long i = 0; i < n; ++i)
      jbox_set_prototypename(reinterpret_cast<t_jbox*>(boxes[i].value.w_obj), e->prototypename);
    // The name serves one creation only; later boxes do not inherit it.
    e->prototypename = nullptr;
  }
  if (view && ((flags & (NEWOBJECTS_TOOFFSET | NEWOBJECTS_INTOVIEW | NEWOBJECTS_PLACE)) || scroll)) {
    symbol* rectname = rect_attr(view);
    t_rect R{};
    boxcreate_span(p, n, boxes, rectname, &R);
    if (flags & NEWOBJECTS_INTOVIEW) {
      t_rect V{};
      object_method(view, gensym("getvisiblecanvasrect"), &V);
      // Once the paste offset comes within 50 of the far edge of the visible area it starts over.
      // With a visible width of 400 from x 0, an offset of 360 exceeds 350 and returns to 15.
      if (V.x + V.width - 50 < e->pasteoffset.x || V.y + V.height - 50 < e->pasteoffset.y)
        e->pasteoffset = t_pt{15, 15};
      // Only a view that shows some canvas can tell where the copies would be out of sight.
      if (V.width > 0 && V.height > 0 && !rects_intersect(V, R)) {
        // The boxes keep their arrangement and move as one. With the visible area at x 200, an
        // offset of 15 and the span at x 20, dx is 195 and the span lands at x 215.
        double dx = e->pasteoffset.x + V.x - R.x, dy = e->pasteoffset.y + V.y - R.y;
        move_boxes(p, n, boxes, rectname, dx, dy);
        // The span follows the boxes, since the steps below measure from it and scroll to it.
        R.x += dx;
        R.y += dy;
      }
    }
    if (flags & NEWOBJECTS_TOOFFSET) {
      t_pt P{};
      jpatcher_getoffset(p, &P);
      // Measured from the span as it is now, so this position wins when both placements are asked
      // for.
      double dx = P.x - R.x, dy = P.y - R.y;
      move_boxes(p, n, boxes, rectname, dx, dy);
      R.x += dx;
      R.y += dy;
    }
    if (scroll) object_method(view, gensym("scrollviewtoshow"), &R, 1);
    if (flags & NEWOBJECTS_PLACE)
      jpatchercontroller_assignboxposition(ctl, n, boxes, rectname, e->placement.x,
                                           e->placement.y);
  }
  // Comes after the placements, so that collisions are looked for where the boxes really ended up.
  if (flags & NEWOBJECTS_AVOID) jpatchercontroller_movetoavoidcollision(ctl, n, boxes, view);
  if (flags & NEWOBJECTS_CONNECT) jpatchercontroller_autoconnectnewobjects(ctl);

  // Undo removes the new boxes by moniker; redo makes them again from the dictionaries saved here.
  if (cmd) {
    undoable_command_add_undo_invocation(
        cmd, jpatchercontroller_create_removeobjects_invocation(ctl, n, boxes), nullptr, nullptr);
    // The saved dictionaries already hold the final positions, so the offset flag is taken out;
    // otherwise redo would move the boxes once more.
    jpatchercontroller_saveboxes(ctl, cmd, cmd->dolist, flags & ~NEWOBJECTS_TOOFFSET, n, boxes);
  }
  // Editing begins after the step is recorded, so the recorded contents are those of the box
  // before any typing.
  if (view && autoedit) object_method(view, gensym("begineditbox"), boxes[0].value.w_obj);
  e->autoedit = 0;
  sysmem_freeptr(boxes);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Recording

namespace {

// A marked box of the patcher and the box after it in the list (null for the front one).
struct MarkedBox {
  t_jbox* box;
  t_jbox* next;
};

// The boxes of the patcher that hold its present temporary mark, front first.
std::vector<MarkedBox> marked_in_order(t_jpatcher* p) {
  std::vector<MarkedBox> out;
  t_jbox* after = nullptr;
  // Walking from the tail means that a box comes after the one it must be placed before. With A,
  // B, C from back to front and A and B marked, the result is B before C, then A before B, so B
  // exists again when A needs it.
  for (llelem* el = p->p_boxes ? p->p_boxes->tail : nullptr; el; el = el->prev) {
    auto* b = static_cast<t_jbox*>(el->thing);
    if (!b) continue;
    if (b->b_temp & p->p_tempmark) out.push_back({b, after});
    // Unmarked boxes count as neighbours too, since the place is relative to the whole patcher and
    // not only to the boxes of the step.
    after = b;
  }
  return out;
}

// The atoms of a "newobjects" step: the flags, then one {"box": ...} dictionary per box, each
// placed before the box that followed it or at the front.
std::vector<atom> newobjects_atoms(long flags, const std::vector<MarkedBox>& boxes) {
  // Looked up once: a step of thousands of boxes would otherwise look each name up per box.
  static symbol* const orderbefore = gensym("orderbefore");
  static symbol* const orderfront = gensym("orderfront");
  static symbol* const boxkey = gensym("box");
  std::vector<atom> av;
  av.reserve(boxes.size() + 1);
  atom fa;
  atom_setlong(&fa, flags);
  av.push_back(fa);
  for (const MarkedBox& m : boxes) {
    dictionary* d = dictionary_new();
    jbox_appendtodictionary(m.box, d);
    // The box may have written order entries of its own. Both are removed, so that only the place
    // worked out here remains.
    dictionary_deleteentry(d, orderbefore);
    dictionary_deleteentry(d, orderfront);
    if (m.next)
      dictionary_appendsym(d, orderbefore, m.next->b_id);
    else
      dictionary_appendlong(d, orderfront, 1);
    dictionary* w = dictionary_new();
    dictionary_appenddictionary(w, boxkey, reinterpret_cast<object*>(d));
    atom a;
    atom_setobj(&a, w);
    av.push_back(a);
  }
  return av;
}

// The box id inside a {"box": ...} dictionary atom; `isdict` tells whether the atom holds a
// dictionary at all.
symbol* wrapped_box_id(const atom& a, bool* isdict) {
  // Three results are possible: not a dictionary (false, null), a dictionary without a usable box
  // or id (true, null), and a dictionary with an id (true, id).
  const StepKeys& k = step_keys();
  object* x = a.type == ATYPE_OBJECT ? a.value.w_obj : nullptr;
  *isdict = x && object_classname(x) == k.dictionary;
  if (!*isdict) return nullptr;
  object* bx = nullptr;
  symbol* id = nullptr;
  if (dictionary_getdictionary(reinterpret_cast<dictionary*>(x), k.box, &bx) != 0 || !bx ||
      dictionary_getsym(reinterpret_cast<dictionary*>(bx), k.id, &id) != 0)
    return nullptr;
  return id;
}

// Whether a step is the "newobjects" step that `jpatchercontroller_match_newobjects` pairs with
// a step of these boxes: the same count, and the same box id wherever it holds a dictionary.
bool step_names_boxes(t_invocation* inv, const std::vector<MarkedBox>& boxes) {
  // The extra atom is the flag number at the front, which is also why the loop reads argv from i +
  // 1.
  if (!inv || inv->selector != step_keys().newobjects || size_t(inv->argc) != boxes.size() + 1)
    return false;
  for (size_t i = 0; i < boxes.size(); ++i) {
    bool isdict = false;
    symbol* id = wrapped_box_id(inv->argv[i + 1], &isdict);
    // Only dictionaries are compared, so an atom of another kind does not prevent a match. The ids
    // must also come in the same order as the boxes.
    if (!isdict) continue;
    if (!id || id != boxes[i].box->b_id) return false;
  }
  return true;
}

}  // namespace

t_invocation* jpatchercontroller_create_newobjects_invocation(t_jpatchercontroller* ctl,
                                                              long flags, long count, atom* boxes,
                                                              t_invocation** cords) {
  // Cleared before any return, so the caller can test it. It can be set even when the result is
  // null, and the caller then has to free it.
  if (cords) *cords = nullptr;
  if (!ctl || !ctl->patcher || count < 1 || !boxes) return nullptr;
  t_jpatcher* p = ctl->patcher;
  if (cords) {
    long nl = 0;
    atom* lines = nullptr;
    jpatcher_getsemiconnectedlines(p, count, boxes, &nl, &lines);
    if (nl > 0) {
      // The cord list holds the newest first: recorded oldest first, the cords come back in
      // their old order.
      std::reverse(lines, lines + nl);
      atom* dicts = nullptr;
      long nd = jpatcher_linestodictionaries(p, nl, lines, &dicts);
      if (nd > 0) *cords = invocation_new(&ctl->ob, gensym("newlines"), nd, dicts);
      if (dicts) sysmem_freeptr(dicts);
    }
    if (lines) sysmem_freeptr(lines);
  }
  // The pushed mark singles out these boxes without mixing with marks already in use. The list
  // must be read before the pop, while the mark still holds.
  if (jpatcher_box_pushtemp(p) != 0) return nullptr;
  // Marking also removes duplicates and fixes the order: a box listed twice is recorded once, at
  // its place in the patcher rather than in the list given.
  jpatcher_box_marktemp(p, count, boxes);
  std::vector<atom> av = newobjects_atoms(flags, marked_in_order(p));
  jpatcher_box_poptemp(p);
  // A single atom means only the flags are there, so no box was marked and there is no step to
  // record.
  if (av.size() < 2) return nullptr;
  return invocation_new(&ctl->ob, gensym("newobjects"), long(av.size()), av.data());
}

t_invocation* jpatchercontroller_create_removeobjects_invocation(t_jpatchercontroller* ctl,
                                                                 long count, atom* boxes) {
  if (!ctl || !ctl->patcher) return nullptr;
  std::vector<atom> m = monikers_of(ctl->patcher, count, boxes);
  // With no atom resolved there is no step, and the caller gets null.
  if (m.empty()) return nullptr;
  return invocation_new(&ctl->ob, gensym("removeobjects"), long(m.size()), m.data());
}

long jpatchercontroller_saveboxes(t_jpatchercontroller* ctl, t_undoable_command* cmd,
                                  linklist* list, long flags, long count, atom* boxes) {
  if (!ctl || !cmd || !list) return -1;
  t_invocation* cords = nullptr;
  t_invocation* inv =
      jpatchercontroller_create_newobjects_invocation(ctl, flags, count, boxes, &cords);
  if (!inv) {
    // Without a box step the cord step is not recorded either, so it is released here.
    if (cords) object_free(cords);
    return -1;
  }
  // Boxes are made before their cords in both directions: the do list runs in the order added,
  // the undo list in the reverse.
  if (list == cmd->dolist) {
    undoable_command_add_invocation(cmd, list, 1, inv, nullptr, nullptr);
    if (cords) undoable_command_add_invocation(cmd, list, 1, cords, nullptr, nullptr);
  } else {
    if (cords) undoable_command_add_invocation(cmd, list, 1, cords, nullptr, nullptr);
    undoable_command_add_invocation(cmd, list, 1, inv, nullptr, nullptr);
  }
  return 0;
}

// Brings a step for these boxes up to date with what they are now. It is called during a replay,
// just before boxes are removed, so that running the command the other way restores their latest
// contents.
long jpatchercontroller_refreshboxes(t_jpatchercontroller* ctl, t_undoable_command* cmd,
                                     linklist* list, long flags, long count, atom* boxes) {
  if (!ctl || !cmd || !list) return -1;
  if (!ctl->patcher || count < 1 || !boxes) return -1;
  t_jpatcher* p = ctl->patcher;
  if (jpatcher_box_pushtemp(p) != 0) return -1;
  jpatcher_box_marktemp(p, count, boxes);
  const std::vector<MarkedBox> marked = marked_in_order(p);
  // Stays -1 when none of the atoms led to a marked box.
  long r = -1;
  if (!marked.empty()) {
    // On the do list the step of the same boxes takes the new contents (the undo list keeps
    // its own). It is emptied before the new dictionaries are made, so that a step of many
    // boxes is rebuilt in the memory it held rather than beside it.
    t_invocation* found = nullptr;
    if (list == cmd->dolist)
      for (llelem* e = list->head; e && !found; e = e->next)
        if (step_names_boxes(static_cast<t_invocation*>(e->thing), marked))
          found = static_cast<t_invocation*>(e->thing);
    if (found) {
      // The step is emptied and refilled in place, so it keeps its position among the other steps
      // of the command.
      undoable_command_clearinvocation(cmd, found);
      std::vector<atom> av = newobjects_atoms(flags, marked);
      undoable_command_fillinvocation(cmd, found, &ctl->ob, long(av.size()), av.data());
    } else {
      // No step of these boxes was found, or the undo list was asked for, so one is added together
      // with the function that tells matching steps apart.
      std::vector<atom> av = newobjects_atoms(flags, marked);
      undoable_command_add_invocation(
          cmd, list, 1, invocation_new(&ctl->ob, gensym("newobjects"), long(av.size()), av.data()),
          &jpatchercontroller_match_newobjects, nullptr);
    }
    r = 0;
  }
  jpatcher_box_poptemp(p);
  return r;
}

long jpatchercontroller_match_newobjects(t_invocation* a, t_invocation* b) {
  const StepKeys& k = step_keys();
  if (!a || !b || a->selector != k.newobjects || b->selector != k.newobjects ||
      a->argc != b->argc)
    return 0;
  // Two steps match when each pair of dictionaries names the same box id. Pairs that are not both
  // dictionaries are passed over, so differing flags do not prevent a match, while a missing box
  // or id does.
  for (long i = 0; i < a->argc; ++i) {
    object* x = a->argv[i].type == ATYPE_OBJECT ? a->argv[i].value.w_obj : nullptr;
    object* y = b->argv[i].type == ATYPE_OBJECT ? b->argv[i].value.w_obj : nullptr;
    if (!x || !y || object_classname(x) != k.dictionary || object_classname(y) != k.dictionary)
      continue;
    object *bx = nullptr, *by = nullptr;
    symbol *ix = nullptr, *iy = nullptr;
    if (dictionary_getdictionary(reinterpret_cast<dictionary*>(x), k.box, &bx) != 0 || !bx ||
        dictionary_getdictionary(reinterpret_cast<dictionary*>(y), k.box, &by) != 0 || !by ||
        dictionary_getsym(reinterpret_cast<dictionary*>(bx), k.id, &ix) != 0 ||
        dictionary_getsym(reinterpret_cast<dictionary*>(by), k.id, &iy) != 0 || ix != iy)
      return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Removing

long jpatchercontroller_removeobjects_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                          atom* argv) {
  if (!ctl || !ctl->patcher || argc < 1 || !argv) return -1;
  long refresh = 1, first = 0;
  // The leading number tells whether a replay refreshes the opposite step; without it the refresh
  // takes place.
  if (argv[0].type == ATYPE_LONG) {
    refresh = atom_getlong(&argv[0]);
    first = 1;
  }
  long n = argc - first;
  atom* boxes = argv + first;
  const char* name = transaction_label(n == 1 ? "removeobject" : "removeobjects");
  // The boxes are found once: the steps recorded below take them as objects rather than
  // resolving each moniker again, which in a large patcher is a table look-up per box per pass.
  std::vector<atom> found;
  found.reserve(size_t(n));
  for (t_jbox* b : boxes_of(ctl->patcher, n, boxes)) {
    object* o = b->b_object ? b->b_object : &b->b_ob;
    if (msg_stack_contains_object(o) || msg_stack_contains_object(b)) {
      object_error(o, "%s: object in use by debugger", name);
      // This check comes before anything is recorded or removed, so one box in use stops the whole
      // removal and leaves the patcher as it was.
      return 0;
    }
    atom a;
    atom_setobj(&a, b);
    found.push_back(a);
  }
  const long nfound = long(found.size());
  bool began = false;
  if (!inside_undo_or_redo(ctl)) {
    began = jpatchercontroller_begintransaction(ctl, name) == 0;
    if (began) {
      undoable_command_add_do_invocation(
          ctl->current,
          jpatchercontroller_create_removeobjects_invocation(ctl, nfound, found.data()), nullptr,
          nullptr);
      // The undo step is made from the boxes as they are, with their cords, and therefore has to
      // be recorded before jpatcher_remove below.
      long r = jpatchercontroller_saveboxes(ctl, ctl->current, ctl->current->undolist, 16, nfound,
                                            found.data());
      if (r != 0) {
        // With nothing saved for undo the boxes are not removed; the transaction still has to be
        // closed before leaving.
        jpatchercontroller_endtransaction(ctl);
        return r;
      }
    }
  } else if (t_undoable_command* cur = undomanager_currentcommand(ctl->undo); cur && refresh) {
    // The boxes are re-made from what they are now when the step is run the other way.
    linklist* list = undomanager_insideundo(ctl->undo) ? cur->dolist : cur->undolist;
    // Inside an undo the do list is refreshed, so that redo can find the boxes; inside a redo it
    // is the undo list.
    jpatchercontroller_refreshboxes(ctl, cur, list, 16, nfound, found.data());
  }
  long r = jpatcher_remove(ctl->patcher, gensym("remove"), n, boxes);
  if (began) jpatchercontroller_endtransaction(ctl);
  return r;
}

// Passes the atoms on without a leading number, so the refresh keeps its default of 1.
long jpatchercontroller_removeobjects(t_jpatchercontroller* ctl, long count, atom* boxes) {
  return jpatchercontroller_removeobjects_imp(ctl, gensym("removeobjects"), count, boxes);
}

// ---------------------------------------------------------------------------------------------
// After creation

long jpatchercontroller_movetoavoidcollision(t_jpatchercontroller* ctl, long count, atom* boxes,
                                             object* view) {
  // Shifts the new boxes to the right, as one group, until they clear the others. The shift is
  // first worked out on a rectangle and then applied to the boxes once.
  if (!ctl || !ctl->patcher || count < 1) return -1;
  t_jpatcher* p = ctl->patcher;
  symbol* rectname = rect_attr(view);
  t_rect R{};
  if (boxcreate_span(p, count, boxes, rectname, &R) != 0) return -1;
  // A margin of 3 on each side keeps the boxes from touching: a span of (100, 100, 50, 20) becomes
  // (97, 97, 56, 26).
  R = t_rect{R.x - 3, R.y - 3, R.width + 6, R.height + 6};
  // The new boxes are marked once, so that telling them from the others is a read of each box
  // rather than a search of the new ones for every box of the patcher.
  if (jpatcher_box_pushtemp(p) != 0) return -1;
  jpatcher_box_marktemp(p, count, boxes);
  long nall = 0;
  atom* all = nullptr;
  jpatcher_getboxes(p, &nall, &all);
  std::vector<atom> others;
  for (long i = 0; i < nall; ++i)
    if (!jbox_ismarked(reinterpret_cast<t_jbox*>(all[i].value.w_obj))) others.push_back(all[i]);
  if (all) sysmem_freeptr(all);
  jpatcher_box_poptemp(p);
  t_rect T = R;
  double dx = 0;
  for (;;) {
    // The intersection call narrows the list in place, so each pass starts again from a full copy.
    std::vector<atom> hit = others;
    long nh = long(hit.size());
    if (nh > 0) jpatcher_rectintersectsboxrect(p, T, rectname, &nh, hit.data());
    if (nh <= 0) break;
    t_rect span{};
    boxcreate_span(p, nh, hit.data(), rectname, &span);
    double right = span.x + span.width;
    // A right edge that does not lie further right (zero-width boxes, NaN) would loop forever.
    if (!(right > T.x)) break;
    // Jumps past the whole group that was hit. With R.x at 97 and a right edge of 180, dx is 83,
    // so a box at x 100 would go to 183, the margin away from the obstacle.
    T.x = right;
    dx = T.x - R.x;
    // Beyond a shift of 500 the search is given up and the boxes stay where they are, which still
    // counts as success.
    if (dx > 500) return 0;
  }
  if (dx != 0) move_boxes(p, count, boxes, rectname, dx, 0);
  return 0;
}

void jpatchercontroller_assignboxposition(t_jpatchercontroller* ctl, long count, atom* boxes,
                                          symbol* rectname, double x, double y) {
  if (!ctl || !ctl->patcher) return;
  // Each box gets the same x and y, so several boxes end up on top of each other; their sizes are
  // kept.
  for (t_jbox* b : boxes_of(ctl->patcher, count, boxes)) {
    t_rect r{};
    jbox_get_rect_for_sym(b, rectname, &r);
    r.x = x;
    r.y = y;
    jbox_set_rect_for_sym(b, rectname, &r);
  }
}

void jpatchercontroller_saveselections(t_jpatchercontroller* ctl, object* view) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e) return;
  // The former arrays are released first. With a null view the saved selection is then simply
  // empty.
  jpatchercontroller_freesavedselections(ctl);
  if (!view) return;
  // On success the array passes to the edit state, and jpatchercontroller_freesavedselections
  // releases it. An empty or failed answer leaves the fields at zero, and any array that came with
  // it is freed at once.
  auto take = [&](const char* attr, long* n, atom** av) {
    long ac = 0;
    atom* got = nullptr;
    if (object_attr_getvalueof(view, gensym(attr), &ac, &got) == 0 && ac > 0 && got) {
      *n = ac;
      *av = got;
    } else if (got) {
      sysmem_freeptr(got);
    }
  };
  take("selectedboxes", &e->nselboxes, &e->selboxes);
  take("selectedlines", &e->nsellines, &e->sellines);
}

void jpatchercontroller_freesavedselections(t_jpatchercontroller* ctl) {
  // Reads the edit state directly instead of asking for it, so that freeing does not create one.
  if (!ctl || !ctl->edit) return;
  t_jpatchercontroller_edit* e = ctl->edit;
  if (e->selboxes) sysmem_freeptr(e->selboxes);
  if (e->sellines) sysmem_freeptr(e->sellines);
  e->selboxes = e->sellines = nullptr;
  e->nselboxes = e->nsellines = 0;
}

void jpatchercontroller_setautoeditnextbox(t_jpatchercontroller* ctl) {
  // Holds for the next creation only: jpatchercontroller_processnewobjects clears it whether or
  // not editing started.
  if (t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl)) e->autoedit = 1;
}

void jpatchercontroller_setkeepnewobjects(t_jpatchercontroller* ctl, long flag) {
  // While this is set, each jpatchercontroller_newobjects call leaves one log level open, which
  // the caller has to end with jpatcher_endlognewobjects.
  if (t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl)) e->keepnewobjects = flag != 0;
}

long jpatchercontroller_disableoffset(t_jpatchercontroller* ctl, long flag) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e) return 0;
  // The former value is returned, so a caller can switch the offset off for a while and then put
  // the setting back.
  const long was = e->offsetdisabled;
  e->offsetdisabled = flag != 0;
  return was;
}

// Connects the first new box to what was selected before it was made. It needs the saved
// selections and an open new-object log, so it has to run from within the creation.
long jpatchercontroller_autoconnectnewobjects(t_jpatchercontroller* ctl) {
  if (!ctl || !ctl->patcher || !ctl->edit) return -1;
  t_jpatcher* p = ctl->patcher;
  t_jpatchercontroller_edit* e = ctl->edit;
  // One selected box takes precedence and selected cords are then ignored. A cord counts only when
  // it is the sole thing selected; anything else leaves the new box unconnected.
  const bool onebox = e->nselboxes == 1;
  const bool onecord = e->nselboxes == 0 && e->nsellines == 1;
  if (!onebox && !onecord) return 0;
  long nn = 0;
  atom* made = nullptr;
  jpatcher_getnewobjects(p, &nn, &made);
  t_jbox* N = nn > 0 ? reinterpret_cast<t_jbox*>(made[0].value.w_obj) : nullptr;
  if (made) sysmem_freeptr(made);
  if (!N) return -1;
  const long usemouse = zub::hook(&zub::AppServices::preference_long)("autoconnectusesmouseposition");
  double gridy = p->p_gridsize.y;
  // The grid sets the distance up to a limit of 10: a grid of 5 gives 5, a grid of 15 gives 10,
  // and no grid gives 10.
  const double gap = std::min(gridy > 0 ? gridy : 10.0, 10.0);
  object* view = ctl->view;

  if (onebox) {
    t_jbox* Sx = jpatcher_boxfromatom(p, &e->selboxes[0]);
    // The selected box may no longer resolve, or may be the new box itself; neither is treated as
    // an error.
    if (!Sx || Sx == N) return 0;
    const t_rect s = Sx->b_patching_rect;
    t_rect n = N->b_patching_rect;
    if (usemouse) {
      long sx = 0, sy = 0;
      zub::hook(&zub::AppServices::mouse_position)(&sx, &sy);
      // Without a view the screen position is used as it is; with one it is converted to canvas
      // coordinates.
      double mx = double(sx), my = double(sy);
      if (view) patcherview_screen_to_canvas(view, sx, sy, &mx, &my);
      atom one;
      atom_setobj(&one, Sx);
      t_jbox* found = nullptr;
      long index = 0;
      // The half of the selected box the pointer is in decides the direction: in the lower half
      // the new box goes below and is fed by an outlet, in the upper half it goes above and feeds
      // an inlet.
      if (my >= s.y + s.height * 0.5) {
        jpatcher_nearestoutlet(p, view, mx, my, 1, &one, &found, &index);
        if (!found) index = 0;
        n.y = s.y + s.height + gap;
        // Lines up the centres of the two connection points. With the selected box at x 100, its
        // outlet centre at 30 and the new inlet centre at 10, the new box goes to x 120 and both
        // points lie at 130.
        n.x = s.x + io_centre(Sx, index, 1) - io_centre(N, 0, 0);
        jbox_set_rect_for_sym(N, gensym("patching_rect"), &n);
        jpatcher_connectobj(p, Sx, index, N, 0, nullptr, 0, 0);
      } else {
        jpatcher_nearestinlet(p, view, mx, my, 1, &one, &found, &index);
        if (!found) index = 0;
        // A box that has no height yet is taken as 25 high, so that it does not land on the
        // selected box.
        n.y = s.y - (n.height != 0 ? n.height : 25) - gap;
        n.x = s.x + io_centre(Sx, index, 0) - io_centre(N, 0, 1);
        jbox_set_rect_for_sym(N, gensym("patching_rect"), &n);
        jpatcher_connectobj(p, N, 0, Sx, index, nullptr, 0, 0);
      }
      // Only the top edge snaps to the grid: the computed x keeps the connection points lined up.
      if (view && object_attr_getlong(view, gensym("gridsnap")) && gridy > 0) {
        // With a grid of 15, a top of 128 gives 8.53, which rounds to 9 and becomes 135.
        n.y = std::round(n.y / gridy) * gridy;
        jbox_set_rect_for_sym(N, gensym("patching_rect"), &n);
      }
    } else if (n.y < s.y) {
      jpatcher_connectobj(p, N, 0, Sx, 0, nullptr, 0, 0);
    } else {
      // Without the pointer the new box stays where it is and the higher box feeds the lower one;
      // equal tops count as the new box being below.
      jpatcher_connectobj(p, Sx, 0, N, 0, nullptr, 0, 0);
    }
    return 0;
  }

  void* lo = jpatcher_objectformoniker(p, atom_getobj(&e->sellines[0]));
  // The moniker may lead to nothing or to something other than a cord, so the object is checked
  // before it is read as one.
  if (!lo || !zub::object_valid(lo) || object_classname(lo) != gensym("jpatchline")) return -1;
  auto* C = static_cast<t_jpatchline*>(lo);
  t_jbox* A = C->box1;
  t_jbox* B = C->box2;
  const long o = C->outletnum, i = C->inletnum;
  if (!A || !B) return -1;
  // Ends and formatting are taken now, because the cord is freed further down. The formatting
  // dictionary is released here after use.
  dictionary* format = jpatchline_getformatting(C);
  t_rect n = N->b_patching_rect;
  // The top goes halfway between the tops of the two ends: 100 and 200 give 150.
  n.y = A->b_patching_rect.y + (B->b_patching_rect.y - A->b_patching_rect.y) * 0.5;
  jbox_set_rect_for_sym(N, gensym("patching_rect"), &n);
  record_removecord(ctl, C);
  // The removed cord becomes two: from the old outlet to the first inlet of the new box, and from
  // its first outlet to the old inlet.
  for (auto [src, so, dst, di] : {std::tuple{A, o, N, 0L}, std::tuple{N, 0L, B, i}}) {
    jpatcher_connectobj(p, src, so, dst, di, nullptr, 0, 0);
    if (format)
      if (t_jpatchline* made_line = jpatcher_getpatchline(p, src, so, dst, di))
        jpatchline_applyformatting(made_line, format);
  }
  if (format) object_free(format);
  atom an[2];
  // The cord between these two ends in inlet 0, so the alignment moves the new box and leaves the
  // upper one in place.
  atom_setobj(&an[0], A);
  atom_setobj(&an[1], N);
  jpatchercontroller_alignconnections_imp(ctl, gensym("alignconnections"), 2, an);
  distribute_vertically(ctl, {A, N, B});
  return 0;
}

// Moves boxes sideways so that the cords between them run straight down. Each cord moves one of
// its ends and keeps the other fixed.
long jpatchercontroller_alignconnections_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                             atom* argv) {
  if (!ctl || !ctl->patcher) return -1;
  t_jpatcher* p = ctl->patcher;
  long nl = 0;
  atom* lines = nullptr;
  long r = jpatcher_getfullyconnectedlines(p, argc, argv, &nl, &lines);
  bool began = false;
  if (jpatcher_box_pushtemp(p) != 0) {
    if (lines) sysmem_freeptr(lines);
    return -1;
  }
  symbol* pr = gensym("patching_rect");
  for (long k = 0; k < nl; ++k) {
    auto* l = reinterpret_cast<t_jpatchline*>(lines[k].value.w_obj);
    // A cord is lined up only if at least one of its ends is the first inlet or outlet.
    if (!l || !l->box1 || !l->box2 || (l->outletnum != 0 && l->inletnum != 0)) continue;
    t_jbox* src = l->box1;
    t_jbox* dst = l->box2;
    double oc = src->b_patching_rect.x + io_centre(src, l->outletnum, 1);
    double ic = dst->b_patching_rect.x + io_centre(dst, l->inletnum, 0);
    // The end connected at number 0 moves. When both are 0 it is the receiving box, so alignment
    // follows the cords downward.
    t_jbox* moving = l->inletnum != 0 ? src : dst;
    t_jbox* fixed = moving == src ? dst : src;
    // A box that has served as the fixed end carries the mark and is not moved by later cords,
    // since another box was lined up with it.
    if (moving->b_temp & p->p_tempmark) continue;
    // Opened at the first real move, so a call that moves nothing leaves no transaction behind.
    if (!began) began = jpatchercontroller_begintransaction(ctl, transaction_label("lineupconnections")) == 0;
    jpatcher_box_settemp(p, fixed, 1);
    t_rect q = moving->b_patching_rect;
    // With the outlet centre at 130 and the inlet centre at 110, a moving receiver shifts by +20
    // and a moving sender by -20.
    q.x += moving == src ? ic - oc : oc - ic;
    record_boxrect(ctl, moving, pr, q);
  }
  // Leaving the loop early would skip this pop, which is why cords that do not qualify are passed
  // over with continue.
  jpatcher_box_poptemp(p);
  if (lines) sysmem_freeptr(lines);
  if (began) jpatchercontroller_endtransaction(ctl);
  return r;
}
