// Evaluation of a parsed expression (objects/expr_lang.h): the recursive evaluator with its
// typing rules, the function table and the access to named integer tables. Evaluation allocates
// nothing: intermediate values live on the stack.
#pragma once

#include <cstdint>

#include "kernel/system/post.h"
#include "objects/expr_lang.h"

// Evaluates the subtree that begins at the node into the result: the position after the
// subtree, or null on failure (then the result must not be used). A null node gives null and
// leaves the result alone.
ex_node* ex_eval(expr* x, ex_node* node, ex_node* result);
// The evaluator's steps for a table node and for a function node.
ex_node* eval_tab(expr* x, ex_node* node, ex_node* result);
ex_node* eval_func(expr* x, ex_node* node, ex_node* result);
// One element of a named table: 0, or 1 after a failure.
int32_t zub_ex_tab(expr* x, symbol* name, ex_node* index, ex_node* result);
// Reports a run-time error of the owner, formatted once into at most 255 characters.
void run_err(expr* x, const char* fmt, ...) ZUB_PRINTF(2, 3);

// The kind every evaluation of a parsed form gives when it gives a number: EX_INT or EX_FLOAT,
// or 0 when it depends on the values (a min of an int and a float, a symbol). Decided from the
// typing rules alone.
int32_t ex_result_kind(const expr* x);

// The function table, closed by a row whose name is null.
const ex_func* ex_functions();
