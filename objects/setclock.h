// `setclock`: a named clock whose time is not the scheduler's. Its time is set or advanced by
// messages ("pass", "add"), runs at a multiple of the scheduler's speed ("mul"), interpolates
// between time stamps ("interp") or follows an outside time value ("ext", "smpte"). Other
// objects set their clocks on it through the functions below (or the kernel's setclock hooks,
// which this module fills); those clocks fire when its time passes their due time.
//
// A second setclock made under a name that a setclock already owns is its shadow: every message
// it gets acts on the owner (the master), and it takes the name over when the master is freed.
#pragma once

#include <cstdint>

#include "kernel/api.h"

struct setclock;
struct zubclock;
struct object;

// Builds and registers the class "setclock" and fills the kernel's setclock hooks.
void setclock_initclass();

// The clock interface; a null setclock means the scheduler.
// Sets the clock for the setclock's time plus the delay (unset first wherever it was set); equal
// due times fire in the order they were set.
ZUB_API void setclock_delay(setclock* x, zubclock* c, long delay);
ZUB_API void setclock_fdelay(setclock* x, zubclock* c, double delay);
ZUB_API void setclock_unset(setclock* x, zubclock* c);
// The setclock's time: its own in "pass", "add" and "mul", the outside values in "ext" and
// "smpte", the scheduler's otherwise.
ZUB_API double setclock_fgettime(setclock* x);
ZUB_API void setclock_getftime(setclock* x, double* time);
ZUB_API int32_t setclock_gettime(setclock* x);

namespace zub::objects {

// The object as a live setclock, else null.
setclock* setclock_cast(object* x);
// The outside time values that "ext" and "smpte" follow (nothing in Zub writes them yet: 0.0).
void setclock_set_external(double ext, double smpte);

}  // namespace zub::objects
