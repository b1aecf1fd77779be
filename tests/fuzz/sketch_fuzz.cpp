// Every message of the sketch class with atoms from the input (numbers small, huge, negative,
// not a number; symbols of the GL vocabularies and others), drawn by Mesa's real off-screen
// renderer: no message reads or writes outside the buffer or crashes. Slice counts stay small
// here so that each input runs quickly; their upper limit is covered by the unit tests. The
// image also exchanges pixels with a matrix of a stand-in matrix library whose information
// record (type, planes, dimensions, strides, size) comes from the input: the image must not
// trust it beyond the bytes the matrix really holds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "graphics/bitwrap.h"
#include "graphics/sketch/sketch.h"
#include "graphics/sketch/sketchimage.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/fuzz/fuzz_kernel_start.h"

namespace {

// Reads the input as a small program: the sizes of a sketch and an image, nine bytes describing a
// matrix, then up to 64 messages, each a selector byte, an argument count and the arguments.
// SketchFuzzReader does all the decoding, and both targets live through the whole run, so state
// left by one message meets the next. The image reaches the matrix by its registered name, through
// library entry points bound once at start. Keep this table at 128 entries or fewer: while an
// image exists, only picks from 0 to 127 come here.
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
    "adjustchannel", "swapxy",     "size",         "read",         "scale",
    "fromnamedmatrix", "tonamedmatrix"};

// One pool serves every selector, so a message meets words meant for other messages as well as its
// own.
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

// Reading past the end gives zeros instead of failing, so the code that decodes needs no length
// checks. Once the input has run out, next() sees kind 0 and returns not-a-number atoms.
struct SketchFuzzReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  atom next() {
    atom a;
    // The low three bits choose the kind and bit 3 the sign of the extreme values: 1 gives 1e300,
    // 9 gives -1e300, and 10 gives the smallest 32-bit integer. Kinds 0 to 2 use this byte alone;
    // the others take a second one.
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
        // A signed byte in sixteenths covers -8 to 7.9375, small values with fractions.
        atom_setfloat(&a, static_cast<int8_t>(byte()) / 16.0);
        break;
      default:
        atom_setlong(&a, static_cast<int8_t>(byte()));
        break;
    }
    return a;
  }
};


// The stand-in matrix: its record as the input claims, over exactly `size` bytes of data. Its
// "setinfo" either reshapes it honestly, as the library does, or keeps the claimed strides and
// size while taking the new dimensions.
struct SketchFuzzMatrix {
  // The object header must stay first, because object_alloc's result is cast straight to this
  // type.
  object ob;
  long lock;
  // Matters only in setinfo. Even an honest matrix starts with the strides the input claimed.
  long honest;
  // The size field follows the length last asked for in sketch_fuzz_matrix_alloc, whatever the
  // dimensions and strides claim.
  t_sketch_matrix_info info;
  char* data;
};
zubclass* g_sketch_fuzz_matrix_class = nullptr;

// Frees the old block first, so data must be null or a live block on entry, and a pointer fetched
// earlier through getdata is dead afterwards. A size of zero leaves data null.
void sketch_fuzz_matrix_alloc(SketchFuzzMatrix* m, long size) {
  sysmem_freeptr(m->data);
  m->info.size = size;
  m->data = size > 0 ? static_cast<char*>(sysmem_newptrclear(size_t(size))) : nullptr;
}
// Returns the state before the call, so a caller can put it back later. The lock is only recorded;
// getdata and setinfo work whatever its value.
long sketch_fuzz_matrix_lock(SketchFuzzMatrix* m, long state) {
  const long old = m->lock;
  m->lock = state;
  return old;
}
long sketch_fuzz_matrix_getinfo(SketchFuzzMatrix* m, t_sketch_matrix_info* out) {
  *out = m->info;
  return 0;
}
// Both branches take the caller's record first and then overwrite the fields that must not come
// from it. That is why the old size and strides are saved before the assignment.
long sketch_fuzz_matrix_setinfo(SketchFuzzMatrix* m, t_sketch_matrix_info* in) {
  const long size = m->info.size;
  const long d0 = m->info.dimstride[0], d1 = m->info.dimstride[1];
  m->info = *in;
  if (m->honest) {
    // Sides are held to 1..64, so zero or negative dimensions become 1. With at most 8 bytes per
    // cell, a block is never larger than 512 * 64 = 32768 bytes.
    const long w = std::clamp(in->dim[0], 1L, 64L), h = std::clamp(in->dim[1], 1L, 64L);
    m->info.dim[0] = w;
    m->info.dim[1] = h;
    m->info.dimstride[0] = std::clamp(in->planecount, 0L, 8L);
    // Rows are rounded up to a multiple of 16 bytes: width 10 with 4 planes needs 40 bytes and
    // gets 48, so a height of 3 allocates 144.
    m->info.dimstride[1] = (w * m->info.dimstride[0] + 15) & ~15L;
    sketch_fuzz_matrix_alloc(m, m->info.dimstride[1] * h);
  } else {
    // The block is not touched here, so the new dimensions may describe far more cells than it
    // holds. Putting the old size back keeps that one field true to the block.
    m->info.size = size;
    m->info.dimstride[0] = d0;
    m->info.dimstride[1] = d1;
  }
  return 0;
}
// Reports success even when the matrix has no bytes and the pointer is null, so callers meet that
// case too.
long sketch_fuzz_matrix_getdata(SketchFuzzMatrix* m, char** out) {
  *out = m->data;
  return 0;
}
// Frees only the data block. The registered name has to be removed before object_free brings
// control here.
void sketch_fuzz_matrix_free(SketchFuzzMatrix* m) {
  sysmem_freeptr(m->data);
}

// Searches the same namespace that sketch_fuzz_matrix_new registers in, which is how the name
// "sketch_fuzz_cells" leads to the current matrix.
void* sketch_fuzz_library_find(symbol* name) {
  return object_findregistered(gensym("kyvern"), name);
}
// Hands its first argument back, standing in for the eleven entry points other than the finder.
void* sketch_fuzz_library_other(void* x) {
  return x;
}

// Binds the stand-in library (its twelve entry points; only the finder does anything).
void sketch_fuzz_bind_library() {
  static const char* const entries[] = {"exp_kyv_object_method",
                                        "exp_kyv_object_getmethod",
                                        "exp_kyv_object_findregistered",
                                        "exp_zub_kyv_obex_kyvob_get",
                                        "exp_zub_kyv_method_is_attr",
                                        "exp_zub_kyv_method_is_undocumented",
                                        "exp_zub_kyv_method_is_groupreference",
                                        "exp_zub_kyv_obex_attrlist_get",
                                        "exp_kyv_mop_ioproc_tosym",
                                        "exp_zub_kyv_classex_get",
                                        "exp_zub_defer_method",
                                        "exp_zub_kyv_usurp_method"};
  zubclass* lib = class_new("sketch_fuzz_library", nullptr, nullptr, sizeof(object), nullptr, 0);
  for (const char* e : entries)
    class_addmethod(lib,
                    std::strcmp(e, "exp_kyv_object_findregistered") == 0
                        ? zub::to_method(&sketch_fuzz_library_find)
                        : zub::to_method(&sketch_fuzz_library_other),
                    e, ATYPE_CANT, 0);
  void* saved = gensym("kyvern")->thing;
  gensym("kyvern")->thing = object_alloc(lib);
  obex_kyv_init();
  gensym("kyvern")->thing = saved;
  zubclass* c = class_new("sketch_fuzz_matrix", nullptr, zub::to_method(&sketch_fuzz_matrix_free),
                          sizeof(SketchFuzzMatrix), nullptr, 0);
  zub::add_direct<&sketch_fuzz_matrix_lock>(c, "lock");
  zub::add_direct<&sketch_fuzz_matrix_getinfo>(c, "getinfo");
  zub::add_direct<&sketch_fuzz_matrix_setinfo>(c, "setinfo");
  zub::add_direct<&sketch_fuzz_matrix_getdata>(c, "getdata");
  g_sketch_fuzz_matrix_class = c;
}

// A matrix registered as "sketch_fuzz_cells" with its record read from the input.
SketchFuzzMatrix* sketch_fuzz_matrix_new(SketchFuzzReader& in) {
  // Takes nine bytes from the input in a fixed order. Adding, removing or moving a read shifts the
  // meaning of every later byte, so stored inputs would then run different messages.
  auto* m = static_cast<SketchFuzzMatrix*>(object_alloc(g_sketch_fuzz_matrix_class));
  if (!m) return nullptr;
  static const char* const types[] = {"char", "long", "float32", "float64", ""};
  m->lock = 0;
  // Must be null before sketch_fuzz_matrix_alloc below, which frees whatever data points to.
  m->data = nullptr;
  m->honest = in.byte() & 1;
  m->info = {};
  m->info.type = gensym(types[in.byte() % std::size(types)]);
  m->info.planecount = in.byte() % 6;
  // The remainder keeps the sign of the byte, so this gives -3 to 3: byte 130 reads as -126 and
  // becomes -2.
  m->info.dimcount = static_cast<int8_t>(in.byte()) % 4;
  m->info.dim[0] = static_cast<int8_t>(in.byte());
  m->info.dim[1] = static_cast<int8_t>(in.byte());
  m->info.dimstride[0] = static_cast<int8_t>(in.byte());
  // A signed multiple of 4 from -512 to 508, chosen without regard to the width or the other
  // stride, so rows may overlap or run backwards.
  m->info.dimstride[1] = static_cast<int8_t>(in.byte()) * 4;
  // The real length is 0 to 4080 bytes in steps of 16 and does not depend on the dimensions above,
  // so the record can claim more than there is.
  sketch_fuzz_matrix_alloc(m, long(in.byte()) * 16);
  object_register(gensym("kyvern"), gensym("sketch_fuzz_cells"), m);
  return m;
}

}  // namespace

// Mesa keeps a few blocks of its own until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libOSMesa.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Tells Mesa's software renderer to use no worker threads, so drawing stays on the calling
  // thread. It has to be set before the renderer starts.
  setenv("LP_NUM_THREADS", "0", 1);
  // The kernel starts first because the steps after it create classes and symbols.
  fuzz_kernel_start();
  sketch_init();
  bitwrap_init();
  sketch_fuzz_bind_library();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SketchFuzzReader in{data, size};
  atom dims[2];
  // Sketch sides run from 8 to 47 and image sides, below, from 1 to 40, so an image can be a
  // single pixel.
  atom_setlong(dims, 8 + in.byte() % 40);
  atom_setlong(dims + 1, 8 + in.byte() % 40);
  auto* x = static_cast<t_sketch*>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, dims));
  if (!x) return 0;
  atom_setlong(dims, 1 + in.byte() % 40);
  atom_setlong(dims + 1, 1 + in.byte() % 40);
  void* img = object_new_typed(gensym("nobox"), gensym("sketch_image"), 2, dims);
  SketchFuzzMatrix* matrix = sketch_fuzz_matrix_new(in);
  // Stops at the end of the input or after 64 messages. The last message may run out of bytes part
  // way and is then completed with zeros.
  for (int step = 0; in.pos < in.size && step < 64; ++step) {
    const uint8_t pick = in.byte();
    // The top bit picks the image, yet the whole byte goes into the modulo: 0x83 is 131, and 131 %
    // 17 is 12, "size". Without an image, such picks go to the sketch table instead.
    const bool to_image = (pick & 0x80) && img;
    const char* sel = to_image
                          ? kSketchFuzzImageSelectors[pick % std::size(kSketchFuzzImageSelectors)]
                          : kSketchFuzzSelectors[pick % std::size(kSketchFuzzSelectors)];
    // Gives 0 to 17 arguments, so both a missing list and one value more than a 4 by 4 matrix
    // needs can occur.
    std::vector<atom> args(in.byte() % 18);
    for (atom& a : args) a = in.next();
    // Sources of copies and textures: the sketch itself, the image, or anything else.
    if (!args.empty() && (in.byte() & 1)) atom_setobj(&args[0], (in.byte() & 1) ? img : x);
    // Clearing the list keeps symbols and numbers from the input from ever reaching "read" as
    // arguments.
    if (!std::strcmp(sel, "read")) args.clear();
    if (to_image) {
      if (!std::strcmp(sel, "fromnamedmatrix") || !std::strcmp(sel, "tonamedmatrix")) {
        // Three byte values in four name the registered matrix; the rest leave the first atom as
        // it was, so names that lead nowhere are tried too.
        if (!args.empty() && (in.byte() & 3)) atom_setsym(&args[0], gensym("sketch_fuzz_cells"));
      }
      if (!std::strcmp(sel, "size") || !std::strcmp(sel, "scale")) {
        // Sides stay small so that each input runs quickly.
        for (atom& a : args) atom_setlong(&a, static_cast<long>(in.byte() % 64));
      }
      if (!std::strcmp(sel, "size")) {
        // "size" is set as an attribute, not sent as a message, and an empty list is skipped.
        if (!args.empty()) object_attr_setvalueof(img, gensym(sel), long(args.size()), args.data());
        continue;
      }
      atom rv;
      // Starting from a plain number means a method that sets no result leaves nothing that looks
      // like an object to free.
      atom_setlong(&rv, 0);
      object_method_typed(img, gensym(sel), long(args.size()), args.empty() ? nullptr : args.data(),
                          &rv);
      // An object given as the result belongs to this loop and is freed before the next message.
      if (atom_gettype(&rv) == ATYPE_OBJECT) object_free(atom_getobj(&rv));
      continue;
    }
    // Replaces every argument with 0 to 23, so neither slice counts nor sketch sides can come from
    // the huge values next() makes.
    if (!std::strcmp(sel, "shapeslice") || !std::strcmp(sel, "size")) {
      for (atom& a : args) atom_setlong(&a, std::labs(static_cast<long>(in.byte() % 24)));
    }
    // These five names are attributes of the sketch; the other selectors go through
    // object_method_typed below.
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
  // The sketch goes first, since messages may have handed it the image as a source; the image
  // stays alive until then.
  object_free(x);
  if (img) object_free(img);
  if (matrix) {
    // The name is removed while the object still exists, and the next input registers a new matrix
    // under it.
    object_unregister(matrix);
    object_free(matrix);
  }
  return 0;
}
