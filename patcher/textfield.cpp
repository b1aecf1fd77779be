#include "patcher/textfield.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "graphics/colorattr.h"
#include "graphics/font.h"
#include "graphics/textlayout.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxgeom.h"
#include "patcher/internal.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"

namespace {

// Texts up to this many bytes (with their end) live in the field's record: most boxes' texts are
// short, and a buffer of their own would be one more block per box.
constexpr size_t kInlineText = 22;

struct t_textfield {
  object ob;
  void* obex;
  object* owner;
  char* text;
  long capacity;
  t_jrgba textcolor;
  double textmargins[4];  // left, top, right, bottom
  symbol* emptytext;
  object* editview;
  // What measuring keeps, made when the field is first measured (most fields of a patcher that
  // shows no view never are).
  struct Measure* measure;
  char editwhenunlocked, editonclick, selectallonedit, noactivate, readonly, wordwrap, useellipsis,
      autoscroll, wantsreturn, wantstab, autofixwidth, isediting, underline, dontsave, visible,
      ready, justification, ownertextcolor;
  char inline_text[kInlineText];  // the text while it fits, else unused
};
static_assert(sizeof(t_textfield) <= 192, "the record with its block header fits a 208-byte slot");

// The font a field measures with and its last answer. The answer holds only while `valid`; the
// font is kept after the answer is dropped, with the box font it was made from, so that
// measuring again makes no new font.
struct Measure {
  t_jfont* font;
  double emwidth, emheight;
  long option;
  bool valid;
  symbol* fontname;
  double fontsize;
  long fontface;
  char fontunderline;
  double limit;
  double width, height;
  long linecount;
  double minwidth, minheight;
  long measures;  // cache misses
};

zubclass* g_class = nullptr;

// The setter the class's char attributes were made with (the standard one of a value at an
// offset) and their type: a char attribute that still has both is set straight in the record
// (see set_char_alone).
method g_char_setter = nullptr;
symbol* g_char_type = nullptr;

constexpr t_jrgba kDisabledColor{0.5, 0.5, 0.5, 1};

struct TextfieldNames {
  symbol *settext, *textchanged, *getptr, *getptr_forview, *frozen_text, *textmargins, *wordwrap,
      *useellipsis, *justification, *textcolor, *noactivate, *readonly, *autoscroll, *wantsreturn,
      *wantstab, *underline, *editonclick, *attr_modified, *text, *emptytext, *editview, *isediting;
};
const TextfieldNames& textfield_names() {
  static const TextfieldNames n{gensym("settext"),        gensym("textchanged"), gensym("getptr"),
                       gensym("getptr_forview"), gensym("frozen_text"), gensym("textmargins"),
                       gensym("wordwrap"),       gensym("useellipsis"), gensym("justification"),
                       gensym("textcolor"),      gensym("noactivate"),  gensym("readonly"),
                       gensym("autoscroll"),     gensym("wantsreturn"), gensym("wantstab"),
                       gensym("underline"),      gensym("editonclick"), gensym("attr_modified"),
                       gensym("text"),           gensym("emptytext"),   gensym("editview"),
                       gensym("isediting")};
  return n;
}

t_textfield* field_of(object* x) {
  // Every box made asks this several times: validity and class come from one read.
  if (!x || !g_class || zub::object_valid_class(x) != g_class) return nullptr;
  return reinterpret_cast<t_textfield*>(x);
}

void* alloc_bytes(size_t n) {
  return zub::hook(&zub::patcher::TextfieldServices::alloc)(n);
}

void empty_cache(t_textfield* x) {
  if (x->measure) x->measure->valid = false;
}

void free_font(t_textfield* x) {
  Measure* m = x->measure;
  if (!m) return;
  m->valid = false;
  if (m->font) {
    jfont_destroy(m->font);
    m->font = nullptr;
  }
}

// A new buffer of capacity n holding the first `keep` bytes of the old text: false (nothing
// changed) when there is no memory.
bool owns_buffer(const t_textfield* x) { return x->text && x->text != x->inline_text; }

bool regrow(t_textfield* x, long n, size_t keep) {
  char* fresh = static_cast<char*>(alloc_bytes(size_t(n) + 1));
  if (!fresh) return false;
  if (keep) std::memcpy(fresh, x->text, keep);
  fresh[keep] = 0;
  if (owns_buffer(x)) sysmem_freeptr(x->text);
  x->text = fresh;
  x->capacity = n;
  return true;
}

bool inside_buffer(const t_textfield* x, const char* p) {
  const auto a = reinterpret_cast<uintptr_t>(x->text), q = reinterpret_cast<uintptr_t>(p);
  return x->text && q >= a && q <= a + uintptr_t(x->capacity);
}

// Growth for appending: at least the needed size, and at least half as much again as now, so a
// text built piece by piece is copied a logarithmic number of times.
long grown_capacity(long now, long needed) {
  long more = now + now / 2;
  return more > needed ? more : needed;
}

// Room in the buffer for `text` beside the current text (`now` characters long): a text taken
// from the buffer itself is first copied into `own`, since the buffer may move. False when the
// buffer cannot grow; the text is then unchanged.
bool room_for(t_textfield* x, const char*& text, std::string& own, size_t& now, size_t& add) {
  if (inside_buffer(x, text)) {
    own = text;
    text = own.c_str();
  }
  now = std::strlen(x->text);
  add = std::strlen(text);
  return long(now + add) <= x->capacity ||
         regrow(x, grown_capacity(x->capacity, long(now + add)), now);
}

t_jgraphics* graphics_of(object* view) {
  return zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
}

t_jbox* owner_box(t_textfield* x) {
  return x->owner && zub::patcher::is_box(x->owner) ? reinterpret_cast<t_jbox*>(x->owner) : nullptr;
}

// The owner's text as typed, when it keeps one.
const char* frozen_text(t_textfield* x) {
  t_jbox* b = owner_box(x);
  if (!b || !zub::object_own_attr(b, textfield_names().frozen_text)) return nullptr;
  object* str = static_cast<object*>(object_attr_getobj(b, textfield_names().frozen_text));
  if (!str) return nullptr;
  return static_cast<const char*>(object_method(str, textfield_names().getptr));
}

// ---- messages ----

long tf_settext(t_textfield* x, const char* text) {
  if (!x || !text) return -1;
  if (x->text && std::strcmp(x->text, text) == 0) return 0;
  const size_t len = std::strlen(text);
  if (long(len) > x->capacity) {
    // The old text stays until the new buffer exists.
    if (!regrow(x, long(len), 0)) {
      error("textfield_settext: out of memory\n");
      return -4;
    }
  }
  std::memmove(x->text, text, len + 1);  // the text may be part of the buffer
  textfield_notifytextchanged(reinterpret_cast<object*>(x));
  return 0;
}

long tf_appendtext(t_textfield* x, const char* text) {
  if (!x || !text) return -1;
  std::string own;
  size_t now = 0, add = 0;
  if (!room_for(x, text, own, now, add)) return -1;
  std::memcpy(x->text + now, text, add + 1);
  textfield_notifytextchanged(reinterpret_cast<object*>(x));
  return 0;
}

long tf_prependtext(t_textfield* x, const char* text) {
  if (!x || !text) return -1;
  std::string own;
  size_t now = 0, add = 0;
  if (!room_for(x, text, own, now, add)) return -1;
  std::memmove(x->text + add, x->text, now + 1);
  std::memcpy(x->text, text, add);
  textfield_notifytextchanged(reinterpret_cast<object*>(x));
  return 0;
}

long tf_gettextptr(t_textfield* x, char** text, long* size) {
  if (!x || !text) return -1;
  empty_cache(x);
  *text = x->text;
  if (size) *size = x->capacity;
  return 0;
}

char* tf_getptr(t_textfield* x) {
  if (!x) return nullptr;
  empty_cache(x);
  return x->text;
}

char* tf_getptr_forview(t_textfield* x, object* view) {
  return textfield_getptr_forview(reinterpret_cast<object*>(x), view);
}

long tf_resizetextbuffer(t_textfield* x, long n) {
  if (!x || n < 0) return -1;
  size_t keep = std::strlen(x->text);
  if (keep > size_t(n)) keep = size_t(n);
  return regrow(x, n, keep) ? 0 : -1;
}

void tf_seteditview(t_textfield* x, object* view) {
  if (!x) return;
  x->editview = view;
  // A last empty line counts only while editing: what was measured before does not hold.
  if ((x->isediting != 0) != (view != nullptr)) empty_cache(x);
  object_attr_setchar(x, textfield_names().isediting, view ? 1 : 0);
}

void tf_textchanged(t_textfield* x) {
  textfield_notifytextchanged(reinterpret_cast<object*>(x));
}

void tf_notify(t_textfield* x, symbol*, symbol* msg, void* sender, void* data) {
  if (!x) return;
  if (!x->ready) {
    empty_cache(x);
    return;
  }
  const TextfieldNames& n = textfield_names();
  if (msg != n.attr_modified || sender != x || !data) return;
  symbol* name = attr_getname(static_cast<_attr*>(data));
  t_jbox* b = owner_box(x);
  if (!b || !b->b_patcher) {
    error("textfield_notify: no patcher.");
    return;
  }
  const bool layout = name == n.textmargins || name == n.wordwrap || name == n.useellipsis ||
                      name == n.justification;
  if (layout) empty_cache(x);
  if (layout || name == n.textcolor || name == n.noactivate || name == n.readonly ||
      name == n.autoscroll || name == n.wantsreturn || name == n.wantstab || name == n.underline ||
      name == n.editonclick)
    jpatcher_boxnotify(b->b_patcher, b, name);
}

// Char attributes set on a field as a set through the attribute leaves them, without the
// look-up: every box with a text field sets several while it is made. A field without a store
// has no clients, no attributes of its own and no box to tell: the notice of the change goes to
// the field's own notify method alone, which is called here.
bool alone(t_textfield* x) {
  return !zub::object_mobex(x);
}

// One of them, on a field `alone` answers for: `not_set`, with nothing done, for an attribute
// that is not a plain char at an offset set the standard way (the caller then sets it the full
// way); `quiet` when the field was not ready to hear it (it only emptied its cache); `heard`
// when a ready field heard it, and may have done anything since.
enum class CharSet { not_set, quiet, heard };

// What set_char_alone works out from the class for a name: the attribute when it is a plain char
// at an offset set the standard way, else null. Every box with a text field sets the same few,
// so each thread keeps the answers while the attribute generation stays the same (the class's
// attributes, their accessors and their attributes are unchanged until it moves on).
struct CharAttr {
  symbol* name = nullptr;
  _attr_offset* attr = nullptr;
  uint64_t generation = 0;
};
struct CharAttrs {
  CharAttr known[8];
  unsigned next = 0;
};
thread_local CharAttrs t_char_attrs;

_attr_offset* settable_char_attr(symbol* name) {
  const uint64_t now = zub::attr_generation();
  CharAttrs& cache = t_char_attrs;
  for (const CharAttr& k : cache.known)
    if (k.name == name && k.generation == now) return k.attr;
  void* attr = zub::class_attr_find(g_class, name);
  bool plain = false;
  _attr_offset* rec = nullptr;
  if (attr && g_char_setter && zub::attr_plain_setter_held(attr, &plain) == g_char_setter &&
      plain) {
    // The standard setter writes the low byte of the value at the record's offset.
    rec = static_cast<_attr_offset*>(attr);
    if (rec->attr.type != g_char_type || rec->offset < 0 ||
        size_t(rec->offset) >= sizeof(t_textfield))
      rec = nullptr;
  }
  if (zub::attr_generation() == now) cache.known[cache.next++ % 8] = CharAttr{name, rec, now};
  return rec;
}

CharSet set_char_alone(t_textfield* x, symbol* name, char value) {
  _attr_offset* rec = settable_char_attr(name);
  if (!rec) return CharSet::not_set;
  void* attr = rec;
  reinterpret_cast<char*>(x)[rec->offset] = value;
  if (!(zub::attr_flags_held(attr) & ATTRFLAG_DIRTY)) zub::attr_plain_mark_dirty(attr);
  if (!x->ready) {
    if (g_class->selfnotify) empty_cache(x);  // all tf_notify does before the field is ready
    return CharSet::quiet;
  }
  if (g_class->selfnotify) tf_notify(x, nullptr, textfield_names().attr_modified, x, attr);
  return CharSet::heard;
}

t_jfont* tf_createfont(t_textfield* x) {
  if (!x || !owner_box(x)) return nullptr;
  t_jfont* f = jbox_createfont(x->owner);
  if (f && x->underline) jfont_set_underline(f, 1);
  return f;
}

long tf_newtextlayout(t_textfield* x, object* view, t_jtextlayout** out) {
  if (!x || !out) return -1;
  *out = nullptr;
  t_jbox* b = owner_box(x);
  if (!b) return -1;
  const char* text = nullptr;
  if (method m = zgetfn(x->owner, textfield_names().getptr_forview))
    text = static_cast<const char*>(zub::invoke<void*>(m, x, view));
  else
    text = textfield_getptr_forview(reinterpret_cast<object*>(x), view);
  if (!text || !*text) text = x->emptytext ? x->emptytext->name : "";
  t_jgraphics* g = graphics_of(view);
  t_jtextlayout* layout = jtextlayout_withbgcolor(g, nullptr);
  t_jfont* font = tf_createfont(x);
  if (!layout || !font) {
    if (layout) jtextlayout_destroy(layout);
    if (font) jfont_destroy(font);
    return -1;
  }
  t_rect r;
  if (b->b_presentation)
    jbox_get_rect_for_view(b, view, &r);
  else
    r = b->b_patching_rect;
  const double* m = x->textmargins;
  const double width = r.width - m[2] - m[0], height = r.height - m[3] - m[1];
  long flags = x->useellipsis ? JGRAPHICS_TEXTLAYOUT_USEELLIPSIS : 0;
  if (!x->wordwrap) flags |= JGRAPHICS_TEXTLAYOUT_NOWRAP;
  jtextlayout_set(layout, text, font, 0, 0, width, height, x->justification, flags);
  jfont_destroy(font);
  *out = layout;
  return 0;
}

void tf_paint(t_textfield* x, object* view) {
  if (!x || (x->editview && x->editview == view)) return;
  t_jgraphics* g = graphics_of(view);
  if (!g) return;
  t_jtextlayout* layout = nullptr;
  if (tf_newtextlayout(x, view, &layout) != 0 || !layout) return;
  t_jrgba c = x->textcolor;
  if (!x->text[0])
    c = kDisabledColor;
  else if (object_attr_getjrgba(x->owner, textfield_names().textcolor, &c) != 0)
    c = x->textcolor;
  jtextlayout_settextcolor(layout, &c);
  jtextlayout_draw(layout, g);
  jtextlayout_destroy(layout);
}

double up(double v) {
  return std::ceil(v - 0.0001);
}

// The font of the owner box as it is now: the kept one when the box font has not changed
// (a font made by "createfont" depends on nothing else), else a new one, with its em size.
t_jfont* current_font(t_textfield* x) {
  t_jbox* b = owner_box(x);
  if (!b) return nullptr;
  Measure* m = x->measure;
  if (m && m->font && m->fontname == b->b_fontname && m->fontsize == b->b_fontsize &&
      m->fontface == long(b->b_fontface) && m->fontunderline == x->underline)
    return m->font;
  if (!m) {
    m = static_cast<Measure*>(sysmem_newptrclear(sizeof(Measure)));
    if (!m) return nullptr;
    x->measure = m;
  }
  t_jfont* f = tf_createfont(x);
  if (!f) return nullptr;
  free_font(x);
  m->font = f;
  m->fontname = b->b_fontname;
  m->fontsize = b->b_fontsize;
  m->fontface = long(b->b_fontface);
  m->fontunderline = x->underline;
  double emw = 0, emh = 0;
  jfont_get_em_dimensions(f, &emw, &emh);
  m->emwidth = up(emw);
  m->emheight = up(emh);
  return f;
}

void tf_getlayoutinfo(t_textfield* x, long option, double* width, double* height, long* lines,
                      double* minwidth, double* minheight) {
  if (!x || !width) return;
  t_jfont* font = current_font(x);
  if (!font) return;
  const char* text = x->text;
  if (const char* typed = frozen_text(x); typed && std::strlen(typed) > std::strlen(x->text)) {
    text = typed;
    empty_cache(x);
  }
  Measure* c = x->measure;  // made by current_font
  if (*width < c->emwidth) *width = c->emwidth;
  if (height && *height < c->emheight) *height = c->emheight;
  const double* m = x->textmargins;
  const double limit = x->wordwrap ? *width - m[2] - m[0] : 1e9;

  if (!(c->valid && (c->option != 0) == (option != 0) && c->limit == limit)) {
    // While editing, a last empty line after a line break counts: measure it with a letter.
    std::string edited;
    const size_t len = std::strlen(text);
    if (x->isediting && len && (text[len - 1] == '\r' || text[len - 1] == '\n')) {
      edited.assign(text, len);
      edited += 'M';
      text = edited.c_str();
    }
    double w = 0, h = 0;
    long n = 0;
    jfont_text_measuretext_wrapped(font, text, limit, option, &w, &h, &n);
    ++c->measures;
    c->limit = limit;
    c->width = up(w) + m[0] + m[2];
    c->height = up(h) + m[1] + m[3];
    c->linecount = n;
    c->minwidth = c->emwidth + m[0] + m[2];
    c->minheight = c->emheight + m[1] + m[3];
    c->option = option != 0;
    c->valid = true;
  }
  *width = c->width;
  if (height) *height = c->height;
  if (lines) *lines = c->linecount;
  if (minwidth) *minwidth = c->minwidth;
  if (minheight) *minheight = c->minheight;
}

void tf_appendtodictionary(t_textfield* x, dictionary* d) {
  if (x && d) dictionary_appendstring(d, textfield_names().text, x->text);
}

// ---- construction ----

void* textfield_new(symbol*, long argc, atom* argv) {
  object* owner = argc > 0 && argv && argv[0].type == ATYPE_OBJECT ? argv[0].value.w_obj : nullptr;
  if (!owner) {
    error("textfield_new: first parameter needs to be the owner.");
    return nullptr;
  }
  auto* x = static_cast<t_textfield*>(object_alloc(g_class));
  if (!x) return nullptr;
  x->owner = owner;
  x->text = x->inline_text;
  x->text[0] = 0;
  x->capacity = long(kInlineText) - 1;
  x->textcolor = t_jrgba{0, 0, 0, 1};
  x->textmargins[0] = 4;
  x->textmargins[1] = 3;
  x->textmargins[2] = 4;
  x->textmargins[3] = 3;
  // Every box made makes a field: the empty symbol is looked up once.
  static symbol* const empty = gensym("");
  x->emptytext = empty;
  x->editonclick = 1;
  x->selectallonedit = 1;
  x->wordwrap = 1;
  x->wantsreturn = 1;
  x->visible = 1;
  x->justification = 1;
  if (argc > 1 && argv[1].type == ATYPE_OBJECT && argv[1].value.w_obj &&
      object_classname(argv[1].value.w_obj) == gensym("dictionary")) {
    const char* text = nullptr;
    if (dictionary_getstring(reinterpret_cast<dictionary*>(argv[1].value.w_obj), textfield_names().text,
                             &text) == ERR_NONE &&
        text)
      tf_settext(x, text);
  }
  // A field hears its own attribute changes. Its class says so for it (most fields never store
  // anything, and a store each would be a block per box); an object of another class made
  // through this constructor still asks for itself.
  if (x->ob.messlist != g_class->messlist + 1) object_obex_autostimulate_set(x, 1);
  return x;
}

void textfield_free(t_textfield* x) {
  free_font(x);
  if (x->measure) sysmem_freeptr(x->measure);
  x->measure = nullptr;
  if (owns_buffer(x)) sysmem_freeptr(x->text);
  x->text = nullptr;
}

}  // namespace

void textfield_initclass(void) {
  if (g_class) return;
  zubclass* c =
      class_new("textfield", zub::to_method(&textfield_new), zub::to_method(&textfield_free),
                long(sizeof(t_textfield)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_obexoffset_set(c, long(offsetof(t_textfield, obex)));
  c->selfnotify = 1;
  zub::add_direct<&tf_settext>(c, "settext");
  zub::add_direct<&tf_appendtext>(c, "appendtext");
  zub::add_direct<&tf_prependtext>(c, "prependtext");
  zub::add_direct<&tf_gettextptr>(c, "gettextptr");
  zub::add_direct<&tf_getptr>(c, "getptr");
  zub::add_direct<&tf_getptr_forview>(c, "getptr_forview");
  zub::add_direct<&tf_resizetextbuffer>(c, "resizetextbuffer");
  zub::add_direct<&tf_seteditview>(c, "seteditview");
  zub::add_direct<&tf_textchanged>(c, "textchanged");
  zub::add_direct<&tf_notify>(c, "notify");
  zub::add_direct<&tf_newtextlayout>(c, "newtextlayout");
  zub::add_direct<&tf_createfont>(c, "createfont");
  zub::add_direct<&tf_paint>(c, "paint");
  zub::add_direct<&tf_getlayoutinfo>(c, "getlayoutinfo");
  zub::add_direct<&tf_appendtodictionary>(c, "appendtodictionary");

  const long hidden = 0x202;  // not settable by messages or arguments
  symbol* obj = gensym("object");
  symbol* chr = gensym("char");
  symbol* f64 = gensym("float64");
  class_addattr(c, attr_offset_new("owner", obj, hidden, nullptr, nullptr,
                                   long(offsetof(t_textfield, owner))));
  class_addattr(c, attr_offset_array_new("textcolor", f64, 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         long(offsetof(t_textfield, textcolor))));
  class_addattr(c, attr_offset_array_new("textmargins", f64, 4, 0, nullptr, nullptr, 0,
                                         long(offsetof(t_textfield, textmargins))));
  class_addattr(c, attr_offset_new("emptytext", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_textfield, emptytext))));
  class_addattr(c, attr_offset_new("editview", obj, hidden, nullptr, nullptr,
                                   long(offsetof(t_textfield, editview))));
  struct CharAttr {
    const char* name;
    size_t offset;
    long flags;
  };
  const CharAttr chars[] = {
      {"editwhenunlocked", offsetof(t_textfield, editwhenunlocked), 0},
      {"editonclick", offsetof(t_textfield, editonclick), 0},
      {"selectallonedit", offsetof(t_textfield, selectallonedit), 0},
      {"noactivate", offsetof(t_textfield, noactivate), 0},
      {"readonly", offsetof(t_textfield, readonly), 0},
      {"wordwrap", offsetof(t_textfield, wordwrap), 0},
      {"useellipsis", offsetof(t_textfield, useellipsis), 0},
      {"autoscroll", offsetof(t_textfield, autoscroll), 0},
      {"wantsreturn", offsetof(t_textfield, wantsreturn), 0},
      {"wantstab", offsetof(t_textfield, wantstab), 0},
      {"autofixwidth", offsetof(t_textfield, autofixwidth), 0},
      {"isediting", offsetof(t_textfield, isediting), 0},
      {"underline", offsetof(t_textfield, underline), 0},
      {"dontsave", offsetof(t_textfield, dontsave), 0},
      {"visible", offsetof(t_textfield, visible), 0},
      {"ready", offsetof(t_textfield, ready), hidden},
      {"justification", offsetof(t_textfield, justification), 0},
      {"ownertextcolor", offsetof(t_textfield, ownertextcolor), 0},
  };
  for (const CharAttr& a : chars) {
    void* attr = attr_offset_new(a.name, chr, a.flags, nullptr, nullptr, long(a.offset));
    bool plain = false;
    if (attr && !g_char_setter) {
      method set = zub::attr_plain_setter_held(attr, &plain);
      if (plain) g_char_setter = set;
    }
    class_addattr(c, attr);
  }
  g_char_type = chr;
  class_register(gensym("nobox"), c);
  g_class = c;
}

char* textfield_getptr_forview(object* field, object* view) {
  t_textfield* x = field_of(field);
  if (!x) return nullptr;
  empty_cache(x);
  if (!zub::patcher::view_locked(view))
    if (const char* typed = frozen_text(x)) return const_cast<char*>(typed);
  return x->text;
}

void textfield_notifytextchanged(object* field) {
  t_textfield* x = field_of(field);
  if (!x) return;
  empty_cache(x);
  if (!x->ready) return;
  t_jbox* b = owner_box(x);
  if (b && b->b_patcher) {
    jbox_validaterects(b);
    jpatcher_boxnotify(b->b_patcher, b, textfield_names().textchanged);
  }
  if (method m = zgetfn(x->owner, textfield_names().textchanged)) zub::invoke<void*>(m, x->owner);
}

namespace {

// textfield_setchars on a field whose validity and class were just read (x, or null when it is
// not a text field).
void set_chars(object* field, t_textfield* x, const zub::patcher::TextfieldChar* chars,
               size_t count) {
  bool direct = x && alone(x);
  for (size_t i = 0; i < count; ++i) {
    symbol* name = chars[i].name;
    const CharSet done =
        direct && name ? set_char_alone(x, name, chars[i].value) : CharSet::not_set;
    if (done == CharSet::quiet) continue;
    if (done == CharSet::not_set) object_attr_setchar(field, name, int8_t(chars[i].value));
    // What was told of the change may have given the field a store, or freed it.
    if (i + 1 < count) {
      x = field_of(field);
      direct = x && alone(x);
    }
  }
}

}  // namespace

namespace zub::patcher {

void textfield_setchars(object* field, const TextfieldChar* chars, size_t count) {
  set_chars(field, field_of(field), chars, count);
}

void textfield_setchar(object* field, symbol* name, char value) {
  const TextfieldChar one{name, value};
  textfield_setchars(field, &one, 1);
}

bool textfield_read_isediting(object* field, char* editing) {
  t_textfield* x = field_of(field);
  if (!x) return false;
  *editing = x->isediting;
  return true;
}

bool textfield_read_dontsave(object* field, char* dontsave) {
  t_textfield* x = field_of(field);
  if (!x) return false;
  *dontsave = x->dontsave;
  return true;
}

}  // namespace zub::patcher

object* textfield_get_owner(object* field) {
  t_textfield* x = field_of(field);
  return x ? x->owner : nullptr;
}

void textfield_get_textcolor(object* field, t_jrgba* color) {
  if (t_textfield* x = field_of(field); x && color) *color = x->textcolor;
}

void textfield_set_textcolor(object* field, t_jrgba* color) {
  if (field_of(field) && color) object_attr_setjrgba(field, textfield_names().textcolor, color);
}

void textfield_get_textmargins(object* field, double* left, double* top, double* right,
                               double* bottom) {
  t_textfield* x = field_of(field);
  if (!x) return;
  if (left) *left = x->textmargins[0];
  if (top) *top = x->textmargins[1];
  if (right) *right = x->textmargins[2];
  if (bottom) *bottom = x->textmargins[3];
}

void textfield_set_textmargins(object* field, double left, double top, double right,
                               double bottom) {
  if (!field_of(field)) return;
  double m[4] = {left, top, right, bottom};
  object_attr_setdouble_array(field, textfield_names().textmargins, 4, m);
}

symbol* textfield_get_emptytext(object* field) {
  t_textfield* x = field_of(field);
  return x ? x->emptytext : nullptr;
}

void textfield_set_emptytext(object* field, symbol* text) {
  if (field_of(field)) object_attr_setsym(field, textfield_names().emptytext, text ? text : gensym(""));
}

#define ZUB_TEXTFIELD_CHAR_ACCESSORS(name)                                 \
  char textfield_get_##name(object* field) {                               \
    t_textfield* x = field_of(field);                                      \
    return x ? x->name : 0;                                                \
  }                                                                        \
  void textfield_set_##name(object* field, char value) {                   \
    static symbol* const s = gensym(#name);                                \
    const zub::patcher::TextfieldChar one{s, value};                       \
    if (t_textfield* x = field_of(field)) set_chars(field, x, &one, 1);    \
  }
ZUB_TEXTFIELD_CHAR_ACCESSORS(editonclick)
ZUB_TEXTFIELD_CHAR_ACCESSORS(selectallonedit)
ZUB_TEXTFIELD_CHAR_ACCESSORS(noactivate)
ZUB_TEXTFIELD_CHAR_ACCESSORS(readonly)
ZUB_TEXTFIELD_CHAR_ACCESSORS(wordwrap)
ZUB_TEXTFIELD_CHAR_ACCESSORS(useellipsis)
ZUB_TEXTFIELD_CHAR_ACCESSORS(autoscroll)
ZUB_TEXTFIELD_CHAR_ACCESSORS(wantsreturn)
ZUB_TEXTFIELD_CHAR_ACCESSORS(wantstab)
ZUB_TEXTFIELD_CHAR_ACCESSORS(underline)
ZUB_TEXTFIELD_CHAR_ACCESSORS(justification)
ZUB_TEXTFIELD_CHAR_ACCESSORS(autofixwidth)
#undef ZUB_TEXTFIELD_CHAR_ACCESSORS

namespace zub::patcher {

TextfieldServices& textfield_services() {
  static TextfieldServices s = service_defaults<TextfieldServices>();
  return s;
}

}  // namespace zub::patcher

namespace zub {

template <>
const patcher::TextfieldServices& service_defaults<patcher::TextfieldServices>() {
  static const patcher::TextfieldServices s{.alloc = sysmem_newptr};
  return s;
}
template <>
patcher::TextfieldServices& service_table<patcher::TextfieldServices>() {
  return patcher::textfield_services();
}

}  // namespace zub

namespace zub::patcher {

long textfield_measurecount(object* field) {
  t_textfield* x = field_of(field);
  return x && x->measure ? x->measure->measures : 0;
}

}  // namespace zub::patcher
