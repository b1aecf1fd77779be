// The MIDI manager: one object of the class "sysmidi" (bound to "#SM") between the MIDI driver
// plug-ins and the MIDI objects of patchers. It loads the drivers of the "mididrivers" folder,
// keeps the input and output port lists, carries incoming packets from the drivers' threads to
// the scheduler through a byte ring, hands outgoing bytes to the driver that owns the port, and
// restores and saves each driver's port settings in "midi@<driver>.txt".
//
// Threads: drivers feed the ring from any thread; the scheduler's poll reads it. Both hold the
// global scheduler's clock mutex while they move a position; the positions, the port flags and
// the id counter are atomics, so the lock-free peeks (`sysmidi_haspacket`) are sound. Everything
// else runs on the main thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"

struct linklist;
struct binbuf;

// The head every driver object starts with, after its object header: the manager reads these
// fields directly.
struct sysmidi_driver {
  object ob;
  symbol* name;     // the driver's own name: its preferences file and its look-ups
  uint8_t enabled;  // set in "mididriverinfo"; 0: the driver is not to be used
  // Transmits a short message of `count` (1-3) bytes on one of its output ports.
  void (*send)(sysmidi_driver* driver, sysmidi_port* port, long count, long b0, long b1, long b2);
};

// Flags of sysmidi_createport.
enum : uint8_t {
  SYSMIDI_PORT_ENABLED = 1,
  SYSMIDI_PORT_USERCREATED = 2,
  SYSMIDI_PORT_SAVED = 4,
};

// Start-up and shutdown (the scheduler's MIDI steps reach them through the kernel's hooks).
ZUB_API void sysmidi_init(void);
ZUB_API void sysmidi_stop(void);

// For driver plug-ins.
ZUB_API long sysmidi_uniqueid(void);
ZUB_API sysmidi_port* sysmidi_createport(long id, intptr_t driverref, symbol* name,
                                         object* driver, long isinput, uint8_t flags);
ZUB_API void sysmidi_enqbigpacket(sysmidi_port* port, const uint8_t* bytes, double time,
                                  long count, long nostamp);
ZUB_API void sysmidi_deletemarked(long isinput);
ZUB_API void sysmidi_iterate(void (*fn)(sysmidi_port* port, void* arg), void* arg, long isinput);
ZUB_API sysmidi_port* sysmidi_nametoport(symbol* name, long isinput);
ZUB_API sysmidi_port* sysmidi_idtoport(long id, long isinput);
ZUB_API sysmidi_port* sysmidi_data1toport(intptr_t word, long isinput);
ZUB_API symbol* sysmidi_indextoname(long index, long isinput);
ZUB_API long sysmidi_numinports(void);
ZUB_API long sysmidi_numoutports(void);

// For MIDI objects and the rest of the program.
ZUB_API object* sysmidi_getinstance(void);
ZUB_API long sysmidi_hasdriver(void);
ZUB_API long sysmidi_usingdriver(void);
ZUB_API long sysmidi_haspacket(void);
// The oldest packet: 0 with its port, its bytes (a buffer of the reader's, valid until the next
// call), its time and its count; -1 when the ring is empty.
ZUB_API long sysmidi_rcvpacket(sysmidi_port** port, uint8_t** bytes, double* time, long* count);
ZUB_API void sysmidi_sendbytes(sysmidi_port* port, long count, long b0, long b1, long b2);
ZUB_API long sysmidi_parseport(symbol* s, long isinput, long* abbrev, long* named);
ZUB_API sysmidi_port* sysmidi_nametoport_flags(symbol* name, long isinput, long partial);
ZUB_API sysmidi_port* sysmidi_abbrevtoport(long letter, long isinput);
ZUB_API sysmidi_port* sysmidi_offsettoport(long offset, long isinput);
ZUB_API long sysmidi_idtooffset(long id, long isinput);
ZUB_API sysmidi_port* sysmidi_indextoport(long index, long isinput);
ZUB_API long sysmidi_porttoindex(sysmidi_port* port, long isinput);
ZUB_API long sysmidi_inchans(void);
ZUB_API long sysmidi_outchans(void);
ZUB_API void sysmidi_openports(void);
ZUB_API void sysmidi_listinfo(void);
ZUB_API void sysmidi_setup(void);
ZUB_API long sysmidi_isdrivervisible(object* driver);
// The port pop-up of a MIDI object (flags bit 0: no "All Devices by Channel" item): 1 when a
// choice was made (the port, or null for all devices, in `port`), else 0.
ZUB_API long sysmidi_inputdialog(symbol* classname, long flags, sysmidi_port** port);
ZUB_API long sysmidi_outputdialog(symbol* classname, long flags, sysmidi_port** port);
// The port's name, with " (disabled)" for a disabled port (at most 511 characters).
ZUB_API void sysmidi_getportname_decorated(sysmidi_port* port, char* out);
// Context-menu items of a port choice: a new array of `count` symbols (the caller frees it with
// sysmem_freeptr), "-" a separator, a leading "!" a checked item. Nothing for no ports.
ZUB_API void sysmidi_listportitems(long flags, sysmidi_port* current, long isinput, long* count,
                                   symbol*** items);
ZUB_API void sysmidi_savedriverprefs(object* driver, object* manager);
ZUB_API void sysmidi_restoreprefs(object* driver);
ZUB_API void sysmidi_adddriver(object* manager, symbol* name, object* driver);

namespace zub::midi {

// Fills the kernel's MIDI hooks with the manager's functions.
void install_hooks();

// Frees the manager, its drivers, its ports and its ring and unbinds "#SM", so that the next
// sysmidi_init starts afresh (tests; the program keeps the manager to its end).
void release();

// The ring's geometry and counters.
constexpr int32_t kRingCapacity = 150000;
constexpr int32_t kRingSlack = 300;
// Bytes of a record's head: the port reference, the flags byte and the count; the time stamp
// follows unless the record carries none.
constexpr int32_t kRecordHead = int32_t(sizeof(void*)) + 1 + 4;
constexpr int32_t kStampSize = 8;

struct RingCounters {
  int64_t accepted;
  int64_t dropped;
  int32_t read_position;
  int32_t write_position;
};
RingCounters ring_counters();
// The dropped count alone, read without the lock.
int64_t ring_dropped();
// Moves both positions (tests of the wrap rule), with the ring empty.
void ring_set_positions(int32_t position);

// Seams of the manager toward later subsystems. A null entry means the default noted beside it;
// code calls an entry through `zub::hook`.
struct Hooks {
  // Pops a menu of `count` items (a null text is a separator) up at a screen point with one
  // item checked (1-based): the chosen item, 0 for none. Default: none chosen.
  int32_t (*popup)(const char* const* items, int32_t count, int32_t checked, int32_t x, int32_t y);
  // The pointer's screen position. Default: 0, 0.
  void (*mouse_position)(int32_t* x, int32_t* y);
  // Opens and redraws the MIDI Setup window. Defaults: nothing.
  void (*midisetup_show)();
  void (*midisetup_invalidate)();
  // Tells every box object of every patcher that a port is gone ("inportdeleted" or
  // "outportdeleted" with the port record), before the record is retired. Default: nothing.
  void (*port_deleted)(symbol* message, sysmidi_port* port);
};
Hooks& hooks();

}  // namespace zub::midi

namespace zub {
ZUB_SERVICE_TABLE(midi::Hooks)
}  // namespace zub
