/*
 * Keeps numbered slots of object states for one box and plays them back. Storing binds a buffer to
 * the symbol "_preset" and asks objects to write their state there as messages; the buffer is then
 * cut into counted entries in the slot. Recalling walks those entries and sends each message to
 * its object, if that object still lives. While a storage object is named, store, recall, clear,
 * read and write become messages to it, and the slots here only mirror which numbers are used.
 * Mouse, message and file handlers all lead into the same store, execute and clear functions.
 */
#include "patcher/preset.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "graphics/colorattr.h"
#include "graphics/style.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/internal.h"
#include "patcher/queries.h"
#include "patcher/scripting.h"
#include "patcher/services.h"

using zub::patcher::PresetSlot;

namespace {

// Symbols are unique per text, so message names and class names are compared by pointer against
// these members.
struct PresetSyms {
  symbol* semi = gensym(";");
  symbol* slot_modified = gensym("slot_modified");
  symbol* invalid = gensym("<invalid>");
  symbol* active1 = gensym("active1");
  symbol* emptycolor = gensym("emptycolor");
  symbol* slotname_get = gensym("slotname_get");
  symbol* stored1 = gensym("stored1");
  symbol* preset_buffer = gensym("_preset");
  symbol* preset = gensym("preset");
  symbol* store = gensym("store");
  symbol* int_ = gensym("int");
  symbol* set = gensym("set");
  symbol* del = gensym("delete");
  symbol* read = gensym("read");
  symbol* write = gensym("write");
  symbol* usedslotlist = gensym("usedslotlist");
  symbol* realclass = gensym("realclass");
  symbol* newobj = gensym("newobj");
  symbol* box = gensym("box");
  symbol* free_ = gensym("free");
  symbol* attr_modified = gensym("attr_modified");
  symbol* pattrstorage = gensym("pattrstorage");
  symbol* empty = gensym("");
  symbol* binbuf_class = gensym("binbuf");
};

// Built at the first call and kept for the life of the process; jpreset_initclass calls it early
// so the symbols exist before a box does.
const PresetSyms& preset_syms() {
  static const PresetSyms s;
  return s;
}

// Null until jpreset_initclass has finished. It keeps the class from being registered twice, and
// jpreset_new refuses to make a box while it is null.
zubclass* g_preset_class = nullptr;

// Counts the preset boxes freed: a recall asks the registry whether its own box still lives only
// when a box was freed while a receiver ran.
std::atomic<uint64_t> g_preset_frees{0};

// Collecting states: the buffer bound to "_preset" is one word for the whole process, so a
// store holds this lock from binding its buffer until it has read and unbound it. Recursive:
// an object's "preset" method may itself collect (a send relays to its receivers).
std::recursive_mutex& preset_collect_lock() {
  static std::recursive_mutex m;
  return m;
}

// The buffer that objects should write into now, or null when no store is running. Any object can
// be bound to a symbol, so the binding counts only if it is a live object of the buffer class.
// Callers hold preset_collect_lock, so the binding does not change between this answer and their
// write.
binbuf* preset_collecting() {
  void* b = preset_syms().preset_buffer->thing;
  if (!b || !zub::object_valid(b) || object_classname(b) != preset_syms().binbuf_class)
    return nullptr;
  return static_cast<binbuf*>(b);
}

// The list exists from jpreset_new until jpreset_free, so there is no null test. References to its
// elements do not survive a growth by preset_expandto.
std::vector<PresetSlot>& slots_of(t_jpreset* x) {
  return *x->slots;
}

// Slots are numbered from 1: slot 1 is element 0. With five slots, 0 and 6 both give null. The
// pointer holds only until the list grows or is replaced.
PresetSlot* slot_at(t_jpreset* x, long n) {
  if (n < 1 || n > long(x->slots->size())) return nullptr;
  return &(*x->slots)[size_t(n - 1)];
}

// Only grows the list, never shrinks it; slots added on the way are empty and not stored. A number
// above the limit is cut to the limit, so a caller that indexes with its own number afterwards
// must have checked it against kPresetMaxSlot first.
void preset_expandto(t_jpreset* x, long n) {
  if (n > zub::patcher::kPresetMaxSlot) n = zub::patcher::kPresetMaxSlot;
  if (n > long(x->slots->size())) x->slots->resize(size_t(n));
}

void preset_redraw(t_jpreset* x) {
  jbox_redraw(&x->p_box);
}

// The first outlet has no field of its own, because jpreset_new appends it without keeping the
// result; it is found by position instead.
outlet* preset_outlet0(t_jpreset* x) {
  return outlet_nth(x, 0);
}

// Whether an outlet has any connection.
bool preset_outlet_used(void* o) {
  return o && outlet_get(static_cast<outlet*>(o)) != nullptr;
}

// The messages of one buffer, collected into the slot's entries.
void preset_collect_into(PresetSlot& slot, binbuf* b) {
  long argc = binbuf_countatoms(b);
  if (argc <= 0) return;
  std::vector<atom> run;
  run.reserve(size_t(argc));
  // The two positions are the buffer's reading place, moved on by each binbuf_getatom until it
  // reports the end with a nonzero result.
  long p1 = 0, p2 = 0;
  atom a;
  while (binbuf_getatom(b, &p1, &p2, &a) == 0) run.push_back(a);
  zub::patcher::jpreset_convertatoms(long(run.size()), run.data(), &slot.atoms, &slot.lives);
}

// Collects what `ask` makes the objects write into a new buffer bound to "_preset".
template <class Ask>
void preset_collect(PresetSlot& slot, Ask ask) {
  // Without a buffer nothing is asked, and the slot simply gets no entries.
  binbuf* b = binbuf_new();
  if (!b) return;
  {
    std::lock_guard<std::recursive_mutex> hold(preset_collect_lock());
    symbol* key = preset_syms().preset_buffer;
    // The earlier binding is put back afterwards: when an object's own method collects in turn,
    // the outer collection goes on writing into its own buffer.
    void* remembered = key->thing;
    key->thing = b;
    ask();
    key->thing = remembered;
    // Read while the lock is still held but after the word is restored, so nothing further can be
    // written into this buffer through "_preset".
    preset_collect_into(slot, b);
  }
  object_free(b);
}

// State shared by the calls of one walk over a patcher. One buffer and one vector serve all
// objects, which spares an allocation for each box.
struct PresetIterate {
  t_jpreset* x;
  PresetSlot* slot;
  binbuf* buffer;  // bound to "_preset" for the whole walk, emptied before each object
  std::vector<atom>* run;
  bool excluding;  // the exclusion outlet has a connection
};

// Asks one box of the patcher for its state and adds its messages to the slot. A skipped box
// returns 0 just as a stored one does. The caller holds the collecting lock and has bound the
// buffer.
long preset_store_iterate_cb(void* arg, object* boxobj) {
  auto* r = static_cast<PresetIterate*>(arg);
  const PresetSyms& k = preset_syms();
  t_jbox* b = reinterpret_cast<t_jbox*>(boxobj);
  if (!b || b == &r->x->p_box) return 0;
  // Boxes of this class are left out of the walk over the patcher; a cord from the first outlet is
  // the way to include their objects.
  if (object_classname(b) == k.newobj) return 0;
  object* obj = jbox_getobject(b);
  // A box that holds a patcher is passed over, so a subpatcher is not asked as if it were one
  // object. A box that is its own object skips that test.
  if (!obj || (obj != boxobj && zub::patcher::is_patcher(obj))) return 0;
  method m = zgetfn(obj, k.preset);
  if (!m) return 0;
  // A cord from the exclusion outlet keeps an object out. The test is made only if that outlet has
  // a cord at all, which spares a search for each object otherwise.
  if (r->excluding && outlet_connected(static_cast<outlet*>(r->x->outlet2), obj)) return 0;
  // Emptied for each object, so that an unfinished message of one object cannot run into the first
  // message of the next.
  binbuf_clear(r->buffer);
  zub::invoke<void*>(m, obj);
  // The object may have rebound the word while it ran; what it wrote is read all the same.
  preset_syms().preset_buffer->thing = r->buffer;
  r->run->clear();
  long p1 = 0, p2 = 0;
  atom a;
  while (binbuf_getatom(r->buffer, &p1, &p2, &a) == 0) r->run->push_back(a);
  zub::patcher::jpreset_convertatoms(long(r->run->size()), r->run->data(), &r->slot->atoms,
                                     &r->slot->lives);
  return 0;
}

// ---- The storage box ----

void preset_pattr_detach(t_jpreset* x);

// Finds the named box, subscribes to it and marks the slots its object reports as used. Returns
// false, with the fields unchanged, if there is no patcher, no name, no such box or no live object
// in it. It does not drop an earlier storage box: callers detach first.
bool preset_pattr_attach(t_jpreset* x, symbol* name) {
  const PresetSyms& k = preset_syms();
  t_jpatcher* p = jbox_get_patcher(&x->p_box);
  if (!p || !name || name == k.empty) return false;
  t_jbox* b = jpatcher_resolvebox(p, name, nullptr);
  if (!b) return false;
  object* obj = jbox_getobject(b);
  if (!obj || !zub::object_valid(obj)) return false;
  // Subscribing to the box is what brings its "free" and "slot_modified" notices to preset_notify.
  object_attach_byptr_register(x, b, k.box);
  x->pattrstorage = name;
  x->pattr_object = obj;
  x->pattr_box = reinterpret_cast<object*>(b);
  long count = 0;
  atom* used = nullptr;
  // The object allocates the list and this function frees it. If the object does not answer, the
  // pointer stays null and no slot is marked.
  object_method(obj, k.usedslotlist, &count, &used);
  if (used) {
    for (long i = 0; i < count; ++i) {
      const long n = atom_getlong(&used[i]);
      // Numbers outside the slot range are ignored. For a list of 1 and 3 the slots grow to three,
      // 1 and 3 are marked stored, and 2 stays empty. The marks carry no entries: the states
      // themselves are in the storage object.
      if (n < 1 || n > zub::patcher::kPresetMaxSlot) continue;
      preset_expandto(x, n);
      slots_of(x)[size_t(n - 1)].stored = true;
    }
    sysmem_freeptr(used);
  }
  preset_redraw(x);
  return true;
}

// The name is emptied before the clear on purpose. jpreset_clear looks at the name, and with it
// still set it would send a delete message to the storage object instead of emptying the mirrored
// marks here.
void preset_pattr_detach(t_jpreset* x) {
  if (x->pattr_box) object_detach_byptr(x, x->pattr_box);
  x->pattrstorage = preset_syms().empty;
  x->pattr_object = nullptr;
  x->pattr_box = nullptr;
  zub::patcher::jpreset_clear(x, -1);
}

// Sends a message to the storage object, which must still be held by its box.
void preset_pattr_send(t_jpreset* x, symbol* s, long argc, atom* argv) {
  if (!x->pattr_object || !zub::object_valid(x->pattr_object)) return;
  object_method_typed(x->pattr_object, s, argc, argv, nullptr);
}

// The deferred half of the attribute setter. An empty or missing name drops the storage; another
// name replaces it, but only if the box has an owning patcher. The change is announced in each
// case, so that views read the name again, even when the name was not found.
void* preset_pattrstorage_psto(t_jpreset* x, symbol*, long argc, atom* argv) {
  const PresetSyms& k = preset_syms();
  symbol* name = argc > 0 && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : k.empty;
  void* owner = nullptr;
  if (name != k.empty) {
    if (object_obex_lookup(x, gensym("#P"), &owner) == ERR_NONE && owner) {
      // The old storage goes first, so its marks are wiped before those of the new one are set.
      if (x->pattr_box) preset_pattr_detach(x);
      preset_pattr_attach(x, name);
    }
  } else if (x->pattr_box) {
    preset_pattr_detach(x);
  }
  if (void* a = object_attr_get(x, k.pattrstorage)) object_notify(x, k.attr_modified, a);
  return nullptr;
}

long preset_pattrstorage_set(t_jpreset* x, void*, long argc, atom* argv) {
  atom a = zub::sym_atom(argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym
                                                                          : preset_syms().empty);
  // The named box is looked up later rather than inside the setter, because while a patcher loads
  // that box may be made after this one. Until then the getter still answers the old name.
  defer_low(x, zub::to_method(&preset_pattrstorage_psto), nullptr, 1, &a);
  return 0;
}

// Writes into the caller's array if it has room for an atom; otherwise allocates one, which then
// belongs to the caller.
long preset_pattrstorage_get(t_jpreset* x, void*, long* ac, atom** av) {
  if (!ac || !av) return ERR_GENERIC;
  if (!*av || *ac < 1) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) return ERR_OUT_OF_MEMORY;
  }
  *ac = 1;
  atom_setsym(*av, x->pattrstorage ? x->pattrstorage : preset_syms().empty);
  return 0;
}

// ---- Messages ----

void* preset_bang(t_jpreset* x) {
  // Recalls the current slot again; 0 means there is none. Unlike the int message it sends no
  // number out.
  if (x->current_slot) zub::patcher::jpreset_execute(x, x->current_slot);
  return nullptr;
}

// Recalls a slot and then reports its number, after the receivers have had their messages. States
// above 2 are empty slots and are ignored.
void* preset_int_msg(t_jpreset* x, long n) {
  if (zub::patcher::jpreset_getstate(x, n) > 2) return nullptr;
  // False means a receiver freed this box: its outlets are gone, so nothing of it may be touched.
  if (!zub::patcher::jpreset_execute(x, n)) return nullptr;
  outlet_int(static_cast<outlet*>(x->outlet1), n);
  return nullptr;
}

void* preset_float(t_jpreset* x, double f) {
  // Checked before the cast, because converting a number that does not fit the integer type is
  // undefined. The fraction is dropped: 3.9 recalls slot 3.
  if (!std::isfinite(f) || f > 2147483647.0 || f < -2147483648.0) return nullptr;
  return preset_int_msg(x, long(f));
}

// The atoms are ignored; a list acts as a bang.
void* preset_list(t_jpreset* x, symbol*, long, atom*) {
  return preset_bang(x);
}

void* preset_store_msg(t_jpreset* x, long n) {
  zub::patcher::jpreset_store(x, n);
  return nullptr;
}

void* preset_clear_msg(t_jpreset* x, long n) {
  zub::patcher::jpreset_clear(x, n);
  return nullptr;
}

void* preset_clearall(t_jpreset* x) {
  zub::patcher::jpreset_clear(x, -1);
  return nullptr;
}

void* preset_name(t_jpreset* x, symbol* s) {
  x->filetype = s ? s : preset_syms().empty;
  return nullptr;
}

// "read" and "write": [long N] [symbol file].
void preset_fileargs(long argc, atom* argv, long* n, symbol** file) {
  *file = preset_syms().empty;
  // The number is written only if one leads, so the caller's preset value stands otherwise: 0 for
  // write, -1 for read. "3 foo" gives 3 and foo; "foo" alone gives just the file.
  if (argc > 0 && argv[0].type == ATYPE_LONG) {
    *n = atom_getlong(&argv[0]);
    if (argc > 1 && argv[1].type == ATYPE_SYMBOL) *file = argv[1].value.w_sym;
  } else if (argc > 0 && argv[0].type == ATYPE_SYMBOL) {
    *file = argv[0].value.w_sym;
  }
}

void* preset_dowrite_deferred(t_jpreset* x, symbol*, long argc, atom* argv) {
  if (argc < 2) return nullptr;
  // The atoms come in the order preset_write packs them: number, then file.
  zub::patcher::jpreset_dowrite(x, atom_getsym(&argv[1]), atom_getlong(&argv[0]));
  return nullptr;
}

void* preset_doread_deferred(t_jpreset* x, symbol*, long argc, atom* argv) {
  if (argc < 2) return nullptr;
  // Only the file is used; the number in the first atom is passed along but not read.
  zub::patcher::jpreset_doread(x, atom_getsym(&argv[1]));
  return nullptr;
}

void* preset_write(t_jpreset* x, symbol* s, long argc, atom* argv) {
  // With a storage object named, the message goes on to it with its own arguments, and no file is
  // written here.
  if (x->pattrstorage != preset_syms().empty) {
    preset_pattr_send(x, s, argc, argv);
    return nullptr;
  }
  long n = 0;
  symbol* file = nullptr;
  preset_fileargs(argc, argv, &n, &file);
  atom a[2] = {zub::long_atom(int32_t(n)), zub::sym_atom(file)};
  defer(x, zub::to_method(&preset_dowrite_deferred), nullptr, 2, a);
  return nullptr;
}

void* preset_read(t_jpreset* x, symbol* s, long argc, atom* argv) {
  if (x->pattrstorage != preset_syms().empty) {
    preset_pattr_send(x, s, argc, argv);
    return nullptr;
  }
  long n = -1;
  symbol* file = nullptr;
  preset_fileargs(argc, argv, &n, &file);
  atom a[2] = {zub::long_atom(int32_t(n)), zub::sym_atom(file)};
  defer(x, zub::to_method(&preset_doread_deferred), nullptr, 2, a);
  return nullptr;
}

// The texts follow the order in which jpreset_new appends the outlets. An index outside the four
// leaves the caller's text as it was.
void preset_assist(t_jpreset*, void*, long io, long index, char* s) {
  constexpr size_t kChars = 512;
  if (io == 1) {
    std::snprintf(s, kChars, "%s", "Store or Recall Presets");
    return;
  }
  static const char* const texts[4] = {
      "Connect to Objects to Include in a Preset", "Preset Number When Recalled",
      "Connect to Objects to Exclude From a Preset", "Preset Number When Stored"};
  if (index >= 0 && index < 4) std::snprintf(s, kChars, "%s", zub::str_tr(texts[index]));
}

// Notices about the box itself go to the common box handling. Of other senders only the storage
// box and its object count.
void preset_notify(t_jpreset* x, symbol* s, symbol* msg, void* sender, void* data) {
  const PresetSyms& k = preset_syms();
  if (sender == x) {
    jbox_notify(&x->p_box, s, msg, sender, data);
    return;
  }
  // The storage box, or the object it holds, speaks for the storage.
  if (!x->pattr_box || (sender != x->pattr_box && sender != x->pattr_object)) return;
  if (msg == k.free_) {
    // The storage box goes away: never use its object again.
    object_detach_byptr(x, x->pattr_box);
    x->pattr_box = nullptr;
    x->pattr_object = nullptr;
    // Emptied before the clear, so that jpreset_clear works on the local marks and sends nothing
    // to the object that is going away.
    x->pattrstorage = k.empty;
    zub::patcher::jpreset_clear(x, -1);
    return;
  }
  if (msg == k.slot_modified) {
    // Saved first, because detaching empties the field. Detaching and attaching again rebuilds the
    // marks from the storage's current list, and also forgets the current slot.
    symbol* name = x->pattrstorage;
    preset_pattr_detach(x);
    preset_pattr_attach(x, name);
  }
}

void* preset_loadbang_msg(t_jpreset* x) {
  zub::patcher::jpreset_loadbang(x);
  return nullptr;
}

long preset_bubblesize_set(t_jpreset* x, void*, long argc, atom* argv) {
  if (argc > 0 && argv) {
    long v = atom_getlong(argv);
    // Sizes below 2 are raised to 2.
    if (v < 2) v = 2;
    x->bubblesize = int32_t(v);
  }
  return 0;
}

// Accepts a value and keeps nothing. jpreset_initclass gives it to attributes such as active2 and
// margin, so setting them has no effect, although the box has fields called margin and spacing.
long preset_ignore_set(t_jpreset*, void*, long, atom*) {
  return 0;
}

// Reached while jpreset_new processes the box dictionary, so the slot list must already exist by
// then.
long preset_presetdata_set(t_jpreset* x, void*, long argc, atom* argv) {
  zub::patcher::jpreset_loadpresetdata(x, argc, argv);
  return 0;
}

void* preset_jsave(t_jpreset* x, dictionary* d) {
  zub::patcher::jpreset_savekeys(x, d);
  return nullptr;
}

// Turns plain creation arguments into box dictionary entries. Four or more atoms give the
// rectangle, read as floats whatever their type; with fewer, no rectangle is written.
long preset_stdargs(dictionary* d, symbol*, long argc, atom* argv) {
  if (!d) return -1;
  if (argc >= 4 && argv) {
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = atom_getfloat(&argv[i]);
    atom a[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(&a[i], r[i]);
    dictionary_appendatoms(d, gensym("patching_rect"), 4, a);
  }
  dictionary_appendlong(d, gensym("bubblesize"), 8);
  return 0;
}

// The view the box is drawn in or clicked in: paint and the mouse methods.
long preset_paint(t_jpreset* x, object* view) {
  // A view without a graphics context has nothing to draw into.
  t_jgraphics* g = zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
  if (!g) return 0;
  t_rect r{};
  jbox_get_rect_for_view(&x->p_box, view, &r);
  const bool locked = zub::hook(&zub::patcher::ViewServices::view_locked)(view) != 0;
  zub::patcher::jpreset_paint_into(x, g, r.width, r.height, locked);
  return 0;
}

// Painting and the mouse methods take the size from the same rectangle, so a click is matched
// against the slots as they are laid out on screen.
void preset_viewsize(t_jpreset* x, object* view, double* w, double* h) {
  t_rect r{};
  jbox_get_rect_for_view(&x->p_box, view, &r);
  *w = r.width;
  *h = r.height;
}

// A plain click recalls the slot at once. With shift the slot is only marked, and preset_mouseup
// stores it; with shift and option it is cleared at once.
long preset_mousedown(t_jpreset* x, object* view, double px, double py, long modifiers) {
  double w, h;
  preset_viewsize(x, view, &w, &h);
  const long slot = zub::patcher::jpreset_pt2index(x, w, h, px, py);
  // Reset before the state is asked below: jpreset_getstate reports a clicked empty slot as 0
  // while storing is set, and leftovers of an earlier click could make an empty slot look
  // recallable.
  x->storing = 0;
  x->clicked_slot = 0;
  x->modifiers = modifiers;
  constexpr long kShift = 2, kOption = 8;
  if (!(modifiers & kShift)) {
    if (zub::patcher::jpreset_getstate(x, slot) < 3) {
      // False means the box was freed during the recall, so it must not be used any further.
      if (!zub::patcher::jpreset_execute(x, slot)) return 0;
      outlet_int(static_cast<outlet*>(x->outlet1), slot);
      x->clicked_slot = int32_t(slot);
    }
  } else if (!(modifiers & kOption)) {
    // With storing set, this makes jpreset_getstate answer 0 for the slot, so it is drawn as
    // pressed even if it is empty.
    x->clicked_slot = int32_t(slot);
    x->storing = 1;
    preset_redraw(x);
  } else {
    zub::patcher::jpreset_clear(x, slot);
  }
  return 0;
}

long preset_mouseup(t_jpreset* x, object*, double, double, long) {
  x->modifiers = 0;
  // The slot chosen at mouse down is the one stored, wherever the pointer is at release. Slot 0
  // stands for no slot. The number leaves the last outlet after the store is done.
  if (x->storing && x->clicked_slot) {
    const long slot = x->clicked_slot;
    zub::patcher::jpreset_store(x, slot);
    outlet_int(static_cast<outlet*>(x->outlet3), slot);
    x->storing = 0;
  }
  if (x->clicked_slot) {
    x->clicked_slot = 0;
    preset_redraw(x);
  }
  return 0;
}

long preset_mousemove(t_jpreset* x, object* view, double px, double py, long modifiers) {
  double w, h;
  preset_viewsize(x, view, &w, &h);
  const long slot = zub::patcher::jpreset_pt2index(x, w, h, px, py);
  // Redraws only when the slot under the pointer or the modifier keys change, not for each
  // movement inside one slot.
  if (slot == x->hover_slot && modifiers == x->modifiers) return 0;
  x->hover_slot = int32_t(slot);
  x->modifiers = modifiers;
  preset_redraw(x);
  return 0;
}

long preset_mouseleave(t_jpreset* x, object*, double, double, long) {
  x->modifiers = 0;
  if (x->hover_slot) {
    x->hover_slot = 0;
    preset_redraw(x);
  }
  return 0;
}

// Starting values of the colour fields. The same numbers stand as text in jpreset_initclass, as
// attribute defaults, and the two places have to agree.
constexpr double kPresetLegacyBg[4] = {.94, .94, .94, 1.};
constexpr double kPresetLegacyText[4] = {.5, .5, .5, 1.};
constexpr double kPresetLegacyStored[4] = {.412, .412, .412, 1.};
constexpr double kPresetLegacyActive[4] = {.79, .83, 1., 1.};
constexpr double kPresetLegacyEmpty[4] = {.83, .83, .83, 1.};

// Makes a box from its dictionary. The order matters: the slot list and default values come first,
// then the attributes of the dictionary, whose setters write over them, then the interaction
// state, and jbox_ready last.
void* jpreset_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d || !g_preset_class) return nullptr;
  auto* x = static_cast<t_jpreset*>(object_alloc(g_preset_class));
  if (!x) return nullptr;
  const PresetSyms& k = preset_syms();
  x->slots = nullptr;
  x->embed = 1;
  x->convert_pending = 0;
  x->reformat_pending = 0;
  // Slots left waiting by the older form are taken over: this box now owns the vector and frees it
  // in jpreset_free. They are converted at the first loadbang or recall, not here.
  if (std::vector<PresetSlot>* pending = zub::patcher::vpreset_take_pending()) {
    x->slots = pending;
    x->convert_pending = 1;
  } else {
    x->slots = new std::vector<PresetSlot>();
  }
  jbox_new(&x->p_box, 0x1004F, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  // The result is not kept; preset_outlet0 finds this outlet by position. The next three become
  // positions 1 to 3.
  outlet_append(x, nullptr, nullptr);
  x->outlet1 = outlet_append(x, nullptr, nullptr);
  x->outlet2 = outlet_append(x, nullptr, nullptr);
  x->outlet3 = outlet_append(x, nullptr, nullptr);
  x->filetype = k.empty;
  x->pattrstorage = k.empty;
  x->pattr_object = nullptr;
  x->pattr_box = nullptr;
  x->write_slot = 0;
  x->spacing = 4;
  x->margin = 4;
  x->bubblesize = 8;
  std::memcpy(x->bgcolor, kPresetLegacyBg, sizeof x->bgcolor);
  std::memcpy(x->textcolor, kPresetLegacyText, sizeof x->textcolor);
  std::memcpy(x->stored1, kPresetLegacyStored, sizeof x->stored1);
  std::memcpy(x->active1, kPresetLegacyActive, sizeof x->active1);
  std::memcpy(x->emptycolor, kPresetLegacyEmpty, sizeof x->emptycolor);
  // Runs the attribute setters, including the one that loads saved slots. Values set above survive
  // only where the dictionary says nothing.
  attr_dictionary_process(x, d);
  x->current_slot = 0;
  x->clicked_slot = 0;
  x->hover_slot = 0;
  x->busy = 0;
  x->storing = 0;
  x->modifiers = 0;
  jbox_ready(&x->p_box);
  return x;
}

void jpreset_free(t_jpreset* x) {
  // Raised before anything is torn down, so that a recall in progress, which compares this count
  // around each receiver, sees that a box was freed.
  g_preset_frees.fetch_add(1, std::memory_order_acq_rel);
  // Ends the subscription, so that the storage box does not notify a freed box.
  if (x->pattr_box) object_detach_byptr(x, x->pattr_box);
  x->pattr_box = nullptr;
  x->pattr_object = nullptr;
  delete x->slots;
  x->slots = nullptr;
  jbox_free(&x->p_box);
}

// Adds one colour attribute stored as four doubles at the given offset of the box. The legacy text
// serves both as its default and as its legacy default, and the style name says which style colour
// it follows.
void preset_colour_attr(zubclass* c, const char* name, size_t offset, const char* label,
                        const char* legacy, const char* stylename, bool basic) {
  symbol* symbol_t = gensym("symbol");
  symbol* long_t = gensym("long");
  void* a = attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr,
                                  zub::to_method(&jgraphics_attr_setrgba), 0, long(offset));
  if (!a) return;
  class_addattr(c, a);
  class_attr_addattr_parse(c, name, "paint", long_t, 0, "1");
  class_attr_addattr_parse(c, name, "save", long_t, 0, "1");
  class_attr_addattr_parse(c, name, "style", symbol_t, 0, "rgba");
  // The value is parsed as text, so a label is wrapped in quotes to keep words with spaces between
  // them together.
  class_attr_addattr_parse(c, name, "label", symbol_t, 0,
                           (std::string("\"") + zub::str_tr(label) + "\"").c_str());
  class_attr_addattr_parse(c, name, "category", symbol_t, 0,
                           (std::string("\"") + zub::str_tr("Color") + "\"").c_str());
  class_attr_addattr_parse(c, name, "default", gensym("float64"), 0, legacy);
  class_attr_addattr_parse(c, name, "legacydefault", gensym("float64"), 0, legacy);
  class_attr_addattr_parse(c, name, "preview", symbol_t, 0,
                           std::strcmp(name, "textcolor") == 0 ? "text_number" : "rect_fill");
  if (basic) class_attr_addattr_parse(c, name, "basic", long_t, 0, "1");
  class_attr_stylemap(c, gensym(name), gensym(stylename));
}

}  // namespace

namespace zub::patcher {

long jpreset_slotcount(const t_jpreset* x) {
  return x && x->slots ? long(x->slots->size()) : 0;
}

// Answers 0 for the slot being clicked, 1 for the current one, 2 for another stored slot and 3 for
// an empty or missing one. Clicked is tested before current, so pressing the current slot gives 0.
// An empty slot gives 0 only while it is being chosen for a store.
long jpreset_getstate(const t_jpreset* x, long slot) {
  const bool exists = slot >= 1 && slot <= long(x->slots->size());
  const bool stored = exists && (*x->slots)[size_t(slot - 1)].stored;
  if (stored) {
    if (slot == x->clicked_slot) return 0;
    if (slot == x->current_slot) return 1;
    return 2;
  }
  if (x->storing && slot == x->clicked_slot) return 0;
  return 3;
}

// Cuts a run of atoms at its semicolons into entries, each led by its own length. "obj slider set
// 64 ;" has four atoms before the semicolon and becomes "5 obj slider set 64", with lives 0, g, 0,
// 0, 0, where g is the object's generation. Both vectors grow in step, so an index into one fits
// the other.
void jpreset_convertatoms(long argc, const atom* argv, std::vector<atom>* out,
                          std::vector<uint64_t>* lives) {
  long start = 0;
  for (long i = 0; i <= argc; ++i) {
    // Atoms after the last semicolon make no entry: an object that wrote them did not finish
    // its message.
    if (i == argc) break;
    if (argv[i].type != ATYPE_SEMICOLON) continue;
    const long len = i - start;
    const atom* run = argv + start;
    // Moved on before the test below, so a rejected message is skipped whole and the next one
    // starts cleanly.
    start = i + 1;
    // A message needs at least an object, a class name and a selector. With the leading count that
    // makes entries of four atoms or more, the smallest that jpreset_execute accepts.
    if (len < 3 || run[0].type != ATYPE_OBJECT || run[1].type != ATYPE_SYMBOL ||
        run[2].type != ATYPE_SYMBOL)
      continue;
    out->push_back(zub::long_atom(int32_t(len + 1)));
    lives->push_back(0);
    for (long j = 0; j < len; ++j) {
      out->push_back(run[j]);
      if (j == 0) {
        uintptr_t payload = 0;
        // The address alone does not identify an object, since memory is reused after a free. The
        // generation lets a recall tell the stored object from a later one at the same place.
        lives->push_back(zub::object_generation(run[0].value.w_obj, &payload));
      } else {
        lives->push_back(0);
      }
    }
  }
}

// Stores into slot n, or for 0 into the current slot, which becomes slot 1 if there was none.
// Storing another slot does not make it current. Does nothing during a recall. The source is the
// storage object if one is named, else the objects on the first outlet if it has a cord, else the
// boxes of the patcher.
void jpreset_store(t_jpreset* x, long n) {
  if (n < 0 || n > kPresetMaxSlot || x->busy) return;
  if (n == 0) {
    if (x->current_slot == 0) x->current_slot = 1;
    n = x->current_slot;
  }
  preset_expandto(x, n);
  {
    // The reference lives only in this block: the collecting below may grow the list and move its
    // elements.
    PresetSlot& old = slots_of(x)[size_t(n - 1)];
    old.atoms.clear();
    old.lives.clear();
  }
  // Collected aside: an object asked for its state may make the box grow its slot list.
  PresetSlot slot;
  if (x->pattrstorage != preset_syms().empty) {
    atom a = zub::long_atom(int32_t(n));
    preset_pattr_send(x, preset_syms().store, 1, &a);
  } else if (outlet* o0 = preset_outlet0(x); preset_outlet_used(o0)) {
    preset_collect(slot, [&] { outlet_anything(o0, preset_syms().preset, 0, nullptr); });
  } else if (t_jpatcher* p = jbox_get_patcher(&x->p_box)) {
    if (binbuf* b = binbuf_new()) {
      std::vector<atom> run;
      PresetIterate it{x, &slot, b, &run, preset_outlet_used(x->outlet2)};
      {
        std::lock_guard<std::recursive_mutex> hold(preset_collect_lock());
        symbol* key = preset_syms().preset_buffer;
        void* remembered = key->thing;
        key->thing = b;
        // The walk stays inside the lock from binding to restoring, since the callback relies on
        // the word pointing to this buffer.
        jpatcher_iterate(p, &preset_store_iterate_cb, &it, JPATCHER_ITERATE_PASSBOX, nullptr);
        key->thing = remembered;
      }
      object_free(b);
    }
  }
  // Looked up again, because objects asked for their state may have changed the list. The slot
  // counts as stored even if no object wrote anything.
  if (PresetSlot* s = slot_at(x, n)) {
    s->atoms.insert(s->atoms.end(), slot.atoms.begin(), slot.atoms.end());
    s->lives.insert(s->lives.end(), slot.lives.begin(), slot.lives.end());
    s->stored = true;
  }
  preset_redraw(x);
}

// Recalls slot n. Returns false only if the box itself was freed on the way, after which the
// caller must not touch it; a refused or out of range recall returns true.
bool jpreset_execute(t_jpreset* x, long n) {
  // A recall can come before the loadbang, so pending conversions of the slots are run first.
  jpreset_loadbang(x);
  if (n < 1 || x->busy || n > long(x->slots->size())) return true;
  if (x->pattrstorage != preset_syms().empty) {
    atom a = zub::long_atom(int32_t(n));
    preset_pattr_send(x, preset_syms().int_, 1, &a);
  } else if (slots_of(x)[size_t(n - 1)].atoms.size() >= 2) {
    // Blocks store, clear and a nested recall while receivers run, since they could come back to
    // this box.
    x->busy = 1;
    const PresetSyms& k = preset_syms();
    // A receiver may change the slot while it is called (it cannot store: busy is set, but a
    // file or saved form may be read into it): the slot is found again for every entry, and
    // each entry is copied out before its receiver runs.
    std::vector<atom> args;
    // Taken before the first receiver runs, to recognise later whether this address still holds
    // the same box.
    uintptr_t own_payload = 0;
    const uint64_t own_life = zub::object_generation(x, &own_payload);
    long i = 0;
    for (;;) {
      PresetSlot* slot = slot_at(x, n);
      if (!slot) break;
      const long size = long(slot->atoms.size());
      if (i >= size) break;
      const atom* e = slot->atoms.data() + i;
      const long count = e[0].type == ATYPE_LONG ? long(e[0].value.w_long) : 0;
      // A count below 4 or past the end ends the walk: the saved form can be edited by hand.
      if (count < 4 || count > size - i) break;
      // The entry begins with its count, so the object is one atom further and its generation at
      // the same index. A missing one reads as 0, meaning no known object.
      const uint64_t life = slot->lives.size() > size_t(i + 1) ? slot->lives[size_t(i + 1)] : 0;
      // Moved on before the tests below, so an entry that is skipped does not stop the walk. An
      // entry of count 5 at 0 leads to index 5.
      i += count;
      if (e[1].type != ATYPE_OBJECT || e[2].type != ATYPE_SYMBOL || e[3].type != ATYPE_SYMBOL ||
          !life)
        continue;
      object* obj = static_cast<object*>(e[1].value.w_obj);
      uintptr_t payload = 0;
      // A different generation means the stored object was freed, even if another one now lives at
      // its address.
      if (!obj || zub::object_generation(obj, &payload) != life) continue;
      symbol* cls = e[2].value.w_sym;
      symbol* sel = e[3].value.w_sym;
      // Past the count, object, class and selector: an entry of count 5 has one argument. Copied,
      // because the receiver may replace the slot's memory.
      args.assign(e + 4, e + count);
      // The registry keeps the class with the life it answered: no second look-up.
      zubclass* c = (payload & zub::kObjectPayloadKept) && (payload & zub::kObjectPayloadValid)
                        ? reinterpret_cast<zubclass*>(
                              payload & ~(zub::kObjectPayloadKept | zub::kObjectPayloadValid))
                        : nullptr;
      bool match = (c ? c->name : object_classname(obj)) == cls;
      if (!match) {
        long ac = 0;
        atom* av = nullptr;
        // An object whose class name differs still matches if its "realclass" attribute gives the
        // stored name. The array returned is freed here whether it matches or not.
        if (object_attr_getvalueof(obj, k.realclass, &ac, &av) == ERR_NONE && ac > 0 &&
            av[0].type == ATYPE_SYMBOL && av[0].value.w_sym == cls)
          match = true;
        if (av) sysmem_freeptr(av);
      }
      if (!match) continue;
      // Read before the call and compared after it: the count is a cheap first test, and the
      // registry is asked only if some preset box was freed meanwhile.
      const uint64_t frees = g_preset_frees.load(std::memory_order_acquire);
      object_method_typed(obj, sel, long(args.size()), args.data(), nullptr);
      // A receiver may have freed this very box (scripting can delete it).
      if (g_preset_frees.load(std::memory_order_acquire) != frees &&
          zub::object_generation(x, &own_payload) != own_life)
        return false;
    }
    x->busy = 0;
  }
  // Set even if entries were skipped because their objects are gone.
  x->current_slot = int32_t(n);
  preset_redraw(x);
  return true;
}

// Clears slot n, the current slot for 0, or all slots for -1. Refused during a recall, whose walk
// reads the slots.
void jpreset_clear(t_jpreset* x, long n) {
  if (n < -1 || n > kPresetMaxSlot || x->busy) return;
  if (n == 0) {
    if (x->current_slot == 0) x->current_slot = 1;
    n = x->current_slot;
  }
  if (x->pattrstorage != preset_syms().empty) {
    atom a = zub::long_atom(int32_t(n));
    // For -1 the message carries no argument at all rather than the number. The local marks stay
    // as they are here; they follow when the storage reports a modified slot.
    preset_pattr_send(x, preset_syms().del, n >= 1 ? 1 : 0, &a);
  } else if (n >= 1) {
    if (PresetSlot* s = slot_at(x, n)) {
      s->atoms.clear();
      s->lives.clear();
      s->stored = false;
    }
  } else {
    // The slots are emptied but stay in the list, so the slot count does not change.
    for (PresetSlot& s : slots_of(x)) {
      s.atoms.clear();
      s.lives.clear();
      s.stored = false;
    }
  }
  if (n == -1 || n == x->current_slot) x->current_slot = 0;
  preset_redraw(x);
}

// Runs the conversion that is waiting, if there is one. Each flag is dropped before its work
// starts, so the work is done once, although jpreset_execute calls this at each recall.
void jpreset_loadbang(t_jpreset* x) {
  if (x->convert_pending) {
    x->convert_pending = 0;
    jpreset_convert_old(x);
  } else if (x->reformat_pending) {
    x->reformat_pending = 0;
    jpreset_reformat(x);
  }
}

}  // namespace zub::patcher

// Registers the box class with its messages and attributes; a second call does nothing.
void jpreset_initclass(void) {
  if (g_preset_class) return;
  (void)preset_syms();
  zubclass* c = class_new("preset", zub::to_method(&jpreset_new), zub::to_method(&jpreset_free),
                          long(sizeof(t_jpreset)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, JBOX_FONTATTR);
  symbol* symbol_t = gensym("symbol");
  symbol* long_t = gensym("long");

  class_addmethod(c, zub::to_method(&preset_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&preset_int_msg), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&preset_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&preset_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&preset_store_msg), "store", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&preset_clear_msg), "clear", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&preset_clearall), "clearall", 0);
  class_addmethod(c, zub::to_method(&preset_read), "read", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&preset_write), "write", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&preset_name), "name", ATYPE_OPT_SYMBOL, 0);
  class_addmethod(c, zub::to_method(&preset_loadbang_msg), "loadbang", ATYPE_CANT, 0);
  zub::add_direct<&preset_assist>(c, "assist");
  zub::add_direct<&preset_notify>(c, "notify");
  class_addmethod(c, zub::direct_method<&preset_jsave>(), "jsave", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&preset_stdargs>(), "stdargs", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&preset_paint>(), "paint", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&preset_mousedown), "mousedown", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&preset_mouseup), "mouseup", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&preset_mousemove), "mousemove", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&preset_mouseleave), "mouseleave", ATYPE_CANT, 0);

  // No setter is given, so the value goes straight into the field at this offset.
  if (void* a = attr_offset_new("embed", gensym("char"), 0, nullptr, nullptr,
                                long(offsetof(t_jpreset, embed)))) {
    class_addattr(c, a);
    class_attr_addattr_parse(c, "embed", "save", long_t, 0, "1");
    class_attr_addattr_parse(c, "embed", "style", symbol_t, 0, "onoff");
    class_attr_addattr_parse(
        c, "embed", "label", symbol_t, 0,
        (std::string("\"") + zub::str_tr("Save Preset in Patcher") + "\"").c_str());
    class_attr_addattr_parse(c, "embed", "category", symbol_t, 0,
                             (std::string("\"") + zub::str_tr("Behavior") + "\"").c_str());
    class_attr_addattr_parse(c, "embed", "basic", long_t, 0, "1");
    class_attr_addattr_parse(c, "embed", "default", long_t, 0, "1");
  }
  if (void* a = attr_offset_new("bubblesize", gensym("long"), 0, nullptr,
                                zub::to_method(&preset_bubblesize_set),
                                long(offsetof(t_jpreset, bubblesize)))) {
    class_addattr(c, a);
    class_attr_addattr_parse(c, "bubblesize", "save", long_t, 0, "1");
    class_attr_addattr_parse(c, "bubblesize", "paint", long_t, 0, "1");
    class_attr_addattr_parse(c, "bubblesize", "label", symbol_t, 0,
                             (std::string("\"") + zub::str_tr("Slot Size") + "\"").c_str());
    class_attr_addattr_parse(c, "bubblesize", "category", symbol_t, 0,
                             (std::string("\"") + zub::str_tr("Appearance") + "\"").c_str());
    // The same size is set in jpreset_new and written by preset_stdargs; a new default has to be
    // changed in all three places.
    class_attr_addattr_parse(c, "bubblesize", "default", long_t, 0, "8");
  }
  preset_colour_attr(c, "bgcolor", offsetof(t_jpreset, bgcolor), "Background Color",
                     ".94 .94 .94 1.", "bgcolor", true);
  preset_colour_attr(c, "textcolor", offsetof(t_jpreset, textcolor), "Text Color", ".5 .5 .5 1.",
                     "textcolor", false);
  preset_colour_attr(c, "stored1", offsetof(t_jpreset, stored1), "Stored Color",
                     ".412 .412 .412 1.", "accentcolor", false);
  preset_colour_attr(c, "active1", offsetof(t_jpreset, active1), "Active Color", ".79 .83 1. 1.",
                     "color", false);
  preset_colour_attr(c, "emptycolor", offsetof(t_jpreset, emptycolor), "Empty Color",
                     ".83 .83 .83 1.", "elementcolor", false);
  if (void* a = attribute_new("pattrstorage", symbol_t, 0, zub::to_method(&preset_pattrstorage_get),
                              zub::to_method(&preset_pattrstorage_set))) {
    class_addattr(c, a);
    class_attr_addattr_parse(c, "pattrstorage", "label", symbol_t, 0,
                             (std::string("\"") + zub::str_tr("Pattrstorage") + "\"").c_str());
  }
  // Only the box dictionary sets it, never a message.
  if (void* a =
          attribute_new("preset_data", gensym("atom"), ATTRFLAG_USER_NOGET | ATTRFLAG_USER_NOSET,
                        nullptr, zub::to_method(&preset_presetdata_set))) {
    class_addattr(c, a);
    class_attr_addattr_parse(c, "preset_data", "invisible", long_t, 0, "1");
  }
  for (const char* name : {"active2", "bordercolor", "circlecolor", "clicked1", "clicked2",
                           "margin", "showtrack", "spacing", "stored2"}) {
    if (void* a =
            attribute_new(name, gensym("atom"), 0, nullptr, zub::to_method(&preset_ignore_set))) {
      class_addattr(c, a);
      class_attr_addattr_parse(c, name, "invisible", long_t, 0, "1");
    }
  }
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 40.");
  class_register(gensym("box"), c);
  // Set last, so jpreset_new makes no box before the class is complete and registered.
  g_preset_class = c;
  fileformat_add(gensym(".zubpresets"), gensym("JSON"), 0, gensym("Preset File"), gensym(""));
  zub::patcher::vpreset_initclass();
}

// Called by objects from their "preset" method to write a message, formatted as
// binbuf_valistinsert reads it. Without a running collection the call does nothing. The lock is
// recursive, so the thread that collects passes; another thread waits until that collection is
// over.
void preset_store(const char* fmt, ...) {
  if (!fmt) return;
  std::lock_guard<std::recursive_mutex> hold(preset_collect_lock());
  binbuf* b = preset_collecting();
  if (!b) return;
  va_list args;
  va_start(args, fmt);
  binbuf_valistinsert(b, fmt, args);
  va_end(args);
}

namespace {

// Writes object, class name, selector and number, the layout jpreset_convertatoms expects. These
// four atoms become an entry of count 5, and a recall sends the selector with the one number, cut
// to 32 bits here.
void preset_append_message(object* obj, symbol* sel, long n) {
  if (!obj) return;
  std::lock_guard<std::recursive_mutex> hold(preset_collect_lock());
  binbuf* b = preset_collecting();
  if (!b) return;
  atom a[4] = {zub::obj_atom(obj), zub::sym_atom(object_classname(obj)), zub::sym_atom(sel),
               zub::long_atom(int32_t(n))};
  binbuf_insert(b, nullptr, 4, a);
}

}  // namespace

// A recall sends the object "set" with the number.
void preset_set(object* obj, long n) {
  preset_append_message(obj, preset_syms().set, n);
}

// A recall sends the object "int" with the number, as if it had arrived at its inlet.
void preset_int(object* obj, long n) {
  preset_append_message(obj, preset_syms().int_, n);
}
