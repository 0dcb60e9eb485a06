/*
 * Turns per-question counters into text and back, and moves study data between the server and the
 * global lesson list. Both readers of the text share one group parser and differ only in what they
 * do with a parsed group: overwrite a lesson's counters or collect a list. A load reply is applied
 * to lessons already in LessonList, matched by book and lesson id, so that list has to be filled
 * first; a record without a match changes nothing. The config and load requests take the account
 * and current book from Global::User when they are built.
 */
#include "core/StudyRecords.h"

#include "core/Global.h"
#include "core/JsonReader.h"
#include "core/RunJournal.h"
#include "core/common/Codec.h"

namespace StudyRecords {

// Question 7 with 3 right, 1 wrong and 0 overtime becomes "7,3,1,0;". The last group ends in ';'
// too, and the empty piece this leaves when splitting is passed over by ForEachGroup.
std::string QuestionStatusText(const LessonInfo& lesson) {
  std::string out;
  for (const auto& q : lesson.QuestionList) {
    out += std::to_string(q.QuestionId) + "," + std::to_string(q.Right) + "," +
           std::to_string(q.Wrong) + "," + std::to_string(q.Overtime) + ";";
  }
  return out;
}

namespace {

// Calls `take` with each well-formed group in order; returns the number of malformed ones.
template <class Take>
int ForEachGroup(const std::string& status, Take take) {
  int bad = 0;
  for (auto group : common::SplitFields(status, ';')) {
    if (group.empty()) continue;
    auto parts = common::SplitFields(group, ',');
    // Parts after the fourth are ignored: "5,1,0,2,9" reads as question 5 with 1, 0 and 2.
    if (parts.size() < 4) {
      ++bad;
      continue;
    }
    auto id = core::ParseInt(parts[0]), right = core::ParseInt(parts[1]),
         wrong = core::ParseInt(parts[2]), overtime = core::ParseInt(parts[3]);
    // All four numbers must be readable before `take` runs, so a half-readable group never changes
    // a counter.
    if (!id || !right || !wrong || !overtime) {
      ++bad;
      continue;
    }
    TinyQuestionInfo q(*id);
    q.Right = *right;
    q.Wrong = *wrong;
    q.Overtime = *overtime;
    take(q);
  }
  return bad;
}

}  // namespace

// Counters are replaced, not added to. A group for a question the lesson lacks is dropped without
// counting as malformed.
int ApplyQuestionStatus(LessonInfo& lesson, const std::string& status) {
  return ForEachGroup(status, [&](const TinyQuestionInfo& g) {
    for (auto& q : lesson.QuestionList) {
      if (q.QuestionId != g.QuestionId) continue;
      q.Right = g.Right;
      q.Wrong = g.Wrong;
      q.Overtime = g.Overtime;
    }
  });
}

std::vector<TinyQuestionInfo> ParseQuestionStatus(const std::string& status, int* bad) {
  std::vector<TinyQuestionInfo> out;
  int n = ForEachGroup(status, [&](const TinyQuestionInfo& g) {
    for (auto& q : out) {
      if (q.QuestionId != g.QuestionId) continue;
      // Replacing in place keeps the first position: "4,1,0,0;9,2,0,0;4,3,1,0;" gives question 4
      // with 3, 1, 0, then question 9.
      q = g;
      return;
    }
    out.push_back(g);
  });
  if (bad) *bad = n;
  return out;
}

}  // namespace StudyRecords

// Returns -1 with all globals untouched when the load failed, and 0 once the reply was applied,
// even if some records or groups were skipped.
int Global::LoadBookRecord(const std::string& result) {
  const std::string text = core::Trim(result);
  if (text.empty()) return -1;
  auto reply = core::JsonValue::Parse(text);
  // A reply that is not a JSON object (an error page, a cut-off body) is a failed load: taking
  // it as "no records" would let the next save overwrite the server's record with defaults.
  if (!reply.ok() || !reply.IsObject()) {
    Warn("LoadBookRecord: the reply is not a JSON object");
    return -1;
  }
  if (reply.Int("error") != 0) return -1;
  auto list = reply.Member("lesson_list");
  // Without a lesson list the lessons stay as they are, but the practice figures below are still
  // taken over.
  const int count = list.IsArray() ? list.Count() : 0;
  int skipped = 0, badGroups = 0;
  for (int i = 0; i < count; ++i) {
    auto record = list.At(i);
    // Checked first so that a record that cannot be applied changes nothing.
    auto studyTime = record.Date("study_time");
    if (!studyTime) {
      ++skipped;
      continue;
    }
    const int bookId = record.Int("book_id"), lessonId = record.Int("lesson_id");
    const std::string status = record.Text("question_status");
    for (auto& lesson : LessonList) {
      if (lesson.BookId != bookId || lesson.LessonId != lessonId) continue;
      lesson.BoxId = record.Int("box_id");
      lesson.Right = record.Int("right");
      lesson.Wrong = record.Int("wrong");
      lesson.Overtime = record.Int("overtime");
      lesson.StudyTime = *studyTime;
      lesson.StudyLoop = record.Int("study_loop");
      // An empty status leaves the question counters alone although the lesson's own totals have
      // just been replaced.
      if (!status.empty()) badGroups += StudyRecords::ApplyQuestionStatus(lesson, status);
    }
  }
  // A server that takes practice answers sends the book's practice figures with every load,
  // an empty text when there are none.
  auto practice = reply.Member("practice_status");
  // The member being a text is what counts, so an empty one still sets the flag. Otherwise the
  // practice list is emptied, which keeps figures of an earlier load from lingering.
  ServerPractice = practice.IsString();
  int badPractice = 0;
  User::PracticeList = ServerPractice ? StudyRecords::ParseQuestionStatus(practice.AsText(), &badPractice)
                                      : std::vector<TinyQuestionInfo>{};
  badGroups += badPractice;
  if (skipped > 0)
    Warn("LoadBookRecord: skipped " + std::to_string(skipped) +
         " record(s) whose study_time cannot be read");
  if (badGroups > 0)
    Warn("LoadBookRecord: skipped " + std::to_string(badGroups) + " malformed question_status group(s)");
  return 0;
}

platform::HttpRequestPtr Global::SaveLessonRecord(LessonInfo& currentLesson) {
  return PostRunSave(StudyRun::Of(currentLesson, nullptr));
}

platform::HttpRequestPtr Global::SaveConfig() {
  JSONStr json;
  json.Add("act", "quit");
  json.Add("id", User::UserId);
  json.Add("pwd", User::PassWord);
  json.Add("is_enable_sound", User::EnableSound);
  json.Add("book_id", User::CurrentBookId);
  const std::string url = Server + "userconfig.php";
  Log(RequestLogLine("SaveConfig:", url, json));
  return POST(url, json);
}

// `tag` only goes into the log line. The book asked for is User::CurrentBookId, so set that before
// calling.
platform::HttpRequestPtr Global::LoadRecordRequest(const std::string& tag) {
  JSONStr json;
  json.Add("act", "load");
  json.Add("id", User::UserId);
  json.Add("pwd", User::PassWord);
  json.Add("book", User::CurrentBookId);
  const std::string url = Server + "userstudy.php";
  Log(RequestLogLine(tag, url, json));
  return POST(url, json);
}
