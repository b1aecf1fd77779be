// The conflicts window's model: one controller per device patcher, rows for the conflicts, the
// cells' texts, menus, values and colours, the size texts, and the window rectangle kept across
// openings (through a window double).
#include "loader/resolveconflicts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/collmerge.h"
#include "patcher/construction.h"
#include "patcher/records.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/service_defaults.h"

namespace {

using zub::fourcc;
using zub::loader::conflictswindow_services;

// The window double: what was opened, and the rectangle the user left it at.
struct Window {
  double rect[4];
  // Stays -1 until the first refresh, then holds the row count last passed in. The close double
  // writes -2, so a test can see the closing in a record that still exists.
  long rows = -1;
  int shows = 0;
};
// Holds the windows in the order they were opened and owns them. The close double does not delete,
// so a test may read a window after it was closed.
std::vector<Window*> g_windows;

class Conflicts : public zub::test::LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    xpcoll_init();
    resolveconflicts_initclass();
    auto& s = conflictswindow_services();
    saved_ = s;
    // Copies the rectangle the controller asks for. The pointer returned is the handle the other
    // doubles get back as void*.
    s.open = [](t_resolveconflicts*, const double r[4], const char*) -> void* {
      auto* w = new Window;
      std::memcpy(w->rect, r, sizeof w->rect);
      g_windows.push_back(w);
      return w;
    };
    s.show = [](void* w) { ++static_cast<Window*>(w)->shows; };
    s.refresh = [](void* w, long rows) { static_cast<Window*>(w)->rows = rows; };
    // Reports the double's own rectangle, so a test moves the window by writing to that field.
    s.rect = [](void* w, double out[4]) {
      std::memcpy(out, static_cast<Window*>(w)->rect, 4 * sizeof(double));
      return true;
    };
    s.close = [](void* w) { static_cast<Window*>(w)->rows = -2; };
  }
  void TearDown() override {
    conflictswindow_services() = saved_;
    // Gives up the fixture's own references, one for each collective that device() opened.
    for (xpcoll* x : opened_) xpcoll_dereference(x);
    LoaderTest::TearDown();
    for (Window* w : g_windows) delete w;
    g_windows.clear();
  }
  // A device patcher whose collective holds files of these names and sizes, with the disk state
  // set by hand (date, size).
  t_jpatcher* device(const std::vector<std::pair<std::string, uint32_t>>& files) {
    xpcoll* w = nullptr;
    // The number of collectives opened so far keeps the names apart within a test: d0.zbf, then
    // d1.zbf.
    const std::string file = "d" + std::to_string(opened_.size()) + ".zbf";
    EXPECT_EQ(xpcoll_beginwrite(file.c_str(), paths_.id(), &w), 0);
    for (const auto& [name, size] : files) {
      // A listed size of 0 still allocates one byte.
      char** h = sysmem_newhandleclear(intptr_t(size ? size : 1));
      // The type follows from the name: ".zbo" becomes iLaX, for which no size is shown, and the
      // rest become TEXT.
      const uint32_t type = name.find(".zbo") != std::string::npos ? fourcc("iLaX") : fourcc("TEXT");
      // 5000 is the stored date that conflict() plays against: a disk date of 6000 makes the disk
      // version the newer one, 4000 the older.
      xpcentry* e = xpcoll_addhandle(w, h, name.c_str(), type, 0, 0, 0, 5000);
      EXPECT_NE(e, nullptr);
      sysmem_freehandle(h);
    }
    EXPECT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    xpcoll* x = xpcoll_open(file.c_str(), paths_.id(), fourcc("zb@c"), 0, 0, nullptr);
    EXPECT_NE(x, nullptr);
    // Keeps the collective alive until TearDown, whatever happens to the patcher before then.
    xpcoll_reference(x);
    opened_.push_back(x);
    t_jpatcher* p = new_patcher();
    jpatcher_setcoll(p, reinterpret_cast<object*>(x));  // the patcher's own reference
    return p;
  }
  // Makes an entry a conflict: its disk twin has another date.
  static void conflict(xpcoll* x, const char* name, int32_t diskdate, long action) {
    xpcentry* e = xpcoll_getnamedentry(x, gensym(name));
    ASSERT_NE(e, nullptr);
    e->diskpath = 1;
    e->diskmoddate = diskdate;
    // The sizes are made equal, so the date is the only difference between the two versions.
    e->disksize = int32_t(e->size);
    e->mergeaction = int32_t(action);
    x->stale = 1;
  }
  std::string cell(t_resolveconflicts* c, const char* column, long row) {
    // Rows count from 1 here, while resolveconflicts_getnthconflict counts from 0: row 2 is
    // conflict 1.
    return zub::loader::rcviewer_celltext(reinterpret_cast<t_rcviewer*>(c->viewer),
                                          gensym(column), row);
  }

  zub::loader::ConflictsWindowServices saved_;
  std::vector<xpcoll*> opened_;
};

TEST_F(Conflicts, WithoutConflictsTheTableIsEmptyAndNothingIsListed) {
  t_jpatcher* p = device({{"a.txt", 10}});
  t_resolveconflicts* c = resolveconflicts_show(&p->p_ob);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->rows, 0);
  ASSERT_EQ(g_windows.size(), 1u);
  EXPECT_EQ(g_windows[0]->rows, 0);
  // No rectangle was kept from an earlier window, so this is the default one.
  EXPECT_EQ((std::vector<double>(g_windows[0]->rect, g_windows[0]->rect + 4)),
            (std::vector<double>{200, 100, 660, 380}));
  console_.clear();
  resolveconflicts_listconflicts(c);
  EXPECT_TRUE(console_.texts().empty());
  EXPECT_EQ(resolveconflicts_show(&p->p_ob), c) << "one controller per patcher";
  EXPECT_EQ(g_windows.size(), 1u);
  // The second call shows the existing window again instead of opening another.
  EXPECT_EQ(g_windows[0]->shows, 2);
}

TEST_F(Conflicts, CellsMenusAndChoices) {
  // Three files but two conflicts: same.txt is left alone until the end of the test, so it has no
  // row at first.
  t_jpatcher* p = device({{"a.txt", 1500}, {"same.txt", 3}, {"p.zbo", 8}});
  auto* x = reinterpret_cast<xpcoll*>(p->p_collective);
  conflict(x, "a.txt", 6000, 2);
  conflict(x, "p.zbo", 4000, 0);
  t_resolveconflicts* c = resolveconflicts_show(&p->p_ob);
  ASSERT_EQ(c->rows, 2);
  EXPECT_EQ(cell(c, "name", 1), "a.txt");
  EXPECT_EQ(cell(c, "name", 2), "p.zbo");
  EXPECT_EQ(cell(c, "name", 3), "");
  // 1500 / 1024 is cut to 1.
  EXPECT_NE(cell(c, "device", 1).find(" - 1 KB"), std::string::npos) << cell(c, "device", 1);
  EXPECT_EQ(cell(c, "device", 2).find(" - "), std::string::npos) << "plug-ins show no size";
  // The stored action is 2 but the text is that of menu index 1. Device is index 1 and action 2,
  // disk is index 2 and action 3.
  EXPECT_EQ(cell(c, "action", 1), zub::loader::rc_celltext(1));
  EXPECT_EQ(cell(c, "action", 2), "Choose...");

  auto* v = reinterpret_cast<t_rcviewer*>(c->viewer);
  double rgba[4] = {};
  // A row with a choice made gets no colour of its own. The undecided row below gets opaque red.
  EXPECT_FALSE(zub::loader::rcviewer_textcolor(v, gensym("action"), 1, rgba));
  EXPECT_TRUE(zub::loader::rcviewer_textcolor(v, gensym("action"), 2, rgba));
  EXPECT_EQ((std::vector<double>(rgba, rgba + 4)), (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(zub::loader::rcviewer_textstyle(v, gensym("action"), 2), 1);

  // The disk version of a.txt is newer; p.zbo's stored one is.
  xpcentry* a = resolveconflicts_getnthconflict(c, 0);
  // The position in this list is the index that rcviewer_setvalue takes and rcviewer_cellvalue
  // returns.
  EXPECT_EQ(zub::loader::rc_menu(a),
            (std::vector<std::string>{"No Action", "\xE2\x86\x90 Use (Older) Device Version",
                                      "Use (Newer) Disk Version \xE2\x86\x92"}));
  // The disk date 4000 lies before the stored 5000, so the words change places.
  EXPECT_EQ(zub::loader::rc_menu(resolveconflicts_getnthconflict(c, 1))[1],
            "\xE2\x86\x90 Use (Newer) Device Version");

  // Choosing: menu index 1 is the device version, 2 the disk's, 0 none; others are ignored.
  zub::loader::rcviewer_setvalue(v, gensym("action"), 2, 1);
  EXPECT_EQ(xpcentry_mergeaction(resolveconflicts_getnthconflict(c, 1)), 2);
  EXPECT_EQ(zub::loader::rcviewer_cellvalue(v, gensym("action"), 2), 1);
  zub::loader::rcviewer_setvalue(v, gensym("action"), 1, 2);
  EXPECT_EQ(xpcentry_mergeaction(a), 3);
  // The menu has indices 0 to 2, so 7 must leave the earlier choice of 3 as it was.
  zub::loader::rcviewer_setvalue(v, gensym("action"), 1, 7);
  EXPECT_EQ(xpcentry_mergeaction(a), 3);
  EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 0);
  // Index 0 takes the choice back, and the entry counts as unresolved again.
  zub::loader::rcviewer_setvalue(v, gensym("action"), 1, 0);
  EXPECT_EQ(cell(c, "action", 1), "Choose...");
  EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 1) << "the next unfreeze is refused";

  console_.clear();
  resolveconflicts_listconflicts(c);
  ASSERT_EQ(console_.texts().size(), 2u);
  EXPECT_EQ(console_.texts()[0].rfind("conflict 1: a.txt: device (", 0), 0u);

  // Files changed on disk: a refresh matches the new count.
  conflict(x, "same.txt", 7000, 2);
  // Counts the conflicts again and passes the new total to the window through the refresh hook.
  resolveconflicts_update(c);
  EXPECT_EQ(c->rows, 3);
  EXPECT_EQ(g_windows[0]->rows, 3);
}

TEST_F(Conflicts, SizeTexts) {
  // An empty tail means that no size may appear at all. The sizes sit at the edges of the units:
  // 1023 is still bytes, and 1048575 / 1024 is cut to 1023 KB, not rounded up to 1 MB.
  struct Case {
    uint32_t type, size;
    const char* tail;
  } cases[] = {{fourcc("TEXT"), 1023, " - 1023 bytes"},
               {fourcc("TEXT"), 1500, " - 1 KB"},
               {fourcc("TEXT"), 1048575, " - 1023 KB"},
               {fourcc("TEXT"), 3 * 1048576, " - 3 MB"},
               {fourcc("iLaX"), 1500, ""}};
  for (const Case& c : cases) {
    char text[512];
    resolveconflicts_infostr(c.type, 0, c.size, text, sizeof text);
    const std::string s = text;
    const std::string tail = c.tail;
    if (tail.empty())
      EXPECT_EQ(s.find(" - "), std::string::npos) << s;
    else
      EXPECT_EQ(s.substr(s.size() - tail.size()), tail) << s;
  }
  EXPECT_TRUE(zub::test::entries_without_default<zub::loader::ConflictsWindowServices>().empty());
}

TEST_F(Conflicts, TheWindowReopensWhereItWasClosedAndGoesWithItsPatcher) {
  t_jpatcher* p = device({{"a.txt", 10}});
  t_resolveconflicts* c = resolveconflicts_show(&p->p_ob);
  ASSERT_EQ(g_windows.size(), 1u);
  const double moved[4] = {30, 40, 500, 300};
  // Stands for the user moving the window before closing it.
  std::memcpy(g_windows[0]->rect, moved, sizeof moved);
  // Keeps the rectangle, closes the window and detaches the controller from the patcher. After
  // this c must not be used until the next show returns a controller.
  zub::loader::resolveconflicts_windowclosed(c);
  EXPECT_EQ(g_windows[0]->rows, -2) << "closed";
  void* kept = nullptr;
  EXPECT_NE(object_obex_lookup(p, gensym("resolveconflicts_editor"), &kept), ERR_NONE);

  c = resolveconflicts_show(&p->p_ob);
  ASSERT_EQ(g_windows.size(), 2u);
  // The second window takes the moved rectangle, not the default 200, 100, 660, 380.
  EXPECT_EQ((std::vector<double>(g_windows[1]->rect, g_windows[1]->rect + 4)),
            (std::vector<double>(moved, moved + 4)));
  // The patcher goes first: the controller closes its window and goes too.
  kept_.free_all();
  // Readable although the controller is gone, because g_windows owns the record.
  EXPECT_EQ(g_windows[1]->rows, -2);
}

}  // namespace
