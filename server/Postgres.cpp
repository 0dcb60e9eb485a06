// PostgreSQL under the storage, for several server processes sharing one database: a pool of
// connections per process, statements prepared once per connection, each write one
// transaction at READ COMMITTED whose read-then-write steps take a transaction-scoped advisory
// lock, retried whole when the server had to cancel it (deadlock, serialization).
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <chrono>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/Pool.h"
#include "server/Sql.h"
#include "server/Storage.h"

namespace server::sql {

namespace {

constexpr std::size_t kPoolSize = 16;
constexpr int kWriteAttempts = 5;
constexpr std::int64_t kMigrationLock = 0x6772616d6d6172;  // any fixed key; "grammar"

// A write the database server cancelled before it committed; running it again is safe.
class Retry : public StorageError {
 public:
  using StorageError::StorageError;
};

// The URL without its password, for messages.
std::string Redacted(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto at = url.find('@', scheme + 3);
  if (at == std::string::npos) return url;
  auto colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string Trimmed(const char* message) {
  std::string m = message ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

// `?` placeholders become $1, $2, … (outside quoted text).
std::string Numbered(std::string_view sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 16);
  bool quoted = false;
  count = 0;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted) {
      out += '$' + std::to_string(++count);
    } else {
      out += c;
    }
  }
  return out;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class Connection {
 public:
  explicit Connection(const std::string& url) {
    // Ours come first, so that the URL's own settings win.
    const char* keys[] = {"application_name", "connect_timeout", "client_encoding", "dbname", nullptr};
    const char* values[] = {"grammar-server", "10", "UTF8", url.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? Trimmed(PQerrorMessage(conn_)) : "out of memory";
      PQfinish(conn_);
      throw StorageError("cannot connect to the database " + Redacted(url) + ": " + msg);
    }
    // Notices ("already exists, skipping") are no concern of the server's output.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~Connection() { PQfinish(conn_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  PGconn* get() const { return conn_; }
  bool Healthy() const {
    return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }
  bool Broken() const { return PQstatus(conn_) != CONNECTION_OK; }
  // Reads what the server sent while the connection sat idle: a server that ended it has
  // said so, and the second read then meets the closed connection.
  bool Alive() const {
    if (PQconsumeInput(conn_)) PQconsumeInput(conn_);
    return PQstatus(conn_) == CONNECTION_OK;
  }

  // Ends a transaction left open by a failure, when the connection can still talk.
  void RollBack() {
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
      Result(PQexec(conn_, "ROLLBACK"));
  }

  // Runs text that may hold several statements, without parameters.
  void Exec(const char* sql) {
    Result r(PQexec(conn_, sql));
    Check(r.get());
  }

  // The name of the statement, prepared on this connection at first use.
  const std::string& Prepare(std::string_view sql) {
    auto it = prepared_.find(std::string(sql));
    if (it != prepared_.end()) return it->second;
    int count = 0;
    std::string text = Numbered(sql, count);
    char name[32];
    std::snprintf(name, sizeof name, "s%zu", prepared_.size() + 1);
    Result r(PQprepare(conn_, name, text.c_str(), count, nullptr));
    Check(r.get());
    return prepared_.emplace(std::string(sql), name).first->second;
  }

  // Throws for a failed result: Retry when running the transaction again may succeed.
  void Check(PGresult* r) {
    auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    std::string state = r && PQresultErrorField(r, PG_DIAG_SQLSTATE)
                            ? PQresultErrorField(r, PG_DIAG_SQLSTATE)
                            : "";
    std::string msg = "database: " + Trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (state == "40001" || state == "40P01") throw Retry(msg);
    throw StorageError(msg);
  }

 private:
  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;
};

class ResultRow : public Row {
 public:
  ResultRow(PGresult* r, int row) : r_(r), row_(row) {}
  bool IsNull(int col) const override { return PQgetisnull(r_, row_, col) != 0; }
  std::int64_t Int(int col) const override {
    const char* p = PQgetvalue(r_, row_, col);
    std::int64_t v = 0;
    std::from_chars(p, p + PQgetlength(r_, row_, col), v);
    return v;
  }
  std::string Text(int col) const override {
    return std::string(PQgetvalue(r_, row_, col), static_cast<std::size_t>(PQgetlength(r_, row_, col)));
  }

 private:
  PGresult* r_;
  int row_;
};

class ConnectionSession : public Session {
 public:
  ConnectionSession(Connection& c, bool writing) : c_(c), writing_(writing) {}

  bool Run(std::string_view sql, Params params, const RowFn& each) override {
    const std::string& name = c_.Prepare(sql);
    std::vector<std::string> texts;
    texts.reserve(params.size());
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Value& v : params) {
      switch (v.kind()) {
        case Value::Kind::Null: texts.emplace_back(); break;
        case Value::Kind::Int: texts.push_back(std::to_string(v.Int())); break;
        case Value::Kind::Text: texts.emplace_back(v.Text()); break;
      }
    }
    std::size_t i = 0;
    for (const Value& v : params) {
      values.push_back(v.kind() == Value::Kind::Null ? nullptr : texts[i].c_str());
      ++i;
    }
    Result r(PQexecPrepared(c_.get(), name.c_str(), static_cast<int>(values.size()),
                            values.data(), nullptr, nullptr, 0));
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::string_view(state) == "23505") {
      refused_ = true;
      return false;
    }
    c_.Check(r.get());
    if (each && PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
      int rows = PQntuples(r.get());
      for (int row = 0; row < rows; ++row) each(ResultRow(r.get(), row));
    }
    return true;
  }

  void Lock(std::string_view key) override {
    if (!writing_) throw StorageError("database: a lock outside a write");
    Run("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))", {key}, nullptr);
  }

  bool refused() const { return refused_; }

 private:
  Connection& c_;
  bool writing_;
  bool refused_ = false;
};

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(std::string url)
      : url_(std::move(url)),
        pool_(kPoolSize, [this] { return std::make_unique<Connection>(url_); },
              [](const Connection& c) { return c.Healthy(); },
              [](const Connection& c) { return c.Alive(); }) {
    Pool<Connection>::Lease c(pool_);
    Migrate(*c);
  }

  Engine engine() const override { return Engine::Postgres; }

  // A statement on its own is a transaction of its own: one round trip instead of three.
  bool WriteOne(std::string_view sql, Params params, const RowFn& each) override {
    bool done = false;
    for (int attempt = 1;; ++attempt) {
      try {
        Pool<Connection>::Lease c(pool_);
        ConnectionSession s(*c, true);
        done = s.Run(sql, params, each);
        return done;
      } catch (const Retry&) {
        if (attempt == kWriteAttempts) throw;
      }
      Pause(attempt);
    }
  }

  // A pooled connection the database server has closed in the meantime (a restart, an idle
  // timeout) fails at its first statement; a read is then run again on a new connection.
  void Read(const Work& work) override {
    for (int attempt = 1;; ++attempt) {
      Pool<Connection>::Lease c(pool_);
      try {
        ConnectionSession s(*c, false);
        work(s);
        return;
      } catch (const StorageError&) {
        if (!c->Broken() || attempt == 2) throw;
        pool_.DropIdle();
      }
    }
  }

  void Write(const Work& work) override {
    for (int attempt = 1;; ++attempt) {
      try {
        Pool<Connection>::Lease c(pool_);
        try {
          c->Exec("BEGIN");
        } catch (const StorageError&) {
          if (c->Broken() && attempt == 1) {  // nothing was sent yet
            pool_.DropIdle();
            continue;
          }
          throw;
        }
        try {
          ConnectionSession s(*c, true);
          work(s);
          c->Exec(s.refused() ? "ROLLBACK" : "COMMIT");
          return;
        } catch (...) {
          c->RollBack();
          throw;
        }
      } catch (const Retry&) {
        if (attempt == kWriteAttempts) throw;
      }
      Pause(attempt);
    }
  }

 private:
  // Both sides of a deadlock retry; a little randomness keeps them from meeting again.
  static void Pause(int attempt) {
    thread_local std::minstd_rand jitter(std::random_device{}());
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + jitter() % (5 * attempt)));
  }

  void Migrate(Connection& c) {
    c.Exec("BEGIN");
    try {
      // Servers starting together take the steps one after the other.
      c.Exec(("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")").c_str());
      c.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      int version = -1;
      ConnectionSession s(c, true);
      s.Run("SELECT version FROM schema_version", {},
            [&](const Row& r) { version = static_cast<int>(r.Int(0)); });
      if (version < 0) {
        c.Exec("INSERT INTO schema_version (version) VALUES (0)");
        version = 0;
      }
      TakeStepsAfter(version, Redacted(url_), [&](const Migration& step) {
        c.Exec(step.postgres);
        c.Exec(("UPDATE schema_version SET version = " + std::to_string(step.version)).c_str());
      });
      c.Exec("COMMIT");
    } catch (...) {
      c.RollBack();
      throw;
    }
  }

  std::string url_;
  Pool<Connection> pool_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url) {
  return std::make_unique<PostgresDatabase>(url);
}

}  // namespace server::sql
