#include "kernel/system/systime.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/services.h"

namespace {

// ---- civil dates (proleptic Gregorian), 64-bit ----

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a date; the month may lie outside 1-12.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y += floor_div(m - 1, 12);
  m = m - 1 - floor_div(m - 1, 12) * 12 + 1;
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t* y, int32_t* m, int32_t* d) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = int32_t(doy - (153 * mp + 2) / 5 + 1);
  *m = int32_t(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// Wall-clock seconds since 1970 of the fields (no zone: they are taken as they read).
int64_t wall_seconds(const t_datetime& d) {
  return days_from_civil(d.year, d.month, d.day) * 86400 + int64_t(d.hour) * 3600 +
         int64_t(d.minute) * 60 + d.second;
}

void fields_of(int64_t wall, int32_t ms, t_datetime* out) {
  const int64_t days = floor_div(wall, 86400);
  const int64_t rest = wall - days * 86400;
  int64_t y = 0;
  civil_from_days(days, &y, &out->month, &out->day);
  out->year = int32_t(y);
  out->hour = int32_t(rest / 3600);
  out->minute = int32_t(rest / 60 % 60);
  out->second = int32_t(rest % 60);
  out->millisecond = ms;
}

// ---- clocks ----

int64_t wallclock_ms() { return zub::hook(&zub::TimeServices::wallclock_ms)(); }

// The local wall-clock milliseconds of a UTC instant: the instant plus its own zone offset.
int64_t local_ms(int64_t utc_ms) {
  return utc_ms - zub::systime_seconds_behind_utc_at(utc_ms) * 1000;
}

// ---- the user's time locale ----

// The locale the user asked for in the environment, read when the program is loaded.
std::string environment_locale() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return "C";
}
const std::string g_user_locale = environment_locale();

std::mutex g_locale_mutex;
std::string g_locale_override;
bool g_locale_overridden = false;

// A time locale of that name, preferring its UTF-8 form; the C locale when none exists.
locale_t open_locale(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  const std::string at = name.find('@') != std::string::npos ? name.substr(name.find('@')) : "";
  if (at.size()) base = base.substr(0, base.find('@'));
  for (const std::string& n : {base + ".UTF-8" + at, name, std::string("C.UTF-8")})
    if (locale_t l = newlocale(LC_TIME_MASK, n.c_str(), nullptr)) return l;
  return newlocale(LC_TIME_MASK, "C", nullptr);
}

struct TimeLocale {
  locale_t loc = nullptr;
  std::string date_format;  // medium: abbreviated month name, day and year
  std::string time_format;  // short: hours and minutes
};

TimeLocale make_time_locale(const std::string& name) {
  TimeLocale t;
  t.loc = open_locale(name);
  if (!t.loc) {
    t.date_format = "%b %-d, %Y";
    t.time_format = "%H:%M";
    return t;
  }
  // The order of day, month and year of the locale's own numeric date.
  const std::string d = nl_langinfo_l(D_FMT, t.loc);
  auto at = [&d](const char* a, const char* b) {
    size_t p = std::min(d.find(a), d.find(b));
    return p == std::string::npos ? d.size() : p;
  };
  const size_t day = at("%d", "%e"), month = at("%m", "%b"), year = at("%Y", "%y");
  if (year < month && year < day) {
    t.date_format = "%Y %b %-d";
  } else if (day < month) {
    t.date_format = "%-d %b %Y";
  } else {
    t.date_format = "%b %-d, %Y";
  }
  const std::string tf = nl_langinfo_l(T_FMT, t.loc);
  const bool twelve = tf.find("%I") != std::string::npos || tf.find("%r") != std::string::npos ||
                      tf.find("%l") != std::string::npos;
  t.time_format = twelve ? "%-I:%M %p" : "%H:%M";
  return t;
}

// The current time locale, remade when a test changes the name.
const TimeLocale& time_locale() {
  static TimeLocale current;
  static std::string made_for;
  static bool made = false;
  std::lock_guard<std::mutex> lock(g_locale_mutex);
  const std::string& want = g_locale_overridden ? g_locale_override : g_user_locale;
  if (!made || made_for != want) {
    if (current.loc) freelocale(current.loc);
    current = make_time_locale(want);
    made_for = want;
    made = true;
  }
  return current;
}

// strftime of the fields in the locale; the text is UTF-8 (the locale's UTF-8 form was chosen).
std::string format(const t_datetime& d, const std::string& fmt, locale_t loc) {
  t_datetime n;
  fields_of(wall_seconds(d), d.millisecond, &n);
  struct tm tm{};
  tm.tm_year = n.year - 1900;
  tm.tm_mon = n.month - 1;
  tm.tm_mday = n.day;
  tm.tm_hour = n.hour;
  tm.tm_min = n.minute;
  tm.tm_sec = n.second;
  const int64_t days = days_from_civil(n.year, n.month, n.day);
  tm.tm_wday = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  tm.tm_yday = int(days - days_from_civil(n.year, 1, 1));
  tm.tm_isdst = -1;
  char buf[256];
  size_t len = loc ? strftime_l(buf, sizeof buf, fmt.c_str(), &tm, loc)
                   : strftime(buf, sizeof buf, fmt.c_str(), &tm);
  return std::string(buf, len);
}

// Copies the text into the buffer, ending on a whole UTF-8 character, always terminated.
void systime_put(const std::string& s, char* out, long size) {
  if (!out || size < 1) return;
  size_t n = std::min(s.size(), size_t(size - 1));
  if (n < s.size())
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
}

}  // namespace

namespace zub {

int64_t systime_seconds_behind_utc_at(int64_t utc_ms) {
  const time_t t = time_t(floor_div(utc_ms, 1000));
  struct tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return -int64_t(tm.tm_gmtoff);
}

int32_t sysdateformat_relative(const t_datetime* d) {
  if (!d) return 0;
  t_datetime now;
  systime_datetime(&now);
  const int64_t today = days_from_civil(now.year, now.month, now.day);
  const int64_t day = days_from_civil(d->year, d->month, d->day);
  if (day == today) return 1;
  if (day == today - 1) return -1;
  return 0;
}

void sysdateformat_setlocale(const char* name) {
  std::lock_guard<std::mutex> lock(g_locale_mutex);
  g_locale_overridden = name != nullptr;
  g_locale_override = name ? name : "";
}

}  // namespace zub

long systime_seconds_behind_utc(void) {
  // The instant 31 December 2011 00:00 UTC: the offset of that winter date.
  return long(zub::systime_seconds_behind_utc_at(days_from_civil(2011, 12, 31) * 86400 * 1000));
}

uint64_t systime_seconds(void) {
  return uint64_t(floor_div(local_ms(wallclock_ms()), 1000) + SYSTIME_1904_TO_1970);
}

void systime_secondstodate(uint64_t secs, t_datetime* d) {
  if (!d) return;
  fields_of(int64_t(secs) - SYSTIME_1904_TO_1970, 0, d);
}

uint64_t systime_datetoseconds(const t_datetime* d) {
  if (!d) return 0;
  return uint64_t(wall_seconds(*d) + SYSTIME_1904_TO_1970);
}

void systime_datetime(t_datetime* d) {
  if (!d) return;
  const int64_t ms = local_ms(wallclock_ms());
  const int64_t secs = floor_div(ms, 1000);
  fields_of(secs, int32_t(ms - secs * 1000), d);
}

uint32_t systime_ms(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

uint32_t systime_ticks(void) { return uint32_t(std::trunc(double(systime_ms()) * 0.06)); }

int64_t systime_datetime_milliseconds(void) { return wallclock_ms(); }

void sysdateformat_strftimetodatetime(const char* text, t_datetime* d) {
  if (!d) return;
  *d = t_datetime{};
  if (!text) return;
  std::sscanf(text, "%d-%d-%d %d:%d:%d", &d->year, &d->month, &d->day, &d->hour, &d->minute,
              &d->second);
}

void sysdateformat_formatdatetime(const t_datetime* d, long flags, long, char* text, long size) {
  if (!text || size < 1) return;
  text[0] = 0;
  if (!d) return;
  const TimeLocale& tl = time_locale();
  const int32_t rel = (flags & SYSDATEFORMAT_RELATIVE) ? zub::sysdateformat_relative(d) : 0;
  std::string time = format(*d, tl.time_format, tl.loc);
  if (time.size() > 255) time.resize(255);
  std::string out;
  if (rel == 1) {
    out = "Today " + time;
  } else if (rel == -1) {
    out = "Yesterday " + time;
  } else {
    out = format(*d, tl.date_format, tl.loc) + " " + time;
  }
  systime_put(out, text, size);
}

long sysdateformat_getfirstweekday(void) {
  const TimeLocale& tl = time_locale();
  if (!tl.loc) return 1;
  const int first = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, tl.loc)[0];
  // The first weekday counts from the locale's week start date: 30 November 1997 was a Sunday.
  // The date comes as a number (such as 19971130) in the place of the text pointer.
  const auto w = uint32_t(reinterpret_cast<uintptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, tl.loc)));
  const int64_t days = days_from_civil(w / 10000, w / 100 % 100, w % 100);
  const int base = int(((days % 7) + 11) % 7);  // 0 Sunday
  if (first < 1 || first > 7) return 1;
  return long((base + first - 1) % 7 + 1);
}
