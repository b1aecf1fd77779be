// The texts of the JSON reader's errors: what the parse was doing when it stopped, and the bytes
// around the place where it stopped.
#pragma once

#include <string>

#include "kernel/containers/jsonreader.h"

namespace zub {

// What the parse was doing when it ended ("parsing object", "value expected for key 'a'" ...).
std::string jsonreader_state_text(const jsonreader* x);
// The bytes of `text` around the place where the parse stopped (runs of white space as one
// space, whole UTF-8 characters only).
std::string jsonreader_error_context(const jsonreader* x, const char* text);

}  // namespace zub
