/*
 * Brings files stored in a collective back to disk in two passes. The first looks up each entry's
 * twin on disk, records its folder, date and size in the entry and settles a merge action; the
 * second carries those actions out, backing up the version that loses. The entries hold all that
 * passes between the two, so the first must run before the second. Conflict counts are cached in
 * the collective behind its stale mark and worked out again on demand. Unfreezing a device runs
 * both passes and stops between them when a conflict has no action.
 */
#include "loader/collmerge.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/systime.h"
#include "loader/collext.h"
#include "patcher/filewatch.h"
#include "loader/internal.h"

namespace {

using zub::loader::MergeServices;

using zub::loader::TYPE_EXTERNAL;
using zub::loader::TYPE_JSON;

MergeServices g_services = zub::service_defaults<MergeServices>();
object* default_current_project() { return nullptr; }
// The project of an unfreeze, which stands for the current one while it runs.
object* g_unfreezing_project = nullptr;

// The project being unfrozen goes before the service's answer, so that the questions asked during
// an unfreeze reach the project whose files are being written.
object* project() {
  if (g_unfreezing_project) return g_unfreezing_project;
  return zub::hook(&MergeServices::current_project)();
}

// Anything that changes an entry's action or its disk facts must call this; otherwise recount
// keeps answering with the old totals.
void mark_stale(xpcoll* x) {
  if (x) x->stale = 1;
}

const char* entry_name(xpcentry* e) { return e && e->name ? e->name->name : ""; }

bool is_external(xpcentry* e) { return e->type == TYPE_EXTERNAL; }

// One merge run.
struct Merge {
  // One of these lives for a whole xpcoll_merge call, so the entries of a run share one device
  // folder and one dated backup folder.
  xpcoll* coll;
  object* device;
  long flags;
  int16_t parent;
  symbol* foldername;
  int16_t devicefolder = 0;
  // Set at the first attempt, whether it works or not: a refused or failed folder then answers 0
  // for the rest of the run, with one error message instead of one for each entry.
  bool devicetried = false;
  int16_t discarded = 0;
  bool discardedtried = false;
};

// Used for messages only. When no full path can be made, the bare name stands in, so a message
// still says which file it means.
std::string potential(int16_t path, const char* name) {
  char text[MAX_PATH_CHARS] = {};
  if (path_topotentialname(path, name, text, 0) != 0) std::snprintf(text, sizeof text, "%s", name);
  return text;
}

}  // namespace

namespace zub {
template <>
const loader::MergeServices& service_defaults<loader::MergeServices>() {
  // A static inside the function is built at the first call, so g_services can be filled from it
  // during static initialization, whatever the order.
  static const loader::MergeServices s{.current_project = &default_current_project};
  return s;
}
template <>
loader::MergeServices& service_table<loader::MergeServices>() {
  return g_services;
}
namespace loader {
MergeServices& merge_services() { return g_services; }
}  // namespace loader
}  // namespace zub

// ---- entries ----

long xpcentry_mergeaction(xpcentry* e) { return e ? e->mergeaction : 0; }

// The unresolved count depends on the action, hence the stale mark. The value is stored without a
// range check; entry_merge does nothing for one it doesn't know.
void xpcentry_setmergeaction(xpcentry* e, long action) {
  if (!e) return;
  e->mergeaction = int32_t(action);
  mark_stale(e->collective);
}

// A disk date of 0 means no twin, so no conflict. Plug-ins are compared by date alone, since their
// entry's size is not that of the bundle. With equal dates and sizes of 100 and 120, a patcher
// file is in conflict and a plug-in is not.
long xpcentry_isconflict(xpcentry* e) {
  if (!e || e->diskmoddate == 0) return 0;
  if (uint32_t(e->diskmoddate) != e->moddate) return 1;
  return !is_external(e) && uint32_t(e->disksize) != e->size ? 1 : 0;
}

long xpcentry_isunresolvedconflict(xpcentry* e) {
  return xpcentry_isconflict(e) && e->mergeaction == MERGEACTION_NONE ? 1 : 0;
}

long xpcentry_islowpriority(xpcentry* e) {
  return e && (e->flags & XPCENTRY_FLAG_LOWPRIORITY) ? 1 : 0;
}

namespace {

// Finds the disk twin and settles the action. Result bits are only ever added, so the caller's
// answer sums up the whole collective: bit 0 for a low-priority entry, bit 1 for one without a
// disk file.
long entry_initmerge(xpcentry* e, long flags, long* result) {
  // A main document left out of the pass is set to keep and its disk fields stay as they were;
  // entry_merge skips it under the same flag bit.
  if ((e->flags & XPCENTRY_FLAG_MAIN) && !(flags & 1)) {
    e->mergeaction = MERGEACTION_KEEP;
    return 0;
  }
  const bool low = xpcentry_islowpriority(e);
  if (low) *result |= 1;
  // The search may rewrite the name it is given, so it works on a copy and the entry's own symbol
  // stays untouched.
  char name[MAX_PATH_CHARS];
  std::snprintf(name, sizeof name, "%s", entry_name(e));
  int16_t vol = 0;
  uint32_t type = 0;
  const uint32_t one = e->type;
  // Collectives are left out of the search, since otherwise the entry could be found as its own
  // twin. An entry without a name is treated like one with no disk file.
  if (!name[0] ||
      locatefile_extended_flags(name, &vol, &type, &one, 1, LOCATEFILE_NO_COLLECTIVES) != 0) {
    e->diskpath = 0;
    e->diskmoddate = 0;
    e->mergeaction = MERGEACTION_USECOLLECTIVE;
    if (low) *result |= 2;
    return 0;
  }
  int64_t modified = 0, size = 0;
  path_getfiledatesandsize(name, vol, nullptr, &modified, nullptr, &size);
  // The stored version wins by default; the disk's wins when the project answers that it wants the
  // global file. The project is asked only if it has that message.
  long fallback = MERGEACTION_USECOLLECTIVE;
  if (object* p = project()) {
    if (zgetfn(p, gensym("filewantsglobal")) &&
        reinterpret_cast<intptr_t>(object_method(p, gensym("filewantsglobal"), gensym(name))) != 0)
      fallback = MERGEACTION_USEDISK;
  }
  e->diskpath = vol;
  // The entry keeps date and size in 32 bits, so both are cut before they are compared; otherwise
  // a larger value would look changed at every pass.
  const int32_t date = int32_t(uint32_t(modified));
  const int32_t bytes = int32_t(uint32_t(size));
  // The action is chosen afresh only when the twin differs from the one recorded last time. A
  // choice made with xpcentry_setmergeaction for a file in conflict therefore survives another
  // pass over the same disk file.
  if (date != e->diskmoddate || bytes != e->disksize) {
    e->diskmoddate = date;
    e->disksize = bytes;
    e->mergeaction = int32_t(low ? long(MERGEACTION_KEEP) : fallback);
  }
  // These two cases override any earlier choice: a twin without a readable date counts as absent,
  // and one that matches the stored file needs no writing.
  if (e->diskmoddate == 0) {
    e->mergeaction = MERGEACTION_USECOLLECTIVE;
  } else if (uint32_t(e->diskmoddate) == e->moddate &&
             (is_external(e) || uint32_t(e->disksize) == e->size)) {
    e->mergeaction = MERGEACTION_KEEP;
  }
  return 0;
}

void recount(xpcoll* x) {
  if (!x->stale) return;
  int32_t conflicts = 0, unresolved = 0;
  for (xpcentry* e : zub::xpcoll_entrylist(x)) {
    conflicts += int32_t(xpcentry_isconflict(e));
    unresolved += int32_t(xpcentry_isunresolvedconflict(e));
  }
  x->conflicts = conflicts;
  x->unresolved = unresolved;
  x->stale = 0;
}

// Makes the folder at its first use, so a run that writes nothing leaves no folder behind. The
// answer is 0 when there is no name, the name is refused or the folder can't be made.
int16_t device_folder(Merge& m) {
  if (m.devicetried) return m.devicefolder;
  m.devicetried = true;
  if (!m.foldername || !m.foldername->name[0]) return 0;
  if (!zub::platform::is_plain_name(m.foldername->name, "\\")) {
    error("xpcoll_merge: refused folder name %s", m.foldername->name);
    return 0;
  }
  int16_t id = 0;
  if (path_createfolder(m.parent, m.foldername->name, &id) == 0) m.devicefolder = id;
  return m.devicefolder;
}

// The dated folder for this run. One that is taken (an earlier merge in the same second) is
// never reused: the next free "-2", "-3" ... name is made, so no backup is overwritten.
int16_t discarded_folder(Merge& m) {
  if (m.discardedtried) return m.discarded;
  // Like the device folder, this is tried once for each run, which also fixes the time in its name
  // for all the run's backups.
  m.discardedtried = true;
  int16_t dev = device_folder(m);
  if (!dev) return 0;
  int16_t top = 0;
  if (path_createfolder(dev, "discarded", &top) != 0) return 0;
  t_datetime t{};
  systime_datetime(&t);
  char base[128];
  std::snprintf(base, sizeof base, "discarded_%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", int(t.year),
                int(t.month), int(t.day), int(t.hour), int(t.minute), int(t.second));
  std::string name = base;
  // Each turn tests the current name and then makes the next. With the plain name and "-2" taken,
  // n = 2 yields "-2", n = 3 yields "-3", and the test at n = 4 finds "-3" free and stops.
  for (int n = 2; path_exists(top, name.c_str()) && n < 10000; ++n)
    name = std::string(base) + "-" + std::to_string(n);
  int16_t id = 0;
  if (path_createfolder(top, name.c_str(), &id) == 0) m.discarded = id;
  return m.discarded;
}

// Writes the stored file into the folder under its name, dated as stored: true when written.
bool write_entry(xpcoll* x, xpcentry* e, sysfile_handle* src, int16_t folder) {
  // A plug-in is a folder on disk, so it is rebuilt from its companion entries instead of being
  // copied from the open handle.
  if (is_external(e)) {
    return xpcoll_writemachoextern(x, e, e->searchname ? e->searchname->name : entry_name(e),
                                   entry_name(e), folder, 1) == 0;
  }
  sysfile_handle* dst = nullptr;
  if (path_createsysfile(entry_name(e), folder, e->type, &dst) != 0 || !dst) return false;
  sysfile_setpos(src, SYSFILE_FROMSTART, 0);
  const bool ok = sysfile_spoolcopy(src, dst, int32_t(e->size)) == 0;
  // Ends the file at exactly the stored size, so that no tail of a longer file stays behind the
  // copied bytes.
  sysfile_seteof(dst, int32_t(e->size));
  sysfile_close(dst);
  // The date is set after the last write and the close, which would renew it. With the stored date
  // in place, the next xpcoll_initmerge sees a matching file and no conflict. A stored date of 0
  // leaves the date of writing.
  if (e->moddate) path_setfilemoddate(entry_name(e), folder, e->moddate);
  return ok;
}

long tell_patcher(void* patcher, void* name) {
  jpatcher_classupdate(static_cast<t_jpatcher*>(patcher), static_cast<symbol*>(name));
  return 0;
}

bool folder_inside(int16_t inner, int16_t outer) {
  char a[MAX_PATH_CHARS], b[MAX_PATH_CHARS];
  if (path_topathname(inner, "", a) != 0 || path_topathname(outer, "", b) != 0) return false;
  return std::strncmp(a, b, std::strlen(b)) == 0;
}

// Carries out one entry's action. A failure is posted and ends this entry only; the rest of the
// run goes on.
void entry_merge(Merge& m, xpcentry* e) {
  const bool main = e->flags & XPCENTRY_FLAG_MAIN;
  if (main && !(m.flags & 1)) return;
  // Companion entries are written together with their plug-in's main entry. This test must come
  // before the name check, which would refuse them with an error because of the "/" in their
  // names.
  if (zub::xpcentry_ismachosubfile(entry_name(e))) return;
  if (!zub::platform::is_plain_name(entry_name(e), "\\")) {
    error("xpcentry_merge: refused entry name %s", entry_name(e));
    return;
  }
  // Opened before anything on disk is touched, so an entry that can't be read causes no backup and
  // no write. The cases below leave by break, not return, so that the handle is closed at the end.
  sysfile_handle* fh = nullptr;
  if (xpcoll_openentry(m.coll, e, &fh) != 0 || !fh) {
    error("xpcentry_merge: can't open entry %s\n", entry_name(e));
    return;
  }
  const char* name = entry_name(e);
  switch (e->mergeaction) {
    case MERGEACTION_NONE:
      bug("xpcentry_merge: mergeaction is unknown\n");
      break;
    case MERGEACTION_USECOLLECTIVE: {
      const int16_t twin = int16_t(e->diskpath);
      // The recorded folder id may belong to a collective's volume; only a twin in a real disk
      // folder can be backed up or written over.
      const bool realtwin = twin != 0 && !xpcoll_fromvolid(twin);
      if (realtwin) {
        // The backup comes before the write because the write may land on this very file.
        if (int16_t d = discarded_folder(m)) {
          const std::string from = potential(twin, name);
          const std::string to = potential(d, name);
          const bool ok = is_external(e) ? xpcoll_copymachoextern(&m, e, d) == 0
                                         : path_copyfile(twin, name, d, name) == 0;
          if (ok)
            post("copied original disk file from %s to %s\n", from.c_str(), to.c_str());
          else
            error("error copying original disk file from %s to %s\n", from.c_str(), to.c_str());
        }
      }
      const int16_t dev = device_folder(m);
      int16_t dest = 0;
      // With flag bit 1, a twin inside the device folder is replaced where it lies, while one
      // elsewhere is left alone and the stored file goes into the device folder. Without the bit,
      // a twin is replaced wherever it lies.
      if (m.flags & 2)
        dest = realtwin && dev && folder_inside(twin, dev) ? twin : dev;
      else
        dest = realtwin ? twin : dev;
      if (!dest) {
        // Without a folder to write to, nothing goes into whatever folder id 0 stands for.
        error("xpcentry_merge: no folder to write %s into", name);
        break;
      }
      if (write_entry(m.coll, e, fh, dest)) {
        post("file written to %s\n", potential(dest, name).c_str());
        // Open patchers are told only about patcher files, and only after the new contents are on
        // disk for them to read.
        if (e->type == TYPE_JSON && !is_external(e))
          patcher_eachdo(zub::to_method(&tell_patcher), e->name);
      } else {
        error("error writing file to %s\n", potential(dest, name).c_str());
      }
      // Takes back the project's wish for the global file, which entry_initmerge would otherwise
      // read at the next pass and choose the disk's version again.
      if (object* p = project())
        if (zgetfn(p, gensym("setfilewantsglobal")))
          object_method(p, gensym("setfilewantsglobal"), e->name, 0L);
      break;
    }
    case MERGEACTION_USEDISK: {
      if (e->type == TYPE_JSON && m.device) {
        // The whole flag word is put back afterwards instead of clearing bit 0, so a bit that was
        // set before the message stays set.
        const uint32_t saved = m.coll->flags;
        m.coll->flags |= 1;
        if (zgetfn(m.device, gensym("classupdate")))
          object_method(m.device, gensym("classupdate"), e->name);
        m.coll->flags = saved;
      }
      // The stored version loses here, so it is the one written to the backup folder; the disk
      // file stays where it is.
      if (int16_t d = discarded_folder(m)) {
        post("backing up file: %s\n", potential(d, name).c_str());
        if (!write_entry(m.coll, e, fh, d))
          error("unable to open file for writing: %s\n", potential(d, name).c_str());
      }
      break;
    }
    default:
      break;
  }
  sysfile_close(fh);
}

// The messages of the collective class.
long m_initmerge(xpcoll* x, long flags) { return xpcoll_initmerge(x, flags); }
long m_merge(xpcoll* x, object* device, long parent, symbol* name, long flags) {
  return xpcoll_merge(x, device, parent, name, flags);
}

}  // namespace

// The action counts are valid right after this, and the conflict counts are worked out when next
// asked for.
long xpcoll_initmerge(xpcoll* x, long flags) {
  if (!x) return 0;
  mark_stale(x);
  long result = 0;
  for (xpcentry* e : zub::xpcoll_entrylist(x)) entry_initmerge(e, flags, &result);
  return result;
}

long xpcoll_numconflicts(xpcoll* x) {
  if (!x) return 0;
  recount(x);
  return x->conflicts;
}

long xpcoll_numunresolvedconflicts(xpcoll* x) {
  if (!x) return 0;
  recount(x);
  return x->unresolved;
}

long xpcoll_nummergeaction(xpcoll* x, long action) {
  long n = 0;
  if (x)
    for (xpcentry* e : zub::xpcoll_entrylist(x)) n += e->mergeaction == action;
  return n;
}
// The number is MERGEACTION_USEDISK, and in the next function MERGEACTION_USECOLLECTIVE; they must
// follow the enum if it changes.
long xpcoll_nummergeactionusedisk(xpcoll* x) { return xpcoll_nummergeaction(x, 3); }
long xpcoll_nummergeactionusecollective(xpcoll* x) { return xpcoll_nummergeaction(x, 2); }

long xpcoll_haslowpriority(xpcoll* x) {
  if (x)
    for (xpcentry* e : zub::xpcoll_entrylist(x))
      if (xpcentry_islowpriority(e)) return 1;
  return 0;
}

// Expects actions settled by xpcoll_initmerge or xpcentry_setmergeaction; an entry with none is
// reported and not written. The answer is 0 even when single entries fail.
long xpcoll_merge(xpcoll* x, object* device, long parent, symbol* foldername, long flags) {
  if (!x) return 0;
  Merge m{x, device, flags, int16_t(parent), foldername};
  for (xpcentry* e : zub::xpcoll_entrylist(x)) entry_merge(m, e);
  return 0;
}

long xpcoll_unfreezedevice(xpcoll* x, object* device, object* proj) {
  if (!x) return -1;
  // Held for the whole call, since the device lets go of the collective below while its entries
  // are still being read. Each way out must give the reference back.
  xpcoll_reference(x);
  post("unfreezing device...");
  symbol* devname = device ? object_attr_getsym(device, gensym("name")) : nullptr;
  const char* dn = devname ? devname->name : "";
  // The project folder is where the files go: without one nothing is touched.
  int16_t folder = 0;
  if (proj && zgetfn(proj, gensym("getprojectpath")))
    folder = int16_t(reinterpret_cast<intptr_t>(object_method(proj, gensym("getprojectpath"))));
  // The merge takes a parent folder and a name, so the project folder is split into these two;
  // files then go into the project folder itself.
  char name[MAX_PATH_CHARS] = {};
  int16_t parent = 0;
  if (!proj || !folder || path_getname(folder, name, &parent) != 0 || !name[0]) {
    xpcoll_dereference(x);
    error("%s cannot be unfrozen: it has no project folder", dn);
    return -1;
  }
  // Must be put back on each way out after this point, or later merges would keep asking this
  // project.
  object* saved = g_unfreezing_project;
  g_unfreezing_project = proj;
  xpcoll_initmerge(x, 0);
  if (xpcoll_numunresolvedconflicts(x) != 0) {
    g_unfreezing_project = saved;
    xpcoll_dereference(x);
    error("%s has new unresolved conflicts and cannot be unfrozen", dn);
    return -1;
  }
  // Done only after the conflict check, so that a refused unfreeze leaves the device with its
  // collective.
  if (device && zgetfn(device, gensym("setcoll")))
    object_method(device, gensym("setcoll"), nullptr);
  xpcoll_merge(x, device, parent, gensym(name), 2);
  g_unfreezing_project = saved;
  xpcoll_dereference(x);
  post("unfreeze complete");
  return 0;
}

namespace zub::loader {

// Adds to a class that must be registered already; when it isn't, nothing is added and no error is
// given.
void collmerge_initclass() {
  zubclass* c = class_findbyname(gensym("nobox"), gensym("xpcoll"));
  if (!c) return;
  zub::add_direct<&m_initmerge>(c, "initmerge");
  zub::add_direct<&xpcoll_numconflicts>(c, "numconflicts");
  zub::add_direct<&xpcoll_numunresolvedconflicts>(c, "numunresolvedconflicts");
  zub::add_direct<&xpcoll_nummergeaction>(c, "nummergeaction");
  zub::add_direct<&xpcoll_nummergeactionusedisk>(c, "nummergeactionusedisk");
  zub::add_direct<&xpcoll_nummergeactionusecollective>(c, "nummergeactionusecollective");
  zub::add_direct<&xpcoll_haslowpriority>(c, "haslowpriority");
  zub::add_direct<&m_merge>(c, "merge");
}

}  // namespace zub::loader
