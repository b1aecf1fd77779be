// What the cord tests share: boxes placed so that a cord's start or end point lands where the
// test says, boxes whose outlet carries a message type ("signal", "kyv_matrix"), cords between
// them, the elements of a cord's path, and a view double whose drawing context paints into an
// image surface, with golden pictures compared within the project's tolerance.
#pragma once

#include <string>
#include <vector>

#include "graphics/types.h"
#include "patcher/records.h"
#include "tests/patcher/patcher_fixture.h"

namespace zub::test {

// One path element as numbers: type (0 move, 1 line, 2 quad, 3 cubic, 4 close), then its points.
struct PathElem {
  int type;
  std::vector<double> pts;
};
std::vector<PathElem> path_elems(t_jpath* path);

// The cord's midpoints, x y pairs.
std::vector<double> midpoints_of(t_jpatchline* x);

// What the typed test boxes' objects heard of probes ("startprobe", "endprobe",
// "probevalue <which> <outlet>"): their class has the "signal_" probe methods.
std::vector<std::string>& probe_log();

// Moves the box so that the centre of its outlet 0 is at (x, y), or so that the point a cord
// ends at on its inlet 0 is.
void place_outlet(t_jbox* b, double x, double y);
void place_inlet(t_jbox* b, double x, double y);

class CordTest : public PatcherTest {
 protected:
  void TearDown() override;

  // A test box (50 × 20) placed so that the centre of its outlet 0 is at (x, y), or so that
  // the point a cord ends at on its inlet 0 is at (x, y).
  t_jbox* box_outlet_at(t_jpatcher* p, double x, double y);
  t_jbox* box_inlet_at(t_jpatcher* p, double x, double y);
  // A box of the typed test class at (x, y), 50 × 20: one inlet of `intype`, one outlet of
  // `outtype` (null: untyped).
  t_jbox* add_typed(t_jpatcher* p, double x, double y, const char* outtype,
                    const char* intype = nullptr);
  // A cord made as the patcher makes them (no wiggle): null when refused.
  t_jpatchline* cord(t_jpatcher* p, t_jbox* a, long outlet, t_jbox* b, long inlet);
  // A cord read from a cord entry (JSON text) of the patcher.
  t_jpatchline* cord_entry(t_jpatcher* p, const std::string& json);
};

// A view double whose drawing context paints into a white image surface of the size; the
// patcher library asks the view for it through the view hooks for the life of the double.
class PaintView {
 public:
  PaintView(long width, long height);
  ~PaintView();
  PaintView(const PaintView&) = delete;
  PaintView& operator=(const PaintView&) = delete;

  object* view() const { return view_; }
  t_jgraphics* graphics() const { return g_; }
  t_jsurface* surface() const { return surface_; }
  // Compares the surface with tests/patcher/golden/<name>.png: empty when it matches within
  // the tolerance (a pixel differs beyond 24 levels in a channel; at most 0.5 % may), else
  // what differs. ZUB_UPDATE_GOLDEN=1 writes the picture instead.
  std::string matches_golden(const std::string& name) const;
  // The number of pixels that differ from the other view's (beyond 24 levels in a channel).
  long differing(const PaintView& other) const;
  // The colour at a pixel, components 0..255.
  std::vector<int> pixel(long x, long y) const;

 private:
  object* view_;
  t_jsurface* surface_;
  t_jgraphics* g_;
  t_jgraphics* (*saved_)(object*);
};

}  // namespace zub::test
