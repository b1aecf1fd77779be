// The MIDI manager without driver bundles: the packet ring's wrap and drop rules, ports that
// leave while records still name them, look-ups, menus and the manager's messages, with a
// driver double made in the test.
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
#include "kernel/system/sysmem.h"
#include "kernel/midi/midimanager.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/manual_pump.h"

namespace zub::test {
namespace {

// A driver double: its ports are made by the test; it records what the manager asks of it.
struct fakedriver {
  // make_fake hands out &x->d.ob as the object, and the class's methods receive that same object
  // as a fakedriver, so the driver record has to come first.
  sysmidi_driver d;
};
// Null until the first make_fake, then kept for the rest of the run, so that two doubles in one
// test share one class.
zubclass* g_fake = nullptr;
// One text line per call, from whichever double was asked. It outlives the fixture, so SetUp and
// the tests clear it before they compare the whole log.
std::vector<std::string> g_asked;

// All three byte values are logged whatever the count says, so a test sees exactly what was
// passed: 0x90 shows up as 144.
void fake_send(sysmidi_driver*, sysmidi_port* port, long count, long b0, long b1, long b2) {
  g_asked.push_back("send " + std::string(port->name->name) + " " + std::to_string(count) + " " +
                    std::to_string(b0) + " " + std::to_string(b1) + " " + std::to_string(b2));
}
// The number logged is the port's state before the change: switching an enabled port off is heard
// as 1.
void* fake_portenable(fakedriver*, sysmidi_port* port, long old) {
  g_asked.push_back("portenable " + std::string(port->name->name) + " " + std::to_string(old));
  return nullptr;
}
void* fake_openports(fakedriver*) {
  g_asked.push_back("openports");
  return nullptr;
}
// The arguments are printed as a list message, hence the word "list" after the selector in the
// expected lines, as in "custom list 1 2".
void* fake_custom(fakedriver*, symbol* s, long argc, atom* argv) {
  g_asked.push_back(std::string(s->name) + " " + message_text(gensym("list"), argc, argv));
  return nullptr;
}

// Unlike the other methods this one puts the driver's name first, because its test has two doubles
// and must tell which one was chosen.
void* fake_createinport(fakedriver* x, symbol* s, long argc, atom* argv) {
  g_asked.push_back(std::string(x->d.name->name) + " " + s->name + " " +
                    message_text(gensym("list"), argc, argv));
  return nullptr;
}

object* make_fake(const char* name) {
  // The class is built and registered once; later calls only allocate another instance of it.
  if (!g_fake) {
    g_fake = class_new("midifake", nullptr, nullptr, long(sizeof(fakedriver)), nullptr, 0);
    class_addmethod(g_fake, to_method(&fake_createinport), "createinport", ATYPE_GIMME, 0);
    add_direct<&fake_portenable>(g_fake, "portenable");
    add_direct<&fake_openports>(g_fake, "openports");
    class_addmethod(g_fake, to_method(&fake_custom), "custom", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), g_fake);
  }
  // The class has no constructor and the object is allocated directly, so the fields the tests
  // depend on are filled in by hand below.
  auto* x = static_cast<fakedriver*>(object_alloc(g_fake));
  x->d.name = gensym(name);
  x->d.enabled = 1;
  x->d.send = &fake_send;
  return &x->d.ob;
}

int16_t no_folder(const char*) { return 0; }
int16_t midimanager_nothing_found(char*, int16_t*, uint32_t*, const uint32_t*, int16_t) { return 1; }

// Each test starts with a fresh manager that has one driver, "fake", one input port and one output
// port. Both ports are the first of their direction, so they answer to index 0, and an input port
// added by a test gets index 1.
class MidiManagerTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // A copy by value: the next two lines overwrite entries in the shared table, and TearDown puts
    // the whole table back.
    saved_files_ = file_services();
    file_services().path_sysnameinpath = &no_folder;
    file_services().locatefile_extended = &midimanager_nothing_found;
    // Has to follow the two replacements above, so that the manager starts with the stubs in
    // place.
    sysmidi_init();
    driver_ = make_fake("fake");
    sysmidi_adddriver(sysmidi_getinstance(), gensym("fake"), driver_);
    in_ = port("in one", 1);
    out_ = port("out one", 0);
    // Drops whatever the set-up itself printed or asked of the driver, so tests can compare the
    // complete console and log rather than search them.
    console_.clear();
    g_asked.clear();
  }
  void TearDown() override {
    // The manager goes first, while the stubbed file services it was started with are still in
    // place.
    midi::release();
    file_services() = saved_files_;
    ObjectsTest::TearDown();
  }

  // The input argument is 1 for an input port and 0 for an output port. Passing 0 as flags makes a
  // port that is not enabled, as the menu test needs.
  sysmidi_port* port(const char* name, long input, uint8_t flags = SYSMIDI_PORT_ENABLED) {
    return sysmidi_createport(sysmidi_uniqueid(), 0, gensym(name), driver_, input, flags);
  }

  // Holds its own copy of the bytes, since the pointer sysmidi_rcvpacket gives is reused from one
  // call to the next. The port is only a pointer and is not kept alive by this.
  struct Packet {
    sysmidi_port* port;
    std::vector<uint8_t> bytes;
    double time;
  };
  // Reads until sysmidi_rcvpacket returns something other than 0, which it does when nothing is
  // waiting, so the result is in reading order and the ring is left empty.
  std::vector<Packet> drain() {
    std::vector<Packet> out;
    sysmidi_port* p = nullptr;
    uint8_t* b = nullptr;
    double t = 0;
    long n = 0;
    while (sysmidi_rcvpacket(&p, &b, &t, &n) == 0) out.push_back({p, {b, b + n}, t});
    return out;
  }

  FileServices saved_files_;
  object* driver_ = nullptr;
  sysmidi_port* in_ = nullptr;
  sysmidi_port* out_ = nullptr;
};

// Byte i is seed + 7i modulo 256, so seed 3 gives 3, 10, 17 and so on. As 7 is odd, no value
// repeats within 256 bytes, and a record that is shifted or cut short shows up in a comparison.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

TEST_F(MidiManagerTest, RecordNearTheLimitEndsInTheSlackAndTheNextStartsAtZero) {
  // Ten bytes are left before the limit, fewer than the head, stamp and three data bytes need
  // together, so the record has to run over it.
  midi::ring_set_positions(midi::kRingCapacity - 10);
  const std::vector<uint8_t> a = {0x90, 60, 100}, b = {0x80, 60, 0};
  sysmidi_enqbigpacket(in_, a.data(), 5.0, 3, 0);
  // The record was written in one piece past the limit, and only then did the position go back to
  // 0. Nothing is split across the wrap.
  EXPECT_EQ(midi::ring_counters().write_position, 0);
  sysmidi_enqbigpacket(in_, b.data(), 6.0, 3, 0);
  // The second record begins at 0 and takes a head, a time stamp and its three bytes, with no gap
  // in front of it.
  EXPECT_EQ(midi::ring_counters().write_position, midi::kRecordHead + midi::kStampSize + 3);
  // The reader has to make the same jump to 0 after the first record, or it would miss the second.
  std::vector<Packet> got = drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, a);
  EXPECT_EQ(got[0].time, 5.0);
  EXPECT_EQ(got[1].bytes, b);
  EXPECT_EQ(got[1].time, 6.0);
  EXPECT_EQ(got[1].port, in_);
  EXPECT_EQ(sysmidi_haspacket(), 0);
}

TEST_F(MidiManagerTest, LargeSysexIsStoredWholeOrDroppedAndReportedOnce) {
  const std::vector<uint8_t> big = pattern(10 * 1024, 3);
  sysmidi_enqbigpacket(in_, big.data(), 0, long(big.size()), 1);
  std::vector<Packet> got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, big);

  // Too close to the limit to end inside the slack: dropped, counted, one console line.
  midi::ring_set_positions(midi::kRingCapacity - 1000);
  // These 10240 bytes would start 1000 before the limit and so run at least 9240 bytes past it,
  // more than the slack holds.
  sysmidi_enqbigpacket(in_, big.data(), 0, long(big.size()), 1);
  sysmidi_enqbigpacket(in_, big.data(), 0, long(big.size()), 1);
  // Each lost packet is counted, but the console line below appears once for both, so a flood of
  // input does not flood the console.
  EXPECT_EQ(midi::ring_counters().dropped, 2);
  EXPECT_EQ(sysmidi_haspacket(), 0);
  EXPECT_EQ(rows(console_),
            std::vector<std::string>{
                "err  | sysmidi: MIDI input is arriving faster than it is read: packets are dropped"});

  // Bad counts enter nothing.
  sysmidi_enqbigpacket(in_, big.data(), 0, -1, 1);
  // A positive count with no data is refused just as a negative count is, and neither leaves a
  // record behind.
  sysmidi_enqbigpacket(in_, nullptr, 0, 3, 1);
  EXPECT_EQ(sysmidi_haspacket(), 0);
}

// Nothing is read while 400 packets of 1000 bytes go in, so the writer must come up against
// records that are still unread.
TEST_F(MidiManagerTest, FullRingDropsRatherThanOvertakingUnreadRecords) {
  std::vector<std::vector<uint8_t>> sent;
  int64_t before = midi::ring_counters().accepted;
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> part = pattern(1000, uint8_t(i));
    sysmidi_enqbigpacket(in_, part.data(), 0, 1000, 1);
    // The call's result is not used here; a rise in the accepted count is what tells that this
    // packet went in, and only those are expected back.
    if (midi::ring_counters().accepted > before) sent.push_back(part);
    before = midi::ring_counters().accepted;
  }
  // Shows that the ring really did fill up. Without a drop the comparison below would say nothing
  // about a full ring.
  EXPECT_GT(midi::ring_counters().dropped, 0);
  std::vector<Packet> got = drain();
  // The sizes must agree before the loop indexes both vectors.
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, sent[i]) << i;
}

TEST_F(MidiManagerTest, HandedOutBytesSurviveTheWriterComingRound) {
  const std::vector<uint8_t> a = {0x90, 1, 2};
  sysmidi_enqbigpacket(in_, a.data(), 0, 3, 1);
  sysmidi_port* p = nullptr;
  uint8_t* bytes = nullptr;
  double t = 0;
  long n = 0;
  // From here on, bytes points at what the reader handed out, and it has to stay valid until the
  // next sysmidi_rcvpacket, however much is written in between.
  ASSERT_EQ(sysmidi_rcvpacket(&p, &bytes, &t, &n), 0);
  // The writer fills the ring behind the reader, wraps and writes over where `a` lay.
  const std::vector<uint8_t> fill = pattern(1000, 9);
  const uint8_t x = 0xF8;
  // The position returns to 0 only at the wrap, so this runs until the writer has gone once round.
  // It was left above 0 by the first packet, so the loop does start.
  while (midi::ring_counters().write_position != 0) {
    const int64_t before = midi::ring_counters().accepted;
    sysmidi_enqbigpacket(in_, fill.data(), 0, 1000, 1);
    // Near the limit a large record no longer ends inside the slack: small ones carry on.
    if (midi::ring_counters().accepted == before) sysmidi_enqbigpacket(in_, &x, 0, 1, 1);
  }
  sysmidi_enqbigpacket(in_, &x, 0, 1, 1);
  sysmidi_enqbigpacket(in_, &x, 0, 1, 1);
  // If the pointer led into the ring itself, the new records at its start would now show through
  // here.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), a);
}

std::vector<std::pair<std::string, sysmidi_port*>> g_gone;
// Installed as the port_deleted hook; it notes the message name and the port in call order.
void record_gone(symbol* message, sysmidi_port* port) { g_gone.emplace_back(message->name, port); }

TEST_F(MidiManagerTest, DeletedPortOutlivesTheRecordsThatNameIt) {
  // The hooks are shared by the whole process, so the old set is kept and put back as soon as the
  // deletion is done.
  midi::Hooks saved = midi::hooks();
  midi::hooks().port_deleted = &record_gone;
  g_gone.clear();
  sysmidi_port* gone = port("gone", 1);
  // Taken before the deletion, to compare with what is read through the pointer afterwards.
  const long id = gone->id;
  const uint8_t note[3] = {0x90, 1, 1};
  sysmidi_enqbigpacket(gone, note, 0, 3, 1);
  // Deletion has two steps: a port is marked first, and sysmidi_deletemarked then removes the
  // ports that carry the mark.
  gone->marked = 1;
  sysmidi_deletemarked(1);
  midi::hooks() = saved;
  // The port is gone from look-ups at once, although a packet that names it is still queued.
  EXPECT_EQ(sysmidi_nametoport(gensym("gone"), 1), nullptr);
  // The hook has already run, before the queued packet is read: the announcement does not wait for
  // the memory to be released.
  ASSERT_EQ(g_gone.size(), 1u);
  EXPECT_EQ(g_gone[0], std::make_pair(std::string("inportdeleted"), gone));
  sysmidi_port* p = nullptr;
  uint8_t* b = nullptr;
  double t = 0;
  long n = 0;
  ASSERT_EQ(sysmidi_rcvpacket(&p, &b, &t, &n), 0);
  EXPECT_EQ(p, gone);
  EXPECT_EQ(p->id, id);  // still alive while the packet is handled (ASan)
  // The port is kept only for the packet being handled, so p must not be used after this call.
  EXPECT_EQ(sysmidi_rcvpacket(&p, &b, &t, &n), -1);
}

// The reader moves a run of records out of the ring at once: those not yet handed out must
// still count as waiting (the timer thread sleeps otherwise), keep their order ahead of later
// records, and keep a port deleted meanwhile alive until its record has been handled.
TEST_F(MidiManagerTest, RecordsMovedToTheReaderStillWaitInOrder) {
  midi::Hooks saved = midi::hooks();
  midi::hooks().port_deleted = &record_gone;
  sysmidi_port* gone = port("gone", 1);
  const uint8_t a[3] = {0x90, 1, 1}, b[3] = {0x90, 2, 2}, c[3] = {0x90, 3, 3}, d[2] = {0xC0, 4};
  // The port to be deleted owns the middle record, so it is neither the first handed out nor the
  // last one held.
  sysmidi_enqbigpacket(in_, a, 1.0, 3, 0);
  sysmidi_enqbigpacket(gone, b, 2.0, 3, 0);
  sysmidi_enqbigpacket(in_, c, 3.0, 3, 0);
  gone->marked = 1;
  sysmidi_deletemarked(1);
  midi::hooks() = saved;
  sysmidi_port* p = nullptr;
  uint8_t* bytes = nullptr;
  double t = 0;
  long n = 0;
  ASSERT_EQ(sysmidi_rcvpacket(&p, &bytes, &t, &n), 0);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), std::vector<uint8_t>(a, a + 3));
  // Only the first record has been handed out, yet the ring is already empty: the other two are
  // now held on the reader's side.
  EXPECT_EQ(midi::ring_counters().read_position, midi::ring_counters().write_position);
  // Comparing the ring positions alone would answer 0 here and leave two records unhandled.
  EXPECT_EQ(sysmidi_haspacket(), 1);
  // This one enters the ring while older records are still held by the reader, so it must come out
  // after both of them.
  sysmidi_enqbigpacket(in_, d, 4.0, 2, 0);
  ASSERT_EQ(sysmidi_rcvpacket(&p, &bytes, &t, &n), 0);
  EXPECT_EQ(p, gone);
  EXPECT_EQ(p->name, gensym("gone"));  // still alive while the packet is handled (ASan)
  EXPECT_EQ(t, 2.0);
  std::vector<Packet> rest = drain();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].bytes, std::vector<uint8_t>(c, c + 3));
  EXPECT_EQ(rest[1].bytes, std::vector<uint8_t>(d, d + 2));
  EXPECT_EQ(rest[1].time, 4.0);
  EXPECT_EQ(sysmidi_haspacket(), 0);
}

TEST_F(MidiManagerTest, LookupsSkipMarkedPortsWhereTheyShould) {
  sysmidi_port* two = port("in two", 1);
  sysmidi_port* three = port("in three", 1);
  // The input ports now stand in the order "in one", "in two", "in three", with the middle one
  // marked.
  two->marked = 1;
  two->data1 = 77;
  three->abbrev = 3;
  three->offset = 32;
  // With the marked port passed over, "in three" moves up from index 2 to index 1, and
  // sysmidi_porttoindex below counts the same way.
  EXPECT_EQ(sysmidi_indextoport(1, 1), three);
  EXPECT_EQ(sysmidi_porttoindex(three, 1), 1);
  EXPECT_EQ(sysmidi_porttoindex(two, 1), -1);
  EXPECT_EQ(sysmidi_indextoname(1, 1), gensym("in two"));  // marked ports count here
  EXPECT_EQ(sysmidi_nametoport(gensym("in two"), 1), two);
  // This look-up takes part of a name and respects case: "thr" finds "in three", "Thr" does not.
  // Unlike the exact look-up above it passes over marked ports.
  EXPECT_EQ(sysmidi_nametoport_flags(gensym("two"), 1, 1), nullptr);
  EXPECT_EQ(sysmidi_nametoport_flags(gensym("thr"), 1, 1), three);
  EXPECT_EQ(sysmidi_nametoport_flags(gensym("Thr"), 1, 1), nullptr);
  EXPECT_EQ(sysmidi_data1toport(77, 1), two);
  EXPECT_EQ(sysmidi_abbrevtoport(3, 1), three);
  EXPECT_EQ(sysmidi_offsettoport(32, 1), three);
  EXPECT_EQ(sysmidi_idtooffset(three->id, 1), 32);
  // An unknown id gives 0, which is also a valid offset, so the caller cannot tell the two apart.
  EXPECT_EQ(sysmidi_idtooffset(9999, 1), 0);
  EXPECT_EQ(sysmidi_inchans(), 48);
  EXPECT_EQ(sysmidi_outchans(), 16);
  EXPECT_EQ(sysmidi_idtoport(out_->id, 0), out_);
  // Ids are looked up within one direction, so an output port's id finds nothing among the inputs.
  EXPECT_EQ(sysmidi_idtoport(out_->id, 1), nullptr);
}

TEST_F(MidiManagerTest, WithoutAManagerQueriesAnswerDefaults) {
  midi::release();
  EXPECT_EQ(sysmidi_numinports(), 1);
  EXPECT_EQ(sysmidi_inchans(), 16);
  EXPECT_EQ(sysmidi_haspacket(), 0);
  // Filled with 5 so that the check below proves the call wrote a 0 and did not leave the variable
  // alone.
  long a = 5, n = 5;
  EXPECT_EQ(sysmidi_parseport(gensym("a"), 1, &a, &n), 0);
  EXPECT_EQ(a, 0);
  sysmidi_port* p = nullptr;
  // The null outputs are acceptable because the call returns -1 before it has anything to store.
  EXPECT_EQ(sysmidi_rcvpacket(&p, nullptr, nullptr, nullptr), -1);
  sysmidi_sendbytes(nullptr, 3, 1, 2, 3);
  sysmidi_init();  // the fixture's teardown releases it again
}

TEST_F(MidiManagerTest, MessagesReachPortsAndDrivers) {
  object* m = sysmidi_getinstance();
  port("in two", 1);
  // The first atom becomes the message name and the rest its arguments, so the text must begin
  // with a symbol.
  auto send = [&](const std::string& text) {
    std::vector<atom> a = parse(text);
    typedmess(m, atom_getsym(&a[0]), long(a.size() - 1), a.data() + 1);
  };
  // Numbers the ports by position: the second input gets abbreviation 2 and offset 16, one block
  // of 16 channels after the first.
  send("autosetup");
  EXPECT_EQ(sysmidi_nametoport(gensym("in two"), 1)->abbrev, 2);
  EXPECT_EQ(sysmidi_nametoport(gensym("in two"), 1)->offset, 16);
  // Here innum and outnum mean that the next number is a port index and the last one the new
  // value.
  send("abbrev innum 0 7");
  send("offset outnum 0 64");
  EXPECT_EQ(in_->abbrev, 7);
  EXPECT_EQ(out_->offset, 64);
  send("enable 1 0");
  send("outenable 0 0");
  send("enable 9 0");  // no such port: nothing
  // Both doubles report 1, the state before the change, and the index 9 that matches no port has
  // reached no driver.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"portenable in two 1", "portenable out one 1"}));
  g_asked.clear();

  sysmidi_sendbytes(out_, 3, 0x90, 60, 100);
  EXPECT_EQ(g_asked, std::vector<std::string>{"send out one 3 144 60 100"});
  g_asked.clear();

  // The word after "driver" is the message passed on. The log below shows openports once, ahead of
  // the first one, and not again for the second.
  send("driver custom 1 2");
  send("driver custom 3");
  send("driver nothing 1");
  send("driver 5");
  EXPECT_EQ(g_asked,
            (std::vector<std::string>{"openports", "custom list 1 2", "custom list 3"}));
  // The last two messages reach no method of the double, and between them they print a single
  // line.
  EXPECT_EQ(rows(console_), std::vector<std::string>{"err  | sysmidi_driver: bad message"});
}

TEST_F(MidiManagerTest, AlsaIsTheDefaultDriverAndAnswersToCoremidi) {
  object* alsa = make_fake("alsa");
  // Added after "fake", so being chosen when no driver is named comes from its name and not from
  // its place in the order.
  sysmidi_adddriver(sysmidi_getinstance(), gensym("alsa"), alsa);
  object* m = sysmidi_getinstance();
  for (const char* text : {"createinport p1", "createinport p2 coremidi", "createinport p3 ALSA",
                           "createinport p4 fake"}) {
    std::vector<atom> a = parse(text);
    typedmess(m, atom_getsym(&a[0]), long(a.size() - 1), a.data() + 1);
  }
  // The arguments arrive unchanged, driver name included. Case does not matter in choosing the
  // driver, since "ALSA" finds "alsa".
  EXPECT_EQ(g_asked, (std::vector<std::string>{"alsa createinport list p1",
                                               "alsa createinport list p2 coremidi",
                                               "alsa createinport list p3 ALSA",
                                               "fake createinport list p4 fake"}));
}

TEST_F(MidiManagerTest, PortInfoGoesToTheNamedReceiver) {
  object* m = sysmidi_getinstance();
  object* s = sink("info");
  // The receiver is found through the object bound to its symbol.
  gensym("portinforeceiver")->thing = s;
  // The quotes keep the name with its space together as one symbol, so the message has two
  // arguments.
  std::vector<atom> a = parse("\"in one\" portinforeceiver");
  typedmess(m, gensym("inportinfo"), 2, a.data());
  a = parse("nothere portinforeceiver");
  typedmess(m, gensym("outportinfo"), 2, a.data());
  // The symbol outlives the test, so the binding must not be left pointing at the sink.
  gensym("portinforeceiver")->thing = nullptr;
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0], "info: infolist in one fake " + std::to_string(in_->id) + " 0 0 1 0");
  // An unknown port is reported on the console only; the receiver has heard just the one list from
  // the first request.
  EXPECT_EQ(rows(console_), std::vector<std::string>{"err  | sysmidi: outportinfo: no port nothere"});
}

int32_t g_offered_checked = 0;
std::vector<std::string> g_offered;
int32_t g_choose = 0;
// Stands in for the popup menu. It records the items, with a null item (a separator) as "-", and
// returns the choice set in g_choose: items count from 1, and 0 means nothing was chosen.
int32_t choose(const char* const* items, int32_t count, int32_t checked, int32_t, int32_t) {
  g_offered.clear();
  for (int32_t i = 0; i < count; ++i) g_offered.push_back(items[i] ? items[i] : "-");
  g_offered_checked = checked;
  return g_choose;
}

TEST_F(MidiManagerTest, PortMenusShowVisiblePortsAndMapTheChoice) {
  sysmidi_port* two = port("in two", 1, 0);
  // Marked for deletion, so it must not be offered in either list below.
  port("hidden", 1)->marked = 1;
  midi::Hooks saved = midi::hooks();
  midi::hooks().popup = &choose;

  sysmidi_port* current = two;
  g_choose = 3;
  EXPECT_EQ(sysmidi_inputdialog(nullptr, 0, &current), 1);
  EXPECT_EQ(g_offered, (std::vector<std::string>{"All Devices by Channel", "-", "in one",
                                                 "in two (disabled)"}));
  // The tick counts from 1 and includes the separator, so "in two", the current port, is item 4.
  EXPECT_EQ(g_offered_checked, 4);
  EXPECT_EQ(current, in_);
  g_choose = 1;
  EXPECT_EQ(sysmidi_inputdialog(nullptr, 0, &current), 1);
  // "All Devices" is handed back as a null port with a result of 1, which sets it apart from a
  // cancelled menu, where the result is 0.
  EXPECT_EQ(current, nullptr);
  g_choose = 2;  // without the "All Devices" item, item 2 is the second port
  EXPECT_EQ(sysmidi_inputdialog(nullptr, 1, &current), 1);
  EXPECT_EQ(current, two);
  g_choose = 0;
  EXPECT_EQ(sysmidi_outputdialog(nullptr, 0, &current), 0);
  midi::hooks() = saved;

  long count = 0;
  symbol** items = nullptr;
  sysmidi_listportitems(0, in_, 1, &count, &items);
  // Guards the loop below, which indexes the array up to this count.
  ASSERT_EQ(count, 5);
  std::vector<std::string> names;
  for (long i = 0; i < count; ++i) names.push_back(items[i]->name);
  // The array belongs to the caller and is freed here. The names have been copied out by then.
  sysmem_freeptr(items);
  // The "!" marks the port passed in as the current one. Compared with the dialog's items there is
  // one more separator, at the front.
  EXPECT_EQ(names, (std::vector<std::string>{"-", "All Devices by Channel", "-", "!in one",
                                             "in two (disabled)"}));
}

}  // namespace
}  // namespace zub::test
