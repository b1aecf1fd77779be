// Records of the drawing interface that callers see: colours, points, rectangles, matrices and
// path elements, and the opaque handles of contexts, surfaces, patterns and paths. Plain data,
// no toolkit types: every subsystem and plug-in may include this.
#pragma once

#include <cstdint>

#include "kernel/api.h"

// A colour: four doubles, nominally 0..1 (alpha 1 is opaque). Values outside 0..1 may be
// stored; they are clamped only when a colour goes to the toolkit.
struct t_jrgba {
  double red;
  double green;
  double blue;
  double alpha;
};

// A colour of 16-bit components (0..65535): the legacy box colours and the pen drawing calls.
struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

struct t_pt {
  double x;
  double y;
};

struct t_rect {
  double x;
  double y;
  double width;
  double height;
};

struct t_size {
  double width;
  double height;
};

// A 2-D affine matrix: x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0.
struct t_jmatrix {
  double xx;
  double yx;
  double xy;
  double yy;
  double x0;
  double y0;
};

// One element of a path as jgraphics_path_getpathelems hands it out; points an element does
// not use are 0.
enum e_jgraphics_path_elem : int32_t {
  JGRAPHICS_PATH_MOVETO = 0,
  JGRAPHICS_PATH_LINETO = 1,
  JGRAPHICS_PATH_QUADTO = 2,
  JGRAPHICS_PATH_CUBICTO = 3,
  JGRAPHICS_PATH_CLOSE = 4,
};

struct t_jgraphics_pathelem {
  float x1, y1;
  float x2, y2;
  float x3, y3;
  int32_t type;
};

// Pixel formats of image surfaces: any other value makes a single-channel (alpha) surface.
enum e_jgraphics_format : int32_t {
  JGRAPHICS_FORMAT_ARGB32 = 0,
  JGRAPHICS_FORMAT_RGB24 = 1,
  JGRAPHICS_FORMAT_A8 = 2,
};

// Encodings of jgraphics_write_image_surface_to_filedata.
enum e_jgraphics_fileformat : int32_t {
  JGRAPHICS_FILEFORMAT_PNG = 0,
  JGRAPHICS_FILEFORMAT_JPEG = 1,
};

// Line and fill settings of a context.
enum e_jgraphics_line_cap : int32_t {
  JGRAPHICS_LINE_CAP_BUTT = 0,
  JGRAPHICS_LINE_CAP_ROUND = 1,
  JGRAPHICS_LINE_CAP_SQUARE = 2,
};
enum e_jgraphics_line_join : int32_t {
  JGRAPHICS_LINE_JOIN_MITER = 0,
  JGRAPHICS_LINE_JOIN_ROUND = 1,
  JGRAPHICS_LINE_JOIN_BEVEL = 2,
};
enum e_jgraphics_fill_rule : int32_t {
  JGRAPHICS_FILL_RULE_WINDING = 0,
  JGRAPHICS_FILL_RULE_EVEN_ODD = 1,
};

// Pattern kinds and extend modes.
enum e_jgraphics_pattern_type : int32_t {
  JGRAPHICS_PATTERN_TYPE_SOLID = 0,
  JGRAPHICS_PATTERN_TYPE_SURFACE = 1,
  JGRAPHICS_PATTERN_TYPE_LINEAR = 2,
  JGRAPHICS_PATTERN_TYPE_RADIAL = 3,
};
enum e_jgraphics_extend : int32_t {
  JGRAPHICS_EXTEND_NONE = 0,
  JGRAPHICS_EXTEND_REPEAT = 1,
  JGRAPHICS_EXTEND_REFLECT = 2,
  JGRAPHICS_EXTEND_PAD = 3,
};

// Font measurements, written by jfont_extents and jgraphics_font_extents. The two advances are
// always 0.
struct t_jgraphics_font_extents {
  double ascent;
  double descent;
  double height;  // ascent plus descent: the toolkit font height
  double maxxadvance;
  double maxyadvance;
};

// Font slant and weight.
enum e_jgraphics_font_slant : int32_t {
  JGRAPHICS_FONT_SLANT_NORMAL = 0,
  JGRAPHICS_FONT_SLANT_ITALIC = 1,
};
enum e_jgraphics_font_weight : int32_t {
  JGRAPHICS_FONT_WEIGHT_NORMAL = 0,
  JGRAPHICS_FONT_WEIGHT_BOLD = 1,
};

// Justification of a text layout (they add: 36 centres both ways).
enum e_jgraphics_text_justification : int32_t {
  JGRAPHICS_TEXT_JUSTIFICATION_LEFT = 1,
  JGRAPHICS_TEXT_JUSTIFICATION_RIGHT = 2,
  JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED = 4,
  JGRAPHICS_TEXT_JUSTIFICATION_TOP = 8,
  JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM = 16,
  JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED = 32,
  JGRAPHICS_TEXT_JUSTIFICATION_HJUSTIFIED = 64,
  JGRAPHICS_TEXT_JUSTIFICATION_CENTERED = 36,
};
// Layout flags: one line cut to the width, with an ellipsis where it is cut (with the first).
enum e_jgraphics_textlayout_flags : int32_t {
  JGRAPHICS_TEXTLAYOUT_NOWRAP = 1,
  JGRAPHICS_TEXTLAYOUT_USEELLIPSIS = 3,
};

// Opaque handles. Contexts, surfaces and patterns are reference-counted: the creator holds the
// first reference, "_reference" adds one, "_destroy" drops one (and accepts null).
struct t_jgraphics;
struct t_jsurface;
struct t_jpattern;
struct t_jpath;
struct t_jfont;
struct t_jtextlayout;

// Releases the caller's pixel memory of a surface made over it, when the surface goes.
typedef void (*t_jsurface_release)(void* arg);
