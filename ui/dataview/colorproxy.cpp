// The colour cell's proxy: hears the colour well and the colour pop-up and passes what they do
// to the colour editor.
#include "ui/dataview/colorproxy.h"

#include <cstring>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace zub::dataview {

namespace {

// Doubles as the mark that the class is registered; it is set last, once the methods are in place.
zubclass* g_colorproxy_class = nullptr;

void colorproxy_notify(t_colorcomponentproxy* x, symbol* s, symbol* msg, void* sender,
                       void* data) {
  (void)s;
  ColorProxyEditor* e = x->editor;
  if (!e || !msg) return;
  const char* m = msg->name;
  if (!std::strcmp(m, "colorchange")) {
    // The change carries its fill in data and is dropped without one. The flag tells the editor
    // whether a transaction of the colour well is in progress.
    if (data) e->handleGradientColorChange(static_cast<t_fillspec*>(data), x->intransaction != 0);
  } else if (!std::strcmp(m, "popuphiding")) {
    // The edit gesture is closed before the editor clears its pop-up state, and the closing time
    // is noted after that.
    e->notifyEnd();
    e->popupHiding();
    x->popupclosed = double(cell_now());
    e->cellHost().deleteClickScreen();
  } else if (!std::strcmp(m, "colorwell_begintransaction")) {
    // The flag encloses the gesture: it is set before the begin goes out and cleared after the
    // end, so both run with it set.
    x->intransaction = 1;
    e->notifyBegin();
  } else if (!std::strcmp(m, "colorwell_endtransaction")) {
    e->notifyEnd();
    x->intransaction = 0;
  } else if (!std::strcmp(m, "free")) {
    // The sender's class is checked because other objects notify here too; only the pop-up's own
    // end makes the editor forget it.
    if (sender && object_classname(sender) == gensym("colorpopup")) {
      e->forgetPopup();
      x->popupgone = 1;
    }
  }
}

void colorproxy_clickinscreen(t_colorcomponentproxy* x) {
  // After the pop-up has been freed there is nothing left to hide, so the click is ignored.
  if (!x->popupgone && x->editor) x->editor->hidePopup();
}

}  // namespace

void colorcomponentproxy_initclass() {
  if (g_colorproxy_class) return;
  zubclass* c = class_new("colorcomponentproxy", nullptr, nullptr,
                          long(sizeof(t_colorcomponentproxy)), nullptr, 0);
  zub::add_direct<&colorproxy_notify>(c, "notify");
  zub::add_direct<&colorproxy_clickinscreen>(c, "clickinscreen");
  class_register(gensym("nobox"), c);
  g_colorproxy_class = c;
}

// Registers the class on first use. Returns null if allocation fails; the editor must outlive the
// proxy or be cleared from it, as the proxy calls it without owning it.
t_colorcomponentproxy* colorcomponentproxy_new(ColorProxyEditor* editor) {
  colorcomponentproxy_initclass();
  auto* x = static_cast<t_colorcomponentproxy*>(object_alloc(g_colorproxy_class));
  if (!x) return nullptr;
  x->editor = editor;
  x->popupclosed = 0;
  x->intransaction = 0;
  x->popupgone = 0;
  return x;
}

}  // namespace zub::dataview
