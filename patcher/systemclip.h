// The system clipboard as the program's editors reach it: its text, in and out as UTF-8, and a
// change number that moves whenever its content changes, so that readers can cache what they
// learnt from it. The "clipboard" class (patcher/clipboard.h), the console's copy and the
// support information go through these functions.
//
// With a display the text is the desktop's (the application fills the clipboard hooks of
// patcher/boxcreate.h with the toolkit's clipboard and the X owner changes); without one it is a
// store private to the process. The desktop holds text only: there is never an image.
//
// Threads: main thread.
#pragma once

#include <string_view>

struct t_jsurface;

// The clipboard's text: its length is written when a place is given; with a handle, the handle
// is resized to the length plus one and receives the text, NUL-terminated, and the answer is 0;
// without one the answer is -1. An empty clipboard gives the empty text.
long systemclip_gettext(long* length, char** handle);
// The clipboard's text without a copy: NUL-terminated, valid until the next clipboard call.
std::string_view systemclip_peektext();
// Puts `length` bytes of UTF-8 on the clipboard (the text up to its NUL for a negative length,
// the empty text for none); 0, or -1 when the clipboard did not take it.
long systemclip_puttext_open(const char* text, long length);
long systemclip_puttext(const char* text, long length);
// There is never an image: -1.
long systemclip_getimage(t_jsurface** surface);
// The change number of the clipboard's content, and the program's private change number (0).
long systemclip_changenumber();
long systemclip_privatechangenumber();
// Bracket reads made for patcher content; they nest.
void systemclip_beginpatchercontext();
void systemclip_endpatchercontext();
// Answers -1 and changes nothing.
long systemclip_clear();

namespace zub::patcher {

// The process-private store: the defaults of the clipboard hooks.
long systemclip_store_puttext(const char* text, long length);
const char* systemclip_store_gettext(long* length);
long systemclip_store_changenumber();
// The nesting count of patcher-content reads, and the defaults that raise and lower it.
long systemclip_context_depth();
void systemclip_context_begin();
void systemclip_context_end();

}  // namespace zub::patcher
