// A golden picture of a PNG export at 150 dpi (zoom 2) of a document's whole patcher: boxes in
// DejaVu Sans with their inlets and outlets, and their cords, as the file holds them.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "tests/support/display/golden.h"
#include "tests/support/temp_paths.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewexport.h"

namespace zub::test {
namespace {

class ViewExportDisplayTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  juce::ScopedJuceInitialiser_GUI toolkit_;
  TempPaths paths_;
};

TEST_F(ViewExportDisplayTest, ADocumentExportedAt150Dpi) {
  t_jpatcher* p = load("export_boxes.zubpat");
  ASSERT_NE(p, nullptr);
  atom none;
  atom_setsym(&none, gensym(""));
  t_patcherview* v = make_view(p, {none});  // no holder: no window
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->v_patchercomponent, nullptr);
  v->v_patchercomponent->setBounds(0, 0, 400, 300);
  run_queue();
  symbol* file = gensym(paths_.path("export.png").c_str());
  patcherview_doexportimage(v, &file, 150, t_rect{0, 0, 0, 0});
  ASSERT_TRUE(paths_.exists("export.png"));
  const juce::Image picture = juce::ImageFileFormat::loadFrom(
      juce::File(juce::String(juce::CharPointer_UTF8(file->name))));
  ASSERT_TRUE(picture.isValid());
  EXPECT_TRUE(matches_golden(picture, "viewexport_boxes_150dpi.png"));
  object_free(p);
}

}  // namespace
}  // namespace zub::test
