// The "sketch" class (name space "nobox"): an off-screen OpenGL 1.x drawing surface over a native
// image. Drawing goes through Mesa's off-screen renderer straight into the image's memory, with
// no display connection. Each sketch holds its own recursive lock for every message (clocks
// send from the timer thread), and the current sketch context is per thread, as GL's is.
#pragma once

#include <cstdint>
#include <mutex>

#include "graphics/sketch/nativeimage.h"
#include "kernel/runtime/types.h"

struct t_sketch_context {
  void* glcontext;                  // the renderer's context
  t_sketch_native_image* target;    // the image it renders into
  t_sketch_native_image* drawable;  // the same image
  int32_t callerword;
};

// Context creation flags.
enum : int32_t { SKETCH_CONTEXT_DEPTH = 2, SKETCH_CONTEXT_QUALITY = 16 };

struct t_sketch {
  object ob;
  void* obex;
  t_sketch_native_image* image;
  t_sketch_context* context;
  int32_t width, height;
  int32_t defaultmode;
  int32_t depthbuffer;
  int32_t fsaa;
  int32_t nofsaa;
  int32_t quality;
  float color[4];
  float pen[3];
  float orient[3];
  int32_t slices[4];
  int32_t shapeprim;
  char inprim;
  symbol* fontname;
  float fontsize;
  symbol* halign;
  symbol* valign;
  int32_t texmade;
  uint32_t texname;
  int32_t texwidth, texheight;
  unsigned char* texbuffer;
  object* stroke;
  std::recursive_mutex* lock;
};

// Registers "sketch" in "nobox" (the object system's start-up step for sketches).
void sketch_init();
zubclass* sketch_class();

// Whether antialiasing (drawing at twice the size) is in force.
bool sketch_fsaa_active(const t_sketch* x);

// The context layer. `params`: flags, the caller word, and an out word (renderer id, always 0).
t_sketch_context* sketch_create_context(t_sketch_native_image* target, int32_t* params);
long sketch_destroy_context(t_sketch_context* c);
long sketch_setcontext_sys(t_sketch_context* c);
t_sketch_context* sketch_getcontext_sys();
void sketch_enforcecontext(t_sketch* x);
// Reads one GL error and posts it: "sketch - <label>: GL Error: ..." or "sketch: : GL Error: ...".
void sketch_gl_report_error(t_sketch* x, const char* label);
// The text of an error report, as posted (empty for code 0).
void sketch_gl_error_text(unsigned int code, const char* label, char* out, size_t size);

void sketch_default2d(t_sketch* x);
void sketch_default3d(t_sketch* x);
void sketch_ortho3d(t_sketch* x);
void sketch_rebuild(t_sketch* x);

long sketch_doworldtoscreen(t_sketch* x, const double* world, double* screen);
long sketch_doscreentoworld(t_sketch* x, const double* screen, double* world);

// Ends an open glbegin: makes the context current, glEnd when open, glFinish.
void sketch_endprimitive(t_sketch* x);

// Numbers of a message: argument i as a float, or `dflt` when missing.
double sketch_arg(long argc, const atom* argv, long i, double dflt);
