/*
 * Hands the toolkit's start, quit and shutdown calls to one ZubLifecycle, which reaches back into
 * the toolkit through the function pointers given to it at construction. Early initialisation runs
 * once, from whichever of moreThanOneInstanceAllowed and initialise comes first. initialise then
 * connects focus changes and signals before it starts the lifecycle, and shutdown disconnects both
 * before it ends the lifecycle.
 */
#include "app/application.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/conflictswindow.h"
#include "app/desktopclip.h"
#include "app/jucehost.h"
#include "app/lifecycle.h"
#include "app/preferences.h"
#include "app/signals.h"
#include "platform/display.h"

namespace {

class ZubApplication;
// Lets the static signal callback reach the application object; null before construction and after
// destruction.
ZubApplication* g_application = nullptr;

std::vector<std::string> to_args(const juce::StringArray& array) {
  std::vector<std::string> args;
  for (const juce::String& a : array) args.push_back(a.toStdString());
  return args;
}

void quit_toolkit() { juce::JUCEApplicationBase::quit(); }
zub::PumpHost* make_host() { return zub::make_juce_pump_host(); }
void dismiss_temporaries() { juce::PopupMenu::dismissAllActiveMenus(); }

class ZubApplication final : public juce::JUCEApplication, private juce::FocusChangeListener {
 public:
  ZubApplication()
      : lifecycle_({.quit = &quit_toolkit,
                    .make_pump_host = &make_host,
                    .dismiss_temporaries = &dismiss_temporaries,
                    .display = &zub::platform::display_exists}) {
    g_application = this;
  }
  ~ZubApplication() override { g_application = nullptr; }

  const juce::String getApplicationName() override { return "Zub"; }
  const juce::String getApplicationVersion() override { return "6.0"; }

  bool moreThanOneInstanceAllowed() override {
    // The toolkit may ask this before initialise, so the early work is started here as well.
    early();
    return true;
  }

  void initialise(const juce::String&) override {
    early();
    if (!lifecycle_.webkit_subprocess()) {
      // Focus changes only come from windows. Without a display there are none, and
      // making the desktop would cost a start-up wait on the toolkit's theme query.
      if (zub::platform::display_exists()) {
        juce::Desktop::getInstance().addFocusChangeListener(this);
        listening_ = true;
        zub::desktopclip_install();
#if ZUB_APP_LOADER
        zub::conflictswindow_install();
#endif
      }
      // Interrupt and termination take the road of a quit the system asks for.
      signal_fd_ = zub::signals_install();
      // If the descriptor cannot be watched, the handlers are taken out again and -1 is kept, so
      // shutdown has nothing to undo.
      if (!zub::juce_watch_fd(signal_fd_, &on_signal)) {
        zub::signals_remove();
        signal_fd_ = -1;
      }
    }
    const std::vector<std::string> args = to_args(getCommandLineParameterArray());
    lifecycle_.initialise(args);
  }

  void shutdown() override {
    // The watch is ended before the signal handlers are removed, so the callback is not left on a
    // descriptor that is gone.
    if (signal_fd_ >= 0) {
      zub::juce_unwatch_fd(signal_fd_);
      zub::signals_remove();
      signal_fd_ = -1;
    }
    if (listening_) juce::Desktop::getInstance().removeFocusChangeListener(this);
    listening_ = false;
    lifecycle_.shutdown();
  }

  void anotherInstanceStarted(const juce::String& commandLine) override {
    juce::StringArray args;
    // Tokens in quotes stay together, so a quoted file name with blanks remains one argument.
    args.addTokens(commandLine, true);
    args.removeEmptyStrings();
    lifecycle_.anotherInstanceStarted(to_args(args));
  }

  void systemRequestedQuit() override { lifecycle_.systemRequestedQuit(); }

 private:
  void early() {
    if (early_done_) return;
    early_done_ = true;
    lifecycle_.earlyInitialize();
  }

  void globalFocusChanged(juce::Component*) override {
    // The component that gained focus does not matter, only whether the process is in front.
    lifecycle_.foregroundChanged(juce::Process::isForegroundProcess());
  }

  static void on_signal(int fd) {
    // The object is checked because the callback has no other tie to its lifetime.
    if (zub::signals_consume(fd) && g_application) g_application->systemRequestedQuit();
  }

  zub::ZubLifecycle lifecycle_;
  bool early_done_ = false;
  bool listening_ = false;
  int signal_fd_ = -1;
};

}  // namespace

juce::JUCEApplicationBase* juce_CreateApplication() { return new ZubApplication(); }
