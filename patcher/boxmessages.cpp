/*
 * Answers the messages a box takes on behalf of the object it holds, and the questions about what
 * that object is. Most functions fetch the object with jbox_getobject, check that it has a method
 * for the selector where one is optional, and then forward the call or turn its answer into a
 * symbol, a flag or text. Names and paths are built in local strings or buffers and handed out as
 * symbols or as bounded copies. The message handlers become part of a box class through
 * boxmessages_addmethods, and boxmessages_is_standard later recognises the gimme-style ones by
 * their function pointers.
 */
#include "patcher/boxmessages.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// Symbols are unique per name, so code below compares a class name with these fields by pointer
// and needs no string compare.
struct BoxMessageSyms {
  symbol *pupdate = gensym("pupdate"), *locked_contextmenu = gensym("locked_contextmenu"),
         *helpname = gensym("helpname"), *jpatcher = gensym("jpatcher"),
         *jbogus = gensym("jbogus"), *bpatcher = gensym("bpatcher"),
         *getassoc = gensym("getassoc"), *getindex = gensym("getindex"),
         *owner = gensym("owner"), *poundB = gensym("#B"), *box = gensym("box"),
         *gettextptr = gensym("gettextptr"), *vst = gensym("vst~"), *zub = gensym("zub~"),
         *azbd = gensym("azbd~");
};
// The static is built on the first call, so no gensym runs while the program's globals are still
// being initialised.
const BoxMessageSyms& boxmessage_syms() {
  static const BoxMessageSyms s;
  return s;
}

// The label room of a box context menu.
constexpr long kBoxMenuRoom = 256;

// The box that holds the patcher, or the box of its associated object (a numbered instance
// adds ".n" to that box's id); null at the top.
t_jbox* boxmessages_holder(t_jpatcher* p, std::string* suffix) {
  // Cleared first, so a caller gets an empty suffix on each path that finds no instance number.
  suffix->clear();
  if (p->p_box && is_box(p->p_box)) return reinterpret_cast<t_jbox*>(p->p_box);
  const BoxMessageSyms& k = boxmessage_syms();
  // The patcher's associated object (what "getassoc" hands out through its out pointer).
  object* assoc = p->p_owner;
  // The associated object may already be gone while the patcher still points to it, so it is
  // validated before any message reaches it.
  if (!assoc || !zub::object_valid(assoc)) return nullptr;
  void* box = nullptr;
  if (object_obex_lookup(assoc, k.poundB, &box) == ERR_NONE && box && is_box(box)) {
    // Only an index of 1 or more counts as an instance: index 2 gives the suffix ".2", while 0 or
    // a negative result leaves the id bare.
    if (zgetfn(assoc, k.getindex)) {
      long n = reinterpret_cast<intptr_t>(object_method(assoc, k.getindex, p));
      if (n >= 1) *suffix = "." + std::to_string(n);
    }
    return static_cast<t_jbox*>(box);
  }
  // With no usable box under #B, the object is asked for its owner, which counts only if it is a
  // box. This route adds no suffix.
  void* owner = object_method(assoc, k.owner);
  return owner && is_box(owner) ? static_cast<t_jbox*>(owner) : nullptr;
}

// Copies at most size - 1 bytes and always terminates the result: with size 5, "patcher" becomes
// "patc". A null buffer or a size below 1 writes nothing.
void boxmessages_copy(char* buffer, long size, const char* text) {
  if (!buffer || size <= 0) return;
  size_t n = std::min(std::strlen(text), size_t(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

}  // namespace

// The first atom is the selector and the rest are its arguments: "message set 5" sends "set" with
// the single atom 5 to the held object. Without a leading symbol it posts an error and returns -1.
long jbox_message(t_jbox* b, symbol*, long argc, atom* argv) {
  if (!b || argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) {
    object_error(b, "message: needs a selector first");
    return -1;
  }
  typedmess(jbox_getobject(b), argv[0].value.w_sym, argc - 1, argv + 1);
  return 0;
}

void jbox_help(t_jbox* b, symbol*, long, atom*) {
  if (b) object_openhelp(jbox_getobject(b));
}

void jbox_reference(t_jbox* b, symbol*, long, atom*) {
  if (b) object_openrefpage(jbox_getobject(b));
}

void jbox_openquery(t_jbox* b, symbol*, long, atom*) {
  if (b) object_openquery(jbox_getobject(b));
}

long jbox_subpatcher(t_jbox* b, symbol*, long argc, atom* argv, atom* rv) {
  if (!rv) return -1;
  // The reply is set to null before any early return, so a box without an object still gives a
  // defined answer.
  atom_setobj(rv, nullptr);
  if (!b || !b->b_object) return 0;
  // The index defaults to 0 without an argument. It is a local copy, so a change made through the
  // pointer does not reach the caller's atoms.
  long n = argc > 0 && argv ? atom_getlong(&argv[0]) : 0;
  atom_setobj(rv, object_subpatcher(b->b_object, &n, nullptr));
  return 0;
}

// Replies 1 if the held object has a method for the given symbol, else 0. A missing or non-symbol
// argument also replies 0; only a null rv returns -1.
long jbox_understands(t_jbox* b, symbol*, long argc, atom* argv, atom* rv) {
  if (!rv) return -1;
  atom_setlong(rv, 0);
  if (!b || argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) return 0;
  atom_setlong(rv, zgetfn(jbox_getobject(b), argv[0].value.w_sym) ? 1 : 0);
  return 0;
}

// Forwards arg only if the held object has a pupdate method; otherwise the result is null, the
// same as for a null box.
void* jbox_bpupdate(t_jbox* b, void* arg) {
  object* o = b ? jbox_getobject(b) : nullptr;
  const BoxMessageSyms& k = boxmessage_syms();
  return o && zgetfn(o, k.pupdate) ? object_method(o, k.pupdate, arg) : nullptr;
}

// Runs in two passes over one method: the object first fills the labels and checks, then, once the
// user has chosen, is called again with the choice. Returns the number of items offered, not the
// choice, and 0 when there is no menu to show.
long jbox_boxcontextmenu(t_jbox* b, object* view) {
  if (!b) return 0;
  const BoxMessageSyms& k = boxmessage_syms();
  object* o = jbox_getobject(b);
  symbol* labels[kBoxMenuRoom] = {};
  long checks[kBoxMenuRoom] = {};
  // Parameter items would come first; no parameter offers any yet.
  const long nparams = 0;
  long count = nparams;
  if (zgetfn(o, k.locked_contextmenu)) {
    // The object is told how much room is left and may fill no more of it.
    const long room = kBoxMenuRoom - count;
    long n = room;
    object_method(o, k.locked_contextmenu, &n, labels + count, checks + count);
    // The object writes its item count back into n, so it is clamped before use: 300 becomes 256
    // and -1 becomes 0, which keeps the loop below inside the arrays.
    count += std::clamp(n, 0L, room);
  }
  if (count == 0) return 0;
  // Entries the object left null become the empty symbol, so the menu hook receives no null label.
  for (long i = 0; i < count; ++i)
    if (!labels[i]) labels[i] = syms().empty;
  // Choices count from 1, so 0 or a number beyond count means nothing was picked and the object is
  // not called again.
  long choice = zub::hook(&ShellServices::box_contextmenu)(b, view, count, labels, checks);
  if (choice > nparams && choice <= count)
    object_method(o, k.locked_contextmenu, &choice, labels + nparams, checks + nparams);
  return count;
}

symbol* jbox_getdescription(t_jbox* b) {
  if (!b) return syms().empty;
  const BoxMessageSyms& k = boxmessage_syms();
  object* o = jbox_getobject(b);
  symbol* name = object_classname(o);
  char help[512] = "";
  // A class name shared by two or more object names is too vague, so the object's own help name is
  // preferred, or else the first symbol typed in the box.
  if (zub::hook(&ShellServices::objectname_count)(name) >= 2) {
    if (zgetfn(o, k.helpname)) {
      object_method(o, k.helpname, help);
      // The last byte is forced to zero so that reading the text as a string stops inside the
      // buffer.
      help[sizeof help - 1] = 0;
      if (*help) name = gensym(help);
    } else if (b->b_boxatoms && b->b_boxatoms->count > 0 &&
               b->b_boxatoms->atoms[0].type == ATYPE_SYMBOL) {
      name = b->b_boxatoms->atoms[0].value.w_sym;
    }
  }
  // Tests the name as possibly replaced above, so a patcher given another name there keeps that
  // name and skips this branch.
  if (name == k.jpatcher && is_patcher(o)) {
    auto* p = reinterpret_cast<t_jpatcher*>(o);
    const bool embedded = p->p_box && object_classname(p->p_box) == k.bpatcher;
    // The file name wins when it is set and not empty; otherwise the patcher's name is used. A
    // patcher with file name "synth" reads "patcher - synth", or "bpatcher - synth" when a
    // bpatcher box holds it.
    symbol* what = p->p_filename && p->p_filename != syms().empty ? p->p_filename : p->p_name;
    std::string text = embedded ? "bpatcher - " : "patcher - ";
    if (what) text += what->name;
    return gensym(text.c_str());
  }
  if (name == k.jbogus) {
    // The buffer may still hold text from the earlier call, so it is emptied; without a helpname
    // method the result is then the empty symbol.
    help[0] = 0;
    if (zgetfn(o, k.helpname)) object_method(o, k.helpname, help);
    help[sizeof help - 1] = 0;
    return gensym(help);
  }
  return name;
}

// Builds the path from the outermost box down to this one, joined by "::". A box "obj-3" in
// instance 2 of a patcher held by "obj-7" gives "obj-7.2::obj-3".
symbol* jbox_get_boxpath(t_jbox* b) {
  if (!b || !b->b_id) return syms().empty;
  // A box of a patcher that no box holds: its id is the whole path.
  std::string first_suffix;
  t_jbox* first = b->b_patcher && is_patcher(b->b_patcher)
                      ? boxmessages_holder(b->b_patcher, &first_suffix)
                      : nullptr;
  if (!first || !first->b_id) return b->b_id;
  std::vector<std::string> ids{b->b_id->name};
  std::unordered_set<t_jpatcher*> seen;
  // The walk through associated objects can come back to a patcher: it stops there.
  for (t_jpatcher* p = b->b_patcher; p && is_patcher(p) && seen.insert(p).second;) {
    std::string suffix;
    t_jbox* holder = boxmessages_holder(p, &suffix);
    if (!holder || !holder->b_id) break;
    // Ids are gathered from the inside out, each with the instance suffix of the patcher just
    // left, so the join below runs backwards.
    ids.push_back(std::string(holder->b_id->name) + suffix);
    p = holder->b_patcher;
  }
  std::string path;
  for (size_t i = ids.size(); i-- > 0;) {
    path += ids[i];
    // Index 0 is the box itself and comes last, so no separator follows it.
    if (i) path += "::";
  }
  return gensym(path.c_str());
}

// For the box namespace the name comes from the patcher's helpname method or the description. For
// any other it is the first word of the box text, or the class name if no text is available.
void jbox_get_helpname_for_namespace(t_jbox* b, symbol* name_space, char* buffer, long size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!b) return;
  const BoxMessageSyms& k = boxmessage_syms();
  object* o = jbox_getobject(b);
  if (name_space == k.box) {
    if (is_patcher(o)) {
      char help[512] = "";
      object_method(o, k.helpname, help);
      help[sizeof help - 1] = 0;
      boxmessages_copy(buffer, size, help);
    } else {
      boxmessages_copy(buffer, size, jbox_getdescription(b)->name);
    }
    return;
  }
  if (b->b_textfield) {
    char* text = nullptr;
    long capacity = 0;
    object_method(b->b_textfield, k.gettextptr, &text, &capacity);
    if (text) {
      // Cuts at the first space: "metro 500" gives "metro". Text that is empty or starts with a
      // space yields an empty result, not the class name.
      std::string first(text, std::strcspn(text, " "));
      boxmessages_copy(buffer, size, first.c_str());
      return;
    }
  }
  boxmessages_copy(buffer, size, object_classname(o)->name);
}

// True both for a held object of class bpatcher and for a held patcher whose own p_box is a
// bpatcher.
long jbox_containsbpatcher(t_jbox* b) {
  if (!b) return 0;
  const BoxMessageSyms& k = boxmessage_syms();
  object* o = jbox_getobject(b);
  if (object_classname(o) == k.bpatcher) return 1;
  if (!is_patcher(o)) return 0;
  object* holder = reinterpret_cast<t_jpatcher*>(o)->p_box;
  return holder && object_classname(holder) == k.bpatcher ? 1 : 0;
}

long jbox_containsvsttilde(t_jbox* b) {
  return b && object_classname(jbox_getobject(b)) == boxmessage_syms().vst ? 1 : 0;
}

long jbox_containszubtilde(t_jbox* b) {
  if (!b) return 0;
  symbol* c = object_classname(jbox_getobject(b));
  return c == boxmessage_syms().zub || c == boxmessage_syms().azbd ? 1 : 0;
}

namespace zub::patcher {

void boxmessages_addmethods(zubclass* c) {
  class_addmethod(c, zub::to_method(&jbox_message), "message", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jbox_help), "help", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jbox_reference), "reference", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jbox_openquery), "openquery", ATYPE_GIMME, 0);
  // The two gimmeback handlers receive the extra rv atom for their reply, which is why their
  // signatures differ from the plain gimme ones.
  class_addmethod(c, zub::to_method(&jbox_subpatcher), "subpatcher", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, zub::to_method(&jbox_understands), "understands", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, zub::direct_method<&jbox_bpupdate>(), "bpupdate", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&jbox_boxcontextmenu>(), "boxcontextmenu", ATYPE_CANT,
                  0);
}

// Lets a caller tell whether a method is one of the six registered above with to_method. The
// pointers must go through the same conversion to compare equal; bpupdate and boxcontextmenu are
// not covered and give false.
bool boxmessages_is_standard(method fn) {
  return fn == zub::to_method(&jbox_message) || fn == zub::to_method(&jbox_help) ||
         fn == zub::to_method(&jbox_reference) || fn == zub::to_method(&jbox_openquery) ||
         fn == zub::to_method(&jbox_subpatcher) || fn == zub::to_method(&jbox_understands);
}

}  // namespace zub::patcher
