// The context patchers are built in: schedulers, the file-load event context, the object
// attribute prototype handed down to subpatchers and the collective a patcher comes from.
#include "patcher/construction.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcher.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

zubscheduler* scheduler_of(void* p) {
  void* s = nullptr;
  object_obex_lookup(p, S("#S"), &s);
  return static_cast<zubscheduler*>(s);
}

class ConstructionTest : public PatcherTest {};

TEST_F(ConstructionTest, TopLevelGetsItsOwnChainedSchedulerSubpatchersShareIt) {
  zubscheduler* before = scheduler_get();
  eventcontext* context = eventcontext_get();
  t_jpatcher* p = new_patcher();
  zubscheduler* s = scheduler_of(p);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s, scheduler_getglobal());
  EXPECT_EQ(s->owner, reinterpret_cast<object*>(p));
  EXPECT_EQ(s->chained, 1);
  EXPECT_EQ(zub::patcher::jpatcher_plugcontext(p), 1);
  // Construction leaves the current scheduler and event context as they were.
  EXPECT_EQ(scheduler_get(), before);
  EXPECT_EQ(eventcontext_get(), context);

  t_jpatcher* sub = add_subpatcher(p);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(scheduler_of(sub), s);
  EXPECT_EQ(scheduler_get(), before);
}

TEST_F(ConstructionTest, PrototypeIsTakenOnceAndHandedDownFlaggedEntriesOnly) {
  hashtab* proto = hashtab_new(0);
  int passed = 0, kept = 0;
  hashtab_storeflags(proto, S("zt.passed"), &passed, 0x200 | 1);
  hashtab_storeflags(proto, S("zt.kept"), &kept, 1);
  jpatcher_setobexprototype(proto);
  t_jpatcher* p = new_patcher();
  EXPECT_EQ(S("##nextobexprototype##")->thing, nullptr);
  void* v = nullptr;
  EXPECT_EQ(object_obex_lookup(p, S("zt.passed"), &v), ERR_NONE);
  EXPECT_EQ(v, &passed);
  EXPECT_EQ(object_obex_lookup(p, S("zt.kept"), &v), ERR_NONE);
  EXPECT_EQ(v, &kept);

  t_jpatcher* sub = add_subpatcher(p);
  ASSERT_NE(sub, nullptr);
  v = nullptr;
  EXPECT_EQ(object_obex_lookup(sub, S("zt.passed"), &v), ERR_NONE);
  EXPECT_EQ(v, &passed);
  EXPECT_NE(object_obex_lookup(sub, S("zt.kept"), &v), ERR_NONE);

  // The next patcher made has no prototype.
  t_jpatcher* other = new_patcher();
  EXPECT_NE(object_obex_lookup(other, S("zt.passed"), &v), ERR_NONE);
  kept_.free_all();
  object_free(proto);
}

// An open collective of one text entry, in a folder of the test's.
xpcoll* open_collective(TempPaths& paths, const char* file) {
  xpcoll* w = nullptr;
  if (xpcoll_beginwrite(file, paths.id(), &w) != 0) return nullptr;
  char** h = sysmem_newhandle(4);
  std::memcpy(*h, "text", 4);
  xpcoll_addhandle(w, h, "entry.txt", fourcc("TEXT"), 0, 0, 0, 0);
  sysmem_freehandle(h);
  xpcoll_endwrite(w);
  object_free(w);
  return xpcoll_open(file, paths.id(), fourcc("zb@c"), 0, 0, nullptr);
}

TEST_F(ConstructionTest, APatcherHoldsTheCollectiveItIsBuiltFromUntilItGoes) {
  TempPaths paths;
  xpcoll_init();
  xpcoll* coll = open_collective(paths, "held.zbf");
  ASSERT_NE(coll, nullptr);
  xpcoll_reference(coll);  // the test's own
  const int32_t before = coll->refcount;
  // The prototype's "collective" becomes the patcher's and is not handed down.
  hashtab* proto = hashtab_new(0);
  hashtab_storeflags(proto, S("collective"), coll, HASHTAB_NOFREE | 0x200);
  jpatcher_setobexprototype(proto);
  t_jpatcher* p = new_patcher();
  EXPECT_EQ(object_attr_getobj(p, S("collective")), static_cast<void*>(coll));
  EXPECT_EQ(coll->refcount, before + 1);
  void* v = nullptr;
  EXPECT_NE(hashtab_lookup(proto, S("collective"), &v), ERR_NONE) << "taken out of the prototype";
  t_jpatcher* sub = add_subpatcher(p);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(object_attr_getobj(sub, S("collective")), nullptr);

  // "setcoll" moves the reference; anything but a live collective is refused.
  object_method(p, S("setcoll"), nullptr);
  EXPECT_EQ(object_attr_getobj(p, S("collective")), nullptr);
  EXPECT_EQ(coll->refcount, before);
  atom not_a_collective;
  atom_setobj(&not_a_collective, p);
  object_attr_setvalueof(p, S("collective"), 1, &not_a_collective);
  EXPECT_EQ(object_attr_getobj(p, S("collective")), nullptr);

  // "frontcoll": the patcher takes the collective and can no longer be edited.
  object_method(p, S("frontcoll"), coll, 0L);
  EXPECT_EQ(object_attr_getobj(p, S("collective")), static_cast<void*>(coll));
  EXPECT_EQ(object_attr_getlong(p, S("noedit")), 1);
  EXPECT_EQ(object_attr_getlong(sub, S("noedit")), 1) << "and none below it";
  EXPECT_EQ(coll->refcount, before + 1);
  kept_.free_all();
  EXPECT_EQ(coll->refcount, before) << "freeing the patcher gives the reference back";
  object_free(proto);
  xpcoll_dereference(coll);
}

}  // namespace
}  // namespace zub::test
