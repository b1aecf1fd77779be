// What the data views reach in subsystems built beside or after them: the window layer that
// makes a data view's on-screen view, the named interface colours, the hint window, the system
// font, the font panel and the geometry of boxes. The owners fill the entries at start-up; tests
// fill them with doubles. As for the kernel's hooks, a null entry means its default (named in
// services.cpp), and code calls an entry through `zub::hook`.
#pragma once

#include "graphics/types.h"
#include "kernel/services.h"

struct object;
struct symbol;
struct _jdataview;

namespace zub::dataview {

class View;

struct DataViewServices {
  // Makes the view of a data view in one patcher view, for the box that shows it; the window
  // layer answers its component, tests a view state alone. Null: no view (the default: with no
  // window layer, and with no display, a data view has no view).
  View* (*make_view)(_jdataview* dataview, object* patcherview, object* box);
  // A named interface colour: true with its value, false (the colour untouched) when the name
  // is unknown. Default: no colour is known, so that the data views' own colours stand.
  bool (*jcolor_getcolor)(symbol* name, t_jrgba* color);
  // The hint window: a headline and a text (kind 0 the program's, nonzero the user's), a canned
  // hint by class name and element id, and clearing it. Defaults: no hint is shown.
  void (*jclue_writetext)(long kind, const char* headline, const char* text);
  void (*jclue_writemessage)(const char* classname, const char* elementid);
  void (*jclue_clear)();
  // The program's system font name. Default: "Arial".
  symbol* (*systemfontsym)();
  // The font panel object (made on first use). Default: none.
  object* (*fontpanel_getinstance)();
  // A box's patching rectangle, and setting its patching size. Defaults: the box's attribute
  // "patching_rect".
  void (*box_get_patching_rect)(object* box, t_rect* rect);
  void (*box_set_patching_size)(object* box, double width, double height);
};

DataViewServices& services();

}  // namespace zub::dataview

namespace zub {
ZUB_SERVICE_TABLE(dataview::DataViewServices)
}  // namespace zub
