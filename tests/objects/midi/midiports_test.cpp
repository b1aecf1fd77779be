// The MIDI port objects with the loop-back driver: packets written into its input ports reach
// the channel and raw input boxes through the scheduler's poll; bytes the output boxes send come
// back on the input port paired with the output port they went to.
#include <deque>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/midi/midimanager.h"
#include "tests/objects/midi/midi_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

using MidiportsBytes = std::vector<uint8_t>;

class MidiPortsTest : public MidiTest {
 protected:
  // Sinks on every outlet of an object, named "<name>0", "<name>1"...
  void hear(object* x, const std::string& name) {
    for (long i = 0; i < outlet_count(x); ++i) {
      names_.push_back(name + std::to_string(i));
      listen(x, i, names_.back().c_str());
    }
  }
  // What the sinks whose names begin with `prefix` heard, in order.
  std::vector<std::string> of(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& h : heard())
      if (h.compare(0, prefix.size(), prefix) == 0) out.push_back(h);
    return out;
  }
  std::vector<std::string> take() {
    std::vector<std::string> out = heard();
    heard().clear();
    return out;
  }
  std::vector<Packet> packets(std::initializer_list<std::pair<const char*, MidiportsBytes>> list) {
    std::vector<Packet> out;
    for (const auto& [port, bytes] : list) out.push_back({in_port(port), bytes});
    return out;
  }
  std::deque<std::string> names_;  // the sinks keep pointers to these
};

// ---- channel input ----

TEST_F(MidiPortsTest, NoteinSendsChannelVelocityPitchRightToLeft) {
  object* n = box("notein");
  ASSERT_EQ(outlet_count(n), 3);
  for (long i = 0; i < 3; ++i) connect(n, i, make("print"));
  feed(loop_in_, {0x92, 60, 100});
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"print | 3", "print | 100", "print | 60"}));
  console_.clear();
  // A note-off is a note with velocity 0.
  feed(loop_in_, {0x80, 60, 40});
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"print | 1", "print | 0", "print | 60"}));
  console_.clear();
  // Running status: the next packet's data bytes are a note-off again.
  feed(loop_in_, {61, 0});
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"print | 1", "print | 0", "print | 61"}));
}

TEST_F(MidiPortsTest, ChannelArgumentSelectsPortByOffset) {
  pair("b", 16, 2);
  sysmidi_port* b = in_port("b");
  const struct {
    const char* args;
    long outlets;
    sysmidi_port* port;
    uint8_t status;
    bool heard;
  } cases[] = {
      {"3", 2, loop_in_, 0x92, true},   {"3", 2, b, 0x92, false},   {"3", 2, loop_in_, 0x93, false},
      {"19", 2, b, 0x92, true},         {"19", 2, loop_in_, 0x92, false},
      {"40", 3, loop_in_, 0x9F, true},  {"40", 3, b, 0x92, true},
      {"b 3", 2, b, 0x92, true},        {"b 3", 2, loop_in_, 0x92, false},
      {"a", 3, loop_in_, 0x95, true},   {"a", 3, b, 0x95, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " status " + std::to_string(c.status));
    const std::string name = "case" + std::to_string(i++) + ":";
    object* n = box("notein", c.args);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(outlet_count(n), c.outlets);
    hear(n, name);
    feed(c.port, {c.status, 64, 90});
    EXPECT_EQ(!of(name).empty(), c.heard);
    take();
  }
}

TEST_F(MidiPortsTest, FortyHearsEveryPortWithTheAbsoluteChannel) {
  pair("b", 16, 2);
  object* n = box("notein", "40");
  hear(n, "n");
  feed(in_port("b"), {0x92, 64, 90});
  EXPECT_EQ(take(), (std::vector<std::string>{"n2: int 19", "n1: int 90", "n0: int 64"}));
}

TEST_F(MidiPortsTest, PortMessageKeepsTheChannelWithinThePort) {
  pair("b", 16, 2);
  object* n = box("notein", "b 3");
  hear(n, "n");
  send(n, "port a");
  feed(loop_in_, {0x92, 60, 1});
  feed(in_port("b"), {0x92, 61, 1});
  EXPECT_EQ(take(), (std::vector<std::string>{"n1: int 1", "n0: int 60"}));
  // Any other selector names a port the same way; an unknown name changes nothing.
  send(n, "b");
  send(n, "nosuchport");
  feed(in_port("b"), {0x92, 62, 1});
  EXPECT_EQ(take(), (std::vector<std::string>{"n1: int 1", "n0: int 62"}));
  EXPECT_EQ(object_attr_getsym(n, gensym("name")), gensym("b"));
}

TEST_F(MidiPortsTest, DeletedPortMovesToItsLetterElseTheFirstPort) {
  pair("b", 16, 2);
  pair("c", 32, 3);
  object* n = box("notein", "b 3");
  object* m = box("notein", "c 3");
  hear(n, "n");
  hear(m, "m");
  // A second port with the letter b takes over from b when b goes.
  set_letter("c", 2, true);
  manager("deleteinport", "b");
  ASSERT_EQ(in_port("b"), nullptr);
  feed(in_port("c"), {0x92, 60, 1});
  EXPECT_EQ(of("n"), (std::vector<std::string>{"n1: int 1", "n0: int 60"}));
  EXPECT_EQ(of("m"), (std::vector<std::string>{"m1: int 1", "m0: int 60"}));
  take();
  // c goes too: no port has the letter any more, the first port is taken.
  manager("deleteinport", "c");
  feed(loop_in_, {0x92, 61, 1});
  EXPECT_EQ(of("n"), (std::vector<std::string>{"n1: int 1", "n0: int 61"}));
  EXPECT_EQ(of("m"), (std::vector<std::string>{"m1: int 1", "m0: int 61"}));
}

TEST_F(MidiPortsTest, ControllerAndKeyFilters) {
  object* seven = box("ctlin", "7 1");
  object* zero = box("ctlin", "0 1");
  object* top = box("ctlin", "128 1");
  object* all = box("ctlin");
  object* key = box("polyin", "60");
  EXPECT_EQ(outlet_count(seven), 1);
  EXPECT_EQ(outlet_count(zero), 1);
  EXPECT_EQ(outlet_count(top), 1);
  EXPECT_EQ(outlet_count(all), 3);
  EXPECT_EQ(outlet_count(key), 2);
  hear(seven, "seven");
  hear(zero, "zero");
  hear(top, "top");
  hear(all, "all");
  hear(key, "key");
  feed(loop_in_, {0xB0, 7, 99});
  EXPECT_EQ(of("seven"), (std::vector<std::string>{"seven0: int 99"}));
  EXPECT_EQ(of("all"), (std::vector<std::string>{"all2: int 1", "all1: int 7", "all0: int 99"}));
  EXPECT_EQ(of("zero"), std::vector<std::string>{});
  take();
  feed(loop_in_, {0xB1, 7, 98});
  EXPECT_EQ(of("seven"), std::vector<std::string>{});
  take();
  // Controller 0 is listened to with 0 (a number was given) and with 128.
  feed(loop_in_, {0xB0, 0, 5});
  EXPECT_EQ(of("zero"), (std::vector<std::string>{"zero0: int 5"}));
  EXPECT_EQ(of("top"), (std::vector<std::string>{"top0: int 5"}));
  take();
  // polyin with a key: pressure, then the channel; other keys pass by.
  feed(loop_in_, {0xA3, 60, 33});
  feed(loop_in_, {0xA3, 61, 34});
  EXPECT_EQ(of("key"), (std::vector<std::string>{"key1: int 4", "key0: int 33"}));
  take();
  // "set" changes the controller of a ctlin; its outlets stay as they were made.
  send(seven, "set -1");
  feed(loop_in_, {0xB0, 9, 1});
  EXPECT_EQ(of("seven"), (std::vector<std::string>{"seven0: int 1"}));
}

TEST_F(MidiPortsTest, OneDataByteClasses) {
  object* pgm = box("pgmin");
  object* bend = box("bendin");
  object* touch = box("touchin", "2");
  hear(pgm, "pgm");
  hear(bend, "bend");
  hear(touch, "touch");
  feed(loop_in_, {0xC0, 0});
  feed(loop_in_, {0xE0, 127, 64});
  feed(loop_in_, {0xD1, 77});
  feed(loop_in_, {0xD0, 78});
  EXPECT_EQ(of("pgm"), (std::vector<std::string>{"pgm1: int 1", "pgm0: int 1"}));
  EXPECT_EQ(of("bend"), (std::vector<std::string>{"bend1: int 1", "bend0: int 64"}));
  EXPECT_EQ(of("touch"), (std::vector<std::string>{"touch0: int 77"}));
}

TEST_F(MidiPortsTest, ArgumentsThatAreNotNumbersMakeNoBox) {
  BoxUnderConstruction b;
  for (const char* args : {"3.5", "a 3.5", "3 foo"}) {
    SCOPED_TRACE(args);
    console_.clear();
    EXPECT_EQ(box("notein", args), nullptr);
    EXPECT_EQ(rows(console_), std::vector<std::string>{"err test_box | notein: bad argument"});
  }
  // A placeholder left in the text counts as 1.
  object* n = box("notein", "#1");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(outlet_count(n), 2);
}

TEST_F(MidiPortsTest, InputFromAPatchIsIgnored) {
  object* n = box("notein");
  object* raw = box("midiin");
  hear(n, "n");
  hear(raw, "raw");
  send(n, "input 0 60 100 1");
  send(raw, "input 1 2 3");
  // Object atoms that are no block being delivered.
  atom a[3] = {obj_atom(loop_in_), obj_atom(n), long_atom(3)};
  typedmess(raw, gensym("input"), 3, a);
  EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(MidiPortsTest, DevicePatcherAsksTheHostForItsPort) {
  pair("b", 16, 2);
  DevicePatcher device(1);
  object* n = box("notein", "3");
  object* out = box("noteout", "1");
  hear(n, "n");
  // No port known yet: the box hears every port, sends nothing, and asks the host again at
  // every message.
  feed(loop_in_, {0x92, 60, 1});
  send(out, "60");
  EXPECT_EQ(take(), (std::vector<std::string>{"n1: int 1", "n0: int 60"}));
  EXPECT_EQ(sent(), std::vector<Packet>{});
  EXPECT_EQ(device.asked(), 2);
  // "port" is ignored inside a device.
  send(n, "port b");
  device.set_ports(in_port("b"), out_port("b"));
  feed(in_port("b"), {0x92, 60, 1});
  EXPECT_EQ(take(), (std::vector<std::string>{"n1: int 1", "n0: int 60"}));
  send(out, "61");
  EXPECT_EQ(sent(), packets({{"b", {0x90, 61, 0}}}));
}

TEST_F(MidiPortsTest, DeviceContextTwoIsAnOrdinaryPatcher) {
  DevicePatcher device(2);
  object* n = box("notein", "1");
  hear(n, "n");
  feed(loop_in_, {0x90, 60, 1});
  EXPECT_EQ(take(), (std::vector<std::string>{"n1: int 1", "n0: int 60"}));
  EXPECT_EQ(device.asked(), 0);
}

TEST_F(MidiPortsTest, PortMenus) {
  pair("b", 16, 2);
  object* n = box("notein", "a 3");
  hear(n, "n");
  long count = 0;
  symbol** items = nullptr;
  object_method(n, gensym("objectspecific_enumerate"), &count, &items);
  ASSERT_NE(items, nullptr);
  std::vector<std::string> names;
  for (long i = 0; i < count; ++i) names.push_back(items[i]->name);
  sysmem_freeptr(items);
  EXPECT_EQ(names, (std::vector<std::string>{"-", "All Devices by Channel", "-", "!loop in", "b"}));
  // Item 4 is the second port; item 1 listens to every port (channel 3 of any).
  object_method(n, gensym("objectspecific_itemchosen"), 4L);
  feed(in_port("b"), {0x92, 60, 1});
  EXPECT_EQ(take(), (std::vector<std::string>{"n1: int 1", "n0: int 60"}));
  object_method(n, gensym("objectspecific_itemchosen"), 1L);
  EXPECT_EQ(object_attr_getsym(n, gensym("name")), gensym(""));
  // With no display the pop-up chooses nothing; a choice made in it is taken.
  object_method(n, gensym("dblclick"));
  EXPECT_EQ(object_attr_getsym(n, gensym("name")), gensym(""));
  HookGuard popup(midi::hooks().popup,
                  +[](const char* const*, int32_t, int32_t, int32_t, int32_t) { return 4; });
  object_method(n, gensym("dblclick"));
  EXPECT_EQ(object_attr_getsym(n, gensym("name")), gensym("b"));
  // The attribute takes the first port whose name holds the text.
  object_attr_setsym(n, gensym("name"), gensym("oop"));
  EXPECT_EQ(object_attr_getsym(n, gensym("name")), gensym("loop in"));
}

TEST_F(MidiPortsTest, RawPortMenusListThePortsOnly) {
  pair("b", 16, 2);
  object* raw = box("midiin");
  long count = 0;
  symbol** items = nullptr;
  object_method(raw, gensym("objectspecific_enumerate"), &count, &items);
  ASSERT_NE(items, nullptr);
  std::vector<std::string> names;
  for (long i = 0; i < count; ++i) names.push_back(items[i]->name);
  sysmem_freeptr(items);
  EXPECT_EQ(names, (std::vector<std::string>{"-", "!loop in", "b"}));
  object_method(raw, gensym("objectspecific_itemchosen"), 2L);
  EXPECT_EQ(object_attr_getsym(raw, gensym("name")), gensym("b"));
  // The pop-up has no "All Devices by Channel": its first item is the first port.
  HookGuard popup(midi::hooks().popup,
                  +[](const char* const*, int32_t, int32_t, int32_t, int32_t) { return 1; });
  object_method(raw, gensym("dblclick"));
  EXPECT_EQ(object_attr_getsym(raw, gensym("name")), gensym("loop in"));
  object* out = box("midiout");
  object_method(out, gensym("objectspecific_itemchosen"), 2L);
  send(out, "5");
  EXPECT_EQ(sent(), packets({{"b", {5}}}));
}

// ---- channel output ----

TEST_F(MidiPortsTest, NoteoutClampsAndChoosesThePortByChannel) {
  pair("b", 16, 2);
  object* n = box("noteout", "17");
  send_inlet(n, 1, "200");
  send(n, "60");
  send_inlet(n, 1, "-5");
  send(n, "60");
  send(n, "300");
  EXPECT_EQ(sent(), packets({{"b", {0x90, 60, 127}}, {"b", {0x90, 60, 0}}, {"b", {0x90, 127, 0}}}));
  // Channels beyond the ports are clamped to the last one.
  send_inlet(n, 2, "99");
  send(n, "1");
  EXPECT_EQ(sent(), packets({{"b", {0x9F, 1, 0}}}));
}

TEST_F(MidiPortsTest, OutputClassesTable) {
  const struct {
    const char* cls;
    const char* args;
    const char* inlet1;  // sent to inlet 1 first, when given
    const char* value;
    MidiportsBytes bytes;
  } cases[] = {
      {"pgmout", "", nullptr, "5", {0xC0, 4}},
      {"pgmout", "", nullptr, "5.9", {0xC0, 4}},
      {"pgmout", "3", nullptr, "0", {0xC2, 0}},
      {"ctlout", "", nullptr, "64", {0xB0, 1, 64}},
      {"ctlout", "7 2", nullptr, "64", {0xB1, 7, 64}},
      {"ctlout", "7 2", "300", "1", {0xB1, 127, 1}},
      {"polyout", "60 3", nullptr, "20", {0xA2, 60, 20}},
      {"touchout", "", nullptr, "9", {0xD0, 9}},
      {"touchout", "", "2", "9", {0xD1, 9}},
      {"bendout", "", nullptr, "100", {0xE0, 0, 100}},
      {"bendout", "16", nullptr, "-1", {0xEF, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.args + " " + c.value);
    object* o = box(c.cls, c.args);
    ASSERT_NE(o, nullptr);
    if (c.inlet1) send_inlet(o, 1, c.inlet1);
    send(o, c.value);
    EXPECT_EQ(sent(), packets({{"loop in", c.bytes}}));
  }
}

TEST_F(MidiPortsTest, AllDevicesByChannelFollowsTheChannelAgain) {
  pair("b", 16, 2);
  object* n = box("noteout", "a");
  send(n, "60");
  EXPECT_EQ(sent(), packets({{"loop in", {0x90, 60, 0}}}));
  // A named port ignores the channel...
  send_inlet(n, 2, "20");
  send(n, "61");
  EXPECT_EQ(sent(), packets({{"loop in", {0x93, 61, 0}}}));
  // ...until "All Devices by Channel" is chosen.
  object_method(n, gensym("objectspecific_itemchosen"), 1L);
  send_inlet(n, 2, "20");
  send(n, "62");
  EXPECT_EQ(sent(), packets({{"b", {0x93, 62, 0}}}));
  // "port" names one again; "enable 0" stops sending.
  send(n, "port a");
  send(n, "63");
  send(n, "enable 0");
  send(n, "64");
  EXPECT_EQ(sent(), packets({{"loop in", {0x93, 63, 0}}}));
}

TEST_F(MidiPortsTest, NoOutputPortSendsNothing) {
  // The manager without any driver: no output port at all.
  midi::release();
  file_services().path_sysnameinpath = +[](const char*) -> int16_t { return 0; };
  file_services().locatefile_extended =
      +[](char*, int16_t*, uint32_t*, const uint32_t*, int16_t) -> int16_t { return 1; };
  sysmidi_init();
  file_services() = saved_files_;
  console_.clear();
  EXPECT_EQ(sysmidi_outchans(), 0);
  for (const char* cls : {"noteout", "ctlout", "pgmout", "bendout", "midiout"}) {
    object* o = box(cls, "5");
    ASSERT_NE(o, nullptr) << cls;
    send(o, "60");
    if (inlet_count(o) > 1) send_inlet(o, 1, "3");
    send(o, "61");
  }
  EXPECT_EQ(sent(), std::vector<Packet>{});
  EXPECT_EQ(rows(console_), std::vector<std::string>{});
  // Boxes made while there was no output port have channel 1 when ports come: their status
  // bytes carry channel nibble 0 and they find the port at offset 0.
  object* note = box("noteout");
  object* pgm = box("pgmout", "9");
  object* driver =
      static_cast<object*>(object_new_typed(gensym("box"), gensym("loopback"), 0, nullptr));
  ASSERT_NE(driver, nullptr);
  object_method(driver, gensym("mididriverinfo"));
  sysmidi_adddriver(sysmidi_getinstance(), gensym("loopback"), driver);
  ASSERT_GT(sysmidi_outchans(), 0);
  send(note, "60");
  send(pgm, "3");
  EXPECT_EQ(sent(), packets({{"loop in", {0x90, 60, 0}}, {"loop in", {0xC0, 2}}}));
}

// ---- raw ----

TEST_F(MidiPortsTest, MidiinHearsPacketsAsTheyCame) {
  object* raw = box("midiin");
  object* rt = box("rtin");
  hear(raw, "raw");
  hear(rt, "rt");
  feed(loop_in_, {0x90, 60, 100});
  feed(loop_in_, {60, 64});
  EXPECT_EQ(of("raw"), (std::vector<std::string>{"raw0: int 144", "raw0: int 60", "raw0: int 100",
                                                 "raw0: int 60", "raw0: int 64"}));
  take();
  // A clock byte goes to rtin alone.
  feed(loop_in_, {248});
  EXPECT_EQ(take(), std::vector<std::string>{"rt0: int 248"});
  // "enable 0" stops output.
  send(raw, "enable 0");
  feed(loop_in_, {0x90, 1, 1});
  EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(MidiPortsTest, SysexInThreePacketsIsThreeDeliveries) {
  object* sx = box("sysexin");
  object* raw = box("midiin");
  hear(sx, "sx");
  hear(raw, "raw");
  // Each packet is one delivery to both, as it came.
  const std::vector<Bytes> parts = {{240, 1, 2}, {3, 4}, {5, 247}};
  for (const Bytes& part : parts) {
    SCOPED_TRACE(int(part[0]));
    feed(loop_in_, part);
    std::vector<std::string> sx_want, raw_want;
    for (uint8_t b : part) {
      sx_want.push_back("sx0: int " + std::to_string(int(b)));
      raw_want.push_back("raw0: int " + std::to_string(int(b)));
    }
    EXPECT_EQ(of("sx"), sx_want);
    EXPECT_EQ(of("raw"), raw_want);
    take();
  }
  // After the 247 the sysex hub hears nothing more.
  feed(loop_in_, {0x90, 60, 1});
  EXPECT_EQ(of("sx"), std::vector<std::string>{});
}

TEST_F(MidiPortsTest, MidiinNumberChoosesThePortByOffset) {
  pair("b", 16, 2);
  object* one = box("midiin", "1");
  object* b = box("midiin", "b");
  object* none = box("midiin", "5");
  hear(one, "one");
  hear(b, "bb");
  hear(none, "none");
  feed(loop_in_, {0xC0, 1});
  EXPECT_EQ(take(), std::vector<std::string>{});
  feed(in_port("b"), {0xC0, 2});
  EXPECT_EQ(of("one"), (std::vector<std::string>{"one0: int 192", "one0: int 2"}));
  EXPECT_EQ(of("bb"), (std::vector<std::string>{"bb0: int 192", "bb0: int 2"}));
  EXPECT_EQ(of("none"), std::vector<std::string>{});
}

TEST_F(MidiPortsTest, MidioutSendsLongsAsBytes) {
  object* out = box("midiout");
  send(out, "144 60.5 64");
  send(out, "200");
  send(out, "2.9");
  EXPECT_EQ(sent(), packets({{"loop in", {144}}, {"loop in", {64}}, {"loop in", {200}},
                             {"loop in", {2}}}));
  pair("b", 16, 2);
  object* b = box("midiout", "b");
  send(b, "1 2");
  EXPECT_EQ(sent(), packets({{"b", {1}}, {"b", {2}}}));
}

TEST_F(MidiPortsTest, InfoListsThePorts) {
  pair("b", 16, 2);
  object* out = box("midiout");
  console_.clear();
  send(out, "info");
  std::vector<std::string> texts = console_.texts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0], "input ports");
  EXPECT_EQ(texts[1].find(" 1 -- loop in (loopback) a"), 0u) << texts[1];
  EXPECT_EQ(texts[2].find(" 2 -- b (loopback) b"), 0u) << texts[2];
  EXPECT_EQ(texts[3], "output ports");
  EXPECT_EQ(texts[4].find(" 1 -- loop out (loopback) a"), 0u) << texts[4];
  EXPECT_EQ(texts[5].find(" 2 -- b (loopback) b"), 0u) << texts[5];
}

}  // namespace
}  // namespace zub::test
