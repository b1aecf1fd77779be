// What the undo tests share: a target that records the messages it hears, invocations that
// set a value of a named box, and a fixture with an undo manager over such a target.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/services.h"
#include "patcher/undo.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/patcher/recording_view.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"

namespace zub::test {

// A target that writes every message it hears as "selector arg arg".
struct Recorder {
  object ob;
};
inline std::vector<std::string> g_heard;

inline void recorder_anything(Recorder*, symbol* s, long argc, atom* argv) {
  std::string line = s->name;
  for (long i = 0; i < argc; ++i) line += " " + describe(argv[i]);
  g_heard.push_back(line);
}

inline object* new_recorder() {
  static zubclass* c = [] {
    zubclass* k = class_new("undorecorder", nullptr, nullptr, long(sizeof(Recorder)), nullptr, 0);
    class_addmethod(k, zub::to_method(&recorder_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return static_cast<object*>(object_alloc(c));
}

// Invocations "setattr <box> <value>": the same box is the same thing.
inline long same_box(t_invocation* a, t_invocation* b) {
  return a->argc > 0 && b->argc > 0 && atom_getsym(a->argv) == atom_getsym(b->argv);
}
inline symbol* box_key(t_invocation* inv) { return inv->argc > 0 ? atom_getsym(inv->argv) : nullptr; }

inline t_invocation* set(object* target, const char* box, long value) {
  atom av[2] = {asym(box), along(int32_t(value))};
  return invocation_new(target, gensym("setattr"), 2, av);
}

inline std::vector<std::string> describe_list(linklist* list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < linklist_getsize(list); ++i) {
    auto* inv = static_cast<t_invocation*>(linklist_getindex(list, i));
    std::string line = inv->selector->name;
    for (long k = 0; k < inv->argc; ++k) line += " " + describe(inv->argv[k]);
    out.push_back(line);
  }
  return out;
}

// The dictionary as JSON text without white space (no key or string here holds a space).
inline std::string dictionary_to_json(dictionary* d) {
  jsonwriter* w = jsonwriter_new();
  jsonwriter_writedictionary(w, d);
  char** h = nullptr;
  jsonwriter_getoutput(w, &h);
  std::string out;
  for (const char* c = h && *h ? *h : ""; *c; ++c)
    if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') out += *c;
  object_free(w);
  return out;
}

inline dictionary* parse_dictionary(const char* json) {
  object* o = parse_json(json);
  if (o && !object_classname_compare(o, gensym("dictionary"))) {
    object_free(o);
    return nullptr;
  }
  return reinterpret_cast<dictionary*>(o);
}

// A manager whose steps reach a recorder.
class UndoTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    undomanager_initclass();
    g_heard.clear();
    target_ = new_recorder();
    mgr_ = undomanager_new(target_);
  }
  void TearDown() override {
    object_free(mgr_);
    object_free(target_);
    PatcherTest::TearDown();
  }
  // Pushes a command named after the number whose steps tell which way they ran.
  void push(int n) {
    t_undoable_command* cmd = undoable_command_new(("c" + std::to_string(n)).c_str());
    undoable_command_add_do_invocation(cmd, set(target_, "do", n), nullptr, nullptr);
    undoable_command_add_undo_invocation(cmd, set(target_, "undo", n), nullptr, nullptr);
    undomanager_pushundoablecommand(mgr_, cmd);
  }
  bool modified() { return undomanager_topserialnumber(mgr_) != undomanager_patchersavedserial(mgr_); }

  object* target_ = nullptr;
  t_undomanager* mgr_ = nullptr;
};

// A patcher with its controller and one recording view; no log files are written.
class ControllerTest : public UndoTest {
 protected:
  void SetUp() override {
    UndoTest::SetUp();
    saved_ = zub::patcher::editing_services();
    // No log files in the user's preferences from these tests.
    log_services_ = g_undolog_services;
    controller_services_ = g_controller_services;
    g_undolog_services.crashrecovery_never = [] { return true; };
    jpatchercontroller_install();
    p_ = new_patcher();
    ctl_ = reinterpret_cast<t_jpatchercontroller*>(p_->p_controller);
    ASSERT_NE(ctl_, nullptr);
    view_ = recview_new(p_);
  }
  void TearDown() override {
    UndoTest::TearDown();
    zub::patcher::editing_services() = saved_;
    g_undolog_services = log_services_;
    g_controller_services = controller_services_;
  }
  long notices(const std::string& msg) {
    std::vector<std::string> log = recview_log(view_);
    return long(std::count(log.begin(), log.end(), "notify " + msg));
  }
  bool modified() { return jpatchercontroller_topserialnumber(ctl_) != p_->p_savedserial; }

  zub::patcher::EditingServices saved_{};
  UndoLogServices log_services_{};
  ControllerServices controller_services_{};
  t_jpatcher* p_ = nullptr;
  t_jpatchercontroller* ctl_ = nullptr;
  t_recview* view_ = nullptr;
};

}  // namespace zub::test
