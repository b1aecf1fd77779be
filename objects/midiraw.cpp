/*
 * Carries raw MIDI bytes from input ports to patch cords and from patch cords to output ports. On
 * the way in, midiin_sendinput copies a packet into blocks and sends each one through the hub of
 * its kind; a box joined to that hub compares the port with its own and puts the bytes out as
 * ints. One lock guards the block lists that senders and receivers share, and a block is given up
 * only when its send has finished and no box has it pinned. On the way out, midiout passes each
 * int straight to its port, with no block or hub.
 */
#include "objects/midiraw.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/sched/namedhub.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"
#include "kernel/system/critical.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"
#include "objects/midiargs.h"
#include "kernel/midi/midimanager.h"

namespace {

using namespace zub::objects;

// ---- the blocks of bytes handed to the hubs ----
//
// A block lives from its send until every receiver has had it. A receiver accepts a block only
// while it is listed here (an "input" message may come from a patch, with anything in it), and
// pins it while it sends the bytes out, so that a block finished meanwhile on another thread
// stays until the last pin goes. Small blocks are kept for reuse, so that input allocates nothing
// once running.

constexpr int32_t kMostBytes = 65536;  // the most bytes one delivery carries
// A block of up to this many bytes is given exactly this capacity, so a spare block fits any small
// packet and the capacity alone tells whether a block may be reused.
constexpr size_t kSmallBlock = 256;
// Limits the idle memory to 32 blocks of 256 bytes, 8192 bytes in all.
constexpr size_t kKeptBlocks = 32;

struct Block {
  uint8_t* bytes;
  size_t capacity;
  // Counts the receivers that are sending the bytes out at this moment. Above zero, the block
  // stays even when finished is set.
  int32_t pins;
  bool finished;  // every receiver of its send has had it
};

// Guards both lists and the pins and finished flags in them. It is held for the bookkeeping only,
// not while bytes go to an outlet.
std::mutex g_blocks_lock;
std::vector<Block> g_live;         // blocks being delivered
std::vector<uint8_t*> g_spare;     // small blocks kept for reuse

// Call it with the lock held. The pointer returned points into g_live, so it is good only until
// that list changes. The search compares addresses and reads nothing behind them, so an unknown
// pointer simply gives null.
Block* find_live(const void* bytes) {
  for (Block& b : g_live)
    if (b.bytes == bytes) return &b;
  return nullptr;
}

// Frees or keeps a block taken out of the live list (with the lock held).
void release_locked(const Block& b) {
  if (b.capacity == kSmallBlock && g_spare.size() < kKeptBlocks)
    g_spare.push_back(b.bytes);
  else
    sysmem_freeptr(b.bytes);
}

// Returns a listed copy of the bytes, or null when no memory could be had. The block is live
// before the caller sends it, because block_pin refuses a block that is not listed yet.
uint8_t* block_take(const uint8_t* from, int32_t count) {
  std::lock_guard<std::mutex> lock(g_blocks_lock);
  const bool small = size_t(count) <= kSmallBlock;
  uint8_t* bytes = nullptr;
  if (small && !g_spare.empty()) {
    bytes = g_spare.back();
    g_spare.pop_back();
  } else {
    bytes = static_cast<uint8_t*>(sysmem_newptr(small ? kSmallBlock : size_t(count)));
  }
  if (!bytes) return nullptr;
  std::memcpy(bytes, from, size_t(count));
  g_live.push_back({bytes, small ? kSmallBlock : size_t(count), 0, false});
  return bytes;
}

void remove_locked(Block* b) {
  // The entry is copied first because the last entry then takes its slot. This keeps removal short
  // but changes the order of the list, and b no longer means the same block afterwards.
  const Block gone = *b;
  *b = g_live.back();
  g_live.pop_back();
  release_locked(gone);
}

// Runs when the hub is done with a send. If a box still has the block pinned, it is only marked
// here, and the last block_unpin gives it up.
void block_finished(void* bytes) {
  std::lock_guard<std::mutex> lock(g_blocks_lock);
  Block* b = find_live(bytes);
  if (!b) return;
  b->finished = true;
  if (b->pins == 0) remove_locked(b);
}

// A true answer must be matched by one block_unpin, or the block stays listed for good.
bool block_pin(const void* bytes) {
  std::lock_guard<std::mutex> lock(g_blocks_lock);
  Block* b = find_live(bytes);
  if (!b) return false;
  ++b->pins;
  return true;
}

void block_unpin(const void* bytes) {
  std::lock_guard<std::mutex> lock(g_blocks_lock);
  Block* b = find_live(bytes);
  if (!b) return;
  // With two pins on a finished block, the first unpin leaves one and keeps it; the second reaches
  // zero and removes it. An unfinished block stays at zero pins, since other receivers may still
  // need it.
  if (--b->pins == 0 && b->finished) remove_locked(b);
}

symbol* midiraw_input_sym() {
  static symbol* const s = gensym("input");
  return s;
}

// ---- midiin, sysexin, rtin ----

struct MidirawInClass {
  const char* name;
  const char* help;  // of the outlet
  int32_t kind;      // the hub's kind
  zubclass* cls;
  through* hub;
};

enum MidirawKind { kMidiin, kSysexin, kRtin, kRawKinds };

// The rows follow MidirawKind, but the hub kinds in the third column are numbered differently: row
// 0 has kind 2, row 1 has kind 3 and row 2 has kind 1.
MidirawInClass g_midiraw_classes[kRawKinds] = {
    {"midiin", " Raw MIDI Messages", 2, nullptr, nullptr},
    {"sysexin", " System-Exclusive Messages", 3, nullptr, nullptr},
    {"rtin", " Incoming MIDI Clock Messages", 1, nullptr, nullptr},
};

// The hubs by kind (1-3), read by the thread that polls.
std::atomic<through*> g_midiraw_hubs[4];

struct midiin_obj {
  MidiPortHead h;
  outlet* out;
  const MidirawInClass* kind;
  through* hub;
  // Kept from the join, so that midiin_free leaves the hub with the same scheduler.
  zubscheduler* sched;
};

void send_bytes(midiin_obj* x, void* port, const uint8_t* bytes, long count) {
  if (!enabled_of(x->h)) return;
  // A box in a plug-in may be made before its port can be had, so the lookup is tried again with
  // each delivery until it succeeds.
  if (x->h.plug && !port_of(x->h)) set_port(x->h, midi_plugport(x->h.plug, 1));
  // All boxes of a kind share one hub, so a box must drop what came from another port.
  if (!port_of(x->h) || port != port_of(x->h) || count <= 0) return;
  MidiOutputs context(x);
  for (long i = 0; i < count; ++i) outlet_int(x->out, bytes[i]);
}

// "input" from a hub: (port, block, count). Anything else is ignored.
void* midiin_input(midiin_obj* x, symbol*, long argc, atom* argv) {
  if (argc != 3 || !argv || argv[0].type != ATYPE_OBJECT || argv[1].type != ATYPE_OBJECT ||
      argv[2].type != ATYPE_LONG)
    return nullptr;
  const long count = argv[2].value.w_long;
  if (count < 1 || count > kMostBytes) return nullptr;
  const void* block = argv[1].value.w_obj;
  // The second atom may be any object a patch put there. Unless it is the address of a live block,
  // nothing is read through it.
  if (!block_pin(block)) return nullptr;
  send_bytes(x, argv[0].value.w_obj, static_cast<const uint8_t*>(block), count);
  block_unpin(block);
  return nullptr;
}

// Takes the bytes directly instead of as a listed block, so nothing is pinned and they must stay
// valid for the whole call.
void* midiin_input1(midiin_obj* x, void* port, const uint8_t* bytes, long count) {
  if (bytes) send_bytes(x, port, bytes, count);
  return nullptr;
}

void midiin_assist(midiin_obj* x, void*, long m, long, char* s) {
  if (!s) return;
  std::snprintf(s, kAssistChars, "%s",
                m == ASSIST_INLET ? " port Message Sets MIDI Input Port/Device" : x->kind->help);
}

// The hub holds a reference to this box, so the box has to leave before its memory goes.
void midiin_free(midiin_obj* x) {
  midi_hub_leave(&x->h.ob, x->hub, x->sched);
  x->hub = nullptr;
}

// Chooses the port in a fixed order: one already set, the plug-in's own, the one with the given id
// when named, and else the one at offset 16 * a, so that a = 2 asks for offset 32.
void midiin_setup(midiin_obj* x, long id, long a, long abbrev, long named) {
  sysmidi_openports();
  if (!port_of(x->h)) {
    if (x->h.plug)
      set_port(x->h, midi_plugport(x->h.plug, 1));
    else if (named)
      set_port(x->h, sysmidi_idtoport(id, 1));
    else
      set_port(x->h, sysmidi_offsettoport(16 * a, 1));
  }
  set_enabled(x->h, 1);
  x->out = intout(x);
  x->h.abbrev = int32_t(abbrev);
  x->sched = scheduler_fromobject(x);
  // Joining comes last because deliveries can start from here on, and send_bytes needs the outlet,
  // the port and the enabled flag.
  x->hub = midi_hub_join(&x->h.ob, x->kind->hub, x->sched);
}

midiin_obj* raw_alloc(MidirawKind k) {
  MidirawInClass& cls = g_midiraw_classes[k];
  auto* x = static_cast<midiin_obj*>(object_alloc(cls.cls));
  if (!x) return nullptr;
  x->kind = &cls;
  x->h.isinput = 1;
  x->h.rawmenu = 1;
  set_port(x->h, nullptr);
  x->h.named = 0;
  x->h.plug = midi_pluginterface(x);
  return x;
}

void* xmidiin_new(long id, long a, long, long, long abbrev, long named) {
  // No poll runs while a midiin is being made.
  critical_enter(0);
  midiin_obj* x = raw_alloc(kMidiin);
  if (x) midiin_setup(x, id, a, abbrev, named);
  critical_exit(0);
  return x;
}

void* xsysexin_new(long id, long a, long, long, long abbrev, long named) {
  midiin_obj* x = raw_alloc(kSysexin);
  if (x) midiin_setup(x, id, a, abbrev, named);
  return x;
}

void* xrtin_new(long id, long a, long, long, long abbrev, long named) {
  midiin_obj* x = raw_alloc(kRtin);
  if (x) midiin_setup(x, id, a, abbrev, named);
  return x;
}

// Each instance ties one class to one constructor, which gives class_new a plain function to call.
template <MidirawKind K, zub::objects::midiargs_ctor Ctor>
void* midiraw_box_new(symbol*, long argc, atom* argv) {
  return getmidiargs(Ctor, 1, gensym(g_midiraw_classes[K].name), argc, argv);
}

void midiin_build(MidirawKind k, method creator) {
  MidirawInClass& cls = g_midiraw_classes[k];
  if (cls.cls) return;
  char hubname[512];
  std::snprintf(hubname, sizeof hubname, "##midiin_%s##", cls.name);
  cls.hub = through_new(gensym(hubname));
  // The release store pairs with the acquire load in midiin_sendinput, so a polling thread that
  // sees the hub also sees it fully made.
  g_midiraw_hubs[cls.kind].store(cls.hub, std::memory_order_release);
  zubclass* c = class_new(cls.name, creator, zub::to_method(&midiin_free),
                          long(sizeof(midiin_obj)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&midiin_input), "input", ATYPE_GIMME, 0);
  zub::add_direct<&midiin_input1>(c, "input1");
  zub::add_direct<&midiin_assist>(c, "assist");
  midi_add_port_methods(c, 1);
  class_register(syms().box, c);
  cls.cls = c;
  zub::builtin_services().midiin_sendinput = &midiin_sendinput;
}

// ---- midiout ----

struct midiout_obj {
  MidiPortHead h;
};

zubclass* g_midiout_class = nullptr;

void* midiout_int(midiout_obj* x, long v) {
  if (!enabled_of(x->h)) return nullptr;
  // As in send_bytes, a plug-in's port is looked for again until there is one.
  if (x->h.plug && !port_of(x->h)) set_port(x->h, midi_plugport(x->h.plug, 0));
  if (port_of(x->h)) sysmidi_sendbytes(port_of(x->h), 1, v, 0, 0);
  return nullptr;
}

void* midiout_float(midiout_obj* x, double f) {
  return midiout_int(x, saturate(f));
}

// Sends the integers in order and skips atoms of other types: 144 60.5 100 sends 144 and 100.
void* midiout_list(midiout_obj* x, symbol*, long argc, atom* argv) {
  for (long i = 0; i < argc && argv; ++i)
    if (argv[i].type == ATYPE_LONG) midiout_int(x, argv[i].value.w_long);
  return nullptr;
}

void* midiout_info(midiout_obj*) {
  if (sysmidi_hasdriver()) sysmidi_listinfo();
  return nullptr;
}

void midiout_assist(midiout_obj*, void*, long m, long, char* s) {
  if (s) std::snprintf(s, kAssistChars, "%s", m == ASSIST_INLET ? " Raw MIDI Messages" : "");
}

void* xmidiout_new(long id, long, long, long, long abbrev, long) {
  auto* x = static_cast<midiout_obj*>(object_alloc(g_midiout_class));
  if (!x) return nullptr;
  set_port(x->h, nullptr);
  x->h.isinput = 0;
  x->h.rawmenu = 1;
  x->h.named = 0;
  set_enabled(x->h, 1);
  // Ports are opened before the id or offset below is turned into one.
  sysmidi_openports();
  x->h.plug = midi_pluginterface(x);
  // The id stands even when no port had the name given (the first port's id then).
  if (!x->h.plug) set_port(x->h, id != 0 ? sysmidi_idtoport(id, 0) : sysmidi_offsettoport(0, 0));
  x->h.abbrev = int32_t(abbrev);
  return x;
}

void* midiout_new(symbol*, long argc, atom* argv) {
  return getmidiargs(&xmidiout_new, 0, gensym("midiout"), argc, argv);
}

}  // namespace

void midiin_sendinput(int32_t kind, object* scheduler, void*, sysmidi_port* port, uint8_t* bytes,
                      int32_t length) {
  if (kind < 1 || kind > 3 || !bytes || length <= 0) return;
  through* hub = g_midiraw_hubs[kind].load(std::memory_order_acquire);
  if (!hub) return;
  auto* sched = reinterpret_cast<zubscheduler*>(scheduler);
  // A packet longer than one delivery carries goes out in pieces, in order.
  for (int32_t at = 0; at < length; at += kMostBytes) {
    // For 100000 bytes the first piece has 65536 and the second the remaining 34464.
    const int32_t n = std::min(length - at, kMostBytes);
    uint8_t* block = block_take(bytes + at, n);
    // Without memory for a piece, that piece and the rest of the packet are dropped; pieces
    // already sent stand.
    if (!block) return;
    atom a[3] = {zub::obj_atom(port), zub::obj_atom(block), zub::long_atom(n)};
    MidiDistribution context;
    // block_finished goes along with the block, so the hub's finish call ends its life and nothing
    // is freed here.
    through_scheduler_sendit_extended(hub, sched, nullptr, 0, midiraw_input_sym(), 3, a, &block_finished,
                                      block);
  }
}

void midiin_initclass() {
  midiin_build(kMidiin, zub::to_method(&midiraw_box_new<kMidiin, &xmidiin_new>));
}
void sysexin_initclass() {
  midiin_build(kSysexin, zub::to_method(&midiraw_box_new<kSysexin, &xsysexin_new>));
}
void rtin_initclass() {
  midiin_build(kRtin, zub::to_method(&midiraw_box_new<kRtin, &xrtin_new>));
}

// The global is set last and tested first, so a second call does nothing and a failed class_new
// can be tried again.
void midiout_initclass() {
  if (g_midiout_class) return;
  zubclass* c = class_new("midiout", zub::to_method(&midiout_new), nullptr,
                          long(sizeof(midiout_obj)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&midiout_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&midiout_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&midiout_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&midiout_info), "info", 0);
  zub::add_direct<&midiout_assist>(c, "assist");
  midi_add_port_methods(c, 0);
  class_register(syms().box, c);
  g_midiout_class = c;
}
