// What the patcher tests share: the patcher classes built once with the test classes beside
// them (a box class with two inlets and two outlets made from its box dictionary, a box with a
// text field, a box holding a subpatcher, a view that records
// what it hears), patchers and boxes made as a document would make them, and the console.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/records.h"
#include "tests/support/kept_objects.h"
#include "tests/support/manual_pump.h"
#include "tests/support/recording_console.h"

struct dictionary;

namespace zub::test {

// Builds the patcher classes and the test classes, once; wires the built-in objects' seams.
void init_patcher();

// What the recording views heard, in order: "box <notice> <box id>", "patcher <notice>".
std::vector<std::string>& view_log();

// The test box class's name: "testbox" (2 inlets, 2 outlets, flags drawfirstin).
constexpr const char* kTestBox = "testbox";
// A box with a text field made from its text atoms, font attributes, "textjustification" and
// "bfixwidth": "texttestbox" (1 inlet, 1 outlet). Its "measuretext" calls are counted.
constexpr const char* kTextBox = "texttestbox";

// Checks that each of the box's inlets and outlets sits where jbox_ioplacement puts it.
void expect_io_where_placed(t_jbox* b);

class PatcherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new empty patcher (no arguments), kept and freed after the test.
  t_jpatcher* new_patcher();
  // A patcher from a document dictionary (the dictionary stays the test's).
  t_jpatcher* new_patcher(dictionary* d);
  // A box from attribute text ("@zubclass testbox @patching_rect 10 10 50 20").
  t_jbox* add(t_jpatcher* p, const std::string& attrs);
  // A box from the JSON text of its box dictionary ({"zubclass": ..., "text": ...}).
  t_jbox* add_json(t_jpatcher* p, const std::string& box);
  // A text test box at 10, 20 of the width and height, with the text.
  t_jbox* add_text(t_jpatcher* p, const std::string& text, double width = 100,
                   double height = 20, const std::string& more = "");
  // A test box at x, y (50 by 20).
  t_jbox* add_at(t_jpatcher* p, double x, double y, const std::string& more = "");
  // A recording view linked into the patcher.
  object* add_view(t_jpatcher* p);
  // A box holding a new subpatcher; the subpatcher is answered.
  t_jpatcher* add_subpatcher(t_jpatcher* p, t_jbox** box = nullptr);
  // Clears bit 2 of boxstate as a view's first paint does.
  static void painted(t_jbox* b);

  // Runs the deferred calls the main thread has waiting.
  void run_queue() { pump_.pump_until_idle(); }

  ManualPump pump_;
  RecordingConsole console_;
  KeptObjects kept_;
};

}  // namespace zub::test
