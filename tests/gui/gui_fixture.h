// What the window layer's tests share: the toolkit's message manager for the test process, the
// patcher fixture, and a patcher view double that answers what the window layer asks a view:
// its content component and the components of its boxes, and where a canvas point is on the
// screen (the view's canvas origin at a screen point the test sets).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/types.h"
#include "patcher/records.h"
#include "tests/patcher/patcher_fixture.h"

namespace zub::test {

struct t_guiview {
  object ob;
  void* obex;
  object* patcher;
  double origin_x;  // the screen point of canvas point 0 0
  double origin_y;
  juce::Component* content;  // not owned
  std::map<t_jbox*, juce::Component*>* boxes;  // not owning the components
};

// A new view double, linked into the patcher's views when one is given.
t_guiview* guiview_new(t_jpatcher* p = nullptr);

// The owner of desktop windows in tests: it records every call it gets ("paint", "hittest x y",
// "mousedown x y modifiers", "mousewheel x y modifiers dx dy" ...), paints a red disc filling
// the window, answers "hittest" inside that disc only when `round_hits` is set, and destroys
// its window from "mousedown" when `destroy_on_down` is set (from "paint" with
// `destroy_on_paint`).
struct t_dtowner {
  object ob;
  std::vector<std::string>* heard;
  t_jgraphics* painted_with;  // jdesktopui_get_jgraphics during the last paint
  char round_hits;
  char destroy_on_down;
  char destroy_on_paint;
};
t_dtowner* dtowner_new();

class GuiTest : public PatcherTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A view double kept and freed (unlinked first) after the test.
  t_guiview* add_guiview(t_jpatcher* p);

  juce::ScopedJuceInitialiser_GUI toolkit_;
  std::vector<std::pair<t_jpatcher*, t_guiview*>> views_;
};

}  // namespace zub::test
