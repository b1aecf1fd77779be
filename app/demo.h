// What Zub runs until it can open documents: a short session of the kernel with its console on
// standard output (objects joined by cords, a clock on the timer thread, message text, a patcher
// document read and written).
#pragma once

// Runs the session; 0 when every step went as it should. Expects a started kernel.
int zub_demo(void);
