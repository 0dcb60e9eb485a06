// The core helpers against the real reference server: data files, sign-in replies, study
// records, over loopback HTTP with the real HTTP client.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/DataFiles.h"
#include "core/Global.h"
#include "core/SignIn.h"
#include "core/StudyRecords.h"
#include "core/TestSupport.h"
#include "platform/CurlHttp.h"
#include "tests/support/TestServer.h"

namespace {

// Gives each test its own server, HTTP client and Global state. Requests made through Global or
// http are handed to Wait, which drives them to their end on the test's thread.
class CoreAgainstServer : public ::testing::Test {
 protected:
  // The members are all built before this body runs, so the addresses are written after
  // GlobalsForTest has taken the services, and services.http points to a finished client.
  CoreAgainstServer() {
    services.http = &http;
    Global::Server = server.url() + "grammar/";
    Global::DataServer = server.url() + "api/grammar/";
    Global::WebServer = server.url() + "api/";
  }
  // A destructor's body runs before the members are destroyed, so Global is reset while the
  // server, client and services it was using still exist.
  ~CoreAgainstServer() override { ResetGlobalsForTest(nullptr); }

  // Returns the reply's text once the request is done. It uses EXPECT because ASSERT needs a void
  // function, so after a failure it still returns whatever text there is and the caller's own
  // checks go on.
  std::string Wait(const platform::HttpRequestPtr& r) {
    EXPECT_TRUE(r->StartError().empty()) << r->StartError();
    // The steady clock keeps the 20 second limit independent of changes to the system time.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!r->IsDone() && std::chrono::steady_clock::now() < until) {
      http.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(r->IsDone());
    EXPECT_FALSE(r->Failed()) << r->ErrorText();
    return r->Text();
  }
  std::string Download(DataFiles::Kind kind) {
    return Wait(http.Get(Global::DataServer + DataFiles::Info(kind).name));
  }

  // The order matters: globals takes the address of services, and destruction runs in reverse, so
  // the client goes before the server it talks to.
  testsupport::TestServer server;
  platform::CurlHttp http;
  platform::Services services;
  GlobalsForTest globals{&services};
};

TEST_F(CoreAgainstServer, SignInLoadsTheCourseAndRecordsRoundTrip) {
  testsupport::UserOptions alice;
  alice.phone = "13800000001";
  // Book 10001 is the one whose permission, remaining days and records are checked below.
  alice.books = {"10001:2030-01-01"};
  server.AddUser("alice", "Secret 123", alice);

  // The start-up files: the real course parses without a skipped line.
  for (auto kind : {DataFiles::Kind::Lesson, DataFiles::Kind::Book}) {
    auto r = DataFiles::ParseInto(kind, Download(kind));
    EXPECT_TRUE(r.decoded);
    EXPECT_GT(r.records, 0);
    EXPECT_EQ(r.skipped, 0) << DataFiles::Info(kind).name;
  }
  ASSERT_NE(Global::GetBookById(10001), nullptr);
  ASSERT_NE(Global::GetBookById(30001), nullptr);

  // This step must come before the login, which sends the UserId and builds its digest with the
  // DiscuzSalt that are read after the check reply is applied.
  JSONStr check;
  check.Add("act", "check");
  check.Add("name", "alice");
  auto checkReply = core::JsonValue::Parse(Wait(Global::POST(Global::Server + "userinfo.php", check)));
  ASSERT_EQ(checkReply.Int("error"), 0) << checkReply.Text("info");
  ASSERT_TRUE(SignIn::ApplyCheckReply(checkReply));
  EXPECT_GT(Global::User::UserId, 0);
  // The digest is MD5 over the hex MD5 of the password followed by the salt; the login sends this
  // instead of the password.
  Global::User::PassWord = Global::Md5(Global::Md5("Secret 123") + Global::User::DiscuzSalt);

  JSONStr login;
  login.Add("act", "login");
  login.Add("id", Global::User::UserId);
  login.Add("pwd", Global::User::PassWord);
  login.Add("major_ver", 1);
  login.Add("minor_ver", 0);
  login.Add("revision_ver", 12);
  login.Add("client_type", 2);
  login.Add("device", "Android-" + Global::Md5("test-device"));
  login.Add("device_ver", "test");
  auto loginReply = core::JsonValue::Parse(Wait(Global::POST(Global::Server + "userinfo.php", login)));
  ASSERT_EQ(loginReply.Int("error"), 0) << loginReply.Text("info");
  auto applied = SignIn::ApplyLoginReply(loginReply);
  ASSERT_TRUE(applied.ok) << applied.problem;
  EXPECT_TRUE(Global::UserPermission(10001));
  EXPECT_EQ(Global::User::EnableJunior, 1);
  ASSERT_NE(Global::User::GetBookPer(10001), nullptr);
  EXPECT_GT(Global::User::GetBookPer(10001)->RemainDay, 0);
  EXPECT_GT(Global::User::AllLesson, 0);

  // Links join questions to points, so all three files are loaded in one call; the questions'
  // PointList is checked through Global afterwards.
  auto load = DataFiles::LoadSignInFiles(Download(DataFiles::Kind::Question), Download(DataFiles::Kind::Point),
                                         Download(DataFiles::Kind::Link));
  EXPECT_EQ(load.question.skipped + load.point.skipped + load.link.skipped, 0);
  EXPECT_GT(load.link.records, 0);
  // Every lesson question is loaded, and the links reached the questions.
  std::size_t linked = 0;
  for (auto& lesson : Global::LessonList)
    for (auto& q : lesson.QuestionList) {
      auto* info = Global::GetQuestion(q.QuestionId);
      ASSERT_NE(info, nullptr) << q.QuestionId;
      // Counts lesson entries whose question has at least one point, so a question used by two
      // lessons counts twice; only a total of zero fails.
      linked += info->PointList.empty() ? 0 : 1;
    }
  EXPECT_GT(linked, 0u);

  // A record set on the server arrives in the lesson; a save comes back with the server's time.
  LessonInfo* lesson = nullptr;
  for (auto& l : Global::LessonList)
    if (l.BookId == 10001 && !lesson) lesson = &l;
  ASSERT_NE(lesson, nullptr);
  // Question 0 carries the record set on the server and question 1 the change saved later, so the
  // lesson needs both.
  ASSERT_GE(lesson->QuestionList.size(), 2u);
  Global::User::CurrentBookId = 10001;
  const int q0 = lesson->QuestionList[0].QuestionId;
  testsupport::RecordOptions record;
  record.loop = 1;
  record.right = 3;
  // One entry is the question id and three numbers, ended by ";". The first two come back as Right
  // 2 and Wrong 1.
  record.status = std::to_string(q0) + ",2,1,0;";
  record.time = "2024-05-01 08:00:00";
  server.SetRecord("alice", lesson->LessonId, 4, record);
  ASSERT_EQ(Global::LoadBookRecord(Wait(Global::LoadRecordRequest("LoadAndQuit:"))), 0);
  EXPECT_EQ(lesson->BoxId, 4);
  EXPECT_EQ(lesson->StudyLoop, 1);
  EXPECT_EQ(lesson->Right, 3);
  EXPECT_EQ(lesson->QuestionList[0].Right, 2);
  EXPECT_EQ(lesson->QuestionList[0].Wrong, 1);
  // Kept to show later that the save moved the time on from the one set in the record.
  const auto before = lesson->StudyTime;

  lesson->BoxId = 5;
  lesson->QuestionList[1].Overtime = 2;
  auto saved = core::JsonValue::Parse(Wait(Global::SaveLessonRecord(*lesson)));
  ASSERT_EQ(saved.Int("error"), 0) << saved.Text("info");
  // The saved values are cleared locally, so finding 5 and 2 again after the next load proves they
  // came from the server.
  lesson->BoxId = 0;
  lesson->QuestionList[1].Overtime = 0;
  ASSERT_EQ(Global::LoadBookRecord(Wait(Global::LoadRecordRequest("LoadAndQuit:"))), 0);
  EXPECT_EQ(lesson->BoxId, 5);
  EXPECT_EQ(lesson->QuestionList[1].Overtime, 2);
  EXPECT_GT(lesson->StudyTime, before);

  auto quit = core::JsonValue::Parse(Wait(Global::SaveConfig()));
  EXPECT_EQ(quit.Int("error"), 0) << quit.Text("info");
}

TEST_F(CoreAgainstServer, WrongDigestIsRefusedAndLoadFails) {
  server.AddUser("bob", "pw", testsupport::UserOptions());
  Global::User::UserId = 1;
  Global::User::PassWord = Global::Md5("not the digest");
  // The user fields are filled by hand without signing in, and the digest is made from another
  // text, so the load reports -1 where a good one reports 0.
  EXPECT_EQ(Global::LoadBookRecord(Wait(Global::LoadRecordRequest("LoadAndQuit:"))), -1);
}

}  // namespace
