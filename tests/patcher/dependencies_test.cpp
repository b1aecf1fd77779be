// The dependency cache and the declared dependencies of a patcher document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/box.h"
#include "patcher/dependencies.h"
#include "patcher/patcherdoc.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

using zub::patcher::DependencyEntry;
using zub::patcher::dependency_services;

// The entries the dependency-list double answers.
std::vector<DependencyEntry> g_entries;

// Ignores the patcher argument, so whichever patcher is written sees the same g_entries. The
// context pointer goes back to the callback untouched, as the service's caller expects.
void list_double(t_jpatcher*, void (*each)(void*, const DependencyEntry&), void* context) {
  for (const DependencyEntry& e : g_entries) each(context, e);
}

// The "patcher" dictionary of the document the patcher writes; the test frees `doc`.
dictionary* written(t_jpatcher* p, dictionary** doc) {
  *doc = dictionary_new();
  jpatcher_appendtodictionary(p, *doc);
  object* pd = nullptr;
  // The dictionary found here is part of *doc, so it must be read before the test frees the
  // document.
  dictionary_getdictionary(*doc, S("patcher"), &pd);
  return reinterpret_cast<dictionary*>(pd);
}

// The cache entries as "key=value ..." lines.
std::vector<std::string> cache_of(dictionary* pd) {
  std::vector<std::string> out;
  long n = 0;
  atom* av = nullptr;
  // A missing key gives the single line "(none)", while a key with an empty list gives an empty
  // vector. The tests rely on telling these two apart.
  if (dictionary_getatoms(pd, S("dependency_cache"), &n, &av) != ERR_NONE) return {"(none)"};
  for (long i = 0; i < n; ++i) {
    auto* e = reinterpret_cast<dictionary*>(av[i].value.w_obj);
    std::string line;
    long nk = 0;
    symbol** keys = nullptr;
    // The expected lines have name before bootpath, which is not alphabetical, so the keys must
    // come in the dictionary's own order.
    dictionary_getkeys_ordered(e, &nk, &keys);
    for (long k = 0; k < nk; ++k) {
      atom a;
      dictionary_getatom(e, keys[k], &a);
      if (!line.empty()) line += " ";
      // Symbols print by name and other atoms as integers, so an implicit flag of 1 reads
      // "implicit=1".
      line += std::string(keys[k]->name) + "=" +
              (a.type == ATYPE_SYMBOL ? std::string(a.value.w_sym->name)
                                      : std::to_string(atom_getlong(&a)));
    }
    dictionary_freekeys(e, nk, keys);
    out.push_back(line);
  }
  return out;
}

class DependenciesTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    // The list is a global and would otherwise carry one test's entries into the next.
    g_entries.clear();
  }
  // As a member, the guard exists before SetUp runs and lasts until the fixture is destroyed after
  // TearDown.
  HookGuard<decltype(dependency_services().dependency_list)> list_{
      dependency_services().dependency_list, &list_double};
};

// g_entries is empty here, so the top patcher writes the key with an empty list, while the
// subpatcher writes no key at all.
TEST_F(DependenciesTest, OnlyTopLevelPatchersWriteTheCache) {
  t_jpatcher* top = new_patcher();
  t_jpatcher* sub = add_subpatcher(top);
  dictionary* doc = nullptr;
  EXPECT_EQ(cache_of(written(top, &doc)), std::vector<std::string>{});
  object_free(doc);
  EXPECT_EQ(cache_of(written(sub, &doc)), std::vector<std::string>{"(none)"});
  object_free(doc);
}

TEST_F(DependenciesTest, FilesAreListedWithWhereTheyWereFound) {
  TempPaths support;
  TempPaths folder;
  support.write("lib.js", "");
  folder.write("song.mid", "");
  // Static, because a lambda turned into a plain function pointer cannot capture a local.
  static int16_t support_id = 0;
  support_id = support.id();
  HookGuard supportpath(file_services().path_getsupportpath,
                        +[]() -> int16_t { return support_id; });
  // This double succeeds for whichever file is asked about, so an entry without
  // patcherrelativepath was left without one by the cache writer, not by a failed lookup.
  HookGuard relative(dependency_services().relativepath,
                     +[](t_jpatcher*, const char*, char* out, long size) {
                       std::snprintf(out, size_t(size), "%s", "../rel");
                       return true;
                     });
  uint32_t midi = 0;
  fileformat_symtofiletype(S("Midi"), &midi);
  uint32_t text = 0;
  fileformat_symtofiletype(S("TEXT"), &text);
  uint32_t bundle = 0;
  fileformat_symtofiletype(S("iLaX"), &bundle);
  // Five entries go in and three come out. The last field decides the implicit key: song.mid with
  // 1 gets none, coll.txt with 0 gets implicit=1.
  g_entries = {
      {S("song.mid"), folder.id(), midi, 1},      // declared: bootpath and relative path
      {S("lib.js"), support.id(), text, 2},       // in the support folder: no relative path
      {S("nowhere.txt"), 0, text, 1},             // not found: left out
      {S("plugin.zbo"), folder.id(), bundle, 0},  // an external bundle: left to the externals
      {S("coll.txt"), 12, text, 0},               // in a collective: no path, implicit
  };
  t_jpatcher* p = new_patcher();
  p->p_path = folder.id();
  dictionary* doc = nullptr;
  // The entries are copied into strings here, so the document can be freed before the checks.
  std::vector<std::string> got = cache_of(written(p, &doc));
  object_free(doc);
  ASSERT_EQ(got.size(), 3u);
  // rfind with position 0 tests for a prefix. The rest of the bootpath depends on the temporary
  // folder and is not compared.
  EXPECT_EQ(got[0].rfind("name=song.mid bootpath=", 0), 0u) << got[0];
  EXPECT_NE(got[0].find(" patcherrelativepath=../rel type=Midi"), std::string::npos) << got[0];
  EXPECT_EQ(got[0].find("implicit"), std::string::npos);
  EXPECT_EQ(got[1].rfind("name=lib.js bootpath=TQ8:/", 0), 0u) << got[1];
  EXPECT_EQ(got[1].find("patcherrelativepath"), std::string::npos) << got[1];
  EXPECT_EQ(got[2], "name=coll.txt type=TEXT implicit=1");
}

// Three boxes of one class, two in the patcher and one in its subpatcher, must give a single
// entry. g_entries is empty, so that entry comes from the boxes alone.
TEST_F(DependenciesTest, ExternalsAreListedOncePerClass) {
  // The test box class stands in: it is marked as loaded from a folder for the test.
  zubclass* c = class_findbyname(S("box"), S(kTestBox));
  ASSERT_NE(c, nullptr);
  // The class outlives this test, so its path is put back at the end. The checks after this point
  // are EXPECTs, which carry on after a failure, so the restoring line is still reached.
  const int16_t saved = class_getpath(c);
  class_setpath(c, -2);
  t_jpatcher* p = new_patcher();
  add_at(p, 0, 0);
  add_at(p, 0, 50);
  t_jpatcher* sub = add_subpatcher(p);
  add_at(sub, 0, 0);
  dictionary* doc = nullptr;
  // Counted before the document is made, so the equal count after the free covers the document,
  // its patcher dictionary and the cache entries together.
  const long dictionaries = zub::dictionary_instance_count();
  EXPECT_EQ(cache_of(written(p, &doc)),
            std::vector<std::string>{"name=" + std::string(kTestBox) + ".zbo type=iLaX"});
  object_free(doc);
  EXPECT_EQ(zub::dictionary_instance_count(), dictionaries) << "the list's entries go with it";
  // A class shipped with the program is not listed.
  HookGuard property(dependency_services().class_property,
                     +[](zubclass*, symbol* s) -> symbol* {
                       return s == gensym("tq8factoryexternal") ? gensym("yes") : nullptr;
                     });
  EXPECT_EQ(cache_of(written(p, &doc)), std::vector<std::string>{});
  object_free(doc);
  class_setpath(c, saved);
}

TEST_F(DependenciesTest, DeclaredDependencies) {
  t_jpatcher* p = new_patcher();
  static int refreshed = 0;
  // The static keeps its value if the test is run again in the same process, so it is reset here.
  refreshed = 0;
  HookGuard update(dependency_services().updatedependencies, +[](t_jpatcher*) { ++refreshed; });
  uint32_t json = 0;
  fileformat_symtofiletype(S("JSON"), &json);
  EXPECT_EQ(jpatcher_adddependency(p, S("a.json"), json), 0);
  // Type 0 acts as a wildcard when looking for duplicates: a.json is already there as JSON, so
  // this add is refused.
  EXPECT_EQ(jpatcher_adddependency(p, S("a.json"), 0), -1);  // any type matches
  EXPECT_EQ(jpatcher_adddependency(p, S("b.txt"), 0), 0);
  EXPECT_EQ(jpatcher_adddependency(nullptr, S("c.txt"), 0), -1);
  EXPECT_EQ(jpatcher_getnumdependencies(p), 2);
  // Four adds were tried. The duplicate and the null patcher were refused and caused no refresh.
  EXPECT_EQ(refreshed, 2);  // once per record added
  // Both outputs start with values a failed lookup must overwrite, so the checks below prove that
  // index 5 of a list of 2 clears them.
  symbol* name = S("x");
  uint32_t type = 9;
  EXPECT_EQ(jpatcher_getdependencyat(p, 5, &name, &type), -1);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(type, 0u);
  ASSERT_EQ(jpatcher_getdependencyat(p, 0, &name, &type), 0);
  EXPECT_EQ(name, S("a.json"));
  EXPECT_EQ(type, json);
  dictionary* doc = nullptr;
  dictionary* pd = written(p, &doc);
  EXPECT_TRUE(dictionary_hasentry(pd, S("dependencies")));
  object_free(doc);
  // A patcher of a project leaves its dependencies to the project.
  p->p_project = reinterpret_cast<object*>(p);
  pd = written(p, &doc);
  // The field was pointed at the patcher itself just to be non-null, so it is cleared as soon as
  // the document is written.
  p->p_project = nullptr;
  EXPECT_FALSE(dictionary_hasentry(pd, S("dependencies")));
  object_free(doc);
}

}  // namespace
}  // namespace zub::test
