// Linked lists: placing, searching, sorting and rotating; free policies; and above all the
// walks, whose callbacks may change the list they walk (removals during a walk are deferred
// unless it is safe to unlink at once, and swept when the last walk ends).
#include "kernel/runtime/linklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "tests/support/kernel_init.h"
#include "tests/support/probe.h"

namespace {

using zub::to_method;
using zub::test::g_probes;
using zub::test::Probe;
using zub::test::probe;

// Fixture that owns the lists: make() records each one in lists_ and TearDown frees them. A test
// that frees or chucks a list itself must call forget() first, or the list would be freed twice.
// Members are public because the free callback functions below reach into all_ and lists_.
class LinklistTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
  // The probe log is global, so rows from an earlier test must be dropped first.
  void SetUp() override { g_probes.clear(); }
  void TearDown() override {
    // Freeing a list applies its free policy, so probes still held by an owning list go with it.
    // Tests clean up only what they chucked or kept.
    for (linklist* x : lists_) object_free(x);
  }

  // A list of probes 0 .. n-1 (free policy 0: the list owns them).
  linklist* probes(int n) {
    // Each probe is also noted in all_, so a test can reach it after the list lets go. Position
    // and id agree only if all_ was empty on entry, which is why tests that index all_ after
    // building another list clear it in between.
    linklist* x = make();
    for (int i = 0; i < n; ++i) {
      Probe* p = probe(i);
      all_.push_back(p);
      linklist_append(x, p);
    }
    return x;
  }
  // A list of plain words that the list never frees.
  linklist* words(std::initializer_list<intptr_t> v) {
    linklist* x = make();
    // The entries are integers cast to pointers, so the policy must be keep before anything clears
    // or frees the list.
    linklist_flags(x, LINKLIST_KEEP);
    for (intptr_t w : v) linklist_append(x, word(w));
    return x;
  }
  linklist* make() {
    linklist* x = linklist_new();
    lists_.push_back(x);
    return x;
  }
  // Needs x to be in lists_, since erasing the end iterator is undefined. Only the fixture's note
  // is dropped; the list itself is untouched.
  void forget(linklist* x) { lists_.erase(std::find(lists_.begin(), lists_.end(), x)); }

  static void* word(intptr_t w) { return reinterpret_cast<void*>(w); }
  static std::vector<intptr_t> contents(linklist* x) {
    std::vector<intptr_t> out;
    for (int32_t i = 0; i < linklist_getsize(x); ++i)
      out.push_back(reinterpret_cast<intptr_t>(linklist_getindex(x, i)));
    return out;
  }
  // Follows every entry to read its id, so it suits only lists of live probes; contents() is the
  // one for plain words.
  static std::vector<int> ids(linklist* x) {
    std::vector<int> out;
    for (int32_t i = 0; i < linklist_getsize(x); ++i)
      out.push_back(static_cast<Probe*>(linklist_getindex(x, i))->id);
    return out;
  }

  // Not owning: a probe noted here may already have been freed by its list or by the test.
  std::vector<Probe*> all_;
  // The front entry is the list that clear_and_refill, walk_inside and clear_inside_then_pick work
  // on, so tests using them must make that list first.
  std::vector<linklist*> lists_;
};

using Ids = std::vector<int>;
using LinklistWords = std::vector<intptr_t>;

// ---------------------------------------------------------------------------------------------
// Placing

TEST_F(LinklistTest, AppendAndInsertReturnCountsAndPositions) {
  linklist* x = make();
  // Append answers the new count, whereas insertindex below answers a position.
  EXPECT_EQ(linklist_append(x, word(1)), 1);
  EXPECT_EQ(linklist_append(x, word(2)), 2);
  linklist_flags(x, LINKLIST_KEEP);

  struct Case {
    int32_t index;
    int32_t returns;
    LinklistWords after;
  };
  // Inserting 9 into {1, 2} answers where it ended up, not the index asked for: 5 is past the end
  // and gives position 2, and -3 is before the start and gives 0.
  const Case cases[] = {
      {0, 0, {9, 1, 2}},  {5, 2, {1, 2, 9}}, {2, 2, {1, 2, 9}},
      {-3, 0, {9, 1, 2}}, {1, 1, {1, 9, 2}},
  };
  for (const Case& c : cases) {
    linklist* y = words({1, 2});
    EXPECT_EQ(linklist_insertindex(y, word(9), c.index), c.returns) << c.index;
    EXPECT_EQ(contents(y), c.after) << c.index;
  }
}

TEST_F(LinklistTest, InsertAndMoveByReference) {
  linklist* x = words({1, 2, 3});
  // A reference that is not in the list, or is null, gets null back and nothing is inserted.
  EXPECT_EQ(linklist_insertafterobjptr(x, word(9), word(7)), nullptr);
  EXPECT_EQ(linklist_insertbeforeobjptr(x, word(9), nullptr), nullptr);
  EXPECT_EQ(contents(x), (LinklistWords{1, 2, 3}));

  EXPECT_NE(linklist_insertafterobjptr(x, word(4), word(3)), nullptr);
  EXPECT_NE(linklist_insertbeforeobjptr(x, word(6), word(1)), nullptr);
  EXPECT_EQ(contents(x), (LinklistWords{6, 1, 2, 3, 4}));

  // The second argument moves and the third stays put: 6 leaves the head and lands after 4 at the
  // tail.
  EXPECT_NE(linklist_moveafterobjptr(x, word(6), word(4)), nullptr);
  EXPECT_EQ(contents(x), (LinklistWords{1, 2, 3, 4, 6}));
  EXPECT_NE(linklist_movebeforeobjptr(x, word(4), word(1)), nullptr);
  EXPECT_EQ(contents(x), (LinklistWords{4, 1, 2, 3, 6}));
  // Moving by kept elements: the same element record, the count unchanged.
  llelem* three = linklist_movebeforeobjptr(x, word(3), word(3));
  llelem* four = linklist_movebeforeobjptr(x, word(4), word(4));
  {
    // The guard lives only for this block, so the mutex is free again before contents() goes
    // through the public calls.
    zub::ListGuard guard(x);
    EXPECT_TRUE(zub::linklist_move_locked(x, three, four, false));
  }
  EXPECT_EQ(contents(x), (LinklistWords{3, 4, 1, 2, 6}));
  {
    zub::ListGuard guard(x);
    // The two records are neighbours at the head here, so the move relinks the same pair and also
    // replaces the head.
    EXPECT_TRUE(zub::linklist_move_locked(x, four, three, false));
    EXPECT_FALSE(zub::linklist_move_locked(x, four, nullptr, false));
  }
  EXPECT_EQ(contents(x), (LinklistWords{4, 3, 1, 2, 6}));
  EXPECT_EQ(linklist_getsize(x), 5);
  // 3 moves between 1 and 2. 4 already stands directly before 1, so the second call must leave the
  // order alone.
  linklist_movebeforeobjptr(x, word(3), word(2));
  linklist_movebeforeobjptr(x, word(4), word(1));
  EXPECT_EQ(contents(x), (LinklistWords{4, 1, 3, 2, 6}));
  linklist_movebeforeobjptr(x, word(3), word(6));
  EXPECT_EQ(contents(x), (LinklistWords{4, 1, 2, 3, 6}));
  llelem* same = linklist_moveafterobjptr(x, word(2), word(2));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->thing, word(2));
  // The missing reference 8 has to be noticed before 2 is unlinked, otherwise 2 would drop out of
  // the list.
  EXPECT_EQ(linklist_moveafterobjptr(x, word(2), word(8)), nullptr);
  EXPECT_EQ(contents(x), (LinklistWords{4, 1, 2, 3, 6}));

  // 2 is already present and keeps its place; only 5 is new and goes to the tail.
  linklist_append_unique(x, word(2));
  linklist_append_unique(x, word(5));
  EXPECT_EQ(contents(x), (LinklistWords{4, 1, 2, 3, 6, 5}));
  linklist_substitute(x, word(3), word(33));
  EXPECT_EQ(contents(x), (LinklistWords{4, 1, 2, 33, 6, 5}));
  // Positions 0 and 5 are head and tail, so both ends change. Position 6 is one past the six
  // entries, answers -1 and alters nothing.
  EXPECT_EQ(linklist_swap(x, 0, 5), 0);
  EXPECT_EQ(linklist_swap(x, 0, 6), -1);
  EXPECT_EQ(contents(x), (LinklistWords{5, 1, 2, 33, 6, 4}));
  linklist_reverse(x);
  EXPECT_EQ(contents(x), (LinklistWords{4, 6, 33, 2, 1, 5}));
  // Asking for the last element directly can expose a stale tail that the order by index would not
  // show.
  void* last = nullptr;
  linklist_last(x, &last);
  EXPECT_EQ(last, word(5));
}

TEST_F(LinklistTest, RotateMovesWholeTurnsAway) {
  struct Case {
    int32_t n;
    LinklistWords after;
  };
  // A positive count brings the tail to the front and a negative one sends the head to the back,
  // after reduction by the size: 4 mod 3 = 1. INT_MIN is included because its negation does not
  // fit in 32 bits.
  const Case cases[] = {
      {1, {3, 1, 2}},       {-1, {2, 3, 1}}, {4, {3, 1, 2}},       {-4, {2, 3, 1}},
      {3, {1, 2, 3}},       {0, {1, 2, 3}},  {INT_MIN, {3, 1, 2}},  // 2^31 turns left = 1 right
      {INT_MAX, {3, 1, 2}},                                         // 2^31 - 1 = 1 mod 3
  };
  for (const Case& c : cases) {
    linklist* x = words({1, 2, 3});
    linklist_rotate(x, c.n);
    EXPECT_EQ(contents(x), c.after) << c.n;
    void* last = nullptr;
    linklist_last(x, &last);
    EXPECT_EQ(last, word(c.after.back())) << c.n;
  }
  linklist* one = words({7});
  linklist_rotate(one, 5);
  EXPECT_EQ(contents(one), (LinklistWords{7}));
}

TEST_F(LinklistTest, ShuffleKeepsEveryElement) {
  linklist* x = words({1, 2, 3, 4, 5, 6, 7, 8});
  linklist_shuffle(x);
  // The shuffled order is unpredictable, so a sorted copy is compared; that still reveals a lost
  // or doubled entry.
  LinklistWords w = contents(x);
  std::sort(w.begin(), w.end());
  EXPECT_EQ(w, (LinklistWords{1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---------------------------------------------------------------------------------------------
// Sorting and searching

int32_t by_hundreds(void* a, void* b) {  // a may stay before b when its key is not larger
  // The division drops the last two digits, so 307 and 312 both have key 3. A tie answers true in
  // either direction, which tells the sort it may leave the pair as it is.
  return reinterpret_cast<intptr_t>(a) / 100 <= reinterpret_cast<intptr_t>(b) / 100;
}
// Strict, so a tie answers 0; it is used on lists of distinct values only.
int32_t ascending(void* a, void* b) {
  return reinterpret_cast<intptr_t>(a) < reinterpret_cast<intptr_t>(b);
}

TEST_F(LinklistTest, SortIsStableAndMatchesStableSort) {
  // The fixed seed gives the same data on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Covers the empty list, a single entry, and sizes one below, on and one above a power of two:
  // 7, 64 and 257.
  for (int n : {0, 1, 2, 3, 7, 64, 257}) {
    linklist* x = make();
    linklist_flags(x, LINKLIST_KEEP);
    LinklistWords expect;
    for (int i = 0; i < n; ++i) {
      // The key runs from 1 to 10 and the last two digits record the append position modulo 100,
      // so key 3 at i = 12 gives 312. Entries with equal keys thus stay distinguishable, and none
      // is ever null.
      intptr_t v = intptr_t(rng() % 10 + 1) * 100 + (i % 100);  // hundreds: the key
      expect.push_back(v);
      linklist_append(x, word(v));
    }
    // The standard sort needs a strict less-than, unlike by_hundreds, where ties answer true. Both
    // keep ties in append order.
    std::stable_sort(expect.begin(), expect.end(),
                     [](intptr_t a, intptr_t b) { return a / 100 < b / 100; });
    linklist_sort(x, &by_hundreds);
    EXPECT_EQ(contents(x), expect) << n;
    EXPECT_EQ(linklist_issorted(x, &by_hundreds), 1) << n;
    void* last = nullptr;
    linklist_last(x, &last);
    // With n = 0 there is no last element and the answer is null.
    EXPECT_EQ(last, n ? word(expect.back()) : nullptr);
  }
  EXPECT_EQ(linklist_issorted(words({3, 1}), &ascending), 0);
}

TEST_F(LinklistTest, InsertSortedAndSearches) {
  linklist* x = words({10, 30, 50});
  // The answer is the position taken: 40 goes between 30 and 50 at 2, 5 goes to the front at 0,
  // and 99 follows five entries at 5.
  EXPECT_EQ(linklist_insert_sorted(x, word(40), &ascending), 2);
  EXPECT_EQ(linklist_insert_sorted(x, word(5), &ascending), 0);
  EXPECT_EQ(linklist_insert_sorted(x, word(99), &ascending), 5);
  EXPECT_EQ(contents(x), (LinklistWords{5, 10, 30, 40, 50, 99}));

  // The search hands the callback the entry first and the caller's argument second.
  auto over = [](void* a, void* limit) -> int32_t {
    return reinterpret_cast<intptr_t>(a) > reinterpret_cast<intptr_t>(limit);
  };
  // Starts as a non-null word, so the failed search further down must really write null. The first
  // entry above 30 is 40, at position 3.
  void* found = word(1);
  EXPECT_EQ(linklist_findfirst(x, &found, over, word(30)), 3);
  EXPECT_EQ(found, word(40));
  EXPECT_EQ(linklist_findfirst(x, &found, over, word(100)), -1);
  EXPECT_EQ(found, nullptr);

  linklist* all = nullptr;
  linklist_findall(x, &all, over, word(30));
  ASSERT_NE(all, nullptr);
  // The result is a new list that now needs an owner, so the fixture takes it. It holds bare
  // words, so it must be set to keep as well.
  lists_.push_back(all);
  linklist_flags(all, LINKLIST_KEEP);
  EXPECT_EQ(contents(all), (LinklistWords{40, 50, 99}));
  // Without a match the pointer becomes null; no empty list is handed back. The earlier result is
  // still reachable through lists_, so overwriting the pointer loses nothing.
  linklist_findall(x, &all, over, word(100));
  EXPECT_EQ(all, nullptr);

  EXPECT_EQ(linklist_objptr2index(x, word(30)), 2);
  EXPECT_EQ(linklist_objptr2index(x, word(31)), -1);
  EXPECT_EQ(linklist_objptr2index(x, nullptr), -1);
  EXPECT_EQ(linklist_getindex(x, 6), nullptr);
  EXPECT_EQ(linklist_getindex(x, -1), nullptr);
}

TEST_F(LinklistTest, StepWithNextAndPrev) {
  linklist* x = words({1, 2, 3});
  LinklistWords seen;
  void* o = linklist_getindex(x, 0);
  // Each step looks up the current value and writes its successor. After 3 that is null, which
  // ends the loop.
  while (o) {
    seen.push_back(reinterpret_cast<intptr_t>(o));
    linklist_next(x, o, &o);
  }
  EXPECT_EQ(seen, (LinklistWords{1, 2, 3}));
  // Non-null at first, so the null for the element before the head has to be written. An entry
  // that is not in the list, 8 below, gives null too.
  void* p = word(5);
  linklist_prev(x, word(1), &p);
  EXPECT_EQ(p, nullptr);
  linklist_prev(x, word(3), &p);
  EXPECT_EQ(p, word(2));
  linklist_next(x, word(8), &p);
  EXPECT_EQ(p, nullptr);
}

TEST_F(LinklistTest, MakeArrayLimits) {
  void* a[4] = {};
  linklist* empty = make();
  // An empty list answers -1, not 0, while a limit of 0 on a filled list answers 0. A caller
  // cannot take the result for a count without checking its sign.
  EXPECT_EQ(linklist_makearray(empty, a, 4), -1);
  linklist* x = words({1, 2, 3});
  EXPECT_EQ(linklist_makearray(x, a, 0), 0);
  EXPECT_EQ(linklist_makearray(x, nullptr, 4), -1);
  // The limit of 2 copies two of the three entries and leaves a[2] as it was.
  EXPECT_EQ(linklist_makearray(x, a, 2), 2);
  EXPECT_EQ(a[1], word(2));
  EXPECT_EQ(a[2], nullptr);
  EXPECT_EQ(linklist_makearray(x, a, 4), 3);
  atom at[3];
  EXPECT_EQ(linklist_makeatomarray(x, 3, at), 3);
  // Entries are typed as objects whatever they are; here they are plain words.
  EXPECT_EQ(at[2].type, ATYPE_OBJECT);
  EXPECT_EQ(at[2].value.w_obj, word(3));
}

TEST_F(LinklistTest, NullListAnswers) {
  // Non-null, so the null checked after the failed findfirst must come from that call.
  void* o = word(1);
  EXPECT_EQ(linklist_getsize(nullptr), 0);
  EXPECT_EQ(linklist_append(nullptr, word(1)), -1);
  EXPECT_EQ(linklist_insertindex(nullptr, word(1), 0), -1);
  EXPECT_EQ(linklist_getindex(nullptr, 0), nullptr);
  EXPECT_EQ(linklist_objptr2index(nullptr, word(1)), -1);
  EXPECT_EQ(linklist_makearray(nullptr, &o, 1), -1);
  EXPECT_EQ(linklist_findfirst(nullptr, &o, &ascending, nullptr), -1);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(linklist_deleteindex(nullptr, 0), -1);
  EXPECT_EQ(linklist_chuckobject(nullptr, word(1)), -1);
  // With no list the callback is not called, so its mismatched role here does no harm.
  EXPECT_EQ(linklist_funall(nullptr, to_method(&ascending), nullptr), 0);
  EXPECT_EQ(linklist_moveafterobjptr(nullptr, word(1), word(2)), nullptr);
  EXPECT_EQ(linklist_getflags(nullptr), 0);
  // No result is checked for these calls; the test is that they return at all on a null list.
  linklist_clear(nullptr);
  linklist_sort(nullptr, &ascending);
  linklist_methodall(nullptr, gensym("poke"));
  linklist_chuck(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Removing and free policies

TEST_F(LinklistTest, DeleteAndChuckByIndexObjectAndRecord) {
  linklist* x = probes(5);
  // Delete frees by policy and chuck only unlinks. Removing position 1 leaves 0, 2, 3, 4, and
  // chucking position 0 leaves 2, 3, 4, so position 3 is out of range and answers -1.
  EXPECT_EQ(linklist_deleteindex(x, 1), 1);
  EXPECT_EQ(linklist_chuckindex(x, 0), 0);
  EXPECT_EQ(linklist_deleteindex(x, 3), -1);
  EXPECT_EQ(g_probes.freed, (Ids{1}));
  EXPECT_EQ(ids(x), (Ids{2, 3, 4}));
  EXPECT_EQ(linklist_deleteobject(x, all_[3]), 0);
  // The probe is already freed, and the pointer now serves only as a value that matches no entry.
  EXPECT_EQ(linklist_deleteobject(x, all_[3]), -1);
  EXPECT_EQ(linklist_chuckobject(x, all_[4]), 0);
  EXPECT_EQ(g_probes.freed, (Ids{1, 3}));
  // A record of another list, or one already released, is refused.
  linklist* other = words({1});
  EXPECT_EQ(linklist_chuckptr(x, other->head), -1);
  // 3 and 4 are gone, so the head is the record of probe 2 and taking it out empties the list.
  EXPECT_EQ(linklist_chuckptr(x, x->head), 0);
  EXPECT_EQ(linklist_getsize(x), 0);
  // Chucked probes belong to no list, so the test frees these three itself.
  object_free(all_[0]);
  object_free(all_[4]);
  object_free(all_[2]);
}

TEST_F(LinklistTest, DeleteObjRangeCountsEntriesAfterTheFirst) {
  linklist* x = words({1, 2, 3, 4, 5});
  // Only 2 is looked up. The words 88 and 99 are not in the list and merely make the range three
  // long, so 2, 3 and 4 go.
  void* range[] = {word(2), word(88), word(99), nullptr};
  linklist_deleteobjrange(x, range);
  EXPECT_EQ(contents(x), (LinklistWords{1, 5}));
  // 5 is the last entry, so a range of three removes just that one. The 1s in the range do not
  // remove the 1 at the front.
  void* tail[] = {word(5), word(1), word(1), nullptr};  // runs out at the end
  linklist_deleteobjrange(x, tail);
  EXPECT_EQ(contents(x), (LinklistWords{1}));
}

TEST_F(LinklistTest, FreePoliciesDecideWhatDeletionDoes) {
  enum Kind { kObject, kBlock, kKept };
  struct Case {
    int32_t listflags;
    int32_t elemflags;
    Kind outcome;
  };
  // List flags 1 and 2 keep the entry and 4 frees it as a memory block. An element flag overrides
  // the list, as in 4/1, and in 5 = 4 + 1 the keep bit wins over the block bit.
  const Case cases[] = {
      {0, 0, kObject}, {1, 0, kKept}, {2, 0, kKept}, {4, 0, kBlock},
      {0, 1, kKept},   {0, 2, kKept}, {4, 1, kKept}, {5, 0, kKept},
  };
  // Each way of deleting: by index, by object, by clearing, and by freeing the list.
  const std::function<void(linklist*, void*)> ways[] = {
      [](linklist* x, void*) { linklist_deleteindex(x, 0); },
      [](linklist* x, void* o) { linklist_deleteobject(x, o); },
      [](linklist* x, void*) { linklist_clear(x); },
      [&](linklist* x, void*) {
        // This way frees the list itself, so TearDown must no longer know about it.
        forget(x);
        object_free(x);
      },
  };
  for (const Case& c : cases) {
    for (size_t w = 0; w < std::size(ways); ++w) {
      SCOPED_TRACE(testing::Message()
                   << "flags " << c.listflags << "/" << c.elemflags << " way " << w);
      g_probes.freed.clear();
      linklist* x = make();
      linklist_flags(x, c.listflags);
      // The entry has to suit the policy: a raw memory block where the list will free one, a probe
      // object otherwise.
      void* thing = (c.outcome == kBlock) ? sysmem_newptr(16) : static_cast<void*>(probe(7));
      linklist_append(x, thing);
      linklist_objptrflags(x, thing, c.elemflags);
      EXPECT_EQ(linklist_getobjptrflags(x, thing), c.elemflags);
      ways[w](x, thing);
      switch (c.outcome) {
        case kObject:
          EXPECT_EQ(g_probes.freed, (Ids{7}));
          break;
        case kBlock:
          // A freed block writes nothing to the probe log, so its address is looked up among the
          // live blocks.
          EXPECT_FALSE(zub::live_blocks().is_live(thing));
          break;
        case kKept:
          EXPECT_TRUE(g_probes.freed.empty());
          EXPECT_TRUE(zub::object_valid(thing));
          // Nobody owns a kept probe after the deletion, so it is freed here once it has proved to
          // be alive.
          object_free(thing);
          break;
      }
    }
  }
}

TEST_F(LinklistTest, ChuckReleasesTheListButNoObject) {
  linklist* x = probes(3);
  // Chuck releases the list record too, so the fixture has to drop it first.
  forget(x);
  linklist_chuck(x);
  EXPECT_TRUE(g_probes.freed.empty());
  for (Probe* p : all_) object_free(p);
  EXPECT_EQ(g_probes.freed, (Ids{0, 1, 2}));
}

TEST_F(LinklistTest, MessagesGoOnlyWhereThePolicyAllows) {
  struct Case {
    int32_t flags;
    bool sent;
  };
  // Flag 1 keeps entries but still treats them as objects that take messages; under 2 and 4 they
  // get none.
  for (Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{4, false}}) {
    g_probes.poked.clear();
    linklist* x = probes(3);
    linklist_flags(x, c.flags);
    linklist_methodall(x, gensym("poke"), word(5));
    void* r = linklist_methodindex(x, 2, gensym("poke"), word(6));
    if (c.sent) {
      EXPECT_EQ(g_probes.poked,
                (std::vector<std::pair<int, intptr_t>>{{0, 5}, {1, 5}, {2, 5}, {2, 6}}));
      // The method's own answer is handed back; an unsent message answers null.
      EXPECT_EQ(r, word(2));
    } else {
      EXPECT_TRUE(g_probes.poked.empty()) << c.flags;
      EXPECT_EQ(r, nullptr);
    }
    // Back to the owning policy, so TearDown frees the three probes as objects.
    linklist_flags(x, 0);
  }
}

TEST_F(LinklistTest, MessageWalkSkipsAnObjectFreedBehindItsBack) {
  linklist* x = probes(3);
  // The test frees the probes itself, so the list must not free them again.
  linklist_flags(x, LINKLIST_KEEP);
  // The first object frees the second without telling the list.
  g_probes.on_poke = [&](Probe* p) {
    // Runs while the walk is on the first entry. The record of the second stays in the list with a
    // pointer to a dead object, and the walk has to notice that before sending.
    if (p->id == 0) object_free(all_[1]);
  };
  linklist_methodall(x, gensym("poke"), word(1));
  EXPECT_EQ(g_probes.poked, (std::vector<std::pair<int, intptr_t>>{{0, 1}, {2, 1}}));
  // The stale entry still holds position 1, and a single message to it is refused in the same way.
  EXPECT_EQ(linklist_methodindex(x, 1, gensym("poke")), nullptr);
  object_free(all_[0]);
  object_free(all_[2]);
}

TEST_F(LinklistTest, PruneDeletesOrChucksWhatTheTestPicks) {
  auto odd = [](void* o, void*) -> int32_t { return static_cast<Probe*>(o)->id % 2; };
  linklist* x = probes(5);
  linklist_prune(x, odd, nullptr, 0);
  EXPECT_EQ(ids(x), (Ids{0, 2, 4}));
  EXPECT_EQ(g_probes.freed, (Ids{1, 3}));

  g_probes.freed.clear();
  // Makes all_[1] and all_[3] mean the probes of the second list; the first list still owns its
  // own survivors.
  all_.clear();
  linklist* y = probes(4);
  // A last argument of 1 chucks the picks, so 1 and 3 leave the list alive and are freed below.
  linklist_prune(y, odd, nullptr, 1);
  EXPECT_EQ(ids(y), (Ids{0, 2}));
  EXPECT_TRUE(g_probes.freed.empty());
  object_free(all_[1]);
  object_free(all_[3]);
}

// ---------------------------------------------------------------------------------------------
// Walks that change their list

struct WalkRecord {
  linklist* list;
  std::vector<int> visited;
  std::vector<int32_t> size_after;  // the list's size right after each callback's action
  int at;                           // id at which the action runs
  std::function<void(linklist*)> action;
};

void* record_visit(Probe* p, WalkRecord* r) {
  r->visited.push_back(p->id);
  // The size is read inside the callback, before the walk ends, so it tells an immediate unlink
  // from one that is only marked.
  if (p->id == r->at) {
    r->action(r->list);
    r->size_after.push_back(linklist_getsize(r->list));
  }
  return nullptr;
}

TEST_F(LinklistTest, WalkCallbacksChangeTheListTheyWalk) {
  struct Case {
    const char* name;
    int at;
    std::function<void(LinklistTest*, linklist*)> action;
    Ids visited;
    int32_t size_in_walk;
    Ids freed;
    Ids remaining;
  };
  // The visited element can be unlinked at once: the call answers its position or 0, and the size
  // drops to 4. Any other element is only marked, so the call answers -1, which here means
  // deferred, and the size stays 5 until the walk ends. A marked element is not visited. A clear
  // empties the list at once and ends the walk.
  const Case cases[] = {
      {"delete the visited element",
       1,
       [](LinklistTest* t, linklist* x) { EXPECT_EQ(linklist_deleteobject(x, t->all_[1]), 0); },
       {0, 1, 2, 3, 4},
       4,
       {1},
       {0, 2, 3, 4}},
      {"delete the last, visited element",
       4,
       [](LinklistTest*, linklist* x) { EXPECT_EQ(linklist_deleteindex(x, 4), 4); },
       {0, 1, 2, 3, 4},
       4,
       {4},
       {0, 1, 2, 3}},
      {"delete the next element",
       1,
       [](LinklistTest*, linklist* x) { EXPECT_EQ(linklist_deleteindex(x, 2), -1); },
       {0, 1, 3, 4},
       5,
       {2},
       {0, 1, 3, 4}},
      {"delete an element already visited",
       3,
       [](LinklistTest*, linklist* x) { EXPECT_EQ(linklist_deleteindex(x, 0), -1); },
       {0, 1, 2, 3, 4},
       5,
       {0},
       {1, 2, 3, 4}},
      {"chuck the visited element",
       2,
       [](LinklistTest* t, linklist* x) { EXPECT_EQ(linklist_chuckobject(x, t->all_[2]), 0); },
       {0, 1, 2, 3, 4},
       4,
       {},
       {0, 1, 3, 4}},
      {"clear",
       1,
       [](LinklistTest*, linklist* x) { linklist_clear(x); },
       {0, 1},
       0,
       {0, 1, 2, 3, 4},
       {}},
      {"append",
       1,
       [](LinklistTest* t, linklist* x) {
         // The new probe goes to the tail, ahead of the walk, so it is still visited.
         Probe* p = probe(9);
         t->all_.push_back(p);
         linklist_append(x, p);
       },
       {0, 1, 2, 3, 4, 9},
       6,
       {},
       {0, 1, 2, 3, 4, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_probes.freed.clear();
    // The actions pick probes by all_[1] or all_[2], which must belong to this case's list.
    all_.clear();
    linklist* x = probes(5);
    // The lambda adapts the case's action to the record, supplying the fixture that the callback
    // itself never sees.
    WalkRecord r{x, {}, {}, c.at, [&](linklist* l) { c.action(this, l); }};
    EXPECT_EQ(linklist_funall(x, to_method(&record_visit), &r), 0);
    EXPECT_EQ(r.visited, c.visited);
    EXPECT_EQ(r.size_after, (std::vector<int32_t>{c.size_in_walk}));
    EXPECT_EQ(g_probes.freed, c.freed);
    EXPECT_EQ(ids(x), c.remaining);
    // The state must be off again, since removals are deferred only while a walk is running.
    EXPECT_EQ(linklist_isiterating(x), 0);
    // The chucked probe has no owner any more; in the other cases the list frees what remains.
    if (std::string(c.name) == "chuck the visited element") object_free(all_[2]);
  }
}

// Answers non-null for probe 2 alone, which is what ends a break walk.
void* visit_and_return_id(Probe* p, std::vector<int>* seen) {
  seen->push_back(p->id);
  return reinterpret_cast<void*>(intptr_t(p->id == 2 ? 7 : 0));
}

TEST_F(LinklistTest, BreakWalkStopsAtTheFirstNonzeroAnswer) {
  linklist* x = probes(5);
  std::vector<int> seen;
  EXPECT_EQ(linklist_funall_break(x, to_method(&visit_and_return_id), &seen), 1);
  EXPECT_EQ(seen, (Ids{0, 1, 2}));
  seen.clear();
  // With probe 2 gone nothing answers non-null, so the walk runs to the end and answers 0.
  linklist_deleteindex(x, 2);
  EXPECT_EQ(linklist_funall_break(x, to_method(&visit_and_return_id), &seen), 0);
  EXPECT_EQ(seen, (Ids{0, 1, 3, 4}));
  // Null has two meanings here: the callback at position 1 answered null, and position 9 does not
  // exist.
  EXPECT_EQ(linklist_funindex(x, 1, to_method(&visit_and_return_id), &seen), nullptr);
  EXPECT_EQ(linklist_funindex(x, 9, to_method(&visit_and_return_id), &seen), nullptr);
}

// Nested walks on one thread: the inner walk's removals wait for the outer walk to end, and the
// outer walk never steps onto an element the inner walk released.
struct Nest {
  linklist* list;
  std::vector<int> outer;
  std::vector<int> inner;
  // Both sizes start at -1, a value no list size has, so a callback that never ran shows up in the
  // checks.
  int32_t size_after_inner = -1;
  int32_t size_after_own_delete = -1;
};

void* inner_visit(Probe* p, Nest* n) {
  n->inner.push_back(p->id);
  // Deletes the element it visits (the outer walk's next step) and one further on.
  if (p->id == 2) {
    // In a single walk this would unlink at once. Here the outer walk could still step to this
    // record, so it is only marked and keeps its place, and position 3 on the next line still
    // means probe 3.
    linklist_deleteobject(n->list, p);
    linklist_deleteindex(n->list, 3);
  }
  return nullptr;
}

void* outer_visit(Probe* p, Nest* n) {
  n->outer.push_back(p->id);
  if (p->id == 1) {
    EXPECT_EQ(linklist_isiterating(n->list), 1);
    // The inner walk runs from start to end while the outer one is parked on probe 1.
    linklist_funall(n->list, to_method(&inner_visit), n);
    n->size_after_inner = linklist_getsize(n->list);
    // Back in the outer callback, its own element is the visited one again: deleting it takes it
    // out at once.
    linklist_deleteobject(n->list, p);
    n->size_after_own_delete = linklist_getsize(n->list);
  }
  return nullptr;
}

TEST_F(LinklistTest, NestedWalksSweepWhenTheOuterWalkEnds) {
  linklist* x = probes(5);
  Nest n;
  n.list = x;
  linklist_funall(x, to_method(&outer_visit), &n);
  // The inner walk misses 3, marked while it stood on 2, and the outer walk then goes from 1
  // straight to 4.
  EXPECT_EQ(n.outer, (Ids{0, 1, 4}));
  EXPECT_EQ(n.inner, (Ids{0, 1, 2, 4}));
  EXPECT_EQ(n.size_after_inner, 5);  // 2 and 3 are marked, not yet swept
  EXPECT_EQ(n.size_after_own_delete, 4);
  // The objects go in the order of the delete calls, 2, 3, then 1, although the records of 2 and 3
  // leave the list only when the outer walk ends.
  EXPECT_EQ(g_probes.freed, (Ids{2, 3, 1}));
  EXPECT_EQ(ids(x), (Ids{0, 4}));
}

// A walk cleared and refilled from inside another walk's callback: the old records stay with
// the walks that still step through them and go when the last one ends.
void* clear_and_refill(Probe* p, LinklistTest* t) {
  linklist* x = t->lists_.front();
  // Only probe 0 triggers the clear, so the new probe 8 cannot set off another one.
  if (p->id == 0) {
    linklist_clear(x);
    Probe* q = probe(8);
    t->all_.push_back(q);
    linklist_append(x, q);
  }
  return nullptr;
}

// Starts the inner walk from the middle of the outer one, so the clear takes away the records that
// both are standing on.
void* walk_inside(Probe* p, LinklistTest* t) {
  if (p->id == 1) linklist_funall(t->lists_.front(), to_method(&clear_and_refill), t);
  return nullptr;
}

TEST_F(LinklistTest, ClearInsideNestedWalksReleasesRecordsAtTheEnd) {
  linklist* x = probes(3);
  linklist_funall(x, to_method(&walk_inside), this);
  EXPECT_EQ(g_probes.freed, (Ids{0, 1, 2}));
  EXPECT_EQ(ids(x), (Ids{8}));
  // A null limbo and a zero sweep show that nothing is left waiting once the last walk has ended.
  EXPECT_EQ(x->limbo, nullptr);
  EXPECT_EQ(x->sweep, 0);
}

// A prune whose test walks the list again, and that inner walk clears it: the prune's pick
// refers to a record that is no longer in the list and must leave the new contents alone.
int32_t clear_inside_then_pick(void* o, void* t) {
  if (static_cast<Probe*>(o)->id != 1) return 0;
  // Frees the very probe that o points at, so o must not be followed after this call.
  linklist_funall(static_cast<LinklistTest*>(t)->lists_.front(), to_method(&clear_and_refill), t);
  return 1;
}

TEST_F(LinklistTest, PruneAfterAnInnerClearLeavesTheNewContents) {
  linklist* x = probes(3);
  // The last argument asks for deletion, yet probe 1 was already freed by the clear; its id must
  // appear in the log just once.
  linklist_prune(x, &clear_inside_then_pick, this, 0);
  EXPECT_EQ(g_probes.freed, (Ids{0, 1, 2}));
  EXPECT_EQ(ids(x), (Ids{8}));
  // One record has to be both head and tail. The append that follows shows that the links still
  // work.
  EXPECT_EQ(x->head, x->tail);
  linklist_append(x, probe(9));
  EXPECT_EQ(ids(x), (Ids{8, 9}));
}

TEST_F(LinklistTest, ReadOnlyListsWorkWithoutTheirMutex) {
  linklist* x = probes(4);
  // Read-only turns off the locking, not the changes: the prune below still removes and frees.
  linklist_readonly(x, 1);
  auto odd = [](void* o, void*) -> int32_t { return static_cast<Probe*>(o)->id % 2; };
  linklist_prune(x, odd, nullptr, 0);
  EXPECT_EQ(ids(x), (Ids{0, 2}));
  EXPECT_EQ(linklist_getflags(x), 0);
  linklist_readonly(x, 0);
  linklist_append(x, probe(6));
  EXPECT_EQ(ids(x), (Ids{0, 2, 6}));
}

// The mutex is a word in the record: every operation lets it go, whatever the read-only
// switches meanwhile (a guard taken before a list turns read-only still lets go of it).
TEST_F(LinklistTest, TheMutexIsFreeBetweenOperations) {
  linklist* x = make();
  EXPECT_EQ(x->lock, 0u);
  linklist_readonly(x, 1);
  linklist_append(x, word(1));
  linklist_readonly(x, 0);
  EXPECT_EQ(x->lock, 0u);
  // The entry is a bare word appended under the owning policy, so keep must be set before TearDown
  // frees the list.
  linklist_flags(x, LINKLIST_KEEP);
  EXPECT_EQ(linklist_getflags(x), LINKLIST_KEEP);
  EXPECT_EQ(x->lock, 0u);
  {
    zub::ListGuard guard(x);
    EXPECT_NE(x->lock, 0u);
    // The guard already holds the mutex, so on leaving it must go by what it took and not by the
    // switch as it stands then. Otherwise the lock would stay taken.
    x->readonly = 1;  // switched behind the guard's back
  }
  EXPECT_EQ(x->lock, 0u);
  linklist_readonly(x, 0);
  linklist_append(x, word(2));
  linklist_readonly(x, 1);
  EXPECT_EQ(linklist_getflags(x), LINKLIST_KEEP);
  linklist_readonly(x, 0);
  EXPECT_EQ(x->lock, 0u);
  EXPECT_EQ(contents(x), (LinklistWords{1, 2}));
}

// ---------------------------------------------------------------------------------------------
// The class

TEST_F(LinklistTest, ListsAreObjectsOfTheClassLinklist) {
  linklist* x = make();
  EXPECT_EQ(object_classname(x), gensym("linklist"));
  EXPECT_TRUE(zub::object_valid(x));
  EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("linklist")), zub::linklist_class());
  // Every operation is also a message.
  Probe* p = probe(3);
  // Message answers travel as pointers, so the new count 1 comes back as the pointer value 1.
  EXPECT_EQ(object_method(x, gensym("append"), p), reinterpret_cast<void*>(1));
  EXPECT_EQ(object_method(x, gensym("getsize")), reinterpret_cast<void*>(1));
  EXPECT_EQ(object_method(x, gensym("getindex"), 0), static_cast<void*>(p));
  object_method(x, gensym("methodall"), gensym("poke"), 4);
  EXPECT_EQ(g_probes.poked, (std::vector<std::pair<int, intptr_t>>{{3, 4}}));
  // Position 0 cannot be told from a null answer, so the freed log is what proves that the
  // deletion took place.
  EXPECT_EQ(object_method(x, gensym("delete"), 0), nullptr);  // answers the index 0
  EXPECT_EQ(g_probes.freed, (Ids{3}));
  // The header points at the class's own, final message list.
  EXPECT_EQ(x->ob.messlist, zub::linklist_class()->messlist + 1);
}

}  // namespace
