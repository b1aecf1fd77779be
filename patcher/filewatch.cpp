/*
 * Lets the patchers loaded from one file share a single watcher on it, and passes change notices
 * on to them. A client finds or makes the manager of its key and joins its list; a notice enters
 * at the manager's "filechanged", goes through the notify step to the clients, and from a client
 * to its owner. Freeing the last client frees the manager, which takes itself out of the table of
 * managers. The rest works down from a patcher: the class update offers a changed file to the
 * objects in its boxes, and the path update locates files again after folders moved.
 */
#include "patcher/filewatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/filewatcher.h"
#include "kernel/files/locatefile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/queries.h"

struct t_filewatchermanager {
  // Kept first, so that a pointer to the record is also a pointer to its object.
  object ob;
  object* watcher;
  // Becomes 1 only when filewatcher_start has answered 0. The flag is shared by all clients of the
  // file.
  int32_t watching;
  std::vector<t_filewatcherclient*>* clients;  // not owned
  // Null outside a notification. While it is set, a nested notification returns at once, new
  // clients join this list, and the free of a client leaves the manager alive.
  std::vector<t_filewatcherclient*>* pending;  // while a notification is under way
  symbol* key;
};

struct t_filewatcherclient {
  object ob;
  // Null when no manager could be made; starting then answers -1.
  t_filewatchermanager* manager;
  // Not owned. The owner may go first, so its validity is tested before it is sent a message.
  object* owner;
  int32_t suspended;
};

using namespace zub::patcher;

namespace {

zubclass* g_manager_class = nullptr;
zubclass* g_client_class = nullptr;

// Every manager by key. Main thread only.
std::unordered_map<symbol*, t_filewatchermanager*>& managers() {
  static std::unordered_map<symbol*, t_filewatchermanager*> table;
  return table;
}

// Path -3 and name "a.txt" give the symbol "-3-a.txt". Equal texts give the same symbol pointer,
// so keys can be compared and looked up as pointers.
symbol* key_for(int16_t path, const char* name) {
  char text[600];
  std::snprintf(text, sizeof text, "%ld-%s", long(path), name ? name : "");
  return gensym(text);
}

void manager_free_method(t_filewatchermanager* x) {
  if (x->watcher) {
    if (x->watching) filewatcher_stop(x->watcher);
    object_free(x->watcher);
    x->watcher = nullptr;
  }
  delete x->clients;
  delete x->pending;
  x->clients = nullptr;
  x->pending = nullptr;
  auto& table = managers();
  // The entry is erased only if it still names this manager: filewatchermanager_new overwrites the
  // entry of its key, and a newer manager must stay findable.
  if (auto it = table.find(x->key); it != table.end() && it->second == x) table.erase(it);
}

long manager_filechanged_method(t_filewatchermanager* x, void*, long) {
  filewatchermanager_filechanged(x);
  return 0;
}

void client_free_method(t_filewatcherclient* x) {
  t_filewatchermanager* m = x->manager;
  x->manager = nullptr;
  // A manager can also be freed directly, before its clients, so it is tested before its lists are
  // touched.
  if (!m || !zub::object_valid(m)) return;
  for (auto* list : {m->clients, m->pending})
    if (list) list->erase(std::remove(list->begin(), list->end(), x), list->end());
  // During a notification the manager is still in use by filewatchermanager_notify, which frees it
  // at its end. Otherwise the last client to go takes the manager with it.
  if (!m->pending && m->clients->empty()) object_free(m);
}

void init_classes() {
  // Both classes are made together on first need, so one pointer answers for the two.
  if (g_manager_class) return;
  zubclass* m = class_new("filewatchermanager", nullptr, zub::to_method(&manager_free_method),
                          long(sizeof(t_filewatchermanager)), nullptr, 0);
  zub::add_direct<&manager_filechanged_method>(m, "filechanged");
  class_register(syms().nobox, m);
  zubclass* c = class_new("filewatcherclient", nullptr, zub::to_method(&client_free_method),
                          long(sizeof(t_filewatcherclient)), nullptr, 0);
  class_register(syms().nobox, c);
  g_manager_class = m;
  g_client_class = c;
}

// Validity is tested before the class is read, because the pointer a patcher holds may be stale or
// name another kind of object.
bool is_client(void* x) {
  return x && zub::object_valid(x) && g_client_class && object_class(x) == g_client_class;
}

// The patcher's "filechanged" runs later on the main thread, once the move is over.
void deferred_filechanged(t_jpatcher* p, symbol*, int16_t, atom*) {
  // The patcher may have been freed between the deferral and this call, so it is tested again.
  if (is_patcher(p) && zgetfn(p, gensym("filechanged"))) object_method(p, gensym("filechanged"));
}

}  // namespace

// ---- manager ----

t_filewatchermanager* filewatchermanager_new(int16_t path, const char* name) {
  init_classes();
  auto* x = static_cast<t_filewatchermanager*>(object_alloc(g_manager_class));
  if (!x) return nullptr;
  x->clients = new std::vector<t_filewatcherclient*>();
  x->pending = nullptr;
  // The watcher is made here but not started; filewatcherclient_start does that.
  x->watching = 0;
  x->key = key_for(path, name);
  x->watcher = static_cast<object*>(filewatcher_new(x, path, name));
  managers()[x->key] = x;
  return x;
}

void filewatchermanager_free(t_filewatchermanager* x) {
  if (x && zub::object_valid(x)) object_free(x);
}

void filewatchermanager_filechanged(t_filewatchermanager* x) { filewatchermanager_notify(x); }

void filewatchermanager_notify(t_filewatchermanager* x) {
  // A told patcher may cause another notification of the same file. The walk already under way
  // covers it, so the nested call ends here.
  if (!x || !zub::object_valid(x) || x->pending) return;
  // Set before the first client is told, so that clients made by a reload do not change the list
  // being searched and are not told of the same change.
  x->pending = new std::vector<t_filewatcherclient*>();
  // A client told may free itself or others (a reload frees the patcher): each is looked for in
  // the list again before it is told.
  const std::vector<t_filewatcherclient*> told = *x->clients;
  for (t_filewatcherclient* c : told)
    if (std::find(x->clients->begin(), x->clients->end(), c) != x->clients->end())
      filewatcherclient_filechanged(c);
  x->clients->insert(x->clients->end(), x->pending->begin(), x->pending->end());
  delete x->pending;
  x->pending = nullptr;
  // Clients freed during the walk could not free the manager. If the sole client was freed and
  // none joined, both lists are empty and it goes here.
  if (x->clients->empty()) object_free(x);
}

// ---- client ----

t_filewatcherclient* filewatcherclient_new(object* owner, int16_t path, const char* name) {
  init_classes();
  auto* x = static_cast<t_filewatcherclient*>(object_alloc(g_client_class));
  if (!x) return nullptr;
  x->owner = owner;
  x->suspended = 0;
  // The first client of a file finds no manager and makes one; later clients of the same path and
  // name share it.
  x->manager = filewatchermanager_find(key_for(path, name));
  if (!x->manager) x->manager = filewatchermanager_new(path, name);
  // Without a manager the client neither watches nor is told anything.
  if (x->manager) filewatcherclient_appendclient(x);
  return x;
}

void filewatcherclient_free(t_filewatcherclient* x) {
  if (x && zub::object_valid(x)) object_free(x);
}

void filewatcherclient_filechanged(t_filewatcherclient* x) {
  // A notice that arrives while the client is suspended is dropped, not kept for later.
  if (!x || x->suspended || !x->owner || !zub::object_valid(x->owner)) return;
  if (zgetfn(x->owner, gensym("filechanged"))) object_method(x->owner, gensym("filechanged"));
}

void filewatcherclient_appendclient(t_filewatcherclient* x) {
  // filewatcherclient_new already joins the client. Duplicates are not looked for, so a second
  // call would have the client told twice.
  if (!x || !x->manager) return;
  t_filewatchermanager* m = x->manager;
  (m->pending ? m->pending : m->clients)->push_back(x);
}

long filewatcherclient_start(t_filewatcherclient* x) {
  if (!x || !x->manager) return -1;
  t_filewatchermanager* m = x->manager;
  // A second client of the file finds the watcher running and simply gets 0. After a failed start
  // the flag stays 0, and the next call tries again.
  if (!m->watching && m->watcher) m->watching = filewatcher_start(m->watcher) == 0 ? 1 : 0;
  return m->watching ? 0 : -1;
}

void filewatcherclient_stop(t_filewatcherclient* x) {
  if (!x || !x->manager) return;
  t_filewatchermanager* m = x->manager;
  // The watcher is shared, so this silences the file for every client of the manager until one of
  // them starts it again.
  if (m->watching && m->watcher) filewatcher_stop(m->watcher);
  m->watching = 0;
}

void filewatcherclient_suspend(t_filewatcherclient* x, long suspended) {
  if (x) x->suspended = suspended ? 1 : 0;
}

void jpatcher_filewatch_saved(t_jpatcher* p) {
  if (!p || !is_client(p->p_filewatcher)) return;
  auto* c = reinterpret_cast<t_filewatcherclient*>(p->p_filewatcher);
  // Takes up watching again if filewatcherclient_stop had ended it for the write.
  filewatcherclient_start(c);
  t_filewatchermanager* m = c->manager;
  if (!m) return;
  // The notification goes to all clients of the file; suspending this one keeps the patcher that
  // saved from reloading its own file.
  c->suspended = 1;
  filewatchermanager_notify(m);
  // The notice may have freed the patcher and its client with it.
  if (is_client(c)) c->suspended = 0;
}

namespace zub::patcher {

t_filewatchermanager* filewatchermanager_find(symbol* key) {
  auto& table = managers();
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second;
}

long filewatchermanager_clientcount(t_filewatchermanager* x) {
  // Clients waiting in the pending list are not counted until the notification ends.
  return x && x->clients ? long(x->clients->size()) : 0;
}

void filewatch_patcher_named(t_jpatcher* p) {
  if (!p || p->p_path >= 0 || !p->p_filename || p->p_filename == syms().empty) return;
  symbol* key = key_for(int16_t(p->p_path), p->p_filename->name);
  if (is_client(p->p_filewatcher)) {
    auto* c = reinterpret_cast<t_filewatcherclient*>(p->p_filewatcher);
    // Still the same file, so the client stays and its watcher is left as it is.
    if (c->manager && c->manager->key == key) return;
  }
  // Freeing the old client also frees its manager if no other patcher uses that file. The pointer
  // is cleared before a new client is made, so it does not name a freed object meanwhile.
  if (p->p_filewatcher) {
    object_free(p->p_filewatcher);
    p->p_filewatcher = nullptr;
  }
  t_filewatcherclient* c =
      filewatcherclient_new(reinterpret_cast<object*>(p), int16_t(p->p_path), p->p_filename->name);
  p->p_filewatcher = reinterpret_cast<object*>(c);
  filewatcherclient_start(c);
}

}  // namespace zub::patcher

// ---- class update ----

long jpatcher_classupdate_iterfun(symbol* filename, t_jbox* box) {
  if (!filename || !box) return 0;
  object* obj = jbox_getobject(box);
  if (!obj) return 0;
  // Carries the position from one object_subpatcher call to the next, so the calls must share it.
  long index = 0;
  void* sub = object_subpatcher(obj, &index, nullptr);
  while (sub) {
    // The next one is taken first: the update may replace the object and its subpatchers.
    void* next = object_subpatcher(obj, &index, nullptr);
    if (is_patcher(sub)) {
      auto* sp = static_cast<t_jpatcher*>(sub);
      // A copy opened untitled from the file counts as that file.
      const bool named = sp->p_filename == filename ||
                         (sp->p_copiedfrom == filename && filename != syms().empty);
      // An edited abstraction is passed over, which keeps its changes from being replaced by the
      // file.
      if (named && !sp->p_editedabstraction) {
        // Looked up with a complaint when the object has no such method.
        if (getfn(obj, gensym("pupdate"))) object_method(obj, gensym("pupdate"), box, sp);
      }
    }
    // When the update gave the box another object, the subpatcher fetched in advance belonged to
    // the old one, so the walk ends.
    if (!next || jbox_getobject(box) != obj) break;
    sub = next;
  }
  return 0;
}

void jpatcher_classupdate(t_jpatcher* p, symbol* filename) {
  if (!p || p->p_collective || !p->p_boxes) return;
  // The boxes are copied out first, because an update may change the list. Each is tested again
  // before its turn, since an earlier update may have removed it.
  std::vector<t_jbox*> boxes;
  for (llelem* e = p->p_boxes->head; e; e = e->next)
    if (e->thing) boxes.push_back(static_cast<t_jbox*>(e->thing));
  for (t_jbox* b : boxes)
    if (is_box(b)) jpatcher_classupdate_iterfun(filename, b);
}

// ---- object paths ----

long jpatcher_resolvepath(t_jpatcher* p, int16_t oldpath) {
  if (!p || !p->p_filename || p->p_filename == syms().empty) return 0;
  char name[512];
  // The lookup is given a copy of its own, as it takes a writable buffer and the symbol's text
  // must not change.
  std::snprintf(name, sizeof name, "%s", p->p_filename->name);
  int16_t found = 0;
  uint32_t type = 0;
  const int16_t missing =
      zub::hook(&zub::FileServices::locatefile_extended)(name, &found, &type, nullptr, 0);
  if (missing) return 0;
  // Done even when the folder is the same. The caller passed the old id by value, so the
  // comparison below still sees it: old -5 and found -8 reload, old -5 and found -5 do not.
  jpatcher_filename(p, name, found);
  // 32767 is the answer of a file that has no folder of its own (found in a collective).
  if (found == 32767 || found == oldpath) return 0;
  defer_low(p, zub::to_method(&deferred_filechanged), nullptr, 0, nullptr);
  return 1;
}

long jpatcher_objbox_updatepath_iterfun(void*, object* box) {
  if (!box || !is_box(box)) return 0;
  static symbol* const updatepath = gensym("updatepath");
  static symbol* const box_updatepath = gensym("box_updatepath");
  // A method that is method_false counts as absent, so a class can decline a message it would
  // otherwise appear to have.
  auto has = [](object* x, symbol* s) {
    method m = x ? zgetfn(x, s) : nullptr;
    return m && m != zub::to_method(&method_false);
  };
  object* obj = jbox_getobject(reinterpret_cast<t_jbox*>(box));
  bool called = false;
  // The box is asked first and its object only if the box does not answer, so "updatepath" goes to
  // one of them at most.
  if (has(box, updatepath)) {
    object_method(box, updatepath);
    called = true;
  } else if (obj && obj != box && has(obj, updatepath)) {
    object_method(obj, updatepath);
    called = true;
  }
  // Sent in addition to "updatepath", not instead of it. A box that has it takes care of the file
  // itself, so the "file" attribute is not touched.
  if (has(box, box_updatepath)) {
    object_method(box, box_updatepath);
    return 0;
  }
  if (called || !obj) return 0;
  // An object that names its file in the attribute "file" finds it again when the attribute is
  // set to its own value.
  if (zubclass* c = object_class(obj); c && class_extra_lookup(c, gensym("file"))) {
    long ac = 0;
    // Starts as null so that the getter supplies the atoms, which are freed here once they have
    // been set back.
    atom* av = nullptr;
    if (object_attr_getvalueof(obj, gensym("file"), &ac, &av) == ERR_NONE) {
      object_attr_setvalueof(obj, gensym("file"), ac, av);
      if (av) sysmem_freeptr(av);
    }
  }
  return 0;
}

long jpatcher_updateobjectpaths(t_jpatcher* p, void* arg) {
  if (!p) return 0;
  // Answering 1 tells the traversal to skip the contents: the reload will make them anew.
  if (jpatcher_resolvepath(p, int16_t(p->p_path))) return 1;
  jpatcher_iterate(p, &jpatcher_objbox_updatepath_iterfun, arg, JPATCHER_ITERATE_PASSBOX, nullptr);
  return 0;
}

void jpatcher_updatepathids(t_jpatcher* p) {
  if (!p) return;
  // The walk starts with the patcher itself. A patcher whose own file moved reloads; its contents
  // are left alone.
  jpatcher_traverse_flags(p, zub::to_method(&jpatcher_updateobjectpaths), nullptr, nullptr,
                          JPATCHER_TRAVERSE_SKIPONANSWER);
}
