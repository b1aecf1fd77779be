/* A tiny plug-in for the bundle tests: copied into a bundle folder and loaded from there. */
__attribute__((visibility("default"))) int bundle_probe_answer(void) { return 42; }
