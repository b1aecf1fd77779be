/*
 * Holds the numbered search folders and the help and start-up names in one shared Prefs object,
 * whose mutex guards its fields. A "setsearchpath" message first builds the folder into the search
 * list through path_makefromsymbol, then stores the record through path_setprefstring. The helpers
 * expand_locked and bounded_locked expect the lock to be held already, and both create blank
 * records on first use. Conforming a path that was read and calling the update hook happen after
 * the lock is released.
 */
#include "kernel/files/searchprefs.h"

#include <mutex>
#include <vector>

#include "kernel/files/filehooks.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

namespace {

constexpr long kFirstSize = 16;
constexpr long kGrowth = 10;

struct Record {
  symbol* path;
  symbol* label;
  long flags;
};

struct Prefs {
  std::mutex lock;
  std::vector<Record> records;  // record n is records[n - 1]
  symbol* help = nullptr;
  symbol* startup = nullptr;
};

// Allocated once and never deleted, so the mutex and records stay usable while other static
// objects are destroyed at exit.
Prefs& prefs() {
  static Prefs* p = new Prefs;
  return *p;
}

// Empty records are recognised by comparing pointers with this symbol, so records hold it where a
// null might be expected.
symbol* none() {
  static symbol* s = gensym("<none>");
  return s;
}

bool is_set(symbol* s) { return s && s != none() && s->name[0]; }

Record blank() { return Record{none(), none(), 0}; }

// The record number for a request, the array made and grown as it asks; the caller holds the
// lock. 0 when refused.
long expand_locked(Prefs& p, long index, long automatic, long flags) {
  long answer = index;
  long count = long(p.records.size());
  if (index < 0) {
    if (p.records.empty()) p.records.assign(size_t(kFirstSize), blank());
    count = long(p.records.size());
    answer = 0;
    for (long i = 0; i < count; ++i) {
      if (p.records[size_t(i)].path == none()) {
        answer = i + 1;
        break;
      }
    }
    // With no free record the array grows by a step: 16 full records give 26, and 17 to 25 stay
    // blank for later negative requests to find.
    if (!answer) answer = count + kGrowth;
  } else if (automatic && !(flags & 16)) {
    // An automatic request does not look at records 1 to 4. It takes the first free one from 5 or
    // from the index, whichever is larger, else the one after the last.
    long start = index < 5 ? 5 : index;
    answer = 0;
    for (long i = start; i <= count; ++i) {
      if (p.records[size_t(i - 1)].path == none()) {
        answer = i;
        break;
      }
    }
    if (!answer) answer = count + 1;
  }
  // Index 0 lands here and means record 1.
  if (answer < 1) answer = 1;
  if (answer > SEARCHPREFS_MOST) {
    // A number this large would only make a huge array of empty records.
    error("setsearchpath: record %ld is out of range (1 to %ld)", answer, SEARCHPREFS_MOST);
    return 0;
  }
  // The first array has at least 16 records: a request for 3 makes 16, one for 40 makes 40.
  if (p.records.empty()) p.records.assign(size_t(answer >= 17 ? answer : kFirstSize), blank());
  if (answer > long(p.records.size())) p.records.resize(size_t(answer), blank());
  return answer;
}

// A record number bounded to the records there are; the caller holds the lock.
const Record& bounded_locked(Prefs& p, long index) {
  // Reading also creates the first 16 records. The reference returned points into the vector, so
  // it must be used before the lock is released, as a later resize may move the records.
  if (p.records.empty()) p.records.assign(size_t(kFirstSize), blank());
  long count = long(p.records.size());
  if (index < 1) index = 1;
  if (index > count) index = count;
  return p.records[size_t(index - 1)];
}

symbol* conformed(symbol* path) {
  if (!is_set(path)) return path;
  char out[MAX_PATH_CHARS];
  if (path_nameconform(path->name, out, PATH_STYLE_ZUB, PATH_TYPE_IGNORE) != 0) {
    error("path_getprefstring: path_nameconform");
    return path;
  }
  return gensym(out);
}

void setsearchpath(long argc, atom* argv, long recursive) {
  long index = -1;
  symbol* path = none();
  symbol* label = none();
  long i = 0;
  // Each argument is optional and is consumed only when its type fits, so a message may start with
  // the path. The index then stays -1, which asks for the first free record.
  if (i < argc && argv && (argv[i].type == ATYPE_LONG || argv[i].type == ATYPE_FLOAT))
    index = atom_getlong(&argv[i++]);
  if (i < argc && argv && argv[i].type == ATYPE_SYMBOL) path = atom_getsym(&argv[i++]);
  if (i < argc && argv && argv[i].type == ATYPE_SYMBOL) label = atom_getsym(&argv[i++]);
  // Checked before the folder is built, so an index that is too large leaves the search list
  // unchanged.
  if (index > SEARCHPREFS_MOST) {
    error("setsearchpath: record %ld is out of range (1 to %ld)", index, SEARCHPREFS_MOST);
    return;
  }
  if (path != none()) path_makefromsymbol(PATH_WHICH_SEARCH, path, recursive);
  path_setprefstring(PATH_WHICH_SEARCH, index, path, recursive, label);
}

}  // namespace

void path_setsearchpath(long argc, atom* argv) { setsearchpath(argc, argv, 1); }

void path_setsearchpath_nonrecursive(long argc, atom* argv) { setsearchpath(argc, argv, 0); }

void path_sethelppath(symbol* path) {
  if (!path) path = none();
  if (path != none()) path_makefromsymbol(PATH_WHICH_HELP, path, 1);
  path_setprefstring(PATH_WHICH_HELP, 0, path, 0, none());
}

void path_setactionpath(symbol*) {}

void path_setprefstring(long which, long index, symbol* path, long flags, symbol* label) {
  if (!path) path = none();
  if (!label) label = none();
  if (path != none()) {
    char out[MAX_PATH_CHARS];
    if (path_nameconform(path->name, out, PATH_STYLE_ZUB, PATH_TYPE_IGNORE) == 0)
      path = gensym(out);
  }
  Prefs& p = prefs();
  long number = 0;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (which == PATH_WHICH_HELP) {
      p.help = path;
      return;
    }
    if (which == PATH_WHICH_STARTUP) {
      p.startup = path;
      return;
    }
    if (which != PATH_WHICH_SEARCH) return;
    number = expand_locked(p, index, 0, flags);
    if (!number) return;
    p.records[size_t(number - 1)] = Record{path, label, flags};
  }
  // Called outside the lock because std::mutex is not recursive: a hook that read the records back
  // on this thread would block. A change to record 1 does not call it.
  if (number >= 2) zub::hook_filepreferences_update();
}

int16_t path_getprefstring(long which, long index, symbol** out) {
  symbol* answer = none();
  {
    Prefs& p = prefs();
    std::lock_guard<std::mutex> hold(p.lock);
    if (which == PATH_WHICH_HELP) answer = p.help ? p.help : none();
    else if (which == PATH_WHICH_SEARCH) answer = bounded_locked(p, index).path;
    else if (which == PATH_WHICH_STARTUP) answer = gensym("zub-startup");
  }
  if (answer == none()) {
    if (out) *out = answer;
    return 1;
  }
  if (out) *out = conformed(answer);
  return 0;
}

void path_getpreflabel(long which, long index, symbol** out) {
  Prefs& p = prefs();
  std::lock_guard<std::mutex> hold(p.lock);
  if (out) *out = which == PATH_WHICH_SEARCH ? bounded_locked(p, index).label : none();
}

void path_getprefflags(long which, long index, long* out) {
  Prefs& p = prefs();
  std::lock_guard<std::mutex> hold(p.lock);
  if (out) *out = which == PATH_WHICH_SEARCH ? bounded_locked(p, index).flags : 0;
}

long path_getprefsize(long which) {
  if (which != PATH_WHICH_SEARCH) return 1;
  Prefs& p = prefs();
  std::lock_guard<std::mutex> hold(p.lock);
  // Holds a zero-based position, so records 1 and 3 in use give 2 and the result 3. With nothing
  // set the result is 1, not 0.
  long last = 0;
  for (long i = 0; i < long(p.records.size()); ++i)
    if (is_set(p.records[size_t(i)].path) || is_set(p.records[size_t(i)].label)) last = i;
  return 1 + last;
}

long path_expandsearchnames(long index, long automatic, long flags) {
  Prefs& p = prefs();
  std::lock_guard<std::mutex> hold(p.lock);
  return expand_locked(p, index, automatic, flags);
}

void path_makefromsymbol(long which, symbol* path, long recursive) {
  if (!path || !path->name[0]) return;
  int32_t list = (which == 0 || which == 2) ? PATHLIST_STARTUP
                 : which == PATH_WHICH_SEARCH ? PATHLIST_SEARCH
                 : which == PATH_WHICH_HELP  ? PATHLIST_HELP
                                             : -1;
  if (list < 0) return;
  int16_t id = 0;
  char file[MAX_PATH_CHARS];
  // The name must resolve to a path id with no file part left over, otherwise nothing is added and
  // nothing is reported.
  if (path_frompathname(path->name, &id, file) != 0 || !id || file[0]) return;
  ::path_build(zub::pathlist_head(list), id, recursive ? 1 : 0);
}

void path_saveprefpaths(void) {}

void path_setpermanent(long, long, long) {}

namespace zub {

long searchprefs_count() {
  Prefs& p = prefs();
  std::lock_guard<std::mutex> hold(p.lock);
  return long(p.records.size());
}

void searchprefs_reset() {
  Prefs& p = prefs();
  std::lock_guard<std::mutex> hold(p.lock);
  // The next request for a record starts again from 16 blank ones.
  p.records.clear();
  p.help = nullptr;
  p.startup = nullptr;
}

}  // namespace zub
