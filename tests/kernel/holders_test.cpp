// The table of which container holds which: counts per holder when one child has several, the
// walk up through the holders, links moved with traded contents, and the table growing with a
// document's worth of links and giving the memory back once they are gone, with every link that
// stays still found after each rebuild; and atom arrays keeping their one holder in their own
// record, answering as the table would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/kernel_init.h"

namespace {

using zub::holders_link;
using zub::holders_linked_count;
using zub::holders_reach;
using zub::holders_unlink;

// Plain addresses stand in for containers: of no class, their links are all kept in the table.
class Holders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
  void SetUp() override { base_ = holders_linked_count(); }
  void TearDown() override {
    EXPECT_EQ(holders_linked_count(), base_) << "a test left links behind";
  }

  object* fake(size_t i) { return reinterpret_cast<object*>(&store_[i * 2]); }

  long base_ = 0;
  std::vector<uint64_t> store_ = std::vector<uint64_t>(2 * 120000);
};

TEST_F(Holders, CountsAreKeptPerHolderAndAnyHolderMayGoFirst) {
  object* child = fake(0);
  object* a = fake(1);
  object* b = fake(2);
  object* c = fake(3);
  for (object* h : {a, b, c, a, b, c}) holders_link(child, h);
  EXPECT_EQ(holders_linked_count(), base_ + 1);

  // The first holder gone (twice): the others keep the child, each with both its links.
  holders_unlink(child, a);
  EXPECT_TRUE(holders_reach(child, a));
  holders_unlink(child, a);
  EXPECT_FALSE(holders_reach(child, a));
  EXPECT_TRUE(holders_reach(child, b));
  EXPECT_TRUE(holders_reach(child, c));
  holders_unlink(child, a);  // no link left to take: nothing happens to the others
  holders_unlink(child, c);
  EXPECT_TRUE(holders_reach(child, c));
  holders_unlink(child, b);
  holders_unlink(child, b);
  EXPECT_FALSE(holders_reach(child, b));
  EXPECT_TRUE(holders_reach(child, c));
  holders_unlink(child, c);
  EXPECT_FALSE(holders_reach(child, c));
  EXPECT_EQ(holders_linked_count(), base_);

  // Forgetting a child with several holders takes every link at once.
  for (object* h : {a, b, c}) holders_link(child, h);
  zub::holders_forget(child);
  EXPECT_FALSE(holders_reach(child, a));
  EXPECT_FALSE(holders_reach(child, c));
}

TEST_F(Holders, TheWalkGoesUpThroughEveryHolder) {
  // root <- mid <- leaf, and leaf also held by side, which root holds through another branch.
  object* root = fake(10);
  object* mid = fake(11);
  object* leaf = fake(12);
  object* side = fake(13);
  object* other = fake(14);
  holders_link(mid, root);
  holders_link(leaf, side);  // first holder: the branch that does not lead to root
  holders_link(leaf, mid);
  holders_link(side, other);
  EXPECT_TRUE(holders_reach(leaf, root));
  EXPECT_TRUE(holders_reach(leaf, other));
  EXPECT_TRUE(holders_reach(leaf, leaf));
  EXPECT_FALSE(holders_reach(root, leaf));
  // A link that would close a circle is refused and leaves nothing behind.
  EXPECT_FALSE(zub::holders_link_checked(root, leaf));
  EXPECT_FALSE(zub::holders_link_checked(leaf, leaf));
  EXPECT_FALSE(holders_reach(root, leaf));
  EXPECT_TRUE(zub::holders_link_checked(other, root));
  EXPECT_TRUE(holders_reach(side, root));
  for (object* o : {mid, leaf, side, other}) zub::holders_forget(o);
  EXPECT_FALSE(holders_reach(leaf, root));
}

TEST_F(Holders, MovedAtomsChangeHolderOncePerAtom) {
  dictionary* from = dictionary_new();
  dictionary* to = dictionary_new();
  dictionary* sub = dictionary_new();
  atomarray* arr = atomarray_new(0, nullptr);
  atom av[4];
  atom_setobj(&av[0], sub);
  atom_setlong(&av[1], 3);
  atom_setobj(&av[2], arr);
  atom_setobj(&av[3], sub);
  zub::holders_link_atoms(av, 4, &from->ob);
  EXPECT_EQ(holders_linked_count(), base_ + 2);
  zub::holders_move_atoms(av, 3, &from->ob, &to->ob);
  // sub was held twice by `from`: one link moved, one stays.
  EXPECT_TRUE(holders_reach(&sub->ob, &from->ob));
  EXPECT_TRUE(holders_reach(&sub->ob, &to->ob));
  EXPECT_FALSE(holders_reach(&arr->ob, &from->ob));
  EXPECT_TRUE(holders_reach(&arr->ob, &to->ob));
  zub::holders_unlink_atoms(av, 1, &from->ob);
  EXPECT_FALSE(holders_reach(&sub->ob, &from->ob));
  zub::holders_unlink_atoms(av, 3, &to->ob);
  EXPECT_EQ(holders_linked_count(), base_);
  for (object* o : {&from->ob, &to->ob, &sub->ob, &arr->ob}) object_free(o);
}

// Links moved in one batch: a child's only link changes holder in place, a child held twice or
// by several keeps its other links, a null `from` links anew and a null `to` unlinks. The new
// holder counts as holding something, so a link that would close a circle through it is refused.
TEST_F(Holders, LinksMovedInABatchEndAsUnlinkingAndLinkingWould) {
  object* once = fake(20);   // held by `from` alone
  object* twice = fake(21);  // held twice by `from`
  object* shared = fake(22);  // held by `from` and by `other`
  object* fresh = fake(23);  // held by nothing yet
  object* gone = fake(24);   // held by `from`, unlinked
  object* from = fake(25);
  object* to = fake(26);
  object* other = fake(27);
  object* solo = fake(28);  // holds nothing but what moves to it
  for (object* c : {once, twice, twice, shared, gone}) holders_link(c, from);
  holders_link(shared, other);
  object* const moves[] = {
      once,  from,    solo,     // in place
      twice, from,    to,       // one of two links
      shared, from,   to,       // beside another holder
      fresh, nullptr, to,       // a new link
      gone,  from,    nullptr,  // taken away
  };
  zub::holders_move_links(moves, 5);
  EXPECT_FALSE(holders_reach(once, from));
  EXPECT_TRUE(holders_reach(once, solo));
  EXPECT_TRUE(holders_reach(twice, from));
  EXPECT_TRUE(holders_reach(twice, to));
  EXPECT_FALSE(holders_reach(shared, from));
  EXPECT_TRUE(holders_reach(shared, to));
  EXPECT_TRUE(holders_reach(shared, other));
  EXPECT_TRUE(holders_reach(fresh, to));
  EXPECT_FALSE(holders_reach(gone, from));
  EXPECT_EQ(holders_linked_count(), base_ + 4);
  EXPECT_FALSE(zub::holders_link_checked(solo, once));
  holders_unlink(twice, from);
  holders_unlink(once, solo);
  for (object* c : {twice, shared, fresh}) holders_unlink(c, to);
  holders_unlink(shared, other);
}

// A document's worth of links made and taken in random order against a plain model: after the
// table has grown and shrunk, each remaining child still finds exactly its holders, and the
// memory goes back to what it was.
TEST_F(Holders, GrowingAndShrinkingKeepsEveryLink) {
  const size_t before = zub::holders_table_bytes();
  constexpr size_t kChildren = 100000;
  constexpr size_t kHolders = 8;  // fake(kChildren + k)
  std::mt19937 rng(25);
  std::map<object*, std::map<object*, int>> model;
  auto holder = [&](size_t k) { return fake(kChildren + k); };
  for (size_t i = 0; i < kChildren; ++i) {
    // Most children have one holder; every 97th has three, one of them twice.
    size_t k = rng() % kHolders;
    holders_link(fake(i), holder(k));
    ++model[fake(i)][holder(k)];
    if (i % 97 == 0) {
      for (size_t m : {(k + 1) % kHolders, (k + 2) % kHolders, (k + 1) % kHolders}) {
        holders_link(fake(i), holder(m));
        ++model[fake(i)][holder(m)];
      }
    }
  }
  EXPECT_EQ(holders_linked_count(), base_ + long(kChildren));
  const size_t full = zub::holders_table_bytes();
  EXPECT_GT(full, before);
  EXPECT_LE(full, before + kChildren * 24 * 8 / 3 + 256 * 1024) << "slots small, load high";

  auto check = [&] {
    EXPECT_EQ(holders_linked_count(), base_ + long(model.size()));
    for (const auto& [child, holds] : model)
      for (size_t k = 0; k < kHolders; ++k)
        ASSERT_EQ(holders_reach(child, holder(k)), holds.count(holder(k)) != 0);
  };
  // Unlinked one at a time, in random order, through several rebuilds.
  std::vector<object*> order;
  for (const auto& [child, holds] : model) order.push_back(child);
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t n = 0; n < order.size(); ++n) {
    object* child = order[n];
    auto& holds = model[child];
    // One link of the first holder first, so that another holder may take its place.
    object* h = holds.begin()->first;
    holders_unlink(child, h);
    if (--holds[h] == 0) holds.erase(h);
    if (holds.empty()) {
      model.erase(child);
    } else if (n % 2) {
      zub::holders_forget(child);
      model.erase(child);
    } else {
      for (auto& [hh, count] : holds)
        while (count--) holders_unlink(child, hh);
      model.erase(child);
    }
    if (n == kChildren / 2 || n == kChildren - kChildren / 16 || n == kChildren - 300) check();
  }
  EXPECT_EQ(holders_linked_count(), base_);
  EXPECT_LE(zub::holders_table_bytes(), std::max(before, size_t(64 * 24))) << "memory given back";
}

// The check of a new link skips its walk for a child that holds nothing: through random links,
// unlinks and forgets among a few containers (some held several times, by several holders), in a
// table grown past its least size with one holder of thousands of children, every check answers
// what the full walk answers, and a link it allows is taken back.
TEST_F(Holders, ChecksAnswerAsTheWalkWhateverTheChildHolds) {
  object* big = fake(119000);
  constexpr size_t kMany = 3000;
  for (size_t i = 0; i < kMany; ++i) holders_link(fake(100000 + i), big);
  constexpr size_t kNodes = 24;
  std::mt19937 rng(31);
  std::vector<std::pair<object*, object*>> links;  // made by the test, to take back at the end
  for (int step = 0; step < 20000; ++step) {
    object* c = fake(rng() % kNodes);
    object* h = rng() % 16 ? fake(rng() % kNodes) : big;
    switch (rng() % 4) {
      case 0:
      case 1: {
        const bool expect = c != h && !holders_reach(h, c);
        ASSERT_EQ(zub::holders_link_checked(c, h), expect) << step;
        if (expect) links.emplace_back(c, h);
        break;
      }
      case 2:
        if (!links.empty()) {
          size_t k = rng() % links.size();
          holders_unlink(links[k].first, links[k].second);
          links[k] = links.back();
          links.pop_back();
        }
        break;
      default:
        if (rng() % 8 == 0) {
          zub::holders_forget(c);
          std::erase_if(links, [&](const auto& l) { return l.first == c; });
        }
    }
  }
  for (const auto& [c, h] : links) holders_unlink(c, h);
  for (size_t i = 0; i < kMany; ++i) holders_unlink(fake(100000 + i), big);
}

// What a container holds is counted by its place in the table, not with the child that sits
// there: while thousands of other children come and go (slots moved back over removed ones, new
// ones put in places, the table grown and shrunk), a container holding something is never taken
// for one that holds nothing, so a link that would close a circle is refused each time.
TEST_F(Holders, HoldersStayKnownWhileOtherChildrenComeAndGo) {
  constexpr size_t kPairs = 64;
  // Pair i: the container 2i holds 2i + 1.
  for (size_t i = 0; i < kPairs; ++i) holders_link(fake(2 * i + 1), fake(2 * i));
  auto all_refused = [&] {
    for (size_t i = 0; i < kPairs; ++i)
      if (zub::holders_link_checked(fake(2 * i), fake(2 * i + 1))) return false;
    return true;
  };
  object* other = fake(119500);
  std::mt19937 rng(7);
  std::vector<size_t> linked;
  for (int round = 0; round < 6; ++round) {
    // Up to a table several times larger, then down below an eighth of it.
    for (size_t k = 0; k < 12000; ++k) {
      size_t n = 1000 + rng() % 90000;
      holders_link(fake(n), other);
      linked.push_back(n);
      if (k % 1500 == 0) {
        ASSERT_TRUE(all_refused()) << round << " growing at " << k;
      }
    }
    std::shuffle(linked.begin(), linked.end(), rng);
    while (linked.size() > 200) {
      holders_unlink(fake(linked.back()), other);
      linked.pop_back();
      if (linked.size() % 1500 == 0) {
        ASSERT_TRUE(all_refused()) << round << " shrinking";
      }
    }
  }
  EXPECT_TRUE(all_refused());
  for (size_t n : linked) holders_unlink(fake(n), other);
  for (size_t i = 0; i < kPairs; ++i) holders_unlink(fake(2 * i + 1), fake(2 * i));
}

// A table filled, emptied and filled again, three times, with many children crowded at its end
// (their runs go round it) among others spread over it: after each growth every child still
// finds its holder, and the link that would close the circle is refused.
TEST_F(Holders, RefilledTablesKeepAnsweringCircles) {
  // A child's home is the top bits of its address times the golden ratio: these land in the last
  // sixteenth of a table of any size.
  auto crowded = [&](size_t i) {
    return (uint64_t(reinterpret_cast<uintptr_t>(fake(i))) * 0x9E3779B97F4A7C15ull) >> 60 == 15;
  };
  std::vector<object*> late, spread;
  for (size_t i = 0; i < 100000; ++i) (crowded(i) ? late : spread).push_back(fake(i));
  ASSERT_GT(late.size(), 3000u);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::pair<object*, object*>> pairs;  // (child, holder)
    std::rotate(late.begin(), late.begin() + 997, late.end());
    for (size_t k = 0; k < 1500; ++k) {
      pairs.emplace_back(late[2 * k], late[2 * k + 1]);
      pairs.emplace_back(spread[4 * k + round], spread[4 * k + 3]);
    }
    size_t bytes = zub::holders_table_bytes();
    int growths = 0;
    for (size_t n = 0; n < pairs.size(); ++n) {
      holders_link(pairs[n].first, pairs[n].second);
      if (zub::holders_table_bytes() == bytes) continue;
      bytes = zub::holders_table_bytes();
      ++growths;
      for (size_t m = 0; m <= n; ++m) {
        const auto& [child, holder] = pairs[m];
        ASSERT_TRUE(holders_reach(child, holder)) << round << " " << m;
        ASSERT_FALSE(zub::holders_link_checked(holder, child)) << round << " " << m;
      }
    }
    EXPECT_GE(growths, 5);
    for (const auto& [child, holder] : pairs) holders_unlink(child, holder);
    EXPECT_EQ(holders_linked_count(), base_);
  }
}

// A table at the edge of a rebuild, with one link made and taken over and over, keeps its size.
TEST_F(Holders, NoRebuildsBackAndForthAtTheEdge) {
  object* h = fake(119999);
  size_t n = 0;
  // A few thousand links, then more until the table grows.
  while (n < 5000) holders_link(fake(n++), h);
  size_t bytes = zub::holders_table_bytes();
  while (zub::holders_table_bytes() == bytes) holders_link(fake(n++), h);
  const size_t grown = zub::holders_table_bytes();
  for (int i = 0; i < 1000; ++i) {
    holders_unlink(fake(n - 1), h);
    holders_link(fake(n - 1), h);
    ASSERT_EQ(zub::holders_table_bytes(), grown);
  }
  // Taken down to just above an eighth it stays; the shrink comes below.
  while (n > 0) {
    holders_unlink(fake(--n), h);
    if (zub::holders_table_bytes() < grown) break;
  }
  EXPECT_LT(n * 8, grown / 24);
  EXPECT_GT(n * 16, grown / 24) << "not before an eighth";
  const size_t shrunk = zub::holders_table_bytes();
  for (int i = 0; i < 1000; ++i) {
    holders_link(fake(n), h);
    holders_unlink(fake(n), h);
    ASSERT_EQ(zub::holders_table_bytes(), shrunk);
  }
  while (n > 0) holders_unlink(fake(--n), h);
}

// Real containers from here on: an atom array keeps its one holder in its own record until it
// has a second link or holds a container itself, and every answer stays the table's.
class HeldArrays : public Holders {
 protected:
  void TearDown() override {
    for (object* o : made_) object_free(o);
    Holders::TearDown();
  }
  object* array() { return keep(&atomarray_new(0, nullptr)->ob); }
  object* dict() { return keep(&dictionary_new()->ob); }
  object* keep(object* o) {
    made_.push_back(o);
    return o;
  }
  std::vector<object*> made_;
};

// One array through each change of its links: a first holder, the same holder again, a second
// holder, each taken away in either order, a move, and a free while held; first as a leaf, then
// as an array that holds a container itself (its links in the table).
TEST_F(HeldArrays, OneHolderGainsAndLosesOthers) {
  for (bool holds : {false, true}) {
    object* a = array();
    object* d = dict();
    object* e = dict();
    object* inner = dict();
    if (holds) holders_link(inner, a);
    struct Step {
      std::function<void()> run;
      const char* what;
      int by_d, by_e;  // after the step: how many times d and e hold a
    };
    const Step steps[] = {
        {[&] { holders_link(a, d); }, "first holder", 1, 0},
        {[&] { holders_link(a, d); }, "same holder again", 2, 0},
        {[&] { holders_unlink(a, d); }, "one of two", 1, 0},
        {[&] { holders_link(a, e); }, "second holder", 1, 1},
        {[&] { holders_unlink(a, d); }, "first goes", 0, 1},
        {[&] { holders_unlink(a, d); }, "gone already", 0, 1},
        {[&] { holders_unlink(a, e); }, "none left", 0, 0},
        {[&] { holders_link(a, e); }, "held again", 0, 1},
        {[&] {
           object* const m[] = {a, e, d};
           zub::holders_move_links(m, 1);
         },
         "moved", 1, 0},
    };
    for (const Step& step : steps) {
      step.run();
      SCOPED_TRACE(std::string(step.what) + (holds ? ", holding" : ", a leaf"));
      EXPECT_EQ(holders_reach(a, d), step.by_d > 0);
      EXPECT_EQ(holders_reach(a, e), step.by_e > 0);
      EXPECT_EQ(holders_linked_count(), base_ + (step.by_d + step.by_e > 0) + holds);
      // Storing a holder into the array would close a circle (tried only then: an allowed
      // store would make the array a holder).
      if (step.by_d) {
        EXPECT_FALSE(zub::holders_link_checked(d, a));
      }
      if (step.by_e) {
        EXPECT_FALSE(zub::holders_link_checked(e, a));
      }
    }
    // Freed while held: its link goes with it (what it holds lets go of it first).
    if (holds) holders_unlink(inner, a);
    made_.erase(std::find(made_.begin(), made_.end(), a));
    object_free(a);
    EXPECT_EQ(holders_linked_count(), base_);
  }
}

// A store that would make a container hold itself is refused whatever the first link up from
// the new holder is: an array's link in its record (the walk's first step), then the table's.
// Chain: a0 held by d0, held by a1 (an array holding a container), held by d1, held by a2.
TEST_F(HeldArrays, CirclesThroughArraysAreRefused) {
  object* a0 = array();
  object* d0 = dict();
  object* a1 = array();
  object* d1 = dict();
  object* a2 = array();
  const std::vector<object*> up = {a0, d0, a1, d1, a2};
  for (size_t i = 0; i + 1 < up.size(); ++i)
    ASSERT_TRUE(zub::holders_link_checked(up[i], up[i + 1]));
  for (size_t i = 0; i < up.size(); ++i) {
    for (size_t j = 0; j < up.size(); ++j) {
      EXPECT_EQ(holders_reach(up[i], up[j]), i <= j) << i << " " << j;
      // Storing j into i closes a circle exactly when i reaches j.
      const bool allowed = zub::holders_link_checked(up[j], up[i]);
      EXPECT_EQ(allowed, i > j) << "store " << j << " into " << i;
      if (allowed) holders_unlink(up[j], up[i]);
    }
  }
  // Through a dictionary's own store: d1 holds d0 (through a1), so it cannot go into d0.
  auto* low = reinterpret_cast<dictionary*>(d0);
  EXPECT_NE(dictionary_appenddictionary(low, gensym("up"), d1), ERR_NONE);
  EXPECT_EQ(dictionary_getentrycount(low), 0);
  for (size_t i = 0; i + 1 < up.size(); ++i) holders_unlink(up[i], up[i + 1]);
}

// Random links, unlinks, moves and frees among a few arrays and dictionaries, checked against a
// plain model of who holds whom: every check of a new link answers what the model's walk
// answers, and every container reaches exactly its model's holders.
TEST_F(HeldArrays, ChecksAnswerAsAModelOfTheLinks) {
  constexpr size_t kNodes = 10;
  std::vector<object*> node(kNodes);
  auto make = [&](size_t i) { node[i] = i % 3 == 2 ? dict() : array(); };
  for (size_t i = 0; i < kNodes; ++i) make(i);
  std::map<std::pair<size_t, size_t>, int> model;  // (child, holder) -> times
  auto model_reach = [&](size_t from, size_t to) {
    std::vector<size_t> todo = {from};
    std::vector<bool> seen(kNodes);
    while (!todo.empty()) {
      size_t o = todo.back();
      todo.pop_back();
      if (o == to) return true;
      if (seen[o]) continue;
      seen[o] = true;
      for (const auto& [link, n] : model)
        if (link.first == o) todo.push_back(link.second);
    }
    return false;
  };
  std::mt19937 rng(16);
  for (int step = 0; step < 6000; ++step) {
    size_t c = rng() % kNodes;
    size_t h = rng() % kNodes;
    switch (rng() % 6) {
      case 0:
      case 1: {
        const bool expect = c != h && !model_reach(h, c);
        ASSERT_EQ(zub::holders_link_checked(node[c], node[h]), expect) << step;
        if (expect) ++model[{c, h}];
        break;
      }
      case 2:
      case 3:
        if (!model.empty()) {
          auto it = std::next(model.begin(), long(rng() % model.size()));
          holders_unlink(node[it->first.first], node[it->first.second]);
          if (--it->second == 0) model.erase(it);
        }
        break;
      case 4:
        if (!model.empty()) {
          auto it = std::next(model.begin(), long(rng() % model.size()));
          size_t child = it->first.first;
          if (h == child || model_reach(h, child)) break;
          object* const m[] = {node[child], node[it->first.second], node[h]};
          zub::holders_move_links(m, 1);
          if (--it->second == 0) model.erase(it);
          ++model[{child, h}];
        }
        break;
      default:
        // As a container is freed: what it holds lets go of it first, then it goes, links too.
        if (rng() % 4 == 0) {
          for (auto it = model.begin(); it != model.end();) {
            if (it->first.second == c)
              while (it->second--) holders_unlink(node[it->first.first], node[c]);
            it = it->first.first == c || it->first.second == c ? model.erase(it) : std::next(it);
          }
          made_.erase(std::find(made_.begin(), made_.end(), node[c]));
          object_free(node[c]);
          make(c);
        }
    }
    if (step % 500 == 0) {
      for (size_t i = 0; i < kNodes; ++i)
        for (size_t j = 0; j < kNodes; ++j)
          ASSERT_EQ(holders_reach(node[i], node[j]), model_reach(i, j))
              << step << ": " << i << " " << j;
    }
  }
  for (const auto& [link, n] : model)
    for (int k = 0; k < n; ++k) holders_unlink(node[link.first], node[link.second]);
}

}  // namespace
