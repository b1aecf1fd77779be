// Collective files from outside: the directory reader, every entry opened and read through its
// window, look-ups by name, and the entries copied out on open. Whatever the bytes, nothing is
// read outside the data, every entry reads exactly its size, and nothing is written outside
// the collective's own folder, which goes with the collective.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/collective.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "platform/folderref.h"

namespace {

std::string g_root;
int16_t g_root_id = 0;

void remove_root() {
  if (g_root.empty()) return;
  ::nftw(g_root.c_str(),
         [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

int16_t temp_folder() { return g_root_id; }
void quiet(object*, int, int, const char*) {}

// Registers the private folder and makes the shared folder in it afresh.
bool begin_world() {
  zub::platform::ItemRef ref;
  if (zub::platform::ref_from_path(g_root.c_str(), true, &ref) != 0) return false;
  g_root_id = zub::path_register(ref);
  xpcoll_init();
  return zub::xpcoll_tempfolder() != 0;
}

bool start() {
  char root[] = "/tmp/zub-fuzz-coll-XXXXXX";
  if (!::mkdtemp(root)) return false;
  g_root = root;
  std::atexit(remove_root);
  zub::kernel_startup(false);
  zub::app_services().poststring = &quiet;
  zub::file_services().path_tempfolder = &temp_folder;
  return begin_world();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = start();
  if (!ready) std::abort();
  // Every folder a collective copies into takes a path id for good: empty the table now and
  // then, so that a long run keeps copying.
  static int runs = 0;
  if (++runs % 10000 == 0) {
    zub::path_table_reset();
    if (!begin_world()) std::abort();
  }
  char** h = sysmem_newhandle(intptr_t(size));
  if (!h) return 0;
  if (size) std::memcpy(*h, data, size);
  sysfile_handle* fh = nullptr;
  if (sysfile_openhandle(h, SYSFILE_OWNMEM, &fh) != 0) std::abort();
  // Volumes are never reused in a run: start every input afresh.
  zub::xpcoll_setnextvolume(XPCOLL_FIRST_VOLUME);
  // Opening reads the directory and copies the entries flagged for it.
  xpcoll* x = xpcoll_opensysfile("fuzz.zbf", zub::fourcc("zb@c"), fh, 0, 0, nullptr);
  if (!x) {
    sysfile_close(fh);
  } else {
    xpcoll_reference(x);
    for (int32_t i = 0; i < linklist_getsize(x->entries); ++i) {
      auto* e = static_cast<xpcentry*>(linklist_getindex(x->entries, i));
      if (!e) continue;
      if (int64_t(e->offset) + int64_t(e->size) > int64_t(size)) std::abort();
      sysfile_handle* in = nullptr;
      if (xpcoll_openentry(x, e, &in) == 0) {
        int64_t eof = 0;
        sysfile_geteof_64(in, &eof);
        if (e->decipherer->name[0] == 0 && eof != int64_t(e->size)) std::abort();
        std::vector<char> buf(size_t(eof) + 1);
        int32_t n = int32_t(eof) + 1;
        sysfile_read(in, &n, buf.data());
        if (n != int32_t(eof)) std::abort();
        if (e->decipherer->name[0] == 0 && eof && std::memcmp(buf.data(), data + e->offset, size_t(eof)))
          std::abort();
        sysfile_close(in);
      }
      if (e->name) {
        int16_t vol = 0;
        uint32_t type = 0;
        int16_t low = 0;
        xpcoll_filesearch(e->name->name, x->volume, &vol, &type, nullptr, 0, &low);
        xpcoll_getnamedentry(x, e->name);
      }
    }
    int16_t vol = x->volume;
    xpcoll_dereference(x);
    if (xpcoll_fromvolid(vol)) std::abort();
  }
  // Only the shared folder and its test file remain: every own folder went with its collective.
  std::vector<std::string> top = names_in(g_root);
  if (top.size() != 1 || top[0] != "zbt") std::abort();
  std::vector<std::string> shared = names_in(g_root + "/zbt");
  if (shared.size() != 1 || shared[0] != "oobo") std::abort();
  return 0;
}
