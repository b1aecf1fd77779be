// What the look-and-feel and list-box tests share, with no display: the toolkit for the test
// process, the program's look and feel with a switch for the window's activity, the scroll-bar
// mode preference, and mouse events for components that are not on the desktop.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/gui/lookandfeel.h"
#include "kernel/services.h"
#include "tests/support/hook_guard.h"

namespace zub::test {

class TestLookAndFeel : public zub::gui::ZubLookAndFeel {
 public:
  bool active = true;

 protected:
  bool isInActiveWindow(const juce::Component&) override { return active; }
};

// The preference "setscrollbarmode" as the tests set it.
extern long g_widgets_scroll_mode;

class WidgetsTest : public ::testing::Test {
 protected:
  WidgetsTest();
  ~WidgetsTest() override;

  // A press, release or move at a point of the component (its own coordinates).
  static juce::MouseEvent event(juce::Component& c, juce::Point<float> at, int clicks = 1,
                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
  // The component painted whole into a new picture.
  static juce::Image picture(juce::Component& c);

  juce::ScopedJuceInitialiser_GUI toolkit_;
  HookGuard<long (*)(const char*)> prefs_;
  TestLookAndFeel lf_;
};

}  // namespace zub::test
