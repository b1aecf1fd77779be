/*
 * Fills the inspector's service table with functions of the application, so that the inspector
 * reaches preferences, colours, documentation and windows through pointers. Preferences the
 * inspector defines are kept in two maps, from the preference's name to the caller's own variable.
 * The accessors find that variable again by the attribute's name, so one get and set pair serves
 * each kind of preference. A map entry is therefore made before its preference is defined.
 */
#include "app/inspectorwiring.h"

#include <cmath>
#include <map>
#include <string>

#include "app/defaults.h"
#include "app/patcherapi.h"
#include "app/preferences.h"
#include "graphics/services.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/attranswer.h"
#include "patcher/quickref.h"
#include "ui/inspector/jinspector.h"
#include "ui/inspector/services.h"
#if ZUB_APP_CONSOLEWINDOW
#include "app/consolewindow.h"
#endif
#if ZUB_APP_WINDOWS
#include "ui/windows/jwind.h"
#endif

namespace zub {

namespace {

// The inspector's saved settings, reached by preference name.
std::map<symbol*, long*>& inspwire_longs() {
  static std::map<symbol*, long*> m;
  return m;
}
std::map<symbol*, double*>& inspwire_rects() {
  static std::map<symbol*, double*> m;
  return m;
}

// Reads the variable at the moment of the call, so the answer follows changes made directly to it.
// A name that was not defined here answers 0.
long inspwire_long_get(void*, void* attr, long* ac, atom** av) {
  auto it = inspwire_longs().find(attr_getname(static_cast<_attr*>(attr)));
  return patcher::attr_answer_long(it == inspwire_longs().end() ? 0 : *it->second, ac, av);
}
long inspwire_long_set(void*, void* attr, long ac, atom* av) {
  auto it = inspwire_longs().find(attr_getname(static_cast<_attr*>(attr)));
  if (it == inspwire_longs().end() || ac < 1 || !av) return -1;
  *it->second = atom_getlong(av);
  return 0;
}
long inspwire_rect_get(void*, void* attr, long* ac, atom** av) {
  auto it = inspwire_rects().find(attr_getname(static_cast<_attr*>(attr)));
  const double* r = it == inspwire_rects().end() ? nullptr : it->second;
  return patcher::attr_answer_rect(r ? t_rect{r[0], r[1], r[2], r[3]} : t_rect{0, 0, 0, 0}, ac, av);
}
// Takes four numbers or refuses the whole write with -1, leaving the rectangle as it was. Each
// number is made finite and kept within a million of zero: 10, 20, -5, 2e6 is stored as 10, 20, 0,
// 1e6.
long inspwire_rect_set(void*, void* attr, long ac, atom* av) {
  auto it = inspwire_rects().find(attr_getname(static_cast<_attr*>(attr)));
  if (it == inspwire_rects().end() || ac < 4 || !av) return -1;
  for (int i = 0; i < 4; ++i) {
    double v = atom_getfloat(av + i);
    if (!std::isfinite(v)) v = 0;
    it->second[i] = v < -1e6 ? -1e6 : (v > 1e6 ? 1e6 : v);
  }
  // The last two values may not be negative, unlike the first two, which can lie on either side of
  // zero.
  if (it->second[2] < 0) it->second[2] = 0;
  if (it->second[3] < 0) it->second[3] = 0;
  return 0;
}

}  // namespace

void inspector_wire() {
  patcherapi_set("jinspector_initclass", &jinspector_initclass);
  auto& s = inspector::services();
  s.defaults_comparevalue = &defaults_comparevalue;
  s.defaults_getvalueof = [](void* x, symbol* attr, long* ac, atom** av, char* allocated) -> long {
    return defaults_attr_getvalueof(x, attr, ac, av, allocated);
  };
  s.add_preferences_client = [](void (*fn)(long, int16_t)) { preferences_addclient(fn); };
  s.define_long_preference = [](const char* name, const char* label, const char* category,
                                long* value) {
    // The map keeps the pointer and not the value, so the caller's variable has to outlive the
    // preference. Defining a name again points it at the newer variable.
    inspwire_longs()[gensym(name)] = value;
    preferences_define(name, "long", label, "", category, 0, to_method(&inspwire_long_get),
                       to_method(&inspwire_long_set), 0);
  };
  s.define_rect_preference = [](const char* name, const char* label, const char* category,
                                double* rect) {
    inspwire_rects()[gensym(name)] = rect;
    preferences_define(name, "atom", label, "rect", category, 0, to_method(&inspwire_rect_get),
                       to_method(&inspwire_rect_set), 0);
  };
  s.named_color = [](symbol* name, t_jrgba* color) {
    // The lookup fills all three outputs, but only the "on" colour is passed on. A null colour
    // pointer asks just whether the name exists.
    t_jrgba on, off;
    long flags = 0;
    if (!hook(&gfx::FontServices::jcolor_lookup)(name, &on, &off, &flags)) return false;
    if (color) *color = on;
    return true;
  };
  s.system_font = &::systemfontsym;
  // The attribute's quick-reference box goes above the box's left inlet, where attributes land.
  s.quickref_makeobject = [](object* box, object* view, symbol* attr) -> object* {
    return reinterpret_cast<object*>(
        jbox_quickref_makeobject(reinterpret_cast<t_jbox*>(box), view, 0, attr));
  };
  s.showdoc = [](symbol* page, symbol* attr) {
    // The program object hangs on its symbol. Until it is there, a request for documentation is
    // dropped.
    object* program = static_cast<object*>(gensym("zub")->thing);
    if (!program) return;
    atom a[3];
    atom_setsym(a, page);
    atom_setsym(a + 1, gensym("reference"));
    atom_setsym(a + 2, attr);
    object_method_typed(program, gensym("showdoc"), 3, a, nullptr);
  };
#if ZUB_APP_CONSOLEWINDOW
  s.object_show = [](long count, object** objects) { object_show(count, objects, nullptr); };
#endif
#if ZUB_APP_WINDOWS
  s.lock_active_window = &jwind_setlockactivewindow;
#endif
}

}  // namespace zub
