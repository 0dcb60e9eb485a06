#include "tests/support/E2E.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/registry/Registry.h"

namespace fs = std::filesystem;

namespace testsupport {

fs::path TempDir(const std::string& what) {
  fs::path d = fs::temp_directory_path() /
               (what + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(d);
  return d;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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

bool RunUntil(headless::TestApp& app, const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    app.Frame();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return false;
}

const engine::BehaviourRegistry& AppRegistry() {
  static const engine::BehaviourRegistry registry = [] {
    engine::BehaviourRegistry r;
    RegisterBehaviours(r);
    return r;
  }();
  return registry;
}

int RunAppScript(const std::string& args, const fs::path& dataDir, const std::string& script,
                 std::string& log) {
  fs::path dir = TempDir("app-script");
  std::ofstream(dir / "script.txt") << script;
  std::string cmd = std::string(GRAMMAR_APP_BINARY) + " --headless --script " +
                    (dir / "script.txt").string() + " " + args + " --data-dir " +
                    dataDir.string() + " > " + (dir / "log").string() + " 2>&1";
  int rc = std::system(cmd.c_str());
  log = ReadFile(dir / "log");
  fs::remove_all(dir);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace testsupport
