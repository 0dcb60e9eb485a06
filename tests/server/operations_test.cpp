// The real grammar-server as a self-hoster runs it: stopping with transfers in flight, the
// log and the certificate taken again on SIGHUP, the version, configuration files, backups
// and databases of a newer server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "server/Crypto.h"
#include "server/Sql.h"
#include "tests/server/Harness.h"
#include "tests/support/TestServer.h"

using namespace servertest;
using nlohmann::json;
using testsupport::TestServer;
namespace fs = std::filesystem;

namespace {

// Waits (up to 10 s) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  // A thousand looks 10 ms apart make the ten seconds; the time `done` itself takes comes on top,
  // so a slow condition stretches the wait.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, so a condition that came true during the final sleep still counts.
  return done();
}

// A download read by hand: the request sent, then as much as the test asks for.
class Download {
 public:
  // The object owns the descriptor from here until its destructor. A negative one means there is
  // no connection, and the destructor then has nothing to close.
  Download(int port, const std::string& path) : fd_(Connect(port)) {
    // "Connection: close" has the server end the connection after its answer, and ReadToEnd
    // depends on that to return. MSG_NOSIGNAL turns a write to a closed connection into an error
    // instead of a SIGPIPE that would end the test program.
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~Download() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Reads until `bytes` have come or the server closed; false when it closed.
  bool Read(std::size_t bytes) {
    char buf[65536];
    // `bytes` is a total since the connection began, response head included, not an amount to add.
    // A second call with the same number returns true without reading. The last recv may overshoot
    // the total by up to one buffer less a byte.
    while (received_.size() < bytes) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is the server's orderly close and a negative result an error or reset; both mean
      // nothing more will come.
      if (n <= 0) return false;
      received_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // SIZE_MAX is never reached, so the loop ends only when the connection does.
  void ReadToEnd() { Read(SIZE_MAX); }
  std::string Body() const {
    auto end = received_.find("\r\n\r\n");
    // Empty while the blank line after the head has not come; the 4 skips the blank line's own
    // bytes.
    return end == std::string::npos ? "" : received_.substr(end + 4);
  }
  // With no blank line yet, find gives npos and substr returns all that came.
  std::string Head() const { return received_.substr(0, received_.find("\r\n\r\n")); }

 private:
  int fd_;
  std::string received_;
};

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  // The second term shifts the sequence every 251 bytes, so it does not simply repeat every 256:
  // byte 0 is 0, but byte 256 is 1792 + 1 = 1793, which masks to 1. A block sent twice, lost or
  // out of place therefore shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

const char* const kVersionBody = "act=check&platform=android&major=1&minor=0&revision=12&soft=grammar";

}  // namespace

TEST(Stopping, ADownloadInFlightCompletesOnSigtermAndNothingNewIsAccepted) {
  TempDir media;
  fs::create_directories(media.path() / "video");
  // 24 MiB is far more than the 256 KiB read below, so most of the transfer is still to come when
  // the signal arrives.
  const std::string video = Pattern(24 << 20);
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the server starts.
  std::ofstream(media.path() / "video" / "10000000000.mp4", std::ios::binary) << video;
  auto options = FixtureOptions();
  options.media = media.path();
  TestServer s(options);
  ASSERT_EQ(httplib::Client("127.0.0.1", s.port()).Post("/api/version.php", kVersionBody,
                                                         "application/x-www-form-urlencoded")->status,
            200);  // the database has been written to

  Download d(s.port(), "/video/grammar/point/10000000000.mp4");
  ASSERT_TRUE(d.Read(256 * 1024));  // in flight: the rest waits in the server
  s.Signal(SIGTERM);
  // The signal is handled in its own time, so the port is probed until it refuses. Each probe that
  // gets through is closed at once, so that it does not linger as a connection the server has to
  // finish.
  EXPECT_TRUE(Eventually([&] {
    int fd = Connect(s.port());
    if (fd >= 0) ::close(fd);
    return fd < 0;
  })) << "still accepting connections after SIGTERM";
  // Reading goes on only after new connections are refused, so the rest of the body has to be
  // delivered by a server already stopping.
  d.ReadToEnd();
  EXPECT_NE(d.Head().find("Content-Length: " + std::to_string(video.size())), std::string::npos) << d.Head();
  EXPECT_EQ(d.Body().size(), video.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 24 MiB binary strings.
  EXPECT_TRUE(d.Body() == video);
  // The exit has to come before the file checks: SQLite removes its write-ahead files when the
  // last connection to the database closes.
  EXPECT_EQ(s.Wait(), 0);
  // The database is whole in its one file: nothing is left in a write-ahead log.
  EXPECT_FALSE(fs::exists(s.db().string() + "-wal"));
  EXPECT_FALSE(fs::exists(s.db().string() + "-shm"));
  EXPECT_NE(s.Log().find("grammar-server: stopping"), std::string::npos) << s.Log();
  EXPECT_NE(s.Log().find("grammar-server: stopped"), std::string::npos) << s.Log();
}

// A client that stops reading does not keep the server from stopping: its transfer is cut
// once the stop's time is up.
TEST(Stopping, AStalledTransferIsCutWhenTheStopTimeIsUp) {
  TempDir media;
  fs::create_directories(media.path() / "video");
  std::ofstream(media.path() / "video" / "10000000000.mp4", std::ios::binary) << Pattern(24 << 20);
  auto options = FixtureOptions();
  options.media = media.path();
  options.extraArgs = {"--stop-timeout", "1"};
  TestServer s(options);
  Download d(s.port(), "/video/grammar/point/10000000000.mp4");
  ASSERT_TRUE(d.Read(64 * 1024));
  s.Signal(SIGTERM);
  // The client holds its connection open and reads nothing here, so the transfer cannot finish by
  // itself before the server exits.
  EXPECT_EQ(s.Wait(), 0);
  // Bytes already in the socket buffers still arrive before the close is seen, so the size below
  // is only bounded, not exact.
  EXPECT_FALSE(d.Read(SIZE_MAX));
  EXPECT_LT(d.Body().size(), std::size_t{24} << 20);
}

TEST(Reloading, SighupOpensTheLogAgainAndALargeLogMovesAside) {
  TempDir dir;
  const fs::path log = dir.path() / "access.log";
  auto options = FixtureOptions();
  options.extraArgs = {"--log", log.string(), "--log-max-size", "4K"};
  TestServer s(options);
  httplib::Client client("127.0.0.1", s.port());
  auto version = [&] { return client.Post("/api/version.php", kVersionBody, "application/x-www-form-urlencoded"); };
  ASSERT_TRUE(version());
  ASSERT_TRUE(Eventually([&] { return ReadText(log).find("POST /api/version.php") != std::string::npos; }));

  // As a rotation tool does it: the file moved, then the server told.
  const fs::path moved = dir.path() / "access.log.old";
  // A rename leaves the server's open descriptor on the same file, which is why the next request
  // still lands under the new name.
  fs::rename(log, moved);
  ASSERT_TRUE(version());  // still written where the file went
  ASSERT_TRUE(Eventually([&] {
    std::string old = ReadText(moved);
    // One line for each request: the one before the move and the one after it.
    return std::count(old.begin(), old.end(), '\n') == 2;
  })) << ReadText(moved);
  s.Signal(SIGHUP);
  // Waiting for this line proves the signal was handled; a request sent earlier could still be
  // logged to the moved file.
  ASSERT_TRUE(Eventually([&] { return ReadText(log).find("log opened again") != std::string::npos; }))
      << s.Log();
  ASSERT_TRUE(version());
  ASSERT_TRUE(Eventually([&] { return ReadText(log).find("POST /api/version.php") != std::string::npos; }));
  // Still two lines, so the third request went to the new file alone.
  std::string old = ReadText(moved);
  EXPECT_EQ(std::count(old.begin(), old.end(), '\n'), 2) << old;

  // Past its size the log becomes access.log.1 and starts again.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(version());
  ASSERT_TRUE(Eventually([&] { return fs::exists(dir.path() / "access.log.1"); }));
  // Both files stay within 4K (4096 bytes), so the log has to move aside before a line would take
  // it past the limit, not after.
  EXPECT_LE(fs::file_size(log), 4096u);
  EXPECT_LE(fs::file_size(dir.path() / "access.log.1"), 4096u);
  EXPECT_EQ(s.Stop(), 0);
}

TEST(Reloading, SighupTakesANewCertificateWithoutDroppingConnections) {
  TempDir dir;
  // Each call makes a separate set with its own ca.pem, so a client that trusts one set refuses a
  // server showing the other. ASSERT_EQ needs a function returning void, and a failure leaves only
  // this lambda.
  auto makeCerts = [&](const std::string& name) {
    std::string cmd = "bash " + std::string(GRAMMAR_SOURCE_DIR) + "/scripts/make-certs " +
                      (dir.path() / name).string() + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  };
  makeCerts("first");
  makeCerts("second");
  fs::create_directories(dir.path() / "live");
  // Certificate and key are named separately so that a pair that does not match can be installed
  // too. The copies overwrite the same two paths, since the server was given those at its start.
  auto install = [&](const std::string& cert, const std::string& key) {
    fs::copy_file(dir.path() / cert / "server.pem", dir.path() / "live" / "server.pem",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(dir.path() / key / "server.key", dir.path() / "live" / "server.key",
                  fs::copy_options::overwrite_existing);
  };
  install("first", "first");
  auto options = FixtureOptions();
  options.tlsCert = (dir.path() / "live" / "server.pem").string();
  options.tlsKey = (dir.path() / "live" / "server.key").string();
  TestServer s(options);
  auto client = [&](const std::string& ca) {
    auto c = std::make_unique<httplib::SSLClient>("localhost", s.port());
    c->set_ca_cert_path((dir.path() / ca / "ca.pem").c_str());
    c->enable_server_certificate_verification(true);
    // Needed for `open` below: its second request must reuse the first connection, as a new
    // handshake would meet the new certificate.
    c->set_keep_alive(true);
    return c;
  };
  auto ok = [](httplib::SSLClient& c) {
    // A refused handshake gives an empty result rather than a status, so the result is tested
    // before it is used.
    auto res = c.Post("/api/version.php", kVersionBody, "application/x-www-form-urlencoded");
    return res && res->status == 200;
  };
  auto open = client("first");
  ASSERT_TRUE(ok(*open));

  install("second", "second");
  s.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return s.Log().find("TLS certificate reloaded") != std::string::npos; })) << s.Log();
  // The connection opened before goes on with the first certificate: a new one would not be
  // trusted by this client.
  EXPECT_TRUE(ok(*open));
  // client() builds a new object each time, so these two calls make new handshakes and show which
  // certificate is served now.
  EXPECT_TRUE(ok(*client("second")));
  EXPECT_FALSE(ok(*client("first")));

  // A key that does not fit is refused, and the certificate in use stays.
  install("first", "second");
  s.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return s.Log().find("does not belong to the certificate") != std::string::npos; }))
      << s.Log();
  // A new connection again, so this shows the refused pair replaced nothing.
  EXPECT_TRUE(ok(*client("second")));
  EXPECT_EQ(s.Stop(), 0);
}

TEST(Operating, VersionAndConfigurationFiles) {
  std::string out;
  EXPECT_EQ(TestServer::RunVerb({"--version"}, &out), 0);
  // back() is taken as the newest schema version, so the steps have to stay in ascending order.
  EXPECT_EQ(out, std::string("grammar-server ") + GRAMMAR_VERSION + " (database schema " +
                     std::to_string(server::sql::SchemaSteps().back().version) + ")\n");

  TempDir dir;
  const fs::path conf = dir.path() / "grammar.conf";
  // The lines cover the accepted forms: with and without "=", with leading dashes, a quoted value,
  // a blank line and spaces around an entry. `book` stands twice and adds up instead of the last
  // one winning, so the new user below has two books.
  std::ofstream(conf) << "# one file for every verb\n"
                      << "db = " << (dir.path() / "server.db").string() << "\n"
                      << "--min-version=\"9.0.0\"\n"
                      << "listen 127.0.0.1:1\n"
                      << "book = 10001\n\n"
                      << "  book = 20001:2031-01-31  \n";
  // The file also holds options meant for serving, such as `listen`; the verb has to succeed all
  // the same.
  EXPECT_EQ(TestServer::RunVerb({"user", "add", "--config", conf.string(), "conf_user", "Secret123"}, &out), 0) << out;
  auto storage = server::OpenStorage((dir.path() / "server.db").string());
  auto user = storage->FindUserByName("conf_user");
  ASSERT_TRUE(user);
  EXPECT_EQ(storage->UserBooks(user->id).size(), 2u);
  // Closes this process's hold on the database before the server opens the same file.
  storage.reset();

  // The command line wins over the file.
  auto options = FixtureOptions();
  options.db = (dir.path() / "server.db").string();
  options.extraArgs = {"--config=" + conf.string()};
  TestServer s(options);
  EXPECT_NE(s.port(), 1);
  json v = json::parse(httplib::Client("127.0.0.1", s.port())
                           .Post("/api/version.php", kVersionBody, "application/x-www-form-urlencoded")
                           ->body);
  // The request names version 1.0.12, below the file's minimum of 9.0.0, so the answer asks for an
  // update.
  EXPECT_EQ(v["update"], 1);  // from the file

  std::ofstream(dir.path() / "bad.conf") << "db = x\nbogus = 1\n";
  EXPECT_EQ(TestServer::RunVerb({"outbox", "--config", (dir.path() / "bad.conf").string()}, &out), 2);
  EXPECT_NE(out.find("bad.conf:2: unknown option bogus"), std::string::npos) << out;
  EXPECT_EQ(TestServer::RunVerb({"outbox", "--config", (dir.path() / "none.conf").string()}, &out), 2);
  EXPECT_NE(out.find("cannot read the configuration file"), std::string::npos) << out;
}

// The configuration shipped beside the service unit holds only options its verbs take.
TEST(Operating, TheExampleConfigurationIsOneEveryVerbReads) {
  const std::string conf = std::string(GRAMMAR_SOURCE_DIR) + "/dist/grammar-server.conf";
  for (const char* verb : {"serve", "backup", "outbox", "user"}) {
    std::string out;
    // With --help even `serve` returns instead of running on.
    EXPECT_EQ(TestServer::RunVerb({verb, "--config", conf, "--help"}, &out), 0) << verb << ": " << out;
  }
  std::string unit = ReadText(std::string(GRAMMAR_SOURCE_DIR) + "/dist/grammar-server.service");
  EXPECT_NE(unit.find("ExecStart=/usr/bin/grammar-server serve --config /etc/quorlix-grammar/server.conf\n"),
            std::string::npos);
}

namespace {

// Every row of every table, in a fixed order, as text.
std::string Dump(const fs::path& db) {
  sqlite3* c = nullptr;
  sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
  std::vector<std::string> tables;
  // Called by sqlite3_exec once for each row. It captures nothing, so it converts to the plain
  // function pointer SQLite takes, and the target vector comes through the void pointer. Returning
  // anything but 0 would stop the query.
  auto collect = [](void* out, int n, char** values, char**) {
    auto* rows = static_cast<std::vector<std::string>*>(out);
    std::string row;
    for (int i = 0; i < n; ++i) row += std::string(values[i] ? values[i] : "NULL") + "|";
    rows->push_back(row);
    return 0;
  };
  sqlite3_exec(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", collect, &tables, nullptr);
  std::string out;
  for (std::string t : tables) {
    // collect puts "|" after each value, so a table name arrives with one at its end.
    t.pop_back();
    std::vector<std::string> rows;
    // Sorting by position lets one statement serve every table, but it needs at least three
    // columns in each. The fixed order is what makes two dumps comparable as text.
    sqlite3_exec(c, ("SELECT * FROM " + t + " ORDER BY 1, 2, 3").c_str(), collect, &rows, nullptr);
    out += "[" + t + "]\n";
    for (const auto& r : rows) out += r + "\n";
  }
  int version = 0;
  // The schema version is kept in the database header, not in a table, so the rows above would not
  // show a difference in it.
  sqlite3_exec(
      c, "PRAGMA user_version",
      [](void* v, int, char** values, char**) {
        *static_cast<int*>(v) = std::atoi(values[0]);
        return 0;
      },
      &version, nullptr);
  sqlite3_close(c);
  return out + "version " + std::to_string(version) + "\n";
}

}  // namespace

TEST(Operating, ABackupTakenWhileServingRestoresToAnEqualDatabase) {
  TempDir dir;
  auto s = std::make_unique<TestServer>(FixtureOptions());
  testsupport::UserOptions account;
  account.phone = "13800000009";
  account.books = {"10001"};
  long id = s->AddUser("backed_up", "Secret123", account);
  testsupport::RecordOptions record;
  record.right = 3;
  record.status = "30001001,3,0,0;";
  s->SetRecord("backed_up", 3000101, 4, record);
  httplib::Client client("127.0.0.1", s->port());
  // Queues a code message, so the outbox has a row for the backup to carry.
  client.Post("/api/userreg.php", "act=forget&username=backed_up", "application/x-www-form-urlencoded");
  const fs::path backup = dir.path() / "copy.db";
  // Taken while the server runs; no request is made between here and the backup, so the two must
  // be equal.
  std::string out, atBackup = Dump(s->db());
  ASSERT_EQ(TestServer::RunVerb({"backup", "--db", s->db().string(), backup.string()}, &out), 0) << out;
  EXPECT_EQ(Dump(backup), atBackup);
  // Exactly mode 0600: the copy holds the accounts' phone numbers and password digests, so no
  // other user may read it.
  EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Saves while the next backup runs: it is a whole database of one moment.
  json check = json::parse(client.Post("/grammar/userinfo.php", "act=check&name=backed_up",
                                       "application/x-www-form-urlencoded")->body);
  // The digest depends on the account's salt, which the name check returns. The same string signs
  // in to the restored server later, because the salt is restored with the account.
  std::string auth = "id=" + std::to_string(id) + "&pwd=" +
                     server::PasswordDigest("Secret123", check["salt"].get<std::string>());
  // Atomic because this thread clears it while the saving thread reads it.
  std::atomic<bool> saving{true};
  std::thread saves([&] {
    httplib::Client c("127.0.0.1", s->port());
    // Ends when the backup is done, or after 98 saves. The lessons cycle through 3000102, 3000103
    // and 3000104 and leave the record of 3000101 alone.
    for (int n = 0; saving && n < 98; ++n)
      c.Post("/grammar/userstudy.php",
             "act=save&" + auth + "&book_id=30001&lesson_id=" + std::to_string(3000102 + n % 3) +
                 "&box_id=3&study_loop=0&question_status=&right=1&wrong=0&overtime=0&valid_sec=5"
                 "&wrong_today=0&right_today=1&click_today=1&outtime_today=0",
             "application/x-www-form-urlencoded");
  });
  const fs::path during = dir.path() / "during.db";
  EXPECT_EQ(TestServer::RunVerb({"backup", "--db", s->db().string(), during.string()}, &out), 0) << out;
  saving = false;
  // The thread uses `s`, `auth` and `saving` by reference, so it must end before the server is
  // stopped.
  saves.join();
  // How many saves got in is a matter of timing, so only the opening is checked, not the rows.
  EXPECT_NO_THROW(server::OpenStorage(during.string()));

  EXPECT_EQ(s->Stop(), 0);

  // Restored in the place of the database, it serves what it held.
  auto options = FixtureOptions();
  options.db = (dir.path() / "restored.db").string();
  fs::copy_file(backup, options.db);
  TestServer restored(options);
  httplib::Client c("127.0.0.1", restored.port());
  json login = json::parse(c.Post("/grammar/userinfo.php",
                                  "act=login&" + auth + "&major_ver=1&minor_ver=0&revision_ver=12&client_type=2",
                                  "application/x-www-form-urlencoded")
                               ->body);
  ASSERT_EQ(login["error"], 0) << login;
  json load = json::parse(
      c.Post("/grammar/userstudy.php", "act=load&" + auth + "&book=30001", "application/x-www-form-urlencoded")->body);
  // One lesson only: the restored copy is the first backup, made before the saving thread began.
  ASSERT_EQ(load["lesson_list"].size(), 1u) << load;
  EXPECT_EQ(load["lesson_list"][0]["question_status"], "30001001,3,0,0;");
  EXPECT_EQ(restored.Outbox().size(), 1u);

  EXPECT_EQ(TestServer::RunVerb({"backup", "--db", (dir.path() / "missing.db").string(), backup.string()}, &out), 1);
  EXPECT_NE(out.find("cannot open the database"), std::string::npos) << out;
  // A mistyped path must not leave a new, empty database behind.
  EXPECT_FALSE(fs::exists(dir.path() / "missing.db"));
  EXPECT_EQ(TestServer::RunVerb({"backup", "--db", "postgresql://localhost/x", backup.string()}, &out), 2);
  EXPECT_NE(out.find("pg_dump"), std::string::npos) << out;
}

TEST(Operating, ADatabaseOfANewerServerIsRefusedSayingSo) {
  TempDir dir;
  const fs::path db = dir.path() / "newer.db";
  // Running any verb that opens the database is enough to create it, and `outbox` then ends by
  // itself.
  ASSERT_EQ(TestServer::RunVerb({"outbox", "--db", db.string()}), 0);  // made at the current version
  sqlite3* c = nullptr;
  sqlite3_open(db.c_str(), &c);
  int newer = server::sql::SchemaSteps().back().version + 1;
  // Only the version number changes and the tables stay as they were, so the refusal can come from
  // nothing else.
  sqlite3_exec(c, ("PRAGMA user_version=" + std::to_string(newer)).c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(c);
  std::string out;
  EXPECT_EQ(TestServer::RunVerb({"serve", "--db", db.string(), "--listen", "127.0.0.1:0", "--content",
                                 kFixture.string()},
                                &out),
            1);
  EXPECT_NE(out.find("has schema version " + std::to_string(newer) + ", newer than this grammar-server knows"),
            std::string::npos)
      << out;
  // The refusal has to come before the port is opened, so no client ever reaches a server on such
  // a database.
  EXPECT_EQ(out.find("listening"), std::string::npos);
}
