// Interface strings: texts looked up by a group ("class": "transactions", "datenames" ...) and
// a key, read once from "zubelements.json" in the application's "interfaces" folder and
// translated while they are read.
#pragma once

#include <cstdint>

struct symbol;
struct dictionary;

namespace zub::content {

// Reads "zubelements.json" from the application's "interfaces" folder (no folder: no table).
void localize_init();
void localize_reset();
// Reads the classes of an interface file of the folder: 0, or -1 when there is no such file.
long localize_interface_fromfile(const char* name, int16_t folder);
// Takes one class dictionary ({"class", "elements": [{"id", "label"}]}): 0.
long localize_class_fromdictionary(dictionary* d);
// The text of the key in the class: 0 and the text, or -1 and the key's own text. The text
// lives as long as the program.
long localize_lookupstring(symbol* cls, symbol* key, const char** text);

}  // namespace zub::content
