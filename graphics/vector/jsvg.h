// Vector drawings: a `t_jsvg` holds one toolkit drawable parsed from SVG text. Drawings are drawn
// at their natural size through a context's transforms or fitted into a rectangle, measured,
// shared through a cache of named files, and recoloured through a remapper that makes
// recoloured copies.
//
// SVG is outside data, so the text is checked before the toolkit sees it: at most 32 MB,
// well-formed XML (the toolkit's reader is not made for broken text) with element nesting at
// most 256 deep and at most 50,000 elements, no document type declaration (its entities could expand without
// bound), images only from embedded data of at most 16384 x 16384 pixels (the toolkit would
// read any linked file and scale an image to any stated size), and no reference cycles between
// elements.
#pragma once

#include <cstdint>

#include "graphics/types.h"

struct symbol;
struct t_jsvg;
struct t_jsvg_remap;

ZUB_API t_jsvg* jsvg_create_from_file(const char* filename, int16_t path);
ZUB_API t_jsvg* jsvg_create_from_xmlstring(const char* xml);
// The bundle resource of type "svg" of that name.
ZUB_API t_jsvg* jsvg_create_from_resource(const void* bundle, const char* name);
// The shared drawing of a file found on the search path, read once per process; `*out` is left
// as it is when the file is not found or not readable. Cached drawings must not be destroyed.
ZUB_API void jsvg_load_cached(symbol* name, t_jsvg** out);
// The natural size: the drawing's right and bottom edges (0 0 without a drawing).
ZUB_API void jsvg_get_size(t_jsvg* svg, double* width, double* height);
ZUB_API void jsvg_destroy(t_jsvg* svg);
// At natural size through the context's transforms.
ZUB_API void jsvg_render(t_jsvg* svg, t_jgraphics* g);
// Fitted into the rectangle keeping its proportions, centred; `flags` is not used.
ZUB_API void jgraphics_draw_jsvg(t_jgraphics* g, t_jsvg* svg, t_rect* r, long flags,
                                 double opacity);
ZUB_API t_jsvg_remap* jsvg_remap_create(t_jsvg* svg);
ZUB_API void jsvg_remap_addcolor(t_jsvg_remap* r, t_jrgba* from, t_jrgba* to);
// A recoloured copy of the drawing into `*out`, which the caller destroys.
ZUB_API void jsvg_remap_perform(t_jsvg_remap* r, t_jsvg** out);
ZUB_API void jsvg_remap_destroy(t_jsvg_remap* r);

#include <cstddef>

#include <memory>

namespace juce {
class Drawable;
class XmlElement;
}

// The drawable of the cached drawing of a file (borrowed); `*out` is left as it is when none.
void jsvg_load_drawable(symbol* name, juce::Drawable** out);

namespace zub::gfx {

constexpr size_t kSvgMaxTextBytes = size_t(32) << 20;
constexpr int kSvgMaxDepth = 256;
constexpr int kSvgMaxImageSide = 16384;
// The toolkit's reader looks references up by walking the whole tree each time: documents are
// held to a size where that stays quick.
constexpr long kSvgMaxElements = 50000;

// The drawable of SVG text after the checks above; null when the text is refused, is not XML
// or makes no drawable.
juce::Drawable* svg_drawable_from_text(const char* text, size_t size);
// The checked and sanitised document of the text; null when refused or not XML.
std::unique_ptr<juce::XmlElement> svg_parse_checked(const char* text, size_t size);
// Whether the text is well-formed XML (valid UTF-8, one root, tags closed in order, quoted
// attributes, real references, no declarations) nested at most kSvgMaxDepth deep.
bool svg_text_acceptable(const char* text, size_t size);
// The number of files jsvg_load_cached has read (tests).
long jsvg_cache_reads();
// The drawable of a record (tests, benchmarks).
juce::Drawable* jsvg_drawable(t_jsvg* svg);

}  // namespace zub::gfx
