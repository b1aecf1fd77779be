// The MIDI file object: reading (tracks merged, meta events left out, times through the tempo
// map), the files it refuses, assembling events byte by byte, moving events in time, and
// writing at 960 ticks per quarter note with and without merging into the tracks read.
#include <juce_audio_basics/juce_audio_basics.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "audio/jmidifile.h"
#include "kernel/files/atomicfile.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/midirecords.h"
#include "tests/objects/midi/midi_bytes.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

using Bytes = std::vector<uint8_t>;

// An event as "getevent" hands it out: "time: bytes" (time rounded to whole milliseconds).
std::string event_text(double time, const uint8_t* bytes, int32_t count) {
  std::string s = std::to_string(long(time + (time < 0 ? -0.5 : 0.5))) + ":";
  for (int32_t i = 0; i < count; ++i) s += " " + std::to_string(int(bytes[i]));
  return s;
}

class MidiFileTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    jmidifile_initclass();
    x_ = reinterpret_cast<t_jmidifile*>(
        keep(object_new_typed(gensym("nobox"), gensym("jmidifile"), 0, nullptr)));
    ASSERT_NE(x_, nullptr);
  }

  long call(const char* selector, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) {
    return long(reinterpret_cast<intptr_t>(object_method(x_, gensym(selector), a, b, c)));
  }
  long typed_call(const char* selector, double v) {
    return invoke<long>(zgetfn(x_, gensym(selector)), static_cast<void*>(x_), v);
  }
  long add(double ms, long byte) {
    jmidifile_byte rec{ms, byte};
    return call("addbyte", reinterpret_cast<intptr_t>(&rec));
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    const long n = call("getnumevents");
    for (long i = 0; i < n; ++i) {
      jmidifile_event ev{};
      if (call("getevent", i, reinterpret_cast<intptr_t>(&ev)) != 0) break;
      out.push_back(event_text(ev.time, ev.bytes, ev.count));
    }
    return out;
  }
  long read_bytes(const std::string& bytes) {
    return jmidifile_readbytes(x_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // The tracks of written bytes, each as "tick: bytes" per event, end-of-track included.
  static std::vector<std::vector<std::string>> tracks_of(const std::string& bytes, short* format) {
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    juce::MidiFile f;
    std::vector<std::vector<std::string>> out;
    if (!f.readFrom(in, false)) return out;
    if (format) *format = f.getTimeFormat();
    for (int t = 0; t < f.getNumTracks(); ++t) {
      std::vector<std::string> events;
      const juce::MidiMessageSequence* s = f.getTrack(t);
      for (int i = 0; i < s->getNumEvents(); ++i) {
        const juce::MidiMessage& m = s->getEventPointer(i)->message;
        events.push_back(event_text(m.getTimeStamp(), m.getRawData(), m.getRawDataSize()));
      }
      out.push_back(events);
    }
    return out;
  }
  std::string written(long merge) {
    std::string out;
    EXPECT_EQ(jmidifile_writebytes(x_, merge, &out), 0);
    return out;
  }

  // Two tracks at 480 ticks per quarter note and 120 beats per minute: notes of channel 1 in the
  // first (with the tempo), of channel 3 in the second.
  static std::string two_tracks() {
    return midi_file(1, 480,
                     {{{0, tempo(500000)}, {0, {0x90, 60, 100}}, {480, {0x80, 60, 0}}},
                      {{240, {0x92, 64, 90}}, {480, {0x82, 64, 0}}}});
  }

  t_jmidifile* x_ = nullptr;
};

TEST_F(MidiFileTest, ReadMergesTracksWithoutMetaEvents) {
  ASSERT_EQ(read_bytes(two_tracks()), 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"0: 144 60 100", "250: 146 64 90", "500: 128 60 0",
                                                "750: 130 64 0"}));
  jmidifile_event ev{};
  EXPECT_EQ(call("getevent", 4, reinterpret_cast<intptr_t>(&ev)), -1);
  EXPECT_EQ(call("getevent", -1, reinterpret_cast<intptr_t>(&ev)), -1);
  EXPECT_EQ(call("getevent", 0, 0), -1);
}

// A conductor track of tempos and a name beside one track of notes that holds meta events of
// its own: few, and more than are taken out one by one. The events read are the notes alone; the
// tracks written back merged are the two tracks as they were read.
TEST_F(MidiFileTest, AConductorTrackBesideOneTrackOfNotes) {
  const MidiEvents conductor = {{0, tempo(500000)}, {0, {0xFF, 0x03, 0x01, 'c'}}};
  MidiEvents few = {{0, {0xFF, 0x03, 0x01, 'n'}},
                    {0, {0x90, 60, 100}},
                    {480, {0xFF, 0x01, 0x01, 't'}},
                    {0, {0x80, 60, 0}}};
  MidiEvents many = few;
  for (int i = 0; i < 40; ++i) many.insert(many.begin() + 2, {0, {0xFF, 0x01, 0x01, 'm'}});
  for (const MidiEvents* notes : {&few, &many}) {
    SCOPED_TRACE(notes->size());
    ASSERT_EQ(read_bytes(midi_file(1, 480, {conductor, *notes})), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 144 60 100", "500: 128 60 0"}));
    const auto tracks = tracks_of(written(1), nullptr);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0], (std::vector<std::string>{"0: 255 81 3 7 161 32", "0: 255 3 1 99",
                                                   "0: 255 47 0"}));
    EXPECT_EQ(tracks[1].size(), notes->size() + 1);
    EXPECT_EQ(tracks[1].front(), "0: 255 3 1 110");
    EXPECT_EQ(tracks[1].back(), "960: 255 47 0");
  }
}

TEST_F(MidiFileTest, TempoChangesTimeTheEvents) {
  // A quarter at 120, then quarters at 60 beats per minute.
  const std::string file =
      midi_file(0, 96, {{{0, tempo(500000)}, {0, {0x90, 1, 1}}, {96, tempo(1000000)},
                         {0, {0x90, 2, 1}}, {96, {0x90, 3, 1}}}});
  ASSERT_EQ(read_bytes(file), 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"0: 144 1 1", "500: 144 2 1", "1500: 144 3 1"}));
}

TEST_F(MidiFileTest, FilesThatCannotBeTimedAreRefused) {
  ASSERT_EQ(read_bytes(two_tracks()), 0);
  const std::vector<std::string> before = events();
  const std::string refused[] = {
      midi_file(0, 0, {{{10, {0x90, 60, 1}}}}),       // no ticks per quarter note
      midi_file(0, 0xE700, {{{10, {0x90, 60, 1}}}}),  // 25 frames of no ticks
      midi_file(0, 96, {{}, {}}),                      // a single-track file with two tracks
      std::string("MThd\0\0\0\6", 8),
      "RIFF",
      "",
  };
  for (const std::string& bytes : refused) {
    EXPECT_EQ(read_bytes(bytes), -1);
    EXPECT_EQ(events(), before);
  }
  // Frames of a positive number of ticks are timed.
  ASSERT_EQ(read_bytes(midi_file(0, 0xE728, {{{1000, {0x90, 60, 1}}}})), 0);
  EXPECT_EQ(events(), std::vector<std::string>{"1000: 144 60 1"});
}

TEST_F(MidiFileTest, RiffWrappedFilesAreRead) {
  std::string riff = "RIFF";
  const std::string inner = midi_file(0, 96, {{{96, {0x90, 60, 1}}}});
  put32(riff, uint32_t(inner.size() + 12));
  riff += "RMIDdata";
  put32(riff, uint32_t(inner.size()));
  ASSERT_EQ(read_bytes(riff + inner), 0);
  EXPECT_EQ(events(), std::vector<std::string>{"500: 144 60 1"});
}

TEST_F(MidiFileTest, BytesAssembleIntoEvents) {
  EXPECT_EQ(add(0, 0x90), 0);
  EXPECT_EQ(add(1, 60), 0);
  EXPECT_EQ(add(2, 64), 3);
  EXPECT_EQ(events(), std::vector<std::string>{"2: 144 60 64"});
  // Running status completes a second note.
  EXPECT_EQ(add(3, 60), 0);
  EXPECT_EQ(add(4, 0), 2);
  // A system-exclusive message is one event at its end; a clock byte inside it stands alone.
  EXPECT_EQ(add(5, 0xF0), 0);
  EXPECT_EQ(add(6, 1), 0);
  EXPECT_EQ(add(7, 0xF8), 1);
  EXPECT_EQ(add(8, 2), 0);
  EXPECT_EQ(add(9, 0xF7), 4);
  // Program changes take one data byte; bytes outside 0-255 are refused.
  EXPECT_EQ(add(10, 0xC1), 0);
  EXPECT_EQ(add(11, 5), 2);
  EXPECT_EQ(add(12, 300), 0);
  EXPECT_EQ(add(12, -1), 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"2: 144 60 64", "4: 144 60 0", "7: 248",
                                                "9: 240 1 2 247", "11: 193 5"}));
}

TEST_F(MidiFileTest, ByteOrderProblemsAreReportedAndPassedOver) {
  StdoutCapture out;
  add(0, 0x90);
  add(1, 60);
  add(2, 0xB0);  // the note is incomplete: it is dropped
  add(3, 7);
  add(4, 100);
  add(5, 0xF7);  // an end without a start
  add(6, 5);     // data without a channel status
  EXPECT_EQ(out.finish(),
            "jmidifile_addbytes: status byte should be first\n"
            "jmidifile_addbytes: end sysex without start\n");
  EXPECT_EQ(events(), (std::vector<std::string>{"4: 176 7 100", "5: 247"}));
}

TEST_F(MidiFileTest, OverlongSysexIsDroppedOnce) {
  add(0, 0xF0);
  for (size_t i = 0; i < kMidiSysexMost + 10; ++i) add(1, 1);
  add(2, 0xF7);
  add(3, 0x90);
  add(3, 1);
  add(3, 2);
  EXPECT_EQ(events(), std::vector<std::string>{"3: 144 1 2"});
  EXPECT_EQ(console_.rows().size(), 1u);
  EXPECT_TRUE(console_.has(1, "jmidifile: a system-exclusive message longer than 1048576 bytes "
                              "is dropped"));
}

TEST_F(MidiFileTest, DelayAndScale) {
  add(200, 0xC0);
  add(200, 1);
  add(300, 2);
  EXPECT_EQ(typed_call("delayevents", -500), -1);
  EXPECT_EQ(typed_call("delayevents", 0), -1);
  EXPECT_EQ(typed_call("delayevents", std::nan("")), -1);
  EXPECT_EQ(events(), (std::vector<std::string>{"200: 192 1", "300: 192 2"}));
  EXPECT_EQ(typed_call("delayevents", -200), 0);
  EXPECT_EQ(typed_call("scaleevents", 2.5), 0);
  EXPECT_EQ(typed_call("scaleevents", -1), -1);
  EXPECT_EQ(events(), (std::vector<std::string>{"0: 192 1", "250: 192 2"}));
  call("clear");
  EXPECT_EQ(call("getnumevents"), 0);
  EXPECT_EQ(typed_call("delayevents", 10), -1);
}

TEST_F(MidiFileTest, WithoutTempoOneSecondIs1920Ticks) {
  add(0, 0x90);
  add(0, 60);
  add(0, 64);
  add(1000, 0x80);
  add(1000, 60);
  add(1000, 0);
  short format = 0;
  const auto tracks = tracks_of(written(0), &format);
  EXPECT_EQ(format, 960);
  EXPECT_EQ(tracks, (std::vector<std::vector<std::string>>{
                        {"0: 144 60 64", "1920: 128 60 0", "1920: 255 47 0"}}));
}

TEST_F(MidiFileTest, WritingMergesRecordedChannelsIntoTheTracksRead) {
  ASSERT_EQ(read_bytes(two_tracks()), 0);
  // Recorded after the read: channel 3 (the second track has it), channel 5 (no track has it)
  // and a system-exclusive message.
  for (long b : {0x92, 70, 1}) add(1000, b);
  for (long b : {0x94, 71, 1}) add(1500, b);
  for (long b : {0xF0, 9, 0xF7}) add(2000, b);
  EXPECT_EQ(tracks_of(written(1), nullptr),
            (std::vector<std::vector<std::string>>{
                {"0: 255 81 3 7 161 32", "0: 144 60 100", "960: 128 60 0", "3840: 240 9 247",
                 "3840: 255 47 0"},
                {"480: 146 64 90", "1440: 130 64 0", "1920: 146 70 1", "1920: 255 47 0"},
                {"2880: 148 71 1", "2880: 255 47 0"}}));
  // Without merging, one track of the whole sequence, meta events left out when it was read.
  EXPECT_EQ(tracks_of(written(0), nullptr),
            (std::vector<std::vector<std::string>>{
                {"0: 144 60 100", "480: 146 64 90", "960: 128 60 0", "1440: 130 64 0",
                 "1920: 146 70 1", "2880: 148 71 1", "3840: 240 9 247", "3840: 255 47 0"}}));
}

TEST_F(MidiFileTest, ATempoOfZeroIsPassedOverWhenWriting) {
  // Read: a tempo of 0 makes the rest of the file take no time. Written: the tempo in force
  // before it (120 beats per minute) goes on.
  ASSERT_EQ(read_bytes(midi_file(1, 480,
                                 {{{0, tempo(500000)}, {480, tempo(0)}},
                                  {{480, {0x90, 60, 1}}, {480, {0x80, 60, 0}}}})),
            0);
  EXPECT_EQ(events(), (std::vector<std::string>{"500: 144 60 1", "500: 128 60 0"}));
  for (long b : {0x90, 70, 1}) add(1500, b);
  const auto tracks = tracks_of(written(1), nullptr);
  ASSERT_EQ(tracks.size(), 2u);
  // (Read back, a note-off comes before a note-on of the same tick.)
  EXPECT_EQ(tracks[1], (std::vector<std::string>{"960: 128 60 0", "960: 144 60 1",
                                                 "2880: 144 70 1", "2880: 255 47 0"}));
}

TEST_F(MidiFileTest, TicksBeyondTheWritersCountStopAtItsBound) {
  // Long deltas at a slow tempo, written back at 120 beats per minute: hours of ticks.
  ASSERT_EQ(read_bytes(midi_file(1, 1,
                                 {{{0, tempo(0xFFFFFF)}},
                                  {{0x0FFFFFFF, {0x90, 1, 1}}, {0x0FFFFFFF, {0x90, 2, 1}}}})),
            0);
  const auto tracks = tracks_of(written(1), nullptr);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[1], (std::vector<std::string>{"268435455: 144 1 1", "268435455: 144 2 1",
                                                 "268435455: 255 47 0"}));
}

TEST_F(MidiFileTest, MergingWithoutAMultiTrackFileWritesTheAddedEventsOnly) {
  ASSERT_EQ(read_bytes(midi_file(0, 96, {{{0, {0x90, 1, 1}}}})), 0);
  for (long b : {0x92, 70, 1}) add(500, b);
  for (long b : {0x94, 71, 1}) add(500, b);
  EXPECT_EQ(tracks_of(written(1), nullptr),
            (std::vector<std::vector<std::string>>{{"960: 146 70 1", "960: 255 47 0"},
                                                   {"960: 148 71 1", "960: 255 47 0"}}));
}

TEST_F(MidiFileTest, FilesOnDisk) {
  TempPaths paths;
  paths.write("two.mid", two_tracks());
  EXPECT_EQ(call("read", reinterpret_cast<intptr_t>("two.mid"), paths.id()), 0);
  EXPECT_EQ(events().size(), 4u);
  const std::string full = paths.path("two.mid");
  EXPECT_EQ(call("read", reinterpret_cast<intptr_t>(full.c_str()), 0), 0);
  EXPECT_EQ(call("read", reinterpret_cast<intptr_t>("missing.mid"), paths.id()), -1);
  EXPECT_EQ(call("read", 0, 0), -1);
  EXPECT_EQ(call("write", reinterpret_cast<intptr_t>("out.mid"), 0, 0), 0);
  const std::string out = paths.read("out.mid");
  EXPECT_EQ(out.substr(0, 4), "MThd");
  EXPECT_EQ(tracks_of(out, nullptr).size(), 1u);

  // A write that fails half-way leaves the old file as it was.
  static int writes;
  writes = 0;
  {
    HookGuard fail(atomicfile_calls().write, +[](int fd, const void* buf, size_t n) -> ssize_t {
      if (++writes == 1) return ::write(fd, buf, n / 2);
      errno = EIO;
      return -1;
    });
    EXPECT_EQ(call("write", reinterpret_cast<intptr_t>("out.mid"), paths.id(), 1), -1);
  }
  EXPECT_EQ(paths.read("out.mid"), out);
}

}  // namespace
}  // namespace zub::test
