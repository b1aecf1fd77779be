// The Zub executable: the toolkit's application object drives start-up, the message loop and
// shutdown (app/application.h).
#include <unistd.h>

#include <csignal>
#include <string>

#include <juce_events/juce_events.h>

#include "app/application.h"
#include "app/cmdline.h"
#include "app/hooks.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Relative document names are taken from the folder the program was started in.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) zub::cmdline_set_workfolder(cwd);
  if (zub::hook(&zub::ShellHooks::cef_isavailable)()) zub::hook(&zub::ShellHooks::cef_make_nsapp)();
  juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
  return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
