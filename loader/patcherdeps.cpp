// The patcher's dependency messages: editing, printing and building from its declared list and
// its computed dependency list, reloading changed abstractions ("classupdate") and passing
// preview notices on. They live beside the dependency list because the list loads patcher files.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/runtime/linklist.h"
#include "kernel/files/collfile.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/system/post.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systime.h"
#include "loader/collmerge.h"
#include "loader/dependencylist.h"
#include "loader/remotepathsync.h"
#include "loader/resolveconflicts.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/dependencies.h"
#include "patcher/filewatch.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/undoattr.h"

ZUB_API void* jpatcher_dependency(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API t_dependencylist* jpatcher_getdependencylist(t_jpatcher* p);
ZUB_API void* jpatcher_updatedependencies(t_jpatcher* p);
ZUB_API void* jpatcher_notifypreview(t_jpatcher* p, void* value);

namespace {

// The declared list as the document keeps it: entries of a name and a type.
struct Declared {
  symbol* name;
  uint32_t type;
};

// Null when the patcher has no declared list, which the editing functions test before they touch
// it.
linklist* declared(t_jpatcher* p) { return reinterpret_cast<linklist*>(p->p_dependencies); }

// Answers an empty text for a type without a symbol, so the result can go straight to a %s.
const char* type_text(uint32_t type) {
  symbol* s = nullptr;
  fileformat_filetypetosym(type, &s);
  return s ? s->name : "";
}

// Prints the declared list, where dumpall prints the computed one. An entry that cannot be read or
// has no name is passed over.
void dump(t_jpatcher* p) {
  post("patcher dependencies:");
  const long n = jpatcher_getnumdependencies(p);
  for (long i = 0; i < n; ++i) {
    symbol* name = nullptr;
    uint32_t type = 0;
    if (jpatcher_getdependencyat(p, i, &name, &type) == 0 && name)
      post("  %s (%s)", name->name, type_text(type));
  }
}

void dumpall(t_jpatcher* p) {
  // Asking for the list may build it or refresh it, so this message can do far more work than
  // printing.
  t_dependencylist* l = jpatcher_getdependencylist(p);
  const long n = dependencylist_getsize(l);
  post("dependencies: %d total\n", int(n));
  for (long i = 0; i < n; ++i) {
    t_dependency* d = dependencylist_getindex(l, i);
    post("  name=%s\n", d->name->name);
    post("    type=%ld\n", d->type);
    post("    flags=%s%s\n", (d->flags & DEPENDENCY_FLAG_EXPLICIT) ? "DEPENDENCY_FLAG_EXPLICIT" : "",
         (d->flags & DEPENDENCY_FLAG_FROMONLYFOLDER) ? ", DEPENDENCY_FLAG_FROMONLYFOLDER" : "");
    t_datetime t{};
    // The modification date is held in seconds and is split into calendar fields for the line
    // below.
    systime_secondstodate(uint64_t(d->moddate), &t);
    post("    diskfilemodtime=%.4d-%.2d-%.2d %.2d:%.2d:%.2d\n", int(t.year), int(t.month),
         int(t.day), int(t.hour), int(t.minute), int(t.second));
    post("    diskfilesize=%lld\n", static_cast<long long>(d->size));
    // The separator goes only between names: sources "a" and "b" print as sources=[a, b].
    std::string sources = "    sources=[";
    for (size_t k = 0; k < d->sources.size(); ++k) {
      sources += d->sources[k]->name;
      if (k + 1 < d->sources.size()) sources += ", ";
    }
    post("%s]\n", sources.c_str());
  }
}

// Works on a dependency list of its own, made from the patcher as it is now and freed at the end,
// so the list cached in the patcher is neither used nor changed.
void build(t_jpatcher* p) {
  t_dependencylist* l = dependencylist_new(p);
  if (!l) return;
  char name[MAX_PATH_CHARS] = {};
  symbol* fname = object_attr_getsym(p, gensym("filename"));
  // The dialog proposes the patcher's file name, or "Untitled" when the attribute is missing or
  // empty.
  std::snprintf(name, sizeof name, "%s", fname && fname->name[0] ? fname->name : "Untitled");
  int16_t path = 0;
  uint32_t type = zub::fourcc("zb@c");
  const uint32_t types[2] = {zub::fourcc("zb@c"), zub::fourcc("APPL")};
  // The buffer, path and type are passed in with their proposals and come back with the choice. A
  // result other than 0 skips the writing but still reaches the release of the list.
  if (saveasdialog_extended(name, &path, &type, types, 2) == 0) {
    xpcoll* coll = nullptr;
    if (xpcoll_beginwrite(name, path, &coll) == 0 && coll) {
      // The order matters: the collective has to be begun before the list can write into it, and
      // ended before the object is freed.
      dependencylist_buildcollective(l, coll, 0);
      xpcoll_endwrite(coll);
      object_free(coll);
    }
  }
  object_free(l);
}

// Names are compared as symbol pointers. Of several entries with the same name the lowest index is
// returned, and -1 when there is none.
long first_named(t_jpatcher* p, symbol* name) {
  const long n = jpatcher_getnumdependencies(p);
  for (long i = 0; i < n; ++i) {
    symbol* s = nullptr;
    uint32_t t = 0;
    if (jpatcher_getdependencyat(p, i, &s, &t) == 0 && s == name) return i;
  }
  return -1;
}

void notify_walk(t_jpatcher* p, void* value, int depth) {
  // The top patcher has depth 0, so patchers nested down to level 256 are visited. The limit ends
  // the recursion if the nesting is extremely deep or loops back on itself.
  if (!p || depth > 256) return;
  static symbol* const s_notifypreview = gensym("notifypreview");
  for (object* b = jpatcher_get_firstobject(p); b;
       b = jbox_get_nextobject(reinterpret_cast<t_jbox*>(b))) {
    object* o = jbox_getobject(reinterpret_cast<t_jbox*>(b));
    if (!o) continue;
    // Objects without such a method are skipped, but their subpatchers are still walked. An object
    // gets the message before anything inside it.
    if (zgetfn(o, s_notifypreview)) object_method(o, s_notifypreview, value);
    // The index starts at 0 for each object and is passed by address, so that it carries the
    // position from one call to the next until no subpatcher is left.
    long index = 0;
    for (void* sub; (sub = object_subpatcher(o, &index, nullptr));)
      if (ispatcher(sub)) notify_walk(static_cast<t_jpatcher*>(sub), value, depth + 1);
  }
}

// The dependency cache's file list, from the patcher's dependency list.
void cache_list(t_jpatcher* p, void (*each)(void*, const zub::patcher::DependencyEntry&),
                void* context) {
  // Uses the same cached list as the "getdependencylist" message, so a changed patcher is
  // refreshed before its files are reported.
  t_dependencylist* l = jpatcher_getdependencylist(p);
  const long n = dependencylist_getsize(l);
  for (long i = 0; i < n; ++i) {
    t_dependency* d = dependencylist_getindex(l, i);
    // The entry lives for one turn of the loop only, so the callback has to copy what it wants to
    // keep. Its last field reduces the flags to 1 for an explicit dependency and 0 for others.
    zub::patcher::DependencyEntry e{d->name, int16_t(d->path), uint32_t(d->type),
                                    (d->flags & DEPENDENCY_FLAG_EXPLICIT) ? 1L : 0L};
    each(context, e);
  }
}

void* m_updatedependencies(t_jpatcher* p) { return jpatcher_updatedependencies(p); }
void* m_resolveconflicts(t_jpatcher* p) {
  resolveconflicts_show(reinterpret_cast<object*>(p));
  return nullptr;
}
long m_classupdate(t_jpatcher* p, symbol* filename) {
  jpatcher_classupdate(p, filename);
  return 0;
}

}  // namespace

namespace {

// The declared list is edited through the patcher's controller; while the controller does not
// make these edits (it answers -1), they are made here directly. Each marks the patcher changed.
t_jpatchercontroller* controller_of(t_jpatcher* p) {
  return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p));
}

// Answers 0 once either route has added the entry, and -1 for a null argument or when the direct
// route fails too. A failed add does not mark the patcher changed.
long add_declared(t_jpatcher* p, symbol* name, uint32_t type) {
  if (!p || !name) return -1;
  if (t_jpatchercontroller* c = controller_of(p))
    if (jpatchercontroller_adddependency(c, name, long(type)) == 0) return 0;
  if (jpatcher_adddependency(p, name, type) != 0) return -1;
  jpatcher_set_dirty(p, 1);
  return 0;
}

long remove_declared_at(t_jpatcher* p, long index) {
  linklist* l = p ? declared(p) : nullptr;
  // The range is checked before either route is tried, so the controller is not asked about an
  // index outside the list.
  if (!l || index < 0 || index >= long(linklist_getsize(l))) return -1;
  if (t_jpatchercontroller* c = controller_of(p))
    if (jpatchercontroller_removedependencyat(c, index) == 0) return 0;
  linklist_deleteindex(l, int32_t(index));
  jpatcher_set_dirty(p, 1);
  // Comes after the deletion, so that whatever is updated sees the shortened list.
  zub::patcher::updatedependencies(p);
  return 0;
}

long clear_declared(t_jpatcher* p) {
  linklist* l = p ? declared(p) : nullptr;
  // A patcher without a list answers -1, whereas clearing a list that is already empty counts as
  // done and marks the patcher changed.
  if (!l) return -1;
  if (t_jpatchercontroller* c = controller_of(p))
    if (jpatchercontroller_cleardependencies(c) == 0) return 0;
  linklist_clear(l);
  jpatcher_set_dirty(p, 1);
  zub::patcher::updatedependencies(p);
  return 0;
}

}  // namespace

// Handles the "dependency" message, whose first argument names the command. The answer is null
// whatever happens, so a sender cannot tell a refused command from one that worked.
void* jpatcher_dependency(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (!p || argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) return nullptr;
  symbol* cmd = atom_getsym(argv);
  // The commands in this block need a second argument. Without it "add" or "remove" matches
  // nothing further down and is ignored, while the later commands work with or without extra
  // arguments.
  if (argc >= 2) {
    if (cmd == gensym("add") || cmd == gensym("addfolder")) {
      symbol* name = atom_getsym(argv + 1);
      if (!name || !name->name[0]) return nullptr;
      uint32_t type = zub::fourcc("fold");
      if (cmd == gensym("add")) {
        // A file's type is looked up from its name and stays 0 if the lookup sets none.
        // "addfolder" keeps the folder type set above.
        type = 0;
        fileformat_type(name->name, &type);
      }
      add_declared(p, name, type);
      return nullptr;
    }
    if (cmd == gensym("remove")) {
      // Only the first entry of that name goes, so a name declared twice needs two messages.
      long i = first_named(p, atom_getsym(argv + 1));
      if (i >= 0) remove_declared_at(p, i);
      return nullptr;
    }
    if (cmd == gensym("removeat")) {
      // Positions count from 0, and remove_declared_at turns away those out of range.
      if (argv[1].type == ATYPE_LONG || argv[1].type == ATYPE_FLOAT)
        remove_declared_at(p, atom_getlong(argv + 1));
      return nullptr;
    }
  }
  if (cmd == gensym("clear")) {
    clear_declared(p);
  } else if (cmd == gensym("dump")) {
    dump(p);
  } else if (cmd == gensym("dumpall")) {
    dumpall(p);
  } else if (cmd == gensym("cleardependencylist")) {
    if (p->p_computeddependencies) object_free(p->p_computeddependencies);
    // Must follow the release: jpatcher_getdependencylist takes a non-null field for a live list
    // and builds a new one when it finds null.
    p->p_computeddependencies = nullptr;
  } else if (cmd == gensym("build")) {
    build(p);
  }
  return nullptr;
}

// The patcher keeps the list, so callers must not free it, nor hold on to it across a
// "cleardependencylist" message.
t_dependencylist* jpatcher_getdependencylist(t_jpatcher* p) {
  if (!p) return nullptr;
  auto* l = reinterpret_cast<t_dependencylist*>(p->p_computeddependencies);
  if (!l) {
    // Built on first demand. If that fails, null is stored and the next call tries again.
    l = dependencylist_new(p);
    p->p_computeddependencies = reinterpret_cast<object*>(l);
  } else if (jpatcher_getdirty(p)) {
    // While the patcher has unsaved changes, each request refreshes the list again. Once it is
    // clean the stored list is returned as it is.
    dependencylist_refresh(l);
  }
  return l;
}

void* jpatcher_updatedependencies(t_jpatcher* p) {
  void* editor = nullptr;
  // The editor is found through the patcher's obex under this key. With none attached the message
  // has no effect.
  if (p && object_obex_lookup(p, gensym("dependencies_editor"), &editor) == ERR_NONE && editor)
    object_method(editor, gensym("updatedependencies"));
  return nullptr;
}

// The value goes to the objects in the patcher's boxes and in nested patchers, not to the top
// patcher itself.
void* jpatcher_notifypreview(t_jpatcher* p, void* value) {
  notify_walk(p, value, 0);
  return nullptr;
}

namespace zub::loader {

void dependencylist_install_patchermessages() {
  dependencylist_initclass();
  collmerge_initclass();
  // The search-path synchronisation class comes up with the file classes.
  remotezubpathsync_initclass();
  zubclass* c = zub::patcher::jpatcher_class();
  // The three classes above are set up even if the patcher class does not exist yet, but then no
  // messages are added and the service below is not set. The patcher class therefore has to come
  // first.
  if (!c) return;
  // ATYPE_GIMME passes the whole argument list on, which jpatcher_dependency needs because its
  // commands take different arguments.
  class_addmethod(c, zub::to_method(&jpatcher_dependency), "dependency", ATYPE_GIMME, 0);
  zub::add_direct<&jpatcher_getdependencylist>(c, "getdependencylist");
  class_addmethod(c, zub::to_method(&m_updatedependencies), "updatedependencies", 0);
  zub::add_direct<&m_classupdate>(c, "classupdate");
  class_addmethod(c, zub::to_method(&m_resolveconflicts), "resolveconflicts", 0);
  zub::add_direct<&jpatcher_notifypreview>(c, "notifypreview");
  // The patcher layer reaches the dependency list through this pointer.
  zub::patcher::dependency_services().dependency_list = &cache_list;
}

}  // namespace zub::loader
