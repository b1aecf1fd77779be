// Event objects: `loadbang` (a patcher has finished loading), `closebang` (its window closes),
// `freebang` (it is freed), `active` (a window's activation), `key` and `keyup` (a key pressed or
// released anywhere in the application).
#pragma once

struct outlet;

void loadbang_initclass();
void closebang_initclass();
void freebang_initclass();
void active_initclass();
void key_initclass();
void keyup_initclass();

// The four outlets shared by every `key` (up false) or `keyup` (up true) object: character,
// platform-specific code, modifiers, platform-independent code. Made by the first object of the
// class, kept for the life of the application; false, with nulls, before that. The application's
// key handler sends through them.
bool key_sharedoutlets(bool up, outlet* out[4]);
