// The scheduler thread reads styled colours while the main thread merges, replaces and frees
// styles: every read answers one of the colours the styles held, and nothing is read after it
// was freed (run under the address and thread sanitizers).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/style.h"
#include "kernel/runtime/symbol.h"
#include "tests/graphics/style_fixture.h"

namespace zub::test {
namespace {

// Reads a colour on another thread until finished, counting reads that are neither red nor
// green (a value half replaced).
class ColourReader {
 public:
  explicit ColourReader(std::function<std::vector<double>()> read)
      : thread_([this, read = std::move(read)] {
          while (!done_.load()) {
            std::vector<double> c = read();
            bool red = c.size() == 4 && c[0] == 1 && c[1] == 0;
            bool green = c.size() == 4 && c[0] == 0 && c[1] == 1;
            if (!red && !green) bad_.fetch_add(1);
            reads_.fetch_add(1);
          }
        }) {}
  // Waits for a hundred reads at least, stops the thread and answers the bad reads.
  long finish() {
    while (reads_.load() < 100) std::this_thread::yield();
    done_.store(true);
    thread_.join();
    return bad_.load();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> reads_{0}, bad_{0};
  std::thread thread_;
};

TEST_F(StyleTest, ReadersOnOtherThreadsSeeWholeStylesWhileTheyAreReplaced) {
  t_jpatcher* p = new_patcher();
  local(p, R"({"name": "s", "default": {"bgcolor": [1, 0, 0, 1]}})");
  library(R"({"name": "lib", "default": {"bgcolor": [0, 0, 1, 1]}})");
  t_jbox* b = box(p, kBoxA, "@style s");
  auto* po = reinterpret_cast<object*>(p);
  auto* bo = reinterpret_cast<object*>(b);
  ColourReader reader([b] { return get(b, "bgcolor"); });
  for (int i = 0; i < 300; ++i) {
    t_style* fresh = from_json(i % 2 ? R"({"name": "s", "default": {"bgcolor": [1, 0, 0, 1]}})"
                                     : R"({"name": "s", "default": {"bgcolor": [0, 1, 0, 1]}})");
    style_store(style_gethashtab(po, 1), style_hash(po, gensym("s")), fresh);
    local(p, R"({"name": "t", "default": {"bgcolor": [0.5, 0, 0, 1]}})");
    symbol* name = gensym("lib");
    style_merge(bo, &name);
  }
  EXPECT_EQ(reader.finish(), 0) << "colours read neither red nor green";
}

// The main thread sets a box's own colour and gives it back to its style, again and again:
// the reader sees the one or the other, never a flag word half written.
TEST_F(StyleTest, ReadersOnOtherThreadsSeeWholeFlagWordsWhileTheyChange) {
  t_jpatcher* p = new_patcher();
  local(p, R"({"name": "s", "default": {"bgcolor": [0, 1, 0, 1]}})");
  t_jbox* b = box(p, kBoxA, "@style s");
  auto* bo = reinterpret_cast<object*>(b);
  ColourReader reader([b] { return get(b, "bgcolor"); });
  for (int i = 0; i < 300; ++i) {
    set(b, "bgcolor", {1, 0, 0, 1});
    set(b, "gradientcolor", {double(i % 2), 0, 0, 1});
    object_attr_setinherited(bo, gensym("bgcolor"), 1, 0);
  }
  EXPECT_EQ(reader.finish(), 0) << "colours read neither red nor green";
  EXPECT_TRUE(inherits(b, "bgcolor"));
  EXPECT_FALSE(inherits(b, "gradientcolor"));
}

// A box that holds no colour of its own reads its patcher's: the patcher's colour is copied
// under the patcher's value lock, the one its colour store takes, so a reader on another thread
// sees each stored colour whole.
TEST_F(StyleTest, ReadersOfAPatchersColourThroughItsBoxesSeeWholeColoursWhileItChanges) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = box(p, kBoxA);
  set(p, "bgcolor", {1, 0, 0, 1});
  ASSERT_TRUE(inherits(b, "bgcolor"));
  expect_color(get(b, "bgcolor"), {1, 0, 0, 1});
  ColourReader reader([b] { return get(b, "bgcolor"); });
  for (int i = 0; i < 2000; ++i)
    set(p, "bgcolor", i % 2 ? std::vector<double>{1, 0, 0, 1} : std::vector<double>{0, 1, 0, 1});
  EXPECT_EQ(reader.finish(), 0) << "colours read neither red nor green";
}

}  // namespace
}  // namespace zub::test
