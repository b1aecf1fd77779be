// Named dictionaries: dictionaries registered in the name space "dictionary", shared by name
// between dict boxes, scripting wrappers and plug-ins, and carried between objects as the two
// atoms `dictionary <name>` (inside lists as one symbol "obj:dictionary:<name>").
//
// Beside the registry helpers this module reads dictionaries from text and atoms (JSON,
// compressed JSON text, and the dictionary text syntax below), writes them back as atoms in that
// syntax, resolves key paths ("a::b[2]::c"), checks a dictionary against a template, and sends
// values out of outlets so that objects never leave as bare pointers.
//
// The dictionary text syntax is a line of words: "key : value key : value ...". A word runs up
// to the next blank, colon or brace; a colon and each brace are words of their own; a word that
// begins with a double quote runs to the next double quote and may hold blanks, colons and
// braces. A key's value is the words up to the next key: none gives the string "*", one word a
// number or a string, several words an array, and one brace group a nested dictionary. The text
// is turned into JSON (dictobj_jsonfromstring), in which every string is escaped as JSON wants
// it, and read with the JSON reader.
//
// Threads: the helpers take no locks of their own; registration runs in the registry's region.
// The flag that silences key-path errors belongs to the calling thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct outlet;

// Room, terminator included, of the error text that dictobj_dictionaryfromstring writes.
constexpr long DICTOBJ_ERRSTR_SIZE = 256;

// Registry.
// Registers the dictionary under *name, or under a fresh unique name written back into *name
// when it is null or empty. Answers the dictionary now holding the name (another one that held
// it already, the given one being freed), or null.
ZUB_API dictionary* dictobj_register(dictionary* d, symbol** name);
ZUB_API zub_err dictobj_unregister(dictionary* d);
// The named dictionary with one more retain, or null.
ZUB_API dictionary* dictobj_findregistered_retain(symbol* name);
// A new, unregistered copy of the named dictionary, or null.
ZUB_API dictionary* dictobj_findregistered_clone(symbol* name);
// Drops one retain: the last one frees (and unregisters) the dictionary.
ZUB_API zub_err dictobj_release(dictionary* d);
ZUB_API symbol* dictobj_namefromptr(dictionary* d);

// Text and atoms.
// 0 and a new dictionary in *d (a dictionary already there is freed first); -2 for a null d; -1
// when no reader can be made or the text holds no dictionary; else the JSON reader's error,
// whose message goes into `errorstring` (DICTOBJ_ERRSTR_SIZE bytes) or, without one, to the
// system log. With `is_json` 0 the text is in the dictionary syntax.
ZUB_API zub_err dictobj_dictionaryfromstring(dictionary** d, const char* text, long is_json,
                                             char* errorstring);
// The syntax text as JSON, in a new block (sysmem_freeptr) with its length. Always 0.
ZUB_API zub_err dictobj_jsonfromstring(long* jsonsize, char** json, const char* text);
// The atoms' text read in the syntax.
ZUB_API zub_err dictobj_dictionaryfromatoms(dictionary** d, long argc, atom* argv);
// Compressed JSON text (a first word starting with a digit), JSON (a first word starting with
// "{") or the syntax: 0 when the first atom gave a text (test *d for the dictionary), else -1.
ZUB_API zub_err dictobj_dictionaryfromatoms_extended(dictionary** d, symbol* msg, long argc,
                                                     atom* argv);
// The dictionary as atoms in the syntax: into the caller's sysmem block when *argc and *argv are
// both set (grown as needed), else into a new one. 0, or -1 when no atom came out.
ZUB_API zub_err dictobj_dictionarytoatoms(dictionary* d, long* argc, atom** argv);

// Key paths: the dictionary that holds the key, the last key and (when asked for; callers preset
// -1) the decimal index of a last key written "key[n]". With `create`, missing dictionaries
// along the path are made. 0, or -1 for a bad key atom or a missing dictionary ("no dictionary
// named %s, cannot access values" from `x`, unless silenced).
ZUB_API zub_err dictobj_key_parse(void* x, dictionary* d, atom* akey, long create,
                                  dictionary** targetdict, symbol** targetkey, long* index);
// 1 when the candidate holds every key of the template with the template's values (a value "*"
// takes anything), else 0.
ZUB_API long dictobj_validate(dictionary* templatedict, dictionary* candidate);

// Sending.
// outlet_anything with the prefix as selector, or outlet_atoms without a prefix.
ZUB_API void* outlet_atoms_prefix(outlet* o, symbol* prefix, long argc, atom* argv);
ZUB_API void* dictobj_outlet_atoms(outlet* o, long argc, atom* argv);
// An object atom becomes its safe symbol in place: 1, or 0 for an atom that is no object.
ZUB_API long dictobj_atom_safety(atom* a);

namespace zub {

// The placeholder symbols and the name space, interned once.
struct DictSyms {
  symbol* dictionary;
  symbol* dictionary_object;  // "<dictionary-object>"
  symbol* atomarray_object;   // "<atomarray-object>"
  symbol* string_object;      // "<string-object>"
  symbol* other_object;       // "<other-object>"
  symbol* dictwrap;
  symbol* colon;  // ":"
  symbol* open;   // "{"
  symbol* close;  // "}"
};
const DictSyms& dict_syms();

// Holds the transaction lock of a dictionary (none for null) for a scope.
struct TxLock {
  dictionary* d;
  explicit TxLock(dictionary* dd);
  ~TxLock();
  TxLock(const TxLock&) = delete;
  TxLock& operator=(const TxLock&) = delete;
};

// Safe sending: a single dictionary goes as `dictionary <name>` (registered under a unique name
// when it has none); object atoms of a list go as symbols, dictionaries by reference.
void* dictobj_outlet_safe(outlet* o, symbol* prefix, long argc, atom* argv);
// Value conversion, for storing received values: references to registered dictionaries become
// their objects; wrappers become a copy of their dictionary; dictionaries, strings and atom
// arrays become copies; other objects are retained (the store then owns that retain). `dst` has
// room for argc atoms.
void dictobj_convert_values(long argc, const atom* src, atom* dst);

// The key-path silence flag of the calling thread; answers the previous value.
bool dictobj_silence(bool on);

// Whether the name has the unique form: "u" and nine decimal digits.
bool dictobj_is_unique_name(symbol* name);

// The dictionary of a scripting wrapper ("dictwrap"); null for any other object.
dictionary* dictwrap_dictionary(object* x);

}  // namespace zub
