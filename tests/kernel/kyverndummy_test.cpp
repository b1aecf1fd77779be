// The matrix library's placeholder: the library object itself once it is bound, silence without
// the library's file, and loading the library and forwarding to it when the file is there.
#include "kernel/files/kyverndummy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::S;

using zub::test::HookGuard;
using zub::test::RecordingConsole;

std::vector<std::string> g_kyverndummy_heard;
void* g_library = nullptr;
bool g_binds = true;
int g_kyverndummy_made = 0;

void* library_anything(object*, symbol* s, long argc, atom*) {
  g_kyverndummy_heard.push_back(std::string(s->name) + " " + std::to_string(argc));
  return nullptr;
}
zubclass* library_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("kyv_test_library", nullptr, nullptr, sizeof(object), nullptr, 0);
    class_addmethod(k, zub::to_method(&library_anything), "anything", ATYPE_GIMME, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

zubclass* g_matrix = nullptr;
void* matrix_new(symbol*, long, atom*) {
  ++g_kyverndummy_made;
  if (g_binds) S("kyvern")->thing = g_library;
  return object_alloc(g_matrix);
}

// The library's plug-in file is found by name; the loader is never asked, the class is there.
int16_t find_matrix(char* name, int16_t* vol, uint32_t* type, const uint32_t*, int16_t) {
  *vol = 0;
  *type = 0;
  return std::strcmp(name, "kyv.matrix") == 0 ? 0 : -1;
}

class KyvernDummy : public ::testing::Test {
 protected:
  void SetUp() override {
    kyverndummy_initclass();
    saved_ = S("kyvern")->thing;
    S("kyvern")->thing = nullptr;
    g_kyverndummy_heard.clear();
    g_kyverndummy_made = 0;
  }
  void TearDown() override { S("kyvern")->thing = saved_; }
  void* saved_ = nullptr;
};

TEST_F(KyvernDummy, MadeAfterTheLibraryIsBoundIsTheLibrary) {
  void* library = object_alloc(library_class());
  S("kyvern")->thing = library;
  EXPECT_EQ(object_new_typed(S("nobox"), S("kyverndummy"), 0, nullptr), library);
  object_free(library);
}

TEST_F(KyvernDummy, WithoutTheLibraryFileNothingIsSaid) {
  void* dummy = object_new_typed(S("nobox"), S("kyverndummy"), 0, nullptr);
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(object_classname(dummy), S("kyverndummy"));
  RecordingConsole console;
  typedmess(dummy, S("bang"), 0, nullptr);
  typedmess(dummy, S("matrix"), 0, nullptr);
  EXPECT_TRUE(console.rows().empty());
  object_free(dummy);
}

TEST_F(KyvernDummy, TheFoundLibraryIsLoadedAndForwardedTo) {
  if (!g_matrix) {
    g_matrix = class_new("kyv.matrix", zub::to_method(&matrix_new), nullptr, sizeof(object),
                         nullptr, ATYPE_GIMME, 0);
    class_register(S("box"), g_matrix);
  }
  HookGuard g(zub::file_services().locatefile_extended, &find_matrix);
  g_library = object_alloc(library_class());
  void* dummy = object_new_typed(S("nobox"), S("kyverndummy"), 0, nullptr);
  atom a;
  atom_setlong(&a, 1);
  typedmess(dummy, S("first"), 1, &a);
  typedmess(dummy, S("second"), 0, nullptr);
  EXPECT_EQ(g_kyverndummy_made, 1);
  EXPECT_EQ(g_kyverndummy_heard, (std::vector<std::string>{"first 1", "second 0"}));
  object_free(dummy);

  // A library that does not bind itself is reported, every time it is asked.
  S("kyvern")->thing = nullptr;
  g_binds = false;
  dummy = object_new_typed(S("nobox"), S("kyverndummy"), 0, nullptr);
  RecordingConsole console;
  typedmess(dummy, S("first"), 0, nullptr);
  EXPECT_TRUE(console.has(0, "kyverndummy: could not initialize Kyvern"));
  EXPECT_EQ(g_kyverndummy_heard.size(), 2u);
  object_free(dummy);
  g_binds = true;
  object_free(g_library);
  g_library = nullptr;
}

}  // namespace
