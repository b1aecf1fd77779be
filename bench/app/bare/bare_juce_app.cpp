// The floor of the start-up benchmark: a toolkit application that does nothing but start, write
// one line to standard output and quit. It links the same toolkit library as Zub, so what Zub
// takes beyond it is Zub's own start-up, document load and shutdown.
#include <cstdio>

#include <juce_events/juce_events.h>

namespace {

class BareApplication : public juce::JUCEApplicationBase {
 public:
  const juce::String getApplicationName() override { return "BareJuceApp"; }
  const juce::String getApplicationVersion() override { return "1.0"; }
  bool moreThanOneInstanceAllowed() override { return true; }
  void initialise(const juce::String&) override {
    std::fputs("bare application started\n", stdout);
    std::fflush(stdout);
    quit();
  }
  void shutdown() override {}
  void anotherInstanceStarted(const juce::String&) override {}
  void systemRequestedQuit() override { quit(); }
  void suspended() override {}
  void resumed() override {}
  void unhandledException(const std::exception*, const juce::String&, int) override {}
};

juce::JUCEApplicationBase* make_application() { return new BareApplication(); }

}  // namespace

int main(int argc, char** argv) {
  juce::JUCEApplicationBase::createInstance = &make_application;
  return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
