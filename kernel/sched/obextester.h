// The two test classes the object system registers at start-up in "nobox": "obex_tester", a
// dictionary-made class with one attribute of each kind, attributes of attributes and a message
// of each signature, and "obex_tester_subclass", made from it with class_subclass, whose "int"
// calls the superclass's "int" and then its own "fakebang". Nothing in the system creates them;
// plug-ins can, by name.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct obex_tester {
  object ob;
  void* obex;
  uint8_t attrchar;
  int32_t attrint;
  float attrfloat;
  symbol* attrsym;
  int32_t attrintarray[4];
  atom attratomarray[4];
};

struct obex_tester_subclass {
  obex_tester base;
  int32_t anotherattrint;
};

// Start-up step: makes and registers both classes (once).
void obex_tester_initclass();
