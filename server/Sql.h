#pragma once
// The small SQL surface the storage is written against, so that one set of queries runs on
// the embedded SQLite file and on a shared PostgreSQL server. Statements use `?` for their
// parameters and the SQL both engines accept.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::sql {

// One parameter of a statement.
class Value {
 public:
  enum class Kind { Null, Int, Text };
  Value(std::nullptr_t) {}
  Value(int v) : kind_(Kind::Int), int_(v) {}
  Value(long v) : kind_(Kind::Int), int_(v) {}
  Value(long long v) : kind_(Kind::Int), int_(v) {}
  Value(std::optional<std::int64_t> v) : kind_(v ? Kind::Int : Kind::Null), int_(v.value_or(0)) {}
  Value(std::string_view v) : kind_(Kind::Text), text_(v) {}
  Value(const std::string& v) : kind_(Kind::Text), text_(v) {}
  Value(const char* v) : kind_(Kind::Text), text_(v) {}

  Kind kind() const { return kind_; }
  std::int64_t Int() const { return int_; }
  std::string_view Text() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  std::int64_t int_ = 0;
  std::string_view text_;
};

// One result row; columns count from 0.
class Row {
 public:
  virtual ~Row() = default;
  virtual bool IsNull(int col) const = 0;
  virtual std::int64_t Int(int col) const = 0;
  virtual std::string Text(int col) const = 0;
};

using Params = std::initializer_list<Value>;
using RowFn = std::function<void(const Row&)>;

// A connection while one piece of work runs on it.
class Session {
 public:
  virtual ~Session() = default;
  // Runs one statement, calling `each` for every result row. Returns false when a unique or
  // primary key refused it; the work's changes are then all undone when it returns. Throws
  // StorageError on any other failure.
  virtual bool Run(std::string_view sql, Params params, const RowFn& each = nullptr) = 0;
  // Within a write: no other write that locks the same key, in this process or another,
  // runs until this one has ended.
  virtual void Lock(std::string_view key) = 0;
};

using Work = std::function<void(Session&)>;

// The step from one schema version to the next, in each engine's own words.
struct Migration {
  int version;
  const char* sqlite;
  const char* postgres;
};

class Database {
 public:
  enum class Engine { Sqlite, Postgres };

  virtual ~Database() = default;
  virtual Engine engine() const = 0;
  // Runs read-only statements.
  virtual void Read(const Work& work) = 0;
  // Runs the work as one transaction, committed durably before this returns. When the work
  // throws or a statement was refused, none of its changes remain. Throws StorageError.
  virtual void Write(const Work& work) = 0;
  // A write of one statement, which needs no transaction around it; false when a unique or
  // primary key refused it.
  virtual bool WriteOne(std::string_view sql, Params params, const RowFn& each = nullptr) {
    bool done = false;
    Write([&](Session& s) { done = s.Run(sql, params, each); });
    return done;
  }
};

// Opens (creating when missing) the SQLite file, brought to the newest schema version.
std::unique_ptr<Database> OpenSqlite(const std::string& path);
// Connects to the PostgreSQL database at `url` (postgresql://…) and brings its schema to
// the newest version.
std::unique_ptr<Database> OpenPostgres(const std::string& url);

// Copies the SQLite database at `path` to `out` with SQLite's online backup, while writers
// may go on; `out` is replaced only by a complete, checked copy, readable by the owner only.
// Throws StorageError.
void BackupSqlite(const std::string& path, const std::string& out);

// Every step of the schema, oldest first (server/Schema.cpp).
const std::vector<Migration>& SchemaSteps();
// Calls `take` for each step after `version`, oldest first. Throws StorageError, naming
// `database`, when the version is newer than the last step.
void TakeStepsAfter(int version, const std::string& database,
                    const std::function<void(const Migration&)>& take);

}  // namespace server::sql
