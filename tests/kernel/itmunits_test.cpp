// Time units: the parser and formatter over tables of values, the conversions, note values and
// bars/beats/units for time signatures and from a time-signature origin.
#include "kernel/sched/itmunits.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kernel/containers/quickmap.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/itm.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"

namespace {

using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::describe;
using zub::test::S;

// A model of its own at 120 bpm in 4/4, stopped at position 0.
class ItmUnits : public ::testing::Test {
 protected:
  // The model's tempo, signature and sample rate are left as itm_new gives them, and the expected
  // numbers in the tests rest on that: a 500 ms beat of 480 ticks, thus 960 ticks a second, a 4/4
  // bar of 1920 ticks, and 44100 samples a second. The reference taken here is the one the
  // destructor gives back.
  ItmUnits() {
    itm_initclass();
    m = itm_new(S("itmunits_test"), nullptr, nullptr);
    itm_reference(m);
  }
  ~ItmUnits() override { itm_dereference(m); }

  // Starting with a count of 0 and a null pointer makes itm_format allocate the atoms, which is
  // why they are released with sysmem_freeptr here. The described atoms are joined by single
  // spaces, so a whole result can be compared as one string.
  std::string format(double ms, double ticks, uint32_t flags, const char* unit) {
    long ac = 0;
    atom* av = nullptr;
    if (itm_format(m, ms, ticks, flags, S(unit), &ac, &av) != ERR_NONE) return "error";
    std::string out;
    for (long i = 0; i < ac; ++i) out += (i ? " " : "") + describe(av[i]);
    sysmem_freeptr(av);
    return out;
  }

  itm* m = nullptr;
};

// The input is atoms and flags; the rest is what the parse must return. Both ticks and ms are
// checked, so a form that yields one of them expects 0 in the other, and unit is the unit reported
// back, which may differ from the one given: 500 "ms" with the ticks flag comes back as 480
// "ticks".
struct ParseCase {
  std::vector<atom> atoms;
  uint32_t flags;
  double ticks;
  double ms;
  const char* unit;
};

TEST_F(ItmUnits, ParsesEveryFormIntoTicksOrMilliseconds) {
  const uint32_t T = TIMEFLAG_TICKSONLY, F = TIMEFLAG_FIXEDONLY, P = TIMEFLAG_POSITION;
  // Traced at 960 ticks a second: "0:1:30.250" is 90250 ms, or 86640 ticks. "2.1.0" from zero is 2
  // * 1920 + 1 * 480 = 4320 ticks, but with the position flag (2 - 1) * 1920 + (1 - 1) * 480 =
  // 1920. Short lists are aligned to the right for bars/beats/units, so 2 3 is two beats and three
  // units, 963 ticks; as clock time, 1 30 is a minute and a half.
  const std::vector<ParseCase> cases = {
      // One number: ms, or ticks when ticks are wanted.
      {{along(500)}, 0, 0, 500, "ms"},
      {{afloat(240.5)}, T, 240.5, 0, "ticks"},
      // A number and its unit.
      {{along(500), asym("ms")}, T, 480, 0, "ticks"},
      {{along(3), asym("hz")}, 0, 0, 1000.0 / 3.0, "hz"},
      {{along(0), asym("hz")}, 0, 0, 0, "hz"},
      {{along(2), asym("hz")}, T, 480, 0, "ticks"},
      {{along(44100), asym("samples")}, 0, 0, 1000, "samples"},
      {{along(44100), asym("samples")}, T, 960, 0, "ticks"},
      {{along(960), asym("ticks")}, F, 0, 1000, "ms"},
      {{along(960), asym("ticks")}, 0, 960, 0, "ticks"},
      {{along(7), asym("notevalues")}, T, 7, 0, "notevalues"},
      {{along(7), asym("notevalues")}, 0, 0, 0, "notevalues"},
      {{along(7), asym("notevalues")}, F, 0, 0, "ms"},
      // Note values scale by the resolution; an unknown one is 0 and no error.
      {{asym("4n")}, 0, 480, 0, "notevalues"},
      {{asym("1n")}, 0, 1920, 0, "notevalues"},
      {{asym("128nd")}, 0, 22, 0, "notevalues"},
      {{asym("5n")}, 0, 0, 0, "notevalues"},
      {{asym("4n")}, F, 0, 500, "ms"},
      {{asym("4n"), asym("ms")}, 0, 0, 500, "ms"},
      {{asym("4n"), asym("ticks")}, 0, 480, 0, "ticks"},
      // Clock time as one symbol.
      {{asym("0:1:30.250")}, 0, 86640, 90250, "hh:mm:ss"},
      {{asym("0:1:30.250")}, F, 0, 90250, "hh:mm:ss"},
      {{asym("0:0:1")}, T, 960, 0, "ticks"},
      // Bars/beats/units as one symbol: one-based from the origin with the position flag.
      {{asym("2.1.0")}, P, 1920, 0, "bbu"},
      {{asym("2.1.0")}, 0, 4320, 0, "bbu"},
      {{asym("2.1.0")}, T, 4320, 0, "bbu"},
      {{asym("2.1.0")}, F, 0, 4500, "ms"},
      // Numbers as a list: bars/beats/units, or clock time for the fixed units.
      {{along(1), along(2), along(3)}, 0, 2883, 0, "bars.beats.units"},
      {{along(2), along(3)}, 0, 963, 0, "bars.beats.units"},
      {{along(1), along(30), asym("hh:mm:ss")}, 0, 0, 90000, "hh:mm:ss"},
      {{along(1), along(2), along(3), along(4), asym("ms")}, 0, 0, 3723004, "ms"},
      {{along(1), along(2), along(3)}, F, 0, 3723000, "hh:mm:ss"},
      {{along(1), along(30), asym("ticks")}, F, 0, 90000, "hh:mm:ss"},
      // Positive only.
      {{along(-100)}, TIMEFLAG_POSITIVE, 0, 0, "ms"},
      {{asym("-1.1.0")}, TIMEFLAG_POSITIVE, 0, 0, "bbu"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The table is const, so a copy is taken to get a mutable atom pointer from data().
    ParseCase c = cases[i];
    // No case expects -1, so an output the parse fails to write is caught even where the expected
    // value is 0.
    double ticks = -1, ms = -1;
    symbol* unit = nullptr;
    long bbu[3] = {9, 9, 9};
    char form = 9;
    ASSERT_EQ(itm_parse(m, long(c.atoms.size()), c.atoms.data(), c.flags, &ticks, &ms, &unit, bbu,
                        &form),
              ERR_NONE)
        << "case " << i;
    EXPECT_NEAR(ticks, c.ticks, 1e-9) << "case " << i;
    EXPECT_NEAR(ms, c.ms, 1e-9) << "case " << i;
    // This one has to stop the test, since the next line reads through the pointer.
    ASSERT_NE(unit, nullptr) << "case " << i;
    EXPECT_STREQ(unit->name, c.unit) << "case " << i;
  }
}

TEST_F(ItmUnits, BarsBeatsUnitsFormsReportTheirNumbers) {
  atom a = asym("2.1.0");
  long bbu[3] = {0, 0, 0};
  char form = 0;
  // Ticks, ms and unit are passed as null: a caller may ask for the bars/beats/units alone. The
  // numbers come back as they were written, one-based, and not reduced to an offset from zero.
  ASSERT_EQ(itm_parse(m, 1, &a, TIMEFLAG_POSITION, nullptr, nullptr, nullptr, bbu, &form),
            ERR_NONE);
  EXPECT_EQ(form, 1);
  EXPECT_EQ(bbu[0], 2);
  EXPECT_EQ(bbu[1], 1);
  EXPECT_EQ(bbu[2], 0);

  atom ms = along(500);
  // The same bbu and form are passed again while they still hold 2.1.0 and 1, so the zeros below
  // show that a parse of another form clears them.
  ASSERT_EQ(itm_parse(m, 1, &ms, 0, nullptr, nullptr, nullptr, bbu, &form), ERR_NONE);
  EXPECT_EQ(form, 0);
  EXPECT_EQ(bbu[0], 0);
}

TEST_F(ItmUnits, RefusesSymbolsWithoutAFormAndEmptyValues) {
  // Nonzero starting values tell the two kinds of output apart on failure: ticks and ms are set to
  // 0, while unit keeps the symbol it held.
  double ticks = 5, ms = 5;
  symbol* unit = S("kept");
  atom abc = asym("abc");
  EXPECT_EQ(itm_parse(m, 1, &abc, 0, &ticks, &ms, &unit, nullptr, nullptr), ERR_GENERIC);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(ms, 0);
  EXPECT_EQ(unit, S("kept"));
  // A known unit does not rescue a symbol that has no form of its own. After this come a count of
  // 0 with a valid pointer, and a count of 1 with a null one.
  atom two[2] = {asym("abc"), asym("ms")};
  EXPECT_EQ(itm_parse(m, 2, two, 0, &ticks, &ms, &unit, nullptr, nullptr), ERR_GENERIC);
  EXPECT_EQ(itm_parse(m, 0, two, 0, &ticks, &ms, &unit, nullptr, nullptr), ERR_GENERIC);
  EXPECT_EQ(itm_parse(m, 1, nullptr, 0, &ticks, &ms, &unit, nullptr, nullptr), ERR_GENERIC);
}

TEST_F(ItmUnits, FormatsInEveryUnit) {
  struct Case {
    double ms, ticks;
    uint32_t flags;
    const char* unit;
    const char* out;
  };
  // Whole-number fields drop the fraction: 965.7 ticks is two beats and 5.7 units, giving 1 3 5
  // when one-based. Note values are matched on whole ticks too, so 22.9 finds 128nd at 22, whereas
  // 481 matches none and gives 0. A period of 0 ms formats as 0 hz instead of dividing by zero.
  const Case cases[] = {
      {90250, 0, 0, "hh:mm:ss", "i:0 i:1 i:30 i:250 s:hh:mm:ss"},
      {3723004, 0, TIMEFLAG_NOUNIT, "hh:mm:ss", "i:1 i:2 i:3 i:4"},
      {0, 960, 0, "bbu", "i:0 i:2 i:0 s:bbu"},
      {0, 960, TIMEFLAG_POSITION, "bars.beats.units", "i:1 i:3 i:0 s:bars.beats.units"},
      {0, 965.7, TIMEFLAG_POSITION | TIMEFLAG_NOUNIT, "bbu", "i:1 i:3 i:5"},
      {500, 0, 0, "ms", "f:500 s:ms"},
      {500, 0, TIMEFLAG_NOUNIT, "ms", "f:500"},
      {0, 240, 0, "ticks", "f:240 s:ticks"},
      {250, 0, 0, "hz", "f:4 s:hz"},
      {0, 0, 0, "hz", "f:0 s:hz"},
      {1000, 0, 0, "samples", "f:44100 s:samples"},
      {0, 480, 0, "notevalues", "s:4n s:notevalues"},
      {0, 22.9, 0, "notevalues", "s:128nd s:notevalues"},
      {0, 481, 0, "notevalues", "f:0 s:notevalues"},
      {0, 0, 0, "notevalues", "f:0 s:notevalues"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.ms, c.ticks, c.flags, c.unit), c.out) << c.unit;
  // An unknown unit gets its room and its name, and no value.
  EXPECT_EQ(format(1, 1, 0, "fortnights"), "? s:fortnights");
}

TEST_F(ItmUnits, FormatFillsTheCallersAtomsWhenTheyAreEnough) {
  atom room[5];
  // The count works both ways: it goes in as the room available and comes out as the number of
  // atoms written.
  long ac = 5;
  atom* av = room;
  ASSERT_EQ(itm_format(m, 90250, 0, 0, S("hh:mm:ss"), &ac, &av), ERR_NONE);
  EXPECT_EQ(av, room);
  EXPECT_EQ(ac, 5);
  // Clock time needs four numbers and a unit name, so four atoms are refused rather than cut
  // short. With TIMEFLAG_NOUNIT the same four are enough.
  ac = 4;
  EXPECT_EQ(itm_format(m, 90250, 0, 0, S("hh:mm:ss"), &ac, &av), ERR_GENERIC);
  // Set again so that the next call does not depend on what the refused one left in the count.
  ac = 4;
  EXPECT_EQ(itm_format(m, 0, 0, TIMEFLAG_NOUNIT, S("hh:mm:ss"), &ac, &av), ERR_NONE);
  EXPECT_EQ(ac, 4);
}

TEST_F(ItmUnits, TextFormsReadBackAsTheSameValue) {
  struct Case {
    double ms, ticks;
    uint32_t flags;
    const char* unit;
  };
  const Case cases[] = {
      {90250, 0, 0, "hh:mm:ss"}, {0, 4320, 0, "bbu"},       {0, 1920, 1, "bbu"},
      {500, 0, 0, "ms"},         {0, 240, 2, "ticks"},      {250, 0, 0, "hz"},
      {1000, 0, 0, "samples"},   {0, 720, 0, "notevalues"},
  };
  // The same flags must go to both calls, because they decide whether bars and beats count from
  // one or from zero. For example, 4320 ticks without flags is written 2 1 0 and read back as 2 *
  // 1920 + 480.
  for (const Case& c : cases) {
    long ac = 0;
    atom* av = nullptr;
    ASSERT_EQ(itm_format(m, c.ms, c.ticks, c.flags, S(c.unit), &ac, &av), ERR_NONE);
    double ticks = 0, ms = 0;
    symbol* unit = nullptr;
    ASSERT_EQ(itm_parse(m, ac, av, c.flags, &ticks, &ms, &unit, nullptr, nullptr), ERR_NONE)
        << c.unit;
    // The atoms are the input of the parse, so they can go only after it has returned. The unit is
    // a symbol and outlives them.
    sysmem_freeptr(av);
    EXPECT_NEAR(ticks, c.ticks, 1e-6) << c.unit;
    EXPECT_NEAR(ms, c.ms, 1e-3) << c.unit;
    EXPECT_STREQ(unit->name, c.unit);
  }
}

TEST_F(ItmUnits, NoteValuesMapBothWays) {
  // A dotted value is one and a half times the plain one and a triplet two thirds of it: 4n is
  // 480, 4nd 720, 4nt 320. 128nd would be 22.5 and is stored as 22. The tick counts are all
  // different, which the lookup from ticks to name relies on.
  const std::pair<const char*, intptr_t> table[] = {
      {"1nd", 2880}, {"1n", 1920}, {"2nd", 1440}, {"1nt", 1280}, {"2n", 960},   {"4nd", 720},
      {"2nt", 640},  {"4n", 480},  {"8nd", 360},  {"4nt", 320},  {"8n", 240},   {"16nd", 180},
      {"8nt", 160},  {"16n", 120}, {"32nd", 90},  {"16nt", 80},  {"32n", 60},   {"64nd", 45},
      {"32nt", 40},  {"64n", 30},  {"128nd", 22}, {"128n", 15},
  };
  quickmap* map = zub::itm_notevalues();
  ASSERT_NE(map, nullptr);
  for (auto [name, ticks] : table) {
    void* v = nullptr;
    ASSERT_EQ(quickmap_lookup_key1(map, S(name), &v), ERR_NONE) << name;
    EXPECT_EQ(reinterpret_cast<intptr_t>(v), ticks) << name;
    // The second key is the tick count itself carried in a pointer, not the address of a number.
    ASSERT_EQ(quickmap_lookup_key2(map, reinterpret_cast<void*>(ticks), &v), ERR_NONE) << name;
    EXPECT_EQ(v, S(name));
  }
}

TEST_F(ItmUnits, ConvertsAtTheModelsTempoAndSampleRate) {
  EXPECT_DOUBLE_EQ(itm_mstoticks(m, 500), 480);
  EXPECT_DOUBLE_EQ(itm_tickstoms(m, 480), 500);
  EXPECT_DOUBLE_EQ(itm_mstosamps(m, 1000), 44100);
  EXPECT_DOUBLE_EQ(itm_sampstoms(m, 22050), 500);
  EXPECT_DOUBLE_EQ(itm_tickstosamps(m, 480), 22050);
  EXPECT_DOUBLE_EQ(itm_tickstosamps(m, 0), 0);
  // At 60 bpm a beat lasts 1000 ms, so the same 500 ms is now half a beat, 240 ticks.
  object_attr_setfloat(m, S("tempo"), 60.0f);
  EXPECT_DOUBLE_EQ(itm_mstoticks(m, 500), 240);
  EXPECT_DOUBLE_EQ(itm_tickstoms(m, 480), 1000);
  EXPECT_EQ(itm_isunitfixed(S("ms")) + itm_isunitfixed(S("hz")) + itm_isunitfixed(S("hh:mm:ss")) +
                itm_isunitfixed(S("samples")),
            4);
  EXPECT_EQ(itm_isunitfixed(S("ticks")) + itm_isunitfixed(S("bbu")) +
                itm_isunitfixed(S("notevalues")) + itm_isunitfixed(nullptr),
            0);
}

TEST_F(ItmUnits, BarsBeatsUnitsForATimeSignature) {
  struct Case {
    long num, den;
    double ticks;
    long onebased;
    long bars, beats;
    double units;
  };
  // One-based bars have no bar 0: the bar before 1 is -1. Beats and units still count forwards
  // inside it, so -100 ticks is 1820 ticks into bar -1, which is beat 4 and 380 units.
  const Case cases[] = {
      {4, 4, 960, 0, 0, 2, 0},   {4, 4, 960, 1, 1, 3, 0},   {4, 4, -480, 1, -1, 4, 0},
      {4, 4, -100, 1, -1, 4, 380}, {3, 4, 1440, 1, 2, 1, 0}, {6, 8, 240, 1, 1, 2, 0},
      {4, 4, 1925.5, 0, 1, 0, 5}, {4, 4, 0, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    long bars = 99, beats = 99;
    double units = 99;
    itm_tickstobarbeatunits_timesig(c.num, c.den, c.ticks, &bars, &beats, &units, c.onebased);
    EXPECT_EQ(bars, c.bars) << c.ticks;
    EXPECT_EQ(beats, c.beats) << c.ticks;
    EXPECT_DOUBLE_EQ(units, c.units) << c.ticks;
    // Units lose their fraction here, 1925.5 giving 5, so a fractional case cannot convert back to
    // its own ticks and is left out of the way back.
    if (c.ticks == double(long(c.ticks))) {
      double back = 0;
      itm_barbeatunitstoticks_timesig(c.num, c.den, c.bars, c.beats, c.units, &back, c.onebased);
      EXPECT_DOUBLE_EQ(back, c.ticks) << c.ticks;
    }
  }
  // Degenerate signatures count as 1 rather than dividing by zero.
  long bars = 0, beats = 0;
  double units = 0;
  itm_tickstobarbeatunits_timesig(0, 0, 5000, &bars, &beats, &units, 1);
  EXPECT_GT(bars, 0);
  // Ticks beyond the range of the bar count stop at its ends, one-based and from the origin
  // alike, rather than wrapping round to the other sign.
  for (double t : {1e300, -1e300}) {
    // Converting a double outside the range of long is undefined in C++, so the limit has to be
    // applied before the cast.
    itm_tickstobarbeatunits_timesig(4, 4, t, &bars, &beats, &units, 1);
    EXPECT_EQ(bars, t > 0 ? LONG_MAX : LONG_MIN) << t;
    itm_tickstobarbeatunits(m, t, &bars, &beats, &units, 1);
    EXPECT_EQ(bars, t > 0 ? LONG_MAX : LONG_MIN) << t;
  }
}

TEST_F(ItmUnits, PositionsCountFromTheTimeSignatureOrigin) {
  // 3/4 from bar 2 at tick 1920.
  itm_settimesignature_base(m, 3, 4, 1920, 2);
  struct Case {
    double ticks;
    long bar, beat;
    double units;
  };
  // Past the origin, 3360 is 1440 ticks on, one full 3/4 bar, hence bar 3. The model's conversion
  // keeps the fraction of the units, 10.5 here, unlike the one that takes a signature, so every
  // case can be converted back.
  const Case cases[] = {{1920, 2, 1, 0}, {2400, 2, 2, 0}, {3360, 3, 1, 0}, {3370.5, 3, 1, 10.5},
                        // Before the origin: one-based from tick 0.
                        {960, 1, 3, 0}};
  for (const Case& c : cases) {
    long bar = 0, beat = 0;
    double units = 0;
    itm_tickstobarbeatunits(m, c.ticks, &bar, &beat, &units, 1);
    EXPECT_EQ(bar, c.bar) << c.ticks;
    EXPECT_EQ(beat, c.beat) << c.ticks;
    EXPECT_DOUBLE_EQ(units, c.units) << c.ticks;
    double back = 0;
    itm_barbeatunitstoticks(m, c.bar, c.beat, c.units, &back, 1);
    EXPECT_DOUBLE_EQ(back, c.ticks) << c.ticks;
  }
}

TEST_F(ItmUnits, UnitsCarryAtTheLengthOfABeat) {
  // In 2/2 a beat is 960 ticks: 500 ticks are still in the first beat.
  itm_settimesignature(m, 2, 2);
  long bar = 0, beat = 0;
  double units = 0;
  // Carrying at a fixed 480 ticks would give beat 2 and 20 units instead.
  itm_tickstobarbeatunits(m, 500, &bar, &beat, &units, 1);
  EXPECT_EQ(bar, 1);
  EXPECT_EQ(beat, 1);
  EXPECT_EQ(units, 500);
  double back = 0;
  itm_barbeatunitstoticks(m, 1, 1, 500, &back, 1);
  EXPECT_EQ(back, 500);
}

TEST_F(ItmUnits, NextBeatAndUnitFromTheCurrentPosition) {
  // The last argument is the new position, from which the distances are measured: from 1000 the
  // next multiple of 480 is 1440, 440 ticks away. The middle one repeats the position the model is
  // leaving.
  itm_seek(m, 0, 1000);
  EXPECT_DOUBLE_EQ(itm_nextunit(m, 480), 440);
  EXPECT_DOUBLE_EQ(itm_nextbeat(m), 440);
  // A unit of 0 has no next multiple and gives 0.
  EXPECT_DOUBLE_EQ(itm_nextunit(m, 0), 0);
  itm_seek(m, 1000, 960);
  // A position already on a multiple is 0 away, not a whole unit.
  EXPECT_DOUBLE_EQ(itm_nextunit(m, 480), 0);
  // 6/8: a beat is an eighth note.
  itm_settimesignature(m, 6, 8);
  // An eighth is 240 ticks, so from 1000 the next beat is at 1200.
  itm_seek(m, 960, 1000);
  EXPECT_DOUBLE_EQ(itm_nextbeat(m), 200);
}

TEST_F(ItmUnits, ResolutionScalesNoteValuesButNotMilliseconds) {
  itm_setresolution(960);
  atom a = asym("4n");
  double ticks = 0;
  itm_parse(m, 1, &a, 0, &ticks, nullptr, nullptr, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(ticks, 960);
  // The model still runs at 480 ticks a beat; the resolution affects the note value above and not
  // this conversion.
  EXPECT_DOUBLE_EQ(itm_mstoticks(m, 500), 480);
  itm_setresolution(0);  // refused
  EXPECT_DOUBLE_EQ(itm_getresolution(), 960);
  // The resolution belongs to no model, so it would outlast this test and double the note values
  // in others. The checks above are EXPECTs, which do not return early, so this line is reached
  // even when one fails.
  itm_setresolution(480);
}

}  // namespace
