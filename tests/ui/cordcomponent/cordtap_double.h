// A watchpoint double for cord tests: an object with the id, flags and last-message attributes
// a cord's badge and bubble read, made through the cords' watchpoint hook (the watchpoint
// subsystem comes later).
#pragma once

#include "kernel/runtime/types.h"
#include "patcher/records.h"

namespace zub::test {

struct t_cordtap {
  object ob;
  void* obex;
  long id;
  long flags;
  symbol* lastmessage;
};

// The id the next watchpoint made gets.
extern long g_cordtap_next_id;

// The hooks' doubles: attach_watchpoint makes a t_cordtap, remove_watchpoint does nothing (the
// cord frees its watchpoint).
object* cordtap_make(t_jpatchline* cord, long id, long flags);
void cordtap_off(t_jpatchline* cord);

}  // namespace zub::test
