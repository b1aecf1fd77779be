/*
 * Diverts the kernel's `poststring` service into a list of rows. The service is a plain function
 * pointer without a context argument, so sink() finds its recorder through `g_current`.
 */
#include "tests/support/recording_console.h"

#include <atomic>

#include "kernel/services.h"

namespace zub::test {

namespace {
std::atomic<RecordingConsole*> g_current{nullptr};
}

RecordingConsole::RecordingConsole() : previous_(app_services().poststring) {
  // Set before the sink is installed, so that the first row posted already finds its recorder; the
  // destructor takes the two down in the opposite order.
  g_current.store(this);
  app_services().poststring = &RecordingConsole::sink;
}

RecordingConsole::~RecordingConsole() {
  app_services().poststring = previous_;
  g_current.store(nullptr);
}

void RecordingConsole::sink(object* obj, int kind, int, const char* text) {
  RecordingConsole* self = g_current.load();
  if (!self) return;
  // The rows are guarded by the mutex here and in the readers, which answer copies.
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->rows_.push_back({kind, obj, text ? text : ""});
}

std::vector<ConsoleRow> RecordingConsole::rows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rows_;
}

std::vector<std::string> RecordingConsole::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : rows_) out.push_back(r.text);
  return out;
}

void RecordingConsole::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_.clear();
}

bool RecordingConsole::has(int kind, const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& r : rows_)
    if (r.kind == kind && r.text == text) return true;
  return false;
}

}  // namespace zub::test
