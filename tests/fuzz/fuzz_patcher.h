// What the patcher fuzz targets share: the start of a quiet kernel with the patcher library, and
// the one test box class a target's documents make their boxes of.
#pragma once

#include <cstddef>

#include "kernel/runtime/types.h"

// The kernel, a console that shows nothing, and the patcher classes.
void fuzz_patcher_start();

// How the target's box class is made.
struct FuzzBoxShape {
  size_t size;        // the record: a t_jbox first, then what the class's attributes keep
  long new_flags;     // jbox_new's flags
  long class_flags;   // jbox_initclass's flags
  bool ports;         // an inlet besides the box's first one, and two outlets
  bool anything;      // answers every message (with nothing)
};

// Makes the target's box class (one a process): boxes made from their dictionaries, whose
// attributes `attributes` adds (may be null), registered in the "box" name space.
zubclass* fuzz_box_class(const char* name, const FuzzBoxShape& shape,
                         void (*attributes)(zubclass* c) = nullptr);
