#include "kernel/files/obfile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/runtime/string.h"
#include "kernel/files/fileops.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"

namespace {

zubclass* g_obfile_class = nullptr;

struct Syms {
  symbol *none, *native, *big, *little, *dos, *mac, *unix_, *read, *write, *readwrite;
};
Syms g_s;
symbol* g_chars[256];  // one-character symbols; index 0 is the empty symbol

constexpr int32_t kNameMost = 2048;

bool is_open(const t_obfile* x) { return x && x->isopen && x->fh; }
bool big_endian(const t_obfile* x) { return x->byteorder == g_s.big; }

void type_text(uint32_t t, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = char(t >> (24 - 8 * i));
  out[4] = 0;
}

// What the file has left from its position.
int64_t left_in_file(t_obfile* x) {
  int64_t eof = 0, pos = 0;
  if (sysfile_geteof_64(x->fh, &eof) != 0 || sysfile_getpos_64(x->fh, &pos) != 0) return 0;
  return eof > pos ? eof - pos : 0;
}

// Reads up to `count` values of `size` bytes: the bytes that came, or an empty vector. A
// negative count is refused; a huge one is cut to what the file holds.
std::vector<unsigned char> read_values(t_obfile* x, long count, size_t size) {
  std::vector<unsigned char> out;
  if (!is_open(x) || count <= 0) return out;
  int64_t want = int64_t(std::min<uint64_t>(uint64_t(count), uint64_t(INT64_MAX) / size)) *
                 int64_t(size);
  want = std::min<int64_t>({want, left_in_file(x), INT32_MAX});
  if (want <= 0) return out;
  out.resize(size_t(want));
  int32_t n = int32_t(want);
  sysfile_read(x->fh, &n, out.data());
  out.resize(size_t(n < 0 ? 0 : n));
  return out;
}

long write_bytes(t_obfile* x, const std::vector<unsigned char>& bytes, size_t size, atom* rv) {
  long written = 0;
  if (is_open(x) && !bytes.empty() && bytes.size() <= size_t(INT32_MAX)) {
    int32_t n = int32_t(bytes.size());
    sysfile_write(x->fh, &n, bytes.data());
    written = n > 0 ? long(size_t(n) / size) : 0;
  }
  if (rv) atom_setlong(rv, int32_t(written));
  return 0;
}

void obfile_put(std::vector<unsigned char>& b, uint64_t v, int size, bool big) {
  for (int i = 0; i < size; ++i) {
    int shift = big ? 8 * (size - 1 - i) : 8 * i;
    b.push_back(uint8_t(v >> shift));
  }
}

uint64_t get(const unsigned char* p, int size, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    int shift = big ? 8 * (size - 1 - i) : 8 * i;
    v |= uint64_t(p[i]) << shift;
  }
  return v;
}

void answer_array(atom* rv, std::vector<atom>& atoms) {
  if (!rv || atoms.empty()) return;
  if (atomarray* a = atomarray_new(long(atoms.size()), atoms.data())) atom_setobj(rv, a);
}

// ---------------------------------------------------------------------------------------------
// Messages

long m_open(t_obfile* x, symbol*, long, atom*, atom*) { return obfile_open(x); }

long m_close(t_obfile* x, symbol*, long, atom*, atom*) {
  obfile_close(x);
  return 0;
}

long m_writebytes(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  std::vector<unsigned char> b;
  for (long i = 0; i < argc && argv; ++i) b.push_back(uint8_t(atom_getlong(argv + i)));
  return write_bytes(x, b, 1, rv);
}

long m_writechars(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  std::vector<unsigned char> b;
  for (long i = 0; i < argc && argv; ++i) {
    const atom* a = argv + i;
    b.push_back(a->type == ATYPE_SYMBOL && a->value.w_sym ? uint8_t(a->value.w_sym->name[0]) : 0);
  }
  return write_bytes(x, b, 1, rv);
}

long m_writestring(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  const char* t = argc > 0 && argv && argv->type == ATYPE_SYMBOL ? argv->value.w_sym->name : "";
  std::vector<unsigned char> b(t, t + std::strlen(t));
  return write_bytes(x, b, 1, rv);
}

template <int Size>
long m_writeint(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  std::vector<unsigned char> b;
  for (long i = 0; i < argc && argv; ++i)
    obfile_put(b, uint64_t(uint32_t(atom_getlong(argv + i))), Size, big_endian(x));
  return write_bytes(x, b, Size, rv);
}

template <int Size>
long m_writefloat(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  std::vector<unsigned char> b;
  for (long i = 0; i < argc && argv; ++i) {
    double d = argv[i].type == ATYPE_FLOAT ? double(argv[i].value.w_float)
                                           : double(atom_getfloat(argv + i));
    uint64_t bits;
    if constexpr (Size == 4) {
      float f = float(d);
      uint32_t w;
      std::memcpy(&w, &f, 4);
      bits = w;
    } else {
      std::memcpy(&bits, &d, 8);
    }
    obfile_put(b, bits, Size, big_endian(x));
  }
  return write_bytes(x, b, Size, rv);
}

long count_arg(long argc, atom* argv) { return argc > 0 && argv ? atom_getlong(argv) : 0; }

long m_readbytes(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  auto b = read_values(x, count_arg(argc, argv), 1);
  std::vector<atom> out(b.size());
  for (size_t i = 0; i < b.size(); ++i) atom_setlong(&out[i], b[i]);
  answer_array(rv, out);
  return 0;
}

long m_readchars(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  auto b = read_values(x, count_arg(argc, argv), 1);
  std::vector<atom> out(b.size());
  for (size_t i = 0; i < b.size(); ++i) atom_setsym(&out[i], g_chars[b[i]]);
  answer_array(rv, out);
  return 0;
}

long m_readstring(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  auto b = read_values(x, count_arg(argc, argv), 1);
  if (!b.empty() && rv) atom_setsym(rv, gensym(std::string(b.begin(), b.end()).c_str()));
  return 0;
}

template <int Size>
long m_readint(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  auto b = read_values(x, count_arg(argc, argv), Size);
  std::vector<atom> out(b.size() / Size);
  for (size_t i = 0; i < out.size(); ++i) {
    uint64_t v = get(b.data() + i * Size, Size, big_endian(x));
    atom_setlong(&out[i], Size == 2 ? int32_t(int16_t(uint16_t(v))) : int32_t(uint32_t(v)));
  }
  answer_array(rv, out);
  return 0;
}

template <int Size>
long m_readfloat(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  auto b = read_values(x, count_arg(argc, argv), Size);
  std::vector<atom> out(b.size() / Size);
  for (size_t i = 0; i < out.size(); ++i) {
    uint64_t v = get(b.data() + i * Size, Size, big_endian(x));
    double d;
    if constexpr (Size == 4) {
      uint32_t w = uint32_t(v);
      float f;
      std::memcpy(&f, &w, 4);
      d = f;
    } else {
      std::memcpy(&d, &v, 8);
    }
    atom_setfloat(&out[i], d);
  }
  answer_array(rv, out);
  return 0;
}

long m_writeline(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  const char* t = argc > 0 && argv && argv->type == ATYPE_SYMBOL ? argv->value.w_sym->name : "";
  size_t len = std::strlen(t);
  if (!is_open(x)) {
    if (rv) atom_setlong(rv, 0);
    return 0;
  }
  std::vector<unsigned char> b(t, t + len);
  const char* brk = x->linebreak == g_s.dos ? "\r\n" : x->linebreak == g_s.mac ? "\r" : "\n";
  b.insert(b.end(), brk, brk + std::strlen(brk));
  int32_t n = int32_t(std::min<size_t>(b.size(), INT32_MAX));
  sysfile_write(x->fh, &n, b.data());
  if (rv) atom_setlong(rv, int32_t(std::min<size_t>(len, INT32_MAX)));
  return 0;
}

long m_readline(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  if (rv) rv->type = ATYPE_NOTHING;
  if (!is_open(x)) return 0;
  long most = argc > 0 && argv ? atom_getlong(argv) : 512;
  if (most <= 0) return 0;
  int64_t start = 0;
  sysfile_getpos_64(x->fh, &start);
  auto b = read_values(x, most, 1);
  if (b.empty()) return 0;
  size_t end = b.size(), next = b.size();
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == '\n') {
      end = i;
      next = i + 1;
      break;
    }
    if (b[i] == '\r') {
      end = i;
      next = i + 1 < b.size() && b[i + 1] == '\n' ? i + 2 : i + 1;
      break;
    }
  }
  sysfile_setpos_64(x->fh, SYSFILE_FROMSTART, start + int64_t(next));
  if (rv) atom_setsym(rv, gensym(std::string(b.begin(), b.begin() + long(end)).c_str()));
  return 0;
}

long m_readtext(t_obfile* x, symbol*, long argc, atom* argv, atom* rv) {
  if (!is_open(x)) return -1;
  int32_t flags = argc > 0 && argv ? (atom_getlong(argv) | 0x200) : 513;
  char** h = sysmem_newhandle(0);
  if (!h) return -1;
  // The whole text, wherever the position stood.
  sysfile_setpos_64(x->fh, SYSFILE_FROMSTART, 0);
  if (sysfile_readtextfile(x->fh, h, 0, flags) != 0) {
    sysmem_freehandle(h);
    return -1;
  }
  size_t size = size_t(sysmem_handlesize(h));
  _string* s = zub::string_new_text(*h ? *h : "", *h ? strnlen(*h, size) : 0);
  sysmem_freehandle(h);
  if (!s) return -1;
  if (rv) atom_setobj(rv, s);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Attributes

symbol* first_sym(long ac, atom* av) {
  return ac > 0 && av && av->type == ATYPE_SYMBOL ? av->value.w_sym : nullptr;
}

long set_access(t_obfile* x, void*, long ac, atom* av) {
  symbol* s = first_sym(ac, av);
  x->access = s == g_s.write || s == g_s.readwrite ? s : g_s.read;
  return 0;
}
long set_byteorder(t_obfile* x, void*, long ac, atom* av) {
  symbol* s = first_sym(ac, av);
  x->byteorder = s == g_s.big || s == g_s.little ? s : g_s.native;
  return 0;
}
long set_linebreak(t_obfile* x, void*, long ac, atom* av) {
  symbol* s = first_sym(ac, av);
  x->linebreak = s == g_s.dos || s == g_s.mac || s == g_s.unix_ ? s : g_s.native;
  return 0;
}

long answer_long(long* ac, atom** av, int64_t v) {
  if (!ac || !av || atom_alloc(ac, av, nullptr) != 0) return -1;
  *ac = 1;
  atom_setlong(*av, int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
  return 0;
}

long get_position(t_obfile* x, void*, long* ac, atom** av) {
  int64_t p = 0;
  if (is_open(x)) sysfile_getpos_64(x->fh, &p);
  return answer_long(ac, av, p);
}
long set_position(t_obfile* x, void*, long ac, atom* av) {
  // A negative position is refused.
  if (!is_open(x) || ac < 1 || !av) return 0;
  int32_t p = atom_getlong(av);
  if (p >= 0) sysfile_setpos_64(x->fh, SYSFILE_FROMSTART, p);
  return 0;
}
long get_eof(t_obfile* x, void*, long* ac, atom** av) {
  int64_t e = 0;
  if (is_open(x)) sysfile_geteof_64(x->fh, &e);
  return answer_long(ac, av, e);
}
long set_eof(t_obfile* x, void*, long ac, atom* av) {
  if (!is_open(x) || ac < 1 || !av) return 0;
  int32_t e = atom_getlong(av);
  if (e >= 0) sysfile_seteof_64(x->fh, e);
  return 0;
}
long get_foldername(t_obfile* x, void*, long* ac, atom** av) {
  if (!ac || !av || atom_alloc(ac, av, nullptr) != 0) return -1;
  *ac = 1;
  char name[SYSTEM_PATH_CHARS * 2] = {};
  if (path_topotentialname(x->path, "", name, 0) != 0) name[0] = 0;
  atom_setsym(*av, gensym(name));
  return 0;
}

void obfile_add_attr(zubclass* c, const char* name, const char* type, long flags, method get,
              method set, size_t offset) {
  if (void* a = attr_offset_new(name, gensym(type), flags, get, set, long(offset)))
    class_addattr(c, a);
}

}  // namespace

namespace zub {

uint32_t obfile_sym2type(symbol* s) {
  if (!s || s == gensym("None")) return 0x54455854;  // 'TEXT'
  char t[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && s->name[i]; ++i) t[i] = s->name[i];
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

}  // namespace zub

void obfile_init(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    g_s = {gensym("None"), gensym("native"), gensym("big"),  gensym("little"), gensym("dos"),
           gensym("mac"),  gensym("unix"),   gensym("read"), gensym("write"),  gensym("readwrite")};
    g_chars[0] = gensym("");
    for (int i = 1; i < 256; ++i) {
      char t[2] = {char(i), 0};
      g_chars[i] = gensym(t);
    }
    using zub::to_method;
    zubclass* c = class_new("obfile", to_method(&obfile_new), to_method(&obfile_free),
                            long(sizeof(t_obfile)), nullptr, ATYPE_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, long(offsetof(t_obfile, obex)));
    struct M {
      const char* name;
      method fn;
    };
    const M methods[] = {
        {"open", to_method(&m_open)},
        {"close", to_method(&m_close)},
        {"writebytes", to_method(&m_writebytes)},
        {"readbytes", to_method(&m_readbytes)},
        {"writechars", to_method(&m_writechars)},
        {"readchars", to_method(&m_readchars)},
        {"writestring", to_method(&m_writestring)},
        {"readstring", to_method(&m_readstring)},
        {"writeint16", to_method(&m_writeint<2>)},
        {"writeint32", to_method(&m_writeint<4>)},
        {"readint16", to_method(&m_readint<2>)},
        {"readint32", to_method(&m_readint<4>)},
        {"writefloat32", to_method(&m_writefloat<4>)},
        {"writefloat64", to_method(&m_writefloat<8>)},
        {"readfloat32", to_method(&m_readfloat<4>)},
        {"readfloat64", to_method(&m_readfloat<8>)},
        {"writeline", to_method(&m_writeline)},
        {"readline", to_method(&m_readline)},
        {"readtext", to_method(&m_readtext)},
    };
    for (const M& m : methods) class_addmethod(c, m.fn, m.name, ATYPE_GIMMEBACK, 0);
    obfile_add_attr(c, "filename", "symbol", 0, nullptr, nullptr, offsetof(t_obfile, filename));
    if (void* a = attr_offset_array_new("typelist", gensym("symbol"), OBFILE_MAX_TYPES, 0, nullptr,
                                        nullptr, long(offsetof(t_obfile, typecount)),
                                        long(offsetof(t_obfile, typelist))))
      class_addattr(c, a);
    obfile_add_attr(c, "filetype", "symbol", 0, nullptr, nullptr, offsetof(t_obfile, filetype));
    obfile_add_attr(c, "byteorder", "symbol", 0, nullptr, to_method(&set_byteorder),
             offsetof(t_obfile, byteorder));
    obfile_add_attr(c, "linebreak", "symbol", 0, nullptr, to_method(&set_linebreak),
             offsetof(t_obfile, linebreak));
    obfile_add_attr(c, "access", "symbol", 0, nullptr, to_method(&set_access), offsetof(t_obfile, access));
    obfile_add_attr(c, "isopen", "long", ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET, nullptr, nullptr,
             offsetof(t_obfile, isopen));
    if (void* a = attribute_new("foldername", gensym("symbol"), ATTRFLAG_NOSET | ATTRFLAG_USER_NOSET,
                                to_method(&get_foldername), nullptr))
      class_addattr(c, a);
    if (void* a = attribute_new("position", gensym("long"), 0, to_method(&get_position),
                                to_method(&set_position)))
      class_addattr(c, a);
    if (void* a = attribute_new("eof", gensym("long"), 0, to_method(&get_eof), to_method(&set_eof)))
      class_addattr(c, a);
    class_register(gensym("nobox"), c);
    g_obfile_class = c;
  });
}

void* obfile_new(symbol*, long argc, atom* argv) {
  obfile_init();
  if (!g_obfile_class) return nullptr;
  auto* x = static_cast<t_obfile*>(object_alloc(g_obfile_class));
  if (!x) return nullptr;
  x->filename = g_s.none;
  x->path = 0;
  x->typecount = 0;
  for (symbol*& t : x->typelist) t = nullptr;
  x->filetype = g_s.none;
  x->byteorder = g_s.native;
  x->linebreak = g_s.native;
  x->access = g_s.read;
  x->isopen = 0;
  x->fh = nullptr;
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL) x->filename = argv[0].value.w_sym;
  if (argc > 1 && argv) set_access(x, nullptr, 1, argv + 1);
  for (long i = 2; i < argc && argv && x->typecount < OBFILE_MAX_TYPES; ++i) {
    if (argv[i].type != ATYPE_SYMBOL) continue;
    x->typelist[x->typecount++] = argv[i].value.w_sym;
    if (x->typecount == 1) x->filetype = argv[i].value.w_sym;
  }
  obfile_open(x);
  return x;
}

void obfile_free(t_obfile* x) { obfile_close(x); }

void obfile_close(t_obfile* x) {
  if (!x) return;
  if (x->fh) sysfile_close(x->fh);
  x->fh = nullptr;
  x->isopen = 0;
}

long obfile_open(t_obfile* x) {
  if (!x) return -1;
  uint32_t wanted = zub::obfile_sym2type(x->filetype);
  obfile_close(x);
  if (!x->filename || x->filename == g_s.none || !x->filename->name[0]) return 0;
  uint32_t types[OBFILE_MAX_TYPES];
  int16_t ntypes = 0;
  for (long i = 0; i < x->typecount && i < OBFILE_MAX_TYPES; ++i)
    if (x->typelist[i]) types[ntypes++] = zub::obfile_sym2type(x->typelist[i]);
  char name[kNameMost + 1];
  std::strncpy(name, x->filename->name, kNameMost);
  name[kNameMost] = 0;
  int16_t path = x->path;
  uint32_t type = wanted;
  int16_t found = 0;
  if (path == 0) found = locatefile_extended(name, &path, &type, ntypes ? types : nullptr, ntypes);
  int16_t err;
  sysfile_handle* fh = nullptr;
  if (x->access != g_s.write && x->access != g_s.readwrite) {
    if (found) return found;
    err = path_opensysfile(name, path, &fh, PATH_READ_PERM);
  } else if (!found) {
    err = path_opensysfile(name, path, &fh, x->access == g_s.write ? PATH_WRITE_PERM : PATH_RW_PERM);
  } else {
    // A new file: a name with a separator names its folder; otherwise the default folder.
    const char* cut = nullptr;
    for (const char* p = name; *p; ++p)
      if (*p == '/' || *p == '\\' || *p == ':') cut = p;
    path = 0;
    if (cut) {
      std::string folder(name, size_t(cut - name + 1));
      char ignored[kNameMost + 1] = {};
      if (int16_t e = path_frompathname(folder.c_str(), &path, ignored)) return e;
      std::memmove(name, cut + 1, std::strlen(cut + 1) + 1);
    }
    type = wanted;
    err = path_createsysfile(name, path, wanted, &fh);
  }
  if (err) return err;
  if (!fh) return -1;
  x->fh = fh;
  x->isopen = 1;
  char t[5];
  type_text(type, t);
  x->filetype = gensym(t);
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/') base = p + 1;
  x->filename = gensym(base);
  x->path = path;
  return 0;
}
