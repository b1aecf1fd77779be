// Reading and writing image file data: PNG, JPEG and GIF in, PNG and JPEG out. The readers give
// the same images as the toolkit's decoders (ARGB premultiplied for PNGs with alpha or a
// transparent colour, RGB otherwise) but stop cleanly on bad data, and refuse an image whose
// header asks for more pixels than the budget before anything is allocated for it.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace zub::gfx {

// The largest number of pixels a decoded image may have (16384 × 16384 unless set).
int64_t image_pixel_budget();
void set_image_pixel_budget(int64_t pixels);

// Decodes image file data (format from the content); a null image when it cannot.
juce::Image decode_image(const void* data, size_t size);

// Encodes as PNG: 8 bits per channel, RGBA for images with alpha (single-channel images as
// white with that alpha), RGB otherwise; dots per inch above 0 add a pHYs chunk.
bool encode_png(const juce::Image& image, long dpi, juce::MemoryOutputStream& out);
// Encodes as JPEG at the quality (0..1; below 0 the toolkit's default), alpha dropped.
bool encode_jpeg(const juce::Image& image, float quality, juce::MemoryOutputStream& out);

// Inserts a pHYs chunk (pixels per metre, both directions) after the IHDR chunk of PNG data.
bool png_insert_phys(juce::MemoryBlock& png, uint32_t pixels_per_metre);

// Premultiplies rows of 4-byte pixels (alpha the fourth byte) in place.
void premultiply_rows(uint8_t* data, long width, long height, long rowbytes);

}  // namespace zub::gfx
