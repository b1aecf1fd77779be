// A patcher toolbar's state refresh beside its plain work: refreshing a toolbar of 40 command
// items (each asks its command's target whether it is enabled, then the item takes its checked
// state) beside 40 `object_commandenabled` calls on the same target and 40 `setToggleState` calls
// on plain toggle buttons.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "app/jmenu.h"
#include "app/toolbardefs.h"
#include "bench/support/jsontext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/command.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "ui/toolbars/toolbar.h"
#include "tests/support/display/ui_loop.h"

namespace {

constexpr int kTbItems = 40;

struct t_tbbenchtarget {
  object ob;
};

long tbb_enabled(t_tbbenchtarget*, symbol*) {
  return 1;
}
long tbb_action(t_tbbenchtarget*, symbol*, long, atom*, atom*) {
  return 0;
}
// The menus ask a command's target through "updatecommand", which answers from its enabler.
long tbb_updatecommand(t_tbbenchtarget* x, symbol* s, long* check) {
  if (check) *check = 0;
  return object_commandenabled(x, s);
}

object* tbb_target() {
  static object* target = [] {
    zubclass* c =
        class_new("tbbenchtarget", nullptr, nullptr, long(sizeof(t_tbbenchtarget)), nullptr, 0);
    for (int i = 0; i < kTbItems; ++i)
      class_addcommand(c, zub::to_method(&tbb_action), zub::to_method(&tbb_enabled), nullptr,
                       ("tbb_cmd" + std::to_string(i)).c_str());
    zub::add_direct<&tbb_updatecommand>(c, "updatecommand");
    class_register(gensym("nobox"), c);
    auto* x = static_cast<object*>(object_alloc(c));
    gensym("tbb_target")->thing = x;
    return x;
  }();
  return target;
}

class TbbHost : public zub::ui::PatcherToolbarHost {
 public:
  t_patcherview* getActivePatcherview() override { return nullptr; }
};

void tbb_interface() {
  static bool loaded = [] {
    // Started as the window benchmarks start it (as an application), whichever runs first: the
    // toolkit decides that once, and windows made later need it.
    zub::test::toolkit_as_application();
    static auto* toolkit = new juce::ScopedJuceInitialiser_GUI;
    (void)toolkit;
    tbb_target();
    jmenu_init();
    std::string commands, names;
    for (int i = 0; i < kTbItems; ++i) {
      const std::string m = "tbb_cmd" + std::to_string(i);
      if (i) {
        commands += ",";
        names += ",";
      }
      commands +=
          R"({"message":")" + m + R"(","label":")" + m + R"(","target":"tbb_target","flags":64})";
      names += "\"" + m + "\"";
    }
    const std::string text = R"({"commands":[)" + commands +
                             R"(],"toolbars":[{"id":"tbb_bar","commands":[)" + names + "]}]}";
    jmenu_interface_fromdictionary(zub::bench::parse_json_text(text));
    zub::menus::toolbardefs_wire();
    zub::ui::PatcherToolbarComponent::setAssumeActiveWindow(true);
    return true;
  }();
  (void)loaded;
}

}  // namespace

void BM_Toolbar_Refresh40Items(benchmark::State& state) {
  tbb_interface();
  TbbHost host;
  // Without a view the toolbar id is empty: the definition is set through the factory's id.
  zub::ui::PatcherToolbarComponent toolbar(host, zub::ui::PatcherToolbarComponent::bottom);
  zub::ui::PatcherToolbarItemFactory factory(toolbar, gensym("tbb_bar"), 0);
  toolbar.addDefaultItems(factory);
  toolbar.setSize(2000, 34);
  for (auto _ : state) factory.updateToolbar();
  state.counters["items"] = double(toolbar.getNumItems());
  state.SetItemsProcessed(state.iterations() * kTbItems);
  toolbar.clear();
}
BENCHMARK(BM_Toolbar_Refresh40Items)->Unit(benchmark::kMicrosecond);

void BM_Plain_CommandEnabledAndToggle40(benchmark::State& state) {
  tbb_interface();
  object* target = tbb_target();
  std::vector<symbol*> messages;
  for (int i = 0; i < kTbItems; ++i)
    messages.push_back(gensym(("tbb_cmd" + std::to_string(i)).c_str()));
  std::vector<std::unique_ptr<juce::ToggleButton>> buttons;
  for (int i = 0; i < kTbItems; ++i) buttons.push_back(std::make_unique<juce::ToggleButton>());
  // The same states each time, as a toolbar whose commands do not change sees them.
  for (auto _ : state) {
    for (int i = 0; i < kTbItems; ++i) {
      const long enabled = object_commandenabled(target, messages[size_t(i)]);
      buttons[size_t(i)]->setEnabled(enabled != 0);
      buttons[size_t(i)]->setToggleState(false, juce::dontSendNotification);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTbItems);
}
BENCHMARK(BM_Plain_CommandEnabledAndToggle40)->Unit(benchmark::kMicrosecond);
