/*
 * Doubles the number it gets, so 21 comes back as 42.
 */
#include "tests/app/host_probe.h"

int zubtest_host_probe(int value) { return value * 2; }
