// Matrix text files of kyv.fprint: the writer that turns a matrix into delimited decimal text
// and the reader that counts a file's geometry, reshapes a matrix to it and parses the numbers
// back. Neither depends on the matrix framework: a matrix is seen through fprint_info (the
// framework's info record in our own types), the output matrix of a read through the small
// fprint_target callbacks, and console lines go through fprint_console. Files are the host's
// sysfile handles, so tests and fuzzers run the same code over memory.
//
// Buffers are fixed (one 2048-character chunk, one item buffer); nothing is allocated. A read
// gives the same matrix wherever the chunks happen to end.
#pragma once

#include <cstdint>

struct symbol;
struct sysfile_handle;

enum fprint_type : int32_t {
  FPRINT_CHAR,     // unsigned 8-bit
  FPRINT_LONG,     // signed 32-bit
  FPRINT_FLOAT32,
  FPRINT_FLOAT64,
  FPRINT_OTHER,    // a type the format does not know: written and read as nothing
};

inline constexpr int FPRINT_MAXDIMS = 32;
inline constexpr int64_t FPRINT_MAXPLANES = 32;
inline constexpr int64_t FPRINT_MAXVALUES = 50000000;
inline constexpr int32_t FPRINT_CHUNK = 2048;

// Four-character result codes, first character in the high byte.
constexpr int32_t fprint_code(const char (&c)[5]) {
  return (int32_t(uint8_t(c[0])) << 24) | (int32_t(uint8_t(c[1])) << 16) |
         (int32_t(uint8_t(c[2])) << 8) | int32_t(uint8_t(c[3]));
}
inline constexpr int32_t FPRINT_EROR = fprint_code("EROR");

// The shape and layout of a matrix: strides are bytes per step in each dimension; the planes
// of one cell lie side by side and the cells of a row follow one another at planecount elements.
struct fprint_info {
  fprint_type type;
  int64_t planecount;
  int64_t dimcount;
  int64_t dim[FPRINT_MAXDIMS];
  int64_t dimstride[FPRINT_MAXDIMS];
};

// Console lines of the writer and reader: the framework's post and error calls on the object.
struct fprint_console {
  void* ctx;
  void (*post)(void* ctx, const char* text);
  void (*error)(void* ctx, const char* text);
};

// The output matrix of a read.
struct fprint_target {
  void* ctx;
  // Locks the matrix (keeping its lock state), gives it this plane count and these dims (its
  // type stays) and answers its new layout and data (null when it holds none).
  void (*reshape)(void* ctx, int64_t planecount, int64_t dimcount, const int64_t* dim,
                  fprint_info* info, char** data);
  // Restores the lock state that reshape kept.
  void (*unlock)(void* ctx);
};

// The text-file fields of a kyv_fprint object, in record order after the framework's header.
// The attributes `precision`, `writemode`, `fref_w` and `fref_r` live here.
struct fprint_fields {
  symbol* rowdelim;
  symbol* coldelim;
  symbol* planedelim;
  symbol* markerlead;
  int64_t planepos;
  int64_t dimpos[FPRINT_MAXDIMS];
  char writemode;     // 1: floating-point text; anything else: integers
  int64_t fref_w;     // the write file (a sysfile_handle*)
  int64_t fref_r;     // the read file
  char firstslice;    // no marker line before the next slice
  char readstart;     // the next parse call starts a parsing pass
  int64_t precision;  // digits after the point in floating-point mode; negative: 6
  char linebreak[8];  // written after markers and for every delimiter that is a CR
  // Where the parser stands between two chunks.
  int32_t phase;
  // A decimal number longer than a chunk (written with a large precision), read across chunks:
  // its first significant digits, whether a dropped one was not 0, and the power of ten.
  struct {
    char digits[800];
    int32_t ndigits;
    int32_t state;  // 0 sign, 1 integer digits, 2 fraction digits, 3 after e, 4 exponent sign,
                    // 5 exponent digits
    bool negative, sticky, anydigit, expnegative;
    int64_t exp10, expvalue;
    double value;   // the finished number, waiting for the character after it
  } longnum;
};

// Sets the fields a new object starts with: space, tab and CR as plane, column and row
// delimiters, "<" as marker lead, precision 6, integer mode, first slice set.
void fprint_fields_init(fprint_fields* x);

// Writes an n-dimensional matrix (n = dimcount; dims a writable copy of its sizes) to the
// file in fref_w: 0, the file layer's code, or FPRINT_EROR when a marker line failed. The
// caller sets firstslice before the first call for a matrix.
int32_t fprint_write_ndim(fprint_fields* x, const fprint_console* con, int64_t n, int64_t* dims,
                          const fprint_info* info, const char* data);

// Reads the file in fref_r (from its start) into the target; reports its own failures on the
// console. A null target is the missing output matrix.
void fprint_read(fprint_fields* x, const fprint_console* con, const fprint_target* target);

// The pieces of a read, for tests.
// The plane count of the text's first cell: plane delimiters before the first column or row
// delimiter, plus one; 0 for an empty text. Counting stops above FPRINT_MAXPLANES.
int64_t fprint_count_planes(const fprint_fields* x, const char* text, int64_t len);

// The number at p (e: the chunk end, where a 0 byte stands) as the C library's strtod reads it
// in the C locale, ending at *q (p when there is none).
double fprint_read_number(const char* p, const char* e, const char** q);

// One parse call over a chunk (text[len] must be 0): the characters consumed; *complete when
// the matrix is done.
int64_t fprint_packmatrix(fprint_fields* x, const char* text, int64_t len, bool last,
                          const fprint_info* info, char* data, bool* complete);
