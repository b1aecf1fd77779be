// The records the completion of object-box text passes between the object box and the
// completion popup: entries of the typed-name history, and the argument and attribute
// information of a class. Arrays of them are single blocks (sysmem_newptr); the receiver frees
// the block with sysmem_freeptr, never the texts and symbols inside, which stay the sender's.
#pragma once

#include <cstdint>

struct symbol;

namespace zub::patcher {

// One entry of the typed-name history.
struct UserHistoryEntry {
  symbol* text;
  symbol* kind;
  symbol* othertext;  // the empty symbol when there is none
  intptr_t date;      // larger is more recent
};

// One argument of a class, in the class's order. Missing texts are null.
struct CompletionArgumentInfo {
  symbol* name;
  const char* fullname;
  const char* type;
  const char* digest;
  const char* description;
  intptr_t optional;  // 0: required
};

// One attribute of a class that can be set. Missing texts are null; `matched` belongs to the
// popup.
struct CompletionAttributeInfo {
  symbol* name;
  const char* type;
  const char* description;
  const char* digest;
  intptr_t matched;
  intptr_t size;  // the number of values
};

}  // namespace zub::patcher
