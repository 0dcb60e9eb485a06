// The app's flags: a value may follow its flag or be joined to it with "=".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lib/Settings.h"

namespace {

// Builds an argc/argv pair from plain words and returns ParseArgs' error text, which is empty on
// success.
std::string Parse(Settings& s, std::vector<std::string> words) {
  // The program name goes in before the pointers are taken, because an insert may move the strings
  // they point to.
  words.insert(words.begin(), "grammar");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  return s.ParseArgs(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(Settings, JoinedValuesEverywhere) {
  Settings joined, separate;
  // The folder /tmp/a=b has a "=" of its own: a joined flag is split at the first "=", and the
  // rest stays in the value.
  ASSERT_EQ(Parse(joined, {"--server-root=https://grammar.example.org:8443", "--size=720x1280",
                           "--data-dir=/tmp/a=b", "--cache-dir=/tmp/c", "--state-dir=/tmp/s",
                           "--scene=ScriptDemo", "--ca-file=/tmp/ca.pem", "--verbose"}),
            "");
  ASSERT_EQ(Parse(separate, {"--server-root", "https://grammar.example.org:8443", "--size", "720x1280",
                             "--data-dir", "/tmp/a=b", "--cache-dir", "/tmp/c", "--state-dir", "/tmp/s",
                             "--scene", "ScriptDemo", "--ca-file", "/tmp/ca.pem", "--verbose"}),
            "");
  // Both forms go through the same checks, so a flag handled differently in one of them shows up
  // here.
  for (const Settings* s : {&joined, &separate}) {
    EXPECT_EQ(s->WebServer, "https://grammar.example.org:8443/api/");
    EXPECT_EQ(s->width, 720);
    EXPECT_EQ(s->height, 1280);
    EXPECT_EQ(s->dataDir, "/tmp/a=b");
    EXPECT_EQ(s->cacheDir, "/tmp/c");
    EXPECT_EQ(s->stateDir, "/tmp/s");
    EXPECT_EQ(s->startScene, "ScriptDemo");
    EXPECT_EQ(s->CaFile, "/tmp/ca.pem");
    EXPECT_TRUE(s->verbose);
  }
}

TEST(Settings, JoinedMistakes) {
  // The message for --bogus=1 names the flag without its value, and --data-dir fails because no
  // word follows it.
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--headless=1"}, "--headless takes no value"},
      {{"--size=big"}, "bad --size big"},
      {{"--bogus=1"}, "unknown option --bogus (see --help)"},
      {{"--data-dir"}, "--data-dir needs a folder"},
  };
  for (const auto& c : cases) {
    // A new Settings for each case keeps one bad parse from affecting the next.
    Settings s;
    EXPECT_EQ(Parse(s, c.words), c.message) << c.words[0];
  }
}
