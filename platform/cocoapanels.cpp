// Alerts, the text dialog, the font and colour panels and the open and save panels of the
// platform utilities, made of the toolkit's own components (its alert window, its file
// browser, its colour selector); nothing starts another program.
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "kernel/runtime/linklist.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "platform/cocoautils.h"
#include "platform/display.h"

namespace {

// Each panel entry point that builds a window asks this first. The message manager is looked up
// without creating one, so a run that never started the toolkit does not start it here; by the
// time getInstance is reached, the instance is known to exist.
bool can_show() {
  return zub::platform::display_exists() && juce::MessageManager::getInstanceWithoutCreating() &&
         juce::MessageManager::getInstance()->isThisTheMessageThread();
}

// A null text becomes an empty string, so the callers below can pass optional titles and prompts
// straight through.
juce::String text_of(const char* t) { return juce::String::fromUTF8(t ? t : ""); }

// Copies the UTF-8 bytes with their terminator into sysmem memory, which the receiver of the text
// owns. The result is null when the allocation fails.
char* heap_text(const juce::String& s) {
  const char* utf8 = s.toRawUTF8();
  const size_t n = std::strlen(utf8) + 1;
  auto* copy = static_cast<char*>(sysmem_newptr(n));
  if (copy) std::memcpy(copy, utf8, n);
  return copy;
}

// The program object is looked up afresh at each use and checked for validity, so callers must be
// ready for null before it exists or after it is gone.
object* program() {
  void* p = gensym("zub")->thing;
  return p && zub::object_valid(p) ? static_cast<object*>(p) : nullptr;
}

// While a panel is up, the edit commands stay enabled whatever window is in front.
class EditMenuOverride {
 public:
  // The constructor and destructor pair the two calls, so every way out of a panel function,
  // cancelled or failed, switches the override off again. Create it only after the can_show test,
  // or a panel that never opens would still signal the menus.
  EditMenuOverride() { zub::hook(&zub::platform::PanelServices::editmenuoverride)(1); }
  ~EditMenuOverride() { zub::hook(&zub::platform::PanelServices::editmenuoverride)(0); }
};

// ---- the font panel ----

class FontPanel : public juce::DocumentWindow, private juce::ListBoxModel {
 public:
  FontPanel() : juce::DocumentWindow("Fonts", juce::Colours::lightgrey, closeButton) {
    names_ = juce::Font::findAllTypefaceNames();
    list_.setModel(this);
    size_.setRange(1.0, 400.0, 0.5);
    size_.setValue(12.0, juce::dontSendNotification);
    size_.setSliderStyle(juce::Slider::IncDecButtons);
    // Installed after the first value is set, and that value is set silently, so building the
    // panel reports no font change.
    size_.onValueChange = [this] { chosen(); };
    content_.addAndMakeVisible(list_);
    content_.addAndMakeVisible(size_);
    content_.setSize(260, 360);
    setContentNonOwned(&content_, true);
    // A native title bar is drawn by the window manager; without one running, the toolkit has to
    // draw its own or the window could not be moved or closed.
    setUsingNativeTitleBar(zub::platform::x_window_manager_running());
    setResizable(true, false);
    content_.onResize = [this] {
      auto r = content_.getLocalBounds();
      size_.setBounds(r.removeFromBottom(28).reduced(4));
      list_.setBounds(r);
    };
    // The content got its size before the handler was installed, so the first layout has to be run
    // by hand.
    content_.onResize();
  }

  // Closing only hides the window. The panel object stays, and with it the selected font and size.
  void closeButtonPressed() override { setVisible(false); }

  // Shows a font without reporting it as a choice. The name is stored before the row is selected,
  // so selectedRowsChanged finds the same name and does not call chosen; the slider is set
  // silently for the same reason. Reversing the order would send the change round again through
  // cocoa_utils_fontpanel_handle_change.
  void select(const juce::String& name, double size) {
    selected_ = name;
    size_.setValue(size, juce::dontSendNotification);
    list_.selectRow(names_.indexOf(name), false, true);
  }
  const juce::String& selected() const { return selected_; }
  // Set by cocoa_utils_fontpanel_setselection. The list still shows every typeface; the flag takes
  // effect when one is chosen.
  bool fixedonly = false;
  juce::StringArray& names() { return names_; }

 private:
  struct Content : juce::Component {
    std::function<void()> onResize;
    void resized() override {
      // The first resize happens while the handler is still empty, so it must be tested.
      if (onResize) onResize();
    }
  };

  int getNumRows() override { return names_.size(); }
  void paintListBoxItem(int row, juce::Graphics& g, int w, int h, bool selected) override {
    if (selected) g.fillAll(juce::Colours::lightblue);
    g.setColour(juce::Colours::black);
    g.drawText(names_[row], 4, 0, w - 8, h, juce::Justification::centredLeft);
  }
  void selectedRowsChanged(int row) override {
    // Row -1 means nothing is selected, and a name equal to the current one comes from select
    // rather than from the user.
    if (row >= 0 && names_[row] != selected_) chosen();
  }
  // Both the list and the size slider end here. A size change with no row selected reports
  // nothing, since there is no font to pair it with.
  void chosen() {
    const int row = list_.getSelectedRow();
    if (row < 0) return;
    cocoa_utils_fontpanel_handle_change(names_[row].toRawUTF8(), size_.getValue());
  }

  juce::StringArray names_;
  juce::String selected_;
  Content content_;
  juce::ListBox list_;
  juce::Slider size_;
};

std::unique_ptr<FontPanel> g_fontpanel;
bool g_fontpanel_inited = false;

// Compares the widths of four narrow and four wide letters. In a fixed-pitch font they agree to
// within 0.01 at 12 points, while in a proportional one "WWWW" is clearly wider.
bool is_fixed_pitch(const juce::String& name) {
  const juce::Font f(name, 12.0f, juce::Font::plain);
  return std::abs(f.getStringWidthFloat("iiii") - f.getStringWidthFloat("WWWW")) < 0.01f;
}

// ---- the colour panel ----

class ColourPanel : public juce::DocumentWindow, private juce::ChangeListener {
 public:
  ColourPanel()
      : juce::DocumentWindow("Colors", juce::Colours::lightgrey, closeButton),
        selector_(juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders |
                  juce::ColourSelector::showColourspace | juce::ColourSelector::showAlphaChannel) {
    selector_.setSize(300, 360);
    selector_.addChangeListener(this);
    setContentNonOwned(&selector_, true);
    setUsingNativeTitleBar(zub::platform::x_window_manager_running());
  }
  // The listener is removed while the selector still exists; as a member it is destroyed after
  // this body has run.
  ~ColourPanel() override { selector_.removeChangeListener(this); }

  void closeButtonPressed() override {
    setVisible(false);
    // The receiver is told after the window is hidden, and only if it is still a valid object.
    if (object* r = receiver()) object_method(r, gensym("panelclosing"));
  }

  // Moves the selector to a colour given as red, green, blue and alpha from 0 to 1, without
  // telling the receiver. Both the flag and the silent notification keep a colour set by the
  // program from coming back as a user's choice.
  void set(const double rgba[4]) {
    incolourchange_ = true;
    auto channel = [](double v) {
      // Values are clamped to 0..1 and rounded to a byte: 0.5 gives 127.5 + 0.5 = 128, and 1.0
      // gives 255.5, cut to 255. Infinities and NaN become 0, because converting them to an
      // integer is undefined.
      return uint8_t(std::isfinite(v) ? juce::jlimit(0.0, 1.0, v) * 255.0 + 0.5 : 0.0);
    };
    selector_.setCurrentColour(juce::Colour(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]),
                                            channel(rgba[3])),
                               juce::dontSendNotification);
    incolourchange_ = false;
  }
  void showAlpha(bool show) {
    int flags = juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders |
                juce::ColourSelector::showColourspace;
    if (show) flags |= juce::ColourSelector::showAlphaChannel;
    (void)flags;  // the selector keeps the options it was made with; alpha stays shown
  }
  bool inChange() const { return incolourchange_; }
  // The panel can outlive its receiver and does not own it, so validity is checked at each use
  // rather than once when it is set.
  object* receiver() const {
    return receiver_ && zub::object_valid(receiver_) ? receiver_ : nullptr;
  }
  object* receiver_ = nullptr;

 private:
  // Sends the user's colour to the receiver as four floats from 0 to 1 in the order red, green,
  // blue, alpha.
  void changeListenerCallback(juce::ChangeBroadcaster*) override {
    if (incolourchange_) return;
    object* r = receiver();
    if (!r) return;
    // While the message runs, cocoa_utils_colorpanel_setcolor ignores calls, so a receiver that
    // answers by setting the panel's colour does not move the selector under the user's hand.
    incolourchange_ = true;
    const juce::Colour c = selector_.getCurrentColour();
    atom a[4];
    atom_setfloat(a, c.getFloatRed());
    atom_setfloat(a + 1, c.getFloatGreen());
    atom_setfloat(a + 2, c.getFloatBlue());
    atom_setfloat(a + 3, c.getFloatAlpha());
    typedmess(r, gensym("colorchanged"), 4, a);
    incolourchange_ = false;
  }

  juce::ColourSelector selector_;
  bool incolourchange_ = false;
};

std::unique_ptr<ColourPanel> g_colourpanel;

// ---- file panels ----

juce::File folder_of(int16_t path) {
  // Path id 0 or a failed conversion gives an empty File, which cocoa_utils_savedialog tests for.
  if (path == 0) return {};
  char name[SYSTEM_PATH_CHARS];
  if (path_toabsolutesystempath(path, "", name) != 0) return {};
  return juce::File(juce::String::fromUTF8(name));
}

juce::String pattern_text(const uint32_t* types, long count) {
  // Builds the semicolon-separated wildcard text the file chooser expects: the filters "*.a" and
  // "*.b" become "*.a;*.b". Without types, or when none of them has a suffix, "*" shows every
  // file.
  if (!types || count <= 0) return "*";
  const std::vector<std::string> filters = zub::platform::panel_filters(types, count);
  if (filters.empty()) return "*";
  juce::StringArray parts;
  for (const std::string& f : filters) parts.add(juce::String::fromUTF8(f.c_str()));
  return parts.joinIntoString(";");
}

// A chosen file as a folder id, a name (into `name`, MAX_PATH_CHARS bytes) and a type.
bool split_chosen(const juce::File& f, char* name, int16_t* path, uint32_t* type, bool exists) {
  // Keeps the string alive, because the pointer taken from it below is borrowed.
  const juce::String full = f.getFullPathName();
  const char* utf8 = full.toRawUTF8();
  // Names that do not fit the program's path texts are refused rather than cut.
  if (std::strlen(utf8) >= size_t(MAX_PATH_CHARS) - 1) return false;
  char file[MAX_PATH_CHARS];
  int16_t id = 0;
  // An open panel names something that exists, while a save panel may name a file yet to be made,
  // which needs the other conversion.
  const int16_t err =
      exists ? path_frompathname(utf8, &id, file) : path_frompotentialpathname(utf8, &id, file);
  if (err != 0) return false;
  // The caller's variables are written only from here on, after the path was converted, and each
  // of them may be null.
  if (name) std::snprintf(name, MAX_PATH_CHARS, "%s", file);
  if (path) *path = id;
  if (type) {
    uint32_t t = 0;
    if (f.isDirectory())
      t = zub::fourcc("fold");
    else
      fileformat_type(file, &t);
    *type = t;
  }
  return true;
}

// A question window that takes the keyboard when it shows. Without a window manager nobody
// hands a new window the input focus and asking to be brought to front does nothing, so the
// window asks for the focus itself once the display has mapped it (asking earlier is ignored).
class CocoapanelsQuestionWindow : public juce::AlertWindow, private juce::Timer {
 public:
  using juce::AlertWindow::AlertWindow;
  ~CocoapanelsQuestionWindow() override { stopTimer(); }

 private:
  static constexpr int kTries = 100;  // 2 seconds in steps of 20 ms

  void visibilityChanged() override {
    juce::AlertWindow::visibilityChanged();
    // Every showing starts with the full number of tries.
    tries_ = 0;
    if (isVisible())
      startTimer(20);
    else
      stopTimer();
  }
  void timerCallback() override {
    juce::ComponentPeer* peer = getPeer();
    // Ticks 1 to 100 may ask for the focus; the 101st gives up, so a display that never grants it
    // is not asked forever. A window without a peer has left the desktop, and the timer ends at
    // once.
    if (!peer || ++tries_ > kTries) {
      stopTimer();
      return;
    }
    // This is the display's focus on the window, which is separate from the toolkit's focus on a
    // component inside it. A text field that already holds the latter keeps it, because the test
    // includes child components.
    if (peer->isFocused()) {
      // The display's focus is here: the keys go to the window's first button from now on.
      if (!hasKeyboardFocus(true)) grabKeyboardFocus();
      stopTimer();
      return;
    }
    toFront(true);
    peer->grabFocus();
  }

  int tries_ = 0;
};

}  // namespace

// ---- Alerts and text entry ----

int16_t cocoa_utils_advise_modal(void*, const char* message, const char* informative,
                                 const char* button1, const char* button2, const char* button3,
                                 bool enabled1, bool enabled2, bool enabled3) {
  // Without a display the alert answers as its last button: 2 for a titled third button, otherwise
  // 3 if there is a second, otherwise 1.
  const bool third = button3 && button3[0];
  if (!can_show()) return third ? 2 : (button2 ? 3 : 1);
  CocoapanelsQuestionWindow w(text_of(message), text_of(informative),
                              juce::MessageBoxIconType::NoIcon);
  w.addButton(text_of(button1 && button1[0] ? button1 : "OK"), 1,
              juce::KeyPress(juce::KeyPress::returnKey));
  if (button2) {
    // Only a second button titled exactly "Cancel" gets the Escape key; with another title it has
    // no shortcut.
    const bool cancel = std::strcmp(button2, "Cancel") == 0;
    w.addButton(text_of(button2), 3,
                cancel ? juce::KeyPress(juce::KeyPress::escapeKey) : juce::KeyPress());
  }
  // A third button with an empty title is still added, but answers 3 like the second.
  if (button3) w.addButton(text_of(button3), third ? 2 : 3);
  // The buttons are the window's text buttons, in the order they were added.
  const bool enabled[3] = {enabled1, enabled2, enabled3};
  // Counts text buttons only, since the window's children may include other components; the first
  // one found takes enabled1.
  int index = 0;
  for (juce::Component* c : w.getChildren())
    if (auto* b = dynamic_cast<juce::TextButton*>(c); b && index < 3) b->setEnabled(enabled[index++]);
  const int result = w.runModalLoop();
  // 0 means the window was dismissed without a button. It is turned into the last button's answer,
  // as when nothing can be shown: with two buttons that is 3.
  return int16_t(result == 0 ? (third ? 2 : (button2 ? 3 : 1)) : result);
}

long cocoa_utils_textdialog(const char* prompt, const char* deftext, long, char** result) {
  if (!can_show()) return 0;
  CocoapanelsQuestionWindow w(text_of(prompt), "", juce::MessageBoxIconType::NoIcon);
  w.addTextEditor("text", text_of(deftext));
  if (juce::TextEditor* editor = w.getTextEditor("text")) {
    editor->setSize(200, 24);
    // The whole default text is selected, so typing replaces it.
    editor->selectAll();
  }
  w.addButton(text_of(zub::str_tr("OK")), 1, juce::KeyPress(juce::KeyPress::returnKey));
  w.addButton(text_of(zub::str_tr("Cancel")), 0, juce::KeyPress(juce::KeyPress::escapeKey));
  if (juce::TextEditor* editor = w.getTextEditor("text")) editor->grabKeyboardFocus();
  // Cancel, Escape and any other dismissal end here, and *result is left untouched.
  if (w.runModalLoop() != 1) return 0;
  if (result) *result = heap_text(w.getTextEditorContents("text"));
  return 1;
}

// ---- Font panel ----

void cocoa_utils_fontpanel_init() { g_fontpanel_inited = true; }

// The panel is built on first use and kept when hidden, so showing it again brings back the same
// selection.
void cocoa_utils_fontpanel_show(long show) {
  if (!can_show()) return;
  if (!g_fontpanel) g_fontpanel = std::make_unique<FontPanel>();
  if (show) {
    g_fontpanel->addToDesktop();
    g_fontpanel->setVisible(true);
    g_fontpanel->toFront(true);
  } else {
    g_fontpanel->setVisible(false);
  }
}

long cocoa_utils_fontpanel_isvisible() { return g_fontpanel && g_fontpanel->isVisible() ? 1 : 0; }

void cocoa_utils_fontpanel_setselection(const char* fontname, double size, double, double,
                                        double, double, long fixedwidthonly, long) {
  // Prepares the selection without showing the panel or informing the program object. The colour
  // and the last argument are not used.
  if (!can_show()) return;
  if (!g_fontpanel) g_fontpanel = std::make_unique<FontPanel>();
  juce::String name = text_of(fontname);
  juce::StringArray& names = g_fontpanel->names();
  if (!names.contains(name)) {
    // The attribute's existence is checked before its value is read. Its font is used only if it
    // is installed; otherwise the fixed name is taken.
    symbol* def = program() && object_attr_get(program(), gensym("default_fontname"))
                      ? object_attr_getsym(program(), gensym("default_fontname"))
                      : nullptr;
    name = def && names.contains(text_of(def->name)) ? text_of(def->name) : "Lucida Grande";
  }
  g_fontpanel->fixedonly = fixedwidthonly != 0;
  // A size that is zero, negative or not finite falls back to 12.
  g_fontpanel->select(name, std::isfinite(size) && size > 0 ? size : 12.0);
}

void cocoa_utils_fontpanel_handle_change(const char* fontname, double size) {
  // Called by the panel when the user picks a row or changes the size. The name is copied first,
  // so the steps below do not depend on the caller's text.
  const juce::String name = text_of(fontname);
  if (g_fontpanel && g_fontpanel->fixedonly && !is_fixed_pitch(name)) {
    // A proportional font is refused: the selection stays.
    g_fontpanel->select(g_fontpanel->selected(), size);
    return;
  }
  // select does not report back, so this call does not lead to another change.
  if (g_fontpanel) g_fontpanel->select(name, size);
  object* p = program();
  if (!p) return;
  object_attr_setsym(p, gensym("fontpanelfontname"), gensym(name.toRawUTF8()));
  atom a;
  atom_setfloat(&a, std::isfinite(size) ? size : 12.0);
  object_attr_setvalueof(p, gensym("fontpanelfontsize"), 1, &a);
}

// ---- Colour panel ----

void cocoa_utils_colorpanel_init(object* receiver) {
  // Must come before cocoa_utils_colorpanel_show, which does nothing until the panel has been
  // made. A later call keeps the panel and only replaces the receiver.
  if (!can_show()) return;
  if (!g_colourpanel) g_colourpanel = std::make_unique<ColourPanel>();
  g_colourpanel->receiver_ = receiver;
}

void cocoa_utils_colorpanel_show(const double rgba[4], long showalpha) {
  if (!g_colourpanel || !rgba) return;
  // The colour is in place before the window appears, and setting it sends the receiver nothing.
  g_colourpanel->set(rgba);
  g_colourpanel->showAlpha(showalpha != 0);
  g_colourpanel->addToDesktop();
  g_colourpanel->setVisible(true);
  g_colourpanel->toFront(true);
}

void cocoa_utils_colorpanel_setcolor(const double rgba[4]) {
  // Calls made by the receiver while it handles "colorchanged" are dropped here.
  if (!g_colourpanel || !rgba || g_colourpanel->inChange()) return;
  g_colourpanel->set(rgba);
}

long cocoa_utils_colorpanel_isvisible() {
  return g_colourpanel && g_colourpanel->isVisible() ? 1 : 0;
}

// ---- Open and save panels ----

int16_t cocoa_utils_openfiledialog(const char* title, int16_t folder, char* name, int16_t* path,
                                   uint32_t* type, const uint32_t* types, long count,
                                   long choosefolders) {
  if (!can_show()) return 1;
  EditMenuOverride during;
  // The last argument declines the system's native dialog and uses the toolkit's own browser.
  juce::FileChooser chooser(text_of(title), folder_of(folder), pattern_text(types, count), false);
  const bool ok = choosefolders ? chooser.browseForDirectory() : chooser.browseForFileToOpen();
  if (!ok) return 1;
  // A choice whose path cannot be converted is answered like a cancelled panel.
  return split_chosen(chooser.getResult(), name, path, type, true) ? 0 : 1;
}

int16_t cocoa_utils_openmultiplefiledialog(const char* title, int16_t folder, linklist** list,
                                           long, const uint32_t* types, long count, long flags) {
  // Cleared first, so every early return leaves the caller a null list.
  if (list) *list = nullptr;
  if (!can_show() || !list) return 1;
  EditMenuOverride during;
  juce::FileChooser chooser(text_of(title), folder_of(folder), pattern_text(types, count), false);
  // Files are the default when neither kind is asked for: flags 0 and 4 mean files, 2 folders
  // only, 3 both.
  const bool files = (flags & 1) != 0 || (flags & 3) == 0, folders = (flags & 2) != 0;
  // Matters only for files alone: folders alone give one choice, and files with folders always
  // allow several.
  const bool several = (flags & 4) != 0;
  bool ok = false;
  if (files && folders)
    ok = chooser.browseForMultipleFilesOrDirectories();
  else if (folders)
    ok = chooser.browseForDirectory();
  else
    ok = several ? chooser.browseForMultipleFilesToOpen() : chooser.browseForFileToOpen();
  if (!ok) return 1;
  linklist* out = linklist_new();
  linklist_flags(out, LINKLIST_FREEPTR);
  // A choice that cannot be recorded is freed and skipped while the others are kept, so the answer
  // can be 0 with fewer records than choices, even with none.
  for (const juce::File& f : chooser.getResults()) {
    auto* info = static_cast<t_cocoa_fileinfo*>(sysmem_newptrclear(sizeof(t_cocoa_fileinfo)));
    if (!info) continue;
    char n[MAX_PATH_CHARS];
    if (!split_chosen(f, n, &info->path, &info->type, true)) {
      sysmem_freeptr(info);
      continue;
    }
    if (f.isDirectory()) {
      // A folder is known by its own path id, with an empty name.
      path_frompathname(f.getFullPathName().toRawUTF8(), &info->path, n);
      info->name[0] = '\0';
    } else {
      const size_t length = std::strlen(n);
      // The record's name holds 513 bytes and the terminator; a longer name is left out rather
      // than cut.
      if (length >= sizeof info->name) {
        sysmem_freeptr(info);
        continue;
      }
      std::memcpy(info->name, n, length + 1);
    }
    // From here the record belongs to the list and must not be freed separately.
    linklist_append(out, info);
  }
  // Set after the last append, since the list is still being filled until then.
  linklist_readonly(out, 1);
  *list = out;
  return 0;
}

int16_t cocoa_utils_savedialog(void*, char* name, int16_t* path, uint32_t* type,
                               const uint32_t* types, long count, int16_t folder,
                               const char* defaultname) {
  if (!can_show()) return -1;
  EditMenuOverride during;
  // No types, a first type 0 or the lone "TEXT" leave the name's suffix free.
  const bool free = !types || count <= 0 || types[0] == 0 ||
                    (count == 1 && types[0] == zub::fourcc("TEXT"));
  juce::File start = folder_of(folder);
  // The caller's name buffer is input as well as output: without a default name its present text
  // is proposed, so it must be null or a terminated string.
  const juce::String proposed = text_of(defaultname && defaultname[0] ? defaultname : name);
  if (proposed.isNotEmpty())
    start = start == juce::File() ? juce::File::getCurrentWorkingDirectory().getChildFile(proposed)
                                  : start.getChildFile(proposed);
  juce::FileChooser chooser("", start, free ? "*" : pattern_text(types, count), false);
  // The argument makes the browser warn before an existing file is overwritten.
  if (!chooser.browseForFileToSave(true)) return -1;
  uint32_t chosen = 0;
  if (!split_chosen(chooser.getResult(), name, path, &chosen, false)) return -1;
  // With a free suffix the first requested type wins, or the type found from the name if none was
  // requested. Otherwise the name's type counts only if it is among those requested: for types A
  // and B, a name of type B gives B and a name of another type gives A.
  if (type) {
    if (free)
      *type = types && count > 0 ? types[0] : chosen;
    else
      *type = typelist_included(chosen, types, int16_t(std::clamp<long>(count, 0, 32767)))
                  ? chosen
                  : types[0];
  }
  return 0;
}
