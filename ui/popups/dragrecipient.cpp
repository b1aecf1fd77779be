/*
 * Adapts the toolkit's drag-and-drop and timer callbacks to a core object that takes plain C++
 * types. Item drags are passed on as UTF-8 text, a source pointer and a position; file drags as a
 * vector of paths. The core gets a reference to the recipient when constructed, and the last two
 * methods convert between the recipient component's coordinates and the screen's.
 */
#include "ui/popups/dragrecipient.h"

#include "platform/display.h"
#include "ui/popups/jdrag.h"

namespace zub::ui {

namespace {

std::string description_of(const juce::DragAndDropTarget::SourceDetails& details) {
  return details.description.toString().toStdString();
}

// The toolkit holds the source weakly, so this is null once the source component has been deleted
// in mid-drag.
void* source_of(const juce::DragAndDropTarget::SourceDetails& details) {
  return details.sourceComponent.get();
}

}  // namespace

// fromUTF8 copies the characters, so the returned String does not depend on the buffer that
// jdrag_color_tostring hands back.
juce::String translateColourIntoDragDescription(juce::Colour colour) {
  return juce::String::fromUTF8(jdrag_color_tostring(nullptr, colour.getFloatRed(),
                                                     colour.getFloatGreen(), colour.getFloatBlue(),
                                                     colour.getFloatAlpha()));
}

juce::String translateURLIntoDragDescription(const juce::String& url) {
  return juce::String::fromUTF8(jdrag_url_tostring(url.toRawUTF8()));
}

std::vector<std::string> utf8_paths(const juce::StringArray& files) {
  std::vector<std::string> paths;
  paths.reserve(size_t(files.size()));
  for (const juce::String& f : files) paths.push_back(f.toStdString());
  return paths;
}

DragRecipient::DragRecipient(juce::Component* recipient) : recipient_(recipient), core_(*this) {}

// The timer's own destruction stops it too; stopping takes the timers' lock, which every box
// component going away would otherwise take twice.
DragRecipient::~DragRecipient() {
  if (isTimerRunning()) stopTimer();
}

bool DragRecipient::isInterestedInDragSource(const SourceDetails& details) {
  // The temporary string behind c_str() lives only until this call returns, so the text has to be
  // copied if it is needed later. The other item callbacks pass theirs the same way.
  return core_.isInterestedInDragSource(description_of(details).c_str(), source_of(details));
}

void DragRecipient::itemDragEnter(const SourceDetails& details) {
  core_.itemDragEnter(description_of(details).c_str(), source_of(details),
                      details.localPosition.x, details.localPosition.y);
}

void DragRecipient::itemDragMove(const SourceDetails& details) {
  core_.itemDragMove(description_of(details).c_str(), source_of(details),
                     details.localPosition.x, details.localPosition.y);
}

// Unlike enter, move and drop, an exit passes no position.
void DragRecipient::itemDragExit(const SourceDetails& details) {
  core_.itemDragExit(description_of(details).c_str(), source_of(details));
}

void DragRecipient::itemDropped(const SourceDetails& details) {
  core_.itemDropped(description_of(details).c_str(), source_of(details),
                    details.localPosition.x, details.localPosition.y);
}

bool DragRecipient::isInterestedInFileDrag(const juce::StringArray& files) {
  return core_.isInterestedInFileDrag(utf8_paths(files));
}

void DragRecipient::fileDragEnter(const juce::StringArray& files, int x, int y) {
  core_.fileDragEnter(utf8_paths(files), x, y);
}

void DragRecipient::fileDragMove(const juce::StringArray& files, int x, int y) {
  core_.fileDragMove(utf8_paths(files), x, y);
}

void DragRecipient::fileDragExit(const juce::StringArray& files) {
  core_.fileDragExit(utf8_paths(files));
}

void DragRecipient::filesDropped(const juce::StringArray& files, int x, int y) {
  core_.filesDropped(utf8_paths(files), x, y);
}

// Each timer tick goes to the core as a hover tick, with no position; pointerInRecipient can
// supply the current one.
void DragRecipient::timerCallback() { core_.hoverTick(); }

// Without a recipient it returns false and leaves sx and sy unwritten, so the result must be
// checked before they are read.
bool DragRecipient::recipientToScreen(int x, int y, int* sx, int* sy) {
  if (!recipient_) return false;
  const juce::Point<int> p = recipient_->localPointToGlobal(juce::Point<int>(x, y));
  *sx = p.x;
  *sy = p.y;
  return true;
}

void DragRecipient::pointerInRecipient(int* x, int* y) {
  *x = *y = 0;
  // Without a display there is no pointer (and the toolkit's desktop is never made).
  if (!platform::display_exists()) return;
  juce::Point<int> p = juce::Desktop::getMousePosition();
  // A null source component means that p is in screen coordinates. With no recipient the
  // conversion is skipped and the screen position itself is returned.
  if (recipient_) p = recipient_->getLocalPoint(nullptr, p);
  *x = p.x;
  *y = p.y;
}

}  // namespace zub::ui
