// The file-type registry. Every file is classified by a four-character type code (the first
// character in the high byte: 'TEXT' is 0x54455854). The registry maps name suffixes to types,
// descriptions and flags, maps types back to their suffixes, and decides the type of a file on
// disk from its suffix, from whether it is a folder or a package, and, where the suffix is
// missing, unknown or shared by several types, from its first bytes through a list of header
// tests ("sniffers"). Type lists, small arrays of type codes that filter searches, live here too.
//
// There are no type or creator codes on Linux: a file's type comes from its name and its bytes
// alone, and the platform's own file type is always 0.
//
// The registry is built at start-up and grows through the program object's "fileformat" and
// "definesniffer" messages; look-ups may come from any thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "platform/folderref.h"

struct sysfile_handle;

namespace zub {
// The type code of four characters.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}
}  // namespace zub

constexpr uint32_t FOLDER_TYPE = zub::fourcc("fold");

// Entry flags.
enum : int32_t {
  FILEFORMAT_KEEPSUFFIX = 1,  // the suffix belongs to the document's name: never stripped
  FILEFORMAT_IMAGE = 2,       // an image file that the drawing layer reads itself
};

// Bounds: the header bytes a sniffing run reads, the types of one suffix that ambiguity
// sniffing considers, the suffixes of one type that the listing calls give, the size of the
// name buffers of the name helpers, and the codes typelist_make can give.
constexpr int32_t FILEFORMAT_SNIFF_BYTES = 256;
constexpr int32_t FILEFORMAT_MOST_TYPES_A_SUFFIX = 16;
constexpr int32_t FILEFORMAT_MOST_SUFFIXES_A_TYPE = 64;
constexpr int32_t FILEFORMAT_NAME_CHARS = 256;
constexpr int32_t TYPELIST_MOST = 15;

// One registered (suffix, type) pair.
struct t_fileformat {
  symbol* suffix;  // dot included; compared without regard to case
  uint32_t type;
  int32_t flags;
  symbol* description;  // the empty symbol when none was given
  int16_t ambiguous;    // the suffix is registered for two or more types
};

// A header test: (file or null, header bytes, 0, bytes to examine, file size, pattern) →
// non-zero when the header passes.
typedef long (*fileformat_sniffer)(sysfile_handle* file, const unsigned char* header,
                                   long offset, long count, int64_t filesize, void* pattern);

struct t_filesniffer {
  uint32_t type;
  uint32_t length;  // header bytes the test looks at (at most FILEFORMAT_SNIFF_BYTES)
  fileformat_sniffer test;
  void* pattern;
};

// Conversions of type codes.
ZUB_API void fileformat_symtofiletype(symbol* s, uint32_t* code);
ZUB_API symbol* fileformat_filetypetosym(uint32_t code, symbol** s);
ZUB_API void fileformat_typetostring(uint32_t code, char* buffer);

// Start-up (also reached by the first registration) and shutdown (the entries go; the sniffers
// stay).
ZUB_API void fileformat_init(void);
ZUB_API void fileformat_shutdown(void);

// Registers a suffix for a type (a second registration of the pair replaces the description);
// a non-empty kind files the pair under that file kind.
ZUB_API void fileformat_add(symbol* suffix, symbol* type, int32_t flags, symbol* description,
                            symbol* kind);
// Adds a header test for a type; the first test of a type wins.
ZUB_API void fileformat_installsniffer(uint32_t type, fileformat_sniffer test, uint32_t length,
                                       void* pattern);
// The program object's "definesniffer": a type symbol and one pattern entry an atom.
ZUB_API void fileformat_definesniffer(long argc, atom* argv);
// The program object's "formats": one console line an entry.
ZUB_API void fileformat_printlist(void);

// Name helpers; every buffer holds FILEFORMAT_NAME_CHARS bytes.
ZUB_API void fileformat_suffix(const char* name, char* out);
ZUB_API void fileformat_suffix2(const char* name, char* out);
ZUB_API void fileformat_divide(const char* name, char* suffixout, char* baseout);
ZUB_API void fileformat_typesuffix(const char* name, char* out, const uint32_t* types,
                                   int16_t count);
ZUB_API void fileformat_stripsuffixnosub(char* name, const uint32_t* types, int16_t count,
                                         int16_t ignoreflags);
ZUB_API void fileformat_stripsuffix(char* name, const uint32_t* types, int16_t count);

// Queries by suffix or type: the first entry in registration order answers.
ZUB_API int16_t fileformat_type(const char* name, uint32_t* type);
ZUB_API uint32_t fileformat_suffixtotype(symbol* suffix);
ZUB_API symbol* fileformat_suffixtodesc(symbol* suffix);
ZUB_API int16_t fileformat_subok(symbol* suffix);
ZUB_API int32_t fileformat_getflags(const char* name);
// The type's suffixes (and descriptions) in registration order; the arrays hold
// FILEFORMAT_MOST_SUFFIXES_A_TYPE symbols.
ZUB_API void fileformat_typetosuffix_description(uint32_t type, symbol** suffixes,
                                                 symbol** descriptions, int16_t* count);
ZUB_API void fileformat_typetosuffix(uint32_t type, symbol** suffixes, int16_t* count);
ZUB_API void fileformat_typetofirstsuffix(uint32_t type, symbol** suffix);
ZUB_API int16_t fileformat_suffixcouldmap(const char* name, uint32_t type);

// The type of a file on disk: 1 when a type was given, 0 otherwise.
ZUB_API int16_t fileformat_filetype(const char* name, int16_t path, uint32_t* type,
                                    const uint32_t* types, int16_t count, int16_t sniff);
ZUB_API int16_t fileformat_filetype_foldertest(const char* name, int16_t path, uint32_t* type,
                                               const uint32_t* types, int16_t count,
                                               int16_t sniff, int16_t foldertest);
// 0 and the type, or non-zero; positive path ids ask the collective.
ZUB_API int16_t getfiletype(const char* name, int16_t path, uint32_t* type);

// Sniffing: 1 and the type when a sniffer passed.
ZUB_API int16_t fileformat_sniff(const char* name, int16_t path, uint32_t* type,
                                 const uint32_t* types, int16_t count);
ZUB_API int16_t fileformat_sniffdata(const void* data, long size, uint32_t* type,
                                     const uint32_t* types, int16_t count);
ZUB_API int16_t fileformat_sniffambiguous(const char* name, int16_t path, t_fileformat* entry,
                                          uint32_t* type);

// Packages: a folder with a suffix of a plug-in ('iLaX') or an application ('APPL'), or one
// holding "Contents/Info.plist". The extension (without the dot, FILEFORMAT_NAME_CHARS bytes)
// and the platform's type (always 0) are given when asked for.
ZUB_API int16_t fileformat_ispackage(const zub::platform::ItemRef* ref, char* extension,
                                     uint32_t* type);
ZUB_API int16_t fileformat_ispkg(const char* name, int16_t path, char* suffix, uint32_t* type);

// Type lists: the codes of a kind mask (the array holds TYPELIST_MOST), and whether a list (an
// empty list admits every type) admits a type.
ZUB_API void typelist_make(uint32_t* types, long mask, int16_t* count);
ZUB_API int16_t typelist_included(uint32_t type, const uint32_t* types, int16_t count);

namespace zub {

// The program object's "fileformat": suffix, type, and optionally flags, description and kind.
void fileformat_message(long argc, atom* argv);
// Whether the registry is built.
bool fileformat_built();
// The built-in header tests (for tests and fuzzing).
long fileformat_test_text(sysfile_handle*, const unsigned char* header, long, long count, int64_t,
                          void*);
long fileformat_test_oldbinary(sysfile_handle*, const unsigned char* header, long, long count,
                               int64_t, void*);
long fileformat_test_pattern(sysfile_handle*, const unsigned char* header, long, long count,
                             int64_t, void* pattern);

}  // namespace zub
