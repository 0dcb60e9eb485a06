// A study run against the real reference server: the study screen in-process on the headless
// backend with the real HTTP client, and the real app binary driven by a script from sign-in
// to the home screen's lesson list.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "backend/headless/Headless.h"
#include "core/DataFiles.h"
#include "core/Global.h"
#include "core/JsonReader.h"
#include "core/SignIn.h"
#include "core/TestSupport.h"
#include "platform/CurlHttp.h"
#include "study/Study.h"
#include "study/WordSort.h"
#include "tests/support/E2E.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestServer.h"
#include "text/LineFeedFixed.h"
#include "video/avpControl.h"

namespace fs = std::filesystem;
using testsupport::Post;
using testsupport::ReadFile;
using testsupport::RunUntil;
using testsupport::TempDir;

namespace {

const char* const kUser = "linxiao";
const char* const kPassword = "Grammar2024";

const engine::BehaviourRegistry& StudyRegistry() {
  static const engine::BehaviourRegistry registry = [] {
    engine::BehaviourRegistry r;
    r.Add<Study>("Study");
    r.Add<avpControl>("avpControl");
    r.Add<LineFeedFixed>("LineFeedFixed");
    return r;
  }();
  return registry;
}

struct RunResult {
  int bookId = 0, lessonId = 0;
  int questions = 0;
  int answers = 0;
  std::string status;  // question_status the app holds after the run
};

// Signs in as the app does, loads the real course files, studies the first lesson of the
// current book on the study screen (wrong, timed out, wrong, then right) and waits for the
// save and reload to finish.
void StudyFirstLesson(testsupport::TestServer& server, RunResult& out) {
  platform::CurlHttp http;  // outlives the screen and its transfers
  headless::TestApp app(StudyRegistry(), std::string(GRAMMAR_SOURCE_DIR) + "/assets");
  app.services.http = &http;
  GlobalsForTest globals(&app.services);
  ASSERT_NO_FATAL_FAILURE(testsupport::SignInAsTheAppDoes(server, http, kUser, kPassword));

  LessonInfo* lesson = nullptr;
  for (auto& l : Global::LessonList)
    if (l.BookId == Global::User::CurrentBookId) {
      lesson = &l;
      break;
    }
  ASSERT_NE(lesson, nullptr);
  Global::User::CurrentLessonId = lesson->LessonId;
  out.bookId = lesson->BookId;
  out.lessonId = lesson->LessonId;
  out.questions = static_cast<int>(lesson->QuestionList.size());

  app.Load("Study");
  ASSERT_EQ(app.Scene().Name(), "Study");
  auto* study = app.Scene().ControllerAs<Study>();
  ASSERT_NE(study, nullptr);
  ASSERT_TRUE(app.Click("bTipOk"));
  while (QuestionInfo* q = WordSort::GetCurrent()) {
    ASSERT_LT(out.answers, 100);
    if (out.answers == 1) {
      app.Step(Study::WAIT_SEC + 0.2, 0.05);  // a long question has twice the time
      if (study->GetStudyStatus() != Study::STUDY_STATUS_RESULT)
        app.Step(Study::WAIT_SEC_LONG - Study::WAIT_SEC, 0.05);
    } else if (out.answers == 0 || out.answers == 2) {
      if (q->QuestionType == 0)
        ASSERT_TRUE(app.Click("bCant"));
      else
        ASSERT_TRUE(app.Click(q->QuestionType == 1 ? "bChoiceB" : "bChoiceA"));
    } else if (q->QuestionType > 0) {
      ASSERT_TRUE(app.Click(std::string("bChoice") + static_cast<char>('A' + q->QuestionType - 1)));
    } else {
      const std::string tmpl = study->OriginFillContent(), answer = study->OriginContent();
      for (std::size_t i = 0; i < tmpl.size(); ++i)
        if (tmpl[i] == '_') {
          ASSERT_TRUE(app.Click(std::string("b") + static_cast<char>(std::toupper(answer[i]))));
        }
    }
    ASSERT_EQ(study->GetStudyStatus(), Study::STUDY_STATUS_RESULT) << q->QuestionId;
    ++out.answers;
    app.Step(1.5);
    ASSERT_TRUE(app.Click("bNext"));
  }
  ASSERT_TRUE(app.Shown("pResult"));
  ASSERT_TRUE(RunUntil(app, [&] { return app.Shown("bResult") || app.Shown("bSaveRetry"); }));
  ASSERT_TRUE(app.Shown("bResult")) << app.Text("tSaveStatus");
  EXPECT_EQ(lesson->BoxId, 3);
  for (auto& tq : lesson->QuestionList)
    out.status += std::to_string(tq.QuestionId) + "," + std::to_string(tq.Right) + "," +
                  std::to_string(tq.Wrong) + "," + std::to_string(tq.Overtime) + ";";
  app.services.http = nullptr;
}

// The server's record of `lessonId` for the user, read with the load request.
core::JsonValue ServerRecord(testsupport::TestServer& server, long userId, int bookId,
                             int lessonId) {
  platform::CurlHttp http;
  auto check = core::JsonValue::Parse(
      Post(http, server.url() + "grammar/userinfo.php", {{"act", "check"}, {"name", kUser}}));
  std::string pwd = Global::Md5(Global::Md5(kPassword) + check.Text("salt"));
  auto reply = core::JsonValue::Parse(
      Post(http, server.url() + "grammar/userstudy.php",
           {{"act", "load"}, {"id", std::to_string(userId)}, {"pwd", pwd}, {"book", std::to_string(bookId)}}));
  auto list = reply.Member("lesson_list");
  for (int i = 0; i < list.Count(); ++i)
    if (list.At(i).Int("lesson_id") == lessonId) return list.At(i);
  return {};
}

// The script lines of a first start's sign-in, up to the home scene.
std::string SignInScript() {
  return std::string(testsupport::kAcceptFirstUse) + "until bLogin shown\ntype iName " + kUser +
         "\ntype iPwd " + kPassword + "\nclick bLogin\nscene Main\n";
}

void ExpectSavedRun(testsupport::TestServer& server, long userId, const RunResult& run) {
  core::JsonValue rec = ServerRecord(server, userId, run.bookId, run.lessonId);
  ASSERT_TRUE(rec.ok()) << "no record for lesson " << run.lessonId;
  EXPECT_EQ(rec.Int("box_id"), 3);
  EXPECT_EQ(rec.Int("study_loop"), 0);
  EXPECT_EQ(rec.Int("right"), run.questions);
  EXPECT_EQ(rec.Int("wrong"), 2);
  EXPECT_EQ(rec.Int("overtime"), 1);
  EXPECT_EQ(run.answers, run.questions + 3);
  EXPECT_EQ(rec.Text("question_status"), run.status);
  EXPECT_TRUE(rec.Date("study_time").has_value());
}

}  // namespace

TEST(StudyAgainstServer, FullRunMovesTheLessonToBoxThree) {
  testsupport::TestServer server;
  testsupport::UserOptions options;
  options.phone = "13800000011";
  long userId = server.AddUser(kUser, kPassword, options);
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(StudyFirstLesson(server, run));
  ASSERT_NO_FATAL_FAILURE(ExpectSavedRun(server, userId, run));
}

TEST(StudyScripted, SignInStudyLeaveAndWaitOnTheLessonList) {
  // The app's runs end without signing out; the in-process sign-in after them must not be
  // refused as a sign-in from elsewhere.
  testsupport::ServerOptions serverOptions;
  serverOptions.extraArgs = {"--online-minutes", "0"};
  testsupport::TestServer server(serverOptions);
  testsupport::UserOptions options;
  options.phone = "13800000012";
  long userId = server.AddUser(kUser, kPassword, options);
  fs::path data = TempDir("study-app-data");
  const std::string signIn = SignInScript();

  // In the app: start the lesson, let the first question time out, leave by the quit dialog.
  std::string log;
  int rc = testsupport::RunAppScript("--time-scale 10 --server-root " + server.url(), data,
                     signIn +
                         "until nbStudyStart shown\n"
                         "click nbStudyStart\n"
                         "until bTipOk shown\n"
                         "expect tInfo contains 当前课本题目总数为\n"
                         "click bTipOk\n"
                         "until tSec shown\n"
                         "wait 35\n"
                         "until bNext shown\n"
                         "expect tSec hidden\n"
                         "expect bQuit shown\n"
                         "click bQuit\n"
                         "click bQuitYes\n"
                         "until nbStudyStart shown\n",
                     log);
  ASSERT_EQ(rc, 0) << log;
  // Leaving early saves nothing.
  EXPECT_FALSE(ServerRecord(server, userId, Global::INIT_BOOK_ID, 3000101).ok());

  // A complete run of the lesson, then the app's lesson list makes it wait a day.
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(StudyFirstLesson(server, run));
  ASSERT_NO_FATAL_FAILURE(ExpectSavedRun(server, userId, run));
  // A fresh data folder: the first run remembered the sign-in, which would prefill the form.
  fs::remove_all(data);
  rc = testsupport::RunAppScript("--server-root " + server.url(), data,
                 signIn + "until tLessonTip text 您还有1天才可以学习\nexpect nbStudyStart hidden\n", log);
  EXPECT_EQ(rc, 0) << log;
  fs::remove_all(data);
}

// Two server processes behind the app on one PostgreSQL database: a run saved through one is
// what the other loads, for the load request and for the app's own lesson list.
TEST(StudyAcrossServers, ARunSavedThroughOneServerIsLoadedThroughAnother) {
  using testsupport::DbKind;
  if (auto why = testsupport::TestDatabase::Unavailable(DbKind::Postgres); !why.empty())
    GTEST_SKIP() << why;
  testsupport::TestDatabase db(DbKind::Postgres);
  testsupport::ServerOptions serverOptions;
  serverOptions.db = db.location();
  serverOptions.extraArgs = {"--online-minutes", "0"};
  testsupport::TestServer first(serverOptions), second(serverOptions);
  testsupport::UserOptions options;
  options.phone = "13800000013";
  long userId = first.AddUser(kUser, kPassword, options);

  RunResult run;
  ASSERT_NO_FATAL_FAILURE(StudyFirstLesson(first, run));
  ASSERT_NO_FATAL_FAILURE(ExpectSavedRun(second, userId, run));
  fs::path data = TempDir("study-two-servers");
  std::string log;
  int rc = testsupport::RunAppScript(
      "--server-root " + second.url(), data,
      SignInScript() + "until tLessonTip text 您还有1天才可以学习\nexpect nbStudyStart hidden\n",
      log);
  EXPECT_EQ(rc, 0) << log;
  fs::remove_all(data);
}
