/*
 * Writes and reads atoms as a compact byte stream behind a four-byte format number. Each record
 * starts with a byte whose high four bits give the kind and whose low four bits give a small value
 * or a byte count. Symbols are numbered in order of first appearance, and the name follows the
 * first use of a number, so writer and reader must count alike. One global writer and one global
 * reader share a single claim, so one file of the form is open at a time. Opening takes the claim,
 * and bf_closewrite or bf_closeread must follow to give it back.
 */
#include "kernel/files/binform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/charset.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kernel/files/toolfile.h"

namespace {

constexpr uint32_t kBinaryType = zub::fourcc("zubb");
constexpr uint32_t kBinformTextType = zub::fourcc("TEXT");
constexpr int kChains = 1024;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxSymbol = 4095;

// Whether a file of the form is open (for reading or writing).
std::atomic<bool> g_busy{false};

// State of the file being written. The bytes go to temp, which bf_closewrite puts in place of dest
// when the two names differ.
struct Writer {
  toolfile* tf = nullptr;
  bool binary = false;
  bool writing = false;
  // The number the next new symbol gets, counted from 0 in each file.
  int32_t next = 0;
  // Hash chains from a symbol to its number, picked by chain_of.
  std::vector<std::vector<std::pair<symbol*, int32_t>>> chains;
  std::string dest;
  std::string temp;
  int16_t path = 0;
};

// State of the file being read. The table turns symbol numbers back into symbols; entries below
// next are filled.
struct BinformReader {
  toolfile* tf = nullptr;
  bool binary = false;
  int32_t next = 0;
  std::vector<symbol*> table;
};

Writer g_writer;
BinformReader g_reader;
int32_t g_serial = 60;

// Takes the claim if it is free and answers whether it did. It does not wait, so a second open
// fails at once.
bool claim() {
  bool expected = false;
  return g_busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

// Clears the flag without checking who holds it, so it may be called only by the side whose claim
// succeeded.
void binform_release() { g_busy.store(false, std::memory_order_release); }

void binform_put(const void* bytes, size_t n) {
  if (g_writer.tf) toolfile_fwrite(g_writer.tf, static_cast<const char*>(bytes), intptr_t(n));
}

void put_byte(int b) {
  const char c = char(b);
  binform_put(&c, 1);
}

// Low byte first, whatever the machine's own order: put_le(2, 4) writes 02 00 00 00.
void put_le(uint32_t v, int n) {
  for (int i = 0; i < n; ++i) put_byte(int((v >> (8 * i)) & 0xFF));
}

// Sums the running sums, so the order of the letters counts: "ab" gives 97 + 195 = 292 and "ba"
// gives 98 + 195 = 293.
uint32_t chain_of(const char* name) {
  uint32_t s1 = 0, s2 = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    s1 += *p;
    s2 += s1;
  }
  return s2 % kChains;
}

// The next byte of the reader, or -1 at the end.
int next_byte() { return g_reader.tf ? toolfile_getc(g_reader.tf) : -1; }

// Reads exactly n bytes; false at the end of the data.
bool read_bytes(unsigned char* out, int n) {
  for (int i = 0; i < n; ++i) {
    const int c = next_byte();
    if (c < 0) return false;
    out[i] = static_cast<unsigned char>(c);
  }
  return true;
}

// Kept apart from the result because 0 is also a number that can be read.
bool truncated = false;  // the last bf_getlong ran out of data

void bad_record(atom* a) {
  a->type = ATYPE_NOTHING;
  a->value.w_long = 0;
}

// Reads atoms until the end into `out`. False when the array cannot grow.
bool binform_read_all(std::vector<atom>& out, bool macroman) {
  out.reserve(1024);
  atom a{};
  // The end of the data and a bad record both end the loop here, with the atoms read so far in
  // out.
  while (bf_getatom(&a) == 0 && a.type != ATYPE_NOTHING) {
    if (macroman && a.type == ATYPE_SYMBOL) a.value.w_sym = charset_macromantoutf8_sym(a.value.w_sym);
    if (out.size() == out.capacity()) {
      try {
        out.reserve(out.capacity() + 2048);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    out.push_back(a);
  }
  return true;
}

// Prepares the reader on a toolfile whose format number has been read and accepted.
void start_reader(toolfile* tf, bool binary) {
  g_reader.tf = tf;
  g_reader.binary = binary;
  g_reader.next = 0;
  g_reader.table.assign(1024, nullptr);
}

// Also moves the file past the format number, so that the first record is next. Fewer than four
// bytes give -1.
int32_t read_format(toolfile* tf) {
  unsigned char b[4] = {};
  if (toolfile_fread(tf, reinterpret_cast<char*>(b), 4) != 4) return -1;
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

}  // namespace

// Writing ---------------------------------------------------------------------------------------

int32_t bf_opentowrite(const char* name, int16_t path, int32_t binary) {
  if (!name || std::strlen(name) > kMaxName) {
    error("%s: error %d creating file", name ? name : "", -1);
    return 1;
  }
  if (!claim()) {
    error("%s: a file of the binary form is already open", name);
    return 1;
  }
  std::string temp = name;
  int16_t standalone = 0;
  // A plain name gets a temporary name made of itself and a serial number, used if the whole stays
  // under 32 characters: "patch" becomes "patch61" the first time. A name with separators, or one
  // too long for that, is written directly, with temp equal to dest.
  if (!path_namehasseparators(name, &standalone)) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*s%ld", 31, name, long(++g_serial));
    if (n > 0 && n < 32) temp = buf;
  }
  g_writer.dest = name;
  g_writer.temp = temp;
  g_writer.path = path;
  g_writer.writing = true;
  path_setexistingfile(name, path);
  g_writer.tf = toolfile_new(temp.c_str(), path, binary ? kBinaryType : kBinformTextType);
  path_setexistingfile(nullptr, 0);
  if (!g_writer.tf) {
    error("%s: error %d creating file", name, int(g_zub_file_error.load()));
    // With this flag down, a bf_closewrite after the failed open neither replaces a file nor gives
    // up a claim that someone else may hold by then.
    g_writer.writing = false;
    binform_release();
    return 1;
  }
  g_writer.binary = binary != 0;
  if (g_writer.binary)
    put_le(2, 4);
  else
    bug("bf_opentowrite");
  // Numbering starts afresh with each file, as the reader's does.
  g_writer.chains.assign(kChains, {});
  g_writer.next = 0;
  return 0;
}

// Gives a symbol its number, handing out the next one at first sight: a, b, a get 0, 1, 0. Symbols
// are compared by address, not by name. A null symbol gives -1 and uses up no number.
int32_t bs_index(symbol* s) {
  if (!s) return -1;
  if (g_writer.chains.empty()) g_writer.chains.assign(kChains, {});
  auto& chain = g_writer.chains[chain_of(s->name)];
  for (const auto& e : chain)
    if (e.first == s) return e.second;
  chain.insert(chain.begin(), {s, g_writer.next});
  return g_writer.next++;
}

// Drops the symbol chains and passes err through unchanged. The counter stays as it is until
// bf_opentowrite resets it.
int32_t bs_quit(int32_t err) {
  g_writer.chains.clear();
  g_writer.chains.shrink_to_fit();
  return err;
}

// Writes v in the shortest of four forms; small is the kind that holds the value in the lead byte,
// large the kind whose low bits give the byte count. With kinds 5 and 1, 7 becomes 57, 200 becomes
// 11 C8, 1000 becomes 12 E8 03 and 100000 becomes 14 A0 86 01 00. The single byte is read back
// unsigned, so negative values take at least two: -1 becomes 12 FF FF.
void bf_putint32(int32_t small, int32_t large, int32_t v) {
  if (v >= 0 && v <= 15) {
    put_byte(small * 16 + v);
  } else if (v >= 16 && v <= 255) {
    put_byte(large * 16 + 1);
    put_byte(v);
  } else if (v >= -32768 && v <= 32767) {
    put_byte(large * 16 + 2);
    put_le(uint32_t(v), 2);
  } else {
    put_byte(large * 16 + 4);
    put_le(uint32_t(v), 4);
  }
}

void bf_putatom(const atom* a) {
  if (!a) return;
  if (!g_writer.binary) {
    bug("no text yet");
    return;
  }
  switch (a->type) {
    case ATYPE_LONG:
      bf_putint32(5, 1, a->value.w_long);
      break;
    case ATYPE_FLOAT: {
      uint32_t bits;
      std::memcpy(&bits, &a->value.w_float, 4);
      // Kind 2 with a count of 4, followed by the float's bits.
      put_byte(0x24);
      put_le(bits, 4);
      break;
    }
    case ATYPE_SYMBOL:
    case ATYPE_DOLLSYM: {
      symbol* s = a->value.w_sym ? a->value.w_sym : gensym("");
      // Remembered because bs_index moves the counter on. A number equal to the old count was
      // handed out just now, so the name must follow. The first "foo" of a file is 70 66 6F 6F 00,
      // and a second one just 70.
      const int32_t before = g_writer.next;
      const int32_t n = bs_index(s);
      if (a->type == ATYPE_SYMBOL)
        bf_putint32(7, 3, n);
      else
        bf_putint32(9, 13, n);
      if (n == before) binform_put(s->name, std::strlen(s->name) + 1);  // first occurrence: the name
      break;
    }
    case ATYPE_SEMICOLON:
      put_byte(0xA0);
      break;
    case ATYPE_COMMA:
      put_byte(0xB0);
      break;
    case ATYPE_DOLLAR:
      if (a->value.w_long < 0 || a->value.w_long > 15) {
        bug("bf_putatom");  // the form has room for $0 to $15 only
        break;
      }
      put_byte(0xC0 + a->value.w_long);
      break;
    default:
      bug("bf_putatom");
  }
}

int32_t bf_closewrite(void) {
  int32_t err = 0;
  if (g_writer.tf) {
    toolfile_length(g_writer.tf);  // writes what the buffer holds, keeping any error
    // Must be fetched before the toolfile is freed on the next line.
    err = toolfile_error(g_writer.tf);
    object_free(g_writer.tf);
    g_writer.tf = nullptr;
  }
  bs_quit(err);
  int32_t result = err;
  // The destination is replaced only when all bytes were written without error, and the temporary
  // file is deleted only once the replacement has worked.
  if (!err && g_writer.writing && g_writer.temp != g_writer.dest) {
    const uint32_t type = g_writer.binary ? kBinaryType : kBinformTextType;
    result = path_overwritefile(g_writer.temp.c_str(), g_writer.path, g_writer.dest.c_str(), type);
    if (result == 0) path_deletefile(g_writer.temp.c_str(), g_writer.path);
    g_zub_file_error.store(int16_t(result));
  }
  // A close without an open must not release the claim, since a reader may be holding it.
  const bool was_open = g_writer.writing;
  g_writer.writing = false;
  g_writer.binary = false;
  if (was_open) binform_release();
  return result;
}

// Reading ---------------------------------------------------------------------------------------

toolfile* bf_chktype(const char* name, int16_t path, int32_t* binary) {
  toolfile* tf = toolfile_new(name, path, 0);
  if (!tf) {
    error("%s: error %d opening file", name ? name : "", int(g_zub_file_error.load()));
    return nullptr;
  }
  unsigned char head[4] = {};
  if (toolfile_fread(tf, reinterpret_cast<char*>(head), 4) < 4) {
    error("%s: error %d reading file", name ? name : "", int(g_zub_file_error.load()));
    object_free(tf);
    return nullptr;
  }
  // Back to the start, because bf_openfromtoolfile reads the format number again.
  toolfile_seek(tf, 0);
  // Looks at the fourth byte only: the current number 2 is stored as 02 00 00 00 and gives 1,
  // while a file starting 00 00 00 01 gives 0.
  if (binary) *binary = head[3] != 1;
  return tf;
}

int32_t bf_newformat(const char* name, int16_t path, int32_t* newform) {
  sysfile_handle* fh = nullptr;
  const int16_t err = path_opensysfile(name, path, &fh, 1);
  if (err || !fh) {
    error("%s: error %d opening file", name ? name : "", int(err ? err : -1));
    if (fh) sysfile_close(fh);
    return 1;
  }
  unsigned char head[4] = {};
  // Goes in as the number of bytes wanted and comes back as the number read, which decides below
  // whether the read was good enough.
  int32_t count = 4;
  const zub_err rerr = sysfile_read(fh, &count, head);
  sysfile_close(fh);
  if (count < 4) {
    error("%s: error %d reading file", name ? name : "", int(rerr ? rerr : -1));
    return 1;
  }
  if (newform) *newform = head[3] != 1;
  return 0;
}

// On success the reader owns tf and bf_closeread frees it; on failure tf stays with the caller,
// who must free it.
int32_t bf_openfromtoolfile(toolfile* tf, int32_t binary) {
  if (!tf) return 1;
  if (!claim()) {
    error("bf_openfromtoolfile: a file of the binary form is already open");
    return 1;
  }
  if (toolfile_check(tf, read_format(tf)) != 0) {
    binform_release();
    return 1;
  }
  start_reader(tf, binary != 0);
  return 0;
}

// Undoes what bf_putint32 wrote: one byte is unsigned, two and four bytes are signed. FF is 255
// with size 1, and FF FF is -1 with size 2.
int32_t bf_getlong(int32_t size) {
  unsigned char b[4] = {};
  truncated = false;
  switch (size) {
    case 1:
      if (!read_bytes(b, 1)) break;
      return b[0];
    case 2:
      if (!read_bytes(b, 2)) break;
      return int16_t(uint16_t(b[0] | b[1] << 8));
    case 4:
      if (!read_bytes(b, 4)) break;
      return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                     uint32_t(b[3]) << 24);
    default:
      error("bf_getlong: data size error %d", int(size));
      return 0;
  }
  truncated = true;
  return 0;
}

// Takes bytes up to the closing zero or the end of the data. Bytes beyond kMaxSymbol are still
// consumed, though not kept, so that the next read starts at a record.
symbol* bf_getsym(void) {
  std::string name;
  for (int c = next_byte(); c > 0; c = next_byte())
    if (name.size() < kMaxSymbol) name.push_back(char(c));
  return gensym(name.c_str());
}

int32_t bf_getatom(atom* a) {
  if (!a) return -1;
  if (!g_reader.binary || !g_reader.tf) {
    bug("no text yet");
    bad_record(a);
    return -1;
  }
  const int lead = next_byte();
  // The plain end of the data: -1 without an error line, unlike an end inside a record.
  if (lead < 0) {
    bad_record(a);
    return -1;
  }
  // 57 hex splits into kind 5 and n 7, the number 7; 12 hex into kind 1 and n 2, a number in the
  // two bytes that follow.
  const int kind = lead >> 4;
  const int n = lead & 15;
  int32_t number = -1;
  switch (kind) {
    case 1:
      atom_setlong(a, bf_getlong(n));
      if (truncated) break;
      return 0;
    case 2: {
      if (n != 4) error("unknown floating-point size");
      unsigned char b[4];
      if (!read_bytes(b, 4)) {
        truncated = true;
        break;
      }
      const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                            uint32_t(b[3]) << 24;
      float f;
      std::memcpy(&f, &bits, 4);
      a->type = ATYPE_FLOAT;
      a->value.w_float = f;
      return 0;
    }
    case 5:
      atom_setlong(a, n);
      return 0;
    case 10:
      a->type = ATYPE_SEMICOLON;
      a->value.w_long = 0;
      return 0;
    case 11:
      a->type = ATYPE_COMMA;
      a->value.w_long = 0;
      return 0;
    case 12:
      a->type = ATYPE_DOLLAR;
      a->value.w_long = n;
      return 0;
    case 3:
    case 13:
      number = bf_getlong(n);
      if (truncated) break;
      [[fallthrough]];
    case 7:
    case 9: {
      // The short kinds carry the number in the lead byte itself; for 3 and 13 it has been read
      // above.
      if (kind == 7 || kind == 9) number = n;
      symbol* s = nullptr;
      // The same test as the writer's: a number equal to the count so far is new, and its name
      // comes next. A smaller one is looked up in the table.
      if (number == g_reader.next) {
        s = bf_getsym();
        // New numbers rise by one, so this happens just as the table is full: number 1024 grows it
        // from 1024 to 2048 entries.
        if (size_t(number) >= g_reader.table.size())
          g_reader.table.resize(size_t(number) + 1024, nullptr);
        g_reader.table[size_t(number)] = s;
        ++g_reader.next;
      } else if (number >= 0 && number < g_reader.next) {
        s = g_reader.table[size_t(number)];
      } else {
        // A number no earlier record gave: the file is damaged.
        error("bad symbol number %ld", long(number));
        bad_record(a);
        return -1;
      }
      a->type = (kind == 3 || kind == 7) ? ATYPE_SYMBOL : ATYPE_DOLLSYM;
      a->value.w_sym = s;
      return 0;
    }
    default:
      error("bad file byte %d", lead);
      bad_record(a);
      return -1;
  }
  error("the binary file ends inside a record");
  bad_record(a);
  return -1;
}

// Frees the toolfile, forgets the symbols and gives up the claim. Call it only after a successful
// open, since it releases the claim unconditionally.
void bf_closeread(void) {
  if (g_reader.tf) object_free(g_reader.tf);
  g_reader = BinformReader{};
  binform_release();
}

namespace {

// With a name, the atoms are first offered as a table, and are evaluated with the arguments if
// that is refused. Without one they go straight to evaluation.
void* evaluate(std::vector<atom>& atoms, long argc, atom* argv, const char* name) {
  if (name) {
    char** h = nullptr;
    long n = 0;
    if (atombuf_gethandle(long(atoms.size()), atoms.data(), &h, &n, gensym("table")) == 0)
      return tabfromhandle(h, n);
  }
  return aeval(long(atoms.size()), atoms.data(), argc, argv, nullptr);
}

}  // namespace

void* bf_fastload(const char* name, int16_t path, int32_t binary, long argc, atom* argv) {
  toolfile* tf = toolfile_new(name, path, 0);
  if (!tf) {
    error("%s: can't open, error %d", name ? name : "", int(g_zub_file_error.load()));
    return nullptr;
  }
  toolfile_burp(tf);
  toolfile_seek(tf, 0);
  if (toolfile_check(tf, read_format(tf)) != 0) {
    error("%s: can't open, bad header.", name);
    object_free(tf);
    return nullptr;
  }
  // Up to here each failure has to free tf itself; once start_reader has it, bf_closeread does.
  if (!claim()) {
    error("%s: a file of the binary form is already open", name);
    object_free(tf);
    return nullptr;
  }
  start_reader(tf, binary != 0);
  std::vector<atom> atoms;
  const bool ok = binform_read_all(atoms, true);
  // Closed before the atoms are evaluated, so the claim is free again if the evaluation opens
  // another file of the form.
  bf_closeread();
  if (!ok) {
    error("%s: can't read, out of memory", name);
    return nullptr;
  }
  return evaluate(atoms, argc, argv, name);
}

void* bf_singlefast(char** h, long length, long argc, atom* argv) {
  toolfile* tf = toolfile_fromhandle(h, length);
  if (!tf) return nullptr;
  // A refused format number ends the read: nothing was prepared to read the rest with.
  if (toolfile_check(tf, read_format(tf)) != 0 || !claim()) {
    error("bf_singlefast: can't read, bad header.");
    object_free(tf);
    return nullptr;
  }
  start_reader(tf, true);
  std::vector<atom> atoms;
  const bool ok = binform_read_all(atoms, false);
  bf_closeread();
  if (!ok) return nullptr;
  return evaluate(atoms, argc, argv, nullptr);
}

namespace zub {

int32_t bf_readatoms(const char* bytes, long length, std::vector<atom>& out) {
  out.clear();
  if (!bytes || length < 0) return -1;
  char** h = sysmem_newhandle(length);
  if (!h) return -1;
  if (length > 0) std::memcpy(*h, bytes, size_t(length));
  toolfile* tf = toolfile_fromhandle(h, length);
  int32_t result = -1;
  // Once the open succeeds bf_closeread frees the toolfile; a refused one is still this function's
  // and is freed in the other branch.
  if (tf && bf_openfromtoolfile(tf, 1) == 0) {
    result = binform_read_all(out, false) ? 0 : -1;
    bf_closeread();
  } else if (tf) {
    object_free(tf);
  }
  // Comes after the toolfile made from this handle has been freed on either path.
  sysmem_freehandle(h);
  return result;
}

}  // namespace zub
