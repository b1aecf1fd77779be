/*
 * Lets the widget tests run without a display. A static initialiser drops DISPLAY before main, and
 * the constructor hands the preference hook a local function that answers the scroll-bar mode from
 * a global and 0 for other names. That global goes back to 1 for each test, so one test's change
 * does not reach the next.
 */
#include "tests/ui/widgets/widgets_fixture.h"

#include <cstdlib>
#include <cstring>

namespace zub::test {

namespace {

// Every test of this program runs with no display: DISPLAY is forgotten before anything asks.
const bool g_widgets_no_display = [] {
  ::unsetenv("DISPLAY");
  return true;
}();

long widgets_preference(const char* name) {
  return std::strcmp(name, "setscrollbarmode") == 0 ? g_widgets_scroll_mode : 0;
}

}  // namespace

long g_widgets_scroll_mode = 1;

WidgetsTest::WidgetsTest() : prefs_(app_services().preference_long, &widgets_preference) {
  (void)g_widgets_no_display;
  g_widgets_scroll_mode = 1;
}

WidgetsTest::~WidgetsTest() = default;

juce::MouseEvent WidgetsTest::event(juce::Component& c, juce::Point<float> at, int clicks,
                                    juce::ModifierKeys mods) {
  const juce::Time now = juce::Time::getCurrentTime();
  return juce::MouseEvent(
      juce::Desktop::getInstance().getMainMouseSource(), at, mods,
      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
      juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, clicks, false);
}

juce::Image WidgetsTest::picture(juce::Component& c) {
  juce::Image image(juce::Image::RGB, c.getWidth(), c.getHeight(), true);
  juce::Graphics g(image);
  // White shows wherever the component paints nothing; the true below makes painting ignore the
  // component's own alpha.
  g.fillAll(juce::Colours::white);
  c.paintEntireComponent(g, true);
  return image;
}

}  // namespace zub::test
