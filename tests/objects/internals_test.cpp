// The table of built-in classes and what it registers.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/class.h"
#include "kernel/runtime/symbol.h"
#include "objects/internals.h"
#include "kernel/midi/midimanager.h"
#include "objects/patchercontrol.h"
#include "objects/services.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/service_defaults.h"

namespace zub::test {
namespace {

// Pins the table of class builders by size, position and number of filled entries, then looks the
// registered classes up by name in their namespaces. A separate test without the fixture walks the
// hook tables and expects a default behind every entry.
class InternalsTest : public ObjectsTest {};

TEST_F(InternalsTest, TableKeepsItsOrderWithLaterEntriesEmpty) {
  size_t n = 0;
  const objects::Builder* table = objects::internals_table(&n);
  // Adding or removing an entry changes this count and may shift the fixed positions checked
  // below.
  ASSERT_EQ(n, 54u);
  EXPECT_STREQ(table[0].name, "menubar_initclass");
  EXPECT_NE(table[0].build, nullptr);
  EXPECT_STREQ(table[1].name, "loadbang_initclass");
  EXPECT_STREQ(table[6].name, "through_initclass");
  EXPECT_STREQ(table[49].name, "route_initclass");
  EXPECT_STREQ(table[53].name, "midiseq_initclass");
  size_t built = 0;
  for (size_t i = 0; i < n; ++i) built += table[i].build ? 1 : 0;
  // One of the 54 entries has no builder but keeps its place, so the entries after it do not move.
  EXPECT_EQ(built, 53u);
}

TEST_F(InternalsTest, EveryBuiltInClassIsABoxClass) {
  for (const char* name :
       {"loadbang", "send", "s", "receive", "r", "value", "v", "print", "active", "closebang",
        "error", "freebang", "gate", "grab", "int", "i", "key", "keyup", "pack", "list", "pvar",
        "unpack", "trigger", "t", "route", "routepass", "messfilt", "+", "-", "*", "/", "%", ">",
        ">=", "<", "<=", "==", "!=", "&&", "&", "||", "|", ">>", "<<", "abs", "accum", "bag",
        "bangbang", "b", "change", "expr", "if", "switch", "stripnote", "random", "float", "f",
        "swap", "fswap", "setclock", "pcontrol", "thispatcher", "notein", "polyin", "ctlin",
        "pgmin", "touchin", "bendin", "noteout", "polyout", "ctlout", "pgmout", "touchout",
        "bendout", "midiin", "sysexin", "rtin", "midiout", "midiparse", "midiformat", "seq",
        "follow"}) {
    // Short names such as "s" and "t" are looked up like the full ones, so each alias needs its
    // own registration.
    zubclass* c = class_findbyname(gensym("box"), gensym(name));
    ASSERT_NE(c, nullptr) << name;
    // Being found under "box" is not enough; the class has to carry the flag as well.
    EXPECT_TRUE(c->flags & CLASSFLAG_BOX) << name;
  }
  // This class is registered under "nobox", so a look-up among the boxes is not the way to it.
  EXPECT_NE(class_findbyname(gensym("nobox"), gensym("through")), nullptr);
}

}  // namespace
}  // namespace zub::test

// A null hook means its default: every entry of the objects' table has one.
TEST(ObjectsServices, EveryEntryHasADefault) {
  // The result lists the positions of entries lacking a default, so a failure shows which ones
  // they are.
  EXPECT_EQ(zub::test::entries_without_default<zub::objects::Services>(), std::vector<size_t>{});
  EXPECT_EQ(zub::test::entries_without_default<zub::objects::PatcherControlHooks>(),
            std::vector<size_t>{});
  EXPECT_EQ(zub::test::entries_without_default<zub::midi::Hooks>(), std::vector<size_t>{});
}
