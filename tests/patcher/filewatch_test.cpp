// Watching the files of patchers: managers shared by the instances of one file, the notice of a
// save, the class update of subpatchers and the re-location of files after folders moved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/box.h"
#include "patcher/filewatch.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

using zub::patcher::filewatchermanager_clientcount;
using zub::patcher::filewatchermanager_find;

// An owner that counts the "filechanged" it hears and may do something when it hears it.
struct owner {
  // First member, so that an owner pointer can be used as an object pointer.
  object ob;
  int heard;
  void (*on_heard)(owner*);
};

long owner_filechanged(owner* x) {
  // Counted before the hook runs, so the notice is on record whatever the hook does to the
  // clients.
  ++x->heard;
  if (x->on_heard) x->on_heard(x);
  return 0;
}

zubclass* owner_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("filewatch_test_owner", nullptr, nullptr, long(sizeof(owner)), nullptr, 0);
    // The message name a client sends to its owner when the file has changed.
    add_direct<&owner_filechanged>(k, "filechanged");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// A box holding a subpatcher that counts "pupdate" and "updatepath".
struct holder {
  // The box must be the first member: the tests cast boxes to holders and the kernel casts the
  // other way.
  t_jbox b;
  t_jpatcher* sub;
  int pupdates;
  int updatepaths;
};
// Set by the first SetUp and read by holder_new, so the class must exist before a holder box is
// added.
zubclass* g_holder = nullptr;

void* holder_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<holder*>(object_alloc(g_holder));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  x->sub = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0,
                                                      nullptr));
  // Ties the subpatcher to its box before jbox_ready, so the holder is complete when it is
  // announced as ready.
  zub::patcher::jpatcher_setbox(x->sub, reinterpret_cast<object*>(x));
  jbox_ready(&x->b);
  return x;
}
void holder_free(holder* x) {
  jbox_free(&x->b);
  // The holder made the subpatcher itself, so it also frees it. The check covers a subpatcher that
  // could not be made.
  if (x->sub) object_free(x->sub);
}
// Null for index 1 and up tells a caller walking the subpatchers that there are no more.
void* holder_subpatcher(holder* x, long index, void*) { return index == 0 ? x->sub : nullptr; }
long holder_pupdate(holder* x, t_jbox* box, t_jpatcher* sub) {
  // Counts only if both arguments are this holder's own, so a notice sent with the wrong box or
  // patcher shows as a missing count.
  if (box == &x->b && sub == x->sub) ++x->pupdates;
  return 0;
}
long holder_updatepath(holder* x) {
  ++x->updatepaths;
  return 0;
}

class FileWatchTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    owner_class();
    // SetUp runs for each test but the class stays registered for the whole program, so it is made
    // once.
    if (!g_holder) {
      g_holder = class_new("filewatch_test_holder", to_method(&holder_new),
                           to_method(&holder_free), long(sizeof(holder)), nullptr, ATYPE_GIMME,
                           0);
      jbox_initclass(g_holder, 0);
      add_direct<&holder_subpatcher>(g_holder, "subpatcher");
      add_direct<&holder_pupdate>(g_holder, "pupdate");
      add_direct<&holder_updatepath>(g_holder, "updatepath");
      class_register(gensym("box"), g_holder);
    }
  }
  owner* new_owner() {
    auto* o = static_cast<owner*>(object_alloc(owner_class()));
    // The class has no constructor, so the fields are set by hand.
    o->heard = 0;
    o->on_heard = nullptr;
    return static_cast<owner*>(kept_.keep(o));
  }
  TempPaths temp_;
};

TEST_F(FileWatchTest, SaveNoticeReachesEveryOtherInstanceOnce) {
  temp_.write("abs.zubpat", "{}");
  t_jpatcher* saver = new_patcher();
  t_jpatcher* other = new_patcher();
  jpatcher_filename(saver, "abs.zubpat", temp_.id());
  jpatcher_filename(other, "abs.zubpat", temp_.id());
  ASSERT_NE(saver->p_filewatcher, nullptr);
  // A manager's key is the folder id, a dash and the file name: folder -5 with notice.zubpat gives
  // "-5-notice.zubpat".
  auto* key = gensym((std::to_string(temp_.id()) + "-abs.zubpat").c_str());
  t_filewatchermanager* m = filewatchermanager_find(key);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(filewatchermanager_clientcount(m), 2);

  // Owners stand in for the patchers' reloads: the clients of a file tell their owners.
  owner* a = new_owner();
  owner* b = new_owner();
  // The same folder and file join the manager the two patchers already share, so its count goes
  // from 2 to 4.
  t_filewatcherclient* ca = filewatcherclient_new(&a->ob, temp_.id(), "abs.zubpat");
  t_filewatcherclient* cb = filewatcherclient_new(&b->ob, temp_.id(), "abs.zubpat");
  EXPECT_EQ(filewatchermanager_clientcount(m), 4);
  // A suspended client stays in the count but misses the notice: a hears nothing while b hears
  // one.
  filewatcherclient_suspend(ca, 1);
  filewatchermanager_notify(m);
  filewatcherclient_suspend(ca, 0);
  EXPECT_EQ(a->heard, 0);
  EXPECT_EQ(b->heard, 1);
  // The saving patcher's own notice goes out through its client, which it suspends meanwhile.
  jpatcher_filewatch_saved(saver);
  // The suspension has ended, so a goes from 0 to 1 and b from 1 to 2.
  EXPECT_EQ(a->heard, 1);
  EXPECT_EQ(b->heard, 2);
  // These clients belong to no patcher, so the test frees them itself.
  filewatcherclient_free(ca);
  filewatcherclient_free(cb);
}

TEST_F(FileWatchTest, ClientsFreedOrMadeDuringANoticeAreNotToldThen) {
  owner* a = new_owner();
  owner* b = new_owner();
  // Statics, because the hook is a plain function pointer and cannot capture locals.
  static t_filewatcherclient* victim = nullptr;
  static t_filewatcherclient* newcomer = nullptr;
  static owner* newcomer_owner = nullptr;
  newcomer_owner = new_owner();
  // No file of this name is written: the manager is made from the folder id and the name alone.
  t_filewatcherclient* ca = filewatcherclient_new(&a->ob, -5, "notice.zubpat");
  victim = filewatcherclient_new(&b->ob, -5, "notice.zubpat");
  // The first owner's reload frees the second client and makes a new one.
  a->on_heard = [](owner*) {
    // Frees a client while the manager is still going through its list, so the walk must neither
    // touch the freed client nor reach the one added next.
    filewatcherclient_free(victim);
    newcomer = filewatcherclient_new(&newcomer_owner->ob, -5, "notice.zubpat");
  };
  t_filewatchermanager* m = filewatchermanager_find(gensym("-5-notice.zubpat"));
  ASSERT_NE(m, nullptr);
  filewatchermanager_notify(m);
  EXPECT_EQ(a->heard, 1);
  EXPECT_EQ(b->heard, 0);
  EXPECT_EQ(newcomer_owner->heard, 0);
  // The first client and the newcomer. The freed one no longer counts.
  EXPECT_EQ(filewatchermanager_clientcount(m), 2);
  // The hook must go before the second notice, or it would free the victim a second time.
  a->on_heard = nullptr;
  filewatchermanager_notify(m);
  EXPECT_EQ(newcomer_owner->heard, 1);
  filewatcherclient_free(ca);
  filewatcherclient_free(newcomer);
  // Both remaining clients are gone, and the manager with its key goes with the last one.
  EXPECT_EQ(filewatchermanager_find(gensym("-5-notice.zubpat")), nullptr);
}

TEST_F(FileWatchTest, LastOfThreeInstancesFreesTheManagerAndItsKey) {
  temp_.write("three.zubpat", "{}");
  std::vector<t_jpatcher*> instances;
  for (int i = 0; i < 3; ++i) {
    // Made directly and not through new_patcher, because the test frees each instance itself at a
    // chosen moment.
    auto* p = static_cast<t_jpatcher*>(
        object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    jpatcher_filename(p, "three.zubpat", temp_.id());
    instances.push_back(p);
  }
  symbol* key = gensym((std::to_string(temp_.id()) + "-three.zubpat").c_str());
  t_filewatchermanager* m = filewatchermanager_find(key);
  ASSERT_NE(m, nullptr);
  object_free(instances[0]);
  object_free(instances[1]);
  // The same pointer as before, so the manager was kept and not remade while one client was left.
  EXPECT_EQ(filewatchermanager_find(key), m);
  EXPECT_EQ(filewatchermanager_clientcount(m), 1);
  object_free(instances[2]);
  // From here on m points at a freed manager and must not be used.
  EXPECT_EQ(filewatchermanager_find(key), nullptr);
}

TEST_F(FileWatchTest, OnlyFilesInFoldersAreWatchedAndRenamingMovesTheClient) {
  t_jpatcher* p = new_patcher();
  // The id 12 does not stand for a folder, so no client is made.
  jpatcher_filename(p, "in_collective.zubpat", 12);
  EXPECT_EQ(p->p_filewatcher, nullptr);
  temp_.write("first.zubpat", "{}");
  temp_.write("second.zubpat", "{}");
  jpatcher_filename(p, "first.zubpat", temp_.id());
  symbol* first = gensym((std::to_string(temp_.id()) + "-first.zubpat").c_str());
  symbol* second = gensym((std::to_string(temp_.id()) + "-second.zubpat").c_str());
  ASSERT_NE(filewatchermanager_find(first), nullptr);
  jpatcher_filename(p, "second.zubpat", temp_.id());
  // This patcher was the only client of the first file, so renaming it also frees that manager.
  EXPECT_EQ(filewatchermanager_find(first), nullptr);
  EXPECT_NE(filewatchermanager_find(second), nullptr);
}

TEST_F(FileWatchTest, ClassFactoryPerNameSpace) {
  t_jpatcher* plain = new_patcher();
  t_jpatcher* gen1 = new_patcher();
  t_jpatcher* gen2 = new_patcher();
  t_jpatcher* other = new_patcher();
  gen1->p_classnamespace = gen2->p_classnamespace = gensym("filewatch_test_gen");
  other->p_classnamespace = gensym("filewatch_test_other");
  object* box_factory = jpatcher_getclassfactory(plain);
  // Patchers without a name space share the factory bound to the symbol #N, and so does a null
  // patcher.
  EXPECT_EQ(box_factory, gensym("#N")->thing);
  EXPECT_EQ(jpatcher_getclassfactory(nullptr), box_factory);
  object* gen = jpatcher_getclassfactory(gen1);
  ASSERT_NE(gen, nullptr);
  EXPECT_NE(gen, box_factory);
  // Two patchers with the same name space get one factory, which is also registered under that
  // name so that later lookups find it.
  EXPECT_EQ(jpatcher_getclassfactory(gen2), gen);
  EXPECT_EQ(object_findregistered(gensym("jpatcher_classfactory"), gensym("filewatch_test_gen")),
            gen);
  EXPECT_NE(jpatcher_getclassfactory(other), gen);
}

// The creator of a code-generation name space: remembers what it was asked to make.
symbol* g_made_name = nullptr;
symbol* g_made_in = nullptr;
// Records its arguments and makes nothing. The null it returns is what the message to the factory
// gives back.
void* gen_creator(symbol* name_space, symbol* classname, long, atom*) {
  g_made_in = name_space;
  g_made_name = classname;
  return nullptr;
}

TEST_F(FileWatchTest, AFactoryMadeByNameUsesItsCreator) {
  symbol* ns = gensym("filewatch_test_made");
  void* made = object_new(gensym("nobox"), gensym("jpatcher_classfactory"), ns,
                          to_method(&gen_creator));
  ASSERT_NE(made, nullptr);
  // Registered under the name space before a patcher asks, so jpatcher_getclassfactory finds this
  // factory instead of making its own.
  ASSERT_EQ(object_register(gensym("jpatcher_classfactory"), ns, made), made);
  t_jpatcher* p = new_patcher();
  p->p_classnamespace = ns;
  object* f = jpatcher_getclassfactory(p);
  EXPECT_EQ(f, made);
  // The message name is the class wanted: sending osc calls the creator with osc as the class
  // name.
  EXPECT_EQ(typedmess(f, gensym("osc"), 0, nullptr), nullptr);
  EXPECT_EQ(g_made_name, gensym("osc"));
  EXPECT_EQ(g_made_in, ns);
  // Unregistered before it is freed, so the name does not go on pointing at a freed object.
  object_unregister(made);
  object_free(made);
}

TEST_F(FileWatchTest, ClassUpdateReachesSubpatchersOfTheFile) {
  t_jpatcher* p = new_patcher();
  auto* match = reinterpret_cast<holder*>(add(p, "@zubclass filewatch_test_holder"));
  auto* edited = reinterpret_cast<holder*>(add(p, "@zubclass filewatch_test_holder"));
  auto* other = reinterpret_cast<holder*>(add(p, "@zubclass filewatch_test_holder"));
  // An untitled copy opened from the file follows it too, by its copied-from name.
  auto* copy = reinterpret_cast<holder*>(add(p, "@zubclass filewatch_test_holder"));
  auto* untitled = reinterpret_cast<holder*>(add(p, "@zubclass filewatch_test_holder"));
  ASSERT_NE(match, nullptr);
  ASSERT_NE(untitled, nullptr);
  for (holder* h : {match, edited}) h->sub->p_filename = gensym("abs.zubpat");
  // Same file name as match, but a subpatcher being edited is passed over, so the update does not
  // replace its changes.
  edited->sub->p_editedabstraction = 1;
  other->sub->p_filename = gensym("else.zubpat");
  copy->sub->p_copiedfrom = gensym("abs.zubpat");
  // Five holders, two updates: match by its file name and copy by its copied-from name.
  jpatcher_classupdate(p, gensym("abs.zubpat"));
  EXPECT_EQ(match->pupdates, 1);
  EXPECT_EQ(edited->pupdates, 0);
  EXPECT_EQ(other->pupdates, 0);
  EXPECT_EQ(copy->pupdates, 1);
  EXPECT_EQ(untitled->pupdates, 0);
  // A patcher read from a collective is left as it is.
  p->p_collective = reinterpret_cast<object*>(p);
  jpatcher_classupdate(p, gensym("abs.zubpat"));
  // The field was set to the patcher itself only to be non-null, so it is cleared before the
  // patcher is used again or freed.
  p->p_collective = nullptr;
  EXPECT_EQ(match->pupdates, 1);
}

TEST_F(FileWatchTest, MovedFilesAreFoundAgain) {
  t_jpatcher* p = new_patcher();
  auto* h = reinterpret_cast<holder*>(add(p, "@zubclass filewatch_test_holder"));
  ASSERT_NE(h, nullptr);
  p->p_filename = gensym("moved.zubpat");
  p->p_path = -3;
  // The locate double reads this at each call, so assigning it below moves the file for later
  // lookups. It starts equal to p_path, meaning the file has not moved.
  static int16_t answer = -3;
  HookGuard locate(file_services().locatefile_extended,
                   +[](char*, int16_t* vol, uint32_t* type, const uint32_t*, int16_t) -> int16_t {
                     *vol = answer;
                     *type = 0;
                     return 0;
                   });
  // Found where it was: the boxes re-resolve their files.
  jpatcher_updatepathids(p);
  EXPECT_EQ(h->updatepaths, 1);
  // Found elsewhere: the patcher takes the new folder and reloads; its boxes are left alone.
  answer = -4;
  EXPECT_EQ(jpatcher_updateobjectpaths(p, nullptr), 1);
  // The id the lookup gave, -4, replaces -3. The box count stays at 1 from the first pass.
  EXPECT_EQ(p->p_path, -4);
  EXPECT_EQ(h->updatepaths, 1);
  // Found in a collective (32767): not a move.
  answer = 32767;
  EXPECT_EQ(jpatcher_resolvepath(p, -4), 0);
  // Runs what was queued while the locate double is still in place.
  run_queue();
}

}  // namespace
}  // namespace zub::test
