// The storage on each database engine the server runs on: every case runs on SQLite and on
// PostgreSQL (skipped, saying so, when this run has no PostgreSQL server). Two storages opened
// on one database stand for two server processes.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "server/Api.h"
#include "server/Crypto.h"
#include "server/Sql.h"
#include "server/Storage.h"
#include "tests/support/TestDatabase.h"

using server::StorageError;
using testsupport::DbKind;
using testsupport::TestDatabase;

namespace {

// Exercises the storage interface on a fresh database per case, checking what each call returns
// and what later reads find. Small builders make accounts, records, totals and codes with fixed
// values, so that the sums in the checks can be worked out by hand. Where two server processes
// matter, a second storage is opened on the same location and calls alternate between the two,
// often from several threads. The merging of a run into a record is also checked alone, without a
// database. The last part lays down older schemas with raw SQL before the storage opens them, and
// compares the server's schema steps with kept copies.
server::NewUser Account(const std::string& name, const std::string& phone = "") {
  server::NewUser u;
  u.name = name;
  u.phone = phone;
  u.salt = "a1b2c3";
  u.verifier = "verifier-" + name;
  u.verifierSalt = "vsalt";
  u.iterations = 1000;
  u.created = 1777777200;
  return u;
}

// The book follows from the lesson number: 3000102 / 100 = 30001. The counters 2, 1 and 1 are
// fixed, and the merge checks further down count on them.
server::StudyRecord Record(int lesson, int box, const std::string& status = "") {
  server::StudyRecord r;
  r.bookId = lesson / 100;
  r.lessonId = lesson;
  r.boxId = box;
  r.right = 2;
  r.wrong = 1;
  r.overtime = 1;
  r.questionStatus = status;
  r.studyTime = 1777777300;
  return r;
}

// Ten seconds go with each click, so Clicks(30) stands for 300 seconds and every click total has a
// matching time total.
server::Totals Clicks(int n) {
  server::Totals t;
  t.clickTimes = n;
  t.validSec = 10 * n;
  return t;
}

// The code is valid for 600 seconds and blocks another for the same phone for 60. The tests place
// their times right around these two limits. The phone also serves as the key that UseCode looks
// up.
server::CodeIssue Code(const std::string& phone, const std::string& hash, std::int64_t now) {
  server::CodeIssue c;
  c.purpose = "reg";
  c.key = phone;
  c.phone = phone;
  c.codeHash = hash;
  c.message = "code for " + phone;
  c.now = now;
  c.expires = now + 600;
  c.minInterval = 60;
  return c;
}

// Gives each case an empty database of the chosen engine and a storage open on it.
class StorageTest : public ::testing::TestWithParam<DbKind> {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no case sees the null storage_
    // that is left in that event.
    if (auto why = TestDatabase::Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
    db_ = std::make_unique<TestDatabase>(GetParam());
    storage_ = server::OpenStorage(db_->location());
  }

  // Another process's view of the same database.
  std::unique_ptr<server::Storage> Open() { return server::OpenStorage(db_->location()); }

  // Declared before storage_ so that it is destroyed after it: the storage closes its connections
  // while the database still exists.
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<server::Storage> storage_;
};

}  // namespace

TEST_P(StorageTest, AccountsRoundTripAndNamesAndPhonesStayUnique) {
  auto& s = *storage_;
  // The name mixes quotes, a semicolon, Chinese text and SQL words. It has to come back unchanged,
  // which it would not if it were pasted into a statement.
  auto u = Account("a\"b'c;--语法 DROP TABLE users", "13800000001");
  u.nickname = "露西";
  u.birthday = "2001-02-03 00:00:00";
  u.company = "C & Co";
  u.intro = "%00 ?";
  u.group = 1;
  u.logLevel = 3;
  u.sex = 2;
  // An absent expiry is a state of its own, not a zero date, and is checked as such below.
  u.books = {{10001, 1800000000}, {20001, std::nullopt}};
  auto id = s.AddUser(u);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 10001);  // account numbers start at five digits
  auto second = s.AddUser(Account("second"));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 10002);

  auto found = s.FindUserByName(u.name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, *id);
  EXPECT_EQ(found->phone, "13800000001");
  EXPECT_EQ(found->salt, "a1b2c3");
  EXPECT_EQ(found->verifier, u.verifier);
  EXPECT_EQ(found->iterations, 1000);
  // A new account starts at credential version 0; password changes count up from there.
  EXPECT_EQ(found->credVersion, 0);
  EXPECT_EQ(found->nickname, "露西");
  EXPECT_EQ(found->birthday, u.birthday);
  EXPECT_EQ(found->company, "C & Co");
  EXPECT_EQ(found->intro, "%00 ?");
  EXPECT_EQ(found->group, 1);
  EXPECT_EQ(found->logLevel, 3);
  EXPECT_EQ(found->sex, 2);
  // Sound was never set on the new account, so this is the value an account starts with. The
  // active time likewise starts as the time of creation.
  EXPECT_EQ(found->sound, 1);
  EXPECT_EQ(found->activeTime, u.created);
  EXPECT_EQ(s.FindUserById(*id)->name, u.name);
  EXPECT_EQ(s.FindUserByPhone("13800000001")->id, *id);
  // The account "second" has no phone, yet an empty number must not find it.
  EXPECT_FALSE(s.FindUserByPhone(""));
  EXPECT_FALSE(s.FindUserById(99999));
  auto books = s.UserBooks(*id);
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].bookId, 10001);
  EXPECT_EQ(books[0].expire, 1800000000);
  EXPECT_EQ(books[1].bookId, 20001);
  EXPECT_FALSE(books[1].expire);

  // Names and phone numbers share one space: a phone that equals another account's name is refused
  // just like a taken name or phone.
  struct Case {
    const char* what;
    server::NewUser user;
  } refused[] = {
      {"name taken", Account(u.name)},
      {"phone taken", Account("other1", "13800000001")},
      {"phone is another's name", Account("other2", "second")},
  };
  for (const auto& c : refused) EXPECT_FALSE(s.AddUser(c.user)) << c.what;
  // A refused account leaves no row, even though its name was free and only the phone collided.
  EXPECT_FALSE(s.FindUserByName("other1"));

  // Renaming to a taken name reports false and leaves the old name in place.
  EXPECT_FALSE(s.RenameUser(*second, u.name));
  EXPECT_EQ(s.FindUserById(*second)->name, "second");
  EXPECT_TRUE(s.RenameUser(*second, "renamed"));
  EXPECT_EQ(s.FindUserById(*second)->name, "renamed");
  s.SetGroup(*second, 1);
  EXPECT_EQ(s.FindUserById(*second)->group, 1);
}

TEST_P(StorageTest, PasswordChangesMoveTheCredentialVersion) {
  auto id = *storage_->AddUser(Account("pat"));
  storage_->SetPassword(id, "new-verifier", "new-salt", 2000);
  auto u = storage_->FindUserById(id);
  EXPECT_EQ(u->verifier, "new-verifier");
  EXPECT_EQ(u->verifierSalt, "new-salt");
  EXPECT_EQ(u->iterations, 2000);
  // Each password change raises the version by one, and the next change, made through another
  // storage, continues the same count.
  EXPECT_EQ(u->credVersion, 1);
  // Seen at once through another connection to the database.
  Open()->SetPassword(id, "newer", "salt3", 2000);
  EXPECT_EQ(storage_->FindUserById(id)->credVersion, 2);
}

TEST_P(StorageTest, LoginActivityAndSettings) {
  auto& s = *storage_;
  auto id = *s.AddUser(Account("lee"));
  // The second value is the day number of the login: 1777777200 / 86400 rounds down to 20576.
  server::LoginState st{1777777200, 20576, 3, 15, 1777777200, 1777777500};
  s.SaveLogin(id, st);
  auto u = *s.FindUserById(id);
  EXPECT_EQ(u.firstLogin, 1777777200);
  EXPECT_EQ(u.lastLoginDay, 20576);
  EXPECT_EQ(u.loginDays, 3);
  EXPECT_EQ(u.loginPoint, 15);
  EXPECT_EQ(u.onlineUntil, 1777777500);
  // An absent online time means "leave it as it is", so only the active time moves here. The next
  // call passes both and moves both.
  s.SetActivity(id, 1777777300, std::nullopt);
  EXPECT_EQ(s.FindUserById(id)->activeTime, 1777777300);
  EXPECT_EQ(s.FindUserById(id)->onlineUntil, 1777777500);
  s.SetActivity(id, 1777777400, 1777777700);
  EXPECT_EQ(s.FindUserById(id)->onlineUntil, 1777777700);
  s.SetOnlineUntil(id, 0);
  EXPECT_EQ(s.FindUserById(id)->onlineUntil, 0);
  // Zero is a value to store, while an absent one leaves the setting alone. The second call
  // therefore changes the book and keeps sound at 0.
  s.SetConfig(id, 0, std::nullopt);
  EXPECT_EQ(s.FindUserById(id)->sound, 0);
  s.SetConfig(id, std::nullopt, 10001);
  u = *s.FindUserById(id);
  EXPECT_EQ(u.sound, 0);
  EXPECT_EQ(u.bookId, 10001);
  s.SetBookRight(id, {10001, 1800000000});
  s.SetBookRight(id, {10001, std::nullopt});  // replaces the expiry
  auto books = s.UserBooks(id);
  // Granting the same book twice keeps one right, with the later expiry, here none.
  ASSERT_EQ(books.size(), 1u);
  EXPECT_FALSE(books[0].expire);
}

TEST_P(StorageTest, SavesReplaceTheRecordAndAddToTheTotals) {
  auto& s = *storage_;
  auto id = *s.AddUser(Account("sam"));
  auto other = *s.AddUser(Account("tom"));
  s.SaveStudy(id, Record(3000102, 4, "30001003,1,0,0;"), Clicks(5));
  s.SaveStudy(id, Record(1000101, 3), Clicks(1));
  s.SaveStudy(id, Record(3000101, 3), Clicks(2));
  // This saves lesson 3000101 a second time. The record takes the new values, while the totals
  // grow by every save: 5 + 1 + 2 + 3 = 11 clicks and 110 seconds.
  auto totals = s.SaveStudy(id, Record(3000101, 5, "30001001,2,1,0;"), Clicks(3));
  EXPECT_EQ(totals.clickTimes, 11);  // what the account holds with this save
  EXPECT_EQ(totals.validSec, 110);
  s.SaveStudy(other, Record(3000101, 6), Clicks(100));

  auto book = s.Records(id, 30001);
  // Two rows for three saves in this book, since one lesson was saved twice. They come back by
  // lesson number although 3000102 was saved first.
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[0].lessonId, 3000101);
  EXPECT_EQ(book[0].boxId, 5);
  EXPECT_EQ(book[0].questionStatus, "30001001,2,1,0;");
  // The counter is 2 and not 4: a save without a run id replaces the stored counters instead of
  // adding to them.
  EXPECT_EQ(book[0].right, 2);
  EXPECT_EQ(book[0].wrong, 1);
  EXPECT_EQ(book[0].overtime, 1);
  EXPECT_EQ(book[0].studyTime, 1777777300);
  EXPECT_EQ(book[1].lessonId, 3000102);
  auto all = s.Records(id, std::nullopt);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].lessonId, 1000101);  // by book, then lesson
  auto u = *s.FindUserById(id);
  EXPECT_EQ(u.totals.clickTimes, 11);
  EXPECT_EQ(u.totals.validSec, 110);

  // The highest box so far is 5 and no lesson has a study loop, so nothing counts as mastered yet.
  EXPECT_TRUE(s.MasteredLessons(id).empty());
  // There are two ways to be mastered, and one record is made for each: box 6 in the first pass,
  // or any finished loop, here box 3 with studyLoop 1.
  auto mastered = Record(2000101, 6);
  s.SetRecord(id, mastered);
  mastered.lessonId = 2000102;
  mastered.boxId = 3;
  mastered.studyLoop = 1;
  s.SetRecord(id, mastered);
  EXPECT_EQ(s.MasteredLessons(id), (std::vector<int>{2000101, 2000102}));
  // The other account reached box 6 by an ordinary save, so SetRecord is not needed for mastery.
  EXPECT_EQ(s.MasteredLessons(other), (std::vector<int>{3000101}));

  s.SetRecord(id, Record(3000102, 1));
  EXPECT_EQ(s.Records(id, 30001)[1].boxId, 1);
  EXPECT_EQ(s.FindUserById(id)->totals.clickTimes, 11);  // a set record adds nothing
  // A save for an account that does not exist fails and leaves nothing behind.
  EXPECT_THROW(s.SaveStudy(99999, Record(3000101, 3), Clicks(1)), StorageError);
  // The failed save must not leave a record without an account behind: the record and the totals
  // are stored together or not at all.
  EXPECT_TRUE(s.Records(99999, std::nullopt).empty());
}

// Every save and every practice run counts in the calendar of the day it was saved on.
TEST_P(StorageTest, TheCalendarCountsEverySaveAndPracticeRunByDay) {
  auto& s = *storage_;
  auto id = *s.AddUser(Account("cal"));
  auto other = *s.AddUser(Account("cara"));
  const std::int64_t day = 20000;  // 2024-10-04 (UTC)
  // Puts the given time on a copy of the record, since Record always uses the same study time.
  auto at = [&](const server::StudyRecord& r, std::int64_t t) {
    auto copy = r;
    copy.studyTime = t;
    return copy;
  };
  s.SaveStudy(id, at(Record(3000101, 3), day * 86400 + 10), Clicks(30));          // 300 s
  s.SaveStudy(id, at(Record(3000102, 3), day * 86400 + 86399), Clicks(12));       // 120 s, same day
  s.SaveStudy(id, at(Record(3000101, 4), (day + 2) * 86400), Clicks(6));          // two days on
  s.SavePractice(id, 30001, {{30001001, 1, 2, 0}}, (day + 2) * 86400 + 50, 95);
  s.SavePractice(id, 30001, {{30001001, 1, 0, 1}}, (day + 3) * 86400, 200000);    // at most a day
  s.SaveStudy(other, at(Record(3000101, 3), day * 86400), Clicks(1));
  s.SetRecord(id, at(Record(3000103, 3), (day + 5) * 86400));                      // not a save

  auto days = s.StudyDays(id);
  // Six calls for this account give three days. The record set on day + 5 makes no entry, since
  // only saves and practice runs count.
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].day, day);
  // 300 + 120 seconds. The second save falls in the last second of the day, 86399, and still
  // belongs to it.
  EXPECT_EQ(days[0].seconds, 420);
  EXPECT_EQ(days[0].runs, 2);
  EXPECT_EQ(days[1].day, day + 2);
  // A lesson save and a practice run on one day share an entry: 6 clicks make 60 seconds, plus 95
  // of practice. The save was made exactly at midnight, which belongs to the day that begins.
  EXPECT_EQ(days[1].seconds, 60 + 95);
  EXPECT_EQ(days[1].runs, 2);
  EXPECT_EQ(days[2].day, day + 3);
  // The practice run claimed 200000 seconds and was cut to the 86400 of one day.
  EXPECT_EQ(days[2].seconds, 86400);
  ASSERT_EQ(s.StudyDays(other).size(), 1u);
  EXPECT_EQ(s.StudyDays(other)[0].seconds, 10);
  EXPECT_TRUE(s.StudyDays(99999).empty());
}

TEST_P(StorageTest, PracticeAnswersAddUpPerBookAndQuestionAndLeaveTheRecords) {
  auto& s = *storage_;
  auto id = *s.AddUser(Account("pat"));
  s.SaveStudy(id, Record(3000101, 4, "30001001,2,1,0;"), Clicks(1));
  // Each answer gives the question and then its right, wrong and overtime counts. Question
  // 30001001 collects 0 + 3 right, 2 + 1 wrong and 1 + 0 overtime over the two runs in this book.
  s.SavePractice(id, 30001, {{30001002, 1, 0, 0}, {30001001, 0, 2, 1}}, 1777777400, 30);
  s.SavePractice(id, 30001, {{30001001, 3, 1, 0}}, 1777777500, 30);
  s.SavePractice(id, 10001, {{30001001, 5, 5, 5}}, 1777777600, 30);  // kept apart by book
  auto p = s.Practice(id, 30001);
  ASSERT_EQ(p.size(), 2u);
  // Questions come back in order of their number, although 30001002 was stored first.
  EXPECT_EQ(p[0].questionId, 30001001);
  EXPECT_EQ(p[0].right, 3);
  EXPECT_EQ(p[0].wrong, 3);
  EXPECT_EQ(p[0].overtime, 1);
  EXPECT_EQ(p[1].questionId, 30001002);
  EXPECT_EQ(s.Practice(id, 10001).size(), 1u);
  EXPECT_TRUE(s.Practice(id, 20001).empty());
  // Practice leaves the lesson record alone, so its box and question counts are still those of the
  // save at the start, and the click total stays at 1.
  auto rec = s.Records(id, 30001);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].boxId, 4);
  EXPECT_EQ(rec[0].questionStatus, "30001001,2,1,0;");
  EXPECT_EQ(s.FindUserById(id)->totals.clickTimes, 1);
  // A practice run of an account that does not exist stores nothing.
  EXPECT_THROW(s.SavePractice(99999, 30001, {{30001001, 1, 0, 0}}, 1777777700, 5), StorageError);
  EXPECT_TRUE(s.Practice(99999, 30001).empty());
  EXPECT_TRUE(s.StudyDays(99999).empty());
}

namespace {

// Without a start the run does not say which record it began from, and is then taken as it is.
server::RunSave RunOf(const std::string& id, int lesson, int box, server::Totals add,
                    std::optional<server::RunStart> start = std::nullopt) {
  server::RunSave r;
  r.runId = id;
  r.record = Record(lesson, box, "30001001,2,1,0;");
  r.add = add;
  r.start = start;
  return r;
}

}  // namespace

// A run posted again (its answer lost, or replayed from the device), by any number of server
// processes at once, is applied once and answered alike every time.
TEST_P(StorageTest, ARunIdIsAppliedOnceWhateverPostsItAgain) {
  auto id = *storage_->AddUser(Account("ruth"));
  auto other = *storage_->AddUser(Account("rob"));
  auto second = Open();
  server::RunSave run = RunOf("6f1c0e", 3000101, 3, Clicks(4));
  std::vector<std::future<server::RunResult>> posts;
  // Eight threads post the same run, the even ones through the first storage and the odd ones
  // through the second, so the guard against repeats has to work in the database and not within
  // one storage.
  for (int i = 0; i < 8; ++i)
    posts.push_back(std::async(std::launch::async, [&, i] {
      return (i % 2 ? *second : *storage_).SaveRun(id, run);
    }));
  int applied = 0;
  for (auto& p : posts) {
    auto r = p.get();
    // Exactly one post may come back as not repeated; which one depends on timing.
    applied += !r.repeated;
    EXPECT_FALSE(r.boxKept);
    // A repeat gets the totals of the one application, 4, so a client cannot tell from them that
    // its first answer was lost.
    EXPECT_EQ(r.totals.clickTimes, 4);
  }
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(storage_->FindUserById(id)->totals.clickTimes, 4);
  ASSERT_EQ(storage_->StudyDays(id).size(), 1u);
  EXPECT_EQ(storage_->StudyDays(id)[0].runs, 1);  // one run in the calendar too
  auto before = second->AppliedRun(id, "6f1c0e");
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->repeated);
  EXPECT_EQ(before->totals.validSec, 40);
  EXPECT_FALSE(storage_->AppliedRun(id, "6f1c0f"));
  EXPECT_FALSE(storage_->AppliedRun(other, "6f1c0e"));  // run ids are the user's own

  // Nothing of a repeated run is stored again, even when it says something else.
  server::RunSave changed = run;
  // The same id now carries another box and 100 clicks. It is the id alone that decides, so both
  // are ignored.
  changed.record.boxId = 6;
  changed.add = Clicks(100);
  EXPECT_TRUE(storage_->SaveRun(id, changed).repeated);
  EXPECT_EQ(storage_->Records(id, 30001)[0].boxId, 3);
  EXPECT_EQ(storage_->FindUserById(id)->totals.clickTimes, 4);
  // The same id under another account is a different run and is applied there.
  EXPECT_FALSE(storage_->SaveRun(other, run).repeated);
  EXPECT_EQ(storage_->FindUserById(other)->totals.clickTimes, 4);
  // Saves without an id are applied each time, as before.
  storage_->SaveStudy(id, Record(3000101, 4), Clicks(1));
  storage_->SaveStudy(id, Record(3000101, 4), Clicks(1));
  // 4 from the run and 1 from each of the two saves without an id.
  EXPECT_EQ(storage_->FindUserById(id)->totals.clickTimes, 6);
}

// A run that began from a record the lesson has since left keeps the newer box; what it
// answered is added. One that began from the stored record takes its box step.
TEST_P(StorageTest, ARunFromAnOlderRecordDoesNotSetTheLessonBack) {
  auto& s = *storage_;
  auto id = *s.AddUser(Account("sue"));
  server::RunStart never;  // the lesson had no record when both runs began
  // With hasCounters set, the merge can subtract what was there at the start, here zeros, from
  // what the run reports.
  never.hasCounters = true;
  never.questionStatus = "30001001,0,0,0;";
  auto first = s.SaveRun(id, RunOf("a1", 3000101, 3, Clicks(2), never));
  EXPECT_FALSE(first.boxKept);
  auto stored = s.Records(id, 30001).at(0);
  EXPECT_EQ(stored.boxId, 3);

  // This run also began when there was no record, but the first run has since stored one. Its
  // start no longer matches, so its box step cannot be applied.
  server::RunSave late = RunOf("b2", 3000101, 3, Clicks(3), never);
  late.record.right = 5;
  late.record.wrong = 0;
  late.record.overtime = 1;
  late.record.questionStatus = "30001001,4,0,0;30001002,1,0,1;";
  late.record.studyTime = stored.studyTime + 3600;
  auto kept = s.SaveRun(id, late);
  EXPECT_TRUE(kept.boxKept);
  EXPECT_EQ(kept.totals.clickTimes, 5);
  auto merged = s.Records(id, 30001).at(0);
  EXPECT_EQ(merged.boxId, 3);
  // The study time stays with the box it belongs to, although the late run finished an hour later.
  EXPECT_EQ(merged.studyTime, stored.studyTime);
  // Only what the run itself added is carried over. It began at zero, so all 5 right answers are
  // added to the 2 stored ones.
  EXPECT_EQ(merged.right, 2 + 5);
  EXPECT_EQ(merged.wrong, 1);
  EXPECT_EQ(merged.overtime, 1 + 1);
  // For 30001001 the stored 2,1,0 gains the run's 4,0,0 and becomes 6,1,0. Question 30001002 was
  // not in the record and is added whole.
  EXPECT_EQ(merged.questionStatus, "30001001,6,1,0;30001002,1,0,1;");
  EXPECT_TRUE(s.AppliedRun(id, "b2")->boxKept);  // and answers so again

  // This start names the box and study time now stored, so the run is a direct continuation: it
  // takes its step to box 4, and its study time replaces the old one.
  server::RunStart now;
  now.boxId = 3;
  now.studyTime = stored.studyTime;
  auto next = RunOf("c3", 3000101, 4, Clicks(1), now);
  next.record.studyTime = stored.studyTime + 7200;
  EXPECT_FALSE(s.SaveRun(id, next).boxKept);
  EXPECT_EQ(s.Records(id, 30001).at(0).boxId, 4);
  EXPECT_EQ(s.Records(id, 30001).at(0).studyTime, stored.studyTime + 7200);
}

TEST(RunMerge, WhatARunLeavesInTheRecord) {
  // The status text holds one group per question: its number, then right, wrong and overtime. The
  // counters of the record itself are the 2, 1 and 1 set by Record.
  server::StudyRecord stored = Record(3000101, 5, "1,3,1,0;2,0,2,0;");
  stored.studyLoop = 1;
  stored.studyTime = 1000;
  server::RunSave save;
  save.record = Record(3000101, 4, "2,1,3,0;1,3,1,0;9,1,0,0;");
  save.record.right = 9;
  save.record.wrong = 0;  // fewer than at its start: nothing is taken away
  // The start differs from the stored record in box and time, so the run counts as begun from an
  // older state. Its counters are the base for working out what the run added.
  server::RunStart start;
  start.boxId = 3;
  start.studyLoop = 1;
  start.studyTime = 900;
  start.hasCounters = true;
  start.right = 7;
  start.wrong = 1;
  start.overtime = 1;
  start.questionStatus = "1,3,1,0;2,0,2,0;";

  struct Case {
    const char* name;
    std::optional<server::StudyRecord> stored;
    std::optional<server::RunStart> start;
    bool kept;
    int box, right, wrong;
    std::string status;
  };
  // Given the stored box, loop and time, this start matches the record. The copies below each
  // change one thing, so each case depends on one reason.
  server::RunStart counted = start;
  counted.studyTime = 1000;
  counted.boxId = 5;
  server::RunStart bare = start;
  bare.hasCounters = false;
  server::RunStart otherLoop = counted;
  otherLoop.studyLoop = 0;
  // In the older-record case right is 2 + (9 - 7) = 4, and wrong stays 1 because 0 - 1 is not
  // subtracted. Question 1 did not change during the run, question 2 went from 0,2,0 to 1,3,0, and
  // question 9 is new and goes last. The stored order of the questions is kept. Without counters
  // the gain cannot be worked out, so the stored counts stay as they are.
  const Case cases[] = {
      {"an old client", stored, std::nullopt, false, 4, 9, 0, "2,1,3,0;1,3,1,0;9,1,0,0;"},
      {"no record yet", std::nullopt, start, false, 4, 9, 0, "2,1,3,0;1,3,1,0;9,1,0,0;"},
      {"from the stored record", stored, counted, false, 4, 9, 0, "2,1,3,0;1,3,1,0;9,1,0,0;"},
      {"from an older record", stored, start, true, 5, 2 + 2, 1, "1,3,1,0;2,1,3,0;9,1,0,0;"},
      {"another pass", stored, otherLoop, true, 5, 2 + 2, 1, "1,3,1,0;2,1,3,0;9,1,0,0;"},
      {"no counters", stored, bare, true, 5, 2, 1, "1,3,1,0;2,0,2,0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    save.start = c.start;
    bool kept = false;
    auto r = server::ApplyRun(c.stored, save, kept);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(r.boxId, c.box);
    EXPECT_EQ(r.right, c.right);
    EXPECT_EQ(r.wrong, c.wrong);
    EXPECT_EQ(r.questionStatus, c.status);
    // Keeping the box also means keeping its time, 1000.
    if (c.kept) {
      EXPECT_EQ(r.studyTime, 1000);
    }
  }
}

TEST_P(StorageTest, CodesAreSpacedTriedAndConsumed) {
  auto& s = *storage_;
  using server::CodeCheck;
  const std::int64_t t = 1777777200;
  EXPECT_TRUE(s.IssueCode(Code("13900000001", "h1", t)));
  EXPECT_FALSE(s.IssueCode(Code("13900000001", "h2", t + 59)));  // too soon for this phone
  EXPECT_TRUE(s.IssueCode(Code("13900000002", "h3", t + 1)));
  // "h2" belongs to the request refused above and was never stored, so it is just a wrong code.
  // One wrong try leaves the real code usable.
  EXPECT_EQ(s.UseCode("reg", "13900000001", "h2", t + 2, 3), CodeCheck::Wrong);
  EXPECT_EQ(s.UseCode("reg", "13900000001", "h1", t + 3, 3), CodeCheck::Ok);
  EXPECT_EQ(s.UseCode("reg", "13900000001", "h1", t + 4, 3), CodeCheck::Missing);  // consumed
  // Issued at t + 1, this code runs out at t + 601. The right code one second later is reported as
  // expired and not as wrong.
  EXPECT_EQ(s.UseCode("reg", "13900000002", "h3", t + 602, 3), CodeCheck::Expired);

  // A new code replaces the old one and its count of wrong tries.
  EXPECT_TRUE(s.IssueCode(Code("13900000001", "h4", t + 60)));
  // Three wrong tries use up the limit of 3. After that even the right code is refused, until a
  // new one is issued.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.UseCode("reg", "13900000001", "x", t + 61, 3), CodeCheck::Wrong);
  EXPECT_EQ(s.UseCode("reg", "13900000001", "h4", t + 62, 3), CodeCheck::Exhausted);
  EXPECT_TRUE(s.IssueCode(Code("13900000001", "h5", t + 120)));
  EXPECT_EQ(s.UseCode("reg", "13900000001", "h5", t + 121, 3), CodeCheck::Ok);

  auto outbox = s.Outbox();
  // Five requests were made before this point and one was refused, so four messages were written.
  // A refused request must not send anything.
  ASSERT_EQ(outbox.size(), 4u);
  EXPECT_EQ(outbox[0].phone, "13900000001");
  EXPECT_EQ(outbox[0].text, "code for 13900000001");
  EXPECT_EQ(outbox[1].phone, "13900000002");
  EXPECT_EQ(outbox[3].time, t + 120);
}

TEST_P(StorageTest, ReportsAndDataFileStamps) {
  auto& s = *storage_;
  auto id = *s.AddUser(Account("rita"));
  s.AddReport(id, "选项\"B\" & 50%; DROP TABLE reports;--", 1777777200);
  // The report names an account that does not exist. It is kept with its number, and its user name
  // reads back empty.
  s.AddReport(424242, "from an account that is gone", 1777777201);
  auto reports = s.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].userName, "rita");
  EXPECT_EQ(reports[0].content, "选项\"B\" & 50%; DROP TABLE reports;--");
  EXPECT_EQ(reports[1].userName, "");
  EXPECT_EQ(reports[1].userId, 424242);

  EXPECT_FALSE(s.DataFile("g_book.dat"));
  s.SetDataFile("g_book.dat", {"abc", 100});
  // The second stamp replaces the first, both hash and time; a name never stamped has none at all.
  s.SetDataFile("g_book.dat", {"def", 200});
  auto stamp = s.DataFile("g_book.dat");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->hash, "def");
  EXPECT_EQ(stamp->time, 200);
}

// Two processes taking saves for one account at once lose none and count none twice; a save
// that fails among them takes nothing of the others with it.
TEST_P(StorageTest, ConcurrentSavesThroughTwoProcessesAllCountOnce) {
  auto id = *storage_->AddUser(Account("max"));
  auto second = Open();
  server::Storage* processes[] = {storage_.get(), second.get()};
  constexpr int kThreads = 8, kSaves = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      server::Storage& s = *processes[t % 2];
      // On every fifth turn the threads all write lesson 1000101, and otherwise each its own,
      // 1000102 for t = 0 up to 1000109 for t = 7. So both the contended and the separate case
      // occur.
      for (int i = 0; i < kSaves; ++i) {
        // Every thread writes its own lessons and, all of them, lesson 1000101.
        s.SaveStudy(id, Record(i % 5 == 0 ? 1000101 : 1000100 + 2 + t, i % 7), Clicks(1));
        // This holds for i = 3, 13 and 23, three failing saves per thread. Each would add 1000
        // clicks, so a leak would stand out in the totals.
        if (i % 10 == 3) {
          try {
            s.SaveStudy(99999, Record(1000101, 1), Clicks(1000));
          } catch (const StorageError&) {
            ++failures;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, kThreads * 3);
  auto u = *storage_->FindUserById(id);
  // 8 threads times 25 saves make 200 clicks, and 2000 seconds. Updates that read a total and
  // wrote it back without protection would lose some.
  EXPECT_EQ(u.totals.clickTimes, kThreads * kSaves);
  EXPECT_EQ(u.totals.validSec, 10 * kThreads * kSaves);
  // The shared lesson has one record however many threads wrote it, and each of the eight threads
  // has one of its own.
  EXPECT_EQ(second->Records(id, 10001).size(), 1u + kThreads);
  auto days = second->StudyDays(id);
  ASSERT_EQ(days.size(), 1u);
  // The saves carry the same study time, so the calendar gathers them in one day with the same
  // sums as the account totals.
  EXPECT_EQ(days[0].runs, kThreads * kSaves);
  EXPECT_EQ(days[0].seconds, 10 * kThreads * kSaves);
}

TEST_P(StorageTest, ConcurrentCodeRequestsAndTriesHoldAcrossProcesses) {
  auto second = Open();
  server::Storage* processes[] = {storage_.get(), second.get()};
  const std::int64_t t = 1777777200;
  std::vector<std::future<bool>> issued;
  for (int i = 0; i < 8; ++i)
    issued.push_back(std::async(std::launch::async, [&, i] {
      // The requests carry the same time, so the 60-second spacing lets one through. Checking for
      // an earlier code and storing the new one must be a single step for that to hold.
      return processes[i % 2]->IssueCode(Code("13900000009", "h" + std::to_string(i), t));
    }));
  int sent = 0;
  for (auto& f : issued) sent += f.get();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(storage_->Outbox().size(), 1u);

  std::vector<std::future<server::CodeCheck>> tries;
  for (int i = 0; i < 10; ++i)
    tries.push_back(std::async(std::launch::async, [&, i] {
      // The limit is four wrong tries. Whatever the order, four of the ten are counted as wrong
      // and the other six find the code exhausted.
      return processes[i % 2]->UseCode("reg", "13900000009", "wrong", t + 1, 4);
    }));
  int wrong = 0, exhausted = 0;
  for (auto& f : tries) {
    auto r = f.get();
    wrong += r == server::CodeCheck::Wrong;
    exhausted += r == server::CodeCheck::Exhausted;
  }
  EXPECT_EQ(wrong, 4);
  EXPECT_EQ(exhausted, 6);
}

TEST_P(StorageTest, OneOfConcurrentRegistrationsOfANameWins) {
  auto second = Open();
  server::Storage* processes[] = {storage_.get(), second.get()};
  std::vector<std::future<std::optional<std::int64_t>>> adds;
  for (int i = 0; i < 8; ++i)
    adds.push_back(std::async(std::launch::async, [&, i] {
      // Four registrations want the name "samename" and four the phone number, which they also use
      // as their name.
      auto u = Account(i % 2 ? "13700000001" : "samename", i % 2 ? "13700000001" : "");
      // Each attempt brings a different book, so a loser that stored its rights before failing
      // would show up as an extra book below.
      u.books = {{10000 + i, std::nullopt}};
      return processes[i % 2]->AddUser(u);
    }));
  int added = 0;
  std::int64_t winner = 0;
  for (auto& f : adds)
    if (auto id = f.get()) {
      ++added;
      winner = *id;
    }
  EXPECT_EQ(added, 2);  // one "samename", one account for the phone number
  ASSERT_TRUE(storage_->FindUserByPhone("13700000001"));
  // One book for the account means that nothing of the three losing attempts was kept.
  EXPECT_EQ(storage_->UserBooks(storage_->FindUserByName("samename")->id).size(), 1u);
  EXPECT_EQ(storage_->UserBooks(winner).size(), 1u);
}

TEST_P(StorageTest, ReopeningKeepsEverythingAndANewerSchemaIsRefused) {
  auto id = *storage_->AddUser(Account("una"));
  storage_->SaveStudy(id, Record(3000101, 4), Clicks(2));
  // The first storage is closed before the second opens, as in a restart; what is read next can
  // only come from the database.
  storage_.reset();
  storage_ = Open();
  EXPECT_EQ(storage_->Records(id, 30001).size(), 1u);
  EXPECT_EQ(storage_->FindUserById(id)->totals.clickTimes, 2);
  // Closed again, so that no open storage stands in the way of the raw change to the schema
  // version.
  storage_.reset();

  // As written by a later version of the server.
  int newer = server::sql::SchemaSteps().back().version + 1;
  if (GetParam() == DbKind::Sqlite) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_->location().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(newer)).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  } else {
    auto db = server::sql::OpenPostgres(db_->location());
    db->Write([&](server::sql::Session& s) {
      s.Run("UPDATE schema_version SET version = ?", {newer});
    });
  }
  try {
    Open();
    ADD_FAILURE() << "opened a database of a newer schema";
  } catch (const StorageError& e) {
    // The refusal has to say why, since a general failure to open would also throw a StorageError.
    EXPECT_NE(std::string(e.what()).find("newer than this grammar-server knows"), std::string::npos)
        << e.what();
  }
}

// Connections the database server ended while they sat in the pool are replaced.
TEST_P(StorageTest, SurvivesTheDatabaseServerDroppingItsConnections) {
  auto id = *storage_->AddUser(Account("vic"));
  storage_->SaveStudy(id, Record(3000101, 3), Clicks(1));
  std::vector<std::thread> readers;  // several connections in the pool
  // Reading from six threads at once can leave several connections in the pool, and each may be a
  // broken one after the drop.
  for (int i = 0; i < 6; ++i) readers.emplace_back([&] { storage_->Records(id, std::nullopt); });
  for (auto& t : readers) t.join();
  db_->DropConnections();
  EXPECT_EQ(storage_->FindUserById(id)->name, "vic");
  // Connections are dropped a second time so that a write, and not only a read, is the first to
  // meet a broken one.
  db_->DropConnections();
  storage_->SaveStudy(id, Record(3000102, 3), Clicks(1));
  // Exactly 2: recovering from the lost connection must neither lose the save nor apply it twice.
  EXPECT_EQ(storage_->FindUserById(id)->totals.clickTimes, 2);
}

// Counts of attempts: a wait once the threshold is reached, refusals that count nothing, waits
// that double up to the longest, a fresh start a window after the last wait, and all of it
// seen by another process and kept across a restart.
TEST_P(StorageTest, AttemptsWaitGrowAndHoldAcrossProcessesAndRestarts) {
  // In order: three attempts reach the threshold, they are counted within 900 seconds, the first
  // wait is 60 seconds and no wait exceeds 240.
  const server::LimitRule rule{3, 900, 60, 240};
  const server::Limit account{"signin:account:10001", rule}, address{"signin:address:203.0.113.9", rule};
  const std::int64_t t = 1777777200;
  auto& s = *storage_;
  auto other = Open();
  EXPECT_EQ(s.Blocked({account, address}, t), 0);
  EXPECT_EQ(s.CountAttempt({account}, t), 0);
  EXPECT_EQ(other->CountAttempt({account}, t + 1), 0);
  EXPECT_EQ(s.Blocked({account}, t + 2), 0);
  EXPECT_EQ(s.CountAttempt({account}, t + 2), 0);  // the third: a minute's wait from now
  // With several limits the longest wait is returned: 0 for the address and 60 for the account.
  EXPECT_EQ(other->Blocked({address, account}, t + 2), 60);
  // One blocked limit refuses the attempt for both, ten seconds into the 60. The address, though
  // free itself, is not counted either.
  EXPECT_EQ(other->CountAttempt({address, account}, t + 12), 50);  // refused: nothing counted
  EXPECT_EQ(s.Blocked({address}, t + 12), 0);

  struct Step {
    std::int64_t at, wait;  // an attempt at `at` after the last wait, and the wait it earns
  } steps[] = {{t + 62, 120}, {t + 182, 240}, {t + 422, 240}};
  for (const auto& step : steps) {
    // One second too early the attempt is refused with 1 second left. It counts nothing, or the
    // next attempt would not be let through on time.
    EXPECT_EQ(s.CountAttempt({account}, step.at - 1), 1) << step.at;
    EXPECT_EQ(s.CountAttempt({account}, step.at), 0) << step.at;
    EXPECT_EQ(s.Blocked({account}, step.at), step.wait) << step.at;
  }
  storage_.reset();
  other.reset();
  storage_ = Open();
  // The last wait runs from t + 422 for 240 seconds, so 100 seconds in, 140 remain. The new
  // storage knows this only from the database.
  EXPECT_EQ(storage_->Blocked({account}, t + 422 + 100), 140);
  // A window after the last wait the count starts again: two attempts do not wait.
  const std::int64_t later = t + 422 + 240 + 900;
  EXPECT_EQ(storage_->CountAttempt({account}, later), 0);
  EXPECT_EQ(storage_->CountAttempt({account}, later + 1), 0);
  EXPECT_EQ(storage_->Blocked({account}, later + 1), 0);
  EXPECT_EQ(storage_->CountAttempt({account}, later + 2), 0);
  // The third attempt of the new count waits 60 seconds again, so the doubling has been forgotten
  // too.
  EXPECT_EQ(storage_->Blocked({account}, later + 2), 60);
  storage_->ClearAttempts({account.key});
  EXPECT_EQ(storage_->Blocked({account}, later + 2), 0);
  // Attempts further apart than the window before any wait do not add up either.
  EXPECT_EQ(storage_->CountAttempt({address}, later + 3), 0);
  EXPECT_EQ(storage_->CountAttempt({address}, later + 4), 0);
  // This is 900 seconds after the first of the address's attempts but only 899 after the second.
  // It does not trigger a wait, so the window runs from the first attempt and not from the latest.
  EXPECT_EQ(storage_->CountAttempt({address}, later + 903), 0);
  EXPECT_EQ(storage_->Blocked({address}, later + 903), 0);
}

// Attempts at once through two processes are each counted: no more get through than the
// threshold, and the rest are refused.
TEST_P(StorageTest, ABurstOfAttemptsThroughTwoProcessesGetsNoMoreThrough) {
  const server::Limit account{"signin:account:10002", {5, 900, 60, 1800}};
  auto second = Open();
  server::Storage* processes[] = {storage_.get(), second.get()};
  std::vector<std::future<std::int64_t>> tries;
  for (int i = 0; i < 16; ++i)
    tries.push_back(std::async(std::launch::async, [&, i] {
      // The sixteen attempts carry one and the same time, so the wait that the fifth one starts
      // has its full 60 seconds for each of those refused.
      return processes[i % 2]->CountAttempt({account}, 1777777200);
    }));
  int counted = 0, refused = 0;
  for (auto& f : tries) {
    auto wait = f.get();
    counted += wait == 0;
    refused += wait == 60;
  }
  // Counting and checking must be one step in the database. Otherwise several attempts could read
  // a count below five at once and get through together.
  EXPECT_EQ(counted, 5);
  EXPECT_EQ(refused, 11);
}

TEST_P(StorageTest, AnAccountIsReadWithTheWaitOfItsLimits) {
  auto id = *storage_->AddUser(Account("wendy"));
  // With a threshold of 1 the first attempt already starts a wait, so one call is enough to block
  // a limit.
  const server::LimitRule rule{1, 900, 60, 240};
  const server::Limit account{"signin:account:" + std::to_string(id), rule},
      address{"signin:address:192.0.2.1", rule}, other{"signin:address:192.0.2.2", rule};
  // Starts at a value no wait can have, so the 0 checked below must have been written by the call.
  std::int64_t wait = -1;
  EXPECT_EQ(storage_->FindUserWithWait(id, {account, address}, 1777777200, &wait)->name, "wendy");
  EXPECT_EQ(wait, 0);
  EXPECT_EQ(storage_->CountAttempt({address}, 1777777200), 0);
  EXPECT_EQ(storage_->FindUserWithWait(id, {account, address}, 1777777210, &wait)->name, "wendy");
  // The address waits until 1777777260, so 50 seconds remain. The account is still returned: the
  // wait is reported beside it and does not hide it.
  EXPECT_EQ(wait, 50);
  EXPECT_EQ(storage_->CountAttempt({account}, 1777777220), 0);
  storage_->FindUserWithWait(id, {account, address}, 1777777230, &wait);
  // At ...230 the address has 30 seconds left and the account, blocked since ...220, has 50.
  EXPECT_EQ(wait, 50);  // the longer of the two
  storage_->FindUserWithWait(id, {account, other}, 1777777230, &wait);
  EXPECT_EQ(wait, 50);
  storage_->FindUserWithWait(id, {other}, 1777777230, &wait);
  EXPECT_EQ(wait, 0);
  EXPECT_FALSE(storage_->FindUserWithWait(99999, {account, address}, 1777777230, &wait));
}

TEST_P(StorageTest, PingAnswersWhileTheDatabaseDoes) {
  EXPECT_NO_THROW(storage_->Ping());
  db_->DropConnections();
  // The connections are gone at this point, so the ping has to open one and must not report the
  // database as down.
  EXPECT_NO_THROW(storage_->Ping());  // a new connection for the dropped one
}

INSTANTIATE_TEST_SUITE_P(Engines, StorageTest,
                         ::testing::Values(DbKind::Sqlite, DbKind::Postgres),
                         [](const auto& info) { return std::string(testsupport::DbKindName(info.param)); });

namespace {

// Opened as binary so that line ends are kept as they are, which the comparison of schema texts
// relies on. A file that cannot be opened yields an empty string.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs SQL text (several statements) on the test database as the old server would have.
void RunSql(const TestDatabase& db, const std::string& text) {
  if (db.kind() == DbKind::Sqlite) {
    sqlite3* c = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it; the test carries on
    // with its next line.
    ASSERT_EQ(sqlite3_open(db.location().c_str(), &c), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(c, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(c);
    return;
  }
  PGconn* c = PQconnectdb(db.location().c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  // PQexec runs several statements in one go but returns only the last result. The text must
  // therefore end with a statement that returns no rows to pass the check below.
  PGresult* r = PQexec(c, text.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
}

// Reads the version straight from the database, past the storage, so that a migration is not
// judged by the code that made it. -1 means that it could not be read.
int SchemaVersion(const TestDatabase& db) {
  int version = -1;
  if (db.kind() == DbKind::Sqlite) {
    sqlite3* c = nullptr;
    sqlite3_open(db.location().c_str(), &c);
    sqlite3_exec(
        c, "PRAGMA user_version",
        [](void* out, int, char** v, char**) {
          *static_cast<int*>(out) = std::atoi(v[0]);
          return 0;
        },
        &version, nullptr);
    sqlite3_close(c);
  } else {
    PGconn* c = PQconnectdb(db.location().c_str());
    PGresult* r = PQexec(c, "SELECT version FROM schema_version");
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) version = std::atoi(PQgetvalue(r, 0, 0));
    PQclear(r);
    PQfinish(c);
  }
  return version;
}

// A database as a released server left it: made by that release's schema SQL
// (tests/server/schemas/), with rows in its tables.
struct ShippedSchema {
  DbKind kind;
  int version;  // 0: SQLite before versions were counted
};

// Builds the SQL in the order a real database came about: the schema steps up to the version, the
// mark of that version, then the rows.
std::string ShippedSql(const ShippedSchema& shipped) {
  const std::filesystem::path dir = std::filesystem::path(GRAMMAR_SERVER_FIXTURE).parent_path() / "schemas";
  const bool sqlite = shipped.kind == DbKind::Sqlite;
  std::string sql;
  if (shipped.version == 0) {
    // Version 0 has no steps and no version mark, so its schema is a file of its own.
    sql = ReadText(dir / "sqlite-0.sql");
  } else {
    std::string steps = ReadText(dir / (sqlite ? "steps-sqlite.sql" : "steps-postgresql.sql"));
    std::string after = "-- step " + std::to_string(shipped.version + 1) + "\n";
    // Cuts the step file just before the following step: for version 3 at "-- step 4". For the
    // latest version no such line is found, find returns npos, and substr keeps the whole text.
    sql = steps.substr(0, steps.find(after));
    const std::string v = std::to_string(shipped.version);
    // The mark has to be where the server looks for it on each engine, or opening would start from
    // the wrong step.
    sql += sqlite ? "PRAGMA user_version=" + v + ";\n"
                  : "CREATE TABLE schema_version (version INTEGER NOT NULL);\n"
                    "INSERT INTO schema_version (version) VALUES (" + v + ");\n";
  }
  sql += ReadText(dir / "rows.sql");
  // Rows for tables that came with step 3 or later are added only from that version on. Version 2
  // runs none of these, version 4 runs both rows-3 and rows-4.
  for (int step = 3; step <= shipped.version; ++step)
    sql += ReadText(dir / ("rows-" + std::to_string(step) + ".sql"));
  return sql;
}

class SchemaMigration : public ::testing::TestWithParam<ShippedSchema> {};

}  // namespace

// Every schema a released server wrote, made from its own SQL with rows in it, opens with
// everything kept and every later step taken.
TEST_P(SchemaMigration, AnEarlierSchemaIsBroughtUpToDateKeepingEverything) {
  if (auto why = TestDatabase::Unavailable(GetParam().kind); !why.empty()) GTEST_SKIP() << why;
  TestDatabase db(GetParam().kind);
  // The old database is complete before the storage opens it, and opening is what brings it up to
  // date.
  RunSql(db, ShippedSql(GetParam()));
  auto storage = server::OpenStorage(db.location());
  EXPECT_EQ(SchemaVersion(db), server::sql::SchemaSteps().back().version);

  auto u = storage->FindUserByName("lucy_old");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->id, 10001);
  EXPECT_EQ(u->phone, "13800000001");
  EXPECT_EQ(u->nickname, "露西");
  EXPECT_EQ(u->credVersion, 0);
  EXPECT_EQ(u->loginDays, 3);
  EXPECT_EQ(u->totals.clickTimes, 40);
  // The password must still work after the migration: its digest with the old salt, hashed with
  // the kept verifier salt and iterations, has to give the kept verifier.
  EXPECT_EQ(server::Pbkdf2Hex(server::PasswordDigest("Secret123", u->salt), u->verifierSalt, u->iterations),
            u->verifier);
  auto books = storage->UserBooks(u->id);
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].expire, 1900000000);
  EXPECT_FALSE(books[1].expire);
  auto records = storage->Records(u->id, std::nullopt);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].questionStatus, "30001001,1,0,0;");
  EXPECT_EQ(storage->MasteredLessons(u->id), (std::vector<int>{1000102}));
  // The code was issued under the old schema and is still accepted, so its hash, expiry and tries
  // were carried over in usable form.
  EXPECT_EQ(storage->UseCode("forget", "10001", "x", 1700000500, 5), server::CodeCheck::Ok);
  ASSERT_EQ(storage->Outbox().size(), 1u);
  EXPECT_EQ(storage->Reports().at(0).userName, "lucy_old");
  EXPECT_EQ(storage->DataFile("g_book.dat")->time, 1700000000);

  const int version = GetParam().version;
  auto days = storage->StudyDays(u->id);
  // Calendar and practice rows exist only in databases that already had step 3. Older ones get the
  // tables, but nothing is worked out backwards from their records.
  if (version >= 3) {
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].seconds, 300);
    ASSERT_EQ(storage->Practice(u->id, 30001).size(), 1u);
    EXPECT_EQ(storage->Practice(u->id, 30001)[0].wrong, 1);
  } else {
    EXPECT_TRUE(days.empty());  // the calendar starts with the next save
  }
  auto run = storage->AppliedRun(u->id, "run-7f3a");
  // Applied runs came with step 4, so the run is known exactly when the shipped database could
  // hold it.
  EXPECT_EQ(run.has_value(), version >= 4);
  if (run) {
    EXPECT_TRUE(run->boxKept);
  }

  // What the later steps brought works on it.
  storage->SetPassword(u->id, "v2", "vs2", 1000);
  EXPECT_EQ(storage->FindUserById(u->id)->credVersion, 1);
  // The counting of attempts is used once, with a default rule, to show that its table is in
  // place.
  EXPECT_EQ(storage->CountAttempt({{"signin:account:10001", {}}}, 1700000600), 0);
  auto next = storage->AddUser(Account("newcomer", "13800000002"));
  ASSERT_TRUE(next);
  // New accounts go on from the highest number kept, 10001, so the migration did not restart the
  // numbering.
  EXPECT_EQ(*next, 10002);
  storage.reset();
  EXPECT_NO_THROW(server::OpenStorage(db.location()));  // and opens again with nothing to take
}

// A released step never changes: the server's steps start with the ones kept here.
TEST(SchemaSteps, ReleasedStepsStayAsTheyWere) {
  const std::filesystem::path dir = std::filesystem::path(GRAMMAR_SERVER_FIXTURE).parent_path() / "schemas";
  // Removes newlines at both ends only, so the layout around a step does not matter while a change
  // inside it does.
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.front() == '\n') s.erase(0, 1);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  for (bool sqlite : {true, false}) {
    std::string steps = ReadText(dir / (sqlite ? "steps-sqlite.sql" : "steps-postgresql.sql"));
    int released = 0;
    // Moves from one "-- step" line to the next and counts them, so the n-th step in the file is
    // compared with the n-th step of the server.
    for (std::size_t at = steps.find("-- step "); at != std::string::npos; ++released) {
      std::size_t body = steps.find('\n', at) + 1;
      std::size_t next = steps.find("-- step ", body);
      // at() throws when the server has fewer steps than the kept file, so a removed step fails
      // the test too.
      const auto& step = server::sql::SchemaSteps().at(static_cast<std::size_t>(released));
      // The body runs from the line after the marker to the next marker, or to the end of the text
      // for the last step.
      EXPECT_EQ(trimmed(steps.substr(body, next == std::string::npos ? std::string::npos : next - body)),
                trimmed(sqlite ? step.sqlite : step.postgres))
          << (sqlite ? "SQLite" : "PostgreSQL") << " step " << step.version;
      at = next;
    }
    // Guards against a file that was not found or was cut short, in which case the loop would
    // compare too little and still pass. The number grows with each step added to the kept files.
    EXPECT_EQ(released, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, SchemaMigration,
                         ::testing::Values(ShippedSchema{DbKind::Sqlite, 0}, ShippedSchema{DbKind::Sqlite, 2},
                                           ShippedSchema{DbKind::Sqlite, 3}, ShippedSchema{DbKind::Sqlite, 4},
                                           ShippedSchema{DbKind::Postgres, 2}, ShippedSchema{DbKind::Postgres, 3},
                                           ShippedSchema{DbKind::Postgres, 4}),
                         [](const auto& info) {
                           // The name needs both engine and version, since test names within a
                           // suite must be unique and each engine appears with several versions.
                           return std::string(testsupport::DbKindName(info.param.kind)) + "_" +
                                  std::to_string(info.param.version);
                         });
