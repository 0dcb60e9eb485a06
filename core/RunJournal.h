#pragma once
// Finished study runs that the server has not yet confirmed, kept in the data folder so that
// no run is lost to a dropped connection, a closed app or a crash: one owner-only file per run
// under "journal/", written and synced before the run's save is posted and removed once the
// server's answer says it was applied. The owner's next sign-in posts what is left, oldest
// first. Every run carries an id made on the device, and the server applies a run id once
// however often it arrives, so posting a run again is always safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/JSONStr.h"
#include "core/JsonReader.h"
#include "core/Records.h"
#include "platform/Http.h"
#include "platform/Services.h"

// A lesson's record as a run found it: the start the server steps the box from, and what
// the learner's screen goes back to when the run's save has to wait.
struct LessonStart {
  int BoxId = 0, StudyLoop = 0, Right = 0, Wrong = 0, Overtime = 0;
  core::DateTime StudyTime = core::DateTime::MinValue();
  std::vector<TinyQuestionInfo> Questions;

  static LessonStart Of(const LessonInfo& lesson);
  void RestoreTo(LessonInfo& lesson) const;
};

// Everything the save of one finished run sends, with the lesson's start and the owner.
struct StudyRun {
  std::string RunId;
  std::int64_t Created = 0;  // milliseconds since 1970 on this device: replays go oldest first
  std::string Server;        // the base address the run was studied against
  int UserId = 0;
  int BookId = 0, LessonId = 0;
  int BoxId = 0, StudyLoop = 0, Right = 0, Wrong = 0, Overtime = 0;
  std::string QuestionStatus;
  int ValidSec = 0, WrongToday = 0, RightToday = 0, ClickToday = 0, OuttimeToday = 0;
  // The record the run started from; FromTime is "" for a lesson never studied.
  int FromBox = 0, FromLoop = 0, FromRight = 0, FromWrong = 0, FromOvertime = 0;
  std::string FromTime, FromStatus;

  // The run just finished on `lesson` (its box already stepped), with the day counters of
  // Global::User, the signed-in user and Global::Server; a new run id when `start` is given.
  static StudyRun Of(const LessonInfo& lesson, const LessonStart* start);
};

// The save request's parameters: the record in its fixed order, then, for a run with an id,
// `run_id` and the start the run was made from (`from_box`, `from_loop`, `from_time`,
// `from_right`, `from_wrong`, `from_overtime`, `from_status`), which a server without them
// ignores.
JSONStr SaveParameters(const StudyRun& run);
// Logs and posts the save of `run` (with the password digest of the signed-in user).
platform::HttpRequestPtr PostRunSave(const StudyRun& run);

// What the server's answer to a save means for the run.
struct SaveAnswer {
  enum class Outcome {
    Saved,    // applied (or applied before, for a repeated run id): the run is done
    Refused,  // refused for a reason that a later try will not change
    Failed,   // no answer, or one that may change: try again later
  };
  Outcome outcome = Outcome::Failed;
  int saveStatus = -1;
  bool keptBox = false;   // box_kept 1: the lesson had moved on, so its box stayed
  bool repeated = false;  // the server had applied this run before
  std::string why;       // for the learner: the server's info, or what went wrong
  core::JsonValue totals;  // stat_total of a saved run
};
SaveAnswer JudgeSaveAnswer(const platform::HttpRequest& request);

class RunJournal {
 public:
  static constexpr const char* FOLDER = "journal";
  // Runs refused for good, with the server's reason, kept for inspection.
  static constexpr const char* REFUSED_FOLDER = "journal/refused";

  explicit RunJournal(platform::Files& files) : files_(files) {}

  static std::string NewRunId();  // 32 random hexadecimal digits
  // Writes the run's entry, synced to the disk; false when it could not be kept.
  bool Write(const StudyRun& run);
  bool Remove(const StudyRun& run);
  // The same in the background (platform::Files::WritePrivateLater): the entry is on the
  // disk once the handle is done and Ok. A bad run id gives a failed handle at once.
  platform::FileWritePtr WriteLater(const StudyRun& run);
  platform::FileWritePtr RemoveLater(const StudyRun& run, platform::FileWriteDone done = {});
  // The runs of `userId` studied against `server`, oldest first. An entry that cannot be
  // read is skipped with a warning and left where it is.
  std::vector<StudyRun> Pending(const std::string& server, int userId) const;
  // Moves the run out of the queue into REFUSED_FOLDER, noting the server's reason.
  bool SetAside(const StudyRun& run, const std::string& reason);

  static std::string EntryName(const std::string& runId) { return runId + ".json"; }
  static std::string Encode(const StudyRun& run);
  // Empty, with the reason in `why`, for a text that is not a whole entry.
  static std::optional<StudyRun> Decode(const std::string& text, std::string& why);

 private:
  platform::Files& files_;
};

// The one notice a learner sees after the sign-in posted runs left from before: how many
// were saved late, how many the server refused (with the first reason) and how many must
// wait for the next sign-in. Empty when there is nothing to say.
std::string LateSaveNotice(int saved, int refused, const std::string& refusedWhy, int waiting);
