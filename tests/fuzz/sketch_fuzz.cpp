// Every message of the sketch class with atoms from the input (numbers small, huge, negative,
// not a number; symbols of the GL vocabularies and others), drawn by Mesa's real off-screen
// renderer: no message reads or writes outside the buffer or crashes. Slice counts stay small
// here so that each input runs quickly; their upper limit is covered by the unit tests.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "graphics/sketch/sketch.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_kernel_start.h"

namespace {

const char* const kSketchFuzzSelectors[] = {"default2d",
                                            "default3d",
                                            "ortho3d",
                                            "setcontext",
                                            "restorecontext",
                                            "worldtoscreen",
                                            "screentoworld",
                                            "depthatpixel",
                                            "move",
                                            "moveto",
                                            "point",
                                            "line",
                                            "lineto",
                                            "linesegment",
                                            "quad",
                                            "framequad",
                                            "tri",
                                            "frametri",
                                            "shapeorient",
                                            "shapeslice",
                                            "shapeprim",
                                            "circle",
                                            "framecircle",
                                            "ellipse",
                                            "frameellipse",
                                            "sphere",
                                            "cylinder",
                                            "torus",
                                            "cube",
                                            "plane",
                                            "roundedplane",
                                            "getpixel",
                                            "setpixel",
                                            "glbegin",
                                            "glend",
                                            "glfinish",
                                            "glflush",
                                            "glnormal",
                                            "gltexcoord",
                                            "glvertex",
                                            "glblendfunc",
                                            "glclear",
                                            "glclearcolor",
                                            "glcleardepth",
                                            "glclipplane",
                                            "glcolor",
                                            "glcolormask",
                                            "glcolormaterial",
                                            "glcullface",
                                            "gldepthmask",
                                            "gldepthrange",
                                            "glenable",
                                            "gldisable",
                                            "gledgeflag",
                                            "glfog",
                                            "glfrustum",
                                            "glhint",
                                            "gllightmodel",
                                            "gllight",
                                            "gllinestipple",
                                            "gllinewidth",
                                            "glloadidentity",
                                            "glloadmatrix",
                                            "glmultmatrix",
                                            "gllogicop",
                                            "glmaterial",
                                            "glmatrixmode",
                                            "glortho",
                                            "glpointsize",
                                            "glpolygonmode",
                                            "glpolygonoffset",
                                            "glpushattrib",
                                            "glpopattrib",
                                            "glpushmatrix",
                                            "glpopmatrix",
                                            "glrect",
                                            "glrotate",
                                            "glscale",
                                            "glscissor",
                                            "glshademodel",
                                            "gltexenv",
                                            "gltexgen",
                                            "gltexparameter",
                                            "gltranslate",
                                            "glviewport",
                                            "glulookat",
                                            "gluortho2d",
                                            "gluperspective",
                                            "size",
                                            "fsaa",
                                            "depthbuffer",
                                            "quality",
                                            "defaultmode",
                                            "copypixels",
                                            "glbindtexture",
                                            "beginstroke",
                                            "strokepoint",
                                            "strokeparam",
                                            "endstroke"};

// Messages of the image the input also drives (its first atom may be the sketch or the image).
const char* const kSketchFuzzImageSelectors[] = {
    "setpixel",      "getpixel",   "clear",        "clearchannel", "alphachroma",
    "blendpixels",   "copypixels", "blendchannel", "copychannel",  "flip",
    "adjustchannel", "swapxy",     "size",         "read"};

const char* const kSketchFuzzSymbols[] = {
    "lines",      "quad_grid",   "tri_fan",        "polygon",
    "src_alpha",  "one",         "depth_test",     "blend",
    "lighting",   "texture",     "light3",         "clip_plane5",
    "front",      "back",        "front_and_back", "ambient",
    "position",   "spot_cutoff", "two_side",       "fog",
    "nicest",     "xor",         "projection",     "texture_gen_mode",
    "s",          "q",           "sphere_map",     "border_color",
    "mag_filter", "clamp",       "color",          "depth",
    "linear",     "exp2",        "line",           "point",
    "smooth",     "modulate",    "unknown",        "",
    "basic2d",    "segments",    "slices",         "order",
    "alpha",      "outcolor",    "scale",          "closed",
    "outline"};

struct SketchFuzzReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  atom next() {
    atom a;
    const uint8_t kind = byte();
    switch (kind % 8) {
      case 0:
        atom_setfloat(&a, std::nan(""));
        break;
      case 1:
        atom_setfloat(&a, (kind & 8 ? -1 : 1) * 1e300);
        break;
      case 2:
        atom_setlong(&a, (kind & 8) ? std::numeric_limits<int32_t>::min()
                                    : std::numeric_limits<int32_t>::max());
        break;
      case 3:
      case 4:
        atom_setsym(&a, gensym(kSketchFuzzSymbols[byte() % std::size(kSketchFuzzSymbols)]));
        break;
      case 5:
        atom_setfloat(&a, static_cast<int8_t>(byte()) / 16.0);
        break;
      default:
        atom_setlong(&a, static_cast<int8_t>(byte()));
        break;
    }
    return a;
  }
};

}  // namespace

// Mesa keeps a few blocks of its own until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libOSMesa.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LP_NUM_THREADS", "0", 1);
  fuzz_kernel_start();
  sketch_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SketchFuzzReader in{data, size};
  atom dims[2];
  atom_setlong(dims, 8 + in.byte() % 40);
  atom_setlong(dims + 1, 8 + in.byte() % 40);
  auto* x = static_cast<t_sketch*>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, dims));
  if (!x) return 0;
  atom_setlong(dims, 1 + in.byte() % 40);
  atom_setlong(dims + 1, 1 + in.byte() % 40);
  void* img = object_new_typed(gensym("nobox"), gensym("sketch_image"), 2, dims);
  for (int step = 0; in.pos < in.size && step < 64; ++step) {
    const uint8_t pick = in.byte();
    const bool to_image = (pick & 0x80) && img;
    const char* sel = to_image
                          ? kSketchFuzzImageSelectors[pick % std::size(kSketchFuzzImageSelectors)]
                          : kSketchFuzzSelectors[pick % std::size(kSketchFuzzSelectors)];
    std::vector<atom> args(in.byte() % 18);
    for (atom& a : args) a = in.next();
    // Sources of copies and textures: the sketch itself, the image, or anything else.
    if (!args.empty() && (in.byte() & 1)) atom_setobj(&args[0], (in.byte() & 1) ? img : x);
    if (!std::strcmp(sel, "read")) args.clear();
    if (to_image) {
      if (!std::strcmp(sel, "size")) {
        for (atom& a : args) atom_setlong(&a, static_cast<long>(in.byte() % 64));
        if (!args.empty()) object_attr_setvalueof(img, gensym(sel), long(args.size()), args.data());
        continue;
      }
      atom rv;
      atom_setlong(&rv, 0);
      object_method_typed(img, gensym(sel), long(args.size()), args.empty() ? nullptr : args.data(),
                          &rv);
      if (atom_gettype(&rv) == ATYPE_OBJECT) object_free(atom_getobj(&rv));
      continue;
    }
    if (!std::strcmp(sel, "shapeslice") || !std::strcmp(sel, "size")) {
      for (atom& a : args) atom_setlong(&a, std::labs(static_cast<long>(in.byte() % 24)));
    }
    if (!std::strcmp(sel, "size") || !std::strcmp(sel, "fsaa") ||
        !std::strcmp(sel, "depthbuffer") || !std::strcmp(sel, "quality") ||
        !std::strcmp(sel, "defaultmode")) {
      if (!args.empty()) object_attr_setvalueof(x, gensym(sel), long(args.size()), args.data());
      continue;
    }
    atom rv;
    atom_setlong(&rv, 0);
    object_method_typed(x, gensym(sel), long(args.size()), args.empty() ? nullptr : args.data(),
                        &rv);
    if (atom_gettype(&rv) == ATYPE_OBJECT) object_free(atom_getobj(&rv));
  }
  object_free(x);
  if (img) object_free(img);
  return 0;
}
