// Argument transforms: named rewrites of a box.
//
// A transform is a method of the box's class (ATYPE_CANT), called as
// transform (box, selector, result out), which writes a new dictionary describing the box the
// box should become, or leaves the result null when it has nothing to offer. Its method object
// can carry the symbols "transform" (the description as dictionary text, for transforms given as
// text), "transformlabel" (the text shown to the user) and "transformenabler" (the name of the
// method that tells whether it applies).
//
// The standard transform of object boxes, "Changed Attributes to Arguments", rewrites a box's
// text so that it carries, as "@" arguments, every attribute the user may set that was given in
// the text, changed since the box was made, or frozen.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;

// Registers the transform `name`: `fn` (null: object_transform_parse) as a direct method, with
// the description text, label and enabler name as attributes of its method object. The text and
// the label are quoted as one word when they hold a blank.
ZUB_API void class_addtransform(zubclass* c, method fn, const char* name, const char* enabler,
                                const char* label, const char* text);
// The standard transform: the dictionary described by the method object's "transform" text.
ZUB_API void object_transform_parse(void* box, symbol* s, dictionary** result);
// Gives an object-box class the transform "transform_changedattrs", labelled "Changed
// Attributes to Arguments", enabled by "transform_changedattrs_enable".
ZUB_API void jnewobj_addstandardtransforms(zubclass* c);
// "Changed Attributes to Arguments": a dictionary "@zubclass newobj @text <text>" whose text is
// the box text up to its first attribute argument followed by " @<name> <values>" for every key
// in order. Nothing (the result untouched) when the box holds no object or has no text.
ZUB_API void object_transform_changedattrs(void* box, symbol* s, dictionary** result);
namespace zub {

// Appends "@<key> <values>" to the text, after a blank unless the text ends with one, for a key
// of the dictionary that has values.
void object_transform_printattrs(dictionary* d, symbol* key, std::string& text);

// The rewritten box text of object_transform_changedattrs (empty when there is nothing to
// offer) for the object and its box text: the part of the text ahead of its first attribute
// argument, then every attribute argument and every changed or frozen attribute the user may
// set, in the order of the dictionary they are gathered in.
std::string changedattrs_text(void* obj, const char* boxtext);
// The description text of a box holding that text: "@zubclass newobj @text <text>", the text
// quoted as one word (with its double quotes and back-slashes escaped) unless it reads back as
// that one word.
std::string boxtext_description(const std::string& text);

}  // namespace zub
