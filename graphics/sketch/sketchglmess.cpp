// The sketch's GL messages: one OpenGL 1.x or GLU call each, with symbolic arguments, defaults
// for missing numbers and pixel sizes doubled under antialiasing. GLU's calls are our own
// matrix code (libGLU would bind the system libGL, which does nothing under our renderer).
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "graphics/sketch/sketch.h"
#include "graphics/sketch/sketchdraw.h"
#include "graphics/sketch/sketchgl.h"
#include "graphics/sketch/sketchmatrix.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/symbol.h"

namespace {

using SketchGLLock = std::lock_guard<std::recursive_mutex>;

// One row of a vocabulary: the spelling of a symbol and the GL constant it stands for.
struct SketchGLName {
  const char* name;
  unsigned int value;
};

// A set of rows with the value to use for anything that is not among them.
struct SketchGLVocab {
  const SketchGLName* rows;
  size_t count;
  unsigned int other;
  // Compares pointers, which works because gensym gives one symbol per spelling. A null symbol,
  // which sketchgl_sym answers for a missing or numeric argument, matches no row and so yields
  // other.
  unsigned int lookup(const symbol* s) const {
    for (size_t i = 0; i < count; ++i)
      if (s == gensym(rows[i].name)) return rows[i].value;
    return other;
  }
};

// Defines the rows and the vocabulary over them, taking the count from the array so the two can't
// disagree. The rows keep a name of their own because sketchgl_blendfactor also indexes the blend
// rows directly.
#define SKETCHGL_VOCAB(var, other, ...)            \
  const SketchGLName var##_rows[] = {__VA_ARGS__}; \
  const SketchGLVocab var {                        \
    var##_rows, std::size(var##_rows), other       \
  }

// The order of these rows is part of the message's behaviour: a numeric blend factor is an index
// into them, so moving or inserting a row changes what the numbers mean.
SKETCHGL_VOCAB(g_sketchgl_blend, 0, {"zero", 0}, {"one", 1}, {"dst_color", 0x306},
               {"src_color", 0x300}, {"one_minus_dst_color", 0x307}, {"one_minus_src_color", 0x301},
               {"src_alpha", 0x302}, {"one_minus_src_alpha", 0x303}, {"dst_alpha", 0x304},
               {"one_minus_dst_alpha", 0x305}, {"src_alpha_saturate", 0x308});
// The fallback 0 is what glenable and gldisable test in order to drop an unknown capability.
SKETCHGL_VOCAB(g_sketchgl_caps, 0, {"fog", 2912}, {"lighting", 2896}, {"texture", 3553},
               {"line_stipple", 2852}, {"polygon_stipple", 2882}, {"cull_face", 2884},
               {"alpha_test", 3008}, {"blend", 3042}, {"index_logic_op", 3057},
               {"color_logic_op", 3058}, {"dither", 3024}, {"stencil_test", 2960},
               {"depth_test", 2929}, {"clip_plane0", 12288}, {"clip_plane1", 12289},
               {"clip_plane2", 12290}, {"clip_plane3", 12291}, {"clip_plane4", 12292},
               {"clip_plane5", 12293}, {"light0", 16384}, {"light1", 16385}, {"light2", 16386},
               {"light3", 16387}, {"light4", 16388}, {"light5", 16389}, {"light6", 16390},
               {"light7", 16391}, {"texture_gen_s", 3168}, {"texture_gen_t", 3169},
               {"texture_gen_r", 3170}, {"texture_gen_q", 3171}, {"point_smooth", 2832},
               {"line_smooth", 2848}, {"polygon_smooth", 2881}, {"scissor_test", 3089},
               {"color_material", 2903}, {"normalize", 2977}, {"auto_normal", 3456},
               {"polygon_offset_point", 10753}, {"polygon_offset_line", 10754},
               {"polygon_offset_fill", 32823});
// An unknown name falls back to 5634, ambient and diffuse together, the same value the callers use
// when the argument is absent.
SKETCHGL_VOCAB(g_sketchgl_material, 5634, {"ambient", 4608}, {"diffuse", 4609}, {"specular", 4610},
               {"emission", 5632}, {"shininess", 5633}, {"ambient_and_diffuse", 5634});
SKETCHGL_VOCAB(g_sketchgl_lightparam, 4608, {"ambient", 4608}, {"diffuse", 4609},
               {"specular", 4610}, {"position", 4611}, {"spot_direction", 4612},
               {"spot_exponent", 4613}, {"spot_cutoff", 4614}, {"constant_attenuation", 4615},
               {"linear_attenuation", 4616}, {"quadratic_attenuation", 4617});
SKETCHGL_VOCAB(g_sketchgl_lightmodel, 2899, {"ambient", 2899}, {"local_viewer", 2897},
               {"two_side", 2898});
SKETCHGL_VOCAB(g_sketchgl_hint, 0, {"perspective_correction", 3152}, {"point_smooth", 3153},
               {"line_smooth", 3154}, {"polygon_smooth", 3155}, {"fog", 3156});
SKETCHGL_VOCAB(g_sketchgl_hintmode, 4352, {"dont_care", 4352}, {"fastest", 4353}, {"nicest", 4354});
SKETCHGL_VOCAB(g_sketchgl_logicop, 5379, {"clear", 5376}, {"and", 5377}, {"and_inverse", 5378},
               {"copy", 5379}, {"noop", 5381}, {"xor", 5382}, {"or", 5383}, {"nor", 5384},
               {"equiv", 5385}, {"invert", 5386}, {"or_reverse", 5387}, {"copy_inverted", 5388},
               {"or_inverted", 5389}, {"nand", 5390}, {"set", 5391});
SKETCHGL_VOCAB(g_sketchgl_texenv, 8448, {"modulate", 8448}, {"decal", 8449}, {"blend", 3042},
               {"replace", 7681});
SKETCHGL_VOCAB(g_sketchgl_texname, 0, {"mag_filter", 10240}, {"min_filter", 10241},
               {"wrap_s", 10242}, {"wrap_t", 10243}, {"border_color", 4100});
SKETCHGL_VOCAB(g_sketchgl_texvalue, 0, {"nearest", 9728}, {"linear", 9729}, {"clamp", 10496},
               {"repeat", 10497});
// These are bit masks. The fallback 16640 is 16384 + 256, so glclear without a known name clears
// colour and depth, while a name clears just its own buffer.
SKETCHGL_VOCAB(g_sketchgl_clear, 16640, {"color", 16384}, {"depth", 256}, {"stencil", 1024},
               {"accum", 512});
SKETCHGL_VOCAB(g_sketchgl_fog, 9729, {"linear", 9729}, {"exp", 2048}, {"exp2", 2049});

#undef SKETCHGL_VOCAB

// Checks for a null list and the upper bound before touching the atom, so callers can ask for an
// argument that was not sent. The index must not be negative.
bool sketchgl_is_sym(long argc, const atom* argv, long i) {
  return argv && i < argc && atom_gettype(argv + i) == ATYPE_SYMBOL;
}
// Null means either a missing argument or one that is not a symbol; callers that treat the two
// differently look at argc next.
symbol* sketchgl_sym(long argc, const atom* argv, long i) {
  return sketchgl_is_sym(argc, argv, i) ? atom_getsym(argv + i) : nullptr;
}
float sketchgl_f(long argc, const atom* argv, long i, double dflt = 0) {
  return static_cast<float>(sketch_arg(argc, argv, i, dflt));
}
// Clamped to the range of int, so the casts to int further down keep the value.
long sketchgl_l(long argc, const atom* argv, long i, double dflt = 0) {
  return sketch_clamp_long(sketch_arg(argc, argv, i, dflt), INT32_MIN, INT32_MAX);
}
// Fills all four floats whatever was sent, since the GL vector calls may read four. With first 0,
// the arguments 1 0.5 give 1, 0.5, 0, 0.
void sketchgl_four(long argc, const atom* argv, long first, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = sketchgl_f(argc, argv, first + i);
}

// An atom read through a vocabulary when it is a symbol, else as a number through `number`.
template <typename F>
unsigned int sketchgl_pick(long argc, const atom* argv, long i, const SketchGLVocab& v, F number) {
  if (sketchgl_is_sym(argc, argv, i)) return v.lookup(atom_getsym(argv + i));
  // A missing argument reaches number as -1, so number has to treat -1 as out of range.
  return number(i < argc ? sketchgl_l(argc, argv, i) : -1);
}

// Symbols name the face directly; numbers use 1 for back (1029) and 2 for front (1028). Anything
// else, a missing argument included, means both faces (1032).
unsigned int sketchgl_face(long argc, const atom* argv, long i) {
  if (sketchgl_is_sym(argc, argv, i)) {
    symbol* s = atom_getsym(argv + i);
    return s == gensym("front") ? 1028u : s == gensym("back") ? 1029u : 1032u;
  }
  const long n = i < argc ? sketchgl_l(argc, argv, i) : 0;
  return n == 1 ? 1029u : n == 2 ? 1028u : 1032u;
}

// An absent argument takes dflt, but a present one that is not recognised becomes 0, GL's "zero"
// factor. The number 6 picks row 6, src_alpha, and 7 picks one_minus_src_alpha.
unsigned int sketchgl_blendfactor(long argc, const atom* argv, long i, unsigned int dflt) {
  if (i >= argc) return dflt;
  return sketchgl_pick(argc, argv, i, g_sketchgl_blend, [](long n) {
    return (n >= 0 && n <= 10) ? g_sketchgl_blend_rows[n].value : 0u;
  });
}

// The GL table with the sketch's context current, or null.
const SketchGL* sketchgl_ready(t_sketch* x) {
  // Without a context the answer is null and the caller drops the message. Callers already hold
  // x->lock here.
  if (!x->context) return nullptr;
  sketch_enforcecontext(x);
  return sketch_gl();
}

// Doubles a pixel measure while antialiasing is active, so 320 becomes 640, then clamps to half
// the int range: 1500000000 becomes 1073741823 even without doubling.
int sketchgl_px(t_sketch* x, long v) {
  const long k = sketch_fsaa_active(x) ? 2 : 1;
  return static_cast<int>(std::clamp<long>(v * k, INT32_MIN / 2, INT32_MAX / 2));
}

// Opens a primitive, whose kind comes from the first argument. The lock is recursive, so a thread
// that already holds it can enter again.
void* sketchgl_begin(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchGLLock hold(*x->lock);
  const SketchGL* gl = sketchgl_ready(x);
  if (!gl) return nullptr;
  // GL does not allow one Begin inside another, so a primitive still open is closed first.
  if (x->inprim) gl->End();
  x->inprim = 1;
  gl->Begin(static_cast<sketch_glenum>(sketch_glprim_from_sym(sketchgl_sym(argc, argv, 0))));
  return nullptr;
}

// Serves glend, glflush and glfinish, told apart by the message symbol. The primitive is ended
// first in each case, because GL rejects a flush or finish between Begin and End.
void* sketchgl_end(t_sketch* x, symbol* s, long, atom*) {
  SketchGLLock hold(*x->lock);
  sketch_endprimitive(x);
  const SketchGL* gl = sketchgl_ready(x);
  if (gl && s == gensym("glflush")) gl->Flush();
  if (gl && s == gensym("glfinish")) gl->Finish();
  return nullptr;
}

// Handles glnormal, gltexcoord and glvertex, with missing coordinates read as 0.
void* sketchgl_vertexlike(t_sketch* x, symbol* s, long argc, atom* argv) {
  // These three go to whichever context is current, as inside a glbegin.
  SketchGLLock hold(*x->lock);
  // Does not go through sketchgl_ready, so x's own context is not made current here; with no
  // current context the message is dropped.
  const SketchGL* gl = sketch_gl();
  if (!gl || !sketch_getcontext_sys()) return nullptr;
  const float a = sketchgl_f(argc, argv, 0), b = sketchgl_f(argc, argv, 1),
              c = sketchgl_f(argc, argv, 2);
  if (s == gensym("glnormal")) {
    gl->Normal3f(a, b, c);
  } else if (s == gensym("gltexcoord")) {
    gl->TexCoord2f(a, b);
  } else {
    gl->Vertex3f(a, b, c);
    // Only a vertex moves the pen; normals and texture coordinates leave it where it was.
    x->pen[0] = a, x->pen[1] = b, x->pen[2] = c;
  }
  return nullptr;
}

// Runs one GL message, chosen by comparing its name with each branch in turn. Arguments are read
// by position through f and l, which supply defaults for those not sent. A name without a branch
// falls through to the end and does nothing.
void* sketchgl_mess(t_sketch* x, symbol* s, long argc, atom* argv) {
  SketchGLLock hold(*x->lock);
  const SketchGL* gl = sketchgl_ready(x);
  if (!gl) return nullptr;
  const std::string_view n = s->name;
  // Scratch space for the calls that take four floats; each branch fills it before use.
  float v[4];
  auto f = [&](long i, double d = 0) { return sketchgl_f(argc, argv, i, d); };
  auto l = [&](long i, double d = 0) { return sketchgl_l(argc, argv, i, d); };
  if (n == "glblendfunc") {
    // Without arguments this gives 0x302 and 0x303, ordinary alpha blending.
    gl->BlendFunc(sketchgl_blendfactor(argc, argv, 0, 0x302),
                  sketchgl_blendfactor(argc, argv, 1, 0x303));
  } else if (n == "glclear") {
    gl->Clear(g_sketchgl_clear.lookup(sketchgl_sym(argc, argv, 0)));
  } else if (n == "glclearcolor") {
    sketchgl_four(argc, argv, 0, v);
    gl->ClearColor(v[0], v[1], v[2], v[3]);
  } else if (n == "glcleardepth") {
    gl->ClearDepth(f(0));
  } else if (n == "glclipplane") {
    // The plane may be a symbol or a number: clip_plane3 and 3 both give 12291. Anything
    // unrecognised leaves plane 0.
    unsigned int plane = 12288;
    if (symbol* ps = sketchgl_sym(argc, argv, 0)) {
      for (int k = 0; k <= 5; ++k)
        if (ps == gensym(("clip_plane" + std::to_string(k)).c_str())) plane = 12288 + k;
    } else if (argc >= 1) {
      const long k = l(0);
      if (k >= 0 && k <= 5) plane = 12288 + static_cast<unsigned int>(k);
    }
    const double eq[4] = {f(1), f(2), f(3), f(4)};
    // GL transforms the equation by the modelview matrix current now, so later matrix changes
    // don't move the plane.
    gl->ClipPlane(plane, eq);
  } else if (n == "glcolor") {
    sketchgl_four(argc, argv, 0, v);
    // A colour sent without alpha is opaque, whereas sketchgl_four alone would leave alpha at 0.
    if (argc < 4) v[3] = 1;
    std::memcpy(x->color, v, sizeof v);
    gl->Color4f(v[0], v[1], v[2], v[3]);
    // With lighting on, GL takes surface colour from the material and not from Color4f, so the
    // material gets the same colour and lit shapes follow glcolor too.
    gl->Materialfv(sketchgl::FRONT_AND_BACK, sketchgl::DIFFUSE, x->color);
    gl->Materialfv(sketchgl::FRONT_AND_BACK, sketchgl::AMBIENT, x->color);
  } else if (n == "glcolormask") {
    gl->ColorMask(f(0) != 0, f(1) != 0, f(2) != 0, argc >= 4 && f(3) != 0);
  } else if (n == "glcolormaterial") {
    gl->ColorMaterial(sketchgl_face(argc, argv, 0),
                      argc >= 2 ? g_sketchgl_material.lookup(sketchgl_sym(argc, argv, 1)) : 5634);
  } else if (n == "glcullface") {
    // Has its own mapping instead of sketchgl_face because the fallback differs: unrecognised
    // input culls the back (1029), and both faces need the symbol front_and_back or the number 3.
    // Culling both would make every polygon vanish.
    unsigned int face = 1029;
    if (symbol* fs = sketchgl_sym(argc, argv, 0)) {
      face = fs == gensym("front") ? 1028 : fs == gensym("front_and_back") ? 1032 : 1029;
    } else {
      const long k = argc ? l(0) : 0;
      face = k == 1 ? 1029 : k == 2 ? 1028 : k == 3 ? 1032 : 1029;
    }
    gl->CullFace(face);
  } else if (n == "gldepthmask") {
    gl->DepthMask(static_cast<unsigned char>(l(0) & 0xFF));
  } else if (n == "gldepthrange") {
    gl->DepthRange(f(0), f(1));
  } else if (n == "glenable" || n == "gldisable") {
    const unsigned int cap = g_sketchgl_caps.lookup(sketchgl_sym(argc, argv, 0));
    // Skips the 0 that stands for an unknown name, which also covers a number or no argument at
    // all.
    if (cap) (n == "glenable" ? gl->Enable : gl->Disable)(cap);
  } else if (n == "gledgeflag") {
    gl->EdgeFlag(static_cast<unsigned char>(l(0) & 0xFF));
  } else if (n == "glfog") {
    // The mode symbol sets the fog mode; a number after it the density.
    const unsigned int mode = argc >= 1 ? g_sketchgl_fog.lookup(sketchgl_sym(argc, argv, 0)) : 9729;
    // A first argument that is not a known symbol selects linear fog (9729). The density matters
    // only to the exp and exp2 modes.
    gl->Fogi(sketchgl::FOG_MODE, static_cast<int>(mode));
    if (argc >= 2) gl->Fogf(sketchgl::FOG_DENSITY, f(1));
  } else if (n == "glfrustum") {
    gl->Frustum(f(0), f(1), f(2), f(3), f(4), f(5));
  } else if (n == "glhint") {
    gl->Hint(g_sketchgl_hint.lookup(sketchgl_sym(argc, argv, 0)),
             g_sketchgl_hintmode.lookup(sketchgl_sym(argc, argv, 1)));
  } else if (n == "gllightmodel") {
    // The values start at argument 1, after the parameter name.
    sketchgl_four(argc, argv, 1, v);
    gl->LightModelfv(g_sketchgl_lightmodel.lookup(sketchgl_sym(argc, argv, 0)), v);
  } else if (n == "gllight") {
    // Accepts light0 to light7 or 0 to 7, so light2 and 2 both give 16386; anything else means
    // light 0.
    unsigned int light = 16384;
    if (symbol* ls = sketchgl_sym(argc, argv, 0)) {
      for (int k = 0; k <= 7; ++k)
        if (ls == gensym(("light" + std::to_string(k)).c_str())) light = 16384 + k;
    } else if (argc >= 1) {
      const long k = l(0);
      if (k >= 0 && k <= 7) light = 16384 + static_cast<unsigned int>(k);
    }
    // Values start at argument 2, after the light and the parameter. A position sent as 0 0 1 gets
    // 0 as its fourth value, which GL takes as a directional light.
    sketchgl_four(argc, argv, 2, v);
    gl->Lightfv(light, argc >= 2 ? g_sketchgl_lightparam.lookup(sketchgl_sym(argc, argv, 1)) : 4608,
                v);
  } else if (n == "gllinestipple") {
    // Without arguments the factor is 1 and the pattern 240, binary 11110000; the mask keeps the
    // low 16 bits of the pattern.
    gl->LineStipple(static_cast<int>(l(0, 1)), static_cast<unsigned short>(l(1, 240) & 0xFFFF));
  } else if (n == "gllinewidth") {
    // Scaled like the viewport, so a line keeps its apparent width under antialiasing: 1.5 is sent
    // as 3.
    gl->LineWidth(f(0) * (sketch_fsaa_active(x) ? 2.f : 1.f));
  } else if (n == "glpointsize") {
    gl->PointSize(f(0) * (sketch_fsaa_active(x) ? 2.f : 1.f));
  } else if (n == "glloadidentity") {
    gl->LoadIdentity();
  } else if (n == "glloadmatrix" || n == "glmultmatrix") {
    double m[16];
    // Starting from identity makes a short list usable: with 12 numbers, m[12] to m[15] stay 0, 0,
    // 0, 1, which means no translation. Numbers beyond the sixteenth are ignored.
    sketchmatrix::identity(m);
    for (long i = 0; i < 16 && i < argc; ++i) m[i] = sketch_arg(argc, argv, i, m[i]);
    (n == "glloadmatrix" ? gl->LoadMatrixd : gl->MultMatrixd)(m);
  } else if (n == "gllogicop") {
    gl->LogicOp(g_sketchgl_logicop.lookup(sketchgl_sym(argc, argv, 0)));
  } else if (n == "glmaterial") {
    sketchgl_four(argc, argv, 2, v);
    gl->Materialfv(sketchgl_face(argc, argv, 0),
                   argc >= 2 ? g_sketchgl_material.lookup(sketchgl_sym(argc, argv, 1)) : 5634, v);
  } else if (n == "glmatrixmode") {
    // 5888 is modelview, followed by projection and texture, so the numbers 0, 1 and 2 are simply
    // added to it. Unrecognised input selects modelview.
    unsigned int mode = 5888;
    if (symbol* ms = sketchgl_sym(argc, argv, 0)) {
      mode = ms == gensym("projection") ? 5889 : ms == gensym("texture") ? 5890 : 5888;
    } else if (argc >= 1) {
      const long k = l(0);
      mode = (k >= 0 && k <= 2) ? 5888 + static_cast<unsigned int>(k) : 5888;
    }
    gl->MatrixMode(mode);
  } else if (n == "glortho") {
    gl->Ortho(f(0), f(1), f(2), f(3), f(4), f(5));
  } else if (n == "glpolygonmode") {
    // The numbers count downwards from fill: 0 is fill (6914), 1 is line (6913) and 2 is point
    // (6912). The mode is argument 1, as argument 0 is the face.
    unsigned int mode = 6914;
    if (symbol* ms = sketchgl_sym(argc, argv, 1)) {
      mode = ms == gensym("line") ? 6913 : ms == gensym("point") ? 6912 : 6914;
    } else if (argc >= 2) {
      const long k = l(1);
      mode = (k >= 0 && k <= 2) ? 6914 - static_cast<unsigned int>(k) : 6914;
    }
    gl->PolygonMode(sketchgl_face(argc, argv, 0), mode);
  } else if (n == "glpolygonoffset") {
    gl->PolygonOffset(f(0), f(1));
  } else if (n == "glpushattrib") {
    // Saves all the OpenGL 1.x attribute groups, so the message needs no argument for choosing
    // among them.
    gl->PushAttrib(0xFFFFF);
  } else if (n == "glpopattrib") {
    gl->PopAttrib();
  } else if (n == "glpushmatrix") {
    gl->PushMatrix();
  } else if (n == "glpopmatrix") {
    gl->PopMatrix();
  } else if (n == "glrect") {
    gl->Rectf(f(0), f(1), f(2), f(3));
  } else if (n == "glrotate") {
    gl->Rotatef(f(0), f(1), f(2), f(3));
  } else if (n == "glscale") {
    gl->Scalef(f(0), f(1), f(2));
  } else if (n == "gltranslate") {
    gl->Translatef(f(0), f(1), f(2));
  } else if (n == "glscissor") {
    gl->Scissor(static_cast<int>(l(0)), static_cast<int>(l(1)), static_cast<int>(l(2)),
                static_cast<int>(l(3)));
  } else if (n == "glshademodel") {
    // 7424 is flat and 7425 smooth. A symbol other than smooth means flat; a number means smooth
    // when it is not 0.
    unsigned int model = 7424;
    if (symbol* ms = sketchgl_sym(argc, argv, 0))
      model = ms == gensym("smooth") ? 7425 : 7424;
    else if (argc >= 1 && f(0) != 0)
      model = 7425;
    gl->ShadeModel(model);
  } else if (n == "gltexenv") {
    // The symbol color as first argument is followed by four colour values. In the other case the
    // first argument is not looked at and the second names the mode, modulate (8448) by default.
    if (sketchgl_sym(argc, argv, 0) == gensym("color")) {
      sketchgl_four(argc, argv, 1, v);
      gl->TexEnvfv(sketchgl::TEXTURE_ENV, sketchgl::TEXTURE_ENV_COLOR, v);
    } else {
      const unsigned int mode =
          argc >= 2 ? g_sketchgl_texenv.lookup(sketchgl_sym(argc, argv, 1)) : 8448;
      gl->TexEnvi(sketchgl::TEXTURE_ENV, sketchgl::TEXTURE_ENV_MODE, static_cast<int>(mode));
    }
  } else if (n == "gltexgen") {
    unsigned int coord = 0;
    if (symbol* cs = sketchgl_sym(argc, argv, 0)) {
      // GL numbers s, t, r and q upwards from 8192, so the number 2 gives 8194, the same as the
      // symbol r. A symbol other than t, r or q means s.
      coord = cs == gensym("t") ? 8193 : cs == gensym("r") ? 8194 : cs == gensym("q") ? 8195 : 8192;
    } else {
      const long k = argc ? l(0) : -1;
      coord = (k >= 0 && k <= 3) ? 8192 + static_cast<unsigned int>(k) : 0;
    }
    // Chooses what is being set: the generation mode (9472), the object plane (9473) or the eye
    // plane (9474). Only the two planes take four coefficients.
    unsigned int pname = 9472;
    if (symbol* ps = sketchgl_sym(argc, argv, 1)) {
      pname = ps == gensym("object_plane") ? 9473 : ps == gensym("eye_plane") ? 9474 : 9472;
    } else if (argc >= 2) {
      const long k = l(1);
      pname = (k >= 0 && k <= 2) ? 9472 + static_cast<unsigned int>(k) : 9472;
    }
    if (argc >= 3 && pname == 9472) {
      unsigned int mode = 9217;
      if (symbol* ms = sketchgl_sym(argc, argv, 2)) {
        mode = ms == gensym("sphere_map") ? 9218 : ms == gensym("eye_linear") ? 9216 : 9217;
      } else {
        const long k = l(2);
        // These numbers don't follow GL's order: 2 is sphere_map (9218), 3 is eye_linear (9216)
        // and the rest mean object_linear (9217).
        mode = k == 2 ? 9218 : k == 3 ? 9216 : 9217;
      }
      // The mode travels through the float vector call, which GL converts back; constants of this
      // size are exact in a float.
      const float mv[4] = {static_cast<float>(mode), 0, 0, 0};
      gl->TexGenfv(coord, pname, mv);
    } else {
      sketchgl_four(argc, argv, 2, v);
      gl->TexGenfv(coord, pname, v);
    }
  } else if (n == "gltexparameter") {
    symbol* ns = sketchgl_sym(argc, argv, 0);
    // The border colour is the one parameter here that takes four numbers. The others take a
    // single symbol and are left alone when it is missing.
    if (ns == gensym("border_color")) {
      sketchgl_four(argc, argv, 1, v);
      gl->TexParameterfv(sketchgl::TEXTURE_2D, 4100, v);
    } else if (argc >= 2) {
      gl->TexParameteri(sketchgl::TEXTURE_2D, g_sketchgl_texname.lookup(ns),
                        static_cast<int>(g_sketchgl_texvalue.lookup(sketchgl_sym(argc, argv, 1))));
    }
  } else if (n == "glviewport") {
    // The origin and the size are both scaled, so the viewport covers the same part of the
    // enlarged antialiasing buffer.
    gl->Viewport(sketchgl_px(x, l(0)), sketchgl_px(x, l(1)), sketchgl_px(x, l(2)),
                 sketchgl_px(x, l(3)));
  } else if (n == "glulookat") {
    double m[16];
    sketchmatrix::lookat(m, f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8));
    // Multiplies the current matrix, as GLU does, so a view is usually preceded by glmatrixmode
    // and glloadidentity.
    gl->MultMatrixd(m);
  } else if (n == "gluortho2d") {
    // GLU defines its 2D projection as glOrtho with near -1 and far 1.
    gl->Ortho(f(0), f(1), f(2), f(3), -1, 1);
  } else if (n == "gluperspective") {
    double m[16];
    sketchmatrix::perspective(m, f(0), f(1), f(2), f(3));
    gl->MultMatrixd(m);
  }
  return nullptr;
}

// The messages bound to sketchgl_mess. A new message needs both an entry here and a branch there:
// without the entry it is never delivered, and without the branch it is accepted and does nothing.
const char* const kSketchGLMessages[] = {
    "glblendfunc",     "glclear",        "glclearcolor",    "glcleardepth", "glclipplane",
    "glcolor",         "glcolormask",    "glcolormaterial", "glcullface",   "gldepthmask",
    "gldepthrange",    "glenable",       "gldisable",       "gledgeflag",   "glfog",
    "glfrustum",       "glhint",         "gllightmodel",    "gllight",      "gllinestipple",
    "gllinewidth",     "glloadidentity", "glloadmatrix",    "glmultmatrix", "gllogicop",
    "glmaterial",      "glmatrixmode",   "glortho",         "glpointsize",  "glpolygonmode",
    "glpolygonoffset", "glpushattrib",   "glpopattrib",     "glpushmatrix", "glpopmatrix",
    "glrect",          "glrotate",       "glscale",         "glscissor",    "glshademodel",
    "gltexenv",        "gltexgen",       "gltexparameter",  "gltranslate",  "glviewport",
    "glulookat",       "gluortho2d",     "gluperspective"};

}  // namespace

// A new vocabulary has to be added to this list as well. The names that glclipplane and gllight
// build with std::to_string are rows of g_sketchgl_caps, so they are covered.
void sketch_sym_init() {
  // The vocabularies are interned on first use; make them now so that lookups never allocate.
  for (const SketchGLVocab* v :
       {&g_sketchgl_blend, &g_sketchgl_caps, &g_sketchgl_material, &g_sketchgl_lightparam,
        &g_sketchgl_lightmodel, &g_sketchgl_hint, &g_sketchgl_hintmode, &g_sketchgl_logicop,
        &g_sketchgl_texenv, &g_sketchgl_texname, &g_sketchgl_texvalue, &g_sketchgl_clear,
        &g_sketchgl_fog})
    for (size_t i = 0; i < v->count; ++i) gensym(v->rows[i].name);
}

// Binds each GL message of the class to its handler. ATYPE_GIMME passes the message symbol along
// with the argument list, which is how one handler can serve several names.
void sketch_gl_addmethods(zubclass* c) {
  class_addmethod(c, zub::to_method(&sketchgl_begin), "glbegin", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sketchgl_end), "glend", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sketchgl_end), "glfinish", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sketchgl_end), "glflush", ATYPE_GIMME, 0);
  // These stay out of kSketchGLMessages because their handler must not switch to the sketch's own
  // context.
  for (const char* m : {"glnormal", "gltexcoord", "glvertex"})
    class_addmethod(c, zub::to_method(&sketchgl_vertexlike), m, ATYPE_GIMME, 0);
  for (const char* m : kSketchGLMessages)
    class_addmethod(c, zub::to_method(&sketchgl_mess), m, ATYPE_GIMME, 0);
}
