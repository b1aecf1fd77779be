// Bounded recent lists: insertion and eviction, moving an item to the front, removal, and the
// symbol conversions the inspector uses.
#include "kernel/containers/fifo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/kept_objects.h"
#include "tests/support/kernel_init.h"

namespace {

// Small lists of symbols are filled oldest first and then read back newest first as one string, so
// a single comparison covers both content and order. The fixture starts the kernel once for the
// suite and frees the lists handed to keep() after each test. Lists hold plain pointers, and the
// tests pin down what each call hands back: the item pushed out, or null when nothing was. The
// array returned by a query belongs to the caller, while the items in it do not.
class Fifo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
  fifo* keep(fifo* x) { return made_.keep(x); }
  void TearDown() override { made_.free_all(); }

 private:
  zub::test::KeptObjects made_;
};

symbol* s(const char* name) { return gensym(name); }

// The items newest first, as "e d c".
std::string items(fifo* x) {
  long n = 0;
  // Starting from zero and null keeps the loop empty should the call succeed without writing the
  // outs, as the atom version does for an empty list.
  void** all = nullptr;
  if (fifo_getall_newestfirst(x, &n, &all) != 0) return "<error>";
  std::string out;
  for (long i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += static_cast<symbol*>(all[i])->name;
  }
  // Frees the array alone; the symbols it points to are not owned by it.
  sysmem_freeptr(all);
  return out;
}

fifo* filled(fifo* x, std::vector<const char*> oldest_first) {
  for (const char* name : oldest_first) fifo_add(x, s(name));
  return x;
}

TEST_F(Fifo, AddEvictsTheOldestPastTheCapacity) {
  fifo* x = keep(filled(fifo_new(4), {"a", "b", "c", "d"}));
  EXPECT_EQ(items(x), "d c b a");
  // The fifth item pushes out the oldest, and the caller gets it back because the list does not
  // free what it drops.
  EXPECT_EQ(fifo_add(x, s("e")), s("a"));
  EXPECT_EQ(items(x), "e d c b");
  EXPECT_EQ(fifo_getitemcount(x), 4);
  // Null is not stored and evicts nothing, even though the list is full.
  EXPECT_EQ(fifo_add(x, nullptr), nullptr);
  EXPECT_EQ(fifo_getitemcount(x), 4);

  fifo* none = keep(fifo_new(0));
  EXPECT_EQ(fifo_add(none, s("gone")), s("gone")) << "nothing is kept with capacity 0";
  EXPECT_EQ(fifo_getitemcount(none), 0);
  EXPECT_EQ(object_classname(x), s("fifo"));
}

TEST_F(Fifo, AddUniqueMovesAnItemToTheFront) {
  struct Case {
    const char* item;
    const char* result;  // null: nothing handed back
    const char* after;
  } cases[] = {
      {"d", nullptr, "d c b a"},  // already newest: nothing happens
      {"b", nullptr, "b d c a"},  // third in a full list: moved, nothing dropped
      {"a", nullptr, "a d c b"},  // the oldest
      {"e", "a", "e d c b"},      // new: as fifo_add
  };
  // Each case starts from a fresh full list, so the order left by one move cannot affect the next.
  for (const Case& c : cases) {
    fifo* x = keep(filled(fifo_new(4), {"a", "b", "c", "d"}));
    void* out = fifo_add_unique(x, s(c.item));
    EXPECT_EQ(out, c.result ? s(c.result) : nullptr) << c.item;
    EXPECT_EQ(items(x), c.after) << c.item;
  }
}

TEST_F(Fifo, DeleteClearAndContains) {
  fifo* x = keep(filled(fifo_new(5), {"a", "b", "c"}));
  EXPECT_EQ(fifo_contains(x, s("b")), 1);
  fifo_deleteindex(x, 1);
  EXPECT_EQ(items(x), "c a");
  EXPECT_EQ(fifo_contains(x, s("b")), 0);
  // Indexes outside the list are ignored: 9 is past the two remaining items and -1 lies before the
  // first.
  fifo_deleteindex(x, 9);
  fifo_deleteindex(x, -1);
  EXPECT_EQ(items(x), "c a");
  fifo_clear(x);
  EXPECT_EQ(fifo_getitemcount(x), 0);
  EXPECT_EQ(items(x), "");
  fifo_add(x, s("z"));
  EXPECT_EQ(items(x), "z") << "the list works on after a clear";
}

TEST_F(Fifo, ItemsAreNeverFreedByTheList) {
  // An object held by the list outlives the list's clear and free.
  fifo* x = fifo_new(2);
  fifo* held = fifo_new(1);
  fifo_add(x, held);
  fifo_clear(x);
  fifo_add(x, held);
  object_free(x);
  // Using the inner list after its holder is gone shows that it is still alive; null comes back
  // because it was empty and had room for one.
  EXPECT_EQ(fifo_add(held, s("alive")), nullptr);
  object_free(held);
}

TEST_F(Fifo, SymbolsFromAndToAtoms) {
  atom xyz[3];
  atom_setsym(&xyz[0], s("x"));
  atom_setsym(&xyz[1], s("y"));
  atom_setsym(&xyz[2], s("z"));
  struct Case {
    long flags;
    const char* start;  // one item added first, or null
    const char* after;
  } cases[] = {
      {0, nullptr, "x y z"},
      {FIFO_FROMATOMS_FORWARD, nullptr, "z y x"},
      {0, "y", "x y z y"},
      {FIFO_FROMATOMS_UNIQUE, "y", "x y z"},
      {FIFO_FROMATOMS_UNIQUE | FIFO_FROMATOMS_FORWARD, "y", "z y x"},
  };
  for (const Case& c : cases) {
    fifo* x = keep(fifo_new(10));
    if (c.start) fifo_add(x, s(c.start));
    fifo_symbols_fromatoms(x, 3, xyz, c.flags);
    EXPECT_EQ(items(x), c.after) << c.flags;
  }

  // Only two of the three places are filled, so the count must follow the items and not the
  // capacity.
  fifo* x = keep(filled(fifo_new(3), {"p", "q"}));
  long n = 0;
  atom* av = nullptr;
  ASSERT_EQ(fifo_symbols_toatoms_newestfirst(x, &n, &av), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(av[0].type, ATYPE_SYMBOL);
  EXPECT_EQ(av[0].value.w_sym, s("q"));
  EXPECT_EQ(av[1].value.w_sym, s("p"));
  sysmem_freeptr(av);

  fifo* empty = keep(fifo_new(3));
  // Recognizable values go in beforehand, so that a success which writes nothing can be told from
  // one that writes zero and null. A caller must therefore set both outs before the call and not
  // free the array blindly.
  n = 42;
  atom mine{};
  av = &mine;
  ASSERT_EQ(fifo_symbols_toatoms_newestfirst(empty, &n, &av), 0);
  EXPECT_EQ(n, 42) << "no items leave the outs untouched";
  EXPECT_EQ(av, &mine);
}

}  // namespace
