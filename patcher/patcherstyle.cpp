/*
 * Makes the patcher a holder of style values: its colour, fill, justification and font attributes
 * take part in the style chain, and what it holds itself is saved to and read from the patcher
 * document. The class set-up adds the attributes, the dictionary functions write back the values
 * that are not inherited, and local styles travel as a list under "styles". At start,
 * patcher_style_init plugs these functions into the service tables of the drawing layer and the
 * patcher library, so style changes find their way back here to redraw boxes and cords. The field
 * offsets in kColors and the names in kKeys tie the record, the attributes and the document
 * together.
 */
#include "patcher/patcherstyle.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "graphics/colorattr.h"
#include "graphics/fill.h"
#include "graphics/services.h"
#include "graphics/style.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxtext.h"
#include "patcher/internal.h"
#include "patcher/patcherattr.h"
#include "patcher/records.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// The attribute named must already be on the class, so calls come after its class_addattr. The
// value is narrowed to 32 bits before it is stored in the atom.
void aa_long(zubclass* c, const char* name, const char* what, long v) {
  atom a;
  atom_setlong(&a, int32_t(v));
  class_attr_addattr_atoms(c, name, what, gensym("long"), 0, 1, &a);
}

void aa_sym(zubclass* c, const char* name, const char* what, const char* v) {
  atom a;
  atom_setsym(&a, gensym(v));
  class_attr_addattr_atoms(c, name, what, gensym("symbol"), 0, 1, &a);
}

// One style-driven colour: the attribute name, its label before translation, the preview drawing
// (empty for none) and the byte offset of its four doubles in t_jpatcher.
struct ColorRow {
  const char* name;
  const char* label;
  const char* preview;
  size_t offset;
};

// The table is walked twice by jpatcher_class_style_init, first to add the attributes and then to
// mark them as style-driven, so a new row gets both. A colour that must also be saved needs a row
// in kKeys; bgfillcolor has none because it is written as a fill, not as four numbers.
const ColorRow kColors[] = {
    {"bgcolor", "Object Background Color", "rect_fill", offsetof(t_jpatcher, p_bgcolor)},
    {"bgfillcolor", "Object Background Gradient", "rect_fill", offsetof(t_jpatcher, p_bgfillcolor)},
    {"color", "Object Color", "", offsetof(t_jpatcher, p_color)},
    {"elementcolor", "Object Element Color", "circle_frame", offsetof(t_jpatcher, p_elementcolor)},
    {"selectioncolor", "Object Selection Color", "rect_fill",
     offsetof(t_jpatcher, p_selectioncolor)},
    {"accentcolor", "Object Accent Color", "horizontal_lines", offsetof(t_jpatcher, p_accentcolor)},
    {"textcolor", "Comment Text Color", "text_letter", offsetof(t_jpatcher, p_textcolor)},
    {"textcolor_inverse", "Object Text Color", "text_letter",
     offsetof(t_jpatcher, p_textcolor_inverse)},
    {"patchlinecolor", "Patchline Color", "diagonal_line", offsetof(t_jpatcher, p_patchlinecolor)},
    {"clearcolor", "Comment Background Color", "rect_fill", offsetof(t_jpatcher, p_clearcolor)},
};

// Document keys of the patcher's own colours, in the order they are written.
const std::pair<const char*, const char*> kKeys[] = {
    {"bgcolor", "default_bgcolor"},     {"color", "color"},
    {"elementcolor", "elementcolor"},   {"accentcolor", "accentcolor"},
    {"selectioncolor", "selectioncolor"}, {"textcolor", "textcolor"},
    {"textcolor_inverse", "textcolor_inverse"}, {"patchlinecolor", "patchlinecolor"},
    {"clearcolor", "clearcolor"},
};

// Runs when a style change reaches the patcher. Boxes are asked to redraw one by one, and the
// cords are updated together because those without a colour of their own show the patcher's
// patchlinecolor.
void restyled(object* x) {
  auto* p = reinterpret_cast<t_jpatcher*>(x);
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (e->thing) jpatcher_redraw_cb(static_cast<t_jbox*>(e->thing));
  jpatcher_updatelines(p);
}

// Hands out a new sysmem array of the patcher's boxes, which nothing here frees. When the object
// is no patcher, has no boxes or memory runs out, the count is 0 and the caller's array pointer is
// left untouched, so the count has to be read first.
void patcherstyle_boxes_of(object* x, long* count, object*** boxes) {
  *count = 0;
  auto* p = reinterpret_cast<t_jpatcher*>(x);
  if (!is_patcher(p) || !p->p_boxes) return;
  // Collected in a vector first because list entries may hold no box: the array is sized by the
  // boxes found, not by the length of the list.
  std::vector<object*> v;
  for (llelem* e = p->p_boxes->head; e; e = e->next)
    if (e->thing) v.push_back(static_cast<object*>(e->thing));
  if (v.empty()) return;
  auto* out = static_cast<object**>(sysmem_newptr(long(v.size() * sizeof(object*))));
  if (!out) return;
  std::copy(v.begin(), v.end(), out);
  *boxes = out;
  *count = long(v.size());
}

// The drawing layer may pass an object that is not a box; the test has to come before the cast.
void premeasure(object* x) {
  if (is_box(x)) jbox_premeasuretext(reinterpret_cast<t_jbox*>(x));
}

// True only when the patcher answered the attribute. A null patcher gives false, which lets
// cord_stylecolor ask on behalf of a cord without a patcher.
bool stylecolor(t_jpatcher* p, symbol* name, t_jrgba* out) {
  return p && object_attr_getjrgba(p, name, out) == 0;
}

}  // namespace

// Called while the patcher class is being built. The attributes are added first and marked as
// style-driven afterwards, since class_attr_setstyle works on an attribute by its name.
void jpatcher_class_style_init(zubclass* c) {
  if (!c) return;
  for (const ColorRow& r : kColors) {
    // The cord colour needs a setter of its own: storing the value is not enough, as the cords
    // that follow it have to be updated too. The other colours use the general setter.
    method set = std::string(r.name) == "patchlinecolor"
                     ? zub::to_method(&jpatcher_attr_setpatchlinecolor)
                     : zub::to_method(&jgraphics_attr_setrgba);
    void* a = attr_offset_array_new(r.name, gensym("float64"), 4, 0, nullptr, set, 0,
                                     long(r.offset));
    // An attribute that could not be made is skipped, and the rest of the table is still added.
    if (!a) continue;
    class_addattr(c, a);
    aa_long(c, r.name, "paint", 1);
    aa_sym(c, r.name, "style", "rgba");
    aa_sym(c, r.name, "label", zub::str_tr(r.label));
    aa_sym(c, r.name, "category", zub::str_tr("Color"));
    if (*r.preview) aa_sym(c, r.name, "preview", r.preview);
  }
  // Stored as one char that is an index into the three names below: 0 is left, 1 is center, 2 is
  // right. Changing the order of the names would change the meaning of stored values.
  if (void* a = attr_offset_new("textjustification", gensym("char"), 0, nullptr, nullptr,
                                long(offsetof(t_jpatcher, p_textjustification)))) {
    class_addattr(c, a);
    aa_sym(c, "textjustification", "label", zub::str_tr("Text Justification"));
    aa_sym(c, "textjustification", "style", "enumindex");
    aa_sym(c, "textjustification", "category", zub::str_tr("Font"));
    atom items[3];
    atom_setsym(items, gensym(zub::str_tr("left")));
    atom_setsym(items + 1, gensym(zub::str_tr("center")));
    atom_setsym(items + 2, gensym(zub::str_tr("right")));
    class_attr_addattr_atoms(c, "textjustification", "enumvals", gensym("atom"), 0, 3, items);
  }
  for (const ColorRow& r : kColors) class_attr_setstyle(c, gensym(r.name));
  class_attr_setstyle(c, gensym("textjustification"));
  class_attr_setfill(c, gensym("bgfillcolor"), 0);
  // These three are only marked as style-driven here; this function does not add them.
  for (const char* n : {"fontname", "fontface", "fontsize"}) class_attr_setstyle(c, gensym(n));
}

void jpatcher_initstyle(t_jpatcher* p) {
  if (!p) return;
  object_obex_storesym(p, gensym("style"), gensym(""));
  object_style_init(reinterpret_cast<object*>(p));
}

// The setter behind the patchlinecolor attribute. Cords that follow the style keep no copy of the
// colour, they ask the patcher for it, so updating them after the store is what makes the new
// colour appear.
long jpatcher_attr_setpatchlinecolor(t_jpatcher* p, void*, long ac, atom* av) {
  if (!p) return 0;
  atoms_to_jrgba(ac, av, &p->p_patchlinecolor);
  jpatcher_updatelines(p);
  return 0;
}

void jpatcher_redraw_cb(t_jbox* b) {
  if (b) jbox_redraw(b);
}

// An inherited value is left out so that a document read later goes on following its style instead
// of freezing today's colour. A colour that cannot be read is left out as well. The value is
// written as four atoms.
void object_style_noniherited_jrgba_appendtodictionary(object* x, symbol* attr, symbol* key,
                                                       dictionary* d) {
  if (!x || !attr || !key || !d || object_attr_getinherited(x, attr)) return;
  t_jrgba c{};
  if (object_attr_getjrgba(x, attr, &c) != 0) return;
  atom a[4];
  jrgba_to_atoms(&c, a);
  dictionary_appendatoms(d, key, 4, a);
}

void jpatcher_stylecolors_appendtodictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return;
  auto* x = reinterpret_cast<object*>(p);
  for (const auto& [attr, key] : kKeys)
    object_style_noniherited_jrgba_appendtodictionary(x, gensym(attr), gensym(key), d);
  // The fill has its own form in the document, so it is written apart from kKeys. The lock covers
  // both the fetch and the use of the fill dictionary; a return added between the two calls would
  // leave the object locked.
  if (!object_attr_getinherited(x, gensym("bgfillcolor"))) {
    object_attr_lock(x);
    dictionary* fill = nullptr;
    inheritab_getfilldictionary(x, gensym("bgfillcolor"), &fill);
    if (fill) fill_appendtodictionary(fill, gensym("bgfillcolor"), d);
    object_attr_unlock(x);
  }
}

// A key that is absent leaves its attribute alone, so a colour that was left out as inherited
// stays inherited. The document key and the attribute name can differ: "default_bgcolor" sets
// bgcolor.
void jpatcher_stylecolors_fromdictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return;
  auto* x = reinterpret_cast<object*>(p);
  for (const auto& [attr, key] : kKeys)
    if (dictionary_hasentry(d, gensym(key)))
      dictionary_getattribute(d, gensym(key), gensym(attr), x);
  fill_fromdictionary(x, gensym("bgfillcolor"), d);
}

// On success the atom holds a new dictionary that passes to the caller;
// jpatcher_boxstyles_appendtodictionary puts it into the document. The atom is set last, so a
// failure leaves it as it was.
long jpatcher_appendboxstyletodictionary(t_jpatcher* p, symbol* name, atom* a) {
  if (!p || !name || !a) return -1;
  t_style* s = style_lookup(reinterpret_cast<object*>(p), name);
  if (!s) return -1;
  dictionary* sd = dictionary_new();
  if (!sd) return -1;
  // "name" comes first; writing the style later replaces its value in place.
  dictionary_appendsym(sd, gensym("name"), name);
  style_appendtodictionary(s, sd);
  atom_setobj(a, sd);
  return 0;
}

void jpatcher_boxstyles_appendtodictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d) return;
  long n = 0;
  symbol** names = nullptr;
  style_getnames(reinterpret_cast<object*>(p), &n, &names);
  if (n == 0) return;
  std::vector<atom> items;
  for (long i = 0; i < n; ++i) {
    // A style whose entry cannot be made is passed over, and "styles" is written only if at least
    // one entry is left.
    atom a;
    if (jpatcher_appendboxstyletodictionary(p, names[i], &a) == 0) items.push_back(a);
  }
  sysmem_freeptr(names);
  if (!items.empty()) dictionary_appendatoms(d, gensym("styles"), long(items.size()), items.data());
}

void jpatcher_styles_appendtodictionary(t_jpatcher* p, dictionary* d) {
  jpatcher_boxstyles_appendtodictionary(p, d);
}

void jpatcher_styles_fromdictionary(t_jpatcher* p, dictionary* d) {
  if (!p || !d || !dictionary_hasentry(d, gensym("styles"))) return;
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, gensym("styles"), &ac, &av) != 0) return;
  // The atoms are copied before the loop, so merging styles into the patcher does not happen while
  // the dictionary's own array is being walked.
  std::vector<atom> copy(av, av + ac);
  for (const atom& a : copy) {
    if (atom_gettype(&a) != ATYPE_OBJECT) continue;
    auto* o = static_cast<object*>(atom_getobj(&a));
    // The class name is checked before the cast: an item that is not a dictionary is ignored, and
    // the items after it are still read.
    if (!o || object_classname(o) != gensym("dictionary")) continue;
    long flag = 0;
    style_mergetopatcher(reinterpret_cast<object*>(p), reinterpret_cast<dictionary*>(o), &flag);
  }
}

namespace zub::patcher {

namespace {

// Fills an entry that still holds its default (or nothing) with the patcher's own function.
template <class Table, class Fn>
void take_over(Fn Table::*entry, std::type_identity_t<Fn> fn) {
  // The service table holds plain function pointers. Fn is taken from the entry alone, so a lambda
  // turned into a pointer is converted to the entry's type. An entry that holds neither null nor
  // its default is kept.
  Fn& slot = zub::service_table<Table>().*entry;
  if (!slot || slot == zub::service_defaults<Table>().*entry) slot = fn;
}

}  // namespace

void patcher_style_init() {
  using GfxStyle = zub::gfx::StyleServices;
  // The patcher answers the drawing layer's style questions, unless something else (a test
  // double) already does.
  take_over(&GfxStyle::default_fontname,
            +[] { return zub::hook(&ShellServices::defaultfontname)(); });
  // The font functions look up the shell's hook when they are called, not now, so a shell service
  // installed later is the one that answers.
  take_over(&GfxStyle::default_fontsize,
            +[] { return zub::hook(&ShellServices::defaultfontsize)(); });
  take_over(&GfxStyle::box_premeasuretext, &premeasure);
  take_over(&GfxStyle::patcher_restyled, &restyled);
  take_over(&GfxStyle::patcher_boxes, &patcherstyle_boxes_of);
  // Runs after the drawing layer's entries are filled, so the style classes already find the
  // patcher's answers in the table.
  style_initclass();
  take_over(&StyleServices::object_style_init, &object_style_init);
  take_over(&StyleServices::jpatcher_initstyle, &jpatcher_initstyle);
  take_over(&StyleServices::stylecolor, &stylecolor);
  take_over(&StyleServices::attr_isstyleattr, +[](object* x, symbol* a) {
    return object_attr_isstyleattr(x, a) != 0;
  });
  // Only bit 0 of the flags, the inherited bit, is passed on: flags of 3 give true and flags of 2
  // give false.
  take_over(&StyleServices::attr_getinherited, +[](object* x, symbol* a, const bool* known) {
    return (zub::style::inheritab_getflags_given(x, a, known) & 1) != 0;
  });
  take_over(&StyleServices::attr_setinherited, +[](object* x, symbol* a, long on) {
    object_attr_setinherited(x, a, on, 0);
  });
}

}  // namespace zub::patcher
