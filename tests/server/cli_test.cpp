// The server's command-line words: both option spellings, switches, "--" and the mistakes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "server/Cli.h"

using server::Args;
using server::OptionSet;
using server::ParseArgs;

namespace {

// Neither list names "help", yet the tests below find it set by both --help and -h, so the parser
// knows it whatever the option set says.
const OptionSet kOptions{.values = {"db", "book", "listen"}, .switches = {"verbose"}};

}  // namespace

TEST(Cli, JoinedAndSeparateValuesAreTheSame) {
  // "--listen=" carries an empty value of its own, so the "-" after it is not taken as that value.
  // It lands among the positionals, since a lone dash counts as a word and not as an option.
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
  // Behind "--" the word "--book" may stand last without a value, and "-h" does not set help.
  // Before it, both would be read as options.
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
      // Reached only when ParseArgs returns. Without it a mistake that went unnoticed would throw
      // nothing, compare nothing and pass.
      ADD_FAILURE() << c.words[0] << " was accepted";
    } catch (const server::UsageError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

namespace {

class ConfigFile {
 public:
  explicit ConfigFile(const std::string& text) {
    // mkstemp writes the chosen name over the X's, so the template has to be a writable array, and
    // the path can be copied from it only after the call.
    char tmpl[] = "/tmp/grammar-conf-XXXXXX";
    int fd = mkstemp(tmpl);
    path_ = tmpl;
    std::string t = text;
    if (write(fd, t.data(), t.size()) != static_cast<ssize_t>(t.size())) path_.clear();
    close(fd);
  }
  ~ConfigFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

TEST(Cli, ConfigurationFilesGiveOptionsTheCommandLineOverrides) {
  // One line for each way of writing a setting: a comment, a blank line, spaces around "=",
  // leading dashes with a quoted value, a space in place of "=", and a bare switch.
  ConfigFile file("# comment\n\n  db = /srv/a.db  \n--listen=\"0.0.0.0:80\"\nbook 10001\nbook = 20001\nverbose\n"
                  "trust-proxy = 127.0.0.1\n");
  // Options known to the program but not to this verb. The third argument keeps trust-proxy in a
  // shared file from being refused as unknown, as bogus is further down.
  const OptionSet elsewhere{.values = {"trust-proxy"}};
  Args a = ParseArgs({"--book", "30001", "--config", file.path(), "--listen", "127.0.0.1:1", "x"}, kOptions, elsewhere);
  EXPECT_EQ(a.Get("db"), "/srv/a.db");
  EXPECT_EQ(a.Get("listen"), "127.0.0.1:1");  // the command line wins, wherever it stands
  // The values from the file stand first, although --book 30001 comes before --config on the
  // command line. The result is one list, where Get("listen") above gives a single winner.
  EXPECT_EQ(a.All("book"), (std::vector<std::string>{"10001", "20001", "30001"}));
  EXPECT_TRUE(a.Has("verbose"));
  EXPECT_FALSE(a.Get("trust-proxy"));  // another verb's option is let be
  EXPECT_EQ(a.positional, (std::vector<std::string>{"x"}));
  EXPECT_EQ(ParseArgs({"--config=" + file.path()}, kOptions, elsewhere).Get("listen"), "0.0.0.0:80");

  const struct {
    std::string text, message;
  } mistakes[] = {
      {"db = a\nbogus = 1\n", ":2: unknown option bogus"},
      {"db\n", ":1: option db needs a value"},
      {"verbose = yes\n", ":1: option verbose takes no value"},
  };
  for (const auto& m : mistakes) {
    ConfigFile bad(m.text);
    try {
      ParseArgs({"--config", bad.path()}, kOptions);
      ADD_FAILURE() << m.text << " was accepted";
    } catch (const server::UsageError& e) {
      EXPECT_EQ(e.what(), bad.path() + m.message);
    }
  }
  EXPECT_THROW(ParseArgs({"--config", "/nonexistent/grammar.conf"}, kOptions), server::UsageError);
}
