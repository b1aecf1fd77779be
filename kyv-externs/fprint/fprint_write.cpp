// The writer of matrix text files.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zub/zub.h"
#include "fprint/fprint_text.h"
#include "fprint/fprint_values.h"

namespace {

// Above this many digits after the point a double's fixed text only gains zeros: the exact
// binary value has at most 1074 fractional digits. Longer precisions are written as the text
// at this precision followed by the missing zeros, so an item of any length is written whole
// from fixed buffers.
constexpr int kExactDigits = 1100;

// Room for the longest number and its delimiter: a double in fixed form takes at most a sign, 309
// integer digits, the point and 1100 decimals, 1411 characters.
constexpr int32_t kItemSize = 2049;

// Collects output so the file layer is called about once per chunk. Whoever uses it must call
// flush at the end, since nothing else writes the remainder.
struct Output {
  sysfile_handle* fh = nullptr;
  char buf[FPRINT_CHUNK + 1];
  int32_t len = 0;

  int32_t flush() {
    if (len == 0) return 0;
    // The file layer reports the bytes written through count, so a short write without an error
    // code still becomes SYSFILE_ERR_IO.
    int32_t count = len;
    int32_t err = sysfile_write(fh, &count, buf);
    if (err == 0 && count != len) err = SYSFILE_ERR_IO;
    // Emptied even after a failure: the bytes are dropped, not retried.
    len = 0;
    return err;
  }
  // An item goes into the buffer whole when it fits, else after the buffer is written.
  int32_t put(const char* s, int32_t n) {
    if (len + n > FPRINT_CHUNK) {
      if (int32_t err = flush()) return err;
    }
    if (n <= FPRINT_CHUNK) {
      std::memcpy(buf + len, s, size_t(n));
      len += n;
      return 0;
    }
    // An item this long has already forced the flush above, so writing it directly keeps the byte
    // order.
    int32_t count = n;
    int32_t err = sysfile_write(fh, &count, s);
    return (err == 0 && count != n) ? SYSFILE_ERR_IO : err;
  }
  // Unlike put, splits the run wherever the buffer fills: with len 2000 and n 100, 48 zeros
  // complete the chunk and 52 start the next.
  int32_t zeros(int64_t n) {
    while (n > 0) {
      if (len == FPRINT_CHUNK) {
        if (int32_t err = flush()) return err;
      }
      int64_t room = FPRINT_CHUNK - len;
      int64_t k = n < room ? n : room;
      std::memset(buf + len, '0', size_t(k));
      len += int32_t(k);
      n -= k;
    }
    return 0;
  }
};

// The text written for one delimiter character: the line-break text for a CR.
struct Delim {
  char text[9];
  int32_t len;
};

// Only the first character of the symbol's name counts. linebreak may fill all 8 bytes without a
// terminator, hence strnlen; an empty one gives length 0, so nothing is written for a CR.
Delim make_delim(const fprint_fields* x, symbol* s) {
  Delim d{};
  char c = (s && s->name) ? s->name[0] : '\0';
  if (c == '\r') {
    size_t n = strnlen(x->linebreak, sizeof x->linebreak);
    std::memcpy(d.text, x->linebreak, n);
    d.len = int32_t(n);
  } else {
    d.text[0] = c;
    d.len = 1;
  }
  return d;
}

// Copies through memcpy, so p needs no particular alignment.
template <typename T>
T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct SliceWriter {
  fprint_fields* x;
  const fprint_console* con;
  Output out;
  Delim plane, col, row;
  bool floating;
  int precision;
  int64_t extra_zeros;

  // Integers in integer mode; every type as fixed text in floating-point mode.
  int32_t value(fprint_type type, const char* p, const Delim& d) {
    char item[kItemSize];
    char* end = item;
    // Holds back space for the longest delimiter, so it can be appended to the number without
    // another bounds check.
    char* const limit = item + kItemSize - 1 - sizeof d.text;
    int64_t zeros = 0;
    if (!floating) {
      int64_t v = 0;
      switch (type) {
        case FPRINT_CHAR: v = uint8_t(*p); break;
        case FPRINT_LONG: v = load<int32_t>(p); break;
        case FPRINT_FLOAT32: v = fprint_double_to_int64(double(load<float>(p))); break;
        // Stands for FPRINT_FLOAT64 alone, because fprint_write_ndim turns unknown types away
        // before a slice starts.
        default: v = fprint_double_to_int64(load<double>(p)); break;
      }
      end = std::to_chars(item, limit, v).ptr;
    } else {
      double v = 0;
      switch (type) {
        case FPRINT_CHAR: v = uint8_t(*p); break;
        case FPRINT_LONG: v = load<int32_t>(p); break;
        case FPRINT_FLOAT32: v = double(load<float>(p)); break;
        default: v = load<double>(p); break;
      }
      auto r = std::to_chars(item, limit, v, std::chars_format::fixed, precision);
      end = r.ptr;
      // Infinities and NaN have no point and take no zeros.
      if (extra_zeros > 0 && std::isfinite(v)) zeros = extra_zeros;
    }
    if (zeros == 0) {
      std::memcpy(end, d.text, size_t(d.len));
      end += d.len;
      return out.put(item, int32_t(end - item));
    }
    // The number, its zeros and the delimiter go out separately here, as the zeros may exceed any
    // buffer. Precision 1500 gives 1100 digits from to_chars and 400 zeros.
    if (int32_t err = out.put(item, int32_t(end - item))) return err;
    if (int32_t err = out.zeros(zeros)) return err;
    return out.put(d.text, d.len);
  }

  int32_t slice(const int64_t* dims, const fprint_info* info, const char* data) {
    int64_t width = dims[0], height = dims[1], planes = info->planecount;
    // From here on, each further fprint_write_ndim call writes a marker line first.
    x->firstslice = 0;
    int64_t esize = fprint_type_size(info->type);
    for (int64_t r = 0; r < height; ++r) {
      const char* cell = data + r * info->dimstride[1];
      for (int64_t c = 0; c < width; ++c, cell += planes * esize) {
        for (int64_t p = 0; p < planes; ++p) {
          // The last plane of a cell takes the column delimiter, or the row delimiter in the last
          // column, so the final row is terminated too. Two planes and two columns give plane,
          // col, plane, row.
          const Delim& d = p < planes - 1 ? plane : (c < width - 1 ? col : row);
          if (int32_t err = value(info->type, cell + p * esize, d)) return fail(err);
        }
      }
    }
    // Markers bypass this buffer, so the slice must reach the file before the next marker is
    // written.
    if (int32_t err = out.flush()) return fail(err);
    return 0;
  }

  int32_t fail(int32_t err) {
    char line[64];
    std::snprintf(line, sizeof line, "error %ld writing file", long(err));
    if (con && con->post) con->post(con->ctx, line);
    return err;
  }
};

}  // namespace

int32_t fprint_write_ndim(fprint_fields* x, const fprint_console* con, int64_t n, int64_t* dims,
                          const fprint_info* info, const char* data) {
  if (n <= 0) return 0;
  if (n > FPRINT_MAXDIMS) n = FPRINT_MAXDIMS;
  auto* fh = reinterpret_cast<sysfile_handle*>(x->fref_w);
  // Runs at every recursion level, so markers stack: in a 2x2x2x2 matrix the second half opens
  // with "<DIM 3>" and then "<DIM 2>".
  if (!x->firstslice) {
    char marker[256];
    int len = std::snprintf(marker, sizeof marker, "<DIM %d>%s", int(n), x->linebreak);
    int32_t count = len;
    int32_t err = sysfile_write(fh, &count, marker);
    if (err == 0 && count != len) err = SYSFILE_ERR_IO;
    if (err != 0) {
      char line[80];
      std::snprintf(line, sizeof line, "kyv.fprint: error %ld writing file", long(err));
      if (con && con->error) con->error(con->ctx, line);
      return FPRINT_EROR;
    }
  }
  if (n == 1) {
    // Writes into the caller's array, which therefore needs two entries even for one dimension.
    // Only row 0 is visited, so dimstride[1] has no effect.
    dims[1] = 1;
    n = 2;
  }
  if (n >= 3) {
    int64_t count = dims[n - 1];
    for (int64_t i = 0; i < count; ++i) {
      if (int32_t err = fprint_write_ndim(x, con, n - 1, dims,
                                          info, data + i * info->dimstride[n - 1]))
        return err;
    }
    return 0;
  }
  // Returns with firstslice untouched; if the caller set it, no marker appears either and the file
  // gets no bytes.
  if (info->type == FPRINT_OTHER || info->type < FPRINT_CHAR || info->type > FPRINT_OTHER) return 0;
  SliceWriter w;
  w.x = x;
  w.con = con;
  w.out.fh = fh;
  w.plane = make_delim(x, x->planedelim);
  w.col = make_delim(x, x->coldelim);
  w.row = make_delim(x, x->rowdelim);
  w.floating = x->writemode == 1;
  w.precision = 6;
  w.extra_zeros = 0;
  if (x->precision >= 0) {
    w.precision = x->precision > kExactDigits ? kExactDigits : int(x->precision);
    w.extra_zeros = x->precision > kExactDigits ? x->precision - kExactDigits : 0;
  }
  return w.slice(dims, info, data);
}
