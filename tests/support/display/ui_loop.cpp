/*
 * Waits for conditions in display tests, either by running JUCE's message loop in short slices or
 * by sleeping on another thread.
 */
#include "tests/support/display/ui_loop.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

namespace zub::test {

void toolkit_as_application() {
  if (!juce::JUCEApplicationBase::createInstance)
    juce::JUCEApplicationBase::createInstance = +[]() -> juce::JUCEApplicationBase* {
      return nullptr;
    };
}

bool run_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The condition is tested before the clock, so even a timeout of 0 looks once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  }
}

void run_slice(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

bool poll_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // `done` runs on the calling thread, so what it reads must be fit for use off the message
  // thread.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace zub::test
