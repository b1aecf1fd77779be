#include "loader/remotepathsync.h"

#include <cstring>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"

namespace {

using zub::loader::RemoteServices;

zubclass* g_class = nullptr;
t_remotezubpathsync* g_current = nullptr;

RemoteServices g_remotepathsync_services = zub::service_defaults<RemoteServices>();
symbol* default_server_address() { return nullptr; }
object* default_lookup(symbol*, symbol*) { return nullptr; }
void default_send(object*, symbol*, long, atom*) {}

object* current_hook() { return reinterpret_cast<object*>(g_current); }

void* sync_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_remotezubpathsync*>(object_alloc(g_class));
  if (!x) return nullptr;
  x->localid = symbol_unique();
  x->localid->thing = x;
  x->remoteid = argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? atom_getsym(argv) : nullptr;
  x->remote = nullptr;
  x->busy = 0;
  g_current = x;
  return x;
}

void* sync_free(t_remotezubpathsync* x) {
  if (x->localid && x->localid->thing == x) x->localid->thing = nullptr;
  if (g_current == x) g_current = nullptr;
  return nullptr;
}

long notify_added(t_remotezubpathsync* x, long id, long recursive) {
  remotezubpathsync_handlenotify(x, gensym("addpath"), id, recursive);
  return 0;
}
long notify_removed(t_remotezubpathsync* x, long id) {
  remotezubpathsync_handlenotify(x, gensym("removepath"), id, 0);
  return 0;
}

// Requests from the peer set the busy flag, so the change is not told back.
void add_one(t_remotezubpathsync* x, symbol* path, long recursive) {
  if (!path || !path->name[0]) return;
  x->busy = 1;
  path_addnamed(PATH_WHICH_SEARCH, path->name, int16_t(recursive ? 1 : 0));
  x->busy = 0;
}

long answer(atom* rv, long v) {
  if (rv) atom_setlong(rv, v);
  return v;
}

long m_addpath(t_remotezubpathsync* x, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 1 || !argv) return answer(rv, -1);
  if (argv[0].type == ATYPE_SYMBOL)
    add_one(x, atom_getsym(argv), argc > 1 ? atom_getlong(argv + 1) : 0);
  return answer(rv, 0);
}

long m_removepath(t_remotezubpathsync* x, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 1 || !argv) return answer(rv, -1);
  if (argv[0].type == ATYPE_SYMBOL && atom_getsym(argv)->name[0]) {
    x->busy = 1;
    path_removenamed(PATH_WHICH_SEARCH, atom_getsym(argv)->name);
    x->busy = 0;
  }
  return answer(rv, 0);
}

long m_addpaths(t_remotezubpathsync* x, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 1 || !argv) return answer(rv, -1);
  for (long i = 0; i + 1 < argc; i += 2)
    if (argv[i].type == ATYPE_SYMBOL) add_one(x, atom_getsym(argv + i), atom_getlong(argv + i + 1));
  return answer(rv, 0);
}

long m_getallpaths(t_remotezubpathsync*, symbol*, long, atom*, atom* rv) {
  std::vector<int16_t> ids(4096);
  const int32_t n = zub::pathlist_ids(PATHLIST_SEARCH, ids.data(), int32_t(ids.size()));
  std::vector<atom> pairs;
  for (int32_t i = 0; i < n && i < int32_t(ids.size()); ++i) {
    pathlink record{};
    if (!zub::pathlist_find(PATHLIST_SEARCH, ids[size_t(i)], &record) || record.root != record.id)
      continue;
    char name[MAX_PATH_CHARS];
    if (path_topathname(record.id, "", name) != 0) continue;
    char absolute[MAX_PATH_CHARS];
    if (path_nameconform(name, absolute, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE) != 0) continue;
    atom a[2];
    atom_setsym(&a[0], gensym(absolute));
    atom_setlong(&a[1], record.recursive);
    pairs.push_back(a[0]);
    pairs.push_back(a[1]);
  }
  if (pairs.empty() || !rv) return 0;
  atom_setobj(rv, atomarray_new(long(pairs.size()), pairs.data()));
  return 0;
}

}  // namespace

namespace zub {
template <>
const loader::RemoteServices& service_defaults<loader::RemoteServices>() {
  static const loader::RemoteServices s{.server_address = &default_server_address,
                                        .lookup = &default_lookup,
                                        .send = &default_send};
  return s;
}
template <>
loader::RemoteServices& service_table<loader::RemoteServices>() {
  return g_remotepathsync_services;
}
namespace loader {
RemoteServices& remote_services() { return g_remotepathsync_services; }
object* remotezubpathsync_current() { return current_hook(); }
}  // namespace loader
}  // namespace zub

void remotezubpathsync_initclass(void) {
  if (g_class) return;
  zubclass* c = class_new("remotezubpathsync", zub::to_method(&sync_new), zub::to_method(&sync_free),
                          long(sizeof(t_remotezubpathsync)), nullptr, ATYPE_GIMME, 0);
  zub::add_direct<&notify_added>(c, "notifypathadded");
  zub::add_direct<&notify_removed>(c, "notifypathwillberemoved");
  class_addmethod(c, zub::to_method(&m_addpath), "addpath", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, zub::to_method(&m_removepath), "removepath", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, zub::to_method(&m_addpaths), "addpaths", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, zub::to_method(&m_getallpaths), "getallpaths", ATYPE_GIMMEBACK, 0);
  class_addattr(c, attr_offset_new("localobjid", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_remotezubpathsync, localid))));
  class_addattr(c, attr_offset_new("remoteobjid", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_remotezubpathsync, remoteid))));
  class_register(gensym("nobox"), c);
  g_class = c;
  zub::file_services().remote_pathsync = &current_hook;
}

void remotezubpathsync_handlenotify(t_remotezubpathsync* x, symbol* selector, long id,
                                    long recursive) {
  if (!x || x->busy || !x->remoteid) return;
  if (!x->remote)
    x->remote = zub::hook(&RemoteServices::lookup)(zub::hook(&RemoteServices::server_address)(),
                                                   x->remoteid);
  if (!x->remote) return;
  char name[MAX_PATH_CHARS];
  char absolute[MAX_PATH_CHARS];
  if (path_topathname(int16_t(id), "", name) != 0 ||
      path_nameconform(name, absolute, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE) != 0)
    return;
  atom a[2];
  atom_setsym(&a[0], gensym(absolute));
  atom_setlong(&a[1], recursive);
  zub::hook(&RemoteServices::send)(x->remote, selector, 2, a);
}
