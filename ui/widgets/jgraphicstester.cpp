/*
 * Keeps a small drawing state for a box, lets messages edit it, and paints it on request. Drawing
 * messages store a demo function, a matrix, a pattern or a text in the box and ask for a redraw;
 * the drawing itself happens when the view sends "paint", which ends in jgraphics_tester_draw. A
 * gradient exists twice, as numbers (geometry, radial, stops) and as the pattern built from them,
 * so changed numbers go through jgraphics_tester_setupgradient. jgraphics_tester_initclass has to
 * run before the first box is made, because the constructor allocates from the class pointer it
 * sets.
 */
#include "ui/widgets/jgraphicstester.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "graphics/context.h"
#include "graphics/gui/input.h"
#include "graphics/matrix.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/pattern.h"
#include "graphics/surface.h"
#include "graphics/vector/jsvg.h"
#include "graphics/vector/testerdemos.h"
#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/locatefile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/records.h"
#include "patcher/services.h"

namespace zub::ui {
namespace {

constexpr double kTesterPi = 3.14159265358979323846;

// The state of one box. The box header has to stay the first field: the code passes &x->b to the
// box functions, and jgraphics_tester_draw casts a t_jbox pointer back to this type. The memory
// comes from object_alloc by size alone, so no C++ constructor runs and jgraphics_tester_new has
// to set the fields.
struct t_jgraphics_tester {
  t_jbox b;
  long cursor;  // a standard cursor 0..18, -2 the drawn circle, -1 none
  // The drawing to run on top of the pattern; null draws none.
  zub::gfx::TesterDemo demo;
  double param[4];
  long unused;
  // The user transform, built up by successive messages until "identity" resets it.
  t_jmatrix transform;
  // Owned, and null when there is no pattern. It is replaced as a whole and released through
  // tester_drop_pattern.
  t_jpattern* pattern;
  // Kept apart from the pattern and applied at each draw, so it survives when the pattern is
  // rebuilt or replaced.
  t_jmatrix pattern_transform;
  zub::gfx::TesterMedia media;  // the image and SVG read last
  double geometry[6];           // x1/cx0, y1/cy0, r0, x2/cx1, y2/cy1, r1
  // Chooses how geometry is read: nonzero uses all six numbers, zero skips the two radii at index
  // 2 and 5.
  long radial;
  // Held by pointer because the struct itself is never constructed; made in jgraphics_tester_new
  // and deleted in jgraphics_tester_free.
  std::vector<double>* stops;  // five doubles each: offset, r, g, b, a
  // Nonzero makes the demo draw in a unit square that the matrix stretches to the box.
  long autoscale;
  symbol* text;
};

// Set at the end of jgraphics_tester_initclass, where it also marks the class as already
// registered.
zubclass* g_jgraphics_tester_class = nullptr;

void tester_redraw(t_jgraphics_tester* x) { jbox_redraw(&x->b); }

// Clearing the pointer lets this run twice in a row, and lets callers that return without building
// a new pattern leave a valid "no pattern" state.
void tester_drop_pattern(t_jgraphics_tester* x) {
  if (x->pattern) jgraphics_pattern_destroy(x->pattern);
  x->pattern = nullptr;
}

// Rebuilds the gradient from the stored numbers, since the pattern is never edited in place once
// built. The old pattern goes first, so with too few stops the box ends up with no pattern.
void jgraphics_tester_setupgradient(t_jgraphics_tester* x) {
  tester_drop_pattern(x);
  // Ten numbers are two stops, the least that gives a gradient. Geometry and stops stay stored, so
  // the pattern appears once a second stop arrives.
  if (x->stops->size() < 10) return;
  const double* q = x->geometry;
  x->pattern = x->radial ? jgraphics_pattern_create_radial(q[0], q[1], q[2], q[3], q[4], q[5])
                         : jgraphics_pattern_create_linear(q[0], q[1], q[3], q[4]);
  // Steps through whole stops of five: with 15 numbers i takes 0, 5 and 10, then 15 + 5 exceeds 15
  // and the loop ends. A pattern that could not be created skips the loop.
  for (size_t i = 0; x->pattern && i + 5 <= x->stops->size(); i += 5) {
    const double* s = x->stops->data() + i;
    jgraphics_pattern_add_color_stop_rgba(x->pattern, s[0], s[1], s[2], s[3], s[4]);
  }
  tester_redraw(x);
}

// Builds a box from its dictionary; without one no box is made. The defaults are written before
// attr_dictionary_process so that saved attributes can override them, and jbox_ready comes last,
// when the state is complete.
void* jgraphics_tester_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_jgraphics_tester*>(object_alloc(g_jgraphics_tester_class));
  if (!x) return nullptr;
  jbox_new(&x->b, 0x149, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  x->cursor = -1;
  x->demo = nullptr;
  for (double& p : x->param) p = 0.0;
  x->unused = 0;
  jgraphics_matrix_init_identity(&x->transform);
  x->pattern = nullptr;
  jgraphics_matrix_init_identity(&x->pattern_transform);
  x->media = {};
  for (double& v : x->geometry) v = 0.0;
  // The same outer radius that "setpattern radial" assumes when r1 is left out.
  x->geometry[5] = 1.0;
  x->radial = 0;
  x->stops = new std::vector<double>;
  x->autoscale = 0;
  x->text = gensym("testing the textlayout stuff");
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

// Releases what the box owns: the pattern, the image and SVG read last, and the stop list. The
// text is a symbol and is not released here.
void jgraphics_tester_free(t_jgraphics_tester* x) {
  jbox_free(&x->b);
  tester_drop_pattern(x);
  if (x->media.image) jgraphics_surface_destroy(x->media.image);
  if (x->media.svg) jsvg_destroy(x->media.svg);
  delete x->stops;
}

// Finds the view's graphics context through the services hook and draws at the box's size in that
// view. Without a context nothing is painted.
void jgraphics_tester_paint(t_jgraphics_tester* x, object* view) {
  t_jgraphics* g = zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
  if (!g) return;
  t_rect r{};
  jbox_get_rect_for_view(&x->b, view, &r);
  jgraphics_tester_draw(&x->b, g, r.width, r.height);
}

// Applies the cursor chosen by "setmouse" when the mouse comes in. A negative value other than -2
// leaves the cursor as it is.
long jgraphics_tester_mouseenter(t_jgraphics_tester* x, object* view, double, double, long) {
  if (x->cursor >= 0) {
    jmouse_setcursor(view, &x->b, x->cursor);
  } else if (x->cursor == -2) {
    // The circle has its centre at 16, 16 and radius 15; with half of the 1 wide outline outside
    // it reaches 15.5, which still fits the 32 by 32 surface.
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 32, 32);
    t_jgraphics* g = jgraphics_create(s);
    jgraphics_arc(g, 16, 16, 15, 0, 2 * kTesterPi);
    jgraphics_set_source_rgba(g, 0.8, 0.1, 0.1, 0.5);
    // Preserving the path lets the stroke below outline the same circle without building it again.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 1);
    jgraphics_stroke(g);
    // The hot spot 16, 16 is the centre of the circle.
    jmouse_setcursor_surface(view, &x->b, s, 16, 16);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
  }
  return 0;
}

// Only stores the number; the cursor changes at the next mouseenter.
void* jgraphics_tester_setmouse(t_jgraphics_tester* x, long n) {
  x->cursor = n;
  return nullptr;
}

// Reads a file named by the first argument, or asks with a dialog when that is missing, empty or
// not a symbol. A name that is not found or a cancelled dialog changes nothing.
void* jgraphics_tester_doread(t_jgraphics_tester* x, symbol*, long argc, atom* argv) {
  char name[2048] = {0};
  int16_t path = 0;
  uint32_t type = 0;
  if (argc > 0 && atom_gettype(argv) == ATYPE_SYMBOL && *atom_getsym(argv)->name) {
    std::snprintf(name, sizeof name, "%s", atom_getsym(argv)->name);
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return nullptr;
  } else if (open_dialog(name, &path, &type, nullptr, 0) != 0) {
    return nullptr;
  }
  size_t n = std::strlen(name);
  // Needs at least one character before the extension: "a.svg" has length 5 and passes, ".svg"
  // alone has 4 and is tried as an image. The case of the extension does not matter.
  if (n >= 5 && strcasecmp(name + n - 4, ".svg") == 0) {
    // The new SVG is loaded before the old one is released, so a failed load keeps the previous
    // media and the current demo. The image branch works the same way.
    if (t_jsvg* svg = jsvg_create_from_file(name, path)) {
      if (x->media.svg) jsvg_destroy(x->media.svg);
      x->media.svg = svg;
      x->demo = &zub::gfx::tester_svg_demo;
    }
  } else if (t_jsurface* image = jgraphics_image_surface_create_from_file(name, path)) {
    if (x->media.image) jgraphics_surface_destroy(x->media.image);
    x->media.image = image;
    x->demo = &zub::gfx::tester_image_demo;
  }
  tester_redraw(x);
  return nullptr;
}

// Postpones the work, so the dialog and the file access do not run inside the message call itself.
void* jgraphics_tester_read(t_jgraphics_tester* x, symbol* s, long argc, atom* argv) {
  defer_low(x, zub::to_method(&jgraphics_tester_doread), s, int16_t(argc), argv);
  return nullptr;
}

// Selects a demo by index. When tester_demo gives null for the number, the current demo stays.
void* jgraphics_tester_int(t_jgraphics_tester* x, long n) {
  if (auto demo = zub::gfx::tester_demo(n)) x->demo = demo;
  tester_redraw(x);
  return nullptr;
}

// "rectangle" selects demo 0; another symbol switches the demo off, which leaves just the pattern
// on view.
void* jgraphics_tester_paintmeth(t_jgraphics_tester* x, symbol* s) {
  x->demo = s == gensym("rectangle") ? zub::gfx::tester_demo(0) : nullptr;
  tester_redraw(x);
  return nullptr;
}

void* jgraphics_tester_identity(t_jgraphics_tester* x) {
  jgraphics_matrix_init_identity(&x->transform);
  tester_redraw(x);
  return nullptr;
}

void* jgraphics_tester_translate(t_jgraphics_tester* x, double tx, double ty) {
  jgraphics_matrix_translate(&x->transform, tx, ty);
  tester_redraw(x);
  return nullptr;
}

// Rotation by degrees about (cx, cy), missing ones 0; nothing without an angle.
void* jgraphics_tester_rotate(t_jgraphics_tester* x, symbol*, long argc, atom* argv) {
  if (argc < 1) return nullptr;
  double deg = atom_getfloat(argv);
  double cx = argc > 1 ? atom_getfloat(argv + 1) : 0.0;
  double cy = argc > 2 ? atom_getfloat(argv + 2) : 0.0;
  // The shifts before and after the turn bring the centre in and out again, so their order must
  // stay. With cx and cy at 0 both are zero shifts and a plain rotation remains.
  jgraphics_matrix_translate(&x->transform, -cx, -cy);
  // Messages give degrees and the matrix takes radians: 90 becomes 90 * pi / 180, about 1.5708.
  jgraphics_matrix_rotate(&x->transform, deg * kTesterPi / 180.0);
  jgraphics_matrix_translate(&x->transform, cx, cy);
  tester_redraw(x);
  return nullptr;
}

void* jgraphics_tester_scale(t_jgraphics_tester* x, double sx, double sy) {
  jgraphics_matrix_scale(&x->transform, sx, sy);
  tester_redraw(x);
  return nullptr;
}

void* jgraphics_tester_pattern_identity(t_jgraphics_tester* x) {
  jgraphics_matrix_init_identity(&x->pattern_transform);
  tester_redraw(x);
  return nullptr;
}

void* jgraphics_tester_pattern_translate(t_jgraphics_tester* x, double tx, double ty) {
  jgraphics_matrix_translate(&x->pattern_transform, tx, ty);
  tester_redraw(x);
  return nullptr;
}

// Takes degrees like "rotate", but has no centre argument.
void* jgraphics_tester_pattern_rotate(t_jgraphics_tester* x, double deg) {
  jgraphics_matrix_rotate(&x->pattern_transform, deg * kTesterPi / 180.0);
  tester_redraw(x);
  return nullptr;
}

void* jgraphics_tester_pattern_scale(t_jgraphics_tester* x, double sx, double sy) {
  jgraphics_matrix_scale(&x->pattern_transform, sx, sy);
  tester_redraw(x);
  return nullptr;
}

// Copies up to `most` leading numbers over the defaults that the caller put in `out`. With fewer
// than `need` it answers false before writing anything. For "setpattern 1 0 0", need 3 and most 4,
// out goes from 0 0 0 1 to 1 0 0 1, an opaque red.
bool tester_numbers(long argc, atom* argv, long need, double* out, long most) {
  if (argc < need) return false;
  for (long i = 0; i < most; ++i)
    if (i < argc) out[i] = atom_getfloat(argv + i);
  return true;
}

// "setpattern": r g b [a], "linear" x1 y1 x2 [y2], "radial" cx0 cy0 r0 cx1 cy1 [r1]; a form
// with fewer numbers than that changes nothing; "image" or another symbol leaves no pattern.
void* jgraphics_tester_setpattern(t_jgraphics_tester* x, symbol*, long argc, atom* argv) {
  if (argc < 1) return nullptr;
  if (atom_gettype(argv) != ATYPE_SYMBOL) {
    // Alpha is 1 unless a fourth number is given.
    double v[4] = {0, 0, 0, 1.0};
    if (!tester_numbers(argc, argv, 3, v, 4)) return nullptr;
    // The arguments are checked before the old pattern is dropped, so a message that is too short
    // keeps it.
    tester_drop_pattern(x);
    x->pattern = jgraphics_pattern_create_rgba(v[0], v[1], v[2], v[3]);
  } else {
    symbol* kind = atom_getsym(argv);
    if (kind == gensym("linear")) {
      double v[4] = {0, 0, 0, 0};
      // The word "linear" takes the first argument, so the numbers start one further on and the
      // count is one less.
      if (!tester_numbers(argc - 1, argv + 1, 3, v, 4)) return nullptr;
      x->radial = 0;
      x->geometry[0] = v[0];
      x->geometry[1] = v[1];
      // The second point goes to index 3 and 4 because 2 is the first radius: "linear 0 0 128"
      // stores 0, 0 at index 0 and 1, and 128, 0 at index 3 and 4.
      x->geometry[3] = v[2];
      x->geometry[4] = v[3];
      // Stops added earlier are used again here; with fewer than two of them the geometry is kept
      // but no pattern is made yet.
      jgraphics_tester_setupgradient(x);
    } else if (kind == gensym("radial")) {
      double v[6] = {0, 0, 0, 0, 0, 1.0};
      if (!tester_numbers(argc - 1, argv + 1, 5, v, 6)) return nullptr;
      x->radial = 1;
      for (int i = 0; i < 6; ++i) x->geometry[i] = v[i];
      jgraphics_tester_setupgradient(x);
    } else {
      tester_drop_pattern(x);
    }
  }
  tester_redraw(x);
  return nullptr;
}

// "addcolorstop" offset r g b [a]: fewer than four numbers change nothing.
void* jgraphics_tester_addcolorstop(t_jgraphics_tester* x, symbol*, long argc, atom* argv) {
  double v[5] = {0, 0, 0, 0, 1.0};
  if (!tester_numbers(argc, argv, 4, v, 5)) return nullptr;
  // Stops are kept in the order they arrive; the offset is not used to sort them.
  x->stops->insert(x->stops->end(), v, v + 5);
  jgraphics_tester_setupgradient(x);
  return nullptr;
}

void* jgraphics_tester_clearcolorstops(t_jgraphics_tester* x) {
  x->stops->clear();
  if (x->pattern) {
    // A solid colour does not depend on the stops and stays. For a gradient the list is now empty,
    // so the rebuild just drops the pattern.
    int type = jgraphics_pattern_get_type(x->pattern);
    if (type == JGRAPHICS_PATTERN_TYPE_LINEAR || type == JGRAPHICS_PATTERN_TYPE_RADIAL)
      jgraphics_tester_setupgradient(x);
  }
  return nullptr;
}

void* jgraphics_tester_autoscale(t_jgraphics_tester* x, long n) {
  x->autoscale = n;
  tester_redraw(x);
  return nullptr;
}

void* jgraphics_tester_size(t_jgraphics_tester* x, long w, long h) {
  t_size size{double(w), double(h)};
  jbox_set_size(&x->b, &size);
  return nullptr;
}

// Each message gets its own instance because the method receives no index: "param1" writes
// param[0] and "param4" writes param[3].
template <int N>
void* jgraphics_tester_param(t_jgraphics_tester* x, double v) {
  x->param[N] = v;
  tester_redraw(x);
  return nullptr;
}

void* jgraphics_tester_settext(t_jgraphics_tester* x, symbol* s) {
  x->text = s;
  tester_redraw(x);
  return nullptr;
}

}  // namespace

// Draws the pattern first and the demo over it, both under the user transform.
void jgraphics_tester_draw(t_jbox* box, t_jgraphics* g, double width, double height) {
  auto* x = reinterpret_cast<t_jgraphics_tester*>(box);
  if (!x || !g) return;
  // A copy, so that autoscaling never changes the stored user transform.
  t_jmatrix m = x->transform;
  if (x->autoscale) {
    t_jmatrix scale;
    // Stretches the unit square to the box: with an identity transform in a 128 by 64 box, the
    // point 0.5, 0.5 lands on 64, 32.
    jgraphics_matrix_init_scale(&scale, width, height);
    jgraphics_matrix_multiply(&m, &x->transform, &scale);
  }
  jgraphics_set_matrix(g, &m);
  if (x->pattern) {
    // Set at each draw, so a changed pattern transform needs a redraw but no rebuilt pattern.
    jgraphics_pattern_set_matrix(x->pattern, &x->pattern_transform);
    jgraphics_set_source(g, x->pattern);
    jgraphics_paint(g);
  }
  if (x->demo) {
    // Under autoscale the matrix already holds the size; passing the real width as well would
    // scale it twice.
    double w = x->autoscale ? 1.0 : width, h = x->autoscale ? 1.0 : height;
    // Replaces the pattern as the source, so a demo that sets no colour draws in opaque black.
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    x->media.text = x->text ? x->text->name : "";
    // Demos take only a context and a size, so the media reach them through this global. It is set
    // just for the length of the call, and a demo must not count on it afterwards.
    zub::gfx::s_current_graphics_tester = &x->media;
    x->demo(g, w, h);
    zub::gfx::s_current_graphics_tester = nullptr;
  }
}

// Registers the class once; later calls return at the guard. The argument types listed for each
// message decide the signature its method must have, so the two have to change together.
void jgraphics_tester_initclass() {
  if (g_jgraphics_tester_class) return;
  zubclass* c = class_new("jgraphics_tester", zub::to_method(&jgraphics_tester_new),
                          zub::to_method(&jgraphics_tester_free),
                          long(sizeof(t_jgraphics_tester)), nullptr, ATYPE_GIMME, 0);
  // Goes with jgraphics_tester_new, which reads its arguments as a dictionary.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0x100000);
  zub::add_direct<&jgraphics_tester_paint>(c, "paint");
  // ATYPE_CANT keeps "mouseenter" out of reach of ordinary messages; its arguments are not atoms.
  class_addmethod(c, zub::to_method(&jgraphics_tester_mouseenter), "mouseenter", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_setmouse), "setmouse", ATYPE_LONG, 0);
  // ATYPE_GIMME hands over the raw argument list, which lets the method accept optional arguments
  // and count them itself.
  class_addmethod(c, zub::to_method(&jgraphics_tester_read), "read", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_paintmeth), "paintmeth", ATYPE_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_identity), "identity", 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_translate), "translate", ATYPE_FLOAT,
                  ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_rotate), "rotate", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_scale), "scale", ATYPE_FLOAT, ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_pattern_identity), "patternidentity", 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_pattern_translate), "patterntranslate",
                  ATYPE_FLOAT, ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_pattern_rotate), "patternrotate",
                  ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_pattern_scale), "patternscale",
                  ATYPE_FLOAT, ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_setpattern), "setpattern", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_addcolorstop), "addcolorstop", ATYPE_GIMME,
                  0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_clearcolorstops), "clearcolorstops", 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_autoscale), "autoscale", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_size), "size", ATYPE_LONG, ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_param<0>), "param1", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_param<1>), "param2", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_param<2>), "param3", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_param<3>), "param4", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&jgraphics_tester_settext), "settext", ATYPE_SYMBOL, 0);
  // A new box is 128 by 128 unless its dictionary says otherwise.
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 128. 128.");
  class_register(gensym("box"), c);
  g_jgraphics_tester_class = c;
}

}  // namespace zub::ui
