/*
 * Requests the learner's day-by-day study record and turns the reply into a History with one entry
 * per date, in ascending order. Summarise depends on both properties for its streaks, while Find
 * looks up a single day. Level and DurationText work on plain seconds and need no History.
 */
#include "core/StudyHistory.h"

#include <algorithm>

#include "core/Global.h"
#include "core/JsonReader.h"

namespace StudyHistory {

platform::HttpRequestPtr Request() {
  JSONStr json;
  json.Add("act", "history");
  json.Add("id", Global::User::UserId);
  json.Add("pwd", Global::User::PassWord);
  const std::string url = Global::Server + "userstudy.php";
  Global::Log(Global::RequestLogLine("LoadHistory:", url, json));
  return Global::POST(url, json);
}

std::optional<History> Parse(const std::string& reply) {
  const std::string text = core::Trim(reply);
  if (text.empty()) return std::nullopt;
  core::JsonValue v = core::JsonValue::Parse(text);
  if (!v.ok() || !v.IsObject() || v.Int("error") != 0) return std::nullopt;
  auto today = v.Date("today");
  core::JsonValue days = v.Member("days");
  if (!today || !days.IsArray()) return std::nullopt;
  History h;
  h.today = today->Date();
  for (int i = 0; i < days.Count(); ++i) {
    core::JsonValue d = days.At(i);
    auto date = d.Date("date");
    // An unreadable date costs only this entry; the other days are kept.
    if (!date) continue;
    // Negative numbers are raised to 0, so they cannot reduce a day they are merged into.
    Day day{date->Date(), std::max(0, d.Int("seconds")), std::max(0, d.Int("runs"))};
    // Entries for one date are added up: 300 and 600 seconds become one day of 900. Left apart,
    // the second would be 0 days after the first and reset the streak.
    auto it = std::find_if(h.days.begin(), h.days.end(), [&](const Day& x) { return x.date == day.date; });
    if (it != h.days.end()) {
      it->seconds += day.seconds;
      it->runs += day.runs;
    } else {
      h.days.push_back(day);
    }
  }
  std::sort(h.days.begin(), h.days.end(), [](const Day& a, const Day& b) { return a.date < b.date; });
  return h;
}

namespace {
bool Studied(const Day& d) { return d.seconds > 0 || d.runs > 0; }
}  // namespace

Summary Summarise(const History& history) {
  Summary s;
  int run = 0;
  core::DateTime previous;
  bool havePrevious = false;
  for (const Day& d : history.days) {
    // Skipped days do not touch `previous`, so a day without study breaks a streak just as a
    // missing one does.
    if (!Studied(d) || d.date > history.today) continue;
    ++s.daysStudied;
    s.totalSeconds += d.seconds;
    // Study on the 1st, 2nd, 3rd and 5th gives runs of 1, 2, 3 and 1, so the longest stays 3.
    run = havePrevious && d.date.CalendarDaysSince(previous) == 1 ? run + 1 : 1;
    s.longestStreak = std::max(s.longestStreak, run);
    previous = d.date;
    havePrevious = true;
  }
  // The streak still stands while its last day is today or yesterday.
  if (havePrevious) {
    int gap = history.today.CalendarDaysSince(previous);
    s.currentStreak = gap <= 1 ? run : 0;
  }
  return s;
}

// The result points into `history` and is valid only while that object and its list of days stay
// unchanged.
const Day* Find(const History& history, const core::DateTime& date) {
  for (const Day& d : history.days)
    if (d.date == date.Date()) return &d;
  return nullptr;
}

int Level(int seconds) {
  if (seconds <= 0) return 0;
  // Part minutes are dropped: 599 seconds count as 9 minutes and give level 1, 600 give level 2.
  int minutes = seconds / 60;
  if (minutes < 10) return 1;
  if (minutes < 20) return 2;
  if (minutes < 40) return 3;
  return 4;
}

std::string DurationText(long long seconds) {
  if (seconds <= 0) return "0分钟";
  if (seconds < 60) return "不到1分钟";
  long long minutes = seconds / 60;
  if (minutes < 60) return std::to_string(minutes) + "分钟";
  long long hours = minutes / 60;
  minutes %= 60;
  // Zero minutes are left out: 3660 seconds show 1 hour and 1 minute, 7200 just 2 hours.
  return std::to_string(hours) + "小时" + (minutes > 0 ? std::to_string(minutes) + "分" : std::string());
}

}  // namespace StudyHistory
