/*
 * Implements the boxes that stand inside a patcher for its inlets and outlets, with one set of
 * templates for both record types. Making a box also makes a real inlet or outlet on the patcher,
 * wired to the box's opposite end so that messages pass straight through, and the imbed step then
 * shows it on the box that holds the patcher. The number a box displays is asked from that holder,
 * so it follows changes there. Comments of the old text format travel separately: comlet_new
 * leaves one on a symbol, and the next box's stdargs step moves it into that box's dictionary.
 */
#include "patcher/inletbox.h"

#include <cstdio>
#include <cstring>
#include <cstddef>
#include <string>
#include <type_traits>

#include "graphics/colorattr.h"
#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/style.h"
#include "graphics/textlayout.h"
#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/attranswer.h"
#include "patcher/box.h"
#include "patcher/bogus.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/services.h"

namespace {

using namespace zub::patcher;

// Null until the class is initialised; face_new makes nothing while it is null.
zubclass* g_jinlet_class = nullptr;
zubclass* g_joutlet_class = nullptr;

struct InletBoxSyms {
  symbol *comment = gensym("comment"), *index = gensym("index"), *bgcolor = gensym("bgcolor"),
         *textcolor_inverse = gensym("textcolor_inverse"), *fontname = gensym("fontname"),
         *noimbed = gensym("##noimbedinoutlets##"), *vis = gensym("vis"),
         *tinge = gensym("tinge"), *freelines = gensym("freelinesconnectedto"),
         *pending = gensym("g_inout_binlet"), *patching_rect = gensym("patching_rect"),
         *color = gensym("color"), *tricolor = gensym("tricolor");
};

// The symbols are made on the first call rather than at program start, and later calls reuse them.
const InletBoxSyms& inletbox_syms() {
  static const InletBoxSyms s;
  return s;
}

// The two box kinds share every step but which side of the patcher they stand for.
enum class Side { in, out };

// The fields both records have, whatever their order.
struct FaceView {
  // Pointers into the record, so writing through the view changes the box itself. A view is made
  // for one call and must not outlive the box.
  t_jbox* b;
  _string** comment;
  t_jpatcher** patcher;
  int32_t* index;
  t_jrgba* tricolor;
  Side side;
};

// The record type picks the overload, and with it the side, so shared code needs no test of the
// class.
FaceView face(t_jinlet* x) {
  return {&x->b, &x->j_comment, &x->j_patcher, &x->j_index, &x->j_tricolor, Side::in};
}
FaceView face(t_joutlet* x) {
  return {&x->b, &x->j_comment, &x->j_patcher, &x->j_index, &x->j_tricolor, Side::out};
}

// The box that holds the patcher the face lives in, when that box is live.
t_jbox* holder_of(t_jpatcher* p) {
  if (!p) return nullptr;
  object* holder = jpatcher_get_box(p);
  // Null stands for a patcher without a holding box, such as one at top level, and callers then
  // leave out the steps that concern the parent.
  return holder && is_box(holder) ? reinterpret_cast<t_jbox*>(holder) : nullptr;
}

// Declared ahead because the index lookup needs it before its definition.
bool holder_refuses(t_jbox* holder);

long index_in_holder(t_jpatcher* p, void* io, Side side) {
  t_jbox* holder = holder_of(p);
  // A holder that shows none of the faces' inlets and outlets numbers none of them.
  if (!holder || !io || holder_refuses(holder)) return 0;
  long n = side == Side::in ? jbox_getinletindex(holder, io)
                            : jbox_getoutletindex(holder, static_cast<outlet*>(io));
  // Numbers start at 1. Zero means that there is no number, and a negative answer is folded into
  // it.
  return n > 0 ? n : 0;
}

bool holder_refuses(t_jbox* holder) {
  void* flag = nullptr;
  // Only the presence of the entry counts; its value is not looked at.
  return object_obex_lookup(holder, inletbox_syms().noimbed, &flag) == ERR_NONE;
}

// ---- the pending comment of old-format text ----

// The comment "comlet" left for the next inlet or outlet box, as message text; the next box
// takes it.
std::string take_pending_comment() {
  symbol* pending = inletbox_syms().pending;
  auto* buf = static_cast<std::string*>(pending->thing);
  if (!buf) return {};
  // The text is moved out before the buffer is deleted, and the symbol is cleared so that the
  // comment reaches one box only.
  std::string text = std::move(*buf);
  delete buf;
  pending->thing = nullptr;
  return text;
}

// Tells an empty comment that is waiting from no comment at all, which the text alone cannot show.
bool has_pending_comment() { return inletbox_syms().pending->thing != nullptr; }

// ---- attributes ----

template <class T>
long comment_get(T* x, void*, long* ac, atom** av) {
  const char* text = x->j_comment ? string_getptr(x->j_comment) : nullptr;
  // No string object answers zero atoms, whereas an empty comment answers one empty symbol.
  if (!x->j_comment) {
    *ac = 0;
    return 0;
  }
  return attr_answer_sym(gensym(text ? text : ""), ac, av);
}

// A missing value or one that is not a symbol empties the comment: setting it to the number 5
// leaves "". An existing string object is kept and only its text replaced.
template <class T>
long comment_set(T* x, void*, long ac, atom* av) {
  const char* text = "";
  if (ac > 0 && av && av[0].type == ATYPE_SYMBOL && av[0].value.w_sym)
    text = av[0].value.w_sym->name;
  if (!x->j_comment)
    x->j_comment = string_new(text);
  else
    string_replace(x->j_comment, text);
  return 0;
}

// Hands out the inlet or outlet on the patcher, not the one on the box itself.
template <class T>
long io_get(T* x, void*, long* ac, atom** av) {
  if constexpr (std::is_same_v<T, t_jinlet>)
    return attr_answer_obj(x->j_inlet, ac, av);
  else
    return attr_answer_obj(x->j_outlet, ac, av);
}

// ---- creation ----

template <class T>
void* face_new(zubclass* c, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  // A box is made from a dictionary only; without one nothing is allocated.
  if (!d || !c) return nullptr;
  auto* x = static_cast<T*>(object_alloc(c));
  if (!x) return nullptr;
  jbox_new(&x->b, JBOX_NODRAWBOX | JBOX_DRAWINLAST | JBOX_GROWY, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  // Must follow jbox_new, which fills in the patcher of the box.
  x->j_patcher = x->b.b_patcher;
  // The defaults are set before the dictionary is processed below, so values saved there replace
  // them.
  x->j_comment = string_new("");
  x->j_index = 0;
  x->j_tricolor = t_jrgba{0.2, 0.2, 0.2, 1.0};
  object* self = reinterpret_cast<object*>(x);
  if constexpr (std::is_same_v<T, t_jinlet>) {
    // Messages at the patcher's inlet go straight out of the box's outlet.
    outlet* out = outlet_append(self, nullptr, nullptr);
    if (x->j_patcher && out) {
      // The new inlet belongs to the patcher and has the box's outlet as its target. That is why
      // face_free must remove it separately from the box.
      x->j_inlet = inlet_append(x->j_patcher, out, nullptr, nullptr);
      if (x->j_inlet) inlet_chain(x->j_inlet);
    }
    // The inlet has to exist before this step. If the patcher has no holder yet, the "imbed"
    // message can do the same later.
    if (t_jbox* holder = holder_of(x->j_patcher)) jinlet_imbed(x, holder);
  } else {
    // Messages at the box's inlet go straight out of the patcher's outlet.
    if (x->j_patcher) {
      x->j_outlet = outlet_append(x->j_patcher, nullptr, nullptr);
      if (x->j_outlet)
        if (inlet* in = inlet_append(self, x->j_outlet, nullptr, nullptr)) inlet_chain(in);
    }
    if (t_jbox* holder = holder_of(x->j_patcher)) joutlet_imbed(x, holder);
  }
  attr_dictionary_process(x, d);
  // Comes last, when the connections and attributes are in place.
  jbox_ready(&x->b);
  return x;
}

template <class T>
void face_free(T* x) {
  void* io = nullptr;
  if constexpr (std::is_same_v<T, t_jinlet>)
    io = x->j_inlet;
  else
    io = x->j_outlet;
  // Looked up before anything is torn down, because both the removal of the inlet or outlet and
  // the redraw need it.
  t_jbox* holder = holder_of(x->j_patcher);
  t_jpatcher* parent = holder ? holder->b_patcher : nullptr;
  if (io) {
    if (parent && zgetfn(parent, inletbox_syms().freelines)) {
      // The parent frees the cords at that inlet (outlet) of the holding box, the inlet itself,
      // and lays out the holder's inlets again.
      object_method(parent, inletbox_syms().freelines, holder, reinterpret_cast<void*>(1), io);
    } else if constexpr (std::is_same_v<T, t_jinlet>) {
      // Without a parent that can do this, the inlet is deleted directly.
      inlet_delete(x->j_inlet);
    } else {
      outlet_delete(x->j_outlet);
    }
  }
  // Cleared at once, so that an index asked for during the remaining steps is 0 instead of a
  // lookup with a freed pointer.
  if constexpr (std::is_same_v<T, t_jinlet>)
    x->j_inlet = nullptr;
  else
    x->j_outlet = nullptr;
  if (holder) jbox_redraw(holder);
  // The other boxes may now carry new numbers: of inlets 1, 2 and 3, removing the first turns the
  // rest into 1 and 2. This needs the box, so it precedes jbox_free.
  jbox_redrawpeers(&x->b);
  jbox_free(&x->b);
  if (x->j_comment) object_free(x->j_comment);
  x->j_comment = nullptr;
}

// ---- messages ----

template <class T>
long face_getindex(T* x) {
  // Asked from the holder on each call. The stored j_index is merely the number last painted or
  // saved and may be out of date.
  if constexpr (std::is_same_v<T, t_jinlet>)
    return index_in_holder(x->j_patcher, x->j_inlet, Side::in);
  else
    return index_in_holder(x->j_patcher, x->j_outlet, Side::out);
}

template <class T>
void* face_jsave(T* x, dictionary* d) {
  if (!d) return nullptr;
  // Refreshed first, because the box may not have been painted since its number changed, or not at
  // all.
  x->j_index = int32_t(face_getindex(x));
  if (x->j_comment) {
    const char* text = string_getptr(x->j_comment);
    dictionary_appendstring(d, inletbox_syms().comment, text ? text : "");
  }
  dictionary_appendlong(d, inletbox_syms().index, x->j_index);
  return nullptr;
}

t_jrgba patcher_color(t_jpatcher* p, symbol* name, const t_jrgba& fallback) {
  t_jrgba c = fallback;
  // The getter may have written part of the colour before it failed, so the fallback is put back
  // whole.
  if (p && object_attr_getjrgba(p, name, &c) != 0) c = fallback;
  return c;
}

template <class T>
void* face_paint(T* x, object* view) {
  FaceView f = face(x);
  const long now = face_getindex(x);
  // A changed number means that the peers may have changed too, so they are redrawn. The new value
  // is stored first; the next paint finds it equal and does not ask for another round.
  if (now != *f.index) {
    *f.index = int32_t(now);
    jbox_redrawpeers(f.b);
  }
  t_jgraphics* g = zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
  if (!g) return nullptr;
  t_rect r{};
  jbox_get_rect_for_view(f.b, view, &r);
  const double w = r.width, h = r.height;
  t_jpatcher* p = *f.patcher;
  // The box is filled with the patcher's own background colour, and with white when there is no
  // patcher.
  const t_jrgba bg = patcher_color(p, inletbox_syms().bgcolor, p ? p->p_bgcolor : t_jrgba{1, 1, 1, 1});
  jgraphics_set_source_jrgba(g, const_cast<t_jrgba*>(&bg));
  jgraphics_rectangle(g, 0, 0, w, h);
  jgraphics_fill(g);

  jgraphics_save(g);
  // Scaled so that the box is one unit wide and high; the triangle's points below are fractions of
  // its size.
  jgraphics_scale(g, w, h);
  jgraphics_set_source_jrgba(g, f.tricolor);
  // Both triangles point down. In a 30 by 30 box the inlet's runs from y 18 to its tip at 27, and
  // the outlet's from 3 to 12, leaving room for the label above or below.
  const double top = f.side == Side::in ? 0.6 : 0.1, tip = f.side == Side::in ? 0.9 : 0.4;
  jgraphics_move_to(g, 0.25, top);
  jgraphics_line_to(g, 0.5, tip);
  jgraphics_line_to(g, 0.75, top);
  jgraphics_close_path(g);
  jgraphics_fill(g);
  // Ends the scaling, since the label is laid out in the box's real units.
  jgraphics_restore(g);

  // A box narrower than 14 shows just the triangle.
  if (w < 14.0) return nullptr;
  char label[32];
  // Without a number, for instance in a patcher that has no holder, the label is a letter for the
  // side.
  if (now)
    std::snprintf(label, sizeof label, "%ld", now);
  else
    std::snprintf(label, sizeof label, "%s", f.side == Side::in ? "i" : "o");
  symbol* fontname = p && p->p_fontname ? p->p_fontname : gensym("Arial");
  t_jfont* font = jfont_create(fontname->name, 0, 1, w * 0.4);
  t_jtextlayout* layout = jtextlayout_create();
  if (font && layout) {
    // At width 30 the label is 15 high. It starts at 1.5 for an inlet, ending above the triangle
    // at 18, and at 13.5 for an outlet, below the tip at 12.
    const double y = f.side == Side::in ? 0.05 * w : 0.45 * w;
    jtextlayout_set(layout, label, font, 0.2 * w, y, 0.6 * w, 0.5 * w,
                    JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, 0);
    const t_jrgba ink =
        patcher_color(p, inletbox_syms().textcolor_inverse,
                      p ? p->p_textcolor_inverse : t_jrgba{1, 1, 1, 1});
    jtextlayout_settextcolor(layout, &ink);
    jtextlayout_draw(layout, g);
  }
  // Font and layout are released separately, because one may exist when the other could not be
  // made.
  if (layout) jtextlayout_destroy(layout);
  if (font) jfont_destroy(font);
  return nullptr;
}

template <class T>
void* face_getdrawparams(T*, object*, t_jboxdrawparams* params) {
  if (!params) return nullptr;
  params->d_cornersize = 16.0f;
  params->d_borderthickness = 0.0f;
  return nullptr;
}

// Double click: the parent patcher comes forward with the holding box flashed.
template <class T>
void* face_dblclick(T* x) {
  t_jbox* holder = holder_of(x->j_patcher);
  t_jpatcher* parent = holder ? holder->b_patcher : nullptr;
  if (!parent) return nullptr;
  // Sent before the view is looked up, so that a view opened by this call can be found.
  object_method(parent, inletbox_syms().vis);
  object* view = parent->p_views ? static_cast<object*>(linklist_getindex(parent->p_views, 0))
                                 : nullptr;
  // The flash is optional: a parent without a view, or a view that does not know the message, has
  // still been brought forward.
  if (!view || !zgetfn(view, inletbox_syms().tinge)) return nullptr;
  atom a[4];
  atom_setobj(&a[0], holder);
  atom_setlong(&a[1], 1);
  atom_setlong(&a[2], 1);
  atom_setlong(&a[3], 0);
  object_method_typed(view, inletbox_syms().tinge, 4, a, nullptr);
  return nullptr;
}

// Copies the text into the assistance buffer (ASSIST_STRING_MAX bytes with the terminator),
// cutting only between characters.
void assist_copy(char* out, const std::string& text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character. With room for 5 bytes, "abcdé" takes 6:
  // byte 5 is such a continuation, so the cut moves back to 4 and "abcd" is copied.
  size_t n = text.size();
  const size_t room = size_t(ASSIST_STRING_MAX) - 1;
  if (n > room) {
    n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

template <class T>
void* face_assist(T* x, void*, long, long, char* text) {
  if (!text) return nullptr;
  const char* comment = x->j_comment ? string_getptr(x->j_comment) : nullptr;
  if (comment && *comment) {
    // The user's comment is shown in quotes, which sets it apart from the standard text used when
    // it is empty. A long comment can lose its closing quote to the cut.
    assist_copy(text, std::string("\"") + comment + "\"");
  } else {
    const bool in = std::is_same_v<T, t_jinlet>;
    assist_copy(text, zub::str_tr(in ? "Outputs Incoming Messages to Patcher"
                                     : "Sends Messages Out Patcher's Outlet"));
  }
  return nullptr;
}

long face_stdargs(dictionary* d, long argc, atom* argv) {
  std::string comment;
  const bool had = has_pending_comment();
  // Taken before the arguments are checked, so the comment is used up by this box even if there is
  // no dictionary, and cannot reach a later one.
  if (had) comment = take_pending_comment();
  // Every box made from a dictionary passes here, with the atoms left after it: only atoms of
  // the old text form place the box.
  if (!d || argc <= 0 || !argv) {
    if (d && had) dictionary_appendstring(d, inletbox_syms().comment, comment.c_str());
    return 0;
  }
  atom r[4];
  // The old form gives left, top and one size that serves as both width and height: 40 60 20
  // becomes the rectangle 40 60 20 20. An atom that is not there counts as 0.
  const long left = argc > 0 && argv ? atom_getlong(&argv[0]) : 0;
  const long top = argc > 1 && argv ? atom_getlong(&argv[1]) : 0;
  const long size = argc > 2 && argv ? atom_getlong(&argv[2]) : 0;
  atom_setlong(&r[0], int32_t(left));
  atom_setlong(&r[1], int32_t(top));
  atom_setlong(&r[2], int32_t(size));
  atom_setlong(&r[3], int32_t(size));
  dictionary_appendatoms(d, inletbox_syms().patching_rect, 4, r);
  // Uses the same key under which face_jsave writes the comment, so old and new files meet in one
  // form.
  if (had) dictionary_appendstring(d, inletbox_syms().comment, comment.c_str());
  return 0;
}

// Wraps the public function, which answers nothing, so that the message has a value to return.
void* face_imbed_msg_in(t_jinlet* x, t_jbox* holder) {
  jinlet_imbed(x, holder);
  return nullptr;
}
void* face_imbed_msg_out(t_joutlet* x, t_jbox* holder) {
  joutlet_imbed(x, holder);
  return nullptr;
}

template <class T>
void face_initclass(zubclass*& slot, const char* name, method make, method freefn) {
  // A second initialisation leaves the registered class alone.
  if (slot) return;
  zubclass* c = class_new(name, make, freefn, long(sizeof(T)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  // Asks for a dictionary at creation, which face_new cannot do without.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, JBOX_FIXWIDTH);
  const InletBoxSyms& k = inletbox_syms();
  symbol* symbol_t = gensym("symbol");
  symbol* long_t = gensym("long");

  // Goes through a getter and setter because the record holds a string object, while users of the
  // attribute see a symbol.
  if (void* a = attribute_new("comment", gensym("object"), 0, zub::to_method(&comment_get<T>),
                              zub::to_method(&comment_set<T>))) {
    class_addattr(c, a);
    class_attr_addattr_parse(c, "comment", "style", symbol_t, 0, "text_onesymbol");
    // The value is parsed as text, so the quotes keep a translation of several words together as
    // one symbol.
    class_attr_addattr_parse(c, "comment", "label", symbol_t, 0,
                             (std::string("\"") + zub::str_tr("Comment") + "\"").c_str());
    class_attr_addattr_parse(c, "comment", "category", symbol_t, 0,
                             (std::string("\"") + zub::str_tr("Behavior") + "\"").c_str());
    // The box writes the comment itself, in face_jsave.
    class_attr_addattr_parse(c, "comment", "selfsave", long_t, 0, "1");
    class_attr_addattr_parse(c, "comment", "basic", long_t, 0, "1");
    class_attr_addattr_parse(c, "comment", "introduced", symbol_t, 0, "7.0.0");
  }
  const char* io = std::is_same_v<T, t_jinlet> ? "inlet" : "outlet";
  // Read-only and hidden from the user.
  if (void* a = attribute_new(io, gensym("object"), 0x302, zub::to_method(&io_get<T>), nullptr)) {
    class_addattr(c, a);
    class_attr_addattr_parse(c, io, "invisible", long_t, 0, "1");
  }
  // Read straight from the record at its offset. The offset is taken for each record type, as the
  // two need not have the same layout.
  if (void* a = attr_offset_array_new("tricolor", gensym("float64"), 4, 0, nullptr,
                                      zub::to_method(&jgraphics_attr_setrgba), 0,
                                      long(offsetof(T, j_tricolor)))) {
    class_addattr(c, a);
    class_attr_addattr_parse(c, "tricolor", "paint", long_t, 0, "1");
    class_attr_addattr_parse(c, "tricolor", "style", symbol_t, 0, "rgba");
    class_attr_addattr_parse(c, "tricolor", "label", symbol_t, 0,
                             (std::string("\"") + zub::str_tr("Triangle Color") + "\"").c_str());
    class_attr_addattr_parse(c, "tricolor", "save", long_t, 0, "1");
    class_attr_addattr_parse(c, "tricolor", "preview", symbol_t, 0, "triangle_fill_270");
    class_attr_addattr_parse(c, "tricolor", "introduced", symbol_t, 0, "7.0.0");
    // Must agree with the colour that face_new sets, or a new box would not start with the
    // declared default.
    class_attr_addattr_parse(c, "tricolor", "default", gensym("float64"), 0, "0.2 0.2 0.2 1.");
    // Ties the triangle to the style's "color", so a style can colour it.
    class_attr_stylemap(c, k.tricolor, k.color);
  }
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0,
                           "0. 0. 30. 30.");
  class_attr_addattr_parse(c, "style", "introduced", symbol_t, 0, "7.0.0");

  class_addmethod(c, zub::direct_method<&face_jsave<T>>(), "jsave", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&face_paint<T>>(), "paint", ATYPE_CANT, 0);
  if constexpr (std::is_same_v<T, t_jinlet>)
    class_addmethod(c, zub::direct_method<&face_imbed_msg_in>(), "imbed", ATYPE_CANT, 0);
  else
    class_addmethod(c, zub::direct_method<&face_imbed_msg_out>(), "imbed", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&face_getdrawparams<T>>(), "getdrawparams", ATYPE_CANT,
                  0);
  // Both names of the double click lead to the same method.
  class_addmethod(c, zub::direct_method<&face_dblclick<T>>(), "mousedoubleclick", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&face_dblclick<T>>(), "dblclick", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&face_assist<T>>(), "assist", ATYPE_CANT, 0);
  if constexpr (std::is_same_v<T, t_jinlet>)
    class_addmethod(c, zub::direct_method<&jinlet_stdargs>(), "stdargs", ATYPE_CANT, 0);
  else
    class_addmethod(c, zub::direct_method<&joutlet_stdargs>(), "stdargs", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&face_getindex<T>>(), "getindex", ATYPE_CANT, 0);
  class_register(gensym("box"), c);
  // Stored last, so no box can be made from a class that is only partly set up.
  slot = c;
}

}  // namespace

void* jinlet_new(symbol*, long argc, atom* argv) {
  return face_new<t_jinlet>(g_jinlet_class, argc, argv);
}
void* joutlet_new(symbol*, long argc, atom* argv) {
  return face_new<t_joutlet>(g_joutlet_class, argc, argv);
}
void jinlet_free(t_jinlet* x) {
  if (x) face_free(x);
}
void joutlet_free(t_joutlet* x) {
  if (x) face_free(x);
}

void jinlet_imbed(t_jinlet* x, t_jbox* holder) {
  // A refusing holder is passed over here just as in the index lookup; the inlet then exists on
  // the patcher but is neither shown nor numbered.
  if (!x || !holder || !x->j_inlet || holder_refuses(holder)) return;
  jbox_inlet(holder, x->j_inlet);
}
void joutlet_imbed(t_joutlet* x, t_jbox* holder) {
  if (!x || !holder || !x->j_outlet || holder_refuses(holder)) return;
  jbox_outlet(holder, x->j_outlet);
}

long jinlet_getindex(t_jinlet* x) { return x ? face_getindex(x) : 0; }
long joutlet_getindex(t_joutlet* x) { return x ? face_getindex(x) : 0; }

long jinlet_stdargs(dictionary* d, symbol*, long argc, atom* argv) {
  return face_stdargs(d, argc, argv);
}
long joutlet_stdargs(dictionary* d, symbol*, long argc, atom* argv) {
  return face_stdargs(d, argc, argv);
}

// Makes no object and answers null; its sole result is the text left for the next inlet or outlet
// box.
void* comlet_new(symbol*, long argc, atom* argv) {
  symbol* pending = inletbox_syms().pending;
  auto* buf = static_cast<std::string*>(pending->thing);
  if (!buf) {
    buf = new std::string;
    pending->thing = buf;
  }
  // A buffer that was not taken yet is reused, so of two comments in a row the later one wins.
  // With no text it stays empty but still counts as waiting.
  buf->clear();
  long size = 0;
  char* text = nullptr;
  if (argc > 0 && argv && atom_gettext(argc, argv, &size, &text, 0) == ERR_NONE && text)
    buf->assign(text);
  // Freed whatever the conversion answered, since the text was allocated by atom_gettext and the
  // buffer holds its own copy.
  if (text) sysmem_freeptr(text);
  return nullptr;
}

// Must run before the first inlet box is made, because jinlet_new uses the class pointer set here.
void jinlet_initclass(void) {
  face_initclass<t_jinlet>(g_jinlet_class, "inlet", zub::to_method(&jinlet_new),
                           zub::to_method(&jinlet_free));
}
void joutlet_initclass(void) {
  face_initclass<t_joutlet>(g_joutlet_class, "outlet", zub::to_method(&joutlet_new),
                            zub::to_method(&joutlet_free));
}

void jboxgroup_initclass(void) {}
void jboxgroup_appendtodictionary(t_jpatcher*, dictionary*) {}
void jboxgroup_restorefromdictionary(t_jpatcher*, dictionary*) {}
void jboxgroup_attach_patcherview(object*) {}
long jboxgroup_clearallselection(object*) { return -1; }
long jboxgroup_selectionforbox(object*, void**, void**) { return -1; }
void patcherview_newgroup_fromnewobjects(object*, object*) {}
