// Helpers of the drawing tests: colours as bytes, pixel probes, and owners that release
// contexts, surfaces and patterns at the end of a scope.
#pragma once

#include <cmath>
#include <memory>
#include <ostream>

#include "graphics/context.h"
#include "graphics/pattern.h"
#include "graphics/surface.h"

namespace zub::test {

struct Rgba8 {
  int r, g, b, a;
  bool operator==(const Rgba8&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgba8& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

inline int byte_of(double v) {
  return int(std::lround(v * 255.0));
}

inline Rgba8 bytes(const t_jrgba& c) {
  return {byte_of(c.red), byte_of(c.green), byte_of(c.blue), byte_of(c.alpha)};
}

// The pixel as the surface reports it (not premultiplied).
inline Rgba8 pixel(t_jsurface* s, long x, long y) {
  t_jrgba c{};
  jgraphics_image_surface_get_pixel(s, x, y, &c);
  return bytes(c);
}

inline constexpr Rgba8 kClear{0, 0, 0, 0};
inline constexpr Rgba8 kBlack{0, 0, 0, 255};
inline constexpr Rgba8 kWhite{255, 255, 255, 255};
inline constexpr Rgba8 kRed{255, 0, 0, 255};
inline constexpr Rgba8 kBlue{0, 0, 255, 255};

struct SurfaceRelease {
  void operator()(t_jsurface* s) const { jgraphics_surface_destroy(s); }
};
struct ContextRelease {
  void operator()(t_jgraphics* g) const { jgraphics_destroy(g); }
};
struct PatternRelease {
  void operator()(t_jpattern* p) const { jgraphics_pattern_destroy(p); }
};
using Surface = std::unique_ptr<t_jsurface, SurfaceRelease>;
using Context = std::unique_ptr<t_jgraphics, ContextRelease>;
using Pattern = std::unique_ptr<t_jpattern, PatternRelease>;

// A cleared ARGB surface and a context on it.
struct Canvas {
  Surface surface;
  Context g;
  explicit Canvas(long w = 64, long h = 64)
      : surface(jgraphics_image_surface_create(0, w, h)), g(jgraphics_create(surface.get())) {}
  Rgba8 at(long x, long y) const { return pixel(surface.get(), x, y); }
  // The number of pixels of a rectangle whose alpha is at least `min_alpha`.
  int covered(long x, long y, long w, long h, int min_alpha = 128) const {
    int n = 0;
    for (long j = y; j < y + h; ++j)
      for (long i = x; i < x + w; ++i)
        if (at(i, j).a >= min_alpha) ++n;
    return n;
  }
};

}  // namespace zub::test
