/*
 * Makes and removes a throwaway database for each TestDatabase object. For SQLite that is a path
 * in a new folder; for PostgreSQL each step is one SQL statement that Admin sends over its own
 * short connection to the maintenance database. Admin reports failure as text: the constructor and
 * the connection controls turn it into an exception, Unavailable returns it as a reason to skip,
 * and the destructor ignores it.
 */
#include "tests/support/TestDatabase.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>
#include <chrono>

namespace testsupport {

namespace {

const char* AdminUrl() {
  // A variable set to an empty string counts as not set.
  const char* url = std::getenv("GRAMMAR_TEST_POSTGRES");
  return url && *url ? url : nullptr;
}

// Runs one statement on the server's maintenance database; the error text, empty on success.
std::string Admin(const std::string& sql) {
  // libpq hands back a connection object even when connecting fails; it holds the error text and
  // still needs PQfinish.
  PGconn* c = PQconnectdb(AdminUrl());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    // Commands such as CREATE DATABASE end with COMMAND_OK and a SELECT with TUPLES_OK, so both
    // count as success.
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return error;
}

// The admin URL with its database name replaced.
std::string WithDatabase(const std::string& url, const std::string& name) {
  // Starts past "://" so that the search for a slash does not stop at those of the scheme.
  auto hostStart = url.find("://") + 3;
  auto slash = url.find('/', hostStart);
  auto query = url.find('?', hostStart);
  std::string head = url.substr(0, std::min(slash, query));
  std::string tail = query == std::string::npos ? "" : url.substr(query);
  return head + "/" + name + tail;
}

}  // namespace

const char* DbKindName(DbKind kind) { return kind == DbKind::Sqlite ? "sqlite" : "postgresql"; }

std::string TestDatabase::Unavailable(DbKind kind) {
  if (kind == DbKind::Sqlite) return "";
  if (!AdminUrl())
    return "SKIPPED: no PostgreSQL server for this run (GRAMMAR_TEST_POSTGRES is not set; "
           "`bash scripts/test` starts one when Debian's postgresql package is installed)";
  std::string error = Admin("SELECT 1");
  if (!error.empty()) return "SKIPPED: the PostgreSQL server of this run does not answer: " + error;
  return "";
}

TestDatabase::TestDatabase(DbKind kind) : kind_(kind) {
  if (kind == DbKind::Sqlite) {
    char tmpl[] = "/tmp/grammar-db-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a temporary folder");
    dir_ = tmpl;
    // Only the folder is created here; the database file does not exist yet.
    location_ = (dir_ / "server.db").string();
    return;
  }
  if (!AdminUrl()) throw std::runtime_error(Unavailable(kind));
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The process id separates test processes, the counter separates objects within one, and the
  // random part makes a clash with a leftover database unlikely. The name has only lower-case
  // letters, digits and underscores, so it can stand unquoted in SQL.
  name_ = "grammar_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
          std::to_string(rd() % 1000000);
  std::string error = Admin("CREATE DATABASE " + name_);
  if (!error.empty()) throw std::runtime_error("cannot create a PostgreSQL database: " + error);
  location_ = WithDatabase(AdminUrl(), name_);
}

void TestDatabase::DropConnections() {
  if (kind_ != DbKind::Postgres) return;
  std::string error = Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                            name_ + "'");
  if (!error.empty()) throw std::runtime_error("cannot end the connections: " + error);
  // The backends end a moment after they are told to.
  for (int i = 0; i < 500; ++i) {
    // Admin returns no rows, only error text, so the block raises an exception while a connection
    // remains. Any error means another try after 10 ms, for 500 tries or about 5 seconds of
    // sleeping.
    if (!Admin("DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_stat_activity WHERE datname = '" + name_ +
               "') THEN RAISE EXCEPTION 'busy'; END IF; END $$")
             .empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    return;
  }
  throw std::runtime_error("the connections did not end");
}

void TestDatabase::AllowConnections(bool allow) {
  if (kind_ != DbKind::Postgres) return;
  // This affects new connections only; call DropConnections as well to end those already open.
  std::string error = Admin("ALTER DATABASE " + name_ + " ALLOW_CONNECTIONS " + (allow ? "true" : "false"));
  if (!error.empty()) throw std::runtime_error("cannot change the database: " + error);
}

TestDatabase::~TestDatabase() {
  if (kind_ == DbKind::Sqlite) {
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  } else {
    // FORCE ends connections that are still open, which would otherwise make the drop fail.
    Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
}

}  // namespace testsupport
