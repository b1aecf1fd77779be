// The toolkit's application object of Zub: it forwards the toolkit's calls to the lifecycle
// (app/lifecycle.h) and connects the signals and the focus changes of the desktop to it.
#pragma once

namespace juce {
class JUCEApplicationBase;
}

// The factory the toolkit calls to make the application object.
juce::JUCEApplicationBase* juce_CreateApplication();
