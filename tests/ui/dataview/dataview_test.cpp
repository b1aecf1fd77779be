// The data view object and its columns: settings, views made later taking the state, broadcasts
// heard through every view, columns found, resized and restored, and freeing.
#include <gtest/gtest.h>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/probe.h"
#include "tests/support/service_defaults.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/services.h"

namespace zub::test {
namespace {

using zub::dataview::StateView;

class DataViewObject : public DataViewTest {};

TEST_F(DataViewObject, ALaterViewReplaysTheStateThenThePendingSort) {
  std::vector<std::string> heard;
  Listener* l = attach_listener(dv, &heard);
  jdataview_setheight(dv, 24);
  jdataview_setfontsize(dv, 11);
  jdataview_setcanselectmultiple(dv, 1);
  jdataview_setkeyfocusable(dv, 0);
  t_jrgba red{1, 0, 0, 1};
  jdataview_setbordercolor(dv, &red);
  jdataview_setscrollvisible(dv, 1, 0);
  t_jcolumn* name = jdataview_addcolumn(dv, gensym("name"), nullptr);
  add_rows({"b", "a"});
  jdataview_sortcolumn(dv, gensym("name"), 1);
  EXPECT_TRUE(heard.empty());  // no view yet: nothing is broadcast
  EXPECT_EQ(dv->pendingsortcolumn, name);

  StateView* v = add_view();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"rowheightchanged", "fontnamechanged",
                                             "fontsizechanged", "canselectchanged", "update",
                                             "keyfocuschanged", "borderchanged", "sortcolumn"}));
  EXPECT_EQ(dv->pendingsortcolumn, nullptr);
  auto& st = v->state();
  EXPECT_EQ(st.row_height(), 24);
  EXPECT_EQ(st.font_size(), 11);
  EXPECT_TRUE(st.multiple_selection());
  EXPECT_TRUE(st.ignore_keys());
  t_jrgba outline;
  ASSERT_TRUE(st.outline_colour(&outline));
  EXPECT_EQ(outline.red, 1);
  EXPECT_TRUE(st.scroll_shown(false));
  EXPECT_FALSE(st.scroll_shown(true));
  ASSERT_EQ(st.header().size(), 1u);
  EXPECT_EQ(st.sort_column(), name->id);
  EXPECT_EQ(order(), (std::vector<long>{2, 1}));  // the pending sort ran: "a" before "b"
  object_free(l);
}

TEST_F(DataViewObject, EveryViewHearsEachBroadcastAndPassesItOn) {
  probe_class();
  Probe* pv1 = probe(1);
  Probe* pv2 = probe(2);
  StateView* a = add_view(&pv1->ob);
  StateView* b = add_view(&pv2->ob);
  std::vector<std::string> heard;
  Listener* l = attach_listener(dv, &heard);
  jdataview_setfontsize(dv, 12);
  jdataview_setfontsize(dv, 12);  // the same value broadcasts again
  EXPECT_EQ(heard, (std::vector<std::string>(4, "fontsizechanged")));
  EXPECT_EQ(a->heard().back()->name, std::string("fontsizechanged"));
  EXPECT_EQ(b->heard().back()->name, std::string("fontsizechanged"));

  // A view that leaves hears no more; the first view of a patcher view is found by it.
  jdataview_patcherinvis(dv, &pv1->ob);
  EXPECT_TRUE(a->obscured());
  EXPECT_EQ(a->dataview(), nullptr);  // it may outlive the data view
  heard.clear();
  jdataview_setrowcolor1(dv, nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"rowcolorchanged"}));

  // An unknown notification is reported by each view and still passed on.
  heard.clear();
  jdataview_notifycomponents(dv, gensym("foo"), nullptr);
  EXPECT_TRUE(console.has(0, "DataViewComponent::handleNotification: unknown notification [foo]"));
  EXPECT_EQ(heard, (std::vector<std::string>{"foo"}));
  object_free(l);
  object_free(pv1);
  object_free(pv2);
}

TEST_F(DataViewObject, SettersAndGettersKeepWhatTheyAreGiven) {
  long top = 0, bottom = 0;
  jdataview_setrowinset(dv, 3);
  jdataview_getrowinset(dv, &top, &bottom);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(bottom, 3);

  // No border colour yet: 0, and the argument untouched.
  t_jrgba c{0.25, 0.5, 0.75, 1};
  EXPECT_EQ(jdataview_getbordercolor(dv, &c), 0);
  EXPECT_EQ(c.red, 0.25);
  t_jrgba green{0, 1, 0, 1};
  jdataview_setbordercolor(dv, &green);
  EXPECT_EQ(jdataview_getbordercolor(dv, &c), 1);
  EXPECT_EQ(c.green, 1);

  // Autosizing off: nothing to resize, nothing written.
  double w = -1, h = -1;
  EXPECT_EQ(jdataview_containersize(dv, nullptr, 300, 200, &w, &h), 0);
  EXPECT_EQ(w, -1);
  jdataview_setautosizeright(dv, 1);
  EXPECT_EQ(jdataview_containersize(dv, nullptr, 300, 200, &w, &h), 1);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, -1);

  // Flags store whether they are nonzero; the row height is answered whole.
  jdataview_setdrawgrid(dv, 0);
  jdataview_setenabledeletekey(dv, 7);
  EXPECT_EQ(jdataview_getdrawgrid(dv), 0);
  EXPECT_EQ(jdataview_getenabledeletekey(dv), 1);
  jdataview_setheight(dv, 21);
  EXPECT_EQ(jdataview_getheight(dv), 21);
  EXPECT_EQ(reinterpret_cast<long>(object_method(dv, gensym("getheight"))), 21);
  EXPECT_EQ(jdataview_getfontsize(dv), 14);
  EXPECT_EQ(jdataview_getcolumnheaderheight(dv), 22);
  // Scroll values need a view.
  double a = 0, b = 0, s = 0, z = 0;
  EXPECT_EQ(jdataview_getvertscrollvalues(dv, &a, &b, &s, &z), -1);
  add_view();
  jdataview_setvertscrollvalues(dv, 40, 100);
  EXPECT_EQ(jdataview_getvertscrollvalues(dv, &a, &b, &s, &z), 0);
  EXPECT_EQ(s, 40);
  EXPECT_EQ(z, 100);
}

TEST_F(DataViewObject, ColumnsHaveProgramWideIdsAndBroadcastOnlyChanges) {
  t_jdataview* other = jdataview_new();
  t_jcolumn* c1 = jdataview_addcolumn(dv, gensym("one"), nullptr);
  t_jcolumn* c2 = jdataview_addcolumn(other, gensym("two"), nullptr);
  t_jcolumn* c3 = jdataview_addcolumn(dv, gensym("three"), nullptr);
  EXPECT_GT(c1->id, 0);
  EXPECT_EQ(c2->id, c1->id + 1);
  EXPECT_EQ(c3->id, c1->id + 2);
  EXPECT_EQ(jdataview_id2column(other, c2->id), c2);
  EXPECT_EQ(jdataview_id2column(dv, c2->id), nullptr);

  add_view();
  std::vector<std::string> heard;
  Listener* l = attach_listener(dv, &heard);
  jcolumn_setwidth(c1, 50);  // the width it has
  jcolumn_setwidth(c1, 80);
  jcolumn_setvisible(c1, 1);
  jcolumn_setlabel(c1, gensym("One"));
  jcolumn_setlabel(c1, gensym("One"));
  EXPECT_EQ(heard, (std::vector<std::string>{"columnwidthchanged", "columnnamechanged"}));

  // Unknown insert-before: appended. Known: in front of it, in the order and the header.
  t_jcolumn* c4 = jdataview_addcolumn(dv, gensym("four"), gensym("nosuch"));
  t_jcolumn* c5 = jdataview_addcolumn(dv, gensym("five"), gensym("three"));
  EXPECT_EQ(jdataview_colname2index(dv, gensym("four")), 3);
  EXPECT_EQ(jdataview_colname2index(dv, gensym("five")), 1);
  EXPECT_EQ(jdataview_getnthcolumn(dv, 1), c5);
  EXPECT_EQ(jdataview_getnthcolumn(dv, 3), c4);
  EXPECT_EQ(jdataview_colname2id(dv, gensym("x")), -1);
  EXPECT_EQ(jdataview_id2colname(dv, 999999), nullptr);
  EXPECT_EQ(jdataview_getnumcolumns(dv), 4);

  // A check box column: the value message, type 1 and numeric; none clears both.
  jcolumn_setcheckbox(c3, gensym("setvalue"));
  EXPECT_EQ(jcolumn_getcomponent(c3), 1);
  EXPECT_EQ(jcolumn_getnumeric(c3), 1);
  jcolumn_setcheckbox(c3, nullptr);
  EXPECT_EQ(jcolumn_getcomponent(c3), 0);
  EXPECT_EQ(jcolumn_getnumeric(c3), 0);
  object_free(l);
  object_free(other);
}

TEST_F(DataViewObject, ColumnWidthsAreSavedAndRestoredByName) {
  t_jcolumn* one = jdataview_addcolumn(dv, gensym("one"), nullptr);
  t_jcolumn* two = jdataview_addcolumn_hidden(dv, gensym("two"), nullptr);
  add_view();
  dictionary* saved = nullptr;
  jcolumn_setwidth(one, 70);
  jdataview_savecolumnwidths(dv, &saved);
  ASSERT_NE(saved, nullptr);
  long v = -1;
  EXPECT_EQ(dictionary_getlong(saved, gensym("one"), &v), 0);
  EXPECT_EQ(v, 70);
  EXPECT_EQ(dictionary_getlong(saved, gensym("two"), &v), 0);
  EXPECT_EQ(v, 0);  // hidden
  object_free(saved);

  dictionary* d = dictionary_new();
  dictionary_appendlong(d, gensym("one"), 0);
  dictionary_appendlong(d, gensym("two"), 120);
  dictionary_appendlong(d, gensym("nosuch"), 30);
  jdataview_restorecolumnwidths(dv, d);
  EXPECT_EQ(jcolumn_getvisible(one), 0);
  EXPECT_EQ(jcolumn_getvisible(two), 1);
  EXPECT_EQ(jcolumn_getwidth(two), 120);
  EXPECT_EQ(jcolumn_getwidth(one), 70);
  object_free(d);
}

TEST_F(DataViewObject, ADeletedColumnIsForgottenEverywhereItWasKept) {
  t_jcolumn* name = jdataview_addcolumn(dv, gensym("name"), nullptr);
  jdataview_setsearchcolumn(dv, name);
  jdataview_setreturnkeycolumn(dv, name);
  jdataview_sortcolumn(dv, gensym("name"), 0);  // pending: no view
  add_rows({"alpha", "beta"});
  jdataview_keynavigate(dv, "a");  // builds the search cache from the column
  ASSERT_NE(dv->navcache, nullptr);
  jdataview_deletecolumn(dv, name);
  EXPECT_EQ(dv->searchcolumn, nullptr);
  EXPECT_EQ(dv->returnkeycolumn, nullptr);
  EXPECT_EQ(dv->pendingsortcolumn, nullptr);
  EXPECT_EQ(dv->navcache, nullptr);
  EXPECT_EQ(jdataview_getnamedcolumn(dv, gensym("name")), nullptr);
  EXPECT_EQ(jdataview_getnumcolumns(dv), 0);
  // A view made now finds no pending sort, and typing searches nothing.
  StateView* v = add_view();
  EXPECT_EQ(v->heard().back()->name, std::string("borderchanged"));
  long selected = data.count("selected");
  jdataview_keynavigate(dv, "b");
  EXPECT_EQ(data.count("selected"), selected);
}

TEST_F(DataViewObject, FreeingDuringACellChangeDropsTheEndAndDetachesEveryView) {
  t_jcolumn* c = jdataview_addcolumn(dv, gensym("value"), nullptr);
  jcolumn_setvaluemsg(c, gensym("setvalue"), gensym("beginedit"), gensym("endedit"));
  add_rows({"x"});
  StateView* v = add_view();
  std::vector<std::string> heard;
  Listener* l = attach_listener(dv, &heard);
  v->state().begin_change(gensym("value"), R(1));
  EXPECT_EQ(data.count("beginedit"), 1);
  free_dataview();
  // The views hear it; attached objects were told of the free before (and are detached).
  EXPECT_EQ(v->heard().back()->name, std::string("wantfree"));
  EXPECT_TRUE(v->state().going_away());
  EXPECT_EQ(heard, (std::vector<std::string>{"willfree", "free"}));
  EXPECT_EQ(v->dataview(), nullptr);
  // The view outlives the data view: nothing it does reaches it.
  v->state().end_change(gensym("value"), R(1));
  v->state().key_typed('a', true, 5000);
  v->handleNotification(nullptr, gensym("update"), nullptr);
  EXPECT_EQ(data.count("endedit"), 0);
  object_free(l);
}

TEST_F(DataViewObject, AViewDestroyedFirstLeavesTheList) {
  add_view();
  add_view();
  views.erase(views.begin());
  jdataview_setheight(dv, 30);  // reaches only the view left
  EXPECT_EQ(views[0]->state().row_height(), 30);
  EXPECT_EQ(zub::dataview::data_views(dv).size(), 1u);
}

TEST_F(DataViewObject, WithNoWindowLayerNoViewIsMadeAndViewQueriesAnswerNothing) {
  zub::dataview::services().make_view = nullptr;
  probe_class();
  Probe* pv = probe(3);
  jdataview_patchervis(dv, &pv->ob, nullptr);
  EXPECT_TRUE(views.empty());
  jdataview_addcolumn(dv, gensym("name"), nullptr);
  add_rows({"a"});
  EXPECT_EQ(jdataview_getselectedrows(dv), nullptr);
  EXPECT_EQ(jdataview_selectedrowcount(dv), 0);
  EXPECT_EQ(jdataview_getsortcolumn(dv), 0);
  EXPECT_EQ(jdataview_getallrows(dv), nullptr);
  long n = -1;
  EXPECT_EQ(jdataview_section_getallrows(dv, jdataview_getnthsection(dv, 0), &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(jdataview_iscelltextselected(dv, 1), 0);
  EXPECT_EQ(jdataview_getnthcolumn(dv, 0), jdataview_getnamedcolumn(dv, gensym("name")));
  object_free(pv);
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

TEST(DataViewServices, EveryHookHasADefault) {
  EXPECT_TRUE(entries_without_default<zub::dataview::DataViewServices>().empty());
  // The defaults: no view, no named colour, the colour untouched.
  t_jrgba c{0.5, 0.5, 0.5, 0.5};
  auto& d = zub::service_defaults<zub::dataview::DataViewServices>();
  EXPECT_EQ(d.make_view(nullptr, nullptr, nullptr), nullptr);
  EXPECT_FALSE(d.jcolor_getcolor(gensym("inspector_background"), &c));
  EXPECT_EQ(c.red, 0.5);
  EXPECT_EQ(d.fontpanel_getinstance(), nullptr);
}

}  // namespace
}  // namespace zub::test
