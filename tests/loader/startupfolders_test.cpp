// The start-up folders: what they hold is loaded in listing order, depth first, with "disabled"
// passed over; package folders are not recursed; "//" names the program object while a file
// loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/files/pathtable.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "loader/services.h"
#include "loader/startupfolders.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/hook_guard.h"

namespace {

using zub::test::HookGuard;
using zub::test::LoaderTest;
using zub::test::patcher_doc;

// Stands in for the program object: records every message it gets.
struct Program {
  object ob;
};
std::vector<std::string> g_heard;
void* program_anything(Program*, symbol* s, long, atom*) {
  g_heard.push_back(s->name);
  return nullptr;
}
zubclass* program_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("startupprogram", nullptr, nullptr, sizeof(Program), nullptr, 0);
    class_addmethod(k, zub::to_method(&program_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

class StartupFolders : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    g_heard.clear();
    program_ = object_alloc(program_class());
    saved_zub_ = gensym("zub")->thing;
    saved_comment_ = gensym("//")->thing;
    gensym("zub")->thing = program_;
    gensym("//")->thing = &marker_;
  }
  void TearDown() override {
    gensym("zub")->thing = saved_zub_;
    gensym("//")->thing = saved_comment_;
    object_free(program_);
    LoaderTest::TearDown();
  }
  // The path id of a folder inside the private folder ("a/b" is found a step at a time).
  int16_t folder(const std::string& name) {
    paths_.mkdir(name);
    int16_t id = paths_.id();
    size_t from = 0;
    while (from <= name.size()) {
      size_t to = name.find('/', from);
      if (to == std::string::npos) to = name.size();
      const std::string part = name.substr(from, to - from);
      int16_t next = 0;
      EXPECT_EQ(path_getpath(id, part.c_str(), &next), 0) << name;
      id = next;
      from = to + 1;
    }
    return id;
  }

  void* program_ = nullptr;
  void* saved_zub_ = nullptr;
  void* saved_comment_ = nullptr;
  int marker_ = 0;
};

TEST_F(StartupFolders, ItemsLoadInOrderDepthFirstAndDisabledIsPassedOver) {
  for (const char* sub : {"init/b/disabled", "init/disabled"}) paths_.mkdir(sub);
  paths_.write("init/a.txt", "zub one;\n// two;\n");
  paths_.write("init/b/c.txt", "zub three;");
  paths_.write("init/b/disabled/x.txt", "zub never;");
  paths_.write("init/disabled/y.txt", "zub never;");
  paths_.write("init/d.txt", "zub four;");
  paths_.write("init/e.zubpat", patcher_doc());
  paths_.write("init/notes.md", "zub never;");
  paths_.write("init/words.txt", "not a message file");
  std::vector<std::string> externals;
  static std::vector<std::string>* s_externals = &externals;
  HookGuard<int32_t (*)(const char*, int16_t, symbol*)> load{
      zub::loader::services().external_load,
      [](const char* name, int16_t, symbol* objectname) -> int32_t {
        s_externals->push_back(std::string(name) + " as " + objectname->name);
        return 0;
      }};
  paths_.write("init/thing.zbo", "");

  startup_doload(folder("init"));
  EXPECT_EQ(g_heard, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(gensym("//")->thing, &marker_) << "the binding of \"//\" is given back";
  EXPECT_EQ(externals, (std::vector<std::string>{"thing.zbo as thing"}));
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "loadbang e.zubpat"), 1);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "jed words.txt"), 0)
      << "a start-up file that is not a message file is not shown as text";
  // The patcher a start-up file made stays open, as a window would.
  ASSERT_NE(last_loadbang_, nullptr);
  keep(last_loadbang_);
}

TEST_F(StartupFolders, PackageFoldersAreNotRecursedAndAMissingFolderIsNothing) {
  for (const char* sub : {"pkg1/init/more", "pkg2/init"}) paths_.mkdir(sub);
  paths_.write("pkg1/init/a.txt", "zub one;");
  paths_.write("pkg1/init/more/b.txt", "zub never;");
  paths_.write("pkg2/init/c.txt", "zub two;");
  static std::vector<int16_t> s_ids;
  static std::string s_asked;
  s_ids = {folder("pkg1/init"), folder("pkg2/init")};
  s_asked.clear();
  HookGuard<long (*)(const char*, int16_t*, long)> list{
      zub::loader::services().packages_subpaths,
      [](const char* name, int16_t* paths, long most) -> long {
        s_asked = name;
        for (long i = 0; i < most && i < long(s_ids.size()); ++i) paths[i] = s_ids[size_t(i)];
        return long(s_ids.size());
      }};
  startup_load_from_packages("init");
  EXPECT_EQ(s_asked, "init");
  EXPECT_EQ(g_heard, (std::vector<std::string>{"one", "two"}));

  g_heard.clear();
  startup_load("no such start-up folder");
  EXPECT_TRUE(g_heard.empty());
}

}  // namespace
