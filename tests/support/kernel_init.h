// Brings the kernel up once per test or benchmark process, in the application's start-up
// order, so that every test runs against an initialised symbol table, heaps and threads.
#pragma once

namespace zub::test {
void init_kernel();
}
