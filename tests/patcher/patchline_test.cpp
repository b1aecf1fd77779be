// Patch cords: making them from pairs and cord entries, connecting through the patcher, the
// cord entry, disabling, and cords going with their boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictutils.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "patcher/services.h"

namespace zub::test {
namespace {

// Builds small patchers from boxes made by add_at and checks how cords between their outlets and
// inlets are made, refused, read from and written to dictionaries, restyled and removed. Cords
// come in by two routes: connect passes atoms to the patcher as its message would, and from_entry
// hands a parsed JSON entry to the cord's constructor. Tests then look at the cord's own fields,
// the patcher's cord list, the outlet's connections and the reports held in console_. The newest
// cord is at the head of the patcher's list, so a test fetches it with jpatcher_get_firstline
// right after connecting. Hooks that stand in for services of the application are installed per
// test through HookGuard.
class PatchlineTest : public PatcherTest {
 protected:
  // Returns the cord, or null when the constructor refuses the entry. Nothing here checks for
  // null, so a test that goes on to use the cord has to assert it first.
  t_jpatchline* from_entry(t_jpatcher* p, const std::string& json) {
    dictionary* d = dictionary_fromjson(json.c_str());
    EXPECT_NE(d, nullptr);
    atom a[2] = {aobj(p), aobj(d)};
    auto* x = static_cast<t_jpatchline*>(object_new_typed(S("nobox"), S("jpatchline"), 2, a));
    // The entry is freed as soon as the constructor returns, made or not, so the checks that
    // follow also show that the cord keeps no need of its dictionary.
    object_free(d);
    return x;
  }
  // A cord read from the entry, checked for whether it was made and whether the console got
  // `report` for it.
  t_jpatchline* read_checked(t_jpatcher* p, const std::string& json, bool made,
                             const char* report, bool reported) {
    // The console is emptied first, because a report left by an earlier case would otherwise
    // satisfy the check for this one.
    console_.clear();
    t_jpatchline* x = from_entry(p, json);
    EXPECT_EQ(x != nullptr, made);
    EXPECT_EQ(console_.has(1, report), reported);
    return x;
  }
  // The vector is taken by value so that data() gives the writable atom pointer the patcher call
  // takes, even when the caller passes a braced list.
  long connect(t_jpatcher* p, std::vector<atom> args) {
    return jpatcher_connect(p, S("connect"), long(args.size()), args.data());
  }
  long count_lines(t_jpatcher* p) { return linklist_getsize(p->p_lines); }
};

TEST_F(PatchlineTest, ConnectTwiceMakesOneCord) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  EXPECT_EQ(connect(p, {aobj(a), along(0), aobj(b), along(0)}), 0);
  // The same outlet and inlet are asked for again: the answer is -1 and the list stays at one
  // cord.
  EXPECT_EQ(connect(p, {aobj(a), along(0), aobj(b), along(0)}), -1);
  EXPECT_EQ(count_lines(p), 1);
  auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  EXPECT_EQ(x->plugged, 1);
  EXPECT_EQ(outlet_connected(jbox_getoutlet(a, 0), b), 1);
  // The last argument picks the side: 1 asks about an outlet, 0 about an inlet. Outlet 0 of a and
  // inlet 0 of b carry the cord, while inlet 1 of b carries none.
  EXPECT_EQ(jbox_io_isconnected(a, 0, 1), 1);
  EXPECT_EQ(jbox_io_isconnected(b, 0, 0), 1);
  EXPECT_EQ(jbox_io_isconnected(b, 1, 0), 0);
}

TEST_F(PatchlineTest, FifthAtomAndIndices) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  // Index 0 is the box made last.
  EXPECT_EQ(connect(p, {along(1), along(0), along(0), along(1), along(-1)}), 0);
  auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  EXPECT_EQ(x->box1, a);
  EXPECT_EQ(x->box2, b);
  EXPECT_EQ(x->inletnum, 1);
  EXPECT_EQ(x->hidden, 1);
  EXPECT_EQ(x->owncolor, 0);
  // A positive look, here 3, does the reverse of -1: the cord is visible and has its own colour.
  // It runs from outlet 1 to inlet 0, so it does not collide with the first cord.
  EXPECT_EQ(connect(p, {along(1), along(1), along(0), along(0), along(3)}), 0);
  // The pointer has to be fetched again, since the new cord has taken the head of the list.
  x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  EXPECT_EQ(x->hidden, 0);
  EXPECT_EQ(x->owncolor, 1);
  // A box may be given as an object or an index, but a symbol in its place is refused with a
  // report.
  EXPECT_EQ(connect(p, {asym("a"), along(0), aobj(b), along(0)}), -1);
  EXPECT_TRUE(console_.has(1, "patcher: connect: invalid arguments"));
}

TEST_F(PatchlineTest, CordsGoWithTheirBoxesAndInlets) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  t_jbox* c = add_at(p, 200, 100);
  connect(p, {aobj(a), along(0), aobj(b), along(0)});
  connect(p, {aobj(a), along(1), aobj(c), along(1)});
  connect(p, {aobj(b), along(0), aobj(c), along(0)});
  EXPECT_EQ(count_lines(p), 3);
  // Box b is an end of two of the three cords, the one from a and the one to c. Both go with it,
  // and only the cord from outlet 1 of a to inlet 1 of c is left.
  jpatcher_deleteobj(p, b);
  EXPECT_EQ(count_lines(p), 1);
  // Losing a cord must not cost the box at its other end an outlet.
  EXPECT_EQ(outlet_count(a), 2);
  atom args[4] = {aobj(a), along(1), aobj(c), along(1)};
  // Disconnecting takes the same four atoms as connecting, and must clear the outlet's connection
  // as well as the cord list.
  EXPECT_EQ(jpatcher_disconnect(p, S("disconnect"), 4, args), 0);
  EXPECT_EQ(count_lines(p), 0);
  EXPECT_EQ(outlet_connected(jbox_getoutlet(a, 1), jbox_getinlet(c, 1)), 0);
  // With the cord already gone, the same request finds nothing and answers -1.
  EXPECT_EQ(jpatcher_disconnect(p, S("disconnect"), 4, args), -1);
}

// The cord searches, a message sent to a cord through the patcher, and a connection that takes
// the look of another cord.
TEST_F(PatchlineTest, CordSearchesSendingToACordAndCopiedFormats) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  ASSERT_EQ(connect(p, {aobj(a), along(1), aobj(b), along(0)}), 0);
  auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  object* oa = jbox_getobject(a);
  object* ob = jbox_getobject(b);
  // One search for the cord from outlet 1 of a to inlet 0 of b, with the result expected from each
  // of the two searches: line for the one given all four ends, fromobjects for the one given no
  // inlet.
  struct Case {
    object* src;
    long outlet;
    object* dst;
    long inlet;
    bool line, fromobjects;
  };
  const Case cases[] = {
      {oa, 1, ob, 0, true, true},
      {oa, 1, ob, 1, false, true},  // the object search leaves the inlet out
      {oa, 0, ob, 0, false, false},
      {ob, 1, oa, 0, false, false},
  };
  for (const Case& c : cases) {
    // The atoms go source, outlet, destination, inlet, and the ends are the objects inside the
    // boxes rather than the boxes themselves.
    atom ends[4] = {aobj(c.src), along(c.outlet), aobj(c.dst), along(c.inlet)};
    EXPECT_EQ(jpatcher_findline(x, ends) != 0, c.line) << c.outlet << " " << c.inlet;
    EXPECT_EQ(jpatcher_linefromobjects_cb(x, c.src, c.dst, c.outlet) != 0, c.fromobjects);
  }
  // This search takes boxes where the two above take their objects, and it does compare the inlet.
  EXPECT_TRUE(jpatcher_findpatchline(x, a, 1, b, 0));
  EXPECT_FALSE(jpatcher_findpatchline(x, a, 1, b, 1));

  // The first four atoms say which cord is meant, the fifth is the message for it and the rest are
  // that message's arguments. Here the cord is told "hidden 1".
  atom send[6] = {aobj(oa), along(1), aobj(ob), along(0), asym("hidden"), along(1)};
  EXPECT_EQ(jpatcher_sendpatchline(p, S("sendpatchline"), 6, send), 0);
  EXPECT_EQ(x->hidden, 1);
  send[5] = along(0);
  // Sent by name this time, which shows that the patcher's class also has the message registered
  // and that it reaches the same code.
  typedmess(p, S("sendpatchline"), 6, send);
  EXPECT_EQ(x->hidden, 0);
  // No cord ends at inlet 1, so there is nothing to send to and the answer is -1.
  send[3] = along(1);
  EXPECT_EQ(jpatcher_sendpatchline(p, S("sendpatchline"), 6, send), -1);
  send[3] = along(0);
  // The ends are right again, but a number stands where the message name belongs, so the call is
  // refused.
  send[4] = along(3);
  EXPECT_EQ(jpatcher_sendpatchline(p, S("sendpatchline"), 6, send), -1);

  t_jrgba red{1, 0, 0, 1};
  jpatchline_setcolor(x, &red);
  jpatchline_set_hidden(x, 1);
  // The new cord runs the other way, from b to a, so it is no duplicate of x. It takes over x's
  // hidden state, its colour and the mark that the colour is its own.
  ASSERT_EQ(jpatcher_connectobj_withlineformat(p, b, 0, a, 0, x), 0);
  t_jpatchline* y = jpatcher_getpatchline(p, b, 0, a, 0);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->owncolor, 1);
  EXPECT_EQ(y->patchlinecolor.red, 1.0);
  EXPECT_EQ(y->hidden, 1);
  // Taking a look from another cord does not get round the rule against two cords with the same
  // ends.
  EXPECT_EQ(jpatcher_connectobj_withlineformat(p, b, 0, a, 0, x), -1);
  // Without a cord to copy from, the connection is still made and the new cord has no colour of
  // its own.
  EXPECT_EQ(jpatcher_connectobj_withlineformat(p, a, 0, b, 1, nullptr), 0);
  EXPECT_EQ(jpatcher_getpatchline(p, a, 0, b, 1)->owncolor, 0);
}

// A box with many cords, one of them from the box to itself: freeing boxes in the middle keeps
// every remaining cord at its place in the hub's list, and freeing the hub frees them all.
TEST_F(PatchlineTest, ManyCordsOfOneBoxKeepTheirPlaces) {
  t_jpatcher* p = new_patcher();
  t_jbox* hub = add_at(p, 0, 0);
  std::vector<t_jbox*> others;
  for (int i = 0; i < 9; ++i) {
    others.push_back(add_at(p, 100.0 * (i + 1), 100));
    // Each of the nine boxes gets one cord from the hub and one back to it. That makes 18, and the
    // hub's cord to itself makes 19 cords in the patcher.
    ASSERT_EQ(connect(p, {aobj(hub), along(0), aobj(others.back()), along(0)}), 0);
    ASSERT_EQ(connect(p, {aobj(others.back()), along(0), aobj(hub), along(1)}), 0);
  }
  ASSERT_EQ(connect(p, {aobj(hub), along(1), aobj(hub), along(0)}), 0);
  // The cord from the hub to itself is in its list twice, once for each end.
  EXPECT_EQ(patcher::box_line_count(hub), 20u);
  // A cord remembers its index in each end's list as slot1 and slot2, so taking one cord out of a
  // list must also correct the slot of any cord that moves. For the hub's cord to itself, one
  // index matches slot1 and the other slot2.
  auto each_in_place = [&] {
    for (size_t i = 0; i < patcher::box_line_count(hub); ++i) {
      t_jpatchline* x = patcher::box_line_at(hub, i);
      EXPECT_TRUE((x->box1 == hub && x->slot1 == i) || (x->box2 == hub && x->slot2 == i)) << i;
    }
  };
  each_in_place();
  // The boxes removed are one from the middle, the first and the last. Each takes two cords, so
  // the hub's list goes from 20 to 14 and the patcher's from 19 to 13.
  jpatcher_deleteobj(p, others[2]);
  jpatcher_deleteobj(p, others[0]);
  jpatcher_deleteobj(p, others[8]);
  EXPECT_EQ(patcher::box_line_count(hub), 14u);
  EXPECT_EQ(count_lines(p), 13);
  each_in_place();
  jpatcher_deleteobj(p, hub);
  EXPECT_EQ(count_lines(p), 0);
  // The boxes that outlive the hub must not keep entries for cords that were freed with it.
  for (t_jbox* b : {others[1], others[5]}) EXPECT_EQ(patcher::box_line_count(b), 0u);
}

TEST_F(PatchlineTest, EntriesResolveIdsRenamesAndScriptingNames) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0, "@varname src");
  t_jbox* b = add_at(p, 100, 100);
  // The renames count only between the begin and end calls, so the entry is read inside that span.
  // The value returned here has to be handed back to the end call.
  long made = jpatcher_beginnamechanges(p);
  jpatcher_appendnamechange(p, S("obj-77"), b->b_id);
  // The source is found through the scripting name given by @varname, and the destination through
  // the rename from obj-77 to b's id. Five midpoint numbers make two points, (10, 20) and (30,
  // 40), and the odd fifth is dropped.
  t_jpatchline* x = from_entry(
      p, R"({"source": ["src", 1], "destination": ["obj-77", 0], "hidden": 1,
             "midpoints": [10, 20, 30, 40, 50], "disabled": 1})");
  jpatcher_endnamechanges(p, made);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->box1, a);
  EXPECT_EQ(x->box2, b);
  EXPECT_EQ(x->hidden, 1);
  EXPECT_EQ(x->trail->count, 2);
  EXPECT_EQ(x->disabled, 1);
  // A disabled cord still counts as plugged; only the connection from the outlet to the receiver
  // is missing.
  EXPECT_EQ(x->plugged, 1);
  EXPECT_EQ(outlet_connected(jbox_getoutlet(a, 1), b), 0);  // disabled after it was made
  atom on = along(0);
  // Setting disabled back to 0 puts the connection back without making a new cord.
  object_attr_setvalueof(x, S("disabled"), 1, &on);
  EXPECT_EQ(outlet_connected(jbox_getoutlet(a, 1), b), 1);
  // Only a source: a pending cord. Neither: none.
  t_jpatchline* pending = from_entry(p, R"({"source": ["obj-1", 0]})");
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->box2, nullptr);
  EXPECT_EQ(from_entry(p, R"({"hidden": 1})"), nullptr);
}

TEST_F(PatchlineTest, OutletOutOfRange) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  // Indices start at 0 and outlet 1 is the last on these boxes, so 2 is the first index out of
  // range.
  EXPECT_EQ(from_entry(p, R"({"source": ["obj-1", 2], "destination": ["obj-2", 0]})"), nullptr);
  EXPECT_TRUE(console_.has(1, "patchcord outlet out of range: deleting patchcord"));
  EXPECT_EQ(from_entry(p, R"({"source": ["obj-1", 0], "destination": ["obj-2", 5]})"), nullptr);
  EXPECT_TRUE(console_.has(1, "patchcord inlet out of range: deleting patchcord"));
  // A refused entry must leave nothing behind in the patcher's list.
  EXPECT_EQ(count_lines(p), 0);
  (void)a;
  (void)b;
  atom none;
  // Without arguments there is no patcher to put the cord in, so the constructor answers null.
  EXPECT_EQ(jpatchline_new(S("jpatchline"), 0, &none), nullptr);
  // A number where the patcher object should be is refused too, this time with a report.
  atom bad = along(1);
  EXPECT_EQ(jpatchline_new(S("jpatchline"), 1, &bad), nullptr);
  EXPECT_TRUE(console_.has(1, "jpatchline_new: missing patcher"));
}

// The source index against the outlets: the last one is in range, one past it is reported
// (also for a cord waiting for its destination, which then holds no outlet), and a negative
// one makes no cord and no report.
TEST_F(PatchlineTest, SourceIndexAgainstTheOutlets) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  add_at(p, 100, 100);
  // An entry to read, with whether a cord comes of it and whether the outlet report appears. The
  // two are separate: a pending cord from outlet 2 is made and reported, while outlet -1 gives
  // neither.
  struct Case {
    const char* entry;
    bool made;
    bool reported;
    long outlet;  // the outlet the cord holds, -1 for none
  };
  const Case cases[] = {
      {R"({"source": ["obj-1", 1], "destination": ["obj-2", 0]})", true, false, 1},
      {R"({"source": ["obj-1", 0]})", true, false, 0},
      {R"({"source": ["obj-1", 1]})", true, false, 1},
      {R"({"source": ["obj-1", 2]})", true, true, -1},
      {R"({"source": ["obj-1", -1], "destination": ["obj-2", 0]})", false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    t_jpatchline* x = read_checked(p, c.entry, c.made,
                                   "patchcord outlet out of range: deleting patchcord", c.reported);
    // Entries that make no cord have nothing further to check. Where the expected outlet is -1,
    // the cord exists but its outlet pointer must be null.
    if (x) {
      EXPECT_EQ(x->out, c.outlet < 0 ? nullptr : jbox_getoutlet(a, c.outlet));
    }
  }
}

// The destination index against the inlets: the cord holds the inlet at the index given, also
// while it waits for its source (then none past the last inlet); past the last inlet a cord with
// both ends is reported and not made, and a negative index makes no cord and no report.
TEST_F(PatchlineTest, DestinationIndexAgainstTheInlets) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  // Finds the index of the last inlet by stepping until there is no next one. The limits tested
  // then follow the box instead of being written in, on the ground that inlet 0 exists.
  long last = 0;
  while (jbox_getinlet(b, last + 1)) ++last;
  const std::string end = std::to_string(last), past = std::to_string(last + 1);
  // The entries are strings, not literals, because the last index and the one past it are put into
  // the JSON when the test runs.
  struct Case {
    std::string entry;
    bool made;
    bool reported;
    long inlet;  // the inlet the cord holds, -1 for none
  };
  const Case cases[] = {
      {R"({"source": ["obj-1", 0], "destination": ["obj-2", )" + end + "]}", true, false, last},
      {R"({"destination": ["obj-2", 0]})", true, false, 0},
      {R"({"destination": ["obj-2", )" + end + "]}", true, false, last},
      {R"({"destination": ["obj-2", )" + past + "]}", true, false, -1},
      {R"({"source": ["obj-1", 0], "destination": ["obj-2", )" + past + "]}", false, true, -1},
      {R"({"source": ["obj-1", 0], "destination": ["obj-2", -1]})", false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    t_jpatchline* x = read_checked(p, c.entry, c.made,
                                   "patchcord inlet out of range: deleting patchcord", c.reported);
    if (!x) continue;
    EXPECT_EQ(x->box2, b);
    EXPECT_EQ(x->in, c.inlet < 0 ? nullptr : jbox_getinlet(b, c.inlet));
    // A cord is plugged only once it has both ends. One still waiting for its source may hold an
    // inlet but is not connected to anything.
    EXPECT_EQ(x->plugged, x->box1 ? 1 : 0);
    if (x->box1) {
      EXPECT_EQ(outlet_connected(jbox_getoutlet(a, 0), x->in), 1);
    }
  }
}

TEST_F(PatchlineTest, EntryWrittenWithOrderEqualToTheSendOrder) {
  t_jpatcher* p = new_patcher();
  t_jbox* src = add_at(p, 0, 0);
  t_jbox* left = add_at(p, 100, 100);
  t_jbox* right = add_at(p, 300, 100);
  jpatcher_connectobj(p, src, 0, left, 0, nullptr, 0, 0);
  auto* to_left = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  dictionary* d = dictionary_new();
  jpatchline_appendtodictionary(to_left, d);
  EXPECT_FALSE(dictionary_hasentry(d, S("order")));  // a single connection writes none
  EXPECT_FALSE(dictionary_hasentry(d, S("color")));
  object_free(d);
  // A second receiver on the same outlet gives the order a meaning, so from here on both cords
  // write it.
  jpatcher_connectobj(p, src, 0, right, 0, nullptr, 0, 0);
  auto* to_right = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  outlet* o = jbox_getoutlet(src, 0);
  EXPECT_EQ(outlet_getorder(o, right), 0);  // the right receiver is served first
  // The right box at x 300 is served before the left one at x 100, so the cords write 0 and 1.
  // Each is compared with what the outlet itself answers for that receiver.
  for (t_jpatchline* x : {to_left, to_right}) {
    d = dictionary_new();
    jpatchline_appendtodictionary(x, d);
    // Starts at -1, which is no valid order, so a value left unset cannot pass for one.
    long order = -1;
    ASSERT_EQ(dictionary_getlong(d, S("order"), &order), ERR_NONE);
    EXPECT_EQ(order, outlet_getorder(o, x->box2));
    long ac = 0;
    atom* av = nullptr;
    // The atoms are read before the dictionary is freed and are not freed here themselves.
    ASSERT_EQ(dictionary_getatoms(d, S("source"), &ac, &av), ERR_NONE);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(av[0].value.w_sym, src->b_id);
    object_free(d);
  }
}

// A cord dictionary's keys in order with their values: "source obj-1 0; hidden 1".
std::string cord_text(dictionary* d) {
  std::string out;
  auto put = [&out](const atom& a) {
    char buf[64];
    if (a.type == ATYPE_LONG) std::snprintf(buf, sizeof buf, " %ld", long(atom_getlong(&a)));
    else if (a.type == ATYPE_FLOAT) std::snprintf(buf, sizeof buf, " %g", double(atom_getfloat(&a)));
    else if (a.type == ATYPE_SYMBOL) std::snprintf(buf, sizeof buf, " %s", atom_getsym(&a)->name);
    else std::snprintf(buf, sizeof buf, " ?");
    out += buf;
  };
  for (const DictionaryEntryCopy& e : dictionary_entries(d)) {
    if (!out.empty()) out += ";";
    out += e.key->name;
    // A plain value is printed directly. An object is taken to be an atom array without a check,
    // so this works for cord entries but not for a dictionary that holds another dictionary.
    if (e.value.type != ATYPE_OBJECT) {
      put(e.value);
      continue;
    }
    long ac = 0;
    atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<atomarray*>(e.value.value.w_obj), &ac, &av);
    for (long i = 0; i < ac; ++i) put(av[i]);
  }
  return out;
}

// Every cord entry of the patcher's "lines" array: what each cord writes of itself, in two
// read-only dictionaries linked to what holds them, so that neither can be stored below itself.
// An imprinted patcher writes the style colour of cords without their own.
TEST_F(PatchlineTest, CordArrayEntriesHoldWhatEachCordWrites) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  t_jbox* c = add_at(p, 300, 100);
  // Connects and returns the cord just made, which is the head of the list at that moment.
  auto cord = [p](t_jbox* from, long outlet, t_jbox* to, long inlet) {
    jpatcher_connectobj(p, from, outlet, to, inlet, nullptr, 0, 0);
    return reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  };
  cord(a, 0, b, 1);
  t_jpatchline* hidden = cord(a, 1, b, 0);
  jpatchline_set_hidden(hidden, 1);
  // Outlet 1 of a now feeds both b and c. The box c lies further right, so its cord writes order 0
  // and the cord to b writes order 1; the other two cords are alone on their outlets and write no
  // order.
  t_jpatchline* coloured = cord(a, 1, c, 0);
  t_jrgba own{0.25, 0.5, 0.75, 1};
  jpatchline_set_color(coloured, &own);
  t_jpatchline* bent = cord(b, 0, c, 1);
  atom points[4] = {afloat(10), afloat(20), afloat(30), afloat(40)};
  object_attr_setvalueof(bent, S("midpoints"), 4, points);
  object_attr_setlong(bent, S("disabled"), 1);
  struct Case {
    bool imprint;
    std::vector<std::string> entries;  // in the cord list's order, newest first
  };
  // The first set writes a colour just for the cord that has its own. In the second, the other
  // three also write the style's colour, placed after hidden and before midpoints, disabled and
  // order.
  const Case cases[] = {
      {false,
       {"source obj-2 0;destination obj-3 1;midpoints 10 20 30 40;disabled 1",
        "source obj-1 1;destination obj-3 0;color 0.25 0.5 0.75 1;order 0",
        "source obj-1 1;destination obj-2 0;hidden 1;order 1",
        "source obj-1 0;destination obj-2 1"}},
      {true,
       {"source obj-2 0;destination obj-3 1;color 0.65 0.65 0.65 0.9;midpoints 10 20 30 40;"
        "disabled 1",
        "source obj-1 1;destination obj-3 0;color 0.25 0.5 0.75 1;order 0",
        "source obj-1 1;destination obj-2 0;hidden 1;color 0.65 0.65 0.65 0.9;order 1",
        "source obj-1 0;destination obj-2 1;color 0.65 0.65 0.65 0.9"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.imprint);
    if (k.imprint) {
      atom on = along(1);
      // The attribute is added to the patcher and stays there, so the imprinted case has to come
      // after the plain one.
      object_addattr_atoms(p, "imprint", S("long"), 0, 1, &on);
    }
    dictionary* d = dictionary_new();
    jpatcher_doappendlinestodictionary(p, d, 0);
    long n = 0;
    atom* entries = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("lines"), &n, &entries), ERR_NONE);
    ASSERT_EQ(size_t(n), k.entries.size());
    // The cord list is walked in step with the written array, so entry i is compared with the cord
    // it came from.
    llelem* e = p->p_lines->head;
    for (long i = 0; i < n; ++i, e = e->next) {
      auto* outer = reinterpret_cast<dictionary*>(atom_getobj(&entries[i]));
      dictionary* inner = nullptr;
      // Each array element is a dictionary with the cord's own dictionary under the key
      // "patchline".
      ASSERT_EQ(dictionary_getdictionary(outer, S("patchline"), reinterpret_cast<object**>(&inner)),
                ERR_NONE);
      EXPECT_EQ(cord_text(inner), k.entries[size_t(i)]);
      // The cord writes the same into any dictionary.
      dictionary* own_write = dictionary_new();
      jpatchline_appendtodictionary(static_cast<t_jpatchline*>(e->thing), own_write);
      EXPECT_EQ(cord_text(own_write), k.entries[size_t(i)]);
      object_free(own_write);
      EXPECT_TRUE(dictionary_isreadonly(outer));
      EXPECT_TRUE(dictionary_isreadonly(inner));
      // From the inner dictionary the chain of holders leads to the outer one, and the same is
      // checked below for the array under "source".
      EXPECT_TRUE(holders_reach(&inner->ob, &outer->ob));
      long ac = 0;
      atom* source = nullptr;
      ASSERT_EQ(dictionary_getatoms(inner, S("source"), &ac, &source), ERR_NONE);
      object* array = nullptr;
      ASSERT_EQ(dictionary_getatomarray(inner, S("source"), &array), ERR_NONE);
      EXPECT_TRUE(holders_reach(array, &outer->ob));
      // Storing the outer dictionary inside the inner one would make a loop, so it must be
      // refused.
      EXPECT_NE(dictionary_appenddictionary(inner, S("loop"), &outer->ob), ERR_NONE);
    }
    object_free(d);
  }
}

TEST_F(PatchlineTest, ManyConnectionsTakeTheirPlaceInOrder) {
  t_jpatcher* p = new_patcher();
  t_jbox* src = add_at(p, 0, 0);
  std::vector<t_jbox*> boxes;
  // Two of the six boxes share x 100 and differ in y, so that both parts of the ordering are
  // exercised.
  const double xs[] = {300, 100, 200, 100, 400, 0};
  const double ys[] = {50, 80, 50, 20, 50, 50};
  for (int i = 0; i < 6; ++i) boxes.push_back(add_at(p, xs[i], ys[i]));
  for (t_jbox* b : boxes) jpatcher_connectobj(p, src, 0, b, 0, nullptr, 0, 0);
  outlet* o = jbox_getoutlet(src, 0);
  // Lists the receivers as the outlet will serve them, by following its chain of connections from
  // the head.
  auto order = [o] {
    std::vector<void*> v;
    for (dll* c = o->connections; c; c = c->next) v.push_back(c->target);
    return v;
  };
  std::vector<void*> one_pass = order();
  // Sorting the whole outlet must change nothing if each new connection was already put in its
  // proper place.
  jbox_sort_outlet(src, o);
  EXPECT_EQ(one_pass, order());
  // Receivers go from right to left, and at equal x from bottom to top: x 400, 300, 200, then the
  // two at 100 with y 80 before y 20, then x 0.
  std::vector<void*> expect = {boxes[4], boxes[0], boxes[2], boxes[1], boxes[3], boxes[5]};
  EXPECT_EQ(order(), expect);

  // A long list finds each place through the outlet's index: shared places (newest first), a
  // receiver moved in between (the outlet is sorted again), and a place between whole numbers
  // (compared the fuzzy way, one pass) all end where a full sort puts them.
  std::vector<void*> made;
  for (int i = 0; i < 60; ++i) {
    // The pattern repeats after 33 steps, as 11 values of x meet 3 of y. Box 33 therefore lands on
    // box 0 at (0, 0), and the 60 boxes give many shared places.
    t_jbox* b = add_at(p, double((i * 37) % 11) * 20, double(i % 3) * 30);
    // This box has been connected since the first part, so moving it makes the order the outlet
    // had so far out of date.
    if (i == 40) jbox_setrect(boxes[1], gensym("patching_rect"), 250, 80, 50, 20);
    // The shift is made before the box is connected. Box 50 moves from x 40 to 40.5 and so no
    // longer shares its place with box 17.
    if (i == 50) b->b_patching_rect.x += 0.5;
    jpatcher_connectobj(p, src, 0, b, 0, nullptr, 0, 0);
    made.push_back(b);
  }
  one_pass = order();
  jbox_sort_outlet(src, o);
  EXPECT_EQ(one_pass, order());
  // The 6 receivers of the first part and the 60 made in the loop.
  ASSERT_EQ(one_pass.size(), 66u);
  // Gives the place in the order of making, or 60 for a box that is not among the 60, which is how
  // the six earlier boxes are left out below.
  auto made_at = [&](void* b) { return std::find(made.begin(), made.end(), b) - made.begin(); };
  // Comparing neighbours is enough, because boxes at the same place stand next to each other in a
  // sorted list.
  for (size_t i = 1; i < one_pass.size(); ++i) {
    auto* a = static_cast<t_jbox*>(one_pass[i - 1]);
    auto* b = static_cast<t_jbox*>(one_pass[i]);
    if (a->b_patching_rect.x == b->b_patching_rect.x &&
        a->b_patching_rect.y == b->b_patching_rect.y && made_at(a) < 60 && made_at(b) < 60) {
      EXPECT_GT(made_at(a), made_at(b)) << "equal places: the newer cord first";
    }
  }
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

TEST_F(PatchlineTest, DeletedOutletsAndInletsTakeTheirCords) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  jpatcher_connectobj(p, a, 1, b, 0, nullptr, 0, 0);
  jpatcher_connectobj(p, a, 0, b, 1, nullptr, 0, 0);
  ASSERT_EQ(count_lines(p), 2);
  // The outlet goes: the patcher is asked to free its cords first.
  outlet_delete(jbox_getoutlet(a, 1));
  EXPECT_EQ(count_lines(p), 1);
  jbox_io(a);
  // The cord left runs from outlet 0 of a to inlet 1 of b, so deleting that inlet empties the
  // list.
  inlet_delete(static_cast<inlet*>(jbox_getinlet(b, 1)));
  EXPECT_EQ(count_lines(p), 0);
}

// The optional keys of a cord entry are read whatever other keys sit beside them, and however
// many of the two ends were found.
TEST_F(PatchlineTest, EntryKeysAreReadBesideOthers) {
  // An entry and the state the cord should have after reading it. A pending cord here is one whose
  // destination was missing, unknown or malformed; the other keys must be read all the same.
  struct Case {
    const char* name;
    const char* json;
    bool pending;
    uint8_t hidden, disabled, owncolor;
    long midpoints;
    int32_t wiretap_id;
  };
  // The midpoints column counts points, not numbers: [1, 2] is one point. An id for a watchpoint
  // counts only together with its flags, so the last case leaves wiretap_id at 0.
  const Case cases[] = {
      {"ends only", R"({"source": ["obj-1", 0], "destination": ["obj-2", 0]})", false, 0, 0, 0, 0,
       0},
      {"colour", R"({"source": ["obj-1", 0], "destination": ["obj-2", 0], "color": [1, 0, 0, 1]})",
       false, 0, 0, 1, 0, 0},
      {"unknown key first",
       R"({"order": 3, "source": ["obj-1", 0], "destination": ["obj-2", 0], "disabled": 1})",
       false, 0, 1, 0, 0, 0},
      {"pending, unknown keys",
       R"({"source": ["obj-1", 0], "foo": 1, "bar": 2, "hidden": 1, "disabled": 1})", true, 1, 1,
       0, 0, 0},
      {"destination not found",
       R"({"source": ["obj-1", 0], "destination": ["obj-99", 0], "midpoints": [1, 2]})", true, 0,
       0, 0, 1, 0},
      {"malformed end", R"({"source": ["obj-1", 0], "destination": 5, "hidden": 1})", true, 1, 0, 0,
       0, 0},
      {"no midpoints",
       R"({"source": ["obj-1", 0], "destination": ["obj-2", 0], "midpoints": []})", false, 0, 0,
       0, 0, 0},
      {"watchpoint",
       R"({"source": ["obj-1", 0], "destination": ["obj-2", 0], "watchpoint_id": 3,
           "watchpoint_flags": 1})",
       false, 0, 0, 0, 0, 3},
      {"watchpoint without flags",
       R"({"source": ["obj-1", 0], "destination": ["obj-2", 0], "hidden": 1, "watchpoint_id": 3})",
       false, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new patcher for each case, since the entries name their boxes obj-1 and obj-2 and so need
    // the numbering to start afresh.
    t_jpatcher* p = new_patcher();
    add_at(p, 0, 0);
    add_at(p, 100, 100);
    t_jpatchline* x = from_entry(p, c.json);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->box2 == nullptr, c.pending);
    EXPECT_EQ(x->hidden, c.hidden);
    EXPECT_EQ(x->disabled, c.disabled);
    EXPECT_EQ(x->owncolor, c.owncolor);
    // The trail may be null when a cord has no midpoints, which counts as zero points here.
    EXPECT_EQ(x->trail ? x->trail->count : 0, c.midpoints);
    EXPECT_EQ(x->wiretap_id, c.wiretap_id);
    long ac = 0;
    atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, S("midpoints"), &ac, &av), 0);
    // The attribute gives x and y as separate atoms, two for each point, and hands over memory
    // that the caller frees.
    EXPECT_EQ(ac, 2 * c.midpoints);
    if (av) sysmem_freeptr(av);
    object_free(p);
  }
}

// The colour the hook below answers. Tests change it to act as a style that changes while cords
// exist.
t_jrgba g_style_cordcolor{0.65, 0.65, 0.65, 0.9};
bool fake_stylecolor(t_jpatcher*, symbol*, t_jrgba* c) {
  *c = g_style_cordcolor;
  return true;
}

// A cord that follows the style shows its colour as it is now; one that stops following keeps
// the colour it showed at that moment, whatever the style did since the cord was made.
TEST_F(PatchlineTest, CordStoppingToFollowTheStyleKeepsWhatItShows) {
  HookGuard g(patcher::style_services().stylecolor, &fake_stylecolor);
  // The colour is a global, so it is set again here and does not depend on what ran before.
  g_style_cordcolor = {0.65, 0.65, 0.65, 0.9};
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  ASSERT_EQ(connect(p, {aobj(a), along(0), aobj(b), along(0)}), 0);
  auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  // Reads the colour through the attribute, not the field, since that is where the style comes in.
  // Anything other than four atoms gives -1, which matches none of the expected values.
  auto red = [x] {
    long ac = 0;
    atom* av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, S("patchlinecolor"), &ac, &av), 0);
    double r = ac == 4 ? atom_getfloat(av) : -1;
    if (av) sysmem_freeptr(av);
    return r;
  };
  // The style changes after the cord was made, and the cord shows the new colour at once because
  // it has none of its own.
  g_style_cordcolor = {0.25, 0, 0, 1};
  EXPECT_DOUBLE_EQ(red(), 0.25);
  // A null third argument stops the following. The 0.25 shown at this moment becomes the cord's
  // own colour, so the change to 0.75 below does not reach it.
  object_method(x, S("setdefaultattr"), S("patchlinecolor"), nullptr, nullptr);
  EXPECT_EQ(x->owncolor, 1);
  g_style_cordcolor = {0.75, 0, 0, 1};
  EXPECT_DOUBLE_EQ(red(), 0.25);
  // Following again: the style's colour, as it is now.
  object_method(x, S("setdefaultattr"), S("patchlinecolor"), reinterpret_cast<void*>(1), nullptr);
  EXPECT_DOUBLE_EQ(red(), 0.75);
}

TEST_F(PatchlineTest, FormattingTravelsBetweenCords) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  // The last two arguments set the look: 3 gives the cord a colour of its own and 1 hides it. Both
  // should turn up on y after the formatting is applied.
  jpatcher_connectobj(p, a, 0, b, 0, nullptr, 3, 1);
  auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  // The formatting is a dictionary that belongs to the caller, who frees it at the end of the
  // test.
  dictionary* f = jpatchline_getformatting(x);
  jpatcher_connectobj(p, a, 1, b, 1, nullptr, 0, 0);
  auto* y = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  // Makes sure the head of the list really is the second cord; otherwise the formatting would be
  // applied to the cord it came from.
  ASSERT_NE(x, y);
  jpatchline_applyformatting(y, f);
  EXPECT_EQ(y->hidden, 1);
  EXPECT_EQ(y->owncolor, 1);
  EXPECT_EQ(y->patchlinecolor.red, x->patchlinecolor.red);
  object_free(f);
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

// What the animation hook was last called with. The starting value of -1 for ms means that it was
// not called.
struct Wiggle {
  long ms = -1;
  bool end = false, start = false;
  double split = -1;
};
Wiggle g_wiggle;
void record_wiggle(t_jpatchline*, long ms, bool growend, bool growstart, t_pt, double split) {
  g_wiggle = Wiggle{ms, growend, growstart, split};
}

// The preferences as the application answers them: a wiggle of 350 ms.
long wiggle_preference(const char* name) {
  return std::string(name) == "wiggletime" ? 350 : 0;
}

TEST_F(PatchlineTest, CompletingPendingCords) {
  HookGuard w(patcher::cord_services().wiggle, &record_wiggle);
  HookGuard prefs(app_services().preference_long, &wiggle_preference);
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 100);
  // Drawn out of an outlet: the last midpoint is the loose end.
  t_jpatchline* x = from_entry(p, R"({"source": ["obj-1", 0], "midpoints": [5, 5, 50, 50]})");
  ASSERT_NE(x, nullptr);
  // Reset just before the call, so that ms still at -1 afterwards proves no animation was started.
  g_wiggle = {};
  EXPECT_EQ(jpatchline_completeconnection(x, b, 1), 0);  // by code: not animated
  EXPECT_EQ(g_wiggle.ms, -1);
  // The loose end at (50, 50) is dropped because the inlet now takes its place, which leaves the
  // midpoint (5, 5).
  EXPECT_EQ(x->trail->count, 1);
  EXPECT_EQ(x->box2, b);
  // A cord with both ends refuses another completion and reports it.
  EXPECT_EQ(jpatchline_completeconnection(x, b, 1), -1);
  EXPECT_TRUE(console_.has(1, "jpatchline_completeconnection: connection already completed."));
  // Drawn out of an inlet, completed during a user gesture: animated, the start grows.
  t_jpatchline* y = from_entry(p, R"({"destination": ["obj-2", 0], "midpoints": [1, 1, 20, 40]})");
  ASSERT_NE(y, nullptr);
  // The gesture context must surround the call, since that is what tells a user's action from
  // code, and it has to be ended again before the next completion.
  eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, nullptr);
  EXPECT_EQ(jpatchline_completeconnection(y, a, 0), 0);
  eventcontext_end();
  EXPECT_EQ(g_wiggle.ms, 350);
  EXPECT_TRUE(g_wiggle.start);
  EXPECT_EQ(g_wiggle.split, 0.25);
  EXPECT_EQ(y->trail->count, 1);
  // For a cord drawn from an inlet the loose end is the first midpoint, so (1, 1) is dropped and
  // (20, 40) stays.
  EXPECT_EQ(y->trail->points[0].x, 20);
  EXPECT_EQ(y->box1, a);
  // Still without a second box: not enough information.
  t_jpatchline* z = from_entry(p, R"({"source": ["obj-1", 1]})");
  EXPECT_EQ(jpatchline_completeconnection(z, nullptr, 0), -1);
  EXPECT_TRUE(console_.has(1, "jpatchline_completeeconnection: not enough information."));
}

// A minimal object that can stand in a patcher's list of views. The object header comes first so
// that a pointer to it can be used as a plain object.
struct NoticeView {
  object ob;
};
std::vector<std::string> g_notices;
// Keeps only the first argument, the name of the notice, and ignores calls where that is not a
// symbol.
void noticeview_linenotify(NoticeView*, symbol*, long argc, atom* argv) {
  if (argc > 0 && argv[0].type == ATYPE_SYMBOL) g_notices.push_back(argv[0].value.w_sym->name);
}
object* notice_view() {
  // The static initialiser registers the class on the first call only; later calls just allocate
  // another instance.
  static zubclass* c = [] {
    zubclass* k = class_new("cordnoticeview", nullptr, nullptr, long(sizeof(NoticeView)), nullptr,
                            0);
    class_addmethod(k, zub::to_method(&noticeview_linenotify), "linenotify", ATYPE_GIMME, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  return static_cast<object*>(object_alloc(c));
}

// Points answered by the hook: the start 1000 + outlet, the end 2000 + inlet.
void fixed_endpoint(t_jpatchline* x, bool end, t_pt* out) {
  *out = end ? t_pt{2000.0 + x->inletnum, 5} : t_pt{1000.0 + x->outletnum, 7};
}
std::vector<std::pair<long, long>> g_attached;
int g_removed = 0;
object* record_attach(t_jpatchline*, long id, long flags) {
  g_attached.emplace_back(id, flags);
  return nullptr;  // no watchpoint made: the cord keeps the id and flags
}
// Counts the calls, so a test can tell whether a watchpoint was asked to be taken off.
void record_remove(t_jpatchline*) { ++g_removed; }

// Reads an attribute of any length as doubles, so whole numbers such as an id compare as well. The
// result is empty if the attribute can't be read, and the atoms are freed here.
std::vector<double> floats_of(object* x, const char* attr) {
  long ac = 0;
  atom* av = nullptr;
  std::vector<double> out;
  if (object_attr_getvalueof(x, S(attr), &ac, &av) == 0)
    for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(av + i));
  if (av) sysmem_freeptr(av);
  return out;
}

TEST_F(PatchlineTest, PointsOfCompleteAndPendingCords) {
  HookGuard e(patcher::cord_services().endpoint, &fixed_endpoint);
  t_jpatcher* p = new_patcher();
  add_at(p, 0, 0);
  add_at(p, 100, 100);
  using V = std::vector<double>;
  struct Case {
    const char* entry;
    V start, end, all;
  };
  // The hook builds its points from the cord's outlet and inlet numbers, so outlet 1 starts at
  // 1001. A pending cord still answers both single points, using 0 for the missing side's number;
  // only "allpoints" leaves the open end out.
  const Case cases[] = {
      {R"({"source": ["obj-1", 1], "destination": ["obj-2", 0], "midpoints": [5, 6, 70, 80]})",
       {1001, 7}, {2000, 5}, {1001, 7, 5, 6, 70, 80, 2000, 5}},
      {R"({"source": ["obj-1", 0], "destination": ["obj-2", 1]})", {1000, 7}, {2001, 5},
       {1000, 7, 2001, 5}},
      // Pending from an outlet: no end point in "allpoints".
      {R"({"source": ["obj-1", 0], "midpoints": [30, 4]})", {1000, 7}, {2000, 5}, {1000, 7, 30, 4}},
      // Pending from an inlet: no start point.
      {R"({"destination": ["obj-2", 1], "midpoints": [30, 4]})", {1000, 7}, {2001, 5},
       {30, 4, 2001, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    t_jpatchline* x = from_entry(p, c.entry);
    ASSERT_NE(x, nullptr);
    object* o = reinterpret_cast<object*>(x);
    EXPECT_EQ(floats_of(o, "startpoint"), c.start);
    EXPECT_EQ(floats_of(o, "endpoint"), c.end);
    EXPECT_EQ(floats_of(o, "allpoints"), c.all);
    // Read-only: setting them changes nothing.
    atom two[2] = {afloat(1), afloat(1)};
    object_attr_setvalueof(o, S("allpoints"), 2, two);
    EXPECT_EQ(floats_of(o, "allpoints"), c.all);
    // Freed so that its connection is gone before the next entry is read in the same patcher.
    object_free(x);
  }
}

TEST_F(PatchlineTest, WiretapInfoAttachesAndRemoves) {
  HookGuard a(patcher::cord_services().attach_watchpoint, &record_attach);
  HookGuard r(patcher::cord_services().remove_watchpoint, &record_remove);
  g_attached.clear();
  g_removed = 0;
  g_notices.clear();
  t_jpatcher* p = new_patcher();
  object* view = notice_view();
  // Notices about cords go to the patcher's views, so the recording object has to be in this list
  // to get them.
  linklist_append(p->p_views, view);
  t_jbox* a1 = add_at(p, 0, 0);
  t_jbox* b1 = add_at(p, 100, 100);
  // This call returns the new cord itself, so there is no need to fetch it from the head of the
  // list.
  t_jpatchline* x = jpatcher_doconnectobj(p, a1, 0, b1, 0);
  ASSERT_NE(x, nullptr);
  object* o = reinterpret_cast<object*>(x);
  auto info = [&] { return floats_of(o, "wiretap_info"); };
  EXPECT_EQ(info(), (std::vector<double>{0, 0}));
  // Removing where there is none still tells the views; there is no watchpoint to take off.
  g_notices.clear();
  // An id and flags of zero mean that the cord has no wiretap, so setting them is the way to
  // remove one.
  atom zero[2] = {along(0), along(0)};
  object_attr_setvalueof(o, S("wiretap_info"), 2, zero);
  EXPECT_EQ(g_notices, std::vector<std::string>{"removewiretap"});
  EXPECT_EQ(g_removed, 0);
  // One atom: ignored.
  atom one[1] = {along(4)};
  object_attr_setvalueof(o, S("wiretap_info"), 1, one);
  EXPECT_TRUE(g_attached.empty());
  atom set[2] = {along(4), along(3)};
  object_attr_setvalueof(o, S("wiretap_info"), 2, set);
  // The hook returns null, so no watchpoint object exists, yet the cord must go on answering the 4
  // and 3 it was given.
  EXPECT_EQ(g_attached, (std::vector<std::pair<long, long>>{{4, 3}}));
  EXPECT_EQ(info(), (std::vector<double>{4, 3}));
  object_attr_setvalueof(o, S("wiretap_info"), 2, zero);
  EXPECT_EQ(info(), (std::vector<double>{0, 0}));
  // The id is cleared, but the hook for removal is not called because no watchpoint was ever made.
  EXPECT_EQ(g_removed, 0);
  // The view is taken out of the list before it is freed, so the patcher is not left with a
  // pointer to freed memory.
  linklist_chuckobject(p->p_views, view);
  object_free(view);
}

}  // namespace
}  // namespace zub::test
