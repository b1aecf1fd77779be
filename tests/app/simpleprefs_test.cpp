// Simple preferences: read at start-up (empty when unreadable), written once per pass of new
// keys, and not on changes of keys they already had.
#include <string>

#include "kernel/files/atomicfile.h"
#include "app/simpleprefs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "tests/app/prefs_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

int g_simpleprefs_renames = 0;
int simpleprefs_counting_rename(const char* from, const char* to) {
  ++g_simpleprefs_renames;
  return ::rename(from, to);
}

TEST_F(PrefsTest, SimplePreferencesWriteOncePerPassOfNewKeys) {
  write_pref_file("zubsimplepreferences.json", R"({ "lessons" : { "done" : 3 } })");
  simpleprefs_init();
  dictionary* d = simpleprefs_dictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dictionary_getentrycount(d), 1);
  g_simpleprefs_renames = 0;
  HookGuard rename(atomicfile_calls().rename, &simpleprefs_counting_rename);
  dictionary_appendlong(d, gensym("lessons"), 4);  // a key it had: no write
  sched_dequeue();
  EXPECT_EQ(g_simpleprefs_renames, 0);
  dictionary_appendsym(d, gensym("snippets"), gensym("x"));
  dictionary_appendlong(d, gensym("collections"), 2);
  sched_dequeue();
  EXPECT_EQ(g_simpleprefs_renames, 1);
  const std::string text = read_pref_file("zubsimplepreferences.json");
  EXPECT_NE(text.find("\"snippets\" : \"x\""), std::string::npos);
  EXPECT_NE(text.find("\"collections\" : 2"), std::string::npos);
  // Other dictionaries gaining keys write nothing.
  dictionary* other = dictionary_new();
  dictionary_appendlong(other, gensym("k"), 1);
  object_free(other);
  sched_dequeue();
  EXPECT_EQ(g_simpleprefs_renames, 1);
}

TEST_F(PrefsTest, UnreadableSimplePreferencesStartEmpty) {
  write_pref_file("zubsimplepreferences.json", "{ broken");
  simpleprefs_init();
  ASSERT_NE(simpleprefs_dictionary(), nullptr);
  EXPECT_EQ(dictionary_getentrycount(simpleprefs_dictionary()), 0);
  EXPECT_EQ(read_pref_file("zubsimplepreferences.json"), "{ broken") << "nothing written yet";
}

}  // namespace
}  // namespace zub::test
