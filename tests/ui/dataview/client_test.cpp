// The client protocol: what is preset before asking, what is sent only when the client has the
// method, and answers kept within the room given.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/jdataview.h"

namespace zub::test {
namespace {

class ClientProtocol : public DataViewTest {};

TEST_F(ClientProtocol, TextAndValuesComeBackWithinTheirRoom) {
  jdataview_addcolumn(dv, gensym("name"), nullptr);
  data.text[gensym("name")] = {"a long cell text"};
  data.number[gensym("name")] = {4.5};
  char text[8];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(jdataview_getcelltext(dv, gensym("name"), R(1), text, sizeof text), 0);
  EXPECT_STREQ(text, "a long ");
  // Not sent without a row, a column name or a client; the buffer emptied all the same.
  EXPECT_EQ(jdataview_getcelltext(dv, gensym("name"), nullptr, text, sizeof text), -1);
  EXPECT_STREQ(text, "");
  atom v[2];
  long n = 2;
  EXPECT_EQ(jdataview_getcellvalue(dv, gensym("name"), R(1), &n, v), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(atom_getfloat(v), 4.5f);
  jdataview_setclient(dv, nullptr);
  EXPECT_EQ(jdataview_getcellvalue(dv, gensym("name"), R(1), &n, v), -1);
  jdataview_setclient(dv, &client->ob);
}

TEST_F(ClientProtocol, AMenuIsAskedWithItsRoomAndItsAnswerIsBoundedByIt) {
  jdataview_addcolumn(dv, gensym("menu"), nullptr);
  atom items[3];
  char enabled[3];
  long current = 0;
  data.menuitems = 3;
  long count = 3;
  EXPECT_EQ(jdataview_getcellmenu(dv, gensym("menu"), R(1), &count, items, enabled, &current), 0);
  EXPECT_EQ(data.menucapacity, 3);
  EXPECT_EQ(count, 3);
  // A client claiming more items than the room it was given is held to that room.
  data.menuclaims = 50;
  count = 2;
  jdataview_getcellmenu(dv, gensym("menu"), R(1), &count, items, enabled, &current);
  EXPECT_EQ(data.menucapacity, 2);
  EXPECT_EQ(count, 2);
}

TEST_F(ClientProtocol, OptionalMessagesAreSentOnlyToClientsThatHaveThem) {
  t_jcolumn* c = jdataview_addcolumn(dv, gensym("v"), nullptr);
  // The client answers editable for odd rows.
  EXPECT_EQ(jdataview_getcelleditable(dv, gensym("v"), R(1)), 1);
  EXPECT_EQ(jdataview_getcelleditable(dv, gensym("v"), R(2)), 0);
  jdataview_selected(dv, gensym("v"), R(1));
  jdataview_selectedrow(dv, R(1));
  jdataview_doubleclick(dv, gensym("v"), R(1));
  EXPECT_EQ(data.count("selected"), 1);
  EXPECT_EQ(data.count("doubleclick"), 1);

  ClientData bare_data;
  TestClient* bare = make_bare_client(&bare_data);
  jdataview_setclient(dv, &bare->ob);
  EXPECT_EQ(jdataview_getcelleditable(dv, gensym("v"), R(2)), 1);
  jdataview_selected(dv, gensym("v"), R(1));
  EXPECT_TRUE(bare_data.calls.empty());
  // Row colours by parity; the indent step 0 asks nothing.
  t_jrgba one{1, 0, 0, 1}, two{0, 0, 1, 1}, got{};
  jdataview_setrowcolor1(dv, &one);
  jdataview_setrowcolor2(dv, &two);
  jdataview_getrowcolor(dv, R(1), 1, &got);
  EXPECT_EQ(got.blue, 1);
  jdataview_getrowcolor(dv, nullptr, 0, &got);
  EXPECT_EQ(got.red, 1);
  EXPECT_EQ(jdataview_getcellindent(dv, gensym("v"), R(1)), 0);
  EXPECT_EQ(jdataview_colorbycell(dv), 0);
  // The cell text colour stays the default without the column's message.
  t_jrgba text{0.5, 0.5, 0.5, 0.5};
  jdataview_getcelltextcolor(dv, gensym("v"), R(1), &text);
  EXPECT_EQ(text.alpha, 1);
  jdataview_setclient(dv, &client->ob);
  object_free(bare);
  (void)c;
}

TEST_F(ClientProtocol, EditsSendTheColumnsMessagesAndMarkTheChange) {
  t_jcolumn* c = jdataview_addcolumn(dv, gensym("v"), nullptr);
  jcolumn_setvaluemsg(c, gensym("setvalue"), gensym("beginedit"), gensym("endedit"));
  jdataview_begincellchange(dv, gensym("v"), R(2));
  EXPECT_EQ(dv->incellchange, 1);
  atom a;
  atom_setfloat(&a, 7);
  jdataview_setcellvalue(dv, gensym("v"), R(2), 1, &a);
  jdataview_endcellchange(dv, gensym("v"), R(2));
  EXPECT_EQ(dv->incellchange, 0);
  EXPECT_EQ(data.count("beginedit"), 1);
  EXPECT_EQ(data.count("endedit"), 1);
  EXPECT_EQ(data.number[gensym("v")][1], 7);
  // An unknown column sends nothing and marks nothing.
  jdataview_begincellchange(dv, gensym("nosuch"), R(2));
  EXPECT_EQ(dv->incellchange, 0);
  EXPECT_EQ(data.count("beginedit"), 1);
}

}  // namespace
}  // namespace zub::test
