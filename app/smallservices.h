// Small services of the application shell: the legacy sixteen-colour box palette and its file
// "zubboxcolors.txt", the system information, the classic modifier word, the unique tick count,
// the Window menu's items and the switches of "setoption".
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

// The palette file's name, in the preferences folder.
inline constexpr const char* kBoxColorsFile = "zubboxcolors.txt";

// Reads the palette file at start-up: its "boxcolor" messages reach the program object.
void boxcolor_init();
// Entries 1 to 15 only; with save, writes the file.
void boxcolor_setcolor(long index, const RGBColor* color, long save);
// Writes all sixteen entries: 0, or the folder look-up's or the write's error.
long boxcolor_saveprefs();
// The entry (0..15): false for any other index.
bool boxcolor_getcolor(long index, RGBColor* color);
// Sets every entry back to the built-in palette (start-up state; tests).
void boxcolor_reset();
// The first index whose entry equals the colour, or -1.
ZUB_API long boxcolor_rgb2index(const RGBColor* color);

// The kernel release as three numbers ("6.1.0-18-amd64": 6, 1, 0).
ZUB_API void sysinfo_getosversion(long* major, long* minor, long* bugfix);
// "Linux <release>", in a buffer of the process.
const char* sysinfo_getosversionstring();
void sysinfo_acquire();

// The classic modifier word of the keys held now: option 2048, shift 512, command 256, caps lock
// 1024, control 4096.
ZUB_API long CurrentOptionKeysDown(void);
// The system's ticks (1/60 s), always more than the previous answer, on any thread.
int32_t UniqueTickCount();

// "setoption <switch> <value>": answers 0.
long menu_setoption(void* program, symbol* s, long argc, atom* argv);
ZUB_API void noloadbangdisable_set(long on);
ZUB_API long noloadbangdisable_get(void);

// The Window menu's items: a window object and the caller's value.
struct t_windowitem {
  object ob;
  object* window;
  long data;
};
t_windowitem* windowitem_new(object* window, long data);
// Copies the window's "title" (or "<untitled>") into the buffer of `size` bytes, cut on a
// character boundary so that it stays valid UTF-8 and ends with a zero byte.
void windowitem_makemenutitle(t_windowitem* item, char* buffer, size_t size);
long windowitem_comparetitles(t_windowitem* a, t_windowitem* b);

namespace zub {

// The modifier word from the five keys.
long option_keys_word(bool option, bool shift, bool command, bool capslock, bool control);
// The kernel release text parsed into numbers: missing parts are 0.
void parse_osrelease(const char* release, long* major, long* minor, long* bugfix);
// Whether top-level patchers may not be closed ("setoption cantclosetoplevelpatchers").
bool option_cantclosetoplevelpatchers();
// Fills the shell's hooks that these services own.
void smallservices_wire();

}  // namespace zub

// The version text of the About window: "Version 7.3.5 (64-bit Linux)".
const char* sysabout_getversion();
// The support dictionary ("version", "platform", "arch", "osversion"), made once and bound to
// "#zub:supportinfo" (null when it cannot be made).
void zub_initsupportinfo();
// Adds the live settings to the support dictionary and puts its JSON text on the clipboard.
void zub_copysupportinfotoclipboard();
