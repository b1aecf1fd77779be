// Dependency lists: what a patcher's files are, who caused each, silent investigation of patcher
// files, reuse on refresh, folders, file usage, packages, filters, and the patcher's
// "dependency" messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "loader/dependencylist.h"
#include "loader/loader.h"
#include "patcher/patcherdoc.h"
#include "patcher/records.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/service_defaults.h"

namespace {

using zub::fourcc;
using zub::test::LoaderTest;
using zub::test::patcher_doc;

class DependencyList : public LoaderTest {
 protected:
  // Runs before each test, so both installing calls have to bear being repeated.
  void SetUp() override {
    LoaderTest::SetUp();
    dependencylist_initclass();
    zub::loader::dependencylist_install_patchermessages();
  }
  t_jpatcher* load(const std::string& name) {
    auto* p = static_cast<t_jpatcher*>(keep(fileload(name.c_str(), paths_.id())));
    // Forgets the calls recorded during the load, so that a later count covers only what the
    // dependency list does itself.
    calls_.clear();
    return p;
  }
  // Hands the list to kept_, so no test frees it. A null patcher gives an empty list, which a test
  // can fill by hand.
  t_dependencylist* list(t_jpatcher* p) {
    return reinterpret_cast<t_dependencylist*>(kept_.keep(reinterpret_cast<object*>(dependencylist_new(p))));
  }
  // Keeps the list's own order, which several tests compare. Where the order is not the point they
  // go through sorted().
  static std::vector<std::string> names(t_dependencylist* l) {
    std::vector<std::string> out;
    for (long i = 0; i < dependencylist_getsize(l); ++i)
      out.push_back(dependencylist_getindex(l, i)->name->name);
    return out;
  }
  static std::vector<std::string> sources(t_dependency* d) {
    std::vector<std::string> out;
    // A name that was not found gives no sources, so a failed lookup shows as a mismatch and not
    // as a crash.
    if (d)
      for (symbol* s : d->sources) out.push_back(s->name);
    return out;
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  static t_dependency* named(t_dependencylist* l, const char* name) {
    // No types are given, so the name has to match in full, suffix included.
    return dependencylist_getnamed(l, gensym(name), nullptr, 0);
  }
  // Takes a recorded "clearqueue" as the sign that a patcher file was loaded for investigation.
  // The tests ask for none or for at least one, not for an exact number.
  int loads() const {
    return int(std::count(calls_.begin(), calls_.end(), std::string("clearqueue")));
  }
};

TEST_F(DependencyList, AnAbstractionUsedManyTimesIsOneDependencyWithEachPatcherAsSource) {
  paths_.write("abs.zubpat", patcher_doc());
  paths_.write("one.zubpat", patcher_doc({"abs", "abs", "abs"}));
  t_dependencylist* l = list(load("one.zubpat"));
  // Three boxes of the same abstraction make one entry, and the patcher that holds them is its
  // source once, not three times.
  EXPECT_EQ(names(l), std::vector<std::string>{"abs.zubpat"});
  EXPECT_EQ(sources(named(l, "abs.zubpat")), std::vector<std::string>{"one.zubpat"});
  // The name without its suffix finds it through the type's suffixes.
  const uint32_t json = fourcc("JSON");
  // Given the JSON type, the lookup also tries the name with that type's suffixes. It returns the
  // very entry the full name finds; without a type the bare name finds nothing.
  EXPECT_EQ(dependencylist_getnamed(l, gensym("abs"), &json, 1), named(l, "abs.zubpat"));
  EXPECT_EQ(dependencylist_getnamed(l, gensym("abs"), nullptr, 0), nullptr);

  paths_.write("b1.zubpat", patcher_doc({"abs"}));
  paths_.write("b2.zubpat", patcher_doc({"abs"}));
  paths_.write("b3.zubpat", patcher_doc({"abs"}));
  paths_.write("top.zubpat", patcher_doc({"b1", "b2", "b3"}));
  t_dependencylist* all = list(load("top.zubpat"));
  // In the patcher's box order; compared sorted.
  EXPECT_EQ(sorted(names(all)),
            (std::vector<std::string>{"abs.zubpat", "b1.zubpat", "b2.zubpat", "b3.zubpat"}));
  // The abstraction is reached through each of the three, and each adds itself as a source.
  // top.zubpat uses it only through them and is not among its sources.
  EXPECT_EQ(sorted(sources(named(all, "abs.zubpat"))),
            (std::vector<std::string>{"b1.zubpat", "b2.zubpat", "b3.zubpat"}));
  EXPECT_EQ(sources(named(all, "b2.zubpat")), std::vector<std::string>{"top.zubpat"});
}

TEST_F(DependencyList, ADeclaredPatcherFileIsInvestigatedWithoutItsLoadbang) {
  paths_.write("abs.zubpat", patcher_doc());
  paths_.write("inner.zubpat", patcher_doc({"abs"}));
  paths_.write("top.zubpat", patcher_doc());
  t_jpatcher* p = load("top.zubpat");
  // A declared file has no box in the patcher, so loading top.zubpat does not load it. The list
  // has to open the file itself to learn that it uses abs.zubpat.
  jpatcher_adddependency(p, gensym("inner.zubpat"), 0);
  // Cleared again so that calls_ covers the building of the list alone.
  calls_.clear();
  t_dependencylist* l = list(p);
  // The declared file comes first, followed by what it was found to use.
  EXPECT_EQ(names(l), (std::vector<std::string>{"inner.zubpat", "abs.zubpat"}));
  t_dependency* inner = named(l, "inner.zubpat");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->flags & DEPENDENCY_FLAG_EXPLICIT, DEPENDENCY_FLAG_EXPLICIT);
  EXPECT_NE(inner->moddate, 0);
  EXPECT_GT(inner->size, 0);
  EXPECT_EQ(sources(named(l, "abs.zubpat")), std::vector<std::string>{"inner.zubpat"});
  // rfind from position 0 matches only at the start, so any recorded call that begins with
  // "loadbang" fails the test.
  for (const std::string& c : calls_) EXPECT_EQ(c.rfind("loadbang", 0), std::string::npos) << c;
  EXPECT_GE(loads(), 1) << "what the investigated patcher queued is dropped";
  // Back at 0 once the list is built. A count left above that would go on holding back the
  // loadbangs of patchers opened later.
  EXPECT_EQ(zub::loader::loadbang_suspendcount(), 0);
}

TEST_F(DependencyList, ARefreshReusesUnchangedPatcherFilesAndReloadsChangedOnes) {
  paths_.write("abs.zubpat", patcher_doc());
  paths_.write("inner.zubpat", patcher_doc({"abs"}));
  paths_.write("top.zubpat", patcher_doc());
  t_jpatcher* p = load("top.zubpat");
  jpatcher_adddependency(p, gensym("inner.zubpat"), 0);
  t_dependencylist* l = list(p);
  calls_.clear();
  dependencylist_refresh(l);
  EXPECT_EQ(loads(), 0) << "an unchanged file is not loaded again";
  EXPECT_EQ(names(l), (std::vector<std::string>{"inner.zubpat", "abs.zubpat"}));
  // The reused file still brings along the entries found inside it, with their source, although it
  // was not opened again.
  EXPECT_EQ(sources(named(l, "abs.zubpat")), std::vector<std::string>{"inner.zubpat"});

  // Saved again (a new date): loaded and walked again, now without the abstraction.
  paths_.write("inner.zubpat", patcher_doc());
  uint32_t date = 0;
  ASSERT_EQ(path_getfilemoddate("inner.zubpat", paths_.id(), &date), 0);
  // Both writes can fall within the same second, which would leave the date equal and the file
  // apparently unchanged. Ten more makes the difference certain.
  ASSERT_EQ(path_setfilemoddate("inner.zubpat", paths_.id(), date + 10), 0);
  calls_.clear();
  dependencylist_refresh(l);
  EXPECT_GE(loads(), 1);
  // abs.zubpat is gone because its only source no longer uses it.
  EXPECT_EQ(names(l), std::vector<std::string>{"inner.zubpat"});
}

TEST_F(DependencyList, AFolderListsItsFilesUntilTheyAreNamedOtherwise) {
  paths_.mkdir("media/sub");
  paths_.write("media/a.txt", "a");
  paths_.write("media/b.txt", "b");
  paths_.write("media/.hidden", "h");
  // Folders are found by name in the search list.
  path_addnamed(PATH_WHICH_SEARCH, paths_.path("media").c_str(), 0);
  paths_.write("top.zubpat", patcher_doc());
  t_jpatcher* p = load("top.zubpat");
  jpatcher_adddependency(p, gensym("media"), fourcc("fold"));
  t_dependencylist* l = list(p);
  // The folder is an entry of its own and its files follow it. The file whose name starts with a
  // dot is left out.
  EXPECT_EQ(names(l), (std::vector<std::string>{"media", "a.txt", "b.txt"}));
  t_dependency* a = named(l, "a.txt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->flags, DEPENDENCY_FLAG_FROMONLYFOLDER);
  EXPECT_EQ(sources(a), std::vector<std::string>{"media"});
  // The list holds three entries, and without the folder itself a.txt and b.txt remain.
  EXPECT_EQ(dependencylist_getfilteredsize(l, 0), 2) << "a found folder is not counted";

  // Reported through the file-usage messages: no longer only a folder's file.
  atom args[2] = {zub::test::along(1), zub::test::asym("a.txt")};
  object_method_typed(l, gensym("addfilename"), 2, args, nullptr);
  // The same entry is still in place: its folder-only flag is replaced by the file-usage flag, and
  // the size of 3 below shows that no second entry was made.
  EXPECT_EQ(a->flags, DEPENDENCY_FLAG_FILEUSAGE);
  EXPECT_EQ(dependencylist_getsize(l), 3);
  // Undoes the path_addnamed above, so the folder does not stay in the search list for later
  // tests.
  path_removenamed(PATH_WHICH_SEARCH, paths_.path("media").c_str());
}

// The name index grows many times over a list of thousands: every name still finds its own
// dependency, a name given again is the same dependency, and sources stay in order, once each.
TEST_F(DependencyList, ALargeListFindsEveryNameOnceWithItsSourcesInOrder) {
  t_dependencylist* l = list(nullptr);
  // None of these names was written to disk; the list takes them all the same.
  const uint32_t fold = fourcc("fold");
  constexpr int kNames = 5000;
  std::vector<t_dependency*> made;
  for (int i = 0; i < kNames; ++i) {
    symbol* name = gensym(("indexed" + std::to_string(i)).c_str());
    made.push_back(dependencylist_adddependency(l, name, 0, &fold, 1, 0, gensym("first"), 1));
  }
  ASSERT_EQ(dependencylist_getsize(l), kNames);
  for (int i = 0; i < kNames; ++i) {
    symbol* name = gensym(("indexed" + std::to_string(i)).c_str());
    // Compares pointers, not names: by name and by index the list has to return the very object it
    // handed out when the entry was made, however much the index has grown since.
    ASSERT_EQ(dependencylist_getnamed(l, name, nullptr, 0), made[size_t(i)]) << i;
    ASSERT_EQ(dependencylist_getindex(l, i), made[size_t(i)]);
  }
  // The names run from 0 to 4999, so this is the first one never added.
  EXPECT_EQ(dependencylist_getnamed(l, gensym("indexed5000"), nullptr, 0), nullptr);
  symbol* again = gensym("indexed17");
  // The entry starts with the source "first". "second" is appended, "first" is already there,
  // "third" is appended and the repeated "second" changes nothing, which leaves first, second,
  // third.
  for (const char* src : {"second", "first", "third", "second"})
    EXPECT_EQ(dependencylist_adddependency(l, again, 0, &fold, 1, 0, gensym(src), 1), made[17]);
  EXPECT_EQ(dependencylist_getsize(l), kNames);
  EXPECT_EQ(sources(made[17]), (std::vector<std::string>{"first", "second", "third"}));
  // The neighbouring entry shows that the added sources went to the one dependency only.
  EXPECT_EQ(sources(made[18]), std::vector<std::string>{"first"});
}

TEST_F(DependencyList, FileUsagePackagesAndTheCollectiveFilter) {
  paths_.write("used.txt", "x");
  paths_.write("top.zubpat", patcher_doc());
  t_jpatcher* p = load("top.zubpat");
  t_dependencylist* l = list(p);
  ASSERT_EQ(dependencylist_getsize(l), 0);

  binbuf* b = binbuf_new();
  // An array and not a literal, because binbuf_text takes a pointer to a writable char pointer.
  // The separate h gives it one, and the size less one leaves out the closing zero.
  char text[] = "#CX addfilename 1 used.txt; #CX addpackage kit top.zubpat; #CX addpackage kit x;";
  char* h = text;
  binbuf_text(b, &h, long(sizeof text - 1));
  symbol* cx = gensym("#CX");
  // Each message in the text goes to whatever its first symbol is bound to, so #CX stands for the
  // list during the evaluation. It is cleared afterwards, so that the symbol does not keep
  // pointing at a list that is later freed.
  cx->thing = l;
  binbuf_eval(b, 0, nullptr, nullptr);
  cx->thing = nullptr;
  object_free(b);
  // Two addpackage messages name "kit" with different second arguments and still make a single
  // entry.
  EXPECT_EQ(names(l), (std::vector<std::string>{"used.txt", "kit"}));
  EXPECT_EQ(named(l, "used.txt")->flags, DEPENDENCY_FLAG_FILEUSAGE);
  // The message gave only a name; the list found the folder by itself.
  EXPECT_EQ(named(l, "used.txt")->path, paths_.id());
  EXPECT_EQ(named(l, "kit")->type, long(fourcc("pkg@")));
  EXPECT_EQ(named(l, "kit")->flags, DEPENDENCY_FLAG_PACKAGE);

  // Externals marked as shipped leave collectives with flag 1; marked excluded, always.
  t_dependency* ext = dependency_new(gensym("shipped.zbo"), long(fourcc("iLaX")));
  t_dependency* excl = dependency_new(gensym("private.zbo"), long(fourcc("iLaX")));
  // Made by hand and not part of the list, so the fixture has to keep them.
  kept_.keep(reinterpret_cast<object*>(ext));
  kept_.keep(reinterpret_cast<object*>(excl));
  // Answers in place of real bundles: each external says yes to one property only, so either mark
  // is tested without the other.
  zub::test::HookGuard guard(zub::loader::dependencylist_services().bundle_property,
                             +[](symbol* f, symbol* prop) -> symbol* {
                               if (f == gensym("shipped.zbo") && prop == gensym("tq8factoryexternal"))
                                 return gensym("yes");
                               if (f == gensym("private.zbo") &&
                                   prop == gensym("tq8excludefromcollectives"))
                                 return gensym("yes");
                               return nullptr;
                             });
  EXPECT_EQ(dependencylist_isexcludedfromcollective(ext, 0), 0);
  EXPECT_EQ(dependencylist_isexcludedfromcollective(ext, 1), 1);
  EXPECT_EQ(dependencylist_isexcludedfromcollective(excl, 0), 1);
  // Flag 1 does not touch this entry, which is a text file and no external.
  EXPECT_EQ(dependencylist_isexcludedfromcollective(named(l, "used.txt"), 1), 0);
  EXPECT_TRUE(zub::test::entries_without_default<zub::loader::DependencyListServices>().empty());
}

TEST_F(DependencyList, ThePatcherDependencyMessages) {
  paths_.write("top.zubpat", patcher_doc());
  paths_.write("abs.zubpat", patcher_doc());
  t_jpatcher* p = load("top.zubpat");
  auto send = [&](std::vector<atom> args) {
    object_method_typed(p, gensym("dependency"), long(args.size()), args.data(), nullptr);
  };
  auto atoms = [](auto... a) {
    std::vector<atom> v;
    auto one = [&](auto x) {
      // Decided at compile time, because a branch meant for the other type would not compile.
      // atoms("removeat", 2) thus becomes a symbol followed by a long.
      if constexpr (std::is_integral_v<decltype(x)>)
        v.push_back(zub::test::along(int32_t(x)));
      else
        v.push_back(zub::test::asym(x));
    };
    (one(a), ...);
    return v;
  };
  send(atoms("add", "abs.zubpat"));
  send(atoms("add", "notes.txt"));
  send(atoms("addfolder", "media"));
  // Declared a second time; the dump below still shows the name once, in its first place.
  send(atoms("add", "abs.zubpat"));
  send(atoms("add", "extra.txt"));
  console_.clear();
  send(atoms("dump"));
  EXPECT_EQ(console_.texts(),
            (std::vector<std::string>{"patcher dependencies:", "  abs.zubpat (JSON)",
                                      "  notes.txt (TEXT)", "  media (fold)",
                                      "  extra.txt (TEXT)"}));
  send(atoms("remove", "notes.txt"));
  // Indexes count from 0. With notes.txt gone the entries are abs.zubpat, media and extra.txt, so
  // 2 removes extra.txt; 9 lies past the end and changes nothing.
  send(atoms("removeat", 2));
  send(atoms("removeat", 9));
  console_.clear();
  send(atoms("dump"));
  EXPECT_EQ(console_.texts(), (std::vector<std::string>{"patcher dependencies:",
                                                        "  abs.zubpat (JSON)", "  media (fold)"}));
  send(atoms("clear"));
  console_.clear();
  send(atoms("dump"));
  EXPECT_EQ(console_.texts(), std::vector<std::string>{"patcher dependencies:"});

  console_.clear();
  send(atoms("dumpall"));
  EXPECT_EQ(console_.texts(), std::vector<std::string>{"dependencies: 0 total\n"});
  // dumpall leaves the computed list on the patcher, where it stays until cleardependencylist
  // drops it.
  EXPECT_NE(p->p_computeddependencies, nullptr) << "the list is kept";
  send(atoms("cleardependencylist"));
  EXPECT_EQ(p->p_computeddependencies, nullptr);

  send(atoms("add", "abs.zubpat"));
  console_.clear();
  send(atoms("dumpall"));
  std::vector<std::string> t = console_.texts();
  // One row with the total and six for the only entry.
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[1], "  name=abs.zubpat\n");
  EXPECT_EQ(t[3], "    flags=DEPENDENCY_FLAG_EXPLICIT\n");
  // Only the start is compared, since the date differs from run to run.
  EXPECT_EQ(t[4].rfind("    diskfilemodtime=", 0), 0u);
  EXPECT_EQ(t[6], "    sources=[top.zubpat]\n");
  // Commands that lack their argument, or are unknown, do nothing.
  send(atoms("remove"));
  send(atoms(7));
  // An empty message, without even a command word, has to pass without effect too.
  send({});
  // The abs.zubpat added last is still declared, so "remove" without a name took nothing away.
  EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
}

}  // namespace
