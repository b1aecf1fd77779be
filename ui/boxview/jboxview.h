// Boxes that show a patcher view inside them (a patcher in a box, a plug-in's controls). Such a
// box keeps one record of the class "jboxview": its view settings (the eight attributes it adds
// to the box: "viewvisibility", "offset", "clickthrough", "lockeddragscroll", "enablehscroll",
// "enablevscroll", "bgmode", "border"), one contained view per view of the outer patcher that
// shows the box, and the box sizes with the view shown and hidden.
//
// The record is made the first time the box's object answers "candisplayview" with non-zero,
// and goes with the box. Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "kernel/runtime/types.h"

struct t_jbox;
struct t_patcherview;

// The size cache, by slot: shown patching width and height, shown presentation width and
// height, hidden patching width and height, hidden presentation width and height.
enum {
  JBOXVIEW_SHOWN_PATCHING = 0,
  JBOXVIEW_SHOWN_PRESENTATION = 2,
  JBOXVIEW_HIDDEN_PATCHING = 4,
  JBOXVIEW_HIDDEN_PRESENTATION = 6
};

struct t_jboxview {
  object ob;
  void* obex;
  t_jbox* box;
  uint8_t savedgrowboth;
  uint8_t saveddrawinlast;
  int8_t viewvisibility;
  // Outer view to the contained view shown in it (freed by the record).
  std::unordered_map<object*, object*>* views;
  double offset[2];
  char dragscrolling;
  double lastdrag[2];
  char lockeddragscroll;
  char clickthrough;
  char enablehscroll;
  char enablevscroll;
  char bgmode;
  char border;
  double sizes[8];
  // The box holds a plug-in ("vst~"): no scroll-bar or drag-scroll attributes.
  char plugin;
};

namespace zub::ui {

// Builds the class once.
void jboxview_init();
// Fills the view's and the patcher's seams for these boxes.
void install_jboxview();

t_jboxview* jbox_get_jboxview(t_jbox* box);
t_jboxview* jbox_init_jboxview(t_jbox* box);
// Asks the box's object "candisplayview"; a positive answer makes the record when missing.
long jboxview_can_display_containingview(t_jbox* box);
// Non-zero when the box can show a view and its view is on.
long jboxview_display_containingview(t_jbox* box);
object* jboxview_find_containedview(t_jbox* box, object* outer);
// Swaps the box's sizes after its view was shown or hidden.
void jboxview_viewvisibilitychanged(t_jbox* box);
void jboxview_enable_containedviewattrs(t_jbox* box, long visible);
void jboxview_updatescrollbars(t_jbox* box);
void jboxview_dictionary_appendattributes(t_jbox* box, dictionary* d);
void jboxview_cachejboxviewattributes(t_jbox* box, dictionary* d);
void jboxview_restorejboxviewattributes(t_jbox* box);

}  // namespace zub::ui
