/*
 * Gives the loader tests a working abstraction box and a service table whose calls are written
 * down instead of carried out. Making a box loads the document its text names, and the boxes in
 * that document do the same, so one file can set off a nested load. SetUp saves the services,
 * wires in the loader's real ones and then lays the doubles over them; TearDown undoes this. The
 * doubles have no fixture pointer, so they find the running test through g_calls and
 * LoaderTest::current_, which are set only between those two calls.
 */
#include "tests/loader/loader_fixture.h"

#include <cstring>
#include <sstream>

#include "kernel/containers/dictionary.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/loader.h"
#include "loader/wire.h"
#include "patcher/box.h"

namespace zub::test {

namespace {

zubclass* g_absbox = nullptr;

// Splits the text into a file name and whole-number arguments, then loads the file. "abs 1 2"
// loads abs with the arguments 1 and 2. When nothing is found the box is still made, with a null
// sub.
void* absbox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  auto* x = static_cast<AbsBox*>(object_alloc(g_absbox));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  x->sub = nullptr;
  symbol* text = nullptr;
  if (d) dictionary_getsym(d, gensym("text"), &text);
  // Kept even if the file is not found, so that saving writes the same text back.
  x->text = text;
  std::istringstream words(text ? text->name : "");
  std::string name;
  words >> name;
  std::vector<atom> args;
  // Reading stops at the first word that is not a number: "abs 1 x 3" passes only 1.
  for (long n; words >> n;) {
    atom a;
    atom_setlong(&a, n);
    args.push_back(a);
  }
  char found[MAX_PATH_CHARS];
  // The strict comparison leaves room for the closing zero; a longer name is not looked up at all.
  if (!name.empty() && name.size() < sizeof found) {
    std::strcpy(found, name.c_str());
    uint32_t types[TYPELIST_MOST];
    int16_t count = 0;
    typelist_make(types, 1, &count);
    int16_t vol = 0;
    uint32_t type = 0;
    if (locatefile_extended(found, &vol, &type, types, count) == 0)
      x->sub = static_cast<object*>(
          intload_type(found, vol, type, 0, long(args.size()), args.data(), 0));
  }
  jbox_ready(&x->b);
  return x;
}

void absbox_free(AbsBox* x) {
  jbox_free(&x->b);
  if (x->sub) object_free(x->sub);
}

void* absbox_subpatcher(AbsBox* x, long index, void*) { return index == 0 ? x->sub : nullptr; }
long absbox_jsave(AbsBox* x, dictionary* d) {
  if (x->text) dictionary_appendsym(d, gensym("text"), x->text);
  return 0;
}

// The doubles.
std::vector<std::string>* g_calls = nullptr;
// Does nothing outside a test, when g_calls is null.
void record(const std::string& line) {
  if (g_calls) g_calls->push_back(line);
}

}  // namespace

LoaderTest* LoaderTest::current_ = nullptr;

// Runs its body once per process; the class stays registered for later tests. The patcher classes
// are set up first because this class is built as a box on top of them.
void init_absbox() {
  if (g_absbox) return;
  init_patcher();
  zubclass* c = class_new(kAbsBox, to_method(&absbox_new), to_method(&absbox_free),
                          long(sizeof(AbsBox)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addmethod(c, direct_method<&absbox_subpatcher>(), "subpatcher", ATYPE_CANT, 0);
  class_addmethod(c, direct_method<&absbox_jsave>(), "jsave", ATYPE_CANT, 0);
  class_register(gensym("box"), c);
  g_absbox = c;
}

// Boxes are stacked 30 apart, the first at y 30 and the second at 60. The texts go into the JSON
// unescaped, so they must not contain quotes or backslashes.
std::string patcher_doc(const std::vector<std::string>& abstractions) {
  std::string boxes;
  int y = 0;
  for (const std::string& text : abstractions) {
    if (!boxes.empty()) boxes += ",\n";
    boxes += "      {\"box\": {\"zubclass\": \"abstest\", \"text\": \"" + text +
             "\", \"patching_rect\": [10.0, " + std::to_string(y += 30) + ".0, 80.0, 22.0]}}";
  }
  // The description keeps every document past the 256 bytes a patcher is recognised by.
  return "{\n  \"patcher\": {\n    \"fileversion\": 1,\n    \"rect\": [100.0, 100.0, 640.0, 480.0],\n"
         "    \"description\": \"a document made by the loader tests, long enough to be taken "
         "for a patcher by its first bytes, which are looked at before anything is parsed: a "
         "shorter one would not be\",\n    \"boxes\": [\n" +
         boxes + "\n    ],\n    \"lines\": []\n  }\n}\n";
}

std::string filename_of(void* patcher) {
  symbol* s = patcher ? object_attr_getsym(patcher, gensym("filename")) : nullptr;
  return s ? s->name : "";
}

// Joins the atoms with single spaces; one that is neither a long nor a symbol shows as "?".
std::string arguments_of(void* patcher) {
  long ac = 0;
  atom* av = nullptr;
  std::string out;
  if (patcher && object_attr_getvalueof(patcher, gensym("arguments"), &ac, &av) == 0) {
    for (long i = 0; i < ac; ++i) {
      if (i) out += " ";
      if (av[i].type == ATYPE_LONG)
        out += std::to_string(atom_getlong(&av[i]));
      else if (av[i].type == ATYPE_SYMBOL)
        out += atom_getsym(&av[i])->name;
      else
        out += "?";
    }
  }
  sysmem_freeptr(av);
  return out;
}

void LoaderTest::SetUp() {
  PatcherTest::SetUp();
  init_absbox();
  current_ = this;
  g_calls = &calls_;
  loader::Services& s = loader::services();
  // The copy has to be taken before wire and the doubles change the table, as TearDown puts back
  // exactly this.
  saved_ = s;
  // The loader's real answers to the patcher model and the kernel; the doubles below stand for
  // the subsystems beside and above it.
  loader::wire();
  s.loadbang_patcher = [](object* p) {
    record("loadbang " + filename_of(p));
    if (LoaderTest::current_) LoaderTest::current_->last_loadbang_ = p;
  };
  s.loadbang_clearqueue = [] { record("clearqueue"); };
  s.loadbang_dequeue = [] { record("dequeue"); };
  // Returning false reports the file as not handled.
  s.opened_load = [](const char* name, int16_t, uint32_t) {
    record(std::string("opened ") + name);
    return false;
  };
  s.window_patcher = [](symbol* path) -> object* {
    LoaderTest* t = LoaderTest::current_;
    return t && t->shown_patcher_ && t->shown_ == path->name ? t->shown_patcher_ : nullptr;
  };
  s.jed_openfile = [](const char* name, int16_t) { record(std::string("jed ") + name); };
  s.jed_binbuf = [](binbuf*) { record("jed text"); };
  s.showdoc = [](symbol* path) { record(std::string("showdoc ") + path->name); };
  // Only switching on leaves a line; switching off is silent.
  s.set_nounlock = [](bool on) {
    if (on) record("nounlock");
  };
  s.device_load = [](const char* name, int16_t, long, atom*) -> void* {
    record(std::string("device ") + name);
    return nullptr;
  };
}

void LoaderTest::TearDown() {
  // The kept objects are freed first, while the doubles and the recorder are still in place for
  // whatever freeing a patcher calls.
  kept_.free_all();
  loader::services() = saved_;
  g_calls = nullptr;
  current_ = nullptr;
  PatcherTest::TearDown();
}

}  // namespace zub::test
