// The drawing interface's records and its bridges to the toolkit. Only code that works with the
// toolkit's graphics includes this: contexts, surfaces and patterns are toolkit objects inside,
// and the paint code of views and boxes makes contexts over the toolkit's Graphics.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/types.h"

struct symbol;

// a followed by b, as the toolkit computes it, inline: the fast drawing calls compose the user
// and base transforms on every call.
inline juce::AffineTransform followed_by(const juce::AffineTransform& a,
                                         const juce::AffineTransform& b) {
  return {b.mat00 * a.mat00 + b.mat01 * a.mat10,
          b.mat00 * a.mat01 + b.mat01 * a.mat11,
          b.mat00 * a.mat02 + b.mat01 * a.mat12 + b.mat02,
          b.mat10 * a.mat00 + b.mat11 * a.mat10,
          b.mat10 * a.mat01 + b.mat11 * a.mat11,
          b.mat10 * a.mat02 + b.mat11 * a.mat12 + b.mat12};
}

// A font: a reference count and a toolkit font. A drawing state embeds one as its current font.
struct t_jfont {
  int32_t refcount = 1;
  juce::Font font;
};

// A text layout: the arranged glyphs and the colour they are drawn in.
struct t_jtextlayout {
  juce::GlyphArrangement glyphs;
  t_jrgba color{0.0, 0.0, 0.0, 1.0};
  // Of the font it was laid out with.
  bool underlined = false;
  float ascent = 0.0f;
  float fontheight = 0.0f;
};

// What a context draws into: an image held in memory, or (for a context made over a component's
// toolkit graphics) no image and only those graphics.
struct t_jsurface {
  juce::Image image;
  juce::Graphics* graphics = nullptr;  // made on first need for image surfaces
  bool owns_graphics = false;
  double component_width = 0.0;  // the painted area of a component surface; 0 for images
  double component_height = 0.0;
  double device_offset_x = 0.0;
  double device_offset_y = 0.0;
  int32_t refcount = 1;
  symbol* cache_key = nullptr;                    // set while the surface is shared by file name
  std::unique_ptr<juce::Image::BitmapData> lock;  // the current pixel lock
};

// A pattern: what a context paints with when it does not paint one plain colour. Turned into a
// toolkit fill for the transform and opacity of each painting operation; the fill is kept while
// both stay the same.
struct t_jpattern {
  int32_t refcount = 1;
  juce::AffineTransform matrix;  // user space to pattern space
  int32_t extend = JGRAPHICS_EXTEND_NONE;

  virtual ~t_jpattern() { clearFillType(); }
  virtual int32_t getType() const = 0;
  // The fill for painting through `transform` (the source transform followed by the base
  // transform) at `opacity`; owned by the pattern, valid until its next conversion.
  const juce::FillType& getFillType(const juce::AffineTransform& transform, double opacity);
  void clearFillType() { cached_.reset(); }

 protected:
  t_jpattern() = default;
  virtual juce::FillType makeFill(const juce::AffineTransform& transform) const = 0;
  // Solid fills do not depend on the transform.
  virtual bool usesTransform() const { return true; }

 private:
  std::unique_ptr<juce::FillType> cached_;
  juce::AffineTransform cached_transform_;
  double cached_opacity_ = 1.0;
};

// The line, fill, colour and source settings of a context, pushed by jgraphics_save.
struct t_jgraphics_state {
  struct ColourScale {
    double scale = 1.0;
    double offset = 0.0;
  };

  t_jsurface* surface = nullptr;  // one reference held
  juce::AffineTransform base;
  juce::AffineTransform user;
  juce::AffineTransform inverse_user;
  juce::AffineTransform source_transform;
  ColourScale colour_transform[4];  // red, green, blue, alpha
  int32_t fill_rule = JGRAPHICS_FILL_RULE_WINDING;
  int32_t line_cap = JGRAPHICS_LINE_CAP_BUTT;
  int32_t line_join = JGRAPHICS_LINE_JOIN_MITER;
  double line_width = 1.0;
  int32_t dash_count = 0;
  float* dashes = nullptr;  // owned
  double dash_offset = 0.0;
  t_jfont font;
  t_jpattern* source = nullptr;  // one reference held
  juce::Colour source_colour = juce::Colours::black;

  explicit t_jgraphics_state(t_jsurface* s);
  t_jgraphics_state(const t_jgraphics_state& other);
  ~t_jgraphics_state();
  t_jgraphics_state& operator=(const t_jgraphics_state&) = delete;

  // The toolkit graphics drawing into the current surface (never null once the state exists).
  juce::Graphics& graphics() const { return *surface->graphics; }
  // The user transform followed by the base transform: user space to target space.
  juce::AffineTransform to_target() const { return followed_by(user, base); }
};

// A drawing context.
struct t_jgraphics {
  t_jgraphics_state* state = nullptr;
  juce::Path path;  // device space
  std::vector<t_jgraphics_state*> saved;
  t_jsurface* target = nullptr;  // one reference held
  int32_t refcount = 1;
};

// A path handed out to callers.
struct t_jpath {
  juce::Path path;
};

// Colour bridges: components clamped to 0..1 and rounded to bytes; back as byte / 255.
juce::Colour juce_color_from_doubles(double r, double g, double b, double a);
juce::Colour juce_color_from_jrgba(const t_jrgba* c);
t_jrgba jrgba_from_juce_color(juce::Colour c);
// The toolkit colour of an object's colour attribute (four numbers; missing values as
// atomstojrgba fills them).
juce::Colour object_attr_juce_color(void* obj, const char* attrname);

// Transforms between the toolkit's form and t_jmatrix (coefficients rounded to float).
juce::AffineTransform juce_matrix_from_matrix(const t_jmatrix* m);
void matrix_from_juce_matrix(const juce::AffineTransform& t, t_jmatrix* m);

// A context that draws through a component's toolkit graphics during one paint call: `transform`
// maps the component's coordinates to the graphics, width and height are the painted area.
t_jgraphics* jgraphics_create_internal(juce::Graphics& g, const juce::AffineTransform& transform,
                                       double width, double height);
// The length scale of a transform: the length of the image of a diagonal unit vector.
double jgraphics_scale_factor_from_transform(const juce::AffineTransform& t);

// Surfaces and toolkit images.
t_jsurface* jgraphics_image_surface_create_from_juce_image(const juce::Image& image);
juce::Image jgraphics_image_from_surface(t_jsurface* s);
// Makes sure an image surface has its own toolkit graphics.
void jgraphics_surface_make_graphics(t_jsurface* s);

// The rasteriser works in fixed point with 8 bits of fraction in 32-bit integers: shapes must
// stay within this distance of the target's origin (in target pixels), or they are not drawn.
// No display comes near it.
constexpr float kRasterLimit = 4.0e6f;
// Whether every edge of the target-space rectangle is finite and within the limit.
bool jgraphics_rasterizable(const juce::Rectangle<float>& target_bounds);

// Paths, and the toolkit stroke of a line width, join (0 miter, 1 round, else bevel) and cap
// (0 butt, 1 round, else square).
juce::Path& jgraphics_juce_path_from_path(t_jpath* p);
juce::PathStrokeType jgraphics_stroke_type(double width, int join, int cap);

// Text. Lays text out into the arrangement as jtextlayout_set does (the arrangement is not
// cleared first), and measures a range of it as jtextlayout_measuretext does: the glyphs are of
// one font whose ascent and height are given (the toolkit's own bounding box asks the font of
// every glyph, under a lock each time).
void jtextlayout_arrange(juce::GlyphArrangement& glyphs, const juce::Font& font,
                         const juce::String& text, double x, double y, double width, double height,
                         long justification, long flags);
void jtextlayout_measure(const juce::GlyphArrangement& glyphs, float ascent, float fontheight,
                         long first, long count, long includewhitespace, double* width,
                         double* height, long* numlines);
// Draws the glyphs (of one font, underlined or not) through the transform into the graphics,
// with its current fill. Nothing is drawn when the transform or the glyphs' place is not finite
// or lies far outside anything a display shows: the toolkit's rasteriser cannot take such
// coordinates.
void jgraphics_draw_glyphs(juce::Graphics& g, const juce::GlyphArrangement& glyphs,
                           const juce::AffineTransform& transform, bool underlined);
// Every installed face's full name: the family name, followed by the style unless that is
// "Book" or "Regular".
void getAllAvailableFontNames(juce::StringArray& names);
// Named interface colours as toolkit colours: the on-colour (red, green and blue times 255,
// truncated; alpha as a float), and the off-colour when the colour has one. Colours are left
// as they are for a name that is not a named colour.
void jcolor_getjucecolor(symbol* name, juce::Colour& colour);
void jcolor_getjucecolors(symbol* name, juce::Colour& on, juce::Colour& off);

// Patterns: the gradient's colour at a position, and the toolkit fill of a fill description
// or of a fill dictionary for a rectangle.
struct _fillspec;
struct dictionary;
void jgraphics_filltype_from_fillspec(const _fillspec* fs, double x, double y, double width,
                                      double height, juce::FillType& fill);
void jgraphics_filltype_from_dictionary(dictionary* d, double x, double y, double width,
                                        double height, juce::FillType& fill);
