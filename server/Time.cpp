/*
 * Converts between seconds since 1970 and text with plain integer arithmetic, so the UTC functions
 * need no time zone data and no C library calls for the calendar. Formatting splits the time
 * through ToCivil. Parsing checks fixed positions with ReadNumber and ends in DaysFromCivil, and
 * the HTTP date is first rewritten into the plain form, so the range checks stand in one place.
 * FormatLogTime alone works in local time and keeps its last result per thread.
 */
#include "server/Time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace server {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end, so January and February
  // belong to the year before.
  y -= m <= 2;
  // Division truncates towards zero, so a negative year is shifted first to round down: -1 gives
  // -400 / 400 = -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year. In unsigned arithmetic the -3 wraps round to the right month.
  // 1970-01-01 gives month 10 and (1530 + 2) / 5 + 1 - 1 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

Civil ToCivil(std::int64_t t) {
  // Rounds down, so `secs` stays within 0 to 86399 before 1970 too: t = -1 is day -1, second
  // 86399.
  std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  std::int64_t secs = t - days * 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days first keeps the last day of a cycle in its year: 146096 - 100 + 4 - 1
  // = 145999, and / 365 gives 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverse of the month formula in DaysFromCivil: day 306 gives 1532 / 153 = 10, which is
  // January, day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {y, m, d, static_cast<unsigned>(secs / 3600), static_cast<unsigned>(secs / 60 % 60),
          static_cast<unsigned>(secs % 60)};
}

// Accepts digits only, no sign or blank. On failure `out` may hold a partial value, so callers
// must look at the result first.
bool ReadNumber(std::string_view s, std::size_t pos, std::size_t len, unsigned& out) {
  if (pos + len > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

const char* const kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::int64_t SystemClock::Now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string FormatDateTime(std::int64_t t) {
  Civil c = ToCivil(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(c.year),
                c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

// Relies on a year of four characters.
std::string FormatDate(std::int64_t t) { return FormatDateTime(t).substr(0, 10); }

std::optional<std::int64_t> ParseDateTime(std::string_view s) {
  unsigned y, mo, d, h = 0, mi = 0, se = 0;
  // The length selects the form and keeps the fixed indexes below in range.
  if (s.size() != 10 && s.size() != 19) return std::nullopt;
  if (!ReadNumber(s, 0, 4, y) || s[4] != '-' || !ReadNumber(s, 5, 2, mo) || s[7] != '-' ||
      !ReadNumber(s, 8, 2, d))
    return std::nullopt;
  if (s.size() == 19) {
    if (s[10] != ' ' || !ReadNumber(s, 11, 2, h) || s[13] != ':' || !ReadNumber(s, 14, 2, mi) ||
        s[16] != ':' || !ReadNumber(s, 17, 2, se))
      return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  // February has 29 here; the leap test below turns that day down in other years, such as 1900.
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return std::nullopt;
  return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
}

std::string FormatHttpDate(std::int64_t t) {
  Civil c = ToCivil(t);
  // The remainder of a negative day is negative: day -1 gives -1 + 7 = 6, "Wed".
  std::int64_t weekday = ((DayNumber(t) % 7) + 7) % 7;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02u:%02u:%02u GMT", kWeekdays[weekday], c.day,
                kMonths[c.month - 1], static_cast<long long>(c.year), c.hour, c.minute, c.second);
  return buf;
}

std::optional<std::int64_t> ParseHttpDate(std::string_view s) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (s.size() != 29 || s.substr(3, 2) != ", " || s.substr(25) != " GMT") return std::nullopt;
  unsigned month = 0;
  for (unsigned m = 0; m < 12; ++m)
    if (s.substr(8, 3) == kMonths[m]) month = m + 1;
  if (month == 0 || s[7] != ' ' || s[11] != ' ') return std::nullopt;
  // ParseDateTime needs exactly 19 characters, hence the padded month: the example above becomes
  // "1994-11-06 08:49:37".
  std::string civil = std::string(s.substr(12, 4)) + "-" + (month < 10 ? "0" : "") +
                      std::to_string(month) + "-" + std::string(s.substr(5, 2)) + " " +
                      std::string(s.substr(17, 8));
  return ParseDateTime(civil);
}

std::int64_t DayNumber(std::int64_t t) { return t >= 0 ? t / 86400 : (t - 86399) / 86400; }

std::string FormatLogTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  std::time_t secs = system_clock::to_time_t(t);
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  // The local time takes the C library's lock of the time zone: once a second per thread.
  thread_local std::time_t cachedSecond = -1;
  // Both texts belong to `cachedSecond` and must be renewed together with it.
  thread_local char date[64], zone[32];
  if (secs != cachedSecond) {
    std::tm local{};
    localtime_r(&secs, &local);
    // Whole minutes east of UTC. The sign is split off before dividing: -12600 s is -210 minutes,
    // printed as "-03:30".
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 60, offset % 60);
    cachedSecond = secs;
  }
  char millis[16];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms));
  return std::string(date) + millis + zone;
}

}  // namespace server
