// The asynchronous file thread: order of requests, waiting requests, a full ring, shutdown,
// requests from callbacks, and offsets beyond 4 GB.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/runtime/callunit.h"
#include "kernel/files/asyncfile.h"
#include "kernel/system/sysfile.h"
#include "tests/support/temp_paths.h"

namespace {

// Callbacks add lines from the file thread while the test thread clears the log between tests,
// which is why there is a mutex. The tests read events without taking it, so they do that only
// after a waiting request or asyncfile_terminate has returned and the callbacks before it are
// done.
struct Log {
  std::mutex m;
  std::vector<std::string> events;
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(std::move(s));
  }
};
Log g_log;

// Builds one line from userdata, result, donecount and the calling thread, such as "second -39 4
// file thread". The userdata of a request that uses it must therefore be a C string. The thread is
// asked for inside the callback, the one place where the answer tells who ran it.
void note(t_asyncfile_params* r) {
  const char* where = zub::asyncfile_on_file_thread() ? "file thread" : "elsewhere";
  g_log.add(std::string(static_cast<const char*>(r->userdata)) + " " +
            std::to_string(r->result) + " " + std::to_string(r->donecount) + " " + where);
}

class AsyncFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test that calls asyncfile_terminate leaves the queue refusing requests, so each test
    // starts from a running thread.
    zub::asyncfile_restart();
    std::lock_guard<std::mutex> lock(g_log.m);
    g_log.events.clear();
  }
  // A failed creation is reported but does not stop the test, so the result can be null where a
  // caller does not check it. The 7 is the user value that the first test reads back.
  t_asyncfile* open(const char* name, int32_t perm) {
    t_asyncfile* f = nullptr;
    EXPECT_EQ(asyncfile_create(name, 0, perm, 0, &f, 7), 0) << name;
    return f;
  }
  zub::test::TempPaths paths;
};

TEST_F(AsyncFileTest, ReadsFinishInOrderOnTheFileThread) {
  paths.write("data", "0123456789abcdef");
  t_asyncfile* f = open("data", PATH_READ_PERM);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->uservalue, 7);
  char first[4] = {}, second[6] = {};
  t_asyncfile_params a{}, b{};
  a.file = b.file = f;
  a.buffer = first;
  a.requestcount = 4;
  a.offset = 2;
  a.callback = zub::to_method(&note);
  a.userdata = const_cast<char*>("first");
  // Copied before either request is queued: once the file thread has a record it writes result and
  // donecount into it.
  b = a;
  b.buffer = second;
  b.requestcount = 6;
  b.offset = 12;  // 4 bytes remain: the end of the file
  b.userdata = const_cast<char*>("second");
  ASSERT_EQ(asyncfile_read(&a), 0);
  ASSERT_EQ(asyncfile_read(&b), 0);
  int64_t size = 0;
  EXPECT_EQ(asyncfile_geteof(f, &size), 0);  // waits behind both reads
  EXPECT_EQ(size, 16);
  EXPECT_EQ(std::string(first, 4), "2345");
  EXPECT_EQ(std::string(second, 4), "cdef");
  // The file has 16 bytes and the second read starts at 12, so it delivers 4 of the 6 bytes asked
  // for. The result is -39, yet donecount still tells how much of the buffer was filled.
  EXPECT_EQ(g_log.events, (std::vector<std::string>{"first 0 4 file thread",
                                                    "second -39 4 file thread"}));
  EXPECT_EQ(asyncfile_close(f), 0);
}

TEST_F(AsyncFileTest, WritesThenSizesInQueueOrder) {
  t_asyncfile* f = open("out", PATH_RW_PERM);
  ASSERT_NE(f, nullptr);
  std::string text(1000, 'x');
  t_asyncfile_params* w = asyncfile_params_new();
  w->file = f;
  w->buffer = text.data();
  w->requestcount = intptr_t(text.size());
  w->offset = 500;
  ASSERT_EQ(asyncfile_write(w), 0);
  int64_t size = 0;
  EXPECT_EQ(asyncfile_geteof(f, &size), 0);
  // 1000 bytes written at offset 500 end at 1500, although nothing was written below 500. The size
  // request waited behind the write, so the fields of w are final from here on.
  EXPECT_EQ(size, 1500);
  EXPECT_EQ(w->result, 0);
  EXPECT_EQ(w->donecount, 1000);
  EXPECT_EQ(asyncfile_seteof(f, 10), 0);
  EXPECT_EQ(asyncfile_geteof(f, &size), 0);
  EXPECT_EQ(size, 10);
  // Resetting and freeing the record is allowed only because the write has finished and the queue
  // no longer refers to it.
  asyncfile_params_default(w);
  EXPECT_EQ(w->file, nullptr);
  asyncfile_params_free(w);
  EXPECT_EQ(asyncfile_close(f), 0);
  EXPECT_EQ(std::filesystem::file_size(paths.path("out")), 10u);
}

TEST_F(AsyncFileTest, MissingFilesAndHandlesCompleteWithAnError) {
  t_asyncfile* f = nullptr;
  EXPECT_EQ(asyncfile_create("nothing here", 0, PATH_READ_PERM, 0, &f, 0), SYSFILE_ERR_NOTFOUND);
  ASSERT_NE(f, nullptr);  // handed out with no handle
  EXPECT_EQ(f->fh, nullptr);
  char buf[4];
  t_asyncfile_params r{};
  r.file = f;
  r.buffer = buf;
  r.requestcount = 4;
  r.flags = ASYNCFILE_FLAG_WAIT;
  r.callback = zub::to_method(&note);
  r.userdata = const_cast<char*>("orphan");
  // The return value only says that the request was taken; the failure of the read itself arrives
  // in result and in the callback.
  EXPECT_EQ(asyncfile_read(&r), 0);
  EXPECT_EQ(r.result, -1);
  t_asyncfile_params odd = r;
  odd.file = nullptr;
  odd.userdata = const_cast<char*>("no file");
  EXPECT_EQ(asyncfile_makerequest(&odd), 0);
  EXPECT_EQ(asyncfile_makerequest(nullptr), -1);
  EXPECT_EQ(g_log.events,
            (std::vector<std::string>{"orphan -1 0 file thread", "no file -1 0 file thread"}));
  EXPECT_EQ(asyncfile_close(f), 0);
}

TEST_F(AsyncFileTest, TheRingHoldsFourThousandNinetySixRequests) {
  paths.write("data", "abcd");
  t_asyncfile* f = open("data", PATH_READ_PERM);
  // Sized once and never grown, because the queue refers to these records and to their buffers by
  // address. One more request than the ring holds makes the last one the refused one.
  std::vector<t_asyncfile_params> requests(ASYNCFILE_QUEUE_SIZE + 1);
  std::vector<char> buffers(requests.size());
  // The thread must stand still before the first request goes in; otherwise it would empty slots
  // during the loop and the last read could be accepted.
  zub::asyncfile_hold(true);
  for (size_t i = 0; i < requests.size(); ++i) {
    requests[i].file = f;
    requests[i].buffer = &buffers[i];
    requests[i].requestcount = 1;
    requests[i].offset = int64_t(i % 4);
    // A value that the reads here do not produce, so an untouched record can be recognised at the
    // end.
    requests[i].result = 99;
    EXPECT_EQ(asyncfile_read(&requests[i]), i < ASYNCFILE_QUEUE_SIZE ? 0 : -1) << i;
  }
  int64_t size = 0;
  EXPECT_EQ(asyncfile_geteof(f, &size), -1);  // no room for it either
  zub::asyncfile_hold(false);
  while (asyncfile_geteof(f, &size) != 0) std::this_thread::yield();
  // The size request that finally got in was queued behind the reads, so all buffers are filled by
  // now. Request 5, for example, read offset 1 and holds 'b'.
  for (size_t i = 0; i < ASYNCFILE_QUEUE_SIZE; ++i) ASSERT_EQ(buffers[i], "abcd"[i % 4]) << i;
  EXPECT_EQ(requests.back().result, 99);  // never queued
  asyncfile_close(f);
}

// The handshake between a test and the file thread: g_inside tells the test that the first
// callback is running, and g_gate lets that callback return. Until the gate opens, the file thread
// does nothing else.
std::atomic<bool> g_gate{false};
std::atomic<bool> g_inside{false};
std::atomic<int> g_done{0};
void wait_at_gate(t_asyncfile_params*) {
  g_inside = true;
  while (!g_gate.load()) std::this_thread::yield();
  g_done++;
}
void count_done(t_asyncfile_params*) { g_done++; }

TEST_F(AsyncFileTest, TheRequestBeingCarriedOutKeepsItsSlot) {
  // While the file thread is inside one request, the ring takes 4,095 more: the slot in use is
  // never handed out again underneath it.
  paths.write("data", "abcd");
  t_asyncfile* f = open("data", PATH_READ_PERM);
  std::vector<t_asyncfile_params> requests(ASYNCFILE_QUEUE_SIZE + 1);
  std::vector<char> buffers(requests.size());
  g_gate = false;
  g_inside = false;
  g_done = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    requests[i].file = f;
    requests[i].buffer = &buffers[i];
    requests[i].requestcount = 1;
    requests[i].offset = int64_t(i % 4);
    // Only request 0 stops at the gate; the others just count themselves.
    requests[i].callback = zub::to_method(i == 0 ? &wait_at_gate : &count_done);
  }
  ASSERT_EQ(asyncfile_read(&requests[0]), 0);
  while (!g_inside.load()) std::this_thread::yield();
  // Starts at 1 for the request held at the gate. With 4,095 more accepted the total is 4,096, and
  // the last of the 4,097 records is refused.
  size_t accepted = 1;
  for (size_t i = 1; i < requests.size(); ++i)
    if (asyncfile_read(&requests[i]) == 0) ++accepted;
  EXPECT_EQ(accepted, size_t(ASYNCFILE_QUEUE_SIZE));
  g_gate = true;
  int64_t size = 0;
  while (asyncfile_geteof(f, &size) != 0) std::this_thread::yield();
  EXPECT_EQ(g_done.load(), int(accepted));
  for (size_t i = 0; i < accepted; ++i) ASSERT_EQ(buffers[i], "abcd"[i % 4]) << i;
  asyncfile_close(f);
}

// Runs on the file thread and asks for a size, which is a waiting call. If that request were
// queued, the thread would wait for itself and never return.
void size_from_callback(t_asyncfile_params* r) {
  int64_t size = -1;
  long err = asyncfile_geteof(r->file, &size);
  g_log.add("size " + std::to_string(err) + " " + std::to_string(size));
}

TEST_F(AsyncFileTest, AWaitingRequestFromTheFileThreadRunsAtOnce) {
  paths.write("data", "abcdef");
  t_asyncfile* f = open("data", PATH_READ_PERM);
  t_asyncfile_params r{};
  r.file = f;
  r.flags = ASYNCFILE_FLAG_WAIT;
  r.kind = ASYNCFILE_KIND_GETEOF;
  r.callback = zub::to_method(&size_from_callback);
  EXPECT_EQ(asyncfile_makerequest(&r), 0);
  EXPECT_EQ(g_log.events, std::vector<std::string>{"size 0 6"});
  asyncfile_close(f);
}

TEST_F(AsyncFileTest, ReadsBeyondFiveGigabytes) {
  const std::string name = paths.path("sparse");
  int fd = ::open(name.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  // 5 * 2^30 is 5,368,709,120, more than 32 bits can hold, so an offset cut to 32 bits would read
  // the wrong place. The LL suffix keeps the shift itself from overflowing an int.
  const int64_t at = 5LL << 30;
  ASSERT_EQ(::pwrite(fd, "far away", 8, off_t(at)), 8);
  ::close(fd);
  t_asyncfile* f = open("sparse", PATH_READ_PERM);
  char buf[8] = {};
  t_asyncfile_params r{};
  r.file = f;
  r.buffer = buf;
  r.requestcount = 8;
  r.offset = at;
  r.flags = ASYNCFILE_FLAG_WAIT;
  ASSERT_EQ(asyncfile_read(&r), 0);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(std::string(buf, 8), "far away");
  int64_t size = 0;
  EXPECT_EQ(asyncfile_geteof(f, &size), 0);
  EXPECT_EQ(size, at + 8);
  asyncfile_close(f);
}

TEST_F(AsyncFileTest, MemoryHandlesReadAndWriteAsFilesDo) {
  char block[16] = "memory handle";
  // This record is a local variable with only its handle filled in, so the test closes the handle
  // with sysfile_close and does not pass the record to asyncfile_close.
  t_asyncfile f{};
  ASSERT_EQ(sysfile_openptrsize(block, sizeof block, SYSFILE_WRITEABLE, &f.fh), 0);
  char got[6] = {};
  t_asyncfile_params r{};
  r.file = &f;
  r.buffer = got;
  r.requestcount = 6;
  r.offset = 7;
  r.flags = ASYNCFILE_FLAG_WAIT;
  ASSERT_EQ(asyncfile_read(&r), 0);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(std::string(got, 6), "handle");
  // The record is used again with its file and wait flag kept. The cast is harmless because a
  // write only reads from the buffer.
  r.buffer = const_cast<char*>("MEM");
  r.requestcount = 3;
  r.offset = 0;
  ASSERT_EQ(asyncfile_write(&r), 0);
  EXPECT_EQ(r.donecount, 3);
  EXPECT_STREQ(block, "MEMory handle");
  sysfile_close(f.fh);
}

TEST_F(AsyncFileTest, RequestsAreRefusedOnceShutdownBegan) {
  paths.write("data", "abcd");
  t_asyncfile* f = open("data", PATH_READ_PERM);
  char c = 0;
  t_asyncfile_params r{};
  r.file = f;
  r.buffer = &c;
  r.requestcount = 1;
  r.callback = zub::to_method(&note);
  r.userdata = const_cast<char*>("before");
  ASSERT_EQ(asyncfile_read(&r), 0);
  asyncfile_terminate();  // carries out what was queued first
  EXPECT_EQ(g_log.events, std::vector<std::string>{"before 0 1 file thread"});
  r.userdata = const_cast<char*>("after");
  EXPECT_EQ(asyncfile_read(&r), -1);
  int64_t size = 0;
  EXPECT_EQ(asyncfile_geteof(f, &size), -1);
  EXPECT_EQ(asyncfile_close(f), 0);  // closed where it is
  // Still the one line from before the shutdown: a refused request does not run its callback.
  EXPECT_EQ(g_log.events.size(), 1u);
  zub::asyncfile_restart();
}

}  // namespace
