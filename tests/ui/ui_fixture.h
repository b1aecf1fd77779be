// What the tests of the patcher view and the popups share: the patcher classes and the built-in
// objects (tests/patcher), the view class with its hooks into the patcher library, the recording
// doubles of the components and windows, documents from tests/ui/data, and the console as
// "name | text" with the names read when each row is posted (the posting object may be gone
// by the time the test looks).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "patcher/records.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/ui/recording_parts.h"
#include "ui/patcherview/patcherview.h"

namespace zub::test {

// Builds the view, drag and hint classes once.
void init_ui();
// A box class "comment" with a text field, when the program has none yet.
void ensure_comment_class();

// Console rows "name | text" as they were posted, while alive.
class NamedConsole {
 public:
  NamedConsole();
  ~NamedConsole();
  NamedConsole(const NamedConsole&) = delete;
  NamedConsole& operator=(const NamedConsole&) = delete;
  std::vector<std::string> rows() const;
  void clear();

 private:
  void (*saved_)(object*, int, int, const char*);
};

// A client attached to an object while it lives: the notices it hears, as the message name, and
// for "attr_modified" the name and the attribute's ("attr_modified visible").
class Listener {
 public:
  explicit Listener(void* watched);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool heard(const std::string& notice) const;
  std::vector<std::string> notices;
  // Called with each notice as it arrives.
  std::function<void(const std::string&)> on_notice;

 private:
  object* client_;
  void* watched_;
};

class ViewTest : public PatcherTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A document of tests/ui/data opened as a file would be (not kept: the test frees it, or
  // forgets it once a view has closed it).
  t_jpatcher* load(const std::string& name);
  // A patcher from the JSON text of its patcher dictionary, kept.
  t_jpatcher* patcher_from(const std::string& json);
  // A view made as the patcher makes one: [patcher] and then the atoms given.
  t_patcherview* make_view(t_jpatcher* p, const std::vector<atom>& more = {});
  // Sends a lifecycle message ("vis", "invis", "close" ...).
  static void* send(t_patcherview* v, const char* message, long arg = 0);

  PartsGuard parts_;
  NamedConsole named_;
};

}  // namespace zub::test
