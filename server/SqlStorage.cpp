// The storage as SQL that SQLite and PostgreSQL both run; the engines differ only in
// server/Sqlite.cpp and server/Postgres.cpp, and in their schema steps (server/Schema.cpp).
#include <algorithm>
#include <atomic>
#include <memory>

#include "server/Sql.h"
#include "server/Storage.h"
#include "server/Time.h"

namespace server {

namespace {

using sql::Row;
using sql::Session;

// ReadUser takes these by position, so a column added or moved here must be added or moved there
// at the same place. The names carry no table prefix, which would become ambiguous in a join with
// another table that has an id.
const char* const kUserColumns =
    "id, name, phone, salt, verifier, verifier_salt, iterations, cred_version, nickname, sex, "
    "birthday, company, intro, user_group, log_level, sound, book_id, created, first_login, "
    "last_login_day, login_days, login_point, active_time, online_until, study_sec, valid_sec, "
    "click_times, right_click, wrong_click, outtime_times";

// ReadRecord reads these as columns 0 to 8; the order here and the indexes there must change
// together.
const char* const kRecordColumns =
    "book_id, lesson_id, box_id, study_loop, right_count, wrong_count, overtime, "
    "question_status, study_time";

// The user's columns from `first` on.
User ReadUser(const Row& r, int first = 0) {
  User u;
  // Each read moves c one column on, so the assignments follow the order of kUserColumns. With
  // first = 1, as in FindUserWithWait, id comes from column 1 and the last total from column 30.
  int c = first;
  u.id = r.Int(c++);
  u.name = r.Text(c++);
  u.phone = r.Text(c++);
  u.salt = r.Text(c++);
  u.verifier = r.Text(c++);
  u.verifierSalt = r.Text(c++);
  u.iterations = static_cast<int>(r.Int(c++));
  u.credVersion = r.Int(c++);
  u.nickname = r.Text(c++);
  u.sex = static_cast<int>(r.Int(c++));
  u.birthday = r.Text(c++);
  u.company = r.Text(c++);
  u.intro = r.Text(c++);
  u.group = static_cast<int>(r.Int(c++));
  u.logLevel = static_cast<int>(r.Int(c++));
  u.sound = static_cast<int>(r.Int(c++));
  u.bookId = static_cast<int>(r.Int(c++));
  u.created = r.Int(c++);
  u.firstLogin = r.Int(c++);
  u.lastLoginDay = r.Int(c++);
  u.loginDays = static_cast<int>(r.Int(c++));
  u.loginPoint = static_cast<int>(r.Int(c++));
  u.activeTime = r.Int(c++);
  u.onlineUntil = r.Int(c++);
  u.totals.studySec = r.Int(c++);
  u.totals.validSec = r.Int(c++);
  u.totals.clickTimes = r.Int(c++);
  u.totals.rightClick = r.Int(c++);
  u.totals.wrongClick = r.Int(c++);
  u.totals.outtimeTimes = r.Int(c++);
  return u;
}

// ReadTotals expects these from column 0, and kAddTotals returns them in the same order. Applied
// selects box_kept in front of them and so reads them from column 1.
const char* const kTotalColumns =
    "study_sec, valid_sec, click_times, right_click, wrong_click, outtime_times";

Totals ReadTotals(const Row& r) {
  return {r.Int(0), r.Int(1), r.Int(2), r.Int(3), r.Int(4), r.Int(5)};
}

// Remembers a run id as applied for the user; false when it had been before. A second process
// posting the same run waits here until the first has committed, then finds it.
bool ClaimRun(Session& s, std::int64_t userId, std::string_view runId, std::int64_t time) {
  bool fresh = false;
  // RETURNING yields a row only when the insert took place, so the callback runs for a first claim
  // alone. DO NOTHING matters: a repeat refused by the key would have the whole transaction
  // undone, while here it is just a statement without rows.
  s.Run("INSERT INTO applied_runs (user_id, run_id, box_kept, applied) VALUES (?, ?, 0, ?) "
        "ON CONFLICT (user_id, run_id) DO NOTHING RETURNING 1",
        {userId, runId, time}, [&](const Row&) { fresh = true; });
  return fresh;
}

// What a run id applied before gave, with the account's totals now.
std::optional<RunResult> Applied(Session& s, std::int64_t userId, std::string_view runId) {
  std::optional<RunResult> result;
  // The totals are those of the moment of this read, so they include runs saved after the one
  // asked about. There is no row, and the result stays empty, when the run id is unknown or the
  // user is gone.
  s.Run("SELECT a.box_kept, " + std::string(kTotalColumns) +
            " FROM applied_runs a JOIN users u ON u.id = a.user_id WHERE a.user_id = ? AND a.run_id = ?",
        {userId, runId}, [&](const Row& r) {
          RunResult found;
          found.repeated = true;
          found.boxKept = r.Int(0) != 0;
          found.totals = {r.Int(1), r.Int(2), r.Int(3), r.Int(4), r.Int(5), r.Int(6)};
          result = found;
        });
  return result;
}

StudyRecord ReadRecord(const Row& r) {
  StudyRecord rec;
  rec.bookId = static_cast<int>(r.Int(0));
  rec.lessonId = static_cast<int>(r.Int(1));
  rec.boxId = static_cast<int>(r.Int(2));
  rec.studyLoop = static_cast<int>(r.Int(3));
  rec.right = static_cast<int>(r.Int(4));
  rec.wrong = static_cast<int>(r.Int(5));
  rec.overtime = static_cast<int>(r.Int(6));
  rec.questionStatus = r.Text(7);
  rec.studyTime = r.Int(8);
  return rec;
}

// Granting a book again overwrites its expire, even with an earlier one. It runs inside the
// caller's transaction, so a new user and the books given with the account are stored together or
// not at all.
void PutBookRight(Session& s, std::int64_t id, const BookRight& b) {
  s.Run("INSERT INTO user_books (user_id, book_id, expire) VALUES (?, ?, ?) "
        "ON CONFLICT (user_id, book_id) DO UPDATE SET expire = excluded.expire",
        {id, b.bookId, b.expire});
}

// A conflict replaces the row's values and adds nothing up, so merging with what is stored has to
// happen before, in ApplyRun. The ten placeholders are bound in two places, PutRecord and the
// single statement of SaveRun.
const char* const kPutRecord =
    "INSERT INTO records (user_id, book_id, lesson_id, box_id, study_loop, right_count, "
    "wrong_count, overtime, question_status, study_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (user_id, book_id, lesson_id) DO UPDATE SET box_id = excluded.box_id, "
    "study_loop = excluded.study_loop, right_count = excluded.right_count, "
    "wrong_count = excluded.wrong_count, overtime = excluded.overtime, "
    "question_status = excluded.question_status, study_time = excluded.study_time";

// The sums are made by the database from the row as it is when updated, so saves of two lessons at
// once both count without a lock on the user. An unknown id returns no row.
const char* const kAddTotals =
    "UPDATE users SET study_sec = study_sec + ?, valid_sec = valid_sec + ?, "
    "click_times = click_times + ?, right_click = right_click + ?, "
    "wrong_click = wrong_click + ?, outtime_times = outtime_times + ? WHERE id = ? "
    "RETURNING study_sec, valid_sec, click_times, right_click, wrong_click, outtime_times";


void PutRecord(Session& s, std::int64_t userId, const StudyRecord& r) {
  bool stored = s.Run(kPutRecord, {userId, r.bookId, r.lessonId, r.boxId, r.studyLoop,
                                           r.right, r.wrong, r.overtime, r.questionStatus,
                                           r.studyTime});
  // The upsert already absorbs a clash on user, book and lesson. Another refusal would have the
  // transaction undone while the caller went on as if it had saved, so it is raised as an error.
  if (!stored) throw StorageError("database: record refused");
}

// A saved run in the user's calendar. A run never lasts more than a day, whatever it claims.
const char* const kCountRun =
    "INSERT INTO study_days (user_id, day, seconds, runs) VALUES (?, ?, ?, 1) "
    "ON CONFLICT (user_id, day) DO UPDATE SET seconds = study_days.seconds + excluded.seconds, "
    "runs = study_days.runs + 1";

// A claim of -5 becomes 0 and one of 90000 becomes 86400, so a day's seconds can never shrink.
std::int64_t RunSeconds(std::int64_t seconds) { return std::clamp<std::int64_t>(seconds, 0, 86400); }

// The day is taken from the run's own time, so a run sent late lands on the day given by that
// time. Each call adds one run, which is why callers that have a run id claim it first.
void CountRun(Session& s, std::int64_t userId, std::int64_t time, std::int64_t seconds) {
  s.Run(kCountRun, {userId, DayNumber(time), RunSeconds(seconds)});
}

// A save's three changes in one statement, for PostgreSQL, which runs a change inside WITH to
// its end.
const std::string& SaveInOneStatement() {
  // The record and the calendar entry are WITH parts, and the totals' UPDATE is the main
  // statement, so its row is the one the caller receives. Parameters are numbered through the
  // joined text, which makes the order of the three pieces part of the contract with SaveRun. The
  // text is built once, at first use.
  static const std::string sql = std::string("WITH saved AS (") + kPutRecord +
                                 " RETURNING 1), counted AS (" + kCountRun + " RETURNING 1) " +
                                 kAddTotals;
  return sql;
}

// Each operation hands db_ a piece of work that may be run more than once: a write after a
// deadlock, a read after a lost connection. Lambdas that collect results therefore clear or
// overwrite the captured variables when they start; without that, a second run would append its
// rows to those of the first.
class SqlStorage : public Storage {
 public:
  explicit SqlStorage(std::unique_ptr<sql::Database> db) : db_(std::move(db)) {}

  std::optional<User> FindUserWithWait(std::int64_t id, const std::vector<Limit>& limits, std::int64_t now,
                                       std::int64_t* wait) override {
    // The combined query has places for exactly two keys. Other numbers of limits take two
    // separate reads.
    if (limits.size() != 2) {
      *wait = Blocked(limits, now);
      return FindUserById(id);
    }
    std::optional<User> out;
    std::int64_t until = now;
    db_->Read([&](Session& s) {
      out.reset();
      until = now;
      // MAX over no rows is null, so keys without a count leave until at now. With now = 1000, a
      // blocked_until of 1060 gives a wait of 60 and one of 990 gives 0.
      s.Run(std::string("SELECT (SELECT MAX(blocked_until) FROM attempts WHERE key = ? OR key = ?), ") +
                kUserColumns + " FROM users WHERE id = ?",
            {limits[0].key, limits[1].key, id}, [&](const Row& r) {
              if (!r.IsNull(0)) until = std::max(until, r.Int(0));
              out = ReadUser(r, 1);
            });
    });
    *wait = until - now;
    return out;
  }

  std::optional<User> FindUserById(std::int64_t id) override {
    return FindUser(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?", id);
  }
  std::optional<User> FindUserByName(std::string_view name) override {
    return FindUser(std::string("SELECT ") + kUserColumns + " FROM users WHERE name = ?", name);
  }
  std::optional<User> FindUserByPhone(std::string_view phone) override {
    // The test for an empty phone keeps a lookup without a number from finding an account that has
    // none. When accounts share a number, the lowest id is returned.
    return FindUser(std::string("SELECT ") + kUserColumns +
                        " FROM users WHERE phone = ? AND phone <> '' ORDER BY id LIMIT 1",
                    phone);
  }

  std::optional<std::int64_t> AddUser(const NewUser& u) override {
    std::optional<std::int64_t> id;
    db_->Write([&](Session& s) {
      id.reset();
      if (!u.phone.empty()) {
        // Two registrations of one number must not both pass the check below.
        s.Lock("phone:" + u.phone);
        bool taken = false;
        // The number is compared with names too, so a phone that already serves as somebody's
        // account name counts as taken.
        s.Run("SELECT 1 FROM users WHERE phone = ? OR name = ?", {u.phone, u.phone},
              [&](const Row&) { taken = true; });
        if (taken) return;
      }
      std::int64_t newId = 0;
      bool added = s.Run(
          "INSERT INTO users (name, phone, salt, verifier, verifier_salt, iterations, "
          "user_group, created, active_time, log_level, sex, nickname, birthday, company, "
          "intro) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
          {u.name, u.phone, u.salt, u.verifier, u.verifierSalt, u.iterations, u.group, u.created,
           u.created, u.logLevel, u.sex, u.nickname, u.birthday, u.company, u.intro},
          [&](const Row& r) { newId = r.Int(0); });
      // A refused insert already has the transaction marked to be undone, and PostgreSQL rejects
      // further statements in it, so the books must not be attempted. The caller gets no id, as
      // for a taken phone.
      if (!added) return;
      for (const auto& b : u.books) PutBookRight(s, newId, b);
      id = newId;
    });
    return id;
  }

  void SetPassword(std::int64_t id, std::string_view verifier, std::string_view verifierSalt,
                   int iterations) override {
    // The version goes up in the same statement as the verifier, so no reader can see the new
    // password with the old version.
    db_->WriteOne("UPDATE users SET verifier = ?, verifier_salt = ?, iterations = ?, "
                  "cred_version = cred_version + 1 WHERE id = ?",
                  {verifier, verifierSalt, iterations, id});
  }

  // False means that a unique key refused the name. An id that matches no user still gives true,
  // since an update of no rows is not refused.
  bool RenameUser(std::int64_t id, std::string_view name) override {
    return db_->WriteOne("UPDATE users SET name = ? WHERE id = ?", {name, id});
  }

  void SetGroup(std::int64_t id, int group) override {
    db_->WriteOne("UPDATE users SET user_group = ? WHERE id = ?", {group, id});
  }

  void SaveLogin(std::int64_t id, const LoginState& st) override {
    db_->WriteOne("UPDATE users SET first_login = ?, last_login_day = ?, login_days = ?, "
                  "login_point = ?, active_time = ?, online_until = ? WHERE id = ?",
                  {st.firstLogin, st.lastLoginDay, st.loginDays, st.loginPoint, st.activeTime,
                   st.onlineUntil, id});
  }

  void SetActivity(std::int64_t id, std::int64_t activeTime,
                   std::optional<std::int64_t> onlineUntil) override {
    // Without onlineUntil the stored value is left as it was, not cleared.
    if (onlineUntil)
      db_->WriteOne("UPDATE users SET active_time = ?, online_until = ? WHERE id = ?",
                    {activeTime, *onlineUntil, id});
    else
      db_->WriteOne("UPDATE users SET active_time = ? WHERE id = ?", {activeTime, id});
  }

  void SetOnlineUntil(std::int64_t id, std::int64_t onlineUntil) override {
    db_->WriteOne("UPDATE users SET online_until = ? WHERE id = ?", {onlineUntil, id});
  }

  void SetConfig(std::int64_t id, std::optional<int> sound, std::optional<int> bookId) override {
    // Both settings change in one transaction, so a failure of the second also takes back the
    // first. An empty option leaves its column alone.
    db_->Write([&](Session& s) {
      if (sound) s.Run("UPDATE users SET sound = ? WHERE id = ?", {*sound, id});
      if (bookId) s.Run("UPDATE users SET book_id = ? WHERE id = ?", {*bookId, id});
    });
  }

  void SetBookRight(std::int64_t id, const BookRight& right) override {
    db_->Write([&](Session& s) { PutBookRight(s, id, right); });
  }

  std::vector<BookRight> UserBooks(std::int64_t id) override {
    std::vector<BookRight> out;
    db_->Read([&](Session& s) {
      out.clear();
      s.Run("SELECT book_id, expire FROM user_books WHERE user_id = ? ORDER BY book_id", {id},
            [&](const Row& r) {
              BookRight b;
              b.bookId = static_cast<int>(r.Int(0));
              // A null expire leaves the value that a new BookRight starts with.
              if (!r.IsNull(1)) b.expire = r.Int(1);
              out.push_back(b);
            });
    });
    return out;
  }

  RunResult SaveRun(std::int64_t userId, const RunSave& save) override {
    RunResult result;
    const StudyRecord& r = save.record;
    const Totals& add = save.add;
    bool found = false;
    auto read = [&](const Row& row) {
      result.totals = ReadTotals(row);
      found = true;
    };
    // Without a start ApplyRun would return the sent record unchanged, and without a run id there
    // is nothing to claim, so nothing has to be read or locked first. The engine matters because
    // the statement changes data inside WITH.
    if (save.runId.empty() && !save.start && db_->engine() == sql::Database::Engine::Postgres) {
      // A save that is stored as sent: one round trip instead of four.
      db_->WriteOne(SaveInOneStatement(),
                    {userId, r.bookId, r.lessonId, r.boxId, r.studyLoop, r.right, r.wrong,
                     r.overtime, r.questionStatus, r.studyTime, userId, DayNumber(r.studyTime),
                     RunSeconds(add.validSec), add.studySec, add.validSec, add.clickTimes,
                     add.rightClick, add.wrongClick, add.outtimeTimes, userId},
                    read);
      return result;
    }
    db_->Write([&](Session& s) {
      result = RunResult{};
      found = false;
      const bool withId = !save.runId.empty();
      if (withId) {
        // First, so that a run seen before skips the whole save.
        if (!ClaimRun(s, userId, save.runId, r.studyTime)) {
          // The id was taken, so this is a repeat: it gets the box_kept noted by the first save
          // and the present totals, and nothing is counted a second time.
          auto before = Applied(s, userId, save.runId);
          // The failed claim proves that the applied_runs row exists, so an empty answer can only
          // come from the join finding no user.
          if (!before) throw StorageError("database: run " + save.runId + " has no account");
          result = *before;
          return;
        }
      }
      // Reading, merging and writing have to be one step for this lesson. Without the lock two
      // saves could read the same record, and the later upsert would wipe out what the earlier one
      // added. The key holds user, book and lesson, as in "record:10001:2:7", so saves of other
      // lessons do not wait.
      s.Lock("record:" + std::to_string(userId) + ":" + std::to_string(r.bookId) + ":" +
             std::to_string(r.lessonId));
      std::optional<StudyRecord> stored;
      s.Run(std::string("SELECT ") + kRecordColumns +
                " FROM records WHERE user_id = ? AND book_id = ? AND lesson_id = ?",
            {userId, r.bookId, r.lessonId}, [&](const Row& row) { stored = ReadRecord(row); });
      // With no other run stored since this one began, the record goes in as sent; otherwise the
      // stored one stays, with this run's answers added, and boxKept becomes true.
      PutRecord(s, userId, ApplyRun(stored, save, result.boxKept));
      CountRun(s, userId, r.studyTime, add.validSec);
      // The claim was written with 0 before the outcome was known. It is noted now so that a
      // repeat of this run gets the same boxKept.
      if (withId && result.boxKept)
        s.Run("UPDATE applied_runs SET box_kept = 1 WHERE user_id = ? AND run_id = ?",
              {userId, save.runId});
      s.Run(kAddTotals,
            {add.studySec, add.validSec, add.clickTimes, add.rightClick, add.wrongClick,
             add.outtimeTimes, userId},
            read);
      // The totals' update returned no row, so there is no such account. Throwing takes back the
      // claim, the record and the calendar entry made above.
      if (!found) throw StorageError("database: no account " + std::to_string(userId));
    });
    return result;
  }

  std::optional<RunResult> AppliedRun(std::int64_t userId, std::string_view runId) override {
    std::optional<RunResult> result;
    db_->Read([&](Session& s) { result = Applied(s, userId, runId); });
    return result;
  }

  bool SavePractice(std::int64_t userId, int bookId, const std::vector<PracticeCount>& answers,
                    std::int64_t time, std::int64_t seconds, std::string_view runId) override {
    bool fresh = true;
    db_->Write([&](Session& s) {
      // Without a run id a repeat cannot be recognised, so each such call counts. The claim shares
      // the transaction with the counts: if storing them fails, the id is free again and the same
      // run can be resent.
      fresh = runId.empty() || ClaimRun(s, userId, runId, time);
      if (!fresh) return;
      // The addition happens inside the upsert, so no earlier read or lock is needed: 3 stored and
      // 2 sent make 5. A question that appears twice in answers has both entries added.
      for (const auto& a : answers)
        s.Run("INSERT INTO practice (user_id, book_id, question_id, right_count, wrong_count, "
              "overtime) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, book_id, question_id) DO "
              "UPDATE SET right_count = practice.right_count + excluded.right_count, "
              "wrong_count = practice.wrong_count + excluded.wrong_count, "
              "overtime = practice.overtime + excluded.overtime",
              {userId, bookId, a.questionId, a.right, a.wrong, a.overtime});
      CountRun(s, userId, time, seconds);
    });
    return fresh;
  }

  std::vector<PracticeCount> Practice(std::int64_t userId, int bookId) override {
    std::vector<PracticeCount> out;
    db_->Read([&](Session& s) {
      out.clear();
      s.Run("SELECT question_id, right_count, wrong_count, overtime FROM practice "
            "WHERE user_id = ? AND book_id = ? ORDER BY question_id",
            {userId, bookId}, [&](const Row& r) {
              out.push_back({static_cast<int>(r.Int(0)), static_cast<int>(r.Int(1)),
                             static_cast<int>(r.Int(2)), static_cast<int>(r.Int(3))});
            });
    });
    return out;
  }

  std::vector<StudyDay> StudyDays(std::int64_t userId) override {
    std::vector<StudyDay> out;
    db_->Read([&](Session& s) {
      out.clear();
      s.Run("SELECT day, seconds, runs FROM study_days WHERE user_id = ? ORDER BY day", {userId},
            [&](const Row& r) { out.push_back({r.Int(0), r.Int(1), r.Int(2)}); });
    });
    return out;
  }

  std::vector<int> MasteredLessons(std::int64_t userId) override {
    std::vector<int> out;
    db_->Read([&](Session& s) {
      out.clear();
      // A loop above 0 lists the lesson whatever its box; with loop 0 the box must be at least 6.
      // So loop 1 with box 2 is listed and loop 0 with box 5 is not. Books are not named in the
      // result, and a lesson id found in two books appears twice.
      s.Run("SELECT lesson_id FROM records WHERE user_id = ? AND (study_loop > 0 OR box_id > 5) "
            "ORDER BY book_id, lesson_id",
            {userId}, [&](const Row& r) { out.push_back(static_cast<int>(r.Int(0))); });
    });
    return out;
  }

  std::vector<StudyRecord> Records(std::int64_t userId, std::optional<int> bookId) override {
    std::vector<StudyRecord> out;
    auto each = [&](const Row& r) { out.push_back(ReadRecord(r)); };
    db_->Read([&](Session& s) {
      out.clear();
      if (bookId)
        s.Run(std::string("SELECT ") + kRecordColumns +
                  " FROM records WHERE user_id = ? AND book_id = ? ORDER BY book_id, lesson_id",
              {userId, *bookId}, each);
      else
        s.Run(std::string("SELECT ") + kRecordColumns +
                  " FROM records WHERE user_id = ? ORDER BY book_id, lesson_id",
              {userId}, each);
    });
    return out;
  }

  // The record is replaced as given: no merge through ApplyRun, no calendar entry and no change to
  // the totals.
  void SetRecord(std::int64_t userId, const StudyRecord& r) override {
    db_->Write([&](Session& s) { PutRecord(s, userId, r); });
  }

  bool IssueCode(const CodeIssue& c) override {
    bool issued = false;
    db_->Write([&](Session& s) {
      issued = false;
      // AddUser locks the same key, so work on one number queues up. Without the lock two requests
      // could both find no recent message and both issue a code.
      s.Lock("phone:" + c.phone);
      bool tooSoon = false;
      s.Run("SELECT MAX(time) FROM outbox WHERE phone = ?", {c.phone}, [&](const Row& r) {
        // MAX always gives one row, which is null for a phone without messages, and that is not
        // too soon. With minInterval 60 and the last message at 1000, a request at 1059 is turned
        // away and one at 1060 passes.
        tooSoon = !r.IsNull(0) && c.now - r.Int(0) < c.minInterval;
      });
      if (tooSoon) return;
      // There is one code per purpose and key: a new one makes the earlier code useless and gives
      // back the full number of tries.
      s.Run("INSERT INTO codes (purpose, key, code_hash, expires, tries) VALUES (?, ?, ?, ?, 0) "
            "ON CONFLICT (purpose, key) DO UPDATE SET code_hash = excluded.code_hash, "
            "expires = excluded.expires, tries = 0",
            {c.purpose, c.key, c.codeHash, c.expires});
      // The message is queued in the transaction that stores the code, so neither can exist
      // without the other.
      s.Run("INSERT INTO outbox (time, phone, text) VALUES (?, ?, ?)", {c.now, c.phone, c.message});
      issued = true;
    });
    return issued;
  }

  CodeCheck UseCode(std::string_view purpose, std::string_view key, std::string_view codeHash,
                    std::int64_t now, int maxTries) override {
    CodeCheck result = CodeCheck::Missing;
    db_->Write([&](Session& s) {
      // Two tries at once, through two processes, must each count.
      s.Lock(std::string("code:") + std::string(purpose) + ":" + std::string(key));
      result = CodeCheck::Missing;
      bool found = false;
      std::string stored;
      std::int64_t expires = 0, tries = 0;
      s.Run("SELECT code_hash, expires, tries FROM codes WHERE purpose = ? AND key = ?",
            {purpose, key}, [&](const Row& r) {
              found = true;
              stored = r.Text(0);
              expires = r.Int(1);
              tries = r.Int(2);
            });
      if (!found) return;
      // The tries are tested first, so a used-up code stays Exhausted even for the right hash.
      // With maxTries 3, three wrong hashes give Wrong and the fourth call gives Exhausted. A code
      // is still accepted in the second that equals expires.
      if (tries >= maxTries) {
        result = CodeCheck::Exhausted;
      } else if (now > expires) {
        result = CodeCheck::Expired;
      } else if (stored == codeHash) {
        // Removing the code makes it good for one use; the same code sent again finds Missing.
        s.Run("DELETE FROM codes WHERE purpose = ? AND key = ?", {purpose, key});
        result = CodeCheck::Ok;
      } else {
        // The lambda has to end normally after this: an exception would undo the transaction and
        // with it the counted try.
        s.Run("UPDATE codes SET tries = tries + 1 WHERE purpose = ? AND key = ?", {purpose, key});
        result = CodeCheck::Wrong;
      }
    });
    return result;
  }

  std::vector<OutboxMessage> Outbox() override {
    std::vector<OutboxMessage> out;
    db_->Read([&](Session& s) {
      out.clear();
      s.Run("SELECT time, phone, text FROM outbox ORDER BY id", {},
            [&](const Row& r) { out.push_back({r.Int(0), r.Text(1), r.Text(2)}); });
    });
    return out;
  }

  void AddReport(std::int64_t userId, std::string_view content, std::int64_t time) override {
    db_->WriteOne("INSERT INTO reports (time, user_id, content) VALUES (?, ?, ?)",
                  {time, userId, content});
  }

  std::vector<Report> Reports() override {
    std::vector<Report> out;
    db_->Read([&](Session& s) {
      out.clear();
      // The outer join keeps reports whose user no longer exists; their name comes back as empty
      // text.
      s.Run("SELECT r.time, r.user_id, COALESCE(u.name, ''), r.content FROM reports r "
            "LEFT JOIN users u ON u.id = r.user_id ORDER BY r.id",
            {}, [&](const Row& r) { out.push_back({r.Int(0), r.Int(1), r.Text(2), r.Text(3)}); });
    });
    return out;
  }

  std::optional<DataFileStamp> DataFile(std::string_view name) override {
    std::optional<DataFileStamp> out;
    db_->Read([&](Session& s) {
      out.reset();
      s.Run("SELECT hash, time FROM data_files WHERE name = ?", {name},
            [&](const Row& r) { out = DataFileStamp{r.Text(0), r.Int(1)}; });
    });
    return out;
  }

  void SetDataFile(std::string_view name, const DataFileStamp& stamp) override {
    db_->WriteOne("INSERT INTO data_files (name, hash, time) VALUES (?, ?, ?) "
                  "ON CONFLICT (name) DO UPDATE SET hash = excluded.hash, time = excluded.time",
                  {name, stamp.hash, stamp.time});
  }

  // Asked before every signed-in request: the usual account and address in one statement.
  std::int64_t Blocked(const std::vector<Limit>& limits, std::int64_t now) override {
    // Starting from now makes the result 0 when nothing blocks, and never negative. The rules in
    // limits are not used here, because PutCount has stored the finished blocked_until.
    std::int64_t until = now;
    auto later = [&](const Row& r) {
      if (!r.IsNull(0)) until = std::max(until, r.Int(0));
    };
    db_->Read([&](Session& s) {
      until = now;
      if (limits.size() == 2) {
        s.Run("SELECT MAX(blocked_until) FROM attempts WHERE key = ? OR key = ?",
              {limits[0].key, limits[1].key}, later);
        return;
      }
      for (const auto& l : limits) s.Run("SELECT MAX(blocked_until) FROM attempts WHERE key = ?", {l.key}, later);
    });
    return until - now;
  }

  std::int64_t CountAttempt(const std::vector<Limit>& limits, std::int64_t now) override {
    std::int64_t wait = 0;
    // Locked in one order, so that two attempts sharing keys cannot wait for each other.
    std::vector<const Limit*> sorted;
    for (const auto& l : limits) sorted.push_back(&l);
    std::sort(sorted.begin(), sorted.end(), [](const Limit* a, const Limit* b) { return a->key < b->key; });
    db_->Write([&](Session& s) {
      wait = 0;
      std::vector<AttemptCount> counts;
      // All keys are locked and read before one is counted, since a single waiting key refuses the
      // attempt for the others too. The lock comes before the read; otherwise two attempts could
      // both read 4 and both store 5.
      for (const Limit* l : sorted) {
        s.Lock("attempt:" + l->key);
        counts.push_back(ReadCount(s, l->key));
        wait = std::max(wait, BlockedUntil(l->rule, counts.back()) - now);
      }
      // A refused attempt is not counted, so trying again during a wait does not lengthen it.
      if (wait > 0) return;
      for (std::size_t i = 0; i < sorted.size(); ++i)
        PutCount(s, *sorted[i], Counted(sorted[i]->rule, counts[i], now));
    });
    PurgeAttempts(now);
    return wait;
  }

  void ClearAttempts(const std::vector<std::string>& keys) override {
    // A single delete needs no transaction around it; several keys are cleared together or not at
    // all.
    if (keys.size() == 1) {
      db_->WriteOne("DELETE FROM attempts WHERE key = ?", {keys[0]});
      return;
    }
    db_->Write([&](Session& s) {
      for (const auto& key : keys) s.Run("DELETE FROM attempts WHERE key = ?", {key});
    });
  }

  // The count is thrown away. Querying a real table shows that the connection and the schema both
  // answer, and a failure reaches the caller as an exception.
  void Ping() override {
    db_->Read([&](Session& s) { s.Run("SELECT COUNT(*) FROM data_files", {}); });
  }

 private:
  static AttemptCount ReadCount(Session& s, const std::string& key) {
    // A key without a row keeps zero attempts, which Counted takes as the sign to start a new
    // count at now.
    AttemptCount c;
    s.Run("SELECT attempts, first_at, last_at FROM attempts WHERE key = ?", {key}, [&](const Row& r) {
      c = {static_cast<int>(r.Int(0)), r.Int(1), r.Int(2)};
    });
    return c;
  }

  // The times are worked out from the rule and stored, so Blocked and the purge need only SQL.
  // With the default rule a fifth attempt at 1000 stores blocked_until 1060 and expires_at 1960. A
  // changed rule reaches Blocked only with the key's next counted attempt.
  static void PutCount(Session& s, const Limit& l, const AttemptCount& c) {
    s.Run("INSERT INTO attempts (key, attempts, first_at, last_at, blocked_until, expires_at) "
          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (key) DO UPDATE SET attempts = excluded.attempts, "
          "first_at = excluded.first_at, last_at = excluded.last_at, "
          "blocked_until = excluded.blocked_until, expires_at = excluded.expires_at",
          {l.key, c.attempts, c.firstAt, c.lastAt, BlockedUntil(l.rule, c), ExpiresAt(l.rule, c)});
  }

  // Counts that mean nothing any more go about once a minute, in a write of their own, so
  // that no count waits for the rows another one is changing.
  void PurgeAttempts(std::int64_t now) {
    std::int64_t last = lastPurge_.load();
    // After a purge at 1000, a call at 1059 is skipped and one at 1060 goes on. A time before the
    // last purge goes on too; otherwise a clock set back would stop purging until it had caught
    // up.
    if (now - last < 60 && now >= last) return;
    // Of several threads that arrive together, one wins the exchange and the others leave. The
    // time is set before the delete, so a failed purge also waits its minute.
    if (!lastPurge_.compare_exchange_strong(last, now)) return;
    try {
      // Counted treats a count as expired from the same second on, so under an unchanged rule
      // deleting the row changes no later result.
      db_->WriteOne("DELETE FROM attempts WHERE expires_at <= ?", {now});
    } catch (const StorageError&) {
      // Housekeeping only: tried again at the next purge.
    }
  }

  // The query must select kUserColumns from column 0 and hold one placeholder. A text key is held
  // as a view, so the caller's string has to live until this returns.
  std::optional<User> FindUser(const std::string& query, sql::Value key) {
    std::optional<User> out;
    db_->Read([&](Session& s) {
      out.reset();
      s.Run(query, {key}, [&](const Row& r) { out = ReadUser(r); });
    });
    return out;
  }

  std::unique_ptr<sql::Database> db_;
  // Starting at 0 makes the first counted attempt purge. The time belongs to this object, so
  // several server processes each purge on their own; a second delete merely finds fewer rows.
  std::atomic<std::int64_t> lastPurge_{0};
};

// Both tests look at the beginning of the text only and are case-sensitive; a location that fails
// them is opened as the path of an SQLite file.
bool IsPostgresUrl(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

}  // namespace

// Either opener brings the schema up to date before it returns, so SqlStorage can use its tables
// from the first call on.
std::unique_ptr<Storage> OpenStorage(const std::string& location) {
  if (IsPostgresUrl(location)) return std::make_unique<SqlStorage>(sql::OpenPostgres(location));
  return std::make_unique<SqlStorage>(sql::OpenSqlite(location));
}

}  // namespace server
