// B-spline curve evaluation (de Boor).
#include "graphics/sketch/spline.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/system/sysmem.h"

namespace {

// Gives null for a count of zero or less and for one above the limit, which also bounds the byte
// size. With clear off the contents are undefined until written.
template <typename T>
T* spline_alloc(int64_t count, bool clear = true) {
  if (count <= 0 || count > kSplineMaxValues * 4) return nullptr;
  const size_t bytes = static_cast<size_t>(count) * sizeof(T);
  return static_cast<T*>(clear ? sysmem_newptrclear(bytes) : sysmem_newptr(bytes));
}

}  // namespace

// Gives all dimensions the same degree; callers then change single ones, 0 meaning held. After a
// partial failure spline_curve_free can clean up, because the zeroed record leaves missing parts
// null.
t_spline_curve* spline_curve_new(int32_t dimensions, int32_t degree) {
  if (dimensions < 1) dimensions = 1;
  if (degree <= 0) degree = 3;
  auto* c = static_cast<t_spline_curve*>(sysmem_newptrclear(sizeof(t_spline_curve)));
  if (!c) return nullptr;
  c->dimensions = dimensions;
  c->degrees = spline_alloc<int32_t>(dimensions);
  c->points = linklist_new();
  if (!c->degrees || !c->points) {
    spline_curve_free(c);
    return nullptr;
  }
  for (int32_t i = 0; i < dimensions; ++i) c->degrees[i] = degree;
  return c;
}

// The curve owns its points, so each is freed before the list goes.
void spline_curve_free(t_spline_curve* c) {
  if (!c) return;
  if (c->points) {
    for (llelem* e = c->points->head; e; e = e->next)
      spline_curve_point_free(static_cast<t_spline_curve_point*>(e->thing));
    linklist_chuck(c->points);
  }
  if (c->degrees) sysmem_freeptr(c->degrees);
  sysmem_freeptr(c);
}

t_spline_curve_point* spline_curve_point_new(int32_t dimensions, const t_spline_curve_point* tmpl) {
  if (dimensions < 1) dimensions = 1;
  auto* p = static_cast<t_spline_curve_point*>(sysmem_newptrclear(sizeof(t_spline_curve_point)));
  if (!p) return nullptr;
  p->dimensions = dimensions;
  p->values = spline_alloc<double>(dimensions);
  if (!p->values) {
    sysmem_freeptr(p);
    return nullptr;
  }
  // A template with too few dimensions is not copied at all, and the values stay 0.
  if (tmpl && tmpl->dimensions >= dimensions) {
    std::memcpy(p->values, tmpl->values, sizeof(double) * static_cast<size_t>(dimensions));
    p->flags = tmpl->flags;
  }
  return p;
}

void spline_curve_point_free(t_spline_curve_point* p) {
  if (!p) return;
  if (p->values) sysmem_freeptr(p->values);
  sysmem_freeptr(p);
}

// Samples each knot span with de Boor's scheme, k being the degree. A span yields segments + 1
// values including both ends, so the value where two spans meet appears twice. Needs intervals + k
// coefficients and intervals + 2k - 1 knots.
long bspl_to_points(int32_t k, int32_t intervals, const double* coefs, const double* knots,
                    int32_t segments, t_spline_eval_dim* out) {
  const int32_t n = intervals + 1;
  std::vector<double> d(static_cast<size_t>(k) + 1);
  for (int32_t i = k - 1; i <= n + k - 3; ++i) {
    const double a = knots[i], b = knots[i + 1];
    // Repeated knots make empty spans, and wrapped ones can run backwards; neither gives samples.
    if (!(b > a)) continue;
    if (int64_t{out->count} + segments + 1 > out->capacity) return -1;
    for (int32_t s = 0; s <= segments; ++s) {
      // The last sample takes b itself, so rounding cannot miss the end of the span.
      const double u = s == segments ? b : a + (b - a) * double(s) / double(segments);
      // d[m] stands for the coefficient i + 1 - k + m.
      for (int32_t m = 0; m <= k; ++m) d[m] = coefs[i + 1 - k + m];
      for (int32_t r = 1; r <= k; ++r) {
        // Runs downwards because d[m - 1] must still hold the value of the previous round.
        for (int32_t m = k; m >= r; --m) {
          const int32_t j = i + 1 - k + m;
          const double lo = knots[j - 1], hi = knots[j + k - r];
          // An empty knot range would divide by zero, so its weight is 0.
          const double alpha = hi > lo ? (u - lo) / (hi - lo) : 0.0;
          d[m] = (1.0 - alpha) * d[m - 1] + alpha * d[m];
        }
      }
      out->values[out->count++] = d[k];
    }
  }
  return 0;
}

// Also accepts a half-built result, since dimensions not reached yet have null values.
void spline_curve_eval_free(t_spline_eval* e) {
  if (!e) return;
  if (e->dims) {
    for (int32_t i = 0; i < e->dimensions; ++i)
      if (e->dims[i].values) sysmem_freeptr(e->dims[i].values);
    sysmem_freeptr(e->dims);
  }
  sysmem_freeptr(e);
}

// On 0 the caller owns *out and frees it with spline_curve_eval_free; on -1 *out is null.
long spline_curve_evaluate(const t_spline_curve* c, long segments, t_spline_eval** out) {
  *out = nullptr;
  if (!c || !c->points) return -1;
  const int32_t seg = static_cast<int32_t>(std::clamp<long>(segments, 1, kSplineMaxValues));
  std::vector<const t_spline_curve_point*> pts;
  for (llelem* e = c->points->head; e; e = e->next)
    if (e->thing) pts.push_back(static_cast<const t_spline_curve_point*>(e->thing));
  const int32_t n = static_cast<int32_t>(pts.size());
  const bool closed = c->flags & SPLINE_CURVE_CLOSED;
  auto value = [&](int32_t point, int32_t dim) {
    const t_spline_curve_point* p = pts[static_cast<size_t>(point)];
    return dim < p->dimensions ? p->values[dim] : 0.0;
  };
  bool interpolated = false;
  for (int32_t d = 0; d < c->dimensions; ++d) interpolated |= c->degrees[d] > 0;
  // With all dimensions held, a curve without points still evaluates, to zeros.
  if (interpolated && n == 0) return -1;

  // The whole evaluation's size is known before any work: refuse it above the limit.
  int64_t total = 0;
  // An upper bound: 4 points of degree 3 at 20 segments reserve (4 + 2 + 6) * 21 = 252 values per
  // dimension, while the 3 spans fill 63.
  for (int32_t d = 0; d < c->dimensions; ++d)
    total += c->degrees[d] > 0 ? (int64_t{n} + 2 + 2 * int64_t{c->degrees[d]}) * (int64_t{seg} + 1)
                               : 1;
  if (total > kSplineMaxValues) return -1;

  auto* e = static_cast<t_spline_eval*>(sysmem_newptrclear(sizeof(t_spline_eval)));
  if (!e) return -1;
  e->dims = spline_alloc<t_spline_eval_dim>(c->dimensions);
  if (!e->dims) {
    sysmem_freeptr(e);
    return -1;
  }
  e->dimensions = c->dimensions;
  std::vector<double> coefs, knots;
  for (int32_t d = 0; d < c->dimensions; ++d) {
    t_spline_eval_dim& r = e->dims[d];
    const int32_t k = c->degrees[d];
    if (k <= 0) {
      r.values = spline_alloc<double>(1);
      if (!r.values) {
        spline_curve_eval_free(e);
        return -1;
      }
      r.capacity = r.count = 1;
      // A held dimension takes the first point's value for the whole curve.
      r.values[0] = n > 0 ? value(0, d) : 0.0;
      continue;
    }
    const int64_t capacity = (int64_t{n} + 2 + 2 * int64_t{k}) * (int64_t{seg} + 1);
    if (capacity > kSplineMaxValues || !(r.values = spline_alloc<double>(capacity, false))) {
      spline_curve_eval_free(e);
      return -1;
    }
    r.capacity = static_cast<int32_t>(capacity);
    coefs.assign(static_cast<size_t>(n) + static_cast<size_t>(k) - 1, 0.0);
    for (int32_t i = 0; i < n; ++i) coefs[static_cast<size_t>(i)] = value(i, d);
    // The open curve repeats its last point k - 1 times, which brings its end onto that point.
    for (int32_t i = 0; i < k - 1; ++i)
      coefs[static_cast<size_t>(n + i)] = closed ? value((n - 1 + i) % n, d) : value(n - 1, d);
    knots.assign(static_cast<size_t>(n) + 2 * static_cast<size_t>(k) - 2, 0.0);
    for (size_t j = 0; j < knots.size(); ++j) {
      if (closed) {
        // The remainder of a negative number is negative or zero in C++, so n is added below to
        // bring it into 0..n-1.
        const int64_t v = (int64_t{1} - k + static_cast<int64_t>(j)) % n;
        knots[j] = double(v < 0 ? v + n : v);
      } else {
        // For 4 points of degree 3 the knots are 0 0 0 1 2 3 3 3. The zeros make the curve start
        // at the first point, and as k is at least 1, j - 1 is never negative.
        knots[j] = int64_t(j) < k ? 0.0 : std::min(knots[j - 1] + 1.0, double(n - 1));
      }
    }
    if (bspl_to_points(k, n - 1, coefs.data(), knots.data(), seg, &r) != 0) {
      spline_curve_eval_free(e);
      return -1;
    }
  }
  *out = e;
  return 0;
}
