// Export requests from outside on a holder-less view with its real patcher component (no
// desktop): the input is read as records of a dpi, a rectangle, a zoom and flags, each sent as an
// export picture, a zoomed picture, a picture of one box or a PNG file. No request may crash,
// answer a picture larger than 16,384 pixels a side, or leave the view's zoom changed.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "graphics/surface.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_view.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewexport.h"

namespace {

zub::test::ManualPump* g_ex_pump = nullptr;
std::string g_ex_file;

struct ExportRecord {
  int32_t dpi;
  float x, y, width, height, zoom;
  uint8_t kind, flags, box, pad;
};

void ex_check(t_jsurface* s) {
  if (!s) return;
  if (jgraphics_image_surface_get_width(s) > 16384 || jgraphics_image_surface_get_height(s) > 16384)
    __builtin_trap();
  jgraphics_surface_destroy(s);
}

// Pictures of thousands of pixels a side are allowed but take seconds under the sanitizers:
// sizes, dpis and zooms up to far past the limits are folded into small ones; the rest (huge,
// negative, not numbers) stay as they are, for the refusals.
float ex_fold(float v, float small, float large) {
  return std::isfinite(v) && v > small && v < large ? std::fmod(v, small) : v;
}

t_jbox* ex_box(t_jpatcher* p, unsigned which) {
  if (!p->p_boxes) return nullptr;
  for (llelem* e = p->p_boxes->head; e; e = e->next)
    if (e->thing && which-- == 0) return static_cast<t_jbox*>(e->thing);
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_ex_pump = fuzz_view_start();
  g_ex_file = (std::filesystem::temp_directory_path() /
               ("viewexport_fuzz_" + std::to_string(::getpid()) + ".png"))
                  .string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kDocument[] =
      R"({"patcher":{"boxes":[)"
      R"({"box":{"id":"obj-1","zubclass":"fuzzbox","patching_rect":[20.0,15.0,60.0,22.0]}},)"
      R"({"box":{"id":"obj-2","zubclass":"fuzzbox","patching_rect":[110.0,55.0,60.0,22.0]}},)"
      R"({"box":{"id":"obj-3","zubclass":"fuzzbox","patching_rect":[200.0,95.0,60.0,22.0]}}]}})";
  object* parsed = fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(kDocument),
                                        sizeof kDocument - 1);
  if (!parsed) __builtin_trap();
  t_jpatcher* p = nullptr;
  t_patcherview* v = fuzz_view_open(parsed, &p);
  if (!v) __builtin_trap();
  g_ex_pump->pump_until_idle(50);

  for (size_t at = 0; at + sizeof(ExportRecord) <= size && at < 16 * sizeof(ExportRecord);
       at += sizeof(ExportRecord)) {
    ExportRecord r;
    std::memcpy(&r, data + at, sizeof r);
    r.width = ex_fold(r.width, 300, 20000);
    r.height = ex_fold(r.height, 300, 20000);
    r.zoom = ex_fold(r.zoom, 8, 1e5f);
    if (r.dpi > 600 && r.dpi < 1000000) r.dpi %= 600;
    const t_rect rect{r.x, r.y, r.width, r.height};
    const double before = zub::ui::patcherview_zoomfactor(v);
    t_jbox* b = ex_box(p, r.box % 4);
    atom box;
    atom_setobj(&box, b);
    switch (r.kind % 5) {
      case 0:
        ex_check(patcherview_getexportimagesurface_ex(v, r.dpi, b ? 1 : 0, b ? &box : nullptr,
                                                      rect, char(r.flags & 1), char(r.flags & 2)));
        break;
      case 1:
        ex_check(patcherview_dogetimage_ex(v, const_cast<t_rect*>(&rect), r.zoom,
                                           char(r.flags & 1), char(r.flags & 2)));
        break;
      case 2:
        if (b) {
          t_rect size_only = rect;
          ex_check(static_cast<t_jsurface*>(object_method(v, gensym("getboximage"), b, &size_only)));
        }
        break;
      case 3: {
        symbol* name = gensym(g_ex_file.c_str());
        patcherview_doexportimage(v, &name, r.dpi, rect);
        std::remove(g_ex_file.c_str());
        break;
      }
      default:
        if (b) object_attr_setvalueof(v, gensym("selectedboxes"), 1, &box);
        else object_attr_setvalueof(v, gensym("selectedboxes"), 0, nullptr);
        break;
    }
    if (zub::ui::patcherview_zoomfactor(v) != before) __builtin_trap();
  }
  object_free(p);
  g_ex_pump->pump_until_idle(50);
  if (zub::object_valid(v)) __builtin_trap();
  return 0;
}
