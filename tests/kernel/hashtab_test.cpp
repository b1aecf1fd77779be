// Hash tables: slots and iteration order, who owns a value (per table and per entry), the
// notifications attached clients receive, read-only tables and the walks over entries.
#include "kernel/runtime/hashtab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/kernel_init.h"
#include "tests/support/notify_client.h"
#include "tests/support/probe.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::g_probes;
using zub::test::Probe;
using zub::test::probe;
using zub::test::probe_class;

symbol* key(intptr_t k) {
  return reinterpret_cast<symbol*>(k);
}
void* word(intptr_t w) {
  return reinterpret_cast<void*>(w);
}

// What attached clients hear.
struct HashtabHeard {
  object* sender;
  std::string msg;
  void* data;
  bool value_alive;  // for "hashtab_entry_free": the entry's value was still alive then
  bool operator==(const HashtabHeard& o) const {
    return sender == o.sender && msg == o.msg && data == o.data && value_alive == o.value_alive;
  }
};
std::vector<HashtabHeard> g_hashtab_heard;

void record_notify(object* obj, symbol* msg, void* data) {
  bool alive = false;
  if (std::string(msg->name) == "hashtab_entry_free") {
    void* v = nullptr;
    hashtab_lookup(reinterpret_cast<hashtab*>(obj), static_cast<symbol*>(data), &v);
    alive = zub::object_valid(v);
  }
  g_hashtab_heard.push_back({obj, msg->name, data, alive});
}

// A client attached to the watched tables: it records what they tell it.
void* recorder_notify(object*, symbol*, symbol* msg, void* sender, void* data) {
  record_notify(static_cast<object*>(sender), msg, data);
  return nullptr;
}
zubclass* recorder_class() {
  return zub::test::notify_client_class<&recorder_notify>("ht_recorder");
}
void* g_recorder = nullptr;

class HashtabTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
  void SetUp() override {
    g_probes.clear();
    g_hashtab_heard.clear();
    g_recorder = object_alloc(recorder_class());
  }
  void TearDown() override {
    object_free(g_recorder);
    g_recorder = nullptr;
  }

  // A table registered under a unique name, with the recording client attached.
  static hashtab* watched(long slots) {
    hashtab* x = hashtab_new(slots);
    EXPECT_EQ(object_attach_byptr_register(g_recorder, x, gensym("nobox")), ERR_NONE);
    return x;
  }
  static std::vector<intptr_t> keys_of(hashtab* x) {
    long n = 0;
    symbol** keys = nullptr;
    hashtab_getkeys(x, &n, &keys);
    std::vector<intptr_t> out;
    for (long i = 0; i < n; ++i) out.push_back(reinterpret_cast<intptr_t>(keys[i]));
    sysmem_freeptr(keys);
    return out;
  }
};

using Words = std::vector<intptr_t>;

TEST_F(HashtabTest, SlotCountsAreOddAndDefaultTo59) {
  struct Case {
    long asked;
    int32_t made;
  };
  for (Case c :
       {Case{0, 59}, Case{-4, 59}, Case{10, 11}, Case{3499, 3499}, Case{1, 1}, Case{2, 3}}) {
    hashtab* x = hashtab_new(c.asked);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->slotcount, c.made) << c.asked;
    EXPECT_EQ(object_classname(x), gensym("hashtab"));
    object_free(x);
  }
  EXPECT_EQ(zub_debug_is_debugger_attached(), 0);
}

TEST_F(HashtabTest, IterationFollowsSlotsThenStoreOrder) {
  hashtab* x = hashtab_new(3);
  for (intptr_t k : {3, 1, 4, 0, 2, 7}) EXPECT_EQ(hashtab_storelong(x, key(k), k * 10), 0);
  // Slot 0: 3, 0; slot 1: 1, 4, 7; slot 2: 2.
  EXPECT_EQ(keys_of(x), (Words{3, 0, 1, 4, 7, 2}));
  EXPECT_EQ(linklist_getsize(x->slots[0]), 2);
  EXPECT_EQ(hashtab_getsize(x), 6);
  // Replacing keeps the entry's place.
  hashtab_storelong(x, key(1), 11);
  EXPECT_EQ(keys_of(x), (Words{3, 0, 1, 4, 7, 2}));

  intptr_t v = -1;
  EXPECT_EQ(hashtab_lookuplong(x, key(0), &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(hashtab_lookuplong(x, key(1), &v), 0);
  EXPECT_EQ(v, 11);
  EXPECT_EQ(hashtab_lookuplong(x, key(5), &v), -1);
  EXPECT_EQ(v, 0);
  void* o = word(1);
  EXPECT_EQ(hashtab_lookup(x, key(5), &o), -1);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(hashtab_lookup(x, key(1), nullptr), -1);
  long flags = -1;
  EXPECT_EQ(hashtab_lookupflags(x, key(4), &o, &flags), 0);
  EXPECT_EQ(flags, HASHTAB_NOMESSAGES);
  hashtab_entry* e = nullptr;
  EXPECT_EQ(hashtab_lookupentry(x, key(7), &e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->key, key(7));
  EXPECT_EQ(e->parent, x);
  EXPECT_EQ(object_classname(e), gensym("hashtab_entry"));
  // Numbers stored as values are never taken for objects.
  object_free(x);
  EXPECT_TRUE(g_probes.freed.empty());
}

// A key's slot is its low 32 bits modulo the slot count, for every count and key the words
// allow (the high half of a key is ignored).
TEST_F(HashtabTest, AKeysSlotIsItsLow32BitsModuloTheCount) {
  const uint64_t keys[] = {0,          1,          58,         59,         0x7fffffff,
                           0x80000000, 0xfffffffe, 0xffffffff, 0x1234567890abcdefull,
                           0xffffffff00000003ull};
  for (long count : {1L, 3L, 59L, 3499L, 65537L, 1000003L}) {
    hashtab* x = hashtab_new(count);
    ASSERT_NE(x, nullptr);
    for (uint64_t k : keys) {
      symbol* s = reinterpret_cast<symbol*>(uintptr_t(k));
      ASSERT_EQ(hashtab_storelong(x, s, 1), 0);
      uint32_t slot = uint32_t(k) % uint32_t(count);
      ASSERT_NE(x->slots[slot], nullptr) << count << " " << k;
      void* found = nullptr;
      EXPECT_EQ(linklist_findfirst_hashkey(x->slots[slot], &found, s), 0) << count << " " << k;
      EXPECT_EQ(hashtab_chuckkey(x, s), 0);
    }
    object_free(x);
  }
}

TEST_F(HashtabTest, GetKeysIntoTheCallersArrayOrANewOne) {
  hashtab* x = hashtab_new(0);
  long n = 0;
  symbol** keys = reinterpret_cast<symbol**>(word(1));
  EXPECT_EQ(hashtab_getkeys(x, &n, &keys), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(keys, nullptr);
  for (intptr_t k = 1; k <= 5; ++k) hashtab_storelong(x, key(k), k);
  symbol* two[2] = {};
  keys = two;
  n = 2;
  EXPECT_EQ(hashtab_getkeys(x, &n, &keys), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(keys, two);
  EXPECT_EQ(two[1], key(2));
  EXPECT_EQ(keys_of(x), (Words{1, 2, 3, 4, 5}));

  // The copy into a fixed buffer: the count is the table's, the buffer holds what fits.
  void* some[3] = {};
  EXPECT_EQ(zub::hashtab_keys_into(x, some, 3), 5);
  EXPECT_EQ((Words{intptr_t(some[0]), intptr_t(some[1]), intptr_t(some[2])}), (Words{1, 2, 3}));
  void* all[8] = {};
  EXPECT_EQ(zub::hashtab_keys_into(x, all, 8), 5);
  EXPECT_EQ(all[4], key(5));
  EXPECT_EQ(all[5], nullptr);
  EXPECT_EQ(zub::hashtab_keys_into(nullptr, all, 8), 0);
  object_free(x);
}

// A table with room keeps its slots and the room in its own block (an object's obex store): it
// answers, orders and releases exactly as a table of its own slots does, and its room starts
// cleared even where a freed table left its marks.
TEST_F(HashtabTest, ATableWithRoomAnswersLikeAPlainOne) {
  for (long extra : {16L, 104L}) {
    SCOPED_TRACE(extra);
    // Leaves garbage behind in the size class the next table comes from.
    void* room = nullptr;
    hashtab* old = hashtab_new_with_room(3, size_t(extra), &room);
    ASSERT_NE(room, nullptr);
    std::memset(old->slots, 0xab, 3 * sizeof(linklist*) + size_t(extra));
    old->slots = nullptr;  // the garbage is no list to free
    object_free(old);

    hashtab* x = hashtab_new_with_room(3, size_t(extra), &room);
    hashtab* plain = hashtab_new(3);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(x->slotcount, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % alignof(void*), 0u);
    std::vector<char> zeros(size_t(extra), 0);
    EXPECT_EQ(std::memcmp(room, zeros.data(), zeros.size()), 0);
    g_probes.freed.clear();
    Probe* owned = probe(5);
    for (hashtab* t : {x, plain}) {
      for (intptr_t k : {3, 1, 4, 0, 2, 7, 10, 13}) EXPECT_EQ(hashtab_storelong(t, key(k), k), 0);
      EXPECT_EQ(hashtab_chuckkey(t, key(4)), 0);
    }
    hashtab_store(x, gensym("owned"), owned);
    hashtab_store(plain, gensym("owned"), probe(6));
    EXPECT_EQ(keys_of(x), keys_of(plain));
    long v = 0;
    EXPECT_EQ(hashtab_lookuplong(x, key(13), &v), 0);
    EXPECT_EQ(v, 13);
    EXPECT_EQ(hashtab_lookuplong(x, key(4), &v), ERR_GENERIC);
    std::memset(room, 0xcd, size_t(extra));  // the room is the caller's to write
    object_free(x);
    object_free(plain);
    EXPECT_EQ(g_probes.freed, (std::vector<int>{5, 6}));
  }
}

// A subclass instance made through the inheritance stack is longer than a table: its slots go to
// a block of their own, and freeing it frees that block, not a place inside the instance.
TEST_F(HashtabTest, ATableWithRoomOfALongerSubclassKeepsItsSlotsApart) {
  zubclass* derived =
      class_new("ht_longer", nullptr, nullptr, long(sizeof(hashtab) + 48), nullptr, 0);
  ASSERT_NE(derived, nullptr);
  derived->superclass = zub::hashtab_class();
  class_inheritance_stack_set(derived);
  void* room = nullptr;
  hashtab* x = hashtab_new_with_room(3, 32, &room);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(object_class(x), derived);
  ASSERT_NE(room, nullptr);
  EXPECT_NE(static_cast<void*>(x->slots), static_cast<void*>(x + 1));
  EXPECT_EQ(hashtab_storelong(x, key(2), 20), 0);
  long v = 0;
  EXPECT_EQ(hashtab_lookuplong(x, key(2), &v), 0);
  EXPECT_EQ(v, 20);
  object_free(x);
  class_free(derived);
}

TEST_F(HashtabTest, ReplacingAValueReleasesItByTheFlags) {
  enum Old { kFreedObject, kFreedBlock, kKept };
  struct Case {
    const char* name;
    long tableflags;
    long oldflags;  // flags the old value was stored with
    bool block;     // the old value is a memory block
    Old outcome;
  };
  const Case cases[] = {
      {"owned object", 0, 0, false, kFreedObject},
      {"table does not own", 1, 0, false, kKept},
      {"table sends nothing", 2, 0, false, kKept},
      {"entry does not own", 0, 1, false, kKept},
      {"entry holds a block", 0, 4, true, kFreedBlock},
      {"table holds blocks", 4, 0, true, kFreedBlock},
      {"block the entry does not own", 0, 5, true, kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_probes.freed.clear();
    hashtab* x = hashtab_new(0);
    hashtab_flags(x, c.tableflags);
    void* old = c.block ? sysmem_newptr(8) : static_cast<void*>(probe(1));
    hashtab_storeflags(x, key(9), old, c.oldflags);
    Probe* fresh = probe(2);
    hashtab_storeflags(x, key(9), fresh, 0);
    void* now = nullptr;
    hashtab_lookup(x, key(9), &now);
    EXPECT_EQ(now, fresh);
    EXPECT_EQ(hashtab_getkeyflags(x, key(9)), 0);
    switch (c.outcome) {
      case kFreedObject:
        EXPECT_EQ(g_probes.freed, (std::vector<int>{1}));
        break;
      case kFreedBlock:
        EXPECT_FALSE(zub::live_blocks().is_live(old));
        break;
      case kKept:
        EXPECT_TRUE(g_probes.freed.empty());
        if (c.block)
          sysmem_freeptr(old);
        else
          object_free(old);
        break;
    }
    hashtab_flags(x, 0);
    object_free(x);  // frees the fresh probe with the table
  }
}

TEST_F(HashtabTest, StoringOnlyWhenAbsentKeepsAHeldKeyUntouched) {
  // Both kinds of table: the key index of many-slot tables finds the key another way.
  for (long slots : {0L, long(HASHTAB_INDEXED_SLOTS)}) {
    SCOPED_TRACE(slots);
    g_hashtab_heard.clear();
    g_probes.freed.clear();
    hashtab* x = watched(slots);
    symbol* a = gensym("a");
    Probe* first = probe(1);
    void* held = word(7);
    EXPECT_EQ(zub::hashtab_store_absent(x, a, first, &held), ERR_NONE);
    EXPECT_EQ(held, nullptr);
    // The key is there now: the newcomer is neither stored, announced nor released.
    Probe* second = probe(2);
    EXPECT_EQ(zub::hashtab_store_absent(x, a, second, &held), ERR_GENERIC);
    EXPECT_EQ(held, first);
    void* now = nullptr;
    hashtab_lookup(x, a, &now);
    EXPECT_EQ(now, first);
    EXPECT_EQ(keys_of(x), (Words{reinterpret_cast<intptr_t>(a)}));
    EXPECT_EQ(g_hashtab_heard, (std::vector<HashtabHeard>{{&x->ob, "hashtab_entry_new", a, false}}));
    EXPECT_TRUE(g_probes.freed.empty());
    object_free(second);
    object_free(x);
    EXPECT_EQ(g_probes.freed, (std::vector<int>{2, 1}));
  }
}

// A key stored only when absent into a slot another key already uses: its entry is made before
// the slot's lock is taken, and goes unused (nothing freed, nothing heard) when the key turns out
// to be there. Asking for a key's parts of the table beforehand changes nothing, whether the
// table, its index or the key are there yet or not.
TEST_F(HashtabTest, StoringOnlyWhenAbsentInAUsedSlot) {
  zub::hashtab_prefetch(nullptr, key(0x1000));
  for (long slots : {0L, long(HASHTAB_INDEXED_SLOTS) + 1}) {
    SCOPED_TRACE(slots);
    g_hashtab_heard.clear();
    hashtab* x = watched(slots);
    const intptr_t a = 0x1000;
    const intptr_t b = a + 16 * intptr_t(x->slotcount);  // the same slot as a
    zub::hashtab_prefetch(x, key(a));  // no slot list nor index cells yet
    void* held = word(7);
    EXPECT_EQ(zub::hashtab_store_absent(x, key(a), word(1), &held), ERR_NONE);
    zub::hashtab_prefetch(x, key(b));
    EXPECT_EQ(zub::hashtab_store_absent(x, key(b), word(2), &held), ERR_NONE);
    EXPECT_EQ(held, nullptr);
    zub::hashtab_prefetch(x, key(b));
    EXPECT_EQ(zub::hashtab_store_absent(x, key(b), word(3), &held), ERR_GENERIC);
    EXPECT_EQ(held, word(2));
    EXPECT_EQ(keys_of(x), (Words{a, b}));
    intptr_t v = 0;
    EXPECT_EQ(hashtab_lookuplong(x, key(b), &v), ERR_NONE);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(g_hashtab_heard, (std::vector<HashtabHeard>{{&x->ob, "hashtab_entry_new", key(a), false},
                                           {&x->ob, "hashtab_entry_new", key(b), false}}));
    hashtab_flags(x, HASHTAB_NOFREE);
    object_free(x);
  }
}

TEST_F(HashtabTest, StoringTheHeldObjectAgainKeepsItAlive) {
  hashtab* x = hashtab_new(0);
  Probe* p = probe(1);
  hashtab_store(x, gensym("a"), p);
  hashtab_store(x, gensym("a"), p);
  EXPECT_TRUE(g_probes.freed.empty());
  EXPECT_TRUE(zub::object_valid(p));
  // The safe store neither releases the old value nor changes the entry's flags.
  Probe* q = probe(2);
  hashtab_keyflags(x, gensym("a"), 1);
  EXPECT_EQ(hashtab_keyflags(x, gensym("zz"), 1), -1);
  hashtab_store_safe(x, gensym("a"), q);
  EXPECT_TRUE(zub::object_valid(p));
  EXPECT_EQ(hashtab_getkeyflags(x, gensym("a")), 1);
  EXPECT_EQ(hashtab_getkeyflags(x, gensym("zz")), 0);
  object_free(p);
  object_free(q);
  object_free(x);
}

TEST_F(HashtabTest, RemovingEntriesReleasesValuesByTheFlags) {
  enum Way { kDelete, kChuckKey, kClear, kFree, kChuck };
  struct Case {
    Way way;
    long entryflags;
    bool object_freed;  // for a probe value
  };
  const Case cases[] = {
      {kDelete, 0, true},    {kDelete, 1, false}, {kDelete, 2, false},
      {kChuckKey, 0, false}, {kClear, 0, true},   {kClear, 1, false},
      {kFree, 0, true},      {kFree, 2, false},   {kChuck, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "way " << c.way << " flags " << c.entryflags);
    g_probes.freed.clear();
    hashtab* x = hashtab_new(0);
    Probe* p = probe(1);
    hashtab_storeflags(x, gensym("k"), p, c.entryflags);
    switch (c.way) {
      case kDelete:
        EXPECT_EQ(hashtab_delete(x, gensym("k")), 0);
        break;
      case kChuckKey:
        EXPECT_EQ(hashtab_chuckkey(x, gensym("k")), 0);
        break;
      case kClear:
        EXPECT_EQ(hashtab_clear(x), 0);
        break;
      case kFree:
        object_free(x);
        break;
      case kChuck:
        EXPECT_EQ(hashtab_chuck(x), 0);
        break;
    }
    EXPECT_EQ(g_probes.freed, c.object_freed ? std::vector<int>{1} : std::vector<int>{});
    if (c.way != kFree && c.way != kChuck) {
      EXPECT_EQ(hashtab_getsize(x), 0);
      object_free(x);
    }
    if (!c.object_freed) object_free(p);
  }
  // Where the table frees its entries (clearing, freeing), flag 4 decides before 1: the block
  // goes; a delete keeps the value of an entry flagged 1 whatever else it says.
  hashtab* x = hashtab_new(0);
  void* kept = sysmem_newptr(8);
  void* gone = sysmem_newptr(8);
  hashtab_storeflags(x, gensym("kept"), kept, 5);
  hashtab_storeflags(x, gensym("gone"), gone, 5);
  hashtab_delete(x, gensym("kept"));
  hashtab_clear(x);
  EXPECT_TRUE(zub::live_blocks().is_live(kept));
  EXPECT_FALSE(zub::live_blocks().is_live(gone));
  sysmem_freeptr(kept);
  EXPECT_EQ(hashtab_delete(x, gensym("gone")), -1);
  EXPECT_EQ(hashtab_delete(nullptr, gensym("gone")), -1);
  EXPECT_EQ(hashtab_clear(nullptr), -1);
  object_free(x);
}

TEST_F(HashtabTest, ClientsHearStoresRemovalsAndTheEnd) {
  hashtab* x = watched(0);
  Probe* p = probe(1);
  symbol* a = gensym("a");
  hashtab_store(x, a, p);
  hashtab_store(x, a, p);
  hashtab_store_safe(x, gensym("b"), word(0));
  EXPECT_EQ(hashtab_delete(x, gensym("absent")), -1);
  EXPECT_EQ(hashtab_delete(x, a), 0);
  hashtab_clear(x);
  object* o = &x->ob;
  const std::vector<HashtabHeard> expect = {
      {o, "hashtab_entry_new", a, false},
      {o, "hashtab_entry_new", a, false},
      {o, "hashtab_entry_new", gensym("b"), false},
      {o, "hashtab_entry_free", a, true},  // heard while the value was still there
      {o, "hashtab_free", nullptr, false},
  };
  EXPECT_EQ(g_hashtab_heard, expect);
  EXPECT_EQ(g_probes.freed, (std::vector<int>{1}));
  g_hashtab_heard.clear();
  // Freeing ends the registration ("free") before the table's free function runs, so the
  // "hashtab_free" of the free function finds no client any more.
  object_free(x);
  EXPECT_EQ(g_hashtab_heard, (std::vector<HashtabHeard>{{o, "willfree", nullptr, false},
                                         {o, "free", nullptr, false}}));
}

TEST_F(HashtabTest, SilenceByTableOrEntry) {
  hashtab* x = watched(0);
  hashtab_flags(x, HASHTAB_SILENT);
  hashtab_storelong(x, gensym("a"), 1);
  hashtab_delete(x, gensym("a"));
  hashtab_clear(x);
  EXPECT_TRUE(g_hashtab_heard.empty());

  hashtab_flags(x, 0);
  hashtab_storeflags(x, gensym("q"), word(3), HASHTAB_SILENT | HASHTAB_NOFREE);
  hashtab_chuckkey(x, gensym("q"));
  EXPECT_TRUE(g_hashtab_heard.empty());
  hashtab_storelong(x, gensym("loud"), 1);
  // chuck: the table is done with before it is freed (the clients are gone by the time its
  // free function says so again).
  hashtab_chuck(x);
  object* o = &x->ob;
  EXPECT_EQ(g_hashtab_heard, (std::vector<HashtabHeard>{{o, "hashtab_entry_new", gensym("loud"), false},
                                         {o, "hashtab_free", nullptr, false},
                                         {o, "willfree", nullptr, false},
                                         {o, "free", nullptr, false}}));
}

TEST_F(HashtabTest, ReadOnlyTablesMakeReadOnlySlotLists) {
  hashtab* x = hashtab_new(5);
  hashtab_storelong(x, key(1), 1);
  EXPECT_EQ(hashtab_readonly(x, 1), 0);
  EXPECT_EQ(x->slots[1]->readonly, 1);
  hashtab_storelong(x, key(2), 2);
  EXPECT_EQ(x->slots[2]->readonly, 1);
  intptr_t v = 0;
  EXPECT_EQ(hashtab_lookuplong(x, key(2), &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(hashtab_delete(x, key(1)), 0);
  EXPECT_EQ(keys_of(x), (Words{2}));
  object_free(x);
}

// ---------------------------------------------------------------------------------------------
// Walks

void* count_entry(hashtab_entry* e, std::vector<intptr_t>* seen) {
  seen->push_back(reinterpret_cast<intptr_t>(e->key));
  return nullptr;
}

int32_t is_probe(void* v, void* id) {
  return zub::object_valid(v) && object_class(v) == probe_class() &&
         static_cast<Probe*>(v)->id == int(reinterpret_cast<intptr_t>(id));
}

int32_t keys_descending(void* a, void* b) {
  return static_cast<hashtab_entry*>(a)->key >= static_cast<hashtab_entry*>(b)->key;
}

void* collect_value(void* v, std::vector<void*>* out) {
  out->push_back(v);
  return nullptr;
}

TEST_F(HashtabTest, WalksOverEntriesAndValues) {
  hashtab* x = hashtab_new(3);
  Probe* p1 = probe(1);
  Probe* p2 = probe(2);
  hashtab_store(x, key(1), p1);
  hashtab_storeflags(x, key(2), p2, HASHTAB_NOMESSAGES);
  hashtab_storelong(x, key(3), 3);
  void* block = sysmem_newptr(8);
  hashtab_storeflags(x, key(4), block, HASHTAB_FREEPTR);

  std::vector<intptr_t> seen;
  hashtab_funall(x, to_method(&count_entry), &seen);
  EXPECT_EQ(seen, (Words{3, 1, 4, 2}));
  seen.clear();
  hashtab_funall_sorted(x, to_method(&count_entry), &seen, &keys_descending);
  EXPECT_EQ(seen, (Words{4, 3, 2, 1}));

  // Messages go to live objects whose flags allow them; objfunall visits every live object.
  hashtab_methodall(x, gensym("poke"), word(7));
  EXPECT_EQ(g_probes.poked, (std::vector<std::pair<int, intptr_t>>{{1, 7}}));
  std::vector<void*> values;
  hashtab_objfunall(x, to_method(&collect_value), &values);
  EXPECT_EQ(values, (std::vector<void*>{p1, p2}));

  void* found = nullptr;
  EXPECT_EQ(hashtab_findfirst(x, &found, &is_probe, word(2)), 0);
  EXPECT_EQ(found, p2);
  EXPECT_EQ(hashtab_findfirst(x, &found, &is_probe, word(5)), -1);
  EXPECT_EQ(found, nullptr);

  linklist* vals = hashtab_tolinklist(x, nullptr);
  linklist_flags(vals, LINKLIST_KEEP);
  EXPECT_EQ(linklist_getsize(vals), 4);
  EXPECT_EQ(linklist_getindex(vals, 1), p1);
  linklist* entries = hashtab_entriestolinklist(x, vals);
  EXPECT_EQ(entries, vals);
  EXPECT_EQ(linklist_getsize(vals), 8);
  object_free(vals);
  hashtab* empty = hashtab_new(0);
  EXPECT_EQ(hashtab_tolinklist(empty, nullptr), nullptr);
  object_free(empty);

  object_free(x);
  EXPECT_EQ(g_probes.freed, (std::vector<int>{1}));
  EXPECT_FALSE(zub::live_blocks().is_live(block));
  object_free(p2);
}

void* delete_while_walking(hashtab_entry* e, hashtab* x) {
  // Deletes its own entry and the entry its slot walk would visit next.
  if (e->key == key(1)) {
    hashtab_delete(x, key(1));
    hashtab_delete(x, key(4));
  }
  return nullptr;
}

TEST_F(HashtabTest, EntriesDeletedDuringAWalkAreSafe) {
  hashtab* x = hashtab_new(3);
  for (int k : {1, 4, 7}) hashtab_store(x, key(k), probe(k));
  std::vector<intptr_t> seen;
  hashtab_funall(x, to_method(&delete_while_walking), x);
  hashtab_funall(x, to_method(&count_entry), &seen);
  EXPECT_EQ(seen, (Words{7}));
  EXPECT_EQ(g_probes.freed, (std::vector<int>{1, 4}));
  EXPECT_EQ(hashtab_getsize(x), 1);
  object_free(x);
}

void* clear_while_walking(hashtab_entry* e, hashtab* x) {
  if (e->key == key(1)) hashtab_clear(x);
  return nullptr;
}

TEST_F(HashtabTest, ClearingFromInsideAWalk) {
  hashtab* x = hashtab_new(3);
  for (int k : {1, 4, 2}) hashtab_store(x, key(k), probe(k));
  std::vector<intptr_t> seen;
  hashtab_funall(x, to_method(&clear_while_walking), x);
  EXPECT_EQ(g_probes.freed, (std::vector<int>{1, 4, 2}));
  EXPECT_EQ(hashtab_getsize(x), 0);
  hashtab_store(x, key(4), probe(5));
  hashtab_funall(x, to_method(&count_entry), &seen);
  EXPECT_EQ(seen, (Words{4}));
  object_free(x);
}

TEST_F(HashtabTest, PrintPostsSlotStatistics) {
  zub::test::RecordingConsole console;
  hashtab* x = hashtab_new(3);
  for (intptr_t k : {1, 4, 2}) hashtab_storelong(x, key(k), k);
  hashtab_print(x);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{
                                 "slot[1] contains 2 entries",
                                 "slot[2] contains 1 entries",
                                 "total size is 3 entries",
                                 "using 2 out of 3 slots",
                                 "average entries per non-empty slot is 1.500000",
                                 "maximum entries in a slot is 2",
                             }));
  console.clear();
  hashtab_clear(x);
  hashtab_print(x);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{
                                 "total size is 0 entries",
                                 "using 0 out of 3 slots",
                                 "average entries per non-empty slot is 0.000000",
                                 "maximum entries in a slot is 0",
                             }));
  object_free(x);
}

TEST_F(HashtabTest, OperationsAreMessagesToo) {
  hashtab* x = hashtab_new(0);
  EXPECT_EQ(object_method(x, gensym("class_hashtab")), word(1));
  Probe* p = probe(5);
  EXPECT_EQ(object_method(x, gensym("store"), gensym("p"), p), nullptr);
  void* v = nullptr;
  EXPECT_EQ(object_method(x, gensym("lookup"), gensym("p"), &v), nullptr);
  EXPECT_EQ(v, p);
  EXPECT_EQ(object_method(x, gensym("getsize")), word(1));
  hashtab_methodall(x, gensym("poke"), word(2));
  object_method(x, gensym("methodall"), gensym("poke"), 3);
  EXPECT_EQ(g_probes.poked, (std::vector<std::pair<int, intptr_t>>{{5, 2}, {5, 3}}));
  EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("hashtab_entry")), zub::hashtab_entry_class());
  object_method(x, gensym("chuck"));
  EXPECT_TRUE(zub::object_valid(p));
  object_free(p);
}

}  // namespace

namespace {

// A model of a table: per slot, keys in store order, and every key's value and flags.
struct ModelTable {
  uint32_t slots;
  std::vector<std::vector<intptr_t>> order;
  std::map<intptr_t, std::pair<intptr_t, long>> values;
  explicit ModelTable(uint32_t n) : slots(n), order(n) {}
  std::vector<intptr_t>& slot_of(intptr_t k) { return order[uint32_t(k) % slots]; }
  void store(intptr_t k, intptr_t v, long flags) {
    if (!values.count(k)) slot_of(k).push_back(k);
    values[k] = {v, flags};
  }
  void remove(intptr_t k) {
    if (!values.erase(k)) return;
    auto& s = slot_of(k);
    s.erase(std::find(s.begin(), s.end(), k));
  }
  std::vector<intptr_t> keys() const {
    std::vector<intptr_t> out;
    for (const auto& s : order) out.insert(out.end(), s.begin(), s.end());
    return out;
  }
};

void* collect_key(hashtab_entry* e, std::vector<intptr_t>* out) {
  out->push_back(reinterpret_cast<intptr_t>(e->key));
  return nullptr;
}


// Tables of many slots keep a key index beside their slot lists. Filled far past their slot
// count with stores, replacements, removals and flag changes in random order, they answer like
// a plain model: same values and flags, same misses, same key order from every walk, also after
// being cleared and refilled. Keys share low words (same slot) but differ in the high word.
// A table of many slots filled and emptied again and again, by turns large and small (the box
// name space of documents opened and closed), keeps finding exactly its keys: the key index
// keeps room for its recent fillings and gives it back over later small ones.
TEST_F(HashtabTest, ManySlotTablesFilledAndEmptiedAgainFindTheirKeys) {
  hashtab* x = hashtab_new(1001);
  std::mt19937_64 rng(7);
  intptr_t base = 0x1000;
  for (int n : {5000, 5000, 40, 40, 40, 40, 40, 40, 3000, 1, 0, 700, 9000, 2}) {
    std::vector<intptr_t> keys;
    for (int i = 0; i < n; ++i) keys.push_back(base + intptr_t(i) * 16);
    base += intptr_t(n + 1) * 16;
    for (intptr_t k : keys) ASSERT_EQ(hashtab_storelong(x, key(k), k), ERR_NONE);
    ASSERT_EQ(hashtab_getsize(x), long(n));
    std::shuffle(keys.begin(), keys.end(), rng);
    // Half removed, the rest still found and the removed ones not.
    size_t half = keys.size() / 2;
    for (size_t i = 0; i < half; ++i) ASSERT_EQ(hashtab_delete(x, key(keys[i])), ERR_NONE);
    for (size_t i = 0; i < keys.size(); ++i) {
      intptr_t v = 0;
      ASSERT_EQ(hashtab_lookuplong(x, key(keys[i]), &v), i < half ? ERR_GENERIC : ERR_NONE) << n;
      if (i >= half) {
        EXPECT_EQ(v, keys[i]);
      }
    }
    for (size_t i = half; i < keys.size(); ++i)
      ASSERT_EQ(hashtab_delete(x, key(keys[i])), ERR_NONE);
    ASSERT_EQ(hashtab_getsize(x), 0);
    intptr_t gone = 0;
    if (!keys.empty()) {
      EXPECT_EQ(hashtab_lookuplong(x, key(keys[0]), &gone), ERR_GENERIC);
    }
  }
  object_free(x);
}

TEST_F(HashtabTest, ManySlotTablesAnswerLikeAModelThroughRandomChanges) {
  for (uint32_t slots : {1001u, 3499u}) {
    hashtab* x = hashtab_new(slots);
    ModelTable model(slots);
    std::mt19937_64 rng(slots);
    auto random_key = [&] {
      intptr_t low = intptr_t(rng() % 60000) * 16 + 0x1000;
      intptr_t high = intptr_t(rng() % 3) << 36;
      return high | low;
    };
    auto check_all = [&](int step) {
      EXPECT_EQ(hashtab_getsize(x), long(model.values.size())) << step;
      EXPECT_EQ(keys_of(x), model.keys()) << step;
      std::vector<intptr_t> walked;
      hashtab_funall(x, to_method(&collect_key), &walked);
      EXPECT_EQ(walked, model.keys()) << step;
    };
    for (int step = 0; step < 120000; ++step) {
      intptr_t k = random_key();
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
          hashtab_storelong(x, key(k), intptr_t(step));
          model.store(k, step, HASHTAB_NOMESSAGES);
          break;
        case 3:
          hashtab_storeflags(x, key(k), word(step), HASHTAB_NOFREE);
          model.store(k, step, HASHTAB_NOFREE);
          break;
        case 4:
          EXPECT_EQ(hashtab_delete(x, key(k)), model.values.count(k) ? ERR_NONE : ERR_GENERIC);
          model.remove(k);
          break;
        case 5:
          EXPECT_EQ(hashtab_chuckkey(x, key(k)), model.values.count(k) ? ERR_NONE : ERR_GENERIC);
          model.remove(k);
          break;
        case 6:
          if (model.values.count(k)) {
            hashtab_keyflags(x, key(k), HASHTAB_NOMESSAGES);
            model.values[k].second = HASHTAB_NOMESSAGES;
          }
          break;
        default: {
          void* v = nullptr;
          long flags = -1;
          auto it = model.values.find(k);
          ASSERT_EQ(hashtab_lookupflags(x, key(k), &v, &flags),
                    it == model.values.end() ? ERR_GENERIC : ERR_NONE);
          if (it != model.values.end()) {
            EXPECT_EQ(v, word(it->second.first));
            EXPECT_EQ(flags, it->second.second);
          }
        }
      }
      if (step % 20000 == 19999) check_all(step);
      if (step == 60000) {
        hashtab_clear(x);
        model = ModelTable(slots);
        check_all(step);
      }
    }
    for (const auto& [k, v] : model.values) {
      hashtab_entry* e = nullptr;
      ASSERT_EQ(hashtab_lookupentry(x, key(k), &e), ERR_NONE);
      EXPECT_EQ(e->value, word(v.first));
    }
    object_free(x);
  }
}

}  // namespace
