/*
 * Keeps a list of atoms packed in one resizable handle: a region of one-byte types ended by 0,
 * then the values laid end to end with no index. Messages, formats, handles and text are all added
 * through binbuf_insq, which grows both regions; some callers first rewrite symbols by the pound
 * or dollar rules. Reading goes through binbuf_getatom with a type cursor and a value cursor that
 * must advance together. type_size is the length of the first region and used_size that of both;
 * type_size stays greater than count so that the ending 0 has room.
 */
#include "kernel/runtime/binbuf.h"

#include <cinttypes>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "kernel/runtime/charset.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace zub {
// Set to 1 when a buffer could not grow or a working copy could not be made. It is shared by every
// buffer, and binbuf_dotext resets it before reading, so a caller can look at it after loading
// text.
std::atomic<int32_t> g_binbuf_growerror{0};
}  // namespace zub

namespace {

// An empty buffer is four type bytes and no values. One byte is needed for the ending 0, so three
// atoms fit before the type region has to grow.
constexpr long kEmptySize = 4;
// Atoms read from text or a handle go in blocks of this many.
constexpr int32_t kBinbufTextBlock = 4096;
constexpr long kHandleBlock = 128;
constexpr int kFormatMax = 32;

std::once_flag g_class_once;
// Stays null if the class could not be made, and binbuf_new then answers null.
zubclass* g_binbuf_class = nullptr;

// Atoms kept in the caller's array are never rewritten: converting works on a copy, on the stack
// for short messages.
class AtomCopy {
 public:
  // An empty or null list leaves data_ null, so ok() is false for it just as for failed memory;
  // callers rule out empty lists first. Up to 64 atoms stay on the stack and 65 take a block.
  AtomCopy(const atom* src, long n) {
    if (n <= 0 || !src) return;
    data_ =
        n <= long(kLocal) ? local_ : static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
    if (!data_) return;
    std::memcpy(data_, src, size_t(n) * sizeof(atom));
    size_ = n;
  }
  ~AtomCopy() {
    if (data_ && data_ != local_) sysmem_freeptr(data_);
  }
  // data_ may point into the object's own local_ or at a block it frees, so a plain member copy
  // would dangle or free twice.
  AtomCopy(const AtomCopy&) = delete;
  AtomCopy& operator=(const AtomCopy&) = delete;
  atom* data() { return data_; }
  long size() const { return size_; }
  bool ok() const { return data_ != nullptr; }

 private:
  static constexpr size_t kLocal = 64;
  atom local_[kLocal];
  atom* data_ = nullptr;
  long size_ = 0;
};

inline bool binbuf_is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Leaves out 0, so "$0" does not become a dollar atom in binbuf_symbol_rule.
inline bool is_digit19(char c) {
  return c >= '1' && c <= '9';
}

// The pound rule of binbuf_insert: "#5" is the dollar atom 5, "#5x" the dollar symbol "5x".
void pound_rule(atom* a) {
  if (a->type != ATYPE_SYMBOL || !a->value.w_sym || !a->value.w_sym->name) return;
  const char* n = a->value.w_sym->name;
  // The tests run left to right and stop at the ending zero, so "#" alone is never read past its
  // end. A second digit matches neither branch below, which leaves "#12" a plain symbol.
  if (n[0] != '#' || !binbuf_is_digit(n[1])) return;
  if (n[2] == 0) {
    a->type = ATYPE_DOLLAR;
    a->value.w_long = n[1] - '0';
  } else if (!binbuf_is_digit(n[2])) {
    if (symbol* s = gensym(n + 1)) {
      a->type = ATYPE_DOLLSYM;
      a->value.w_sym = s;
    }
  }
}

}  // namespace

namespace zub {

// The rewriting of binbuf_set and binbuf_append, by the symbol's first character.
void binbuf_symbol_rule(atom* a) {
  if (a->type != ATYPE_SYMBOL || !a->value.w_sym || !a->value.w_sym->name) return;
  const char* n = a->value.w_sym->name;
  switch (n[0]) {
    case '$':
      // "$1" becomes the dollar atom 1. "$1x" becomes the dollar symbol "1x" in the next test,
      // while "$12" fails both tests and stays a symbol with its backslashes processed.
      if (is_digit19(n[1]) && n[2] == 0) {
        a->type = ATYPE_DOLLAR;
        a->value.w_long = n[1] - '0';
        return;
      }
      if (is_digit19(n[1]) && !is_digit19(n[2])) {
        if (symbol* s = gensym(n + 1)) {
          a->value.w_sym = s;
          // Comes after the new symbol is in place, so that it works on the text without the
          // dollar sign.
          unslash(&a->value);
          a->type = ATYPE_DOLLSYM;
        }
        return;
      }
      unslash(&a->value);
      return;
    case ',':
      a->type = ATYPE_COMMA;
      a->value.w_long = 0;
      return;
    case ';':
      a->type = ATYPE_SEMICOLON;
      a->value.w_long = 0;
      return;
    default:
      unslash(&a->value);
      return;
  }
}

// The one table of value widths. store_value, binbuf_loadvalue and the cursor arithmetic must
// agree with it, since values are found only by adding up the widths before them. With 8-byte
// pointers, a long, a float, a semicolon and a symbol start at offsets 0, 4, 12 and 12.
long binbuf_valuesize(uint16_t type) {
  switch (type) {
    case ATYPE_FLOAT:
      return long(sizeof(double));
    case ATYPE_SEMICOLON:
    case ATYPE_COMMA:
      return 0;
    case ATYPE_SYMBOL:
    case ATYPE_OBJECT:
    case ATYPE_DOLLSYM:
      return long(sizeof(void*));
    default:
      return long(sizeof(int32_t));
  }
}

// Values are packed without padding and may lie at any address, so they are copied with memcpy
// rather than read through a cast pointer. For a comma or semicolon only the type is set, and the
// value in out keeps what it held.
void binbuf_loadvalue(uint16_t type, const char* value, atom* out) {
  out->type = type;
  switch (type) {
    case ATYPE_FLOAT: {
      double d;
      std::memcpy(&d, value, sizeof d);
      out->value.w_float = float(d);
      break;
    }
    case ATYPE_SEMICOLON:
    case ATYPE_COMMA:
      break;
    case ATYPE_SYMBOL:
    case ATYPE_DOLLSYM:
      std::memcpy(&out->value.w_sym, value, sizeof(symbol*));
      break;
    case ATYPE_OBJECT:
      std::memcpy(&out->value.w_obj, value, sizeof(object*));
      break;
    default:
      std::memcpy(&out->value.w_long, value, sizeof(int32_t));
      break;
  }
}

}  // namespace zub

namespace {

// Whether a buffer keeps an atom of the type: a type byte of 0 would end the buffer early and
// codes above 255 do not fit a byte, so such atoms are left out.
inline bool storable(uint16_t type) {
  return type != 0 && type <= 0xFF;
}

// The reverse of binbuf_loadvalue, writing exactly binbuf_valuesize bytes. A float is widened to
// double, which is exact, so it comes back unchanged.
void store_value(char* at, const atom& a) {
  switch (a.type) {
    case ATYPE_FLOAT: {
      double d = double(a.value.w_float);
      std::memcpy(at, &d, sizeof d);
      break;
    }
    case ATYPE_SEMICOLON:
    case ATYPE_COMMA:
      break;
    case ATYPE_SYMBOL:
    case ATYPE_DOLLSYM:
      std::memcpy(at, &a.value.w_sym, sizeof(symbol*));
      break;
    case ATYPE_OBJECT:
      std::memcpy(at, &a.value.w_obj, sizeof(object*));
      break;
    default:
      std::memcpy(at, &a.value.w_long, sizeof(int32_t));
      break;
  }
}

// The value offset (inside the value region) of the atom at type index t; -1 when the stored
// values do not reach it.
long value_offset_of(const binbuf* x, long t) {
  const char* b = *x->storage;
  long off = 0;
  for (long i = 0; i < t; ++i) {
    // The cast to unsigned matters where char is signed: a type code above 127 would otherwise
    // turn into a different number. For a long followed by a float, t = 2 gives 4 + 8 = 12.
    off += zub::binbuf_valuesize(uint8_t(b[i]));
    if (x->type_size + off > x->used_size) return -1;
  }
  return off;
}

void atom_from_words(atom* a, int32_t v) {
  a->type = ATYPE_LONG;
  a->value.w_long = v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The class

void binbuf_initclass() {
  // Concurrent callers wait here until the class is ready. A failed attempt returns normally, so
  // it counts as done and is not tried again.
  std::call_once(g_class_once, [] {
    zubclass* c = class_new("binbuf", nullptr, zub::to_method(&binbuf_free), long(sizeof(binbuf)),
                            nullptr, 0);
    if (!c) return;
    c->small_header = 1;
    class_addmethod(c, zub::to_method(&binbuf_set), "set", ATYPE_GIMME, 0);
    class_addmethod(c, zub::to_method(&binbuf_append), "append", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), c);
    g_binbuf_class = c;
  });
}

binbuf* binbuf_new(void) {
  binbuf_initclass();
  if (!g_binbuf_class) return nullptr;
  auto* x = static_cast<binbuf*>(object_alloc(g_binbuf_class));
  if (!x) return nullptr;
  // The cleared handle already holds the 0 that ends an empty type region.
  x->storage = sysmem_newhandleclear(kEmptySize);
  if (!x->storage) {
    object_free(x);
    return nullptr;
  }
  x->type_size = kEmptySize;
  x->count = 0;
  x->used_size = kEmptySize;
  return x;
}

// Releases the storage but not the object itself, nor the symbols and objects its atoms point to.
// Clearing the fields makes a second call do nothing and makes later reads fail cleanly.
void binbuf_free(binbuf* x) {
  if (!x) return;
  if (x->storage) sysmem_freehandle(x->storage);
  x->storage = nullptr;
  x->count = 0;
  x->type_size = 0;
  x->used_size = 0;
}

// Keeps the same handle and returns to the state that binbuf_new sets up.
void binbuf_clear(binbuf* x) {
  if (!x || !x->storage) return;
  sysmem_resizehandle(x->storage, kEmptySize);  // shrinking: the block it has is kept on failure
  (*x->storage)[0] = 0;
  x->count = 0;
  x->type_size = kEmptySize;
  x->used_size = kEmptySize;
}

// ---------------------------------------------------------------------------------------------
// Insertion

long binbuf_insq(binbuf* x, long argc, atom* argv, long grow_extra, long keep_larger) {
  // Answers 0 when there was nothing to store and -1 on failure. grow_extra asks for spare type
  // bytes; keep_larger leaves a handle alone that is already bigger than needed.
  if (!x || !x->storage) return -1;
  if (argc <= 0) return 0;
  if (!argv) return -1;
  // A first pass counts the atoms and value bytes that will be kept, so the handle is resized once
  // and nothing has moved if that fails.
  long n = 0, v = 0;
  for (long i = 0; i < argc; ++i) {
    if (!storable(argv[i].type)) continue;
    ++n;
    v += zub::binbuf_valuesize(argv[i].type);
  }
  if (n == 0) return 0;

  long t = 0, u = 0, g = 0;
  // These limits keep the int32_t count and the sums below from overflowing, with some room left
  // for rounding up.
  const bool fits = long(x->count) + n <= long(INT32_MAX) - 8 && v <= LONG_MAX / 4 &&
                    x->used_size <= LONG_MAX / 4;
  if (fits) {
    // Rounds to a multiple of four that is always above the new count: 3 atoms need 4 type bytes
    // and 4 atoms need 8. With spare room asked for, a need of 16 becomes 20, while 8 stays 8
    // because 8 / 4 rounds down to 0.
    t = ((long(x->count) + n) & ~3L) + 4;
    if (t > x->type_size) {
      if (grow_extra) t += (t / 4) & ~3L;
      g = t - x->type_size;
      // Three longs take 4 + 12 = 16 bytes. A fourth gives t = 8, g = 4, v = 4 and so u = 24: the
      // 12 old value bytes move from offset 4 to 8, and the new value goes to 20.
      u = x->used_size + v + g;
    } else {
      t = x->type_size;
      u = x->used_size + v;
    }
  }
  const intptr_t have = sysmem_handlesize(x->storage);
  // Without keep_larger the handle is always set to exactly u, which can also shrink it.
  const bool resize = !keep_larger || have <= u;
  if (!fits || (resize && sysmem_resizehandle(x->storage, u) != 0)) {
    warn("couldn't grow binbuf to %ld", fits ? u : LONG_MAX);
    zub::g_binbuf_growerror.store(1, std::memory_order_relaxed);
    return -1;
  }

  // Fetched only now, because resizing may have moved the block. The values must then move up
  // before new type bytes are written where they lay.
  char* b = *x->storage;
  if (g > 0 && x->used_size > x->type_size)
    std::memmove(b + t, b + x->type_size, size_t(x->used_size - x->type_size));
  x->type_size = t;
  long idx = x->count;
  char* value = b + (u - v);
  for (long i = 0; i < argc; ++i) {
    const atom& a = argv[i];
    if (!storable(a.type)) continue;
    b[idx++] = char(uint8_t(a.type));
    store_value(value, a);
    value += zub::binbuf_valuesize(a.type);
  }
  x->count = int32_t(idx);
  x->used_size = u;
  // Ends the type bytes again; the rounding above guarantees that this byte lies inside the type
  // region.
  b[x->count] = 0;
  return 0;
}

// Adds one message: the atoms after pound_rule, then a semicolon of its own. An empty list adds
// nothing, not even the semicolon.
void binbuf_insert(binbuf* x, symbol*, long argc, atom* argv) {
  if (!x || argc < 1 || !argv) return;
  if (argc > BINBUF_MAXMESSAGE) {
    warn("message too long");
    argc = BINBUF_MAXMESSAGE;
  }
  AtomCopy copy(argv, argc);
  if (!copy.ok()) {
    warn("couldn't grow binbuf to %ld", x->used_size + argc * long(sizeof(double)));
    zub::g_binbuf_growerror.store(1, std::memory_order_relaxed);
    return;
  }
  for (long i = 0; i < argc; ++i) pound_rule(&copy.data()[i]);
  binbuf_insq(x, argc, copy.data(), 1, 0);
  atom semi{};
  semi.type = ATYPE_SEMICOLON;
  binbuf_insq(x, 1, &semi, 1, 0);
}

namespace {

long set_or_append(binbuf* x, long argc, atom* argv, bool replace) {
  if (!x) return -1;
  // Clearing comes before the argument check, so setting an empty list empties the buffer and
  // answers 0.
  if (replace) binbuf_clear(x);
  if (argc <= 0 || !argv) return 0;
  AtomCopy copy(argv, argc);
  if (!copy.ok()) {
    warn("couldn't grow binbuf to %ld", x->used_size + argc * long(sizeof(double)));
    zub::g_binbuf_growerror.store(1, std::memory_order_relaxed);
    return -1;
  }
  for (long i = 0; i < argc; ++i) zub::binbuf_symbol_rule(&copy.data()[i]);
  // Spare type bytes are asked for only when appending, where more atoms are likely to follow.
  return binbuf_insq(x, argc, copy.data(), replace ? 0 : 1, 0);
}

}  // namespace

long binbuf_set(binbuf* x, symbol*, long argc, atom* argv) {
  return set_or_append(x, argc, argv, true);
}

long binbuf_append(binbuf* x, symbol*, long argc, atom* argv) {
  return set_or_append(x, argc, argv, false);
}

void binbuf_valistinsert(binbuf* x, const char* fmt, va_list args) {
  if (!x || !fmt) return;
  atom atoms[kFormatMax];
  long n = 0;
  // Stops after 32 atoms and ignores the rest of the format. A letter it does not know uses up no
  // argument.
  for (const char* f = fmt; *f && n < kFormatMax; ++f) {
    switch (*f) {
      case 'f':
        // A float passed through "..." arrives as a double. The 'l' case likewise reads an int, so
        // callers must not pass a wider long for it.
        atom_setfloat(&atoms[n++], va_arg(args, double));
        break;
      case 'l':
        atom_setlong(&atoms[n++], int32_t(va_arg(args, int)));
        break;
      case 'o':
        atom_setobj(&atoms[n++], va_arg(args, void*));
        break;
      case 's':
        atom_setsym(&atoms[n++], va_arg(args, symbol*));
        break;
      default:
        break;
    }
  }
  binbuf_insert(x, nullptr, n, atoms);
}

void binbuf_vinsert(binbuf* x, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  binbuf_valistinsert(x, fmt, args);
  va_end(args);
}

void binbuf_inshandle(binbuf* x, char** h, long n) {
  if (!x || !h || !*h || n <= 0) return;
  // The handle is read as 32-bit integers, and n is cut to the whole ones it holds; 10 bytes give
  // 2.
  const long words = long(sysmem_handlesize(h) / intptr_t(sizeof(int32_t)));
  if (n > words) n = words;
  atom block[kHandleBlock];
  for (long done = 0; done < n;) {
    long k = n - done < kHandleBlock ? n - done : kHandleBlock;
    for (long i = 0; i < k; ++i) {
      int32_t w;
      std::memcpy(&w, *h + (done + i) * long(sizeof w), sizeof w);
      atom_from_words(&block[i], w);
    }
    // A failure stops here but leaves the earlier blocks in the buffer. For n = 300 the blocks are
    // 128, 128 and 44.
    if (binbuf_insq(x, k, block, 0, 0) != 0) return;
    done += k;
  }
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// binbuf_smartquotestoquotes, answering the length of the result.
long smartquotes(char* text, long length) {
  // Works in place: three bytes E2 80 98 or E2 80 99 shrink to one quote, and other characters
  // keep their length, so out never overtakes in. Reading stops at a zero byte.
  if (!text || length <= 0) return 0;
  auto* s = reinterpret_cast<unsigned char*>(text);
  long in = 0, out = 0;
  auto copy = [&](long k) {
    // A lead byte and its continuation bytes, as many as the text still holds.
    for (long i = 0; i < k && in < length; ++i) s[out++] = s[in++];
  };
  while (in < length) {
    unsigned char c = s[in];
    if (c == 0) break;
    if (c < 0x80) {
      copy(1);
    } else if (c == 0xE2 && in + 2 < length && s[in + 1] == 0x80 &&
               (s[in + 2] == 0x98 || s[in + 2] == 0x99)) {
      s[out++] = '"';
      in += 3;
    } else if (c >= 0xC2 && c <= 0xDF) {
      copy(2);
    } else if (c >= 0xE1 && c <= 0xEF) {
      copy(3);
    } else if (c >= 0xF1 && c <= 0xF4) {
      copy(4);
    } else {
      copy(1);
    }
  }
  // The ending zero is written only if the text became shorter; a full-length result has no room
  // for one.
  if (out < length) s[out] = 0;
  return out;
}

}  // namespace

void binbuf_smartquotestoquotes(char* text, long length) {
  smartquotes(text, length);
}

long zub::binbuf_dotext(binbuf* x, char** text, long length, bool replace) {
  // Answers 0 on success and 1 on failure. The caller's text is never changed or freed, since
  // quotes are replaced only in the converted copy.
  if (!x || !x->storage) return 1;
  char* src = text ? *text : nullptr;
  if (!src || length < 0) length = 0;
  if (length > INT32_MAX) length = INT32_MAX;

  char* converted = nullptr;
  // Text that is not valid UTF-8 is taken to be Mac Roman. Valid UTF-8 skips this step, and so
  // keeps its curly quotes.
  if (length > 0 && !charset_isvalidutf8(src, length, nullptr)) {
    long convlen = 0;
    converted = charset_macromantoutf8(src, length, &convlen);
    // Without memory for the conversion the bytes are read as they are.
    if (converted) {
      length = smartquotes(converted, convlen);
      if (length > INT32_MAX) length = INT32_MAX;
      src = converted;
    }
  }

  if (replace) binbuf_clear(x);
  g_binbuf_growerror.store(0, std::memory_order_relaxed);

  long result = 0;
  char* token = static_cast<char*>(sysmem_newptr(ATOMTEXT_TOKEN_SIZE));
  auto* block = static_cast<atom*>(sysmem_newptr(size_t(kBinbufTextBlock) * sizeof(atom)));
  if (!token || !block) {
    result = 1;
  } else {
    symbol* semi = gensym(";");
    symbol* comma = gensym(",");
    int32_t pos = 0;
    int32_t n = 0;
    char* p = src;
    while (p && readatom(token, &p, &pos, int32_t(length), &block[n])) {
      // When adding to a buffer, separators become the plain symbols ";" and ","; when replacing
      // its contents they keep their own atom types.
      if (!replace) {
        if (block[n].type == ATYPE_SEMICOLON) atom_setsym(&block[n], semi);
        if (block[n].type == ATYPE_COMMA) atom_setsym(&block[n], comma);
      }
      if (++n == kBinbufTextBlock) {
        if (binbuf_insq(x, n, block, 1, 1) != 0) {
          result = 1;
          break;
        }
        n = 0;
      }
    }
    if (result == 0 && n > 0 && binbuf_insq(x, n, block, 1, 1) != 0) result = 1;
  }
  // A failure empties the whole buffer, including what it held before an append.
  if (result) binbuf_clear(x);
  if (token) sysmem_freeptr(token);
  if (block) sysmem_freeptr(block);
  if (converted) sysmem_freeptr(converted);
  return result;
}

long binbuf_text(binbuf* x, char** text, long length) {
  return zub::binbuf_dotext(x, text, length, true);
}

long binbuf_addtext(binbuf* x, char** text, long length) {
  return zub::binbuf_dotext(x, text, length, false);
}

long binbuf_totext(binbuf* x, char** h, long* length) {
  // The handle is resized to exactly the text, with no ending zero, so callers must use the
  // length. For an empty buffer the length is 0 and the handle is left as it was.
  if (!x || !x->storage || !h || !length) return 1;
  *length = 0;
  if (x->count == 0) return 0;
  std::string out;
  bool printed = true;
  // The earlier lock state is remembered, so a buffer that was already locked stays locked
  // afterwards.
  const uint8_t was = sysmem_lockhandle(x->storage, 1);
  // Running out of memory is caught here so that the lock is undone and the caller gets an answer
  // of 1 instead of an exception.
  try {
    zub::AtomPrinter printer(out, 0);
    long p1 = 0, p2 = 0;
    atom a;
    while (binbuf_getatom(x, &p1, &p2, &a) == 0) printer.put(a);
  } catch (const std::bad_alloc&) {
    printed = false;
  }
  if (!was) sysmem_lockhandle(x->storage, 0);
  if (!printed || out.size() > size_t(INTPTR_MAX) ||
      sysmem_resizehandle(h, intptr_t(out.size())) != 0) {
    sysmem_resizehandle(h, 1);
    *length = 0;
    return 1;
  }
  if (!out.empty()) std::memcpy(*h, out.data(), out.size());
  *length = long(out.size());
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading and deleting

long binbuf_getatom(binbuf* x, long* p1, long* p2, atom* ap) {
  // p1 is an index into the types and p2 a byte offset into the values. Both start at 0: reading a
  // long and then a float takes them from (0, 0) to (1, 4) to (2, 12). They move only on success,
  // and since p2 is not checked against p1, a mismatched pair reads the wrong bytes.
  if (!ap) return 1;
  if (!x || !x->storage || !p1 || !p2) {
    ap->type = ATYPE_NOTHING;
    return 1;
  }
  const long t = *p1, v = *p2;
  if (t < 0 || t >= x->count || v < 0) {
    ap->type = ATYPE_NOTHING;
    return 1;
  }
  const char* b = *x->storage;
  const uint8_t type = uint8_t(b[t]);
  const long size = zub::binbuf_valuesize(type);
  if (type == 0 || x->type_size + v + size > x->used_size) {
    ap->type = ATYPE_NOTHING;
    return 1;
  }
  zub::binbuf_loadvalue(type, b + x->type_size + v, ap);
  *p1 = t + 1;
  *p2 = v + size;
  return 0;
}

// The cursors move past an atom of another type even though the answer is 1; a caller that wants
// to retry must save them. binbuf_getsemi does the same.
long binbuf_getint32(binbuf* x, long* p1, long* p2, int32_t* value) {
  atom a;
  if (binbuf_getatom(x, p1, p2, &a) != 0 || a.type != ATYPE_LONG) return 1;
  if (value) *value = a.value.w_long;
  return 0;
}

long binbuf_getsemi(binbuf* x, long* p1, long* p2) {
  atom a;
  if (binbuf_getatom(x, p1, p2, &a) != 0) return 1;
  return a.type == ATYPE_SEMICOLON ? 0 : 1;
}

long binbuf_countatoms(binbuf* x) {
  return x ? x->count : 0;
}

void binbuf_delete(binbuf* x, long t0, long t1, long o0, long o1) {
  (void)o0;
  (void)o1;
  if (!x || !x->storage) return;
  if (t0 < 0 || t1 > x->count || t0 >= t1) return;
  // The value range is taken from the atoms themselves: a range that did not belong to exactly
  // these atoms would leave every later value under the wrong type.
  const long v0 = value_offset_of(x, t0);
  const long v1 = value_offset_of(x, t1);
  if (v0 < 0 || v1 < v0) return;

  const long k = t1 - t0;
  // Rounding down to an even number keeps the type region longer than the remaining count, and the
  // cap keeps at least 4 bytes. With five longs and type_size 8, deleting three gives d = 2:
  // type_size 6 for two atoms.
  long d = k & ~1L;
  if (d > x->type_size - kEmptySize) d = x->type_size - kEmptySize;
  if (d < 0) d = 0;
  char* b = *x->storage;
  const long old_type = x->type_size;
  const long new_type = old_type - d;
  const long new_count = x->count - k;
  // The order of the three moves matters: the types close up before values slide over their old
  // place, and the values before the range move before later ones overwrite them. Deleting atoms 1
  // to 3 of five longs takes used_size from 28 to 28 - (2 + 12) = 14.
  std::memmove(b + t0, b + t1, size_t(x->count - t1));
  b[new_count] = 0;
  std::memmove(b + new_type, b + old_type, size_t(v0));
  std::memmove(b + new_type + v0, b + old_type + v1, size_t(x->used_size - (old_type + v1)));
  x->type_size = new_type;
  x->count = int32_t(new_count);
  x->used_size -= d + (v1 - v0);
  sysmem_resizehandle(x->storage, x->used_size);  // shrinking: the block it has is kept on failure
}

// ---------------------------------------------------------------------------------------------
// Documents and tables

long binbuf_chkload(binbuf* x) {
  // Only the first atom is examined, so an empty buffer answers 0. Symbols are compared by
  // pointer, relying on gensym giving the same symbol for the same name.
  long p1 = 0, p2 = 0;
  atom a;
  if (binbuf_getatom(x, &p1, &p2, &a) != 0 || a.type != ATYPE_SYMBOL) return 0;
  symbol* s = a.value.w_sym;
  return s == gensym("zub") || s == gensym("#N") || s == gensym("new") || s == gensym("table");
}

// Answers 1 if the first atom is not the symbol s, -1 without memory and 0 on success. On success
// the new handle belongs to the caller.
long binbuf_gethandle(binbuf* x, char*** h, long* n, symbol* s) {
  long p1 = 0, p2 = 0;
  atom a;
  if (binbuf_getatom(x, &p1, &p2, &a) != 0 || a.type != ATYPE_SYMBOL || a.value.w_sym != s)
    return 1;
  // The integers are walked twice, to count them and then to copy them, so the place after the
  // leading symbol is saved.
  const long start1 = p1, start2 = p2;
  long k = 0;
  while (binbuf_getatom(x, &p1, &p2, &a) == 0) {
    // The first atom that is not an integer ends the table; the integers before it are still used.
    if (a.type != ATYPE_LONG) {
      warn("extra baggage after table");
      break;
    }
    ++k;
  }
  char** made = sysmem_newhandle(intptr_t(k) * intptr_t(sizeof(int32_t)));
  if (!made) {
    zub::hook(&zub::AppServices::debugoutput)("no space for table");
    return -1;
  }
  p1 = start1;
  p2 = start2;
  for (long i = 0; i < k && binbuf_getatom(x, &p1, &p2, &a) == 0; ++i)
    std::memcpy(*made + i * long(sizeof(int32_t)), &a.value.w_long, sizeof(int32_t));
  if (h) {
    *h = made;
  } else {
    // A caller that passes no place for the handle wants only the count.
    sysmem_freehandle(made);
  }
  if (n) *n = k;
  return 0;
}

// Takes over the handle: a live one is freed and the answer is null.
void* tabfromhandle(char** h, long) {
  if (h && zub::live_handles().is_live(h)) sysmem_freehandle(h);
  return nullptr;
}

// A buffer that starts with "table" goes to tabfromhandle and is not evaluated, nor is one whose
// table found no memory. Anything else is evaluated by binbuf_make, and its result is passed on
// only if it is also g_zub_newest.
void* binbuf_loadeval(binbuf* x, long argc, atom* argv, void* receiver) {
  if (!x) return nullptr;
  char** h = nullptr;
  long n = 0;
  long r = binbuf_gethandle(x, &h, &n, gensym("table"));
  if (r == 0) return tabfromhandle(h, n);
  if (r < 0) return nullptr;
  void* result = binbuf_make(x, argc, argv, receiver);
  return result && result == g_zub_newest ? result : nullptr;
}
