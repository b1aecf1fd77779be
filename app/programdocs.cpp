#include "app/programdocs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/program.h"
#include "kernel/files/atomicfile.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#if ZUB_APP_LOADER
#include "loader/device.h"
#include "loader/loader.h"
#endif
#if ZUB_APP_PATCHER
#include "patcher/patchernotify.h"
#endif
#if ZUB_APP_UI && ZUB_APP_GUI
#include "ui/patcherview/viewexport.h"
#endif
#if ZUB_APP_CONSOLEWINDOW
#include "app/consolewindow.h"
#endif

namespace {

hashtab* g_openfront = nullptr;

uint32_t docs_fourcc(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// The four bytes of a type as they read in the file ("ampf").
void docs_put_type(std::string& out, uint32_t t) {
  out.push_back(char(t >> 24));
  out.push_back(char(t >> 16));
  out.push_back(char(t >> 8));
  out.push_back(char(t));
}

void docs_put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

bool docs_is_patcher(void* o) {
  return o && zub::object_valid(o) && object_classname(o) == gensym("jpatcher");
}

symbol* docs_sym(long argc, atom* argv, long i) {
  return i < argc && atom_gettype(argv + i) == ATYPE_SYMBOL ? atom_getsym(argv + i) : nullptr;
}

// The deferred part of "openfile": the atoms are name, file and path.
void openfile_now(zubprogram*, symbol*, long argc, atom* argv) {
  symbol* name = docs_sym(argc, argv, 0);
  symbol* file = docs_sym(argc, argv, 1);
  if (!name || !file) return;
  const long given = argc > 2 ? atom_getlong(argv + 2) : 0;
  if (name->thing) {
    error("openfile: %s: symbol in use", name->name);
    return;
  }
#if ZUB_APP_LOADER
  char filename[MAX_PATH_CHARS];
  std::snprintf(filename, sizeof filename, "%s", file->name);
  int16_t path = int16_t(given);
  if (given == 0) {
    static const uint32_t types[] = {docs_fourcc("zubb"), docs_fourcc("TEXT"), docs_fourcc("JSON"),
                                     docs_fourcc("mPrj"), docs_fourcc("mZip"), docs_fourcc("mLsn"),
                                     docs_fourcc("mPak")};
    uint32_t type = 0;
    if (locatefile_extended(filename, &path, &type, types, 7)) {
      error("openfile: %s: file not found", file->name);
      return;
    }
    if (type == docs_fourcc("mPrj") || type == docs_fourcc("mZip") ||
        type == docs_fourcc("mLsn") || type == docs_fourcc("mPak")) {
      dropload(filename, path);
      return;
    }
  }
  if (void* doc = fileload(filename, path)) {
    object_method(doc, gensym("front"));
    name->thing = static_cast<object*>(doc);
  }
#else
  (void)given;
#endif
}

}  // namespace

namespace zub {

std::string azbd_image(uint32_t kind, const char* annotation, const char* data, size_t size) {
  std::string out;
  const size_t n = annotation ? std::strlen(annotation) + 1 : 0;
  out.reserve(20 + (annotation ? 8 + n : 0) + size);
  docs_put_type(out, docs_fourcc("ampf"));
  docs_put_u32(out, 4);
  docs_put_type(out, kind ? kind : docs_fourcc("aaaa"));
  if (annotation) {
    docs_put_type(out, docs_fourcc("anno"));
    docs_put_u32(out, uint32_t(n));
    out.append(annotation, n - 1);
    out.push_back('\0');
  }
  docs_put_type(out, docs_fourcc("ptch"));
  docs_put_u32(out, uint32_t(size));
  if (size) out.append(data, size);
  return out;
}

uint32_t azbd_kind(symbol* word) {
  if (!word) return 0;
  const std::string w = word->name;
  if (w == "audio" || w == "a") return docs_fourcc("aaaa");
  if (w == "midi" || w == "m") return docs_fourcc("mmmm");
  if (w == "instrument" || w == "i") return docs_fourcc("iiii");
  return 0;
}

std::string azbd_name(const char* name) {
  std::string n = name ? name : "";
  const size_t dot = n.rfind('.');
  if (dot != std::string::npos) n.erase(dot);
  return n + ".azbd";
}

void program_docs_reset() {
  if (g_openfront) object_free(g_openfront);
  g_openfront = nullptr;
}

void* program_openfile(zubprogram* x, symbol* name, symbol* file, long path) {
  atom av[3];
  atom_setsym(av, name);
  atom_setsym(av + 1, file);
  atom_setlong(av + 2, path);
  defer(x, to_method(&openfile_now), nullptr, 3, av);
  return nullptr;
}

void* program_openfilefront(zubprogram* x, symbol* name, symbol* file, long path) {
  void* known = nullptr;
  if (g_openfront && hashtab_lookup(g_openfront, name, &known) == ERR_NONE && known &&
      object_valid(known)) {
    object_method(known, gensym("vis"));
    return nullptr;
  }
  if (!g_openfront) g_openfront = hashtab_new(0);
  if (!g_openfront) return nullptr;
  // Bound already: "openfile" reports it and nothing is recorded.
  const bool was_bound = name->thing != nullptr;
  atom av[3];
  atom_setsym(av, name);
  atom_setsym(av + 1, file);
  atom_setlong(av + 2, path);
  openfile_now(x, nullptr, 3, av);
  void* doc = was_bound ? nullptr : name->thing;
  if (!doc || !object_valid(doc)) return nullptr;
  hashtab_store(g_openfront, name, doc);
  object_addattr_parse(doc, "openfrontname", gensym("symbol"), ATTRFLAG_USER_NOSET, "");
  object_attr_setsym(doc, gensym("openfrontname"), name);
  if (object_attach_byptr(x, doc) != ERR_NONE) {
    object_register(gensym("nobox"), symbol_unique(), doc);
    object_attach_byptr(x, doc);
  }
  name->thing = nullptr;
  return nullptr;
}

void* program_notify(zubprogram* x, symbol*, symbol* msg, void* sender, void*) {
  if (msg != gensym("free") || !sender || !g_openfront) return nullptr;
  symbol* name = object_attr_getsym(sender, gensym("openfrontname"));
  void* known = nullptr;
  if (name && hashtab_lookup(g_openfront, name, &known) == ERR_NONE && known == sender) {
    hashtab_chuckkey(g_openfront, name);
    object_detach_byptr(x, sender);
  }
  return nullptr;
}

void* program_closefile(zubprogram*, symbol* name) {
  void* doc = name ? name->thing : nullptr;
  if (!docs_is_patcher(doc)) {
    error("closefile: no patcher associated with %s", name ? name->name : "");
    return nullptr;
  }
  object_method(doc, gensym("clean"));
  object_free(doc);
  name->thing = nullptr;
  return nullptr;
}

void* program_exportimage(zubprogram*, symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv) {
    error("exportimage: missing arguments\n");
    return nullptr;
  }
  symbol* name = docs_sym(argc, argv, 0);
  void* patcher = name ? name->thing : nullptr;
  if (!docs_is_patcher(patcher)) {
    error("exportimage: no patcher associated with %s", name ? name->name : "(null)");
    return nullptr;
  }
  object* view = nullptr;
#if ZUB_APP_PATCHER
  view = jpatcher_get_firstview(static_cast<t_jpatcher*>(patcher));
#endif
  if (!view) {
    error("exportimage: no patcherview for patcher");
    return nullptr;
  }
#if ZUB_APP_UI && ZUB_APP_GUI
  symbol* file = nullptr;
  long dpi = 0;
  t_rect rect{0, 0, 0, 0};
  long i = 1;
  if (i < argc && atom_gettype(argv + i) == ATYPE_SYMBOL) file = atom_getsym(argv + i++);
  if (i < argc && atom_gettype(argv + i) == ATYPE_LONG) dpi = atom_getlong(argv + i++);
  if (argc - i >= 4) {
    rect.x = atom_getfloat(argv + i);
    rect.y = atom_getfloat(argv + i + 1);
    rect.width = atom_getfloat(argv + i + 2);
    rect.height = atom_getfloat(argv + i + 3);
  }
  patcherview_doexportimage(reinterpret_cast<t_patcherview*>(view), file ? &file : nullptr, dpi,
                            rect);
#endif
  return nullptr;
}

#if ZUB_APP_CONSOLEWINDOW && ZUB_APP_PATCHER
// "tinge"/"showtinge <document> <box names>": the named boxes of a document that
// "openfilefront" keeps, highlighted (showtinge opens the window when needed). Every name given
// is looked for.
void* program_tinge(zubprogram*, symbol* s, long argc, atom* argv) {
  if (argc < 2 || !g_openfront) return nullptr;
  symbol* name = docs_sym(argc, argv, 0);
  void* doc = nullptr;
  if (!name || hashtab_lookup(g_openfront, name, &doc) != ERR_NONE || !docs_is_patcher(doc))
    return nullptr;
  std::vector<object*> boxes;
  for (long i = 1; i < argc; ++i)
    if (symbol* boxname = docs_sym(argc, argv, i))
      if (t_jbox* b = jpatcher_getnamedbox(static_cast<t_jpatcher*>(doc), boxname))
        boxes.push_back(reinterpret_cast<object*>(b));
  if (boxes.empty()) return nullptr;
  if (s == gensym("showtinge"))
    object_show(long(boxes.size()), boxes.data(), nullptr);
  else
    object_show_ifvisible(long(boxes.size()), boxes.data(), nullptr);
  return nullptr;
}
#endif

void* program_makeazbd(zubprogram*, symbol*, long argc, atom* argv) {
  static const uint32_t types[] = {docs_fourcc("JSON"), docs_fourcc("zubb"), docs_fourcc("TEXT")};
  symbol* first = docs_sym(argc, argv, 0);
  const uint32_t kind = azbd_kind(first);
  char filename[MAX_PATH_CHARS] = {};
  int16_t path = 0;
  bool lookup = false;
  if (argc == 2) {
    symbol* f = kind ? docs_sym(argc, argv, 1) : first;
    if (f && f != gensym("")) {
      std::snprintf(filename, sizeof filename, "%s", f->name);
      lookup = true;
    }
  } else if (argc >= 3) {
    if (symbol* f = docs_sym(argc, argv, 1)) std::snprintf(filename, sizeof filename, "%s", f->name);
    const long p = atom_getlong(argv + 2);
    if (p < INT16_MIN || p > INT16_MAX) return nullptr;
    path = int16_t(p);
  }
  if (!filename[0]) {
    uint32_t type = 0;
    if (open_dialog(filename, &path, &type, types, 3)) return nullptr;
  } else if (lookup) {
    uint32_t type = 0;
    if (locatefile_extended(filename, &path, &type, types, 3)) return nullptr;
  }
  char system[MAX_PATH_CHARS];
  if (path_toabsolutesystempath(path, filename, system)) return nullptr;
  const int fd = ::open(system, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  // The length field is 32 bits: a patcher of 4 GiB or more cannot be wrapped.
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  const uint64_t size = uint64_t(st.st_size);
  if (size >= (uint64_t(1) << 32)) {
    ::close(fd);
    error("makeazbd: %s is too large for a device file (4 GiB or more)", filename);
    return nullptr;
  }
  // The image is built around the bytes, which are read straight into their place.
  symbol* annotation = argc > 3 ? docs_sym(argc, argv, 3) : nullptr;
  const std::string head =
      azbd_image(kind, annotation ? annotation->name : nullptr, nullptr, 0);
  const size_t total = head.size() + size;
  std::unique_ptr<char[]> image(new (std::nothrow) char[total]);
  if (!image) {
    ::close(fd);
    return nullptr;
  }
  std::memcpy(image.get(), head.data(), head.size());
  // The length field after "ptch" is the head's last four bytes.
  for (int i = 0; i < 4; ++i) image[head.size() - 4 + i] = char((uint64_t(size) >> (8 * i)) & 0xff);
  char* into = image.get() + head.size();
  uint64_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n <= 0) break;
    got += uint64_t(n);
  }
  ::close(fd);
  if (got != size) return nullptr;
  const std::string out = azbd_name(filename);
  if (atomicfile_write(path, out.c_str(), image.get(), total) != 0)
    error("Could not open %s for writing", out.c_str());
  return nullptr;
}

void* program_openazbd(zubprogram*, symbol*, long argc, atom* argv) {
#if ZUB_APP_LOADER
  static const uint32_t types[] = {docs_fourcc("azbd")};
  char filename[MAX_PATH_CHARS] = {};
  int16_t path = 0;
  uint32_t type = 0;
  symbol* first = docs_sym(argc, argv, 0);
  if (first && first != gensym("")) {
    std::snprintf(filename, sizeof filename, "%s", first->name);
    if (locatefile_extended(filename, &path, &type, types, 1)) return nullptr;
  } else if (open_dialog(filename, &path, &type, types, 1)) {
    return nullptr;
  }
  char** data = nullptr;
  const bool loaded = loader_loadazbd_tohandle(filename, path, &data) == 0;
  const long size = data ? long(sysmem_handlesize(data)) : 0;
  if (loaded && data && *data && size > 0) {
    if (void* patcher = lowload_jpatcher_fromazbd_data(gensym("testdevice"), *data, size, nullptr))
      object_method(patcher, gensym("vis"));
  }
  if (data) sysmem_freehandle(data);
#else
  (void)argc;
  (void)argv;
#endif
  return nullptr;
}

void* program_checkpatcherversion(zubprogram*, long major) {
  const long version = zubversion();
  const long mine = (version >> 8) & 0xf;
  if (mine >= major) return nullptr;
  post("You are opening a patcher or device created with Zub %ld in an older", major);
  post("version of the software (%ld.%ld.%ld). It's possible that everything", mine,
       (version >> 4) & 0xf, version & 0xf);
  post("will work just fine, but please be aware that some functionality");
  post("may not be backward-compatible. The newest version of the software");
  post("is available from the Zub web site.");
  return nullptr;
}

}  // namespace zub
