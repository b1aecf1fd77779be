// What the edit tests share: a patcher with its editing controller (no log files), boxes at
// given rectangles, the patcher's document as JSON text for before-and-after comparisons, the
// steps of the top command, and a count of the connection notices each box's outlets give.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/boxgeom.h"
#include "patcher/patcherdoc.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "tests/patcher/undo_fixture.h"

namespace zub::test {

// Connection notices ("userconnect") heard per box.
inline std::map<void*, int> g_userconnects;
inline void* count_userconnect(object* x, void*) {
  ++g_userconnects[x];
  return nullptr;
}

class EditTest : public UndoTest {
 protected:
  void SetUp() override {
    UndoTest::SetUp();
    saved_ = zub::patcher::editing_services();
    log_services_ = g_undolog_services;
    g_undolog_services.crashrecovery_never = [] { return true; };
    // Menu commands and menus are labelled with their own names.
    labels_ = g_controller_services;
    g_controller_services.command_label = [](symbol* s) -> const char* { return s->name; };
    g_controller_services.menu_label = [](symbol* s) -> const char* { return s->name; };
    jpatchercontroller_install();
    static bool listening = [] {
      // The test boxes hear when their outlets' connections change.
      zubclass* c = class_findbyname(gensym("box"), gensym(kTestBox));
      class_addmethod(c, zub::direct_method<&count_userconnect>(), "userconnect", ATYPE_CANT, 0);
      return true;
    }();
    (void)listening;
    g_userconnects.clear();
    p_ = new_patcher();
    ctl_ = reinterpret_cast<t_jpatchercontroller*>(p_->p_controller);
    ASSERT_NE(ctl_, nullptr);
  }
  void TearDown() override {
    UndoTest::TearDown();
    zub::patcher::editing_services() = saved_;
    g_undolog_services = log_services_;
    g_controller_services = labels_;
  }

  // A test box at the rectangle.
  t_jbox* box(double x, double y, double w = 50, double h = 20) {
    t_jbox* b = add_at(p_, x, y);
    t_rect r{x, y, w, h};
    jbox_set_patching_rect(b, &r);
    return b;
  }
  static t_rect rect(t_jbox* b) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    return r;
  }
  std::string document() {
    dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p_, d);
    std::string out = dictionary_to_json(d);
    object_free(d);
    return out;
  }
  // The steps of the command on top of the undo stack, "selector atom atom".
  std::vector<std::string> top_do() { return top(true); }
  std::vector<std::string> top_undo() { return top(false); }
  long depth() { return linklist_getsize(ctl_->undo->undostack); }
  // The ids of the patcher's boxes, back to front.
  std::string order() {
    std::string out;
    for (llelem* e = p_->p_boxes->head; e; e = e->next)
      out += std::string(out.empty() ? "" : " ") + static_cast<t_jbox*>(e->thing)->b_id->name;
    return out;
  }

  t_jpatcher* p_ = nullptr;
  t_jpatchercontroller* ctl_ = nullptr;

 private:
  std::vector<std::string> top(bool isdo) {
    auto* cmd = static_cast<t_undoable_command*>(linklist_getindex(ctl_->undo->undostack, 0));
    return cmd ? describe_list(isdo ? cmd->dolist : cmd->undolist) : std::vector<std::string>{};
  }
  zub::patcher::EditingServices saved_{};
  UndoLogServices log_services_{};
  ControllerServices labels_{};
};

}  // namespace zub::test
