// Attribute arguments of new objects.
//
// The words after a class name in a box are its creation arguments, and any of them may set
// attributes: in "250 @active 1 @interval 4 n" the number 250 is a plain argument, while the
// words @active and @interval start attribute arguments whose values are the atoms up to the next
// such word (1 for active; 4 and n for interval). An attribute argument is a symbol atom whose
// text begins with "@"; the name is the rest of the text ("@" alone names the empty symbol), and
// its run of values may be empty. The plain arguments are the atoms before the first attribute
// argument; a number never starts one.
//
// Objects made from a dictionary (box dictionaries of a patcher document) receive their attribute
// values as dictionary keys instead: `attr_dictionary_process` applies them,
// `attr_dictionary_check` reports keys that name no attribute.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct dictionary_entry;

// The number of plain arguments: the index of the first attribute argument, or the count when
// there is none, when the atoms are null or when the count is below 1. The count is 16-bit.
ZUB_API long attr_args_offset(int16_t ac, atom* av);

// Applies every attribute argument of the list to the object: the attribute's name is sent as a
// message with the run as arguments, which calls the setter and notifies "attr_modified". A name
// the user may not set (no such attribute, or ATTRFLAG_USER_NOSET) is reported as
// `<class>: "<name>" is not a valid attribute argument` and skipped.
ZUB_API void attr_args_process(void* x, long ac, atom* av);

// Stores every attribute argument of the list in the dictionary: a run of one value as that
// atom, a longer run as an atom array, an empty run not at all. Any name is accepted; a name given
// twice is stored twice, the later value replacing the earlier. Objects among the values stay the
// caller's: the dictionary never frees them.
ZUB_API void attr_args_dictionary(dictionary* d, long ac, atom* av);

// Applies the attribute values a dictionary holds to the object: the "style" entry first, then
// every entry (in the dictionary's order) whose key names an attribute of the object that is not
// a box attribute; afterwards no attribute of the object reads as changed.
ZUB_API void attr_dictionary_process(void* x, dictionary* d);

// Reports, with `invalid attribute <key>` on the object, every key of the dictionary other than
// "#P" that does not name an attribute of the object or names a box attribute. Changes nothing.
ZUB_API void attr_dictionary_check(void* x, dictionary* d);

// Clears ATTRFLAG_DIRTY on every attribute of the object.
void object_attr_cleanall(void* x);

// The per-entry functions of the two dictionary walks (called as fun(entry, object)).
long attr_dictionary_process_cb(dictionary_entry* entry, void* x);
long attr_dictionary_check_cb(dictionary_entry* entry, void* x);

namespace zub {

// Whether the atom is an attribute argument: a symbol whose text begins with "@".
inline bool is_attr_arg(const atom& a) {
  return a.type == ATYPE_SYMBOL && a.value.w_sym && a.value.w_sym->name &&
         a.value.w_sym->name[0] == '@';
}

// The number of plain arguments of a list of any length (attr_args_offset without its 16-bit
// count): the index of the first attribute argument, else the count (0 for a negative count).
long attr_args_count(long ac, const atom* av);

// What the style layer does before a dictionary's other keys are applied, until it installs its
// own (ObjectServices::object_attr_style_process): when the object has a "style" attribute and
// the dictionary a "style" entry, that attribute is set from the entry.
void object_attr_style_process_default(object* x, dictionary* d);

}  // namespace zub
