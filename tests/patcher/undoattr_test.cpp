// Attribute edits through the controller: coalescing of repeated sets within one transaction,
// hide/show and the other one-attribute commands with their undo, patcher, named-object and
// parameter attributes, refused argument lists, the dependency messages, and logs that hold
// steps these edits record (or must never replay).
#include "patcher/undoattr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcherdoc.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/patcherops.h"
#include "tests/patcher/undo_fixture.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// Edits attributes through a patcher controller, by direct calls and by messages, and checks both
// the live objects and the steps left for undo and redo. Edits between begintransaction and
// endtransaction end up in one command, while a recorded edit made alone brings a command of its
// own. The log tests send recorded steps through a file and replay them on the same controller.
// Service hooks that a test replaces are put back by the fixture's TearDown.
atom box_atom(t_jbox* b) {
  atom a;
  atom_setobj(&a, &b->b_ob);
  return a;
}

t_rect rect_of(t_jbox* b) {
  t_rect r{};
  jbox_get_patching_rect(b, &r);
  return r;
}

long attr_long(void* x, const char* attr) { return object_attr_getlong(x, gensym(attr)); }

// The newest command sits at index 0. The pointer is borrowed: the undo stack still owns the
// command.
t_undoable_command* top(t_jpatchercontroller* ctl) {
  return static_cast<t_undoable_command*>(linklist_getindex(ctl->undo->undostack, 0));
}

class AttrEditTest : public ControllerTest {
 protected:
  long set_rect(t_jbox* b, double x, double y) {
    atom r[4] = {afloat(x), afloat(y), afloat(50), afloat(20)};
    atom box = box_atom(b);
    return jpatchercontroller_setattr(ctl_, 1, &box, gensym("patching_rect"), -1, 4, r);
  }
  // The box a recorded "setattr" step names.
  t_jbox* step_box(t_invocation* inv) {
    // The arguments are the attribute, a number that is -1 in these edits, the value count n, the
    // values and then the box. A patching_rect step has n = 4, so its values are arguments 3 to 6
    // and the box is argument 7.
    long n = atom_getlong(inv->argv + 2);
    return jpatcher_boxfromatom(p_, inv->argv + 3 + n);
  }
  t_invocation* step(linklist* list, long i) {
    return static_cast<t_invocation*>(linklist_getindex(list, int32_t(i)));
  }
  // Goes through the message, so the controller has to take the flat atom list apart itself. The
  // cast through intptr_t keeps an answer of -1 intact even where long is narrower than a pointer.
  long send(const char* message, std::vector<atom> atoms) {
    return long(reinterpret_cast<intptr_t>(
        typedmess(&ctl_->ob, gensym(message), long(atoms.size()), atoms.data())));
  }
};

TEST_F(AttrEditTest, RepeatedSetsOfOneBoxLeaveTheFirstAndLastValue) {
  t_jbox* a = add_at(p_, 10, 10);
  jpatchercontroller_begintransaction(ctl_, "drag");
  // Of three sets inside one transaction, the do step ends at 40, while the undo step keeps 10,
  // the x from before the first set. One undo thus goes straight from 40 to 10.
  for (double x : {20.0, 30.0, 40.0}) ASSERT_EQ(set_rect(a, x, x), 0);
  jpatchercontroller_endtransaction(ctl_);
  ASSERT_EQ(linklist_getsize(ctl_->undo->undostack), 1);
  t_undoable_command* cmd = top(ctl_);
  EXPECT_STREQ(cmd->name, "drag");
  ASSERT_EQ(linklist_getsize(cmd->dolist), 1);
  ASSERT_EQ(linklist_getsize(cmd->undolist), 1);
  EXPECT_EQ(atom_getfloat(step(cmd->dolist, 0)->argv + 3), 40);
  EXPECT_EQ(atom_getfloat(step(cmd->undolist, 0)->argv + 3), 10);
  EXPECT_EQ(rect_of(a).x, 40);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(rect_of(a).x, 10);
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(rect_of(a).x, 40);
}

TEST_F(AttrEditTest, TwoBoxesKeepTwoStepsAndUndoRunsTheLaterFirst) {
  t_jbox* a = add_at(p_, 10, 10);
  t_jbox* b = add_at(p_, 100, 10);
  jpatchercontroller_begintransaction(ctl_, "drag");
  set_rect(a, 20, 20);
  set_rect(b, 120, 20);
  // The second change of a replaces its do step in slot 0 with 30 but leaves its undo step behind
  // b's. The undo list is therefore b, a, with the old x values 100 and 10.
  set_rect(a, 30, 30);
  jpatchercontroller_endtransaction(ctl_);
  t_undoable_command* cmd = top(ctl_);
  ASSERT_EQ(linklist_getsize(cmd->undolist), 2);
  ASSERT_EQ(linklist_getsize(cmd->dolist), 2);
  EXPECT_EQ(step_box(step(cmd->undolist, 0)), b);
  EXPECT_EQ(step_box(step(cmd->undolist, 1)), a);
  EXPECT_EQ(atom_getfloat(step(cmd->dolist, 0)->argv + 3), 30);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(rect_of(a).x, 10);
  EXPECT_EQ(rect_of(b).x, 100);
}

TEST_F(AttrEditTest, HidingThreeBoxesAndUndoingRestoresEachOwnValue) {
  g_controller_services.command_label = [](symbol* s) -> const char* {
    return s == gensym("hide") ? "Hide on Lock" : nullptr;
  };
  t_jbox* boxes[3] = {add_at(p_, 10, 10), add_at(p_, 10, 40), add_at(p_, 10, 70)};
  // One box is hidden beforehand, so undo has to bring back a value per box: 0, 1, 0. Setting them
  // all to 0 would lose this one.
  jbox_set_hidden(boxes[1], 1);
  std::vector<atom> atoms;
  for (t_jbox* b : boxes) atoms.push_back(box_atom(b));
  EXPECT_EQ(jpatchercontroller_visibility_imp(ctl_, gensym("hide"), 3, atoms.data()), 0);
  for (t_jbox* b : boxes) EXPECT_EQ(attr_long(b, "hidden"), 1);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "Hide on Lock");
  EXPECT_EQ(linklist_getsize(ctl_->undo->undostack), 1);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(attr_long(boxes[0], "hidden"), 0);
  EXPECT_EQ(attr_long(boxes[1], "hidden"), 1);
  EXPECT_EQ(attr_long(boxes[2], "hidden"), 0);
  jpatchercontroller_redo(ctl_);
  for (t_jbox* b : boxes) EXPECT_EQ(attr_long(b, "hidden"), 1);
}

TEST_F(AttrEditTest, EachVisibilityCommandSetsItsAttributeAsAMessage) {
  struct Row {
    const char* message;
    const char* attr;
    long value;
  };
  for (const Row& r : {Row{"hide", "hidden", 1}, Row{"show", "hidden", 0},
                       Row{"ignoreclick", "ignoreclick", 1}, Row{"respondtoclick", "ignoreclick", 0},
                       Row{"addtopresentation", "presentation", 1},
                       Row{"removefrompresentation", "presentation", 0}}) {
    SCOPED_TRACE(r.message);
    t_jbox* b = add_at(p_, 10, 10);
    // The box starts at the opposite value, set past the controller so that the step under test is
    // the message alone. For show, value is 0 and the box starts hidden at 1; the message gives 0
    // and the undo 1 again.
    atom v = along(int32_t(1 - r.value));
    object_attr_setvalueof(b, gensym(r.attr), 1, &v);
    atom id = asym(b->b_id->name);
    EXPECT_EQ(send(r.message, {id}), 0);
    EXPECT_EQ(attr_long(b, r.attr), r.value);
    jpatchercontroller_undo(ctl_);
    EXPECT_EQ(attr_long(b, r.attr), 1 - r.value);
  }
}

TEST_F(AttrEditTest, BadArgumentListsAreRefusedAndRecordNothing) {
  t_jbox* b = add_at(p_, 10, 10);
  // setglobalattr finds its object through the symbol of that name. The symbol outlives the box,
  // so the binding is removed at the end.
  gensym("zt_named_box")->thing = b;
  atom box = box_atom(b);
  struct Case {
    const char* message;
    std::vector<atom> atoms;
  };
  // These messages carry their own value count. setattr takes attribute, a number, count, values
  // and boxes; setpatcherattr takes attribute, count and values; setglobalattr and
  // setparameterattr put an object or parameter name before those. A count that the remaining
  // atoms cannot fill is refused, such as gridsize with 3 but only 1 and 2 after it. So is hidden
  // with count 1 whose single value leaves no box.
  const Case cases[] = {
      {"setattr", {asym("hidden"), along(-1), along(1)}},                     // too few
      {"setattr", {asym("hidden"), along(-1), along(1), along(1)}},           // no box after
      {"setattr", {asym("hidden"), along(-1), along(-1), box}},               // negative count
      {"setattr", {asym(""), along(-1), along(1), along(1), box}},            // no attribute
      {"setpatcherattr", {asym("gridsize")}},
      {"setpatcherattr", {asym("gridsize"), along(3), afloat(1), afloat(2)}},  // short count
      {"setpatcherattr", {asym("gridsize"), along(-2)}},
      {"setglobalattr", {asym("zt_named_box"), asym("hidden")}},
      {"setglobalattr", {asym(""), asym("hidden"), along(1), along(1)}},
      {"setglobalattr", {asym("zt_nobody"), asym("hidden"), along(1), along(1)}},
      {"setglobalattr", {asym("zt_named_box"), asym("hidden"), along(2), along(1)}},
      {"setglobalattr", {asym("zt_named_box"), asym("hidden"), along(-1)}},
      {"setparameterattr", {asym("vol"), asym("x")}},
      {"setparameterattr", {asym("vol"), asym("x"), along(4), along(1)}},
      {"hide", {}},
      {"adddependency", {asym("a.wav"), asym("audio")}},
      {"setdependency", {}},
      {"removedependency", {along(0)}},
      {"restoredependencies", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<atom> atoms = c.atoms;
    EXPECT_EQ(send(c.message, atoms), -1);
  }
  EXPECT_EQ(attr_long(b, "hidden"), 0);
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
  EXPECT_EQ(notices("endtransaction"), 0);
  EXPECT_EQ(jpatchercontroller_adddependency(ctl_, gensym("a.wav"), 0), -1);
  EXPECT_EQ(jpatchercontroller_cleardependencies(ctl_), -1);
  EXPECT_EQ(jpatchercontroller_removedependencyat(ctl_, 0), -1);
  EXPECT_EQ(jpatcher_getnumdependencies(p_), 0);
  gensym("zt_named_box")->thing = nullptr;
}

TEST_F(AttrEditTest, GlobalAttributeChangesTheObjectAndLeavesTheStacks) {
  t_jbox* b = add_at(p_, 10, 10);
  gensym("zt_named_box")->thing = b;
  EXPECT_EQ(send("setglobalattr", {asym("zt_named_box"), asym("hidden"), along(1), along(1)}), 0);
  gensym("zt_named_box")->thing = nullptr;
  EXPECT_EQ(attr_long(b, "hidden"), 1);
  // A global attribute is set at once on the bound object. No step lands on either stack and no
  // transaction stays open, so undo cannot take the change back.
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
  EXPECT_FALSE(jpatchercontroller_canredo(ctl_));
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl_));
}

TEST_F(AttrEditTest, PatcherAttributeIsUndoneToItsValueBeforeTheTransaction) {
  auto gridsize = [&] {
    t_pt g{};
    long ac = 0;
    atom* av = nullptr;
    // The getter hands over an array through av, which is freed here. With a count other than 2
    // the result stays zero.
    object_attr_getvalueof(p_, gensym("gridsize"), &ac, &av);
    if (ac == 2) g = {atom_getfloat(av), atom_getfloat(av + 1)};
    sysmem_freeptr(av);
    return g;
  };
  const t_pt before = gridsize();
  jpatchercontroller_begintransaction(ctl_, "grid");
  // Values 20 and 25 fall into one do step and one undo step. The undo step holds the value from
  // before the first set, so undo returns to before and not to 20.
  for (double v : {20.0, 25.0}) {
    atom g[2] = {afloat(v), afloat(v)};
    EXPECT_EQ(jpatchercontroller_setpatcherattr(ctl_, gensym("gridsize"), 2, g), 0);
  }
  jpatchercontroller_endtransaction(ctl_);
  EXPECT_EQ(gridsize().x, 25);
  t_undoable_command* cmd = top(ctl_);
  EXPECT_EQ(linklist_getsize(cmd->dolist), 1);
  EXPECT_EQ(linklist_getsize(cmd->undolist), 1);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(gridsize().x, before.x);
  // Alone, the change is named by its key, the key's own text without a label.
  atom g[2] = {afloat(30), afloat(30)};
  jpatchercontroller_setpatcherattr(ctl_, gensym("gridsize"), 2, g);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "patcherattrchange");
}

// A parameter: an object with a long name and a value.
struct Param {
  // The object header has to come first: the code casts between object* and Param*, which works
  // only while both start at the same address.
  object ob;
  symbol* longname;
  long value;
};
std::vector<Param*> g_params;

object* new_param(const char* name) {
  static zubclass* c = [] {
    zubclass* k = class_new("ztparam", nullptr, nullptr, long(sizeof(Param)), nullptr, 0);
    class_addattr(k, attr_offset_new("parameter_longname", gensym("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(Param, longname))));
    class_addattr(k, attr_offset_new("parameter_initial", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(Param, value))));
    class_register(gensym("nobox"), k);
    return k;
  }();
  auto* x = static_cast<Param*>(object_alloc(c));
  x->longname = gensym(name);
  x->value = 0;
  g_params.push_back(x);
  return &x->ob;
}

TEST_F(AttrEditTest, ParameterRenamedAndUndoneIsFoundUnderItsNewName) {
  // The lookup goes by the current long name, so a renamed parameter is no longer found under the
  // old one.
  g_controller_services.parameter_object = [](t_jpatcher*, symbol* name) -> object* {
    for (Param* x : g_params)
      if (x->longname == name) return &x->ob;
    return nullptr;
  };
  auto* x = reinterpret_cast<Param*>(new_param("vol"));
  atom level = asym("level");
  EXPECT_EQ(jpatchercontroller_setparameterattr(ctl_, gensym("vol"), gensym("parameter_longname"),
                                                1, &level),
            0);
  EXPECT_EQ(x->longname, gensym("level"));
  atom five = along(5);
  EXPECT_EQ(jpatchercontroller_setparameterattr(ctl_, gensym("level"), gensym("parameter_initial"),
                                                1, &five),
            0);
  EXPECT_EQ(x->value, 5);
  EXPECT_EQ(jpatchercontroller_setparameterattr(ctl_, gensym("nobody"), gensym("parameter_initial"),
                                                1, &five),
            -1);
  // Each step has to find the parameter by the name it bears at that moment. The first undo looks
  // up level and sets the value from 5 to 0. The second also needs level, although it restores
  // vol, and the redo then has to start from vol. The refused edit of nobody left no entry, or the
  // first undo would have met it.
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(x->value, 0);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(x->longname, gensym("vol"));
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(x->longname, gensym("level"));
  // The list is emptied before the free, so that the lookup hook cannot meet a dead pointer.
  g_params.clear();
  object_free(x);
}

TEST_F(AttrEditTest, DictionaryOfAttributesAndDefaultsThatAlreadyHold) {
  t_jbox* b = add_at(p_, 10, 10);
  atom box = box_atom(b);
  dictionary* d = parse_dictionary(R"({"rect":[5,6,50,20]})");
  ASSERT_NE(d, nullptr);
  // The key rect under the prefix patching reaches the box's patching_rect, so x goes from 10 to
  // 5. The whole dictionary makes one undo entry.
  EXPECT_EQ(jpatchercontroller_dictionary_setattr(ctl_, gensym("patching"), d, -1, 1, &box), 0);
  object_free(d);
  EXPECT_EQ(rect_of(b).x, 5);
  EXPECT_EQ(linklist_getsize(ctl_->undo->undostack), 1);
  // A plain box has no style or appearance attributes that differ from their defaults.
  EXPECT_EQ(jpatchercontroller_setdefaults(ctl_, 1, &box), 0);
  EXPECT_EQ(linklist_getsize(ctl_->undo->undostack), 1);
}

class AttrLogTest : public AttrEditTest {
 protected:
  void SetUp() override {
    AttrEditTest::SetUp();
    g_folder = temp_.id();
    // ControllerTest::SetUp turned log files off, so this has to come after the base SetUp to turn
    // them on again, now in the temporary folder.
    g_undolog_services.crashrecovery_never = [] { return false; };
    g_undolog_services.folder = [] { return g_folder; };
  }
  // Writes the log, adopts it the way a workspace restore does and replays it.
  zub_err restore(const std::string& json) {
    temp_.write("crash.log", json);
    dictionary* d = dictionary_new();
    dictionary_appendstring(d, gensym("logfilename"), "crash.log");
    // With 0 as the saved serial, a command with serial 1 counts as unsaved, so its do steps are
    // run.
    dictionary_appendlong(d, gensym("savedserialnumber"), 0);
    zub_err e = jpatchercontroller_restorefromworkspacedata(ctl_, d);
    object_free(d);
    return e;
  }
  static inline int16_t g_folder = 0;
  TempPaths temp_;
};

TEST_F(AttrLogTest, RecordedStepsComeBackFromALogAndForeignOnesAreRefused) {
  t_jbox* b = add_at(p_, 10, 10);
  atom box = box_atom(b);
  jpatchercontroller_visibility_imp(ctl_, gensym("hide"), 1, &box);
  dictionary* d = dictionary_new();
  ASSERT_EQ(undomanager_appendtodictionary(ctl_->undo, d, true), 0);
  const std::string json = dictionary_to_json(d);
  object_free(d);
  // The crash: the document on disk never saw the hide.
  jpatchercontroller_undo(ctl_);
  // Undo moved the command to the redo stack. Clearing that leaves both stacks empty, so the
  // checks below see only what a restore brings in.
  linklist_clear(ctl_->undo->redostack);
  ASSERT_EQ(attr_long(b, "hidden"), 0);

  // The first step is well formed, but setglobalattr is not among the steps these edits record.
  // The second is of a recorded kind, but its count of 3 has a single value behind it. Either one
  // makes the whole restore fail and leaves both stacks empty.
  for (const char* step : {R"({"message":"setglobalattr","arguments":["zt_named_box","hidden",1,1]})",
                           R"({"message":"setpatcherattr","arguments":["gridsize",3,1.0]})"}) {
    SCOPED_TRACE(step);
    std::string bad = R"({"undo":{"undostack":[{"serialnumber":1,"do_invocations":[)" +
                      std::string(step) + "]}]}}";
    console_.clear();
    EXPECT_EQ(restore(bad), -1);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
    EXPECT_FALSE(jpatchercontroller_canredo(ctl_));
    EXPECT_EQ(console_.rows().size(), 1u);
  }

  ASSERT_EQ(restore(json), 0);
  EXPECT_EQ(attr_long(b, "hidden"), 1);
  EXPECT_TRUE(jpatchercontroller_canundo(ctl_));
  // The workspace keeps the log's name and the saved state for the next restore.
  dictionary* w = dictionary_new();
  jpatchercontroller_getworkspacedata(ctl_, w);
  const char* name = nullptr;
  EXPECT_EQ(dictionary_getstring(w, gensym("logfilename"), &name), 0);
  EXPECT_STREQ(name, "crash.log");
  object_free(w);
}

TEST_F(AttrLogTest, TheRestoredNoticeComesOnlyAfterACrash) {
  static bool crash = false;
  g_controller_services.crash_restore = [] { return crash; };
  const char* notice = "Unsaved changes were restored! Revert or undo to rollback.";
  jpatchercontroller_notifyloadfinished(ctl_);
  t_jbox* b = add_at(p_, 10, 10);
  atom box = box_atom(b);
  jpatchercontroller_visibility_imp(ctl_, gensym("hide"), 1, &box);
  // The patcher has the same unsaved edit in both rounds, so the crash answer alone decides
  // whether the notice appears.
  for (bool c : {false, true}) {
    crash = c;
    console_.clear();
    jpatchercontroller_notifyloadfinished(ctl_);
    EXPECT_EQ(console_.has(1, notice), c);
  }
  // A patcher at its saved state has nothing to tell.
  jpatchercontroller_undo(ctl_);
  // crash is still true here, so it is the return to the saved serial that silences the notice.
  console_.clear();
  jpatchercontroller_notifyloadfinished(ctl_);
  EXPECT_FALSE(console_.has(1, notice));
  crash = false;
}

TEST_F(AttrEditTest, TransactionNamesComeFromLabelsOrKeys) {
  g_controller_services.transaction_label = [](symbol* k) -> const char* {
    return k == gensym("insertobject") ? "New Object" : nullptr;
  };
  g_controller_services.command_label = [](symbol* k) -> const char* {
    if (k == gensym("align_left")) return "Left";
    if (k == gensym("long")) {
      // Static, since the hook returns a pointer into the string that is read after the lambda has
      // ended.
      static const std::string text(3000, 'x');
      return text.c_str();
    }
    return nullptr;
  };
  g_controller_services.menu_label = [](symbol* k) -> const char* {
    return k == gensym("alignmenu") ? "Align" : nullptr;
  };
  struct Case {
    std::string expected;
    long (*begin)(t_jpatchercontroller*);
  };
  // A localized name without a label falls back to the text of its key, as with removeobjects. A
  // command without a label gives an empty name instead. In a submenu name the missing command
  // leaves just the menu label, with no trailing space.
  const Case cases[] = {
      {"New Object", [](t_jpatchercontroller* c) {
         return jpatchercontroller_begintransaction_localized(c, gensym("insertobject"));
       }},
      {"removeobjects", [](t_jpatchercontroller* c) {
         return jpatchercontroller_begintransaction_localized(c, gensym("removeobjects"));
       }},
      {"Left", [](t_jpatchercontroller* c) {
         return jpatchercontroller_begintransaction_command(c, gensym("align_left"));
       }},
      {"", [](t_jpatchercontroller* c) {
         return jpatchercontroller_begintransaction_command(c, gensym("nothing"));
       }},
      {"Align Left", [](t_jpatchercontroller* c) {
         return jpatchercontroller_begintransaction_submenu_command(c, gensym("alignmenu"),
                                                                    gensym("align_left"));
       }},
      {"Align", [](t_jpatchercontroller* c) {
         return jpatchercontroller_begintransaction_submenu_command(c, gensym("alignmenu"),
                                                                    gensym("nothing"));
       }},
      {"Align " + std::string(2041, 'x'), [](t_jpatchercontroller* c) {
         // The label alone has 3000 characters. The name is cut to 2047: six for Align and its
         // space, then 2041 of the label, which makes 2048 bytes with the terminator.
         return jpatchercontroller_begintransaction_submenu_command(c, gensym("alignmenu"),
                                                                    gensym("long"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.substr(0, 20));
    EXPECT_EQ(c.begin(ctl_), 0);
    EXPECT_EQ(std::string(ctl_->current->name), c.expected);
    // Cancelling closes the transaction before the next row begins one. It also leaves none open
    // after the loop, which is why the first rename below is refused.
    jpatchercontroller_canceltransaction(ctl_, 0);
  }
  EXPECT_EQ(jpatchercontroller_renametransaction_localized(ctl_, gensym("insertobject")), -1);
  jpatchercontroller_begintransaction(ctl_, "a");
  EXPECT_EQ(jpatchercontroller_renametransaction_localized(ctl_, gensym("insertobject")), 0);
  EXPECT_STREQ(ctl_->current->name, "New Object");
  jpatchercontroller_canceltransaction(ctl_, 0);
}

}  // namespace
}  // namespace zub::test
