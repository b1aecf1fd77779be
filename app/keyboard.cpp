/*
 * Delivers a key first to the listener function bound to a symbol, then to the shared outlets of
 * the key objects. Presses and releases take the same path, with `up` choosing the symbol and the
 * outlets. Auto-repeated keys are dropped just before the outlets, so listeners still receive
 * them.
 */
#include "app/keyboard.h"

#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "objects/events.h"

namespace {

using listener_fn = void (*)(long key, long code, long modifiers, long picode);

// The listener symbols are looked up once; what they bind is read at every key.
symbol* listener_symbol(bool up) {
  static symbol* const down_symbol = gensym("##keylistener##");
  static symbol* const up_symbol = gensym("##keyuplistener##");
  return up ? up_symbol : down_symbol;
}

void call_listener(bool up, long key, long code, long modifiers, long picode) {
  if (void* fn = listener_symbol(up)->thing)
    reinterpret_cast<listener_fn>(fn)(key, code, modifiers, picode);
}

long send_to_keys(bool up, long key, long code, long modifiers, long picode) {
  outlet* outs[4] = {};
  key_sharedoutlets(up, outs);
  // One outlet is enough to answer 1, and a repeated key answers 1 too, although nothing is sent
  // for it.
  if (!outs[0] && !outs[1] && !outs[2] && !outs[3]) return 0;
  zub_dounicodekey(outs[0], outs[1], outs[2], outs[3], key, code, modifiers, picode);
  return 1;
}

}  // namespace

long zub_unicodekeydown(long key, long code, long modifiers, long picode) {
  call_listener(false, key, code, modifiers, picode);
  return send_to_keys(false, key, code, modifiers, picode);
}

long zub_unicodekeyup(long key, long code, long modifiers, long picode) {
  call_listener(true, key, code, modifiers, picode);
  return send_to_keys(true, key, code, modifiers, picode);
}

void zub_dounicodekey(outlet* chars, outlet* codes, outlet* mods, outlet* picodes, long key,
                      long code, long modifiers, long picode) {
  if (modifiers & 0x200) return;
  if (picodes) outlet_int(picodes, picode);
  if (mods) outlet_int(mods, zub::classic_modifiers(modifiers));
  // A code of -1 and a character of 0 mean that there is none, so those outlets stay silent while
  // the others still send.
  if (codes && code != -1) outlet_int(codes, code);
  if (chars && key != 0) outlet_int(chars, key);
}

namespace zub {

// Bits not tested here are dropped. Command with shift, 1 | 2 = 3, becomes 256 | 512 = 768.
long classic_modifiers(long modifiers) {
  long classic = 0;
  if (modifiers & 1) classic |= 256;
  if (modifiers & 2) classic |= 512;
  if (modifiers & 256) classic |= 1024;
  if (modifiers & 8) classic |= 2048;
  if (modifiers & 4) classic |= 4096;
  return classic;
}

}  // namespace zub
