// Console objects: `print` writes every message it receives to the console under its own name;
// `error` listens to every error posted to the console and sends it into the patch. The listener
// list behind `error` is exported, so plug-ins can listen too.
#pragma once

#include "kernel/api.h"

struct object;

void print_initclass();
void error_initclass();

// Adds a listener at the front of the list (an object may be there more than once); removes the
// first entry of an object, if any.
ZUB_API void error_subscribe(object* x);
ZUB_API void error_unsubscribe(object* x);

// Hands a posted error (with the object that posted it, or null) to every listener, newest first,
// as the message "error" with the text's atoms, prefixed with "<name>:" when there is an object.
// Fills the kernel's error hook once the error class is built.
void error_dispatch(object* x, const char* text);
