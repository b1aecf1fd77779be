// Matrix text files of kyv.fprint. The first byte picks the case:
// - reading: any bytes under byte-chosen delimiters and matrix type, from memory; the same bytes
//   behind a few skipped "+" characters (which move every chunk end) must give the same matrix
//   and the same console lines;
// - a round trip: a byte-made char or long matrix written in integer mode under byte-chosen
//   delimiters reads back with the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

#include "kernel/runtime/symbol.h"
#include "tests/fprint/fprint_support.h"
#include "kernel/startup.h"
#include "kernel/system/systhread.h"

namespace {

using namespace fptest;

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t take() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

symbol* delim(uint8_t b) {
  static const char set[] = " \t\r;,+:|/!<5e\n-.ax";
  char c = set[b % (sizeof set - 1)];
  char text[2] = {c, 0};
  return gensym(text);
}

// A target that, like a framework short of memory, gives no data for big geometries.
struct SmallMatrix : Matrix {
  using Matrix::Matrix;
  fprint_target small_target() {
    fprint_target t = target();
    t.reshape = [](void* ctx, int64_t planes, int64_t dimcount, const int64_t* dims,
                   fprint_info* out, char** data) {
      auto* m = static_cast<SmallMatrix*>(ctx);
      ++m->locks;
      int64_t count = planes;
      for (int64_t k = 0; k < dimcount; ++k) count *= dims[k] > 0 ? dims[k] : 0;
      if (count > (1 << 18)) {
        m->info.planecount = planes;
        m->info.dimcount = dimcount;
        m->store.clear();
      } else {
        m->shape(planes, dimcount, dims);
      }
      *out = m->info;
      *data = m->data();
    };
    return t;
  }
};

void read_bytes(fprint_fields x, const std::string& text, SmallMatrix& m, Lines& lines) {
  ReadFile f(text);
  x.fref_r = reinterpret_cast<int64_t>(f.fh);
  fprint_console con = lines.console();
  fprint_target t = m.small_target();
  fprint_read(&x, &con, &t);
  if (m.locks != 0) std::abort();
}

bool is_delim_char(const fprint_fields& x, char c) {
  return x.rowdelim->name[0] == c || x.coldelim->name[0] == c || x.planedelim->name[0] == c;
}

void read_case(Bytes in) {
  fprint_fields x = new_fields();
  x.rowdelim = delim(in.take());
  x.coldelim = delim(in.take());
  x.planedelim = delim(in.take());
  auto type = fprint_type(in.take() % 4);
  int shift = 1 + in.take() % 16;
  std::string text(reinterpret_cast<const char*>(in.p), in.n);

  // Numbers read exactly as strtod reads them, wherever a value may start.
  int checked = 0;
  for (size_t i = 0; i < text.size() && checked < 32; ++i) {
    char c = text[i];
    if (c != '-' && c != '.' && (c < '0' || c > '9')) continue;
    ++checked;
    std::string rest = text.substr(i);
    const char* q = nullptr;
    double v = fprint_read_number(rest.c_str(), rest.c_str() + rest.size(), &q);
    char* want_end = nullptr;
    double want = std::strtod(rest.c_str(), &want_end);
    if (q != want_end) std::abort();
    if (!(std::isnan(v) && std::isnan(want)) && std::memcmp(&v, &want, sizeof v) != 0) std::abort();
  }

  SmallMatrix a(type), b(type);
  Lines la, lb;
  read_bytes(x, text, a, la);
  // "+" is skipped wherever it stands unless it is a delimiter; an empty file is not the same
  // as one of "+" characters.
  if (text.empty() || is_delim_char(x, '+')) return;
  read_bytes(x, std::string(size_t(shift), '+') + text, b, lb);
  if (la.errors != lb.errors || la.posts != lb.posts) std::abort();
  if (a.info.planecount != b.info.planecount || a.info.dimcount != b.info.dimcount) std::abort();
  for (int64_t k = 0; k < a.info.dimcount && k < FPRINT_MAXDIMS; ++k)
    if (a.info.dim[k] != b.info.dim[k]) std::abort();
  if (a.store.size() != b.store.size() ||
      (!a.store.empty() &&
       std::memcmp(a.store.data(), b.store.data(), a.store.size() * sizeof(uint64_t)) != 0))
    std::abort();
}

void roundtrip_case(Bytes in) {
  // Three different delimiters that no number can swallow.
  std::string safe = " \t\r;,+:|/!";
  char used[3];
  for (char& c : used) {
    size_t i = in.take() % safe.size();
    c = safe[i];
    safe.erase(i, 1);
  }
  fprint_fields x = new_fields();
  char t[2] = {0, 0};
  t[0] = used[0], x.rowdelim = gensym(t);
  t[0] = used[1], x.coldelim = gensym(t);
  t[0] = used[2], x.planedelim = gensym(t);
  fprint_type type = in.take() % 2 ? FPRINT_LONG : FPRINT_CHAR;
  int64_t planes = 1 + in.take() % 4;
  int dimcount = 1 + in.take() % 4;
  std::vector<int64_t> dims;
  for (int k = 0; k < dimcount; ++k) dims.push_back(1 + in.take() % 4);
  Matrix src(type, planes, dims);
  std::vector<double> want = src.values();
  // Fill in file order from the bytes.
  int64_t slices = 1;
  for (int k = 2; k < dimcount; ++k) slices *= dims[size_t(k)];
  int64_t rows = dimcount >= 2 ? dims[1] : 1;
  std::vector<int64_t> at(size_t(dimcount), 0);
  for (int64_t s = 0; s < slices; ++s)
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < dims[0]; ++c)
        for (int64_t p = 0; p < planes; ++p) {
          char* q = src.data();
          int64_t rest = s;
          for (int k = 2; k < dimcount; ++k) {
            q += (rest % dims[size_t(k)]) * src.info.dimstride[k];
            rest /= dims[size_t(k)];
          }
          q += r * (dimcount >= 2 ? src.info.dimstride[1] : 0) + (c * planes + p) * fprint_type_size(type);
          if (type == FPRINT_CHAR) {
            *q = char(in.take());
          } else {
            uint32_t v = uint32_t(in.take()) | uint32_t(in.take()) << 8 | uint32_t(in.take()) << 16 |
                         uint32_t(in.take()) << 24;
            std::memcpy(q, &v, 4);
          }
        }
  std::string text;
  if (write_matrix(x, src, &text) != 0) std::abort();
  SmallMatrix back(type);
  Lines lines;
  read_bytes(x, text, back, lines);
  if (!lines.errors.empty() || back.info.planecount != planes) std::abort();
  if (back.values() != src.values()) std::abort();
  // A 1-D matrix comes back as one row, and dims of size 1 at the end leave no marker behind.
  int want_dims = 2;
  for (int k = 2; k < dimcount; ++k)
    if (dims[size_t(k)] > 1) want_dims = k + 1;
  if (back.info.dimcount != want_dims) std::abort();
  for (int k = 0; k < want_dims; ++k)
    if (back.info.dim[k] != (k < dimcount ? dims[size_t(k)] : 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  systhread_init();
  mess_init();
  utils_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  Bytes in{data, size};
  if (in.take() % 4 == 0)
    roundtrip_case(in);
  else
    read_case(in);
  return 0;
}
