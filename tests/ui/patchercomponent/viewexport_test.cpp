// Pictures of a view without a holder ([patcher, ""]) over its real patcher component: the zoom
// an export dpi gives, the area chosen (rectangle, boxes given, selection, whole patcher), the
// resolution recorded in the PNG file, the view's zoom left as it was, and the refusals.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "graphics/surface.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/boxgeom.h"
#include "patcher/navigation.h"
#include "patcher/patcherops.h"
#include "tests/support/service_defaults.h"
#include "tests/support/temp_paths.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewexport.h"

namespace zub::test {
namespace {

long g_export_dpi = 72;

struct SurfaceDeleter {
  void operator()(t_jsurface* s) const { jgraphics_surface_destroy(s); }
};
using Surface = std::unique_ptr<t_jsurface, SurfaceDeleter>;

uint32_t be32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | uint8_t(bytes.at(at + i));
  return v;
}

class ViewExportTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
    zub::app_services().preference_long = [](const char* name) -> long {
      return std::string(name) == "export_dpi" ? g_export_dpi : 0;
    };
    p_ = new_patcher();
  }
  void TearDown() override {
    zub::app_services().preference_long = service_defaults<AppServices>().preference_long;
    ViewTest::TearDown();
  }

  // The holder-less view of p_, sized.
  t_patcherview* view() {
    if (view_) return view_;
    atom none;
    atom_setsym(&none, gensym(""));
    view_ = make_view(p_, {none});
    if (view_ && view_->v_patchercomponent)
      view_->v_patchercomponent->setBounds(0, 0, 400, 300);
    run_queue();
    return view_;
  }
  Surface export_surface(long dpi, t_rect rect, long count = 0, atom* boxes = nullptr) {
    return Surface(patcherview_getexportimagesurface_ex(view(), dpi, count, boxes, rect, 0, 0));
  }
  // Exports to name in the temporary folder: the file's bytes, empty when none was written.
  std::string export_file(const std::string& name, long dpi, t_rect rect) {
    symbol* s = gensym(paths_.path(name).c_str());
    patcherview_doexportimage(view(), &s, dpi, rect);
    return paths_.exists(name) ? paths_.read(name) : std::string();
  }
  static long width(const Surface& s) { return s ? jgraphics_image_surface_get_width(s.get()) : -1; }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  TempPaths paths_;
  t_jpatcher* p_ = nullptr;
  t_patcherview* view_ = nullptr;
};

TEST_F(ViewExportTest, DpiChoosesTheZoomAndIsRecordedInTheFile) {
  add_at(p_, 10, 10);
  ASSERT_NE(view(), nullptr);
  ASSERT_NE(view()->v_patchercomponent, nullptr);
  const t_rect area{0, 0, 100, 50};
  const struct {
    long preference, dpi, width;
    uint32_t pixels_per_metre;  // 0: not checked
  } cases[] = {
      {96, 0, 100, 3780},   // the preference, at full size
      {150, 0, 200, 5906},  // twice the size
      {150, -3, 200, 0},    // below 1 takes the preference too
      {72, 300, 400, 0},    // whole times 72 goes in: 4, not 4.17
      {72, 50, 100, 0},     // below 72 stays at full size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    g_export_dpi = c.preference;
    const std::string png = export_file("out.png", c.dpi, area);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(be32(png, 16), uint32_t(c.width));
    if (c.pixels_per_metre) {
      const size_t phys = png.find("pHYs");
      ASSERT_NE(phys, std::string::npos);
      EXPECT_EQ(be32(png, phys + 4), c.pixels_per_metre);
      EXPECT_EQ(be32(png, phys + 8), c.pixels_per_metre);
    }
    EXPECT_DOUBLE_EQ(ui::patcherview_zoomfactor(view()), 1.0);
  }
}

TEST_F(ViewExportTest, AreaIsTheRectangleElseTheBoxesElseTheSelection) {
  t_jbox* a = add_at(p_, 10, 10);
  t_jbox* b = add_at(p_, 150, 80);
  t_rect wide{150, 80, 120, 30};
  jbox_set_patching_rect(b, &wide);
  ASSERT_NE(view(), nullptr);
  atom sel;
  atom_setobj(&sel, a);
  object_attr_setvalueof(view(), gensym("selectedboxes"), 1, &sel);
  t_rect span_a{}, span_b{};
  atom other;
  atom_setobj(&other, b);
  jpatcher_boxspan(p_, &view()->v_ob, 1, &sel, &span_a);
  jpatcher_boxspan(p_, &view()->v_ob, 1, &other, &span_b);
  ASSERT_NE(long(span_a.width), long(span_b.width));
  const t_rect none{0, 0, 0, 0};
  EXPECT_EQ(width(export_surface(72, none)), long(span_a.width + 0.5));
  EXPECT_EQ(width(export_surface(72, t_rect{0, 0, 60, 40})), 60);
  EXPECT_EQ(width(export_surface(72, none, 1, &other)), long(span_b.width + 0.5));
  // Nothing selected: the whole patcher.
  object_attr_setvalueof(view(), gensym("selectedboxes"), 0, nullptr);
  EXPECT_GE(width(export_surface(72, none)), long(span_b.x + span_b.width));
}

TEST_F(ViewExportTest, PicturesLeaveTheViewsZoomAlone) {
  t_jbox* a = add_at(p_, 10, 10);
  ASSERT_NE(view(), nullptr);
  ASSERT_EQ(ui::patcherview_setzoomfactor(view(), 1.5), 0);
  t_rect area{0, 0, 80, 40};
  Surface plain(static_cast<t_jsurface*>(object_method(view(), gensym("getimage"), &area)));
  EXPECT_EQ(width(plain), 80);
  EXPECT_DOUBLE_EQ(ui::patcherview_zoomfactor(view()), 1.5);
  Surface zoomed(static_cast<t_jsurface*>(zub::invoke<void*>(
      object_getmethod(view(), gensym("getzoomedimage")), view(), &area, 2.0)));
  EXPECT_EQ(width(zoomed), 160);
  EXPECT_DOUBLE_EQ(ui::patcherview_zoomfactor(view()), 1.5);
  t_rect box_size{0, 0, 30, 20};
  Surface box(static_cast<t_jsurface*>(object_method(view(), gensym("getboximage"), a, &box_size)));
  EXPECT_EQ(width(box), 120);
  EXPECT_DOUBLE_EQ(ui::patcherview_zoomfactor(view()), 1.5);
}

TEST_F(ViewExportTest, RefusalsWriteNothing) {
  ASSERT_NE(view(), nullptr);
  // An empty patcher is reported.
  EXPECT_EQ(export_file("empty.png", 72, t_rect{0, 0, 50, 50}), "");
  const std::vector<std::string> rows = named_.rows();
  EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                         [](const std::string& row) {
                           return row.ends_with("| export image: nothing to do since patcher is empty");
                         }),
            rows.end());
  // More than 16,384 pixels a side at the zoom: no picture, no file.
  add_at(p_, 10, 10);
  EXPECT_EQ(export_surface(300, t_rect{0, 0, 5000, 50}), nullptr);
  EXPECT_EQ(export_file("huge.png", 300, t_rect{0, 0, 50, 5000}), "");
  // Sizes that are not numbers: no picture.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(export_surface(72, t_rect{0, 0, nan, 50}), nullptr);
  for (t_rect no_size : {t_rect{0, 0, nan, 20}, t_rect{0, 0, -3e10, 20}})
    EXPECT_EQ(object_method(view(), gensym("getboximage"), jpatcher_get_firstobject(p_), &no_size),
              nullptr);
  // A view without a patcher component answers no picture.
  EXPECT_EQ(patcherview_dogetimage_ex(nullptr, nullptr, 1.0, 0, 0), nullptr);
}

}  // namespace
}  // namespace zub::test
