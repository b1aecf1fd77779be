// The patcher's arrangement and older messages (see arrangemessages.cpp).
#pragma once

#include <cstddef>

namespace zub::patcher {

struct PatcherHandler;

// The handlers of these messages, for the patcher class's message table.
const PatcherHandler* arrange_message_handlers(size_t* count);

}  // namespace zub::patcher
