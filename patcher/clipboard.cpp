/*
 * Moves boxes, cords and styles between a patcher, dictionaries, the system clipboard and files,
 * and records replacing and typing as undo steps. Copy, cut and duplicate share one routine that
 * builds a dictionary; clipboard, file and dictionary pastes meet in paste_with, which sets the
 * offset, logs the new objects and processes them inside a transaction. The controller's edit
 * record carries the state between calls: the next paste offset, the switch that disables it, and
 * the box captures taken before typing. Typing needs jpatchercontroller_beginentertext first,
 * since undo is built from the captures it makes.
 */
#include "patcher/clipboard.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictobj.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/files/binbuffile.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "graphics/style.h"
#include "patcher/accessors.h"
#include "patcher/boxcreate.h"
#include "patcher/monikers.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patcherstyle.h"
#include "patcher/queries.h"
#include "patcher/undo.h"
#include "patcher/undocontroller.h"
#include "patcher/systemclip.h"
#include "patcher/undolog.h"

using namespace zub::patcher;

namespace {

// Replace and typing test this before they record, because undo and redo replay those same
// methods; recording then would add new steps in the middle of the replay. A null controller
// counts as not inside.
bool clipboard_inside_undo_or_redo(t_jpatchercontroller* ctl) {
  return ctl && undomanager_inside_undo_or_redo(ctl->undo);
}

// The clipboard is read for patcher content while one lives.
struct PatcherClipContext {
  PatcherClipContext() { zub::hook(&EditorServices::systemclip_beginpatchercontext)(); }
  ~PatcherClipContext() { zub::hook(&EditorServices::systemclip_endpatchercontext)(); }
  PatcherClipContext(const PatcherClipContext&) = delete;
  PatcherClipContext& operator=(const PatcherClipContext&) = delete;
};

// The class is registered first because object_new looks it up by name. The caller owns the result
// and frees it with object_free.
object* new_clipboard() {
  clipboard_initclass();
  return static_cast<object*>(object_new(gensym("nobox"), gensym("clipboard")));
}

// ---- recording helpers ----

std::vector<atom> clipboard_monikers_of(t_jpatcher* p, long count, atom* boxes) {
  // Boxes that no longer resolve are skipped, so the result can be shorter than count: three atoms
  // with one stale box give two monikers. The vector frees nothing it holds. A caller that records
  // two steps calls this once for each, so that the steps don't share moniker dictionaries.
  std::vector<atom> out;
  for (long i = 0; i < count; ++i) {
    t_jbox* b = jpatcher_boxfromatom(p, &boxes[i]);
    if (!b) continue;
    atom a;
    atom_setobj(&a, jpatcher_monikerforobject(p, &b->b_ob));
    out.push_back(a);
  }
  return out;
}

// The step keeps a selector, not a function, so the name given here must be a message the
// controller answers to, with arguments in the order its method reads them.
t_invocation* make_step(t_jpatchercontroller* ctl, const char* sel, std::vector<atom>& av) {
  return invocation_new(&ctl->ob, gensym(sel), long(av.size()), av.data());
}

// Records the box's rectangle of the attribute as a "setboxrect" step into the list.
void save_boxrect(t_jpatchercontroller* ctl, t_undoable_command* cmd, linklist* list, t_jbox* b,
                  const char* rectname) {
  t_rect r{};
  jbox_get_rect_for_sym(b, gensym(rectname), &r);
  // For a box at 10, 20 sized 60 by 22 the arguments are: patching_rect, 1, the moniker, 10, 20,
  // 60, 22. The moniker stands in for a box pointer, so the step can still find the box after it
  // has been remade with the same id.
  atom av[7];
  atom_setsym(&av[0], gensym(rectname));
  atom_setlong(&av[1], 1);
  atom_setobj(&av[2], jpatcher_monikerforobject(ctl->patcher, &b->b_ob));
  atom_setfloat(&av[3], r.x);
  atom_setfloat(&av[4], r.y);
  atom_setfloat(&av[5], r.width);
  atom_setfloat(&av[6], r.height);
  undoable_command_add_invocation(
      cmd, list, 1, invocation_new(&ctl->ob, gensym("setboxrect"), 7, av), nullptr, nullptr);
}

// A copy of a replacement dictionary that holds its first box alone and no cords. The patcher
// makes every box of the dictionary for each box replaced, while undo only knows the boxes that
// took the replaced boxes' ids: extra boxes would stay behind after undo.
dictionary* first_box_only(dictionary* d) {
  // The caller's dictionary stays as it was, since all the cutting is done on the clone; the
  // caller of this function frees that clone.
  dictionary* copy = dictionary_clone(d);
  if (!copy) return nullptr;
  object* inner = nullptr;
  // The content may sit under a "patcher" entry or at the top level, so pd starts at the top and
  // moves inward only when that entry is a dictionary.
  dictionary* pd = copy;
  if (dictionary_getdictionary(copy, gensym("patcher"), &inner) == 0 && inner &&
      object_classname(inner) == gensym("dictionary"))
    pd = reinterpret_cast<dictionary*>(inner);
  long n = 0;
  atom* items = nullptr;
  // With one box the entry is left alone. With three boxes and two cords, the result keeps box
  // one, and the "lines" entry goes in either case.
  if (dictionary_getatoms(pd, gensym("boxes"), &n, &items) == 0 && n > 1 && items &&
      items[0].type == ATYPE_OBJECT && items[0].value.w_obj &&
      object_classname(items[0].value.w_obj) == gensym("dictionary")) {
    atom first;
    // The first box is cloned while the old entry still exists, because the items are reached
    // through the entry that the next call deletes.
    atom_setobj(&first, dictionary_clone(reinterpret_cast<dictionary*>(items[0].value.w_obj)));
    dictionary_deleteentry(pd, gensym("boxes"));
    dictionary_appendatoms(pd, gensym("boxes"), 1, &first);
  }
  dictionary_deleteentry(pd, gensym("lines"));
  return copy;
}

// Gives an empty string, not null, when the box is null, has no text field or the field has no
// text, so the result can go straight to string_new.
const char* box_text(t_jbox* b) {
  object* tf = b ? b->b_textfield : nullptr;
  const char* text = tf ? static_cast<const char*>(object_method(tf, gensym("getptr"))) : nullptr;
  return text ? text : "";
}

}  // namespace

namespace {

bool clipboard_is_dict(const atom& a) {
  return a.type == ATYPE_OBJECT && a.value.w_obj &&
         object_classname(a.value.w_obj) == gensym("dictionary");
}
// The shapes a crash-recovery log may replay.
bool check_replace(long argc, atom* argv) {
  // The shape is a flags number, the replacement dictionary and at least one moniker, which is how
  // jpatchercontroller_replaceboxes_imp records it. This is stricter than the live method, which
  // also takes a call without the leading number or with plain box objects.
  if (argc < 3 || argv[0].type != ATYPE_LONG) return false;
  for (long i = 1; i < argc; ++i)
    if (!clipboard_is_dict(argv[i])) return false;
  return true;
}
// The shape is a moniker, the fix-width number and optionally the text, as a symbol or a string
// object. A plain box object is accepted by the live method but not here, where the first argument
// has to be a dictionary.
bool check_entertext(long argc, atom* argv) {
  return argc >= 2 && clipboard_is_dict(argv[0]) && argv[1].type == ATYPE_LONG &&
         (argc == 2 || argv[2].type == ATYPE_SYMBOL ||
          (argv[2].type == ATYPE_OBJECT && argv[2].value.w_obj &&
           object_classname(argv[2].value.w_obj) == gensym("string")));
}

}  // namespace

void clipboard_addmethods(zubclass* c) {
  clipboard_initclass();
  // These two selectors are recorded as steps by this code, so each is registered with a check of
  // its arguments. A change to the argument order of either method has to be made in its check as
  // well.
  undolog_allowstep(gensym("replace"), &check_replace);
  undolog_allowstep(gensym("entertext"), &check_entertext);
  // Both selectors reach one function, which tells them apart by the symbol it receives.
  class_addmethod(c, zub::to_method(&jpatchercontroller_copyboxes_imp), "copy", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_copyboxes_imp), "copycompressed",
                  ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_cutboxes_imp), "cut", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_paste_imp), "paste", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_pastereplaceboxes_imp), "pastereplace",
                  ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_replaceboxes_imp), "replace", ATYPE_GIMME,
                  0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_duplicateboxes_imp), "duplicate",
                  ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_disableoffset), "disableoffset",
                  ATYPE_LONG, 0);
  zub::add_direct<&jpatchercontroller_createobject>(c, "createobject");
  class_addmethod(c, zub::to_method(&jpatchercontroller_entertext_imp), "entertext", ATYPE_GIMME,
                  0);
}

// ---------------------------------------------------------------------------------------------
// Copy and cut

long jpatchercontroller_copytodictionary(t_jpatchercontroller* ctl, long count, atom* boxes,
                                         dictionary** out) {
  if (out) *out = nullptr;
  // An empty selection fails here with *out null, so a copy of nothing leaves the clipboard's
  // content as it was.
  if (!ctl || !ctl->patcher || !out || count < 1 || !boxes) return -1;
  dictionary* d = dictionary_new();
  if (!d) return -1;
  jpatcher_appendboxestodictionary(ctl->patcher, d, count, boxes);
  long nl = 0;
  atom* lines = nullptr;
  long r = jpatcher_getfullyconnectedlines(ctl->patcher, count, boxes, &nl, &lines);
  jpatcher_appendlinestodictionary(ctl->patcher, d, nl, lines);
  // The cord array belongs to this function once the query fills it in; it is freed after the
  // cords have been written into the dictionary.
  if (lines) sysmem_freeptr(lines);
  jpatcher_appendappversiontodictionary(d);
  // The patcher's local styles travel with the boxes that may name them, so that a paste into
  // another patcher draws them the same.
  jpatcher_styles_appendtodictionary(ctl->patcher, d);
  *out = d;
  // A negative result from the cord query is passed on although *out is already set. Callers
  // therefore free the dictionary whenever it is non-null, not just when the result is 0.
  return r < 0 ? r : 0;
}

long jpatchercontroller_copyboxes_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                      atom* argv) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e) return -1;
  // A copy restarts the cascade: the first paste lands 15 right and 15 down from the original, the
  // next one 30 and 30, since each paste adds 15 afterwards. This happens even when the copy then
  // fails.
  e->pasteoffset = t_pt{15, 15};
  dictionary* d = nullptr;
  long r = jpatchercontroller_copytodictionary(ctl, argc, argv, &d);
  if (r == 0 && d) {
    object* clip = new_clipboard();
    if (s == gensym("copycompressed"))
      object_method(clip, gensym("fromdictionary_compress"), d, 1);
    else
      object_method(clip, gensym("fromdictionary"), d);
    object_free(clip);
  }
  if (d) object_free(d);
  return r;
}

long jpatchercontroller_copyboxes(t_jpatchercontroller* ctl, long count, atom* boxes,
                                  long compressed) {
  return jpatchercontroller_copyboxes_imp(ctl, gensym(compressed ? "copycompressed" : "copy"),
                                          count, boxes);
}

// Copy and removal share one transaction. The clipboard write is not undone with it; undo concerns
// the removed boxes.
long jpatchercontroller_cutboxes_imp(t_jpatchercontroller* ctl, symbol*, long argc, atom* argv) {
  if (!ctl || !ctl->patcher) return -1;
  jpatchercontroller_begintransaction(ctl, transaction_label("cut"));
  long r = jpatchercontroller_copyboxes_imp(ctl, gensym("copy"), argc, argv);
  // Has to follow the copy, which sets the offset to 15, 15. With 0, 0 the first paste after a cut
  // puts the boxes back where they were, and the second lands at 15, 15.
  jpatchercontroller_edit(ctl)->pasteoffset = t_pt{0, 0};
  // Boxes are removed only after a successful copy, so a failed copy can't lose them.
  if (r == 0) r = jpatchercontroller_removeobjects(ctl, argc, argv);
  jpatchercontroller_endtransaction(ctl);
  return r;
}

long jpatchercontroller_cutboxes(t_jpatchercontroller* ctl, long count, atom* boxes) {
  return jpatchercontroller_cutboxes_imp(ctl, gensym("cut"), count, boxes);
}

// ---------------------------------------------------------------------------------------------
// Paste

long jpatchercontroller_paste_imp(t_jpatchercontroller* ctl, symbol*, long argc, atom* argv) {
  if (!ctl || !ctl->patcher) return -1;
  // A missing or non-integer first argument means no flags, not an error.
  long flags = argc > 0 && argv && argv[0].type == ATYPE_LONG ? atom_getlong(&argv[0]) : 0;
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  jpatchercontroller_begintransaction(ctl, transaction_label("paste"));
  object* clip = new_clipboard();
  long r = -1;
  if (clip) {
    // The context has to outlive both the type queries and the reading, so it is opened before the
    // first question to the clipboard and closes at the end of this block.
    PatcherClipContext context;
    // Dictionary data is preferred, and the second type is asked for only when the first is
    // absent. If the dictionary turns out unreadable, r stays -1 and the binbuf form is not tried.
    if (object_method(clip, gensym("hasdatatype"), 4)) {
      dictionary* d = nullptr;
      object_method(clip, gensym("todictionary"), &d);
      if (d) {
        r = jpatchercontroller_pastefromdictionary(ctl, d, flags);
        object_free(d);
      }
    } else if (object_method(clip, gensym("hasdatatype"), 2)) {
      binbuf* b = binbuf_new();
      int16_t version = 0;
      // A null return from "tobinbuf" is its success value; the version it fills in goes on to the
      // binbuf paste.
      if (b && object_method(clip, gensym("tobinbuf"), b, &version) == nullptr)
        r = jpatchercontroller_pastefrombinbuf(ctl, b, version, flags);
      if (b) object_free(b);
    }
    // The offset advances after the paste, so the paste just made used the old value. It also
    // advances when nothing usable was on the clipboard.
    e->pasteoffset.x += 15;
    e->pasteoffset.y += 15;
    object_free(clip);
  }
  jpatchercontroller_endtransaction(ctl);
  return r;
}

long jpatchercontroller_paste(t_jpatchercontroller* ctl) {
  atom a;
  atom_setlong(&a, NEWOBJECTS_FRONT | NEWOBJECTS_SCROLL | NEWOBJECTS_SELECT | NEWOBJECTS_INTOVIEW);
  return jpatchercontroller_paste_imp(ctl, gensym("paste"), 1, &a);
}

// Places the content by an offset of the caller's choosing. For x 100 and y 40 the patcher's
// offset is set here, and the disabled flag keeps paste_with from overwriting it with the cascade
// offset or clearing it early. The cascade still advances by 15 in the paste itself.
long jpatchercontroller_pasteat(t_jpatchercontroller* ctl, double x, double y) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e || !ctl->patcher) return -1;
  jpatcher_setoffset(ctl->patcher, x, y);
  uint8_t was = e->offsetdisabled;
  e->offsetdisabled = 1;
  atom a;
  atom_setlong(&a, 23);
  long r = jpatchercontroller_paste_imp(ctl, gensym("paste"), 1, &a);
  // The earlier value is restored instead of 0, so a caller that had already disabled the offset
  // keeps it disabled.
  e->offsetdisabled = was;
  jpatcher_setoffset(ctl->patcher, 0, 0);
  return r;
}

namespace {

// The shared frame for dictionary and binbuf pastes; the callable makes the boxes and its result
// is returned. The offset must be set before it runs and the object log must be open around it,
// because the new boxes are picked up from that log afterwards.
template <class PasteFn>
long paste_with(t_jpatchercontroller* ctl, const char* name, long flags, PasteFn paste) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e || !ctl->patcher) return -1;
  t_jpatcher* p = ctl->patcher;
  jpatchercontroller_begintransaction(ctl, transaction_label(name));
  if (!e->offsetdisabled) jpatcher_setoffset(p, e->pasteoffset.x, e->pasteoffset.y);
  // Taken before anything is pasted, while the selection is still the user's own; processing the
  // new objects can replace it when the flags ask for selecting.
  if (flags & NEWOBJECTS_CONNECT) jpatchercontroller_saveselections(ctl, ctl->view);
  jpatcher_beginlognewobjects(p);
  long r = paste(p);
  // Runs before the log is closed and inside the transaction, so what it records for the new
  // objects belongs to this paste.
  jpatchercontroller_processnewobjects(ctl, ctl->view, flags);
  jpatcher_endlognewobjects(p);
  jpatchercontroller_endtransaction(ctl);
  jpatchercontroller_freesavedselections(ctl);
  if (!e->offsetdisabled) jpatcher_setoffset(p, 0, 0);
  return r;
}

}  // namespace

long jpatchercontroller_pastefromdictionary(t_jpatchercontroller* ctl, dictionary* d,
                                            long flags) {
  if (!d) return -1;
  // A group's content is pasted; grouping the new boxes has no effect in this edition.
  object* group = nullptr;
  // From here d points into the dictionary the caller passed, so the caller has to keep the outer
  // one alive until the paste returns. Neither is freed here.
  if (dictionary_getdictionary(d, gensym("group"), &group) == 0 && group &&
      object_classname(group) == gensym("dictionary"))
    d = reinterpret_cast<dictionary*>(group);
  return paste_with(ctl, "pastefromdictionary", flags, [d](t_jpatcher* p) {
    // Styles first: a pasted style whose name the patcher already uses for another look takes
    // a new name, and the boxes made next follow it through the renames, dropped afterwards.
    object* inner = nullptr;
    dictionary* pd = d;
    if (dictionary_getdictionary(d, gensym("patcher"), &inner) == 0 && inner &&
        object_classname(inner) == gensym("dictionary"))
      pd = reinterpret_cast<dictionary*>(inner);
    jpatcher_styles_fromdictionary(p, pd);
    long r = jpatcher_pastefromdictionary(p, d);
    style_clearrename(reinterpret_cast<object*>(p));
    return r;
  });
}

// The binbuf stays the caller's. The making of boxes is left to an editor service, inside the same
// offset, log and transaction frame as a dictionary paste.
long jpatchercontroller_pastefrombinbuf(t_jpatchercontroller* ctl, binbuf* b, long version,
                                        long flags) {
  if (!b) return -1;
  paste_with(ctl, "pastefrombinbuf", flags, [b, version](t_jpatcher* p) {
    return zub::hook(&EditorServices::paste_binbuf)(p, b, version);
  });
  return 0;
}

// Works like jpatchercontroller_pasteat, but takes its content from the given dictionary, so the
// clipboard and the cascade offset stay untouched. The dictionary remains the caller's to free.
long jpatchercontroller_pastedictobjat(t_jpatchercontroller* ctl, dictionary* d, double x,
                                       double y) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e || !ctl->patcher || !d) return -1;
  jpatcher_setoffset(ctl->patcher, x, y);
  uint8_t was = e->offsetdisabled;
  e->offsetdisabled = 1;
  long r = jpatchercontroller_pastefromdictionary(ctl, d, 23);
  e->offsetdisabled = was;
  jpatcher_setoffset(ctl->patcher, 0, 0);
  return r;
}

// The registered dictionary is retained by the lookup, which keeps it alive during the paste, and
// is released afterwards whatever the paste returned. An unknown name posts a message and gives
// -1.
long jpatchercontroller_pastedictionaryat(t_jpatchercontroller* ctl, symbol* name, double x,
                                          double y) {
  dictionary* d = name ? dictobj_findregistered_retain(name) : nullptr;
  if (!d) {
    bug("no dict for %s", name ? name->name : "");
    return -1;
  }
  long r = jpatchercontroller_pastedictobjat(ctl, d, x, y);
  dictobj_release(d);
  return r;
}

// The kind of file is decided by the type the search reports, not by the name's ending. The result
// is 0 whether or not something was pasted, and the offset and its flag are restored on every path
// past the first check.
long jpatchercontroller_dopastefileat(t_jpatchercontroller* ctl, const char* name, double x,
                                      double y) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e || !ctl->patcher || !name) return 0;
  uint8_t was = e->offsetdisabled;
  jpatcher_setoffset(ctl->patcher, x, y);
  e->offsetdisabled = 1;
  uint32_t types[TYPELIST_MOST];
  int16_t ntypes = 0;
  typelist_make(types, 65, &ntypes);
  char found[MAX_PATH_CHARS];
  // The search needs a writable buffer, while name is const. A name longer than the buffer is cut
  // to fit.
  std::snprintf(found, sizeof found, "%s", name);
  int16_t path = 0;
  uint32_t type = 0;
  if (locatefile_extended(found, &path, &type, types, ntypes) == 0) {
    if (type == zub::fourcc("JSON")) {
      dictionary* d = nullptr;
      if (dictionary_read(found, path, &d) == 0 && d) {
        object* pd = nullptr;
        // Only the content under "patcher" is pasted; a JSON file without that dictionary adds
        // nothing. The inner dictionary belongs to d, so d is freed after the paste.
        if (dictionary_getdictionary(d, gensym("patcher"), &pd) == 0 && pd &&
            object_classname(pd) == gensym("dictionary"))
          jpatchercontroller_pastefromdictionary(ctl, reinterpret_cast<dictionary*>(pd), 23);
        object_free(d);
      }
    } else if (binbuf* b = binbuf_new()) {
      if (binbuf_read(b, found, path, type == zub::fourcc("zubb") ? 1 : 0) == 0)
        jpatchercontroller_pastefrombinbuf(ctl, b, 1, 23);
      object_free(b);
    }
  }
  e->offsetdisabled = was;
  jpatcher_setoffset(ctl->patcher, 0, 0);
  return 0;
}

long jpatchercontroller_pastefileat(t_jpatchercontroller* ctl, const char* name, double x,
                                    double y) {
  return jpatchercontroller_dopastefileat(ctl, name, x, y);
}

// The file is pasted at 0, 0 into each subpatcher the object reports, so an object with three
// usable subpatchers receives it three times. Those without a controller are passed over, because
// pasting goes through the controller.
long jpatchercontroller_pastefileintoobject(t_jpatchercontroller*, object* obj, const char* name) {
  if (!obj || !name) return 0;
  long index = 0;
  while (void* sub = object_subpatcher(obj, &index, nullptr)) {
    auto* p = static_cast<t_jpatcher*>(sub);
    if (!zub::object_valid(p) || object_classname(p) != gensym("jpatcher") || !p->p_controller)
      continue;
    jpatchercontroller_dopastefileat(reinterpret_cast<t_jpatchercontroller*>(p->p_controller), name,
                                     0, 0);
  }
  return 0;
}

// Takes only dictionary content from the clipboard; if none can be read, the result is -1 and the
// boxes stay. The surrounding transaction gives the replacement its own undo label, since the
// replace code opens a transaction only when none is open.
long jpatchercontroller_pastereplaceboxes_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                              atom* argv) {
  if (!ctl || !ctl->patcher) return -1;
  jpatchercontroller_begintransaction(ctl, transaction_label("pastereplace"));
  long r = -1;
  object* clip = new_clipboard();
  if (clip) {
    dictionary* d = nullptr;
    {
      // Closes as soon as the dictionary has been read, before the replacement starts, as no
      // clipboard access is needed after that.
      PatcherClipContext context;
      object_method(clip, gensym("todictionary"), &d);
    }
    if (d) {
      r = jpatchercontroller_replaceboxes(ctl, d, argc, argv, NEWOBJECTS_SCROLL | NEWOBJECTS_SELECT);
      object_free(d);
    }
    object_free(clip);
  }
  jpatchercontroller_endtransaction(ctl);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Replace and duplicate

long jpatchercontroller_replaceboxes_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                         atom* argv) {
  if (!ctl || !ctl->patcher || argc < 1 || !argv) return -1;
  // The flags are optional. For flags, dictionary, box, box, at is 1 and n is 4 - 1 - 1 = 2, with
  // boxes starting at the third atom. Without the number, at is 0, flags stay 0 and boxes start at
  // the second atom.
  long flags = 0, at = 0;
  if (argv[0].type == ATYPE_LONG) {
    flags = atom_getlong(&argv[0]);
    at = 1;
  }
  if (at >= argc || argv[at].type != ATYPE_OBJECT || !argv[at].value.w_obj ||
      object_classname(argv[at].value.w_obj) != gensym("dictionary"))
    return -1;
  dictionary* d = first_box_only(reinterpret_cast<dictionary*>(argv[at].value.w_obj));
  if (!d) return -1;
  long n = argc - at - 1;
  atom* boxes = argv + at + 1;
  t_jpatcher* p = ctl->patcher;
  bool began = false;
  // All recording happens before the replacement, because the old boxes' monikers and contents
  // have to be read while those boxes still exist.
  if (!clipboard_inside_undo_or_redo(ctl)) {
    // Recording needs an open command: with none, this edit opens its own.
    if (!ctl->current)
      began = jpatchercontroller_begintransaction(ctl, transaction_label("replace")) == 0;
    if (ctl->current) {
      std::vector<atom> dostep;
      atom a;
      atom_setlong(&a, flags);
      dostep.push_back(a);
      // The step gets its own clone, since d is freed at the end of this function while the step
      // must remain usable for redo.
      atom_setobj(&a, dictionary_clone(d));
      dostep.push_back(a);
      for (const atom& m : clipboard_monikers_of(p, n, boxes)) dostep.push_back(m);
      undoable_command_add_do_invocation(ctl->current, make_step(ctl, "replace", dostep), nullptr,
                                         nullptr);
      // Undo needs two things: the old boxes' contents, saved here, and the removal of the new
      // ones, added below. The removal can use monikers taken from the old boxes because the new
      // boxes take over their ids.
      jpatchercontroller_saveboxes(ctl, ctl->current, ctl->current->undolist, flags, n, boxes);
      std::vector<atom> undostep;
      atom_setlong(&a, 0);
      undostep.push_back(a);
      for (const atom& m : clipboard_monikers_of(p, n, boxes)) undostep.push_back(m);
      undoable_command_add_undo_invocation(ctl->current, make_step(ctl, "removeobjects", undostep),
                                           nullptr, nullptr);
    }
  }
  jpatcher_beginlognewobjects(p);
  std::vector<atom> av(argv + at, argv + argc);
  // The copied arguments still name the caller's dictionary in first place; the one-box copy takes
  // its place so that what is made matches what was recorded.
  atom_setobj(&av[0], d);
  long r = jpatcher_replace(p, gensym("replace"), long(av.size()), av.data());
  // The steps above already describe this edit, so the processing is told not to record the new
  // boxes a second time.
  jpatchercontroller_processnewobjects(ctl, ctl->view, flags | NEWOBJECTS_NORECORD);
  jpatcher_endlognewobjects(p);
  if (began) jpatchercontroller_endtransaction(ctl);
  object_free(d);
  return r;
}

// Packs flags, dictionary and boxes into one list: two boxes make four atoms, with the boxes from
// index 2 on. The dictionary is cloned further down, so the caller still owns and frees d.
long jpatchercontroller_replaceboxes(t_jpatchercontroller* ctl, dictionary* d, long count,
                                     atom* boxes, long flags) {
  std::vector<atom> av(size_t(count > 0 ? count : 0) + 2);
  atom_setlong(&av[0], flags);
  atom_setobj(&av[1], d);
  for (long i = 0; i < count; ++i) av[size_t(i) + 2] = boxes[i];
  return jpatchercontroller_replaceboxes_imp(ctl, gensym("replace"), long(av.size()), av.data());
}

// Copies through a private dictionary, so the clipboard's content and the cascade offset survive a
// duplicate.
long jpatchercontroller_duplicateboxes_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                           atom* argv) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e || !ctl->patcher) return -1;
  jpatchercontroller_begintransaction(ctl, transaction_label("dup"));
  dictionary* d = nullptr;
  long r = jpatchercontroller_copytodictionary(ctl, argc, argv, &d);
  if (r == 0 && d) {
    uint8_t was = e->offsetdisabled;
    e->offsetdisabled = 1;
    // The shift is fixed at 15, 15 and set here because paste_with is kept from applying its own.
    // If the offset was already disabled, the one the caller set stays in force for the paste.
    if (!was) jpatcher_setoffset(ctl->patcher, 15, 15);
    long flags = NEWOBJECTS_FRONT | NEWOBJECTS_SELECT;
    // Shift (512 in the modifier word) held.
    if (argc == 1 && zub::hook(&zub::AppServices::preference_long)("patchingmechanics") &&
        (zub::hook(&zub::AppServices::modifiers_now)() & 512))
      flags |= NEWOBJECTS_CONNECT;
    r = jpatchercontroller_pastefromdictionary(ctl, d, flags);
    jpatcher_setoffset(ctl->patcher, 0, 0);
    e->offsetdisabled = was;
  }
  if (d) object_free(d);
  jpatchercontroller_endtransaction(ctl);
  return r;
}

long jpatchercontroller_duplicateboxes(t_jpatchercontroller* ctl, long count, atom* boxes) {
  return jpatchercontroller_duplicateboxes_imp(ctl, gensym("duplicate"), count, boxes);
}

long jpatchercontroller_applyboxprototype(t_jpatchercontroller* ctl, t_jbox* box, symbol* name,
                                          long flags) {
  if (!ctl || !box || !name) return -1;
  dictionary* d =
      zub::hook(&EditorServices::prototype_dictionary)(object_classname(box), name);
  if (!d) return -1;
  char label[256];
  std::snprintf(label, sizeof label, "%s (%s)", transaction_label("applyprototype"), name->name);
  // The outer transaction carries the label with the prototype's name; the replacement finds it
  // open and adds its steps to it. The dictionary from the service is owned here and freed once
  // the replacement has used it.
  jpatchercontroller_begintransaction(ctl, label);
  atom a;
  atom_setobj(&a, box);
  jpatchercontroller_replaceboxes(ctl, d, 1, &a, flags);
  jpatchercontroller_endtransaction(ctl);
  object_free(d);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Typing

long jpatchercontroller_savetext(t_jpatchercontroller* ctl, linklist* list, atom* box) {
  if (!ctl || !ctl->patcher || !list || !box) return -1;
  t_jbox* b = jpatcher_boxfromatom(ctl->patcher, box);
  if (!b) return -1;
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  // A list belonging to the pending text capture is paired with that capture's command; for
  // another list the controller's open command is used. With neither there is nothing to record
  // into, and the call fails.
  t_undoable_command* cmd =
      e->savetext && (list == e->savetext->undolist || list == e->savetext->dolist)
          ? e->savetext
          : ctl->current;
  if (!cmd) return -1;
  atom av[3];
  // Stores the box's present text in the argument order "entertext" reads, with the fix-width
  // argument 0 so that a replay doesn't refit the width; the rectangles are recorded as separate
  // steps.
  atom_setobj(&av[0], jpatcher_monikerforobject(ctl->patcher, &b->b_ob));
  atom_setlong(&av[1], 0);
  atom_setobj(&av[2], string_new(box_text(b)));
  undoable_command_add_invocation(
      cmd, list, 1, invocation_new(&ctl->ob, gensym("entertext"), 3, av), nullptr, nullptr);
  return 0;
}

// Must run before the text changes. It isn't known yet whether entering will keep the box or
// replace it, so both ways back are captured: savebox holds the whole box, savetext its text and
// two rectangles. jpatchercontroller_entertext_imp later uses one of them. Captures from an
// earlier call are freed first.
long jpatchercontroller_beginentertext(t_jpatchercontroller* ctl, atom* box) {
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
  if (!e || !box) return -1;
  if (e->savebox) object_free(e->savebox);
  if (e->savetext) object_free(e->savetext);
  e->savebox = undoable_command_new("savebox");
  e->savetext = undoable_command_new("savetext");
  jpatchercontroller_saveboxes(ctl, e->savebox, e->savebox->undolist, 16, 1, box);
  if (t_jbox* b = jpatcher_boxfromatom(ctl->patcher, box)) {
    jpatchercontroller_savetext(ctl, e->savetext->undolist, box);
    save_boxrect(ctl, e->savetext, e->savetext->undolist, b, "patching_rect");
    save_boxrect(ctl, e->savetext, e->savetext->undolist, b, "presentation_rect");
  }
  return -1;
}

// A null text sends only two arguments, which enters the box with the text it already has. The
// string object is freed here after the call, and the event context is closed before returning.
long jpatchercontroller_entertext(t_jpatchercontroller* ctl, atom* box, long fixwidth,
                                  const char* text) {
  if (!ctl || !box) return -1;
  atom av[3];
  av[0] = *box;
  atom_setlong(&av[1], fixwidth);
  _string* str = text ? string_new(text) : nullptr;
  long ac = 2;
  if (str) atom_setobj(&av[ac++], str);
  eventcontext_begin(2, 769, 0, ctl->patcher);
  long r = jpatchercontroller_entertext_imp(ctl, gensym("entertext"), ac, av);
  eventcontext_end();
  if (str) object_free(str);
  return r;
}

long jpatchercontroller_entertext_imp(t_jpatchercontroller* ctl, symbol*, long argc, atom* argv) {
  if (!ctl || !ctl->patcher || argc < 2 || !argv) return -1;
  t_jpatcher* p = ctl->patcher;
  t_jbox* b = jpatcher_boxfromatom(p, &argv[0]);
  if (!b) return -1;
  const bool uor = clipboard_inside_undo_or_redo(ctl);
  // The log has to be open before "enter" is sent: a new object in it is the sign that the box was
  // replaced and not just changed.
  if (!uor) jpatcher_beginlognewobjects(p);
  if (argc > 2) {
    const char* text = nullptr;
    if (argv[2].type == ATYPE_SYMBOL) {
      text = argv[2].value.w_sym->name;
    } else if (argv[2].type == ATYPE_OBJECT && argv[2].value.w_obj &&
               object_classname(argv[2].value.w_obj) == gensym("string")) {
      text = string_getptr(reinterpret_cast<_string*>(argv[2].value.w_obj));
    }
    if (text) {
      // The box's own "settext" is preferred over its text field's, so a box class can handle new
      // text itself.
      if (zgetfn(&b->b_ob, gensym("settext")))
        object_method(b, gensym("settext"), const_cast<char*>(text));
      else if (b->b_textfield)
        object_method(b->b_textfield, gensym("settext"), const_cast<char*>(text));
    }
  }
  // Taken before "enter", which may free the box and make another with the same id. Looking the
  // moniker up afterwards gives the surviving box or its successor, or null if neither exists; the
  // old pointer must not be used past this point.
  dictionary* moniker = jpatcher_monikerforobject(p, &b->b_ob);
  object_method(b, gensym("enter"));
  b = moniker ? static_cast<t_jbox*>(jpatcher_objectformoniker(p, moniker)) : nullptr;
  if (b && !zub::object_valid(b)) b = nullptr;
  if (b && atom_getlong(&argv[1]) && zgetfn(&b->b_ob, gensym("bfixwidth"))) {
    atom a;
    if (ctl->view)
      atom_setobj(&a, ctl->view);
    else
      atom_setsym(&a, gensym("patching_rect"));
    object_method_typed(b, gensym("bfixwidth"), 1, &a, nullptr);
  }
  long r = 0;
  if (!uor) {
    t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl);
    bool began = false;
    // Joins an open transaction if there is one and otherwise opens one, which is then closed
    // below by this call alone.
    if (!ctl->current) began = jpatchercontroller_begintransaction(ctl, transaction_label("typing")) == 0;
    t_undoable_command* cmd = ctl->current;
    if (cmd && b) {
      atom bm;
      atom_setobj(&bm, b);
      // Example: an entry that makes one new box gives size 1, so redo removes the old box and
      // rebuilds the new one, while undo uses savebox. Size 0 means the same box remains, and text
      // plus rectangles are enough both ways.
      if (jpatcher_getnewobjectssize(p) > 0) {
        // The box was replaced by a new one with the same id.
        atom m;
        // Each step receives its own clone of the moniker, because the original is freed at the
        // end of this function.
        atom_setobj(&m, dictionary_clone(moniker));
        undoable_command_add_do_invocation(
            cmd, invocation_new(&ctl->ob, gensym("removeobjects"), 1, &m), nullptr, nullptr);
        jpatchercontroller_saveboxes(ctl, cmd, cmd->dolist, 16, 1, &bm);
        if (e->savebox) undoable_command_append_command_undo_invocations(cmd, e->savebox);
        atom_setobj(&m, dictionary_clone(moniker));
        undoable_command_add_undo_invocation(
            cmd, invocation_new(&ctl->ob, gensym("removeobjects"), 1, &m), nullptr, nullptr);
      } else {
        // The list is the open command's, not the capture's, so this records the new text as the
        // redo side. The rectangles go with it because entering text can resize the box.
        jpatchercontroller_savetext(ctl, cmd->dolist, &bm);
        save_boxrect(ctl, cmd, cmd->dolist, b, "patching_rect");
        save_boxrect(ctl, cmd, cmd->dolist, b, "presentation_rect");
        if (e->savetext) undoable_command_append_command_undo_invocations(cmd, e->savetext);
      }
    }
    if (began) jpatchercontroller_endtransaction(ctl);
    // Outside undo and redo the result comes from closing the log; during a replay no log was
    // opened here and the result stays 0.
    r = jpatcher_endlognewobjects(p);
  }
  if (moniker) object_free(moniker);
  return r;
}
