// What the loader tests share: the patcher classes (tests/patcher/patcher_fixture.h) with an
// abstraction box beside them, a private folder that is the default path, documents written
// into it, and recording doubles for every seam of the loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runtime/types.h"
#include "loader/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/temp_paths.h"

namespace zub::test {

// The abstraction box: its "text" names a document ("name arg arg ..."), found through the search
// path with the document types and loaded with intload_type, as abstractions are. It answers
// "subpatcher" with what it loaded.
constexpr const char* kAbsBox = "abstest";
struct AbsBox {
  t_jbox b;
  object* sub;
  symbol* text;  // written back when the document is saved
};
void init_absbox();

// A JSON patcher document of at least 256 bytes: the boxes are abstraction boxes with the
// texts given.
std::string patcher_doc(const std::vector<std::string>& abstractions = {});

class LoaderTest : public PatcherTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the seams were asked, one line each ("loadbang <patcher filename>", "clearqueue",
  // "dequeue", "jed <name>", "showdoc <path>", "opened <name>", "nounlock 1" ...).
  std::vector<std::string> calls_;
  // The window double: this object is the patcher of the window whose file is `shown_`.
  std::string shown_;
  object* shown_patcher_ = nullptr;

 public:
  // The patcher of the last loadbang pass (loads through dropload and menuload hand nothing back).
  object* last_loadbang_ = nullptr;
  // The objects the loader handed back, freed after the test.
  void* keep(void* x) { return kept_.keep(static_cast<object*>(x)); }
  static LoaderTest* current_;

 protected:

  TempPaths paths_;

 private:
  loader::Services saved_;
};

// Reads a patcher's "filename" attribute (empty when none).
std::string filename_of(void* patcher);
// The patcher's "arguments" as text.
std::string arguments_of(void* patcher);

}  // namespace zub::test
