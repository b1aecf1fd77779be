/*
 * Implements the "sketch" class, whose objects draw with OpenGL through OSMesa straight into a
 * native image that they own. A rebuild releases everything, then makes the image, a context bound
 * to its memory and the default GL state, in that order; creation and size changes go through it,
 * so the old drawing is lost. The current context is remembered per thread, and a shared set of
 * living contexts keeps a destroyed one from being made current. A recursive lock in each sketch
 * guards rebuilding and pixel access. With antialiasing the buffer is twice the logical size each
 * way, and the handlers here convert between the two.
 */
#include "graphics/sketch/sketch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "graphics/sketch/sketchgl.h"
#include "graphics/sketch/sketchimage.h"
#include "graphics/sketch/sketchmatrix.h"
#include "graphics/sketch/sketchstroke.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

void sketch_draw_addmethods(zubclass* c);
void sketch_gl_addmethods(zubclass* c);
void sketch_sym_init();

namespace {

// Null until sketch_init has built the class, which also makes it the test for having run.
zubclass* g_sketch_class = nullptr;
// Per thread, because GL's current context is per thread. It may outlive its context, so test it
// with sketch_context_alive before following it.
thread_local t_sketch_context* g_sketch_current = nullptr;

// Contexts alive now: another thread's current context may have been destroyed since it was
// remembered, and is then never made current again.
std::mutex g_sketch_live_mutex;
// Call only with g_sketch_live_mutex held; the set itself has no protection.
std::unordered_set<const t_sketch_context*>& sketch_live() {
  static std::unordered_set<const t_sketch_context*> live;
  return live;
}
// Looks up the address without following it, so a pointer to a destroyed context may be passed.
bool sketch_context_alive(const t_sketch_context* c) {
  std::lock_guard<std::mutex> hold(g_sketch_live_mutex);
  return sketch_live().count(c) != 0;
}

using SketchLock = std::lock_guard<std::recursive_mutex>;

void sketch_release(t_sketch* x);

}  // namespace

// Decides whether the buffer is doubled, so a change of either field needs a rebuild before
// coordinates are converted again. nofsaa overrides the fsaa setting without erasing it.
bool sketch_fsaa_active(const t_sketch* x) {
  return x->fsaa && !x->nofsaa;
}

// An argument that is missing or not a number, such as a symbol, gives the default rather than 0.
double sketch_arg(long argc, const atom* argv, long i, double dflt) {
  if (i < 0 || i >= argc || !argv) return dflt;
  const uint16_t t = atom_gettype(argv + i);
  if (t != ATYPE_LONG && t != ATYPE_FLOAT) return dflt;
  return atom_getfloat(argv + i);
}

// ---- the context layer ----

t_sketch_context* sketch_create_context(t_sketch_native_image* target, int32_t* params) {
  // params[0] holds the flags and params[1] a word kept in the context; params[2] is set to 0 even
  // when creation fails.
  params[2] = 0;
  if (!target) {
    error("sketch_create_context: NULL target");
    return nullptr;
  }
  if (!target->data) return nullptr;
  const SketchOSMesa* om = sketch_osmesa();
  const SketchGL* gl = sketch_gl();
  if (!om || !gl) {
    error("sketch_create_context: OSMesaCreateContextExt failed - %s", sketch_gl_load_error());
    return nullptr;
  }
  // The quality flag asks for a higher-precision renderer; Mesa's one renderer serves both.
  const int depth = (params[0] & SKETCH_CONTEXT_DEPTH) ? 16 : 0;
  // No stencil or accumulation buffer is asked for, and no other context to share with, so
  // textures belong to this context alone and end with it.
  void* ctx = om->CreateContextExt(sketchgl::OSMESA_BGRA, depth, 0, 0, nullptr);
  if (!ctx) {
    error("sketch_create_context: OSMesaCreateContextExt failed - %s", "no context");
    return nullptr;
  }
  // From here the renderer draws into the image's own memory, so the image must outlive the
  // context.
  if (!om->MakeCurrent(ctx, target->data, sketchgl::UNSIGNED_BYTE, target->width, target->height)) {
    error("sketch_create_context: OSMesaMakeCurrent failed - %s", "buffer refused");
    om->DestroyContext(ctx);
    return nullptr;
  }
  // Counted in pixels, not bytes: a stride of 32 bytes is a row length of 8 even if the image is 5
  // wide. It applies to the current context, hence after MakeCurrent.
  om->PixelStore(sketchgl::OSMESA_ROW_LENGTH, target->rowstride / 4);
  // Puts the renderer's first row at the top, as native images have it.
  om->PixelStore(sketchgl::OSMESA_Y_UP, 0);
  auto* c = static_cast<t_sketch_context*>(sysmem_newptr(sizeof(t_sketch_context)));
  if (!c) {
    // Unbound before it is destroyed, so that the thread is not left with a dead context.
    om->MakeCurrent(nullptr, nullptr, 0, 0, 0);
    om->DestroyContext(ctx);
    return nullptr;
  }
  c->glcontext = ctx;
  c->target = target;
  c->drawable = target;
  c->callerword = params[1];
  {
    // Must be listed before anyone switches to it, since sketch_setcontext_sys treats an unlisted
    // context as null.
    std::lock_guard<std::mutex> hold(g_sketch_live_mutex);
    sketch_live().insert(c);
  }
  g_sketch_current = c;
  return c;
}

long sketch_destroy_context(t_sketch_context* c) {
  // Null is accepted, so sketch_release can call this without a test.
  if (!c) return 1;
  {
    std::lock_guard<std::mutex> hold(g_sketch_live_mutex);
    // Taken off the list before anything is destroyed, so that another thread still remembering
    // this context finds it dead.
    sketch_live().erase(c);
  }
  const SketchOSMesa* om = sketch_osmesa();
  // Only this thread's memory of the context can be cleared here; other threads find out through
  // the list.
  if (g_sketch_current == c) {
    g_sketch_current = nullptr;
    if (om) om->MakeCurrent(nullptr, nullptr, 0, 0, 0);
  }
  if (om && c->glcontext) om->DestroyContext(c->glcontext);
  std::memset(c, 0, sizeof *c);
  sysmem_freeptr(c);
  return 0;
}

// Returns 0 when the context was made current and 1 otherwise. Null, or a context no longer alive,
// only clears the remembered pointer and leaves the renderer's binding alone.
long sketch_setcontext_sys(t_sketch_context* c) {
  if (c && !sketch_context_alive(c)) c = nullptr;
  g_sketch_current = c;
  if (!c || !c->glcontext) return 1;
  const SketchOSMesa* om = sketch_osmesa();
  if (!om) return 1;
  t_sketch_native_image* t = c->target;
  // Binding names the memory and size afresh, and the two row settings are applied again after it.
  const long ok =
      om->MakeCurrent(c->glcontext, t->data, sketchgl::UNSIGNED_BYTE, t->width, t->height) ? 0 : 1;
  om->PixelStore(sketchgl::OSMESA_ROW_LENGTH, t->rowstride / 4);
  om->PixelStore(sketchgl::OSMESA_Y_UP, 0);
  return ok;
}

t_sketch_context* sketch_getcontext_sys() {
  return g_sketch_current;
}

// Does nothing when the context is already current or the sketch has none, so callers test
// x->context before making GL calls.
void sketch_enforcecontext(t_sketch* x) {
  if (x->context && g_sketch_current != x->context) sketch_setcontext_sys(x->context);
}

// With a size above 0, out ends up terminated, and empty for code 0.
void sketch_gl_error_text(unsigned int code, const char* label, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  if (!code) return;
  char prefix[512];
  if (label)
    std::snprintf(prefix, sizeof prefix, "sketch - %s:", label);
  else
    std::snprintf(prefix, sizeof prefix, "sketch: ");
  const char* what = nullptr;
  switch (code) {
    case 0x500:
      what = "Invalid enumeration";
      break;
    case 0x501:
      what = "Invalid value";
      break;
    case 0x502:
      what = "Invalid operation";
      break;
    case 0x503:
      what = "Stack overflow";
      break;
    case 0x504:
      what = "Stack underflow";
      break;
    case 0x505:
      what = "Out of memory";
      break;
    default:
      break;
  }
  // A code outside the table is shown in both bases, for example 0x506 as "1286, hex 506".
  if (what)
    std::snprintf(out, size, "%s: GL Error: %s", prefix, what);
  else
    std::snprintf(out, size, "%s: GL Error: %u, hex %x", prefix, code, code);
}

// GetError also clears the error it returns, so asking after each group of calls ties an error to
// its label. The sketch's context must already be current.
void sketch_gl_report_error(t_sketch* x, const char* label) {
  const SketchGL* gl = sketch_gl();
  if (!gl || !x->context) return;
  const unsigned int code = gl->GetError();
  if (!code) return;
  char text[1024];
  sketch_gl_error_text(code, label, text, sizeof text);
  object_error(x, "%s", text);
}

// ---- default set-ups ----

namespace {

// Mode 0 is flat: parallel projection, no depth test or lighting. Mode 1 has perspective, depth
// and lights; any other value has depth and lights with the parallel projection. The picture is
// erased as well.
void sketch_setup(t_sketch* x, int mode) {
  // Recorded before the test for a renderer, so the mode is kept for the next rebuild even if
  // nothing can be set now.
  x->defaultmode = mode;
  const SketchGL* gl = sketch_gl();
  if (!x->context || !gl) return;
  sketch_enforcecontext(x);
  const double aspect = static_cast<double>(x->width) / static_cast<double>(x->height);
  const bool aa = sketch_fsaa_active(x);
  gl->PolygonMode(sketchgl::FRONT_AND_BACK, sketchgl::FILL);
  sketch_gl_report_error(x, "sketch poly_mode");
  // Two buffer pixels are one logical pixel when antialiased, so points and lines keep their
  // apparent size.
  gl->PointSize(aa ? 2.f : 1.f);
  gl->LineWidth(aa ? 2.f : 1.f);
  sketch_gl_report_error(x, "pointsize/linewidth");
  if (mode == 0)
    gl->Disable(sketchgl::DEPTH_TEST);
  else
    gl->Enable(sketchgl::DEPTH_TEST);
  sketch_gl_report_error(x, "depthtest");
  gl->Disable(sketchgl::FOG);
  sketch_gl_report_error(x, "fog");
  // Sets up the texture state but leaves texturing off; the glbindtexture message turns it on.
  gl->Enable(sketchgl::TEXTURE_2D);
  gl->TexEnvi(sketchgl::TEXTURE_ENV, sketchgl::TEXTURE_ENV_MODE, sketchgl::MODULATE);
  gl->TexParameteri(sketchgl::TEXTURE_2D, sketchgl::TEXTURE_WRAP_S, sketchgl::REPEAT);
  gl->TexParameteri(sketchgl::TEXTURE_2D, sketchgl::TEXTURE_WRAP_T, sketchgl::REPEAT);
  gl->TexParameteri(sketchgl::TEXTURE_2D, sketchgl::TEXTURE_MIN_FILTER, sketchgl::LINEAR);
  gl->TexParameteri(sketchgl::TEXTURE_2D, sketchgl::TEXTURE_MAG_FILTER, sketchgl::LINEAR);
  gl->Disable(sketchgl::TEXTURE_2D);
  sketch_gl_report_error(x, "texture");
  gl->Color4f(x->color[0], x->color[1], x->color[2], x->color[3]);
  gl->ShadeModel(sketchgl::SMOOTH);
  if (mode == 0) {
    gl->Disable(sketchgl::LIGHTING);
    gl->Disable(sketchgl::LIGHT0);
    gl->Disable(sketchgl::NORMALIZE);
  } else {
    gl->LightModeli(sketchgl::LIGHT_MODEL_TWO_SIDE, 1);
    gl->Enable(sketchgl::LIGHTING);
    gl->Enable(sketchgl::LIGHT0);
    gl->Enable(sketchgl::NORMALIZE);
    // Under lighting the surface colour comes from the material rather than from Color4f, so the
    // sketch's colour is given to both.
    gl->Materialfv(sketchgl::FRONT_AND_BACK, sketchgl::DIFFUSE, x->color);
    gl->Materialfv(sketchgl::FRONT_AND_BACK, sketchgl::AMBIENT, x->color);
  }
  sketch_gl_report_error(x, "lighting/shading");
  gl->MatrixMode(sketchgl::PROJECTION);
  gl->LoadIdentity();
  if (mode == 1) {
    double m[16];
    // From the eye at z = 2, 53 degrees spans about 2 * tan(26.5) = 1 above and below the centre
    // at z = 0, so that plane has nearly the scale of the parallel projection.
    sketchmatrix::perspective(m, 53.0, aspect, 0.1, 100.0);
    gl->MultMatrixd(m);
  } else {
    // The height always spans -1..1 and the width follows the shape: a 200 x 100 sketch spans x
    // from -2 to 2.
    gl->Ortho(-aspect, aspect, -1, 1, -1, 100);
  }
  // Comes after the projection so that the model matrix stays selected for the transforms of later
  // drawing.
  gl->MatrixMode(sketchgl::MODELVIEW);
  gl->LoadIdentity();
  double look[16];
  sketchmatrix::lookat(look, 0, 0, 2, 0, 0, 0, 0, 1, 0);
  gl->MultMatrixd(look);
  sketch_gl_report_error(x, "camera/view/lookat");
  gl->ClearColor(1, 1, 1, 1);
  gl->Clear(sketchgl::COLOR_BUFFER_BIT | sketchgl::DEPTH_BUFFER_BIT);
  gl->Enable(sketchgl::BLEND);
  gl->BlendFunc(sketchgl::SRC_ALPHA, sketchgl::ONE_MINUS_SRC_ALPHA);
  // Makes sure the cleared picture has reached the image's memory before anyone reads it.
  gl->Finish();
}

}  // namespace

void sketch_default2d(t_sketch* x) {
  sketch_setup(x, 0);
}
void sketch_default3d(t_sketch* x) {
  sketch_setup(x, 1);
}
void sketch_ortho3d(t_sketch* x) {
  sketch_setup(x, 2);
}

void sketch_rebuild(t_sketch* x) {
  // Callers here often hold this lock already, which is why it is a recursive one.
  SketchLock hold(*x->lock);
  // The doubling applies to these copies only; x->width and x->height stay logical. The largest
  // sketch, 2048 a side, needs 4096, well within the image limit.
  long w = x->width, h = x->height;
  sketch_release(x);
  if (sketch_fsaa_active(x)) {
    w *= 2;
    h *= 2;
  }
  x->image = sketch_native_image_new(w, h);
  if (!x->image) {
    object_error(x, "sketch: could not create offscreen");
    // Leaves both image and context null, a state the other methods test for.
    return;
  }
  // A white buffer even before the set-up's clear (and when there is no renderer).
  sketch_native_image_clearchar(x->image, 255, 255, 255, 255);
  int32_t params[3] = {
      (x->quality ? SKETCH_CONTEXT_QUALITY : 0) | (x->depthbuffer ? SKETCH_CONTEXT_DEPTH : 0), 0,
      0};
  x->context = sketch_create_context(x->image, params);
  if (!x->context) {
    object_error(x, "sketch: could not create context");
    // The white image is kept, so pixels can still be read and set without a renderer.
    return;
  }
  switch (x->defaultmode) {
    case 1:
      sketch_default3d(x);
      break;
    case 2:
      sketch_ortho3d(x);
      break;
    default:
      // Passes the number on unchanged, so an unusual defaultmode value survives the rebuild.
      sketch_setup(x, x->defaultmode);
      break;
  }
}

// Closes an open primitive and completes the drawing, so that the image holds it. The flag is
// cleared even when there is no context.
void sketch_endprimitive(t_sketch* x) {
  const SketchGL* gl = sketch_gl();
  if (!x->context || !gl) {
    x->inprim = 0;
    return;
  }
  sketch_enforcecontext(x);
  // An End without a Begin is a GL error, and so is Finish between the two, hence the test and the
  // order.
  if (x->inprim) gl->End();
  gl->Finish();
  x->inprim = 0;
}

// ---- world and screen ----

namespace {

struct SketchView {
  int viewport[4];
  double model[16], proj[16];
};

// Reads whichever context is current, so the caller must have switched to the sketch's first. On
// false, v is not filled.
bool sketch_read_view(t_sketch* x, SketchView& v) {
  const SketchGL* gl = sketch_gl();
  if (!x->context || !gl) return false;
  gl->GetIntegerv(sketchgl::VIEWPORT, v.viewport);
  gl->GetDoublev(sketchgl::MODELVIEW_MATRIX, v.model);
  gl->GetDoublev(sketchgl::PROJECTION_MATRIX, v.proj);
  return true;
}

// Switches to the sketch's context for a read and back to the previous one afterwards.
struct SketchContextSwap {
  // Null when the thread had no current context; the restore then clears the remembered pointer
  // again.
  t_sketch_context* previous;
  explicit SketchContextSwap(t_sketch* x) : previous(sketch_getcontext_sys()) {
    sketch_enforcecontext(x);
  }
  ~SketchContextSwap() {
    if (sketch_getcontext_sys() != previous) sketch_setcontext_sys(previous);
  }
};

}  // namespace

long sketch_doworldtoscreen(t_sketch* x, const double* world, double* screen) {
  SketchLock hold(*x->lock);
  SketchContextSwap swap(x);
  SketchView v;
  double win[3];
  // A missing renderer and a failed projection give the same answer: zeros and -1.
  if (!sketch_read_view(x, v) || !sketchmatrix::project(world, v.model, v.proj, v.viewport, win)) {
    screen[0] = screen[1] = screen[2] = 0;
    return -1;
  }
  if (sketch_fsaa_active(x)) {
    // Back from buffer to logical pixels: a window x of 101 gives 101.5 * 0.5 = 50.75, cut to 50.
    screen[0] = std::trunc((win[0] + 0.5) * 0.5);
    screen[1] = std::trunc(v.viewport[3] - win[1] + 0.5) * 0.5;
  } else {
    screen[0] = win[0];
    // GL counts y upwards from the bottom and the screen downwards from the top: in a view 100
    // high, 30 becomes 70.
    screen[1] = v.viewport[3] - win[1];
  }
  // The third number is the window depth, which sketch_doscreentoworld takes back as its own third
  // input.
  screen[2] = win[2];
  return 0;
}

long sketch_doscreentoworld(t_sketch* x, const double* screen, double* world) {
  SketchLock hold(*x->lock);
  SketchContextSwap swap(x);
  SketchView v;
  if (!sketch_read_view(x, v)) {
    world[0] = world[1] = world[2] = 0;
    return -1;
  }
  const double k = sketch_fsaa_active(x) ? 2.0 : 1.0;
  // Doubles before flipping, because the viewport counts buffer pixels: with a view 200 high and
  // antialiasing, screen y 30 becomes 200 - 60 = 140.
  const double win[3] = {k * screen[0], v.viewport[3] - k * screen[1], screen[2]};
  if (!sketchmatrix::unproject(win, v.model, v.proj, v.viewport, world)) {
    world[0] = world[1] = world[2] = 0;
    return -1;
  }
  return 0;
}

namespace {

// ---- lifecycle ----

void sketch_release(t_sketch* x) {
  // The stroke goes while the context and image still exist.
  if (x->stroke) {
    object_free(x->stroke);
    x->stroke = nullptr;
  }
  if (x->texmade) {
    const SketchGL* gl = sketch_gl();
    if (gl && x->context) {
      // A texture name means something only in its own context, so that one has to be current for
      // the deletion and must not be destroyed before it.
      SketchContextSwap swap(x);
      gl->DeleteTextures(1, &x->texname);
      sketch_gl_report_error(x, "glDeleteTextures");
    }
    x->texmade = 0;
    x->texname = 0;
    // Zeroed sizes make the next glbindtexture allocate its buffer afresh.
    x->texwidth = x->texheight = 0;
  }
  if (x->texbuffer) {
    sysmem_freeptr(x->texbuffer);
    x->texbuffer = nullptr;
  }
  // The context goes before the image because it is bound to the image's memory.
  sketch_destroy_context(x->context);
  x->context = nullptr;
  sketch_native_image_free(x->image);
  x->image = nullptr;
}

void* sketch_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_sketch*>(object_alloc(g_sketch_class));
  if (!x) return nullptr;
  // Made before sketch_rebuild below, which takes it.
  x->lock = new std::recursive_mutex;
  x->width = x->height = 32;
  x->defaultmode = 0;
  x->depthbuffer = 1;
  x->fsaa = 1;
  x->nofsaa = 0;
  x->quality = 0;
  x->color[0] = x->color[1] = x->color[2] = 0;
  x->color[3] = 1;
  for (int i = 0; i < 4; ++i) x->slices[i] = 40;
  x->shapeprim = 8;
  x->fontname = gensym("Geneva");
  x->fontsize = 9.f;
  x->halign = gensym("left");
  x->valign = gensym("bottom");
  // Replaces the 32 set above: a missing argument still gives 32, and one of 5 gives 8.
  x->width = static_cast<int32_t>(sketch_clamp_long(sketch_arg(argc, argv, 0, 32), 8, 2048));
  x->height = static_cast<int32_t>(sketch_clamp_long(sketch_arg(argc, argv, 1, 32), 8, 2048));
  // A failed rebuild does not fail the creation; the object is returned without a context or
  // image.
  sketch_rebuild(x);
  return x;
}

void sketch_free(t_sketch* x) {
  {
    // The inner block ends the lock's hold before the mutex is deleted; deleting a held mutex is
    // undefined.
    SketchLock hold(*x->lock);
    sketch_release(x);
  }
  delete x->lock;
  x->lock = nullptr;
}

// ---- attributes ----

long sketch_size_get(t_sketch* x, void*, long* ac, atom** av) {
  char alloc = 0;
  if (atom_alloc_array(2, ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  *ac = 2;
  // Gives the logical size, not the doubled size of an antialiased buffer.
  atom_setlong(*av, x->width);
  atom_setlong(*av + 1, x->height);
  return ERR_NONE;
}

long sketch_size_set(t_sketch* x, void*, long ac, atom* av) {
  if (ac < 1 || !av) return ERR_NONE;
  SketchLock hold(*x->lock);
  // Limited as at creation: a sketch is 8..2048 pixels a side.
  const long w = sketch_clamp_long(sketch_arg(ac, av, 0, 32), 8, 2048);
  // A single number makes a square.
  const long h = ac >= 2 ? sketch_clamp_long(sketch_arg(ac, av, 1, 32), 8, 2048) : w;
  x->width = static_cast<int32_t>(w);
  x->height = static_cast<int32_t>(h);
  // Done even if the size is unchanged, so setting it also erases the picture.
  sketch_rebuild(x);
  return ERR_NONE;
}

long sketch_long_get(t_sketch* x, void* attr, long* ac, atom** av) {
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  symbol* name = static_cast<_attr*>(attr)->name;
  long v = 0;
  // One getter serves four attributes and tells them apart by name. fsaa reports what is in
  // effect, so it reads 0 while nofsaa is on, whatever was set.
  if (name == gensym("fsaa"))
    v = sketch_fsaa_active(x) ? 1 : 0;
  else if (name == gensym("depthbuffer"))
    v = x->depthbuffer;
  else if (name == gensym("quality"))
    v = x->quality;
  else if (name == gensym("defaultmode"))
    v = x->defaultmode;
  atom_setlong(*av, v);
  return ERR_NONE;
}

long sketch_long_set(t_sketch* x, void* attr, long ac, atom* av) {
  if (ac < 1 || !av) return ERR_NONE;
  SketchLock hold(*x->lock);
  symbol* name = static_cast<_attr*>(attr)->name;
  // Limited to 32 bits because defaultmode is stored in that width.
  const long v = sketch_clamp_long(sketch_arg(ac, av, 0, 0), INT32_MIN, INT32_MAX);
  if (name == gensym("fsaa")) {
    x->fsaa = v != 0;
    // While nofsaa is on, the new wish changes nothing visible, so the picture is spared; it takes
    // effect when nofsaa is turned off and rebuilds.
    if (x->nofsaa) return ERR_NONE;
  } else if (name == gensym("depthbuffer")) {
    x->depthbuffer = v != 0;
  } else if (name == gensym("quality")) {
    x->quality = v != 0;
  } else if (name == gensym("defaultmode")) {
    x->defaultmode = static_cast<int32_t>(v);
  }
  sketch_rebuild(x);
  return ERR_NONE;
}

// ---- messages of the context ----

void* sketch_getoffscreen(t_sketch* x) {
  SketchLock hold(*x->lock);
  const SketchGL* gl = sketch_gl();
  if (gl && x->context) {
    // Finishing acts on the current context, so the sketch's own is switched in for it. The image
    // returned then holds all drawing so far.
    SketchContextSwap swap(x);
    gl->Finish();
  }
  return x->image;
}

// Does not finish the drawing first, unlike getoffscreen. The image still belongs to the sketch,
// and the pointer is dead after the next rebuild.
void* sketch_getnative(t_sketch* x) {
  return x->image;
}

void* sketch_nofsaa(t_sketch* x, long flag) {
  SketchLock hold(*x->lock);
  const int32_t v = flag != 0;
  // Rebuilds only on a real change, since that erases the picture.
  if (v != x->nofsaa) {
    x->nofsaa = v;
    sketch_rebuild(x);
  }
  return nullptr;
}

void* sketch_getnativedata(t_sketch* x) {
  return x->image ? x->image->data : nullptr;
}
long sketch_getnativerowbytes(t_sketch* x) {
  return x->image ? x->image->rowstride : 0;
}

// Three messages share this handler and the message name picks the set-up; anything but the two
// 3-D names gives the flat one.
void* sketch_mode_mess(t_sketch* x, symbol* s, long, atom*) {
  SketchLock hold(*x->lock);
  if (s == gensym("default3d"))
    sketch_default3d(x);
  else if (s == gensym("ortho3d"))
    sketch_ortho3d(x);
  else
    sketch_default2d(x);
  return nullptr;
}

void* sketch_setcontext_mess(t_sketch* x, symbol*, long, atom*) {
  SketchLock hold(*x->lock);
  sketch_enforcecontext(x);
  return nullptr;
}

// Accepted without effect: the context chosen by setcontext stays current.
void* sketch_restorecontext_mess(t_sketch*, symbol*, long, atom*) {
  return nullptr;
}

// Takes at most 4 values, the size of the local array, and builds nothing when there is no place
// for the answer.
void sketch_answer_floats(atom* rv, const double* v, long n) {
  if (!rv) return;
  atom a[4];
  for (long i = 0; i < n; ++i) atom_setfloat(a + i, v[i]);
  atom_setobj(rv, atomarray_new(n, a));
}

void* sketch_worldtoscreen_mess(t_sketch* x, symbol*, long argc, atom* argv, atom* rv) {
  const double world[3] = {sketch_arg(argc, argv, 0, 0), sketch_arg(argc, argv, 1, 0),
                           sketch_arg(argc, argv, 2, 0)};
  double screen[3];
  sketch_doworldtoscreen(x, world, screen);
  sketch_answer_floats(rv, screen, 3);
  return nullptr;
}

void* sketch_screentoworld_mess(t_sketch* x, symbol*, long argc, atom* argv, atom* rv) {
  SketchLock hold(*x->lock);
  double screen[3] = {sketch_arg(argc, argv, 0, 0), sketch_arg(argc, argv, 1, 0), 0};
  if (argc >= 3) {
    screen[2] = sketch_arg(argc, argv, 2, 0);
  } else {
    // Without a depth, that of the world origin is used, so the point found lies as deep in the
    // view as the origin. With the default camera, the centre of the sketch gives (0, 0, 0).
    const double origin[3] = {0, 0, 0};
    double at[3];
    sketch_doworldtoscreen(x, origin, at);
    screen[2] = at[2];
  }
  double world[3];
  sketch_doscreentoworld(x, screen, world);
  sketch_answer_floats(rv, world, 3);
  return nullptr;
}

void* sketch_depthatpixel_mess(t_sketch* x, symbol*, long argc, atom* argv, atom* rv) {
  SketchLock hold(*x->lock);
  // The answer stays 0 when there is no renderer or the pixel lies outside.
  float depth = 0;
  const SketchGL* gl = sketch_gl();
  if (gl && x->context) {
    SketchContextSwap swap(x);
    int vp[4];
    gl->GetIntegerv(sketchgl::VIEWPORT, vp);
    // Limited before the doubling and subtraction below, so that huge message numbers cannot
    // overflow.
    long px = sketch_clamp_long(sketch_arg(argc, argv, 0, 0), -(1L << 20), 1L << 20);
    long py = sketch_clamp_long(sketch_arg(argc, argv, 1, 0), -(1L << 20), 1L << 20);
    if (sketch_fsaa_active(x)) {
      px *= 2;
      py *= 2;
    }
    const long wy = vp[3] - py;
    // A pixel outside the buffer reads nothing; GL would leave the value untouched anyway.
    if (px >= 0 && wy >= 0 && x->image && px < x->image->width && wy < x->image->height)
      gl->ReadPixels(static_cast<int>(px), static_cast<int>(wy), 1, 1, sketchgl::DEPTH_COMPONENT,
                     sketchgl::FLOAT, &depth);
  }
  if (rv) atom_setfloat(rv, depth);
  return nullptr;
}

void* sketch_getpixel_mess(t_sketch* x, symbol*, long argc, atom* argv, atom* rv) {
  SketchLock hold(*x->lock);
  // Opaque black is the answer for a pixel outside the image or a sketch without one.
  double out[4] = {0, 0, 0, 1};
  // The renderer writes into the buffer when it finishes: what was drawn is read back.
  if (const SketchGL* gl = sketch_gl(); gl && x->context) {
    SketchContextSwap swap(x);
    gl->Finish();
  }
  const long px = sketch_clamp_long(sketch_arg(argc, argv, 0, 0), -(1L << 20), 1L << 20);
  const long py = sketch_clamp_long(sketch_arg(argc, argv, 1, 0), -(1L << 20), 1L << 20);
  float c[4];
  // A logical pixel is the mean of its 2 x 2 block, so two white and two black pixels give 0.5.
  // The mean is used only if all four could be read.
  if (sketch_fsaa_active(x)) {
    double sum[4] = {0, 0, 0, 0};
    bool all = true;
    for (long dy = 0; dy < 2 && all; ++dy)
      for (long dx = 0; dx < 2 && all; ++dx) {
        if (sketch_native_image_getpixelfloat(x->image, 2 * px + dx, 2 * py + dy, c) != 0) {
          all = false;
          break;
        }
        for (int i = 0; i < 4; ++i) sum[i] += c[i];
      }
    if (all)
      for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(sum[i]) * 0.25f;
  } else if (sketch_native_image_getpixelfloat(x->image, px, py, c) == 0) {
    for (int i = 0; i < 4; ++i) out[i] = c[i];
  }
  sketch_answer_floats(rv, out, 4);
  return nullptr;
}

// Missing colours count as 0 and a missing alpha as 1. Pixels outside, or a sketch without an
// image, are refused by the setter, so nothing is tested here.
void* sketch_setpixel_mess(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchLock hold(*x->lock);
  const long px = sketch_clamp_long(sketch_arg(argc, argv, 0, 0), -(1L << 20), 1L << 20);
  const long py = sketch_clamp_long(sketch_arg(argc, argv, 1, 0), -(1L << 20), 1L << 20);
  const float r = static_cast<float>(sketch_arg(argc, argv, 2, 0));
  const float g = static_cast<float>(sketch_arg(argc, argv, 3, 0));
  const float b = static_cast<float>(sketch_arg(argc, argv, 4, 0));
  const float a = static_cast<float>(sketch_arg(argc, argv, 5, 1));
  if (sketch_fsaa_active(x)) {
    // All four pixels get the same colour, so getpixel's mean returns it.
    for (long dy = 0; dy < 2; ++dy)
      for (long dx = 0; dx < 2; ++dx)
        sketch_native_image_setpixelfloat(x->image, 2 * px + dx, 2 * py + dy, r, g, b, a);
  } else {
    sketch_native_image_setpixelfloat(x->image, px, py, r, g, b, a);
  }
  return nullptr;
}

void* sketch_copypixels_mess(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchLock hold(*x->lock);
  if (argc < 1 || atom_gettype(argv) != ATYPE_OBJECT || !x->image) return nullptr;
  void* srcobj = atom_getobj(argv);
  t_sketch_native_image* src = nullptr;
  long flags = 0;
  const bool dst_aa = sketch_fsaa_active(x);
  bool both_aa = false;
  if (sketch_image_is(srcobj)) {
    src = static_cast<t_sketch_native_image*>(object_method(srcobj, gensym("getnative")));
    // An image is blended by the alpha of each of its pixels, and its pixels are never
    // supersampled.
    flags = SKETCH_COPY_BLEND | (dst_aa ? long{SKETCH_COPY_DST_SUPERSAMPLED} : 0L);
  } else if (sketch_is(srcobj)) {
    // Its drawing finished first, so that its memory holds it.
    src = static_cast<t_sketch_native_image*>(object_method(srcobj, gensym("getoffscreen")));
    const bool src_aa = sketch_fsaa_active(static_cast<t_sketch*>(srcobj));
    // A sketch is blended by one alpha for the whole copy, not by the alpha in its buffer.
    flags = SKETCH_COPY_BLEND | SKETCH_COPY_CONSTANT_ALPHA;
    if (src_aa && !dst_aa) flags |= SKETCH_COPY_SRC_SUPERSAMPLED;
    if (dst_aa && !src_aa) flags |= SKETCH_COPY_DST_SUPERSAMPLED;
    // Two doubled buffers match pixel for pixel, so neither scaling flag is set and the
    // coordinates are doubled instead.
    both_aa = src_aa && dst_aa;
  } else {
    return nullptr;
  }
  if (!src) return nullptr;
  // Used when there is no renderer to ask for its current colour.
  double alpha = x->color[3];
  const SketchGL* gl = sketch_gl();
  if (gl && x->context) {
    SketchContextSwap swap(x);
    // Pending drawing must reach the memory before the copy writes there directly.
    gl->Finish();
    double colour[4] = {0, 0, 0, 1};
    gl->GetDoublev(0xB00, colour);  // the current colour
    alpha = colour[3];
    int blending = 1;
    gl->GetIntegerv(sketchgl::BLEND, &blending);
    // With GL blending off the pixels are copied as they are, alpha included.
    if (!blending) flags &= ~(SKETCH_COPY_BLEND | SKETCH_COPY_CONSTANT_ALPHA);
  }
  // The message gives destination x and y, source x and y, then width and height. One size serves
  // both sides, and 0 or less takes the whole source.
  long n[6];
  for (int i = 0; i < 6; ++i) {
    n[i] = sketch_clamp_long(sketch_arg(argc, argv, 1 + i, 0), -(1L << 24), 1L << 24);
    if (both_aa) n[i] *= 2;
  }
  sketch_native_image_copypixels(x->image, src, flags, n[0], n[1], n[4], n[5], n[2], n[3], n[4],
                                 n[5], alpha);
  return nullptr;
}

// Starts at 4, so 1 gives 4 and 5 gives 8; the upper bound stops the shift from running on.
long sketch_pow2_at_least(long v) {
  long p = 4;
  while (p < v && p < (1L << 30)) p <<= 1;
  return p;
}

void* sketch_glbindtexture_mess(t_sketch* x, symbol*, long argc, atom* argv) {
  SketchLock hold(*x->lock);
  if (argc < 1 || atom_gettype(argv) != ATYPE_OBJECT || !sketch_image_is(atom_getobj(argv)))
    return nullptr;
  auto* img =
      static_cast<t_sketch_native_image*>(object_method(atom_getobj(argv), gensym("getnative")));
  const SketchGL* gl = sketch_gl();
  if (!img || !img->data || !gl || !x->context) return nullptr;
  // Stays current afterwards, without the swap back that the reading messages make.
  sketch_enforcecontext(x);
  const long tw = sketch_pow2_at_least(img->width), th = sketch_pow2_at_least(img->height);
  gl->Enable(sketchgl::TEXTURE_2D);
  // A sketch has one texture name, so binding another image replaces the contents of the first.
  if (!x->texmade) {
    gl->GenTextures(1, &x->texname);
    sketch_gl_report_error(x, "bindtexture: glGenTextures");
    x->texmade = 1;
  }
  int maxside = 0;
  gl->GetIntegerv(sketchgl::MAX_TEXTURE_SIZE, &maxside);
  // The buffer is kept while the padded size stays the same, and dropped here when it changes.
  if (tw != x->texwidth || th != x->texheight) {
    if (x->texbuffer) sysmem_freeptr(x->texbuffer);
    x->texbuffer = nullptr;
    x->texwidth = static_cast<int32_t>(tw);
    x->texheight = static_cast<int32_t>(th);
  }
  // A texture beyond what GL takes is refused like one there is no memory for.
  if (!x->texbuffer && (maxside <= 0 || tw <= maxside) && (maxside <= 0 || th <= maxside))
    x->texbuffer = static_cast<unsigned char*>(sysmem_newptr(size_t(tw) * size_t(th) * 4));
  if (!x->texbuffer) {
    object_error(x, "sketch: could not allocate memory for texture");
    return nullptr;
  }
  // Fills the padding by repeating the last row and the last pixel of each row, so that linear
  // filtering at the image's edge meets matching colours. A 5 x 3 image in an 8 x 4 texture
  // repeats column 4 in columns 5 to 7, and row 2 in row 3.
  for (long y = 0; y < th; ++y) {
    const unsigned char* row = img->data + std::min<long>(y, img->height - 1) * img->rowstride;
    auto* d = reinterpret_cast<uint32_t*>(x->texbuffer + size_t(y) * size_t(tw) * 4);
    std::memcpy(d, row, size_t(img->width) * 4);
    uint32_t last;
    std::memcpy(&last, row + (img->width - 1) * 4, 4);
    std::fill(d + img->width, d + tw, last);
  }
  gl->BindTexture(sketchgl::TEXTURE_2D, x->texname);
  sketch_gl_report_error(x, "bindtexture: glBindTexture");
  gl->TexEnvi(sketchgl::TEXTURE_ENV, sketchgl::TEXTURE_ENV_MODE, sketchgl::MODULATE);
  gl->TexParameteri(sketchgl::TEXTURE_2D, sketchgl::TEXTURE_WRAP_S, sketchgl::REPEAT);
  gl->TexParameteri(sketchgl::TEXTURE_2D, sketchgl::TEXTURE_WRAP_T, sketchgl::REPEAT);
  gl->TexParameteri(sketchgl::TEXTURE_2D, sketchgl::TEXTURE_MIN_FILTER, sketchgl::LINEAR);
  gl->TexParameteri(sketchgl::TEXTURE_2D, sketchgl::TEXTURE_MAG_FILTER, sketchgl::LINEAR);
  sketch_gl_report_error(x, "bindtexture: glTexParameteri");
  gl->TexImage2D(sketchgl::TEXTURE_2D, 0, sketchgl::RGBA, static_cast<int>(tw),
                 static_cast<int>(th), 0, sketchgl::BGRA, sketchgl::UNSIGNED_INT_8_8_8_8_REV,
                 x->texbuffer);
  sketch_gl_report_error(x, "bindtexture: glTexImage2D");
  // Scales texture coordinates so that 0..1 covers the image and not the padding: for 5 x 3 in 8 x
  // 4 by 0.625 and 0.75.
  gl->MatrixMode(sketchgl::TEXTURE);
  gl->LoadIdentity();
  gl->Scalef(static_cast<float>(double(img->width) / double(tw)),
             static_cast<float>(double(img->height) / double(th)), 1.f);
  // Later transforms would otherwise change the texture matrix.
  gl->MatrixMode(sketchgl::MODELVIEW);
  return nullptr;
}

void sketch_add_long_attr(zubclass* c, const char* name) {
  if (void* a = attribute_new(name, gensym("long"), 0, zub::to_method(&sketch_long_get),
                              zub::to_method(&sketch_long_set)))
    class_addattr(c, a);
}

}  // namespace

// Null before sketch_init has run.
zubclass* sketch_class() {
  return g_sketch_class;
}

void sketch_init() {
  // A second call changes nothing.
  if (g_sketch_class) return;
  sketch_sym_init();
  zubclass* c = class_new("sketch", zub::to_method(&sketch_new), zub::to_method(&sketch_free),
                          sizeof(t_sketch), nullptr, ATYPE_GIMME, 0);
  // Tells the object system where in t_sketch its obex field lies.
  class_obexoffset_set(c, offsetof(t_sketch, obex));
  if (void* a = attribute_new("size", gensym("long"), 0, zub::to_method(&sketch_size_get),
                              zub::to_method(&sketch_size_set)))
    class_addattr(c, a);
  sketch_add_long_attr(c, "fsaa");
  sketch_add_long_attr(c, "depthbuffer");
  sketch_add_long_attr(c, "quality");
  sketch_add_long_attr(c, "defaultmode");
  zub::add_direct<&sketch_getoffscreen>(c, "getoffscreen");
  zub::add_direct<&sketch_getnative>(c, "getnative");
  zub::add_direct<&sketch_nofsaa>(c, "nofsaa");
  zub::add_direct<&sketch_getnativedata>(c, "getnativedata");
  zub::add_direct<&sketch_getnativerowbytes>(c, "getnativerowbytes");
  for (const char* m : {"default2d", "default3d", "ortho3d"})
    class_addmethod(c, zub::to_method(&sketch_mode_mess), m, ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sketch_setcontext_mess), "setcontext", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sketch_restorecontext_mess), "restorecontext", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sketch_worldtoscreen_mess), "worldtoscreen", ATYPE_GIMMEBACK,
                  0);
  class_addmethod(c, zub::to_method(&sketch_screentoworld_mess), "screentoworld", ATYPE_GIMMEBACK,
                  0);
  class_addmethod(c, zub::to_method(&sketch_depthatpixel_mess), "depthatpixel", ATYPE_GIMMEBACK, 0);
  sketch_draw_addmethods(c);
  class_addmethod(c, zub::to_method(&sketch_copypixels_mess), "copypixels", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&sketch_getpixel_mess), "getpixel", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, zub::to_method(&sketch_setpixel_mess), "setpixel", ATYPE_GIMME, 0);
  sketch_gl_addmethods(c);
  sketch_stroke_addmethods(c);
  class_addmethod(c, zub::to_method(&sketch_glbindtexture_mess), "glbindtexture", ATYPE_GIMME, 0);
  // Registered once the methods and attributes above are in place.
  class_register(gensym("nobox"), c);
  // Set before the stroke and image classes are initialised, so sketch_class already answers while
  // they run.
  g_sketch_class = c;
  sketch_stroke_line_init();
  sketch_stroke_basic2d_init();
  sketch_image_init();
}
