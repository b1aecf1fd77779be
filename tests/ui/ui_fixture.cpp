/*
 * Gives view tests their shared groundwork: UI classes registered once, console output captured as
 * rows, object notices collected, and patchers and views built from short calls. ViewTest::SetUp
 * runs the base fixture first, then init_ui, then empties the parts log. A test usually gets a
 * patcher from load or patcher_from and passes it to make_view. NamedConsole and Listener record
 * what happens meanwhile, the former into a list shared by the whole process.
 */
#include "tests/ui/ui_fixture.h"

#include <mutex>

#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "patcher/box.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "loader/loader.h"
#include "kernel/runtime/registry.h"
#include "kernel/system/liveness.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/notify_client.h"
#include "tests/support/json_doc.h"
#include "ui/popups/jclue.h"
#include "ui/popups/jdrag.h"

namespace zub::test {

namespace {

std::mutex g_named_lock;
std::vector<std::string> g_named;

// Kind 1 gets the prefix "err ", so a row reads "err name | text"; null text leaves the part after
// the bar empty. The name is looked up before the lock is taken, which keeps the lock to the
// append alone.
void named_sink(object* obj, int kind, int, const char* text) {
  std::string name = console_name(obj);
  std::lock_guard<std::mutex> hold(g_named_lock);
  g_named.push_back((kind == 1 ? "err " : "") + name + " | " + (text ? text : ""));
}

// The notified object proper; owner leads back to the C++ Listener and is null once that is being
// destroyed.
struct t_listener {
  object ob;
  Listener* owner;
};

// For attr_modified the attribute's name is added, as in "attr_modified rect". The notice is
// stored before on_notice runs, so the callback can already find it with heard.
void listener_notify(t_listener* x, symbol*, symbol* msg, void*, void* data) {
  if (!x->owner || !msg) return;
  std::string text = msg->name;
  if (msg == gensym("attr_modified") && data && object_valid(data)) {
    auto* name = static_cast<symbol*>(object_method(data, gensym("getname")));
    if (name) text += std::string(" ") + name->name;
  }
  x->owner->notices.push_back(text);
  if (x->owner->on_notice) x->owner->on_notice(text);
}

}  // namespace

Listener::Listener(void* watched) : watched_(watched) {
  zubclass* c = notify_client_class<&listener_notify, t_listener>("uitestlistener");
  auto* x = static_cast<t_listener*>(object_alloc(c));
  // Set before attaching, so a notice sent during registration already finds its Listener.
  x->owner = this;
  client_ = reinterpret_cast<object*>(x);
  object_attach_byptr_register(client_, watched, gensym("nobox"));
}

// The watched object may be gone first, hence the validity check. Clearing owner before the free
// makes listener_notify drop anything that still arrives.
Listener::~Listener() {
  if (object_valid(watched_)) object_detach_byptr(client_, watched_);
  reinterpret_cast<t_listener*>(client_)->owner = nullptr;
  object_free(client_);
}

// Needs the full text: "attr_modified" alone does not match "attr_modified rect".
bool Listener::heard(const std::string& notice) const {
  for (const std::string& n : notices)
    if (n == notice) return true;
  return false;
}

namespace {

// The box must stay the first member, since a pointer to this struct is also used as a pointer to
// the box.
struct t_testcomment {
  t_jbox b;
};
zubclass* g_comment = nullptr;
constexpr long kCommentFlags = JBOX_TEXTFIELD | JBOX_FIXWIDTH | JBOX_FONTATTR;

// Refuses to build without a dictionary. The box is initialised first, then takes its saved
// attributes, and is declared ready last, when those are in place.
void* comment_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_testcomment*>(object_alloc(g_comment));
  if (!x) return nullptr;
  jbox_new(&x->b, kCommentFlags, argc, argv);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void comment_free(t_testcomment* x) { jbox_free(&x->b); }

}  // namespace

// Does nothing if a box class named comment is registered already, whoever registered it;
// g_comment then stays null.
void ensure_comment_class() {
  if (g_comment || class_findbyname(gensym("box"), gensym("comment"))) return;
  zubclass* c = class_new("comment", zub::to_method(&comment_new), zub::to_method(&comment_free),
                          long(sizeof(t_testcomment)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, kCommentFlags);
  class_register(gensym("box"), c);
  g_comment = c;
}

// Class registration lasts for the process, so later tests skip it.
void init_ui() {
  static std::once_flag once;
  std::call_once(once, [] {
    ui::patcherview_initclass();
    ui::patcherview_install_services();
    jdrag_initclass();
    jclue_initclass();
  });
}

NamedConsole::NamedConsole() : saved_(app_services().poststring) {
  app_services().poststring = &named_sink;
  clear();
}
NamedConsole::~NamedConsole() { app_services().poststring = saved_; }
// Returns a copy made under the lock, so the caller can walk it while new messages arrive.
std::vector<std::string> NamedConsole::rows() const {
  std::lock_guard<std::mutex> hold(g_named_lock);
  return g_named;
}
void NamedConsole::clear() {
  std::lock_guard<std::mutex> hold(g_named_lock);
  g_named.clear();
}

void ViewTest::SetUp() {
  PatcherTest::SetUp();
  init_ui();
  parts_log().clear();
}

void ViewTest::TearDown() { PatcherTest::TearDown(); }

// The name is relative to ZUB_UI_DATA. ADD_FAILURE marks the test failed but lets it continue, so
// callers must cope with null.
t_jpatcher* ViewTest::load(const std::string& name) {
  const std::string full = std::string(ZUB_UI_DATA) + "/" + name;
  int16_t path = 0;
  char filename[MAX_PATH_CHARS] = {};
  if (path_frompathname(full.c_str(), &path, filename) != 0) {
    ADD_FAILURE() << "no such fixture " << full;
    return nullptr;
  }
  return static_cast<t_jpatcher*>(fileload(filename, path));
}

t_jpatcher* ViewTest::patcher_from(const std::string& json) {
  object* d = parse_json(json);
  if (!d) {
    ADD_FAILURE() << "bad JSON " << json;
    return nullptr;
  }
  t_jpatcher* p = new_patcher(reinterpret_cast<dictionary*>(d));
  // The dictionary is needed only while the patcher is built and is released here.
  object_free(d);
  return p;
}

// The patcher is the first argument and the extras follow in order: one empty symbol gives
// [patcher, ""].
t_patcherview* ViewTest::make_view(t_jpatcher* p, const std::vector<atom>& more) {
  std::vector<atom> args(1);
  atom_setobj(&args[0], p);
  args.insert(args.end(), more.begin(), more.end());
  return static_cast<t_patcherview*>(
      object_new_typed(gensym("nobox"), gensym("patcherview"), long(args.size()), args.data()));
}

// The number travels in a pointer-sized argument, so this suits messages that take a single
// integer.
void* ViewTest::send(t_patcherview* v, const char* message, long arg) {
  return object_method(v, gensym(message), reinterpret_cast<void*>(arg));
}

}  // namespace zub::test
