// SQLite under the storage: a write-ahead log, readers on a pool of their own connections
// (they never wait for a writer), and one writing connection whose transactions are grouped:
// the writes that arrive while one commit is under way share the next one.
//
// A commit has written its changes to the log file before its caller hears it succeeded, so
// an answered save survives the server process being killed or crashing. The log is synced to
// the disk by the checkpoints, which a thread of their own runs about once a second, so that
// no commit waits for a disk sync (several milliseconds on a busy disk, and every waiting save
// behind it): a power cut or an operating-system crash can take the last second of saves with
// it, never the database's consistency. PostgreSQL, which syncs every commit, is the choice
// where that second matters.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/Pool.h"
#include "server/Sql.h"
#include "server/Storage.h"

namespace server::sql {

namespace {

constexpr int kBusyTimeoutMs = 10000;  // command-line verbs may write while a server runs
constexpr std::size_t kMaxReaders = 64;
constexpr std::size_t kMaxBatch = 256;
constexpr int kCheckpointPages = 1000;  // a checkpoint is due when the log holds this many
constexpr auto kCheckpointInterval = std::chrono::seconds(1);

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

  // A statement without parameters or rows, prepared once (for the commands of every write).
  void Step(const char* sql) {
    sqlite3_stmt* stmt = Prepare(sql);
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) throw StorageError(std::string("database: ") + sqlite3_errmsg(db_));
  }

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
  explicit SqliteDatabase(std::string path)
      : path_(std::move(path)),
        writer_(path_, false),
        readers_(kMaxReaders, [this] { return std::make_unique<Connection>(path_, true); }) {
    writer_.Exec("PRAGMA journal_mode=WAL");
    writer_.Exec("PRAGMA synchronous=NORMAL");
    writer_.Exec("PRAGMA wal_autocheckpoint=0");
    writer_.Exec("PRAGMA journal_size_limit=67108864");
    Migrate();
    sqlite3_wal_hook(writer_.db(), &SqliteDatabase::Committed, this);
    checkpointer_ = std::thread([this] { Checkpoints(); });
  }
  ~SqliteDatabase() override {
    {
      std::lock_guard lock(checkpointMutex_);
      stopping_ = true;
    }
    checkpointDue_.notify_one();
    checkpointer_.join();
  }

  Engine engine() const override { return Engine::Sqlite; }

  void Read(const Work& work) override {
    Pool<Connection>::Lease c(readers_);
    ConnectionSession s(*c, false);
    work(s);
  }

  // The first writer to find no commit under way commits; the others wait in the queue, each
  // woken once: when its write is committed, or when it is the first in the queue after a
  // commit and so commits the next batch itself.
  void Write(const Work& work) override {
    Pending me(work);
    {
      std::lock_guard lock(queueMutex_);
      queue_.push_back(&me);
      me.leads = !committing_;
      committing_ = true;
    }
    if (!me.leads) me.woken.acquire();
    if (!me.done) {
      std::vector<Pending*> batch;
      {
        std::lock_guard lock(queueMutex_);
        std::size_t n = std::min(queue_.size(), kMaxBatch);
        batch.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      }
      Commit(batch);
      Pending* next = nullptr;
      {
        std::lock_guard lock(queueMutex_);
        if (queue_.empty())
          committing_ = false;
        else
          next = queue_.front();
      }
      for (Pending* p : batch) {
        p->done = true;
        if (p != &me) p->woken.release();  // `p` may be gone once released
      }
      if (next) next->woken.release();
    }
    if (me.error) std::rethrow_exception(me.error);
  }

 private:
  struct Pending {
    explicit Pending(const Work& w) : work(&w) {}
    const Work* work;
    std::exception_ptr error;
    bool done = false, leads = false;
    std::binary_semaphore woken{0};
  };

  void Migrate() {
    writer_.Exec("BEGIN IMMEDIATE");
    try {
      int version = 0;
      ConnectionSession s(writer_, true);
      s.Run("PRAGMA user_version", {}, [&](const Row& r) { version = static_cast<int>(r.Int(0)); });
      TakeStepsAfter(version, path_, [&](const Migration& step) {
        writer_.Exec(step.sqlite);
        writer_.Exec(("PRAGMA user_version=" + std::to_string(step.version)).c_str());
      });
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
        writer_.Step("BEGIN IMMEDIATE");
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
        writer_.Step("SAVEPOINT w");
        ConnectionSession s(writer_, true);
        try {
          (*p->work)(s);
          if (s.refused()) writer_.Step("ROLLBACK TO w");
        } catch (...) {
          p->error = std::current_exception();
          if (writer_.InTransaction()) writer_.Step("ROLLBACK TO w");
        }
        if (writer_.InTransaction()) writer_.Step("RELEASE w");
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
      writer_.Step("COMMIT");
    } catch (...) {
      failAll(inTransaction, std::current_exception());
      if (writer_.InTransaction()) sqlite3_exec(writer_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

  static int Committed(void* self, sqlite3*, const char*, int pages) {
    if (pages >= kCheckpointPages) {
      auto* db = static_cast<SqliteDatabase*>(self);
      {
        std::lock_guard lock(db->checkpointMutex_);
        db->checkpointWanted_ = true;
      }
      db->checkpointDue_.notify_one();
    }
    return SQLITE_OK;
  }

  // Passive checkpoints: they copy what no reader still needs and never block a writer.
  void Checkpoints() {
    std::unique_ptr<Connection> c;
    std::unique_lock lock(checkpointMutex_);
    while (!stopping_) {
      checkpointDue_.wait_for(lock, kCheckpointInterval, [this] { return stopping_ || checkpointWanted_; });
      if (stopping_) break;
      checkpointWanted_ = false;
      lock.unlock();
      try {
        if (!c) {
          c = std::make_unique<Connection>(path_, false);
          c->Exec("PRAGMA journal_mode=WAL");  // a connection learns the mode when it reads
        }
        sqlite3_wal_checkpoint_v2(c->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      } catch (const StorageError&) {
        c.reset();  // tried again at the next interval
      }
      lock.lock();
    }
  }

  std::string path_;
  Connection writer_;

  std::mutex queueMutex_;
  std::vector<Pending*> queue_;
  bool committing_ = false;  // a writer is committing or about to

  Pool<Connection> readers_;

  std::mutex checkpointMutex_;
  std::condition_variable checkpointDue_;
  bool checkpointWanted_ = false, stopping_ = false;
  std::thread checkpointer_;
};

}  // namespace

void BackupSqlite(const std::string& path, const std::string& out) {
  struct Closer {
    sqlite3* db = nullptr;
    ~Closer() { sqlite3_close(db); }
  } from, to;
  // Not created when missing: a mistyped path must not back up an empty database.
  if (sqlite3_open_v2(path.c_str(), &from.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw StorageError("cannot open the database " + path + ": " +
                       (from.db ? sqlite3_errmsg(from.db) : "out of memory"));
  sqlite3_busy_timeout(from.db, kBusyTimeoutMs);
  std::string tmp = out + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());  // owner-only from the start: it holds the verifiers
  if (fd < 0) throw StorageError("cannot create " + out + ".tmp-…: " + std::strerror(errno));
  ::close(fd);
  auto fail = [&](const std::string& why) {
    sqlite3_close(to.db);
    to.db = nullptr;
    ::unlink(tmp.c_str());
    throw StorageError("backup of " + path + " failed: " + why);
  };
  if (sqlite3_open_v2(tmp.c_str(), &to.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    fail(to.db ? sqlite3_errmsg(to.db) : "out of memory");
  sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
  if (!backup) fail(sqlite3_errmsg(to.db));
  int rc;
  // In one step: it reads one snapshot, which in a write-ahead log holds up no writer, where
  // smaller steps would start again after every write of the server.
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) fail(sqlite3_errstr(rc));
  std::string check;
  sqlite3_exec(
      to.db, "PRAGMA quick_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
      },
      &check, nullptr);
  if (check != "ok") fail("the copy does not check: " + check);
  sqlite3_close(to.db);
  to.db = nullptr;
  fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw StorageError("backup of " + path + " failed: cannot sync the copy");
  }
  ::close(fd);
  if (::rename(tmp.c_str(), out.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    throw StorageError("cannot write " + out + ": " + why);
  }
}

std::unique_ptr<Database> OpenSqlite(const std::string& path) {
  // Readable by the owner only: it holds verifiers and the outbox. SQLite gives its
  // journal files the same mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace server::sql
