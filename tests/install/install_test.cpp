// The installed app and server, and the app's desktop places.
//
// The package test needs the Debian package that scripts/test builds from an optimised build
// (GRAMMAR_PACKAGE_DEB names it); the app and server it runs are those unpacked from it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/E2E.h"
#include "tests/support/TestServer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

struct Result {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs a shell command line (its words quoted by the caller) and collects its output.
Result Shell(const std::string& command, const fs::path& dir) {
  fs::path out = dir / "output.txt";
  int rc = std::system((command + " >'" + out.string() + "' 2>&1 </dev/null").c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(out)};
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

const std::string kFirstSignIn =
    "until pFirst shown\n"
    "click bFirstTerm\nclick bTermClose\nclick bFirstPolicy\nclick bPolicyClose\nclick bFirstOk\n"
    "until pLogin shown\n"
    "type iName alice\n"
    "type iPwd Secret123\n"
    "click bLogin\n"
    "scene Main\n";

const std::string kRememberedSignIn =
    "until pLogin shown\n"
    "expect pFirst hidden\n"
    "expect iName text alice\n"
    "expect iPwd text Secret123\n"
    "click bLogin\n"
    "scene Main\n";

// Scripted runs never sign out; the next start must not count as still online.
testsupport::ServerOptions Offline(testsupport::ServerOptions o = {}) {
  o.extraArgs = {"--online-minutes", "0"};
  return o;
}

// The app with its folders where a desktop session puts them: HOME and the XDG variables
// point into a fresh folder, and no keyring answers, so the sign-in is kept in the file.
class DesktopPlaces : public ::testing::Test {
 protected:
  DesktopPlaces() : root(testsupport::TempDir("install-places")) {
    testsupport::UserOptions alice;
    alice.books = {"10001"};
    server.AddUser("alice", "Secret123", alice);
  }
  ~DesktopPlaces() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path Data() const { return root / "xdg-data/quorlix-grammar"; }
  fs::path Cache() const { return root / "xdg-cache/quorlix-grammar"; }
  fs::path State() const { return root / "xdg-state/quorlix-grammar"; }

  Result App(const std::string& script, const std::string& flags = "", const std::string& env = "") {
    fs::path file = root / "script.txt";
    std::ofstream(file) << script;
    std::string command = "env -u DBUS_SESSION_BUS_ADDRESS -u GRAMMAR_DEV HOME=" + Quote(root / "home") +
                          " XDG_DATA_HOME=" + Quote(root / "xdg-data") +
                          " XDG_CACHE_HOME=" + Quote(root / "xdg-cache") +
                          " XDG_STATE_HOME=" + Quote(root / "xdg-state") + " " + env +
                          " timeout 120 '" GRAMMAR_APP_BINARY "' --headless --script=" + Quote(file) +
                          " --server-root=" + server.url() + " " + flags;
    return Shell(command, root);
  }

  fs::path root;
  testsupport::TestServer server{Offline()};
};

TEST_F(DesktopPlaces, AnOlderOneFolderLayoutMovesOutAndKeepsTheSignIn) {
  // An older version: the store and the log inside the data folder.
  Result old = App(kFirstSignIn, "--data-dir=" + Quote(Data()));
  ASSERT_EQ(old.status, 0) << old.output;
  ASSERT_TRUE(fs::exists(Data() / "log.txt"));
  fs::create_directories(Data() / "video");
  std::ofstream(Data() / "video/10000000000.mp4") << "STORED";
  std::string oldLog = ReadFile(Data() / "log.txt");

  Result now = App(kRememberedSignIn);
  ASSERT_EQ(now.status, 0) << now.output;
  EXPECT_EQ(now.output, "");  // quiet: no warning or error on a good run
  EXPECT_EQ(ReadFile(Cache() / "video/10000000000.mp4"), "STORED");
  EXPECT_FALSE(fs::exists(Data() / "video"));
  EXPECT_FALSE(fs::exists(Data() / "log.txt"));
  std::string log = ReadFile(State() / "log.txt");
  EXPECT_EQ(log.rfind(oldLog, 0), 0u) << "the old log is kept at the head of the new one";
  EXPECT_NE(log.find("moved " + (Data() / "video/10000000000.mp4").string()), std::string::npos) << log;
  for (const char* kept : {"prefs.json", "credentials.json", "g_lesson.dat", "g_question.dat"})
    EXPECT_TRUE(fs::exists(Data() / kept)) << kept;

  // Later starts find everything in its place and move nothing.
  Result again = App(kRememberedSignIn);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(ReadFile(State() / "log.txt").find("moved ", log.size()), std::string::npos);
}

TEST_F(DesktopPlaces, TheConsoleEchoesTheLogOnlyWhenAsked) {
  ASSERT_EQ(App(kFirstSignIn).status, 0);
  const struct {
    std::string flags, env;
    bool echoed;
  } cases[] = {
      {"", "", false},
      {"--verbose", "", true},
      {"", "GRAMMAR_DEV=1", true},
  };
  for (const auto& c : cases) {
    Result r = App(kRememberedSignIn, c.flags, c.env);
    ASSERT_EQ(r.status, 0) << c.flags << c.env << "\n" << r.output;
    if (c.echoed)
      EXPECT_NE(r.output.find(" I Global.FirstUse == 0"), std::string::npos) << c.flags << c.env << "\n" << r.output;
    else
      EXPECT_EQ(r.output, "");
  }
  EXPECT_NE(ReadFile(State() / "log.txt").find("Global.FirstUse == 0"), std::string::npos);
}

// The package as a user gets it, unpacked into a staging root and run from there.
class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* deb = std::getenv("GRAMMAR_PACKAGE_DEB");
    if (!deb || !*deb || !fs::exists(deb))
      GTEST_SKIP() << "NOT TESTED: no package; bash scripts/test builds one and names it in "
                      "GRAMMAR_PACKAGE_DEB";
    this->deb = deb;
    root = testsupport::TempDir("install-package");
    Result x = Shell("dpkg-deb -x " + Quote(this->deb) + " " + Quote(root / "staging"), root);
    ASSERT_EQ(x.status, 0) << x.output;
    usr = root / "staging/usr";
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  std::string Field(const std::string& name) {
    Result r = Shell("dpkg-deb -f " + Quote(deb) + " " + name, root);
    EXPECT_EQ(r.status, 0) << r.output;
    while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.output;
  }

  fs::path deb, root, usr;
};

TEST_F(Package, HoldsBothProgramsTheirDataAndTheDesktopEntry) {
  EXPECT_EQ(Field("Package"), "quorlix-grammar");
  EXPECT_EQ(Field("Version"), GRAMMAR_VERSION);
  std::string depends = Field("Depends");
  for (const char* lib : {"libsdl2-2.0-0", "libsdl2-ttf", "libsdl2-image", "libsdl2-mixer", "libmpv",
                          "libcurl", "libsqlite3", "libsecret-1-0", "libssl", "zlib1g", "libstdc++6",
                          "fonts-noto-cjk | fonts-wqy-zenhei"})
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << " not in " << depends;
  EXPECT_EQ(depends.find("libgtest"), std::string::npos) << depends;

  for (const char* file : {"bin/grammar", "bin/grammar-server", "share/quorlix-grammar/assets/scenes/Login.json",
                           "share/quorlix-grammar/pages/grammar.html", "share/quorlix-grammar/assets/ui/app-icon.svg",
                           "share/quorlix-grammar/content/points.txt", "share/applications/org.quorlix.grammar.desktop",
                           "share/icons/hicolor/scalable/apps/org.quorlix.grammar.svg",
                           "share/doc/quorlix-grammar/README.md",
                           "share/doc/quorlix-grammar/examples/grammar-server.service",
                           "share/doc/quorlix-grammar/examples/grammar-server.conf",
                           "share/doc/quorlix-grammar/examples/grammar-nginx.conf"})
    EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
  EXPECT_EQ(fs::status(usr / "bin/grammar").permissions() & fs::perms::others_exec, fs::perms::others_exec);

  std::string entry = ReadFile(usr / "share/applications/org.quorlix.grammar.desktop");
  EXPECT_NE(entry.find("\nExec=grammar\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=org.quorlix.grammar\n"), std::string::npos) << entry;
  Result valid = Shell("desktop-file-validate " + Quote(usr / "share/applications/org.quorlix.grammar.desktop"), root);
  EXPECT_EQ(valid.status, 0) << valid.output;
  EXPECT_EQ(valid.output, "");

  // Nothing in the programs points back at the checkout or the build folder.
  std::vector<fs::path> programs{usr / "bin/grammar", usr / "bin/grammar-server"};
  for (const char* built : {"app/grammar", "server/grammar-server"})
    if (fs::exists(deb.parent_path() / built)) programs.push_back(deb.parent_path() / built);
  for (const fs::path& p : programs) {
    Result s = Shell("strings " + Quote(p) + " | grep -F -e " + Quote(GRAMMAR_SOURCE_DIR) + " -e " +
                         Quote(fs::absolute(deb.parent_path())) + " | head -5",
                     root);
    EXPECT_EQ(s.output, "") << p;
  }
}

TEST_F(Package, TheInstalledAppSignsInAtTheInstalledServer) {
  // Only the staging root may serve: no system-wide copy of the data is looked at.
  setenv("XDG_DATA_DIRS", (root / "nowhere").c_str(), 1);
  testsupport::ServerOptions options = Offline();
  options.binary = (usr / "bin/grammar-server").string();
  options.ownCourse = true;
  testsupport::TestServer server(options);
  Result add = Shell(Quote(options.binary) + " user add --db=" + Quote(server.db()) +
                         " alice Secret123 --book=10001",
                     root);
  ASSERT_EQ(add.status, 0) << add.output;

  std::ofstream(root / "script.txt") << kFirstSignIn;
  Result app = Shell("env -u GRAMMAR_DEV timeout 120 " + Quote(usr / "bin/grammar") + " --headless --script=" +
                         Quote(root / "script.txt") + " --server-root=" + server.url() +
                         " --data-dir=" + Quote(root / "data"),
                     root);
  unsetenv("XDG_DATA_DIRS");
  ASSERT_EQ(app.status, 0) << app.output;
  EXPECT_EQ(app.output, "");
  EXPECT_TRUE(fs::exists(root / "data/g_question.dat"));
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
