// Fuzz inputs read as one JSON document with the kernel's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

// The input's dictionary (the caller frees it), or null when the bytes are not a JSON object.
inline object* fuzz_read_dictionary(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  jsonreader* reader = jsonreader_new();
  atom result;
  result.type = ATYPE_NOTHING;
  jsonreader_parse(reader, text.c_str(), &result);
  object_free(reader);
  if (result.type != ATYPE_OBJECT || !result.value.w_obj) return nullptr;
  object* parsed = result.value.w_obj;
  if (object_classname(parsed) != gensym("dictionary")) {
    object_free(parsed);
    return nullptr;
  }
  return parsed;
}
