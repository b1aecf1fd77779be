// Document windows against the toolkit's own (under Xvfb): a window object made for an owner and
// shown ("vis"), then freed, against a plain document window of the same size made, shown and
// deleted. Skipped without a display.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/program.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "platform/display.h"
#include "tests/support/display/ui_loop.h"
#include "ui/windows/jwind.h"
#include "ui/windows/toplevelwindow.h"

namespace {

struct Owner {
  object ob;
  void* obex;
  double windowrect[4];
  symbol* title;
  juce::Component* content;
};

void* owner_getcomponent(Owner* o, juce::Component** out) {
  if (out) *out = o->content;
  return nullptr;
}

zubclass* owner_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("ui_bench_owner", nullptr, nullptr, long(sizeof(Owner)), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(Owner, obex)));
    zub::add_direct<&owner_getcomponent>(k, "getcomponent");
    class_addattr(k, attr_offset_array_new("windowrect", gensym("float64"), 4, 0, nullptr,
                                           nullptr, 0, long(offsetof(Owner, windowrect))));
    class_addattr(k, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(Owner, title))));
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

struct Toolkit {
  Toolkit() {
    zub::test::toolkit_as_application();
    init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
  }
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};

bool ready(benchmark::State& state) {
  if (!zub::platform::display_exists()) {
    state.SkipWithError("needs an X display");
    return false;
  }
  // Kept for the whole process: torn down among the other statics at exit, the toolkit's
  // shutdown can free what its own singletons already freed.
  static Toolkit* toolkit = new Toolkit;
  (void)toolkit;
  return true;
}

void BM_Window_JwindShown(benchmark::State& state) {
  if (!ready(state)) return;
  zub_m_obj_init();
  jwind_initclass();
  auto* owner = static_cast<Owner*>(object_alloc(owner_class()));
  owner->windowrect[0] = 100;
  owner->windowrect[1] = 100;
  owner->windowrect[2] = 400;
  owner->windowrect[3] = 300;
  owner->title = gensym("bench window");
  owner->content = new juce::Component();
  for (auto _ : state) {
    void* w = object_new(gensym("nobox"), gensym("jwind"), owner);
    object_method(w, gensym("vis"));
    object_free(w);
  }
  delete owner->content;
  object_free(owner);
}
BENCHMARK(BM_Window_JwindShown)->Unit(benchmark::kMicrosecond);

void BM_Window_PlainDocumentWindow(benchmark::State& state) {
  if (!ready(state)) return;
  juce::Component content;
  for (auto _ : state) {
    auto w = std::make_unique<juce::DocumentWindow>("bench window", juce::Colours::white,
                                                    juce::DocumentWindow::allButtons, false);
    w->setBounds(100, 100, 400, 300);
    w->addToDesktop();
    w->setContentNonOwned(&content, false);
    w->setVisible(true);
    w->toFront(true);
    w->clearContentComponent();
  }
}
BENCHMARK(BM_Window_PlainDocumentWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
