// What the tests of the built-in objects share: the classes built once, objects made from message
// text as a box would make them, cords between them, a recording sink, and the console rows as
// "name | text" (errors as "err name | text"), the name being what the console shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/types.h"
#include "tests/support/kept_objects.h"
#include "tests/support/recording_console.h"

namespace zub::test {

// Builds the operator classes and every built-in class, once.
void init_objects();

// The atoms of message text ("1 2.5 foo").
std::vector<atom> parse(const std::string& text);

// What a sink heard, "name: message" ("s: int 5", "s: float 2.5", "s: list 1 2 foo", "s: foo 3"),
// in order, from every sink.
std::vector<std::string>& heard();

// A free-standing recording object with bang, int, float, list and anything methods.
object* sink(const char* name);

// The text of a message as a sink records it.
std::string message_text(symbol* s, long argc, const atom* argv);

// The name the console shows for a row's object: what it answers to "postname", or its class
// name; empty for none.
std::string console_name(object* obj);
// The console's rows as "name | text", errors as "err name | text".
std::vector<std::string> rows(const RecordingConsole& console);

// A stand-in for the box under construction, bound to "#B" while alive: creators report the
// errors of a box that cannot be made against it.
class BoxUnderConstruction {
 public:
  BoxUnderConstruction();
  ~BoxUnderConstruction();
  BoxUnderConstruction(const BoxUnderConstruction&) = delete;
  BoxUnderConstruction& operator=(const BoxUnderConstruction&) = delete;
  object* box() const { return box_; }

 private:
  object* box_;
  void* saved_;
};

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes an object of a box class from argument text; kept and freed after the test.
  object* make(const char* classname, const std::string& args = "");
  // Keeps an object made otherwise.
  object* keep(void* x);
  // A cord from outlet `out` of `from` to inlet `in` of `to`.
  void connect(object* from, long out, void* to, long in = 0);
  // A sink connected to outlet `out` of `from`.
  object* listen(object* from, long out, const char* name);
  // Sends a message given as text to an object ("bang", "5", "2.5", "1 2 3", "foo 1 2").
  void send(void* to, const std::string& text);
  // Sends a message to inlet `in` of an object.
  void send_inlet(object* to, long in, const std::string& text);

  RecordingConsole console_;
  KeptObjects kept_;
};

}  // namespace zub::test
