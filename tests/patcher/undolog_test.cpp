// The crash-recovery log: which commands it holds, when it is written and deleted, how its file
// is named, and how a log is replayed, or refused, when a patcher comes back after a crash.
#include "patcher/undolog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/system/systime.h"
#include "kernel/runtime/object.h"
#include "tests/patcher/undo_fixture.h"
#include "tests/support/json_doc.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

long g_saved = 0;
bool g_never = false;
int g_updates = 0;
int16_t g_folder = 0;

class UndoLogTest : public UndoTest {
 protected:
  void SetUp() override {
    UndoTest::SetUp();
    previous_ = g_undolog_services;
    g_folder = temp_.id();
    g_saved = 0;
    g_never = false;
    g_updates = 0;
    // The preference is asked once per rewrite: counting the questions counts the rewrites.
    g_undolog_services.crashrecovery_never = [] {
      ++g_updates;
      return g_never;
    };
    g_undolog_services.datetime = [](t_datetime* d) { *d = t_datetime{2026, 3, 4, 5, 6, 7, 0}; };
    g_undolog_services.folder = [] { return g_folder; };
    mgr_->patcher_savedserial = [](object*) { return g_saved; };
    mgr_->log = &log_;
  }
  void TearDown() override {
    undolog_delete(&log_, false);
    UndoTest::TearDown();
    g_undolog_services = previous_;
  }
  std::string log_text() { return log_.name[0] ? temp_.read(log_.name) : std::string(); }
  std::string compact(const std::string& text) {
    std::string out;
    for (char c : text)
      if (c != ' ' && c != '\n' && c != '\t') out += c;
    return out;
  }
  // A manager over the same kind of target, reading the file `mgr_` wrote.
  t_undomanager* reopen(t_undolog* log) {
    t_undomanager* m = undomanager_new(target_);
    m->patcher_savedserial = [](object*) { return g_saved; };
    m->log = log;
    return m;
  }

  TempPaths temp_;
  t_undolog log_{};
  UndoLogServices previous_{};
};

TEST_F(UndoLogTest, LogHoldsTheUnsavedCommandsAndGoesWhenNoneAreLeft) {
  g_saved = 3;
  for (int n : {1, 2, 3, 4, 5}) push(n);
  EXPECT_EQ(log_.name[0], 0) << "written on the next pass, not at once";
  run_queue();
  EXPECT_STREQ(log_.name, "stack-2026-03-04_05-06-07.log");
  EXPECT_EQ(compact(log_text()),
            R"({"undo":{"savedserialnumber":0,"undostack":[)"
            R"({"name":"c5","serialnumber":5,"do_invocations":[{"message":"setattr","arguments":["do",5]}],"undo_invocations":[{"message":"setattr","arguments":["undo",5]}]},)"
            R"({"name":"c4","serialnumber":4,"do_invocations":[{"message":"setattr","arguments":["do",4]}],"undo_invocations":[{"message":"setattr","arguments":["undo",4]}]}]}})");
  undomanager_undo(mgr_);
  undomanager_undo(mgr_);
  run_queue();
  EXPECT_EQ(log_.name[0], 0);
  EXPECT_FALSE(temp_.exists("stack-2026-03-04_05-06-07.log"));
  undomanager_undo(mgr_);
  run_queue();
  std::string text = compact(log_text());
  EXPECT_EQ(text.find("undostack"), std::string::npos);
  EXPECT_NE(text.find(R"("redostack":[{"name":"c3","serialnumber":3,)"), std::string::npos);
  EXPECT_FALSE(temp_.exists(std::string(log_.name) + ".tmp"));
}

TEST_F(UndoLogTest, AShorterRewriteLeavesNothingOfTheLongerLog) {
  // A long log, then one command fewer: the file is the new text alone, still one JSON value
  // (written over in place, the old tail would stay behind it).
  for (int n : {1, 2, 3, 4, 5, 6}) push(n);
  run_queue();
  const std::string name = log_.name;
  const size_t longer = log_text().size();
  undomanager_undo(mgr_);
  run_queue();
  ASSERT_STREQ(log_.name, name.c_str());
  const std::string text = log_text();
  EXPECT_LT(text.size(), longer);
  object* doc = parse_json(text);
  EXPECT_NE(doc, nullptr) << text;
  if (doc) object_free(doc);
}

TEST_F(UndoLogTest, ABurstOfChangesIsWrittenOnce) {
  for (int n = 1; n <= 10; ++n) push(n);
  run_queue();
  EXPECT_EQ(g_updates, 1);
  EXPECT_NE(compact(log_text()).find(R"("serialnumber":10)"), std::string::npos);
}

TEST_F(UndoLogTest, NeverKeepsNoLog) {
  g_never = true;
  push(1);
  run_queue();
  EXPECT_EQ(log_.name[0], 0);
  // Nor is an existing one read.
  temp_.write("old.log", R"({"undo":{"redostack":[{"serialnumber":1}]}})");
  undolog_setname(&log_, "old.log");
  EXPECT_EQ(undomanager_loadfromlogfile(reopen(&log_)), -1);
}

TEST_F(UndoLogTest, TakenNamesGetACounterThatGivesUp) {
  temp_.write("stack-2026-03-04_05-06-07.log", "");
  temp_.write("stack-2026-03-04_05-06-07[1].log", "");
  t_undolog a{};
  ASSERT_EQ(undolog_create(&a), 0);
  EXPECT_STREQ(a.name, "stack-2026-03-04_05-06-07[2].log");
  EXPECT_TRUE(temp_.exists(a.name));
  for (int n = 3; n <= 1000; ++n) temp_.write("stack-2026-03-04_05-06-07[" + std::to_string(n) + "].log", "");
  t_undolog b{};
  EXPECT_EQ(undolog_create(&b), -1);
  EXPECT_EQ(b.name[0], 0);
  EXPECT_TRUE(console_.has(1, "undomanager: no free editor log file name after 1000 tries"));
  // Adopting names: only a file that is there.
  t_undolog c{};
  undolog_setname(&c, "missing.log");
  EXPECT_EQ(c.name[0], 0);
  undolog_setname(&c, "stack-2026-03-04_05-06-07[7].log");
  EXPECT_STREQ(c.name, "stack-2026-03-04_05-06-07[7].log");
  undolog_delete(&a, false);
  EXPECT_FALSE(temp_.exists("stack-2026-03-04_05-06-07[2].log"));
}

TEST_F(UndoLogTest, RewriteTextIsTheJsonWritersTextOfTheUnsavedCommands) {
  auto writer_text = [&] {
    dictionary* d = dictionary_new();
    std::string out;
    if (undomanager_appendtodictionary(mgr_, d, false) == 0) {
      jsonwriter* w = jsonwriter_new();
      char** h = nullptr;
      if (jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &h) == 0) out = *h;
      object_free(w);
    }
    object_free(d);
    return out;
  };
  for (int n = 1; n <= 5; ++n) {
    // Names and atoms the writer must escape.
    t_undoable_command* cmd = undoable_command_new(n == 2 ? "tab\t \"quoted\"\n" : "c");
    atom av[3] = {asym("$"), afloat(0.5f * float(n)), asym(";")};
    undoable_command_add_do_invocation(cmd, invocation_new(target_, gensym("m"), 3, av), nullptr,
                                       nullptr);
    undomanager_pushundoablecommand(mgr_, cmd);
  }
  for (long saved : {1, 5, 4}) {
    SCOPED_TRACE(saved);
    g_saved = saved;
    if (saved == 4) {
      // Undone commands are written from the redo stack.
      undomanager_undo(mgr_);
      undomanager_undo(mgr_);
      undomanager_undo(mgr_);
    }
    EXPECT_EQ(undolog_text(mgr_), writer_text());
  }
  // A command that changes after its text was made is written anew.
  t_undoable_command* top = static_cast<t_undoable_command*>(linklist_getindex(mgr_->redostack, 0));
  undoable_command_setname(top, "renamed");
  EXPECT_EQ(undolog_text(mgr_), writer_text());
  EXPECT_NE(undolog_text(mgr_).find("renamed"), std::string::npos);
  g_saved = 2;
  EXPECT_EQ(undolog_text(mgr_), "");
}

class UndoReplayTest : public UndoLogTest {
 protected:
  void SetUp() override {
    UndoLogTest::SetUp();
    undolog_allowstep(gensym("setattr"), [](long argc, atom* argv) -> bool {
      return argc == 2 && atom_gettype(argv) == ATYPE_SYMBOL && atom_gettype(argv + 1) == ATYPE_LONG;
    });
  }
  // Replays the file into a new manager; what it ran is in g_heard.
  zub_err replay(const std::string& json) {
    temp_.write("crash.log", json);
    t_undolog log{};
    undolog_setname(&log, "crash.log");
    t_undomanager* m = reopen(&log);
    g_heard.clear();
    zub_err e = undomanager_loadfromlogfile(m);
    serial_ = m->serial;
    saved_ = m->savedserial;
    object_free(m);
    return e;
  }
  long serial_ = 0, saved_ = 0;
};

TEST_F(UndoReplayTest, ReplayBringsBackTheStateBeforeTheCrash) {
  // Saved at 3; commands 4 and 5 made after, 5 undone again.
  g_saved = 3;
  for (int n : {1, 2, 3, 4, 5}) push(n);
  undomanager_undo(mgr_);
  run_queue();
  std::string written = log_text();
  ASSERT_FALSE(written.empty());
  ASSERT_EQ(replay(written), 0);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"setattr s:do i:4"}));
  // The log keeps only what lies between the saved and the top serial: 5 was not written, but
  // new commands still number after every serial replay saw.
  EXPECT_EQ(serial_, 5);
  EXPECT_EQ(saved_, 3);
}

TEST_F(UndoReplayTest, ARedoOnlyLogUndoesWhatTheSavedDocumentHolds) {
  g_saved = 3;
  ASSERT_EQ(replay(R"({"undo":{"savedserialnumber":0,"redostack":[
      {"name":"b","serialnumber":2,"undo_invocations":[{"message":"setattr","arguments":["u",2]}]},
      {"name":"c","serialnumber":3,"undo_invocations":[{"message":"setattr","arguments":["u",3]}]}]}})"),
            0);
  // Both were undone before the crash, 3 first; the saved document holds them, so replay undoes
  // them again in that order.
  EXPECT_EQ(g_heard, (std::vector<std::string>{"setattr s:u i:3", "setattr s:u i:2"}));
}

TEST_F(UndoReplayTest, LogsWithStepsEditsNeverRecordAreRefused) {
  undolog_allowstep(gensym("setpatcherattr"),
                    [](long argc, atom*) { return argc >= 2; });
  g_saved = 0;
  for (const char* step : {
           R"({"message":"setglobalattr","arguments":["anything","x",1]})",
           R"({"message":"setpatcherattr","arguments":["rect"]})",
           R"({"message":"setattr","arguments":[1,2]})",
       }) {
    SCOPED_TRACE(step);
    console_.clear();
    std::string json = std::string(R"({"undo":{"undostack":[{"serialnumber":1,"do_invocations":[)") +
                       R"({"message":"setattr","arguments":["a",1]},)" + step + "]}]}}";
    EXPECT_EQ(replay(json), -1);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(console_.rows().size(), 1u);
  }
  // Text that is no JSON replays nothing and does not crash.
  EXPECT_EQ(replay("{\"undo\": [1, 2"), -1);
  EXPECT_TRUE(g_heard.empty());
}

}  // namespace
}  // namespace zub::test
