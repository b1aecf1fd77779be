#include "app/program.h"

#include <cstddef>
#include <mutex>

#include "app/hooks.h"
#include "app/interface.h"
#include "app/quit.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/fontmap.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/files/kyverndummy.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"
#if ZUB_APP_LOADER
#include "loader/nametab.h"
#include "loader/recent.h"
#endif
#if ZUB_APP_UI
#include "ui/popups/jclue.h"
#endif
#if ZUB_APP_PATCHER
#include "patcher/boxtext.h"
#include "patcher/newobj.h"
#endif

namespace {

using zub::to_method;

zubclass* g_class = nullptr;
std::atomic<zubprogram*> g_program{nullptr};

// ---- answers to "get" queries ----

// The object bound to the receiver name, when it is a live object.
void* receiver_of(symbol* name) {
  void* r = name ? name->thing : nullptr;
  return r && zub::object_valid(r) ? r : nullptr;
}

void answer_int(symbol* receiver, long value) {
  if (void* r = receiver_of(receiver)) {
    atom a;
    atom_setlong(&a, value);
    typedmess(r, gensym("int"), 1, &a);
  }
}

void answer_bare(symbol* receiver, symbol* message) {
  if (void* r = receiver_of(receiver)) typedmess(r, message, 0, nullptr);
}

// ---- handlers ----

void quit_deferred(zubprogram*, symbol*, long, atom*) { wind_quit(); }

// "quit": the quit sequence runs from the queue, so that any thread may ask for it.
void* zub_quit(zubprogram* x, symbol*, long, atom*) {
  defer_low(x, to_method(&quit_deferred), nullptr, 0, nullptr);
  return nullptr;
}

void* zub_quitnow(zubprogram*, symbol*, long, atom*) {
  wind_quit();
  return nullptr;
}

// "fileformat <suffix> <type> [<flags> <description> <kind>]": enters a suffix in the file-type
// registry; fewer than two symbols do nothing.
void* zub_fileformat(zubprogram*, symbol*, long argc, atom* argv) {
  if (argc < 2 || atom_gettype(argv) != ATYPE_SYMBOL || atom_gettype(argv + 1) != ATYPE_SYMBOL)
    return nullptr;
  symbol* empty = gensym("");
  const int32_t flags = argc > 2 ? atom_getlong(argv + 2) : 0;
  symbol* description = argc > 3 && atom_gettype(argv + 3) == ATYPE_SYMBOL ? atom_getsym(argv + 3)
                                                                          : empty;
  symbol* kind = argc > 4 && atom_gettype(argv + 4) == ATYPE_SYMBOL ? atom_getsym(argv + 4) : empty;
  fileformat_add(atom_getsym(argv), atom_getsym(argv + 1), flags, description, kind);
  return nullptr;
}

// "midi <selector> <arguments>": a message for the MIDI manager (bound to "#SM").
void* zub_midi(zubprogram*, symbol*, long argc, atom* argv) {
  if (argc < 1 || atom_gettype(argv) != ATYPE_SYMBOL) return nullptr;
  void* manager = gensym("#SM")->thing;
  if (manager && zub::object_valid(manager))
    typedmess(manager, atom_getsym(argv), argc - 1, argv + 1);
  return nullptr;
}

#if ZUB_APP_LOADER
// "objectfile <object name> <file name> [<help name>]": the object lives in another file.
void* zub_objectfile(zubprogram*, symbol*, long argc, atom* argv) {
  if (argc < 2 || argv[0].type != ATYPE_SYMBOL || argv[1].type != ATYPE_SYMBOL) return nullptr;
  symbol* help = argc > 2 && argv[2].type == ATYPE_SYMBOL ? argv[2].value.w_sym : nullptr;
  nametab_add(argv[0].value.w_sym, argv[1].value.w_sym, help);
  return nullptr;
}
#endif

// "system macintosh selector args...": the selector with the rest goes to the program object
// itself; other platforms' messages are ignored.
void* zub_system(zubprogram* x, symbol*, long argc, atom* argv) {
  if (argc >= 2 && atom_gettype(&argv[0]) == ATYPE_SYMBOL &&
      atom_getsym(&argv[0]) == gensym("macintosh") && atom_gettype(&argv[1]) == ATYPE_SYMBOL)
    typedmess(x, atom_getsym(&argv[1]), argc - 2, argv + 2);
  return nullptr;
}

void* zub_getsystem(zubprogram*, symbol* receiver) {
  answer_bare(receiver, gensym("macintosh"));
  return nullptr;
}

void* zub_getarch(zubprogram*, symbol* receiver) {
  answer_bare(receiver, gensym("x86"));
  return nullptr;
}

// "runtime flag selector args...": with a nonzero flag, the selector goes to the object itself.
void* zub_runtime(zubprogram* x, symbol*, long argc, atom* argv) {
  if (argc >= 2 && atom_gettype(&argv[0]) == ATYPE_LONG && atom_getlong(&argv[0]) != 0 &&
      atom_gettype(&argv[1]) == ATYPE_SYMBOL)
    typedmess(x, atom_getsym(&argv[1]), argc - 2, argv + 2);
  return nullptr;
}

void* zub_getruntime(zubprogram*, symbol* receiver) {
  answer_int(receiver, 1);
  return nullptr;
}

void* zub_seteventinterval(zubprogram* x, long n) {
  // Through the attribute, so that its clients (the pump's owner) hear of it.
  if (n >= 1) object_attr_setlong(x, gensym("eventinterval"), int32_t(n));
  return nullptr;
}

void* zub_geteventinterval(zubprogram* x, symbol* receiver) {
  answer_int(receiver, x->eventinterval);
  return nullptr;
}

#if ZUB_APP_PATCHER
// Only the patcher build answers float queries.
void answer_float(symbol* receiver, double value) {
  if (void* r = receiver_of(receiver)) {
    atom a;
    atom_setfloat(&a, value);
    typedmess(r, gensym("float"), 1, &a);
  }
}

// The factor on widths that boxes fit to their text; any value is kept as given.
void* zub_fixwidthratio(zubprogram*, double ratio) {
  g_zub_fixwidthratio = ratio;
  return nullptr;
}

void* zub_getfixwidthratio(zubprogram*, symbol* receiver) {
  answer_float(receiver, g_zub_fixwidthratio);
  return nullptr;
}
#endif

void* zub_setmirrortoconsole(zubprogram*, long n) {
  zub::set_mirror_to_console(n != 0);
  return nullptr;
}

void* zub_getmirrortoconsole(zubprogram*, symbol* receiver) {
  answer_int(receiver, zub::mirror_to_console() ? 1 : 0);
  return nullptr;
}

// ---- dialogs, font maps and recent items

void* zub_setdialogpath(zubprogram*, symbol* key, symbol* folder) {
  fileutils_setdialogpath(key, folder);
  return nullptr;
}

#if ZUB_APP_UI
// Opens the hint window.
void* zub_showclue(zubprogram*) {
  jclue_show();
  return nullptr;
}
#endif

void* zub_testing_dialogsuppress(zubprogram*, long n) {
  zub::dialog_setsuppress(int32_t(n));
  return nullptr;
}

void* zub_setdlgtofilepath(zubprogram*, long n) {
  zub::dialog_setdlgtofilepath(n != 0);
  return nullptr;
}

void* zub_getsetdlgtofilepath(zubprogram*, symbol* receiver) {
  answer_int(receiver, zub::dialog_dlgtofilepath() ? 1 : 0);
  return nullptr;
}

void* zub_fontmap(zubprogram*, symbol* font, symbol* mapped) {
  fontmap_add(font, mapped);
  return nullptr;
}

void* zub_genericfontmap(zubprogram*, symbol* font, symbol* mapped) {
  fontmap_addgeneric(font, mapped);
  return nullptr;
}

void* zub_savefontmap(zubprogram*, symbol* font, symbol* mapped) {
  fontmap_addsave(font, mapped);
  return nullptr;
}

void* zub_genericsavefontmap(zubprogram*, symbol* font, symbol* mapped) {
  fontmap_addsavegeneric(font, mapped);
  return nullptr;
}

#if ZUB_APP_LOADER
void* zub_recentfile(zubprogram*, symbol* type, symbol* pathname, long date) {
  recent_recentfile(type, pathname, date);
  return nullptr;
}

void* zub_recentproject(zubprogram*, symbol* type, symbol* pathname, long date) {
  recent_recentproject(type, pathname, date);
  return nullptr;
}
#endif

long zub_attr_setactivewindow(zubprogram* x, void*, long argc, atom* argv) {
  x->activewindow = argc > 0 && argv ? static_cast<object*>(atom_getobj(argv)) : nullptr;
  return 0;
}

void* zub_new() {
  auto* x = static_cast<zubprogram*>(object_alloc(g_class));
  if (!x) return nullptr;
  x->activewindow = nullptr;
  x->activenonfloatingwindow = nullptr;
  x->eventinterval = 2;
  x->fontpanelfontname = nullptr;
  x->fontpanelfontsize = 0;
  x->mixerlatency = 30.0;
  x->mixerramptime = 10.0;
  for (double& c : x->fontpanelfontcolor) c = 0;
  x->locked = 1;
  x->fontpanelfontface = 0;
  x->mixerparallel = 0;
  x->mixerasyncmode = 0;
  x->mixergbitmode = 0;
  x->openzubzip = 1;
  x->scrollbarmode = 2;
  x->quitting = 0;
  x->isruntime = 1;
  x->islib = 0;
  x->zuburlproxy = gensym("");
  x->buildstatus = gensym("production");
  return x;
}

// ---- the class ----

void set_method_attr(zubclass* c, const char* selector, long value) {
  auto* methods = static_cast<hashtab*>(class_extra_lookup(c, gensym("methods")));
  void* mo = nullptr;
  if (!methods || hashtab_lookup(methods, gensym(selector), &mo) != ERR_NONE || !mo) return;
  atom a;
  atom_setlong(&a, value);
  object_addattr_atoms(mo, "undocumented", gensym("long"), 0, 1, &a);
}

struct AttrRow {
  const char* name;
  const char* type;
  size_t offset;
  bool user_may_set;
  const char* fallback;  // the attribute-attribute "default", or null
};

#define ZUB_FIELD(f) offsetof(zubprogram, f)

void add_attributes(zubclass* c) {
  // activewindow has a setter of its own; fontpanelfontcolor holds four values.
  class_addattr(
      c, attr_offset_new("activewindow", gensym("object"), ATTRFLAG_USER_NOSET, nullptr,
                         to_method(&zub_attr_setactivewindow), long(ZUB_FIELD(activewindow))));
  const AttrRow before_color[] = {
      {"activenonfloatingwindow", "object", ZUB_FIELD(activenonfloatingwindow), false, nullptr},
      {"fontpanelfontname", "symbol", ZUB_FIELD(fontpanelfontname), false, "Arial"},
      {"fontpanelfontsize", "float32", ZUB_FIELD(fontpanelfontsize), false, "12"},
      {"fontpanelfontface", "char", ZUB_FIELD(fontpanelfontface), false, "0"},
  };
  const AttrRow after_color[] = {
      {"quitting", "char", ZUB_FIELD(quitting), false, "0"},
      {"eventinterval", "long", ZUB_FIELD(eventinterval), true, nullptr},
      {"mixerlatency", "float64", ZUB_FIELD(mixerlatency), true, nullptr},
      {"mixerramptime", "float64", ZUB_FIELD(mixerramptime), true, nullptr},
      {"mixerparallel", "char", ZUB_FIELD(mixerparallel), true, nullptr},
      {"mixerasyncmode", "char", ZUB_FIELD(mixerasyncmode), true, nullptr},
      {"mixergbitmode", "char", ZUB_FIELD(mixergbitmode), true, nullptr},
      {"openzubzip", "char", ZUB_FIELD(openzubzip), true, nullptr},
      {"scrollbarmode", "char", ZUB_FIELD(scrollbarmode), true, nullptr},
      {"zuburlproxy", "symbol", ZUB_FIELD(zuburlproxy), true, nullptr},
      {"isruntime", "char", ZUB_FIELD(isruntime), true, nullptr},
      {"islib", "char", ZUB_FIELD(islib), true, nullptr},
      {"locked", "long", ZUB_FIELD(locked), true, nullptr},
  };
  auto add = [c](const AttrRow& row) {
    class_addattr(
        c, attr_offset_new(row.name, gensym(row.type), row.user_may_set ? 0 : ATTRFLAG_USER_NOSET,
                           nullptr, nullptr, long(row.offset)));
    if (row.fallback)
      class_attr_addattr_parse(c, row.name, "default", gensym(row.type), 0, row.fallback);
  };
  for (const AttrRow& row : before_color) add(row);
  class_addattr(
      c, attr_offset_array_new("fontpanelfontcolor", gensym("float64"), 4, ATTRFLAG_USER_NOSET,
                               nullptr, nullptr, 0, long(ZUB_FIELD(fontpanelfontcolor))));
  class_attr_addattr_parse(c, "fontpanelfontcolor", "default", gensym("float64"), 0, "0. 0. 0. 1.");
  class_attr_addattr_parse(c, "fontpanelfontcolor", "paint", gensym("long"), 0, "1");
  for (const AttrRow& row : after_color) add(row);
  // None of them shows in inspectors or attribute lists.
  class_attr_addattr_parse(c, "activewindow", "invisible", gensym("long"), 0, "1");
  class_attr_addattr_parse(c, "fontpanelfontcolor", "invisible", gensym("long"), 0, "1");
  for (const AttrRow& row : before_color)
    class_attr_addattr_parse(c, row.name, "invisible", gensym("long"), 0, "1");
  for (const AttrRow& row : after_color)
    class_attr_addattr_parse(c, row.name, "invisible", gensym("long"), 0, "1");
}

#undef ZUB_FIELD

void add_methods(zubclass* c) {
  // Every message is undocumented unless it is one of the documented ones below.
  atom one;
  atom_setlong(&one, 1);
  if (void* sticky = attribute_new_atoms("undocumented", gensym("long"), 0, 1, &one))
    class_sticky(c, gensym("sticky_method"), gensym("undocumented"), sticky);

  class_addmethod(c, to_method(&zub_seteventinterval), "seteventinterval", ATYPE_LONG, 0);
  class_addmethod(c, to_method(&zub_geteventinterval), "geteventinterval", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_system), "system", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&zub_getsystem), "getsystem", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_getarch), "getarch", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_runtime), "runtime", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&zub_getruntime), "getruntime", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_setmirrortoconsole), "setmirrortoconsole", ATYPE_LONG, 0);
  class_addmethod(c, to_method(&zub_getmirrortoconsole), "getmirrortoconsole", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_quitnow), "quitnow", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&zub_quit), "quit", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&zub_fileformat), "fileformat", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&zub_midi), "midi", ATYPE_GIMME, 0);
#if ZUB_APP_LOADER
  class_addmethod(c, to_method(&zub_objectfile), "objectfile", ATYPE_GIMME, 0);
#endif
  class_addmethod(c, to_method(&zub_setdlgtofilepath), "setdlgtofilepath", ATYPE_LONG, 0);
  class_addmethod(c, to_method(&zub_getsetdlgtofilepath), "getsetdlgtofilepath", ATYPE_SYMBOL,
                  0);
  class_addmethod(c, to_method(&zub_setdialogpath), "setdialogpath", ATYPE_SYMBOL, ATYPE_SYMBOL,
                  0);
#if ZUB_APP_LOADER
  class_addmethod(c, to_method(&zub_recentfile), "recentfile", ATYPE_SYMBOL, ATYPE_SYMBOL,
                  ATYPE_OPT_LONG, 0);
  class_addmethod(c, to_method(&zub_recentproject), "recentproject", ATYPE_SYMBOL, ATYPE_SYMBOL,
                  ATYPE_OPT_LONG, 0);
#endif
  class_addmethod(c, to_method(&zub_fontmap), "fontmap", ATYPE_SYMBOL, ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_genericfontmap), "genericfontmap", ATYPE_SYMBOL, ATYPE_SYMBOL,
                  0);
  class_addmethod(c, to_method(&zub_savefontmap), "savefontmap", ATYPE_SYMBOL, ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_genericsavefontmap), "genericsavefontmap", ATYPE_SYMBOL,
                  ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_testing_dialogsuppress), "testing_dialogsuppress",
                  ATYPE_OPT_LONG, 0);
#if ZUB_APP_UI
  class_addmethod(c, to_method(&zub_showclue), "showclue", 0);
#endif
#if ZUB_APP_PATCHER
  class_addmethod(c, to_method(&zub_fixwidthratio), "fixwidthratio", ATYPE_FLOAT, 0);
  class_addmethod(c, to_method(&zub_getfixwidthratio), "getfixwidthratio", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&jnewobj_setborder), "newobj_border", ATYPE_GIMME, 0);
#endif

  for (const char* documented : {"quit", "seteventinterval", "geteventinterval", "system",
                                 "getsystem", "getarch", "runtime", "getruntime",
                                 "fixwidthratio", "getfixwidthratio"})
    set_method_attr(c, documented, 0);
  class_sticky_clear(c, gensym("sticky_method"), gensym("undocumented"));
}

}  // namespace

void zub_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("zub", to_method(&zub_new), nullptr, long(sizeof(zubprogram)),
                            nullptr, 0);
    if (!c) return;
    class_obexoffset_set(c, long(offsetof(zubprogram, obex)));
    add_methods(c);
    interface_zubclass(c);
    add_attributes(c);
    zub::hook(&zub::ShellHooks::preferences_zubclass)(c, "1");
    class_register(gensym("nobox"), c);
    g_class = c;
    kyverndummy_initclass();
    zub::hook(&zub::ShellHooks::zub_initsupportinfo)();
  });
}

void zub_m_obj_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // "#N" (the legacy creator object) and "g_zub_newest".
    m_obj_init();
    zub_initclass();
    if (!g_class) return;
    auto* x = static_cast<zubprogram*>(object_new(gensym("nobox"), gensym("zub")));
    if (!x) return;
    gensym("zub")->thing = x;
    object_register(gensym("nobox"), symbol_unique(), x);
    g_program.store(x, std::memory_order_release);
    zub::hook(&zub::ShellHooks::preferences_defaults)(&x->ob);
    dll_initclass();
    void* dummy = object_new(gensym("nobox"), gensym("kyverndummy"));
    gensym("kyvern")->thing = dummy;
    gensym("kyv")->thing = dummy;
  });
}

zubprogram* zub_program() { return g_program.load(std::memory_order_acquire); }

int32_t serialno(void) { return zub::sched_passcount(); }

namespace zub {

std::atomic<bool> g_mirror_to_console{false};

bool program_quitting() {
  zubprogram* x = zub_program();
  return x && x->quitting;
}

}  // namespace zub
