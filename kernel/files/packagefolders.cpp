/*
 * Checks the arguments of four calls and hands them to the content or file service hooks,
 * returning the hook's answer unchanged.
 */
#include "kernel/files/packagefolders.h"

#include "kernel/services.h"

linklist* packages_createsubpathlist(const char* name, int16_t path) {
  return zub::hook(&zub::ContentServices::packages_createsubpathlist)(name ? name : "", path);
}

long packages_getsubpathcontents(const char* kind, const char* extension, int16_t path,
                                 linklist** list, dictionary** dict) {
  // Both results are cleared before the arguments are checked, so a refused call returns -1 and
  // leaves null in them, not stale pointers.
  if (list) *list = nullptr;
  if (dict) *dict = nullptr;
  if (!kind || !extension) return -1;
  return zub::hook(&zub::ContentServices::packages_getsubpathcontents)(kind, extension, path, list,
                                                                       dict);
}

int16_t packages_getpackagepath(const char* name) {
  if (!name) return 0;
  return zub::hook(&zub::FileServices::packages_getpackagepath)(name);
}

int16_t translation_getinterfacepath(const char* name, int16_t* folder) {
  if (folder) *folder = 0;
  if (!name) return -1;
  return zub::hook(&zub::ContentServices::translation_getinterfacepath)(name, folder);
}
