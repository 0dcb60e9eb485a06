// The protocol endpoints over loopback HTTP, against an in-process server whose clock the
// tests move.
#include <gtest/gtest.h>

#include <zlib.h>

#include <future>

#include "core/common/Codec.h"
#include "tests/server/Harness.h"
#include "tests/support/TestDatabase.h"

using namespace servertest;
using nlohmann::json;

namespace {

// Posts forms over loopback HTTP to an in-process server and checks the JSON replies, then often
// the stored state behind them. Most tests have a server and database of their own; the ones about
// several processes put two servers on one database. The clock starts at 2026-05-03 03:00:00 and
// moves only when a test advances it, so times, expiry and streaks can be compared exactly. The
// helpers build valid forms, which the refusal tests spoil one field at a time. Error 0 is
// success, -2 a bad parameter and -4 a failed sign-in.
const std::string kVersion = "/api/version.php";
const std::string kInfo = "/grammar/userinfo.php";
const std::string kStudy = "/grammar/userstudy.php";
const std::string kConfig = "/grammar/userconfig.php";
const std::string kReg = "/api/userreg.php";

// The order of the fields matters to the tests: one of them raises the minor version by its index,
// 3.
Fields VersionFields() {
  return {{"act", "check"}, {"platform", "android"}, {"major", "1"},
          {"minor", "0"},   {"revision", "12"},      {"soft", "grammar"}};
}

// The book number is the lesson number without its last two digits: 3000101 / 100 is 30001. The
// counters agree with the status text, whose entries hold a question and three counts: 2,1,0 and
// 0,0,1 add up to right 2, wrong 1 and overtime 1. The last field must stay a required one,
// because a test drops it to make an incomplete form.
Fields SaveFields(const Harness::Account& a, int lesson, int box) {
  return {{"act", "save"},        {"id", std::to_string(a.id)},
          {"pwd", a.digest},      {"book_id", std::to_string(lesson / 100)},
          {"lesson_id", std::to_string(lesson)},
          {"box_id", std::to_string(box)},
          {"study_loop", "0"},    {"question_status", "30001001,2,1,0;30001002,0,0,1;"},
          {"right", "2"},         {"wrong", "1"},
          {"overtime", "1"},      {"valid_sec", "87"},
          {"wrong_today", "3"},   {"right_today", "10"},
          {"click_today", "13"},  {"outtime_today", "2"}};
}

// For tests of something else that try many wrong passwords or codes.
server::ApiConfig WithoutLimits() {
  server::ApiConfig c;
  // Raises the thresholds for accounts, addresses and sent codes to 1000, so repeated failures get
  // the answer under test and not that of a limit.
  c.limits.account.threshold = c.limits.address.threshold = c.limits.sends.threshold = 1000;
  return c;
}

Fields Load(const Harness::Account& a, int book) {
  return {{"act", "load"}, {"id", std::to_string(a.id)}, {"pwd", a.digest},
          {"book", std::to_string(book)}};
}

}  // namespace

TEST(Version, AnswersAddressesAndDataTimes) {
  Harness h;
  json r = h.Post(kVersion, VersionFields());
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["error"], 0);
  EXPECT_EQ(r["update"], 0);
  // The addresses are compared with the running server's root, since its port is picked anew for
  // each harness.
  EXPECT_EQ(r["server"], h.Root() + "grammar/");
  EXPECT_EQ(r["data_server"], h.Root() + "api/grammar/");
  EXPECT_EQ(r["voice_server"], h.Root() + "video/grammar/point/");
  EXPECT_EQ(r["welcome"], h.Root() + "static/welcome.png");
  // The harness stamps its data files with the clock's time at the start, and the clock has not
  // moved since.
  for (const char* m : {"question_time", "point_time", "questionpoint_time", "book_time", "lesson_time"})
    EXPECT_EQ(r[m], h.clock().Now()) << m;

  // Leaves out one field at a time, which shows that all six are required.
  for (const char* missing : {"act", "platform", "major", "minor", "revision", "soft"}) {
    Fields f;
    for (auto& p : VersionFields())
      if (p.first != missing) f.push_back(p);
    EXPECT_EQ(h.Post(kVersion, f)["error"], -2) << missing;
  }
}

TEST(Version, OldVersionIsToldToUpdate) {
  server::ApiConfig config;
  config.minMajor = 1;
  // The form says 1.0.12, which is below 1.1 although its last number is high: the minor version
  // is compared first.
  config.minMinor = 1;
  Harness h(kFixture, config);
  json r = h.Post(kVersion, VersionFields());
  // Being out of date is not an error; the reply succeeds and carries the update flag.
  EXPECT_EQ(r["error"], 0);
  EXPECT_EQ(r["update"], 1);
  Fields newer = VersionFields();
  newer[3].second = "1";  // 1.1.12
  EXPECT_EQ(h.Post(kVersion, newer)["update"], 0);
}

TEST(UserInfo, CheckLoginOnlineAndLogout) {
  Harness h;
  auto a = h.AddUser("alice", "Secret123", "13800000001",
                     {{10001, server::ParseDateTime("2027-01-31")}});
  json unknown = h.Post(kInfo, {{"act", "check"}, {"name", "nobody"}});
  // An unknown name is -1, while a request without a name, further down, is the parameter error
  // -2.
  EXPECT_EQ(unknown["error"], -1);
  EXPECT_EQ(unknown["info"], "用户名不存在，请检查后重新输入");
  EXPECT_EQ(h.Post(kInfo, {{"act", "check"}})["error"], -2);

  json check = h.Post(kInfo, {{"act", "check"}, {"name", "alice"}});
  EXPECT_EQ(check["error"], 0);
  EXPECT_EQ(check["id"], a.id);
  EXPECT_EQ(check["phone"], "138****0001");  // before sign-in, the number is masked
  // Stays 1 until the account signs in for the first time; the same check after the login gives 0.
  EXPECT_EQ(check["firstlogin"], 1);
  EXPECT_EQ(check["online"], 0);
  // This is how a client gets to its digest: it asks for the salt by name, then derives the digest
  // that the login expects from salt and password.
  EXPECT_EQ(server::PasswordDigest("Secret123", check["salt"].get<std::string>()), a.digest);

  json login = h.Login(a);
  ASSERT_EQ(login["error"], 0) << login;
  EXPECT_EQ(login["username"], "alice");
  EXPECT_EQ(login["phone"], "13800000001");
  EXPECT_EQ(login["server_time"], "2026-05-03 03:00:00");
  EXPECT_EQ(login["first_login"], "2026-05-03 03:00:00");
  // Book 30001 was not granted to this user and still appears, so the list holds more than the
  // user's rights. The list of rights below names 10001 alone.
  EXPECT_EQ(login["book_list"], json::array({10001, 30001}));
  EXPECT_EQ(login["per_list"], json::parse(R"([{"book":10001,"date":"2027-01-31 00:00:00"}])"));
  EXPECT_EQ(login["book_id"], 0);
  EXPECT_EQ(login["user_group"], 3);
  EXPECT_EQ(login["user_log_level"], 4);
  EXPECT_EQ(login["is_enable_sound"], 1);
  EXPECT_EQ(login["continuous_logindays"], 1);
  EXPECT_EQ(login["login_point"], 5);
  for (const char* m : {"nickname", "avatarstatus", "sex", "company", "intro",
                        "school_id", "school_name", "class_id", "teacher_id", "teacher_name",
                        "phone", "stat_total"})
    EXPECT_TRUE(login.contains(m)) << m;
  // A birthday the learner never gave is not sent (the app shows it as not filled in); one
  // that was given is.
  EXPECT_FALSE(login.contains("birthday")) << login["birthday"];
  auto born = h.AddUser("bob", "Secret123", "13800000002", {}, 3, "2008-03-04 00:00:00");
  EXPECT_EQ(h.Login(born)["birthday"], "2008-03-04 00:00:00");
  EXPECT_EQ(login["stat_total"]["complete_lesson"], 0);

  check = h.Post(kInfo, {{"act", "check"}, {"name", "alice"}});
  EXPECT_EQ(check["firstlogin"], 0);
  EXPECT_EQ(check["online"], 1);
  EXPECT_EQ(h.Post(kInfo, {{"act", "logout"}, {"id", std::to_string(a.id)}, {"pwd", a.digest}})["error"], 0);
  EXPECT_EQ(h.Post(kInfo, {{"act", "check"}, {"name", "alice"}})["online"], 0);

  // Without a sign-out the account counts as online for five minutes after its last request.
  h.Login(a);
  // The load at minute 4 starts the five minutes again. The check at minute 8 therefore comes 4
  // minutes after the last request and finds the account online.
  h.clock().Advance(4 * 60);
  EXPECT_EQ(h.Post(kStudy, Load(a, 30001))["error"], 0);
  h.clock().Advance(4 * 60);
  EXPECT_EQ(h.Post(kInfo, {{"act", "check"}, {"name", "alice"}})["online"], 1);
  // Now 6 minutes after the load. The check at minute 8 did not prolong anything, or the account
  // would still be online: asking about a name is not activity of its owner.
  h.clock().Advance(2 * 60);
  EXPECT_EQ(h.Post(kInfo, {{"act", "check"}, {"name", "alice"}})["online"], 0);
}

TEST(UserInfo, LoginRefusalsAndStreak) {
  Harness h;
  auto a = h.AddUser("bob", "Secret123");
  auto wrong = a;
  // A well-formed digest made from another password and salt, so it is refused for its value and
  // not for its shape.
  wrong.digest = server::PasswordDigest("Secret124", "x");
  EXPECT_EQ(h.Login(wrong)["error"], -4);
  auto nobody = a;
  nobody.id = 99999;
  // An unknown id gets the same answer as a wrong password, so the reply does not tell which ids
  // exist.
  EXPECT_EQ(h.Login(nobody)["error"], -4);
  // A missing password is a parameter error, unlike a wrong one.
  EXPECT_EQ(h.Post(kInfo, {{"act", "login"}, {"id", std::to_string(a.id)}})["error"], -2);
  // The stored verifier is not the digest the app sends.
  EXPECT_EQ(h.storage().FindUserById(a.id)->verifier.find(a.digest), std::string::npos);

  EXPECT_EQ(h.Login(a)["continuous_logindays"], 1);
  // An hour later is still the same day, so neither the streak nor the points grow.
  h.clock().Advance(3600);
  json same = h.Login(a);
  EXPECT_EQ(same["continuous_logindays"], 1);
  EXPECT_EQ(same["login_point"], 5);
  // Now 04:00 on the next day, which continues the streak.
  h.clock().Advance(86400);
  json next = h.Login(a);
  EXPECT_EQ(next["continuous_logindays"], 2);
  EXPECT_EQ(next["login_point"], 10);
  // Three days on, two whole days were missed, and the count starts again at 1.
  h.clock().Advance(3 * 86400);
  EXPECT_EQ(h.Login(a)["continuous_logindays"], 1);
}

TEST(UserInfo, ExpiredBookIsNoLongerPermitted) {
  Harness h;
  // The right ended on the day before the clock's start, so the book is left out of both lists.
  // The open book 30001 stays.
  auto a = h.AddUser("carol", "Secret123", "", {{10001, server::ParseDateTime("2026-05-02")}});
  json login = h.Login(a);
  EXPECT_EQ(login["book_list"], json::array({30001}));
  EXPECT_EQ(login["per_list"], json::array());
  // The same expired right, but the user is in group 1 and not in the default group 3; this group
  // keeps the book.
  auto vip = h.AddUser("dave", "Secret123", "", {{10001, server::ParseDateTime("2026-05-02")}}, 1);
  EXPECT_EQ(h.Login(vip)["book_list"], json::array({10001, 30001}));
}

TEST(UserInfo, NamesWithSpecialCharactersRoundTrip) {
  Harness h;
  // Holds characters with a meaning in forms, URLs, JSON and SQL. Since the name is escaped twice,
  // a space travels as + after the first pass and as %2B after the second.
  const std::string name = "a\"b'c&d%e+f 语法; DROP TABLE users;--";
  auto a = h.AddUser(name, "Secret123");
  // The app escapes the name itself; the form encoding escapes it once more.
  json check = h.Post(kInfo, {{"act", "check"}, {"name", Escape(name)}});
  ASSERT_EQ(check["error"], 0) << check;
  EXPECT_EQ(check["id"], a.id);
  EXPECT_EQ(h.Login(a)["username"], name);
}

TEST(UserStudy, SaveThenLoadReturnsServerTime) {
  Harness h;
  auto a = h.AddUser("erin", "Secret123");
  h.Login(a);
  // The odd 125 seconds show in the record as 03:02:05, which proves that the study time is the
  // server's and not the start of the test.
  h.clock().Advance(125);
  json saved = h.Post(kStudy, SaveFields(a, 3000101, 6));
  ASSERT_EQ(saved["error"], 0) << saved;
  EXPECT_EQ(saved["save_status"], 1);
  // Clicks come from the day's counters, 10 right and 3 wrong making 13, and not from the lesson's
  // own 2 and 1.
  EXPECT_EQ(saved["stat_total"], json::parse(R"({"complete_question":2,"complete_lesson":1,
      "study_sec":87,"valid_sec":87,"click_times":13,"right_click":10,"wrong_click":3,
      "outtime_times":2})"));

  json loaded = h.Post(kStudy, Load(a, 30001));
  ASSERT_EQ(loaded["error"], 0);
  ASSERT_EQ(loaded["lesson_list"].size(), 1u);
  json rec = loaded["lesson_list"][0];
  EXPECT_EQ(rec["book_id"], 30001);
  EXPECT_EQ(rec["lesson_id"], 3000101);
  EXPECT_EQ(rec["box_id"], 6);
  EXPECT_EQ(rec["right"], 2);
  EXPECT_EQ(rec["wrong"], 1);
  EXPECT_EQ(rec["overtime"], 1);
  EXPECT_EQ(rec["study_loop"], 0);
  EXPECT_EQ(rec["question_status"], "30001001,2,1,0;30001002,0,0,1;");
  EXPECT_EQ(rec["study_time"], "2026-05-03 03:02:05");

  // A second save of the same lesson replaces the record and adds to the totals.
  h.clock().Advance(60);
  json again = h.Post(kStudy, SaveFields(a, 3000101, 3));
  // The count of completed lessons follows the record as it is now: with box 6 the lesson counted,
  // with box 3 it no longer does. The seconds below only add up, 87 + 87 = 174.
  EXPECT_EQ(again["stat_total"]["complete_lesson"], 0);
  EXPECT_EQ(again["stat_total"]["valid_sec"], 174);
  loaded = h.Post(kStudy, Load(a, 30001));
  ASSERT_EQ(loaded["lesson_list"].size(), 1u);
  EXPECT_EQ(loaded["lesson_list"][0]["box_id"], 3);
  EXPECT_EQ(loaded["lesson_list"][0]["study_time"], "2026-05-03 03:03:05");
  EXPECT_EQ(h.Post(kStudy, Load(a, 10001))["error"], -2);  // a book the user may not study
  // The totals of both saves, 13 + 13, are also what a later login reports.
  EXPECT_EQ(h.Login(a)["stat_total"]["click_times"], 26);
}

TEST(UserStudy, LoadedRecordsKeepAnyTextTheyHold) {
  Harness h;
  auto a = h.AddUser("gail", "Secret123");
  // Pairs the text as stored with the text as loaded. They differ in the last case, where a byte
  // that is not valid UTF-8 has to be replaced before it can go into JSON.
  struct Case {
    int lesson;
    std::string stored, loaded;
  } cases[] = {
      {3000101, "30001001,1,0,0;", "30001001,1,0,0;"},
      {3000102, "quote \" back\\slash 语法 tab\t", "quote \" back\\slash 语法 tab\t"},
      {3000103, "bad \xff byte", "bad \xef\xbf\xbd byte"},  // as U+FFFD
  };
  for (const auto& c : cases) {
    server::StudyRecord r;
    r.bookId = 30001;
    r.lessonId = c.lesson;
    r.boxId = 4;
    r.questionStatus = c.stored;
    r.studyTime = h.clock().Now();
    // Written straight to the storage, because the save action refuses a status text that is not
    // made of numbers.
    h.storage().SetRecord(a.id, r);
  }
  json loaded = h.Post(kStudy, Load(a, 30001));
  ASSERT_EQ(loaded["error"], 0) << loaded;
  ASSERT_EQ(loaded["lesson_list"].size(), 3u);
  // Comparing by index relies on the records coming back in the order of their lesson numbers.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded["lesson_list"][i]["question_status"], cases[i].loaded) << i;
    EXPECT_EQ(loaded["lesson_list"][i]["study_time"], "2026-05-03 03:00:00");
    // The nine fields are the ones read one by one in the test before; a new field in the reply
    // has to be counted here.
    EXPECT_EQ(loaded["lesson_list"][i].size(), 9u);
  }
}

TEST(UserStudy, BadSavesAreRefusedAndChangeNothing) {
  Harness h;
  auto a = h.AddUser("frank", "Secret123");
  // Each case changes one field of a form that is otherwise accepted, so the refusal can have no
  // other cause. The first names a book that the lesson does not belong to, and the bad status has
  // three numbers where four are needed.
  struct Case {
    const char* name;
    std::string field, value;
  } cases[] = {
      {"lesson of another book", "book_id", "10001"},
      {"unknown lesson", "lesson_id", "3000199"},
      {"not a number", "box_id", "three"},
      {"negative counter", "right_today", "-5"},
      {"box out of range", "box_id", "9"},
      {"bad status", "question_status", "1,2,3;"},
      {"status with text", "question_status", "1,2,3,x;"},
  };
  for (const auto& c : cases) {
    Fields f = SaveFields(a, 3000101, 3);
    for (auto& p : f)
      if (p.first == c.field) p.second = c.value;
    EXPECT_EQ(h.Post(kStudy, f)["error"], -2) << c.name;
  }
  Fields missing = SaveFields(a, 3000101, 3);
  // Removes the last field, outtime_today; a form that lacks a counter is not filled up with
  // zeros.
  missing.pop_back();
  EXPECT_EQ(h.Post(kStudy, missing)["error"], -2);
  // A lesson of a book the user has no right to.
  EXPECT_EQ(h.Post(kStudy, SaveFields(a, 1000101, 3))["error"], -2);
  // The refused saves left neither a record nor a click in the totals, so a form is checked in
  // full before anything is written.
  EXPECT_TRUE(h.Post(kStudy, Load(a, 30001))["lesson_list"].empty());
  EXPECT_EQ(h.Login(a)["stat_total"]["click_times"], 0);
}

TEST(UserStudy, FiftyConcurrentSavesAllPersist) {
  // Declared before the harness, so the course directory is removed after the server has stopped.
  TempDir dir;
  server::WriteSyntheticCourse(dir.path(), 1, 50, 50);
  Harness h(dir.path());
  // A right without an end date never expires.
  auto a = h.AddUser("henry", "Secret123", "", {{10001, std::nullopt}});
  std::vector<std::future<json>> saves;
  for (int i = 1; i <= 50; ++i) {
    // The number is copied because the loop goes on while the task runs. The harness and account
    // are captured by reference, which holds because the futures are declared later and their
    // destructors wait for the tasks.
    saves.push_back(std::async(std::launch::async, [&h, &a, i] {
      Fields f = SaveFields(a, 1000100 + i, 4);
      for (auto& p : f)
        if (p.first == "question_status") p.second = std::to_string(10001000 + i) + ",1,0,0;";
      return h.Post(kStudy, f);
    }));
  }
  for (auto& s : saves) EXPECT_EQ(s.get()["error"], 0);
  json loaded = h.Post(kStudy, Load(a, 10001));
  ASSERT_EQ(loaded["lesson_list"].size(), 50u);
  for (int i = 0; i < 50; ++i) {
    // The saves counted from 1 and this loop counts from 0, hence 1000101 + i for what was sent as
    // 1000100 + i.
    EXPECT_EQ(loaded["lesson_list"][i]["lesson_id"], 1000101 + i);
    EXPECT_EQ(loaded["lesson_list"][i]["question_status"], std::to_string(10001001 + i) + ",1,0,0;");
  }
  // The totals are one shared row of sums, so two saves overwriting each other would show here as
  // less than 650 even if all fifty records exist.
  EXPECT_EQ(h.Login(a)["stat_total"]["click_times"], 50 * 13);
}

namespace {

// A save as the app sends it for a run: the record, its run id and the record it began from.
Fields RunFields(const Harness::Account& a, const std::string& runId, int box, const std::string& fromBox,
                 const std::string& fromTime) {
  // The lesson is fixed, so runs built here compete for the same record. A start box of 0 with an
  // empty start time stands for a run that began with no record.
  Fields f = SaveFields(a, 3000101, box);
  f.insert(f.end(), {{"run_id", runId}, {"from_box", fromBox}, {"from_loop", "0"},
                     {"from_time", fromTime}, {"from_right", "0"}, {"from_wrong", "0"},
                     {"from_overtime", "0"}, {"from_status", ""}});
  return f;
}

// Carries no state of its own; it lets the tests run once for each kind of database.
class RunsAcrossProcesses : public ::testing::TestWithParam<testsupport::DbKind> {};

}  // namespace

// The same run posted to two server processes on one database, and to both at once: applied
// once, answered alike each time.
TEST_P(RunsAcrossProcesses, ARunPostedAgainIsAppliedOnce) {
  // A database engine that is not available on this machine skips the test and does not fail it.
  if (auto why = testsupport::TestDatabase::Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  testsupport::TestDatabase db(GetParam());
  // Both servers open the same database but keep separate memory, so what one of them knows about
  // a run must come from the storage.
  Harness one(kFixture, {}, db.location()), two(kFixture, {}, db.location());
  auto a = one.AddUser("olga", "Secret123");
  const Fields run = RunFields(a, "9a8b7c6d5e4f30211203948576abcdef", 3, "0", "");
  json first = one.Post(kStudy, run);
  ASSERT_EQ(first["error"], 0) << first;
  EXPECT_EQ(first["save_status"], 1);
  // The first reply lacks the mark altogether, which is how a client tells it from a repeat.
  EXPECT_FALSE(first.contains("repeated"));
  json again = two.Post(kStudy, run);
  ASSERT_EQ(again["error"], 0) << again;
  EXPECT_EQ(again["save_status"], 1);
  EXPECT_EQ(again["repeated"], 1);
  // Equal totals show that the second post added nothing.
  EXPECT_EQ(again["stat_total"], first["stat_total"]);

  const Fields other = RunFields(a, "second-run", 3, "0", "");
  std::vector<std::future<json>> posts;
  // Six posts of one run, three to each server, all under way at the same time.
  for (int i = 0; i < 6; ++i)
    posts.push_back(std::async(std::launch::async, [&, i] { return (i % 2 ? one : two).Post(kStudy, other); }));
  int repeated = 0;
  for (auto& p : posts) {
    json r = p.get();
    ASSERT_EQ(r["error"], 0) << r;
    // A reply without the mark counts as 0, so the sum is the number of repeats.
    repeated += r.value("repeated", 0);
  }
  // One of the six was applied and the other five found it done, whichever server they went to.
  EXPECT_EQ(repeated, 5);
  // Eight posts were made, but there are two runs, so the clicks are 26.
  EXPECT_EQ(one.Login(a)["stat_total"]["click_times"], 2 * 13);
}

// Runs the suite once on SQLite and once on PostgreSQL, and puts the engine's name into the test
// names.
INSTANTIATE_TEST_SUITE_P(Engines, RunsAcrossProcesses,
                         ::testing::Values(testsupport::DbKind::Sqlite, testsupport::DbKind::Postgres),
                         [](const auto& info) { return std::string(testsupport::DbKindName(info.param)); });

// A run that began before the lesson's last save keeps the lesson's newer box and says so;
// saves without the new fields work as they always did; malformed ones are refused.
TEST(UserStudy, ARunOlderThanTheRecordKeepsItsBoxAndSaysSo) {
  Harness h;
  auto a = h.AddUser("pia", "Secret123");
  ASSERT_EQ(h.Post(kStudy, RunFields(a, "r1", 3, "0", ""))["save_status"], 1);
  // The start time of the next run has to be the one the server gave the record, so it is read
  // back and not worked out here.
  const std::string stored = h.Post(kStudy, Load(a, 30001))["lesson_list"][0]["study_time"];
  h.clock().Advance(600);
  // This run began from the record as it stands, box 3 at the stored time, so it may move the box
  // to 4.
  ASSERT_EQ(h.Post(kStudy, RunFields(a, "r2", 4, "3", stored))["save_status"], 1);

  // Made on another device before r1 was saved: it began from no record at all.
  h.clock().Advance(600);
  json late = h.Post(kStudy, RunFields(a, "r0", 3, "0", ""));
  ASSERT_EQ(late["error"], 0) << late;
  // The status says that the box was not taken over, while error 0 says that the run itself was
  // accepted.
  EXPECT_EQ(late["save_status"], 0);
  EXPECT_EQ(late["box_kept"], 1);
  json rec = h.Post(kStudy, Load(a, 30001))["lesson_list"][0];
  EXPECT_EQ(rec["box_id"], 4);
  // The time of the save that set the box, ten minutes after the start; the late run at 03:20 does
  // not move it.
  EXPECT_EQ(rec["study_time"], "2026-05-03 03:10:00");
  // The late run's answers are not lost: it started from 0 right and ended with 2, and that gain
  // is added to the 2 on record. The status is merged in the same way, each question by itself:
  // 2,1,0 twice gives 4,2,0.
  EXPECT_EQ(rec["right"], 2 + 2);
  EXPECT_EQ(rec["question_status"], "30001001,4,2,0;30001002,0,0,2;");
  json repeated = h.Post(kStudy, RunFields(a, "r0", 3, "0", ""));
  // A repeat gets the first answer again, including the kept box, so a client that lost the reply
  // learns the same from the second one.
  EXPECT_EQ(repeated["save_status"], 0);
  EXPECT_EQ(repeated["box_kept"], 1);
  EXPECT_EQ(repeated["repeated"], 1);

  // An app without run ids overwrites the record as before.
  ASSERT_EQ(h.Post(kStudy, SaveFields(a, 3000101, 6))["save_status"], 1);
  // The plain save replaces box 4 without any comparison of times, as it carries no start to
  // compare.
  EXPECT_EQ(h.Post(kStudy, Load(a, 30001))["lesson_list"][0]["box_id"], 6);

  // One spoiled field per case again, this time with the message, because a missing lesson is told
  // apart from a malformed value though both are -2.
  struct Case {
    const char* name;
    std::string field, value;
    const char* info;
  } bad[] = {
      {"run id with a slash", "run_id", "../x", "参数错误"},
      {"run id too long", "run_id", std::string(65, 'a'), "参数错误"},
      {"start box not a number", "from_box", "x", "参数错误"},
      {"start time not a date", "from_time", "yesterday", "参数错误"},
      {"start counters negative", "from_right", "-1", "参数错误"},
      {"start status malformed", "from_status", "1,2;", "参数错误"},
      {"no such lesson", "lesson_id", "3000199", "该课程不存在"},
  };
  for (const auto& c : bad) {
    Fields f = RunFields(a, "bad-run", 3, "6", "");
    for (auto& p : f)
      if (p.first == c.field) p.second = c.value;
    json r = h.Post(kStudy, f);
    EXPECT_EQ(r["error"], -2) << c.name;
    EXPECT_EQ(r["info"], c.info) << c.name;
  }
  Fields noLoop = RunFields(a, "bad-run", 3, "6", "");
  // The fields about the start belong together: with one of them missing, the run is refused and
  // not treated as a plain save.
  std::erase_if(noLoop, [](const auto& p) { return p.first == "from_loop"; });
  EXPECT_EQ(h.Post(kStudy, noLoop)["error"], -2);
  // Lesson 1000101 belongs to book 10001, which this user was not given. The form has no run id,
  // so the answer is that of the plain save.
  Fields noRight = SaveFields(a, 1000101, 3);
  EXPECT_EQ(h.Post(kStudy, noRight)["info"], "没有该课本的使用权限");
  // After all the refusals the record is still the one from the plain save.
  EXPECT_EQ(h.Post(kStudy, Load(a, 30001))["lesson_list"][0]["box_id"], 6);
  // A refused run is not remembered, so the same id can be posted again with correct fields
  // without being taken for a repeat.
  EXPECT_FALSE(h.storage().AppliedRun(a.id, "bad-run"));
}

TEST(UserConfig, SoundBookAndReports) {
  Harness h;
  auto a = h.AddUser("ivy", "Secret123", "", {{10001, std::nullopt}});
  auto id = std::to_string(a.id);
  // Stores the current book alone; the quit action below sets sound and book together.
  EXPECT_EQ(h.Post(kConfig, {{"act", "save"}, {"id", id}, {"pwd", a.digest}, {"book_id", "10001"}})["error"], 0);
  EXPECT_EQ(h.Login(a)["book_id"], 10001);
  EXPECT_EQ(h.Post(kConfig, {{"act", "quit"}, {"id", id}, {"pwd", a.digest},
                             {"is_enable_sound", "0"}, {"book_id", "30001"}})["error"], 0);
  json login = h.Login(a);
  EXPECT_EQ(login["is_enable_sound"], 0);
  EXPECT_EQ(login["book_id"], 30001);
  // Book 20001 is neither granted to this user nor among the open ones, so it cannot become the
  // current book.
  EXPECT_EQ(h.Post(kConfig, {{"act", "save"}, {"id", id}, {"pwd", a.digest}, {"book_id", "20001"}})["error"], -2);

  // The plus signs, the ampersand, the quotes and the percent sign would each be altered if one of
  // the two escapes were undone once too often or too seldom.
  const std::string report =
      " 《语法入门》 #1 名词 - BookId 30001 LessonId 3000101 QuestionId 30001001 +++选项\"B\" & 50% + 'x'; DROP TABLE reports;--+++ Version 1.0.12 android";
  EXPECT_EQ(h.Post(kConfig, {{"act", "error"}, {"id", id}, {"pwd", a.digest},
                             {"content", Escape(report)}})["error"], 0);
  auto reports = h.storage().Reports();
  ASSERT_EQ(reports.size(), 1u);
  // Compared in full, including the leading space, so the report must not be trimmed on its way
  // into the storage.
  EXPECT_EQ(reports[0].content, report);
  EXPECT_EQ(reports[0].userId, a.id);
}

TEST(Auth, WrongPasswordIsRefusedByEveryActionAndChangesNothing) {
  // Nine failures in a row on one account would otherwise run into the limits.
  Harness h(kFixture, WithoutLimits());
  auto a = h.AddUser("jack", "Secret123", "13800000002");
  h.Login(a);
  // A digest of the usual form, so the refusal rests on its value.
  std::string id = std::to_string(a.id), bad = server::PasswordDigest("Wrong1234", "abc");
  // Apart from the password, the forms are complete and valid, so -4 cannot stand in for a
  // parameter error. The reset action is the odd one: it takes the old password as typed, not a
  // digest.
  struct Case {
    std::string path;
    Fields fields;
  } cases[] = {
      {kInfo, {{"act", "login"}, {"id", id}, {"pwd", bad}, {"major_ver", "1"}, {"minor_ver", "0"},
               {"revision_ver", "1"}, {"client_type", "2"}}},
      {kInfo, {{"act", "logout"}, {"id", id}, {"pwd", bad}}},
      {kStudy, {{"act", "load"}, {"id", id}, {"pwd", bad}, {"book", "30001"}}},
      {kStudy, SaveFields({a.id, "", "", bad}, 3000101, 3)},
      {kConfig, {{"act", "quit"}, {"id", id}, {"pwd", bad}, {"is_enable_sound", "0"}, {"book_id", "30001"}}},
      {kConfig, {{"act", "save"}, {"id", id}, {"pwd", bad}, {"book_id", "30001"}}},
      {kConfig, {{"act", "error"}, {"id", id}, {"pwd", bad}, {"content", "x"}}},
      {kReg, {{"act", "change_name"}, {"id", id}, {"pwd", bad}, {"username", "jackjack1"}}},
      {kReg, {{"act", "reset"}, {"id", id}, {"pwd_old", "Wrong1234"}, {"pwd_new", "Newpass123"}}},
  };
  for (const auto& c : cases) {
    json r = h.Post(c.path, c.fields);
    EXPECT_EQ(r["error"], -4) << c.path << " " << c.fields[0].second;
  }
  // The refused logout did not sign the user out. The login after it shows the same for the
  // rename, the sound setting and the save.
  EXPECT_EQ(h.Post(kInfo, {{"act", "check"}, {"name", "jack"}})["online"], 1);
  json login = h.Login(a);
  ASSERT_EQ(login["error"], 0);
  EXPECT_EQ(login["username"], "jack");
  EXPECT_EQ(login["is_enable_sound"], 1);
  EXPECT_EQ(login["stat_total"]["click_times"], 0);
  EXPECT_TRUE(h.storage().Reports().empty());
}

TEST(UserReg, RegistrationUsesTheServersOwnCode) {
  Harness h;
  const std::string phone = "13900000001";
  // The form carries a code proposed by the app; the server draws its own and ignores this one.
  auto send = [&](const std::string& proposed) {
    return h.Post(kReg, {{"act", "send"}, {"username", Escape(phone)}, {"vcode", proposed},
                         {"phone", Escape(phone)}, {"mode", "1"}, {"from", "android_reg_g"}});
  };
  // The default password satisfies the rule, so a call that passes a code alone is judged by that
  // code.
  auto reg = [&](const std::string& code, const std::string& pwd = "Passw0rdX") {
    return h.Post(kReg, {{"act", "reg"}, {"username", Escape(phone)}, {"pwd", pwd},
                         {"phone", phone}, {"vcode", code}, {"from", "soft_g"}});
  };
  json sent = send("123456");
  ASSERT_EQ(sent["error"], 0) << sent;
  EXPECT_EQ(sent["send_ret"], 1);
  // Read from the stored outgoing message, since the reply does not have to give the code away.
  std::string code = h.LatestCode(phone);
  ASSERT_EQ(code.size(), 6u);
  if (code == "123456") GTEST_SKIP() << "the drawn code equals the proposed one by chance";

  // The clock has not moved since the first request, so a second one is too early, and the outbox
  // still holds one message.
  EXPECT_EQ(send("654321")["info"], "发送过于频繁，请稍后再试");
  EXPECT_EQ(h.storage().Outbox().size(), 1u);
  EXPECT_EQ(reg("123456")["info"], "验证码错误");  // the app's proposal is not the code
  // A password that breaks the rule does not use up the code: the next call succeeds with the same
  // one.
  EXPECT_EQ(reg(code, "password")["info"], "密码最小8位，需同时包含大小写字母和数字，不能包含其他字符");
  json ok = reg(code);
  ASSERT_EQ(ok["error"], 0) << ok;
  // After the registration the taken name is reported before the code is looked at.
  EXPECT_EQ(reg(code)["info"], "用户名已存在");
  EXPECT_EQ(send("111111")["info"], "手机号已注册");

  json check = h.Post(kInfo, {{"act", "check"}, {"name", phone}});
  ASSERT_EQ(check["error"], 0);
  // Builds the account as a client would, from the id and salt that the check returns, because the
  // server made both during registration.
  Harness::Account acc{check["id"].get<std::int64_t>(), phone, "Passw0rdX",
                       server::PasswordDigest("Passw0rdX", check["salt"].get<std::string>())};
  json login = h.Login(acc);
  EXPECT_EQ(login["error"], 0);
  EXPECT_EQ(login["username"], login["phone"]);  // the app then asks for a user name

  json renamed = h.Post(kReg, {{"act", "change_name"}, {"id", std::to_string(acc.id)},
                               {"pwd", acc.digest}, {"username", "newname01"}});
  EXPECT_EQ(renamed["error"], 0) << renamed;
  // Refused as a malformed name; the login below still shows the name set before.
  EXPECT_EQ(h.Post(kReg, {{"act", "change_name"}, {"id", std::to_string(acc.id)},
                          {"pwd", acc.digest}, {"username", "Short1"}})["error"], -2);
  EXPECT_EQ(h.Login(acc)["username"], "newname01");
  // After the change the number still finds the account.
  EXPECT_EQ(h.Post(kInfo, {{"act", "check"}, {"name", phone}})["id"], acc.id);
  auto other = h.AddUser("taken_name", "Secret123");
  EXPECT_EQ(h.Post(kReg, {{"act", "change_name"}, {"id", std::to_string(acc.id)},
                          {"pwd", acc.digest}, {"username", "taken_name"}})["info"], "用户名已存在");
}

TEST(Protocol, UnknownActionsAndBadValuesAreParameterErrors) {
  Harness h;
  auto a = h.AddUser("lena", "Secret123");
  std::string id = std::to_string(a.id);
  // The credentials are right wherever they are given, so the errors come from the action or the
  // value. In the last case the id is not a number, which makes it a parameter error and not a
  // failed sign-in.
  struct Case {
    std::string path;
    Fields fields;
    int error;
  } cases[] = {
      {kInfo, {{"act", "remove"}, {"id", id}, {"pwd", a.digest}}, -2},
      {kStudy, {{"act", "drop"}, {"id", id}, {"pwd", a.digest}}, -2},
      {kConfig, {{"act", "delete"}, {"id", id}, {"pwd", a.digest}}, -2},
      {kReg, {{"act", "steal"}}, -2},
      {kReg, {{"act", "forget"}, {"username", "lena"}, {"vcode", "1"}}, -3},  // no phone to send to
      {kConfig, {{"act", "quit"}, {"id", id}, {"pwd", a.digest}, {"is_enable_sound", "2"}, {"book_id", "30001"}}, -2},
      {kConfig, {{"act", "error"}, {"id", id}, {"pwd", a.digest}, {"content", "+++"}}, -2},  // only spaces
      {kStudy, {{"act", "load"}, {"id", id}, {"pwd", a.digest}}, -2},
      {kStudy, {{"act", "load"}, {"id", "x" + id}, {"pwd", a.digest}, {"book", "30001"}}, -2},
  };
  for (const auto& c : cases) EXPECT_EQ(h.Post(c.path, c.fields)["error"], c.error) << c.fields[0].second;
}

TEST(UserReg, CodesExpireAndWrongTriesVoidThem) {
  // The test sends two codes and makes six tries with the second one, which the usual limits might
  // stop first.
  Harness h(kFixture, WithoutLimits());
  const std::string phone = "13900000002";
  auto send = [&] {
    return h.Post(kReg, {{"act", "send"}, {"username", phone}, {"vcode", "000000"},
                         {"phone", phone}, {"mode", "1"}, {"from", "x"}});
  };
  auto reg = [&](const std::string& code) {
    return h.Post(kReg, {{"act", "reg"}, {"username", phone}, {"pwd", "Passw0rdX"},
                         {"phone", phone}, {"vcode", code}, {"from", "soft_g"}});
  };
  // Ten digits, one fewer than the other numbers here.
  EXPECT_EQ(h.Post(kReg, {{"act", "send"}, {"username", "1390000000"}, {"phone", "1390000000"}})["info"],
            "请输入正确的手机号");
  ASSERT_EQ(send()["error"], 0);
  std::string code = h.LatestCode(phone);
  // One second past the ten minutes that a code lives.
  h.clock().Advance(10 * 60 + 1);
  EXPECT_EQ(reg(code)["info"], "验证码已过期");

  // An expired code does not block the number: a new one can be sent right away.
  ASSERT_EQ(send()["error"], 0);
  code = h.LatestCode(phone);
  // The code is drawn at random, so the wrong one is chosen to differ from it in every case.
  std::string wrong = code == "999999" ? "999998" : "999999";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reg(wrong)["info"], "验证码错误");
  // The sixth try has the right code and still fails, so guessing cannot go on until it hits.
  EXPECT_EQ(reg(code)["info"], "验证码错误次数过多，请重新获取");  // voided after five wrong tries
  // None of the refused tries created an account.
  EXPECT_FALSE(h.storage().FindUserByName(phone));
}

TEST(UserReg, ForgottenAndChangedPasswords) {
  Harness h;
  auto a = h.AddUser("kate_01", "Secret123", "13700000003");
  // No account has this name, hence -1; the name with a space in the next line is malformed, hence
  // -2.
  EXPECT_EQ(h.Post(kReg, {{"act", "forget"}, {"username", "nobody"}, {"vcode", "1"}})["error"], -1);
  EXPECT_EQ(h.Post(kReg, {{"act", "forget"}, {"username", "a b"}, {"vcode", "1"}})["error"], -2);
  json sent = h.Post(kReg, {{"act", "forget"}, {"username", Escape("kate_01")}, {"vcode", "123456"},
                            {"from", "android_forget_g"}});
  ASSERT_EQ(sent["send_ret"], 1) << sent;
  // The request named the user alone; the message went to the number stored with the account.
  std::string code = h.LatestCode("13700000003");
  auto reset = [&](const std::string& who, const std::string& c) {
    return h.Post(kReg, {{"act", "forget_reset"}, {"username", Escape(who)}, {"pwd", "Changed123"},
                         {"vcode", c}});
  };
  // One wrong try does not void the code, as the reset that follows uses it. The other value is
  // chosen so that it cannot equal the drawn code.
  EXPECT_EQ(reset("kate_01", code == "000000" ? "000001" : "000000")["info"], "验证码错误");
  // The phone number names the same account.
  json done = reset("13700000003", code);
  ASSERT_EQ(done["error"], 0) << done;
  // The old digest is refused from now on.
  EXPECT_EQ(h.Login(a)["error"], -4);
  // The salt is fetched again, as the digest depends on it and the change may have come with a new
  // one.
  a.digest = server::PasswordDigest("Changed123",
                                    h.Post(kInfo, {{"act", "check"}, {"name", "kate_01"}})["salt"].get<std::string>());
  EXPECT_EQ(h.Login(a)["error"], 0);

  auto change = [&](const std::string& oldPwd, const std::string& newPwd) {
    return h.Post(kReg, {{"act", "reset"}, {"id", std::to_string(a.id)}, {"pwd_old", oldPwd},
                         {"pwd_new", newPwd}});
  };
  // The old password is right here, so the refusal is due to the new one.
  EXPECT_EQ(change("Changed123", "weak")["error"], -2);
  // The rule is tested on the trimmed text; the password is stored as typed.
  EXPECT_EQ(change("Changed123", "Again1234 ")["error"], 0);
  // The digest includes the trailing space; a password stored without it would make this login
  // fail.
  a.digest = server::PasswordDigest("Again1234 ",
                                    h.Post(kInfo, {{"act", "check"}, {"name", "kate_01"}})["salt"].get<std::string>());
  EXPECT_EQ(h.Login(a)["error"], 0);
}

namespace {

// Gives the tests below the kind of database as their parameter and holds nothing else.
class AuthAcrossProcesses : public ::testing::TestWithParam<testsupport::DbKind> {};

// Needs an existing name: without a salt in the reply, reading it as a string throws.
std::string Salt(Harness& h, const std::string& name) {
  return h.Post(kInfo, {{"act", "check"}, {"name", name}})["salt"].get<std::string>();
}

}  // namespace

// Two server processes on one database: both remember the digest they verified, neither lets a
// wrong one through, and a password changed through either is refused by both at once.
TEST_P(AuthAcrossProcesses, ARememberedPasswordYieldsToAChangeAtOnce) {
  if (auto why = testsupport::TestDatabase::Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  testsupport::TestDatabase db(GetParam());
  Harness one(kFixture, WithoutLimits(), db.location()), two(kFixture, WithoutLimits(), db.location());
  auto a = one.AddUser("nina_01", "Secret123", "13700000009");
  Harness* both[] = {&one, &two};
  // Signs in and loads on both servers, so that each has accepted the digest before the password
  // changes. The wrong digests come after that, when a careless lookup by account alone would let
  // them through.
  for (Harness* h : both) {
    ASSERT_EQ(h->Login(a)["error"], 0);
    EXPECT_EQ(h->Post(kStudy, Load(a, 30001))["error"], 0);
    auto wrong = a;
    // Changes one character and keeps the length, so the digest differs as little as it can.
    wrong.digest[0] = wrong.digest[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(h->Post(kStudy, Load(wrong, 30001))["error"], -4);
    EXPECT_EQ(h->Post(kStudy, SaveFields(wrong, 3000101, 3))["error"], -4);
    EXPECT_EQ(h->Login(wrong)["error"], -4);
  }

  json changed = one.Post(kReg, {{"act", "reset"}, {"id", std::to_string(a.id)},
                                 {"pwd_old", "Secret123"}, {"pwd_new", "Changed123"}});
  ASSERT_EQ(changed["error"], 0) << changed;
  // The second server took no part in the change and had accepted this digest a moment ago; it has
  // to notice through the database.
  for (Harness* h : both) EXPECT_EQ(h->Post(kStudy, Load(a, 30001))["error"], -4);
  auto fresh = a;
  // The salt comes from the server that did not make the change, which shows that it reads the
  // current one.
  fresh.digest = server::PasswordDigest("Changed123", Salt(two, "nina_01"));
  for (Harness* h : both) EXPECT_EQ(h->Post(kStudy, Load(fresh, 30001))["error"], 0);

  // The same for a password reset by code, through the other process.
  ASSERT_EQ(two.Post(kReg, {{"act", "forget"}, {"username", "nina_01"}})["error"], 0);
  json reset = two.Post(kReg, {{"act", "forget_reset"}, {"username", "nina_01"}, {"pwd", "Again1234"},
                               {"vcode", two.LatestCode("13700000009")}});
  ASSERT_EQ(reset["error"], 0) << reset;
  // Now the roles are swapped: the reset went through the second server, and the first must refuse
  // the digest too.
  for (Harness* h : both) EXPECT_EQ(h->Post(kStudy, Load(fresh, 30001))["error"], -4);
}

// The same two engines as for the runs, since the servers meet only in the database.
INSTANTIATE_TEST_SUITE_P(Engines, AuthAcrossProcesses,
                         ::testing::Values(testsupport::DbKind::Sqlite, testsupport::DbKind::Postgres),
                         [](const auto& info) { return std::string(testsupport::DbKindName(info.param)); });

TEST(DataFiles, ServedPlainOrGzipWithTagsAndDates) {
  TempDir course;
  // The course is made large enough for compression to pay; the small fixture course is used at
  // the end for the opposite case.
  server::WriteSyntheticCourse(course.path(), 1, 20, 200);
  Harness h(course.path());
  httplib::Client client("127.0.0.1", h.port());
  // Without this the client would unpack the body itself, and the test could not see what was
  // sent.
  client.set_decompress(false);
  const std::string path = "/api/grammar/g_lesson.dat";
  auto plain = client.Get(path.c_str());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  ASSERT_TRUE(common::DecodeDataFile(plain->body));
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  // Sent with the plain form as well, so that a cache in between keeps the two forms apart.
  EXPECT_EQ(plain->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(plain->get_header_value("Last-Modified"), server::FormatHttpDate(h.clock().Now()));
  const std::string plainTag = plain->get_header_value("ETag");
  // 32 characters and the two quotation marks, which are part of the tag.
  EXPECT_EQ(plainTag.size(), 34u);

  // The app's own header.
  auto gz = client.Get(path.c_str(), {{"Accept-Encoding", "deflate, gzip, br, zstd"}});
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  // Gunzip returns an empty string for a stream that does not end properly, so a cut body would
  // fail here.
  EXPECT_EQ(Gunzip(gz->body), plain->body);
  EXPECT_LT(gz->body.size(), plain->body.size());
  const std::string gzTag = gz->get_header_value("ETag");
  // The bytes of the two forms differ, so they must not share a tag.
  EXPECT_NE(gzTag, plainTag);

  // A weight of 0 forbids an encoding, also when it stands on the star; a bare star permits gzip.
  // Names are matched without regard to case, and x-gzip is an old name for the same thing.
  struct Encoding {
    const char* header;
    bool gzip;
  } encodings[] = {{"gzip;q=0, deflate", false}, {"*", true}, {"identity", false},
                   {"GZIP;q=0.5", true},         {"br, *;q=0", false}, {"x-gzip", true}};
  for (const auto& e : encodings) {
    auto r = client.Get(path.c_str(), {{"Accept-Encoding", e.header}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->has_header("Content-Encoding"), e.gzip) << e.header;
  }

  const std::string date = plain->get_header_value("Last-Modified");
  // A tag matches in its weak form, inside a list and by a star. A date matches when the file is
  // no newer, so one second earlier gives the whole file, and a date that cannot be read is
  // ignored.
  struct Conditional {
    httplib::Headers headers;
    int status;
  } conditionals[] = {
      {{{"If-None-Match", plainTag}}, 304},
      {{{"If-None-Match", "W/" + plainTag}}, 304},
      {{{"If-None-Match", "\"other\", " + plainTag}}, 304},
      {{{"If-None-Match", "*"}}, 304},
      {{{"If-None-Match", "\"other\""}}, 200},
      {{{"If-None-Match", gzTag}}, 200},  // the tag of the other form
      {{{"If-None-Match", gzTag}, {"Accept-Encoding", "gzip"}}, 304},
      {{{"If-Modified-Since", date}}, 304},
      {{{"If-Modified-Since", server::FormatHttpDate(h.clock().Now() - 1)}}, 200},
      {{{"If-Modified-Since", "yesterday"}}, 200},
      {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", date}}, 200},  // tags decide
  };
  for (const auto& c : conditionals) {
    auto r = client.Get(path.c_str(), c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.headers.begin()->second;
    // A 304 has no body but still names the tag, so the client knows which copy it may keep.
    if (r->status == 304) {
      EXPECT_TRUE(r->body.empty());
      EXPECT_FALSE(r->get_header_value("ETag").empty());
    }
  }

  // A touched file keeps its tag and moves its date.
  h.clock().Advance(90);
  // Moves the stored time and leaves the content alone.
  h.storage().SetDataFile("g_lesson.dat", {"", h.clock().Now()});
  auto later = client.Get(path.c_str(), {{"If-Modified-Since", date}});
  ASSERT_TRUE(later);
  // The old date no longer covers the file, so it is sent in full. The tag check below shows that
  // the tag comes from the content and not from the time.
  EXPECT_EQ(later->status, 200);
  EXPECT_EQ(later->get_header_value("ETag"), plainTag);
  EXPECT_EQ(later->get_header_value("Last-Modified"), server::FormatHttpDate(h.clock().Now()));

  auto part = client.Get(path.c_str(), {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  // Both ends of a range are included, so 0-9 is ten bytes.
  EXPECT_EQ(part->body, plain->body.substr(0, 10));
  auto head = client.Head(path.c_str(), {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(head);
  // A HEAD reply gives the length that a GET with the same headers would send, here that of the
  // compressed form.
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(gz->body.size()));
  EXPECT_EQ(client.Get("/api/grammar/g_none.dat")->status, 404);

  // A file too small to gain from compression goes out plain.
  Harness small;
  httplib::Client smallClient("127.0.0.1", small.port());
  smallClient.set_decompress(false);
  auto book = smallClient.Get("/api/grammar/g_book.dat", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(book);
  EXPECT_FALSE(book->has_header("Content-Encoding"));
  // Decoding the body as received proves that it is the plain file and not a compressed one with
  // the header missing.
  EXPECT_TRUE(common::DecodeDataFile(book->body));
}

TEST(DataFiles, HttpDatesRoundTrip) {
  EXPECT_EQ(server::FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(server::FormatHttpDate(1777777200), "Sun, 03 May 2026 03:00:00 GMT");
  // Parsing must give back the seconds that the first line formatted.
  EXPECT_EQ(server::ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // Refused are a date without its zone, an unknown month, the older form with a two-digit year,
  // and a day that the month does not have.
  for (const char* bad : {"Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 31 Feb 1994 08:49:37 GMT"})
    EXPECT_FALSE(server::ParseHttpDate(bad)) << bad;
}
