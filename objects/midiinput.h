// The channel-message input boxes `notein`, `polyin`, `ctlin`, `pgmin`, `touchin` and `bendin`,
// and the distribution of parsed channel messages to them. Incoming MIDI reaches them through
// named hubs, one per message kind: the scheduler's packet parser hands each packet's data bytes
// to `stdin_sendinput`, which sends "input" (port, data bytes, absolute channel) through the
// hub; every box listening to that hub filters by port, channel and first data byte, and sends
// what passes out of its outlets, right to left.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

struct sysmidi_port;

void notein_initclass();
void polyin_initclass();
void ctlin_initclass();
void pgmin_initclass();
void touchin_initclass();
void bendin_initclass();

// The kernel's hook: parses `length` data bytes under the kind and channel of the port's parser
// state (running status) and sends each complete message through the hub of its kind.
void stdin_sendinput(object* scheduler, void* portstate, sysmidi_port* port, uint8_t* bytes,
                     int32_t length);
