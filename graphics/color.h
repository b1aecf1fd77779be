// Colours: the t_jrgba record of four doubles and the small colour toolbox of the plug-in API.
// Every colour crosses to the toolkit as four bytes (each component clamped to 0..1, times 255,
// rounded as jgraphics_round) and comes back as byte / 255, so a colour survives a round trip
// only to 8 bits. The toolbox functions are the toolkit's own colour operations.
#pragma once

#include "graphics/types.h"

ZUB_API void jrgba_set(t_jrgba* c, double red, double green, double blue, double alpha);
// Copies; nothing when either is null.
ZUB_API void jrgba_copy(t_jrgba* dest, const t_jrgba* src);
// 1 when all four components are exactly equal; 0 otherwise or when either is null.
ZUB_API long jrgba_compare(const t_jrgba* a, const t_jrgba* b);
// Clamps each component to 0..1 in place.
ZUB_API void jgraphics_clip_rgba(t_jrgba* c);

// In place: a positive amount makes the colour brighter, any other darker by -amount.
ZUB_API void jgraphics_jrgba_set_brightness(t_jrgba* c, double amount);
ZUB_API t_jrgba jgraphics_jrgba_brighter(const t_jrgba* c, double amount);
ZUB_API t_jrgba jgraphics_jrgba_darker(const t_jrgba* c, double amount);
// A colour that stands out against the colour.
ZUB_API t_jrgba jgraphics_jrgba_contrasting(const t_jrgba* c, double amount);
// A colour that stands out against both colours.
ZUB_API t_jrgba jgraphics_jrgba_contrastwith(const t_jrgba* c1, const t_jrgba* c2);
// `over` composited on `under` with over's alpha.
ZUB_API t_jrgba jgraphics_jrgba_overlay(const t_jrgba* under, const t_jrgba* over);
// From c1 (proportion 0) to c2 (proportion 1).
ZUB_API t_jrgba jgraphics_jrgba_interpolate(const t_jrgba* c1, const t_jrgba* c2,
                                            double proportion);
// Hue, saturation and brightness, each 0..1; pointers may be null.
ZUB_API void jgraphics_jrgba_gethsb(const t_jrgba* c, double* h, double* s, double* b);
ZUB_API t_jrgba jgraphics_jrgba_fromhsb(double h, double s, double b, double a);
