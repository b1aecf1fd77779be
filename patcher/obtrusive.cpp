/*
 * Keeps the messages a patcher window lists in its bar, from report to dismissal, and refuses to
 * close a patcher whose objects the debugger is using. The reporting functions end in
 * jpatcher_error_obtrusive_owner, which finds the patcher that holds the window's view, drops
 * repeats, stores a dictionary in p_obtrusiveerrors and notifies clients. Beside that list runs a
 * table, keyed by dictionary, of the lives of each entry's object and owner. The two must change
 * together: a record is added before its entry is appended and erased before the entry is removed.
 */
#include "patcher/obtrusive.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"

using namespace zub::patcher;

namespace {

// The dictionary keys of an entry, then the two messages sent about entries: one to the patcher's
// clients, one to an owner.
struct ObtrusiveKeys {
  symbol *object, *owner, *param, *message, *linktext, *hyperlink, *dontshowid, *obtrusiveerror,
      *errordismissed;
};
const ObtrusiveKeys& obtrusive_keys() {
  static const ObtrusiveKeys k{gensym("object"),     gensym("owner"),    gensym("param"),
                               gensym("message"),    gensym("linktext"), gensym("hyperlink"),
                               gensym("dontshowid"), gensym("obtrusiveerror"),
                               gensym("errordismissed")};
  return k;
}

// The lives of the object and the owner an entry was given, so that they are answered only
// while those very objects live (an address handed out again is another object).
struct ObtrusiveLives {
  // Generations from the registry of live objects; 0 stands for no object.
  uint64_t object = 0;
  uint64_t owner = 0;
};
// One table serves all patchers. Its keys are bare addresses that keep no dictionary alive, so
// each path that removes an entry must erase its record too.
std::unordered_map<const dictionary*, ObtrusiveLives>& obtrusive_lives() {
  static std::unordered_map<const dictionary*, ObtrusiveLives> m;
  return m;
}

uint64_t obtrusive_life(const object* o) { return o ? zub::live_objects().generation(o) : 0; }

// A null object is refused before its life is compared, so the 0 recorded for a missing owner
// never counts as a match.
bool obtrusive_still(const object* o, uint64_t life) {
  return o && zub::live_objects().is_same(o, life);
}

// The patcher whose view list holds the view: p or one of its parents.
t_jpatcher* obtrusive_view_owner(t_jpatcher* p, object* view) {
  // The guard bounds the climb at 4096 levels, so that a parent chain that loops still ends, with
  // null.
  for (int guard = 0; p && guard < 4096; ++guard) {
    if (p->p_views && linklist_objptr2index(p->p_views, view) >= 0) return p;
    p = jpatcher_getparentpatcher(p);
  }
  return nullptr;
}

std::string obtrusive_atoms_text(long argc, atom* argv) {
  if (argc <= 0 || !argv) return {};
  long size = 0;
  char* text = nullptr;
  // Size 0 and a null pointer ask for a new block, which is copied into the string and freed here.
  // Failure gives an empty text.
  if (atom_gettext(argc, argv, &size, &text, 0) != ERR_NONE || !text) return {};
  std::string out(text);
  sysmem_freeptr(text);
  return out;
}

}  // namespace

void jpatcher_error_obtrusive_owner(t_jpatcher* p, object* obj, const char* text, object* owner,
                                    long param, const char* linktext, const char* hyperlink,
                                    symbol* dontshowid) {
  if (!p || !text) return;
  // Without a view there is no bar to show the message in, so it goes to the console under the
  // object's name.
  object* view = jpatcher_getview(p, 7);
  if (!view) {
    object_error(obj, "%s", text);
    return;
  }
  // A patcher shown inside a parent's window lists its messages in that window.
  t_jpatcher* shown = obtrusive_view_owner(p, view);
  // Starts again with the patcher that holds the view, so the repeat test and the limit apply to
  // the list the user sees. If no patcher on the way up holds the view, p keeps the message
  // itself.
  if (shown && shown != p) {
    jpatcher_error_obtrusive_owner(shown, obj, text, owner, param, linktext, hyperlink,
                                   dontshowid);
    return;
  }
  // The list is made with the first message, so a null list elsewhere means that nothing was
  // reported.
  if (!p->p_obtrusiveerrors && !(p->p_obtrusiveerrors = linklist_new())) return;
  linklist* list = p->p_obtrusiveerrors;
  void* found = nullptr;
  // Only the text is compared: the same text from another object, or with another link, adds no
  // second entry. As this comes before the limit, a text already listed isn't sent to the console
  // when the bar is full.
  if (linklist_findfirst(list, &found, &jpatcher_match_obstrusive_cb, const_cast<char*>(text)) >= 0)
    return;
  // Ever-new texts would grow the bar without end: past the limit they go to the console.
  if (linklist_getsize(list) >= kMostObtrusiveErrors) {
    object_error(obj, "%s", text);
    return;
  }
  const ObtrusiveKeys& k = obtrusive_keys();
  dictionary* d = dictionary_new();
  if (!d) return;
  // The no-free flag keeps the entry from freeing an object or owner it merely refers to when it
  // is itself freed.
  dictionary_appendobject_flags(d, k.object, obj, DICTIONARY_ENTRY_NOFREE);
  if (owner) dictionary_appendobject_flags(d, k.owner, owner, DICTIONARY_ENTRY_NOFREE);
  dictionary_appendlong(d, k.param, param);
  dictionary_appendstring(d, k.message, text);
  if (linktext) dictionary_appendstring(d, k.linktext, linktext);
  if (hyperlink) dictionary_appendstring(d, k.hyperlink, hyperlink);
  if (dontshowid) dictionary_appendsym(d, k.dontshowid, dontshowid);
  // Recorded before the clients are notified, since one that reads the entry at once needs the
  // lives to get its object and owner.
  obtrusive_lives()[d] = ObtrusiveLives{obtrusive_life(obj), obtrusive_life(owner)};
  linklist_append(list, d);
  jpatcher_patchernotify(p, k.obtrusiveerror);
  // The view is asked to show itself last, when the entry is in place, and only if it has such a
  // method.
  if (zgetfn(view, syms().vis)) object_method(view, syms().vis);
}

void jpatcher_error_obtrusive(t_jpatcher* p, object* obj, const char* text, const char* linktext,
                              const char* hyperlink, symbol* dontshowid) {
  jpatcher_error_obtrusive_owner(p, obj, text, nullptr, 0, linktext, hyperlink, dontshowid);
}

// What the owner needs is read out of the entry first, the entry is removed, then the owner and
// finally the clients are told.
void jpatcher_clear_obtrusiveerror(t_jpatcher* p, long index) {
  // The list takes 32-bit positions, so a larger index is refused instead of being cut down to the
  // position of some other entry.
  if (!p || !p->p_obtrusiveerrors || index < 0 || index > INT32_MAX) return;
  auto* d = static_cast<dictionary*>(linklist_getindex(p->p_obtrusiveerrors, int32_t(index)));
  if (!d) return;
  const ObtrusiveKeys& k = obtrusive_keys();
  object* owner = nullptr;
  long param = 0;
  dictionary_getlong(d, k.param, &param);
  // Stays at zero when no record is found; the owner then has to pass the life test with 0.
  ObtrusiveLives lives;
  if (auto it = obtrusive_lives().find(d); it != obtrusive_lives().end()) {
    lives = it->second;
    obtrusive_lives().erase(it);
  }
  // The entry goes before the owner hears of it, so that the owner may report again.
  const bool tell = dictionary_getobject(d, k.owner, &owner) == ERR_NONE &&
                    obtrusive_still(owner, lives.owner) && zgetfn(owner, k.errordismissed);
  // The dictionary must not be used after this line; the owner, the param and the decision to tell
  // are already held in locals.
  linklist_deleteindex(p->p_obtrusiveerrors, int32_t(index));
  if (tell) object_method(owner, k.errordismissed, reinterpret_cast<void*>(intptr_t(param)));
  jpatcher_patchernotify(p, k.obtrusiveerror);
}

void jpatcher_clearall_obtrusiveerrors(t_jpatcher* p) {
  // The count is fixed at the start. With three entries, and one more reported while the first
  // owner is told, three passes run and the added one is left for the block below.
  if (!p || !p->p_obtrusiveerrors) return;
  // Every owner listed now is told; messages an owner reports while hearing of it go with the
  // list, so that the clearing ends.
  for (int32_t n = linklist_getsize(p->p_obtrusiveerrors); n > 0 && p->p_obtrusiveerrors; --n)
    jpatcher_clear_obtrusiveerror(p, 0);
  if (linklist* list = p->p_obtrusiveerrors) {
    // Detached from the patcher before it is freed, so that code running meanwhile doesn't find a
    // list that is going away. Owners of entries left here aren't told.
    p->p_obtrusiveerrors = nullptr;
    for (llelem* e = list->head; e; e = e->next)
      obtrusive_lives().erase(static_cast<const dictionary*>(e->thing));
    object_free(list);
  }
}

long jpatcher_get_obtrusiveerror(t_jpatcher* p, long index, object** obj, const char** message,
                                 object** owner, long* param, const char** linktext,
                                 const char** hyperlink, symbol** dontshowid) {
  // Only these two outputs are cleared. The others keep the caller's values when the index is bad,
  // and the owner's also when that object no longer lives, so callers should set them beforehand.
  if (obj) *obj = nullptr;
  if (message) *message = nullptr;
  if (!p || !p->p_obtrusiveerrors || index < 0 || index > INT32_MAX) return -1;
  auto* d = static_cast<dictionary*>(linklist_getindex(p->p_obtrusiveerrors, int32_t(index)));
  if (!d) return -1;
  const ObtrusiveKeys& k = obtrusive_keys();
  if (obj) {
    ObtrusiveLives lives;
    // Looked up without inserting: reading an entry must not add a record to the table.
    if (auto it = obtrusive_lives().find(d); it != obtrusive_lives().end()) lives = it->second;
    object* o = nullptr;
    if (dictionary_getobject(d, k.object, &o) == ERR_NONE && obtrusive_still(o, lives.object))
      *obj = o;
    o = nullptr;
    if (owner && dictionary_getobject(d, k.owner, &o) == ERR_NONE &&
        obtrusive_still(o, lives.owner))
      *owner = o;
    if (param) dictionary_getlong(d, k.param, param);
  }
  if (message) dictionary_getstring(d, k.message, message);
  if (linktext) dictionary_getstring(d, k.linktext, linktext);
  if (hyperlink) dictionary_getstring(d, k.hyperlink, hyperlink);
  if (dontshowid) dictionary_getsym(d, k.dontshowid, dontshowid);
  return -1;
}

// Has the form of a list search callback: 1 stops at this entry, 0 goes on. The comparison is
// exact, including case.
int32_t jpatcher_match_obstrusive_cb(void* entry, void* text) {
  if (!entry || !text) return 0;
  const char* m = nullptr;
  return dictionary_getstring(static_cast<dictionary*>(entry), obtrusive_keys().message, &m) ==
                 ERR_NONE &&
                 m && std::strcmp(m, static_cast<const char*>(text)) == 0
             ? 1
             : 0;
}

long jpatcher_obtrusiveerror_linkclicked(t_jpatcher*, object*, const char* linktext) {
  static const char kScheme[] = "zub:";
  // The prefix is 4 characters long. "zub:stop" sends "stop", while "zub:" alone has no message
  // and answers 1, like a foreign link.
  if (!linktext || std::strncmp(linktext, kScheme, sizeof kScheme - 1) != 0) return 1;
  const char* rest = linktext + sizeof kScheme - 1;
  void* program = gensym("zub")->thing;
  // The program object is found through its symbol and may be unset or gone, so it is checked
  // before the message is sent.
  if (!*rest || !program || !zub::object_valid(program)) return 1;
  return long(reinterpret_cast<intptr_t>(typedmess(static_cast<object*>(program), gensym(rest),
                                                   0, nullptr)));
}

void jpatcher_error(t_jpatcher* p, object* obj, long argc, atom* argv) {
  const std::string text = obtrusive_atoms_text(argc, argv);
  jpatcher_error_obtrusive_owner(p, obj, text.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
}

void jpatcher_error_with_link(t_jpatcher* p, object* obj, long argc, atom* argv) {
  // With fewer than two atoms none can be spared for the link, so whatever there is becomes a
  // plain message.
  if (argc < 2 || !argv) {
    jpatcher_error(p, obj, argc, argv);
    return;
  }
  // For the three atoms "file missing open" the message is "file missing" and the link is "open".
  const std::string text = obtrusive_atoms_text(argc - 1, argv);
  const std::string link = obtrusive_atoms_text(1, argv + argc - 1);
  jpatcher_error_obtrusive_owner(p, obj, text.c_str(), nullptr, 0, link.c_str(), nullptr,
                                 nullptr);
}

void jpatcher_allowmod(t_jpatcher* p) {
  // Climbs to the nearest patcher with a path, p included, because a subpatcher without one is
  // stored in its parent's file. If none has a path, nothing is marked.
  t_jpatcher* q = p;
  while (q && !q->p_path) q = jpatcher_getparentpatcher(q);
  if (!q) return;
  q->p_editedabstraction = 1;
  jpatcher_traverse_flags(q, zub::to_method(&jpatcher_allowmod_fun), nullptr, nullptr, 0);
}

// Once an object is found, later calls leave the record alone, so the first one in box order is
// reported.
long jpatcher_forbid_cb(t_jbox* box, t_jpatcher_forbid* r) {
  if (!box || !r || r->found) return 0;
  object* o = jbox_get_object(box);
  // A box that holds no separate object is looked up on the stack as itself.
  if (!o) o = reinterpret_cast<object*>(box);
  if (o && msg_stack_contains_object(o)) {
    r->found = o;
    r->result = 1;
    return 1;
  }
  return 0;
}

long jpatcher_forbidclose(t_jpatcher* p) {
  // An empty debugger stack can't hold any box's object, so the usual close skips the walk over
  // the boxes.
  if (!p || msg_stack_objectcount() == 0) return 0;
  t_jpatcher_forbid r{p, nullptr, 0};
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e && !r.found; e = e->next)
      if (e->thing) jpatcher_forbid_cb(static_cast<t_jbox*>(e->thing), &r);
  if (!r.found) return 0;
  // The message is reported by the object found, which shows the user where the debugger stands.
  object_error_obtrusive(r.found, "%s",
                         zub::str_tr("patcher cannot be closed because objects are in use by "
                                     "debugger"));
  return r.result;
}

namespace zub::patcher {

void obtrusive_addmethods(zubclass* c) {
  // Registered as a direct call with C arguments, not as a message that can be typed.
  if (c) class_addmethod(c, zub::direct_method<&jpatcher_forbidclose>(), "forbidclose", ATYPE_CANT, 0);
}

}  // namespace zub::patcher
