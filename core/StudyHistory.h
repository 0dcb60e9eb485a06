#pragma once
// The learner's study calendar as the server keeps it (userstudy.php act "history"): the
// seconds studied and the runs saved on each day, and the figures drawn from them.
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "platform/Http.h"

namespace StudyHistory {

struct Day {
  core::DateTime date;  // midnight
  int seconds = 0, runs = 0;
};

struct History {
  core::DateTime today;   // the server's date
  std::vector<Day> days;  // days with anything saved, oldest first, each date once
};

// The request, signed in like a record load; logged with the tag "LoadHistory:".
platform::HttpRequestPtr Request();

// Reads a history reply. Empty for anything that is not one: no reply, a refusal (a server
// without the action refuses it), no "today" or no "days". Entries whose date cannot be read
// are skipped; entries of one date are added together.
std::optional<History> Parse(const std::string& reply);

struct Summary {
  int currentStreak = 0;   // days in a row up to today, or up to yesterday while today is empty
  int longestStreak = 0;
  int daysStudied = 0;
  long long totalSeconds = 0;
};
Summary Summarise(const History& history);

// The entry of `date`; null when nothing was saved that day.
const Day* Find(const History& history, const core::DateTime& date);

// Shading of a day by minutes studied: 0 nothing, 1 under 10 minutes, 2 under 20, 3 under 40,
// 4 from 40 minutes on.
int Level(int seconds);

// "2小时5分", "25分钟", "不到1分钟" (any time under a minute), "0分钟".
std::string DurationText(long long seconds);

}  // namespace StudyHistory
