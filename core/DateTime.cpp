/*
 * Does calendar arithmetic by turning a date into a count of days since 0001-01-01 and back.
 * Differences, weekdays and added days all go through that count, so month lengths and leap years
 * are handled in one place. Parse is the gate for text: it checks every range before it returns a
 * value, and the arithmetic relies on a month from 1 to 12. Format writes the fields back as text.
 */
#include "core/DateTime.h"

#include <algorithm>
#include <cstdio>

namespace core {
namespace {

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 0001-01-01 to the given date (proleptic Gregorian).
std::int64_t DayNumber(int y, int m, int d) {
  static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  std::int64_t py = y - 1;
  // Adds one leap day for each fourth completed year, less the centuries, plus every fourth
  // century. For 2024-03-01, 2023 completed years give 738885 days; 60 more for January and
  // February make 738945.
  std::int64_t n = py * 365 + py / 4 - py / 100 + py / 400;
  n += before[m - 1] + (m > 2 && IsLeap(y) ? 1 : 0);
  return n + d - 1;
}

// The date `n` days after 0001-01-01.
void CivilFromDayNumber(std::int64_t n, int& y, int& m, int& d) {
  // 400-year cycles of 146097 days, then centuries, 4-year cycles and years.
  std::int64_t cycles = n >= 0 ? n / 146097 : (n - 146096) / 146097;
  // The cycle count is rounded down, so the rest is 0 to 146096 even for negative n: -1 gives
  // cycle -1 and rest 146096.
  std::int64_t rest = n - cycles * 146097;
  // The last day of a cycle has rest 146096, which would divide to a fifth century (4); the limit
  // keeps it in the fourth.
  std::int64_t c = std::min<std::int64_t>(rest / 36524, 3);
  rest -= c * 36524;
  std::int64_t q = rest / 1461;
  rest -= q * 1461;
  // The same limit for day 366 of a leap year: 1460 / 365 is 4, but the day still belongs to year
  // 3.
  std::int64_t yy = std::min<std::int64_t>(rest / 365, 3);
  rest -= yy * 365;
  y = static_cast<int>(cycles * 400 + c * 100 + q * 4 + yy + 1);
  m = 1;
  while (rest >= DaysInMonth(y, m)) rest -= DaysInMonth(y, m++);
  d = static_cast<int>(rest) + 1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads between `min` and `max` digits at `pos`.
bool Digits(std::string_view s, std::size_t& pos, int min, int max, int& out) {
  // Stops after `max` digits and leaves any further digit to the caller. On failure `out` is
  // unchanged, though `pos` may have moved.
  int n = 0, v = 0;
  while (pos < s.size() && IsDigit(s[pos]) && n < max) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  if (n < min) return false;
  out = v;
  return true;
}

}  // namespace

std::optional<DateTime> DateTime::Parse(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  DateTime t;
  std::size_t p = 0;
  if (!Digits(text, p, 4, 4, t.year)) return std::nullopt;
  if (p >= text.size() || (text[p] != '-' && text[p] != '/')) return std::nullopt;
  // The second separator must equal the first, so "2024-03/01" is rejected.
  const char dateSep = text[p++];
  if (!Digits(text, p, 1, 2, t.month)) return std::nullopt;
  if (p >= text.size() || text[p] != dateSep) return std::nullopt;
  ++p;
  if (!Digits(text, p, 1, 2, t.day)) return std::nullopt;
  // A date alone skips this block and keeps the time at 00:00:00.
  if (p < text.size()) {
    const bool iso = text[p] == 'T';
    if (!iso && text[p] != ' ') return std::nullopt;
    ++p;
    while (!iso && p < text.size() && text[p] == ' ') ++p;
    if (!Digits(text, p, 1, 2, t.hour)) return std::nullopt;
    if (p >= text.size() || text[p] != ':') return std::nullopt;
    ++p;
    if (!Digits(text, p, 2, 2, t.minute)) return std::nullopt;
    if (p < text.size() && text[p] == ':') {
      ++p;
      if (!Digits(text, p, 2, 2, t.second)) return std::nullopt;
      if (p < text.size() && text[p] == '.') {
        ++p;
        // The fraction is checked but dropped. Nine digits still fit an int; a tenth is left over
        // and makes the text fail.
        int frac = 0;
        if (!Digits(text, p, 1, 9, frac)) return std::nullopt;
      }
    }
    if (p < text.size()) {
      // A zone designator is accepted and ignored: the server's times carry no zone meaning.
      if (!iso) return std::nullopt;
      if (text[p] == 'Z') {
        ++p;
      } else if (text[p] == '+' || text[p] == '-') {
        ++p;
        // The offset must be in range but does not shift the time: "T10:00+08:00" stays 10:00.
        int hh = 0, mm = 0;
        if (!Digits(text, p, 2, 2, hh)) return std::nullopt;
        if (p < text.size() && text[p] == ':') ++p;
        if (!Digits(text, p, 2, 2, mm)) return std::nullopt;
        if (hh > 23 || mm > 59) return std::nullopt;
      }
      if (p != text.size()) return std::nullopt;
    }
  }
  // The month is tested before DaysInMonth is called, since a bad month would index outside its
  // table. 2023-02-29 fails here.
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

std::int64_t DateTime::TotalSeconds() const {
  return DayNumber(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

DateTime DateTime::AddDays(int days) const {
  DateTime out = *this;
  CivilFromDayNumber(DayNumber(year, month, day) + days, out.year, out.month, out.day);
  return out;
}

int DateTime::DayOfWeek() const {
  // 0001-01-01 was a Monday.
  std::int64_t n = DayNumber(year, month, day);
  // Adding 7 before the second remainder keeps the result from 1 to 7 for days before year 1. For
  // 2024-03-01, 738945 % 7 is 4, so the result is 5, a Friday.
  return static_cast<int>(((n % 7) + 7) % 7) + 1;
}

int DateTime::CalendarDaysSince(const DateTime& other) const {
  // The time of day plays no part: from 23:59 to 00:01 the next day counts as 1, while DaysSince
  // gives about 0.0014.
  return static_cast<int>(DayNumber(year, month, day) - DayNumber(other.year, other.month, other.day));
}

double DateTime::DaysSince(const DateTime& other) const {
  return static_cast<double>(TotalSeconds() - other.TotalSeconds()) / 86400.0;
}

std::string DateTime::ToString() const { return Format("yyyy-MM-dd HH:mm:ss"); }

std::string DateTime::Format(std::string_view pattern) const {
  std::string out;
  char buf[16];
  for (std::size_t i = 0; i < pattern.size();) {
    // Near the end of the pattern substr returns fewer characters, so a cut-off token does not
    // match and is copied as plain text.
    auto at = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
    if (at("yyyy")) {
      std::snprintf(buf, sizeof buf, "%04d", year);
      out += buf;
      i += 4;
      continue;
    }
    const char* token = nullptr;
    int value = 0;
    // Case matters: "MM" is the month and "mm" the minute.
    if (at("MM")) token = "MM", value = month;
    else if (at("dd")) token = "dd", value = day;
    else if (at("HH")) token = "HH", value = hour;
    else if (at("mm")) token = "mm", value = minute;
    else if (at("ss")) token = "ss", value = second;
    if (token) {
      std::snprintf(buf, sizeof buf, "%02d", value);
      out += buf;
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace core
