/*
 * Carries a practice run from question ids to the server and back: MakeRun builds it, SaveRequest
 * posts its answers under the current user's id, and ApplyReply checks the reply before touching
 * the shared practice list.
 */
#include "core/Practice.h"

#include "core/Global.h"
#include "core/JsonReader.h"
#include "core/StudyRecords.h"

namespace Practice {

LessonInfo MakeRun() {
  LessonInfo run;
  run.BookId = Global::User::CurrentBookId;
  run.LessonName = "错题练习";
  for (int id : Global::User::PracticeQuestions) run.QuestionList.emplace_back(id);
  return run;
}

platform::HttpRequestPtr SaveRequest(const LessonInfo& run, int validSec, const std::string& runId) {
  JSONStr json;
  json.Add("act", "practice");
  json.Add("id", Global::User::UserId);
  json.Add("pwd", Global::User::PassWord);
  json.Add("book_id", run.BookId);
  json.Add("question_status", StudyRecords::QuestionStatusText(run));
  json.Add("valid_sec", validSec);
  json.Add("run_id", runId);
  const std::string url = Global::Server + "userstudy.php";
  Global::Log(Global::RequestLogLine("SavePractice:", url, json));
  return Global::POST(url, json);
}

// Empty text, anything but a JSON object and a non-zero error each fail, leaving PracticeList as
// it was; why may be null when the message isn't wanted.
bool ApplyReply(const std::string& reply, std::string* why) {
  const std::string text = core::Trim(reply);
  auto fail = [why](std::string w) {
    if (why) *why = std::move(w);
    return false;
  };
  if (text.empty()) return fail("服务器没有回应");
  core::JsonValue v = core::JsonValue::Parse(text);
  if (!v.ok() || !v.IsObject()) return fail("服务器拒绝保存");
  if (v.Int("error") != 0) {
    std::string info = v.Text("info");
    return fail(info.empty() ? "服务器拒绝保存，错误 " + std::to_string(v.Int("error")) : info);
  }
  core::JsonValue status = v.Member("practice_status");
  // A reply without this text still counts as saved and keeps the old figures.
  if (status.IsString()) Global::User::PracticeList = StudyRecords::ParseQuestionStatus(status.AsText());
  return true;
}

}  // namespace Practice
