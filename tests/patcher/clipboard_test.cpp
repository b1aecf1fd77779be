// Copy, cut and paste through the controller: paste offsets, pastes of bad clipboard content,
// paste-replace and its undo, duplicating with a connection, named dictionaries, prototypes, and
// typing into boxes as one undoable step.
#include "patcher/clipboard.h"

#include <gtest/gtest.h>

#include <functional>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictobj.h"
#include "kernel/containers/dictutils.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "graphics/style.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/systemclip.h"
#include "tests/patcher/view_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

using zub::patcher::EditorServices;

// Runs the controller's edit commands on a small patcher and checks the outcome: boxes found by
// id, cords and document as text, and the names and number of undo steps. A typical test places
// boxes, loads the clipboard by a copy, a cut or raw text, pastes, and then undoes or redoes to
// compare the result. The clipboard and the controller's paste offset carry over from one call to
// the next, so the order of copies, cuts and pastes decides where boxes land. An edit or an undo
// can put another box object under the same id, so boxes are looked up again by id after such
// steps.
class ClipboardTest : public ViewEditTest {
 protected:
  // The type does not reach the clipboard, which gets the text alone; it tells which form a row is
  // meant to be. Null text goes in with length 0, so strlen is not run on a null pointer.
  void put(long type, const char* text) {
    systemclip_puttext(text, text ? long(std::strlen(text)) : 0);
  }
  // The x of every box whose id is not in the list, in stacking order.
  std::vector<double> new_xs(const std::vector<std::string>& old) {
    std::vector<double> xs;
    for (llelem* e = p_->p_boxes->head; e; e = e->next) {
      auto* b = static_cast<t_jbox*>(e->thing);
      // The list holds strings while b_id is a symbol, so the names are compared by their
      // characters.
      if (std::find(old.begin(), old.end(), b->b_id->name) == old.end())
        xs.push_back(b->b_patching_rect.x);
    }
    return xs;
  }
  // The quotes keep a text with spaces together as one value. The buffer holds 199 characters and
  // snprintf drops the rest, so an overlong text would lose the id first, as it stands last.
  t_jbox* objbox(const char* text, const char* id, double x, double y) {
    char attrs[200];
    std::snprintf(attrs, sizeof attrs,
                  "@zubclass newobj @text \"%s\" @patching_rect %g %g 60 20 @id %s", text, x, y,
                  id);
    return add(p_, attrs);
  }
};

// A copy sets the first paste 15 away and each further paste adds 15, so a box at x 10 gives 25,
// 40 and 55. After a cut the first paste adds 0 and lands on 10.
TEST_F(ClipboardTest, PasteOffsetsGrowBy15AndStartAt0AfterACut) {
  add_at(p_, 10, 10, "@id a");
  atom a = boxatom(box("a"));
  ASSERT_EQ(jpatchercontroller_copyboxes(ctl_, 1, &a, 0), 0);
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_)) << "copying records nothing";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(jpatchercontroller_paste_imp(ctl_, gensym("paste"), 0, nullptr), 0);
  std::vector<double> xs = new_xs({"a"});
  // Sorting makes the comparison independent of where the pastes land in the stacking order.
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<double>{25, 40, 55}));
  EXPECT_EQ(p_->p_offset.x, 0) << "the patcher's offset point is reset";
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "paste");
  // Every paste is one undo step; undoing all three leaves the original alone.
  for (int i = 0; i < 3; ++i) jpatchercontroller_undo(ctl_);
  EXPECT_EQ(stacking(), "a");

  ASSERT_EQ(jpatchercontroller_cutboxes(ctl_, 1, &a), 0);
  EXPECT_EQ(stacking(), "");
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "cut");
  jpatchercontroller_paste_imp(ctl_, gensym("paste"), 0, nullptr);
  ASSERT_NE(box("a"), nullptr) << "the id is free again";
  EXPECT_EQ(box("a")->b_patching_rect.x, 10) << "the first paste after a cut is not offset";
  // Undoing the paste and the cut gives the box back once.
  jpatchercontroller_undo(ctl_);
  // The first undo removes the pasted box and the second brings back the cut one. Both have the id
  // a, so a step that went wrong would show up as two names or none.
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(stacking(), "a");
}

// The copies cannot take the ids a and b while the originals hold them. The cord between them must
// then join the two new boxes and not end on the old ones.
TEST_F(ClipboardTest, PasteWithEveryIdTakenGetsNewIdsAndKeepsItsCords) {
  add_at(p_, 10, 10, "@id a");
  add_at(p_, 10, 100, "@id b");
  jpatcher_connectobj(p_, box("a"), 0, box("b"), 1, nullptr, 0, 0);
  atom two[2] = {boxatom(box("a")), boxatom(box("b"))};
  jpatchercontroller_copyboxes(ctl_, 2, two, 1);
  ASSERT_EQ(jpatchercontroller_paste_imp(ctl_, gensym("paste"), 0, nullptr), 0);
  EXPECT_EQ(jpatcher_get_count(p_), 4);
  const std::string both = cords();
  // A cord reads as box:outlet>box:inlet, as in a:0>b:1, so counting the '>' signs counts the
  // cords: the original and its copy.
  EXPECT_EQ(std::count(both.begin(), both.end(), '>'), 2) << both;
  EXPECT_NE(both.find(":0>"), std::string::npos);
  // The text is kept before the undo because the new ids are not known in advance; the redo is
  // compared with it.
  const std::string pasted = document();
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(cords(), "a:0>b:1");
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(document(), pasted) << "redo re-makes the same ids";
}

// A paste that finds nothing usable must leave no box, no open transaction and no undo step,
// whatever is wrong with the content.
TEST_F(ClipboardTest, BadClipboardContentPastesNothingAndStillAdvances) {
  const struct {
    long type;
    const char* text;
  } cases[] = {
      {0, nullptr},                          // empty
      {4, "{\"boxes\": [ {\"box\": "},       // cut short
      {4, "[1, 2, 3]"},                      // not a dictionary
      {4, "{\"boxes\": 5, \"lines\": \"x\"}"},  // wrong types
      {4, "{\"boxes\": [{\"box\": {\"id\": \"q\"}}]}"},  // no class
      {7, "whatever"},                       // unknown type
  };
  for (const auto& c : cases) {
    put(c.type, c.text);
    // Setting the offset in every round makes the rows independent: each starts at 15 and must end
    // at 15 + 15 = 30.
    jpatchercontroller_edit(ctl_)->pasteoffset = t_pt{15, 15};
    long r = jpatchercontroller_paste(ctl_);
    EXPECT_EQ(jpatcher_get_count(p_), 0) << (c.text ? c.text : "null");
    EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl_));
    EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
    EXPECT_EQ(jpatchercontroller_edit(ctl_)->pasteoffset.x, 30) << "the offset still advances";
    // The return code is pinned to -1 just for the empty clipboard and the unknown text. For the
    // dictionary-like rows the checks above are what counts.
    if (c.type != 4) {
      EXPECT_EQ(r, -1);
    }
  }
}

TEST_F(ClipboardTest, OldFormatTextPastesItsBoxesIntoThePatcher) {
  put(2, "#N vpatcher 1 1 100 100;\n#P newex 10 10 50 196617 ze.one;\n#P pop;");
  jpatchercontroller_paste(ctl_);
  EXPECT_EQ(jpatcher_get_count(p_), 1);
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl_));
  // Reading the old format must leave both symbols unbound. A binding that stayed would outlive
  // the paste and still name an object when the next text is read.
  EXPECT_EQ(gensym("#P")->thing, nullptr);
  EXPECT_EQ(gensym("#PO")->thing, nullptr);
}

TEST_F(ClipboardTest, OldFormatCordsJoinOnlyThePastedBoxesAndOneUndoTakesThemAway) {
  // The text numbers its boxes from 0: the patcher's own box is not one of them.
  add_at(p_, 10, 10, "@id a");
  put(2, "#N vpatcher 1 1 100 100;\n#P newex 10 10 50 196617 ze.one;\n"
         "#P newex 10 60 50 196617 ze.one;\n#P connect 0 0 1 0;\n#P connect 0 0 0 0;\n#P pop;");
  jpatchercontroller_paste(ctl_);
  EXPECT_EQ(jpatcher_get_count(p_), 3);
  // Neither end of a cord may be a. If the text's box numbers were counted from the patcher's
  // first box, number 0 would be a and a cord would end there.
  for (object* l = jpatcher_get_firstline(p_); l;
       l = reinterpret_cast<object*>(jpatchline_get_nextline(reinterpret_cast<t_jpatchline*>(l)))) {
    EXPECT_NE(jpatchline_get_box1(reinterpret_cast<t_jpatchline*>(l)), box("a"));
    EXPECT_NE(jpatchline_get_box2(reinterpret_cast<t_jpatchline*>(l)), box("a"));
  }
  // One undo takes away both pasted boxes and their cords, so the count drops from 3 to 1 and no
  // first cord is left.
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(jpatcher_get_count(p_), 1);
  EXPECT_EQ(jpatcher_get_firstline(p_), nullptr);
}

TEST_F(ClipboardTest, PasteAtAPointPutsTheBoxesThere) {
  add_at(p_, 10, 10, "@id a");
  atom a = boxatom(box("a"));
  jpatchercontroller_copyboxes(ctl_, 1, &a, 0);
  // The point replaces the usual offset: the box copied from x 10 lands at 200, not at 25.
  ASSERT_EQ(jpatchercontroller_pasteat(ctl_, 200, 150), 0);
  std::vector<double> xs = new_xs({"a"});
  ASSERT_EQ(xs.size(), 1u);
  EXPECT_EQ(xs[0], 200);
  // The placement at a point is temporary state. It has to be cleared again, or it would carry
  // over into the next ordinary paste.
  EXPECT_EQ(jpatchercontroller_edit(ctl_)->offsetdisabled, 0);
  EXPECT_EQ(p_->p_offset.x, 0);
  // The selection afterwards holds one box, although the patcher has two.
  EXPECT_EQ(view_->selboxes->size(), 1u);
}

TEST_F(ClipboardTest, PasteReplaceOfTwoBoxesByOneUndoesInOrder) {
  add_at(p_, 10, 10, "@id a");
  add_at(p_, 100, 10, "@id b");
  add_at(p_, 10, 200, "@id c");
  add(p_, "@zubclass testbox @patching_rect 300 300 80 30 @id d");
  jpatcher_connectobj(p_, box("a"), 0, box("c"), 0, nullptr, 0, 0);
  jpatcher_connectobj(p_, box("b"), 1, box("c"), 1, nullptr, 0, 0);
  // Taken after the cords are made, so that the comparison after the undo covers them as well as
  // the boxes.
  const std::string before = document();
  atom d = boxatom(box("d"));
  jpatchercontroller_copyboxes(ctl_, 1, &d, 0);
  atom ab[2] = {boxatom(box("a")), boxatom(box("b"))};
  // Two targets and one box in the clipboard: the same clipboard box is used for a and for b.
  EXPECT_EQ(jpatchercontroller_pastereplaceboxes_imp(ctl_, gensym("pastereplace"), 2, ab), 0);
  // Each box is replaced by a copy of the clipboard's box under its own id.
  ASSERT_NE(box("b"), nullptr);
  // Width 80 comes from d and shows that the box was really replaced, while x 100 on the next line
  // shows that b's replacement stayed at b's place, not at d's 300.
  EXPECT_EQ(box("a")->b_patching_rect.width, 80);
  EXPECT_EQ(box("b")->b_patching_rect.x, 100);
  // The cords hold because the replacements have the old ids; outlet and inlet numbers are
  // unchanged too.
  EXPECT_EQ(cords(), "a:0>c:0 b:1>c:1");
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "pastereplace");
  std::vector<std::string> undo = undo_steps();
  // An assertion that stops the test, since the lines below index three entries.
  ASSERT_EQ(undo.size(), 3u);
  EXPECT_EQ(undo[0], "removeobjects i:0 o o") << "no refresh: the boxes recorded stay as they were";
  // A find backwards from position 0 matches at the start or not at all, so this is a test for a
  // prefix. The rest of the step's text is left open.
  EXPECT_EQ(undo[1].rfind("newobjects i:18", 0), 0u) << undo[1];
  EXPECT_EQ(undo[2].rfind("newlines", 0), 0u) << undo[2];
  const std::string replaced = document();
  ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);
  // The originals and their replacements share the ids a and b, so equal documents mean that the
  // old boxes came back in full, cords included.
  EXPECT_EQ(document(), before);
  ASSERT_EQ(jpatchercontroller_redo(ctl_), 0);
  EXPECT_EQ(document(), replaced);
}

// The clipboard holds d and e with a cord between them, but a and b are both replaced by d, the
// first. Neither e nor the cord may be added on the way.
TEST_F(ClipboardTest, ReplacingByAClipboardOfManyBoxesUsesItsFirstAndUndoesCleanly) {
  add_at(p_, 10, 10, "@id a");
  add_at(p_, 100, 10, "@id b");
  add(p_, "@zubclass testbox @patching_rect 300 300 80 30 @id d");
  add_at(p_, 300, 400, "@id e");
  jpatcher_connectobj(p_, box("d"), 0, box("e"), 0, nullptr, 0, 0);
  atom de[2] = {boxatom(box("d")), boxatom(box("e"))};
  jpatchercontroller_copyboxes(ctl_, 2, de, 0);
  const std::string before = document();
  atom ab[2] = {boxatom(box("a")), boxatom(box("b"))};
  jpatchercontroller_pastereplaceboxes_imp(ctl_, gensym("pastereplace"), 2, ab);
  EXPECT_EQ(jpatcher_get_count(p_), 4) << "no box beyond the ones replaced";
  // The width of d, which is 80, tells which of the two clipboard boxes was used.
  EXPECT_EQ(box("a")->b_patching_rect.width, 80);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(document(), before);
}

TEST_F(ClipboardTest, ReplaceWithoutAnOpenTransactionOpensOne) {
  add_at(p_, 10, 10, "@id a");
  dictionary* d = dictionary_sprintf("@boxes");
  // Taking the entry out again leaves an empty dictionary, which is then filled with the list of
  // boxes.
  dictionary_deleteentry(d, gensym("boxes"));
  object* inner = reinterpret_cast<object*>(dictionary_sprintf(
      "@zubclass testbox @patching_rect 10 10 50 20 @id z"));
  // The clipboard form has two levels: "boxes" is a list whose items are dictionaries, each with
  // the box's own dictionary under "box". Without the wrapper the item would have no such key.
  dictionary* wrap = dictionary_new();
  dictionary_appenddictionary(wrap, gensym("box"), inner);
  atom item;
  atom_setobj(&item, wrap);
  dictionary_appendatoms(d, gensym("boxes"), 1, &item);
  atom a = boxatom(box("a"));
  jpatchercontroller_replaceboxes(ctl_, d, 1, &a, 0);
  // Just the outermost dictionary is freed here; the wrapper and the box dictionary were put into
  // it.
  object_free(d);
  // The caller opened no transaction, so the call has to open and close its own. One left open
  // would swallow the edits that follow.
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl_));
  ASSERT_TRUE(jpatchercontroller_canundo(ctl_));
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "replace");
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(stacking(), "a");
  // Not a dictionary: refused.
  atom bad[2] = {along(0), asym("nothing")};
  // The first atom is a number and the second names no dictionary, so the call has nothing to
  // replace with and returns -1.
  EXPECT_EQ(jpatchercontroller_replaceboxes_imp(ctl_, gensym("replace"), 2, bad), -1);
}

TEST_F(ClipboardTest, DuplicateWithShiftConnectsToTheSelectedBox) {
  add_at(p_, 10, 10, "@id a");
  // The preference is answered with 1 for this one name and 0 for others, so no other setting is
  // switched on by accident.
  zub::app_services().preference_long = [](const char* name) -> long {
    return std::string(name) == "patchingmechanics";
  };
  zub::app_services().modifiers_now = [] { return 512L; };
  // The selection is filled directly, because the new cord starts from the selected box and not
  // from the box passed to the call.
  view_->selboxes->push_back(boxatom(box("a")));
  atom a = boxatom(box("a"));
  ASSERT_EQ(jpatchercontroller_duplicateboxes(ctl_, 1, &a), 0);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "dup");
  ASSERT_EQ(jpatcher_get_count(p_), 2);
  std::vector<double> xs = new_xs({"a"});
  ASSERT_EQ(xs.size(), 1u);
  // A duplicate is offset like the first paste after a copy: 10 + 15 = 25.
  EXPECT_EQ(xs[0], 25);
  std::string made = cords();
  EXPECT_EQ(std::count(made.begin(), made.end(), '>'), 1) << made;
  // The new box's id is not known, so the check covers the start of the text alone: the cord
  // leaves outlet 0 of a.
  EXPECT_EQ(made.rfind("a:0>", 0), 0u) << made;
  // Without Shift nothing is connected.
  zub::app_services().modifiers_now = [] { return 0L; };
  jpatchercontroller_duplicateboxes(ctl_, 1, &a);
  EXPECT_EQ(jpatcher_get_count(p_), 3);
  // The second duplicate adds a box but no cord, so the cord text is the same as before.
  EXPECT_EQ(cords(), made);
  // The service table is shared by the whole process, so the functions set above are taken out
  // before the next test runs.
  zub::app_services().modifiers_now = nullptr;
  zub::app_services().preference_long = nullptr;
}

TEST_F(ClipboardTest, NamedDictionaryPastesAtAPointOrReportsItsAbsence) {
  EXPECT_EQ(jpatchercontroller_pastedictionaryat(ctl_, gensym("nosuchdict"), 0, 0), -1);
  EXPECT_TRUE(console_.has(3, "no dict for nosuchdict"));
  dictionary* d = dictionary_new();
  dictionary* inner = dictionary_sprintf("@zubclass testbox @patching_rect 5 5 50 20 @id k");
  dictionary* wrap = dictionary_new();
  dictionary_appenddictionary(wrap, gensym("box"), reinterpret_cast<object*>(inner));
  atom item;
  atom_setobj(&item, wrap);
  dictionary_appendatoms(d, gensym("boxes"), 1, &item);
  symbol* name = gensym("edit_named");
  // The name is passed by address, so the paste below uses it as it stands after the registration.
  dictobj_register(d, &name);
  EXPECT_EQ(jpatchercontroller_pastedictionaryat(ctl_, name, 70, 80), 0);
  ASSERT_NE(box("k"), nullptr);
  // The dictionary places its box at 5, 5. The point given to the call takes over, so x and y
  // become 70 and 80.
  EXPECT_EQ(box("k")->b_patching_rect.x, 70);
  EXPECT_EQ(box("k")->b_patching_rect.y, 80);
  // The registration ends before the dictionary is freed; otherwise the name would still lead to
  // freed memory.
  dictobj_unregister(d);
  object_free(d);
}

TEST_F(ClipboardTest, PatcherFilePastesAtAPointAndMissingFilesPasteNothing) {
  TempPaths tmp;
  tmp.write("edit_paste.zubpat",
            "{\"patcher\": {\"boxes\": [{\"box\": {\"zubclass\": \"testbox\", \"id\": \"f\", "
            "\"patching_rect\": [0, 0, 50, 20]}}], \"lines\": []}}");
  EXPECT_EQ(jpatchercontroller_pastefileat(ctl_, "edit_paste.zubpat", 40, 50), 0);
  ASSERT_NE(box("f"), nullptr);
  EXPECT_EQ(box("f")->b_patching_rect.x, 40);
  EXPECT_EQ(box("f")->b_patching_rect.y, 50);
  // The undo step has the name of a dictionary paste: the name says nothing of the file.
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "pastefromdictionary");
  // A missing file also returns 0, so the return value cannot tell the two cases apart. The box
  // count, still 1, does.
  EXPECT_EQ(jpatchercontroller_pastefileat(ctl_, "no_such_file.zubpat", 40, 50), 0);
  EXPECT_EQ(jpatcher_get_count(p_), 1);
  // The offset state must be clear after the failed call too, not just after a paste that worked.
  EXPECT_EQ(p_->p_offset.x, 0);
  EXPECT_EQ(jpatchercontroller_edit(ctl_)->offsetdisabled, 0);
}

// Another class name in the text needs another object, so the box is replaced under its id and its
// cord has to be joined again. An undo must reverse all of that at once.
TEST_F(ClipboardTest, RetypingAnObjectBoxIntoAnotherClassIsOneTypingStep) {
  t_jbox* one = objbox("ze.one", "t", 10, 10);
  ASSERT_NE(one, nullptr);
  // The inner object must exist, as its class is what the test follows from here on.
  ASSERT_NE(one->b_object, nullptr);
  add_at(p_, 10, 100, "@id below");
  jpatcher_connectobj(p_, one, 0, box("below"), 0, nullptr, 0, 0);
  const std::string before = document();
  atom t = boxatom(one);
  jpatchercontroller_beginentertext(ctl_, &t);
  ASSERT_EQ(jpatchercontroller_entertext(ctl_, &t, 0, "ze.two"), 0);
  // The box is fetched anew by its id, since the pointer taken before the typing may no longer be
  // the box in the patcher.
  t_jbox* two = box("t");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(object_classname(two->b_object), gensym("ze.two"));
  EXPECT_EQ(cords(), "t:0>below:0") << "the new box keeps the cords";
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "typing");
  // Exactly one entry on the undo stack: removing the old box, making the new one and joining the
  // cord are not separate steps for the user.
  EXPECT_EQ(linklist_getsize(ctl_->undo->undostack), 1);
  ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);
  EXPECT_EQ(object_classname(box("t")->b_object), gensym("ze.one"));
  EXPECT_EQ(document(), before);
  ASSERT_EQ(jpatchercontroller_redo(ctl_), 0);
  EXPECT_EQ(object_classname(box("t")->b_object), gensym("ze.two"));
  EXPECT_EQ(cords(), "t:0>below:0");
}

// With a transaction already open, typing adds its changes to that one. The result is a single
// step named "outer", with no step named "typing" beside it.
TEST_F(ClipboardTest, RetypingInsideACallersTransactionJoinsIt) {
  t_jbox* one = objbox("ze.one", "t", 10, 10);
  atom t = boxatom(one);
  jpatchercontroller_begintransaction(ctl_, "outer");
  jpatchercontroller_beginentertext(ctl_, &t);
  jpatchercontroller_entertext(ctl_, &t, 0, "ze.two");
  jpatchercontroller_endtransaction(ctl_);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "outer");
  EXPECT_EQ(linklist_getsize(ctl_->undo->undostack), 1);
}

TEST_F(ClipboardTest, TypingThatKeepsTheBoxRestoresItsTextOnUndo) {
  t_jbox* b = add_text(p_, "before", 100, 20, "\"id\": \"tx\"");
  ASSERT_NE(b, nullptr);
  atom a = boxatom(b);
  jpatchercontroller_beginentertext(ctl_, &a);
  ASSERT_EQ(jpatchercontroller_entertext(ctl_, &a, 0, "after"), 0);
  // Comparing pointers is stricter than comparing ids: a replacement under the id tx would fail
  // here.
  EXPECT_EQ(box("tx"), b) << "the same box";
  // The box is looked up at each call, so the text is right even if an undo or redo has put
  // another box in place.
  auto text = [&] {
    return std::string(static_cast<const char*>(object_method(box("tx")->b_textfield, gensym("getptr"))));
  };
  EXPECT_EQ(text(), "after");
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "typing");
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(text(), "before");
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(text(), "after");
  // Typing that never began still records the new text.
  t_jbox* other = add_text(p_, "x", 100, 20, "\"id\": \"ty\"");
  atom o = boxatom(other);
  // No beginentertext comes before this call, and the text is still recorded under the same name.
  ASSERT_EQ(jpatchercontroller_entertext(ctl_, &o, 0, "y"), 0);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "typing");
  // Too few atoms or no box: refused.
  EXPECT_EQ(jpatchercontroller_entertext_imp(ctl_, gensym("entertext"), 1, &a), -1);
  atom none[2] = {asym("nobox"), along(0)};
  // The count is right this time, but the first atom names no box.
  EXPECT_EQ(jpatchercontroller_entertext_imp(ctl_, gensym("entertext"), 2, none), -1);
}

TEST_F(ClipboardTest, PrototypeReplacesTheBoxOrDoesNothingWithoutOne) {
  add_at(p_, 10, 10, "@id a");
  // Nothing supplies a prototype yet, so the call fails before it changes or records anything.
  EXPECT_EQ(jpatchercontroller_applyboxprototype(ctl_, box("a"), gensym("big"), 0), -1);
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
  // The service answers for any pair of names and builds a new dictionary on each call, so calls
  // share no data.
  zub::patcher::editor_services().prototype_dictionary = [](symbol*, symbol*) {
    dictionary* d = dictionary_new();
    // A width of 90 differs from the original 50, and no id is given, so the prototype itself does
    // not say which box it is for.
    dictionary* inner = dictionary_sprintf("@zubclass testbox @patching_rect 10 10 90 40");
    dictionary* wrap = dictionary_new();
    dictionary_appenddictionary(wrap, gensym("box"), reinterpret_cast<object*>(inner));
    atom item;
    atom_setobj(&item, wrap);
    dictionary_appendatoms(d, gensym("boxes"), 1, &item);
    return d;
  };
  jpatchercontroller_applyboxprototype(ctl_, box("a"), gensym("big"), 0);
  // The prototype's name is part of the step's name.
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "applyprototype (big)");
  jpatchercontroller_undo(ctl_);
  ASSERT_NE(box("a"), nullptr);
  // The undo brings back the original width of 50 in place of the prototype's 90.
  EXPECT_EQ(box("a")->b_patching_rect.width, 50);
}

// A box class that takes a named style, "ze.stylebox".
struct t_stylebox {
  // The box must come first: the same pointer is used as a t_stylebox and as a t_jbox.
  t_jbox b;
};
// Set once by init_stylebox and then kept for the process. Null means that the class is not
// registered yet.
zubclass* g_stylebox = nullptr;
// The order matters: the box part is set up first, then the attributes are read from the
// dictionary, and the box is declared ready last, when its style and rectangle are already in
// place.
void* stylebox_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  // Without a dictionary there is nothing to build from. Leaving before the allocation means there
  // is nothing to free.
  if (!d) return nullptr;
  auto* x = static_cast<t_stylebox*>(object_alloc(g_stylebox));
  if (!x) return nullptr;
  jbox_new(&x->b, JBOX_COLOR, argc, argv);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
// The struct adds no data of its own, so releasing the box part is enough.
void stylebox_free(t_stylebox* x) { jbox_free(&x->b); }
void init_stylebox() {
  // The class may be registered once per process, so further calls return at once.
  if (g_stylebox) return;
  zubclass* c = class_new("ze.stylebox", zub::to_method(&stylebox_new),
                          zub::to_method(&stylebox_free), long(sizeof(t_stylebox)), nullptr,
                          ATYPE_GIMME, 0);
  // The flag goes with stylebox_new, which expects to find a dictionary among its arguments.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, JBOX_COLOR);
  // Adds the style attribute that the tests read back; it has to be there before the class is
  // registered.
  class_addstyleattr(c);
  class_register(gensym("box"), c);
  g_stylebox = c;
}

// A local style "s" of the patcher with a red background of the given strength.
void local_style(t_jpatcher* p, const char* red) {
  // The strength is put into the JSON as text: "0.5" gives the colour [0.5, 0, 0, 1].
  object* d = parse_json(std::string("{\"name\": \"s\", \"default\": {\"bgcolor\": [") + red +
                         ", 0, 0, 1]}}");
  ASSERT_NE(d, nullptr);
  long renamed = 0;
  // The merge reports renames through the last argument, which is not used here because the
  // patcher has no other "s" to clash with.
  style_mergetopatcher(reinterpret_cast<object*>(p), reinterpret_cast<dictionary*>(d), &renamed);
  object_free(d);
}

std::vector<std::string> style_names(t_jpatcher* p) {
  long n = 0;
  symbol** names = nullptr;
  style_getnames(reinterpret_cast<object*>(p), &n, &names);
  std::vector<std::string> out;
  for (long i = 0; i < n; ++i) out.push_back(names[i]->name);
  // The array belongs to the caller and is freed here, but the symbols in it are not. The strings
  // were copied before this.
  if (names) sysmem_freeptr(names);
  return out;
}

TEST_F(ClipboardTest, CopyCarriesTheLocalStylesAfterTheAppVersion) {
  add_at(p_, 10, 10, "@id a");
  atom a = boxatom(box("a"));
  dictionary* d = nullptr;
  ASSERT_EQ(jpatchercontroller_copytodictionary(ctl_, 1, &a, &d), 0);
  // A patcher without local styles leaves the key out instead of writing an empty list.
  EXPECT_FALSE(dictionary_hasentry(d, gensym("styles"))) << "no local styles, no key";
  object_free(d);

  local_style(p_, "1");
  ASSERT_EQ(jpatchercontroller_copytodictionary(ctl_, 1, &a, &d), 0);
  long n = 0;
  symbol** keys = nullptr;
  // The ordered variant is needed because the check below is about the sequence of the keys, not
  // just their presence.
  ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0);
  std::vector<std::string> order;
  for (long i = 0; i < n; ++i) order.push_back(keys[i]->name);
  dictionary_freekeys(d, n, keys);
  EXPECT_EQ(order, (std::vector<std::string>{"boxes", "lines", "appversion", "styles"}));
  long count = 0;
  atom* styles = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, gensym("styles"), &count, &styles), 0);
  ASSERT_EQ(count, 1);
  symbol* name = nullptr;
  // If the lookup fails, name stays null and the next line compares an empty string, which fails
  // the check without a crash.
  dictionary_getsym(static_cast<dictionary*>(atom_getobj(styles)), gensym("name"), &name);
  EXPECT_STREQ(name ? name->name : "", "s");
  object_free(d);
}

TEST_F(ClipboardTest, PastedStylesMergeAndARenamedStyleTakesItsBoxesAlong) {
  // The clipboard holds a box drawn with the style "s" (full red) and that style.
  const char* clip =
      "{\"boxes\": [{\"box\": {\"zubclass\": \"ze.stylebox\", \"id\": \"a\", "
      "\"patching_rect\": [10, 10, 50, 20], \"style\": \"s\"}}], \"lines\": [], "
      "\"styles\": [{\"name\": \"s\", \"default\": {\"bgcolor\": [1, 0, 0, 1]}}]}";
  const struct {
    const char* why;
    const char* existing;  // the red of the patcher's own "s", or null for none
    bool renamed;
  } cases[] = {
      {"the patcher has no such style", nullptr, false},
      {"the patcher's style is the same", "1", false},
      {"the patcher's style looks different", "0.5", true},
  };
  // Registered before the first paste, since the clipboard text names this class.
  init_stylebox();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case needs a patcher without the styles of the one before. The test framework has
    // already run SetUp once and runs TearDown once more at the end, so the calls stay in pairs.
    TearDown();
    SetUp();
    if (c.existing) local_style(p_, c.existing);
    put(4, clip);
    ASSERT_EQ(jpatchercontroller_paste(ctl_), 0);
    t_jbox* pasted = box("a");
    ASSERT_NE(pasted, nullptr);
    symbol* used = object_attr_getsym(pasted, gensym("style"));
    ASSERT_NE(used, nullptr);
    const std::vector<std::string> names = style_names(p_);
    // With no style of that name, or an equal one, the patcher ends up with a single "s" and the
    // box keeps that name.
    if (!c.renamed) {
      EXPECT_STREQ(used->name, "s");
      EXPECT_EQ(names, std::vector<std::string>{"s"});
    } else {
      EXPECT_STRNE(used->name, "s") << "the box follows its style's new name";
      // Red 1 against red 0.5: neither may overwrite the other, so both stay. The patcher's own
      // keeps "s" and the pasted one gets another name.
      EXPECT_EQ(names.size(), 2u);
      t_style* mine = style_lookup(reinterpret_cast<object*>(p_), gensym("s"));
      t_style* theirs = style_lookup(reinterpret_cast<object*>(p_), used);
      ASSERT_TRUE(mine && theirs);
      EXPECT_FALSE(style_equal(mine, theirs));
      // The renames end with the paste: a later box naming "s" means the patcher's own.
      symbol* later = gensym("s");
      // later starts as "s" and would be changed if the paste's renames were still in force.
      style_lookuprename(reinterpret_cast<object*>(p_), gensym("s"), &later);
      EXPECT_STREQ(later->name, "s");
      jpatchercontroller_undo(ctl_);
      jpatchercontroller_redo(ctl_);
      ASSERT_NE(box("a"), nullptr);
      // Symbols are unique per name, so comparing the pointers compares the names. The box is
      // fetched again because the redo made it anew.
      EXPECT_EQ(object_attr_getsym(box("a"), gensym("style")), used) << "redo keeps the new name";
    }
  }
}

// The patcher-context brackets around the clipboard reads of pastes, recorded with the depth
// every read happened at.
struct ContextLog {
  // The hooks are plain functions without an object, so the log and the depth live in static
  // variables that they can all reach.
  static std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
  }
  static int& depth() {
    static int d = 0;
    return d;
  }
  static void begin() {
    events().push_back("begin");
    ++depth();
  }
  static void end() {
    events().push_back("end");
    --depth();
  }
  static const char* get(long* length) {
    // The depth at the moment of the read decides the entry: above 0 means that a begin has not
    // been matched by its end yet.
    events().push_back(depth() > 0 ? "read inside" : "read outside");
    // The read is passed on to the default service, so the pastes get the real content and run to
    // their end.
    return zub::service_defaults<EditorServices>().systemclip_gettext(length);
  }
};

TEST_F(ClipboardTest, PastesReadTheClipboardInsideAPatcherContext) {
  auto& table = zub::patcher::editor_services();
  HookGuard begin(table.systemclip_beginpatchercontext, &ContextLog::begin);
  HookGuard end(table.systemclip_endpatchercontext, &ContextLog::end);
  HookGuard get(table.systemclip_gettext, &ContextLog::get);
  add_at(p_, 10, 10, "@id a");
  add_at(p_, 100, 10, "@id b");
  atom a = boxatom(box("a"));
  const struct {
    const char* what;
    // The rows run in order and share the clipboard: the copy in the first row supplies what the
    // second one pastes.
    std::function<void()> run;
    bool bracketed;
  } cases[] = {
      {"copy", [&] { jpatchercontroller_copyboxes(ctl_, 1, &a, 0); }, false},
      {"paste of a dictionary", [&] { jpatchercontroller_paste(ctl_); }, true},
      {"paste of message text",
       [&] {
         put(2, "#P newex 10 10 50 196617 ze.one;");
         jpatchercontroller_paste(ctl_);
       },
       true},
      {"paste of nothing",
       [&] {
         put(0, nullptr);
         jpatchercontroller_paste(ctl_);
       },
       true},
      {"paste-replace",
       [&] {
         jpatchercontroller_copyboxes(ctl_, 1, &a, 0);
         // The copy is mere preparation; clearing the log after it leaves the events of the
         // replacement alone.
         ContextLog::events().clear();
         // Looked up when the row runs, after the earlier rows have changed the patcher.
         atom b = boxatom(box("b"));
         jpatchercontroller_pastereplaceboxes_imp(ctl_, gensym("pastereplace"), 1, &b);
       },
       true},
  };
  for (const auto& c : cases) {
    ContextLog::events().clear();
    c.run();
    const std::vector<std::string>& ev = ContextLog::events();
    // One pair per paste and none for a copy. Nested or repeated brackets would give a higher
    // count.
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "begin"), c.bracketed ? 1 : 0) << c.what;
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "end"), c.bracketed ? 1 : 0) << c.what;
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "read outside"), 0) << c.what;
    if (c.bracketed) {
      // The number of reads is left open, as long as there is at least one and none lies outside.
      EXPECT_GT(std::count(ev.begin(), ev.end(), "read inside"), 0) << c.what;
      EXPECT_EQ(ev.back(), "end") << c.what;
    }
    // A depth other than 0 would make later reads look as if they were inside a context.
    EXPECT_EQ(ContextLog::depth(), 0) << c.what;
  }
}

}  // namespace
}  // namespace zub::test
