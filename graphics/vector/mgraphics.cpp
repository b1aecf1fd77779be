/*
 * Scriptable 2D drawing context wrapped round a t_jgraphics, with companion objects holding a
 * pattern, a path or an SVG. Most plain drawing messages share one entry point, which looks up the
 * message name in g_mg_methods, checks the argument count, maps relative coordinates to pixels and
 * then calls the drawing function or a handler of its own. Messages that return values or take
 * images are registered directly as class methods. A context either owns an image surface it made
 * or belongs to an owner object and makes no surface. mgraphics_initclass must run before any of
 * these objects is created.
 */
#include "graphics/vector/mgraphics.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/fill.h"
#include "graphics/font.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/pattern.h"
#include "graphics/services.h"
#include "graphics/surface.h"
#include "graphics/sketch/sketchimage.h"
#include "graphics/text.h"
#include "graphics/vector/jsvg.h"
#include "kernel/containers/atomarray.h"
#include "kernel/files/locatefile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

// The header object has to stay first, because a pointer to this struct is also used as a plain
// object pointer. Two kinds of instance exist: with owner null, surface and jgraphics were created
// by mgraphics_new and are destroyed by mgraphics_free; with an owner set, neither is created or
// destroyed here.
struct t_mgraphics {
  object ob;
  void* obex;
  long autosketch;
  long autopaint;
  // When nonzero, the dispatcher fills the path right after a message whose table row has shape
  // set.
  long autofill;
  // When nonzero, and both sides of size are positive, coordinates run from -a to a across (a
  // being width divided by height) and from 1 at the top to -1 at the bottom.
  long relative_coords;
  t_jgraphics* jgraphics;
  t_jsurface* surface;
  object* owner;
  // Width then height in pixels. This is the basis of the relative mapping and of the area that
  // clear_surface wipes.
  long size[2];
  object* view;
};

// Owns its pattern, which may be null on a freshly made object, so the pattern messages test it
// first.
struct t_mgraphics_pattern {
  object ob;
  t_jpattern* pattern;
};

struct t_mgraphics_path {
  object ob;
  t_jpath* path;
};

// An SVG object survives a failed load: svg is then null and loaded is 0. The remap is created by
// the first mapcolor and gathers colour replacements until mapreset drops it.
struct t_mgraphics_svg {
  object ob;
  t_jsvg* svg;
  long loaded;
  t_jsvg_remap* remap;
};

namespace {

using MgOwnHandler = void (*)(t_mgraphics* x, symbol* s, long argc, atom* argv);

// One entry of the method table. The converter is a string of the coordinate kinds of the
// drawing function's numbers in order: 'p' a point (two numbers), 'l' a length, 'o' an offset
// (two), 't' a translation (two); numbers beyond it are taken as they are.
struct MgMethod {
  symbol* name;
  void* fn;
  const char* conv;
  // When set, this handler replaces fn and receives the raw atoms, so conv plays no part and the
  // handler must do its own mapping.
  MgOwnHandler own;
  // Least number of arguments accepted, and for rows with fn also the exact number of doubles
  // passed on.
  long count;
  long shape;
};

// Maps a message symbol to its MgMethod. It has to exist before mg_add_table runs, which stores
// into it.
hashtab* g_mg_methods = nullptr;
zubclass* g_mg_class = nullptr;
zubclass* g_mg_pattern_class = nullptr;
zubclass* g_mg_path_class = nullptr;
zubclass* g_mg_svg_class = nullptr;

// Symbols are compared by pointer throughout, so each keyword is looked up once and kept. The
// initializer in mg_syms is positional: a new member must be added at the same place in both
// lists, or later names shift onto the wrong symbols.
struct MgSyms {
  symbol *nobox, *butt, *round, *square, *miter, *bevel, *bold, *italic, *none, *repeat, *reflect,
      *pad, *solid, *surface, *linear, *radial, *get_image_surface, *mgraphics_pattern,
      *mgraphics_path, *mgraphics_svg, *kyvern, *kyv_matrix, *paint;
};

const MgSyms& mg_syms() {
  // A function-local static is built on the first call, so gensym does not run during static
  // initialization of the program.
  static const MgSyms s{gensym("nobox"),    gensym("butt"),
                        gensym("round"),    gensym("square"),
                        gensym("miter"),    gensym("bevel"),
                        gensym("bold"),     gensym("italic"),
                        gensym("none"),     gensym("repeat"),
                        gensym("reflect"),  gensym("pad"),
                        gensym("solid"),    gensym("surface"),
                        gensym("linear"),   gensym("radial"),
                        gensym("get_image_surface"), gensym("mgraphics_pattern"),
                        gensym("mgraphics_path"),    gensym("mgraphics_svg"),
                        gensym("kyvern"),   gensym("kyv_matrix"),
                        gensym("paint")};
  return s;
}

// ---- relative coordinates ----

// The drawing area when coordinates are relative and the mapping can be made (a size of 0 on
// either side has no mapping: numbers then pass as they are).
struct MgArea {
  double w, h, a;
};

// Returns false when numbers should be used as pixels, and then leaves out untouched. Callers
// therefore read the area only after a true result.
bool mg_area(const t_mgraphics* x, MgArea* out) {
  if (!x->relative_coords) return false;
  double w = double(x->size[0]), h = double(x->size[1]);
  // Rejecting zero and negative sides also protects the divisions by height here and by width and
  // height in mg_from_point.
  if (!(w > 0.0) || !(h > 0.0)) return false;
  *out = {w, h, w / h};
  return true;
}

// Maps a relative point to pixels, flipping y. With a size of 200 by 100 the ratio a is 2, so x =
// -2, 0, 2 become 0, 100, 200, and y = 1, 0, -1 become 0, 50, 100.
void mg_to_point(const MgArea& r, double* x, double* y) {
  *x = (*x + r.a) * r.w / (2.0 * r.a);
  *y = (1.0 - *y) * r.h / 2.0;
}

// Exact inverse of mg_to_point: with 200 by 100, the pixel (100, 0) becomes (0, 1). The two must
// be changed together, since mg_convert_point goes through both.
void mg_from_point(const MgArea& r, double* x, double* y) {
  *x = 2.0 * r.a * *x / r.w - r.a;
  *y = -(2.0 * *y / r.h - 1.0);
}

// Rewrites v in place, walking the converter string and the numbers side by side. It stops at
// whichever ends first, so a short string such as "pl" for five numbers leaves the last two, the
// angles of an arc, unchanged.
void mg_convert(const MgArea& r, const char* conv, double* v, long count) {
  long i = 0;
  for (const char* c = conv; *c && i < count; ++c) {
    switch (*c) {
      case 'p':
        // The pair test keeps a converter that is longer than the numbers from touching memory
        // past the end of v.
        if (i + 1 < count) mg_to_point(r, &v[i], &v[i + 1]);
        i += 2;
        break;
      case 'l':
        // Lengths scale by half the height on both axes, so a circle stays round whatever the
        // aspect ratio. With a height of 100, a radius of 0.5 becomes 25.
        v[i] *= r.h / 2.0;
        i += 1;
        break;
      case 'o':
        if (i + 1 < count) {
          v[i] *= r.h / 2.0;
          // An offset has no origin to add, but its y still changes sign because relative y grows
          // upwards: with a height of 100, (0.5, 0.5) becomes (25, -25).
          v[i + 1] *= -r.h / 2.0;
        }
        i += 2;
        break;
      case 't':
        if (i + 1 < count) {
          v[i] *= r.h / 2.0;
          // Unlike an offset, a translation keeps the sign of y, so (0.5, 0.5) becomes (25, 25)
          // with a height of 100. The offsets of matrices in mg_matrix_args follow the same rule.
          v[i + 1] *= r.h / 2.0;
        }
        i += 2;
        break;
      default:
        return;
    }
  }
}

// ---- return values ----

// Puts a new atomarray of the floats into the return atom (or drops it without one).
long mg_return_floats(atom* rv, const double* v, long n) {
  if (!rv) return 0;
  std::vector<atom> a(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) atom_setfloat(&a[size_t(i)], v[i]);
  atomarray* arr = atomarray_new(n, a.data());
  atom_setobj(rv, arr);
  return 0;
}

// Takes over obj: it goes into the return atom, or is freed when the caller wants no result. A
// null obj is reported as failure with -1.
long mg_return_object(atom* rv, void* obj) {
  if (!obj) return -1;
  if (!rv) {
    object_free(obj);
    return 0;
  }
  atom_setobj(rv, obj);
  return 0;
}

// True only for a non-null object whose class name is the given symbol. Callers rely on this
// before casting the object to one of the companion structs.
bool mg_is(const atom* a, symbol* classname) {
  if (!a || atom_gettype(a) != ATYPE_OBJECT) return false;
  void* o = atom_getobj(a);
  return o && object_classname(o) == classname;
}

// ---- the companion objects ----

t_mgraphics_pattern* mgraphics_pattern_new() {
  auto* p = static_cast<t_mgraphics_pattern*>(object_alloc(g_mg_pattern_class));
  // The free function tests this pointer, so it must be null until a pattern is really attached.
  if (p) p->pattern = nullptr;
  return p;
}

void mgraphics_pattern_free(t_mgraphics_pattern* p) {
  if (p->pattern) jgraphics_pattern_destroy(p->pattern);
  p->pattern = nullptr;
}

t_mgraphics_path* mgraphics_path_new() {
  auto* p = static_cast<t_mgraphics_path*>(object_alloc(g_mg_path_class));
  if (p) p->path = nullptr;
  return p;
}

void mgraphics_path_free(t_mgraphics_path* p) {
  if (p->path) jgraphics_path_destroy(p->path);
  p->path = nullptr;
}

// Takes ownership of made on every route: the pattern is wrapped for the return atom, or destroyed
// when there is no return atom or the wrapper cannot be allocated. Callers must not use the
// pattern afterwards.
long mg_pattern_result(atom* rv, t_jpattern* made) {
  if (!made) return -1;
  if (!rv) {
    jgraphics_pattern_destroy(made);
    return 0;
  }
  t_mgraphics_pattern* p = mgraphics_pattern_new();
  if (!p) {
    jgraphics_pattern_destroy(made);
    return -1;
  }
  // From here the wrapper owns the pattern, and mgraphics_pattern_free destroys it.
  p->pattern = made;
  atom_setobj(rv, p);
  return 0;
}

// Builds an SVG object from one symbol holding either XML text or a file name. A failed load is
// posted as an error but still returns an object, so callers have to test svg.
// mgraphics_svg_render also calls this directly for its short-lived objects.
void* mgraphics_svg_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_mgraphics_svg*>(object_alloc(g_mg_svg_class));
  if (!x) return nullptr;
  x->svg = nullptr;
  x->loaded = 0;
  x->remap = nullptr;
  if (argc < 1 || !argv) return x;
  symbol* s = atom_getsym(argv);
  const char* text = s ? s->name : "";
  // Text containing an svg tag or any closing tag counts as XML; anything else is searched for as
  // a file.
  if (std::strstr(text, "<svg") || std::strstr(text, "<SVG") || std::strstr(text, "</")) {
    x->svg = jsvg_create_from_xmlstring(text);
    if (!x->svg) error("could not create svg object from XML string");
  } else {
    // The lookup gets a writable copy, not the symbol's own text, which is shared by all users of
    // that symbol. snprintf cuts names beyond 2047 characters and always terminates them.
    char name[2048];
    std::snprintf(name, sizeof name, "%s", text);
    int16_t path = 0;
    uint32_t outtype = 0;
    const uint32_t type = 0x73766720;  // 'svg '
    // An empty name is refused before the search. A nonzero result from the search means the file
    // was not found.
    if (!*name || locatefile_extended(name, &path, &outtype, &type, 1) != 0) {
      error("could not locate svg file: %s", text);
    } else {
      // Uses name and path as the lookup left them, while the error messages quote the text the
      // user gave.
      x->svg = jsvg_create_from_file(name, path);
      if (!x->svg) error("could not create svg object for file: %s", text);
    }
  }
  x->loaded = x->svg ? 1 : 0;
  return x;
}

void mgraphics_svg_free(t_mgraphics_svg* x) {
  // The remap was created from the SVG, so it is released first.
  if (x->remap) jsvg_remap_destroy(x->remap);
  x->remap = nullptr;
  if (x->svg) jsvg_destroy(x->svg);
  x->svg = nullptr;
}

long mgraphics_svg_size_get(t_mgraphics_svg* x, void*, long* ac, atom** av) {
  if (!ac || !av) return 0;
  // An array of at least two atoms supplied by the caller is reused; otherwise one is allocated
  // and handed back through av.
  if (!*av || *ac < 2) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom) * 2));
    if (!*av) return -1;
  }
  *ac = 2;
  double w = 0.0, h = 0.0;
  jsvg_get_size(x->svg, &w, &h);
  atom_setfloat(*av, w);
  atom_setfloat(*av + 1, h);
  return 0;
}

// Adds one colour replacement: the first four numbers are the colour to look for, the next four
// the colour to put in its place. Fewer than eight numbers, or an object without an SVG, is
// ignored. Nothing is drawn or changed until mgraphics_svg_render applies the remap.
void* mgraphics_svg_mapcolor(t_mgraphics_svg* x, symbol*, long argc, atom* argv) {
  if (argc < 8 || !x->svg) return nullptr;
  double v[8];
  mgraphics_doubles_from_atoms(v, 8, argv);
  t_jrgba from{v[0], v[1], v[2], v[3]}, to{v[4], v[5], v[6], v[7]};
  // Created on first use and kept, so later calls add to the earlier replacements.
  if (!x->remap) x->remap = jsvg_remap_create(x->svg);
  jsvg_remap_addcolor(x->remap, &from, &to);
  return nullptr;
}

void* mgraphics_svg_mapreset(t_mgraphics_svg* x) {
  if (x->remap) jsvg_remap_destroy(x->remap);
  // A null remap sends rendering back to the unchanged SVG, and the next mapcolor starts from an
  // empty set.
  x->remap = nullptr;
  return nullptr;
}

// Pattern messages: nothing without a pattern (queries answer -1).
symbol* mg_type_symbol(int t) {
  const MgSyms& y = mg_syms();
  switch (t) {
    case 1: return y.surface;
    case 2: return y.linear;
    case 3: return y.radial;
    default: return y.solid;
  }
}

// Reverse of the mapping in mgraphics_pattern_set_extend. The numbers in both must agree, or
// get_extend would report another mode than the one set.
symbol* mg_extend_symbol(int e) {
  const MgSyms& y = mg_syms();
  switch (e) {
    case 1: return y.repeat;
    case 2: return y.reflect;
    case 3: return y.pad;
    default: return y.none;
  }
}

void* mgraphics_pattern_add_color_stop_rgba(t_mgraphics_pattern* p, symbol*, long argc,
                                            atom* argv) {
  if (!p->pattern || argc < 1) return nullptr;
  // Order is position, red, green, blue, alpha. Missing numbers keep these defaults, so "0.5 1 0
  // 0" adds an opaque red stop halfway.
  double v[5] = {0, 0, 0, 0, 1};
  mgraphics_doubles_from_atoms(v, std::min(argc, 5L), argv);
  jgraphics_pattern_add_color_stop_rgba(p->pattern, v[0], v[1], v[2], v[3], v[4]);
  return nullptr;
}

long mgraphics_pattern_get_type(t_mgraphics_pattern* p, symbol*, long, atom*, atom* rv) {
  if (!p->pattern) return -1;
  if (rv) atom_setsym(rv, mg_type_symbol(jgraphics_pattern_get_type(p->pattern)));
  return 0;
}

void* mgraphics_pattern_set_extend(t_mgraphics_pattern* p, symbol*, long argc, atom* argv) {
  if (!p->pattern) return nullptr;
  symbol* s = argc > 0 ? atom_getsym(argv) : nullptr;
  const MgSyms& y = mg_syms();
  // A missing or unknown word selects mode 0, which get_extend reports as none.
  int mode = 0;
  if (s == y.repeat) mode = 1;
  else if (s == y.reflect) mode = 2;
  else if (s == y.pad) mode = 3;
  jgraphics_pattern_set_extend(p->pattern, mode);
  return nullptr;
}

long mgraphics_pattern_get_extend(t_mgraphics_pattern* p, symbol*, long, atom*, atom* rv) {
  if (!p->pattern) return -1;
  if (rv) atom_setsym(rv, mg_extend_symbol(jgraphics_pattern_get_extend(p->pattern)));
  return 0;
}

// Starts from the identity matrix and overwrites as many leading entries as there are atoms, six
// at most. A single 2 gives 2 0 0 1 0 0, and no atoms at all give the identity.
void mg_matrix_from_atoms(t_jmatrix* m, long argc, atom* argv) {
  double v[6] = {1, 0, 0, 1, 0, 0};
  mgraphics_doubles_from_atoms(v, std::min(argc, 6L), argv);
  *m = {v[0], v[1], v[2], v[3], v[4], v[5]};
}

void* mgraphics_pattern_set_matrix(t_mgraphics_pattern* p, symbol*, long argc, atom* argv) {
  if (!p->pattern) return nullptr;
  t_jmatrix m;
  mg_matrix_from_atoms(&m, argc, argv);
  jgraphics_pattern_set_matrix(p->pattern, &m);
  return nullptr;
}

long mgraphics_pattern_get_matrix(t_mgraphics_pattern* p, symbol*, long, atom*, atom* rv) {
  if (!p->pattern) return -1;
  t_jmatrix m;
  jgraphics_pattern_get_matrix(p->pattern, &m);
  // Listed in the order set_matrix takes its numbers, so a result can be sent straight back.
  const double v[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  return mg_return_floats(rv, v, 6);
}

void* mgraphics_pattern_translate(t_mgraphics_pattern* p, symbol*, long argc, atom* argv) {
  if (!p->pattern) return nullptr;
  double v[2] = {0, 0};
  mgraphics_doubles_from_atoms(v, std::min(argc, 2L), argv);
  jgraphics_pattern_translate(p->pattern, v[0], v[1]);
  return nullptr;
}

void* mgraphics_pattern_scale(t_mgraphics_pattern* p, symbol*, long argc, atom* argv) {
  if (!p->pattern) return nullptr;
  // A missing factor stays 1, so a single number scales x alone: "2" means (2, 1).
  double v[2] = {1, 1};
  mgraphics_doubles_from_atoms(v, std::min(argc, 2L), argv);
  jgraphics_pattern_scale(p->pattern, v[0], v[1]);
  return nullptr;
}

void* mgraphics_pattern_rotate(t_mgraphics_pattern* p, symbol*, long argc, atom* argv) {
  if (!p->pattern) return nullptr;
  double v[1] = {0};
  mgraphics_doubles_from_atoms(v, std::min(argc, 1L), argv);
  jgraphics_pattern_rotate(p->pattern, v[0]);
  return nullptr;
}

void* mgraphics_pattern_identity_matrix(t_mgraphics_pattern* p) {
  if (p->pattern) jgraphics_pattern_identity_matrix(p->pattern);
  return nullptr;
}

// Returns the surface pointer directly instead of through a return atom, or null when there is no
// pattern.
t_jsurface* mgraphics_pattern_get_surface_private(t_mgraphics_pattern* p) {
  return p->pattern ? jgraphics_pattern_get_surface(p->pattern) : nullptr;
}

// ---- image arguments ----

// The image surface named by the arguments, advancing past what named it. A matrix of the
// matrix library is found by name in its name space; any other name is an image file, read by
// a "sketch_image" made for the call and handed back in `temporary` for the caller to free; a
// file that cannot be found or read gives no image.
t_jsurface* mgraphics_image_surface_from_args(long* argc, atom** argv, object** temporary) {
  *temporary = nullptr;
  // The caller must free temporary once it has finished with the surface, including when null is
  // returned, because a file may have been opened without yielding a surface.
  if (*argc < 1 || !*argv) return nullptr;
  void* source = nullptr;
  if (atom_gettype(*argv) == ATYPE_SYMBOL) {
    // The keyword is optional and is skipped: "kyv_matrix foo 10 20" and "foo 10 20" both leave 10
    // 20 for the caller.
    if (atom_getsym(*argv) == mg_syms().kyv_matrix) {
      --*argc;
      ++*argv;
      if (*argc < 1) return nullptr;
    }
    atom* named = *argv;
    --*argc;
    ++*argv;
    // The registered name wins over a file of the same name; the file is tried only when this
    // lookup finds nothing.
    source = object_findregistered(mg_syms().kyvern, atom_getsym(named));
    if (!source) {
      *temporary = reinterpret_cast<object*>(sketch_image_new_fromfile(atom_getsym(named)));
      source = *temporary;
    }
    if (!source) return nullptr;
  } else {
    // An atom that is neither a symbol nor an object is still consumed, but names no image.
    source = atom_gettype(*argv) == ATYPE_OBJECT ? atom_getobj(*argv) : nullptr;
    --*argc;
    ++*argv;
    if (!source) return nullptr;
  }
  // The source is asked by message, so any object that answers get_image_surface can serve as an
  // image.
  return static_cast<t_jsurface*>(object_method(source, mg_syms().get_image_surface));
}

// ---- the context's own handlers ----

void mgraphics_show_text(t_mgraphics* x, symbol*, long, atom* argv) {
  // Reading argv without a count test relies on the dispatcher, which has already insisted on the
  // one argument of the table row.
  symbol* s = atom_gettype(argv) == ATYPE_SYMBOL ? atom_getsym(argv) : gensym("");
  jgraphics_show_text(x->jgraphics, s->name);
}

void mgraphics_text_path(t_mgraphics* x, symbol*, long, atom* argv) {
  symbol* s = atom_gettype(argv) == ATYPE_SYMBOL ? atom_getsym(argv) : gensym("");
  jgraphics_text_path(x->jgraphics, s->name);
}

// Reads a matrix for transform and set_matrix. In relative mode only the two translation entries
// are scaled, by half the height; the other four are ratios and need no units. With a height of
// 100, an x0 of 1 becomes 50. mgraphics_get_matrix undoes this.
void mg_matrix_args(t_mgraphics* x, long argc, atom* argv, t_jmatrix* m) {
  mg_matrix_from_atoms(m, argc, argv);
  MgArea r;
  if (mg_area(x, &r)) {
    m->x0 *= r.h / 2.0;
    m->y0 *= r.h / 2.0;
  }
}

void mgraphics_transform(t_mgraphics* x, symbol*, long argc, atom* argv) {
  t_jmatrix m;
  mg_matrix_args(x, argc, argv, &m);
  jgraphics_transform(x->jgraphics, &m);
}

void mgraphics_set_matrix(t_mgraphics* x, symbol*, long argc, atom* argv) {
  t_jmatrix m;
  mg_matrix_args(x, argc, argv, &m);
  jgraphics_set_matrix(x->jgraphics, &m);
}

void mgraphics_set_source(t_mgraphics* x, symbol*, long, atom* argv) {
  // Anything but an mgraphics_pattern object is ignored and the current source stays in place.
  if (!mg_is(argv, mg_syms().mgraphics_pattern)) return;
  auto* p = static_cast<t_mgraphics_pattern*>(atom_getobj(argv));
  if (p->pattern) jgraphics_set_source(x->jgraphics, p->pattern);
}

void mgraphics_set_source_surface(t_mgraphics* x, symbol*, long argc, atom* argv) {
  object* temporary = nullptr;
  t_jsurface* s = mgraphics_image_surface_from_args(&argc, &argv, &temporary);
  if (s) {
    // Only the image is required by the table row; the position after it is optional and defaults
    // to the origin.
    double v[2] = {0, 0};
    mgraphics_doubles_from_atoms(v, std::min(argc, 2L), argv);
    jgraphics_set_source_surface(x->jgraphics, s, v[0], v[1]);
  }
  // Freed after the last use of the surface, and also when the image gave none.
  if (temporary) freeobject(temporary);
}

void mgraphics_set_line_cap(t_mgraphics* x, symbol*, long, atom* argv) {
  symbol* s = atom_getsym(argv);
  // Unknown words fall back to 0, which mgraphics_get_line_cap reports as butt. The numbers here
  // and there must match.
  int cap = s == mg_syms().round ? 1 : s == mg_syms().square ? 2 : 0;
  jgraphics_set_line_cap(x->jgraphics, cap);
}

void mgraphics_set_line_join(t_mgraphics* x, symbol*, long, atom* argv) {
  symbol* s = atom_getsym(argv);
  // Same scheme as the caps, but 2 stands for bevel here and the fallback 0 is reported as miter.
  int join = s == mg_syms().round ? 1 : s == mg_syms().bevel ? 2 : 0;
  jgraphics_set_line_join(x->jgraphics, join);
}

void mgraphics_set_dash(t_mgraphics* x, symbol*, long, atom* argv) {
  double v[2];
  mgraphics_doubles_from_atoms(v, 2, argv);
  // Two zeros mean a solid line, so the dash list is removed instead of passing a pattern of zero
  // length.
  if (v[0] == 0.0 && v[1] == 0.0)
    jgraphics_set_dash(x->jgraphics, nullptr, 0, 0.0);
  else
    jgraphics_set_dash(x->jgraphics, v, 2, 0.0);
}

// ---- the drawing functions of the table, called by arity ----

void mg_call(void* fn, t_jgraphics* g, const double* v, long count) {
  using F0 = void (*)(t_jgraphics*);
  using F1 = void (*)(t_jgraphics*, double);
  using F2 = void (*)(t_jgraphics*, double, double);
  using F3 = void (*)(t_jgraphics*, double, double, double);
  using F4 = void (*)(t_jgraphics*, double, double, double, double);
  using F5 = void (*)(t_jgraphics*, double, double, double, double, double);
  using F6 = void (*)(t_jgraphics*, double, double, double, double, double, double);
  // The number of doubles selects the function type, so a table function must take the context
  // followed by exactly count doubles; a mismatch is undefined behaviour that the compiler cannot
  // see through the void pointer. Supporting more than six numbers needs a new case here and a
  // larger array in mgraphics_call_jgraphics_method.
  switch (count) {
    case 0: reinterpret_cast<F0>(fn)(g); break;
    case 1: reinterpret_cast<F1>(fn)(g, v[0]); break;
    case 2: reinterpret_cast<F2>(fn)(g, v[0], v[1]); break;
    case 3: reinterpret_cast<F3>(fn)(g, v[0], v[1], v[2]); break;
    case 4: reinterpret_cast<F4>(fn)(g, v[0], v[1], v[2], v[3]); break;
    case 5: reinterpret_cast<F5>(fn)(g, v[0], v[1], v[2], v[3], v[4]); break;
    case 6: reinterpret_cast<F6>(fn)(g, v[0], v[1], v[2], v[3], v[4], v[5]); break;
    default: break;
  }
}

// Erases the type of a drawing function so that functions of different arity fit in one table.
// mg_call restores the type from the row's count.
template <typename F>
void* mg_fn(F f) {
  return reinterpret_cast<void*>(f);
}

// Stores the row under its name and registers the shared entry point for that same name. Both are
// needed: the class makes the message known, and the hash table tells the entry point which row
// was meant. If the allocation fails, the message is not added at all.
void mgraphics_add_jgraphics_method(zubclass* c, void* fn, const char* conv, MgOwnHandler own,
                                    const char* name, long count, long shape) {
  auto* m = static_cast<MgMethod*>(sysmem_newptr(sizeof(MgMethod)));
  if (!m) return;
  *m = {gensym(name), fn, conv, own, count, shape};
  hashtab_store(g_mg_methods, m->name, m);
  class_addmethod(c, zub::to_method(&mgraphics_call_jgraphics_method), name, ATYPE_GIMME, 0);
}

void mg_add_table(zubclass* c) {
  // Source form of MgMethod, with a plain string in place of the symbol.
  struct Row {
    const char* name;
    void* fn;
    long count;
    const char* conv;
    MgOwnHandler own;
    long shape;
  };
  // A row with fn must give the exact number of doubles the function takes. For example, arc has 5
  // and "pl": numbers 1 and 2 are the centre, 3 is the radius, and the two angles pass unchanged.
  // Rows with a handler leave fn and conv null. The last column is 1 for rectangle,
  // rectangle_rounded and ellipse, the shapes that autofill applies to.
  const Row rows[] = {
      {"new_path", mg_fn(&jgraphics_new_path), 0, nullptr, nullptr, 0},
      {"close_path", mg_fn(&jgraphics_close_path), 0, nullptr, nullptr, 0},
      {"path_roundcorners", mg_fn(&jgraphics_path_roundcorners), 1, "l", nullptr, 0},
      {"arc", mg_fn(&jgraphics_arc), 5, "pl", nullptr, 0},
      {"ovalarc", mg_fn(&jgraphics_ovalarc), 6, "pll", nullptr, 0},
      {"arc_negative", mg_fn(&jgraphics_arc_negative), 5, "pl", nullptr, 0},
      {"curve_to", mg_fn(&jgraphics_curve_to), 6, "ppp", nullptr, 0},
      {"rel_curve_to", mg_fn(&jgraphics_rel_curve_to), 6, "ooo", nullptr, 0},
      {"line_to", mg_fn(&jgraphics_line_to), 2, "p", nullptr, 0},
      {"rel_line_to", mg_fn(&jgraphics_rel_line_to), 2, "o", nullptr, 0},
      {"move_to", mg_fn(&jgraphics_move_to), 2, "p", nullptr, 0},
      {"rel_move_to", mg_fn(&jgraphics_rel_move_to), 2, "o", nullptr, 0},
      {"rectangle", mg_fn(&jgraphics_rectangle), 4, "pll", nullptr, 1},
      {"rectangle_rounded", mg_fn(&jgraphics_rectangle_rounded), 6, "pllll", nullptr, 1},
      {"ellipse", mg_fn(&jgraphics_ellipse), 4, "pll", nullptr, 1},
      {"set_font_size", mg_fn(&jgraphics_set_font_size), 1, nullptr, nullptr, 0},
      {"show_text", nullptr, 1, nullptr, &mgraphics_show_text, 0},
      {"text_path", nullptr, 1, nullptr, &mgraphics_text_path, 0},
      {"translate", mg_fn(&jgraphics_translate), 2, "t", nullptr, 0},
      {"scale", mg_fn(&jgraphics_scale), 2, nullptr, nullptr, 0},
      {"rotate", mg_fn(&jgraphics_rotate), 1, nullptr, nullptr, 0},
      {"transform", nullptr, 6, nullptr, &mgraphics_transform, 0},
      {"set_matrix", nullptr, 6, nullptr, &mgraphics_set_matrix, 0},
      {"identity_matrix", mg_fn(&jgraphics_identity_matrix), 0, nullptr, nullptr, 0},
      {"save", mg_fn(&jgraphics_save), 0, nullptr, nullptr, 0},
      {"restore", mg_fn(&jgraphics_restore), 0, nullptr, nullptr, 0},
      {"push_group", mg_fn(&jgraphics_push_group), 0, nullptr, nullptr, 0},
      {"pop_group_to_source", mg_fn(&jgraphics_pop_group_to_source), 0, nullptr, nullptr, 0},
      {"set_source_rgba", mg_fn(&jgraphics_set_source_rgba), 4, nullptr, nullptr, 0},
      {"set_source_rgb", mg_fn(&jgraphics_set_source_rgb), 3, nullptr, nullptr, 0},
      {"set_source", nullptr, 1, nullptr, &mgraphics_set_source, 0},
      {"set_source_surface", nullptr, 1, nullptr, &mgraphics_set_source_surface, 0},
      {"scale_source_rgba", mg_fn(&jgraphics_scale_source_rgba), 4, nullptr, nullptr, 0},
      {"translate_source_rgba", mg_fn(&jgraphics_translate_source_rgba), 4, nullptr, nullptr, 0},
      {"set_line_cap", nullptr, 1, nullptr, &mgraphics_set_line_cap, 0},
      {"set_line_join", nullptr, 1, nullptr, &mgraphics_set_line_join, 0},
      {"set_line_width", mg_fn(&jgraphics_set_line_width), 1, "l", nullptr, 0},
      {"fill", mg_fn(&jgraphics_fill), 0, nullptr, nullptr, 0},
      {"fill_preserve", mg_fn(&jgraphics_fill_preserve), 0, nullptr, nullptr, 0},
      {"fill_with_alpha", mg_fn(&jgraphics_fill_with_alpha), 1, nullptr, nullptr, 0},
      {"fill_preserve_with_alpha", mg_fn(&jgraphics_fill_preserve_with_alpha), 1, nullptr,
       nullptr, 0},
      {"paint", mg_fn(&jgraphics_paint), 0, nullptr, nullptr, 0},
      {"paint_with_alpha", mg_fn(&jgraphics_paint_with_alpha), 1, nullptr, nullptr, 0},
      {"stroke", mg_fn(&jgraphics_stroke), 0, nullptr, nullptr, 0},
      {"stroke_preserve", mg_fn(&jgraphics_stroke_preserve), 0, nullptr, nullptr, 0},
      {"stroke_with_alpha", mg_fn(&jgraphics_stroke_with_alpha), 1, nullptr, nullptr, 0},
      {"stroke_preserve_with_alpha", mg_fn(&jgraphics_stroke_preserve_with_alpha), 1, nullptr,
       nullptr, 0},
      {"set_dash", nullptr, 2, nullptr, &mgraphics_set_dash, 0},
  };
  for (const Row& r : rows)
    mgraphics_add_jgraphics_method(c, r.fn, r.conv, r.own, r.name, r.count, r.shape);
}

// ---- messages of the context ----

void* mgraphics_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_mgraphics*>(object_alloc(g_mg_class));
  if (!x) return nullptr;
  x->autosketch = 1;
  x->autopaint = 0;
  x->autofill = 0;
  x->relative_coords = 0;
  x->jgraphics = nullptr;
  x->surface = nullptr;
  x->owner = nullptr;
  x->view = nullptr;
  long w = 64, h = 64;
  if (argc > 0 && argv) {
    if (atom_gettype(argv) == ATYPE_OBJECT) {
      x->owner = static_cast<object*>(atom_getobj(argv));
      // With an owner no surface or context is made, and the size starts at 0 by 0, which also
      // switches relative mapping off until a size is set. A null object falls through to the
      // default image of 64 by 64.
      if (x->owner) {
        x->size[0] = x->size[1] = 0;
        return x;
      }
    } else {
      w = long(atom_getlong(argv));
      h = argc > 1 ? long(atom_getlong(argv + 1)) : w;
      // Sides are raised to at least 1, so "0 -5" makes a 1 by 1 surface.
      w = std::max(w, 1L);
      h = std::max(h, 1L);
    }
  }
  x->surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
  // If the surface cannot be made the context stays null, and the drawing methods then refuse to
  // work instead of crashing.
  x->jgraphics = x->surface ? jgraphics_create(x->surface) : nullptr;
  x->size[0] = w;
  x->size[1] = h;
  return x;
}

void mgraphics_free(t_mgraphics* x) {
  // With an owner, the context was not created by this object and so must not be destroyed by it.
  if (x->owner) return;
  // The context draws into the surface, so it is destroyed before it.
  if (x->jgraphics) jgraphics_destroy(x->jgraphics);
  if (x->surface) jgraphics_surface_destroy(x->surface);
  x->jgraphics = nullptr;
  x->surface = nullptr;
}

// Reverses the two flags set by the constructor: autosketch goes off and autopaint goes on.
void* mgraphics_init(t_mgraphics* x) {
  x->autosketch = 0;
  x->autopaint = 1;
  return nullptr;
}

// Returns the current path as an mgraphics_path object that owns its own copy. Without a return
// atom the wrapper is freed again, and the copy goes with it through mgraphics_path_free.
long mgraphics_copy_path(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  if (!x->jgraphics) return -1;
  t_jpath* copy = jgraphics_copy_path(x->jgraphics);
  if (!copy) return -1;
  t_mgraphics_path* p = mgraphics_path_new();
  if (!p) {
    jgraphics_path_destroy(copy);
    return -1;
  }
  p->path = copy;
  return mg_return_object(rv, p);
}

void* mgraphics_append_path(t_mgraphics* x, symbol*, long argc, atom* argv) {
  if (!x->jgraphics || argc < 1 || !mg_is(argv, mg_syms().mgraphics_path)) return nullptr;
  auto* p = static_cast<t_mgraphics_path*>(atom_getobj(argv));
  if (p->path) jgraphics_append_path(x->jgraphics, p->path);
  return nullptr;
}

long mgraphics_get_current_point(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  if (!x->jgraphics) return -1;
  double v[2] = {0, 0};
  jgraphics_get_current_point(x->jgraphics, &v[0], &v[1]);
  MgArea r;
  // Mapped back to the user's units, so the result can be passed to move_to unchanged.
  if (mg_area(x, &r)) mg_from_point(r, &v[0], &v[1]);
  return mg_return_floats(rv, v, 2);
}

// Takes a font name and up to two style words in either order: "name bold italic" and "name italic
// bold" select the same face. Unknown words leave normal weight and slant.
void* mgraphics_select_font_face(t_mgraphics* x, symbol*, long argc, atom* argv) {
  if (!x->jgraphics || argc < 1) return nullptr;
  const MgSyms& y = mg_syms();
  symbol* name = atom_getsym(argv);
  symbol* a = argc > 1 ? atom_getsym(argv + 1) : nullptr;
  int weight = a == y.bold ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL;
  int slant = a == y.italic ? JGRAPHICS_FONT_SLANT_ITALIC : JGRAPHICS_FONT_SLANT_NORMAL;
  // The third word only adds to what the second chose and never resets it.
  if (argc > 2) {
    symbol* b = atom_getsym(argv + 2);
    if (b == y.italic) slant = JGRAPHICS_FONT_SLANT_ITALIC;
    else if (b == y.bold) weight = JGRAPHICS_FONT_WEIGHT_BOLD;
  }
  jgraphics_select_font_face(x->jgraphics, name->name, slant, weight);
  return nullptr;
}

long mgraphics_font_extents(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  if (!x->jgraphics) return -1;
  t_jgraphics_font_extents e{};
  jgraphics_font_extents(x->jgraphics, &e);
  const double v[3] = {e.ascent, e.descent, e.height};
  return mg_return_floats(rv, v, 3);
}

long mgraphics_text_measure(t_mgraphics* x, symbol*, long argc, atom* argv, atom* rv) {
  if (!x->jgraphics || argc < 1) return -1;
  symbol* s = atom_gettype(argv) == ATYPE_SYMBOL ? atom_getsym(argv) : gensym("");
  double v[2] = {0, 0};
  jgraphics_text_measure(x->jgraphics, s->name, &v[0], &v[1]);
  return mg_return_floats(rv, v, 2);
}

// Returns at most 512 font names as symbols; with 700 fonts, the first 512 are given. The list
// itself is released here on both routes, while the symbols in it are left alone.
long mgraphics_getfontlist(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  long count = 0;
  symbol** list = nullptr;
  jfont_getfontlist(&count, &list);
  if (count <= 0 || !list) {
    if (list) sysmem_freeptr(list);
    object_error(reinterpret_cast<object*>(x), "no fonts available");
    return -1;
  }
  long n = std::min(count, 512L);
  if (rv) {
    std::vector<atom> a(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) atom_setsym(&a[size_t(i)], list[i]);
    atom_setobj(rv, atomarray_new(n, a.data()));
  }
  sysmem_freeptr(list);
  return 0;
}

long mgraphics_pattern_create_rgba(t_mgraphics*, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 1) return -1;
  // Missing components give opaque black, so "1 0 0" is opaque red.
  double v[4] = {0, 0, 0, 1};
  mgraphics_doubles_from_atoms(v, std::min(argc, 4L), argv);
  return mg_pattern_result(rv, jgraphics_pattern_create_rgba(v[0], v[1], v[2], v[3]));
}

// The arguments name an image in any form mgraphics_image_surface_from_args accepts. A null
// surface or a failed pattern both answer -1, and the temporary image is released either way.
long mgraphics_pattern_create_for_surface(t_mgraphics*, symbol*, long argc, atom* argv,
                                          atom* rv) {
  if (argc < 1) return -1;
  object* temporary = nullptr;
  t_jsurface* s = mgraphics_image_surface_from_args(&argc, &argv, &temporary);
  long result = s ? mg_pattern_result(rv, jgraphics_pattern_create_for_surface(s)) : -1;
  if (temporary) freeobject(temporary);
  return result;
}

// The coordinates go to the pattern as given; no relative mapping is applied, here or for radial
// patterns.
long mgraphics_pattern_create_linear(t_mgraphics*, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 1) return -1;
  double v[4] = {0, 0, 0, 0};
  mgraphics_doubles_from_atoms(v, std::min(argc, 4L), argv);
  return mg_pattern_result(rv, jgraphics_pattern_create_linear(v[0], v[1], v[2], v[3]));
}

long mgraphics_pattern_create_radial(t_mgraphics*, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 1) return -1;
  double v[6] = {0, 0, 0, 0, 0, 0};
  mgraphics_doubles_from_atoms(v, std::min(argc, 6L), argv);
  return mg_pattern_result(rv,
                           jgraphics_pattern_create_radial(v[0], v[1], v[2], v[3], v[4], v[5]));
}

long mgraphics_get_matrix(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  if (!x->jgraphics) return -1;
  t_jmatrix m;
  jgraphics_get_matrix(x->jgraphics, &m);
  double v[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  MgArea r;
  if (mg_area(x, &r)) {
    // Inverse of the scaling in mg_matrix_args: with a height of 100, an x0 of 50 pixels is
    // reported as 1.
    v[4] = 2.0 * v[4] / r.h;
    v[5] = 2.0 * v[5] / r.h;
  }
  return mg_return_floats(rv, v, 6);
}

// Shared body of user_to_device and device_to_user. The transform works in pixels, so relative
// input is mapped to pixels first and the result mapped back; with an identity matrix the point
// returns unchanged.
long mg_convert_point(t_mgraphics* x, long argc, atom* argv, atom* rv, bool to_device) {
  if (!x->jgraphics) return -1;
  double v[2] = {0, 0};
  mgraphics_doubles_from_atoms(v, std::min(argc, 2L), argv);
  MgArea r;
  // Decided once, so that the mapping in and the mapping back are either both done or both
  // skipped.
  bool rel = mg_area(x, &r);
  if (rel) mg_to_point(r, &v[0], &v[1]);
  if (to_device)
    jgraphics_user_to_device(x->jgraphics, &v[0], &v[1]);
  else
    jgraphics_device_to_user(x->jgraphics, &v[0], &v[1]);
  if (rel) mg_from_point(r, &v[0], &v[1]);
  return mg_return_floats(rv, v, 2);
}

long mgraphics_user_to_device(t_mgraphics* x, symbol*, long argc, atom* argv, atom* rv) {
  return mg_convert_point(x, argc, argv, rv, true);
}

long mgraphics_device_to_user(t_mgraphics* x, symbol*, long argc, atom* argv, atom* rv) {
  return mg_convert_point(x, argc, argv, rv, false);
}

// Asks the context for its target instead of returning the surface field, which is null when there
// is an owner.
t_jsurface* mgraphics_get_surface_private(t_mgraphics* x) {
  return x->jgraphics ? jgraphics_get_target(x->jgraphics) : nullptr;
}

long mgraphics_pop_group(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  if (!x->jgraphics) return -1;
  // The group is popped even without a return atom; mg_pattern_result then destroys the resulting
  // pattern.
  return mg_pattern_result(rv, jgraphics_pop_group(x->jgraphics));
}

long mgraphics_get_line_cap(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  // Unlike most queries here, this one treats a missing return atom as failure.
  if (!x->jgraphics || !rv) return -1;
  int cap = jgraphics_get_line_cap(x->jgraphics);
  atom_setsym(rv, cap == 1 ? mg_syms().round : cap == 2 ? mg_syms().square : mg_syms().butt);
  return 0;
}

long mgraphics_get_line_join(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  if (!x->jgraphics || !rv) return -1;
  int join = jgraphics_get_line_join(x->jgraphics);
  atom_setsym(rv, join == 1 ? mg_syms().round : join == 2 ? mg_syms().bevel : mg_syms().miter);
  return 0;
}

long mgraphics_get_line_width(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  if (!x->jgraphics) return -1;
  if (rv) atom_setfloat(rv, jgraphics_get_line_width(x->jgraphics));
  return 0;
}

// Draws an image whole, from one rectangle, or from a source rectangle into a destination
// rectangle. Four numbers after the image serve as both rectangles; eight give source then
// destination.
void* mgraphics_image_surface_draw(t_mgraphics* x, symbol*, long argc, atom* argv) {
  if (!x->jgraphics) return nullptr;
  object* temporary = nullptr;
  t_jsurface* s = mgraphics_image_surface_from_args(&argc, &argv, &temporary);
  if (s) {
    double w = double(jgraphics_image_surface_get_width(s));
    double h = double(jgraphics_image_surface_get_height(s));
    t_rect src{0, 0, w, h}, dst{0, 0, w, h};
    // The counts include the image, as the arguments were given.
    long given = argc + 1;
    // The image plus four numbers makes 5, and plus eight makes 9. With five to seven numbers the
    // extra ones are ignored and the destination equals the source.
    if (given >= 5) {
      double v[8];
      mgraphics_doubles_from_atoms(v, std::min(argc, 8L), argv);
      src = {v[0], v[1], v[2], v[3]};
      dst = given > 8 ? t_rect{v[4], v[5], v[6], v[7]} : src;
    }
    MgArea r;
    // Only the destination is mapped. The source rectangle selects part of the image and stays in
    // image pixels.
    if (mg_area(x, &r)) {
      mg_to_point(r, &dst.x, &dst.y);
      dst.width *= r.h / 2.0;
      dst.height *= r.h / 2.0;
    }
    jgraphics_image_surface_draw(x->jgraphics, s, src, dst);
  }
  if (temporary) freeobject(temporary);
  return nullptr;
}

void* mgraphics_image_surface_draw_fast(t_mgraphics* x, symbol*, long argc, atom* argv) {
  if (!x->jgraphics) return nullptr;
  object* temporary = nullptr;
  t_jsurface* s = mgraphics_image_surface_from_args(&argc, &argv, &temporary);
  if (s) jgraphics_image_surface_draw_fast(x->jgraphics, s);
  if (temporary) freeobject(temporary);
  return nullptr;
}

// The rectangle and opacity count only when fitted; otherwise the SVG is rendered straight into
// the context and both are ignored.
void mg_draw_svg(t_mgraphics* x, t_jsvg* svg, bool fitted, t_rect* r, double opacity) {
  if (fitted)
    jgraphics_draw_jsvg(x->jgraphics, svg, r, 0, opacity);
  else
    jsvg_render(svg, x->jgraphics);
}

// Draws an mgraphics_svg object, or loads XML text or a file for this one call. The first argument
// names the SVG; four numbers after it give a rectangle to fit, and a fifth gives the opacity.
// Fewer than four numbers are ignored.
void* mgraphics_svg_render(t_mgraphics* x, symbol*, long argc, atom* argv) {
  if (!x->jgraphics || argc < 1) return nullptr;
  bool fitted = argc >= 5;
  t_rect r{0, 0, 0, 0};
  double opacity = 1.0;
  if (fitted) {
    double v[5] = {0, 0, 0, 0, 1};
    mgraphics_doubles_from_atoms(v, std::min(argc - 1, 5L), argv + 1);
    r = {v[0], v[1], v[2], v[3]};
    if (argc >= 6) opacity = v[4];
  }
  if (mg_is(argv, mg_syms().mgraphics_svg)) {
    auto* s = static_cast<t_mgraphics_svg*>(atom_getobj(argv));
    if (!s->svg) return nullptr;
    if (s->remap) {
      t_jsvg* copy = nullptr;
      // The replacements are applied to a copy, which is drawn and destroyed, so the stored SVG
      // keeps its colours and mapreset can bring them back. If no copy results, nothing is drawn.
      jsvg_remap_perform(s->remap, &copy);
      if (copy) {
        mg_draw_svg(x, copy, fitted, &r, opacity);
        jsvg_destroy(copy);
      }
    } else {
      mg_draw_svg(x, s->svg, fitted, &r, opacity);
    }
    return nullptr;
  }
  // This loads and parses again on each call, so repeated drawing is cheaper with an mgraphics_svg
  // object.
  auto* temp = static_cast<t_mgraphics_svg*>(mgraphics_svg_new(nullptr, argc, argv));
  if (!temp) return nullptr;
  if (temp->svg) mg_draw_svg(x, temp->svg, fitted, &r, opacity);
  // Runs mgraphics_svg_free, which releases the SVG as well.
  object_free(temp);
  return nullptr;
}

// Tests a point against the fill of the current path and answers with the integer result. Too few
// arguments post an error, while a missing context just answers -1.
long mgraphics_in_fill(t_mgraphics* x, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 2) {
    error("mgraphics: in_fill needs x and y args");
    return -1;
  }
  if (!x->jgraphics) return -1;
  double v[2];
  mgraphics_doubles_from_atoms(v, 2, argv);
  MgArea r;
  if (mg_area(x, &r)) mg_to_point(r, &v[0], &v[1]);
  if (rv) atom_setlong(rv, jgraphics_in_fill(x->jgraphics, v[0], v[1]));
  return 0;
}

long mgraphics_fill_extents(t_mgraphics* x, symbol*, long, atom*, atom* rv) {
  if (!x->jgraphics) return -1;
  double v[4] = {0, 0, 0, 0};
  jgraphics_fill_extents(x->jgraphics, &v[0], &v[1], &v[2], &v[3]);
  MgArea r;
  if (mg_area(x, &r)) {
    // Both corners are mapped as points, so y flips: with 200 by 100, the extents 0 0 200 100
    // become -2 1 2 -1, and the second number is then the larger y.
    mg_from_point(r, &v[0], &v[1]);
    mg_from_point(r, &v[2], &v[3]);
  }
  return mg_return_floats(rv, v, 4);
}

void* mgraphics_redraw(t_mgraphics* x) {
  // A context with its own surface has nothing on screen to refresh, so the message does nothing
  // without an owner.
  if (x->owner) zub::hook(&zub::gfx::DrawServices::jbox_redraw)(x->owner);
  return nullptr;
}

// Lets the owner's own paint method draw during this context's painting. It needs the owner, the
// context and the view, and does nothing if one of them is absent.
void* mgraphics_parentpaint(t_mgraphics* x) {
  if (!x->owner || !x->jgraphics || !x->view) return nullptr;
  // Saved and restored round the call, so that state the owner changes, such as its source or
  // matrix, does not carry over into later drawing.
  jgraphics_save(x->jgraphics);
  // The owner may have no paint method, so it is looked up before the message is sent.
  if (my_object_getmethod(x->owner, mg_syms().paint))
    object_method(x->owner, mg_syms().paint, x->view);
  jgraphics_restore(x->jgraphics);
  return nullptr;
}

// Fills an area using the owner's attribute of the given name. The area is the whole size unless
// four numbers follow the name; fewer than four are ignored.
void* mgraphics_attr_setfill(t_mgraphics* x, symbol*, long argc, atom* argv) {
  if (!x->owner || !x->jgraphics || argc < 1) return nullptr;
  symbol* name = atom_getsym(argv);
  if (!name || name == gensym("")) return nullptr;
  t_rect r{0, 0, double(x->size[0]), double(x->size[1])};
  if (argc >= 5) {
    double v[4];
    mgraphics_doubles_from_atoms(v, 4, argv + 1);
    r = {v[0], v[1], v[2], v[3]};
  }
  jgraphics_attr_setfill(x->owner, x->jgraphics, name, &r);
  return nullptr;
}

void* mgraphics_clear_surface(t_mgraphics* x) {
  // Works only on a surface this object created. With an owner the field is null and nothing
  // happens.
  if (x->surface) jgraphics_image_surface_clear(x->surface, 0, 0, x->size[0], x->size[1]);
  return nullptr;
}

// A single number changes the width alone. Only the stored numbers change, not the dimensions of
// the surface. A side of zero or less is accepted and turns the relative mapping off, as mg_area
// refuses it.
long mgraphics_size_set(t_mgraphics* x, void*, long argc, atom* argv) {
  if (argc >= 1 && argv) x->size[0] = long(atom_getlong(argv));
  if (argc >= 2 && argv) x->size[1] = long(atom_getlong(argv + 1));
  return 0;
}

// Exposes a struct field as an attribute without accessors, so the field at the offset must really
// be a long.
void mg_long_attr(zubclass* c, const char* name, size_t offset, long flags = 0) {
  void* a = attr_offset_new(name, gensym("long"), flags, nullptr, nullptr, long(offset));
  if (a) class_addattr(c, a);
}

// Registers the four classes and keeps each in its global, which the constructors pass to
// object_alloc. No object of a class can be made before its global is set.
void mg_build_classes() {
  zubclass* c = class_new("mgraphics", zub::to_method(&mgraphics_new),
                          zub::to_method(&mgraphics_free), sizeof(t_mgraphics), nullptr,
                          ATYPE_GIMME, 0);
  class_obexoffset_set(c, long(offsetof(t_mgraphics, obex)));
  mg_long_attr(c, "autosketch", offsetof(t_mgraphics, autosketch));
  mg_long_attr(c, "autopaint", offsetof(t_mgraphics, autopaint));
  mg_long_attr(c, "autofill", offsetof(t_mgraphics, autofill));
  mg_long_attr(c, "relative_coords", offsetof(t_mgraphics, relative_coords));
  if (void* a = attr_offset_array_new("size", gensym("long"), 2, 0, nullptr,
                                      zub::to_method(&mgraphics_size_set), 0,
                                      long(offsetof(t_mgraphics, size))))
    class_addattr(c, a);
  // These fields hold raw pointers, so the attributes are closed to user reads and writes.
  const long hidden = ATTRFLAG_USER_NOGET | ATTRFLAG_USER_NOSET;
  if (void* a = attr_offset_new("jgraphics", gensym("object"), hidden, nullptr, nullptr,
                                long(offsetof(t_mgraphics, jgraphics))))
    class_addattr(c, a);
  if (void* a = attr_offset_new("view", gensym("object"), hidden, nullptr, nullptr,
                                long(offsetof(t_mgraphics, view))))
    class_addattr(c, a);
  class_addmethod(c, zub::to_method(&mgraphics_init), "init", 0);
  mg_add_table(c);
  // Handlers added through back take a trailing return atom and answer a status, 0 or -1. Those
  // added through gimme have no such parameter. Choosing the wrong helper would call a handler
  // with arguments that do not match its signature.
  auto back = [c](auto fn, const char* name) {
    class_addmethod(c, zub::to_method(fn), name, ATYPE_GIMMEBACK, 0);
  };
  auto gimme = [c](auto fn, const char* name) {
    class_addmethod(c, zub::to_method(fn), name, ATYPE_GIMME, 0);
  };
  back(&mgraphics_copy_path, "copy_path");
  gimme(&mgraphics_append_path, "append_path");
  back(&mgraphics_get_current_point, "get_current_point");
  gimme(&mgraphics_select_font_face, "select_font_face");
  back(&mgraphics_font_extents, "font_extents");
  back(&mgraphics_text_measure, "text_measure");
  back(&mgraphics_getfontlist, "getfontlist");
  back(&mgraphics_pattern_create_rgba, "pattern_create_rgba");
  back(&mgraphics_pattern_create_for_surface, "pattern_create_for_surface");
  back(&mgraphics_pattern_create_linear, "pattern_create_linear");
  back(&mgraphics_pattern_create_radial, "pattern_create_radial");
  back(&mgraphics_get_matrix, "get_matrix");
  back(&mgraphics_user_to_device, "user_to_device");
  back(&mgraphics_device_to_user, "device_to_user");
  zub::add_direct<&mgraphics_get_surface_private>(c, "get_surface_private");
  back(&mgraphics_pop_group, "pop_group");
  back(&mgraphics_get_line_cap, "get_line_cap");
  back(&mgraphics_get_line_join, "get_line_join");
  back(&mgraphics_get_line_width, "get_line_width");
  gimme(&mgraphics_image_surface_draw, "image_surface_draw");
  gimme(&mgraphics_image_surface_draw_fast, "image_surface_draw_fast");
  gimme(&mgraphics_svg_render, "svg_render");
  back(&mgraphics_in_fill, "in_fill");
  back(&mgraphics_fill_extents, "fill_extents");
  class_addmethod(c, zub::to_method(&mgraphics_redraw), "redraw", 0);
  class_addmethod(c, zub::to_method(&mgraphics_parentpaint), "parentpaint", 0);
  gimme(&mgraphics_attr_setfill, "attr_setfill");
  class_addmethod(c, zub::to_method(&mgraphics_clear_surface), "clear_surface", 0);
  class_register(mg_syms().nobox, c);
  g_mg_class = c;

  zubclass* p = class_new("mgraphics_pattern", zub::to_method(&mgraphics_pattern_new),
                          zub::to_method(&mgraphics_pattern_free), sizeof(t_mgraphics_pattern),
                          nullptr, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_add_color_stop_rgba),
                  "add_color_stop_rgba", ATYPE_GIMME, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_get_type), "get_type", ATYPE_GIMMEBACK, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_set_extend), "set_extend", ATYPE_GIMME, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_get_extend), "get_extend",
                  ATYPE_GIMMEBACK, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_set_matrix), "set_matrix", ATYPE_GIMME, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_get_matrix), "get_matrix",
                  ATYPE_GIMMEBACK, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_translate), "translate", ATYPE_GIMME, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_scale), "scale", ATYPE_GIMME, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_rotate), "rotate", ATYPE_GIMME, 0);
  class_addmethod(p, zub::to_method(&mgraphics_pattern_identity_matrix), "identity_matrix", 0);
  zub::add_direct<&mgraphics_pattern_get_surface_private>(p, "get_surface_private");
  class_register(mg_syms().nobox, p);
  g_mg_pattern_class = p;

  zubclass* pa = class_new("mgraphics_path", zub::to_method(&mgraphics_path_new),
                           zub::to_method(&mgraphics_path_free), sizeof(t_mgraphics_path),
                           nullptr, 0);
  class_register(mg_syms().nobox, pa);
  g_mg_path_class = pa;

  zubclass* s = class_new("mgraphics_svg", zub::to_method(&mgraphics_svg_new),
                          zub::to_method(&mgraphics_svg_free), sizeof(t_mgraphics_svg), nullptr,
                          ATYPE_GIMME, 0);
  mg_long_attr(s, "loaded", offsetof(t_mgraphics_svg, loaded));
  // Computed by the getter on each read and closed to writing, since the size comes from the
  // loaded SVG.
  if (void* a = attribute_new("size", gensym("float64"), ATTRFLAG_USER_NOSET | ATTRFLAG_NOSET,
                              zub::to_method(&mgraphics_svg_size_get), nullptr))
    class_addattr(s, a);
  class_addmethod(s, zub::to_method(&mgraphics_svg_mapcolor), "mapcolor", ATYPE_GIMME, 0);
  class_addmethod(s, zub::to_method(&mgraphics_svg_mapreset), "mapreset", 0);
  class_register(mg_syms().nobox, s);
  g_mg_svg_class = s;
}

}  // namespace

// Converts exactly argc atoms, so out and argv must both hold that many; callers clamp the count
// to their array first. Infinities and NaN become 0, which keeps them out of paths and matrices. A
// default set by the caller survives only where the atom is missing, not where it was not finite.
void mgraphics_doubles_from_atoms(double* out, long argc, const atom* argv) {
  for (long i = 0; i < argc; ++i) {
    double v = atom_getfloat(argv + i);
    out[i] = std::isfinite(v) ? v : 0.0;
  }
}

// Entry point for every message in the table. With relative mode on and a size of 200 by 100,
// "rectangle -1 0.5 1 0.5" passes the count test for 4, maps through "pll" to 50 25 50 25, calls
// the rectangle function and, if autofill is on, fills the path.
void* mgraphics_call_jgraphics_method(t_mgraphics* x, symbol* s, long argc, atom* argv) {
  void* found = nullptr;
  if (!g_mg_methods || !s || hashtab_lookup(g_mg_methods, s, &found) != 0 || !found) {
    error("mgraphics: %s is an unrecognized method", s ? s->name : "");
    return nullptr;
  }
  const auto* m = static_cast<const MgMethod*>(found);
  // Extra arguments are allowed: a table function never sees them, while a handler gets the full
  // list and may use them, as set_source_surface does for its position.
  if (m->count > argc) {
    error("mgraphics: not enough arguments for %s", s->name);
    return nullptr;
  }
  // Tested before any handler runs, which is why the handlers use the context without testing it
  // themselves.
  if (!x->jgraphics) {
    error("mgraphics: no jgraphics context");
    return nullptr;
  }
  if (m->own) {
    m->own(x, s, argc, argv);
  } else if (m->fn) {
    // Six is the largest count in the table and the most mg_call can pass.
    double v[6] = {0, 0, 0, 0, 0, 0};
    mgraphics_doubles_from_atoms(v, m->count, argv);
    MgArea r;
    if (m->conv && mg_area(x, &r)) mg_convert(r, m->conv, v, m->count);
    mg_call(m->fn, x->jgraphics, v, m->count);
  }
  if (m->shape && x->autofill) jgraphics_fill(x->jgraphics);
  return nullptr;
}

void mgraphics_initclass() {
  // The global doubles as a done flag, so repeated calls do not register the classes again.
  if (g_mg_class) return;
  // Must come before mg_build_classes, which fills this table while adding the methods.
  g_mg_methods = hashtab_new(29);
  mg_build_classes();
}

namespace zub::gfx {
// Null for a null object and also for a context with an owner, which has no surface of its own.
t_jsurface* mgraphics_surface(t_mgraphics* x) { return x ? x->surface : nullptr; }
t_jgraphics* mgraphics_context(t_mgraphics* x) { return x ? x->jgraphics : nullptr; }
}  // namespace zub::gfx
