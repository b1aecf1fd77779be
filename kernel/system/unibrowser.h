// The documentation browser's communicator: started with the patcher class and stopped at
// shutdown. This edition has no documentation browser, so there is never an instance.
#pragma once

void unibrowser_communicator_initclass();
// Frees the communicator when there is one.
void unibrowser_communicator_shutdown();
