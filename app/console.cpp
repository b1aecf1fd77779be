/*
 * Moves posted text from the posting thread to console rows in two stages. object_poststring
 * stores an entry in the ring, or in the early list while no console is live; jzubwindow_qfn later
 * takes entries out, assembles them in `line`, and passes rows through `batch` to the attached
 * view. The ring's mutex covers the slots and counters, while the line, the open row and the row
 * list belong to the drain side and are touched without it. Where both locks are held,
 * g_early_mutex is taken before the ring's mutex, and taking them the other way round could
 * deadlock.
 */
#include "app/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "app/program.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/sched/trace.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"

namespace {

struct Syms {
  symbol* empty = gensym("");
  symbol* postname = gensym("postname");
  symbol* jpatcher = gensym("jpatcher");
  symbol* patcher = gensym("patcher");
};
// The symbols are looked up on the first call and shared afterwards; a function-local static is
// initialised once even when several threads arrive together.
const Syms& syms() {
  static const Syms s;
  return s;
}

// ---- texts ----

char* copy_text(const char* text, size_t n) {
  auto* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

// Appends `text` to the zero-terminated buffer of `size` bytes, cutting what does not fit at a
// whole UTF-8 character.
void append_cut(char* buf, size_t size, const char* text) {
  size_t used = std::strlen(buf);
  if (used + 1 >= size) return;
  size_t n = std::strlen(text);
  // One byte is held back for the terminator. When the text is too long, the loop below looks at
  // the first byte left out: with room for 4 bytes and "abc" followed by a two-byte character,
  // text[4] is a continuation byte, so n drops to 3 and just "abc" is copied.
  size_t room = size - 1 - used;
  if (n > room) {
    n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buf + used, text, n);
  buf[used + n] = 0;
}

// The generation tells apart two objects that lived at the same address one after the other. A
// pointer stored for later use is therefore kept together with this number and checked with
// still().
uint64_t life_of(const object* obj) { return obj ? zub::live_objects().generation(obj) : 0; }

// The object if it is still the one that posted, else null.
object* still(object* obj, uint64_t generation) {
  return obj && zub::live_objects().is_same(obj, generation) ? obj : nullptr;
}

// ---- the console ----

// The one console record, made on first use and kept; `g_live` tells whether the console
// exists. Changed under the ring's lock (and, when made, the early list's), read by posts first
// without it.
jzubwindow* g_console = nullptr;
std::atomic<bool> g_live{false};

// The empty symbol, the name of a line without source (set when the console is first made).
symbol* g_empty = nullptr;

// Text storage a slot keeps for the next post; longer storage goes back to the heap.
constexpr size_t kKeptCapacity = 256;

// ---- the early list ----

struct EarlyNode {
  // The source is kept as pointer and generation, because it may be freed long before a console
  // exists to show the line.
  object* obj;
  uint64_t generation;
  int8_t kind;
  uint8_t flags;
  EarlyNode* next;
  char text[1];  // the text, inline
};

std::mutex g_early_mutex;
EarlyNode* g_early_head = nullptr;
EarlyNode* g_early_tail = nullptr;
int32_t g_early_count = 0;
bool g_early_overflow = false;

// Drops the line and remembers the overflow once 10,000 lines wait; jzubwindow_getinstance passes
// that flag on to the ring. When memory runs out the line is dropped without setting the flag.
void prepost_new(object* obj, int8_t kind, uint8_t flags, const char* text) {
  // With g_early_mutex held.
  if (g_early_count >= CONSOLE_RING_CAPACITY) {
    g_early_overflow = true;
    return;
  }
  const size_t n = std::strlen(text);
  // The struct already holds one byte of text, which pays for the terminator, so adding n is
  // enough for n characters and the final zero.
  auto* node = static_cast<EarlyNode*>(std::malloc(sizeof(EarlyNode) + n));
  if (!node) return;
  node->obj = obj;
  node->generation = life_of(obj);
  node->kind = kind;
  node->flags = flags;
  node->next = nullptr;
  std::memcpy(node->text, text, n + 1);
  if (g_early_tail)
    g_early_tail->next = node;
  else
    g_early_head = node;
  g_early_tail = node;
  ++g_early_count;
}

// ---- rows ----

zubclass* g_postrow_class = nullptr;
std::atomic<int32_t> g_row_counter{0};

// Rows are made by postrow_new only; the class's constructor makes a blank one.
void* postrow_blank() {
  // Sets the fields that postrow_free and the readers rely on: a null text is harmless to free,
  // and refname points at the empty symbol, so it can be read without a null test.
  auto* x = static_cast<postrow*>(object_alloc(g_postrow_class));
  if (!x) return nullptr;
  x->source = nullptr;
  x->source_generation = 0;
  x->refname = syms().empty;
  x->text = nullptr;
  x->kind = 0;
  x->namewidth = -1;
  x->order = 0;
  return x;
}

// The row owns its text and nothing else. The source is a plain pointer and the name is a shared
// symbol, so neither is released here.
void postrow_free(postrow* x) {
  x->source = nullptr;
  std::free(x->text);
  x->text = nullptr;
}

void make_postrow_class() {
  static std::once_flag once;
  // The attempt is made once. If class_new fails, g_postrow_class stays null for good and
  // postrow_new answers null from then on.
  std::call_once(once, [] {
    zubclass* c = class_new("postrow", zub::to_method(&postrow_blank), zub::to_method(&postrow_free),
                            long(sizeof(postrow)), nullptr, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    g_postrow_class = c;
  });
}

// ---- the row view's side: the list and the batch ----

void flushrows(jzubwindow* x) {
  // The batch is emptied even when no view is attached. The rows are not lost, since addrow has
  // already put them in `rows`, from which a view made later is filled.
  if (x->batchcount <= 0) return;
  if (x->view.addrows) x->view.addrows(x->view.context, x->batch, x->batchcount);
  x->batchcount = 0;
}

void addrow(jzubwindow* x, object* obj, symbol* name, const char* text, int8_t kind,
            postrow** made) {
  // `made` is written before the null test, so a caller that passes the address of the open row
  // gets null there when the row could not be made, not a stale pointer.
  postrow* row = postrow_new(obj, name, text, kind);
  if (made) *made = row;
  if (!row) return;
  // Replaces the number postrow_new drew from its counter with the row's position in the list at
  // the time it is added.
  row->order = int32_t(x->rows.size());
  x->rows.push_back(row);
  // A filtered post stays in `rows` and just skips the batch, so that it can be shown again when
  // the filter is switched off.
  if (x->showonlyerrors && row->kind == 0) return;
  x->batch[x->batchcount++] = row;
  if (x->batchcount >= CONSOLE_ROW_BATCH) flushrows(x);
}

void appendtorow(jzubwindow* x, postrow* row, const char* text) {
  // The row may still sit in the batch. Handing the batch over first makes sure the view knows the
  // row before it is asked to redraw it.
  flushrows(x);
  postrow_append(row, text);
  if (x->view.redrawrow) x->view.redrawrow(x->view.context, row);
}

// ---- scheduling the drain ----

void drain_task(void* console) { jzubwindow_qfn(static_cast<jzubwindow*>(console)); }
void trace_drain_task(void* console, void*) { jzubwindow_qfn(static_cast<jzubwindow*>(console)); }
void tick_task(void* console) { jzubwindow_tick(static_cast<jzubwindow*>(console)); }

double console_now() { return ::clock_gettime(); }

// Limits the drain to one pass per CONSOLE_UPDATE_LIMIT. If a drain is queued at 1000 ms,
// nextupdate becomes 1200; a post at 1050 then sets the clock for 150 ms, and posts after it
// return early because clockpending is 1. The exchange lets a single thread start the clock when
// several post together.
void schedule_drain(jzubwindow* x) {
  // A drain already on its way takes this line too.
  if (x->drain->state.load(std::memory_order_acquire) != zub::QELEM_IDLE ||
      x->clockpending.load(std::memory_order_acquire))
    return;
  if (zub::g_zub_trace.load(std::memory_order_acquire)) {
    // While tracing, the drain runs from the redraw queue without the update limit.
    sysqelem_set(x->tracedrain);
    return;
  }
  const double now = console_now();
  const double next = x->nextupdate.load(std::memory_order_acquire);
  if (now >= next) {
    qelem_set(x->drain);
    x->nextupdate.store(now + CONSOLE_UPDATE_LIMIT, std::memory_order_release);
  } else if (x->clockpending.exchange(1, std::memory_order_acq_rel) == 0) {
    clock_fdelay(x->clock, next - now);
  }
}

// Copies the text into the slot's storage, growing it when needed.
bool store_text(zub::ConsoleEntry& e, const char* text, size_t n) {
  // The capacity counts the terminator. The old storage is released after the new one is obtained,
  // so a failed allocation leaves the slot as it was.
  if (e.capacity < n + 1) {
    char* grown = static_cast<char*>(std::malloc(n + 1));
    if (!grown) return false;
    std::free(e.text);
    e.text = grown;
    e.capacity = n + 1;
  }
  std::memcpy(e.text, text, n);
  e.text[n] = 0;
  return true;
}

// `replay`: the early list goes into the ring of a console that is not live yet.
bool enqueue(jzubwindow* x, object* obj, symbol* name, int8_t kind, uint8_t flags,
             const char* text, bool replay) {
  // The validity test, the generation and the length are worked out before the lock, which keeps
  // the time spent under it short.
  const bool valid = obj && zub::object_valid(obj);
  const uint64_t generation = valid ? life_of(obj) : 0;
  // One trailing line feed is not part of the line.
  size_t n = std::strlen(text);
  // Takes off a single line feed: "a\n" is stored as "a", and "a\n\n" keeps its first one.
  if (n > 0 && text[n - 1] == '\n') --n;
  if (!name) name = g_empty;
  std::lock_guard<std::mutex> lock(x->mutex);
  // Tested again under the lock, because jzubwindow_free clears g_live under the same lock. False
  // tells the caller to use the early list; a line dropped for lack of room or memory still
  // answers true, so it does not end up there.
  if (!replay && !g_live.load(std::memory_order_relaxed)) return false;
  // Once the ring has overflowed it takes nothing more until the drain has emptied it, even if
  // slots become free meanwhile. The lines that are kept thus form an unbroken run, with the gap
  // after them.
  if (x->overflow || x->count >= x->capacity) {
    x->overflow = true;
    return true;
  }
  zub::ConsoleEntry& e = x->slots[x->write];
  if (!store_text(e, text, n)) return true;
  // Reached when the entry is certain to be stored, so a source whose line was dropped is not
  // marked for it.
  if (valid) object_obex_needsconsolepurge_set(obj, 1);
  e.obj = valid ? obj : nullptr;
  e.generation = generation;
  e.refname = name;
  e.kind = kind;
  e.flags = flags;
  if (++x->write == x->capacity) x->write = 0;  // no division on the posting path
  ++x->count;
  return true;
}

bool post_into(jzubwindow* x, object* obj, int8_t kind, uint8_t flags, const char* text) {
  // The name is resolved before enqueue takes the lock, because postrow_refname sends "postname"
  // to the object and so runs code of that object's class.
  if (!enqueue(x, obj, obj ? postrow_refname(obj) : g_empty, kind, flags, text, false))
    return false;
  schedule_drain(x);
  return true;
}

// ---- the drain's line assembly ----

void reset_pending(jzubwindow* x) {
  x->pending_obj = nullptr;
  x->pending_generation = 0;
  x->pending_kind = 0;
  x->pending_name = syms().empty;
}

// Ends the current line. Left-over text extends the open row, or becomes a row of its own that
// does not stay open; with no text, the open row is just closed. Afterwards neither an open row
// nor a pending source remains.
void close_line(jzubwindow* x) {
  if (x->line[0]) {
    if (x->openrow) {
      appendtorow(x, x->openrow, x->line);
      x->openrow = nullptr;
    } else {
      addrow(x, still(x->pending_obj, x->pending_generation), x->pending_name, x->line,
             x->pending_kind, nullptr);
    }
    x->line[0] = 0;
  } else {
    x->openrow = nullptr;
  }
  reset_pending(x);
}

void report_overflow(object* source) {
  object_error_obtrusive(source,
                         "Too many lines (more than %d) were posted to the Zub Console at once; "
                         "output truncated.",
                         CONSOLE_RING_CAPACITY);
}

}  // namespace

// ---- the sink ----

void object_poststring(void* x, char kind, char flags, const char* text) {
  if (!text) text = "";
  auto* obj = static_cast<object*>(x);
  const auto k = static_cast<int8_t>(kind);
  const auto f = static_cast<uint8_t>(flags);
  if (!g_live.load(std::memory_order_acquire) || !post_into(g_console, obj, k, f, text)) {
    // Reached when the first look found no live console, or when enqueue saw it go away. The state
    // is checked again under this lock, and the lock is released before posting, because enqueue
    // needs the ring's lock.
    std::unique_lock<std::mutex> lock(g_early_mutex);
    // The console may have been made meanwhile: its replay of the list holds this lock.
    if (g_live.load(std::memory_order_acquire)) {
      lock.unlock();
      post_into(g_console, obj, k, f, text);
    } else {
      prepost_new(obj, k, f, text);
    }
  }
  if (zub::mirror_to_console()) cpost("%s\n", text);
}

void object_consolepurge(void* x) {
  if (!x) return;
  {
    // The two locks are taken one after the other, not nested. Clearing the pointer keeps the
    // waiting line and its name; it just loses its source.
    std::lock_guard<std::mutex> lock(g_early_mutex);
    for (EarlyNode* n = g_early_head; n; n = n->next)
      if (n->obj == x) n->obj = nullptr;
  }
  if (jzubwindow* c = g_console) {
    std::lock_guard<std::mutex> lock(c->mutex);
    // Visits the waiting entries alone, wrapping at the end: with a capacity of 10000, read at
    // 9998 and a count of 4, it looks at slots 9998, 9999, 0 and 1.
    for (int32_t i = 0, at = c->read; i < c->count; ++i, at = (at + 1) % c->capacity)
      if (c->slots[at].obj == x) c->slots[at].obj = nullptr;
  }
}

void post_getpos(int16_t* x, int16_t* y) {
  if (x) *x = 0;
  if (y) *y = 0;
}

// ---- the ring ----

bool jzubwindow_enqueue(jzubwindow* x, object* obj, symbol* name, int8_t kind, uint8_t flags,
                        const char* text) {
  return enqueue(x, obj, name, kind, flags, text, false);
}

int32_t jzubwindow_dequeue(jzubwindow* x, object** obj, symbol** name, int8_t* kind,
                           uint8_t* flags, char** text) {
  object* source = nullptr;
  bool overflowed = false;
  {
    std::lock_guard<std::mutex> lock(x->mutex);
    if (x->count == 0) return -1;
    zub::ConsoleEntry& e = x->slots[x->read];
    source = still(e.obj, e.generation);
    *obj = source;
    *name = e.refname;
    *kind = e.kind;
    *flags = e.flags;
    // The drain takes the slot's text; the slot keeps the drain's last storage for reuse.
    std::swap(e.text, x->taken);
    std::swap(e.capacity, x->taken_capacity);
    // The storage the slot just received is the drain's previous one. If it is longer than
    // kKeptCapacity it is freed, so one huge post does not leave its memory in the ring.
    if (e.capacity > kKeptCapacity) {
      std::free(e.text);
      e.text = nullptr;
      e.capacity = 0;
    }
    *text = x->taken;
    e.obj = nullptr;
    if (++x->read == x->capacity) x->read = 0;
    --x->count;
    // An overflow is reported when the last kept entry is taken, so the message follows the lines
    // that got through; its source is that of this last entry.
    if (x->count == 0 && x->overflow) {
      x->overflow = false;
      overflowed = true;
    }
  }
  // After the lock: the report is itself a post and comes back through the sink.
  if (overflowed) report_overflow(source);
  return 0;
}

void jzubwindow_qfn(jzubwindow* x) {
  if (!x || !g_live.load(std::memory_order_acquire)) return;
  // One pass takes at most a ring's worth of entries, so steady posting from other threads cannot
  // hold the main thread here without end.
  for (int handled = 0; handled < CONSOLE_RING_CAPACITY; ++handled) {
    object* obj = nullptr;
    symbol* name = nullptr;
    int8_t kind = 0;
    uint8_t flags = 0;
    char* text = nullptr;
    if (jzubwindow_dequeue(x, &obj, &name, &kind, &flags, &text) != 0) {
      flushrows(x);
      x->clockpending.store(0, std::memory_order_release);
      return;
    }
    // Flags 7 (begin, append, end) with "a" make a row "a" and leave it open. Flags 6 with "b"
    // then extend it to "a b". The next entry with the begin flag finds `line` empty, closes the
    // open row, and a new row follows.
    if ((flags & POSTFLAG_BEGIN) || ((flags & POSTFLAG_SAMESOURCE) && x->pending_obj != obj))
      close_line(x);
    if (flags & POSTFLAG_APPEND) {
      if (x->line[0]) append_cut(x->line, sizeof x->line, " ");
      append_cut(x->line, sizeof x->line, text);
      x->pending_obj = obj;
      x->pending_generation = life_of(obj);
      x->pending_kind = kind;
      x->pending_name = name;
    }
    // `line` is emptied but the pending source is kept, so that a following entry with
    // POSTFLAG_SAMESOURCE can still be compared with it.
    if ((flags & POSTFLAG_END) && x->line[0]) {
      if (x->openrow)
        appendtorow(x, x->openrow, x->line);
      else
        addrow(x, still(x->pending_obj, x->pending_generation), x->pending_name, x->line,
               x->pending_kind, &x->openrow);
      x->line[0] = 0;
    }
  }
  // The rest waits for a later pass.
  flushrows(x);
  qelem_set(x->drain);
}

void jzubwindow_tick(jzubwindow* x) {
  if (!g_live.load(std::memory_order_acquire)) {
    x->clockpending.store(0, std::memory_order_release);
    return;
  }
  // Moves the limit forward before queueing the drain. clockpending stays 1 until the drain has
  // emptied the ring, so posts arriving between this tick and that moment schedule nothing more.
  x->nextupdate.store(console_now() + CONSOLE_UPDATE_LIMIT, std::memory_order_release);
  qelem_set(x->drain);
}

jzubwindow* jzubwindow_get() { return g_live.load(std::memory_order_acquire) ? g_console : nullptr; }

jzubwindow* jzubwindow_getinstance() {
  if (g_live.load(std::memory_order_acquire)) return g_console;
  make_postrow_class();
  // The ring, the queue elements and the clock are made the first time; a console made again after
  // jzubwindow_free reuses them and just resets the state below.
  if (!g_console) {
    g_empty = gensym("");
    auto* x = new jzubwindow();
    x->slots = new zub::ConsoleEntry[CONSOLE_RING_CAPACITY]();
    x->capacity = CONSOLE_RING_CAPACITY;
    x->taken = nullptr;
    x->taken_capacity = 0;
    x->drain = qelem_new(x, zub::to_method(&drain_task));
    x->tracedrain = sysqelem_new(x, zub::to_method(&trace_drain_task));
    x->clock = clock_new(x, zub::to_method(&tick_task));
    g_console = x;
  }
  jzubwindow* x = g_console;
  x->read = x->write = x->count = 0;
  x->overflow = false;
  x->openrow = nullptr;
  x->line[0] = 0;
  reset_pending(x);
  x->nextupdate.store(0);
  x->clockpending.store(0);
  x->batchcount = 0;
  x->showonlyerrors = false;
  x->view = zub::ConsoleDataView{};
  {
    // Replay the early list, oldest first, then make the console live: a post that waits for
    // this lock finds it live and follows the replayed lines.
    std::lock_guard<std::mutex> lock(g_early_mutex);
    for (EarlyNode* n = g_early_head; n;) {
      EarlyNode* next = n->next;
      object* obj = still(n->obj, n->generation);
      // `replay` lets enqueue store into a console that is not live yet. The name is asked for
      // now, not when the line was posted, so a source freed meanwhile gives the empty symbol.
      enqueue(x, obj, postrow_refname(obj), n->kind, n->flags, n->text, true);
      std::free(n);
      n = next;
    }
    g_early_head = g_early_tail = nullptr;
    g_early_count = 0;
    // Taken while g_early_mutex is still held, which fixes the order of the two locks. No post can
    // slip between the replayed lines and the switch to live.
    std::lock_guard<std::mutex> ring(x->mutex);
    // Lines dropped before the console existed are reported by the drain after the replay.
    if (g_early_overflow) x->overflow = true;
    g_early_overflow = false;
    g_live.store(true, std::memory_order_release);
  }
  qelem_set(x->drain);
  return x;
}

// g_live is cleared under the ring's lock first, so that a post already inside enqueue finishes
// and later ones are refused. The scheduled drain and clock are cancelled next, and the rows are
// freed last.
void jzubwindow_free() {
  jzubwindow* x = g_console;
  if (!x || !g_live.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> lock(x->mutex);
    g_live.store(false, std::memory_order_release);
    x->read = x->write = x->count = 0;
    x->overflow = false;
  }
  qelem_unset(x->drain);
  sysqelem_unset(x->tracedrain);
  clock_unset(x->clock);
  x->clockpending.store(0);
  for (postrow* row : x->rows) object_free(row);
  x->rows.clear();
  x->openrow = nullptr;
  x->batchcount = 0;
  x->line[0] = 0;
  x->view = zub::ConsoleDataView{};
}

// ---- rows ----

symbol* postrow_refname(void* obj) {
  const Syms& k = syms();
  if (!obj || !zub::object_valid(obj)) return k.empty;
  symbol* name = nullptr;
  object_method(obj, k.postname, &name);
  // An object that gives no name, or a name with no characters, falls back to its class name.
  if (name && name != k.empty && name->name && name->name[0]) return name;
  symbol* cls = object_classname(obj);
  return cls ? cls : k.empty;
}

postrow* postrow_new(object* obj, symbol* name, const char* text, int8_t kind) {
  make_postrow_class();
  if (!g_postrow_class) return nullptr;
  auto* x = static_cast<postrow*>(object_alloc(g_postrow_class));
  if (!x) return nullptr;
  const Syms& k = syms();
  x->source_generation = obj ? life_of(obj) : 0;
  // The pointer is kept when a nonzero generation came back for it; without one there would be
  // nothing to check it against later.
  x->source = x->source_generation ? obj : nullptr;
  x->refname = !name ? k.empty : name == k.jpatcher ? k.patcher : name;
  x->text = copy_text(text ? text : "", text ? std::strlen(text) : 0);
  x->kind = kind;
  x->namewidth = -1;
  x->order = g_row_counter.fetch_add(1, std::memory_order_relaxed);
  return x;
}

object* postrow_getsource(postrow* row) {
  if (!row) return nullptr;
  // A source that has died is forgotten here, so later calls answer null without asking the
  // registry again.
  if (row->source && !still(row->source, row->source_generation)) row->source = nullptr;
  return row->source;
}

void postrow_append(postrow* row, const char* text) {
  if (!row || !text) return;
  const size_t old = row->text ? std::strlen(row->text) : 0;
  const size_t n = std::strlen(text);
  // Room for the old text, a space, the new text and the terminator: "a" and "b" need 4 bytes. If
  // the allocation fails, the row keeps its old text.
  auto* joined = static_cast<char*>(std::malloc(old + 1 + n + 1));
  if (!joined) return;
  if (old) std::memcpy(joined, row->text, old);
  joined[old] = ' ';
  std::memcpy(joined + old + 1, text, n + 1);
  std::free(row->text);
  row->text = joined;
}

namespace zub {

void console_setview(const ConsoleDataView& view) {
  // Does nothing without a live console, and making a console resets the view, so the view must be
  // set after jzubwindow_getinstance.
  if (jzubwindow* x = jzubwindow_get()) x->view = view;
}

void console_setshowonlyerrors(bool on) {
  // Affects rows added from now on. What the view already shows does not change until it is filled
  // again.
  if (jzubwindow* x = jzubwindow_get()) x->showonlyerrors = on;
}

void console_freerows(postrow* const* rows, long count) {
  jzubwindow* x = jzubwindow_get();
  if (!x || !rows || count <= 0) return;
  // The set removes duplicates, so a row named twice in the array is freed once.
  std::unordered_set<postrow*> going;
  for (long i = 0; i < count; ++i)
    if (rows[i]) going.insert(rows[i]);
  if (going.empty()) return;
  if (x->openrow && going.count(x->openrow)) x->openrow = nullptr;
  // Packs the surviving batch rows to the front in their old order: from {a, b, c} with b going,
  // {a, c} remains and batchcount becomes 2. This comes before the frees, or the next flush would
  // hand a freed row to the view.
  int32_t kept = 0;
  for (int32_t i = 0; i < x->batchcount; ++i)
    if (!going.count(x->batch[i])) x->batch[kept++] = x->batch[i];
  x->batchcount = kept;
  std::erase_if(x->rows, [&](postrow* r) { return going.count(r) != 0; });
  for (postrow* r : going) object_free(r);
}

void console_clearrows() {
  jzubwindow* x = jzubwindow_get();
  if (!x) return;
  std::vector<postrow*> rows;
  // The list is emptied before the rows are freed, so code that runs during a free finds no dying
  // row in it. The data view is not told; the caller has to clear it first.
  rows.swap(x->rows);
  x->openrow = nullptr;
  x->batchcount = 0;
  for (postrow* r : rows) object_free(r);
}

int32_t console_pending() {
  jzubwindow* x = g_console;
  if (!x) return 0;
  std::lock_guard<std::mutex> lock(x->mutex);
  return g_live.load(std::memory_order_relaxed) ? x->count : 0;
}

int32_t console_early_count() {
  std::lock_guard<std::mutex> lock(g_early_mutex);
  return g_early_count;
}

void console_sink_hook(object* obj, int kind, int flags, const char* text) {
  object_poststring(obj, char(kind), char(flags), text);
}

void console_purge_hook(object* obj) { object_consolepurge(obj); }

}  // namespace zub
