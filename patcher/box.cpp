#include "patcher/box.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callmethod.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/system/critical.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxattr.h"
#include "patcher/boxdict.h"
#include "patcher/patcher.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/boxmessages.h"
#include "patcher/boxtext.h"
#include "patcher/internal.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "patcher/textfield.h"

using namespace zub::patcher;

namespace {

std::atomic<long> s_jbox_instances{0};
std::atomic<long> s_jbox_bytecount{0};

void publish_counts() {
  auto publish = zub::hook(&zub::AppServices::zubdebug_setformat);
  static symbol* const s_instances = gensym("jbox_instances");
  static symbol* const s_bytes = gensym("jbox_bytecount");
  publish(s_instances, "l", s_jbox_instances.load());
  if (zub::hook(&zub::AppServices::debug_enabled)()) publish(s_bytes, "l", s_jbox_bytecount.load());
}

bool debug_on() { return zub::hook(&zub::AppServices::debug_enabled)(); }

size_t instance_size(t_jbox* b) {
  zubclass* c = object_class(b);
  return c ? c->size : sizeof(t_jbox);
}

// The keys jbox_new asks the box dictionary for.
enum BoxKey : uint8_t {
  kP, kText, kTextfield, kZubclass, kPatchingRect, kRect, kPatchingPosition, kPresentation,
  kPresentationRect, kPresentationPosition, kHint, kHidden, kFontname, kFontface, kFontsize,
  kColor, kVarname, kId, kBackground, kIgnoreclick, kBoxalpha, kAnnotation, kHinttrack,
  kPrototypename, kOrderbefore, kOrderfront, kFixwidth, kLinecount, kPresentationLinecount,
  kNextfocus, kPrevfocus, kInstanceAttributes, kFrozenBoxAttributes, kSavedAttributeAttributes,
  kTextjustification, kTextcolor, kJspainterfile, kBoxKeyCount
};
static_assert(kBoxKeyCount <= 64, "one bit per key");

// A bit per key of a run of keys applied in turn, which must be listed in their enum order: the
// run is then applied by walking the bits of the keys present, lowest first.
consteval uint64_t key_run(std::initializer_list<BoxKey> keys) {
  uint64_t bits = 0;
  int last = -1;
  for (BoxKey key : keys) {
    if (int(key) <= last) throw "the keys of a run are listed in their enum order";
    last = key;
    bits |= uint64_t(1) << key;
  }
  return bits;
}

// The symbols of the keys, and the key a symbol is: made once, read by every box made after.
class BoxKeys {
 public:
  static const BoxKeys& get() {
    static const BoxKeys keys;
    return keys;
  }
  symbol* sym(BoxKey key) const { return syms_[key]; }
  // The key a symbol is, or -1 for one no box asks for.
  int key_of(const symbol* s) const {
    for (uint32_t at = slot_of(s);; at = (at + 1) & (kSlots - 1)) {
      const uint8_t k = slots_[at];
      if (!k) return -1;
      if (syms_[k - 1] == s) return k - 1;
    }
  }

 private:
  BoxKeys() {
    const Syms& k = syms();
    symbol* const all[kBoxKeyCount] = {
        k.P, k.text, k.textfield, k.zubclass, k.patching_rect, k.rect, k.patching_position,
        k.presentation, k.presentation_rect, k.presentation_position, k.hint, k.hidden,
        k.fontname, k.fontface, k.fontsize, k.color, k.varname, k.id, k.background,
        k.ignoreclick, k.boxalpha, k.annotation, k.hinttrack, k.prototypename, k.orderbefore,
        k.orderfront, k.fixwidth, k.linecount, k.presentation_linecount, k.nextfocus,
        k.prevfocus, gensym("instance_attributes"), gensym("frozen_box_attributes"),
        gensym("saved_attribute_attributes"), k.textjustification, k.textcolor,
        k.jspainterfile};
    for (int i = 0; i < kBoxKeyCount; ++i) {
      syms_[i] = all[i];
      uint32_t at = slot_of(all[i]);
      while (slots_[at]) at = (at + 1) & (kSlots - 1);
      slots_[at] = uint8_t(i + 1);
    }
  }
  static uint32_t slot_of(const symbol* s) {
    return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(s)) * 0x9E3779B97F4A7C15ull) >> 57);
  }
  static constexpr uint32_t kSlots = 128;  // a power of two, over three times the keys
  symbol* syms_[kBoxKeyCount];
  uint8_t slots_[kSlots] = {};
};

// The box dictionary read at once: each key a box asks for, with a copy of its value, and of
// the atoms of an array value; the other keys are passed over. Each key is found by its place
// among the keys asked for, once, during the walk, instead of looking it up again for every
// question (most of the thirty or so asked for are absent from a saved box). The copies keep
// every value as it was at the walk, whatever a setter does meanwhile. Values the keyed getters
// would change (string objects, which they turn into symbols for good, unless only their text is
// asked for) and long arrays are read with the keyed getters, as before.
class BoxRead {
 public:
  void read(dictionary* d) {
    d_ = d;
    present_ = 0;
    used_ = 0;
    // The entries are read straight from the store under one lock (a walk would take and drop
    // it around each key), without a list of them made and freed per box: taking them in
    // changes nothing in the dictionary.
    if (d) {
      const BoxKeys& keys = BoxKeys::get();
      zub::DictionaryLock lock(d);
      for (int32_t i = 0; i < d->used; ++i) {
        const symbol* key = d->items[i].key;
        if (!key) continue;
        const int at = keys.key_of(key);
        // The first entry of a key is the one its keyed getters find.
        if (at >= 0 && !has(BoxKey(at))) add(BoxKey(at), zub::dictionary_item_value(d->items[i]));
      }
    }
  }
  bool has(BoxKey key) const { return (present_ >> key) & 1; }
  // A bit per key the dictionary has.
  uint64_t present() const { return present_; }
  symbol* sym(BoxKey key) const { return BoxKeys::get().sym(key); }

  // The atoms of a key, as dictionary_getatoms answers them.
  bool atoms(BoxKey key, long* ac, atom** av) {
    if (!has(key)) return false;
    const Entry& e = entries_[key];
    if (e.count < 0) return dictionary_getatoms(d_, sym(key), ac, av) == ERR_NONE;
    *ac = e.count;
    *av = e.null_atoms ? nullptr : pool_ + e.first;
    return true;
  }

  // The object of a key, as dictionary_getobject answers it.
  bool object_of(BoxKey key, object** out) {
    *out = nullptr;
    if (!has(key)) return false;
    const Entry& e = entries_[key];
    if (e.count < 0) return dictionary_getobject(d_, sym(key), out) == ERR_NONE;
    if (e.value.type != ATYPE_OBJECT) return false;
    *out = e.value.value.w_obj;
    return true;
  }

  // The symbol of a key, as dictionary_getsym answers it (the empty symbol for a missing key or
  // another kind of value).
  bool sym_of(BoxKey key, symbol** out) {
    *out = syms().empty;
    if (!has(key)) return false;
    const Entry& e = entries_[key];
    if (e.count < 0) return dictionary_getsym(d_, sym(key), out) == ERR_NONE;
    if (e.value.type != ATYPE_SYMBOL) return false;
    if (e.value.value.w_sym) *out = e.value.value.w_sym;
    return true;
  }

  // The text of a key whose value is a string object, as dictionary_getstring answers it; false
  // for any other key, which the keyed getter reads.
  bool string_of(BoxKey key, const char** out) const {
    if (!has(key) || !entries_[key].string) return false;
    const char* t = string_getptr(reinterpret_cast<_string*>(entries_[key].value.value.w_obj));
    *out = t ? t : "";
    return true;
  }

 private:
  struct Entry {
    atom value;
    int32_t first;  // the atoms' place in the pool
    int32_t count;  // -1: read with the keyed getters
    bool null_atoms;
    bool string;  // the value is a string object
  };

  void add(BoxKey key, const atom& value) {
    present_ |= uint64_t(1) << key;
    Entry& e = entries_[key];
    e.value = value;
    e.first = used_;
    e.count = -1;
    e.null_atoms = false;
    e.string = false;
    object* o = value.type == ATYPE_OBJECT ? value.value.w_obj : nullptr;
    zubclass* c = o ? object_class(o) : nullptr;
    if (o && c == zub::atomarray_class()) {
      auto* arr = reinterpret_cast<atomarray*>(o);
      const long n = arr->count;
      if (n > kPool - used_) return;
      for (long i = 0; i < n; ++i)
        if (arr->atoms[i].type == ATYPE_OBJECT && atomisstring(&arr->atoms[i])) return;
      for (long i = 0; i < n; ++i) pool_[used_ + i] = arr->atoms[i];
      e.null_atoms = arr->atoms == nullptr;
      e.count = int32_t(n);
      used_ += int32_t(n);
      return;
    }
    if (o && c == zub::string_class()) {
      e.string = true;
      return;
    }
    if (used_ >= kPool) return;
    pool_[used_] = value;
    e.count = 1;
    used_ += 1;
  }

  // A saved box's arrays are short: room for them, and the record stays small.
  static constexpr int kPool = 64;
  dictionary* d_ = nullptr;
  uint64_t present_ = 0;  // a bit per key the dictionary has
  int used_ = 0;
  Entry entries_[kBoxKeyCount];
  atom pool_[kPool];
};

// The text of the box dictionary: "text", else the "text" of its "textfield" sub-dictionary.
const char* dictionary_text(dictionary* d, const BoxRead& read) {
  const Syms& k = syms();
  const char* text = nullptr;
  // A string value is read from the walk's copy of it: nothing has written the dictionary since.
  if (read.string_of(kText, &text)) return text;
  if (read.has(kText) && dictionary_getstring(d, k.text, &text) == ERR_NONE) return text;
  object* sub = nullptr;
  if (read.has(kTextfield) && dictionary_getdictionary(d, k.textfield, &sub) == ERR_NONE && sub) {
    if (dictionary_getstring(reinterpret_cast<dictionary*>(sub), k.text, &text) == ERR_NONE)
      return text;
  }
  return nullptr;
}

// The patcher's arguments (its "arguments" attribute), copied into a new block, or none.
long patcher_arguments(t_jpatcher* p, atom** av) {
  *av = nullptr;
  if (!p || !zub::object_own_attr(p, syms().arguments)) return 0;
  long ac = 0;
  if (object_attr_getvalueof(p, syms().arguments, &ac, av) != ERR_NONE) return 0;
  return ac;
}

// Step 9 of jbox_new: "#" arguments in every key but "text"; what changed is kept.
void replace_dictionary_args(t_jbox* b, dictionary* d, long argc, atom* argv) {
  const Syms& k = syms();
  long n = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys_ordered(d, &n, &keys) != ERR_NONE) return;
  dictionary* replaced = nullptr;
  for (long i = 0; i < n; ++i) {
    symbol* key = keys[i];
    if (key == k.text || key == k.replaced_args || key == k.P) continue;
    long oldc = 0;
    atom* oldv = nullptr;
    if (!dictionary_replaceargs(d, key, argc, argv, '#', 0, &oldc, &oldv)) continue;
    if (!replaced) {
      object* existing = nullptr;
      if (dictionary_getdictionary(d, k.replaced_args, &existing) == ERR_NONE && existing) {
        replaced = reinterpret_cast<dictionary*>(existing);
      } else {
        replaced = dictionary_new();
        dictionary_appenddictionary(d, k.replaced_args, reinterpret_cast<object*>(replaced));
      }
    }
    dictionary_appendatoms_flags(replaced, key, oldc, oldv, DICTIONARY_ENTRY_NOFREE);
    if (object_attr_get(b, key)) {
      object_attr_addattr_format(b, key->name, "frozen", k.char_, 0, "c", 1);
      object_attr_addattr_format(b, key->name, "autofrozen", k.char_, 0, "c", 1);
      object_attr_addattr_atoms(b, key->name, "freezevalue", k.atom_, 0, oldc, oldv);
    }
    if (oldv) sysmem_freeptr(oldv);
  }
  dictionary_freekeys(d, n, keys);
}

// Step 10: the box dictionary gains "patching_rect" from its "rect", or from the prototype's
// "rect". A dictionary that is the class prototype itself is not written: the rectangle found is
// applied to the box directly.
// Answers whether the dictionary gained the key.
bool complete_rect(object* b, dictionary* d, zubclass* cls, BoxRead& read) {
  const Syms& k = syms();
  if (!d || read.has(kPatchingRect)) return false;
  dictionary* proto = cls ? dictionary_prototypefromclass(cls) : nullptr;
  long ac = 0;
  atom* av = nullptr;
  bool found = read.atoms(kRect, &ac, &av) && ac > 0;
  if (!found && proto && proto != d)
    found = dictionary_getatoms(proto, k.rect, &ac, &av) == ERR_NONE && ac > 0;
  if (!found) return false;
  if (d == proto) {
    object_attr_setvalueof(b, k.patching_rect, ac, av);
    return false;
  }
  long n = ac;
  atom copy[4];
  for (long i = 0; i < n && i < 4; ++i) copy[i] = av[i];
  dictionary_appendatoms(d, k.patching_rect, n > 4 ? 4 : n, copy);
  return true;
}

// Whether the four values of an entry have a positive width and height.
bool positive_size(BoxRead& read, BoxKey key) {
  long ac = 0;
  atom* av = nullptr;
  if (!read.atoms(key, &ac, &av) || ac < 4) return false;
  return atom_getfloat(&av[2]) > 0 && atom_getfloat(&av[3]) > 0;
}

void box_attr_init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  // The symbols the box code uses are interned here, once.
  for (const char* name : {"ready", "save_frozen_text", "bold_italic", "prevfocus", "nextfocus",
                           "saved_attribute_attributes", "object_clone", "valueof",
                           "attr_attr_save", "connectionaccept", "autofrozen",
                           "textjustification", "stylealias", "isediting"})
    gensym(name);
}

void* jbox_startprogress(t_jbox* b, void* arg) {
  if (b->b_patcher)
    object_method(b->b_patcher, gensym("startprogress"), b, arg);
  return nullptr;
}

void* jbox_stopprogress(t_jbox* b) {
  if (b->b_patcher) object_method(b->b_patcher, gensym("stopprogress"), b);
  return nullptr;
}

void* jbox_dump(t_jbox* b) {
  object* o = jbox_getobject(b);
  post("jbox: varname=[%s] zubclass=[%s] background=[%d]",
       b->b_varname ? b->b_varname->name : "", object_classname(o)->name, int(b->b_background));
  return nullptr;
}

// The box list position of the box and the counts the drawing-order moves need.
struct Order {
  linklist* list = nullptr;
  long pos = -1;
  long count = 0;
  long bgcount = 0;
};

Order order_of(t_jbox* b) {
  Order o;
  if (!b || !b->b_patcher || !b->b_patcher->p_boxes) return o;
  o.list = b->b_patcher->p_boxes;
  long i = 0;
  for (llelem* e = o.list->head; e; e = e->next) {
    auto* box = static_cast<t_jbox*>(e->thing);
    if (!box) continue;
    if (box == b) o.pos = i;
    if (box->b_background) ++o.bgcount;
    ++i;
  }
  o.count = i;
  return o;
}

// Moves the box to the position among the other boxes (0 first), keeping its element.
void move_to(t_jbox* b, const Order& o, long pos) {
  if (pos == o.pos) return;
  // Position counted in the list without the box.
  linklist* list = o.list;
  t_jbox* ref = nullptr;
  long i = 0;
  for (llelem* e = list->head; e; e = e->next) {
    auto* box = static_cast<t_jbox*>(e->thing);
    if (!box || box == b) continue;
    if (i++ == pos) {
      ref = box;
      break;
    }
  }
  if (ref) {
    b->b_elem = linklist_movebeforeobjptr(list, b, ref);
  } else {
    t_jbox* last = nullptr;
    for (llelem* e = list->tail; e; e = e->prev)
      if (e->thing && e->thing != b) {
        last = static_cast<t_jbox*>(e->thing);
        break;
      }
    if (last) b->b_elem = linklist_moveafterobjptr(list, b, last);
  }
}

// While the box list is being walked, a move is made later.
bool defer_if_iterating(t_jbox* b, long (*fn)(t_jbox*)) {
  if (!b->b_patcher || !b->b_patcher->p_boxes) return false;
  if (!linklist_isiterating(b->b_patcher->p_boxes)) return false;
  // The function travels as an object atom; the receiver is the box, so a freed box drops it.
  atom a;
  atom_setobj(&a, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(fn)));
  struct Later {
    static void run(t_jbox* box, symbol*, long argc, atom* argv) {
      if (argc < 1) return;
      auto f = reinterpret_cast<long (*)(t_jbox*)>(
          reinterpret_cast<uintptr_t>(argv[0].value.w_obj));
      f(box);
    }
  };
  defer_low(b, zub::to_method(&Later::run), nullptr, 1, &a);
  return true;
}

void notify_zorder(t_jbox* b) {
  if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, syms().zorder);
}

}  // namespace

namespace zub::patcher {
long jbox_instances() { return s_jbox_instances.load(); }
}  // namespace zub::patcher

// ---------------------------------------------------------------------------------------------
// Construction

void jbox_initclass(zubclass* c, long flags) {
  if (!c) return;
  class_set_ui(c);
  class_obexoffset_set(c, long(offsetof(t_jbox, b_obex)));
  jbox_attr_addclassattrs(c, flags);
  if (flags & JBOX_LEGACYCOLOR) {
    class_addmethod(c, zub::to_method(&jbox_legacycolormessage), "color", ATYPE_GIMME, 0);
    if (void* m = class_getmethod_object(c, gensym("color")))
      object_addattr_format(m, "undocumented", gensym("long"), 0, "l", 1L);
  }
  // Box messages.
  class_addmethod(c, zub::direct_method<&jbox_notify>(), "notify", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_orderafter>(), "orderafter", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_orderbefore>(), "orderbefore", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_orderincrement>(), "orderincrement", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_orderdecrement>(), "orderdecrement", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_bringtofront>(), "bringtofront", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_bringforward>(), "bringforward", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_sendtoback>(), "sendtoback", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_sendbackward>(), "sendbackward", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_canmoveforward>(), "canmoveforward", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_canmovebackward>(), "canmovebackward", ATYPE_CANT,
                  0);
  class_addmethod(c, zub::direct_method<&jbox_dump>(), "boxdump", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_appendtodictionary>(), "appendtodictionary",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_startprogress>(), "startprogress", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_stopprogress>(), "stopprogress", ATYPE_CANT, 0);
  boxio_addmethods(c);
  boxmessages_addmethods(c);
  boxtext_addmethods(c, flags);
  box_attr_init_once();
}

// The fields every pass over a patcher's boxes reads lie within the 48 bytes after the header
// (see records.h): one or two cache lines of each box, wherever its record starts.
static_assert(offsetof(t_jbox, b_patcher) >= sizeof(object) &&
                  offsetof(t_jbox, b_boxstate) < sizeof(object) + 48 &&
                  offsetof(t_jbox, b_elem) < sizeof(object) + 16 &&
                  offsetof(t_jbox, b_patcher) < sizeof(object) + 16,
              "the box's hot fields stay right after its header");

namespace {

// The steps of jbox_new.

// Everything but the header and the obex field starts cleared (the two stretches around the
// obex field, wherever the record keeps it).
void clear_record(t_jbox* b) {
  constexpr size_t head = sizeof(object);
  constexpr size_t obex = offsetof(t_jbox, b_obex);
  constexpr size_t after_obex = obex + sizeof(b->b_obex);
  static_assert(offsetof(t_jbox, b_ob) == 0 && head <= obex, "the obex field follows the header");
  char* const at = reinterpret_cast<char*>(b);
  std::memset(at + head, 0, obex - head);
  std::memset(at + after_obex, 0, sizeof(t_jbox) - after_obex);
}

// The patcher and the box dictionary of the arguments, the dictionary read into `read`: a
// dictionary class is given its dictionary, which names the patcher; any other box is given
// the patcher, then its dictionary or none (the class prototype then).
t_jpatcher* patcher_and_dictionary(t_jbox* b, zubclass* cls, long argc, atom* argv,
                                   dictionary** d, BoxRead& read) {
  t_jpatcher* p = nullptr;
  *d = nullptr;
  if (cls && (cls->flags & CLASSFLAG_NEWDICTIONARY)) {
    if (argc > 0 && argv) {
      *d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
      if (*d) {
        read.read(*d);
        object* pp = nullptr;
        if (read.object_of(kP, &pp) && pp)
          p = reinterpret_cast<t_jpatcher*>(pp);
        else
          object_error(b, "no patcher in box dictionary constructor");
      }
    }
  } else if (argc > 0 && argv) {
    if (argv[0].type == ATYPE_OBJECT) p = reinterpret_cast<t_jpatcher*>(argv[0].value.w_obj);
    if (argc >= 2 && argv[1].type == ATYPE_OBJECT)
      *d = static_cast<dictionary*>(object_dictionaryarg(1, argv + 1));
    else
      *d = cls ? dictionary_prototypefromclass(cls) : nullptr;
    read.read(*d);
  }
  return p && !is_patcher(p) ? nullptr : p;
}

// The fields the box starts with: its patcher, the flags of its class, its font from the
// patcher (or the program's default font).
void set_fields(t_jbox* b, t_jpatcher* p, zubclass* cls, long flags) {
  const Syms& k = syms();
  b->b_patcher = p;
  b->b_hidden = (p && p->p_hidenewobjects) || g_zub_hidethisobject ? 1 : 0;
  b->b_varname = k.empty;
  b->b_id = k.empty;
  b->b_prototypename = k.empty;
  b->b_drawfirstin = (flags & JBOX_DRAWFIRSTIN) ? 1 : 0;
  b->b_drawframe = (flags & JBOX_NODRAWBOX) ? 0 : 1;
  b->b_drawinlast = (flags & JBOX_DRAWINLAST) ? 1 : 0;
  b->b_nogrow = (flags & JBOX_NOGROW) ? 1 : 0;
  b->b_growy = (flags & JBOX_GROWY) ? 1 : 0;
  b->b_growboth = (flags & JBOX_GROWBOTH) ? 1 : 0;
  b->b_ignoreclick = (flags & JBOX_IGNORELOCKCLICK) ? 1 : 0;
  // The box is being made by its class's new, which holds it (the fields above were just
  // written): the class read before vouches for it still, so it is not checked again.
  b->b_canhilite = (flags & JBOX_HILITE) ? 1
                   : cls ? (zub::object_attr_get_live(b, cls, k.nextfocus) ? 1 : 0)
                         : (object_attr_get(b, k.nextfocus) ? 1 : 0);
  b->b_background = (flags & JBOX_BACKGROUND) ? 1 : 0;
  b->b_mousedragdelta = (flags & JBOX_MOUSEDRAGDELTA) ? 1 : 0;
  b->b_paintoptionA = (flags & JBOX_DRAWIOLOCKED) ? 1 : 0;
  b->b_paintoptionB = (flags & JBOX_DRAWBACKGROUND) ? 1 : 0;
  b->b_useimagebuffer = 1;
  b->b_color = t_jrgba{1, 1, 1, 1};
  if (p) {
    b->b_fontname = p->p_fontname;
    b->b_fontsize = p->p_fontsize;
    b->b_fontface = uint8_t(p->p_fontface);
    b->b_textjustification = p->p_textjustification;
  } else {
    b->b_fontname = zub::hook(&zub::patcher::ShellServices::defaultfontname)();
    b->b_fontsize = zub::hook(&zub::patcher::ShellServices::defaultfontsize)();
  }
  if (flags & JBOX_BINBUF) b->b_boxatoms = atombuf_new(0, nullptr);
  b->b_boxstate = JBOX_STATE_CONSTRUCTING;
}

// The text the box had before its "#" arguments were replaced, kept as its invisible
// "frozen_text" attribute (a string).
void keep_frozen_text(t_jbox* b, atombuf* before, long options) {
  const Syms& k = syms();
  long flen = 0;
  char** h = sysmem_newhandle(0);
  if (h && atombuf_totext_flags(before, h, &flen, options) == 0) {
    std::string s(*h ? *h : "", size_t(flen));
    object* str = reinterpret_cast<object*>(string_new(s.c_str()));
    if (str) {
      void* attr = attribute_new("frozen_text", k.object_, 0, nullptr, nullptr);
      if (attr && object_addattr(b, attr) == ERR_NONE) {
        object_attr_setobj(b, k.frozen_text, str);
        object_attr_setinvisible(b, k.frozen_text, 1);
      } else {
        object_free(str);
        if (attr) object_free(attr);
      }
    }
  }
  if (h) sysmem_freehandle(h);
}

// The box's text read into its atoms, with the patcher's "#" arguments replaced (the text as
// it was is kept when they changed it).
void read_text(t_jbox* b, const char* text, BoxRead& read, long nargs, atom* args) {
  const Syms& k = syms();
  symbol* cname = nullptr;
  long options = 0;
  if (read.sym_of(kZubclass, &cname) && cname == k.newobj) {
    b->b_objecttextform = 1;
    options = 3;
  }
  // Both lexers only read the text: it is read where the dictionary keeps it, not from a copy
  // made and freed per box.
  size_t len = std::strlen(text);
  char* at = const_cast<char*>(text);
  atombuf_text_flags(&b->b_boxatoms, &at, long(len), options);
  if (nargs > 0) {
    atombuf* before = atombuf_new(b->b_boxatoms->count, b->b_boxatoms->atoms);
    if (atombuf_replacepoundargs(b->b_boxatoms, nargs, args)) keep_frozen_text(b, before, options);
    atombuf_free(before);
  }
}

// Gives box attributes the values of the dictionary's keys. The box holds no object yet (its
// record was cleared), so an attribute can only be the box's own.
struct KeyValues {
  t_jbox* b;
  BoxRead& read;

  // A key's value given to the box attribute of its name.
  __attribute__((always_inline)) void apply(BoxKey key) {
    long ac = 0;
    atom* av = nullptr;
    if (read.atoms(key, &ac, &av)) object_attr_setvalueof(b, read.sym(key), ac, av);
  }
  // The keys of a run (key_run) in their order, each that the dictionary has; most are absent
  // from a saved box and are not visited.
  __attribute__((always_inline)) void apply_run(uint64_t run) {
    for (uint64_t m = read.present() & run; m; m &= m - 1) apply(BoxKey(__builtin_ctzll(m)));
  }
};

// "#" arguments in the other keys, the rectangles completed, then the first attributes.
// Setting a box attribute leaves the dictionary's keys as they are: what was read stays good
// unless the steps before it wrote.
void apply_first_attributes(t_jbox* b, dictionary* d, zubclass* cls, KeyValues& kv, long nargs,
                            atom* args) {
  bool changed = false;
  if (nargs > 0) {
    replace_dictionary_args(b, d, nargs, args);
    changed = true;
  }
  if (complete_rect(reinterpret_cast<object*>(b), d, cls, kv.read)) changed = true;
  if (changed) kv.read.read(d);
  kv.apply_run(key_run({kPatchingRect, kPatchingPosition, kPresentation}));
  if (positive_size(kv.read, kPresentationRect)) kv.apply(kPresentationRect);
  kv.apply_run(key_run({kPresentationPosition, kHint, kHidden, kFontname, kFontface, kFontsize,
                        kColor, kVarname}));
}

// What the dictionary says of the box's id, its place and its text layout.
struct Placement {
  symbol* id = nullptr;
  t_jbox* orderbefore = nullptr;
  long orderfront = 0;
  long fixwidth = 0;
  long linecount = 1;
  long plinecount = 1;
};

// The id and the entries that follow it; the attributes among them are applied.
Placement read_placement(t_jbox* b, t_jpatcher* p, dictionary* d, KeyValues& kv) {
  const Syms& k = syms();
  BoxRead& read = kv.read;
  Placement at;
  if (!read.sym_of(kId, &at.id) || at.id == k.empty) at.id = nullptr;
  kv.apply_run(key_run({kBackground, kIgnoreclick, kBoxalpha, kAnnotation, kHinttrack}));
  symbol* proto_name = nullptr;
  if (read.sym_of(kPrototypename, &proto_name) && proto_name) b->b_prototypename = proto_name;
  symbol* before = nullptr;
  if (p && read.sym_of(kOrderbefore, &before) && before != k.empty)
    at.orderbefore = jpatcher_getboxfromid(p, before);
  if (read.has(kOrderfront)) dictionary_getdeflong(d, k.orderfront, &at.orderfront, 0);
  if (read.has(kFixwidth)) dictionary_getdeflong(d, k.fixwidth, &at.fixwidth, 0);
  if (read.has(kLinecount)) dictionary_getdeflong(d, k.linecount, &at.linecount, 1);
  if (read.has(kPresentationLinecount))
    dictionary_getdeflong(d, k.presentation_linecount, &at.plinecount, 1);
  kv.apply(kNextfocus);
  kv.apply(kPrevfocus);
  return at;
}

// The id: the dictionary's when free in the patcher, else a new one, with the change recorded.
void set_id(t_jbox* b, t_jpatcher* p, symbol* id) {
  if (id && !jpatcher_getboxfromid(p, id)) {
    b->b_id = id;
  } else {
    b->b_id = jpatcher_newobjid(p);
    if (id) jpatcher_appendnamechange(p, id, b->b_id);
  }
}

// The text field of a box class that has one, given the box's text.
void make_textfield(t_jbox* b, dictionary* d, const char* text, KeyValues& kv) {
  const Syms& k = syms();
  atom self;
  atom_setobj(&self, b);
  b->b_textfield = static_cast<object*>(object_new_typed(k.nobox, k.textfield, 1, &self));
  if (b->b_textfield && d) {
    if (!kv.read.has(kTextjustification)) jbox_settextjustification(b, b->b_textjustification);
    if (b->b_boxatoms && b->b_boxatoms->count > 0) {
      zub::patcher::jbox_updatetextfield_from(b, text);
    } else if (text && *text) {
      object_method(b->b_textfield, gensym("settext"), const_cast<char*>(text));
    }
    kv.apply(kTextcolor);
  }
}

// Into the patcher, in its place.
void place(t_jbox* b, t_jpatcher* p, const Placement& at) {
  jpatcher_linkbox(p, b);
  if (at.orderbefore && at.orderbefore != b)
    jbox_orderbefore(b, at.orderbefore);
  else if (at.orderfront)
    jbox_bringtofront(b);
}

// Every box but the text boxes (object, message, comment) is registered under a unique name.
void register_box(t_jbox* b, zubclass* cls) {
  const Syms& k = syms();
  symbol* cname = cls ? cls->name : k.empty;
  if (cname == k.newobj || cname == k.message || cname == k.comment) return;
  if (cls && (cls->flags & CLASSFLAG_NEWDICTIONARY))
    zub::object_register_selfattach(k.box, symbol_unique(), b);
  else
    object_register(k.box, symbol_unique(), b);
}

}  // namespace

long jbox_new(t_jbox* b, long flags, long argc, atom* argv) {
  if (!b) return 0;
  const Syms& k = syms();
  // The newest-object cell is restored at the end.
  void** newest_cell = static_cast<void**>(k.g_zub_newest->thing);
  void* newest = newest_cell ? *newest_cell : nullptr;

  clear_record(b);
  zubclass* cls = object_class(b);
  dictionary* d = nullptr;
  BoxRead read;
  t_jpatcher* p = patcher_and_dictionary(b, cls, argc, argv, &d, read);

  // The box is its own "#B". Its record slot is simply written: storing it replaces whatever
  // was there, so there is nothing to take out first.
  object_obex_store(b, k.B, b);
  set_fields(b, p, cls, flags);

  // Arguments and text.
  atom* args = nullptr;
  long nargs = 0;
  const char* text = nullptr;
  if (d) {
    nargs = patcher_arguments(p, &args);
    text = dictionary_text(d, read);
  }
  if (text && b->b_boxatoms) read_text(b, text, read, nargs, args);

  zub::hook(&zub::patcher::StyleServices::object_style_init)(reinterpret_cast<object*>(b));

  KeyValues kv{b, read};
  Placement at;
  if (d) {
    apply_first_attributes(b, d, cls, kv, nargs, args);
    at = read_placement(b, p, d, kv);
  }
  // What the text layout was saved with (kept in the record; the attribute is the class's).
  b->b_boxtextinfo[0] = at.fixwidth;
  b->b_boxtextinfo[1] = at.linecount;
  b->b_boxtextinfo[2] = at.plinecount;
  if (p) set_id(b, p, at.id);

  // Instance attributes, frozen attributes, cached attribute attributes.
  if (d && (read.has(kInstanceAttributes) || read.has(kFrozenBoxAttributes) ||
            read.has(kSavedAttributeAttributes)))
    jbox_dictionary_restoreattrs(b, d);
  // The saved settings of a patcher view shown in the box wait for the box to be ready.
  if (d) zub::hook(&zub::patcher::ViewServices::boxview_cacheattributes)(b, d);
  if (flags & JBOX_TEXTFIELD) make_textfield(b, d, text, kv);
  if (d) kv.apply(kJspainterfile);  // a painter file
  if (p) place(b, p, at);
  register_box(b, cls);

  if (newest_cell) *newest_cell = newest;
  if (args) sysmem_freeptr(args);
  s_jbox_instances.fetch_add(1);
  if (debug_on()) s_jbox_bytecount.fetch_add(long(instance_size(b)));
  publish_counts();
  return 0;
}

void jbox_ready(t_jbox* b) {
  if (!b) return;
  const Syms& k = syms();
  jbox_applypendingattrs(b);
  jbox_io(b);
  if (b->b_textfield) zub::patcher::textfield_setchar(b->b_textfield, k.ready, 1);
  object_obex_autostimulate_set(b, 1);
  zub::hook(&zub::patcher::ViewServices::boxview_restoreattributes)(b);
  if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, k.newobject);
  k.g_zub_newest_box->thing = b;
  b->b_boxstate |= JBOX_STATE_READY;
}

void jbox_free(t_jbox* b) {
  if (!b) return;
  const Syms& k = syms();
  if (b->b_patcher) {
    if (!b->b_freenotified) {
      b->b_freenotified = 1;
      jpatcher_boxnotify(b->b_patcher, b, k.free);
    }
    jpatcher_unlinkbox(b->b_patcher, b);
  }
  // The lists of a held object are the object's own: they go with it, not with the box.
  if (b->b_object) {
    b->b_ob.inlets = nullptr;
    b->b_ob.outlets = nullptr;
  }
  if (k.g_zub_newest_box->thing == b) k.g_zub_newest_box->thing = nullptr;
  if (zub::object_own_attr(b, k.frozen_text)) {
    object* str = static_cast<object*>(object_attr_getobj(b, k.frozen_text));
    object_attr_setobj(b, k.frozen_text, nullptr);
    if (str) object_free(str);
  }
  if (b->b_textfield) {
    object* tf = b->b_textfield;
    b->b_textfield = nullptr;
    object_free(tf);
  }
  if (b->b_pendingmeasure) {
    sysmem_freeptr(b->b_pendingmeasure);
    b->b_pendingmeasure = nullptr;
  }
  if (b->b_boxatoms) {
    atombuf_free(b->b_boxatoms);
    b->b_boxatoms = nullptr;
  }
  if (b->b_annotation) {
    sysmem_freeptr(b->b_annotation);
    b->b_annotation = nullptr;
  }
  if (b->b_hint) {
    sysmem_freeptr(b->b_hint);
    b->b_hint = nullptr;
  }
  if (b->b_links) {
    // An object freed between "dynlet_begin" and "dynlet_end" leaves the critical region.
    while (b->b_links->dynlet_depth > 0) {
      --b->b_links->dynlet_depth;
      critical_exit(0);
    }
    delete b->b_links;
    b->b_links = nullptr;
  }
  s_jbox_instances.fetch_sub(1);
  if (debug_on()) s_jbox_bytecount.fetch_sub(long(instance_size(b)));
  publish_counts();
}

// ---------------------------------------------------------------------------------------------
// Accessors

object* jbox_getobject(t_jbox* b) {
  if (!b) return nullptr;
  return b->b_object ? b->b_object : reinterpret_cast<object*>(b);
}

// The accessors that read the record answer nothing for what is not a live box (a freed box,
// another kind of object), instead of reading memory that is not a box record.
int8_t jbox_get_bogus(t_jbox* b) { return is_box(b) ? int8_t(b->b_bogus) : 0; }
t_jpatcher* jbox_get_patcher(t_jbox* b) { return is_box(b) ? b->b_patcher : nullptr; }
object* jbox_get_object(t_jbox* b) { return is_box(b) ? b->b_object : nullptr; }
symbol* jbox_get_varname(t_jbox* b) { return is_box(b) ? b->b_varname : nullptr; }
symbol* jbox_get_id(t_jbox* b) { return is_box(b) ? b->b_id : nullptr; }
object* jbox_get_textfield(t_jbox* b) { return is_box(b) ? b->b_textfield : nullptr; }
long jbox_get_presentation(t_jbox* b) { return is_box(b) ? b->b_presentation : 0; }
long jbox_get_hidden(t_jbox* b) { return is_box(b) ? b->b_hidden : 0; }

object* jbox_get_nextobject(t_jbox* b) {
  if (!is_box(b) || !b->b_elem) return nullptr;
  for (llelem* e = b->b_elem->next; e; e = e->next)
    if (e->thing) return static_cast<object*>(e->thing);
  return nullptr;
}

object* jbox_get_prevobject(t_jbox* b) {
  if (!is_box(b) || !b->b_elem) return nullptr;
  for (llelem* e = b->b_elem->prev; e; e = e->prev)
    if (e->thing) return static_cast<object*>(e->thing);
  return nullptr;
}

namespace {
char* copy_text(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* c = static_cast<char*>(sysmem_newptr(n + 1));
  if (c) std::memcpy(c, text, n + 1);
  return c;
}
}  // namespace

void jbox_set_hintstring(t_jbox* b, const char* text) {
  if (!b) return;
  char* old = b->b_hint;
  b->b_hint = text && *text ? copy_text(text) : nullptr;
  if (old) sysmem_freeptr(old);
}

const char* jbox_get_hintstring(t_jbox* b) {
  return is_box(b) && b->b_hint ? b->b_hint : "";
}

void jbox_set_annotation(t_jbox* b, const char* text) {
  if (!b) return;
  char* old = b->b_annotation;
  b->b_annotation = text && *text ? copy_text(text) : nullptr;
  if (old) sysmem_freeptr(old);
}

const char* jbox_get_annotation(t_jbox* b) {
  return is_box(b) && b->b_annotation ? b->b_annotation : "";
}
void jbox_set_hinttrack(t_jbox* b, long on) {
  if (b) b->b_hinttrack = on ? 1 : 0;
}

t_jbox* jpatcher_getjboxfromobj(t_jpatcher*, object* obj) {
  if (!obj || !zub::object_valid(obj)) return nullptr;
  if (mobex* m = zub::object_mobex(obj)) return reinterpret_cast<t_jbox*>(m->box);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Redraw

void jbox_redraw_imp(t_jbox* b, long kind) {
  if (!b) return;
  __atomic_store_n(&b->b_redrawkind, uint8_t(kind), __ATOMIC_RELAXED);
  t_jpatcher* p = b->b_patcher;
  if (p && p->p_redrawqelem && jpatcher_hasvisibleview(p)) sysqelem_set(p->p_redrawqelem);
}

void jbox_redraw(t_jbox* b) { jbox_redraw_imp(b, 2); }
void jbox_redrawcontents(t_jbox* b) { jbox_redraw_imp(b, 1); }

void jbox_redrawifpeer(t_jbox* other, t_jbox* b) {
  if (other && other != b && object_class(other) == object_class(b)) jbox_redraw(other);
}

void jbox_redrawpeers(t_jbox* b) {
  if (!b || !b->b_patcher || b->b_patcher->p_beingfreed || !b->b_patcher->p_boxes) return;
  for (llelem* e = b->b_patcher->p_boxes->head; e; e = e->next)
    if (e->thing) jbox_redrawifpeer(static_cast<t_jbox*>(e->thing), b);
}

long jpatcher_hasvisibleview(t_jpatcher* p) {
  // A top-level patcher, the usual case of every redraw asked for, needs none of the names.
  for (int guard = 0; p && p->p_box && guard < 256; ++guard) {
    if (object_classname(p->p_box) != syms().bpatcher) break;
    t_jpatcher* up = reinterpret_cast<t_jbox*>(p->p_box)->b_patcher;
    if (!up) break;
    p = up;
  }
  if (!p) return 0;
  if (p->p_visviews > 0) {
    if (!p->p_views || linklist_getsize(p->p_views) == 0)
      error("patcher visviews positive, but no views");
    return 1;
  }
  if (p->p_visviews < 0) error("patcher visviews negative");
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing order

long jbox_bringtofront(t_jbox* b) {
  if (!b) return -1;
  if (defer_if_iterating(b, &jbox_bringtofront)) return 0;
  // A foreground box goes to the tail: no count of the list is needed.
  linklist* boxes = b->b_patcher ? b->b_patcher->p_boxes : nullptr;
  if (!b->b_background && boxes && b->b_elem && b->b_elem->thing == b) {
    if (boxes->tail != b->b_elem) {
      zub::ListGuard guard(boxes);
      zub::linklist_move_locked(boxes, b->b_elem, boxes->tail, true);
    }
    notify_zorder(b);
    return 0;
  }
  Order o = order_of(b);
  if (o.pos < 0) return -1;
  move_to(b, o, b->b_background ? o.bgcount - 1 : o.count - 1);
  notify_zorder(b);
  return 0;
}

long jbox_sendtoback(t_jbox* b) {
  if (!b) return -1;
  if (defer_if_iterating(b, &jbox_sendtoback)) return 0;
  Order o = order_of(b);
  if (o.pos < 0) return -1;
  move_to(b, o, b->b_background ? 0 : o.bgcount);
  notify_zorder(b);
  return 0;
}

long jbox_bringforward(t_jbox* b) {
  if (!b) return -1;
  if (defer_if_iterating(b, &jbox_bringforward)) return 0;
  Order o = order_of(b);
  if (o.pos < 0) return -1;
  long limit = (b->b_background ? o.bgcount : o.count) - 1;
  if (o.pos < limit) move_to(b, o, o.pos + 1);
  notify_zorder(b);
  return 0;
}

long jbox_sendbackward(t_jbox* b) {
  if (!b) return -1;
  if (defer_if_iterating(b, &jbox_sendbackward)) return 0;
  Order o = order_of(b);
  if (o.pos < 1) return -1;
  if (b->b_background || o.pos > o.bgcount) move_to(b, o, o.pos - 1);
  notify_zorder(b);
  return 0;
}

long jbox_canmoveforward(t_jbox* b) {
  Order o = order_of(b);
  if (o.pos < 0) return 0;
  return o.pos < (b->b_background ? o.bgcount : o.count) - 1 ? 1 : 0;
}

long jbox_canmovebackward(t_jbox* b) {
  Order o = order_of(b);
  if (o.pos < 1) return 0;
  return (b->b_background || o.pos > o.bgcount) ? 1 : 0;
}

long jbox_orderafter(t_jbox* b, t_jbox* other) {
  if (!b) return -1;
  if (!other) return jbox_sendtoback(b);
  if (other->b_patcher != b->b_patcher || !b->b_patcher) return -1;
  linklist* list = b->b_patcher->p_boxes;
  if (linklist_isiterating(list)) {
    atom a;
    atom_setobj(&a, other);
    struct Later {
      static void run(t_jbox* box, symbol*, long argc, atom* argv) {
        if (argc > 0 && zub::object_valid(argv[0].value.w_obj))
          jbox_orderafter(box, reinterpret_cast<t_jbox*>(argv[0].value.w_obj));
      }
    };
    defer_low(b, zub::to_method(&Later::run), nullptr, 1, &a);
    return 0;
  }
  if (other == b) return 0;
  llelem* e = linklist_moveafterobjptr(list, b, other);
  if (!e) return -1;
  b->b_elem = e;
  notify_zorder(b);
  return 0;
}

long jbox_orderbefore(t_jbox* b, t_jbox* other) {
  if (!b) return -1;
  if (!other) return jbox_bringtofront(b);
  if (other->b_patcher != b->b_patcher || !b->b_patcher) return -1;
  linklist* list = b->b_patcher->p_boxes;
  if (linklist_isiterating(list)) {
    atom a;
    atom_setobj(&a, other);
    struct Later {
      static void run(t_jbox* box, symbol*, long argc, atom* argv) {
        if (argc > 0 && zub::object_valid(argv[0].value.w_obj))
          jbox_orderbefore(box, reinterpret_cast<t_jbox*>(argv[0].value.w_obj));
      }
    };
    defer_low(b, zub::to_method(&Later::run), nullptr, 1, &a);
    return 0;
  }
  if (other == b) return 0;
  // Both boxes know their elements: the move needs no search of the list.
  if (b->b_elem && b->b_elem->thing == b && other->b_elem && other->b_elem->thing == other) {
    {
      zub::ListGuard guard(list);
      zub::linklist_move_locked(list, b->b_elem, other->b_elem, false);
    }
    // Told with the list free: a view that hears it may change the list (free a box).
    notify_zorder(b);
    return 0;
  }
  llelem* e = linklist_movebeforeobjptr(list, b, other);
  if (!e) return -1;
  b->b_elem = e;
  notify_zorder(b);
  return 0;
}

long jbox_orderincrement(t_jbox* b) {
  auto* next = reinterpret_cast<t_jbox*>(jbox_get_nextobject(b));
  if (!next) return -1;
  return jbox_orderafter(b, next);
}

long jbox_orderdecrement(t_jbox* b) {
  auto* prev = reinterpret_cast<t_jbox*>(jbox_get_prevobject(b));
  if (!prev) return -1;
  return jbox_orderbefore(b, prev);
}

// ---------------------------------------------------------------------------------------------
// Notifications

namespace {

// Whether a change of the box's attribute `name` repaints the box (the attribute's "paint").
// Every box of a document announces its style as it is made, so the answer is kept for the last
// few attributes asked while no attribute changes: an attribute's attributes store their values
// and move the attribute generation on when written, replaced or given a getter. An answer that a
// getter of another kind worked out is never kept.
bool attr_paints(t_jbox* b, symbol* name) {
  void* attr = object_attr_get(b, name);
  if (!attr) return false;
  thread_local zub::AttrAnswers kept;
  const Syms& k = syms();
  const uint64_t now = zub::attr_generation();
  bool on = false;
  if (kept.find(attr, now, &on)) return on;
  on = object_attr_getlong(attr, k.paint) != 0;
  void* paint = object_attr_get(attr, k.paint);
  if (paint && zub::attr_getter(paint) == zub::to_method(&attribute_method_get))
    kept.keep(attr, now, on);
  return on;
}

}  // namespace

void jbox_notify(t_jbox* b, symbol*, symbol* msg, void* sender, void* data) {
  if (!b || sender != b) return;
  const Syms& k = syms();
  if (msg == k.attr_modified) {
    symbol* name = data ? attr_getname(static_cast<_attr*>(data)) : nullptr;
    // Every attribute change of a box passes here: the names are looked up once.
    static symbol* const viewvisibility = gensym("viewvisibility");
    static symbol* const locked_bgcolor = gensym("locked_bgcolor");
    static symbol* const bgmode = gensym("bgmode");
    static symbol* const border = gensym("border");
    if (name == viewvisibility) {
      if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, gensym("viewvisibilitychanged"));
    } else if (name == locked_bgcolor || name == bgmode) {
      jbox_redraw(b);
      return;
    } else if (name == border) {
      if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, k.inletoutlet);
      jbox_redraw(b);
      return;
    } else if (name == k.textcolor) {
      if (b->b_editactive && b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, b, gensym("textchanged"));
    } else if (name == k.style) {
      jbox_style_changed(b);
    }
    if (name && attr_paints(b, name)) jbox_redraw(b);
    return;
  }
  if (msg == k.free) {
    if (b->b_patcher && !b->b_freenotified) {
      b->b_freenotified = 1;
      jpatcher_boxnotify(b->b_patcher, b, msg);
    }
  } else if (msg == gensym("freecontainedview") || msg == gensym("rebuildcontainedview")) {
    if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, b, msg);
  }
}
