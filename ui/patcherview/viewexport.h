// Pictures of a patcher view: its patcher, a part of it or one box rendered into a new image
// surface at a chosen zoom, and PNG export of such a picture with its resolution recorded.
// The patcher component renders; this file chooses the zoom, the area and the file. The caller
// owns the surfaces answered and destroys them.
//
// Threads: main thread.
#pragma once

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct t_jsurface;
struct t_patcherview;

// The canvas rectangle (the whole patcher when it has no area) at the zoom; flag1 keeps only
// the selected boxes, flag2 draws without fades. Null without a patcher component or picture.
// The view's zoom is the same afterwards.
ZUB_API t_jsurface* patcherview_dogetimage_ex(t_patcherview* view, t_rect* rect, double zoom,
                                               char flag1, char flag2);
// The picture an export at dpi makes: the zoom is the whole number of times 72 goes into dpi
// (at least 1; a dpi below 1 takes the preference "export_dpi"); the area is rect when it has
// one, else the span of the boxes given, else of the selected boxes, else the whole patcher.
// An area of more than 16,384 pixels a side answers null.
ZUB_API t_jsurface* patcherview_getexportimagesurface_ex(t_patcherview* view, long dpi,
                                                          long count, atom* boxes, t_rect rect,
                                                          char flag1, char flag2);
// Writes the export picture as a PNG file with the dpi recorded: to the file named (a name or
// path), else to the file chosen in the save dialog. An empty patcher is reported and nothing
// is written.
ZUB_API void patcherview_doexportimage(t_patcherview* view, symbol** name, long dpi, t_rect rect);

namespace zub::ui {

// The largest side of an exported picture in pixels.
constexpr double kExportMaxSide = 16384;

// The messages "getimage", "getzoomedimage" and "getboximage".
void patcherview_addexport(zubclass* c);

}  // namespace zub::ui
