/*
 * Turns a lesson's box and last study date into the days it must still wait, and spreads lessons
 * over the coming days by putting that same question again for each date.
 */
#include "core/Review.h"

namespace Review {

int StudyDays(const core::DateTime& studyTime, int boxId, const core::DateTime& today) {
  const int days = today.CalendarDaysSince(studyTime);
  switch (boxId) {
    case 3:
    case 4: return 1 - days;
    case 5: return 2 - days;
    case 6: return 3 - days;
    default: return 0;
  }
}

std::vector<ForecastDay> Forecast(const std::vector<LessonInfo*>& lessons,
                                  const core::DateTime& today, int days) {
  std::vector<ForecastDay> out;
  // Marks lessons already listed, so each appears once, on its first open day: box 5 studied today
  // gives 2, 1, 0 and lands on day 2.
  std::vector<bool> open(lessons.size(), false);
  for (int k = 0; k < days; ++k) {
    ForecastDay day{today.Date().AddDays(k), {}};
    for (std::size_t i = 0; i < lessons.size(); ++i) {
      if (open[i]) continue;
      const LessonInfo& l = *lessons[i];
      if (StudyDays(l.StudyTime, l.BoxId, day.date) <= 0) {
        open[i] = true;
        day.lessons.push_back(lessons[i]);
      }
    }
    out.push_back(std::move(day));
  }
  return out;
}

}  // namespace Review
