// Records every console row the kernel posts, for exact comparison in tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct object;

namespace zub::test {

struct ConsoleRow {
  int kind;  // 0 post, 1 error, 2 warning, 3 bug report
  object* obj;
  std::string text;
  bool operator==(const ConsoleRow&) const = default;
};

// Installs itself as the console sink while alive and restores the previous sink after.
class RecordingConsole {
 public:
  RecordingConsole();
  ~RecordingConsole();
  RecordingConsole(const RecordingConsole&) = delete;
  RecordingConsole& operator=(const RecordingConsole&) = delete;

  std::vector<ConsoleRow> rows() const;
  std::vector<std::string> texts() const;
  void clear();
  // True when some row has exactly this kind and text.
  bool has(int kind, const std::string& text) const;

 private:
  static void sink(object* obj, int kind, int flags, const char* text);
  mutable std::mutex mutex_;
  std::vector<ConsoleRow> rows_;
  void (*previous_)(object*, int, int, const char*);
};

}  // namespace zub::test
