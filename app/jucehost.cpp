/*
 * Connects the main-thread pump to JUCE's message loop. Posted messages and timer ticks come back
 * through the two callbacks, which hand them to the pump while there is one. The same loop can be
 * run for a limited time, told to quit, or made to watch file descriptors.
 */
#include "app/jucehost.h"

#include <juce_events/juce_events.h>

#include "app/pump.h"

namespace zub {

namespace {

class JucePumpHost final : public PumpHost, private juce::MessageListener, private juce::Timer {
 public:
  ~JucePumpHost() override { juce::Timer::stopTimer(); }

  // The message loop takes ownership of the new message.
  void post_message() override { postMessage(new juce::Message()); }
  void start_timer(int ms) override { startTimer(ms); }
  void stop_timer() override { juce::Timer::stopTimer(); }

  void run_for(int ms) override { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
  void call_pending_timers() override { juce::Timer::callPendingTimersSynchronously(); }
  bool quitting() override {
    return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
  }
  void quit() override { juce::JUCEApplicationBase::quit(); }

 private:
  // A message still queued when the host is deleted never arrives here: the toolkit holds only
  // a weak reference to its listener.
  void handleMessage(const juce::Message&) override {
    if (pump) pump->handleMessage();
  }
  // JUCE timers repeat, so without a pump the timer stops itself instead of firing on with nothing
  // to serve.
  void timerCallback() override {
    if (pump)
      pump->timerCallback();
    else
      juce::Timer::stopTimer();
  }
};

}  // namespace

PumpHost* make_juce_pump_host() { return new JucePumpHost(); }

bool juce_watch_fd(int fd, void (*on_readable)(int fd)) {
  if (fd < 0 || !on_readable) return false;
  juce::LinuxEventLoop::registerFdCallback(fd, [on_readable](int f) { on_readable(f); });
  return true;
}

void juce_unwatch_fd(int fd) {
  if (fd >= 0) juce::LinuxEventLoop::unregisterFdCallback(fd);
}

}  // namespace zub
