#include "ui/popups/jdialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstring>

#include "kernel/files/dialogs.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patchernotify.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/widgets/modaleditor.h"

namespace {

// The patcher component the view answers "patchercomponent" with, when it is ours.
zub::ui::PatcherComponent* jdialog_patchercomponent(object* view) {
  static symbol* const s_patchercomponent = gensym("patchercomponent");
  if (!view || !zub::object_valid(view) || !zgetfn(view, s_patchercomponent)) return nullptr;
  juce::Component* c = nullptr;
  object_method(view, s_patchercomponent, &c);
  return dynamic_cast<zub::ui::PatcherComponent*>(c);
}

}  // namespace

long jdialog_boxeditorwindow(t_jbox* box, t_patcherview* view, const char* label, const char* text,
                             long flags, char** out) {
  if (zub::dialog_suppressed() || !box || !zub::object_valid(reinterpret_cast<object*>(box)))
    return -1;
  object* v = reinterpret_cast<object*>(view);
  if (!v) {
    t_jpatcher* p = jbox_get_patcher(box);
    v = p ? jpatcher_get_firstview(p) : nullptr;
  }
  zub::ui::PatcherComponent* pc = jdialog_patchercomponent(v);
  if (!pc) return -1;
  juce::Component::SafePointer<juce::Component> owner(pc->boxComponentFromBox(box));
  if (!owner) return -1;
  // The box may be freed while the window's loop runs (a message from the scheduler, a close of
  // its patcher): it is known again only by its address and the generation of its life.
  const uint64_t life = zub::live_objects().generation(box);
  juce::String edited;
  const int result = zub::ui::ModalEditorWindow::edit(
      owner.getComponent(), juce::String::fromUTF8(text ? text : ""),
      juce::String::fromUTF8(label ? label : ""), (flags & 1) != 0, edited);
  if (!owner || !zub::live_objects().is_same(box, life)) return -1;
  if (result == 0) return -1;
  if (out) {
    const char* utf8 = edited.toRawUTF8();
    const size_t size = std::strlen(utf8) + 1;
    char* copy = static_cast<char*>(sysmem_newptr(long(size)));
    if (!copy) return -1;
    std::memcpy(copy, utf8, size);
    *out = copy;
  }
  return 0;
}
