// Pictures of a patcher view and their PNG export (see viewexport.h).
#include "ui/patcherview/viewexport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/surface.h"
#include "graphics/toolkit.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/navigation.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/patchercomponent/canvas.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"

namespace {

using zub::ui::PatcherComponent;

// An invalid image, as when no snapshot was made, becomes null, so each picture function here
// reports failure as a null surface.
t_jsurface* ex_surface_of(const juce::Image& image) {
  return image.isValid() ? jgraphics_image_surface_create_from_juce_image(image) : nullptr;
}

// The view's zoom for the length of a scope, set back afterwards.
class ExportZoomScope {
 public:
  // The old zoom is read in the initializer list, before the body changes it; ok_ turns true only
  // when the setter returns 0.
  ExportZoomScope(t_patcherview* v, double zoom) : v_(v), saved_(zub::ui::patcherview_zoomfactor(v)) {
    ok_ = zub::ui::patcherview_setzoomfactor(v, zoom) == 0;
  }
  // Runs on every way out of the scope, also when the new zoom was refused.
  ~ExportZoomScope() { zub::ui::patcherview_setzoomfactor(v_, saved_); }
  ExportZoomScope(const ExportZoomScope&) = delete;
  ExportZoomScope& operator=(const ExportZoomScope&) = delete;
  bool ok() const { return ok_; }

 private:
  t_patcherview* v_;
  double saved_;
  bool ok_ = false;
};

// A dpi below 1 means the "export_dpi" preference. Applying this twice, as the export path does,
// leaves a positive value unchanged.
long ex_export_dpi(long dpi) {
  return dpi < 1 ? zub::hook(&zub::AppServices::preference_long)("export_dpi") : dpi;
}

t_jsurface* pv_getimage(t_patcherview* v, t_rect* rect) {
  return patcherview_dogetimage_ex(v, rect, 1.0, 0, 0);
}

void* pv_getzoomedimage(t_patcherview* v, t_rect* rect, double zoom) {
  return patcherview_dogetimage_ex(v, rect, zoom, 0, 0);
}

// Rounds halves up; the tiny extra term lifts a product that fell just short of a half. 10.5 gives
// 11, and 10.49 gives 10.
int ex_box_coord(double x) { return int(std::floor(x + 0.5 + 1.5e-8)); }

// Only the size of rect is used, in unzoomed units: 100 by 20 asks for a picture of 400 by 80
// pixels. The position comes from the box's component.
t_jsurface* pv_getboximage(t_patcherview* v, t_jbox* box, t_rect* rect) {
  auto* pc = v ? dynamic_cast<PatcherComponent*>(v->v_patchercomponent) : nullptr;
  if (!pc || !box || !rect) return nullptr;
  constexpr double kBoxZoom = 4.0;
  // Written so that a size that is not a number is refused too.
  if (!(rect->width > 0 && rect->width * kBoxZoom <= zub::ui::kExportMaxSide) ||
      !(rect->height > 0 && rect->height * kBoxZoom <= zub::ui::kExportMaxSide))
    return nullptr;
  juce::Viewport* port = pc->getViewport();
  // Kept before the zoom changes and put back only after the zoom scope has closed, so that
  // restoring the zoom cannot undo it.
  const juce::Point<int> scroll = port ? port->getViewPosition() : juce::Point<int>();
  juce::Image image;
  {
    const ExportZoomScope zoom(v, kBoxZoom);
    auto* bc = dynamic_cast<zub::ui::BoxComponent*>(pc->boxComponentFromBox(box));
    if (zoom.ok() && bc) {
      const int m = bc->getMarginForScreen();
      // Starting at the margin on both axes leaves the component's border out of the picture.
      const juce::Rectangle<int> area(m, m, ex_box_coord(kBoxZoom * rect->width),
                                      ex_box_coord(kBoxZoom * rect->height));
      // The box draws unselected.
      long ac = 0;
      atom* av = nullptr;
      // The selection is copied out, emptied for the snapshot and set again; the array is ours to
      // free after that.
      pc->getSelectedBoxes(&ac, &av);
      pc->setSelectedBoxes(0, nullptr);
      // The false keeps the full area even where it reaches past the component's bounds; the scale
      // stays 1 because the view's zoom already enlarges the box.
      if (!area.isEmpty()) image = bc->createComponentSnapshot(area, false, 1.0f);
      pc->setSelectedBoxes(ac, av);
      if (av) sysmem_freeptr(av);
    }
  }
  if (port) port->setViewPosition(scroll);
  return ex_surface_of(image);
}

}  // namespace

// The snapshot is taken inside the zoom scope and turned into a surface after it, when the view is
// back at its own zoom. Null means no patcher component, a refused zoom or no image.
t_jsurface* patcherview_dogetimage_ex(t_patcherview* view, t_rect* rect, double zoom, char flag1,
                                      char flag2) {
  auto* pc = view ? dynamic_cast<PatcherComponent*>(view->v_patchercomponent) : nullptr;
  if (!pc) return nullptr;
  juce::Image image;
  {
    const ExportZoomScope scope(view, zoom);
    if (scope.ok()) image = pc->createPatcherSnapshot(rect, flag1 != 0, flag2 != 0);
  }
  return ex_surface_of(image);
}

// Picks the area in order: a rect with positive size, then the span of the given boxes, then that
// of the selected boxes. With none of these, the rect goes on as it came.
t_jsurface* patcherview_getexportimagesurface_ex(t_patcherview* view, long dpi, long count,
                                                 atom* boxes, t_rect rect, char flag1,
                                                 char flag2) {
  if (!view || !view->v_patcher) return nullptr;
  dpi = ex_export_dpi(dpi);
  // Below 72 dpi the picture stays at full size rather than vanishing.
  const double zoom = double(std::max(1L, dpi / 72));
  t_rect area = rect;
  if (!(rect.width > 0 && rect.height > 0)) {
    if (count > 0 && boxes) {
      jpatcher_boxspan(view->v_patcher, &view->v_ob, count, boxes, &area);
      // Boxes named by the caller override the caller's flag1; the selection branch leaves it
      // alone.
      flag1 = 0;
    } else {
      long ac = 0;
      atom* av = nullptr;
      object_attr_getvalueof(view, gensym("selectedboxes"), &ac, &av);
      if (ac > 0 && av) jpatcher_boxspan(view->v_patcher, &view->v_ob, ac, av, &area);
      if (av) sysmem_freeptr(av);
    }
  }
  // Too large, or not numbers: no picture.
  if (!(area.width * zoom <= zub::ui::kExportMaxSide) ||
      !(area.height * zoom <= zub::ui::kExportMaxSide) || !std::isfinite(area.x) ||
      !std::isfinite(area.y))
    return nullptr;
  return patcherview_dogetimage_ex(view, &area, zoom, flag1, flag2);
}

void patcherview_doexportimage(t_patcherview* view, symbol** name, long dpi, t_rect rect) {
  if (!view || !view->v_patcher) return;
  t_jpatcher* p = view->v_patcher;
  dpi = ex_export_dpi(dpi);
  if (!jpatcher_get_firstobject(p)) {
    post("export image: nothing to do since patcher is empty");
    return;
  }
  // Made before any dialog opens, so a failed picture ends the export without asking for a file.
  // With no boxes passed, an empty rect falls back to the selection.
  t_jsurface* surface = patcherview_getexportimagesurface_ex(view, dpi, 0, nullptr, rect, 0, 0);
  if (!surface) return;
  dialog_setkey(zub::fourcc("expi"));
  uint32_t types[1] = {zub::fourcc("PNG ")};
  uint32_t chosen = 0;
  char filename[512] = {};
  int16_t path = 0;
  bool go = false;
  if (name && *name && (*name)->name[0]) {
    char given[512] = {};
    // Copies at most 511 characters; the zeroed array supplies the terminator.
    std::strncpy(given, (*name)->name, sizeof given - 1);
    // A given name that does not resolve ends the export unwritten; the dialog is not used as a
    // fallback.
    go = path_frompotentialpathname(given, &path, filename) == 0;
  } else {
    symbol* title = jpatcher_get_name(p);
    std::snprintf(filename, sizeof filename, "%s.png", title ? title->name : "");
    // The dialog starts from the patcher's own path and title, and path and filename then carry
    // the choice to the writer.
    path = int16_t(p->p_path);
    go = saveasdialog_extended(filename, &path, &chosen, types, 1) == 0;
  }
  if (go && filename[0]) jgraphics_image_surface_writepng(surface, filename, path, dpi);
  // Reached after a cancelled dialog or an unresolved name too, so the surface is released either
  // way.
  jgraphics_surface_destroy(surface);
}

namespace zub::ui {

void patcherview_addexport(zubclass* c) {
  zub::add_direct<&pv_getimage>(c, "getimage");
  // The zoom travels as a double: callers reach it by its exact signature (zub::invoke).
  class_addmethod(c, zub::to_method(&pv_getzoomedimage), "getzoomedimage", ATYPE_CANT, 0);
  zub::add_direct<&pv_getboximage>(c, "getboximage");
}

}  // namespace zub::ui
