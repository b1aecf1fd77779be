// The check-box, slider and colour cells over the component double: values shown, values
// stored, the swatch's pictures, and colours dropped on it.
#include <gtest/gtest.h>

#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/dataview/cells/cells_fixture.h"
#include "ui/dataview/controlcells.h"
#include "ui/popups/jdrag.h"

namespace zub::test {
namespace {

namespace dv = zub::dataview;

class ControlCellsTest : public CellsTest {
 protected:
  // Runs the message loop in five short spells of 2 ms each, so that callbacks posted by a
  // component are delivered before the test looks at the log.
  static void pump() {
    for (int i = 0; i < 5; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
  }
  // Describes a drag as the toolkit would hand it to a target. The text is what identifies the
  // drag; the position is fixed, and the tests pass no source component.
  static juce::DragAndDropTarget::SourceDetails details(const juce::String& text,
                                                         juce::Component* source) {
    return {text, source, {5, 5}};
  }
};

TEST_F(ControlCellsTest, CheckBoxShowsAnyNonZeroAsOnAndClicksStoreZeroThenOne) {
  dv::CheckBoxCustomComponent e(host, 0, nullptr);
  // 5 is neither 0 nor 1, so this shows that the box tests for non-zero and does not compare with
  // 1.
  host.at().values = atoms_of("5");
  place(e);
  EXPECT_TRUE(e.button().getToggleState());
  // The button is inset by 2 pixels on every side of the 100 x 20 cell, which gives 96 x 16.
  EXPECT_EQ(e.button().getBounds(), juce::Rectangle<int>(2, 2, 96, 16));
  EXPECT_TRUE(host.log.empty());  // showing stores nothing

  // juce::Button declares these handlers protected, so they are reached through Component, where
  // they are public.
  juce::Component& b = e.button();  // the button's mouse handlers, as the toolkit calls them
  b.mouseDown(event(b, {5, 5}));  // acts on the press
  b.mouseUp(event(b, {5, 5}));
  // The box was on, so the click stores 0. The next click stores 1 and not the earlier 5: the
  // original number is not kept.
  EXPECT_EQ(host.values_text(), "0");
  EXPECT_FALSE(e.button().getToggleState());
  // The row is selected after the value has been stored and the gesture closed.
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "set 0", "end", "select"}));

  host.log.clear();
  b.mouseDown(event(b, {5, 5}));
  b.mouseUp(event(b, {5, 5}));
  EXPECT_EQ(host.values_text(), "1");
  EXPECT_EQ(host.count("begin"), 1);
  EXPECT_EQ(host.count("end"), 1);
}

TEST_F(ControlCellsTest, SliderShowsTheCellAndReportsAChangedValueBackOnce) {
  // The unit range option gives the slider limits of 0 and 1, checked below.
  dv::SliderCustomComponent e(host, dv::kSliderCellUnitRange | dv::kSliderCellNoTextBox,
                              nullptr);
  host.at().values = atoms_of("0.");
  place(e);
  EXPECT_EQ(e.slider().getMinimum(), 0.0);
  EXPECT_EQ(e.slider().getMaximum(), 1.0);
  EXPECT_EQ(e.slider().getTextBoxPosition(), juce::Slider::NoTextBox);
  // Delivers whatever placing the cell posted and then clears the log, so that what follows comes
  // from the new value alone.
  pump();
  host.log.clear();

  host.at().values = atoms_of("0.25");
  e.setState();
  EXPECT_DOUBLE_EQ(e.slider().getValue(), 0.25);
  EXPECT_TRUE(host.log.empty());  // reported later, not from inside the client's own change
  pump();
  // The report is a bare set with no begin and end around it, since no user gesture caused it.
  EXPECT_EQ(host.log, (std::vector<std::string>{"set 0.25"}));
  // The slider already stands at 0.25, so no change is posted and the log keeps its single entry.
  e.setState();  // the same value again moves nothing
  pump();
  EXPECT_EQ(host.log.size(), 1u);
}

TEST_F(ControlCellsTest, SwatchPaintsOpaqueAndTranslucentColoursAndKeepsTo100Pixels) {
  // A translucent colour shows over black above the diagonal and over white below it. Red at alpha
  // 0.5 gives 128 0 0 over black and 255 128 128 over white; an opaque colour looks the same on
  // both sides.
  struct Case {
    const char* values;
    int width;
    juce::Colour topleft, bottomright;  // probes either side of the diagonal
  } cases[] = {
      {"1. 0. 0.", 100, juce::Colour(255, 0, 0), juce::Colour(255, 0, 0)},
      {"1. 0. 0. 0.5", 100, juce::Colour(128, 0, 0), juce::Colour(255, 128, 128)},
      {"0 0 1", 300, juce::Colour(0, 0, 255), juce::Colour(0, 0, 255)},
  };
  for (const Case& c : cases) {
    dv::ColorCustomComponent e(host, 0, nullptr);
    host.at().values = atoms_of(c.values);
    place(e, c.width, 30);
    // The swatch is inset by 4 pixels at the sides and 3 at top and bottom. A cell 100 wide gives
    // min(92, 100) = 92, one 300 wide gives min(292, 100) = 100, and a height of 30 leaves 24.
    EXPECT_EQ(e.swatchBounds(), juce::Rectangle<float>(4, 3, float(std::min(c.width - 8, 100)), 24))
        << c.values;
    const juce::Image img = picture(e);
    const juce::Rectangle<float> r = e.swatchBounds();
    // Reads a pixel at an offset from the swatch's centre, so the probes fall on the same sides of
    // the diagonal whatever the width.
    const auto probe = [&](float dx, float dy) {
      return img.getPixelAt(int(r.getCentreX() + dx), int(r.getCentreY() + dy));
    };
    // Allows each channel to be off by up to 7, which covers rounding in the blend.
    const auto near = [](juce::Colour a, juce::Colour b) {
      return std::abs(a.getRed() - b.getRed()) < 8 && std::abs(a.getGreen() - b.getGreen()) < 8 &&
             std::abs(a.getBlue() - b.getBlue()) < 8;
    };
    EXPECT_TRUE(near(probe(-6, -4), c.topleft)) << c.values << " " << probe(-6, -4).toString();
    EXPECT_TRUE(near(probe(6, 4), c.bottomright)) << c.values << " " << probe(6, 4).toString();
    // Beyond 100 pixels the cell shows what lies left of the swatch.
    if (c.width > 120) {
      // The wide swatch covers x from 4 to 104, so 290 is bare cell like x = 1, while 100 is still
      // inside the swatch.
      EXPECT_EQ(img.getPixelAt(c.width - 10, 15), img.getPixelAt(1, 15));
      EXPECT_NE(img.getPixelAt(100, 15), img.getPixelAt(1, 15));
    }
  }
}

TEST_F(ControlCellsTest, SwatchShowsAFillDictionaryAsItsGradient) {
  dictionary* d = dictionary_new();
  atom a[4];
  // Stores an opaque colour under the key. The alpha is fixed at 1, so a difference between the
  // pixels below is one of colour.
  const auto set4 = [&](const char* key, double r, double g, double b) {
    atom_setfloat(&a[0], r);
    atom_setfloat(&a[1], g);
    atom_setfloat(&a[2], b);
    atom_setfloat(&a[3], 1);
    dictionary_appendatoms(d, gensym(key), 4, a);
  };
  dictionary_appendsym(d, gensym("type"), gensym("gradient"));
  set4("color1", 1, 0, 0);
  set4("color2", 0, 0, 1);
  atom_setfloat(&a[0], 0);
  dictionary_appendatoms(d, gensym("angle"), 1, a);
  // The cell's value is a single atom that refers to the dictionary, in place of three or four
  // colour components.
  host.at().values.assign(1, atom{});
  atom_setobj(&host.at().values[0], d);

  dv::ColorCustomComponent e(host, 0, nullptr);
  place(e, 100, 30);
  EXPECT_TRUE(e.isFill());
  const juce::Image img = picture(e);
  // Both points are at the same height and inside the swatch, which runs from x = 4 to 96. At
  // angle 0 the gradient changes from left to right, so they must differ.
  const juce::Colour left = img.getPixelAt(14, 15), right = img.getPixelAt(90, 15);
  EXPECT_NE(left, right) << left.toString() << " " << right.toString();
  // The cell's atom still refers to the dictionary, so it is freed only after the last picture is
  // taken.
  object_free(d);
}

TEST_F(ControlCellsTest, SwatchTakesDropsOnlyFromTheLiveDragRecord) {
  // The drag class has to be registered before a drag record can be made below.
  jdrag_initclass();
  dv::ColorCustomComponent e(host, 0, nullptr);
  host.at().values = atoms_of("1. 1. 1.");
  place(e);

  // No drag has been started in this test, so each text is refused, including those that merely
  // look like an address.
  for (const char* forged : {"", "0x1", "garbage", "ffffffff", "jdrag 0x7fff0000"})
    EXPECT_FALSE(e.isInterestedInDragSource(details(forged, nullptr))) << forged;

  // Starts a drag holding one colour, green at alpha 0.5, and returns the text that stands for it.
  // The components checked after the drop are these.
  const juce::String text = juce::String::fromUTF8(jdrag_color_tostring(nullptr, 0, 1, 0, 0.5));
  const auto d = details(text, nullptr);
  ASSERT_TRUE(e.isInterestedInDragSource(d));
  e.itemDragEnter(d);
  EXPECT_TRUE(e.dropHover());
  e.itemDropped(d);
  EXPECT_FALSE(e.dropHover());
  // One begin, one set and one end. The set is not compared as text because the stored components
  // are checked within 0.01 instead.
  EXPECT_EQ(host.log.size(), 3u);
  EXPECT_EQ(host.log.front(), "begin");
  EXPECT_EQ(host.log.back(), "end");
  ASSERT_EQ(host.at().values.size(), 4u);
  EXPECT_NEAR(atom_getfloat(&host.at().values[1]), 1.0, 0.01);
  EXPECT_NEAR(atom_getfloat(&host.at().values[3]), 0.5, 0.01);

  // A colour item holding three components stores alpha 1.
  object* item = jdrag_getobject(jdrag_fromstring(text.toRawUTF8()), 0);
  ASSERT_NE(item, nullptr);
  atom rgb[3];
  atom_setfloat(&rgb[0], 0.);
  atom_setfloat(&rgb[1], 0.);
  atom_setfloat(&rgb[2], 1.);
  // Changes the colour inside the live drag while its text stays the same. The next drop stores
  // the new colour, so the record is read at each drop and not remembered from the first.
  object_attr_setvalueof(item, gensym("color"), 3, rgb);
  e.itemDropped(d);
  ASSERT_EQ(host.at().values.size(), 4u);
  EXPECT_NEAR(atom_getfloat(&host.at().values[2]), 1.0, 0.01);
  EXPECT_NEAR(atom_getfloat(&host.at().values[3]), 1.0, 0.01);

  // Once another drag starts, the old text is refused.
  jdrag_new();
  EXPECT_FALSE(e.isInterestedInDragSource(d));
}

TEST_F(ControlCellsTest, PopupWaitsHalfASecondAfterHidingAndNeedsAWell) {
  dv::ColorCustomComponent e(host, 0, nullptr);
  host.at().values = atoms_of("1. 0. 0.");
  place(e);
  // Set by hand, as if the pop-up had just hidden. The click comes 100 ms later, within the half
  // second, so it selects the row but opens nothing.
  e.proxy()->popupclosed = now_ms;
  now_ms += 100;
  e.mouseUp(event(e, {10, 10}));
  EXPECT_EQ(host.count("select"), 1);
  EXPECT_FALSE(e.popupOpen());
  // Without a colour well and pop-up to show, nothing opens either, and nothing is left behind.
  now_ms += 1000;
  // The key counts as handled even though no pop-up could be opened.
  EXPECT_TRUE(e.returnKeyPressed());
  EXPECT_FALSE(e.popupOpen());
  EXPECT_EQ(e.colorWell(), nullptr);
}

}  // namespace
}  // namespace zub::test
