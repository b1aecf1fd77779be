// Dictionary text from outside (the atoms of "parse" messages, plug-ins): any text becomes JSON
// that the reader either reads into a dictionary or refuses with an error message; a dictionary
// read that way goes back to atoms and is read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictobj.h"
#include "kernel/runtime/object.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  long n = -1;
  char* json = nullptr;
  if (dictobj_jsonfromstring(&n, &json, text.c_str()) != 0 || !json) abort();
  if (n != long(std::strlen(json))) abort();
  sysmem_freeptr(json);
  dictionary* d = nullptr;
  char err[DICTOBJ_ERRSTR_SIZE];
  err[0] = 0;
  const zub_err r = dictobj_dictionaryfromstring(&d, text.c_str(), 0, err);
  if (r == 0) {
    if (!d) abort();
    long ac = 0;
    atom* av = nullptr;
    if (dictobj_dictionarytoatoms(d, &ac, &av) == 0) {
      dictionary* back = nullptr;
      dictobj_dictionaryfromatoms(&back, ac, av);
      if (back) object_free(back);
      sysmem_freeptr(av);
    }
    object_free(d);
  } else {
    if (d) abort();
    if (std::strlen(err) >= size_t(DICTOBJ_ERRSTR_SIZE)) abort();
  }
  return 0;
}
