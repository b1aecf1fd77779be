// Golden pictures: PNG files made by Zub itself, compared with a tolerance. A pixel differs when
// one of its channels is more than 24 levels away; at most 0.5 % of the pixels may differ. A
// failed comparison leaves the picture taken and a difference image (differing pixels red on a
// faded copy of the golden) beside the test's working folder, and says where.
//
// ZUB_UPDATE_GOLDENS=1 writes the pictures taken as the new golden files instead (explain a
// changed golden picture in the note of the change).
#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <string>

namespace zub::test {

inline constexpr int kGoldenLevels = 24;
inline constexpr double kGoldenShare = 0.005;

struct ImageDifference {
  bool same_size = false;
  long differing = 0;  // pixels beyond the level tolerance
  long total = 0;
  // Whether the differing share is within the tolerance (and the sizes agree).
  bool within_tolerance() const {
    return same_size && double(differing) <= kGoldenShare * double(total);
  }
};

// Compares two pictures pixel by pixel; with `diff`, also draws the difference image.
ImageDifference compare_images(const juce::Image& actual, const juce::Image& expected,
                               juce::Image* diff = nullptr);

// The picture against the golden file (a path, or a name in the source folder's golden
// pictures).
::testing::AssertionResult matches_golden(const juce::Image& actual, const std::string& golden);

}  // namespace zub::test
