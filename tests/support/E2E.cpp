/*
 * Lets end-to-end tests drive the app in the test's own process, where frames and HTTP requests
 * are moved on by the loops here, or as a separate binary run on a script. SignInAsTheAppDoes ties
 * most of it together: the server program writes its course files to a TempDir folder, ReadFile
 * and DataFiles load them, then two Post calls check and sign in the user. The results go into
 * static state such as Global::User, so they are shared by the whole process and outlast the call.
 */
#include "tests/support/E2E.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/registry/Registry.h"
#include "core/DataFiles.h"
#include "core/Global.h"
#include "core/JsonReader.h"
#include "core/SignIn.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;

namespace testsupport {

fs::path TempDir(const std::string& what) {
  // The process id keeps parallel test processes apart, and the clock count keeps calls within one
  // process apart.
  fs::path d = fs::temp_directory_path() /
               (what + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(d);
  return d;
}

std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened gives "" rather than an error, so callers see it as empty.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Post(platform::Http& http, const std::string& url, const platform::FormFields& fields) {
  auto req = http.PostForm(url, fields);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!req->IsDone() && std::chrono::steady_clock::now() < end) {
    // The waiting loop itself polls the client, so the request can progress without any frames
    // being run.
    http.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return req->Text();
}

bool RunUntil(headless::TestApp& app, const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // The condition is asked after a frame, so even one that already holds costs one frame.
    app.Frame();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return false;
}

const engine::BehaviourRegistry& AppRegistry() {
  // The lambda runs on the first call only; later calls return the same object.
  static const engine::BehaviourRegistry registry = [] {
    engine::BehaviourRegistry r;
    RegisterBehaviours(r);
    return r;
  }();
  return registry;
}

void SignInAsTheAppDoes(const TestServer& server, platform::Http& http, const std::string& user,
                        const std::string& password) {
  Global::MajorVer = 1;
  Global::MinorVer = 0;
  Global::RevisionVer = 12;
  Global::Server = server.url() + "grammar/";
  Global::VoiceServer = server.url() + "video/grammar/point/";

  fs::path data = TempDir("course");
  std::string output;
  ASSERT_EQ(TestServer::RunVerb({"course", "--out", data.string()}, &output), 0) << output;
  for (const auto& info : DataFiles::All()) {
    auto r = DataFiles::ParseInto(info.kind, ReadFile(data / info.name));
    ASSERT_TRUE(r.decoded) << info.name;
  }
  fs::remove_all(data);

  // The login below reads UserId and DiscuzSalt from Global::User, so the check reply has to be
  // applied first.
  auto check = core::JsonValue::Parse(
      Post(http, Global::Server + "userinfo.php", {{"act", "check"}, {"name", user}}));
  ASSERT_EQ(check.Int("error"), 0);
  ASSERT_TRUE(SignIn::ApplyCheckReply(check));
  // The salt is appended to the MD5 text of the password and the result is hashed again; the login
  // form sends this value, not the plain password.
  Global::User::PassWord = Global::Md5(Global::Md5(password) + Global::User::DiscuzSalt);
  auto login = core::JsonValue::Parse(
      Post(http, Global::Server + "userinfo.php",
           {{"act", "login"}, {"id", std::to_string(Global::User::UserId)},
            {"pwd", Global::User::PassWord}, {"major_ver", "1"}, {"minor_ver", "0"},
            {"revision_ver", "12"}, {"client_type", "2"}}));
  ASSERT_EQ(login.Int("error"), 0);
  ASSERT_TRUE(SignIn::ApplyLoginReply(login).ok);
}

// A const at namespace scope would be local to this file; the extern declaration in the header
// makes it visible to the tests.
const char* const kAcceptFirstUse =
    "until pFirst shown\n"
    "click bFirstTerm\n"
    "click bTermClose\n"
    "click bFirstPolicy\n"
    "click bPolicyClose\n"
    "click bFirstOk\n"
    "expect pFirst hidden\n";

int RunAppScript(const std::string& args, const fs::path& dataDir, const std::string& script,
                 std::string& log) {
  fs::path dir = TempDir("app-script");
  // The unnamed stream closes at the end of this statement, so the script is fully written before
  // the app starts.
  std::ofstream(dir / "script.txt") << script;
  std::string cmd = std::string(GRAMMAR_APP_BINARY) + " --headless --script " +
                    (dir / "script.txt").string() + " " + args + " --data-dir " +
                    dataDir.string() + " > " + (dir / "log").string() + " 2>&1";
  int rc = std::system(cmd.c_str());
  log = ReadFile(dir / "log");
  fs::remove_all(dir);
  // std::system returns a wait status, not the exit code: on Linux an exit code of 3 arrives as
  // 768 and is unpacked to 3. Anything but a normal exit gives -1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace testsupport
