// Box components painting a locked view of 1,000 boxes, next to the toolkit drawing the same:
// - object boxes ("zb.pnode N", DejaVu Sans 12), every box painted afresh (the components'
//   image buffers dropped first, as after a zoom), beside the toolkit filling and stroking the
//   same rounded rectangles and drawing the same texts;
// - boxes whose background and frame are warm layers, beside blitting those layers' images at
//   the same places.
// The box components sit in a plain parent component over a patcher component double; the
// picture is made by the toolkit's software renderer.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/patcher/benchbox.h"
#include "bench/support/jsontext.h"
#include "bench/ui/benchview.h"
#include "bench/ui/quiet_part.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/boxcomponent/boxlayer.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"

namespace {

using zub::ui::BoxComponent;

constexpr int kBpBoxes = 1000;
constexpr int kBpColumns = 25;
constexpr int kBpWidth = 100, kBpHeight = 22, kBpStepX = 110, kBpStepY = 30;

// An object with two inlets and two outlets for the object boxes.
struct t_bpnode {
  object ob;
  void* obex;
};
zubclass* g_bpnode = nullptr;
void* bpnode_new(symbol*, long, atom*) {
  auto* x = static_cast<t_bpnode*>(object_alloc(g_bpnode));
  if (!x) return nullptr;
  inlet_new(x, nullptr);
  outlet_append(x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  return x;
}

// The view's patcher component: the box components' layers.
class BpPart : public zub::bench::QuietPart {
 public:
  zub::ui::BoxLayerTable* layersOfBox(t_jbox* b) override {
    auto it = components.find(b);
    return it == components.end() ? nullptr : &it->second->layers();
  }
  std::map<t_jbox*, BoxComponent*> components;
};

class BpHost : public zub::ui::BoxHost {
 public:
  BpHost() {
    zoom.originx = zoom.originy = 0;
    world.setBounds(0, 0, kBpColumns * kBpStepX, (kBoxRows()) * kBpStepY);
    world.setVisible(true);
  }
  static int kBoxRows() { return (kBpBoxes + kBpColumns - 1) / kBpColumns; }
  t_patcherview* getView() override { return view; }
  t_jpatcher* getPatcher() override { return patcher; }
  zub::ui::ZoomController* getZoomController() override { return &zoom; }
  juce::Component* getHostComponent() override { return &world; }
  bool isLocked() override { return true; }
  bool isPresentation() override { return false; }
  bool hasOwner() override { return false; }
  bool isConnecting() override { return false; }
  bool isMovingBoxes() override { return false; }
  bool getUnlockedInteraction() override { return false; }
  void setUnlockedInteraction(bool) override {}
  BoxComponent* getCurrentUseBox() override { return nullptr; }
  void setCurrentUseBox(BoxComponent*) override {}
  BoxComponent* getCurrentEditBox() override { return nullptr; }
  void setCurrentEditBox(BoxComponent*) override {}
  void clearSelection() override {}
  bool mouseDown(const juce::MouseEvent&, BoxComponent*, long, long, bool) override {
    return false;
  }
  bool mouseDrag(const juce::MouseEvent&, BoxComponent*) override { return false; }
  bool mouseUp(const juce::MouseEvent&, BoxComponent*) override { return false; }
  bool mouseMove(const juce::MouseEvent&, BoxComponent*) override { return false; }
  bool mouseEnter(const juce::MouseEvent&, BoxComponent*) override { return false; }
  bool mouseExit(const juce::MouseEvent&, BoxComponent*) override { return false; }
  bool mouseDoubleClick(const juce::MouseEvent&, BoxComponent*) override { return false; }
  bool mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&,
                      BoxComponent*) override {
    return false;
  }
  bool keyPressed(const juce::KeyPress&, BoxComponent*) override { return false; }
  bool sendKeyMessageToObject(const juce::KeyPress&, BoxComponent*, bool) override { return false; }
  bool focusGained(juce::Component::FocusChangeType, BoxComponent*) override { return false; }
  bool formatPaletteTargets(t_jbox*) override { return false; }

  t_patcherview* view = nullptr;
  t_jpatcher* patcher = nullptr;
  juce::Component world;
  zub::ui::ZoomController zoom{&world, &world};
};

// A view of 1,000 boxes (object boxes, or plain boxes with a drawn background and frame) in
// the parent component.
struct BpScene {
  BpHost host;
  BpPart* part = nullptr;
  std::vector<BoxComponent*> boxes;
  t_jpatcher* patcher = nullptr;
  t_patcherview* view = nullptr;
  juce::Image target;

  BpScene(bool objectboxes, bool buffered) {
    std::string doc =
        "{\"patcher\": {\"fileversion\": 1, \"rect\": [0, 0, 1200, 800], \"locked\": 1, "
        "\"default_fontname\": \"DejaVu Sans\", \"default_fontsize\": 12.0, \"boxes\": [";
    for (int i = 0; i < kBpBoxes; ++i) {
      const int x = (i % kBpColumns) * kBpStepX + 5, y = (i / kBpColumns) * kBpStepY + 4;
      doc += std::string(i ? ", " : "") + "{\"box\": {\"id\": \"obj-" + std::to_string(i + 1) +
             "\", \"zubclass\": \"" + (objectboxes ? "newobj" : "bpbox") + "\", " +
             (objectboxes ? "\"text\": \"zb.pnode " + std::to_string(i + 1) + "\", " : "") +
             "\"patching_rect\": [" + std::to_string(x) + ", " + std::to_string(y) + ", " +
             std::to_string(kBpWidth) + ", " + std::to_string(kBpHeight) + "]}}";
    }
    doc += "], \"lines\": []}}";
    dictionary* d = zub::bench::parse_json_text(doc);
    atom a;
    atom_setobj(&a, d);
    patcher =
        static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    // Boxes with an opaque white background and a grey frame of one unit.
    patcher->p_framethickness = 1;
    patcher->p_framecolor1 = t_jrgba{0.5, 0.5, 0.5, 1};
    patcher->p_framecolor2 = t_jrgba{1, 1, 1, 1};
    // A view with a patcher component that answers the layers.
    zub::ui::ViewParts& parts = zub::ui::view_parts();
    const auto saved = parts.patchercomponent_new;
    static BpPart* made = nullptr;
    parts.patchercomponent_new = [](t_jpatcher*, t_patcherview*) -> zub::ui::PatcherPart* {
      made = new BpPart();
      return made;
    };
    atom v[2];
    atom_setobj(&v[0], patcher);
    atom_setsym(&v[1], gensym(""));
    view =
        static_cast<t_patcherview*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, v));
    parts.patchercomponent_new = saved;
    part = made;
    host.view = view;
    host.patcher = patcher;
    for (object* o = jpatcher_get_firstobject(patcher); o;
         o = jbox_get_nextobject(reinterpret_cast<t_jbox*>(o))) {
      auto* b = reinterpret_cast<t_jbox*>(o);
      if (!objectboxes) {
        b->b_paintoptionB = 1;  // draw the background
        b->b_drawframe = 1;
      }
      if (!buffered) b->b_useimagebuffer = 0;  // every paint goes through the layers
      auto* c = new BoxComponent(host, b);
      host.world.addAndMakeVisible(c);
      c->updateComponentBounds();
      part->components[b] = c;
      boxes.push_back(c);
    }
    target = juce::Image(juce::Image::ARGB, host.world.getWidth(), host.world.getHeight(), true);
  }
  void paint() {
    juce::Graphics g(target);
    host.world.paintEntireComponent(g, false);
  }
};

void bp_init() {
  static bool done = false;
  if (done) return;
  done = true;
  zub::bench::gui_toolkit();
  zub::bench::register_benchbox("bpbox", 0);
  zub::ui::patcherview_initclass();
  zub::ui::patcherview_install_services();
  zubclass* c = class_new("zb.pnode", zub::to_method(&bpnode_new), nullptr, long(sizeof(t_bpnode)),
                          nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_BOX;
  class_obexoffset_set(c, long(offsetof(t_bpnode, obex)));
  class_register(gensym("box"), c);
  g_bpnode = c;
}

// Made once and kept to the end of the run, like the toolkit.
BpScene& bp_scene(bool objectboxes, bool buffered) {
  static BpScene* scenes[4] = {};
  BpScene*& s = scenes[(objectboxes ? 2 : 0) + (buffered ? 1 : 0)];
  if (!s) s = new BpScene(objectboxes, buffered);
  return *s;
}

// Argument 1: the boxes are buffered to images as they are by default, so a fresh paint draws
// each box into its image and then the image; 0: without the buffers.
void BM_BoxPaint_ObjectBoxes(benchmark::State& state) {
  bp_init();
  BpScene& s = bp_scene(true, state.range(0) != 0);
  for (auto _ : state) {
    for (BoxComponent* c : s.boxes) c->repaint();
    s.paint();
    benchmark::DoNotOptimize(s.target.getPixelAt(10, 10));
  }
  state.SetItemsProcessed(state.iterations() * kBpBoxes);
}
BENCHMARK(BM_BoxPaint_ObjectBoxes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A repaint of the same view where no box changed: the buffers are blitted.
void BM_BoxPaint_ObjectBoxesUnchanged(benchmark::State& state) {
  bp_init();
  BpScene& s = bp_scene(true, true);
  s.paint();
  for (auto _ : state) {
    s.paint();
    benchmark::DoNotOptimize(s.target.getPixelAt(10, 10));
  }
  state.SetItemsProcessed(state.iterations() * kBpBoxes);
}
BENCHMARK(BM_BoxPaint_ObjectBoxesUnchanged)->Unit(benchmark::kMillisecond);

// The toolkit alone: the same rounded rectangles (filled and outlined) and texts.
void BM_BoxPaint_PlainToolkit(benchmark::State& state) {
  bp_init();
  BpScene& s = bp_scene(true, true);
  juce::Image target(juce::Image::ARGB, s.target.getWidth(), s.target.getHeight(), true);
  const juce::Font font("DejaVu Sans", 12.0f, juce::Font::plain);
  std::vector<juce::String> texts;
  for (int i = 0; i < kBpBoxes; ++i) texts.push_back("zb.pnode " + juce::String(i + 1));
  for (auto _ : state) {
    juce::Graphics g(target);
    g.setFont(font);
    for (int i = 0; i < kBpBoxes; ++i) {
      const juce::Rectangle<float> r(float((i % kBpColumns) * kBpStepX + 5),
                                     float((i / kBpColumns) * kBpStepY + 4), kBpWidth, kBpHeight);
      g.setColour(juce::Colours::white);
      g.fillRoundedRectangle(r, 2.5f);
      g.setColour(juce::Colours::grey);
      g.drawRoundedRectangle(r.reduced(0.5f), 2.5f, 1.0f);
      g.setColour(juce::Colours::black);
      g.drawText(texts[size_t(i)], r.reduced(4, 2), juce::Justification::centredLeft, false);
    }
    benchmark::DoNotOptimize(target.getPixelAt(10, 10));
  }
  state.SetItemsProcessed(state.iterations() * kBpBoxes);
}
BENCHMARK(BM_BoxPaint_PlainToolkit)->Unit(benchmark::kMillisecond);

void BM_BoxPaint_WarmLayers(benchmark::State& state) {
  bp_init();
  BpScene& s = bp_scene(false, false);
  s.paint();  // makes the layers
  for (auto _ : state) {
    s.paint();
    benchmark::DoNotOptimize(s.target.getPixelAt(10, 10));
  }
  state.SetItemsProcessed(state.iterations() * kBpBoxes);
}
BENCHMARK(BM_BoxPaint_WarmLayers)->Unit(benchmark::kMillisecond);

// Blitting the same layer images at the same places.
void BM_BoxPaint_BlitLayerImages(benchmark::State& state) {
  bp_init();
  BpScene& s = bp_scene(false, false);
  s.paint();
  struct Blit {
    juce::Image image;
    juce::Point<int> at;
  };
  std::vector<Blit> blits;
  // The background layer covers the box, the frame layer the box and its margin.
  for (BoxComponent* c : s.boxes) {
    const int m = c->getMarginForScreen();
    for (const char* name : {"#bglayer", "#framelayer"})
      if (t_boxlayer* l = c->getLayer(gensym(name), false); l && l->l_surface)
        blits.push_back(
            {jgraphics_image_from_surface(l->l_surface),
             c->getPosition() + (name[1] == 'b' ? juce::Point<int>(m, m) : juce::Point<int>())});
  }
  if (blits.size() != size_t(2 * kBpBoxes)) state.SkipWithError("the layers were not made");
  juce::Image target(juce::Image::ARGB, s.target.getWidth(), s.target.getHeight(), true);
  for (auto _ : state) {
    juce::Graphics g(target);
    for (const Blit& b : blits) g.drawImageAt(b.image, b.at.x, b.at.y);
    benchmark::DoNotOptimize(target.getPixelAt(10, 10));
  }
  state.SetItemsProcessed(state.iterations() * kBpBoxes);
}
BENCHMARK(BM_BoxPaint_BlitLayerImages)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Making and deleting the 1,000 box components of the object boxes' view.
void BM_BoxPaint_MakeComponents(benchmark::State& state) {
  bp_init();
  BpScene& s = bp_scene(true, true);
  std::vector<t_jbox*> boxes;
  for (BoxComponent* c : s.boxes) boxes.push_back(c->getBox());
  juce::Component parent;
  for (auto _ : state) {
    std::vector<BoxComponent*> made;
    made.reserve(boxes.size());
    for (t_jbox* b : boxes) {
      auto* c = new BoxComponent(s.host, b);
      parent.addAndMakeVisible(c);
      c->updateComponentBounds();
      made.push_back(c);
    }
    for (BoxComponent* c : made) delete c;
  }
  state.SetItemsProcessed(state.iterations() * kBpBoxes);
}
BENCHMARK(BM_BoxPaint_MakeComponents)->Unit(benchmark::kMillisecond);

}  // namespace
