// The limits on guessing, over loopback HTTP against an in-process server whose clock the
// tests move: wrong passwords and recovery codes per account and per client address, code
// messages per address, held in the database across processes and restarts.
#include <gtest/gtest.h>

#include <future>

#include "tests/server/Harness.h"
#include "tests/support/TestDatabase.h"

using namespace servertest;
using nlohmann::json;

namespace {

const std::string kInfo = "/grammar/userinfo.php";
const std::string kStudy = "/grammar/userstudy.php";
const std::string kReg = "/api/userreg.php";

Harness::Account Wrong(Harness::Account a) {
  a.digest = server::PasswordDigest("Wrong9999", "zz");
  return a;
}

// A refusal to wait: its code, message and seconds.
void ExpectWait(const json& r, int minutes, std::int64_t seconds, const char* what = "尝试次数过多") {
  EXPECT_EQ(r["error"], -5) << r;
  EXPECT_EQ(r["info"], std::string(what) + "，请" + std::to_string(minutes) + "分钟后再试") << r;
  EXPECT_EQ(r["retry_after"], seconds) << r;
}

}  // namespace

TEST(Limits, ABurstOfWrongPasswordsIsRefusedAndTheOwnerGetsInAfterTheWait) {
  Harness h;
  auto a = h.AddUser("owner_01", "Secret123");
  std::vector<std::future<json>> burst;
  for (int i = 0; i < 32; ++i)
    burst.push_back(std::async(std::launch::async, [&, i] {
      return h.Login(Wrong(a), "198.51.100." + std::to_string(i % 4 + 1));
    }));
  int wrongs = 0, waits = 0;
  for (auto& f : burst) {
    json r = f.get();
    wrongs += r["error"] == -4;
    waits += r["error"] == -5;
  }
  EXPECT_EQ(wrongs, 5);  // checked one after another, whatever came at once
  EXPECT_EQ(waits, 27);

  // The owner, from elsewhere, waits too, and is told so already by the user check.
  ExpectWait(h.Login(a, "203.0.113.50"), 1, 60);
  ExpectWait(h.Post(kInfo, {{"act", "check"}, {"name", "owner_01"}}, "203.0.113.50"), 1, 60);
  h.clock().Advance(59);
  ExpectWait(h.Login(a, "203.0.113.50"), 1, 1);
  h.clock().Advance(1);
  EXPECT_EQ(h.Login(a, "203.0.113.50")["error"], 0);

  // The right password forgot the count: a wrong one now is only wrong.
  EXPECT_EQ(h.Login(Wrong(a))["error"], -4);

  // Each try after a wait doubles the next one, up to half an hour.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h.Login(Wrong(a))["error"], -4);
  const struct {
    int minutes;
    std::int64_t seconds;
  } waits2[] = {{2, 120}, {4, 240}, {8, 480}, {16, 960}, {30, 1800}, {30, 1800}};
  std::int64_t wait = 60;
  for (const auto& w : waits2) {
    h.clock().Advance(wait);
    EXPECT_EQ(h.Login(Wrong(a))["error"], -4);
    ExpectWait(h.Login(a), w.minutes, w.seconds);
    wait = w.seconds;
  }
  h.clock().Advance(wait);
  EXPECT_EQ(h.Login(a)["error"], 0);
}

TEST(Limits, EveryCheckOfAPasswordCounts) {
  Harness h;
  auto a = h.AddUser("owner_02", "Secret123");
  std::string id = std::to_string(a.id), bad = Wrong(a).digest;
  const Fields tries[] = {
      {{"act", "load"}, {"id", id}, {"pwd", bad}, {"book", "30001"}},
      {{"act", "logout"}, {"id", id}, {"pwd", bad}},
      {{"act", "reset"}, {"id", id}, {"pwd_old", "Wrong1234"}, {"pwd_new", "Newpass123"}},
      {{"act", "load"}, {"id", id}, {"pwd", bad}, {"book", "30001"}},
      {{"act", "reset"}, {"id", id}, {"pwd_old", "Wrong1234"}, {"pwd_new", "Newpass123"}},
  };
  const std::string paths[] = {kStudy, kInfo, kReg, kStudy, kReg};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.Post(paths[i], tries[i])["error"], -4) << i;
  ExpectWait(h.Post(kStudy, {{"act", "load"}, {"id", id}, {"pwd", a.digest}, {"book", "30001"}}), 1, 60);
  ExpectWait(h.Post(kReg, {{"act", "reset"}, {"id", id}, {"pwd_old", "Secret123"}, {"pwd_new", "Newpass123"}}),
             1, 60);
  h.clock().Advance(60);
  EXPECT_EQ(h.Post(kStudy, {{"act", "load"}, {"id", id}, {"pwd", a.digest}, {"book", "30001"}})["error"], 0);
}

TEST(Limits, OneAddressTryingManyAccountsWaitsAndLearnersBehindItDoNot) {
  Harness h;
  std::vector<Harness::Account> learners;
  for (int i = 0; i < 25; ++i)
    learners.push_back(h.AddUser("learner_" + std::to_string(i), "Secret123"));
  // A class signing in behind one address, all at once, is never held up.
  std::vector<std::future<json>> logins;
  for (const auto& l : learners)
    logins.push_back(std::async(std::launch::async, [&] { return h.Login(l, "192.0.2.7"); }));
  for (auto& f : logins) EXPECT_EQ(f.get()["error"], 0);

  // One wrong password for each of twenty accounts (and unknown ones) from one network:
  // an IPv6 address counts with the rest of its /64.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(h.Login(Wrong(learners[i]), "2001:db8:5:6::" + std::to_string(i + 1))["error"], -4);
  auto nobody = learners[0];
  nobody.id = 99999;
  EXPECT_EQ(h.Login(nobody, "2001:db8:5:6:ffff::1")["error"], -4);
  EXPECT_EQ(h.Login(nobody, "2001:db8:5:6::abcd")["error"], -4);
  ExpectWait(h.Login(learners[24], "2001:db8:5:6::99"), 1, 60);
  EXPECT_EQ(h.Login(learners[24], "2001:db8:5:7::99")["error"], 0);  // another network
  EXPECT_EQ(h.Login(learners[23], "192.0.2.7")["error"], 0);
  h.clock().Advance(60);
  EXPECT_EQ(h.Login(learners[24], "2001:db8:5:6::99")["error"], 0);
}

TEST(Limits, RecoveryCodesAndCodeMessages) {
  Harness h;
  auto a = h.AddUser("owner_03", "Secret123", "13800000003");
  auto forget = [&] { return h.Post(kReg, {{"act", "forget"}, {"username", "owner_03"}}); };
  auto reset = [&](const std::string& code) {
    return h.Post(kReg, {{"act", "forget_reset"}, {"username", "owner_03"}, {"pwd", "Again1234"},
                         {"vcode", code}});
  };
  ASSERT_EQ(forget()["error"], 0);
  std::string code = h.LatestCode("13800000003");
  std::string wrong = code == "999999" ? "999998" : "999999";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reset(wrong)["info"], "验证码错误");
  h.clock().Advance(30);
  ExpectWait(reset(code), 1, 30);
  h.clock().Advance(30);
  ASSERT_EQ(forget()["error"], 0);
  code = h.LatestCode("13800000003");
  EXPECT_EQ(reset(code)["error"], 0);
  EXPECT_EQ(h.Login(a)["error"], -4);  // the password was changed

  // Code messages from one address: ten in a quarter of an hour, to any numbers.
  for (int i = 0; i < 10; ++i) {
    std::string phone = "1390000001" + std::to_string(i);
    EXPECT_EQ(h.Post(kReg, {{"act", "send"}, {"username", phone}, {"phone", phone}, {"vcode", "1"}}, "192.0.2.9")["error"], 0)
        << i;
  }
  ExpectWait(h.Post(kReg, {{"act", "send"}, {"username", "13900000020"}, {"phone", "13900000020"}}, "192.0.2.9"),
             1, 60, "发送次数过多");
  ExpectWait(h.Post(kReg, {{"act", "forget"}, {"username", "owner_03"}}, "192.0.2.9"), 1, 60, "发送次数过多");
  EXPECT_EQ(h.Post(kReg, {{"act", "send"}, {"username", "13900000020"}, {"phone", "13900000020"}}, "192.0.2.10")["error"], 0);
  EXPECT_EQ(h.storage().Outbox().size(), 13u);
}

namespace {

class LimitsAcrossProcesses : public ::testing::TestWithParam<testsupport::DbKind> {};

}  // namespace

// The wait holds in another process on the same database, and in a process started anew.
TEST_P(LimitsAcrossProcesses, AWaitHoldsInEveryProcessAndAfterARestart) {
  if (auto why = testsupport::TestDatabase::Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  testsupport::TestDatabase db(GetParam());
  auto one = std::make_unique<Harness>(kFixture, server::ApiConfig{}, db.location());
  Harness two(kFixture, server::ApiConfig{}, db.location());
  auto a = one->AddUser("owner_04", "Secret123");
  for (int i = 0; i < 5; ++i) EXPECT_EQ((i % 2 ? two : *one).Login(Wrong(a))["error"], -4);
  ExpectWait(two.Login(a), 1, 60);
  one.reset();
  Harness three(kFixture, server::ApiConfig{}, db.location());
  ExpectWait(three.Login(a), 1, 60);
  three.clock().Advance(60);
  EXPECT_EQ(three.Login(a)["error"], 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, LimitsAcrossProcesses,
                         ::testing::Values(testsupport::DbKind::Sqlite, testsupport::DbKind::Postgres),
                         [](const auto& info) { return std::string(testsupport::DbKindName(info.param)); });
