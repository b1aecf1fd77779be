// The OpenGL 1.x calls of the sketch, through a table. The real table is filled from Mesa's
// off-screen renderer (libOSMesa, loaded privately) with OSMesaGetProcAddress: the system's
// libGL exports the same names, and a call bound there does nothing under an OSMesa context.
// Tests swap in a recording table.
#pragma once

#include <cstdint>

using sketch_glenum = unsigned int;

// Each member is bound by its own line in sketchgl_loaded. A member added here without such a line
// stays null in the real table, and the load still reports success. The signatures must match the
// GL functions exactly, because the binding casts without a check. As with any GL call, a context
// has to be current on the calling thread.
struct SketchGL {
  // Must be paired with End. GL accepts only vertex data and a few related calls in between, and
  // no second Begin.
  void (*Begin)(sketch_glenum mode);
  void (*End)();
  void (*Vertex3f)(float x, float y, float z);
  void (*Normal3f)(float x, float y, float z);
  void (*TexCoord2f)(float s, float t);
  void (*Color4f)(float r, float g, float b, float a);
  void (*Enable)(sketch_glenum cap);
  void (*Disable)(sketch_glenum cap);
  unsigned char (*IsEnabled)(sketch_glenum cap);
  void (*Clear)(unsigned int mask);
  void (*ClearColor)(float r, float g, float b, float a);
  void (*BlendFunc)(sketch_glenum src, sketch_glenum dst);
  void (*LineWidth)(float w);
  void (*PointSize)(float s);
  void (*PolygonMode)(sketch_glenum face, sketch_glenum mode);
  void (*ShadeModel)(sketch_glenum mode);
  void (*MatrixMode)(sketch_glenum mode);
  void (*LoadIdentity)();
  // Takes 16 doubles in column order, so a translation sits in m[12], m[13] and m[14].
  void (*LoadMatrixd)(const double* m);
  void (*MultMatrixd)(const double* m);
  void (*Ortho)(double l, double r, double b, double t, double n, double f);
  void (*Translatef)(float x, float y, float z);
  void (*Rotatef)(float angle, float x, float y, float z);
  void (*Scalef)(float x, float y, float z);
  void (*PushMatrix)();
  void (*PopMatrix)();
  void (*Viewport)(int x, int y, int w, int h);
  // The room needed at out depends on pname: VIEWPORT writes four ints.
  void (*GetIntegerv)(sketch_glenum pname, int* out);
  // Either matrix query writes 16 doubles, in the same column order that LoadMatrixd reads.
  void (*GetDoublev)(sketch_glenum pname, double* out);
  // Rows arrive bottom first, and out must hold all w * h pixels in the chosen format and type.
  void (*ReadPixels)(int x, int y, int w, int h, sketch_glenum format, sketch_glenum type,
                     void* out);
  // Answers one recorded error and clears it, so a stale error shows up at the next check, far
  // from its cause.
  unsigned int (*GetError)();
  void (*Finish)();
  void (*TexEnvi)(sketch_glenum target, sketch_glenum pname, int value);
  void (*TexParameteri)(sketch_glenum target, sketch_glenum pname, int value);
  void (*GenTextures)(int n, unsigned int* names);
  void (*DeleteTextures)(int n, const unsigned int* names);
  void (*BindTexture)(sketch_glenum target, unsigned int name);
  void (*TexImage2D)(sketch_glenum target, int level, int internal, int w, int h, int border,
                     sketch_glenum format, sketch_glenum type, const void* pixels);
  void (*LightModeli)(sketch_glenum pname, int value);
  void (*Materialfv)(sketch_glenum face, sketch_glenum pname, const float* v);
  void (*Hint)(sketch_glenum target, sketch_glenum mode);
  void (*Fogi)(sketch_glenum pname, int value);
  void (*Fogf)(sketch_glenum pname, float value);
  void (*ClearDepth)(double d);
  void (*ClipPlane)(sketch_glenum plane, const double* eq);
  void (*ColorMask)(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
  void (*ColorMaterial)(sketch_glenum face, sketch_glenum mode);
  void (*CullFace)(sketch_glenum face);
  void (*DepthMask)(unsigned char flag);
  void (*DepthRange)(double n, double f);
  void (*EdgeFlag)(unsigned char flag);
  void (*Flush)();
  void (*Frustum)(double l, double r, double b, double t, double n, double f);
  void (*LightModelfv)(sketch_glenum pname, const float* v);
  // A light position is transformed by the modelview matrix current at the time of the call, so
  // the order of matrix and light calls matters.
  void (*Lightfv)(sketch_glenum light, sketch_glenum pname, const float* v);
  void (*LineStipple)(int factor, unsigned short pattern);
  void (*LogicOp)(sketch_glenum op);
  void (*PolygonOffset)(float factor, float units);
  void (*PushAttrib)(unsigned int mask);
  void (*PopAttrib)();
  void (*Rectf)(float x1, float y1, float x2, float y2);
  void (*Scissor)(int x, int y, int w, int h);
  void (*TexEnvfv)(sketch_glenum target, sketch_glenum pname, const float* v);
  void (*TexGenfv)(sketch_glenum coord, sketch_glenum pname, const float* v);
  void (*TexParameterfv)(sketch_glenum target, sketch_glenum pname, const float* v);
};

// The off-screen renderer's own entry points.
struct SketchOSMesa {
  // The three sizes are bits per pixel. The answer is null on failure, and a context obtained here
  // is released with DestroyContext.
  void* (*CreateContextExt)(sketch_glenum format, int depth, int stencil, int accum, void* share);
  void (*DestroyContext)(void* ctx);
  // Rendering goes straight into buffer, which the caller owns and must keep alive while the
  // context draws to it. The answer is 0 on failure.
  unsigned char (*MakeCurrent)(void* ctx, void* buffer, sketch_glenum type, int w, int h);
  // Acts on the current context, so it has to follow MakeCurrent.
  void (*PixelStore)(int pname, int value);
};

// The table in use: the real one (loaded on first use; null when libOSMesa is missing, with the
// reason in `sketch_gl_load_error`), or the one a test installed.
const SketchGL* sketch_gl();
// Without overrides this is null exactly when sketch_gl is, since both depend on the same load.
const SketchOSMesa* sketch_osmesa();
// Never null; empty after a good load. The text belongs to the loader and must not be freed.
const char* sketch_gl_load_error();
// Installs a table (null: back to the real one); answers the previous one. Tests only.
const SketchGL* sketch_gl_install(const SketchGL* table);
// Separate from the GL table's override: a test that replaces both sides has to install, and later
// restore, each one.
const SketchOSMesa* sketch_osmesa_install(const SketchOSMesa* table);

// GL constants the sketch uses (values of OpenGL 1.x).
namespace sketchgl {
// The numbers that sketch_glprim_from_sym answers, so its result goes to Begin with just a cast:
// "quad_grid" gives 8, a QUAD_STRIP.
constexpr sketch_glenum POINTS = 0, LINES = 1, LINE_LOOP = 2, LINE_STRIP = 3, TRIANGLES = 4,
                        TRIANGLE_STRIP = 5, TRIANGLE_FAN = 6, QUADS = 7, QUAD_STRIP = 8,
                        POLYGON = 9;
// Bits to be combined with |: both together are 0x4100.
constexpr sketch_glenum DEPTH_BUFFER_BIT = 0x100, COLOR_BUFFER_BIT = 0x4000;
constexpr sketch_glenum SRC_ALPHA = 0x302, ONE_MINUS_SRC_ALPHA = 0x303;
constexpr sketch_glenum FRONT_AND_BACK = 0x408, FILL = 0x1B02, SMOOTH = 0x1D01;
constexpr sketch_glenum DEPTH_TEST = 0xB71, FOG = 0xB60, TEXTURE_2D = 0xDE1, LIGHTING = 0xB50,
                        LIGHT0 = 0x4000, NORMALIZE = 0xBA1, BLEND = 0xBE2;
constexpr sketch_glenum PROJECTION = 0x1701, MODELVIEW = 0x1700, TEXTURE = 0x1702;
constexpr sketch_glenum VIEWPORT = 0xBA2, MODELVIEW_MATRIX = 0xBA6, PROJECTION_MATRIX = 0xBA7,
                        MAX_TEXTURE_SIZE = 0xD33;
constexpr sketch_glenum TEXTURE_ENV = 0x2300, TEXTURE_ENV_MODE = 0x2200, MODULATE = 0x2100,
                        TEXTURE_WRAP_S = 0x2802, TEXTURE_WRAP_T = 0x2803, REPEAT = 0x2901,
                        TEXTURE_MIN_FILTER = 0x2801, TEXTURE_MAG_FILTER = 0x2800, LINEAR = 0x2601;
constexpr sketch_glenum LIGHT_MODEL_TWO_SIDE = 0xB52, DIFFUSE = 0x1201, AMBIENT = 0x1200;
// BGRA with UNSIGNED_INT_8_8_8_8_REV reads each pixel as one 32-bit word with alpha in the top
// byte and blue in the lowest.
constexpr sketch_glenum RGBA = 0x1908, BGRA = 0x80E1, UNSIGNED_BYTE = 0x1401,
                        UNSIGNED_INT_8_8_8_8_REV = 0x8367, DEPTH_COMPONENT = 0x1902, FLOAT = 0x1406;
constexpr sketch_glenum FOG_MODE = 0xB65, FOG_DENSITY = 0xB62, TEXTURE_ENV_COLOR = 0x2201;
// OSMESA_BGRA is a format for CreateContextExt and differs from GL's BGRA above; the other two are
// names for PixelStore.
constexpr int OSMESA_BGRA = 0x1, OSMESA_ROW_LENGTH = 0x10, OSMESA_Y_UP = 0x11;
}  // namespace sketchgl
