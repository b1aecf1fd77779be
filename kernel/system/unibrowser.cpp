#include "kernel/system/unibrowser.h"

// There is no documentation browser in this edition, so there is never an instance to free.
void unibrowser_communicator_initclass() {}

void unibrowser_communicator_shutdown() {}
