/*
 * Loads libOSMesa at run time and hands out its functions as two tables, one of GL calls and one
 * of the off-screen renderer's own. The first request that needs the real tables runs the loader
 * once, and its result, good or bad, is kept for the life of the process. The tables are all or
 * nothing: a single function that can't be found makes both getters answer null, and the first
 * failure is kept as text. Each getter looks first at its atomic override pointer, so an installed
 * table wins without the library being touched.
 */
#include "graphics/sketch/sketchgl.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

// The outcome of the one load. Both tables start zeroed, so an unbound slot is null, and error
// stays empty when ok is true.
struct SketchGLLoaded {
  SketchGL gl{};
  SketchOSMesa osmesa{};
  bool ok = false;
  std::string error;
};

// Looks name up and casts the address to the slot's own type. Nothing checks the signature, so the
// member's declaration has to match the library's function. Only the first miss is written to
// error: with glHint and glFogf both absent, the text is "no glHint", since glHint is bound
// earlier.
template <typename F>
bool sketchgl_bind(F& slot, void* (*lookup)(const char*), const char* name, std::string& error) {
  slot = reinterpret_cast<F>(lookup(name));
  if (!slot && error.empty()) error = std::string("no ") + name;
  return slot != nullptr;
}

const SketchGLLoaded& sketchgl_loaded() {
  // Initialization of a local static runs once even when several threads arrive together; the
  // others wait for it. A failed load is kept too and not tried again.
  static const SketchGLLoaded loaded = [] {
    SketchGLLoaded l;
    void* lib = nullptr;
    for (const char* name : {"libOSMesa.so.8", "libOSMesa.so.6", "libOSMesa.so"}) {
      // RTLD_LOCAL keeps the library's gl names out of the global symbol scope, where they could
      // be mixed up with libGL's. RTLD_NOW makes an unresolved symbol fail here and not at some
      // later call.
      lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (lib) break;
    }
    if (!lib) {
      // Describes the last name tried, and may be null.
      const char* why = dlerror();
      l.error = why ? why : "libOSMesa not found";
      return l;
    }
    auto* getproc = reinterpret_cast<void* (*)(const char*)>(dlsym(lib, "OSMesaGetProcAddress"));
    if (!getproc) {
      l.error = "no OSMesaGetProcAddress";
      return l;
    }
    // The renderer's own calls come from the library itself; GL calls through its lookup, which
    // answers the renderer's functions and never the system libGL's.
    static void* g_sketchgl_lib = lib;
    // A lambda turns into a plain function pointer only when it captures nothing, so the handle
    // reaches it through a static. The library stays open because the tables point into it.
    auto* own_lookup = +[](const char* n) { return dlsym(g_sketchgl_lib, n); };
    bool ok = true;
    std::string& e = l.error;
    // The &= does not short-circuit, so the remaining slots are still filled after a miss.
    ok &= sketchgl_bind(l.osmesa.CreateContextExt, own_lookup, "OSMesaCreateContextExt", e);
    ok &= sketchgl_bind(l.osmesa.DestroyContext, own_lookup, "OSMesaDestroyContext", e);
    ok &= sketchgl_bind(l.osmesa.MakeCurrent, own_lookup, "OSMesaMakeCurrent", e);
    ok &= sketchgl_bind(l.osmesa.PixelStore, own_lookup, "OSMesaPixelStore", e);
    auto* gp = reinterpret_cast<void* (*)(const char*)>(getproc);
    SketchGL& g = l.gl;
    ok &= sketchgl_bind(g.Begin, gp, "glBegin", e);
    ok &= sketchgl_bind(g.End, gp, "glEnd", e);
    ok &= sketchgl_bind(g.Vertex3f, gp, "glVertex3f", e);
    ok &= sketchgl_bind(g.Normal3f, gp, "glNormal3f", e);
    ok &= sketchgl_bind(g.TexCoord2f, gp, "glTexCoord2f", e);
    ok &= sketchgl_bind(g.Color4f, gp, "glColor4f", e);
    ok &= sketchgl_bind(g.Enable, gp, "glEnable", e);
    ok &= sketchgl_bind(g.Disable, gp, "glDisable", e);
    ok &= sketchgl_bind(g.IsEnabled, gp, "glIsEnabled", e);
    ok &= sketchgl_bind(g.Clear, gp, "glClear", e);
    ok &= sketchgl_bind(g.ClearColor, gp, "glClearColor", e);
    ok &= sketchgl_bind(g.BlendFunc, gp, "glBlendFunc", e);
    ok &= sketchgl_bind(g.LineWidth, gp, "glLineWidth", e);
    ok &= sketchgl_bind(g.PointSize, gp, "glPointSize", e);
    ok &= sketchgl_bind(g.PolygonMode, gp, "glPolygonMode", e);
    ok &= sketchgl_bind(g.ShadeModel, gp, "glShadeModel", e);
    ok &= sketchgl_bind(g.MatrixMode, gp, "glMatrixMode", e);
    ok &= sketchgl_bind(g.LoadIdentity, gp, "glLoadIdentity", e);
    ok &= sketchgl_bind(g.LoadMatrixd, gp, "glLoadMatrixd", e);
    ok &= sketchgl_bind(g.MultMatrixd, gp, "glMultMatrixd", e);
    ok &= sketchgl_bind(g.Ortho, gp, "glOrtho", e);
    ok &= sketchgl_bind(g.Translatef, gp, "glTranslatef", e);
    ok &= sketchgl_bind(g.Rotatef, gp, "glRotatef", e);
    ok &= sketchgl_bind(g.Scalef, gp, "glScalef", e);
    ok &= sketchgl_bind(g.PushMatrix, gp, "glPushMatrix", e);
    ok &= sketchgl_bind(g.PopMatrix, gp, "glPopMatrix", e);
    ok &= sketchgl_bind(g.Viewport, gp, "glViewport", e);
    ok &= sketchgl_bind(g.GetIntegerv, gp, "glGetIntegerv", e);
    ok &= sketchgl_bind(g.GetDoublev, gp, "glGetDoublev", e);
    ok &= sketchgl_bind(g.ReadPixels, gp, "glReadPixels", e);
    ok &= sketchgl_bind(g.GetError, gp, "glGetError", e);
    ok &= sketchgl_bind(g.Finish, gp, "glFinish", e);
    ok &= sketchgl_bind(g.TexEnvi, gp, "glTexEnvi", e);
    ok &= sketchgl_bind(g.TexParameteri, gp, "glTexParameteri", e);
    ok &= sketchgl_bind(g.GenTextures, gp, "glGenTextures", e);
    ok &= sketchgl_bind(g.DeleteTextures, gp, "glDeleteTextures", e);
    ok &= sketchgl_bind(g.BindTexture, gp, "glBindTexture", e);
    ok &= sketchgl_bind(g.TexImage2D, gp, "glTexImage2D", e);
    ok &= sketchgl_bind(g.LightModeli, gp, "glLightModeli", e);
    ok &= sketchgl_bind(g.Materialfv, gp, "glMaterialfv", e);
    ok &= sketchgl_bind(g.Hint, gp, "glHint", e);
    ok &= sketchgl_bind(g.Fogi, gp, "glFogi", e);
    ok &= sketchgl_bind(g.Fogf, gp, "glFogf", e);
    ok &= sketchgl_bind(g.ClearDepth, gp, "glClearDepth", e);
    ok &= sketchgl_bind(g.ClipPlane, gp, "glClipPlane", e);
    ok &= sketchgl_bind(g.ColorMask, gp, "glColorMask", e);
    ok &= sketchgl_bind(g.ColorMaterial, gp, "glColorMaterial", e);
    ok &= sketchgl_bind(g.CullFace, gp, "glCullFace", e);
    ok &= sketchgl_bind(g.DepthMask, gp, "glDepthMask", e);
    ok &= sketchgl_bind(g.DepthRange, gp, "glDepthRange", e);
    ok &= sketchgl_bind(g.EdgeFlag, gp, "glEdgeFlag", e);
    ok &= sketchgl_bind(g.Flush, gp, "glFlush", e);
    ok &= sketchgl_bind(g.Frustum, gp, "glFrustum", e);
    ok &= sketchgl_bind(g.LightModelfv, gp, "glLightModelfv", e);
    ok &= sketchgl_bind(g.Lightfv, gp, "glLightfv", e);
    ok &= sketchgl_bind(g.LineStipple, gp, "glLineStipple", e);
    ok &= sketchgl_bind(g.LogicOp, gp, "glLogicOp", e);
    ok &= sketchgl_bind(g.PolygonOffset, gp, "glPolygonOffset", e);
    ok &= sketchgl_bind(g.PushAttrib, gp, "glPushAttrib", e);
    ok &= sketchgl_bind(g.PopAttrib, gp, "glPopAttrib", e);
    ok &= sketchgl_bind(g.Rectf, gp, "glRectf", e);
    ok &= sketchgl_bind(g.Scissor, gp, "glScissor", e);
    ok &= sketchgl_bind(g.TexEnvfv, gp, "glTexEnvfv", e);
    ok &= sketchgl_bind(g.TexGenfv, gp, "glTexGenfv", e);
    ok &= sketchgl_bind(g.TexParameterfv, gp, "glTexParameterfv", e);
    l.ok = ok;
    return l;
  }();
  return loaded;
}

// Null means the loaded table is used. The pointers are borrowed: an installed table must outlive
// its installation and any caller still holding it.
std::atomic<const SketchGL*> g_sketchgl_override{nullptr};
std::atomic<const SketchOSMesa*> g_sketchosmesa_override{nullptr};

}  // namespace

const SketchGL* sketch_gl() {
  // Read once into t, so a concurrent install can't change the pointer between the test and the
  // return.
  if (const SketchGL* t = g_sketchgl_override.load()) return t;
  const SketchGLLoaded& l = sketchgl_loaded();
  return l.ok ? &l.gl : nullptr;
}

const SketchOSMesa* sketch_osmesa() {
  if (const SketchOSMesa* t = g_sketchosmesa_override.load()) return t;
  const SketchGLLoaded& l = sketchgl_loaded();
  return l.ok ? &l.osmesa : nullptr;
}

// Asks the loader and not the overrides, so it triggers the load even while a test table is
// installed.
const char* sketch_gl_load_error() {
  return sketchgl_loaded().error.c_str();
}

// The swap is one atomic step. Passing the answer back to a second call restores the earlier
// state.
const SketchGL* sketch_gl_install(const SketchGL* table) {
  return g_sketchgl_override.exchange(table);
}

const SketchOSMesa* sketch_osmesa_install(const SketchOSMesa* table) {
  return g_sketchosmesa_override.exchange(table);
}
