#include "kernel/runtime/symbol.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/commonsyms.h"
#include "kernel/system/post.h"
#include "kernel/system/wordlock.h"
#include "kernel/services.h"

symbol* ps_int;
symbol* ps_float;
symbol* ps_bang;
symbol* ps_symbol;
symbol* ps_list;
symbol* ps_anything;
symbol* ps_set;
symbol* ps_in1;
symbol* ps_in2;
symbol* ps_ft1;
symbol* ps_ft2;
symbol* ps_assist;
symbol* ps_dblclick;
symbol* ps_click;
symbol* ps_enable;
symbol* ps_update;
symbol* ps_monitor;
symbol* ps_;

symbol* g_port_symbols[6];

namespace {

// The table's own storage comes straight from the C heap: it is made before the memory
// services start, lives until the process ends and is never freed, so nothing is gained by
// routing it through them, and gensym then works whatever the start-up order.

// Filled once by mess_init and read without a lock afterwards. Each slot keeps the hash of its
// record beside it, so that a probe passes foreign slots without reading their names.
struct PredefinedSlot {
  symbol* sym;
  uint32_t hash;
};
PredefinedSlot g_predefined[SYMTAB_PREDEFINED_SLOTS];
// One bit per slot, set when it is taken: most names are not predefined, and their probe
// usually ends here without touching the slots.
uint64_t g_predefined_taken[(SYMTAB_PREDEFINED_SLOTS + 63) / 64];

// Bucket heads are published with release stores and read with acquire loads, so a reader
// that finds a record also sees its name and its chain. A head is the word of its newest record,
// whose low bit (free: records are pointer-aligned) marks a long chain (see below).
uintptr_t* g_buckets;
constexpr uintptr_t kLongChain = 1;

// The bucket hash reads at most eight characters, so names that share their first eight
// ("track_0001", "track_0002", ...) all land in one chain, and a long run of them would make
// every look-up walk it. A look-up that has walked a few records of its chain without an end
// goes on in a second, open-addressed index keyed by a hash of the whole name; short chains,
// the usual case, never pay for that hash.
// Readers never lock: a slot's hash is written before its record is published with a release
// store, and a grown index is published whole. Outgrown indexes stay linked (never freed) so a
// reader still probing one is safe; a reader that misses a name added meanwhile falls through
// to the locked path, which looks again in the current index.
constexpr int kShortChain = 8;
struct IndexSlot {
  std::atomic<symbol*> sym;
  uint32_t hash;
};
struct NameIndex {
  uint32_t mask;
  IndexSlot* slots;
  NameIndex* older;
};
std::atomic<NameIndex*> g_index{nullptr};
uint32_t g_index_count;  // under g_table_mutex
// A bucket's head carries kLongChain, set (under g_table_mutex, once its newest record is
// indexed) when its chain has grown to kShortChain records: a look-up there goes straight to the
// index instead of comparing its way down the chain first. A reader that does not see the bit
// yet walks the chain, which leads to the index as well. The bit travels in the head, so that a
// look-up reads one word for both (a table of bits beside the heads cost a miss of its own).

// Each record made by gensym is followed in its record block by the text of its name, unless
// the name is long: a look-up that compares names then reads one cache line per record where it
// read two (the record, then the text in a string block). Only long names, rare and costly to
// compare anyway, keep their text in a string block of its own.
constexpr size_t kRecordBlockBytes = size_t(SYMTAB_RECORD_BLOCK) * sizeof(symbol);
constexpr size_t kLongestInlineText = 255;  // longer names go to a string block
static_assert(sizeof(symbol) + kLongestInlineText + 1 <= kRecordBlockBytes);

// Bytes a record takes in its block, with the text that follows it (if any), so that the next
// record stays aligned.
constexpr size_t record_bytes(size_t inline_text) {
  return (sizeof(symbol) + inline_text + alignof(symbol) - 1) & ~(alignof(symbol) - 1);
}

// The table's lock is a word lock: it is held for a probe of the index and the making of one
// record (rarely for a new block or a grown index), and a std::mutex cost a new name as much
// again as all the work done under it.
zub::WordLock g_table_mutex;
// Only touched under g_table_mutex.
zub::SymtabBlockAllocator g_block_alloc = std::calloc;
char* g_strings;        // current string block
size_t g_strings_used;  // bytes used in it
char* g_records;        // current record block
size_t g_records_used;  // bytes used in it
int32_t g_made;         // records made by gensym

std::mutex g_init_mutex;
std::atomic<bool> g_ready{false};

// The symbol context: a plain process-wide setting; atomics only keep concurrent readers and
// writers well defined.
std::atomic<int32_t> g_context_number{0};
std::atomic<int32_t> g_context_inuse{0};

void debug_out(const char* text) {
  zub::hook(&zub::AppServices::debugoutput)(text);
}

// Start-up cannot go on without the symbol table: every later step interns names.
[[noreturn]] void startup_failed(const char* text) {
  debug_out(text);
  std::abort();
}

bool has_obj_prefix(const char* name) {
  return name[0] == 'o' && name[1] == 'b' && name[2] == 'j' && name[3] == ':';
}

// In line, as is wants_context: every gensym asks both, and each is only a few instructions
// beside the call's own.
inline __attribute__((always_inline)) uint32_t hash_of(const char* name, size_t len) {
  const char* p = name;
  if (len > 8 && has_obj_prefix(name)) p = name + len - 8;
  uint32_t h = 1;
  // Unrolled: every gensym hashes its name, and the loop's own counting cost a third as much
  // again as the hashing.
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    uint32_t c = uint32_t(int32_t(int8_t(p[i])));
    if (!c) break;
    h = (h + c) * c;
  }
  return h;
}

// A hash of the whole name for the look-up index (FNV-1a with a final mix).
inline uint32_t name_hash(const char* name) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = (h ^ *p) * 16777619u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

inline bool same_name(const char* a, const char* b) {
  return a[0] == b[0] && std::strcmp(a, b) == 0;
}

// The name's record in the index, found by its whole-name hash `fh`, or null.
inline symbol* index_find(const NameIndex* index, const char* name, uint32_t fh) {
  for (uint32_t i = fh & index->mask;; i = (i + 1) & index->mask) {
    const IndexSlot& slot = index->slots[i];
    symbol* s = slot.sym.load(std::memory_order_acquire);
    if (!s) return nullptr;
    if (slot.hash == fh && same_name(s->name, name)) return s;
  }
}

// The whole-name hash of a name whose look-up went on in the index and missed: the locked
// look-up that follows probes with it rather than hashing the name a second time.
struct WholeHash {
  bool known = false;
  uint32_t value = 0;
};

// The rest of a look-up whose chain is long.
__attribute__((noinline)) symbol* find_indexed(const char* name, uint32_t b, uint32_t* bucket,
                                               WholeHash* whole) {
  const uint32_t fh = name_hash(name);
  if (symbol* s = index_find(g_index.load(std::memory_order_acquire), name, fh)) return s;
  if (bucket) *bucket = b;
  if (whole) *whole = {true, fh};
  return nullptr;
}

inline __attribute__((always_inline)) symbol* find(const char* name, uint32_t h, uint32_t* bucket,
                                                   WholeHash* whole = nullptr) {
  uint32_t slot = h % SYMTAB_PREDEFINED_SLOTS;
  // The index is at most a third full, so an empty slot always ends the probe.
  while ((g_predefined_taken[slot >> 6] >> (slot & 63)) & 1) {
    symbol* s = g_predefined[slot].sym;
    if (g_predefined[slot].hash == h && same_name(s->name, name)) return s;
    if (++slot == SYMTAB_PREDEFINED_SLOTS) slot = 0;
  }
  uint32_t b = h % SYMTAB_BUCKETS;
  const uintptr_t head = __atomic_load_n(&g_buckets[b], __ATOMIC_ACQUIRE);
  if (head & kLongChain) return find_indexed(name, b, bucket, whole);
  int walked = 0;
  for (symbol* s = reinterpret_cast<symbol*>(head); s;
       s = __atomic_load_n(&s->next, __ATOMIC_ACQUIRE)) {
    if (same_name(s->name, name)) return s;
    if (++walked == kShortChain) return find_indexed(name, b, bucket, whole);
  }
  if (bucket) *bucket = b;
  return nullptr;
}

NameIndex* new_index(uint32_t capacity, NameIndex* older) {
  auto* index = static_cast<NameIndex*>(std::calloc(1, sizeof(NameIndex)));
  auto* slots = static_cast<IndexSlot*>(std::calloc(capacity, sizeof(IndexSlot)));
  if (!index || !slots) startup_failed("no space for the symbol index");
  index->mask = capacity - 1;
  index->slots = slots;
  index->older = older;
  return index;
}

void index_put(NameIndex* index, symbol* s, uint32_t fh) {
  uint32_t i = fh & index->mask;
  while (index->slots[i].sym.load(std::memory_order_relaxed)) i = (i + 1) & index->mask;
  index->slots[i].hash = fh;
  index->slots[i].sym.store(s, std::memory_order_release);
}

// Called under g_table_mutex. Kept at most half full, so a probe always meets an empty slot.
void index_add(symbol* s, uint32_t fh) {
  NameIndex* index = g_index.load(std::memory_order_relaxed);
  if (2 * (g_index_count + 1) > index->mask + 1) {
    NameIndex* grown = new_index(2 * (index->mask + 1), index);
    for (uint32_t i = 0; i <= index->mask; ++i) {
      if (symbol* old = index->slots[i].sym.load(std::memory_order_relaxed))
        index_put(grown, old, index->slots[i].hash);
    }
    g_index.store(grown, std::memory_order_release);
    index = grown;
  }
  index_put(index, s, fh);
  ++g_index_count;
}

// Makes the record of a name that is not in the table yet, in bucket `b`, with the whole-name
// hash `fh`. Called under g_table_mutex.
symbol* insert(const char* name, size_t len, uint32_t b, uint32_t fh) {
  const bool beside = len <= kLongestInlineText;
  const size_t bytes = record_bytes(beside ? len + 1 : 0);
  if (bytes > kRecordBlockBytes - g_records_used) {
    auto* block = static_cast<char*>(g_block_alloc(SYMTAB_RECORD_BLOCK, sizeof(symbol)));
    if (!block) {
      debug_out("no space for new symbol");
      return nullptr;
    }
    g_records = block;  // the rest of the old block is abandoned
    g_records_used = 0;
  }
  char* place = g_records + g_records_used;
  char* copy = place + sizeof(symbol);
  if (!beside) {
    if (len + 1 > SYMTAB_STRING_BLOCK - g_strings_used) {
      auto* block = static_cast<char*>(g_block_alloc(SYMTAB_STRING_BLOCK, 1));
      if (!block) {
        debug_out("no space for new string");
        return nullptr;
      }
      g_strings = block;  // the rest of the old block is abandoned
      g_strings_used = 0;
    }
    copy = g_strings + g_strings_used;
    g_strings_used += len + 1;
  }
  std::memcpy(copy, name, len);
  copy[len] = '\0';
  g_records_used += bytes;

  symbol* s = new (place) symbol;
  s->name = copy;
  s->thing = nullptr;
  const uintptr_t old = __atomic_load_n(&g_buckets[b], __ATOMIC_RELAXED);
  __atomic_store_n(&s->next, reinterpret_cast<symbol*>(old & ~kLongChain), __ATOMIC_RELAXED);
  const uintptr_t word = reinterpret_cast<uintptr_t>(s);
  __atomic_store_n(&g_buckets[b], word | (old & kLongChain), __ATOMIC_RELEASE);
  index_add(s, fh);
  if (!(old & kLongChain)) {
    int length = 0;
    for (const symbol* r = s; r && length < kShortChain; r = r->next) ++length;
    if (length == kShortChain) __atomic_store_n(&g_buckets[b], word | kLongChain, __ATOMIC_RELEASE);
  }
  ++g_made;
  return s;
}

void build_table() {
  g_strings = static_cast<char*>(std::calloc(SYMTAB_STRING_BLOCK, 1));
  if (!g_strings) startup_failed("no space for symtab");
  g_records = static_cast<char*>(std::calloc(SYMTAB_RECORD_BLOCK, sizeof(symbol)));
  if (!g_records) startup_failed("no space for symtab 2");
  g_buckets = static_cast<uintptr_t*>(std::calloc(SYMTAB_BUCKETS_ALLOCATED, sizeof(uintptr_t)));
  if (!g_buckets) startup_failed("no space for symtab 3");
  g_index.store(new_index(32768, nullptr), std::memory_order_release);
  g_index_count = 0;
  g_strings_used = 0;
  g_records_used = 0;

  symbols_init();

  for (symbol& s : g_static_symbols) {
    uint32_t h = hash_of(s.name, std::strlen(s.name));
    uint32_t slot = h % SYMTAB_PREDEFINED_SLOTS;
    while (g_predefined[slot].sym) {
      if (++slot == SYMTAB_PREDEFINED_SLOTS) slot = 0;
    }
    g_predefined[slot] = {&s, h};
    g_predefined_taken[slot >> 6] |= uint64_t(1) << (slot & 63);
  }

  static const char* const letters[6] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 6; ++i) {
    g_port_symbols[i] = find(letters[i], hash_of(letters[i], 1), nullptr);
  }
}

symbol* static_record(const char* name) {
  for (symbol& s : g_static_symbols)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

// A name that must be changed before it is looked up: cut to the longest name, or given the
// context digits. Short names stay on the stack.
class NameCopy {
 public:
  NameCopy(const char* name, size_t len) : data_(len < sizeof(local_) ? local_ : nullptr) {
    if (!data_) data_ = heap_ = static_cast<char*>(std::malloc(len + 1));
    if (!data_) return;
    std::memcpy(data_, name, len);
    data_[len] = '\0';
  }
  ~NameCopy() { std::free(heap_); }
  NameCopy(const NameCopy&) = delete;
  NameCopy& operator=(const NameCopy&) = delete;
  char* data() { return data_; }

 private:
  char local_[256];
  char* data_;
  char* heap_ = nullptr;
};

// The name's symbol, made under the lock unless another thread made it since the caller's
// look-up (`find` with h = hash_of(name, len)) missed. Every record made since the table was
// built is in the index, which changes only under the lock: there alone can a record made
// meanwhile be, and the whole-name hash looked for is the one the new record is indexed by. The
// predefined records never change, and the caller's look-up passed them. `whole` is what that
// look-up learned of the whole-name hash.
symbol* intern_missed(const char* name, size_t len, uint32_t h, const WholeHash& whole) {
  const uint32_t fh = whole.known ? whole.value : name_hash(name);
  std::lock_guard<zub::WordLock> lock(g_table_mutex);
  if (symbol* s = index_find(g_index.load(std::memory_order_relaxed), name, fh)) return s;
  return insert(name, len, h % SYMTAB_BUCKETS, fh);
}

symbol* intern(const char* name, size_t len) {
  uint32_t h = hash_of(name, len);
  WholeHash whole;
  if (symbol* s = find(name, h, nullptr, &whole)) return s;
  return intern_missed(name, len, h, whole);
}

inline __attribute__((always_inline)) bool wants_context(const char* name) {
  return name[0] == '-' && name[1] == '-' && name[2] == '-' && name[3] != '-' && name[3] != '\0' &&
         g_context_inuse.load(std::memory_order_relaxed);
}

// A name that is new, over-long or in the symbol context's form. `missed` is set when the
// name, as given, was just looked up under the hash `h` and not found: a name of normal length
// then goes straight to the locked look-up, with the same hash (hash_of reads the whole length
// only for names with the "obj:" prefix, and gensym measured those). gensym looks a name up only
// once it has found it not in the context's form, so a missed name is not asked again.
symbol* gensym_slow(const char* name, bool missed, uint32_t h, const WholeHash& whole) {
  size_t len = strnlen(name, SYMTAB_MAX_NAME + 1);
  bool cut = len > SYMTAB_MAX_NAME;
  if (!cut && missed) return intern_missed(name, len, h, whole);
  if (!cut && !wants_context(name)) return intern(name, len);

  // Cut first, so that every spelling with the same first 32,767 characters is one symbol.
  if (cut) len = SYMTAB_MAX_NAME;
  NameCopy copy(name, len);
  if (!copy.data()) return nullptr;
  if (wants_context(copy.data())) {
    int32_t n = g_context_number.load(std::memory_order_relaxed);
    copy.data()[0] = char('0' + n / 100);
    copy.data()[1] = char('0' + n / 10 % 10);
    copy.data()[2] = char('0' + n % 10);
  }
  return intern(copy.data(), len);
}

}  // namespace

uint32_t rawhash(const char* name) {
  if (!name) return 1;
  return hash_of(name, has_obj_prefix(name) ? std::strlen(name) : 0);
}

symbol* lookupsym(const char* name, uint32_t* bucket) {
  if (!name) return nullptr;
  if (!g_ready.load(std::memory_order_acquire)) mess_init();
  return find(name, hash_of(name, std::strlen(name)), bucket);
}

void symbols_init() {
  struct Handle {
    symbol** handle;
    const char* name;
  };
  static const Handle handles[] = {
      {&ps_int, "int"},           {&ps_float, "float"},     {&ps_bang, "bang"},
      {&ps_symbol, "symbol"},     {&ps_list, "list"},       {&ps_anything, "anything"},
      {&ps_set, "set"},           {&ps_in1, "in1"},         {&ps_in2, "in2"},
      {&ps_ft1, "ft1"},           {&ps_ft2, "ft2"},         {&ps_assist, "assist"},
      {&ps_dblclick, "dblclick"}, {&ps_click, "click"},     {&ps_enable, "enable"},
      {&ps_update, "update"},     {&ps_monitor, "monitor"},
  };
  for (const Handle& h : handles) *h.handle = static_record(h.name);
  ps_ = &g_static_symbols[STATIC_SYMBOLS_COUNT - 1];
}

void mess_init() {
  {
    std::lock_guard<std::mutex> lock(g_init_mutex);
    if (!g_ready.load(std::memory_order_relaxed)) {
      build_table();
      g_ready.store(true, std::memory_order_release);
    }
  }
  common_symbols_init();
}

symbol* gensym(const char* name) {
  if (!g_ready.load(std::memory_order_acquire)) mess_init();
  if (!name) return ps_;  // a missing name is the empty one, never a crash
  if (!wants_context(name)) {
    // Most calls name a symbol that exists: look it up as given, without measuring the name
    // first. A hit is never over-long, since no stored name is.
    size_t len = has_obj_prefix(name) ? std::strlen(name) : 0;
    uint32_t h = hash_of(name, len);
    WholeHash whole;
    if (symbol* s = find(name, h, nullptr, &whole)) return s;
    return gensym_slow(name, true, h, whole);
  }
  return gensym_slow(name, false, 0, WholeHash{});
}

symbol* zub::gensym_sized(const char* name, size_t len) {
  if (!g_ready.load(std::memory_order_acquire)) mess_init();
  if (!name) return ps_;
  // An over-long name or one in the context's form is changed first, as gensym does.
  if (len > SYMTAB_MAX_NAME || wants_context(name)) return gensym_slow(name, false, 0, WholeHash{});
  return intern(name, len);
}

int32_t symtab_total(void) {
  if (!g_ready.load(std::memory_order_acquire)) mess_init();
  // Posted outside the lock: the console may intern names of its own.
  post("%" PRId32 " static symbols", int32_t(STATIC_SYMBOLS_COUNT));
  std::lock_guard<zub::WordLock> lock(g_table_mutex);
  return int32_t(STATIC_SYMBOLS_COUNT) + g_made;
}

symbol* getdollsym(symbol* sym, int32_t c, const atom* argv) {
  if (!sym || !sym->name || !argv || c <= 0) return nullptr;
  const char* name = sym->name;
  if (name[0] < '0' || name[0] > '9') return nullptr;
  int32_t d = name[0] - '0';
  if (d >= c) return nullptr;
  char text[1024];
  zub::atom_wordtext(&argv[d], text, sizeof text);
  size_t used = std::strlen(text);
  // The whole text is cut to 1,023 characters.
  std::snprintf(text + used, sizeof text - used, "%s", name + 1);
  return gensym(text);
}

zub::SymtabBlockAllocator zub::symtab_set_block_allocator(SymtabBlockAllocator alloc) {
  std::lock_guard<zub::WordLock> lock(g_table_mutex);
  SymtabBlockAllocator previous = g_block_alloc;
  g_block_alloc = alloc ? alloc : std::calloc;
  return previous;
}

const char* zub::symbol_name(const symbol* s) {
  return s && s->name ? s->name : "(null)";
}

void utils_setcontext(int32_t n) {
  auto digit = [](int32_t v) { return ((v % 10) + 10) % 10; };
  g_context_number.store(digit(n / 100) * 100 + digit(n / 10) * 10 + digit(n),
                         std::memory_order_relaxed);
}

int32_t utils_usecontext(int32_t on) {
  return g_context_inuse.exchange(on ? 1 : 0, std::memory_order_relaxed);
}

int32_t utils_getcontextnumber(void) {
  return g_context_number.load(std::memory_order_relaxed);
}

int32_t utils_contextinuse(void) {
  return g_context_inuse.load(std::memory_order_relaxed);
}
