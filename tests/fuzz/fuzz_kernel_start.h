// The kernel start the file fuzzers share: a silent console, then the object system.
#pragma once

#include "kernel/runtime/obex.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/systhread.h"

inline void fuzz_kernel_start() {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  systhread_init();
  mess_init();
  utils_init();
  obex_init();
}
