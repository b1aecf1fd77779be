// Commands: the tables of a class, the message a command adds, running and enabling.
#include "kernel/runtime/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"

namespace {

using zub::to_method;
using zub::test::along;
using zub::test::S;

// Handlers append here, so the order of the entries shows which function a call really reached.
// The log outlives a test, so a test that compares it has to clear it first.
std::vector<std::string> g_ran;

// Returns 11 but writes 7 to rv, so a test can tell the direct return value from the result atom.
// The logged argc shows that the arguments came through.
long cmd_copy(void*, symbol* s, long argc, atom*, atom* rv) {
  g_ran.push_back(std::string("copy ") + s->name + " " + std::to_string(argc));
  if (rv) atom_setlong(rv, 7);
  return 11;
}
long cmd_paste(void*, symbol*, long, atom*, atom*) {
  g_ran.push_back("paste command");
  return 12;
}
void* mess_paste(void*, symbol*, long, atom*, atom* rv) {
  g_ran.push_back("paste message");
  if (rv) atom_setlong(rv, 3);
  return nullptr;
}
long enable_yes(void*, symbol*) { return 1; }

// The two commands leave opposite gaps: "copy" has an enabler but no message method, "paste" has a
// message method but no enabler. Swapping the two optional arguments would therefore show in the
// tests.
zubclass* make_class(const char* name) {
  zubclass* c = class_new(name, nullptr, nullptr, sizeof(object), nullptr, 0);
  class_addcommand(c, to_method(&cmd_copy), to_method(&enable_yes), nullptr, "copy");
  class_addcommand(c, to_method(&cmd_paste), nullptr, to_method(&mess_paste), "paste");
  class_register(S("nobox"), c);
  return c;
}

TEST(Command, AddedCommandsRunAsCommandsAndAsMessages) {
  // Static, because the class is registered under its name and stays so; a repeated run of the
  // test uses it again.
  static zubclass* c = make_class("command_view");
  void* x = object_alloc(c);
  g_ran.clear();
  // Without a method the command is the message (which answers the command's result).
  atom rv;
  atom arg = along(1);
  EXPECT_EQ(object_method_typed(x, S("copy"), 1, &arg, &rv), 11);
  EXPECT_EQ(atom_getlong(&rv), 7);
  // With a method, the message runs the method and the command runs the command function.
  EXPECT_EQ(object_method_typed(x, S("paste"), 0, nullptr, &rv), 0);
  EXPECT_EQ(atom_getlong(&rv), 3);
  EXPECT_EQ(object_handlecommand(x, S("paste"), 0, nullptr, &rv), 12);
  EXPECT_EQ(object_handlecommand(x, S("copy"), 2, nullptr, &rv), 11);
  EXPECT_EQ(object_handlecommand(x, S("cut"), 0, nullptr, &rv), 0);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"copy copy 1", "paste message", "paste command",
                                              "copy copy 2"}));
  EXPECT_EQ(object_commandenabled(x, S("copy")), 1);
  EXPECT_EQ(object_commandenabled(x, S("paste")), 0);  // no enabler
  method fn = nullptr;
  // The lookups return a status, 0 for found and -1 for absent, and hand the function back through
  // the last argument.
  EXPECT_EQ(object_getcommand(x, S("paste"), &fn), 0);
  EXPECT_EQ(fn, to_method(&cmd_paste));
  EXPECT_EQ(object_getenabler(x, S("paste"), &fn), -1);
  object_free(x);
}

TEST(Command, ClassesKeepSeparateTablesAndNoTableAnswersMinusOne) {
  static zubclass* a = make_class("command_a");
  zubclass* b = class_new("command_b", nullptr, nullptr, sizeof(object), nullptr, 0);
  // The name "copy" is bound to a different function here, so a table shared between classes would
  // give the wrong pointer for one of the two objects.
  class_addcommand(b, to_method(&cmd_paste), nullptr, nullptr, "copy");
  zubclass* none = class_new("command_none", nullptr, nullptr, sizeof(object), nullptr, 0);
  void* xa = object_alloc(a);
  void* xb = object_alloc(b);
  void* xn = object_alloc(none);
  method fa = nullptr, fb = nullptr, fn = nullptr;
  object_getcommand(xa, S("copy"), &fa);
  object_getcommand(xb, S("copy"), &fb);
  EXPECT_EQ(fa, to_method(&cmd_copy));
  EXPECT_EQ(fb, to_method(&cmd_paste));
  EXPECT_EQ(object_getcommand(xn, S("copy"), &fn), -1);
  EXPECT_EQ(object_commandenabled(xn, S("copy")), 0);
  // The objects go before their classes. The two classes made directly here were never registered
  // and are freed; the registered one is kept.
  object_free(xa);
  object_free(xb);
  object_free(xn);
  class_free(b);
  class_free(none);
}

}  // namespace
