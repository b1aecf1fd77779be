// What the inspector reaches in the application shell and in parts built after it: revealing
// objects in their windows, the object defaults, the preferences (client, definitions and the
// folder), named colours and the system font, the window activation lock, the font panel, the
// attribute clipboard, category icons drawn from SVG files and quick-reference boxes. The
// application fills the entries at start-up; tests fill them with doubles. A null entry means
// its default (named in services.cpp); code calls an entry through `zub::hook`.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/services.h"

struct object;
struct symbol;
struct atom;
struct dictionary;

namespace zub::inspector {

struct InspectorServices {
  // Reveals the objects (brings their windows forward, flashes the boxes). Default: nothing.
  void (*object_show)(long count, object** objects);
  // The object defaults: 1 when the object's value of the attribute equals its named default,
  // and the named default's value (allocated tells whether the caller frees it). Defaults: no
  // object defaults (0, and -1 with no value).
  long (*defaults_comparevalue)(void* x, symbol* attr);
  long (*defaults_getvalueof)(void* x, symbol* attr, long* ac, atom** av, char* allocated);
  // A preferences client, told (1, folder) after the start-up restore and (2, folder) after each
  // save. Default: nothing is told, so the recent lists are neither loaded nor saved.
  void (*add_preferences_client)(void (*fn)(long what, int16_t folder));
  // Defines a saved preference of the program object that reads and writes a long or four
  // floats kept by the caller. Default: nothing is defined.
  void (*define_long_preference)(const char* name, const char* label, const char* category,
                                 long* value);
  void (*define_rect_preference)(const char* name, const char* label, const char* category,
                                 double* rect4);
  // A named interface colour: true with its value. Default: none is known.
  bool (*named_color)(symbol* name, t_jrgba* color);
  // The system font name. Default: "Arial".
  symbol* (*system_font)();
  // Keeps the active window from changing while a value lands (1), and lets it again (0).
  // Default: nothing (no windows).
  void (*lock_active_window)(long lock);
  // The font panel's target: the objects and the view. Default: nothing (no font panel yet).
  void (*fontpanel_settarget)(long count, atom* objects, object* view);
  // The attribute clipboard: writes {"attributes": {...}}; reads whether it holds attributes
  // (its dictionary, the caller's to free) or text. Defaults: a store inside the program.
  void (*clipboard_write_attributes)(dictionary* d);
  dictionary* (*clipboard_read_attributes)();
  bool (*clipboard_has_text)();
  // The image of a category's SVG icon found along the search path, or null (the cache owns
  // it). Default: none (no SVG drawing yet).
  void* (*category_icon)(const char* filename);
  // The category pop-up of the All tab, below the tab box moved right by the offset: the
  // chosen category's number (from 1), or 0. Default: 0, as every pop-up answers with no
  // display.
  long (*category_popup)(object* tabbox, double offset, long count, symbol** names);
  // The quick-reference message box for an attribute of a box, made in the view's patcher.
  // Default: none (not built yet).
  object* (*quickref_makeobject)(object* box, object* view, symbol* attr);
  // The program object's "showdoc" with a reference page and an attribute. Default: nothing.
  void (*showdoc)(symbol* page, symbol* attr);
};

InspectorServices& services();

}  // namespace zub::inspector

namespace zub {
ZUB_SERVICE_TABLE(inspector::InspectorServices)
}  // namespace zub
