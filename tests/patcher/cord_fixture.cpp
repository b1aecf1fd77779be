/*
 * Builds the boxes, cords and paint targets that cord tests work on. Typed boxes come from a class
 * registered on first use, whose constructor reads its inlet and outlet types from file variables
 * that add_typed sets just around the creation. The placing helpers ask a box where its inlet or
 * outlet lies and move the box by that offset. A PaintView enters its view and drawing context in
 * a table and points the view hook at a function that searches it, so code that asks for the
 * view's context paints into the image surface. Comparing two views and comparing with a golden
 * picture share one pixel count.
 */
#include "tests/patcher/cord_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/surface.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/cordanim.h"
#include "patcher/cordgeom.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/support/atoms.h"

namespace zub::test {

namespace {

struct t_typedbox {
  t_jbox b;
};
zubclass* g_typed = nullptr;
// Set for the length of one creation by add_typed, as the constructor gets just the creation
// arguments. Null stands for an inlet or outlet without a type.
const char* g_outtype = nullptr;
const char* g_intype = nullptr;

void* typed_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  // The attributes come from a dictionary, so without one no box is made.
  if (!d) return nullptr;
  auto* x = static_cast<t_typedbox*>(object_alloc(g_typed));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  inlet_append(x, x, g_intype ? gensym(g_intype) : nullptr, nullptr);
  outlet_append(x, nullptr, g_outtype ? gensym(g_outtype) : nullptr);
  attr_dictionary_process(x, d);
  // Called last, when the inlet, the outlet and the dictionary's attributes are in place.
  jbox_ready(&x->b);
  return x;
}
void typed_free(t_typedbox* x) {
  jbox_free(&x->b);
}
void* typed_anything(t_typedbox*, symbol*, long, atom*) {
  return nullptr;
}

// One log for all typed boxes, and entries do not name the box. Nothing here empties it, so a test
// that compares the whole log has to clear it through probe_log() first.
std::vector<std::string> g_probe_log;
void* typed_startprobe(t_typedbox*) {
  g_probe_log.push_back("startprobe");
  return nullptr;
}
void* typed_endprobe(t_typedbox*) {
  g_probe_log.push_back("endprobe");
  return nullptr;
}
// Answers 0.25 for the outlet's signal.
void* typed_probevalue(t_typedbox*, long which, long outletnum, long* flag, long* count,
                       atom* atoms) {
  // Logged before the room for an answer is looked at, so a call with no space for an atom still
  // leaves its entry.
  g_probe_log.push_back("probevalue " + std::to_string(which) + " " + std::to_string(outletnum));
  if (count && *count >= 1 && atoms) {
    atom_setfloat(atoms, 0.25);
    *count = 1;
    *flag = 0;
  }
  return nullptr;
}

void init_typed() {
  // The class is registered once in the process; later calls find it set and return.
  if (g_typed) return;
  zubclass* c = class_new("cordtypedbox", zub::to_method(&typed_new), zub::to_method(&typed_free),
                          long(sizeof(t_typedbox)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addmethod(c, zub::to_method(&typed_anything), "anything", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&typed_startprobe), "signal_startprobe", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&typed_endprobe), "signal_endprobe", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&typed_probevalue), "signal_probevalue", ATYPE_CANT, 0);
  class_register(gensym("box"), c);
  g_typed = c;
}

// Six significant digits at most: 50 gives "50", 12.5 gives "12.5", but 123456.7 gives "123457".
// Coordinates passed to add_typed should be short enough to come through whole.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Starts from the present rectangle, so the width and height stay as they are.
void move_box(t_jbox* b, double x, double y) {
  t_rect r = b->b_patching_rect;
  r.x = x;
  r.y = y;
  jbox_set_patching_rect(b, &r);
}

// The view double's class: an object with nothing of its own.
struct t_paintview {
  object ob;
};
zubclass* g_view_class = nullptr;
// Each live view with its drawing context. The pairs own nothing: PaintView adds its pair when
// made and takes it out before it destroys the context.
std::vector<std::pair<object*, t_jgraphics*>> g_views;
t_jgraphics* view_graphics(object* v) {
  for (const auto& [view, g] : g_views)
    if (view == v) return g;
  return nullptr;
}

}  // namespace

std::vector<std::string>& probe_log() {
  return g_probe_log;
}

std::vector<double> midpoints_of(t_jpatchline* x) {
  std::vector<double> out;
  // A cord without a trail has no midpoints and gives an empty list.
  for (int32_t i = 0; x->trail && i < x->trail->count; ++i) {
    out.push_back(x->trail->points[i].x);
    out.push_back(x->trail->points[i].y);
  }
  return out;
}

std::vector<PathElem> path_elems(t_jpath* path) {
  std::vector<PathElem> out;
  t_jgraphics_pathelem* e = nullptr;
  long n = jgraphics_path_getpathelems(path, &e);
  for (long i = 0; i < n; ++i) {
    const t_jgraphics_pathelem& x = e[i];
    PathElem p{int(x.type), {}};
    // How many of the three stored points the element uses; a move or a line has one. A cubic
    // therefore yields six numbers and a close none, and coordinates the element does not use are
    // left out of the result.
    const int points = x.type == JGRAPHICS_PATH_CUBICTO  ? 3
                       : x.type == JGRAPHICS_PATH_QUADTO ? 2
                       : x.type == JGRAPHICS_PATH_CLOSE  ? 0
                                                         : 1;
    const float xy[6] = {x.x1, x.y1, x.x2, x.y2, x.x3, x.y3};
    for (int k = 0; k < 2 * points; ++k) p.pts.push_back(xy[k]);
    out.push_back(p);
  }
  // The element array was allocated for this call and is the caller's to free; the values have
  // been copied by now.
  if (e) sysmem_freeptr(e);
  return out;
}

void CordTest::TearDown() {
  // Cord animations are the patchers' and go with them; the curved flag is the process's, put
  // back as the start-up does (without a transition).
  eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, 0, nullptr);
  jpatchline_setcurved(1);
  eventcontext_end();
  PatcherTest::TearDown();
}

// Treats the outlet's rectangle as an offset from the box's corner. If it were at (4, 17) and 8 by
// 3, its centre would be at (8, 18.5), and a target of (100, 40) would put the corner at (92,
// 21.5).
void place_outlet(t_jbox* b, double x, double y) {
  t_rect r{0, 0, 0, 0};
  jbox_ioplacement(b, nullptr, 0, &r, nullptr, 1);
  move_box(b, x - (r.x + r.width * 0.5), y - (r.y + r.height * 0.5));
}

// As for the outlet, but a cord ends one unit above the inlet's centre. With an inlet 3 high at
// the top of the box, that point is 0.5 below the corner, so a target y of 200 puts the box at
// 199.5.
void place_inlet(t_jbox* b, double x, double y) {
  t_rect r{0, 0, 0, 0};
  jbox_ioplacement(b, nullptr, 0, &r, nullptr, 0);
  move_box(b, x - (r.x + r.width * 0.5), y - (r.y + r.height * 0.5 - 1.0));
}

t_jbox* CordTest::box_outlet_at(t_jpatcher* p, double x, double y) {
  // The box has to exist before it can say where its outlet is, so it is made at the origin and
  // then moved.
  t_jbox* b = add_at(p, 0, 0);
  place_outlet(b, x, y);
  return b;
}

t_jbox* CordTest::box_inlet_at(t_jpatcher* p, double x, double y) {
  t_jbox* b = add_at(p, 0, 0);
  place_inlet(b, x, y);
  return b;
}

t_jbox* CordTest::add_typed(t_jpatcher* p, double x, double y, const char* outtype,
                            const char* intype) {
  init_typed();
  g_outtype = outtype;
  g_intype = intype;
  t_jbox* b = add(p, "@zubclass cordtypedbox @patching_rect " + num(x) + " " + num(y) + " 50 20");
  // Reset at once, so that a typed box made by other means does not inherit these types.
  g_outtype = g_intype = nullptr;
  return b;
}

t_jpatchline* CordTest::cord(t_jpatcher* p, t_jbox* a, long outlet, t_jbox* b, long inlet) {
  return jpatcher_doconnectobj(p, a, outlet, b, inlet);
}

t_jpatchline* CordTest::cord_entry(t_jpatcher* p, const std::string& json) {
  dictionary* d = dictionary_fromjson(json.c_str());
  // Text that does not parse gives null, the same answer as a cord that could not be made.
  if (!d) return nullptr;
  atom a[2] = {aobj(p), aobj(d)};
  auto* x = static_cast<t_jpatchline*>(object_new_typed(S("nobox"), S("jpatchline"), 2, a));
  // The dictionary was needed just to build the cord and is released here whether or not that
  // worked.
  object_free(d);
  return x;
}

PaintView::PaintView(long width, long height) {
  if (!g_view_class) {
    g_view_class =
        class_new("cordpaintview", nullptr, nullptr, long(sizeof(t_paintview)), nullptr, 0);
    class_register(gensym("nobox"), g_view_class);
  }
  view_ = static_cast<object*>(object_alloc(g_view_class));
  surface_ = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, width, height);
  g_ = jgraphics_create(surface_);
  // Opaque white under everything, so a pixel nothing painted on reads 255 in all four components.
  jgraphics_set_source_rgba(g_, 1, 1, 1, 1);
  jgraphics_paint(g_);
  g_views.emplace_back(view_, g_);
  // The hook in force is kept and put back by the destructor. Views whose lives overlap must
  // therefore end in reverse order, as locals do; otherwise the hook is reset while one of them is
  // still in use.
  saved_ = zub::patcher::view_services().view_graphics;
  zub::patcher::view_services().view_graphics = &view_graphics;
}

PaintView::~PaintView() {
  // The hook and the table entry go before the context is destroyed, so no lookup can return a
  // dead one.
  zub::patcher::view_services().view_graphics = saved_;
  std::erase_if(g_views, [this](const auto& v) { return v.first == view_; });
  jgraphics_destroy(g_);
  jgraphics_surface_destroy(surface_);
  object_free(view_);
}

std::vector<int> PaintView::pixel(long x, long y) const {
  t_jrgba c{0, 0, 0, 0};
  jgraphics_image_surface_get_pixel(surface_, x, y, &c);
  // Adding 0.5 before the cut to int rounds to the nearest level: 0.5 becomes 128, not 127.
  return {int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5),
          int(c.alpha * 255 + 0.5)};
}

namespace {

// Walks the width and height of the first surface, so both need to be the same size. A pixel
// counts once, however many of its channels are off. A difference of 0.10 is 25.5 levels and
// counts; 0.09 is 22.95 and does not.
long differing_pixels(t_jsurface* a, t_jsurface* b) {
  const long w = jgraphics_image_surface_get_width(a), h = jgraphics_image_surface_get_height(a);
  long differ = 0;
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      t_jrgba p{}, q{};
      jgraphics_image_surface_get_pixel(a, x, y, &p);
      jgraphics_image_surface_get_pixel(b, x, y, &q);
      const double d[4] = {p.red - q.red, p.green - q.green, p.blue - q.blue, p.alpha - q.alpha};
      for (double v : d)
        if (std::abs(v) * 255.0 > 24.0) {
          ++differ;
          break;
        }
    }
  return differ;
}

}  // namespace

long PaintView::differing(const PaintView& other) const {
  return differing_pixels(surface_, other.surface_);
}

std::string PaintView::matches_golden(const std::string& name) const {
  const std::string file = std::string(ZUB_SOURCE_DIR) + "/tests/patcher/golden/" + name + ".png";
  const char* update = std::getenv("ZUB_UPDATE_GOLDEN");
  if (update && *update == '1') {
    void* data = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(surface_, JGRAPHICS_FILEFORMAT_PNG, &data, &size);
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), size);
    // The encoded picture is a buffer handed to the caller, released here after it is written.
    sysmem_freeptr(data);
    return out ? "" : "cannot write " + file;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that is absent and one that is empty both end here, so a picture never recorded is
  // reported and not taken for a match.
  if (bytes.empty()) return "no golden picture " + file;
  t_jsurface* want = jgraphics_image_surface_create_from_filedata(bytes.data(), long(bytes.size()));
  if (!want) return "unreadable golden picture " + file;
  const long w = jgraphics_image_surface_get_width(surface_);
  const long h = jgraphics_image_surface_get_height(surface_);
  std::string result;
  // The sizes are compared first because the pixel count relies on them being equal.
  if (jgraphics_image_surface_get_width(want) != w ||
      jgraphics_image_surface_get_height(want) != h) {
    result = "size differs from " + file;
  } else {
    const long differ = differing_pixels(surface_, want);
    // For a picture of 200 by 100, that is 20000 pixels, 100 may differ and the 101st makes it
    // fail.
    if (double(differ) > 0.005 * double(w * h))
      result =
          std::to_string(differ) + " of " + std::to_string(w * h) + " pixels differ from " + file;
  }
  jgraphics_surface_destroy(want);
  return result;
}

}  // namespace zub::test
