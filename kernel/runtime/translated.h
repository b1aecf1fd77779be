// Translated interface texts for plug-ins: labels and other words shown to the user pass
// through the translation table of the localisation layer when one is active.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// The symbol of the text's translation, or of the text itself when there is none.
ZUB_API symbol* gensym_tr(const char* text);
