// Mesa's off-screen renderer keeps a few blocks of its own until the process ends (and those of
// a context still bound on a thread that ended); they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }
