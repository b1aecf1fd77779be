// A patcher's share of the workspace (log, saved serial number, title, windows, subpatchers by
// box path) and its restore, and the snapshot payload of a patcher with and without a parameter
// hub.
#include "patcher/workspacedata.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <string>
#include <vector>

#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxmessages.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "patcher/undoattr.h"
#include "tests/patcher/undo_fixture.h"
#include "tests/patcher/window_view.h"
#include "tests/support/hook_guard.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// An object that owns patchers without boxes of their own, from its box ("#B"), numbering them
// with "getindex"; also the program object's "quitting" and a parameter hub.
struct t_wsdouble {
  object ob;
  // Its offset is given to class_obexoffset_set, which lets object_obex_store keep the owner's box
  // under "#B".
  void* obex;
  // What "getindex" answers. It becomes the number after the dot in a box path, as in "obj-3.2".
  long index;
  // Must stay a char, since the attribute registered for it has type "char" and reads the field by
  // its offset.
  char quitting;
  long hasparameters;
  // How often the hub was asked for its values and how often it was given some.
  long got, set;
  // Borrowed, and only compared by address: the dictionary belongs to the payload it came in.
  dictionary* lastset;
};
// Method results travel as pointers, so the number is cast into one and the caller casts it back.
void* wsdouble_getindex(t_wsdouble* x, void*) { return reinterpret_cast<void*>(x->index); }
void* wsdouble_hasparameters(t_wsdouble* x) { return reinterpret_cast<void*>(x->hasparameters); }
// Adds one recognisable key to the dictionary it is handed, so a payload that contains "vol" must
// have been filled by this hub.
void* wsdouble_getvalues(t_wsdouble* x, dictionary* d) {
  ++x->got;
  dictionary_appendlong(d, gensym("vol"), 64);
  return nullptr;
}
void* wsdouble_setvalues(t_wsdouble* x, dictionary* d) {
  ++x->set;
  x->lastset = d;
  return nullptr;
}
// The local static registers the class on the first call only. No constructor is given and no
// field is set here, so the tests count on the counters and flags starting at zero. Callers free
// the object themselves.
t_wsdouble* new_wsdouble() {
  static zubclass* c = [] {
    zubclass* k = class_new("wsdouble", nullptr, nullptr, long(sizeof(t_wsdouble)), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(t_wsdouble, obex)));
    class_addmethod(k, zub::direct_method<&wsdouble_getindex>(), "getindex", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&wsdouble_hasparameters>(), "hasparameters", ATYPE_CANT,
                    0);
    class_addmethod(k, zub::direct_method<&wsdouble_getvalues>(), "getvaluedictionary", ATYPE_CANT,
                    0);
    class_addmethod(k, zub::direct_method<&wsdouble_setvalues>(), "setvaluedictionary", ATYPE_CANT,
                    0);
    class_addattr(k, attr_offset_new("quitting", gensym("char"), 0, nullptr, nullptr,
                                     long(offsetof(t_wsdouble, quitting))));
    class_register(gensym("nobox"), k);
    return k;
  }();
  return static_cast<t_wsdouble*>(object_alloc(c));
}

// A box whose object hears "aftersnapshotrestore" and "applysnapshot".
struct t_snapbox {
  // The box must come first, because the tests and the box functions treat a t_snapbox pointer and
  // a t_jbox pointer as the same address.
  t_jbox b;
  long after;
  long applied;
};
zubclass* g_snapbox = nullptr;
void* snapbox_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  // The box is built from a dictionary, so without one there is nothing to make and creation
  // fails.
  if (!d) return nullptr;
  auto* x = static_cast<t_snapbox*>(object_alloc(g_snapbox));
  // The order matters: jbox_new sets up the box part, the dictionary's attributes are then applied
  // to it, and jbox_ready comes last, once the box is complete.
  jbox_new(&x->b, 0, argc, argv);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void snapbox_free(t_snapbox* x) { jbox_free(&x->b); }
void* snapbox_after(t_snapbox* x) {
  ++x->after;
  return nullptr;
}
void* snapbox_apply(t_snapbox* x, dictionary*) {
  ++x->applied;
  return nullptr;
}
void snapbox_initclass() {
  // Called from a test body, so a second call must not register the class again.
  if (g_snapbox) return;
  zubclass* c = class_new("wssnapbox", zub::to_method(&snapbox_new), zub::to_method(&snapbox_free),
                          long(sizeof(t_snapbox)), nullptr, ATYPE_GIMME, 0);
  // Makes the constructor receive its arguments as a dictionary, which snapbox_new insists on.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addmethod(c, zub::direct_method<&snapbox_after>(), "aftersnapshotrestore", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&snapbox_apply>(), "applysnapshot", ATYPE_CANT, 0);
  // Registered under "box", where "@zubclass wssnapbox" is looked up when a patcher makes the box.
  class_register(gensym("box"), c);
  g_snapbox = c;
}

// The hub that the hook set in SetUp hands out; null stands for a patcher without one. It is a
// global because that lambda captures nothing.
t_wsdouble* g_hub = nullptr;

class WorkspaceTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    g_folder = temp_.id();
    g_undolog_services.crashrecovery_never = [] { return false; };
    // Log names are resolved against the temporary folder, where the tests write their log files.
    g_undolog_services.folder = [] { return g_folder; };
    // Copied before the hook is replaced, so that TearDown can put the former services back whole.
    shell_ = zub::patcher::shell_services();
    zub::patcher::shell_services().parameter_hub = [](t_jpatcher*) -> object* {
      return g_hub ? &g_hub->ob : nullptr;
    };
    program_was_ = gensym("zub")->thing;
  }
  void TearDown() override {
    gensym("zub")->thing = program_was_;
    g_hub = nullptr;
    zub::patcher::shell_services() = shell_;
    // The views go before the base class tears down: freeing one unlinks it from its patcher,
    // which must still exist then.
    for (object* v : views_) object_free(v);
    ControllerTest::TearDown();
  }
  t_windowview* window(t_jpatcher* p) {
    t_windowview* v = windowview_make(p);
    // The fixture owns the view from here on, so tests must not free it themselves.
    views_.push_back(&v->ob);
    return v;
  }
  // The keys of the dictionary, in order.
  static std::vector<std::string> keys(dictionary* d) {
    long n = 0;
    symbol** k = nullptr;
    std::vector<std::string> out;
    if (dictionary_getkeys_ordered(d, &n, &k) != ERR_NONE) return out;
    for (long i = 0; i < n; ++i) out.push_back(k[i]->name);
    // The names have been copied into strings by now, so the key array can be handed back.
    dictionary_freekeys(d, n, k);
    return out;
  }
  // Returns null when the key is missing or holds something else. The result is borrowed from the
  // parent dictionary and goes away with it.
  static dictionary* sub(dictionary* d, const char* key) {
    object* o = nullptr;
    dictionary_getdictionary(d, gensym(key), &o);
    return reinterpret_cast<dictionary*>(o);
  }
  // Static so that the folder lambda, which captures nothing, can read it.
  static inline int16_t g_folder = 0;
  TempPaths temp_;
  zub::patcher::ShellServices shell_{};
  // What the symbol "zub" was bound to before the test. It is put back in TearDown even if an
  // assertion ends the test early.
  void* program_was_ = nullptr;
  std::vector<object*> views_;
};

TEST_F(WorkspaceTest, AShareNamesTheLogUnlessQuittingAndSubpatchersByBoxPath) {
  const char* log = "stack-2030-01-02_03-04-05.log";
  temp_.write(log, "{}");
  jpatchercontroller_setlogfilename(ctl_, log);
  p_->p_savedserial = 3;
  object_attr_setsym(p_, gensym("title"), gensym("t"));
  window(p_);
  t_wsdouble* program = new_wsdouble();
  gensym("zub")->thing = program;
  // The same patcher is written twice. While the program runs, the log name and saved serial are
  // included; while it is quitting, only the title and windows remain.
  for (char quitting : {0, 1}) {
    SCOPED_TRACE(int(quitting));
    program->quitting = quitting;
    dictionary* d = dictionary_new();
    EXPECT_EQ(jpatcher_getzubworkspacedata_fun(p_, d), 0);
    if (quitting) {
      EXPECT_EQ(keys(d), (std::vector<std::string>{"title", "views"}));
    } else {
      EXPECT_EQ(keys(d), (std::vector<std::string>{"logfilename", "savedserialnumber", "title",
                                                    "views"}));
      symbol* name = nullptr;
      dictionary_getsym(d, gensym("logfilename"), &name);
      EXPECT_EQ(name, gensym(log));
      long serial = 0;
      dictionary_getlong(d, gensym("savedserialnumber"), &serial);
      EXPECT_EQ(serial, 3);
    }
    object_free(d);
  }
  // The double must be unbound before it is freed at the end of the test, and the rest runs with
  // the former program object.
  gensym("zub")->thing = program_was_;

  // A patcher owned by the object of box "obj-3", which numbers it 2.
  t_jbox* box = add_at(p_, 0, 0, "@id obj-3");
  t_wsdouble* owner = new_wsdouble();
  owner->index = 2;
  // The path is found by going from the patcher to its owner, from there to the box stored under
  // "#B", and adding the owner's index for the patcher: "obj-3", a dot and 2.
  object_obex_store(owner, gensym("#B"), box);
  t_jpatcher* q = new_patcher();
  q->p_owner = &owner->ob;
  EXPECT_EQ(jpatcher_get_boxpath(q), gensym("obj-3.2"));
  // The path of a box inside it goes through the owner's box too.
  EXPECT_EQ(jbox_get_boxpath(add_at(q, 0, 0, "@id obj-1")), gensym("obj-3.2::obj-1"));
  dictionary* d = dictionary_new();
  jpatcher_getzubworkspacedata_fun(q, d);
  // A patcher that has an owner is written under "subpatchers", keyed by its box path, so that it
  // can be found again inside its parent.
  ASSERT_NE(sub(d, "subpatchers"), nullptr);
  EXPECT_EQ(keys(sub(d, "subpatchers")), (std::vector<std::string>{"obj-3.2"}));
  EXPECT_EQ(jpatcher_get_boxpath(p_), gensym(""));
  // Cleared before the owner is freed, since the patcher lives on and would otherwise keep a
  // dangling pointer.
  q->p_owner = nullptr;
  object_free(d);
  object_free(owner);
  object_free(program);
}

TEST_F(WorkspaceTest, TwoRootWindowsComeBackAsTheFirstViewAndOneNew) {
  t_windowview* a = window(p_);
  t_windowview* b = window(p_);
  // The different x values tell the two entries apart after the restore: 11 belongs to the first
  // window and 22 to the second.
  a->rect[0] = 11;
  b->rect[0] = 22;
  b->presentation = 1;
  dictionary* d = dictionary_new();
  jpatcher_getzubworkspacedata_fun(p_, d);
  long n = 0;
  atom* views = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, gensym("views"), &n, &views), ERR_NONE);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(keys(static_cast<dictionary*>(atom_getobj(&views[0]))),
            (std::vector<std::string>{"visible", "rect", "presentation", "locked", "title"}));

  t_jpatcher* r = new_patcher();
  t_windowview* existing = window(r);
  // Without windows (no display) no view is made: the second entry changes nothing.
  jpatcher_restorefromzubworkspace_initpatcher_withdictionary(r, d);
  EXPECT_EQ(linklist_getsize(r->p_views), 1);
  EXPECT_EQ(existing->rect[0], 11);
  // Reset so that the 11 expected below can only come from the second restore.
  existing->rect[0] = 0;
  // From here to the end of the test the patcher can make views, so the second entry now gets one
  // of its own.
  HookGuard<object* (*)(t_jpatcher*)> windows(zub::patcher::view_services().makeview,
                                              [](t_jpatcher* q) { return &windowview_make(q)->ob; });
  jpatcher_restorefromzubworkspace_initpatcher_withdictionary(r, d);
  ASSERT_EQ(linklist_getsize(r->p_views), 2);
  auto* made = static_cast<t_windowview*>(linklist_getindex(r->p_views, 1));
  // This view was made by the restore and not by window(), so it has to be added by hand for
  // TearDown to free it.
  views_.push_back(&made->ob);
  EXPECT_EQ(existing->rect[0], 11);
  EXPECT_EQ(made->rect[0], 22);
  EXPECT_EQ(made->presentation, 1);
  object_free(d);

  // A view shown inside another is not written; with no root view "views" is empty.
  a->root = &b->ob;
  // With each view naming the other as its root, neither is its own root and both are left out.
  // The key is still written, with no atoms in it.
  b->root = &a->ob;
  d = dictionary_new();
  jpatcher_getzubworkspacedata_fun(p_, d);
  ASSERT_EQ(dictionary_getatoms(d, gensym("views"), &n, &views), ERR_NONE);
  EXPECT_EQ(n, 0);
  object_free(d);
}

TEST_F(WorkspaceTest, LoggedEditsReplayAndEntriesOfTheWrongKindArePassedOver) {
  t_jbox* x = add_at(p_, 10, 10);
  t_jbox* y = add_at(p_, 80, 10);
  for (t_jbox* b : {x, y}) {
    atom a;
    atom_setobj(&a, b);
    // Each hide is a separate undo step, so the log gets two entries and two undos are needed
    // below.
    jpatchercontroller_visibility_imp(ctl_, gensym("hide"), 1, &a);
  }
  dictionary* u = dictionary_new();
  ASSERT_EQ(undomanager_appendtodictionary(ctl_->undo, u, true), 0);
  // Both edits came after the save at serial 3.
  std::string json = dictionary_to_json(u);
  // The edits were numbered 1 and 2, which a save at 3 would already cover. Moving them to 4 and 5
  // puts them after the save in the same order.
  const std::pair<std::string, std::string> renumber[] = {{"\"serialnumber\":2", "\"serialnumber\":5"},
                                                          {"\"serialnumber\":1", "\"serialnumber\":4"}};
  for (const auto& [from, to] : renumber) {
    const size_t at = json.find(from);
    // If the text were not found, the log would keep its old number and the checks below would
    // fail for a misleading reason.
    ASSERT_NE(at, std::string::npos);
    json.replace(at, from.size(), to);
  }
  temp_.write("crash.log", json);
  object_free(u);
  // The crash: the document never saw the edits.
  jpatchercontroller_undo(ctl_);
  jpatchercontroller_undo(ctl_);
  // With the redo list emptied, only the log file can bring the hidden state back.
  linklist_clear(ctl_->undo->redostack);

  t_recview* listener = recview_new(nullptr);
  object_attach_byptr_register(listener, p_, gensym("nobox"));
  // The first two "views" entries are a number and a symbol where a dictionary belongs. They are
  // passed over, and the third must still be applied.
  dictionary* d = parse_dictionary(R"({"logfilename": "crash.log", "savedserialnumber": 3,
      "views": [1, "x", {"rect": [5, 6, 7, 8]}], "allowmod": 0})");
  ASSERT_NE(d, nullptr);
  // The patcher already has a view, so this one is second. Had the entry reached it, rect[1] would
  // be 6.
  t_windowview* v = window(p_);
  jpatcher_restorefromzubworkspace_initpatcher_withdictionary(p_, d);
  EXPECT_EQ(object_attr_getlong(x, gensym("hidden")), 1);
  EXPECT_EQ(object_attr_getlong(y, gensym("hidden")), 1);
  EXPECT_EQ(p_->p_savedserial, 3);
  // The replayed edits are newer than the saved document, so the patcher must count as changed.
  EXPECT_NE(jpatcher_getdirty(p_), 0);
  EXPECT_EQ(recview_count(listener, "notify", "restorefromworkspace", p_), 1);
  // The one entry went to the first view (the recording one): no view was made.
  EXPECT_EQ(v->rect[1], 0);
  EXPECT_EQ(linklist_getsize(p_->p_views), 2);
  object_free(d);

  // Outside data of the wrong kind changes nothing.
  d = parse_dictionary(R"({"savedserialnumber": "abc", "logfilename": "../../x.log",
      "views": {"a": 1}})");
  ASSERT_NE(d, nullptr);
  jpatcher_restorefromzubworkspace_initpatcher_withdictionary(p_, d);
  // Still the 3 from the restore above: text in place of a number leaves the serial as it was.
  EXPECT_EQ(p_->p_savedserial, 3);
  char name[512] = "";
  jpatchercontroller_getlogfilepath(ctl_, nullptr, name);
  // The name with folders in it was not taken, so the controller keeps the one from the first
  // restore.
  EXPECT_STREQ(name, "crash.log");
  object_free(d);
  // Detached while both objects exist, so the patcher has no freed listener to notify.
  object_detach_byptr(listener, p_);
  object_free(listener);
}

TEST_F(WorkspaceTest, SnapshotPayloadComesFromTheHubAndApplyingEndsValid) {
  snapbox_initclass();
  auto* sb = reinterpret_cast<t_snapbox*>(add(p_, "@zubclass wssnapbox @patching_rect 0 0 20 20 @id snap"));
  ASSERT_NE(sb, nullptr);
  symbol* type = nullptr;
  symbol* subtype = nullptr;
  symbol* origin = nullptr;
  // Starts as a pointer that is not null, so the check proves that the call cleared it even though
  // it made no payload.
  dictionary* payload = reinterpret_cast<dictionary*>(1);
  EXPECT_EQ(jpatcher_cansnapshot(p_), 0);
  jpatcher_createsnapshotpayload(p_, &type, &subtype, &origin, &payload);
  EXPECT_EQ(payload, nullptr) << "no hub, no payload";

  t_recview* listener = recview_new(nullptr);
  object_attach_byptr_register(listener, p_, gensym("nobox"));
  EXPECT_EQ(object_attr_getlong(p_, gensym("snapshotvalid")), 0);
  // A null payload has nothing to apply, yet the restore still runs to its end: listeners and
  // boxes are told, and the valid mark is queued.
  EXPECT_EQ(jpatcher_applysnapshotpayload(p_, nullptr), 0);
  EXPECT_EQ(recview_count(listener, "notify", "aftersnapshotrestore", p_), 1);
  EXPECT_EQ(sb->after, 1);
  EXPECT_EQ(object_attr_getlong(p_, gensym("snapshotvalid")), 0) << "not before the queue ran";
  run_queue();
  EXPECT_EQ(object_attr_getlong(p_, gensym("snapshotvalid")), 1);

  // From here the hook answers with a hub, and its "hasparameters" of 1 is what makes the patcher
  // able to take a snapshot.
  g_hub = new_wsdouble();
  g_hub->hasparameters = 1;
  EXPECT_EQ(jpatcher_cansnapshot(p_), 1);
  p_->p_name = gensym("synth");
  ASSERT_EQ(jpatcher_createsnapshotpayload(p_, &type, &subtype, &origin, &payload), 0);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(type, gensym("patcher"));
  EXPECT_EQ(subtype, gensym("Undefined"));
  EXPECT_EQ(origin, gensym("synth"));
  // Borrowed from the payload. It is kept to show below that the hub is handed this very
  // dictionary when the payload is applied.
  dictionary* values = sub(payload, "valuedictionary");
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(keys(values), (std::vector<std::string>{"vol"}));
  // Child snapshots go to the objects at their box paths; a path that finds nothing is skipped.
  dictionary* children = parse_dictionary(R"({"a": {"boxpath": "snap"}, "b": {"boxpath": "none"},
      "c": 3})");
  // The payload takes the child dictionary over, so freeing the payload at the end is enough.
  dictionary_appenddictionary(payload, gensym("childsnapshots"), reinterpret_cast<object*>(children));
  EXPECT_EQ(jpatcher_applysnapshotpayload(p_, payload), 0);
  EXPECT_EQ(g_hub->set, 1);
  EXPECT_EQ(g_hub->lastset, values);
  // Only "a" leads to this box: "b" names a path without a box, and "c" is a number instead of a
  // dictionary.
  EXPECT_EQ(sb->applied, 1);
  // Two in all: one from the null payload earlier and one from this call.
  EXPECT_EQ(sb->after, 2);
  symbol* name = nullptr;
  symbol* kind = nullptr;
  EXPECT_EQ(jpatcher_getsearchdata(p_, nullptr, &name, &kind), gensym("synth"));
  EXPECT_EQ(kind, gensym("patcher"));
  // The snapshot list reaches the same answers by message.
  EXPECT_EQ(object_method(p_, gensym("cansnapshot")), reinterpret_cast<void*>(1));
  object_free(payload);
  object_free(g_hub);
  // Cleared straight after the free, because the hook would otherwise go on handing out the freed
  // hub.
  g_hub = nullptr;
  object_detach_byptr(listener, p_);
  object_free(listener);
}

}  // namespace
}  // namespace zub::test
