// Value conversions shared by the writer and the reader of matrix text files.
#pragma once

#include <cmath>
#include <cstdint>

#include "fprint/fprint_text.h"

// Truncates toward zero; values outside the signed 64-bit range saturate and NaN gives 0, so no
// text or file can make the conversion undefined.
inline int64_t fprint_double_to_int64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v < -9223372036854775808.0) return INT64_MIN;
  return int64_t(v);
}

// A number read into a char cell: truncated, then held to 0..255.
inline uint8_t fprint_to_char(double v) {
  int64_t i = fprint_double_to_int64(v);
  return i <= 0 ? 0 : (i >= 255 ? 255 : uint8_t(i));
}

// A number read into a long cell: truncated to 64 bits, of which the low 32 are kept (2^32 + 5
// gives 5, 2^31 gives -2^31). Numbers beyond the 64-bit range saturate to the long's own ends.
inline int32_t fprint_to_long(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return INT32_MAX;
  if (v < -9223372036854775808.0) return INT32_MIN;
  return int32_t(uint32_t(uint64_t(int64_t(v))));
}

inline int64_t fprint_type_size(fprint_type t) {
  switch (t) {
    case FPRINT_CHAR: return 1;
    case FPRINT_LONG:
    case FPRINT_FLOAT32: return 4;
    case FPRINT_FLOAT64: return 8;
    default: return 0;
  }
}
