#pragma once
// Practice runs of missed questions: a run is studied like a lesson, but its answers go to the
// server as practice answers (userstudy.php act "practice") and no lesson changes.
#include <string>

#include "core/Records.h"
#include "platform/Http.h"

namespace Practice {

// The lesson-shaped run of the questions in Global::User::PracticeQuestions for the current
// book ("错题练习"); its counters start at 0 and collect the run's answers.
LessonInfo MakeRun();

// Posts the run's answers (its question counters) and the seconds it took, with the run's id so
// that a retry after a lost reply is not counted twice; logged with the tag "SavePractice:".
platform::HttpRequestPtr SaveRequest(const LessonInfo& run, int validSec, const std::string& runId);

// Reads a practice save reply: true when the server took the answers, and then the book's
// practice figures it sends replace Global::User::PracticeList.
bool ApplyReply(const std::string& reply, std::string* why);

}  // namespace Practice
