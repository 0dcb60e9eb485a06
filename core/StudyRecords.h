#pragma once
// The study-record text of a lesson's questions ("id,right,wrong,overtime;" per question) and
// how a load reply is applied. Global::LoadBookRecord and Global::SaveLessonRecord use these.
#include <string>
#include <vector>

#include "core/Records.h"

namespace StudyRecords {

// One group per question of the lesson, in list order; "" for a lesson without questions.
std::string QuestionStatusText(const LessonInfo& lesson);

// Sets the counters of every question of `lesson` named by a group of `status`; a later group
// for the same question wins. Returns the number of malformed groups (fewer than four parts
// or a part that is not an integer), which are skipped.
int ApplyQuestionStatus(LessonInfo& lesson, const std::string& status);

// The groups of `status`, one entry per question in the order of first mention, a later group
// for the same question replacing an earlier one. Malformed groups are skipped and counted in
// `bad` when given.
std::vector<TinyQuestionInfo> ParseQuestionStatus(const std::string& status, int* bad = nullptr);

}  // namespace StudyRecords
