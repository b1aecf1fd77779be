// Start-up and shutdown of the object system, and the binding of the outside matrix library.
//
// `obex_init` runs once on the main thread, after the symbol table and before any object of a
// registered class is made: it builds the list and table classes, the class name spaces and the
// registered-object name spaces, then sets up the classes the object system itself provides.
// `obex_shutdown` runs at quit.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct hashtab;
struct mobex;

// 0 when started (also when started before); -1 when a name-space table cannot be made.
ZUB_API zub_err obex_init(void);
ZUB_API void obex_shutdown(void);
// Whether the matrix-library binding is on, binding it first when it is not: the object bound
// to the symbol "kyvern" must answer all twelve entry points.
ZUB_API int32_t obex_kyv_init(void);

namespace zub {

// One named step of the object system's start-up or shutdown: 0, or -1 to stop the start-up.
// Every step may run again without harm: what it sets up is set up once.
struct ObexStep {
  const char* name;
  zub_err (*run)();
};
// The steps `obex_init` runs after setting the started flag, and those of `obex_shutdown`, in
// their order.
std::span<const ObexStep> obex_init_steps();
std::span<const ObexStep> obex_shutdown_steps();

// Set by the first `obex_init` and never cleared. Read in line: every object made asks.
extern std::atomic<bool> g_obex_started;
inline bool obex_started() {
  return g_obex_started.load(std::memory_order_acquire);
}

// The registered-object name spaces and the pointer map of registered objects, made by
// `obex_init`; null before.
hashtab* reg_object_namespace();
hashtab* reg_object_pointermap();

// The new-object receiver; when none is installed, the application's receiver (m_obj_init) is
// made when needed, installed and answered (null before start-up).
void* newobj_receiver_enforce();

// The matrix library's entry points, in the order they are asked for; valid once
// `obex_kyv_init` answered true.
enum KyvEntry : int {
  KYV_OBJECT_METHOD,              // "exp_kyv_object_method"
  KYV_OBJECT_GETMETHOD,           // "exp_kyv_object_getmethod"
  KYV_OBJECT_FINDREGISTERED,      // "exp_kyv_object_findregistered"
  KYV_OBEX_KYVOB_GET,             // "exp_zub_kyv_obex_kyvob_get"
  KYV_METHOD_IS_ATTR,             // "exp_zub_kyv_method_is_attr"
  KYV_METHOD_IS_UNDOCUMENTED,     // "exp_zub_kyv_method_is_undocumented"
  KYV_METHOD_IS_GROUPREFERENCE,   // "exp_zub_kyv_method_is_groupreference"
  KYV_OBEX_ATTRLIST_GET,          // "exp_zub_kyv_obex_attrlist_get"
  KYV_MOP_IOPROC_TOSYM,           // "exp_kyv_mop_ioproc_tosym"
  KYV_CLASSEX_GET,                // "exp_zub_kyv_classex_get"
  KYV_DEFER_METHOD,               // "exp_zub_defer_method"
  KYV_USURP_METHOD,               // "exp_zub_kyv_usurp_method"
  KYV_ENTRY_COUNT
};
// One entry point; null while the binding is off.
method kyv_entry(KyvEntry which);

// The obex record of an object the caller knows to be live (a connected receiver, a client
// read while its attachment holds), read where its class keeps it without checking the object
// again; `cls` is its class when the caller has it. Null when it has none.
mobex* obex_live_record(void* x, const zubclass* cls = nullptr);
// The table of that store, null while none is made (the store holds no entry of its table).
hashtab* obex_live(void* x, const zubclass* cls = nullptr);
// object_obex_storeflags into a store already found (obex_live_record, obex_record_enforce).
zub_err obex_storeflags(mobex* obex, symbol* key, void* val, long flags);
// Whether a store holds any entry besides the object's own references that its record keeps
// ("#P", "#B", "#S"): an entry of its table, or "inheritab", kept in the record as an entry.
bool obex_holds_entries(const mobex* obex);
// A bit of `mobex::flags` never reported: the record lies in its owner's own block (made with
// the object, freed with it), not in a block of its own.
inline constexpr int32_t kObexRecordInOwner = int32_t(1) << 30;

}  // namespace zub
