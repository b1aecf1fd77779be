// What the creation and clipboard tests share: a view double that answers what the controller
// asks a view (its mode, lock, grid snapping, selection, visible canvas) and records what it is
// told (scrolling, opening a box for typing), two small object classes for object boxes, and a
// fixture with a patcher, its controller and that view.
#pragma once

#include <string>
#include <vector>

#include "graphics/types.h"
#include "patcher/boxcreate.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "patcher/services.h"
#include "tests/patcher/undo_fixture.h"

namespace zub::test {

struct t_editview {
  object ob;
  void* obex;
  object* patcher;
  char locked;
  char presentation;
  char gridsnap;
  t_rect visible;
  std::vector<atom>* selboxes;
  std::vector<atom>* sellines;
  std::vector<std::string>* heard;  // "scroll x y w h", "edit <box id>", "caret <n>",
                                     // "region <start> <length>"
};

t_editview* editview_new();

// Object classes "ze.one" and "ze.two" (one inlet, one outlet each) for object boxes.
void init_edit_classes();

class ViewEditTest : public UndoTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A box dictionary {"box": {...}} from attribute text, owned by the caller.
  dictionary* boxdict(const std::string& attrs);
  t_jbox* box(const char* id);
  // The patcher as its document writes it, as JSON without white space.
  std::string document();
  // Ids in stacking order, back first.
  std::string stacking();
  // The cords as "src:o>dst:i", sorted.
  std::string cords();
  atom boxatom(t_jbox* b) {
    atom a;
    atom_setobj(&a, b);
    return a;
  }
  std::vector<std::string> undo_steps() {
    auto* cmd = static_cast<t_undoable_command*>(linklist_getindex(ctl_->undo->undostack, 0));
    return cmd ? describe_list(cmd->undolist) : std::vector<std::string>{};
  }

  zub::patcher::EditingServices saved_{};
  zub::patcher::EditorServices editor_{};
  UndoLogServices log_services_{};
  t_jpatcher* p_ = nullptr;
  t_jpatchercontroller* ctl_ = nullptr;
  t_editview* view_ = nullptr;
};

}  // namespace zub::test
