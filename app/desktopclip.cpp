#include "app/desktopclip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "patcher/boxcreate.h"
#include "patcher/systemclip.h"
#include "platform/clipowner.h"

namespace zub {

namespace {

struct DesktopClip {
  // Our own puts, and the owner changes counted when the number was last asked.
  long puts = 0;
  // Our last put, and the change number right after it.
  std::string put;
  long put_change = -1;
  std::string read;
};
DesktopClip& desktopclip() {
  static DesktopClip d;
  return d;
}

long desktopclip_changenumber() { return desktopclip().puts + platform::clipowner_changes(); }

long desktopclip_puttext(const char* text, long length) {
  DesktopClip& d = desktopclip();
  d.put.assign(text ? text : "", text && length > 0 ? size_t(length) : 0);
  juce::SystemClipboard::copyTextToClipboard(
      juce::String::fromUTF8(d.put.c_str(), int(d.put.size())));
  // The toolkit's claim of the clipboard waits in its connection's buffer; asking the toolkit
  // for the text (its own copy now) asks the server who owns the clipboard, which sends the
  // claim first. The owner change it makes is then counted before the put's number is taken.
  juce::SystemClipboard::getTextFromClipboard();
  ++d.puts;
  d.put_change = desktopclip_changenumber();
  return 0;
}

const char* desktopclip_gettext(long* length) {
  DesktopClip& d = desktopclip();
  // Patcher content we put ourselves is read from our copy while nothing changed since.
  if (zub::patcher::systemclip_context_depth() > 0 && desktopclip_changenumber() == d.put_change) {
    if (length) *length = long(d.put.size());
    return d.put.c_str();
  }
  d.read = juce::SystemClipboard::getTextFromClipboard().toStdString();
  if (length) *length = long(d.read.size());
  return d.read.c_str();
}

}  // namespace

bool desktopclip_install() {
  if (!platform::clipowner_watch()) return false;
  auto& s = zub::patcher::editor_services();
  s.systemclip_puttext = &desktopclip_puttext;
  s.systemclip_gettext = &desktopclip_gettext;
  s.systemclip_changenumber = &desktopclip_changenumber;
  return true;
}

void desktopclip_remove() {
  const auto& defaults = zub::service_defaults<zub::patcher::EditorServices>();
  auto& s = zub::patcher::editor_services();
  s.systemclip_puttext = defaults.systemclip_puttext;
  s.systemclip_gettext = defaults.systemclip_gettext;
  s.systemclip_changenumber = defaults.systemclip_changenumber;
  platform::clipowner_unwatch();
}

}  // namespace zub
