// Event contexts and user gestures.
//
// Every thread can say what kind of event it is handling right now: a mouse click, a queue
// element, a clock, MIDI input, the loading of a patcher. The record that says so, the event
// context, is opened when handling begins and closed when it ends; contexts opened inside others
// nest, each remembering the one it interrupted. Code deep inside (undo, parameter automation,
// the "eventreporter" box) asks the current context why it is running.
//
// Records come from a fixed pool of 256, claimed and released by compare-and-swap, so opening a
// context never blocks and allocates nothing while fewer than 256 are open in the whole process
// (any thread may open one, the audio thread included). Past that, records come from the heap.
//
// A user gesture spans one mouse gesture on a box (boxes use key 1: opened on mouse-down, ended
// on mouse-up) and collects functions to call once when it ends.
//
// Contexts and gestures are per thread; no locks are taken.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct linklist;

// Classes of event contexts. Other subsystems use further classes (9 to 12); they are carried
// unchanged.
enum : int32_t {
  EVENTCONTEXT_CLASS_UNKNOWN = 0,
  EVENTCONTEXT_CLASS_STARTUP = 1,
  EVENTCONTEXT_CLASS_UI = 2,
  EVENTCONTEXT_CLASS_QUEUE = 3,
  EVENTCONTEXT_CLASS_SCHEDULER = 4,
  EVENTCONTEXT_CLASS_SYSQUEUE = 5,
  EVENTCONTEXT_CLASS_AUDIO = 6,
  EVENTCONTEXT_CLASS_MIDI = 7,
  EVENTCONTEXT_CLASS_LOADING = 8,
};

// Variants: refinements of a class.
enum : int32_t {
  EVENTCONTEXT_VARIANT_NONE = 0,
  EVENTCONTEXT_VARIANT_COMMAND = 256,
  EVENTCONTEXT_VARIANT_MOUSE = 512,
  EVENTCONTEXT_VARIANT_KEYBOARD = 768,
  EVENTCONTEXT_VARIANT_ENTERTEXT = 769,
  EVENTCONTEXT_VARIANT_PAINT = 770,
  EVENTCONTEXT_VARIANT_WINDOW = 771,
  EVENTCONTEXT_VARIANT_CONSTRUCTION = 1024,
  EVENTCONTEXT_VARIANT_LOADBANG = 1025,
  EVENTCONTEXT_VARIANT_ZUBTILDE = 1026,
  EVENTCONTEXT_VARIANT_AZBD = 1027,
};

// One event context. The value is pointer-wide: some openers pass a record (a dictionary) in it.
struct eventcontext {
  int32_t cls;             // what is being handled (EVENTCONTEXT_CLASS_*)
  int32_t variant;         // a refinement of the class (EVENTCONTEXT_VARIANT_*)
  long value;              // a number (or record) given by whoever opened the context
  object* obj;             // what the event is about (a box, a patcher, a callback's argument)
  eventcontext* previous;  // the context that was current when this one was opened
  int32_t inuse;           // pool records: 1 while claimed, changed only by compare-and-swap
};

// How many records the pool holds.
constexpr int EVENTCONTEXT_POOLSIZE = 256;

// Zeroes the pool. Start-up, before any context is opened.
void eventcontext_startup();
// A record from the pool, or a zeroed heap record when the pool is exhausted; `previous` null.
// Null only when memory runs out.
eventcontext* eventcontext_new(int32_t cls, int32_t variant, long value, void* obj);
// Releases a record: a pool record goes back to the pool, a heap record is freed.
void eventcontext_free(eventcontext* x);

// Opens a context on the calling thread: it becomes current and remembers the former one.
ZUB_API eventcontext* eventcontext_begin(int32_t cls, int32_t variant, long value, void* obj);
// Makes the record (or none) the calling thread's current context; answers the former one.
ZUB_API eventcontext* eventcontext_set(eventcontext* x);
// The calling thread's current context, or null.
ZUB_API eventcontext* eventcontext_get(void);
// Closes the current context: the one it interrupted becomes current and the record is freed.
// Without a current context, nothing happens.
ZUB_API void eventcontext_end(void);

// A user gesture. The key is chosen by the opener; the subscribers (made on first use) are
// memory blocks holding a `usergesture_subscriber` each.
struct usergesture {
  int32_t key;
  linklist* subscribers;
  int32_t ending;  // set while its end functions run
};

// A function to call when a gesture ends, with its argument.
typedef void (*usergesture_fn)(void* arg);
struct usergesture_subscriber {
  usergesture_fn fn;
  void* arg;
};

// Opens a gesture with the key and makes it the calling thread's current one; a gesture that
// was current is replaced, not ended. Null when memory runs out.
ZUB_API usergesture* usergesture_begin(int32_t key);
// Ends the current gesture: calls each subscriber once, in the order they were added, then
// frees the gesture; no current gesture remains. Without a current gesture, nothing happens.
ZUB_API void usergesture_end(void);
usergesture* usergesture_get(void);
void usergesture_set(usergesture* g);
// Adds a copy of the pair unless an equal pair (same function, same argument) is listed:
// 1 when added, 0 when already there (or on bad arguments).
int32_t usergesture_add_subscriber_unique(usergesture* g, const usergesture_subscriber* pair);
// Adds the pair to the current gesture: 0 when there is none; for the host's live undo.
ZUB_API int32_t usergesture_add_live_undo_subscriber(usergesture_fn fn, void* arg);
// 1 when the calling thread's current gesture has the key.
int32_t usergesture_isopen(int32_t key);

// Registers the box class "eventreporter": on any message it sends "event" with six atoms
// (class name, variant name, value, class name of the context's object, name of its top
// patcher, name of that patcher's project) out of its outlet.
void eventreporter_init();

// Entry points kept for old plug-ins; they do nothing of substance.
ZUB_API int16_t rescopy(int32_t restype, int16_t resid);  // -1
ZUB_API void notify_free(void* x);
ZUB_API void inspector_open(void* x, void* p, long flags);

namespace zub {

// The names the eventreporter prints for a class and a variant ("class_other", "variant_other"
// for the ones it does not know).
const char* eventcontext_classname(int32_t cls);
const char* eventcontext_variantname(int32_t variant);

// The calling thread's current context (eventcontext.cpp), read in line by the free sequence of
// every object: almost every object is freed with no context open.
extern thread_local constinit eventcontext* eventcontext_current_here;
// An object being freed: the calling thread's contexts that are about it are about nothing.
inline void eventcontext_forget(object* obj) {
  if (!obj) return;
  // Every context of this thread's chain, not only the current one: an outer context that still
  // named the object would hand a freed address to whoever asks once the inner ones close.
  for (eventcontext* x = eventcontext_current_here; x; x = x->previous)
    if (x->obj == obj) x->obj = nullptr;
}
// When the calling thread's current context is about `from`, it is about `to` instead (a
// deferred call names its receiver rather than its own record).
void eventcontext_retarget(void* from, object* to);

// Pool records claimed right now (a snapshot, for tests and diagnostics).
int eventcontext_pool_inuse();

}  // namespace zub
