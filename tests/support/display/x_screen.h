// The X screen as display tests see it: top-level windows found by title, and pictures of the
// root window (what a person would see) taken with XGetImage, on a connection of its own.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>

namespace zub::test {

// The first mapped window whose title is `title` (searched through the whole window tree),
// 0 when there is none.
unsigned long find_window(const std::string& title);
// The window's place on the screen and its size.
bool window_bounds(unsigned long window, juce::Rectangle<int>* bounds);
// Looks for the window until it is there or `timeout_ms` passed, calling `between` (the test's
// message loop, when the window is the test's own) between looks; 0 when it never came.
unsigned long wait_for_window(const std::string& title, int timeout_ms,
                              const std::function<void()>& between = {});

// The area of the root window as an RGB picture (empty when there is no display).
juce::Image grab_screen(const juce::Rectangle<int>& area);

// PNG files.
bool write_png(const juce::Image& image, const std::string& path);
juce::Image read_png(const std::string& path);

}  // namespace zub::test
