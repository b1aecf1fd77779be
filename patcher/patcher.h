// The patcher: the document object that owns the boxes, cords and views of one patcher, made by
// class name ("jpatcher" in "nobox") from a patcher dictionary, from old-format arguments or
// empty; its destruction in order; the walk over the tree of nested patchers; the class factory
// through which it makes box objects; and `jpatcher_api_init`, which builds the classes of the
// library at start-up.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

// Start-up of the patcher interface: builds the patcher, factory and cord classes and fills the
// kernel's patcher hooks from the records. Later calls do nothing.
ZUB_API void jpatcher_api_init(void);

// While set, patchers made are not shown (their subpatcher windows stay closed).
ZUB_API long g_dont_show_subpatchers;
// Set by the document loader while it reads: patchers made while `g_zub_no_unlock` is set open
// locked (those of collectives), and the object being made while `g_zub_hidethisobject` is set
// is hidden.
ZUB_API uint8_t g_zub_no_unlock;
ZUB_API uint8_t g_zub_hidethisobject;

ZUB_API void* jpatcher_new(symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_free(t_jpatcher* p);
ZUB_API void jpatcher_initdefaults(t_jpatcher* p);
// A new untitled, unlocked patcher, shown, with its load pass run.
ZUB_API t_jpatcher* jpatcher_newdefault(void);
ZUB_API t_jpatcher* jpatcher_getparentpatcher(t_jpatcher* p);
ZUB_API t_jpatcher* jpatcher_get_parentpatcher(t_jpatcher* p);
ZUB_API t_jpatcher* jpatcher_get_toppatcher(t_jpatcher* p);
ZUB_API object* jpatcher_get_box(t_jpatcher* p);
ZUB_API void jpatcher_parentpatcher_changed(t_jpatcher* p, object* project);
// Walk flags: 1 skips abstractions (subpatchers with a path id of their own), 2 calls fn after
// the subpatchers, 4 does not descend into a subpatcher whose call answered non-zero.
enum : long {
  JPATCHER_TRAVERSE_SKIPABSTRACTIONS = 1,
  JPATCHER_TRAVERSE_POSTORDER = 2,
  JPATCHER_TRAVERSE_SKIPONANSWER = 4,
};
ZUB_API long jpatcher_traverse_flags(t_jpatcher* p, method fn, void* arg, void** result,
                                     long flags);
// As jpatcher_traverse_flags with flags 0, walking each patcher once: patchers found in the
// visited table (or met again during the walk) are skipped, the others are entered in it.
ZUB_API long jpatcher_traverseunique(t_jpatcher* p, method fn, void* arg, hashtab* visited,
                                     void** result);
ZUB_API long jpatcher_containedwithin(t_jpatcher* p, symbol* classname, long directonly);
ZUB_API void jpatcher_dodispose(t_jpatcher* p);
ZUB_API long jpatcher_is_tlp_loading(t_jpatcher* p);
ZUB_API void jpatcher_redrawqfn(t_jpatcher* p);
ZUB_API long jpatcher_setabstraction_fun(t_jpatcher* p, void* flag);
ZUB_API long jpatcher_noedit_fun(t_jpatcher* p, void* unused);
ZUB_API long jpatcher_allowedit_fun(t_jpatcher* p, void* unused);
ZUB_API void jpatcher_classfactory_initclass(void);
// Interns, once, the symbols the patcher interface compares against and passes as attribute
// names (the first step of the patcher interface's start-up).
ZUB_API void jpatcher_syms_init(void);
// The object that makes box objects by class name for the patcher's class name space.
ZUB_API object* jpatcher_getclassfactory(t_jpatcher* p);
// A factory for the name space: objects are made by the creator (name space, class name, argc,
// argv) when one is given, else by class name in the name space.
ZUB_API void* jpatcher_classfactory_new(symbol* name_space, method creator);
// The factory's "anything": makes the object of the class name with the arguments, makes it the
// newest object and answers it (null when it could not be made).
ZUB_API void* jpatcher_classfactory_anything(object* factory, symbol* s, long argc, atom* argv);
// The patcher with that id ("pat-%ld"), or null.
ZUB_API t_jpatcher* jpatcher_frompatcherid(symbol* id);

namespace zub::patcher {

// The "jpatcher" class (after jpatcher_api_init).
zubclass* jpatcher_class();
// The number of live patchers.
long jpatcher_instances();
// The name of the next new document: the window layer's next "Untitled" name, else "Untitled1",
// "Untitled2", ... counted here.
symbol* next_untitled_name();
// Sets the box that holds the patcher (the subpatcher's face; an object box or an embedded
// patcher box does it when it makes its patcher).
void jpatcher_setbox(t_jpatcher* p, object* box);
// Calls fn(patcher, arg) for the patcher and each patcher inside its boxes, contained patchers
// first: the walk the built-in objects' loadbang pass asks for.
void jpatcher_traverse_postorder(object* p, void (*fn)(object* patcher, void* arg), void* arg);

// A document's "patcher" dictionary that its reader frees as soon as the patcher is made from it,
// named while the patcher is made (the previous one comes back at the end of the scope): the
// patcher frees each box and cord entry of it once the box or cord is made, so that the
// document and the patcher it becomes never hold all of their memory at once. Entries of any
// other dictionary (a nested subpatcher's, a paste's) are left alone.
class SpentDocument {
 public:
  explicit SpentDocument(dictionary* d);
  ~SpentDocument();
  SpentDocument(const SpentDocument&) = delete;
  SpentDocument& operator=(const SpentDocument&) = delete;

 private:
  dictionary* previous_;
};
// The dictionary named by the innermost SpentDocument, or null.
dictionary* spent_document();

}  // namespace zub::patcher
