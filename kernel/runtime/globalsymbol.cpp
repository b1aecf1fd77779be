#include "kernel/runtime/globalsymbol.h"

#include <atomic>
#include <mutex>
#include <string>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/critical.h"
#include "kernel/system/post.h"

namespace {

std::atomic<zubclass*> g_globalsymbol_class{nullptr};
std::once_flag g_once;

// The bindings by "<name>_<class name>"; changed, like the bindings, only inside the region.
hashtab* s_globalsymbol_table = nullptr;
critical_region s_globalsymbol_critical = nullptr;

class GlobalsymbolRegion {
 public:
  GlobalsymbolRegion() { critical_enter(s_globalsymbol_critical); }
  ~GlobalsymbolRegion() { critical_exit(s_globalsymbol_critical); }
  GlobalsymbolRegion(const GlobalsymbolRegion&) = delete;
  GlobalsymbolRegion& operator=(const GlobalsymbolRegion&) = delete;
};

symbol* globalsymbol_getname(globalsymbol* x) {
  return x->name;
}

bool ready() {
  globalsymbol_initclass();
  return g_globalsymbol_class.load(std::memory_order_acquire) && s_globalsymbol_table && s_globalsymbol_critical;
}

symbol* globalsymbol_key_of(const char* name, symbol* classname) {
  std::string key(name);
  key += '_';
  key += classname->name;
  return gensym(key.c_str());
}

// The binding under the key; the caller is inside the region.
globalsymbol* globalsymbol_lookup(symbol* key) {
  void* found = nullptr;
  if (hashtab_lookup(s_globalsymbol_table, key, &found) != ERR_NONE) return nullptr;
  return static_cast<globalsymbol*>(found);
}

// A new binding, registered under a unique name; not yet in the table. Made outside the region:
// registration takes the global region.
globalsymbol* make_binding(const char* name, symbol* classname) {
  auto* x = static_cast<globalsymbol*>(object_alloc(g_globalsymbol_class.load(std::memory_order_acquire)));
  if (!x) return nullptr;
  x->name = gensym(name);
  x->classname = classname;
  x->refcount = 0;
  x->bound = nullptr;
  if (object_register(gensym("nobox"), nullptr, x) != x) {
    object_free(x);
    return nullptr;
  }
  return x;
}

// Drops one reference taken by the caller; answers whether the binding left the table, in which
// case the caller frees it (outside the region).
bool globalsymbol_drop_locked(symbol* key, globalsymbol* x) {
  if (x->refcount > 0) x->refcount -= 1;
  if (x->refcount > 0 || x->bound) return false;
  if (globalsymbol_lookup(key) == x) hashtab_chuckkey(s_globalsymbol_table, key);
  return true;
}

void drop(symbol* key, globalsymbol* x) {
  bool gone;
  {
    GlobalsymbolRegion r;
    gone = globalsymbol_drop_locked(key, x);
  }
  if (gone) object_free(x);
}

// Finds the binding of the key for the class and takes a reference on it, so that it stays while
// the caller tells its referrers something.
globalsymbol* find_and_hold(symbol* key, symbol* classname) {
  GlobalsymbolRegion r;
  globalsymbol* x = globalsymbol_lookup(key);
  if (!x || x->classname != classname) return nullptr;
  x->refcount += 1;
  return x;
}

}  // namespace

namespace zub {

globalsymbol* globalsymbol_find(const char* name, const char* classname) {
  if (!name || !classname || !ready()) return nullptr;
  GlobalsymbolRegion r;
  globalsymbol* x = globalsymbol_lookup(globalsymbol_key_of(name, gensym(classname)));
  return x && x->classname == gensym(classname) ? x : nullptr;
}

}  // namespace zub

void globalsymbol_initclass() {
  std::call_once(g_once, [] {
    critical_new(&s_globalsymbol_critical);
    s_globalsymbol_table = hashtab_new(0);
    zubclass* c =
        class_new("globalsymbol", nullptr, nullptr, long(sizeof(globalsymbol)), nullptr, 0);
    if (!c) return;
    class_addmethod(c, zub::direct_method<&globalsymbol_getname>(), "getname", ATYPE_CANT, 0);
    class_register(gensym("nobox"), c);
    g_globalsymbol_class.store(c, std::memory_order_release);
  });
}

void* globalsymbol_reference(void* referrer, const char* name, const char* classname) {
  if (!name || !*name || !classname || !ready()) return nullptr;
  symbol* cls = gensym(classname);
  symbol* key = globalsymbol_key_of(name, cls);
  globalsymbol* made = nullptr;
  globalsymbol* x = nullptr;
  object* bound = nullptr;
  for (;;) {
    bool other = false;
    {
      GlobalsymbolRegion r;
      globalsymbol* found = globalsymbol_lookup(key);
      if (found && found->classname != cls) {
        other = true;  // the key of a binding of another class: "a_b" + "c" and "a" + "b_c"
      } else if (found) {
        x = found;
      } else if (made && hashtab_store(s_globalsymbol_table, key, made) == ERR_NONE) {
        x = made;
        made = nullptr;
      }
      if (x) {
        x->refcount += 1;
        bound = x->bound;
      }
    }
    if (x || other) break;
    if (made || !(made = make_binding(name, cls))) break;
  }
  if (made) object_free(made);  // another thread made the binding first
  if (!x) return nullptr;
  if (referrer) object_attach_byptr(referrer, x);
  return bound;
}

void globalsymbol_dereference(void* referrer, const char* name, const char* classname) {
  if (!name || !*name || !classname || !ready()) return;
  symbol* cls = gensym(classname);
  symbol* key = globalsymbol_key_of(name, cls);
  // The referrer's own reference keeps the binding while it is detached.
  globalsymbol* x;
  {
    GlobalsymbolRegion r;
    x = globalsymbol_lookup(key);
    if (!x || x->classname != cls || x->refcount <= 0) return;
  }
  if (referrer) object_detach_byptr(referrer, x);
  drop(key, x);
}

long globalsymbol_bind(void* obj, const char* name) {
  if (!obj || !name || !*name || !ready()) return -1;
  symbol* cls = object_classname(obj);
  symbol* key = globalsymbol_key_of(name, cls);
  globalsymbol* made = nullptr;
  globalsymbol* x = nullptr;
  symbol* other = nullptr;
  bool fresh = false;
  for (;;) {
    {
      GlobalsymbolRegion r;
      globalsymbol* found = globalsymbol_lookup(key);
      if (found && found->classname != cls) {
        other = found->classname;
      } else if (found) {
        x = found;
        x->bound = static_cast<object*>(obj);
        x->refcount += 1;  // held while its referrers are told
      } else if (made) {
        made->bound = static_cast<object*>(obj);
        if (hashtab_store(s_globalsymbol_table, key, made) == ERR_NONE) {
          made = nullptr;
          fresh = true;
        }
      }
    }
    if (x || other || fresh) break;
    if (made || !(made = make_binding(name, cls))) break;
  }
  if (made) object_free(made);
  if (other) {
    object_error(obj, "%s: already bound to a %s", name, other->name);
    return -1;
  }
  if (fresh) return 0;  // nobody can have referred to it yet
  if (!x) return -1;
  object_notify(x, gensym("globalsymbol_binding"), obj);
  drop(key, x);
  return 0;
}

void globalsymbol_unbind(void* obj, const char* name) {
  if (!obj || !name || !*name || !ready()) return;
  symbol* cls = object_classname(obj);
  symbol* key = globalsymbol_key_of(name, cls);
  globalsymbol* x = find_and_hold(key, cls);
  if (!x) return;
  object_notify(x, gensym("globalsymbol_unbinding"), obj);
  bool gone;
  {
    GlobalsymbolRegion r;
    x->bound = nullptr;
    gone = globalsymbol_drop_locked(key, x);
  }
  if (gone) object_free(x);
}

void globalsymbol_notify(void* obj, const char* name, symbol* message, void* data) {
  if (!obj || !name || !*name || !message || !ready()) return;
  symbol* cls = object_classname(obj);
  symbol* key = globalsymbol_key_of(name, cls);
  globalsymbol* x = find_and_hold(key, cls);
  if (!x) return;
  object_notify(x, message, data);
  drop(key, x);
}
