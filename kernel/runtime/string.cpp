/*
 * Implements a mutable text object whose text sits either in the record or in a separately
 * allocated block. Operations that need a different block build it first and then hand it to
 * `take`, the one place that releases the old block and sets text and capacity together, so a
 * failed allocation leaves the earlier text in place. Shorter edits write into the existing block.
 * Creation depends on the class pointer published by `string_initclass`; until then it answers
 * null. Nothing here locks a string.
 */
#include "kernel/runtime/string.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace {

std::atomic<zubclass*> g_string_class{nullptr};

// Block sizes live in a signed 32-bit field.
constexpr size_t kMaxCapacity = INT32_MAX;

size_t text_length(const _string* x) { return x->text ? std::strlen(x->text) : 0; }

// Whether `s` points into the string's own block: such a text is copied before the block is
// changed or released.
bool string_inside(const _string* x, const char* s) {
  // Without text or capacity there is no range to test, so a null block never matches.
  if (!x->text || !s || x->capacity <= 0) return false;
  auto a = reinterpret_cast<uintptr_t>(x->text);
  auto p = reinterpret_cast<uintptr_t>(s);
  // The addresses are compared as integers because ordering unrelated pointers is unspecified in
  // C++. The whole capacity counts, including room beyond the NUL.
  return p >= a && p < a + size_t(x->capacity);
}

// A new block of `size` bytes holding the first `n` bytes of `s` and a NUL; null when memory
// runs out.
char* text_block(size_t size, const char* s, size_t n) {
  auto* block = static_cast<char*>(sysmem_newptr(size));
  if (!block) return nullptr;
  // `s` may be null when `n` is 0, as when a string without text grows. `size` must exceed `n` to
  // leave room for the NUL.
  if (n) std::memcpy(block, s, n);
  block[n] = 0;
  return block;
}

bool string_is_inline(const _string* x, const char* text) { return text == x->inlinetext; }

// Makes `block` the string's text, taking ownership. Anything still needed from the old text must
// be copied before the call. Inline text is never passed to `sysmem_freeptr`, since it is part of
// the record, and passing the current block again only updates the capacity.
void take(_string* x, char* block, size_t capacity) {
  if (x->text && x->text != block && !string_is_inline(x, x->text)) sysmem_freeptr(x->text);
  x->text = block;
  x->capacity = block ? int32_t(capacity) : 0;
}

// Grows the block to `capacity` bytes keeping the text; false (nothing changed) when memory
// runs out.
bool regrow(_string* x, size_t capacity) {
  size_t len = text_length(x);
  char* block = text_block(capacity, x->text, len);
  if (!block) return false;
  take(x, block, capacity);
  return true;
}

// The fields are set to the no-text state at once, so `take` never sees an indeterminate pointer
// in a new record.
_string* alloc_string() {
  zubclass* c = g_string_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<_string*>(object_alloc(c));
  if (!x) return nullptr;
  x->text = nullptr;
  x->capacity = 0;
  return x;
}

// Creation through object_new: the creator is called with eight words (the text, unused).
void* string_creator(intptr_t text, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t) {
  return string_new(reinterpret_cast<const char*>(text));
}

// A new string holding the first `length` bytes of `text` and a NUL: inside the record when
// they fit, else in a block of their own (a string without text when memory runs out).
_string* new_string(const char* text, size_t length) {
  _string* x = alloc_string();
  if (!x) return nullptr;
  // The NUL needs a byte too, so up to 31 characters stay inline. Capacity is recorded as length +
  // 1, not 32: "abc" gets 4.
  if (length < size_t(STRING_INLINE_BYTES)) {
    if (length) std::memcpy(x->inlinetext, text, length);
    x->inlinetext[length] = 0;
    x->text = x->inlinetext;
    x->capacity = int32_t(length + 1);
  } else if (char* block = text_block(length + 1, text, length)) {
    take(x, block, length + 1);
  }
  return x;
}

}  // namespace

// Null and "" differ: null gives no text and capacity 0, "" gives an inline empty text with
// capacity 1. A length of INT32_MAX or more is refused because length + 1 must fit the capacity
// field.
_string* string_new(const char* psz) {
  size_t len = psz ? std::strlen(psz) : 0;
  if (psz && len >= kMaxCapacity) return nullptr;
  if (!psz) return alloc_string();
  return new_string(psz, len);
}

// Releases only the text block, not the record itself.
void string_free(_string* x) {
  if (!x) return;
  take(x, nullptr, 0);
}

const char* string_getptr(_string* x) { return x ? x->text : nullptr; }

// Growing moves even inline text to a block, so pointers from `string_getptr` go stale.
// Out-of-range sizes and failed allocations are silently ignored.
void string_reserve(_string* x, long numbytes) {
  if (!x || numbytes <= 0 || size_t(numbytes) > kMaxCapacity) return;
  if (x->capacity < numbytes) regrow(x, size_t(numbytes));
}

void string_append(_string* x, const char* s) {
  if (!x || !s) return;
  std::string held;
  // Growing would release the block `s` points into, and copying in place would overwrite its NUL,
  // so such a text is copied out first.
  if (string_inside(x, s)) {
    held = s;
    s = held.c_str();
  }
  size_t len = text_length(x);
  size_t add = std::strlen(s);
  size_t capacity = size_t(x->capacity);
  // Equality also grows, as the NUL needs a byte. Appending "de" to inline "abc" (capacity 4): 3 +
  // 2 >= 4, so the new capacity is 4 + 2 + 512 = 518. If growing fails, nothing is appended.
  if (len + add >= capacity) {
    size_t grown = capacity + add + 512;
    if (add >= kMaxCapacity || grown > kMaxCapacity || !regrow(x, grown)) return;
    capacity = grown;
  }
  size_t n = add < capacity - 1 - len ? add : capacity - 1 - len;
  std::memcpy(x->text + len, s, n);
  x->text[len + n] = 0;
}

void string_chop(_string* x, long numchars) {
  if (!x || !x->text || numchars <= 0) return;
  size_t len = std::strlen(x->text);
  // Chopping 2 from "hello" puts the NUL at index 3, leaving "hel"; chopping 5 or more empties it.
  x->text[size_t(numchars) >= len ? 0 : len - size_t(numchars)] = 0;
}

void string_clear(_string* x) {
  if (x && x->text) x->text[0] = 0;
}

void string_replace(_string* x, const char* s) {
  if (!x) return;
  std::string held;
  // Must precede `string_clear`, which would cut a text starting at the block's first byte to
  // nothing. A null `s` just clears.
  if (string_inside(x, s)) {
    held = s;
    s = held.c_str();
  }
  string_clear(x);
  string_append(x, s);
}

zub_err string_getvalueof(_string* x, long* ac, atom** av) {
  if (!x) return ERR_GENERIC;
  return atom_setparse(ac, av, x->text);
}

zub_err string_setvalueof(_string* x, long ac, atom* av) {
  if (!x || ac < 0 || ac > INT32_MAX) return ERR_GENERIC;
  long size = 0;
  char* text = nullptr;
  zub_err err = atom_gettext(int32_t(ac), av, &size, &text, 0);
  if (err != ERR_NONE) return err;
  if (!text) return ERR_GENERIC;
  size_t block = sysmem_ptrsize(text);
  if (block > kMaxCapacity) block = std::strlen(text) + 1;
  // The block made by `atom_gettext` is adopted without copying.
  take(x, text, block);
  return ERR_NONE;
}

zub_err string_getvaluetext(_string* x, long* textsize, char** text) {
  if (!x || !textsize || !text) return ERR_GENERIC;
  const char* mine = x->text ? x->text : "";
  size_t len = std::strlen(mine);
  // `*textsize` is left unchanged on this path. With 4 and "hello", "hel" and a NUL are written.
  if (*textsize > 0 && *text) {
    size_t n = len < size_t(*textsize) - 1 ? len : size_t(*textsize) - 1;
    // `memmove` allows the caller's buffer to overlap the string's own text.
    std::memmove(*text, mine, n);
    (*text)[n] = 0;
    return ERR_NONE;
  }
  char* block = text_block(len + 1, mine, len);
  if (!block) return ERR_GENERIC;
  *text = block;
  *textsize = long(len + 1);
  return ERR_NONE;
}

zub_err string_setvaluetext(_string* x, const char* s) {
  if (!x || !s) return ERR_GENERIC;
  size_t len = std::strlen(s);
  if (len >= kMaxCapacity) return ERR_GENERIC;
  // Copied before the old block goes: `s` may be part of it.
  char* block = text_block(len + 1, s, len);
  if (!block) return ERR_GENERIC;
  take(x, block, len + 1);
  return ERR_NONE;
}

_string* string_clone(_string* x) {
  if (!x) return nullptr;
  return string_new(x->text);
}

void string_setptr(_string* x, char* ptr) {
  if (!x) return;
  size_t len = ptr ? std::strlen(ptr) : 0;
  // `ptr` must be the start of a sysmem block, since it is later released as one. For null, `take`
  // records capacity 0 despite the 1 passed.
  take(x, ptr, len + 1);
}

zub_err string_serializeblob(_string* x, char*** handle) {
  if (!x || !handle) return ERR_GENERIC;
  const char* mine = x->text ? x->text : "";
  size_t bytes = std::strlen(mine) + 1;
  char** h = sysmem_newhandle(intptr_t(bytes));
  if (!h) return ERR_GENERIC;
  std::memcpy(*h, mine, bytes);
  *handle = h;
  return ERR_NONE;
}

zub_err string_deserializeblob(_string* x, long size, const char* text) {
  if (!x || !text || size < 1 || size_t(size) > kMaxCapacity) return ERR_GENERIC;
  // The input needs no NUL within `size` bytes. Capacity becomes `size` even when the text ends
  // sooner.
  size_t n = strnlen(text, size_t(size) - 1);
  char* block = text_block(size_t(size), text, n);
  if (!block) return ERR_GENERIC;
  take(x, block, size_t(size));
  return ERR_NONE;
}

// ---------------------------------------------------------------------------------------------
// The class

void string_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("string", zub::to_method(&string_creator), zub::to_method(&string_free),
                            long(sizeof(_string)), nullptr, ATYPE_CANT, 0);
    if (!c) return;
    zub::add_direct<&string_getptr>(c, "getptr");
    zub::add_direct<&string_reserve>(c, "reserve");
    zub::add_direct<&string_append>(c, "append");
    zub::add_direct<&string_clear>(c, "clear");
    zub::add_direct<&string_replace>(c, "replace");
    zub::add_direct<&string_chop>(c, "chop");
    zub::add_direct<&string_getvalueof>(c, "getvalueof");
    zub::add_direct<&string_setvalueof>(c, "setvalueof");
    zub::add_direct<&string_getvaluetext>(c, "getvaluetext");
    zub::add_direct<&string_setvaluetext>(c, "setvaluetext");
    zub::add_direct<&string_clone>(c, "object_clone");
    zub::add_direct<&string_setptr>(c, "setptr");
    zub::add_direct<&string_serializeblob>(c, "serializeblob");
    zub::add_direct<&string_deserializeblob>(c, "deserializeblob");
    class_register(gensym("nobox"), c);
    // Stored last, with release order, so a thread that loads the pointer with acquire sees the
    // class with its methods added.
    g_string_class.store(c, std::memory_order_release);
  });
}

namespace zub {

zubclass* string_class() { return g_string_class.load(std::memory_order_acquire); }

_string* string_new_text(const char* text, size_t length) {
  if (!text || length >= kMaxCapacity) return nullptr;
  return new_string(text, length);
}

bool string_atom_tosymbol(atom* a) {
  if (!atomisstring(a)) return false;
  auto* s = reinterpret_cast<_string*>(a->value.w_obj);
  // The symbol must be made before `object_free`, which takes the text away with the string.
  symbol* sym = gensym(s->text ? s->text : "");
  object_free(s);
  atom_setsym(a, sym);
  return true;
}

}  // namespace zub
