// Old-format patcher text: message text addressed to bound symbols, "#P" naming the patcher
// being filled. Evaluating it makes the patcher's boxes from the old box messages ("newex",
// "user", "inlet" ...), each turned into a box of the current classes.
#pragma once

#include "kernel/api.h"
#include "patcher/records.h"

struct binbuf;

// Evaluates the text with "patcher" and "#P" bound to the patcher ("#PO" too when `withpo`, so
// that the text's "#N vpatcher" fills this patcher instead of making one). Answers 0.
ZUB_API long jpatcher_pastefrombinbuf(t_jpatcher* p, binbuf* b, long withpo);
// Makes the box of an old box message; null when nothing was made.
ZUB_API t_jbox* jpatcher_newinstance(t_jpatcher* p, symbol* s, long argc, atom* argv);

namespace zub::patcher {
struct PatcherHandler;
// The handlers of the old box messages, for the patcher class's message table.
const PatcherHandler* oldformat_message_handlers(size_t* count);
}  // namespace zub::patcher
