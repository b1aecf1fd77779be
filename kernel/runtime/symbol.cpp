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

// Every record, predefined or made by gensym, is found through one open-addressed index keyed
// by a hash of the whole name. The table's own hash reads at most eight characters, so names
// that share their first eight ("obj-10001" to "obj-10009", "track_0001", ...) would share a
// chain, and a look-up through chains compares its way past foreign records, each a cache miss
// of its own; a look-up in a small table of predefined names first cost every other name a probe
// of its own. A slot is one word: the record's address, with the top byte of the record's whole-name hash in the top
// byte of the word, which no user-space address uses. A probe passes foreign slots without
// reading their names, and a slot takes half the room a pointer and a hash side by side would,
// so the index stays within the faster caches longer: a look-up reads one slot and the record it
// finds.
// Readers never lock: a record is written whole before its slot is published with a release
// store, and a grown index is published whole. Outgrown indexes stay linked (never freed) so a
// reader still probing one is safe; a reader that misses a name added meanwhile falls through
// to the locked path, which looks again in the current index.
using IndexSlot = std::atomic<uintptr_t>;
constexpr int kTagShift = 56;
constexpr uintptr_t kTagMask = ~uintptr_t(0) << kTagShift;
static_assert(sizeof(uintptr_t) == 8, "a slot keeps a tag above a 64-bit address");
inline uintptr_t tag_of(uint32_t fh) { return uintptr_t(fh >> 24) << kTagShift; }
struct NameIndex {
  uint32_t mask;
  IndexSlot* slots;
  NameIndex* older;
};
std::atomic<NameIndex*> g_index{nullptr};
uint32_t g_index_count;  // under g_table_mutex

// Each record made by gensym is followed in its record block by the text of its name, unless
// the name is long: a look-up that compares names then reads one cache line per record where it
// read two (the record, then the text in a string block). Only long names, rare and costly to
// compare anyway, keep their text in a string block of its own.
constexpr size_t kRecordBlockBytes = size_t(SYMTAB_RECORD_BLOCK) * sizeof(symbol);
constexpr size_t kLongestInlineText = 255;  // longer names go to a string block
// A record block's first word points to the block made before it. The index reaches records
// only through tagged words, which a leak checker does not take for pointers: the chain keeps
// every block reachable from the current one.
constexpr size_t kBlockLink = sizeof(char*);
static_assert(kBlockLink % alignof(symbol) == 0);
static_assert(kBlockLink + sizeof(symbol) + kLongestInlineText + 1 <= kRecordBlockBytes);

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

// The table's own hash (rawhash), which gives the bucket a missed name is reported in.
uint32_t hash_of(const char* name, size_t len) {
  const char* p = name;
  if (len > 8 && has_obj_prefix(name)) p = name + len - 8;
  uint32_t h = 1;
  for (int i = 0; i < 8; ++i) {
    uint32_t c = uint32_t(int32_t(int8_t(p[i])));
    if (!c) break;
    h = (h + c) * c;
  }
  return h;
}

// A hash of the whole name for the look-up index, taken eight bytes at a time: a hash taken
// character by character waits on one multiplication per character, which cost a look-up of a
// name in the cache more than the rest of it.
inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline uint64_t load4(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline uint32_t name_hash(const char* name, size_t len) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = uint64_t(len) * kMul;
  uint64_t tail;
  if (len >= 8) {
    size_t at = 0;
    for (; at + 8 < len; at += 8) h = (h ^ load8(name + at)) * kMul;
    tail = load8(name + len - 8);  // overlaps the words before it when len is no multiple of 8
  } else if (len >= 4) {
    tail = load4(name) | load4(name + len - 4) << 32;
  } else {
    tail = len ? uint64_t(uint8_t(name[0])) | uint64_t(uint8_t(name[len / 2])) << 8 |
                     uint64_t(uint8_t(name[len - 1])) << 16
               : 0;
  }
  h = (h ^ tail) * kMul;
  // The last multiplication leaves its low bits, which pick the slot, poorly mixed.
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return uint32_t(h);
}

inline bool same_name(const char* a, const char* b) {
  return a[0] == b[0] && std::strcmp(a, b) == 0;
}

// The name's record in the index, found by its whole-name hash `fh`, or null.
inline symbol* index_find(const NameIndex* index, const char* name, uint32_t fh) {
  const uintptr_t tag = tag_of(fh);
  for (uint32_t i = fh & index->mask;; i = (i + 1) & index->mask) {
    const uintptr_t word = index->slots[i].load(std::memory_order_acquire);
    if (!word) return nullptr;
    if ((word & kTagMask) != tag) continue;
    symbol* s = reinterpret_cast<symbol*>(word & ~kTagMask);
    if (same_name(s->name, name)) return s;
  }
}

// The record of the name of `len` characters, or null with the whole-name hash in `fh`: the
// locked look-up that follows a miss probes with it rather than hashing the name again.
inline __attribute__((always_inline)) symbol* find(const char* name, size_t len, uint32_t* fh) {
  *fh = name_hash(name, len);
  return index_find(g_index.load(std::memory_order_acquire), name, *fh);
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
  while (index->slots[i].load(std::memory_order_relaxed)) i = (i + 1) & index->mask;
  index->slots[i].store(reinterpret_cast<uintptr_t>(s) | tag_of(fh), std::memory_order_release);
}

// Called under g_table_mutex. Kept at most half full, so a probe always meets an empty slot. A
// grown index hashes the names again: a slot keeps only a byte of its hash.
void index_add(symbol* s, uint32_t fh) {
  NameIndex* index = g_index.load(std::memory_order_relaxed);
  if (2 * (g_index_count + 1) > index->mask + 1) {
    NameIndex* grown = new_index(2 * (index->mask + 1), index);
    for (uint32_t i = 0; i <= index->mask; ++i) {
      const uintptr_t word = index->slots[i].load(std::memory_order_relaxed);
      if (!word) continue;
      auto* old = reinterpret_cast<symbol*>(word & ~kTagMask);
      index_put(grown, old, name_hash(old->name, std::strlen(old->name)));
    }
    g_index.store(grown, std::memory_order_release);
    index = grown;
  }
  index_put(index, s, fh);
  ++g_index_count;
}

// Makes the record of a name that is not in the table yet, with the whole-name hash `fh`.
// Called under g_table_mutex.
symbol* insert(const char* name, size_t len, uint32_t fh) {
  const bool beside = len <= kLongestInlineText;
  const size_t bytes = record_bytes(beside ? len + 1 : 0);
  if (bytes > kRecordBlockBytes - g_records_used) {
    auto* block = static_cast<char*>(g_block_alloc(SYMTAB_RECORD_BLOCK, sizeof(symbol)));
    // An address with its top byte in use could not share a slot with its tag.
    if (!block || (reinterpret_cast<uintptr_t>(block) + kRecordBlockBytes) & kTagMask) {
      debug_out("no space for new symbol");
      return nullptr;
    }
    std::memcpy(block, &g_records, kBlockLink);
    g_records = block;  // the rest of the old block is abandoned
    g_records_used = kBlockLink;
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
  s->next = nullptr;  // look-ups go through the index, never a chain
  index_add(s, fh);
  ++g_made;
  return s;
}

void build_table() {
  g_strings = static_cast<char*>(std::calloc(SYMTAB_STRING_BLOCK, 1));
  if (!g_strings) startup_failed("no space for symtab");
  g_records = static_cast<char*>(std::calloc(SYMTAB_RECORD_BLOCK, sizeof(symbol)));
  if (!g_records || (reinterpret_cast<uintptr_t>(g_records) + kRecordBlockBytes) & kTagMask)
    startup_failed("no space for symtab 2");
  // Room for the names of a start-up (a few thousand) at most half full: the index grows as
  // names come, and every page of it is touched as soon as names spread over it.
  g_index.store(new_index(8192, nullptr), std::memory_order_release);
  g_index_count = 0;
  g_strings_used = 0;
  g_records_used = kBlockLink;  // the first block links to none: calloc zeroed its link

  symbols_init();

  // The predefined records are indexed as made ones are: a look-up probes one index for both.
  for (symbol& s : g_static_symbols) index_add(&s, name_hash(s.name, std::strlen(s.name)));

  static const char* const letters[6] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 6; ++i) {
    uint32_t fh;
    g_port_symbols[i] = find(letters[i], 1, &fh);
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
// look-up (`find`, which gave the whole-name hash `fh`) missed. Every record is in the index,
// which changes only under the lock: there alone can a record made meanwhile be, and `fh` is
// the hash a new record is indexed by.
symbol* intern_missed(const char* name, size_t len, uint32_t fh) {
  std::lock_guard<zub::WordLock> lock(g_table_mutex);
  if (symbol* s = index_find(g_index.load(std::memory_order_relaxed), name, fh)) return s;
  return insert(name, len, fh);
}

symbol* intern(const char* name, size_t len) {
  uint32_t fh;
  if (symbol* s = find(name, len, &fh)) return s;
  return intern_missed(name, len, fh);
}

inline __attribute__((always_inline)) bool wants_context(const char* name) {
  return name[0] == '-' && name[1] == '-' && name[2] == '-' && name[3] != '-' && name[3] != '\0' &&
         g_context_inuse.load(std::memory_order_relaxed);
}

// A name that is over-long or in the symbol context's form, interned as changed.
symbol* intern_changed(const char* name, size_t len) {
  // Cut first, so that every spelling with the same first 32,767 characters is one symbol.
  if (len > SYMTAB_MAX_NAME) len = SYMTAB_MAX_NAME;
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
  const size_t len = std::strlen(name);
  uint32_t fh;
  symbol* s = find(name, len, &fh);
  if (!s && bucket) *bucket = hash_of(name, len) % SYMTAB_BUCKETS;
  return s;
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
  return zub::gensym_sized(name, std::strlen(name));
}

symbol* zub::gensym_sized(const char* name, size_t len) {
  if (!g_ready.load(std::memory_order_acquire)) mess_init();
  if (!name) return ps_;
  // An over-long name or one in the context's form is changed first.
  if (len > SYMTAB_MAX_NAME || wants_context(name)) return intern_changed(name, len);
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
