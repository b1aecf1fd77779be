// The two small boxes of the inspector windows: the tab bar ("tab": a row of named segments,
// one of them active, chosen by click, "int" or "symbol", with a drag callback) and the
// separator line ("live.line", drawn in "linecolor").
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/colorattr.h"
#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/text.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "ui/inspector/jinspector.h"
#include "ui/inspector/tabbar.h"

namespace zub::inspector {

namespace {

zubclass* g_tabbar_class = nullptr;
zubclass* g_line_class = nullptr;

constexpr long kTabbarMaxTabs = 64;

struct t_tabbar {
  t_jbox b;
  long ntabs;
  atom tabs[kTabbarMaxTabs];
  long activetab;
  symbol* activetabname;
  t_jrgba tabcolor;
  t_jrgba htabcolor;
  tabbar_dragfn dragfn;
  void* dragarg;
};

struct t_sepline {
  t_jbox b;
  t_jrgba linecolor;
};

symbol* tabbar_name(t_tabbar* x, long i) {
  if (i < 0 || i >= x->ntabs) return gensym("");
  atom* a = x->tabs + i;
  if (atom_gettype(a) == ATYPE_SYMBOL) return atom_getsym(a);
  char* text = nullptr;
  long size = 0;
  atom_gettext(1, a, &size, &text, ATOM_GETTEXT_NOQUOTE);
  symbol* s = gensym(text ? text : "");
  if (text) sysmem_freeptr(text);
  return s;
}

long tabbar_tabs_set(t_tabbar* x, void*, long ac, atom* av) {
  x->ntabs = 0;
  for (long i = 0; av && i < ac && x->ntabs < kTabbarMaxTabs; ++i) x->tabs[x->ntabs++] = av[i];
  if (x->activetab >= x->ntabs) x->activetab = x->ntabs ? x->ntabs - 1 : 0;
  x->activetabname = tabbar_name(x, x->activetab);
  jbox_redraw(&x->b);
  return 0;
}

long tabbar_tabs_get(t_tabbar* x, void*, long* ac, atom** av) {
  if (!ac || !av) return -1;
  if (!*ac || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(long(sizeof(atom)) * (x->ntabs ? x->ntabs : 1)));
    if (!*av) return -1;
  } else if (*ac < x->ntabs) {
    return -1;
  }
  if (x->ntabs) std::memcpy(*av, x->tabs, sizeof(atom) * size_t(x->ntabs));
  *ac = x->ntabs;
  return 0;
}

long tabbar_activetab_set(t_tabbar* x, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  long v = atom_getlong(av);
  if (v < 0) v = 0;
  if (x->ntabs && v >= x->ntabs) v = x->ntabs - 1;
  x->activetab = v;
  x->activetabname = tabbar_name(x, v);
  jbox_redraw(&x->b);
  return 0;
}

void* tabbar_int(t_tabbar* x, long n) {
  object_attr_setlong(x, gensym("activetab"), int32_t(n));
  return nullptr;
}

void* tabbar_symbol(t_tabbar* x, symbol* s) {
  for (long i = 0; i < x->ntabs; ++i)
    if (tabbar_name(x, i) == s) return tabbar_int(x, i);
  return nullptr;
}

void* tabbar_setdragcallback(t_tabbar* x, tabbar_dragfn fn, void* arg) {
  x->dragfn = fn;
  x->dragarg = arg;
  return nullptr;
}

long tabbar_segment_at(t_tabbar* x, double px) {
  const double w = x->b.b_patching_rect.width;
  if (x->ntabs <= 0 || w <= 0) return -1;
  long i = long(px / (w / double(x->ntabs)));
  return i < 0 ? 0 : (i >= x->ntabs ? x->ntabs - 1 : i);
}

long tabbar_mousedown(t_tabbar* x, object*, double px, double, long) {
  const long i = tabbar_segment_at(x, px);
  if (i >= 0) tabbar_int(x, i);
  return 1;
}

long tabbar_mousedrag(t_tabbar* x, object*, double px, double, long) {
  const long i = tabbar_segment_at(x, px);
  if (i >= 0 && x->dragfn) {
    const double w = x->b.b_patching_rect.width / double(x->ntabs);
    x->dragfn(x->dragarg, reinterpret_cast<object*>(x), tabbar_name(x, i), double(i) * w);
  }
  return 1;
}

void tabbar_paint(t_tabbar* x, object* view) {
  t_jgraphics* g = zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
  if (!g || x->ntabs <= 0) return;
  const double w = x->b.b_patching_rect.width, h = x->b.b_patching_rect.height;
  const double seg = w / double(x->ntabs);
  symbol* font = x->b.b_fontname ? x->b.b_fontname : gensym("Arial");
  const double size = x->b.b_fontsize > 0 ? x->b.b_fontsize : 11.6;
  for (long i = 0; i < x->ntabs; ++i) {
    jgraphics_rectangle(g, double(i) * seg, 0, seg, h);
    jgraphics_set_source_jrgba(g, i == x->activetab ? &x->htabcolor : &x->tabcolor);
    jgraphics_fill(g);
    t_rect r{double(i) * seg, 0, seg, h};
    t_jrgba text = i == x->activetab ? t_jrgba{1, 1, 1, 1} : t_jrgba{0.85, 0.85, 0.85, 1};
    jgraphics_textbox(g, tabbar_name(x, i)->name, &r, &text,
                      JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED | JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED,
                      font->name, 1, size, 0, 0, 0);
  }
}

void* tabbar_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_tabbar*>(object_alloc(g_tabbar_class));
  if (!x) return nullptr;
  x->ntabs = 0;
  x->activetab = 0;
  x->activetabname = gensym("");
  x->tabcolor = t_jrgba{0.3, 0.3, 0.3, 1};
  x->htabcolor = t_jrgba{0.45, 0.6, 0.8, 1};
  x->dragfn = nullptr;
  x->dragarg = nullptr;
  jbox_new(&x->b, JBOX_FONTATTR | JBOX_DRAWBACKGROUND, argc, argv);
  x->b.b_object = nullptr;
  if (auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv)))
    attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

void tabbar_free(t_tabbar* x) { jbox_free(&x->b); }

void sepline_paint(t_sepline* x, object* view) {
  t_jgraphics* g = zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
  if (!g) return;
  const double w = x->b.b_patching_rect.width, h = x->b.b_patching_rect.height;
  jgraphics_set_source_jrgba(g, &x->linecolor);
  jgraphics_set_line_width(g, 1);
  jgraphics_move_to(g, 0, h / 2);
  jgraphics_line_to(g, w, h / 2);
  jgraphics_stroke(g);
}

void* sepline_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_sepline*>(object_alloc(g_line_class));
  if (!x) return nullptr;
  x->linecolor = t_jrgba{0.5, 0.5, 0.5, 1};
  jbox_new(&x->b, 0, argc, argv);
  x->b.b_object = nullptr;
  if (auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv)))
    attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

void sepline_free(t_sepline* x) { jbox_free(&x->b); }

}  // namespace

void tabbar_initclass() {
  if (g_tabbar_class) return;
  zubclass* c = class_new("tab", zub::to_method(&tabbar_new), zub::to_method(&tabbar_free),
                          long(sizeof(t_tabbar)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, JBOX_FONTATTR);
  class_addattr(c, attr_offset_new("tabs", gensym("atom"), 0, zub::to_method(&tabbar_tabs_get),
                                   zub::to_method(&tabbar_tabs_set), 0));
  class_addattr(c, attr_offset_new("activetab", gensym("long"), 0, nullptr,
                                   zub::to_method(&tabbar_activetab_set),
                                   long(offsetof(t_tabbar, activetab))));
  class_addattr(c, attr_offset_new("activetabname", gensym("symbol"),
                                   ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET, nullptr, nullptr,
                                   long(offsetof(t_tabbar, activetabname))));
  class_addattr(c, attr_offset_array_new("tabcolor", gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         long(offsetof(t_tabbar, tabcolor))));
  class_addattr(c, attr_offset_array_new("htabcolor", gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         long(offsetof(t_tabbar, htabcolor))));
  class_addmethod(c, zub::to_method(&tabbar_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&tabbar_symbol), "symbol", ATYPE_SYMBOL, 0);
  zub::add_direct<&tabbar_setdragcallback>(c, "setdragcallback");
  zub::add_direct<&tabbar_paint>(c, "paint");
  class_addmethod(c, zub::to_method(&tabbar_mousedown), "mousedown", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&tabbar_mousedrag), "mousedrag", ATYPE_CANT, 0);
  class_register(gensym("box"), c);
  g_tabbar_class = c;

  c = class_new("live.line", zub::to_method(&sepline_new), zub::to_method(&sepline_free),
                long(sizeof(t_sepline)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addattr(c, attr_offset_array_new("linecolor", gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         long(offsetof(t_sepline, linecolor))));
  zub::add_direct<&sepline_paint>(c, "paint");
  class_register(gensym("box"), c);
  g_line_class = c;
}

}  // namespace zub::inspector
