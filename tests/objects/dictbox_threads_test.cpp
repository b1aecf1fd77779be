// Dict boxes of one name used from several threads at once: changes and reads never see half a
// value, and boxes joining and leaving the name while notices run on other threads is safe.
#include <atomic>
#include <vector>

#include "kernel/files/dictbox.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/threads.h"

namespace zub::test {
namespace {

struct tally {
  object ob;
  std::atomic<int>* heard;
  std::atomic<int>* torn;
};

// The values are three 3s or five 5s.
void* tally_anything(tally* x, symbol*, long argc, atom* argv) {
  x->heard->fetch_add(1, std::memory_order_relaxed);
  bool whole = argc == 3 || argc == 5;
  for (long i = 0; i < argc && whole; ++i) whole = atom_getlong(&argv[i]) == argc;
  if (!whole) x->torn->fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

zubclass* tally_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("dictbox_tally", nullptr, nullptr, long(sizeof(tally)), nullptr, 0);
    class_addmethod(k, to_method(&tally_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST(DictBoxThreads, SharedDictionaryChangesAreWholeAndBoxesComeAndGo) {
  init_objects();
  std::atomic<int> heard{0}, torn{0};
  auto* t = static_cast<tally*>(object_alloc(tally_class()));
  t->heard = &heard;
  t->torn = &torn;
  std::vector<atom> name = parse("dictbox_threads");
  object* boxes[2];
  for (object*& b : boxes) {
    b = static_cast<object*>(object_new_typed(gensym("box"), gensym("dict"), 1, name.data()));
    ASSERT_NE(b, nullptr);
    outlet_add(outlet_nth(b, 1), t);
  }
  typedmess(boxes[0], gensym("set"), 4, parse("l 3 3 3").data());
  constexpr int kRounds = 400;
  run_together(3, [&](int index) {
    if (index == 2) {
      // Boxes of the same name join and leave while the others change and read.
      for (int i = 0; i < kRounds / 4; ++i) {
        object* b =
            static_cast<object*>(object_new_typed(gensym("box"), gensym("dict"), 1, name.data()));
        object_free(b);
      }
      return;
    }
    object* box = boxes[index];
    const std::vector<atom> set = parse(index == 0 ? "l 3 3 3" : "l 5 5 5 5 5");
    const std::vector<atom> get = parse("l");
    for (int i = 0; i < kRounds; ++i) {
      typedmess(box, gensym("set"), long(set.size()), const_cast<atom*>(set.data()));
      typedmess(box, gensym("get"), 1, const_cast<atom*>(get.data()));
    }
  });
  EXPECT_EQ(heard.load(), 2 * kRounds);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(zub::dict_live_count(gensym("dictbox_threads")), 2);
  for (object* b : boxes) object_free(b);
  object_free(t);
  EXPECT_EQ(zub::dict_live_count(gensym("dictbox_threads")), 0);
}

}  // namespace
}  // namespace zub::test
