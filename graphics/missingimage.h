// The built-in "Missing Image" picture, shown in place of image data that cannot be decoded.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zub::gfx {

// A new 512 × 512 ARGB image of the picture (each call decodes its own copy).
juce::Image missing_image();

}  // namespace zub::gfx
