// Box layers: cached off-screen images of part of a box's drawing in one view. A paint method
// draws expensive, rarely changing content into a named layer once and afterwards only blits
// the image, until the layer is invalidated (by the box, a zoom change, or a changed look of the
// box's frame). Each box component keeps its own layers, so every view has images made at its
// own zoom and display scale; images are made at a zoom of at most 4 and scaled beyond.
//
// The calling pattern in a paint method:
//   if (t_jgraphics* g = jbox_start_layer(box, view, name, 0, 0)) { draw into g;
//     jbox_end_layer(box, view, name); }
//   jbox_paint_layer(box, view, name, 0, 0);
//
// The functions reach a box's layers only through messages to the view ("getboxlayer",
// "invalidateboxlayer", "invalidateallboxlayers", "removeboxlayer", "getdevicescalefactor"),
// which the view answers from its patcher component (ui/patcherview/viewparts.h,
// PatcherPart::layersOfBox). Main thread only.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct hashtab;
struct t_jbox;
struct t_jgraphics;
struct t_jsurface;

// A layer (nobox class "boxlayer").
struct t_boxlayer {
  object l_ob;
  symbol* l_name;
  double l_width;  // canvas units, when the image was made
  double l_height;
  double l_zoom;       // the view's zoom at the last start
  double l_imagezoom;  // the zoom the image is made at: the view's, at most 4
  t_jsurface* l_surface;
  t_jgraphics* l_context;  // open between a start that made an image and its end
  int32_t l_invalid;       // 1: the image must be drawn again
};

ZUB_API t_jgraphics* jbox_start_layer(object* box, object* view, symbol* name, double width,
                                      double height);
ZUB_API long jbox_end_layer(object* box, object* view, symbol* name);
ZUB_API long jbox_paint_layer(object* box, object* view, symbol* name, double x, double y);
ZUB_API long jbox_invalidate_layer(object* box, object* view, symbol* name);
ZUB_API long jbox_remove_layer(object* box, object* view, symbol* name);

// Whether the box is drawn selected in the view: 0 in a locked view, while the view's format
// palette targets the box, or when the view has no component for it.
ZUB_API long jbox_is_selected_in_view(object* box, object* view);

namespace zub::ui {

// The largest image a layer makes, in pixels on either side.
constexpr long kMaxLayerPixels = 16384;

// Builds and registers the class once.
void boxlayer_initclass();

// What the exported functions do once the view has found the layer: starting it at a size in
// canvas units for a view's zoom and display scale (a context to draw into, or null when the
// image is still good or none can be made), ending it (0, or -1 without an open context), and
// painting it into a context at a place in canvas units (0, or -1 without an image). A box
// component calls them on its own layers.
t_jgraphics* boxlayer_start(t_boxlayer* layer, double width, double height, double zoom,
                            double scale);
long boxlayer_end(t_boxlayer* layer);
long boxlayer_paint(t_boxlayer* layer, t_jgraphics* g, double x, double y, double scale);

// The layers of one box in one view, by name. The table is made on first use; deleting an
// entry, or the whole table, frees its layers (and so their images and contexts).
class BoxLayerTable {
 public:
  BoxLayerTable() = default;
  ~BoxLayerTable();
  BoxLayerTable(const BoxLayerTable&) = delete;
  BoxLayerTable& operator=(const BoxLayerTable&) = delete;

  // The layer of that name; made (invalid, with no image) when missing and create is set.
  // Null when there is none or none could be made.
  t_boxlayer* getLayer(symbol* name, bool create);
  // -1 without a table, else the table's answer for deleting the entry.
  long removeLayer(symbol* name);
  // -1 when there is no such layer, else 0 once it is marked invalid.
  long invalidateLayer(symbol* name);
  void invalidateAllLayers();
  // Frees every layer.
  void clear();

 private:
  hashtab* table_ = nullptr;
};

// Registers the view's layer messages with the view class.
void boxlayer_addviewmethods(zubclass* viewclass);

}  // namespace zub::ui
