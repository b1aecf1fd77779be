/*
 * Queues a scripted conversation with the program object when the command line names a document
 * that cannot be run. The session registers a small listener class, binds one instance to the
 * symbol "firstlight", and sends message text that names this symbol as the place for answers. The
 * listener posts what comes back, and the last message asks the program to quit.
 */
#include "app/firstlight.h"

#include <mutex>

#include "app/hooks.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/system/post.h"

namespace zub {

namespace {

// The receiver of the program object's answers: posts each message it gets.
struct listener {
  object ob;
};

zubclass* g_class = nullptr;

// The text starts out empty, so a message without arguments posts just its selector.
void heard(listener*, symbol* s, long argc, atom* argv) {
  char text[POST_BUFFER_SIZE];
  long size = sizeof text;
  char* at = text;
  text[0] = 0;
  if (argc > 0) atom_gettext(int32_t(argc), argv, &size, &at, ATOM_GETTEXT_NOQUOTE);
  post("  -> %s%s%s", s->name, text[0] ? " " : "", text);
}

// Ints arrive without a selector, so one is supplied to share the same printing.
void* heard_int(listener* x, long n) {
  atom a;
  atom_setlong(&a, n);
  heard(x, gensym("int"), 1, &a);
  return nullptr;
}

void* heard_anything(listener* x, symbol* s, long argc, atom* argv) {
  heard(x, s, argc, argv);
  return nullptr;
}

void* listener_new() { return object_alloc(g_class); }

// Sends message text as a message box would: "; zub <message>".
void say(const char* message) {
  std::string text = std::string("; zub ") + message;
  binbuf* b = binbuf_new();
  if (!b) return;
  // binbuf_text wants a handle; the address of this pointer serves as one without a copy.
  char* p = text.data();
  if (binbuf_text(b, &p, long(text.size())) == 0) binbuf_eval(b, 0, nullptr, nullptr);
  object_free(b);
}

void session(void*, symbol*, long, atom*) {
  static std::once_flag made;
  // The class is registered once, even if the session were queued again.
  std::call_once(made, [] {
    g_class = class_new("firstlight", to_method(&listener_new), nullptr, long(sizeof(listener)),
                        nullptr, 0);
    if (!g_class) return;
    class_addmethod(g_class, to_method(&heard_int), "int", ATYPE_LONG, 0);
    class_addmethod(g_class, to_method(&heard_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), g_class);
  });
  void* ear = g_class ? object_new(gensym("nobox"), gensym("firstlight")) : nullptr;
  // Binding the symbol is what lets "getruntime firstlight" find its receiver.
  gensym("firstlight")->thing = ear;

  say("setmirrortoconsole 1");
  post("Zub: no object boxes yet: a short session of the shell instead");
  for (const char* message :
       {"getmirrortoconsole firstlight", "getruntime firstlight", "getsystem firstlight",
        "getarch firstlight", "runtime 1 getarch firstlight",
        "system macintosh getruntime firstlight", "seteventinterval 5",
        "geteventinterval firstlight", "seteventinterval 2"}) {
    post("zub %s", message);
    say(message);
  }
  // Unbound before the free, so the name never leads to a freed object.
  gensym("firstlight")->thing = nullptr;
  if (ear) object_free(ear);
  post("zub quit");
  say("quit");
}

}  // namespace

bool object_boxes_exist() { return class_findbyname(gensym("box"), gensym("newobj")) != nullptr; }

void firstlight_maybe_begin(const std::vector<std::string>& args) {
  // A loader alone is not enough: without "newobj" the session is still wanted.
  if (shell_hooks().dropload && object_boxes_exist()) return;
  bool document = false;
  // Arguments that start with '-' are taken as options, anything else non-empty as a document.
  for (const std::string& a : args)
    if (!a.empty() && a[0] != '-') document = true;
  if (document) defer_low(nullptr, to_method(&session), nullptr, 0, nullptr);
}

}  // namespace zub
