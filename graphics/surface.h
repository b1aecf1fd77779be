// Image surfaces: what a context draws into. An image held in memory (made empty, read from a
// file, from file data or base64 text, from a bundle resource, or laid over pixel memory the
// caller owns), or, for a context made by a component's paint code, a surface without an image
// that only carries the component's toolkit graphics. Surfaces are reference-counted; file
// reads of the same name and folder can share one decoded surface.
#pragma once

#include <cstdint>

#include "graphics/types.h"

struct atom;

// A new cleared image; a width or height of 0 or below becomes 1. Null for an image beyond the
// pixel budget.
ZUB_API t_jsurface* jgraphics_image_surface_create(int format, long width, long height);
// A surface over the caller's pixels (no copy): 4 bytes per pixel (3 for RGB), rows `rowbytes`
// apart. The memory must stay valid until the surface goes; then `release(arg)` is called.
ZUB_API t_jsurface* jgraphics_image_surface_create_for_data(unsigned char* data, int format,
                                                            long width, long height, long rowbytes,
                                                            t_jsurface_release release, void* arg);
// The same after premultiplying the caller's ARGB pixels in place.
ZUB_API t_jsurface* jgraphics_image_surface_create_for_data_premult(unsigned char* data, int format,
                                                                    long width, long height,
                                                                    long rowbytes,
                                                                    t_jsurface_release release,
                                                                    void* arg);
// The surface of a file, decoded once and shared while anyone holds it.
ZUB_API t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, int16_t path);
// Decodes an image file (PNG, JPEG, GIF; then the optional movie-image importer, then the
// matrix family's movie object); null for path id 0 or a file nothing can read.
ZUB_API t_jsurface* jgraphics_image_surface_create_from_file(const char* filename, int16_t path);
// Decodes image file data in memory; null when it is not an image.
ZUB_API t_jsurface* jgraphics_image_surface_create_from_filedata(const void* data, long size);
// Reads a "png" or "jpg" resource of the bundle.
ZUB_API t_jsurface* jgraphics_image_surface_create_from_resource(const void* bundle,
                                                                 const char* name);
// Reads a bundle resource's bytes, trying each type symbol in turn, then no type: a new block
// (sysmem) and its size in the out-pointers; nothing when not found. Always 0.
ZUB_API long jgraphics_get_resource_data(const void* bundle, const char* name, long ntypes,
                                         atom* types, void** data, long* datasize);

ZUB_API t_jsurface* jgraphics_surface_reference(t_jsurface* s);
ZUB_API void jgraphics_surface_destroy(t_jsurface* s);
ZUB_API long jgraphics_image_surface_get_width(t_jsurface* s);
ZUB_API long jgraphics_image_surface_get_height(t_jsurface* s);
ZUB_API void jgraphics_image_surface_set_pixel(t_jsurface* s, long x, long y, double r, double g,
                                               double b, double a);
ZUB_API void jgraphics_image_surface_get_pixel(t_jsurface* s, long x, long y, t_jrgba* color);
// Moves a rectangle of pixels by (dx, dy); with a path pointer, also answers the area the move
// leaves stale (a new path the caller destroys).
ZUB_API void jgraphics_image_surface_scroll(t_jsurface* s, long x, long y, long width, long height,
                                            long dx, long dy, t_jpath** path);
// Locks a rectangle of pixels: its first pixel, with the strides where pointers are given;
// null without an image or for a rectangle not inside the image. One lock per surface: a new
// lock releases the previous one.
ZUB_API unsigned char* jgraphics_image_surface_lockpixels(t_jsurface* s, long x, long y, long width,
                                                          long height, long* linestride,
                                                          long* pixelstride);
ZUB_API const unsigned char* jgraphics_image_surface_lockpixels_readonly(
    t_jsurface* s, long x, long y, long width, long height, long* linestride, long* pixelstride);
ZUB_API void jgraphics_image_surface_unlockpixels(t_jsurface* s, unsigned char* data);
ZUB_API void jgraphics_image_surface_unlockpixels_readonly(t_jsurface* s,
                                                           const unsigned char* data);
// Sets the rectangle to transparent black.
ZUB_API void jgraphics_image_surface_clear(t_jsurface* s, long x, long y, long width, long height);
// Stores the offset and moves the surface's graphics origin by the rounded change.
ZUB_API void jgraphics_surface_set_device_offset(t_jsurface* s, double x, double y);
ZUB_API void jgraphics_surface_get_device_offset(t_jsurface* s, double* x, double* y);
// Encodes into a new block (type 0 PNG, 1 JPEG; other types a block of 0 bytes).
ZUB_API void jgraphics_write_image_surface_to_filedata(t_jsurface* s, long type, void** data,
                                                       long* size);
// Write files; 0 or -1. The PNG carries the resolution when dpi is above 0.
ZUB_API long jgraphics_image_surface_writepng(t_jsurface* s, const char* filename, int16_t path,
                                              long dpi);
ZUB_API long jgraphics_image_surface_writejpeg(t_jsurface* s, const char* filename, int16_t path);
// Draws the source part of the image scaled into the destination rectangle of the context, at
// the alpha of the context's source colour.
ZUB_API void jgraphics_image_surface_draw(t_jgraphics* g, t_jsurface* s, t_rect srcRect,
                                          t_rect destRect);
// Draws the whole image unscaled at the context's origin.
ZUB_API void jgraphics_image_surface_draw_fast(t_jgraphics* g, t_jsurface* s);

// Used inside the system.
// Base64 image data (no line breaks); undecodable image data gives the built-in "Missing
// Image" picture, text that is not base64 gives null.
t_jsurface* jgraphics_image_surface_create_from_base64(const char* text, long length);
// Encodes as jgraphics_write_image_surface_to_filedata, then as base64 text (a new block).
void jgraphics_write_image_surface_to_base64(t_jsurface* s, long type, char** text, long* length);
// Nonzero when the file can be read as an image.
long jgraphics_image_file_supported(const char* filename);
t_jsurface* jgraphics_image_surface_create_from_qtfile(const char* filename, int16_t path);
t_jsurface* jgraphics_image_surface_create_from_kyv_movie(const char* fullpath);
unsigned char* jgraphics_image_surface_lockpixels_imp(t_jsurface* s, long x, long y, long width,
                                                      long height, long* linestride,
                                                      long* pixelstride, bool readonly);
void jgraphics_image_surface_unlockpixels_imp(t_jsurface* s);
