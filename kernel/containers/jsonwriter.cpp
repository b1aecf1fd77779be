#include "kernel/containers/jsonwriter.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

std::atomic<zubclass*> g_writer_class{nullptr};

// ---------------------------------------------------------------------------------------------
// Escaping

// What a byte of a string becomes: 0 itself; 1 a two-character escape; 2 a \u00XX escape;
// 3 the byte 0xA0, which needs a look at the bytes before it.
constexpr std::array<uint8_t, 256> make_escape_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 1; c < 0x20; ++c) t[c] = 2;
  t['\b'] = t['\t'] = t['\n'] = t['\f'] = t['\r'] = 1;
  t['"'] = t['\\'] = 1;
  t[0xA0] = 3;
  return t;
}
constexpr std::array<uint8_t, 256> kEscape = make_escape_table();

char short_escape(unsigned char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return char(c);  // the double quote and the backslash
  }
}

// Whether the byte 0xA0 at `p` continues a UTF-8 character begun by the bytes before it: the test
// the reader makes before it takes such a byte for white space. The bytes before `p` that the
// test looks at are written unchanged (escapes only replace bytes below 0x80, which are neither
// lead nor continuation bytes), so asking it of the source gives the reader's answer.
bool jsonwriter_continues_utf8(const unsigned char* s, size_t p) {
  auto lead2 = [](unsigned char c) { return (c & 0xE0) == 0xC0; };
  auto lead3 = [](unsigned char c) { return (c & 0xF0) == 0xE0; };
  auto lead4 = [](unsigned char c) { return (c & 0xF8) == 0xF0; };
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (p >= 1 && (lead2(s[p - 1]) || lead3(s[p - 1]) || lead4(s[p - 1]))) return true;
  if (p >= 2 && cont(s[p - 1]) && (lead3(s[p - 2]) || lead4(s[p - 2]))) return true;
  if (p >= 3 && cont(s[p - 1]) && cont(s[p - 2]) && lead4(s[p - 3])) return true;
  return false;
}

// A run of tabs for indents.
struct Tabs {
  char text[JSONWRITER_MAX_INDENT];
  Tabs() { std::memset(text, '\t', sizeof text); }
};
const Tabs& tabs() {
  static const Tabs t;
  return t;
}

// ---------------------------------------------------------------------------------------------
// Output

// Makes room for `n` more bytes and the terminator: the handle grows to twice what is needed.
bool jsonwriter_grow(jsonwriter* x, size_t n) {
  if (x->failed) return false;
  if (n > size_t(INTPTR_MAX / 2) - size_t(x->length) - 1) {
    x->failed = 1;
    return false;
  }
  intptr_t need = x->length + intptr_t(n) + 1;
  if (need <= x->capacity) return true;
  intptr_t size = need * 2;
  if (sysmem_resizehandle(x->output, size) != 0) {
    x->failed = 1;
    return false;
  }
  x->capacity = size;
  return true;
}

inline bool reserve(jsonwriter* x, size_t n) {
  // `failed` is only ever set by grow, which never reports room afterwards.
  if (n < size_t(x->capacity) && x->length + intptr_t(n) < x->capacity && !x->failed) return true;
  return jsonwriter_grow(x, n);
}

// Appends bytes; the text stays NUL-terminated. False when the output could not grow.
inline bool jsonwriter_put(jsonwriter* x, const char* bytes, size_t n) {
  if (!reserve(x, n)) return false;
  char* out = *x->output + x->length;
  std::memcpy(out, bytes, n);
  out[n] = 0;
  x->length += intptr_t(n);
  return true;
}

inline bool jsonwriter_put(jsonwriter* x, const char* text) {
  return jsonwriter_put(x, text, std::strlen(text));
}

inline bool put_char(jsonwriter* x, char c) {
  return jsonwriter_put(x, &c, 1);
}

void put_indent(jsonwriter* x) {
  int32_t n = x->depth;
  if (n <= 0) return;
  if (n > JSONWRITER_MAX_INDENT) n = JSONWRITER_MAX_INDENT;
  jsonwriter_put(x, tabs().text, size_t(n));
}

// The escaped text of a string, without its quotes.
void put_escaped(jsonwriter* x, const char* text) {
  auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t run = 0;  // start of the bytes not yet written
  size_t i = 0;
  for (; s[i]; ++i) {
    uint8_t kind = kEscape[s[i]];
    if (kind == 0) continue;
    if (kind == 3 && jsonwriter_continues_utf8(s, i)) continue;
    if (i > run) jsonwriter_put(x, text + run, i - run);
    run = i + 1;
    if (kind == 1) {
      const char esc[2] = {'\\', short_escape(s[i])};
      jsonwriter_put(x, esc, 2);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(s[i]));
      jsonwriter_put(x, esc, 6);
    }
  }
  if (i > run) jsonwriter_put(x, text + run, i - run);
}

void jsonwriter_put_string(jsonwriter* x, const char* prefix, const char* text) {
  if (!prefix && text) {
    // Most texts need no escape: they go out with their quotes in one piece.
    auto* u = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    while (u[n] && kEscape[u[n]] == 0) ++n;
    if (!u[n]) {
      if (!reserve(x, n + 2)) return;
      char* out = *x->output + x->length;
      out[0] = '"';
      std::memcpy(out + 1, text, n);
      out[n + 1] = '"';
      out[n + 2] = 0;
      x->length += intptr_t(n + 2);
      return;
    }
  }
  put_char(x, '"');
  if (prefix) put_escaped(x, prefix);
  if (text) put_escaped(x, text);
  put_char(x, '"');
}

// Whether the reader would make a separator or a dollar argument of this text rather than a
// string: exactly ";" or ",", or "$" and a digit 1-9 that ends the text or is followed by a
// character other than a digit 1-9.
bool reads_as_special(const char* s) {
  if (!s || !s[0]) return false;
  if ((s[0] == ';' || s[0] == ',') && !s[1]) return true;
  auto digit = [](char c) { return c >= '1' && c <= '9'; };
  return s[0] == '$' && digit(s[1]) && !digit(s[2]);
}

// The text of a string object: written so that it reads back as a string. Text that the reader
// would take for a separator or a dollar argument gets its first character as a \u escape, as
// the one-character symbols do.
void put_text(jsonwriter* x, const char* text) {
  if (!reads_as_special(text)) {
    jsonwriter_put_string(x, nullptr, text);
    return;
  }
  char esc[8];
  std::snprintf(esc, sizeof esc, "\"\\u%.4x", unsigned(uint8_t(text[0])));
  jsonwriter_put(x, esc, 7);
  put_escaped(x, text + 1);
  put_char(x, '"');
}

void put_long(jsonwriter* x, int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  jsonwriter_put(x, buf, size_t(r.ptr - buf));
}

// The "%f" text of the float as a double, with trailing zeros cut down to one digit after the
// point. Written without the C library's locale, so that the point stays a point.
void put_float(jsonwriter* x, float f) {
  if (!std::isfinite(f)) {
    object_warn(nullptr,
                "detected out-of-range float value (inf or nan) when writing JSON file, "
                "replacing with 0");
    jsonwriter_put(x, "0.0", 3);
    return;
  }
  char buf[64];
  size_t n = 0;
  double d = double(f);
  // A float has 24 significant bits, so d * 10^6 (under 40 bits of significand) is exact in a
  // double, and rounding it to an integer with ties to even gives the six decimals that the
  // fixed-point text rounds to (whatever rounding mode the thread is in: floor and the
  // difference are exact too). Values too large for 64-bit integers take the general printer.
  double scaled = std::fabs(d * 1e6);
  if (scaled < 9.0e18) {
    double whole = std::floor(scaled);
    double rest = scaled - whole;
    auto units = int64_t(whole);
    if (rest > 0.5 || (rest == 0.5 && (units & 1))) ++units;
    char* p = buf;
    if (std::signbit(d)) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, units / 1000000).ptr;
    *p++ = '.';
    int64_t frac = units % 1000000;
    for (int i = 5; i >= 0; --i) {
      p[i] = char('0' + frac % 10);
      frac /= 10;
    }
    n = size_t(p + 6 - buf);
  } else {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
    n = size_t(r.ptr - buf);
  }
  const char* point = static_cast<const char*>(std::memchr(buf, '.', n));
  if (point) {
    size_t first = size_t(point - buf) + 1;  // the first digit after the point
    while (n > first + 1 && buf[n - 1] == '0') --n;
  }
  jsonwriter_put(x, buf, n);
}

// Containers. A container past the nesting limit is written as null; the write that met it
// answers -1 and reports it once.
bool enter(jsonwriter* x) {
  if (x->nesting >= JSONWRITER_MAX_NESTING) {
    if (!x->toodeep)
      error("jsonwriter: containers nested deeper than %" PRId32 " levels are written as null",
            JSONWRITER_MAX_NESTING);
    x->toodeep = 1;
    jsonwriter_put(x, "null", 4);
    return false;
  }
  ++x->nesting;
  return true;
}

// Answers the result of a whole write: -1 when the output failed or a container was cut.
zub_err finish(jsonwriter* x, bool outermost) {
  zub_err r = (x->failed || x->toodeep) ? ERR_GENERIC : ERR_NONE;
  if (outermost) x->toodeep = 0;
  return r;
}

void write_dictionary(jsonwriter* x, dictionary* d);
void write_array(jsonwriter* x, atomarray* a);

// The container classes a write tells apart. A class not made yet is asked for again next time;
// once made, a class record stays for the life of the process.
struct Classes {
  zubclass* dictionary;
  zubclass* atomarray;
  zubclass* string;
};
zubclass* known(std::atomic<zubclass*>& slot, zubclass* (*make)()) {
  zubclass* c = slot.load(std::memory_order_acquire);
  if (!c && (c = make())) slot.store(c, std::memory_order_release);
  return c;
}
Classes classes() {
  static std::atomic<zubclass*> dictionary{nullptr}, array{nullptr}, string{nullptr};
  return {known(dictionary, &zub::dictionary_class), known(array, &zub::atomarray_class),
          known(string, &zub::string_class)};
}

// The class of an object held in a value. An object that its container owns lives as long as the
// container, which the caller holds through the whole write: its header is read directly. Any
// other object may have been freed behind the container's back and is asked of the registry.
zubclass* held_class(object* o, bool owned) {
  if (!owned) return object_class(o);
  if (!o || o->magic != OBJECT_MAGIC || !o->messlist) return nullptr;
  const messlist* head = o->messlist - 1;
  if (zub::messlist_marker(head) == MESSLIST_MARKER_KYV) return nullptr;
  return reinterpret_cast<zubclass*>(head->sym);
}

// The writer's walk is bound by the time it waits for objects scattered through memory: while
// one value is written, the records that a value a few steps ahead will need are fetched (its
// header was fetched earlier still).
void prefetch_inside(const atom& a, bool owned) {
  if (!owned || a.type != ATYPE_OBJECT) return;
  object* o = a.value.w_obj;
  zubclass* c = held_class(o, true);
  if (!c) return;
  const Classes k = classes();
  if (c == k.dictionary) {
    __builtin_prefetch(reinterpret_cast<dictionary*>(o)->items);
  } else if (c == k.atomarray) {
    __builtin_prefetch(reinterpret_cast<atomarray*>(o)->atoms);
  } else if (c == k.string) {
    __builtin_prefetch(reinterpret_cast<_string*>(o)->text);
  }
}

// One value; answers -1 for the values written as strings although they are none.
zub_err write_value(jsonwriter* x, const atom* a, bool owned = false) {
  switch (a->type) {
    case ATYPE_NOTHING:
      jsonwriter_put(x, "null", 4);
      return ERR_NONE;
    case ATYPE_LONG:
      put_long(x, a->value.w_long);
      return ERR_NONE;
    case ATYPE_FLOAT:
      put_float(x, a->value.w_float);
      return ERR_NONE;
    case ATYPE_SYMBOL: {
      symbol* s = a->value.w_sym;
      const char* name = s ? s->name : nullptr;
      if (name && name[0] && !name[1] && (name[0] == '$' || name[0] == ',' || name[0] == ';')) {
        // Unescaped, these would read back as a dollar argument or a separator.
        char esc[16];
        int n = std::snprintf(esc, sizeof esc, "\"\\u%.4x\"", unsigned(uint8_t(name[0])));
        jsonwriter_put(x, esc, size_t(n));
      } else {
        jsonwriter_put_string(x, nullptr, name);
      }
      return ERR_NONE;
    }
    case ATYPE_OBJECT: {
      object* o = a->value.w_obj;
      zubclass* c = held_class(o, owned);
      const Classes k = classes();
      if (c && c == k.dictionary) {
        write_dictionary(x, reinterpret_cast<dictionary*>(o));
        return ERR_NONE;
      }
      if (c && c == k.atomarray) {
        write_array(x, reinterpret_cast<atomarray*>(o));
        return ERR_NONE;
      }
      if (c && c == k.string) {
        put_text(x, string_getptr(reinterpret_cast<_string*>(o)));
        return ERR_NONE;
      }
      jsonwriter_put_string(x, nullptr, c && c->name ? c->name->name : nullptr);
      return ERR_GENERIC;
    }
    case ATYPE_SEMICOLON:
      jsonwriter_put(x, "\";\"", 3);
      return ERR_GENERIC;
    case ATYPE_COMMA:
      jsonwriter_put(x, "\",\"", 3);
      return ERR_GENERIC;
    case ATYPE_DOLLAR: {
      char buf[24];
      int n = std::snprintf(buf, sizeof buf, "\"$%" PRId32 "\"", a->value.w_long);
      jsonwriter_put(x, buf, size_t(n));
      return ERR_GENERIC;
    }
    case ATYPE_DOLLSYM: {
      symbol* s = a->value.w_sym;
      jsonwriter_put_string(x, s ? "$" : nullptr, s ? s->name : nullptr);
      return ERR_GENERIC;
    }
    default:
      post("jsonwriter_writeatom: unsupported atom type: %d", int(a->type));
      jsonwriter_put(x, "null", 4);
      return ERR_GENERIC;
  }
}

// One key and its value inside a dictionary, after the separator from the entry before it.
void put_entry(jsonwriter* x, symbol* key, const atom* value, bool owned = false) {
  if (x->entrywritten)
    jsonwriter_put(x, ",\n", 2);
  else
    x->entrywritten = 1;
  put_indent(x);
  jsonwriter_put_string(x, nullptr, key ? key->name : nullptr);
  jsonwriter_put(x, " : ", 3);
  write_value(x, value, owned);
}

void write_dictionary(jsonwriter* x, dictionary* d) {
  if (!enter(x)) return;
  put_indent(x);
  jsonwriter_put(x, "{\n", 2);
  ++x->depth;
  int32_t saved = x->entrywritten;
  x->entrywritten = 0;
  // The store is read in place under the dictionary's lock: its items lie side by side, and
  // nothing the writer does changes the dictionary.
  constexpr int32_t kNotOwned = DICTIONARY_ENTRY_NOFREE | DICTIONARY_ENTRY_NOMESSAGES;
  {
    zub::DictionaryLock lock(d);
    const dictionary_item* items = d->items;
    const int32_t used = d->used;
    constexpr int32_t kAhead = 4;
    for (int32_t i = 0; i < used && i < kAhead; ++i) {
      const atom& v = zub::dictionary_item_value(items[i]);
      if (v.type == ATYPE_OBJECT) __builtin_prefetch(v.value.w_obj);
    }
    for (int32_t i = 0; i < used; ++i) {
      const dictionary_item& it = items[i];
      if (!it.key) continue;
      if (i + kAhead < used) {
        const atom& ahead = zub::dictionary_item_value(items[i + kAhead]);
        if (ahead.type == ATYPE_OBJECT) __builtin_prefetch(ahead.value.w_obj);
      }
      if (i + kAhead / 2 < used) {
        const dictionary_item& next = items[i + kAhead / 2];
        prefetch_inside(zub::dictionary_item_value(next),
                        (zub::dictionary_item_flags(next) & kNotOwned) == 0);
      }
      put_entry(x, it.key, &zub::dictionary_item_value(it),
                (zub::dictionary_item_flags(it) & kNotOwned) == 0);
    }
  }
  x->entrywritten = saved;
  --x->depth;
  put_char(x, '\n');
  put_indent(x);
  jsonwriter_put(x, "}\n", 2);
  --x->nesting;
}

void write_array(jsonwriter* x, atomarray* a) {
  if (!enter(x)) return;
  jsonwriter_put(x, "[ ", 2);
  ++x->depth;
  long count = 0;
  atom* atoms = nullptr;
  atomarray_getatoms(a, &count, &atoms);
  bool owned = (a->flags & ATOMARRAY_OWNS_OBJECTS) != 0;
  constexpr long kAhead = 8;
  for (long i = 0; i < count && i < kAhead; ++i)
    if (atoms[i].type == ATYPE_OBJECT) __builtin_prefetch(atoms[i].value.w_obj);
  for (long i = 0; i < count; ++i) {
    if (i + kAhead < count && atoms[i + kAhead].type == ATYPE_OBJECT)
      __builtin_prefetch(atoms[i + kAhead].value.w_obj);
    if (i + kAhead / 2 < count) prefetch_inside(atoms[i + kAhead / 2], owned);
    if (i) jsonwriter_put(x, ", ", 2);
    atom v = atoms[i];
    write_value(x, &v, owned);
  }
  --x->depth;
  jsonwriter_put(x, " ]", 2);
  --x->nesting;
}

// Every top-level call starts here: the output must still be the writer's live handle, and its
// size may have changed since the last call (a caller holding it may have resized it).
bool output_ready(jsonwriter* x) {
  if (!x || !x->output) return false;
  if (!zub::live_handles().is_live(x->output)) {
    x->output = nullptr;
    x->length = 0;
    x->capacity = 0;
    x->failed = 1;
    return false;
  }
  intptr_t size = sysmem_handlesize(x->output);
  x->capacity = size;
  if (x->length + 1 > size) {
    // The caller cut the handle below the text: what is left of it stays the text.
    x->length = size > 0 ? size - 1 : 0;
    if (size > 0) (*x->output)[x->length] = 0;
  }
  return size > 0;
}

// ---------------------------------------------------------------------------------------------
// The class

void* jsonwriter_creator(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  return jsonwriter_new();
}

// ---------------------------------------------------------------------------------------------
// The "yaml" bridge

struct Yaml {
  std::mutex lock;
  bool looked = false;
  void* obj = nullptr;
  method read = nullptr;
  method write = nullptr;
};
Yaml& yaml() {
  static Yaml y;
  return y;
}

// The yaml object and one of its functions, looked up on the first call.
bool yaml_function(bool reading, void** obj, method* fn) {
  Yaml& y = yaml();
  std::lock_guard<std::mutex> guard(y.lock);
  if (!y.looked) {
    y.looked = true;
    y.obj = object_new_typed(gensym("nobox"), gensym("yaml"), 0, nullptr);
    if (y.obj) {
      y.read = zgetfn(y.obj, gensym("dictionary_yamlread"));
      y.write = zgetfn(y.obj, gensym("dictionary_yamlwrite"));
    }
  }
  *obj = y.obj;
  *fn = reading ? y.read : y.write;
  return y.obj && *fn;
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Writer

namespace zub {

zubclass* jsonwriter_class() {
  jsonwriter_initclass();
  return g_writer_class.load(std::memory_order_acquire);
}

void jsonwriter_yaml_reset() {
  Yaml& y = yaml();
  void* obj = nullptr;
  {
    std::lock_guard<std::mutex> guard(y.lock);
    obj = y.obj;
    y.obj = nullptr;
    y.read = y.write = nullptr;
    y.looked = false;
  }
  if (obj) object_free(obj);
}

}  // namespace zub

void jsonwriter_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c =
        class_new("jsonwriter", zub::to_method(&jsonwriter_creator), zub::to_method(&jsonwriter_free),
                  long(sizeof(jsonwriter)), nullptr, ATYPE_CANT, 0);
    if (!c) return;
    zub::add_direct<&jsonwriter_writedictionary>(c, "writedictionary");
    zub::add_direct<&jsonwriter_writeatomarray>(c, "writeatomarray");
    zub::add_direct<&jsonwriter_writeatom>(c, "writeatom");
    zub::add_direct<&jsonwriter_getoutput>(c, "getoutput");
    zub::add_direct<&jsonwriter_detachoutput>(c, "detachoutput");
    class_register(gensym("nobox"), c);
    g_writer_class.store(c, std::memory_order_release);
  });
}

jsonwriter* jsonwriter_new(void) {
  zubclass* c = zub::jsonwriter_class();
  if (!c) return nullptr;
  char** h = sysmem_newhandle(1);
  if (!h) return nullptr;
  auto* x = static_cast<jsonwriter*>(object_alloc(c));
  if (!x) {
    sysmem_freehandle(h);
    return nullptr;
  }
  (*h)[0] = 0;
  x->depth = 0;
  x->output = h;
  x->length = 0;
  x->entrywritten = 0;
  x->detached = 0;
  x->capacity = 1;
  x->failed = 0;
  x->nesting = 0;
  x->toodeep = 0;
  return x;
}

void jsonwriter_free(jsonwriter* x) {
  if (!x) return;
  if (x->output && !x->detached) sysmem_freehandle(x->output);
  x->output = nullptr;
}

zub_err jsonwriter_writedictionary(jsonwriter* x, dictionary* d) {
  if (!d || !output_ready(x)) return ERR_GENERIC;
  bool outermost = x->nesting == 0;
  write_dictionary(x, d);
  return finish(x, outermost);
}

zub_err jsonwriter_writeatomarray(jsonwriter* x, atomarray* a) {
  if (!a || !output_ready(x)) return ERR_GENERIC;
  bool outermost = x->nesting == 0;
  write_array(x, a);
  return finish(x, outermost);
}

zub_err jsonwriter_writeatom(jsonwriter* x, const atom* a) {
  if (!a || !output_ready(x)) return ERR_GENERIC;
  bool outermost = x->nesting == 0;
  zub_err r = write_value(x, a);
  zub_err w = finish(x, outermost);
  return w ? w : r;
}

zub_err jsonwriter_getoutput(jsonwriter* x, char*** handle) {
  if (!x || !handle) return ERR_GENERIC;
  *handle = nullptr;
  if (!output_ready(x)) return ERR_GENERIC;
  if (x->capacity != x->length + 1 && sysmem_resizehandle(x->output, x->length + 1) == 0)
    x->capacity = x->length + 1;
  *handle = x->output;
  return ERR_NONE;
}

zub_err jsonwriter_detachoutput(jsonwriter* x, long detach) {
  if (!x) return ERR_GENERIC;
  x->detached = detach != 0;
  return ERR_NONE;
}

zub_err jsonwriter_write(jsonwriter* x, const char* text) {
  if (!text || !output_ready(x)) return ERR_GENERIC;
  return jsonwriter_put(x, text) ? ERR_NONE : ERR_GENERIC;
}

zub_err jsonwriter_writeindent(jsonwriter* x) {
  if (!output_ready(x)) return ERR_GENERIC;
  put_indent(x);
  return x->failed ? ERR_GENERIC : ERR_NONE;
}

void* jsonwriter_writeentry(dictionary_entry* entry, jsonwriter* x) {
  if (!entry || !x) return nullptr;
  atom v = entry->value;
  put_entry(x, entry->key, &v);
  return nullptr;
}

zub_err jsonwriter_writestring(jsonwriter* x, const char* text) {
  if (!output_ready(x)) return ERR_GENERIC;
  jsonwriter_put_string(x, nullptr, text);
  return x->failed ? ERR_GENERIC : ERR_NONE;
}

zub_err dictionary_read_yaml(const char* filename, int16_t path, dictionary** d) {
  void* obj = nullptr;
  method fn = nullptr;
  if (!yaml_function(true, &obj, &fn)) return ERR_GENERIC;
  const intptr_t words[8] = {reinterpret_cast<intptr_t>(filename),
                             intptr_t(path),
                             reinterpret_cast<intptr_t>(d),
                             0,
                             0,
                             0,
                             0,
                             0};
  return zub_err(zub::call_direct(fn, obj, words));
}

zub_err dictionary_write_yaml(dictionary* d, const char* filename, int16_t path) {
  void* obj = nullptr;
  method fn = nullptr;
  if (!yaml_function(false, &obj, &fn)) return ERR_GENERIC;
  const intptr_t words[8] = {reinterpret_cast<intptr_t>(d),
                             reinterpret_cast<intptr_t>(filename),
                             intptr_t(path),
                             0,
                             0,
                             0,
                             0,
                             0};
  return zub_err(zub::call_direct(fn, obj, words));
}
