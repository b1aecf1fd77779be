// midiparse and midiformat: bytes to typed messages and back, running status, real-time bytes,
// channels and the three pitch-bend forms.
#include <string>
#include <utility>
#include <vector>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

class MidiParseTest : public ObjectsTest {
 protected:
  // Sinks "o0", "o1"... on every outlet.
  void hear(object* x) {
    // Eight names cover every outlet of midiparse; midiformat has two and uses only the first
    // ones.
    static const char* const names[8] = {"o0", "o1", "o2", "o3", "o4", "o5", "o6", "o7"};
    for (long i = 0; i < outlet_count(x) && i < 8; ++i) listen(x, i, names[i]);
  }
};

using Heard = std::vector<std::string>;

// Status 0xBF is 191, whose low four bits are 15, giving channel 16. Data keeps its low seven
// bits, so -84 becomes 44. A note-off sends velocity 0 from o0 while o7 keeps the release value
// 40. Bends 127 127 make 127 * 128 + 127 - 8192 = 8191 at hires 2, and 8191 / 8192 = 0.999878 at
// hires 1; by default only the upper byte is sent. The channel is heard first and the whole
// message last.
TEST_F(MidiParseTest, ParserTable) {
  const struct {
    const char* args;
    std::vector<long> bytes;
    Heard heard;
  } cases[] = {
      {"",
       {144, 60, 64, 60, 0},
       {"o6: int 1", "o0: list 60 64", "o7: midievent 144 60 64", "o6: int 1", "o0: list 60 0",
        "o7: midievent 144 60 0"}},
      {"", {128, 60, 40}, {"o6: int 1", "o0: list 60 0", "o7: midievent 128 60 40"}},
      {"", {161, 5, 6}, {"o6: int 2", "o1: list 5 6", "o7: midievent 161 5 6"}},
      {"", {0xBF, 7, 100}, {"o6: int 16", "o2: list 7 100", "o7: midievent 191 7 100"}},
      {"", {0xC0, 5, 6}, {"o6: int 1", "o3: int 5", "o7: midievent 192 5", "o6: int 1",
                          "o3: int 6", "o7: midievent 192 6"}},
      {"", {0xD2, -84}, {"o6: int 3", "o4: int 44", "o7: midievent 210 44"}},
      // A number of 128 or more is a status byte by its low eight bits.
      {"", {0xD2, 300, 5}, {}},
      {"", {224, 0, 64}, {"o6: int 1", "o5: int 64", "o7: midievent 224 0 64"}},
      {"@hires 2", {224, 0, 64}, {"o6: int 1", "o5: int 0", "o7: midievent 224 0 64"}},
      {"@hires 1", {224, 0, 64}, {"o6: int 1", "o5: float 0", "o7: midievent 224 0 64"}},
      {"@hires 2", {224, 127, 127}, {"o6: int 1", "o5: int 8191", "o7: midievent 224 127 127"}},
      {"@hires 1", {224, 127, 127},
       {"o6: int 1", "o5: float 0.999878", "o7: midievent 224 127 127"}},
      // A real-time byte inside a message ends channel parsing until the next status.
      {"", {144, 60, 248, 64, 60, 70}, {}},
      // Data without a status, and system messages, are passed over; negative data is masked.
      {"", {60, 64, 0xF2, 1, 2}, {}},
      {"", {144, -1, -128}, {"o6: int 1", "o0: list 127 0", "o7: midievent 144 127 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + std::string(" ") + std::to_string(c.bytes[0]));
    heard().clear();
    // A new object for each case, so no running status or half-read message carries over from the
    // one before.
    object* p = make("midiparse", c.args);
    hear(p);
    // The bytes go in one at a time, as they would from a port, so the parser has to keep its
    // state between them.
    for (long b : c.bytes) send(p, std::to_string(b));
    EXPECT_EQ(heard(), c.heard);
  }
}

TEST_F(MidiParseTest, BangForgetsTheRunningStatus) {
  object* p = make("midiparse");
  hear(p);
  send(p, "144");
  send(p, "60");
  send(p, "bang");
  send(p, "64");
  // Two data bytes are needed here. If the bang had dropped only the pending 60 and kept status
  // 144, then 64 and 65 would have made a complete note.
  send(p, "65");
  EXPECT_EQ(heard(), Heard{});
}

// The argument is the channel, so 2 turns 144 into 145. A third number with velocity 0 makes a
// true note-off, 128 + 1 = 129, while "60 0" alone stays 144. Data is masked to seven bits, 200
// giving 72. Channels wrap within 16: 17 acts as 1, and 0 as 16, hence status 207. Bends at hires
// 2 are clipped, so 9000 is sent as 127 127. The whole message leaves o1 before its bytes leave
// o0.
TEST_F(MidiParseTest, FormatterTable) {
  const struct {
    const char* args;
    // Sent in this order. Where inlet 6 comes first it only sets the channel, and the message
    // after it produces the output.
    std::vector<std::pair<long, const char*>> messages;  // (inlet, message)
    Heard heard;
  } cases[] = {
      {"2", {{0, "60 100"}}, {"o1: midievent 145 60 100", "o0: int 145", "o0: int 60", "o0: int 100"}},
      {"2", {{0, "60 0 64"}}, {"o1: midievent 129 60 64", "o0: int 129", "o0: int 60", "o0: int 64"}},
      {"", {{0, "60 0"}}, {"o1: midievent 144 60 0", "o0: int 144", "o0: int 60", "o0: int 0"}},
      {"", {{0, "60"}}, {}},
      {"", {{1, "61 200"}}, {"o1: midievent 160 61 72", "o0: int 160", "o0: int 61", "o0: int 72"}},
      {"", {{2, "7 1"}}, {"o1: midievent 176 7 1", "o0: int 176", "o0: int 7", "o0: int 1"}},
      {"", {{3, "5"}}, {"o1: midievent 192 5", "o0: int 192", "o0: int 5"}},
      {"", {{4, "9"}}, {"o1: midievent 208 9", "o0: int 208", "o0: int 9"}},
      {"", {{6, "17"}, {3, "1"}}, {"o1: midievent 192 1", "o0: int 192", "o0: int 1"}},
      {"", {{6, "0"}, {3, "1"}}, {"o1: midievent 207 1", "o0: int 207", "o0: int 1"}},
      {"", {{5, "127"}}, {"o1: midievent 224 126 127", "o0: int 224", "o0: int 126", "o0: int 127"}},
      {"", {{5, "64"}}, {"o1: midievent 224 0 64", "o0: int 224", "o0: int 0", "o0: int 64"}},
      {"", {{5, "64.7"}}, {"o1: midievent 224 0 64", "o0: int 224", "o0: int 0", "o0: int 64"}},
      {"@hires 2", {{5, "-9000"}}, {"o1: midievent 224 0 0", "o0: int 224", "o0: int 0", "o0: int 0"}},
      {"@hires 2", {{5, "9000"}}, {"o1: midievent 224 127 127", "o0: int 224", "o0: int 127",
                                   "o0: int 127"}},
      {"@hires 1", {{5, "-1."}}, {"o1: midievent 224 0 0", "o0: int 224", "o0: int 0", "o0: int 0"}},
      {"@hires 1", {{5, "0."}}, {"o1: midievent 224 0 64", "o0: int 224", "o0: int 0", "o0: int 64"}},
      {"@hires 1", {{5, "1"}}, {"o1: midievent 224 127 127", "o0: int 224", "o0: int 127",
                                "o0: int 127"}},
      {"@hires 3", {{5, "1"}}, {}},
      // The left inlet's numbers are not bends.
      {"", {{0, "1 2 3 4"}}, {"o1: midievent 144 1 2", "o0: int 144", "o0: int 1", "o0: int 2"}},
  };
  for (const auto& c : cases) {
    // Named after the last message, the one that triggers the output. Cases that differ only in an
    // earlier message share a trace.
    SCOPED_TRACE(c.args + std::string(" ") + c.messages.back().second);
    heard().clear();
    object* f = make("midiformat", c.args);
    // Stops before hear, which would otherwise be given a null object.
    ASSERT_NE(f, nullptr);
    hear(f);
    // The class has no left inlet of its own: its first inlet record is inlet 0, which
    // inlet_nth numbers 1.
    for (const auto& [in, text] : c.messages) send_inlet(f, in + 1, text);
    EXPECT_EQ(heard(), c.heard);
  }
}

TEST_F(MidiParseTest, SevenInletsTheLastCold) {
  object* f = make("midiformat");
  EXPECT_EQ(inlet_count(f), 7);
  EXPECT_EQ(outlet_count(f), 2);
  char cold = 0;
  // The index counts from 0, so 6 is the seventh inlet, the one that sets the channel.
  object_method(f, gensym("inletinfo"), nullptr, 6L, &cold);
  EXPECT_EQ(cold, 1);
  // The variable still holds 1 from the call before, so reading 0 proves that the method writes
  // its answer for hot inlets too.
  object_method(f, gensym("inletinfo"), nullptr, 5L, &cold);
  EXPECT_EQ(cold, 0);
  object* p = make("midiparse", "@hires 2");
  // Read back through the attribute, which shows that the typed @hires argument was stored.
  EXPECT_EQ(object_attr_getlong(p, gensym("hires")), 2);
  EXPECT_EQ(outlet_count(p), 8);
}

}  // namespace
}  // namespace zub::test
