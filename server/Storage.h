#pragma once
// What the server keeps: accounts, book rights, study records, verification codes, the
// message outbox, error reports and the data-file stamps. The embedded SQLite file and a
// shared PostgreSQL server implement it alike; every call is atomic on its own, also when
// several server processes share one database, and a call that changes something has made
// it durable when it returns.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/Limits.h"

namespace server {

struct Totals {
  std::int64_t studySec = 0, validSec = 0, clickTimes = 0, rightClick = 0, wrongClick = 0,
               outtimeTimes = 0;
};

struct User {
  std::int64_t id = 0;
  std::string name, phone;
  std::string salt;  // handed to the app by the user check; part of the protocol digest
  std::string verifier, verifierSalt;  // PBKDF2 of the protocol digest; never leaves the server
  int iterations = 0;
  std::int64_t credVersion = 0;  // moves on every password change
  std::string nickname;
  int sex = 0;
  std::string birthday;  // "yyyy-MM-dd HH:mm:ss" or empty
  std::string company, intro;
  int group = 3, logLevel = 4, sound = 1, bookId = 0;
  std::int64_t created = 0;
  std::int64_t firstLogin = 0;    // 0 until the first successful sign-in
  std::int64_t lastLoginDay = 0;  // day number of the last sign-in
  int loginDays = 0, loginPoint = 0;
  std::int64_t activeTime = 0, onlineUntil = 0;
  Totals totals;
};

struct BookRight {
  int bookId = 0;
  std::optional<std::int64_t> expire;  // none: the right never ends
};

struct NewUser {
  std::string name, phone, salt, verifier, verifierSalt;
  int iterations = 0;
  int group = 3, logLevel = 4, sex = 0;
  std::string nickname, birthday, company, intro;
  std::int64_t created = 0;
  std::vector<BookRight> books;
};

struct StudyRecord {
  int bookId = 0, lessonId = 0, boxId = 0, studyLoop = 0, right = 0, wrong = 0, overtime = 0;
  std::string questionStatus;
  std::int64_t studyTime = 0;
};

// A day of a user's study calendar: day numbers as DayNumber gives them (server/Time.h).
struct StudyDay {
  std::int64_t day = 0, seconds = 0, runs = 0;
};

// A user's practice answers to one question.
struct PracticeCount {
  int questionId = 0, right = 0, wrong = 0, overtime = 0;
};

// The record a run of the app started from, as the app had it from its last load.
struct RunStart {
  int boxId = 0, studyLoop = 0;
  std::optional<std::int64_t> studyTime;  // none: the lesson had no record then
  // The lesson's counters then. With them, a run that no longer starts from the stored record
  // adds what it answered to the stored counters.
  bool hasCounters = false;
  int right = 0, wrong = 0, overtime = 0;
  std::string questionStatus;
};

// The save of one study run.
struct RunSave {
  StudyRecord record;  // the lesson as the run leaves it
  Totals add;
  std::string runId;               // empty: a save without one, applied every time it comes
  std::optional<RunStart> start;   // none: the record is stored as sent
};

struct RunResult {
  Totals totals;          // the account's totals after the save
  bool repeated = false;  // the run id had been applied before: nothing changed now
  bool boxKept = false;   // the stored record had moved on since the run's start, so it kept
                          // its box, pass and study time and took only the run's answers
};

// The record a save leaves: the run's own when it started from `stored` (or says nothing of
// its start, or there is no stored record); otherwise `stored` with the run's answers added
// (when the start has its counters), and `boxKept` set.
StudyRecord ApplyRun(const std::optional<StudyRecord>& stored, const RunSave& save, bool& boxKept);

struct LoginState {
  std::int64_t firstLogin = 0, lastLoginDay = 0;
  int loginDays = 0, loginPoint = 0;
  std::int64_t activeTime = 0, onlineUntil = 0;
};

// A code to deliver: stored under (purpose, key), its text put in the outbox for `phone`.
struct CodeIssue {
  std::string purpose, key, phone, codeHash, message;
  std::int64_t now = 0, expires = 0, minInterval = 0;
};

enum class CodeCheck { Ok, Missing, Expired, Wrong, Exhausted };

struct OutboxMessage {
  std::int64_t time = 0;
  std::string phone, text;
};

struct Report {
  std::int64_t time = 0, userId = 0;
  std::string userName, content;
};

struct DataFileStamp {
  std::string hash;
  std::int64_t time = 0;
};

class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Storage {
 public:
  virtual ~Storage() = default;

  virtual std::optional<User> FindUserById(std::int64_t id) = 0;
  // The account, and the seconds until every one of `limits` admits an attempt (as Blocked),
  // read together: asked before every signed-in request.
  virtual std::optional<User> FindUserWithWait(std::int64_t id, const std::vector<Limit>& limits,
                                               std::int64_t now, std::int64_t* wait) = 0;
  virtual std::optional<User> FindUserByName(std::string_view name) = 0;
  virtual std::optional<User> FindUserByPhone(std::string_view phone) = 0;
  // The new account's id; none when the name or the phone number is taken.
  virtual std::optional<std::int64_t> AddUser(const NewUser& user) = 0;
  // Also moves the account's credential version.
  virtual void SetPassword(std::int64_t id, std::string_view verifier,
                           std::string_view verifierSalt, int iterations) = 0;
  // False when another account has the name.
  virtual bool RenameUser(std::int64_t id, std::string_view name) = 0;
  virtual void SetGroup(std::int64_t id, int group) = 0;
  virtual void SaveLogin(std::int64_t id, const LoginState& state) = 0;
  virtual void SetActivity(std::int64_t id, std::int64_t activeTime,
                           std::optional<std::int64_t> onlineUntil) = 0;
  virtual void SetOnlineUntil(std::int64_t id, std::int64_t onlineUntil) = 0;
  virtual void SetConfig(std::int64_t id, std::optional<int> sound, std::optional<int> bookId) = 0;
  virtual void SetBookRight(std::int64_t id, const BookRight& right) = 0;
  virtual std::vector<BookRight> UserBooks(std::int64_t id) = 0;

  // Stores the record (one per user, book and lesson) and adds to the user's totals; returns
  // the totals with the addition. The save counts in the user's calendar as one run of
  // `add.validSec` seconds (at most a day's) on the day of the record's study time.
  Totals SaveStudy(std::int64_t userId, const StudyRecord& record, const Totals& add) {
    return SaveRun(userId, RunSave{record, add, {}, {}}).totals;
  }
  // The same for a run, as one piece: a run id already applied for the user changes nothing
  // (no record, totals or calendar) and answers as it did the first time (with the totals as
  // they are now); otherwise the record ApplyRun gives is stored, the totals and the calendar
  // added to and the run id remembered.
  virtual RunResult SaveRun(std::int64_t userId, const RunSave& save) = 0;
  // The result of a run id applied before for the user, with the totals as they are now.
  virtual std::optional<RunResult> AppliedRun(std::int64_t userId, std::string_view runId) = 0;
  // Adds a practice run's answers to the user's practice counts of the book, and counts the run
  // in the calendar as SaveStudy does, `seconds` on the day of `time`. A run id already applied
  // for the user changes nothing and gives false.
  virtual bool SavePractice(std::int64_t userId, int bookId, const std::vector<PracticeCount>& answers,
                            std::int64_t time, std::int64_t seconds, std::string_view runId = {}) = 0;
  // The user's practice counts of the book, by question id.
  virtual std::vector<PracticeCount> Practice(std::int64_t userId, int bookId) = 0;
  // The days of the user's calendar with anything saved, oldest first.
  virtual std::vector<StudyDay> StudyDays(std::int64_t userId) = 0;
  // The user's records, of one book or of all, ordered by book and lesson.
  virtual std::vector<StudyRecord> Records(std::int64_t userId, std::optional<int> bookId) = 0;
  // The lessons the user has mastered (a record past box 5 or studied round again), in order.
  virtual std::vector<int> MasteredLessons(std::int64_t userId) = 0;
  virtual void SetRecord(std::int64_t userId, const StudyRecord& record) = 0;

  // False (and nothing stored) when a message went to the phone less than minInterval ago.
  virtual bool IssueCode(const CodeIssue& issue) = 0;
  // Compares and, on a match, consumes the code; a wrong try counts against it.
  virtual CodeCheck UseCode(std::string_view purpose, std::string_view key,
                            std::string_view codeHash, std::int64_t now, int maxTries) = 0;
  virtual std::vector<OutboxMessage> Outbox() = 0;

  virtual void AddReport(std::int64_t userId, std::string_view content, std::int64_t time) = 0;
  virtual std::vector<Report> Reports() = 0;

  virtual std::optional<DataFileStamp> DataFile(std::string_view name) = 0;
  virtual void SetDataFile(std::string_view name, const DataFileStamp& stamp) = 0;

  // Seconds until every one of `limits` admits another attempt; 0 when none refuses.
  virtual std::int64_t Blocked(const std::vector<Limit>& limits, std::int64_t now) = 0;
  // Counts an attempt under each of `limits`, unless one of them refuses it: then nothing is
  // counted and the wait is returned. 0: counted. Attempts through several processes at once
  // are each counted, so a burst gets no more through than one at a time would.
  virtual std::int64_t CountAttempt(const std::vector<Limit>& limits, std::int64_t now) = 0;
  // Forgets every attempt counted under the keys (the account's owner proved who they are).
  virtual void ClearAttempts(const std::vector<std::string>& keys) = 0;

  // Throws StorageError when the database cannot be read.
  virtual void Ping() = 0;
};

// Opens the database at `location`: a postgresql:// (or postgres://) URL names a PostgreSQL
// database, anything else an SQLite file (created when missing). Creates or brings up to date
// its schema. Throws StorageError.
std::unique_ptr<Storage> OpenStorage(const std::string& location);

}  // namespace server
