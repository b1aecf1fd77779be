// The colour cell's gesture and proxy against a double colour editor, the click screen and the
// info button.
#include <gtest/gtest.h>

#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/dataview/cells/cells_fixture.h"
#include "ui/dataview/colorproxy.h"
#include "ui/dataview/infobutton.h"

namespace zub::test {
namespace {

namespace dv = zub::dataview;

// A colour editor as the colour cell will be: a gesture over its cell, a pop-up it can hide.
class ColorEditorDouble : public dv::ColorProxyEditor {
 public:
  // Members are built in the order they are declared, so cell_ already exists when gesture_ is
  // given it.
  explicit ColorEditorDouble(CellHostDouble& host) : host_(host), gesture_(host, cell_) {}
  bool notifyBegin() override { return gesture_.begin(); }
  void notifyEnd() override { gesture_.end(); }
  // Inside a transaction the begin and end come from the proxy's own messages. Outside one, the
  // change opens and closes its own gesture, so the client always hears a bracketed change.
  void handleGradientColorChange(t_fillspec* spec, bool intransaction) override {
    if (!intransaction) notifyBegin();
    host_.log.push_back("color " + std::to_string(spec->color.red));
    if (!intransaction) notifyEnd();
  }
  void popupHiding() override { popup = false; }
  void forgetPopup() override { popup = false; }
  void hidePopup() override {
    ++hides;
    popup = false;
  }
  dv::CellHost& cellHost() override { return host_; }

  bool popup = true;
  int hides = 0;

 private:
  CellHostDouble& host_;
  dv::CellAddress cell_;
  dv::CellGesture gesture_;
};

// Sends the proxy a notification by hand. The data pointer carries the fill for "colorchange", and
// the sender is what "free" is judged by.
void proxy_notify(object* proxy, const char* msg, void* sender = nullptr, void* data = nullptr) {
  object_method(proxy, gensym("notify"), gensym("sender"), gensym(msg), sender, data);
}

class ColorProxyTest : public CellsTest {
 protected:
  // The editor is declared before the proxy, so it is complete when the proxy is given its
  // address.
  ColorProxyTest() : editor(host), proxy(dv::colorcomponentproxy_new(&editor)) {}
  // Freed in the destructor's body, which runs before the members go, so the editor outlives the
  // proxy that points to it.
  ~ColorProxyTest() override { object_free(proxy); }
  object* ob() { return &proxy->ob; }

  ColorEditorDouble editor;
  dv::t_colorcomponentproxy* proxy;
};

TEST_F(ColorProxyTest, GestureSendsOneBeginAndOnlyEndsAnOpenOne) {
  // An end with no open gesture sends nothing.
  editor.notifyEnd();
  EXPECT_TRUE(host.log.empty());
  EXPECT_TRUE(editor.notifyBegin());
  // False tells the caller that a gesture was already open. The client hears no second begin, and
  // the first end closes the gesture, so the one after it is silent.
  EXPECT_FALSE(editor.notifyBegin());
  editor.notifyEnd();
  editor.notifyEnd();
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(ColorProxyTest, WellTransactionBracketsItsChangesOnce) {
  t_fillspec spec{};
  spec.color = t_jrgba{1, 0, 0, 1};
  proxy_notify(ob(), "colorwell_begintransaction");
  proxy_notify(ob(), "colorchange", nullptr, &spec);
  // Two changes in one transaction still give a single begin and a single end.
  proxy_notify(ob(), "colorchange", nullptr, &spec);
  proxy_notify(ob(), "colorwell_endtransaction");
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "color 1.000000", "color 1.000000",
                                                "end"}));
  host.log.clear();
  proxy_notify(ob(), "colorchange", nullptr, &spec);  // outside a transaction: its own pair
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "color 1.000000", "end"}));
  host.log.clear();
  proxy_notify(ob(), "something else");
  proxy_notify(ob(), "colorchange");  // no fill: nothing to apply
  EXPECT_TRUE(host.log.empty());
}

TEST_F(ColorProxyTest, PopupHidingEndsTheGestureAndDropsTheClickScreen) {
  editor.notifyBegin();
  // A time unlike the starting 1000, so that popupclosed can only match if it was stamped from the
  // clock on hiding.
  now_ms = 5000;
  proxy_notify(ob(), "popuphiding");
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "end", "clickscreen gone"}));
  EXPECT_FALSE(editor.popup);
  EXPECT_EQ(proxy->popupclosed, 5000.0);
}

TEST_F(ColorProxyTest, ClickInScreenHidesThePopupUntilThePopupIsFreed) {
  object_method(ob(), gensym("clickinscreen"));
  EXPECT_EQ(editor.hides, 1);

  // Static, so the class is made and registered once even if the test is repeated in one process.
  // An instance needs no more than the object header, because only its class matters here.
  static zubclass* popupclass = [] {
    zubclass* c = class_new("colorpopup", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
    class_register(gensym("nobox"), c);
    return c;
  }();
  // The sender here is the proxy's own object, whose class is not the pop-up's, so popupgone stays
  // 0.
  proxy_notify(ob(), "free", ob());  // not a pop-up: ignored
  EXPECT_EQ(proxy->popupgone, 0);
  object* popup = static_cast<object*>(object_alloc(popupclass));
  // The notice goes out before object_free, so the proxy can still look at the sender's class.
  proxy_notify(ob(), "free", popup);
  object_free(popup);
  EXPECT_EQ(proxy->popupgone, 1);
  object_method(ob(), gensym("clickinscreen"));
  // The count stays at 1: once popupgone is set, a click no longer calls hidePopup on a pop-up
  // that has been freed.
  EXPECT_EQ(editor.hides, 1);
}

TEST_F(ColorProxyTest, ClickScreenCatchesEveryClickOverTheView) {
  juce::Component view;
  view.setBounds(0, 0, 200, 100);
  view.setVisible(true);
  juce::Component cellunder;
  cellunder.setBounds(10, 10, 50, 20);
  view.addAndMakeVisible(cellunder);
  {
    // The constructor puts the screen into the view at full size and on top. The point (20, 20)
    // lies inside cellunder, yet the screen is found there.
    dv::DataViewClickScreenComponent screen(view, proxy);
    EXPECT_EQ(screen.getBounds(), view.getLocalBounds());
    EXPECT_EQ(view.getComponentAt(20, 20), &screen);
    screen.mouseDown(event(screen, {20, 20}));
    EXPECT_EQ(editor.hides, 1);
  }
  // Leaving the scope destroyed the screen, which took itself out of the view, so the cell
  // underneath gets clicks again.
  EXPECT_EQ(view.getNumChildComponents(), 1);
  EXPECT_EQ(view.getComponentAt(20, 20), &cellunder);
}

TEST_F(ColorProxyTest, InfoButtonShowsTheClueOnlyWhenThereIsOneAndDropsItOnLeaving) {
  dv::InfoButtonComponent b(host, {0, 0, 14, 14}, juce::Colours::white, juce::Colours::grey);
  dv::CellAddress c;
  c.column = 1;
  c.rowref = reinterpret_cast<void*>(intptr_t(1));
  b.setCell(c);
  EXPECT_FALSE(b.isOpaque());
  // No clue has been set for the cell yet, so entering makes no bubble.
  b.mouseEnter(event(b, {5, 5}));
  EXPECT_FALSE(b.hasBubble());
  host.at().clue = "What it does";
  // The clue was added after setCell and still shows, because it is looked up on entering and not
  // kept from when the cell was set.
  b.mouseEnter(event(b, {5, 5}));
  EXPECT_TRUE(b.hasBubble());
  EXPECT_EQ(b.bubbleText(), "What it does");
  // The point lies outside the 14 x 14 button, as it would when the pointer leaves.
  b.mouseExit(event(b, {20, 20}));
  EXPECT_FALSE(b.hasBubble());
  picture(b);
}

TEST_F(ColorProxyTest, DisabledMenuArrowsDrawAtHalfAlpha) {
  // The smallest cell that can draw arrows: it has no value to show and paints nothing else, so
  // any alpha in the picture comes from drawArrows.
  struct Arrows : dv::DataTableComponent {
    using dv::DataTableComponent::DataTableComponent;
    void setState() override {}
    void paint(juce::Graphics& g) override { drawArrows(g, 2); }
  };
  Arrows a(host, 0, nullptr);
  a.setBounds(0, 0, 20, 20);
  // Each call paints into a new, clear image, so the two readings do not add up. Passing true
  // leaves out the component's own alpha, so a lighter arrow must come from the drawing itself.
  auto alpha_at = [&] {
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(image);
    a.paintEntireComponent(g, true);
    return image.getPixelAt(4, 7).getAlpha();  // inside the upper triangle
  };
  EXPECT_EQ(alpha_at(), 255);
  a.setEnabled(false);
  // Half of 255 is 127.5; the margin of 2 allows for rounding in the blend.
  EXPECT_NEAR(alpha_at(), 128, 2);
}

}  // namespace
}  // namespace zub::test
