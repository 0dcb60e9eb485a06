// The login scene end to end: the app binary runs a scripted session on the headless backend
// against the reference server on loopback, with a fresh data folder.
//
// What was downloaded is read from the server's request log (one line per GET) and from the
// files' modification times; which status message came with a download is read from the
// app's debug log (GRAMMAR_DEV=1 turns debug output on), since the status line moves on
// faster than a script can look at it.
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

#include "tests/support/E2E.h"
#include "tests/support/TestServer.h"

namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {"g_lesson.dat", "g_book.dat", "g_question.dat", "g_point.dat",
                              "g_qpoint.dat"};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

class LoginE2E : public ::testing::Test {
 protected:
  LoginE2E() {
    dir = fs::temp_directory_path() / ("e2e-login-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(++runs));
    fs::create_directories(dir / "data");
    testsupport::UserOptions alice;
    alice.phone = "13800000001";
    alice.books = {"10001"};
    server.AddUser("alice", "Secret123", alice);
  }
  ~LoginE2E() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs the app with `script`; returns its exit status. Output goes to `output`.
  int Run(const std::string& script, const std::string& root = "") {
    fs::path file = dir / "script.txt";
    std::ofstream(file) << script;
    std::string cmd = "GRAMMAR_DEV=1 timeout 120 '" GRAMMAR_APP_BINARY "' --headless --script '" +
                      file.string() + "' --server-root '" + (root.empty() ? server.url() : root) +
                      "' --data-dir '" + (dir / "data").string() + "' > '" +
                      (dir / "out.txt").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    output = ReadFile(dir / "out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Gets(const std::string& file) { return Count(server.Log(), "GET /api/grammar/" + file); }
  std::string AppLog() { return ReadFile(dir / "data/log.txt"); }
  fs::file_time_type Time(const std::string& file) { return fs::last_write_time(dir / "data" / file); }

  // Each scripted run ends without signing out; the next start must not count as online.
  static testsupport::ServerOptions Options() {
    testsupport::ServerOptions o;
    o.extraArgs = {"--online-minutes", "0"};
    return o;
  }

  static inline int runs = 0;
  testsupport::TestServer server{Options()};
  fs::path dir;
  std::string output;
};

const std::string kSignIn =
    "until pLogin shown\n"
    "type iName alice\n"
    "type iPwd Secret123\n"
    "click bLogin\n"
    "scene Main\n";

TEST_F(LoginE2E, FirstStartDownloadsAllThenNoneThenOnlyTheNewerFile) {
  ASSERT_EQ(Run(std::string(testsupport::kAcceptFirstUse) + kSignIn), 0) << output;
  for (const char* f : kFiles) {
    EXPECT_EQ(Gets(f), 1) << f;
    EXPECT_TRUE(fs::exists(dir / "data" / f)) << f;
  }
  std::string log = AppLog();
  for (const char* m : {"正在初始化课程数据", "正在初始化课本数据", "正在初始化题目数据",
                        "正在初始化知识点数据", "正在初始化知识图谱数据"})
    EXPECT_NE(log.find(m), std::string::npos) << m;
  // Two files at the version check, three after the sign-in reply.
  EXPECT_LT(log.find("正在初始化课本数据"), log.find("User Login:"));
  EXPECT_GT(log.find("正在初始化题目数据"), log.find("User Login:"));
  EXPECT_EQ(log.find("Secret123"), std::string::npos);

  // The next start: no downloads, no prompt, and the remembered sign-in fills the form.
  auto lessonTime = Time("g_lesson.dat");
  ASSERT_EQ(Run("until pLogin shown\n"
                "expect pFirst hidden\n"
                "expect iName text alice\n"
                "expect iPwd text Secret123\n"
                "click bLogin\n"
                "scene Main\n"),
            0)
      << output;
  for (const char* f : kFiles) EXPECT_EQ(Gets(f), 1) << f;
  EXPECT_EQ(Time("g_lesson.dat"), lessonTime);

  // The server's point data changes after our copy was written, even within the same second:
  // only that file comes again.
  server.TouchDataFile("g_point.dat");
  auto pointTime = Time("g_point.dat");
  ASSERT_EQ(Run("until pLogin shown\nclick bLogin\nscene Main\n"), 0) << output;
  EXPECT_EQ(Gets("g_point.dat"), 2);
  for (const char* f : {"g_lesson.dat", "g_book.dat", "g_question.dat", "g_qpoint.dat"})
    EXPECT_EQ(Gets(f), 1) << f;
  EXPECT_NE(Time("g_point.dat"), pointTime);
  EXPECT_NE(AppLog().find("检查到后台数据更新，正在下载知识点数据"), std::string::npos);
}

TEST_F(LoginE2E, WrongPasswordShowsTheMessageAndTheFormReturns) {
  ASSERT_EQ(Run(std::string(testsupport::kAcceptFirstUse) +
                "until pLogin shown\n"
                "type iName alice\n"
                "type iPwd Wrong1234\n"
                "click bLogin\n"
                "until tVerInfo text 密码错误(id:10304)，请重新尝试\n"
                "expect bVerQuit text 确    定\n"
                "click bVerQuit\n"
                "until pLogin shown\n"
                "expect pVer hidden\n"),
            0)
      << output;
  EXPECT_EQ(AppLog().find("Wrong1234"), std::string::npos);
  EXPECT_EQ(Gets("g_question.dat"), 0);
}

// Guessing is stopped after five wrong passwords: the learner, even with the right one, is
// asked to wait.
TEST_F(LoginE2E, TooManyWrongPasswordsAskTheLearnerToWait) {
  std::string script = std::string(testsupport::kAcceptFirstUse) +
                       "until pLogin shown\n"
                       "type iName alice\n"
                       "type iPwd Wrong1234\n";
  for (int i = 0; i < 5; ++i)
    script += "click bLogin\n"
              "until pVer shown\n"
              "expect tVerInfo text 密码错误(id:10304)，请重新尝试\n"
              "click bVerQuit\n"
              "until pLogin shown\n";
  script += "click bLogin\n"
            "until pVer shown\n"
            "expect tVerInfo text 尝试次数过多，请1分钟后再试\n"
            "click bVerQuit\n"
            "until pLogin shown\n";
  script += "click iPwd\n";
  for (int i = 0; i < 9; ++i) script += "key Backspace\n";
  script += "type iPwd Secret123\n"
            "click bLogin\n"
            "until pVer shown\n"
            "expect tVerInfo text 尝试次数过多，请1分钟后再试\n";
  ASSERT_EQ(Run(script), 0) << output;
  EXPECT_EQ(Gets("g_question.dat"), 0);
}

TEST_F(LoginE2E, UnknownUserIsANotice) {
  ASSERT_EQ(Run(std::string(testsupport::kAcceptFirstUse) +
                "until pLogin shown\n"
                "type iName nobody_here\n"
                "type iPwd Secret123\n"
                "click bLogin\n"
                "until tVerInfo text 用户名不存在，请检查后重新输入\n"
                "click bVerQuit\n"
                "until pLogin shown\n"),
            0)
      << output;
}

TEST_F(LoginE2E, UnreachableServerEndsStartUpWithItsMessage) {
  // Nothing listens on port 1 of the loopback address.
  ASSERT_EQ(Run("until pVer shown\n"
                "expect tVerInfo contains 网络连接失败(id:1010\n"
                "expect bVerQuit text 退    出\n"
                "expect pLogin hidden\n",
                "http://127.0.0.1:1/"),
            0)
      << output;
}

}  // namespace
