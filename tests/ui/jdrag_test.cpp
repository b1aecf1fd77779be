// The drag record: its description text, items and roles, the drop actions offered and chosen,
// the drop menu's texts, boxes made at the drop, and drags of colours and URL texts from
// outside.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/colorattr.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/containers/dictutils.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/ui/ui_fixture.h"
#include "ui/popups/dragitems.h"
#include "ui/popups/jdrag.h"
#include "ui/popups/popupservices.h"

namespace zub::test {
namespace {

// A receiver of drop actions: it records each action message it gets, with its argument.
struct t_dropreceiver {
  // The object header comes first, so a pointer to the record is also a pointer to its object.
  // new_receiver and the message dispatch depend on that.
  object ob;
};
// Shared by all the receivers and filled in the order the messages arrive. SetUp clears it, and a
// test that drops several times clears it again before each drop.
std::vector<std::string> g_received;

// Builds one line from the message name and its argument, such as "custom one". A null argument is
// written as "-", and a null drag adds " nodrag", so a call without the record fails the
// comparison with the expected text.
void* receive(t_dropreceiver*, t_jdrag* drag, void*, object*, symbol* argument, const char* what) {
  g_received.push_back(std::string(what) + " " + (argument ? argument->name : "-") +
                       (drag ? "" : " nodrag"));
  return nullptr;
}
// A method is not told which message reached it, so each message has its own wrapper that passes
// its name on as a literal.
void* r_newobj(t_dropreceiver* x, t_jdrag* d, void* n, object* v, symbol* a) {
  return receive(x, d, n, v, a, "drag_newobj_message");
}
void* r_connect(t_dropreceiver* x, t_jdrag* d, void* n, object* v, symbol* a) {
  return receive(x, d, n, v, a, "drag_jbox_connect");
}
void* r_custom(t_dropreceiver* x, t_jdrag* d, void* n, object* v, symbol* a) {
  return receive(x, d, n, v, a, "custom");
}

object* new_receiver() {
  // The static local registers the class on the first call, and later tests reuse it. Registering
  // it per call would define the same class name again.
  static zubclass* c = [] {
    zubclass* k =
        class_new("dropreceiver", nullptr, nullptr, long(sizeof(t_dropreceiver)), nullptr, 0);
    zub::add_direct<&r_newobj>(k, "drag_newobj_message");
    zub::add_direct<&r_connect>(k, "drag_jbox_connect");
    zub::add_direct<&r_custom>(k, "custom");
    return k;
  }();
  // The caller owns the new object; the tests hand it to keep() so that TearDown frees it.
  return static_cast<object*>(object_alloc(c));
}

// What the drop menu was shown with, and the entry it answers.
struct MenuDouble {
  // One inner list is added per menu opened, so the outer size counts the menus and each inner
  // list holds the entries in order.
  static std::vector<std::vector<std::string>>& shown() {
    static std::vector<std::vector<std::string>> s;
    return s;
  }
  // The entry number counts from 1, and 0 stands for a dismissed menu: with two actions, an answer
  // of 2 runs the second.
  static long& answer() {
    static long a = 0;
    return a;
  }
  // The texts are copied into strings because the entries belong to the caller and are read here
  // only during the call. The position is ignored.
  static long menu(const ui::DropMenuEntry* e, long n, long, long) {
    std::vector<std::string> texts;
    for (long i = 0; i < n; ++i) texts.push_back(e[i].text);
    shown().push_back(texts);
    return answer();
  }
};

class DragRecord : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The services are saved before the installs and stubs below change them, so TearDown can put
    // back what was there before the test.
    saved_editing_ = zub::patcher::editing_services();
    saved_log_ = g_undolog_services;
    g_undolog_services.crashrecovery_never = [] { return true; };
    jpatchercontroller_install();
    saved_popups_ = ui::popup_services();
    ui::popup_services().drop_menu = &MenuDouble::menu;
    // option_ is a static member, so this lambda can read it without capturing the fixture.
    ui::popup_services().option_down = [] { return option_; };
    MenuDouble::shown().clear();
    MenuDouble::answer() = 0;
    option_ = false;
    g_received.clear();
    // The drag record is shared: a later jdrag_new() empties the record that drag_ points to, and
    // the tests go on using drag_ after it.
    drag_ = jdrag_new();
  }
  void TearDown() override {
    // The record borrows the items in owned_, so it is emptied before they are freed. The other
    // order would leave it holding freed objects. The services are restored last, after the views
    // have gone.
    jdrag_new();
    for (object* o : owned_) object_free(o);
    ViewTest::TearDown();
    ui::popup_services() = saved_popups_;
    zub::patcher::editing_services() = saved_editing_;
    g_undolog_services = saved_log_;
  }
  // A file item the test keeps (the drag borrows it).
  object* file(const char* path, const char* role = "patcher") {
    object* f = reinterpret_cast<object*>(
        ui::filedrag_new(gensym("k"), gensym(path), role ? gensym(role) : nullptr));
    owned_.push_back(f);
    return f;
  }
  // Returns its argument so that it can wrap a creation in place. An object given to it must not
  // be freed by the test as well, since TearDown frees it.
  object* keep(object* o) {
    owned_.push_back(o);
    return o;
  }

  static inline bool option_ = false;
  t_jdrag* drag_ = nullptr;
  std::vector<object*> owned_;
  zub::patcher::EditingServices saved_editing_{};
  UndoLogServices saved_log_{};
  ui::PopupServices saved_popups_{};
};

// The text form of a record is its address, so reading one back has to compare it with the live
// record instead of trusting the number.
TEST_F(DragRecord, TheDescriptionNamesOnlyTheLiveRecord) {
  const std::string mine = jdrag_tostring(drag_);
  EXPECT_EQ(jdrag_fromstring(mine.c_str()), drag_);
  object* other = keep(new_receiver());
  char text[64];
  // This is the address of a live object that is not the drag record. It must be refused too, so
  // being a valid object is not enough.
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(other));
  for (const char* refused : {"0x10", static_cast<const char*>(text), "", "nothing", "(nil)", "0x0"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(jdrag_fromstring(refused), nullptr);
  }
  EXPECT_EQ(jdrag_fromstring(nullptr), nullptr);
}

TEST_F(DragRecord, OneActionIsTakenWithoutAMenuAndTwoTakeTheFirstUnlessAsked) {
  object* receiver = keep(new_receiver());
  jdrag_addsource(drag_, file("/tmp/a.zubpat"), nullptr);
  // A menu needs at least two actions and either the option key or d_forcemenu. Where no menu is
  // expected, the answer is still set to 2 in three cases: receiving "custom one" then shows that
  // the first action was taken without asking.
  const struct {
    const char* name;
    int actions;
    bool option;
    char forcemenu;
    long answer;
    size_t menus;
    std::vector<std::string> received;
  } cases[] = {
      {"one, option held", 1, true, 0, 2, 0, {"custom one"}},
      {"one, forced menu", 1, false, 1, 2, 0, {"custom one"}},
      {"two, nothing asked", 2, false, 0, 2, 0, {"custom one"}},
      {"two, option held: the second chosen", 2, true, 0, 2, 1, {"drag_newobj_message two"}},
      {"two, forced menu dismissed", 2, false, 1, 0, 1, {}},
      {"none", 0, true, 1, 1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is reused from case to case, so the actions of the previous case go first. The
    // file item stays.
    jdrag_clearactions(drag_);
    // The last argument is the one the receiver gets with the message, here "one". The "%s" in the
    // description is left for the item's name.
    if (c.actions > 0) jdrag_add(drag_, nullptr, gensym("custom"), "first %s", gensym("one"));
    if (c.actions > 1)
      jdrag_add(drag_, nullptr, gensym("drag_newobj_message"), "second", gensym("two"));
    option_ = c.option;
    drag_->d_forcemenu = c.forcemenu;
    MenuDouble::answer() = c.answer;
    MenuDouble::shown().clear();
    g_received.clear();
    jdrag_process_drop(drag_, receiver, nullptr, gensym("dropaction"), nullptr, 10, 20);
    EXPECT_EQ(MenuDouble::shown().size(), c.menus);
    EXPECT_EQ(g_received, c.received);
  }
  // The menu shows each description with the first item's name in its first "%s".
  EXPECT_EQ(drag_->d_dropx, 10);
}

TEST_F(DragRecord, TheMenuTextTakesTheNameOnlyInItsFirstPlaceholder) {
  // The names hold percent signs on purpose. If a name were used as a format, "%n" would write
  // through a missing pointer; here it must come out as plain text. With "%s and %s" and "x", the
  // second placeholder stays: "x and %s".
  const struct {
    const char* description;
    const char* name;
    const char* text;
  } cases[] = {
      {"Read %s now", "a%n%s", "Read a%n%s now"},
      {"%s and %s", "x", "x and %s"},
      {"no placeholder %d", "x", "no placeholder %d"},
      {"100%s", "%", "100%"},
  };
  for (const auto& c : cases) {
    char out[256];
    ui::drop_menu_text(c.description, c.name, out, sizeof out);
    EXPECT_STREQ(out, c.text);
  }
  // In the menu itself, with an item named so.
  jdrag_addsource(drag_, file("a%n%s"), nullptr);
  jdrag_add(drag_, nullptr, gensym("custom"), "Read %s now", nullptr);
  // The second action is there because a single one would be taken without showing the menu.
  jdrag_add(drag_, nullptr, gensym("custom"), "Other", nullptr);
  drag_->d_forcemenu = 1;
  // The answer is still 0 from SetUp, a dismissed menu, which comes back as -1 so that it cannot
  // be confused with index 0.
  EXPECT_EQ(ui::jdrag_chooseaction(drag_), -1);
  ASSERT_EQ(MenuDouble::shown().size(), 1u);
  EXPECT_EQ(MenuDouble::shown()[0], (std::vector<std::string>{"Read a%n%s now", "Other"}));
}

TEST_F(DragRecord, StandardOffersFormatTheirTextsOnce) {
  t_jpatcher* p = patcher_from(R"({"locked": 0})");
  t_jbox* box = add_at(p, 10, 10);
  // The name itself contains "%s". If an offer's text were formatted a second time, that part
  // would be taken for a placeholder and the name would be lost.
  jdrag_addsource(drag_, file("b%s.txt"), nullptr);
  jdrag_box_add(drag_, box, gensym("read"));
  // A box without an object of its own stands in for itself as the target.
  jdrag_object_add(drag_, jbox_get_object(box) ? jbox_get_object(box) : reinterpret_cast<object*>(box),
                   gensym("read"));
  std::vector<std::string> texts;
  for (long i = 0; i < jdrag_actioncount(drag_); ++i)
    texts.push_back(static_cast<t_dropaction*>(linklist_getindex(drag_->d_actions, int32_t(i)))
                        ->a_description);
  // An assertion, not an expectation, because the lines below index the first three texts.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Read b%s.txt into this object (using message read)");
  EXPECT_EQ(texts[1], "Connect a message box containing read b%s.txt to this object");
  EXPECT_EQ(texts[2], "Read b%s.txt into this object");
}

TEST_F(DragRecord, ItemsCreatedAtTheDropAreShiftedAndBoxLocationsUsedOnce) {
  t_jpatcher* p = patcher_from(R"({"locked": 0})");
  t_patcherview* v = make_view(p, {});
  drag_->d_dropx = 200;
  drag_->d_dropy = 100;
  drag_->d_selectdropped = 0;
  std::vector<std::pair<double, double>> at;
  // The index passed as the last argument shifts each box by 15 units both ways from the drop
  // point, so index 2 lands at 200 + 30 and 100 + 30.
  for (long i = 0; i < 3; ++i) {
    dictionary* d = dictionary_sprintf("@zubclass testbox");
    t_jbox* b = jdrag_createobject(drag_, reinterpret_cast<object*>(v), d, i);
    // The dictionary stays with the caller, which frees it once the box has been made.
    object_free(d);
    ASSERT_NE(b, nullptr);
    at.push_back({b->b_patching_rect.x, b->b_patching_rect.y});
  }
  EXPECT_EQ(at, (std::vector<std::pair<double, double>>{{200, 100}, {215, 115}, {230, 130}}));

  t_jbox* anchor = add_at(p, 400, 300);
  // The first box now goes 40 units above the anchor, from (400, 300) to (400, 260). That location
  // is then used up, so index 1 returns to the drop point plus 15, which is (215, 115).
  jdrag_setboxlocation(drag_, anchor);
  at.clear();
  for (long i = 0; i < 2; ++i) {
    dictionary* d = dictionary_sprintf("@zubclass testbox");
    t_jbox* b = jdrag_createobject(drag_, reinterpret_cast<object*>(v), d, i);
    object_free(d);
    ASSERT_NE(b, nullptr);
    at.push_back({b->b_patching_rect.x, b->b_patching_rect.y});
  }
  EXPECT_EQ(at, (std::vector<std::pair<double, double>>{{400, 260}, {215, 115}}));
}

TEST_F(DragRecord, ColoursFromOutsideKeepOneItemPerColour) {
  const std::string first = jdrag_color_tostring(gensym("red"), 1, 0, 0, 1);
  t_jdrag* d = jdrag_fromstring(first.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(jdrag_itemcount(d), 1);
  // The key is alpha, red, green and blue as two hex digits each, so opaque red gives "ffff0000".
  // A half alpha is 127.5 of 255 and rounds up to 80.
  EXPECT_STREQ(d->d_key->name, "ffff0000");
  object* item = jdrag_getobject(d, 0);
  // The same colour under another name keeps the item object and changes its label, so pointers to
  // the item stay good.
  jdrag_color_tostring(gensym("again"), 1, 0, 0, 1);
  EXPECT_EQ(jdrag_itemcount(d), 1);
  EXPECT_EQ(jdrag_getobject(d, 0), item);
  EXPECT_STREQ(object_attr_getsym(item, gensym("label"))->name, "again");
  EXPECT_EQ(jdrag_matchdragrole(d, gensym("color"), 0), 1);
  // A different colour replaces the item instead of adding a second one.
  jdrag_color_tostring(gensym("blue"), 0, 0, 1, 0.5);
  EXPECT_EQ(jdrag_itemcount(d), 1);
  EXPECT_STREQ(d->d_key->name, "800000ff");
  EXPECT_STREQ(object_attr_getsym(jdrag_getobject(d, 0), gensym("label"))->name, "blue");
  t_jrgba c{};
  object_attr_getjrgba(jdrag_getobject(d, 0), gensym("color"), &c);
  // The item keeps the components as given: the alpha is exactly 0.5, not the 128/255 that the
  // rounded key would give.
  EXPECT_EQ((std::vector<double>{c.red, c.green, c.blue, c.alpha}),
            (std::vector<double>{0, 0, 1, 0.5}));
}

TEST_F(DragRecord, UrlTextsBecomeObjectOrUrlItems) {
  // The colon decides: "object:metro" gives an object item named "metro", while a bare "object" is
  // treated as a URL. URL items have an empty name.
  const struct {
    const char* text;
    const char* role;
    const char* name;
  } cases[] = {
      {"object:metro", "object", "metro"},
      {"https://example.org/a b", "url", ""},
      {"object", "url", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    t_jdrag* d = jdrag_fromstring(jdrag_url_tostring(c.text));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(jdrag_itemcount(d), 1);
    EXPECT_EQ(jdrag_matchdragrole(d, gensym(c.role), 0), 1);
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 0, 0), c.name);
    // Text items leave the key null; the colour drags are the ones that set it.
    EXPECT_EQ(d->d_key, nullptr);
    // The same text again keeps the record's item.
    object* item = jdrag_getobject(d, 0);
    jdrag_url_tostring(c.text);
    EXPECT_EQ(jdrag_getobject(d, 0), item);
  }
}

TEST_F(DragRecord, RolesMustAllMatchUnlessAnyMay) {
  jdrag_addsource(drag_, file("/tmp/a.zubpat", "patcher"), nullptr);
  jdrag_addsource(drag_, file("/tmp/b.txt", "text"), nullptr);
  // The last argument chooses the rule: 0 asks that all items have the role, 1 that at least one
  // does.
  EXPECT_EQ(jdrag_matchdragrole(drag_, gensym("patcher"), 0), 0);
  EXPECT_EQ(jdrag_matchdragrole(drag_, gensym("patcher"), 1), 1);
  EXPECT_EQ(jdrag_matchdragrole(drag_, gensym("audio"), 1), 0);
  jdrag_new();
  // An emptied record matches no role, even though no item in it fails the test.
  EXPECT_EQ(jdrag_matchdragrole(drag_, gensym("patcher"), 0), 0);
}

TEST_F(DragRecord, ItemNamesQuotedAndBounded) {
  jdrag_addsource(drag_, file("two words"), nullptr);
  jdrag_addsource(drag_, file("oneword"), nullptr);
  // After the index come the quote and escape flags. Quotes are added only when the name needs
  // them, so "oneword" stays bare.
  EXPECT_STREQ(jdrag_getitemstring(drag_, 0, 1, 0), "\"two words\"");
  EXPECT_STREQ(jdrag_getitemstring(drag_, 1, 1, 0), "oneword");
  // With escape set, the quoted name has its quotes backslashed and is wrapped in another pair,
  // ready to be placed inside a quoted text.
  EXPECT_STREQ(jdrag_getitemstring(drag_, 0, 1, 1), "\"\\\"two words\\\"\"");
  EXPECT_STREQ(jdrag_getitemstring(drag_, 1, 0, 0), "oneword");
  // An index past the last item gives an empty string, not null.
  EXPECT_STREQ(jdrag_getitemstring(drag_, 5, 0, 0), "");
  // A name longer than the buffer is cut on a character boundary, quoted or not.
  std::string longname = "x";
  while (longname.size() < 3000) longname += "\xc3\xa9 ";
  // One byte and then 1000 groups of three make 3001 bytes, well over the 2048 limit checked
  // below.
  jdrag_addsource(drag_, file(longname.c_str()), nullptr);
  for (long quote : {0, 1}) {
    for (long escape : {0, 1}) {
      const char* text = jdrag_getitemstring(drag_, 2, quote, escape);
      const size_t n = std::strlen(text);
      EXPECT_LT(n, 2048u);
      EXPECT_GT(n, 2000u);
      const std::string s(text);
      // The closing part is removed before the last character is checked: one quote normally, or
      // backslash, quote, quote when escaped, which is three bytes.
      const std::string body = quote ? s.substr(0, s.size() - (escape ? 3 : 1)) : s;
      // The last character is whole: a blank or both bytes of "\xc3\xa9".
      ASSERT_GE(body.size(), 2u);
      // A cut through the middle of the character would leave a lone "\xc3" at the end, which fits
      // neither case.
      EXPECT_TRUE(body.back() == ' ' || body.substr(body.size() - 2) == "\xc3\xa9") << quote << escape;
    }
  }
}

TEST_F(DragRecord, ABorrowedItemFreedDuringTheDragIsNotCalled) {
  // This item is not registered with file() or keep(), because the test frees it itself and
  // TearDown would free it again.
  object* gone = reinterpret_cast<object*>(ui::filedrag_new(gensym("k"), gensym("gone"), gensym("patcher")));
  jdrag_addsource(drag_, gone, nullptr);
  jdrag_addsource(drag_, file("kept", "patcher"), nullptr);
  object_free(gone);
  EXPECT_EQ(jdrag_getobject(drag_, 0), nullptr);
  EXPECT_STREQ(jdrag_getitemstring(drag_, 0, 0, 0), "");
  // The freed item keeps its place and counts as not matching, so the rule for all items fails
  // while the rule for any one still finds "kept".
  EXPECT_EQ(jdrag_matchdragrole(drag_, gensym("patcher"), 0), 0);
  EXPECT_EQ(jdrag_matchdragrole(drag_, gensym("patcher"), 1), 1);
  long n = 0;
  atom* names = nullptr;
  jdrag_attribute_getnames(drag_, &n, &names);
  // The freed item still has an entry, with an empty name, so the names stay in step with the item
  // indexes.
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(names[0].value.w_sym->name, "");
  EXPECT_STREQ(names[1].value.w_sym->name, "kept");
  // The name array is allocated for the caller, who has to free it.
  sysmem_freeptr(names);
  // Starting the next drag frees nothing of a borrowed item.
  jdrag_new();
  EXPECT_EQ(jdrag_itemcount(drag_), 0);
}

TEST_F(DragRecord, ItemSymbolsLoseTheirFolderAndDocumentSuffix) {
  // The folder does not exist, so the name must come from the path text alone. The document suffix
  // is dropped, while ".png" below stays.
  jdrag_addsource(drag_, file("/no/such/folder/song.zubpat"), nullptr);
  jdrag_addsource(drag_, file("picture.png"), nullptr);
  EXPECT_STREQ(jdrag_getitemsymbol(drag_, 0)->name, "song");
  EXPECT_STREQ(jdrag_getitemsymbol(drag_, 1)->name, "picture.png");
}

}  // namespace
}  // namespace zub::test
