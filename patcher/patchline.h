// Patch cords: the "jpatchline" objects that join an outlet of one box's object to an inlet of
// another's. A cord is made from its patcher and two (box, index) pairs or a cord entry of a
// document, wires its outlet to its inlet through the object system, writes itself into a cord
// entry, and tells the patcher's views about its changes ("linenotify"). Every box keeps the
// cords attached to it, so that freeing or moving a box reaches its cords without a search of
// the patcher's cord list.
//
// Threads: main thread; wiring takes the source scheduler's critical region (outlet_add).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

struct t_jpatchline_trail {
  int32_t count;
  int32_t capacity;
  t_pt points[1];
};

struct t_jpatchline {
  object ob;
  void* obex;
  t_jpatcher* patcher;
  // Each 32-bit field sits beside another so that no padding follows it: a cord's record fits
  // the smaller arena slot.
  t_jbox* box1;
  t_jbox* box2;
  int32_t outletnum;
  int32_t inletnum;
  outlet* out;
  void* in;
  int32_t wiretap_flags;
  int32_t wiretap_id;
  object* wiretap;
  t_jpatchline_trail* trail;
  void* path;
  double curveheight;  // the curvature the cached path was built with (jpatchline_curveheight)
  t_rect bounds;
  void* paintmethod;
  void* obstacles;
  t_jrgba patchlinecolor;  // the cord's own colour: set only while owncolor is
  uint8_t disabled;
  uint8_t graphonly;
  uint8_t plugged;
  uint8_t straightstart;
  uint8_t straightend;
  uint8_t hidden;
  uint8_t pulsate;
  int8_t probephase;
  uint8_t owncolor;
  uint8_t probing;
  uint8_t editactive;
  uint8_t marked;  // chosen by the cord array writer of a subset
  float curvature;  // the patcher's curvature setting the cached path was built with
  double straightthresh;
  symbol* defpaintmethod;
  void* animation;
  int32_t order;
  int32_t curved;
  // Places of the cord in the cord lists of its two boxes.
  size_t slot1;
  size_t slot2;
  // The cord's element of the patcher's cord list: unlinking takes constant time.
  llelem* elem;
  // Rises with each cord linked into a patcher: the cord list (newest first) is in falling order.
  uint64_t listserial;
};

ZUB_API void jpatchline_initclass(void);
ZUB_API void* jpatchline_new(symbol* s, long argc, atom* argv);
ZUB_API void jpatchline_free(t_jpatchline* x);
ZUB_API long jpatchline_completeconnection(t_jpatchline* x, t_jbox* box, long index);
ZUB_API long jpatchline_completeconnection_animated(t_jpatchline* x, t_jbox* box, long index,
                                                    long ms);
ZUB_API long jpatchline_plugin(t_jpatchline* x);
ZUB_API long jpatchline_unplug(t_jpatchline* x);
ZUB_API long jpatchline_patchlineupdate(t_jpatchline* x, long kind);
ZUB_API void jpatchline_updateinletnum(t_jpatchline* x, long redraw);
ZUB_API void jpatchline_updateoutletnum(t_jpatchline* x, long redraw);
ZUB_API void jpatchline_setcolor(t_jpatchline* x, t_jrgba* c);
ZUB_API void jpatchline_notifychanged(t_jpatchline* x);
ZUB_API void jpatchline_appendtodictionary(t_jpatchline* x, dictionary* d);
ZUB_API symbol* jpatchline_gettype(t_jpatchline* x);
ZUB_API long jpatchline_istype(t_jpatchline* x, symbol* type);
ZUB_API symbol* outlet_gets2(outlet* o, object** owner, long* ordinal);
ZUB_API void jpatchline_set_hidden(t_jpatchline* x, long hidden);
ZUB_API void jpatchline_set_color(t_jpatchline* x, t_jrgba* c);
ZUB_API t_jbox* jpatchline_get_box1(t_jpatchline* x);
ZUB_API t_jbox* jpatchline_get_box2(t_jpatchline* x);
ZUB_API long jpatchline_get_outletnum(t_jpatchline* x);
ZUB_API long jpatchline_get_inletnum(t_jpatchline* x);
ZUB_API t_jpatchline* jpatchline_get_nextline(t_jpatchline* x);

// The patcher's cord operations.
ZUB_API void jpatcher_linenotify(t_jpatcher* p, t_jpatchline* line, symbol* kind);
ZUB_API long jpatcher_newpatchline(t_jpatcher* p, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API t_jpatchline* jpatcher_doconnectobj(t_jpatcher* p, t_jbox* src, long outletnum,
                                           t_jbox* dst, long inletnum);
ZUB_API long jpatcher_connectobj(t_jpatcher* p, t_jbox* src, long outletnum, t_jbox* dst,
                                 long inletnum, void* ignored, int16_t color, int16_t hidden);
ZUB_API long jpatcher_connect(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API long jpatcher_disconnect(t_jpatcher* p, symbol* s, long argc, atom* argv);
// Connects as jpatcher_connectobj does and gives the new cord the look of the format cord.
ZUB_API long jpatcher_connectobj_withlineformat(t_jpatcher* p, t_jbox* src, long outletnum,
                                                t_jbox* dst, long inletnum, t_jpatchline* format);
// Sends the first cord between atoms 1-4 (object, outlet, object, inlet) the message of atom 5
// with the atoms after it.
ZUB_API long jpatcher_sendpatchline(t_jpatcher* p, symbol* s, long argc, atom* argv);
// Cord tests for searches: the ends as atoms (object, outlet, object, inlet); as boxes; and the
// two objects with the outlet, whatever the inlet.
ZUB_API long jpatcher_findline(t_jpatchline* x, atom* argv);
ZUB_API long jpatcher_findpatchline(t_jpatchline* x, t_jbox* src, long outletnum, t_jbox* dst,
                                    long inletnum);
ZUB_API long jpatcher_linefromobjects_cb(t_jpatchline* x, object* src, object* dst,
                                         long outletnum);
ZUB_API t_jpatchline* jpatcher_getpatchline(t_jpatcher* p, t_jbox* src, long outletnum,
                                           t_jbox* dst, long inletnum);
ZUB_API long jpatcher_getsemiconnectedlines(t_jpatcher* p, long count, atom* boxes,
                                            long* outcount, atom** outlines);
ZUB_API object* jpatcher_get_firstline(t_jpatcher* p);
// Frees the cords attached to an inlet or outlet of the box; with the flag also frees that inlet
// or outlet and lays the box's inlets and outlets out again.
ZUB_API long jpatcher_freelinesconnectedto(t_jpatcher* p, t_jbox* b, long flag, void* io);
ZUB_API long jpatcher_freelineifattached(t_jpatchline* x, void* ignored1, void* ignored2, atom* a);
// The look of a cord (own colour, "disabled", "hidden") as a new dictionary, and applied back.
ZUB_API dictionary* jpatchline_getformatting(t_jpatchline* x);
ZUB_API void jpatchline_applyformatting(t_jpatchline* x, dictionary* d);
ZUB_API symbol* outlet_gets2_nth(outlet* o, long n, object** owner, symbol** type, long* ordinal,
                                 long flag);

namespace zub::patcher {

// The cords attached to a box (both ends), in no particular order.
size_t box_line_count(t_jbox* b);
t_jpatchline* box_line_at(t_jbox* b, size_t i);
// Where a cord ends (true: at its inlet, false: at its outlet); (0, 0) when it has no such
// point.
t_pt cord_endpoint(t_jpatchline* x, bool end);
// The patcher's style colour for cords ("patchlinecolor"): what a cord without a colour of its
// own shows.
t_jrgba cord_stylecolor(t_jpatcher* p);

// Whether a patcher writes every cord's colour (its "imprint" attribute), asked once for a walk
// over its cords: writing a cord changes no attribute.
class CordImprint {
 public:
  explicit CordImprint(t_jpatcher* p);
  // The answer for `p`: the one asked for at the start, or asked now for another patcher.
  bool of(t_jpatcher* p) const;

 private:
  t_jpatcher* patcher_;
  bool imprinted_;
};

// What jpatchline_appendtodictionary writes, into a new empty dictionary that nobody holds and
// no other thread sees (the cord writers' own): nothing for a cord that lacks a box.
void cord_write_new(t_jpatchline* x, dictionary* d, const CordImprint& imprint);
// Asks for the memory a cord's write reads before the write: the lines of the cord's record
// (`ends` false), or, once the record is in, those of both boxes' ids and of its outlet's
// connections (`ends` true). Changes nothing.
void cord_write_prefetch(const t_jpatchline* x, bool ends);

}  // namespace zub::patcher
