// Asynchronous files: reads and writes queued to one file thread, which carries them out in
// queue order without caching and calls each request's callback on the file thread. Opening is
// synchronous; closing and the size requests wait for the file thread, so that they come after
// the reads and writes queued before them.
//
// The queue is a ring of 4,096 requests. A caller that waits (closing, the size requests, any
// request with ASYNCFILE_FLAG_WAIT) sleeps until its own request is done; a waiting request made
// on the file thread itself (from a callback) is carried out at once, ahead of the queue, since
// the file thread cannot wait for itself. Offsets and sizes are 64-bit.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct sysfile_handle;

struct t_asyncfile {
  sysfile_handle* fh;  // null after a successful close, or when opening failed
  intptr_t uservalue;  // given at creation, not interpreted
  int32_t permission;
};

// Request kinds.
enum : int32_t {
  ASYNCFILE_KIND_READ = 1,
  ASYNCFILE_KIND_WRITE = 2,
  ASYNCFILE_KIND_CLOSE = 3,
  ASYNCFILE_KIND_GETEOF = 4,
  ASYNCFILE_KIND_SETEOF = 5,
  ASYNCFILE_KIND_QUIT = 116,
};

enum : int32_t {
  ASYNCFILE_FLAG_WAIT = 1,  // the caller waits until the request is done
  ASYNCFILE_QUEUE_SIZE = 4096,
};

// A request: asyncfile_params_new makes a zeroed one; callers may use their own memory. The
// callback is called as callback(request) on the file thread.
struct t_asyncfile_params {
  t_asyncfile* file;
  int32_t kind;
  int32_t flags;
  intptr_t requestcount;  // bytes to read or write
  intptr_t donecount;     // bytes read or written
  void* buffer;
  int64_t offset;  // from the start of the file; the size for the size requests
  method callback;
  void* userdata;  // the caller's
  int32_t result;  // 0, a file error code, or -1
};

ZUB_API void asyncfile_init(void);
ZUB_API int16_t asyncfile_create(const char* name, int16_t path, int32_t permission, uint32_t type,
                                 t_asyncfile** file, intptr_t uservalue);
ZUB_API long asyncfile_read(t_asyncfile_params* request);
ZUB_API long asyncfile_write(t_asyncfile_params* request);
ZUB_API long asyncfile_close(t_asyncfile* file);
ZUB_API long asyncfile_geteof(t_asyncfile* file, int64_t* size);
ZUB_API long asyncfile_seteof(t_asyncfile* file, int64_t size);
ZUB_API t_asyncfile_params* asyncfile_params_new(void);
ZUB_API void asyncfile_params_default(t_asyncfile_params* request);
ZUB_API void asyncfile_params_free(t_asyncfile_params* request);
ZUB_API method asyncfile_callback_new(method callback);
ZUB_API void asyncfile_callback_free(method callback);

// Queues a request as it is (kind and all): 0, or -1 when refused (null request, full ring, or
// shutdown begun). Waits when the request's wait flag is set.
long asyncfile_makerequest(t_asyncfile_params* request);
// The quit task: no request but quit is taken any more, the file thread ends.
void asyncfile_terminate();

namespace zub {

// After asyncfile_terminate: lets the next request start the file thread again (tests).
void asyncfile_restart();
// Holds the file thread before it takes its next request, so that tests can fill the ring.
void asyncfile_hold(bool hold);
// Whether the calling thread is the file thread.
bool asyncfile_on_file_thread();

}  // namespace zub
