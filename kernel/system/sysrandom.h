// The system's pseudo-random generators: the minimal-standard generator of Park and Miller
// (multiplier 16807, modulus 2^31 - 1) behind a Bays-Durham shuffle of 32 entries. Outputs
// lie in 1 .. 2^31 - 2.
#pragma once

#include <cstdint>

#include "kernel/api.h"

constexpr int RAN1_TABLE_SIZE = 32;

// Sets the current value of the system generator, keeping its table. Seed 0 takes the tick
// count (sixtieths of a second of the kernel's clock).
void rand_setseed(int32_t seed);
// The next number of the system generator. Thread-safe.
ZUB_API int32_t rerand(void);
// One draw of a generator whose state the caller keeps: the current value, the table of 32
// and the last output (0 before the first draw). Answers the new last output. The generator
// restarts when the current value is 0 or negative (0 counts as 1, a negative value is
// negated) or the last output is 0. Null arguments answer 0 and change nothing.
int32_t ran1s(int32_t* value, int32_t* table, int32_t* last);
