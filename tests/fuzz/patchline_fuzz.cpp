// Cord entries from outside: the input is read as one cord entry ("source", "destination",
// "midpoints", "order" ...) of a patcher holding two boxes; the cord made from it builds its
// path and bounds, is hit-tested with a rectangle taken from the input, routed with a budget
// of 5 ms and painted into a 64 × 64 surface. No entry may crash any of it or leave a number
// that is not finite in the path's bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/surface.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/cordgeom.h"
#include "patcher/cordpaint.h"
#include "patcher/cordroute.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {

const char kDocument[] = R"({"patcher":{"boxes":[
  {"box":{"id":"obj-1","zubclass":"fuzzcordbox","patching_rect":[20.0,10.0,50.0,20.0]}},
  {"box":{"id":"obj-2","zubclass":"fuzzcordbox","patching_rect":[30.0,120.0,50.0,20.0]}}],
  "lines":[]}})";

t_jpatcher* g_patcher = nullptr;
object* g_view = nullptr;
t_jsurface* g_surface = nullptr;
t_jgraphics* g_context = nullptr;

t_jgraphics* view_graphics(object* v) {
  return v == g_view ? g_context : nullptr;
}

double number_at(const uint8_t* data, size_t size, size_t at) {
  if (at >= size) return 0;
  return double(int(data[at]) - 64);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  fuzz_box_class("fuzzcordbox", FuzzBoxShape{sizeof(t_jbox), 0, 0, true, true});
  object* doc =
      fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(kDocument), sizeof kDocument - 1);
  if (!doc) std::abort();
  atom a;
  atom_setobj(&a, doc);
  g_patcher =
      static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  object_free(doc);
  if (!g_patcher) std::abort();
  zubclass* c = class_new("fuzzcordview", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
  class_register(gensym("nobox"), c);
  g_view = static_cast<object*>(object_alloc(c));
  g_surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 64, 64);
  g_context = jgraphics_create(g_surface);
  zub::patcher::view_services().view_graphics = &view_graphics;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* entry = fuzz_read_dictionary(data, size);
  if (!entry) return 0;
  atom a[2];
  atom_setobj(&a[0], g_patcher);
  atom_setobj(&a[1], entry);
  auto* x =
      static_cast<t_jpatchline*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 2, a));
  object_free(entry);
  if (!x) return 0;
  auto check = [x] {
    t_rect r{};
    jpatchline_getbounds(x, &r);
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
        !std::isfinite(r.height))
      std::abort();
  };
  jpatchline_getpath(x);
  check();
  atom rect[4];
  for (int i = 0; i < 4; ++i) atom_setfloat(&rect[i], number_at(data, size, size_t(i)) * 4);
  atom rv;
  jpatchline_hittest(x, nullptr, 4, rect, &rv);
  zub::patcher::cord_route(x, 5);
  check();
  jgraphics_set_source_rgba(g_context, 1, 1, 1, 1);
  jgraphics_paint(g_context);
  jpatchline_paint(x, g_view, long(size & 1), nullptr);
  object_free(x);
  return 0;
}
