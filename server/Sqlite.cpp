// SQLite under the storage: a write-ahead log, readers on a pool of their own connections
// (they never wait for a writer), and one writing connection whose transactions are grouped:
// the writes that arrive while one commit is syncing the disk share the next commit, so a
// save costs a share of one disk sync instead of a whole one, and every write is on the disk
// before its caller hears it succeeded.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "server/Sql.h"
#include "server/Storage.h"

namespace server::sql {

namespace {

constexpr int kBusyTimeoutMs = 10000;  // command-line verbs may write while a server runs
constexpr std::size_t kMaxReaders = 32;
constexpr std::size_t kMaxBatch = 256;

class Connection {
 public:
  Connection(const std::string& path, bool reader) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StorageError("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
      Exec("PRAGMA foreign_keys=ON");
      if (reader) Exec("PRAGMA query_only=ON");
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  ~Connection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw StorageError("database: " + msg);
    }
  }

  // Prepared once per connection and kept.
  sqlite3_stmt* Prepare(std::string_view sql) {
    auto it = statements_.find(std::string(sql));
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK)
      throw StorageError(std::string("database: ") + sqlite3_errmsg(db_));
    statements_.emplace(std::string(sql), stmt);
    return stmt;
  }

  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

class StatementRow : public Row {
 public:
  explicit StatementRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool IsNull(int col) const override { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::int64_t Int(int col) const override { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const override {
    auto p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }

 private:
  sqlite3_stmt* stmt_;
};

class ConnectionSession : public Session {
 public:
  ConnectionSession(Connection& c, bool writing) : c_(c), writing_(writing) {}

  bool Run(std::string_view sql, Params params, const RowFn& each) override {
    sqlite3_stmt* stmt = c_.Prepare(sql);
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    int i = 1;
    for (const Value& v : params) {
      int rc = SQLITE_OK;
      switch (v.kind()) {
        case Value::Kind::Null: rc = sqlite3_bind_null(stmt, i); break;
        case Value::Kind::Int: rc = sqlite3_bind_int64(stmt, i, v.Int()); break;
        case Value::Kind::Text:
          rc = sqlite3_bind_text(stmt, i, v.Text().data(), static_cast<int>(v.Text().size()),
                                 SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) Fail();
      ++i;
    }
    StatementRow row(stmt);
    while (true) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        if (each) each(row);
      } else if (rc == SQLITE_DONE) {
        return true;
      } else {
        int ext = sqlite3_extended_errcode(c_.db());
        if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
          refused_ = true;
          return false;
        }
        Fail();
      }
    }
  }

  // One process writes through one connection, and SQLite lets one writer at a time into
  // the file, so every write already runs alone.
  void Lock(std::string_view) override {
    if (!writing_) throw StorageError("database: a lock outside a write");
  }

  bool refused() const { return refused_; }

 private:
  [[noreturn]] void Fail() { throw StorageError(std::string("database: ") + sqlite3_errmsg(c_.db())); }

  Connection& c_;
  bool writing_;
  bool refused_ = false;
};

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)), writer_(path_, false) {
    writer_.Exec("PRAGMA journal_mode=WAL");
    writer_.Exec("PRAGMA synchronous=FULL");
    Migrate();
  }

  void Read(const Work& work) override {
    std::unique_ptr<Connection> c = Acquire();
    struct Back {
      SqliteDatabase& db;
      std::unique_ptr<Connection>& c;
      ~Back() { db.Release(std::move(c)); }
    } back{*this, c};
    ConnectionSession s(*c, false);
    work(s);
  }

  void Write(const Work& work) override {
    Pending me{&work, nullptr, false};
    std::unique_lock lock(queueMutex_);
    queue_.push_back(&me);
    while (!me.done) {
      if (committing_) {
        committed_.wait(lock);
        continue;
      }
      // This caller commits what has gathered, its own write among it.
      committing_ = true;
      std::vector<Pending*> batch;
      std::size_t n = std::min(queue_.size(), kMaxBatch);
      batch.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      lock.unlock();
      Commit(batch);
      lock.lock();
      for (Pending* p : batch) p->done = true;
      committing_ = false;
      committed_.notify_all();
    }
    if (me.error) std::rethrow_exception(me.error);
  }

 private:
  struct Pending {
    const Work* work;
    std::exception_ptr error;
    bool done;
  };

  void Migrate() {
    writer_.Exec("BEGIN IMMEDIATE");
    try {
      int version = 0;
      ConnectionSession s(writer_, true);
      s.Run("PRAGMA user_version", {}, [&](const Row& r) { version = static_cast<int>(r.Int(0)); });
      const auto& steps = SchemaSteps();
      if (version > steps.back().version)
        throw StorageError("database " + path_ + " has schema version " + std::to_string(version) +
                           ", newer than this grammar-server knows (" +
                           std::to_string(steps.back().version) + ")");
      for (const auto& step : steps) {
        if (step.version <= version) continue;
        writer_.Exec(step.sqlite);
        writer_.Exec(("PRAGMA user_version=" + std::to_string(step.version)).c_str());
      }
      writer_.Exec("COMMIT");
    } catch (...) {
      if (writer_.InTransaction()) sqlite3_exec(writer_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // Runs each write in a savepoint of one transaction, so that a failing write takes back
  // only its own changes, then commits them all with one sync.
  void Commit(const std::vector<Pending*>& batch) {
    std::vector<Pending*> inTransaction;
    auto failAll = [](const std::vector<Pending*>& ps, std::exception_ptr e) {
      for (Pending* p : ps)
        if (!p->error) p->error = e;
    };
    std::exception_ptr beginError;
    auto begin = [&]() {
      try {
        writer_.Exec("BEGIN IMMEDIATE");
        return true;
      } catch (...) {
        beginError = std::current_exception();
        return false;
      }
    };
    if (!begin()) {
      failAll(batch, beginError);
      return;
    }
    for (std::size_t next = 0; next < batch.size(); ++next) {
      Pending* p = batch[next];
      try {
        writer_.Exec("SAVEPOINT w");
        ConnectionSession s(writer_, true);
        try {
          (*p->work)(s);
          if (s.refused()) writer_.Exec("ROLLBACK TO w");
        } catch (...) {
          p->error = std::current_exception();
          if (writer_.InTransaction()) writer_.Exec("ROLLBACK TO w");
        }
        if (writer_.InTransaction()) writer_.Exec("RELEASE w");
      } catch (...) {
        if (!p->error) p->error = std::current_exception();
      }
      if (writer_.InTransaction()) {
        if (!p->error) inTransaction.push_back(p);
        continue;
      }
      // SQLite ended the transaction itself (out of disk or memory): what ran in it is gone.
      auto lost = std::make_exception_ptr(StorageError("database: the write was rolled back"));
      failAll(inTransaction, lost);
      if (!p->error) p->error = lost;
      inTransaction.clear();
      if (next + 1 < batch.size() && !begin()) {
        failAll(std::vector<Pending*>(batch.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                                      batch.end()),
                beginError);
        return;
      }
    }
    if (!writer_.InTransaction()) return;
    try {
      writer_.Exec("COMMIT");
    } catch (...) {
      failAll(inTransaction, std::current_exception());
      if (writer_.InTransaction()) sqlite3_exec(writer_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

  std::unique_ptr<Connection> Acquire() {
    std::unique_lock lock(poolMutex_);
    while (idle_.empty() && open_ >= kMaxReaders) returned_.wait(lock);
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    ++open_;
    lock.unlock();
    try {
      return std::make_unique<Connection>(path_, true);
    } catch (...) {
      lock.lock();
      --open_;
      returned_.notify_one();
      throw;
    }
  }

  void Release(std::unique_ptr<Connection> c) {
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(c));
    returned_.notify_one();
  }

  std::string path_;
  Connection writer_;

  std::mutex queueMutex_;
  std::condition_variable committed_;
  std::vector<Pending*> queue_;
  bool committing_ = false;

  std::mutex poolMutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path) {
  // Readable by the owner only: it holds verifiers and the outbox. SQLite gives its
  // journal files the same mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace server::sql
