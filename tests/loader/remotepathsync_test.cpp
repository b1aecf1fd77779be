// Search-path synchronisation with a peer: changes here are told once per top folder, changes
// the peer asks for are not told back, and the peer can read the whole list.
#include "loader/remotepathsync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/service_defaults.h"

namespace {

// The send double is a lambda without captures, so it can't reach the fixture and records here
// instead. The list outlives a test, which is why SetUp empties it.
std::vector<std::string> g_sent;
// It has to be non-null, because the lookup double answers nullptr for a name it does not know.
object* g_peer = reinterpret_cast<object*>(&g_sent);  // any address: the peer is only named

class PathSync : public zub::test::LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    remotezubpathsync_initclass();
    // The table is reached by reference and outlives the test, so a copy is kept for TearDown to
    // put back.
    saved_ = zub::loader::remote_services();
    auto& r = zub::loader::remote_services();
    // Only "peer" resolves. The last test passes "nobody" to get the nullptr of a peer that can't
    // be found.
    r.lookup = [](symbol*, symbol* id) -> object* { return id == gensym("peer") ? g_peer : nullptr; };
    // Flattens a message to one line of selector and arguments, such as "addpath <folder>/lib 1".
    // An argument that is not a symbol is read as an integer.
    r.send = [](object*, symbol* s, long argc, atom* argv) {
      std::string line = s->name;
      for (long i = 0; i < argc; ++i)
        line += " " + (argv[i].type == ATYPE_SYMBOL ? std::string(atom_getsym(argv + i)->name)
                                                    : std::to_string(atom_getlong(argv + i)));
      g_sent.push_back(line);
    };
    // Emptied before the object is made, so a message sent during its construction would also show
    // up in the tests' counts.
    g_sent.clear();
    paths_.mkdir("lib/a");
    paths_.mkdir("lib/b");
    paths_.mkdir("other");
    atom name = zub::test::asym("peer");
    sync_ = static_cast<object*>(object_new_typed(gensym("nobox"), gensym("remotezubpathsync"), 1,
                                                  &name));
    ASSERT_NE(sync_, nullptr);
  }
  // The folders leave the search path while the object and the doubles are still in place, so a
  // late notice lands in g_sent and not in the real service. The services go back only after the
  // object is freed.
  void TearDown() override {
    path_removenamed(PATH_WHICH_SEARCH, paths_.path("lib").c_str());
    path_removenamed(PATH_WHICH_SEARCH, paths_.path("other").c_str());
    if (sync_) object_free(sync_);
    zub::loader::remote_services() = saved_;
    LoaderTest::TearDown();
  }
  long request(const char* selector, std::vector<atom> args, atom* rv = nullptr) {
    atom r;
    // 99 is neither of the results the tests expect, 0 and -1, so a call that leaves the atom
    // untouched fails the comparison.
    atom_setlong(&r, 99);
    object_method_typed(sync_, gensym(selector), long(args.size()), args.data(), rv ? rv : &r);
    return atom_getlong(rv ? rv : &r);
  }
  // The reply is an atomarray of flat pairs, path then flag, and each pair becomes one "path flag"
  // string. The caller owns the array: the strings are copied out before it is freed. A reply that
  // is no object gives an empty list.
  std::vector<std::string> all_paths() {
    atom rv{};
    object_method_typed(sync_, gensym("getallpaths"), 0, nullptr, &rv);
    std::vector<std::string> out;
    if (rv.type != ATYPE_OBJECT) return out;
    auto* a = static_cast<atomarray*>(atom_getobj(&rv));
    long ac = 0;
    atom* av = nullptr;
    atomarray_getatoms(a, &ac, &av);
    // Only the test's own folders: the test program's search list holds others.
    for (long i = 0; i + 1 < ac; i += 2)
      if (std::string(atom_getsym(av + i)->name).find(paths_.folder()) != std::string::npos)
        out.push_back(std::string(atom_getsym(av + i)->name) + " " + std::to_string(atom_getlong(av + i + 1)));
    object_free(a);
    return out;
  }

  object* sync_ = nullptr;
  zub::loader::RemoteServices saved_;
};

// Cuts s to the length of tail, or returns it whole when it is shorter, so a failed comparison
// still prints what was there.
std::string ends(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() ? s.substr(s.size() - tail.size()) : s;
}

TEST_F(PathSync, ALocalRecursiveFolderReachesThePeerOnceAsItsTopFolder) {
  // "lib" holds "a" and "b" and is added recursively, yet only one message may go out.
  path_addnamed(PATH_WHICH_SEARCH, paths_.path("lib").c_str(), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(g_sent[0].rfind("addpath ", 0), 0u);
  EXPECT_EQ(ends(g_sent[0], "/lib 1"), "/lib 1") << g_sent[0];
  path_removenamed(PATH_WHICH_SEARCH, paths_.path("lib").c_str());
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(ends(g_sent[1], "/lib 0"), "/lib 0") << g_sent[1];
  EXPECT_EQ(g_sent[1].rfind("removepath ", 0), 0u);
}

TEST_F(PathSync, ThePeersRequestsAreCarriedOutAndNotToldBack) {
  using zub::test::asym;
  using zub::test::along;
  EXPECT_EQ(request("addpath", {}), -1);
  EXPECT_EQ(request("addpath", {asym(paths_.path("lib").c_str()), along(1)}), 0);
  // Arguments are read in pairs. The trailing "odd" has no flag to go with it: the request still
  // succeeds and nothing is added for it, as the count of two below shows.
  EXPECT_EQ(request("addpaths", {asym(paths_.path("other").c_str()), along(0), asym("odd")}), 0);
  // The streamed front() is evaluated only when the check fails, and then the list has an element.
  EXPECT_TRUE(g_sent.empty()) << g_sent.front();
  // One pair per top folder, though the recursive build added its sub-folders too.
  std::vector<std::string> all = all_paths();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(ends(all[0], "/lib 1"), "/lib 1") << all[0];
  EXPECT_EQ(ends(all[1], "/other 0"), "/other 0") << all[1];
  EXPECT_EQ(request("removepath", {asym(paths_.path("lib").c_str())}), 0);
  EXPECT_EQ(request("removepath", {}), -1);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(all_paths().size(), 1u);
}

TEST_F(PathSync, WithoutAPeerOrAfterTheObjectGoesNothingIsSent) {
  object_free(sync_);
  // TearDown frees whatever sync_ holds, so the freed pointer must not stay here.
  sync_ = nullptr;
  EXPECT_EQ(zub::loader::remotezubpathsync_current(), nullptr);
  path_addnamed(PATH_WHICH_SEARCH, paths_.path("other").c_str(), 0);
  EXPECT_TRUE(g_sent.empty());
  atom nobody = zub::test::asym("nobody");
  sync_ = static_cast<object*>(object_new_typed(gensym("nobox"), gensym("remotezubpathsync"), 1,
                                                &nobody));
  path_addnamed(PATH_WHICH_SEARCH, paths_.path("lib").c_str(), 0);
  EXPECT_TRUE(g_sent.empty()) << "a peer that cannot be reached makes the notice a no-op";
  EXPECT_TRUE(zub::test::entries_without_default<zub::loader::RemoteServices>().empty());
}

}  // namespace
