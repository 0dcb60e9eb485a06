#pragma once
// Wall-clock time for the server: seconds since 1970 (UTC) and its text forms.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// Source of the current time; tests substitute a clock they can move.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t Now() const = 0;
};

class SystemClock : public Clock {
 public:
  std::int64_t Now() const override;
};

// "yyyy-MM-dd HH:mm:ss" (UTC).
std::string FormatDateTime(std::int64_t t);
// "yyyy-MM-dd" (UTC).
std::string FormatDate(std::int64_t t);
// Reads "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss" as UTC; empty when malformed.
std::optional<std::int64_t> ParseDateTime(std::string_view text);
// The HTTP date of `t`: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::int64_t t);
// Reads an HTTP date in that form; empty when malformed.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);
// ISO 8601 local time with milliseconds and the zone's offset: "2026-05-03T11:00:00.123+08:00".
std::string FormatLogTime(std::chrono::system_clock::time_point t);
// Calendar day number of `t` (days since 1970-01-01, UTC).
std::int64_t DayNumber(std::int64_t t);

}  // namespace server
