// `expr`: the box that evaluates an expression (objects/expr_lang.h) on every message into its
// leftmost inlet and sends the result as an int or a float. The same record serves as a plain
// expression object without inlets or outlet, made and evaluated through `expr_new` and
// `expr_eval`: `if` works that way, and plug-ins may too.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct expr;
struct ex_node;

// Builds and registers the class "expr" (name space "box").
void expr_initclass();
// The class, for testing an object's kind.
zubclass* expr_getclass();

// The atoms as the text of an expression, in a buffer of `size` characters: longs "%ld ", floats
// "%f " (six decimals), symbols their text and a blank, "; ", ", " and "$ ". A text that does not
// fit is cut and reported ("expr: args truncated").
void argstostr(long argc, const atom* argv, char* buf, long size);

// Makes an expression object from atoms; each of the nine type atoms receives, in its type field
// only, the kind of the matching variable: 1 integer, 2 float, 3 symbol, 4 signal, 0 unused.
// Null after "bad expression <text>" was posted.
ZUB_API expr* expr_new(long argc, atom* argv, atom* types);
// Evaluates with the atoms as variables 1 to 9 (missing ones cleared): 1 and the result atom, or
// 0 on failure.
ZUB_API long expr_eval(expr* x, long argc, atom* argv, atom* result);
// Stores an atom into a variable slot: with `typed` only into a slot of its own kind, else the
// slot takes the atom's kind. 1 when stored, else 0.
ZUB_API long atoex(atom* a, ex_node* slot, long typed);
// A node as an atom: 1 for an integer, float or symbol, else 0.
ZUB_API long extoa(ex_node* node, atom* a);
