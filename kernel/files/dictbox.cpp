/*
 * Implements the "dict" box, which gives a patcher access to a dictionary shared by name with
 * other boxes. Messages arrive in thin handlers that pass most work to functions in namespace zub;
 * these change the dictionary under its transaction lock, let go of the lock, and then send a
 * change notice to the dictionary and the live boxes of that name. An index of live boxes, with
 * counted entries, lets a notice run without its lock while boxes are renamed or freed. File,
 * dialog and coll work is deferred, and it reads its own arguments and the box's state again when
 * it runs.
 */
#include "kernel/files/dictbox.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictobj.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/string.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/filehooks.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace zub {

// A box's place among the live boxes of its name. A change notice takes the entries of the name
// under the index's lock (one count of `held` each) and lets them all go under the lock when it
// ends; a box leaving waits until no notice of another thread holds its entry, so the entry and
// the box outlive every notice that saw them.
struct DictBoxEntry {
  // Also the sign to dict_notify that the last holder has to delete the entry.
  t_dict* box;  // null once the box left while a notice of its own thread held the entry
  // Given once, when the box is first named, and kept through renames, so a box keeps its place by
  // age in whichever group it joins.
  uint64_t seq;  // the order boxes joined in
  symbol* name;
  std::atomic<bool> alive{true};  // written under the index's lock
  // Counts holds, not threads: a notice sent from inside another notice on one thread adds a
  // second hold to the same entry.
  int32_t held = 0;               // under the index's lock
};

}  // namespace zub

namespace {

using zub::DictBoxEntry;
using zub::dict_syms;

// Null until dictobj_initclass has run; dict_make returns null for a null class.
zubclass* g_dict_class = nullptr;

constexpr uint32_t kJSON = zub::fourcc("JSON");
constexpr uint32_t kYAML = zub::fourcc("YAML");
constexpr uint32_t kDICT = zub::fourcc("DICT");

// The live boxes by name ----------------------------------------------------------------------

struct LiveIndex {
  std::mutex lock;
  // A name has a group only while it has boxes: take_from_group drops a group that has become
  // empty.
  std::unordered_map<symbol*, std::vector<DictBoxEntry*>> groups;
  uint64_t next = 0;
};

LiveIndex& live() {
  // Allocated and not destroyed, so a box freed late in the shutdown of the process still finds
  // the lock and the map.
  static LiveIndex* index = new LiveIndex;  // lives as long as the process
  return *index;
}

// The entries the notices running on this thread hold, to tell a box freed from inside one of
// them (which must not wait for itself).
thread_local std::vector<DictBoxEntry*> t_holding;

// The caller holds li.lock. An entry with seq 2 joining a group of 1 and 4 goes between them, so
// notices visit boxes by age even after a rename.
void put_in_group(LiveIndex& li, DictBoxEntry* e) {
  std::vector<DictBoxEntry*>& g = li.groups[e->name];
  auto at = std::upper_bound(g.begin(), g.end(), e->seq,
                             [](uint64_t seq, const DictBoxEntry* o) { return seq < o->seq; });
  g.insert(at, e);
}

// The caller holds li.lock, and e->name must still be the name the entry was filed under. An entry
// that is not found is ignored.
void take_from_group(LiveIndex& li, DictBoxEntry* e) {
  auto it = li.groups.find(e->name);
  if (it == li.groups.end()) return;
  std::vector<DictBoxEntry*>& g = it->second;
  g.erase(std::remove(g.begin(), g.end(), e), g.end());
  if (g.empty()) li.groups.erase(it);
}

void index_name(t_dict* x, symbol* name) {
  LiveIndex& li = live();
  std::lock_guard<std::mutex> guard(li.lock);
  if (!x->entry) {
    x->entry = new DictBoxEntry;
    x->entry->box = x;
    x->entry->seq = li.next++;
  } else {
    // Has to come before the name is overwritten below, because the old name is what finds the old
    // group.
    take_from_group(li, x->entry);
  }
  x->entry->name = name;
  put_in_group(li, x->entry);
}

void index_leave(t_dict* x) {
  DictBoxEntry* e = x->entry;
  if (!e) return;
  // Cleared first, so a second call finds no entry and does nothing.
  x->entry = nullptr;
  LiveIndex& li = live();
  // Nested notices of this thread can hold the entry several times. They cannot end before this
  // function returns, so waiting for them would hang.
  const auto own = std::count(t_holding.begin(), t_holding.end(), e);
  std::unique_lock<std::mutex> guard(li.lock);
  take_from_group(li, e);
  e->alive.store(false, std::memory_order_relaxed);
  // Notices on other threads that took the entry before it left may still be about to call the
  // box: wait until they have ended.
  while (e->held > own) {
    guard.unlock();
    std::this_thread::yield();
    guard.lock();
  }
  // With no holds left nobody else can reach the entry, as it was taken out of its group above.
  if (e->held == 0)
    delete e;
  else
    e->box = nullptr;  // a notice of this thread still holds it and deletes it when it ends
}

using zub::TxLock;

symbol* empty() { return gensym(""); }

// Goes by class name and accepts null, so it can be used on any object pointer found in an atom.
bool is_dictionary(object* o) { return o && object_classname(o) == dict_syms().dictionary; }

// A key given as a symbol, or an integer as its decimal text.
symbol* key_of(const atom& a) {
  char buf[32];
  // The integer 12 becomes the symbol "12", the same key that the text 12 gives. Floats and
  // objects other than strings give null, which callers must handle.
  if (a.type == ATYPE_SYMBOL) return a.value.w_sym;
  if (a.type == ATYPE_LONG) {
    std::snprintf(buf, sizeof buf, "%" PRId32, a.value.w_long);
    return gensym(buf);
  }
  if (atomisstring(&a)) {
    const char* t = string_getptr(reinterpret_cast<_string*>(a.value.w_obj));
    return gensym(t ? t : "");
  }
  return nullptr;
}

// Gives back one converted atom per input atom, and none for a negative count. The caller owns the
// objects inside until they have been stored.
std::vector<atom> converted(long argc, const atom* argv) {
  std::vector<atom> out(static_cast<size_t>(std::max<long>(argc, 0)));
  if (argc > 0) zub::dictobj_convert_values(argc, argv, out.data());
  return out;
}

// Frees the objects that conversion made or retained, when storing them failed.
void drop_converted(std::vector<atom>& v) {
  // For use after a failed store only: once a store succeeds the container has the objects, and
  // freeing them here would leave it with dead pointers.
  for (atom& a : v)
    if (a.type == ATYPE_OBJECT && a.value.w_obj) object_free(a.value.w_obj);
  v.clear();
}

void outlet_atomarray(outlet* o, atomarray* a) {
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(a, &ac, &av);
  // A leading symbol becomes the message name: a, b, c goes out as message "a" with b and c, while
  // 1, 2 goes out as "list 1 2". An empty array is sent as an empty list.
  if (ac > 0 && av[0].type == ATYPE_SYMBOL)
    outlet_anything(o, av[0].value.w_sym, ac - 1, av + 1);
  else
    outlet_anything(o, gensym("list"), ac, av);
}

// Sends the word "dictionary" and the box's name, not the contents; the receiver looks the
// dictionary up by that name.
void send_name(t_dict* x) {
  atom a;
  atom_setsym(&a, x->name);
  outlet_anything(x->dictout, dict_syms().dictionary, 1, &a);
}

// Messages of the box -----------------------------------------------------------------------

void* dict_new(symbol*, long argc, atom* argv) {
  return zub::dict_make(g_dict_class, false, argc, argv);
}

void dict_free(t_dict* x) { zub::dict_release(x); }

void* dict_bang(t_dict* x) {
  if (x->dict) send_name(x);
  return nullptr;
}

void* dict_dictionary(t_dict* x, symbol* name) {
  // The left inlet copies and sends, the right one just copies.
  const bool left = proxy_getinlet(x) == 0;
  // dict_do_clone also fails when nothing is registered under the name. That case gives no
  // warning, and from the left inlet the box still sends its own name.
  const bool copied = name && name != x->name && zub::dict_do_clone(x, name);
  if (!copied && name == x->name)
    object_warn(x, "cannot clone dictionary '%s' to itself.", name ? name->name : "");
  if (left) {
    send_name(x);
    // A copy has already sent its notice from dict_do_clone, so this covers the other case without
    // telling clients twice.
    if (!copied) zub::dict_notify(x, x->dict);
  }
  return nullptr;
}

void* dict_clone(t_dict* x, symbol* name) {
  if (name == x->name) {
    object_warn(x, "cannot clone dictionary '%s' to itself.", name ? name->name : "");
    return nullptr;
  }
  zub::dict_do_clone(x, name);
  return nullptr;
}

void* dict_clear(t_dict* x) {
  zub::dict_do_clear(x);
  return nullptr;
}

// Works on a copy: the atoms and the objects in them are secured under the lock and sent after it
// is released, so whatever the outlet triggers may change the dictionary.
void* dict_get(t_dict* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv || !x->dict) return nullptr;
  symbol* key = key_of(argv[0]);
  if (!key) return nullptr;
  char err[DICTIONARY_ERRSTR_SIZE] = "";
  std::vector<atom> values;
  zub_err r;
  {
    TxLock tx(x->dict);
    long ac = 0;
    atom* av = nullptr;
    r = dictionary_get_ex(x->dict, key, &ac, &av, err);
    // `av` belongs to the dictionary and may be gone as soon as another thread changes it, hence
    // the copy before the lock ends.
    if (r == ERR_NONE && ac > 0 && av) values.assign(av, av + ac);
    // Objects among the values stay alive through the send, whatever other threads do.
    for (atom& a : values)
      if (a.type == ATYPE_OBJECT && a.value.w_obj) object_retain(a.value.w_obj);
  }
  if (r != ERR_NONE && err[0]) object_error(x, "%s", err);
  // An absent key ends here too and gets the same message as an index that is out of range;
  // `quiet` silences this message but not the one above.
  if (values.empty()) {
    if (!x->quiet) object_error(x, "index out of range for key %s", key->name);
    return nullptr;
  }
  std::vector<object*> held;
  // Besides replacing nulls, this loop notes the retained objects, so that each retain above is
  // matched by a release after the send.
  for (atom& a : values) {
    if (a.type == ATYPE_NOTHING) atom_setlong(&a, 0);  // a JSON null goes out as 0
    if (a.type == ATYPE_OBJECT && a.value.w_obj) held.push_back(a.value.w_obj);
  }
  zub::dictobj_outlet_safe(x->valueout, key, long(values.size()), values.data());
  for (object* o : held) object_release(o);
  return nullptr;
}

// Passes false for `create`, where "replace" passes true; this flag goes to the key parser and is
// the sole difference between the two messages.
void* dict_set(t_dict* x, symbol*, long argc, atom* argv) {
  zub::dict_do_set(x, argc, argv, false);
  return nullptr;
}

void* dict_replace(t_dict* x, symbol*, long argc, atom* argv) {
  zub::dict_do_set(x, argc, argv, true);
  return nullptr;
}

void* dict_append(t_dict* x, symbol*, long argc, atom* argv) {
  zub::dict_do_append(x, argc, argv);
  return nullptr;
}

void* dict_parse(t_dict* x, symbol*, long argc, atom* argv) {
  zub::dict_do_parse(x, argc, argv);
  return nullptr;
}

void* dict_setparse(t_dict* x, symbol*, long argc, atom* argv) {
  zub::dict_do_setparse(x, argc, argv);
  return nullptr;
}

void* dict_remove(t_dict* x, symbol* key) {
  zub::dict_do_remove(x, key);
  return nullptr;
}

void* dict_contains(t_dict* x, symbol* key) {
  atom k, rv;
  atom_setsym(&k, key ? key : empty());
  // Answers 1 or 0 from the rightmost-but-one outlet; a failing wrapper sends nothing.
  if (dictwrap_contains(x, nullptr, 1, &k, &rv) == 0) outlet_int(x->keysout, atom_getlong(&rv));
  return nullptr;
}

// Asks the scripting wrapper for an atom array under one flag and sends it whole.
template <typename Wrapped>
void send_wrapped_array(t_dict* x, Wrapped wrapped, long flag_value, outlet* out) {
  atom flag, rv{};
  atom_setlong(&flag, int32_t(flag_value));
  if (wrapped(x, nullptr, 1, &flag, &rv) != 0) return;
  auto* a = static_cast<atomarray*>(atom_getobj(&rv));
  if (!a) return;
  outlet_atomarray(out, a);
  // The array is ours, and the atoms being sent point into it, so it must not be freed before the
  // send has returned.
  object_free(a);
}

void* dict_getkeys(t_dict* x, long sort) {
  send_wrapped_array(x, &dictwrap_getkeys, sort, x->keysout);
  return nullptr;
}

void* dict_getnames(t_dict* x, long all) {
  send_wrapped_array(x, &dictwrap_getnames, all, x->namesout);
  return nullptr;
}

void* dict_getsize(t_dict* x, symbol* key) {
  atom k, n;
  atom_setsym(&k, key ? key : empty());
  long size = 0;
  if (!zub::dict_size_of(x, &k, &size)) return nullptr;
  atom_setlong(&n, int32_t(size));
  // The reply is named after the key: asking for "a" when it holds three values sends "a 3".
  outlet_anything(x->valueout, key, 1, &n);
  return nullptr;
}

void* dict_gettype(t_dict* x, symbol* key) {
  atom k, t;
  atom_setsym(&k, key ? key : empty());
  symbol* type = nullptr;
  if (!zub::dict_type_of(x, &k, &type)) return nullptr;
  atom_setsym(&t, type);
  outlet_anything(x->valueout, key, 1, &t);
  return nullptr;
}

// Serves "read", "import" and "readany". The message name travels along in `s`, because
// import_deferred treats "readany" differently.
void* dict_read(t_dict* x, symbol* s, long argc, atom* argv) {
  zub::dict_defer_import(x, s, argc, argv);
  return nullptr;
}

void* dict_write(t_dict* x, symbol* name) {
  atom a;
  atom_setsym(&a, name ? name : empty());
  // Without a name the count is 0, which makes export_deferred open the save dialog.
  zub::dict_defer_export(x, name && name != empty() ? 1 : 0, &a);
  return nullptr;
}

void* dict_writeagain(t_dict* x) {
  zub::dict_defer_writeagain(x);
  return nullptr;
}

void* dict_pull_from_coll(t_dict* x, symbol* name) {
  zub::dict_defer_coll(x, true, name);
  return nullptr;
}

void* dict_push_to_coll(t_dict* x, symbol* name) {
  zub::dict_defer_coll(x, false, name);
  return nullptr;
}

// The editor --------------------------------------------------------------------------------

// The dictionary's JSON text, in a new block, or null.
char* json_text(dictionary* d) {
  jsonwriter* w = jsonwriter_new();
  if (!w) return nullptr;
  char* out = nullptr;
  char** h = nullptr;
  if (jsonwriter_writedictionary(w, d) == ERR_NONE && jsonwriter_getoutput(w, &h) == ERR_NONE &&
      h && *h) {
    // The text belongs to the writer and goes away with it, so it is copied, terminator included,
    // into a block the caller frees with sysmem_freeptr.
    const size_t n = std::strlen(*h);
    out = static_cast<char*>(sysmem_newptr(n + 1));
    if (out) std::memcpy(out, *h, n + 1);
  }
  object_free(w);
  return out;
}

void* dict_edit(t_dict* x) {
  // A box has one editor at most; asking again brings the existing one into view and keeps the
  // text being edited.
  if (x->editor) {
    object_attr_setchar(x->editor, gensym("visible"), 1);
    return nullptr;
  }
  char* text = nullptr;
  {
    // Just the text is made under the lock. The editor is created afterwards, so other threads do
    // not wait for a window.
    TxLock tx(x->dict);
    text = json_text(x->dict);
  }
  atom args[2];
  atom_setobj(&args[0], x);
  atom_setlong(&args[1], 0);
  x->editor = static_cast<object*>(object_new_typed(gensym("nobox"), gensym("jed"), 2, args));
  if (x->editor) {
    object_attr_setsym(x->editor, gensym("title"), gensym("Dictionary Editor"));
    object_attr_setchar(x->editor, gensym("scratch"), 1);
    // If no text could be made, the editor still opens but stays empty.
    if (text) object_method(x->editor, gensym("settext"), text, gensym("utf-8"));
  }
  if (text) sysmem_freeptr(text);
  return nullptr;
}

void dict_dblclick(t_dict* x) { dict_edit(x); }

// Stores the edited text when it parses, and reports through *result how the closing should go on:
// 3 after the text was stored or the changes were given up, 4 when the user wants to fix the text.
// It sends no change notice itself, as dict_edclose does that.
void dict_okclose(t_dict* x, char*, int16_t* result) {
  if (!x->editor || !result) return;
  char* text = nullptr;
  object_method(x->editor, gensym("gettext"), &text);
  // An empty window leaves both the dictionary and *result as they were.
  if (!text || !text[0]) {
    if (text) sysmem_freeptr(text);
    return;
  }
  // Parsing goes into a separate dictionary, so text with errors cannot leave the box's own one
  // half changed.
  dictionary* parsed = nullptr;
  char err[DICTOBJ_ERRSTR_SIZE] = "";
  if (dictobj_dictionaryfromstring(&parsed, text, 1, err) == ERR_NONE && parsed) {
    *result = 3;
    {
      TxLock tx(x->dict);
      dictionary_clone_to_existing(parsed, x->dict);
    }
    object_free(parsed);
  } else {
    object* wind = static_cast<object*>(object_attr_getobj(x->editor, gensym("wind")));
    const int32_t button = zub::hook(&zub::AppServices::wind_advise_explain)(
        wind, "Cannot Parse JSON: Please Fix The Errors", err, "Stop and Fix Problem",
        "Discard Changes and Continue", nullptr);
    if (button == 1) {
      *result = 4;
    } else {
      *result = 3;
      object_error(x, "unable to parse dictionary from the editor window");
    }
  }
  sysmem_freeptr(text);
}

void dict_edclose(t_dict* x) {
  // Cleared before the notices go out, so that a client reacting to them does not find an editor
  // that is closing.
  x->editor = nullptr;
  object_notify(x, gensym("editor_closed"), x->name);
  zub::dict_notify(x, x->dict);
}

void dict_getsyntax(t_dict*, symbol** out) {
  if (out) *out = gensym(".js");
}

void dict_wclose_deferred(t_dict* x, symbol*, long, atom*) {
  // The editor may have been closed between the message and this deferred call.
  if (x->editor) object_method(x->editor, gensym("wclose"));
}

void* dict_wclose(t_dict* x) {
  defer_medium(x, zub::to_method(&dict_wclose_deferred), nullptr, 0, nullptr);
  return nullptr;
}

// Patcher storage and values ----------------------------------------------------------------

void dict_appendtodictionary(t_dict* x, dictionary* boxdict) {
  // `embed` decides whether the contents are saved with the patcher. They go under the key "data",
  // the same key dict_make reads when the box is built again.
  if (!x->embed || !boxdict || !x->dict) return;
  dictionary* copy;
  {
    TxLock tx(x->dict);
    // The copy is made under the lock and appended outside it. On success it belongs to boxdict,
    // and it is freed here just when the append fails.
    copy = dictionary_clone(x->dict);
  }
  if (copy && dictionary_appenddictionary(boxdict, gensym("data"), &copy->ob) != ERR_NONE)
    object_free(copy);
}

long dict_getvalueof(t_dict* x, long* ac, atom** av) {
  if (!ac || !av) return ERR_GENERIC;
  // A caller may bring its own atom (*ac at least 1 and *av set); otherwise one is allocated, and
  // the caller has to free it.
  if (*ac < 1 || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) return ERR_OUT_OF_MEMORY;
  }
  *ac = 1;
  // Hands out the live dictionary itself, with no copy and no extra reference.
  atom_setobj(*av, x->dict);
  return ERR_NONE;
}

long dict_setvalueof(t_dict* x, long ac, atom* av) {
  // Anything but another dictionary is ignored and still answered with ERR_NONE. Leaving out the
  // box's own dictionary avoids cloning it onto itself.
  if (ac < 1 || !av || av[0].type != ATYPE_OBJECT || !is_dictionary(av[0].value.w_obj) ||
      reinterpret_cast<dictionary*>(av[0].value.w_obj) == x->dict)
    return ERR_NONE;
  {
    TxLock tx(x->dict);
    dictionary_clone_to_existing(reinterpret_cast<dictionary*>(av[0].value.w_obj), x->dict);
  }
  send_name(x);
  return ERR_NONE;
}

void dict_assist(t_dict*, void*, long m, long a, char* s) {
  if (!s) return;
  // Listed from left to right, the reverse of the order in which dict_make creates the outlets.
  static const char* const outlets[] = {
      "dictionary", "value for an invidual key in response to the 'get' message",
      "list of keys in response to 'getkeys' message",
      "list of dictionaries in response to 'getnames' message"};
  const char* text = "";
  if (m == 1)
    text = a == 0 ? "dictionary input clones and sends, bang sends"
                  : "dictionary input clones but does not send";
  else if (a >= 0 && a < 4)
    text = outlets[a];
  // The caller's buffer must hold at least 512 bytes.
  std::snprintf(s, 512, "%s", text);
}

void dict_inletinfo(t_dict* x, void* box, long index, char* cold) {
  stdinletinfo(x, box, index, cold);
}

// Deferred work -----------------------------------------------------------------------------

void import_deferred(t_dict* x, symbol* how, long argc, atom* argv) {
  // Zero-filled, so the open dialog starts with an empty name when no file was given.
  char name[MAX_PATH_CHARS] = {};
  int16_t path = 0;
  uint32_t type = 0;
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL && argv[0].value.w_sym &&
      argv[0].value.w_sym->name[0]) {
    std::snprintf(name, sizeof name, "%s", argv[0].value.w_sym->name);
    // For "read" and "import" the name "foo" is looked for as "foo.json"; "readany" takes the name
    // as written.
    if (how != gensym("readany")) zub::dict_suffix_rule(name, sizeof name, &type);
    uint32_t found = 0;
    if (zub::hook_locatefile(name, &path, &found, nullptr, 0) != 0) {
      object_error(x, "file not found: %s", argv[0].value.w_sym->name);
      return;
    }
    // The type found with the file overrides the one worked out from the suffix.
    if (found) type = found;
  } else if (open_dialog(name, &path, &type, nullptr, 0) != 0) {
    return;
  }
  dictionary* d = nullptr;
  // Reads into a new dictionary first. The box's contents are replaced further down, after the
  // whole read has succeeded, so a failed read changes nothing.
  const zub_err err =
      type == kYAML ? dictionary_read_yaml(name, path, &d) : dictionary_read(name, path, &d);
  // A result without a dictionary counts as a failure too and is reported as ERR_GENERIC.
  if (err != ERR_NONE || !d) {
    if (d) object_free(d);
    object_error(x, "cannot read dictionary: %ld", long(err != ERR_NONE ? err : ERR_GENERIC));
    return;
  }
  {
    TxLock tx(x->dict);
    dictionary_clone_to_existing(d, x->dict);
  }
  object_free(d);
  zub::dict_notify(x, x->dict);
}

void export_to(t_dict* x, char* name, size_t size, int16_t path, uint32_t type) {
  // May lengthen `name` in place up to `size`, and fills in a type of 0, so it must run before the
  // choice of writer below.
  zub::dict_suffix_rule(name, size, &type);
  zub_err err;
  {
    // The lock is held for the whole write, so the file shows one state of the dictionary.
    TxLock tx(x->dict);
    err = type == kYAML ? dictionary_write_yaml(x->dict, name, path)
                        : dictionary_write(x->dict, name, path);
  }
  // Forgotten first and set again only after a successful write, so that "writeagain" following a
  // failure asks for a file and does not reuse an old one.
  x->lastfile = nullptr;
  char abs[SYSTEM_PATH_CHARS];
  if (err == ERR_NONE && path_toabsolutesystempath(path, name, abs) == 0) x->lastfile = gensym(abs);
}

void export_deferred(t_dict* x, symbol*, long argc, atom* argv) {
  char name[MAX_PATH_CHARS] = {};
  int16_t path = 0;
  uint32_t type = 0;
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL && argv[0].value.w_sym &&
      argv[0].value.w_sym->name[0]) {
    std::snprintf(name, sizeof name, "%s", argv[0].value.w_sym->name);
    // A name given in the message is written to the default folder without a dialog.
    path = path_getdefault();
  } else {
    std::snprintf(name, sizeof name, "%s", x->name ? x->name->name : "untitled");
    const uint32_t types[] = {kDICT, kJSON, kYAML};
    // This text stays set for later save dialogs until somebody replaces it.
    saveas_promptset("Export as file...");
    if (saveasdialog_extended(name, &path, &type, types, 3) != 0) return;
  }
  export_to(x, name, sizeof name, path, type);
}

void writeagain_deferred(t_dict* x, symbol*, long, atom*) {
  // Nothing has been written successfully yet, so this acts like "write" without a name.
  if (!x->lastfile) {
    export_deferred(x, nullptr, 0, nullptr);
    return;
  }
  char name[MAX_PATH_CHARS];
  std::snprintf(name, sizeof name, "%s", x->lastfile->name);
  const char* dot = std::strrchr(name, '.');
  // Only the suffix is left to tell the format, as x->lastfile holds just the path; case does not
  // matter.
  const uint32_t type =
      dot && (strcasecmp(dot, ".yaml") == 0 || strcasecmp(dot, ".yml") == 0) ? kYAML : kJSON;
  // Folder 0 goes with the absolute path that export_to stored.
  export_to(x, name, sizeof name, 0, type);
}

struct PullContext {
  dictionary* d;
};

void pull_row(void* context, int32_t flags, int32_t ikey, symbol* skey, long argc, atom* argv) {
  auto* c = static_cast<PullContext*>(context);
  symbol* key = nullptr;
  char buf[32];
  // Bit 2 marks a symbol key and bit 1 an integer key. With both set the symbol wins; an integer
  // key 7 becomes the dictionary key "7".
  if ((flags & 2) && skey) {
    key = skey;
  } else if (flags & 1) {
    std::snprintf(buf, sizeof buf, "%" PRId32, ikey);
    key = gensym(buf);
  }
  if (!key) return;
  // The old entry goes first, so the row replaces it. A row without values therefore leaves the
  // key absent.
  dictionary_deleteentry(c->d, key);
  if (argc == 1 && argv)
    dictionary_appendatom(c->d, key, argv);
  else if (argc > 1 && argv)
    dictionary_appendatoms(c->d, key, argc, argv);
}

// The coll's shared data: the live object bound to its name, whose own name is that name.
object* coll_data(t_dict* x, symbol* name) {
  object* thing = name ? static_cast<object*>(name->thing) : nullptr;
  // The symbol may still point at an object that has been freed, so the pointer is checked before
  // any use.
  if (!thing || !zub::object_valid(thing)) {
    object_error(x, "%s is not an object reference", name ? name->name : "");
    return nullptr;
  }
  return thing;
}

void coll_deferred(t_dict* x, symbol* s, long argc, atom* argv) {
  symbol* name = argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : empty();
  object* data = coll_data(x, name);
  if (!data) return;
  auto rows = zub::hook(&zub::BuiltinServices::coll_rows);
  if (s == gensym("pull_from_coll")) {
    PullContext c{x->dict};
    int32_t r;
    {
      // Held over all rows, so other users of the lock see the dictionary before or after the pull
      // but not in between. The notice follows once it is released.
      TxLock tx(x->dict);
      r = rows(data, name, &pull_row, &c);
    }
    if (r != 0) {
      object_error(x, "%s is not a valid coll reference", name->name);
      return;
    }
    zub::dict_notify(x, x->dict);
    return;
  }
  // Pushing: the data must be a coll's too.
  if (rows(data, name, [](void*, int32_t, int32_t, symbol*, long, atom*) {}, nullptr) != 0) {
    object_error(x, "%s is not a valid coll reference", name->name);
    return;
  }
  atom args[2];
  atom_setsym(&args[0], name);
  atom_setlong(&args[1], 1);
  // A coll box is made under the same name for the length of the push; the "store" messages go to
  // it, and it is freed at the end.
  object* coll = static_cast<object*>(object_new_typed(gensym("box"), gensym("coll"), 2, args));
  if (!coll) return;
  std::vector<zub::DictionaryEntryCopy> entries;
  {
    TxLock tx(x->dict);
    // Takes a copy of the entries, so the loop does not depend on the dictionary's own list
    // staying the same.
    entries = zub::dictionary_entries(x->dict);
  }
  std::vector<atom> msg;
  for (const zub::DictionaryEntryCopy& e : entries) {
    long ac = 0;
    atom* av = nullptr;
    // Keys that have gone since the copy was taken, or that hold no values, are skipped.
    if (dictionary_getatoms(x->dict, e.key, &ac, &av) != ERR_NONE || ac < 1 || !av) continue;
    msg.clear();
    atom k;
    atom_setsym(&k, e.key);
    msg.push_back(k);
    for (long i = 0; i < ac; ++i) {
      object* o = av[i].type == ATYPE_OBJECT ? av[i].value.w_obj : nullptr;
      // A nested dictionary goes in as a reference of two atoms, "dictionary" and its registered
      // name, while other values are passed on unchanged.
      if (is_dictionary(o)) {
        atom a;
        atom_setsym(&a, dict_syms().dictionary);
        msg.push_back(a);
        if (symbol* n = dictobj_namefromptr(reinterpret_cast<dictionary*>(o))) {
          atom_setsym(&a, n);
          msg.push_back(a);
        }
      } else {
        msg.push_back(av[i]);
      }
    }
    // The message is the key followed by its values, so key "a" holding 1 and 2 becomes "store a 1
    // 2".
    object_method_typed(coll, gensym("store"), long(msg.size()), msg.data(), nullptr);
  }
  object_free(coll);
}

void do_clone_locked(dictionary* src, dictionary* dst) {
  // Both transaction locks, in address order, so that two boxes cloning each other cannot wait
  // on each other.
  dictionary* first = src < dst ? src : dst;
  dictionary* second = src < dst ? dst : src;
  TxLock a(first);
  TxLock b(second);
  dictionary_clone_to_existing(src, dst);
}

}  // namespace

namespace zub {

void dict_notify(t_dict* x, dictionary* changed) {
  static symbol* const modified = gensym("modified");
  // `changed` may be a dictionary nested inside the box's own; both are told then, and a
  // dictionary that is the same as x->dict is told once.
  if (changed) object_notify(changed, modified, nullptr);
  if (x->dict && changed != x->dict) object_notify(x->dict, modified, nullptr);
  // The boxes of the name, as they stand now; each is visited only while it is alive.
  LiveIndex& li = live();
  // Notices can nest on one thread. Each one uses the part of t_holding from its own base up, and
  // a nested one shrinks the vector back to where it started.
  const size_t base = t_holding.size();
  {
    std::lock_guard<std::mutex> guard(li.lock);
    auto it = li.groups.find(x->name);
    if (it != li.groups.end()) {
      for (DictBoxEntry* e : it->second) {
        ++e->held;
        t_holding.push_back(e);
      }
    }
  }
  // From here on `x` is not used any more, because a client told in the loop below may free it. A
  // box that joins the name during the loop is not visited.
  const size_t n = t_holding.size() - base;
  auto dirty = hook(&PatcherServices::jpatcher_setdirty);
  for (size_t i = 0; i < n; ++i) {
    // Read by index each time: a nested notice may grow the vector and move its storage, which
    // would break an iterator or a reference.
    DictBoxEntry* e = t_holding[base + i];
    if (!e->alive.load(std::memory_order_relaxed)) continue;
    // Reading the box without the lock works because our hold keeps a box leaving on another
    // thread waiting in index_leave.
    t_dict* box = e->box;
    object_notify(box, modified, nullptr);
    // A client may have freed the box (on this thread) while it was told.
    if (e->alive.load(std::memory_order_relaxed) && box->embed && box->patcher) {
      dirty(box->patcher);
    }
  }
  {
    std::lock_guard<std::mutex> guard(li.lock);
    for (size_t i = 0; i < n; ++i) {
      DictBoxEntry* e = t_holding[base + i];
      // A null box means that index_leave ran on this thread and left the deletion to the last
      // hold.
      if (--e->held == 0 && !e->box) delete e;
    }
  }
  t_holding.resize(base);
}

// Builds a box, or the scripting wrapper when `wrapper` is set, which gets no outlets, inlet or
// patcher. The name is settled first, then contents saved with the patcher are copied in, and a
// file given as second argument is read later through the deferred import.
void* dict_make(zubclass* c, bool wrapper, long argc, atom* argv) {
  if (!c) return nullptr;
  auto* x = static_cast<t_dict*>(object_alloc(c));
  if (!x) return nullptr;
  x->wrapper = wrapper ? 1 : 0;
  if (!wrapper) {
    // Outlets are added from right to left, so the dictionary outlet, made last, is the leftmost.
    x->namesout = c_outlet_new(x, nullptr);
    x->keysout = c_outlet_new(x, nullptr);
    x->valueout = c_outlet_new(x, nullptr);
    x->dictout = c_outlet_new(x, dict_syms().dictionary);
    x->rightinlet = proxy_new(x, 1, &x->inletnum);
    void* p = nullptr;
    if (object_obex_lookup(x, gensym("#P"), &p) == ERR_NONE) x->patcher = static_cast<object*>(p);
  }
  if (argc < 0 || !argv) argc = 0;
  // Counts the arguments in front of the first attribute. The clamp keeps a very large argc from
  // turning negative when it is narrowed to 16 bits.
  const long plain = attr_args_offset(int16_t(std::min<long>(argc, INT16_MAX)), argv);
  symbol* found = nullptr;
  symbol* file = nullptr;
  bool given_dictionary = false;
  if (plain >= 1) {
    const atom& a = argv[0];
    if (a.type == ATYPE_SYMBOL) {
      found = a.value.w_sym;
    } else if (atomisstring(&a)) {
      found = key_of(a);
    } else if (a.type == ATYPE_OBJECT && is_dictionary(a.value.w_obj)) {
      given_dictionary = true;
      // A dictionary object stands for its registered name, so the box shares that dictionary and
      // does not copy it.
      found = dictobj_namefromptr(reinterpret_cast<dictionary*>(a.value.w_obj));
    }
    if (plain >= 2 && argv[1].type == ATYPE_SYMBOL) file = argv[1].value.w_sym;
  }
  attr_args_process(x, argc, argv);
  // Attributes have been handled by now, and one for the name has gone through dict_setname, so it
  // wins over the plain argument. With neither, the empty symbol leads to a unique name.
  if (!x->name) {
    atom a;
    atom_setsym(&a, found ? found : empty());
    dict_setname(x, nullptr, 1, &a);
  }
  // Freeing goes through dict_release, which accepts a box that has no entry, editor or dictionary
  // yet.
  if (!x->dict) {
    object_free(x);
    return nullptr;
  }
  // A box handed a dictionary keeps those contents; copying the saved ones in would overwrite a
  // dictionary that others are using.
  if (!given_dictionary && !wrapper) {
    // A box made from a saved patcher takes the contents saved with it.
    auto* saved = static_cast<object*>(gensym("#D")->thing);
    object* data = nullptr;
    if (is_dictionary(saved) &&
        dictionary_getdictionary(reinterpret_cast<dictionary*>(saved), gensym("data"), &data) ==
            ERR_NONE &&
        is_dictionary(data)) {
      TxLock tx(x->dict);
      dictionary_clone_to_existing(reinterpret_cast<dictionary*>(data), x->dict);
    }
  }
  if (file) {
    atom a;
    atom_setsym(&a, file);
    // Runs after this function has returned, so the contents of the file replace the saved ones
    // copied above.
    dict_defer_import(x, gensym("read"), 1, &a);
  }
  return x;
}

void dict_release(t_dict* x) {
  // First of all, because it waits for notices on other threads that may still be using the box;
  // the fields below can be taken down only after that.
  index_leave(x);
  if (x->text) object_free(x->text);
  x->text = nullptr;
  if (x->editor) {
    object* editor = x->editor;
    // Emptied before the editor is freed, so a call coming back into the box meanwhile does not
    // see a dying editor.
    x->editor = nullptr;
    object_free(editor);
  }
  if (x->dict) dictobj_release(x->dict);
  x->dict = nullptr;
  if (x->rightinlet) object_free(x->rightinlet);
  x->rightinlet = nullptr;
}

// Setter of the "name" attribute, also called by dict_make. It takes hold of the dictionary
// registered under the name or registers a new one. On failure the box keeps its old name and
// dictionary.
long dict_setname(t_dict* x, void*, long argc, atom* argv) {
  symbol* name = argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : nullptr;
  // A missing or empty name becomes a unique one, so unnamed boxes do not share contents.
  if (!name || name == empty()) name = symbol_unique();
  if (name == x->name && x->dict) return ERR_NONE;
  dictionary* d = dictobj_findregistered_retain(name);
  if (!d) {
    d = dictionary_new();
    if (!d) return ERR_OUT_OF_MEMORY;
    symbol* n = name;
    dictionary* held = dictobj_register(d, &n);
    if (!held) {
      object_free(d);
      return ERR_GENERIC;
    }
    // Uses what the registry returned, not the dictionary that was passed in.
    d = held;
  }
  dictionary* old = x->dict;
  x->dict = d;
  x->name = name;
  index_name(x, name);
  // Let go last, when the box already points at the new dictionary and is filed under the new
  // name.
  if (old) dictobj_release(old);
  return ERR_NONE;
}

// True means that a source was found and the notice has been sent; callers use this to avoid
// sending another.
bool dict_do_clone(t_dict* x, symbol* name) {
  if (!name || name == x->name || !x->dict) return false;
  dictionary* src = dictobj_findregistered_retain(name);
  if (!src) return false;
  // The source is retained, so it cannot disappear during the copy. Two names that lead to the
  // same dictionary need no copy.
  if (src != x->dict) do_clone_locked(src, x->dict);
  dictobj_release(src);
  dict_notify(x, x->dict);
  return true;
}

void dict_do_clear(t_dict* x) {
  if (!x->dict) return;
  {
    TxLock tx(x->dict);
    dictionary_clear(x->dict);
  }
  dict_notify(x, x->dict);
}

void dict_do_set(t_dict* x, long argc, atom* argv, bool create) {
  if (argc < 1 || !argv || !x->dict) return;
  // The key may be a path into nested dictionaries; `target` is then the innermost one, and
  // `index` is 0 or more when the path ends in an array position.
  dictionary* target = nullptr;
  {
    TxLock tx(x->dict);
    symbol* key = nullptr;
    long index = -1;
    if (dictobj_key_parse(x, x->dict, &argv[0], create, &target, &key, &index) != ERR_NONE)
      return;
    const long nvalues = argc - 1;
    // One array position takes exactly one value, so "set" with a position and two values is
    // refused before anything changes.
    if (index >= 0 && nvalues != 1) {
      symbol* given = key_of(argv[0]);
      object_error(x, "wrong number of values for setting array member %s",
                   given ? given->name : key->name);
      return;
    }
    if (nvalues == 0) {
      // A key without values is kept as an entry holding the empty symbol.
      dictionary_appendsym(target, key, empty());
    } else if (nvalues == 1 && index < 0) {
      std::vector<atom> v = converted(1, &argv[1]);
      zub_err r = ERR_NONE;
      switch (v[0].type) {
        case ATYPE_LONG:
          r = dictionary_appendlong(target, key, v[0].value.w_long);
          break;
        case ATYPE_FLOAT:
          r = dictionary_appendfloat(target, key, double(v[0].value.w_float));
          break;
        case ATYPE_SYMBOL:
          r = dictionary_appendsym(target, key, v[0].value.w_sym);
          break;
        case ATYPE_OBJECT:
          r = dictionary_appendobject(target, key, v[0].value.w_obj);
          break;
        default:
          object_error(x, "can't set key with this data type");
      }
      // A failed store leaves the converted object with us, so it has to be freed here.
      if (r != ERR_NONE) drop_converted(v);
    } else if (nvalues == 1) {
      long ac = 0;
      atom* av = nullptr;
      if (dictionary_getatoms(target, key, &ac, &av) == ERR_NONE && ac > 0 && av) {
        // Positions count from 0: with three values 2 is the last valid one, and 3 is reported
        // unless the box is quiet.
        if (index >= ac) {
          if (!x->quiet) {
            symbol* given = key_of(argv[0]);
            object_error(x, "index out of range for key %s", given ? given->name : key->name);
          }
          return;
        }
        std::vector<atom> v = converted(1, &argv[1]);
        object* arr = nullptr;
        // An atom array is changed in place, so its other values stay untouched; any other entry
        // is stored anew under the key.
        if (dictionary_entryisatomarray(target, key) &&
            dictionary_getatomarray(target, key, &arr) == ERR_NONE && arr) {
          auto* a = reinterpret_cast<atomarray*>(arr);
          // Fetched before it is overwritten: an owned object in that place must be freed once the
          // new value is in, and afterwards there would be no pointer to it.
          atom old{};
          atomarray_getindex(a, index, &old);
          if (atomarray_setindex(a, index, &v[0]) != ERR_NONE) {
            drop_converted(v);
          } else if (old.type == ATYPE_OBJECT && old.value.w_obj &&
                     (atomarray_getflags(a) & ATOMARRAY_OWNS_OBJECTS)) {
            object_free(old.value.w_obj);
          }
        } else if (dictionary_appendatom(target, key, &v[0]) != ERR_NONE) {
          drop_converted(v);
        }
      }
    } else {
      dictionary* named = nullptr;
      // The values "dictionary foo" store a clone of the dictionary registered as foo, so later
      // changes to foo do not show up here. If foo is not registered, the words are stored as a
      // plain list. There are at least two values in this branch, so argv[2] exists.
      if (argv[1].type == ATYPE_SYMBOL && argv[1].value.w_sym == dict_syms().dictionary &&
          argv[2].type == ATYPE_SYMBOL)
        named = dictobj_findregistered_clone(argv[2].value.w_sym);
      if (named) {
        if (dictionary_appenddictionary(target, key, &named->ob) != ERR_NONE) object_free(named);
      } else {
        std::vector<atom> v = converted(nvalues, argv + 1);
        if (dictionary_appendatoms(target, key, nvalues, v.data()) != ERR_NONE) drop_converted(v);
      }
    }
  }
  // Sent after the lock has been released, so clients can read or change the dictionary from their
  // handlers.
  dict_notify(x, target);
}

void dict_do_append(t_dict* x, long argc, atom* argv) {
  if (argc < 1 || !argv || !x->dict) return;
  if (argv[0].type != ATYPE_SYMBOL && !atomisstring(&argv[0])) return;
  dictionary* target = nullptr;
  {
    TxLock tx(x->dict);
    symbol* key = nullptr;
    if (dictobj_key_parse(x, x->dict, &argv[0], 1, &target, &key, nullptr) != ERR_NONE) return;
    long ac = 0;
    atom* av = nullptr;
    object* arr = nullptr;
    // Three cases follow: an existing array grows in place, other existing values are rebuilt as a
    // list with the new ones behind them, and an absent key is handled as "replace" would.
    if (dictionary_entryisatomarray(target, key) &&
        dictionary_getatomarray(target, key, &arr) == ERR_NONE && arr) {
      std::vector<atom> v = converted(argc - 1, argv + 1);
      atomarray_appendatoms(reinterpret_cast<atomarray*>(arr), long(v.size()), v.data());
    } else if (dictionary_getatoms(target, key, &ac, &av) == ERR_NONE && ac > 0 && av) {
      // With 5 stored and 6 7 appended, the entry becomes 5 6 7.
      std::vector<atom> list(av, av + ac);
      std::vector<atom> v = converted(argc - 1, argv + 1);
      list.insert(list.end(), v.begin(), v.end());
      // An object held as the single value moves into the list: the old entry must not free it.
      if (list[0].type == ATYPE_OBJECT) dictionary_chuckentry(target, key);
      if (dictionary_appendatoms(target, key, long(list.size()), list.data()) != ERR_NONE)
        drop_converted(list);
    } else {
      // dict_do_set takes the same lock again, so TxLock has to allow nesting on one thread. It
      // also sends the notice, which is why this returns at once.
      dict_do_set(x, argc, argv, true);
      return;
    }
  }
  dict_notify(x, target);
}

void dict_do_parse(t_dict* x, long argc, atom* argv) {
  dictionary* d = nullptr;
  dictobj_dictionaryfromatoms_extended(&d, nullptr, argc, argv);
  // Text that gives no dictionary leaves the current contents alone.
  if (!d) return;
  {
    TxLock tx(x->dict);
    dictionary_clone_to_existing(d, x->dict);
  }
  object_free(d);
  dict_notify(x, x->dict);
}

void dict_do_setparse(t_dict* x, long argc, atom* argv) {
  if (argc < 2 || !argv || !x->dict) return;
  dictionary* d = nullptr;
  // The first atom is the key and the rest is the text to parse. Parsing comes before the lock and
  // before the key is looked up, so text that fails to parse creates no entry.
  dictobj_dictionaryfromatoms_extended(&d, nullptr, argc - 1, argv + 1);
  if (!d) return;
  dictionary* target = nullptr;
  {
    TxLock tx(x->dict);
    symbol* key = nullptr;
    if (dictobj_key_parse(x, x->dict, &argv[0], 1, &target, &key, nullptr) != ERR_NONE ||
        dictionary_appenddictionary(target, key, &d->ob) != ERR_NONE) {
      // The new dictionary belongs to `target` only once it has been appended, so either failure
      // has to free it.
      object_free(d);
      return;
    }
  }
  dict_notify(x, target);
}

void dict_do_remove(t_dict* x, symbol* key) {
  if (!x->dict || !key) return;
  dictionary* target = nullptr;
  bool removed = false;
  {
    TxLock tx(x->dict);
    atom k;
    atom_setsym(&k, key);
    symbol* last = nullptr;
    long index = -1;
    // The 0 keeps the parser from creating missing parts of the path just to remove something from
    // them.
    removed = dictobj_key_parse(x, x->dict, &k, 0, &target, &last, &index) == ERR_NONE &&
              dictionary_deleteentry(target, last) == ERR_NONE;
  }
  if (!removed) {
    if (!x->quiet) object_error(x, "failed to remove key named '%s'", key->name);
    return;
  }
  dict_notify(x, target);
}

namespace {

// The type name of the values at a key path, as "gettype" answers it.
symbol* type_of(long ac, const atom* av, long index) {
  const atom* a = nullptr;
  // With the values 1 and 2.5, index 1 gives "float" and no index gives "array". A position past
  // the end or an absent key gives the empty symbol.
  if (index >= 0) {
    if (index < ac) a = &av[index];
  } else if (ac >= 2) {
    return gensym("array");
  } else if (ac == 1) {
    a = &av[0];
  }
  if (!a) return empty();
  switch (a->type) {
    case ATYPE_NOTHING:
      return gensym("null");
    case ATYPE_LONG:
      return gensym("int");
    case ATYPE_FLOAT:
      return gensym("float");
    case ATYPE_SYMBOL:
      return gensym("symbol");
    case ATYPE_OBJECT: {
      symbol* cls = a->value.w_obj ? object_classname(a->value.w_obj) : empty();
      // Both ways of holding several values, plain atoms and an atom array object, are answered as
      // "array".
      return cls == gensym("atomarray") ? gensym("array") : cls;
    }
    default:
      return empty();
  }
}

// The values at a key path: the atoms stored under its last key (none when it is absent) and the
// index the path ends with (-1 when it has none), handed to `use` while the dictionary's
// transaction lock is held, since the atoms are the dictionary's own. False when the path names
// no dictionary.
template <class Use>
bool with_value_at(t_dict* x, atom* key, Use use) {
  TxLock tx(x->dict);
  dictionary* target = nullptr;
  symbol* k = nullptr;
  long index = -1;
  if (dictobj_key_parse(x, x->dict, key, 0, &target, &k, &index) != ERR_NONE) return false;
  long ac = 0;
  atom* av = nullptr;
  // An absent key is not a failure: `use` runs with a count of 0, so the size is 0 and the type is
  // empty. `use` must not keep `av`, which is valid just under the lock.
  if (dictionary_getatoms(target, k, &ac, &av) != ERR_NONE || !av) ac = 0;
  use(ac, av, index);
  return true;
}

}  // namespace

bool dict_size_of(t_dict* x, atom* key, long* size) {
  if (!x->dict || !key || !size) return false;
  return with_value_at(x, key, [size](long ac, atom* av, long index) {
    // Without a position the size is the number of values, so one nested dictionary counts as 1.
    // With a position it is the number of entries of the dictionary found there, or 0 for any
    // other value.
    if (index < 0) {
      *size = ac;
      return;
    }
    object* o = index < ac && av[index].type == ATYPE_OBJECT ? av[index].value.w_obj : nullptr;
    *size = is_dictionary(o) ? dictionary_getentrycount(reinterpret_cast<dictionary*>(o)) : 0;
  });
}

bool dict_type_of(t_dict* x, atom* key, symbol** type) {
  if (!x->dict || !key || !type) return false;
  return with_value_at(
      x, key, [type](long ac, atom* av, long index) { *type = type_of(ac, av, index); });
}

void dict_defer_import(t_dict* x, symbol* how, long argc, atom* argv) {
  defer_medium(x, to_method(&import_deferred), how ? how : gensym("read"),
               int16_t(std::clamp<long>(argc, 0, 1)), argv);
}

void dict_defer_export(t_dict* x, long argc, atom* argv) {
  defer_medium(x, to_method(&export_deferred), gensym("export"),
               int16_t(std::clamp<long>(argc, 0, 1)), argv);
}

void dict_defer_writeagain(t_dict* x) {
  defer_medium(x, to_method(&writeagain_deferred), gensym("writeagain"), 0, nullptr);
}

void dict_defer_coll(t_dict* x, bool pull, symbol* name) {
  atom a;
  atom_setsym(&a, name ? name : empty());
  // The direction is carried in the message name, which coll_deferred compares to choose between
  // pulling and pushing.
  defer_medium(x, to_method(&coll_deferred), gensym(pull ? "pull_from_coll" : "push_to_coll"), 1,
               &a);
}

// Makes name and type agree. A type of 0 is worked out from the suffix, with JSON as the default;
// a JSON or YAML type adds its own suffix if it is not there; any other type, such as DICT,
// changes nothing.
void dict_suffix_rule(char* name, size_t size, uint32_t* type) {
  if (!name || !type) return;
  const char* slash = std::strrchr(name, '/');
  // The search starts at the last slash, so the dot in "a.b/file" is not taken for a suffix and
  // the name becomes "a.b/file.json".
  const char* dot = std::strrchr(slash ? slash : name, '.');
  auto is = [dot](const char* s) { return dot && strcasecmp(dot, s) == 0; };
  auto append = [&](const char* s) {
    // Appends only if the result fits with its terminator: "abcdef" and ".json" make 11
    // characters, so a buffer of 10 or 11 leaves the name unchanged.
    if (std::strlen(name) + std::strlen(s) < size) std::strcat(name, s);
  };
  const bool yaml = is(".yaml") || is(".yml");
  if (*type == kJSON) {
    // An existing suffix is kept and not exchanged: "x.yaml" with the JSON type becomes
    // "x.yaml.json".
    if (!is(".json")) append(".json");
  } else if (*type == kYAML) {
    if (!yaml) append(".yaml");
  } else if (*type == 0) {
    if (yaml) {
      *type = kYAML;
    } else {
      if (!is(".json")) append(".json");
      *type = kJSON;
    }
  }
}

long dict_live_count(symbol* name) {
  LiveIndex& li = live();
  std::lock_guard<std::mutex> guard(li.lock);
  auto it = li.groups.find(name);
  return it == li.groups.end() ? 0 : long(it->second.size());
}

}  // namespace zub

void dictobj_initclass() {
  // A second call would register the class twice, so it ends here.
  if (g_dict_class) return;
  const zub::DictSyms& s = dict_syms();
  (void)s;
  // Creates the index before the first box can exist.
  live();
  using zub::to_method;
  zubclass* c = class_new("dict", to_method(&dict_new), to_method(&dict_free),
                          long(sizeof(t_dict)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, to_method(&dict_bang), "bang", 0);
  class_addmethod(c, to_method(&dict_dictionary), "dictionary", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_clone), "clone", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_clear), "clear", 0);
  class_addmethod(c, to_method(&dict_get), "get", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&dict_set), "set", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&dict_replace), "replace", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&dict_append), "append", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&dict_parse), "parse", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&dict_setparse), "setparse", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&dict_remove), "remove", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_contains), "contains", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_getkeys), "getkeys", ATYPE_OPT_LONG, 0);
  class_addmethod(c, to_method(&dict_getnames), "getnames", ATYPE_OPT_LONG, 0);
  class_addmethod(c, to_method(&dict_getsize), "getsize", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_gettype), "gettype", ATYPE_SYMBOL, 0);
  // One handler serves all three; the selector it receives tells them apart.
  for (const char* m : {"read", "import", "readany"})
    class_addmethod(c, to_method(&dict_read), m, ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&dict_write), "write", ATYPE_OPT_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_write), "export", ATYPE_OPT_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_writeagain), "writeagain", 0);
  class_addmethod(c, to_method(&dict_pull_from_coll), "pull_from_coll", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_push_to_coll), "push_to_coll", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&dict_edit), "edit", 0);
  class_addmethod(c, to_method(&dict_wclose), "wclose", 0);
  zub::add_direct<&dict_dblclick>(c, "dblclick");
  zub::add_direct<&dict_edclose>(c, "edclose");
  zub::add_direct<&dict_okclose>(c, "okclose");
  zub::add_direct<&dict_getsyntax>(c, "getsyntax");
  zub::add_direct<&dict_appendtodictionary>(c, "appendtodictionary");
  zub::add_direct<&dict_getvalueof>(c, "getvalueof");
  zub::add_direct<&dict_setvalueof>(c, "setvalueof");
  zub::add_direct<&dict_assist>(c, "assist");
  zub::add_direct<&dict_inletinfo>(c, "inletinfo");
  for (const char* m : {"gettype", "parse", "readany", "setparse", "wclose"})
    if (auto* mo = static_cast<object*>(class_getmethod_object(c, gensym(m))))
      object_addattr_parse(mo, "introduced", gensym("symbol"), 0, "7.0.0");

  // The setter is needed because a new name also means another dictionary and another group in the
  // index; writing the field alone would leave those behind.
  if (void* a = attr_offset_new("name", gensym("symbol"), 0, nullptr,
                                to_method(&zub::dict_setname), long(offsetof(t_dict, name))))
    class_addattr(c, a);
  class_attr_addattr_parse(c, "name", "category", gensym("symbol"), 0, "Dictionary");
  class_attr_addattr_parse(c, "name", "label", gensym("symbol"), 0, "Name");
  class_attr_addattr_parse(c, "name", "basic", gensym("long"), 0, "1");
  // No setter here: the flag has no side effects and is read when the patcher is saved or a notice
  // marks it as changed.
  if (void* a = attr_offset_new("embed", gensym("char"), 0, nullptr, nullptr,
                                long(offsetof(t_dict, embed))))
    class_addattr(c, a);
  class_attr_addattr_parse(c, "embed", "category", gensym("symbol"), 0, "Storage");
  class_attr_addattr_parse(c, "embed", "label", gensym("symbol"), 0, "Embed");
  class_attr_addattr_parse(c, "embed", "style", gensym("symbol"), 0, "onoff");
  class_attr_addattr_parse(c, "embed", "basic", gensym("long"), 0, "1");
  class_attr_addattr_parse(c, "embed", "save", gensym("long"), 0, "1");
  if (void* a = attr_offset_new("quiet", gensym("char"), 0, nullptr, nullptr,
                                long(offsetof(t_dict, quiet))))
    class_addattr(c, a);
  class_attr_addattr_parse(c, "quiet", "label", gensym("symbol"), 0, "Quiet");
  class_attr_addattr_parse(c, "quiet", "basic", gensym("long"), 0, "1");
  class_attr_addattr_parse(c, "quiet", "introduced", gensym("symbol"), 0, "7.0.0");
  class_register(gensym("box"), c);
  // Published last, when the methods and attributes are all in place.
  g_dict_class = c;
  dictwrap_initclass();
}
