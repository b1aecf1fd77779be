// The start the fuzz targets over views with their real patcher component share (no desktop):
// the quiet kernel with the patcher library and its controller, the "fuzzbox" box class, the
// toolkit, the view class with its services and the real patcher component in the view's seam.
// What it makes lives for the whole process; the answer is the pump that delivers deferred work.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/support/manual_pump.h"
#include "tests/ui/recording_parts.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

inline zub::test::ManualPump* fuzz_view_start() {
  fuzz_patcher_start();
  jpatchercontroller_install();
  fuzz_box_class("fuzzbox", {sizeof(t_jbox), JBOX_DRAWFIRSTIN | JBOX_BINBUF,
                             JBOX_COLOR | JBOX_FONTATTR, true, true});
  // Kept reachable for the whole process, so the leak check does not count them.
  static auto* toolkit = new juce::ScopedJuceInitialiser_GUI();
  (void)toolkit;
  zub::ui::patcherview_initclass();
  zub::ui::patcherview_install_services();
  static auto* parts = new zub::test::PartsGuard();
  (void)parts;
  zub::ui::install_patchercomponent();
  return new zub::test::ManualPump();
}

// The patcher of a parsed patcher document (the dictionary is freed) and its holder-less view,
// 300 by 200 pixels: null without a patcher; a patcher without such a view traps.
inline t_patcherview* fuzz_view_open(object* parsed, t_jpatcher** patcher) {
  atom arg;
  atom_setobj(&arg, parsed);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
  object_free(parsed);
  *patcher = p;
  if (!p) return nullptr;
  atom a[2];
  atom_setobj(&a[0], p);
  atom_setsym(&a[1], gensym(""));
  auto* v = static_cast<t_patcherview*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a));
  if (!v || !v->v_patchercomponent) __builtin_trap();
  v->v_patchercomponent->setBounds(0, 0, 300, 200);
  return v;
}
