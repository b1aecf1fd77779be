// B-spline curves of any dimension: each point carries a vector of values, and each value is
// either interpolated with its own degree or held at the first point's value. Evaluation runs de
// Boor's scheme at evenly spaced parameters within each knot span.
#pragma once

#include <cstdint>

struct linklist;

enum : uint32_t { SPLINE_CURVE_CLOSED = 1 };

struct t_spline_curve {
  uint32_t flags;
  int32_t dimensions;
  int32_t* degrees;  // per dimension: degree when > 0, held when <= 0
  linklist* points;  // t_spline_curve_point, in order of arrival
  int32_t reserved;
};

struct t_spline_curve_point {
  uint32_t flags;
  int32_t dimensions;
  double* values;
  int32_t reserved;
};

struct t_spline_eval_dim {
  int32_t capacity;
  int32_t count;
  double* values;
};

struct t_spline_eval {
  int32_t dimensions;
  t_spline_eval_dim* dims;
};

// An evaluation needing more values than this (all dimensions together) fails as a memory
// shortage: one message must not run for ever.
constexpr int64_t kSplineMaxValues = int64_t{1} << 24;

t_spline_curve* spline_curve_new(int32_t dimensions, int32_t degree);
void spline_curve_free(t_spline_curve* c);
// A point of `dimensions` zeroed values; with a template of at least as many dimensions, a copy
// of its values and flags.
t_spline_curve_point* spline_curve_point_new(int32_t dimensions, const t_spline_curve_point* tmpl);
void spline_curve_point_free(t_spline_curve_point* p);
// 0 and *out set, or -1 (no points, or memory) with *out null.
long spline_curve_evaluate(const t_spline_curve* c, long segments, t_spline_eval** out);
void spline_curve_eval_free(t_spline_eval* e);
// Appends segments + 1 points per knot span of positive length (spans k - 1 .. n + k - 3).
// `intervals` is n - 1. Answers -1 when `out` has too little room.
long bspl_to_points(int32_t degree, int32_t intervals, const double* coefs, const double* knots,
                    int32_t segments, t_spline_eval_dim* out);
