// JSON text of a benchmark parsed into a dictionary (null when the text is no object).
#pragma once

#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"

namespace zub::bench {

inline dictionary* parse_json_text(const std::string& text) {
  jsonreader* r = jsonreader_new();
  atom a;
  a.type = ATYPE_NOTHING;
  jsonreader_parse_len(r, text.c_str(), long(text.size()), &a);
  object_free(r);
  return a.type == ATYPE_OBJECT ? reinterpret_cast<dictionary*>(a.value.w_obj) : nullptr;
}

}  // namespace zub::bench
