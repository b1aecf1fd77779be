// The box side of the matrix framework: a Zub box class that wraps one operator per box.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "zub/zub.h"
#include "kyvern/internal.h"

namespace {

// What `zub_kyv_classex_setup` and the wrap calls gather for one box class.
struct Classex {
  long slot = 0;
  zubclass* opclass = nullptr;
  long mop_flags = 0;
  method mproc = nullptr;  // kyv_err (box, mop)
  std::vector<_attr*> boxattrs;
};

// The output's shape as the box attributes fix it.
struct OutputFix {
  symbol* type = nullptr;  // null: follows the input
  long planecount = -1;    // < 0: follows the input
  long dimcount = -1;      // < 0: follows the input
  long dim[KYV_MATRIX_MAX_DIMCOUNT] = {};
};

// The framework's data of one box, kept in the box record's slot.
struct BoxData {
  Classex* cex = nullptr;
  void* op = nullptr;
  kyv_mop* mop = nullptr;
  std::vector<outlet*> matrix_outs;
  outlet* dumpout = nullptr;
  // One computation at a time; a box's own procedure may send, and a receiver may reach the
  // box again on the same thread.
  std::recursive_mutex calc;
  OutputFix fix;
  // While the box's own procedure runs (on `proc_thread`), what it sends out waits here and
  // leaves once the box's lock is let go.
  std::atomic<std::thread::id> proc_thread{};  // no thread: none is running
  struct Send {
    outlet* out;
    symbol* s;
    std::vector<atom> atoms;
  };
  std::vector<Send> held;
};

// Sends now, or holds the message when the box's own procedure is running on this thread.
void send_or_hold(BoxData* d, outlet* out, symbol* s, long argc, atom* argv) {
  if (d->proc_thread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    d->held.push_back({out, s, std::vector<atom>(argv, argv + std::max(argc, 0L))});
    return;
  }
  outlet_anything(out, s, argc, argv);
}

std::mutex g_lock;
std::vector<Classex*>& pending() {
  static auto* v = new std::vector<Classex*>;
  return *v;
}
std::unordered_map<zubclass*, Classex*>& by_class() {
  static auto* m = new std::unordered_map<zubclass*, Classex*>;
  return *m;
}

BoxData* data_of(void* box) {
  if (!box) return nullptr;
  zubclass* c = object_class(box);
  Classex* cex = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = by_class().find(c);
    if (it != by_class().end()) cex = it->second;
  }
  if (!cex) return nullptr;
  BoxData* d = nullptr;
  std::memcpy(&d, static_cast<char*>(box) + cex->slot, sizeof d);
  return d;
}

const char* box_name(void* box) {
  symbol* s = object_classname(box);
  return s && s->name ? s->name : "kyvern";
}

kyv_matrix* as_matrix(void* m) {
  return m && object_class(m) == kyv::matrix_class() ? static_cast<kyv_matrix*>(m) : nullptr;
}

kyv_matrix* input0(BoxData* d) {
  return d->mop && d->mop->inputs && d->mop->inputs->count > 0
             ? as_matrix(d->mop->inputs->items[0])
             : nullptr;
}
kyv_matrix* output0(BoxData* d) {
  return d->mop && d->mop->outputs && d->mop->outputs->count > 0
             ? as_matrix(d->mop->outputs->items[0])
             : nullptr;
}

// The output's shape from the input's and the fixed parts.
kyv_matrix_info output_info(const BoxData* d, const kyv_matrix_info& in) {
  kyv_matrix_info info = in;
  if (d->fix.type) info.type = d->fix.type;
  if (d->fix.planecount >= 0) info.planecount = d->fix.planecount;
  if (d->fix.dimcount >= 0) {
    info.dimcount = d->fix.dimcount;
    for (long i = 0; i < d->fix.dimcount; ++i) info.dim[i] = d->fix.dim[i];
  }
  return info;
}

// Reshapes the output to what the fixed parts say, the rest as the output has it now.
kyv_err apply_fix(BoxData* d) {
  kyv_matrix* out = output0(d);
  if (!out) return KYV_ERR_NONE;
  kyv_matrix_info info = output_info(d, out->info);
  return kyv_err(intptr_t(object_method(out, _kyv_sym_setinfo, &info)));
}

void send_output(void* box, BoxData* d) {
  for (size_t i = 0; i < d->matrix_outs.size(); ++i) {
    void* m = d->mop && d->mop->outputs && long(i) < d->mop->outputs->count
                  ? d->mop->outputs->items[i]
                  : nullptr;
    symbol* name = kyv_matrix_getname(m);
    if (!name) continue;
    atom a;
    atom_setsym(&a, name);
    send_or_hold(d, d->matrix_outs[i], _kyv_sym_kyv_matrix, 1, &a);
  }
  (void)box;
}

// ---- the output attributes of the box: type, planecount, dim ----

bool is_output_attr(symbol* s) {
  return s == gensym("type") || s == gensym("planecount") || s == gensym("dim");
}

void set_output_attr(void* box, BoxData* d, symbol* name, long argc, atom* argv) {
  if (argc < 1 || !argv) {
    kyv_object_error(box, "%s: %s needs a value", box_name(box), name->name);
    return;
  }
  // The fixed shape is read by computations: it changes under the box's lock.
  std::lock_guard<std::recursive_mutex> hold(d->calc);
  const OutputFix before = d->fix;
  if (name == gensym("type")) {
    symbol* t = atom_getsym(argv);
    if (kyv_matrix_typesize(t) == 0) {
      kyv_object_error(box, "%s: unknown matrix type %s", box_name(box),
                       t && t->name && t->name[0] ? t->name : "(not a symbol)");
      return;
    }
    d->fix.type = t;
  } else if (name == gensym("planecount")) {
    const long n = atom_getlong(argv);
    if (n < 1 || n > KYV_MATRIX_MAX_PLANECOUNT) {
      kyv_object_error(box, "%s: planecount %ld out of range 1-32", box_name(box), n);
      return;
    }
    d->fix.planecount = n;
  } else {
    const long n = std::min<long>(argc, KYV_MATRIX_MAX_DIMCOUNT);
    OutputFix f = d->fix;
    for (long i = 0; i < n; ++i) {
      f.dim[i] = atom_getlong(argv + i);
      if (f.dim[i] < 1) {
        kyv_object_error(box, "%s: dim %ld out of range", box_name(box), f.dim[i]);
        return;
      }
    }
    f.dimcount = n;
    d->fix = f;
  }
  if (kyv_err err = apply_fix(d)) {
    // A shape the output cannot take is not kept.
    d->fix = before;
    kyv_error_code(box, err);
  }
}

long get_output_attr(BoxData* d, symbol* name, atom* out, long room) {
  kyv_matrix* m = output0(d);
  if (!m || room < KYV_MATRIX_MAX_DIMCOUNT) return 0;
  if (name == gensym("type")) {
    atom_setsym(out, m->info.type);
    return 1;
  }
  if (name == gensym("planecount")) {
    atom_setlong(out, int32_t(m->info.planecount));
    return 1;
  }
  for (long i = 0; i < m->info.dimcount; ++i) atom_setlong(out + i, int32_t(m->info.dim[i]));
  return m->info.dimcount;
}

// ---- attributes reached by messages and "@" arguments ----

// The box's own attribute of that name, or null.
_attr* box_attr(BoxData* d, symbol* name) {
  for (_attr* a : d->cex->boxattrs)
    if (attr_getname(a) == name) return a;
  return nullptr;
}

// The operator's attribute of that name, or null.
_attr* op_attr(BoxData* d, symbol* name) {
  zubclass* c = d->op ? object_class(d->op) : nullptr;
  return c ? static_cast<_attr*>(class_attr_get(c, name)) : nullptr;
}

// Sets an attribute as a user does: refused when the user may not set it. False when there is
// no attribute of that name.
bool user_set(void* box, BoxData* d, symbol* name, long argc, atom* argv) {
  if (is_output_attr(name)) {
    set_output_attr(box, d, name, argc, argv);
    return true;
  }
  void* target = box;
  _attr* a = box_attr(d, name);
  if (!a) {
    a = op_attr(d, name);
    target = d->op;
  }
  if (!a) return false;
  if (!attr_usercanset(a)) {
    kyv_object_error(box, "%s: attribute %s cannot be set", box_name(box), name->name);
    return true;
  }
  // Attributes change between computations, never during one.
  std::lock_guard<std::recursive_mutex> hold(d->calc);
  attr_set(a, target, argc, argv);
  return true;
}

void user_get(void* box, BoxData* d, symbol* name) {
  if (is_output_attr(name)) {
    atom av[KYV_MATRIX_MAX_DIMCOUNT];
    long ac;
    {
      std::lock_guard<std::recursive_mutex> hold(d->calc);
      ac = get_output_attr(d, name, av, KYV_MATRIX_MAX_DIMCOUNT);
    }
    zub_kyv_obex_dumpout(box, name, ac, av);
    return;
  }
  void* target = box;
  _attr* a = box_attr(d, name);
  if (!a) {
    a = op_attr(d, name);
    target = d->op;
  }
  if (!a || !attr_usercanget(a)) {
    kyv_object_error(box, "%s: no attribute %s to get", box_name(box), name->name);
    return;
  }
  long ac = 0;
  atom* av = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(d->calc);
    attr_get(a, target, &ac, &av);
  }
  zub_kyv_obex_dumpout(box, name, av ? ac : 0, av);
  if (av) sysmem_freeptr(av);
}

void* attr_message(void* box, symbol* s, long argc, atom* argv) {
  BoxData* d = data_of(box);
  if (!d || !s || !s->name) return nullptr;
  if (std::strncmp(s->name, "get", 3) == 0 && s->name[3]) {
    symbol* name = gensym(s->name + 3);
    if (is_output_attr(name) || box_attr(d, name) || op_attr(d, name)) {
      user_get(box, d, name);
      return nullptr;
    }
  }
  if (!user_set(box, d, s, argc, argv))
    kyv_object_error(box, "%s: doesn't understand %s", box_name(box), s->name);
  return nullptr;
}

// ---- matrices that arrive ----

void* matrix_message(void* box, symbol*, long argc, atom* argv) {
  BoxData* d = data_of(box);
  if (!d) return nullptr;
  symbol* name = argc > 0 && argv ? atom_getsym(argv) : nullptr;
  kyv_matrix* src =
      name && name->name[0] ? as_matrix(object_findregistered(gensym("kyvern"), name)) : nullptr;
  if (!src) {
    kyv_object_error(box, "%s: no matrix named %s", box_name(box),
                     name && name->name[0] ? name->name : "(none)");
    return nullptr;
  }
  kyv_err err = KYV_ERR_NONE;
  std::vector<BoxData::Send> held;
  {
    std::lock_guard<std::recursive_mutex> hold(d->calc);
    kyv_matrix* in = input0(d);
    kyv_matrix* out = output0(d);
    if (in) err = kyv_matrix_frommatrix(in, src);
    if (!err && in && out && !(d->cex->mop_flags & KYV_MOP_FLAGS_OWN_OUTPUT)) {
      kyv_matrix_info info = output_info(d, in->info);
      err = long(intptr_t(object_method(out, _kyv_sym_setinfo, &info)));
    }
    if (!err) {
      if (d->cex->mproc) {
        // The box's own procedure reports and sends for itself; its sends leave after the
        // lock is let go.
        const std::thread::id outer = d->proc_thread.load(std::memory_order_relaxed);
        d->proc_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        zub::sdk::fn_cast<kyv_err (*)(void*, void*)>(d->cex->mproc)(box, d->mop);
        d->proc_thread.store(outer, std::memory_order_relaxed);
        // A procedure run inside another (the box reached again on this thread) leaves its
        // messages to the outer one.
        if (outer == std::thread::id()) held.swap(d->held);
      } else {
        err = kyv::call_matrix_calc(d->op, d->mop->inputs, d->mop->outputs);
      }
    }
  }
  if (d->cex->mproc) {
    for (BoxData::Send& m : held)
      outlet_anything(m.out, m.s, long(m.atoms.size()), m.atoms.data());
    return nullptr;
  }
  if (err) {
    kyv_error_code(box, err);
    return nullptr;
  }
  send_output(box, d);
  return nullptr;
}

void* bang_message(void* box) {
  zub_kyv_mop_bang(box);
  return nullptr;
}

Classex* classex_for(void* box, symbol* opclassname) {
  zubclass* c = object_class(box);
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = by_class().find(c);
  if (it != by_class().end()) return it->second;
  // The first box of the class: the extension made while its plug-in loaded for operators of
  // this name, newest first.
  for (auto p = pending().rbegin(); p != pending().rend(); ++p) {
    Classex* cex = *p;
    if (cex->opclass && class_nameget(cex->opclass) == opclassname) {
      by_class()[c] = cex;
      pending().erase(std::next(p).base());
      return cex;
    }
  }
  return nullptr;
}

}  // namespace

// ---- class set-up ----

void* zub_kyv_classex_setup(long slot) {
  if (!kyv::init() || slot < long(sizeof(object))) return nullptr;
  auto* cex = new Classex;
  cex->slot = slot;
  std::lock_guard<std::mutex> hold(g_lock);
  pending().push_back(cex);
  return cex;
}

kyv_err zub_kyv_classex_mop_wrap(void* p, void* opclass, long flags) {
  auto* cex = static_cast<Classex*>(p);
  if (!cex || !kyv::opclass_of(opclass)) return KYV_ERR_INVALID_PTR;
  cex->opclass = static_cast<zubclass*>(opclass);
  cex->mop_flags = flags;
  addmess(zub::sdk::to_method(&matrix_message), "kyv_matrix", ATYPE_GIMME, 0);
  addmess(zub::sdk::to_method(&bang_message), "bang", 0);
  for (const char* name : {"type", "planecount", "dim", "gettype", "getplanecount", "getdim"})
    addmess(zub::sdk::to_method(&attr_message), name, ATYPE_GIMME, 0);
  return KYV_ERR_NONE;
}

kyv_err zub_kyv_classex_mop_mproc(void* p, void* opclass, method mproc) {
  auto* cex = static_cast<Classex*>(p);
  if (!cex || !mproc) return KYV_ERR_INVALID_PTR;
  if (opclass) cex->opclass = static_cast<zubclass*>(opclass);
  cex->mproc = mproc;
  return KYV_ERR_NONE;
}

kyv_err zub_kyv_classex_standard_wrap(void* p, void* opclass, long) {
  auto* cex = static_cast<Classex*>(p);
  kyv::OpClass* oc = kyv::opclass_of(opclass);
  if (!cex || !oc) return KYV_ERR_INVALID_PTR;
  for (void* attr : oc->attrs) {
    auto* a = static_cast<_attr*>(attr);
    symbol* name = attr_getname(a);
    if (!name || !name->name[0]) continue;
    if (attr_usercanset(a)) addmess(zub::sdk::to_method(&attr_message), name->name, ATYPE_GIMME, 0);
    if (attr_usercanget(a))
      addmess(zub::sdk::to_method(&attr_message), ("get" + std::string(name->name)).c_str(),
              ATYPE_GIMME, 0);
  }
  return KYV_ERR_NONE;
}

kyv_err zub_kyv_classex_addattr(void* p, void* attr) {
  auto* cex = static_cast<Classex*>(p);
  if (!cex || !attr) return KYV_ERR_INVALID_PTR;
  auto* a = static_cast<_attr*>(attr);
  symbol* name = attr_getname(a);
  if (!name || !name->name[0]) return KYV_ERR_INVALID_PTR;
  cex->boxattrs.push_back(a);
  if (attr_usercanset(a)) addmess(zub::sdk::to_method(&attr_message), name->name, ATYPE_GIMME, 0);
  if (attr_usercanget(a))
    addmess(zub::sdk::to_method(&attr_message), ("get" + std::string(name->name)).c_str(), ATYPE_GIMME,
            0);
  return KYV_ERR_NONE;
}

// ---- boxes ----

void* zub_kyv_obex_new(void* boxclass, symbol* opclassname) {
  if (!boxclass || !opclassname || !kyv::init()) return nullptr;
  void* box = newobject(static_cast<messlist*>(boxclass));
  if (!box) return nullptr;
  Classex* cex = classex_for(box, opclassname);
  // The slot must lie inside the box's own record (the block the object system made for it).
  if (!cex || size_t(cex->slot) + sizeof(void*) > sysmem_ptrsize(box)) {
    object_error(box, "%s: no matrix operator set up for %s", box_name(box), opclassname->name);
    freeobject(static_cast<object*>(box));
    return nullptr;
  }
  auto* d = new BoxData;
  d->cex = cex;
  std::memcpy(static_cast<char*>(box) + cex->slot, &d, sizeof d);
  return box;
}

void zub_kyv_obex_free(void* box) {
  BoxData* d = data_of(box);
  if (!d) return;
  BoxData* none = nullptr;
  std::memcpy(static_cast<char*>(box) + d->cex->slot, &none, sizeof none);
  delete d;
}

void* zub_kyv_obex_kyvob_get(void* box) {
  BoxData* d = data_of(box);
  return d ? d->op : nullptr;
}

void* zub_kyv_obex_adornment_get(void* box, symbol* classname) {
  BoxData* d = data_of(box);
  return d && classname == _kyv_sym_kyv_mop ? d->mop : nullptr;
}

void zub_kyv_obex_dumpout(void* box, symbol* s, long argc, atom* argv) {
  BoxData* d = data_of(box);
  if (d && d->dumpout && s) send_or_hold(d, d->dumpout, s, argc, argv);
}

kyv_err zub_kyv_mop_setup_simple(void* box, void* op, long, atom*) {
  BoxData* d = data_of(box);
  if (!d || !op) return KYV_ERR_INVALID_PTR;
  d->op = op;
  long ninputs = 1, noutputs = 1;
  if (auto* adorn = static_cast<kyv_mop*>(
          class_adornment_get(object_class(op), _kyv_sym_kyv_mop))) {
    ninputs = adorn->ninputs;
    noutputs = adorn->noutputs;
  }
  auto* mop = static_cast<kyv_mop*>(object_alloc(kyv::mop_class()));
  if (!mop) return KYV_ERR_OUT_OF_MEM;
  mop->ninputs = ninputs;
  mop->noutputs = noutputs;
  mop->inputs = kyv::list_new(ninputs);
  mop->outputs = kyv::list_new(noutputs);
  d->mop = mop;
  if (!mop->inputs || !mop->outputs) return KYV_ERR_OUT_OF_MEM;
  for (long i = 0; i < ninputs; ++i)
    if (!(mop->inputs->items[i] = kyv_matrix_new(nullptr))) return KYV_ERR_OUT_OF_MEM;
  for (long i = 0; i < noutputs; ++i)
    if (!(mop->outputs->items[i] = kyv_matrix_new(nullptr))) return KYV_ERR_OUT_OF_MEM;
  // Outlets from left to right: the matrix outlets, then the dump outlet.
  for (long i = 0; i < noutputs; ++i) d->matrix_outs.push_back(outlet_append(box, nullptr, nullptr));
  d->dumpout = outlet_append(box, nullptr, nullptr);
  return KYV_ERR_NONE;
}

void zub_kyv_attr_args(void* box, int16_t argc, atom* argv) {
  BoxData* d = data_of(box);
  if (!d || argc <= 0 || !argv) return;
  long i = 0;
  while (i < argc) {
    symbol* s = atom_gettype(argv + i) == ATYPE_SYMBOL ? atom_getsym(argv + i) : nullptr;
    if (!s || s->name[0] != '@') {
      ++i;
      continue;
    }
    long j = i + 1;
    while (j < argc) {
      symbol* t = atom_gettype(argv + j) == ATYPE_SYMBOL ? atom_getsym(argv + j) : nullptr;
      if (t && t->name[0] == '@') break;
      ++j;
    }
    symbol* name = gensym(s->name + 1);
    if (!user_set(box, d, name, j - i - 1, argv + i + 1))
      kyv_object_error(box, "%s: no attribute %s", box_name(box), name->name);
    i = j;
  }
}

void zub_kyv_mop_free(void* box) {
  BoxData* d = data_of(box);
  if (!d) return;
  std::lock_guard<std::recursive_mutex> hold(d->calc);
  if (d->mop) object_free(d->mop);
  d->mop = nullptr;
}

void zub_kyv_mop_assist(void* box, void*, long m, long a, char* s) {
  if (!s) return;
  BoxData* d = data_of(box);
  const long outs = d ? long(d->matrix_outs.size()) : 1;
  if (m == 1) {
    std::snprintf(s, 512, "%s", "matrix in");
  } else if (a < outs) {
    std::snprintf(s, 512, "%s", "matrix out");
  } else {
    std::snprintf(s, 512, "%s", "dumpout");
  }
}

void zub_kyv_mop_bang(void* box) {
  BoxData* d = data_of(box);
  if (d) send_output(box, d);
}
