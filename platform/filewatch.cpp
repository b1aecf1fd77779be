#include "platform/filewatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zub::platform {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_ONLYDIR;

struct Subscriber {
  long id;
  WatchNotice notice;
  void* context;
};

struct Watcher {
  // Guards everything below; held while notices run, so that unwatch waits for a running one.
  std::mutex lock;
  int inotify = -1;
  int wake = -1;  // eventfd: a flush was asked for
  bool started = false;
  long next_id = 1;
  long limit = -1;
  std::unordered_map<int, std::vector<Subscriber>> folders;  // by watch descriptor
  std::unordered_map<long, int> subscriptions;               // id -> watch descriptor
  // Flushes: asked and served, counted.
  std::condition_variable served_cv;
  uint64_t asked = 0;
  uint64_t served = 0;
};

Watcher& watcher() {
  static Watcher* w = new Watcher;  // lives as long as the reader thread
  return *w;
}

void notify_all_locked(Watcher& w, const std::vector<Subscriber>& subs) {
  for (const Subscriber& s : subs)
    if (s.notice) s.notice(s.context);
}

// Reads and hands out every event waiting; the caller holds the lock.
void drain_locked(Watcher& w) {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = ::read(w.inotify, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: nothing more
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        // Events were lost: every folder may have changed.
        for (auto& [wd, subs] : w.folders) notify_all_locked(w, subs);
        continue;
      }
      auto it = w.folders.find(e->wd);
      if (it == w.folders.end()) continue;
      notify_all_locked(w, it->second);
      if (e->mask & IN_IGNORED) {
        // The system no longer watches the folder (deleted, or its file system unmounted).
        for (const Subscriber& s : it->second) w.subscriptions[s.id] = -1;
        w.folders.erase(it);
      }
    }
  }
}

void reader() {
  Watcher& w = watcher();
  pollfd fds[2] = {{w.inotify, POLLIN, 0}, {w.wake, POLLIN, 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    uint64_t target = 0;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      ssize_t got = ::read(w.wake, &count, sizeof count);
      (void)got;
    }
    std::lock_guard<std::mutex> hold(w.lock);
    // Every change made before a flush was asked for is in the queue by now.
    target = w.asked;
    drain_locked(w);
    if (w.served < target) {
      w.served = target;
      w.served_cv.notify_all();
    }
  }
}

// Opens the instance and starts the reader; the caller holds the lock.
int start_locked(Watcher& w) {
  if (w.started) return 0;
  w.inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w.inotify < 0) return errno;
  w.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (w.wake < 0) {
    int err = errno;
    ::close(w.inotify);
    w.inotify = -1;
    return err;
  }
  std::thread(reader).detach();
  w.started = true;
  return 0;
}

}  // namespace

long watch_folder(const char* folder, WatchNotice notice, void* context) {
  if (!folder || !*folder || !notice) return -EINVAL;
  Watcher& w = watcher();
  std::lock_guard<std::mutex> hold(w.lock);
  if (int err = start_locked(w)) return -err;
  int wd = ::inotify_add_watch(w.inotify, folder, kMask);
  if (wd < 0) return -errno;
  auto it = w.folders.find(wd);
  if (it == w.folders.end()) {
    if (w.limit >= 0 && long(w.folders.size()) >= w.limit) {
      ::inotify_rm_watch(w.inotify, wd);
      return -ENOSPC;
    }
    it = w.folders.emplace(wd, std::vector<Subscriber>{}).first;
  }
  long id = w.next_id++;
  it->second.push_back(Subscriber{id, notice, context});
  w.subscriptions[id] = wd;
  return id;
}

void unwatch(long subscription) {
  Watcher& w = watcher();
  std::lock_guard<std::mutex> hold(w.lock);
  auto sub = w.subscriptions.find(subscription);
  if (sub == w.subscriptions.end()) return;
  int wd = sub->second;
  w.subscriptions.erase(sub);
  auto it = w.folders.find(wd);
  if (it == w.folders.end()) return;
  auto& subs = it->second;
  for (size_t i = 0; i < subs.size(); ++i) {
    if (subs[i].id == subscription) {
      subs.erase(subs.begin() + long(i));
      break;
    }
  }
  if (subs.empty()) {
    ::inotify_rm_watch(w.inotify, wd);
    w.folders.erase(it);
  }
}

void watch_flush() {
  Watcher& w = watcher();
  std::unique_lock<std::mutex> hold(w.lock);
  if (!w.started) return;
  uint64_t mine = ++w.asked;
  uint64_t one = 1;
  ssize_t put = ::write(w.wake, &one, sizeof one);
  (void)put;
  w.served_cv.wait(hold, [&] { return w.served >= mine; });
}

size_t watch_subscriptions() {
  Watcher& w = watcher();
  std::lock_guard<std::mutex> hold(w.lock);
  return w.subscriptions.size();
}

size_t watch_folders() {
  Watcher& w = watcher();
  std::lock_guard<std::mutex> hold(w.lock);
  return w.folders.size();
}

void watch_limit_for_tests(long most) {
  Watcher& w = watcher();
  std::lock_guard<std::mutex> hold(w.lock);
  w.limit = most;
}

}  // namespace zub::platform
