// The real grammar-server program, started by TestServer, over loopback HTTP(S).
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/common/Codec.h"
#include "server/Crypto.h"
#include "tests/server/Harness.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestServer.h"

using namespace servertest;
using nlohmann::json;
using testsupport::TestServer;
namespace fs = std::filesystem;

namespace {

// Runs the grammar-server program and talks to it as a client would, judging it by its JSON
// replies, served files, exit codes and log. A typical test fills in its options, starts a
// TestServer on them and adds an account. It then signs in by two requests: act=check gives the
// account's id and salt, and the digest made from password and salt goes as pwd with each request
// that needs the account. RunVerb runs the command-line verbs, some of them on the database a
// running server has open. Post carries the plain HTTP form requests and returns null JSON when no
// answer came, so the caller's check on a field then fails.
json Post(const TestServer& s, const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", s.port());
  auto res = client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
  if (!res) return nullptr;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // Parsing with exceptions off turns a malformed body into a discarded value instead of throwing
  // here.
  return json::parse(res->body, nullptr, false);
}

// One request body shared by the version checks, so two replies taken at different moments differ
// only by what the server changed in between.
const char* const kVersionBody =
    "act=check&platform=android&major=1&minor=0&revision=12&soft=grammar";

}  // namespace

// The test walks through sign-in, study records and a password reset while it gathers the secrets
// that came up on the way. Only at the end, with the server stopped, does it search the log for
// them.
TEST(Program, SignsInAndKeepsSecretsOutOfTheLog) {
  TestServer s(FixtureOptions());
  long id = s.AddUser("lucy", "Pa55wordZ",
                      {.phone = "13600000009", .books = {"10001:2030-06-30"}, .logLevel = 3,
                       .nickname = "露西"});
  json v = Post(s, "/api/version.php", kVersionBody);
  ASSERT_EQ(v["error"], 0) << v;
  EXPECT_EQ(v["server"], s.url() + "grammar/");
  // The check needs only the name. It must come before the login because the salt it returns goes
  // into the digest.
  json check = Post(s, "/grammar/userinfo.php", "act=check&name=lucy");
  ASSERT_EQ(check["id"], id);
  std::string digest = server::PasswordDigest("Pa55wordZ", check["salt"].get<std::string>());
  std::string auth = "id=" + std::to_string(id) + "&pwd=" + digest;
  json login = Post(s, "/grammar/userinfo.php",
                    "act=login&" + auth + "&major_ver=1&minor_ver=0&revision_ver=12&client_type=2");
  ASSERT_EQ(login["error"], 0) << login;
  // The account was granted 10001 alone, yet 30001 is listed too: the list holds more than the
  // granted rights.
  EXPECT_EQ(login["book_list"], json::array({10001, 30001}));
  EXPECT_EQ(login["user_log_level"], 3);
  EXPECT_EQ(login["nickname"], "露西");

  // The record is put in by TestServer, not by a save request, so its box and time are known
  // exactly and must come back unchanged from act=load.
  s.SetRecord("lucy", 3000102, 4, {.right = 3, .status = "30001003,3,0,0;", .time = "2026-01-02 03:04:05"});
  json load = Post(s, "/grammar/userstudy.php", "act=load&" + auth + "&book=30001");
  ASSERT_EQ(load["lesson_list"].size(), 1u) << load;
  EXPECT_EQ(load["lesson_list"][0]["box_id"], 4);
  EXPECT_EQ(load["lesson_list"][0]["study_time"], "2026-01-02 03:04:05");

  // Password reset takes two requests: act=forget issues a code for the account's phone, and
  // act=forget_reset sends that code with the new password. LatestCode looks the code up by the
  // phone given to AddUser.
  json sent = Post(s, "/api/userreg.php", "act=forget&username=lucy&vcode=424242&from=x");
  ASSERT_EQ(sent["send_ret"], 1) << sent;
  std::string code = s.LatestCode("13600000009");
  ASSERT_EQ(code.size(), 6u);
  json reset = Post(s, "/api/userreg.php", "act=forget_reset&username=lucy&pwd=N3wPassword&vcode=" + code);
  EXPECT_EQ(reset["error"], 0) << reset;
  // The credentials in auth were made from the old password, so after the reset they are answered
  // with -4.
  EXPECT_EQ(Post(s, "/grammar/userinfo.php", "act=logout&" + auth)["error"], -4);

  // The server is stopped before the log is read, so that nothing more can be written to it, and
  // an orderly stop must exit with 0.
  EXPECT_EQ(s.Stop(), 0);
  std::string log = s.Log();
  // This shows that requests do reach the log. Without it, an empty log would pass the search for
  // secrets below.
  EXPECT_NE(log.find("POST /grammar/userinfo.php act=login 200"), std::string::npos) << log;
  // Beside the two passwords, the digest counts as a secret because it is what signs a request in,
  // and the code because it allows a reset.
  for (const std::string& secret : {std::string("Pa55wordZ"), std::string("N3wPassword"), digest, code})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
}

// The grants run as separate commands on the database file while the server is up, and the login
// that follows must already show the new date.
TEST(Program, GrantsBooksToAnExistingAccount) {
  TestServer s(FixtureOptions());
  long id = s.AddUser("wang", "Grant2024x", {.books = {"10001:2026-01-31"}});
  std::string db = s.db().string();
  EXPECT_EQ(TestServer::RunVerb({"user", "grant", "--db", db, "wang", "--book", "10001:2031-05-01"}), 0);
  // Exit code 1 stands for a well-formed command that cannot be carried out, here because the user
  // is unknown. The next line leaves out --book and gets 2, a wrong use of the command.
  EXPECT_EQ(TestServer::RunVerb({"user", "grant", "--db", db, "nobody", "--book", "10001"}), 1);
  EXPECT_EQ(TestServer::RunVerb({"user", "grant", "--db", db, "wang"}), 2);

  json check = Post(s, "/grammar/userinfo.php", "act=check&name=wang");
  std::string digest = server::PasswordDigest("Grant2024x", check["salt"].get<std::string>());
  json login = Post(s, "/grammar/userinfo.php", "act=login&id=" + std::to_string(id) + "&pwd=" + digest +
                                                    "&major_ver=1&minor_ver=0&revision_ver=12&client_type=2");
  ASSERT_EQ(login["error"], 0) << login;
  EXPECT_EQ(login["book_list"], json::array({10001, 30001}));
  // One entry for 10001 shows that the grant replaced the date of 2026-01-31 and did not add a
  // second right to the same book.
  ASSERT_EQ(login["per_list"].size(), 1u) << login;
  EXPECT_EQ(login["per_list"][0]["book"], 10001);
  EXPECT_EQ(login["per_list"][0]["date"].get<std::string>().substr(0, 10), "2031-05-01");
}

TEST(Program, TouchedDataFileMovesItsTime) {
  TestServer s(FixtureOptions());
  json before = Post(s, "/api/version.php", kVersionBody);
  s.TouchDataFile("g_point.dat");
  json after = Post(s, "/api/version.php", kVersionBody);
  // Touching one file raises that file's time alone. The next check holds the time of another file
  // still.
  EXPECT_GT(after["point_time"], before["point_time"]);
  EXPECT_EQ(after["question_time"], before["question_time"]);
  EXPECT_NE(TestServer::RunVerb({"data", "touch", "--db", s.db().string(), "g_nothing.dat"}), 0);

  httplib::Client client("127.0.0.1", s.port());
  auto res = client.Get("/api/grammar/g_lesson.dat");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Data files are served encoded, so the body has to be decoded before its text can be compared.
  // The first line then starts with a lesson number and a hash sign.
  auto text = common::DecodeDataFile(res->body);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 8), "1000101#");
  EXPECT_EQ(client.Get("/api/grammar/g_other.dat")->status, 404);
}

TEST(Program, ServesVideosWithRangesAndTheWelcomeImage) {
  TempDir media;
  fs::create_directories(media.path() / "video");
  std::string bytes;
  // The content repeats every 251 bytes, so a slice from a slightly wrong offset does not match.
  // Byte 1000, where the range below starts, is 1000 % 251 = 247.
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i % 251));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server starts.
  std::ofstream(media.path() / "video" / "10000000000.mp4", std::ios::binary) << bytes;
  std::ofstream(media.path() / "welcome.png", std::ios::binary) << "\x89PNG";
  auto options = FixtureOptions();
  options.media = media.path();
  TestServer s(options);
  httplib::Client client("127.0.0.1", s.port());

  auto whole = client.Get("/video/grammar/point/10000000000.mp4");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, bytes);
  EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");
  // Both ends of a byte range are included, so 1000-1099 asks for 100 bytes. The answer is 206,
  // and its Content-Range names the full size of 5000.
  auto part = client.Get("/video/grammar/point/10000000000.mp4", {{"Range", "bytes=1000-1099"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, bytes.substr(1000, 100));
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 1000-1099/5000");

  EXPECT_EQ(client.Get("/video/grammar/point/10102010000.mp4")->status, 404);  // not generated
  EXPECT_EQ(client.Get("/video/grammar/point/12345678901.mp4")->status, 404);  // not a catalogue name
  // The encoded slashes try to climb out of the video directory by way of the name; the answer is
  // the same 404 as for an unknown video.
  EXPECT_EQ(client.Get("/video/grammar/point/..%2f..%2fwelcome.png")->status, 404);
  auto welcome = client.Get("/static/welcome.png");
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->status, 200);
  EXPECT_EQ(welcome->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(s.Stop(), 0);
}

// A throwaway authority and a server certificate are made by script for this test alone. One
// client that knows the authority must get through, and one that does not must be refused by the
// same server.
TEST(Program, SpeaksHttpsWithTheLocalAuthority) {
  TempDir certs;
  std::string cmd = "bash " + std::string(GRAMMAR_SOURCE_DIR) + "/scripts/make-certs " +
                    certs.path().string() + " >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto options = FixtureOptions();
  options.tlsCert = (certs.path() / "server.pem").string();
  options.tlsKey = (certs.path() / "server.key").string();
  TestServer s(options);
  EXPECT_EQ(s.url().substr(0, 8), "https://");

  // With verification on, the host name is checked against the certificate as well, so this client
  // connects to localhost and not to 127.0.0.1.
  httplib::SSLClient trusted("localhost", s.port());
  trusted.set_ca_cert_path((certs.path() / "ca.pem").c_str());
  trusted.enable_server_certificate_verification(true);
  auto res = trusted.Post("/api/version.php", kVersionBody, "application/x-www-form-urlencoded");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(json::parse(res->body)["server"], s.url() + "grammar/");

  httplib::SSLClient untrusted("localhost", s.port());
  untrusted.enable_server_certificate_verification(true);
  // No authority can be loaded from this path, so the server's certificate cannot be verified and
  // no HTTP answer results. This also shows that the success above depended on ca.pem.
  untrusted.set_ca_cert_path("/nonexistent.pem");
  EXPECT_FALSE(untrusted.Post("/api/version.php", kVersionBody, "application/x-www-form-urlencoded"));
}

TEST(Program, RefusesABrokenCourseAndExplainsVerbs) {
  TempDir dir;
  // The fixture is copied first because the test damages the course, and other tests use the same
  // fixture.
  fs::copy(kFixture, dir.path() / "course", fs::copy_options::recursive);
  {
    // Two mistakes go into one question: a point that does not exist and a fill-in text without a
    // span. The enclosing block closes the file, and so writes it out, before the server reads it.
    std::ofstream(dir.path() / "course" / "books" / "30001.txt", std::ios::app) << "\nq 30001004 fill\ncontent no span\npoints 99999 0\n";
  }
  std::string out;
  EXPECT_EQ(TestServer::RunVerb({"serve", "--db", (dir.path() / "db").string(), "--listen",
                                 "127.0.0.1:0", "--content", (dir.path() / "course").string()},
                                &out),
            1);
  // The message gives the file and the line of the mistake. The points line is the last of the
  // appended text, two lines below the one that opens the question.
  EXPECT_NE(out.find("30001.txt:41: unknown point 99999 0"), std::string::npos) << out;
  // The second mistake is reported in the same run, so checking does not end at the first one.
  EXPECT_NE(out.find("question 30001004: a fill-in question needs at least one [span]"),
            std::string::npos)
      << out;
  // The course is refused before a database is created, so a failed start leaves no file behind.
  EXPECT_FALSE(fs::exists(dir.path() / "db"));

  for (const char* verb : {"serve", "user", "record", "data", "outbox", "reports", "course", "synth", "videos"}) {
    EXPECT_EQ(TestServer::RunVerb({verb, "--help"}, &out), 0) << verb;
    EXPECT_NE(out.find(std::string("grammar-server ") + verb), std::string::npos) << out;
  }
  EXPECT_EQ(TestServer::RunVerb({"user", "add", "--db", (dir.path() / "db2").string(), "x"}, &out), 2);
  EXPECT_EQ(TestServer::RunVerb({"videos"}, &out), 0);
  // The count is exact, so a line more or less in what this verb prints fails here.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 101);
}

TEST(Program, ServesTheSampleCourseAndGeneratedMedia) {
  TempDir media;
  // Media is generated for this one video name, which is the one asked for below.
  TestServer::MakeMedia(media.path(), {"00000000000"});
  testsupport::ServerOptions options;
  options.media = media.path();
  TestServer s(options);  // the real content/ course
  httplib::Client client("127.0.0.1", s.port());
  for (const char* name : {"g_book.dat", "g_lesson.dat", "g_question.dat", "g_point.dat", "g_qpoint.dat"}) {
    auto res = client.Get((std::string("/api/grammar/") + name).c_str());
    ASSERT_TRUE(res);
    auto text = common::DecodeDataFile(res->body);
    ASSERT_TRUE(text) << name;
    EXPECT_GT(common::SplitLines(*text).size(), 2u) << name;
  }
  auto book = common::DecodeDataFile(client.Get("/api/grammar/g_book.dat")->body);
  EXPECT_NE(book->find("30001#"), std::string::npos);
  // An MP4 file opens with a four-byte box size followed by the box type, so bytes 4 to 7 of a
  // real file read "ftyp".
  auto video = client.Get("/video/grammar/point/00000000000.mp4", {{"Range", "bytes=4-7"}});
  ASSERT_TRUE(video);
  EXPECT_EQ(video->status, 206);
  EXPECT_EQ(video->body, "ftyp");
  // A PNG file starts with the byte 0x89 and then the letters PNG, hence the three characters from
  // position 1.
  EXPECT_EQ(client.Get("/static/welcome.png")->body.substr(1, 3), "PNG");
}

namespace {

// Carries nothing but the engine to run on; the test makes its own database, since it needs to
// hand its location to two successive users.
class ProgramOnEngine : public ::testing::TestWithParam<testsupport::DbKind> {};

}  // namespace

// Saves keep arriving while the server process is killed outright: every save it answered
// is there when a new process opens the database.
TEST_P(ProgramOnEngine, NoAnsweredSaveIsLostToAKill) {
  if (auto why = testsupport::TestDatabase::Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  testsupport::TestDatabase db(GetParam());
  TempDir course;
  // The sizes must agree with the arithmetic in the threads below, which spreads 297 lessons over
  // three books, 99 to each.
  server::WriteSyntheticCourse(course.path(), 3, 297, 297);
  testsupport::ServerOptions options;
  options.content = course.path();
  options.db = db.location();
  auto s = std::make_unique<TestServer>(options);
  testsupport::UserOptions rights;
  rights.books = {"10001", "10002", "10003"};
  long id = s->AddUser("kim_01", "Secret123", rights);
  json check = Post(*s, "/grammar/userinfo.php", "act=check&name=kim_01");
  std::string auth = "id=" + std::to_string(id) + "&pwd=" +
                     server::PasswordDigest("Secret123", check["salt"].get<std::string>());
  ASSERT_EQ(Post(*s, "/grammar/userinfo.php",
                 "act=login&" + auth + "&major_ver=1&minor_ver=0&revision_ver=12&client_type=2")["error"],
            0);

  constexpr int kThreads = 6;
  std::mutex mutex;
  // Holds the lessons whose save was confirmed to a client. The mutex guards it while the threads
  // run.
  std::set<int> answered;
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  // The port is copied out so that the threads never touch the TestServer object, which the main
  // thread kills while they are still sending.
  int port = s->port();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(2, 0);
      client.set_read_timeout(5, 0);
      // The atomic counter gives each number to one thread, so no lesson is sent twice and a
      // lesson number identifies one save.
      for (int n = next++; n < 297; n = next++) {
        // For n = 100 the book is 10001 + 1 = 10002 and the lesson 1000200 + 1 + 1 = 1000202. The
        // last, n = 296, gives lesson 1000399.
        int book = 10001 + n / 99, lesson = book * 100 + 1 + n % 99;
        std::string body = "act=save&" + auth + "&book_id=" + std::to_string(book) +
                           "&lesson_id=" + std::to_string(lesson) +
                           "&box_id=3&study_loop=0&question_status=&right=1&wrong=0&overtime=0"
                           "&valid_sec=5&wrong_today=0&right_today=1&click_today=1&outtime_today=0";
        auto res = client.Post("/grammar/userstudy.php", body, "application/x-www-form-urlencoded");
        // A save without an answer is not recorded as answered. It may or may not have been
        // stored, and the test accepts both.
        if (!res) return;  // the server is gone
        auto reply = json::parse(res->body, nullptr, false);
        // Only a reply that confirms the save counts. The object test comes first because a
        // cut-off body is parsed to a discarded value, which cannot be indexed.
        if (reply.is_object() && reply["error"] == 0 && reply["save_status"] == 1) {
          std::lock_guard lock(mutex);
          answered.insert(lesson);
        }
      }
    });
  }
  while (true) {
    {
      std::lock_guard lock(mutex);
      // Waiting for 60 confirmed saves ensures that there is something to lose, while leaving most
      // of the 297 to be under way or unsent at the kill.
      if (answered.size() >= 60) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s->Kill();
  // Once the threads are joined nothing else touches the set, so it is read without the lock from
  // here on.
  for (auto& th : threads) th.join();
  // If every save had been answered, the kill would have interrupted nothing and the test would
  // prove nothing.
  ASSERT_LT(answered.size(), 297u) << "every save was answered before the kill";

  auto storage = server::OpenStorage(db.location());
  std::set<int> stored;
  for (const auto& r : storage->Records(id, std::nullopt)) stored.insert(r.lessonId);
  // The check goes one way only: a lesson may be stored without being in answered, when the kill
  // fell between the save and its reply.
  for (int lesson : answered) EXPECT_TRUE(stored.count(lesson)) << "answered save of " << lesson << " lost";
  // Each save adds one click, so the total is at least the number answered. It can be higher by
  // saves that were stored but never confirmed.
  EXPECT_GE(storage->FindUserById(id)->totals.clickTimes, static_cast<std::int64_t>(answered.size()));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgramOnEngine,
                         ::testing::Values(testsupport::DbKind::Sqlite, testsupport::DbKind::Postgres),
                         [](const auto& info) { return std::string(testsupport::DbKindName(info.param)); });
