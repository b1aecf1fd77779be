// The old flat interface of inlets, outlets, time, the version word and event numbers.
//
// Old plug-ins and some built-in objects still make their inlets and outlets with calls that
// predate the current ones, read time and the version through plain functions and count events
// with a serial number. Each call here is a thin wrapper over the current function; beside them,
// `outlet_atoms` sends an atom list as the message it stands for, and `stdinletinfo` and
// `assist_string` give the standard inlet and assistance answers.
//
// Threads: the wrappers add no locking to what they call. There are two event serial numbers,
// one advanced on the main thread and one on every other thread; each thread reads its own
// kind's number.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Inlets: `inlet_new` maps the named message onto the same name of the owner (a null name makes
// an untyped inlet); `inlet4` maps `incoming` onto `mapped` of `target`. `intin` and `floatin`
// make the inlets whose "int" or "float" reach the owner as "in1".."in9" or "ft1".."ft9"; any
// other number is reported ("- external object error:", "inlet <n> out of range") and answers
// null.
ZUB_API inlet* inlet_new(void* owner, const char* name);
ZUB_API inlet* inlet4(void* owner, void* target, const char* incoming, const char* mapped);
ZUB_API inlet* intin(void* owner, int16_t n);
ZUB_API inlet* floatin(void* owner, int16_t n);

// Outlets of the named type (null: untyped), and the four typed outlets.
ZUB_API outlet* outlet_new(void* owner, const char* type);
ZUB_API outlet* bangout(void* owner);
ZUB_API outlet* intout(void* owner);
ZUB_API outlet* floatout(void* owner);
ZUB_API outlet* listout(void* owner);

// Sends the atoms as the message they stand for: one number as "int" or "float", one symbol as
// that selector, a list that starts with a number as "list", a list that starts with a symbol
// as that selector with the rest; nothing for no atoms or a first atom of another type. Answers
// what the send answered (1 sent, 0 not).
ZUB_API void* outlet_atoms(outlet* x, int16_t argc, atom* argv);

// Time, volume and version.
// The process's external time in whole milliseconds (truncated): nothing sets it, so 0.
ZUB_API int32_t getexttime(void);
// The default path id.
ZUB_API int16_t defvolume(void);
// The version word computed at start-up, sign-extended.
ZUB_API int32_t zubversion(void);

// Event serial numbers: `evnum_incr` advances the calling thread's kind's number and clears the
// binding of the empty symbol; `evnum_get` answers the calling thread's kind's number.
ZUB_API void evnum_incr(void);
ZUB_API int32_t evnum_get(void);

// Kept for old plug-ins: they do nothing and answer 0.
ZUB_API int32_t clock_getextfmt(void);
ZUB_API int32_t lockout_set(int32_t n);
// Stores the window flag, which nothing reads.
ZUB_API void wind_noworrymove(int16_t flag);

// The standard "inletinfo" answer: every inlet but the first is cold.
ZUB_API void stdinletinfo(void* x, void* box, long inlet, char* cold);
// The assistance text number (first inlet string + index) for kind 1 (an inlet), else (first
// outlet string + index), of the string list `resid`, formatted with the values into `dst`
// (ASSIST_STRING_SIZE bytes). Without such a string `dst` becomes empty.
constexpr int ASSIST_STRING_SIZE = 512;
ZUB_API void assist_string(int32_t resid, long kind, long index, long firstin, long firstout,
                           char* dst, ...);

namespace zub {

// The process's external time in milliseconds, as the settable clocks read it.
double exttime();

}  // namespace zub
