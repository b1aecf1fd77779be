// The one rounding of the drawing interface: add 1.5e-8, then round to the nearest integer with
// ties to even (the current rounding mode), so that exact halves of the inputs go upward and
// values a hair below a half are still caught by it.
#pragma once

#include <cmath>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace zub::gfx {

// lrint in the default rounding mode, without the library call: the fast drawing calls round
// four coordinates per rectangle.
inline long round_even(double x) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(x));
#else
  return std::lrint(x);
#endif
}

inline long round_biased(double x) {
  return round_even(x + 1.5e-8);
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
