// Running menu items, the enable, check and label cycle, toolbar items and command clues.
#include <cstring>

#include "app/jmenu_internal.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "kernel/system/post.h"

namespace zub::menus {

namespace {

// The symbols are interned once, when run_syms is first called, so a command's target can then be
// tested by comparing pointers instead of names.
struct RunSymbols {
  symbol* owner = gensym("owner");
  symbol* window = gensym("window");
  symbol* getassoc = gensym("getassoc");
  symbol* updatecommand = gensym("updatecommand");
  symbol* optionsdirty = gensym("optionsdirty");
  symbol* zub = gensym("zub");
};
const RunSymbols& run_syms() {
  static const RunSymbols s;
  return s;
}

// Turns both null and a pointer that object_valid rejects into null, so callers need a single test
// before they send a message.
object* live(void* x) { return x && object_valid(x) ? static_cast<object*>(x) : nullptr; }

// The window's associated object ("getassoc"), or null.
object* assoc_of(object* window) {
  if (!live(window)) return nullptr;
  return live(object_method(window, run_syms().getassoc));
}

// The window commands are run for, kept around one command and put back after it.
class TargetWindow {
 public:
  // The earlier window is saved rather than assumed null, so a command run from inside another
  // command gives the outer one its window back. The destructor does this on whichever path the
  // caller returns.
  explicit TargetWindow(object* window) : saved_(tables().target_window) {
    tables().target_window = window;
  }
  ~TargetWindow() { tables().target_window = saved_; }

 private:
  object* saved_;
};

// Every item of the command, in the menus that list it and those it enumerates into.
template <class F>
void each_item_of(t_jcommand* c, F&& f) {
  // Either list may be null. A menu found in both lists would have its items visited twice, so `f`
  // must do no harm when repeated; the callers here write fixed values.
  for (std::vector<t_jmenu*>* list : {c->refs, c->enums}) {
    if (!list) continue;
    for (t_jmenu* menu : *list)
      for (t_jmenuitem* item : items_of(menu))
        if (item->command == c && item->kind != JMENUITEM_KIND_SEPARATOR) f(item);
  }
}

void set_enabled(t_jmenuitem* item, long on) {
  // The item keeps its own flag, reduced to 0 or 1, because it may have no platform item yet; when
  // there is one, both must agree.
  item->enabled = on != 0;
  if (t_jm* p = platform_item(item)) p->enabled = item->enabled;
}

void set_text(t_jmenuitem* item, symbol* text) {
  if (t_jm* p = platform_item(item)) p->text = text;
}

// The enable answer for one item (-1: leave it), as jmenu_update asks it.
long item_answer(t_jmenuitem* item, t_jmenu* menu, object* target) {
  t_jcommand* c = item->command;
  const RunSymbols& s = run_syms();
  if (item->kind == JMENUITEM_KIND_COMMAND) {
    if (!c || (menu->flags & JMENU_FLAG_ENUMERATED)) return -1;
    // A text set by jmenu_command_settext lasts until this point, where the command's label
    // returns. The label is restored and the flag cleared before the receiver is asked, so a text
    // that the receiver sets while answering stays on show until the next update.
    if (item->textchanged) {
      set_text(item, c->label);
      item->textchanged = 0;
    }
    // For "owner" the object asked is the target handed to jmenu_update; otherwise it is whatever
    // the target symbol is bound to at this moment.
    object* receiver = c->target == s.owner ? target : live(c->target->thing);
    return ask_enable(receiver, c->message);
  }
  if (item->kind != JMENUITEM_KIND_SUBMENU) return -1;
  // A submenu's own command decides first. Without one for "owner", the menu's enabler is tried,
  // and a menu with no enabler has its items updated instead.
  if (c && c->target == s.owner && target) return ask_enable(target, c->message);
  t_jmenu* sub = item->submenu;
  if (!sub) return -1;
  if (!sub->enabler->name[0]) {
    // The test keeps a menu that contains itself from recursing on itself. The answer is -1
    // because updating the inner items says nothing about the item that opens them.
    if (sub != menu) jmenu_update(sub, target);
    return -1;
  }
  t_jcommand* enabler = jcommand_lookup(sub->enabler);
  if (enabler && enabler->target == s.owner && target) return ask_enable(target, enabler->message);
  return -1;
}

}  // namespace

long ask_enable(object* receiver, symbol* message) {
  if (!live(receiver)) return -1;
  // The method is looked up before anything is sent, so an object without "updatecommand" gives
  // -1, which leaves the item as it was, and not 0, which would disable it.
  method m = zgetfn(receiver, run_syms().updatecommand);
  if (!m) return -1;
  // The receiver gets a place to report a check state, but the value is dropped here: the return
  // value alone is the answer.
  long check = 0;
  return long(reinterpret_cast<intptr_t>(
      object_method(receiver, run_syms().updatecommand, message, &check)));
}

// Sends a command's message. Commands that a class registers as commands answer through a
// returned atom, which typedmess has no place for: they go through the typed call.
void send_command(object* receiver, symbol* message, long argc, atom* argv) {
  // The result starts as the integer 0, so it is a well-formed atom even if the method never
  // writes to it.
  atom rv;
  atom_setlong(&rv, 0);
  object_method_typed(receiver, message, argc, argv, &rv);
}

object* receiver_for(t_jcommand* command, object* window) {
  if (!command) return nullptr;
  const RunSymbols& s = run_syms();
  if (command->target == s.window) return live(window);
  // With no window an "owner" command does not stop here: it falls through to the object bound to
  // the symbol "owner", if there is a valid one.
  if (command->target == s.owner && window) return assoc_of(window);
  return live(command->target->thing);
}

}  // namespace zub::menus

using namespace zub::menus;

// ---- Exported: running ----

long jmenu_process(long id, object* window) {
  // An item's command is the one its id was registered with: one table lookup serves both.
  t_jmenuitem* item = jmenuitem_fromid(id);
  // Ids that belong to no menu item are still tried as command ids, so a command can run without
  // an item; `item` is then null in the call below.
  t_jcommand* c = item && item->command ? item->command : jcommand_fromid(id);
  if (!c) return -1;
  // The event context has to enclose the whole run and be ended after it. The result of
  // jmenuitem_process is not passed on: 0 means that a command was found for the id, even if it
  // had no receiver.
  eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_COMMAND, 0, window);
  jmenuitem_process(c, item, id, window);
  eventcontext_end();
  return 0;
}

long jmenu_processitem(t_jmenu* menu, long position, object* window) {
  t_jmenuitem* item = item_at(menu, position);
  if (!item || !item->command) return -1;
  // The id sent is 0 and no event context is opened. Unlike jmenu_process, this passes on the -1
  // for a command without a receiver.
  return jmenuitem_process(item->command, item, 0, window);
}

long jmenuitem_process(t_jcommand* command, t_jmenuitem* item, long id, object* window) {
  if (!command) return -1;
  // The text the item shows (texts are symbols: compared and sent as they are).
  const t_jm* shown = platform_item(item);
  // The empty symbol stands in for a missing text, so the comparison and the atom below never
  // handle null.
  symbol* text = shown && shown->text ? shown->text : gensym("");
  object* receiver = receiver_for(command, window);
  if (!receiver) return -1;
  TargetWindow during(window);
  atom argv[4];
  // A toggle run without an item, as from a toolbar click, also comes here: there is no check mark
  // to reverse, so it gets its id as argument instead of a state.
  if (!(command->flags & JCOMMAND_FLAG_TOGGLE) || !item) {
    if (!command->enummsg->name[0]) {
      symbol* message = command->message;
      // The text on show decides the direction. After jmenu_command_invert has put the inverse
      // label on the item, choosing it sends the inverse message; with the normal label it sends
      // the normal one. Both inverse fields must be non-empty.
      if (command->invmsg->name[0] && command->invlabel->name[0] &&
          text == command->invlabel)
        message = command->invmsg;
      atom_setlong(argv, int32_t(id));
      send_command(receiver, message, 1, argv);
    } else {
      long argc = 0;
      atom_setsym(argv + argc++, text);
      atom_setlong(argv + argc++, int32_t(id));
      // The optional argument shifts the last one: without it the list is text, id, data (3
      // atoms), with it text, id, extra, data (4), which just fills `argv`.
      if (command->extra) atom_setsym(argv + argc++, command->extra);
      atom_setlong(argv + argc++, int32_t(item ? item->data : 0));
      send_command(receiver, command->message, argc, argv);
    }
    return 0;
  }
  t_jm* p = platform_item(item);
  // The state sent is the opposite of the mark shown: checked gives 0, unchecked or no platform
  // item gives 1. The mark itself is not changed here; jmenu_command_setstate does that.
  const int32_t state = p && p->checked ? 0 : 1;
  atom_setlong(argv, state);
  send_command(receiver, command->message, 1, argv);
  // This follows the command, so the program hears of changed options after the receiver has
  // handled the new state.
  if (!(command->flags & JCOMMAND_FLAG_NOOPTIONSDIRTY))
    if (void* program = gensym("zub")->thing; program && zub::object_valid(program))
      typedmess(program, gensym("optionsdirty"), 0, nullptr);
  return 0;
}

object* jmenu_gettargetwind(void) { return tables().target_window; }

void jmenu_cleartargetwind(object* window) {
  Tables& t = tables();
  // The comparison leaves the target alone when it belongs to a different window.
  if (t.target_window == window) t.target_window = nullptr;
}

// ---- Exported: state ----

void jmenu_update(t_jmenu* menu, object* target) {
  if (!menu) return;
  // While a popup target is set it replaces the caller's target, also in the nested calls that
  // item_answer makes for submenus.
  if (object* popup = tables().popup_target) target = popup;
  for (t_jmenuitem* item : items_of(menu)) {
    if (item->kind == JMENUITEM_KIND_SEPARATOR) continue;
    const long answer = item_answer(item, menu, target);
    // At -1 the item keeps its earlier enabled state; any other answer is reduced to 0 or 1, so 5
    // enables just as 1 does.
    if (answer != -1) {
      item->enabled = answer != 0;
      if (t_jm* p = platform_item(item)) p->enabled = item->enabled;
    }
  }
}

long jcommand_getenable(t_jcommand* command, object* owner) {
  if (!command) return -1;
  static symbol* const s_owner = gensym("owner");
  // The bound object is passed on unchecked, because ask_enable validates its receiver and answers
  // -1 for null.
  object* receiver = command->target == s_owner ? owner : static_cast<object*>(command->target->thing);
  return ask_enable(receiver, command->message);
}

long jmenu_command_enable(symbol* message, long on) {
  t_jcommand* c = jcommand_lookup(message);
  if (!c) return -1;
  jcommand_enable(c, on);
  return 0;
}

void jcommand_enable(t_jcommand* command, long on) {
  if (!command) return;
  // The setting holds until jmenu_update gets an answer other than -1 for the item, which then
  // overwrites it.
  each_item_of(command, [on](t_jmenuitem* item) { set_enabled(item, on); });
}

void jmenu_command_enableall_fortarget(symbol* target, long on) {
  for (auto& [message, command] : tables().commands)
    if (command->target == target) jcommand_enable(command, on);
}

long jmenu_command_settext(symbol* message, const char* text) {
  t_jcommand* c = jcommand_lookup(message);
  if (!c) return -1;
  symbol* s = gensym(text ? text : "");
  each_item_of(c, [s](t_jmenuitem* item) {
    set_text(item, s);
    // Marks the text as temporary: the next update of a plain command item puts the command's
    // label back.
    item->textchanged = 1;
  });
  return 0;
}

long jmenu_command_setstate(symbol* message, long state) {
  t_jcommand* c = jcommand_lookup(message);
  if (!c) return -1;
  // The state is kept on the command as well as in the marks, so jmenu_command_getstate and the
  // toolbar status can read it even when no item shows the command.
  c->state = int32_t(state);
  each_item_of(c, [state](t_jmenuitem* item) {
    if (t_jm* p = platform_item(item)) p->checked = state != 0;
  });
  return 0;
}

long jmenu_command_getstate(symbol* message, long* state) {
  t_jcommand* c = jcommand_lookup(message);
  if (!c) return -1;
  if (state) *state = c->state;
  return 0;
}

long jmenu_command_invert(symbol* message, long inverse) {
  t_jcommand* c = jcommand_lookup(message);
  if (!c) return -1;
  // Going through the text setter makes the inverse label temporary too, and the interned text is
  // the same symbol that jmenuitem_process compares with the inverse label.
  return jmenu_command_settext(message, inverse ? c->invlabel->name : c->label->name);
}

void jmenu_checkitem(t_jmenu* menu, long position, long on) {
  if (t_jm* p = platform_item(item_at(menu, position))) p->checked = on != 0;
}

void jmenu_enableitem(t_jmenu* menu, long position, long on) {
  if (t_jmenuitem* item = item_at(menu, position); item && item->kind != JMENUITEM_KIND_SEPARATOR)
    set_enabled(item, on);
}

void jmenu_markitem(t_jmenu*, long, long) {}

// ---- Exported: toolbars ----

void jtoolbar_funall(t_jtoolbar* toolbar, method fn, void* arg) {
  if (!toolbar || !fn) return;
  // The loop runs over a copy of the list, so `fn` may add or remove toolbar entries without
  // upsetting the iteration.
  const std::vector<t_jtoolbaritem*> items = *toolbar->items;
  for (t_jtoolbaritem* item : items) zub::invoke<void*>(fn, static_cast<void*>(item), arg);
}

symbol* jtoolbaritem_getname(t_jtoolbaritem* item) {
  if (!item) return gensym("");
  // An item with a menu goes by the menu's default command when there is one, and by its own name
  // otherwise.
  if (item->menu && item->menu->defaultcommand) return item->menu->defaultcommand;
  return item->name;
}

symbol* jtoolbaritem_getlabel(t_jtoolbaritem* item) {
  if (item) {
    if (item->menu) return item->menu->label;
    if (item->command) return item->command->label;
    if (item->control && item->control->label) return item->control->label;
  }
  return gensym("");
}

void jtoolbaritem_processclick(t_jtoolbaritem* item, object* window, object* owner,
                               long menuclick, long x, long y) {
  if (!item) return;
  if (menuclick && item->menu) {
    // The menu is invalidated for the owner before it is shown. A menu flagged against popping up
    // still gets this step, and the click ends here without running the item's command.
    jmenu_invalidate(item->menu, owner);
    if (!(item->menu->flags & JMENU_FLAG_NOPOPUP))
      jmenu_popup(item->menu, window, x, y, jtoolbaritem_getname(item));
    return;
  }
  if (!item->command) {
    post("click, but no command object!");
    return;
  }
  jmenuitem_process(item->command, nullptr, item->command->id, window);
}

void jtoolbaritem_getstatus(t_jtoolbaritem* item, object* window, long* checked, long* enabled) {
  if (!item) return;
  t_jcommand* c = item->command;
  if (!c && item->control) {
    t_jcontrol* control = item->control;
    // The enabler is looked up by name at first need and then kept in the control. A failed lookup
    // leaves null, so the next call tries again.
    if (!control->enablercommand && control->enabler->name[0])
      control->enablercommand = jcommand_lookup(control->enabler);
    c = control->enablercommand;
  }
  if (!c) return;
  const long answer = jcommand_getenable(c, window ? assoc_of(window) : nullptr);
  // Without a command or an answer, the caller's values stay untouched, so they must be
  // initialised before the call.
  if (enabled && answer != -1) *enabled = answer;
  if (checked) *checked = c->state;
}

// ---- Exported: clues ----

void jmenu_showcmdclue(long id) { jcommand_showclue(jcommand_fromid(id), nullptr); }

void jcommand_showclue(t_jcommand* command, const char* text) {
  auto show = zub::hook(&MenuClueServices::show);
  if (!command) {
    show(nullptr);
    return;
  }
  symbol* name = command->cluename->name[0] ? command->cluename : command->message;
  const char* found = nullptr;
  // A failed lookup shows null even if the caller gave a text. That text, and after it the
  // translated label, serves only when the lookup succeeds with an empty clue.
  if (!zub::hook(&MenuClueServices::lookup)(name, &found)) {
    show(nullptr);
    return;
  }
  if (found && found[0])
    show(found);
  else
    show(text ? text : zub::str_tr(command->label->name));
}

namespace zub::menus {

namespace {
// Failing here sends jcommand_showclue down its null path, which the default show ignores, so
// clues do nothing until other services are set.
bool default_clue_lookup(symbol*, const char** text) {
  if (text) *text = nullptr;
  return false;
}
void default_clue_show(const char*) {}
}  // namespace

MenuClueServices& menu_clue_services() { return service_table<MenuClueServices>(); }

}  // namespace zub::menus

namespace zub {

template <>
const menus::MenuClueServices& service_defaults<menus::MenuClueServices>() {
  static const menus::MenuClueServices s{.lookup = menus::default_clue_lookup,
                                         .show = menus::default_clue_show};
  return s;
}
template <>
menus::MenuClueServices& service_table<menus::MenuClueServices>() {
  // The working table starts as a copy, so replacing an entry leaves the defaults unchanged.
  static menus::MenuClueServices s = service_defaults<menus::MenuClueServices>();
  return s;
}

}  // namespace zub
