// The text field: the "nobox" class "textfield" that every box showing text owns. It holds the
// box's text in a growing character buffer, the options of its editing (edit on click, read-only,
// wrap, Return and Tab), its colour and margins, and a cache of the text's measured layout, so
// that a box sizing itself asks "getlayoutinfo" again and again without measuring the text anew.
//
// Made by jbox_new of a box with a text field: object_new_typed ("nobox", "textfield", n, atoms)
// with atoms[0] the owner box and optionally atoms[1] a dictionary whose "text" string becomes the
// first text. Freed with the box. The field turns "ready" on in jbox_ready; before that, changes
// neither notify the patcher nor the owner.
//
// Messages (all direct):
//   "settext" (text)             -1 without text; 0 (unchanged text: no notification; no memory:
//                                  -4 with the error "textfield_settext: out of memory", the old
//                                  text kept)
//   "appendtext", "prependtext"  (text): 0, -1 when the buffer cannot grow
//   "gettextptr" (char**, long*) the buffer and its capacity; empties the layout cache
//   "getptr", "getptr_forview" (view)
//   "resizetextbuffer" (n)       capacity n; -1 on failure
//   "seteditview" (view)         the view whose editor edits the text; "isediting" follows it
//   "textchanged", "notify", "createfont", "paint" (view), "appendtodictionary" (dictionary)
//   "newtextlayout" (view, t_jtextlayout**)  the layout a view paints
//   "getlayoutinfo" (option, double* width in/out, double* height, long* lines, double* minwidth,
//                    double* minheight)      every pointer but width may be null
//
// Threads: the main thread, like the box that owns the field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/services.h"

struct object;
struct symbol;
struct dictionary;
struct t_jbox;

// Registers the class (once; jpatcher_api_init calls it).
ZUB_API void textfield_initclass(void);

// The text a view shows: in an unlocked view the text as typed ("frozen_text" of the owner box)
// when the owner keeps one, else the buffer. Empties the layout cache.
ZUB_API char* textfield_getptr_forview(object* field, object* view);
// Empties the layout cache and tells the owner's patcher and the owner "textchanged".
ZUB_API void textfield_notifytextchanged(object* field);

// Accessors of the field's attributes (the setters notify as the attributes do).
ZUB_API object* textfield_get_owner(object* field);
ZUB_API void textfield_get_textcolor(object* field, t_jrgba* color);
ZUB_API void textfield_set_textcolor(object* field, t_jrgba* color);
ZUB_API void textfield_get_textmargins(object* field, double* left, double* top, double* right,
                                       double* bottom);
ZUB_API void textfield_set_textmargins(object* field, double left, double top, double right,
                                       double bottom);
ZUB_API symbol* textfield_get_emptytext(object* field);
ZUB_API void textfield_set_emptytext(object* field, symbol* text);

// The text field's one-byte settings, a getter and a setter each.
ZUB_API char textfield_get_editonclick(object* field);
ZUB_API void textfield_set_editonclick(object* field, char value);
ZUB_API char textfield_get_selectallonedit(object* field);
ZUB_API void textfield_set_selectallonedit(object* field, char value);
ZUB_API char textfield_get_noactivate(object* field);
ZUB_API void textfield_set_noactivate(object* field, char value);
ZUB_API char textfield_get_readonly(object* field);
ZUB_API void textfield_set_readonly(object* field, char value);
ZUB_API char textfield_get_wordwrap(object* field);
ZUB_API void textfield_set_wordwrap(object* field, char value);
ZUB_API char textfield_get_useellipsis(object* field);
ZUB_API void textfield_set_useellipsis(object* field, char value);
ZUB_API char textfield_get_autoscroll(object* field);
ZUB_API void textfield_set_autoscroll(object* field, char value);
ZUB_API char textfield_get_wantsreturn(object* field);
ZUB_API void textfield_set_wantsreturn(object* field, char value);
ZUB_API char textfield_get_wantstab(object* field);
ZUB_API void textfield_set_wantstab(object* field, char value);
ZUB_API char textfield_get_underline(object* field);
ZUB_API void textfield_set_underline(object* field, char value);
ZUB_API char textfield_get_justification(object* field);
ZUB_API void textfield_set_justification(object* field, char value);
ZUB_API char textfield_get_autofixwidth(object* field);
ZUB_API void textfield_set_autofixwidth(object* field, char value);

namespace zub::patcher {

// What the text field uses besides the patcher library, as hooks for tests and later parts.
struct TextfieldServices {
  // Buffer allocation. Default: sysmem_newptr. Tests make it fail.
  void* (*alloc)(size_t bytes);
};
TextfieldServices& textfield_services();

// object_attr_setchar of a char attribute of the field, cheaper for a field of this class
// without a store (as while its box is made): the value, the attribute's changed mark and the
// notice, which only the field itself hears, are the same.
void textfield_setchar(object* field, symbol* name, char value);
// The same for several, in their order.
struct TextfieldChar {
  symbol* name;
  char value;
};
void textfield_setchars(object* field, const TextfieldChar* chars, size_t count);

// The "isediting" flag of a field of this class, read straight from its record: false (and
// `*editing` left alone) for any other object, whose attribute is then asked by name.
bool textfield_read_isediting(object* field, char* editing);
// The same for "dontsave".
bool textfield_read_dontsave(object* field, char* dontsave);
}  // namespace zub::patcher

namespace zub {
ZUB_SERVICE_TABLE(patcher::TextfieldServices)
}  // namespace zub

namespace zub::patcher {

// How many times the field measured its text (cache misses), for tests and benchmarks.
long textfield_measurecount(object* field);

}  // namespace zub::patcher
