// Stands in for the platform's open, save and choose-folder panels while alive: each panel call
// is recorded and answered from a script (the next answer queued, else cancelled). The previous
// panels come back when it goes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kernel/files/dialogs.h"

namespace zub::test {

class DialogDouble {
 public:
  // One panel call as the panel saw it.
  struct Call {
    char kind;  // 'o' open, 's' save, 'f' folder
    int16_t folder;  // the starting folder
    long count;  // types offered (-1 every type)
    std::vector<uint32_t> types;
    uint32_t type;  // the type selected when the save panel opened
    std::string name;  // the name as it came in (save: the proposed name)
    std::string defaultname, prompt, message;
    long addextension;
  };
  // An answer: result 0 chooses `name` in `folder` with `type`; non-zero cancels.
  struct Answer {
    int16_t result;
    std::string name;
    int16_t folder;
    uint32_t type;
  };

  DialogDouble();
  ~DialogDouble();
  DialogDouble(const DialogDouble&) = delete;
  DialogDouble& operator=(const DialogDouble&) = delete;

  void choose(const std::string& name, int16_t folder, uint32_t type = 0) {
    answers_.push_back({0, name, folder, type});
  }
  void cancel() { answers_.push_back({1, "", 0, 0}); }
  const std::vector<Call>& calls() const { return calls_; }
  void clear() { calls_.clear(); }

 private:
  static int16_t getfile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                         long count, int16_t folder, const char* message, const char* prompt);
  static int16_t savefile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                          long count, int16_t folder, const char* defaultname, const char* prompt,
                          const char* message, long addextension);
  static int16_t choosefolder(int16_t* path, int16_t folder);
  static int16_t answer(char* name, int16_t* path, uint32_t* type);

  static DialogDouble* current_;
  DialogServices saved_;
  DialogDouble* previous_;
  std::deque<Answer> answers_;
  std::vector<Call> calls_;
};

}  // namespace zub::test
