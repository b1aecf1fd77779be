// The old flat interface: numbered inlets and their range error, the typed outlets, lists sent as
// the message they stand for, the version word and default volume through their hooks, the
// standard inlet and assistance answers.
#include "kernel/files/pathlists.h"
#include "kernel/runtime/legacywrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysres.h"
#include "kernel/services.h"
#include "tests/support/temp_paths.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::describe;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::S;

// The header is the first member, so a LegacywrapOwner pointer doubles as an object pointer. There
// is no other state because the handlers below write to the shared log instead.
struct LegacywrapOwner {
  object ob;
};

// What the receiver heard: "<selector> <atoms...>".
std::vector<std::string> g_legacywrap_heard;

// Flattens a message into one row: the selector, then a space and describe() text per atom, so 1
// and x under list give "list i:1 s:x". With no atoms the row is the bare selector.
void heard(const char* sel, long argc, const atom* argv) {
  std::string row = sel;
  for (long i = 0; i < argc; ++i) row.append(" ").append(describe(argv[i]));
  g_legacywrap_heard.push_back(row);
}
void* rx_int(LegacywrapOwner*, long n) {
  g_legacywrap_heard.push_back("int " + std::to_string(n));
  return nullptr;
}
void* rx_float(LegacywrapOwner*, double f) {
  g_legacywrap_heard.push_back("float " + zub::test::fmt(f));
  return nullptr;
}
void* rx_list(LegacywrapOwner*, symbol*, long argc, atom* argv) {
  heard("list", argc, argv);
  return nullptr;
}
// Logs the selector it was called with, not a fixed word, so "go" and "set" appear under their own
// names.
void* rx_anything(LegacywrapOwner*, symbol* s, long argc, atom* argv) {
  heard(s->name, argc, argv);
  return nullptr;
}
void* rx_in3(LegacywrapOwner*, long n) {
  g_legacywrap_heard.push_back("in3 " + std::to_string(n));
  return nullptr;
}
void* rx_ft2(LegacywrapOwner*, double f) {
  g_legacywrap_heard.push_back("ft2 " + zub::test::fmt(f));
  return nullptr;
}

// Built in the initializer of a function static, so the class is registered once however many
// tests ask for it.
zubclass* legacywrap_owner_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("legacywrap_owner", nullptr, nullptr, sizeof(LegacywrapOwner), nullptr, 0);
    // The declared argument type has to agree with the handler's C signature: long for ATYPE_LONG,
    // double for ATYPE_FLOAT, and selector, count and array for ATYPE_GIMME.
    class_addmethod(k, to_method(&rx_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, to_method(&rx_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(k, to_method(&rx_list), "list", ATYPE_GIMME, 0);
    class_addmethod(k, to_method(&rx_anything), "anything", ATYPE_GIMME, 0);
    // These two selectors carry inlet numbers: intin(x, 3) maps to in3 and floatin(x, 2) to ft2,
    // so renaming either one breaks the numbered inlets.
    class_addmethod(k, to_method(&rx_in3), "in3", ATYPE_LONG, 0);
    class_addmethod(k, to_method(&rx_ft2), "ft2", ATYPE_FLOAT, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

struct LegacywrapObjects {
  LegacywrapOwner* sender = static_cast<LegacywrapOwner*>(object_alloc(legacywrap_owner_class()));
  LegacywrapOwner* receiver = static_cast<LegacywrapOwner*>(object_alloc(legacywrap_owner_class()));
  ~LegacywrapObjects() {
    object_free(sender);
    object_free(receiver);
  }
};

TEST(LegacyWrap, NumberedInletsOutOfRangeAreReportedAndMakeNothing) {
  LegacywrapObjects o;
  for (int16_t n : {0, 10, -1}) {
    // A fresh console per number keeps the rows of one round out of the next comparison.
    RecordingConsole console;
    EXPECT_EQ(intin(o.receiver, n), nullptr);
    EXPECT_EQ(floatin(o.receiver, n), nullptr);
    std::vector<std::string> expected;
    // One pass for intin and one for floatin, whose error rows read the same.
    for (int i = 0; i < 2; ++i) {
      expected.push_back("- external object error:");
      expected.push_back("inlet " + std::to_string(n) + " out of range");
    }
    EXPECT_EQ(console.texts(), expected);
  }
  // Six refused calls leave the count at 1, the answer for an object to which no inlet was added.
  EXPECT_EQ(inlet_count(o.receiver), 1);
}

TEST(LegacyWrap, NumberedInletsReachTheirMethods) {
  LegacywrapObjects o;
  g_legacywrap_heard.clear();
  inlet* i3 = intin(o.receiver, 3);
  inlet* f2 = floatin(o.receiver, 2);
  ASSERT_NE(i3, nullptr);
  ASSERT_NE(f2, nullptr);
  // The type is the message the inlet accepts, and mapped is the selector it passes on to the
  // owner.
  EXPECT_EQ(i3->type, S("int"));
  EXPECT_EQ(i3->mapped, S("in3"));
  inlet_int(i3, 7);
  inlet_float(f2, 2.5);
  // Numbers convert on the way in.
  inlet_float(i3, 4.75);
  // 4.75 arrives at the int inlet as 4: the fraction is cut off, not rounded.
  EXPECT_EQ(g_legacywrap_heard, (std::vector<std::string>{"in3 7", "ft2 2.5", "in3 4"}));
}

TEST(LegacyWrap, OutletsOfEachType) {
  LegacywrapObjects o;
  struct Case {
    outlet* made;
    const char* type;
  };
  // The five outlets are made while this array is initialized, so they count towards the total
  // checked at the end.
  const Case cases[] = {{bangout(o.sender), "bang"},     {intout(o.sender), "int"},
                        {floatout(o.sender), "float"},   {listout(o.sender), "list"},
                        {outlet_new(o.sender, "set"), "set"}};
  for (const Case& c : cases) {
    ASSERT_NE(c.made, nullptr);
    EXPECT_EQ(c.made->type, S(c.type));
    EXPECT_EQ(c.made->owner, &o.sender->ob);
  }
  // A null name is accepted and leaves the type null. With the five typed outlets above, this one
  // brings the count to 6.
  outlet* untyped = outlet_new(o.sender, nullptr);
  ASSERT_NE(untyped, nullptr);
  EXPECT_EQ(untyped->type, nullptr);
  EXPECT_EQ(outlet_count(o.sender), 6);
}

TEST(LegacyWrap, OutletAtomsSendsWhatTheListStandsFor) {
  LegacywrapObjects o;
  // An untyped outlet lets int, float, list and arbitrary selectors travel through the same
  // connection.
  outlet* out = outlet_new(o.sender, nullptr);
  ASSERT_EQ(outlet_add(out, o.receiver), 0);
  struct Case {
    std::vector<atom> atoms;
    std::vector<std::string> expected;
  };
  // A lone number goes out as int or float, and a longer list that begins with a number as list. A
  // leading symbol becomes the selector and the rest its arguments, hence "set i:4". A leading
  // object or semicolon, like an empty list, sends nothing.
  const Case cases[] = {
      {{along(5)}, {"int 5"}},
      {{afloat(1.5)}, {"float 1.5"}},
      {{asym("go")}, {"go"}},
      {{along(1), asym("x")}, {"list i:1 s:x"}},
      {{afloat(2.5), along(3)}, {"list f:2.5 i:3"}},
      {{asym("set"), along(4)}, {"set i:4"}},
      {{zub::test::aobj(o.receiver)}, {}},
      {{zub::test::atyped(ATYPE_SEMICOLON), along(1)}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    g_legacywrap_heard.clear();
    // The cases are const and the call takes mutable atoms, so it gets a copy. The empty case
    // passes null with a count of 0.
    std::vector<atom> atoms = c.atoms;
    outlet_atoms(out, int16_t(atoms.size()), atoms.empty() ? nullptr : atoms.data());
    EXPECT_EQ(g_legacywrap_heard, c.expected);
  }
}

// The top bit of 0x8123 is set, so as int16_t it is -32477. A value below 0x8000 could not tell
// sign extension from zero extension.
int16_t fake_version() { return int16_t(0x8123); }

TEST(LegacyWrap, VersionAndDefaultVolumeComeFromTheFileHooks) {
  EXPECT_EQ(zubversion(), 1845);
  {
    HookGuard g(zub::file_services().get_zubversion, &fake_version);
    EXPECT_EQ(zubversion(), int32_t(int16_t(0x8123)));  // sign-extended
  }
  {
    zub::test::TempPaths folder;  // made the default path while it lives
    EXPECT_EQ(defvolume(), folder.id());
  }
  EXPECT_EQ(getexttime(), 0);
  EXPECT_EQ(clock_getextfmt(), 0);
  EXPECT_EQ(lockout_set(3), 0);
}

TEST(LegacyWrap, StandardInletInfoAndAssistance) {
  char cold = 0;
  stdinletinfo(nullptr, nullptr, 0, &cold);
  EXPECT_EQ(cold, 0);
  // Inlet 0 leaves cold at 0 and inlet 2 sets it to 1. Null object and box arguments are accepted
  // here.
  stdinletinfo(nullptr, nullptr, 2, &cold);
  EXPECT_EQ(cold, 1);

  // Strings: "in %ld", "left out", "right out %s".
  const unsigned char block[] = {0, 3, 6, 'i', 'n', ' ', '%', 'l', 'd', 8, 'l', 'e', 'f',
                                 't', ' ', 'o', 'u', 't', 12, 'r', 'i', 'g', 'h', 't', ' ',
                                 'o', 'u', 't', ' ', '%', 's'};
  ASSERT_TRUE(zub::sysres_addstringlist(16016, block, sizeof block));
  char text[ASSIST_STRING_SIZE];
  // The third argument is added to the first string number for its side. Kind 1, position 0 gives
  // string 1 + 0 = 1; kind 2, position 1 gives 2 + 1 = 3. Position 5 gives 7, past the three
  // strings, and the text comes back empty.
  assist_string(16016, 1, 0, 1, 2, text, 42L);
  EXPECT_STREQ(text, "in 42");
  assist_string(16016, 2, 1, 1, 2, text, "x");
  EXPECT_STREQ(text, "right out x");
  assist_string(16016, 2, 5, 1, 2, text);
  EXPECT_STREQ(text, "");
}

}  // namespace
