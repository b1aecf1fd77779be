// Threads, thread keys, mutexes, conditions and read-write locks over POSIX threads: the
// system's only way to make threads and locks. Also answers what the calling thread is (main,
// scheduler, audio) and how much stack it has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"

// A thread: the platform thread id (pthread_t), pointer-wide. Null is no thread.
typedef void* systhread;
// A mutex, a condition and a read-write lock: references to storage made by this layer.
typedef struct systhread_mutex_rec* systhread_mutex;
typedef struct systhread_cond_rec* systhread_cond;
typedef struct systhread_rwlock_rec* systhread_rwlock;
// A thread-specific key.
typedef unsigned int systhread_key;

typedef void* (*systhread_entry)(void* arg);

// Mutex flags: 2 recursive; otherwise the bit of value 1 asks for error checking.
enum : int32_t {
  SYSTHREAD_MUTEX_NORMAL = 0,
  SYSTHREAD_MUTEX_ERRORCHECK = 1,
  SYSTHREAD_MUTEX_RECURSIVE = 2,
};

// Read-write lock kinds.
enum : int32_t {
  SYSTHREAD_RWLOCK_NORMAL = 0,   // the platform's lock
  SYSTHREAD_RWLOCK_SPINNING = 1,  // busy-waiting, with an optional spin time
};

// Threads.
ZUB_API int32_t systhread_create(systhread_entry entry, void* arg, size_t stacksize,
                                 int32_t priority, int32_t flags, systhread* thread);
ZUB_API void systhread_exit(intptr_t result);
ZUB_API int32_t systhread_join(systhread thread, void** result);
ZUB_API int32_t systhread_detach(systhread thread);
ZUB_API int32_t systhread_terminate(systhread thread);
ZUB_API void systhread_sleep(int32_t milliseconds);
ZUB_API systhread systhread_self(void);
ZUB_API void systhread_setpriority(systhread thread, int32_t priority);
ZUB_API int32_t systhread_getpriority(systhread thread);
ZUB_API void systhread_eliminatedenormals(void);
ZUB_API int32_t systhread_istimerthread(void);
ZUB_API int16_t isr(void);
ZUB_API int32_t systhread_ismainthread(void);
ZUB_API int32_t systhread_isaudiothread(void);
ZUB_API void systhread_markasaudiothread_begin(void);
ZUB_API void systhread_markasaudiothread_end(void);

// Thread keys. Keys never have a destructor.
ZUB_API int32_t systhread_key_create(systhread_key* key, void (*destructor)(void*));
ZUB_API int32_t systhread_key_delete(systhread_key key);
ZUB_API int32_t systhread_setspecific(systhread_key key, const void* value);
ZUB_API void* systhread_getspecific(systhread_key key);

// Mutexes.
ZUB_API int32_t systhread_mutex_new(systhread_mutex* mutex, int32_t flags);
ZUB_API int32_t systhread_mutex_free(systhread_mutex mutex);
ZUB_API int32_t systhread_mutex_lock(systhread_mutex mutex);
ZUB_API int32_t systhread_mutex_unlock(systhread_mutex mutex);
ZUB_API int32_t systhread_mutex_trylock(systhread_mutex mutex);
ZUB_API int32_t systhread_mutex_newlock(systhread_mutex* mutex, int32_t flags);

// Conditions. Timed waits (below) take a relative time in seconds.
ZUB_API int32_t systhread_cond_new(systhread_cond* cond);
ZUB_API int32_t systhread_cond_free(systhread_cond cond);
ZUB_API int32_t systhread_cond_wait(systhread_cond cond, systhread_mutex mutex);
ZUB_API int32_t systhread_cond_signal(systhread_cond cond);
ZUB_API int32_t systhread_cond_broadcast(systhread_cond cond);

// Read-write locks.
ZUB_API int32_t systhread_rwlock_new(systhread_rwlock* lock, int32_t kind);
ZUB_API int32_t systhread_rwlock_free(systhread_rwlock lock);
ZUB_API int32_t systhread_rwlock_rdlock(systhread_rwlock lock);
ZUB_API int32_t systhread_rwlock_tryrdlock(systhread_rwlock lock);
ZUB_API int32_t systhread_rwlock_rdunlock(systhread_rwlock lock);
ZUB_API int32_t systhread_rwlock_wrlock(systhread_rwlock lock);
ZUB_API int32_t systhread_rwlock_trywrlock(systhread_rwlock lock);
ZUB_API int32_t systhread_rwlock_wrunlock(systhread_rwlock lock);
ZUB_API int32_t systhread_rwlock_setspintime(systhread_rwlock lock, double ms);
ZUB_API int32_t systhread_rwlock_getspintime(systhread_rwlock lock, double* ms);

// Internal: timed waits, start-up, stacks and the scheduler-thread mark.
int32_t systhread_cond_timedwait(systhread_cond cond, systhread_mutex mutex, double seconds);
void systhread_init();
size_t systhread_getstacksize();
// The lowest stack address the calling thread may safely reach, with 64 KB to spare.
uintptr_t systhread_getstackbase();
// Marks the calling thread (unless it is the main thread) as a scheduler thread.
void systhread_timerstacksetup();

namespace zub {

// Number of locks taken and not yet released through this layer, over all threads. The count is
// informational and may lose updates when threads race.
int32_t systhread_lockcount();

// The read-write lock's function table: nine slots, in this order.
struct systhread_rwlock_table {
  int32_t (*rdlock)(systhread_rwlock);
  int32_t (*tryrdlock)(systhread_rwlock);
  int32_t (*rdunlock)(systhread_rwlock);
  int32_t (*wrlock)(systhread_rwlock);
  int32_t (*trywrlock)(systhread_rwlock);
  int32_t (*wrunlock)(systhread_rwlock);
  int32_t (*free)(systhread_rwlock);
  int32_t (*setspintime)(systhread_rwlock, double);
  int32_t (*getspintime)(systhread_rwlock, double*);
};

// The counts of a spinning read-write lock (false for other kinds).
bool systhread_rwlock_counts(systhread_rwlock lock, int32_t* readers, int32_t* writers);

// Priority mapping between -30..30 and a policy's platform range [low, high]. A policy whose
// bounds are equal (normal time-sharing) maps every platform value back to 0.
int systhread_priority_to_platform(int32_t priority, int low, int high);
int32_t systhread_priority_from_platform(int platform, int low, int high);

// How long `systhread_sleep` sleeps, in microseconds.
int64_t systhread_sleep_micros(int32_t milliseconds);

// How `systhread_cond_timedwait` reads its timeout: whole seconds and nanoseconds.
struct TimeoutParts {
  int64_t seconds;
  long nanoseconds;
};
TimeoutParts systhread_timeout_parts(double seconds);

}  // namespace zub
