#pragma once
#include "kernel/api.h"

// Exported by the test host; the test plug-in calls it back by name.
ZUB_API int zubtest_host_probe(int value);
