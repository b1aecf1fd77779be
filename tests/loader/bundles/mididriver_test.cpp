// The MIDI manager with real driver bundles: a "mididrivers" folder holding only the loop-back
// driver, loaded through the plug-in loader, its ports listed, looped, made on request and
// their settings carried over a restart by the driver's preferences file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"
#include "kernel/midi/midimanager.h"
#include "tests/loader/bundles/bundle_fixture.h"
#include "tests/support/path_guards.h"
#include "tests/support/sched_time.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// One call of the input hook. The bytes are copied out so that a test can compare them after the
// poll has returned.
struct Heard {
  sysmidi_port* port;
  int32_t kind;
  int32_t channel;
  std::vector<uint8_t> bytes;
};
std::vector<Heard> g_heard;

// Takes the place of the stdin_sendinput service. Kind and channel come from the parser state, and
// the bytes hold the data without the status byte: 0x90 60 100 is recorded as kind 1, channel 0,
// bytes {60, 100}.
void record_channel(object*, void* state, sysmidi_port* port, uint8_t* bytes, int32_t length) {
  auto* s = static_cast<sysmidi_parserstate*>(state);
  g_heard.push_back({port, s->kind, s->channel, std::vector<uint8_t>(bytes, bytes + length)});
}

// The folder id that drivers_folder answers, whatever name it is asked for. It is 0 until
// drivers() runs and again after TearDown, so one test's folder does not reach the next.
int16_t g_drivers_folder = 0;
int16_t drivers_folder(const char*) { return g_drivers_folder; }

class MidiDriverTest : public BundleTest {
 protected:
  void SetUp() override {
    BundleTest::SetUp();
    // The whole table is saved before install_hooks and the recorder touch it, so TearDown can put
    // back the state from before both.
    saved_builtin_ = builtin_services();
    midi::install_hooks();
    // Set after install_hooks, so that nothing that call fills in can replace the recorder.
    builtin_services().stdin_sendinput = &record_channel;
    saved_sysname_ = file_services().path_sysnameinpath;
    file_services().path_sysnameinpath = &drivers_folder;
    // Sends the preferences into the test's own folder, so a run neither reads nor changes the
    // user's real settings. The restart test reads its file back from there.
    config_.emplace("XDG_CONFIG_HOME", paths_.path("config"));
    g_heard.clear();
  }
  void TearDown() override {
    // Comes first, while the hooks, the driver folder and the preferences folder are still the
    // test's own. Restoring them earlier would let the shutdown run against the real ones.
    midi::release();
    config_.reset();
    file_services().path_sysnameinpath = saved_sysname_;
    builtin_services() = saved_builtin_;
    g_drivers_folder = 0;
    BundleTest::TearDown();
  }

  // The "mididrivers" folder, with the loop-back bundle when asked.
  void drivers(bool loopback) {
    std::string folder = paths_.mkdir("mididrivers");
    if (loopback) make_bundle("loopback.zbo", ZUB_LOOPBACK_DRIVER, "", "", "mididrivers");
    // Has to be set before sysmidi_init, which looks for its bundles through this id. With false
    // the folder exists but is empty, and a test may still put a bundle of its own into it.
    g_drivers_folder = folder_id(folder);
  }

  // Rows of kind 1 get the prefix "err ", so a single comparison checks the text, the order and
  // the kind of the rows.
  std::vector<std::string> posts() const {
    std::vector<std::string> out;
    for (const ConsoleRow& r : console_.rows()) out.push_back((r.kind == 1 ? "err " : "") + r.text);
    return out;
  }

  void send(const std::string& selector, std::vector<atom> args) {
    typedmess(sysmidi_getinstance(), gensym(selector.c_str()), long(args.size()), args.data());
  }

  BuiltinServices saved_builtin_;
  int16_t (*saved_sysname_)(const char*) = nullptr;
  // Optional so that it can be built in SetUp, once paths_ is ready, and destroyed in TearDown
  // before the base class tears down.
  std::optional<EnvVar> config_;
};

atom S(const char* s) { return sym_atom(gensym(s)); }
atom L(long v) { return long_atom(int32_t(v)); }

TEST_F(MidiDriverTest, LoopbackPortsAfterAutosetup) {
  drivers(true);
  sysmidi_init();
  ASSERT_EQ(sysmidi_hasdriver(), 1);
  send("autosetup", {});
  // Drops what the start-up and autosetup posted, leaving the listing alone to compare. Inputs and
  // outputs are lettered apart, so the first of each shows the letter a.
  console_.clear();
  sysmidi_listinfo();
  EXPECT_EQ(posts(), (std::vector<std::string>{"input ports", " 1 -- loop in (loopback) a 0 1 0",
                                               "output ports",
                                               " 1 -- loop out (loopback) a 0 2 0"}));
}

TEST_F(MidiDriverTest, EmptyFolderReportsOnce) {
  drivers(false);
  console_.clear();
  sysmidi_init();
  // The whole list is compared, so a second error row would fail the test as well.
  EXPECT_EQ(posts(), std::vector<std::string>{"err No midi driver folder or default driver"});
  EXPECT_EQ(sysmidi_hasdriver(), 0);
  EXPECT_EQ(sysmidi_numinports(), 0);
}

TEST_F(MidiDriverTest, SentBytesComeBackThroughThePoll) {
  drivers(true);
  sysmidi_init();
  SchedTime t;
  sysmidi_port* in = sysmidi_nametoport(gensym("loop in"), 1);
  sysmidi_port* out = sysmidi_nametoport(gensym("loop out"), 0);
  ASSERT_TRUE(in && out);

  sysmidi_sendbytes(out, 3, 0x90, 60, 100);
  // The packet is waiting before the poll runs. After the poll exactly one message has been heard,
  // and it names the input port, not the output that sent it.
  EXPECT_EQ(sysmidi_haspacket(), 1);
  t.poll_at(1);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].port, in);
  EXPECT_EQ(g_heard[0].kind, 1);
  EXPECT_EQ(g_heard[0].channel, 0);
  EXPECT_EQ(g_heard[0].bytes, (std::vector<uint8_t>{60, 100}));

  // The port's offset moves the channel into the second group of sixteen.
  send("portoffset", {S("innum"), S("loop in"), L(16)});
  // The low four bits of 0x9F give channel 15, and the offset of 16 makes it 15 + 16 = 31.
  sysmidi_sendbytes(out, 3, 0x9F, 61, 1);
  t.poll_at(2);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[1].channel, 31);

  // A disabled input drops what arrives.
  send("portenable", {S("loop in"), L(0)});
  sysmidi_sendbytes(out, 3, 0x90, 62, 1);
  // No packet is waiting even before the poll, so a disabled port's bytes are dropped on arrival.
  // The count below stays at 2.
  EXPECT_EQ(sysmidi_haspacket(), 0);
  t.poll_at(3);
  EXPECT_EQ(g_heard.size(), 2u);
}

TEST_F(MidiDriverTest, PortsMadeAndDeletedThroughTheDriver) {
  drivers(true);
  sysmidi_init();
  // The driver's name is matched without regard to case: LOOPBACK finds the driver called
  // loopback.
  send("createinport", {S("foo"), S("LOOPBACK")});
  sysmidi_port* foo = sysmidi_nametoport(gensym("foo"), 1);
  ASSERT_TRUE(foo);
  EXPECT_EQ(reinterpret_cast<sysmidi_driver*>(foo->driver)->name, gensym("loopback"));
  EXPECT_EQ(foo->usercreated, 1);

  console_.clear();
  send("createinport", {S("foo"), S("loopback")});
  send("createinport", {S("bar"), S("nodriver")});
  send("createinport", {L(3)});
  send("createoutport", {});
  // This port came from the driver itself and not from a createinport message, so it is refused,
  // while foo can be deleted further down.
  send("deleteinport", {S("loop in")});
  send("deleteoutport", {S("nothere")});
  EXPECT_EQ(posts(), (std::vector<std::string>{
                         "err sysmidi: createinport: port foo already exists",
                         "err sysmidi: createinport: no driver nodriver",
                         "err sysmidi: createinport: bad arguments",
                         "err sysmidi: createoutport: missing arguments",
                         "err sysmidi: deleteinport: port loop in cannot be deleted",
                         "err sysmidi: deleteoutport: no port nothere"}));

  send("deleteinport", {S("foo")});
  EXPECT_EQ(sysmidi_nametoport(gensym("foo"), 1), nullptr);
  // Only "loop in" is left, which also shows that none of the refused requests made a port.
  EXPECT_EQ(sysmidi_numinports(), 1);
}

TEST_F(MidiDriverTest, ParsePortByNameLetterOrFirst) {
  drivers(true);
  sysmidi_init();
  send("createinport", {S("second"), S("loopback")});
  // Sent after the second port is made, so that both inputs have letters, a and b.
  send("autosetup", {});
  // A full name, two letters, and two arguments that match nothing. Letters are case-sensitive:
  // "b" finds the second port with abbreviation 2, while "B" falls back to the first input and
  // reports 0 for both results.
  struct Case {
    const char* arg;
    const char* port;
    long abbrev, named;
  } cases[] = {
      {"second", "second", 2, 1},
      {"b", "second", 2, 1},
      {"a", "loop in", 1, 1},
      {"B", "loop in", 0, 0},
      {"z", "loop in", 0, 0},
  };
  for (const Case& c : cases) {
    // No row expects -1, so a result that is left unwritten shows up as a failure.
    long abbrev = -1, named = -1;
    long id = sysmidi_parseport(gensym(c.arg), 1, &abbrev, &named);
    EXPECT_EQ(id, sysmidi_nametoport(gensym(c.port), 1)->id) << c.arg;
    EXPECT_EQ(abbrev, c.abbrev) << c.arg;
    EXPECT_EQ(named, c.named) << c.arg;
  }
  long a = 0, n = 0;
  EXPECT_EQ(sysmidi_parseport(gensym("x"), 0, &a, &n), sysmidi_nametoport(gensym("loop out"), 0)->id);
}

TEST_F(MidiDriverTest, SettingsSurviveARestart) {
  drivers(true);
  sysmidi_init();
  // Semicolon and comma separate messages in text, so these names come back whole only if the
  // preferences file protects them.
  send("createinport", {S("a;b"), S("loopback")});
  send("createoutport", {S("x, y"), S("loopback")});
  send("portabbrev", {S("innum"), S("a;b"), L(3)});
  send("portoffset", {S("innum"), S("a;b"), L(32)});
  send("portenable", {S("a;b"), L(0)});
  send("portabbrev", {S("outnum"), S("loop out"), L(5)});
  send("portoffset", {S("outnum"), S("loop out"), L(48)});
  // The third argument of 1 makes the message reach the output port; the shorter form above goes
  // to an input.
  send("portenable", {S("loop out"), L(0), L(1)});
  sysmidi_stop();
  // Stop and release play the part of a quit. The next sysmidi_init starts afresh and can know the
  // settings only from the file.
  midi::release();

  console_.clear();
  sysmidi_init();
  // The file's first line is for the program object, which these tests do not make.
  EXPECT_EQ(posts(), std::vector<std::string>{"err zub: no such object"});
  const std::string text = paths_.read("config/Brandel/Zub 7/midi@loopback.txt");
  EXPECT_NE(text.find("zub midi driverselect"), std::string::npos) << text;
  sysmidi_port* ab = sysmidi_nametoport(gensym("a;b"), 1);
  ASSERT_TRUE(ab);
  EXPECT_EQ(ab->abbrev, 3);
  EXPECT_EQ(ab->offset, 32);
  EXPECT_EQ(ab->enabled, 0);
  EXPECT_EQ(ab->usercreated, 1);
  ASSERT_TRUE(sysmidi_nametoport(gensym("x, y"), 0));
  // If the semicolon had split "a;b" on reading, a port named "b" could have come out of the
  // remainder.
  EXPECT_EQ(sysmidi_nametoport(gensym("b"), 1), nullptr);
  // The driver makes this port again by itself at each start, so the file has to put the saved
  // values onto an existing port.
  sysmidi_port* out = sysmidi_nametoport(gensym("loop out"), 0);
  EXPECT_EQ(out->abbrev, 5);
  EXPECT_EQ(out->offset, 48);
  EXPECT_EQ(out->enabled, 0);
  // The driver's own port and the one made on request; a third would mean that a port had been
  // restored twice.
  EXPECT_EQ(sysmidi_numinports(), 2);
  EXPECT_EQ(sysmidi_numoutports(), 2);
}

#ifdef ZUB_ALSA_DRIVER
}  // namespace
}  // namespace zub::test

#include <alsa/asoundlib.h>
#include <poll.h>

namespace zub::test {
namespace {

// The namespaces are closed and reopened above because the ALSA header has to be included at
// global scope.
TEST_F(MidiDriverTest, AlsaWithoutASequencerIsFreedSilently) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "a sequencer device exists";
  drivers(true);
  make_bundle("alsa.zbo", ZUB_ALSA_DRIVER, "", "", "mididrivers");
  console_.clear();
  sysmidi_init();
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(sysmidi_numinports(), 1);  // the loop-back driver's alone
  EXPECT_EQ(sysmidi_nametoport(gensym("loop in"), 1)->driver != nullptr, true);
}

TEST_F(MidiDriverTest, AlsaNoteReachesAnotherClient) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no sequencer device";
  snd_seq_t* peer = nullptr;
  ASSERT_GE(snd_seq_open(&peer, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
  snd_seq_set_client_name(peer, "zubtestpeer");
  // The peer's port must exist before sysmidi_init, since the test looks it up by name directly
  // afterwards.
  const int port = snd_seq_create_simple_port(peer, "zubtestpeer in",
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  ASSERT_GE(port, 0);
  // Leaves the loop-back driver out, so the port found below can only come from the ALSA driver.
  drivers(false);
  make_bundle("alsa.zbo", ZUB_ALSA_DRIVER, "", "", "mididrivers");
  sysmidi_init();
  sysmidi_port* out = sysmidi_nametoport(gensym("zubtestpeer in"), 0);
  ASSERT_NE(out, nullptr);
  sysmidi_sendbytes(out, 3, 0x90, 60, 100);
  pollfd fd;
  snd_seq_poll_descriptors(peer, &fd, 1, POLLIN);
  // The peer was opened in blocking mode, so reading without this wait of at most two seconds
  // would hang the test if the note never came.
  ASSERT_GT(poll(&fd, 1, 2000), 0);
  snd_seq_event_t* ev = nullptr;
  ASSERT_GE(snd_seq_event_input(peer, &ev), 0);
  EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
  EXPECT_EQ(ev->data.note.note, 60);
  EXPECT_EQ(ev->data.note.velocity, 100);
  // Released while the peer's port still exists. TearDown releases once more, so the call has to
  // bear being repeated.
  midi::release();
  snd_seq_close(peer);
}
#endif

}  // namespace
}  // namespace zub::test
