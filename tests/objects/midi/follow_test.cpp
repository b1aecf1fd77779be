// The score follower on a score of six notes 50 ms apart: matching played pitches, skipped and
// late notes, octaves, the look-ahead, "next", and playback through the note-on parser.
#include <string>
#include <vector>

#include "audio/jmidifile.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/midi/midi_fixture.h"

namespace zub::test {
namespace {

// Pitches 60 62 64 65 67 62 at 0, 50 ... 250 ms, each with its note-off 40 ms later.
const char* const kScore =
    "0 144 60 64; 40 128 60 0;\n50 144 62 64; 90 128 62 0;\n100 144 64 64; 140 128 64 0;\n"
    "150 144 65 64; 190 128 65 0;\n200 144 67 64; 240 128 67 0;\n250 144 62 64; 290 128 62 0;\n";

class FollowTest : public MidiTest {
 protected:
  void SetUp() override {
    MidiTest::SetUp();
    jmidifile_initclass();
    paths_->write("score.txt", kScore);
  }
  object* follower(const std::string& args = "score.txt") {
    object* x = make("follow", args);
    listen(x, 0, "note");
    listen(x, 1, "pitch");
    return x;
  }
  // Plays the pitches one by one: what was sent, as "note 1" / "pitch 60".
  std::vector<std::string> play(object* x, std::initializer_list<int> pitches) {
    for (int p : pitches) send(x, std::to_string(p));
    return take();
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (const std::string& h : heard()) {
      const size_t colon = h.find(':');
      out.push_back(h.substr(0, colon) + h.substr(h.find(' ', colon + 2)));
    }
    heard().clear();
    return out;
  }
  using V = std::vector<std::string>;
};

TEST_F(FollowTest, SkippedNotesArePassedAndLateOnesAbsorbed) {
  object* x = follower();
  send(x, "follow 0");
  EXPECT_EQ(take(), V{"note 0"});
  EXPECT_EQ(play(x, {60}), V{"note 1"});
  // The fourth note: the numbers passed go out in order.
  EXPECT_EQ(play(x, {65}), (V{"note 2", "note 3", "note 4"}));
  // The second and third come late, within 150 ms of score time: they are absorbed.
  EXPECT_EQ(play(x, {62, 64}), V{});
  EXPECT_EQ(play(x, {67}), V{"note 5"});
}

TEST_F(FollowTest, ANoteTooLateIsMatchedAgainstTheScore) {
  object* x = follower();
  send(x, "follow 0");
  take();
  EXPECT_EQ(play(x, {60, 64}), (V{"note 1", "note 2", "note 3"}));
  EXPECT_EQ(play(x, {67}), (V{"note 4", "note 5"}));
  // 62 was passed at 50 ms; the score is at 200 ms now: it is the last note of the score.
  EXPECT_EQ(play(x, {62}), V{"note 6"});
}

TEST_F(FollowTest, OctavesMatchWithTheFlag) {
  object* plain = follower();
  send(plain, "follow 0");
  take();
  EXPECT_EQ(play(plain, {72}), V{});
  object* octave = follower("-o score.txt");
  send(octave, "follow 0");
  take();
  EXPECT_EQ(play(octave, {72, 50}), (V{"note 1", "note 2"}));
}

TEST_F(FollowTest, PitchesBeyondTheLookAheadChangeNothing) {
  object* x = follower("score.txt 0 60");
  send(x, "follow 0");
  take();
  EXPECT_EQ(play(x, {99, 65}), V{});
  EXPECT_EQ(play(x, {62}), (V{"note 1", "note 2"}));
  EXPECT_EQ(play(x, {60}), V{});
  EXPECT_EQ(play(x, {64}), V{"note 3"});
}

TEST_F(FollowTest, NextStepsThroughTheScoreToItsEnd) {
  object* x = follower();
  send(x, "next");
  EXPECT_EQ(rows(console_), V{" | next: need to turn on follow"});
  console_.clear();
  send(x, "follow 4");
  EXPECT_EQ(take(), V{"note 4"});
  send(x, "next");
  send(x, "next");
  EXPECT_EQ(take(), (V{"pitch 67", "note 5", "pitch 62", "note 6"}));
  send(x, "next");
  EXPECT_EQ(take(), V{"note 6"});
  EXPECT_EQ(rows(console_), V{" | end of score"});
  // "stop" ends following.
  send(x, "stop");
  EXPECT_EQ(play(x, {62}), V{});
}

TEST_F(FollowTest, PlaybackSendsThePitchOfEveryNoteOn) {
  paths_->write("short.txt", "0 144 60 64;\n10 144 60 0;\n20 128 61 0;\n30 145 62 1 63 1;\n");
  object* x = follower("short.txt");
  send(x, "start");
  for (int t = 1; t <= 40; ++t) poll_at(clock_ + t);
  EXPECT_EQ(take(), (V{"pitch 60", "pitch 60", "pitch 62", "pitch 63"}));
}

TEST_F(FollowTest, CreationErrorsLeaveTheDefaults) {
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"5", "err follow | bad filename"},
      {"nothing.txt", "err follow | couldn't read nothing.txt"},
      {"score.txt x", "err follow | third arg needs an integer"},
      {"score.txt 1 y", "err follow | fourth arg needs an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    console_.clear();
    object* x = follower(c.args);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(rows(console_), V{c.error});
  }
  // Recording a pitch records a note-on of velocity 60.
  object* x = follower("");
  send(x, "record");
  send(x, "61");
  send(x, "stop");
  console_.clear();
  send(x, "print");
  EXPECT_EQ(rows(console_), (V{" | midiseq:", " | (0) 144 61 60"}));
}

}  // namespace
}  // namespace zub::test
