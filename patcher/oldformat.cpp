/*
 * Makes boxes of the current classes from old box messages. jpatcher_pastefrombinbuf binds "#P" to
 * the target patcher and evaluates the text; a box message that reaches one of the handlers in the
 * table goes to jpatcher_newinstance, which picks a class, builds its arguments, makes the object
 * and records it in the patcher. Symbol bindings, the default path and g_zub_newest are shared
 * with the rest of the program, so the first two are changed under scope objects that put them
 * back. The bindings have to be in place before the text is evaluated, since objects find their
 * patcher through them.
 */
#include "patcher/oldformat.h"

#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/internal.h"
#include "patcher/newobj.h"
#include "patcher/patchermessages.h"
#include "patcher/patcherops.h"

namespace {

struct OldFormatSyms {
  symbol *P = gensym("#P"), *PO = gensym("#PO"), *patcher = gensym("patcher"),
         *user = gensym("user"), *com = gensym("com"), *comment = gensym("comment"),
         *twobytecomment = gensym("twobytecomment"), *preset = gensym("preset"),
         *preset_bound = gensym("_preset"), *vpicture = gensym("vpicture"), *fpic = gensym("fpic"),
         *newex = gensym("newex"), *newobj = gensym("newobj"), *box = gensym("box"),
         *empty = gensym(""), *patching_rect = gensym("patching_rect");
};

// The local static puts off the gensym calls until the first use, so no symbol is interned during
// static initialisation.
const OldFormatSyms& osyms() {
  static const OldFormatSyms s;
  return s;
}

// Gives the record the values jpatcher_new starts it with, number at -1 included. A patcher
// without a record is skipped.
void reset_oldformat_state(t_jpatcher* p) {
  if (!p || !p->p_oldformat) return;
  p->p_oldformat->s = osyms().empty;
  p->p_oldformat->number = -1;
  p->p_oldformat->a = p->p_oldformat->b = p->p_oldformat->c = 0;
}

// Restores a symbol's binding when the scope ends, whatever path leaves it.
class BindingScope {
 public:
  // Saves the binding at construction, so the scope object has to exist before the symbol is bound
  // anew.
  explicit BindingScope(symbol* s) : s_(s), saved_(s->thing) {}
  ~BindingScope() { s_->thing = saved_; }
  BindingScope(const BindingScope&) = delete;
  BindingScope& operator=(const BindingScope&) = delete;

 private:
  symbol* s_;
  void* saved_;
};

// Nested scopes unwind in reverse order: a box made while a text is evaluated gives back the
// text's path, and the end of the text gives back the caller's.
class DefaultPathScope {
 public:
  DefaultPathScope() : saved_(path_getdefault()) {}
  ~DefaultPathScope() { path_setdefault(saved_, 0); }
  DefaultPathScope(const DefaultPathScope&) = delete;
  DefaultPathScope& operator=(const DefaultPathScope&) = delete;

 private:
  int16_t saved_;
};

// Whether the newest object is the patcher or one of the patchers it was made in.
bool oldformat_newest_holds(t_jpatcher* p) {
  void* newest = g_zub_newest;
  if (!newest) return false;
  int depth = 0;
  // The depth limit ends the walk even if the creator links form a loop.
  for (t_jpatcher* at = p; at && depth < 256; ++depth) {
    if (static_cast<void*>(at) == newest) return true;
    object* up = at->p_creatorpatcher;
    at = up && is_patcher(up) ? reinterpret_cast<t_jpatcher*>(up) : nullptr;
  }
  return false;
}

// The selector is passed on as it came, because jpatcher_newinstance reads the class from it; that
// lets one function serve the whole table.
void* oldformat_box_message(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  return jpatcher_newinstance(p, s, argc, argv);
}

const zub::patcher::PatcherHandler kOldFormatHandlers[] = {
    {"button", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"toggle", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"slider", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"message", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"newobj", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"newex", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"comment", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"number", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"flonum", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"inlet", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"outlet", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"user", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"bpatcher", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"vpicture", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
    {"preset", zub::to_method(&oldformat_box_message), ATYPE_GIMME},
};

}  // namespace

namespace zub::patcher {
const PatcherHandler* oldformat_message_handlers(size_t* count) {
  if (count) *count = sizeof kOldFormatHandlers / sizeof kOldFormatHandlers[0];
  return kOldFormatHandlers;
}
}  // namespace zub::patcher

long jpatcher_pastefrombinbuf(t_jpatcher* p, binbuf* b, long withpo) {
  if (!p || !b) return 0;
  const OldFormatSyms& k = osyms();
  DefaultPathScope path;
  path_setdefault(int16_t(p->p_path), 0);
  // Each argument stands for itself: the text's "#1" ... stay "#" symbols.
  atom args[10];
  char name[3] = {'#', '0', 0};
  // Slot i gets the symbol with its own number: i = 3 turns the buffer into "#3".
  for (int i = 0; i < 10; ++i) {
    name[1] = char('0' + i);
    atom_setsym(&args[i], gensym(name));
  }
  // "patcher" keeps naming the patcher afterwards; "#P" and "#PO" are restored.
  k.patcher->thing = p;
  {
    // The inner block ends both scopes before the second reset. "#PO" is saved even without
    // withpo, in which case it simply keeps the binding it had.
    BindingScope P(k.P);
    BindingScope PO(k.PO);
    k.P->thing = p;
    reset_oldformat_state(p);
    if (withpo) k.PO->thing = p;
    binbuf_eval(b, 10, args, nullptr);
  }
  reset_oldformat_state(p);
  return 0;
}

// Null comes back for a malformed "user", for a refused preset, and also when the object made is
// not a box; the placeholder is for the case where no object was made at all.
t_jbox* jpatcher_newinstance(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  if (!p || !s) return nullptr;
  const OldFormatSyms& k = osyms();
  if (argc < 0 || (argc > 0 && !argv)) argc = 0;
  BindingScope P(k.P);
  DefaultPathScope path;

  symbol* classname = s;
  std::vector<atom> atoms;
  // "user" carries the class as its first argument: "user dial 10 20" gives class dial and the
  // atoms 10 20. For "com" the atom twobytecomment goes in front of them.
  if (s == k.user) {
    if (argc < 1 || argv[0].type != ATYPE_SYMBOL || !argv[0].value.w_sym) return nullptr;
    classname = argv[0].value.w_sym;
    if (classname == k.com) {
      classname = k.comment;
      atom two;
      atom_setsym(&two, k.twobytecomment);
      atoms.push_back(two);
    }
    atoms.insert(atoms.end(), argv + 1, argv + argc);
  } else {
    if (s == k.preset && k.preset_bound->thing && zub::object_valid(k.preset_bound->thing))
      return nullptr;
    if (s == k.vpicture) classname = k.fpic;
    atoms.assign(argv, argv + argc);
  }

  k.P->thing = p;
  int16_t where = int16_t(p->p_path);
  // A path of 0 counts as unset: a patcher without a creator then takes the application's path, a
  // nested one keeps 0.
  if (!where) where = p->p_creatorpatcher ? int16_t(0) : path_getapppath();
  path_setdefault(where, 0);

  symbol* ns = p->p_classnamespace && p->p_classnamespace != k.empty ? p->p_classnamespace : k.box;
  zubclass* c = class_findbyname(ns, classname);
  if (!c) c = class_findbyname_casefree(ns, classname);
  void* made = nullptr;
  if (c && (c->flags & CLASSFLAG_NEWDICTIONARY)) {
    dictionary* d = dictionary_new();
    if (d) {
      // The dictionary merely borrows the patcher. The flag, and taking the entry out again before
      // object_free(d), keep the patcher from being freed with it.
      dictionary_appendobject_flags(d, k.P, reinterpret_cast<object*>(p), DICTIONARY_ENTRY_NOFREE);
      std::vector<atom> call(1);
      atom_setobj(&call[0], d);
      if (classname == k.newex || classname == k.newobj || c->name == k.newobj) {
        // The object box's old record becomes entries of its dictionary.
        jnewobj_stdargs(d, c->name, long(atoms.size()), atoms.data());
        // "newobj" takes the newest object as its own: never this patcher or one holding it
        // (a text whose subpatcher was never popped), which would end up inside itself.
        if (classname == k.newobj && oldformat_newest_holds(p)) g_zub_newest = nullptr;
      } else {
        // Other dictionary classes get the old arguments as plain atoms after the dictionary.
        call.insert(call.end(), atoms.begin(), atoms.end());
      }
      dictionary_readonly(d, 1);
      made = object_new_typed_flags(ns, c->name, long(call.size()), call.data(), 1);
      dictionary_readonly(d, 0);
      dictionary_chuckentry(d, k.P);
      object_free(d);
    }
  } else if (c) {
    std::vector<atom> call(1);
    atom_setobj(&call[0], p);
    call.insert(call.end(), atoms.begin(), atoms.end());
    made = object_new_typed_flags(ns, c->name, long(call.size()), call.data(), 1);
  }
  t_jbox* box = made && is_box(made) ? static_cast<t_jbox*>(made) : nullptr;
  if (!made) {
    // A placeholder at the given point keeps the document whole.
    dictionary* d = dictionary_new();
    if (d) {
      atom r[4];
      atom_setfloat(&r[0], argc > 0 ? atom_getfloat(&argv[0]) : 0.0);
      atom_setfloat(&r[1], argc > 1 ? atom_getfloat(&argv[1]) : 0.0);
      // The class name shifts the point by one: "button 30 40" has it in argv[0] and argv[1],
      // "user dial 30 40" in argv[1] and argv[2]. Missing numbers count as 0.
      if (s == k.user) {
        atom_setfloat(&r[0], argc > 1 ? atom_getfloat(&argv[1]) : 0.0);
        atom_setfloat(&r[1], argc > 2 ? atom_getfloat(&argv[2]) : 0.0);
      }
      atom_setfloat(&r[2], 100);
      atom_setfloat(&r[3], 20);
      dictionary_appendatoms(d, k.patching_rect, 4, r);
      dictionary_readonly(d, 1);
      box = jpatcher_makejuibogus(p, classname, d);
      dictionary_readonly(d, 0);
      object_free(d);
    }
  }
  if (box) {
    jpatcher_offsetobject(p, box);
    p->p_lastbox = reinterpret_cast<object*>(box);
    if (p->p_newobjects) jpatcher_appendnewobject(p, box);
    if (p->p_hidenewobjects) box->b_hidden = 1;
  }
  return box;
}
