// The preset box: recalling a slot of N receivers against N plain typed calls of the same
// messages, storing N boxes against N "preset" calls into one buffer, saving 2,048 slots of
// 10 entries against the dictionary writer on the same atoms, and painting a grid of 2,048
// slots against filling the same squares. Each pair runs in one process, so their ratio is
// what counts.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/smoke.h"
#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/surface.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/preset.h"

namespace {

// A minimal box class whose one piece of state is a long: an "int" message sets it and a "preset"
// message reports it, so storing and recalling a slot both have something to work on. The t_jbox
// must stay the first member, because the same pointer is used as the box, as the object and as
// this struct.
struct t_presetrecv {
  t_jbox b;
  long value;
};
zubclass* g_presetrecv_class = nullptr;

// Refuses to make a box without a dictionary among the arguments. The box part is set up by
// jbox_new before the inlet is added, and jbox_ready comes last, once the value and the inlet are
// in place.
void* presetrecv_new(symbol*, long argc, atom* argv) {
  if (!object_dictionaryarg(argc, argv)) return nullptr;
  auto* x = static_cast<t_presetrecv*>(object_alloc(g_presetrecv_class));
  x->value = 0;
  jbox_new(&x->b, 0, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  jbox_ready(&x->b);
  return x;
}
void presetrecv_free(t_presetrecv* x) {
  jbox_free(&x->b);
}
void* presetrecv_int(t_presetrecv* x, long n) {
  x->value = n;
  return nullptr;
}
// Answers a store by handing the current value to preset_int, which adds it to the buffer being
// gathered; BM_PresetStoreBaseline shows that buffer hung on the "_preset" symbol.
void* presetrecv_preset(t_presetrecv* x) {
  preset_int(reinterpret_cast<object*>(x), x->value);
  return nullptr;
}

void presetbench_init() {
  // Every PresetWorld calls this, so the class pointer, set only after registration, doubles as
  // the "already done" mark and keeps the class from being registered twice.
  if (g_presetrecv_class) return;
  jpatcher_api_init();
  jpreset_initclass();
  zubclass* c =
      class_new("presetrecv", zub::to_method(&presetrecv_new), zub::to_method(&presetrecv_free),
                long(sizeof(t_presetrecv)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addmethod(c, zub::to_method(&presetrecv_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&presetrecv_preset), "preset", 0);
  class_register(gensym("box"), c);
  g_presetrecv_class = c;
}

// Makes a box the way a document does, from an entry {"box": {...}} passed to "newobject". The
// entry is freed here, and the box dictionary inside goes with it.
t_jbox* presetbench_box(t_jpatcher* p, const char* cls) {
  dictionary* box = dictionary_new();
  dictionary_appendsym(box, gensym("zubclass"), gensym(cls));
  atom r[4];
  // The rectangle comes out as 10, 10, 100, 100: the first two values are the position, the last
  // two the size.
  for (int i = 0; i < 4; ++i) atom_setfloat(&r[i], i < 2 ? 10.0 : 100.0);
  dictionary_appendatoms(box, gensym("patching_rect"), 4, r);
  dictionary* e = dictionary_new();
  dictionary_appenddictionary(e, gensym("box"), reinterpret_cast<object*>(box));
  atom a, rv;
  atom_setobj(&a, e);
  // Starts the result as a null object, so a call that leaves it untouched yields a null box and
  // not a stray pointer.
  atom_setobj(&rv, nullptr);
  jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
  object_free(e);
  return rv.type == ATYPE_OBJECT ? reinterpret_cast<t_jbox*>(rv.value.w_obj) : nullptr;
}

// A patcher of one preset box and n receivers, whose states are stored in slot 1.
struct PresetWorld {
  t_jpatcher* p;
  t_jpreset* x;
  std::vector<t_jbox*> receivers;
  explicit PresetWorld(long n) {
    presetbench_init();
    p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    x = reinterpret_cast<t_jpreset*>(presetbench_box(p, "preset"));
    for (long i = 0; i < n; ++i) receivers.push_back(presetbench_box(p, "presetrecv"));
    // The store has to follow the loop, since only receivers already in the patcher can be
    // gathered into slot 1.
    zub::patcher::jpreset_store(x, 1);
  }
  // Only the patcher is freed: the preset box and the receivers belong to it, and their pointers
  // here are dead afterwards.
  ~PresetWorld() { object_free(p); }
};

void BM_PresetRecall(benchmark::State& state) {
  PresetWorld w(long(state.range(0)));
  for (auto _ : state) zub::patcher::jpreset_execute(w.x, 1);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PresetRecall)->Arg(zub::bench::size(1000))->Arg(zub::bench::size(2000));

void BM_PresetRecallBaseline(benchmark::State& state) {
  PresetWorld w(long(state.range(0)));
  // Symbol and atom are prepared outside the loop, so that only the typed calls are timed.
  symbol* s = gensym("int");
  atom a;
  atom_setlong(&a, 3);
  for (auto _ : state)
    for (t_jbox* b : w.receivers) object_method_typed(b, s, 1, &a, nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PresetRecallBaseline)->Arg(zub::bench::size(1000))->Arg(zub::bench::size(2000));

void BM_PresetStore(benchmark::State& state) {
  PresetWorld w(long(state.range(0)));
  for (auto _ : state) zub::patcher::jpreset_store(w.x, 2);
}
BENCHMARK(BM_PresetStore)->Arg(zub::bench::size(1000));

void BM_PresetStoreBaseline(benchmark::State& state) {
  PresetWorld w(long(state.range(0)));
  symbol* key = gensym("_preset");
  symbol* preset = gensym("preset");
  for (auto _ : state) {
    binbuf* b = binbuf_new();
    // The receivers find the buffer through this symbol, so it must be set before the first
    // "preset" call and cleared before the buffer is freed, or the symbol would point at freed
    // memory.
    key->thing = b;
    for (t_jbox* r : w.receivers) object_method(r, preset);
    key->thing = nullptr;
    object_free(b);
  }
}
BENCHMARK(BM_PresetStoreBaseline)->Arg(zub::bench::size(1000));

// n slots of 10 entries of the first receiver.
void presetbench_fill(PresetWorld& w, long slots) {
  std::vector<atom> run;
  // Each entry is five atoms (receiver, class name, message, value, separator), so ten entries
  // make a run of 50.
  for (int e = 0; e < 10; ++e) {
    run.push_back(zub::obj_atom(w.receivers[0]));
    run.push_back(zub::sym_atom(gensym("presetrecv")));
    run.push_back(zub::sym_atom(gensym("int")));
    run.push_back(zub::long_atom(e));
    run.push_back(zub::sym_atom(gensym(";")));
    // The separator is built as a symbol atom and then retyped, keeping the ";" symbol as its
    // value.
    run.back().type = ATYPE_SEMICOLON;
  }
  // Replaces all slots, including the slot 1 that PresetWorld stored.
  w.x->slots->assign(size_t(slots), zub::patcher::PresetSlot{});
  for (auto& s : *w.x->slots) {
    zub::patcher::jpreset_convertatoms(long(run.size()), run.data(), &s.atoms, &s.lives);
    s.stored = true;
  }
}

void BM_PresetSave(benchmark::State& state) {
  PresetWorld w(1);
  presetbench_fill(w, long(state.range(0)));
  for (auto _ : state) {
    dictionary* d = dictionary_new();
    zub::patcher::jpreset_savekeys(w.x, d);
    object_free(d);
  }
  // Counts entries, not slots: 2,048 slots give 20,480 items per iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 10);
}
BENCHMARK(BM_PresetSave)->Arg(zub::bench::size(1024))->Arg(zub::bench::size(2048));

void BM_PresetSaveBaseline(benchmark::State& state) {
  PresetWorld w(1);
  presetbench_fill(w, long(state.range(0)));
  symbol* id = jbox_get_id(w.receivers[0]);
  for (auto _ : state) {
    dictionary* d = dictionary_new();
    atomarray* all = atomarray_new(0, nullptr);
    for (long i = 0; i < long(w.x->slots->size()); ++i) {
      // Works on a copy, so the ids written below do not alter the slot's own atoms.
      std::vector<atom> out = (*w.x->slots)[size_t(i)].atoms;
      // Steps by the five atoms of an entry and puts the box id over the class name, at indexes 1,
      // 6, ... 46. This relies on the run's length being a multiple of five.
      for (size_t k = 0; k < out.size(); k += 5) out[k + 1] = zub::sym_atom(id);
      dictionary* sd = dictionary_new();
      // Slots are numbered from 1, so index 0 is written as 1.
      dictionary_appendlong(sd, gensym("number"), i + 1);
      dictionary_appendatomarray(
          sd, gensym("data"),
          reinterpret_cast<object*>(atomarray_new(long(out.size()), out.data())));
      atom a = zub::obj_atom(sd);
      atomarray_appendatom(all, &a);
    }
    dictionary_appendatomarray(d, gensym("preset_data"), reinterpret_cast<object*>(all));
    // The slot dictionaries and atom arrays were handed to their containers, so this one call
    // frees the whole tree.
    object_free(d);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 10);
}
BENCHMARK(BM_PresetSaveBaseline)->Arg(zub::bench::size(1024))->Arg(zub::bench::size(2048));

// A grid of 64 by 32 slots (2,048) of side 8.
constexpr double kPresetPaintW = 4 + 64 * 12, kPresetPaintH = 4 + 32 * 12;

void BM_PresetPaint(benchmark::State& state) {
  PresetWorld w(1);
  // Fills 512 slots, a quarter of the 2,048 squares the baseline draws.
  presetbench_fill(w, 512);
  t_jsurface* s = jgraphics_image_surface_create(0, long(kPresetPaintW), long(kPresetPaintH));
  t_jgraphics* g = jgraphics_create(s);
  for (auto _ : state)
    zub::patcher::jpreset_paint_into(w.x, g, kPresetPaintW, kPresetPaintH, false);
  // The context draws into the surface, so it goes first.
  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
}
BENCHMARK(BM_PresetPaint);

void BM_PresetPaintBaseline(benchmark::State& state) {
  t_jsurface* s = jgraphics_image_surface_create(0, long(kPresetPaintW), long(kPresetPaintH));
  t_jgraphics* g = jgraphics_create(s);
  for (auto _ : state) {
    jgraphics_set_source_rgba(g, .94, .94, .94, 1);
    jgraphics_rectangle_fill_fast(g, 0, 0, kPresetPaintW, kPresetPaintH);
    jgraphics_set_source_rgba(g, .83, .83, .83, 1);
    // Column is i % 64 and row i / 64, 12 apart after a margin of 4: i = 65 lands at 16, 16, and
    // the last, 2047, at 760, 376, ending 4 short of the 772 by 388 surface.
    for (int i = 0; i < 2048; ++i)
      jgraphics_rectangle_fill_fast(g, 4 + (i % 64) * 12, 4 + (i / 64) * 12, 8, 8);
  }
  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
}
BENCHMARK(BM_PresetPaintBaseline);

}  // namespace
