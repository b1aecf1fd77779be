// Simple preferences: one free-form dictionary kept for the life of the process and saved as
// "zubsimplepreferences.json" in the preferences folder. Its users (browser categories, lessons,
// snippets, object collections, the message bar) choose their own keys. Every key the dictionary
// gains queues one write of the whole dictionary on the main thread; nothing is written at
// shutdown.
#pragma once

#include "kernel/api.h"

struct dictionary;

// The start-up step: reads the file (an empty dictionary when it cannot be read) and starts
// watching for new keys. Later calls do nothing.
void simpleprefs_init();
// The dictionary (null before simpleprefs_init).
ZUB_API dictionary* simpleprefs_dictionary(void);

namespace zub {

// Forgets the dictionary and its watcher, so that a test may start them again.
void simpleprefs_reset_for_tests();

}  // namespace zub
