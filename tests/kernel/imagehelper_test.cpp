// The image helper's entry points forward to whatever function is bound now.
#include <gtest/gtest.h>

#include "kernel/files/imagehelper.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"

namespace {

long helper_open(const char* name, int16_t path, void*, void*) {
  return long(name[0]) + path;
}
long helper_open_other(const char*, int16_t, void*, void*) { return 7; }
long helper_flags(void* extra, void* value) { return extra == value ? 1 : 2; }

// Binds a function to a symbol for the scope, restoring what was there.
struct Bind {
  symbol* s;
  void* was;
  Bind(const char* name, void* fn) : s(gensym(name)), was(s->thing) { s->thing = fn; }
  ~Bind() { s->thing = was; }
};

TEST(ImageHelper, ForwardsToTheBindingOfEachCall) {
  EXPECT_EQ(qtimage_open("a", 1, nullptr, nullptr), -1);
  EXPECT_EQ(qtimage_getrect("a", 1, nullptr, nullptr), -1);
  EXPECT_EQ(qti_extra_new(), nullptr);
  EXPECT_EQ(qti_extra_free(nullptr), 0);
  EXPECT_EQ(qti_extra_flags_get(nullptr, nullptr), 0);
  EXPECT_EQ(handle2tempfile(nullptr, 0, nullptr, nullptr), 0);
  EXPECT_FALSE(zub::imagehelper_makes_surfaces());
  {
    Bind b("qtimage_open", reinterpret_cast<void*>(&helper_open));
    Bind f("qti_extra_flags_set", reinterpret_cast<void*>(&helper_flags));
    Bind s("qtimage_image_surface_create_from_qtfile", reinterpret_cast<void*>(&helper_flags));
    EXPECT_EQ(qtimage_open("a", 2, nullptr, nullptr), 'a' + 2);
    int v;
    EXPECT_EQ(qti_extra_flags_set(&v, &v), 1);
    EXPECT_EQ(qti_extra_flags_get(&v, &v), 0) << "only the name bound forwards";
    EXPECT_TRUE(zub::imagehelper_makes_surfaces());
    {
      // A helper that rebinds: the new function answers at once.
      Bind again("qtimage_open", reinterpret_cast<void*>(&helper_open_other));
      EXPECT_EQ(qtimage_open("a", 2, nullptr, nullptr), 7);
    }
  }
  // Unbound again: no stale pointer is called.
  EXPECT_EQ(qtimage_open("a", 2, nullptr, nullptr), -1);
  EXPECT_FALSE(zub::imagehelper_makes_surfaces());
}

}  // namespace
