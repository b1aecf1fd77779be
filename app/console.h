// The console sink: every post, error, warning and bug line of the system ends in
// `object_poststring`, on any thread. The text is copied into a ring under a short lock and a
// drain is scheduled; the drain runs on the main thread, joins fragments into lines, turns lines
// into rows (`postrow` objects) and hands them in batches to the console's row view.
//
// Posts made before the console exists wait in the early list (at most 10,000 lines, like the
// ring) and are replayed into the ring when the console is made. With the mirror on (the program
// object's "setmirrortoconsole"), every post's text is also written to standard output, here
// and nowhere else, whatever happens to it afterwards.
//
// The console's record, its ring and its queue element and clock are made once and kept for the
// life of the process: freeing the console empties it and marks it gone, so that a post on
// another thread never holds a console that goes away under it, and a post costs no more than
// the ring's lock and one copy of its text into storage the ring reuses.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct qelem;
struct sysqelem;
struct zubclock;

// Post flags.
enum : uint8_t {
  POSTFLAG_BEGIN = 1,       // close any line still being assembled first
  POSTFLAG_APPEND = 2,      // append the text to the line being assembled
  POSTFLAG_END = 4,         // the line becomes a row, or extends the open row
  POSTFLAG_SAMESOURCE = 8,  // continue only a line of the same source; otherwise close it
};

// The capacity of the ring and of the early list, and the most entries a drain pass handles.
constexpr int CONSOLE_RING_CAPACITY = 10000;
// The line buffer: at most 2049 characters.
constexpr int CONSOLE_LINE_BUFFER = 2050;
// Rows reach the data view in batches of this many.
constexpr int CONSOLE_ROW_BATCH = 128;
// The console is refreshed at most this often (milliseconds), except while tracing.
constexpr double CONSOLE_UPDATE_LIMIT = 200.0;

// One console row ("postrow", name space "nobox"). The row remembers its source with the life
// it had when it posted, and asks the registry of live objects whether it is still that one
// (postrow_getsource) rather than attaching to it: a source that posts thousands of lines would
// otherwise carry thousands of clients.
struct postrow {
  object ob;
  object* source;
  uint64_t source_generation;
  symbol* refname;  // the name the row shows
  char* text;       // owned
  int8_t kind;      // 0 post, 1 error, 2 warning, 3 bug report (others show as posts)
  int32_t namewidth;  // the painted width of the name; -1 until painted
  int32_t order;
};

namespace zub {

// What the console's data view offers the sink. Every entry may be null.
struct ConsoleDataView {
  void* context;
  // Takes a batch of new rows, in order, and shows the last of them.
  void (*addrows)(void* context, postrow** rows, long count);
  // Shows a row whose text grew.
  void (*redrawrow)(void* context, postrow* row);
};

// One slot of the ring. Its text storage is kept and reused from post to post.
struct ConsoleEntry {
  object* obj;
  uint64_t generation;  // the source's life when it posted; 0 for no source
  symbol* refname;
  char* text;
  size_t capacity;  // bytes of `text`
  int8_t kind;
  uint8_t flags;
};

}  // namespace zub

// The console's sink state. The console window adds its own fields around it.
struct jzubwindow {
  // The ring, guarded by `mutex`.
  std::mutex mutex;
  zub::ConsoleEntry* slots;
  int32_t capacity;
  int32_t read;
  int32_t write;
  int32_t count;
  bool overflow;
  // The drain's state (main thread): the text of the entry it took (swapped with the slot's
  // storage), the open row, the line being assembled and its source.
  char* taken;
  size_t taken_capacity;
  postrow* openrow;
  char line[CONSOLE_LINE_BUFFER];
  object* pending_obj;
  uint64_t pending_generation;
  int8_t pending_kind;
  symbol* pending_name;
  // Scheduling of the drain.
  qelem* drain;
  sysqelem* tracedrain;
  zubclock* clock;
  std::atomic<double> nextupdate;
  std::atomic<int32_t> clockpending;
  // The rows (the row view's list, in arrival order), the batch not yet handed to the data
  // view, and whether post rows are kept out of the view.
  std::vector<postrow*> rows;
  postrow* batch[CONSOLE_ROW_BATCH];
  int32_t batchcount;
  bool showonlyerrors;
  zub::ConsoleDataView view;
};

// The sink (exported to plug-ins). `x` may be null or any object.
ZUB_API void object_poststring(void* x, char kind, char flags, const char* text);
// Called when an object that posted is freed: no waiting entry keeps pointing at it.
ZUB_API void object_consolepurge(void* x);
// Older interface: both outputs 0.
ZUB_API void post_getpos(int16_t* x, int16_t* y);

// The console, made on first use; making it replays the early list.
jzubwindow* jzubwindow_getinstance();
// The console if it exists, else null.
jzubwindow* jzubwindow_get();
// Frees the console and its rows; later posts wait in the early list again.
void jzubwindow_free();

// Answers false (and keeps nothing) when the console is gone.
bool jzubwindow_enqueue(jzubwindow* x, object* obj, symbol* name, int8_t kind, uint8_t flags,
                        const char* text);
// 0 when an entry was taken, -1 when the ring is empty. The text stays valid until the next
// dequeue (main thread).
int32_t jzubwindow_dequeue(jzubwindow* x, object** obj, symbol** name, int8_t* kind,
                           uint8_t* flags, char** text);
// The drain (main thread).
void jzubwindow_qfn(jzubwindow* x);
// The update clock's task.
void jzubwindow_tick(jzubwindow* x);

// The name a row of this source shows: its answer to "postname", else its class name; the
// empty symbol for null or what is not a live object.
symbol* postrow_refname(void* obj);
postrow* postrow_new(object* obj, symbol* name, const char* text, int8_t kind);
// The row's source while it is the object that posted; null once it was freed.
object* postrow_getsource(postrow* row);
void postrow_append(postrow* row, const char* text);

namespace zub {

// Attaches the data view (or detaches it with a view of null entries).
void console_setview(const ConsoleDataView& view);
void console_setshowonlyerrors(bool on);
// The rows (in list order) leave the list and are freed; the open row and the batch forget
// them. Null entries are passed over.
void console_freerows(postrow* const* rows, long count);
// Every row leaves the list and is freed.
void console_clearrows();
// Entries waiting in the ring, and lines waiting in the early list.
int32_t console_pending();
int32_t console_early_count();
// The kernel's console hooks, filled at start-up.
void console_sink_hook(object* obj, int kind, int flags, const char* text);
void console_purge_hook(object* obj);

}  // namespace zub
