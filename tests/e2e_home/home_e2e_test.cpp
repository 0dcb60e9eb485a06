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
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;

namespace {

const char* const kUser = "zhanghome";
const char* const kPassword = "Grammar2025";

fs::path TempDir(const std::string& what) {
  fs::path d = fs::temp_directory_path() /
               (what + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(d);
  return d;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the app binary headless on a script; the exit status, its output into `log`.
int RunScript(const std::string& extraArgs, const fs::path& dataDir, const std::string& script,
              std::string& log) {
  fs::path dir = TempDir("home-script");
  std::ofstream(dir / "script.txt") << script;
  std::string cmd = std::string(GRAMMAR_APP_BINARY) + " --headless --script " +
                    (dir / "script.txt").string() + extraArgs + " --data-dir " +
                    dataDir.string() + " > " + (dir / "log").string() + " 2>&1";
  int rc = std::system(cmd.c_str());
  log = ReadFile(dir / "log");
  fs::remove_all(dir);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Why scripted runs cannot happen yet, or "" when they can: the app must run scripts and
// the sign-in scene must be there.
std::string ScriptedRunsMissing() {
  fs::path scenes = fs::path(GRAMMAR_SOURCE_DIR) / "assets" / "scenes";
  if (!fs::exists(scenes / "Login.json")) return "the sign-in scene is not in the tree yet";
  fs::path data = TempDir("home-probe");
  std::string log;
  int rc = RunScript("", data, "expect NoSuchWidgetAnywhere shown\n", log);
  fs::remove_all(data);
  if (rc == 0) return "the app binary does not run scripts yet";
  return "";
}

std::string Post(platform::Http& http, const std::string& url, const platform::FormFields& fields) {
  auto req = http.PostForm(url, fields);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!req->IsDone() && std::chrono::steady_clock::now() < end) {
    http.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return req->Text();
}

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
  std::string missing = ScriptedRunsMissing();
  if (!missing.empty()) GTEST_SKIP() << "scripted home runs skipped: " << missing;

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

  const std::string script = std::string(
      "until bLogin shown\n"
      "type iName ") + kUser + "\n"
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
  int rc = RunScript(" --server-root " + server.url(), data, script, log);
  ASSERT_EQ(rc, 0) << log;

  // Opening the study screen saves nothing; the mastered lesson is as the server had it.
  EXPECT_FALSE(ServerRecord(server, userId, 3000101).ok());
  core::JsonValue rec = ServerRecord(server, userId, 3000103);
  ASSERT_TRUE(rec.ok());
  EXPECT_EQ(rec.Int("box_id"), 6);
  fs::remove_all(data);
}
