// The context patchers are built in: schedulers, the file-load event context and the object
// attribute prototype handed down to subpatchers.
#include "patcher/construction.h"

#include <gtest/gtest.h>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/scheduler.h"
#include "patcher/patcher.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Reads the scheduler stored with the object under "#S". The pointer starts null, so a lookup that
// finds nothing and writes nothing shows up in the caller's null check.
zubscheduler* scheduler_of(void* p) {
  void* s = nullptr;
  object_obex_lookup(p, S("#S"), &s);
  return static_cast<zubscheduler*>(s);
}

class ConstructionTest : public PatcherTest {};

TEST_F(ConstructionTest, TopLevelGetsItsOwnChainedSchedulerSubpatchersShareIt) {
  // Both are taken before the patcher is made, to be compared with what is current afterwards.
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
  // The very same scheduler, not one of its own chained to the parent's.
  EXPECT_EQ(scheduler_of(sub), s);
  EXPECT_EQ(scheduler_get(), before);
}

TEST_F(ConstructionTest, PrototypeIsTakenOnceAndHandedDownFlaggedEntriesOnly) {
  hashtab* proto = hashtab_new(0);
  int passed = 0, kept = 0;
  // The two entries differ in the 0x200 bit alone, so what the subpatcher finds below depends on
  // that bit.
  hashtab_storeflags(proto, S("zt.passed"), &passed, 0x200 | 1);
  hashtab_storeflags(proto, S("zt.kept"), &kept, 1);
  jpatcher_setobexprototype(proto);
  t_jpatcher* p = new_patcher();
  // The first patcher made has taken the table off the symbol, which is why the one made last
  // finds nothing.
  EXPECT_EQ(S("##nextobexprototype##")->thing, nullptr);
  void* v = nullptr;
  EXPECT_EQ(object_obex_lookup(p, S("zt.passed"), &v), ERR_NONE);
  EXPECT_EQ(v, &passed);
  EXPECT_EQ(object_obex_lookup(p, S("zt.kept"), &v), ERR_NONE);
  EXPECT_EQ(v, &kept);

  t_jpatcher* sub = add_subpatcher(p);
  ASSERT_NE(sub, nullptr);
  // The pointer still holds the address of kept; cleared, it can get &passed just from the
  // subpatcher's own lookup.
  v = nullptr;
  EXPECT_EQ(object_obex_lookup(sub, S("zt.passed"), &v), ERR_NONE);
  EXPECT_EQ(v, &passed);
  EXPECT_NE(object_obex_lookup(sub, S("zt.kept"), &v), ERR_NONE);

  // The next patcher made has no prototype.
  t_jpatcher* other = new_patcher();
  EXPECT_NE(object_obex_lookup(other, S("zt.passed"), &v), ERR_NONE);
  // The test still owns the table after a patcher has taken it. It goes last, once kept_ has been
  // emptied.
  kept_.free_all();
  object_free(proto);
}

}  // namespace
}  // namespace zub::test
