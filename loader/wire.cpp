#include "loader/wire.h"

#include "kernel/files/binform.h"
#include "kernel/services.h"
#include "loader/collmerge.h"
#include "loader/dependencylist.h"
#include "loader/device.h"
#include "loader/loader.h"
#include "loader/nametab.h"
#include "loader/services.h"
#include "loader/startupfolders.h"
#include "objects/patchercontrol.h"
#include "patcher/construction.h"
#include "patcher/dependencies.h"
#include "patcher/newobj.h"
#include "patcher/patcher.h"
#include "patcher/services.h"

namespace zub::loader {

namespace {

// The kernel's reader of the old binary form: -1 when the file cannot be opened (reported
// there), 1 for the new binary form, 0 for the old one.
int32_t newformat(const char* name, int16_t path) {
  int32_t isnew = 0;
  if (::bf_newformat(name, path, &isnew) != 0) return -1;
  return isnew ? 1 : 0;
}

void* fastload(const char* name, int16_t path, long flag, long argc, atom* argv) {
  return ::bf_fastload(name, path, int32_t(flag), argc, argv);
}

// A device document is being read for this patcher: its information.
dictionary* device_loading(t_jpatcher* p) {
  if (!fileutils_get_azbd_info() || !fileutils_is_lowload_azbd(p)) return nullptr;
  return fileutils_get_azbd_info();
}

long unfreezedevice(object* collective, t_jpatcher* device, object* project) {
  return xpcoll_unfreezedevice(reinterpret_cast<xpcoll*>(collective),
                               reinterpret_cast<object*>(device), project);
}

}  // namespace

void wire() {
  // Object boxes convert typed UI class names only outside file loads.
  patcher::objectbox_services().loaddepth = [] { return long(g_jpatcher_loaddepth); };
  patcher::EditingServices& editing = patcher::editing_services();
  editing.device_loading = &device_loading;
  editing.unfreezedevice = &unfreezedevice;
  // The dependency cache leaves out classes that the object-name table marks as shipped.
  patcher::DependencyServices& deps = patcher::dependency_services();
  deps.class_property = &class_getproperty;
  // A changed list of declared dependencies refreshes the patcher's dependency editor.
  deps.updatedependencies = [](t_jpatcher* p) { jpatcher_updatedependencies(p); };

  FileServices& files = file_services();
  files.nametab_add = &::nametab_add;
  files.nametab_helpname = &::nametab_helpname;
  files.standalone = &single_mode;

  Services& own = services();
  // The patcher model's flags around a load.
  own.set_nounlock = [](bool on) { g_zub_no_unlock = on ? 1 : 0; };
  own.set_hidethisobject = [](bool on) { g_zub_hidethisobject = on ? 1 : 0; };
  own.setobexprototype = &jpatcher_setobexprototype;
  own.bf_newformat = &newformat;
  own.bf_fastload = &fastload;

  // pcontrol's "load" messages open documents by name.
  objects::patchercontrol_hooks().nameload_unique = &::nameload_unique;
}

}  // namespace zub::loader
