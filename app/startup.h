// Start-up and shutdown of the application: brings every subsystem up in order and down again.
#pragma once

#include "kernel/api.h"

// Returns 0 when every subsystem started.
ZUB_API int zub_startup(void);
ZUB_API void zub_shutdown(void);
