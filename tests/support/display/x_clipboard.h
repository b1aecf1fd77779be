// The X clipboard, read and set through `xclip` (started with an argument vector, no shell):
// what an end-to-end test copies out of Zub, or gives it to paste.
#pragma once

#include <string>

namespace zub::test {

// Makes the text the clipboard's content; false when xclip could not take it.
bool clipboard_set(const std::string& text);
// The clipboard's text; false when there is none or xclip failed.
bool clipboard_get(std::string* text);

}  // namespace zub::test
