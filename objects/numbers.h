// Small boxes that keep one number: `float` (alias `f`), `accum`, `abs`, `random`, `change`,
// `swap` and `fswap`, and `stripnote`. Their leftmost inlet is hot, the others only store;
// several outputs of one message leave right to left.
#pragma once

void absval_initclass();
void accum_initclass();
void change_initclass();
void random_initclass();
void stripnote_initclass();
// Classes the legacy creator builds on first use; registered like the others until it exists.
void float_initclass();
// `swap` and `fswap`.
void swap_initclass();
