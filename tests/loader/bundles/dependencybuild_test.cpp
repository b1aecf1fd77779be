// Building a collective from a patcher's dependency list: the collective made from a patcher, an
// abstraction it uses and a plug-in that abstraction holds opens and runs where none of those
// files can be found on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "loader/dependencylist.h"
#include "loader/loader.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "tests/loader/bundles/bundle_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// A document whose boxes are object boxes with the texts given.
std::string objects_doc(const std::vector<std::string>& texts) {
  std::string boxes;
  for (const std::string& t : texts) {
    if (!boxes.empty()) boxes += ",\n";
    boxes += "{\"box\": {\"zubclass\": \"newobj\", \"text\": \"" + t +
             "\", \"patching_rect\": [10.0, 10.0, 80.0, 22.0]}}";
  }
  return "{\"patcher\": {\"fileversion\": 1, \"rect\": [0.0, 0.0, 400.0, 300.0], "
         "\"description\": \"an abstraction made by the dependency build test, long enough to be "
         "recognised as a patcher by its first bytes, which are read before it is parsed\", "
         "\"boxes\": [" + boxes + "], \"lines\": []}}";
}

// The object of the first box of the patcher, and the subpatcher of a box's object.
object* first_object(void* p) {
  object* b = p ? jpatcher_get_firstobject(static_cast<t_jpatcher*>(p)) : nullptr;
  return b ? jbox_getobject(reinterpret_cast<t_jbox*>(b)) : nullptr;
}
void* subpatcher_of(object* o) {
  long index = 0;
  return o ? object_subpatcher(o, &index, nullptr) : nullptr;
}

class DependencyBuild : public BundleTest {
 protected:
  void SetUp() override {
    BundleTest::SetUp();
    xpcoll_init();
    dependencylist_initclass();
  }
};

TEST_F(DependencyBuild, ACollectiveOfAPatcherItsAbstractionAndAPlugInRunsAlone) {
  make_bundle("bldext.zbo", kPlugExtMain);
  paths_.write("inner.zubpat", objects_doc({"bldext"}));
  paths_.write("main.zubpat", patcher_doc({"inner"}));
  void* top = keep(fileload("main.zubpat", paths_.id()));
  ASSERT_NE(top, nullptr);
  object* inner_obj = first_object(subpatcher_of(first_object(top)));
  ASSERT_NE(inner_obj, nullptr);
  ASSERT_EQ(object_classname(inner_obj), gensym("bldext")) << "the plug-in runs from disk";

  auto* l = dependencylist_new(static_cast<t_jpatcher*>(top));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dependencylist_getsize(l), 2);
  EXPECT_NE(dependencylist_getnamed(l, gensym("inner.zubpat"), nullptr, 0), nullptr);
  EXPECT_NE(dependencylist_getnamed(l, gensym("bldext.zbo"), nullptr, 0), nullptr);

  TempPaths out;  // the collective is written elsewhere
  xpcoll* w = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("built.zbf", out.id(), &w), 0);
  EXPECT_EQ(dependencylist_buildcollective(l, w, 0), 0);
  EXPECT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);
  object_free(l);
  kept_.free_all();

  // Nothing of it is left on disk, and the plug-in's class is gone.
  fs::remove(paths_.path("inner.zubpat"));
  fs::remove(paths_.path("main.zubpat"));
  fs::remove_all(paths_.path("bldext.zbo"));
  if (zubclass* c = class_findbyname(gensym("box"), gensym("bldext"))) class_free(c);

  // Opened as a dropped file is: its main patcher loads from it.
  static void* loaded;
  loaded = nullptr;
  HookGuard<void* (*)(const char*, int16_t, uint32_t)> load{
      file_services().fileload_type, [](const char* name, int16_t path, uint32_t type) {
        void* p = fileload_type(name, path, type);
        if (p && !loaded) loaded = LoaderTest::current_->keep(p);
        return p;
      }};
  ASSERT_EQ(dropload("built.zbf", out.id()), 1);
  ASSERT_NE(loaded, nullptr);
  xpcoll* x = xpcoll_fromname(gensym("main.zubpat"));
  ASSERT_NE(x, nullptr);
  std::vector<std::string> entries;
  for (xpcentry* e : xpcoll_entrylist(x)) entries.push_back(e->name->name);
  EXPECT_EQ(entries, (std::vector<std::string>{"main.zubpat", "inner.zubpat", "bldext.zbo",
                                               "bldext/executable"}));
  object* rebuilt = first_object(subpatcher_of(first_object(loaded)));
  ASSERT_NE(rebuilt, nullptr) << "the abstraction came from the collective";
  EXPECT_EQ(object_classname(rebuilt), gensym("bldext")) << "and the plug-in as well";
  // The patcher held the collective: freeing it gives the collective back.
  kept_.free_all();
  EXPECT_EQ(xpcoll_fromname(gensym("main.zubpat")), nullptr);
}

}  // namespace
}  // namespace zub::test
