// The server's command-line words: both option spellings, switches, "--" and the mistakes.
#include <gtest/gtest.h>

#include "server/Cli.h"

using server::Args;
using server::OptionSet;
using server::ParseArgs;

namespace {

const OptionSet kOptions{.values = {"db", "book", "listen"}, .switches = {"verbose"}};

}  // namespace

TEST(Cli, JoinedAndSeparateValuesAreTheSame) {
  Args a = ParseArgs({"add", "--db=/tmp/a=b.db", "lucy", "--book", "10001", "--book=20001:2030-01-01",
                      "--listen=", "-", "--verbose"},
                     kOptions);
  EXPECT_EQ(a.positional, (std::vector<std::string>{"add", "lucy", "-"}));
  EXPECT_EQ(a.Get("db"), "/tmp/a=b.db");  // only the first "=" splits
  EXPECT_EQ(a.All("book"), (std::vector<std::string>{"10001", "20001:2030-01-01"}));
  EXPECT_EQ(a.Get("listen"), "");
  EXPECT_TRUE(a.Has("verbose"));
  EXPECT_FALSE(a.Has("help"));
  // A later value overrides an earlier one.
  EXPECT_EQ(ParseArgs({"--db", "one", "--db=two"}, kOptions).Get("db"), "two");
}

TEST(Cli, HelpAndTheEndOfOptions) {
  EXPECT_TRUE(ParseArgs({"--help"}, kOptions).Has("help"));
  EXPECT_TRUE(ParseArgs({"-h"}, kOptions).Has("help"));
  Args a = ParseArgs({"--db", "x", "--", "--book", "-h"}, kOptions);
  EXPECT_EQ(a.positional, (std::vector<std::string>{"--book", "-h"}));
  EXPECT_FALSE(a.Has("help"));
}

TEST(Cli, MistakesAreUsageErrors) {
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"--bogus=1"}, "unknown option --bogus"},
      {{"--db"}, "option --db needs a value"},
      {{"--verbose=yes"}, "option --verbose takes no value"},
      {{"--help=1"}, "option --help takes no value"},
  };
  for (const auto& c : cases) {
    try {
      ParseArgs(c.words, kOptions);
      ADD_FAILURE() << c.words[0] << " was accepted";
    } catch (const server::UsageError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}
