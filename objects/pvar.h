// `pvar`: a relay to the box of its own patcher that has its scripting name (varname). It
// forwards what it receives to that box's object and reproduces the object's outlets.
#pragma once

struct object;
struct symbol;

void pvar_initclass();

// Called by the patcher on every pvar of its relay list: when a box receives a scripting name
// (connect) and when a box loses one (disconnect). Both answer 0.
long pvar_connectsym(object* pvar, symbol* name);
long pvar_disconnectsym(object* pvar, symbol* name);
