// The ordered container of the whole system: a doubly linked list of pointers, nearly always
// pointers to objects. Each list is an object of the nobox class "linklist" and carries its
// own mutex.
//
// Walks (`linklist_funall`, `linklist_funall_break`, `linklist_methodall`, `linklist_prune`)
// release the mutex around each callback, so that a callback may add to, remove from or walk
// the same list. An element removed while a walk runs is only marked (its object pointer
// becomes null at once) and stays linked until the last walk ends; only the element a walk is
// visiting may be unlinked at once, and only when no running walk (nested on this thread or on
// another thread) has chosen it as its next step.
//
// Free policy (the list's flags) and element flags decide what deleting an element does to its
// object: list flags 1 or 2, or element flags 1 or 2: kept; else list flags 4: released with
// `sysmem_freeptr`; else freed as an object. List flags 2 and 4 also make the message walks
// send nothing. "Chuck" operations never free the object.
//
// Every operation takes the list first and accepts a null list. A read-only list is used
// without its mutex and must then be used by one thread at a time. The mutex is a word in the
// record: taking it when nobody holds it is one atomic operation, and a thread that must wait
// sleeps in the system until the holder lets go.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/system/systhread.h"
#include "kernel/system/wordlock.h"

// One element of a list. Records are pointer blocks of `sysmem_newptr`.
struct llelem {
  void* thing;  // the stored pointer; null once the element is removed or marked
  llelem* next;
  llelem* prev;
  int32_t flags;   // 1 or 2: never free this element's object
  int32_t marked;  // 1: removed during a walk, waiting for the sweep
};
typedef llelem _llelem;

struct linklist_walk;

// The list record. The class is flagged not to zero new instances: `linklist_new` sets every
// field.
struct linklist {
  object ob;
  int32_t count;  // records in the chain, marked ones included
  llelem* head;
  llelem* tail;
  int32_t readonly;                // nonzero: used without taking the mutex
  uint32_t lock;                   // plain, non-recursive: 0 free, 1 held, 2 held with waiters
  llelem* cache;                   // element last reached by prev, next or last
  int32_t flags;                   // free policy
  llelem* pending;                 // element whose callback the innermost walk is calling
  std::atomic<int32_t> iterating;  // walks in progress; read without the lock
  int32_t sweep;                   // an element was marked during a walk
  // Bookkeeping that keeps overlapping walks safe: the running walks (each knows the element it
  // steps to next) and the records of a list cleared during a walk, which are released by the
  // sweep.
  linklist_walk* walks;
  llelem* limbo;
};
typedef linklist _linklist;

// Free policies.
enum : int32_t {
  LINKLIST_KEEP = 1,        // objects are kept, messages are sent
  LINKLIST_NOMESSAGES = 2,  // objects are kept, no messages are sent
  LINKLIST_FREEPTR = 4,     // objects are memory blocks released with sysmem_freeptr
};

// Match, test and comparison functions: nonzero for a match (or for "a may stay before b").
typedef int32_t (*linklist_cmpfn)(void* a, void* b);

// Creating and freeing.
ZUB_API linklist* linklist_new(void);
// The class's free function: deletes every element by the policy and releases the mutex.
void linklist_free(linklist* x);
// Releases the element records and the list without freeing any object.
ZUB_API void linklist_chuck(linklist* x);

// Queries.
ZUB_API int32_t linklist_getsize(linklist* x);
ZUB_API void* linklist_getindex(linklist* x, int32_t index);
ZUB_API int32_t linklist_objptr2index(linklist* x, void* p);
ZUB_API int32_t linklist_makearray(linklist* x, void** a, int32_t max);
int32_t linklist_makeatomarray(linklist* x, int32_t max, atom* a);
ZUB_API int32_t linklist_findfirst(linklist* x, void** o, linklist_cmpfn cmpfn, void* cmpdata);
ZUB_API void linklist_findall(linklist* x, linklist** out, linklist_cmpfn cmpfn, void* cmpdata);
// The first element whose object's first word after the object header equals the key (the
// key of a hash-table entry).
int32_t linklist_findfirst_hashkey(linklist* x, void** o, void* key);
int32_t linklist_issorted(linklist* x, linklist_cmpfn cmpfn);
ZUB_API int32_t linklist_prev(linklist* x, void* p, void** prev);
ZUB_API int32_t linklist_next(linklist* x, void* p, void** next);
ZUB_API int32_t linklist_last(linklist* x, void** item);
ZUB_API int32_t linklist_getflags(linklist* x);
int32_t linklist_getobjptrflags(linklist* x, void* p);
int32_t linklist_isiterating(linklist* x);
ZUB_API int32_t linklist_match(void* a, void* b);

// Adding and placing.
ZUB_API int32_t linklist_append(linklist* x, void* o);
ZUB_API int32_t linklist_insertindex(linklist* x, void* o, int32_t index);
ZUB_API int32_t linklist_insert_sorted(linklist* x, void* o, linklist_cmpfn cmpfn);
ZUB_API llelem* linklist_insertafterobjptr(linklist* x, void* o, void* objptr);
ZUB_API llelem* linklist_insertbeforeobjptr(linklist* x, void* o, void* objptr);
void linklist_append_unique(linklist* x, void* o);
ZUB_API int32_t linklist_substitute(linklist* x, void* p, void* newp);
ZUB_API llelem* linklist_moveafterobjptr(linklist* x, void* o, void* objptr);
ZUB_API llelem* linklist_movebeforeobjptr(linklist* x, void* o, void* objptr);
ZUB_API int32_t linklist_swap(linklist* x, int32_t a, int32_t b);
ZUB_API void linklist_reverse(linklist* x);
ZUB_API void linklist_rotate(linklist* x, int32_t i);
ZUB_API void linklist_shuffle(linklist* x);
ZUB_API void linklist_sort(linklist* x, linklist_cmpfn cmpfn);

// Removing.
ZUB_API int32_t linklist_deleteindex(linklist* x, int32_t index);
ZUB_API int32_t linklist_chuckindex(linklist* x, int32_t index);
ZUB_API int32_t linklist_deleteobject(linklist* x, void* o);
ZUB_API int32_t linklist_chuckobject(linklist* x, void* o);
// A record that is not an element of the list is refused with -1.
int32_t linklist_deleteptr(linklist* x, llelem* p);
ZUB_API int32_t linklist_chuckptr(linklist* x, llelem* p);
void linklist_deleteobjrange(linklist* x, void** objs);
ZUB_API void linklist_clear(linklist* x);
ZUB_API void linklist_prune(linklist* x, linklist_cmpfn fun, void* arg, int32_t flags);

// Walks and messages. Walk callbacks are called as fun(object, argument) and answer a
// pointer-size word (only `linklist_funall_break` looks at it).
ZUB_API int32_t linklist_funall(linklist* x, method fun, void* arg);
ZUB_API int32_t linklist_funall_break(linklist* x, method fun, void* arg);
ZUB_API void* linklist_funindex(linklist* x, int32_t i, method fun, void* arg);
ZUB_API void linklist_methodall(linklist* x, symbol* s, void* a1 = nullptr, void* a2 = nullptr,
                                void* a3 = nullptr, void* a4 = nullptr, void* a5 = nullptr,
                                void* a6 = nullptr, void* a7 = nullptr, void* a8 = nullptr);
ZUB_API void* linklist_methodindex(linklist* x, int32_t i, symbol* s, void* a1 = nullptr,
                                   void* a2 = nullptr, void* a3 = nullptr, void* a4 = nullptr,
                                   void* a5 = nullptr, void* a6 = nullptr, void* a7 = nullptr);

// Settings.
ZUB_API void linklist_readonly(linklist* x, int32_t readonly);
ZUB_API void linklist_flags(linklist* x, int32_t flags);
int32_t linklist_objptrflags(linklist* x, void* p, int32_t flags);

// Builds the "linklist" class with its messages (once; later calls do nothing). The object
// system's start-up calls it and registers the class in "nobox".
void linklist_initclass();

namespace zub {

// The class record of lists; made on first use (see container_classes_make).
zubclass* linklist_class();

// The container classes ("linklist", "hashtab", "hashtab_entry") are needed before the object
// system starts and while the class system builds its own tables, and each needs the others:
// their records (name, constructor, free function) are made together on first use, which needs
// only symbols and memory. Their messages are added by `linklist_initclass` and
// `hashtab_initclass` (together, once), which the object system's start-up calls; a list or table
// made after start-up adds them itself when nobody has yet.
void container_classes_make();
// Adds the messages of the three classes (once); `container_messages_lazy` does so only when the
// object system has started.
void container_messages_add();
void container_messages_lazy();

// Allocates an instance of a container class through the object allocation path (so that it is
// a live object with a valid header); null when memory runs out. Adding messages to a class may
// move its message list, so an instance made before its class's messages are complete points at
// a stable stand-in list (the same class entry) and is moved onto the class's own list when the
// messages are complete.
object* container_alloc(zubclass* c);
// The same with `extra` cleared bytes after the instance, `*room` set to their start.
object* container_alloc(zubclass* c, size_t extra, void** room);
// Called by the free functions of the container classes before their memory goes.
void container_forget(object* x);

// The list's mutex. Taking it when it is free costs one compare-and-swap; a waiter spins
// briefly, then sleeps until the holder lets go (a holder of lower priority gets to finish).
inline void linklist_lock(linklist* x) { word_lock(&x->lock); }
inline void linklist_unlock(linklist* x) { word_unlock(&x->lock); }

// The mutex of a list unless it is read-only, for code that works on a list's elements under its
// lock (hash tables). Remembers whether it took the mutex, so that a list made read-only while
// it is held is still unlocked.
class ListGuard {
 public:
  explicit ListGuard(linklist* x) : x_(x) { lock(); }
  ~ListGuard() { unlock(); }
  ListGuard(const ListGuard&) = delete;
  ListGuard& operator=(const ListGuard&) = delete;
  void lock() {
    if (__atomic_load_n(&x_->readonly, __ATOMIC_RELAXED) != 0) return;
    linklist_lock(x_);
    held_ = true;
  }
  void unlock() {
    if (held_) linklist_unlock(x_);
    held_ = false;
  }

 private:
  linklist* x_;
  bool held_ = false;
};

// Under the list's lock: the first element whose object's key word (the first word after the
// object header) is `key`, or null; and appending a prepared element (from linklist_element_new).
inline llelem* linklist_findkey_locked(linklist* x, void* key) {
  for (llelem* e = x->head; e; e = e->next)
    if (e->thing && reinterpret_cast<void* const*>(static_cast<object*>(e->thing) + 1)[0] == key)
      return e;
  return nullptr;
}
void linklist_append_locked(linklist* x, llelem* e);
// A new element record holding the pointer; null when memory runs out. Release an unused one
// with sysmem_freeptr.
llelem* linklist_element_new(void* thing);
// Removes an element under the list's lock without touching its object (see the removal rules
// above); answers whether the record was unlinked at once.
bool linklist_remove_locked(linklist* x, llelem* e);
// Under the list's lock: moves element `e` just before (or after) element `ref`, both of this
// list, in constant time; false for a null argument.
bool linklist_move_locked(linklist* x, llelem* e, llelem* ref, bool after);

}  // namespace zub
