#include "kernel/runtime/atomtext.h"

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"

namespace {

std::atomic<int32_t> g_oldlexer{0};

// The C locale's white space below 0x80: blank, tab, line feed, vertical tab, form feed,
// carriage return. Bytes from 0x80 up are never white space, whatever the locale says.
inline bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool atomtext_is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
inline bool is_xdigit(unsigned char c) {
  return atomtext_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Number and float conversions never depend on the process's locale: a decimal comma set by
// a toolkit must not change how message text reads or prints.
locale_t atomtext_c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

enum class Num { none, dec_long, hex_long, dec_float, hex_float };

// What the lexer makes of a finished token, when it is a number.
Num atomtext_classify(const char* t, size_t n) {
  if (n == 0) return Num::none;
  if (n >= 2 && t[0] == '0' && t[1] == 'x') {
    size_t digits = 0, dots = 0;
    for (size_t i = 2; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      if (is_xdigit(c))
        ++digits;
      else if (c == '.')
        ++dots;
      else
        return Num::none;
    }
    if (dots == 0) return digits ? Num::hex_long : Num::none;
    return dots == 1 ? Num::hex_float : Num::none;
  }
  size_t digits = 0, dots = 0;
  for (size_t i = (t[0] == '-') ? 1 : 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (atomtext_is_digit(c))
      ++digits;
    else if (c == '.')
      ++dots;
    else
      return Num::none;
  }
  if (dots == 0) return digits ? Num::dec_long : Num::none;
  return (dots == 1 && n > 1) ? Num::dec_float : Num::none;
}

// Decimal integers beyond 32 bits saturate, as a 32-bit strtol would.
int32_t parse_dec_long(const char* t, size_t n) {
  bool neg = t[0] == '-';
  int64_t v = 0;
  for (size_t i = neg ? 1 : 0; i < n; ++i) {
    v = v * 10 + (t[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) break;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

// Hexadecimal integers are bit patterns: 0xFFFFFFFF is -1; longer ones saturate to all ones.
int32_t parse_hex_long(const char* t, size_t n) {
  uint64_t v = 0;
  for (size_t i = 2; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    unsigned d = atomtext_is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    v = v * 16 + d;
    if (v > UINT32_MAX) {
      v = UINT32_MAX;
      break;
    }
  }
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// A decimal token of at most seven digits: its digits as a whole number and the power of ten
// of its decimals are both exact floats, so one float division rounds their quotient once, to
// the nearest float, which is what the standard conversion answers. False for any other token.
bool short_decimal(const char* t, size_t n, float* f) {
  static constexpr float kPow10[8] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  const bool negative = n > 0 && t[0] == '-';
  uint32_t digits = 0, count = 0, places = 0;
  bool point = false;
  for (size_t i = negative ? 1 : 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (atomtext_is_digit(c)) {
      if (++count > 7) return false;
      digits = digits * 10 + (c - '0');
      if (point) ++places;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  const float v = float(digits) / kPow10[places];
  *f = negative ? -v : v;
  return true;
}

// The standard conversion; a token without digits ("-.") gets 0.
float parse_float(const char* t, size_t n, bool hex) {
  float f = 0.0f;
  if (!hex && short_decimal(t, n, &f)) return f;
  if (!hex) {
    auto r = std::from_chars(t, t + n, f);
    if (r.ec == std::errc() && r.ptr == t + n) return f;
  }
  char* end = nullptr;
  f = strtof_l(t, &end, atomtext_c_locale());
  return end == t ? 0.0f : f;
}

// The symbols of words read lately, kept by each thread: the texts of many boxes of a class
// repeat the same words. A word's symbol is kept only when its name is exactly the word (a name
// gensym shortens is not), and never for a word in the form of the symbol context ("---"
// first), whose symbol depends on the context in use. Symbols are never freed.
constexpr size_t kWordPlaces = 32;
thread_local symbol* t_words[kWordPlaces];

symbol* word_symbol(const char* token, size_t len) {
  if (len == 0 || (len >= 3 && token[0] == '-' && token[1] == '-' && token[2] == '-'))
    return gensym(token);
  symbol*& known = t_words[(len * 31 + static_cast<unsigned char>(token[0]) * 7 +
                            static_cast<unsigned char>(token[len - 1])) %
                           kWordPlaces];
  if (known && std::strcmp(known->name, token) == 0) return known;
  symbol* s = gensym(token);
  if (s && s->name && std::strcmp(s->name, token) == 0) known = s;
  return s;
}

// The atom a finished token stands for: dollar forms, numbers, else a symbol.
void token_to_atom(const char* token, size_t len, bool dollar, atom* out) {
  if (dollar && len >= 2 && atomtext_is_digit(static_cast<unsigned char>(token[1]))) {
    if (len == 2) {
      out->type = ATYPE_DOLLAR;
      out->value.w_long = token[1] - '0';
      return;
    }
    if (token[2] < '1' || token[2] > '9') {
      out->type = ATYPE_DOLLSYM;
      out->value.w_sym = gensym(token + 1);
      return;
    }
  }
  switch (atomtext_classify(token, len)) {
    case Num::dec_long:
      out->type = ATYPE_LONG;
      out->value.w_long = parse_dec_long(token, len);
      return;
    case Num::hex_long:
      out->type = ATYPE_LONG;
      out->value.w_long = parse_hex_long(token, len);
      return;
    case Num::dec_float:
      out->type = ATYPE_FLOAT;
      out->value.w_float = parse_float(token, len, false);
      return;
    case Num::hex_float:
      out->type = ATYPE_FLOAT;
      out->value.w_float = parse_float(token, len, true);
      return;
    case Num::none:
      break;
  }
  out->type = ATYPE_SYMBOL;
  out->value.w_sym = word_symbol(token, len);
}

void set_separator(atom* out, uint16_t type) {
  out->type = type;
  out->value.w_long = 0;
}

// The part of the caller's text the lexers may read: [0, end). A zero byte ends the text as
// well, so that a terminator counted into the length reads as nothing.
struct AtomtextText {
  const unsigned char* s;
  int32_t end;
  bool at_end(int32_t p) const { return p >= end || s[p] == 0; }
};

// Skips white space; false (and the position at the end) when the text ends.
[[gnu::always_inline]] inline bool skip_space(const AtomtextText& t, int32_t& p) {
  while (!t.at_end(p) && is_space(t.s[p])) ++p;
  return !t.at_end(p);
}

bool lexer_args_ok(char* token, char** text, int32_t* pos, atom* out) {
  if (token) token[0] = 0;
  return token && text && *text && pos && out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lexers

namespace {

// The characters that end a run of plain characters in a token (see lex_one), as bits below 64:
// the zero byte, white space, the quote and each separator that separates.
uint64_t run_stops(bool semi_sep, bool comma_sep) {
  uint64_t stop = (uint64_t(1) << 0) | (uint64_t(0x1F) << '\t') | (uint64_t(1) << ' ') |
                  (uint64_t(1) << '"');
  if (semi_sep) stop |= uint64_t(1) << ';';
  if (comma_sep) stop |= uint64_t(1) << ',';
  return stop;
}

// One atom of the text from position p, which moves past what was read: false at the end of
// the text. Every caller of the current lexer, one atom a call or a whole text, reads through
// this one body; `stop` is run_stops of the two flags.
[[gnu::always_inline]] inline bool lex_one(const AtomtextText& t, int32_t& p, char* token, atom* out,
                                           bool semi_sep, bool comma_sep, uint64_t stop) {
  token[0] = 0;
  if (!skip_space(t, p)) {
    p = t.end;
    return false;
  }
  const unsigned char first = t.s[p];
  if ((first == ';' && semi_sep) || (first == ',' && comma_sep)) {
    set_separator(out, first == ';' ? ATYPE_SEMICOLON : ATYPE_COMMA);
    ++p;
    return true;
  }

  size_t len = 0;
  {
    // Most tokens are a run of plain characters (no blank, quote, backslash or separator): the
    // run is copied with one test a character, and the loop below takes over from the first
    // character that is not plain, exactly where it would have stopped copying them one by one.
    const int64_t limit = std::min<int64_t>(t.end, int64_t(p) + ATOMTEXT_TOKEN_MAX);
    int32_t q = p;
    while (q < limit) {
      const unsigned char c = t.s[q];
      if (c < 64 ? (stop >> c) & 1 : c == '\\') break;
      token[len++] = char(c);
      ++q;
    }
    p = q;
  }
  bool in_quotes = false, quoted = false;
  // Inside quotes the token keeps its first ATOMTEXT_TOKEN_MAX characters and drops the rest
  // up to the closing quote; outside quotes the limit ends the token.
  auto store = [&](unsigned char c) {
    if (len < size_t(ATOMTEXT_TOKEN_MAX)) token[len++] = char(c);
  };
  while (!t.at_end(p)) {
    unsigned char c = t.s[p];
    if (!in_quotes && ((c == ';' && semi_sep) || (c == ',' && comma_sep) || is_space(c) ||
                       len >= size_t(ATOMTEXT_TOKEN_MAX)))
      break;
    if (c == '\\') {
      ++p;
      if (t.at_end(p)) break;
      store(t.s[p++]);
      continue;
    }
    if (c == '"') {
      in_quotes = !in_quotes;
      if (!in_quotes) quoted = true;
      ++p;
      continue;
    }
    store(c);
    ++p;
  }
  token[len] = 0;
  if (quoted) {
    out->type = ATYPE_SYMBOL;
    out->value.w_sym = gensym(token);
    return true;
  }
  if (len == 0) return false;
  token_to_atom(token, len, first == '$', out);
  return true;
}

}  // namespace

int32_t readatom_new_flags(char* token, char** text, int32_t* pos, int32_t length, atom* out,
                           int32_t flags) {
  if (!lexer_args_ok(token, text, pos, out)) return 0;
  AtomtextText t{reinterpret_cast<const unsigned char*>(*text), length < 0 ? 0 : length};
  int32_t p = *pos < 0 ? 0 : *pos;
  const bool semi_sep = !(flags & LEXFLAG_SEMI_ORDINARY);
  const bool comma_sep = !(flags & LEXFLAG_COMMA_ORDINARY);
  const bool read =
      lex_one(t, p, token, out, semi_sep, comma_sep, run_stops(semi_sep, comma_sep));
  *pos = p;
  return read ? 1 : 0;
}

int32_t readatom_old(char* token, char** text, int32_t* pos, int32_t length, atom* out) {
  if (!lexer_args_ok(token, text, pos, out)) return 0;
  AtomtextText t{reinterpret_cast<const unsigned char*>(*text), length < 0 ? 0 : length};
  int32_t p = *pos < 0 ? 0 : *pos;
  if (!skip_space(t, p)) {
    *pos = t.end;
    return 0;
  }
  const unsigned char first = t.s[p];
  if (first == ';' || first == ',') {
    set_separator(out, first == ';' ? ATYPE_SEMICOLON : ATYPE_COMMA);
    *pos = p + 1;
    return 1;
  }

  const size_t max = size_t(ATOMTEXT_TOKEN_MAX);
  size_t len = 0;
  bool in_quotes = false;
  bool put_back = false;      // some pair of quotes was put back into the token
  bool space_inside = false;  // white space since the last opening quote
  bool after_open = false;    // the last character used was an opening quote
  size_t open_at = 0;         // where the text after the opening quote starts
  bool ended_by_limit_or_sep = false;
  while (!t.at_end(p)) {
    unsigned char c = t.s[p];
    if (c == ';' || c == ',' || len >= max) {
      ended_by_limit_or_sep = true;
      break;
    }
    if (!in_quotes && is_space(c)) break;
    if (c == '\\') {
      ++p;
      if (t.at_end(p)) break;
      token[len++] = char(t.s[p++]);
      after_open = false;
      continue;
    }
    if (c == '"') {
      ++p;
      if (!in_quotes) {
        in_quotes = true;
        space_inside = false;
        open_at = len;
        after_open = true;
        continue;
      }
      in_quotes = false;
      after_open = false;
      // A quoted word without white space keeps its quotes; one with white space is the text
      // between them. Quotes that no longer fit are dropped.
      if (!space_inside && len + 2 <= max) {
        std::memmove(token + open_at + 1, token + open_at, len - open_at);
        token[open_at] = '"';
        len += 1;
        token[len++] = '"';
        put_back = true;
      }
      continue;
    }
    if (in_quotes && is_space(c)) space_inside = true;
    token[len++] = char(c);
    after_open = false;
    ++p;
  }
  if (in_quotes && ended_by_limit_or_sep && !put_back && after_open && len < max)
    token[len++] = ' ';
  token[len] = 0;
  *pos = p;
  if (len == 0) return 0;
  token_to_atom(token, len, first == '$', out);
  return 1;
}

int32_t readatom_flags(char* token, char** text, int32_t* pos, int32_t length, atom* out,
                       int32_t flags) {
  if (g_oldlexer.load(std::memory_order_relaxed))
    return readatom_old(token, text, pos, length, out);
  return readatom_new_flags(token, text, pos, length, out, flags);
}

int32_t readatom(char* token, char** text, int32_t* pos, int32_t length, atom* out) {
  return readatom_flags(token, text, pos, length, out, 0);
}

namespace zub {

int32_t readatoms_flags(char* token, char** text, int32_t* pos, int32_t length, atom* out,
                        int32_t room, int32_t flags) {
  if (room <= 0) return 0;
  if (g_oldlexer.load(std::memory_order_relaxed)) {
    int32_t n = 0;
    while (n < room && readatom_old(token, text, pos, length, &out[n])) ++n;
    return n;
  }
  if (!lexer_args_ok(token, text, pos, out)) return 0;
  AtomtextText t{reinterpret_cast<const unsigned char*>(*text), length < 0 ? 0 : length};
  int32_t p = *pos < 0 ? 0 : *pos;
  const bool semi_sep = !(flags & LEXFLAG_SEMI_ORDINARY);
  const bool comma_sep = !(flags & LEXFLAG_COMMA_ORDINARY);
  const uint64_t stop = run_stops(semi_sep, comma_sep);
  int32_t n = 0;
  while (n < room && lex_one(t, p, token, &out[n], semi_sep, comma_sep, stop)) ++n;
  *pos = p;
  return n;
}

}  // namespace zub

int32_t cmdlex_setoldreadatom(int32_t on) {
  return g_oldlexer.exchange(on ? 1 : 0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Escaping and quoting

namespace {

inline bool needs_escape(unsigned char c, int32_t flags) {
  return c == '"' || c == '\\' || (c == ';' && !(flags & LEXFLAG_SEMI_ORDINARY)) ||
         (c == ',' && !(flags & LEXFLAG_COMMA_ORDINARY));
}

inline bool starts_with_dollar_digit(const char* name) {
  return name[0] == '$' && name[1] >= '1' && name[1] <= '9';
}

// Appends the escaped form of the name to out and answers whether it differs from the name.
// At most ATOMTEXT_TOKEN_MAX characters are written; an escape pair is never split.
bool escape_name(std::string& out, const char* name, int32_t flags) {
  if (!name || !name[0]) return false;
  const size_t max = size_t(ATOMTEXT_TOKEN_MAX);
  const size_t base = out.size();
  size_t i = 0;
  if (starts_with_dollar_digit(name)) {
    // Without the backslash the word would read back as an argument reference. The rest is
    // escaped as any name is, so that a ";" or "," inside still reads back as part of it.
    out.push_back('\\');
    out.push_back('$');
    i = 1;
  } else {
    const char* c = name;
    while (*c && !needs_escape(static_cast<unsigned char>(*c), flags)) ++c;
    if (!*c) return false;
  }
  for (; name[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    size_t need = needs_escape(c, flags) ? 2 : 1;
    if (out.size() - base + need > max) break;
    if (need == 2) out.push_back('\\');
    out.push_back(char(c));
  }
  return true;
}

// Whether escaped text would read as a decimal number: "-" first or not, then only digits and
// at most one ".", with at least one digit. "-." reads as a number too.
bool reads_as_decimal(std::string_view s) {
  if (s == "-.") return true;
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (; i < s.size(); ++i) {
    if (atomtext_is_digit(static_cast<unsigned char>(s[i])))
      ++digits;
    else if (s[i] == '.')
      ++dots;
    else
      return false;
  }
  return digits > 0 && dots <= 1;
}

// Whether a name of `n` characters reads as a decimal number, so that it needs quotes to print
// as a name: only one starting with a digit, "-" or "." can, so most names skip the second look.
bool decimal_shaped(const char* name, size_t n) {
  const unsigned char first = static_cast<unsigned char>(name[0]);
  if (!atomtext_is_digit(first) && first != '-' && first != '.') return false;
  return reads_as_decimal(std::string_view(name, n));
}

// Quotes escaped text in place (from `start` on) when it holds a blank or reads as a number.
// Between the quotes only escaped backslashes and quotes keep their backslash; the text there
// is cut at ATOMTEXT_TOKEN_MAX - 2 characters without splitting an escape pair.
void requote_string(std::string& s, size_t start) {
  std::string_view text(s.data() + start, s.size() - start);
  if (text.find(' ') == std::string_view::npos && !reads_as_decimal(text)) return;
  const size_t max = size_t(ATOMTEXT_TOKEN_MAX) - 2;
  std::string inner;
  inner.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) break;  // a backslash at the very end escapes nothing
      char next = text[++i];
      if (next == '\\' || next == '"') {
        if (inner.size() + 2 > max) break;
        inner.push_back('\\');
      } else if (inner.size() + 1 > max) {
        break;
      }
      inner.push_back(next);
      continue;
    }
    if (inner.size() + 1 > max) break;
    inner.push_back(c);
  }
  s.resize(start);
  s.push_back('"');
  s += inner;
  s.push_back('"');
}

// The characters below 64 that keep a name from printing as itself (see prints_as_itself): the
// blank, the double quote, and the separators the lexer flags leave as separators. The one such
// character from 64 up is the backslash.
uint64_t special_below_64(int32_t flags) {
  uint64_t m = (uint64_t(1) << ' ') | (uint64_t(1) << '"');
  if (!(flags & LEXFLAG_SEMI_ORDINARY)) m |= uint64_t(1) << ';';
  if (!(flags & LEXFLAG_COMMA_ORDINARY)) m |= uint64_t(1) << ',';
  return m;
}

// Whether the name prints as itself (see prints_as_itself) and is the first bytes of the text
// (`left` of them), in one look at each character; `*len` is its length when it is.
bool symbol_prints_as(const char* name, const char* text, size_t left, uint64_t special,
                      size_t* len) {
  if (!name[0] || starts_with_dollar_digit(name)) return false;
  size_t n = 0;
  for (; name[n]; ++n) {
    const unsigned char c = static_cast<unsigned char>(name[n]);
    if (n >= left || static_cast<unsigned char>(text[n]) != c) return false;
    if (c < 64 ? (special >> c) & 1 : c == '\\') return false;
  }
  if (n >= size_t(ATOMTEXT_TOKEN_MAX)) return false;
  if (decimal_shaped(name, n)) return false;
  *len = n;
  return true;
}

// Whether a name prints as itself: shorter than the token limit, not empty, not "$1".."$9",
// without a character that needs a backslash, without a blank and not reading as a decimal
// number (either needs quotes). One look at each character, where escaping and quoting take
// three. `*len` is its length when it does: the name read against itself.
bool prints_as_itself(const char* name, int32_t flags, size_t* len) {
  return symbol_prints_as(name, name, SIZE_MAX, special_below_64(flags), len);
}

// The printed token of a symbol: escaped, then quoted when needed.
void symbol_token(std::string& out, const char* name, int32_t flags) {
  if (!name) return;
  size_t len = 0;
  if (prints_as_itself(name, flags, &len)) {
    out.append(name, len);
    return;
  }
  const size_t start = out.size();
  if (!escape_name(out, name, flags)) {
    out.append(name, strnlen(name, size_t(ATOMTEXT_TOKEN_MAX)));
  }
  requote_string(out, start);
}

void atomtext_copy_out(const std::string& s, char* out, size_t size) {
  size_t n = s.size() < size ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
}

}  // namespace

int32_t slash_flags(char* out, const char* name, int32_t flags) {
  if (!out) return 0;
  out[0] = 0;
  std::string s;
  if (!escape_name(s, name, flags)) return 0;
  atomtext_copy_out(s, out, size_t(ATOMTEXT_TOKEN_SIZE));
  return 1;
}

int32_t slash(char* out, const char* name) {
  return slash_flags(out, name, 0);
}

void unslash(atom_word* value) {
  if (!value || !value->w_sym || !value->w_sym->name) return;
  const char* name = value->w_sym->name;
  if (!std::strchr(name, '\\')) return;
  std::string plain;
  for (const char* c = name; *c; ++c) {
    if (*c == '\\') {
      if (!c[1]) break;
      ++c;
    }
    plain.push_back(*c);
  }
  if (symbol* s = gensym(plain.c_str())) value->w_sym = s;
}

void requote(char* text) {
  if (!text) return;
  const std::string before(text, strnlen(text, size_t(ATOMTEXT_TOKEN_MAX)));
  std::string s = before;
  requote_string(s, 0);
  if (s != before) atomtext_copy_out(s, text, size_t(ATOMTEXT_TOKEN_SIZE));
}

// ---------------------------------------------------------------------------------------------
// Printed floats

int32_t correctfloat(char* d) {
  if (!d) return 0;
  // Digits past the end of a short text read as the terminator and match no rule.
  char d0 = d[0];
  char d1 = d0 ? d[1] : 0;
  char d2 = d1 ? d[2] : 0;
  char d3 = d2 ? d[3] : 0;
  if (d0 == '9' && d1 == '9' && d2 == '9') return 1;
  if (d1 == '9' && d2 == '9') {
    d[0] = char(d0 + 1);
    d[1] = 0;
  } else if (d2 == '9' && (d3 == '8' || d3 == '9') && d1 != '9') {
    d[1] = char(d1 + 1);
    d[2] = 0;
  } else if (d2 == '0' && d3 == '0' && d1 != '0') {
    d[2] = 0;
  } else if (d1 == '0' && d2 == '0' && d0 != '0') {
    d[1] = 0;
  } else if (d0 == '0' && d1 == '0' && d2 == '0') {
    d[0] = 0;
  }
  return 0;
}

void incrementintegerpart(char* text, int32_t step) {
  if (!text) return;
  char digits[256];
  size_t n = 0;
  while (n < 255 && text[n] && text[n] != '.') {
    digits[n] = text[n];
    ++n;
  }
  digits[n] = 0;
  long long v = std::strtoll(digits, nullptr, 10);
  if ((step > 0 && v > LLONG_MAX - step) || (step < 0 && v < LLONG_MIN - step)) return;
  char result[32];
  auto r = std::to_chars(result, result + sizeof result - 1, v + step);
  *r.ptr++ = '.';
  size_t len = size_t(r.ptr - result);
  // The new text replaces the old one only where it fits.
  if (len > std::strlen(text)) return;
  std::memcpy(text, result, len);
  text[len] = 0;
}

void eatzeros(char* text, int32_t intpart) {
  if (!text) return;
  char* dot = std::strchr(text, '.');
  if (!dot) return;
  size_t n = std::strlen(text);
  const size_t after = size_t(dot - text) + 1;
  while (n > after && text[n - 1] == '0') text[--n] = 0;
  if ((intpart >= 2 || intpart <= -2) && n - after >= 5) {
    if (correctfloat(dot + 1)) incrementintegerpart(text, intpart > 0 ? 1 : -1);
  }
}

namespace {

// "%.6f" of a value that is a whole number of 64ths below 2^24 in size, which most floats of
// box texts and documents are (coordinates, sizes, halves): 1/64 is 0.015625, so six places
// hold such a value exactly and no rounding is needed. Answers 0 for any other value.
size_t format_sixty_fourths(char* buf, size_t size, double v) {
  const double scaled = v * 64.0;  // exact: a power of two
  if (!(std::fabs(v) < 16777216.0) || scaled != std::trunc(scaled) || size < 40) return 0;
  const uint64_t k = uint64_t(std::fabs(scaled));
  char* p = buf;
  if (std::signbit(v)) *p++ = '-';
  p = std::to_chars(p, buf + size - 8, k / 64).ptr;
  *p++ = '.';
  uint32_t frac = uint32_t(k % 64) * 15625u;  // millionths
  for (int i = 5; i >= 0; --i) {
    p[i] = char('0' + frac % 10);
    frac /= 10;
  }
  p += 6;
  *p = 0;
  return size_t(p - buf);
}

// "%.Nf" of the value, whatever the locale.
size_t format_fixed(char* buf, size_t size, double v, int places) {
  if (places == 6)
    if (size_t n = format_sixty_fourths(buf, size, v)) return n;
  auto r = std::to_chars(buf, buf + size - 1, v, std::chars_format::fixed, places);
  *r.ptr = 0;
  return size_t(r.ptr - buf);
}

int32_t integer_part(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

void append_long(std::string& out, int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A float as message text prints it: "%f", trimmed and corrected.
void append_printed_float(std::string& out, float v) {
  char buf[64];
  size_t n = format_fixed(buf, sizeof buf, double(v), 6);
  const int32_t intpart = integer_part(v);
  // Trimmed here with the length known: eatzeros does the same, measuring the text twice.
  // A value whose digits it may correct is left to it.
  if (const char* dot = static_cast<const char*>(std::memchr(buf, '.', n))) {
    const size_t after = size_t(dot - buf) + 1;
    while (n > after && buf[n - 1] == '0') --n;
    if ((intpart >= 2 || intpart <= -2) && n - after >= 5) {
      buf[n] = 0;
      eatzeros(buf, intpart);
      out += buf;
      return;
    }
  }
  out.append(buf, n);
}

symbol* atom_symbol(const atom& a) {
  return a.value.w_sym;
}

const char* class_name(object* o) {
  symbol* s = object_classname(o);
  return s && s->name ? s->name : "";
}

// The plain text of one atom (appendatom without the limit).
void plain_text(std::string& out, const atom* a) {
  switch (a->type) {
    case ATYPE_LONG:
      append_long(out, a->value.w_long);
      out.push_back(' ');
      break;
    case ATYPE_FLOAT: {
      char buf[64];
      format_fixed(buf, sizeof buf, double(a->value.w_float), 6);
      out += buf;
      out.push_back(' ');
      break;
    }
    case ATYPE_SYMBOL:
      if (a->value.w_sym && a->value.w_sym->name) {
        out += a->value.w_sym->name;
        out.push_back(' ');
      }
      break;
    case ATYPE_OBJECT:
      out += class_name(a->value.w_obj);
      out.push_back(' ');
      break;
    case ATYPE_DOLLAR:
      out.push_back('$');
      append_long(out, a->value.w_long);
      out.push_back(' ');
      break;
    case ATYPE_DOLLSYM:
      out.push_back('$');
      if (a->value.w_sym && a->value.w_sym->name) out += a->value.w_sym->name;
      out.push_back(' ');
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Short forms

namespace {

// The process's buffers of atom_string and attostr (one each): a caller may keep the returned
// address for as long as it likes; its text lasts until the next call of the same function.
char g_atom_string[ATOMTEXT_TOKEN_SIZE];
char g_attostr[ATOMTEXT_TOKEN_SIZE];

char* put_short(char* buf, std::string_view s) {
  size_t n = s.size() < size_t(ATOMTEXT_TOKEN_MAX) ? s.size() : size_t(ATOMTEXT_TOKEN_MAX);
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
  return buf;
}

char* atomtext_put_long(char* buf, const char* prefix, int32_t v) {
  std::string s(prefix);
  append_long(s, v);
  return put_short(buf, s);
}

std::string_view sym_name(const symbol* s) {
  return s && s->name ? std::string_view(s->name) : std::string_view();
}

// The short form of one atom (atom_string's text).
void short_text(std::string& out, const atom* a) {
  if (!a) {
    out += "?";
    return;
  }
  switch (a->type) {
    case ATYPE_NOTHING:
      out += "(end)";
      break;
    case ATYPE_LONG:
      append_long(out, a->value.w_long);
      break;
    case ATYPE_FLOAT: {
      char f[64];
      format_fixed(f, sizeof f, double(a->value.w_float), 2);
      out += f;
      break;
    }
    case ATYPE_SYMBOL:
      out += sym_name(a->value.w_sym);
      break;
    case ATYPE_OBJECT:
      out += a->value.w_obj ? class_name(a->value.w_obj) : "NULL";
      break;
    case ATYPE_SEMICOLON:
      out += ";";
      break;
    case ATYPE_COMMA:
      out += ",";
      break;
    case ATYPE_DOLLAR:
      out.push_back('$');
      append_long(out, a->value.w_long);
      break;
    case ATYPE_DOLLSYM:
      out.push_back('$');
      out += sym_name(a->value.w_sym);
      break;
    default:
      out += "?";
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Printing

namespace zub {

void atom_token(std::string& out, const atom& a, int32_t lexflags) {
  switch (a.type) {
    case ATYPE_LONG:
      append_long(out, a.value.w_long);
      break;
    case ATYPE_FLOAT:
      append_printed_float(out, a.value.w_float);
      break;
    case ATYPE_SYMBOL:
      if (symbol* s = atom_symbol(a)) symbol_token(out, s->name, lexflags);
      break;
    case ATYPE_OBJECT:
      out.push_back('(');
      out += class_name(a.value.w_obj);
      out.push_back(')');
      break;
    case ATYPE_SEMICOLON:
      out += ";\r";
      break;
    case ATYPE_COMMA:
      out.push_back(',');
      break;
    case ATYPE_DOLLAR:
      out.push_back('$');
      append_long(out, a.value.w_long);
      break;
    case ATYPE_DOLLSYM:
      out.push_back('$');
      if (symbol* s = atom_symbol(a)) {
        if (!escape_name(out, s->name, lexflags) && s->name)
          out.append(s->name, strnlen(s->name, size_t(ATOMTEXT_TOKEN_MAX)));
      }
      break;
    default:
      out += "???";
      break;
  }
}

namespace {

// Whether the float prints as the token at the start of t (up to the first blank, or all `left`
// bytes), known without printing it: the token is "-"? digits "." digits, the whole part
// without a leading zero (but "0"), at most four decimals and no trailing zero, and the float
// holds its value exactly. A float prints as "%f" of its value with the trailing zeros cut, and
// is corrected only from five decimals on: such a value prints as exactly its own digits.
// `*len` is the token's length when it does. The token's end is found by reading it: a blank
// is neither a digit nor the point.
bool float_prints_as(float f, const char* t, size_t left, size_t* len) {
  size_t i = 0;
  const bool negative = left > 0 && t[0] == '-';
  if (negative) ++i;
  const size_t whole_begin = i;
  uint64_t digits = 0;
  while (i < left && atomtext_is_digit(static_cast<unsigned char>(t[i])))
    digits = digits * 10 + uint64_t(t[i++] - '0');
  const size_t whole = i - whole_begin;
  if (whole == 0 || whole > 9 || (whole > 1 && t[whole_begin] == '0')) return false;
  if (i == left || t[i] != '.') return false;
  const size_t frac_begin = ++i;
  while (i < left && atomtext_is_digit(static_cast<unsigned char>(t[i])))
    digits = digits * 10 + uint64_t(t[i++] - '0');
  const size_t places = i - frac_begin;
  const size_t n = i;
  if ((i != left && t[i] != ' ') || places > 4 || (places > 0 && t[n - 1] == '0')) return false;
  // A float's 24-bit significand times at most 10^4 is exact in a double: equal only when the
  // float is the token's value. (Worked out without constants from memory: on a load of many
  // boxes they are no longer in the cache.)
  int64_t scale = 1;
  for (size_t k = 0; k < places; ++k) scale *= 10;
  const int64_t value = negative ? -int64_t(digits) : int64_t(digits);
  if (double(f) * double(scale) != double(value)) return false;
  if ((std::bit_cast<uint32_t>(f) >> 31) != (negative ? 1u : 0u)) return false;  // "-0." too
  *len = n;
  return true;
}

}  // namespace

bool atoms_print_as(const atom* atoms, size_t count, const char* text, size_t length,
                    int32_t lexflags) {
  if (!atoms || !text) return false;
  const uint64_t special = special_below_64(lexflags);
  size_t p = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      if (p >= length || text[p] != ' ') return false;
      ++p;
    }
    const char* at = text + p;
    const size_t left = length - p;
    const atom& a = atoms[i];
    size_t n = 0;
    switch (a.type) {
      case ATYPE_SYMBOL: {
        symbol* s = atom_symbol(a);
        if (!s || !s->name || !symbol_prints_as(s->name, at, left, special, &n)) return false;
        break;
      }
      case ATYPE_LONG: {
        // As append_long prints it: the value as 32 bits, in decimal, without a leading zero
        // (but "0") and with "-" only before a value below zero: the token's digits are read
        // and compared with the value rather than the value printed.
        const int32_t v = int32_t(a.value.w_long);
        const bool negative = left > 0 && at[0] == '-';
        size_t k = negative ? 1 : 0;
        const size_t begin = k;
        uint64_t magnitude = 0;
        while (k < left && k - begin < 11 && atomtext_is_digit(static_cast<unsigned char>(at[k])))
          magnitude = magnitude * 10 + uint64_t(at[k++] - '0');
        const size_t digits = k - begin;
        if (digits == 0 || digits > 10 || (digits > 1 && at[begin] == '0')) return false;
        if (negative ? (magnitude == 0 || -int64_t(magnitude) != int64_t(v))
                     : int64_t(magnitude) != int64_t(v))
          return false;
        n = k;
        break;
      }
      case ATYPE_FLOAT:
        if (!float_prints_as(a.value.w_float, at, left, &n)) return false;
        break;
      default:
        return false;
    }
    p += n;
  }
  return p == length;
}

AtomPrinter::AtomPrinter(std::string& out, int32_t lexflags) : out_(out), flags_(lexflags) {}

void AtomPrinter::put(const atom& a) {
  const bool separator = a.type == ATYPE_SEMICOLON || a.type == ATYPE_COMMA;
  if (!first_ && !separator && !after_semicolon_) out_.push_back(' ');
  atom_token(out_, a, flags_);
  first_ = false;
  after_semicolon_ = a.type == ATYPE_SEMICOLON;
}

void appendatom_bounded(const atom* a, char* text, size_t size) {
  if (!a || !text || size == 0) return;
  size_t used = strnlen(text, size);
  if (used >= size) return;  // no terminator inside the buffer: nothing can be appended safely
  std::string piece;
  plain_text(piece, a);
  size_t room = size - used - 1;
  size_t n = piece.size() < room ? piece.size() : room;
  std::memcpy(text + used, piece.data(), n);
  text[used + n] = 0;
}

void atom_wordtext(const atom* a, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!a) return;
  std::string s;
  switch (a->type) {
    case ATYPE_LONG:
      append_long(s, a->value.w_long);
      break;
    case ATYPE_FLOAT:
      append_printed_float(s, a->value.w_float);
      break;
    case ATYPE_SYMBOL:
      if (a->value.w_sym && a->value.w_sym->name) s = a->value.w_sym->name;
      break;
    default:
      short_text(s, a);
      break;
  }
  atomtext_copy_out(s, out, size);
}

}  // namespace zub

char* atom_string(const atom* a) {
  std::string s;
  short_text(s, a);
  return put_short(g_atom_string, s);
}

char* attostr(int32_t type, const void* value) {
  char* buf = g_attostr;
  // Values in a message buffer are packed without alignment: copy them out.
  int32_t l = 0;
  symbol* s = nullptr;
  object* o = nullptr;
  switch (type) {
    case ATYPE_NOTHING:
      return put_short(buf, "(end)");
    case ATYPE_SEMICOLON:
      return put_short(buf, ";");
    case ATYPE_COMMA:
      return put_short(buf, ",");
    case ATYPE_LONG:
    case ATYPE_DOLLAR:
      if (!value) break;
      std::memcpy(&l, value, sizeof l);
      return atomtext_put_long(buf, type == ATYPE_DOLLAR ? "$" : "", l);
    case ATYPE_SYMBOL:
    case ATYPE_DOLLSYM:
      if (!value) break;
      std::memcpy(&s, value, sizeof s);
      return put_short(buf, std::string(type == ATYPE_DOLLSYM ? "$" : "").append(sym_name(s)));
    case ATYPE_OBJECT:
      if (!value) break;
      std::memcpy(&o, value, sizeof o);
      return put_short(buf, class_name(o));
    default:
      break;
  }
  return put_short(buf, "?");
}

// ---------------------------------------------------------------------------------------------
// Plain text of atom lists

void appendatom(const atom* a, char* text) {
  zub::appendatom_bounded(a, text, SIZE_MAX);
}

void postatom(const atom* ap) {
  char text[POST_BUFFER_SIZE];
  text[0] = 0;
  zub::appendatom_bounded(ap, text, sizeof text);
  if (text[0]) poststring(text);
}

long atoms_totext(char* out, int32_t count, const atom* atoms) {
  if (!out) return 0;
  std::string s;
  if (atoms)
    for (int32_t i = 0; i < count; ++i) plain_text(s, &atoms[i]);
  if (!s.empty() && s.back() == ' ') s.pop_back();
  std::memcpy(out, s.c_str(), s.size() + 1);
  return long(s.size());
}

void text_toatoms(const char* text, int16_t* count, atom* atoms) {
  int16_t n = 0;
  if (text && atoms) {
    size_t len = strnlen(text, size_t(INT32_MAX));
    std::unique_ptr<char[]> token(new char[ATOMTEXT_TOKEN_SIZE]);
    char* p = const_cast<char*>(text);
    int32_t pos = 0;
    // The count is 16 bits wide: reading stops at its largest value rather than wrap around.
    while (n < INT16_MAX && readatom(token.get(), &p, &pos, int32_t(len), &atoms[n])) ++n;
  }
  if (count) *count = n;
}

void textToAtoms(const char* text, int16_t* count, atom* atoms) {
  text_toatoms(text, count, atoms);
}

// ---------------------------------------------------------------------------------------------
// Configurable text

namespace {

void gettext_float(std::string& out, float v, int32_t flags) {
  int places = (flags & ATOM_GETTEXT_PRECISION) ? 10 : (flags & ATOM_GETTEXT_TWOPLACES) ? 2 : 6;
  char buf[96];
  format_fixed(buf, sizeof buf, double(v), places);
  if (!(flags & ATOM_GETTEXT_KEEPZEROS)) truncate_zeros(buf);
  out += buf;
}

void gettext_symbol(std::string& out, const char* prefix, const char* name, int32_t flags) {
  if ((flags & ATOM_GETTEXT_NOQUOTE) && !(flags & ATOM_GETTEXT_QUOTE)) {
    out += prefix;
    out += name;
    return;
  }
  const bool quote = (flags & ATOM_GETTEXT_QUOTE) || std::strchr(name, ' ');
  if (quote) out.push_back('"');
  out += prefix;
  for (const char* c = name; *c; ++c) {
    bool esc = *c == '"' || *c == '\\' || (!quote && (*c == ',' || *c == ';' || *c == '$'));
    if (esc) out.push_back('\\');
    out.push_back(*c);
  }
  if (quote) out.push_back('"');
}

void gettext_object(std::string& out, object* o) {
  if (!zub::object_valid(o)) {
    out += "<nogood_object>";
    return;
  }
  static symbol* const s_getvaluetext = gensym("getvaluetext");
  long len = 0;
  char* text = nullptr;
  object_method(o, s_getvaluetext, &len, &text);
  if (len && text) {
    out.append(text, strnlen(text, size_t(len)));
  } else {
    out += class_name(o);
  }
  if (text) sysmem_freeptr(text);
}

}  // namespace

zub_err atom_gettext(int32_t count, const atom* atoms, long* size, char** text, int32_t flags) {
  const bool callers_text = size && text && *size > 0 && *text;
  if (count == 0) {
    if (callers_text) {
      (*text)[0] = 0;
    } else if (text) {
      *text = static_cast<char*>(sysmem_newptr(1));
      if (*text) (*text)[0] = 0;
      if (size) *size = 0;
    }
    return ERR_NONE;
  }
  if (count < 0 || !atoms) return ERR_GENERIC;

  std::string work;
  const char* sep = (flags & ATOM_GETTEXT_COMMASEP) ? ", " : " ";
  for (int32_t i = 0; i < count; ++i) {
    const atom& a = atoms[i];
    switch (a.type) {
      case ATYPE_LONG:
        append_long(work, a.value.w_long);
        break;
      case ATYPE_FLOAT:
        gettext_float(work, a.value.w_float, flags);
        break;
      case ATYPE_SYMBOL:
      case ATYPE_DOLLSYM:
        if (a.value.w_sym && a.value.w_sym->name)
          gettext_symbol(work, a.type == ATYPE_DOLLSYM ? "$" : "", a.value.w_sym->name, flags);
        else
          work += "<unknown>";
        break;
      case ATYPE_OBJECT:
        gettext_object(work, a.value.w_obj);
        break;
      case ATYPE_SEMICOLON:
        work.push_back(';');
        break;
      case ATYPE_COMMA:
        work.push_back(',');
        break;
      case ATYPE_DOLLAR:
        work.push_back('$');
        append_long(work, a.value.w_long);
        break;
      default:
        work += "<unknown>";
        break;
    }
    if (i + 1 < count && atoms[i + 1].type != ATYPE_COMMA) work += sep;
  }

  if (!text) return ERR_NONE;
  if (callers_text) {
    size_t n = work.size() < size_t(*size) ? work.size() : size_t(*size) - 1;
    std::memcpy(*text, work.data(), n);
    (*text)[n] = 0;
    return ERR_NONE;
  }
  *text = static_cast<char*>(sysmem_newptr(work.size() + 1));
  if (*text) std::memcpy(*text, work.c_str(), work.size() + 1);
  if (size) *size = long(work.size() + 1);
  return ERR_NONE;
}
