#pragma once
// The review gate of the lesson list and what follows from it: how many days a lesson must
// still wait, and on which of the coming days the lessons of a book may be studied.
#include <vector>

#include "core/DateTime.h"
#include "core/Records.h"

namespace Review {

// Days a lesson in `boxId`, last studied at `studyTime`, must still wait on the calendar date
// of `today`: boxes 3 and 4 wait 1 day, 5 waits 2 and 6 waits 3; 0 or less means it may be
// studied. Times of day do not count.
int StudyDays(const core::DateTime& studyTime, int boxId, const core::DateTime& today);

struct ForecastDay {
  core::DateTime date;               // midnight of the day
  // Day 0: every lesson that may be studied today. Later days: the lessons that may be
  // studied on that day and not on the day before, in the order given.
  std::vector<LessonInfo*> lessons;
};

// `days` days from the date of `today`, each judged by StudyDays on that very date.
std::vector<ForecastDay> Forecast(const std::vector<LessonInfo*>& lessons,
                                  const core::DateTime& today, int days);

// A lesson never studied through to its first box (0, 1 or 2) is new; later ones are reviews.
inline bool IsReview(const LessonInfo& lesson) { return lesson.BoxId >= 3; }

}  // namespace Review
