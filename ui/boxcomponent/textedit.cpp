// Editing a box's text in place: the text field component's editor, its keys, the box growing
// with its text while typing, and the commit at the end of the edit.
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "graphics/gui/input.h"
#include "graphics/text.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/clipboard.h"
#include "patcher/monikers.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/textfield.h"
#include "patcher/undocontroller.h"
#include "ui/boxcomponent/boxcomponentimpl.h"
#include "ui/boxcomponent/textfieldcomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/widgets/autocompletion.h"

namespace zub::ui {

namespace {

struct TexteditSyms {
  symbol* keyfilter;
  symbol* settext;
  symbol* enter;
  symbol* entertext;
  symbol* textchangedfrommenu;
  symbol* mousedownonchar;
  symbol* seteditview;
  symbol* getptr_forview;
  symbol* getlayoutinfo;
  symbol* getvisiblecanvasrect;
  symbol* updatefind;
  symbol* textfield_inserted;
  symbol* editwhenunlocked;
  symbol* newobj;
};
// The names are interned on the first call and kept from then on. The initializers are positional,
// so their order must follow the order of the struct's fields; a new name has to go in at the same
// place in both.
const TexteditSyms& textedit_syms() {
  static const TexteditSyms s{gensym("keyfilter"),     gensym("settext"),
                              gensym("enter"),         gensym("entertext"),
                              gensym("textchangedfrommenu"), gensym("mousedownonchar"),
                              gensym("seteditview"),   gensym("getptr_forview"),
                              gensym("getlayoutinfo"), gensym("getvisiblecanvasrect"),
                              gensym("updatefind"),    gensym("textfield_inserted"),
                              gensym("editwhenunlocked"), gensym("newobj")};
  return s;
}

object* textedit_field(BoxComponent& bc) { return jbox_get_textfield(bc.getBox()); }

// Without a text field the answer is 0, so a caller sees the option as off and needs no null test
// of its own.
char textedit_fieldchar(object* tf, const char* name) {
  return tf ? char(object_attr_getchar(tf, gensym(name))) : 0;
}

long textedit_pref(const char* name) {
  return zub::hook(&AppServices::preference_long)(name);
}

// The widest a box grows to while typing into it.
constexpr double kTexteditMaxWidth = 600.0;

// The word around a position of the text.
juce::String textedit_word_at(const juce::String& text, int pos) {
  // A word here is a run of non-whitespace, punctuation included. In "cycle~ 440" position 3 gives
  // "cycle~", and so does position 6, just behind it, because the left scan looks at the character
  // before the position. Between two spaces the result is empty.
  auto is_word = [](juce::juce_wchar c) { return !juce::CharacterFunctions::isWhitespace(c); };
  int a = std::clamp(pos, 0, text.length());
  int b = a;
  while (a > 0 && is_word(text[a - 1])) --a;
  while (b < text.length() && is_word(text[b])) ++b;
  return text.substring(a, b);
}

}  // namespace

// Decodes the bytes one sequence at a time and builds a new string from the characters that pass;
// a byte that starts no valid sequence becomes U+FFFD. Pure ASCII text is returned as it came,
// without a rebuild.
juce::String textedit_valid_utf8(const juce::String& in) {
  // The bytes end at the terminating zero the string always keeps.
  const auto* b = reinterpret_cast<const unsigned char*>(in.toRawUTF8());
  const size_t n = std::strlen(reinterpret_cast<const char*>(b));
  bool ascii = true;
  for (size_t i = 0; ascii && i < n; ++i) ascii = b[i] < 0x80;
  if (ascii) return in;
  juce::String out;
  out.preallocateBytes(n + 8);
  size_t i = 0;
  while (i < n) {
    const unsigned char c = b[i];
    // The high bits of the first byte give the sequence's length: 0xC3 >> 5 is 6, so two bytes;
    // 0xE2 >> 4 is 14, so three; 0xF0 >> 3 is 30, so four. A stray continuation byte such as 0x80
    // matches none of them and gets 0, which marks it as broken.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The mask keeps the first byte's payload bits, and the loop below adds six bits per
    // continuation byte. C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    // This test has to come before the loop: it keeps the loop from reading past the last byte
    // when the text ends inside a sequence.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (b[i + k] & 0xc0) == 0x80;
      cp = (cp << 6) | (b[i + k] & 0x3f);
    }
    // Overlong forms, surrogates and values past the last character are not characters.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by the length and holds the smallest value that needs that many bytes.
    // C0 80 decodes to 0, which is below 0x80, so it is refused although its bit pattern looks
    // right.
    ok = ok && cp >= least[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    if (ok) {
      out += juce::juce_wchar(cp);
      i += len;
    } else {
      // One byte is skipped, not the claimed length, so a good character right after a broken
      // start is kept: E2 82 41 gives two U+FFFD and then "A".
      out += juce::juce_wchar(0xfffd);
      ++i;
    }
  }
  return out;
}

namespace {

// The editor takes the keyboard focus; a box that has just been made may not be on screen yet
// (it fades in), so the editor tries again every 20 ms until it shows, at most `tries` times.
// Off screen (as in tests) there is no focus to take.
void textedit_take_focus(juce::Component* editor, int tries) {
  if (!editor) return;
  if (editor->isShowing()) {
    editor->grabKeyboardFocus();
    return;
  }
  if (tries <= 0 || !juce::MessageManager::getInstanceWithoutCreating()) return;
  // The editor may be deleted during the delay when the edit ends quickly; the safe pointer then
  // yields null and the retries stop.
  juce::Component::SafePointer<juce::Component> safe(editor);
  juce::Timer::callAfterDelay(20, [safe, tries] {
    if (juce::Component* c = safe.getComponent()) textedit_take_focus(c, tries - 1);
  });
}

}  // namespace

// Room for 15 characters and the terminating zero. It is shared by all text fields, so its content
// counts only during the notification that textChangedFromEditor sends.
juce::juce_wchar TextfieldComponent::s_insertedBuffer[16] = {};

// ---- The editor ----

// Keeps the text each insertion brings (typing and pasting both insert through it).
class TextfieldTextEditor::InsertFilter : public juce::TextEditor::InputFilter {
 public:
  explicit InsertFilter(TextfieldTextEditor& owner) : owner_(owner) {}
  juce::String filterNewText(juce::TextEditor&, const juce::String& newInput) override {
    // Pasted text comes from other programs: the toolkit takes the clipboard's bytes as UTF-8
    // unchecked, and walking a broken sequence runs past the text's end. Whole characters only.
    const juce::String text = textedit_valid_utf8(newInput);
    // A juce::String indexes whole characters, so the cut never splits one.
    owner_.lastInserted_ = text.substring(0, 15);
    return text;
  }

 private:
  TextfieldTextEditor& owner_;
};

TextfieldTextEditor::TextfieldTextEditor(BoxComponent& box, TextfieldComponent& field)
    : juce::TextEditor(juce::String()), box_(box), field_(field),
      filter_(std::make_unique<InsertFilter>(*this)) {
  // False leaves the ownership with filter_; the toolkit holds just a pointer to the filter.
  setInputFilter(filter_.get(), false);
}

// The filter member is destroyed before the toolkit's base class, so the base has to let go of its
// pointer first.
TextfieldTextEditor::~TextfieldTextEditor() { setInputFilter(nullptr, false); }

// Runs cut (0), paste (1), undo (2) or redo (any other number), then tells the field of the new
// text and after that of the menu command. It returns true in each case, so the key that led here
// counts as used.
bool TextfieldTextEditor::runMenuCommand(int which) {
  juce::Component::SafePointer<TextfieldTextEditor> self(this);
  // Cut and undo would otherwise report the text of an earlier insertion; a paste fills the value
  // again through the filter.
  lastInserted_.clear();
  switch (which) {
    case 0: cut(); break;
    case 1: paste(); break;
    case 2: undo(); break;
    default: redo(); break;
  }
  if (!self) return true;
  field_.textChangedFromEditor();
  // The text change runs the box's own methods, which can end the edit and delete this editor, so
  // the second notice needs a new check.
  if (self) field_.textChangedFromMenuCommand();
  return true;
}

// A key passes through the completion popup, the box's key filter, the keys that end the edit, the
// edit commands and at last the toolkit's editor. Steps that can delete this editor are followed
// by a check of the safe pointer or by a return that touches no member.
bool TextfieldTextEditor::keyPressed(const juce::KeyPress& key) {
  juce::Component::SafePointer<TextfieldTextEditor> self(this);
  juce::KeyPress k = key;
  const juce::ModifierKeys mods = k.getModifiers();
  // Space, arrows and Tab first go to the completion popup.
  if (AutoCompletionComponent* popup = field_.completion()) {
    const bool plainSpace = k.getTextCharacter() == ' ' && !mods.isAnyModifierKeyDown();
    if (plainSpace && popup->isOnDesktop() && popup->handleSpaceBar()) return true;
    const int code = k.getKeyCode();
    if ((code == juce::KeyPress::upKey || code == juce::KeyPress::downKey ||
         code == juce::KeyPress::tabKey) &&
        popup->listBoxVisible()) {
      popup->notifyKeyPressed(k);
      return true;
    }
  }
  // The filter takes k by reference and may turn it into another key, so the tests below look at
  // k. The names key and mods keep what was really typed. A refused key is reported as used, so
  // nobody else acts on it.
  if (!box_.keyPressedFilter(k) || !self) return true;
  object* tf = textedit_field(box_);
  bool wantsReturn = textedit_fieldchar(tf, "wantsreturn") != 0;
  const bool wantsTab = textedit_fieldchar(tf, "wantstab") != 0;
  const bool isReturn = k.getKeyCode() == juce::KeyPress::returnKey;
  // Shift-Return does the opposite of what Return does in this box: with wantsreturn off, Return
  // ends the edit and Shift-Return starts a new line. In a newobj box the setting is not flipped,
  // so both behave alike here. Shift is then dropped from k, and mods still remembers it for the
  // test after the commit.
  if (isReturn && k.getModifiers().isShiftDown()) {
    if (object_classname(box_.getBox()) != textedit_syms().newobj) wantsReturn = !wantsReturn;
    k = juce::KeyPress(juce::KeyPress::returnKey);
  }
  const bool isTab = k.getKeyCode() == juce::KeyPress::tabKey;
  if ((isReturn && !wantsReturn) || (isTab && !wantsTab)) {
    BoxHost& host = box_.getHost();
    // In a locked patcher ending the edit is enough; the selection of the box is left alone.
    if (host.isLocked()) {
      box_.endEdit();
      return true;
    }
    t_jpatcher* p = host.getPatcher();
    t_jbox* b = box_.getBox();
    // The moniker is taken before the commit because the commit may replace the box with a new
    // one. Afterwards the pointer b may be stale, and the moniker finds the box that now stands in
    // its place.
    dictionary* moniker = p ? jpatcher_monikerforobject(p, reinterpret_cast<object*>(b)) : nullptr;
    juce::Component* hostComponent = host.getHostComponent();
    juce::Component::SafePointer<juce::Component> hostSafe(hostComponent);
    const bool presentation = host.isPresentation();
    // Read now for the same reason: once endEdit has run, the box may no longer be there to ask
    // for its class.
    const bool isObjectBox = object_classname(b) == textedit_syms().newobj;
    box_.endEdit();  // may delete this editor and the box
    if (isReturn && moniker && p) {
      auto* again = static_cast<t_jbox*>(jpatcher_objectformoniker(p, moniker));
      if (again && object_valid(again) && hostSafe) {
        if (host.selectOnlyBox(again)) {
          if (textedit_pref("patchingmechanics") && !presentation && isObjectBox &&
              mods.isShiftDown()) {
            // With the patchingmechanics preference on and outside presentation, Shift-Return in a
            // newobj box goes on to hand the host a Shift-N key, after the committed box has
            // become the sole selection.
            host.keyPressedFromContent(juce::KeyPress('N', juce::ModifierKeys::shiftModifier, 'N'));
            if (moniker) object_free(moniker);
            return true;
          }
        }
      }
    }
    if (moniker) object_free(moniker);
    // The argument true also counts child components. The host takes the focus when one of its
    // children holds it, and leaves it alone when it has gone to a component outside the host.
    if (hostSafe && !hostSafe->hasKeyboardFocus(false) && hostSafe->hasKeyboardFocus(true))
      hostSafe->grabKeyboardFocus();
    return true;
  }
  // The toolkit's editor tells no listener of its edit commands: run them here.
  const bool cmd = k.getModifiers().isCommandDown();
  // Letters come as either case, depending on the keyboard layer.
  const int code = k.getKeyCode() < 128 ? int(juce::CharacterFunctions::toUpperCase(
                                              juce::juce_wchar(k.getKeyCode())))
                                        : k.getKeyCode();
  const bool shift = k.getModifiers().isShiftDown();
  // A read-only editor skips these commands, and the key goes on to the toolkit's own handling.
  if (!isReadOnly()) {
    // Each of these commands has a command-key form, and cut and paste also answer to Shift-Delete
    // and Shift-Insert. Command-Shift-Z and Command-Y both redo.
    if ((cmd && code == 'X') || (shift && code == juce::KeyPress::deleteKey)) return runMenuCommand(0);
    if ((cmd && code == 'V') || (shift && code == juce::KeyPress::insertKey)) return runMenuCommand(1);
    if (cmd && code == 'Z') return runMenuCommand(shift ? 3 : 2);
    if (cmd && code == 'Y') return runMenuCommand(3);
  }
  // Emptied before the toolkit sees the key, so that a key that inserts nothing, such as
  // Backspace, reports an empty insertion instead of the previous one.
  lastInserted_.clear();
  const bool used = juce::TextEditor::keyPressed(k);
  if (!self) return used;
  // The listener hears of changes only later, from the message loop: tell the field now.
  field_.textChangedFromEditor();
  // The popup hears of the key after the text change, so it works with the current text. It gets
  // the key as typed, not as the filter changed it, and Tab is left out.
  if (self && key.getKeyCode() != juce::KeyPress::tabKey) box_.editorKeyPressed(key);
  return used;
}

void TextfieldTextEditor::mouseDown(const juce::MouseEvent& e) {
  juce::Component::SafePointer<TextfieldTextEditor> self(this);
  juce::TextEditor::mouseDown(e);
  if (!self) return;
  const juce::String text = getText();
  if (text.isEmpty()) return;
  const int pos = getCaretPosition();
  // With the caret behind the last character there is none at that index, so the last one is
  // reported: in "abc" position 3 gives "c". The text is not empty here, so the index cannot
  // become negative.
  const juce::juce_wchar c = text[std::min(pos, text.length() - 1)];
  box_.textfieldComponentMouseDownOnCharacter(pos, long(c),
                                              textedit_word_at(text, pos).toRawUTF8());
  if (self)
    if (AutoCompletionComponent* popup = field_.completion()) popup->notifyMouseDown();
}

bool TextfieldTextEditor::spaceInserted() {
  AutoCompletionComponent* popup = field_.completion();
  return popup && popup->isOnDesktop() && popup->handleSpaceBar();
}

void TextfieldTextEditor::mouseEnter(const juce::MouseEvent& e) {
  juce::TextEditor::mouseEnter(e);
}

// ---- The text field component ----

TextfieldComponent::TextfieldComponent(BoxComponent& owner)
    : ZoomableComponent(owner.getZoomController()), owner_(owner) {
  // The text is cut by the box component's bounds, not by the field's own: glyphs that would
  // cross a clip edge are filled as outlines, many times slower than drawn from the toolkit's
  // glyph cache, and the field's edges lie close around its text.
  setPaintingIsUnclipped(true);
  // Read once, when the component is made: it decides both whether the first change is announced
  // to the patcher controller and whether the commit goes through it, and the two must agree
  // within an edit.
  commitThroughController_ = textedit_fieldchar(textedit_field(owner), "editwhenunlocked") != 0;
  updateMouseInterception();
  setMouseCursor(juce::MouseCursor::IBeamCursor);
}

// The popup goes first because it was built with a reference to the editor. The listener is
// removed before the editor is deleted, so the editor cannot call back into a half-destroyed
// field.
TextfieldComponent::~TextfieldComponent() {
  completion_.reset();
  if (editor_) editor_->removeListener(this);
  editor_.reset();
}

// Converts two opposite corners of the box to canvas coordinates, so that the zoom is accounted
// for, and takes the text margins and kMargin off each side. For a box from x 100 to 200 with left
// and right margins of 3, the width is 100 - 6 - 2 * kMargin. A box without a parent gives all
// zeros.
void TextfieldComponent::getBoundsCanvasRelative(double* x, double* y, double* width,
                                                 double* height) {
  double bx = 0, by = 0, bx1 = 0, by1 = 0;
  ZoomController* z = getZoomController();
  if (owner_.getParentComponent() && z) {
    z->componentPositionToCanvas(&owner_, 0, 0, &bx, &by);
    z->componentPositionToCanvas(&owner_, owner_.getWidth(), owner_.getHeight(), &bx1, &by1);
  } else {
    *x = *y = *width = *height = 0;
    return;
  }
  double l = 0, t = 0, r = 0, b = 0;
  textfield_get_textmargins(jbox_get_textfield(owner_.getBox()), &l, &t, &r, &b);
  const double m = BoxComponent::kMargin;
  *x = bx + l + m;
  *y = by + t + m;
  *width = (bx1 - bx) - (l + r + 2 * m);
  *height = (by1 - by) - (t + b + 2 * m);
}

void TextfieldComponent::paint(juce::Graphics& g, const juce::AffineTransform& transform) {
  boxcomponent_assert_main_thread("text field paint");
  if (editor_) return;  // the editor shows the text
  object* tf = jbox_get_textfield(owner_.getBox());
  if (!tf || !object_attr_getlong(tf, boxcomponent_syms().visible)) return;
  t_patcherview* view = owner_.getHost().getView();
  // The size is in component pixels, while the drawing context expects it before the transform:
  // under a plain scale by 2, a width of 200 becomes 100.
  const juce::AffineTransform inverse = transform.inverted();
  float w = float(getWidth()), h = float(getHeight());
  inverse.transformPoint(w, h);
  t_jgraphics* jg = jgraphics_create_internal(g, transform, w, h);
  // The field's paint method finds its context through the view, so the view's own is swapped out
  // during the call and put back before the temporary one is destroyed. Otherwise the view would
  // be left pointing at a destroyed context.
  t_jgraphics* saved = patcherview_get_jgraphics(view);
  patcherview_set_jgraphics(view, jg);
  object_method(tf, boxcomponent_syms().paint, view);
  patcherview_set_jgraphics(view, saved);
  jgraphics_destroy(jg);
}

void TextfieldComponent::updateMouseInterception() {
  // Clicks belong to the field while it is edited, or when the patcher is locked and editonclick
  // lets a click open the editor. Otherwise they fall through to the box component. The answer
  // changes with the editor, so beginEdit and endEdit both call this.
  const bool takes = editor_ != nullptr ||
                     (owner_.getHost().isLocked() &&
                      textedit_fieldchar(textedit_field(owner_), "editonclick"));
  setInterceptsMouseClicks(takes, takes);
}

// Brings an open editor in line with the box's current attributes and text. The caret and
// selection survive the font step, and the text is replaced just when it really differs.
void TextfieldComponent::somethingChanged() {
  if (editor_) {
    initTextEditorParams();
    editor_->setBounds(getLocalBounds());
    initTextEditorFont();
    updateTextEditorText(false);
  }
  repaint();
}

// Multiplies the three factors and keeps the result between 1 and 512. Zoom 2 with size 12 and
// scale 1 gives 24, and zoom 50 would give 600 and is cut to 512. An infinite or undefined product
// becomes 1, since a clamp does not repair NaN.
float TextfieldComponent::editFontHeight(double zoom, double fontsize, double fontscale) {
  double h = zoom * fontsize * fontscale;
  if (!std::isfinite(h)) h = 1;
  return float(std::clamp(h, 1.0, 512.0));
}

void TextfieldComponent::initTextEditorParams() {
  object* tf = textedit_field(owner_);
  editor_->setPopupMenuEnabled(false);
  editor_->setReadOnly(textedit_fieldchar(tf, "readonly") != 0);
  editor_->setMultiLine(true, textedit_fieldchar(tf, "wordwrap") != 0);
  // Return and Tab can both count as text here because the editor's keyPressed has already taken
  // out the ones that end the edit.
  editor_->setReturnKeyStartsNewLine(true);
  editor_->setTabKeyUsedAsCharacter(true);
  editor_->setScrollbarsShown(false);
  editor_->setScrollToShowCursor(textedit_fieldchar(tf, "autoscroll") != 0);
  editor_->setIndents(0, 0);
  editor_->setBorder(juce::BorderSize<int>(0));
  // The value is a set of bits: 2 is right and 4 centred across, 16 is centred and 32 bottom down
  // the box, and without them the text sits left and top. 20 = 4 + 16 centres it both ways. If
  // both bits of a pair are set, 2 wins over 4 and 16 over 32.
  const int j = textedit_fieldchar(tf, "justification");
  int flags = (j & 2) ? juce::Justification::right
                      : (j & 4) ? juce::Justification::horizontallyCentred
                                : juce::Justification::left;
  flags |= (j & 16) ? juce::Justification::verticallyCentred
                    : (j & 32) ? juce::Justification::bottom : juce::Justification::top;
  editor_->setJustification(juce::Justification(flags));
}

void TextfieldComponent::initTextEditorFont() {
  t_jbox* b = owner_.getBox();
  // Caret and selection are saved here and restored at the end. The caret goes first, because
  // setting it drops the selection.
  const int caret = editor_->getCaretPosition();
  const juce::Range<int> sel = editor_->getHighlightedRegion();
  symbol* name = b->b_fontname;
  const juce::String face = name && name->name[0] ? juce::String(name->name) : "Courier";
  const long style = b->b_fontface;
  // The box's face codes are 1 for bold, 2 for italic and 3 for both; other values stay plain.
  int fl = juce::Font::plain;
  if (style == 1 || style == 3) fl |= juce::Font::bold;
  if (style == 2 || style == 3) fl |= juce::Font::italic;
  ZoomController* z = getZoomController();
  const float h = editFontHeight(z ? z->getZoom() : 1.0, jbox_get_fontsize(b), jgraphics_getfontscale());
  editor_->setFont(juce::Font(face, h, fl));
  // The colours must be set before the font is applied: applyFontToAllText also recolours the
  // existing text with the editor's current text colour.
  initTextEditorColors();
  editor_->applyFontToAllText(editor_->getFont(), true);
  editor_->setCaretPosition(caret);
  if (!sel.isEmpty()) editor_->setHighlightedRegion(sel);
}

void TextfieldComponent::initTextEditorColors() {
  t_jrgba c{0, 0, 0, 1};
  textfield_get_textcolor(textedit_field(owner_), &c);
  // Clamping comes before the conversion, so an out-of-range component cannot wrap around in the
  // byte: 1.5 becomes 255, and 0.5 becomes 127 because the fraction is cut off.
  auto ch = [](double v) { return juce::uint8(std::clamp(v, 0.0, 1.0) * 255.0); };
  const juce::Colour text(ch(c.red), ch(c.green), ch(c.blue), ch(c.alpha));
  editor_->setColour(juce::TextEditor::textColourId, text);
  editor_->setColour(juce::TextEditor::highlightedTextColourId, text);
  editor_->setColour(juce::CaretComponent::caretColourId, text);
  // Background, outlines and shadow are fully transparent, so what the box draws behind the editor
  // stays visible.
  editor_->setColour(juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha(0.0f));
  editor_->setColour(juce::TextEditor::outlineColourId, juce::Colours::black.withAlpha(0.0f));
  editor_->setColour(juce::TextEditor::focusedOutlineColourId,
                     juce::Colours::black.withAlpha(0.0f));
  editor_->setColour(juce::TextEditor::shadowColourId, juce::Colours::black.withAlpha(0.0f));
  // Light text on a dark box gets a light selection, dark text a bluish one.
  editor_->setColour(juce::TextEditor::highlightColourId,
                     text.getBrightness() > 0.6f ? juce::Colour(0xff5a6e8c)
                                                 : juce::Colour(0xffa8c4e8));
}

namespace {

// Box text as the editor takes it: byte sequences that are not UTF-8 (a document may hold
// any bytes) become U+FFFD, which the toolkit's text layout handles; it reads past the end of
// a broken sequence otherwise.
juce::String textedit_string(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  // Valid text takes this short way and is not copied byte by byte; the repair below runs just for
  // text that fails the test.
  if (juce::CharPointer_UTF8::isValidString(text, int(std::min<size_t>(n, INT32_MAX))))
    return juce::String::fromUTF8(text, int(n));
  std::string clean;
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (ok) {
      clean.append(text + i, len);
      i += len;
    } else {
      // These three bytes are U+FFFD in UTF-8. Again a single input byte is skipped, so the scan
      // picks up at the next good character.
      clean += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return juce::String::fromUTF8(clean.data(), int(clean.size()));
}

}  // namespace

void TextfieldComponent::updateTextEditorText(bool withView) {
  object* tf = textedit_field(owner_);
  if (!tf || !editor_) return;
  object* view = withView ? reinterpret_cast<object*>(owner_.getHost().getView()) : nullptr;
  const char* text = textfield_getptr_forview(tf, view);
  if (!text) return;
  const juce::String s = textedit_string(text);
  // Setting equal text would needlessly disturb the caret and the undo history. False keeps the
  // toolkit from announcing the change, since it comes from the box and not from typing.
  if (s != editor_->getText()) editor_->setText(s, false);
  // Recording the text as already notified keeps textChangedFromEditor from taking it for
  // something the user typed.
  notifiedText_ = editor_->getText();
}

// Builds and fills the editor, opens the completion popup if there is one, plays the key that
// started the edit, and then announces the edit to the field and the host. A call during an edit
// just brings the focus back.
void TextfieldComponent::beginEdit(const juce::KeyPress* initialKey) {
  if (editor_) {
    if (editor_->isShowing()) editor_->grabKeyboardFocus();
    return;
  }
  editor_ = std::make_unique<TextfieldTextEditor>(owner_, *this);
  editor_->setWantsKeyboardFocus(true);
  addAndMakeVisible(editor_.get());
  editor_->addListener(this);
  textChanged_ = false;
  initTextEditorParams();
  editor_->setBounds(getLocalBounds());
  initTextEditorFont();
  updateTextEditorText(true);
  // The completion popup, when the box's object offers completion: it opens below the text.
  if (object* query = jbox_get_autocompletion(owner_.getBox())) {
    double l = 0, t = 0, r = 0, b = 0;
    textfield_get_textmargins(textedit_field(owner_), &l, &t, &r, &b);
    completion_ = std::make_unique<AutoCompletionComponent>(*editor_, query, b);
  }
  if (textedit_fieldchar(textedit_field(owner_), "selectallonedit")) editor_->selectAll();
  editor_->setCaretVisible(true);
  updateMouseInterception();
  // Fifty tries of 20 ms give a fading box about one second to appear.
  textedit_take_focus(editor_.get(), 50);
  textChanged_ = false;
  juce::Component::SafePointer<TextfieldComponent> self(this);
  // The key is played after textChanged_ was reset, so the character it types counts as a change.
  // A Return opens the edit without being typed. The key can also end the edit or delete the
  // field, hence the check that follows.
  if (initialKey && initialKey->getKeyCode() != juce::KeyPress::returnKey)
    editor_->keyPressed(*initialKey);
  if (!self || !editor_) return;
  t_patcherview* view = owner_.getHost().getView();
  if (object* tf = textedit_field(owner_)) object_method(tf, textedit_syms().seteditview, view);
  BoxHost& host = owner_.getHost();
  // The other box's edit must end before this box is recorded: its endEdit clears the host's
  // current edit box and would wipe out the new entry.
  if (BoxComponent* current = host.getCurrentEditBox(); current && current != &owner_)
    current->endEdit();
  if (self) host.setCurrentEditBox(&owner_);
  repaint();
}

void TextfieldComponent::endEdit() {
  if (!editor_) return;
  if (completion_) {
    // A text the popup holds replaces the editor's, with the popup detached meanwhile.
    const juce::String chosen = completion_->getActualText();
    // With completion_ empty, the text change below is not passed back to the popup whose choice
    // caused it.
    std::unique_ptr<AutoCompletionComponent> popup = std::move(completion_);
    juce::Component::SafePointer<TextfieldComponent> self(this);
    if (chosen.isNotEmpty()) {
      editor_->setText(chosen, true);
      textChangedFromEditor();
    }
    popup.reset();
    if (!self || !editor_) return;
  }
  BoxHost& host = owner_.getHost();
  // Kept in a local because the commit may delete this component; the step after the commit uses
  // no member.
  t_patcherview* view = host.getView();
  editor_->removeListener(this);
  editor_.reset();
  // Cleared only while it still names this box, so an edit already recorded for another box is
  // kept.
  if (host.getCurrentEditBox() == &owner_) host.setCurrentEditBox(nullptr);
  object* tf = textedit_field(owner_);
  if (tf) object_method(tf, textedit_syms().seteditview, nullptr);
  updateMouseInterception();
  repaint();
  t_jbox* b = owner_.getBox();
  void* target = nullptr;
  // Unchanged text is not committed: the box just gets entertext, with no controller call and no
  // fitting of the width.
  if (!textChanged_) {
    if (::method m = owner_.findBoxMethod(textedit_syms().entertext, &target))
      zub::invoke<void*>(m, target);
  } else {
    // Reset before the commit, after which the member may no longer exist.
    textChanged_ = false;
    bool fit = false;
    if (!host.isLocked()) {
      // Fitting needs both the preference and the field's own autofixwidth, and holding Option
      // reverses the outcome: both on with Option means no fitting, one off with Option means
      // fitting. In a locked patcher the width is left alone.
      fit = textedit_pref("autofixwidth") && textedit_fieldchar(tf, "autofixwidth");
      if (zub_modifiers_from_juce_modifier_keys(juce::ModifierKeys::getCurrentModifiers(), 0) &
          gui::kModOption)
        fit = !fit;
    }
    t_jpatcher* p = host.getPatcher();
    auto* ctl = p ? reinterpret_cast<t_jpatchercontroller*>(p->p_controller) : nullptr;
    if (commitThroughController_ && ctl) {
      atom a;
      atom_setobj(&a, b);
      jpatchercontroller_setpatcherview(ctl, reinterpret_cast<object*>(view));
      // May replace the box, deleting its component and this one.
      jpatchercontroller_entertext(ctl, &a, fit ? 1 : 0, nullptr);
      jpatchercontroller_setpatcherview(ctl, nullptr);
    } else if (::method m = owner_.findBoxMethod(textedit_syms().enter, &target)) {
      zub::invoke<void*>(m, target);
    }
  }
  // The commit runs other objects' code, so the view is checked again before it gets the message.
  if (view && object_valid(view)) object_method(view, textedit_syms().updatefind);
}

// Editor code calls this right after a change, and the toolkit's listener calls it again later.
// The comparison with notifiedText_ turns the second call into nothing, so the box is told once
// per change.
void TextfieldComponent::textChangedFromEditor() {
  if (!editor_) return;
  const juce::String now = editor_->getText();
  if (now == notifiedText_) return;
  notifiedText_ = now;
  // The controller hears of the first change of an edit, before the box receives the new text;
  // later changes skip this. endEdit completes the pair with entertext.
  if (!textChanged_) {
    if (commitThroughController_) {
      t_jpatcher* p = owner_.getHost().getPatcher();
      if (auto* ctl = p ? reinterpret_cast<t_jpatchercontroller*>(p->p_controller) : nullptr) {
        atom a;
        atom_setobj(&a, owner_.getBox());
        jpatchercontroller_beginentertext(ctl, &a);
      }
    }
    textChanged_ = true;
  }
  const juce::String& ins = editor_->lastInserted();
  int n = 0;
  // At most 15 characters are copied, so the zero lands at index 15 at the latest, the last place
  // in the buffer. For "abc" n ends at 3.
  for (; n < ins.length() && n < 15; ++n) s_insertedBuffer[n] = ins[n];
  s_insertedBuffer[n] = 0;
  symbol* bound = textedit_syms().textfield_inserted;
  void* saved = bound->thing;
  // During the box's settext call the symbol textfield_inserted points at the inserted characters,
  // so that the method can read them. The old value is put back from locals, which works even if
  // the call deleted this component.
  bound->thing = s_insertedBuffer;
  juce::Component::SafePointer<TextfieldComponent> self(this);
  owner_.textfieldComponentNotifyTextChanged(now.toRawUTF8());
  bound->thing = saved;
  if (self && completion_) completion_->notifyTextChanged();
}

void TextfieldComponent::textChangedFromMenuCommand() {
  owner_.textfieldComponentNotifyTextChangedFromMenuCommand();
}

void TextfieldComponent::textEditorTextChanged(juce::TextEditor&) { textChangedFromEditor(); }

void TextfieldComponent::textEditorReturnKeyPressed(juce::TextEditor&) { owner_.endEdit(); }

void TextfieldComponent::mouseDown(const juce::MouseEvent& e) {
  if (!editor_ && textedit_fieldchar(textedit_field(owner_), "editonclick")) {
    beginEdit(nullptr);
    editBeganOnClick_ = true;
  }
  // The click that opened the editor is also handed to it, in the editor's own coordinates, so the
  // caret lands where the user clicked.
  if (editor_) editor_->mouseDown(e.getEventRelativeTo(editor_.get()));
}

void TextfieldComponent::mouseDrag(const juce::MouseEvent& e) {
  if (editor_) editor_->mouseDrag(e.getEventRelativeTo(editor_.get()));
}

void TextfieldComponent::mouseUp(const juce::MouseEvent& e) {
  if (editor_) {
    editor_->mouseUp(e.getEventRelativeTo(editor_.get()));
    // The click has set a caret and so undone the selection made by beginEdit, which is why
    // everything is selected again here. After a drag the user's own selection stays.
    if (editor_ && editBeganOnClick_ && !e.mouseWasDraggedSinceMouseDown() &&
        textedit_fieldchar(textedit_field(owner_), "selectallonedit")) {
      editor_->selectAll();
      editor_->setCaretVisible(true);
    }
  }
  editBeganOnClick_ = false;
}

void TextfieldComponent::resized() {
  if (!editor_) return;
  editor_->setBounds(getLocalBounds());
  // A zoom changes the component's size and the font height depends on the zoom, so the font is
  // worked out again.
  initTextEditorFont();
}

// ---- The box component's side ----

::method BoxComponent::findBoxMethod(symbol* message, void** target) {
  return impl_->find(box_, message, target);
}

TextfieldComponent* BoxComponent::getTextfieldComponent() const { return impl_->textfield; }

// Returns 1 when an edit was started or was already running, and 0 when it is refused: no text
// field, a box that shows a patcher, or an unlocked patcher with a field that lacks
// editwhenunlocked.
long BoxComponent::beginEdit(const juce::KeyPress* initialKey) {
  TextfieldComponent* tfc = impl_->textfield;
  if (!tfc || doesDisplayPatcherView()) return 0;
  object* tf = jbox_get_textfield(box_);
  if (!host_.isLocked() && !textedit_fieldchar(tf, "editwhenunlocked")) return 0;
  // The box stops taking the keyboard focus, so that a click on it does not pull the focus away
  // from the editor.
  setWantsKeyboardFocus(false);
  setMouseClickGrabsKeyboardFocus(false);
  juce::Component::SafePointer<BoxComponent> self(this);
  tfc->beginEdit(initialKey);
  if (self) repaint();
  return 1;
}

void BoxComponent::endEdit() {
  TextfieldComponent* tfc = impl_->textfield;
  if (!tfc || doesDisplayPatcherView()) return;
  // Asked before the edit ends, because the focus may sit in the editor, which is gone afterwards.
  // The box takes it back just when it or a child held it.
  const bool hadFocus = hasKeyboardFocus(true);
  notify_canhilite(host_.isLocked());
  juce::Component::SafePointer<BoxComponent> self(this);
  tfc->endEdit();
  if (!self) return;
  if (hadFocus && isShowing()) grabKeyboardFocus();
}

bool BoxComponent::canCutOrCopyTextEditing() {
  TextfieldComponent* tfc = impl_->textfield;
  if (!tfc || !tfc->editor()) return false;
  return !tfc->editor()->getHighlightedRegion().isEmpty();
}

namespace {
// The editor's cut, copy, paste and clear, for the edit menu while a box is edited.
void textedit_menu(BoxComponent& bc, TextfieldComponent* tfc, int which) {
  TextfieldTextEditor* ed = tfc ? tfc->editor() : nullptr;
  if (!ed) return;
  juce::Component::SafePointer<TextfieldComponent> self(tfc);
  switch (which) {
    case 0: ed->cut(); break;
    // Copying changes no text, so it leaves without any notice to the field or the box.
    case 1: ed->copy(); return;
    case 2: ed->paste(); break;
    // Inserting an empty string replaces the selection with nothing, which is how clear works.
    default: ed->insertTextAtCaret(juce::String()); break;
  }
  if (!self) return;
  tfc->textChangedFromEditor();
  if (self) bc.textfieldComponentNotifyTextChangedFromMenuCommand();
}
}  // namespace

void BoxComponent::menu_cut() { textedit_menu(*this, impl_->textfield, 0); }
void BoxComponent::menu_copy() { textedit_menu(*this, impl_->textfield, 1); }
void BoxComponent::menu_paste() { textedit_menu(*this, impl_->textfield, 2); }
void BoxComponent::menu_clear() { textedit_menu(*this, impl_->textfield, 3); }

// Offers the key to the box's keyfilter method, which gets the addresses of the key code,
// modifiers and character and may rewrite them. The key is then rebuilt from those values. A box
// without the method lets the key pass unchanged.
bool BoxComponent::keyPressedFilter(juce::KeyPress& key) {
  void* target = nullptr;
  ::method m = impl_->find(box_, textedit_syms().keyfilter, &target);
  if (!m) return true;
  long keycode = zub_keycode_from_juce_keycode(key.getKeyCode());
  long modifiers = zub_modifiers_from_juce_modifier_keys(key.getModifiers(), 0);
  long character = zub_character_from_juce_keypress(key);
  juce::Component::SafePointer<BoxComponent> self(this);
  const long pass = long(reinterpret_cast<intptr_t>(zub::invoke<void*>(
      m, target, host_.getView(), &keycode, &modifiers, &character)));
  // A result of 0 swallows the key. So does the deletion of the box, and then the key parameter is
  // left as it was.
  if (!self || !pass) return false;
  const long text = juce_textcharacter_from_zub_character(character);
  key = juce::KeyPress(int(juce_keycode_from_zub_keycode(keycode)),
                       juce_modifiers_from_zub_modifiers(modifiers), juce::juce_wchar(text));
  return true;
}

void BoxComponent::editorKeyPressed(const juce::KeyPress& key) {
  TextfieldComponent* tfc = impl_->textfield;
  if (AutoCompletionComponent* popup = tfc ? tfc->completion() : nullptr) popup->notifyKeyPressed(key);
}

void BoxComponent::textfieldComponentMouseDownOnCharacter(long position, long character,
                                                          const char* word) {
  void* target = nullptr;
  if (::method m = impl_->find(box_, textedit_syms().mousedownonchar, &target))
    zub::invoke<void*>(m, target, position, character, word);
}

// Hands the text to the box first and then lets the box grow, since settext may change what the
// layout measures. The size is adjusted just for fields with editwhenunlocked.
void BoxComponent::textfieldComponentNotifyTextChanged(const char* text) {
  juce::Component::SafePointer<BoxComponent> self(this);
  void* target = nullptr;
  if (::method m = impl_->find(box_, textedit_syms().settext, &target))
    zub::invoke<void*>(m, target, text);
  if (!self) return;
  object* tf = jbox_get_textfield(box_);
  if (tf && textedit_fieldchar(tf, "editwhenunlocked")) {
    object* view = reinterpret_cast<object*>(host_.getView());
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box_, view, &r);
    double w = r.width;
    if (textedit_pref("autofixwidth") && textedit_fieldchar(tf, "autofixwidth")) {
      t_rect vis{0, 0, 0, 0};
      if (host_.getView()) patcherview_getvisiblecanvasrect(host_.getView(), &vis);
      // The room reaches from the box's left edge to the visible right edge, less 5: a view from 0
      // to 500 and a box at 100 leave 395. Without a visible rectangle the limit is the maximum
      // width.
      double room = vis.width > 0 ? vis.x + vis.width - r.x - 5 : kTexteditMaxWidth;
      w = std::min(kTexteditMaxWidth, room);
    }
    double h = r.height;
    long lines = 0;
    double tw = 0, th = 0;
    object_method(tf, textedit_syms().getlayoutinfo, 1L, &w, &h, &lines, &tw, &th);
    // Text wider than the box widens it, up to the maximum: a text width of 700 gives 600. The
    // layout is then asked again, because the height depends on the width at which the lines
    // break.
    if (tw > r.width) {
      r.width = std::min(tw, kTexteditMaxWidth);
      w = r.width;
      object_method(tf, textedit_syms().getlayoutinfo, 1L, &w, &h, &lines, &tw, &th);
    }
    // A layout width beyond the box adds 3 units of slack: 150 in a box of 120 gives 153, while
    // 599 stops at 600.
    if (w > r.width) r.width = std::min(w + 3, kTexteditMaxWidth);
    if (std::isfinite(th) && th > h) h = th;
    r.height = h;
    // A rectangle with an infinite or undefined size is not stored, and the box keeps the one it
    // had.
    if (std::isfinite(r.width) && std::isfinite(r.height)) jbox_set_rect_for_view(box_, view, &r);
  }
  if (!self) return;
  updateComponentBounds();
}

void BoxComponent::textfieldComponentNotifyTextChangedFromMenuCommand() {
  void* target = nullptr;
  if (::method m = impl_->find(box_, textedit_syms().textchangedfrommenu, &target))
    zub::invoke<void*>(m, target);
}

void BoxComponent::setTextHighlightedRegion(long start, long length) {
  TextfieldTextEditor* ed = impl_->textfield ? impl_->textfield->editor() : nullptr;
  if (!ed || doesDisplayPatcherView()) return;
  const int total = ed->getTotalNumChars();
  const int a = int(std::clamp<long>(start, 0, total));
  // A negative length selects up to the end. With 10 characters, start 4 and length 3 give 4 to 7,
  // and length 20 stops at 10. A start behind the end gives an empty selection there.
  const int b = length < 0 ? total : int(std::clamp<long>(start + length, a, total));
  ed->setHighlightedRegion(juce::Range<int>(a, std::max(a, b)));
}

void BoxComponent::setTextCaretPosition(long position) {
  TextfieldTextEditor* ed = impl_->textfield ? impl_->textfield->editor() : nullptr;
  if (!ed || doesDisplayPatcherView()) return;
  ed->setCaretPosition(int(std::clamp<long>(position, 0, ed->getTotalNumChars())));
}

// Replaces the editor's whole text, despite the caret in the call below: the editor is cleared
// first. The caret ends up behind the new text, and the field is told at once. Null text or a box
// that is not being edited changes nothing.
void BoxComponent::insertText(const char* text) {
  TextfieldTextEditor* ed = impl_->textfield ? impl_->textfield->editor() : nullptr;
  if (!ed || doesDisplayPatcherView() || !text) return;
  juce::Component::SafePointer<TextfieldComponent> self(impl_->textfield);
  ed->clear();
  ed->insertTextAtCaret(textedit_string(text));
  ed->setCaretPosition(ed->getTotalNumChars());
  if (self) impl_->textfield->textChangedFromEditor();
}

}  // namespace zub::ui
