/*
 * Compares a picture with a stored PNG and passes it when few enough pixels are clearly different.
 * matches_golden finds the file, then either rewrites it or has compare_images count the differing
 * pixels and draw them. Pictures for a human to look at are written to the working directory only
 * when the comparison fails.
 */
#include "tests/support/display/golden.h"

#include <cstdlib>
#include <cstdio>

#include "tests/support/display/x_screen.h"

namespace zub::test {

ImageDifference compare_images(const juce::Image& actual, const juce::Image& expected,
                               juce::Image* diff) {
  ImageDifference r;
  // An invalid picture on either side counts as a difference in size. The early return then leaves
  // `total` at 0 and `diff` untouched.
  r.same_size = actual.isValid() && expected.isValid() &&
                actual.getWidth() == expected.getWidth() &&
                actual.getHeight() == expected.getHeight();
  if (!r.same_size) return r;
  const int w = actual.getWidth(), h = actual.getHeight();
  r.total = long(w) * long(h);
  if (diff) *diff = juce::Image(juce::Image::RGB, w, h, true);
  const juce::Image::BitmapData a(actual, juce::Image::BitmapData::readOnly);
  const juce::Image::BitmapData e(expected, juce::Image::BitmapData::readOnly);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const juce::Colour ca = a.getPixelColour(x, y), ce = e.getPixelColour(x, y);
      // The channels are widened to int so that the subtraction can go below zero. A distance of
      // 24 still passes and 25 makes the pixel differ.
      const auto far = [](uint8_t p, uint8_t q) { return std::abs(int(p) - int(q)) > kGoldenLevels; };
      const bool differs = far(ca.getRed(), ce.getRed()) || far(ca.getGreen(), ce.getGreen()) ||
                           far(ca.getBlue(), ce.getBlue()) || far(ca.getAlpha(), ce.getAlpha());
      if (differs) ++r.differing;
      if (diff) diff->setPixelAt(x, y, differs ? juce::Colours::red
                                               : ce.withMultipliedAlpha(0.25f)
                                                     .overlaidWith(juce::Colours::white
                                                                       .withAlpha(0.75f)));
    }
  return r;
}

::testing::AssertionResult matches_golden(const juce::Image& actual, const std::string& golden) {
  std::string path = golden;
  // A bare name is looked up in the golden folder; anything with a slash is used as the path
  // itself.
  if (path.find('/') == std::string::npos) path = std::string(ZUB_GOLDEN_DIR) + "/" + golden;
  // Unset, empty, or any value that starts with '0' means compare. In update mode nothing is
  // compared, and the result is a success once the file is written.
  if (const char* update = std::getenv("ZUB_UPDATE_GOLDENS"); update && *update && *update != '0') {
    if (!write_png(actual, path)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  const juce::Image expected = read_png(path);
  if (!expected.isValid())
    return ::testing::AssertionFailure()
           << "no golden picture " << path << " (ZUB_UPDATE_GOLDENS=1 makes it)";
  juce::Image diff;
  const ImageDifference d = compare_images(actual, expected, &diff);
  // A picture of 100 by 100 has 10000 pixels, so 50 may differ and the 51st fails it.
  if (d.within_tolerance()) return ::testing::AssertionSuccess();
  // Only the file name is kept, so goldens of the same name in different folders share their
  // output files.
  const std::string base = juce::File(path).getFileNameWithoutExtension().toStdString();
  const std::string taken = juce::File::getCurrentWorkingDirectory()
                                .getChildFile(base + ".actual.png")
                                .getFullPathName()
                                .toStdString();
  const std::string marked = juce::File::getCurrentWorkingDirectory()
                                 .getChildFile(base + ".diff.png")
                                 .getFullPathName()
                                 .toStdString();
  write_png(actual, taken);
  // compare_images makes the difference image only for equal sizes, so there is none to write
  // otherwise.
  if (d.same_size) write_png(diff, marked);
  auto failure = ::testing::AssertionFailure();
  if (!d.same_size)
    failure << "size " << actual.getWidth() << "x" << actual.getHeight() << " instead of "
            << expected.getWidth() << "x" << expected.getHeight();
  else
    failure << d.differing << " of " << d.total << " pixels differ (at most "
            << long(kGoldenShare * double(d.total)) << " may); difference: " << marked;
  return failure << "; taken: " << taken;
}

}  // namespace zub::test
