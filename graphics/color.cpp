/*
 * Implements the colour toolbox by a detour through the toolkit: a record becomes a byte colour,
 * one toolkit operation runs on it, and the result is turned back into doubles. Setting, copying,
 * comparing and clipping stay in doubles and so lose no precision. object_attr_juce_color enters
 * the same conversion from an object's attribute instead of a record.
 */
#include "graphics/color.h"

#include <algorithm>

#include "graphics/rounding.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"

namespace {

juce::uint8 to_byte(double v) {
  v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;  // NaN passes both tests and rounds to LONG_MIN
  long b = zub::gfx::round_biased(v * 255.0);
  // A negative result, as from NaN, becomes 0 here instead of wrapping in the cast.
  return juce::uint8(b < 0 ? 0 : b > 255 ? 255 : b);
}

// The toolkit's brighter and darker take an amount of 0 or more; anything else would push the
// components out of their bytes.
float amount_of(double amount) {
  // The comparison is false for NaN, which therefore gives 0, and the cap keeps a huge double
  // within the range of a float.
  return amount > 0.0 ? float(std::min(amount, 1e30)) : 0.0f;
}

// A null record counts as opaque black, so the toolbox functions built on this accept null.
juce::Colour colour_of(const t_jrgba* c) {
  return c ? juce_color_from_jrgba(c) : juce::Colour(juce::uint8(0), 0, 0, juce::uint8(255));
}

}  // namespace

juce::Colour juce_color_from_doubles(double r, double g, double b, double a) {
  return juce::Colour(to_byte(r), to_byte(g), to_byte(b), to_byte(a));
}

juce::Colour juce_color_from_jrgba(const t_jrgba* c) {
  return juce_color_from_doubles(c->red, c->green, c->blue, c->alpha);
}

t_jrgba jrgba_from_juce_color(juce::Colour c) {
  return {c.getRed() / 255.0, c.getGreen() / 255.0, c.getBlue() / 255.0, c.getAlpha() / 255.0};
}

juce::Colour object_attr_juce_color(void* obj, const char* attrname) {
  double v[4] = {0.0, 0.0, 0.0, 1.0};
  long n = obj && attrname ? object_attr_getdouble_array(obj, gensym(attrname), 4, v) : 0;
  // Components the attribute did not deliver are reset: n = 2 keeps red and green, sets blue to 0
  // and alpha to 1. A negative n resets all four.
  for (long i = n < 0 ? 0 : n; i < 3; ++i) v[i] = 0.0;
  if (n < 4) v[3] = 1.0;
  return juce_color_from_doubles(v[0], v[1], v[2], v[3]);
}

void jrgba_set(t_jrgba* c, double red, double green, double blue, double alpha) {
  if (!c) return;
  *c = {red, green, blue, alpha};
}

void jrgba_copy(t_jrgba* dest, const t_jrgba* src) {
  if (dest && src) *dest = *src;
}

long jrgba_compare(const t_jrgba* a, const t_jrgba* b) {
  if (!a || !b) return 0;
  // Exact comparison: a colour that has been through the toolkit may differ from its source, and a
  // NaN component is unequal even to itself.
  return a->red == b->red && a->green == b->green && a->blue == b->blue && a->alpha == b->alpha;
}

void jgraphics_clip_rgba(t_jrgba* c) {
  if (!c) return;
  for (double* v : {&c->red, &c->green, &c->blue, &c->alpha}) *v = juce::jlimit(0.0, 1.0, *v);
}

void jgraphics_jrgba_set_brightness(t_jrgba* c, double amount) {
  if (!c) return;
  // An amount of 0 takes the darker branch with 0, yet the record is still rewritten with
  // components that are multiples of 1/255.
  juce::Colour k = juce_color_from_jrgba(c);
  *c = jrgba_from_juce_color(amount > 0.0 ? k.brighter(amount_of(amount))
                                          : k.darker(amount_of(-amount)));
}

t_jrgba jgraphics_jrgba_brighter(const t_jrgba* c, double amount) {
  return jrgba_from_juce_color(colour_of(c).brighter(amount_of(amount)));
}

t_jrgba jgraphics_jrgba_darker(const t_jrgba* c, double amount) {
  return jrgba_from_juce_color(colour_of(c).darker(amount_of(amount)));
}

t_jrgba jgraphics_jrgba_contrasting(const t_jrgba* c, double amount) {
  return jrgba_from_juce_color(colour_of(c).contrasting(float(amount)));
}

t_jrgba jgraphics_jrgba_contrastwith(const t_jrgba* c1, const t_jrgba* c2) {
  return jrgba_from_juce_color(juce::Colour::contrasting(colour_of(c1), colour_of(c2)));
}

t_jrgba jgraphics_jrgba_overlay(const t_jrgba* under, const t_jrgba* over) {
  return jrgba_from_juce_color(colour_of(under).overlaidWith(colour_of(over)));
}

t_jrgba jgraphics_jrgba_interpolate(const t_jrgba* c1, const t_jrgba* c2, double proportion) {
  return jrgba_from_juce_color(colour_of(c1).interpolatedWith(colour_of(c2), float(proportion)));
}

void jgraphics_jrgba_gethsb(const t_jrgba* c, double* h, double* s, double* b) {
  // The toolkit writes floats through references, so locals stand between it and the caller's
  // optional double pointers.
  float fh = 0.0f, fs = 0.0f, fb = 0.0f;
  colour_of(c).getHSB(fh, fs, fb);
  if (h) *h = fh;
  if (s) *s = fs;
  if (b) *b = fb;
}

t_jrgba jgraphics_jrgba_fromhsb(double h, double s, double b, double a) {
  // The toolkit's HSV value is the same quantity as the brightness from jgraphics_jrgba_gethsb, so
  // this reverses that call to within byte precision, with alpha given separately.
  return jrgba_from_juce_color(juce::Colour::fromHSV(float(h), float(s), float(b), float(a)));
}
