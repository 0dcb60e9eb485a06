#pragma once
// A fresh, empty database for one test, of either kind the server runs on: an SQLite file in
// a temporary folder, or a new database on the PostgreSQL server that `bash scripts/test`
// starts for the run (its address in GRAMMAR_TEST_POSTGRES). Typical use:
//
//   if (auto why = testsupport::TestDatabase::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
//   testsupport::TestDatabase db(kind);
//   auto storage = server::OpenStorage(db.location());
//
// The destructor removes the file or drops the database.
#include <filesystem>
#include <ostream>
#include <string>

namespace testsupport {

enum class DbKind { Sqlite, Postgres };

// "sqlite" or "postgresql", for test names.
const char* DbKindName(DbKind kind);
inline void PrintTo(DbKind kind, std::ostream* os) { *os << DbKindName(kind); }

class TestDatabase {
 public:
  explicit TestDatabase(DbKind kind);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What `--db` takes: the file path or the postgresql:// URL.
  const std::string& location() const { return location_; }
  DbKind kind() const { return kind_; }

  // PostgreSQL: ends every connection to the database from the server's side, as a restart
  // of the database server would.
  void DropConnections();
  // PostgreSQL: whether the database server lets new connections into the database, as when
  // it is down or being restored (false) or back (true).
  void AllowConnections(bool allow);

  // Empty when a database of this kind can be made; otherwise why not, in words that say
  // the tests needing it were skipped.
  static std::string Unavailable(DbKind kind);

 private:
  DbKind kind_;
  std::string location_, name_;
  std::filesystem::path dir_;
};

}  // namespace testsupport
