// Typing into a box beside typing into a plain toolkit text editor:
// - one keystroke into the object box being edited in an unlocked view with its real patcher
//   component (the key through the box's editor, the text to the box and its growth, the
//   first key's text-entry transaction), then the box component painted;
// - one insert of the same character into a plain juce::TextEditor of the same size and font,
//   then that editor painted.
// Both start again from an empty text every 32 keys, so the texts stay as long.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "bench/support/jsontext.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "ui/boxcomponent/textfieldcomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace {

juce::ScopedJuceInitialiser_GUI& teb_toolkit() {
  static auto* t = new juce::ScopedJuceInitialiser_GUI;
  return *t;
}

struct TebComponents {
  TebComponents() : saved(zub::ui::view_parts()) {
    teb_toolkit();
    static bool classes = [] {
      jpatcher_api_init();
      jpatchercontroller_install();
      zub::ui::patcherview_initclass();
      zub::ui::patcherview_install_services();
      return true;
    }();
    (void)classes;
    zub::ui::install_patchercomponent();
  }
  ~TebComponents() { zub::ui::view_parts() = saved; }
  zub::ui::ViewParts saved;
};

void BM_EditedBox_Keystroke(benchmark::State& state) {
  TebComponents real;
  dictionary* d = zub::bench::parse_json_text(R"({"patcher": {"locked": 0, "boxes": [
      {"box": {"zubclass": "newobj", "id": "obj-1", "text": "", "patching_rect": [40, 40, 300, 22]}}]}})");
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  object_free(d);
  atom va[2];
  atom_setobj(&va[0], p);
  atom_setsym(&va[1], gensym(""));
  auto* v = static_cast<t_patcherview*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, va));
  auto* pc = v ? dynamic_cast<zub::ui::PatcherComponent*>(v->v_patchercomponent) : nullptr;
  zub::ui::BoxComponent* bc =
      pc ? pc->boxComponentOf(reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(p))) : nullptr;
  if (!bc || !bc->beginEdit(nullptr)) {
    state.SkipWithError(!p ? "no patcher" : !pc ? "no patcher component" : !bc ? "no box component" : "the box does not edit");
    if (p) object_free(p);
    return;
  }
  zub::ui::TextfieldTextEditor* ed = bc->getTextfieldComponent()->editor();
  juce::Image image(juce::Image::ARGB, bc->getWidth(), bc->getHeight(), true);
  const juce::KeyPress key('a', 0, 'a');
  int typed = 0;
  for (auto _ : state) {
    if (++typed == 32) {
      state.PauseTiming();
      ed->setText("", false);
      bc->getTextfieldComponent()->textChangedFromEditor();
      typed = 0;
      state.ResumeTiming();
    }
    ed->keyPressed(key);
    juce::Graphics g(image);
    bc->paintEntireComponent(g, false);
  }
  state.SetItemsProcessed(state.iterations());
  bc->endEdit();
  object_free(p);
}
BENCHMARK(BM_EditedBox_Keystroke);

void BM_PlainTextEditor_InsertAndRepaint(benchmark::State& state) {
  teb_toolkit();
  juce::TextEditor ed;
  ed.setMultiLine(true, true);
  ed.setBounds(0, 0, 292, 18);
  ed.setFont(juce::Font("Courier", 12.0f, juce::Font::plain));
  juce::Image image(juce::Image::ARGB, 314, 36, true);
  int typed = 0;
  for (auto _ : state) {
    if (++typed == 32) {
      state.PauseTiming();
      ed.setText("", false);
      typed = 0;
      state.ResumeTiming();
    }
    ed.insertTextAtCaret("a");
    juce::Graphics g(image);
    ed.paintEntireComponent(g, false);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainTextEditor_InsertAndRepaint);

}  // namespace
