#include "ui/widgets/autocompletion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "graphics/gui/lookandfeel.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "ui/widgets/completionlogic.h"

namespace zub::ui {

namespace {

struct AutocompletionSyms {
  symbol* text_completion;
  symbol* name_matches;
  symbol* descriptions_tags;
  symbol* arguments;
  symbol* attributes;
  symbol* message;
  symbol* tokenmode;
  symbol* query;
  symbol* nametextandicon;
  symbol* description;
  symbol* argumentinfo;
  symbol* attributeinfo;
  symbol* replacenametext;
  symbol* empty;
};
const AutocompletionSyms& autocompletion_syms() {
  static const AutocompletionSyms s{gensym("text_completion"),    gensym("name_matches"),
                                    gensym("descriptions_tags"),  gensym("arguments"),
                                    gensym("attributes"),         gensym("message"),
                                    gensym("tokenmode"),          gensym("autocompletion_query"),
                                    gensym("getnametextandicon"), gensym("getdescription"),
                                    gensym("getargumentinfo"),    gensym("getattributeinfo"),
                                    gensym("replacenametext"),    gensym("")};
  return s;
}

// What every popup of the run shares: the sections' open states and the list's last size.
struct AutocompletionShared {
  std::unordered_map<symbol*, bool> closed;
  int width = 0;
  int height = 0;
};
AutocompletionShared& autocompletion_shared() {
  static AutocompletionShared s;
  return s;
}

symbol* autocompletion_section(HierarchicalListBoxModel::Section s) {
  return static_cast<symbol*>(s);
}
HierarchicalListBoxModel::Section autocompletion_handle(symbol* s) {
  return s;
}

juce::Colour autocompletion_colour(const char* name, juce::Colour fallback) {
  juce::Colour c = fallback;
  jcolor_getjucecolor(gensym(name), c);
  return c;
}

juce::String autocompletion_tr(const char* text) {
  return juce::String::fromUTF8(zub::str_tr(text));
}

// A UTF-8 text from the query object as the editor takes it: broken byte sequences become
// U+FFFD.
juce::String autocompletion_string(const char* text) {
  if (!text) return {};
  const size_t n = std::strlen(text);
  if (juce::CharPointer_UTF8::isValidString(text, int(std::min<size_t>(n, INT32_MAX))))
    return juce::String::fromUTF8(text, int(n));
  juce::String out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n; ++i)
    out += s[i] < 0x80 ? juce::juce_wchar(s[i]) : juce::juce_wchar(0xfffd);
  return out;
}

// The plain description: the text as it stands, in the description area's look.
class AutocompletionPlainDescription : public juce::Component {
 public:
  AutocompletionPlainDescription() {
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
  }
  void setText(const juce::String& text) {
    text_ = text;
    repaint();
  }
  void paint(juce::Graphics& g) override {
    g.fillAll(autocompletion_colour("toolbar_background_active", juce::Colour(0xffe8e8e8)));
    g.setColour(autocompletion_colour("toolbar_enabled_off", juce::Colours::black));
    g.setFont(gui::ZubLookAndFeel::systemFont(11.0f, juce::Font::plain));
    g.drawFittedText(text_, getLocalBounds().reduced(5), juce::Justification::topLeft, 4, 1.0f);
  }

 private:
  juce::String text_;
};

juce::Component* autocompletion_description_plain() {
  return new AutocompletionPlainDescription;
}
void autocompletion_settext_plain(juce::Component* c, const char* text) {
  if (auto* plain = dynamic_cast<AutocompletionPlainDescription*>(c))
    plain->setText(juce::String::fromUTF8(text ? text : ""));
}

// The names and dates of a history table the query answered.
CompletionHistory autocompletion_history(hashtab* table) {
  CompletionHistory out;
  if (!table) return out;
  long n = 0;
  symbol** keys = nullptr;
  if (hashtab_getkeys(table, &n, &keys) != 0 || !keys) return out;
  for (long i = 0; i < n; ++i) {
    intptr_t date = 0;
    if (keys[i] && hashtab_lookuplong(table, keys[i], &date) == 0) out[keys[i]] = long(date);
  }
  sysmem_freeptr(keys);
  return out;
}

}  // namespace

CompletionServices& completion_services() {
  static CompletionServices s = service_defaults<CompletionServices>();
  return s;
}

// ---- The content ----

AutoCompletionContentComp::AutoCompletionContentComp(HierarchicalListBox& list,
                                                     AutoCompletionComponent& owner)
    : list_(list), owner_(owner) {
  setWantsKeyboardFocus(false);
  setMouseClickGrabsKeyboardFocus(false);
  setBroughtToFrontOnMouseClick(false);
  addAndMakeVisible(list_);
  description_.reset(zub::hook(&CompletionServices::description_new)());
  if (description_) addChildComponent(description_.get());
}

AutoCompletionContentComp::~AutoCompletionContentComp() {
  removeChildComponent(&list_);
}

void AutoCompletionContentComp::setShowDescription(bool show) {
  showDescription_ = show;
  if (description_) description_->setVisible(show);
  resized();
  repaint();
}

void AutoCompletionContentComp::resized() {
  const int w = getWidth(), h = getHeight();
  list_.setBounds(0, 0, w, std::max(0, h - (showDescription_ ? 60 : 0)));
  if (!description_) return;
  if (showDescription_)
    description_->setBounds(0, h - 59, w, 59);
  else
    description_->setBounds(0, h + 10, 10, 10);
}

void AutoCompletionContentComp::paint(juce::Graphics& g) {
  if (!showDescription_) return;
  const int h = getHeight();
  g.setColour(autocompletion_colour("toolbar_background_active", juce::Colour(0xffe8e8e8)));
  g.fillRect(0, std::max(0, h - 60), getWidth(), std::min(60, h));
}

void AutoCompletionContentComp::setDescriptionText(const juce::String& text) {
  if (!showDescription_ || !description_) return;
  zub::hook (&CompletionServices::description_settext)(description_.get(), text.toRawUTF8());
  description_->repaint();
}

// ---- The window ----

AutoCompletionComponent::AutoCompletionComponent(juce::TextEditor& editor, object* query,
                                                 double verticalOffset)
    : juce::ResizableWindow(juce::String(), false),
      juce::ComponentMovementWatcher(&editor),
      editor_(editor),
      queryObject_(query),
      closeButton_(autocompletion_tr("Done")),
      verticalOffset_(verticalOffset) {
  (void)autocompletion_syms();
  setOpaque(true);
  setBackgroundColour(juce::Colours::white);
  setResizable(true, true);
  setResizeLimits(250, 150, 5000, 5000);
  setWantsKeyboardFocus(false);
  setMouseClickGrabsKeyboardFocus(false);
  setBroughtToFrontOnMouseClick(false);
  editor_.addListener(this);
  addAndMakeVisible(closeButton_);
  closeButton_.addListener(this);
  const long space = zub::hook(&AppServices::preference_long)("autocompletionspace");
  spaceBarAccepts_ = space != 0;
  // The preferred names are read now when they have not been yet.
  (void)completion_winners();
}

AutoCompletionComponent::~AutoCompletionComponent() {
  closeButton_.removeListener(this);
  removeChildComponent(&closeButton_);
  removeListBox();
  editor_.removeListener(this);
  replaceQuery(textCompletionQuery_, 0, nullptr, nullptr);
  replaceQuery(descriptionsQuery_, 0, nullptr, nullptr);
  freeNameInfo();
}

void AutoCompletionComponent::forgetProcessState() {
  AutocompletionShared& s = autocompletion_shared();
  s.closed.clear();
  s.width = s.height = 0;
}

void AutoCompletionComponent::replaceQuery(Query& q, long count, symbol** names, symbol** kinds) {
  if (q.names) sysmem_freeptr(q.names);
  if (q.kinds) sysmem_freeptr(q.kinds);
  q.names = names;
  q.kinds = kinds;
  q.count = names ? std::max(0L, count) : 0;
}

void AutoCompletionComponent::freeNameInfo() {
  if (argumentInfo_) sysmem_freeptr(argumentInfo_);
  if (attributeInfo_) sysmem_freeptr(attributeInfo_);
  argumentInfo_ = nullptr;
  attributeInfo_ = nullptr;
  argumentCount_ = attributeCount_ = 0;
  matchingAttributeCount_ = 0;
}

// ---- Completing ----

void AutoCompletionComponent::tryToComplete(bool autofill) {
  const AutocompletionSyms& k = autocompletion_syms();
  juce::String text = editor_.getText();
  if (text.isEmpty()) {
    removeListBox();
    return;
  }
  const int previous = tokenMode_;
  tokenBuffer_ = text.toStdString();
  const size_t caret = completion_bytes_before(tokenBuffer_.c_str(), editor_.getCaretPosition());
  char* start = nullptr;
  const auto mode =
      intptr_t(object_method(queryObject_, k.tokenmode, tokenBuffer_.c_str(), long(caret), &start));
  tokenMode_ = mode >= 0 && mode <= 2 ? int(mode) : 0;
  // The answer points into the text handed over; anything else is not taken.
  const char* begin = tokenBuffer_.c_str();
  const std::string token = start && start >= begin && start <= begin + tokenBuffer_.size()
                                ? std::string(start)
                                : tokenBuffer_;
  if (tokenMode_ != previous) {
    if (previous == 0 && typedTextDiffers_) {
      editor_.moveCaretToEnd();
      text = editor_.getText();
    }
    if (listBox_) {
      listBox_->deselectAllRows();
      setDescription({});
    }
    if (contentComp_) contentComp_->setShowDescription(tokenMode_ != 0);
  }
  if (token.empty()) {
    removeListBox();
    return;
  }
  switch (tokenMode_) {
    case 2:
      attributeCompletion(token, previous);
      break;
    case 1:
      argumentCompletion(token, previous);
      break;
    default: {
      nameCompletion(token);
      if (!autofill) break;
      const int row = this->autofill(0, juce::String::fromUTF8(token.c_str()));
      if (row == -1) {
        typedTextDiffers_ = false;
      } else if (listBox_) {
        const int flat =
            listBox_->sectionAndRowToRow(autocompletion_handle(k.text_completion), row);
        listBox_->selectRow(flat, false, true);
      }
      break;
    }
  }
}

bool AutoCompletionComponent::runNameQuery(const std::string& word, long mode, Query& into,
                                           bool rank) {
  const AutocompletionSyms& k = autocompletion_syms();
  long count = 0;
  symbol** names = nullptr;
  symbol** kinds = nullptr;
  hashtab* history = nullptr;
  object_method(queryObject_, k.query, word.c_str(), mode, &count, &names, &kinds, &history);
  if (count <= 0 || !names) {
    if (names) sysmem_freeptr(names);
    if (kinds) sysmem_freeptr(kinds);
    names = kinds = nullptr;
    count = 0;
  }
  if (count > 0 && rank) {
    std::unordered_map<symbol*, symbol*> kindOf;
    for (long i = 0; i < count; ++i) kindOf[names[i]] = kinds ? kinds[i] : k.empty;
    const CompletionHistory typed = autocompletion_history(history);
    completion_rank(word.c_str(), names, count, history ? &typed : nullptr, completion_winners());
    if (kinds)
      for (long i = 0; i < count; ++i) kinds[i] = kindOf[names[i]];
  }
  if (history) object_free(history);
  replaceQuery(into, count, names, kinds);
  return count > 0;
}

void AutoCompletionComponent::nameCompletion(const std::string& token) {
  const std::string word = completion_first_word(token);
  if (runNameQuery(word, 0, textCompletionQuery_, true)) bestIndex_ = 0;
  const int chars = juce::String::fromUTF8(word.c_str()).length();
  runNameQuery(word, chars < 3 ? 1 : 2, descriptionsQuery_, true);
  updateListBox(juce::String::fromUTF8(token.c_str()),
                textCompletionQuery_.count + descriptionsQuery_.count > 0);
}

int AutoCompletionComponent::autofill(int mode, const juce::String& token) {
  if (mode != 0 || !listBox_) return -1;
  const int best = bestIndex_ < 0 ? 0 : bestIndex_;
  if (best >= textCompletionQuery_.count || !textCompletionQuery_.names[best]) return -1;
  const juce::String name = autocompletion_string(textCompletionQuery_.names[best]->name);
  if (name.length() > token.length()) {
    const int at = autocomplete(name);
    if (at != -1) {
      editor_.setHighlightedRegion({at, at + (name.length() - token.length())});
      inlineCompletion_ = true;
    }
  }
  return best;
}

int AutoCompletionComponent::autocomplete(const juce::String& name) {
  const AutocompletionSyms& k = autocompletion_syms();
  const juce::Range<int> range = editor_.getHighlightedRegion();
  const juce::String word =
      juce::String::fromUTF8(completion_first_word(queryText_.toStdString()).c_str());
  typedTextDiffers_ = queryText_.compareIgnoreCase(name.substring(0, word.length())) != 0;
  const std::string text = editor_.getText().toStdString();
  const size_t caret = completion_bytes_before(text.c_str(), editor_.getCaretPosition());
  char* newText = nullptr;
  long selStart = 0, selEnd = 0;
  object_method(queryObject_, k.replacenametext, name.toRawUTF8(), text.c_str(), long(caret),
                &newText, &selStart, &selEnd);
  if (!newText) return -1;
  const juce::String now = autocompletion_string(newText);
  const int end = completion_chars_before(newText, size_t(std::max(0L, selEnd)));
  sysmem_freeptr(newText);
  int result = -1;
  if (now != editor_.getText()) {
    result = editor_.getCaretPosition();
    setEditorText(now);
  }
  editor_.setHighlightedRegion({range.getStart(), std::max(range.getStart(), end)});
  return result;
}

void AutoCompletionComponent::autocompleteWithSelectedRow() {
  if (!listBox_) return;
  const int selected = listBox_->getSelectedRow();
  if (selected < 0) return;
  Section section = nullptr;
  int row = 0;
  bool header = false;
  listBox_->rowToSectionAndRow(selected, section, row, header);
  if (!section || header) return;
  if (tokenMode_ != 0) {
    argumentsAttributesAutocompleteWithSelectedRow(section, row);
    return;
  }
  const Query* q = queryOf(section);
  if (!q || row < 0 || row >= q->count) return;
  inlineCompletion_ = true;
  autocomplete(autocompletion_string(q->names[row]->name));
  updateDescription(section, row);
}

void AutoCompletionComponent::argumentsAttributesAutocompleteWithSelectedRow(Section section,
                                                                             int row) {
  const AutocompletionSyms& k = autocompletion_syms();
  if (autocompletion_section(section) == k.attributes) {
    const patcher::CompletionAttributeInfo* a = matchedAttribute(row);
    if (!a || !a->name) return;
    size_t caret = 0;
    const std::string now =
        completion_insert_attribute(editor_.getText().toStdString(), a->name->name, &caret);
    setEditorText(autocompletion_string(now.c_str()));
    editor_.setCaretPosition(completion_chars_before(now.c_str(), caret));
    setDescription(autocompletion_string(a->description));
  } else if (autocompletion_section(section) == k.arguments && row >= 0 && row < argumentCount_) {
    setDescription(autocompletion_string(argumentInfo_[row].description));
  }
}

void AutoCompletionComponent::updateDescription(Section section, int row) {
  const Query* q = queryOf(section);
  if (!q || row < 0 || row >= q->count) return;
  char* text = nullptr;
  object_method(queryObject_, autocompletion_syms().description, q->names[row],
                q->kinds ? q->kinds[row] : autocompletion_syms().empty, &text);
  if (text) setDescription(autocompletion_string(text));
}

void AutoCompletionComponent::setDescription(const juce::String& text) {
  if (contentComp_) contentComp_->setDescriptionText(text);
}

void AutoCompletionComponent::jumpToEnd() {
  const juce::Range<int> range = editor_.getHighlightedRegion();
  if (!range.isEmpty() && inlineCompletion_) editor_.setCaretPosition(range.getEnd());
}

void AutoCompletionComponent::argumentCompletion(const std::string& token, int previousMode) {
  const AutocompletionSyms& k = autocompletion_syms();
  getNameInfo(completion_first_word(token));
  attributePrefix_.clear();
  markAttributes();
  updateListBox(juce::String::fromUTF8(token.c_str()), hasNameInfo_);
  if (previousMode != 1 && listBox_) {
    listBox_->setHeaderOpen(autocompletion_handle(k.arguments), true);
    listBox_->setHeaderOpen(autocompletion_handle(k.attributes), false);
  }
}

void AutoCompletionComponent::attributeCompletion(const std::string& token, int previousMode) {
  const AutocompletionSyms& k = autocompletion_syms();
  getNameInfo(completion_first_word(token));
  attributePrefix_ = completion_attribute_prefix(token);
  markAttributes();
  updateListBox(juce::String::fromUTF8(token.c_str()), hasNameInfo_);
  if (previousMode != 2 && listBox_) {
    listBox_->setHeaderOpen(autocompletion_handle(k.arguments), false);
    listBox_->setHeaderOpen(autocompletion_handle(k.attributes), true);
  }
}

void AutoCompletionComponent::getNameInfo(const std::string& className) {
  if (className == infoClassName_) return;
  const AutocompletionSyms& k = autocompletion_syms();
  freeNameInfo();
  symbol* cls = gensym(className.c_str());
  long n = 0;
  patcher::CompletionArgumentInfo* args = nullptr;
  object_method(queryObject_, k.argumentinfo, cls, &n, &args);
  if (n > 0 && args) {
    argumentInfo_ = args;
    argumentCount_ = n;
  } else if (args) {
    sysmem_freeptr(args);
  }
  n = 0;
  patcher::CompletionAttributeInfo* attrs = nullptr;
  object_method(queryObject_, k.attributeinfo, cls, &n, &attrs);
  if (n > 0 && attrs) {
    attributeInfo_ = attrs;
    attributeCount_ = n;
  } else if (attrs) {
    sysmem_freeptr(attrs);
  }
  hasNameInfo_ = argumentCount_ > 0 || attributeCount_ > 0;
  infoClassName_ = className;
}

void AutoCompletionComponent::markAttributes() {
  matchingAttributeCount_ = 0;
  for (long i = 0; i < attributeCount_; ++i) {
    patcher::CompletionAttributeInfo& a = attributeInfo_[i];
    a.matched = completion_begins_with(a.name ? a.name->name : nullptr, attributePrefix_) ? 1 : 0;
    if (a.matched) ++matchingAttributeCount_;
  }
}

const patcher::CompletionAttributeInfo* AutoCompletionComponent::matchedAttribute(int row) const {
  if (row < 0) return nullptr;
  for (long i = 0; i < attributeCount_; ++i)
    if (attributeInfo_[i].matched && row-- == 0) return &attributeInfo_[i];
  return nullptr;
}

const AutoCompletionComponent::Query* AutoCompletionComponent::queryOf(Section section) const {
  const AutocompletionSyms& k = autocompletion_syms();
  if (tokenMode_ != 0) return nullptr;
  if (autocompletion_section(section) == k.text_completion) return &textCompletionQuery_;
  if (autocompletion_section(section) == k.descriptions_tags) return &descriptionsQuery_;
  return nullptr;
}

// ---- Keys, clicks, text ----

void AutoCompletionComponent::notifyKeyPressed(const juce::KeyPress& key) {
  const int code = key.getKeyCode();
  if (code == juce::KeyPress::escapeKey) {
    removeListBox();
  } else if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) {
    suppressAutofill_ = true;
  } else if (code == juce::KeyPress::upKey) {
    if (listBox_) {
      listBox_->selectPrevious();
      autocompleteWithSelectedRow();
    }
  } else if (code == juce::KeyPress::downKey) {
    if (listBox_) {
      if (key.getModifiers().isShiftDown())
        listBox_->selectPrevious();
      else
        listBox_->selectNext();
      autocompleteWithSelectedRow();
    }
  } else if (code == juce::KeyPress::tabKey || code == juce::KeyPress::returnKey) {
    jumpToEnd();
  } else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) {
  } else if (!key.getModifiers().isCommandDown() && key.getTextCharacter() != 0) {
    tryToComplete(false);
  }
}

bool AutoCompletionComponent::handleSpaceBar() {
  if (spaceBarAccepts_) jumpToEnd();
  inlineCompletion_ = false;
  return false;
}

void AutoCompletionComponent::notifyMouseDown() {
  tryToComplete(false);
}

void AutoCompletionComponent::notifyTextChanged() {
  if (editor_.getHeight() != lastEditorHeight_) adjustWindowPosition();
}

juce::String AutoCompletionComponent::getActualText() {
  return {};
}

void AutoCompletionComponent::setEditorText(const juce::String& text) {
  settingText_ = true;
  ownText_ = text;
  editor_.setText(text, true);
}

void AutoCompletionComponent::textEditorTextChanged(juce::TextEditor&) {
  // The editor tells of changes from the message loop, so notices of keys typed before the
  // popup's own change can arrive after it: a notice is the popup's own while the editor holds
  // the text the popup put in, and every such notice is passed over.
  if (settingText_ && editor_.getText() != ownText_) settingText_ = false;
  if (!settingText_) {
    if (listBox_) {
      listBox_->deselectAllRows();
      setDescription({});
    }
    const int caret = editor_.getCaretPosition();
    if (inlineCompletion_ && suppressAutofill_ && !editor_.getHighlightedRegion().isEmpty() &&
        caret > 0) {
      editor_.setCaretPosition(caret - 1);
      const int at = editor_.getCaretPosition();
      const juce::Range<int> range = editor_.getHighlightedRegion();
      editor_.setHighlightedRegion({at, std::max(at, range.getEnd()) + 1});
    }
    juce::Component::SafePointer<juce::Component> self(this);
    tryToComplete(!suppressAutofill_);
    if (!self) return;
    suppressAutofill_ = false;
  }
  if (inlineCompletion_ && editor_.getHighlightedRegion().isEmpty()) inlineCompletion_ = false;
}

void AutoCompletionComponent::textEditorReturnKeyPressed(juce::TextEditor&) {
  removeListBox();
}

void AutoCompletionComponent::textEditorEscapeKeyPressed(juce::TextEditor&) {
  removeListBox();
}

void AutoCompletionComponent::componentMovedOrResized(bool wasMoved, bool) {
  if (wasMoved) removeListBox();
}

void AutoCompletionComponent::componentMovedOrResized(juce::Component& component, bool wasMoved,
                                                      bool wasResized) {
  // The editor's window moving on the screen does not move the editor inside it.
  if (wasMoved && &component == editor_.getTopLevelComponent() && &component != &editor_)
    removeListBox();
  juce::ComponentMovementWatcher::componentMovedOrResized(component, wasMoved, wasResized);
}

void AutoCompletionComponent::buttonClicked(juce::Button*) {
  removeListBox();
}

// ---- Showing, placing, sizing ----

void AutoCompletionComponent::updateListBox(const juce::String& token, bool show) {
  if (!show) {
    removeListBox();
    return;
  }
  showListBox();
  queryText_ = token;
  listBox_->updateContent();
  if (tokenMode_ != 0 && getNumSections() > 0)
    listBox_->scrollToSectionHeader(getSectionAtIndex(0));
  updateComponentBounds();
  // On the desktop only once sized: a window shown at another size may be laid out again at
  // that size when the display answers.
  if (!isOnDesktop()) {
    adjustWindowPosition();
    addToDesktop(getDesktopWindowStyleFlags());
    setAlwaysOnTop(true);
    setVisible(true);
  }
  listBox_->repaint();
}

int AutoCompletionComponent::getDesktopWindowStyleFlags() const {
  return juce::ResizableWindow::getDesktopWindowStyleFlags() |
         juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses;
}

void AutoCompletionComponent::showListBox() {
  if (!listBox_) {
    listBox_ = std::make_unique<HierarchicalListBox>(juce::String(), this);
    listBox_->setWantsKeyboardFocus(false);
    listBox_->setMouseClickGrabsKeyboardFocus(false);
    listBox_->setRowHeight(20);
    listBox_->getViewport()->setScrollBarsShown(true, false);
    contentComp_ = std::make_unique<AutoCompletionContentComp>(*listBox_, *this);
    // The description area belongs to the argument and attribute modes.
    contentComp_->setShowDescription(tokenMode_ != 0);
    // Putting the content in lays the window out at whatever size it has: that is not a size
    // to remember for later lists.
    const juce::Rectangle<int> kept = getBounds();
    placingContent_ = true;
    setContentNonOwned(contentComp_.get(), false);
    if (!kept.isEmpty()) setBounds(kept);
    placingContent_ = false;
  }
}

void AutoCompletionComponent::updateComponentBounds() {
  if (!listBox_) return;
  const AutocompletionShared& s = autocompletion_shared();
  if (s.width != 0 || s.height != 0) {
    setContentComponentSize(s.width, s.height);
    return;
  }
  const int rows = std::clamp(listBox_->getNumRows(), 7, 10);
  setContentComponentSize(350, getRowHeight() * rows);
}

void AutoCompletionComponent::removeListBox() {
  hasNameInfo_ = false;
  infoClassName_.clear();
  if (contentComp_) clearContentComponent();
  contentComp_.reset();
  listBox_.reset();
  if (isOnDesktop()) removeFromDesktop();
  setVisible(false);
}

void AutoCompletionComponent::adjustWindowPosition() {
  const juce::Point<int> at = editor_.getScreenPosition();
  setTopLeftPosition(at.x, int(double(at.y + editor_.getHeight()) + verticalOffset_));
  lastEditorHeight_ = editor_.getHeight();
}

void AutoCompletionComponent::resized() {
  juce::ResizableWindow::resized();
  if (juce::Component* content = getContentComponent();
      !placingContent_ && content && content->getWidth() > 0 && content->getHeight() > 0) {
    AutocompletionShared& s = autocompletion_shared();
    s.width = content->getWidth();
    s.height = content->getHeight();
  }
  closeButton_.setBounds(7, getHeight() - 15, 12, 12);
}

void AutoCompletionComponent::paint(juce::Graphics& g) {
  g.fillAll(autocompletion_colour("toolbar_background_active", juce::Colour(0xffe8e8e8)));
}

// ---- The list's model ----

int AutoCompletionComponent::getNumSections() {
  if (tokenMode_ == 0 && object_classname(queryObject_) == autocompletion_syms().message) return 1;
  return 2;
}

HierarchicalListBoxModel::Section AutoCompletionComponent::getSectionAtIndex(int index) {
  const AutocompletionSyms& k = autocompletion_syms();
  if (index < 0 || index >= getNumSections()) return nullptr;
  if (tokenMode_ == 0)
    return autocompletion_handle(index == 0 ? k.text_completion : k.descriptions_tags);
  return autocompletion_handle(index == 0 ? k.arguments : k.attributes);
}

bool AutoCompletionComponent::isSectionOpen(Section section) {
  return !autocompletion_shared().closed[autocompletion_section(section)];
}

void AutoCompletionComponent::sectionSetOpen(Section section, bool open) {
  autocompletion_shared().closed[autocompletion_section(section)] = !open;
}

int AutoCompletionComponent::getNumRowsForSection(Section section) {
  const AutocompletionSyms& k = autocompletion_syms();
  if (tokenMode_ == 0) {
    const Query* q = queryOf(section);
    return q ? int(q->count) : 0;
  }
  if (autocompletion_section(section) == k.arguments) return int(argumentCount_);
  if (autocompletion_section(section) == k.attributes) return matchingAttributeCount_;
  return 0;
}

juce::String AutoCompletionComponent::getSectionHeaderName(Section section) {
  const AutocompletionSyms& k = autocompletion_syms();
  symbol* s = autocompletion_section(section);
  if (tokenMode_ == 0) {
    if (s == k.text_completion) return autocompletion_tr("Text Completion");
    if (s == k.descriptions_tags) return autocompletion_tr("Descriptions and Tags");
    return {};
  }
  const juce::String prefix =
      hasNameInfo_ ? juce::String::fromUTF8(infoClassName_.c_str()) + " " : juce::String();
  if (s == k.arguments)
    return prefix + autocompletion_tr("Arguments") +
           (argumentCount_ ? " (" + juce::String(argumentCount_) + ")" : juce::String());
  if (s == k.attributes)
    return prefix + autocompletion_tr("Attributes") +
           (attributeCount_ ? " (" + juce::String(attributeCount_) + ")" : juce::String());
  return {};
}

void AutoCompletionComponent::getSectionItem(Section section, int row, juce::Image& icon,
                                             juce::Image*, juce::String& name,
                                             juce::String& detail) {
  const AutocompletionSyms& k = autocompletion_syms();
  symbol* s = autocompletion_section(section);
  if (tokenMode_ == 0) {
    const Query* q = queryOf(section);
    if (!q || row < 0 || row >= q->count || !q->names[row]) return;
    name = autocompletion_string(q->names[row]->name);
    char* digest = nullptr;
    t_jsurface* surface = nullptr;
    object_method(queryObject_, k.nametextandicon, q->names[row],
                  q->kinds ? q->kinds[row] : k.empty, &digest, &surface);
    detail = digest ? "- " + autocompletion_string(digest) : juce::String();
    icon = surface ? jgraphics_image_from_surface(surface) : juce::Image();
    return;
  }
  if (s == k.arguments && row >= 0 && row < argumentCount_) {
    const patcher::CompletionArgumentInfo& a = argumentInfo_[row];
    name = a.name ? autocompletion_string(a.name->name) : juce::String();
    detail = autocompletion_string(
        completion_argument_detail(a.type, a.optional != 0, zub::str_tr("required")).c_str());
  } else if (s == k.attributes) {
    if (const patcher::CompletionAttributeInfo* a = matchedAttribute(row)) {
      name = "@" + (a->name ? autocompletion_string(a->name->name) : juce::String());
      detail = autocompletion_string(
          completion_attribute_detail(a->type, long(a->size), a->digest).c_str());
    }
  }
}

void AutoCompletionComponent::sectionItemClicked(Section section, int row,
                                                 const juce::MouseEvent&) {
  if (tokenMode_ != 0) {
    argumentsAttributesAutocompleteWithSelectedRow(section, row);
    return;
  }
  const Query* q = queryOf(section);
  if (!q || row < 0 || row >= q->count) return;
  autocomplete(autocompletion_string(q->names[row]->name));
  updateDescription(section, row);
}

void AutoCompletionComponent::sectionItemDoubleClicked(Section section, int row,
                                                       const juce::MouseEvent&) {
  if (tokenMode_ != 0) return;
  const Query* q = queryOf(section);
  if (!q || row < 0 || row >= q->count) return;
  inlineCompletion_ = true;
  autocomplete(autocompletion_string(q->names[row]->name));
  // The list is inside its own click: it goes once the click is over.
  juce::Component::SafePointer<AutoCompletionComponent> self(this);
  juce::MessageManager::callAsync([self] {
    if (self) self->removeListBox();
  });
  jumpToEnd();
}

void AutoCompletionComponent::selectedRowsChangedInSection(Section section, int row) {
  if (tokenMode_ != 0 || !listBox_) return;
  const Query* q = queryOf(section);
  if (!q || row < 0 || row >= q->count) return;
  autocomplete(autocompletion_string(q->names[row]->name));
  updateDescription(section, row);
  if (listBox_) listBox_->scrollToEnsureRowIsOnscreen(listBox_->sectionAndRowToRow(section, row));
}

void AutoCompletionComponent::topWasSelected() {
  editor_.setText(queryText_, true);
}

juce::Colour AutoCompletionComponent::getSectionItemTextColour(Section, int, bool) {
  return autocompletion_colour("toolbar_enabled_off", juce::Colours::black);
}

juce::Colour AutoCompletionComponent::getSectionItemBackgroundColour(Section section, int row,
                                                                     bool selected) {
  if (selected) return autocompletion_colour("inspector_selectedrow", juce::Colour(0xffa8c4e8));
  const int flat = listBox_ ? listBox_->sectionAndRowToRow(section, row) : row;
  return flat % 2 ? autocompletion_colour("inspector_background", juce::Colours::white)
                  : autocompletion_colour("refbar_stripe2", juce::Colour(0xfff2f2f2));
}

bool AutoCompletionComponent::paintSectionHeader(Section section, juce::Graphics& g, int width,
                                                 int height, bool selected) {
  const juce::Colour top =
      autocompletion_colour("refbar_stripe2", juce::Colour(0xfff2f2f2)).brighter(0.075f);
  const juce::Colour bottom =
      autocompletion_colour("inspector_background", juce::Colours::white).darker(0.075f);
  g.setGradientFill(juce::ColourGradient(top, 0.0f, 0.0f, bottom, 0.0f, float(height), false));
  g.fillRect(0, 0, width, height);
  g.setColour(autocompletion_colour("refbar_headerline", juce::Colours::grey));
  g.fillRect(0, 0, width, 1);
  const bool open = isSectionOpen(section);
  if (auto* laf = dynamic_cast<gui::ZubLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
    laf->drawDisclosureTriangle(g, juce::Colours::white, height, open);
  else
    drawDisclosureTriangle(section, g, width, height, open, selected, false);
  const juce::Font font = getSectionHeaderFont(section);
  g.setFont(font);
  g.setColour(juce::Colours::white);
  const juce::String name = getSectionHeaderName(section);
  g.drawText(name, 23, 0, std::max(0, width - 23), height, juce::Justification::centredLeft, true);
  if (open && sectionShowsMoreOrLess(section)) {
    const juce::String more = getSectionHeaderShowMoreText(section);
    const int w = font.getStringWidth(more);
    const int x = width - 5 - w;
    if (more.isNotEmpty() && font.getStringWidth(name) + 23 < x)
      g.drawText(more, x, 0, width - x, height, juce::Justification::centredLeft, true);
  }
  return true;
}

void AutoCompletionComponent::paintBackground(juce::Graphics& g, int x, int y, int width,
                                              int height) {
  g.setColour(autocompletion_colour("inspector_background", juce::Colours::white));
  g.fillRect(x, y, width, height);
}

}  // namespace zub::ui

namespace zub {

template <>
const ui::CompletionServices& service_defaults<ui::CompletionServices>() {
  static const ui::CompletionServices d{
      .description_new = ui::autocompletion_description_plain,
      .description_settext = ui::autocompletion_settext_plain,
  };
  return d;
}
template <>
ui::CompletionServices& service_table<ui::CompletionServices>() {
  return ui::completion_services();
}

}  // namespace zub
