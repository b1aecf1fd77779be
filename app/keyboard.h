// Keys pressed and released anywhere in the application reach the `key` and `keyup` objects
// through their four shared outlets (character, code, modifiers, platform-independent code).
// Outside listeners bound to "##keylistener##" and "##keyuplistener##" see every key first.
#pragma once

#include <cstdint>

#include "kernel/api.h"

struct outlet;

// 1 when key objects exist and were sent the key, else 0. `modifiers` is the program's word:
// bit 1 command, 2 shift, 4 control, 8 option, 256 caps lock (0x200: an auto-repeated key).
ZUB_API long zub_unicodekeydown(long key, long code, long modifiers, long picode);
ZUB_API long zub_unicodekeyup(long key, long code, long modifiers, long picode);
// Sends the key out of the outlets that exist, right to left; nothing for a repeated key.
void zub_dounicodekey(outlet* chars, outlet* codes, outlet* mods, outlet* picodes, long key,
                      long code, long modifiers, long picode);

namespace zub {

// The program's modifier word as the classic key-modifier word: command 256, shift 512, caps
// lock 1024, option 2048, control 4096.
long classic_modifiers(long modifiers);

}  // namespace zub
