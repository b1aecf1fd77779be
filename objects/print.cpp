/*
 * Posts messages to the console and passes error texts to objects that listen for them. The print
 * handlers turn a message into text for print_post, which posts it and, while popup is on, keeps a
 * copy and sets a queue element that shows it in the bubble. An error object enters g_listeners
 * when it is switched on. error_dispatch copies that list, parses the text into atoms and sends
 * them to the listeners, and error_error passes them to the outlet.
 */
#include "objects/print.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"
#include "objects/services.h"

namespace {

using namespace zub::objects;

// ---- print ----

struct print {
  object ob;
  atom name;     // the first plain argument, or the symbol "print"
  char popup;    // attribute: also show each text in a bubble at the box
  void* bubble;  // made when popup is first turned on
  char* popuptext;  // the latest text posted while popup was on (owned)
  qelem* q;         // shows the bubble on the main thread; made with the bubble
};

zubclass* g_print_class = nullptr;

// Guards every print's popup text and queue element: texts are posted from any thread, the
// bubble is shown on the main thread.
std::mutex g_popup_lock;

void print_post(print* x, const char* text) {
  // The text goes through "%s" so that a percent sign in a message is not read as a format.
  object_post(x, "%s", text);
  std::lock_guard<std::mutex> g(g_popup_lock);
  // Both are tested under the lock, because switching popup off takes the queue element away under
  // the same lock.
  if (!x->popup || !x->q) return;
  const size_t n = std::strlen(text) + 1;
  // The caller's text usually lives in its stack frame, so the bubble needs its own copy. It is
  // made before the old one is freed: when memory runs out, the earlier text stays.
  char* copy = static_cast<char*>(sysmem_newptr(n));
  if (!copy) return;
  std::memcpy(copy, text, n);
  if (x->popuptext) sysmem_freeptr(x->popuptext);
  x->popuptext = copy;
  // Set while the lock is held, so print_popup_set and print_free cannot detach and free the
  // element in between. If several texts arrive before the queue runs, the bubble shows the
  // latest.
  qelem_set(x->q);
}

void print_showpopup(print* x) {
  std::string text;
  {
    // The text is copied out so that the lock is free while the bubble is drawn and print_post may
    // replace popuptext meanwhile.
    std::lock_guard<std::mutex> g(g_popup_lock);
    if (!x->popuptext) return;
    text = x->popuptext;
  }
  if (!x->bubble) return;
  void* box = nullptr;
  void* patcher = nullptr;
  object_obex_lookup(x, syms().poundB, &box);
  object_obex_lookup(x, syms().poundP, &patcher);
  // Without a patcher there is no view to ask for, and popup_show gets null.
  object* view = patcher ? zub::hook(&Services::jpatcher_get_firstview)(
                               static_cast<object*>(patcher))
                         : nullptr;
  zub::hook(&Services::popup_show)(x->bubble, static_cast<object*>(box), view, text.c_str());
}

long print_popup_set(print* x, void*, long ac, atom* av) {
  // Setting the attribute without a value counts as off.
  const char on = ac > 0 && av && atom_getlong(av) != 0 ? 1 : 0;
  qelem* gone = nullptr;
  if (on) {
    if (!x->bubble) {
      x->bubble = zub::hook(&Services::popup_new)();
    }
    // Made only when there is none, so switching on twice keeps one element. Switching off frees
    // the element but keeps the bubble, which the next switching on uses again.
    qelem* q = x->q ? nullptr : qelem_new(x, zub::to_method(&print_showpopup));
    std::lock_guard<std::mutex> g(g_popup_lock);
    if (q) x->q = q;
    x->popup = 1;
  } else {
    std::lock_guard<std::mutex> g(g_popup_lock);
    gone = x->q;
    x->q = nullptr;
    x->popup = 0;
  }
  // Freed after the lock is released; x->q is already null by then, so print_post can no longer
  // set it.
  if (gone) qelem_free(gone);
  return 0;
}

void* print_bang(print* x) {
  print_post(x, "bang");
  return nullptr;
}

void* print_int(print* x, long n) {
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId32, int32_t(n));
  print_post(x, text);
  return nullptr;
}

void* print_float(print* x, double f) {
  // "%f" writes a large double in full, over 300 digits near the top of its range, which a small
  // buffer would cut off.
  char text[POST_BUFFER_SIZE];
  std::snprintf(text, sizeof text, "%f", f);
  print_post(x, text);
  return nullptr;
}

// The atoms as text after `used` characters already in the line.
void append_atoms(char* text, size_t used, long argc, atom* argv) {
  // `used` may be larger than the buffer, since print_anything passes what snprintf wanted to
  // write. Without this check the remaining size would wrap and `at` would point past the end.
  if (argc <= 0 || !argv || used + 1 >= size_t(POST_BUFFER_SIZE)) return;
  long size = long(POST_BUFFER_SIZE - used);
  char* at = text + used;
  atom_gettext(int32_t(std::min<long>(argc, INT32_MAX)), argv, &size, &at, ATOM_GETTEXT_NOQUOTE);
}

void* print_list(print* x, symbol*, long argc, atom* argv) {
  char text[POST_BUFFER_SIZE];
  // An empty list leaves the text empty, and an empty line is posted.
  text[0] = 0;
  append_atoms(text, 0, argc, argv);
  print_post(x, text);
  return nullptr;
}

void* print_anything(print* x, symbol* s, long argc, atom* argv) {
  char text[POST_BUFFER_SIZE];
  // snprintf returns the full length even when it had to cut the name; append_atoms then finds no
  // room and adds nothing.
  const int n = std::snprintf(text, sizeof text, "%s ", s ? s->name : "");
  if (n > 0) append_atoms(text, size_t(n), argc, argv);
  print_post(x, text);
  return nullptr;
}

// The name the console shows: a symbol as it is, except "print", which leaves the class name
// showing; a number as its text.
symbol* print_postname(print* x) {
  if (x->name.type == ATYPE_SYMBOL)
    return to_sym(x->name) == gensym("print") ? syms().empty : to_sym(x->name);
  char text[kAssistChars];
  text[0] = 0;
  long size = sizeof text;
  char* at = text;
  atom_gettext(1, &x->name, &size, &at, ATOM_GETTEXT_NOQUOTE);
  return gensym(text);
}

void print_dblclick(print*) {
  post_show();
}

void print_free(print* x) {
  qelem* q = nullptr;
  {
    // Text and queue element are detached together under the lock. The element is freed before the
    // bubble, because print_showpopup uses the bubble.
    std::lock_guard<std::mutex> g(g_popup_lock);
    q = x->q;
    x->q = nullptr;
    if (x->popuptext) sysmem_freeptr(x->popuptext);
    x->popuptext = nullptr;
  }
  if (q) qelem_free(q);
  if (x->bubble) {
    zub::hook(&Services::popup_free)(x->bubble);
    x->bubble = nullptr;
  }
}

void* print_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<print*>(object_alloc(g_print_class));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  // Counts the arguments in front of the first attribute: for foo @popup 1 it is 1 and the name is
  // foo, for @popup 1 it is 0 and the name is print. The count is clamped first because the call
  // takes 16 bits.
  const long plain = argc > 0 ? attr_args_offset(int16_t(std::min<long>(argc, INT16_MAX)), argv) : 0;
  x->name = plain > 0 ? argv[0] : zub::sym_atom(gensym("print"));
  attr_args_process(x, argc, argv);
  return x;
}

// Attributes of the popup attribute, as the inspector shows it.
void describe_popup(void* attr) {
  // Adds one single-valued attribute to the popup attribute, and skips it when it could not be
  // made.
  auto add = [attr](const char* name, symbol* type, atom value) {
    if (void* a = attribute_new_atoms(name, type, 0, 1, &value)) object_addattr(attr, a);
  };
  add("label", gensym("symbol"), zub::sym_atom(gensym("Popup When Message Received")));
  add("style", gensym("symbol"), zub::sym_atom(gensym("onoff")));
  add("category", gensym("symbol"), zub::sym_atom(gensym("Behavior")));
  add("default", gensym("atom"), zub::long_atom(0));
  add("basic", gensym("long"), zub::long_atom(1));
}

// ---- error ----

struct error_obj {
  object ob;
  // 1 while this object is in g_listeners, else 0.
  int32_t listening;
};

zubclass* g_error_class = nullptr;

// The listener list, newest subscription first. Changed and read on any thread under its lock;
// listeners are called outside it, and only while they live.
std::mutex g_listeners_lock;
std::vector<object*> g_listeners;

// One flag per thread: it stops an error raised inside a dispatch from starting another on that
// thread, while other threads may dispatch at the same time.
thread_local bool t_dispatching = false;

void* error_int(error_obj* x, long n) {
  const int32_t on = n != 0 ? 1 : 0;
  // Only a change acts. error_subscribe does not look for duplicates, so a second 1 would
  // otherwise enter the object twice and each error would reach it twice.
  if (on == x->listening) return nullptr;
  x->listening = on;
  if (on)
    error_subscribe(&x->ob);
  else
    error_unsubscribe(&x->ob);
  return nullptr;
}

void* error_float(error_obj* x, double f) {
  return error_int(x, saturate(f));
}

void* error_error(error_obj* x, symbol*, long argc, atom* argv) {
  outlet_anything(x->ob.outlets, syms().error, argc < 0 ? 0 : argc, argv);
  return nullptr;
}

void error_assist(error_obj*, void*, long m, long, char* s) {
  std::snprintf(s, kAssistChars, "%s",
                m == ASSIST_INLET ? " 1 Turns Error Listening On, 0 Turns It Off"
                                  : " Error Message Output");
}

// The list holds plain pointers, so the object has to leave it before its memory goes.
void error_free(error_obj* x) {
  if (x->listening) error_unsubscribe(&x->ob);
  x->listening = 0;
}

void* error_new(long state) {
  auto* x = static_cast<error_obj*>(object_alloc(g_error_class));
  if (!x) return nullptr;
  c_outlet_new(x, nullptr);
  // Has to be 0 before error_int runs, which compares the wanted state with it.
  x->listening = 0;
  error_int(x, state);
  return x;
}

// The name an error is prefixed with: what the object answers to "postname", or its class name.
symbol* console_name(object* x) {
  static symbol* const postname = gensym("postname");
  if (zgetfn(x, postname)) {
    auto* s = static_cast<symbol*>(object_method(x, postname));
    // An empty answer falls back to the class name. A print without a name of its own answers that
    // way and so appears as print.
    if (s && s != syms().empty) return s;
  }
  return object_classname(x);
}

// A parsed error holds at most this many atoms, the name prefix included.
constexpr int kErrorAtoms = 256;

}  // namespace

void error_subscribe(object* x) {
  if (!x) return;
  std::lock_guard<std::mutex> g(g_listeners_lock);
  g_listeners.insert(g_listeners.begin(), x);
}

void error_unsubscribe(object* x) {
  std::lock_guard<std::mutex> g(g_listeners_lock);
  for (auto it = g_listeners.begin(); it != g_listeners.end(); ++it) {
    // Removes one entry, the newest for this object, so one call undoes one subscription. An
    // object that is not in the list changes nothing.
    if (*it == x) {
      g_listeners.erase(it);
      return;
    }
  }
}

void error_dispatch(object* x, const char* text) {
  // An error raised while errors are being dispatched is posted, not dispatched again.
  if (t_dispatching || !text) return;
  std::vector<std::pair<object*, uint64_t>> listeners;
  {
    std::lock_guard<std::mutex> g(g_listeners_lock);
    if (g_listeners.empty()) return;
    listeners.reserve(g_listeners.size());
    // The generation is kept with the pointer because a freed listener's address may be used again
    // by a new object, which must not get the message.
    for (object* l : g_listeners) listeners.emplace_back(l, zub::live_objects().generation(l));
  }
  t_dispatching = true;
  atom atoms[kErrorAtoms];
  int n = 0;
  if (x && zub::object_valid(x)) {
    char name[POST_BUFFER_SIZE];
    // The prefix is one atom with a colon: the text bad value 3 from an object named foo gives the
    // atoms foo: bad value 3.
    std::snprintf(name, sizeof name, "%s:", console_name(x)->name);
    atoms[n++] = zub::sym_atom(gensym(name));
  }
  const size_t length = std::strlen(text);
  std::unique_ptr<char[]> token(new char[ATOMTEXT_TOKEN_SIZE]);
  char* p = const_cast<char*>(text);
  int32_t pos = 0;
  // The count is tested first, so readatom never writes past the array. Words beyond the limit are
  // dropped.
  while (n < kErrorAtoms &&
         readatom(token.get(), &p, &pos, int32_t(std::min<size_t>(length, INT32_MAX)), &atoms[n]))
    ++n;
  for (const auto& [listener, life] : listeners) {
    // Tested right before each call, since a listener called earlier in this loop may have freed
    // this one.
    if (!zub::live_objects().is_same(listener, life)) continue;
    atom rv;
    object_method_typed(listener, syms().error, n, atoms, &rv);
  }
  t_dispatching = false;
}

void print_initclass() {
  if (g_print_class) return;
  zubclass* c = class_new("print", zub::to_method(&print_new), zub::to_method(&print_free),
                          long(sizeof(print)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&print_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&print_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&print_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&print_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&print_anything), "anything", ATYPE_GIMME, 0);
  zub::add_direct<&print_postname>(c, "postname");
  zub::add_direct<&print_dblclick>(c, "dblclick");
  // The attribute reads the popup field at its offset but is written through print_popup_set,
  // which must run so that the bubble and queue element are made or released along with the flag.
  if (void* attr = attr_offset_new("popup", gensym("char"), 0, nullptr,
                                   zub::to_method(&print_popup_set),
                                   long(offsetof(print, popup)))) {
    describe_popup(attr);
    class_addattr(c, attr);
  }
  class_register(syms().box, c);
  g_print_class = c;
}

void error_initclass() {
  if (!g_error_class) {
    zubclass* c = class_new("error", zub::to_method(&error_new), zub::to_method(&error_free),
                            long(sizeof(error_obj)), nullptr, ATYPE_OPT_LONG, 0);
    if (!c) return;
    class_addmethod(c, zub::to_method(&error_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, zub::to_method(&error_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, zub::to_method(&error_error), "error", ATYPE_GIMME, 0);
    zub::add_direct<&error_assist>(c, "assist");
    class_register(syms().box, c);
    g_error_class = c;
  }
  // Outside the class check, so a repeated call connects the service again. Until this line has
  // run, a dispatch through the service table does not reach the listeners here.
  zub::builtin_services().error_dispatch = &error_dispatch;
}
