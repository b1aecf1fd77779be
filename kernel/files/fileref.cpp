/*
 * Turns path names, folder ids and platform references into filerefs, and answers questions about
 * them. Path names and names in folders go through fileref_fromfsref_catinfo_doit, which reads the
 * item's status and, when asked, replaces a symbolic link by its target. Type, package state and
 * parent id are worked out on first request and remembered in the fileref. A folder listing is
 * read whole when opened, sorted by name and then stepped through; the identity, dates and sizes
 * of regular files stay unread until asked for. The opener owns the listing and ends it with
 * path_closefolder.
 */
#include "kernel/files/fileref.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/nfc.h"
#include "kernel/system/utf.h"

namespace platform = zub::platform;
using platform::ItemInfo;
using platform::ItemRef;

// A folder being listed. path_openfolder_flags fills entries and order in one go; after that only
// next and current move, so later changes in the folder do not show up in an open listing.
struct folderstate {
  pathobject folder;
  int32_t count = 1;  // entries read, starting at 1
  // Entries that count as folders, links to folders included. Packages count only when the listing
  // takes packages as folders.
  int32_t folders = 0;
  // Opened by the first read and closed again once path_openfolder_flags has read everything, so a
  // waiting listing holds no descriptor.
  DIR* iterator = nullptr;
  std::vector<fileref> entries;  // read in advance
  std::vector<uint32_t> order;   // the entries' indices in name order
  // Position in order, not in entries, of the next entry to hand out.
  size_t next = 0;
  // A copy of the entry last stepped to. Typing or completing it leaves the stored entry as it
  // was.
  fileref current{};
  // Regular files are taken from the folder's own record of their kind, without a status call
  // each: their identity, dates and size are read when asked for (complete_entry).
  bool lazy = false;
  // Whether a file may be typed as a folder (a format is registered under the folder type):
  // -1 until zub::path_foldernextname first asks.
  int8_t files_as_folders = -1;
};

namespace {

// Plain ASCII text is already in composed form, so callers use this test to avoid decoding and
// normalizing it.
bool ascii(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p >= 0x80) return false;
  return true;
}

// The symbol of a name in composed form.
symbol* name_symbol(const char* name) {
  if (!name) return gensym("");
  if (ascii(name)) return gensym(name);
  return gensym(zub::composed(name).c_str());
}

// Sets kind, dates and size from a status record. The type is reset to 0 or FOLDER_TYPE while
// FILEREF_TYPED is left alone, so a caller with an already typed fileref must save the type and
// put it back.
void fill_from(fileref* out, const ItemInfo& info) {
  if (info.is_dir()) {
    out->flags |= FILEREF_FOLDER;
    out->type = FOLDER_TYPE;
  } else {
    out->flags &= ~FILEREF_FOLDER;
    out->type = 0;
  }
  out->creator = 0;
  out->created = info.created + FILE_DATE_OFFSET;
  out->modified = info.modified + FILE_DATE_OFFSET;
  out->accessed = info.accessed + FILE_DATE_OFFSET;
  out->size = info.is_dir() ? 0 : info.size;
}

// Replaces a symbolic link by what it names: 0, or -1 when the link leads nowhere.
int16_t resolve_in_place(fileref* ref, bool* was_link) {
  *was_link = false;
  if (!ref->ref.is_link()) return 0;
  ItemRef target;
  bool changed = false;
  if (platform::ref_resolve(ref->ref, &target, &changed) != 0) return -1;
  ItemInfo info;
  if (platform::ref_stat(target, true, &info) != 0) return -1;
  // Both calls that can fail are done by now, so a link that leads nowhere leaves the fileref
  // unchanged. The name is not touched here: each caller decides whether to keep the link's name
  // or take the target's.
  ref->ref = target;
  ref->ref.id = info.id;
  ref->ref.mode = info.mode;
  // These answers described the link, and the target may have another type. The parent is cleared
  // below for the same reason: the target can lie in another folder, which fileref_getparentpath
  // looks up when needed.
  ref->flags &= ~(FILEREF_TYPED | FILEREF_PACKAGE | FILEREF_PACKAGE_TOLD);
  ref->package = 0;
  ref->parent = 0;
  fill_from(ref, info);
  *was_link = changed;
  return 0;
}

// Set on a listed regular file whose identity, dates and size were not read yet.
constexpr int32_t kFilerefUnread = 0x100;

// The platform reference of an entry of an open folder, read with one status call, or, in a
// lazy listing, none for a regular file (`kind` is the folder's record of the entry's kind).
bool fileref_read_entry(folderstate* state, const char* raw, unsigned char kind, fileref* out) {
  ItemInfo info;
  // Only a definite DT_REG skips the status call. Links and folders need their details at once,
  // and some file systems report DT_UNKNOWN, which says nothing about the kind.
  const bool unread = state->lazy && kind == DT_REG;
  if (!unread && platform::stat_at(dirfd(state->iterator), raw, false, &info) != 0) return false;
  *out = fileref{};
  symbol* name = name_symbol(raw);
  out->name = name;
  out->ref.folder = state->folder.ref.folder;
  // The reference keeps the bytes on disk; the name is composed.
  out->ref.leaf = std::strcmp(name->name, raw) == 0 ? name->name : platform::intern(raw);
  out->parent = state->folder.id;
  if (unread) {
    // The kind alone, without permission bits, is enough to tell that the entry is not a link.
    // complete_entry puts in the full mode later.
    out->ref.mode = S_IFREG;
    out->flags |= kFilerefUnread;
    return true;
  }
  out->ref.id = info.id;
  out->ref.mode = info.mode;
  fill_from(out, info);
  return true;
}

// Reads what a lazy listing left out of an entry. A file gone since the listing keeps zeros.
void complete_entry(fileref* ref) {
  if (!(ref->flags & kFilerefUnread)) return;
  // Cleared before the read, so a file that has vanished is not asked for again here.
  ref->flags &= ~kFilerefUnread;
  ItemInfo info;
  if (platform::ref_stat(ref->ref, false, &info) != 0) return;
  ref->ref.id = info.id;
  ref->ref.mode = info.mode;
  // The entry may have been typed from its name before its status was read, and fill_from would
  // wipe that type.
  const uint32_t type = ref->type;
  const int32_t typed = ref->flags & FILEREF_TYPED;
  fill_from(ref, info);
  if (typed) ref->type = type;
}

}  // namespace

// Builds a fileref from a platform reference. A caller that already has the status passes it as
// catinfo and saves a call. On failure out is left empty. Since out is cleared before ref is read,
// ref must not point into out.
int16_t fileref_fromfsref_catinfo_doit(fileref* out, const ItemRef* ref, const ItemInfo* catinfo,
                                       symbol* name, const pathobject* parent, int16_t resolve) {
  if (!out) return -1;
  *out = fileref{};
  if (!ref || !ref->valid()) return -1;
  out->ref = *ref;
  ItemInfo info;
  if (catinfo) {
    info = *catinfo;
  } else if (platform::ref_stat(*ref, false, &info) != 0) {
    *out = fileref{};
    return -1;
  }
  out->ref.id = info.id;
  out->ref.mode = info.mode;
  fill_from(out, info);
  // A name given by the caller wins over the leaf name, which is composed first because the bytes
  // on disk may not be.
  out->name = name ? name : name_symbol(platform::leaf_name(*ref));
  if (parent) out->parent = parent->id;
  if (resolve) {
    bool was_link = false;
    if (resolve_in_place(out, &was_link) != 0) {
      *out = fileref{};
      return -1;
    }
    // The target's own name goes with the target's folder.
    if (was_link) out->name = name_symbol(platform::leaf_name(out->ref));
  }
  return 0;
}

// Finds a named item in a folder. An empty name means the folder itself, and then a link is
// followed whatever resolve says.
int16_t pathobject_getfileref_name_doit(const pathobject* folder, fileref* out, const char* name,
                                        int16_t resolve) {
  if (!out) return -1;
  *out = fileref{};
  if (!folder || !folder->ref.valid()) return -1;
  // A working copy, so that giving an id to a folder that has none yet does not write to the
  // caller's object.
  pathobject holder = *folder;
  if (!name || !*name) {
    ItemRef self = folder->ref;
    return fileref_fromfsref_catinfo_doit(out, &self, nullptr, nullptr, nullptr, 1);
  }
  ItemRef child;
  // The link itself is looked up, not its target; following it is left to the last call, which
  // depends on resolve.
  if (platform::ref_child(folder->ref, name, false, &child) != 0) return -1;
  char last[MAX_PATH_CHARS];
  path_lastname(name, last);
  if (holder.id == 0) pathobject_genpath_dir(&holder);
  return fileref_fromfsref_catinfo_doit(out, &child, nullptr, name_symbol(last), &holder, resolve);
}

// Takes a whole path name, converts it to native style and follows a link at its end. The parent
// id stays 0 until fileref_getparentpath is asked for it.
int16_t fileref_fromstring(fileref* out, const char* pathname) {
  if (!out) return -1;
  *out = fileref{};
  if (!pathname) return -1;
  std::string name = ascii(pathname) ? std::string(pathname) : zub::composed(pathname);
  // The buffers hold MAX_PATH_CHARS bytes with the closing zero, so a name of exactly that length
  // is refused.
  if (name.size() >= size_t(MAX_PATH_CHARS)) return -1;
  char system[MAX_PATH_CHARS];
  if (path_nameconform(name.c_str(), system, PATH_STYLE_NATIVE, PATH_TYPE_BOOT) != 0 || !system[0])
    return -1;
  ItemRef ref;
  if (platform::ref_from_path(system, false, &ref) != 0) return -1;
  char last[MAX_PATH_CHARS];
  path_lastname(system, last);
  return fileref_fromfsref_catinfo_doit(out, &ref, nullptr, name_symbol(last), nullptr, 1);
}

// Splits a path name into folder and file name. For a folder, out is that folder and filename
// stays empty; for a file such as b.txt in folder a, out is a and filename is b.txt. A package is
// treated as a file. filename must hold MAX_PATH_CHARS bytes.
int16_t pathobject_parse(const char* pathname, pathobject* out, char* filename, int32_t flags) {
  if (filename) filename[0] = 0;
  fileref ref;
  if (fileref_fromstring(&ref, pathname) != 0) return -1;
  if (!(flags & 1)) {
    int16_t isfolder = 0, wasalias = 0;
    if (int16_t err = fileref_resolvealias(&ref, 1, &isfolder, &wasalias)) return err;
  }
  if ((ref.flags & FILEREF_FOLDER) && !fileref_ispackage(&ref)) {
    if (!out) return 0;
    return pathobject_fromfsref(out, &ref.ref) == 0 ? 0 : -1;
  }
  if (out) {
    ItemRef parent;
    if (platform::ref_parent(ref.ref, &parent) != 0) return -1;
    // Id 0 marks a folder known by its reference only; nothing is registered here.
    out->id = 0;
    out->ref = parent;
  }
  if (filename) {
    size_t n = std::strlen(ref.name->name);
    if (n >= size_t(MAX_PATH_CHARS)) return -1;
    std::memcpy(filename, ref.name->name, n + 1);
  }
  return 0;
}

// Gives the id of the containing folder, registering that folder on the first call and remembering
// the id. 0 means failure and is not remembered, so the next call tries again.
int16_t fileref_getparentpath(fileref* ref) {
  if (!ref || !ref->ref.valid()) return 0;
  if (ref->parent) return ref->parent;
  ItemRef parent;
  if (platform::ref_parent(ref->ref, &parent) != 0) return 0;
  ref->parent = zub::path_register(parent);
  return ref->parent;
}

// Works out the type once and keeps it, even when it is 0 for unknown. The sniff flag therefore
// counts only on the first call: after a call without sniffing, a later one with it gets the same
// answer.
uint32_t fileref_getfiletype(fileref* ref, int16_t sniff) {
  if (!ref || !ref->ref.valid()) return 0;
  if (ref->flags & FILEREF_TYPED) return ref->type;
  if (ref->flags & FILEREF_FOLDER) {
    // For a package, fileref_ispackage has already stored the type, so it must not be overwritten
    // here.
    if (!fileref_ispackage(ref)) ref->type = FOLDER_TYPE;
  } else {
    uint32_t type = 0;
    int16_t folder = fileref_getparentpath(ref);
    const char* leaf = platform::leaf_name(ref->ref);
    if (!folder || !fileformat_filetype_foldertest(leaf, folder, &type, nullptr, 0, sniff, 0))
      type = 0;
    ref->type = type;
  }
  ref->flags |= FILEREF_TYPED;
  return ref->type;
}

// Note the order of the results: modified, accessed, created, size. They are set to 0 first, so a
// failed call leaves zeros rather than old values.
int16_t fileref_getdatesandsize(fileref* ref, int64_t* modified, int64_t* accessed,
                                int64_t* created, int64_t* size) {
  if (modified) *modified = 0;
  if (accessed) *accessed = 0;
  if (created) *created = 0;
  if (size) *size = 0;
  if (!ref || !ref->ref.valid()) return -1;
  complete_entry(ref);
  // A creation date of 0 means the dates were never filled in, since fill_from adds
  // FILE_DATE_OFFSET to each. The status is then read here, this time following a link.
  if (ref->created == 0) {
    ItemInfo info;
    if (platform::ref_stat(ref->ref, true, &info) != 0) return -1;
    uint32_t type = ref->type;
    fill_from(ref, info);
    if (ref->flags & FILEREF_TYPED) ref->type = type;
  }
  if (modified) *modified = ref->modified;
  if (accessed) *accessed = ref->accessed;
  if (created) *created = ref->created;
  if (size) *size = ref->size;
  return 0;
}

// Turns a reference into an id and a name. A folder gives its own id and an empty name; a file or
// package gives its parent's id and its name. A link is not followed, so a link to a folder comes
// out as a name in its parent.
int16_t pathname_fromfsref(int16_t* id, char* name, const ItemRef* ref) {
  if (name) name[0] = 0;
  if (id) *id = 0;
  fileref item;
  if (!ref || fileref_fromfsref_catinfo_doit(&item, ref, nullptr, nullptr, nullptr, 0) != 0)
    return -1;
  if ((item.flags & FILEREF_FOLDER) && !fileref_ispackage(&item)) {
    int16_t own = zub::path_register(item.ref);
    if (!own) return -1;
    if (id) *id = own;
    return 0;
  }
  int16_t parent = fileref_getparentpath(&item);
  if (!parent) return -1;
  if (id) *id = parent;
  if (name) {
    size_t n = std::strlen(item.name->name);
    // The id has been stored by this point, so callers must go by the result and not by a nonzero
    // id.
    if (n >= size_t(MAX_FILENAME_CHARS)) return -1;
    std::memcpy(name, item.name->name, n + 1);
  }
  return 0;
}

// Makes the native path first and then converts it to an absolute path in PATH_STYLE_ZUB.
int16_t pathobject_tostring(const pathobject* object, char* text) {
  if (!object || !text) return -1;
  text[0] = 0;
  char system[MAX_PATH_CHARS];
  if (FSRefMakePathFormC(&object->ref, system, sizeof system) != 0) return -1;
  return path_nameconform(system, text, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE);
}

// The result is 0 in every case. The name is written only when the object is valid and the name
// fits, so a caller should preset the buffer.
int16_t pathobject_getname(const pathobject* object, char* name) {
  if (!object || !name || !object->ref.valid()) return 0;
  std::string last = zub::composed(platform::leaf_name(object->ref));
  if (last.size() < size_t(MAX_PATH_CHARS)) std::memcpy(name, last.c_str(), last.size() + 1);
  return 0;
}

// Writes the composed full path. The size counts the closing zero: the four bytes of /tmp need a
// size of at least 5. A path that does not fit gives -1 and empty text, never a shortened path.
int16_t FSRefMakePathFormC(const ItemRef* ref, char* text, long size) {
  if (!text || size < 1) return -1;
  text[0] = 0;
  if (!ref || !ref->valid()) return -1;
  std::string path = platform::full_path(*ref);
  if (!ascii(path.c_str())) path = zub::composed(path.c_str());
  if (path.size() >= size_t(size)) return -1;
  std::memcpy(text, path.c_str(), path.size() + 1);
  return 0;
}

// Folder 0 means that the name is a whole path name. A link is followed in both cases.
int16_t fileref_frompath(fileref* out, int16_t folder, const char* name) {
  if (!out) return -1;
  *out = fileref{};
  if (folder == 0) return fileref_fromstring(out, name);
  pathobject holder;
  if (!zub::path_copy(folder, &holder)) return -1;
  return pathobject_getfileref_name_doit(&holder, out, name, 1);
}

// Unlike fileref_getparentpath this registers nothing: the folder comes back with id 0 and its
// reference.
int16_t fileref_getparent(fileref* ref, pathobject* out) {
  if (!ref || !out || !ref->ref.valid()) return -1;
  ItemRef parent;
  if (platform::ref_parent(ref->ref, &parent) != 0) return -1;
  out->id = 0;
  out->ref = parent;
  return 0;
}

// Follows a link in place and takes over the target's name as well. An item that is no link
// succeeds unchanged with wasalias 0. A package is reported as not being a folder.
int16_t fileref_resolvealias(fileref* ref, int16_t, int16_t* isfolder, int16_t* wasalias) {
  if (isfolder) *isfolder = 0;
  if (wasalias) *wasalias = 0;
  if (!ref || !ref->ref.valid()) return -1;
  ItemInfo info;
  if (platform::ref_stat(ref->ref, false, &info) != 0) return -1;
  if (!info.is_link()) {
    if (isfolder) *isfolder = (ref->flags & FILEREF_FOLDER) && !fileref_ispackage(ref);
    return 0;
  }
  // resolve_in_place goes by the mode stored in the reference, which may be unset or old, so the
  // fresh one is put in first.
  ref->ref.mode = info.mode;
  bool was_link = false;
  if (resolve_in_place(ref, &was_link) != 0) return -1;
  ref->name = name_symbol(platform::leaf_name(ref->ref));
  if (isfolder) *isfolder = (ref->flags & FILEREF_FOLDER) && !fileref_ispackage(ref);
  if (wasalias) *wasalias = was_link ? 1 : 0;
  return 0;
}

// Tells whether a folder is to be treated as a single file, and settles its type at the same time.
// The answer is remembered either way: FILEREF_PACKAGE for yes, FILEREF_PACKAGE_TOLD alone for no.
int16_t fileref_ispackage(fileref* ref) {
  if (!ref || !ref->ref.valid()) return 0;
  if (ref->package || (ref->flags & FILEREF_PACKAGE)) return 1;
  if (ref->flags & FILEREF_PACKAGE_TOLD) return 0;
  ref->flags |= FILEREF_PACKAGE_TOLD;
  if (!(ref->flags & FILEREF_FOLDER)) return 0;
  const char* leaf = platform::leaf_name(ref->ref);
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(leaf, suffix);
  uint32_t type = 0;
  // The case of the suffix does not matter, so a folder with the suffix .ZBO is a package without
  // asking fileformat_ispackage.
  if (strcasecmp(suffix, ".zbo") == 0) {
    type = zub::fourcc("iLaX");
  } else {
    char extension[FILEFORMAT_NAME_CHARS];
    uint32_t platform_type = 0;
    if (!fileformat_ispackage(&ref->ref, extension, &platform_type)) return 0;
    // A type registered for the suffix comes before the one fileformat_ispackage reported, which
    // is used only when the suffix gives none.
    type = suffix[0] ? fileformat_suffixtotype(gensym(suffix)) : 0;
    if (!type) type = platform_type;
  }
  ref->package = 1;
  // FILEREF_TYPED makes fileref_getfiletype return this type directly.
  ref->flags |= FILEREF_PACKAGE | FILEREF_TYPED;
  ref->type = type;
  return 1;
}

int16_t fileref_getname(fileref* ref, symbol** name) {
  if (!ref) return -1;
  if (!ref->name) ref->name = name_symbol(platform::leaf_name(ref->ref));
  if (name) *name = ref->name;
  return 0;
}

// Reads the next entry in directory order: 0 for an entry, 1 at the end, -1 when the folder cannot
// be opened. An entry whose status cannot be read, such as one deleted meanwhile, is passed over.
int16_t folderstate_getfileref_next(folderstate* state, fileref* out, int32_t) {
  if (!state || !out) return -1;
  if (!state->iterator) {
    char path[MAX_PATH_CHARS * 2];
    if (!platform::full_path(state->folder.ref, path, sizeof path)) return -1;
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // On success the stream owns the descriptor and closedir closes both; only on failure must it
    // be closed separately.
    state->iterator = ::fdopendir(fd);
    if (!state->iterator) {
      ::close(fd);
      return -1;
    }
  }
  while (dirent* e = ::readdir(state->iterator)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (fileref_read_entry(state, e->d_name, e->d_type, out)) return 0;
  }
  return 1;
}

// Starts over from the first entry. With no open stream there is nothing to rewind, and the call
// below opens one.
int16_t folderstate_getfileref_first(folderstate* state, fileref* out, int32_t flags) {
  if (!state) return -1;
  if (state->iterator) ::rewinddir(state->iterator);
  return folderstate_getfileref_next(state, out, flags);
}

// Gives 1 with the next entry to list, or 0 at the end and on failure alike.
int16_t path_foldernextfile_imp(folderstate* state, fileref* out, int32_t flags) {
  if (!state || !out) return 0;
  for (;;) {
    if (folderstate_getfileref_next(state, out, flags) != 0) return 0;
    // Counted before the name test, so a skipped .DS_Store is included.
    ++state->count;
    if (std::strcmp(out->name->name, ".DS_Store") == 0) continue;
    if (!(flags & FOLDERLIST_NO_ALIASES) && out->ref.is_link()) {
      // The entry now refers to the target but keeps the link's name, which is the name that
      // exists in this folder.
      bool was_link = false;
      if (resolve_in_place(out, &was_link) != 0) {
        // A link that leads nowhere is listed as itself.
        out->flags &= ~FILEREF_FOLDER;
      }
    }
    if (out->flags & FILEREF_FOLDER) {
      if (flags & FOLDERLIST_PACKAGES_AS_FOLDERS) {
        out->type = FOLDER_TYPE;
        // FILEREF_PACKAGE_TOLD without FILEREF_PACKAGE makes fileref_ispackage answer no from now
        // on, so the item stays a folder for the rest of the listing.
        out->flags |= FILEREF_TYPED | FILEREF_PACKAGE_TOLD;
        ++state->folders;
      } else if (!fileref_ispackage(out)) {
        ++state->folders;
      }
    }
    return 1;
  }
}

// Answers 1 when a does not come after b, equal names included. That is not a strict order, so it
// must not be used as a std::sort comparison.
int32_t folderfiles_cmpfn(const fileref* a, const fileref* b) {
  return strcasecmp(a->name->name, b->name->name) <= 0 ? 1 : 0;
}

// The memory of the last listing closed on this thread, kept for the next one: a large folder
// read again and again would otherwise fault in fresh pages every time.
thread_local std::vector<fileref> t_spare_entries;
thread_local std::vector<uint32_t> t_spare_order;

// Opens a listing and reads it completely. A positive or unknown id gives null, while a known
// folder that cannot be opened gives an empty listing.
folderstate* path_openfolder_flags(int16_t id, int32_t flags) {
  if (id > 0) return nullptr;
  auto* state = new folderstate;
  if (!zub::path_copy(id, &state->folder)) {
    delete state;
    return nullptr;
  }
  // Takes over the spare memory of this thread. Clearing drops the old entries but keeps the
  // capacity.
  state->entries.swap(t_spare_entries);
  state->entries.clear();
  state->order.swap(t_spare_order);
  // The entries stay inside: whatever is asked of them later completes them first.
  state->lazy = true;
  fileref entry;
  while (path_foldernextfile_imp(state, &entry, flags)) state->entries.push_back(entry);
  state->lazy = false;
  if (state->iterator) {
    ::closedir(state->iterator);
    state->iterator = nullptr;
  }
  const std::vector<fileref>& all = state->entries;
  // Sorting moves these four-byte indices and leaves the much larger filerefs where they are.
  state->order.resize(all.size());
  for (uint32_t i = 0; i < state->order.size(); ++i) state->order[i] = i;
  // Each name's first eight bytes, case folded as strcasecmp folds them, packed so that
  // comparing the numbers orders them as strcasecmp would: most names differ there, and only
  // names that agree in them are compared in full.
  thread_local std::vector<uint64_t> keys;
  keys.resize(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(all[i].name->name);
    uint64_t k = 0;
    int n = 0;
    // Short names are filled up with zero bytes at the low end. Ab gives 0x6162, shifted left by
    // 48 bits to 0x6162000000000000; a alone gives 0x6100000000000000 and so sorts before it.
    for (; n < 8 && p[n]; ++n) k = (k << 8) | uint64_t(std::tolower(p[n]));
    // An empty name is handled apart because shifting a 64-bit number by 64 bits is undefined.
    keys[i] = n ? k << (8 * (8 - n)) : 0;
  }
  std::sort(state->order.begin(), state->order.end(), [&all](uint32_t a, uint32_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    const char* x = all[a].name->name;
    const char* y = all[b].name->name;
    int c = strcasecmp(x, y);
    // Names that differ only in case are ordered by their bytes, so README always comes before
    // readme, whatever order the directory gave them in.
    return c != 0 ? c < 0 : std::strcmp(x, y) < 0;
  });
  return state;
}

// With no flags set, links are followed and packages are kept apart from folders.
void* path_openfolder(int16_t id) { return path_openfolder_flags(id, 0); }

// Moves a listing on to its next entry whose name fits a name buffer (a name cut short would
// name another file) and copies the name; null when the listing is done.
static fileref* next_entry(folderstate* state, char* name) {
  while (state->next < state->order.size()) {
    // The returned pointer leads to this one slot, so the next step overwrites what an earlier
    // step returned.
    state->current = state->entries[state->order[state->next++]];
    size_t n = std::strlen(state->current.name->name);
    if (n >= size_t(MAX_FILENAME_CHARS)) continue;
    if (name) std::memcpy(name, state->current.name->name, n + 1);
    return &state->current;
  }
  return nullptr;
}

// Steps to the next entry and gives its name and type: 1 for an entry, 0 at the end. The name
// buffer must hold MAX_FILENAME_CHARS bytes.
int16_t path_foldernextfile(void* xx, uint32_t* type, char* name, int16_t flags) {
  auto* state = static_cast<folderstate*>(xx);
  if (!state) return 0;
  fileref* entry = next_entry(state, name);
  if (!entry) return 0;
  uint32_t t = fileref_getfiletype(entry, (flags & FOLDERNEXT_SNIFF) ? 1 : 0);
  // Only the reported type changes; the entry keeps its package type.
  if ((flags & FOLDERNEXT_PACKAGE_AS_FOLDER) && (entry->flags & FILEREF_PACKAGE)) t = FOLDER_TYPE;
  if (type) *type = t;
  return 1;
}

namespace zub {

// Like path_foldernextfile, but tells only whether the entry is a folder, which spares most plain
// files the type look-up. A package is no folder here unless the listing was opened with
// FOLDERLIST_PACKAGES_AS_FOLDERS.
int16_t path_foldernextname(void* xx, char* name, bool* folder) {
  auto* state = static_cast<folderstate*>(xx);
  if (!state) return 0;
  fileref* entry = next_entry(state, name);
  if (!entry) return 0;
  // A file's type comes from the formats registered for its suffix: it can only be the folder
  // type when a format is registered under it, and only then is it looked up. A file with no
  // parent yet (a link's target) is typed anyway, since typing it registers its folder.
  if (state->files_as_folders < 0) {
    // Asked once per listing and remembered, so a format registered midway does not change the
    // answer for the remaining entries.
    int16_t count = 0;
    fileformat_typetosuffix(FOLDER_TYPE, nullptr, &count);
    state->files_as_folders = count > 0 ? 1 : 0;
  }
  bool is_folder = false;
  if ((entry->flags & FILEREF_FOLDER) || state->files_as_folders || !entry->parent)
    is_folder = fileref_getfiletype(entry, 0) == FOLDER_TYPE;
  if (folder) *folder = is_folder;
  return 1;
}

}  // namespace zub

void path_closefolder(void* xx) {
  auto* state = static_cast<folderstate*>(xx);
  if (!state) return;
  if (state->iterator) ::closedir(state->iterator);
  // The larger memory is kept: with a spare for 100 entries and a listing of 5000, the swap keeps
  // the 5000 and the delete below frees the 100. Both vectors change places together so that their
  // sizes match.
  if (state->entries.capacity() > t_spare_entries.capacity()) {
    t_spare_entries.swap(state->entries);
    t_spare_order.swap(state->order);
  }
  delete state;
}

namespace zub {

// Finds the reference for a name in a folder, or for the folder itself when the name is empty.
// follow decides whether a link stands for its target.
bool item_in_folder(int16_t path, const char* name, bool follow, platform::ItemRef* out) {
  pathobject folder;
  if (path > 0 || !path_copy(path, &folder)) return false;
  if (!name || !*name) {
    *out = folder.ref;
    return true;
  }
  return platform::ref_child(folder.ref, name, follow, out) == 0;
}

// Puts text into composed form (NFC): the letter e followed by the combining accent U+0301 becomes
// the single U+00E9. Text that is not valid UTF-8 comes back unchanged, so such a name can still
// be used.
std::string composed(const char* text) {
  if (!text) return {};
  std::u32string code;
  if (ascii(text) || !utf8_decode(text, code)) return text;
  std::string out;
  for (char32_t c : nfc(code)) utf8_append(out, c);
  return out;
}

// Entries not yet stepped to: 10 entries with 3 taken leave 7. Names too long for next_entry are
// included, so fewer may actually be handed out.
int32_t folderstate_pending(const folderstate* state) {
  return state ? int32_t(state->order.size() - state->next) : 0;
}

// The number is final as soon as the listing is open, since all entries have been read by then.
int32_t folderstate_folders(const folderstate* state) { return state ? state->folders : 0; }

// Null before the first step. The unread details are filled in here, and the pointer stays valid
// until the listing is closed, though the next step changes what it shows.
const fileref* folderstate_current(folderstate* state) {
  if (!state || state->next == 0) return nullptr;
  complete_entry(&state->current);
  return &state->current;
}

}  // namespace zub
