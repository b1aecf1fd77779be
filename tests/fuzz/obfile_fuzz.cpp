// Files read by the file object: the input's first bytes choose the reads (counts and positions
// taken from the input too, negative and huge ones included), the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/files/obfile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "tests/fuzz/fuzz_kernel_start.h"

// Runs eight two-byte steps, an operation and its argument, against a file object reading from
// memory. The file bytes are copied to a block, opened as a handle and placed in the object; each
// step then sets attributes or calls a reader. The block has to outlive the handle, so it is freed
// after the object.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_kernel_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > 1 << 16) return 0;
  const uint8_t* ops = data;
  const size_t nops = 16;
  size_t fsize = size - nops;
  char* copy = static_cast<char*>(sysmem_newptr(fsize ? fsize : 1));
  if (!copy) return 0;
  std::memcpy(copy, data + nops, fsize);
  auto* x = static_cast<t_obfile*>(obfile_new(nullptr, 0, nullptr));
  sysfile_handle* fh = nullptr;
  if (!x || sysfile_openptrsize(copy, intptr_t(fsize), 0, &fh) != 0) {
    if (x) object_free(x);
    sysmem_freeptr(copy);
    return 0;
  }
  x->fh = fh;
  x->isopen = 1;
  static const char* readers[] = {"readbytes", "readchars", "readstring", "readint16",
                                  "readint32", "readfloat32", "readfloat64", "readline",
                                  "readtext"};
  for (size_t i = 0; i + 1 < nops; i += 2) {
    int32_t count;
    uint8_t op = ops[i];
    int8_t arg = int8_t(ops[i + 1]);
    // The ends of the byte range become the extremes: -128 gives INT32_MAX and 127 gives
    // INT32_MIN; the rest pass unchanged.
    count = arg == -128 ? INT32_MAX : arg == 127 ? INT32_MIN : arg;
    // Op 0x83 with argument 10 sets position to 10, then byteorder to big.
    if (op & 0x80) {
      object_attr_setlong(x, gensym((op & 1) ? "position" : "byteorder"), count);
      if (op & 2) object_attr_setsym(x, gensym("byteorder"), gensym("big"));
      continue;
    }
    atom arg_atom;
    atom_setlong(&arg_atom, count);
    atom rv;
    // Preset so that the type test after the call reads a defined value even if the reader stores
    // nothing.
    rv.type = ATYPE_NOTHING;
    rv.value.w_long = 0;
    object_method_typed(x, gensym(readers[op % 9]), (op & 0x40) ? 0 : 1, &arg_atom, &rv);
    if (rv.type == ATYPE_OBJECT) object_free(rv.value.w_obj);
  }
  object_free(x);  // closes the memory handle
  sysmem_freeptr(copy);
  return 0;
}
