// System time and dates: seconds since 1904 and back in zones with and without summer time and
// past 2040, the wall-clock hook, the text form, and dates as words in the user's locale.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "kernel/services.h"
#include "kernel/system/systime.h"
#include "tests/support/hook_guard.h"

namespace {

using zub::test::HookGuard;

// The process's zone for one test.
class Zone {
 public:
  // The variable and the library's zone are shared by the whole process, so zones must be undone
  // in reverse order, as scopes do. tzset makes the C library take up the new value.
  explicit Zone(const char* tz) {
    // The old text is copied before setenv can overwrite it. had_ tells an unset variable from an
    // empty one, so the destructor can restore either.
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// A POSIX rule with the dates written out: one hour ahead of UTC, two from the last Sunday of
// March to the last Sunday of October. The sign is reversed, so -1 means east.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// The wall clock, in milliseconds since 1970 UTC.
int64_t g_now_ms = 0;
int64_t fake_now() { return g_now_ms; }

// Milliseconds since 1970 of a UTC date.
int64_t utc_ms(int y, int mo, int d, int h, int mi, int s) {
  // Years count from 1900 and months from 0. timegm reads the fields as UTC whatever zone is set,
  // so the result does not depend on a Zone in force.
  struct tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return int64_t(timegm(&tm)) * 1000;
}

bool same(const t_datetime& a, const t_datetime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

TEST(SystimeTest, DatesAndSecondsRoundTrip) {
  struct Case {
    const char* zone;
    t_datetime date;
  };
  // The cases cover both halves of a summer-time year, the first second of 1904, and dates beyond
  // 32 bits: 2106-02-07 06:28:16 is exactly 2^32 seconds after 1970.
  for (Case c : {Case{"UTC0", {1970, 1, 1, 0, 0, 0, 0}}, Case{kBerlin, {2013, 7, 15, 14, 30, 5, 0}},
                 Case{kBerlin, {2013, 1, 15, 14, 30, 5, 0}}, Case{kBerlin, {2041, 3, 4, 5, 6, 7, 0}},
                 Case{"EST5EDT,M3.2.0,M11.1.0", {1904, 1, 1, 0, 0, 0, 0}},
                 Case{"UTC0", {2106, 2, 7, 6, 28, 16, 0}}}) {
    Zone zone(c.zone);
    uint64_t secs = systime_datetoseconds(&c.date);
    t_datetime back{};
    systime_secondstodate(secs, &back);
    EXPECT_TRUE(same(back, c.date)) << c.zone << " " << c.date.year;
  }
  Zone utc("UTC0");
  t_datetime epoch{1970, 1, 1, 0, 0, 0, 0};
  // From 1904 to 1970 there are 66 years with 17 leap days, so 24107 days of 86400 seconds make
  // 2082844800.
  EXPECT_EQ(systime_datetoseconds(&epoch), 2082844800u);
  t_datetime y2041{2041, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(systime_datetoseconds(&y2041), 2082844800u + uint64_t(utc_ms(2041, 1, 1, 0, 0, 0) / 1000));
  // Counted from 1904, this date no longer fits 32 bits, so the result must stay 64 bits wide.
  EXPECT_GT(systime_datetoseconds(&y2041), uint64_t(UINT32_MAX));
}

TEST(SystimeTest, NowTakesTheOffsetOfItsOwnDate) {
  HookGuard clock(zub::time_services().wallclock_ms, &fake_now);
  Zone zone(kBerlin);
  struct Case {
    int64_t utc;
    t_datetime local;
  };
  // Berlin is two hours ahead in July and one in January. In the last case 22:00 UTC becomes
  // midnight of the next day, so the date has to move as well.
  for (Case c : {Case{utc_ms(2013, 7, 15, 12, 30, 0) + 250, {2013, 7, 15, 14, 30, 0, 250}},
                 Case{utc_ms(2013, 1, 15, 12, 30, 0), {2013, 1, 15, 13, 30, 0, 0}},
                 Case{utc_ms(2045, 8, 1, 22, 0, 0), {2045, 8, 2, 0, 0, 0, 0}}}) {
    g_now_ms = c.utc;
    t_datetime now{};
    systime_datetime(&now);
    EXPECT_TRUE(same(now, c.local)) << now.year << "-" << now.month << "-" << now.day << " "
                                    << now.hour << ":" << now.minute;
    // The count of seconds drops the milliseconds, so they are cleared before comparing.
    t_datetime whole = c.local;
    whole.millisecond = 0;
    EXPECT_EQ(systime_seconds(), systime_datetoseconds(&whole));
    EXPECT_EQ(systime_datetime_milliseconds(), c.utc);
  }
  // The clock still stands in August 2045, yet the answer is the winter offset: this call gives
  // the zone's standard time. The form with a moment gives that moment's offset, -7200 in July.
  // Places west of UTC are positive.
  EXPECT_EQ(systime_seconds_behind_utc(), -3600);
  EXPECT_EQ(zub::systime_seconds_behind_utc_at(utc_ms(2013, 7, 1, 0, 0, 0)), -7200);
  Zone ny("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(systime_seconds_behind_utc(), 18000);
}

TEST(SystimeTest, CountersMove) {
  uint32_t ms = systime_ms();
  uint32_t ticks = systime_ticks();
  // A tick is a sixtieth of a second, so 1000 ms make 60. The ticks are read second and can only
  // be later; the 1 allows for rounding.
  EXPECT_GE(ticks + 1, uint32_t(double(ms) * 0.06));
  EXPECT_GE(systime_ms(), ms);
}

TEST(SystimeTest, TextFormReadsWhatItCan) {
  struct Case {
    const char* text;
    t_datetime expect;
  };
  for (Case c : {Case{"2013-5-7 9:3:0", {2013, 5, 7, 9, 3, 0, 0}},
                 Case{"2013-12-31 23:59:58", {2013, 12, 31, 23, 59, 58, 0}},
                 Case{"2013-5", {2013, 5, 0, 0, 0, 0, 0}}, Case{"junk", {0, 0, 0, 0, 0, 0, 0}},
                 Case{"", {0, 0, 0, 0, 0, 0, 0}}}) {
    // Starts as all ones to show that fields the text does not give are set to 0, as the day is
    // for "2013-5".
    t_datetime d{1, 1, 1, 1, 1, 1, 1};
    sysdateformat_strftimetodatetime(c.text, &d);
    EXPECT_TRUE(same(d, c.expect)) << c.text;
  }
  t_datetime d{1, 1, 1, 1, 1, 1, 1};
  sysdateformat_strftimetodatetime(nullptr, &d);
  EXPECT_TRUE(same(d, t_datetime{}));
}

std::string formatted(const t_datetime& d, long flags, long size = 256) {
  // The starting text shows up in the comparison if the formatter writes nothing. A size passed in
  // must not exceed the 256 bytes here.
  char buf[256] = "untouched";
  sysdateformat_formatdatetime(&d, flags, 0, buf, size);
  return buf;
}

TEST(SystimeTest, TodayAndYesterday) {
  HookGuard clock(zub::time_services().wallclock_ms, &fake_now);
  zub::sysdateformat_setlocale("C");
  struct Case {
    const char* zone;
    int64_t now;
    t_datetime date;
    const char* expect;
  };
  // Yesterday has to follow the calendar: February 28 is the day before March 1 in 2013 and 2100,
  // but not in the leap year 2012. In the Berlin case 22:30 UTC is already 00:30 on July 16 there.
  const Case cases[] = {
      {"UTC0", utc_ms(2013, 3, 1, 10, 0, 0), {2013, 2, 28, 9, 3, 0, 0}, "Yesterday 09:03"},
      {"UTC0", utc_ms(2013, 3, 1, 10, 0, 0), {2013, 3, 1, 21, 45, 0, 0}, "Today 21:45"},
      {"UTC0", utc_ms(2012, 3, 1, 10, 0, 0), {2012, 2, 28, 9, 3, 0, 0}, "Feb 28, 2012 09:03"},
      {"UTC0", utc_ms(2013, 1, 1, 0, 5, 0), {2012, 12, 31, 23, 59, 0, 0}, "Yesterday 23:59"},
      {"UTC0", utc_ms(2100, 3, 1, 10, 0, 0), {2100, 2, 28, 8, 0, 0, 0}, "Yesterday 08:00"},
      {"UTC0", utc_ms(2013, 3, 3, 10, 0, 0), {2013, 3, 1, 9, 3, 0, 0}, "Mar 1, 2013 09:03"},
      // Local dates are compared as local dates: 23:30 yesterday stays yesterday east of UTC.
      {kBerlin, utc_ms(2013, 7, 15, 22, 30, 0), {2013, 7, 15, 23, 30, 0, 0}, "Yesterday 23:30"},
  };
  for (const Case& c : cases) {
    Zone zone(c.zone);
    g_now_ms = c.now;
    EXPECT_EQ(formatted(c.date, SYSDATEFORMAT_RELATIVE), c.expect) << c.expect;
  }
  Zone utc("UTC0");
  g_now_ms = utc_ms(2013, 3, 1, 10, 0, 0);
  // Without the relative flag even today's date is written out.
  EXPECT_EQ(formatted({2013, 3, 1, 9, 3, 0, 0}, 0), "Mar 1, 2013 09:03");
  // The size includes the closing zero: 9 leaves room for 8 characters, and 1 for none.
  EXPECT_EQ(formatted({2013, 5, 7, 9, 3, 0, 0}, 0, 9), "May 7, 2");
  EXPECT_EQ(formatted({2013, 5, 7, 9, 3, 0, 0}, 0, 1), "");
  zub::sysdateformat_setlocale(nullptr);
}

TEST(SystimeTest, FirstWeekdayOfTheLocale) {
  zub::sysdateformat_setlocale("C");
  EXPECT_EQ(sysdateformat_getfirstweekday(), 1);
  zub::sysdateformat_setlocale("no_SUCH.locale");  // falls back to C
  EXPECT_EQ(sysdateformat_getfirstweekday(), 1);
  zub::sysdateformat_setlocale(nullptr);
}

}  // namespace
