// A driver's MIDI preferences file ("midi@<driver>.txt") of any content, read back as the manager
// reads it at start-up: its messages go to the manager (bound to "#SM"), the driver (bound to
// "#MD") and the program's name. Whatever the file says, reading it must not crash, and the ports
// it leaves must still list and save.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"
#include "kernel/midi/midimanager.h"

namespace {

int16_t no_folder(const char*) { return 0; }
int16_t nothing_found(char*, int16_t*, uint32_t*, const uint32_t*, int16_t) { return 1; }
void quiet(object*, int, int, const char*) {}

// A driver that makes ports on request and lets its own go.
struct fuzzdriver {
  sysmidi_driver d;
};
zubclass* g_class = nullptr;

void* fd_portenable(fuzzdriver*, sysmidi_port*, long) { return nullptr; }
void* fd_saveprefs(fuzzdriver*, symbol*, binbuf*) { return nullptr; }
void* fd_create(fuzzdriver* x, symbol* s, long argc, atom* argv) {
  if (argc < 1 || atom_gettype(argv) != ATYPE_SYMBOL) return nullptr;
  sysmidi_createport(sysmidi_uniqueid(), 0, atom_getsym(argv), &x->d.ob,
                     s == gensym("createinport") ? 1 : 0,
                     SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED | SYSMIDI_PORT_USERCREATED);
  return nullptr;
}
void* fd_setup(fuzzdriver* x, object*) {
  sysmidi_createport(sysmidi_uniqueid(), 0, gensym("fuzz in"), &x->d.ob, 1,
                     SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED);
  sysmidi_createport(sysmidi_uniqueid(), 0, gensym("fuzz out"), &x->d.ob, 0,
                     SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED);
  return nullptr;
}

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zub-midiprefs-XXXXXX";
  if (!::mkdtemp(templ.data())) std::abort();
  setenv("XDG_CONFIG_HOME", templ.c_str(), 1);
  zub::kernel_startup(false);
  zub::file_services().path_sysnameinpath = &no_folder;
  zub::file_services().locatefile_extended = &nothing_found;
  zub::app_services().poststring = &quiet;
  g_class = class_new("fuzzdriver", nullptr, nullptr, long(sizeof(fuzzdriver)), nullptr, 0);
  zub::add_direct<&fd_portenable>(g_class, "portenable");
  zub::add_direct<&fd_saveprefs>(g_class, "saveprefs");
  zub::add_direct<&fd_setup>(g_class, "setup");
  class_addmethod(g_class, zub::to_method(&fd_create), "createinport", ATYPE_GIMME, 0);
  class_addmethod(g_class, zub::to_method(&fd_create), "createoutport", ATYPE_GIMME, 0);
  class_register(gensym("nobox"), g_class);
  const std::string folder = templ + "/Brandel/Zub 7";
  ::mkdir((templ + "/Brandel").c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  g_file = folder + "/midi@fuzz.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_file.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  sysmidi_init();
  auto* d = static_cast<fuzzdriver*>(object_alloc(g_class));
  d->d.name = gensym("fuzz");
  d->d.enabled = 1;
  d->d.send = nullptr;
  // Adding the driver reads its file back.
  sysmidi_adddriver(sysmidi_getinstance(), gensym("fuzz"), &d->d.ob);
  sysmidi_listinfo();
  long count = 0;
  symbol** items = nullptr;
  sysmidi_listportitems(0, nullptr, 1, &count, &items);
  if (items) sysmem_freeptr(items);
  sysmidi_stop();  // writes the file again from what was read
  zub::midi::release();
  return 0;
}
