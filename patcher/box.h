// The box base class: the record every box of a patcher starts with, its construction from a
// box dictionary, its destruction, redraw requests, the drawing order of the boxes of a patcher
// and the accessors the rest of the system reads a box through.
//
// A box class is an ordinary class marked as a UI class: `class_new`, `jbox_initclass` (class,
// flags), its own methods and attributes, registration in "box". Its constructor takes the box
// dictionary, allocates, calls `jbox_new` (box, flags, argc, argv), applies its own attributes
// and calls `jbox_ready`; its free function calls `jbox_free` first.
//
// Threads: construction, destruction and attribute changes run on the main thread; redraw
// requests may come from any thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

// Flag bits of the box flag word (jbox_initclass and jbox_new each read their own).
enum : long {
  JBOX_DRAWFIRSTIN = 0x1,
  JBOX_NODRAWBOX = 0x2,
  JBOX_DRAWINLAST = 0x4,
  JBOX_NOGROW = 0x10,
  JBOX_GROWY = 0x20,
  JBOX_GROWBOTH = 0x40,
  JBOX_IGNORELOCKCLICK = 0x80,
  JBOX_HILITE = 0x100,
  JBOX_BACKGROUND = 0x200,
  JBOX_TEXTFIELD = 0x800,
  JBOX_MOUSEDRAGDELTA = 0x1000,
  JBOX_COLOR = 0x2000,
  JBOX_BINBUF = 0x4000,
  JBOX_DRAWIOLOCKED = 0x8000,
  JBOX_DRAWBACKGROUND = 0x10000,
  JBOX_FONTATTR = 0x40000,
  JBOX_FIXWIDTH = 0x80000,
  JBOX_TEXTJUSTIFICATIONATTR = 0x200000,
  JBOX_LEGACYCOLOR = 0x400000,
  JBOX_CONTAINEDVIEW = 0x800000,
};

// Construction and destruction.
ZUB_API void jbox_initclass(zubclass* c, long flags);
ZUB_API long jbox_new(t_jbox* b, long flags, long argc, atom* argv);
ZUB_API void jbox_ready(t_jbox* b);
ZUB_API void jbox_free(t_jbox* b);

// The held object, or the box itself when it holds none.
ZUB_API object* jbox_getobject(t_jbox* b);
ZUB_API int8_t jbox_get_bogus(t_jbox* b);

// Redraws: only the kind is stored and the patcher's redraw queue element set.
ZUB_API void jbox_redraw(t_jbox* b);
ZUB_API void jbox_redrawcontents(t_jbox* b);
ZUB_API void jbox_redraw_imp(t_jbox* b, long kind);
ZUB_API void jbox_redrawpeers(t_jbox* b);
ZUB_API void jbox_redrawifpeer(t_jbox* other, t_jbox* b);
ZUB_API long jpatcher_hasvisibleview(t_jpatcher* p);

// Drawing order (the patcher's box list: the first box is at the back). 0, or -1 for a box not
// in the list; while the list is being walked the move is deferred and answers 0.
ZUB_API long jbox_bringtofront(t_jbox* b);
ZUB_API long jbox_sendtoback(t_jbox* b);
ZUB_API long jbox_bringforward(t_jbox* b);
ZUB_API long jbox_sendbackward(t_jbox* b);
ZUB_API long jbox_canmoveforward(t_jbox* b);
ZUB_API long jbox_canmovebackward(t_jbox* b);
ZUB_API long jbox_orderafter(t_jbox* b, t_jbox* other);
ZUB_API long jbox_orderbefore(t_jbox* b, t_jbox* other);
ZUB_API long jbox_orderincrement(t_jbox* b);
ZUB_API long jbox_orderdecrement(t_jbox* b);

// Reaction to the box's own notifications (boxes of dictionary classes listen to themselves).
ZUB_API void jbox_notify(t_jbox* b, symbol* s, symbol* msg, void* sender, void* data);

// Accessors.
ZUB_API t_jpatcher* jbox_get_patcher(t_jbox* b);
ZUB_API object* jbox_get_object(t_jbox* b);
ZUB_API symbol* jbox_get_varname(t_jbox* b);
ZUB_API symbol* jbox_get_id(t_jbox* b);
ZUB_API object* jbox_get_textfield(t_jbox* b);
ZUB_API long jbox_get_presentation(t_jbox* b);
ZUB_API long jbox_get_hidden(t_jbox* b);
ZUB_API object* jbox_get_nextobject(t_jbox* b);
ZUB_API object* jbox_get_prevobject(t_jbox* b);
ZUB_API void jbox_set_hintstring(t_jbox* b, const char* text);
ZUB_API const char* jbox_get_hintstring(t_jbox* b);
ZUB_API void jbox_set_annotation(t_jbox* b, const char* text);
ZUB_API const char* jbox_get_annotation(t_jbox* b);
ZUB_API void jbox_set_hinttrack(t_jbox* b, long on);

// The box that holds an object (its "#B"), or null; the patcher argument is not read.
ZUB_API t_jbox* jpatcher_getjboxfromobj(t_jpatcher* p, object* obj);

namespace zub::patcher {

// The live boxes counted by jbox_new and jbox_free.
long jbox_instances();

}  // namespace zub::patcher
