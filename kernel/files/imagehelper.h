// Entry points of the optional image helper: a component loaded at run time that reads images in
// formats the drawing layer does not handle itself, and writes a memory block to a temporary file
// for such a reader. The helper publishes each function by binding a symbol of the entry point's
// name to it (the symbol's thing); each entry point forwards its arguments to the function bound
// now, or answers its fixed failure value when none is.
//
// The binding is read at every call, never cached: a helper that unloads and unbinds its
// functions must not leave a stale pointer behind.
#pragma once

#include <cstdint>

#include "kernel/api.h"

// Failure value -1.
ZUB_API long qtimage_open(const char* name, int16_t path, void* arg1, void* arg2);
ZUB_API long qtimage_getrect(const char* name, int16_t path, void* arg1, void* arg2);
// Failure value null.
ZUB_API void* qti_extra_new(void);
// The rest: failure value 0. The options record is the helper's own.
ZUB_API long qti_extra_free(void* extra);
ZUB_API long qti_extra_pixelformat_get(void* extra, void* value);
ZUB_API long qti_extra_pixelformat_set(void* extra, void* value);
ZUB_API long qti_extra_matrix_get(void* extra, void* value);
ZUB_API long qti_extra_matrix_set(void* extra, void* value);
ZUB_API long qti_extra_rect_get(void* extra, void* value);
ZUB_API long qti_extra_rect_set(void* extra, void* value);
ZUB_API long qti_extra_scalemode_get(void* extra, void* value);
ZUB_API long qti_extra_scalemode_set(void* extra, void* value);
ZUB_API long qti_extra_time_get(void* extra, void* value);
ZUB_API long qti_extra_time_set(void* extra, void* value);
ZUB_API long qti_extra_flags_get(void* extra, void* value);
ZUB_API long qti_extra_flags_set(void* extra, void* value);
ZUB_API long handle2tempfile(char** handle, long size, char* outname, int16_t* outpath);

namespace zub {
// Whether a helper has published "qtimage_image_surface_create_from_qtfile" (asked by the drawing
// layer before it falls back to the file-type flags).
bool imagehelper_makes_surfaces();
}  // namespace zub
