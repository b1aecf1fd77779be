/*
 * Carries out "script" commands on a patcher and turns name paths or box-id paths into boxes,
 * objects and patchers. jpatcher_script strips an optional "hidden" and hands the command to
 * scripting_run, which checks the atom types before a helper indexes the arguments. The path
 * functions split a symbol into elements, cached per symbol, and walk them one patcher level at a
 * time; scripting_lookup handles a single element for both names and ids. Failed lookups return
 * null and most bad commands do nothing. The split cache is plain static data without a lock, so
 * calls must stay on one thread.
 */
#include "patcher/scripting.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxcreate.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"

using namespace zub::patcher;

namespace {

// The sub-commands and names "script" and the resolvers compare against.
struct ScriptingSyms {
  // gensym returns the same pointer for the same text, so commands and path elements are compared
  // by pointer. A new sub-command needs its symbol here and a branch in scripting_run.
  symbol *hidden = gensym("hidden"), *new_ = gensym("new"), *newobject = gensym("newobject"),
         *newdefault = gensym("newdefault"), *class_ = gensym("class"), *nth = gensym("nth"),
         *connect = gensym("connect"), *connectcolor = gensym("connectcolor"),
         *disconnect = gensym("disconnect"), *sendpatchline = gensym("sendpatchline"),
         *delete_ = gensym("delete"), *send = gensym("send"), *sendbox = gensym("sendbox"),
         *move = gensym("move"), *offset = gensym("offset"), *hide = gensym("hide"),
         *show = gensym("show"), *ignoreclick = gensym("ignoreclick"),
         *respondtoclick = gensym("respondtoclick"), *bringtofront = gensym("bringtofront"),
         *sendtoback = gensym("sendtoback"), *background = gensym("background"),
         *size = gensym("size"), *offsetfrom = gensym("offsetfrom"), *replace = gensym("replace"),
         *parent = gensym("parent"), *global = gensym("global"), *poly = gensym("poly~"),
         *getassoc = gensym("getassoc"), *parentpatcher = gensym("parentpatcher"),
         *box = gensym("box"), *int_ = gensym("int"), *float_ = gensym("float"),
         *list = gensym("list"), *subpatcher = gensym("subpatcher");
};
// Built on the first call rather than at program start, so gensym does not run during static
// initialisation.
const ScriptingSyms& scripting_syms() {
  static const ScriptingSyms s;
  return s;
}

// The longest box-creation line "newdefault" assembles, as its text buffer of 4096 bytes holds.
constexpr size_t kScriptingLineRoom = 4093;

// An atom that is not a symbol gives null just as an unknown name does, so callers have one case
// to test.
t_jbox* scripting_named(t_jpatcher* p, const atom& a) {
  return a.type == ATYPE_SYMBOL ? jpatcher_getnamedbox(p, a.value.w_sym) : nullptr;
}

object* scripting_boxobject(t_jbox* b) { return jbox_getobject(b); }

symbol* scripting_classname(t_jbox* b) { return object_classname(scripting_boxobject(b)); }

// atom_gettext hands back a buffer that this function must free; the text is copied into the
// string first. No atoms, an error or a null buffer all give an empty string, which
// scripting_newdefault takes as "no text".
std::string scripting_text(long argc, const atom* argv) {
  if (argc <= 0 || !argv) return {};
  long size = 0;
  char* text = nullptr;
  if (atom_gettext(int32_t(argc), argv, &size, &text, 0) != 0 || !text) return {};
  std::string s(text);
  sysmem_freeptr(text);
  return s;
}

// A creation message to the patcher: its result, read from the result atom of a method that
// answers through one ("newobject").
void* scripting_patchermess(t_jpatcher* p, symbol* sel, long argc, atom* argv) {
  // A selector the patcher has no method for ends here with null, so a mistyped creation message
  // makes nothing.
  messlist* m = typedmess_lookup(p, sel, 0);
  if (!m) return nullptr;
  if (uint8_t(m->types[0]) != ATYPE_GIMMEBACK) return typedmess_fun(p, m, sel, argc, argv);
  atom rv;
  // Preset to a null object, so a method that succeeds without writing an answer yields null and
  // not an uninitialised pointer.
  atom_setobj(&rv, nullptr);
  if (object_method_typedfun(p, m, sel, argc, argv, &rv) != ERR_NONE) return nullptr;
  return rv.type == ATYPE_OBJECT ? rv.value.w_obj : nullptr;
}

// "new": the patcher is sent the creation message with "#P" bound to it, new boxes hidden when
// asked, and the newest-object marker cleared; the object made gets the name.
void scripting_new(t_jpatcher* p, long argc, atom* argv, bool hidden) {
  // The caller has checked "ss": argv[0] is the scripting name, argv[1] the creation selector, and
  // the rest are that message's own arguments.
  symbol* name = argv[0].value.w_sym;
  symbol* P = syms().P;
  // These three values are shared with other code and a creation message may itself run further
  // scripting, so each is saved here and put back below before any return.
  void* savedP = P->thing;
  long savedhide = p->p_hidenewobjects;
  void* savednewest = g_zub_newest;
  P->thing = reinterpret_cast<object*>(p);
  if (hidden) p->p_hidenewobjects = 1;
  // Cleared so that a non-null value after the message can only come from this creation, not from
  // an earlier one.
  g_zub_newest = nullptr;
  void* made = scripting_patchermess(p, argv[1].value.w_sym, argc - 2, argv + 2);
  // A creation method may return nothing and still record what it made; the marker then supplies
  // the object. This has to be read before the old marker is restored.
  if (!made) made = g_zub_newest;
  P->thing = static_cast<object*>(savedP);
  p->p_hidenewobjects = savedhide;
  g_zub_newest = savednewest;
  if (!made) return;
  // Checked before is_box and the box lookup, which need a live object.
  if (!zub::object_valid(made)) {
    object_error(p, "instantiating object via scripting: name=%s", name->name);
    return;
  }
  // The result may be the box itself or the object inside one; both end up as the box, since the
  // scripting name belongs to the box.
  t_jbox* b = is_box(made) ? static_cast<t_jbox*>(made)
                           : jpatcher_getjboxfromobj(p, static_cast<object*>(made));
  // A box that landed in another patcher is left unnamed, because the name is looked up and taken
  // over within p.
  if (b && b->b_patcher == p) jpatcher_forceboxname(p, b, name);
}

// "newdefault": a box-creation line handed to the object-from-text constructor. The class text
// goes inside double quotes with its quotes and backslashes escaped, so that neither ends the
// text early and the keys after it stay keys.
void scripting_newdefault(t_jpatcher* p, long argc, atom* argv, bool hidden) {
  // Three forms are accepted: name, two integers, class; name, two floats, class; or name and
  // class with no position. A mixed pair such as 10 20.5 fits none of them, since the last form
  // needs a symbol in second place, and nothing is made.
  const bool ints = jpatcher_script_validate_args(argc, argv, "siis");
  const bool floats = !ints && jpatcher_script_validate_args(argc, argv, "snns") &&
                      argv[1].type == ATYPE_FLOAT && argv[2].type == ATYPE_FLOAT;
  if (!ints && !floats && !jpatcher_script_validate_args(argc, argv, "ss")) return;
  std::string line = "@zubclass newobj @varname ";
  line += argv[0].value.w_sym->name;
  line += hidden ? " @hidden 1" : " @hidden 0";
  // Index of the first atom of the class text: 1 straight after the name, or 3 when two
  // coordinates come between.
  long at = 1;
  if (ints || floats) {
    char pos[96];
    // Integers are read as floats too, so 40 60 is written as "40.000000 60.000000".
    std::snprintf(pos, sizeof pos, " @patching_position %f %f", atom_getfloat(&argv[1]),
                  atom_getfloat(&argv[2]));
    line += pos;
    at = 3;
  }
  std::string text = scripting_text(argc - at, argv + at);
  if (!text.empty()) {
    line += " @text \"";
    for (char c : text) {
      const bool escape = c == '"' || c == '\\';
      // An escaped character counts as two, so the limit never separates a backslash from the
      // character it protects. Text that stops at 4093 still leaves room for the closing quote and
      // the terminating null, 4095 bytes in all.
      if (line.size() + (escape ? 2 : 1) > kScriptingLineRoom) break;
      if (escape) line += '\\';
      line += c;
    }
    line += '"';
  }
  // The line is passed as an argument and not as the format, so a percent sign in the name or the
  // text stays plain text.
  newobject_sprintf(p, "%s", line.c_str());
}

// scripting_run has already checked "sisi", that is source name, outlet, destination name, inlet;
// only the fifth atom of "connectcolor" remains to be checked here.
void scripting_connect(t_jpatcher* p, symbol* cmd, long argc, atom* argv, bool hidden) {
  const ScriptingSyms& k = scripting_syms();
  if (cmd == k.connectcolor && !jpatcher_script_validate_args(argc, argv, "sisii")) return;
  t_jbox* src = scripting_named(p, argv[0]);
  t_jbox* dst = scripting_named(p, argv[2]);
  const long o = argv[1].value.w_long, i = argv[3].value.w_long;
  // Negative indexes, unknown names and pairs the boxes refuse are all stopped before the connect
  // message. If the same cord already exists the command ends silently, so running a script twice
  // does not fill the console.
  if (o < 0 || i < 0 || !src || !dst || !jbox_outletcanconnecttoinlet(dst, src, o, i)) {
    if (!jpatcher_getpatchline(p, src, o, dst, i))
      post("script connect: can't make connection (%s %ld -> %s %ld)", argv[0].value.w_sym->name,
           o, argv[2].value.w_sym->name, i);
    return;
  }
  atom a[5];
  atom_setobj(&a[0], src);
  atom_setlong(&a[1], o);
  atom_setobj(&a[2], dst);
  atom_setlong(&a[3], i);
  // The fifth atom is optional: the colour for "connectcolor", or -1 when "hidden" came first.
  // With "connectcolor" the colour takes that place, so "hidden" has no effect on it.
  long n = 4;
  if (cmd == k.connectcolor) {
    atom_setlong(&a[n++], argv[4].value.w_long);
  } else if (hidden) {
    atom_setlong(&a[n++], -1);
  }
  // A non-zero result means no cord was made, so the outlet must not be told of one.
  if (jpatcher_connect(p, k.connect, n, a) != 0) return;
  // The outlet belongs to the object inside the source box, not to the box, hence the step through
  // scripting_boxobject.
  outlet* out = outlet_nth(scripting_boxobject(src), o);
  if (out)
    outlet_notify(out);
  else if (cmd == k.connect)
    object_error(p, "script connect: NULL outlet returned");
}

// Unlike scripting_connect, which sends the boxes, this sends the objects inside them. A name that
// finds no box becomes a null object, and the result of jpatcher_disconnect decides whether the
// error is posted.
void scripting_disconnect(t_jpatcher* p, long, atom* argv) {
  t_jbox* src = scripting_named(p, argv[0]);
  t_jbox* dst = scripting_named(p, argv[2]);
  atom a[4];
  atom_setobj(&a[0], src ? jbox_getobject(src) : nullptr);
  atom_setlong(&a[1], argv[1].value.w_long);
  atom_setobj(&a[2], dst ? jbox_getobject(dst) : nullptr);
  atom_setlong(&a[3], argv[3].value.w_long);
  if (jpatcher_disconnect(p, scripting_syms().disconnect, 4, a) != 0)
    object_error(p, "script disconnect: connection not found");
}

void scripting_sendpatchline(t_jpatcher* p, long argc, atom* argv) {
  // Four atoms identify the cord, which leaves 252 for the message; atoms beyond that are not
  // sent.
  constexpr long kMost = 256;
  atom a[kMost];
  t_jbox* src = scripting_named(p, argv[0]);
  t_jbox* dst = scripting_named(p, argv[2]);
  atom_setobj(&a[0], src ? jbox_getobject(src) : nullptr);
  atom_setlong(&a[1], argv[1].value.w_long);
  atom_setobj(&a[2], dst ? jbox_getobject(dst) : nullptr);
  atom_setlong(&a[3], argv[3].value.w_long);
  long n = 4;
  // Both indexes start at 4, so each message atom keeps its position after the ends of the cord
  // have been turned into objects.
  for (long j = 4; j < argc && n < kMost; ++j) a[n++] = argv[j];
  typedmess(p, scripting_syms().sendpatchline, n, a);
}

void scripting_replace(t_jpatcher* p, long argc, atom* argv) {
  t_jbox* old = scripting_named(p, argv[0]);
  // Returning before logging starts keeps the begin and end calls paired; past this point the
  // function runs to its end.
  if (!old) return;
  jpatcher_beginlognewobjects(p);
  // The return value is not used: a creation message can make several boxes, and the log collects
  // them all.
  scripting_patchermess(p, argv[1].value.w_sym, argc - 2, argv + 2);
  long count = 0;
  atom* made = nullptr;
  jpatcher_getnewobjects(p, &count, &made);
  if (count > 0 && made) {
    symbol* name = argv[0].value.w_sym;
    auto* first = static_cast<t_jbox*>(atom_getobj(&made[0]));
    // The name moves to the first new box before the boxes are written to the dictionary, so the
    // written form already carries it.
    jbox_set_varname(old, syms().empty);
    jpatcher_forceboxname(p, first, name);
    dictionary* d = dictionary_new();
    jpatcher_appendboxestodictionary(p, d, count, made);
    // Freed only after the dictionary holds its description; from here on the dictionary stands
    // for the box.
    object_free(first);
    atom a[2];
    atom_setobj(&a[0], d);
    atom_setobj(&a[1], old);
    jpatcher_replace(p, scripting_syms().replace, 2, a);
    // The dictionary was made here and is released here, after the replace call has used it.
    object_free(d);
  }
  if (made) sysmem_freeptr(made);
  // Reached also when nothing was made, so logging does not stay switched on after a failed
  // creation.
  jpatcher_endlognewobjects(p);
}

// The present rectangle is read first so that width and height survive. For a box at (100, 50),
// the values 10 and -5 give (110, 45) as an offset and (10, -5) as a move.
void scripting_rect(t_jbox* b, bool offset, double x, double y) {
  t_rect r;
  jbox_get_patching_rect(b, &r);
  r.x = offset ? r.x + x : x;
  r.y = offset ? r.y + y : y;
  jbox_set_patching_rect(b, &r);
}

// The sub-commands that take one named box and set one of its flags or its place in the order.
bool scripting_flag(t_jpatcher* p, symbol* cmd, long argc, atom* argv) {
  const ScriptingSyms& k = scripting_syms();
  // False means "not one of these commands" and lets the chain in scripting_run go on. Bad
  // arguments or an unknown box still return true, because the command has been recognised and
  // there is nothing more to try.
  if (cmd != k.hide && cmd != k.show && cmd != k.ignoreclick && cmd != k.respondtoclick &&
      cmd != k.bringtofront && cmd != k.sendtoback)
    return false;
  if (!jpatcher_script_validate_args(argc, argv, "s")) return true;
  t_jbox* b = scripting_named(p, argv[0]);
  if (!b) return true;
  if (cmd == k.hide || cmd == k.show)
    jbox_set_hidden(b, cmd == k.hide);
  else if (cmd == k.ignoreclick || cmd == k.respondtoclick)
    jbox_set_ignoreclick(b, cmd == k.ignoreclick);
  else if (cmd == k.bringtofront)
    jbox_bringtofront(b);
  else
    jbox_sendtoback(b);
  return true;
}

// argv starts after the command word. Each branch checks its argument types before it reads the
// atoms, and a command that matches no branch is ignored.
void scripting_run(t_jpatcher* p, symbol* cmd, long argc, atom* argv, bool hidden) {
  const ScriptingSyms& k = scripting_syms();
  // Only the leading atoms are checked, so commands that carry a message or creation arguments
  // accept any number of further atoms.
  auto form = [&](const char* types) { return jpatcher_script_validate_args(argc, argv, types); };
  if (cmd == k.new_) {
    if (form("ss")) scripting_new(p, argc, argv, hidden);
  } else if (cmd == k.newobject) {
    // The first symbol is part of the box text here, not a scripting name, so the whole argument
    // list is turned into text.
    if (form("s")) newobject_fromboxtext(p, scripting_text(argc, argv).c_str());
  } else if (cmd == k.newdefault) {
    scripting_newdefault(p, argc, argv, hidden);
  } else if (cmd == k.class_) {
    if (!form("ss")) return;
    // The first box in list order whose class and full text both match gets the name. "class foo
    // metro 500" finds a box whose text is exactly "metro 500", not one that says "metro" alone.
    for (llelem* e = p->p_boxes ? p->p_boxes->head : nullptr; e; e = e->next) {
      auto* b = static_cast<t_jbox*>(e->thing);
      if (scripting_classname(b) == argv[1].value.w_sym &&
          jpatcher_atombuf_match(b, argc - 1, argv + 1)) {
        jpatcher_forceboxname(p, b, argv[0].value.w_sym);
        return;
      }
    }
  } else if (cmd == k.nth) {
    if (!form("ssi")) return;
    // Counts down from the wanted position, starting at one. The && lowers it only for boxes of
    // the right class, so with 3 the third such box brings it to 0 and is named.
    long left = argv[2].value.w_long;
    if (left <= 0) return;
    for (llelem* e = p->p_boxes ? p->p_boxes->head : nullptr; e; e = e->next) {
      auto* b = static_cast<t_jbox*>(e->thing);
      if (scripting_classname(b) == argv[1].value.w_sym && --left == 0) {
        jpatcher_forceboxname(p, b, argv[0].value.w_sym);
        return;
      }
    }
  } else if (cmd == k.connect || cmd == k.connectcolor || cmd == k.disconnect ||
             cmd == k.sendpatchline) {
    // All four commands begin with the same cord description, so this one check lets their helpers
    // read argv[0] to argv[3] directly.
    if (!form("sisi")) return;
    if (cmd == k.disconnect)
      scripting_disconnect(p, argc, argv);
    else if (cmd == k.sendpatchline)
      scripting_sendpatchline(p, argc, argv);
    else
      scripting_connect(p, cmd, argc, argv, hidden);
  } else if (cmd == k.delete_) {
    t_jbox* b = form("s") ? scripting_named(p, argv[0]) : nullptr;
    if (!b) return;
    // The name is cleared and the patcher notified while the box still exists; object_free has to
    // come last.
    jbox_set_varname(b, syms().empty);
    jpatcher_boxnotify(p, b, syms().free);
    object_free(b);
  } else if (cmd == k.send || cmd == k.sendbox) {
    t_jbox* b = form("s") ? scripting_named(p, argv[0]) : nullptr;
    if (!b) return;
    // "send" reaches the object in the box and "sendbox" the box itself. With nothing after the
    // name the count is 0 and jpatcher_sendmessage does nothing.
    jpatcher_sendmessage(cmd == k.send ? scripting_boxobject(b) : reinterpret_cast<object*>(b),
                         argc - 1, argv + 1);
  } else if (cmd == k.move || cmd == k.offset) {
    t_jbox* b = form("sii") ? scripting_named(p, argv[0]) : nullptr;
    if (b)
      scripting_rect(b, cmd == k.offset, double(argv[1].value.w_long),
                     double(argv[2].value.w_long));
  } else if (scripting_flag(p, cmd, argc, argv)) {
  } else if (cmd == k.background) {
    // The preceding branch has an empty body because scripting_flag already did its work inside
    // the condition.
    t_jbox* b = form("si") ? scripting_named(p, argv[0]) : nullptr;
    if (b) jbox_set_background(b, argv[1].value.w_long != 0);
  } else if (cmd == k.size) {
    if (!form("sii")) return;
    t_size sz{double(argv[1].value.w_long), double(argv[2].value.w_long)};
    t_jbox* b = scripting_named(p, argv[0]);
    if (b) jbox_set_patching_size(b, &sz);
  } else if (cmd == k.offsetfrom) {
    if (!form("ssiii")) return;
    t_jbox* b = scripting_named(p, argv[0]);
    t_jbox* ref = scripting_named(p, argv[1]);
    if (!b || !ref) return;
    t_rect rr;
    jbox_get_patching_rect(ref, &rr);
    double x = rr.x + double(argv[3].value.w_long), y = rr.y + double(argv[4].value.w_long);
    // A non-zero third argument measures from the far corner of the reference box. With that box
    // at (100, 50), 60 by 20, and offsets 5 5, zero gives (105, 55) and non-zero (165, 75).
    if (argv[2].value.w_long) {
      x += rr.width;
      y += rr.height;
    }
    scripting_rect(b, false, x, y);
  } else if (cmd == k.replace) {
    if (form("ss")) scripting_replace(p, argc, argv);
  }
}

// The text of a path element before a numbered-instance suffix, and the number (0: none).
long scripting_instance_suffix(const char* text, size_t len, size_t* stem) {
  // Dots are tried from the end, and index 0 is left out so the part before the dot is never
  // empty. "voices.3" gives 3 with a stem of 6 characters; "voices.x" and "voices.0" give 0 and
  // leave *stem untouched.
  for (size_t dot = len; dot-- > 1;) {
    if (text[dot] != '.') continue;
    size_t digits = len - dot - 1;
    // Nine digits at most keeps the number below the limit of a 32-bit long, so strtol cannot
    // overflow.
    if (digits == 0 || digits > 9) continue;
    bool number = true;
    for (size_t j = dot + 1; j < len && number; ++j) number = text[j] >= '0' && text[j] <= '9';
    if (!number) continue;
    long n = std::strtol(text + dot + 1, nullptr, 10);
    if (n <= 0) continue;
    *stem = dot;
    return n;
  }
  return 0;
}

// The lookup of one element by a finder (scripting names or box ids), with the "poly~" rule.
template <typename Find>
t_jbox* scripting_lookup(t_jpatcher* p, symbol* name, t_jpatcher** instance, Find find,
                         bool need_instance) {
  if (instance) *instance = nullptr;
  if (!p || !name) return nullptr;
  // The full name is tried before any suffix is cut off, so a box really named "voices.3" wins
  // over instance 3 of "voices".
  if (t_jbox* b = find(p, name)) return b;
  size_t len = std::strlen(name->name), stem = 0;
  long n = scripting_instance_suffix(name->name, len, &stem);
  if (n <= 0) return nullptr;
  t_jbox* b = find(p, gensym(std::string(name->name, stem).c_str()));
  if (!b) return nullptr;
  object* obj = jbox_getobject(b);
  // On any other class the number is ignored: "foo.3" gives the box "foo", with *instance left
  // null.
  if (object_classname(obj) != scripting_syms().poly) return b;
  // Path numbers start at 1 and subpatcher indexes at 0, so "voices.3" asks for index 2.
  long index = n - 1;
  void* sub = object_subpatcher(obj, &index, nullptr);
  if (sub && is_patcher(sub)) {
    if (instance) *instance = static_cast<t_jpatcher*>(sub);
    return b;
  }
  // For a "poly~" without that instance, a lookup by id fails, while a lookup by name still gives
  // the box and no instance.
  return need_instance ? nullptr : b;
}

// A patcher with no direct parent may be an instance inside a "poly~". Its associated object is
// then asked for the patcher around it, and each answer is checked before use, so "parent" can
// step out of an instance.
t_jpatcher* scripting_parent(t_jpatcher* p) {
  if (t_jpatcher* up = jpatcher_getparentpatcher(p)) return up;
  const ScriptingSyms& k = scripting_syms();
  auto* assoc = static_cast<object*>(object_method(p, k.getassoc));
  if (!assoc || !zub::object_valid(assoc) || object_classname(assoc) != k.poly) return nullptr;
  void* up = object_method(assoc, k.parentpatcher);
  return up && is_patcher(up) ? static_cast<t_jpatcher*>(up) : nullptr;
}

}  // namespace

namespace zub::patcher {

bool jpatcher_script_validate_args(long argc, const atom* argv, const char* types) {
  const long n = long(std::strlen(types));
  if (argc < n || (n > 0 && !argv)) return false;
  for (long i = 0; i < n; ++i) {
    const long t = argv[i].type;
    // Any letter other than 's' or 'i' is treated like 'n'.
    const bool ok = types[i] == 's'   ? t == ATYPE_SYMBOL
                    : types[i] == 'i' ? t == ATYPE_LONG
                                      : t == ATYPE_LONG || t == ATYPE_FLOAT;
    if (!ok) return false;
  }
  return true;
}

void jpatcher_forceboxname(t_jpatcher* p, t_jbox* b, symbol* name) {
  if (!p || !b || !name) return;
  t_jbox* had = jpatcher_getnamedbox(p, name);
  // The former holder loses the name before the box receives it, so the two do not hold it
  // together. A box that already has the name is not cleared first.
  if (had && had != b) jbox_set_varname(had, syms().empty);
  jbox_set_varname(b, name);
}

bool jpatcher_atombuf_match(t_jbox* b, long argc, const atom* argv) {
  const atombuf* ab = b ? b->b_boxatoms : nullptr;
  if (!ab || ab->count != argc) return false;
  for (long i = 0; i < argc; ++i) {
    const atom& x = ab->atoms[i];
    const atom& y = argv[i];
    // Types must agree before values are compared, so the integer 1 does not match the float 1.0.
    if (x.type != y.type) return false;
    // Numbers by value as the atom readers give them; anything else by its word.
    if (x.type == ATYPE_LONG) {
      if (atom_getlong(&x) != atom_getlong(&y)) return false;
    } else if (x.type == ATYPE_FLOAT) {
      if (atom_getfloat(&x) != atom_getfloat(&y)) return false;
    } else if (x.value.w_obj != y.value.w_obj) {
      return false;
    }
  }
  return true;
}

void* jpatcher_sendmessage(object* x, long argc, atom* argv) {
  if (!x || argc <= 0 || !argv) return nullptr;
  const ScriptingSyms& k = scripting_syms();
  switch (argv[0].type) {
    case ATYPE_SYMBOL:
      // The selector is taken off the arguments here. For numbers the first atom is data and
      // stays: 3 is sent as "int" with 3, and 3 4 as "list" with both.
      return typedmess(x, argv[0].value.w_sym, argc - 1, argv + 1);
    case ATYPE_FLOAT:
      return typedmess(x, argc == 1 ? k.float_ : k.list, argc, argv);
    case ATYPE_LONG:
      return typedmess(x, argc == 1 ? k.int_ : k.list, argc, argv);
    default:
      return nullptr;
  }
}

namespace {

std::vector<symbol*> scripting_split(symbol* path) {
  std::vector<symbol*> out;
  const char* s = path->name;
  // "::synth::a" becomes global, synth, a. Empty elements are dropped below, so one colon or
  // several in a row separate alike.
  if (*s == ':') out.push_back(scripting_syms().global);
  std::string element;
  for (const char* c = s;; ++c) {
    // The terminating null is handled like a separator, so the last element is stored before the
    // loop ends.
    if (*c == ':' || *c == 0) {
      if (!element.empty()) out.push_back(gensym(element.c_str()));
      element.clear();
      if (*c == 0) break;
    } else {
      element += *c;
    }
  }
  return out;
}

// The elements of a path, split once: symbols live as long as the process, and so do the
// entries of the table, which stops growing when it holds many paths (later ones are split on
// each call into `room`). The answer stays valid while the caller uses it.
const std::vector<symbol*>& scripting_path_elements(symbol* path, std::vector<symbol*>& room) {
  static std::unordered_map<symbol*, std::vector<symbol*>> split;
  // A script mostly resolves one path many times over.
  static symbol* last = nullptr;
  static const std::vector<symbol*>* last_elements = nullptr;
  // The path must not be null: `last` starts as null, so a null path would match it while
  // last_elements is still unset. Callers test for null first.
  if (path == last) return *last_elements;
  auto it = split.find(path);
  if (it == split.end()) {
    // The result now lives in the caller's vector, so `last` is not updated; otherwise it would
    // point at storage that ends with the caller.
    if (split.size() >= 4096) return room = scripting_split(path);
    it = split.emplace(path, scripting_split(path)).first;
  }
  last = path;
  // Keeping this pointer works because unordered_map does not move its elements when it grows, and
  // nothing is erased from the table.
  last_elements = &it->second;
  return it->second;
}

}  // namespace

std::vector<symbol*> jpatcher_namepath_symarray_new(symbol* path) {
  if (!path) return {};
  std::vector<symbol*> room;
  // The return type makes a copy, so the caller's vector does not depend on the table or on
  // `room`.
  return scripting_path_elements(path, room);
}

t_jbox* jpatcher_getnamedbox_ex(t_jpatcher* p, symbol* name, t_jpatcher** instance) {
  return scripting_lookup(p, name, instance, &jpatcher_getnamedbox, false);
}

t_jbox* jpatcher_getboxfromid_ex(t_jpatcher* p, symbol* id, t_jpatcher** instance) {
  return scripting_lookup(p, id, instance, &jpatcher_getboxfromid, true);
}

t_jpatcher* jpatcher_subpatcherfrombox_withindex(t_jbox* b, long index) {
  object* obj = jbox_getobject(b);
  zubclass* c = obj ? zub::object_valid_class(obj) : nullptr;
  if (!c) return nullptr;
  // The box's object is itself a patcher, so the index plays no part.
  if (c == jpatcher_class()) return reinterpret_cast<t_jpatcher*>(obj);
  void* sub = nullptr;
  // The class's own "subpatcher" from its hashed table, called as object_subpatcher calls it;
  // an object with a method list or methods of its own goes through object_subpatcher.
  if (c->messlist && obj->messlist == c->messlist + 1 && !(c->flags & CLASSFLAG_OBJECTMETHODS)) {
    messlist* m = class_fastmess(c, scripting_syms().subpatcher);
    if (!m || !m->fn) return nullptr;
    // A method that answers through a result atom cannot be called by plain words, so it takes the
    // general route below.
    if (uint8_t(m->types[0]) != ATYPE_GIMMEBACK) {
      const intptr_t words[8] = {intptr_t(index), 0, 0, 0, 0, 0, 0, 0};
      sub = reinterpret_cast<void*>(zub::call_method_words(obj, m, words));
    } else {
      sub = object_subpatcher(obj, &index, nullptr);
    }
  } else {
    sub = object_subpatcher(obj, &index, nullptr);
  }
  // A "subpatcher" method may return something else, so the result is tested before the cast.
  return sub && is_patcher(sub) ? static_cast<t_jpatcher*>(sub) : nullptr;
}

// Elements before the last each move `p` one level, and the last one names the result. A null
// return can still carry an answer in *owner when the path designates a patcher rather than a box.
t_jbox* jpatcher_resolvebox_symarray_ex(t_jpatcher* p, const std::vector<symbol*>& path,
                                        symbol** attrname, t_jpatcher** owner) {
  const ScriptingSyms& k = scripting_syms();
  if (attrname) *attrname = nullptr;
  if (owner) *owner = nullptr;
  if (!p || path.empty()) return nullptr;
  size_t i = 0;
  const size_t last = path.size() - 1;
  while (i < last) {
    symbol* e = path[i];
    if (e == k.parent) {
      p = scripting_parent(p);
      if (!p) return nullptr;
      ++i;
      continue;
    }
    // Special only in first place; anywhere else the word is looked up as a box name. path[1]
    // exists because the loop runs only while an element follows.
    if (e == k.global && i == 0) {
      t_jpatcher* g = globalnames_find(path[1]);
      if (!g) return nullptr;
      // "::name" alone designates the global patcher itself: no box, only *owner.
      if (last == 1) {
        if (owner) *owner = g;
        return nullptr;
      }
      p = g;
      i += 2;
      continue;
    }
    t_jpatcher* instance = nullptr;
    t_jbox* b = jpatcher_getnamedbox_ex(p, e, &instance);
    if (!b) return nullptr;
    // A numbered element such as "voices.3" enters that instance directly, without asking the box
    // for its first subpatcher.
    if (instance) {
      p = instance;
      ++i;
      continue;
    }
    t_jpatcher* sub = jpatcher_subpatcherfrombox_withindex(b, 0);
    // The last element is tried as an attribute only when this box offers no patcher whose class
    // namespace is "box". In "dial::size", where "dial" holds no patcher, the box of "dial" is
    // returned, *attrname is "size" and *owner is the patcher holding it.
    if ((!sub || sub->p_classnamespace != k.box) && i + 1 == last) {
      if (object_attr_get(jbox_getobject(b), path[last])) {
        if (attrname) *attrname = path[last];
        if (owner) *owner = p;
        return b;
      }
    }
    if (!sub) return nullptr;
    p = sub;
    ++i;
  }
  if (i > last) return nullptr;
  t_jpatcher* instance = nullptr;
  t_jbox* b = jpatcher_getnamedbox_ex(p, path[last], &instance);
  if (b) {
    // For a last element like "voices.3" the owner is the instance; otherwise it is the patcher
    // that holds the box.
    if (owner) *owner = instance ? instance : p;
    return b;
  }
  // A box that is really named "parent" has been found above; only without one does the word
  // designate a patcher, given through *owner.
  if (path[last] == k.parent && owner) *owner = jpatcher_getparentpatcher(p);
  return nullptr;
}

// Each element but the last must lead into a patcher, either a numbered instance or the first
// subpatcher. "parent", global names and attributes have no special meaning in id paths.
t_jbox* jpatcher_resolvebox_boxpath_symarray(t_jpatcher* p, const std::vector<symbol*>& path) {
  if (!p || path.empty()) return nullptr;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    t_jpatcher* instance = nullptr;
    t_jbox* b = jpatcher_getboxfromid_ex(p, path[i], &instance);
    if (!b) return nullptr;
    p = instance ? instance : jpatcher_subpatcherfrombox_withindex(b, 0);
    if (!p) return nullptr;
  }
  t_jpatcher* instance = nullptr;
  return jpatcher_getboxfromid_ex(p, path.back(), &instance);
}

}  // namespace zub::patcher

t_jbox* jpatcher_resolvebox_ex(t_jpatcher* p, symbol* path, symbol** attrname,
                               t_jpatcher** owner) {
  if (attrname) *attrname = nullptr;
  if (owner) *owner = nullptr;
  if (!p || !path || !is_patcher(p)) return nullptr;
  // The whole path is first tried as one name, so a box whose name contains colons is found and
  // plain names need no splitting.
  if (t_jbox* b = jpatcher_getnamedbox(p, path)) {
    if (owner) *owner = p;
    return b;
  }
  // Has to outlive the call below, because the elements may be stored in it when the cache is
  // full.
  std::vector<symbol*> room;
  return jpatcher_resolvebox_symarray_ex(p, scripting_path_elements(path, room), attrname, owner);
}

t_jbox* jpatcher_resolvebox(t_jpatcher* p, symbol* path, symbol** attrname) {
  return jpatcher_resolvebox_ex(p, path, attrname, nullptr);
}

object* jpatcher_resolveobj(t_jpatcher* p, symbol* path, symbol** attrname) {
  t_jbox* b = jpatcher_resolvebox(p, path, attrname);
  return b ? jbox_getobject(b) : nullptr;
}

t_jpatcher* jpatcher_resolvepatcher(t_jpatcher* p, symbol* path) {
  if (!p || !path || !is_patcher(p)) return nullptr;
  t_jpatcher* instance = nullptr;
  // A single element such as "voices.3" gives that instance, and a plain box name its first
  // subpatcher. If the box holds no patcher the answer is null, without splitting the path.
  if (t_jbox* b = jpatcher_getnamedbox_ex(p, path, &instance))
    return instance ? instance : jpatcher_subpatcherfrombox_withindex(b, 0);
  t_jpatcher* owner = nullptr;
  std::vector<symbol*> room;
  t_jbox* b = jpatcher_resolvebox_symarray_ex(p, scripting_path_elements(path, room), nullptr,
                                              &owner);
  // With no box, the owner is set for "::name" or a path ending in "parent" and is null for a
  // failed path, so it can be returned as it is.
  return b ? jpatcher_subpatcherfrombox_withindex(b, 0) : owner;
}

t_jbox* jpatcher_resolvebox_boxpath(t_jpatcher* p, symbol* path) {
  if (!p || !path || !is_patcher(p)) return nullptr;
  std::vector<symbol*> room;
  return jpatcher_resolvebox_boxpath_symarray(p, scripting_path_elements(path, room));
}

object* jpatcher_resolveobj_boxpath(t_jpatcher* p, symbol* path) {
  t_jbox* b = jpatcher_resolvebox_boxpath(p, path);
  return b ? jbox_getobject(b) : nullptr;
}

void* jpatcher_script(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (!p || argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) return nullptr;
  bool hidden = false;
  // For "hidden connect a 0 b 0" the word is dropped, and scripting_run receives "connect" with
  // four arguments and the flag set.
  if (argv[0].value.w_sym == scripting_syms().hidden) {
    if (argc < 2 || argv[1].type != ATYPE_SYMBOL) return nullptr;
    hidden = true;
    ++argv;
    --argc;
  }
  scripting_run(p, argv[0].value.w_sym, argc - 1, argv + 1, hidden);
  return nullptr;
}
