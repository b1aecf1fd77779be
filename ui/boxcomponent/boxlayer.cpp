/*
 * Makes, keeps and paints the cached images of boxes. The exported functions hold no layers
 * themselves: they send a message to a view, and the handlers here answer it from the
 * BoxLayerTable that the view's patcher component gives for the box. The functions in zub::ui then
 * work on the layer found. A start makes the image and leaves a context open, an end closes that
 * context, and a paint copies the image out. The layer's invalid flag ties these together:
 * invalidating sets it, and the next start that makes a new image clears it.
 */
#include "ui/boxcomponent/boxlayer.h"

#include <cmath>

#include "graphics/context.h"
#include "graphics/surface.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/soundnumber.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"

namespace {

struct BoxLayerSyms {
  symbol* nobox = gensym("nobox");
  symbol* boxlayer = gensym("boxlayer");
  symbol* invalidate = gensym("invalidate");
  symbol* getboxlayer = gensym("getboxlayer");
  symbol* invalidateboxlayer = gensym("invalidateboxlayer");
  symbol* invalidateallboxlayers = gensym("invalidateallboxlayers");
  symbol* removeboxlayer = gensym("removeboxlayer");
  symbol* getdevicescalefactor = gensym("getdevicescalefactor");
};

// The symbols are made on the first call, not while the program's static objects are being set up.
const BoxLayerSyms& boxlayer_syms() {
  static const BoxLayerSyms s;
  return s;
}

// Null until boxlayer_initclass has registered the class, which also makes it the mark that this
// was done.
zubclass* g_boxlayer_class = nullptr;

// The context goes first because it draws into the surface. Both pointers are cleared, so a second
// call finds nothing to destroy.
void boxlayer_dropimage(t_boxlayer* x) {
  if (x->l_context) jgraphics_destroy(x->l_context);
  x->l_context = nullptr;
  if (x->l_surface) jgraphics_surface_destroy(x->l_surface);
  x->l_surface = nullptr;
}

// The name arrives as the first integer argument of the object_new call in
// BoxLayerTable::getLayer; the other arguments are unused. A new layer starts invalid, so the
// first start makes an image.
void* boxlayer_new(intptr_t name, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t) {
  auto* x = static_cast<t_boxlayer*>(object_alloc(g_boxlayer_class));
  if (!x) return nullptr;
  x->l_name = reinterpret_cast<symbol*>(name);
  x->l_width = x->l_height = 0;
  x->l_zoom = x->l_imagezoom = 1.0;
  x->l_surface = nullptr;
  x->l_context = nullptr;
  x->l_invalid = 1;
  return x;
}

void boxlayer_free(t_boxlayer* x) {
  boxlayer_dropimage(x);
}

// Only the flag changes: the old image stays and can still be painted until the next
// boxlayer_start replaces it.
long boxlayer_invalidate(t_boxlayer* x) {
  x->l_invalid = 1;
  return 0;
}

// The layer the view finds for the box, made when missing and create is set.
t_boxlayer* boxlayer_fromview(object* box, object* view, symbol* name, long create) {
  // Only jbox_start_layer passes 1 for create. Ending or painting a layer that does not exist
  // gives null here and leaves no empty layer behind.
  if (!box || !view || !name) return nullptr;
  return static_cast<t_boxlayer*>(
      object_method(view, boxlayer_syms().getboxlayer, box, name, create));
}

// s starts at 1.0, so a view that writes no answer counts as an unscaled display.
double boxlayer_scale(object* view) {
  double s = 1.0;
  object_method(view, boxlayer_syms().getdevicescalefactor, &s);
  return std::isfinite(s) && s > 0 ? s : 1.0;
}

// A size in canvas units times the zoom as whole pixels; -1 for what no image can have.
long boxlayer_pixels(double units, double zoom) {
  const double p = units * zoom;
  // Written as a negation so that NaN, which fails every comparison, is refused along with
  // negative sizes.
  if (!(p >= 0)) return -1;
  // Checked before the cast, since converting a double beyond the range of long is undefined. The
  // result, 16385, is one over the limit, which boxlayer_start refuses. Fractions are cut off:
  // 50.7 units at zoom 2 give 101 pixels.
  if (p > double(zub::ui::kMaxLayerPixels)) return zub::ui::kMaxLayerPixels + 1;
  return long(p);
}

// Sends the message to the views of the box's patcher (only to `view` when it is given).
long boxlayer_eachview(object* box, object* view, symbol* message, symbol* name) {
  if (!box) return 0;
  long answer = 0;
  auto ask = [&](object* v) {
    // With several views the last one's answer is what the caller gets. Without a name the message
    // carries the box alone, which is the form view_invalidateallboxlayers takes.
    answer = name ? long(reinterpret_cast<intptr_t>(object_method(v, message, box, name)))
                  : long(reinterpret_cast<intptr_t>(object_method(v, message, box)));
  };
  if (view) {
    ask(view);
    return answer;
  }
  t_jpatcher* p = jbox_get_patcher(reinterpret_cast<t_jbox*>(box));
  for (object* v = p ? jpatcher_get_firstview(p) : nullptr; v; v = patcherview_get_nextview(v))
    ask(v);
  return answer;
}

// The view's layer messages.
zub::ui::BoxLayerTable* view_layers(t_patcherview* v, object* box) {
  // A view without its patcher component has no layers to offer; the handlers below turn this null
  // into a null layer or -1.
  if (!v || !box || !v->v_patchercomponent) return nullptr;
  return v->v_patchercomponent->layersOfBox(reinterpret_cast<t_jbox*>(box));
}

void* view_getboxlayer(t_patcherview* v, object* box, symbol* name, long create) {
  zub::ui::BoxLayerTable* t = view_layers(v, box);
  return t && name ? t->getLayer(name, create != 0) : nullptr;
}

long view_invalidateboxlayer(t_patcherview* v, object* box, symbol* name) {
  zub::ui::BoxLayerTable* t = view_layers(v, box);
  return t && name ? t->invalidateLayer(name) : -1;
}

long view_invalidateallboxlayers(t_patcherview* v, object* box) {
  zub::ui::BoxLayerTable* t = view_layers(v, box);
  if (!t) return -1;
  t->invalidateAllLayers();
  return 0;
}

long view_removeboxlayer(t_patcherview* v, object* box, symbol* name) {
  zub::ui::BoxLayerTable* t = view_layers(v, box);
  return t && name ? t->removeLayer(name) : -1;
}

long view_getdevicescalefactor(t_patcherview* v, double* out) {
  if (!out) return -1;
  const double s = v && v->v_patchercomponent ? v->v_patchercomponent->getDeviceScaleFactor() : 1.0;
  *out = std::isfinite(s) && s > 0 ? s : 1.0;
  return 0;
}

}  // namespace

t_jgraphics* jbox_start_layer(object* box, object* view, symbol* name, double width,
                              double height) {
  t_boxlayer* x = boxlayer_fromview(box, view, name, 1);
  if (!x) return nullptr;
  const double s = boxlayer_scale(view);
  // Zero stands for the box's own size in this view, for each side separately: 0 by 20 takes the
  // width from the box and keeps the height of 20.
  if (width == 0 || height == 0) {
    t_rect r{};
    jbox_get_rect_for_view(reinterpret_cast<t_jbox*>(box), view, &r);
    if (width == 0) width = r.width;
    if (height == 0) height = r.height;
  }
  return zub::ui::boxlayer_start(x, width, height, patcherview_get_zoomfactor(view), s);
}

long jbox_end_layer(object* box, object* view, symbol* name) {
  return zub::ui::boxlayer_end(boxlayer_fromview(box, view, name, 0));
}

long jbox_paint_layer(object* box, object* view, symbol* name, double x, double y) {
  t_boxlayer* l = boxlayer_fromview(box, view, name, 0);
  // A layer can exist without an image, as when its size was refused, so both are checked; the -1
  // tells the caller that nothing was painted.
  if (!l || !l->l_surface) return -1;
  t_jgraphics* g = zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
  if (!g) return -1;
  return zub::ui::boxlayer_paint(l, g, x, y, boxlayer_scale(view));
}

long jbox_invalidate_layer(object* box, object* view, symbol* name) {
  const BoxLayerSyms& k = boxlayer_syms();
  return boxlayer_eachview(box, view, name ? k.invalidateboxlayer : k.invalidateallboxlayers, name);
}

long jbox_remove_layer(object* box, object* view, symbol* name) {
  // A missing name removes nothing, unlike in jbox_invalidate_layer, where it means all layers.
  if (!name) return 0;
  return boxlayer_eachview(box, view, boxlayer_syms().removeboxlayer, name);
}

long jbox_is_selected_in_view(object* box, object* view) {
  if (!box || !view || patcherview_get_locked(view)) return 0;
  static symbol* const istarget = gensym("formatpalette_istarget");
  // The view is sent the message only when it has a method for it.
  if (object_method_direct_getmethod(view, istarget) && object_method(view, istarget, box))
    return 0;
  return zub::hook(&zub::patcher::ViewServices::box_is_selected)(box, view) ? 1 : 0;
}

namespace zub::ui {

t_jgraphics* boxlayer_start(t_boxlayer* x, double width, double height, double zoom, double scale) {
  if (!x) return nullptr;
  if (!(std::isfinite(zoom) && zoom > 0)) zoom = 1.0;
  if (!(std::isfinite(scale) && scale > 0)) scale = 1.0;
  // For a width of 100 at zoom 6 on a display of scale 2, the image zoom is 4 and the image is 100
  // * 4 * 2 = 800 pixels wide.
  const double imagezoom = zoom < 4.0 ? zoom : 4.0;
  x->l_zoom = zoom;
  x->l_imagezoom = imagezoom;
  const long pw = boxlayer_pixels(width, imagezoom * scale);
  const long ph = boxlayer_pixels(height, imagezoom * scale);
  // A zoom or size change shows up as a different pixel size. Between zooms 5 and 8 the image zoom
  // stays 4, so the image is kept and only l_zoom changes.
  if (!x->l_invalid && x->l_surface && jgraphics_image_surface_get_width(x->l_surface) == pw &&
      jgraphics_image_surface_get_height(x->l_surface) == ph)
    return nullptr;
  // Set before the early returns below, so a layer whose image could not be made is tried again at
  // the next start.
  x->l_invalid = 1;
  boxlayer_dropimage(x);
  // Sizes come from documents and plug-ins: nothing is made beyond what a screen can show.
  if (pw <= 0 || ph <= 0 || pw > kMaxLayerPixels || ph > kMaxLayerPixels) return nullptr;
  x->l_surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, pw, ph);
  if (!x->l_surface) return nullptr;
  x->l_width = width;
  x->l_height = height;
  x->l_invalid = 0;
  // The context carries the image's scale, so the caller draws in canvas units whatever the zoom.
  x->l_context = jgraphics_create_zoomed(x->l_surface, imagezoom * scale);
  return x->l_context;
}

long boxlayer_end(t_boxlayer* x) {
  if (!x || !x->l_context) return -1;
  // Only the context goes; the surface stays for boxlayer_paint.
  jgraphics_destroy(x->l_context);
  x->l_context = nullptr;
  return 0;
}

long boxlayer_paint(t_boxlayer* l, t_jgraphics* g, double x, double y, double scale) {
  if (!l || !l->l_surface || !g) return -1;
  // The place comes from the caller's arithmetic on document numbers.
  x = zub::sound_number(x);
  y = zub::sound_number(y);
  // Here one image pixel is one display pixel, so no resampling is needed. The context is moved
  // and moved back by hand, leaving the caller's position as it was.
  if (l->l_imagezoom == l->l_zoom && scale == 1.0) {
    jgraphics_translate(g, x, y);
    jgraphics_image_surface_draw_fast(g, l->l_surface);
    jgraphics_translate(g, -x, -y);
  } else {
    // The source is measured in image pixels and the target in canvas units: the 800 pixels made
    // for a width of 100 at image zoom 4 and scale 2 land on 100 units.
    const double k = l->l_imagezoom * scale;
    jgraphics_image_surface_draw(g, l->l_surface, t_rect{0, 0, k * l->l_width, k * l->l_height},
                                 t_rect{x, y, l->l_width, l->l_height});
  }
  return 0;
}

void boxlayer_initclass() {
  if (g_boxlayer_class) return;
  const BoxLayerSyms& k = boxlayer_syms();
  zubclass* c = class_new("boxlayer", zub::to_method(&boxlayer_new), zub::to_method(&boxlayer_free),
                          long(sizeof(t_boxlayer)), nullptr, ATYPE_CANT, 0);
  // On failure the class pointer stays null, so a later call tries again.
  if (!c) return;
  zub::add_direct<&boxlayer_invalidate>(c, "invalidate");
  class_register(k.nobox, c);
  g_boxlayer_class = c;
}

BoxLayerTable::~BoxLayerTable() {
  clear();
}

t_boxlayer* BoxLayerTable::getLayer(symbol* name, bool create) {
  // A mere look-up does not make the table.
  if (!name || (!table_ && !create)) return nullptr;
  if (!table_) table_ = hashtab_new(0);
  if (!table_) return nullptr;
  void* found = nullptr;
  if (hashtab_lookup(table_, name, &found) == ERR_NONE && found)
    return static_cast<t_boxlayer*>(found);
  if (!create) return nullptr;
  boxlayer_initclass();
  const BoxLayerSyms& k = boxlayer_syms();
  auto* x = static_cast<t_boxlayer*>(object_new(k.nobox, k.boxlayer, name));
  if (!x) return nullptr;
  // The table owns a layer only once it is stored, so a layer it did not take is freed here.
  if (hashtab_store(table_, name, x) != ERR_NONE) {
    object_free(x);
    return nullptr;
  }
  return x;
}

long BoxLayerTable::removeLayer(symbol* name) {
  if (!table_) return -1;
  return long(hashtab_delete(table_, name));
}

// A missing layer is not created: a new one starts out invalid anyway.
long BoxLayerTable::invalidateLayer(symbol* name) {
  t_boxlayer* x = getLayer(name, false);
  if (!x) return -1;
  object_method(x, boxlayer_syms().invalidate);
  return 0;
}

void BoxLayerTable::invalidateAllLayers() {
  if (table_) hashtab_methodall(table_, boxlayer_syms().invalidate);
}

// The pointer is cleared so that the destructor does not free the table twice and a later getLayer
// can make a new one.
void BoxLayerTable::clear() {
  if (table_) object_free(table_);
  table_ = nullptr;
}

// The names must match the symbols in BoxLayerSyms, by which the exported functions send these
// messages.
void boxlayer_addviewmethods(zubclass* c) {
  if (!c) return;
  boxlayer_initclass();
  zub::add_direct<&view_getboxlayer>(c, "getboxlayer");
  zub::add_direct<&view_invalidateboxlayer>(c, "invalidateboxlayer");
  zub::add_direct<&view_invalidateallboxlayers>(c, "invalidateallboxlayers");
  zub::add_direct<&view_removeboxlayer>(c, "removeboxlayer");
  zub::add_direct<&view_getdevicescalefactor>(c, "getdevicescalefactor");
}

}  // namespace zub::ui
