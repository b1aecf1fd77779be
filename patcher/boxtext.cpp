/*
 * Keeps a box's stored font, its rectangles and its text field in agreement. A font change runs
 * through jbox_updatefont: the text is measured first, the new font is stored, and the box is
 * refitted from those measurements before the change is reported. Measuring and fitting go out as
 * messages, so a box class can answer them in its own way. Box text takes another path: the atoms
 * are printed into a local string, under a lock if asked for, and the string goes to the text
 * field. The patching and presentation rectangles share the same code and are told apart by name.
 */
#include "patcher/boxtext.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "graphics/font.h"
#include "graphics/fontinfo.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/critical.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/internal.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "patcher/textfield.h"

long g_zub_fixwidth_onfontchange = 1;
double g_zub_fixwidthratio = 1.0;

namespace {

using namespace zub::patcher;

// The text measured before a style changes the font.
struct PendingMeasure {
  // The first and third fields belong to the patching rectangle, the "p" pair to the presentation
  // rectangle. The "p" pair stays zero when the box was not in presentation at measuring time.
  // b_pendingmeasure owns the record until jbox_updatefont uses and frees it.
  int32_t lines;
  int32_t plines;
  double ratio;
  double pratio;
};

// Widths tried when fitting a box to a number of lines stop here.
constexpr double kRelineLimit = 1200;
// Room for "bfixwidth" without a view.
constexpr double kFixwidthRoom = 600;

struct Names {
  symbol *measuretext, *fontfixwidth, *fontchanged, *textchanged, *settext, *gettextptr, *isediting,
      *useellipsis, *getvisiblecanvasrect, *grabfocus, *showcaption, *hidecaption, *prototype;
};
const Names& names() {
  // The initialisers are matched to the fields by position, so a symbol added to the struct must
  // be added at the same place here. The table is built on the first call, once the symbol table
  // can be used, and not at program load.
  static const Names n{
      gensym("measuretext"), gensym("fontfixwidth"), gensym("fontchanged"),
      gensym("textchanged"), gensym("settext"),      gensym("gettextptr"),
      gensym("isediting"),   gensym("useellipsis"),  gensym("getvisiblecanvasrect"),
      gensym("grabfocus"),   gensym("showcaption"),  gensym("hidecaption"),
      gensym("prototype")};
  return n;
}

// The text field's layout at a width: the laid-out width (text plus margins), the height, the
// line count and the minimum size.
struct Layout {
  // Zeros are a real answer here: a text field without "getlayoutinfo" leaves the line count at 0,
  // which jbox_reline takes as nothing to fit.
  double width = 0, height = 0, minwidth = 0, minheight = 0;
  long lines = 0;
};

Layout layout_at(t_jbox* b, double width) {
  Layout l;
  // The width goes in as the room offered and comes back as the width the layout took. With no
  // layout method the offered width is returned unchanged.
  l.width = width;
  if (method m = zgetfn(b->b_textfield, syms().getlayoutinfo))
    zub::invoke<void*>(m, b->b_textfield, 1L, &l.width, &l.height, &l.lines, &l.minwidth,
                       &l.minheight);
  return l;
}

t_rect boxtext_rect_of(t_jbox* b, symbol* name) {
  t_rect r{0, 0, 0, 0};
  jbox_getrect(b, name, &r);
  return r;
}

void set_size(t_jbox* b, symbol* name, double width, double height) {
  // The current rectangle is read first so that the position survives; only the size is replaced.
  t_rect r = boxtext_rect_of(b, name);
  r.width = width;
  r.height = height;
  jbox_set_rect_for_sym(b, name, &r);
}

bool editing(t_jbox* b) {
  if (!b->b_textfield) return false;
  // Every box made sets its justification and asks this: a field of the patcher's own class
  // answers from its record, without a look-up of the attribute by name.
  char flag = 0;
  // The return value says whether the field could be read this way, and the flag holds the answer.
  // Other kinds of text field fall through to the attribute look-up.
  if (zub::patcher::textfield_read_isediting(b->b_textfield, &flag)) return flag != 0;
  return object_attr_getchar(b->b_textfield, names().isediting) != 0;
}

void notify_patcher(t_jbox* b, symbol* what) {
  if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, what);
}

bool measures_text(t_jbox* b) {
  // Both must hold: the global switch is on and the box's class answers "measuretext".
  // jbox_updatefont and jbox_premeasuretext share this test, so a box that is not measured is not
  // refitted either.
  return g_zub_fixwidth_onfontchange && zgetfn(b, names().measuretext) != nullptr;
}

void measure(t_jbox* b, symbol* name, long* lines, double* ratio) {
  if (method m = zgetfn(b, names().measuretext)) zub::invoke<void*>(m, b, name, lines, ratio);
}

void fontfixwidth(t_jbox* b, symbol* name, long lines, double ratio) {
  if (method m = zgetfn(b, names().fontfixwidth)) zub::invoke<void*>(m, b, name, lines, ratio);
}

// Direct-method shapes of the messages.
void* m_reline(t_jbox* b, symbol* name, long wanted) {
  // These wrappers give each message a plain pointer result, the shape in which boxtext_addmethods
  // registers it. The work is in the jbox_ function of the same name.
  jbox_reline(b, name, wanted);
  return nullptr;
}
void* m_settext(t_jbox* b, const char* text) {
  jbox_settext(b, text);
  return nullptr;
}
void* m_bfont(t_jbox* b, long size, long number) {
  // Both numbers are cut to 16 bits, keeping the sign, before they are widened again. Bits above
  // the low sixteen of an atom's value have no effect.
  jbox_bfont(b, long(int16_t(size)), long(int16_t(number)));
  return nullptr;
}
void* m_fontchanged(t_jbox* b, symbol* attr) {
  jbox_fontchanged(b, attr);
  return nullptr;
}
void* m_measuretext(t_jbox* b, symbol* name, long* lines, double* ratio) {
  jbox_measuretext(b, name, lines, ratio);
  return nullptr;
}
void* m_fontfixwidth(t_jbox* b, symbol* name, long lines, double ratio) {
  jbox_fontfixwidth(b, name, lines, ratio);
  return nullptr;
}

}  // namespace

void jbox_updatefont(t_jbox* b, symbol* attr, symbol* name, double size, long face,
                     long justification) {
  if (!b) return;
  const Syms& k = syms();
  // Remembers that a measurement was taken, so the fitting below runs for exactly the boxes
  // measured here. The fields about to change take part in the text's layout, so the measuring has
  // to come before the assignments.
  bool measured = false;
  long lines = 0, plines = 0;
  double ratio = 0, pratio = 0;
  if (measures_text(b)) {
    // A record left by jbox_premeasuretext wins over a new measurement, because by now a style may
    // already have altered the font. It is used once: the pointer is cleared, and the next font
    // change measures afresh.
    if (auto* pending = static_cast<PendingMeasure*>(b->b_pendingmeasure)) {
      lines = pending->lines;
      plines = pending->plines;
      ratio = pending->ratio;
      pratio = pending->pratio;
      sysmem_freeptr(pending);
      b->b_pendingmeasure = nullptr;
    } else {
      measure(b, k.patching_rect, &lines, &ratio);
      if (b->b_presentation) measure(b, k.presentation_rect, &plines, &pratio);
    }
    measured = true;
  }
  // A null name keeps the present font name; size, face and justification are stored whatever they
  // are.
  if (name) b->b_fontname = name;
  b->b_fontsize = size;
  b->b_fontface = uint8_t(face);
  b->b_textjustification = uint8_t(justification);
  if (attr && zub::hook(&zub::patcher::StyleServices::attr_isstyleattr)(reinterpret_cast<object*>(b), attr))
    zub::hook(&zub::patcher::StyleServices::attr_setinherited)(reinterpret_cast<object*>(b), attr, 0);
  if (measured) {
    // Fitting comes after the new font is stored and before the change is reported, so whoever
    // hears "fontchanged" finds the final rectangles.
    fontfixwidth(b, k.patching_rect, lines, ratio);
    if (b->b_presentation) fontfixwidth(b, k.presentation_rect, plines, pratio);
  }
  jbox_fontchanged(b, attr);
}

void jbox_setfontsize(t_jbox* b, double size) {
  if (!b) return;
  // Only a box inside a patcher of file version 0 is converted. A size of 12 in a font whose
  // height ratio is 1.6 becomes 12 * 1.3333 / 1.6 = 10, while a ratio of 1.3333 leaves the size as
  // it was. If the font can't be made, or its ratio is not positive, the size is kept.
  if (b->b_patcher && b->b_patcher->p_fileversion == 0) {
    if (t_jfont* f = jfont_create(b->b_fontname ? b->b_fontname->name : "", 0, 0, size)) {
      const double ratio = jfont_get_heighttocharheightratio(f);
      jfont_destroy(f);
      if (ratio > 0) size = size * 1.333333333333 / ratio;
    }
  }
  // Written as a negated comparison so that a size that is not a number also becomes 4; the test
  // "size < 4" would let it through.
  if (!(size >= 4)) size = 4;
  jbox_updatefont(b, syms().fontsize, b->b_fontname, size, b->b_fontface, b->b_textjustification);
}

void jbox_premeasuretext(t_jbox* b) {
  // Both tests only look: the cheaper method look-up first, since most boxes that take a style
  // (colour-only UI classes) measure no text.
  if (!b || !measures_text(b) || !object_attr_get(b, syms().fontname)) return;
  auto* pending = static_cast<PendingMeasure*>(sysmem_newptrclear(sizeof(PendingMeasure)));
  // Without memory no record is left, and jbox_updatefont then measures for itself.
  if (!pending) return;
  long lines = 0, plines = 0;
  measure(b, syms().patching_rect, &lines, &pending->ratio);
  if (b->b_presentation) measure(b, syms().presentation_rect, &plines, &pending->pratio);
  pending->lines = int32_t(lines);
  pending->plines = int32_t(plines);
  // A box holds at most one record: a second call before the font changes replaces the first.
  if (b->b_pendingmeasure) sysmem_freeptr(b->b_pendingmeasure);
  b->b_pendingmeasure = pending;
}

void jbox_settextjustification(t_jbox* b, long justification) {
  if (!b) return;
  // Negative values become 0 as well. The clamp also keeps the index into the three-entry code
  // table below within range.
  if (justification > 2 || justification < 0) justification = 0;
  b->b_textjustification = uint8_t(justification);
  if (b->b_textfield) {
    static const char codes[3] = {1, 4, 2};
    textfield_set_justification(b->b_textfield, codes[justification]);
    // While the text is being edited the field is also told that its text changed; outside editing
    // the new justification and the redraw are enough.
    if (editing(b)) object_method(b->b_textfield, names().textchanged);
  }
  jbox_redraw(b);
}

void jbox_fontchanged(t_jbox* b, symbol* attr) {
  if (!b) return;
  // The rectangles are brought up to date before the patcher is told, since a listener may read
  // them.
  jbox_validaterects(b);
  // A patcher without views (a document being loaded) ends this notice at once.
  notify_patcher(b, names().fontchanged);
  // Only a justification change is passed to the text field from here. The stored value goes
  // through jbox_settextjustification again, which turns it into the field's own code.
  if (attr == syms().textjustification) jbox_settextjustification(b, b->b_textjustification);
  jbox_redraw(b);
}

void jbox_bfont(t_jbox* b, long size, long fontnumber) {
  if (!b) return;
  symbol* name = fontinfo_getname(int16_t(fontnumber));
  // An unknown font number, answered by null or an empty name, keeps the present font, and a size
  // of 0 or less keeps the present size. The message is sent even when neither changed.
  if (name && name != syms().empty) b->b_fontname = name;
  if (size > 0) b->b_fontsize = double(size);
  // Sent as a message, not called directly, so a box class with its own "fontchanged" method gets
  // it.
  object_method(b, names().fontchanged, syms().fontsize);
}

void jbox_measuretext(t_jbox* b, symbol* name, long* lines, double* ratio) {
  if (!b || !b->b_textfield) return;
  const t_rect r = boxtext_rect_of(b, name);
  const Layout l = layout_at(b, r.width);
  if (lines) *lines = l.lines;
  // The share of the box's width that the text takes. Text laid out 80 wide in a box 100 wide
  // gives 0.8. A box without width gives 0, which jbox_fontfixwidth reads as "no ratio known".
  if (ratio) *ratio = r.width > 0 ? l.width / r.width : 0;
}

void jbox_fontfixwidth(t_jbox* b, symbol* name, long lines, double ratio) {
  if (!b || !b->b_textfield) return;
  // The line count is restored first, then the width is scaled at that count. The rectangle is
  // read again afterwards because jbox_reline may have changed it.
  jbox_reline(b, name, lines);
  t_rect r = boxtext_rect_of(b, name);
  const Layout l = layout_at(b, r.width);
  // Dividing by the old share gives the text the same relative room. With a ratio of 0.8 and text
  // now 96 wide, the box becomes 96 / 0.8 = 120. Rounding up avoids a width a fraction too small,
  // which could wrap the text.
  if (ratio != 0) r.width = std::ceil(l.width / ratio);
  if (editing(b)) object_method(b->b_textfield, names().textchanged);
  jbox_set_rect_for_sym(b, name, &r);
}

void jbox_reline(t_jbox* b, symbol* name, long wanted) {
  // A field that shortens its text with an ellipsis is left alone, as it is not meant to grow to
  // fit.
  if (!b || !b->b_textfield || object_attr_getchar(b->b_textfield, names().useellipsis)) return;
  const t_rect r = boxtext_rect_of(b, name);
  Layout l = layout_at(b, r.width);
  const double height = l.minheight > r.height ? l.minheight : r.height;
  const long target = wanted ? wanted : 1;
  // The count is already right, or there is no layout. The box is then only widened, when the text
  // came out wider than the box, and never narrowed.
  if (l.lines == target || l.lines == 0) {
    if (l.width > r.width) set_size(b, name, l.width, height);
    return;
  }
  // A wanted count of 0 means "one line if that is cheap". Only text that wraps to exactly two
  // lines is tried, with a fifth more width: a box 100 wide is tried at 120. If the count is still
  // two, the box stays as it is.
  if (wanted == 0) {
    if (l.lines != 2) return;
    l = layout_at(b, r.width * 1.2);
    if (l.lines != 2) set_size(b, name, l.width, height);
    return;
  }
  // Too many lines call for a wider box, too few for a narrower one. Text on 3 lines at width 100
  // with 2 wanted is tried at 102, 104, 106 and so on until it lays out on 2.
  const double step = l.lines > wanted ? 2 : -2;
  double trial = r.width > l.minwidth ? r.width : l.minwidth;
  bool reached = false;
  do {
    trial += step;
    if (trial <= 0) break;  // no font: nothing will ever fit
    l = layout_at(b, trial);
    // Only an exact match ends the search well. A count that jumps past the target runs on until
    // the width passes the limit or falls below the layout's minimum.
    reached = l.lines == target;
  } while (!reached && trial <= kRelineLimit && l.minwidth <= trial);
  // Without a match the old width is kept, raised to the layout's minimum if that is larger.
  const double width = reached ? trial : (l.minwidth > r.width ? l.minwidth : r.width);
  set_size(b, name, width, l.height);
  notify_patcher(b, names().textchanged);
}

void* jbox_bfixwidth(t_jbox* b, symbol*, long argc, atom* argv) {
  if (!b || !b->b_textfield) return nullptr;
  object* view = nullptr;
  symbol* name = jbox_whichviewrect(b, argc, argv, &view);
  t_rect r = boxtext_rect_of(b, name);
  // A box that is not in presentation and has no presentation size is left alone; fitting it would
  // give it a presentation rectangle.
  if (name == syms().presentation_rect && !b->b_presentation && !(r.width > 0 && r.height > 0))
    return nullptr;
  char* text = nullptr;
  long size = 0;
  object_method(b->b_textfield, names().gettextptr, &text, &size);
  if (!text || !*text) return nullptr;
  double room = kFixwidthRoom;
  if (view) {
    t_rect canvas{0, 0, 0, 0};
    object_method(view, names().getvisiblecanvasrect, &canvas);
    // A view that shows no canvas yet gives no room to measure against.
    if (canvas.width > 0) room = canvas.x + canvas.width - r.x - 5;
  }
  Layout l;
  l.width = room;
  l.height = r.height;
  if (method m = zgetfn(b->b_textfield, syms().getlayoutinfo))
    zub::invoke<void*>(m, b->b_textfield, 1L, &l.width, &l.height, &l.lines, &l.minwidth,
                       &l.minheight);
  // The taller of the laid-out and minimum heights, so a short text does not squeeze the box below
  // what its field needs.
  r.height = l.height > l.minheight ? l.height : l.minheight;
  double width = l.width + 2;
  // However short the text, the box stays wide enough for its inlets and outlets. The global
  // factor is applied after this minimum.
  const double io = jbox_iowidth(b);
  if (width < io) width = io;
  r.width = width * g_zub_fixwidthratio;
  jbox_set_rect_for_sym(b, name, &r);
  notify_patcher(b, names().textchanged);
  return nullptr;
}

void* jbox_set_to_defaultsize(t_jbox* b, symbol*, long argc, atom* argv) {
  if (!b) return nullptr;
  auto* proto = static_cast<dictionary*>(class_extra_lookup(object_class(b), names().prototype));
  if (!proto) return nullptr;
  symbol* name = jbox_whichviewrect(b, argc, argv, nullptr);
  auto read = [&](symbol* key, t_rect* out) {
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(proto, key, &ac, &av) != ERR_NONE || ac < 4 || !av) return false;
    *out = t_rect{atom_getfloat(&av[0]), atom_getfloat(&av[1]), atom_getfloat(&av[2]),
                  atom_getfloat(&av[3])};
    return true;
  };
  t_rect r{0, 0, 0, 0};
  bool have = false;
  if (name == syms().presentation_rect) {
    // A presentation rectangle without width or height does not count as a default size. The
    // prototype's patching rectangle, then its plain "rect", is tried instead.
    have = read(syms().presentation_rect, &r) && r.width != 0 && r.height != 0;
    if (!have) have = read(syms().patching_rect, &r) || read(syms().rect, &r);
  } else {
    // For the patching view there is no fallback: without this entry the box keeps its size.
    have = read(syms().patching_rect, &r);
  }
  if (!have) return nullptr;
  set_size(b, name, r.width, r.height);
  return nullptr;
}

void jbox_settext(t_jbox* b, const char* text) {
  if (!b || !b->b_textfield) return;
  object_method(b->b_textfield, names().settext, text);
  if (b->b_useimagebuffer) jbox_redraw(b);
}

long jbox_updatetextfield(t_jbox* b) {
  return jbox_updatetextfield_lock(b, 0, nullptr);
}

long jbox_updatetextfield_lock(t_jbox* b, long lockmode, systhread_mutex mutex) {
  if (!b || !b->b_boxatoms) return 0;
  // Every box made passes here: the text is printed straight into a string (short texts stay
  // on the stack) rather than into a handle made, grown, terminated and freed per box.
  std::string text;
  // The same option value must be used here and in jbox_updatetextfield_from. Otherwise that
  // function would compare the source with a form of the text that is never printed.
  const int32_t options = b->b_objecttextform ? 3 : 0;
  auto print = [&] {
    try {
      // The buffer pointer is read inside the printing step, so under a lock it is the current
      // buffer that is used, even if another thread replaced it after the check at the top.
      atombuf* a = b->b_boxatoms;
      if (a && a->count > 0) {
        zub::AtomPrinter printer(text, options);
        printer.put(a->atoms, size_t(a->count));
      }
    } catch (const std::bad_alloc&) {
      // When memory runs out a half-printed text is dropped, and the field receives an empty
      // string.
      text.clear();
    }
  };
  if (lockmode == 0) {
    print();
  } else if (mutex) {
    systhread_mutex_lock(mutex);
    print();
    systhread_mutex_unlock(mutex);
  } else {
    // The region of the box's own scheduler is preferred, and the global one stands in when there
    // is none.
    critical_region region = scheduler_get_timer_critical(scheduler_fromobject(b));
    if (!region) region = critical_getglobal();
    critical_enter(region);
    print();
    critical_exit(region);
  }
  // Runs after the lock is released: the string is a private copy, and the field's work and redraw
  // don't hold up the other thread.
  jbox_settext(b, text.c_str());
  return 0;
}

long zub::patcher::jbox_updatetextfield_from(t_jbox* b, const char* source) {
  if (!b || !b->b_boxatoms) return 0;
  // Most box text is already in the form its atoms print in: checking so costs a read of the
  // text, where printing costs a token each (and floats much more).
  const atombuf* a = b->b_boxatoms;
  // An empty atom list takes the printing path, which hands over an empty text. Both paths read
  // the atoms without a lock, so nothing may rewrite them during the call.
  if (source && a->count > 0 &&
      zub::atoms_print_as(a->atoms, size_t(a->count), source, std::strlen(source),
                          b->b_objecttextform ? 3 : 0)) {
    jbox_settext(b, source);
    return 0;
  }
  return jbox_updatetextfield(b);
}

long jbox_updatetextfield_lockmutex(t_jbox* b, systhread_mutex mutex) {
  return jbox_updatetextfield_lock(b, 1, mutex);
}

long jbox_updatetextfield_safe(t_jbox* b, long lockmode) {
  return jbox_updatetextfield_lock(b, lockmode, nullptr);
}

void jbox_grabfocus(t_jbox* b) {
  if (!b || !b->b_patcher) return;
  atom a;
  atom_setobj(&a, b);
  object_method_typed(b->b_patcher, names().grabfocus, 1, &a, nullptr);
}

void jbox_show_caption(t_jbox* b) {
  if (b) notify_patcher(b, names().showcaption);
}

void jbox_hide_caption(t_jbox* b) {
  if (b) notify_patcher(b, names().hidecaption);
}

namespace zub::patcher {

void boxtext_addmethods(zubclass* c, long flags) {
  // With a text field, "bfixwidth" is added only if the width flag is set too. With the width flag
  // alone, the same message restores the prototype's size. With neither flag nothing is added.
  if (flags & JBOX_TEXTFIELD) {
    if (flags & JBOX_FIXWIDTH)
      class_addmethod(c, zub::to_method(&jbox_bfixwidth), "bfixwidth", ATYPE_GIMME, 0);
    zub::add_direct<&m_reline>(c, "reline");
    zub::add_direct<&m_settext>(c, "settext");
    zub::add_direct<&m_bfont>(c, "bfont");
    zub::add_direct<&m_fontchanged>(c, "fontchanged");
    zub::add_direct<&m_measuretext>(c, "measuretext");
    // Takes a double: reached with zub::invoke only.
    class_addmethod(c, zub::to_method(&m_fontfixwidth), "fontfixwidth", ATYPE_CANT, 0);
  } else if (flags & JBOX_FIXWIDTH) {
    class_addmethod(c, zub::to_method(&jbox_set_to_defaultsize), "bfixwidth", ATYPE_GIMME, 0);
  }
}

}  // namespace zub::patcher
