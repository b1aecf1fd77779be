/*
 * Keeps a process-wide table that ties file suffixes to four-character types, and works out the
 * type of a file from its suffix, from being a package or folder, or from its first bytes.
 * Built-in rows and header tests go in through the same calls that later additions use, guarded by
 * a reader-writer lock that is not recursive, so code holding it must not call a function that
 * locks again. Type lookup goes from package to folder to suffix; the header tests run when the
 * caller allows sniffing and the suffix is missing, unknown or shared by several types.
 */
#include "kernel/files/filetypes.h"

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/files/filekinds.h"
#include "kernel/files/fileops.h"
#include "kernel/files/fileref.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/files/filehooks.h"
#include "kernel/system/post.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"

namespace {

using zub::fourcc;

// The registry: entries in registration order, entries by lower-cased suffix and by type, and
// the sniffers. Entries and sniffers never move once made.
struct Registry {
  // Guards the members below. Helpers that are handed a Registry& rely on the caller's lock, while
  // those that call registry() themselves take it.
  std::shared_mutex lock;
  bool built = false;
  std::vector<t_fileformat*> entries;
  // Each vector keeps registration order, and its front is the answer when nobody looks inside the
  // file.
  std::unordered_map<std::string, std::vector<t_fileformat*>> by_suffix;
  std::unordered_map<uint32_t, std::vector<t_fileformat*>> by_type;
  std::deque<t_filesniffer> sniffers;
};

// Allocated once and not deleted, so the registry can still be used while other static objects are
// being destroyed at exit.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Copies at most FILEFORMAT_NAME_CHARS - 1 bytes; a text that does not fit gives an empty one.
void filetypes_put(char* out, const char* text, size_t len) {
  // `out` must have room for FILEFORMAT_NAME_CHARS bytes. Callers that prefer a shortened text to
  // an empty one cut `len` before the call.
  if (!out) return;
  if (len >= size_t(FILEFORMAT_NAME_CHARS)) len = 0;
  if (len) std::memcpy(out, text, len);
  out[len] = 0;
}

// The first entry of the suffix; the caller holds the lock.
t_fileformat* first_of(Registry& r, const std::string& lower) {
  // A suffix can be present with an empty vector: fileformat_add makes the vector before it
  // allocates the entry, and leaves it behind if the allocation fails.
  auto it = r.by_suffix.find(lower);
  return it == r.by_suffix.end() || it->second.empty() ? nullptr : it->second.front();
}

// A copy of the first entry of the suffix (any case): false when the suffix is not registered.
bool first_entry(const char* suffix, t_fileformat* out) {
  // The entry is copied out because fileformat_shutdown frees entries; a pointer kept after the
  // lock is released could outlive what it points to.
  if (!suffix) return false;
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> hold(r.lock);
  const t_fileformat* e = first_of(r, zub::ascii_lowercase(suffix));
  if (e) *out = *e;
  return e != nullptr;
}

// True when some entry of the suffix has one of the listed types. The caller holds the lock, and
// `lower` must already be lower-cased, since the map is keyed that way.
bool registered_for(Registry& r, const std::string& lower, const uint32_t* types, int16_t count) {
  auto it = r.by_suffix.find(lower);
  if (it == r.by_suffix.end()) return false;
  for (const t_fileformat* e : it->second)
    for (int16_t i = 0; i < count; ++i)
      if (e->type == types[i]) return true;
  return false;
}

// Printable or white space, as the C library of the original platform classed a byte taken as a
// character code: the ASCII and Latin-1 graphic characters, the blank, the tab and the line and
// page breaks (and NEL), never the locale of the running process.
constexpr bool text_byte(unsigned c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x20 && c <= 0x7E) || c == 0x85 || c >= 0xA0;
}
// Filled at compile time, so testing a byte costs one array access.
struct TextTable {
  bool ok[256];
  constexpr TextTable() : ok() {
    for (unsigned c = 0; c < 256; ++c) ok[c] = text_byte(c);
  }
};
constexpr TextTable kTextTable;

// The old binary form opens with the 32-bit little-endian version 2 or 3, then 0x70 and "zub".
const unsigned char s_fileformat_zubb_header1[8] = {2, 0, 0, 0, 0x70, 'z', 'u', 'b'};
const unsigned char s_fileformat_zubb_header2[8] = {3, 0, 0, 0, 0x70, 'z', 'u', 'b'};

// Stands for "any byte" in a pattern. No byte can equal 0xFFFF, which is why patterns are made of
// 16-bit elements.
constexpr uint16_t kAny = 0xFFFF;
const uint16_t kPatternCollective[] = {'z', 'b', '@', 'c'};
// The four open places cover the chunk size, which differs from file to file. The pattern stops
// after "AIF", so both AIFF and AIFC files match.
const uint16_t kPatternAiff[] = {'F', 'O', 'R', 'M', kAny, kAny, kAny, kAny, 'A', 'I', 'F'};
const uint16_t kPatternNext[] = {'.', 's', 'n', 'd'};
const uint16_t kPatternWave[] = {'R', 'I', 'F', 'F', kAny, kAny, kAny, kAny, 'W', 'A', 'V', 'E'};
const uint16_t kPatternMidi[] = {'M', 'T', 'h', 'd'};
const uint16_t kPatternGif[] = {'G', 'I', 'F'};
// Every JPEG file starts with a start-of-image marker followed by another marker.
const uint16_t kPatternJpeg[] = {0xFF, 0xD8, 0xFF, kAny, kAny, kAny, kAny, kAny, kAny, kAny};
// The first four bytes are the size of the leading atom, so the name "moov" starts at offset 4.
const uint16_t kPatternMovie[] = {kAny, kAny, kAny, kAny, 'm', 'o', 'o', 'v'};

// Without a type list the tests run in this order and the first to pass wins, so the order is part
// of the result. Each length equals the element count of its pattern array, as the pattern test
// reads that many elements: 11 for AIFF is 4 letters, 4 open places and 3 letters.
void install_builtin_sniffers() {
  auto pattern = [](const uint16_t* p) { return const_cast<uint16_t*>(p); };
  fileformat_installsniffer(fourcc("TEXT"), zub::fileformat_test_text, 16, nullptr);
  fileformat_installsniffer(fourcc("zubb"), zub::fileformat_test_oldbinary, 16, nullptr);
  fileformat_installsniffer(fourcc("zb@c"), zub::fileformat_test_pattern, 4,
                            pattern(kPatternCollective));
  fileformat_installsniffer(fourcc("AIFF"), zub::fileformat_test_pattern, 11, pattern(kPatternAiff));
  fileformat_installsniffer(fourcc("NxTS"), zub::fileformat_test_pattern, 4, pattern(kPatternNext));
  fileformat_installsniffer(fourcc("WAVE"), zub::fileformat_test_pattern, 12, pattern(kPatternWave));
  fileformat_installsniffer(fourcc("Midi"), zub::fileformat_test_pattern, 4, pattern(kPatternMidi));
  fileformat_installsniffer(fourcc("GIFf"), zub::fileformat_test_pattern, 3, pattern(kPatternGif));
  fileformat_installsniffer(fourcc("JPEG"), zub::fileformat_test_pattern, 10, pattern(kPatternJpeg));
  fileformat_installsniffer(fourcc("MooV"), zub::fileformat_test_pattern, 8, pattern(kPatternMovie));
}

struct Builtin {
  const char* suffix;
  const char* type;
  int32_t flags;
  const char* description;
  const char* kind;
};

// Row order matters where a suffix occurs twice. For ".pat" and ".help" the "zubb" row comes
// first, so that is the type given without sniffing, and the "TEXT" row makes the suffix
// ambiguous.
const Builtin kBuiltins[] = {
    {".txt", "TEXT", 0, "", "textfile"},
    {".zbo", "iLaX", 0, "", "object"},
    {".app", "APPL", 0, "Application", "application"},
    {".pat", "zubb", 0, "", "patcher"},
    {".zbb", "zubb", 0, "", "patcher"},
    {".pat", "TEXT", 0, "", "patcher"},
    {".zbf", "zb@c", 0, "Collective", "collective"},
    {".help", "zubb", FILEFORMAT_KEEPSUFFIX, "", "helpfile"},
    {".help", "TEXT", FILEFORMAT_KEEPSUFFIX, "", "helpfile"},
    {".zubpat", "JSON", 0, "Zub 5 patcher", "patcher"},
    {".zubhelp", "JSON", FILEFORMAT_KEEPSUFFIX, "Zub 5 help file", "helpfile"},
    {".strings", "TEXT", 0, "", "stringsfile"},
    {".azbd", "azbd", 0, "Zub for Dezi device", "zubforlive"},
    {".zubsnap", "zb@s", 0, "Zub Snapshot", "zubsnapshot"},
};

void init_registry() {
  Registry& r = registry();
  {
    std::unique_lock<std::shared_mutex> hold(r.lock);
    if (r.built) return;
    // Set before the table is filled, and the lock is released right after. fileformat_add and
    // fileformat_installsniffer call ensure_built and then take the lock themselves: with the mark
    // still false they would come back here, and with the lock still held they would deadlock.
    r.built = true;
  }
  int row = 0;
  for (const Builtin& b : kBuiltins) {
    fileformat_add(gensym(b.suffix), gensym(b.type), b.flags, gensym(b.description),
                   gensym(b.kind));
    // Runs after the ".app" row, by which time the ".zbo" row has already passed the kind "object"
    // to filekind_add.
    if (++row == 3) filekind_iconfileforname(gensym("object"), gensym("object_icon.png"));
  }
  install_builtin_sniffers();
}

void ensure_built() {
  if (!zub::fileformat_built()) fileformat_init();
}

// One sniffing run over a file or over bytes in memory.
class SniffRun {
 public:
  SniffRun(const char* name, int16_t path) : name_(name), path_(path) {}
  SniffRun(const void* data, long size) {
    // At most the header buffer is copied, while filesize_ keeps the full size for the tests. A
    // size of zero or less gives an empty header.
    size_t n = size > 0 ? std::min<size_t>(size_t(size), sizeof header_) : 0;
    if (n) std::memcpy(header_, data, n);
    read_ = n;
    filesize_ = size > 0 ? size : 0;
    memory_ = true;
  }
  ~SniffRun() {
    if (file_) sysfile_close(file_);
  }
  SniffRun(const SniffRun&) = delete;
  SniffRun& operator=(const SniffRun&) = delete;

  // Runs one sniffer: true when it passed; `failed` when the file cannot be read.
  bool run(const t_filesniffer& s) {
    // The header is shared by the tests of one run and only grows. If a 4-byte test runs first and
    // a 12-byte one second, the second reads just bytes 4 to 11; a later 4-byte test reads nothing
    // and is still shown 4 bytes.
    size_t want = std::min<size_t>(s.length, sizeof header_);
    if (!memory_) {
      if (!opened_) {
        // Marked before the attempt, so a file that cannot be opened is tried once and not again
        // for each sniffer.
        opened_ = true;
        if (path_opensysfile(name_, path_, &file_, 1) != 0 || !file_) {
          file_ = nullptr;
          failed_ = true;
        } else {
          sysfile_geteof_64(file_, &filesize_);
        }
      }
      if (failed_) return false;
      // Read what this sniffer wants beyond what was read, as far as the file goes.
      size_t reach = std::min<size_t>(want, size_t(std::max<int64_t>(filesize_, 0)));
      if (reach > read_) {
        int32_t n = int32_t(reach - read_);
        if (sysfile_setpos_64(file_, SYSFILE_FROMSTART, int64_t(read_)) == 0) {
          sysfile_read(file_, &n, header_ + read_);
          if (n > 0) read_ += size_t(n);
        }
      }
    }
    // A test sees no more than it asked for, even when an earlier one read further, and fewer
    // bytes when the file is shorter: a 10-byte file gives a 16-byte test a count of 10. For bytes
    // in memory, file_ is null here.
    long count = long(std::min(read_, want));
    return s.test(file_, header_, 0, count, filesize_, s.pattern) != 0;
  }
  bool failed() const { return failed_; }

 private:
  const char* name_ = nullptr;
  int16_t path_ = 0;
  sysfile_handle* file_ = nullptr;
  bool opened_ = false;
  bool failed_ = false;
  bool memory_ = false;
  unsigned char header_[FILEFORMAT_SNIFF_BYTES] = {};
  size_t read_ = 0;
  int64_t filesize_ = 0;
};

// The sniffers that apply, in the order they run: without a type list all of them once; with
// one, for each listed type the sniffers of that type.
std::vector<t_filesniffer> applicable(const uint32_t* types, int16_t count) {
  // Copies are returned so that the lock is free while the tests open and read files. With a list,
  // its order outranks registration order: for "GIFf" then "TEXT", the GIF test runs first
  // although the text test was installed before it.
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> hold(r.lock);
  std::vector<t_filesniffer> out;
  if (!types || count < 1) {
    out.assign(r.sniffers.begin(), r.sniffers.end());
    return out;
  }
  for (int16_t i = 0; i < count; ++i)
    for (const t_filesniffer& s : r.sniffers)
      if (s.type == types[i]) out.push_back(s);
  return out;
}

// Gives the type of the first test that passes. When none does, *type is left as it was.
int16_t sniff_with(SniffRun& run, uint32_t* type, const uint32_t* types, int16_t count) {
  for (const t_filesniffer& s : applicable(types, count)) {
    if (run.run(s)) {
      if (type) *type = s.type;
      return 1;
    }
    // No later test could read the file either, so the run ends here.
    if (run.failed()) return 0;
  }
  return 0;
}

}  // namespace

// Packs the first four characters, the first in the highest byte, and pads short names with
// spaces: "GIF" becomes 0x47494620. Characters past the fourth are ignored, and a null symbol
// gives four spaces.
void fileformat_symtofiletype(symbol* s, uint32_t* code) {
  if (!code) return;
  const char* text = s && s->name ? s->name : "";
  char four[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && text[i]; ++i) four[i] = text[i];
  *code = uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
          uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}

// Undoes the padding of fileformat_symtofiletype, so the code of "GIF " gives the symbol "GIF". A
// code of 0 gives the empty symbol, because its first byte ends the text.
symbol* fileformat_filetypetosym(uint32_t code, symbol** s) {
  char text[5];
  fileformat_typetostring(code, text);
  int n = 4;
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = 0;
  symbol* out = gensym(text);
  if (s) *s = out;
  return out;
}

// `buffer` needs five bytes: four characters, highest byte first, and the closing zero.
void fileformat_typetostring(uint32_t code, char* buffer) {
  if (!buffer) return;
  buffer[0] = char(code >> 24);
  buffer[1] = char(code >> 16);
  buffer[2] = char(code >> 8);
  buffer[3] = char(code);
  buffer[4] = 0;
}

// Calling this again while the registry is built does nothing.
void fileformat_init(void) { init_registry(); }

// Sniffers stay installed. A later fileformat_init finds their types taken and does not add them
// twice.
void fileformat_shutdown(void) {
  Registry& r = registry();
  std::vector<t_fileformat*> gone;
  {
    // The maps hold pointers to the same entries as the list, so all three are emptied in one
    // locked step before anything is freed.
    std::unique_lock<std::shared_mutex> hold(r.lock);
    gone.swap(r.entries);
    r.by_suffix.clear();
    r.by_type.clear();
    r.built = false;
  }
  for (t_fileformat* e : gone) sysmem_freeptr(e);
}

void fileformat_add(symbol* suffix, symbol* type, int32_t flags, symbol* description,
                    symbol* kind) {
  // Lets callers add formats without initialising first. While the built-in rows go in, the
  // registry already counts as built and this returns at once.
  ensure_built();
  if (!suffix || !suffix->name || !type) return;
  uint32_t code = 0;
  fileformat_symtofiletype(type, &code);
  symbol* empty = gensym("");
  if (!description) description = empty;
  std::string lower = zub::ascii_lowercase(suffix->name);
  Registry& r = registry();
  {
    std::unique_lock<std::shared_mutex> hold(r.lock);
    std::vector<t_fileformat*>& same = r.by_suffix[lower];
    t_fileformat* existing = nullptr;
    for (t_fileformat* e : same)
      if (e->type == code) existing = e;
    if (existing) {
      // Adding the same suffix and type again changes the description alone; the flags and the
      // place in the order stay as first registered.
      existing->description = description;
    } else {
      auto* e = static_cast<t_fileformat*>(sysmem_newptrclear(sizeof(t_fileformat)));
      if (!e) return;
      e->suffix = suffix;
      e->type = code;
      e->flags = flags;
      e->description = description;
      r.entries.push_back(e);
      same.push_back(e);
      r.by_type[code].push_back(e);
    }
    // All entries of the suffix are marked, the earlier ones too. After the first ".pat" row its
    // entry is unambiguous; the second row sets the mark on both.
    if (same.size() >= 2)
      for (t_fileformat* e : same) e->ambiguous = 1;
  }
  // Done after the lock is released, and also when the entry already existed, so adding a known
  // format again can still give it a kind.
  if (kind && kind != empty) filekind_add(kind, suffix, type);
}

// `pattern` is stored as a pointer and handed to the test on each run, so it must live as long as
// the sniffer and hold at least `length` elements when the pattern test is used.
void fileformat_installsniffer(uint32_t type, fileformat_sniffer test, uint32_t length,
                               void* pattern) {
  ensure_built();
  if (!test) return;
  // SniffRun keeps a header of this many bytes, so a longer test could not be given what it asks
  // for.
  if (length > uint32_t(FILEFORMAT_SNIFF_BYTES)) {
    error("fileformat: a header test looks at %d bytes at most", int(FILEFORMAT_SNIFF_BYTES));
    return;
  }
  Registry& r = registry();
  std::unique_lock<std::shared_mutex> hold(r.lock);
  // One sniffer per type: the first stays, and a later one is dropped without a message.
  for (const t_filesniffer& s : r.sniffers)
    if (s.type == type) return;
  r.sniffers.push_back(t_filesniffer{type, length, test, pattern});
}

// The first atom names the type and the rest describe one byte each. The atoms Midi M T h d make a
// 4-element pattern for the type "Midi".
void fileformat_definesniffer(long argc, atom* argv) {
  if (argc < 1 || !argv) return;
  if (argv[0].type != ATYPE_SYMBOL) {
    error("definesniffer: the file type must be a symbol");
    return;
  }
  long entries = argc - 1;
  if (entries > FILEFORMAT_SNIFF_BYTES) {
    error("definesniffer: a pattern holds %d bytes at most", int(FILEFORMAT_SNIFF_BYTES));
    return;
  }
  uint32_t type = 0;
  fileformat_symtofiletype(argv[0].value.w_sym, &type);
  // The pattern lives as long as the sniffer, which is never dropped.
  auto* pattern = static_cast<uint16_t*>(sysmem_newptrclear(intptr_t(sizeof(uint16_t)) * (entries + 1)));
  if (!pattern) return;
  for (long i = 0; i < entries; ++i) {
    const atom& a = argv[i + 1];
    if (a.type == ATYPE_LONG) {
      // 255 matches the byte 0xFF and 65535 equals kAny, so it matches any byte. Values from 256
      // to 65534 match none.
      pattern[i] = uint16_t(a.value.w_long & 0xFFFF);
    } else if (a.type == ATYPE_SYMBOL && a.value.w_sym && a.value.w_sym->name) {
      const char* s = a.value.w_sym->name;
      // Apart from "*", a symbol counts by its first character alone. An empty symbol gives 0,
      // which matches a zero byte.
      pattern[i] = std::strcmp(s, "*") == 0 ? kAny : uint16_t(static_cast<unsigned char>(s[0]));
    } else {
      pattern[i] = kAny;
    }
  }
  size_t before;
  {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    before = r.sniffers.size();
  }
  fileformat_installsniffer(type, zub::fileformat_test_pattern, uint32_t(entries), pattern);
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> hold(r.lock);
  if (r.sniffers.size() == before) sysmem_freeptr(pattern);  // the type had a sniffer already
}

void fileformat_printlist(void) {
  struct Line {
    symbol* suffix;
    uint32_t type;
    int32_t flags;
    int16_t ambiguous;
  };
  // The rows are copied first so that printing happens without the lock and does not hold up a
  // thread waiting to add a format.
  std::vector<Line> lines;
  {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    for (const t_fileformat* e : r.entries)
      lines.push_back(Line{e->suffix, e->type, e->flags, e->ambiguous});
  }
  for (const Line& l : lines) {
    char four[5];
    fileformat_typetostring(l.type, four);
    post("%s -> %s, flags %ld, ambiguous %d", l.suffix->name, four, long(l.flags), int(l.ambiguous));
  }
}

// The suffix keeps its dot and its case: "drum.WAV" gives ".WAV", and a name without a dot gives
// an empty text. A leading dot counts, so ".txt" gives ".txt".
void fileformat_suffix(const char* name, char* out) {
  if (!out) return;
  out[0] = 0;
  if (!name) return;
  const char* dot = std::strrchr(name, '.');
  if (dot) filetypes_put(out, dot, std::strlen(dot));
}

// Gives the text from the last dot but one: "song.a.xml" gives ".a.xml". With fewer than two dots
// the result is empty.
void fileformat_suffix2(const char* name, char* out) {
  if (!out) return;
  out[0] = 0;
  if (!name) return;
  const char* last = std::strrchr(name, '.');
  if (!last) return;
  for (const char* p = last; p > name;) {
    --p;
    if (*p == '.') {
      filetypes_put(out, p, std::strlen(p));
      return;
    }
  }
}

void fileformat_divide(const char* name, char* suffixout, char* baseout) {
  if (suffixout) suffixout[0] = 0;
  if (baseout) baseout[0] = 0;
  if (!name) return;
  const char* dot = std::strrchr(name, '.');
  size_t len = std::strlen(name);
  // A name whose only dot is its first character is all base here, unlike in fileformat_suffix:
  // ".profile" gives the base ".profile" and no suffix.
  if (!dot || dot == name) {
    filetypes_put(baseout, name, std::min<size_t>(len, FILEFORMAT_NAME_CHARS - 1));
    return;
  }
  filetypes_put(suffixout, dot, std::strlen(dot));
  // The base is cut to fit, while a suffix that is too long comes out empty.
  filetypes_put(baseout, name, std::min<size_t>(size_t(dot - name), FILEFORMAT_NAME_CHARS - 1));
}

// Gives the suffix of `name`, in the case it was written, if it is registered for one of the
// types; otherwise `out` is empty. fileformat_stripsuffixnosub relies on its length to know how
// much to cut.
void fileformat_typesuffix(const char* name, char* out, const uint32_t* types, int16_t count) {
  if (!out) return;
  out[0] = 0;
  if (!name || !types || count < 1) return;
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(name, suffix);
  if (!suffix[0]) return;
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> hold(r.lock);
  std::string lower = zub::ascii_lowercase(suffix);
  if (!registered_for(r, lower, types, count)) return;
  // For ".xml" the longer double suffix is preferred when it is registered for one of the types
  // too, so that both parts are taken together.
  if (lower == ".xml") {
    char two[FILEFORMAT_NAME_CHARS];
    fileformat_suffix2(name, two);
    if (two[0] && registered_for(r, zub::ascii_lowercase(two), types, count)) {
      filetypes_put(out, two, std::strlen(two));
      return;
    }
  }
  filetypes_put(out, suffix, std::strlen(suffix));
}

// Shortens `name` in place. With the type "JSON", "osc.zubpat" has 10 characters and its suffix 7,
// so the name ends at index 3 and becomes "osc". "osc.zubhelp" stays whole unless ignoreflags is
// set, because its entry carries FILEFORMAT_KEEPSUFFIX.
void fileformat_stripsuffixnosub(char* name, const uint32_t* types, int16_t count,
                                 int16_t ignoreflags) {
  if (!name) return;
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_typesuffix(name, suffix, types, count);
  size_t slen = std::strlen(suffix);
  if (!slen) return;
  if (!ignoreflags) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    // The flags come from the first entry of the suffix, whichever of the listed types matched.
    const t_fileformat* e = first_of(r, zub::ascii_lowercase(suffix));
    if (e && (e->flags & FILEFORMAT_KEEPSUFFIX)) return;
  }
  size_t len = std::strlen(name);
  if (slen <= len) name[len - slen] = 0;
}

void fileformat_stripsuffix(char* name, const uint32_t* types, int16_t count) {
  fileformat_stripsuffixnosub(name, types, count, 0);
}

// The result says that the name has a suffix, not that the suffix is known: an unregistered one
// returns 1 with *type 0. When the result is 0, *type is untouched.
int16_t fileformat_type(const char* name, uint32_t* type) {
  if (!zub::fileformat_built() || !name) return 0;
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(name, suffix);
  if (!suffix[0]) return 0;
  t_fileformat e{};
  bool found = first_entry(suffix, &e);
  if (type) *type = found ? e.type : 0;
  return 1;
}

uint32_t fileformat_suffixtotype(symbol* suffix) {
  t_fileformat e{};
  return suffix && first_entry(suffix->name, &e) ? e.type : 0;
}

symbol* fileformat_suffixtodesc(symbol* suffix) {
  t_fileformat e{};
  return suffix && first_entry(suffix->name, &e) ? e.description : nullptr;
}

// An unregistered suffix gives 0, the same as one that must be kept.
int16_t fileformat_subok(symbol* suffix) {
  t_fileformat e{};
  return suffix && first_entry(suffix->name, &e) && !(e.flags & FILEFORMAT_KEEPSUFFIX) ? 1 : 0;
}

int32_t fileformat_getflags(const char* name) {
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(name, suffix);
  t_fileformat e{};
  return suffix[0] && first_entry(suffix, &e) ? e.flags : 0;
}

// Results come in registration order; among the built-in rows "TEXT" gives ".txt", ".pat", ".help"
// and ".strings". Arrays that are passed need room for FILEFORMAT_MOST_SUFFIXES_A_TYPE symbols,
// and either may be null.
void fileformat_typetosuffix_description(uint32_t type, symbol** suffixes,
                                         symbol** descriptions, int16_t* count) {
  int16_t n = 0;
  Registry& r = registry();
  {
    std::shared_lock<std::shared_mutex> hold(r.lock);
    auto it = r.by_type.find(type);
    if (it != r.by_type.end()) {
      for (const t_fileformat* e : it->second) {
        if (n >= FILEFORMAT_MOST_SUFFIXES_A_TYPE) break;
        if (suffixes) suffixes[n] = e->suffix;
        if (descriptions) descriptions[n] = e->description;
        ++n;
      }
    }
  }
  if (count) *count = n;
}

void fileformat_typetosuffix(uint32_t type, symbol** suffixes, int16_t* count) {
  fileformat_typetosuffix_description(type, suffixes, nullptr, count);
}

void fileformat_typetofirstsuffix(uint32_t type, symbol** suffix) {
  if (!suffix) return;
  // A type without entries gives the empty symbol, not null.
  symbol* found = gensym("");
  Registry& r = registry();
  {
    std::shared_lock<std::shared_mutex> hold(r.lock);
    auto it = r.by_type.find(type);
    if (it != r.by_type.end() && !it->second.empty()) found = it->second.front()->suffix;
  }
  *suffix = found;
}

// Unlike a plain suffix lookup, this accepts any registered pairing: "a.PAT" could be "TEXT"
// although ".pat" gives "zubb" first. A name without a suffix could be anything, so it gives 1.
int16_t fileformat_suffixcouldmap(const char* name, uint32_t type) {
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(name, suffix);
  if (!suffix[0]) return 1;
  std::string lower = zub::ascii_lowercase(suffix);
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> hold(r.lock);
  auto it = r.by_type.find(type);
  if (it == r.by_type.end()) return 0;
  for (const t_fileformat* e : it->second)
    if (zub::ascii_lowercase(e->suffix->name) == lower) return 1;
  return 0;
}

int16_t fileformat_filetype(const char* name, int16_t path, uint32_t* type, const uint32_t* types,
                            int16_t count, int16_t sniff) {
  return fileformat_filetype_foldertest(name, path, type, types, count, sniff, 1);
}

int16_t fileformat_filetype_foldertest(const char* name, int16_t path, uint32_t* type,
                                       const uint32_t* types, int16_t count, int16_t sniff,
                                       int16_t foldertest) {
  if (!zub::fileformat_built() || !name) return 0;
  char suffix[FILEFORMAT_NAME_CHARS];
  uint32_t platform_type = 0;
  if (foldertest) {
    // Asked before the folder test, because a package is a folder too and would otherwise be
    // reported as FOLDER_TYPE. Sniffing is then turned off, as a folder has no bytes to read.
    if (fileformat_ispkg(name, path, suffix, &platform_type)) {
      sniff = 0;
    } else if (path_namesfolder(path, name, 0)) {
      if (type) *type = FOLDER_TYPE;
      return 1;
    } else {
      fileformat_suffix(name, suffix);
    }
  } else {
    fileformat_suffix(name, suffix);
  }
  if (!suffix[0]) return sniff ? fileformat_sniff(name, path, type, types, count) : 0;
  t_fileformat* entry = nullptr;
  uint32_t first_type = 0;
  bool ambiguous = false;
  {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    entry = first_of(r, zub::ascii_lowercase(suffix));
    if (entry) {
      first_type = entry->type;
      ambiguous = entry->ambiguous != 0;
    }
  }
  if (entry) {
    // A shared suffix is settled by content. "a.pat" opening with the bytes 2, 0, 0, 0, 0x70 is
    // "zubb", and one opening with plain text is "TEXT". If no test passes or the file cannot be
    // read, the first registered type stands.
    uint32_t found = first_type;
    if (sniff && ambiguous && !fileformat_sniffambiguous(name, path, entry, &found))
      found = first_type;
    if (type) *type = found;
    return 1;
  }
  if (sniff) return fileformat_sniff(name, path, type, types, count);
  // An unknown suffix without sniffing still returns 1, with type 0, so callers must look at the
  // type as well as the result.
  if (type) *type = platform_type;
  return 1;
}

int16_t getfiletype(const char* name, int16_t path, uint32_t* type) {
  // Positive ids go to the hook, since item_in_folder finds nothing for them. For the others the 1
  // or 0 of fileformat_filetype turns into 0 for success and -1 for failure.
  if (path > 0) return zub::hook_xpcoll_getfiletype(name, path, type);
  return fileformat_filetype(name, path, type, nullptr, 0, 0) ? 0 : -1;
}

int16_t fileformat_sniff(const char* name, int16_t path, uint32_t* type, const uint32_t* types,
                         int16_t count) {
  if (!name) return 0;
  SniffRun run(name, path);
  return sniff_with(run, type, types, count);
}

int16_t fileformat_sniffdata(const void* data, long size, uint32_t* type, const uint32_t* types,
                             int16_t count) {
  // Null data is accepted when the size is zero or less, and is then tested as an empty header.
  if (!data && size > 0) return 0;
  SniffRun run(data, size);
  return sniff_with(run, type, types, count);
}

int16_t fileformat_sniffambiguous(const char* name, int16_t path, t_fileformat* entry,
                                  uint32_t* type) {
  if (!entry || !entry->suffix) return 0;
  // The types are copied so that the lock is released before fileformat_sniff, which takes it
  // again. Their registration order becomes the order of the tests.
  uint32_t candidates[FILEFORMAT_MOST_TYPES_A_SUFFIX];
  int16_t n = 0;
  {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    auto it = r.by_suffix.find(zub::ascii_lowercase(entry->suffix->name));
    if (it == r.by_suffix.end()) return 0;
    for (const t_fileformat* e : it->second) {
      if (n >= FILEFORMAT_MOST_TYPES_A_SUFFIX) break;
      candidates[n++] = e->type;
    }
  }
  return fileformat_sniff(name, path, type, candidates, n);
}

// A folder is a package when its suffix is registered first as "iLaX" or "APPL", or when it holds
// the file Contents/Info.plist. The extension is given without its dot and stays empty for a
// package that has none; *type is set to 0 in either case.
int16_t fileformat_ispackage(const zub::platform::ItemRef* ref, char* extension, uint32_t* type) {
  if (extension) extension[0] = 0;
  if (type) *type = 0;
  if (!ref || !ref->valid()) return 0;
  zub::platform::ItemRef item;
  if (zub::platform::ref_resolve(*ref, &item, nullptr) != 0 || !item.is_dir()) return 0;
  const char* leaf = zub::platform::leaf_name(item);
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(leaf, suffix);
  bool package = false;
  if (suffix[0]) {
    uint32_t t = fileformat_suffixtotype(gensym(suffix));
    package = t == fourcc("iLaX") || t == fourcc("APPL");
  }
  if (!package) {
    // Tried when the suffix did not decide, so a folder with an unregistered suffix or none can
    // still be a package.
    std::string plist = zub::platform::full_path(item) + "/Contents/Info.plist";
    zub::platform::ItemInfo info;
    package = zub::platform::stat_at(AT_FDCWD, plist.c_str(), true, &info) == 0 && info.is_file();
  }
  if (package && extension && suffix[0]) filetypes_put(extension, suffix + 1, std::strlen(suffix + 1));
  return package ? 1 : 0;
}

// Resolves the name within the folder and gives the suffix in the form the registry uses, putting
// back the dot that fileformat_ispackage leaves off: "app" becomes ".app".
int16_t fileformat_ispkg(const char* name, int16_t path, char* suffix, uint32_t* type) {
  if (suffix) suffix[0] = 0;
  if (type) *type = 0;
  zub::platform::ItemRef item;
  if (!zub::item_in_folder(path, name, true, &item)) return 0;
  char extension[FILEFORMAT_NAME_CHARS];
  if (!fileformat_ispackage(&item, extension, type)) return 0;
  if (suffix && extension[0]) {
    suffix[0] = '.';
    filetypes_put(suffix + 1, extension, std::min<size_t>(std::strlen(extension), FILEFORMAT_NAME_CHARS - 2));
  }
  return 1;
}

// Turns mask bits into a type list. The order of the additions matters when the list is used for
// sniffing, where earlier types are tested first: mask 3 gives "iLaX" and then the eight types of
// bit 1, nine in all.
void typelist_make(uint32_t* types, long mask, int16_t* count) {
  int16_t n = 0;
  auto add = [&](uint32_t code) {
    // The counter advances even when nothing is stored, so passing null types yields just the
    // count.
    if (types && n < TYPELIST_MOST) types[n] = code;
    ++n;
  };
  if (mask & 2) add(fourcc("iLaX"));
  if (mask & 1) {
    for (uint32_t code : {fourcc("JSON"), fourcc("zubb"), fourcc("TEXT"), fourcc("SlvX"),
                          fourcc("mPrj"), fourcc("mZip"), fourcc("mLsn"), fourcc("mPak")})
      add(code);
  }
  if (mask & 4) add(fourcc("zb@c"));
  if (mask & 8) add(fourcc("azbd"));
  if (mask & 16) add(fourcc("zb@s"));
  if (mask & 32) {
    add(fourcc("sDSP"));
    add(fourcc("sKYV"));
  }
  if (mask & 64) add(fourcc("dUda"));
  if (count) *count = n;
}

int16_t typelist_included(uint32_t type, const uint32_t* types, int16_t count) {
  // An empty list means no restriction, as it does when sniffers are chosen.
  if (count < 1 || !types) return 1;
  for (int16_t i = 0; i < count; ++i)
    if (types[i] == type) return 1;
  return 0;
}

namespace zub {

// Reads suffix, type, flags, description and kind in that order. The first two must be symbols;
// missing flags count as 0, and an empty kind means that no file kind is registered.
void fileformat_message(long argc, atom* argv) {
  if (argc < 2 || !argv || argv[0].type != ATYPE_SYMBOL || argv[1].type != ATYPE_SYMBOL) return;
  symbol* empty = gensym("");
  int32_t flags = argc > 2 ? int32_t(atom_getlong(&argv[2])) : 0;
  symbol* description = argc > 3 ? atom_getsym(&argv[3]) : empty;
  symbol* kind = argc > 4 ? atom_getsym(&argv[4]) : empty;
  fileformat_add(argv[0].value.w_sym, argv[1].value.w_sym, flags, description, kind);
}

bool fileformat_built() {
  Registry& r = registry();
  // Takes the lock, so it must not be called by code that already holds it.
  std::shared_lock<std::shared_mutex> hold(r.lock);
  return r.built;
}

// One byte outside the table rejects the header. With no bytes at all the loop does not run and
// the test passes.
long fileformat_test_text(sysfile_handle*, const unsigned char* header, long, long count, int64_t,
                          void*) {
  for (long i = 0; i < count; ++i)
    if (!kTextTable.ok[header[i]]) return 0;
  return 1;
}

long fileformat_test_oldbinary(sysfile_handle*, const unsigned char* header, long, long count,
                               int64_t, void*) {
  // Five bytes are compared, the version and the 0x70 after it, so a shorter header cannot match.
  if (count < 5) return 0;
  return std::memcmp(header, s_fileformat_zubb_header1, 5) == 0 ||
         std::memcmp(header, s_fileformat_zubb_header2, 5) == 0;
}

long fileformat_test_pattern(sysfile_handle*, const unsigned char* header, long, long count,
                             int64_t, void* pattern) {
  // `count` decides how many elements are read, and the pattern carries no length of its own, so
  // it must be at least as long as the length its sniffer was installed with.
  const auto* p = static_cast<const uint16_t*>(pattern);
  if (!p) return count <= 0;
  for (long i = 0; i < count; ++i)
    if (p[i] != kAny && p[i] != header[i]) return 0;
  return 1;
}

}  // namespace zub
