// Scripted sessions of the real app binary, headless, against its demo scene.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/lib/Settings.h"

namespace {

// A run's outcome: status is the exit code, or -1 if the app could not be started or ended without
// an exit code of its own, as after a signal.
struct RunResult {
  int status = -1;
  std::string output;
};

// Runs the app through the shell and reads its output to the end before asking for the exit code.
// extraArgs goes into the command unquoted, so one string may hold several words, such as a flag
// and its value.
RunResult RunScript(const std::string& script, const std::string& extraArgs = "", bool headless = true) {
  char tmpl[] = "/tmp/grammar-script-XXXXXX";
  // mkdtemp writes the chosen name over the X's, which is why the template is a local array and
  // not a pointer to a literal.
  std::string dir = mkdtemp(tmpl);
  { std::ofstream(dir + "/s.txt") << script; }
  // The block above has closed the script's stream, so the text is on disk before the app opens
  // it. The error stream is joined to the output because the tests look for messages in it.
  std::string cmd = std::string(GRAMMAR_APP_BIN) + (headless ? " --headless" : "") + " --scene ScriptDemo --data-dir " + dir +
                    "/data --script " + dir + "/s.txt " + extraArgs + " 2>&1";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 512> buf;
  while (p && fgets(buf.data(), buf.size(), p)) r.output += buf.data();
  // Waits for the app to end, which also means the folder below is not removed while it is still
  // in use.
  int st = p ? pclose(p) : -1;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace

TEST(Script, CompletesAndExitsZero) {
  // The greeting can be checked only after "until", which waits for the click to show pDone; the
  // lines before it check the starting state.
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
      {"click pDone\n", "s.txt:1: click pDone — pDone is hidden"},
      {"frobnicate x\n", "unknown verb \"frobnicate\""},
      {"key Escape\nexpect tMsg text 脚本演示\n", "s.txt:1: key Escape — the app quit at this line"},
      {"key Escape\n", "s.txt:1: key Escape — the app quit at this line (a script that expects it goes on with quits)"},
      {"tap 1100 10\n", "s.txt:1: tap 1100 10 — 1100 10 is off screen"},
  };
  for (auto& c : cases) {
    RunResult r = RunScript(c.script);
    EXPECT_EQ(r.status, 1) << c.script;
    // The message is searched for within the output, since other text may surround it.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.script << "\n" << r.output;
  }
}

// `quits` passes when the app ends by itself while the script waits there.
TEST(Script, QuitsPassesWhenTheAppEnds) {
  RunResult r = RunScript("expect tMsg text 脚本演示\nkey Escape\nquits\n");
  EXPECT_EQ(r.status, 0) << r.output;
}

// A faster frame clock is for scripted runs without a window; the waits still count frame
// time, so a long wait passes as it would at scale 1.
TEST(Script, TimeScaleIsHeadlessOnly) {
  // At scale 60 the 45 seconds of frame time come to about 0.75 seconds of real time.
  RunResult fast = RunScript("wait 45\nexpect tMsg text 脚本演示\nkey Escape\nquits\n", "--time-scale 60");
  EXPECT_EQ(fast.status, 0) << fast.output;
  // Passing false leaves out --headless. A refused flag ends with 2, while a script that fails
  // ends with 1.
  RunResult window = RunScript("wait 1\n", "--window --time-scale 5", false);
  EXPECT_EQ(window.status, 2) << window.output;
  EXPECT_NE(window.output.find("--time-scale needs --headless"), std::string::npos) << window.output;
  RunResult bad = RunScript("wait 1\n", "--time-scale 0.5");
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_NE(bad.output.find("bad --time-scale 0.5"), std::string::npos) << bad.output;
}

TEST(Settings, ServerRootAndRefusedAddresses) {
  Settings s;
  // ParseArgs takes char*, so the words are writable arrays and not string literals.
  char a0[] = "grammar", a1[] = "--server-root", a2[] = "https://grammar.example.org:8443";
  char* argv[] = {a0, a1, a2};
  ASSERT_EQ(s.ParseArgs(3, argv), "");
  // The given root has no final slash and keeps its port; the four addresses are built by adding a
  // path to it.
  EXPECT_EQ(s.WebServer, "https://grammar.example.org:8443/api/");
  EXPECT_EQ(s.DataServer, "https://grammar.example.org:8443/api/grammar/");
  EXPECT_EQ(s.Server, "https://grammar.example.org:8443/grammar/");
  EXPECT_EQ(s.VoiceServer, "https://grammar.example.org:8443/video/grammar/point/");
  EXPECT_EQ(s.Validate(), "");
  // Setting a plain http root is accepted here; the complaint comes later, from Validate.
  s.SetServerRoot("http://grammar.example.org/");
  EXPECT_NE(s.Validate().find("unencrypted"), std::string::npos);
  char b1[] = "--bogus";
  char* bad[] = {a0, b1};
  EXPECT_NE(Settings().ParseArgs(2, bad), "");
}
