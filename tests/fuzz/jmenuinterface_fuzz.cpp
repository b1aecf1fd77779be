// Interface dictionaries from outside: any JSON object is made into commands, menus, the menu
// bar, toolbars and colours; every menu is then updated, its items run and their states and
// texts changed, the enumerated commands invalidated, and everything freed again.
#include <cstddef>
#include <cstdint>

#include "app/jmenu.h"
#include "app/jmenu_internal.h"
#include "app/sysmenu.h"
#include "kernel/containers/dictionary.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_kernel_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    fuzz_kernel_start();
    jmenu_init();
    return true;
  }();
  (void)started;
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  auto* d = reinterpret_cast<dictionary*>(parsed);
  object* inner = nullptr;
  // The interface file's form ({"interface": {...}}) and the bare interface both count.
  if (dictionary_getdictionary(d, gensym("interface"), &inner) == 0 && inner &&
      object_classname(inner) == gensym("dictionary"))
    d = reinterpret_cast<dictionary*>(inner);
  jmenu_interface_fromdictionary(d);
  zub::menus::Tables& t = zub::menus::tables();
  std::vector<t_jmenu*> menus;
  for (auto& [id, m] : t.menus) menus.push_back(m);
  for (t_jmenu* m : menus) {
    jmenu_update(m, nullptr);
    jmenu_invalidate(m, nullptr);
  }
  std::vector<long> ids;
  for (auto& [id, item] : t.items_by_id) ids.push_back(id);
  for (long id : ids) jmenu_process(id, nullptr);
  std::vector<symbol*> messages;
  for (auto& [m, c] : t.commands) messages.push_back(m);
  for (symbol* m : messages) {
    jmenu_command_setstate(m, 1);
    jmenu_command_settext(m, "text");
    jmenu_command_invert(m, 1);
    jmenu_command_enable(m, 0);
    jmenu_command_invalidate(m, nullptr, nullptr);
  }
  for (auto& [id, tb] : t.toolbars)
    for (t_jtoolbaritem* item : *tb->items) {
      jtoolbaritem_getname(item);
      jtoolbaritem_getlabel(item);
      long checked = 0, enabled = 0;
      jtoolbaritem_getstatus(item, nullptr, &checked, &enabled);
    }
  t_jrgba on, off;
  for (auto& [id, c] : t.colors) jcolor_getcolor(id, &on, &off);
  zub::menus::free_all();
  object_free(parsed);
  return 0;
}
