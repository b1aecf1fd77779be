// The one rounding of the drawing interface: add 1.5e-8, then round to the nearest integer with
// ties to even (the current rounding mode), so that exact halves of the inputs go upward and
// values a hair below a half are still caught by it.
#pragma once

#include <cmath>

namespace zub::gfx {

inline long round_biased(double x) {
  return std::lrint(x + 1.5e-8);
}

// An integer the toolkit's int geometry can take: values beyond its range are pinned to it.
inline int to_int(long v) {
  constexpr long lim = 0x3fffffff;
  return int(v < -lim ? -lim : v > lim ? lim : v);
}

inline int round_int(double x) {
  return to_int(round_biased(x));
}

}  // namespace zub::gfx
