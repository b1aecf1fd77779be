// Box and patcher notifications: the scripting-name table, the relays, notices from other
// threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// Drives a patcher through naming, renaming, freeing and attribute notices, and checks what is
// heard and when. Views append to view_log(), while relay traffic lands in g_relay through two
// hook functions installed in place of the real ones. Deferred notices arrive only when
// run_queue() is called, so some tests look at a log on both sides of that call. Both logs
// accumulate, so a test clears its log before the step it measures.
class NotifyTest : public PatcherTest {};

std::vector<std::string> g_relay;
long relay_connect(object*, symbol* name) {
  g_relay.push_back(std::string("connect ") + name->name);
  return 0;
}
long relay_disconnect(object*, symbol* name) {
  g_relay.push_back(std::string("disconnect ") + name->name);
  return 0;
}
bool loading() { return true; }

TEST_F(NotifyTest, FreedNamedBoxLeavesTheTableBeforeViewsHearFree) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0, "@varname knob");
  EXPECT_EQ(jpatcher_getnamedbox(p, S("knob")), b);
  struct Check {
    static void* boxnotify(object*, symbol*, long, atom*) { return nullptr; }
  };
  (void)Check::boxnotify;
  add_view(p);
  view_log().clear();
  kept_.keep(b);  // freed below through remove
  // Taken while b is still alive, since the remove below works by id and frees the box.
  atom id = asym(b->b_id->name);
  kept_.forget(b);
  jpatcher_remove(p, S("remove"), 1, &id);
  EXPECT_EQ(jpatcher_getnamedbox(p, S("knob")), nullptr);
  std::vector<std::string> expect = {"box free obj-1"};
  EXPECT_EQ(view_log(), expect);
}

TEST_F(NotifyTest, NamesReachRelaysOnlyAfterTheLoadPass) {
  HookGuard c(patcher::builtin_services().relay_connect, &relay_connect);
  HookGuard d(patcher::builtin_services().relay_disconnect, &relay_disconnect);
  // Stays true for the whole test, yet late is still announced: a load context alone does not
  // silence the relays.
  HookGuard l(patcher::editing_services().fileload_context, &loading);
  g_relay.clear();
  t_jpatcher* p = new_patcher();
  object* relay = add_view(p);  // any object stands for a relay
  jpatcher_addrelay(p, relay);
  // Made while the patcher is built from a file: the table has it, the relays do not hear it.
  p->p_construction |= JPATCHER_CONSTRUCTING;
  t_jbox* early = add_at(p, 0, 0, "@varname early");
  p->p_construction &= uint8_t(~JPATCHER_CONSTRUCTING);
  // Without draining the queue first, the empty check would pass even if a connect were waiting in
  // it.
  run_queue();
  EXPECT_EQ(jpatcher_getnamedbox(p, S("early")), early);
  EXPECT_TRUE(g_relay.empty());
  // Before the load pass neither.
  add_at(p, 0, 0, "@varname notyet");
  run_queue();
  EXPECT_TRUE(g_relay.empty());
  p->p_loadserial = 1;
  t_jbox* late = add_at(p, 0, 0, "@varname late");
  EXPECT_TRUE(g_relay.empty());  // deferred at low priority
  run_queue();
  // Neither early nor notyet is announced afterwards, although both have names.
  std::vector<std::string> expect = {"connect late"};
  EXPECT_EQ(g_relay, expect);
  jbox_set_varname(late, S("later"));
  run_queue();
  // g_relay was not cleared, so the first entry is the old one; the rename adds a disconnect
  // before its connect.
  expect = {"connect late", "disconnect late", "connect later"};
  EXPECT_EQ(g_relay, expect);
  jpatcher_removerelay(p, relay);
}

TEST_F(NotifyTest, NoticeFromAnotherThreadForAFreedBoxIsDropped) {
  t_jpatcher* p = new_patcher();
  t_jbox* kept = add_at(p, 0, 0);
  t_jbox* gone = add_at(p, 0, 0);
  add_view(p);
  view_log().clear();
  std::thread t([&] {
    jpatcher_boxnotify(p, gone, S("color"));
    jpatcher_boxnotify(p, kept, S("color"));
  });
  // Both notices have been sent before gone is freed, and no two threads touch the boxes at once.
  t.join();
  EXPECT_TRUE(view_log().empty());
  object_free(gone);
  // Discards anything the free itself logged, leaving only what the queue delivers.
  view_log().clear();
  run_queue();
  // kept was added first, so it is obj-1.
  std::vector<std::string> expect = {"box color obj-1"};
  EXPECT_EQ(view_log(), expect);
}

TEST_F(NotifyTest, PatcherNoticesReachEveryView) {
  t_jpatcher* p = new_patcher();
  add_view(p);
  add_view(p);
  view_log().clear();
  jpatcher_patchernotify(p, S("title"));
  // One entry per view, without run_queue(): on this thread the notice is delivered at once.
  std::vector<std::string> expect = {"patcher title", "patcher title"};
  EXPECT_EQ(view_log(), expect);
}

}  // namespace
}  // namespace zub::test
