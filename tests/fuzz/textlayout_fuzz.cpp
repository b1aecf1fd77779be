// Random texts (UTF-8 or not), sizes, rectangles, justifications, flags and transforms through
// text layout, measuring, character boxes and drawing: nothing reads outside the layout, no
// coordinate the rasteriser cannot take reaches it, and the answers stay consistent.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "graphics/textlayout.h"
#include "kernel/services.h"

namespace {

// A number that is often one of the edge values the drawing code must survive.
double pick(FuzzedDataProvider& in) {
  static const double edges[] = {0.0,
                                 1.0,
                                 -1.0,
                                 12.0,
                                 100.0,
                                 0.5,
                                 1e-30,
                                 1e7,
                                 -1e9,
                                 1e30,
                                 1e300,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
  if (in.ConsumeBool()) return in.PickValueInArray(edges);
  return in.ConsumeFloatingPointInRange<double>(-400.0, 400.0);
}

const char* const kFamilies[] = {"DejaVu Sans", "Arial", "Courier", "DejaVu Serif", "", "Times"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  FuzzedDataProvider in(data, size);
  const char* family = in.PickValueInArray(kFamilies);
  const int slant = in.ConsumeIntegralInRange(0, 2), weight = in.ConsumeIntegralInRange(0, 2);
  const double fontsize = pick(in);
  const double x = pick(in), y = pick(in), w = pick(in), h = pick(in);
  const long just = in.ConsumeIntegralInRange<long>(0, 255);
  const long flags = in.ConsumeIntegralInRange<long>(0, 3);
  const double sx = pick(in), tx = pick(in), ty = pick(in);
  const long probe = in.ConsumeIntegralInRange<long>(-2, 600);
  const std::string text = in.ConsumeRemainingBytesAsString();

  t_jfont* f = jfont_create(family, slant, weight, fontsize);
  const double size_back = jfont_get_font_size(f);
  if (!std::isfinite(size_back) || size_back <= 0.0) abort();

  t_jtextlayout* l = jtextlayout_create();
  jtextlayout_set(l, text.c_str(), f, x, y, w, h, just, flags);
  const long n = jtextlayout_getnumchars(l);
  if (n < 0 || size_t(n) > text.size() + 3) abort();  // one per code point, or an ellipsis
  double mw = 0, mh = 0;
  long lines = 0;
  jtextlayout_measuretext(l, 0, -1, 1, &mw, &mh, &lines);
  if (lines < 0 || lines > n || (n > 0 && lines == 0)) abort();
  jtextlayout_measuretext(l, probe, probe, 0, &mw, &mh, &lines);
  t_rect r{};
  for (long i : {probe, n - 1, n, 0L}) {
    const long got = jtextlayout_getcharbox(l, i, &r);
    if ((got == 0) != (i >= 0 && i < n)) abort();
    long c = 0;
    if ((jtextlayout_getchar(l, i, &c) == 0) != (i >= 0 && i < n)) abort();
    if (got == 0 && (c < 0 || c > 0x10FFFF)) abort();
  }

  // Drawn through a random transform into a small surface, and as outlines.
  t_jsurface* s = jgraphics_image_surface_create(0, 24, 24);
  t_jgraphics* g = jgraphics_create(s);
  jgraphics_scale(g, sx, sx);
  jgraphics_translate(g, tx, ty);
  jtextlayout_draw(l, g);
  t_jpath* p = jtextlayout_createpath(l);
  jgraphics_path_destroy(p);

  // The context's own text calls at a random point.
  jgraphics_select_jfont(g, f);
  jgraphics_move_to(g, x, y);
  const std::string head = text.substr(0, 64);
  jgraphics_show_text(g, head.c_str());
  jgraphics_text_path(g, head.c_str());
  jgraphics_fill(g);
  jgraphics_text_measuretext_wrapped(g, head.c_str(), w, 1, &mw, &mh, &lines);
  jfont_text_measure(f, head.c_str(), &mw, &mh);

  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
  jtextlayout_destroy(l);
  jfont_destroy(f);
  return 0;
}
