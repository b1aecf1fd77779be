// Sketches drawn from several threads: each thread into its own sketch, and two threads into one
// sketch. Every message holds the sketch's lock and the current context is per thread, so the
// pictures are those of the same messages sent from one thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/sketch/sketch.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/threads.h"

namespace {

t_sketch* threads_sketch() {
  setenv("LP_NUM_THREADS", "0", 0);
  sketch_init();
  atom dims[2];
  atom_setlong(dims, 32);
  atom_setlong(dims + 1, 32);
  return static_cast<t_sketch*>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, dims));
}

void threads_send(t_sketch* x, const char* sel, std::vector<double> args) {
  std::vector<atom> av(args.size());
  for (size_t i = 0; i < args.size(); ++i) atom_setfloat(&av[i], args[i]);
  object_method_typed(x, gensym(sel), long(av.size()), av.data(), nullptr);
}

// Thread `t`'s drawing: triangles in its own horizontal band, so that two threads sharing a
// sketch draw disjoint pixels.
void threads_draw(t_sketch* x, int t, bool own_colour) {
  for (int i = 0; i < 20; ++i) {
    const double y0 = t == 0 ? 0.1 : -0.9, x0 = -1.8 + 0.17 * i;
    if (own_colour) threads_send(x, "glcolor", {t == 0 ? 1.0 : 0.0, 0.0, t == 0 ? 0.0 : 1.0});
    threads_send(x, "tri", {x0, y0, 0, x0 + 0.15, y0, 0, x0, y0 + 0.7, 0});
    // Absolute segments: the pen is the sketch's, shared by the two threads.
    threads_send(x, "linesegment", {x0, y0 + 0.75, 0, x0 + 0.15, y0 + 0.75, 0});
  }
}

std::vector<unsigned char> threads_pixels(t_sketch* x) {
  auto* img = static_cast<t_sketch_native_image*>(object_method(x, gensym("getoffscreen")));
  std::vector<unsigned char> out;
  for (int y = 0; y < img->height; ++y)
    out.insert(out.end(), img->data + y * img->rowstride,
               img->data + y * img->rowstride + img->width * 4);
  return out;
}

TEST(SketchThreads, OwnSketchesAndOneSharedSketch) {
  // Serial references.
  t_sketch* ref[2] = {threads_sketch(), threads_sketch()};
  threads_draw(ref[0], 0, true);
  threads_draw(ref[1], 1, true);
  t_sketch* ref_shared = threads_sketch();
  threads_draw(ref_shared, 0, false);
  threads_draw(ref_shared, 1, false);

  for (int round = 0; round < 3; ++round) {
    t_sketch* own[2] = {threads_sketch(), threads_sketch()};
    zub::test::run_together(2, [&](int t) { threads_draw(own[t], t, true); });
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(threads_pixels(own[t]), threads_pixels(ref[t])) << "thread " << t;
      object_free(own[t]);
    }
    t_sketch* shared = threads_sketch();
    zub::test::run_together(2, [&](int t) { threads_draw(shared, t, false); });
    EXPECT_EQ(threads_pixels(shared), threads_pixels(ref_shared));
    object_free(shared);
  }
  object_free(ref[0]);
  object_free(ref[1]);
  object_free(ref_shared);
}

}  // namespace
