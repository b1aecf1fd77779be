// The data view test boxes driven by bytes: a "jdatatest" and an "fcb" box get messages chosen by
// the input, with arguments read from it (numbers of any size, floats, symbols, none), and the
// client questions the data view asks (cell texts, values, colours, editors) with column names
// and row references from the input. Nothing may crash, read out of a grid or lose the boxes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/datatest.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/jdataview.h"

namespace {

// Turns the input into a run of messages and questions for two boxes that live through the whole
// run, so what one step changes is what later steps meet. DtfInput hands out the bytes; dtf_args()
// builds message arguments from them, while dtf_question() calls the client methods directly and
// checks what some of them write back. The classes are registered once per process, but the boxes
// are made and freed for each input.
struct DtfInput {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // The first byte picks the kind: -13 to 13, a full 32-bit value from four more bytes, a plain
  // -1, or 0 to 255. Bytes 0 and 250 give -6; spent input gives 0.
  long number() {
    switch (byte() % 4) {
      case 0:
        return long(int8_t(byte())) % 14;
      case 1:
        return long(int32_t(byte() << 24 | byte() << 16 | byte() << 8 | byte()));
      case 2:
        return -1;
      default:
        return long(byte());
    }
  }
};

// addcolumn, setscroll and list stand here twice, so more byte values choose them.
const char* const kDtfSelectors[] = {"addcolumn",
                                     "addrow",
                                     "deletecolumn",
                                     "setcolumnvisible",
                                     "setcolumndraggable",
                                     "setcolumnsortable",
                                     "setcolumnhideable",
                                     "setcolumnwidth",
                                     "setcolumnresizable",
                                     "colname",
                                     "editcell",
                                     "scrollstuff",
                                     "setscroll",
                                     "bang",
                                     "key",
                                     "setcell",
                                     "list",
                                     "deleterow",
                                     "addcolumn",
                                     "setscroll",
                                     "list"};
// Among these are an empty name, a "c" without a number, a negative number and one too large for
// 32 bits.
const char* const kDtfNames[] = {"one",  "two",  "three", "four", "five",  "c 0",          "c 9",
                                 "c 10", "c -1", "c",     "",     "col 6", "c 99999999999"};

// Refills args with 0 to 6 atoms. Floats come in quarters: a drawn number of 5 becomes 1.25.
void dtf_args(DtfInput& in, std::vector<atom>& args) {
  args.clear();
  const int count = in.byte() % 7;
  for (int i = 0; i < count; ++i) {
    atom a;
    switch (in.byte() % 3) {
      case 0:
        atom_setlong(&a, in.number());
        break;
      case 1:
        atom_setfloat(&a, double(in.number()) / 4.0);
        break;
      default:
        atom_setsym(&a, gensym(kDtfNames[in.byte() % (sizeof kDtfNames / sizeof *kDtfNames)]));
    }
    args.push_back(a);
  }
}

// Asks the box what its data view asks of a client.
void dtf_question(object* box, DtfInput& in) {
  symbol* col = gensym(kDtfNames[in.byte() % (sizeof kDtfNames / sizeof *kDtfNames)]);
  // The row reference is just a number in pointer form, -1 or a huge value included, so a box
  // can't treat it as an address.
  void* ref = reinterpret_cast<void*>(intptr_t(in.number()));
  char text[64];
  // Terminated beforehand, so a box that writes nothing still passes the check for a NUL within
  // the 64 bytes.
  text[0] = 0;
  switch (in.byte() % 5) {
    case 0:
      object_method(box, gensym("getcelltext"), col, ref, text,
                    reinterpret_cast<void*>(intptr_t(sizeof text)));
      if (std::memchr(text, 0, sizeof text) == nullptr) __builtin_trap();
      break;
    case 1: {
      atom values[4];
      // Goes in as 0 to 4 offered places and comes back as the box's count, which must still fit
      // the array.
      long count = in.byte() % 5;
      object_method(box, gensym("getcellvalue"), col, ref, &count, values);
      if (count < 0 || count > 4) __builtin_trap();
      break;
    }
    case 2: {
      t_jrgba c{};
      object_method(box, gensym("getcellcolor"), col, ref,
                    reinterpret_cast<void*>(intptr_t(in.byte() & 1)), &c);
      break;
    }
    case 3: {
      atom a;
      atom_setlong(&a, in.number());
      object_method(box, gensym(in.byte() & 1 ? "setcellvalue" : "check4"), col, ref,
                    reinterpret_cast<void*>(intptr_t(1)), &a);
      object_method(box, gensym("selected"), col, ref);
      break;
    }
    default: {
      // Zeroed first, so a box that leaves type alone passes the range check.
      long type = 0, options = 0;
      symbol* label = nullptr;
      object_method(box, gensym("rowcomp5"), col, ref, &type, &options, &label);
      if (type < 0 || type > 4) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser runs on the first input only, and registers the classes before any box
  // is made.
  static bool started = [] {
    fuzz_patcher_start();
    indexmap_initclass();
    jdataview_initclass();
    jdatatest_initclass();
    return true;
  }();
  (void)started;
  DtfInput in{data, size};
  dictionary* d = dictionary_new();
  atom arg;
  atom_setobj(&arg, d);
  object* boxes[2] = {
      static_cast<object*>(object_new_typed(gensym("box"), gensym("jdatatest"), 1, &arg)),
      static_cast<object*>(object_new_typed(gensym("box"), gensym("fcb"), 1, &arg))};
  // Both boxes were built from this one dictionary; it is released before the first message, so
  // neither may still lean on it.
  object_free(d);
  if (!boxes[0] || !boxes[1]) __builtin_trap();
  std::vector<atom> args;
  // A step starts while a byte is left; if the input ends within it, the remaining draws are 0.
  for (int step = 0; step < 64 && in.n; ++step) {
    object* box = boxes[in.byte() & 1];
    if (in.byte() & 1) {
      dtf_question(box, in);
      continue;
    }
    const char* sel = kDtfSelectors[in.byte() % (sizeof kDtfSelectors / sizeof *kDtfSelectors)];
    dtf_args(in, args);
    object_method_typed(box, gensym(sel), long(args.size()), args.data(), nullptr);
  }
  object_free(boxes[0]);
  object_free(boxes[1]);
  return 0;
}
