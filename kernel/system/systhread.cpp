/*
 * Puts threads, per-thread marks, mutexes, conditions and read-write locks on top of pthreads. A
 * new thread begins in a start routine that takes over a small heap record, applies the priority
 * and the floating-point mode, and then calls the entry. Mutexes, conditions and read-write locks
 * live in sysmem blocks, so their free calls can ask the live-block registry about a pointer
 * before touching what it addresses. A read-write lock dispatches through the function table in
 * its first field, set at creation: one kind wraps the pthread lock, the other busy-waits on two
 * counters.
 */
#include "kernel/system/systhread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

static_assert(sizeof(pthread_t) <= sizeof(systhread), "a thread id fits a pointer");

struct systhread_mutex_rec {
  pthread_mutex_t m;
};
struct systhread_cond_rec {
  pthread_cond_t c;
};
// Every read-write lock starts with its kind's function table.
struct systhread_rwlock_rec {
  const zub::systhread_rwlock_table* table;
};

namespace {

// Nothing is allocated for a thread handle: it is the pthread id itself carried in a pointer, so
// it must not be dereferenced or freed.
inline pthread_t to_pthread(systhread t) { return pthread_t(reinterpret_cast<uintptr_t>(t)); }
inline systhread from_pthread(pthread_t t) { return reinterpret_cast<systhread>(uintptr_t(t)); }

// ---- process-wide state ----

std::atomic<pthread_t> g_main_thread{};
std::atomic<bool> g_main_known{false};

// Holds the stack limit stored by systhread_timerstacksetup; systhread_istimerthread tests only
// whether it is null.
pthread_key_t g_timer_key;  // the scheduler-thread mark
pthread_key_t g_audio_key;  // the audio-thread count
std::once_flag g_keys_once;

// Each function here that reads or sets one of the two keys calls this first, so they work before
// systhread_init has run; call_once lets threads race to it. The keys have no destructor because
// their values are plain numbers, not owned memory.
void make_keys() {
  std::call_once(g_keys_once, [] {
    pthread_key_create(&g_timer_key, nullptr);
    pthread_key_create(&g_audio_key, nullptr);
  });
}

// Serialises the lazy creation of mutexes. Static storage, so that it works even before start-up.
pthread_mutex_t g_creation_mutex = PTHREAD_MUTEX_INITIALIZER;

// Locks held through this layer. Informational: it is updated without a read-modify-write, so
// racing threads may lose an update, as a plain counter would, but without a data race.
std::atomic<int32_t> g_lockcount{0};
inline void count_lock(int delta) {
  g_lockcount.store(g_lockcount.load(std::memory_order_relaxed) + delta,
                    std::memory_order_relaxed);
}

// The control register belongs to the calling thread, so a call changes nothing for other threads
// already running.
void set_denormals_to_zero() {
#if defined(__x86_64__) || defined(__i386__)
  // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of the SSE control register.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
#elif defined(__aarch64__)
  // Bit 24 of FPCR is flush-to-zero; reading the register first keeps the rounding mode and the
  // other control bits.
  uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  asm volatile("msr fpcr, %0" : : "r"(fpcr | (uint64_t(1) << 24)));
#endif
}

// ---- thread start ----

struct StartRecord {
  systhread_entry entry;
  void* arg;
  intptr_t priority;
};

// Frees the outlet send record of a scheduler thread when the thread ends, also when it ends
// through systhread_exit.
struct ThreadEndGuard {
  ~ThreadEndGuard() {
    // Tested when the thread ends, not when it starts, because it gets its timer mark only once
    // its own code calls systhread_timerstacksetup.
    if (systhread_istimerthread()) zub::hook(&zub::RuntimeServices::outlet_thread_destroy)();
  }
};

// Runs first on the new thread and owns the record from here on. The fields are copied out and the
// block is freed before the entry runs, so an entry that leaves through systhread_exit does not
// leak it.
void* systhread_start(void* p) {
  auto* rec = static_cast<StartRecord*>(p);
  systhread_entry entry = rec->entry;
  void* arg = rec->arg;
  auto priority = int32_t(rec->priority);
  sysmem_freeptr(rec);
  // Priority 0 leaves the thread with the scheduling that pthread_create gave it.
  if (priority != 0) systhread_setpriority(systhread_self(), priority);
  set_denormals_to_zero();
  ThreadEndGuard guard;
  return entry(arg);
}

// ---- spin waits ----

inline void systhread_cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// One round of a busy wait: spin, then yield, then sleep briefly, so that a waiter of high
// priority cannot keep the holder off its processor for ever.
inline void backoff(unsigned& round) {
  // The caller keeps `round` between calls: rounds 1 to 63 pause, 64 to 127 yield, and from 128 on
  // each one sleeps 50 microseconds.
  ++round;
  if (round < 64) {
    systhread_cpu_relax();
  } else if (round < 128) {
    sched_yield();
  } else {
    timespec ts{0, 50000};
    nanosleep(&ts, nullptr);
  }
}

// The spin-time rule: no limit when the spin time is 0 or less; otherwise the wait gives up
// once more than the spin time has passed since the call began.
struct SpinDeadline {
  double spin;
  double start;
  // The clock is read only when there is a limit. A NaN fails the comparison and so counts as no
  // limit.
  explicit SpinDeadline(double spin_ms)
      : spin(spin_ms), start(spin_ms > 0 ? zub::hook(&zub::TimeServices::now_ms)() : 0.0) {}
  // The comparison is strict: a spin time of 5 begun at 100 has not passed at 105, but has at
  // 105.1.
  bool passed() const { return spin > 0 && zub::hook(&zub::TimeServices::now_ms)() - start > spin; }
};

// ---- read-write locks ----

struct PlatformRwlock : systhread_rwlock_rec {
  pthread_rwlock_t lock;
};

struct SpinRwlock : systhread_rwlock_rec {
  std::atomic<double> spintime;  // ms; 0 waits for ever
  // Counts the read locks held plus attempts about to be taken back, so it can briefly exceed the
  // real number of readers.
  std::atomic<int32_t> readers;
  // Either 0 or 1: only the holder of writers_mutex raises it, and does so before the readers have
  // left, which keeps new readers out.
  std::atomic<int32_t> writers;
  systhread_mutex writers_mutex;  // one writer at a time
};

// These casts check nothing. They rely on systhread_rwlock_new having paired the table with the
// matching struct.
PlatformRwlock* platform_of(systhread_rwlock l) { return static_cast<PlatformRwlock*>(l); }
SpinRwlock* spin_of(systhread_rwlock l) { return static_cast<SpinRwlock*>(l); }

int32_t prw_rdlock(systhread_rwlock l) { return pthread_rwlock_rdlock(&platform_of(l)->lock); }
int32_t prw_tryrdlock(systhread_rwlock l) {
  return pthread_rwlock_tryrdlock(&platform_of(l)->lock);
}
int32_t prw_unlock(systhread_rwlock l) { return pthread_rwlock_unlock(&platform_of(l)->lock); }
int32_t prw_wrlock(systhread_rwlock l) { return pthread_rwlock_wrlock(&platform_of(l)->lock); }
int32_t prw_trywrlock(systhread_rwlock l) {
  return pthread_rwlock_trywrlock(&platform_of(l)->lock);
}
int32_t prw_free(systhread_rwlock l) {
  int32_t r = pthread_rwlock_destroy(&platform_of(l)->lock);
  platform_of(l)->~PlatformRwlock();
  return r;
}

// A reader that finds a writer takes its count back while it waits, so that a writer waiting
// for the readers to leave is never held up by readers that are themselves waiting for it.
// Reader and writer each publish their count before looking at the other's (sequentially
// consistent), so at least one of them always sees the other.
int32_t srw_rdlock(systhread_rwlock l) {
  SpinRwlock* s = spin_of(l);
  // The deadline and the round are set up once, outside the loop, so the spin time limits the
  // whole call and not each retry.
  SpinDeadline deadline(s->spintime.load(std::memory_order_relaxed));
  unsigned round = 0;
  for (;;) {
    s->readers.fetch_add(1);
    if (s->writers.load() == 0) return 0;
    s->readers.fetch_sub(1);
    // Waiting only watches the writer count. Another writer may arrive between seeing 0 here and
    // raising `readers` again, which is why the outer loop tests once more.
    while (s->writers.load() != 0) {
      if (deadline.passed()) return -1;
      backoff(round);
    }
  }
}

int32_t srw_tryrdlock(systhread_rwlock l) {
  SpinRwlock* s = spin_of(l);
  // The count goes up before the test, as in srw_rdlock. A failing try is visible for a moment, so
  // a srw_trywrlock running at the same time can fail although no reader holds the lock.
  s->readers.fetch_add(1);
  if (s->writers.load() != 0) {
    s->readers.fetch_sub(1);
    return -1;
  }
  return 0;
}

int32_t srw_rdunlock(systhread_rwlock l) {
  spin_of(l)->readers.fetch_sub(1);
  return 0;
}

int32_t srw_wrlock(systhread_rwlock l) {
  SpinRwlock* s = spin_of(l);
  SpinDeadline deadline(s->spintime.load(std::memory_order_relaxed));
  unsigned round = 0;
  // A plain mutex wait has no time limit, so a limited wait polls trylock instead. Without a limit
  // the thread blocks in the mutex until the other writer leaves.
  if (deadline.spin > 0) {
    // Waiting for another writer also counts against the spin time.
    while (systhread_mutex_trylock(s->writers_mutex) != 0) {
      if (deadline.passed()) return -1;
      backoff(round);
    }
  } else if (systhread_mutex_lock(s->writers_mutex) != 0) {
    return -1;
  }
  // From here on new readers back off, and the loop waits for those already counted to leave.
  s->writers.fetch_add(1);
  while (s->readers.load() != 0) {
    if (deadline.passed()) {
      // Giving up must undo both steps, or readers would go on seeing a writer that no longer
      // waits.
      s->writers.fetch_sub(1);
      systhread_mutex_unlock(s->writers_mutex);
      return -1;
    }
    backoff(round);
  }
  return 0;
}

int32_t srw_trywrlock(systhread_rwlock l) {
  SpinRwlock* s = spin_of(l);
  if (systhread_mutex_trylock(s->writers_mutex) != 0) return -1;
  s->writers.fetch_add(1);
  if (s->readers.load() != 0) {
    s->writers.fetch_sub(1);
    systhread_mutex_unlock(s->writers_mutex);
    return -1;
  }
  return 0;
}

int32_t srw_wrunlock(systhread_rwlock l) {
  SpinRwlock* s = spin_of(l);
  // The count drops while the mutex is still held, so it stays at 1 or below; the other way round,
  // the next writer could raise it to 2 first.
  s->writers.fetch_sub(1);
  systhread_mutex_unlock(s->writers_mutex);
  return 0;
}

int32_t srw_free(systhread_rwlock l) {
  SpinRwlock* s = spin_of(l);
  // The writers' mutex is a block of its own and goes here; the lock's own block is left to
  // systhread_rwlock_free.
  int32_t r = systhread_mutex_free(s->writers_mutex);
  s->~SpinRwlock();
  return r;
}

int32_t srw_setspintime(systhread_rwlock l, double ms) {
  // A waiter reads the spin time once, as it starts, so a change reaches only later lock calls.
  spin_of(l)->spintime.store(ms, std::memory_order_relaxed);
  return 0;
}

int32_t srw_getspintime(systhread_rwlock l, double* ms) {
  if (!ms) return -1;
  *ms = spin_of(l)->spintime.load(std::memory_order_relaxed);
  return 0;
}

// pthreads has one unlock for readers and writers, so prw_unlock fills both slots. The null
// spin-time entries make the public spin-time calls answer -1 for this kind.
constexpr zub::systhread_rwlock_table kPlatformTable{
    prw_rdlock, prw_tryrdlock, prw_unlock, prw_wrlock, prw_trywrlock, prw_unlock, prw_free,
    nullptr,    nullptr};
constexpr zub::systhread_rwlock_table kSpinTable{
    srw_rdlock,    srw_tryrdlock, srw_rdunlock, srw_wrlock,       srw_trywrlock,
    srw_wrunlock,  srw_free,      srw_setspintime, srw_getspintime};

// ---- stacks ----

constexpr size_t kMainStackDefault = 8388608;
constexpr size_t kThreadStackDefault = 524288;
// The distance, 64 KiB, kept between the real bottom of a stack and the limit that
// systhread_getstackbase answers.
constexpr uintptr_t kStackMargin = 65536;

size_t main_stack_size() {
  // Asked once and kept, so a later change of the limit is not noticed. A limit of zero or
  // infinity gives no usable size, and 8 MiB is assumed.
  static const size_t size = [] {
    rlimit rl{};
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == 0 || rl.rlim_cur == RLIM_INFINITY)
      return kMainStackDefault;
    return size_t(rl.rlim_cur);
  }();
  return size;
}

// The calling thread's stack as the platform sees it: lowest address and size.
// A thread's stack never moves: it is asked of the system once per thread (the question costs
// microseconds, and the timer thread asks at every poll).
bool ask_real_stack(uintptr_t* low, size_t* size);

bool real_stack(uintptr_t* low, size_t* size) {
  struct Known {
    bool asked = false;
    bool ok = false;
    uintptr_t low = 0;
    size_t size = 0;
  };
  thread_local Known known;
  if (!known.asked) {
    known.ok = ask_real_stack(&known.low, &known.size);
    // Set after a failure too, so a thread whose stack cannot be found does not ask again; the
    // outputs are then left unset and the caller needs its own fallback.
    known.asked = true;
  }
  if (!known.ok) return false;
  *low = known.low;
  *size = known.size;
  return true;
}

bool ask_real_stack(uintptr_t* low, size_t* size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  size_t sz = 0;
  int r = pthread_attr_getstack(&attr, &addr, &sz);
  // Destroyed before the result is looked at, so that the failing path releases it as well.
  pthread_attr_destroy(&attr);
  if (r != 0 || !addr || sz == 0) return false;
  *low = reinterpret_cast<uintptr_t>(addr);
  *size = sz;
  return true;
}

}  // namespace

// ---- threads ----

void systhread_init() {
  make_keys();
  // Must run on the thread that is to count as the main one. The id is stored before the flag,
  // whose release order pairs with the acquire load in systhread_ismainthread: whoever sees the
  // flag also sees the id.
  g_main_thread.store(pthread_self(), std::memory_order_relaxed);
  g_main_known.store(true, std::memory_order_release);
}

// The two unnamed arguments are ignored, and the thread gets default attributes. The priority
// travels in the record and the new thread applies it to itself. Failure answers -1 or the pthread
// error code.
int32_t systhread_create(systhread_entry entry, void* arg, size_t, int32_t priority, int32_t,
                         systhread* thread) {
  if (!entry) return -1;
  make_keys();
  auto* rec = static_cast<StartRecord*>(sysmem_newptr(sizeof(StartRecord)));
  if (!rec) return -1;
  rec->entry = entry;
  rec->arg = arg;
  rec->priority = priority;
  pthread_t t;
  int r = pthread_create(&t, nullptr, systhread_start, rec);
  if (r != 0) {
    sysmem_freeptr(rec);  // the thread never ran, so the record is still ours
    return r;
  }
  // The new thread may be running or even finished by now, so its entry cannot count on `*thread`
  // being set; systhread_self gives it its own id.
  if (thread) *thread = from_pthread(t);
  return 0;
}

void systhread_exit(intptr_t result) { pthread_exit(reinterpret_cast<void*>(result)); }

int32_t systhread_join(systhread thread, void** result) {
  if (!thread) return -1;
  void* r = nullptr;
  int rc = pthread_join(to_pthread(thread), &r);
  // `*result` is written only after a successful join.
  if (rc == 0 && result) *result = r;
  return rc;
}

int32_t systhread_detach(systhread thread) {
  if (!thread) return -1;
  return pthread_detach(to_pthread(thread));
}

int32_t systhread_terminate(systhread) { return 0; }

// Positive values are milliseconds and negative ones microseconds: 3 gives 3000 and -250 gives
// 250. Widening before the negation keeps INT32_MIN in range.
int64_t zub::systhread_sleep_micros(int32_t milliseconds) {
  if (milliseconds >= 1) return int64_t(milliseconds) * 1000;
  return -int64_t(milliseconds);  // 0 or below: microseconds, sign removed
}

void systhread_sleep(int32_t milliseconds) {
  int64_t us = zub::systhread_sleep_micros(milliseconds);
  if (us <= 0) return;
  // 1500 ms arrive as 1500000 microseconds and become 1 second and 500000000 nanoseconds.
  timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
  // A signal cuts nanosleep short and leaves the remaining time in `ts`, so the loop sleeps on for
  // the rest only.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

systhread systhread_self(void) { return from_pthread(pthread_self()); }

// Maps -30..30 linearly onto the platform's range, clamping first and truncating the result. For a
// range of 1 to 99, 0 gives 50 and 10 gives 66.
int zub::systhread_priority_to_platform(int32_t priority, int low, int high) {
  if (priority < -30) priority = -30;
  if (priority > 30) priority = 30;
  double f = (priority + 30) / 60.0;
  return int((1.0 - f) * low + f * high);
}

int32_t zub::systhread_priority_from_platform(int platform, int low, int high) {
  if (high == low) return 0;  // one value only: it stands for the middle
  // The inverse mapping truncates as well, so a round trip can lose a step: in a range of 1 to 99,
  // 66 gives 9.8 and answers 9, although 10 was what mapped to 66.
  double f = double(platform - low) / double(high - low);
  return int32_t(f * 30.0 - (1.0 - f) * 30.0);
}

void systhread_setpriority(systhread thread, int32_t priority) {
  if (!thread) return;
  pthread_t t = to_pthread(thread);
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(t, &policy, &param) != 0) return;
  // The policy stays as it is and only the priority moves within its range. Under Linux's default
  // policy that range is 0 to 0, so every priority comes out as 0.
  param.sched_priority = zub::systhread_priority_to_platform(
      priority, sched_get_priority_min(policy), sched_get_priority_max(policy));
  pthread_setschedparam(t, policy, &param);
}

int32_t systhread_getpriority(systhread thread) {
  if (!thread) return 0;
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(to_pthread(thread), &policy, &param) != 0) return 0;
  return zub::systhread_priority_from_platform(
      param.sched_priority, sched_get_priority_min(policy), sched_get_priority_max(policy));
}

void systhread_eliminatedenormals(void) { set_denormals_to_zero(); }

size_t systhread_getstacksize() {
  // The main thread answers its resource limit, other threads what pthreads reports, or 512 KiB
  // when that fails.
  if (systhread_ismainthread()) return main_stack_size();
  uintptr_t low;
  size_t size;
  if (real_stack(&low, &size)) return size;
  return kThreadStackDefault;
}

// Stacks grow downwards, so the limit is the current frame less the stack size, plus the margin.
// The subtraction is guarded because a frame address below the size would wrap around.
uintptr_t systhread_getstackbase() {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  size_t size = systhread_getstacksize();
  uintptr_t base = here > size ? here - size + kStackMargin : kStackMargin;
  // The estimate reaches below the real stack once the thread has used some of it: never let
  // the limit fall below the real bottom plus the margin.
  uintptr_t low;
  // Example: a stack of 524288 bytes from address 1000000, with the frame at 1500000, gives an
  // estimate of 1041248. The real bottom plus the margin is 1065536, so that is answered.
  size_t real;
  if (real_stack(&low, &real) && base < low + kStackMargin) base = low + kStackMargin;
  return base;
}

void systhread_timerstacksetup() {
  // The main thread is never marked here, so it does not count as a timer thread through this
  // call.
  if (systhread_ismainthread()) return;
  make_keys();
  // The limit is at least kStackMargin and therefore never null, which lets it serve as the mark
  // too.
  pthread_setspecific(g_timer_key, reinterpret_cast<void*>(systhread_getstackbase()));
}

int32_t systhread_istimerthread(void) {
  make_keys();
  return pthread_getspecific(g_timer_key) != nullptr;
}

int16_t isr(void) { return int16_t(systhread_istimerthread()); }

int32_t systhread_ismainthread(void) {
  // Until systhread_init has run there is no id to compare with, and every thread is answered 0.
  if (!g_main_known.load(std::memory_order_acquire)) return 0;
  return pthread_equal(pthread_self(), g_main_thread.load(std::memory_order_relaxed)) != 0;
}

int32_t systhread_isaudiothread(void) {
  make_keys();
  return pthread_getspecific(g_audio_key) != nullptr;
}

void systhread_markasaudiothread_begin(void) {
  make_keys();
  // The count is kept in the pointer value itself, so marks nest: after two begins, one end leaves
  // 1 and the thread still counts as an audio thread.
  auto n = reinterpret_cast<intptr_t>(pthread_getspecific(g_audio_key));
  pthread_setspecific(g_audio_key, reinterpret_cast<void*>(n + 1));
}

void systhread_markasaudiothread_end(void) {
  make_keys();
  // Needs a matching begin on the same thread: from 0 the count would become -1, which is not null
  // and would mark the thread.
  auto n = reinterpret_cast<intptr_t>(pthread_getspecific(g_audio_key));
  pthread_setspecific(g_audio_key, reinterpret_cast<void*>(n - 1));
}

// ---- keys ----

int32_t systhread_key_create(systhread_key* key, void (*destructor)(void*)) {
  // Keys carry no clean-up: a value still set when its thread ends remains the caller's to free.
  if (destructor) {
    error("systhread_key_create: destructor must be NULL!");
    return -1;
  }
  if (!key) return -1;
  pthread_key_t k;
  int r = pthread_key_create(&k, nullptr);
  if (r == 0) *key = k;
  return r;
}

int32_t systhread_key_delete(systhread_key key) { return pthread_key_delete(key); }

int32_t systhread_setspecific(systhread_key key, const void* value) {
  return pthread_setspecific(key, value);
}

void* systhread_getspecific(systhread_key key) { return pthread_getspecific(key); }

// ---- mutexes ----

int32_t systhread_mutex_new(systhread_mutex* mutex, int32_t flags) {
  if (!mutex) return -1;
  auto* m = static_cast<systhread_mutex_rec*>(sysmem_newptr(sizeof(systhread_mutex_rec)));
  // Running out of memory leaves `*mutex` as it was, whereas a failing pthread_mutex_init below
  // sets it to null.
  if (!m) return -1;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  int type = PTHREAD_MUTEX_NORMAL;
  // Recursion needs the flags to equal the constant exactly, while error checking is tested as a
  // bit. Otherwise the mutex is a normal one, which deadlocks when its holder locks it again.
  if (flags == SYSTHREAD_MUTEX_RECURSIVE)
    type = PTHREAD_MUTEX_RECURSIVE;
  else if (flags & SYSTHREAD_MUTEX_ERRORCHECK)
    type = PTHREAD_MUTEX_ERRORCHECK;
  pthread_mutexattr_settype(&attr, type);
  int r = pthread_mutex_init(&m->m, &attr);
  pthread_mutexattr_destroy(&attr);
  if (r != 0) {
    sysmem_freeptr(m);
    *mutex = nullptr;
    return r;
  }
  *mutex = m;
  return 0;
}

int32_t systhread_mutex_free(systhread_mutex mutex) {
  // A mutex that is not a live block was freed already: it is not touched again.
  if (!mutex || !zub::live_blocks().is_live(mutex)) return -1;
  // Nobody may hold or wait for the mutex at this point, as its memory is given back right after.
  pthread_mutex_destroy(&mutex->m);
  sysmem_freeptr(mutex);
  return 0;
}

int32_t systhread_mutex_lock(systhread_mutex mutex) {
  if (!mutex) return -1;
  int r = pthread_mutex_lock(&mutex->m);
  if (r == 0) count_lock(1);
  return r;
}

int32_t systhread_mutex_unlock(systhread_mutex mutex) {
  if (!mutex) return -1;
  int r = pthread_mutex_unlock(&mutex->m);
  if (r == 0) count_lock(-1);
  return r;
}

int32_t systhread_mutex_trylock(systhread_mutex mutex) {
  if (!mutex) return -1;
  int r = pthread_mutex_trylock(&mutex->m);
  if (r == 0) count_lock(1);
  return r;
}

// Makes the mutex on first use and locks it. The variable must start out null, and `flags` matter
// only in the call that creates the mutex.
int32_t systhread_mutex_newlock(systhread_mutex* mutex, int32_t flags) {
  if (!mutex) return -1;
  // The first load avoids the global mutex once the variable is set; the second, made under it,
  // finds a mutex that another thread created meanwhile. The release store below publishes a
  // finished mutex to these acquire loads.
  std::atomic_ref<systhread_mutex> var(*mutex);
  systhread_mutex m = var.load(std::memory_order_acquire);
  if (!m) {
    pthread_mutex_lock(&g_creation_mutex);
    m = var.load(std::memory_order_acquire);
    if (!m) {
      systhread_mutex made = nullptr;
      int r = systhread_mutex_new(&made, flags);
      if (r != 0) {
        pthread_mutex_unlock(&g_creation_mutex);
        return r;
      }
      var.store(made, std::memory_order_release);
      m = made;
    }
    pthread_mutex_unlock(&g_creation_mutex);
  }
  // The creation mutex is already released here, so a long wait for this mutex does not hold up
  // the creation of others.
  return systhread_mutex_lock(m);
}

int32_t zub::systhread_lockcount() { return g_lockcount.load(std::memory_order_relaxed); }

// ---- conditions ----

int32_t systhread_cond_new(systhread_cond* cond) {
  if (!cond) return -1;
  auto* c = static_cast<systhread_cond_rec*>(sysmem_newptr(sizeof(systhread_cond_rec)));
  if (!c) return -1;
  // Timed waits are relative: measure them on the monotonic clock, which the wall clock's
  // adjustments do not move.
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  int r = pthread_cond_init(&c->c, &attr);
  pthread_condattr_destroy(&attr);
  if (r != 0) {
    sysmem_freeptr(c);
    *cond = nullptr;
    return r;
  }
  *cond = c;
  return 0;
}

int32_t systhread_cond_free(systhread_cond cond) {
  if (!cond || !zub::live_blocks().is_live(cond)) return -1;
  pthread_cond_destroy(&cond->c);
  sysmem_freeptr(cond);
  return 0;
}

// The caller must hold the mutex. pthreads releases it during the wait and takes it back without
// passing through count_lock, so the lock count still includes it meanwhile. A wait can wake
// without a signal, so callers test their condition in a loop.
int32_t systhread_cond_wait(systhread_cond cond, systhread_mutex mutex) {
  if (!cond || !mutex) return -1;
  return pthread_cond_wait(&cond->c, &mutex->m);
}

zub::TimeoutParts zub::systhread_timeout_parts(double seconds) {
  // Nothing to wait for: zero, negative and not-a-number timeouts expire at once.
  if (!(seconds > 0)) return {0, 0};
  if (seconds >= 2147483648.0) return {31536000, 0};  // whole seconds past 32 bits: one year
  // 2.25 becomes 2 seconds and 250000000 nanoseconds; the fraction is below 1, so the nanoseconds
  // stay under a full second.
  double whole = std::trunc(seconds);
  return {int64_t(whole), long((seconds - whole) * 1000000000.0)};
}

int32_t systhread_cond_timedwait(systhread_cond cond, systhread_mutex mutex, double seconds) {
  if (!cond || !mutex) return -1;
  zub::TimeoutParts rel = zub::systhread_timeout_parts(seconds);
  timespec at;
  // pthread_cond_timedwait takes an absolute time, which must be read from the same clock that
  // systhread_cond_new gave the condition.
  clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += time_t(rel.seconds);
  at.tv_nsec += rel.nanoseconds;
  // Both parts are below one second, so a single carry is enough: 900000000 plus 250000000 leaves
  // 150000000 and adds 1 second.
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return pthread_cond_timedwait(&cond->c, &mutex->m, &at);
}

int32_t systhread_cond_signal(systhread_cond cond) {
  if (!cond) return -1;
  return pthread_cond_signal(&cond->c);
}

int32_t systhread_cond_broadcast(systhread_cond cond) {
  if (!cond) return -1;
  return pthread_cond_broadcast(&cond->c);
}

// ---- read-write locks ----

int32_t systhread_rwlock_new(systhread_rwlock* lock, int32_t kind) {
  if (!lock) return -1;
  *lock = nullptr;
  // `*lock` is set again only once a lock is complete, so each failure from here on, an unknown
  // kind included, leaves it null.
  if (kind == SYSTHREAD_RWLOCK_NORMAL) {
    void* mem = sysmem_newptr(sizeof(PlatformRwlock));
    if (!mem) return -1;
    // The block is raw memory, so placement new begins the object's life, and undoing it takes an
    // explicit destructor call before sysmem_freeptr.
    auto* p = new (mem) PlatformRwlock;
    p->table = &kPlatformTable;
    int r = pthread_rwlock_init(&p->lock, nullptr);
    if (r != 0) {
      p->~PlatformRwlock();
      sysmem_freeptr(mem);
      return r;
    }
    *lock = p;
    return 0;
  }
  if (kind == SYSTHREAD_RWLOCK_SPINNING) {
    void* mem = sysmem_newptr(sizeof(SpinRwlock));
    if (!mem) return -1;
    auto* s = new (mem) SpinRwlock;
    s->table = &kSpinTable;
    s->spintime.store(0.0);
    s->readers.store(0);
    s->writers.store(0);
    s->writers_mutex = nullptr;
    int r = systhread_mutex_new(&s->writers_mutex, SYSTHREAD_MUTEX_NORMAL);
    if (r != 0) {
      s->~SpinRwlock();
      sysmem_freeptr(mem);
      return r;
    }
    *lock = s;
    return 0;
  }
  return -1;
}

int32_t systhread_rwlock_free(systhread_rwlock lock) {
  if (!lock || !zub::live_blocks().is_live(lock)) return -1;
  // The kind's own teardown must run while the block is still live, since the table pointer and
  // the lock's parts lie in it. The block is released even when the teardown reports an error.
  int32_t r = lock->table->free(lock);
  sysmem_freeptr(lock);
  return r;
}

int32_t systhread_rwlock_rdlock(systhread_rwlock lock) {
  return lock ? lock->table->rdlock(lock) : -1;
}
int32_t systhread_rwlock_tryrdlock(systhread_rwlock lock) {
  return lock ? lock->table->tryrdlock(lock) : -1;
}
int32_t systhread_rwlock_rdunlock(systhread_rwlock lock) {
  // Must pair with a read lock: the spinning kind lowers its reader count without checking who
  // calls.
  return lock ? lock->table->rdunlock(lock) : -1;
}
int32_t systhread_rwlock_wrlock(systhread_rwlock lock) {
  return lock ? lock->table->wrlock(lock) : -1;
}
int32_t systhread_rwlock_trywrlock(systhread_rwlock lock) {
  return lock ? lock->table->trywrlock(lock) : -1;
}
int32_t systhread_rwlock_wrunlock(systhread_rwlock lock) {
  return lock ? lock->table->wrunlock(lock) : -1;
}

int32_t systhread_rwlock_setspintime(systhread_rwlock lock, double ms) {
  if (!lock || !lock->table->setspintime) return -1;
  return lock->table->setspintime(lock, ms);
}

int32_t systhread_rwlock_getspintime(systhread_rwlock lock, double* ms) {
  if (!lock || !lock->table->getspintime) return -1;
  return lock->table->getspintime(lock, ms);
}

bool zub::systhread_rwlock_counts(systhread_rwlock lock, int32_t* readers, int32_t* writers) {
  // Comparing the table address identifies the kind, which makes the cast in spin_of valid.
  if (!lock || lock->table != &kSpinTable) return false;
  SpinRwlock* s = spin_of(lock);
  // The two counts are loaded one after the other, so together they need not describe a single
  // moment.
  if (readers) *readers = s->readers.load();
  if (writers) *writers = s->writers.load();
  return true;
}
