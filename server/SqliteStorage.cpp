/*
 * Keeps accounts, book rights, study records, verification codes, the outbox and reports in one
 * SQLite file behind the Storage interface. OpenSqliteStorage prepares the file and hands out a
 * SqliteStorage, whose constructor opens the connection and applies the schema. A public call then
 * takes the mutex, opens a Transaction where several steps must stand or fall together, and runs
 * its SQL through short-lived Statement objects. Database failures surface as StorageError, while
 * expected refusals, such as a taken name, come back as return values.
 */
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <mutex>

#include "server/Storage.h"

namespace server {

namespace {

// Runs on each open, so every statement must be harmless when repeated. CREATE TABLE IF NOT EXISTS
// leaves an existing table as it is, so a column added here does not reach a file that already has
// the table. The seed at the end makes the first account id 10001, because AUTOINCREMENT hands out
// one more than the stored sequence value.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  phone TEXT NOT NULL DEFAULT '',
  salt TEXT NOT NULL,
  verifier TEXT NOT NULL,
  verifier_salt TEXT NOT NULL,
  iterations INTEGER NOT NULL,
  nickname TEXT NOT NULL DEFAULT '',
  sex INTEGER NOT NULL DEFAULT 0,
  birthday TEXT NOT NULL DEFAULT '',
  company TEXT NOT NULL DEFAULT '',
  intro TEXT NOT NULL DEFAULT '',
  user_group INTEGER NOT NULL DEFAULT 3,
  log_level INTEGER NOT NULL DEFAULT 4,
  sound INTEGER NOT NULL DEFAULT 1,
  book_id INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL,
  first_login INTEGER NOT NULL DEFAULT 0,
  last_login_day INTEGER NOT NULL DEFAULT 0,
  login_days INTEGER NOT NULL DEFAULT 0,
  login_point INTEGER NOT NULL DEFAULT 0,
  active_time INTEGER NOT NULL DEFAULT 0,
  online_until INTEGER NOT NULL DEFAULT 0,
  study_sec INTEGER NOT NULL DEFAULT 0,
  valid_sec INTEGER NOT NULL DEFAULT 0,
  click_times INTEGER NOT NULL DEFAULT 0,
  right_click INTEGER NOT NULL DEFAULT 0,
  wrong_click INTEGER NOT NULL DEFAULT 0,
  outtime_times INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS users_phone ON users(phone) WHERE phone <> '';
CREATE TABLE IF NOT EXISTS user_books (
  user_id INTEGER NOT NULL REFERENCES users(id),
  book_id INTEGER NOT NULL,
  expire INTEGER,
  PRIMARY KEY (user_id, book_id)
);
CREATE TABLE IF NOT EXISTS records (
  user_id INTEGER NOT NULL REFERENCES users(id),
  book_id INTEGER NOT NULL,
  lesson_id INTEGER NOT NULL,
  box_id INTEGER NOT NULL,
  study_loop INTEGER NOT NULL,
  right_count INTEGER NOT NULL,
  wrong_count INTEGER NOT NULL,
  overtime INTEGER NOT NULL,
  question_status TEXT NOT NULL,
  study_time INTEGER NOT NULL,
  PRIMARY KEY (user_id, book_id, lesson_id)
);
CREATE TABLE IF NOT EXISTS codes (
  purpose TEXT NOT NULL,
  key TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires INTEGER NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (purpose, key)
);
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  phone TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS outbox_phone ON outbox(phone, time);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  content TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS data_files (
  name TEXT PRIMARY KEY,
  hash TEXT NOT NULL,
  time INTEGER NOT NULL
);
-- Account numbers start at a recognisable five-digit value.
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'users', 10000 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'users');
)sql";

// ReadUser reads these by position, so the order here and there must match: sound, for example, is
// column 14 counting from 0. A column put in the middle of one list only would shift every field
// after it.
const char* const kUserColumns =
    "id, name, phone, salt, verifier, verifier_salt, iterations, nickname, sex, birthday, "
    "company, intro, user_group, log_level, sound, book_id, created, first_login, "
    "last_login_day, login_days, login_point, active_time, online_until, study_sec, valid_sec, "
    "click_times, right_click, wrong_click, outtime_times";

// Owns one prepared statement for the length of a scope. Parameters count from 1 and result
// columns from 0, as in SQLite itself. The Bind calls return the object so that they can be
// chained up to Run.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // Compiles only the first statement in the text; a script such as kSchema has to go through
    // Exec. SQLite keeps its own copy of the SQL, so callers may pass the c_str() of a temporary
    // string. On failure stmt_ is null, so nothing is left to finalize when the constructor
    // throws.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw StorageError(std::string("database: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, std::int64_t v) {
    Check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& Bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view need not outlive this
    // call.
    Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull(int i) {
    Check(sqlite3_bind_null(stmt_, i));
    return *this;
  }
  // True while a row is available.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StorageError(std::string("database: ") + sqlite3_errmsg(db_));
  }
  // Runs to completion; false on a constraint violation (a taken unique value).
  bool Run() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    // Extended result codes carry the primary code in their low byte: a unique violation may
    // arrive as 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Foreign key and NOT NULL
    // violations end here as well, so false means a taken value only where no other constraint can
    // fail.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) return false;
    throw StorageError(std::string("database: ") + sqlite3_errmsg(db_));
  }
  // A NULL column reads as 0 here; where that differs from a real 0, ask IsNull first.
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string Text(int col) const {
    // The text is fetched before its byte count, so that the count refers to the UTF-8 form. The
    // pointer is good only until the next step or finalize, hence the copy; NULL becomes an empty
    // string.
    auto p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw StorageError(std::string("database: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// All threads share one connection, and a transaction belongs to the connection rather than to a
// thread. Each public method therefore holds mutex_ from start to end; otherwise another thread's
// statement could land inside an open transaction. The private helpers do not lock, and a public
// method must not call another one, since std::mutex is not recursive.
class SqliteStorage : public Storage {
 public:
  explicit SqliteStorage(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails, and it must still be closed.
      // The message belongs to that handle, so it is copied first. A null handle means no memory
      // was available for it, and closing null does nothing.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StorageError("cannot open database " + path + ": " + msg);
    }
    // Command-line verbs may write while a server runs on the same file.
    sqlite3_busy_timeout(db_, 10000);
    // The destructor does not run for an object whose constructor throws, so the connection is
    // closed by hand. Closing it also rolls back a schema transaction that was left open.
    try {
      Exec("PRAGMA journal_mode=WAL");
      Exec("PRAGMA foreign_keys=ON");
      // Takes the write lock at once, so when two processes open a new file together, the second
      // waits and then finds the schema complete.
      Exec("BEGIN IMMEDIATE");
      Exec(kSchema);
      Exec("COMMIT");
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  // sqlite3_close refuses while a statement is unfinalized; this holds because every Statement is
  // local to a method and gone before the method returns.
  ~SqliteStorage() override { sqlite3_close(db_); }

  std::optional<User> FindUserById(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?").c_str());
    s.Bind(1, id);
    return ReadUser(s);
  }
  std::optional<User> FindUserByName(std::string_view name) override {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                (std::string("SELECT ") + kUserColumns + " FROM users WHERE name = ?").c_str());
    s.Bind(1, name);
    return ReadUser(s);
  }
  std::optional<User> FindUserByPhone(std::string_view phone) override {
    std::lock_guard lock(mutex_);
    // The phone <> '' term repeats the condition of the partial index users_phone, without which
    // SQLite could not use that index; it also keeps an empty number from matching accounts that
    // have none. The column is not unique, so the lowest id wins if several rows share a number.
    Statement s(db_, (std::string("SELECT ") + kUserColumns +
                      " FROM users WHERE phone = ? AND phone <> '' ORDER BY id LIMIT 1")
                         .c_str());
    s.Bind(1, phone);
    return ReadUser(s);
  }

  std::optional<std::int64_t> AddUser(const NewUser& u) override {
    std::lock_guard lock(mutex_);
    // The write lock is held from the check to the insert, so no other process can take the number
    // in between. The early returns below leave the transaction uncommitted, and its destructor
    // rolls it back.
    Transaction tx(*this);
    if (!u.phone.empty()) {
      // The schema does not make phone unique, so this query does it for new accounts. A number
      // that is already some account's name is refused too. Accounts without a number skip the
      // check and may be many.
      Statement taken(db_, "SELECT 1 FROM users WHERE phone = ? OR name = ?");
      taken.Bind(1, u.phone).Bind(2, u.phone);
      if (taken.Step()) return std::nullopt;
    }
    Statement s(db_,
                "INSERT INTO users (name, phone, salt, verifier, verifier_salt, iterations, "
                "user_group, created, active_time, log_level, sex, nickname, birthday, company, "
                "intro) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, u.name).Bind(2, u.phone).Bind(3, u.salt).Bind(4, u.verifier).Bind(5, u.verifierSalt);
    // The creation time is bound twice, since it also serves as the first active_time.
    s.Bind(6, u.iterations).Bind(7, u.group).Bind(8, u.created).Bind(9, u.created);
    s.Bind(10, u.logLevel).Bind(11, u.sex).Bind(12, u.nickname).Bind(13, u.birthday);
    s.Bind(14, u.company).Bind(15, u.intro);
    // The UNIQUE name column is what refuses a taken name here.
    if (!s.Run()) return std::nullopt;
    // Must be read before the book rights go in: their inserts on this same connection would
    // change the last rowid.
    std::int64_t id = sqlite3_last_insert_rowid(db_);
    for (const auto& b : u.books) PutBookRight(id, b);
    tx.Commit();
    return id;
  }

  void SetPassword(std::int64_t id, std::string_view verifier, std::string_view verifierSalt,
                   int iterations) override {
    std::lock_guard lock(mutex_);
    // A verifier can be checked only with the salt and iteration count it was made with, so the
    // three change in one statement. The separate salt column is left alone.
    Statement s(db_, "UPDATE users SET verifier = ?, verifier_salt = ?, iterations = ? WHERE id = ?");
    s.Bind(1, verifier).Bind(2, verifierSalt).Bind(3, iterations).Bind(4, id).Run();
  }

  bool RenameUser(std::int64_t id, std::string_view name) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "UPDATE users SET name = ? WHERE id = ?");
    // An update that matches no row still completes, so true means that no other account has the
    // name, not that the id exists.
    return s.Bind(1, name).Bind(2, id).Run();
  }

  void SetGroup(std::int64_t id, int group) override {
    std::lock_guard lock(mutex_);
    Statement(db_, "UPDATE users SET user_group = ? WHERE id = ?").Bind(1, group).Bind(2, id).Run();
  }

  void SaveLogin(std::int64_t id, const LoginState& st) override {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "UPDATE users SET first_login = ?, last_login_day = ?, login_days = ?, "
                "login_point = ?, active_time = ?, online_until = ? WHERE id = ?");
    s.Bind(1, st.firstLogin).Bind(2, st.lastLoginDay).Bind(3, st.loginDays);
    s.Bind(4, st.loginPoint).Bind(5, st.activeTime).Bind(6, st.onlineUntil).Bind(7, id).Run();
  }

  // Without onlineUntil the stored online_until stays as it was, rather than being reset.
  void SetActivity(std::int64_t id, std::int64_t activeTime,
                   std::optional<std::int64_t> onlineUntil) override {
    std::lock_guard lock(mutex_);
    if (onlineUntil) {
      Statement s(db_, "UPDATE users SET active_time = ?, online_until = ? WHERE id = ?");
      s.Bind(1, activeTime).Bind(2, *onlineUntil).Bind(3, id).Run();
    } else {
      Statement(db_, "UPDATE users SET active_time = ? WHERE id = ?")
          .Bind(1, activeTime)
          .Bind(2, id)
          .Run();
    }
  }

  void SetOnlineUntil(std::int64_t id, std::int64_t onlineUntil) override {
    std::lock_guard lock(mutex_);
    Statement(db_, "UPDATE users SET online_until = ? WHERE id = ?")
        .Bind(1, onlineUntil)
        .Bind(2, id)
        .Run();
  }

  // An absent option leaves its column unchanged; when both are given, the transaction makes them
  // take effect together.
  void SetConfig(std::int64_t id, std::optional<int> sound, std::optional<int> bookId) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    if (sound)
      Statement(db_, "UPDATE users SET sound = ? WHERE id = ?").Bind(1, *sound).Bind(2, id).Run();
    if (bookId)
      Statement(db_, "UPDATE users SET book_id = ? WHERE id = ?").Bind(1, *bookId).Bind(2, id).Run();
    tx.Commit();
  }

  void SetBookRight(std::int64_t id, const BookRight& right) override {
    std::lock_guard lock(mutex_);
    PutBookRight(id, right);
  }

  std::vector<BookRight> UserBooks(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT book_id, expire FROM user_books WHERE user_id = ? ORDER BY book_id");
    s.Bind(1, id);
    std::vector<BookRight> out;
    while (s.Step()) {
      BookRight b;
      b.bookId = static_cast<int>(s.Int(0));
      // NULL means the right never ends. Read through Int alone it would come out as 0, an expiry
      // in the distant past.
      if (!s.IsNull(1)) b.expire = s.Int(1);
      out.push_back(b);
    }
    return out;
  }

  // The record is overwritten but the totals are added to: with study_sec at 100, saving 40 gives
  // 140, and saving the same again gives 180. Since the addition happens in SQL, no earlier read
  // can go stale. PutRecord throws for an unknown account, which rolls back the whole save.
  void SaveStudy(std::int64_t userId, const StudyRecord& r, const Totals& add) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    PutRecord(userId, r);
    Statement t(db_,
                "UPDATE users SET study_sec = study_sec + ?, valid_sec = valid_sec + ?, "
                "click_times = click_times + ?, right_click = right_click + ?, "
                "wrong_click = wrong_click + ?, outtime_times = outtime_times + ? WHERE id = ?");
    t.Bind(1, add.studySec).Bind(2, add.validSec).Bind(3, add.clickTimes).Bind(4, add.rightClick);
    t.Bind(5, add.wrongClick).Bind(6, add.outtimeTimes).Bind(7, userId).Run();
    tx.Commit();
  }

  std::vector<StudyRecord> Records(std::int64_t userId, std::optional<int> bookId) override {
    std::lock_guard lock(mutex_);
    // Both queries list the same columns in the same order, because the loop below reads either
    // result by position.
    const char* sql =
        bookId ? "SELECT book_id, lesson_id, box_id, study_loop, right_count, wrong_count, "
                 "overtime, question_status, study_time FROM records WHERE user_id = ? AND "
                 "book_id = ? ORDER BY book_id, lesson_id"
               : "SELECT book_id, lesson_id, box_id, study_loop, right_count, wrong_count, "
                 "overtime, question_status, study_time FROM records WHERE user_id = ? "
                 "ORDER BY book_id, lesson_id";
    Statement s(db_, sql);
    s.Bind(1, userId);
    // Only the one-book query has a second parameter; binding it on the other would be an error.
    if (bookId) s.Bind(2, *bookId);
    std::vector<StudyRecord> out;
    while (s.Step()) {
      StudyRecord r;
      r.bookId = static_cast<int>(s.Int(0));
      r.lessonId = static_cast<int>(s.Int(1));
      r.boxId = static_cast<int>(s.Int(2));
      r.studyLoop = static_cast<int>(s.Int(3));
      r.right = static_cast<int>(s.Int(4));
      r.wrong = static_cast<int>(s.Int(5));
      r.overtime = static_cast<int>(s.Int(6));
      r.questionStatus = s.Text(7);
      r.studyTime = s.Int(8);
      out.push_back(std::move(r));
    }
    return out;
  }

  void SetRecord(std::int64_t userId, const StudyRecord& r) override {
    std::lock_guard lock(mutex_);
    PutRecord(userId, r);
  }

  // The outbox doubles as the log of when each phone was last messaged, so the interval spans all
  // purposes. With the last message at 1000 and minInterval 60, a call at 1059 is refused and one
  // at 1060 goes through. Check and inserts share a transaction, so simultaneous requests cannot
  // both pass.
  bool IssueCode(const CodeIssue& c) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement last(db_, "SELECT MAX(time) FROM outbox WHERE phone = ?");
    last.Bind(1, c.phone);
    // MAX over no rows still yields one row, holding NULL; that is the case of a phone never
    // messaged, which must not be taken for time 0.
    if (last.Step() && !last.IsNull(0) && c.now - last.Int(0) < c.minInterval) return false;
    // A new code replaces the earlier one for the same purpose and key and starts again with 0
    // tries.
    Statement put(db_,
                  "INSERT OR REPLACE INTO codes (purpose, key, code_hash, expires, tries) "
                  "VALUES (?, ?, ?, ?, 0)");
    put.Bind(1, c.purpose).Bind(2, c.key).Bind(3, c.codeHash).Bind(4, c.expires).Run();
    Statement out(db_, "INSERT INTO outbox (time, phone, text) VALUES (?, ?, ?)");
    out.Bind(1, c.now).Bind(2, c.phone).Bind(3, c.message).Run();
    tx.Commit();
    return true;
  }

  CodeCheck UseCode(std::string_view purpose, std::string_view key, std::string_view codeHash,
                    std::int64_t now, int maxTries) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement s(db_, "SELECT code_hash, expires, tries FROM codes WHERE purpose = ? AND key = ?");
    s.Bind(1, purpose).Bind(2, key);
    if (!s.Step()) return CodeCheck::Missing;
    std::string stored = s.Text(0);
    std::int64_t expires = s.Int(1), tries = s.Int(2);
    CodeCheck result;
    // The try limit is tested before the code itself, so with maxTries 3, three wrong codes raise
    // tries from 0 to 3 and a fourth call gets Exhausted even with the right code. A code still
    // works at the very second it expires. Exhausted and expired rows stay until IssueCode
    // replaces them.
    if (tries >= maxTries) {
      result = CodeCheck::Exhausted;
    } else if (now > expires) {
      result = CodeCheck::Expired;
    } else if (stored == codeHash) {
      // Deleting the row makes the code single-use: the next call with it gets Missing.
      Statement(db_, "DELETE FROM codes WHERE purpose = ? AND key = ?")
          .Bind(1, purpose)
          .Bind(2, key)
          .Run();
      result = CodeCheck::Ok;
    } else {
      Statement(db_, "UPDATE codes SET tries = tries + 1 WHERE purpose = ? AND key = ?")
          .Bind(1, purpose)
          .Bind(2, key)
          .Run();
      result = CodeCheck::Wrong;
    }
    // Needed for a wrong code as much as for a match: without the commit, the counted try would be
    // rolled back and the limit never reached.
    tx.Commit();
    return result;
  }

  // Reading does not remove messages, and IssueCode depends on the rows staying to measure its
  // interval.
  std::vector<OutboxMessage> Outbox() override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT time, phone, text FROM outbox ORDER BY id");
    std::vector<OutboxMessage> out;
    while (s.Step()) out.push_back({s.Int(0), s.Text(1), s.Text(2)});
    return out;
  }

  void AddReport(std::int64_t userId, std::string_view content, std::int64_t time) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "INSERT INTO reports (time, user_id, content) VALUES (?, ?, ?)");
    s.Bind(1, time).Bind(2, userId).Bind(3, content).Run();
  }

  std::vector<Report> Reports() override {
    std::lock_guard lock(mutex_);
    // reports.user_id has no foreign key, so a report may name an account that does not exist; the
    // LEFT JOIN keeps such a report, with an empty user name.
    Statement s(db_,
                "SELECT r.time, r.user_id, COALESCE(u.name, ''), r.content FROM reports r "
                "LEFT JOIN users u ON u.id = r.user_id ORDER BY r.id");
    std::vector<Report> out;
    while (s.Step()) out.push_back({s.Int(0), s.Int(1), s.Text(2), s.Text(3)});
    return out;
  }

  std::optional<DataFileStamp> DataFile(std::string_view name) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT hash, time FROM data_files WHERE name = ?");
    s.Bind(1, name);
    if (!s.Step()) return std::nullopt;
    return DataFileStamp{s.Text(0), s.Int(1)};
  }

  void SetDataFile(std::string_view name, const DataFileStamp& stamp) override {
    std::lock_guard lock(mutex_);
    // The name is the primary key, so a new stamp takes the place of the old one.
    Statement s(db_, "INSERT OR REPLACE INTO data_files (name, hash, time) VALUES (?, ?, ?)");
    s.Bind(1, name).Bind(2, stamp.hash).Bind(3, stamp.time).Run();
  }

 private:
  // Rolls back unless committed; callers hold mutex_.
  class Transaction {
   public:
    // IMMEDIATE takes the write lock up front. A plain BEGIN that read first and wrote later could
    // fail when another process had written in between, and waiting would not cure that.
    // Transactions do not nest: a second BEGIN on the connection is an error.
    explicit Transaction(SqliteStorage& s) : s_(s) { s_.Exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
      // Calls sqlite3_exec directly and ignores the result, because Exec may throw, and a throw
      // from a destructor, perhaps during unwinding, would end the process.
      if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
      s_.Exec("COMMIT");
      // Set only once COMMIT has succeeded; if that throws, the destructor still rolls back.
      done_ = true;
    }

   private:
    SqliteStorage& s_;
    bool done_ = false;
  };

  void Exec(const char* sql) {
    char* err = nullptr;
    // Runs every statement in the text, which kSchema relies on. The error text is allocated by
    // SQLite, so it is copied and then released before the throw.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw StorageError("database: " + msg);
    }
  }

  // Adds the right or replaces the one the user has for that book, so extending and shortening
  // work alike. The caller holds mutex_.
  void PutBookRight(std::int64_t id, const BookRight& b) {
    Statement s(db_, "INSERT OR REPLACE INTO user_books (user_id, book_id, expire) VALUES (?, ?, ?)");
    s.Bind(1, id).Bind(2, b.bookId);
    if (b.expire)
      s.Bind(3, *b.expire);
    else
      s.BindNull(3);
    s.Run();
  }

  void PutRecord(std::int64_t userId, const StudyRecord& r) {
    Statement s(db_,
                "INSERT INTO records (user_id, book_id, lesson_id, box_id, study_loop, "
                "right_count, wrong_count, overtime, question_status, study_time) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT (user_id, book_id, lesson_id) DO UPDATE SET box_id = excluded.box_id, "
                "study_loop = excluded.study_loop, right_count = excluded.right_count, "
                "wrong_count = excluded.wrong_count, overtime = excluded.overtime, "
                "question_status = excluded.question_status, study_time = excluded.study_time");
    s.Bind(1, userId).Bind(2, r.bookId).Bind(3, r.lessonId).Bind(4, r.boxId).Bind(5, r.studyLoop);
    s.Bind(6, r.right).Bind(7, r.wrong).Bind(8, r.overtime).Bind(9, r.questionStatus);
    s.Bind(10, r.studyTime);
    // The upsert already absorbs an existing (user, book, lesson) key, so what remains to be
    // refused is a user id without an account, caught by the foreign key.
    if (!s.Run()) throw StorageError("database: record refused (unknown account)");
  }

  // Steps the statement itself, so callers pass it bound but not yet stepped. No row gives an
  // empty result.
  std::optional<User> ReadUser(Statement& s) {
    if (!s.Step()) return std::nullopt;
    User u;
    int c = 0;
    u.id = s.Int(c++);
    u.name = s.Text(c++);
    u.phone = s.Text(c++);
    u.salt = s.Text(c++);
    u.verifier = s.Text(c++);
    u.verifierSalt = s.Text(c++);
    u.iterations = static_cast<int>(s.Int(c++));
    u.nickname = s.Text(c++);
    u.sex = static_cast<int>(s.Int(c++));
    u.birthday = s.Text(c++);
    u.company = s.Text(c++);
    u.intro = s.Text(c++);
    u.group = static_cast<int>(s.Int(c++));
    u.logLevel = static_cast<int>(s.Int(c++));
    u.sound = static_cast<int>(s.Int(c++));
    u.bookId = static_cast<int>(s.Int(c++));
    u.created = s.Int(c++);
    u.firstLogin = s.Int(c++);
    u.lastLoginDay = s.Int(c++);
    u.loginDays = static_cast<int>(s.Int(c++));
    u.loginPoint = static_cast<int>(s.Int(c++));
    u.activeTime = s.Int(c++);
    u.onlineUntil = s.Int(c++);
    u.totals.studySec = s.Int(c++);
    u.totals.validSec = s.Int(c++);
    u.totals.clickTimes = s.Int(c++);
    u.totals.rightClick = s.Int(c++);
    u.totals.wrongClick = s.Int(c++);
    u.totals.outtimeTimes = s.Int(c++);
    return u;
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path) {
  // Readable by the owner only: it holds verifiers and the outbox. SQLite gives its
  // journal files the same mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL makes the open fail when the file exists, which is the normal case on later starts, and
  // an existing file keeps its mode. Other failures are passed over here too, since the
  // constructor then reports what it cannot open. SQLite treats the new empty file as an empty
  // database.
  if (fd >= 0) ::close(fd);
  return std::make_unique<SqliteStorage>(path);
}

}  // namespace server
