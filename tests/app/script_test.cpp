// Scripted sessions of the real app binary, headless, against its demo scene.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/lib/Settings.h"

namespace {

struct RunResult {
  int status = -1;
  std::string output;
};

RunResult RunScript(const std::string& script, const std::string& extraArgs = "") {
  char tmpl[] = "/tmp/grammar-script-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  { std::ofstream(dir + "/s.txt") << script; }
  std::string cmd = std::string(GRAMMAR_APP_BIN) + " --headless --scene ScriptDemo --data-dir " + dir +
                    "/data --script " + dir + "/s.txt " + extraArgs + " 2>&1";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 512> buf;
  while (p && fgets(buf.data(), buf.size(), p)) r.output += buf.data();
  int st = p ? pclose(p) : -1;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace

TEST(Script, CompletesAndExitsZero) {
  RunResult r = RunScript(
      "# a comment\n"
      "expect tMsg text 脚本演示\n"
      "expect pDone hidden\n"
      "type iName 小明 abc\n"
      "click bOk\n"
      "until pDone shown\n"
      "expect tMsg text 你好，小明 abc\n"
      "expect bOk interactable\n"
      "expect bOk contains 确\n"
      "wait 0.2\n");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Script, FailingLinesAreNamed) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"expect tMsg text 脚本演示\nexpect tMsg text 别的\n", "s.txt:2: expect tMsg text 别的 — it reads \"脚本演示\""},
      {"click bNowhere\n", "s.txt:1: click bNowhere — no widget bNowhere"},
      {"click pDone\n", "cannot click pDone: it is hidden"},
      {"frobnicate x\n", "unknown verb \"frobnicate\""},
      {"key Escape\nexpect tMsg text 脚本演示\n", "the app quit before"},
  };
  for (auto& c : cases) {
    RunResult r = RunScript(c.script);
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.script << "\n" << r.output;
  }
}


TEST(Settings, ServerRootAndRefusedAddresses) {
  Settings s;
  char a0[] = "grammar", a1[] = "--server-root", a2[] = "https://grammar.example.org:8443";
  char* argv[] = {a0, a1, a2};
  ASSERT_EQ(s.ParseArgs(3, argv), "");
  EXPECT_EQ(s.WebServer, "https://grammar.example.org:8443/api/");
  EXPECT_EQ(s.DataServer, "https://grammar.example.org:8443/api/grammar/");
  EXPECT_EQ(s.Server, "https://grammar.example.org:8443/grammar/");
  EXPECT_EQ(s.VoiceServer, "https://grammar.example.org:8443/video/grammar/point/");
  EXPECT_EQ(s.Validate(), "");
  s.SetServerRoot("http://grammar.example.org/");
  EXPECT_NE(s.Validate().find("unencrypted"), std::string::npos);
  char b1[] = "--bogus";
  char* bad[] = {a0, b1};
  EXPECT_NE(Settings().ParseArgs(2, bad), "");
}
