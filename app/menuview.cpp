/*
 * Presents the program's menus through JUCE and brings the user's choices back as commands. When a
 * bar menu opens, the program object first updates it for the window concerned, `build` then
 * copies the t_jm tree into a PopupMenu, and the chosen id is run for that same window. Keys reach
 * the same commands by way of command_for_key and run_key_command, which also updates the menu
 * before it trusts the enabled state. menuview_wire puts these functions into the service tables,
 * so it has to run before other code relies on them; the dialogs are added only when a display
 * exists.
 */
#include "app/menuview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "app/hooks.h"
#include "app/interface.h"
#include "app/jmenu.h"
#include "app/jmenu_internal.h"
#include "app/prefservices.h"
#include "app/program.h"
#include "app/quit.h"
#include "app/sysmenu.h"
#include "graphics/gui/input.h"
#include "graphics/gui/services.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "platform/cocoautils.h"
#include "platform/display.h"
#include "ui/windows/jwind.h"
#include "ui/windows/services.h"
#include "ui/windows/toplevelwindow.h"

namespace zub::menus {

namespace {

object* live_in_view(void* x) { return x && object_valid(x) ? static_cast<object*>(x) : nullptr; }

// Texts of menu items as the toolkit holds them, one per interned symbol.
const juce::String& text_of(symbol* s) {
  // Entries are never removed, and an unordered_map does not move its elements when it grows, so
  // the returned reference stays good while other texts are added.
  static std::unordered_map<symbol*, juce::String> cache;
  auto it = cache.find(s);
  if (it == cache.end()) it = cache.emplace(s, juce::String::fromUTF8(s->name)).first;
  return it->second;
}

const juce::String& key_text(long id, const KeyDef& k) {
  static std::unordered_map<long, std::pair<KeyDef, juce::String>> cache;
  auto& slot = cache[id];
  // The description is made again when the id's key definition differs from the cached one. The
  // test for an empty string covers the first use, when the slot has just been created.
  if (slot.second.isEmpty() || slot.first.kind != k.kind || slot.first.key != k.key ||
      slot.first.modifiers != k.modifiers || slot.first.fkey != k.fkey)
    slot = {k, juce::String::fromUTF8(key_description(k).c_str())};
  return slot.second;
}

void build(juce::PopupMenu& out, t_jm* menu, bool forpopup, int depth, int* spare) {
  // The depth limit ends the recursion for menus nested in a circle.
  if (!menu || !menu->items || depth > 32) return;
  const MenuBar* bar = current_bar_if_any();
  for (t_jm* item : *menu->items) {
    // The submenu test comes first, so an item with a valid submenu opens it whatever its other
    // flags say. If the submenu is no longer a valid object, the item is treated as one of the
    // kinds below.
    if (item->submenu && live_in_view(item->submenu)) {
      juce::PopupMenu sub;
      build(sub, item->submenu, forpopup, depth + 1, spare);
      out.addSubMenu(text_of(item->text), sub, item->enabled != 0, juce::Image(),
                     item->checked != 0);
    } else if (item->separator) {
      out.addSeparator();
    } else if (item->header) {
      out.addSectionHeader(text_of(item->text));
    } else {
      juce::PopupMenu::Item entry(text_of(item->text));
      // JUCE uses 0 for "nothing chosen", so items without a command id get numbers counted up
      // from the caller's start: with 3000, the first two get 3000 and 3001. The counter is shared
      // with the submenus, which keeps these numbers distinct across the whole tree.
      entry.itemID = item->cmdid != 0 ? item->cmdid : (*spare)++;
      entry.isEnabled = item->enabled != 0;
      entry.isTicked = item->checked != 0;
      // Key descriptions are given in bar menus and left out of pop-ups. They are text only: the
      // key itself is handled by MenuKeys.
      if (!forpopup && bar && item->cmdid != 0)
        if (const KeyDef* k = bar->key(item->cmdid)) entry.shortcutKeyDescription = key_text(item->cmdid, *k);
      out.addItem(std::move(entry));
    }
  }
}

// The document window under the mouse (the bar that opens a menu is the one of that window).
object* window_under_mouse() {
  juce::Desktop& d = juce::Desktop::getInstance();
  const juce::Point<int> at = d.getMainMouseSource().getScreenPosition().roundToInt();
  juce::Component* c = d.findComponentAt(at);
  // The result is null when the mouse is over nothing or over some other kind of window;
  // getMenuForIndex then falls back to the front window.
  auto* w = dynamic_cast<ui::ZubTopLevelWindow*>(c ? c->getTopLevelComponent() : nullptr);
  return w ? &w->windowObject()->ob : nullptr;
}

object* front_window() {
  zubprogram* p = zub_program();
  return p ? live_in_view(p->activewindow) : nullptr;
}

// The program object brings a menu up to date for a window.
void update_menu_for(t_jm* menu, object* window) {
  object* program = live_in_view(gensym("zub")->thing);
  if (!program || !menu) return;
  Tables& t = tables();
  // The target window is set for the length of the message, so whatever answers "updatemenu" can
  // ask jmenu_gettargetwind which window the menu is for. The earlier value is put back because an
  // update can happen while a command is running.
  object* saved = t.target_window;
  t.target_window = window;
  object_method(program, gensym("updatemenu"), menu);
  t.target_window = saved;
}

// ---- the menu bar model ----

class ZubMenuModel final : public juce::MenuBarModel, public juce::ApplicationCommandTarget {
 public:
  explicit ZubMenuModel(MenuBar* bar) : bar_(bar) { commands_.setFirstCommandTarget(this); }
  // The command manager holds a plain pointer to this object, so it is cleared before the object
  // goes.
  ~ZubMenuModel() override { commands_.setFirstCommandTarget(nullptr); }

  MenuBar* bar() const { return bar_; }

  juce::StringArray getMenuBarNames() override {
    juce::StringArray names;
    for (t_jm* m : bar_->shown())
      names.add(m == bar_->application_menu() ? juce::String("Zub") : text_of(m->text));
    return names;
  }

  juce::PopupMenu getMenuForIndex(int index, const juce::String&) override {
    // The index counts the shown menus in the order getMenuBarNames listed them, so both must read
    // the same list; one that no longer fits gives an empty menu.
    const std::vector<t_jm*> menus = bar_->shown();
    if (index < 0 || size_t(index) >= menus.size()) return {};
    object* window = window_under_mouse();
    if (!window) window = front_window();
    // The window is remembered because by the time an item is chosen the mouse is over the open
    // menu, and may no longer be over the window.
    target_ = window;
    update_menu_for(menus[size_t(index)], window);
    int spare = 3000;
    juce::PopupMenu made;
    build(made, menus[size_t(index)], false, 0, &spare);
    if (built_.size() <= size_t(index)) built_.resize(size_t(index) + 1);
    built_[size_t(index)] = made;
    return made;
  }

  void menuItemSelected(int id, int) override {
    // The window may have been closed while the menu was open, so it is validated again before the
    // command runs for it.
    object* window = live_in_view(target_);
    if (!window) window = front_window();
    interface_process(id, window);
  }

  void menuBarActivated(bool active) override {
    if (!active) zub::hook(&MenuClueServices::show)(nullptr);
  }

  // The commands are listed for the toolkit; they run through menuItemSelected and the keys.
  juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
  void getAllCommands(juce::Array<juce::CommandID>& ids) override {
    for (long id : bar_->commands()) ids.add(juce::CommandID(id));
  }
  void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override {
    info.setInfo("a command", "useful", "action", 0);
    (void)id;
  }
  bool perform(const InvocationInfo&) override { return false; }

 private:
  MenuBar* bar_;
  std::vector<juce::PopupMenu> built_;
  juce::ApplicationCommandManager commands_;
  object* target_ = nullptr;
};

std::unique_ptr<ZubMenuModel> g_model;
bool g_installed = false;

// ---- the keys ----

class MenuKeys final : public juce::KeyListener {
 public:
  bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override {
    MenuBar* bar = current_bar_if_any();
    if (!bar || !g_installed) return false;
    // The super key is read from the platform separately, because JUCE's ModifierKeys has no query
    // for it.
    const bool superdown = (gui::refresh_platform_keys() & gui::kModControl) != 0;
    const long id = command_for_key(*bar, key, superdown);
    if (id == 0) return false;
    auto* w = dynamic_cast<ui::ZubTopLevelWindow*>(origin ? origin->getTopLevelComponent()
                                                          : nullptr);
    // The command runs for the window where the key was pressed, or for the front window if that
    // is not a document window. True tells JUCE that the key was used; false lets it travel on.
    return run_key_command(id, w ? &w->windowObject()->ob : front_window());
  }
};

MenuKeys& menu_keys() {
  static MenuKeys k;
  return k;
}

// ---- the hooks ----

void bar_installed(MenuBar* bar) {
  // A model serves one bar for its whole life: installing the same bar again keeps the model,
  // another bar gets a new one.
  if (!g_model || g_model->bar() != bar) g_model = std::make_unique<ZubMenuModel>(bar);
  g_installed = true;
  for (ui::ZubTopLevelWindow* w : ui::document_windows()) w->updateMenuBar();
  g_model->menuItemsChanged();
}

void bar_removed(MenuBar* bar) {
  if (!g_model || g_model->bar() != bar) return;
  // The order matters: once the flag is off, window_menubar answers null, so windows refreshed in
  // the loop can no longer be given the model, which is freed after that.
  g_installed = false;
  for (ui::ZubTopLevelWindow* w : ui::document_windows()) w->updateMenuBar();
  g_model.reset();
}

long popup(t_jm* menu, object*, long* position) {
  if (position) *position = 0;
  // showMenu blocks in a nested message loop, so without a display or away from the message thread
  // the answer is 0, as if nothing had been chosen.
  if (!menu || !platform::display_exists() ||
      !juce::MessageManager::getInstance()->isThisTheMessageThread())
    return 0;
  int spare = 3000;
  juce::PopupMenu made;
  build(made, menu, true, 0, &spare);
  // Shown at the mouse, where the click that asked for it happened.
  const int chosen = made.showMenu(juce::PopupMenu::Options().withMousePosition());
  if (chosen == 0) return 0;
  // The position counts from 1 in the top-level menu, so its third item gives 3. It stays 0 for a
  // choice inside a submenu whose id has no match at the top, and for an item without a command
  // id, whose spare number matches no `cmdid`.
  if (position && menu->items)
    for (size_t i = 0; i < menu->items->size(); ++i)
      if ((*menu->items)[i]->cmdid == chosen) *position = long(i + 1);
  return chosen;
}

juce::MenuBarModel* window_menubar() { return g_installed ? g_model.get() : nullptr; }
juce::KeyListener* window_keys() { return &menu_keys(); }

void gui_gettext(object* sysmenu, long item, char* text) {
  sysmenu_gettext(reinterpret_cast<t_jm*>(sysmenu), item, text);
}
void gui_getcheck(object* sysmenu, long item, int16_t* mark) {
  sysmenu_getcheck(reinterpret_cast<t_jm*>(sysmenu), item, mark);
}

// ---- alerts and panels ----

int16_t advise(void* view, const char* message, const char* informative, const char* b1,
               const char* b2, const char* b3, bool e1, bool e2, bool e3) {
  return cocoa_utils_advise_modal(view, message, informative, b1, b2, b3, e1, e2, e3);
}

int32_t window_advise(object* window, const char* message, const char* explanation,
                      const char* b1, const char* b2, const char* b3) {
  return wind_advise_explain(window, message, explanation, b1, b2, b3);
}

int16_t panel_getfile(char* name, int16_t* path, uint32_t* type, const uint32_t* types, long count,
                      int16_t folder, const char* message, const char* prompt) {
  const char* title = prompt && prompt[0] ? prompt : message;
  // A negative count means no type filter: the dialog then gets a null list and a count of 0.
  return cocoa_utils_openfiledialog(title, folder, name, path, type, count < 0 ? nullptr : types,
                                    count < 0 ? 0 : count, 0);
}

int16_t panel_savefile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                       long count, int16_t folder, const char* defaultname, const char*,
                       const char*, long) {
  return cocoa_utils_savedialog(nullptr, name, path, type, types, count, folder, defaultname)
             ? 1
             : 0;
}

int16_t panel_choosefolder(int16_t* path, int16_t folder) {
  // The dialog call takes a name buffer, but only the path goes back to the caller.
  char name[MAX_PATH_CHARS];
  return cocoa_utils_openfiledialog(nullptr, folder, name, path, nullptr, nullptr, 0, 1);
}

// Files, folders and several of them, with no type list and an empty title.
int16_t panel_choosefilesandfolders(int16_t folder, linklist** list) {
  return cocoa_utils_openmultiplefiledialog("", folder, list, 0, nullptr, 0, 7);
}

long panel_textdialog(const char* prompt, const char* deftext, char** out) {
  return cocoa_utils_textdialog(prompt, deftext, 0, out);
}

bool text_dialog(const char* title, const char* proposed, char* out, size_t size) {
  char* entered = nullptr;
  // A cancelled dialog, or one that leaves no text, returns false and does not touch `out`.
  if (!cocoa_utils_textdialog(title, proposed, 0, &entered) || !entered) return false;
  // A longer text is cut to size - 1 characters and still terminated. The entered string belongs
  // to this function, which frees it after the copy.
  if (out && size) std::snprintf(out, size, "%s", entered);
  sysmem_freeptr(entered);
  return true;
}

// Asked at every pass of the queue: X is asked only while the toolkit saw Ctrl go down.
bool cmd_period() {
  if (!juce::ModifierKeys::currentModifiers.isCtrlDown()) return false;
  return cocoa_utils_cmdperioddown() != 0;
}

void notify_active(long active) { jwind_notifyprocessactive(active); }

object* top_window() { return reinterpret_cast<object*>(jwind_gettopwindow()); }
bool option_down() { return cocoa_utils_optiondown() != 0; }
void bring_all_to_front() {
  // Hidden windows are passed over, and the false argument raises a window without giving it the
  // keyboard focus.
  for (ui::ZubTopLevelWindow* w : ui::document_windows())
    if (w->isVisible()) w->toFront(false);
}

void clear_target(object* window) { jmenu_cleartargetwind(window); }

}  // namespace

juce::PopupMenu jm_jucemenu(t_jm* menu, bool forpopup) {
  int spare = 3000;
  juce::PopupMenu made;
  // The menu is built as it stands: the program object is not asked to update it here.
  build(made, menu, forpopup, 0, &spare);
  return made;
}

long command_for_key(const MenuBar& bar, const juce::KeyPress& key, bool superdown) {
  const juce::ModifierKeys m = key.getModifiers();
  const int code = key.getKeyCode();
  // Letter codes may arrive in upper case, while the comparison below is with a lower-case key:
  // 'S' (83) becomes 115. Codes from 256 up are special keys and stay as they are.
  const int lower = code < 256 ? int(juce::CharacterFunctions::toLowerCase(juce::juce_wchar(code)))
                               : code;
  for (const auto& [id, k] : bar.keys()) {
    const bool shift = (k.modifiers & 1) != 0, alt = (k.modifiers & 2) != 0,
               super = (k.modifiers & 4) != 0;
    // Modifiers have to match exactly, so Ctrl+Shift+S does not trigger a command defined as
    // Ctrl+S.
    if (m.isShiftDown() != shift || m.isAltDown() != alt || superdown != super) continue;
    if (k.kind == 2) {
      // Function keys count from 1, so an `fkey` of 5 is F1Key + 4. They match only without Ctrl,
      // whereas the other keys below require it.
      if (m.isCtrlDown() || code != juce::KeyPress::F1Key + k.fkey - 1) continue;
      return id;
    }
    if (!m.isCtrlDown()) continue;
    // A key value of 9 stands for both backspace and delete, and is settled here so that it is
    // never compared with the key code itself.
    if (k.key == 9) {
      if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) return id;
      continue;
    }
    if (lower == k.key) return id;
  }
  return 0;
}

bool run_key_command(long id, object* window) {
  t_jmenuitem* item = jmenuitem_fromid(id);
  if (!item) return false;
  // The item's menu (and the menu bar menu above it) is brought up to date for this window.
  t_jmenu* menu = item->menu;
  if (menu) update_menu_for(reinterpret_cast<t_jm*>(menu->sysmenu), window);
  // The flag is read after the update, which may just have changed it. For a disabled item the key
  // counts as unused and goes on to other listeners.
  if (!item->enabled) return false;
  return jmenu_process(id, window) == 0;
}

void menuview_wire() {
  MenuViewServices& v = menu_view_services();
  v.bar_installed = &bar_installed;
  v.bar_removed = &bar_removed;
  v.popup = &popup;
  ui::WindowServices& w = ui::window_services();
  w.menubar = &window_menubar;
  w.keylistener = &window_keys;
  w.menubar_process = &interface_menubar_process;
  w.cleartargetwind = &clear_target;
  gui::GuiServices& g = gui::gui_services();
  g.sysmenu_gettext = &gui_gettext;
  g.sysmenu_getcheck = &gui_getcheck;
  InterfaceServices& i = interface_services();
  i.topwindow = &top_window;
  i.inside_titleset = &ui::jwind_inside_titleset;
  i.optiondown = &option_down;
  i.minimizeall = &cocoa_utils_miniaturizeall;
  i.bringalltofront = &bring_all_to_front;
  platform::panel_services().editmenuoverride = &interface_editmenuoverride_enable;
  ShellHooks& h = shell_hooks();
  h.jwind_notifyprocessactive = &notify_active;
  h.jwind_close_temporaries = &jwind_close_temporaries;
  app_services().cmd_period_down = &cmd_period;
  if (!platform::display_exists()) return;
  // With a display, questions and panels are shown.
  h.advise = &advise;
  app_services().wind_advise_explain = &window_advise;
  DialogServices& d = dialog_services();
  d.getfile = &panel_getfile;
  d.savefile = &panel_savefile;
  d.choosefolder = &panel_choosefolder;
  d.choosefilesandfolders = &panel_choosefilesandfolders;
  d.textdialog = &panel_textdialog;
  pref_services().textdialog = &text_dialog;
}

}  // namespace zub::menus
