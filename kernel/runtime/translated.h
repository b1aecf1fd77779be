// Translated interface texts for plug-ins: labels and other words shown to the user pass
// through the translation table of the localisation layer when one is active.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// The symbol of the text's translation, or of the text itself when there is none.
ZUB_API symbol* gensym_tr(const char* text);
// The text of the translation when a language is active and its table holds one, else the text
// itself (the same pointer).
ZUB_API const char* str_tr(const char* text);
// The translation of the symbol, or the symbol itself; null for null.
ZUB_API symbol* symbol_tr(symbol* s);
// Formats into `buffer` as sprintf does, by the translation of `format` when it has exactly the
// conversions of `format`, in the same order, and its text is no longer than the untranslated
// one (the caller sized the buffer for that); else by `format` itself.
ZUB_API void sprintf_tr(char* buffer, const char* format, ...);
// The text as one message word: itself when already enclosed in double quotes or holding no
// blank, else a quoted copy that stays valid for the life of the program.
ZUB_API const char* mayquote(const char* text);
