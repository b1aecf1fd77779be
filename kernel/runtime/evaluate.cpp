/*
 * Builds messages from a stream of atoms in one reused slot area and dispatches each to the
 * current receiver. A reader yields copies of the atoms, from packed storage or a plain array;
 * Walker::run splits them at separators, resolves receivers, converts each remaining atom into an
 * Area slot and passes the filled slots to typed dispatch. Since a dispatched method may change or
 * free the buffer being read, the reader is refreshed after each send and before the next atom is
 * taken. The exported functions differ in the reader, argument list and area capacity they set up.
 */
#include "kernel/runtime/evaluate.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

// The first argpad call that fills a list hands out 1001, because it adds one to the value fetched
// here.
std::atomic<uint32_t> g_argpad_counter{1000};

// Only the atom's type counts: a symbol whose text is ";" or "," is ordinary message content.
inline bool is_separator(const atom& a) {
  return a.type == ATYPE_SEMICOLON || a.type == ATYPE_COMMA;
}

inline const char* evaluate_name_of(const symbol* s) {
  return s && s->name ? s->name : "";
}

// Which evaluator runs: their error texts differ.
enum class Evaluator { packed, array };

// The short text of an atom in an error line: the packed evaluator's shows floats as "?", the
// array evaluator's with two decimals. Made here rather than in the process-wide buffers of
// attostr and atom_string, which another thread may be writing.
std::string evaluate_short_text(const atom& a, Evaluator which) {
  char buf[64];
  switch (a.type) {
    case ATYPE_NOTHING:
      return "(end)";
    case ATYPE_LONG:
      std::snprintf(buf, sizeof buf, "%" PRId32, a.value.w_long);
      return buf;
    case ATYPE_FLOAT:
      if (which == Evaluator::packed) return "?";
      std::snprintf(buf, sizeof buf, "%.2f", double(a.value.w_float));
      return buf;
    case ATYPE_SYMBOL:
      return evaluate_name_of(a.value.w_sym);
    case ATYPE_OBJECT: {
      // A null object reads "NULL" for the array evaluator but gives an empty text for the packed
      // one.
      if (!a.value.w_obj && which == Evaluator::array) return "NULL";
      symbol* s = a.value.w_obj ? object_classname(a.value.w_obj) : nullptr;
      return evaluate_name_of(s);
    }
    case ATYPE_SEMICOLON:
      return ";";
    case ATYPE_COMMA:
      return ",";
    case ATYPE_DOLLAR:
      std::snprintf(buf, sizeof buf, "$%" PRId32, a.value.w_long);
      return buf;
    case ATYPE_DOLLSYM:
      return std::string("$") + evaluate_name_of(a.value.w_sym);
    default:
      return "?";
  }
}

// The message area: the caller's, or one that starts small and grows up to its capacity.
class Area {
 public:
  // A given area has its full room from the start, so it never grows and is never freed here. A
  // negative capacity counts as 0, which makes even the first slot unavailable.
  Area(atom* given, long capacity) : cap_(capacity < 0 ? 0 : capacity) {
    if (given) {
      data_ = given;
      room_ = cap_;
    } else {
      data_ = local_;
      room_ = kLocal < cap_ ? kLocal : cap_;
    }
  }
  ~Area() {
    if (data_ != local_ && owned_) sysmem_freeptr(data_);
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  // Slot n, or null when the message does not fit.
  atom* at(long n) {
    if (n >= cap_) return nullptr;
    // A failed allocation looks the same to the caller as a full area: both answer null and end in
    // the overflow alert. Growth moves the atoms, so a slot pointer holds only until the next
    // call.
    if (n >= room_ && !grow(n + 1)) return nullptr;
    return &data_[n];
  }
  atom* data() { return data_; }

 private:
  // Doubles the room, within the capacity: 32 slots become 64, or 40 when cap_ is 40. The cut to
  // cap_ cannot fall below need, because at() has already refused n >= cap_. The old block is
  // released only after the copy, so a failure leaves the atoms converted so far in place.
  bool grow(long need) {
    long room = room_ * 2;
    if (room < need) room = need;
    if (room > cap_) room = cap_;
    auto* p = static_cast<atom*>(sysmem_newptr(size_t(room) * sizeof(atom)));
    if (!p) return false;
    if (room_ > 0) std::memcpy(p, data_, size_t(room_) * sizeof(atom));
    if (data_ != local_ && owned_) sysmem_freeptr(data_);
    data_ = p;
    owned_ = true;
    room_ = room;
    return true;
  }

  static constexpr long kLocal = 32;
  atom local_[kLocal];
  atom* data_;
  long room_;
  long cap_;
  bool owned_ = false;
};

// Walks a message buffer's storage. Positions are a type index and a value offset inside the
// value region, so a buffer whose type region grows while it is evaluated (a method appended to
// it) keeps its place; after each message the buffer is looked at afresh.
class PackedReader {
 public:
  // The generation is taken once, at the start; refresh compares against it to tell whether the
  // address still holds the same buffer.
  explicit PackedReader(binbuf* owner)
      : owner_(owner), gen_(owner ? zub::live_objects().generation(owner) : 0) {
    dead_ = !refresh();
  }
  PackedReader(char** h, long type_size) : h_(h), type_size_(type_size) { dead_ = !refresh(); }

  // Reloads the bounds but leaves t_ and v_ alone, so reading resumes at the same atom. Once it
  // has failed it keeps failing, and next() yields nothing more.
  bool refresh() {
    if (dead_) return false;
    if (owner_) {
      // The identity check must come first: the fields of owner_ may be read only once it is known
      // to be the same live buffer.
      if (!zub::live_objects().is_same(owner_, gen_) || !owner_->storage) return fail();
      h_ = owner_->storage;
      type_size_ = owner_->type_size;
      limit_ = owner_->used_size;
      types_ = owner_->count;
    } else {
      if (!h_ || !zub::live_handles().is_live(h_) || type_size_ <= 0) return fail();
      limit_ = long(sysmem_handlesize(h_));
      // With a bare handle the type region's size stays as the caller gave it; only the handle's
      // total size is read again, and the type count is clipped to it.
      types_ = type_size_ < limit_ ? type_size_ : limit_;
    }
    return true;
  }

  bool next(atom& a) {
    if (dead_ || t_ >= types_ || !*h_) return false;
    const char* b = *h_;
    const uint8_t type = uint8_t(b[t_]);
    const long size = zub::binbuf_valuesize(type);
    // A zero type byte ends the walk, as does a value that would run past the storage: with
    // type_size_ 16 and v_ 8, an 8-byte value needs a limit_ of at least 32.
    if (type == 0 || type_size_ + v_ + size > limit_) return false;
    zub::binbuf_loadvalue(type, b + type_size_ + v_, &a);
    ++t_;
    v_ += size;
    return true;
  }

 private:
  bool fail() {
    dead_ = true;
    return false;
  }

  binbuf* owner_ = nullptr;
  uint64_t gen_ = 0;
  char** h_ = nullptr;
  long type_size_ = 0;
  long limit_ = 0;
  long types_ = 0;
  long t_ = 0;
  long v_ = 0;
  bool dead_ = false;
};

// Reads straight from the caller's array, which must stay in place for the whole walk: refresh has
// nothing to check here.
class ArrayReader {
 public:
  ArrayReader(const atom* atoms, long count) : atoms_(atoms), count_(atoms ? count : 0) {}
  bool refresh() { return true; }
  bool next(atom& a) {
    if (i_ >= count_) return false;
    a = atoms_[i_++];
    return true;
  }

 private:
  const atom* atoms_;
  long count_;
  long i_ = 0;
};

class Walker {
 public:
  // A null list or a negative count becomes a count of 0, so every "$N" is then out of range and
  // args_ is not indexed.
  Walker(Evaluator which, long c, const atom* args) : which_(which), c_(args ? c : 0), args_(args) {
    if (c_ < 0) c_ = 0;
  }

  // Reader supplies next() and refresh(). The variable a always holds the next atom not yet
  // handled, as a copy, so the separator read before a send is still usable after it. A receiver
  // passed in takes messages until the first semicolon.
  template <class Reader>
  void* run(Reader& r, void* receiver, Area& area) {
    void* result = nullptr;
    atom a{};
    bool have = r.next(a);
    while (have) {
      if (a.type == ATYPE_COMMA) {
        have = r.next(a);
        continue;
      }
      if (a.type == ATYPE_SEMICOLON) {
        receiver = nullptr;
        have = r.next(a);
        continue;
      }
      if (!receiver) {
        receiver = find_receiver(a);
        if (receiver) {
          have = r.next(a);
          continue;
        }
        // Skips the failed name and the rest of its message. If a comma follows, receiver is still
        // null, so the atom after the comma is tried as a receiver name too.
        do {
          have = r.next(a);
        } while (have && !is_separator(a));
        continue;
      }

      long n = 0;
      // A dropped message is still read to its separator, but no further atom is converted, so it
      // reports one problem only.
      bool dropped = false;
      do {
        if (!dropped) {
          atom* slot = area.at(n);
          if (!slot) {
            dropped = true;
            zub::hook(&zub::AppServices::ouchstring)("Message stack overflow");
          } else if (!convert(a, *slot)) {
            dropped = true;
          } else {
            ++n;
          }
        }
        have = r.next(a);
      } while (have && !is_separator(a));

      if (!dropped && n > 0) {
        bool sent = false;
        void* value = send(receiver, area.data(), n, &sent);
        // An unsent message leaves the previous result standing.
        if (sent) {
          result = value;
          if (!r.refresh()) break;
        }
      }
    }
    return result;
  }

 private:
  // Element 0 cannot be reached by "$0" here: a list of 10 serves "$1" to "$9".
  bool in_range(int32_t n) const { return n >= 1 && n < c_; }

  void* bound(symbol* s) {
    if (s && s->thing) return s->thing;
    error("%s: no such object", evaluate_name_of(s));
    return nullptr;
  }

  void* find_receiver(const atom& a) {
    switch (a.type) {
      case ATYPE_SYMBOL:
        return bound(a.value.w_sym);
      case ATYPE_DOLLAR: {
        if (!in_range(a.value.w_long)) {
          error("%s: argument out of range", evaluate_short_text(a, which_).c_str());
          return nullptr;
        }
        const atom& el = args_[a.value.w_long];
        if (el.type != ATYPE_SYMBOL || !el.value.w_sym) {
          // The text shown is the argument's, not the "$N" word: if "$2" holds the long 5, the
          // line reads "5: not a symbol".
          error("%s: not a symbol", evaluate_short_text(el, Evaluator::array).c_str());
          return nullptr;
        }
        return bound(el.value.w_sym);
      }
      case ATYPE_DOLLSYM: {
        symbol* s = getdollsym(a.value.w_sym, int32_t(c_), args_);
        if (!s) {
          error("$%s: argument out of range", evaluate_name_of(a.value.w_sym));
          return nullptr;
        }
        return bound(s);
      }
      default:
        error("%s: not a symbol", evaluate_short_text(a, which_).c_str());
        return nullptr;
    }
  }

  // One atom of a message into its slot; false when the message cannot be sent.
  bool convert(const atom& a, atom& slot) {
    switch (a.type) {
      case ATYPE_LONG:
      case ATYPE_FLOAT:
        slot = a;
        return true;
      case ATYPE_SYMBOL:
        slot = a;
        if (!slot.value.w_sym) slot.value.w_sym = gensym("");
        if (which_ == Evaluator::array) pound_number(slot);
        return true;
      case ATYPE_DOLLAR: {
        const int32_t n = a.value.w_long;
        if (in_range(n)) {
          // The argument is copied whatever its type, so an object can enter a message this way
          // although a literal object atom is refused below. A separator arriving like this is
          // plain data and does not split the message.
          slot = args_[n];
          return true;
        }
        if (which_ == Evaluator::packed)
          error("\"$\" variable out of range");
        else
          error("\"$\" variable out of range (%ld)", long(n));
        char text[32];
        // After the error the message still goes out, with the word itself in the slot: "$12"
        // against 10 arguments becomes the symbol "$12".
        std::snprintf(text, sizeof text, "$%" PRId32, n);
        atom_setsym(&slot, gensym(text));
        return true;
      }
      case ATYPE_DOLLSYM: {
        symbol* s = getdollsym(a.value.w_sym, int32_t(c_), args_);
        if (!s) {
          error(which_ == Evaluator::packed ? "\"$\" variable out of range"
                                            : "\"$\" symbol variable out of range");
          s = a.value.w_sym ? a.value.w_sym : gensym("");
        }
        atom_setsym(&slot, s);
        return true;
      }
      default:
        if (which_ == Evaluator::packed)
          error("%s: bad argument", evaluate_short_text(a, which_).c_str());
        else
          error("bad argument (%d)", int(a.type));
        return false;
    }
  }

  // In box text, "#i1" and "#f1" (argument placeholders of a patcher's box that was made without
  // arguments) stand for zero.
  static void pound_number(atom& slot) {
    // Only the first three characters are tested, so "#i12" also becomes 0 while "#i0" stays a
    // symbol. The tests run left to right and stop at the terminator of a shorter name.
    const char* n = slot.value.w_sym->name;
    if (!n || n[0] != '#' || (n[1] != 'i' && n[1] != 'f') || n[2] < '1' || n[2] > '9') return;
    if (n[1] == 'i')
      atom_setlong(&slot, 0);
    else
      atom_setfloat(&slot, 0.0);
  }

  // Needs n >= 1. The choice rests on the converted first slot: 5 alone goes as int, 5 6 as a list
  // of both atoms, and set 3 as selector set with one argument. Any other first type, such as an
  // object taken from an argument, is reported and not sent.
  void* send(void* receiver, atom* msg, long n, bool* sent) {
    *sent = true;
    switch (msg[0].type) {
      case ATYPE_LONG:
        return typedmess(receiver, n == 1 ? ps_int : ps_list, n, msg);
      case ATYPE_FLOAT:
        return typedmess(receiver, n == 1 ? ps_float : ps_list, n, msg);
      case ATYPE_SYMBOL:
        return typedmess(receiver, msg[0].value.w_sym, n - 1, msg + 1);
      default:
        error("badly formed message");
        *sent = false;
        return nullptr;
    }
  }

  Evaluator which_;
  long c_;
  const atom* args_;
};

}  // namespace

void* zub::binbuf_evaluate(binbuf* x, long c, const atom* args, void* receiver, long capacity,
                           atom* area) {
  if (!x) return nullptr;
  PackedReader reader(x);
  Area message(area, capacity);
  Walker walker(Evaluator::packed, c, args);
  return walker.run(reader, receiver, message);
}

void argpad(long argc, const atom* argv, long* outc, atom* outv) {
  if (outc) *outc = ARGPAD_COUNT;
  if (!outv) return;
  // The mask keeps the number non-negative as an int32_t when the counter passes 0x7FFFFFFF.
  const uint32_t n = (g_argpad_counter.fetch_add(1, std::memory_order_relaxed) + 1) & 0x7FFFFFFF;
  atom_setlong(&outv[0], int32_t(n));
  // Arguments shift up by one: argv[0] lands in element 1, so "$1" names the first atom given.
  for (long i = 1; i < ARGPAD_COUNT; ++i) {
    if (argv && i - 1 < argc)
      outv[i] = argv[i - 1];
    else
      atom_setlong(&outv[i], 0);
  }
}

// With the single argument 7, "$1" gives 7 and "$2" to "$9" give 0 without an error; "$10" is out
// of range.
void* binbuf_eval(binbuf* x, long argc, atom* argv, void* receiver) {
  atom args[ARGPAD_COUNT];
  long c = 0;
  argpad(argc, argv, &c, args);
  return zub::binbuf_evaluate(x, c, args, receiver, EVAL_MESSAGE_AREA, nullptr);
}

void* binbuf_eval_dynamic(binbuf* x, long argc, atom* argv, void* receiver, long capacity) {
  if (!x) return nullptr;
  atom args[ARGPAD_COUNT];
  long c = 0;
  argpad(argc, argv, &c, args);
  // Each atom fills at most one slot, so the buffer's count already covers its longest message as
  // it stands now.
  if (capacity <= 0) capacity = long(x->count) + 20;
  return zub::binbuf_evaluate(x, c, args, receiver, capacity, nullptr);
}

// The list is not shifted as in binbuf_eval: "$1" is argv[1], and argv[0] is out of reach of "$N"
// words.
void* binbuf_make(binbuf* x, long argc, atom* argv, void* receiver) {
  return zub::binbuf_evaluate(x, argc, argv, receiver, EVAL_MESSAGE_AREA, nullptr);
}

void* eval(char** storage, long type_size, long argc, atom* argv, void* receiver) {
  PackedReader reader(storage, type_size);
  Area message(nullptr, EVAL_MESSAGE_AREA);
  Walker walker(Evaluator::packed, argc, argv);
  return walker.run(reader, receiver, message);
}

void* eval_internal(char** storage, long type_size, long argc, atom* argv, void* receiver,
                    atom* area, long capacity) {
  PackedReader reader(storage, type_size);
  // Without an area the capacity is 0, so each message raises the overflow alert and none is sent.
  Area message(area, area ? capacity : 0);
  Walker walker(Evaluator::packed, argc, argv);
  return walker.run(reader, receiver, message);
}

void* aeval(long count, atom* atoms, long argc, atom* argv, void* receiver) {
  if (count <= 0 || !atoms) return nullptr;
  ArrayReader reader(atoms, count);
  // No message can hold more than count atoms, so only a failed allocation can cause the overflow
  // alert here.
  Area message(nullptr, count + 1);
  Walker walker(Evaluator::array, argc, argv);
  return walker.run(reader, receiver, message);
}

// "#0" and "#1x" count, but "#i1" does not, unlike the words pound_number looks for.
long ispound(const atom* a) {
  if (!a || a->type != ATYPE_SYMBOL || !a->value.w_sym || !a->value.w_sym->name) return 0;
  const char* n = a->value.w_sym->name;
  return n[0] == '#' && n[1] >= '0' && n[1] <= '9' ? 1 : 0;
}

void helpstring(void) {}
