// The patcher interface's start-up table: its rows run in table order, once per process, and
// the file-format row tells the program object about ".json" only when there is one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/patcherapi.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#if ZUB_TEST_PATCHER
#include "patcher/services.h"
#endif

namespace zub::test {
namespace {

std::vector<std::string> g_ran;
std::vector<std::string> g_heard;

// The object header stays first, because the same pointer is used as an object* by the caller and
// as a program_double* by the method.
struct program_double {
  object ob;
};

// Flattens the message into one string, selector first, so a test can compare it whole. Each
// argument is read as a symbol.
void* program_fileformat(program_double*, symbol* s, long argc, atom* argv) {
  std::string text = s->name;
  for (long i = 0; i < argc; ++i) text += std::string(" ") + atom_getsym(argv + i)->name;
  g_heard.push_back(text);
  return nullptr;
}

object* make_program() {
  // Kept across calls so the class is built and registered only once.
  static zubclass* c = nullptr;
  if (!c) {
    c = class_new("programdouble", nullptr, nullptr, long(sizeof(program_double)), nullptr, 0);
    class_addmethod(c, to_method(&program_fileformat), "fileformat", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), c);
  }
  return static_cast<object*>(object_alloc(c));
}

TEST(PatcherApi, RowsRunInTableOrderOnce) {
  // The table's first, a middle and its last row, filled out of order.
  size_t n = 0;
  const PatcherApiRow* rows = patcherapi_table(&n);
  // With four rows the picks below are indexes 0, 2 and 3, so the three names stay distinct.
  ASSERT_GT(n, 3u);
  // Copies the rows, since patcherapi_set changes the table that the pointer refers to.
  std::vector<PatcherApiRow> saved(rows, rows + n);
  const std::string first = rows[0].name, middle = rows[n / 2].name, last = rows[n - 1].name;
  for (size_t i = 0; i < n; ++i) patcherapi_set(rows[i].name, nullptr);
  // Set in the order last, first, middle, so a run in order of setting would not match the
  // expected result.
  EXPECT_TRUE(patcherapi_set(last.c_str(), [] { g_ran.push_back("last"); }));
  EXPECT_TRUE(patcherapi_set(first.c_str(), [] { g_ran.push_back("first"); }));
  EXPECT_TRUE(patcherapi_set(middle.c_str(), [] { g_ran.push_back("middle"); }));
  EXPECT_FALSE(patcherapi_set("no_such_initclass", [] {}));

  // The second call must add nothing: three entries are expected, not six.
  patcherapi_init();
  patcherapi_init();
  for (const PatcherApiRow& r : saved) patcherapi_set(r.name, r.run);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"first", "middle", "last"}));
}

TEST(PatcherApi, FileFormatGoesToTheProgramObjectWhenThereIsOne) {
  symbol* zub = gensym("zub");
  void* saved = zub->thing;
  zub->thing = nullptr;
  g_heard.clear();
  jpatcher_registerfileformats();
  EXPECT_TRUE(g_heard.empty());

  object* program = make_program();
  zub->thing = program;
  jpatcher_registerfileformats();
  // Put back before the free, so the symbol never points at a freed object.
  zub->thing = saved;
  object_free(program);
  EXPECT_EQ(g_heard, std::vector<std::string>{"fileformat .json JSON"});
}

#if ZUB_TEST_PATCHER
TEST(PatcherApi, StartUpGivesPatchersTheirEditingController) {
  size_t n = 0;
  const PatcherApiRow* rows = patcherapi_table(&n);
  void (*run)() = nullptr;
  for (size_t i = 0; i < n; ++i)
    if (std::string(rows[i].name) == "jpatchercontroller_initclass") run = rows[i].run;
  ASSERT_NE(run, nullptr);
  patcher::EditingServices saved = patcher::editing_services();
  // Cleared first, so a non-null value afterwards must come from run().
  patcher::editing_services().controller_new = nullptr;
  run();
  EXPECT_NE(patcher::editing_services().controller_new, nullptr);
  patcher::editing_services() = saved;
}
#endif

#if ZUB_TEST_AUDIO
TEST(PatcherApi, StartUpRegistersTheSoundAndMidiFileClasses) {
  size_t n = 0;
  const PatcherApiRow* rows = patcherapi_table(&n);
  for (const char* cls : {"jsoundfile", "jmidifile"}) {
    const std::string row = std::string(cls) + "_initclass";
    void (*run)() = nullptr;
    for (size_t i = 0; i < n; ++i)
      if (row == rows[i].name) run = rows[i].run;
    // Stops the test when no row matched, before the null pointer would be called.
    ASSERT_NE(run, nullptr) << row;
    run();
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym(cls)), nullptr) << cls;
  }
}
#endif

}  // namespace
}  // namespace zub::test
