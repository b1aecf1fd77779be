// `select` (alias `sel`): bangs the outlet of the first value that matches a number or symbol,
// and passes anything else out of its rightmost outlet. A legacy class, built when the first one
// is made.
#pragma once

struct symbol;
struct atom;

// Makes a select with the values (none is the single value 0, compared also by truncation).
void* select_new(symbol* s, long argc, atom* argv);
