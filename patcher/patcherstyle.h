// The patcher as a holder in the style chain: its style colours, default fill, justification and
// fonts, how a new patcher starts inheriting them, and their keys in the patcher document.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct t_jpatcher;
struct t_jbox;
struct dictionary;
struct zubclass;

// Adds the style-driven attributes to the patcher class (called while it is built).
ZUB_API void jpatcher_class_style_init(zubclass* c);
// A new patcher: no style, every style-driven attribute inheriting.
ZUB_API void jpatcher_initstyle(t_jpatcher* p);
ZUB_API long jpatcher_attr_setpatchlinecolor(t_jpatcher* p, void* attr, long ac, atom* av);
// Writes the object's colour under the key when the object does not inherit the attribute.
ZUB_API void object_style_noniherited_jrgba_appendtodictionary(object* x, symbol* attr,
                                                               symbol* key, dictionary* d);
ZUB_API void jpatcher_stylecolors_appendtodictionary(t_jpatcher* p, dictionary* d);
ZUB_API void jpatcher_stylecolors_fromdictionary(t_jpatcher* p, dictionary* d);
// The patcher's local styles under "styles" (sorted, "name" first), and back.
ZUB_API void jpatcher_styles_appendtodictionary(t_jpatcher* p, dictionary* d);
// The same: "styles", one entry per local style in name order, none without local styles.
ZUB_API void jpatcher_boxstyles_appendtodictionary(t_jpatcher* p, dictionary* d);
// The entry of one local style ({"name": ..., the style's values}) into the atom: 0, or -1 when
// the name names no style of the patcher (the atom is left alone).
ZUB_API long jpatcher_appendboxstyletodictionary(t_jpatcher* p, symbol* name, atom* a);
ZUB_API void jpatcher_styles_fromdictionary(t_jpatcher* p, dictionary* d);
ZUB_API void jpatcher_redraw_cb(t_jbox* b);

namespace zub::patcher {
// Starts the styles and fills the style hooks of the patcher library and the drawing layer.
void patcher_style_init();
}  // namespace zub::patcher
