/*
 * Adds transforms to a class and carries them out. Registration adds the method and then hangs the
 * description, label and enabler on its method object, where object_transform_parse later finds
 * the description by selector. The changed-attributes transform goes from the box to its object
 * and text field, gathers attributes in a temporary dictionary and prints them after the plain
 * part of the text. Both kinds end in dictionary_fromtext, which turns a description into the
 * result dictionary.
 */
#include "kernel/containers/transform.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

// The class keeps its method objects in a hash table under the extra "methods"; the result is null
// when the class has no such table or the table has no entry for the name.
void* method_object_named(zubclass* c, symbol* s) {
  auto* t = static_cast<hashtab*>(class_extra_lookup(c, gensym("methods")));
  void* mo = nullptr;
  if (!t || hashtab_lookup(t, s, &mo) != ERR_NONE) return nullptr;
  return mo;
}

bool transform_is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the part of the box text ahead of its first attribute argument: the text is
// read word by word as message text, and the first word that reads as a symbol beginning with
// "@" ends the part (a "@" inside another word or inside quotes does not). A word that comes to
// begin with "@" only through a quote or a back-slash ends it at its "@", as the text was
// always cut at the "@" of its first attribute argument.
size_t plain_part(const char* text) {
  // The reader counts in int32_t, so the length is capped to fit.
  const int32_t length = int32_t(std::min<size_t>(std::strlen(text), INT32_MAX));
  std::string token(ATOMTEXT_TOKEN_SIZE, '\0');
  char* cursor = const_cast<char*>(text);
  int32_t pos = 0;
  while (pos < length) {
    int32_t start = pos;
    while (start < length && transform_is_space(static_cast<unsigned char>(text[start]))) ++start;
    atom a;
    if (!readatom_flags(token.data(), &cursor, &pos, length, &a, 0)) break;
    if (zub::is_attr_arg(a)) {
      // With the text "metro 500 @active 1" the third word is the first attribute argument and its
      // "@" stands at offset 10, so the part is "metro 500 " with its trailing blank.
      const char* at = std::strchr(text + start, '@');
      return at ? size_t(at - text) : size_t(start);
    }
    if (pos <= start) break;  // nothing consumed: stop rather than loop
  }
  return size_t(length);
}

// Whether the text reads back as exactly one symbol of that name.
bool reads_as_one_word(const std::string& text) {
  // A word that begins with "@" would read as an attribute argument of its own.
  if (text.empty() || text[0] == '@') return false;
  zub::MadeAtoms atoms;
  if (atom_setparse(&atoms.ac, &atoms.av, text.c_str()) != ERR_NONE) return false;
  // The type test rejects a word such as 500, which reads as a number, and the name test rejects
  // text whose quotes or back-slashes the reader took away.
  return atoms.count() == 1 && atoms.av[0].type == ATYPE_SYMBOL && atoms.av[0].value.w_sym &&
         text == atoms.av[0].value.w_sym->name;
}

}  // namespace

namespace zub {

void object_transform_printattrs(dictionary* d, symbol* key, std::string& text) {
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, key, &ac, &av) != ERR_NONE || ac < 1 || !av) return;
  if (text.empty() || !transform_is_space(static_cast<unsigned char>(text.back()))) text.push_back(' ');
  text.push_back('@');
  text.append(key->name);
  text.push_back(' ');
  AtomPrinter printer(text);
  printer.put(av, size_t(ac));
}

std::string changedattrs_text(void* obj, const char* boxtext) {
  if (!obj || !boxtext) return {};
  dictionary* d = dictionary_new();
  if (!d) return {};
  {
    // The text's own arguments go in first, so an attribute given there is kept even when it is
    // neither changed nor frozen.
    MadeAtoms atoms;
    if (atom_setparse(&atoms.ac, &atoms.av, boxtext) == ERR_NONE)
      attr_args_dictionary(d, atoms.count(), atoms.av);
  }
  long count = 0;
  symbol** names = nullptr;
  if (object_attr_getnames(obj, &count, &names) == ERR_NONE && names) {
    for (long i = 0; i < count; ++i) {
      symbol* name = names[i];
      if (!name || !object_attr_usercanset(obj, name)) continue;
      if (!object_attr_getdirty(obj, name) &&
          !object_attr_attr_getlong(obj, name, gensym("frozen")))
        continue;
      MadeAtoms value;
      if (object_attr_getvalueof(obj, name, &value.ac, &value.av) == ERR_NONE)
        dictionary_appendatoms(d, name, value.count(), value.av);
    }
    sysmem_freeptr(names);
  }
  std::string text(boxtext, plain_part(boxtext));
  long nkeys = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys_ordered(d, &nkeys, &keys) == ERR_NONE && keys) {
    for (long i = 0; i < nkeys; ++i) object_transform_printattrs(d, keys[i], text);
    dictionary_freekeys(d, nkeys, keys);
  }
  object_free(d);
  return text;
}

std::string boxtext_description(const std::string& text) {
  std::string out = "@zubclass newobj @text ";
  // The symbol metro stays bare, while metro 500 is two atoms and goes out as "metro 500" in
  // quotes; without them @text would get two values.
  if (reads_as_one_word(text)) return out + text;
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace zub

void class_addtransform(zubclass* c, method fn, const char* name, const char* enabler,
                        const char* label, const char* text) {
  if (!c || !name) return;
  class_addmethod(c, fn ? fn : zub::direct_method<&object_transform_parse>(), name, ATYPE_CANT,
                  0);
  // Looked up after class_addmethod, since the attributes below hang on the method object of the
  // method just added.
  void* mo = method_object_named(c, gensym(name));
  if (!mo) return;
  if (text) object_addattr_parse(mo, "transform", gensym("symbol"), 0, mayquote(text));
  if (label) object_addattr_parse(mo, "transformlabel", gensym("symbol"), 0, mayquote(label));
  if (enabler) object_addattr_parse(mo, "transformenabler", gensym("symbol"), 0, enabler);
}

void object_transform_parse(void* box, symbol* s, dictionary** result) {
  if (!result) return;
  *result = nullptr;
  // The selector the transform was called by picks the method object, so this one function serves
  // every transform registered with a text and no function of its own.
  void* mo = method_object_named(object_class(box), s);
  symbol* text = mo ? object_attr_getsym(mo, gensym("transform")) : nullptr;
  if (text && text->name[0]) *result = ::dictionary_fromtext(text->name);
}

void jnewobj_addstandardtransforms(zubclass* c) {
  class_addtransform(c, zub::direct_method<&object_transform_changedattrs>(),
                     "transform_changedattrs", "transform_changedattrs_enable",
                     "Changed Attributes to Arguments", nullptr);
}

void object_transform_changedattrs(void* box, symbol*, dictionary** result) {
  // Unlike object_transform_parse, this does not clear the result first, so the caller has to set
  // it to null beforehand to tell that nothing was offered.
  if (!result) return;
  object* obj = zub::hook(&zub::PatcherServices::jbox_get_object)(static_cast<object*>(box));
  if (!obj) return;
  object* field = zub::hook(&zub::PatcherServices::jbox_get_textfield)(static_cast<object*>(box));
  auto* boxtext =
      field ? static_cast<const char*>(object_method(field, gensym("getptr"))) : nullptr;
  if (!boxtext) return;
  std::string text = zub::changedattrs_text(obj, boxtext);
  *result = ::dictionary_fromtext(zub::boxtext_description(text).c_str());
}
