/*
 * Keeps the pending tasks in a singly linked list whose head and links are touched only under one
 * mutex. Installing pushes at the head. Removal and execution unlink a record under the lock and
 * then own it alone, so freeing it and calling its function happen with the lock released.
 */
#include "kernel/system/quittask.h"

#include <mutex>

#include "kernel/runtime/callunit.h"
#include "kernel/system/sysmem.h"

namespace {

std::mutex g_lock;
quittask_record* g_head = nullptr;

// Unlinks and answers the first record that matches, or null; under the lock.
template <typename Match>
quittask_record* unlink_first(Match match) {
  // The cursor points at the link rather than the record, so unlinking the head and unlinking a
  // later record are the same assignment.
  for (quittask_record** at = &g_head; *at; at = &(*at)->next) {
    if (match(**at)) {
      quittask_record* found = *at;
      *at = found->next;
      return found;
    }
  }
  return nullptr;
}

void remove_first(auto match) {
  quittask_record* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    found = unlink_first(match);
  }
  if (found) sysmem_freeptr(found);
}

}  // namespace

void* quittask_install(method fn, void* arg) {
  auto* r = static_cast<quittask_record*>(sysmem_newptr(sizeof(quittask_record)));
  if (!r) return nullptr;
  r->fn = fn;
  r->arg = arg;
  std::lock_guard<std::mutex> lock(g_lock);
  r->next = g_head;
  g_head = r;
  return r;
}

void quittask_remove(method fn) {
  remove_first([&](const quittask_record& r) { return r.fn == fn; });
}

void quittask_remove2(method fn, void* arg) {
  remove_first([&](const quittask_record& r) { return r.fn == fn && r.arg == arg; });
}

void quittask_exec(void) {
  // The head is read again each round, so a task installed by a running task is the next to run.
  for (;;) {
    quittask_record* r = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      r = g_head;
      if (r) g_head = r->next;
    }
    if (!r) return;
    // Outside the lock: the task may install or remove tasks.
    zub::invoke<void>(r->fn, r->arg);
    sysmem_freeptr(r);
  }
}
