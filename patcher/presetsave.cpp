// The preset box's saved forms: the "preset_data" key of its box dictionary, preset files, and
// the slots of the old text form ("vpreset" and its "append" lines).
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/atomicfile.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/internal.h"
#include "patcher/patcherops.h"
#include "patcher/preset.h"

using zub::patcher::PresetSlot;

namespace {

// gensym gives one pointer per name, so the code below compares symbols by pointer against these.
struct PresetSaveSyms {
  symbol* number = gensym("number");
  symbol* data = gensym("data");
  symbol* preset_data = gensym("preset_data");
  symbol* pattrstorage = gensym("pattrstorage");
  symbol* invalid = gensym("<invalid>");
  symbol* semi = gensym(";");
  symbol* newobj = gensym("newobj");
  symbol* poundB = gensym("#B");
  symbol* poundX = gensym("#X");
  symbol* dictionary_class = gensym("dictionary");
  symbol* vpreset = gensym("vpreset");
  symbol* empty = gensym("");
};

// The static is built on the first call, so gensym does not run during static initialization.
const PresetSaveSyms& presetsave_syms() {
  static const PresetSaveSyms s;
  return s;
}

// Stays null until vpreset_initclass succeeds; until then vpreset_new and vpreset_take_pending
// return null.
zubclass* g_vpreset_class = nullptr;

// The object header has to come first, as the kernel handles the record as an object. The record
// owns the list until vpreset_take_pending moves it out and leaves null here.
struct t_vpreset {
  object ob;
  std::vector<PresetSlot>* slots;
};

// The number of atoms of the valid entries at the start of a slot: the walk ends at a count
// below 4 or one that runs past the end.
long presetsave_valid_extent(const std::vector<atom>& atoms) {
  const long size = long(atoms.size());
  long i = 0;
  while (i < size) {
    const atom& c = atoms[size_t(i)];
    const long count = c.type == ATYPE_LONG ? long(c.value.w_long) : 0;
    // Four atoms are the least an entry can have: count, receiver, class name and selector. An
    // atom that is not a long reads as 0 and also ends the walk. In 10 atoms with the counts 5 and
    // then 6, the second exceeds the 5 atoms left, so the extent is 5.
    if (count < 4 || count > size - i) break;
    i += count;
  }
  return i;
}

// The box id that names a receiver in the saved form.
symbol* presetsave_receiver_id(const atom& a, uint64_t life) {
  const PresetSaveSyms& k = presetsave_syms();
  // A symbol is an id not yet turned into an object, so it is saved as it stands.
  if (a.type == ATYPE_SYMBOL) return a.value.w_sym;
  if (a.type != ATYPE_OBJECT || !a.value.w_obj || !life) return k.invalid;
  void* obj = a.value.w_obj;
  uintptr_t payload = 0;
  // A pointer alone proves nothing, since a freed receiver's address can be used again; a
  // generation other than the recorded one means the receiver is gone.
  if (zub::object_generation(obj, &payload) != life) return k.invalid;
  t_jbox* box = nullptr;
  if (zub::patcher::is_box(obj)) {
    box = static_cast<t_jbox*>(obj);
  } else {
    void* b = nullptr;
    // A receiver that is not a box itself leads to its box through its "#B" entry, which may be
    // absent or stale.
    if (object_obex_lookup(obj, k.poundB, &b) == ERR_NONE && b && zub::object_valid(b) &&
        zub::patcher::is_box(b))
      box = static_cast<t_jbox*>(b);
  }
  symbol* id = box ? jbox_get_id(box) : nullptr;
  return id && id != k.empty ? id : k.invalid;
}

// The last receiver named while a box is saved: slots usually name the same few objects.
struct PresetSaveMemo {
  // The life is part of the key because an address can be reused. The initial life of 0 never
  // matches, as presetsave_slot_atoms consults the memo only for a nonzero life.
  const void* obj = nullptr;
  uint64_t life = 0;
  symbol* id = nullptr;
};

// A slot's entries in the saved form, in a new atom array.
atomarray* presetsave_slot_atoms(const PresetSlot& slot, PresetSaveMemo& memo) {
  const long extent = presetsave_valid_extent(slot.atoms);
  // The ids are written into a copy, so the slot keeps its live receivers, and atoms past the
  // valid entries are left out. An entry [5, object, class, "set", 64] becomes [5, id, class,
  // "set", 64].
  std::vector<atom> out(slot.atoms.begin(), slot.atoms.begin() + extent);
  long i = 0;
  while (i < extent) {
    const long count = out[size_t(i)].value.w_long;
    // Lives run parallel to atoms; if the list is too short, the life is 0 and an object receiver
    // is saved as "<invalid>".
    const uint64_t life = slot.lives.size() > size_t(i + 1) ? slot.lives[size_t(i + 1)] : 0;
    atom& who = out[size_t(i + 1)];
    symbol* id;
    if (who.type == ATYPE_OBJECT && life && who.value.w_obj == memo.obj && life == memo.life) {
      id = memo.id;
    } else {
      id = presetsave_receiver_id(who, life);
      if (who.type == ATYPE_OBJECT && life) memo = PresetSaveMemo{who.value.w_obj, life, id};
    }
    who = zub::sym_atom(id);
    i += count;
  }
  return atomarray_new(long(out.size()), out.data());
}

// Makes the preset_data atom array of the box's stored slots (only `write_slot` when set):
// null when no slot qualifies.
atomarray* presetsave_tosaveformat(t_jpreset* x) {
  const PresetSaveSyms& k = presetsave_syms();
  atomarray* all = nullptr;
  const long n = zub::patcher::jpreset_slotcount(x);
  PresetSaveMemo memo;
  for (long i = 1; i <= n; ++i) {
    if (x->write_slot && i != x->write_slot) continue;
    const PresetSlot& slot = (*x->slots)[size_t(i - 1)];
    if (!slot.stored || slot.atoms.empty()) continue;
    atomarray* data = presetsave_slot_atoms(slot, memo);
    if (!data) continue;
    dictionary* d = dictionary_new();
    if (!d) {
      // No dictionary has received the array yet, so it must be freed here.
      object_free(data);
      continue;
    }
    dictionary_appendlong(d, k.number, i);
    dictionary_appendatomarray(d, k.data, reinterpret_cast<object*>(data));
    // Made only at the first slot that qualifies, so the result stays null without one and
    // jpreset_savekeys writes no "preset_data" key.
    if (!all) all = atomarray_new(0, nullptr);
    atom a = zub::obj_atom(d);
    atomarray_appendatom(all, &a);
  }
  return all;
}

// The atoms a slot dictionary supplies: object atoms (a nested dictionary in a hand-edited
// file) are never taken as receivers or arguments.
void presetsave_sanitize(std::vector<atom>& atoms) {
  for (atom& a : atoms)
    if (a.type == ATYPE_OBJECT) a = zub::sym_atom(presetsave_syms().invalid);
}

void presetsave_appendfromdictionary(t_jpreset* x, dictionary* d, bool* any) {
  const PresetSaveSyms& k = presetsave_syms();
  long number = 0;
  if (dictionary_getlong(d, k.number, &number) != ERR_NONE) number = 0;
  // Checked before the resize, so a number from a file cannot grow the list past kPresetMaxSlot; a
  // missing number reads as 0 and is refused too.
  if (number < 1 || number > zub::patcher::kPresetMaxSlot) return;
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, k.data, &ac, &av) != ERR_NONE || ac < 1 || !av) return;
  if (long(x->slots->size()) < number) x->slots->resize(size_t(number));
  PresetSlot& slot = (*x->slots)[size_t(number - 1)];
  slot.atoms.assign(av, av + ac);
  presetsave_sanitize(slot.atoms);
  // The receivers are still ids, so no life applies yet; the pending flag asks for
  // jpreset_reformat to turn them into objects and record their lives.
  slot.lives.assign(slot.atoms.size(), 0);
  slot.stored = true;
  x->reformat_pending = 1;
  *any = true;
}

// The patcher's object for a box: an object box's held object, any other box itself.
object* presetsave_receiver_of(t_jbox* b) {
  // A failed box lookup arrives as null and stays null; the converters store that as a null
  // receiver with life 0.
  if (!b) return nullptr;
  if (object_classname(b) == presetsave_syms().newobj) return jbox_getobject(b);
  return reinterpret_cast<object*>(b);
}

void* vpreset_new(symbol*, long, atom*) {
  if (!g_vpreset_class) return nullptr;
  // A record no preset box took over ends where the next one starts.
  void* bound = presetsave_syms().poundX->thing;
  if (bound && zub::object_valid(bound) && object_classname(bound) == presetsave_syms().vpreset)
    object_free(bound);
  auto* x = static_cast<t_vpreset*>(object_alloc(g_vpreset_class));
  if (!x) return nullptr;
  x->slots = new std::vector<PresetSlot>();
  // The binding is how vpreset_take_pending finds this record.
  presetsave_syms().poundX->thing = x;
  return x;
}

void vpreset_free(t_vpreset* x) {
  // Clears the binding only while it still names this record, so another object bound there is not
  // disturbed. After a takeover the list is null and the delete does nothing.
  if (presetsave_syms().poundX->thing == x) presetsave_syms().poundX->thing = nullptr;
  delete x->slots;
  x->slots = nullptr;
}

// Takes the slot number, an atom it ignores, and then the atoms to add. Several lines can build
// one slot: 3 0 a b followed by 3 2 c d leaves a b c d in slot 3.
void* vpreset_append(t_vpreset* x, symbol*, long argc, atom* argv) {
  if (argc < 2 || !argv || !x->slots) return nullptr;
  const long n = argv[0].type == ATYPE_LONG ? long(argv[0].value.w_long) : 0;
  if (n < 1 || n > zub::patcher::kPresetMaxSlot) return nullptr;
  if (long(x->slots->size()) < n) x->slots->resize(size_t(n));
  PresetSlot& slot = (*x->slots)[size_t(n - 1)];
  slot.stored = true;
  std::vector<atom> more(argv + 2, argv + argc);
  presetsave_sanitize(more);
  if (slot.atoms.size() < 2)
    slot.atoms = more;
  else
    slot.atoms.insert(slot.atoms.end(), more.begin(), more.end());
  // Receivers are still positions in the patcher, so there are no lives to record until
  // jpreset_convert_old runs.
  slot.lives.assign(slot.atoms.size(), 0);
  return nullptr;
}

}  // namespace

namespace zub::patcher {

void vpreset_initclass() {
  if (g_vpreset_class) return;
  zubclass* c = class_new("vpreset", zub::to_method(&vpreset_new), zub::to_method(&vpreset_free),
                          long(sizeof(t_vpreset)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&vpreset_append), "append", ATYPE_GIMME, 0);
  class_register(gensym("box"), c);
  // Set last, so a failed class_new leaves the pointer null and a later call can try again.
  g_vpreset_class = c;
}

std::vector<PresetSlot>* vpreset_take_pending() {
  symbol* X = presetsave_syms().poundX;
  void* bound = X->thing;
  if (!bound || !g_vpreset_class || !object_valid(bound) ||
      object_classname(bound) != presetsave_syms().vpreset)
    return nullptr;
  auto* v = static_cast<t_vpreset*>(bound);
  std::vector<PresetSlot>* slots = v->slots;
  // The list is detached before the free, or vpreset_free would delete what is being returned. The
  // caller now owns it.
  v->slots = nullptr;
  X->thing = nullptr;
  object_free(v);
  return slots;
}

void jpreset_savekeys(t_jpreset* x, dictionary* d) {
  if (!x || !d) return;
  const PresetSaveSyms& k = presetsave_syms();
  // Pending conversions must come first: old-form atoms begin with a position, not a count, and
  // presetsave_valid_extent would misread them.
  jpreset_loadbang(x);
  // With a storage name set, only that name is saved and the box's own slots are left out.
  if (x->pattrstorage && x->pattrstorage != k.empty) {
    dictionary_appendsym(d, k.pattrstorage, x->pattrstorage);
    return;
  }
  if (atomarray* all = presetsave_tosaveformat(x))
    dictionary_appendatomarray(d, k.preset_data, reinterpret_cast<object*>(all));
}

// Replaces only the slots the dictionaries name. Their receivers stay ids until the pending
// conversion runs, so a caller needs jpreset_loadbang before recalling.
void jpreset_loadpresetdata(t_jpreset* x, long argc, atom* argv) {
  if (!x || argc < 1 || !argv) return;
  bool any = false;
  for (long i = 0; i < argc; ++i) {
    if (argv[i].type != ATYPE_OBJECT) continue;
    void* o = argv[i].value.w_obj;
    if (!o || !object_valid(o) || object_classname(o) != presetsave_syms().dictionary_class)
      continue;
    presetsave_appendfromdictionary(x, static_cast<dictionary*>(o), &any);
  }
  if (any) jbox_redraw(&x->p_box);
}

void jpreset_reformat(t_jpreset* x) {
  t_jpatcher* p = jbox_get_patcher(&x->p_box);
  const PresetSaveSyms& k = presetsave_syms();
  for (PresetSlot& slot : *x->slots) {
    if (!slot.stored || slot.atoms.empty()) continue;
    if (slot.lives.size() != slot.atoms.size()) slot.lives.resize(slot.atoms.size(), 0);
    const long extent = presetsave_valid_extent(slot.atoms);
    long i = 0;
    while (i < extent) {
      const long count = slot.atoms[size_t(i)].value.w_long;
      atom& who = slot.atoms[size_t(i + 1)];
      // Object receivers are left alone, so slots stored live keep their lives. An id without a
      // matching box becomes a null object, and later runs skip it, so the patcher's boxes must
      // exist before this runs.
      if (who.type != ATYPE_OBJECT) {
        object* obj = nullptr;
        if (who.type == ATYPE_SYMBOL && who.value.w_sym != k.invalid && p)
          obj = presetsave_receiver_of(jpatcher_getboxfromid(p, who.value.w_sym));
        who = zub::obj_atom(obj);
        slot.lives[size_t(i + 1)] = obj ? zub::live_objects().generation(obj) : 0;
      }
      i += count;
    }
  }
}

// Splits each slot at its semicolons, in either atom form, and rebuilds each message as an entry.
// The message 3 0 0 0 set 64 has len 6 and becomes [5, object, class, "set", 64]: position and
// unused atoms go, count, receiver and class come in, hence len - 1. Atoms after the last
// semicolon are dropped if any entry was made.
void jpreset_convert_old(t_jpreset* x) {
  t_jpatcher* p = jbox_get_patcher(&x->p_box);
  const PresetSaveSyms& k = presetsave_syms();
  for (PresetSlot& slot : *x->slots) {
    if (!slot.stored) continue;
    std::vector<atom> out;
    std::vector<uint64_t> lives;
    const long size = long(slot.atoms.size());
    long start = 0;
    for (long i = 0; i < size; ++i) {
      const atom& a = slot.atoms[size_t(i)];
      if (!(a.type == ATYPE_SYMBOL && a.value.w_sym == k.semi) && a.type != ATYPE_SEMICOLON)
        continue;
      const long len = i - start;
      const atom* m = slot.atoms.data() + start;
      start = i + 1;
      // Position, three unused atoms, the selector: shorter messages make no entry.
      if (len < 5) continue;
      object* obj = nullptr;
      if (p && m[0].type == ATYPE_LONG)
        obj = presetsave_receiver_of(jpatcher_getnthobject(p, long(m[0].value.w_long)));
      symbol* cls = obj ? object_classname(obj) : k.invalid;
      out.push_back(zub::long_atom(int32_t(len - 1)));
      lives.push_back(0);
      out.push_back(zub::obj_atom(obj));
      lives.push_back(obj ? zub::live_objects().generation(obj) : 0);
      out.push_back(zub::sym_atom(cls ? cls : k.invalid));
      lives.push_back(0);
      for (long j = 4; j < len; ++j) {
        out.push_back(m[j]);
        lives.push_back(0);
      }
    }
    // A slot that gave no entries keeps its atoms, which also spares slots without semicolons.
    if (!out.empty()) {
      slot.atoms = std::move(out);
      slot.lives = std::move(lives);
    }
  }
}

void jpreset_dowrite(t_jpreset* x, symbol* file, long n) {
  const PresetSaveSyms& k = presetsave_syms();
  char name[MAX_PATH_CHARS] = {0};
  int16_t path = 0;
  if (!file || file == k.empty) {
    std::snprintf(name, sizeof name, "%s", "untitled.zubpresets");
    uint32_t type = 0, types[1] = {zub::fourcc("JSON")};
    if (saveasdialog_extended(name, &path, &type, types, 1) != 0) return;
  } else {
    std::snprintf(name, sizeof name, "%s", file->name);
    path = path_getdefault();
  }
  jpreset_loadbang(x);
  dictionary* d = dictionary_new();
  if (!d) return;
  // A number out of range becomes 0, which means all slots. The field is reset right after the
  // save, or later saves of the box would keep just that slot.
  x->write_slot = int32_t(n < 0 || n > kPresetMaxSlot ? 0 : n);
  jpreset_savekeys(x, d);
  x->write_slot = 0;
  jsonwriter* w = jsonwriter_new();
  char** text = nullptr;
  if (w && jsonwriter_writedictionary(w, d) == ERR_NONE &&
      jsonwriter_getoutput(w, &text) == ERR_NONE && text && *text) {
    const size_t size = std::strlen(*text);
    if (zub::atomicfile_write(path, name, *text, size) != 0)
      object_error(reinterpret_cast<object*>(x), "error writing %s", name);
  } else {
    object_error(reinterpret_cast<object*>(x), "error writing %s", name);
  }
  if (w) object_free(w);
  object_free(d);
}

void jpreset_doread(t_jpreset* x, symbol* file) {
  const PresetSaveSyms& k = presetsave_syms();
  uint32_t types[16] = {0};
  int16_t ntypes = 0;
  if (x->filetype && x->filetype != k.empty) {
    const char* t = x->filetype->name;
    // A name shorter than four characters is padded with blanks.
    uint32_t v = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
      // Once the end is seen, t is not read again, so a short name is not overrun. The first
      // character lands in the highest byte: "AB" gives 0x41422020.
      ended = ended || t[i] == '\0';
      v = (v << 8) | uint32_t(uint8_t(ended ? ' ' : t[i]));
    }
    types[0] = v;
    ntypes = 1;
  } else {
    typelist_make(types, 1, &ntypes);
  }
  char name[MAX_PATH_CHARS] = {0};
  int16_t path = 0;
  uint32_t type = 0;
  if (!file || file == k.empty) {
    if (open_dialog(name, &path, &type, types, ntypes) != 0) return;
  } else {
    std::snprintf(name, sizeof name, "%s", file->name);
    if (locatefile_extended(name, &path, &type, types, ntypes) != 0) {
      object_error(reinterpret_cast<object*>(x), "preset: file %s not found", file->name);
      return;
    }
  }
  if (type != zub::fourcc("JSON")) {
    object_error(reinterpret_cast<object*>(x), "%s", "importing old preset files not implemented");
    return;
  }
  dictionary* d = nullptr;
  if (dictionary_read(name, path, &d) != ERR_NONE || !d) return;
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, k.preset_data, &ac, &av) == ERR_NONE && ac > 0 && av) {
    // The slots copy the atoms, which belong to the dictionary, so it can be freed afterwards.
    // jpreset_loadbang then resolves the ids just loaded against the patcher.
    jpreset_loadpresetdata(x, ac, av);
    jpreset_loadbang(x);
  }
  object_free(d);
}

}  // namespace zub::patcher
