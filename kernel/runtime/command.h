// Commands: the menu and keyboard commands a window or view object handles.
//
// Each command is a selector with a command function, called as
// command (object, selector, count, atoms, result atom) and answering an integer, and an
// optional enabler, called as enabler (object, selector), which answers nonzero while the
// command may run. A class keeps them in two tables of its extra store, "commandtab" and
// "enablertab", made on its first command; the command (or a method given with it) is also a
// message of the class that returns a value (ATYPE_GIMMEBACK).
//
// Threads: commands are added, asked and run on the main thread only; the tables are read-only
// tables (no locks) into which later commands are still stored.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

typedef long (*zub_command_fn)(void* x, symbol* s, long argc, atom* argv, atom* rv);
typedef long (*zub_enabler_fn)(void* x, symbol* s);

// Registers the command under `name`: the message is `mess` when given, else the command itself.
// 0.
ZUB_API zub_err class_addcommand(zubclass* c, method command, method enabler, method mess,
                                 const char* name);
// The command or enabler of the object's class for the selector: -1 when the class has no such
// table, else the table's lookup result with the function in *fn.
ZUB_API zub_err object_getcommand(void* x, symbol* s, method* fn);
ZUB_API zub_err object_getenabler(void* x, symbol* s, method* fn);
// Runs the command with exactly these arguments and answers its result; 0 without command.
ZUB_API long object_handlecommand(void* x, symbol* s, long argc, atom* argv, atom* rv);
// The enabler's answer; 0 without enabler.
ZUB_API long object_commandenabled(void* x, symbol* s);
