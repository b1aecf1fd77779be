/*
 * Takes JSON text through the kernel's reader to an object, and a dictionary through its writer to
 * text.
 */
#include "tests/support/json_doc.h"

#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/object.h"

namespace zub::test {

object* parse_json(const std::string& text) {
  jsonreader* r = jsonreader_new();
  atom doc{};
  zub_err err = jsonreader_parse_len(r, text.data(), long(text.size()), &doc);
  object_free(r);
  // An error, or a document that is not an object, gives null.
  return err == 0 && doc.type == ATYPE_OBJECT ? doc.value.w_obj : nullptr;
}

std::string json_text(dictionary* d) {
  jsonwriter* w = jsonwriter_new();
  jsonwriter_writedictionary(w, d);
  char** h = nullptr;
  jsonwriter_getoutput(w, &h);
  // Copied before the writer is freed.
  std::string out = h && *h ? *h : "";
  object_free(w);
  return out;
}

}  // namespace zub::test
