// What the two halves of the matrix framework share: the records of its own classes and the
// table of operator classes.
#pragma once

#include <vector>

#include "zub/kyvern.h"

// A matrix: its shape, its data (null when it has none) and its lock word.
struct kyv_matrix {
  object ob;
  kyv_matrix_info info;
  char* data;
  long lock;  // read and written atomically
  symbol* name;
};

// A list of matrices, as operators see their inputs and outputs.
struct kyv_list {
  object ob;
  long count;
  void** items;
};

// An operator adornment (class-level: the counts only) or a box's operator (with its lists).
struct kyv_mop {
  object ob;
  long ninputs;
  long noutputs;
  kyv_list* inputs;
  kyv_list* outputs;
};

namespace kyv {

// Makes the framework's own classes once; false when the object system cannot make them.
bool init();

// An operator class made by kyv_class_new.
struct OpClass {
  zubclass* c = nullptr;
  method mnew = nullptr;
  method matrix_calc = nullptr;  // kyv_err (x, inputs, outputs)
  std::vector<void*> attrs;      // in the order they were added
};
// The operator class record of a Zub class, or null.
OpClass* opclass_of(void* c);

zubclass* matrix_class();
zubclass* list_class();
zubclass* mop_class();

// A new list of `count` slots, all null.
kyv_list* list_new(long count);
// Frees the list and the objects in it.
void list_free_all(kyv_list* l);

// Computes strides and size for the shape in `info` (type, planecount, dimcount, dim); false
// when the shape is refused.
bool shape(kyv_matrix_info* info);

// Runs "matrix_calc" of the operator: its code, or 'INVP' without such a method.
kyv_err call_matrix_calc(void* op, void* inputs, void* outputs);

}  // namespace kyv
