// The preset box ("preset"): a grid of numbered slots. Storing into a slot asks objects of the
// box's patcher for their state (the message "preset"; they answer into the buffer bound to
// "_preset") and keeps it as entries; recalling sends those messages straight back into the
// objects' methods. The objects are those wired to the box's leftmost outlet, or else every
// user-interface box of the patcher that answers "preset" except those wired to the third
// outlet. An outside storage box named by "pattrstorage" may take over storing, recalling and
// the files.
//
// Slot entries, end to end in a slot's atoms: [count, receiver, class name, selector, args...],
// the count including itself. Saved forms (the box dictionary's "preset_data", ".zubpresets"
// files) name receivers by box id; the old text form ("vpreset" and "append" lines) by position.
//
// Threads: store, recall and clear run on the thread that sends the message; collecting
// states holds one process-wide lock, so stores on the main and the timer thread never fill
// each other's buffer. Files, the attach, drawing and the mouse run on the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/types.h"
#include "kernel/api.h"
#include "patcher/records.h"

struct t_jgraphics;

namespace zub::patcher {

// One slot: whether it holds a preset, its entries, and beside each entry's receiver atom the
// life (registry generation) the receiver had when it was put there (0 for other atoms).
struct PresetSlot {
  bool stored = false;
  std::vector<atom> atoms;
  std::vector<uint64_t> lives;
};

}  // namespace zub::patcher

struct t_jpreset {
  t_jbox p_box;
  char embed;
  char busy;
  char storing;
  char convert_pending;
  char reformat_pending;
  int32_t current_slot;
  int32_t clicked_slot;
  long modifiers;
  int32_t hover_slot;
  std::vector<zub::patcher::PresetSlot>* slots;  // slot N is element N-1
  symbol* filetype;
  void* outlet1;  // slot numbers of recalls
  void* outlet3;  // slot numbers of stores made with the mouse
  void* outlet2;  // connections only: excluded objects
  int32_t spacing;
  int32_t bubblesize;
  int32_t margin;
  double bgcolor[4];
  double textcolor[4];
  double emptycolor[4];
  double stored1[4];
  double active1[4];
  symbol* pattrstorage;
  object* pattr_object;
  object* pattr_box;  // the box holding pattr_object while attached
  int32_t write_slot;
};

// Builds "preset", "preobj" and "vpreset" (once).
void jpreset_initclass(void);

// For an object's "preset" method: one message into the buffer being collected, built from type
// letters ("l" long, "f" float, "s" symbol, "o" object; others skipped) and ended by a
// semicolon; the messages [object, class name, "set", N] and [object, class name, "int", N].
// Nothing when no store is collecting.
ZUB_API void preset_store(const char* fmt, ...);
ZUB_API void preset_set(object* obj, long n);
ZUB_API void preset_int(object* obj, long n);

namespace zub::patcher {

// The highest slot number a store, a clear or a saved form may name.
inline constexpr long kPresetMaxSlot = 2048;

// The grid of a box w by h: columns and rows (each at least 1) and the step between slots.
struct PresetGrid {
  int64_t step;
  int64_t columns;
  int64_t rows;
};
PresetGrid jpreset_grid(const t_jpreset* x, double w, double h);
// The slot under a point of the box (from 1); every point of the box maps to a slot.
long jpreset_pt2index(const t_jpreset* x, double w, double h, double px, double py);
// A slot's state: 0 pressed, 1 current, 2 stored, 3 empty.
long jpreset_getstate(const t_jpreset* x, long slot);
// Paints the box, w by h, into the context, as a view locked or not shows it.
void jpreset_paint_into(t_jpreset* x, t_jgraphics* g, double w, double h, bool locked);

// The operations behind the messages.
void jpreset_store(t_jpreset* x, long n);
// Answers false when a receiver freed the box meanwhile (the caller must not touch it).
bool jpreset_execute(t_jpreset* x, long n);
void jpreset_clear(t_jpreset* x, long n);
// Runs the pending conversions of the saved or old forms.
void jpreset_loadbang(t_jpreset* x);
// The number of slots the box holds (stored or not).
long jpreset_slotcount(const t_jpreset* x);

// Turns the atoms of a collecting buffer into entries, appended to `out` with the receivers'
// lives: runs without a receiver object, class and selector give none.
void jpreset_convertatoms(long argc, const atom* argv, std::vector<atom>* out,
                          std::vector<uint64_t>* lives);

// The saved forms (presetsave.cpp).
void jpreset_savekeys(t_jpreset* x, dictionary* d);
void jpreset_loadpresetdata(t_jpreset* x, long argc, atom* argv);
void jpreset_reformat(t_jpreset* x);
void jpreset_convert_old(t_jpreset* x);
void jpreset_dowrite(t_jpreset* x, symbol* file, long slot);
void jpreset_doread(t_jpreset* x, symbol* file);
// The old form's slot list waiting for the next preset box (bound to "#X"), taken over by it.
std::vector<PresetSlot>* vpreset_take_pending();
void vpreset_initclass();

}  // namespace zub::patcher
