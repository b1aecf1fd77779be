#include "kernel/runtime/legacywrap.h"


#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysres.h"
#include "kernel/system/systhread.h"
#include "kernel/services.h"

namespace {

symbol* sym_or_null(const char* name) { return name ? gensym(name) : nullptr; }

// "in1".."in9" or "ft1".."ft9" for the numbered inlets of `intin` and `floatin`.
inlet* numbered_inlet(void* owner, int16_t n, const char* type, char prefix0, char prefix1) {
  if (n < 1 || n > 9) {
    post("- external object error:");
    post("inlet %" PRId32 " out of range", int32_t(n));
    return nullptr;
  }
  const char name[4] = {prefix0, prefix1, char('0' + n), 0};
  return c_inlet_new(owner, owner, gensym(type), gensym(name));
}

// The event serial numbers: one for the main thread, one for every other thread.
std::atomic<int32_t> g_evnum_main{0};
std::atomic<int32_t> g_evnum_other{0};

std::atomic<int16_t> g_noworrymove{0};

// Nothing in the system sets the external time.
std::atomic<double> g_exttime{0.0};

}  // namespace

namespace zub {

double exttime() { return g_exttime.load(std::memory_order_relaxed); }

}  // namespace zub

inlet* inlet_new(void* owner, const char* name) {
  symbol* s = sym_or_null(name);
  return c_inlet_new(owner, owner, s, s);
}

inlet* inlet4(void* owner, void* target, const char* incoming, const char* mapped) {
  return c_inlet_new(owner, target, sym_or_null(incoming), sym_or_null(mapped));
}

inlet* intin(void* owner, int16_t n) { return numbered_inlet(owner, n, "int", 'i', 'n'); }

inlet* floatin(void* owner, int16_t n) { return numbered_inlet(owner, n, "float", 'f', 't'); }

outlet* outlet_new(void* owner, const char* type) { return c_outlet_new(owner, sym_or_null(type)); }
outlet* bangout(void* owner) { return c_outlet_new(owner, gensym("bang")); }
outlet* intout(void* owner) { return c_outlet_new(owner, gensym("int")); }
outlet* floatout(void* owner) { return c_outlet_new(owner, gensym("float")); }
outlet* listout(void* owner) { return c_outlet_new(owner, gensym("list")); }

namespace {

// Every list but one integer.
[[gnu::noinline]] void* send_atoms(outlet* x, int16_t argc, atom* argv) {
  if (argc < 1 || !argv) return nullptr;
  const atom& first = argv[0];
  if (argc == 1) {
    switch (first.type) {
      case ATYPE_LONG:
        return outlet_int(x, first.value.w_long);
      case ATYPE_FLOAT:
        return outlet_float(x, double(first.value.w_float));
      case ATYPE_SYMBOL:
        return outlet_anything(x, first.value.w_sym, 0, nullptr);
      default:
        return nullptr;
    }
  }
  switch (first.type) {
    case ATYPE_LONG:
    case ATYPE_FLOAT:
      return outlet_list(x, gensym("list"), argc, argv);
    case ATYPE_SYMBOL:
      return outlet_anything(x, first.value.w_sym, argc - 1, argv + 1);
    default:
      return nullptr;
  }
}

}  // namespace

// One integer, the common case, goes straight on to the send. Starts a cache line, like the
// sends, so that its speed does not depend on the code around it.
[[gnu::aligned(64)]] void* outlet_atoms(outlet* x, int16_t argc, atom* argv) {
  if (argc == 1 && argv && argv->type == ATYPE_LONG) [[likely]]
    return outlet_int(x, argv->value.w_long);
  return send_atoms(x, argc, argv);
}

int32_t getexttime(void) {
  // Truncated toward zero, as the other whole-millisecond times.
  double t = zub::exttime();
  if (!(t > -2147483648.0 && t < 2147483648.0)) return 0;
  return int32_t(t);
}

int16_t defvolume(void) { return zub::hook(&zub::FileServices::path_getdefault)(); }

int32_t zubversion(void) {
  return int32_t(zub::hook(&zub::FileServices::get_zubversion)());
}

void evnum_incr(void) {
  if (systhread_ismainthread())
    g_evnum_main.fetch_add(1, std::memory_order_relaxed);
  else
    g_evnum_other.fetch_add(1, std::memory_order_relaxed);
  __atomic_store_n(&gensym("")->thing, nullptr, __ATOMIC_RELAXED);
}

int32_t evnum_get(void) {
  return systhread_ismainthread() ? g_evnum_main.load(std::memory_order_relaxed)
                                  : g_evnum_other.load(std::memory_order_relaxed);
}

int32_t clock_getextfmt(void) { return 0; }
int32_t lockout_set(int32_t) { return 0; }

void wind_noworrymove(int16_t flag) { g_noworrymove.store(flag, std::memory_order_relaxed); }

void stdinletinfo(void*, void*, long inlet, char* cold) {
  if (cold && inlet != 0) *cold = 1;
}

void assist_string(int32_t resid, long kind, long index, long firstin, long firstout, char* dst,
                   ...) {
  if (!dst) return;
  char text[SYSRES_STRING_SIZE];
  long number = (kind == 1 ? firstin : firstout) + index;
  if (number < INT32_MIN || number > INT32_MAX ||
      sysres_getstring(resid, int32_t(number), text) != 0) {
    dst[0] = 0;
    return;
  }
  va_list args;
  va_start(args, dst);
  // The text is the plug-in's own resource: it is its format, as it always was.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(dst, ASSIST_STRING_SIZE, text, args);
#pragma GCC diagnostic pop
  va_end(args);
}
