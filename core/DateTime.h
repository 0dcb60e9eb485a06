#pragma once
// A calendar date and time of day without a time zone, as the server sends it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct DateTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;

  // Reads "yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm:ss", "yyyy-MM-dd" (a date alone), and
  // ISO 8601 "yyyy-MM-ddTHH:mm:ss[.fff][Z|±hh:mm]" (an offset is ignored); surrounding white
  // space allowed. Like a general date parser it also takes one-digit month, day and hour,
  // a time without seconds, and a fraction of a second. Empty optional for anything else or
  // an impossible date.
  static std::optional<DateTime> Parse(std::string_view text);
  static DateTime MinValue() { return {}; }

  DateTime Date() const { return {year, month, day, 0, 0, 0}; }  // midnight of the same day
  // The same time of day `days` calendar days later (earlier when negative).
  DateTime AddDays(int days) const;
  // 1 for Monday … 7 for Sunday.
  int DayOfWeek() const;
  // Whole calendar days from the date of `other` to the date of this one.
  int CalendarDaysSince(const DateTime& other) const;
  // Seconds since 0001-01-01 00:00:00 (proleptic Gregorian).
  std::int64_t TotalSeconds() const;
  // (this − other) in days, as a fraction.
  double DaysSince(const DateTime& other) const;
  std::string ToString() const;               // "yyyy-MM-dd HH:mm:ss"
  std::string Format(std::string_view pattern) const;  // "yyyy", "MM", "dd", "HH", "mm", "ss"

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

}  // namespace core
