#include "kernel/runtime/registry.h"

#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/critical.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/probing.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/sysrandom.h"
#include "kernel/system/wordlock.h"
#include "kernel/services.h"

namespace {

using zub::symbol_name;

struct RegistrySyms {
  symbol* empty = gensym("");
  symbol* nobox = gensym("nobox");
  symbol* box = gensym("box");
  symbol* kyvern = gensym("kyvern");
  symbol* dictionary = gensym("dictionary");
  symbol* free = gensym("free");
  symbol* notify = gensym("notify");
  symbol* newcopy = gensym("newcopy");
  symbol* subscribe_attach = gensym("subscribe_attach");
  symbol* subscribe_detach = gensym("subscribe_detach");
};
const RegistrySyms& registry_syms() {
  static const RegistrySyms s;
  return s;
}

// Slots of the tables this module makes.
constexpr long kBigNamespaceSlots = 10007;
constexpr long kMidNamespaceSlots = 1999;
constexpr long kNamespaceSlots = 257;
constexpr long kClientSlots = 13;
constexpr long kSubscriberSlots = 13;
// Released unique names are reused only once this many are waiting.
constexpr size_t kUniquePoolReuse = 10000;

zubclass* g_reg_class = nullptr;
zubclass* g_pmap_class = nullptr;
zubclass* g_registry_entry_class = nullptr;
zubclass* g_subscriber_class = nullptr;

// Name-space tables may be made by lookups on any thread: one maker at a time.
std::mutex g_namespace_make;

// Subscriptions: name space -> (name -> subscription entry). Made on first use; changed inside
// critical region 0.
hashtab* g_subscriptions = nullptr;

bool registry_debug_on() {
  return zub::hook(&zub::AppServices::debug_enabled)();
}

bool is_obj_name(const symbol* s) {
  return s && s->name && s->name[0] == 'o' && std::strncmp(s->name, "obj:", 4) == 0;
}

symbol* registry_key_of(const void* p) { return static_cast<symbol*>(const_cast<void*>(p)); }

// Critical region 0 for the lifetime of a scope.
struct Region0 {
  Region0() { critical_enter(0); }
  ~Region0() { critical_exit(0); }
  Region0(const Region0&) = delete;
  Region0& operator=(const Region0&) = delete;
};

// Flags of a store record may be read while another thread changes other bits.
int32_t registry_flags_of(mobex* m) { return std::atomic_ref<int32_t>(m->flags).load(); }
void set_flag(mobex* m, int32_t bit, bool on) {
  std::atomic_ref<int32_t> f(m->flags);
  if (on)
    f.fetch_or(bit);
  else
    f.fetch_and(~bit);
}
int32_t retain_add(mobex* m, int32_t n) {
  return std::atomic_ref<int32_t>(m->retain).fetch_add(n, std::memory_order_seq_cst) + n;
}

long slots_for(symbol* ns) {
  const RegistrySyms& s = registry_syms();
  if (ns == s.box || ns == s.nobox) return kBigNamespaceSlots;
  if (ns == s.kyvern || ns == s.dictionary) return kMidNamespaceSlots;
  return kNamespaceSlots;
}

void* table_get(hashtab* t, const void* key) {
  if (!t) return nullptr;
  void* v = nullptr;
  if (hashtab_lookup(t, registry_key_of(key), &v) != 0) return nullptr;
  return v;
}

// Looks the table of a name space up in the registry (below).
hashtab* ns_table_of(symbol* ns, bool make);

// The table of a name space; with `make`, made when missing. The empty name space has none.
hashtab* ns_table(symbol* ns, bool make) {
  // The two large name spaces are asked for each box made, registered and attached. A name
  // space's table, once made, stays in the registry for good, so theirs are remembered once
  // found (and their names, not empty, need no check).
  static std::atomic<hashtab*> box_table{nullptr};
  static std::atomic<hashtab*> nobox_table{nullptr};
  const RegistrySyms& s = registry_syms();
  std::atomic<hashtab*>* remembered = ns == s.box     ? &box_table
                                      : ns == s.nobox ? &nobox_table
                                                      : nullptr;
  if (remembered) {
    if (hashtab* t = remembered->load(std::memory_order_acquire)) return t;
  } else if (!ns || !ns->name || !ns->name[0]) {
    return nullptr;
  }
  hashtab* t = ns_table_of(ns, make);
  if (t && remembered) remembered->store(t, std::memory_order_release);
  return t;
}

hashtab* ns_table_of(symbol* ns, bool make) {
  hashtab* all = zub::reg_object_namespace();
  if (!all) return nullptr;
  if (auto* t = static_cast<hashtab*>(table_get(all, ns))) return t;
  if (!make) return nullptr;
  std::lock_guard<std::mutex> lock(g_namespace_make);
  if (auto* t = static_cast<hashtab*>(table_get(all, ns))) return t;
  hashtab* t = hashtab_new(slots_for(ns));
  if (!t) return nullptr;
  if (hashtab_store(all, ns, t) != 0) {
    object_free(t);
    return nullptr;
  }
  return t;
}

// The record filed under a name. Only inside critical region 0, where records are freed, may
// the answer be read.
reg_object* record_at(symbol* ns, symbol* name) {
  return static_cast<reg_object*>(table_get(ns_table(ns, false), name));
}
// The same, in a name space's table already found (name-space tables live as long as the
// registry).
reg_object* record_in(hashtab* table, symbol* name) {
  return static_cast<reg_object*>(table_get(table, name));
}

// Reads the object of a record found without the region, while the registry of live objects
// vouches that the address is still a registration record under that name.
struct RecordRead {
  symbol* name;
  object* found;
};
void read_record(const void* p, void* ctx) {
  auto* r = static_cast<const reg_object*>(p);
  auto* out = static_cast<RecordRead*>(ctx);
  if (r->ob.magic != OBJECT_MAGIC || !r->ob.messlist) return;
  if (reinterpret_cast<zubclass*>((r->ob.messlist - 1)->sym) != g_reg_class) return;
  // Atomic reads: the record at this address may be a newer one, still being filled in.
  if (std::atomic_ref<symbol*>(const_cast<reg_object*>(r)->name).load(std::memory_order_relaxed) !=
      out->name)
    return;
  out->found =
      std::atomic_ref<object*>(const_cast<reg_object*>(r)->object).load(std::memory_order_relaxed);
}
object* lookup_unlocked(hashtab* table, symbol* name) {
  void* rec = table_get(table, name);
  if (!rec) return nullptr;
  RecordRead read{name, nullptr};
  zub::live_objects().inspect(rec, read_record, &read);
  return read.found;
}

// Splits "obj:<name space>:<name>" without looking anything up.
bool split_obj_name(symbol* s, symbol** ns, symbol** name) {
  if (!is_obj_name(s)) return false;
  const char* rest = s->name + 4;
  const char* colon = std::strchr(rest, ':');
  if (!colon || colon == rest || !colon[1]) return false;
  *ns = gensym(std::string(rest, size_t(colon - rest)).c_str());
  *name = gensym(colon + 1);
  return true;
}

// Resolves a name given to a lookup: an "obj:" name must name an object registered in the name
// space given. Answers false (after the error, when the object is registered elsewhere) when
// the lookup must answer nothing.
bool resolve_name(symbol* ns, symbol*& name) {
  if (!name || name == registry_syms().empty) return false;
  if (!is_obj_name(name)) return true;
  symbol* other = nullptr;
  symbol* plain = nullptr;
  if (reg_object_singlesym_split(name, &other, &plain) != 0) return false;
  if (other != ns) {
    error("object_findregistered: looking for single sym registered object %s in namespace:%s, "
          "but found in %s",
          name->name, symbol_name(ns), symbol_name(other));
    return false;
  }
  name = plain;
  return true;
}

// The class name of an object, the empty symbol for one without class.
symbol* classname_of(void* x) { return object_classname(x); }

// The "notify" method of an object, looked up once and cached in its store.
method notify_method_of(void* x) {
  mobex* m = zub::object_mobex(x);
  if (!m) {
    method fn = object_getmethod(x, registry_syms().notify);
    return fn == zub::to_method(&method_false) ? nullptr : fn;
  }
  std::atomic_ref<method> cache(m->notify_fn);
  method fn = cache.load(std::memory_order_acquire);
  if (fn == MOBEX_NOTIFY_UNKNOWN) {
    fn = object_getmethod(x, registry_syms().notify);
    if (fn == zub::to_method(&method_false)) fn = nullptr;
    cache.store(fn, std::memory_order_release);
  }
  return fn;
}

// The cached "notify" method of a client, read while its attachment holds (inside region 0):
// the client is live, so its store is read without checking it again. MOBEX_NOTIFY_UNKNOWN
// when nothing is cached yet: the caller looks it up once out of the region.
method notify_method_cached(void* client) {
  mobex* m = zub::obex_live_record(client);
  if (!m) return MOBEX_NOTIFY_UNKNOWN;
  return std::atomic_ref<method>(m->notify_fn).load(std::memory_order_acquire);
}

void call_notify_with(method fn, void* client, symbol* sender_name, symbol* msg, void* sender,
                      void* data) {
  if (!fn) return;
  const intptr_t words[8] = {reinterpret_cast<intptr_t>(sender_name),
                             reinterpret_cast<intptr_t>(msg),
                             reinterpret_cast<intptr_t>(sender),
                             reinterpret_cast<intptr_t>(data),
                             0,
                             0,
                             0,
                             0};
  zub::call_direct(fn, client, words);
}

void call_notify(void* client, symbol* sender_name, symbol* msg, void* sender, void* data) {
  call_notify_with(notify_method_of(client), client, sender_name, msg, sender, data);
}

// The clients of a record, copied (the table may change while they are called).
std::vector<object*> keys_as_objects(hashtab* t) {
  std::vector<object*> out;
  long n = 0;
  symbol** keys = nullptr;
  if (!t || hashtab_getkeys(t, &n, &keys) != 0 || !keys) return out;
  out.reserve(size_t(n));
  for (long i = 0; i < n; ++i) out.push_back(reinterpret_cast<object*>(keys[i]));
  sysmem_freeptr(keys);
  return out;
}

// The registered objects a client is attached to: none, one, or a list from two on.
bool add_attached(mobex* cm, object* server) {
  if (cm->attach_count <= 0) {
    cm->attached = server;
    cm->attach_count = 1;
    return true;
  }
  if (cm->attach_count == 1) {
    linklist* list = linklist_new();
    if (!list) return false;
    linklist_flags(list, LINKLIST_NOMESSAGES);
    linklist_append(list, cm->attached);
    linklist_append(list, server);
    cm->attached = list;
    cm->attach_count = 2;
    return true;
  }
  if (linklist_append(static_cast<linklist*>(cm->attached), server) < 0) return false;
  cm->attach_count += 1;
  return true;
}

// The client's list of registered objects loses the server.
void object_detach_removeserver(object* client, object* server) {
  mobex* cm = zub::object_mobex(client);
  if (!cm || cm->attach_count <= 0) return;
  if (cm->attach_count == 1) {
    if (cm->attached == server) {
      cm->attached = nullptr;
      cm->attach_count = 0;
    }
    return;
  }
  auto* list = static_cast<linklist*>(cm->attached);
  if (linklist_chuckobject(list, server) != 0) return;
  cm->attach_count -= 1;
  if (cm->attach_count == 1) {
    void* last = linklist_getindex(list, 0);
    linklist_chuck(list);
    cm->attached = last;
  }
}

// Unique names waiting for reuse, oldest first.
struct UniquePool {
  // Held for a few steps only (never while a name is interned): a word lock costs a
  // compare-and-swap where a mutex cost two library calls, for each box made.
  zub::WordLock lock;
  std::deque<symbol*> order;
  // Pushes into `order` and takes out of it are counted; `pushed_as` holds the count of each
  // name's latest push (from 1), so a name is waiting exactly when that is above `taken`.
  // Taking a name out then touches `order` alone: each box made takes one, and forgetting the
  // name in a map cost a probe of a cold slot and the closing of its hole. The map keeps every
  // unique name ever released (as the symbol table keeps the names themselves), and a name
  // released again finds its slot. Flat: a node-based map would cost a bucket, a chain and a
  // node for each.
  zub::PointerMap<uint64_t> pushed_as;
  uint64_t pushed = 0;
  uint64_t taken = 0;
  int32_t uid = 0;
  // The decimal digits of uint32_t(uid), right-aligned in `digits` after '0's (its last
  // `ndigits`): counted up with uid rather than written afresh for each name.
  uint32_t written = 0;
  char digits[10] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
  int ndigits = 0;
};
UniquePool& unique_pool() {
  static UniquePool* p = new UniquePool;
  return *p;
}

void release_unique_name(symbol* name) {
  if (!symbol_is_unique(name)) return;
  UniquePool& pool = unique_pool();
  std::lock_guard<zub::WordLock> lock(pool.lock);
  uint64_t& pushed_as = pool.pushed_as.at(name);
  if (pushed_as > pool.taken) {
    if (registry_debug_on())
      post("object_unregister: unique sym %s is already in the unique pool", name->name);
    return;
  }
  pool.order.push_back(name);
  pushed_as = ++pool.pushed;
  if (registry_debug_on()) post("object_unregister: slating unique sym %s for reuse", name->name);
}

// Subscriptions of a name; with `make`, made when missing. Inside critical region 0.
reg_object_subscription_entry* subscription_entry(symbol* ns, symbol* name, bool make) {
  if (!g_subscriptions) {
    if (!make) return nullptr;
    g_subscriptions = hashtab_new(0);
    if (!g_subscriptions) return nullptr;
  }
  auto* names = static_cast<hashtab*>(table_get(g_subscriptions, ns));
  if (!names) {
    if (!make) return nullptr;
    names = hashtab_new(0);
    if (!names) return nullptr;
    if (hashtab_store(g_subscriptions, ns, names) != 0) {
      object_free(names);
      return nullptr;
    }
  }
  auto* entry = static_cast<reg_object_subscription_entry*>(table_get(names, name));
  if (entry || !make) return entry;
  entry = static_cast<reg_object_subscription_entry*>(object_alloc(g_registry_entry_class));
  if (!entry) return nullptr;
  entry->name_space = ns;
  entry->name = name;
  entry->subscribers = hashtab_new(kSubscriberSlots);
  if (!entry->subscribers || hashtab_store(names, name, entry) != 0) {
    object_free(entry);
    return nullptr;
  }
  return entry;
}

void delete_subscription_entry(reg_object_subscription_entry* entry) {
  auto* names = static_cast<hashtab*>(table_get(g_subscriptions, entry->name_space));
  if (names) hashtab_delete(names, entry->name);
}

// The subscribers of (ns, name) that want an object of the class of `reg`, still alive.
// Subscribers whose client was freed without unsubscribing are dropped on the way. Inside
// critical region 0. The class is read only for a name with subscriptions (most have none).
std::vector<object*> matching_subscribers(symbol* ns, symbol* name, object* reg, bool* has_entry) {
  std::vector<object*> out;
  reg_object_subscription_entry* entry = subscription_entry(ns, name, false);
  *has_entry = entry != nullptr;
  if (!entry) return out;
  symbol* classname = classname_of(reg);
  for (object* client : keys_as_objects(entry->subscribers)) {
    auto* sub = static_cast<reg_object_subscriber*>(table_get(entry->subscribers, client));
    if (!sub) continue;
    if (!zub::live_objects().is_same(client, sub->client_generation)) {
      hashtab_delete(entry->subscribers, registry_key_of(client));
      continue;
    }
    symbol* want = sub->classname;
    if (!want || want == registry_syms().empty || want == classname) out.push_back(client);
  }
  if (hashtab_getsize(entry->subscribers) == 0) delete_subscription_entry(entry);
  return out;
}

// Class set-up.
void reg_object_free(reg_object* x) {
  if (x->clients) {
    hashtab* t = x->clients;
    x->clients = nullptr;
    object_free(t);
  }
}

void subscription_entry_free(reg_object_subscription_entry* x) {
  if (x->subscribers) {
    hashtab* t = x->subscribers;
    x->subscribers = nullptr;
    object_free(t);
  }
}

// Files a new registration record for the object under the name; inside critical region 0.
// `known` is the object's store record when the caller has it already. With `taken`, a name
// already filed is not replaced: its record is answered there instead (one pass over the table
// where a look-up and then a store took two).
bool add_record(hashtab* table, symbol* ns, symbol* name, object* reg, mobex* known,
                reg_object** taken = nullptr) {
  mobex* rm = known ? known : zub::object_mobex(reg);
  if (!rm) {
    // Without a store the registration could never be ended: the object would stay in the
    // table after it is freed.
    error("reg_object_new: no mobex for %s", name->name);
    return false;
  }
  auto* rec = static_cast<reg_object*>(object_alloc(g_reg_class));
  if (!rec) {
    if (taken) *taken = record_in(table, name);
    return false;
  }
  std::atomic_ref<symbol*>(rec->name).store(name, std::memory_order_relaxed);
  std::atomic_ref<object*>(rec->object).store(reg, std::memory_order_relaxed);
  rec->count = 1;
  rec->clients = nullptr;
  void* held = nullptr;
  const bool filed = taken && zub::hashtab_store_absent(table, name, rec, &held) == ERR_NONE;
  if (held) {
    object_free(rec);
    *taken = static_cast<reg_object*>(held);
    return false;
  }
  // Otherwise (a name filed with no record, as a look-up would not have found it) stored as
  // before.
  if (!filed && hashtab_store(table, name, rec) != 0) {
    object_free(rec);
    return false;
  }
  rm->reg_object = &rec->ob;
  rm->reg_namespace = ns;
  rm->reg_name = name;
  set_flag(rm, OBEX_FLAG_REGISTERED, true);
  if (registry_debug_on()) post("registering: %s in %p", name->name, static_cast<void*>(table));
  return true;
}

zubclass* registry_make_class(const char* name, method free_fn, long size, void* attr = nullptr) {
  zubclass* c = class_new(name, nullptr, free_fn, size, nullptr, 0);
  if (!c) return nullptr;
  if (attr) class_addattr(c, attr);
  class_register(registry_syms().nobox, c);
  return c;
}

}  // namespace

namespace zub {

reg_object* reg_object_of(void* x) {
  mobex* m = object_mobex(x);
  return m ? static_cast<reg_object*>(static_cast<void*>(m->reg_object)) : nullptr;
}

void reg_notify_clients(object* sender, symbol* msg, void* data) {
  // The clients are copied first (the table may change while they are called): into a small
  // local buffer when they fit, which covers nearly every object.
  constexpr long kLocal = 8;
  void* local[kLocal];
  std::vector<object*> many;
  long n = 0;
  symbol* name = nullptr;
  critical_enter(0);
  reg_object* rec = reg_object_of(sender);
  if (!rec || !rec->clients) {
    critical_exit(0);
    return;
  }
  n = zub::hashtab_keys_into(rec->clients, local, kLocal);
  if (n > kLocal) {
    many = keys_as_objects(rec->clients);
    n = long(many.size());
  }
  name = rec->name;
  // The first client was read inside this same hold of the region: it is still attached.
  bool held = true;
  for (long i = 0; i < n; ++i) {
    object* client = many.empty() ? static_cast<object*>(local[i]) : many[size_t(i)];
    method fn = nullptr;
    if (!held) {
      Region0 region;
      // The sender's registration may end, and clients may leave, while clients are called.
      if (!object_valid(sender)) return;
      rec = reg_object_of(sender);
      if (!rec) return;
      if (!rec->clients || !table_get(rec->clients, client)) continue;
      name = rec->name;
      fn = notify_method_cached(client);
    } else {
      fn = notify_method_cached(client);
      held = false;
      critical_exit(0);
    }
    if (fn == MOBEX_NOTIFY_UNKNOWN) fn = notify_method_of(client);
    call_notify_with(fn, client, name, msg, sender, data);
  }
  if (held) critical_exit(0);
}

}  // namespace zub

void reg_object_init() {
  if (g_reg_class) return;
  // The number of holders is readable (not settable) by users as "refcount".
  g_reg_class = registry_make_class("reg_object", zub::to_method(&reg_object_free), sizeof(reg_object),
                           attr_offset_new("refcount", gensym("long"), ATTRFLAG_USER_NOSET,
                                           nullptr, nullptr, long(offsetof(reg_object, count))));
  g_pmap_class = registry_make_class("reg_object_pmap", nullptr, sizeof(reg_object_pmap));
  g_registry_entry_class = registry_make_class("reg_object_subscription_entry",
                             zub::to_method(&subscription_entry_free),
                             sizeof(reg_object_subscription_entry));
  g_subscriber_class =
      registry_make_class("reg_object_subscriber", nullptr, sizeof(reg_object_subscriber));
  (void)registry_syms();  // "subscribe_attach", "subscribe_detach" and the other names, interned now
}

namespace {

// object_register. With `self_attached`, a fresh registration of the object itself whose name
// no one subscribed to is also attached to itself (as object_attach_byptr(x, x) would, right
// after: nothing is called out to in between), and *self_attached is set.
void* registry_register_object(symbol* ns, symbol* name, void* x, bool* self_attached) {
  if (!x) return nullptr;
  const RegistrySyms& s = registry_syms();
  // The store made here is the one whose record the registration reads below.
  mobex* store = zub::obex_record_enforce(x);
  if (!store) cpost("trying to register object, but no obex pointer\n");
  if (name == s.empty) {
    object_unregister(x);
    return x;
  }
  if (!name) name = symbol_unique();
  if (!ns) ns = s.nobox;
  if (is_obj_name(name)) {
    error("object_register: trying to register object using single symbol registered object "
          "syntax %s",
          name->name);
    return x;
  }
  hashtab* table = ns_table(ns, true);
  if (!table) return nullptr;
  // The name's slot in the table is cold (names are spread over thousands of slots): it is
  // fetched while the region is entered and the registration record made.
  zub::hashtab_prefetch(table, name);

  object* reg = static_cast<object*>(x);
  object* discard = nullptr;  // a newcomer that loses to the object already registered
  bool fresh = false;         // a new registration record was made
  bool has_entry = false;     // the name has subscriptions
  std::vector<object*> waiting;  // its subscribers that want this object
  {
    Region0 region;
    mobex* m = store ? store : zub::object_mobex(x);
    bool others_hold = false;
    if (m && (registry_flags_of(m) & OBEX_FLAG_REGISTERED) && m->reg_namespace && m->reg_name) {
      if (m->reg_namespace != ns) {
        error("object_register: object already registered in %s, cannot reregister in %s",
              m->reg_namespace->name, ns->name);
        return nullptr;
      }
      if (m->reg_name == name) {
        if (reg_object* rec = zub::reg_object_of(x)) {
          retain_add(m, 1);
          rec->count += 1;
        }
        return x;
      }
      others_hold = object_unregister(x) == ERR_GENERIC;
    }

    // The usual case, a name not registered yet for an object no one else holds, is filed at
    // once; a name found taken is then handled as a look-up would have found it.
    reg_object* taken = nullptr;
    const bool filed_at_once = !others_hold && m;
    if (filed_at_once)
      fresh = add_record(table, ns, name, reg, m, &taken);
    else
      taken = record_in(table, name);
    if (taken) {
      object* held = taken->object;
      if (classname_of(held) != classname_of(x)) {
        discard = static_cast<object*>(x);
        reg = nullptr;
      } else {
        if (held != x && !others_hold) discard = static_cast<object*>(x);
        if (mobex* hm = zub::object_mobex(held)) retain_add(hm, 1);
        taken->count += 1;
        reg = held;
      }
    } else {
      if (others_hold) {
        // The object stays registered under its old name for its other holders; a copy takes
        // the new one.
        reg = static_cast<object*>(object_method(x, s.newcopy));
        if (!reg) return nullptr;
        if (!zub::obex_record_enforce(reg)) cpost("trying to register object, but no obex pointer\n");
      }
      if (!filed_at_once) fresh = add_record(table, ns, name, reg, reg == x ? m : nullptr);
      if (!fresh) {
        if (reg != x) discard = reg;  // a copy nobody will hold
        reg = nullptr;
      } else {
        // A fresh registration may be what subscribers of the name wait for: found in this
        // same hold of the region (every box made is registered; a second hold cost as much
        // again).
        waiting = matching_subscribers(ns, name, reg, &has_entry);
        if (self_attached && !has_entry && reg == x) {
          // The record just filed holds the object itself: attaching it to itself only sets
          // its self-notify flag.
          set_flag(m, OBEX_FLAG_SELFNOTIFY, true);
          *self_attached = true;
        }
      }
    }
  }
  if (discard) freeobject(discard);
  if (!fresh) return reg;

  if (has_entry) {
    for (object* client : waiting) object_attach(ns, name, client);
    object_notify(reg, s.subscribe_attach, reg);
  }
  return reg;
}

}  // namespace

void* object_register(symbol* ns, symbol* name, void* x) {
  return registry_register_object(ns, name, x, nullptr);
}

void* zub::object_register_selfattach(symbol* ns, symbol* name, void* x) {
  bool attached = false;
  void* reg = registry_register_object(ns, name, x, &attached);
  if (!attached) object_attach_byptr(x, x);
  return reg;
}

zub_err object_unregister(void* x) {
  mobex* m = zub::object_mobex(x);
  if (!m) return ERR_NONE;
  const bool freeable = std::atomic_ref<int32_t>(m->retain).load() <= 0;
  symbol* ns = m->reg_namespace;
  symbol* name = m->reg_name;
  hashtab* table = (registry_flags_of(m) & OBEX_FLAG_REGISTERED) && ns && name ? ns_table(ns, false)
                                                                       : nullptr;
  if (!table) {
    if (freeable && (registry_flags_of(m) & OBEX_FLAG_SELFNOTIFY))
      object_notify(x, registry_syms().free, nullptr);
    return ERR_NONE;
  }

  {
    Region0 region;
    reg_object* rec = record_in(table, name);
    // No record, or its end is already under way (a client told "free" unregisters again).
    if (!rec || rec->object != x || rec->count <= 0) return ERR_NONE;
    // The last holder ends the registration; an earlier one drops its retain and its hold.
    if (rec->count < 2)
      rec->count -= 1;
    else
      object_release_canfree(x);
    if (registry_debug_on())
      post("unregistering: %s in %p. ref count now %" PRId32, name->name,
           static_cast<void*>(table), rec->count);
    if (rec->count > 0) return ERR_GENERIC;
  }
  // The last holder let go: the object and its clients hear "free" while it is still
  // registered, then the registration goes.
  object_notify(x, registry_syms().free, nullptr);

  Region0 region;
  reg_object* rec = record_in(table, name);
  if (!rec || rec->object != x) return ERR_NONE;  // ended meanwhile by a notified client
  if (rec->count > 0) return ERR_GENERIC;          // a new holder joined meanwhile
  for (object* client : keys_as_objects(rec->clients))
    object_detach_removeserver(client, static_cast<object*>(x));
  set_flag(m, OBEX_FLAG_REGISTERED | OBEX_FLAG_HASCLIENTS, false);
  m->reg_object = nullptr;
  m->reg_namespace = nullptr;
  m->reg_name = nullptr;
  hashtab_delete(table, name);
  release_unique_name(name);
  return ERR_NONE;
}

void* object_findregistered(symbol* ns, symbol* name) {
  if (!resolve_name(ns, name)) return nullptr;
  return lookup_unlocked(ns_table(ns, true), name);
}

namespace {

// The name space whose table files the registration record under its name, or null; inside
// critical region 0. Asked only when an object's store has lost its name, so the name spaces are
// searched rather than each registration keeping its name space a second time.
symbol* name_space_filing(reg_object* rec) {
  hashtab* all = zub::reg_object_namespace();
  long n = 0;
  symbol** spaces = nullptr;
  if (!all || !rec->name || hashtab_getkeys(all, &n, &spaces) != ERR_NONE) return nullptr;
  symbol* found = nullptr;
  for (long i = 0; i < n && !found; ++i)
    if (record_in(static_cast<hashtab*>(table_get(all, spaces[i])), rec->name) == rec)
      found = spaces[i];
  sysmem_freeptr(spaces);
  return found;
}

}  // namespace

zub_err object_findregisteredbyptr(symbol** ns_out, symbol** name_out, void* x) {
  if (ns_out) *ns_out = nullptr;
  if (name_out) *name_out = nullptr;
  mobex* m = zub::object_mobex(x);
  if (!m || !(registry_flags_of(m) & OBEX_FLAG_REGISTERED)) return ERR_GENERIC;
  Region0 region;
  symbol* ns = m->reg_namespace;
  symbol* name = m->reg_name;
  if (!name) {
    // The store lost the name: its registration record still has it, filed in its name
    // space's table.
    auto* rec = static_cast<reg_object*>(static_cast<void*>(m->reg_object));
    symbol* filed_in = rec ? name_space_filing(rec) : nullptr;
    if (!filed_in) return ERR_GENERIC;
    cpost("warning. registered object doesn't have name set in mobex\n");
    ns = filed_in;
    name = rec->name;
  }
  if (ns_out) *ns_out = ns;
  if (name_out) *name_out = name;
  return name ? ERR_NONE : ERR_GENERIC;
}

symbol* reg_object_singlesym(symbol* ns, symbol* name) {
  if (!name || name == registry_syms().empty) return nullptr;
  if (!lookup_unlocked(ns_table(ns, false), name)) return nullptr;
  std::string text = "obj:";
  text += ns->name;
  text += ':';
  text += name->name;
  return gensym(text.c_str());
}

zub_err reg_object_singlesym_split(symbol* ss, symbol** ns_out, symbol** name_out) {
  symbol* ns = nullptr;
  symbol* name = nullptr;
  bool ok = split_obj_name(ss, &ns, &name) && lookup_unlocked(ns_table(ns, false), name);
  if (ns_out) *ns_out = ok ? ns : nullptr;
  if (name_out) *name_out = ok ? name : nullptr;
  return ok ? ERR_NONE : ERR_GENERIC;
}

hashtab* reg_object_namespace_lookup(symbol* ns) { return ns_table(ns, false); }

zub_err object_register_getnames(symbol* ns, long* namecount, symbol*** names) {
  hashtab* t = ns_table(ns, true);
  if (!t) return ERR_GENERIC;
  return hashtab_getkeys(t, namecount, names);
}

symbol* symbol_unique(void) {
  UniquePool& pool = unique_pool();
  // The name is written under the pool's lock and interned after it: no one else can name it
  // meanwhile, its number being this call's alone.
  char text[16];
  char* p = nullptr;
  size_t len = 0;
  {
    std::lock_guard<zub::WordLock> lock(pool.lock);
    if (pool.order.size() > kUniquePoolReuse) {
      symbol* s = pool.order.front();
      pool.order.pop_front();
      pool.taken += 1;
      if (registry_debug_on()) post("symbol_unique: reusing %s", s->name);
      return s;
    }
    pool.uid += 1;
    // "u", three random digits, then the counter in at least six digits: written by hand, as a
    // box is registered under one of these names each time it is made.
    uint32_t r = uint32_t(rerand()) % 1000u;
    const uint32_t u = uint32_t(pool.uid);
    char* d = pool.digits;
    if (u != 0 && u == pool.written + 1) {
      int i = 9;
      while (d[i] == '9') d[i--] = '0';  // stops at a '0' at the latest: u has at most 10 digits
      d[i] += 1;
      if (i < 10 - pool.ndigits) pool.ndigits = 10 - i;
    } else {
      std::memset(d, '0', sizeof pool.digits);
      pool.ndigits = 0;
      for (uint32_t v = u; v; v /= 10) d[9 - pool.ndigits++] = char('0' + v % 10);
    }
    pool.written = u;
    // The ten digits go at the end of `text`; the name starts four places before the last six
    // (or more) of them.
    std::memcpy(text + 4, d, sizeof pool.digits);
    text[14] = 0;
    len = size_t(4 + (pool.ndigits < 6 ? 6 : pool.ndigits));
    p = text + 14 - len;
    p[0] = 'u';
    p[1] = char('0' + r / 100);
    p[2] = char('0' + r / 10 % 10);
    p[3] = char('0' + r % 10);
  }
  return zub::gensym_sized(p, len);
}

int32_t symbol_is_unique(symbol* s) {
  if (!s || !s->name || s->name[0] != 'u') return 0;
  const char* digits = s->name + 1;
  for (int i = 0; i < 9; ++i)
    if (digits[i] < '0' || digits[i] > '9') return 0;
  return digits[9] == 0;
}

zub_err object_retain(void* x) {
  mobex* m = zub::obex_record_enforce(x);
  if (!m) return ERR_GENERIC;
  retain_add(m, 1);
  return ERR_NONE;
}

zub_err object_release(void* x) {
  freeobject(static_cast<object*>(x));
  return ERR_NONE;
}

int32_t object_release_canfree(void* x) {
  mobex* m = zub::object_mobex(x);
  if (!m) return 1;
  Region0 region;
  if (retain_add(m, -1) >= 1) {
    object_decrement_registered(x);
    return 0;
  }
  return 1;
}

void object_decrement_registered(void* x) {
  mobex* m = zub::object_mobex(x);
  if (!m) return;
  Region0 region;
  reg_object* rec = zub::reg_object_of(x);
  if (!rec || rec->count < 2) return;
  rec->count -= 1;
  if (registry_debug_on())
    post("decrementing: %s in %p. ref count now %" PRId32, symbol_name(rec->name),
         static_cast<void*>(ns_table(m->reg_namespace, false)), rec->count);
}

void* object_attach(symbol* ns, symbol* name, void* x) {
  if (!x) return nullptr;
  if (!resolve_name(ns, name)) return nullptr;
  Region0 region;
  reg_object* rec = record_at(ns, name);
  if (!rec) return nullptr;
  object* server = rec->object;
  mobex* sm = zub::object_mobex(server);
  if (!sm) return nullptr;
  if (server == x) {
    set_flag(sm, OBEX_FLAG_SELFNOTIFY, true);
    return server;
  }
  mobex* cm = zub::obex_record_enforce(x);
  if (!cm) {
    // A client that cannot keep the list of what it is attached to could never be detached
    // when it is freed.
    error("object_attach: %s cannot be attached: it has no obex", object_classname(x)->name);
    return nullptr;
  }
  set_flag(sm, OBEX_FLAG_HASCLIENTS, true);
  if (!rec->clients) {
    rec->clients = hashtab_new(kClientSlots);
    if (!rec->clients) return nullptr;
  }
  if (table_get(rec->clients, x)) {
    if (registry_debug_on())
      post("object_attach: object %p is already attached to object %p", x,
           static_cast<void*>(server));
    return server;
  }
  if (hashtab_storeflags(rec->clients, registry_key_of(x), x, HASHTAB_NOFREE) != 0) return nullptr;
  if (!add_attached(cm, server)) {
    hashtab_chuckkey(rec->clients, registry_key_of(x));
    return nullptr;
  }
  return server;
}

zub_err object_detach(symbol* ns, symbol* name, void* x) {
  if (!resolve_name(ns, name)) return ERR_GENERIC;
  Region0 region;
  reg_object* rec = record_at(ns, name);
  if (!rec) return ERR_GENERIC;
  object* server = rec->object;
  mobex* sm = zub::object_mobex(server);
  if (server == x) {
    if (sm) set_flag(sm, OBEX_FLAG_SELFNOTIFY, false);
    return ERR_NONE;
  }
  if (!rec->clients) return ERR_GENERIC;
  bool was = table_get(rec->clients, x) != nullptr;
  if (was) hashtab_chuckkey(rec->clients, registry_key_of(x));
  if (hashtab_getsize(rec->clients) == 0 && sm) set_flag(sm, OBEX_FLAG_HASCLIENTS, false);
  if (was) {
    object_detach_removeserver(static_cast<object*>(x), server);
  } else if (registry_debug_on()) {
    post("object_detach: object %p wasn't attached to object %p", x, static_cast<void*>(server));
  }
  return ERR_NONE;
}

zub_err object_attach_byptr(void* x, void* registeredobject) {
  symbol* ns = nullptr;
  symbol* name = nullptr;
  if (object_findregisteredbyptr(&ns, &name, registeredobject) != ERR_NONE) {
    error("object_attach_byptr: %s is not registered. trying to attach %s",
          object_classname(registeredobject)->name, object_classname(x)->name);
    return ERR_GENERIC;
  }
  return object_attach(ns, name, x) ? ERR_NONE : ERR_GENERIC;
}

zub_err object_attach_byptr_register(void* x, void* object_to_attach, symbol* reg_name_space) {
  symbol* ns = nullptr;
  symbol* name = nullptr;
  if (object_findregisteredbyptr(&ns, &name, object_to_attach) != ERR_NONE)
    object_register(reg_name_space, nullptr, object_to_attach);
  return object_attach_byptr(x, object_to_attach);
}

zub_err object_detach_byptr(void* x, void* registeredobject) {
  symbol* ns = nullptr;
  symbol* name = nullptr;
  if (object_findregisteredbyptr(&ns, &name, registeredobject) != ERR_NONE) return ERR_GENERIC;
  return object_detach(ns, name, x);
}

void* object_subscribe(symbol* ns, symbol* name, symbol* classname, void* x) {
  if (!x || !name) return nullptr;
  if (!ns) ns = registry_syms().nobox;
  {
    Region0 region;
    reg_object_subscription_entry* entry = subscription_entry(ns, name, true);
    if (!entry) return nullptr;
    if (table_get(entry->subscribers, x)) return nullptr;
    auto* sub = static_cast<reg_object_subscriber*>(object_alloc(g_subscriber_class));
    if (!sub) return nullptr;
    sub->name_space = ns;
    sub->name = name;
    sub->classname = classname;
    sub->client = static_cast<object*>(x);
    sub->client_generation = zub::live_objects().generation(x);
    if (hashtab_store(entry->subscribers, registry_key_of(x), sub) != 0) {
      object_free(sub);
      return nullptr;
    }
  }
  // Whatever is registered there now is attached, whatever its class: the class only filters
  // what registers later.
  void* server = object_attach(ns, name, x);
  if (!server) return nullptr;
  object_notify_specific(server, registry_syms().subscribe_attach, server, x);
  return server;
}

zub_err object_unsubscribe(symbol* ns, symbol* name, symbol* classname, void* x) {
  (void)classname;
  if (!x || !name) return ERR_GENERIC;
  if (!ns) ns = registry_syms().nobox;
  {
    Region0 region;
    reg_object_subscription_entry* entry = subscription_entry(ns, name, false);
    if (!entry || !table_get(entry->subscribers, x)) return ERR_GENERIC;
    hashtab_delete(entry->subscribers, registry_key_of(x));
    if (hashtab_getsize(entry->subscribers) == 0) delete_subscription_entry(entry);
  }
  object_detach(ns, name, x);
  return ERR_NONE;
}

zub_err object_notify_specific(void* x, symbol* s, void* data, void* client) {
  if (!zub::object_valid(x)) return ERR_GENERIC;
  if (!zub::object_valid(client)) return ERR_NONE;
  mobex* m = zub::object_mobex(x);
  call_notify(client, m ? m->reg_name : nullptr, s, x, data);
  return ERR_NONE;
}

zub_err object_obex_autostimulate_set(void* x, long on) {
  mobex* m = zub::obex_record_enforce(x);
  if (!m) return ERR_GENERIC;
  set_flag(m, OBEX_FLAG_SELFNOTIFY, on != 0);
  return ERR_NONE;
}

void object_obex_has_clients_set(void* x, long on) {
  if (mobex* m = zub::obex_record_enforce(x)) set_flag(m, OBEX_FLAG_HASCLIENTS, on != 0);
}
