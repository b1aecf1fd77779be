/*
 * Converts text between character encodings through iconv, guesses the encoding of unlabelled
 * bytes and measures UTF-8. Converter objects, one-shot calls and the two cached MacRoman
 * converters all open a handle with open_conversion and push their bytes through run_conversion;
 * they differ in who owns the handle and for how long. Converted text comes back in a new sysmem
 * block that the caller owns. charset_decodetext joins the halves: it guesses, converts to UTF-8
 * if needed and drops a byte-order mark.
 */
#include "kernel/runtime/charset.h"

#include <iconv.h>

#include <cinttypes>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"

namespace {

// The encoding names and the names the system converter may know them by, tried in order:
// the C library calls MacRoman "MACINTOSH", and some libraries lack "MS-ANSI".
struct Encoding {
  const char* name;
  const char* system[3];
};
// Plain "utf-16" is tied to big-endian, because iconv's own "UTF-16" leaves byte order and mark to
// the library. Unfilled places in system are null and get skipped.
constexpr Encoding kEncodings[] = {
    {"utf-8", {"UTF-8"}},
    {"utf-16", {"UTF-16BE"}},
    {"utf-16be", {"UTF-16BE"}},
    {"utf-16le", {"UTF-16LE"}},
    {"iso-8859-1", {"ISO-8859-1"}},
    {"us-ascii", {"US-ASCII"}},
    {"ms-ansi", {"MS-ANSI", "CP1252", "WINDOWS-1252"}},
    {"macroman", {"MACROMAN", "MACINTOSH"}},
    {"shift_jis", {"SHIFT_JIS", "SJIS"}},
};

// The comparison is exact, so "UTF-8" in capitals finds nothing.
const Encoding* find_encoding(const symbol* s) {
  if (!s || !s->name) return nullptr;
  for (const Encoding& e : kEncodings)
    if (std::strcmp(e.name, s->name) == 0) return &e;
  return nullptr;
}

// The system converter's three functions, taken once.
struct IconvFns {
  iconv_t (*open)(const char* to, const char* from);
  size_t (*convert)(iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft);
  int (*close)(iconv_t cd);
};
const IconvFns& iconv_fns() {
  static const IconvFns fns{&::iconv_open, &::iconv, &::iconv_close};
  return fns;
}

struct CharsetSymbols {
  symbol* utf8;
  symbol* utf16be;
  symbol* utf16le;
  symbol* binary;
  symbol* macroman;
};
// The static is built once even when several threads arrive together; later code compares these
// symbols by pointer.
const CharsetSymbols& charset_syms() {
  static const CharsetSymbols s = [] {
    for (const Encoding& e : kEncodings) gensym(e.name);
    gensym("convert");
    gensym("charset_converter");
    return CharsetSymbols{gensym("utf-8"), gensym("utf-16be"), gensym("utf-16le"), gensym("binary"),
                   gensym("macroman")};
  }();
  return s;
}

zubclass* g_converter_class = nullptr;

// An open conversion; what both the converter objects and the one-shot calls use.
struct Conversion {
  iconv_t cd = iconv_t(-1);
  const char* from = nullptr;
  const char* to = nullptr;
  bool is_open() const { return cd != iconv_t(-1); }
};

// Tries pairs of system names until iconv accepts one; from ms-ansi to macroman that is up to 3 x
// 2 = 6 attempts. On success c owns the handle, and the caller must close it or hand it on; on
// failure c is left as it was.
bool open_conversion(symbol* from, symbol* to, Conversion& c) {
  const Encoding* f = find_encoding(from);
  const Encoding* t = find_encoding(to);
  if (!f || !t) {
    error("charset: could not create new converter (bad or no character set supplied)");
    return false;
  }
  for (const char* fs : f->system) {
    for (const char* ts : t->system) {
      if (!fs || !ts) continue;
      // iconv_open takes the destination first.
      iconv_t cd = iconv_fns().open(ts, fs);
      if (cd != iconv_t(-1)) {
        c.cd = cd;
        c.from = fs;
        c.to = ts;
        return true;
      }
    }
  }
  error("charset: could not create new converter (error initializing converter)");
  return false;
}

// Resets the handle, so closing again does nothing.
void close_conversion(Conversion& c) {
  if (c.is_open()) iconv_fns().close(c.cd);
  c.cd = iconv_t(-1);
}

// Converts into a scratch block of worst-case size, then copies to a block of the exact length.
// out and outlength are written on success alone. Empty input is an error here, so a caller that
// accepts empty text must deal with it beforehand.
zub_err run_conversion(iconv_t cd, const char* in, long length, char** out, long* outlength) {
  if (!in || length <= 0 || !out || !outlength || cd == iconv_t(-1)) return ERR_GENERIC;
  // Every supported conversion needs at most four output bytes per input byte.
  if (size_t(length) > SIZE_MAX / 4) {
    error("charset: memory error allocating temporary character buffer");
    return ERR_OUT_OF_MEMORY;
  }
  const size_t room = size_t(length) * 4;
  char* work = static_cast<char*>(sysmem_newptr(room));
  if (!work) {
    error("charset: memory error allocating temporary character buffer");
    return ERR_OUT_OF_MEMORY;
  }
  const IconvFns& fns = iconv_fns();
  fns.convert(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start after earlier errors
  char* src = const_cast<char*>(in);
  size_t srcleft = size_t(length);
  char* dst = work;
  size_t dstleft = room;
  size_t r = fns.convert(cd, &src, &srcleft, &dst, &dstleft);
  // Stateful encodings end in their initial shift state.
  if (r == 0) r = fns.convert(cd, nullptr, nullptr, &dst, &dstleft);
  // A positive count fails too: it means iconv had to replace characters, and such a lossy result
  // is thrown away.
  if (r != 0) {
    // Failures answer (size_t)-1, shown as -1; a count of irreversible conversions as itself.
    error("charset: error %" PRId32 " converting character encodings", int32_t(r));
    sysmem_freeptr(work);
    return ERR_GENERIC;
  }
  const size_t produced = room - dstleft;
  char* result = static_cast<char*>(sysmem_newptr(produced ? produced : 1));
  if (!result) {
    error("charset: memory error allocating output character buffer");
    sysmem_freeptr(work);
    return ERR_OUT_OF_MEMORY;
  }
  std::memcpy(result, work, produced);
  sysmem_freeptr(work);
  *out = result;
  *outlength = long(produced);
  return ERR_NONE;
}

// The process's MacRoman converters, made on first use. A failed making is tried again at the
// next use. Each is used under its own lock: a conversion keeps state in its handle.
struct Cached {
  std::mutex mutex;
  Conversion conv;
};

// A negative length takes in the terminator, so the converted text ends in one as well; with an
// explicit length nothing is added. Opening happens under the lock, so two first users cannot both
// create the handle.
char* convert_cached(Cached& cache, symbol* from, symbol* to, const char* in, long length,
                     long* outlength) {
  if (outlength) *outlength = 0;
  if (!in) return nullptr;
  if (length < 0) length = long(std::strlen(in)) + 1;
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!cache.conv.is_open() && !open_conversion(from, to, cache.conv)) return nullptr;
  char* out = nullptr;
  long outlen = 0;
  if (run_conversion(cache.conv.cd, in, length, &out, &outlen) != ERR_NONE) return nullptr;
  if (outlength) *outlength = outlen;
  return out;
}

Cached& macroman_to_utf8() {
  static Cached c;
  return c;
}
Cached& utf8_to_macroman() {
  static Cached c;
  return c;
}

void* converter_new_method(symbol* from, symbol* to) {
  return charset_converter_new(from, to);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The converter class

void* charset_converter_new(symbol* from, symbol* to) {
  charset_init();
  Conversion c;
  if (!open_conversion(from, to, c)) return nullptr;
  // The conversion is opened first, so bad names fail before an object exists. Until the object
  // takes the handle over, it has to be closed by hand.
  auto* x = static_cast<t_charset_converter*>(object_alloc(g_converter_class));
  if (!x) {
    close_conversion(c);
    return nullptr;
  }
  x->handle = c.cd;
  x->from = c.from;
  x->to = c.to;
  return x;
}

void charset_converter_free(t_charset_converter* x) {
  if (!x) return;
  if (x->handle && x->handle != reinterpret_cast<void*>(iconv_t(-1)))
    iconv_fns().close(static_cast<iconv_t>(x->handle));
  x->handle = nullptr;
}

// The handle keeps conversion state and no lock is taken, so calls on one converter must not
// overlap. Unlike charset_convert, this adds no terminator.
zub_err charset_converter_convert(t_charset_converter* x, const char* in, long length, char** out,
                                  long* outlength) {
  if (!x || !x->handle || !x->from || !x->to) return ERR_GENERIC;
  return run_conversion(static_cast<iconv_t>(x->handle), in, length, out, outlength);
}

zub_err charset_convert(symbol* from, const char* in, long length, symbol* to, char** out,
                        long* outlength) {
  if (out) *out = nullptr;
  if (outlength) *outlength = 0;
  Conversion c;
  if (!open_conversion(from, to, c)) return ERR_GENERIC;
  char* text = nullptr;
  long len = 0;
  zub_err err = run_conversion(c.cd, in, length, &text, &len);
  close_conversion(c);
  if (err != ERR_NONE) return err;
  // Ends the text with a 0 byte that counts in the length, unless the input brought its own. From
  // us-ascii to utf-8, "ab" with length 2 gives 3 bytes, and so does length 3 with its terminator.
  if (len == 0 || text[len - 1] != 0) {
    char* longer = static_cast<char*>(sysmem_resizeptr(text, size_t(len) + 1));
    if (!longer) {
      error("charset: memory error allocating output character buffer");
      sysmem_freeptr(text);
      return ERR_OUT_OF_MEMORY;
    }
    text = longer;
    text[len++] = 0;
  }
  *out = text;
  *outlength = len;
  return ERR_NONE;
}

// ---------------------------------------------------------------------------------------------
// MacRoman

char* charset_macromantoutf8(const char* in, long length, long* outlength) {
  return convert_cached(macroman_to_utf8(), charset_syms().macroman, charset_syms().utf8, in, length, outlength);
}

char* charset_utf8tomacroman(const char* in, long length, long* outlength) {
  return convert_cached(utf8_to_macroman(), charset_syms().utf8, charset_syms().macroman, in, length, outlength);
}

// Any name with a byte from 0x80 up is taken to be MacRoman, since only the plain-ASCII answer is
// used. The empty name counts as ASCII and returns early, so run_conversion never sees length 0
// from here. When conversion fails, s itself comes back.
symbol* charset_macromantoutf8_sym(symbol* s) {
  if (!s || !s->name) return s;
  int32_t ascii = 0;
  charset_isvalidutf8(s->name, -1, &ascii);
  if (ascii) return s;
  long len = 0;
  char* text = charset_macromantoutf8(s->name, long(std::strlen(s->name)), &len);
  if (!text) return s;
  // The length passed in left out the terminator, so text has none and must be copied by length.
  std::string name(text, size_t(len));
  sysmem_freeptr(text);
  symbol* converted = gensym(name.c_str());
  return converted ? converted : s;
}

// ---------------------------------------------------------------------------------------------
// UTF-8

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Extra bytes after a lead byte: 1 for C2-DF, 2 for E0-EF, 3 for F0-F4, else 0 (the byte is a
// character by itself).
constexpr struct TrailTable {
  uint8_t n[256];
  constexpr TrailTable() : n() {
    for (int c = 0xC2; c <= 0xDF; ++c) n[c] = 1;
    for (int c = 0xE0; c <= 0xEF; ++c) n[c] = 2;
    for (int c = 0xF0; c <= 0xF4; ++c) n[c] = 3;
  }
} kTrail;
// The same by comparisons; faster where the result feeds arithmetic rather than a branch.
inline int trail_count(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 1;
  if (c >= 0xE0 && c <= 0xEF) return 2;
  if (c >= 0xF0 && c <= 0xF4) return 3;
  return 0;
}

inline uint64_t load64(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Subtracting 1 from a zero byte borrows and sets its top bit, while ~w discards bytes whose top
// bit was already set: 0x00 becomes 0xFF and counts, 0x61 becomes 0x60 and does not.
inline bool has_zero_byte(uint64_t w) {
  return ((w - 0x0101010101010101ull) & ~w & kHighBits);
}

// Validates n bytes that hold no terminator except perhaps the last one.
bool valid_utf8(const unsigned char* b, size_t n, bool& multibyte) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = b[i];
    if (c < 0x80) {
      // A 0 is accepted as the last byte, for callers that count the terminator. Earlier it makes
      // the text invalid, so the UTF-16 bytes 41 00 42 00 fail at the second one.
      if (c == 0) return i == n - 1;
      ++i;
      // Runs of plain ASCII without zero bytes go eight at a time.
      while (i + 8 <= n) {
        uint64_t w = load64(b + i);
        if ((w & kHighBits) || has_zero_byte(w)) break;
        i += 8;
      }
      continue;
    }
    int k = kTrail.n[c];
    // Rejects stray trail bytes and sequences cut off by the end: with n = 3, a C3 at i = 2 has k
    // = 1 and n - i = 1, so it fails. This has to precede the reads below.
    if (k == 0 || size_t(k) >= n - i) return false;
    // Zero just for bytes of the form 10xxxxxx: 0xA9 gives 0x80 ^ 0x80 = 0, 0x41 gives 0x40 ^ 0x80
    // = 0xC0.
    unsigned bad = (b[i + 1] & 0xC0) ^ 0x80;
    if (k > 1) bad |= (b[i + 2] & 0xC0) ^ 0x80;
    if (k > 2) bad |= (b[i + 3] & 0xC0) ^ 0x80;
    if (bad) return false;
    multibyte = true;
    i += size_t(k) + 1;
  }
  return true;
}

}  // namespace

// Empty text is valid and plain ASCII; invalid text leaves plainascii at 0.
int32_t charset_isvalidutf8(const char* bytes, long length, int32_t* plainascii) {
  if (plainascii) *plainascii = 0;
  if (!bytes) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  // Unbounded text ends at its terminator.
  size_t n = length < 0 ? std::strlen(bytes) : size_t(length);
  bool multibyte = false;
  if (!valid_utf8(b, n, multibyte)) return 0;
  if (plainascii) *plainascii = multibyte ? 0 : 1;
  return 1;
}

// Valid UTF-8 is tested first, then a byte-order mark, then the position of zero bytes. The answer
// macroman is what is left over, not something recognised. A negative length measures up to the
// first 0 byte, so UTF-16 text needs its length given.
symbol* charset_whichencoding(const char* bytes, long length, int32_t* plainascii) {
  const CharsetSymbols& s = charset_syms();
  if (plainascii) *plainascii = 0;
  if (!bytes) return s.binary;
  if (length < 0) length = long(std::strlen(bytes));
  if (charset_isvalidutf8(bytes, length, plainascii)) return s.utf8;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  if (length >= 2) {
    // FE and FF cannot occur in valid UTF-8, so text with either mark gets past the test above.
    if (b[0] == 0xFE && b[1] == 0xFF) return s.utf16be;
    if (b[0] == 0xFF && b[1] == 0xFE) return s.utf16le;
  }
  // Pairs of bytes from the start, leaving a short tail (where a terminator may sit) unread.
  const long limit = length <= 40 ? length / 10 : (length / 10 > 10 ? length / 10 : 10);
  long i = 0;
  bool little = false, big = false;
  // The letter A is 41 00 in little-endian and 00 41 in big-endian. A pair of zeros, or both
  // orders in one text, ends the search as binary.
  while (length - i > limit && length - i >= 2) {
    unsigned char lo = b[i], hi = b[i + 1];
    if (!lo && !hi) return s.binary;
    if (lo && !hi) little = true;
    if (!lo && hi) big = true;
    if (little && big) return s.binary;
    i += 2;
  }
  // Text of characters below U+0100 in UTF-16 without a byte-order mark: its zero bytes all
  // fall on one side of each pair.
  if ((little || big) && length % 2 == 0) return little ? s.utf16le : s.utf16be;
  const long unread = length - i;
  if (std::memchr(b, 0, size_t(unread))) return s.binary;
  return s.macroman;
}

// Counts without validating: a byte that leads nothing is one character, and so is a sequence cut
// short by the end. E2 82 alone has k = 2 but left = 1, so i moves by 2 and count by 1.
long charset_utf8_count(const char* utf8, long* bytecount) {
  if (bytecount) *bytecount = 0;
  if (!utf8) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(utf8);
  const size_t n = std::strlen(utf8);
  size_t i = 0;
  long count = 0;
  while (i < n) {
    unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      ++count;
      // n comes from strlen, so no zero can lie in these eight bytes and the high bits alone
      // decide.
      while (i + 8 <= n && !(load64(b + i) & kHighBits)) {
        i += 8;
        count += 8;
      }
      continue;
    }
    size_t k = size_t(trail_count(c));
    size_t left = n - i - 1;
    i += 1 + (k < left ? k : left);
    ++count;
  }
  if (bytecount) *bytecount = long(n);
  return count;
}

// Forward steps stop at the terminator, so too large an offset answers the end of the text.
// Backward steps know no start: the caller must have that many characters before the pointer, and
// byteoffset comes out negative. In C3 A9 61, offset 1 gives 2; from the 61, offset -1 gives -2.
char* charset_utf8_offset(const char* utf8, long offset, long* byteoffset) {
  if (byteoffset) *byteoffset = 0;
  if (!utf8) return nullptr;
  const auto* start = reinterpret_cast<const unsigned char*>(utf8);
  const unsigned char* p = start;
  if (offset >= 0) {
    for (long c = 0; c < offset && *p; ++c) {
      int k = trail_count(*p++);
      while (k-- > 0 && *p) ++p;
    }
  } else {
    for (long c = 0; c > offset; --c) {
      do {
        --p;
      } while ((*p & 0xC0) == 0x80);
    }
  }
  if (byteoffset) *byteoffset = long(p - start);
  return const_cast<char*>(reinterpret_cast<const char*>(p));
}

// dest needs room for three bytes per input byte plus the terminator. Bytes from 0x7F up are
// encoded one by one, so C3 A9 becomes %C3%A9, while & + / = ? pass unchanged.
zub_err charset_urlencode(const char* text, char* dest) {
  if (!text || !dest) return ERR_GENERIC;
  static const char hex[] = "0123456789ABCDEF";
  char* o = dest;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    // c is never 0 inside the loop, which matters because strchr would find the terminator of its
    // list.
    bool encode = c < 0x20 || c >= 0x7F || std::strchr(" \"#%'():<>[\\]^{|}~", c);
    if (encode) {
      *o++ = '%';
      *o++ = hex[c >> 4];
      *o++ = hex[c & 15];
    } else {
      *o++ = char(c);
    }
  }
  *o = 0;
  return ERR_NONE;
}

uint16_t* charset_utf8tounicode(const char* text, long* outlength) {
  return UTF8ToUnicode(text, outlength);
}

char* charset_unicodetoutf8(const uint16_t* text, long length, long* outlength) {
  return UnicodeToUTF8(text, length, outlength);
}

// ---------------------------------------------------------------------------------------------
// Start-up and text files

void charset_init() {
  static std::once_flag once;
  // Later callers wait here until the first run has finished, so g_converter_class is settled once
  // charset_init returns.
  std::call_once(once, [] {
    charset_syms();
    iconv_fns();
    zubclass* c =
        class_new("charset_converter", zub::to_method(&converter_new_method),
                  zub::to_method(&charset_converter_free), long(sizeof(t_charset_converter)),
                  nullptr, ATYPE_SYMBOL, ATYPE_SYMBOL, 0);
    if (!c) return;
    class_addmethod(c, zub::direct_method<&charset_converter_convert>(), "convert", ATYPE_CANT, 0);
    class_register(gensym("nobox"), c);
    g_converter_class = c;
  });
}

namespace zub {

// Accepts empty text, which counts as UTF-8 and gives a lone terminator with length 0. Binary data
// and failed conversions answer ERR_GENERIC.
zub_err charset_decodetext(const char* bytes, long length, char** out, long* outlength) {
  if (!out || !outlength) return ERR_GENERIC;
  *out = nullptr;
  *outlength = 0;
  if (!bytes || length < 0) return ERR_GENERIC;
  const CharsetSymbols& s = charset_syms();
  symbol* enc = charset_whichencoding(bytes, length, nullptr);
  if (enc == s.binary) return ERR_GENERIC;
  const char* text = bytes;
  long len = length;
  char* converted = nullptr;
  if (enc != s.utf8) {
    Conversion c;
    if (!open_conversion(enc, s.utf8, c)) return ERR_GENERIC;
    zub_err err = run_conversion(c.cd, bytes, length, &converted, &len);
    close_conversion(c);
    if (err != ERR_NONE) return ERR_GENERIC;
    text = converted;
  }
  // The byte-order mark is a marker of the file, not part of its text.
  long skip = (len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
  // The mark is looked for after the conversion, so a UTF-16 one is caught too, having become EF
  // BB BF. The extra byte is the terminator, which outlength leaves out.
  char* result = static_cast<char*>(sysmem_newptr(size_t(len - skip) + 1));
  if (result) {
    std::memcpy(result, text + skip, size_t(len - skip));
    result[len - skip] = 0;
  }
  if (converted) sysmem_freeptr(converted);
  if (!result) return ERR_OUT_OF_MEMORY;
  *out = result;
  *outlength = len - skip;
  return ERR_NONE;
}

}  // namespace zub
