// The home scene in the real app against the real reference server and sample course: sign
// in, the lesson list of the current book, the detail panel, the five tabs, the tab kept
// across scenes, the review gate of a mastered lesson and the start of a due one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/Global.h"
#include "core/JsonReader.h"
#include "platform/CurlHttp.h"
#include "tests/support/E2E.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using testsupport::AppRegistry;
using testsupport::Post;
using testsupport::ReadFile;
using testsupport::RunUntil;
using testsupport::TempDir;

namespace {

const char* const kUser = "zhanghome";
const char* const kPassword = "Grammar2025";

// The server's record of one lesson of the free book, read as the app would.
core::JsonValue ServerRecord(const testsupport::TestServer& server, long userId, int lessonId) {
  platform::CurlHttp http;
  auto check = core::JsonValue::Parse(
      Post(http, server.url() + "grammar/userinfo.php", {{"act", "check"}, {"name", kUser}}));
  std::string pwd = Global::Md5(Global::Md5(kPassword) + check.Text("salt"));
  auto reply = core::JsonValue::Parse(Post(
      http, server.url() + "grammar/userstudy.php",
      {{"act", "load"}, {"id", std::to_string(userId)}, {"pwd", pwd}, {"book", "30001"}}));
  auto list = reply.Member("lesson_list");
  for (int i = 0; i < list.Count(); ++i)
    if (list.At(i).Int("lesson_id") == lessonId) return list.At(i);
  return {};
}

}  // namespace

TEST(HomeScripted, LessonsDetailTabsGateAndStart) {
  testsupport::ServerOptions serverOptions;
  serverOptions.extraArgs = {"--online-minutes", "0"};
  testsupport::TestServer server(serverOptions);
  testsupport::UserOptions options;
  options.phone = "13800000031";
  long userId = server.AddUser(kUser, kPassword, options);
  // Lesson 3 of the free book was mastered today: it waits three days.
  testsupport::RecordOptions mastered;
  mastered.right = 9;
  mastered.wrong = 1;
  server.SetRecord(kUser, 3000103, 6, mastered);

  const std::string script = std::string(testsupport::kAcceptFirstUse) +
      "until bLogin shown\n"
      "type iName " + kUser + "\n"
      "type iPwd " + kPassword + "\n"
      "click bLogin\n"
      "scene Main\n"
      // Lands on the home tab with the free book's lessons; the first is due.
      "until ntBookName text 语法入门（体验课本）\n"
      "expect pHome shown\n"
      "expect nbHome inert\n"
      "expect tHomeLessonAll text 总计8课\n"
      "expect tHomeLessonComplete text 已掌握1课\n"
      "expect vLesson/item0 shown\n"
      "expect vLesson/item7 shown\n"
      "expect vLesson/item0/tLessonTitle text #1 名词的单复数\n"
      "expect vLesson/item2/tLessonStage text 已掌握\n"
      "expect nbStudyStart shown\n"
      "expect tLessonTip hidden\n"
      // The detail panel of the mastered lesson.
      "click vLesson/item2/bDetail\n"
      "until npLessonDetail shown\n"
      "expect tLessonDetailTitle text 语法入门（体验课本） - Unit 3 人称代词和物主代词\n"
      "expect tLessonDetailTip text 您的本课正确率为 :90%\n"
      "expect vPoint/item0 shown\n"
      "click nbDetailOk\n"
      "expect npLessonDetail hidden\n"
      // Through all five tabs.
      "click nbStudy\n"
      "wait 1\n"
      "expect pStudy shown\n"
      "expect nbStudy inert\n"
      "expect nbHome interactable\n"
      "click nbTree\n"
      "wait 1\n"
      "expect pTree shown\n"
      "expect pHome hidden\n"
      "click nbSetting\n"
      "wait 1\n"
      "expect pSetting shown\n"
      "expect tVer contains Version\n"
      "click nbMy\n"
      "wait 1\n"
      "expect pMy shown\n"
      "expect tMyUserName text " + kUser + "\n"
      // The open tab survives a visit to another scene.
      "click bUser\n"
      "scene User\n"
      "expect tUserName text " + kUser + "\n"
      "click bBack\n"
      "scene Main\n"
      "expect pMy shown\n"
      "expect nbMy inert\n"
      "expect pHome hidden\n"
      "click nbHome\n"
      "wait 1\n"
      // The review gate.
      "click vLesson/item2\n"
      "until tLessonTip text 该课已经掌握，3天之后可以复习\n"
      "expect nbStudyStart hidden\n"
      "click vLesson/item0\n"
      "until nbStudyStart shown\n"
      "expect tLessonTip hidden\n"
      "click nbStudyStart\n"
      "scene Study\n";

  fs::path data = TempDir("home-app-data");
  std::string log;
  int rc = testsupport::RunAppScript("--time-scale 10 --server-root " + server.url(), data, script, log);
  ASSERT_EQ(rc, 0) << log;

  // Opening the study screen saves nothing; the mastered lesson is as the server had it.
  EXPECT_FALSE(ServerRecord(server, userId, 3000101).ok());
  core::JsonValue rec = ServerRecord(server, userId, 3000103);
  ASSERT_TRUE(rec.ok());
  EXPECT_EQ(rec.Int("box_id"), 6);
  fs::remove_all(data);
}
