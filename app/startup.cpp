#include "app/startup.h"

int zub_startup(void) {
  return 0;
}

void zub_shutdown(void) {
}
