// Patches of built-in objects read from .zubpat documents through the document loader, which makes
// their boxes from the box text, joins the cords and runs the loadbang pass; what they print is
// checked on the console as rows "name | text" ("err" marks errors). Each document starts itself
// with a loadbang, so loading it is the whole run.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/files/pathnames.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "loader/loader.h"
#include "objects/services.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "tests/objects/objects_fixture.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

class DocumentsTest : public PatcherTest {
 protected:
  // Loads a document of tests/objects/data as a file opened from its folder would be; the
  // patcher is freed after the test.
  t_jpatcher* load(const std::string& name) {
    const std::string full = std::string(ZUB_OBJECTS_DATA) + "/" + name + ".zubpat";
    int16_t path = 0;
    char filename[MAX_PATH_CHARS] = {};
    if (path_frompathname(full.c_str(), &path, filename) != 0) {
      ADD_FAILURE() << "no such fixture " << full;
      return nullptr;
    }
    return kept_.keep(static_cast<t_jpatcher*>(fileload(filename, path)));
  }
};

TEST_F(DocumentsTest, LoadedPatchesPrintTheirRows) {
  const struct {
    const char* document;
    std::vector<std::string> rows;
  } cases[] = {
      {"trigger_loadbang", {"print | 0", "print | bang"}},
      {"trigger_constants", {"print | foo ", "print | 2.500000", "print | 3"}},
      {"trigger_pack", {"print | 1 7. foo"}},
      {"pack_unpack", {"print | foo ", "print | 2.000000", "print | 1"}},
      {"route_matches", {"print | bang", "print | bang", "print | 1"}},
      {"route_floats", {"reject | 1.000000", "match | 2"}},
      {"operators", {"print | 7", "print | inf"}},
      {"send_receive", {"b | 42", "a | 42"}},
      {"grab", {"print | 6"}},
      {"error_int",
       {"err int | missing or incorrect arguments to send",
        "e | error int: missing or incorrect arguments to send"}},
      {"nested", {"inner | bang", "outer | bang", "top | bang"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    console_.clear();
    EXPECT_NE(load(c.document), nullptr);
    EXPECT_EQ(rows(console_), c.rows);
    kept_.free_all();
  }
}

TEST_F(DocumentsTest, BoxWhoseObjectRefusesItsArgumentsKeepsAPlaceholder) {
  t_jpatcher* p = load("int_only");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(rows(console_), std::vector<std::string>{"err newobj | int only"});
  // The box stays, holding the placeholder instead of an operator.
  t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(jbox_get_object(b), nullptr);
  EXPECT_STREQ(object_classname(jbox_get_object(b))->name, "jbogus");
}

// A select made from box text ("sel 3") through the creator of old object boxes.
TEST_F(DocumentsTest, SelectTruncatesTheFloatItIsGiven) {
  ASSERT_NE(load("select_float"), nullptr);
  EXPECT_EQ(rows(console_), std::vector<std::string>{"print | bang"});
}

TEST_F(DocumentsTest, CommandShiftHeldSilencesTheLoadbangPass) {
  HookGuard keys(zub::app_services().modifiers_now, +[] { return long(256 | 512); });
  ASSERT_NE(load("nested"), nullptr);
  EXPECT_EQ(rows(console_), std::vector<std::string>{});
}

TEST_F(DocumentsTest, AnOperatorNamesItselfInItsOutletHelpFromItsBoxText) {
  t_jpatcher* p = load("operators");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> helps;
  for (object* b = jpatcher_get_firstobject(p); b;
       b = jbox_get_nextobject(reinterpret_cast<t_jbox*>(b))) {
    object* o = jbox_get_object(reinterpret_cast<t_jbox*>(b));
    symbol* cls = o ? object_classname(o) : nullptr;
    if (!cls || (std::string(cls->name) != "+" && std::string(cls->name) != "/")) continue;
    char text[512] = {0};
    object_method(o, gensym("assist"), b, 2L, 0L, text);
    helps.push_back(text);
  }
  std::sort(helps.begin(), helps.end());
  EXPECT_EQ(helps, (std::vector<std::string>{"Result = Left + Right", "Result = Left / Right"}));
}

TEST_F(DocumentsTest, DocumentsLoadedWhileSuspendedRunInLoadOrderOnResume) {
  loadbang_suspend();
  ASSERT_NE(load("grab"), nullptr);
  ASSERT_NE(load("trigger_pack"), nullptr);
  EXPECT_EQ(rows(console_), std::vector<std::string>{});
  loadbang_resume();
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"print | 6", "print | 1 7. foo"}));
}

}  // namespace
}  // namespace zub::test
