// The window object: its class, attributes and messages, closing and saving, window order,
// untitled names, the "window" scripting messages and the old window description lines.
#include "ui/windows/jwind.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/files/dialogs.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "loader/recent.h"
#include "patcher/patcher.h"
#include "platform/cocoautils.h"
#include "ui/patcherview/viewparts.h"
#include "ui/widgets/eventcontexts.h"
#include "ui/windows/services.h"
#include "ui/windows/toplevelwindow.h"

using zub::ui::ZubTopLevelWindow;

namespace zub::ui {
bool jwind_inside_titleset();
}

namespace {

// Null until jwind_initclass has run. Besides creating objects it serves as the test that an
// object is a window object.
zubclass* g_jwind_class = nullptr;
// The number the next untitled name gets.
long g_untitled = 1;

// Interning gives one symbol per text, so the results can be compared as pointers throughout.
symbol* S(const char* s) { return gensym(s); }
// Turns a pointer that may be stale into an object or null. Owners and windows can go away in
// either order and during callbacks, so pointers kept across a call are passed through here again.
object* live(void* x) { return x && zub::object_valid(x) ? static_cast<object*>(x) : nullptr; }

// The window is null before jwind_new has made it and after jwind_free has deleted it, so callers
// test the result.
ZubTopLevelWindow* win(t_jwind* x) { return x ? x->window : nullptr; }

// The program object is whatever is bound to the symbol "zub"; null when nothing valid is bound.
object* program() { return live(gensym("zub")->thing); }

// Asked before an optional message is sent, so an owner need not implement it. A dead or null
// object understands nothing.
bool understands(object* o, const char* selector) { return live(o) && zgetfn(o, S(selector)); }

// An object without the method answers 0, so questions such as "forbidclose" mean no by default.
long ask_long(object* o, const char* selector) {
  if (!understands(o, selector)) return 0;
  return long(reinterpret_cast<intptr_t>(object_method(o, S(selector))));
}

bool has_attr(object* o, const char* name) { return live(o) && object_attr_get(o, S(name)); }

// A non-empty symbol attribute of the owner, or null.
symbol* nonempty_sym(object* o, const char* name) {
  if (!has_attr(o, name)) return nullptr;
  symbol* s = object_attr_getsym(o, S(name));
  return s && s->name[0] ? s : nullptr;
}

// The owner's rectangle attribute ("windowrect", "rect"...), as four doubles.
bool owner_rect(object* owner, const char* name, double r[4]) {
  // On false the array is left untouched, so the caller has to supply its own fallback. The block
  // of atoms belongs to this function and is freed even when it holds fewer than four values.
  if (!has_attr(owner, name)) return false;
  long ac = 0;
  atom* av = nullptr;
  const bool ok = object_attr_getvalueof(owner, S(name), &ac, &av) == 0 && ac >= 4 && av;
  if (ok)
    for (int i = 0; i < 4; ++i) r[i] = atom_getfloat(av + i);
  if (av) sysmem_freeptr(av);
  return ok;
}

// Expects exactly four atoms and does nothing when the owner has no such attribute.
void set_owner_rect(object* owner, const char* name, const atom* four) {
  if (has_attr(owner, name)) object_attr_setvalueof(owner, S(name), 4, const_cast<atom*>(four));
}

// The first "%s" of a translated prompt replaced by the name; the text is never a format.
std::string with_name(const char* prompt, const char* name) {
  // For the prompt "Save changes to %s before closing?" and the name "a%d" the result is "Save
  // changes to a%d before closing?"; the name's own percent sign stays plain text.
  std::string text = prompt ? prompt : "";
  const size_t at = text.find("%s");
  if (at == std::string::npos) return text;
  text.replace(at, 2, name ? name : "");
  return text;
}

// The top-level document windows from the last to the first, as window objects alive now.
std::vector<t_jwind*> windows_last_to_first() {
  // The result is a snapshot. Anything that runs while a caller walks it can free a window further
  // on, so callers that close windows or call out test each one again.
  std::vector<t_jwind*> out;
  const std::vector<ZubTopLevelWindow*> all = zub::ui::document_windows();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (t_jwind* w = (*it)->windowObject(); w && live(w)) out.push_back(w);
  return out;
}

// ---- replies of the "window" messages ----

void reply(long argc, atom* argv) {
  // The outlet is looked up at each reply through the symbol it is bound to; with nothing bound
  // the reply is dropped.
  auto* out = static_cast<outlet*>(gensym("g_thispatcher_out")->thing);
  if (out) outlet_anything(out, S("window"), argc, argv);
}

// ---- closing ----

// Whether `patcher` is `top` or lies inside it.
bool inside(object* patcher, object* top) {
  // Climbs from parent to parent until it meets `top`. A patcher counts as inside itself. The
  // climb ends at the first object that is not a jpatcher, and after 10000 steps at the latest, so
  // a circular chain cannot hang it.
  for (int depth = 0; patcher && depth < 10000; ++depth) {
    if (patcher == top) return true;
    if (object_classname(patcher) != S("jpatcher")) return false;
    patcher = reinterpret_cast<object*>(
        jpatcher_get_parentpatcher(reinterpret_cast<t_jpatcher*>(patcher)));
  }
  return false;
}

object* patcher_of(object* owner) {
  return has_attr(owner, "patcher") ? live(object_attr_getobj(owner, S("patcher"))) : nullptr;
}

// The owner does the actual closing, and the answer is 0 whether or not it has a "close" method.
// Callers return straight after this and do not touch the window object again.
long close_now(t_jwind* x) {
  if (understands(x->owner, "close")) object_method(x->owner, S("close"));
  return 0;
}

}  // namespace

namespace zub::ui {

// The range is applied before the conversion to int, which would be undefined for huge values. 10
// gives 50, 120.5 gives 121, positive infinity gives 32768, and NaN or negative infinity gives 50.
int window_size(double v) {
  if (!std::isfinite(v)) return v > 0 ? 32768 : 50;
  v = std::clamp(v, 50.0, 32768.0);
  return int(std::floor(v + 0.5));
}

// Rounds halves upward on both sides of zero: 10.5 gives 11 and -10.5 gives -10. Values that are
// not finite become 0.
int window_coord(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -1000000.0, 1000000.0);
  return int(std::floor(v + 0.5));
}

void jwind_reset_untitled_for_tests() { g_untitled = 1; }

zubclass* jwind_class() { return g_jwind_class; }

}  // namespace zub::ui

// Answers 0 when the window was closed or merely hidden, -1 when the close was refused. The checks
// run from cheap to costly: modal block, references, the owner's veto, unsaved changes here,
// unsaved changes in inner patchers. The owner's "close" is sent after all of them have passed.
long jwind_close(t_jwind* x) {
  if (!x || !live(x)) return -1;
  ZubTopLevelWindow* w = win(x);
  // Another modal component blocks the window.
  if (juce::Component* modal = juce::Component::getCurrentlyModalComponent();
      modal && w && !w->isParentOf(modal) && modal != w) {
    // Lets the blocking component react as it would to a click outside it. A modal component
    // inside this window, or the window itself being modal, does not block.
    modal->inputAttemptWhenModal();
    return -1;
  }
  object* owner = live(x->owner);
  // A window that others still hold is hidden, not closed, and the caller gets 0 as for a close.
  // With refcount 1 the window stays alive unless the owner answers "refcountoverride" with
  // something other than 0.
  if (ask_long(owner, "refcountoverride") == 0 && x->refcount != 0) {
    if (understands(owner, "hidewindow"))
      object_method(owner, S("hidewindow"));
    else if (w)
      w->makeInvisible();
    return 0;
  }
  if (ask_long(owner, "forbidclose") != 0) return -1;
  bool skip_subwindows = false;
  if (has_attr(owner, "dirty") && object_attr_getlong(owner, S("dirty")) != 0) {
    // The window comes forward before the question, so the user can see which document is meant.
    if (w) w->bringToFront(false);
    // The first of file name, name and title that can be had is shown; with none of them the
    // prompt has an empty name.
    symbol* name = nonempty_sym(owner, "filename");
    if (!name) name = nonempty_sym(owner, "name");
    if (!name) name = has_attr(owner, "title") ? object_attr_getsym(owner, S("title")) : nullptr;
    char text[2048];
    std::snprintf(text, sizeof text, "%s",
                  with_name(zub::str_tr("Save changes to %s before closing?"),
                            name ? name->name : "")
                      .c_str());
    // The owner can settle the matter itself through this code: 4 refuses the close, 3 closes
    // without a question, 2 does the same and clears "dirty" as well. Any other value, including
    // the initial 0, leads to the dialog.
    int16_t code = 0;
    if (understands(owner, "okclose")) object_method(owner, S("okclose"), text, &code);
    if (code == 4) return -1;
    if (code == 3 || code == 2) {
      if (code == 2) object_attr_setlong(owner, S("dirty"), 0);
      // An answer from the owner also covers the patchers inside it, so their windows are not
      // asked one by one.
      skip_subwindows = true;
    } else {
      // Answer 3 refuses the close and 2 gives up the changes by clearing "dirty". Any other
      // answer saves, and if that save fails or its dialog is cancelled the close is refused, so
      // the changes stay in the open window.
      const int32_t answer = zub::hook(&zub::AppServices::wind_advise_explain)(
          &x->ob, text, "", "Save", "Cancel", "Don't Save");
      if (answer == 3) return -1;
      if (answer == 2) {
        object_attr_setlong(owner, S("dirty"), 0);
      } else if (jwind_save(x) != 0) {
        return -1;
      }
    }
  }
  if (!skip_subwindows) {
    // Dirty windows of patchers inside this one are asked first. The list is copied, and each
    // window checked alive, because closing changes it.
    object* mine = patcher_of(owner);
    for (t_jwind* other : windows_last_to_first()) {
      // An earlier round may have closed this one, so the copied pointer is tested before use.
      if (other == x || !live(other)) continue;
      object* o = live(other->owner);
      if (!o || !has_attr(o, "dirty") || !object_attr_getlong(o, S("dirty"))) continue;
      object* theirs = patcher_of(o);
      if (!mine || !theirs || !inside(theirs, mine)) continue;
      // The recursion asks about that window and the ones inside it in turn. A refusal stops
      // everything and leaves this window open, but windows closed in earlier rounds stay closed.
      if (jwind_close(other) != 0) return -1;
    }
  }
  return close_now(x);
}

long jwind_closeall() {
  // The first pass takes the windows with a close button, the second those without. The list is
  // built anew for each pass because the first pass changes it.
  for (int pass = 0; pass < 2; ++pass) {
    for (t_jwind* x : windows_last_to_first()) {
      if (!live(x)) continue;
      const bool hasclose = win(x) && win(x)->hasClose();
      if ((pass == 0) != hasclose) continue;
      // One refusal ends the whole operation with -1; windows already closed stay closed.
      if (jwind_close(x) != 0) return -1;
    }
  }
  return 0;
}

// ---- saving ----

long jwind_save(t_jwind* x) {
  if (!x) return -1;
  object* owner = live(x->owner);
  if (!owner) return -1;
  if (understands(owner, "rawsave")) {
    // An owner can take over the whole save. It reports that through `handled`; as long as that
    // stays 0 its return value is ignored and the normal path goes on.
    long handled = 0;
    const long r = long(reinterpret_cast<intptr_t>(object_method(owner, S("rawsave"), &handled)));
    if (handled) return r;
  }
  // Tells "saveto" where the path came from: 0 for "filepath", 1 for the fallback "savefilepath".
  long flag = 0;
  symbol* path = nonempty_sym(owner, "filepath");
  if (!path) {
    path = nonempty_sym(owner, "savefilepath");
    flag = 1;
  }
  // A document that has no path yet needs the dialog.
  if (!path) return jwind_saveas(x);
  char filename[MAX_PATH_CHARS];
  int16_t folder = 0;
  // The folder must exist; no project supplies one in this edition.
  if (path_frompotentialpathname(path->name, &folder, filename) != 0 || !filename[0])
    return jwind_saveas(x);
  // The arguments travel as pointer-sized words, hence the casts. If the owner fails to save to
  // the known path, the user gets the dialog to choose another.
  const long answer = long(reinterpret_cast<intptr_t>(
      object_method(owner, S("saveto"), filename, reinterpret_cast<void*>(intptr_t(folder)),
                    reinterpret_cast<void*>(intptr_t(flag)))));
  return answer == 0 ? 0 : jwind_saveas(x);
}

// Proposes a name and folder, asks the user, and has the owner write the file. The answer is the
// owner's own result, or -1 when the dialog ends without a choice or there is no live owner.
long jwind_saveas(t_jwind* x) {
  if (!x) return -1;
  object* owner = live(x->owner);
  if (!owner) return -1;
  uint32_t deftype = 0;
  if (understands(owner, "getdeftype")) object_method(owner, S("getdeftype"), &deftype);
  long count = 0;
  // The owner allocates this list and this function frees it. From here on there is no return
  // before the one at the end, and an added one would leak the list.
  uint32_t* types = nullptr;
  if (understands(owner, "gettypelist")) object_method(owner, S("gettypelist"), &count, &types);
  symbol* defext = nullptr;
  if (understands(owner, "getdefext")) object_method(owner, S("getdefext"), &defext);
  dialog_setkey(deftype == zub::fourcc("azbd") ? zub::fourcc("azbd") : zub::fourcc("msav"));
  char name[MAX_PATH_CHARS];
  name[0] = '\0';
  int16_t folder = 0;
  // A document saved before starts in its own folder with its own file name.
  if (symbol* path = nonempty_sym(owner, "filepath")) {
    char file[MAX_PATH_CHARS];
    if (path_frompotentialpathname(path->name, &folder, file) == 0) {
      saveasdialog_pathset(folder, 1);
      if (file[0]) std::snprintf(name, sizeof name, "%s", file);
    }
  }
  if (!name[0]) {
    symbol* n = nonempty_sym(owner, "filename");
    if (!n) n = nonempty_sym(owner, "name");
    const char* ext = defext && defext->name[0] ? defext->name : "";
    if (n) {
      std::snprintf(name, sizeof name, "%s", n->name);
      char suffix[FILEFORMAT_NAME_CHARS];
      fileformat_typesuffix(name, suffix, types, int16_t(std::clamp<long>(count, 0, 32767)));
      // The default extension is added when no suffix was found for the types offered: with the
      // extension ".x", "a" becomes "a.x". The length passed leaves room for the terminating zero.
      if (!suffix[0]) std::strncat(name, ext, sizeof name - std::strlen(name) - 1);
    } else {
      std::snprintf(name, sizeof name, "Untitled%s", ext);
    }
  }
  uint32_t type = 0;
  long result = -1;
  // The dialog replaces the name, folder and type with the user's choice. The count is held to 0
  // ... 32767 because the parameter is 16 bits wide; 40000 would turn into -25536.
  if (saveasdialog_extended(name, &folder, &type, types,
                            int16_t(std::clamp<long>(count, 0, 32767))) == 0) {
    result = long(reinterpret_cast<intptr_t>(object_method(
        owner, S("saveto"), name, reinterpret_cast<void*>(intptr_t(folder)), nullptr)));
    // Only a file that was really written goes into the recent list.
    if (result == 0) recent_add(name, folder, type, 0);
  }
  if (types) sysmem_freeptr(types);
  return result;
}

// ---- window order ----

namespace {

// Gives null for toolkit windows that are not document windows, which is how the walks below pass
// over them.
t_jwind* object_of(juce::Component* c) {
  auto* w = dynamic_cast<ZubTopLevelWindow*>(c ? c->getTopLevelComponent() : nullptr);
  return w ? w->windowObject() : nullptr;
}

}  // namespace

t_jwind* jwind_gettopwindow() {
  return object_of(static_cast<juce::Component*>(cocoa_utils_topwindow()));
}

// Goes on down the window order until it meets a window with a window object; null when none
// follows.
t_jwind* jwind_getnext(t_jwind* x) {
  for (juce::Component* c = static_cast<juce::Component*>(cocoa_utils_nextwindow(win(x))); c;
       c = static_cast<juce::Component*>(cocoa_utils_nextwindow(c)))
    if (t_jwind* w = object_of(c)) return w;
  return nullptr;
}

t_jwind* jwind_getprev(t_jwind* x) {
  juce::Component* start = win(x);
  juce::Component* c = static_cast<juce::Component*>(cocoa_utils_prevwindow(start));
  // Ends on reaching the starting window again, and after 10000 steps in case the walk circles
  // without passing it.
  for (int guard = 0; c && c != start && guard < 10000; ++guard) {
    if (t_jwind* w = object_of(c)) return w;
    c = static_cast<juce::Component*>(cocoa_utils_prevwindow(c));
  }
  return nullptr;
}

// Null while the window has no native peer.
void* jwind_getsyswind(t_jwind* x) {
  ZubTopLevelWindow* w = win(x);
  juce::ComponentPeer* peer = w ? w->getPeer() : nullptr;
  return peer ? peer->getNativeHandle() : nullptr;
}

t_jwind* jwind_fromsyswind(void* handle) {
  if (!handle) return nullptr;
  for (t_jwind* x : windows_last_to_first())
    if (jwind_getsyswind(x) == handle) return x;
  return nullptr;
}

// An owner that understands "getnativewind" speaks for itself and its answer is the one compared;
// for the rest the toolkit window's own handle is used.
t_jwind* jwind_withnativehandle(void* handle) {
  if (!handle) return nullptr;
  for (t_jwind* x : windows_last_to_first()) {
    void* native = nullptr;
    if (understands(x->owner, "getnativewind"))
      object_method(x->owner, S("getnativewind"), &native);
    else
      native = jwind_getsyswind(x);
    if (native == handle) return x;
  }
  return nullptr;
}

// Does nothing when either window is missing or both are the same, so jwind_sendtoback can be
// called on the window that is already at the bottom.
void jwind_sendbehind(t_jwind* a, t_jwind* b) {
  if (!win(a) || !win(b) || a == b) return;
  win(a)->toBehind(win(b));
}

void jwind_sendtoback(t_jwind* x) {
  jwind_sendbehind(x, object_of(static_cast<juce::Component*>(cocoa_utils_bottomwindow())));
}

void* jwind_iterate(method fn, void* arg) {
  if (!fn) return nullptr;
  for (t_jwind* x : windows_last_to_first()) {
    // The function called in an earlier round may have closed windows, so both the window and its
    // owner are tested each time.
    if (!live(x) || !live(x->owner)) continue;
    // The function receives the owner, then the caller's argument, then the window object; the
    // unused words are 0. The first answer that is not 0 ends the walk and is returned.
    const intptr_t words[8] = {reinterpret_cast<intptr_t>(arg), reinterpret_cast<intptr_t>(x)};
    if (const intptr_t r = zub::call_direct(fn, x->owner, words)) return reinterpret_cast<void*>(r);
  }
  return nullptr;
}

// Clears the program's references to this window. jwind_free needs it so that the program is not
// left pointing to a freed object.
void jwind_checkactive(t_jwind* x) {
  object* p = program();
  if (!p || !x) return;
  if (object_attr_getobj(p, S("activewindow")) == &x->ob)
    object_attr_setobj(p, S("activewindow"), nullptr);
  if (object_attr_getobj(p, S("activenonfloatingwindow")) == &x->ob)
    object_attr_setobj(p, S("activenonfloatingwindow"), nullptr);
}

// ---- untitled names ----

symbol* jwind_nextuntitled(void) {
  char name[64];
  // The first name is "Untitled1" and the counter then stands at 2. At LONG_MAX the counter stops,
  // so that it cannot overflow.
  std::snprintf(name, sizeof name, "%s%ld", "Untitled", g_untitled);
  if (g_untitled < LONG_MAX) ++g_untitled;
  return gensym(name);
}

// Moves the counter past a number already taken: with the counter at 3, n = 7 makes the next one
// 8, while n = 2 changes nothing. LONG_MAX is ignored because n + 1 would overflow.
void jwind_setuntitlednum_inuse(long n) {
  if (g_untitled <= n && n < LONG_MAX) g_untitled = n + 1;
}

const char* jwind_getuntitledprefix() { return "Untitled"; }

// ---- program-wide services ----

long jwind_getcount(void) { return juce::TopLevelWindow::getNumTopLevelWindows(); }

// The index runs over all of the toolkit's top-level windows, so null can also come back for a
// valid index whose window is not a document window. A loop up to jwind_getcount must test each
// result.
t_jwind* jwind_getat(long index) {
  if (index < 0 || index >= juce::TopLevelWindow::getNumTopLevelWindows()) return nullptr;
  auto* w = dynamic_cast<ZubTopLevelWindow*>(juce::TopLevelWindow::getTopLevelWindow(int(index)));
  return w ? w->windowObject() : nullptr;
}

t_jwind* jwind_getactive(void) {
  auto* w = dynamic_cast<ZubTopLevelWindow*>(juce::TopLevelWindow::getActiveTopLevelWindow());
  return w ? w->windowObject() : nullptr;
}

void jwind_close_temporaries() {
  // Asking without creating avoids bringing up a message manager just to dismiss menus.
  if (juce::MessageManager::getInstanceWithoutCreating()) juce::PopupMenu::dismissAllActiveMenus();
}

// One rendering engine serves every window on Linux: the toolkit's software renderer.
void jwind_setrenderingengine(long) {}

// The foreground state is set first, so owners that react to "processactive" already see the new
// one.
void jwind_notifyprocessactive(long active) {
  cocoa_utils_setforeground(active != 0);
  for (t_jwind* x : windows_last_to_first())
    if (understands(x->owner, "processactive"))
      object_method(x->owner, S("processactive"), reinterpret_cast<void*>(intptr_t(active)));
}

// The toolkit's notion of the active window follows the keyboard focus; nothing holds it.
// Kept for the toolkit layer; no window behaviour depends on it on X11.
void jwind_setlockactivewindow(long lock) {
  zub::ui::DesktopAdditions::getInstance().setActiveWindowLocked(lock != 0);
}

// ---- the class ----

namespace {

// ---- creation and freeing ----

// Made as object_new (nobox, "jwind", owner) makes it: eight words, the first the owner.
void* jwind_new(intptr_t a1, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                intptr_t) {
  // The first word comes from the caller, so it is checked before anything is allocated; without a
  // live owner no window object is made.
  object* owner = live(reinterpret_cast<void*>(a1));
  if (!owner) return nullptr;
  auto* x = static_cast<t_jwind*>(object_alloc(g_jwind_class));
  if (!x) return nullptr;
  object_register(S("nobox"), symbol_unique(), x);
  x->owner = owner;
  // Commands go to the owner until the "commandtarget" attribute names another object.
  x->commandtarget = owner;
  x->hasmenu = 1;
  // Runs when the queue element fires. m_repaint merely sets that element, so the window is tested
  // again here in case it has gone in the meantime.
  struct Repaint {
    static void run(t_jwind* w) {
      if (win(w)) win(w)->repaint();
    }
  };
  x->repaint = qelem_new(x, zub::to_method(&Repaint::run));
  // Attaching is what brings the owner's notifications to m_notify; jwind_free undoes it.
  object_attach_byptr_register(x, owner, S("nobox"));
  // Made after the fields above are filled, since the constructor is handed the object.
  x->window = new ZubTopLevelWindow(x, owner);
  double r[4];
  if (owner_rect(owner, "windowrect", r)) {
    const int w = zub::ui::window_size(r[2]), h = zub::ui::window_size(r[3]);
    // A position of 0, 0 counts as no position: the size alone is applied. The rectangle describes
    // the content, so the frame is added; 400 by 300 with 2 pixels of frame across and 21 down
    // gives a window of 402 by 321.
    if (r[0] == 0 && r[1] == 0) {
      const juce::BorderSize<int> d = x->window->decorations();
      x->window->setSize(w + d.getLeftAndRight(), h + d.getTopAndBottom());
    } else {
      x->window->setContentRect(
          {zub::ui::window_coord(r[0]), zub::ui::window_coord(r[1]), w, h});
    }
  }
  return x;
}

void jwind_free(t_jwind* x) {
  // The queue element goes first so that no repaint can run against a window being torn down.
  if (x->repaint) qelem_free(static_cast<qelem*>(x->repaint));
  x->repaint = nullptr;
  zub::hook(&zub::ui::WindowServices::cleartargetwind)(&x->ob);
  // The owner may already be gone, and then there is nothing to detach from.
  if (live(x->owner)) object_detach_byptr(x, x->owner);
  // Must come before the object's memory goes, while its address can still be compared.
  jwind_checkactive(x);
  delete x->window;
  x->window = nullptr;
}

// ---- messages ----

void pass_menuitem(long argc, atom* argv) {
  // Messages sent by a menu carry the item as a number in front, and it is passed on to the menu
  // bar service. A message without a number goes no further.
  if (argc > 0 && (argv[0].type == ATYPE_LONG || argv[0].type == ATYPE_FLOAT))
    zub::hook(&zub::ui::WindowServices::menubar_process)(atom_getlong(argv));
}

void* m_close(t_jwind* x, symbol*, long, atom*) {
  jwind_close(x);
  return nullptr;
}

void* m_minimize(t_jwind* x, symbol*, long argc, atom* argv) {
  // Floating and hidden windows are not minimised, but the menu item is still passed on below.
  if (win(x) && win(x)->isShowing() && !win(x)->floating()) win(x)->setMinimised(true);
  pass_menuitem(argc, argv);
  return nullptr;
}

void* m_restore(t_jwind* x, symbol*, long argc, atom* argv) {
  if (win(x)) win(x)->setMinimised(false);
  pass_menuitem(argc, argv);
  return nullptr;
}

void* m_zoomwindow(t_jwind* x, symbol*, long argc, atom* argv) {
  if (win(x)) cocoa_utils_zoom(win(x));
  pass_menuitem(argc, argv);
  return nullptr;
}

void* m_sendwindowtoback(t_jwind* x, symbol*, long argc, atom* argv) {
  jwind_sendtoback(x);
  pass_menuitem(argc, argv);
  return nullptr;
}

void* m_refresh(t_jwind* x, symbol*, long, atom*) {
  if (win(x)) win(x)->sendLookAndFeelChange();
  return nullptr;
}

void* m_selectwindow(t_jwind* x, symbol*, long, atom*) {
  if (win(x)) win(x)->bringToFront(true);
  return nullptr;
}

void* m_nextwindow(t_jwind* x, symbol*, long, atom*) {
  // The next window is found before this one is sent to the back, because that changes the order
  // the search walks.
  t_jwind* next = jwind_getnext(x);
  if (!next) next = jwind_gettopwindow();
  if (t_jwind* bottom = object_of(static_cast<juce::Component*>(cocoa_utils_bottomwindow())))
    jwind_sendbehind(x, bottom);
  if (next && win(next)) win(next)->bringToFront(true);
  return nullptr;
}

void* m_previouswindow(t_jwind* x, symbol*, long, atom*) {
  t_jwind* prev = jwind_getprev(x);
  // Going back from the front-most window wraps round to the bottom one.
  if (!prev) prev = object_of(static_cast<juce::Component*>(cocoa_utils_bottomwindow()));
  if (prev && win(prev)) win(prev)->bringToFront(true);
  return nullptr;
}

void* m_scrollto(t_jwind* x, void* point, long flag) {
  if (understands(x->owner, "scrollto")) object_method(x->owner, S("scrollto"), point, flag);
  return nullptr;
}

void* m_notify(t_jwind* x, symbol*, symbol* msg, void* sender, void* data) {
  // Other senders are ignored; the title and the unsaved mark come from the owner alone.
  if (!win(x) || sender != x->owner) return nullptr;
  symbol* name = msg;
  // An attribute change arrives as "attr_modified" with the attribute as data, so the name is
  // taken from there. A plain "dirty" or "title" message from the owner works as well.
  if (msg == S("attr_modified") && data && zgetfn(data, S("getname")))
    name = static_cast<symbol*>(object_method(data, S("getname")));
  if (name == S("dirty")) win(x)->updateDirty();
  if (name == S("title")) win(x)->updateTitle();
  return nullptr;
}

void* m_vis(t_jwind* x) {
  if (win(x)) win(x)->makeVisible();
  return nullptr;
}
void* m_invis(t_jwind* x) {
  if (win(x)) win(x)->makeInvisible();
  return nullptr;
}
void* m_updatecomponent(t_jwind* x) {
  if (win(x)) win(x)->updateComponent();
  return nullptr;
}

// Answers -1 when there is a window and 0 when there is none; the rectangle is optional. The
// bounds are those of the whole window, not of its content.
long m_getrect(t_jwind* x, t_rect* r) {
  if (!win(x)) return 0;
  if (r) {
    const juce::Rectangle<int> b = win(x)->getBounds();
    *r = t_rect{double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
  }
  return -1;
}

// Takes whole-window bounds in the form m_getrect gives, but held to the permitted ranges: a width
// of 10 becomes 50.
long m_setrect(t_jwind* x, t_rect* r) {
  if (!win(x)) return 0;
  if (r)
    win(x)->setBounds(zub::ui::window_coord(r->x), zub::ui::window_coord(r->y),
                      zub::ui::window_size(r->width), zub::ui::window_size(r->height));
  return -1;
}

// Each reference held makes jwind_close hide the window where it would have closed it, unless the
// owner overrides the count.
long m_retain(t_jwind* x) { return ++x->refcount; }
long m_release(t_jwind* x) {
  // An extra release leaves the count at 0, since a negative count would also read as references
  // held. Reaching 0 does not close the window by itself.
  if (x->refcount > 0) --x->refcount;
  return x->refcount;
}

long m_save(t_jwind* x) { return jwind_save(x); }
long m_saveas(t_jwind* x) { return jwind_saveas(x); }

void* m_fullscreen(t_jwind* x, long on) {
  if (win(x)) win(x)->setReallyFullScreen(on != 0);
  return nullptr;
}

object* m_getassoc(t_jwind* x) { return x->commandtarget; }
object* m_getowner(t_jwind* x) { return x->owner; }
// Gives the object both as the result and through the pointer, so a caller may use either.
object* m_getwind(t_jwind* x, object** out) {
  if (out) *out = &x->ob;
  return &x->ob;
}
void* m_getsyswind(t_jwind* x) { return jwind_getsyswind(x); }
void* m_getcomponentpeer(t_jwind* x, void** out) {
  void* peer = win(x) ? win(x)->getPeer() : nullptr;
  if (out) *out = peer;
  return peer;
}

// Defers the painting to the queue element and does not paint during the message.
void* m_repaint(t_jwind* x) {
  if (x->repaint) qelem_set(static_cast<qelem*>(x->repaint));
  return nullptr;
}

void* m_screentocanvas(t_jwind* x, t_pt* in, t_pt* out) {
  if (!win(x) || !in || !out) return nullptr;
  // A null source component means the point is in screen coordinates. The input is rounded to
  // whole pixels first, so fractions are lost.
  const juce::Point<int> p = win(x)->getLocalPoint(
      nullptr, juce::Point<int>(zub::ui::window_coord(in->x), zub::ui::window_coord(in->y)));
  *out = t_pt{double(p.x), double(p.y)};
  return nullptr;
}

void* m_canvastoscreen(t_jwind* x, t_pt* in, t_pt* out) {
  if (!win(x) || !in || !out) return nullptr;
  const juce::Point<int> p = win(x)->localPointToGlobal(
      juce::Point<int>(zub::ui::window_coord(in->x), zub::ui::window_coord(in->y)));
  *out = t_pt{double(p.x), double(p.y)};
  return nullptr;
}

void* m_moveifoffdisplay(t_jwind* x) {
  if (win(x)) win(x)->moveIfOffDisplay();
  return nullptr;
}

// Serves each message whose answer is a plain yes, such as "focusonvis".
long m_one(t_jwind*) { return 1; }

void* m_topmost(t_jwind* x, long on) {
  if (win(x)) win(x)->setAlwaysOnTop(on != 0);
  return nullptr;
}

// Turns the -1 of a refused close into 1 for the sender.
long m_closeall(void*) { return jwind_closeall() != 0 ? 1 : 0; }
t_jwind* m_withnativehandle(void*, void* handle) { return jwind_withnativehandle(handle); }
void* m_iterate(void*, method fn, void* arg) { return jwind_iterate(fn, arg); }

void* m_movetomainscreen(t_jwind* x) {
  if (!win(x)) return nullptr;
  const juce::Displays& d = juce::Desktop::getInstance().getDisplays();
  if (d.displays.isEmpty()) return nullptr;
  // The first display in the toolkit's list; the window goes 100 pixels in from its usable corner
  // and keeps its size.
  const juce::Rectangle<int> area = d.displays.getReference(0).userArea;
  win(x)->setTopLeftPosition(area.getX() + 100, area.getY() + 100);
  return nullptr;
}

void* m_bringtofront(t_jwind* x) {
  if (win(x)) win(x)->bringToFront(true);
  return nullptr;
}
void* m_sendtoback(t_jwind* x) {
  jwind_sendtoback(x);
  return nullptr;
}
void* m_sendbehind(t_jwind* x, t_jwind* other) {
  // The argument comes from a message, so it must be alive and of this class before it is used as
  // a window object.
  if (live(other) && object_class(other) == g_jwind_class) jwind_sendbehind(x, other);
  return nullptr;
}

long m_canclose(t_jwind* x) { return win(x) && win(x)->hasClose() ? 1 : 0; }

void* m_reference(t_jwind* x) {
  if (understands(x->commandtarget, "reference")) {
    object_method(x->commandtarget, S("reference"));
  } else if (object* p = program()) {
    atom a[3];
    // Without a target that understands "reference", the program's browser is opened with three
    // zeros as arguments.
    for (atom& v : a) atom_setlong(&v, 0);
    typedmess(p, S("showunibrowser"), 3, a);
  }
  return nullptr;
}

long m_reference_enable(t_jwind* x) {
  // A target that does not answer the question leaves the command enabled.
  if (!understands(x->commandtarget, "reference_enable")) return 1;
  return long(reinterpret_cast<intptr_t>(
      object_method(x->commandtarget, S("reference_enable"), S("reference"))));
}

// ---- the "window" scripting messages ----

void add_flag(t_jwind* x, symbol* s) {
  // Flags are just queued here; nothing changes on screen until jw_exec applies them. The array
  // holds 20, and further flags are dropped.
  if (x->npendingflags < 20) x->pendingflags[x->npendingflags++] = s;
}

long jw_flags(t_jwind* x, long argc, atom* argv) {
  // Reading stops at the first argument that is not a symbol.
  for (long i = 0; i < argc && argv[i].type == ATYPE_SYMBOL; ++i) add_flag(x, argv[i].value.w_sym);
  return 0;
}
long jw_title(t_jwind* x, long, atom*) { return add_flag(x, S("title")), 0; }
long jw_notitle(t_jwind* x, long, atom*) { return add_flag(x, S("notitle")), 0; }
long jw_menu(t_jwind* x, long, atom*) { return add_flag(x, S("menu")), 0; }
long jw_nomenu(t_jwind* x, long, atom*) { return add_flag(x, S("nomenu")), 0; }
long jw_zoom(t_jwind* x, long argc, atom* argv) {
  // Without an argument the message means on. The result is queued under the names jw_exec knows,
  // "maximize" and "restore".
  const bool on = argc < 1 || atom_getlong(argv) != 0;
  add_flag(x, S(on ? "maximize" : "restore"));
  return 0;
}

// Left top right bottom from patcher text: the position held to what a screen can have, the size
// to 50 ... 32768.
void set_pending_rect(t_jwind* x, long argc, atom* argv, int8_t kind) {
  // Turns corners into position and size: 100 50 500 350 is stored as 100, 50, 400, 300. Any other
  // number of arguments is ignored. There is one slot, so of "size" and "windowrect" the later one
  // counts.
  if (argc != 4) return;
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = atom_getfloat(argv + i);
  atom_setfloat(x->pendingrect, zub::ui::window_coord(v[0]));
  atom_setfloat(x->pendingrect + 1, zub::ui::window_coord(v[1]));
  atom_setfloat(x->pendingrect + 2, zub::ui::window_size(v[2] - v[0]));
  atom_setfloat(x->pendingrect + 3, zub::ui::window_size(v[3] - v[1]));
  // Tells jw_exec which owner attribute receives the rectangle: 1 for "rect", 2 for "windowrect".
  x->rectkind = kind;
}
long jw_size(t_jwind* x, long argc, atom* argv) {
  set_pending_rect(x, argc, argv, 1);
  return 0;
}
long jw_windowrect(t_jwind* x, long argc, atom* argv) {
  set_pending_rect(x, argc, argv, 2);
  return 0;
}

// Order is least width, least height, greatest width, greatest height. Missing values get the
// defaults, and a maximum is never below its minimum: 400 300 200 gives 400, 300, 400, 32768.
void limits_of(long argc, atom* argv, int out[4]) {
  const long def[4] = {50, 50, 32768, 32768};
  long v[4];
  for (int i = 0; i < 4; ++i) v[i] = i < argc ? long(atom_getlong(argv + i)) : def[i];
  out[0] = int(std::clamp<long>(v[0], 50, 32768));
  out[1] = int(std::clamp<long>(v[1], 50, 32768));
  out[2] = int(std::clamp<long>(v[2], out[0], 32768));
  out[3] = int(std::clamp<long>(v[3], out[1], 32768));
}

juce::ComponentBoundsConstrainer* constrainer_of(t_jwind* x) {
  return win(x) ? win(x)->getConstrainer() : nullptr;
}

long jw_constrain(t_jwind* x, long argc, atom* argv) {
  int l[4];
  limits_of(argc, argv, l);
  if (auto* c = constrainer_of(x)) c->setSizeLimits(l[0], l[1], l[2], l[3]);
  // These limits are for the whole window. Zeroing the content limits marks that, and m_savewindow
  // then writes "constrain".
  for (int32_t& v : x->contentlimits) v = 0;
  return 0;
}

long jw_constraincontent(t_jwind* x, long argc, atom* argv) {
  int l[4];
  limits_of(argc, argv, l);
  // Kept without the frame, so that m_savewindow writes back what was asked for.
  for (int i = 0; i < 4; ++i) x->contentlimits[i] = l[i];
  // The toolkit limits the whole window, so the frame is added: a least content of 200 by 100 with
  // a frame of 4 by 24 becomes 204 by 124.
  const juce::BorderSize<int> frame = win(x) ? zub::ui::frame_of(*win(x)) : juce::BorderSize<int>();
  if (auto* c = constrainer_of(x))
    c->setSizeLimits(l[0] + frame.getLeftAndRight(), l[1] + frame.getTopAndBottom(),
                     l[2] + frame.getLeftAndRight(), l[3] + frame.getTopAndBottom());
  return 0;
}

void set_char_attr(t_jwind* x, const char* name, long v) {
  object_attr_setchar(x, S(name), int8_t(v != 0));
}

// Applies what the other messages have queued, first the rectangle and then the flags in the order
// they came, and empties both so that a second "exec" does nothing new.
long jw_exec(t_jwind* x, long, atom*) {
  if (x->rectkind == 2)
    set_owner_rect(x->owner, "windowrect", x->pendingrect);
  else if (x->rectkind == 1)
    set_owner_rect(x->owner, "rect", x->pendingrect);
  x->rectkind = 0;
  // Several of the flags below ask for the native window to be rebuilt. Deferring is meant to
  // spare a rebuild per flag, and it must be ended after the loop.
  if (win(x)) win(x)->setRecreateDeferred(true);
  for (int32_t i = 0; i < x->npendingflags; ++i) {
    // Later flags override earlier ones, so "grow" followed by "nogrow" ends as not resizable.
    // Names that match no branch are passed over.
    const std::string f = x->pendingflags[i]->name;
    if (f == "nogrow" || f == "grow") {
      const long on = f == "grow";
      // The scroll bars follow the grow setting.
      set_char_attr(x, "hasgrow", on);
      set_char_attr(x, "hashorizscroll", on);
      set_char_attr(x, "hasvertscroll", on);
    } else if (f == "nofloat" || f == "float") {
      set_char_attr(x, "floating", f == "float");
    } else if (f == "notitle" || f == "title") {
      set_char_attr(x, "hastitlebar", f == "title");
    } else if (f == "nozoom" || f == "zoom") {
      set_char_attr(x, "haszoom", f == "zoom");
    } else if (f == "noclose" || f == "close") {
      set_char_attr(x, "hasclose", f == "close");
    } else if (f == "minimize" || f == "nominimize") {
      set_char_attr(x, "hasminimize", f == "minimize");
    } else if (f == "hud" || f == "nohud") {
      set_char_attr(x, "ishud", f == "hud");
    } else if (f == "menu" || f == "nomenu") {
      set_char_attr(x, "hasmenu", f == "menu");
    } else if (f == "maximize" || f == "restore") {
      if (win(x)) win(x)->setFullScreen(f == "maximize");
    }
  }
  if (win(x)) win(x)->setRecreateDeferred(false);
  // Emptied here, or the next "exec" would apply the same flags again and the array would fill up.
  x->npendingflags = 0;
  return 0;
}

long jw_gettitle(t_jwind* x, long, atom*) {
  atom a;
  atom_setsym(&a, S(win(x) && win(x)->noTitleBar() ? "notitle" : "title"));
  reply(1, &a);
  return 0;
}

long jw_getflags(t_jwind* x, long, atom*) {
  ZubTopLevelWindow* w = win(x);
  // Without a window there is no reply at all.
  if (!w) return 0;
  atom a[6];
  atom_setsym(a, S("flags"));
  atom_setsym(a + 1, S(w->isResizable() ? "grow" : "nogrow"));
  atom_setsym(a + 2, S(w->hasClose() ? "close" : "noclose"));
  atom_setsym(a + 3, S(w->hasZoom() ? "zoom" : "nozoom"));
  atom_setsym(a + 4, S(w->floating() ? "float" : "nofloat"));
  atom_setsym(a + 5, S(w->hasMinimise() ? "minimize" : "nominimize"));
  reply(6, a);
  return 0;
}

// The owner's rectangle as left top right bottom, each value truncated first.
bool ltrb_of(t_jwind* x, const char* name, long out[4]) {
  double r[4];
  if (!owner_rect(x->owner, name, r)) {
    if (name == std::string("rect") || !win(x)) return false;
  }
  // Truncating before adding keeps the size whole: left 10.7 and width 100.6 give 10 and 110, not
  // 111.
  auto trunc = [](double v) {
    return std::isfinite(v) ? long(std::clamp(v, -1000000.0, 1000000.0)) : 0L;
  };
  out[0] = trunc(r[0]);
  out[1] = trunc(r[1]);
  out[2] = out[0] + trunc(r[2]);
  out[3] = out[1] + trunc(r[3]);
  return true;
}

long jw_getsize(t_jwind* x, long, atom*) {
  long v[4] = {0, 0, 0, 0};
  double r[4];
  // An owner without a usable "rect" still gets a reply, with four zeros.
  if (owner_rect(x->owner, "rect", r)) ltrb_of(x, "rect", v);
  atom a[5];
  atom_setsym(a, S("size"));
  for (int i = 0; i < 4; ++i) atom_setlong(a + 1 + i, int32_t(v[i]));
  reply(5, a);
  return 0;
}

long get_rect_reply(t_jwind* x, const char* name) {
  long v[4] = {0, 0, 0, 0};
  if (live(x->owner)) {
    double r[4];
    // Here a live owner without the attribute gets no reply, whereas a dead owner gets four zeros.
    if (!owner_rect(x->owner, name, r)) return 0;
    ltrb_of(x, name, v);
  }
  atom a[5];
  atom_setsym(a, S(name));
  for (int i = 0; i < 4; ++i) atom_setlong(a + 1 + i, int32_t(v[i]));
  reply(5, a);
  return 0;
}
long jw_getwindowrect(t_jwind* x, long, atom*) { return get_rect_reply(x, "windowrect"); }
long jw_getvisiblecanvasrect(t_jwind* x, long, atom*) {
  return get_rect_reply(x, "visiblecanvasrect");
}

using jw_fn = long (*)(t_jwind*, long, atom*);
// One scripting word, under its "jw_" name, with the function that handles it.
struct JwEntry {
  const char* name;
  jw_fn fn;
};
// The table window_now searches. jwind_initclass also adds each of these as a message of its own,
// so a new entry belongs in both places.
constexpr JwEntry kJw[] = {
    {"jw_flags", &jw_flags},
    {"jw_title", &jw_title},
    {"jw_notitle", &jw_notitle},
    {"jw_menu", &jw_menu},
    {"jw_nomenu", &jw_nomenu},
    {"jw_zoom", &jw_zoom},
    {"jw_size", &jw_size},
    {"jw_windowrect", &jw_windowrect},
    {"jw_constrain", &jw_constrain},
    {"jw_constraincontent", &jw_constraincontent},
    {"jw_exec", &jw_exec},
    {"jw_gettitle", &jw_gettitle},
    {"jw_getflags", &jw_getflags},
    {"jw_getsize", &jw_getsize},
    {"jw_getwindowrect", &jw_getwindowrect},
    {"jw_getvisiblecanvasrect", &jw_getvisiblecanvasrect},
};

// The first argument selects the handler and the rest are its arguments: "size 0 0 400 300" calls
// jw_size with four numbers. A word that is not in the table is ignored without an error.
void window_now(t_jwind* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || argv[0].type != ATYPE_SYMBOL) {
    error("patcher: window: bad arguments");
    return;
  }
  if (!win(x)) return;
  char name[600];
  std::snprintf(name, sizeof name, "jw_%s", argv[0].value.w_sym->name);
  for (const JwEntry& e : kJw)
    if (std::strcmp(e.name, name) == 0) {
      e.fn(x, argc - 1, argv + 1);
      return;
    }
}

// "window": from the timer thread it waits for the main thread, as every window change does.
void* m_window(t_jwind* x, symbol* s, long argc, atom* argv) {
  // The count is cut to 32767 because defer takes it as 16 bits.
  if (!systhread_ismainthread())
    defer(x, zub::to_method(&window_now), s, int16_t(std::min<long>(argc, 32767)), argv);
  else
    window_now(x, s, argc, argv);
  return nullptr;
}

// ---- the old window description ----

void* m_savewindow(t_jwind* x, binbuf* b, symbol* s) {
  // Writes the window as "window" messages that, sent back to a window object, rebuild its state.
  // "exec" comes last because flags, size and title are just queued until it arrives.
  ZubTopLevelWindow* w = win(x);
  if (!b || !s || !w) return nullptr;
  auto line = [&](std::vector<atom> atoms) {
    // Two places are kept in front for the receiver symbol and the word "window".
    std::vector<atom> all(2);
    atom_setsym(&all[0], s);
    atom_setsym(&all[1], S("window"));
    all.insert(all.end(), atoms.begin(), atoms.end());
    // Each insertion is one message: it ends with its semicolon.
    binbuf_insert(b, nullptr, long(all.size()), all.data());
  };
  auto sym = [](const char* t) {
    atom a;
    atom_setsym(&a, gensym(t));
    return a;
  };
  auto lng = [](long v) {
    atom a;
    atom_setlong(&a, int32_t(v));
    return a;
  };
  line({sym("flags"), sym(w->isResizable() ? "grow" : "nogrow"),
        sym(w->hasClose() ? "close" : "noclose"), sym(w->hasZoom() ? "zoom" : "nozoom"),
        sym(w->floating() ? "float" : "nofloat"), sym(x->hasmenu ? "menu" : "nomenu"),
        sym(w->hasMinimise() ? "minimize" : "nominimize")});
  // All zeros means no content limits were set, so the whole-window limits are written, provided
  // there is a constrainer.
  const bool nocontent = !x->contentlimits[0] && !x->contentlimits[1] && !x->contentlimits[2] &&
                         !x->contentlimits[3];
  if (nocontent && w->getConstrainer()) {
    auto* c = w->getConstrainer();
    line({sym("constrain"), lng(c->getMinimumWidth()), lng(c->getMinimumHeight()),
          lng(c->getMaximumWidth()), lng(c->getMaximumHeight())});
  } else if (!nocontent) {
    line({sym("constraincontent"), lng(x->contentlimits[0]), lng(x->contentlimits[1]),
          lng(x->contentlimits[2]), lng(x->contentlimits[3])});
  }
  double r[4];
  if (!owner_rect(x->owner, "rect", r)) {
    // Used when the owner has no usable "rect" attribute.
    const juce::Rectangle<int> bb = w->getBounds();
    r[0] = bb.getX();
    r[1] = bb.getY();
    r[2] = bb.getWidth();
    r[3] = bb.getHeight();
  }
  auto trunc = [](double v) {
    return std::isfinite(v) ? long(std::clamp(v, -1000000.0, 1000000.0)) : 0L;
  };
  // Corners are truncated after adding here: left 10.7 and width 100.6 are written as 10 and 111.
  line({sym("size"), lng(trunc(r[0])), lng(trunc(r[1])), lng(trunc(r[0] + r[2])),
        lng(trunc(r[1] + r[3]))});
  line({sym(w->noTitleBar() ? "notitle" : "title")});
  line({sym("exec")});
  return nullptr;
}

// ---- attributes ----

long answer_one(long* ac, atom** av, const atom& v) {
  if (atom_alloc(ac, av, nullptr) != 0) return -1;
  **av = v;
  *ac = 1;
  return 0;
}

long answer_char(long* ac, atom** av, long v) {
  atom a;
  atom_setlong(&a, int32_t(v != 0));
  return answer_one(ac, av, a);
}

// The array form of answer_one, for attributes with several numbers.
long answer_doubles(long* ac, atom** av, const double* v, long n) {
  if (atom_alloc_array(n, ac, av, nullptr) != 0) return -1;
  for (long i = 0; i < n; ++i) atom_setfloat(*av + i, v[i]);
  *ac = n;
  return 0;
}

// One getter serves every attribute and picks the value by the attribute's name. The first group
// lives in the object itself and can be read without a window; everything after the window test
// answers -1 once the window is gone.
long jwind_attr_get(t_jwind* x, void* attr, long* ac, atom** av) {
  symbol* n = attr_getname(static_cast<_attr*>(attr));
  const std::string name = n->name;
  ZubTopLevelWindow* w = win(x);
  atom a;
  if (name == "refcount") return atom_setlong(&a, x->refcount), answer_one(ac, av, a);
  if (name == "active") return answer_char(ac, av, x->active);
  if (name == "hasmenu") return answer_char(ac, av, x->hasmenu);
  if (name == "reallyhasmenu") return answer_char(ac, av, 1);
  if (name == "assoc") return atom_setobj(&a, x->owner), answer_one(ac, av, a);
  if (name == "commandtarget") return atom_setobj(&a, x->commandtarget), answer_one(ac, av, a);
  if (!w) return -1;
  if (name == "hashorizscroll" || name == "hasvertscroll" || name == "visible" ||
      name == "title" || name == "dirty" || name == "listwindow" || name == "filepath") {
    // These belong to the owner, so its value is passed through, and an owner without the
    // attribute makes the read fail.
    if (!has_attr(x->owner, name.c_str())) return -1;
    return object_attr_getvalueof(x->owner, n, ac, av);
  }
  if (name == "hasgrow") return answer_char(ac, av, w->isResizable());
  if (name == "hastitlebar") return answer_char(ac, av, !w->noTitleBar());
  if (name == "haszoom") return answer_char(ac, av, w->hasZoom());
  if (name == "hasminimize") return answer_char(ac, av, w->hasMinimise());
  if (name == "hasclose") return answer_char(ac, av, w->hasClose());
  if (name == "ishud") return answer_char(ac, av, w->hud());
  if (name == "floating") return answer_char(ac, av, w->floating());
  if (name == "fullscreen") return answer_char(ac, av, w->isFullScreen());
  if (name == "zoomed") return answer_char(ac, av, w->isFullScreen());
  if (name == "minimized") return answer_char(ac, av, w->isMinimised());
  const juce::Rectangle<int> b = w->getBounds();
  if (name == "size") {
    const double v[2] = {double(b.getWidth()), double(b.getHeight())};
    return answer_doubles(ac, av, v, 2);
  }
  if (name == "rect") {
    const double v[4] = {double(b.getX()), double(b.getY()), double(b.getWidth()),
                         double(b.getHeight())};
    return answer_doubles(ac, av, v, 4);
  }
  if (name == "next" || name == "prev") {
    t_jwind* o = name == "next" ? jwind_getnext(x) : jwind_getprev(x);
    // At the end of the window order the read fails; no null object is returned.
    if (!o) return -1;
    return atom_setobj(&a, o), answer_one(ac, av, a);
  }
  return -1;
}

// The setter for every attribute, arranged like jwind_attr_get: the object's own fields first,
// then what needs a window. It answers -1 for a name without a branch, and when "size" or "rect"
// gets too few values.
long jwind_attr_set(t_jwind* x, void* attr, long ac, atom* av) {
  symbol* n = attr_getname(static_cast<_attr*>(attr));
  const std::string name = n->name;
  if (ac < 1 || !av) return -1;
  ZubTopLevelWindow* w = win(x);
  if (name == "refcount") return x->refcount = atom_getlong(av), 0;
  if (name == "active") return x->active = int8_t(atom_getlong(av) != 0), 0;
  if (name == "commandtarget") {
    // A dead object, or an atom that is no object, clears the target, so the field does not start
    // out stale.
    x->commandtarget = av[0].type == ATYPE_OBJECT ? live(av[0].value.w_obj) : nullptr;
    if (w) w->updateBackgroundColor();
    return 0;
  }
  if (name == "hasmenu") {
    x->hasmenu = int8_t(atom_getlong(av) != 0);
    if (w) w->updateMenuBar();
    return 0;
  }
  if (!w) return -1;
  const bool on = atom_getlong(av) != 0;
  if (name == "hashorizscroll" || name == "hasvertscroll" || name == "visible" ||
      name == "title" || name == "dirty" || name == "listwindow") {
    if (!has_attr(x->owner, name.c_str())) return -1;
    // Nothing is stored here. When the owner's "title" or "dirty" changes, m_notify hears of it
    // and brings the window up to date.
    return object_attr_setvalueof(x->owner, n, ac, av);
  }
  if (name == "hasgrow") return w->setResizable(on, false), 0;
  if (name == "hastitlebar") {
    // Compared before the new value is set, so that setting the same value again does not rebuild
    // the native window.
    const bool changed = w->noTitleBar() != !on;
    w->setNoTitleBar(!on);
    if (changed) w->recreate();
    if (object* p = program()) {
      auto* active = static_cast<object*>(object_attr_getobj(p, S("activewindow")));
      // If another window is the program's active one, it is raised again, so it ends up in front
      // of the one changed here.
      if (live(active) && active != &x->ob && object_class(active) == g_jwind_class)
        object_method(active, S("bringtofront"));
    }
    return 0;
  }
  // This and the three below change what the native window offers, so it is made anew each time;
  // jw_exec defers this while it applies several.
  if (name == "haszoom") return w->setHasZoom(on), w->recreate(), 0;
  if (name == "hasminimize") return w->setHasMinimise(on), w->recreate(), 0;
  if (name == "hasclose") return w->setHasClose(on), w->recreate(), 0;
  if (name == "ishud") return w->setHud(on), w->recreate(), 0;
  if (name == "floating") {
    // Setting the value it already has does not rebuild the window.
    if (w->floating() != on) {
      w->setFloating(on);
      w->recreate();
    }
    return 0;
  }
  if (name == "fullscreen") return w->setReallyFullScreen(on), 0;
  if (name == "zoomed") return w->setFullScreen(on), 0;
  if (name == "minimized") return w->setMinimised(on), 0;
  // Sizes and positions pass through the same limits as elsewhere, so a script cannot ask for a
  // window smaller than 50 by 50.
  if (name == "size" && ac >= 2)
    return w->setSize(zub::ui::window_size(atom_getfloat(av)),
                      zub::ui::window_size(atom_getfloat(av + 1))),
           0;
  if (name == "rect" && ac >= 4)
    return w->setBounds(zub::ui::window_coord(atom_getfloat(av)),
                        zub::ui::window_coord(atom_getfloat(av + 1)),
                        zub::ui::window_size(atom_getfloat(av + 2)),
                        zub::ui::window_size(atom_getfloat(av + 3))),
           0;
  return -1;
}

// What jwind_initclass needs to create one attribute.
struct AttrRow {
  const char* name;
  const char* type;
  long flags;
};
// Each row is registered with the same getter and setter, which choose by name, so a new row needs
// a branch there too. The rows that carry a flag have no branch in jwind_attr_set.
constexpr AttrRow kAttrs[] = {
    {"refcount", "long", 0},
    {"active", "char", 0},
    {"hashorizscroll", "char", 0},
    {"hasvertscroll", "char", 0},
    {"hasgrow", "char", 0},
    {"hastitlebar", "char", 0},
    {"haszoom", "char", 0},
    {"hasminimize", "char", 0},
    {"hasclose", "char", 0},
    {"ishud", "char", 0},
    {"floating", "char", 0},
    {"fullscreen", "char", 0},
    {"zoomed", "char", 0},
    {"minimized", "char", 0},
    {"size", "float64", 0},
    {"rect", "float64", 0},
    {"visible", "char", 0},
    {"title", "symbol", 0},
    {"dirty", "char", 0},
    {"listwindow", "char", 0},
    {"filepath", "symbol", ATTRFLAG_USER_NOSET},
    {"assoc", "object", ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET},
    {"commandtarget", "object", 0},
    {"next", "object", ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET},
    {"prev", "object", ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET},
    {"hasmenu", "char", 0},
    {"reallyhasmenu", "char", ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET},
};

}  // namespace

namespace {

// A view's window object: a document window is made with its owner alone (its constructor
// takes no typed arguments); other window classes by name with the view's atoms.
object* jwind_window_new(symbol* classname, long argc, atom* argv) {
  if (!classname) return nullptr;
  if (classname == gensym("jwind")) {
    // The first atom has to be the owner object; without it no window is made.
    if (argc < 1 || !argv || argv[0].type != ATYPE_OBJECT) return nullptr;
    return static_cast<object*>(object_new(gensym("nobox"), classname, argv[0].value.w_obj));
  }
  return static_cast<object*>(object_new_typed(gensym("nobox"), classname, argc, argv));
}

}  // namespace

void jwind_initclass() {
  static std::once_flag once;
  // Repeated calls, from any thread, register the class once.
  std::call_once(once, [] {
    // Gives the views their way to create windows without depending on this class directly.
    zub::ui::view_parts().window_new = &jwind_window_new;
    using zub::add_direct;
    using zub::to_method;
    zubclass* c = class_new("jwind", to_method(&jwind_new), to_method(&jwind_free),
                            long(sizeof(t_jwind)), nullptr, ATYPE_CANT, 0);
    // Tells the class system where in the structure its extra object data is kept.
    class_obexoffset_set(c, long(offsetof(t_jwind, obex)));
    for (const AttrRow& row : kAttrs)
      class_addattr(c, attribute_new(row.name, gensym(row.type), row.flags,
                                     to_method(&jwind_attr_get), to_method(&jwind_attr_set)));
    // These handlers receive the message name and a list of atoms, so they can be sent with any
    // arguments; those added with add_direct take fixed, typed ones.
    auto gimme = [c](method m, const char* name) { class_addmethod(c, m, name, ATYPE_GIMME, 0); };
    gimme(to_method(&m_close), "close");
    gimme(to_method(&m_minimize), "minimize");
    gimme(to_method(&m_restore), "restore");
    gimme(to_method(&m_zoomwindow), "zoomwindow");
    gimme(to_method(&m_sendwindowtoback), "sendwindowtoback");
    gimme(to_method(&m_refresh), "refresh");
    gimme(to_method(&m_selectwindow), "selectwindow");
    gimme(to_method(&m_previouswindow), "previouswindow");
    gimme(to_method(&m_nextwindow), "nextwindow");
    gimme(to_method(&m_window), "window");
    add_direct<&m_scrollto>(c, "scrollto");
    add_direct<&m_notify>(c, "notify");
    add_direct<&m_vis>(c, "vis");
    add_direct<&m_invis>(c, "invis");
    add_direct<&m_updatecomponent>(c, "updatecomponent");
    add_direct<&m_getrect>(c, "getrect");
    add_direct<&m_setrect>(c, "setrect");
    // Two names for the same act: both add a reference that "release" takes back.
    add_direct<&m_retain>(c, "imbed");
    add_direct<&m_retain>(c, "retain");
    add_direct<&m_release>(c, "release");
    add_direct<&m_save>(c, "save");
    add_direct<&m_saveas>(c, "saveas");
    add_direct<&m_savewindow>(c, "savewindow");
    add_direct<&m_fullscreen>(c, "fullscreen");
    add_direct<&m_getassoc>(c, "getassoc");
    add_direct<&m_getowner>(c, "getowner");
    add_direct<&m_getwind>(c, "getwind");
    add_direct<&m_getsyswind>(c, "getsyswind");
    add_direct<&m_getcomponentpeer>(c, "getcomponentpeer");
    add_direct<&m_repaint>(c, "repaint");
    add_direct<&m_screentocanvas>(c, "screentocanvas");
    add_direct<&m_canvastoscreen>(c, "canvastoscreen");
    add_direct<&m_moveifoffdisplay>(c, "moveifoffdisplay");
    add_direct<&m_one>(c, "focusonvis");
    add_direct<&m_one>(c, "paintsbackground");
    add_direct<&m_topmost>(c, "topmost");
    add_direct<&m_closeall>(c, "closeall");
    add_direct<&m_withnativehandle>(c, "withnativehandle");
    add_direct<&m_iterate>(c, "iterate");
    add_direct<&m_movetomainscreen>(c, "movetomainscreen");
    add_direct<&m_bringtofront>(c, "bringtofront");
    add_direct<&m_sendtoback>(c, "sendtoback");
    add_direct<&m_sendbehind>(c, "sendbehind");
    add_direct<&m_canclose>(c, "canclose");
    add_direct<&m_reference>(c, "reference");
    add_direct<&m_reference_enable>(c, "reference_enable");
    // The scripting handlers can also be sent directly under their full names, past window_now and
    // its deferral to the main thread.
    add_direct<&jw_flags>(c, "jw_flags");
    add_direct<&jw_title>(c, "jw_title");
    add_direct<&jw_notitle>(c, "jw_notitle");
    add_direct<&jw_menu>(c, "jw_menu");
    add_direct<&jw_nomenu>(c, "jw_nomenu");
    add_direct<&jw_zoom>(c, "jw_zoom");
    add_direct<&jw_size>(c, "jw_size");
    add_direct<&jw_windowrect>(c, "jw_windowrect");
    add_direct<&jw_constrain>(c, "jw_constrain");
    add_direct<&jw_constraincontent>(c, "jw_constraincontent");
    add_direct<&jw_exec>(c, "jw_exec");
    add_direct<&jw_gettitle>(c, "jw_gettitle");
    add_direct<&jw_getflags>(c, "jw_getflags");
    add_direct<&jw_getsize>(c, "jw_getsize");
    add_direct<&jw_getwindowrect>(c, "jw_getwindowrect");
    add_direct<&jw_getvisiblecanvasrect>(c, "jw_getvisiblecanvasrect");
    // Interns the flag words ahead of their use.
    for (const char* flag :
         {"nogrow", "grow", "nofloat", "float", "notitle", "title", "nozoom", "zoom", "noclose",
          "close", "minimize", "nominimize", "menu", "nomenu", "window", "maximize", "restore",
          "hud", "nohud", "invalidatetoolbar", "processactive"})
      gensym(flag);
    class_register(gensym("nobox"), c);
    // jwind_new allocates from this, so windows can be made from here on.
    g_jwind_class = c;
  });
}
