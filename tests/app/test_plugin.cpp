// A plug-in that calls back into the host that loaded it, resolving the function by name.
#include "tests/app/host_probe.h"

extern "C" __attribute__((visibility("default"))) int ext_main(int value) {
  return zubtest_host_probe(value) + 1;
}
