// Small boxes that keep a state: `bag` (a collection of numbers), `switch` (passes what arrives at
// one chosen input) and `bangbang` (alias `b`: bangs every outlet, right to left).
#pragma once

void bag_initclass();
void bangbang_initclass();
void switch_initclass();
