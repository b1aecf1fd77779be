// The patcher view's commands: when the clipboard commands are enabled, where commands are
// carried out, which commands the toolbars show, the mouse listeners' lives, the zoom steps, and
// a new patcher opened from the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/command.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/clipboard.h"
#include "patcher/navigation.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"
#include "patcher/systemclip.h"
#include "patcher/undocontroller.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"
#include "tests/support/service_defaults.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patcherview/viewcommands.h"

namespace zub::test {
namespace {

using ui::ViewCommandServices;
using ui::viewcommand_services;

// An object class whose boxes take the clipboard commands themselves when focused.
struct t_cliptaker {
  // The object header and no state of its own. What counts about this class is which messages it
  // answers.
  object ob;
};
void* cliptaker_new() { return object_alloc(class_findbyname(gensym("box"), gensym("cliptaker"))); }
// Does nothing on purpose: the tests ask whether a focused object has the method, and never need
// its effect.
long cliptaker_nothing(t_cliptaker*) { return 0; }
void make_cliptaker() {
  // The class stays registered for the process and this runs before each test, so later calls must
  // find it and return.
  if (class_findbyname(gensym("box"), gensym("cliptaker"))) return;
  zubclass* c = class_new("cliptaker", zub::to_method(&cliptaker_new), nullptr,
                          long(sizeof(t_cliptaker)), nullptr, 0);
  for (const char* name : {"bcut", "bcopy", "bpaste", "bclear"})
    zub::add_direct<&cliptaker_nothing>(c, name);
  class_register(gensym("box"), c);
}

// Patchers made in the scope get an editing controller.
class ControllersOn {
 public:
  // The services are copied before the body installs the controller's hooks over them; the
  // destructor puts the copy back. A patcher has to be made while this object lives to get a
  // controller.
  ControllersOn() : saved_(zub::patcher::editing_services()) { jpatchercontroller_install(); }
  ~ControllersOn() { zub::patcher::editing_services() = saved_; }
  ControllersOn(const ControllersOn&) = delete;
  ControllersOn& operator=(const ControllersOn&) = delete;

 private:
  zub::patcher::EditingServices saved_;
};

// This and the flag below stand in for the focus and the debugger. The fixture's hooks have no
// captures, so they read globals, which SetUp resets.
t_jbox* g_focused = nullptr;
long g_tracing = 0;

// The fixture replaces the services that would ask real components, so a test sets focus and
// tracing by assignment. The hooks are members: they go in before SetUp and come out after
// TearDown, so they still hold while the patchers are freed.
class ViewCommands : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    make_cliptaker();
    g_focused = nullptr;
    g_tracing = 0;
    // The clipboard is shared beyond a single test. Text left by an earlier one would enable
    // "paste" and decide which way "newfrom" goes.
    systemclip_puttext(nullptr, 0);
  }
  void TearDown() override {
    systemclip_puttext(nullptr, 0);
    ViewTest::TearDown();
  }
  static long enabled(t_patcherview* v, const char* command) {
    // The answer is a number returned as a pointer, hence the two casts.
    return long(reinterpret_cast<intptr_t>(object_method(v, gensym("updatecommand"), gensym(command))));
  }

  HookGuard<t_jbox* (*)(t_patcherview*)> focus_{
      viewcommand_services().focused_box, [](t_patcherview*) { return g_focused; }};
  HookGuard<long (*)()> tracing_{viewcommand_services().debugger_tracing,
                                 [] { return g_tracing; }};
  // The edited text can be copied at any time here, so the results below depend on the view's
  // state and not on a text selection.
  HookGuard<long (*)(t_patcherview*)> cancopy_{viewcommand_services().editbox_cancopy,
                                               [](t_patcherview*) { return 1L; }};
};

TEST_F(ViewCommands, EveryEntryHasADefault) {
  // The helper lists the entries that have no default, so one added to the services without a
  // default fails here by being listed.
  EXPECT_TRUE(entries_without_default<ViewCommandServices>().empty());
}

TEST_F(ViewCommands, ClipboardCommandsAreEnabledByTheViewsState) {
  t_jpatcher* p = patcher_from(R"({"boxes": []})");
  t_patcherview* v = make_view(p);
  RecordingPatcherPart* part = recorded_part(v);
  // The box's object answers the clipboard messages, while the plain box does not. Together they
  // separate "something is focused" from "what is focused can cut".
  t_jbox* taker = add(p, "@zubclass newobj @text cliptaker @patching_rect 10 10 60 20");
  t_jbox* plain = add_at(p, 100, 10);
  atom selected;
  atom_setobj(&selected, plain);
  // In a locked view the focused object decides, and the selection does not count. An edited box
  // enables "clr" even when locked. Tracing stops "cut" and "clr" but leaves "copy", because
  // copying changes nothing in the patcher.
  const struct {
    const char* what;
    bool locked, editing, select, tracing;
    t_jbox* focused;
    const char* command;
    long enabled;
  } cases[] = {
      {"locked, focused object cuts", true, false, false, false, taker, "cut", 1},
      {"locked, focused object copies", true, false, false, false, taker, "copy", 1},
      {"locked, focused object lacks bcut", true, false, false, false, plain, "cut", 0},
      {"locked, nothing focused", true, false, true, false, nullptr, "copy", 0},
      {"locked: dup", true, false, true, false, taker, "dup", 0},
      {"locked: copycompressed", true, false, true, false, taker, "copycompressed", 0},
      {"locked, focused object clears", true, false, false, false, taker, "clr", 1},
      {"editing: clr even locked", true, true, false, false, nullptr, "clr", 1},
      {"editing: clr", false, true, false, false, nullptr, "clr", 1},
      {"editing: dup", false, true, false, false, nullptr, "dup", 1},
      {"tracing: cut", false, false, true, true, nullptr, "cut", 0},
      {"tracing: copy", false, false, true, true, nullptr, "copy", 1},
      {"tracing: clr", false, true, true, true, nullptr, "clr", 0},
      {"unlocked, a box selected: cut", false, false, true, false, nullptr, "cut", 1},
      {"unlocked, nothing selected: copy", false, false, false, false, nullptr, "copy", 0},
      {"unlocked, nothing selected: clr", false, false, false, false, nullptr, "clr", 0},
      {"unlocked, a box selected: dup", false, false, true, false, nullptr, "dup", 1},
      {"empty clipboard: paste", false, false, false, false, nullptr, "paste", 0},
  };
  for (const auto& c : cases) {
    // The five states are written afresh for each row, so no case leans on the one before.
    // v_locked is set in the view directly, without going through the patcher.
    v->v_locked = c.locked;
    part->editbox = c.editing ? plain : nullptr;
    part->selected.clear();
    if (c.select) part->selected.push_back(selected);
    g_tracing = c.tracing;
    g_focused = c.focused;
    EXPECT_EQ(enabled(v, c.command), c.enabled) << c.what;
  }
}

TEST_F(ViewCommands, PasteIsEnabledByWhatTheClipboardHolds) {
  t_jpatcher* p = patcher_from(R"({"boxes": []})");
  t_patcherview* v = make_view(p);
  RecordingPatcherPart* part = recorded_part(v);
  t_jbox* b = add_at(p, 10, 10);
  v->v_locked = 0;
  // What can be pasted depends on where it would go: boxes, as a dictionary or in the "#P" text
  // form, go into a patcher, and plain words go into an edited text. The same two texts therefore
  // change their answers when editing is switched on.
  const struct {
    const char* text;
    bool editing;
    long enabled;
  } cases[] = {
      {R"({"boxes": [{"box": {"id": "a"}}]})", false, 1},
      {"#P newex 1 1 2 2 print;", false, 1},
      {"hello", false, 0},
      {"hello", true, 1},
      {R"({"boxes": [{"box": {"id": "a"}}]})", true, 0},
  };
  for (const auto& c : cases) {
    // The length leaves out the closing null character.
    systemclip_puttext(c.text, long(std::strlen(c.text)));
    part->editbox = c.editing ? b : nullptr;
    EXPECT_EQ(enabled(v, "paste"), c.enabled) << c.text;
  }
}

// The menu operations the commands end in, as they are asked.
std::vector<std::string>& menu_log() {
  static std::vector<std::string> log;
  return log;
}

TEST_F(ViewCommands, CommandsEndInTheMenuOperationsOrTheOwner) {
  auto& s = viewcommand_services();
  // The plus sign turns the lambda into a function pointer, from which the guard's type is worked
  // out. Each guard restores its entry at the end of the test.
  HookGuard cut(s.menu_cut, +[](t_patcherview*) { menu_log().push_back("cut"); });
  HookGuard copy(s.menu_copy, +[](t_patcherview*, long compressed) {
    menu_log().push_back(compressed ? "copy compressed" : "copy");
  });
  HookGuard paste(s.menu_paste, +[](t_patcherview*, long contextual) {
    menu_log().push_back(contextual ? "paste contextual" : "paste");
  });
  HookGuard clear(s.menu_clear, +[](t_patcherview*) { menu_log().push_back("clr"); });
  HookGuard dup(s.menu_dup, +[](t_patcherview*) { menu_log().push_back("dup"); });
  menu_log().clear();
  t_patcherview* v = make_view(patcher_from(R"({"boxes": []})"));
  for (const char* c : {"cut", "copy", "copycompressed", "paste", "clr", "dup"}) {
    // The command is sent under its own name with no atoms. "copy" and "copycompressed" end in one
    // operation and differ in its argument, which the log spells out.
    atom rv;
    object_method_typed(v, gensym(c), 0, nullptr, &rv);
  }
  atom a;
  atom_setsym(&a, gensym("copy"));
  // The same "copy" by the other road: the command's name is the argument of "command". It adds
  // the seventh row.
  object_method_typed(v, gensym("command"), 1, &a, nullptr);
  EXPECT_EQ(menu_log(), (std::vector<std::string>{"cut", "copy", "copy compressed", "paste", "clr",
                                                  "dup", "copy"}));
}

// A command of the window: its action records the view that carried it out.
t_patcherview* g_carried_by = nullptr;
long root_action(t_patcherview* v, symbol*, long, atom*, atom*) {
  g_carried_by = v;
  return 0;
}
long root_enabler(t_patcherview*, symbol*) { return 1; }

TEST_F(ViewCommands, AWindowCommandIsCarriedOutByTheRootViewAndNoneInsideAnEdit) {
  t_jpatcher* p = patcher_from(R"({"boxes": []})");
  t_patcherview* root = make_view(p);
  t_patcherview* tab = make_view(p);
  // Makes the first view the root of the second view's window. Without a root that differs from
  // the view asked, the two kinds of command could not be told apart.
  recorded_window(tab)->assoc = reinterpret_cast<object*>(root);
  zubclass* c = object_class(root);
  // The last argument marks a command of the window, carried out by the root view; 0 below leaves
  // it with the view that got it. Both commands are added to the class that the views share, so
  // their names must not meet those of real commands.
  ui::patcherview_addcommand(c, zub::to_method(&root_action), zub::to_method(&root_enabler),
                             "zubtest_windowcommand", 1);
  ui::patcherview_addcommand(c, zub::to_method(&root_action), zub::to_method(&root_enabler),
                             "zubtest_viewcommand", 0);
  const struct {
    const char* command;
    t_patcherview* carried_by;
  } cases[] = {{"zubtest_windowcommand", root}, {"zubtest_viewcommand", tab}};
  for (const auto& k : cases) {
    // Reset so that a command nobody carried out shows as null and not as the view from the row
    // before.
    g_carried_by = nullptr;
    atom rv;
    object_method_typed(tab, gensym(k.command), 0, nullptr, &rv);
    EXPECT_EQ(g_carried_by, k.carried_by) << k.command;
  }
  EXPECT_EQ(enabled(tab, "zubtest_viewcommand"), 1);
  ControllersOn controllers;
  // A new patcher is needed here: the first was made before the controllers were switched on, and
  // transactions run on the controller.
  p = patcher_from(R"({"boxes": []})");
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  tab = make_view(p);
  ASSERT_NE(ctl, nullptr);
  jpatchercontroller_begintransaction(ctl, "edit");
  // The enabler itself still answers 1. The open transaction overrules it, and closing the
  // transaction brings the 1 back.
  EXPECT_EQ(enabled(tab, "zubtest_viewcommand"), 0) << "inside a transaction";
  jpatchercontroller_endtransaction(ctl);
  EXPECT_EQ(enabled(tab, "zubtest_viewcommand"), 1);
}

// The command groups of a test interface.
long test_groups(symbol* group, symbol* command) {
  // Two groups with one member each: "extra" in "default_excluded" and "gone" in
  // "patchereditor_hidden". Other pairs are not members, so "plain" and "plain2" are shown unless
  // the patcher says otherwise.
  const std::string g = group->name, c = command->name;
  return (g == "default_excluded" && c == "extra") || (g == "patchereditor_hidden" && c == "gone")
             ? 1
             : 0;
}

TEST_F(ViewCommands, ToolbarsShowCommandsByGroupsAdditionsAndExclusions) {
  HookGuard groups(viewcommand_services().commandgroup_contains, &test_groups);
  t_jpatcher* p = patcher_from(R"({"boxes": []})");
  t_patcherview* v = make_view(p);
  jpatcher_includetoolbaritem(p, gensym("extra"));
  jpatcher_excludetoolbaritem(p, gensym("plain2"));
  // Without edits the patcher's own exclusions drop out, so "plain2" goes from 0 to 1. The
  // "patchereditor_hidden" group is asked both ways, so "gone" is 0 in both rows.
  const struct {
    const char* command;
    long consideredits;
    long visible;
  } cases[] = {
      {"plain", 1, 1},
      {"gone", 1, 0},
      {"gone", 0, 0},
      // In "default_excluded", but the patcher adds it.
      {"extra", 1, 1},
      {"extra", 0, 1},
      // Shown, but the patcher excludes it; without edits the exclusion is not asked.
      {"plain2", 1, 0},
      {"plain2", 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(long(reinterpret_cast<intptr_t>(object_method(
                  v, gensym("toolbarcommandvisible"), gensym(c.command), c.consideredits))),
              c.visible)
        << c.command << " " << c.consideredits;
  }
  // Without the patcher's addition, "default_excluded" hides it when edits count.
  jpatcher_excludetoolbaritem(p, gensym("extra"));
  EXPECT_EQ(ui::patcherview_toolbarcommandvisible(v, gensym("extra"), 1), 0);
  // With edits left out, neither the patcher's exclusion nor "default_excluded" hides the command.
  EXPECT_EQ(ui::patcherview_toolbarcommandvisible(v, gensym("extra"), 0), 1);
}

// Mouse listeners as the doubles see them: "new <target>" and "delete <target>".
struct ListenerDouble {
  object* target;
};
std::vector<std::string>& listener_log() {
  static std::vector<std::string> log;
  return log;
}

TEST_F(ViewCommands, MouseListenersGoByTargetAndBeforeThePatcherComponent) {
  auto& s = viewcommand_services();
  HookGuard make(s.mouselistener_new, +[](t_patcherview*, object* target) -> void* {
    listener_log().push_back("new " + box_id(target));
    return new ListenerDouble{target};
  });
  HookGuard drop(s.mouselistener_delete, +[](void* l) {
    auto* d = static_cast<ListenerDouble*>(l);
    listener_log().push_back("delete");
    // Also written to the log of the components, so that the end of a listener and the end of the
    // patcher component can be placed in one order below.
    parts_log().push_back("listener delete");
    delete d;
  });
  listener_log().clear();
  t_jpatcher* p = patcher_from(R"({"boxes": []})");
  t_patcherview* v = make_view(p);
  t_jbox* a = add_at(p, 10, 10, "@id a");
  t_jbox* b = add_at(p, 100, 10, "@id b");
  auto add_listener = [&](t_jbox* t) {
    return long(reinterpret_cast<intptr_t>(object_method(v, gensym("addmouselistener"), t)));
  };
  auto remove_listener = [&](void* t) {
    return long(reinterpret_cast<intptr_t>(object_method(v, gensym("removemouselistener"), t)));
  };
  // Removing before anything was added must answer -1 and cope with the list not existing yet.
  EXPECT_EQ(remove_listener(a), -1) << "no list yet";
  EXPECT_EQ(add_listener(a), 0);
  // A second listener for the same target is allowed and is an entry of its own. One removal then
  // takes both, which is why two "delete" rows come from a single call.
  EXPECT_EQ(add_listener(a), 0);
  EXPECT_EQ(add_listener(b), 0);
  EXPECT_EQ(remove_listener(a), 0);
  EXPECT_EQ(listener_log(),
            (std::vector<std::string>{"new a", "new a", "new b", "delete", "delete"}));
  EXPECT_EQ(remove_listener(a), -1) << "none left for a";
  // Removal goes by target, so the listener of the other box is still in the list.
  EXPECT_EQ(linklist_getsize(v->v_mouselisteners), 1);

  // A target freed meanwhile: its listener goes at the next change of the list.
  object_free(b);
  listener_log().clear();
  EXPECT_EQ(add_listener(a), 0);
  // The stale listener goes before the new one is made. The log was cleared after the box was
  // freed, so this row belongs to the change of the list.
  EXPECT_EQ(listener_log(), (std::vector<std::string>{"delete", "new a"}));

  // Freeing the view deletes its listeners while the patcher component still lives.
  parts_log().clear();
  object_free(v);
  // The empty prefix matches each row, so this is the complete order of what the doubles heard.
  const auto heard = parts_heard("");
  const auto first_delete = std::find(heard.begin(), heard.end(), "listener delete");
  const auto part_delete = std::find(heard.begin(), heard.end(), "part delete");
  // Both rows must be there before their places are compared; a missing one would otherwise stand
  // at the end and could pass as later.
  ASSERT_NE(first_delete, heard.end());
  ASSERT_NE(part_delete, heard.end());
  EXPECT_LT(first_delete - heard.begin(), part_delete - heard.begin());
}

// The frame's toolbars of the double: a distinct address per side.
juce::Component* g_toolbars[4];
juce::Component* toolbar_at(t_patcherview*, long side) {
  return reinterpret_cast<juce::Component*>(&g_toolbars[side]);
}

TEST_F(ViewCommands, ToolbarsAreFoundByTheBitOfTheirSide) {
  HookGuard toolbars(viewcommand_services().frame_toolbar, &toolbar_at);
  t_patcherview* v = make_view(patcher_from(R"({"boxes": []})"));
  ASSERT_NE(v->v_framecomponent, nullptr);
  // The bit 1 shifted left by the side finds that side: 1, 2, 4 and 8 give sides 0 to 3. No bit,
  // two bits at once (3), a bit past the last side (16) and -1 give none, so a mask of several
  // sides is not a valid request.
  const struct {
    long bit;
    int side;  // -1: none
  } cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {0, -1}, {3, -1}, {16, -1}, {-1, -1}};
  for (const auto& c : cases) {
    juce::Component* want =
        c.side < 0 ? nullptr : reinterpret_cast<juce::Component*>(&g_toolbars[c.side]);
    EXPECT_EQ(patcherview_getpatchertoolbarcomponent(v, c.bit), want) << c.bit;
  }
  // A null view is a permitted question and answers null.
  EXPECT_EQ(patcherview_getpatchertoolbarcomponent(nullptr, 1), nullptr);
}

TEST_F(ViewCommands, TheWindowsHandleAndTheSelectionScrollFollowTheView) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 10, 20);
  t_jbox* b = add_at(p, 300, 400);
  // Far from the patching positions, so that the rectangle scrolled to shows which of the two sets
  // was used.
  t_rect ra{500, 40, 30, 20}, rb{60, 700, 40, 20};
  jbox_set_presentation_rect(a, &ra);
  jbox_set_presentation_rect(b, &rb);
  t_patcherview* v = make_view(p);
  RecordingPatcherPart* part = recorded_part(v);
  t_testholder* holder = recorded_window(v);
  ASSERT_NE(part, nullptr);
  ASSERT_NE(holder, nullptr);

  // The holder's system window first, else the component's native window.
  int peer = 0, wind = 0;
  // Rows for neither window, the component's alone and both. With both present the holder's wins.
  const struct {
    void* syswind;
    void* native;
    void* expect;
  } handles[] = {{nullptr, nullptr, nullptr}, {nullptr, &peer, &peer}, {&wind, &peer, &wind}};
  for (const auto& h : handles) {
    holder->syswind = h.syswind;
    part->native = h.native;
    // Starts at a pointer that is never the answer, so the null of the first row proves that the
    // method wrote it.
    void* got = v;
    object_method(v, gensym("nativewindow"), &got);
    EXPECT_EQ(got, h.expect);
  }
  holder->syswind = nullptr;

  // The span of the selected boxes' rectangles of the view's mode is shown; no selection, none.
  part->selected.clear();
  parts_log().clear();
  object_method(v, gensym("scrollselectedobjectsintoview"), 1);
  EXPECT_TRUE(parts_heard("part scrollViewportToShow").empty());
  part->selected.resize(2);
  atom_setobj(&part->selected[0], a);
  atom_setobj(&part->selected[1], b);
  // In presentation the span runs from the lesser left and top, 60 and 40, to the greater right
  // and bottom, 500+30=530 and 700+20=720, which gives 470 by 680. In patching mode the test names
  // the corner alone, 10 and 20, and leaves the size open.
  const struct {
    long presentation;
    const char* shown;
  } modes[] = {{0, "part scrollViewportToShow 10 20 "},
               {1, "part scrollViewportToShow 60 40 470 680 animated"}};
  for (const auto& m : modes) {
    v->v_presentation = char(m.presentation);
    parts_log().clear();
    object_method(v, gensym("scrollselectedobjectsintoview"), 1);
    const auto heard = parts_heard("part scrollViewportToShow");
    ASSERT_EQ(heard.size(), 1u) << m.presentation;
    // Searching backwards from position 0 can match at the start alone, so this is a test for a
    // prefix.
    EXPECT_EQ(heard[0].rfind(m.shown, 0), 0u) << heard[0];
  }
  v->v_presentation = 0;

  part->focused = true;
  EXPECT_EQ(object_method(v, gensym("hasfocus")), reinterpret_cast<void*>(1));
}

TEST_F(ViewCommands, ZoomStepsRunFrom25To400) {
  long count = 0;
  double steps[9] = {};
  // The table is the same without a view, so null is passed. The caller's array must have room for
  // nine numbers; the count comes back separately.
  patcherview_get_zoomtable(nullptr, &count, steps);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(std::vector<double>(steps, steps + 9),
            (std::vector<double>{25, 50, 75, 100, 125, 150, 200, 300, 400}));
}

// The patcher "newfrom" opens: the view hook sees it made visible.
t_jpatcher* g_opened = nullptr;
symbol* g_textwindow = nullptr;

std::string fixture_patcher_json(const std::string& name) {
  std::ifstream in(std::string(ZUB_UI_DATA) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  object* doc = parse_json(text.str());
  object* inner = nullptr;
  dictionary_getdictionary(reinterpret_cast<dictionary*>(doc), gensym("patcher"), &inner);
  // The inner dictionary is part of the document, so its text has to be taken before the document
  // is freed. A document without "patcher" gives an empty string, which the caller asserts
  // against.
  std::string json = inner ? json_text(reinterpret_cast<dictionary*>(inner)) : "";
  object_free(doc);
  return json;
}

TEST_F(ViewCommands, NewFromTheClipboardOpensAPatcherThatRunsItsLoadbangs) {
  ControllersOn controllers;
  // The patchers made here go while their controllers' hooks are still in: a controller left
  // behind would run its pending undo log on a freed patcher.
  struct FreeKept {
    KeptObjects& kept;
    // Locals are destroyed in reverse order. This one is declared after the controllers, so the
    // kept patchers are freed while the controllers' hooks are still installed.
    ~FreeKept() { kept.free_all(); }
  } free_kept{kept_};
  // Recording the patcher and answering null lets "newfrom" run to its end without a view being
  // made.
  HookGuard opened(zub::patcher::view_services().makeview, +[](t_jpatcher* p) -> object* {
    g_opened = p;
    return nullptr;
  });
  HookGuard text(zub::patcher::shell_services().textwindow_paste,
                 +[](symbol* title) { g_textwindow = title; });
  g_opened = nullptr;
  g_textwindow = nullptr;
  const std::string json = fixture_patcher_json("loadbang_nf.zubpat");
  ASSERT_FALSE(json.empty());
  systemclip_puttext(json.c_str(), long(json.size()));
  clipboard_initclass();
  object* clip = static_cast<object*>(object_new(gensym("nobox"), gensym("clipboard")));
  named_.clear();
  object_method(clip, gensym("newfrom"));
  ASSERT_NE(g_opened, nullptr);
  // The patcher came out of the clipboard and not from the fixture, so it is handed over here to
  // be freed with the others. This comes before the checks, so that a failing one cannot leak it.
  kept_.keep(g_opened);
  EXPECT_EQ(named_.rows(), std::vector<std::string>{"nf | bang"});
  EXPECT_TRUE(std::regex_match(g_opened->p_name->name, std::regex("Untitled[0-9]+")))
      << g_opened->p_name->name;
  // Pasted content has never been saved, so the new patcher must count as changed.
  EXPECT_EQ(jpatcher_getdirty(g_opened), 1);
  // "locked" changes nothing: the patcher stays as a new one is.
  EXPECT_EQ(g_opened->p_locked, patcher_from(R"({"boxes": []})")->p_locked);
  EXPECT_EQ(jpatcher_get_count(g_opened), 2);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(g_opened->p_controller);
  ASSERT_NE(ctl, nullptr);
  // The pasting is a single named step on top of the undo list.
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "New From Clipboard");

  // Plain text opens a text window instead.
  g_opened = nullptr;
  systemclip_puttext("just words", 10);
  object_method(clip, gensym("newfrom"));
  EXPECT_EQ(g_opened, nullptr);
  ASSERT_NE(g_textwindow, nullptr);
  EXPECT_EQ(std::string(g_textwindow->name).rfind("Untitled", 0), 0u);
  object_free(clip);
}

}  // namespace
}  // namespace zub::test
