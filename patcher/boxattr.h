// The attributes every box answers ("patching_rect", "presentation", "varname", "hidden",
// fonts, colours and the rest), their setters with their side effects, the legacy "color"
// message, and the scripting-name setter that keeps names unique within a patcher.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"
#include "kernel/services.h"

// The legacy colour table of boxes: 16 opaque colours.
ZUB_API void set_jrgba_from_boxcolor_index(long index, t_jrgba* out);
// The "varname" setter: a name another box of the patcher has gets the lowest free "[n]".
ZUB_API void jbox_setname(t_jbox* b, symbol* name);
ZUB_API void jbox_set_varname(t_jbox* b, symbol* name);
ZUB_API void* jbox_legacycolormessage(t_jbox* b, symbol* s, long argc, atom* argv);
ZUB_API void jbox_set_hidden(t_jbox* b, long hidden);
ZUB_API void jbox_set_background(t_jbox* b, long on);
ZUB_API void jbox_set_ignoreclick(t_jbox* b, long on);
ZUB_API void jbox_get_color(t_jbox* b, t_jrgba* out);
ZUB_API void jbox_set_color(t_jbox* b, t_jrgba* c);
ZUB_API double jbox_get_fontsize(t_jbox* b);
ZUB_API symbol* jbox_get_fontname(t_jbox* b);

namespace zub::patcher {

// Adds the box attributes to a box class (jbox_initclass): those every box has and those its
// flag word selects.
void jbox_attr_addclassattrs(zubclass* c, long flags);

// Text colour of boxes whose text is not kept by their text field.
struct BoxTextServices {
  // The box's text field colour. Defaults: the text field's "textcolor" attribute.
  bool (*gettextcolor)(t_jbox* b, t_jrgba* out);
  void (*settextcolor)(t_jbox* b, const t_jrgba* c);
};
BoxTextServices& boxtext_services();
}  // namespace zub::patcher

namespace zub {
ZUB_SERVICE_TABLE(patcher::BoxTextServices)
}  // namespace zub

namespace zub::patcher {

// The style of the box changed: re-applies its font and justification.
void jbox_style_changed(t_jbox* b);

}  // namespace zub::patcher

// Box dictionary steps of construction (the instance attributes, frozen and cached attribute
// attributes a saved box carries), and the pending attributes applied by jbox_ready.
ZUB_API void jbox_dictionary_restoreattrs(t_jbox* b, dictionary* d);
ZUB_API void jbox_applypendingattrs(t_jbox* b);
