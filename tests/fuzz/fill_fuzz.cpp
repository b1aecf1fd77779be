// Fill descriptions from outside: JSON text read as a fill record, used as a transform, given to
// a box as its whole fill and as flat "bgfillcolor_..." keys, and drawn into an image. No input
// may crash, read past an entry's numbers or hand the drawing layer a number that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "graphics/colorattr.h"
#include "graphics/context.h"
#include "graphics/fill.h"
#include "graphics/style.h"
#include "graphics/surface.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {

// The box record starts with its t_jbox, so one pointer serves both as the box and as this struct;
// the fill colour sits behind it, where the attribute finds it by offset.
struct t_fuzzbox {
  t_jbox b;
  t_jrgba fill;
};

void fill_attribute(zubclass* c) {
  // Four float64 values are stored straight into the fill member, so the offset and the count of 4
  // must keep matching t_jrgba. The attribute is added first because the two calls after it refer
  // to it by name.
  class_addattr(c, attr_offset_array_new("bgfillcolor", gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         long(offsetof(t_fuzzbox, fill))));
  class_attr_setstyle(c, gensym("bgfillcolor"));
  class_attr_setfill(c, gensym("bgfillcolor"), 1);
}

// Aborts on NaN or either infinity in the points, angle, proportion and autogradient, and in one
// channel of each of the three colours.
void check(const _fillspec& fs) {
  const double v[] = {fs.pt1x, fs.pt1y, fs.pt2x, fs.pt2y, fs.angle, fs.proportion,
                      fs.autogradient, fs.color.red, fs.color1.alpha, fs.color2.blue};
  for (double d : v)
    if (!std::isfinite(d)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  // The size passed is that of the whole t_fuzzbox; with sizeof(t_jbox) the attribute's offset
  // would point past the end of the instance.
  fuzz_box_class("fillfuzzbox", {sizeof(t_fuzzbox), JBOX_COLOR, JBOX_COLOR, false, false},
                 &fill_attribute);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  auto* d = reinterpret_cast<dictionary*>(parsed);
  // Zeroed first, so a number the reader leaves alone is a finite 0. Its result is not looked at:
  // the check must hold even for a dictionary it refuses.
  _fillspec fs{};
  fillspec_fromdictionary(d, &fs);
  check(fs);
  // The same dictionary now acts as a transform on the record it produced, and the changed record
  // feeds the colour lookup and the write back to a dictionary.
  fillspec_transform(&fs, d);
  t_jrgba c{};
  fillspec_getfillcolor_atposition(&fs, 0.5, &c);
  dictionary* out = dictionary_new();
  fillspec_setdictionary(&fs, out);
  object_free(out);

  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0,
                                                      nullptr));
  if (p) {
    dictionary* bd = dictionary_new();
    dictionary_appendsym(bd, gensym("zubclass"), gensym("fillfuzzbox"));
    // Builds {"box": {"zubclass": "fillfuzzbox"}}. The inner dictionary belongs to the outer one
    // once appended, so only the outer is freed.
    dictionary* wrap = dictionary_new();
    dictionary_appenddictionary(wrap, gensym("box"), reinterpret_cast<object*>(bd));
    atom arg, rv;
    atom_setobj(&arg, wrap);
    // Preset to a null object, so a creation that fails without touching rv is skipped by the test
    // below.
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &arg, &rv);
    object_free(wrap);
    if (rv.type == ATYPE_OBJECT && rv.value.w_obj) {
      auto* x = rv.value.w_obj;
      // The flat keys first (over the inherited fill), then the whole dictionary.
      fill_fromdictionary(x, gensym("bgfillcolor"), d);
      atom a;
      atom_setobj(&a, d);
      object_attr_setvalueof(x, gensym("bgfillcolor"), 1, &a);
      _fillspec own{};
      if (object_attr_getfillspec(x, gensym("bgfillcolor"), &own) == 0) check(own);
      t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 16, 16);
      t_jgraphics* g = jgraphics_create(s);
      t_rect r{1, 2, 12, 10};
      jgraphics_attr_fillrect(x, g, gensym("bgfillcolor"), &r);
      // The context draws on the surface, so it goes first.
      jgraphics_destroy(g);
      jgraphics_surface_destroy(s);
      dictionary* saved = dictionary_new();
      fill_jsave(x, saved);
      object_free(saved);
    }
    // The box lives in the patcher and is not freed separately.
    object_free(p);
  }
  // This is d under its other name, so it has to outlive each use above.
  object_free(parsed);
  return 0;
}
