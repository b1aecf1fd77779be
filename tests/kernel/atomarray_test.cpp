// Atom arrays: copies in and out, bounds, the 64-bit cache and what drops it, ownership of the
// objects held, duplicates and clones, the class messages and the JSON text round trip.
#include "kernel/containers/atomarray.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/kept_objects.h"
#include "tests/support/kernel_init.h"
#include "tests/support/probe.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::g_probes;
using zub::test::Probe;
using zub::test::probe;
using zub::test::StdoutCapture;

// ---------------------------------------------------------------------------------------------
// Helpers

// Short names for the test tables.
using namespace zub::test::shorthand;
using zub::test::asym;

// The atoms of an array as text ("1 2.5 x"), through its own pointer.
std::string text_of(atomarray* x) {
  long ac = 0;
  atom* av = nullptr;
  // The pointer received here is the array's own storage, so nothing is freed afterwards. A
  // failure gets its own text because an empty array already reads as "".
  if (atomarray_getatoms(x, &ac, &av) != 0) return "<error>";
  std::string out;
  for (long i = 0; i < ac; ++i) {
    if (i) out += ' ';
    char buf[64];
    switch (av[i].type) {
      case ATYPE_LONG:
        std::snprintf(buf, sizeof buf, "%d", int(av[i].value.w_long));
        out += buf;
        break;
      case ATYPE_FLOAT:
        // %g prints six significant digits, so 0.1f shows as 0.1. Tests about lost precision
        // therefore compare the values and not this text.
        std::snprintf(buf, sizeof buf, "%g", double(av[i].value.w_float));
        out += buf;
        break;
      case ATYPE_SYMBOL:
        out += av[i].value.w_sym->name;
        break;
      case ATYPE_OBJECT:
        out += av[i].value.w_obj ? "<obj>" : "<null>";
        break;
      default:
        out += "?";
    }
  }
  return out;
}

atomarray* make(std::vector<atom> atoms) {
  // The vector is gone when this returns, which is fine because atomarray_new copies the atoms.
  return atomarray_new(long(atoms.size()), atoms.data());
}

// Asks the list of freed ids instead of the probe, whose memory may no longer exist when a test
// wants to know.
bool freed(int id) {
  for (int f : g_probes.freed)
    if (f == id) return true;
  return false;
}

class AtomArray : public ::testing::Test {
 protected:
  // Symbols and classes have to exist before the first array is made, and one setup serves the
  // whole suite.
  static void SetUpTestSuite() { zub::test::init_kernel(); }
  void SetUp() override { g_probes.clear(); }
  // Frees arrays made by a test when it ends.
  atomarray* keep(atomarray* x) { return made_.keep(x); }
  void TearDown() override { made_.free_all(); }

 private:
  zub::test::KeptObjects made_;
};

// ---------------------------------------------------------------------------------------------
// Creation, reading and copying out

TEST_F(AtomArray, NewCopiesTheAtomsAndBadInputGivesAnEmptyArray) {
  std::vector<atom> src = {L(1), F(2.5), asym("x")};
  atomarray* x = keep(make(src));
  src[0] = L(99);  // the array holds its own copy
  EXPECT_EQ(text_of(x), "1 2.5 x");
  EXPECT_EQ(atomarray_getflags(x), 0);
  EXPECT_EQ(object_classname(x), gensym("atomarray"));

  struct Case {
    long count;
    // A count without atoms, or atoms without a positive count, still gives a usable array and not
    // null. It is simply empty.
    atom* atoms;
  } cases[] = {{0, src.data()}, {-3, src.data()}, {2, nullptr}, {0, nullptr}};
  for (const Case& c : cases) {
    atomarray* e = keep(atomarray_new(c.count, c.atoms));
    ASSERT_NE(e, nullptr);
    // Both results start with values that would be wrong, so the checks prove that they are
    // written even for an empty array.
    long ac = 7;
    atom* av = src.data();
    EXPECT_EQ(atomarray_getatoms(e, &ac, &av), 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
    EXPECT_EQ(atomarray_getsize(e), 0);
  }
}

TEST_F(AtomArray, NullArraysAndNullOutPointersAreRefused) {
  atomarray* x = keep(make({L(1)}));
  long ac = 0;
  atom* av = nullptr;
  atom one{};
  EXPECT_EQ(atomarray_getatoms(nullptr, &ac, &av), -1);
  EXPECT_EQ(atomarray_getatoms(x, nullptr, &av), -1);
  EXPECT_EQ(atomarray_getatoms(x, &ac, nullptr), -1);
  EXPECT_EQ(atomarray_setatoms(nullptr, 1, &one), -1);
  EXPECT_EQ(atomarray_copyatoms(x, nullptr, &av), -1);
  EXPECT_EQ(atomarray_copyatoms(nullptr, &ac, &av), -1);
  EXPECT_EQ(atomarray_getindex(x, 0, nullptr), -1);
  // This one returns a count, so a null array reads as empty and not as the error code -1.
  EXPECT_EQ(atomarray_getsize(nullptr), 0);
  EXPECT_EQ(atomarray_duplicate(nullptr), nullptr);
  EXPECT_EQ(atomarray_clone(nullptr), nullptr);
  // None of these may crash.
  atomarray_appendatom(nullptr, &one);
  atomarray_appendatom(x, nullptr);
  atomarray_chuckindex(nullptr, 0);
  atomarray_clear(nullptr);
  atomarray_funall(nullptr, nullptr, nullptr);
  EXPECT_EQ(text_of(x), "1");
}

TEST_F(AtomArray, IndexBounds) {
  atomarray* x = keep(make({L(10), L(20), L(30)}));
  struct Case {
    long index;
    int32_t result;
  } cases[] = {{-1, -1}, {0, 0}, {2, 0}, {3, -1}, {1000, -1}};
  for (const Case& c : cases) {
    // Each index is read before it is written, so the value seen at index i is still the original
    // 10 * (i + 1): 10 at index 0 and 30 at index 2. The two accepted writes then leave 7 20 7.
    atom got = asym("untouched");
    EXPECT_EQ(atomarray_getindex(x, c.index, &got), c.result) << c.index;
    atom put = L(7);
    EXPECT_EQ(atomarray_setindex(x, c.index, &put), c.result) << c.index;
    if (c.result == 0) {
      EXPECT_EQ(got.value.w_long, 10 * (c.index + 1));
    }
  }
  EXPECT_EQ(text_of(x), "7 20 7");
}

TEST_F(AtomArray, CopyatomsIntoTheCallersBlockOrANewOne) {
  atomarray* x = keep(make({L(1), L(2), L(3), L(4), L(5)}));

  atom two[2] = {asym("a"), asym("b")};
  // On the way in ac is the room in the caller's block, on the way out the number of atoms copied.
  // With room for 2 the first two of five arrive and the rest are left out without an error; with
  // room for 8 the count comes back as 5.
  long ac = 2;
  atom* av = two;
  ASSERT_EQ(atomarray_copyatoms(x, &ac, &av), 0);
  EXPECT_EQ(ac, 2);
  EXPECT_EQ(av, two);
  EXPECT_EQ(two[1].value.w_long, 2);

  atom eight[8] = {};
  ac = 8;
  av = eight;
  ASSERT_EQ(atomarray_copyatoms(x, &ac, &av), 0);
  EXPECT_EQ(ac, 5);

  // A count of zero means that the caller offers no room, whatever av points to. The function then
  // allocates, replaces av and leaves the caller to free the block.
  ac = 0;
  av = two;  // no room: a new block
  ASSERT_EQ(atomarray_copyatoms(x, &ac, &av), 0);
  ASSERT_NE(av, two);
  EXPECT_EQ(ac, 5);
  EXPECT_EQ(av[4].value.w_long, 5);
  av[0] = L(-1);  // the copy is the caller's
  EXPECT_EQ(text_of(x), "1 2 3 4 5");
  sysmem_freeptr(av);

  atomarray* empty = keep(atomarray_new(0, nullptr));
  ac = 0;
  av = nullptr;
  EXPECT_EQ(atomarray_copyatoms(empty, &ac, &av), 0);
  EXPECT_EQ(ac, 0);
  sysmem_freeptr(av);
}

// ---------------------------------------------------------------------------------------------
// Changing the contents

TEST_F(AtomArray, SetatomsReplacesEvenFromItsOwnBlock) {
  atomarray* x = keep(make({L(1), L(2), L(3), L(4)}));
  long ac = 0;
  atom* own = nullptr;
  atomarray_getatoms(x, &ac, &own);
  // A shorter tail of its own atoms: the old block goes only after the copy.
  ASSERT_EQ(atomarray_setatoms(x, 2, own + 2), 0);
  EXPECT_EQ(text_of(x), "3 4");
  // Asked for again because the previous change of count may have moved the atoms, and the old
  // pointer would be stale.
  atomarray_getatoms(x, &ac, &own);
  ASSERT_EQ(atomarray_setatoms(x, 1, own + 1), 0);  // count changes again
  EXPECT_EQ(text_of(x), "4");

  std::vector<atom> same = {asym("a")};
  atomarray_getatoms(x, &ac, &own);
  ASSERT_EQ(atomarray_setatoms(x, 1, same.data()), 0);
  long ac2 = 0;
  atom* own2 = nullptr;
  atomarray_getatoms(x, &ac2, &own2);
  EXPECT_EQ(own2, own) << "the block is reused when the count is unchanged";
  EXPECT_EQ(text_of(x), "a");

  // A count without atoms is refused before the old contents are touched, unlike a count of zero,
  // which is a valid way to empty the array.
  EXPECT_EQ(atomarray_setatoms(x, 3, nullptr), -1);
  EXPECT_EQ(text_of(x), "a") << "bad input loses nothing";
  EXPECT_EQ(atomarray_setatoms(x, 0, nullptr), 0);
  EXPECT_EQ(atomarray_getsize(x), 0);
}

TEST_F(AtomArray, AppendGrowsAndTakesAtomsFromItsOwnBlock) {
  atomarray* x = keep(atomarray_new(0, nullptr));
  atom one = L(1);
  atomarray_appendatom(x, &one);
  EXPECT_EQ(text_of(x), "1");
  std::vector<atom> more = {asym("a"), F(0.5)};
  atomarray_appendatoms(x, 2, more.data());
  EXPECT_EQ(text_of(x), "1 a 0.5");

  long ac = 0;
  atom* own = nullptr;
  atomarray_getatoms(x, &ac, &own);
  atomarray_appendatom(x, &own[1]);  // the block moves while the atom is read
  atomarray_getatoms(x, &ac, &own);
  // The source is the array's own start, and the append may have to move it. The first three of
  // the four atoms, 1 a 0.5, must arrive intact behind them.
  atomarray_appendatoms(x, 3, own);
  EXPECT_EQ(text_of(x), "1 a 0.5 a 1 a 0.5");

  // A zero count, a negative count and missing atoms all leave the seven atoms as they were.
  atomarray_appendatoms(x, 0, more.data());
  atomarray_appendatoms(x, -2, more.data());
  atomarray_appendatoms(x, 2, nullptr);
  EXPECT_EQ(atomarray_getsize(x), 7);
}

// A few atoms live inside the record: every change keeps them right when they stay there, move
// into a block (atoms taken from the record itself included), or trade places with another
// array's; only blocks are ever released, which the sanitizers check.
TEST_F(AtomArray, AtomsInsideTheRecordMoveOutAsTheArrayGrows) {
  std::vector<atom> five = {L(1), L(2), L(3), L(4), L(5)};
  for (long n = 1; n <= 5; ++n) {
    atomarray* x = keep(atomarray_new(n, five.data()));
    // Where the atoms live can be seen from the pointer: it aims at the array inside the record
    // while the count fits there, and at a separate block beyond that.
    EXPECT_EQ(x->atoms == x->inlineatoms, n <= ATOMARRAY_INLINE_ATOMS) << n;
    EXPECT_EQ(atomarray_getsize(x), n);
  }

  atomarray* x = keep(make({L(1), asym("a")}));
  // The atom to append lies in the same storage that receives it.
  atomarray_appendatom(x, &x->atoms[0]);  // room left inside
  EXPECT_EQ(x->atoms, x->inlineatoms);
  // Three atoms plus three of its own make six: 1 a 1 followed by 1 a 1. They have to be read
  // before the pointer changes from the record to the block.
  atomarray_appendatoms(x, 3, x->atoms);  // beyond it: its own atoms read from the record
  EXPECT_NE(x->atoms, x->inlineatoms);
  EXPECT_EQ(text_of(x), "1 a 1 1 a 1");

  atomarray* y = keep(make({L(1), L(2), L(3)}));
  atomarray_chuckindex(y, 0);
  EXPECT_EQ(text_of(y), "2 3");
  // Source and destination overlap inside the record: atom 1 of "2 3" becomes atom 0.
  EXPECT_EQ(atomarray_setatoms(y, 1, &y->atoms[1]), 0);
  EXPECT_EQ(text_of(y), "3");
  atomarray_chuckindex(y, 0);
  EXPECT_EQ(atomarray_getsize(y), 0);
  // An array emptied step by step must be able to grow again, here past the room in the record.
  atomarray_appendatoms(y, 5, five.data());
  EXPECT_EQ(text_of(y), "1 2 3 4 5");

  atomarray* d = keep(atomarray_duplicate(keep(make({F(0.5), asym("b")}))));
  // The duplicate has to point at the atoms in its own record. A pointer copied as it is would
  // still lead into the source and dangle once that is freed.
  EXPECT_EQ(d->atoms, d->inlineatoms);
  EXPECT_EQ(text_of(d), "0.5 b");
}

TEST_F(AtomArray, ChuckindexRemovesOneAtomOrNothing) {
  struct Case {
    long index;
    const char* left;
  } cases[] = {
      {-1, "a b c"}, {3, "a b c"}, {0, "b c"}, {1, "a c"}, {2, "a b"},
  };
  for (const Case& c : cases) {
    // A new array for each row, so that one removal does not shift the indexes of the next.
    atomarray* x = keep(make({asym("a"), asym("b"), asym("c")}));
    atomarray_chuckindex(x, c.index);
    EXPECT_EQ(text_of(x), c.left) << c.index;
  }
  atomarray* one = keep(make({L(5)}));
  atomarray_chuckindex(one, 0);
  // Removing the last atom must leave the same state as a new empty array: count 0 and a null
  // pointer.
  long ac = 1;
  atom* av = nullptr;
  atomarray_getatoms(one, &ac, &av);
  EXPECT_EQ(ac, 0);
  EXPECT_EQ(av, nullptr);
}

// Called by atomarray_funall for each atom, with the vector passed through as arg. The name is
// stored as a string so that the visiting order can be compared directly.
void* record_atom(atom* a, void* arg) {
  static_cast<std::vector<std::string>*>(arg)->push_back(atom_getsym(a)->name);
  return nullptr;
}

// Carries the array into the callback, which could not reach it otherwise because it is given only
// the atom and arg.
struct Grower {
  atomarray* x;
  int calls;
};
void* grow_while_walking(atom*, void* arg) {
  auto* g = static_cast<Grower*>(arg);
  ++g->calls;
  // Each call appends one atom until there are 40. The walk starts with 3, so the first 37 calls
  // append and the walk ends after 40. That works only if atomarray_funall looks at the count and
  // the atoms anew at each step, since an append can move them.
  if (atomarray_getsize(g->x) < 40) {
    atom a = L(g->calls);
    atomarray_appendatom(g->x, &a);
  }
  return nullptr;
}

TEST_F(AtomArray, FunallVisitsInOrderAndSurvivesAGrowingArray) {
  atomarray* x = keep(make({asym("p"), asym("q"), asym("r")}));
  std::vector<std::string> seen;
  atomarray_funall(x, zub::to_method(&record_atom), &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"p", "q", "r"}));

  Grower g{x, 0};
  atomarray_funall(x, zub::to_method(&grow_while_walking), &g);
  EXPECT_EQ(atomarray_getsize(x), 40);
  EXPECT_EQ(g.calls, 40);
}

// ---------------------------------------------------------------------------------------------
// The 64-bit cache

TEST_F(AtomArray, Atom64Conversions) {
  int dummy = 0;
  // The float is 0.25, which 32 bits hold exactly, so widening and narrowing must return the same
  // bits and the values can be compared with memcmp.
  atom from[] = {L(-7), F(0.25), asym("s"), O(&dummy)};
  for (const atom& a : from) {
    atom64 wide{};
    atom64_from_atom(&wide, &a);
    atom back{};
    atom_from_atom64(&back, &wide);
    EXPECT_EQ(back.type, a.type);
    EXPECT_EQ(std::memcmp(&back.value, &a.value, sizeof a.value), 0) << a.type;
  }
  atom64 d{};
  d.type = ATYPE_FLOAT;
  // As a double 0.1 has more digits than a float can keep, so narrowing must give the nearest
  // float, 0.1f.
  d.value.w_float = 0.1;
  atom narrow{};
  atom_from_atom64(&narrow, &d);
  EXPECT_EQ(narrow.value.w_float, 0.1f);
  // A null argument on either side must do no harm.
  atom64_from_atom(nullptr, &narrow);
  atom_from_atom64(&narrow, nullptr);
}

// After setatoms64 the doubles read back exactly; each operation that changes the atoms drops
// the cache, so the next read is rebuilt from the 32-bit floats.
TEST_F(AtomArray, TheCacheKeepsDoublesUntilTheAtomsChange) {
  using Change = void (*)(atomarray*);
  // Each row is one operation and whether it drops the cache. The changes all leave a float 0.1 at
  // index 0: setatoms writes it again, setindex and chuckindex work on index 1, and the appends
  // add at the end. That is why the loop can check the same atom for every row, and a new row has
  // to keep to this.
  struct Case {
    const char* name;
    Change change;
    bool drops;
  } cases[] = {
      {"none", [](atomarray*) {}, false},
      {"getindex", [](atomarray* x) { atom a; atomarray_getindex(x, 0, &a); }, false},
      {"copyatoms",
       [](atomarray* x) {
         long ac = 0;
         atom* av = nullptr;
         atomarray_copyatoms(x, &ac, &av);
         sysmem_freeptr(av);
       },
       false},
      {"setatoms",
       [](atomarray* x) {
         atom a[2] = {F(0.1), L(2)};
         atomarray_setatoms(x, 2, a);
       },
       true},
      {"setindex", [](atomarray* x) { atom a = L(2); atomarray_setindex(x, 1, &a); }, true},
      {"appendatom", [](atomarray* x) { atom a = L(3); atomarray_appendatom(x, &a); }, true},
      {"appendatoms", [](atomarray* x) { atom a = L(3); atomarray_appendatoms(x, 1, &a); }, true},
      {"chuckindex", [](atomarray* x) { atomarray_chuckindex(x, 1); }, true},
  };
  for (const Case& c : cases) {
    // Each operation gets a new array with a filled cache, so a drop in one row cannot hide in the
    // next.
    atomarray* x = keep(atomarray_new(0, nullptr));
    atom64 wide[2] = {};
    wide[0].type = ATYPE_FLOAT;
    wide[0].value.w_float = 0.1;
    wide[1].type = ATYPE_LONG;
    wide[1].value.w_long = 2;
    ASSERT_EQ(atomarray_setatoms64(x, 2, wide), 0);
    atom first{};
    atomarray_getindex(x, 0, &first);
    EXPECT_EQ(first.value.w_float, 0.1f) << "the atoms hold the nearest float";

    c.change(x);
    long ac = 0;
    atom64* av = nullptr;
    ASSERT_EQ(atomarray_getatoms64(x, &ac, &av), 0) << c.name;
    ASSERT_GE(ac, 1);
    // A kept cache returns the double 0.1 exactly. A rebuilt one widens the stored float and
    // returns about 0.10000000149, so this single value tells which of the two happened.
    EXPECT_EQ(av[0].value.w_float, c.drops ? double(0.1f) : 0.1) << c.name;
  }

  atomarray* cleared = keep(atomarray_new(0, nullptr));
  atom64 one{};
  one.type = ATYPE_FLOAT;
  one.value.w_float = 0.1;
  atomarray_setatoms64(cleared, 1, &one);
  // Clearing has to empty the cache along with the atoms, or the 64-bit getter would still report
  // one atom.
  atomarray_clear(cleared);
  long ac = 5;
  atom64* av = &one;
  EXPECT_EQ(atomarray_getatoms64(cleared, &ac, &av), 0);
  EXPECT_EQ(ac, 0);
  EXPECT_EQ(av, nullptr);
}

TEST_F(AtomArray, Setatoms64FromItsOwnCache) {
  atomarray* x = keep(atomarray_new(0, nullptr));
  atom64 wide[3] = {};
  for (int i = 0; i < 3; ++i) {
    wide[i].type = ATYPE_FLOAT;
    wide[i].value.w_float = 0.1 * (i + 1);
  }
  atomarray_setatoms64(x, 3, wide);
  long ac = 0;
  atom64* cache = nullptr;
  atomarray_getatoms64(x, &ac, &cache);
  // The source lies inside the cache that this call replaces, so the new values have to be taken
  // before the old block is released.
  ASSERT_EQ(atomarray_setatoms64(x, 2, cache + 1), 0);
  atomarray_getatoms64(x, &ac, &cache);
  ASSERT_EQ(ac, 2);
  EXPECT_EQ(cache[0].value.w_float, 0.1 * 2);
  // Written as the same product that filled the array: 0.1 * 3 is not the same double as the
  // literal 0.3, and the comparison is exact.
  EXPECT_EQ(cache[1].value.w_float, 0.1 * 3);
}

// ---------------------------------------------------------------------------------------------
// Ownership, duplicates and clones

TEST_F(AtomArray, OwnedObjectsDieWithTheArrayOnly) {
  // A probe dies with its array only if the array owns its objects and still holds them. Clearing
  // first drops the atoms without freeing, so the row with flags 1 and clear leaves the probe
  // alive.
  struct Case {
    long flags;
    bool clear_first;
    bool dies;
  } cases[] = {{1, false, true}, {0, false, false}, {1, true, false}, {0, true, false}};
  int id = 1;
  for (const Case& c : cases) {
    Probe* p = probe(id);
    // The null object checks that freeing an owning array passes over empty object atoms.
    atomarray* x = make({L(1), O(p), O(nullptr)});
    atomarray_flags(x, c.flags);
    if (c.clear_first) atomarray_clear(x);
    // This array is not given to keep, because freeing it is the step under test.
    object_free(x);
    EXPECT_EQ(freed(id), c.dies) << "flags " << c.flags << " clear " << c.clear_first;
    // Nobody else owns a probe that survived, so the test frees it.
    if (!c.dies) object_free(p);
    ++id;
  }

  // Replacing, removing and clearing never free.
  Probe* a = probe(50);
  Probe* b = probe(51);
  atomarray* x = keep(make({O(a), O(b)}));
  atomarray_flags(x, ATOMARRAY_OWNS_OBJECTS);
  atomarray_chuckindex(x, 0);
  atom none = L(0);
  // After this the array holds just a number. Both probes are out of it, so freeing them below
  // does not collide with the owning array being freed at the end of the test.
  atomarray_setatoms(x, 1, &none);
  EXPECT_FALSE(freed(50));
  EXPECT_FALSE(freed(51));
  object_free(a);
  object_free(b);
}

TEST_F(AtomArray, DuplicateSharesObjectsAndKeepsDoubles) {
  Probe* p = probe(7);
  atomarray* x = keep(make({O(p), L(3)}));
  atomarray_flags(x, ATOMARRAY_OWNS_OBJECTS);
  atomarray* d = keep(atomarray_duplicate(x));
  // The flag is not copied because both arrays now hold the same probe: if both owned it, it would
  // be freed twice when the test ends.
  EXPECT_EQ(atomarray_getflags(d), 0) << "a duplicate never owns what it shares";
  atom got{};
  atomarray_getindex(d, 0, &got);
  EXPECT_EQ(got.value.w_obj, &p->ob);

  atomarray* wide = keep(atomarray_new(0, nullptr));
  atom64 w{};
  w.type = ATYPE_FLOAT;
  w.value.w_float = 0.1;
  atomarray_setatoms64(wide, 1, &w);
  // The source has a 64-bit cache, and the duplicate must take it along. Built from the 32-bit
  // atoms alone it would give double(0.1f).
  atomarray* wd = keep(atomarray_duplicate(wide));
  long ac = 0;
  atom64* av = nullptr;
  atomarray_getatoms64(wd, &ac, &av);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(av[0].value.w_float, 0.1);
}

TEST_F(AtomArray, CloneHoldsClonesAndReportsWhatCannotBeCloned) {
  Probe* good = probe(1);
  // The probe with id -1 cannot be cloned, which gives the first of the two log lines; the null
  // object gives the second.
  Probe* bad = probe(-1);
  _string* text = string_new("hello");
  atomarray* x = keep(make({O(good), O(bad), O(nullptr), O(text), asym("k")}));
  atomarray_flags(x, ATOMARRAY_OWNS_OBJECTS);

  // Capturing starts just before the clone and ends right after it, so the text compared holds
  // what the clone printed.
  StdoutCapture log;
  atomarray* c = keep(atomarray_clone(x));
  std::string lines = log.finish();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(atomarray_getflags(c), ATOMARRAY_OWNS_OBJECTS);
  EXPECT_EQ(lines,
            "atomarray_clone: non-clonable entity; class is test_probe\n"
            "atomarray_clone: non-clonable entity; class is <NULL>\n");

  atom a[5];
  for (int i = 0; i < 5; ++i) atomarray_getindex(c, i, &a[i]);
  ASSERT_EQ(a[0].type, ATYPE_OBJECT);
  EXPECT_NE(a[0].value.w_obj, &good->ob);
  // The clone of probe 1 carries the id 101, so it can be told from the original by more than its
  // address.
  EXPECT_EQ(reinterpret_cast<Probe*>(a[0].value.w_obj)->id, 101);
  EXPECT_EQ(a[1].type, ATYPE_OBJECT);
  // What cannot be cloned stays in place as an object atom with a null pointer. The indexes of the
  // later atoms therefore still match the source.
  EXPECT_EQ(a[1].value.w_obj, nullptr);
  EXPECT_EQ(a[2].value.w_obj, nullptr);
  ASSERT_TRUE(atomisstring(&a[3]));
  EXPECT_NE(a[3].value.w_obj, &text->ob);
  EXPECT_STREQ(string_getptr(reinterpret_cast<_string*>(a[3].value.w_obj)), "hello");
  EXPECT_EQ(a[4].value.w_sym, gensym("k"));
  // Both arrays own their own objects: freeing both at the end frees each object once.
}

// A clone of numbers and symbols alone (no object to clone) is a separate array with the same
// atoms and flags, inline or in a block; one whose atoms have a 64-bit copy keeps its precision.
TEST_F(AtomArray, CloneOfPlainAtomsCopiesTheAtomsAndTheFlags) {
  struct Case {
    std::vector<atom> atoms;
    long flags;
  };
  const Case cases[] = {
      {{}, 0},
      {{L(1), F(2.5)}, ATOMARRAY_OWNS_OBJECTS},
      {{L(1), F(2.5), asym("x"), L(4), L(5), asym("y")}, 0},
      {{L(1), F(2.5), asym("x"), L(4), L(5), asym("y")}, ATOMARRAY_OWNS_OBJECTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atoms.size());
    // Six atoms do not fit in the record and two do, so the rows cover both kinds of storage,
    // along with an empty array.
    atomarray* x = keep(make(c.atoms));
    atomarray_flags(x, c.flags);
    atomarray* copy = keep(atomarray_clone(x));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, x);
    EXPECT_EQ(text_of(copy), text_of(x));
    EXPECT_EQ(atomarray_getflags(copy), c.flags);
    // An empty array has no index 0 to overwrite.
    if (!c.atoms.empty()) {
      atom a = L(99);
      atomarray_setindex(x, 0, &a);
      // Each row with atoms starts with the long 1. If the storage were shared, the text would now
      // begin with 99.
      EXPECT_EQ(text_of(copy).substr(0, 2), "1 ") << "the clone has its own atoms";
    }
  }
  atomarray* x = keep(atomarray_new(0, nullptr));
  atom64 w[1] = {};
  w[0].type = ATYPE_FLOAT;
  w[0].value.w_float = 0.1;
  atomarray_setatoms64(x, 1, w);
  atomarray* copy = keep(atomarray_clone(x));
  long ac = 0;
  atom64* av = nullptr;
  ASSERT_EQ(atomarray_getatoms64(copy, &ac, &av), 0);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(av[0].value.w_float, 0.1);
}

TEST_F(AtomArray, CloneFromACacheNamesTheClonesInTheCache) {
  Probe* p = probe(4);
  atomarray* x = keep(atomarray_new(0, nullptr));
  atom64 w[2] = {};
  w[0].type = ATYPE_OBJECT;
  w[0].value.w_obj = &p->ob;
  w[1].type = ATYPE_FLOAT;
  w[1].value.w_float = 0.1;
  atomarray_setatoms64(x, 2, w);
  // The source owns the probe and frees it at the end, and the clone frees its own copy.
  atomarray_flags(x, ATOMARRAY_OWNS_OBJECTS);
  atomarray* c = keep(atomarray_clone(x));
  long ac = 0;
  atom64* av = nullptr;
  atomarray_getatoms64(c, &ac, &av);
  ASSERT_EQ(ac, 2);
  atom a{};
  atomarray_getindex(c, 0, &a);
  // The cached entry and the 32-bit atom must name the same clone. A cache copied unchanged would
  // still point at the source's probe, which goes away with the source.
  EXPECT_EQ(av[0].value.w_obj, a.value.w_obj);
  EXPECT_NE(av[0].value.w_obj, &p->ob);
  EXPECT_EQ(av[1].value.w_float, 0.1);
}

// ---------------------------------------------------------------------------------------------
// The class

TEST_F(AtomArray, TheClassAnswersItsMessagesAndObjectNew) {
  ASSERT_NE(class_findbyname(gensym("nobox"), gensym("atomarray")), nullptr);
  std::vector<atom> src = {L(4), asym("z")};
  // The constructor receives the atom count in its first pointer-sized argument and the atoms in
  // the second; the remaining slots are unused.
  auto* x = static_cast<atomarray*>(object_new_imp(gensym("nobox"), gensym("atomarray"),
                                                   reinterpret_cast<void*>(intptr_t(2)),
                                                   src.data(), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr));
  keep(x);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(text_of(x), "4 z");
  // Messages return a pointer-sized value, so the count has to be cast back to an integer.
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, gensym("getsize"))), 2);
  atom a = F(1.5);
  object_method(x, gensym("append"), &a);
  // Of 4 z 1.5 the first atom goes, which leaves the two that the value protocol finds below. The
  // index is written as a long so that it fills a whole argument.
  object_method(x, gensym("chuckindex"), 0L);

  // The value protocol reaches copyatoms and setatoms.
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_getvalueof(x, &ac, &av), 0);
  ASSERT_EQ(ac, 2);
  EXPECT_EQ(av[0].value.w_sym, gensym("z"));
  // The block came from atomarray_copyatoms with no room offered, so it belongs to the caller.
  sysmem_freeptr(av);
  atom three[3] = {L(1), L(2), L(3)};
  ASSERT_EQ(object_setvalueof(x, 3, three), 0);
  EXPECT_EQ(text_of(x), "1 2 3");

  auto* c = static_cast<atomarray*>(object_clone(x));
  keep(c);
  EXPECT_EQ(text_of(c), "1 2 3");
}

// ---------------------------------------------------------------------------------------------
// JSON text. When the JSON reader and writer classes are not loaded, small stand-ins that know
// flat arrays of numbers and strings take their place.

struct FakeWriter {
  // The object header has to come first, because the memory from object_alloc is used both as an
  // object and as this type. The writer owns the handle in out until detached is set.
  object ob;
  char** out;
  long detached;
};

// Frees the text only while the writer still owns it. After a detach the handle belongs to whoever
// asked for the output, and freeing it here would free it twice.
void fake_writer_free(FakeWriter* w) {
  if (w->out && !w->detached) sysmem_freehandle(w->out);
}
long fake_writeatomarray(FakeWriter* w, atomarray* x) {
  std::string text = "[";
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(x, &ac, &av);
  for (long i = 0; i < ac; ++i) {
    if (i) text += ", ";
    char buf[64];
    if (av[i].type == ATYPE_LONG) {
      std::snprintf(buf, sizeof buf, "%d", int(av[i].value.w_long));
      text += buf;
    } else if (av[i].type == ATYPE_FLOAT) {
      std::snprintf(buf, sizeof buf, "%.6g", double(av[i].value.w_float));
      text += buf;
    } else {
      text += std::string("\"") + atom_getsym(&av[i])->name + "\"";
    }
  }
  text += "]";
  // One byte more than the text, for the terminator: the round trip test passes the contents on
  // with a length of 0, so the end must be found in the text itself.
  w->out = sysmem_newhandle(intptr_t(text.size() + 1));
  std::memcpy(*w->out, text.c_str(), text.size() + 1);
  return 0;
}
// Hands out the writer's own handle, not a copy. The caller may keep it after the writer is gone
// only if it also sends detachoutput.
long fake_getoutput(FakeWriter* w, char*** h) {
  *h = w->out;
  return 0;
}
void fake_detachoutput(FakeWriter* w, long flag) { w->detached = flag; }
// Declared ahead of its body because install_json_standins needs the address, while the body looks
// up the class that is registered there.
void* fake_writer_new(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                      intptr_t);

struct FakeReader {
  object ob;
};
void* fake_reader_new(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                      intptr_t);

// "[1, 2.5, \"x y\"]": numbers and strings (as string objects) in an owning array; "{...}" gives
// some other object; anything else is an error.
long fake_parse(FakeReader*, const char* text, atom* out) {
  std::string s(text);
  if (!s.empty() && s[0] == '{') {
    atom_setobj(out, string_new("not an array"));
    return 0;
  }
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return -1;
  atomarray* x = atomarray_new(0, nullptr);
  // The strings made below have no other owner, so the array has to free them.
  atomarray_flags(x, ATOMARRAY_OWNS_OBJECTS);
  size_t i = 1;
  while (i < s.size() - 1) {
    while (s[i] == ' ' || s[i] == ',') ++i;
    // Skipping spaces and commas can end on the closing bracket, and there is no value left to
    // read then.
    if (i >= s.size() - 1) break;
    atom a{};
    if (s[i] == '"') {
      size_t end = s.find('"', i + 1);
      // Takes what lies between the quotes: with the opening quote at i and the closing one at
      // end, that is end - i - 1 characters. Reading goes on behind the closing quote.
      atom_setobj(&a, string_new(s.substr(i + 1, end - i - 1).c_str()));
      i = end + 1;
    } else {
      size_t end = s.find_first_of(",]", i);
      std::string num = s.substr(i, end - i);
      // The decimal point decides the type: "2.5" becomes a float and "1" a long.
      if (num.find('.') != std::string::npos)
        atom_setfloat(&a, std::atof(num.c_str()));
      else
        atom_setlong(&a, std::atoi(num.c_str()));
      i = end;
    }
    atomarray_appendatom(x, &a);
  }
  atom_setobj(out, x);
  return 0;
}

void install_json_standins() {
  // A static local is initialised once, so the lambda runs on the first call and later tests can
  // call this again without registering the classes twice.
  static bool done = [] {
    symbol* nobox = gensym("nobox");
    // A writer class that is already registered is left in place, and the tests then run against
    // that one.
    if (!class_findbyname(nobox, gensym("jsonwriter"))) {
      zubclass* c = class_new("jsonwriter", zub::to_method(&fake_writer_new),
                              zub::to_method(&fake_writer_free), long(sizeof(FakeWriter)),
                              nullptr, ATYPE_CANT, 0);
      class_addmethod(c, zub::direct_method<&fake_writeatomarray>(), "writeatomarray",
                      ATYPE_CANT, 0);
      class_addmethod(c, zub::direct_method<&fake_getoutput>(), "getoutput", ATYPE_CANT, 0);
      class_addmethod(c, zub::direct_method<&fake_detachoutput>(), "detachoutput", ATYPE_CANT,
                      0);
      class_register(nobox, c);
    }
    if (!class_findbyname(nobox, gensym("jsonreader"))) {
      zubclass* c = class_new("jsonreader", zub::to_method(&fake_reader_new), nullptr,
                              long(sizeof(FakeReader)), nullptr, ATYPE_CANT, 0);
      class_addmethod(c, zub::direct_method<&fake_parse>(), "parse", ATYPE_CANT, 0);
      class_register(nobox, c);
    }
    return true;
  }();
  (void)done;
}

void* fake_writer_new(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                      intptr_t) {
  auto* w = static_cast<FakeWriter*>(
      object_alloc(class_findbyname(gensym("nobox"), gensym("jsonwriter"))));
  // Both fields are set here because fake_writer_free reads them even if nothing was ever written.
  w->out = nullptr;
  w->detached = 0;
  return w;
}
void* fake_reader_new(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                      intptr_t) {
  return object_alloc(class_findbyname(gensym("nobox"), gensym("jsonreader")));
}

TEST_F(AtomArray, DeserializeTurnsStringsIntoSymbols) {
  install_json_standins();
  atomarray* x = keep(make({L(0)}));
  const char* text = "[1, 2.5, \"x y\"]";
  // The length is passed here, while the other tests pass 0 with terminated text. Both forms have
  // to work.
  ASSERT_EQ(atomarray_deserializeblob(x, long(std::strlen(text)), text), 0);
  ASSERT_EQ(atomarray_getsize(x), 3);
  atom a[3];
  for (int i = 0; i < 3; ++i) atomarray_getindex(x, i, &a[i]);
  EXPECT_EQ(a[0].type, ATYPE_LONG);
  EXPECT_EQ(a[0].value.w_long, 1);
  EXPECT_EQ(a[1].type, ATYPE_FLOAT);
  EXPECT_EQ(a[1].value.w_float, 2.5f);
  // The parser delivers this entry as a string object in an owning array. The array under test
  // must end up with a plain symbol of the same text.
  EXPECT_EQ(a[2].type, ATYPE_SYMBOL);
  EXPECT_EQ(a[2].value.w_sym, gensym("x y"));
}

TEST_F(AtomArray, SerializeRoundTrip) {
  install_json_standins();
  atomarray* x = keep(make({L(-4), F(0.5), asym("two words")}));
  char** h = nullptr;
  ASSERT_EQ(atomarray_serializeblob(x, &h), 0);
  ASSERT_NE(h, nullptr);
  atomarray* y = keep(atomarray_new(0, nullptr));
  ASSERT_EQ(atomarray_deserializeblob(y, 0, *h), 0);
  // The text outlives the writer that made it, so the caller releases the handle.
  sysmem_freehandle(h);
  EXPECT_EQ(text_of(y), "-4 0.5 two words");
  EXPECT_EQ(atomarray_serializeblob(x, nullptr), -1);
  EXPECT_EQ(atomarray_serializeblob(nullptr, &h), -1);
}

// The old contents go with the parsed array, which takes this array's ownership flags: objects
// this array did not own survive.
TEST_F(AtomArray, DeserializeFreesTheOldContentsOnlyWhenOwned) {
  install_json_standins();
  for (long flags : {0L, 1L}) {
    // Both rounds use the probe id 30, so the entry from one round would otherwise count for the
    // next.
    g_probes.freed.clear();
    Probe* p = probe(30);
    atomarray* x = keep(make({O(p)}));
    atomarray_flags(x, flags);
    ASSERT_EQ(atomarray_deserializeblob(x, 0, "[\"s\"]"), 0);
    EXPECT_EQ(freed(30), flags == 1) << flags;
    EXPECT_EQ(atomarray_getflags(x), ATOMARRAY_OWNS_OBJECTS) << "it owns what was parsed";
    // In the round with flags 1 the probe has already gone with the old contents; freeing it again
    // would be an error.
    if (flags == 0) object_free(p);
  }
}

TEST_F(AtomArray, DeserializeOfOtherResultsChangesNothing) {
  install_json_standins();
  atomarray* x = keep(make({L(8)}));
  // Text that parses to something other than an array is not reported as an error: the result is 0
  // and the atoms stay. Only a failed parse or missing text gives -1.
  EXPECT_EQ(atomarray_deserializeblob(x, 0, "{\"a\": 1}"), 0);  // the result object is freed
  EXPECT_EQ(text_of(x), "8");
  EXPECT_EQ(atomarray_deserializeblob(x, 0, "nonsense"), -1);
  EXPECT_EQ(text_of(x), "8");
  EXPECT_EQ(atomarray_deserializeblob(x, 0, nullptr), -1);
}

// Deserializing trades contents with the parsed array, inside the records or in blocks.
TEST_F(AtomArray, DeserializeTradesAtomsHeldInsideTheRecords) {
  install_json_standins();
  // The rows go from few atoms to few and to many, and from many to few and to many, so each side
  // of the trade is once in the record and once in a block.
  struct Case {
    std::vector<atom> before;
    const char* text;
    const char* after;
  } cases[] = {
      {{L(1), L(2)}, "[3, 4, 5]", "3 4 5"},
      {{L(1), L(2)}, "[3, 4, 5, 6, 7, 8]", "3 4 5 6 7 8"},
      {{L(1), L(2), L(3), L(4), L(5)}, "[9]", "9"},
      {{L(1), L(2), L(3), L(4), L(5)}, "[9, 8, 7, 6, 5, 4]", "9 8 7 6 5 4"},
  };
  for (const Case& c : cases) {
    atomarray* x = keep(make(c.before));
    ASSERT_EQ(atomarray_deserializeblob(x, 0, c.text), 0) << c.text;
    EXPECT_EQ(text_of(x), c.after) << c.text;
    // Trading the records' fields is not enough for atoms held inside them: the pointer must aim
    // at this array's own record afterwards, since the parsed array is freed.
    EXPECT_EQ(x->atoms == x->inlineatoms, x->count <= ATOMARRAY_INLINE_ATOMS) << c.text;
    // Appending one of its own atoms reads and writes through the traded pointer, so a pointer
    // left on the freed array would show up here.
    atomarray_appendatoms(x, 1, x->atoms);
    EXPECT_EQ(atomarray_getsize(x), long(x->count)) << c.text;
  }
}

}  // namespace
