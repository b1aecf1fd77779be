#include "kernel/files/dialogs.h"

#include "kernel/files/filehooks.h"

int16_t open_dialog(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                    int16_t count) {
  if (!name || !path) return -1;
  return zub::hook_open_dialog(name, path, type, types, count);
}

int16_t saveasdialog_extended(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                              int16_t count) {
  if (!name || !path) return -1;
  return zub::hook_saveasdialog(name, path, type, types, count);
}
