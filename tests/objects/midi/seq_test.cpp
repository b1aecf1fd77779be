// The sequencer: recording bytes with their times, playing them back by its clock at a tempo or
// by outside ticks, the text form and MIDI files it reads and writes, and its reports.
#include <cmath>
#include <string>
#include <vector>

#include "audio/jmidifile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/services.h"
#include "tests/objects/midi/midi_bytes.h"
#include "tests/objects/midi/midi_fixture.h"
#include "tests/support/dialog_double.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// Four-character file types, each character one byte of the number (0x4D is 'M'). The dialog test
// hands them over with the chosen name, and "saved" chosen with kMidi ends up on disk as
// saved.mid.
constexpr uint32_t kMidi = 0x4D696469;  // 'Midi'
constexpr uint32_t kText = 0x54455854;  // 'TEXT'

// Sends "read" of another file to the sequencer that plays into it when it hears the byte 144:
// the sequence is replaced while the step that plays it is under way.
struct rereader {
  // The object header comes first because the memory from object_alloc is used both as an object
  // and as a rereader.
  object ob;
  object* seq;
};
void* rereader_int(rereader* x, long n) {
  // Only the status byte 144 triggers the read. The data bytes, and the 192 that the new sequence
  // starts with, pass without another read.
  if (n == 144 && x->seq) {
    atom name = sym_atom(gensym("other.txt"));
    typedmess(x->seq, gensym("read"), 1, &name);
  }
  return nullptr;
}
zubclass* rereader_class() {
  // The class is built and registered once, on the first call; later calls return the same
  // pointer.
  static zubclass* c = [] {
    zubclass* k = class_new("zt.rereader", nullptr, nullptr, long(sizeof(rereader)), nullptr, 0);
    class_addmethod(k, to_method(&rereader_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// Fixture that runs the sequencer on a fake clock. t_ is the current time in milliseconds and
// moves only through wait() and play(), so a test decides exactly when the scheduler is polled.
// Sinks on both outlets collect what is sent, and joined() and posted() empty what they return, so
// consecutive checks see only new output.
class SeqTest : public MidiTest {
 protected:
  void SetUp() override {
    MidiTest::SetUp();
    jmidifile_initclass();
    // Sets the scheduler to the starting time of 10 before a test makes its sequencer, so later
    // times are measured from there and not from 0.
    poll_at(t_);
  }

  // Outlet 0 carries the MIDI bytes and outlet 1 the bang at the end of playback. A file named in
  // `args` is loaded on creation without the "reading" line that a "read" message posts for a text
  // file.
  object* seq(const std::string& args = "") {
    object* x = make("seq", args);
    listen(x, 0, "data");
    listen(x, 1, "done");
    return x;
  }
  // Moves the fake time on by `ms` and polls.
  void wait(double ms) {
    // One poll at the new time, however long the step. Use play() when it matters at which
    // millisecond something was heard.
    t_ += ms;
    poll_at(t_);
  }
  // Polls every millisecond for `ms` milliseconds: what was heard, each "<ms after start>: ..."
  // with the bytes of one poll on one line.
  std::vector<std::string> play(double ms) {
    std::vector<std::string> out;
    const double from = t_;
    // Both ends are polled: play(10) polls 11 times, starting at the current time, so an event due
    // at once is reported under "0:".
    for (double end = t_ + ms; t_ <= end; t_ += 1) {
      poll_at(t_);
      if (!heard().empty()) out.push_back(std::to_string(long(t_ - from)) + ":" + joined());
    }
    // The loop leaves t_ one step past the last poll. Stepping back makes t_ the time last polled,
    // so the next wait() or play() goes on from there.
    t_ -= 1;
    return out;
  }
  std::string joined() {
    std::string s;
    // Drops the sink's name up to the first space, so "data: int 144" and "done: bang" become "
    // int 144 bang". The leading space stays, and expected strings must include it.
    for (const std::string& h : heard()) s += " " + h.substr(h.find(' ') + 1);
    heard().clear();
    return s;
  }
  std::vector<std::string> posted() {
    std::vector<std::string> out = rows(console_);
    console_.clear();
    return out;
  }
  void bytes(object* x, std::initializer_list<long> list) {
    // Each byte is its own message, and all of them arrive at the same fake time.
    for (long b : list) send(x, std::to_string(b));
  }

  double t_ = 10;
};

TEST_F(SeqTest, TextLineIsAnEventAtItsTime) {
  paths_->write("s.txt", "100 144 60 64;\n250 192 5;\n");
  object* x = seq();
  send(x, "read s.txt");
  send(x, "print");
  EXPECT_EQ(posted(), (std::vector<std::string>{"seq | reading s.txt", " | midiseq:",
                                                " | (100) 144 60 64", " | (250) 192 5"}));
}

TEST_F(SeqTest, BadTextEndsTheReadingKeepingWhatCameBefore) {
  const struct {
    const char* text;
    // Complete events before the bad spot. An event without its closing semicolon does not count,
    // nor does one with a value over 255, a float, a negative time or a symbol.
    long events;
  } cases[] = {
      {"0 144 60 64;\n100 144 62", 1}, {"0 144 60 64;\n100 300;\n", 1},
      {"0 1.5;\n", 0},                 {"-5 144 60 64;\n", 0},
      {"0 144 60 64;\nfoo;\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    paths_->write("bad.txt", c.text);
    object* x = seq();
    console_.clear();
    send(x, "read bad.txt");
    send(x, "print");
    std::vector<std::string> p = posted();
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[1], "err seq | bad MIDI file (truncated)");
    // The "reading" line and the error come first. One event adds the heading and its own line,
    // making 4 lines; no events add only "no sequence", making 3.
    EXPECT_EQ(long(p.size()), c.events ? 3 + c.events : 3);
  }
}

TEST_F(SeqTest, StartPlaysAtItsTempo) {
  paths_->write("s.txt", "0 144 60 64;\n100 144 62 64;\n");
  object* x = seq("s.txt");
  // 1024 is the recorded speed, and the interval scales by 1024 / tempo: 512 turns 100 ms into
  // 200, 2048 turns it into 50. The closing bang comes in the same poll as the last event.
  const struct {
    const char* start;
    const char* second;
  } cases[] = {{"start", "100:"},      {"bang", "100:"},       {"start 0", "100:"},
               {"start 1024", "100:"}, {"start 512", "200:"}, {"start 2048", "50:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    send(x, c.start);
    EXPECT_EQ(play(300), (std::vector<std::string>{"0: int 144 int 60 int 64",
                                                   std::string(c.second) +
                                                       " int 144 int 62 int 64 bang"}));
  }
}

TEST_F(SeqTest, StopAndRestart) {
  paths_->write("s.txt", "0 144 60 64;\n100 144 62 64;\n");
  object* x = seq("s.txt");
  send(x, "start");
  play(10);
  send(x, "stop");
  EXPECT_EQ(play(200), std::vector<std::string>{});
  send(x, "start");
  // Two lines mean that both events were played, so start goes back to the beginning and does not
  // resume after the stop.
  EXPECT_EQ(play(200).size(), 2u);
}

TEST_F(SeqTest, TicksDriveThePlayback) {
  paths_->write("s.txt", "0 144 60 64;\n100 144 62 64;\n");
  object* x = seq("s.txt");
  // The real time between ticks must not change which tick an event falls on. Tick 4 stands at
  // 83.3 ms and tick 5 at 104.2 ms, so the event at 100 comes out with tick 5 at either period.
  for (double period : {20.833, 41.667}) {
    SCOPED_TRACE(period);
    send(x, "start -1");
    std::vector<std::string> out;
    const double from = t_;
    for (int k = 0; k < 12; ++k) {
      if (k > 0) wait(period);
      send(x, "tick");
      if (!heard().empty()) out.push_back("tick " + std::to_string(k) + ":" + joined());
    }
    (void)from;
    // The first tick only counts; each later one moves 20.833 ms of the sequence on.
    EXPECT_EQ(out, (std::vector<std::string>{"tick 1: int 144 int 60 int 64",
                                             "tick 5: int 144 int 62 int 64 bang"}));
  }
}

TEST_F(SeqTest, BetweenTicksTheClockKeepsTheTicksSpeed) {
  // Events closer together than a tick: the tick that reaches the first plays it, and the clock
  // plays the next after its interval scaled by the speed of the ticks.
  paths_->write("s.txt", "0 144 60 64;\n10 144 62 64;\n");
  object* x = seq("s.txt");
  const struct {
    double period;
    // The expected delay is the 10 ms interval times period / 20.833: 41.667 is about twice that,
    // giving 20 ms.
    const char* second;
  } cases[] = {{20.833, "10:"}, {41.667, "20:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    // Moves up to a whole millisecond, so the fraction left by the previous case's period does not
    // carry over.
    wait(std::ceil(t_) - t_);
    send(x, "start -1");
    send(x, "tick");
    EXPECT_TRUE(heard().empty());
    wait(c.period);
    send(x, "tick");
    EXPECT_EQ(joined(), " int 144 int 60 int 64");
    EXPECT_EQ(play(30),
              std::vector<std::string>{std::string(c.second) + " int 144 int 62 int 64 bang"});
  }
}

TEST_F(SeqTest, ReadingWhilePlayingEndsTheStepOfTheOldSequence) {
  // The first byte played makes the sequencer read another file: the old sequence is gone, its
  // event's other bytes are not sent, and the new sequence plays from its start.
  paths_->write("s.txt", "0 144 60 64;\n100 144 62 64;\n");
  paths_->write("other.txt", "0 192 5;\n");
  object* x = seq("s.txt");
  auto* r = static_cast<rereader*>(object_alloc(rereader_class()));
  ASSERT_NE(r, nullptr);
  r->seq = x;
  keep(r);
  connect(x, 0, r);
  send(x, "start");
  EXPECT_EQ(play(300), std::vector<std::string>{"0: int 144"});
  send(x, "start");
  EXPECT_EQ(play(50), std::vector<std::string>{"0: int 192 int 5 bang"});
}

// An event gets the time of the byte that completes it: 144 and 60 arrive at 10 ms, 64 at 15, so
// it is stored at 15. The later pair 62 0 has no status byte and is stored with the running status
// 144.
TEST_F(SeqTest, RecordingTakesTheTimesOfTheBytes) {
  object* x = seq();
  send(x, "record");
  wait(10);
  bytes(x, {144, 60});
  wait(5);
  bytes(x, {64, 254});  // active sensing is never recorded
  wait(30);
  bytes(x, {62, 0});
  send(x, "append");  // appending stops the recording first
  send(x, "print");
  EXPECT_EQ(posted(), (std::vector<std::string>{" | midiseq:", " | (15) 144 60 64",
                                                " | (45) 144 62 0"}));
}

// Recording time continues from the last event, not from 0: 5000 plus the 30 ms waited gives 5030.
TEST_F(SeqTest, AppendGoesOnAfterTheLastEvent) {
  paths_->write("s.txt", "5000 144 60 64;\n");
  object* x = seq("s.txt");
  send(x, "append");
  wait(30);
  bytes(x, {144, 61, 64});
  send(x, "stop");
  send(x, "print");
  EXPECT_EQ(posted(), (std::vector<std::string>{" | midiseq:", " | (5000) 144 60 64",
                                                " | (5030) 144 61 64"}));
}

// Stopping inside a sysex reports it as incomplete, yet keeps the bytes and closes them with 247.
TEST_F(SeqTest, StopFinishesAnOpenSysex) {
  object* x = seq();
  send(x, "record");
  bytes(x, {240, 1, 2});
  send(x, "stop");
  send(x, "print");
  EXPECT_EQ(posted(), (std::vector<std::string>{"seq | incomplete sysex", " | midiseq:",
                                                " | (0) -> sysex start", " |  -> 1 2 247 "}));
}

TEST_F(SeqTest, MetaEventAtTheEndIsNotSent) {
  paths_->write("s.txt", "0 144 60 64;\n200 255;\n");
  object* x = seq("s.txt");
  send(x, "start");
  // The 255 still counts for timing: the bang waits until 200 ms although no byte goes out then.
  EXPECT_EQ(play(300), (std::vector<std::string>{"0: int 144 int 60 int 64", "200: bang"}));
}

TEST_F(SeqTest, WritingChoosesTheFormByTheName) {
  paths_->write("s.txt", "0 144 60 64;\n100 240 1 2 3 247;\n");
  object* x = seq("s.txt");
  // ".midi" is not taken as a MIDI file ending, so ".mid" is added to it. The text ending is
  // matched regardless of case, and only the text form posts a "writing" line.
  send(x, "write x.midi");
  send(x, "write y.mid");
  send(x, "write x.TXT");
  EXPECT_FALSE(paths_->exists("x.midi"));
  EXPECT_EQ(paths_->read("x.midi.mid").substr(0, 4), "MThd");
  EXPECT_EQ(paths_->read("y.mid").substr(0, 4), "MThd");
  EXPECT_EQ(paths_->read("x.TXT"), "0 144 60 64;\n100 240 1 2 3 247;\n");
  EXPECT_EQ(posted(), std::vector<std::string>{"seq | writing: x.TXT"});
  // What was written reads back the same.
  object* y = seq();
  send(y, "read x.midi.mid");
  send(y, "print");
  EXPECT_EQ(posted(), (std::vector<std::string>{" | midiseq:", " | (0) 144 60 64",
                                                " | (100) -> sysex start", " |  -> 1 2 3 247 "}));
}

TEST_F(SeqTest, ReadingMidiFiles) {
  paths_->write("a.mid", midi_file(0, 96, {{{96, {0x90, 60, 1}}}}));
  // The length of 14 is given because the header holds zero bytes, at which a plain C string would
  // end. The track chunk stops after its name.
  paths_->write("bad.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\0", 14) + "MTrk");
  object* x = seq();
  send(x, "read a.mid");
  send(x, "read bad.mid");
  send(x, "read nothing.mid");
  send(x, "print");
  // Neither failed read disturbs the sequence already loaded. Its event lies 96 ticks in at 96
  // ticks per quarter note, which is 500 ms at the default MIDI tempo of 120.
  EXPECT_EQ(posted(), (std::vector<std::string>{"seq | bad.mid: can't open",
                                                "err seq | could not locate nothing.mid",
                                                " | midiseq:", " | (500) 144 60 1"}));
}

TEST_F(SeqTest, DialogsChooseWhatToReadWriteAndDump) {
  paths_->write("a.mid", midi_file(0, 96, {{{96, {0x90, 60, 1}}}}));
  paths_->write("t.txt", "7 192 1;\n");
  object* x = seq("a.mid");
  // Static because the hook is a plain function pointer, so the lambda can't capture a local.
  static std::string window;
  HookGuard text(objects::services().text_window,
                 +[](const char* title, const char* text) { window = std::string(title) + "|" + text; });
  {
    DialogDouble dialogs;
    dialogs.choose("t.txt", paths_->id(), kText);
    send(x, "read");
    dialogs.choose("saved", paths_->id(), kMidi);
    send(x, "write");
    dialogs.choose("a.mid", paths_->id(), kMidi);
    send(x, "dump");
    ASSERT_EQ(dialogs.calls().size(), 3u);
    EXPECT_EQ(dialogs.calls()[1].name, "a.mid");
    // Cancelled dialogs do nothing.
    send(x, "read");
    send(x, "write");
    send(x, "dump");
  }
  EXPECT_EQ(paths_->read("saved.mid").substr(0, 4), "MThd");
  // The dump shows the file's bytes in decimal, eight to a line. The 46 characters compared end
  // inside the 84 of the track chunk's "MT".
  EXPECT_EQ(window.substr(0, 46), "a.mid|77 84 104 100 0 0 0 6 \n0 0 0 1 0 96 77 8");
  send(x, "print");
  // The event from t.txt is still there, so dumping a.mid shows that file without loading it.
  EXPECT_EQ(posted().back(), " | (7) 192 1");
}

TEST_F(SeqTest, DelayAndHook) {
  object* x = seq();
  send(x, "delay 10");
  EXPECT_EQ(posted(), std::vector<std::string>{"seq | empty"});
  paths_->write("s.txt", "200 192 1;\n300 192 2;\n");
  send(x, "read s.txt");
  console_.clear();
  send(x, "delay -500");
  EXPECT_EQ(posted(), std::vector<std::string>{"seq | cannot offset before time 0"});
  // delay shifts all events by an offset: 0 changes nothing, and -100 moves 200 and 300 to 100 and
  // 200. The hook factors NaN and -2 are ignored silently, and 2 then doubles the times to 200 and
  // 400.
  send(x, "delay 0");
  send(x, "delay -100");
  atom nan = float_atom(std::nan(""));
  typedmess(x, gensym("hook"), 1, &nan);
  send(x, "hook -2.");
  send(x, "hook 2.");
  send(x, "print");
  EXPECT_EQ(posted(), (std::vector<std::string>{" | midiseq:", " | (200) 192 1", " | (400) 192 2"}));
}

TEST_F(SeqTest, PrintWithNothingAndWithMany) {
  object* x = seq();
  send(x, "print");
  EXPECT_EQ(posted(), std::vector<std::string>{"seq | no sequence"});
  std::string text;
  for (int i = 0; i < 20; ++i) text += std::to_string(i) + " 192 " + std::to_string(i) + ";\n";
  text += "30 248;\n";
  paths_->write("m.txt", text);
  send(x, "read m.txt");
  send(x, "print");
  std::vector<std::string> p = posted();
  // The "reading" line, the heading, the first 16 of the 21 events and the "..." make 19. An error
  // line for the 248 event would raise the count.
  ASSERT_EQ(p.size(), 19u);
  EXPECT_EQ(p[17], " | (15) 192 15");
  EXPECT_EQ(p[18], " | ...");
}

}  // namespace
}  // namespace zub::test
