// The window layer next to what it stands on: modifier conversions beside a 256-entry table
// lookup, key-code conversions beside a plain switch on the same keys, items added to a popup
// menu beside the toolkit's own addItem (one menu filled and cleared in each round; 1,000,
// 10,000 and 20,000 items), and a desktop window's
// paint of 100 discs beside the same discs drawn into an image, by the toolkit and through a
// drawing context. Each pair does the same work on the same inputs; the conversions go through
// functions that are not inlined on both sides.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/context.h"
#include "graphics/gui/desktopui.h"
#include "graphics/gui/desktopuicomponent.h"
#include "graphics/gui/input.h"
#include "graphics/gui/popupmenu.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/surface.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

constexpr int kConversions = 1000000;

// ---- Modifiers ----

std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint16_t((i * 7) & 0x3ff);
  return t;
}
const std::array<uint16_t, 256> kTable = make_table();

__attribute__((noinline)) long table_lookup(int flags) { return kTable[size_t(flags & 0xff)]; }

void BM_Modifiers_TableLookup(benchmark::State& state) {
  std::array<int, 128> flags;
  for (int i = 0; i < 128; ++i) flags[size_t(i)] = i & 0x77;
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < kConversions; ++i) sum += table_lookup(flags[size_t(i & 0x7f)]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kConversions);
}
BENCHMARK(BM_Modifiers_TableLookup)->Unit(benchmark::kMillisecond);

void BM_Modifiers_Convert(benchmark::State& state) {
  std::array<juce::ModifierKeys, 128> mods;
  for (int i = 0; i < 128; ++i) mods[size_t(i)] = juce::ModifierKeys(i & 0x77);
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < kConversions; ++i)
      sum += zub_modifiers_from_juce_modifier_keys(mods[size_t(i & 0x7f)], 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kConversions);
}
BENCHMARK(BM_Modifiers_Convert)->Unit(benchmark::kMillisecond);

// ---- Key codes ----

// Keys as they come: letters, digits and the special keys mixed.
std::vector<long> key_mix() {
  std::vector<long> keys;
  for (long c = -54; c <= -2; ++c) keys.push_back(juce_keycode_from_zub_keycode(c));
  for (long c = 'A'; c <= 'Z'; ++c) keys.push_back(c);
  for (long c = '0'; c <= '9'; ++c) keys.push_back(c);
  std::vector<long> mixed;
  for (size_t i = 0; i < 1024; ++i) mixed.push_back(keys[(i * 37) % keys.size()]);
  return mixed;
}

// The same conversion as one plain switch on the toolkit's values (taken as the toolkit defines
// them on X11), with nothing around it.
__attribute__((noinline)) long plain_switch(long k) {
  constexpr int ext = 0x10000000;
  switch (int(k)) {
    case 'A' ... 'Z': return k + 32;
    case 0x20: return -2;
    case 0x1b: return -3;
    case 0x0d: return -4;
    case 0x09: return -5;
    case 0xff | ext: return -6;
    case 0x08: return -7;
    case 0x63 | ext: return -8;
    case 0x52 | ext: return -9;
    case 0x54 | ext: return -10;
    case 0x51 | ext: return -11;
    case 0x53 | ext: return -12;
    case 0x55 | ext: return -13;
    case 0x56 | ext: return -14;
    case 0x50 | ext: return -15;
    case 0x57 | ext: return -16;
    case 0xbe | ext: return -17;
    case 0xbf | ext: return -18;
    case 0xc0 | ext: return -19;
    case 0xc1 | ext: return -20;
    case 0xc2 | ext: return -21;
    case 0xc3 | ext: return -22;
    case 0xc4 | ext: return -23;
    case 0xc5 | ext: return -24;
    case 0xc6 | ext: return -25;
    case 0xc7 | ext: return -26;
    case 0xc8 | ext: return -27;
    case 0xc9 | ext: return -28;
    case 0xca | ext: return -29;
    case 0xcb | ext: return -30;
    case 0xcc | ext: return -31;
    case 0xcd | ext: return -32;
    case 0xb0 | ext: return -33;
    case 0xb1 | ext: return -34;
    case 0xb2 | ext: return -35;
    case 0xb3 | ext: return -36;
    case 0xb4 | ext: return -37;
    case 0xb5 | ext: return -38;
    case 0xb6 | ext: return -39;
    case 0xb7 | ext: return -40;
    case 0xb8 | ext: return -41;
    case 0xb9 | ext: return -42;
    case 0xab | ext: return -43;
    case 0xad | ext: return -44;
    case 0xaa | ext: return -45;
    case 0xaf | ext: return -46;
    case 0xac | ext: return -47;
    case 0xae | ext: return -48;
    case 0xbd | ext: return -49;
    case 0x9f | ext: return -50;
    case int(0xffeeff00u): return -51;
    case int(0xffeeff01u): return -52;
    case int(0xffeeff02u): return -53;
    case int(0xffeeff03u): return -54;
    default: return k;
  }
}

void BM_Keycodes_PlainSwitch(benchmark::State& state) {
  const std::vector<long> keys = key_mix();
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < kConversions; ++i) sum += plain_switch(keys[size_t(i) & 1023]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kConversions);
}
BENCHMARK(BM_Keycodes_PlainSwitch)->Unit(benchmark::kMillisecond);

void BM_Keycodes_Convert(benchmark::State& state) {
  const std::vector<long> keys = key_mix();
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < kConversions; ++i)
      sum += zub_keycode_from_juce_keycode(keys[size_t(i) & 1023]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kConversions);
}
BENCHMARK(BM_Keycodes_Convert)->Unit(benchmark::kMillisecond);

// ---- Popup menu items ----

// One menu, its items added and cleared again in each round.
void BM_MenuItems_Toolkit(benchmark::State& state) {
  const int n = int(state.range(0));
  juce::PopupMenu m;
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) m.addItem(i, "Menu item text");
    benchmark::DoNotOptimize(m.getNumItems());
    m.clear();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MenuItems_Toolkit)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_MenuItems_Jpopupmenu(benchmark::State& state) {
  const int n = int(state.range(0));
  t_jpopupmenu* m = jpopupmenu_create();
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) jpopupmenu_additem(m, i, "Menu item text", nullptr, 0, 0, nullptr);
    benchmark::DoNotOptimize(jpopupmenu_getjucemenu(m)->getNumItems());
    jpopupmenu_clear(m);
  }
  jpopupmenu_destroy(m);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MenuItems_Jpopupmenu)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);

// ---- 100 discs ----

constexpr int kDiscs = 100;
constexpr int kW = 400, kH = 300;

struct Disc {
  float x, y, d;
  float r, g, b;
};
std::vector<Disc> discs() {
  std::vector<Disc> out;
  for (int i = 0; i < kDiscs; ++i)
    out.push_back({float((i * 37) % (kW - 40)), float((i * 53) % (kH - 40)), float(10 + i % 30),
                   float(i % 7) / 7.0f, float(i % 5) / 5.0f, float(i % 3) / 3.0f});
  return out;
}
const std::vector<Disc> kDiscList = discs();

void draw_discs(t_jgraphics* g) {
  for (const Disc& d : kDiscList) {
    jgraphics_set_source_rgba(g, d.r, d.g, d.b, 1.0);
    jgraphics_ellipse(g, d.x, d.y, d.d, d.d);
    jgraphics_fill(g);
  }
}

void BM_Discs_ToolkitImage(benchmark::State& state) {
  juce::Image image(juce::Image::ARGB, kW, kH, true);
  for (auto _ : state) {
    juce::Graphics g(image);
    for (const Disc& d : kDiscList) {
      g.setColour(juce::Colour::fromFloatRGBA(d.r, d.g, d.b, 1.0f));
      g.fillEllipse(d.x, d.y, d.d, d.d);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDiscs);
}
BENCHMARK(BM_Discs_ToolkitImage)->Unit(benchmark::kMicrosecond);

void BM_Discs_ContextOnImage(benchmark::State& state) {
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, kW, kH);
  for (auto _ : state) {
    t_jgraphics* g = jgraphics_create(s);
    draw_discs(g);
    jgraphics_destroy(g);
  }
  jgraphics_surface_destroy(s);
  state.SetItemsProcessed(state.iterations() * kDiscs);
}
BENCHMARK(BM_Discs_ContextOnImage)->Unit(benchmark::kMicrosecond);

// An owner whose "paint" draws the discs into its window.
zubclass* g_owner = nullptr;
void* owner_paint(object*, t_jdesktopui* w) {
  draw_discs(jdesktopui_get_jgraphics(w));
  return nullptr;
}
void* owner_new() { return object_alloc(g_owner); }

void BM_Discs_DesktopWindowPaint(benchmark::State& state) {
  if (!g_owner) {
    g_owner = class_new("benchdiscowner", zub::to_method(&owner_new), nullptr, long(sizeof(object)),
                        nullptr, 0);
    class_addmethod(g_owner, zub::to_method(&owner_paint), "paint", ATYPE_CANT, 0);
    class_register(gensym("nobox"), g_owner);
  }
  // On an X display the toolkit runs as Zub does, as an application: only then does it take X's
  // errors itself (a window property that no window manager made is one), where the library's
  // default handler ends the process.
  if (!juce::JUCEApplicationBase::createInstance)
    juce::JUCEApplicationBase::createInstance = +[]() -> juce::JUCEApplicationBase* {
      return nullptr;
    };
  static juce::ScopedJuceInitialiser_GUI toolkit;
  object* owner = static_cast<object*>(object_new(gensym("nobox"), gensym("benchdiscowner")));
  t_jdesktopui* w = jdesktopui_new(owner, 0, t_rect{0, 0, kW, kH});
  auto* c = zub::gui::DesktopUIComponent::of(w);
  juce::Image image(juce::Image::ARGB, kW, kH, true);
  for (auto _ : state) {
    juce::Graphics g(image);
    c->paint(g);
  }
  jdesktopui_destroy(w);
  object_free(owner);
  state.SetItemsProcessed(state.iterations() * kDiscs);
}
BENCHMARK(BM_Discs_DesktopWindowPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
