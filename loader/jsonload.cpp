// The JSON road: patcher documents read from files, from text and from parsed dictionaries, and
// the parse cache that lets one outermost load read and parse each nested file once.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/files/fileops.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "loader/internal.h"
#include "loader/loader.h"
#include "loader/services.h"
#include "patcher/patcher.h"

int32_t g_jpatcher_loaddepth = 0;

namespace {

using zub::loader::services;

// The bytes whose presence marks a JSON patcher, and how far into the file they are looked for.
constexpr char kPatcherKey[] = "\"patcher\"";
constexpr size_t kPeekBytes = 256;

// The parse cache of the outermost JSON file load, keyed by the symbol "<name>+<path id>".
using Cache = std::unordered_map<symbol*, dictionary*>;
Cache* g_cache = nullptr;

int64_t g_opens = 0;
int64_t g_parses = 0;

symbol* cache_key(const char* name, int16_t path) {
  char key[4096];
  std::snprintf(key, sizeof key, "%s+%d", name, int(path));
  return gensym(key);
}

dictionary* cached(const char* name, int16_t path) {
  if (!g_cache || !name || !*name) return nullptr;
  auto it = g_cache->find(cache_key(name, path));
  return it == g_cache->end() ? nullptr : it->second;
}

bool holds_patcher_key(const char* bytes, size_t size) {
  if (size < kPeekBytes) return false;  // a short file is never taken for a patcher
  const size_t n = sizeof kPatcherKey - 1;
  for (size_t i = 0; i + n <= kPeekBytes; ++i)
    if (std::memcmp(bytes + i, kPatcherKey, n) == 0) return true;
  return false;
}

void* load_dictionary(const char* name, int16_t path, dictionary* d, long argc, atom* argv,
                      symbol* name_space, bool spent);
void* load_spent(const char* name, int16_t path, dictionary* d, long argc, atom* argv,
                 symbol* name_space);

// The dictionary of a document's text, or null (the error said) when the text is no JSON object.
dictionary* parse_document(const char* name, const char* text, long length) {
  if (!text || length < 0) return nullptr;
  jsonreader* reader = jsonreader_new();
  if (!reader) return nullptr;
  atom parsed;
  atom_setlong(&parsed, 0);
  ++g_parses;
  zub_err err = jsonreader_parse_len(reader, text, length, &parsed);
  dictionary* d = nullptr;
  if (err == 0 && parsed.type == ATYPE_OBJECT && parsed.value.w_obj &&
      object_classname(parsed.value.w_obj) == gensym("dictionary"))
    d = reinterpret_cast<dictionary*>(parsed.value.w_obj);
  else if (err == 0 && parsed.type == ATYPE_OBJECT && parsed.value.w_obj)
    object_free(parsed.value.w_obj);
  if (!d) {
    char* message = nullptr;
    jsonreader_errorstring(reader, text, &message);
    error("%s", zub::format_tr("error parsing patcher file %s", name ? name : "").c_str());
    error("%s", message ? message : "not a JSON object");
    sysmem_freeptr(message);
  }
  object_free(reader);
  return d;
}

// Loads the patcher of a document just parsed, then keeps the document in the parse cache of
// the outermost load, or frees it. The outermost document itself is never asked for again
// within its own load (a document that holds itself is refused as a recursion), so only those
// of nested loads are kept; a document that is not kept is spent while its patcher is made.
void* load_parsed(const char* name, int16_t path, dictionary* d, long argc, atom* argv,
                  symbol* name_space) {
  symbol* key = name && *name ? cache_key(name, path) : nullptr;
  const bool keep = key && g_cache && !g_cache->count(key) && g_jpatcher_loaddepth > 1;
  void* result =
      keep ? jpatcher_load_fromdictionary_namespace(name, path, d, argc, argv, name_space)
           : load_spent(name, path, d, argc, argv, name_space);
  if (keep)
    (*g_cache)[key] = d;
  else
    object_free(d);
  return result;
}

// Opens the file and reads its whole text: 0, the opening or reading error, or 1 when the file
// is too big for a 32-bit length (nothing is read then).
int16_t read_file(const char* name, int16_t path, std::string* text) {
  sysfile_handle* fh = nullptr;
  int16_t err = path_opensysfile(name, path, &fh, PATH_READ_PERM);
  ++g_opens;
  if (err || !fh) return err ? err : -1;
  int64_t size = 0;
  if (sysfile_geteof_64(fh, &size) != 0 || size < 0) {
    sysfile_close(fh);
    return -1;
  }
  if (size > INT32_MAX) {
    sysfile_close(fh);
    return 1;
  }
  text->assign(size_t(size), '\0');
  int32_t n = int32_t(size);
  zub_err r = size ? sysfile_read(fh, &n, text->data()) : 0;
  sysfile_close(fh);
  if (r || n != int32_t(size)) return r ? int16_t(r) : int16_t(SYSFILE_ERR_EOF);
  return 0;
}

// Reads only the first bytes, for the question whether the file is a patcher.
bool peek_is_patcher(const char* name, int16_t path) {
  sysfile_handle* fh = nullptr;
  if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0 || !fh) return false;
  ++g_opens;
  char head[kPeekBytes];
  int32_t n = int32_t(kPeekBytes);
  zub_err r = sysfile_read(fh, &n, head);
  sysfile_close(fh);
  return r == 0 && holds_patcher_key(head, size_t(n));
}

// The file load: the cache first, then the text (read here unless given), parsed and loaded.
void* load_file(const char* name, int16_t path, long argc, atom* argv, symbol* name_space,
                std::string* given) {
  ++g_jpatcher_loaddepth;
  bool owner = false;
  if (!g_cache) {
    g_cache = new Cache();
    owner = true;
  }
  void* result = nullptr;
  if (dictionary* d = cached(name, path)) {
    result = jpatcher_load_fromdictionary_namespace(name, path, d, argc, argv, name_space);
  } else {
    std::string own;
    std::string* text = given;
    int16_t err = 0;
    if (!text) {
      text = &own;
      err = read_file(name, path, text);
      if (err == 1)
        error("jpatcher_load_namespace: patcher [%s] is too big!", name);
      else if (err)
        error("%s",
              zub::format_tr("can't load patcher: error %d opening %s", int(err), name).c_str());
    }
    if (!err) {
      dictionary* d = parse_document(name, text->c_str(), long(text->size()));
      // The text is not needed once parsed: its memory goes before the patcher is made.
      std::string().swap(*text);
      if (d) result = load_parsed(name, path, d, argc, argv, name_space);
    }
  }
  if (owner) {
    for (auto& entry : *g_cache) object_free(entry.second);
    delete g_cache;
    g_cache = nullptr;
  }
  --g_jpatcher_loaddepth;
  return result;
}

}  // namespace

namespace zub::loader {

int64_t jsonfile_reads() { return g_opens; }
int64_t jsontext_parses() { return g_parses; }

bool json_road(const char* name, int16_t path, std::string* text, bool* have_text) {
  *have_text = false;
  if (cached(name, path)) return true;
  // One read serves both the question and the load.
  int16_t err = read_file(name, path, text);
  if (err == 1) return true;  // too big: the JSON road says so and gives up
  if (err) return false;
  *have_text = true;
  return holds_patcher_key(text->data(), text->size());
}

void* json_load(const char* name, int16_t path, long argc, atom* argv, symbol* name_space,
                std::string* text) {
  return load_file(name, path, argc, argv, name_space, text);
}

}  // namespace zub::loader

long jpatcher_dictionaryfile_isjpatcher(const char* name, int16_t path) {
  if (!name) return 0;
  return peek_is_patcher(name, path) ? 1 : 0;
}

void* jpatcher_load(const char* name, int16_t path, long argc, atom* argv) {
  return jpatcher_load_namespace(name, path, argc, argv, gensym("box"));
}

void* jpatcher_load_namespace(const char* name, int16_t path, long argc, atom* argv,
                              symbol* name_space) {
  if (!name || !*name) return nullptr;
  // A dictionary in the cache came from a file already known to be a patcher.
  if (!cached(name, path) && !peek_is_patcher(name, path)) return nullptr;
  return load_file(name, path, argc, argv, name_space, nullptr);
}

void* jpatcher_load_frombuffer(const char* name, int16_t path, const char* text, long length,
                               long argc, atom* argv) {
  if (!text || length <= 0)
    return object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
  return jpatcher_load_frombuffer_namespace(name, path, text, length, argc, argv, gensym("box"));
}

void* jpatcher_load_frombuffer_namespace(const char* name, int16_t path, const char* text,
                                         long length, long argc, atom* argv, symbol* name_space) {
  dictionary* d = parse_document(name, text, length);
  return d ? load_parsed(name, path, d, argc, argv, name_space) : nullptr;
}

void* jpatcher_load_fromdictionary(const char* name, int16_t path, dictionary* d, long argc,
                                   atom* argv) {
  return jpatcher_load_fromdictionary_namespace(name, path, d, argc, argv, gensym("box"));
}

void* jpatcher_load_fromdictionary_namespace(const char* name, int16_t path, dictionary* d,
                                             long argc, atom* argv, symbol* name_space) {
  return load_dictionary(name, path, d, argc, argv, name_space, false);
}

namespace {

void* load_spent(const char* name, int16_t path, dictionary* d, long argc, atom* argv,
                 symbol* name_space) {
  return load_dictionary(name, path, d, argc, argv, name_space, true);
}

// The patcher of a parsed document; with `spent`, the document is its caller's to free right
// after, and the patcher frees its entries as it makes them.
void* load_dictionary(const char* name, int16_t path, dictionary* d, long argc, atom* argv,
                      symbol* name_space, bool spent) {
  if (!d) return nullptr;
  static symbol* const s_patcher = gensym("patcher");
  static symbol* const s_arguments = gensym("arguments");
  static symbol* const s_filename = gensym("filename");
  static symbol* const s_vol = gensym("vol");
  static symbol* const s_classnamespace = gensym("classnamespace");
  object* inner = nullptr;
  if (dictionary_getdictionary(d, s_patcher, &inner) != 0 || !inner) {
    error("patcher file %s missing patcher!", name ? name : "");
    return nullptr;
  }
  auto* sub = reinterpret_cast<dictionary*>(inner);
  dictionary_deleteentry(sub, s_arguments);
  if (argc > 0 && argv) dictionary_appendatoms(sub, s_arguments, argc, argv);
  if (name && *name && path != 0) {
    dictionary_deleteentry(sub, s_filename);
    dictionary_appendsym(sub, s_filename, gensym(name));
    dictionary_deleteentry(sub, s_vol);
    dictionary_appendlong(sub, s_vol, path);
  }
  dictionary_deleteentry(sub, s_classnamespace);
  symbol* ns = name_space && name_space->name[0] ? name_space : gensym("box");
  dictionary_appendsym(sub, s_classnamespace, ns);
  atom a;
  atom_setobj(&a, sub);
  zub::patcher::SpentDocument scope(spent ? sub : nullptr);
  return object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
}

}  // namespace

void* lowload_jpatcher_frombuffer(const char* text, long length) {
  bool nested = zub::loader::preload(0);
  zub::hook(&zub::loader::Services::set_nounlock)(true);
  void* result = jpatcher_load_frombuffer(nullptr, 0, text, length, 0, nullptr);
  zub::loader::postload(result, nested);
  return result;
}

void* lowload_jpatcher_frombuffer_withobexprototype(const char* text, long length,
                                                    hashtab* prototype) {
  zub::hook(&zub::loader::Services::setobexprototype)(prototype);
  return lowload_jpatcher_frombuffer(text, length);
}
