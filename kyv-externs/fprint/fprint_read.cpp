// The reader of matrix text files: a counting pass gives the geometry, the matrix is reshaped
// to it, and a parsing pass stores the numbers. Both passes read 2048 characters at a time and
// hand back, by seeking, whatever a chunk end cut (a value, a marker, a CR that an LF may
// follow), so that the result never depends on where chunks end.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zub/zub.h"
#include "fprint/fprint_text.h"
#include "fprint/fprint_values.h"

namespace {

enum Phase : int32_t {
  kCell,      // inside a row, at the start of a value or a delimiter
  kRowSkip,   // a row just ended: one row delimiter may follow
  kSkip,      // the slice is done: everything up to the next marker is skipped
  kMarkers,   // a marker was just read: markers that follow directly are passed over
  kLongNum,   // inside a decimal number longer than a chunk
  kAfterNum,  // a long number ended: the character after it decides where its value goes
  kError,     // a long number was followed by a character that no value may be: format error
};

struct Delims {
  char row, col, plane, lead;
};

char first_char(symbol* s) { return (s && s->name) ? s->name[0] : '\0'; }

Delims delims_of(const fprint_fields* x) {
  return {first_char(x->rowdelim), first_char(x->coldelim), first_char(x->planedelim),
          x->markerlead ? first_char(x->markerlead) : '<'};
}

// A delimiter that is a CR matches CR and LF; any other matches only itself.
inline bool is_delim(char d, char c) { return d == '\r' ? (c == '\r' || c == '\n') : c == d; }

// The length of the delimiter at p (a CR LF pair is one), 0 when there is none, -1 when a CR
// ends a chunk that more text follows and an LF may come next.
inline int delim_len(char d, const char* p, const char* e, bool last) {
  if (p >= e || !is_delim(d, *p)) return 0;
  if (d == '\r' && *p == '\r') {
    if (p + 1 < e) return p[1] == '\n' ? 2 : 1;
    return last ? 1 : -1;
  }
  return 1;
}

enum Marker { kNot, kWhole, kCut };

// A marker "<DIM n>" (blanks before the number allowed, as the writer's reader always took
// them) and the one character after it, a CR LF pair counting as one. kCut when the chunk
// ended before that could be decided.
Marker read_marker(const char* p, const char* e, bool last, char lead, int64_t* k,
                   int64_t* len) {
  const Marker cut = last ? kNot : kCut;
  const char* q = p;
  if (q >= e || *q != lead) return kNot;
  ++q;
  for (const char* w = "DIM"; *w; ++w, ++q) {
    if (q >= e) return cut;
    if (*q != *w) return kNot;
  }
  while (q < e && std::isspace(static_cast<unsigned char>(*q))) ++q;
  if (q >= e) return cut;
  bool neg = false;
  if (*q == '+' || *q == '-') {
    neg = *q == '-';
    ++q;
    if (q >= e) return cut;
  }
  if (!std::isdigit(static_cast<unsigned char>(*q))) return kNot;
  int64_t v = 0;
  for (; q < e && std::isdigit(static_cast<unsigned char>(*q)); ++q) {
    if (v < 1000000000000LL) v = v * 10 + (*q - '0');  // large numbers stay large
  }
  if (q >= e) return cut;
  if (*q != '>') return kNot;
  ++q;
  if (q >= e) {
    if (!last) return kCut;
  } else if (*q == '\r') {
    if (q + 1 < e) {
      q += q[1] == '\n' ? 2 : 1;
    } else {
      if (!last) return kCut;
      ++q;
    }
  } else {
    ++q;
  }
  *k = neg ? -v : v;
  *len = q - p;
  return kWhole;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return char(c | 0x20); }
inline bool is_hex(char c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Whether the text from p to the chunk end could be the start of a number that goes on past
// it (decimal and hexadecimal forms with exponents, infinities, NaN with its parenthesised
// tail): then more text could change what the conversion reads, and the value is read again
// from the next chunk.
bool runs_to_end(const char* p, const char* e) {
  if (*p == '-' || *p == '+') {
    if (++p == e) return true;
  }
  char c = lower(*p);
  if (c == 'i' || c == 'n') {
    const char* word = c == 'i' ? "infinity" : "nan";
    for (int i = 0; p < e; ++p, ++i) {
      if (!word[i]) break;
      if (lower(*p) != word[i]) return false;
    }
    if (p == e) return true;
    if (c == 'i' || *p != '(') return false;
    for (++p; p < e; ++p) {
      if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    }
    return true;
  }
  bool hex = false;
  if (*p == '0') {
    if (++p == e) return true;
    if (lower(*p) == 'x') {
      hex = true;
      if (++p == e) return true;
    }
  }
  auto digit = [hex](char ch) { return hex ? is_hex(ch) : is_digit(ch); };
  while (p < e && digit(*p)) ++p;
  if (p == e) return true;
  if (*p == '.') {
    for (++p; p < e && digit(*p); ++p) {
    }
    if (p == e) return true;
  }
  if (lower(*p) != (hex ? 'p' : 'e')) return false;
  if (++p == e) return true;
  if (*p == '+' || *p == '-') {
    if (++p == e) return true;
  }
  while (p < e && is_digit(*p)) ++p;
  return p == e;
}

// Characters that can stand inside a number after its first one.
inline bool number_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ||
         c == '(' || c == '_';
}

}  // namespace

// The fast correctly rounded conversion of the C++ library serves every decimal form;
// hexadecimal forms and values out of the double range go to strtod.
double fprint_read_number(const char* p, const char* e, const char** q) {
  double v = 0;
  auto r = std::from_chars(p, e, v, std::chars_format::general);
  if (r.ec == std::errc() && (r.ptr >= e || (*r.ptr != 'x' && *r.ptr != 'X'))) {
    *q = r.ptr;
    return v;
  }
  char* end = nullptr;
  v = std::strtod(p, &end);
  *q = end;
  return v;
}

namespace {

// Whether a chunk that holds nothing but the start of one number holds a decimal one, which is
// read across chunks.
bool decimal_start(const char* p, const char* e) {
  if (p < e && *p == '-') ++p;
  if (p >= e) return false;
  if (*p == '0' && p + 1 < e && (p[1] == 'x' || p[1] == 'X')) return false;
  return is_digit(*p) || *p == '.';
}

// Feeds one character to the long number; false when it does not continue the number.
bool longnum_feed(fprint_fields* x, char c) {
  auto& n = x->longnum;
  switch (n.state) {
    case 0:
      n.state = 1;
      if (c == '-') {
        n.negative = true;
        return true;
      }
      [[fallthrough]];
    case 1:
    case 2:
      if (is_digit(c)) {
        n.anydigit = true;
        if (n.state == 2) --n.exp10;
        if (n.ndigits == 0 && c == '0') return true;
        if (n.ndigits < int32_t(sizeof n.digits)) {
          n.digits[n.ndigits++] = c;
        } else {
          ++n.exp10;
          n.sticky = n.sticky || c != '0';
        }
        return true;
      }
      if (c == '.' && n.state == 1) {
        n.state = 2;
        return true;
      }
      if ((c == 'e' || c == 'E') && n.anydigit) {
        n.state = 3;
        return true;
      }
      return false;
    case 3:
      if (c == '+' || c == '-') {
        n.expnegative = c == '-';
        n.state = 4;
        return true;
      }
      [[fallthrough]];
    case 4:
    case 5:
      if (!is_digit(c)) return false;
      n.state = 5;
      if (n.expvalue < 1000000000) n.expvalue = n.expvalue * 10 + (c - '0');
      return true;
    default:
      return false;
  }
}

// The value of the long number, rounded as the whole text would be: the kept digits (more
// than a double ever needs) and one more non-zero digit when anything dropped was not 0.
double longnum_value(fprint_fields* x) {
  auto& n = x->longnum;
  char text[sizeof n.digits + 40];
  int len = 0;
  if (n.negative) text[len++] = '-';
  if (n.ndigits == 0) text[len++] = '0';
  std::memcpy(text + len, n.digits, size_t(n.ndigits));
  len += n.ndigits;
  int64_t exp = n.exp10 + (n.expnegative ? -n.expvalue : n.expvalue);
  if (n.sticky) {
    text[len++] = '1';
    --exp;
  }
  std::snprintf(text + len, sizeof text - size_t(len), "e%lld", static_cast<long long>(exp));
  return std::strtod(text, nullptr);
}

struct Parser {
  fprint_fields* x;
  const fprint_info* info;
  char* data;
  Delims d;
  int64_t width, rows, planes, esize, rowstride;
  char* slice;  // null when the slice lies outside the matrix

  Parser(fprint_fields* f, const fprint_info* in, char* dt)
      : x(f), info(in), data(dt), d(delims_of(f)) {
    width = info->dimcount >= 1 ? info->dim[0] : 0;
    rows = info->dimcount >= 2 ? info->dim[1] : 1;
    rowstride = info->dimcount >= 2 ? info->dimstride[1] : 0;
    planes = info->planecount;
    esize = fprint_type_size(info->type);
    base();
  }

  void base() {
    slice = data;
    for (int64_t k = 2; k < info->dimcount && k < FPRINT_MAXDIMS; ++k) {
      int64_t i = x->dimpos[k];
      if (i < 0 || i >= info->dim[k]) {
        slice = nullptr;
        return;
      }
      slice += i * info->dimstride[k];
    }
  }

  void store(double v) {
    int64_t plane = x->planepos, col = x->dimpos[0], row = x->dimpos[1];
    if (!slice || plane < 0 || plane >= planes || col < 0 || col >= width || row < 0 ||
        row >= rows)
      return;
    char* p = slice + row * rowstride + (col * planes + plane) * esize;
    switch (info->type) {
      case FPRINT_CHAR: *reinterpret_cast<uint8_t*>(p) = fprint_to_char(v); break;
      case FPRINT_LONG: {
        int32_t i = fprint_to_long(v);
        std::memcpy(p, &i, sizeof i);
        break;
      }
      case FPRINT_FLOAT32: {
        float f = float(v);
        std::memcpy(p, &f, sizeof f);
        break;
      }
      case FPRINT_FLOAT64: std::memcpy(p, &v, sizeof v); break;
      default: break;
    }
  }

  void row_end() {
    ++x->dimpos[1];
    if (x->dimpos[1] < rows) {
      x->dimpos[0] = 0;
      x->phase = kRowSkip;
    } else {
      x->phase = kSkip;
    }
  }

  void restart_slice() {
    x->dimpos[0] = 0;
    x->dimpos[1] = 0;
    x->planepos = 0;
  }

  // The chunk being read: where reading stands in it, its end, and whether it is the file's
  // last.
  struct Chunk {
    const char* text;
    const char* p;
    const char* e;
    int64_t len;
    bool last;
    int64_t used() const { return p - text; }
  };
  // What a phase's step leaves to do: the next step (`done` false), or nothing more in this
  // chunk, of which `used` bytes were read.
  struct Step {
    bool done;
    int64_t used;
  };
  static constexpr Step kGoOn{false, 0};
  static Step stop(int64_t used) { return Step{true, used}; }

  // A number at the start of a cell (c.p), with what follows it.
  Step cell_number(Chunk& c) {
    const char* p = c.p;
    const char* const e = c.e;
    const char* q = nullptr;
    double v = fprint_read_number(p, e, &q);
    if (!c.last && (q >= e || (number_char(*q) && runs_to_end(p, e)))) {
      // A number cut by the chunk end is read again from the next chunk; one that fills a whole
      // chunk is read across chunks when it is decimal.
      if (p != c.text || !decimal_start(p, e)) return stop(c.used());
      std::memset(&x->longnum, 0, sizeof x->longnum);
      x->phase = kLongNum;
      return kGoOn;
    }
    if (q == p) {  // a '-' or '.' that begins no number is skipped like any letter
      ++c.p;
      return kGoOn;
    }
    if (q >= e) {  // the file ends: as a row delimiter
      store(v);
      x->planepos = 0;
      c.p = q;
      row_end();
      return kGoOn;
    }
    int n = delim_len(d.plane, q, e, c.last);
    if (n < 0) return stop(c.used());
    if (n > 0) {
      if (x->planepos < planes) {
        store(v);
        ++x->planepos;
      }
      c.p = q + n;
      return kGoOn;
    }
    n = delim_len(d.col, q, e, c.last);
    if (n < 0) return stop(c.used());
    if (n > 0) {
      store(v);
      c.p = q + n;
      ++x->dimpos[0];
      x->planepos = 0;
      return kGoOn;
    }
    if (is_delim(d.row, *q)) {
      store(v);
      x->planepos = 0;
      c.p = q;
      row_end();
      return kGoOn;
    }
    return stop(c.used());  // read again; at the start of a chunk this is a format error
  }

  // Inside a row: a value, a delimiter, the start of a marker, or a byte to pass over.
  Step cell(Chunk& c) {
    if (x->dimpos[0] >= width) {
      row_end();
      return kGoOn;
    }
    if (c.p >= c.e) return stop(c.len);
    const char ch = *c.p;
    if (ch == '-' || ch == '.' || is_digit(ch)) return cell_number(c);
    int n = delim_len(d.plane, c.p, c.e, c.last);
    if (n < 0) return stop(c.used());
    if (n > 0) {
      ++x->planepos;
      c.p += n;
      return kGoOn;
    }
    n = delim_len(d.col, c.p, c.e, c.last);
    if (n < 0) return stop(c.used());
    if (n > 0) {
      ++x->dimpos[0];
      x->planepos = 0;
      c.p += n;
      return kGoOn;
    }
    if (is_delim(d.row, ch)) {
      x->planepos = 0;
      row_end();
      return kGoOn;
    }
    if (ch == d.lead) {
      x->phase = kSkip;
      return kGoOn;
    }
    ++c.p;  // blanks that are no delimiter, letters, "+"
    return kGoOn;
  }

  // The row delimiter after a full row.
  Step row_skip(Chunk& c) {
    if (c.p >= c.e) return stop(c.len);
    int n = delim_len(d.row, c.p, c.e, c.last);
    if (n < 0) return stop(c.used());
    c.p += n;
    x->phase = kCell;
    return kGoOn;
  }

  // Everything up to the next marker, which starts the next slice (at the end of the file the
  // matrix is complete).
  Step skip(Chunk& c, bool* complete) {
    const void* found = c.p < c.e ? std::memchr(c.p, d.lead, size_t(c.e - c.p)) : nullptr;
    if (!found) {
      if (c.last) {
        x->planepos = 0;
        for (int64_t k = 0; k < info->dimcount && k < FPRINT_MAXDIMS; ++k) x->dimpos[k] = 0;
        *complete = true;
      }
      return stop(c.len);
    }
    c.p = static_cast<const char*>(found);
    int64_t k = 0, mlen = 0;
    Marker m = read_marker(c.p, c.e, c.last, d.lead, &k, &mlen);
    if (m == kCut) return stop(c.used());
    if (m == kNot) {
      restart_slice();
      return stop(c.used());  // consumed nothing at the next call: the format error
    }
    if (k >= 0 && k < FPRINT_MAXDIMS) {
      ++x->dimpos[k];
      for (int64_t j = 0; j < k; ++j) x->dimpos[j] = 0;
    }
    c.p += mlen;
    restart_slice();
    base();
    x->phase = kMarkers;
    return kGoOn;
  }

  // Further markers after the first of a slice.
  Step markers(Chunk& c) {
    if (c.p >= c.e) return stop(c.len);
    if (*c.p != d.lead) {
      x->phase = kCell;
      return kGoOn;
    }
    int64_t k = 0, mlen = 0;
    Marker m = read_marker(c.p, c.e, c.last, d.lead, &k, &mlen);
    if (m == kCut) return stop(c.used());
    if (m == kNot) {
      x->phase = kCell;
      return kGoOn;
    }
    c.p += mlen;
    return kGoOn;
  }

  // A decimal number longer than a chunk, read digit by digit.
  Step long_number(Chunk& c) {
    while (c.p < c.e && longnum_feed(x, *c.p)) ++c.p;
    if (c.p >= c.e && !c.last) return stop(c.len);
    if (!x->longnum.anydigit || (x->longnum.state >= 3 && x->longnum.state != 5)) {
      // No digits, or an exponent without digits: no number that reads back.
      x->phase = kError;
      return stop(c.used());
    }
    x->longnum.value = longnum_value(x);
    x->phase = kAfterNum;
    return kGoOn;
  }

  // What follows a long number.
  Step after_number(Chunk& c) {
    const double v = x->longnum.value;
    if (c.p >= c.e) {
      if (!c.last) return stop(c.len);
      store(v);
      x->planepos = 0;
      row_end();
      return kGoOn;
    }
    int n = delim_len(d.plane, c.p, c.e, c.last);
    if (n < 0) return stop(c.used());
    if (n > 0) {
      if (x->planepos < planes) {
        store(v);
        ++x->planepos;
      }
      c.p += n;
      x->phase = kCell;
      return kGoOn;
    }
    n = delim_len(d.col, c.p, c.e, c.last);
    if (n < 0) return stop(c.used());
    if (n > 0) {
      store(v);
      c.p += n;
      ++x->dimpos[0];
      x->planepos = 0;
      x->phase = kCell;
      return kGoOn;
    }
    if (is_delim(d.row, *c.p)) {
      store(v);
      x->planepos = 0;
      row_end();
      return kGoOn;
    }
    if (c.p == c.text) return stop(0);
    x->phase = kError;
    return stop(c.used());
  }

  // Reads the chunk, phase by phase: how many of its bytes were read (the rest is read again
  // with the next chunk).
  int64_t run(const char* text, int64_t len, bool last, bool* complete) {
    Chunk c{text, text, text + len, len, last};
    for (;;) {
      Step s = kGoOn;
      switch (x->phase) {
        case kCell:
          s = cell(c);
          break;
        case kRowSkip:
          s = row_skip(c);
          break;
        case kSkip:
          s = skip(c, complete);
          break;
        case kMarkers:
          s = markers(c);
          break;
        case kLongNum:
          s = long_number(c);
          break;
        case kAfterNum:
          s = after_number(c);
          break;
        case kError:
          return 0;
        default:
          x->phase = kCell;
          break;
      }
      if (s.done) return s.used;
    }
  }
};

// The counting pass's state, carried from chunk to chunk.
struct Counter {
  int64_t count[FPRINT_MAXDIMS] = {};
  int64_t highest = 0;
  bool firstline = false;
  bool firstslice = false;

  void marker(int64_t k) {
    if (k >= 0 && k < FPRINT_MAXDIMS) ++count[k];
    if (k > highest) highest = k;
  }
};

// Counts one chunk: the characters counted (fewer than the chunk when a cut CR or marker must
// be read again with what follows, or when a "<" begins no marker).
// Marks the characters a delimiter matches.
void mark(bool* table, char d) {
  table[static_cast<unsigned char>(d)] = true;
  if (d == '\r') table[static_cast<unsigned char>('\n')] = true;
}

int64_t count_chunk(const Delims& d, const char* text, int64_t len, bool last, Counter& c) {
  const char* p = text;
  const char* const e = text + len;
  // The characters that matter in the first line and in the rest of the first slice; all
  // others are passed over in a tight loop.
  bool line[256] = {}, slice[256] = {};
  mark(line, d.row);
  mark(line, d.col);
  mark(slice, d.row);
  slice[static_cast<unsigned char>(d.lead)] = true;
  while (p < e) {
    if (!c.firstline) {
      while (p < e && !line[static_cast<unsigned char>(*p)]) ++p;
      if (p >= e) break;
      int n = delim_len(d.row, p, e, last);
      if (n < 0) return p - text;
      if (n > 0) {
        ++c.count[0];
        ++c.count[1];
        c.firstline = true;
        c.highest = 0;
        p += n;
        continue;
      }
      n = delim_len(d.col, p, e, last);
      if (n < 0) return p - text;
      if (n > 0) ++c.count[0];
      p += n > 0 ? n : 1;
      continue;
    }
    if (!c.firstslice) {
      while (p < e && !slice[static_cast<unsigned char>(*p)]) ++p;
      if (p >= e) break;
      int n = delim_len(d.row, p, e, last);
      if (n < 0) return p - text;
      if (n > 0) {
        ++c.count[1];
        p += n;
        continue;
      }
      if (*p != d.lead) {
        ++p;
        continue;
      }
    } else {
      const void* found = std::memchr(p, d.lead, size_t(e - p));
      if (!found) return len;
      p = static_cast<const char*>(found);
    }
    int64_t k = 0, mlen = 0;
    if (read_marker(p, e, last, d.lead, &k, &mlen) != kWhole) return p - text;
    c.marker(k);
    c.firstslice = true;
    p += mlen;
  }
  return len;
}

struct PlaneCounter {
  int64_t delims = 0;
  bool any = false;
  bool done = false;
  bool after_cr = false;  // a CR plane delimiter was the last character: an LF joins it

  void scan(const Delims& d, const char* t, int64_t len) {
    for (int64_t i = 0; i < len && !done; ++i) {
      char c = t[i];
      any = true;
      if (after_cr && c == '\n') {
        after_cr = false;
        continue;
      }
      after_cr = false;
      if (is_delim(d.row, c) || is_delim(d.col, c)) {
        done = true;
      } else if (is_delim(d.plane, c)) {
        after_cr = c == '\r';
        if (++delims >= FPRINT_MAXPLANES) done = true;
      }
    }
  }
  int64_t planes() const { return any ? delims + 1 : 0; }
};

void say(const fprint_console* con, const char* text) {
  if (con && con->error) con->error(con->ctx, text);
}

int32_t read_chunk(sysfile_handle* fh, char* buf, bool* last) {
  int32_t n = FPRINT_CHUNK;
  zub_err err = sysfile_read(fh, &n, buf);
  if (n < 0) n = 0;
  if (n > FPRINT_CHUNK) n = FPRINT_CHUNK;
  buf[n] = '\0';
  *last = err != 0 || n < FPRINT_CHUNK;
  return n;
}

// Moves back to a position the reader tracks itself: a relative move is not taken at the end of
// every kind of handle, an absolute one is (up to the 32-bit offsets of the call).
void seek_back(sysfile_handle* fh, int64_t to, int64_t back) {
  if (to <= INT32_MAX)
    sysfile_setpos(fh, SYSFILE_FROMSTART, int32_t(to));
  else
    sysfile_setpos(fh, SYSFILE_FROMMARK, int32_t(-back));
}

// The product of the plane count and the dims, or FPRINT_MAXVALUES + 1 as soon as it passes
// the limit (a dim of 0 makes it 0 whatever comes before).
int64_t values_of(int64_t planes, int64_t dimcount, const int64_t* dims) {
  for (int64_t k = 0; k < dimcount; ++k) {
    if (dims[k] <= 0) return 0;
  }
  int64_t product = planes;
  for (int64_t k = 0; k < dimcount && product > 0; ++k) {
    if (product > FPRINT_MAXVALUES / dims[k]) return FPRINT_MAXVALUES + 1;
    product *= dims[k];
  }
  return product;
}

}  // namespace

void fprint_fields_init(fprint_fields* x) {
  std::memset(x, 0, sizeof *x);
  x->planedelim = gensym(" ");
  x->rowdelim = gensym("\r");
  x->coldelim = gensym("\t");
  x->markerlead = gensym("<");
  x->firstslice = 1;
  x->precision = 6;
  std::snprintf(x->linebreak, sizeof x->linebreak, "%s", "\r");
}

int64_t fprint_count_planes(const fprint_fields* x, const char* text, int64_t len) {
  PlaneCounter pc;
  pc.scan(delims_of(x), text, len);
  return pc.planes();
}

int64_t fprint_packmatrix(fprint_fields* x, const char* text, int64_t len, bool last,
                          const fprint_info* info, char* data, bool* complete) {
  *complete = false;
  if (x->readstart) {
    for (int64_t k = 0; k < info->dimcount && k < FPRINT_MAXDIMS; ++k) x->dimpos[k] = 0;
    x->planepos = 0;
    x->phase = kCell;
    x->readstart = 0;
  }
  if (fprint_type_size(info->type) == 0) {  // no type of the format: nothing to store
    *complete = true;
    return len;
  }
  Parser parser(x, info, data);
  return parser.run(text, len, last, complete);
}

void fprint_read(fprint_fields* x, const fprint_console* con, const fprint_target* target) {
  if (!target) {
    say(con, "kyv.fprint: error reading output matrix");
    return;
  }
  auto* fh = reinterpret_cast<sysfile_handle*>(x->fref_r);
  const Delims d = delims_of(x);
  char buf[FPRINT_CHUNK + 1];
  bool last = false;
  bool locked = false;

  // The plane count: the first cell's plane delimiters, read on until the cell ends.
  sysfile_setpos(fh, SYSFILE_FROMSTART, 0);
  PlaneCounter pc;
  while (!pc.done) {
    int32_t n = read_chunk(fh, buf, &last);
    pc.scan(d, buf, n);
    if (last) break;
  }
  const int64_t planes = pc.planes();
  char line[128];
  int64_t dims[FPRINT_MAXDIMS] = {};
  int64_t dimcount = 0;
  fprint_info info{};
  char* data = nullptr;
  if (planes > FPRINT_MAXPLANES) {
    std::snprintf(line, sizeof line,
                  "kyv.fprint: you have more than %d planes described in this file.",
                  int(FPRINT_MAXPLANES));
    say(con, line);
    say(con, "kyv.fprint: it is probably formatted improperly. aborting read.");
    goto done;
  }

  {  // Counting pass.
    sysfile_setpos(fh, SYSFILE_FROMSTART, 0);
    Counter c;
    int64_t ring[3] = {0, 1, 2};
    int ringpos = 0;
    int64_t pos = 0;
    char lastchar = 0;
    bool anychar = false;
    for (;;) {
      ring[ringpos] = pos;
      ringpos = (ringpos + 1) % 3;
      if (ring[0] == ring[1] && ring[1] == ring[2]) {
        say(con, "kyv.fprint: unrecoverable error detected in file formatting. aborting read.");
        goto done;
      }
      int32_t n = read_chunk(fh, buf, &last);
      if (n > 0) {
        lastchar = buf[n - 1];
        anychar = true;
      }
      int64_t m = count_chunk(d, buf, n, last, c);
      if (m < n) {
        seek_back(fh, pos + m, n - m);
        last = false;
      }
      pos += m;
      if (c.highest >= FPRINT_MAXDIMS) {
        std::snprintf(line, sizeof line,
                      "kyv.fprint: you have more than %d dimensions described in this file.",
                      FPRINT_MAXDIMS);
        say(con, line);
        say(con, "kyv.fprint: it is probably formatted improperly. aborting read");
        goto done;
      }
      if (last) break;
    }
    const bool ends_row = anychar && is_delim(d.row, lastchar);
    if (!c.firstline && anychar && !is_delim(d.col, lastchar)) {
      // The only line has no row delimiter: its last cell counts like the others.
      ++c.count[0];
    }
    if ((!ends_row && c.count[1] >= 1) || ends_row) {
      if (!ends_row) ++c.count[1];
      if (c.highest < 1) c.highest = 1;
    }
    for (int k = 2; k < FPRINT_MAXDIMS; ++k) ++c.count[k];

    // Geometry: a marker of dimension k stands before every slice whose index along k
    // advanced, so the counts of the lower marker dims hold the products of the higher ones.
    const int64_t h = c.highest;
    for (int64_t k = 0; k <= h; ++k) dims[k] = c.count[k];
    for (int64_t k = 2; k < h; ++k) dims[k] = c.count[k] / c.count[k + 1];
    dimcount = h + 1;
  }
  if (values_of(planes, dimcount, dims) > FPRINT_MAXVALUES) {
    say(con, "this file is requesting too much memory.");
    say(con, "it is probably formatted improperly. aborting read.");
    goto done;
  }

  target->reshape(target->ctx, planes, dimcount, dims, &info, &data);
  locked = true;
  if (!data) goto done;

  // Parsing pass.
  sysfile_setpos(fh, SYSFILE_FROMSTART, 0);
  x->readstart = 1;
  for (int64_t pos = 0;;) {
    int32_t n = read_chunk(fh, buf, &last);
    if (n == 0) break;
    bool complete = false;
    int64_t m = fprint_packmatrix(x, buf, n, last, &info, data, &complete);
    if (m <= 0) {
      say(con, "kyv.fprint: input file is improperly formatted");
      break;
    }
    pos += m;
    if (m < n) {
      seek_back(fh, pos, n - m);
      continue;
    }
    if (complete || last) break;
  }

done:
  x->planepos = 0;
  x->dimpos[0] = 0;
  x->dimpos[1] = 0;
  if (locked) target->unlock(target->ctx);
}
