#include "kernel/runtime/translated.h"

#include "kernel/runtime/symbol.h"
#include "kernel/services.h"

symbol* gensym_tr(const char* text) { return text ? zub::gensym_tr(text) : gensym(""); }
