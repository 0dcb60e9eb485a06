/*
 * Carries a finished study run from memory to the disk, to the server and back. StudyRun::Of takes
 * a snapshot of the lesson and the day counters, Write keeps it as a JSON entry, PostRunSave sends
 * it, and JudgeSaveAnswer sorts the reply so that the caller can Remove the entry, SetAside it or
 * leave it for later. Pending reads the leftovers back through Decode. Two member tables drive
 * both Encode and Decode, which keeps writing and reading in step, and the run id ties a run to
 * its file name.
 */
#include "core/RunJournal.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "core/Global.h"
#include "core/StudyRecords.h"

namespace {

using nlohmann::json;

constexpr int kFormat = 1;

void Warning(const std::string& line) {
  if (Global::Services && Global::Services->log)
    Global::Services->log->Write(platform::Log::Level::Warning, line);
}

// Run ids name files and travel in forms: letters, digits, '-' and '_' only.
bool GoodRunId(const std::string& id) {
  // A run built without a start has an empty id, so this test also keeps such runs out of the
  // journal.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '-' || c == '_';
  });
}

std::string TimeText(const core::DateTime& t) {
  return t == core::DateTime::MinValue() ? std::string() : t.ToString();
}

// Wraps the bare list in a temporary lesson, so that a start's status text has the same form as
// the finished run's QuestionStatus.
std::string StatusText(const std::vector<TinyQuestionInfo>& questions) {
  LessonInfo lesson;
  lesson.QuestionList = questions;
  return StudyRecords::QuestionStatusText(lesson);
}

// The integer members of an entry, in one table for writing and reading.
struct IntField {
  const char* name;
  int StudyRun::*member;
};
// Decode demands every name listed here. A member added without a new kFormat would make the
// entries already waiting on a learner's disk undecodable.
constexpr IntField kInts[] = {
    {"user_id", &StudyRun::UserId},         {"book_id", &StudyRun::BookId},
    {"lesson_id", &StudyRun::LessonId},     {"box_id", &StudyRun::BoxId},
    {"study_loop", &StudyRun::StudyLoop},   {"right", &StudyRun::Right},
    {"wrong", &StudyRun::Wrong},            {"overtime", &StudyRun::Overtime},
    {"valid_sec", &StudyRun::ValidSec},     {"wrong_today", &StudyRun::WrongToday},
    {"right_today", &StudyRun::RightToday}, {"click_today", &StudyRun::ClickToday},
    {"outtime_today", &StudyRun::OuttimeToday}, {"from_box", &StudyRun::FromBox},
    {"from_loop", &StudyRun::FromLoop},     {"from_right", &StudyRun::FromRight},
    {"from_wrong", &StudyRun::FromWrong},   {"from_overtime", &StudyRun::FromOvertime},
};
struct TextField {
  const char* name;
  std::string StudyRun::*member;
};
constexpr TextField kTexts[] = {
    {"run_id", &StudyRun::RunId},       {"server", &StudyRun::Server},
    {"question_status", &StudyRun::QuestionStatus}, {"from_time", &StudyRun::FromTime},
    {"from_status", &StudyRun::FromStatus},
};

}  // namespace

// --- the run ----------------------------------------------------------------------------

LessonStart LessonStart::Of(const LessonInfo& lesson) {
  LessonStart s;
  s.BoxId = lesson.BoxId;
  s.StudyLoop = lesson.StudyLoop;
  s.Right = lesson.Right;
  s.Wrong = lesson.Wrong;
  s.Overtime = lesson.Overtime;
  s.StudyTime = lesson.StudyTime;
  s.Questions = lesson.QuestionList;
  return s;
}

// Puts the counters back but leaves the lesson's identity alone. Questions are matched by id, not
// by position: one that the snapshot lacks keeps its present counts, and none is added or removed.
void LessonStart::RestoreTo(LessonInfo& lesson) const {
  lesson.BoxId = BoxId;
  lesson.StudyLoop = StudyLoop;
  lesson.Right = Right;
  lesson.Wrong = Wrong;
  lesson.Overtime = Overtime;
  lesson.StudyTime = StudyTime;
  for (auto& q : lesson.QuestionList)
    for (const auto& before : Questions)
      if (before.QuestionId == q.QuestionId) q = before;
}

StudyRun StudyRun::Of(const LessonInfo& lesson, const LessonStart* start) {
  using U = Global::User;
  StudyRun run;
  run.Server = Global::Server;
  run.UserId = U::UserId;
  run.BookId = lesson.BookId;
  run.LessonId = lesson.LessonId;
  run.BoxId = lesson.BoxId;
  run.StudyLoop = lesson.StudyLoop;
  run.Right = lesson.Right;
  run.Wrong = lesson.Wrong;
  run.Overtime = lesson.Overtime;
  run.QuestionStatus = StudyRecords::QuestionStatusText(lesson);
  run.ValidSec = U::ValidSecToday;
  run.WrongToday = U::WrongClickToday;
  run.RightToday = U::RightClickToday;
  run.ClickToday = U::ClickTimesToday;
  run.OuttimeToday = U::OuttimeTimesToday;
  // Without a start the run keeps an empty RunId, so SaveParameters leaves out the start members
  // and the journal will not store it.
  if (start) {
    run.RunId = RunJournal::NewRunId();
    run.Created = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    run.FromBox = start->BoxId;
    run.FromLoop = start->StudyLoop;
    run.FromRight = start->Right;
    run.FromWrong = start->Wrong;
    run.FromOvertime = start->Overtime;
    run.FromTime = TimeText(start->StudyTime);
    run.FromStatus = StatusText(start->Questions);
  }
  return run;
}

JSONStr SaveParameters(const StudyRun& run) {
  JSONStr json;
  json.Add("act", "save");
  // The credentials are those of the user signed in now, not of run.UserId. A run from the journal
  // must therefore be posted while its owner is signed in, which is why Pending selects by user.
  json.Add("id", Global::User::UserId);
  json.Add("pwd", Global::User::PassWord);
  json.Add("book_id", run.BookId);
  json.Add("lesson_id", run.LessonId);
  json.Add("box_id", run.BoxId);
  json.Add("study_loop", run.StudyLoop);
  json.Add("question_status", run.QuestionStatus);
  json.Add("right", run.Right);
  json.Add("wrong", run.Wrong);
  json.Add("overtime", run.Overtime);
  json.Add("valid_sec", run.ValidSec);
  json.Add("wrong_today", run.WrongToday);
  json.Add("right_today", run.RightToday);
  json.Add("click_today", run.ClickToday);
  json.Add("outtime_today", run.OuttimeToday);
  if (!run.RunId.empty()) {
    json.Add("run_id", run.RunId);
    json.Add("from_box", run.FromBox);
    json.Add("from_loop", run.FromLoop);
    json.Add("from_time", run.FromTime);
    json.Add("from_right", run.FromRight);
    json.Add("from_wrong", run.FromWrong);
    json.Add("from_overtime", run.FromOvertime);
    json.Add("from_status", run.FromStatus);
  }
  return json;
}

platform::HttpRequestPtr PostRunSave(const StudyRun& run) {
  JSONStr json = SaveParameters(run);
  // The address is the current Global::Server; run.Server is not consulted here, so the caller has
  // to pick runs that belong to this server.
  const std::string url = Global::Server + "userstudy.php";
  Global::Log(Global::RequestLogLine("SaveLessonRecord :", url, json));
  return Global::POST(url, json);
}

SaveAnswer JudgeSaveAnswer(const platform::HttpRequest& request) {
  // Starts as Failed, the outcome that keeps a run for another try. Only the two explicit
  // assignments below move it to Saved or Refused.
  SaveAnswer a;
  if (!request.StartError().empty() || request.Failed()) {
    a.why = "无法连接服务器";
    return a;
  }
  const std::string text = core::Trim(request.Text());
  if (text.empty()) {
    a.why = "服务器没有回应";
    return a;
  }
  core::JsonValue reply = core::JsonValue::Parse(text);
  // A body that is not a JSON object, such as an HTML error page, says nothing about the run
  // itself, so the outcome stays Failed.
  if (!reply.ok() || !reply.IsObject()) {
    a.why = "服务器拒绝保存";
    return a;
  }
  const int error = reply.Int("error");
  a.saveStatus = reply.Int("save_status");
  a.why = reply.Text("info");
  // An error of 0 is not enough: save_status must be 0 or 1 as well. A reply with error 0 and
  // save_status 2 stays Failed, and the run remains due.
  if (error == 0 && (a.saveStatus == 0 || a.saveStatus == 1)) {
    a.outcome = SaveAnswer::Outcome::Saved;
    a.keptBox = reply.Int("box_kept") == 1;
    a.repeated = reply.Int("repeated") == 1;
    a.totals = reply.Member("stat_total");
    return a;
  }
  // -2: the record itself is not acceptable (no right for the book, no such lesson, a
  // malformed field), which posting it again will not change.
  if (error == -2) a.outcome = SaveAnswer::Outcome::Refused;
  // The server's own info text has priority; the error number is shown only when there is no text,
  // and only when it is not 0.
  if (a.why.empty())
    a.why = error != 0 ? "服务器拒绝保存，错误 " + std::to_string(error) : "服务器拒绝保存";
  return a;
}

// --- the journal ------------------------------------------------------------------------

std::string RunJournal::NewRunId() {
  std::random_device rd;
  std::string id;
  // Each draw supplies 32 bits, printed as eight zero-padded digits (255 becomes 000000ff), so
  // four draws make 32 characters that GoodRunId accepts. The ninth char of the buffer holds the
  // terminator.
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(rd()));
    id += part;
  }
  return id;
}

std::string RunJournal::Encode(const StudyRun& run) {
  json j;
  j["format"] = kFormat;
  j["created"] = run.Created;
  for (const auto& f : kTexts) j[f.name] = run.*f.member;
  for (const auto& f : kInts) j[f.name] = run.*f.member;
  return j.dump(2) + "\n";
}

std::optional<StudyRun> RunJournal::Decode(const std::string& text, std::string& why) {
  // The last argument turns exceptions off: broken text gives a discarded value, which the object
  // test below rejects like any other non-object.
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) {
    why = "not a JSON object";
    return std::nullopt;
  }
  // An entry with another format number is rejected as a whole; none of its fields are read.
  if (!j.contains("format") || !j["format"].is_number_integer() || j["format"] != kFormat) {
    why = "unknown format";
    return std::nullopt;
  }
  StudyRun run;
  if (!j.contains("created") || !j["created"].is_number_integer()) {
    why = "no created";
    return std::nullopt;
  }
  run.Created = j["created"].get<std::int64_t>();
  for (const auto& f : kTexts) {
    if (!j.contains(f.name) || !j[f.name].is_string()) {
      why = std::string("no ") + f.name;
      return std::nullopt;
    }
    run.*f.member = j[f.name].get<std::string>();
  }
  for (const auto& f : kInts) {
    const auto it = j.find(f.name);
    // The value is read as 64 bits before it is narrowed, so 3000000000 is rejected here instead
    // of turning into a different int.
    if (it == j.end() || !it->is_number_integer() || it->get<std::int64_t>() < INT32_MIN ||
        it->get<std::int64_t>() > INT32_MAX) {
      why = std::string("no ") + f.name;
      return std::nullopt;
    }
    run.*f.member = it->get<int>();
  }
  // The id becomes a file name in Remove and SetAside, so an id with a slash or a dot must not
  // leave this function inside a run.
  if (!GoodRunId(run.RunId)) {
    why = "bad run_id";
    return std::nullopt;
  }
  return run;
}

// A bad id returns false before a path is built from it. Remove, SetAside and the two background
// forms begin with the same test.
bool RunJournal::Write(const StudyRun& run) {
  if (!GoodRunId(run.RunId)) return false;
  return files_.WritePrivate(std::string(FOLDER) + "/" + EntryName(run.RunId), Encode(run));
}

bool RunJournal::Remove(const StudyRun& run) {
  if (!GoodRunId(run.RunId)) return false;
  return files_.Remove(std::string(FOLDER) + "/" + EntryName(run.RunId));
}

platform::FileWritePtr RunJournal::WriteLater(const StudyRun& run) {
  if (!GoodRunId(run.RunId)) return platform::FileWrite::Finished(false, "bad run id");
  return files_.WritePrivateLater(std::string(FOLDER) + "/" + EntryName(run.RunId), Encode(run));
}

platform::FileWritePtr RunJournal::RemoveLater(const StudyRun& run, platform::FileWriteDone done) {
  if (!GoodRunId(run.RunId)) return platform::FileWrite::Finished(false, done, "bad run id");
  return files_.RemoveLater(std::string(FOLDER) + "/" + EntryName(run.RunId), std::move(done));
}

std::vector<StudyRun> RunJournal::Pending(const std::string& server, int userId) const {
  std::vector<StudyRun> runs;
  for (const auto& name : files_.List(FOLDER)) {
    // Only whole entries: a write cut short leaves its temporary file, never a half entry.
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    const std::string path = std::string(FOLDER) + "/" + name;
    auto text = files_.Read(path);
    // This reason stands when the file yields no text; otherwise a failing Decode replaces it with
    // its own.
    std::string why = "cannot be read";
    std::optional<StudyRun> run = text ? Decode(*text, why) : std::nullopt;
    // Remove builds its path from RunId, not from the name listed here. If a renamed entry were
    // accepted, removing it after a save would miss this file, and the run would come back at the
    // next sign-in.
    if (run && EntryName(run->RunId) != name) {
      why = "its run id is not its name";
      run.reset();
    }
    if (!run) {
      Warning("journal: skipped the damaged entry " + files_.Resolve(path) + " (" + why +
              "); it is kept for inspection");
      continue;
    }
    // Whole entries of another user or server are passed over without a warning and stay on the
    // disk for their owner.
    if (run->Server == server && run->UserId == userId) runs.push_back(std::move(*run));
  }
  // Two runs can share a millisecond; comparing RunId then makes the order independent of how the
  // folder is listed.
  std::stable_sort(runs.begin(), runs.end(), [](const StudyRun& a, const StudyRun& b) {
    return a.Created != b.Created ? a.Created < b.Created : a.RunId < b.RunId;
  });
  return runs;
}

bool RunJournal::SetAside(const StudyRun& run, const std::string& reason) {
  if (!GoodRunId(run.RunId)) return false;
  // The encoded entry is parsed again just to add one member. Decode ignores names it does not
  // know, so the file still reads as a run.
  json j = json::parse(Encode(run));
  j["refused"] = reason;
  const std::string name = EntryName(run.RunId);
  // The copy is written before the original goes. If this write fails the run is still pending; if
  // only the later Remove fails, it is in both folders and the caller gets false.
  if (!files_.WritePrivate(std::string(REFUSED_FOLDER) + "/" + name, j.dump(2) + "\n"))
    return false;
  return files_.Remove(std::string(FOLDER) + "/" + name);
}

// Gives one line for each count above zero, joined by newlines: 2 saved, 0 refused and 1 waiting
// make two lines, and three zeros make an empty text.
std::string LateSaveNotice(int saved, int refused, const std::string& refusedWhy, int waiting) {
  std::vector<std::string> parts;
  if (saved > 0) parts.push_back("之前未保存的" + std::to_string(saved) + "次学习已补存");
  if (refused > 0)
    parts.push_back(std::to_string(refused) + "次学习无法保存" +
                    (refusedWhy.empty() ? std::string() : "（" + refusedWhy + "）"));
  if (waiting > 0)
    parts.push_back(std::to_string(waiting) + "次学习暂未保存，下次登录时再试");
  std::string text;
  for (const auto& p : parts) text += (text.empty() ? "" : "\n") + p;
  return text;
}
