// Numbers from documents, files and messages that become coordinates, sizes or indices are made
// sound before use: NaN becomes 0 and the value is held to a range the program can hold, and
// only then is it converted to a narrower type (a float-to-integer conversion out of range is
// undefined, not a rounding).
#pragma once

#include <cmath>
#include <limits>

namespace zub {

// Coordinates and sizes are held to plus or minus a million.
inline constexpr double kCoordinateLimit = 1000000.0;

// The value with NaN made 0, held to [-limit, limit].
inline double sound_number(double v, double limit = kCoordinateLimit) {
  if (std::isnan(v)) return 0.0;
  if (v > limit) return limit;
  if (v < -limit) return -limit;
  return v;
}

// The value converted to the integer type, truncated toward zero; NaN gives 0, values beyond
// the type's range its nearest end.
template <class Int>
Int saturate(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = double(std::numeric_limits<Int>::min());
  constexpr double hi = double(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return Int(v);
}

}  // namespace zub
