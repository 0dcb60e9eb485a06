/*
 * Runs the desktop services against real resources: a loopback HTTP server, temporary folders,
 * file modes and a forked child. The HTTP tests start a request, drive it with Poll, mostly
 * through Finish, and then look at its result. The storage tests write through DiskFiles or a
 * class built on it, then check the disk directly or read back through a second object on the same
 * folder. The queued writes add a rule of order: reads see them at once, while their callbacks
 * wait for Drain.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/CurlHttp.h"
#include "platform/Desktop.h"

namespace fs = std::filesystem;

namespace {

// Declare it before the objects that use the folder: locals are destroyed in reverse order, so the
// folder is removed only after they have finished with it.
struct TempDir {
  TempDir() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/grammar-platform-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

// A loopback server for the HTTP client tests.
struct LoopbackServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  LoopbackServer() {
    // Sends the parsed parameters back one per line as key=value, so a test sees the values as the
    // server decoded them and not their escaped form.
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string out;
      for (auto& [k, v] : req.params) out += k + "=" + v + "\n";
      out += "type=" + req.get_header_value("Content-Type") + "\n";
      res.set_content(out, "text/plain");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(200000, 'x'), "application/octet-stream");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // The 300 ms delay keeps a request unanswered long enough to be cancelled or dropped while it
    // runs.
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      res.set_content("late", "text/plain");
    });
    // The system picks a free port, so parallel runs do not collide. Binding comes before the
    // thread starts, so the port is known to Url, and the constructor returns only once the server
    // is running.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    // stop makes listen_after_bind return, which lets the join finish. Without the join,
    // destroying the running thread object would end the process.
    server.stop();
    thread.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
};

// Transfers advance through Poll, so this loop drives them. It gives up after 5000 rounds of 2 ms,
// about 10 s, without reporting it; callers have to check the request's state themselves.
void Finish(platform::CurlHttp& http, const platform::HttpRequestPtr& r) {
  for (int i = 0; i < 5000 && !r->IsDone(); ++i) {
    http.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

TEST(UrlEscape, EscapesUtf8AndSpaces) {
  EXPECT_EQ(platform::UrlEscape("abc_XYZ-0.9~"), "abc_XYZ-0.9~");
  // A space becomes a plus, so a real plus has to become %2B or the two could not be told apart
  // after decoding.
  EXPECT_EQ(platform::UrlEscape("a b&c=d%e+f"), "a+b%26c%3Dd%25e%2Bf");
  // One character, three UTF-8 bytes, so three escapes: the escaping works on bytes.
  EXPECT_EQ(platform::UrlEscape("语"), "%E8%AF%AD");
  EXPECT_EQ(platform::UrlEscape(""), "");
}

TEST(CurlHttp, AcceptsHttpsAndLoopbackHttpOnly) {
  // The host has to match as a whole: 127.0.0.1.evil.org begins like the loopback address but is
  // an ordinary name, so plain http to it is refused. A relative name and an empty string have no
  // scheme and are refused too.
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.org/api/", true},          {"http://127.0.0.1:8321/api/", true},
      {"http://localhost/x", true},                {"http://[::1]:80/", true},
      {"http://example.org/api/", false},          {"http://127.0.0.1.evil.org/", false},
      {"ftp://127.0.0.1/", false},                 {"version.php", false},
      {"", false},
  };
  // CheckUrl returns the reason for a refusal, so an empty result means the address is accepted.
  for (auto& c : cases) EXPECT_EQ(platform::CurlHttp::CheckUrl(c.url).empty(), c.ok) << c.url;
}

TEST(CurlHttp, RefusedAddressFailsAtOnceWithAReason) {
  platform::CurlHttp http;
  // There is no Poll here: a refused address gives a request that is already done and failed, so a
  // caller never waits for it.
  auto r = http.Get("http://example.org/g_book.dat");
  EXPECT_TRUE(r->IsDone());
  EXPECT_TRUE(r->Failed());
  EXPECT_NE(r->StartError().find("example.org"), std::string::npos);
}

TEST(CurlHttp, FormPostKeepsOrderAndValues) {
  LoopbackServer server;
  platform::CurlHttp http;
  // The name holds the characters that have a meaning in a form body (&, + and %), besides quotes
  // and a non-ASCII character. If one were sent unescaped, the server would split or change the
  // value.
  auto r = http.PostForm(server.Url("/echo"),
                         {{"act", "check"}, {"name", "a&b \"q\"+%语"}, {"empty", ""}});
  EXPECT_TRUE(r->StartError().empty());
  Finish(http, r);
  ASSERT_TRUE(r->IsDone());
  EXPECT_FALSE(r->Failed()) << r->ErrorText();
  EXPECT_EQ(r->Status(), 200);
  EXPECT_NE(r->Text().find("name=a&b \"q\"+%语\n"), std::string::npos) << r->Text();
  EXPECT_NE(r->Text().find("act=check\n"), std::string::npos);
  EXPECT_NE(r->Text().find("application/x-www-form-urlencoded"), std::string::npos);
}

TEST(CurlHttp, GetReportsProgressFailureAndCancel) {
  LoopbackServer server;
  platform::CurlHttp http;
  auto big = http.Get(server.Url("/big"));
  Finish(http, big);
  EXPECT_FALSE(big->Failed());
  EXPECT_EQ(big->Text().size(), 200000u);
  EXPECT_DOUBLE_EQ(big->Progress(), 1.0);

  // The exchange itself succeeds, but a 404 still counts as failed; Status keeps the code so that
  // a caller can tell this from a broken connection.
  auto missing = http.Get(server.Url("/missing"));
  Finish(http, missing);
  EXPECT_TRUE(missing->Failed());
  EXPECT_EQ(missing->Status(), 404);

  // One Poll gets the transfer going before it is cancelled. Cancel takes effect at once: the
  // request is done, failed and without text, with no further Poll.
  auto slow = http.Get(server.Url("/slow"));
  http.Poll();
  slow->Cancel();
  EXPECT_TRUE(slow->IsDone());
  EXPECT_TRUE(slow->Failed());
  EXPECT_TRUE(slow->Text().empty());
  // Dropping a running request is also safe.
  auto dropped = http.Get(server.Url("/slow"));
  // The second Poll runs after the caller's pointer is gone, so the client may not depend on the
  // caller keeping the request alive.
  http.Poll();
  dropped.reset();
  http.Poll();
}

TEST(CurlHttp, UnreachableServerFails) {
  platform::CurlHttp http;
  // Port 1 is expected to have no listener. The address passes the loopback rule, so StartError
  // stays empty and the failure shows up only while polling.
  auto r = http.Get("http://127.0.0.1:1/nothing");
  EXPECT_TRUE(r->StartError().empty());
  Finish(http, r);
  EXPECT_TRUE(r->Failed());
  EXPECT_TRUE(r->Text().empty());
}

TEST(DiskFiles, WritesAtomicallyAndReportsTimes) {
  TempDir dir;
  platform::DiskFiles files(dir.path);
  EXPECT_FALSE(files.Exists("g_book.dat"));
  EXPECT_FALSE(files.ModifiedTime("g_book.dat"));
  // The length 3 is needed: built from the literal alone, the string would end at the zero byte.
  // Reading it back shows that content is handled as bytes, not as C text.
  ASSERT_TRUE(files.WriteAtomic("g_book.dat", std::string("a\0b", 3)));
  EXPECT_EQ(files.Read("g_book.dat").value(), std::string("a\0b", 3));
  ASSERT_TRUE(files.WriteAtomic("video/x.mp4", "v"));  // creates the folder
  EXPECT_TRUE(files.Exists("video/x.mp4"));
  // The time is in seconds since the Unix epoch; 5 s of slack allows for coarse file times and a
  // slow run.
  auto t = files.ModifiedTime("g_book.dat");
  ASSERT_TRUE(t);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::llabs(*t - now), 5);
  // No temporary file is left behind.
  int count = 0;
  // The iterator does not descend, and the video folder is no regular file, so only g_book.dat
  // counts. A temporary file left beside it would make the count 2.
  for (auto& e : fs::directory_iterator(dir.path)) count += e.is_regular_file();
  EXPECT_EQ(count, 1);
}

TEST(JsonPreferences, SurviveARestartAndADamagedFile) {
  TempDir dir;
  platform::DiskFiles files(dir.path);
  {
    // This object is gone before the next one is built, so the values below come from the file.
    // The stored 0 matters: Has tells a key that is present with the value 0 from one that is
    // absent.
    platform::JsonPreferences prefs(files);
    EXPECT_FALSE(prefs.Has("first_use"));
    prefs.SetInt("first_use", 0);
    prefs.SetString("user_name", "张三 \"x\"");
  }
  platform::JsonPreferences again(files);
  EXPECT_TRUE(again.Has("first_use"));
  EXPECT_EQ(again.GetInt("first_use").value(), 0);
  EXPECT_EQ(again.GetString("user_name").value(), "张三 \"x\"");

  // Unreadable JSON must not stop the program from starting: the constructor accepts it and begins
  // without entries.
  files.WriteAtomic("prefs.json", "{not json");
  platform::JsonPreferences damaged(files);
  EXPECT_FALSE(damaged.Has("first_use"));
}

TEST(DesktopCredentials, FileIsOwnerOnlyAndHoldsNoPlainSecret) {
  TempDir dir;
  platform::DiskFiles files(dir.path);
  platform::DesktopCredentials creds(files, false);
  // The trailing space belongs to the secret and has to survive the round trip untrimmed.
  ASSERT_TRUE(creds.Set("user_pwd", "Secret123 "));
  EXPECT_EQ(creds.Get("user_pwd").value(), "Secret123 ");
  struct stat st;
  ASSERT_EQ(stat(files.Resolve("credentials.json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(files.Read("credentials.json")->find("Secret123"), std::string::npos);
  creds.Remove("user_pwd");
  EXPECT_FALSE(creds.Get("user_pwd"));
}

TEST(DesktopBrowser, LocalPagesComeFromTheFirstFolderHoldingThem) {
  TempDir assets, pages;
  // The temporary stream closes at the end of the statement, so the page is on disk before
  // PagePath looks for it.
  std::ofstream(fs::path(pages.path) / "grammar.html") << "<!DOCTYPE html>";
  // The order of the folders is their priority. The page is found in the second folder until the
  // first one holds it as well, which also shows that the lookup is made anew on each call.
  platform::DesktopBrowser browser({assets.path, pages.path});
  EXPECT_EQ(browser.PagePath("grammar.html"), (fs::path(pages.path) / "grammar.html").string());
  std::ofstream(fs::path(assets.path) / "grammar.html") << "<!DOCTYPE html>";
  EXPECT_EQ(browser.PagePath("grammar.html"), (fs::path(assets.path) / "grammar.html").string());
  // A page found nowhere is still named in the assets folder, where the opener reports it.
  EXPECT_EQ(browser.PagePath("missing.html"), (fs::path(assets.path) / "missing.html").string());
}

// A crash while the secret is being written (here: the file-size limit kills the writer at its
// first byte) leaves at most a temporary file, and that one is already owner-only.
TEST(DesktopCredentials, ACrashMidWriteLeavesNothingReadableByOthers) {
  TempDir dir;
  platform::DiskFiles files(dir.path);
  // The limits below would cripple the test program itself, so they are set in a child process and
  // the parent inspects what it leaves.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::umask(022);
    // A zero core limit keeps a core file from being left by the killed child, and a zero file
    // size makes the first written byte raise SIGXFSZ. The default action is restored because an
    // inherited ignored signal would turn the kill into an ordinary write error.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &none);
    signal(SIGXFSZ, SIG_DFL);
    platform::DesktopCredentials creds(files, false);
    creds.Set("user_pwd", "Secret123");
    _exit(0);  // not reached: the write is stopped by SIGXFSZ
  }
  int status = 0;
  // The checks that follow mean something only if the signal really ended the child; a normal exit
  // would mean that the write was never cut short.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the writer was not stopped";
  // The final name appears only once the content is complete, so an interrupted write leaves no
  // file under it.
  EXPECT_FALSE(fs::exists(files.Resolve("credentials.json")));
  int left = 0;
  for (auto& e : fs::directory_iterator(dir.path)) {
    ++left;
    struct stat st;
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    // The child's umask of 022 would leave a file opened with the usual 0666 at 0644. Finding 0600
    // on a file without content shows that the mode is set before the secret is written, not
    // afterwards.
    EXPECT_EQ(st.st_mode & 0777, 0600) << e.path();
  }
  EXPECT_EQ(left, 1);  // the temporary file the crash left behind

  // The next write replaces that leftover and still yields an owner-only file.
  platform::DesktopCredentials creds(files, false);
  ASSERT_TRUE(creds.Set("user_pwd", "Secret123"));
  EXPECT_EQ(creds.Get("user_pwd").value(), "Secret123");
}

TEST(DiskFiles, AMountedFolderLivesElsewhere) {
  TempDir data, cache;
  platform::DiskFiles files(data.path);
  // Mounting redirects one folder by whole path components: "video" and what lies below it go to
  // the cache, while "videos/x.mp4" merely shares the letters and stays in the data folder.
  files.Mount("video", cache.path + "/video");
  EXPECT_EQ(files.Resolve("video/x.mp4"), cache.path + "/video/x.mp4");
  EXPECT_EQ(files.Resolve("video"), cache.path + "/video");
  EXPECT_EQ(files.Resolve("videos/x.mp4"), data.path + "/videos/x.mp4");
  EXPECT_EQ(files.Resolve("g_book.dat"), data.path + "/g_book.dat");
  ASSERT_TRUE(files.MakeDir("video"));
  ASSERT_TRUE(files.WriteAtomic("video/x.mp4", "v"));
  EXPECT_TRUE(files.Exists("video/x.mp4"));
  // Looks at the disk without DiskFiles, since Exists goes through the same mapping as the write
  // and could not reveal a wrong place.
  EXPECT_TRUE(fs::exists(cache.path + "/video/x.mp4"));
  EXPECT_FALSE(fs::exists(data.path + "/video"));
}

TEST(FileLog, RotatesAtItsCapAndEchoesFromItsLevel) {
  TempDir dir;
  // The state folder does not exist yet; the log has to create it.
  const std::string path = dir.path + "/state/log.txt";
  testing::internal::CaptureStderr();
  {
    // The level governs only the echo to stderr, not what reaches the file; 400 is the cap in
    // bytes for one file.
    platform::FileLog log(path, platform::Log::Level::Warning, 400);
    // The message texts alone come to 10 * 6 + 90 * 7 = 690 bytes, so the cap is passed and at
    // least one rotation happens.
    for (int i = 0; i < 100; ++i) log.Write(platform::Log::Level::Info, "line " + std::to_string(i));
    log.Write(platform::Log::Level::Warning, "a warning");
    log.Write(platform::Log::Level::Error, "an error");
  }
  std::string echoed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(echoed.find("line "), std::string::npos) << echoed;
  EXPECT_NE(echoed.find(" W a warning\n"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find(" E an error\n"), std::string::npos) << echoed;

  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path + "/state")) {
    // However often it rotated, two files remain, the current one and one older, and neither
    // exceeds the cap. The newest message is in the current one.
    names.push_back(e.path().filename());
    EXPECT_LE(fs::file_size(e.path()), 400u) << e.path();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"log.txt", "log.txt.1"}));
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("an error"), std::string::npos);

  // A log already past its cap is moved aside when the next run opens it.
  std::ofstream(path, std::ios::app) << std::string(500, 'x') << "\n";
  // The 501 bytes just appended put the file over 400, so opening moves it to log.txt.1 and the
  // new file holds only the short line. Its size is read while the log is still open, so a written
  // line must not linger in a buffer.
  platform::FileLog reopened(path, platform::Log::Level::Error, 400);
  reopened.Write(platform::Log::Level::Info, "fresh");
  EXPECT_LT(fs::file_size(path), 100u);
  EXPECT_GT(fs::file_size(path + ".1"), 500u);
}

// An older version kept everything in the data folder.
TEST(MigrateOldLayout, MovesTheStoreAndTheLogAndKeepsTheSignIn) {
  TempDir root;
  // The folders are given in the order data, cache, state. The state folder is not created here,
  // so the migration has to make it before moving the log.
  platform::Places places{root.path + "/data", root.path + "/cache", root.path + "/state"};
  fs::create_directories(places.data + "/video");
  fs::create_directories(places.cache + "/video");
  auto write = [](const std::string& p, const std::string& text) { std::ofstream(p) << text; };
  // One video exists only in the old place and the other in both, with different contents, so the
  // results tell a move from a conflict.
  write(places.data + "/video/10000000000.mp4", "OLD-A");
  write(places.data + "/video/20000000000.mp4", "OLD-B");
  write(places.cache + "/video/20000000000.mp4", "NEW-B");
  write(places.data + "/log.txt", "old log\n");
  write(places.data + "/prefs.json", R"({"first_use":0,"user_name":"alice"})");
  write(places.data + "/credentials.json", "{}");
  write(places.data + "/g_book.dat", "BOOKS");

  std::vector<std::string> lines = platform::MigrateOldLayout(places);
  EXPECT_EQ(lines.size(), 2u);
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(read(places.cache + "/video/10000000000.mp4"), "OLD-A");
  EXPECT_EQ(read(places.cache + "/video/20000000000.mp4"), "NEW-B");  // the new place wins
  EXPECT_EQ(read(places.state + "/log.txt"), "old log\n");
  EXPECT_FALSE(fs::exists(places.data + "/video/10000000000.mp4"));
  EXPECT_FALSE(fs::exists(places.data + "/log.txt"));
  // These files belong in the data folder in the new layout too; moving them would lose the
  // settings and the sign-in.
  for (const char* kept : {"/prefs.json", "/credentials.json", "/g_book.dat"})
    EXPECT_TRUE(fs::exists(places.data + kept)) << kept;

  EXPECT_TRUE(platform::MigrateOldLayout(places).empty());  // once only
  // One folder for everything (a --data-dir run) has nothing to move.
  platform::Places single{places.data, places.data, places.data};
  write(places.data + "/log.txt", "log\n");
  EXPECT_TRUE(platform::MigrateOldLayout(single).empty());
  EXPECT_TRUE(fs::exists(places.data + "/log.txt"));
}

// The write-behind queue: writes land in the order they were asked for, a read sees the
// newest bytes before they land, and a failure comes back to the caller.
TEST(DiskFilesLater, OrderReadAfterWriteAndFailures) {
  TempDir dir;
  platform::DiskFiles files(dir.path);
  std::vector<std::string> calls;
  // Builds a callback that records its label and the outcome. The label is captured by value
  // because the callback runs long after note has returned.
  auto note = [&calls](std::string what) {
    return [&calls, what](const platform::FileWrite& w) { calls.push_back(what + (w.Ok() ? " ok" : " failed")); };
  };
  const std::string big(4 << 20, 'x');  // long enough that the reads below come before it lands
  files.WriteAtomicLater("g_lesson.dat", big, note("big"));
  files.WriteAtomicLater("prefs.json", "1", note("1"));
  files.WriteAtomicLater("prefs.json", "2", note("2"));
  // Both files are still queued, so these answers come from the pending writes: the later of the
  // two values for prefs.json, and nothing once its removal is queued.
  EXPECT_EQ(files.Read("prefs.json").value(), "2");
  EXPECT_EQ(files.Read("g_lesson.dat")->size(), big.size());
  files.RemoveLater("prefs.json", note("removed"));
  EXPECT_FALSE(files.Read("prefs.json"));
  files.WriteAtomicLater("prefs.json", "3", note("3"));
  EXPECT_EQ(files.Read("prefs.json").value(), "3");
  // A folder in the way of the file: the write fails, and says where and why.
  ASSERT_TRUE(files.WriteAtomic("blocked", "a plain file"));
  // The path needs a folder named blocked where a plain file stands. The call still returns a
  // handle; the error is learned from that and from the callback.
  platform::FileWritePtr failed = files.WritePrivateLater("blocked/run.json", "{}", note("blocked"));
  // The waiting calls come after what was asked before them.
  EXPECT_TRUE(files.Exists("prefs.json"));
  ASSERT_TRUE(files.WriteAtomic("prefs.json", "4"));
  // Asks the disk itself. Full size here proves that the direct write above waited for the earlier
  // queued ones, which also keeps the queued "3" from overwriting its "4".
  EXPECT_EQ(fs::file_size(files.Resolve("g_lesson.dat")), big.size());

  // The writes have landed by now, but their callbacks are held until the caller asks, so they
  // need no locking against the caller's data.
  EXPECT_TRUE(calls.empty()) << "done is called on the caller's thread, from Poll or Drain";
  files.Drain();
  EXPECT_FALSE(files.Busy());
  // The overtaken write "1" still gets its own callback, and the failed one does not stop the
  // queue or change the order.
  EXPECT_EQ(calls, (std::vector<std::string>{"big ok", "1 ok", "2 ok", "removed ok", "3 ok", "blocked failed"}));
  ASSERT_TRUE(failed->IsDone());
  EXPECT_FALSE(failed->Ok());
  EXPECT_NE(failed->Error().find("blocked/run.json"), std::string::npos) << failed->Error();
  EXPECT_EQ(files.Read("prefs.json").value(), "4");
  EXPECT_FALSE(files.WriteAtomic("blocked/x", "y"));
  // Nothing half-written is left: only the three files.
  EXPECT_EQ(platform::FileNamesIn(dir.path), (std::vector<std::string>{"blocked", "g_lesson.dat", "prefs.json"}));
}

// A private file written in the background is owner-only, and its folder is listed with it
// once the write has landed, never with the temporary file.
TEST(DiskFilesLater, PrivateWritesAndListingWaitForTheQueue) {
  TempDir dir;
  platform::DiskFiles files(dir.path);
  ::umask(022);
  platform::FileWritePtr w = files.WritePrivateLater("journal/a.json", std::string(1 << 20, 'a'));
  // List waits for the queued write, so the handle is done right after it without a Drain.
  EXPECT_EQ(files.List("journal"), (std::vector<std::string>{"a.json"}));
  ASSERT_TRUE(w->IsDone() && w->Ok());
  struct stat st;
  ASSERT_EQ(stat(files.Resolve("journal").c_str(), &st), 0);
  // With a umask of 022 an ordinary new folder would be 0755 and a file 0644; a private write
  // narrows both, to 0700 and 0600.
  EXPECT_EQ(st.st_mode & 0777, 0700);
  ASSERT_EQ(stat(files.Resolve("journal/a.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  files.RemoveLater("journal/a.json");
  EXPECT_TRUE(files.List("journal").empty());

  // Preferences and a secret saved in the background read back at once, by a new reader too.
  platform::JsonPreferences prefs(files);
  prefs.SetString("user_name", "learner");
  platform::DesktopCredentials creds(files, false);
  bool remembered = false;
  // The callback writes to a local variable, so Drain has to run before that variable goes out of
  // scope.
  creds.SetLater("user_pwd", "Study2024", [&](const platform::FileWrite& r) { remembered = r.Ok(); });
  // The new readers share the same DiskFiles, and through it they see values that may not be on
  // disk yet. Drain comes later, so it is not what makes them visible.
  EXPECT_EQ(platform::JsonPreferences(files).GetString("user_name").value(), "learner");
  EXPECT_EQ(platform::DesktopCredentials(files, false).Get("user_pwd").value(), "Study2024");
  files.Drain();
  EXPECT_TRUE(remembered);
}

// What was asked to be written is on the disk when the files object goes (the app quits),
// even if nobody waited for it.
TEST(DiskFilesLater, NothingIsLostWhenTheFilesGo) {
  TempDir dir;
  // Five of these make 40 MiB, enough that the queue is likely still busy when the block ends.
  const std::string big(8 << 20, 'v');
  {
    platform::DiskFiles files(dir.path);
    // No handle is kept and nothing is drained: the destructor alone has to finish the queue. The
    // sizes are then checked on disk, so a file cut short would show up.
    for (int i = 0; i < 5; ++i) files.WriteAtomicLater("video/" + std::to_string(i) + ".mp4", big);
    files.WritePrivateLater("credentials.json", "{}");
  }
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(fs::file_size(fs::path(dir.path) / "video" / (std::to_string(i) + ".mp4")), big.size()) << i;
  EXPECT_TRUE(fs::exists(fs::path(dir.path) / "credentials.json"));
}
