/*
 * Moves colours and fonts between object attributes and typed records. Colours travel as atoms in
 * red, green, blue, alpha order; the setters either redirect to another attribute or write the
 * record into the object at the attribute's offset. The font helpers split the "fontface" number
 * into weight and slant, which jbox_createfont joins with the name and size from the font hooks.
 * Named colours come from a lookup hook, and a fixed list of image file types is handed out by
 * pointer.
 */
#include "graphics/colorattr.h"

#include <algorithm>

#include "graphics/font.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace {

// The component of the atom list, or the value a missing one takes.
double component(long count, const atom* atoms, long i, double missing) {
  return i < count && atoms ? double(atom_getfloat(atoms + i)) : missing;
}

// The first character lands in the highest byte: "JPEG" gives 0x4A504547. The array reference of
// five (four characters and the terminator) makes a literal of another length fail to compile.
constexpr uint32_t fourcc(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
         uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// Not const because jgraphics_getfiletypes hands out a plain pointer to this one array, which all
// its callers share.
uint32_t kImageFileTypes[] = {
    fourcc("MooV"), fourcc("sooV"), fourcc("TVex"), fourcc("MPG "), fourcc("MPEG"), fourcc("VfW "),
    fourcc("dvc!"), fourcc("FLI "), fourcc("GIFf"), fourcc("BINA"), fourcc("qmed"), fourcc("Cach"),
    fourcc("SWFL"), fourcc("RTSP"), fourcc("SDP "), fourcc("SwaT"), fourcc(".SMI"), fourcc("JPEG"),
    fourcc("3DMF"), fourcc("MPGv"), fourcc("MPGx"), fourcc("BMP "), fourcc("8BPS"), fourcc("PNGf"),
    fourcc("PNG "), fourcc("qdgx"), fourcc("qtif"), fourcc("SGI "), fourcc("TPIC"), fourcc("TIFF"),
    fourcc("FLI "), fourcc("PICS"), fourcc("PICT"), fourcc("svg "),
};
// Counts entries, not distinct types: "FLI " is listed twice.
static_assert(sizeof kImageFileTypes / sizeof kImageFileTypes[0] == 34);

juce::Colour colour_from_named(const t_jrgba& c) {
  // Components as bytes by truncation, alpha as a float: how named colours always crossed.
  auto byte = [](double v) { return juce::uint8(int(std::clamp(v, 0.0, 1.0) * 255.0)); };
  // Truncation makes 0.999 the byte 254, where juce_color_from_jrgba rounds to 255, so the two
  // conversions are not interchangeable.
  return juce::Colour(byte(c.red), byte(c.green), byte(c.blue),
                      float(std::clamp(c.alpha, 0.0, 1.0)));
}

}  // namespace

long object_attr_getjrgba(void* obj, symbol* name, t_jrgba* color) {
  atom values[4] = {};
  long count = 4;
  // Offers the local array to the getter; comparing the pointer afterwards shows whether the
  // getter replaced it.
  atom* buffer = values;
  const long err = object_attr_getvalueof(obj, name, &count, &buffer);
  if (err != 0) return err;
  // Keeps the copy below inside the four local atoms, whatever count the getter reports.
  count = std::clamp(count, 0L, 4L);
  if (buffer != values) {
    // A getter that made its own array: take its first values and free it.
    if (buffer)
      std::copy(buffer, buffer + count, values);
    else
      count = 0;
    sysmem_freeptr(buffer);
  }
  // Reached only on success, so after an error the caller's colour is unchanged. A short list is
  // completed with 0 for a colour component and 1 for alpha.
  if (color) {
    color->red = component(count, values, 0, 0.0);
    color->green = component(count, values, 1, 0.0);
    color->blue = component(count, values, 2, 0.0);
    color->alpha = component(count, values, 3, 1.0);
  }
  return 0;
}

long object_attr_setjrgba(void* obj, symbol* name, const t_jrgba* color) {
  if (!color) return -1;
  const double components[4] = {color->red, color->green, color->blue, color->alpha};
  return object_attr_setdouble_array(obj, name, 4, components);
}

long jrgba_to_atoms(const t_jrgba* color, atom* atoms) {
  if (!color || !atoms) return 0;
  atom_setfloat(atoms + 0, color->red);
  atom_setfloat(atoms + 1, color->green);
  atom_setfloat(atoms + 2, color->blue);
  atom_setfloat(atoms + 3, color->alpha);
  return 0;
}

long jgraphics_attr_setrgba(void* obj, void* attr, long count, atom* atoms) {
  if (!obj || !attr) return 0;
  // An aliased attribute whose target takes its value from a style is set through the target.
  static symbol* const s_alias = gensym("alias");
  static symbol* const s_style = gensym("style");
  // The redirect is tried before the offset is asked for, so the target attribute's own setter
  // logic decides how the value is stored.
  if (object_attr_get(attr, s_alias)) {
    symbol* target = object_attr_getsym(attr, s_alias);
    if (target && object_attr_attr_get(obj, target, s_style))
      return object_attr_setvalueof(obj, target, count, atoms);
  }
  static symbol* const s_getoffset = gensym("getoffset");
  // The method's result is a pointer-sized value that carries a byte offset. Zero or less means
  // there is no place in the object to write to, and the call ends with 0 and no change.
  const long offset = long(intptr_t(object_method(attr, s_getoffset)));
  if (offset <= 0) return 0;
  // Built before the lock is taken, so reading the atoms does not lengthen the time it is held.
  const t_jrgba value{component(count, atoms, 0, 0.0), component(count, atoms, 1, 0.0),
                      component(count, atoms, 2, 0.0), component(count, atoms, 3, 1.0)};
  // Readers of the value (the style getter) copy it under the same lock: none sees half of the
  // new colour.
  zub::attr_value_lock(obj);
  *reinterpret_cast<t_jrgba*>(static_cast<char*>(obj) + offset) = value;
  zub::attr_value_unlock(obj);
  return 0;
}

long jgraphics_attr_setrgb_alias(void* obj, void* attr, long count, atom* atoms) {
  atom rgba[4];
  for (long i = 0; i < 3; ++i) {
    // Takes integer components of 0..255: 51 becomes 0.2, 300 is clamped to 1.0 and a missing one
    // becomes 0. Alpha is not read from the list; it is set to 1 below.
    const double v = i < count && atoms ? atom_getlong(atoms + i) / 255.0 : 0.0;
    atom_setfloat(rgba + i, std::clamp(v, 0.0, 1.0));
  }
  atom_setfloat(rgba + 3, 1.0);
  static symbol* const s_stylealias = gensym("stylealias");
  static symbol* const s_attrname = gensym("attrname");
  symbol* target = attr && object_attr_get(attr, s_stylealias)
                       ? object_attr_getsym(attr, s_stylealias)
                       : nullptr;
  // An empty name or the symbol "attrname" itself does not count as a target; the colour then goes
  // to this attribute. Both routes receive four complete float atoms.
  if (target && target->name[0] && target != s_attrname)
    return object_attr_setvalueof(obj, target, 4, rgba);
  return jgraphics_attr_setrgba(obj, attr, 4, rgba);
}

void jbox_fontface_to_weight_slant(void* box, long* weight, long* slant) {
  static symbol* const s_fontface = gensym("fontface");
  // Face 1 is bold, 2 italic and 3 both; another value, or a null box, gives 0 for weight and
  // slant.
  const int face = box ? object_attr_getchar(box, s_fontface) : 0;
  if (weight) *weight = face == 1 || face == 3 ? JGRAPHICS_FONT_WEIGHT_BOLD : 0;
  if (slant) *slant = face == 2 || face == 3 ? JGRAPHICS_FONT_SLANT_ITALIC : 0;
}

long jbox_get_font_weight(void* box) {
  long weight = 0;
  // A null output skips that half, which lets this and jbox_get_font_slant share one decoding.
  jbox_fontface_to_weight_slant(box, &weight, nullptr);
  return weight;
}

long jbox_get_font_slant(void* box) {
  long slant = 0;
  jbox_fontface_to_weight_slant(box, nullptr, &slant);
  return slant;
}

t_jfont* jbox_createfont(void* box) {
  if (!box) return nullptr;
  auto* b = static_cast<object*>(box);
  symbol* name = zub::hook(&zub::gfx::FontServices::jbox_get_fontname)(b);
  const double size = zub::hook(&zub::gfx::FontServices::jbox_get_fontsize)(b);
  long weight = 0, slant = 0;
  jbox_fontface_to_weight_slant(box, &weight, &slant);
  // jfont_create takes slant before weight, the reverse of the decoder's order; both are integers,
  // so the compiler would not notice a swap.
  return jfont_create(name ? name->name : nullptr, int(slant), int(weight), size);
}

void jgraphics_getfiletypes(void*, long* count, uint32_t** types, char* allocated) {
  if (count) *count = long(sizeof kImageFileTypes / sizeof kImageFileTypes[0]);
  if (types) *types = kImageFileTypes;
  // Zero tells the caller that the list was not allocated for it and must not be freed; it points
  // to the static array.
  if (allocated) *allocated = 0;
}

// The colour is left as it was when the name is null or not found, so a caller can set its
// fallback beforehand.
void jcolor_getjucecolor(symbol* name, juce::Colour& colour) {
  t_jrgba on{}, off{};
  long flags = 0;
  if (name && zub::hook(&zub::gfx::FontServices::jcolor_lookup)(name, &on, &off, &flags))
    colour = colour_from_named(on);
}

void jcolor_getjucecolors(symbol* name, juce::Colour& on_colour, juce::Colour& off_colour) {
  t_jrgba on{}, off{};
  long flags = 0;
  if (!name || !zub::hook(&zub::gfx::FontServices::jcolor_lookup)(name, &on, &off, &flags)) return;
  on_colour = colour_from_named(on);
  // With the lowest flag bit set, off_colour keeps the caller's value: flags 0 or 2 write it, 1 or
  // 3 do not.
  if (!(flags & 1)) off_colour = colour_from_named(off);
}
