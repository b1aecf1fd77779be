// System time: the local wall-clock time as seconds since 1 January 1904, broken-down dates,
// a millisecond counter, sixtieths of a second and milliseconds since 1970; and dates as text
// in the user's locale ("Today" and "Yesterday" in place of the date when asked).
//
// Seconds are 64-bit and count local wall-clock time: a date converts to seconds and back with
// its own zone offset (summer time included), and dates past 2040 work. The current time comes
// from the wall-clock hook of zub::time_services() (tests set the clock there); the zone is the
// process's (TZ).
//
// Dates are written in the user's time locale, read from the environment (LC_ALL, LC_TIME,
// LANG) when the program is loaded, before the start-up pins the process locale to C.UTF-8.
#pragma once

#include <cstdint>

#include "kernel/api.h"

// A date and time: year (four digits), month 1-12, day 1-31, hour 0-23, minute, second,
// millisecond.
struct t_datetime {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
};

// Flags of sysdateformat_formatdatetime.
enum : int32_t {
  SYSDATEFORMAT_RELATIVE = 16,  // "Today " or "Yesterday " and the time for those days
};

// Seconds between 1 January 1904 and 1 January 1970.
constexpr int64_t SYSTIME_1904_TO_1970 = 2082844800;

ZUB_API uint64_t systime_seconds(void);
ZUB_API void systime_secondstodate(uint64_t secs, t_datetime* d);
ZUB_API uint64_t systime_datetoseconds(const t_datetime* d);
ZUB_API void systime_datetime(t_datetime* d);
ZUB_API uint32_t systime_ticks(void);
ZUB_API uint32_t systime_ms(void);
ZUB_API int64_t systime_datetime_milliseconds(void);
ZUB_API void sysdateformat_strftimetodatetime(const char* text, t_datetime* d);
ZUB_API void sysdateformat_formatdatetime(const t_datetime* d, long flags, long unused, char* text,
                                          long size);

// The local zone's offset from UTC in seconds, positive west of Greenwich, on 31 December 2011
// (the offset of other dates is their own: see zub::systime_seconds_behind_utc_at).
long systime_seconds_behind_utc(void);
// The first day of the week of the user's calendar: 1 Sunday to 7 Saturday.
long sysdateformat_getfirstweekday(void);

namespace zub {

// The offset of the local zone from UTC at an instant (milliseconds since 1970 UTC), positive
// west of Greenwich.
int64_t systime_seconds_behind_utc_at(int64_t utc_ms);
// Whether the date is today (1), yesterday (-1) or another day (0) in local time.
int32_t sysdateformat_relative(const t_datetime* d);
// The time locale used for dates (null: the one read at load time); for tests.
void sysdateformat_setlocale(const char* name);

}  // namespace zub
