// The Zub executable: starts every subsystem, runs, and shuts down in order.
#include "app/demo.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (zub_startup() != 0) return 1;
  const int rc = zub_demo();
  zub_shutdown();
  return rc;
}
