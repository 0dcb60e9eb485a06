// The study calendar and practice answers of userstudy.php, over loopback HTTP with the test
// clock moved across days, on both storage engines.
#include <gtest/gtest.h>

#include "tests/server/Harness.h"
#include "tests/support/TestDatabase.h"

using namespace servertest;
using nlohmann::json;
using testsupport::DbKind;
using testsupport::TestDatabase;

namespace {

const std::string kStudy = "/grammar/userstudy.php";

// The book id is the lesson id without its last two digits, so lesson 3000101 posts book 30001.
// Apart from the account, lesson and seconds, each save is identical: one answered question and
// one click for the day.
Fields Save(const Harness::Account& a, int lesson, int seconds) {
  return {{"act", "save"},         {"id", std::to_string(a.id)},
          {"pwd", a.digest},       {"book_id", std::to_string(lesson / 100)},
          {"lesson_id", std::to_string(lesson)},
          {"box_id", "3"},         {"study_loop", "0"},
          {"question_status", "30001001,1,0,0;"},
          {"right", "1"},          {"wrong", "0"},
          {"overtime", "0"},       {"valid_sec", std::to_string(seconds)},
          {"wrong_today", "0"},    {"right_today", "1"},
          {"click_today", "1"},    {"outtime_today", "0"}};
}

// Entries in status read question id, then three counts, and end with a semicolon. The default of
// 40 seconds shows up in the calendar totals. Keep pwd third, because the refusal test overwrites
// it by index.
Fields Practice(const Harness::Account& a, const std::string& status, int seconds = 40,
                const std::string& book = "30001") {
  return {{"act", "practice"}, {"id", std::to_string(a.id)}, {"pwd", a.digest},
          {"book_id", book},   {"question_status", status},  {"valid_sec", std::to_string(seconds)}};
}

// Here too pwd must stay at index 2, where the refusal test swaps in a wrong digest.
Fields History(const Harness::Account& a) {
  return {{"act", "history"}, {"id", std::to_string(a.id)}, {"pwd", a.digest}};
}

Fields Load(const Harness::Account& a) {
  return {{"act", "load"}, {"id", std::to_string(a.id)}, {"pwd", a.digest}, {"book", "30001"}};
}

// Each test runs once per storage engine, with a new database and harness for every run.
class Calendar : public ::testing::TestWithParam<DbKind> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so the bodies can
    // dereference h_ without checking it.
    if (auto why = TestDatabase::Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
    db_ = std::make_unique<TestDatabase>(GetParam());
    h_ = std::make_unique<Harness>(kFixture, server::ApiConfig{}, db_->location());
  }
  std::unique_ptr<TestDatabase> db_;
  // Declared after db_ so that it is destroyed first: the harness is gone before the database it
  // was pointed at.
  std::unique_ptr<Harness> h_;
};

}  // namespace

TEST_P(Calendar, EverySaveCountsOnItsDayAcrossSeveralDays) {
  Harness& h = *h_;
  auto a = h.AddUser("dora", "Secret123");
  auto b = h.AddUser("dina", "Secret123");
  json empty = h.Post(kStudy, History(a));
  ASSERT_EQ(empty["error"], 0) << empty;
  // The clock has not been set yet, so this relies on the harness starting on May 3, 2026.
  EXPECT_EQ(empty["today"], "2026-05-03");
  EXPECT_TRUE(empty["days"].empty());

  // 03:00 and 23:59 on May 3, then a day without study, then May 5 with a practice run, then
  // past midnight into May 6.
  h.clock().Set(1777777200);
  ASSERT_EQ(h.Post(kStudy, Save(a, 3000101, 300))["error"], 0);
  h.clock().Set(1777852740);  // 2026-05-03 23:59:00
  ASSERT_EQ(h.Post(kStudy, Save(a, 3000102, 120))["error"], 0);
  // Two whole days keep the time of day, giving 23:59 on May 5; the 120 seconds added further down
  // then reach 00:01 on May 6.
  h.clock().Advance(2 * 86400);
  ASSERT_EQ(h.Post(kStudy, Save(a, 3000101, 600))["error"], 0);
  ASSERT_EQ(h.Post(kStudy, Practice(a, "30001001,1,1,0;"))["error"], 0);
  h.clock().Advance(120);
  ASSERT_EQ(h.Post(kStudy, Save(b, 3000101, 50))["error"], 0);
  ASSERT_EQ(h.Post(kStudy, Save(a, 3000102, 90))["error"], 0);

  json r = h.Post(kStudy, History(a));
  ASSERT_EQ(r["error"], 0) << r;
  EXPECT_EQ(r["today"], "2026-05-06");
  // May 3 adds up two lessons, 300 + 120 = 420 seconds. May 5 adds a save and a practice run, 600
  // + 40 = 640, so both kinds count as runs. May 4 has no entry at all rather than one with zeros.
  EXPECT_EQ(r["days"], json::parse(R"([
      {"date":"2026-05-03","seconds":420,"runs":2},
      {"date":"2026-05-05","seconds":640,"runs":2},
      {"date":"2026-05-06","seconds":90,"runs":1}])"));
  // The second user's 50 seconds fall on the same day as the first user's 90, which shows that
  // days are kept per user.
  EXPECT_EQ(h.Post(kStudy, History(b))["days"],
            json::parse(R"([{"date":"2026-05-06","seconds":50,"runs":1}])"));
}

TEST_P(Calendar, PracticeAnswersReachTheLoadAndLeaveTheLesson) {
  Harness& h = *h_;
  auto a = h.AddUser("pia", "Secret123");
  ASSERT_EQ(h.Post(kStudy, Save(a, 3000101, 30))["error"], 0);
  json loaded = h.Post(kStudy, Load(a));
  EXPECT_EQ(loaded["practice_status"], "");  // the server takes practice answers, none yet
  // Copied out before any practice, since loaded is reassigned later and compared with this.
  const json record = loaded["lesson_list"];

  // Question 30001001 appears twice in one run, and its counts are summed by position: 1,2,0 plus
  // 1,0,0 gives 2,2,0.
  json saved = h.Post(kStudy, Practice(a, "30001001,1,2,0;30001002,0,0,1;30001001,1,0,0;"));
  ASSERT_EQ(saved["error"], 0) << saved;
  EXPECT_EQ(saved["save_status"], 1);
  EXPECT_EQ(saved["practice_status"], "30001001,2,2,0;30001002,0,0,1;");
  // A later run adds to the stored counts, so 0,0,1 becomes 3,0,1, and the question it does not
  // mention keeps its 2,2,0.
  saved = h.Post(kStudy, Practice(a, "30001002,3,0,0;"));
  EXPECT_EQ(saved["practice_status"], "30001001,2,2,0;30001002,3,0,1;");

  loaded = h.Post(kStudy, Load(a));
  EXPECT_EQ(loaded["practice_status"], "30001001,2,2,0;30001002,3,0,1;");
  EXPECT_EQ(loaded["lesson_list"], record);  // the lesson's box, pass and counters as they were
  // The single click comes from the save; the two practice runs add none.
  EXPECT_EQ(h.Login(a)["stat_total"]["click_times"], 1);
}

TEST_P(Calendar, APracticeRunPostedAgainWithItsIdCountsOnce) {
  Harness& h = *h_;
  auto a = h.AddUser("rory", "Secret123");
  auto b = h.AddUser("sage", "Secret123");
  Fields run = Practice(a, "30001001,1,2,0;");
  run.push_back({"run_id", "0123456789abcdef0123456789abcdef"});
  json first = h.Post(kStudy, run);
  ASSERT_EQ(first["error"], 0) << first;
  EXPECT_FALSE(first.contains("repeated"));
  json again = h.Post(kStudy, run);  // the reply to the first was lost; the app tries again
  ASSERT_EQ(again["error"], 0) << again;
  EXPECT_EQ(again["repeated"], 1);
  // Counting the run twice would give 2,4,0 here.
  EXPECT_EQ(again["practice_status"], "30001001,1,2,0;");
  EXPECT_EQ(h.Post(kStudy, History(a))["days"][0]["runs"], 1);
  // Run ids are the user's own, and a run without one counts each time it comes.
  Fields other = Practice(b, "30001001,0,1,0;");
  // Reuses the run_id pair appended last to the first user's run, now under another account.
  other.push_back(run.back());
  EXPECT_EQ(h.Post(kStudy, other)["practice_status"], "30001001,0,1,0;");
  h.Post(kStudy, Practice(a, "30001001,1,0,0;"));
  // The total is 1,2,0 from the run with an id plus 1,0,0 twice from the runs without one.
  EXPECT_EQ(h.Post(kStudy, Practice(a, "30001001,1,0,0;"))["practice_status"], "30001001,3,2,0;");
  Fields bad = Practice(a, "30001001,1,0,0;");
  bad.push_back({"run_id", "not an id!"});
  // A malformed id refuses the whole run instead of being dropped and the answers counted.
  EXPECT_EQ(h.Post(kStudy, bad)["error"], -2);
}

TEST_P(Calendar, BadPracticeRunsAreRefusedAndChangeNothing) {
  Harness& h = *h_;
  auto a = h.AddUser("quin", "Secret123");
  // Each case departs from an acceptable run in one respect, and what names the case when its
  // expectation fails.
  struct Case {
    const char* what;
    Fields fields;
  } cases[] = {
      {"a question of another book", Practice(a, "10001001,1,0,0;")},
      {"an unknown question", Practice(a, "30009999,1,0,0;")},
      {"a book without the right", Practice(a, "10001001,1,0,0;", 40, "10001")},
      {"an unknown book", Practice(a, "30001001,1,0,0;", 40, "77777")},
      {"a malformed status", Practice(a, "30001001,1,0;")},
      {"no answers", Practice(a, "")},
      {"an absurd count", Practice(a, "30001001,5000,0,0;")},
      {"a number too long", Practice(a, "30001001,0000000000001,0,0;")},
      {"negative seconds", Practice(a, "30001001,1,0,0;", -3)},
  };
  for (const auto& c : cases) EXPECT_EQ(h.Post(kStudy, c.fields)["error"], -2) << c.what;
  Fields wrongPassword = Practice(a, "30001001,1,0,0;");
  // Index 2 is the pwd pair built by Practice. The replacement has the form of a digest but does
  // not match, and the error is -4 rather than the -2 given for bad input.
  wrongPassword[2].second = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(h.Post(kStudy, wrongPassword)["error"], -4);
  Fields historyWrong = History(a);
  historyWrong[2].second = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(h.Post(kStudy, historyWrong)["error"], -4);
  // Checked after all the refusals, so a run that was rejected but still partly stored would show
  // up in the counts or in the calendar.
  EXPECT_EQ(h.Post(kStudy, Load(a))["practice_status"], "");
  EXPECT_TRUE(h.Post(kStudy, History(a))["days"].empty());
}

// The generator ends each test name with its engine's name instead of an index; gtest requires
// these suffixes to be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Engines, Calendar, ::testing::Values(DbKind::Sqlite, DbKind::Postgres),
                         [](const auto& info) { return std::string(testsupport::DbKindName(info.param)); });
