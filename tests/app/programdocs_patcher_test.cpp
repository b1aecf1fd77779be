// The document messages of the program object with real documents: "openfile" binds its name
// once, "closefile" lets it go, "openfilefront" opens once and shows the window after, and a
// patcher without a view has no picture to export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "app/programdocs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "patcher/patcher.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace zub::test {
namespace {

class ProgramDocuments : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    zub_m_obj_init();
    paths_.write("doc.zubpat", patcher_doc());
  }
  void TearDown() override {
    program_docs_reset();
    LoaderTest::TearDown();
  }
  void send(std::vector<atom> atoms) {
    typedmess(zub_program(), atom_getsym(&atoms[0]), long(atoms.size() - 1), atoms.data() + 1);
  }
  std::vector<atom> open(const char* selector, const char* name) {
    return {asym(selector), asym(name), asym("doc.zubpat"), along(paths_.id())};
  }
};

TEST_F(ProgramDocuments, OpenFileBindsItsNameOnceAndCloseFileLetsItGo) {
  RecordingConsole console;
  send(open("openfile", "pdp_doc"));
  void* doc = S("pdp_doc")->thing;
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(object_classname(doc), S("jpatcher"));
  send(open("openfile", "pdp_doc"));
  EXPECT_EQ(S("pdp_doc")->thing, doc);
  EXPECT_EQ(console.texts(), std::vector<std::string>{"openfile: pdp_doc: symbol in use"});

  // Headless, the patcher has no view to export.
  send({asym("exportimage"), asym("pdp_doc"), asym("out.png"), along(150)});
  EXPECT_EQ(console.texts().back(), "exportimage: no patcherview for patcher");

  send({asym("closefile"), asym("pdp_doc")});
  EXPECT_EQ(S("pdp_doc")->thing, nullptr);
  EXPECT_FALSE(object_valid(doc));
  send(open("openfile", "pdp_doc"));
  ASSERT_NE(S("pdp_doc")->thing, nullptr);
  send({asym("closefile"), asym("pdp_doc")});
  EXPECT_EQ(console.texts().size(), 2u);
}

TEST_F(ProgramDocuments, OpenFileFrontOpensOnceAndForgetsTheDocumentWhenItIsFreed) {
  const long before = patcher::jpatcher_instances();
  send(open("openfilefront", "pdp_front"));
  // The name is free again: the table keeps the document.
  EXPECT_EQ(S("pdp_front")->thing, nullptr);
  EXPECT_EQ(patcher::jpatcher_instances(), before + 1);
  send(open("openfilefront", "pdp_front"));
  EXPECT_EQ(patcher::jpatcher_instances(), before + 1);

  // Once it is freed the next call opens it again.
  void* doc = nullptr;
  for (void* p : std::vector<void*>{last_loadbang_})
    if (p && object_valid(p)) doc = p;
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(object_attr_getsym(doc, S("openfrontname")), S("pdp_front"));
  object_free(doc);
  send(open("openfilefront", "pdp_front"));
  EXPECT_EQ(patcher::jpatcher_instances(), before + 1);
  if (last_loadbang_ && object_valid(last_loadbang_)) keep(last_loadbang_);
}

}  // namespace
}  // namespace zub::test
