// The raw MIDI boxes: `midiin` (every packet but real-time bytes), `sysexin` (the packets of
// system-exclusive messages), `rtin` (real-time bytes) and `midiout` (any bytes to one output
// port). The input boxes listen to one port each through the raw hubs, which the scheduler's
// packet parser fills with copies of the packets' bytes.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

struct sysmidi_port;

void midiin_initclass();
void sysexin_initclass();
void rtin_initclass();
void midiout_initclass();

// The kernel's hook: hands a copy of `length` bytes of one port to the raw hub of the kind (1
// real-time, 2 raw input, 3 system exclusive). Other kinds, and hubs not made yet, get nothing.
void midiin_sendinput(int32_t kind, object* scheduler, void* portstate, sysmidi_port* port,
                      uint8_t* bytes, int32_t length);
