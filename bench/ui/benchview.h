// What the patcher view benchmarks share: the toolkit, a generated patcher of boxes of one class
// in a grid (40 wide, 50 apart, cords in a ring) and a view of it with no window.
#pragma once

#include <juce_events/juce_events.h>

#include <string>

#include "bench/patcher/benchdoc.h"
#include "bench/support/jsontext.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "ui/patcherview/patcherview.h"

namespace zub::bench {

// The toolkit, started on first use and kept for the whole process. It is never shut down: torn
// down among the other statics at exit, it can free what its own singletons already freed, and
// the benchmarks' boxes, fonts and images live to the end of the run, over its caches.
inline juce::ScopedJuceInitialiser_GUI& gui_toolkit() {
  static auto* toolkit = new juce::ScopedJuceInitialiser_GUI;
  return *toolkit;
}

inline t_jpatcher* grid_patcher(const char* zubclass, long n) {
  const std::string text = generate_document(
      n, {.zubclass = zubclass, .text = nullptr, .width = 40, .column_step = 50,
          .outlettypes = false, .random_cords = false});
  dictionary* d = parse_json_text(text);
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  object_free(d);
  return p;
}

inline t_patcherview* windowless_view(t_jpatcher* p) {
  atom a[2];
  atom_setobj(&a[0], p);
  atom_setsym(&a[1], gensym(""));
  return static_cast<t_patcherview*>(
      object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a));
}

}  // namespace zub::bench
