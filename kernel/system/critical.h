// Critical regions: recursive locks. The values 0 and -1 name the global region, the global
// scheduler's timer region, which also guards registration, attachment and retain counts.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/system/systhread.h"

// A region is a recursive mutex of the thread layer.
typedef systhread_mutex critical_region;

ZUB_API void critical_new(critical_region* region);
ZUB_API void critical_enter(critical_region region);
ZUB_API void critical_exit(critical_region region);
// 0 when entered, else non-zero.
ZUB_API int16_t critical_tryenter(critical_region region);
ZUB_API void critical_free(critical_region region);

// Records the global scheduler's timer region as the global region. Until the scheduler does
// so, a recursive region made on first use stands in, so that region 0 always works. Call it at
// start-up, before any thread enters region 0.
void critical_setglobal(critical_region region);
// The region that 0 and -1 name now (made on first use).
critical_region critical_getglobal();
