/*
 * Runs grammar-server as a child process and controls it with signals, and runs its one-shot
 * commands. The constructor prepares a folder and the argument list, then Launch starts the child
 * and learns its address from the log; Restart reuses that list once Stop, Wait or Kill has ended
 * the child. pid_ is the state they share: above 0 while there is a child to signal and reap, -1
 * once it has been reaped, so that no signal goes to a process number the system may have reused.
 * Account, record and outbox methods go through Verb, which runs the binary again on the same
 * database instead of asking the child.
 */
#include "tests/support/TestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this; Spawn passes it on so that children inherit the
// test's environment.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty()) out.push_back(l);
  return out;
}

// Starts `argv` with stdout and stderr appended to `log`.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
  // The pointers lead into the strings of args, which therefore must stay unchanged until
  // posix_spawn returns. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order: stdout is opened first, then stderr becomes a copy of it, so
  // both write to one open file. O_APPEND keeps what an earlier run wrote, which matters after
  // Restart.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Reading stdin gives end of file at once, so a child cannot wait for input from the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, and it does not search PATH, so
  // args[0] must be a path.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Reaps the child and folds both ways of ending into one number: an exit status is returned as it
// is, and death by signal N gives 128 + N, so SIGKILL (9) gives 137.
int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // EINTR only means that a signal interrupted the wait, so it is repeated; another error, such
    // as no such child, gives -1.
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

std::string TestServer::Binary() { return GRAMMAR_SERVER_BINARY; }

int TestServer::RunVerb(const std::vector<std::string>& args, std::string* output) {
  return RunProgram(Binary(), args, output);
}

int TestServer::RunProgram(const std::string& binary, const std::vector<std::string>& args,
                           std::string* output) {
  char tmpl[] = "/tmp/grammar-verb-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("cannot create a temporary file");
  // mkstemp is used just to reserve a unique name; Spawn opens the file again by its path.
  close(fd);
  std::vector<std::string> full{binary};
  full.insert(full.end(), args.begin(), args.end());
  int rc = WaitExit(Spawn(full, tmpl));
  if (output) *output = ReadFile(tmpl);
  fs::remove(tmpl);
  return rc;
}

void TestServer::MakeMedia(const fs::path& dir, const std::vector<std::string>& names) {
  std::vector<std::string> args{"/bin/bash", std::string(GRAMMAR_SOURCE_DIR) + "/scripts/make-media",
                                dir.string()};
  args.insert(args.end(), names.begin(), names.end());
  // The log lies inside this folder, so the folder must exist before Spawn opens the log.
  fs::create_directories(dir);
  fs::path log = dir / "make-media.log";
  if (WaitExit(Spawn(args, log)) != 0)
    throw std::runtime_error("make-media failed:\n" + ReadFile(log));
}

TestServer::TestServer() : TestServer(ServerOptions{}) {}

TestServer::TestServer(ServerOptions options)
    : binary_(options.binary.empty() ? Binary() : options.binary) {
  char tmpl[] = "/tmp/grammar-server-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a temporary folder");
  dir_ = tmpl;
  // db() is built from dir_, so the folder has to be set before this line.
  location_ = options.db.empty() ? db().string() : options.db;
  // Port 0 lets the system choose a free port, so servers of parallel tests do not collide; Launch
  // finds out which one it was.
  std::vector<std::string> args{binary_, "serve", "--db", location_, "--listen",
                                "127.0.0.1:0", "--port-file", (dir_ / "port").string()};
  // ownCourse takes precedence: with it set, options.content is not used.
  if (!options.ownCourse) {
    fs::path content = options.content.empty() ? fs::path(GRAMMAR_SOURCE_DIR) / "content"
                                               : options.content;
    args.insert(args.end(), {"--content", content.string()});
  }
  if (!options.media.empty()) args.insert(args.end(), {"--media", options.media.string()});
  if (!options.tlsCert.empty())
    args.insert(args.end(), {"--tls-cert", options.tlsCert, "--tls-key", options.tlsKey});
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  args_ = std::move(args);
  Launch();
}

void TestServer::Launch() {
  // The log grows across restarts and still holds the "listening" line of the earlier run.
  // Searching only from the old size on keeps Launch from taking that line as a sign that the new
  // process is ready. On the first launch there is no log yet and the size is 0.
  const std::size_t logStart = Log().size();
  pid_ = Spawn(args_, dir_ / "server.log");

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::regex listening(R"(listening (https?://127\.0\.0\.1:(\d+)/))");
  while (true) {
    std::smatch m;
    std::string log = Log().substr(logStart);
    if (std::regex_search(log, m, listening)) {
      url_ = m[1];
      port_ = std::stoi(m[2]);
      break;
    }
    int status = 0;
    // With WNOHANG the call returns 0 while the child runs. Getting pid_ back means that it has
    // ended and is already reaped, so pid_ is cleared without another wait.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // The log has to be read before its folder goes. The folder is removed here because the
      // destructor does not run when the constructor throws.
      std::string why = Log();
      fs::remove_all(dir_);
      throw std::runtime_error("grammar-server did not start:\n" + why);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Past the 30 seconds the child is still running, so it must be killed and reaped before its
      // folder is removed.
      kill(pid_, SIGKILL);
      WaitExit(pid_);
      pid_ = -1;
      fs::remove_all(dir_);
      throw std::runtime_error("grammar-server did not start in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TestServer::Restart() {
  if (pid_ > 0) throw std::runtime_error("grammar-server is still running");
  for (std::size_t i = 0; i + 1 < args_.size(); ++i)
    if (args_[i] == "--listen") args_[i + 1] = "127.0.0.1:" + std::to_string(port_);
  Launch();
}

void TestServer::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void TestServer::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    // SIGKILL also ends a process frozen by Pause, so no Resume is needed first.
    kill(pid_, SIGKILL);
    WaitExit(pid_);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string TestServer::Log() const { return ReadFile(dir_ / "server.log"); }

int TestServer::Stop() {
  if (pid_ <= 0) return -1;
  // A paused server needs Resume before this: a stopped process does not act on SIGTERM until it
  // continues, and WaitExit has no time limit.
  kill(pid_, SIGTERM);
  int rc = WaitExit(pid_);
  pid_ = -1;
  return rc;
}

void TestServer::Signal(int sig) {
  // Does not reap the child, so pid_ stays set even if the signal ends it; follow with Wait in
  // that case.
  if (pid_ > 0) kill(pid_, sig);
}

int TestServer::Wait() {
  if (pid_ <= 0) return -1;
  int rc = WaitExit(pid_);
  pid_ = -1;
  return rc;
}

void TestServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  WaitExit(pid_);
  pid_ = -1;
}

std::string TestServer::Verb(std::vector<std::string> args) {
  // The database option goes right after the first word, so {"user", "add", ...} becomes "user
  // --db LOCATION add ...". args must therefore hold at least one word.
  args.insert(args.begin() + 1, {"--db", location_});
  std::string out;
  int rc = RunProgram(binary_, args, &out);
  if (rc != 0) throw std::runtime_error("grammar-server " + args[0] + " failed:\n" + out);
  return out;
}

long TestServer::AddUser(const std::string& name, const std::string& password,
                         const UserOptions& o) {
  std::vector<std::string> args{"user", "add", name, password, "--group", std::to_string(o.group)};
  if (!o.phone.empty()) args.insert(args.end(), {"--phone", o.phone});
  for (const auto& b : o.books) args.insert(args.end(), {"--book", b});
  args.insert(args.end(), {"--log-level", std::to_string(o.logLevel)});
  if (!o.nickname.empty()) args.insert(args.end(), {"--nickname", o.nickname});
  // The output has to start with the new id; stol ignores what follows the number, such as a
  // newline, and throws if there is none.
  return std::stol(Verb(args));
}

void TestServer::SetRecord(const std::string& name, int lessonId, int box, const RecordOptions& o) {
  std::vector<std::string> args{"record", "set", name, std::to_string(lessonId),
                                "--box", std::to_string(box), "--loop", std::to_string(o.loop),
                                "--right", std::to_string(o.right), "--wrong",
                                std::to_string(o.wrong), "--overtime", std::to_string(o.overtime),
                                "--status", o.status};
  // Left out when empty, so that the program picks the time itself.
  if (!o.time.empty()) args.insert(args.end(), {"--time", o.time});
  Verb(args);
}

void TestServer::TouchDataFile(const std::string& fileName) { Verb({"data", "touch", fileName}); }

std::vector<std::string> TestServer::Outbox() { return Lines(Verb({"outbox"})); }

std::vector<std::string> TestServer::Reports() { return Lines(Verb({"reports"})); }

std::string TestServer::LatestCode(const std::string& phone) {
  // Outbox lists the oldest message first, so overwriting this on each match leaves the newest
  // code. A later message without six digits in a row does not clear it.
  std::string code;
  std::regex digits(R"((\d{6}))");
  for (const auto& line : Outbox()) {
    auto tab1 = line.find('\t');
    // Without a first tab, tab1 + 1 wraps round to 0 and the search starts at the line's
    // beginning; the next check skips such a line anyway.
    auto tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    // The phone must match the whole middle field: in "T<TAB>138<TAB>code 123456" that is "138",
    // and a longer number beginning with 138 is passed over.
    if (line.substr(tab1 + 1, tab2 - tab1 - 1) != phone) continue;
    std::smatch m;
    std::string text = line.substr(tab2 + 1);
    if (std::regex_search(text, m, digits)) code = m[1];
  }
  return code;
}

}  // namespace testsupport
