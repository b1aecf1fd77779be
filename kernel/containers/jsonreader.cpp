#include "kernel/containers/jsonreader.h"

#include <locale.h>

#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonautomaton.h"
#include "kernel/containers/jsonreadertext.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

// One place of the key cache: a symbol met as a key, the length of its name and its first 16
// bytes (zero-padded), compared as two words.
struct jsonreader_key_slot {
  symbol* sym;
  uint32_t length;
  uint64_t head[2];
};

// The symbols of the keys met so far, by a hash of their text: a document names the same few
// keys over and over, and this saves the symbol table's lookup for nearly all of them. Symbols
// live as long as the program, so what a slot holds stays true: each thread keeps one cache from
// parse to parse (documents of a kind share their keys) instead of making and clearing 16 KB for
// every text.
struct jsonreader_key_cache {
  static constexpr int kKeyBits = 9;
  jsonreader_key_slot slots[1u << kKeyBits] = {};
};

// The stack of modes. Entries are kept for reuse once popped: a patcher document pushes and pops
// an entry for every key it holds, while its depth stays small.
struct jsonreader_stack {
  std::vector<jsonreader_stack_entry*> entries;  // [0, depth) in use, bottom first
  int32_t depth = 0;
  int32_t containers = 0;                // dictionaries and arrays open
  jsonreader_key_cache* keys = nullptr;  // held for the parse; see take_keys
  // By depth: whether the entry there was handed a dictionary or an array. The other objects an
  // entry holds are the strings the reader made, which hold nothing, so an entry without a
  // container becomes a container without looking up the class of each of its values.
  std::vector<uint8_t> nests;
};

using namespace zub::json_automaton;

namespace {

std::atomic<zubclass*> g_reader_class{nullptr};
std::atomic<zubclass*> g_jsonreader_entry_class{nullptr};

constexpr int32_t kTokenStart = 8192;
constexpr int32_t kEntryRoomStart = 4;

// Whether the byte 0xA0 at `p` continues a UTF-8 sequence begun by the bytes before it.
bool jsonreader_continues_utf8(const unsigned char* s, int32_t p) {
  auto lead2 = [](unsigned char c) { return (c & 0xE0) == 0xC0; };
  auto lead3 = [](unsigned char c) { return (c & 0xF0) == 0xE0; };
  auto lead4 = [](unsigned char c) { return (c & 0xF8) == 0xF0; };
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (p >= 1 && (lead2(s[p - 1]) || lead3(s[p - 1]) || lead4(s[p - 1]))) return true;
  if (p >= 2 && cont(s[p - 1]) && (lead3(s[p - 2]) || lead4(s[p - 2]))) return true;
  if (p >= 3 && cont(s[p - 1]) && cont(s[p - 2]) && lead4(s[p - 3])) return true;
  return false;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// ---------------------------------------------------------------------------------------------
// Stack entries

zubclass* entry_class() {
  return g_jsonreader_entry_class.load(std::memory_order_acquire);
}

inline bool append_atom(jsonreader_stack_entry* e, const atom& a) {
  if (e->count < e->room) {
    // Field by field: an atom just made in registers is stored from them, not read back whole
    // from the stack, which would wait for the narrower stores that wrote it.
    atom* d = &e->atoms[e->count++];
    d->type = a.type;
    d->value = a.value;
    return true;
  }
  return jsonreader_stack_entry_appendatoms(e, 1, &a) == ERR_NONE;
}

// append_atom for an atom given as its type and the bits of its value word.
inline bool append_word(jsonreader_stack_entry* e, uint16_t type, uint64_t word) {
  if (e->count < e->room) {
    atom* d = &e->atoms[e->count++];
    d->type = type;
    std::memcpy(&d->value, &word, sizeof word);
    return true;
  }
  atom a;
  a.type = type;
  std::memcpy(&a.value, &word, sizeof word);
  return jsonreader_stack_entry_appendatoms(e, 1, &a) == ERR_NONE;
}

inline jsonreader_stack_entry* top(jsonreader_stack* s) {
  return s->depth > 0 ? s->entries[size_t(s->depth - 1)] : nullptr;
}

inline jsonreader_stack_entry* below_top(jsonreader_stack* s) {
  return s->depth > 1 ? s->entries[size_t(s->depth - 2)] : nullptr;
}

// A new entry on top of the stack (a popped one is reused): false when it cannot be made, or
// when a dictionary or an array would nest deeper than the limit.
bool push(jsonreader* x, int32_t mode) {
  jsonreader_stack* s = x->stack;
  bool container = mode == JSONREADER_MODE_DICTIONARY || mode == JSONREADER_MODE_ARRAY;
  if (container && s->containers >= JSONREADER_MAX_DEPTH) {
    x->toodeep = 1;
    return false;
  }
  jsonreader_stack_entry* e = nullptr;
  if (size_t(s->depth) < s->entries.size()) {
    e = s->entries[size_t(s->depth)];
    e->mode = mode;
    e->count = 0;
  } else {
    e = jsonreader_stack_entry_new(x, mode);
    if (!e) return false;
    s->entries.push_back(e);
  }
  // A dictionary's entry gathers its keys and values as pairs of atoms; the dictionary is made
  // when it closes, with its store in one block.
  if (mode == JSONREADER_MODE_DICTVALUE) {
    atom a;
    a.type = ATYPE_SYMBOL;
    a.value.w_sym = x->currentkey;
    e->atoms[0] = a;
    e->count = 1;
  }
  if (s->nests.size() <= size_t(s->depth)) s->nests.resize(size_t(s->depth) + 1);
  s->nests[size_t(s->depth)] = 0;
  ++s->depth;
  if (container) ++s->containers;
  return true;
}

// Whether the entry at `depth` (0 is the bottom) was handed a dictionary or an array.
inline uint8_t& nests_at(jsonreader_stack* s, int32_t depth) {
  return s->nests[size_t(depth)];
}

// Hands the key and value of a DICTVALUE entry to the dictionary's entry below it.
bool hand_pair(jsonreader_stack_entry* e, jsonreader_stack_entry* below) {
  if (!below || below->mode != JSONREADER_MODE_DICTIONARY || e->count < 1) return false;
  atom pair[2];
  pair[0] = e->atoms[0];
  if (e->count > 1) {
    pair[1] = e->atoms[1];
  } else {
    pair[1].type = ATYPE_NOTHING;
    pair[1].value.w_obj = nullptr;
  }
  if (!pair[0].value.w_sym) return false;
  if (below->count + 2 <= below->room) {
    below->atoms[below->count] = pair[0];
    below->atoms[below->count + 1] = pair[1];
    below->count += 2;
  } else if (jsonreader_stack_entry_appendatoms(below, 2, pair) != ERR_NONE) {
    return false;
  }
  e->count = 0;  // the value is the dictionary entry's now
  return true;
}

// The key a KEY entry received becomes the current key (none when it holds no key).
void take_key(jsonreader* x, jsonreader_stack_entry* e) {
  x->currentkey = nullptr;
  if (e->count > 0) {
    atom& k = e->atoms[0];
    if (k.type == ATYPE_OBJECT) zub::string_atom_tosymbol(&k);
    if (k.type == ATYPE_SYMBOL) x->currentkey = k.value.w_sym;
  }
}

// The key just read becomes the current key: the KEY entry on top turns into the DICTVALUE entry
// that holds it, as popping it and pushing the value's entry would (the push takes the same
// entry again).
bool key_to_value(jsonreader* x) {
  jsonreader_stack_entry* e = top(x->stack);
  if (!e || e->mode != JSONREADER_MODE_KEY) return false;
  take_key(x, e);
  e->mode = JSONREADER_MODE_DICTVALUE;
  e->atoms[0].type = ATYPE_SYMBOL;
  e->atoms[0].value.w_sym = x->currentkey;
  e->count = 1;
  return true;
}

// After a value in a dictionary: the pair goes to the dictionary and the entry on top waits for
// the next key, as popping it and pushing a KEY entry would.
bool value_to_key(jsonreader* x) {
  jsonreader_stack* s = x->stack;
  jsonreader_stack_entry* e = top(s);
  if (!e || e->mode != JSONREADER_MODE_DICTVALUE || !hand_pair(e, below_top(s))) return false;
  nests_at(s, s->depth - 2) |= nests_at(s, s->depth - 1);
  nests_at(s, s->depth - 1) = 0;
  e->mode = JSONREADER_MODE_KEY;
  e->count = 0;
  return true;
}

// Removes the top entry when it has the expected mode, handing its contents on.
bool pop(jsonreader* x, int32_t mode) {
  jsonreader_stack* s = x->stack;
  jsonreader_stack_entry* e = top(s);
  if (!e || e->mode != mode) return false;
  jsonreader_stack_entry* below = below_top(s);
  switch (mode) {
    case JSONREADER_MODE_DONE:
      break;
    case JSONREADER_MODE_DICTIONARY: {
      if (!below) return false;
      dictionary* d = dictionary_new();
      if (!d) return false;
      // The values were just built from the text and are held nowhere else: they cannot hold
      // the new dictionary, so the fill skips the search that guards general callers (on a large
      // document that search, repeated at every level, costs more than the whole parse). A key
      // met again replaces its value in place, as dictionary_appendatom does.
      if (!zub::dictionary_fill_new(d, e->atoms, e->count, nests_at(s, s->depth - 1) != 0)) {
        object_free(d);  // the values are still the entry's
        return false;
      }
      e->count = 0;  // the dictionary owns them now
      atom a;
      a.type = ATYPE_OBJECT;
      a.value.w_obj = &d->ob;
      if (!append_atom(below, a)) {
        object_free(d);
        return false;
      }
      nests_at(s, s->depth - 2) = 1;
      --s->containers;
      break;
    }
    case JSONREADER_MODE_KEY:
      take_key(x, e);
      break;
    case JSONREADER_MODE_DICTVALUE:
      if (!hand_pair(e, below)) return false;
      nests_at(s, s->depth - 2) |= nests_at(s, s->depth - 1);
      break;
    case JSONREADER_MODE_ARRAY: {
      if (!below) return false;
      atomarray* arr = zub::atomarray_new_whole(e->count, e->atoms, ATOMARRAY_OWNS_OBJECTS,
                                                nests_at(s, s->depth - 1));
      if (!arr) return false;
      atom a;
      a.type = ATYPE_OBJECT;
      a.value.w_obj = &arr->ob;
      if (!append_atom(below, a)) {
        // The entry still holds the elements: the array must not free them too.
        atomarray_flags(arr, 0);
        object_free(arr);
        return false;
      }
      nests_at(s, s->depth - 2) = 1;
      --s->containers;
      break;
    }
    default:
      return false;
  }
  e->count = 0;
  --s->depth;
  return true;
}

// The thread's key cache while no parse holds it. A parse takes it for its length, so that a
// parse begun while another runs on the same thread (nothing does so now) gets a fresh cache of
// its own rather than sharing one.
thread_local std::unique_ptr<jsonreader_key_cache> t_spare_keys;

jsonreader_key_cache* take_keys() {
  if (t_spare_keys) return t_spare_keys.release();
  return new (std::nothrow) jsonreader_key_cache;
}

void give_back_keys(jsonreader_key_cache* keys) {
  if (!keys) return;
  if (t_spare_keys)
    delete keys;
  else
    t_spare_keys.reset(keys);
}

// Frees the stack; on error every object still held by an entry goes with it.
void free_stack(jsonreader* x) {
  jsonreader_stack* s = x->stack;
  if (!s) return;
  for (auto it = s->entries.rbegin(); it != s->entries.rend(); ++it) object_free(*it);
  give_back_keys(s->keys);
  delete s;
  x->stack = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The token

bool grow_token(jsonreader* x, int64_t need) {
  int64_t cap = x->tokencapacity;
  while (x->tokenlength + need > cap - 8) cap *= 2;
  if (cap > INT32_MAX) return false;
  auto* block = static_cast<char*>(sysmem_resizeptr(x->token, size_t(cap)));
  if (!block) return false;
  x->token = block;
  x->tokencapacity = int32_t(cap);
  return true;
}

inline bool reserve_token(jsonreader* x, int64_t need) {
  return x->tokenlength + need <= int64_t(x->tokencapacity) - 8 || grow_token(x, need);
}

// The symbol of a key of `length` bytes at `text`: the token (not terminated yet), or the
// document's own bytes when the key holds no escape. Neither holds a NUL (the reader never
// stores one, and a NUL ends the document). `readable` says that 16 bytes may be read at `text`
// whatever the key's length. The cache is found by the key's first 16 bytes and its length; a
// key longer than 16 bytes has the rest compared with the symbol's name. A key that misses the
// cache is copied into the token to be terminated for the symbol table.
symbol* jsonreader_key_symbol(jsonreader* x, const char* text, int32_t length, bool readable) {
  uint64_t head[2] = {0, 0};
  if (readable) {
    // The bytes after a shorter key are masked out. In the token they are read as the runs
    // stored them (whole words), which the processor hands on from its store buffer at once.
    std::memcpy(&head[0], text, 8);
    std::memcpy(&head[1], text + 8, 8);
    if (length < 16) {
      auto keep = [](int32_t bytes) -> uint64_t {
        return bytes <= 0 ? 0 : bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
      };
      head[0] &= keep(length);
      head[1] &= keep(length - 8);
    }
  } else {
    std::memcpy(head, text, size_t(length < 16 ? length : 16));
  }
  uint64_t h = (head[0] * 0x9E3779B97F4A7C15ull) ^ (head[1] * 0xC2B2AE3D27D4EB4Full) ^
               (uint64_t(length) * 0x165667B19E3779F9ull);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  jsonreader_key_slot& slot = x->stack->keys->slots[h >> (64 - jsonreader_key_cache::kKeyBits)];
  if (slot.sym && slot.length == uint32_t(length) && slot.head[0] == head[0] &&
      slot.head[1] == head[1] &&
      (length <= 16 || std::memcmp(slot.sym->name + 16, text + 16, size_t(length - 16)) == 0))
    return slot.sym;
  if (text != x->token) {
    if (!reserve_token(x, int64_t(length) + 1)) return nullptr;
    std::memcpy(x->token, text, size_t(length));
    x->tokenlength = length;
  }
  x->token[length] = 0;
  symbol* s = gensym(x->token);
  if (s && s->name && std::strlen(s->name) == size_t(length)) {
    slot.sym = s;
    slot.length = uint32_t(length);
    slot.head[0] = head[0];
    slot.head[1] = head[1];
  }
  return s;
}

// Bytes a run may copy beyond its end into the token's reserved room.
constexpr int32_t kRunSlack = 16;

// Appends a run of `n` bytes of the text at `p` to the token, whose room holds the run and
// kRunSlack more bytes. Runs are short (keys, numbers): they go in steps of 16 bytes, which need
// no call, while the text holds the bytes the last step reads.
inline void copy_run(jsonreader* x, const unsigned char* s, int32_t p, int32_t n, int32_t len) {
  char* dst = x->token + x->tokenlength;
  if (int64_t(p) + ((int64_t(n) + 15) & ~int64_t(15)) <= len) {
    for (int32_t i = 0; i < n; i += 16) std::memcpy(dst + i, s + p + i, 16);
  } else {
    std::memcpy(dst, s + p, size_t(n));
  }
  x->tokenlength += n;
}

inline void put(jsonreader* x, char c) {
  x->token[x->tokenlength++] = c;
}

void put_utf8(jsonreader* x, uint32_t cp) {
  if (cp < 0x80) {
    put(x, char(cp));
  } else if (cp < 0x800) {
    put(x, char(0xC0 | (cp >> 6)));
    put(x, char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    put(x, char(0xE0 | (cp >> 12)));
    put(x, char(0x80 | ((cp >> 6) & 0x3F)));
    put(x, char(0x80 | (cp & 0x3F)));
  } else {
    put(x, char(0xF0 | (cp >> 18)));
    put(x, char(0x80 | ((cp >> 12) & 0x3F)));
    put(x, char(0x80 | ((cp >> 6) & 0x3F)));
    put(x, char(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------------------------------------
// Values

locale_t c_locale() {
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return loc;
}

// Integers saturate at the 32-bit limits rather than wrapping to unrelated values.
int32_t read_long(const char* s, int32_t n) {
  int32_t i = 0;
  bool negative = n > 0 && s[0] == '-';
  if (negative) ++i;
  int64_t v = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) {
      v = int64_t(INT32_MAX) + 1;
      break;
    }
  }
  if (negative) return int32_t(-v);
  return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// Floats are read as doubles; values beyond the 32-bit float range stay the largest finite
// float of their sign, so that no infinity enters a document.
float read_float(const char* s, int32_t n) {
  // The usual case, a plain decimal of at most 15 digits: its digits as an integer and the
  // power of ten are exact doubles, so one division rounds exactly as reading the text does.
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  {
    int32_t i = n > 0 && s[0] == '-' ? 1 : 0;
    const bool negative = i == 1;
    uint64_t m = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; i < n; ++i) {
      unsigned c = unsigned(s[i]) - '0';
      if (c < 10u) {
        m = m * 10 + c;
        ++digits;
        fraction += point;
      } else if (s[i] == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (i == n && digits > 0 && digits <= 15) {
      double d = double(m) / kPow10[fraction];
      return float(negative ? -d : d);
    }
  }
  double d = 0;
  auto r = std::from_chars(s, s + n, d);
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(s, size_t(n));
    d = strtod_l(copy.c_str(), nullptr, c_locale());
  } else if (r.ec != std::errc()) {
    d = 0;
  }
  if (std::isnan(d)) return 0.0f;
  if (d > double(FLT_MAX)) return FLT_MAX;
  if (d < -double(FLT_MAX)) return -FLT_MAX;
  float f = float(d);
  if (std::isinf(f)) return d > 0 ? FLT_MAX : -FLT_MAX;
  return f;
}

inline bool digit19(char c) {
  return c >= '1' && c <= '9';
}

// A number written the usual way, -?(0|[1-9][0-9]*)(.[0-9]+)?, starting at `p` and followed by
// a blank or a comma, which take the same step after a number as after any complete value: the
// position of that byte, with whether a fraction was read; 0 for anything else (a closing
// bracket or brace right after a number is reported by the number's own state when it does not
// match), which the automaton then reads byte by byte.
int32_t simple_number_end(const unsigned char* s, int32_t p, int32_t len, bool* fraction) {
  auto digit = [&](int32_t i) { return i < len && unsigned(s[i]) - '0' < 10u; };
  int32_t q = p;
  if (q < len && s[q] == '-') ++q;
  if (q < len && s[q] == '0') {
    ++q;
  } else if (digit(q)) {
    while (digit(q)) ++q;
  } else {
    return 0;
  }
  if (q < len && s[q] == '.') {
    ++q;
    if (!digit(q)) return 0;
    while (digit(q)) ++q;
    *fraction = true;
  }
  if (q >= len) return 0;
  switch (s[q]) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case ',':
      return q;
    default:
      return 0;
  }
}

// The atom of a string value: the special atoms of message text for their unescaped forms, else
// a new string object.
// `t` holds the `n` bytes of the string: the token, or the document's own bytes when the string
// holds no escape.
bool string_atom(jsonreader* x, const char* t, int32_t n, atom* a) {
  if (!x->escaped && n >= 1) {
    if (n == 1 && t[0] == ';') {
      a->type = ATYPE_SEMICOLON;
      a->value.w_long = 0;
      return true;
    }
    if (n == 1 && t[0] == ',') {
      a->type = ATYPE_COMMA;
      a->value.w_long = 0;
      return true;
    }
    if (t[0] == '$' && n >= 2 && digit19(t[1])) {
      if (n == 2) {
        a->type = ATYPE_DOLLAR;
        a->value.w_long = t[1] - '0';
        return true;
      }
      if (!digit19(t[2])) {
        if (t != x->token) {  // terminated in the token
          if (!reserve_token(x, int64_t(n) + 1)) return false;
          std::memcpy(x->token, t, size_t(n));
          x->tokenlength = n;
          t = x->token;
        }
        x->token[n] = 0;
        a->type = ATYPE_DOLLSYM;
        a->value.w_sym = gensym(t + 1);
        return true;
      }
    }
  }
  _string* s = zub::string_new_text(t, size_t(n));
  if (!s) return false;
  a->type = ATYPE_OBJECT;
  a->value.w_obj = &s->ob;
  return true;
}

// A string just read (`n` bytes at `text`, as for key_symbol and string_atom) goes to the entry
// on top: a key's symbol, or a value's atom. Answers the state after the closing quote, or
// JSONREADER_ERROR when the entry takes no string or cannot grow.
int32_t store_string(jsonreader* x, jsonreader_stack_entry* t, const char* text, int32_t n,
                     bool readable) {
  atom a;
  if (t->mode == JSONREADER_MODE_KEY) {
    a.type = ATYPE_SYMBOL;
    a.value.w_sym = jsonreader_key_symbol(x, text, n, readable);
    return append_atom(t, a) ? int32_t(JSONREADER_CO) : int32_t(JSONREADER_ERROR);
  }
  if (t->mode == JSONREADER_MODE_ARRAY || t->mode == JSONREADER_MODE_DICTVALUE) {
    if (!string_atom(x, text, n, &a)) return JSONREADER_ERROR;
    if (append_atom(t, a)) return JSONREADER_OK;
    if (a.type == ATYPE_OBJECT) object_free(a.value.w_obj);
  }
  return JSONREADER_ERROR;
}

// A sysmem block holding the text (the caller owns it).
char* new_text(const std::string& s) {
  auto* block = static_cast<char*>(sysmem_newptr(s.size() + 1));
  if (block) std::memcpy(block, s.c_str(), s.size() + 1);
  return block;
}

// ---------------------------------------------------------------------------------------------
// The class

void* jsonreader_creator(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  return jsonreader_new();
}

void* entry_creator(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                    intptr_t) {
  return jsonreader_stack_entry_new(nullptr, 0);
}

}  // namespace

void jsonreader_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* e = class_new("jsonreader_stack_entry", zub::to_method(&entry_creator),
                            zub::to_method(&jsonreader_stack_entry_free),
                            long(sizeof(jsonreader_stack_entry)), nullptr, ATYPE_CANT, 0);
    zubclass* c =
        class_new("jsonreader", zub::to_method(&jsonreader_creator), zub::to_method(&jsonreader_free),
                  long(sizeof(jsonreader)), nullptr, ATYPE_CANT, 0);
    if (!c || !e) return;
    zub::add_direct<&jsonreader_parse>(c, "parse");
    zub::add_direct<&jsonreader_parse_len>(c, "parse_len");
    zub::add_direct<&jsonreader_errorstring>(c, "errorstring");
    symbol* nobox = gensym("nobox");
    class_register(nobox, e);
    class_register(nobox, c);
    g_jsonreader_entry_class.store(e, std::memory_order_release);
    g_reader_class.store(c, std::memory_order_release);
  });
}

jsonreader* jsonreader_new(void) {
  jsonreader_initclass();
  zubclass* c = g_reader_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<jsonreader*>(object_alloc(c));
  if (!x) return nullptr;
  x->text = nullptr;
  x->length = 0;
  x->position = 0;
  x->state = JSONREADER_GO;
  x->currentkey = nullptr;
  x->stack = nullptr;
  x->error = 0;
  x->line = 1;
  x->linestart = -1;
  x->column = 1;
  x->finalmode = 0;
  x->token = nullptr;
  x->tokenlength = 0;
  x->tokencapacity = 0;
  x->escaped = 0;
  x->toodeep = 0;
  return x;
}

void jsonreader_free(jsonreader* x) {
  if (!x) return;
  free_stack(x);
  if (x->token) sysmem_freeptr(x->token);
  x->token = nullptr;
}

// A parse sets every other field itself (see jsonreader_parse_len); these two it leaves as it
// ended.
void jsonreader_rewind(jsonreader* x) {
  if (!x) return;
  x->state = JSONREADER_GO;
  x->currentkey = nullptr;
}

jsonreader_stack_entry* jsonreader_stack_entry_new(jsonreader* reader, long mode) {
  zubclass* c = entry_class();
  if (!c) return nullptr;
  auto* e = static_cast<jsonreader_stack_entry*>(object_alloc(c));
  if (!e) return nullptr;
  e->reader = reader;
  e->mode = int32_t(mode);
  e->count = 0;
  e->room = 0;
  e->atoms = static_cast<atom*>(sysmem_newptr(sizeof(atom) * kEntryRoomStart));
  if (!e->atoms) {
    object_free(e);
    return nullptr;
  }
  e->room = kEntryRoomStart;
  return e;
}

void jsonreader_stack_entry_free(jsonreader_stack_entry* x) {
  if (!x) return;
  if (x->reader && x->reader->error && x->atoms) {
    for (int32_t i = 0; i < x->count; ++i)
      if (x->atoms[i].type == ATYPE_OBJECT && x->atoms[i].value.w_obj)
        object_free(x->atoms[i].value.w_obj);
  }
  x->count = 0;
  if (x->atoms) sysmem_freeptr(x->atoms);
  x->atoms = nullptr;
  x->room = 0;
}

zub_err jsonreader_stack_entry_appendatoms(jsonreader_stack_entry* x, long count,
                                           const atom* atoms) {
  if (!x || count < 0 || (count > 0 && !atoms)) return ERR_GENERIC;
  int64_t need = int64_t(x->count) + count;
  if (need > INT32_MAX / int64_t(sizeof(atom))) return ERR_GENERIC;
  if (need > x->room) {
    int64_t room = x->room > 0 ? x->room : kEntryRoomStart;
    while (room < need) room *= 2;
    auto* block =
        static_cast<atom*>(x->atoms ? sysmem_resizeptr(x->atoms, size_t(room) * sizeof(atom))
                                    : sysmem_newptr(size_t(room) * sizeof(atom)));
    if (!block) return ERR_GENERIC;
    x->atoms = block;
    x->room = int32_t(room);
  }
  if (count > 0) std::memcpy(x->atoms + x->count, atoms, size_t(count) * sizeof(atom));
  x->count = int32_t(need);
  return ERR_NONE;
}

zub_err jsonreader_parse(jsonreader* x, const char* text, atom* result) {
  if (!x || !text || !result) return ERR_GENERIC;
  return jsonreader_parse_len(x, text, long(std::strlen(text)), result);
}

namespace {

// The parse itself (steps of jsonreader_parse_len). Its state lives here: `run` is the byte by
// byte automaton, and the member functions before it are the fast paths that take whole tokens
// at once (runs of plain bytes, plain numbers, strings without escapes, everything between
// tokens), each doing exactly what the automaton would do with those bytes.
class Parse {
 public:
  explicit Parse(jsonreader* reader)
      : x(reader),
        s(reinterpret_cast<const unsigned char*>(reader->text)),
        len(reader->length),
        state(reader->state) {}
  // Answers 0 with the document in *result.
  zub_err run(atom* result);

 private:
  void flush_pending();
  void store_code(uint32_t cp);
  int32_t finish_string();
  bool store_number(int32_t p, int32_t end, bool fraction);
  int32_t skip_blanks(int32_t q);
  int32_t open_string(int32_t q);
  int32_t take_string(int32_t q);
  int32_t fast_forward(int32_t q);
  // The steps of run, one byte (or run of bytes) at a time.
  bool take_run(unsigned c, int32_t& p);
  void count_line(unsigned c, int32_t p);
  bool quick_number(int32_t& p);
  bool end_scalar(int32_t next);
  int32_t structural(int32_t next);
  bool token_byte(unsigned c, int32_t next);
  zub_err finish(int32_t p, atom* result);

  jsonreader* const x;
  const unsigned char* const s;
  const int32_t len;
  int32_t state;
  uint32_t code = 0;     // the code point of the \u escape being read
  uint32_t pending = 0;  // a high surrogate waiting for its low half
  bool failed = false;
};

// A high surrogate not followed by its low half is stored as the replacement character.
[[gnu::always_inline]] inline void Parse::flush_pending() {
  if (pending) {
    put_utf8(x, kReplacement);
    pending = 0;
  }
}

[[gnu::always_inline]] inline void Parse::store_code(uint32_t cp) {
  if (pending && cp >= 0xDC00 && cp <= 0xDFFF) {
    put_utf8(x, 0x10000 + ((pending - 0xD800) << 10) + (cp - 0xDC00));
    pending = 0;
    return;
  }
  flush_pending();
  if (cp >= 0xD800 && cp <= 0xDBFF)
    pending = cp;
  else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp == 0)
    put_utf8(x, kReplacement);
  else
    put_utf8(x, cp);
}

// The closing quote of a string: the key or the value goes to the entry on top. Answers the
// next state, or JSONREADER_ERROR.
[[gnu::always_inline]] inline int32_t Parse::finish_string() {
  if (!reserve_token(x, 4)) return JSONREADER_ERROR;
  flush_pending();
  jsonreader_stack_entry* t = top(x->stack);
  if (!t) return JSONREADER_ERROR;
  x->token[x->tokenlength] = 0;
  return store_string(x, t, x->token, x->tokenlength, true);
}

// A plain number (see simple_number_end) from `p` to `end` goes to the entry on top; on failure
// the state becomes the one the automaton would have reached at the byte after it.
[[gnu::always_inline]] inline bool Parse::store_number(int32_t p, int32_t end, bool fraction) {
  // The value word is made whole in a register (the 32 bits of the number, the rest zero) and
  // stored once.
  uint64_t word;
  uint16_t type;
  if (fraction) {
    type = ATYPE_FLOAT;
    word = std::bit_cast<uint32_t>(read_float(reinterpret_cast<const char*>(s + p), end - p));
  } else {
    type = ATYPE_LONG;
    word = uint32_t(read_long(reinterpret_cast<const char*>(s + p), end - p));
  }
  jsonreader_stack_entry* t = top(x->stack);
  if (t && append_word(t, type, word)) return true;
  bool zero = s[end - 1] == '0' && (end - p == 1 || (end - p == 2 && s[p] == '-'));
  state = fraction ? JSONREADER_FR : zero ? JSONREADER_ZE : JSONREADER_IN;
  return false;
}

// Blanks between tokens from `q` on, lines counted as the main path counts them (CR LF is one
// break); answers the first other byte's position.
[[gnu::always_inline]] inline int32_t Parse::skip_blanks(int32_t q) {
  const unsigned char* const text = s;  // held in registers across the line counting
  const int32_t end = len;
  for (; q < end; ++q) {
    unsigned b = text[q];
    if (b == ' ' || b == '\t') continue;
    if (b == '\n') {
      if (!(q > 0 && text[q - 1] == '\r')) ++x->line;
      x->linestart = q;
    } else if (b == '\r') {
      ++x->line;
      x->linestart = q;
    } else {
      break;
    }
  }
  return q;
}

// The quote at `q` opens a key or a value string.
[[gnu::always_inline]] inline int32_t Parse::open_string(int32_t q) {
  if (!reserve_token(x, 8)) return q;  // left to the main path, which reports it
  x->tokenlength = 0;
  x->escaped = 0;
  pending = 0;
  state = JSONREADER_ST;
  return q + 1;
}

// A string whose first byte (the quote) is at `q`, in a state that expects one. A string of
// plain bytes is taken from the text at once, without going through the token: its key or
// value goes to the entry on top, as the main path would do at the closing quote. Any other
// string is begun here and left to the main path. Answers the position of the next byte.
[[gnu::always_inline]] inline int32_t Parse::take_string(int32_t q) {
  const int32_t b = q + 1;
  const int32_t e = plain_run_end(s, b, len);
  jsonreader_stack_entry* t = top(x->stack);
  if (e >= len || s[e] != '"' || !t || !reserve_token(x, int64_t(e - b) + kRunSlack + 8))
    return open_string(q);
  x->tokenlength = 0;
  x->escaped = 0;
  pending = 0;
  const auto* body = reinterpret_cast<const char*>(s + b);
  const int32_t next = store_string(x, t, body, e - b, int64_t(b) + 16 <= len);
  if (next != JSONREADER_ERROR) {
    state = next;
    return e + 1;
  }
  // As the main path fails at the closing quote.
  state = JSONREADER_ST;
  failed = true;
  return e;
}

// Between tokens, what nearly always comes is taken here at once: blanks, the colon after a
// key, the comma after a value, strings of plain bytes, plain numbers, and the brackets and
// braces that open and close containers. Each byte gets what the main path would do with it
// in the same state, failures included (`failed` is then set, with the state the main path
// would leave, and the offending position answered). Anything else is left to the main path
// at that byte. Answers the position of the next byte to read.
inline int32_t Parse::fast_forward(int32_t q) {
  for (;;) {
    q = skip_blanks(q);
    if (q >= len) return q;
    const unsigned c = s[q];
    switch (state) {
      case JSONREADER_CO:
        if (c != ':') return q;
        if (!key_to_value(x)) {
          failed = true;
          return q;
        }
        state = JSONREADER_VA;
        ++q;
        continue;
      case JSONREADER_OK: {
        jsonreader_stack_entry* t = top(x->stack);
        if (c == ',') {
          if (t && t->mode == JSONREADER_MODE_ARRAY) {
            state = JSONREADER_VA;
          } else if (t && t->mode == JSONREADER_MODE_DICTVALUE && value_to_key(x)) {
            state = JSONREADER_KE;
          } else {
            failed = true;
            return q;
          }
        } else if (c == '}') {
          if (!pop(x, JSONREADER_MODE_DICTVALUE) || !pop(x, JSONREADER_MODE_DICTIONARY)) {
            failed = true;
            return q;
          }
        } else if (c == ']') {
          if (!pop(x, JSONREADER_MODE_ARRAY)) {
            failed = true;
            return q;
          }
        } else {
          return q;
        }
        ++q;
        continue;
      }
      case JSONREADER_OB:
      case JSONREADER_KE:
        if (c == '"') {
          const int32_t r = take_string(q);
          if (failed || state == JSONREADER_ST || r == q) return r;
          q = r;
          continue;
        }
        if (c == '}' && state == JSONREADER_OB) {
          if (!pop(x, JSONREADER_MODE_KEY) || !pop(x, JSONREADER_MODE_DICTIONARY)) {
            failed = true;
            return q;
          }
          state = JSONREADER_OK;
          ++q;
          continue;
        }
        return q;
      case JSONREADER_VA:
      case JSONREADER_AR:
        if (c == '"') {
          const int32_t r = take_string(q);
          if (failed || state == JSONREADER_ST || r == q) return r;
          q = r;
          continue;
        }
        if (c - '0' < 10u || c == '-') {
          bool fraction = false;
          int32_t end = simple_number_end(s, q, len, &fraction);
          if (end == 0) return q;
          if (!store_number(q, end, fraction)) {
            failed = true;
            return end;
          }
          state = JSONREADER_OK;
          q = end;
          continue;
        }
        if (c == '{') {
          if (!push(x, JSONREADER_MODE_DICTIONARY) || !push(x, JSONREADER_MODE_KEY)) {
            failed = true;
            return q;
          }
          state = JSONREADER_OB;
        } else if (c == '[') {
          if (!push(x, JSONREADER_MODE_ARRAY)) {
            failed = true;
            return q;
          }
          state = JSONREADER_AR;
        } else if (c == ']' && state == JSONREADER_AR) {
          if (!pop(x, JSONREADER_MODE_ARRAY)) {
            failed = true;
            return q;
          }
          state = JSONREADER_OK;
        } else {
          return q;
        }
        ++q;
        continue;
      default:
        return q;
    }
  }
}

// Runs that change nothing but the token: string bytes, the digits of a number, and blanks
// between values (line breaks are counted below). True when bytes were taken (`p` then at the
// last of them); false when there is no run here, or after a failure.
[[gnu::always_inline]] inline bool Parse::take_run(unsigned c, int32_t& p) {
  switch (state >= 0 ? kTables.run[state] : uint8_t(kRunNone)) {
    case kRunString:
      if (kTables.plain[c]) {
        int32_t q = plain_run_end(s, p + 1, len);
        if (!reserve_token(x, int64_t(q - p) + kRunSlack + 4)) {
          failed = true;
          return false;
        }
        flush_pending();
        copy_run(x, s, p, q - p, len);
        p = q - 1;
        return true;
      }
      return false;
    case kRunDigits:
      if (c - '0' < 10u) {
        int32_t q = p + 1;
        while (q < len && unsigned(s[q]) - '0' < 10u) ++q;
        if (!reserve_token(x, int64_t(q - p) + kRunSlack)) {
          failed = true;
          return false;
        }
        copy_run(x, s, p, q - p, len);
        p = q - 1;
        return true;
      }
      return false;
    case kRunBlank:
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        p = skip_blanks(p) - 1;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// A line break moves the line count on (a CR LF pair counts once) and starts a line.
[[gnu::always_inline]] inline void Parse::count_line(unsigned c, int32_t p) {
  if (c == '\n') {
    if (!(p > 0 && s[p - 1] == '\r')) ++x->line;
    x->linestart = p;
  } else if (c == '\r') {
    ++x->line;
    x->linestart = p;
  }
}

// A plain number where a value starts, taken at once: true when it was (`p` then before the
// next byte to look at, or where the parse failed).
[[gnu::always_inline]] inline bool Parse::quick_number(int32_t& p) {
  bool fraction = false;
  int32_t q = simple_number_end(s, p, len, &fraction);
  if (q <= 0) return false;
  if (!store_number(p, q, fraction)) {
    failed = true;
    p = q;
    return true;
  }
  // The byte after the number takes the same step from "after a value" as from the number's
  // own last state.
  state = JSONREADER_OK;
  p = fast_forward(q);
  if (!failed) --p;
  return true;
}

// A number or a literal (true, false, null) that ends at this byte goes to the entry on top; a
// number's state is left for the next. False when it cannot be stored.
[[gnu::always_inline]] inline bool Parse::end_scalar(int32_t next) {
  if (is_number_state(state) && !is_number_state(next)) {
    jsonreader_stack_entry* t = top(x->stack);
    atom a;
    if (state == JSONREADER_ZE || state == JSONREADER_IN) {
      a.type = ATYPE_LONG;
      a.value.w_obj = nullptr;
      a.value.w_long = read_long(x->token, x->tokenlength);
    } else {
      a.type = ATYPE_FLOAT;
      a.value.w_obj = nullptr;
      a.value.w_float = read_float(x->token, x->tokenlength);
    }
    if (!t || !append_atom(t, a)) return false;
    state = next;
  } else if (next == JSONREADER_OK &&
             (state == JSONREADER_T3 || state == JSONREADER_F4 || state == JSONREADER_N3)) {
    jsonreader_stack_entry* t = top(x->stack);
    atom a;
    a.value.w_obj = nullptr;
    if (state == JSONREADER_N3) {
      a.type = ATYPE_NOTHING;
    } else {
      a.type = ATYPE_LONG;
      a.value.w_long = state == JSONREADER_T3 ? 1 : 0;
    }
    if (!t || !append_atom(t, a)) return false;
  }
  return true;
}

// An action of the automaton (braces, brackets, the closing quote, a comma, a colon): the state
// it leads to, or JSONREADER_ERROR.
[[gnu::always_inline]] inline int32_t Parse::structural(int32_t next) {
  switch (next) {
    case JSONREADER_OPEN_OBJECT:
      if (push(x, JSONREADER_MODE_DICTIONARY) && push(x, JSONREADER_MODE_KEY))
        return JSONREADER_OB;
      break;
    case JSONREADER_CLOSE_EMPTY:
      if (pop(x, JSONREADER_MODE_KEY) && pop(x, JSONREADER_MODE_DICTIONARY)) return JSONREADER_OK;
      break;
    case JSONREADER_CLOSE_OBJECT:
      if (pop(x, JSONREADER_MODE_DICTVALUE) && pop(x, JSONREADER_MODE_DICTIONARY))
        return JSONREADER_OK;
      break;
    case JSONREADER_OPEN_ARRAY:
      if (push(x, JSONREADER_MODE_ARRAY)) return JSONREADER_AR;
      break;
    case JSONREADER_CLOSE_ARRAY:
      if (pop(x, JSONREADER_MODE_ARRAY)) return JSONREADER_OK;
      break;
    case JSONREADER_END_STRING:
      return finish_string();
    case JSONREADER_COMMA: {
      jsonreader_stack_entry* t = top(x->stack);
      if (t && t->mode == JSONREADER_MODE_ARRAY) return JSONREADER_VA;
      if (t && t->mode == JSONREADER_MODE_DICTVALUE && value_to_key(x)) return JSONREADER_KE;
      break;
    }
    case JSONREADER_COLON:
      if (key_to_value(x)) return JSONREADER_VA;
      break;
    default:
      break;
  }
  return JSONREADER_ERROR;
}

// A byte of a string or a number into the token (escapes and \u digits decoded), or a \u
// escape's digit taken. False when the token cannot grow.
[[gnu::always_inline]] inline bool Parse::token_byte(unsigned c, int32_t next) {
  if (next == JSONREADER_ST || is_number_state(next)) {
    if (!reserve_token(x, 8)) return false;
    if (state == JSONREADER_ES) {
      flush_pending();
      switch (c) {
        case 'b':
          put(x, 8);
          break;
        case 'f':
          put(x, 12);
          break;
        case 'n':
          put(x, 10);
          break;
        case 'r':
          put(x, 13);
          break;
        case 't':
          put(x, 9);
          break;
        default:
          put(x, char(c));
          break;
      }
    } else if (state == JSONREADER_U4) {
      code = (code << 4) | uint32_t(hex_value(uint8_t(c)));
      x->escaped = 1;
      store_code(code);
    } else if (state != JSONREADER_ST && !is_number_state(state)) {
      x->tokenlength = 0;
      x->escaped = 0;
      pending = 0;
      if (c != '"') put(x, char(c));
    } else {
      flush_pending();
      put(x, char(c));
    }
  } else if (next == JSONREADER_U1) {
    code = 0;
  } else if (next >= JSONREADER_U2 && next <= JSONREADER_U4) {
    code = (code << 4) | uint32_t(hex_value(uint8_t(c)));
  }
  return true;
}

// Where the parse stopped, kept in the reader, and the document when it is whole.
zub_err Parse::finish(int32_t p, atom* result) {
  x->position = p;
  x->state = state;
  // The column of the last byte looked at: the offending one, the NUL, or the last of the text.
  int32_t last = p < len ? p : len - 1;
  x->column = last - x->linestart + 1;
  if (x->column < 1) x->column = 1;

  if (failed) return ERR_GENERIC;
  jsonreader_stack_entry* t = top(x->stack);
  if (state != JSONREADER_OK || !t || t->mode != JSONREADER_MODE_DONE || t->count != 1)
    return ERR_GENERIC;
  atom doc = t->atoms[0];
  if (!pop(x, JSONREADER_MODE_DONE)) return ERR_GENERIC;
  *result = doc;
  return ERR_NONE;
}

zub_err Parse::run(atom* result) {
  int32_t p = 0;
  for (; p < len; ++p) {
    unsigned c = s[p];
    int cls = kTables.cls[c];
    if (take_run(c, p)) continue;
    if (failed) break;

    if (cls >= C_COUNT) {
      if (cls == C_NUL) break;
      if (cls == C_SKIP) continue;
      cls = jsonreader_continues_utf8(s, p) ? C_ETC : C_WHITE;  // 0xA0
    }
    count_line(c, p);

    int32_t next = lookup(state, cls);
    if ((state == JSONREADER_VA || state == JSONREADER_AR) &&
        (next == JSONREADER_MI || next == JSONREADER_ZE || next == JSONREADER_IN) &&
        quick_number(p)) {
      if (failed) break;
      continue;
    }
    if (!end_scalar(next)) {
      failed = true;
      break;
    }
    if (next < 0) {
      int32_t to = structural(next);
      if (to == JSONREADER_ERROR) {
        failed = true;
        break;
      }
      state = to;
      p = fast_forward(p + 1);
      if (failed) break;
      --p;
      continue;
    }
    if (!token_byte(c, next)) {
      failed = true;
      break;
    }
    state = next;
  }
  return finish(p, result);
}

}  // namespace

zub_err jsonreader_parse_len(jsonreader* x, const char* text, long length, atom* result) {
  if (!x || !text || !result || length < 0 || length > INT32_MAX) return ERR_GENERIC;
  if (length > 0 && text[length - 1] == 0) --length;
  free_stack(x);  // what a parse that never ended may have left
  x->error = 0;
  x->toodeep = 0;
  x->position = 0;
  x->text = text;
  x->length = int32_t(length);
  x->line = 1;
  x->linestart = -1;
  x->column = 1;
  x->finalmode = 0;
  x->stack = new (std::nothrow) jsonreader_stack;
  if (x->stack) x->stack->keys = take_keys();
  if (x->token) sysmem_freeptr(x->token);
  x->token = static_cast<char*>(sysmem_newptr(kTokenStart));
  x->tokenlength = 0;
  x->tokencapacity = x->token ? kTokenStart : 0;
  x->escaped = 0;

  zub_err r = ERR_GENERIC;
  if (x->stack && x->stack->keys && x->token && push(x, JSONREADER_MODE_DONE))
    r = Parse(x).run(result);

  x->error = r;
  jsonreader_stack_entry* t = x->stack ? top(x->stack) : nullptr;
  x->finalmode = t ? t->mode : -1;
  free_stack(x);
  if (x->token) sysmem_freeptr(x->token);
  x->token = nullptr;
  x->tokenlength = 0;
  x->tokencapacity = 0;
  return r;
}

zub_err jsonreader_statestring(jsonreader* x, char** statestring) {
  if (!x || !statestring) return ERR_GENERIC;
  *statestring = new_text(zub::jsonreader_state_text(x));
  return *statestring ? ERR_NONE : ERR_GENERIC;
}

zub_err jsonreader_errorstring(jsonreader* x, const char* text, char** errorstring) {
  if (!x || !errorstring) return ERR_GENERIC;
  std::string msg;
  if (x->error == 0) {
    msg = "error: none";
  } else {
    msg = zub::jsonreader_state_text(x) + ": line=" + std::to_string(x->line) +
          ", char=" + std::to_string(x->column) + ", text='..." +
          zub::jsonreader_error_context(x, text) + "'";
  }
  *errorstring = new_text(msg);
  return *errorstring ? ERR_NONE : ERR_GENERIC;
}

char* json_skipsection(const char* text, char open, char close) {
  if (!text || *text != open) return nullptr;
  long depth = 0;
  bool quoted = false;
  for (const char* p = text; *p; ++p) {
    if (quoted) {
      if (*p == '\\') {
        if (!p[1]) return nullptr;
        ++p;
      } else if (*p == '"') {
        quoted = false;
      }
      continue;
    }
    if (*p == '"') {
      quoted = true;
    } else if (*p == open) {
      ++depth;
    } else if (*p == close && --depth == 0) {
      return const_cast<char*>(p + 1);
    }
  }
  return nullptr;
}

char* json_skipobject(const char* text) {
  return json_skipsection(text, '{', '}');
}
