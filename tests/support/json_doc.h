// JSON documents read with the kernel's reader, for tests and benchmarks that need a parsed tree.
#pragma once

#include <string>

#include "kernel/runtime/types.h"

struct dictionary;

namespace zub::test {

// The document's object (a dictionary or an atom array) parsed from the whole text, or null when
// the text does not parse. The caller frees it.
object* parse_json(const std::string& text);

// The dictionary as the JSON writer writes it.
std::string json_text(dictionary* d);

}  // namespace zub::test
