// Built-in objects made from outside arguments and sent outside messages: no argument list and no
// message may crash an object, read outside its tables, or leave it unable to be freed.
//
// The first byte chooses the class. The rest is text, one line per step: the first line is the
// creation arguments; every further line is a message, sent to the left inlet, or to inlet k when
// the line begins with the digit k and a colon ("1:foo 2"). Every outlet leads to a counting sink,
// and a listening `error` object hears every error posted meanwhile.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "objects/binop.h"
#include "objects/internals.h"
#include "objects/opened.h"
#include "objects/select.h"

namespace {

const char* const kClasses[] = {
    "+",       "-",         "*",        "/",        "%",       ">",        ">=",      "<",
    "<=",      "==",        "!=",       "&&",       "&",       "||",       "|",       ">>",
    "<<",      "gate",      "grab",     "int",      "send",    "receive",  "value",   "pvar",
    "route",   "routepass", "messfilt", "trigger",  "pack",    "unpack",   "print",   "error",
    "loadbang", "closebang", "freebang", "active",   "key",     "keyup",    "select",  "opened",
};
constexpr size_t kClassCount = sizeof kClasses / sizeof kClasses[0];

struct fuzz_sink {
  object ob;
};
long g_heard = 0;

void* sink_anything(fuzz_sink*, symbol*, long argc, atom* argv) {
  // Reads every atom it is handed: a bad pointer or count shows up here.
  for (long i = 0; i < argc; ++i) g_heard += argv[i].type;
  return nullptr;
}
void* sink_int(fuzz_sink*, long n) {
  g_heard += n & 1;
  return nullptr;
}
void* sink_float(fuzz_sink*, double) {
  ++g_heard;
  return nullptr;
}
void* sink_bang(fuzz_sink*) {
  ++g_heard;
  return nullptr;
}

zubclass* sink_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("fuzz_sink", nullptr, nullptr, long(sizeof(fuzz_sink)), nullptr, 0);
    class_addmethod(k, zub::to_method(&sink_bang), "bang", 0);
    class_addmethod(k, zub::to_method(&sink_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, zub::to_method(&sink_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(k, zub::to_method(&sink_anything), "list", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&sink_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

object* g_sink = nullptr;

std::vector<atom> parse(const std::string& text) {
  std::vector<atom> out(text.size() + 1);
  int16_t n = 0;
  text_toatoms(text.c_str(), &n, out.data());
  out.resize(size_t(n));
  return out;
}

void* make(const char* name, std::vector<atom>& args) {
  const std::string n = name;
  if (n == "select") return select_new(gensym("select"), long(args.size()), args.data());
  if (n == "opened") {
    symbol* type = args.size() > 0 ? atom_getsym(&args[0]) : nullptr;
    symbol* open = args.size() > 1 ? atom_getsym(&args[1]) : nullptr;
    return opened_new(type, open);
  }
  return object_new_typed(gensym("box"), gensym(name), long(args.size()), args.data());
}

void send(void* to, std::vector<atom>& a) {
  static symbol* const free_sym = gensym("free");
  if (a.empty()) {
    typedmess(to, gensym("list"), 0, nullptr);
  } else if (a[0].type == ATYPE_SYMBOL) {
    // Freeing the object is the harness's own last step.
    if (a[0].value.w_sym == free_sym) return;
    typedmess(to, a[0].value.w_sym, long(a.size() - 1), a.data() + 1);
  } else if (a.size() == 1 && (a[0].type == ATYPE_LONG || a[0].type == ATYPE_FLOAT)) {
    typedmess(to, gensym(a[0].type == ATYPE_LONG ? "int" : "float"), 1, a.data());
  } else {
    typedmess(to, gensym("list"), long(a.size()), a.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  obj2_init();
  internals_initclass();
  g_sink = static_cast<object*>(object_alloc(sink_class()));
  atom on;
  atom_setlong(&on, 1);
  // Hears every error posted by the objects under test.
  if (void* listener = object_new_typed(gensym("box"), gensym("error"), 1, &on))
    outlet_add(outlet_nth(listener, 0), g_sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* name = kClasses[data[0] % kClassCount];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<atom> args = parse(lines[0]);
  auto* x = static_cast<object*>(make(name, args));
  if (!x) return 0;
  for (outlet* o = x->outlets; o; o = o->next) outlet_add(o, g_sink);
  for (size_t l = 1; l < lines.size() && l < 64; ++l) {
    std::string line = lines[l];
    long in = 0;
    if (line.size() >= 2 && line[0] >= '0' && line[0] <= '9' && line[1] == ':') {
      in = line[0] - '0';
      line = line.substr(2);
    }
    void* target = inlet_nth(x, in);
    if (!target) continue;
    std::vector<atom> a = parse(line);
    send(target, a);
  }
  object_free(x);
  return 0;
}
