#include "patcher/boxattr.h"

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
  return b->b_textfield &&
         object_attr_getdouble_array(b->b_textfield, syms().textcolor, 4, &out->red) == 4;
}
void default_settextcolor(t_jbox* b, const t_jrgba* c) {
  if (!b->b_textfield) return;
  t_jrgba v = *c;
  object_attr_setdouble_array(b->b_textfield, syms().textcolor, 4, &v.red);
}

constexpr long kRW = 0;
constexpr long kSetOnly = 0x101;
constexpr long kReadOnly = 0x302;

long refuse_set(void*, void*, long, atom*) { return ERR_GENERIC; }
constexpr long kUserReadable = 0x202;
constexpr long kCodeOnly = 0x300;

const unsigned char kPalette[16][3] = {
    {255, 255, 255}, {204, 156, 97},  {255, 189, 156}, {204, 140, 140},
    {255, 156, 156}, {255, 227, 23},  {40, 204, 140},  {74, 156, 97},
    {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
    {102, 102, 204}, {153, 102, 153}, {255, 92, 174},  {255, 138, 215}};

// Room for n atoms in the getter's out values.
bool room(long n, long* ac, atom** av) {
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
  static const NoticeNames n;
  return n;
}

void notify(t_jbox* b, symbol* what) {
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
  jbox_setrect_fromatoms(b, rectname(P), ac > 4 ? 4 : ac, av);
  return 0;
}

long rect_set_both(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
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

template <bool P>
long position_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  jbox_setrect_fromatoms(b, rectname(P), ac > 2 ? 2 : ac, av);
  return 0;
}

long position_set_both(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  if (ac > 2) ac = 2;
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

template <bool P>
long size_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac != 2 || !av) return -1;
  const t_rect r = rect_of(b, P);
  jbox_setrect(b, rectname(P), r.x, r.y, atom_getfloat(&av[0]), atom_getfloat(&av[1]));
  return 0;
}

long size_set_both(t_jbox* b, void*, long ac, atom* av) {
  if (size_set<true>(b, nullptr, ac, av) != 0) return -1;
  return size_set<false>(b, nullptr, ac, av);
}

// ---- identity ----

long zubclass_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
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
  for (outlet* o = b->b_ob.outlets; o && i < n; o = o->next, ++i)
    atom_setsym(*av + i, o->type ? o->type : syms().empty);
  *ac = i;
  return 0;
}

long droprole_get(t_jbox*, void*, long* ac, atom**) {
  *ac = 0;
  return 0;
}

// ---- flags with side effects ----

long hidden_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  b->b_hidden = atom_getlong(av) ? 1 : 0;
  notify(b, notice_names().hidden);
  return 0;
}

long background_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  uint8_t v = atom_getlong(av) ? 1 : 0;
  if (v == b->b_background) return 0;
  b->b_background = v;
  jbox_sendtoback(b);
  notify(b, notice_names().background);
  return 0;
}

long ignoreclick_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  uint8_t old = b->b_ignoreclick;
  b->b_ignoreclick = atom_getlong(av) ? 1 : 0;
  notify(b, notice_names().ignoreclick);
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
  jbox_setpresentation(b, atom_getlong(av) ? 1 : 0);
  return 0;
}

// ---- text ----

long hint_get(t_jbox* b, void*, long* ac, atom** av) {
  if (!room(1, ac, av)) return -1;
  atom_setsym(*av, b->b_hint ? gensym(b->b_hint) : syms().empty);
  *ac = 1;
  return 0;
}

long hint_set(t_jbox* b, void*, long ac, atom* av) {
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
  if (ac < 1 || !av || av[0].type != ATYPE_SYMBOL) return -1;
  jbox_set_annotation(b, av[0].value.w_sym->name);
  notify(b, notice_names().annotation);
  return 0;
}

long varname_set(t_jbox* b, void*, long ac, atom* av) {
  symbol* s = ac > 0 && av ? atom_getsym(av) : syms().empty;
  jbox_setname(b, s ? s : syms().empty);
  return 0;
}

// ---- fonts ----

// A font attribute changed: the font update measures the text with the old font first, so the
// new value is handed over rather than stored here.
void font_changed(t_jbox* b, symbol* which, symbol* name, long face) {
  jbox_updatefont(b, which, name, b->b_fontsize, face, b->b_textjustification);
}

long fontname_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  symbol* s = atom_getsym(av);
  if (!s || s == syms().empty) return -1;
  font_changed(b, syms().fontname, s, b->b_fontface);
  return 0;
}

long fontface_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  long face = 0;
  if (av[0].type == ATYPE_SYMBOL) {
    symbol* s = av[0].value.w_sym;
    face = s == gensym("bold")          ? 1
           : s == gensym("italic")      ? 2
           : s == gensym("bold_italic") ? 3
                                        : 0;
  } else if (av[0].type == ATYPE_LONG) {
    face = long(uint8_t(av[0].value.w_long));
  } else {
    return 0;
  }
  font_changed(b, syms().fontface, b->b_fontname, face);
  return 0;
}

long fontsize_set(t_jbox* b, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  double size = atom_getfloat(av);
  if (!(size > 0)) return -1;
  jbox_setfontsize(b, size);
  return 0;
}

long textcolor_get(t_jbox* b, void*, long* ac, atom** av) {
  t_jrgba c;
  bool have = false;
  have = zub::hook(&zub::patcher::BoxTextServices::gettextcolor)(b, &c);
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
  if (ac < 4 || !av) return -1;
  t_jrgba c{atom_getfloat(&av[0]), atom_getfloat(&av[1]), atom_getfloat(&av[2]),
            atom_getfloat(&av[3])};
  zub::hook(&zub::patcher::BoxTextServices::settextcolor)(b, &c);
  return 0;
}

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
        std::snprintf(buf, sizeof buf, "$%ld ", long(a.value.w_long));
        atom_setsym(out, gensym(buf));
        break;
      case ATYPE_DOLLSYM: {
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
  if (ac < 1 || !av || av[0].type != ATYPE_LONG) return 0;
  long j = av[0].value.w_long;
  jbox_settextjustification(b, j);
  return 0;
}

// ---- colour ----

long color_set(t_jbox* b, void*, long ac, atom* av) {
  if (!av) return -1;
  if (ac == 1) {
    long n = atom_getlong(av);
    set_jrgba_from_boxcolor_index(n >= 0 && n <= 15 ? n + 1 : 1, &b->b_color);
  } else if (ac >= 3) {
    b->b_color.red = atom_getfloat(&av[0]);
    b->b_color.green = atom_getfloat(&av[1]);
    b->b_color.blue = atom_getfloat(&av[2]);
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
  if (object_obex_lookup(b, jspainter, &painter) == ERR_NONE && painter)
    name = object_attr_getsym(painter, filename);
  atom_setsym(*av, name ? name : syms().empty);
  *ac = 1;
  return 0;
}

long jspainterfile_set(t_jbox* b, void*, long ac, atom* av) {
  const Syms& k = syms();
  symbol* jspainter = gensym("jspainter");
  void* painter = nullptr;
  if (object_obex_lookup(b, jspainter, &painter) == ERR_NONE && painter) {
    object_method(painter, gensym("resetbox"));
    object_obex_chuck(b, jspainter);
    object_free(painter);
  }
  symbol* file = ac > 0 && av ? atom_getsym(av) : nullptr;
  if (!file || file == k.empty) return 0;
  symbol* init = gensym("__JS_INIT_GLOBAL_VARS__");
  if (!init->thing && class_findbyname(k.box, gensym("js"))) {
    void* savedB = k.B->thing;
    void* savedP = k.P->thing;
    k.B->thing = nullptr;
    k.P->thing = nullptr;
    if (void* js = object_new(k.box, gensym("js"))) object_free(js);
    k.B->thing = savedB;
    k.P->thing = savedP;
  }
  if (class_findbyname(k.nobox, jspainter)) object_new(k.nobox, jspainter, b, file);
  return 0;
}

// ---- building the table ----

struct Builder {
  zubclass* c;
  void add(const char* name, symbol* type, long access, method get, method set, long offset,
           bool boxattr = true, long size = 1) {
    long flags = access | (boxattr ? ATTRFLAG_BOXATTR : 0);
    // Read-only attributes refuse code too: without a setter the attribute system would store
    // into the record at their offset (0 for computed ones, the object header).
    if (!set && (access & ATTRFLAG_NOSET)) set = zub::to_method(&refuse_set);
    void* a = size > 1 ? attr_offset_array_new(name, type, size, flags, get, set, 0, offset)
                       : attr_offset_new(name, type, flags, get, set, offset);
    if (!a) return;
    class_addattr(c, a);
    attr_atoms(name, "jboxattr", syms().long_, "1");
  }
  void attr_atoms(const char* name, const char* aa, symbol* type, const char* text) {
    class_attr_addattr_parse(c, name, aa, type, 0, text);
  }
  void sym_attr(const char* name, const char* aa, const char* value) {
    atom a;
    atom_setsym(&a, gensym(value));
    class_attr_addattr_atoms(c, name, aa, syms().symbol_, 0, 1, &a);
  }
  void inspector(const char* name, const char* label, const char* category, const char* style) {
    sym_attr(name, "label", tr(label));
    sym_attr(name, "category", tr(category));
    sym_attr(name, "style", style);
  }
  void saved(const char* name) { attr_atoms(name, "save", syms().long_, "1"); }
  void invisible(const char* name) { attr_atoms(name, "invisible", syms().long_, "1"); }
  void paint(const char* name) { attr_atoms(name, "paint", syms().long_, "1"); }
  void deflt(const char* name, symbol* type, const char* value) {
    attr_atoms(name, "default", type, value);
  }
  void alias(const char* name, const char* of) { sym_attr(name, "alias", of); }
};

using zub::to_method;

}  // namespace

namespace zub::patcher {

BoxTextServices& boxtext_services() {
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
  return patcher::boxtext_services();
}

}  // namespace zub

namespace zub::patcher {

void jbox_style_changed(t_jbox* b) {
  jbox_updatefont(b, nullptr, b->b_fontname, b->b_fontsize, b->b_fontface,
                  b->b_textjustification);
  jbox_settextjustification(b, b->b_textjustification);
}

void jbox_attr_addclassattrs(zubclass* c, long flags) {
  const Syms& k = syms();
  Builder a{c};
  const long f64 = 0;
  (void)f64;
  a.add("rect", k.float64, kSetOnly, nullptr, to_method(&rect_set_both), offsetof(t_jbox, b_patching_rect),
        true, 4);
  a.add("presentation_rect", k.float64, kRW, nullptr, to_method(&rect_set<true>),
        offsetof(t_jbox, b_presentation_rect), true, 4);
  a.inspector("presentation_rect", "Presentation Rectangle", "Appearance", "rect");
  a.saved("presentation_rect");
  a.deflt("presentation_rect", k.float64, "0. 0. 0. 0.");
  a.add("patching_rect", k.float64, kRW, nullptr, to_method(&rect_set<false>),
        offsetof(t_jbox, b_patching_rect), true, 4);
  a.inspector("patching_rect", "Patching Rectangle", "Appearance", "rect");
  a.saved("patching_rect");
  a.add("position", k.float64, kSetOnly, nullptr, to_method(&position_set_both),
        offsetof(t_jbox, b_patching_rect), true, 2);
  a.add("presentation_position", k.float64, kRW, to_method(&position_get<true>),
        to_method(&position_set<true>), offsetof(t_jbox, b_presentation_rect), true, 2);
  a.alias("presentation_position", "presentation_rect");
  a.add("patching_position", k.float64, kRW, to_method(&position_get<false>), to_method(&position_set<false>),
        offsetof(t_jbox, b_patching_rect), true, 2);
  a.alias("patching_position", "patching_rect");
  a.add("size", k.float64, kSetOnly, nullptr, to_method(&size_set_both), offsetof(t_jbox, b_patching_rect),
        true, 2);
  a.add("presentation_size", k.float64, kRW, to_method(&size_get<true>), to_method(&size_set<true>),
        offsetof(t_jbox, b_presentation_rect), true, 2);
  a.alias("presentation_size", "presentation_rect");
  a.add("patching_size", k.float64, kRW, to_method(&size_get<false>), to_method(&size_set<false>),
        offsetof(t_jbox, b_patching_rect), true, 2);
  a.alias("patching_size", "patching_rect");
  a.attr_atoms("patching_size", "min", k.float64, "10. 10.");

  a.add("zubclass", k.symbol_, kReadOnly, to_method(&zubclass_get), nullptr, 0);
  a.invisible("zubclass");
  a.add("object", k.object_, kReadOnly, to_method(&object_get), nullptr, 0);
  a.invisible("object");
  a.add("patcher", k.object_, kReadOnly, to_method(&patcher_get), nullptr, 0);
  a.invisible("patcher");
  a.add("hidden", k.char_, kRW, nullptr, to_method(&hidden_set), offsetof(t_jbox, b_hidden));
  a.inspector("hidden", "Hide on Lock", "Appearance", "onoff");
  a.saved("hidden");
  a.deflt("hidden", k.char_, "0");

  if (flags & (JBOX_TEXTFIELD | JBOX_FONTATTR)) {
    a.add("fontname", k.symbol_, kRW, nullptr, to_method(&fontname_set), offsetof(t_jbox, b_fontname));
    a.inspector("fontname", "Font Name", "Font", "font");
    a.paint("fontname");
    a.saved("fontname");
    a.add("fontface", k.char_, kRW, nullptr, to_method(&fontface_set), offsetof(t_jbox, b_fontface));
    a.inspector("fontface", "Font Style", "Font", "enumindex");
    {
      atom v[4];
      atom_setsym(&v[0], gensym(tr("regular")));
      atom_setsym(&v[1], gensym(tr("bold")));
      atom_setsym(&v[2], gensym(tr("italic")));
      atom_setsym(&v[3], gensym(tr("bold italic")));
      class_attr_addattr_atoms(c, "fontface", "enumvals", k.atom_, 0, 4, v);
    }
    a.paint("fontface");
    a.saved("fontface");
    a.add("fontsize", k.float64, kRW, nullptr, to_method(&fontsize_set), offsetof(t_jbox, b_fontsize));
    a.inspector("fontsize", "Font Size", "Font", "enum");
    a.attr_atoms("fontsize", "enumvals", k.atom_, "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72");
    a.paint("fontsize");
    a.saved("fontsize");
    a.add("textcolor", k.float64, kRW, to_method(&textcolor_get), to_method(&textcolor_set), 0, true, 4);
    a.inspector("textcolor", "Text Color", "Color", "rgba");
    a.paint("textcolor");
    a.saved("textcolor");
    a.add("boxatoms", k.atom_, kUserReadable, to_method(&boxatoms_get), nullptr, 0);
    a.invisible("boxatoms");
  }
  if (flags & JBOX_TEXTJUSTIFICATIONATTR) {
    a.add("textjustification", k.char_, kRW, nullptr, to_method(&textjustification_set),
          offsetof(t_jbox, b_textjustification));
    a.inspector("textjustification", "Text Justification", "Font", "enumindex");
    atom v[3];
    atom_setsym(&v[0], gensym(tr("left")));
    atom_setsym(&v[1], gensym(tr("center")));
    atom_setsym(&v[2], gensym(tr("right")));
    class_attr_addattr_atoms(c, "textjustification", "enumvals", k.atom_, 0, 3, v);
    a.paint("textjustification");
    a.saved("textjustification");
  }
  a.add("hint", k.symbol_, kRW, to_method(&hint_get), to_method(&hint_set), 0);
  a.inspector("hint", "Hint", "Description", "text_onesymbol");
  a.add("hinttrack", k.char_, kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_hinttrack));
  a.invisible("hinttrack");
  if (flags & JBOX_COLOR) {
    a.add("color", k.float64, kRW, nullptr, to_method(&color_set), offsetof(t_jbox, b_color), true, 4);
    a.inspector("color", "Color", "Color", "rgba");
    a.saved("color");
  }
  a.add("nextobject", k.object_, kReadOnly, to_method(&nextobject_get), nullptr, 0);
  a.invisible("nextobject");
  a.add("prevobject", k.object_, kReadOnly, to_method(&prevobject_get), nullptr, 0);
  a.invisible("prevobject");
  a.add("varname", k.symbol_, kRW, nullptr, to_method(&varname_set), offsetof(t_jbox, b_varname));
  a.inspector("varname", "Scripting Name", "Name", "filtertext");
  a.sym_attr("varname", "filterval", ".:");
  a.attr_atoms("varname", "unique", k.long_, "1");
  a.add("id", k.symbol_, kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_id));
  a.sym_attr("id", "label", tr("Object ID"));
  a.sym_attr("id", "style", "text");
  a.invisible("id");
  a.saved("id");
  a.add("canhilite", k.char_, kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_canhilite));
  a.invisible("canhilite");
  a.add("background", k.char_, kRW, nullptr, to_method(&background_set), offsetof(t_jbox, b_background));
  a.inspector("background", "Include in Background", "Appearance", "onoff");
  a.saved("background");
  a.deflt("background", k.char_, "0");
  if (flags & JBOX_IGNORELOCKCLICK) {
    a.add("ignoreclick", k.char_, kReadOnly, nullptr, to_method(&ignoreclick_set),
          offsetof(t_jbox, b_ignoreclick));
    a.invisible("ignoreclick");
    a.deflt("ignoreclick", k.char_, "1");
  } else {
    a.add("ignoreclick", k.char_, kRW, nullptr, to_method(&ignoreclick_set),
          offsetof(t_jbox, b_ignoreclick));
    a.deflt("ignoreclick", k.char_, "0");
  }
  a.inspector("ignoreclick", "Ignore Click", "Behavior", "onoff");
  a.saved("ignoreclick");
  a.add("zubfilename", k.symbol_, kReadOnly, to_method(&zubfilename_get), nullptr, 0);
  a.invisible("zubfilename");
  a.add("description", k.symbol_, kReadOnly, to_method(&description_get), nullptr, 0);
  a.invisible("description");
  for (auto [name, off] : {std::pair{"drawfirstin", offsetof(t_jbox, b_drawfirstin)},
                           std::pair{"growy", offsetof(t_jbox, b_growy)},
                           std::pair{"growboth", offsetof(t_jbox, b_growboth)},
                           std::pair{"nogrow", offsetof(t_jbox, b_nogrow)},
                           std::pair{"drawinlast", offsetof(t_jbox, b_drawinlast)}}) {
    a.add(name, k.char_, kReadOnly, nullptr, nullptr, long(off));
    a.invisible(name);
  }
  a.add("mousedragdelta", k.char_, kCodeOnly, nullptr, nullptr,
        offsetof(t_jbox, b_mousedragdelta));
  a.invisible("mousedragdelta");
  a.add("textfield", k.object_, kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_textfield));
  a.invisible("textfield");
  a.add("opaque", k.char_, kCodeOnly, nullptr, to_method(&opaque_set), offsetof(t_jbox, b_opaque), false);
  a.invisible("opaque");
  a.add("editactive", k.char_, kCodeOnly, nullptr, nullptr, offsetof(t_jbox, b_editactive), false);
  a.invisible("editactive");
  a.add("paintoverchildren", k.char_, kCodeOnly, nullptr, nullptr,
        offsetof(t_jbox, b_paintoverchildren), false);
  a.invisible("paintoverchildren");
  a.add("prototypename", k.symbol_, kCodeOnly, nullptr, nullptr,
        offsetof(t_jbox, b_prototypename), false);
  a.invisible("prototypename");
  a.add("useimagebuffer", k.char_, kCodeOnly, nullptr, to_method(&useimagebuffer_set),
        offsetof(t_jbox, b_useimagebuffer), false);
  a.invisible("useimagebuffer");
  a.add("presentation", k.char_, kRW, nullptr, to_method(&presentation_set),
        offsetof(t_jbox, b_presentation));
  a.inspector("presentation", "Include in Presentation", "Appearance", "onoff");
  a.saved("presentation");
  a.deflt("presentation", k.char_, "0");
  a.add("droprole", k.atom_, kReadOnly, to_method(&droprole_get), nullptr, 0);
  a.invisible("droprole");
  a.add("annotation", k.symbol_, kRW, to_method(&annotation_get), to_method(&annotation_set), 0);
  a.inspector("annotation", "Annotation", "Description", "text_onesymbol");
  if (flags & JBOX_IGNORELOCKCLICK) a.attr_atoms("annotation", "disabled", k.long_, "1");
  a.add("numinlets", k.long_, kReadOnly, to_method(&numinlets_get), nullptr, 0);
  a.invisible("numinlets");
  a.saved("numinlets");
  a.add("numoutlets", k.long_, kReadOnly, to_method(&numoutlets_get), nullptr, 0);
  a.invisible("numoutlets");
  a.saved("numoutlets");
  a.add("outlettype", k.symbol_, kReadOnly, to_method(&outlettype_get), nullptr, 0);
  a.invisible("outlettype");
  a.saved("outlettype");
  a.add("boxtextinfo", k.long_, kRW, nullptr, nullptr, offsetof(t_jbox, b_boxtextinfo), true, 3);
  a.invisible("boxtextinfo");
  a.add("jspainterfile", k.symbol_, kRW, to_method(&jspainterfile_get), to_method(&jspainterfile_set), 0);
  a.inspector("jspainterfile", "JS Painter File", "Appearance", "filename");
  a.paint("jspainterfile");
}

}  // namespace zub::patcher

void set_jrgba_from_boxcolor_index(long index, t_jrgba* out) {
  if (!out) return;
  long i = index >= 1 && index <= 16 ? index - 1 : 0;
  out->red = kPalette[i][0] / 255.0;
  out->green = kPalette[i][1] / 255.0;
  out->blue = kPalette[i][2] / 255.0;
  out->alpha = 1.0;
}

void* jbox_legacycolormessage(t_jbox* b, symbol*, long argc, atom* argv) {
  if (!b || !argv) return nullptr;
  atom v[4];
  if (argc == 1) {
    long n = atom_getlong(argv);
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
      atom_setfloat(&v[i], x > 1 ? x / 255.0 : x);
    }
    atom_setfloat(&v[3], argc >= 4 ? atom_getfloat(&argv[3]) : 1.0);
  } else {
    return nullptr;
  }
  object_attr_setvalueof(b, syms().color, 4, v);
  return nullptr;
}

void jbox_setname(t_jbox* b, symbol* name) {
  if (!b) return;
  const Syms& k = syms();
  if (!name) name = k.empty;
  if (name == b->b_varname) return;
  t_jpatcher* p = b->b_patcher;
  symbol* use = name;
  if (p && name != k.empty) {
    t_jbox* holder = jpatcher_getnamedbox(p, name);
    if (holder && holder != b) {
      long n = 0;
      symbol* base = varname_base(name, &n);
      PatcherIndex& idx = index_of(p);
      long& hint = idx.suffix_hint[base];
      if (hint < 1) hint = 1;
      // Every suffix below the hint is taken; the box's own suffixed name below the first free
      // one means it keeps it.
      long own = 0;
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
        if (found == b) return;
      }
      if (own > 0 && own < candidate) return;
      hint = candidate;
      jpatcher_appendnamechange(p, name, use);
    }
  }
  if (b->b_varname != k.empty && p) jpatcher_boxnotify(p, b, k.varname_unset);
  b->b_varname = use;
  if (p) jpatcher_boxnotify(p, b, k.varname_set);
}

void jbox_set_varname(t_jbox* b, symbol* name) {
  atom a;
  atom_setsym(&a, name ? name : syms().empty);
  object_attr_setvalueof(b, syms().varname, 1, &a);
}

void jbox_set_hidden(t_jbox* b, long hidden) {
  atom a;
  atom_setlong(&a, int32_t(hidden));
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
  if (b && out) *out = b->b_color;
}

void jbox_set_color(t_jbox* b, t_jrgba* c) {
  if (!b || !c) return;
  object_attr_setdouble_array(b, syms().color, 4, &c->red);
}

double jbox_get_fontsize(t_jbox* b) { return b ? b->b_fontsize : 0; }
symbol* jbox_get_fontname(t_jbox* b) { return b ? b->b_fontname : nullptr; }

void jbox_dictionary_restoreattrs(t_jbox* b, dictionary* d) {
  jbox_getinstanceattributes(b, d);
  jbox_markfrozenattributes(b, d);
  jbox_cacheattrattributes(b, d);
}

void jbox_applypendingattrs(t_jbox* b) {
  if (!zub::patcher::box_holds_pending_lists(b)) return;
  jbox_process_frozen_pendingattrs(b);
  jbox_getattrattributes(b);
}
