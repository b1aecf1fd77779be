/*
 * Supplies the attributes shared by box classes, together with the getters and setters behind
 * them. jbox_attr_addclassattrs walks one constant table for a class, keeps the rows its flags
 * allow and adds each with its inspector data. On a live box, a getter fills an atom array from
 * the record, from the held object or from a service. A setter checks its atoms, then stores into
 * the record or passes the value to the geometry, font or naming code, and several also notify the
 * patcher. Many exported setters go through the attribute system instead of writing fields, so
 * they end in the same table setters.
 */
#include "patcher/boxattr.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callmethod.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/globalsymbol.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxdict.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/boxtext.h"
#include "patcher/internal.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// The text field's "textcolor" attribute, for boxes whose field keeps it.
bool default_gettextcolor(t_jbox* b, t_jrgba* out) {
  // The colour is read as four doubles starting at red, so t_jrgba must keep red, green, blue and
  // alpha adjacent and in that order. Fewer than four values counts as having no colour.
  return b->b_textfield &&
         object_attr_getdouble_array(b->b_textfield, syms().textcolor, 4, &out->red) == 4;
}
void default_settextcolor(t_jbox* b, const t_jrgba* c) {
  if (!b->b_textfield) return;
  // The caller's colour is const, so the array setter is given a local copy.
  t_jrgba v = *c;
  object_attr_setdouble_array(b->b_textfield, syms().textcolor, 4, &v.red);
}

// Access words for the table rows. add_box_attr tests them for ATTRFLAG_NOSET and adds
// ATTRFLAG_BOXATTR where the row asks for it.
constexpr long kRW = 0;
constexpr long kSetOnly = 0x101;
constexpr long kReadOnly = 0x302;

// Stores nothing and answers an error. add_box_attr installs it on rows that are closed to setting
// and bring no setter of their own.
long refuse_set(void*, void*, long, atom*) { return ERR_GENERIC; }
constexpr long kUserReadable = 0x202;
constexpr long kCodeOnly = 0x300;

// Red, green and blue from 0 to 255, scaled to 0..1 when read. The row order is the colour number
// used by the color attribute and the legacy message, so reordering rows changes what existing
// numbers paint.
const unsigned char kPalette[16][3] = {
    {255, 255, 255}, {204, 156, 97},  {255, 189, 156}, {204, 140, 140},
    {255, 156, 156}, {255, 227, 23},  {40, 204, 140},  {74, 156, 97},
    {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
    {102, 102, 204}, {153, 102, 153}, {255, 92, 174},  {255, 138, 215}};

// Room for n atoms in the getter's out values.
bool room(long n, long* ac, atom** av) {
  // An empty answer is a success: the count becomes 0 and the atom pointer is left as it was, so a
  // getter must not write through it in that case.
  if (n <= 0) {
    *ac = 0;
    return true;
  }
  char alloc = 0;
  return atom_alloc_array(n, ac, av, &alloc) == ERR_NONE;
}

// The names of the notices the setters send, interned once: a document sets them on every box.
struct NoticeNames {
  symbol* hidden = gensym("hidden");
  symbol* background = gensym("background");
  symbol* ignoreclick = gensym("ignoreclick");
  symbol* opaque = gensym("opaque");
  symbol* useimagebuffer = gensym("useimagebuffer");
  symbol* annotation = gensym("annotation");
  symbol* color = gensym("color");
};
const NoticeNames& notice_names() {
  // Built on the first call rather than at load time, so the symbols are not interned during
  // static initialisation.
  static const NoticeNames n;
  return n;
}

void notify(t_jbox* b, symbol* what) {
  // A box without a patcher has nobody to tell, so its setters still store their value and the
  // notice is dropped.
  if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, what);
}

symbol* rectname(bool presentation) {
  return presentation ? syms().presentation_rect : syms().patching_rect;
}

t_rect& rect_of(t_jbox* b, bool presentation) {
  return presentation ? b->b_presentation_rect : b->b_patching_rect;
}

// ---- rectangles ----

template <bool P>
long rect_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  // Atoms past the fourth are ignored. A shorter list is passed on with its real count, so the
  // geometry code knows how many values were given.
  jbox_setrect_fromatoms(b, rectname(P), ac > 4 ? 4 : ac, av);
  return 0;
}

long rect_set_both(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  // Goes through the two rectangle attributes, so each one runs its own setter and rect_set does
  // the clamping to four atoms.
  object_attr_setvalueof(b, syms().presentation_rect, ac, av);
  object_attr_setvalueof(b, syms().patching_rect, ac, av);
  return 0;
}

template <bool P>
long position_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(2, ac, av)) return -1;
  const t_rect& r = rect_of(b, P);
  atom_setfloat(*av, r.x);
  atom_setfloat(*av + 1, r.y);
  *ac = 2;
  return 0;
}

// Sets only the origin. The clamp to two atoms keeps extra values away from the size: "10 20 300
// 40" moves the box to 10, 20 and ignores the rest.
template <bool P>
long position_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  jbox_setrect_fromatoms(b, rectname(P), ac > 2 ? 2 : ac, av);
  return 0;
}

long position_set_both(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  if (ac > 2) ac = 2;
  // Unlike rect_set_both, this calls the geometry code directly for both rectangles instead of
  // setting the two attributes.
  jbox_setrect_fromatoms(b, syms().presentation_rect, ac, av);
  jbox_setrect_fromatoms(b, syms().patching_rect, ac, av);
  return 0;
}

template <bool P>
long size_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(2, ac, av)) return -1;
  const t_rect& r = rect_of(b, P);
  atom_setfloat(*av, r.width);
  atom_setfloat(*av + 1, r.height);
  *ac = 2;
  return 0;
}

// Needs exactly two numbers, because they are combined with the current origin into a full
// rectangle. A box at 10, 20 sized 100 by 22 that is given "50 30" becomes 10, 20, 50, 30.
template <bool P>
long size_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac != 2 || !av) return -1;
  const t_rect r = rect_of(b, P);
  jbox_setrect(b, rectname(P), r.x, r.y, atom_getfloat(&av[0]), atom_getfloat(&av[1]));
  return 0;
}

long size_set_both(t_jbox* b, void*, long ac, atom* av) {
  // Both calls apply the same argument check, so a bad list is refused here before either
  // rectangle has changed.
  if (size_set<true>(b, nullptr, ac, av) != 0) return -1;
  return size_set<false>(b, nullptr, ac, av);
}

// ---- identity ----

long zubclass_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  // jbox_getobject answers the held object, or the box itself when there is none, so a box that
  // wraps an object reports the class of that object.
  atom_setsym(*av, object_classname(jbox_getobject(b)));
  *ac = 1;
  return 0;
}

long object_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setobj(*av, jbox_getobject(b));
  *ac = 1;
  return 0;
}

long patcher_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setobj(*av, b->b_patcher);
  *ac = 1;
  return 0;
}

long nextobject_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setobj(*av, jbox_get_nextobject(b));
  *ac = 1;
  return 0;
}

long prevobject_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setobj(*av, jbox_get_prevobject(b));
  *ac = 1;
  return 0;
}

long zubfilename_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  zubclass* c = object_class(jbox_getobject(b));
  // A missing class or file name is answered as the empty symbol, so the reader still gets one
  // symbol atom.
  atom_setsym(*av, c && c->filename ? c->filename : syms().empty);
  *ac = 1;
  return 0;
}

long description_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setsym(*av, object_classname(jbox_getobject(b)));
  *ac = 1;
  return 0;
}

long numinlets_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setlong(*av, int32_t(jbox_numinlets(b)));
  *ac = 1;
  return 0;
}

long numoutlets_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setlong(*av, int32_t(jbox_numoutlets(b)));
  *ac = 1;
  return 0;
}

long outlettype_get(t_jbox* b, void*, long* ac, atom** av) {
  long n = jbox_numoutlets(b);
  if (!room(n, ac, av)) return -1;
  long i = 0;
  // Stops at the counted number of outlets or at the end of the list, whichever comes first, so it
  // cannot write past the room made above. The count returned is the number of outlets actually
  // visited.
  for (outlet* o = b->b_ob.outlets; o && i < n; o = o->next, ++i)
    atom_setsym(*av + i, o->type ? o->type : syms().empty);
  *ac = i;
  return 0;
}

// Always answers an empty value, with no atoms allocated.
long droprole_get(t_jbox*, void*, long* ac, atom**) {
  *ac = 0;
  return 0;
}

// ---- flags with side effects ----

long hidden_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  b->b_hidden = atom_getlong(av) ? 1 : 0;
  // Sent even when the value did not change, unlike background_set, which returns early in that
  // case.
  notify(b, notice_names().hidden);
  return 0;
}

long background_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  uint8_t v = atom_getlong(av) ? 1 : 0;
  // Without this check, setting the same value again would move the box in the drawing order and
  // send another notice.
  if (v == b->b_background) return 0;
  b->b_background = v;
  // Runs when the flag is turned on and when it is turned off, with the new flag already in the
  // record.
  jbox_sendtoback(b);
  notify(b, notice_names().background);
  return 0;
}

long ignoreclick_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  uint8_t old = b->b_ignoreclick;
  b->b_ignoreclick = atom_getlong(av) ? 1 : 0;
  notify(b, notice_names().ignoreclick);
  // Keeps the "disabled" state of annotation in step with ignoreclick. Going from 1 to 0 enables
  // it again and any change to 1 disables it; only 0 to 0 skips the call, as there is nothing to
  // update.
  if (old || b->b_ignoreclick) object_attr_setdisabled(b, syms().annotation, b->b_ignoreclick);
  return 0;
}

long opaque_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  b->b_opaque = atom_getlong(av) ? 1 : 0;
  notify(b, notice_names().opaque);
  return 0;
}

long useimagebuffer_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  b->b_useimagebuffer = atom_getlong(av) ? 1 : 0;
  notify(b, notice_names().useimagebuffer);
  return 0;
}

long presentation_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  // Neither stores the flag nor notifies here: the change is left to jbox_setpresentation, which
  // gets a plain 0 or 1.
  jbox_setpresentation(b, atom_getlong(av) ? 1 : 0);
  return 0;
}

// ---- text ----

long hint_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  // The record keeps the hint as a C string, so each read interns it to answer a symbol. A box
  // without a hint answers the empty symbol.
  atom_setsym(*av, b->b_hint ? gensym(b->b_hint) : syms().empty);
  *ac = 1;
  return 0;
}

long hint_set(t_jbox* b, void*, long ac, atom* av) {
  // Setting with no value clears the hint and succeeds, whereas annotation_set refuses an empty
  // list.
  if (ac < 1 || !av) {
    jbox_set_hintstring(b, nullptr);
    return 0;
  }
  symbol* s = atom_getsym(av);
  jbox_set_hintstring(b, s ? s->name : nullptr);
  return 0;
}

long annotation_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setsym(*av, b->b_annotation ? gensym(b->b_annotation) : syms().empty);
  *ac = 1;
  return 0;
}

long annotation_set(t_jbox* b, void*, long ac, atom* av) {
  // The type is checked because the next line reads w_sym directly, which would be a wrong pointer
  // for a number atom.
  if (ac < 1 || !av || av[0].type != ATYPE_SYMBOL) return -1;
  jbox_set_annotation(b, av[0].value.w_sym->name);
  notify(b, notice_names().annotation);
  return 0;
}

long varname_set(t_jbox* b, void*, long ac, atom* av) {
  // No value means the empty symbol, which jbox_setname takes as removing the name.
  symbol* s = ac > 0 && av ? atom_getsym(av) : syms().empty;
  jbox_setname(b, s ? s : syms().empty);
  return 0;
}

// ---- fonts ----

// A font attribute changed: the font update measures the text with the old font first, so the
// new value is handed over rather than stored here.
void font_changed(t_jbox* b, symbol* which, symbol* name, long face) {
  // Size and justification come from the record unchanged. The caller supplies the name and face,
  // one of them new, and `which` says which attribute changed.
  jbox_updatefont(b, which, name, b->b_fontsize, face, b->b_textjustification);
}

long fontname_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  symbol* s = atom_getsym(av);
  // An empty name is refused, so the box keeps the font it has.
  if (!s || s == syms().empty) return -1;
  font_changed(b, syms().fontname, s, b->b_fontface);
  return 0;
}

long fontface_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  long face = 0;
  if (av[0].type == ATYPE_SYMBOL) {
    symbol* s = av[0].value.w_sym;
    // Bold is 1 and italic is 2, so bold_italic is their sum, 3. An unknown word gives 0, the
    // regular face.
    face = s == gensym("bold")          ? 1
           : s == gensym("italic")      ? 2
           : s == gensym("bold_italic") ? 3
                                        : 0;
  } else if (av[0].type == ATYPE_LONG) {
    // Keeps the low eight bits, so 257 becomes 1.
    face = long(uint8_t(av[0].value.w_long));
  } else {
    // An atom that is neither a symbol nor an integer leaves the face alone and still answers
    // success.
    return 0;
  }
  font_changed(b, syms().fontface, b->b_fontname, face);
  return 0;
}

long fontsize_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  double size = atom_getfloat(av);
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(size > 0)) return -1;
  jbox_setfontsize(b, size);
  return 0;
}

long textcolor_get(t_jbox* b, void*, long* ac, atom** av) {
  t_jrgba c;
  bool have = false;
  // Asked through the service table, because the colour is not in the box record. c is
  // uninitialised until the service fills it, so it may be read only after a true answer.
  have = zub::hook(&zub::patcher::BoxTextServices::gettextcolor)(b, &c);
  // No colour is an empty value rather than an error. By default this is what a box without a text
  // field answers.
  if (!have) {
    *ac = 0;
    return 0;
  }
  if (!room(4, ac, av)) return -1;
  atom_setfloat(*av, c.red);
  atom_setfloat(*av + 1, c.green);
  atom_setfloat(*av + 2, c.blue);
  atom_setfloat(*av + 3, c.alpha);
  *ac = 4;
  return 0;
}

long textcolor_set(t_jbox* b, void*, long ac, atom* av) {
  // All four components are required here; color_set, by contrast, accepts three and fills in the
  // alpha.
  if (ac < 4 || !av) return -1;
  t_jrgba c{atom_getfloat(&av[0]), atom_getfloat(&av[1]), atom_getfloat(&av[2]),
            atom_getfloat(&av[3])};
  zub::hook(&zub::patcher::BoxTextServices::settextcolor)(b, &c);
  return 0;
}

// Answers the box text as atoms a reader can use: the special types (semicolon, comma, dollar)
// become symbols that spell them, and everything else is copied as it is. Atoms map one to one, so
// the count is the same as in the stored text.
long boxatoms_get(t_jbox* b, void*, long* ac, atom** av) {
  long n = b->b_boxatoms ? b->b_boxatoms->count : 0;
  if (!room(n, ac, av)) return -1;
  char buf[64];
  for (long i = 0; i < n; ++i) {
    const atom& a = b->b_boxatoms->atoms[i];
    atom* out = *av + i;
    switch (a.type) {
      case ATYPE_SEMICOLON:
        atom_setsym(out, gensym(";"));
        break;
      case ATYPE_COMMA:
        atom_setsym(out, gensym(","));
        break;
      case ATYPE_DOLLAR:
        // The text ends in a space, so argument 1 becomes the symbol "$1 " and not "$1". Code that
        // compares these symbols has to allow for that.
        std::snprintf(buf, sizeof buf, "$%ld ", long(a.value.w_long));
        atom_setsym(out, gensym(buf));
        break;
      case ATYPE_DOLLSYM: {
        // Built in a string because the name has no fixed length, unlike the number above, which
        // fits the buffer. A null symbol gives a lone "$".
        std::string t = std::string("$") + (a.value.w_sym ? a.value.w_sym->name : "");
        atom_setsym(out, gensym(t.c_str()));
        break;
      }
      default:
        *out = a;
        break;
    }
  }
  *ac = n;
  return 0;
}

long textjustification_set(t_jbox* b, void*, long ac, atom* av) {
  // A value that is missing or not an integer is ignored and reported as success, so the box keeps
  // its justification.
  if (ac < 1 || !av || av[0].type != ATYPE_LONG) return 0;
  long j = av[0].value.w_long;
  jbox_settextjustification(b, j);
  return 0;
}

// ---- colour ----

long color_set(t_jbox* b, void*, long ac, atom* av) {
  if (!av) return -1;
  if (ac == 1) {
    // Numbers count from 0 here but from 1 in the palette function, hence the + 1: 3 asks for
    // index 4, the row 204, 140, 140. Numbers outside 0..15 fall back to the first colour, while
    // jbox_legacycolormessage clamps to the nearest end.
    long n = atom_getlong(av);
    set_jrgba_from_boxcolor_index(n >= 0 && n <= 15 ? n + 1 : 1, &b->b_color);
  } else if (ac >= 3) {
    b->b_color.red = atom_getfloat(&av[0]);
    b->b_color.green = atom_getfloat(&av[1]);
    b->b_color.blue = atom_getfloat(&av[2]);
    // Three components mean an opaque colour. The values are stored as given, with no scaling from
    // 0..255.
    b->b_color.alpha = ac >= 4 ? atom_getfloat(&av[3]) : 1.0;
  } else {
    return -1;
  }
  notify(b, notice_names().color);
  return 0;
}

// ---- painter ----

long jspainterfile_get(t_jbox* b, void*, long* ac, atom** av) {
  // Named once: every box written reads it.
  static symbol* const jspainter = gensym("jspainter");
  static symbol* const filename = gensym("filename");
  if (!room(1, ac, av)) return -1;
  symbol* name = syms().empty;
  void* painter = nullptr;
  // The file name is read from the painter itself, found in the box's obex, as the box keeps no
  // copy. Without a painter the answer is the empty symbol.
  if (object_obex_lookup(b, jspainter, &painter) == ERR_NONE && painter)
    name = object_attr_getsym(painter, filename);
  atom_setsym(*av, name ? name : syms().empty);
  *ac = 1;
  return 0;
}

// Replaces the painter of a box. Any old painter is removed first, and a new one is made only when
// a non-empty file name is given, so setting an empty value just removes the painter.
long jspainterfile_set(t_jbox* b, void*, long ac, atom* av) {
  const Syms& k = syms();
  symbol* jspainter = gensym("jspainter");
  void* painter = nullptr;
  if (object_obex_lookup(b, jspainter, &painter) == ERR_NONE && painter) {
    // The order matters: the painter is told to reset the box while it is still attached, then
    // taken out of the obex, then freed. Freeing it first would leave the obex pointing at a dead
    // object.
    object_method(painter, gensym("resetbox"));
    object_obex_chuck(b, jspainter);
    object_free(painter);
  }
  symbol* file = ac > 0 && av ? atom_getsym(av) : nullptr;
  if (!file || file == k.empty) return 0;
  symbol* init = gensym("__JS_INIT_GLOBAL_VARS__");
  // While nothing is bound to this symbol and a js class exists, a js object is made and freed at
  // once, before the painter is created. Once the symbol has a value, this step is skipped.
  if (!init->thing && class_findbyname(k.box, gensym("js"))) {
    // These bindings are shared state that a constructor may read. They are cleared so the
    // temporary js object does not see the current box and patcher, and must be put back before
    // the painter is created.
    void* savedB = k.B->thing;
    void* savedP = k.P->thing;
    k.B->thing = nullptr;
    k.P->thing = nullptr;
    if (void* js = object_new(k.box, gensym("js"))) object_free(js);
    k.B->thing = savedB;
    k.P->thing = savedP;
  }
  // The new object is not kept here. The getter and the next set look it up in the box's obex
  // under "jspainter", so they depend on it being stored there. With no painter class registered,
  // nothing is made and the set still succeeds.
  if (class_findbyname(k.nobox, jspainter)) object_new(k.nobox, jspainter, b, file);
  return 0;
}

// ---- the table ----

// Marks of an attribute: saved with the box, hidden from the inspector, redrawn on change.
constexpr uint8_t kSave = 1;
constexpr uint8_t kInvisible = 2;
constexpr uint8_t kPaint = 4;

// One more attribute of an attribute, parsed from text as its type.
struct AttrAttr {
  // Null marks an unused slot, which add_box_attr skips.
  const char* name = nullptr;
  // A pointer to a member of Syms, not a symbol, so the constant table can name a type without the
  // symbol existing yet. It is resolved when the attribute is added.
  symbol* Syms::*type = nullptr;
  const char* text = nullptr;
  long when = 0;  // only for classes with these flags
};

// A box attribute: how the attribute is made, then what it carries, in this order: its
// inspector label, category and style, its menu items (translated), further attributes, the
// marks, its default (typed as the attribute) and the attribute it is an alias of. `when`:
// made only for classes with one of those flags; `unless`: only for classes without them.
struct BoxAttr {
  const char* name;
  symbol* Syms::*type;
  long access;
  // Rows without a getter are read from the record at `offset`, so such a row needs a correct
  // offset, type and size.
  method get = nullptr;
  method set = nullptr;
  long offset = 0;
  // Counted in elements, not bytes. Above 1, add_box_attr makes an array attribute.
  long size = 1;
  bool boxattr = true;
  long when = 0;
  long unless = 0;
  const char* label = nullptr;
  const char* category = nullptr;
  const char* style = nullptr;
  // The first empty entry decides: when it is null, the attribute gets no menu at all.
  const char* items[4] = {};
  AttrAttr extra[2] = {};
  uint8_t marks = 0;
  const char* deflt = nullptr;
  const char* alias = nullptr;
};

using zub::to_method;

// Byte offset of a field within the box record, as the attribute system expects it. Undefined
// again after the table.
#define OFF(field) long(offsetof(t_jbox, field))

// Either flag is enough, since a row is kept when its `when` mask shares any bit with the class
// flags.
constexpr long kFontAttrs = JBOX_TEXTFIELD | JBOX_FONTATTR;

// Rows become attributes in this order, and the fields of a row must follow the order of the
// struct because they are designated initialisers. Several rows view the same storage: rect,
// position and the patching rows all start at b_patching_rect. A name may appear twice only if the
// conditions exclude each other, as with ignoreclick, where one flag selects one row or the other.
const BoxAttr kBoxAttrs[] = {
    {.name = "rect", .type = &Syms::float64, .access = kSetOnly, .set = to_method(&rect_set_both),
     .offset = OFF(b_patching_rect), .size = 4},
    {.name = "presentation_rect", .type = &Syms::float64, .access = kRW,
     .set = to_method(&rect_set<true>), .offset = OFF(b_presentation_rect), .size = 4,
     .label = "Presentation Rectangle", .category = "Appearance", .style = "rect",
     .marks = kSave, .deflt = "0. 0. 0. 0."},
    {.name = "patching_rect", .type = &Syms::float64, .access = kRW, .set = to_method(&rect_set<false>),
     .offset = OFF(b_patching_rect), .size = 4, .label = "Patching Rectangle",
     .category = "Appearance", .style = "rect", .marks = kSave},
    {.name = "position", .type = &Syms::float64, .access = kSetOnly,
     .set = to_method(&position_set_both), .offset = OFF(b_patching_rect), .size = 2},
    {.name = "presentation_position", .type = &Syms::float64, .access = kRW,
     .get = to_method(&position_get<true>), .set = to_method(&position_set<true>),
     .offset = OFF(b_presentation_rect), .size = 2, .alias = "presentation_rect"},
    {.name = "patching_position", .type = &Syms::float64, .access = kRW,
     .get = to_method(&position_get<false>), .set = to_method(&position_set<false>),
     .offset = OFF(b_patching_rect), .size = 2, .alias = "patching_rect"},
    {.name = "size", .type = &Syms::float64, .access = kSetOnly, .set = to_method(&size_set_both),
     .offset = OFF(b_patching_rect), .size = 2},
    {.name = "presentation_size", .type = &Syms::float64, .access = kRW,
     .get = to_method(&size_get<true>), .set = to_method(&size_set<true>), .offset = OFF(b_presentation_rect),
     .size = 2, .alias = "presentation_rect"},
    {.name = "patching_size", .type = &Syms::float64, .access = kRW, .get = to_method(&size_get<false>),
     .set = to_method(&size_set<false>), .offset = OFF(b_patching_rect), .size = 2,
     .extra = {{"min", &Syms::float64, "10. 10."}}, .alias = "patching_rect"},

    {.name = "zubclass", .type = &Syms::symbol_, .access = kReadOnly, .get = to_method(&zubclass_get),
     .marks = kInvisible},
    {.name = "object", .type = &Syms::object_, .access = kReadOnly, .get = to_method(&object_get),
     .marks = kInvisible},
    {.name = "patcher", .type = &Syms::object_, .access = kReadOnly, .get = to_method(&patcher_get),
     .marks = kInvisible},
    {.name = "hidden", .type = &Syms::char_, .access = kRW, .set = to_method(&hidden_set),
     .offset = OFF(b_hidden), .label = "Hide on Lock", .category = "Appearance",
     .style = "onoff", .marks = kSave, .deflt = "0"},

    {.name = "fontname", .type = &Syms::symbol_, .access = kRW, .set = to_method(&fontname_set),
     .offset = OFF(b_fontname), .when = kFontAttrs, .label = "Font Name", .category = "Font",
     .style = "font", .marks = kPaint | kSave},
    {.name = "fontface", .type = &Syms::char_, .access = kRW, .set = to_method(&fontface_set),
     .offset = OFF(b_fontface), .when = kFontAttrs, .label = "Font Style", .category = "Font",
     .style = "enumindex", .items = {"regular", "bold", "italic", "bold italic"},
     .marks = kPaint | kSave},
    {.name = "fontsize", .type = &Syms::float64, .access = kRW, .set = to_method(&fontsize_set),
     .offset = OFF(b_fontsize), .when = kFontAttrs, .label = "Font Size", .category = "Font",
     .style = "enum",
     .extra = {{"enumvals", &Syms::atom_, "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72"}},
     .marks = kPaint | kSave},
    {.name = "textcolor", .type = &Syms::float64, .access = kRW, .get = to_method(&textcolor_get),
     .set = to_method(&textcolor_set), .size = 4, .when = kFontAttrs, .label = "Text Color",
     .category = "Color", .style = "rgba", .marks = kPaint | kSave},
    {.name = "boxatoms", .type = &Syms::atom_, .access = kUserReadable, .get = to_method(&boxatoms_get),
     .when = kFontAttrs, .marks = kInvisible},
    {.name = "textjustification", .type = &Syms::char_, .access = kRW,
     .set = to_method(&textjustification_set), .offset = OFF(b_textjustification),
     .when = JBOX_TEXTJUSTIFICATIONATTR, .label = "Text Justification", .category = "Font",
     .style = "enumindex", .items = {"left", "center", "right"}, .marks = kPaint | kSave},
    {.name = "hint", .type = &Syms::symbol_, .access = kRW, .get = to_method(&hint_get),
     .set = to_method(&hint_set), .label = "Hint", .category = "Description",
     .style = "text_onesymbol"},
    {.name = "hinttrack", .type = &Syms::char_, .access = kReadOnly, .offset = OFF(b_hinttrack),
     .marks = kInvisible},
    {.name = "color", .type = &Syms::float64, .access = kRW, .set = to_method(&color_set),
     .offset = OFF(b_color), .size = 4, .when = JBOX_COLOR, .label = "Color", .category = "Color",
     .style = "rgba", .marks = kSave},
    {.name = "nextobject", .type = &Syms::object_, .access = kReadOnly,
     .get = to_method(&nextobject_get), .marks = kInvisible},
    {.name = "prevobject", .type = &Syms::object_, .access = kReadOnly,
     .get = to_method(&prevobject_get), .marks = kInvisible},
    {.name = "varname", .type = &Syms::symbol_, .access = kRW, .set = to_method(&varname_set),
     .offset = OFF(b_varname), .label = "Scripting Name", .category = "Name",
     .style = "filtertext",
     .extra = {{"filterval", &Syms::symbol_, ".:"}, {"unique", &Syms::long_, "1"}}},
    {.name = "id", .type = &Syms::symbol_, .access = kReadOnly, .offset = OFF(b_id),
     .label = "Object ID", .style = "text", .marks = kInvisible | kSave},
    {.name = "canhilite", .type = &Syms::char_, .access = kReadOnly, .offset = OFF(b_canhilite),
     .marks = kInvisible},
    {.name = "background", .type = &Syms::char_, .access = kRW, .set = to_method(&background_set),
     .offset = OFF(b_background), .label = "Include in Background", .category = "Appearance",
     .style = "onoff", .marks = kSave, .deflt = "0"},
    // Boxes that ignore clicks when locked cannot be told otherwise.
    {.name = "ignoreclick", .type = &Syms::char_, .access = kReadOnly,
     .set = to_method(&ignoreclick_set), .offset = OFF(b_ignoreclick), .when = JBOX_IGNORELOCKCLICK,
     .label = "Ignore Click", .category = "Behavior", .style = "onoff",
     .marks = kInvisible | kSave, .deflt = "1"},
    {.name = "ignoreclick", .type = &Syms::char_, .access = kRW, .set = to_method(&ignoreclick_set),
     .offset = OFF(b_ignoreclick), .unless = JBOX_IGNORELOCKCLICK, .label = "Ignore Click",
     .category = "Behavior", .style = "onoff", .marks = kSave, .deflt = "0"},
    {.name = "zubfilename", .type = &Syms::symbol_, .access = kReadOnly,
     .get = to_method(&zubfilename_get), .marks = kInvisible},
    {.name = "description", .type = &Syms::symbol_, .access = kReadOnly,
     .get = to_method(&description_get), .marks = kInvisible},
    {.name = "drawfirstin", .type = &Syms::char_, .access = kReadOnly,
     .offset = OFF(b_drawfirstin), .marks = kInvisible},
    {.name = "growy", .type = &Syms::char_, .access = kReadOnly, .offset = OFF(b_growy),
     .marks = kInvisible},
    {.name = "growboth", .type = &Syms::char_, .access = kReadOnly, .offset = OFF(b_growboth),
     .marks = kInvisible},
    {.name = "nogrow", .type = &Syms::char_, .access = kReadOnly, .offset = OFF(b_nogrow),
     .marks = kInvisible},
    {.name = "drawinlast", .type = &Syms::char_, .access = kReadOnly,
     .offset = OFF(b_drawinlast), .marks = kInvisible},
    {.name = "mousedragdelta", .type = &Syms::char_, .access = kCodeOnly,
     .offset = OFF(b_mousedragdelta), .marks = kInvisible},
    {.name = "textfield", .type = &Syms::object_, .access = kReadOnly, .offset = OFF(b_textfield),
     .marks = kInvisible},
    {.name = "opaque", .type = &Syms::char_, .access = kCodeOnly, .set = to_method(&opaque_set),
     .offset = OFF(b_opaque), .boxattr = false, .marks = kInvisible},
    {.name = "editactive", .type = &Syms::char_, .access = kCodeOnly,
     .offset = OFF(b_editactive), .boxattr = false, .marks = kInvisible},
    {.name = "paintoverchildren", .type = &Syms::char_, .access = kCodeOnly,
     .offset = OFF(b_paintoverchildren), .boxattr = false, .marks = kInvisible},
    {.name = "prototypename", .type = &Syms::symbol_, .access = kCodeOnly,
     .offset = OFF(b_prototypename), .boxattr = false, .marks = kInvisible},
    {.name = "useimagebuffer", .type = &Syms::char_, .access = kCodeOnly,
     .set = to_method(&useimagebuffer_set), .offset = OFF(b_useimagebuffer), .boxattr = false,
     .marks = kInvisible},
    {.name = "presentation", .type = &Syms::char_, .access = kRW, .set = to_method(&presentation_set),
     .offset = OFF(b_presentation), .label = "Include in Presentation",
     .category = "Appearance", .style = "onoff", .marks = kSave, .deflt = "0"},
    {.name = "droprole", .type = &Syms::atom_, .access = kReadOnly, .get = to_method(&droprole_get),
     .marks = kInvisible},
    {.name = "annotation", .type = &Syms::symbol_, .access = kRW, .get = to_method(&annotation_get),
     .set = to_method(&annotation_set), .label = "Annotation", .category = "Description",
     .style = "text_onesymbol",
     .extra = {{"disabled", &Syms::long_, "1", JBOX_IGNORELOCKCLICK}}},
    {.name = "numinlets", .type = &Syms::long_, .access = kReadOnly, .get = to_method(&numinlets_get),
     .marks = kInvisible | kSave},
    {.name = "numoutlets", .type = &Syms::long_, .access = kReadOnly, .get = to_method(&numoutlets_get),
     .marks = kInvisible | kSave},
    {.name = "outlettype", .type = &Syms::symbol_, .access = kReadOnly,
     .get = to_method(&outlettype_get), .marks = kInvisible | kSave},
    {.name = "boxtextinfo", .type = &Syms::long_, .access = kRW, .offset = OFF(b_boxtextinfo),
     .size = 3, .marks = kInvisible},
    {.name = "jspainterfile", .type = &Syms::symbol_, .access = kRW,
     .get = to_method(&jspainterfile_get), .set = to_method(&jspainterfile_set), .label = "JS Painter File",
     .category = "Appearance", .style = "filename", .marks = kPaint},
};

#undef OFF

// Makes one attribute of the table for a class with the flags, with all it carries.
void add_box_attr(zubclass* c, const BoxAttr& r, long flags) {
  const Syms& k = syms();
  long access = r.access | (r.boxattr ? ATTRFLAG_BOXATTR : 0);
  // Read-only attributes refuse code too: without a setter the attribute system would store
  // into the record at their offset (0 for computed ones, the object header).
  method set = r.set;
  // A row that has its own setter keeps it even when marked read-only, as the first ignoreclick
  // row does.
  if (!set && (r.access & ATTRFLAG_NOSET)) set = zub::to_method(&refuse_set);
  symbol* type = k.*r.type;
  void* a = r.size > 1 ? attr_offset_array_new(r.name, type, r.size, access, r.get, set, 0,
                                                r.offset)
                       : attr_offset_new(r.name, type, access, r.get, set, r.offset);
  // Without an attribute there is nothing to attach the rest to, so the row is dropped.
  if (!a) return;
  // Must come before everything below: the remaining calls find the attribute by class and name,
  // so it has to be on the class already.
  class_addattr(c, a);
  const AttrAttrs aa{c, r.name};
  aa.parse("jboxattr", k.long_, "1");
  aa.inspector(r.label, r.category, r.style);
  aa.items(r.items);
  for (const AttrAttr& e : r.extra) {
    // An extra with a condition is added only for matching classes: annotation starts out disabled
    // only where JBOX_IGNORELOCKCLICK is set, in line with ignoreclick defaulting to 1 there.
    if (!e.name || (e.when && !(flags & e.when))) continue;
    // Symbol values skip the text parser, so a value such as ".:" arrives as one symbol exactly as
    // written.
    if (e.type == &Syms::symbol_)
      aa.sym(e.name, e.text);
    else
      aa.parse(e.name, k.*e.type, e.text);
  }
  if (r.marks & kPaint) aa.parse("paint", k.long_, "1");
  if (r.marks & kInvisible) aa.parse("invisible", k.long_, "1");
  if (r.marks & kSave) aa.parse("save", k.long_, "1");
  // Parsed with the attribute's own type, so "0. 0. 0. 0." becomes four doubles for
  // presentation_rect.
  if (r.deflt) aa.parse("default", type, r.deflt);
  if (r.alias) aa.sym("alias", r.alias);
}

}  // namespace

namespace zub::patcher {

BoxTextServices& boxtext_services() {
  // A changeable copy of the defaults, made on the first call. Replacing an entry here leaves the
  // constant defaults intact.
  static BoxTextServices s = service_defaults<BoxTextServices>();
  return s;
}

}  // namespace zub::patcher

namespace zub {

template <>
const patcher::BoxTextServices& service_defaults<patcher::BoxTextServices>() {
  static const patcher::BoxTextServices s{.gettextcolor = default_gettextcolor,
                                          .settextcolor = default_settextcolor};
  return s;
}
template <>
patcher::BoxTextServices& service_table<patcher::BoxTextServices>() {
  // Hands out the same object as boxtext_services, so a replacement made through either one is
  // seen through both.
  return patcher::boxtext_services();
}

}  // namespace zub

namespace zub::patcher {

void jbox_style_changed(t_jbox* b) {
  // Passes the current font values back with no attribute name, since no single one changed; this
  // runs the font update again with what the box already has. Justification is then applied again
  // in the same way.
  jbox_updatefont(b, nullptr, b->b_fontname, b->b_fontsize, b->b_fontface,
                  b->b_textjustification);
  jbox_settextjustification(b, b->b_textjustification);
}

void AttrAttrs::parse(const char* what, symbol* type, const char* text) const {
  class_attr_addattr_parse(c, name, what, type, 0, text);
}

void AttrAttrs::sym(const char* what, const char* value) const {
  atom v;
  // Interns the whole text as one symbol, so a label with spaces such as "Hide on Lock" stays a
  // single atom.
  atom_setsym(&v, gensym(value));
  class_attr_addattr_atoms(c, name, what, syms().symbol_, 0, 1, &v);
}

void AttrAttrs::inspector(const char* label, const char* category, const char* style) const {
  // Label and category are shown to the user and so are translated. The style is a keyword and is
  // passed on as written.
  if (label) sym("label", zub::str_tr(label));
  if (category) sym("category", zub::str_tr(category));
  if (style) sym("style", style);
}

void AttrAttrs::items(const char* const (&texts)[4]) const {
  if (!texts[0]) return;
  atom v[4];
  long n = 0;
  // Empty slots are skipped and n counts the real entries, so "left", "center", "right" gives
  // three atoms. Translating them does not affect stored values, as the attributes that use items
  // hold a number.
  for (const char* item : texts)
    if (item) atom_setsym(&v[n++], gensym(zub::str_tr(item)));
  class_attr_addattr_atoms(c, name, "enumvals", syms().atom_, 0, n, v);
}

void jbox_attr_addclassattrs(zubclass* c, long flags) {
  // A row with no `when` fits every class unless `unless` rules it out. With flags 0x40000
  // (JBOX_FONTATTR), fontname passes because its mask is 0x40800, while color needs 0x2000 and is
  // left out.
  for (const BoxAttr& r : kBoxAttrs)
    if ((!r.when || (flags & r.when)) && !(flags & r.unless)) add_box_attr(c, r, flags);
}

}  // namespace zub::patcher

void set_jrgba_from_boxcolor_index(long index, t_jrgba* out) {
  if (!out) return;
  // The index counts from 1, and anything outside 1..16 gives the first row. Index 2 reads 204,
  // 156, 97 and answers about 0.8, 0.61, 0.38.
  long i = index >= 1 && index <= 16 ? index - 1 : 0;
  out->red = kPalette[i][0] / 255.0;
  out->green = kPalette[i][1] / 255.0;
  out->blue = kPalette[i][2] / 255.0;
  out->alpha = 1.0;
}

// Turns the older colour message into a set of the color attribute. One number picks a palette
// colour, three or more are components, and two or none are ignored.
void* jbox_legacycolormessage(t_jbox* b, symbol*, long argc, atom* argv) {
  if (!b || !argv) return nullptr;
  atom v[4];
  if (argc == 1) {
    long n = atom_getlong(argv);
    // Clamps to the nearest end, so -5 acts as 0 and 20 as 15.
    if (n < 0) n = 0;
    if (n > 15) n = 15;
    t_jrgba c;
    set_jrgba_from_boxcolor_index(n + 1, &c);
    atom_setfloat(&v[0], c.red);
    atom_setfloat(&v[1], c.green);
    atom_setfloat(&v[2], c.blue);
    atom_setfloat(&v[3], 1.0);
  } else if (argc >= 3) {
    for (int i = 0; i < 3; ++i) {
      double x = atom_getfloat(&argv[i]);
      // Decided for each component separately: above 1 it is read on the 0..255 scale, otherwise
      // as a fraction. So 128 becomes about 0.5, while 1 stays full intensity and does not become
      // 1/255.
      atom_setfloat(&v[i], x > 1 ? x / 255.0 : x);
    }
    // Alpha is taken as given and is not scaled, unlike the three components above.
    atom_setfloat(&v[3], argc >= 4 ? atom_getfloat(&argv[3]) : 1.0);
  } else {
    return nullptr;
  }
  // Set through the attribute, so color_set stores the value and sends the notice.
  object_attr_setvalueof(b, syms().color, 4, v);
  return nullptr;
}

// Gives the box a scripting name and keeps names unique within its patcher. A name held by another
// box gets a numbered suffix: if "osc" and "osc[1]" are taken, the box becomes "osc[2]". The empty
// symbol or null removes the name.
void jbox_setname(t_jbox* b, symbol* name) {
  if (!b) return;
  const Syms& k = syms();
  if (!name) name = k.empty;
  // Symbols are unique, so comparing pointers is enough. An unchanged name sends no notices.
  if (name == b->b_varname) return;
  t_jpatcher* p = b->b_patcher;
  symbol* use = name;
  // Uniqueness is checked only inside a patcher and never for the empty name, which any number of
  // boxes may share.
  if (p && name != k.empty) {
    t_jbox* holder = jpatcher_getnamedbox(p, name);
    if (holder && holder != b) {
      long n = 0;
      symbol* base = varname_base(name, &n);
      PatcherIndex& idx = index_of(p);
      // A reference into the patcher's index, so the assignment after the search updates the
      // stored hint. A base seen for the first time starts at 0, and the next line raises it to 1.
      long& hint = idx.suffix_hint[base];
      if (hint < 1) hint = 1;
      // Every suffix below the hint is taken; the box's own suffixed name below the first free
      // one means it keeps it.
      long own = 0;
      // The box's own suffix counts only when its present name has the same base; otherwise the
      // number belongs to another series.
      if (b->b_varname != k.empty && varname_base(b->b_varname, &own) != base) own = 0;
      char text[1024];
      long candidate = hint;
      for (;; ++candidate) {
        std::snprintf(text, sizeof text, "%s[%ld]", base->name, candidate);
        symbol* s = gensym(text);
        t_jbox* found = jpatcher_getnamedbox(p, s);
        if (!found) {
          use = s;
          break;
        }
        // The search reached the box's own name before a free one, so it keeps that name and no
        // notices are sent.
        if (found == b) return;
      }
      // Covers an own suffix below the hint, which the loop never visits. A box named "osc[1]"
      // that asks for "osc" while the hint is 3 and "osc[3]" is free keeps "osc[1]".
      if (own > 0 && own < candidate) return;
      // The next search starts at the number just used, finds it taken and moves on, so a long
      // series is not scanned from 1 each time.
      hint = candidate;
      // Records the requested name together with the one given, and only when the two differ.
      jpatcher_appendnamechange(p, name, use);
    }
  }
  // Sent while b_varname still holds the old name; the set notice follows once the new one is
  // stored. A listener that reads the field therefore sees the name each notice is about.
  if (b->b_varname != k.empty && p) jpatcher_boxnotify(p, b, k.varname_unset);
  b->b_varname = use;
  if (p) jpatcher_boxnotify(p, b, k.varname_set);
}

void jbox_set_varname(t_jbox* b, symbol* name) {
  atom a;
  atom_setsym(&a, name ? name : syms().empty);
  // Goes through the attribute, which ends in jbox_setname by way of varname_set, so the box may
  // end up with a suffixed name.
  object_attr_setvalueof(b, syms().varname, 1, &a);
}

void jbox_set_hidden(t_jbox* b, long hidden) {
  atom a;
  atom_setlong(&a, int32_t(hidden));
  // Set as an attribute rather than stored directly, so hidden_set reduces the value to 0 or 1 and
  // notifies the patcher. The background and ignoreclick versions below work the same way.
  object_attr_setvalueof(b, syms().hidden, 1, &a);
}

void jbox_set_background(t_jbox* b, long on) {
  atom a;
  atom_setlong(&a, int32_t(on));
  object_attr_setvalueof(b, syms().background, 1, &a);
}

void jbox_set_ignoreclick(t_jbox* b, long on) {
  atom a;
  atom_setlong(&a, int32_t(on));
  object_attr_setvalueof(b, syms().ignoreclick, 1, &a);
}

void jbox_get_color(t_jbox* b, t_jrgba* out) {
  // With a null box the output is left untouched, so the caller should initialise it.
  if (b && out) *out = b->b_color;
}

void jbox_set_color(t_jbox* b, t_jrgba* c) {
  if (!b || !c) return;
  // Passes the colour as four doubles starting at red, which relies on the field order of t_jrgba.
  object_attr_setdouble_array(b, syms().color, 4, &c->red);
}

double jbox_get_fontsize(t_jbox* b) { return b ? b->b_fontsize : 0; }
symbol* jbox_get_fontname(t_jbox* b) { return b ? b->b_fontname : nullptr; }

// Takes from the box dictionary what the box needs for its attributes. This is the step that has
// the dictionary: jbox_applypendingattrs gets only the box and works from what it holds by then.
void jbox_dictionary_restoreattrs(t_jbox* b, dictionary* d) {
  jbox_getinstanceattributes(b, d);
  jbox_markfrozenattributes(b, d);
  jbox_cacheattrattributes(b, d);
}

void jbox_applypendingattrs(t_jbox* b) {
  // A box with nothing pending skips both steps below. Otherwise the frozen values are processed
  // before the attributes of attributes.
  if (!zub::patcher::box_holds_pending_lists(b)) return;
  jbox_process_frozen_pendingattrs(b);
  jbox_getattrattributes(b);
}
