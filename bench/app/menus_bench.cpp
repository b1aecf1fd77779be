// The menus against what they stand on, each pair doing the same work on the same inputs:
// - loading the interface file Zub ships (the file read, its records made) against reading the
//   same file into a dictionary;
// - a named colour looked up against a hash table lookup of the same names;
// - the menu bar's menu of 1,000 and of 2,000 items, each asking its target whether it is
//   enabled, against a plain toolkit menu of as many items;
// - running a menu item against sending its message with object_method_typed.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "app/jmenu.h"
#include "app/jmenu_internal.h"
#include "app/menuview.h"
#include "app/program.h"
#include "app/sysmenu.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "ui/windows/services.h"

namespace {

// ---- loading ----

int16_t interface_folder(char* name) {
  const std::string file = ZUB_SOURCE_DIR "/app/interfaces/zubinterface.json";
  int16_t path = 0;
  if (path_frompathname(file.c_str(), &path, name) != 0) return 0;
  return path;
}

// Each round reads the file and builds what it holds; what was built is freed outside the
// timing, on both sides (a second load would say every command is a duplicate).
void BM_Interface_Load(benchmark::State& state) {
  jmenu_init();
  zub::menus::free_all();
  char name[512];
  const int16_t path = interface_folder(name);
  for (auto _ : state) {
    benchmark::DoNotOptimize(jmenu_interface_fromjsonfile(name, path));
    state.PauseTiming();
    zub::menus::free_all();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Interface_Load);

void BM_Interface_DictionaryRead(benchmark::State& state) {
  char name[512];
  const int16_t path = interface_folder(name);
  for (auto _ : state) {
    dictionary* d = nullptr;
    benchmark::DoNotOptimize(dictionary_read(name, path, &d));
    state.PauseTiming();
    if (d) object_free(d);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Interface_DictionaryRead);

// ---- named colours ----

constexpr int kColours = 100;
constexpr int kLookups = 100000;

std::vector<symbol*> colour_names() {
  std::vector<symbol*> names;
  for (int i = 0; i < kColours; ++i) names.push_back(gensym(("bench_colour_" + std::to_string(i)).c_str()));
  return names;
}

void BM_Colour_GetColor(benchmark::State& state) {
  jmenu_init();
  const std::vector<symbol*> names = colour_names();
  t_jrgba c{0.1, 0.2, 0.3, 1};
  for (symbol* s : names) jcolor_new(s, &c, &c, 0);
  for (auto _ : state) {
    t_jrgba on, off;
    double sum = 0;
    for (int i = 0; i < kLookups; ++i) {
      jcolor_getcolor(names[size_t(i % kColours)], &on, &off);
      sum += on.red;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Colour_GetColor);

void BM_Colour_HashtabLookup(benchmark::State& state) {
  const std::vector<symbol*> names = colour_names();
  hashtab* table = hashtab_new(0);
  hashtab_flags(table, 2);
  static t_jrgba colours[kColours];
  for (int i = 0; i < kColours; ++i) {
    colours[i] = {0.1, 0.2, 0.3, 1};
    hashtab_store(table, names[size_t(i)], &colours[i]);
  }
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kLookups; ++i) {
      void* v = nullptr;
      hashtab_lookup(table, names[size_t(i % kColours)], &v);
      t_jrgba on = *static_cast<t_jrgba*>(v), off = on;
      sum += on.red + off.red * 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  object_free(table);
}
BENCHMARK(BM_Colour_HashtabLookup);

// ---- the menu bar's menus ----

// A target that answers every "updatecommand": enabled.
struct Target {
  object ob;
};
long target_updatecommand(Target*, symbol*, long*) { return 1; }
void* target_run(Target*, long) { return nullptr; }

zubclass* target_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("menus_bench_target", nullptr, nullptr, long(sizeof(Target)), nullptr, 0);
    zub::add_direct<&target_updatecommand>(k, "updatecommand");
    class_addmethod(k, zub::to_method(&target_run), "run", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// A menu of `items` commands in the bar, each targeting the enabling object.
int bar_menu(int items) {
  zub_m_obj_init();
  jmenu_init();
  zub::menus::free_all();
  zub::menus::menuview_wire();
  void* target = object_alloc(target_class());
  gensym("menus_bench_target")->thing = target;
  const std::string id = "bench_menu_" + std::to_string(items);
  t_jmenu* menu = jmenu_new(gensym(id.c_str()), gensym("Bench"), nullptr, 0);
  for (int i = 0; i < items; ++i) {
    const std::string m = "bench_command_" + std::to_string(i);
    t_jcommand* c = jcommand_new(gensym(m.c_str()), gensym(("Command " + std::to_string(i)).c_str()),
                                 gensym("menus_bench_target"), nullptr, nullptr, 0);
    if (i % 10 == 0) jcommand_setshortcut(c, "shift F5");
    jmenu_add(menu, c);
  }
  t_jmenubar* bar = jmenubar_new(gensym("bench_bar"));
  jmenubar_addmenu(bar, menu, 0);
  jmenu_startup();
  return 0;
}

void BM_MenuBar_GetMenuForIndex(benchmark::State& state) {
  const int items = int(state.range(0));
  bar_menu(items);
  juce::MenuBarModel* model = zub::hook(&zub::ui::WindowServices::menubar)();
  if (!model) {
    state.SkipWithError("no menu bar model");
    return;
  }
  for (auto _ : state) {
    juce::PopupMenu m = model->getMenuForIndex(0, "Bench");
    benchmark::DoNotOptimize(m.getNumItems());
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_MenuBar_GetMenuForIndex)->Arg(1000)->Arg(2000);

void BM_PopupMenu_Plain(benchmark::State& state) {
  const int items = int(state.range(0));
  std::vector<juce::String> texts;
  for (int i = 0; i < items; ++i) texts.push_back("Command " + juce::String(i));
  for (auto _ : state) {
    juce::PopupMenu m;
    for (int i = 0; i < items; ++i) m.addItem(4353 + i, texts[size_t(i)], true, false);
    benchmark::DoNotOptimize(m.getNumItems());
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_PopupMenu_Plain)->Arg(1000)->Arg(2000);

// ---- running an item ----

void BM_Menu_Process(benchmark::State& state) {
  zub_m_obj_init();
  jmenu_init();
  void* target = object_alloc(target_class());
  gensym("menus_bench_target")->thing = target;
  t_jcommand* c = jcommand_new(gensym("run"), gensym("Run"), gensym("menus_bench_target"), nullptr,
                               nullptr, 0);
  t_jmenu* menu = jmenu_new(gensym("bench_run_menu"), gensym("Run"), nullptr, 0);
  jmenu_add(menu, c);
  const long id = zub::menus::item_at(menu, 1)->cmdid;
  for (auto _ : state) benchmark::DoNotOptimize(jmenu_process(id, nullptr));
}
BENCHMARK(BM_Menu_Process);

void BM_ObjectMethodTyped(benchmark::State& state) {
  void* target = object_alloc(target_class());
  symbol* run = gensym("run");
  for (auto _ : state) {
    atom a, rv;
    atom_setlong(&a, 4353);
    benchmark::DoNotOptimize(object_method_typed(target, run, 1, &a, &rv));
  }
  object_free(target);
}
BENCHMARK(BM_ObjectMethodTyped);

}  // namespace

