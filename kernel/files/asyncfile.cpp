#include "kernel/files/asyncfile.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "kernel/files/fileops.h"
#include "kernel/runtime/callunit.h"
#include "kernel/system/post.h"
#include "kernel/system/quittask.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"

namespace {

struct Slot {
  int32_t state = 0;  // 1 queued, 2 taken by the file thread, 0 done or free
  t_asyncfile_params* request = nullptr;
  uint64_t served = 0;  // requests this slot has finished: a waiter watches it change
};

// Made on first use and never freed, so that a quit task or a late caller always finds it.
struct Queue {
  std::mutex m;
  std::condition_variable work;  // a request was queued (or the hold was lifted)
  std::condition_variable done;  // a waited-for request finished
  Slot slots[ASYNCFILE_QUEUE_SIZE];
  int32_t oldest = 0;
  int32_t count = 0;     // queued, not yet taken
  bool taken = false;    // the file thread is carrying a request out: its slot stays in use
  bool exiting = false;
  bool running = false;  // the file thread was started and has not ended
  bool hold = false;
  systhread thread = nullptr;
};

Queue& queue() {
  static Queue* q = new Queue;
  return *q;
}

thread_local bool t_file_thread = false;

// Carries out one request on the file thread.
void perform(t_asyncfile_params* r) {
  t_asyncfile* f = r->file;
  sysfile_handle* fh = f ? f->fh : nullptr;
  r->result = -1;
  if (!fh) return;
  switch (r->kind) {
    case ASYNCFILE_KIND_READ:
    case ASYNCFILE_KIND_WRITE: {
      r->donecount = 0;
      zub_err err = sysfile_setpos_64(fh, SYSFILE_FROMSTART, r->offset);
      if (err == 0) {
        int64_t n = r->requestcount;
        err = r->kind == ASYNCFILE_KIND_READ ? sysfile_readnocache_64(fh, &n, r->buffer)
                                             : sysfile_writenocache_64(fh, &n, r->buffer);
        r->donecount = intptr_t(n);
      }
      r->result = err;
      return;
    }
    case ASYNCFILE_KIND_CLOSE:
      r->result = sysfile_close(fh);
      if (r->result == 0) f->fh = nullptr;
      return;
    case ASYNCFILE_KIND_GETEOF: {
      int64_t size = 0;
      r->result = sysfile_geteof_64(fh, &size);
      r->offset = size;
      return;
    }
    case ASYNCFILE_KIND_SETEOF:
      r->result = sysfile_seteof_64(fh, r->offset);
      return;
    default:
      return;
  }
}

void* threadproc(void*) {
  Queue& q = queue();
  t_file_thread = true;
  for (;;) {
    t_asyncfile_params* r = nullptr;
    int32_t index = 0;
    {
      std::unique_lock<std::mutex> lock(q.m);
      q.work.wait(lock, [&q] { return q.count > 0 && !q.hold; });
      index = q.oldest;
      q.slots[index].state = 2;
      r = q.slots[index].request;
      q.oldest = (q.oldest + 1) % ASYNCFILE_QUEUE_SIZE;
      q.count--;
      q.taken = true;
    }
    const bool quit = r->kind == ASYNCFILE_KIND_QUIT;
    const bool waited = r->flags & ASYNCFILE_FLAG_WAIT;
    if (!quit) perform(r);
    if (r->callback) zub::invoke<void>(r->callback, r);
    {
      // The request may be gone as soon as the slot is done: nothing reads it after.
      std::lock_guard<std::mutex> lock(q.m);
      Slot& s = q.slots[index];
      s.state = 0;
      s.request = nullptr;
      s.served++;
      q.taken = false;
      if (quit) q.running = false;
      if (waited) q.done.notify_all();
    }
    if (quit) break;
  }
  t_file_thread = false;
  return nullptr;
}

// Under the queue's mutex.
bool start_thread(Queue& q) {
  if (q.running) return true;
  systhread t = nullptr;
  int32_t err = systhread_create(threadproc, nullptr, 0, 0, 0, &t);
  if (err != 0 || !t) {
    error("asyncfile thread could not be created: %d", int(err));
    return false;
  }
  // A thread left over from an earlier run has ended; only its id is still to be reclaimed.
  if (q.thread) systhread_join(q.thread, nullptr);
  q.thread = t;
  q.running = true;
  return true;
}

void terminate_task(void*) { asyncfile_terminate(); }

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    quittask_install(zub::to_method(&terminate_task), nullptr);
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.m);
    if (!q.exiting) start_thread(q);
  });
}

}  // namespace

void asyncfile_init(void) { init_once(); }

long asyncfile_makerequest(t_asyncfile_params* r) {
  if (!r) return -1;
  Queue& q = queue();
  const bool wait = r->flags & ASYNCFILE_FLAG_WAIT;
  if (t_file_thread && wait) {
    // From a callback: the file thread would wait for itself.
    if (r->kind == ASYNCFILE_KIND_QUIT) return -1;
    perform(r);
    if (r->callback) zub::invoke<void>(r->callback, r);
    return 0;
  }
  std::unique_lock<std::mutex> lock(q.m);
  // The request being carried out keeps its slot until it is done, so that a full ring never
  // hands that slot out again underneath it.
  if (q.count + (q.taken ? 1 : 0) >= ASYNCFILE_QUEUE_SIZE) return -1;
  if (q.exiting && r->kind != ASYNCFILE_KIND_QUIT) return -1;
  if (!q.running && (r->kind == ASYNCFILE_KIND_QUIT || !start_thread(q))) return -1;
  const int32_t index = (q.oldest + q.count) % ASYNCFILE_QUEUE_SIZE;
  Slot& s = q.slots[index];
  s.state = 1;
  s.request = r;
  const uint64_t served = s.served;
  q.count++;
  q.work.notify_one();
  if (wait) q.done.wait(lock, [&] { return s.served != served; });
  return 0;
}

int16_t asyncfile_create(const char* name, int16_t path, int32_t permission, uint32_t type,
                         t_asyncfile** file, intptr_t uservalue) {
  if (!file) return -1;
  *file = nullptr;
  init_once();
  auto* f = static_cast<t_asyncfile*>(sysmem_newptrclear(sizeof(t_asyncfile)));
  if (!f) return -1;
  f->uservalue = uservalue;
  f->permission = permission;
  sysfile_handle* fh = nullptr;
  int16_t err = (permission == PATH_WRITE_PERM || permission == PATH_RW_PERM)
                    ? path_createsysfile(name, path, type, &fh)
                    : path_opensysfile(name, path, &fh, int16_t(permission));
  f->fh = err == 0 ? fh : nullptr;
  *file = f;
  return err;
}

long asyncfile_read(t_asyncfile_params* r) {
  if (!r) return -1;
  r->kind = ASYNCFILE_KIND_READ;
  return asyncfile_makerequest(r);
}

long asyncfile_write(t_asyncfile_params* r) {
  if (!r) return -1;
  r->kind = ASYNCFILE_KIND_WRITE;
  return asyncfile_makerequest(r);
}

long asyncfile_close(t_asyncfile* file) {
  if (!file) return -1;
  if (file->fh) {
    t_asyncfile_params r{};
    r.file = file;
    r.kind = ASYNCFILE_KIND_CLOSE;
    r.flags = ASYNCFILE_FLAG_WAIT;
    if (asyncfile_makerequest(&r) != 0) sysfile_close(file->fh);  // no file thread: close here
  }
  sysmem_freeptr(file);
  return 0;
}

long asyncfile_geteof(t_asyncfile* file, int64_t* size) {
  t_asyncfile_params r{};
  r.file = file;
  r.kind = ASYNCFILE_KIND_GETEOF;
  r.flags = ASYNCFILE_FLAG_WAIT;
  if (asyncfile_makerequest(&r) != 0) return -1;
  if (size) *size = r.offset;
  return r.result;
}

long asyncfile_seteof(t_asyncfile* file, int64_t size) {
  t_asyncfile_params r{};
  r.file = file;
  r.kind = ASYNCFILE_KIND_SETEOF;
  r.flags = ASYNCFILE_FLAG_WAIT;
  r.offset = size;
  if (asyncfile_makerequest(&r) != 0) return -1;
  return r.result;
}

t_asyncfile_params* asyncfile_params_new(void) {
  return static_cast<t_asyncfile_params*>(sysmem_newptrclear(sizeof(t_asyncfile_params)));
}

void asyncfile_params_default(t_asyncfile_params* r) {
  if (r) std::memset(static_cast<void*>(r), 0, sizeof *r);
}

void asyncfile_params_free(t_asyncfile_params* r) { sysmem_freeptr(r); }

method asyncfile_callback_new(method callback) { return callback; }

void asyncfile_callback_free(method) {}

void asyncfile_terminate() {
  Queue& q = queue();
  systhread thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.exiting = true;
    q.hold = false;
    if (!q.running) return;
  }
  t_asyncfile_params quit{};
  quit.kind = ASYNCFILE_KIND_QUIT;
  quit.flags = ASYNCFILE_FLAG_WAIT;
  if (asyncfile_makerequest(&quit) != 0) return;
  {
    std::lock_guard<std::mutex> lock(q.m);
    thread = q.thread;
    q.thread = nullptr;
  }
  if (thread) systhread_join(thread, nullptr);
}

namespace zub {

void asyncfile_restart() {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.m);
  q.exiting = false;
}

void asyncfile_hold(bool hold) {
  Queue& q = queue();
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.hold = hold;
  }
  q.work.notify_all();
}

bool asyncfile_on_file_thread() { return t_file_thread; }

}  // namespace zub
