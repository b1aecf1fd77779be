// Message evaluation: turns a sequence of atoms into messages and sends them. After a semicolon
// the first atom names the receiver of what follows (the object bound to that symbol); a comma
// ends a message but keeps the receiver, so "a b, c d" sends "b" and then "c d" to the object
// bound to a. "$N" atoms stand for element N of the argument list (1 <= N < its count), and a
// word "$N..." for the symbol built from element N's text and the rest of the word.
//
// A message whose first atom is a number goes out as "int"/"float" when alone, else as "list";
// one that starts with a symbol uses it as the selector. Every message goes through typed
// dispatch; the result is the value answered for the last message sent, 0 when none was sent.
// Errors are console lines; none stops the evaluation, which goes on after the next separator.
//
// Two evaluators follow these rules: one over a message buffer's packed storage (eval_internal
// and the calls built on it) and one over a plain atom array (aeval); they differ in their
// error texts and in one detail ("#i1"/"#f1" words become 0 in aeval).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct binbuf;

// The message area of eval, binbuf_eval and binbuf_make: a longer message raises the alert
// "Message stack overflow" and is not sent.
constexpr long EVAL_MESSAGE_AREA = 4096;
// Atoms in an argument list made by argpad.
constexpr long ARGPAD_COUNT = 10;

// Evaluates a message buffer with the argument list made by argpad from the given atoms.
ZUB_API void* binbuf_eval(binbuf* x, long argc, atom* argv, void* receiver);
// The same with a message area of `capacity` atoms (0: the buffer's count plus 20).
ZUB_API void* binbuf_eval_dynamic(binbuf* x, long argc, atom* argv, void* receiver, long capacity);
// Evaluates a message buffer with the atoms as the argument list, as they are.
ZUB_API void* binbuf_make(binbuf* x, long argc, atom* argv, void* receiver);
// Evaluate the storage handle of a message buffer whose type region has `type_size` bytes.
// eval_internal uses the caller's message area of `capacity` atoms.
ZUB_API void* eval(char** storage, long type_size, long argc, atom* argv, void* receiver);
ZUB_API void* eval_internal(char** storage, long type_size, long argc, atom* argv, void* receiver,
                            atom* area, long capacity);
// Evaluates a plain array of atoms.
ZUB_API void* aeval(long count, atom* atoms, long argc, atom* argv, void* receiver);

// The argument list of binbuf_eval: element 0 a long holding a counter that grows at every call
// (what "$0" words stand for), elements 1-9 the first nine atoms, missing ones the long 0. The
// count is always ARGPAD_COUNT; `outv` is the caller's room for that many atoms.
ZUB_API void argpad(long argc, const atom* argv, long* outc, atom* outv);

// 1 when the atom is a symbol "#" followed by a digit (more may follow), else 0.
ZUB_API long ispound(const atom* a);
// Does nothing.
ZUB_API void helpstring(void);

namespace zub {

// Evaluates a message buffer against an argument list of c atoms with a message area of
// `capacity` atoms. The buffer is looked at afresh after every message sent, so a method that
// changes or frees the buffer being evaluated ends or shortens the walk instead of breaking it.
void* binbuf_evaluate(binbuf* x, long c, const atom* args, void* receiver, long capacity,
                      atom* area);

}  // namespace zub
