/*
 * Builds classes by the old calling sequence. c_setup pushes an install record, c_new or setup
 * fills its class image, the addmess family and alias collect messages and extra names, and
 * c_install turns the record into a registered class and pops it. The collecting calls act on the
 * top record, so they belong between c_setup and c_install, and nested installs stack. obj_new and
 * box_obj_new run the sequence on first use and allocate instances from then on. In a finished
 * list, entry 0 carries the class pointer in its symbol word, messages start at entry 1, and an
 * entry without a symbol ends it.
 */
#include "kernel/runtime/legacy.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

constexpr size_t kLegacyEntrySize = sizeof(messlist);
// Install records collect this many entries at first, and grow by as many.
constexpr int32_t kInstallGrowth = 10;
// Creators listed before this entry of the new-object receiver's list are not classes of their
// own ("anything" and the patcher creators).
constexpr int32_t kFirstClassCreator = 4;

// Classes are installed on the main thread; the top is atomic only so that a class registered
// on another thread reads a consistent pointer.
std::atomic<install_record*> g_install_top{nullptr};

void out_of_memory() {
  zub::hook(&zub::AppServices::debugoutput)("out of memory while creating a class");
}

// Reads type codes into `out` (8 bytes, zero-filled): `first`, then the variadic ones, at most
// `max`, ending at the first 0.
void collect_types(char out[8], int32_t first, va_list args, int max) {
  std::memset(out, 0, 8);
  int32_t t = first;
  for (int n = 0; n < max && t != 0; ++n) {
    out[n] = char(t);
    // The next argument is fetched only while there is room for it, so a caller that passes
    // exactly `max` codes needs no closing 0.
    if (n + 1 < max) t = va_arg(args, int32_t);
  }
}

// Returns null for null. Names longer than 511 characters are cut to fit the buffer before the
// suffix is removed.
symbol* without_plugin_suffix(symbol* file) {
  if (!file || !file->name) return file;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s", file->name);
  zub::strip_plugin_suffix(buf);
  buf[sizeof buf - 1] = 0;
  return gensym(buf);
}

// The returned entry lies inside the record's growable block: it is good until the next entry is
// added, which may move the block, or until the record is freed.
messlist* legacy_collect(install_record* r, symbol* sel, method fn, const char types[8]) {
  messlist* e = install_add(r);
  if (!e) return nullptr;
  e->sym = sel;
  e->fn = fn;
  std::memcpy(e->types, types, 8);
  return e;
}

// Shared by the add functions that take one fixed type code; `who` names the caller in the error
// message.
messlist* collect_one(const char* who, const char* sel, method fn, int32_t type) {
  install_record* r = zub::install_top();
  if (!r) {
    bug("%s: no class is being installed", who);
    return nullptr;
  }
  char types[8] = {};
  types[0] = char(type);
  return legacy_collect(r, gensym(sel), fn, types);
}

// Pushes at the front, so c_install meets the aliases newest first.
void push_alias(install_record* r, symbol* name) {
  auto* node = static_cast<alias_node*>(sysmem_newptrclear(sizeof(alias_node)));
  if (!node) {
    out_of_memory();
    return;
  }
  node->name = name;
  node->next = r->aliases;
  r->aliases = node;
}

void free_aliases(install_record* r) {
  for (alias_node* n = r->aliases; n;) {
    alias_node* next = n->next;
    sysmem_freeptr(n);
    n = next;
  }
  r->aliases = nullptr;
}

// Pops the top record (which must be `r`) and frees it.
void pop_and_free(install_record* r) {
  free_aliases(r);
  // The link to the record below has to be read before install_free releases `r`. install_free
  // clears the aliases too, which does nothing here because the list is already null.
  g_install_top.store(r->previous, std::memory_order_release);
  install_free(r);
}

symbol* namespace_of(const zubclass* c) {
  return (c->flags & CLASSFLAG_BOX) ? gensym("box") : gensym("nobox");
}

// The class whose legacy list this is.
zubclass* class_of_list(messlist* list) {
  return list ? reinterpret_cast<zubclass*>(list[0].sym) : nullptr;
}

// A null `*location` means the class was not installed yet: the initialiser then runs against a
// fresh record and c_install stores the finished list in `*location`, so later calls go straight
// to the allocation. Returns null if that list is still missing afterwards, for example when c_new
// refused the size.
void* make_instance(messlist** location, method initialiser, bool box) {
  if (!location) return nullptr;
  if (!*location) {
    install_record* outer = zub::install_top();
    c_setup(nullptr, nullptr, 0, nullptr);
    install_record* r = zub::install_top();
    if (r == outer) return nullptr;  // no record could be made
    zub::invoke<void>(initialiser, 0L);
    // Set after the initialiser because c_new clears the flags, and before c_install because the
    // flag selects the namespace and the "sendbox" message. The record is touched only while it is
    // still on top.
    if (box && r == zub::install_top()) r->class_image.flags |= CLASSFLAG_BOX;
    c_install(location);
  }
  zubclass* c = class_of_list(*location);
  if (!c) return nullptr;
  // When an install finds an earlier class, c_install makes the new list name that class but
  // leaves the class's own list pointer alone; this line switches it to the list at `location`.
  c->messlist = *location;
  return object_alloc(c);
}

// The new-object receiver: a static object of the class "qnew", whose legacy list holds the
// creators of the old object boxes.
messlist* g_qnew_location = nullptr;
// Filled by m_obj_init with the header of an ordinary "qnew" instance; `g_receiver_made` turns
// true once that copy is complete.
object g_legacy_receiver{};
bool g_receiver_made = false;

// Runs as the initialiser of obj_new, so a record is already on top. c_new comes first to set up
// the class image; the hook then supplies the creators.
void qnew_initialise(long) {
  c_new(gensym("qnew"), nullptr, sizeof(object), 0, 0);
  zub::hook(&zub::BuiltinServices::legacy_creators)();
}

}  // namespace

namespace zub {

install_record* install_top() { return g_install_top.load(std::memory_order_acquire); }

// Reports the file and path of the class being installed. Returns false, leaving both outputs
// untouched, when no install is under way.
bool install_loading(symbol** filename, int16_t* path) {
  install_record* r = install_top();
  if (!r) return false;
  if (filename) *filename = r->class_image.filename;
  if (path) *path = r->path;
  return true;
}

// While an install is under way, the class takes over that record's file name, without the plug-in
// suffix, and its path; otherwise it is registered with what it already has.
zub_err box_class_register(zubclass* c) {
  if (!c) return ERR_INVALID_PTR;
  symbol* file = nullptr;
  int16_t path = 0;
  if (install_loading(&file, &path)) {
    if (file) c->filename = without_plugin_suffix(file);
    class_setpath(c, path);
  }
  return class_doregister(gensym("box"), c);
}

messlist* legacy_creator_lookup(symbol* name) {
  if (!name) return nullptr;
  void* receiver = newobj_receiver();
  if (!receiver || !object_valid(receiver)) return nullptr;
  // An object header points past entry 0, so the walk starts at the first creator and ends at the
  // entry without a symbol.
  messlist* entry = static_cast<object*>(receiver)->messlist;  // entry 1 of its list
  for (; entry && entry->sym; ++entry)
    if (entry->sym == name) return entry;
  return nullptr;
}

// Makes the receiver on first request; returns null if it could not be made, and the next request
// tries again.
void* newobj_receiver_static() {
  if (!g_receiver_made) m_obj_init();
  return g_receiver_made ? &g_legacy_receiver : nullptr;
}

}  // namespace zub

// On failure the top stays as it was, which is how make_instance notices that no record was made.
void c_setup(messlist* creator_entry, symbol* name, int16_t path, symbol* filename) {
  auto* r = static_cast<install_record*>(sysmem_newptrclear(sizeof(install_record)));
  if (!r) {
    out_of_memory();
    return;
  }
  r->messages = sysmem_newhandle(intptr_t(kInstallGrowth * kLegacyEntrySize));
  // If the block could not be allocated, a capacity of 0 makes install_add try again at the first
  // message.
  r->capacity = r->messages ? kInstallGrowth : 0;
  r->class_image.name = name;
  r->class_image.filename = filename;
  r->creator_entry = creator_entry;
  r->path = path;
  r->previous = zub::install_top();
  g_install_top.store(r, std::memory_order_release);
}

// Resets nearly the whole class image, so flags and names set before this call are lost:
// `filename` becomes the class name, and class_setname takes effect only when called afterwards.
void c_new(symbol* name, method freefn, long size, long small_header, long noinlet) {
  install_record* r = zub::install_top();
  if (!r) {
    bug("c_new: %s: no class is being installed", name && name->name ? name->name : "(null)");
    return;
  }
  // The sign is tested first, since a negative size would turn into a huge value in the unsigned
  // comparison.
  if (size < 0 || size_t(size) > CLASS_MAX_INSTANCE_SIZE) {
    error("c_new: %s: instance size %ld is out of range (at most %zu bytes)",
          name && name->name ? name->name : "", size, CLASS_MAX_INSTANCE_SIZE);
    // The record stays on the stack, so the add functions still work on it; c_install then drops
    // it and returns 0 without registering a class.
    r->refused = 1;
    return;
  }
  zubclass& c = r->class_image;
  c.name = name;
  c.filename = name;
  c.free_fn = freefn;
  c.size = size_t(size);
  c.small_header = small_header ? 1 : 0;
  c.noinlet = noinlet ? 1 : 0;
  c.flags = 0;
  c.menu_fn = nullptr;
  c.messlist_count = 0;
  c.messlist = nullptr;
  c.attributes = nullptr;
  c.extra = nullptr;
  c.obex_offset = 0;
  c.methods = nullptr;
  c.attr_get_fn = nullptr;
  c.attr_gettarget_fn = nullptr;
  c.attr_getnames_fn = nullptr;
  c.superclass = nullptr;
  if (name) {
    zub::hook(&zub::ObjectServices::refpage_lookup_later)(name);
  }
}

// Needs a record whose c_setup call was given a creator entry: the creation function and its
// argument types are written into that entry and kept in the record as well.
void setup(messlist** ident, method makefun, method freefun, long size, method menufun,
           int32_t type, ...) {
  install_record* r = zub::install_top();
  if (menufun) {
    error("%s: old user interface objects not supported",
          r && r->class_image.name ? r->class_image.name->name : "(null)");
    if (r) r->refused = 1;
    return;
  }
  if (!r || !r->creator_entry) {
    bug("extern class install: no newmess defined");
    return;
  }
  messlist* entry = r->creator_entry;
  entry->fn = makefun;
  va_list args;
  va_start(args, type);
  collect_types(entry->types, type, args, CLASS_CREATOR_MAXTYPES);
  va_end(args);
  r->creator_fn = makefun;
  std::memcpy(r->creator_types, entry->types, sizeof r->creator_types);

  c_new(r->class_image.name, freefun, size, 0, 0);
  if (r->refused) return;
  // Remembered for c_install, which uses it when called with a null location.
  r->class_location = ident;
  r->result = 0;
  zubclass& c = r->class_image;
  // Has to follow c_new, which sets the flags to 0.
  c.flags = CLASSFLAG_BOX | CLASSFLAG_NOATTRMESSAGES;
  // The class gets its own copy of the creator entry. If the allocation fails the pointer is null,
  // and c_install points the creator at the class's list instead.
  auto* creator = static_cast<messlist*>(sysmem_newptr(kLegacyEntrySize));
  if (creator) *creator = *entry;
  c.creator = creator;
}

// Returns the selector's symbol in every case, even when no class is being installed and nothing
// was collected.
symbol* addmess(method f, const char* s, int32_t type, ...) {
  symbol* sel = gensym(s ? s : "");
  install_record* r = zub::install_top();
  if (!r) {
    bug("addmess: %s: no class is being installed", sel->name);
    return sel;
  }
  char types[8];
  va_list args;
  va_start(args, type);
  collect_types(types, type, args, CLASS_METHOD_MAXTYPES);
  va_end(args);
  legacy_collect(r, sel, f, types);
  return sel;
}

// Like addmess, but takes a symbol and returns the collected entry, or null on failure. The entry
// must not be kept across further add calls, which may move the block.
messlist* c_addmess(method f, symbol* s, int32_t type, ...) {
  install_record* r = zub::install_top();
  if (!r) {
    bug("c_addmess: %s: no class is being installed", s && s->name ? s->name : "(null)");
    return nullptr;
  }
  char types[8];
  va_list args;
  va_start(args, type);
  collect_types(types, type, args, CLASS_METHOD_MAXTYPES);
  va_end(args);
  return legacy_collect(r, s, f, types);
}

void addbang(method f) { collect_one("addbang", "bang", f, ATYPE_NOTHING); }
void addint(method f) { collect_one("addint", "int", f, ATYPE_LONG); }
void addfloat(method f) { collect_one("addfloat", "float", f, ATYPE_FLOAT); }

// Registers the int method for inlet `n` as "in1" to "in9". A number out of range is reported and
// then treated as 1, so 12 posts an error and still registers "in1".
void addinx(method f, int16_t n) {
  if (n < 1 || n > 9) {
    error("inlet method out of range");
    n = 1;
  }
  char sel[8];
  std::snprintf(sel, sizeof sel, "in%d", int(n));
  collect_one("addinx", sel, f, ATYPE_LONG);
}

// The float counterpart of addinx, with selectors "ft1" to "ft9" and the same fallback to 1.
void addftx(method f, int16_t n) {
  if (n < 1 || n > 9) {
    error("inlet method out of range");
    n = 1;
  }
  char sel[8];
  std::snprintf(sel, sizeof sel, "ft%d", int(n));
  collect_one("addftx", sel, f, ATYPE_FLOAT);
}

void alias(const char* s) {
  install_record* r = zub::install_top();
  if (!r || !s) return;
  push_alias(r, gensym(s));
}

void class_setname(const char* name, const char* filename) {
  install_record* r = zub::install_top();
  if (!r) return;
  if (name) r->class_image.name = gensym(name);
  if (filename) r->class_image.filename = gensym(filename);
}

// Adds the file's name as an alias when it differs from the class name even without the plug-in
// suffix: file "abc" with class "xyz" gives the alias "abc". The alias goes to the top record, so
// one must still be there.
void check_alias(const char* filename, const char* classname) {
  if (!filename || !classname || std::strcmp(filename, classname) == 0) return;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s", filename);
  zub::strip_plugin_suffix(buf);
  buf[sizeof buf - 1] = 0;
  if (std::strcmp(buf, classname) != 0) alias(buf);
}

// Finishes the top record and pops it on every path. Returns the record's result, or 0 when there
// is no record or it was refused.
int32_t c_install(messlist** location) {
  install_record* r = zub::install_top();
  if (!r) return 0;
  if (r->refused) {
    pop_and_free(r);
    return 0;
  }
  if (!location) location = r->class_location;

  zubclass* cls = nullptr;
  if (!location) {
    // The plug-in built its classes with class_new and class_register: the class named after
    // its file only takes the aliases.
    symbol* name = without_plugin_suffix(r->class_image.filename);
    cls = name ? class_getifloaded(gensym("box"), name) : nullptr;
  } else {
    cls = static_cast<zubclass*>(sysmem_newptr(sizeof(zubclass)));
    if (!cls) {
      g_zub_memislow.store(1);
      cls = static_cast<zubclass*>(sysmem_newptr(sizeof(zubclass)));
    }
    if (!cls) {
      out_of_memory();
      int32_t result = r->result;
      pop_and_free(r);
      return result;
    }
    *cls = r->class_image;
    zubclass* earlier = class_of_list(r->class_image.messlist);

    // Box classes and classes of plug-ins forward messages to their box.
    if ((cls->flags & CLASSFLAG_BOX) || r->path) {
      // An earlier class keeps its identity, so it gets the method directly; a new class gets it
      // as one more collected message.
      if (earlier) {
        class_addmethod(earlier, zub::to_method(&zub::class_sendbox), "sendbox", ATYPE_GIMME, 0);
      } else {
        char types[8] = {char(ATYPE_GIMME)};
        legacy_collect(r, gensym("sendbox"), zub::to_method(&zub::class_sendbox), types);
      }
    }

    // Read after "sendbox" may have been collected, so that entry is counted. Two more entries are
    // allocated, one for the class in front and a zeroed one as the end mark: three messages plus
    // "sendbox" give n = 4 and a list of 6, with messages in entries 1 to 4 and the end in entry
    // 5.
    const int32_t n = r->count;
    auto* list = static_cast<messlist*>(sysmem_newptrclear(size_t(n + 2) * kLegacyEntrySize));
    if (!list) {
      out_of_memory();
      sysmem_freeptr(cls);
      int32_t result = r->result;
      pop_and_free(r);
      return result;
    }
    list[0].sym = reinterpret_cast<symbol*>(cls);
    if (n > 0) std::memcpy(&list[1], *r->messages, size_t(n) * kLegacyEntrySize);
    *location = list;

    if (earlier) {
      // Installed again: the class already made keeps serving; the new list names it.
      list[0] = r->class_image.messlist[0];
      sysmem_freeptr(cls);
      cls = earlier;
    } else {
      // Counts the class entry and the end mark along with the messages.
      cls->messlist_count = n + 2;
      cls->messlist = list;
      if (!cls->creator) cls->creator = list;
    }
    zub::class_refresh_sendslots(cls);

    class_setpath(cls, r->path);
    if (r->path) {
      cls->flags |= CLASSFLAG_BOX;
      // Must run while `r` is still on top and before the alias loop below, which registers the
      // alias it may add.
      check_alias(cls->filename ? cls->filename->name : nullptr,
                  cls->name ? cls->name->name : nullptr);
    } else if (void* receiver = zub::newobj_receiver(); receiver && zub::object_valid(receiver)) {
      // A built-in class whose name the receiver creates is a box class made by that creator.
      messlist* rlist = static_cast<object*>(receiver)->messlist - 1;
      // Starts at 1 to skip the class entry. There is no early exit, so if a name is listed twice
      // the later entry becomes the creator.
      for (int32_t i = 1; rlist[i].sym; ++i) {
        if (i >= kFirstClassCreator && rlist[i].sym == cls->name) {
          cls->flags |= CLASSFLAG_BOX;
          cls->creator = &rlist[i];
        }
      }
    }
    // The box flag picks the namespace, so this waits until both branches above have settled it.
    zub::class_doregister(namespace_of(cls), cls);
  }

  if (cls) {
    zub::hook(&zub::FileServices::nametab_makealiases)(cls->filename);
    // Each alias is a shallow copy of the finished class under another name; it shares the message
    // list and goes into the same namespace. A copy that cannot be registered is freed at once. If
    // memory runs out the remaining aliases are skipped, but the class itself stays installed.
    for (alias_node* a = r->aliases; a; a = a->next) {
      auto* copy = static_cast<zubclass*>(sysmem_newptr(sizeof(zubclass)));
      if (!copy) {
        out_of_memory();
        break;
      }
      *copy = *cls;
      copy->name = a->name;
      copy->flags |= CLASSFLAG_ALIAS;
      if (zub::class_doregister(namespace_of(cls), copy) != ERR_NONE) sysmem_freeptr(copy);
    }
  }
  // Saved first, because the record is freed before the return.
  int32_t result = r->result;
  pop_and_free(r);
  return result;
}

int16_t install_loadingpath(void) {
  install_record* r = zub::install_top();
  return r ? r->path : 0;
}

// Returns a zeroed entry at the end of the record's block. With capacity 10, the eleventh call
// grows the block to 20. On failure it returns null and the count and capacity stay as they were.
messlist* install_add(install_record* x) {
  if (!x) return nullptr;
  if (x->count >= x->capacity || !x->messages) {
    int32_t grown = x->capacity + kInstallGrowth;
    intptr_t bytes = intptr_t(size_t(grown) * kLegacyEntrySize);
    bool ok = x->messages ? sysmem_resizehandle(x->messages, bytes) == 0
                          : (x->messages = sysmem_newhandle(bytes)) != nullptr;
    if (!ok) {
      out_of_memory();
      return nullptr;
    }
    x->capacity = grown;
  }
  // The block address is read through the handle after any growth, since resizing may have moved
  // it.
  messlist* e = reinterpret_cast<messlist*>(*x->messages) + x->count;
  std::memset(e, 0, kLegacyEntrySize);
  x->count += 1;
  return e;
}

// Frees the record without unlinking it from the install stack; for the top record, pop_and_free
// does both.
void install_free(install_record* x) {
  if (!x) return;
  free_aliases(x);
  if (x->messages) sysmem_freehandle(x->messages);
  sysmem_freeptr(x);
}

void class_noinlet(messlist* m) {
  if (zubclass* c = class_of_list(m)) c->noinlet = 1;
}

void class_setnoinlet(zubclass* c) {
  if (c) c->noinlet = 1;
}

void* obj_new(messlist** location, method initialiser) {
  return make_instance(location, initialiser, false);
}

void* box_obj_new(messlist** location, method initialiser) {
  return make_instance(location, initialiser, true);
}

// Unlike obj_new, this never installs the class: a location whose list is still null gives null.
void* c_newobject(messlist** location) {
  if (!location) return nullptr;
  zubclass* c = class_of_list(*location);
  return c ? object_alloc(c) : nullptr;
}

void* newobject(messlist* list) {
  zubclass* c = class_of_list(list);
  return c ? object_alloc(c) : nullptr;
}

// Creates an object by sending the message `s` with its arguments to the new-object receiver; the
// result is whatever that message returns.
void* newinstance(symbol* s, int16_t argc, atom* argv) {
  void* receiver = zub::newobj_receiver_enforce();
  if (!receiver) return nullptr;
  return typedmess(receiver, s, argc, argv);
}

// Objects without a class, or whose class is not a box class, get null without entering the
// scheduler.
void* freeobject_lock_enter(object* x) {
  zubclass* c = object_class(x);
  if (!c || !(c->flags & CLASSFLAG_BOX)) return nullptr;
  return zub::sched_freeobject_enter(x);
}

int32_t within_freeobject(void) { return zub::freeobject_nesting(); }

void m_obj_init() {
  if (!g_receiver_made) {
    auto* made = static_cast<object*>(obj_new(&g_qnew_location, zub::to_method(&qnew_initialise)));
    if (!made) return;
    // The receiver lives at a fixed address for the whole process.
    g_legacy_receiver = *made;
    // The copied header must not keep the instance's inlet and outlet lists, since the instance
    // itself is freed next.
    g_legacy_receiver.inlets = nullptr;
    g_legacy_receiver.outlets = nullptr;
    freeobject(made);
    g_receiver_made = true;
  }
  // A receiver that is already set is kept; the static one only fills the gap.
  if (!zub::newobj_receiver()) zub::newobj_receiver_set(&g_legacy_receiver);
  gensym("g_zub_newest")->thing = &g_zub_newest;
  // "#N": the object the old patcher forms and the object box send creation messages to.
  gensym("#N")->thing = &g_legacy_receiver;
}
