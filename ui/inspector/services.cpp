#include "ui/inspector/services.h"

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/symbol.h"

namespace zub::inspector {

namespace {

void insp_default_object_show(long, object**) {}
long insp_default_defaults_comparevalue(void*, symbol*) { return 0; }
// Clears whichever outputs the caller passed, so a caller that ignores the -1 still finds no atoms
// and nothing to free.
long insp_default_defaults_getvalueof(void*, symbol*, long* ac, atom** av, char* allocated) {
  if (ac) *ac = 0;
  if (av) *av = nullptr;
  if (allocated) *allocated = 0;
  return -1;
}
void insp_default_add_preferences_client(void (*)(long, int16_t)) {}
void insp_default_define_long_preference(const char*, const char*, const char*, long*) {}
void insp_default_define_rect_preference(const char*, const char*, const char*, double*) {}
bool insp_default_named_color(symbol*, t_jrgba*) { return false; }
symbol* insp_default_system_font() { return gensym("Arial"); }
void insp_default_lock_active_window(long) {}
void insp_default_fontpanel_settarget(long, atom*, object*) {}

// The attribute clipboard of a program without the patcher clipboard object: one dictionary
// kept until the next copy.
dictionary*& insp_clipboard_store() {
  static dictionary* d = nullptr;
  return d;
}
// Replaces the kept dictionary with a copy, so the caller keeps ownership of d. A null d just
// empties the clipboard.
void insp_default_clipboard_write_attributes(dictionary* d) {
  dictionary*& kept = insp_clipboard_store();
  if (kept) object_free(kept);
  kept = nullptr;
  if (!d) return;
  kept = dictionary_new();
  if (kept) dictionary_clone_to_existing(d, kept);
}
// Returns a fresh copy on each call, which the caller frees; the kept dictionary stays for the
// next paste. Null means nothing has been written.
dictionary* insp_default_clipboard_read_attributes() {
  dictionary* kept = insp_clipboard_store();
  if (!kept) return nullptr;
  dictionary* d = dictionary_new();
  if (d) dictionary_clone_to_existing(kept, d);
  return d;
}
bool insp_default_clipboard_has_text() { return false; }
void* insp_default_category_icon(const char*) { return nullptr; }
long insp_default_category_popup(object*, double, long, symbol**) { return 0; }
object* insp_default_quickref_makeobject(object*, object*, symbol*) { return nullptr; }
void insp_default_showdoc(symbol*, symbol*) {}

}  // namespace

InspectorServices& services() {
  // Copied from the defaults on the first call and writable afterwards.
  static InspectorServices s = service_defaults<InspectorServices>();
  return s;
}

}  // namespace zub::inspector

namespace zub {

template <>
const inspector::InspectorServices& service_defaults<inspector::InspectorServices>() {
  using namespace inspector;
  // Designated initialisers must follow the member order of InspectorServices, and an entry left
  // out would be null here, so extend both together.
  static const InspectorServices s{
      .object_show = insp_default_object_show,
      .defaults_comparevalue = insp_default_defaults_comparevalue,
      .defaults_getvalueof = insp_default_defaults_getvalueof,
      .add_preferences_client = insp_default_add_preferences_client,
      .define_long_preference = insp_default_define_long_preference,
      .define_rect_preference = insp_default_define_rect_preference,
      .named_color = insp_default_named_color,
      .system_font = insp_default_system_font,
      .lock_active_window = insp_default_lock_active_window,
      .fontpanel_settarget = insp_default_fontpanel_settarget,
      .clipboard_write_attributes = insp_default_clipboard_write_attributes,
      .clipboard_read_attributes = insp_default_clipboard_read_attributes,
      .clipboard_has_text = insp_default_clipboard_has_text,
      .category_icon = insp_default_category_icon,
      .category_popup = insp_default_category_popup,
      .quickref_makeobject = insp_default_quickref_makeobject,
      .showdoc = insp_default_showdoc};
  return s;
}
template <>
inspector::InspectorServices& service_table<inspector::InspectorServices>() {
  return inspector::services();
}

}  // namespace zub
