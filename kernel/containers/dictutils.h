// Dictionary utilities: dictionaries made from attribute text, box text and JSON text; boxes made
// in a patcher from dictionaries or text; the class defaults that complete the dictionary of an
// object being loaded; pasting one attribute value onto an object; replacing argument
// placeholders in a saved box dictionary.
//
// The copies between dictionaries (clone, copy, merge, copyunique, copyentries) live with the
// dictionary itself (kernel/containers/dictionary.h); copies made here follow the same rules:
// an object value is cloned and the clone owned by the destination, and an object that cannot
// be cloned is reported on the system log and leaves a null object.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;

#ifndef ZUB_PRINTF
#define ZUB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// A new dictionary from attribute text ("@name value ... @other ..."): the text is parsed into
// atoms and the values after each "@name" are stored under that name (one value as an atom,
// several as an atom array). Text without atoms gives an empty dictionary; null without memory.
dictionary* dictionary_fromtext(const char* text);
// dictionary_fromtext of the formatted text (at most 4,095 characters; longer text is cut).
ZUB_API dictionary* dictionary_sprintf(const char* fmt, ...) ZUB_PRINTF(1, 2);
// The dictionary that JSON text holds: null when the text does not parse or holds an array.
dictionary* dictionary_fromjson(const char* text);
// The dictionary of a box from its text: "zubclass" the box class and, for object boxes,
// "text" the box text. Text that begins with "newobj" is read as attribute text after
// "@zubclass "; any other text is an object box "newobj" holding that text.
dictionary* dictionary_fromboxtext(const char* boxtext);

// Boxes. The patcher makes the box when it is sent "newobject" with one object atom holding a
// dictionary whose key "box" holds the box dictionary; the dictionary stays the caller's. Each
// answers the new box, or null when the patcher refuses or cannot make it.
ZUB_API void* newobject_fromdictionary(void* patcher, dictionary* d);
ZUB_API void* newobject_fromboxtext(void* patcher, const char* boxtext);
// The box dictionary is the attribute text of the formatted text (at most 4,095 characters).
ZUB_API void* newobject_sprintf(void* patcher, const char* fmt, ...) ZUB_PRINTF(2, 3);

// Adds the class's default attribute values that the dictionary lacks. The defaults are the
// patcher's overridden prototype for the class (asked of the object the patcher being built,
// bound to "#P", keeps under "defaults") or else the class prototype; for documents not saved
// with the modern interface an attribute's "legacydefault" replaces its prototype value. 0, or
// -1 for a null dictionary or class.
zub_err dictionary_copyunique_defaults(dictionary* d, zubclass* c);

// Sets one attribute of the object from the dictionary: from the key of the attribute's name
// (with the companions of a fill attribute); else from the first key whose values fit the
// attribute's current value (its "style" "onoff" or "rgba", else the same types in the same
// places, a long standing for a float and a float for a long). The result of
// object_attr_setvalueof, or -1 when no entry fits.
zub_err dictionary_applyattributes(dictionary* d, void* obj, symbol* attrname);

// Replaces the argument placeholders (the placeholder character and a digit, "#1") among the
// key's values in place by the arguments. When the out count and atoms are given they receive
// the values as they were before (a new block the caller frees; objects in it are the
// dictionary's), or 0 and null when nothing changed. 1 when a value changed, else 0 (also for
// an absent key).
long dictionary_replaceargs(dictionary* d, symbol* key, long argc, atom* argv, char placeholder,
                            long keep, long* outac, atom** outav);

namespace zub {

// What the patcher layer answers for jpatcher_dictionary_modernui until it installs its own
// (PatcherServices::jpatcher_dictionary_modernui).
long jpatcher_dictionary_modernui_default(dictionary* d);

// Room, terminator included, of the formatted and box texts.
constexpr size_t kDictTextSize = 4096;

}  // namespace zub
