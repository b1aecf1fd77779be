// The start the fuzz targets over views with their real patcher component share (no desktop):
// the quiet kernel with the patcher library and its controller, the "fuzzbox" box class, the
// toolkit, the view class with its services and the real patcher component in the view's seam.
// What it makes lives for the whole process; the answer is the pump that delivers deferred work.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
  new juce::ScopedJuceInitialiser_GUI();
  zub::ui::patcherview_initclass();
  zub::ui::patcherview_install_services();
  new zub::test::PartsGuard();
  zub::ui::install_patchercomponent();
  return new zub::test::ManualPump();
}
