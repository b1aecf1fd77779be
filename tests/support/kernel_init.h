// Brings the kernel up once per test or benchmark process, in the application's start-up
// order, so that every test runs against an initialised symbol table, heaps and threads.
#pragma once

namespace zub::test {
// Brings the kernel up; first pins the fonts the toolkit sees (pin_font_world).
void init_kernel();

// Tests and benchmarks measure, resolve and draw text in one world of fonts, whatever else the
// machine has installed: the folder of the fonts scripts/install-deps installs (DejaVu, core and
// extra faces), or the folder named by ZUB_TEST_FONT_WORLD. Processes they start (Zub itself)
// inherit it. The program outside tests resolves fonts from the whole system.
void pin_font_world();
}
