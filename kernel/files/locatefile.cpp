/*
 * Resolves file names to a folder or collective id and a file type by asking a chain of sources in
 * order. The extended forms compose the name, may ask the event's project, and otherwise leave the
 * search to locatefile_extended_flags_internal; the older forms run shorter chains of their own.
 * List searches go through path_searchfilelist to path_findfile, which checks one folder, and
 * with_suffixes repeats a search with type suffixes added. The locatefile forms hand back name,
 * volume and type through locatefile_answer, after a hit. Shared state is two atomic switches,
 * plus the path lists and cache read under PathListsReading.
 */
#include "kernel/files/locatefile.h"

#include <atomic>
#include <cstring>
#include <string>

#include "kernel/files/filehooks.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

constexpr uint32_t kZubb = zub::fourcc("zubb");
constexpr uint32_t kText = zub::fourcc("TEXT");
// The event-context class of a patcher being built from a collective.
constexpr int32_t kCollectiveLoad = 10;

// Both switches start off: folders are searched as well as collectives, and the slow pass over the
// whole search list is skipped. They are atomic because look-ups on other threads read them while
// they may be set.
std::atomic<bool> s_collectiveonly{false};
std::atomic<bool> s_slowsearch{false};

// Copies a name in composed form into a private buffer: false when it does not fit.
bool compose_into(const char* name, char* out) {
  size_t n = 0;
  bool ascii = true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p, ++n)
    if (*p >= 0x80) ascii = false;
  // Pure ASCII is already in composed form, so the conversion and its string are skipped. The test
  // uses >= because the ending zero needs a byte too: MAX_PATH_CHARS - 1 characters are the most
  // that fit.
  if (ascii) {
    if (n >= size_t(MAX_PATH_CHARS)) return false;
    std::memcpy(out, name, n + 1);
    return true;
  }
  std::string composed = zub::composed(name);
  if (composed.size() >= size_t(MAX_PATH_CHARS)) return false;
  std::memcpy(out, composed.c_str(), composed.size() + 1);
  return true;
}

// Writes a found name back to the caller.
void give_back(char* name, const char* found) {
  if (name != found) std::memmove(name, found, std::strlen(found) + 1);
}

bool fits_with(const char* name, const char* suffix) {
  // Strictly less, which leaves one byte for the ending zero.
  return std::strlen(name) + std::strlen(suffix) < size_t(MAX_PATH_CHARS);
}

// Whether the name already ends in a suffix of one of the listed types.
bool has_listed_suffix(const char* name, const uint32_t* types, int16_t count) {
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_typesuffix(name, suffix, types, count);
  return suffix[0] != 0;
}

// Tries the name with each usable suffix of each listed type, in order.
template <class Try>
int16_t with_suffixes(char* name, const uint32_t* types, int16_t count, Try attempt) {
  // A name that already ends in a listed suffix is not extended, so 'synth.zubpat' is not tried
  // with a second suffix behind it. Without a type list there are no suffixes to try, and the
  // answer is a miss.
  if (!types || count < 1 || has_listed_suffix(name, types, count)) return -1;
  char base[MAX_PATH_CHARS];
  std::memcpy(base, name, std::strlen(name) + 1);
  char trial[MAX_PATH_CHARS];
  for (int16_t i = 0; i < count; ++i) {
    symbol* suffixes[FILEFORMAT_MOST_SUFFIXES_A_TYPE];
    int16_t n = 0;
    fileformat_typetosuffix(types[i], suffixes, &n);
    // Bounded by the array as well as by the reported count, so that a larger n cannot lead past
    // suffixes.
    for (int16_t k = 0; k < n && k < FILEFORMAT_MOST_SUFFIXES_A_TYPE; ++k) {
      if (!suffixes[k] || !fileformat_subok(suffixes[k]) || !fits_with(base, suffixes[k]->name))
        continue;
      size_t a = std::strlen(base);
      // The trial is built anew from base each time, because an attempt may rewrite its buffer, as
      // a list search does when it follows an alias.
      std::memcpy(trial, base, a);
      std::memcpy(trial + a, suffixes[k]->name, std::strlen(suffixes[k]->name) + 1);
      if (attempt(trial) == 0) {
        // The name changes only on a hit, and takes what the attempt left in trial, which can be
        // an alias target's name instead of base plus suffix.
        std::memcpy(name, trial, std::strlen(trial) + 1);
        return 0;
      }
    }
  }
  return -1;
}

int16_t search_list(int32_t which, char* name, int16_t* vol, uint32_t* type,
                    const uint32_t* types, uint32_t creator, int16_t count, int16_t follow) {
  // Taken before the list head is read, so the head and the links belong to the same state of the
  // list. path_searchfilelist takes the lock again inside this one, so PathListsReading has to
  // allow nesting on one thread.
  zub::PathListsReading reading;
  return path_searchfilelist(*zub::pathlist_head(which), name, vol, type, types, creator, count,
                             follow);
}

int16_t search_list_extended(int32_t which, char* name, int16_t* vol, uint32_t* type,
                             const uint32_t* types, int16_t count, int16_t follow) {
  zub::PathListsReading reading;
  return path_pathlistextendedsearch(*zub::pathlist_head(which), name, vol, type, types, count,
                                     follow);
}

// A collective entry of low priority, kept while better answers are looked for.
struct Fallback {
  // The other fields count only when this is true; name is not even initialized before.
  bool found = false;
  char name[MAX_PATH_CHARS];
  int16_t vol = 0;
  uint32_t type = 0;
};

// Ends a successful look-up: the three results are written together, null outputs are skipped, and
// the 0 lets a caller return the call directly.
int16_t locatefile_answer(char* name, int16_t* outvol, uint32_t* outtype, const char* found, int16_t vol,
               uint32_t type) {
  give_back(name, found);
  if (outvol) *outvol = vol;
  if (outtype) *outtype = type;
  return 0;
}

}  // namespace

int16_t locatefile_extended(char* name, int16_t* outvol, uint32_t* outtype, const uint32_t* types,
                            int16_t count) {
  if (!name) return -1;
  char work[MAX_PATH_CHARS];
  if (!compose_into(name, work)) return -1;
  int16_t vol = 0;
  uint32_t type = 0;
  // The collective being loaded comes before everything else, even in collective-only mode, and a
  // hit there ends the look-up.
  if (zub::hook_event_locatefile_collectiveload(work, &vol, &type, types, count) == 0)
    return locatefile_answer(name, outvol, outtype, work, vol, type);
  if (!s_collectiveonly.load(std::memory_order_relaxed)) {
    if (object* project = zub::hook_event_getproject()) {
      // With a project, its answer is final: a miss returns -1 at once and does not go on to the
      // collectives and lists. In collective-only mode the project is not asked at all.
      if (zub::hook_project_locatefile(project, work, &vol, &type, types, count, 0) != 0)
        return -1;
      return locatefile_answer(name, outvol, outtype, work, vol, type);
    }
  }
  if (locatefile_extended_flags_internal(work, &vol, &type, types, count, 0) != 0) return -1;
  return locatefile_answer(name, outvol, outtype, work, vol, type);
}

// Differs from locatefile_extended in two ways: the collective being loaded is not asked first,
// and the flags reach both the project and the internal search. LOCATEFILE_COLLECTIVES_ONLY passes
// over the project for this one call, as the global switch does for all calls here.
int16_t locatefile_extended_flags(char* name, int16_t* outvol, uint32_t* outtype,
                                  const uint32_t* types, int16_t count, int32_t flags) {
  if (!name) return -1;
  char work[MAX_PATH_CHARS];
  if (!compose_into(name, work)) return -1;
  int16_t vol = 0;
  uint32_t type = 0;
  if (!(flags & LOCATEFILE_COLLECTIVES_ONLY) && !s_collectiveonly.load(std::memory_order_relaxed)) {
    if (object* project = zub::hook_event_getproject()) {
      if (zub::hook_project_locatefile(project, work, &vol, &type, types, count, flags) != 0)
        return -1;
      return locatefile_answer(name, outvol, outtype, work, vol, type);
    }
  }
  if (locatefile_extended_flags_internal(work, &vol, &type, types, count, flags) != 0) return -1;
  return locatefile_answer(name, outvol, outtype, work, vol, type);
}

// The ordered search behind both forms above. It takes the name as it is: they have composed it
// already, while a direct caller gets no composing. An empty or overlong name is a miss. Work
// happens in local copies, and the caller's buffers are written only through locatefile_answer.
int16_t locatefile_extended_flags_internal(char* name, int16_t* outvol, uint32_t* outtype,
                                           const uint32_t* types, int16_t count,
                                           int32_t flags) {
  if (!name || !*name) return -1;
  if (!types) count = 0;
  char given[MAX_PATH_CHARS];
  if (std::strlen(name) >= sizeof given) return -1;
  std::memcpy(given, name, std::strlen(name) + 1);
  char work[MAX_PATH_CHARS];
  std::memcpy(work, given, std::strlen(given) + 1);
  int16_t vol = 0;
  uint32_t type = 0;
  const bool collectives = !(flags & LOCATEFILE_NO_COLLECTIVES);
  // The flag and the global switch have the same effect from here on. Flags combine: 1 and 2
  // together (3) skip the collectives and also the default list, cache and search list, which
  // leaves a path name of its own and the support list.
  const bool only = (flags & LOCATEFILE_COLLECTIVES_ONLY) || s_collectiveonly.load();
  Fallback low;

  // 1. A name that is an existing path of its own.
  if (path_searchpathname(work, &vol, &type, types, 0, count) == 0)
    return locatefile_answer(name, outvol, outtype, work, vol, type);
  // 2. Other names with separators are looked for by their last component, in collectives only.
  bool cut = false;
  int16_t standalone = 0;
  if (path_namehasseparators(work, &standalone)) {
    int16_t relative = 0;
    // A relative name keeps its folders for the steps below. Any other, say '/old/synth.zubpat'
    // with no file there, is reduced to 'synth.zubpat', and cut stops the search before that bare
    // name could match an unrelated file in the lists.
    if (!path_nameisrelative(work, &relative)) {
      char last[MAX_PATH_CHARS];
      path_namefrompathname(work, last);
      std::memcpy(work, last, std::strlen(last) + 1);
      cut = true;
    }
  }
  // 3. The open collectives by name.
  if (collectives) {
    int16_t lowpriority = 0;
    if (zub::hook_xpcoll_filesearch(work, 0, &vol, &type, types, count, &lowpriority) == 0) {
      // An ordinary entry ends the search here. One of low priority is only noted, with its name
      // copied, since the later steps reuse work, vol and type.
      if (!lowpriority) return locatefile_answer(name, outvol, outtype, work, vol, type);
      low.found = true;
      std::memcpy(low.name, work, std::strlen(work) + 1);
      low.vol = vol;
      low.type = type;
    }
  }
  // 4. A cut name is looked for no further.
  if (cut) return -1;
  // 5. The collectives with type suffixes.
  if (collectives && count > 0) {
    // Searched in a copy: after a hit of low priority the buffer carries the suffix, while the
    // list searches below still need the name without it.
    char trial[MAX_PATH_CHARS];
    std::memcpy(trial, work, std::strlen(work) + 1);
    int16_t lowpriority = 0;
    if (path_xpcollextendedsearch(trial, &vol, &type, types, count, &lowpriority) == 0) {
      if (!lowpriority) return locatefile_answer(name, outvol, outtype, trial, vol, type);
      // An entry already found under the exact name is kept in preference to one that needed a
      // suffix.
      if (!low.found) {
        low.found = true;
        std::memcpy(low.name, trial, std::strlen(trial) + 1);
        low.vol = vol;
        low.type = type;
      }
    }
  }
  if (!only) {
    // 7. The default list, then with suffixes.
    if (!(flags & LOCATEFILE_NO_DEFAULT)) {
      // The final 1 makes the search follow aliases; the older forms for patchers and single types
      // pass 0 and pass over them.
      if (search_list(PATHLIST_DEFAULT, work, &vol, &type, types, 0, count, 1) == 0)
        return locatefile_answer(name, outvol, outtype, work, vol, type);
      if (count > 0 &&
          search_list_extended(PATHLIST_DEFAULT, work, &vol, &type, types, count, 1) == 0)
        return locatefile_answer(name, outvol, outtype, work, vol, type);
    }
    // 8. The path cache (taken under the lists' lock, so that it cannot go meanwhile; made
    // first when start-up left it for its first use).
    zub::pathcache_ready();
    {
      zub::PathListsReading reading;
      pathcache_fast* cache = zub::pathcache_global();
      if (cache && pathcache_fast_locatefile(cache, work, &vol, &type, types, count) == 0)
        return locatefile_answer(name, outvol, outtype, work, vol, type);
    }
    // 9. The whole search list, when slow searching is on.
    if (s_slowsearch.load(std::memory_order_relaxed)) {
      if (search_list(PATHLIST_SEARCH, work, &vol, &type, types, 0, count, 1) == 0)
        return locatefile_answer(name, outvol, outtype, work, vol, type);
      if (count > 0 &&
          search_list_extended(PATHLIST_SEARCH, work, &vol, &type, types, count, 1) == 0)
        return locatefile_answer(name, outvol, outtype, work, vol, type);
    }
  }
  // 10. A collective entry of low priority; in collective-only mode the support list.
  if (low.found) return locatefile_answer(name, outvol, outtype, low.name, low.vol, low.type);
  // Reached in collective-only mode when there is not even an entry of low priority. This is the
  // one miss this function reports; in the normal mode it returns -1 silently. The message shows
  // the name as given, since the searches can rewrite work.
  if (only) {
    if (search_list(PATHLIST_SUPPORT, work, &vol, &type, types, 0, count, 1) == 0)
      return locatefile_answer(name, outvol, outtype, work, vol, type);
    if (count > 0 &&
        search_list_extended(PATHLIST_SUPPORT, work, &vol, &type, types, count, 1) == 0)
      return locatefile_answer(name, outvol, outtype, work, vol, type);
    error("%s: no such file in collective", given);
  }
  return -1;
}

// Unlike the newer forms, a miss is 1, not -1. An entry in a collective is accepted whatever its
// type or priority, because no type list is passed and lowpriority is not looked at; the folder
// lists accept just the two patcher types. binary is cleared first, so it is 0 on a miss, and
// becomes 1 only for kZubb.
int16_t locatefile(char* name, int16_t* outvol, int16_t* binary) {
  if (binary) *binary = 0;
  if (!name) return 1;
  char work[MAX_PATH_CHARS];
  if (!compose_into(name, work)) return 1;
  int16_t vol = 0;
  uint32_t type = 0;
  int16_t lowpriority = 0;
  if (zub::hook_xpcoll_filesearch(work, 0, &vol, &type, nullptr, 0, &lowpriority) == 0) {
    if (binary) *binary = type == kZubb ? 1 : 0;
    locatefile_answer(name, outvol, nullptr, work, vol, type);
    return 0;
  }
  if (s_collectiveonly.load()) {
    error("%s: can't find in collective", work);
    return 1;
  }
  const uint32_t types[2] = {kZubb, kText};
  // The short-circuit gives the default list precedence: the search list is read only when the
  // default list has no match.
  if (search_list(PATHLIST_DEFAULT, work, &vol, &type, types, 0, 2, 0) == 0 ||
      search_list(PATHLIST_SEARCH, work, &vol, &type, types, 0, 2, 0) == 0) {
    if (binary) *binary = type == kZubb ? 1 : 0;
    locatefile_answer(name, outvol, nullptr, work, vol, type);
    return 0;
  }
  return 1;
}

int16_t locatefiletype(char* name, int16_t* outvol, uint32_t type, uint32_t creator) {
  if (!name) return -1;
  char work[MAX_PATH_CHARS];
  if (!compose_into(name, work)) return -1;
  // Type 0 stands for any type: the list becomes null and the count 0, which turns the type test
  // off. The creator is checked in the folder lists only, as the collective search takes none.
  const uint32_t one[1] = {type};
  const uint32_t* types = type ? one : nullptr;
  const int16_t count = type ? 1 : 0;
  int16_t vol = 0;
  uint32_t found = 0;
  int16_t lowpriority = 0;
  Fallback low;
  if (zub::hook_xpcoll_filesearch(work, 0, &vol, &found, types, count, &lowpriority) == 0) {
    if (!lowpriority) return locatefile_answer(name, outvol, nullptr, work, vol, found);
    low.found = true;
    low.vol = vol;
  }
  if (!s_collectiveonly.load()) {
    if (search_list(PATHLIST_DEFAULT, work, &vol, &found, types, creator, count, 0) == 0 ||
        search_list(PATHLIST_SEARCH, work, &vol, &found, types, creator, count, 0) == 0)
      return locatefile_answer(name, outvol, nullptr, work, vol, found);
  }
  // The type given here goes nowhere, because the null outtype drops it.
  if (low.found) return locatefile_answer(name, outvol, nullptr, work, low.vol, 0);
  return -1;
}

int16_t locatefile_pathlist(pathlink** list, char* name, int16_t* outvol, uint32_t* outtype,
                            const uint32_t* types, int16_t count) {
  if (!name) return -1;
  if (!types) count = 0;
  char work[MAX_PATH_CHARS];
  if (!compose_into(name, work)) return -1;
  int16_t vol = 0;
  uint32_t type = 0;
  if (path_searchpathname(work, &vol, &type, types, 0, count) == 0)
    return locatefile_answer(name, outvol, outtype, work, vol, type);
  int16_t lowpriority = 0;
  // Here an entry of low priority is taken at once, before the given list is searched, and no
  // suffixes are tried.
  if (zub::hook_xpcoll_filesearch(work, 0, &vol, &type, types, count, &lowpriority) == 0)
    return locatefile_answer(name, outvol, outtype, work, vol, type);
  if (list) {
    // The head is read through the pointer only after the lock is held. The list is searched in
    // collective-only mode too; that switch just adds a message on a miss.
    zub::PathListsReading reading;
    if (path_searchfilelist(*list, work, &vol, &type, types, 0, count, 1) == 0)
      return locatefile_answer(name, outvol, outtype, work, vol, type);
  }
  if (s_collectiveonly.load()) error("%s: no such file in collective", work);
  return -1;
}

int16_t locatefilelist(char* name, int16_t* outvol, uint32_t* outtype, const uint32_t* types,
                       int16_t count) {
  if (!name) return -1;
  if (!types) count = 0;
  char work[MAX_PATH_CHARS];
  if (!compose_into(name, work)) return -1;
  int16_t vol = 0;
  uint32_t type = 0;
  // Neither the collectives nor the collective-only switch plays a part here, and with follow 0 an
  // alias counts as a miss.
  if (search_list(PATHLIST_DEFAULT, work, &vol, &type, types, 0, count, 0) == 0 ||
      search_list(PATHLIST_SEARCH, work, &vol, &type, types, 0, count, 0) == 0)
    return locatefile_answer(name, outvol, outtype, work, vol, type);
  return -1;
}

// The first folder with a match wins, so a file of the same name further down the list is not
// reached. The lock is taken here as well for callers that pass a list without holding it.
int16_t path_searchfilelist(pathlink* list, char* name, int16_t* outvol, uint32_t* outtype,
                            const uint32_t* types, uint32_t creator, int16_t count,
                            int16_t follow) {
  if (!name) return 1;
  zub::PathListsReading reading;
  for (pathlink* l = list; l; l = l->next) {
    int16_t target = 0;
    if (path_findfile(name, l->id, &target, outtype, types, creator, count, follow) == 0) {
      // target stays 0 unless an alias was followed. A plain file in folder -5 gives -5; an alias
      // there whose target lies in folder -9 gives -9, the folder where the returned name exists.
      if (outvol) *outvol = target ? target : l->id;
      return 0;
    }
  }
  return 1;
}

int16_t path_findfile(char* name, int16_t folder, int16_t* target, uint32_t* outtype,
                      const uint32_t* types, uint32_t creator, int16_t count, int16_t follow) {
  if (target) *target = 0;
  if (!name || !*name) return -1;
  if (!types) count = 0;
  pathobject where;
  // The checks below work on a private copy of the folder's entry; an id that cannot be copied is
  // a miss.
  if (!zub::path_copy(folder, &where)) return -1;
  t_fileinfo info;
  if (pathobject_getfileinfo(&where, name, &info, types, count, 1) != 0) return -1;
  if (info.flags & FILEINFO_ALIAS) {
    if (!follow) return -1;
    int16_t at = 0;
    // path_resolvefile puts the target's own name into name and its folder into at. The
    // information is then read again, so that type and creator are tested on the target and not on
    // the alias.
    if (path_resolvefile(name, folder, &at) != 0 || !at) return -1;
    if (!zub::path_copy(at, &where)) return -1;
    if (pathobject_getfileinfo(&where, name, &info, types, count, 1) != 0) return -1;
    if (target) *target = at;
  }
  // Creator 0 and count 0 each turn their test off, so with both zero an existing file of any kind
  // matches.
  if (creator && info.creator != creator) return -1;
  if (count >= 1 && !typelist_included(info.type, types, count)) return -1;
  if (outtype) *outtype = info.type;
  return 0;
}

int16_t path_searchpathname(char* name, int16_t* outvol, uint32_t* outtype, const uint32_t* types,
                            uint32_t creator, int16_t count) {
  if (!name || !path_namehasseparators(name, nullptr)) return -1;
  if (!types) count = 0;
  char work[MAX_PATH_CHARS];
  std::snprintf(work, sizeof work, "%s", name);
  int16_t folder = 0;
  // Splits the path: '/a/b/synth.zubpat' leaves 'synth.zubpat' in work and the id of '/a/b' in
  // folder. A path to a folder leaves work empty and is refused, since a file is wanted.
  if (path_resolvefile(work, 0, &folder) != 0 || !folder || !work[0]) return -1;
  pathobject where;
  if (!zub::path_copy(folder, &where)) return -1;
  t_fileinfo info;
  if (pathobject_getfileinfo(&where, work, &info, types, count, 1) != 0) return -1;
  if (creator && info.creator != creator) return -1;
  if (count >= 1 && !typelist_included(info.type, types, count)) return -1;
  give_back(name, work);
  if (outvol) *outvol = folder;
  if (outtype) *outtype = info.type;
  return 0;
}

int16_t path_resolvefile(char* name, int16_t folder, int16_t* outvol) {
  return path_resolvefile_pack(name, folder, outvol, 1);
}

int16_t path_resolvefile_pack(char* name, int16_t folder, int16_t* outvol,
                              int16_t packagesasfiles) {
  if (!name) return -1;
  fileref ref;
  if (fileref_frompath(&ref, folder, name) != 0) return -1;
  int16_t isfolder = 0;
  int16_t wasalias = 0;
  // Resolved before the folder and package tests, so those tests, the parent and the name below
  // all concern the target of an alias.
  if (fileref_resolvealias(&ref, 1, &isfolder, &wasalias) != 0) return -1;
  // A package is a folder on disk. With packagesasfiles set it is treated as a file and gives its
  // parent's id and its own name; with 0 it gives its own id and an empty name.
  bool folderlike = (ref.flags & FILEREF_FOLDER) && (!packagesasfiles || !fileref_ispackage(&ref));
  if (folderlike) {
    int16_t id = zub::path_register(ref.ref);
    if (!id) return -1;
    if (outvol) *outvol = id;
    name[0] = 0;
    return 0;
  }
  int16_t parent = fileref_getparentpath(&ref);
  if (!parent) return -1;
  symbol* own = nullptr;
  fileref_getname(&ref, &own);
  // The length is checked before the copy because name is only promised to hold MAX_PATH_CHARS
  // bytes.
  if (!own || std::strlen(own->name) >= size_t(MAX_PATH_CHARS)) return -1;
  std::memcpy(name, own->name, std::strlen(own->name) + 1);
  if (outvol) *outvol = parent;
  return 0;
}

int16_t path_extendedfileinfo(const char* name, int16_t path, t_fileinfo* info,
                              const uint32_t* types, int16_t count, int16_t flags) {
  if (!info) return -1;
  *info = t_fileinfo{};
  // Positive ids belong to collectives, the others to folders. For a collective entry just the
  // type is filled in, and a type outside the list gives type 0 with a successful return, not a
  // failure.
  if (path > 0) {
    uint32_t type = 0;
    if (zub::hook_xpcoll_getfiletype(name, path, &type) != 0) return -1;
    if (types && count > 0 && !typelist_included(type, types, count)) type = 0;
    info->type = type;
    return 0;
  }
  pathobject folder;
  if (!zub::path_copy(path, &folder)) return -1;
  return pathobject_getfileinfo(&folder, name, info, types, count, flags) == 0 ? 0 : -1;
}

int16_t path_fileinfo(const char* name, int16_t path, t_fileinfo* info) {
  return path_extendedfileinfo(name, path, info, nullptr, 0, 0);
}

int16_t path_fileisresource(const char*, int16_t path) {
  // Only a collective's entry can be a resource, so a folder id answers 0 without asking the hook.
  if (path <= 0) return 0;
  return zub::hook_xpcoll_fileisresource(path) ? 1 : 0;
}

long path_getsearchpath_forcontext(long* count, int16_t** ids) {
  if (count) *count = 0;
  if (ids) *ids = nullptr;
  // Goes from the current event context outward, so the innermost collective load with a temporary
  // folder wins, and it comes before any project.
  for (eventcontext* c = eventcontext_get(); c; c = c->previous) {
    if (c->cls != kCollectiveLoad || !c->obj) continue;
    int16_t temp = zub::hook_collective_temppath(c->obj);
    if (!temp) continue;
    // Even a single id gets its own allocation, because the caller releases the array with
    // sysmem_freeptr whichever source it came from.
    auto* one = static_cast<int16_t*>(sysmem_newptr(sizeof(int16_t)));
    if (!one) return 0;
    one[0] = temp;
    if (ids) *ids = one;
    else sysmem_freeptr(one);
    if (count) *count = 1;
    return 1;
  }
  if (object* project = zub::hook_event_getproject()) {
    long n = 0;
    int16_t* list = nullptr;
    static symbol* const getsearchpath = gensym("getsearchpath");
    object_method(project, getsearchpath, &n, &list);
    if (n <= 0 || !list) {
      sysmem_freeptr(list);
      return 0;
    }
    // Ownership of the project's array passes to the caller. A caller without ids still gets the
    // count, and the array is released here.
    if (ids) *ids = list;
    else sysmem_freeptr(list);
    if (count) *count = n;
    return n;
  }
  return 0;
}

int16_t path_xpcollextendedsearch(char* name, int16_t* outvol, uint32_t* outtype,
                                  const uint32_t* types, int16_t count, int16_t* lowpriority) {
  if (lowpriority) *lowpriority = 0;
  if (!name) return -1;
  // The first suffix with a hit ends the search even when the entry is of low priority; the caller
  // reads lowpriority to decide whether to look further.
  return with_suffixes(name, types, count, [&](const char* trial) -> int16_t {
    return zub::hook_xpcoll_filesearch(trial, 0, outvol, outtype, types, count, lowpriority);
  });
}

int16_t path_pathlistextendedsearch(pathlink* list, char* name, int16_t* outvol,
                                    uint32_t* outtype, const uint32_t* types, int16_t count,
                                    int16_t follow) {
  if (!name) return -1;
  // trial is a writable buffer here because path_searchfilelist may replace it with the name of an
  // alias's target.
  return with_suffixes(name, types, count, [&](char* trial) -> int16_t {
    return path_searchfilelist(list, trial, outvol, outtype, types, 0, count, follow) == 0 ? 0
                                                                                            : -1;
  });
}

// The sense is reversed: on 0 sets s_collectiveonly to true, any other value sets it to false.
void path_setsearchformissingfiles(long on) { s_collectiveonly.store(on == 0); }

// Affects step 9 of the internal search alone; the older forms that read the search list do so
// regardless.
void path_useslowbutcompletesearching(long on) { s_slowsearch.store(on != 0); }

namespace zub {
bool path_collectiveonly() { return s_collectiveonly.load(); }
bool path_slowsearch() { return s_slowsearch.load(); }
}  // namespace zub
