// Helpers of the matrix text-file tests, fuzz target and benchmarks: a small matrix with the
// framework's layout (rows padded to 16 bytes, no data for 0 planes or a 0 dim) that serves as
// the read target, a console that keeps its lines, and memory files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kyv-externs/fprint/fprint_text.h"
#include "kyv-externs/fprint/fprint_values.h"

namespace fptest {

// Runs the matrix text writer and reader wholly in memory. write_matrix sends a Matrix through
// fprint_write_ndim into a MemoryFile and hands back the text; read_text puts a string behind a
// ReadFile and lets fprint_read shape and fill a Matrix through the callbacks of target().
// Messages from either direction collect in a Lines by way of its console(). The callbacks hold
// plain pointers to the Matrix and the Lines, so both must stay alive and in place as long as the
// target or console is in use.
struct Matrix {
  fprint_info info{};
  std::vector<uint64_t> store;  // 8-byte aligned cells
  int locks = 0;                // reshape minus unlock calls
  int reshapes = 0;

  explicit Matrix(fprint_type type = FPRINT_CHAR) { info.type = type; }
  Matrix(fprint_type type, int64_t planes, std::vector<int64_t> dims) {
    info.type = type;
    shape(planes, int64_t(dims.size()), dims.data());
  }

  char* data() { return store.empty() ? nullptr : reinterpret_cast<char*>(store.data()); }

  // Drops the old cells and lays out zeroed ones for the new sizes; info.type is kept and sets the
  // cell size. dimcount must not exceed FPRINT_MAXDIMS, since the later loops index info.dim with
  // it.
  void shape(int64_t planes, int64_t dimcount, const int64_t* dims) {
    info.planecount = planes;
    info.dimcount = dimcount;
    for (int k = 0; k < FPRINT_MAXDIMS; ++k) {
      info.dim[k] = k < dimcount ? dims[k] : 1;
      info.dimstride[k] = 0;
    }
    int64_t es = fprint_type_size(info.type);
    bool empty = planes <= 0 || dimcount <= 0;
    for (int64_t k = 0; k < dimcount; ++k) empty = empty || dims[k] <= 0;
    store.clear();
    // The sizes stay recorded in info, but all strides remain 0 and data() gives null.
    if (empty) return;
    info.dimstride[0] = planes * es;
    // Three char planes, 2 columns wide, need 6 bytes, so the row takes 16.
    int64_t row = (info.dim[0] * planes * es + 15) / 16 * 16;
    int64_t size = row;
    if (dimcount >= 2) {
      info.dimstride[1] = row;
      // Runs one step past the last stride to get the total: a 2 x 2 x 2 long matrix of one plane
      // has strides 4, 16, 32 and a size of 64.
      for (int64_t k = 2; k <= dimcount; ++k) {
        size = info.dimstride[k - 1] * info.dim[k - 1];
        if (k < dimcount) info.dimstride[k] = size;
      }
    }
    store.assign(size_t((size + 7) / 8), 0);
  }

  // Indices left out at the end count as 0. Nothing is checked against the sizes, and the matrix
  // must have data.
  char* cell(std::initializer_list<int64_t> at) {
    char* p = data();
    int64_t k = 0;
    for (int64_t i : at) {
      p += k == 0 ? i * info.planecount * fprint_type_size(info.type) : i * info.dimstride[k];
      ++k;
    }
    return p;
  }
  // Value of a plane at a position (column, row, slice indices...), as a double.
  double get(int64_t plane, std::initializer_list<int64_t> at) {
    char* p = cell(at) + plane * fprint_type_size(info.type);
    switch (info.type) {
      // Unsigned, so a stored 255 comes back as 255 and not as -1.
      case FPRINT_CHAR: return uint8_t(*p);
      case FPRINT_LONG: { int32_t v; std::memcpy(&v, p, 4); return v; }
      case FPRINT_FLOAT32: { float v; std::memcpy(&v, p, 4); return v; }
      default: { double v; std::memcpy(&v, p, 8); return v; }
    }
  }
  // Integer types drop the fraction of v, which must fit the cell type.
  void set(int64_t plane, std::initializer_list<int64_t> at, double v) {
    char* p = cell(at) + plane * fprint_type_size(info.type);
    switch (info.type) {
      case FPRINT_CHAR: *p = char(uint8_t(v)); break;
      case FPRINT_LONG: { int32_t i = int32_t(v); std::memcpy(p, &i, 4); break; }
      case FPRINT_FLOAT32: { float f = float(v); std::memcpy(p, &f, 4); break; }
      default: std::memcpy(p, &v, 8); break;
    }
  }

  fprint_target target() {
    return {this,
            [](void* ctx, int64_t planes, int64_t dimcount, const int64_t* dims, fprint_info* out,
               char** data) {
              auto* m = static_cast<Matrix*>(ctx);
              // The unlock callback takes this back, so locks is 0 again once each reshape has had
              // its unlock.
              ++m->locks;
              ++m->reshapes;
              m->shape(planes, dimcount, dims);
              *out = m->info;
              *data = m->data();
            },
            [](void* ctx) { --static_cast<Matrix*>(ctx)->locks; }};
  }

  // The plane values of every cell, in the file's order (for comparing two reads).
  std::vector<double> values() {
    std::vector<double> out;
    if (!data()) return out;
    int64_t slices = 1;
    for (int64_t k = 2; k < info.dimcount; ++k) slices *= info.dim[k];
    int64_t rows = info.dimcount >= 2 ? info.dim[1] : 1;
    int64_t es = fprint_type_size(info.type);
    for (int64_t s = 0; s < slices; ++s) {
      char* base = data();
      int64_t rest = s;
      // Splits the slice number into one index per higher dimension, the third varying fastest:
      // with sizes 2 and 2 there, slice 2 is index 0, then 1.
      for (int64_t k = 2; k < info.dimcount; ++k) {
        base += (rest % info.dim[k]) * info.dimstride[k];
        rest /= info.dim[k];
      }
      for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < info.dim[0]; ++c)
          for (int64_t p = 0; p < info.planecount; ++p) {
            // Goes by the row stride, so padding bytes never enter the result. A 1-D matrix has
            // stride 0 here, with r only 0.
            char* q = base + r * info.dimstride[1] + (c * info.planecount + p) * es;
            double v = 0;
            switch (info.type) {
              case FPRINT_CHAR: v = uint8_t(*q); break;
              case FPRINT_LONG: { int32_t i; std::memcpy(&i, q, 4); v = i; break; }
              case FPRINT_FLOAT32: { float f; std::memcpy(&f, q, 4); v = f; break; }
              default: std::memcpy(&v, q, 8); break;
            }
            out.push_back(v);
          }
    }
    return out;
  }
};

struct Lines {
  std::vector<std::string> posts, errors;
  fprint_console console() {
    return {this, [](void* c, const char* t) { static_cast<Lines*>(c)->posts.push_back(t); },
            [](void* c, const char* t) { static_cast<Lines*>(c)->errors.push_back(t); }};
  }
};

// A growable memory file; text() is what has been written.
struct MemoryFile {
  char** h = sysmem_newhandle(0);
  sysfile_handle* fh = nullptr;
  explicit MemoryFile(bool writeable = true) {
    sysfile_openhandle(h, writeable ? SYSFILE_WRITEABLE | SYSFILE_GROWABLE : 0, &fh);
  }
  ~MemoryFile() {
    // The file works on the handle's memory, so it is closed before the handle is freed.
    if (fh) sysfile_close(fh);
    sysmem_freehandle(h);
  }
  std::string text() const { return std::string(*h, size_t(fh->length)); }
};

// A file to read: the bytes stay with the caller.
struct ReadFile {
  sysfile_handle* fh = nullptr;
  explicit ReadFile(const std::string& bytes) {
    sysfile_openptrsize(const_cast<char*>(bytes.data()), intptr_t(bytes.size()), 0, &fh);
  }
  ~ReadFile() {
    if (fh) sysfile_close(fh);
  }
};

inline fprint_fields new_fields() {
  fprint_fields x;
  fprint_fields_init(&x);
  return x;
}

// Writes a whole matrix as kyv_fprint's matrix_calc does.
inline int32_t write_matrix(fprint_fields& x, Matrix& m, std::string* out, Lines* lines = nullptr) {
  MemoryFile f;
  x.fref_w = reinterpret_cast<int64_t>(f.fh);
  // Set for each matrix because a write leaves it 0, and with 0 the writer puts marker lines
  // before the first slice too.
  x.firstslice = 1;
  int64_t dims[FPRINT_MAXDIMS];
  for (int k = 0; k < FPRINT_MAXDIMS; ++k) dims[k] = m.info.dim[k];
  // Takes the messages when the caller passes no Lines; they are then dropped.
  Lines own;
  fprint_console con = (lines ? lines : &own)->console();
  int32_t err = fprint_write_ndim(&x, &con, m.info.dimcount, dims, &m.info, m.data());
  *out = f.text();
  return err;
}

// Reshapes m to what the text holds, keeping its type. The file closes on return, so x.fref_r must
// be set anew before another read.
inline void read_text(fprint_fields& x, const std::string& text, Matrix& m, Lines& lines) {
  ReadFile f(text);
  x.fref_r = reinterpret_cast<int64_t>(f.fh);
  fprint_console con = lines.console();
  fprint_target t = m.target();
  fprint_read(&x, &con, &t);
}

}  // namespace fptest
