// The toolkit draws lines and text into images on a machine without a display.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

namespace {

int dark_pixels(const juce::Image& img, juce::Rectangle<int> area) {
  int n = 0;
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x)
      if (img.getPixelAt(x, y).getBrightness() < 0.5f) ++n;
  return n;
}

TEST(ToolkitHeadless, DrawsLinesAndTextIntoAnImage) {
  juce::Image img(juce::Image::RGB, 200, 60, true);
  {
    juce::Graphics g(img);
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    g.drawLine(0.0f, 5.0f, 200.0f, 5.0f, 2.0f);
    g.setFont(juce::Font(28.0f));
    g.drawText("Zub", juce::Rectangle<int>(0, 20, 200, 40), juce::Justification::centred);
  }
  // The line: the row it crosses is dark all along, the rows far from it stay white.
  EXPECT_LT(img.getPixelAt(100, 5).getBrightness(), 0.5f);
  EXPECT_GT(img.getPixelAt(100, 14).getBrightness(), 0.9f);
  // The text: dark pixels inside its box (no font means none at all), none outside it.
  EXPECT_GT(dark_pixels(img, {60, 20, 80, 40}), 40);
  EXPECT_EQ(dark_pixels(img, {0, 12, 200, 6}), 0);
}

}  // namespace
