/*
 * Keeps one floating patcher window, with a headline box and a text box, in step with texts held
 * in globals. A write goes to the globals first and reaches the boxes through show_texts only if
 * the window object is live, so a text written before the window opens is not lost. jclue_show
 * makes the window, shows it and defers clue_listen, which then follows the view's rectangle and
 * visibility. The window's end arrives as the patcher's "free" notice in clue_notify, which frees
 * the object. Canned texts come from g_table, filled when the class is built.
 */
#include "ui/popups/jclue.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

#include "graphics/colorattr.h"
#include "graphics/services.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/files/dictfiles.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/namedfolders.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "patcher/accessors.h"
#include "patcher/attranswer.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxtext.h"
#include "patcher/patchernotify.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "ui/popups/popupservices.h"

namespace {

// The window's object. The patcher, boxes and view can go away on their own, so each pointer is
// checked with live() before it is used.
struct t_jclue {
  object c_ob;
  t_jpatcher* c_patcher;
  t_jbox* c_textbox;
  t_jbox* c_headlinebox;
  object* c_view;
  // Set once the patcher has had its "imbed" notice, so that showing the window again does not
  // send it twice.
  char c_embedded;
  // 1 only while the object is attached to c_view; forget detaches from the view on the strength
  // of it.
  char c_listening;
  char c_usertext;
};

struct ClueSyms {
  symbol* empty = gensym("");
  symbol* nobox = gensym("nobox");
  symbol* jpatcher = gensym("jpatcher");
  symbol* headline = gensym("headline");
  symbol* text = gensym("text");
  symbol* getptr = gensym("getptr");
  symbol* attr_modified = gensym("attr_modified");
  symbol* free = gensym("free");
  symbol* rect = gensym("rect");
  symbol* visible = gensym("visible");
  symbol* getname = gensym("getname");
  symbol* owner = gensym("owner");
  symbol* listwindow = gensym("listwindow");
  symbol* activewindow = gensym("activewindow");
  symbol* bringtofront = gensym("bringtofront");
  symbol* imbed = gensym("imbed");
  symbol* window = gensym("window");
  symbol* noedit = gensym("noedit");
  symbol* locked = gensym("locked");
  symbol* enablehscroll = gensym("enablehscroll");
  symbol* enablevscroll = gensym("enablevscroll");
  symbol* fontname = gensym("fontname");
  symbol* textcolor = gensym("textcolor");
  symbol* zub = gensym("zub");
  symbol* clues = gensym("clues");
  symbol* cls = gensym("class");
  symbol* elements = gensym("elements");
  symbol* id = gensym("id");
  symbol* head = gensym("head");
  symbol* dictionary = gensym("dictionary");
  symbol* box = gensym("box");
};
// The static inside the function puts off the gensym calls until the first use, instead of running
// them while the program is still loading.
const ClueSyms& csyms() {
  static const ClueSyms s;
  return s;
}

zubclass* g_clue_class = nullptr;
t_jclue* g_clue = nullptr;
// The generation of g_clue's life when it was stored. A new object at the same address has another
// one, which is how live_clue tells them apart.
uint64_t g_clue_life = 0;

std::string g_headline;
std::string g_text;
// Zero picks the program background, non-zero the user one. jclue_writetext stores only values
// from 0 up; a negative kind leaves this as it was.
long g_lastkind = 0;
// The place for the next window as x, y, width and height. It follows the real window only when
// that is hidden; the preference setter writes it too.
t_rect g_rect{200, 200, 140, 300};
// Handed to the preferences by address in jclue_initclass, so it must stay a char that lives as
// long as the program.
char g_startup = 0;
// These three colours are defaults; jclue_initclass replaces each one whose name the colour lookup
// knows.
t_jrgba g_system_bg{0.980392, 1.0, 0.807843, 1.0};
t_jrgba g_user_bg{1.0, 0.890196, 0.654902, 1.0};
t_jrgba g_textcolor{0, 0, 0, 1};

struct Clue {
  symbol* headline;
  symbol* text;
};
using ClassClues = std::unordered_map<symbol*, Clue>;
// Class name to element id to texts. Keys are compared as pointers, which works because gensym
// gives one symbol for each spelling.
std::unordered_map<symbol*, ClassClues> g_table;

// Every use of g_clue as a window goes through here, so a pointer to a freed object is answered as
// null and not followed.
t_jclue* live_clue() {
  if (!g_clue || !zub::live_objects().is_same(g_clue, g_clue_life)) return nullptr;
  return g_clue;
}

bool live(void* x) { return x && zub::object_valid(x); }

// Null when the box or its text field is gone. The pointer is the field's own text; the two
// getters turn it into a symbol at once and do not keep it.
const char* box_text(t_jbox* b) {
  if (!live(b)) return nullptr;
  object* tf = jbox_get_textfield(b);
  if (!live(tf)) return nullptr;
  return static_cast<const char*>(object_method(tf, csyms().getptr));
}

// Answers what the box holds now, not g_headline, so the two can differ while a write is under
// way.
long headline_get(t_jclue* x, void*, long* ac, atom** av) {
  const char* t = box_text(x->c_headlinebox);
  return zub::patcher::attr_answer_sym(t ? gensym(t) : csyms().empty, ac, av);
}
long text_get(t_jclue* x, void*, long* ac, atom** av) {
  const char* t = box_text(x->c_textbox);
  return zub::patcher::attr_answer_sym(t ? gensym(t) : csyms().empty, ac, av);
}

object* first_view(t_jclue* x) {
  return live(x->c_patcher) ? jpatcher_get_firstview(x->c_patcher) : nullptr;
}

// Fits the two boxes to the view's width: the headline on top, the text below it.
void resizetext(t_jclue* x) {
  object* view = x->c_view;
  if (!live(view)) return;
  t_rect vr{};
  object_attr_get_rect(view, csyms().rect, &vr);
  const double w = vr.width;
  if (live(x->c_headlinebox)) {
    t_rect h{0, 0, w, 18};
    jbox_set_rect_for_view(x->c_headlinebox, view, &h);
    // Read back in case the box settles on another height than the one asked for: the text starts
    // 2 below the real bottom, at 0 + 18 + 2 = 20 when the 18 stands.
    jbox_get_rect_for_view(x->c_headlinebox, view, &h);
    if (live(x->c_textbox)) {
      t_rect t{0, h.y + h.height + 2, w, vr.height};
      jbox_set_rect_for_view(x->c_textbox, view, &t);
    }
  }
}

// Copies the remembered kind and texts into the window. Every part is checked by itself, so a
// missing box does not keep the other from being filled.
void show_texts(t_jclue* x) {
  const ClueSyms& k = csyms();
  t_jrgba bg = g_lastkind ? g_user_bg : g_system_bg;
  if (live(x->c_patcher)) jpatcher_set_bgcolor(x->c_patcher, &bg);
  x->c_usertext = g_lastkind ? 1 : 0;
  if (live(x->c_headlinebox)) jbox_settext(x->c_headlinebox, g_headline.c_str());
  if (live(x->c_textbox)) jbox_settext(x->c_textbox, g_text.c_str());
  // Sent after both boxes are set, because the attribute getters read the boxes: a listener that
  // asks for the value on this notice gets the new text.
  object_notify(x, k.attr_modified, object_attr_get(x, k.headline));
  object_notify(x, k.attr_modified, object_attr_get(x, k.text));
  // Before listening starts there is no c_view to fit to; clue_listen does the first fit itself.
  if (x->c_listening) resizetext(x);
}

// Undoes the attachments and clears the pointers, so a second call finds nothing to detach.
// c_listening has to be read before it is reset.
void forget(t_jclue* x) {
  if (live(x->c_patcher)) object_detach_byptr(x, x->c_patcher);
  if (live(x->c_view) && x->c_listening) object_detach_byptr(x, x->c_view);
  x->c_patcher = nullptr;
  x->c_view = nullptr;
  x->c_textbox = x->c_headlinebox = nullptr;
  x->c_listening = 0;
}

long clue_notify(t_jclue* x, symbol*, symbol* msg, void* sender, void* data) {
  const ClueSyms& k = csyms();
  // The patcher is on its way out and takes the object with it. The globals are cleared before
  // object_free so that live_clue answers null from then on, and the return is immediate because x
  // no longer exists.
  if (msg == k.free && sender == x->c_patcher) {
    forget(x);
    if (g_clue == x) {
      g_clue = nullptr;
      g_clue_life = 0;
    }
    object_free(x);
    return 0;
  }
  // Only the view being followed counts. The data is the attribute that changed, and it is asked
  // for its name.
  if (msg == k.attr_modified && sender && sender == x->c_view && live(data)) {
    auto* name = static_cast<symbol*>(object_method(data, k.getname));
    if (name == k.rect) {
      resizetext(x);
    } else if (name == k.visible) {
      // On hiding, the last rectangle is kept for the next window, and the start-up preference
      // goes off. When the application is quitting the preference is left alone, so a window open
      // at the end opens again next time.
      if (!object_attr_getlong(x->c_view, k.visible)) {
        object_attr_get_rect(x->c_view, k.rect, &g_rect);
        if (!zub::hook(&zub::AppServices::quitting)()) g_startup = 0;
      } else {
        g_startup = 1;
      }
    }
  }
  return 0;
}

void clue_updatelookandfeel(t_jclue* x) {
  symbol* font = zub::hook(&zub::patcher::AccessorServices::systemfontname)();
  for (t_jbox* b : {x->c_headlinebox, x->c_textbox})
    if (live(b)) object_attr_setsym(b, csyms().fontname, font);
}

// Starts listening to the window's view, once it is there.
void clue_listen(t_jclue* x, symbol*, long, atom*) {
  // This runs later than it was queued. x is compared with the live object before any field is
  // read, since it may have been freed meanwhile; the c_listening test ends a second queued call.
  if (x != live_clue() || x->c_listening) return;
  object* view = first_view(x);
  if (!live(view)) return;
  x->c_view = view;
  object_attach_byptr_register(x, view, csyms().nobox);
  x->c_listening = 1;
  resizetext(x);
}

void append_rect(dictionary* d, symbol* key, const t_rect& r) {
  atom a[4];
  atom_setfloat(&a[0], r.x);
  atom_setfloat(&a[1], r.y);
  atom_setfloat(&a[2], r.width);
  atom_setfloat(&a[3], r.height);
  dictionary_appendatoms(d, key, 4, a);
}

void append_color(dictionary* d, symbol* key, const t_jrgba& c) {
  atom a[4];
  jrgba_to_atoms(&c, a);
  dictionary_appendatoms(d, key, 4, a);
}

// One comment box of the window, made from its dictionary (names with blanks stay one value).
t_jbox* make_comment(t_jpatcher* p, const t_rect& r, bool bold) {
  const ClueSyms& k = csyms();
  dictionary* b = dictionary_new();
  if (!b) return nullptr;
  dictionary_appendsym(b, gensym("zubclass"), gensym("comment"));
  append_rect(b, gensym("patching_rect"), r);
  dictionary_appendsym(b, k.fontname, zub::hook(&zub::patcher::AccessorServices::systemfontname)());
  dictionary_appendfloat(b, gensym("fontsize"), 12.76);
  if (bold) dictionary_appendlong(b, gensym("fontface"), 1);
  // Alpha 0 lets the patcher's background show through, which is where show_texts puts the colour
  // of the kind.
  append_color(b, gensym("bgcolor"), t_jrgba{1, 1, 1, 0});
  dictionary* outer = dictionary_new();
  if (!outer) {
    object_free(b);
    return nullptr;
  }
  // From here the inner dictionary is reached through outer and only outer is freed; before this
  // point it had to be freed by itself.
  dictionary_appendobject(outer, k.box, reinterpret_cast<object*>(b));
  auto* o = static_cast<object*>(newobject_fromdictionary(p, outer));
  object_free(outer);
  // The box of the object made (the object is the box itself for boxes of their own).
  t_jbox* box = nullptr;
  if (live(o)) {
    void* holder = nullptr;
    if (object_obex_lookup(o, gensym("#B"), &holder) == 0 && live(holder)) {
      box = static_cast<t_jbox*>(holder);
    } else {
      box = reinterpret_cast<t_jbox*>(o);
    }
  }
  if (box) {
    atom c[4];
    jrgba_to_atoms(&g_textcolor, c);
    // The colour goes in as an attribute if the box has one of that name, otherwise as a message
    // if the box answers it; failing both, the box keeps its own colour.
    if (object_attr_get(box, k.textcolor)) {
      object_attr_setvalueof(box, k.textcolor, 4, c);
    } else if (zgetfn(box, k.textcolor)) {
      object_method_typed(box, k.textcolor, 4, c, nullptr);
    }
  }
  return box;
}

// Builds the patcher first, then the object that watches it, then the two boxes. It does not show
// anything or set g_clue; jclue_show does both.
t_jclue* make_window() {
  const ClueSyms& k = csyms();
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  append_rect(d, gensym("defrect"), g_rect);
  dictionary_appendsym(d, gensym("title"), gensym(zub::str_tr("Clue")));
  append_color(d, gensym("bgcolor"), g_system_bg);
  dictionary_appendlong(d, gensym("presentation"), 0);
  dictionary_appendlong(d, k.noedit, 1);
  dictionary_appendsym(d, gensym("toolbarid"), k.empty);
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(k.nobox, k.jpatcher, 1, &a));
  object_free(d);
  if (!p) return nullptr;
  object_attr_setlong(p, k.locked, 1);
  object_attr_setlong(p, k.enablehscroll, 0);
  object_attr_setlong(p, k.enablevscroll, 0);
  atom w[2];
  atom_setsym(&w[0], gensym("flags"));
  atom_setsym(&w[1], gensym("float"));
  // The "flags float" pair goes out before "exec". The second message reuses w[0] and passes a
  // count of 1, so the old w[1] is not sent.
  if (zgetfn(p, k.window)) object_method_typed(p, k.window, 2, w, nullptr);
  atom_setsym(&w[0], gensym("exec"));
  if (zgetfn(p, k.window)) object_method_typed(p, k.window, 1, w, nullptr);
  if (zgetfn(p, k.noedit)) object_method(p, k.noedit);

  auto* x = static_cast<t_jclue*>(object_alloc(g_clue_class));
  // Nothing else holds the patcher yet, so it is freed here or not at all.
  if (!x) {
    object_free(p);
    return nullptr;
  }
  x->c_patcher = p;
  // This attachment is what brings the patcher's "free" notice to clue_notify; without it the
  // object would outlive its window.
  object_attach_byptr_register(x, p, k.nobox);
  // First sizes only, refitted by resizetext. With a defrect of 140 by 300 the headline is 140 by
  // 18 at the top and the text 140 by 282 from y 20.
  const double pw = p->p_defrect.width, ph = p->p_defrect.height;
  x->c_headlinebox = make_comment(p, t_rect{0, 0, pw, 18}, true);
  x->c_textbox = make_comment(p, t_rect{0, 20, pw, ph - 18}, false);
  return x;
}

// A missing head or text becomes the empty symbol, so table entries hold no null.
// jclue_writemessage relies on this to tell a found entry from an unknown one.
Clue clue_of(dictionary* e) {
  const ClueSyms& k = csyms();
  Clue c{k.empty, k.empty};
  symbol* s = nullptr;
  if (dictionary_getsym(e, k.head, &s) == 0 && s)
    c.headline = s == k.empty ? s : gensym(zub::str_tr(s->name));
  s = nullptr;
  if (dictionary_getsym(e, k.text, &s) == 0 && s) c.text = gensym(zub::str_tr(s->name));
  return c;
}

bool is_dictionary(const atom& a) {
  return a.type == ATYPE_OBJECT && live(a.value.w_obj) &&
         object_classname(a.value.w_obj) == csyms().dictionary;
}

}  // namespace

namespace zub::ui {

// The old table goes even when d is null or has no "clues", which leaves it empty. Entries that
// are not dictionaries, or lack a class or id, are skipped.
long jclue_readtable(dictionary* d) {
  const ClueSyms& k = csyms();
  g_table.clear();
  if (!d) return 0;
  long n = 0;
  atom* classes = nullptr;
  if (dictionary_getatoms(d, k.clues, &n, &classes) != 0 || !classes) return 0;
  long read = 0;
  for (long i = 0; i < n; ++i) {
    if (!is_dictionary(classes[i])) continue;
    auto* entry = reinterpret_cast<dictionary*>(classes[i].value.w_obj);
    symbol* cls = nullptr;
    if (dictionary_getsym(entry, k.cls, &cls) != 0 || !cls) continue;
    // Makes the class or finds it again: a class listed twice is counted twice but merged into one
    // map, where a later id replaces an earlier equal one. A class without elements still counts.
    ClassClues& clues = g_table[cls];
    ++read;
    long m = 0;
    atom* elements = nullptr;
    if (dictionary_getatoms(entry, k.elements, &m, &elements) != 0 || !elements) continue;
    for (long j = 0; j < m; ++j) {
      if (!is_dictionary(elements[j])) continue;
      auto* e = reinterpret_cast<dictionary*>(elements[j].value.w_obj);
      symbol* id = nullptr;
      if (dictionary_getsym(e, k.id, &id) != 0 || !id) continue;
      clues[id] = clue_of(e);
    }
  }
  return read;
}

object* jclue_instance() { return reinterpret_cast<object*>(live_clue()); }
t_jpatcher* jclue_patcher() {
  t_jclue* x = live_clue();
  return x ? x->c_patcher : nullptr;
}
long jclue_lastkind() { return g_lastkind; }
bool jclue_startup() { return g_startup != 0; }
t_rect jclue_storedrect() { return g_rect; }
// 0 is the program background, 1 the user background, and any other number the text colour.
t_jrgba jclue_color(int which) {
  return which == 0 ? g_system_bg : which == 1 ? g_user_bg : g_textcolor;
}

// Prefers the rectangle of the live view, since g_rect lags behind while the window is open; falls
// back on g_rect otherwise.
long jclue_rect_get(void*, void*, long* ac, atom** av) {
  t_rect r = g_rect;
  if (t_jclue* x = live_clue()) {
    object* view = first_view(x);
    if (live(view)) object_attr_get_rect(view, csyms().rect, &r);
  }
  return zub::patcher::attr_answer_rect(r, ac, av);
}

// Needs four values and ignores further ones. Non-finite values become 0, then all are held within
// a million either way, and the sizes to at least 50: (10, NaN, 20, 400) is stored as (10, 0, 50,
// 400). A window already open is not moved.
long jclue_rect_set(void*, void*, long ac, atom* av) {
  if (ac < 4 || !av) return -1;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = atom_getfloat(&av[i]);
    if (!std::isfinite(v[i])) v[i] = 0;
    v[i] = std::clamp(v[i], -1e6, 1e6);
  }
  g_rect = t_rect{v[0], v[1], std::max(v[2], 50.0), std::max(v[3], 50.0)};
  return 0;
}

}  // namespace zub::ui

void jclue_initclass() {
  if (g_clue_class) return;
  const ClueSyms& k = csyms();
  zubclass* c = class_new("jclue", nullptr, nullptr, long(sizeof(t_jclue)), nullptr, 0);
  zub::add_direct<&clue_notify>(c, "notify");
  zub::add_direct<&clue_updatelookandfeel>(c, "updatelookandfeel");
  const long ro = ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET;
  class_addattr(c, attribute_new("headline", gensym("symbol"), ro, zub::to_method(&headline_get),
                                 nullptr));
  class_addattr(c, attribute_new("text", gensym("symbol"), ro, zub::to_method(&text_get), nullptr));
  class_register(k.nobox, c);
  g_clue_class = c;

  g_headline.clear();
  g_text.clear();
  int16_t folder = 0;
  dictionary* table = nullptr;
  if (path_sysnameinpath("interfaces", &folder) == 0 &&
      dictionary_read("zubclues.json", folder, &table) == 0 && table) {
    // The table is copied out as symbols, so the dictionary can be freed right after.
    zub::ui::jclue_readtable(table);
    object_free(table);
  }
  zub::hook(&zub::ui::PopupServices::define_clue_preferences)(
      zub::to_method(&zub::ui::jclue_rect_get), zub::to_method(&zub::ui::jclue_rect_set),
      &g_startup);
  auto lookup = zub::hook(&zub::gfx::FontServices::jcolor_lookup);
  struct Named {
    const char* name;
    t_jrgba* color;
  } named[] = {{"clue_system_background", &g_system_bg},
               {"clue_user_background", &g_user_bg},
               {"clue_text", &g_textcolor}};
  for (const Named& n : named) {
    t_jrgba on{}, off{};
    long flags = 0;
    // Only the "on" colour is taken; a name the lookup does not know leaves the default in place.
    if (lookup(gensym(n.name), &on, &off, &flags)) *n.color = on;
  }
}

// The class is built here if nobody did so before. Calling this with the window already open shows
// it again and rewrites its texts.
void jclue_show() {
  const ClueSyms& k = csyms();
  if (!g_clue_class) jclue_initclass();
  t_jclue* x = live_clue();
  if (!x) {
    x = make_window();
    if (!x) return;
    g_clue = x;
    g_clue_life = zub::live_objects().generation(x);
  }
  // The active window is noted before ours is shown, so that it can be brought back to the front
  // afterwards.
  object* program = static_cast<object*>(k.zub->thing);
  object* active = live(program) && object_attr_get(program, k.activewindow)
                       ? static_cast<object*>(object_attr_getobj(program, k.activewindow))
                       : nullptr;
  jpatcher_vis_imp(x->c_patcher, 1);
  // Showing can run other code that frees the window, so x is not touched again unless it is still
  // the live one.
  if (x != live_clue()) return;
  if (!x->c_embedded) {
    x->c_embedded = 1;
    jpatcher_patchernotify(x->c_patcher, k.imbed);
  }
  if (live(active) && zgetfn(active, k.bringtofront)) object_method(active, k.bringtofront);
  if (object* view = first_view(x)) {
    atom a;
    atom_setobj(&a, x);
    object_attr_setvalueof(view, k.owner, 1, &a);
    object_attr_setlong(view, k.listwindow, 0);
  }
  if (!x->c_listening) defer_low(x, zub::to_method(&clue_listen), nullptr, 0, nullptr);
  // Passes the remembered strings' own buffers, which jclue_writetext recognises and does not copy
  // onto themselves.
  jclue_writetext(g_lastkind, g_headline.c_str(), g_text.c_str());
  g_startup = 1;
}

void jclue_writetext(long kind, const char* headline, const char* text) {
  // A pointer to the string's own buffer means "keep this text"; null means an empty one.
  if (headline != g_headline.c_str()) g_headline = headline ? headline : "";
  if (text != g_text.c_str()) g_text = text ? text : "";
  if (kind >= 0) g_lastkind = kind;
  if (t_jclue* x = live_clue()) show_texts(x);
}

void jclue_getmessage(const char* classname, const char* elementid, symbol** headline,
                      symbol** text) {
  if (!classname || !elementid) return;
  // find is used instead of the index operator so that asking for an unknown class adds nothing to
  // the table.
  auto c = g_table.find(gensym(classname));
  if (c == g_table.end()) return;
  auto e = c->second.find(gensym(elementid));
  if (e == c->second.end()) return;
  if (headline) *headline = e->second.headline;
  if (text) *text = e->second.text;
}

// The nulls survive when there is no such entry, and then the window keeps what it shows.
void jclue_writemessage(const char* classname, const char* elementid) {
  symbol* headline = nullptr;
  symbol* text = nullptr;
  jclue_getmessage(classname, elementid, &headline, &text);
  if (headline && text) jclue_writetext(0, headline->name, text->name);
}

// Kind -1 keeps the last kind, so the background does not change when the texts are emptied.
void jclue_clear() { jclue_writetext(-1, "", ""); }

void jclue_shutdown() {
  t_jclue* x = live_clue();
  if (!x) return;
  if (live(x->c_patcher)) {
    // Freeing the window's patcher frees the object (its "free" notice).
    object_free(x->c_patcher);
  }
  // Asked again because the free above normally ends in clue_notify, which has cleared g_clue by
  // now. This branch is for an object whose patcher was already gone or gave no notice.
  if ((x = live_clue())) {
    forget(x);
    g_clue = nullptr;
    object_free(x);
  }
}
