/*
 * Relays messages to a box found by name and repeats that box's outlets on its own. Messages and
 * outlets take separate paths: an incoming message looks the name up anew each time, while the
 * outlets are wired by pvar_connect and stay recorded until pvar_disconnect. Wiring can happen at
 * creation, at loadbang, on setname, or when the patcher announces a name through pvar_connectsym.
 * The target is not owned, so its generation is checked before its outlets are touched.
 */
#include "objects/pvar.h"

#include <cinttypes>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"
#include "objects/services.h"

namespace {

using namespace zub::objects;

struct pvar {
  object ob;
  symbol* name;           // the empty symbol when none
  outlet** connected;     // the target's outlet n now feeding own outlet n, or null
  object* target;         // the object connected to, or null
  int32_t count;          // outlets
  outlet** outs;          // own outlets, leftmost first
  uint8_t pending;        // named at creation, but no box had the name yet
  object* patcher;        // where it was made
  uint64_t target_life;   // the target's generation in the registry of live objects
};

zubclass* g_pvar_class = nullptr;

bool pvar_debugging() {
  return zub::hook(&zub::AppServices::debug_enabled)();
}

// The object of the patcher's box that has the name, or null.
object* resolve(pvar* x, symbol* name) {
  if (!name || name == syms().empty || !x->patcher || !zub::object_valid(x->patcher))
    return nullptr;
  object* box = zub::hook(&Services::jpatcher_getnamedbox)(x->patcher, name);
  if (!box) return nullptr;
  object* obj = zub::hook(&zub::PatcherServices::jbox_get_object)(box);
  return obj && zub::object_valid(obj) ? obj : nullptr;
}

// Whether the target is still the object it was when connected: its outlets, and the
// connections made into them, are gone with it otherwise.
bool target_alive(pvar* x) {
  // The address alone is not enough, since a new object can be given the address of a freed one;
  // the generation noted at connection tells them apart.
  return x->target && zub::live_objects().is_same(x->target, x->target_life);
}

void pvar_disconnect(pvar* x) {
  // With a dead target the entries are only forgotten: outlet_rm would reach into outlets that
  // went with it.
  const bool alive = target_alive(x);
  if (pvar_debugging()) post("disconnect %s", x->name->name);
  for (int32_t n = 0; n < x->count; ++n) {
    if (x->connected[n] && alive) outlet_rm(x->connected[n], x->outs[n]);
    x->connected[n] = nullptr;
  }
  x->target = nullptr;
  x->target_life = 0;
}

void pvar_connect(pvar* x, object* obj) {
  // Also covers connecting to the same object again, which would otherwise add the own outlets to
  // the target's a second time.
  if (x->target) pvar_disconnect(x);
  if (pvar_debugging()) post("pvar_connect %s", x->name->name);
  x->target = obj;
  x->target_life = zub::live_objects().generation(obj);
  outlet* o = outlet_nth(obj, 0);
  // Stops at the shorter side: with three own outlets and a target that has two, connected[2]
  // stays null.
  for (int32_t n = 0; n < x->count && o; ++n, o = o->next) {
    x->connected[n] = o;
    outlet_add(o, x->outs[n]);
  }
  x->pending = 0;
}

void pvar_forward(pvar* x, symbol* s, long argc, atom* argv) {
  // Goes by the name and not by target, so a message gets through even when no outlet is wired.
  // With no box of that name it is dropped silently.
  if (object* obj = resolve(x, x->name)) typedmess(obj, s, argc, argv);
}

// Every message is forwarded as it came.
using PvarMessage = AsMessage<pvar, &pvar_forward>;

void* pvar_loadbang(pvar* x) {
  if (!x->pending) return nullptr;
  if (pvar_debugging()) post("pvar_loadbang %s", x->name->name);
  // pvar_connect clears pending; a name still not found leaves it set, so a further loadbang tries
  // again.
  if (object* obj = resolve(x, x->name)) pvar_connect(x, obj);
  return nullptr;
}

void* pvar_setname(pvar* x, symbol* s) {
  if (!s) s = syms().empty;
  if (s == x->name) return nullptr;
  if (resolve(x, x->name)) pvar_disconnect(x);
  x->name = s;
  if (object* obj = resolve(x, s)) pvar_connect(x, obj);
  return nullptr;
}

void pvar_assist(pvar* x, void*, long m, long a, char* s) {
  const char* state = resolve(x, x->name) ? "Connected" : "Disconnected";
  if (m == ASSIST_INLET) {
    std::snprintf(s, kAssistChars, "Messages for Object %s (%s)", x->name->name, state);
  } else {
    // This can differ from state, which asks whether the name resolves now; here the outlet must
    // have been wired to a target that still lives. Index 0 is shown as output 1.
    const bool used = a >= 0 && a < x->count && x->connected[a] && target_alive(x);
    std::snprintf(s, kAssistChars, "Object %s (%s) output %ld (%s)", x->name->name, state, a + 1,
                  used ? "In Use" : "Not In Use");
  }
}

void pvar_free(pvar* x) {
  // After a failed allocation in pvar_new the target is still null, so pvar_disconnect is not
  // entered with a missing array.
  if (x->target && (resolve(x, x->name) || target_alive(x))) pvar_disconnect(x);
  if (x->connected) sysmem_freeptr(x->connected);
  if (x->outs) sysmem_freeptr(x->outs);
  x->connected = nullptr;
  x->outs = nullptr;
  if (x->patcher && zub::object_valid(x->patcher))
    object_method(x->patcher, gensym("deletepvar"), x);
}

void* pvar_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<pvar*>(object_alloc(g_pvar_class));
  if (!x) return nullptr;
  x->name = syms().empty;
  x->count = 1;
  x->pending = 0;
  void* patcher = syms().poundP->thing;
  x->patcher = patcher && zub::object_valid(patcher) ? static_cast<object*>(patcher) : nullptr;
  if (x->patcher) object_method(x->patcher, gensym("addpvar"), x);
  // `3` gives three outlets and no name, `foo 3` a name and three outlets; `foo` alone keeps the
  // one outlet set here.
  long count = 1;
  if (argc > 0 && argv[0].type == ATYPE_LONG) {
    count = argv[0].value.w_long;
  } else if (argc > 0 && argv[0].type == ATYPE_SYMBOL) {
    x->name = to_sym(argv[0]);
    if (argc > 1 && argv[1].type == ATYPE_LONG) count = argv[1].value.w_long;
  }
  if (count < 0 || count > kMaxCountedOutlets) {
    object_error(x, "bad outlet count argument");
    count = count < 0 ? 0 : kMaxCountedOutlets;
  }
  x->count = int32_t(count);
  // Asks for at least one entry, so that a count of 0 is not a zero-size request whose null answer
  // would look like a failure.
  const size_t bytes = sizeof(outlet*) * size_t(count > 0 ? count : 1);
  x->connected = static_cast<outlet**>(sysmem_newptrclear(bytes));
  x->outs = static_cast<outlet**>(sysmem_newptrclear(bytes));
  if (!x->connected || !x->outs) {
    object_free(x);
    return nullptr;
  }
  // Made from the right, because each new outlet goes in on the left: of three, outs[2] comes
  // first and outs[0] ends up leftmost.
  for (int32_t n = x->count - 1; n >= 0; --n) x->outs[n] = c_outlet_new(x, nullptr);
  if (x->name != syms().empty) {
    if (object* obj = resolve(x, x->name))
      pvar_connect(x, obj);
    else
      x->pending = 1;
  }
  return x;
}

}  // namespace

long pvar_connectsym(object* obj, symbol* name) {
  auto* x = reinterpret_cast<pvar*>(obj);
  // The class is checked before the name is read, since only then is obj known to have the layout
  // of a pvar.
  if (!x || object_class(x) != g_pvar_class || name != x->name) return 0;
  if (object* target = resolve(x, name)) pvar_connect(x, target);
  return 0;
}

long pvar_disconnectsym(object* obj, symbol* name) {
  auto* x = reinterpret_cast<pvar*>(obj);
  if (!x || object_class(x) != g_pvar_class || name != x->name) return 0;
  // Works from the recorded target, so the name need not resolve any more at this point.
  pvar_disconnect(x);
  return 0;
}

void pvar_initclass() {
  if (g_pvar_class) return;
  zubclass* c = class_new("pvar", zub::to_method(&pvar_new), zub::to_method(&pvar_free),
                          long(sizeof(pvar)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&PvarMessage::int_), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&PvarMessage::float_), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&PvarMessage::bang), "bang", 0);
  class_addmethod(c, zub::to_method(&PvarMessage::gimme), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&PvarMessage::gimme), "preset", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&PvarMessage::gimme), "anything", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&pvar_loadbang), "loadbang", 0);
  class_addmethod(c, zub::to_method(&pvar_setname), "setname", ATYPE_OPT_SYMBOL, 0);
  zub::add_direct<&pvar_assist>(c, "assist");
  class_register(syms().box, c);
  g_pvar_class = c;
}
