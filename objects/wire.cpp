#include "objects/wire.h"

#include "kernel/midi/midimanager.h"
#include "kernel/services.h"
#include "objects/legacy.h"

namespace zub::objects {

void wire() {
  // The scheduler's MIDI steps and its poll reach the MIDI manager.
  midi::install_hooks();
  // The kernel's new-object receiver knows the creators of the old object boxes.
  builtin_services().legacy_creators = &legacy_creators_add;
}

}  // namespace zub::objects
