#pragma once
// Runs the real `grammar-server serve` in a fresh temporary folder on a free loopback port,
// for end-to-end tests. Typical use:
//
//   testsupport::TestServer server;                 // the real content/ course
//   server.AddUser("alice", "Secret123", {.phone = "13800000001", .books = {"10001:2030-01-01"}});
//   app settings: WebServer = server.url() + "api/", Server = server.url() + "grammar/", ...
//   server.TouchDataFile("g_point.dat");            // its *_time moves forward
//   auto code = server.LatestCode("13800000001");   // the code "sent" by SMS
//
// Every method throws std::runtime_error (with the program's output) when a verb fails.
// The destructor kills the process if Stop() was not called and removes the folder.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct UserOptions {
  std::string phone = {};
  int group = 3;                   // 1 super user, 3 normal
  std::vector<std::string> books;  // "ID" or "ID:YYYY-MM-DD" (the right ends that day)
  int logLevel = 4;                // 3 turns the app's debug output on
  std::string nickname = {};       // empty: the app is given the user name
};

struct RecordOptions {
  int loop = 0, right = 0, wrong = 0, overtime = 0;
  std::string status;  // question_status, e.g. "3000101001,1,0,0;"
  std::string time;    // "yyyy-MM-dd HH:mm:ss" (UTC); empty: now
};

struct ServerOptions {
  std::string binary;             // empty: the build's grammar-server (e.g. an installed one)
  std::filesystem::path content;  // empty: the source tree's content/
  bool ownCourse = false;         // no --content: the course the program finds beside itself
  std::filesystem::path media;    // folder with video/NAME.mp4 and welcome.png; empty: none
  std::string tlsCert, tlsKey;    // both set: HTTPS
  // More `serve` options, e.g. {"--min-version", "1.2.0"}. A sign-in without a sign-out
  // counts as online for 5 minutes (the next user check says `online` 1); tests that kill
  // the app can pass {"--online-minutes", "0"}.
  std::vector<std::string> extraArgs;
  // What `--db` gets, e.g. a TestDatabase's location; empty: an SQLite file in its own folder.
  std::string db;
};

class TestServer {
 public:
  TestServer();
  explicit TestServer(ServerOptions options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // The public root, "http://127.0.0.1:PORT/" (https with TLS).
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  // The SQLite file when the server has its own database.
  std::filesystem::path db() const { return dir_ / "server.db"; }
  // The database the server and the verbs use (`--db`).
  const std::string& location() const { return location_; }

  // Returns the new account's id.
  long AddUser(const std::string& name, const std::string& password, const UserOptions& options = {});
  void SetRecord(const std::string& name, int lessonId, int box, const RecordOptions& options = {});
  void TouchDataFile(const std::string& fileName);
  // Lines "TIME<TAB>PHONE<TAB>TEXT", oldest first.
  std::vector<std::string> Outbox();
  // The six-digit code of the newest message to `phone`; empty when there is none.
  std::string LatestCode(const std::string& phone);
  // Lines "TIME<TAB>USER ID<TAB>NAME<TAB>TEXT".
  std::vector<std::string> Reports();
  // What the server wrote to stdout and stderr so far (one line per request).
  std::string Log() const;
  // SIGTERM, then waits; returns the exit status (0 for a clean shutdown).
  int Stop();
  // Sends the signal and returns.
  void Signal(int sig);
  // Waits for the process to end; returns its exit status (128 + N for signal N).
  int Wait();
  // SIGKILL (as a crash or a power cut of the process would end it), then waits.
  void Kill();
  // Starts the stopped or killed server again, on the same port and database.
  void Restart();
  // Freezes the process and lets it go on: meanwhile connections are taken by the system and
  // requests wait unanswered, as with a server stalled or out of reach.
  void Pause();
  void Resume();

  // Generates real clips for the given video names (all 101 when empty, about 25 s) and the
  // welcome image into `dir`, for ServerOptions::media. Existing files are kept.
  static void MakeMedia(const std::filesystem::path& dir, const std::vector<std::string>& names);

  // Runs `grammar-server ARGS...`; returns its exit status, output into `output`.
  static int RunVerb(const std::vector<std::string>& args, std::string* output = nullptr);
  static std::string Binary();

 private:
  std::string Verb(std::vector<std::string> args);
  void Launch();
  static int RunProgram(const std::string& binary, const std::vector<std::string>& args,
                        std::string* output);

  std::string binary_;
  std::vector<std::string> args_;
  std::filesystem::path dir_;
  std::string location_;
  std::string url_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport
