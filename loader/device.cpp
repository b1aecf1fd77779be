/*
 * Loads a patcher out of a block-structured device file. device_load begins a loading context
 * whose value is a new dictionary, reads the patcher payload into a handle and passes its bytes to
 * lowload_jpatcher_fromazbd_data, which unwraps a collective if there is one, checks the
 * document's version and builds the patcher. These steps do not hand the dictionary to one
 * another: they look it up through the innermost device context, so facts are recorded only
 * between eventcontext_begin and eventcontext_end.
 */
#include "loader/device.h"

#include <cstring>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "loader/loader.h"
#include "loader/internal.h"

namespace {

constexpr uint32_t TAG_AMPF = zub::fourcc("ampf");
constexpr uint32_t TAG_PTCH = zub::fourcc("ptch");
using zub::loader::TYPE_COLLECTIVE;

// The innermost device-load context, or null.
eventcontext* device_context() {
  // The walk runs from the current context outward, so contexts begun inside the device load do
  // not hide it, and with nested device loads the inner one wins.
  for (eventcontext* c = eventcontext_get(); c; c = c->previous)
    if (c->cls == EVENTCONTEXT_CLASS_LOADING && c->variant == EVENTCONTEXT_VARIANT_AZBD) return c;
  return nullptr;
}

bool read_all(sysfile_handle* fh, void* buf, int32_t count) {
  // The count goes in as the bytes wanted and comes back as the bytes read, so a short read that
  // reports no error still fails.
  int32_t got = count;
  return sysfile_read(fh, &got, buf) == 0 && got == count;
}

// The JSON document's application version, checked by the program object: false when the
// load must stop.
bool version_accepted(const char* text, long size) {
  void* program = gensym("zub")->thing;
  // Doubt counts as acceptance: with no valid program object, no reader, text that does not parse
  // or no appversion dictionary, the load goes on.
  if (!program || !zub::object_valid(program)) return true;
  jsonreader* reader = jsonreader_new();
  if (!reader) return true;
  atom parsed{};
  bool accepted = true;
  if (jsonreader_parse_len(reader, text, size, &parsed) == 0) {
    auto* doc = static_cast<object*>(atom_getobj(&parsed));
    object* patcher = nullptr;
    object* version = nullptr;
    if (doc && object_classname(doc) == gensym("dictionary") &&
        dictionary_getdictionary(reinterpret_cast<dictionary*>(doc), gensym("patcher"), &patcher) ==
            0 &&
        patcher &&
        dictionary_getdictionary(reinterpret_cast<dictionary*>(patcher), gensym("appversion"),
                                 &version) == 0 &&
        version) {
      auto* v = reinterpret_cast<dictionary*>(version);
      // Starting values, kept for a key whose lookup writes nothing: if only major is written, as
      // 7, the program is asked about 7, 1, 8.
      long major = 5, minor = 1, revision = 8;
      dictionary_getlong(v, gensym("major"), &major);
      dictionary_getlong(v, gensym("minor"), &minor);
      dictionary_getlong(v, gensym("revision"), &revision);
      atom args[3];
      atom_setlong(&args[0], major);
      atom_setlong(&args[1], minor);
      atom_setlong(&args[2], revision);
      atom rv{};
      symbol* check = gensym("checkpatcherversion");
      if (zgetfn(program, check) && object_method_typed(program, check, 3, args, &rv) == 0 &&
          atom_getlong(&rv) != 0)
        accepted = false;
    }
    // The patcher and version dictionaries were looked up inside doc, so it is freed only after
    // their numbers have been copied into args.
    if (doc) object_free(doc);
  }
  object_free(reader);
  return accepted;
}

}  // namespace

int32_t loader_loadazbd_nextblock_oftype(sysfile_handle* fh, uint32_t* tag, uint32_t* size,
                                         char*** handle) {
  // The tag carries the filter in and the code found out, so the wanted value is saved before the
  // outputs are cleared. A null tag accepts the first block.
  const uint32_t wanted = tag ? *tag : 0;
  if (tag) *tag = 0;
  if (size) *size = 0;
  if (handle) *handle = nullptr;
  if (!fh) return -1;
  int32_t eof = 0;
  if (sysfile_geteof(fh, &eof) != 0) return -1;
  // No separate end-of-file test is needed: when the blocks run out, the header read comes up
  // short and returns -1.
  for (;;) {
    unsigned char header[8];
    if (!read_all(fh, header, 8)) return -1;
    // The two header words differ in byte order. The hex bytes 70 74 63 68 10 00 00 00 read as the
    // tag "ptch" and a size of 16.
    const uint32_t code = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 |
                          uint32_t(header[2]) << 8 | uint32_t(header[3]);
    const uint32_t length = uint32_t(header[4]) | uint32_t(header[5]) << 8 |
                            uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24;
    int32_t pos = 0;
    // Taken after the header, so eof minus pos is the room left for the payload: with eof 100 and
    // pos 40, a length of 60 passes and 61 fails. Comparing in 64 bits keeps a length above the
    // int32 range from turning negative, and passing the check keeps the later int32 casts in
    // range.
    if (sysfile_getpos(fh, &pos) != 0) return -1;
    // A size is never trusted beyond the bytes that remain.
    if (int64_t(length) > int64_t(eof) - int64_t(pos)) return -1;
    if (wanted && code != wanted) {
      if (sysfile_setpos(fh, SYSFILE_FROMSTART, int32_t(pos + int64_t(length))) != 0) return -1;
      continue;
    }
    char** h = nullptr;
    if (length > 0) {
      h = sysmem_newhandle(intptr_t(length));
      if (!h) return -1;
      if (!read_all(fh, *h, int32_t(length))) {
        sysmem_freehandle(h);
        return -1;
      }
    }
    if (tag) *tag = code;
    if (size) *size = length;
    if (handle)
      *handle = h;
    else if (h)
      sysmem_freehandle(h);
    return 0;
  }
}

int32_t loader_loadazbd_tohandle(const char* name, int16_t path, char*** handle) {
  if (handle) *handle = nullptr;
  sysfile_handle* fh = nullptr;
  if (!name || path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0 || !fh) return -1;
  uint32_t tag = TAG_AMPF, size = 0;
  char** h = nullptr;
  int32_t result = -1;
  if (loader_loadazbd_nextblock_oftype(fh, &tag, &size, &h) == 0) {
    // An "ampf" payload under four bytes names no kind.
    if (h && size >= 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(*h);
      const uint32_t kind =
          uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
      if (kind == zub::fourcc("aaaa") || kind == zub::fourcc("mmmm") ||
          kind == zub::fourcc("iiii")) {
        // Dropping any recorded patcher lets the next one offered to fileutils_is_lowload_azbd
        // become the recorded one. An unknown kind is no error; it just leaves azbdtype unset.
        if (dictionary* d = fileutils_get_azbd_info()) {
          dictionary_deleteentry(d, gensym("patcher"));
          dictionary_appendlong(d, gensym("azbdtype"), long(kind));
        }
      }
    }
    if (h) sysmem_freehandle(h);
    h = nullptr;
    // The first call overwrote the tag, so the filter is set again. Reading continues after the
    // "ampf" block, so a "ptch" block ahead of it is not found.
    tag = TAG_PTCH;
    if (loader_loadazbd_nextblock_oftype(fh, &tag, &size, &h) == 0) {
      if (handle)
        *handle = h;
      else if (h)
        sysmem_freehandle(h);
      result = 0;
    }
  }
  sysfile_close(fh);
  return result;
}

void* lowload_jpatcher_fromazbd_data(symbol* name, const char* data, long size,
                                     hashtab* prototype) {
  if (!data || size <= 0) return nullptr;
  xpcoll* collective = nullptr;
  char* document = nullptr;
  const char* text = data;
  long length = size;

  uint32_t sniffed = 0;
  uint32_t only = TYPE_COLLECTIVE;
  // The sniffer is offered the collective type alone; data it does not recognise as one is taken
  // to be JSON text.
  if (fileformat_sniffdata(data, size, &sniffed, &only, 1) && sniffed == TYPE_COLLECTIVE) {
    // The bytes belong to the caller, so the in-memory file gets its own copy. That copy is freed
    // here only when the open fails.
    char** copy = sysmem_newhandle(intptr_t(size));
    if (!copy) return nullptr;
    std::memcpy(*copy, data, size_t(size));
    sysfile_handle* fh = nullptr;
    if (sysfile_openhandle(copy, SYSFILE_OWNMEM, &fh) != 0) {
      sysmem_freehandle(copy);
      return nullptr;
    }
    collective = xpcoll_opensysfile(name ? name->name : "", TYPE_COLLECTIVE, fh, 0, 0, nullptr);
    if (!collective) {
      sysfile_close(fh);
      return nullptr;
    }
    // Held until the patcher is built; the failure return below and the normal end each give it
    // back.
    xpcoll_reference(collective);
    xpcentry* main = xpcoll_getnamedentry(collective, nullptr);
    sysfile_handle* entry = nullptr;
    if (!main || xpcoll_openentry(collective, main, &entry) != 0 || !entry ||
        sysfile_readtoptr(entry, &document) != 0 || !document) {
      if (entry) sysfile_close(entry);
      xpcoll_dereference(collective);
      return nullptr;
    }
    sysfile_close(entry);
    text = document;
    length = long(main->size);
  }

  void* made = nullptr;
  if (version_accepted(text, length)) {
    hashtab* table = prototype ? prototype : hashtab_new(0);
    if (collective && table) {
      hashtab_storelong(table, gensym("vol"), xpcoll_getvol(collective));
      // Both containers only borrow the collective. NOFREE keeps their release from freeing an
      // object whose life is ruled by its reference count.
      hashtab_storeflags(table, gensym("collective"), collective, HASHTAB_NOFREE);
      if (dictionary* d = fileutils_get_azbd_info()) {
        dictionary_appendobject_flags(d, gensym("collective"),
                                      reinterpret_cast<object*>(collective),
                                      DICTIONARY_ENTRY_NOFREE);
        dictionary_appendlong(d, gensym("frozen"), 1);
      }
    }
    made = lowload_jpatcher_frombuffer_withobexprototype(text, length, table);
    if (table && table != prototype) object_free(table);
  }
  if (collective) xpcoll_dereference(collective);
  if (document) sysmem_freeptr(document);
  return made;
}

// The first patcher offered is recorded and answered with 1; after that only the same pointer gets
// 1. Offering A, B, A gives 1, 0, 1. Null removes the record, so the next patcher offered takes
// its place.
long fileutils_is_lowload_azbd(void* patcher) {
  eventcontext* c = device_context();
  if (!c) return 0;
  auto* d = reinterpret_cast<dictionary*>(c->value);
  if (!d) return 0;
  symbol* key = gensym("patcher");
  if (!patcher) {
    dictionary_deleteentry(d, key);
    return 1;
  }
  object* recorded = nullptr;
  if (dictionary_hasentry(d, key)) {
    dictionary_getobject(d, key, &recorded);
    return recorded == patcher ? 1 : 0;
  }
  // The dictionary must not own the patcher: device_load frees the dictionary and then returns the
  // patcher.
  dictionary_appendobject_flags(d, key, static_cast<object*>(patcher), DICTIONARY_ENTRY_NOFREE);
  return 1;
}

dictionary* fileutils_get_azbd_info(void) {
  eventcontext* c = device_context();
  return c ? reinterpret_cast<dictionary*>(c->value) : nullptr;
}

namespace zub::loader {

void* device_load(const char* name, int16_t path, long, atom*) {
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, EVENTCONTEXT_VARIANT_AZBD, long(intptr_t(d)),
                     nullptr);
  char** payload = nullptr;
  void* made = nullptr;
  if (loader_loadazbd_tohandle(name, path, &payload) == 0) {
    hashtab* table = hashtab_new(0);
    if (table) {
      symbol* file = gensym(name);
      hashtab_storelong(table, gensym("###pluginvol###"), path);
      hashtab_storesym(table, gensym("###pluginfilename###"), file);
      hashtab_storelong(table, gensym("##attributedefiner##"), 0);
      dictionary_appendsym(d, gensym("name"), file);
      // An empty patcher block succeeds with a null handle. It becomes null data of size 0 here,
      // for which the loader returns null.
      long size = payload ? long(sysmem_handlesize(payload)) : 0;
      made = lowload_jpatcher_fromazbd_data(file, payload ? *payload : nullptr, size, table);
      object_free(table);
    }
    if (payload) sysmem_freehandle(payload);
  }
  // Ends before the dictionary is freed, so a lookup through the context cannot reach a dead
  // dictionary.
  eventcontext_end();
  object_free(d);
  return made;
}

}  // namespace zub::loader
