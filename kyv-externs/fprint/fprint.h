// kyv.fprint: stores matrices as delimited text files and reads text files back into matrices.
// "write [name]" creates a file that the next matrix reaching the inlet is written into; the box
// then closes it and reports "write 1 <size>" (or "write 0 <code>") on its dump outlet.
// "read [name]" reads a file into the output matrix and sends it out. Files named without a
// folder are created in `defaultdir`.
#pragma once

#include <cstdint>

#include "fprint/fprint_text.h"
#include "zub/kyvern.h"

struct sysfile_handle;

// The box: Zub's object header, the framework's slot, then the file state.
struct fprint_box {
  object ob;
  void* kyvobex;
  sysfile_handle* writefile;  // open and waiting for a matrix; null when none
  sysfile_handle* readfile;
  int16_t defaultdir;
  char writeopen;
  char readopen;
};

// The matrix object "kyv_fprint": the framework's header, then the text-file fields.
struct kyv_fprint {
  object ob;
  fprint_fields f;
};

#define FPRINT_EXPORT extern "C" __attribute__((visibility("default")))

FPRINT_EXPORT void ext_main(void* r);
FPRINT_EXPORT void* zub_kyv_fprint_new(symbol* s, long argc, atom* argv);
FPRINT_EXPORT void zub_kyv_fprint_free(fprint_box* x);
FPRINT_EXPORT kyv_err zub_kyv_fprint_mproc(fprint_box* x, void* mop);
FPRINT_EXPORT long zub_kyv_fprint_defaultdir_get(fprint_box* x, void* attr, long* ac, atom** av);
FPRINT_EXPORT long zub_kyv_fprint_defaultdir_set(fprint_box* x, void* attr, long ac, atom* av);
FPRINT_EXPORT void* zub_kyv_fprint_openfprint_read(fprint_box* x, symbol* s, long argc,
                                                   atom* argv);
FPRINT_EXPORT void* zub_kyv_fprint_openfprint_write(fprint_box* x, symbol* s, long argc,
                                                    atom* argv);
FPRINT_EXPORT kyv_err zub_kyv_fprint_close_write(fprint_box* x);
FPRINT_EXPORT void zub_kyv_fprint_read(fprint_box* x);
FPRINT_EXPORT kyv_err zub_kyv_fprint_close_read(fprint_box* x);

FPRINT_EXPORT long kyv_fprint_init(void);
FPRINT_EXPORT kyv_fprint* kyv_fprint_new(void);
FPRINT_EXPORT void kyv_fprint_free(kyv_fprint* x);
FPRINT_EXPORT kyv_err kyv_fprint_matrix_calc(kyv_fprint* x, void* inputs, void* outputs);
FPRINT_EXPORT void kyv_fprint_read_fprint(kyv_fprint* x, void* inputs, void* outputs);
FPRINT_EXPORT long kyv_fprint_planedelim_get(kyv_fprint* x, void* attr, long* ac, atom** av);
FPRINT_EXPORT long kyv_fprint_coldelim_get(kyv_fprint* x, void* attr, long* ac, atom** av);
FPRINT_EXPORT long kyv_fprint_rowdelim_get(kyv_fprint* x, void* attr, long* ac, atom** av);
FPRINT_EXPORT long kyv_fprint_planedelim_set(kyv_fprint* x, void* attr, long ac, atom* av);
FPRINT_EXPORT long kyv_fprint_coldelim_set(kyv_fprint* x, void* attr, long ac, atom* av);
FPRINT_EXPORT long kyv_fprint_rowdelim_set(kyv_fprint* x, void* attr, long ac, atom* av);
