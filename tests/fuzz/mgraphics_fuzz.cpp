// Random messages to a 64 x 64 drawing-by-message object: selectors of the method table and
// the other messages, with random numbers (edge values often), symbols and objects it made
// itself, relative coordinates and autofill switched at random. Nothing crashes, and every
// object a query hands back is freed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "graphics/sketch/sketch.h"
#include "graphics/vector/mgraphics.h"
#include "tests/fuzz/fuzz_kernel_start.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

namespace {

// Turns the input bytes into at most 200 steps on one object made for the run. A step either
// switches an attribute or sends a selector from this table with up to ten random atoms. Objects
// that come back are collected and may become arguments of later steps, so chains such as creating
// a pattern and then setting it as the source can arise. The collected objects are freed at the
// end, before the drawing object itself.
const char* const kMgSelectors[] = {
    "new_path", "close_path", "path_roundcorners", "arc", "ovalarc", "arc_negative", "curve_to",
    "rel_curve_to", "line_to", "rel_line_to", "move_to", "rel_move_to", "rectangle",
    "rectangle_rounded", "ellipse", "set_font_size", "show_text", "text_path", "translate",
    "scale", "rotate", "transform", "set_matrix", "identity_matrix", "save", "restore",
    "push_group", "pop_group_to_source", "set_source_rgba", "set_source_rgb", "set_source",
    "set_source_surface", "scale_source_rgba", "translate_source_rgba", "set_line_cap",
    "set_line_join", "set_line_width", "fill", "fill_preserve", "fill_with_alpha",
    "fill_preserve_with_alpha", "paint", "paint_with_alpha", "stroke", "stroke_preserve",
    "stroke_with_alpha", "stroke_preserve_with_alpha", "set_dash", "init", "copy_path",
    "append_path", "get_current_point", "select_font_face", "font_extents", "text_measure",
    "pattern_create_rgba", "pattern_create_for_surface", "pattern_create_linear",
    "pattern_create_radial", "get_matrix", "user_to_device", "device_to_user", "pop_group",
    "get_line_cap", "get_line_join", "get_line_width", "image_surface_draw",
    "image_surface_draw_fast", "svg_render", "in_fill", "fill_extents", "redraw", "parentpaint",
    "attr_setfill", "clear_surface", "nosuch"};

// Picked without regard to the selector, so a symbol can arrive where a number is wanted.
const char* const kMgSymbols[] = {"round", "square", "butt", "bevel", "miter", "foo", "bold",
                                  "italic", "Arial", "kyv_matrix", "<svg/>", "nosuch.svg", ""};

double mg_fuzz_number(FuzzedDataProvider& in) {
  static const double edges[] = {0.0, 1.0, -1.0, 0.5, 64.0, 1e9, -1e9, 1e300,
                                 std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
  // Infinity and NaN can come only from the table, as the range below gives finite numbers.
  if (in.ConsumeBool()) return in.PickValueInArray(edges);
  return in.ConsumeFloatingPointInRange<double>(-200.0, 200.0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_kernel_start();
  mgraphics_initclass();
  sketch_init();  // image arguments that name files are read by sketch images
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  atom sz[1];
  atom_setlong(sz, 64);
  void* x = object_new_typed(gensym("nobox"), gensym("mgraphics"), 1, sz);
  if (!x) return 0;
  // Each entry is freed once after the loop and not sooner, because a later step may still pass it
  // as an argument.
  std::vector<void*> made;  // objects handed back, usable as arguments
  int steps = 0;
  // Bytes can run out in the middle of a step; the provider then answers the lowest value, so the
  // atoms still to be filled get kind 0 and the symbol "round".
  while (in.remaining_bytes() > 0 && steps++ < 200) {
    // 0 and 1 switch an attribute; the other eight values send a message.
    int what = in.ConsumeIntegralInRange<int>(0, 9);
    if (what == 0) {
      object_attr_setlong(x, gensym("relative_coords"), in.ConsumeBool());
      continue;
    }
    if (what == 1) {
      object_attr_setlong(x, gensym("autofill"), in.ConsumeBool());
      continue;
    }
    symbol* sel = gensym(in.PickValueInArray(kMgSelectors));
    std::vector<atom> av(in.ConsumeIntegralInRange<size_t>(0, 10));
    for (atom& a : av) {
      // Kinds 3 to 5 give a number, and so does 1 while nothing has been collected; that test also
      // keeps made.size() - 1 from wrapping around.
      int kind = in.ConsumeIntegralInRange<int>(0, 5);
      if (kind == 0) {
        atom_setsym(&a, gensym(in.PickValueInArray(kMgSymbols)));
      } else if (kind == 1 && !made.empty()) {
        atom_setobj(&a, made[in.ConsumeIntegralInRange<size_t>(0, made.size() - 1)]);
      } else if (kind == 2) {
        atom_setlong(&a, in.ConsumeIntegralInRange<int>(-100, 100));
      } else {
        atom_setfloat(&a, mg_fuzz_number(in));
      }
    }
    atom rv;
    // Set beforehand so that a method which leaves rv alone is not taken to have returned an
    // object.
    atom_setlong(&rv, 0);
    // gensym gives the same pointer for the same name, so comparing pointers is enough. This
    // selector skips the normal dispatch and goes straight to the forwarding function, with no
    // result to collect.
    if (sel == gensym("nosuch")) {
      mgraphics_call_jgraphics_method(static_cast<t_mgraphics*>(x), sel, long(av.size()),
                                      av.data());
      continue;
    }
    object_method_typed(x, sel, long(av.size()), av.data(), &rv);
    if (atom_gettype(&rv) == ATYPE_OBJECT && atom_getobj(&rv)) made.push_back(atom_getobj(&rv));
  }
  for (void* o : made) object_free(o);
  object_free(x);
  return 0;
}
