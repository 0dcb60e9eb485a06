// grammar-server: the reference server of the app and its maintenance verbs.
#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <unistd.h>
#include <sstream>
#include <thread>

#include "core/common/SharedData.h"
#include "core/common/VideoCatalogue.h"
#include "server/Address.h"
#include "server/Api.h"
#include "server/Cli.h"
#include "server/Course.h"
#include "server/CourseCheck.h"
#include "server/Crypto.h"
#include "server/HttpServer.h"
#include "server/KnowledgePage.h"
#include "server/Log.h"
#include "server/Sql.h"
#include "server/Storage.h"
#include "server/Time.h"

namespace {

using namespace server;

// Run prints this for a call without arguments, for a help request and, on standard error, for an
// unknown verb. A changed option has to be carried into this text, into kHelp and into the verb
// table in Run, as none of them is derived from another.
const char* const kUsage = R"(grammar-server: the app's reference server

  grammar-server serve --db FILE|URL [--listen HOST:PORT] [--public-root URL] [--content DIR]
                       [--media DIR] [--tls-cert FILE --tls-key FILE] [--min-version X.Y.Z]
                       [--online-minutes N] [--port-file FILE] [--threads N] [--log FILE]
                       [--log-max-size SIZE] [--trust-proxy ADDRESS,...] [--stop-timeout SECONDS]
  grammar-server user add --db FILE NAME PASSWORD [--phone NUMBER] [--group 1|3]
                       [--book ID[:YYYY-MM-DD]]...
  grammar-server user grant --db FILE NAME --book ID[:YYYY-MM-DD]...
  grammar-server record set --db FILE NAME LESSON_ID --box N [--loop N] [--right N]
                       [--wrong N] [--overtime N] [--status TEXT] [--time "yyyy-MM-dd HH:mm:ss"]
  grammar-server data touch --db FILE DATAFILE
  grammar-server outbox --db FILE
  grammar-server reports --db FILE
  grammar-server backup --db FILE OUT
  grammar-server course [--content DIR] [--out DIR] [--html FILE] [--check [--strict]]
  grammar-server synth --out DIR [--books N] [--lessons N] [--questions N]
  grammar-server videos

Every verb takes --help. An option's value may follow it ("--db FILE") or be joined to it
("--db=FILE"); "--" ends the options. "--config FILE" reads options from a file, one a line
("db = FILE"; a switch by its name alone; "#" starts a comment), which the command line
overrides; one file may hold the options of several verbs. "grammar-server --version" prints
the version.
)";

// `name` must equal the verb's key in Run's table: the two are compared as text, and a verb
// without an entry here would print nothing for --help and still exit with 0.
struct VerbHelp {
  const char* name;
  const char* text;
};

const VerbHelp kHelp[] = {
    {"serve", R"(grammar-server serve --db FILE|URL [options]
  Serves the app's endpoints, the course data files, the videos and the welcome image.
  --db FILE            the SQLite database (created when missing)
  --db postgresql://[USER@]HOST[:PORT]/DATABASE   a PostgreSQL database instead, which
                       several server processes may share (see the README); every other
                       verb takes --db the same way
  --listen HOST:PORT   where to listen (default 127.0.0.1:8321; port 0 picks a free one)
  --public-root URL    the address the app reaches this server by (default: the listening
                       address); the version reply hands out URL/grammar/, URL/api/grammar/,
                       URL/video/grammar/point/ and URL/static/welcome.png
  --content DIR        the course source (default: the sample course installed beside
                       the program, ../share/quorlix-grammar/content)
  --media DIR          holds video/NAME.mp4 and welcome.png (made by scripts/make-media)
  --tls-cert FILE, --tls-key FILE   speak HTTPS with this certificate and key
  --min-version X.Y.Z  app versions below it are told to update (default 1.0.0)
  --online-minutes N   how long a sign-in counts as online after its last request when the
                       app did not sign out (default 5; 0 turns the online flag off)
  --port-file FILE     also write the port there
  --threads N          requests served at once (default 64)
  --log FILE           the request log and the errors go there instead of standard error:
                       TIME CLIENT METHOD PATH [act=ACT] STATUS BYTES DURATION, one a line
  --log-max-size SIZE  past SIZE bytes (K, M and G allowed; default 64M, 0: never) the log
                       moves to FILE.1, replacing an older one, and a new one starts
  --trust-proxy ADDRESS,...   reverse proxies whose X-Forwarded-For names the client
                       (repeatable); without it the connection's address is the client's
  --stop-timeout SECONDS   how long requests in flight may take to finish when the server
                       is told to stop (default 30)
  GET /healthz answers 200 while the database answers, 503 otherwise.
  Prints "listening URL" once it accepts connections. SIGTERM or SIGINT: stops accepting,
  lets the requests in flight finish (a second signal cuts them) and exits 0. SIGHUP: opens
  the log file again and reloads the TLS certificate and key, keeping open connections.
  Failed sign-ins and recovery codes wait after 5 tries an account (20 a client address)
  within 15 minutes, code messages after 10 an address: a minute, doubling with every try
  after a wait, up to 30 minutes.
)"},
    {"user", R"(grammar-server user add --db FILE NAME PASSWORD [options]
  Creates an account. A PASSWORD of "-" is read from the first line of standard input.
  --phone NUMBER       the account's mobile number
  --group 1|3          1 super user (no book expires), 3 normal user (default)
  --book ID[:DATE]     a book the user may study, until DATE (yyyy-MM-dd) or for ever;
                       repeatable (free books are always permitted)
  --log-level N        the log level the app gets (default 4; 3 turns its debug output on)
  --nickname TEXT, --sex N, --birthday yyyy-MM-dd, --company TEXT, --intro TEXT   profile
grammar-server user grant --db FILE NAME --book ID[:DATE]...
  Gives an existing account the right to more books, or a new expiry date for a book it has.
)"},
    {"record", R"(grammar-server record set --db FILE NAME LESSON_ID --box N [options]
  Stores a study record for the user, as a save would (for tests).
  --loop N, --right N, --wrong N, --overtime N   the record's counters (default 0)
  --status TEXT        question_status, e.g. "3000101001,1,0,0;" (default empty)
  --time DATETIME      the study time, "yyyy-MM-dd HH:mm:ss" UTC (default now)
)"},
    {"data", R"(grammar-server data touch --db FILE DATAFILE
  Marks a data file (g_book.dat, g_lesson.dat, g_question.dat, g_point.dat, g_qpoint.dat)
  as changed now, so its time in the version reply moves forward.
)"},
    {"outbox", R"(grammar-server outbox --db FILE
  Lists the verification-code messages "sent", oldest first: TIME<TAB>PHONE<TAB>TEXT.
)"},
    {"reports", R"(grammar-server reports --db FILE
  Lists the question error reports received: TIME<TAB>USER ID<TAB>NAME<TAB>TEXT.
)"},
    {"backup", R"(grammar-server backup --db FILE OUT
  Copies the SQLite database FILE to OUT (replaced whole once the copy is complete and
  checked), also while a server is running on it. To restore, stop the server and put OUT
  in the place of FILE (removing FILE-wal and FILE-shm). A PostgreSQL database is backed up
  with pg_dump.
)"},
    {"course", R"(grammar-server course [--content DIR] [--out DIR] [--html FILE] [--check [--strict]]
  Checks the course source against its format (a broken rule ends with exit status 1 and
  FILE:LINE: messages) and
  --out DIR            writes the five data files there
  --html FILE          writes the knowledge-tree page (the points and the lessons using them)
  --check              reports per book the answer letters' shares, lessons under 24
                       questions, points under 3 questions of the book, repeated question
                       contents, and the points without any question
  --strict             with --check, fails (exit status 1) unless each letter keys 20-30 % of
                       each book's choice questions, every lesson has 24 questions, every point
                       a book links has 3 of its questions, and no content repeats
)"},
    {"synth", R"(grammar-server synth --out DIR [--books 80] [--lessons 2000] [--questions 60000]
  Writes a large synthetic course in the source format (for benchmarks). A book holds at
  most 99 lessons and 999 questions.
)"},
    {"videos", R"(grammar-server videos
  Prints the names of the explanation videos, one a line.
)"},
};

// Returns the value as typed, file name or URL alike; OpenStorage gets it unchanged. The
// UsageError ends in Run as exit status 2.
std::string NeedDb(const Args& a) {
  auto db = a.Get("db");
  if (!db) throw UsageError("--db FILE (or --db postgresql://…) is required");
  return *db;
}

// The sample course installed beside the program (or linked into the build tree).
std::filesystem::path DefaultContent() {
  // An empty path means that no candidate was found. The error then lists every place from
  // SharedDataCandidates, one a line, so the user sees where a course could be put.
  std::filesystem::path found = common::FindSharedData("content");
  if (found.empty()) {
    std::string looked;
    for (const auto& p : common::SharedDataCandidates("content")) looked += "\n  " + p.string();
    throw UsageError("no course found; give --content DIR (looked in:" + looked + ")");
  }
  return found;
}

// A given --content is passed on without a look at the disk. The installed course is searched for
// only when the option is absent, so its absence matters to nobody who names a directory.
std::filesystem::path ContentDir(const Args& a) {
  if (auto c = a.Get("content")) return *c;
  return DefaultContent();
}

// "64M", "512K", "1G" or plain bytes.
std::uint64_t ToSize(const std::string& text, const std::string& what) {
  std::string digits = text;
  std::uint64_t unit = 1;
  if (!digits.empty()) {
    // Only the last character can be a unit, in either case. The cast is needed because toupper is
    // undefined for negative char values. Another character leaves the unit at 1 and stays in the
    // text for ToInt to judge.
    switch (std::toupper(static_cast<unsigned char>(digits.back()))) {
      case 'K': unit = 1ull << 10; break;
      case 'M': unit = 1ull << 20; break;
      case 'G': unit = 1ull << 30; break;
      default: break;
    }
    // Cuts the unit letter off so that ToInt sees the number alone: "64M" becomes 64 and gives 64
    // * 1048576 = 67108864.
    if (unit != 1) digits.pop_back();
  }
  int n = ToInt(digits, what);
  if (n < 0) throw UsageError(what + " must not be negative");
  // Widened before multiplying. The number is an int, so even the largest one with G stays below
  // 2^61 and cannot overflow.
  return static_cast<std::uint64_t>(n) * unit;
}

// Tells the server to stop on SIGTERM or SIGINT (a second one cuts what is still running),
// and reopens the log and reloads the certificate on SIGHUP, until `served` is set.
void HandleSignals(HttpServer& server, Log& log, std::chrono::seconds grace,
                   const std::atomic<bool>& served) {
  // sigtimedwait takes these signals from the pending ones, which works only while they are
  // blocked in every thread. main does that for `serve` before any thread exists, and later
  // threads inherit the mask. The set here must match the one in main.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  // Each stop runs on a thread of its own, so this loop can still take a second signal while the
  // first stop waits for requests.
  std::vector<std::thread> stoppers;
  // Empty until the first stop signal. Afterwards it marks that a stop has begun and serves as the
  // start of the deadline below.
  std::optional<std::chrono::steady_clock::time_point> stopAt;
  while (!served) {
    // Bounds the wait to a second, so `served` and the deadline are looked at even when no signal
    // comes. On a timeout sigtimedwait returns -1, which matches no signal and falls through to
    // the deadline test.
    timespec tick{1, 0};
    int sig = sigtimedwait(&signals, nullptr, &tick);
    // Serve wakes this loop with a SIGTERM of its own after setting `served`. Without this test
    // that signal would be taken for another request to stop.
    if (served) break;
    if (sig == SIGHUP) {
      // Both steps run before either result is written, so the messages go to the log as it stands
      // after reopening, and a failure of one does not keep the other from being tried.
      std::string logError = log.Reopen(), tlsError = server.ReloadTls();
      log.Write(logError.empty() ? "grammar-server: log opened again" : "error: " + logError);
      // Without TLS there is no certificate to speak of, so the result of the reload is not
      // logged.
      if (server.Tls())
        log.Write(tlsError.empty() ? "grammar-server: TLS certificate reloaded"
                                   : "error: " + tlsError + "; the certificate in use is kept");
    } else if (sig == SIGINT || sig == SIGTERM) {
      std::chrono::milliseconds wait = grace;
      if (stopAt) {
        log.Write("grammar-server: stopping now");
        // A second signal leaves no time for requests in flight, whatever --stop-timeout says.
        wait = std::chrono::milliseconds(0);
      } else {
        log.Write("grammar-server: stopping; requests in flight may take " +
                  std::to_string(grace.count()) + " s");
        // Set by the first signal only, so further signals do not push the deadline back.
        stopAt = std::chrono::steady_clock::now();
      }
      // `wait` is captured by value because it ends with this pass of the loop. `server` may be
      // held by reference, as the threads are joined before this function returns.
      stoppers.emplace_back([&server, wait] { server.Stop(wait); });
    } else if (stopAt && std::chrono::steady_clock::now() > *stopAt + grace + std::chrono::seconds(15)) {
      // Last resort when the server does not come to an end: with the default of 30 seconds it
      // strikes more than 45 seconds after the first signal. _Exit runs no destructors, which
      // could otherwise wait for, or pull objects away from, the threads still at work.
      log.Write("error: requests still running after the stop's time; exiting");
      std::_Exit(1);
    }
  }
  // Destroying a joinable std::thread would terminate the process, and the threads still refer to
  // `server`.
  for (auto& t : stoppers) t.join();
}

// Reads the options, loads the course, opens the storage and binds the port before the signal
// thread starts, so the returns and usage errors up to there leave no running waiter behind.
// Returns 1 when the course is broken, the port cannot be bound or Run reports failure.
int Serve(const Args& a) {
  std::string db = NeedDb(a);
  std::string listen = a.Get("listen").value_or("127.0.0.1:8321");
  // The last colon separates the port, since an IPv6 host has colons itself: "[::1]:8321" splits
  // into "[::1]" and "8321".
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) throw UsageError("--listen must be HOST:PORT");
  HttpOptions http;
  http.host = listen.substr(0, colon);
  // Takes the brackets off an IPv6 host: "[::1]" becomes "::1".
  if (http.host.size() > 2 && http.host.front() == '[') http.host = http.host.substr(1, http.host.size() - 2);
  http.port = ToInt(listen.substr(colon + 1), "the port");
  http.tlsCert = a.Get("tls-cert").value_or("");
  http.tlsKey = a.Get("tls-key").value_or("");
  // True when exactly one of the two was given.
  if (http.tlsCert.empty() != http.tlsKey.empty())
    throw UsageError("--tls-cert and --tls-key go together");
  http.media = a.Get("media").value_or("");
  if (auto v = a.Get("threads")) http.threads = ToInt(*v, "--threads");
  if (http.threads < 1) throw UsageError("--threads must be at least 1");
  for (const auto& list : a.All("trust-proxy")) {
    std::string_view rest = list;
    // Walks through a comma-separated list; the option may also be repeated, and all lists add up.
    // Without a further comma, substr takes the rest and `rest` becomes empty. A comma at the very
    // end adds no empty item.
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string item(rest.substr(0, comma));
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
      auto address = CanonicalAddress(item);
      if (!address) throw UsageError("--trust-proxy takes numeric addresses, not '" + item + "'");
      // The form CanonicalAddress returned is kept, not the spelling the user typed.
      http.trustedProxies.push_back(*address);
    }
  }
  int stopSeconds = ToInt(a.Get("stop-timeout").value_or("30"), "--stop-timeout");
  if (stopSeconds < 0) throw UsageError("--stop-timeout must not be negative");
  // The size limit applies to a log file only, so --log-max-size is read only together with --log.
  std::unique_ptr<Log> log;
  if (auto file = a.Get("log"))
    log = std::make_unique<Log>(*file, ToSize(a.Get("log-max-size").value_or("64M"), "--log-max-size"));
  else
    log = std::make_unique<Log>(std::cerr);

  ApiConfig config;
  if (auto v = a.Get("min-version")) {
    int x, y, z;
    char tail;
    // `tail` catches anything after the third number: "1.2.3" converts 3 items, "1.2.3b" converts
    // 4 and "1.2" only 2, so just the first passes.
    if (std::sscanf(v->c_str(), "%d.%d.%d%c", &x, &y, &z, &tail) != 3)
      throw UsageError("--min-version must be X.Y.Z");
    config.minMajor = x;
    config.minMinor = y;
    config.minRevision = z;
  }
  if (auto v = a.Get("online-minutes")) config.onlineMinutes = ToInt(*v, "--online-minutes");

  std::filesystem::path content = ContentDir(a);
  Course course;
  try {
    // Loaded before the storage is opened, so a course with errors ends the program without
    // touching the database.
    course = LoadCourse(content);
  } catch (const CourseError& e) {
    std::cerr << "grammar-server: the course in " << content.string()
              << " has errors; not serving it:\n"
              << e.what();
    return 1;
  }
  auto files = BuildDataFiles(course);
  auto storage = OpenStorage(db);
  SystemClock clock;
  // Runs before the server is given the files and before a port is bound.
  StampDataFiles(*storage, files, clock.Now());

  Api api(*storage, course, clock, config);
  HttpServer server(api, files, http, *log);
  // Returns the port in use, which differs from the requested one when that was 0; a negative
  // value means failure.
  int port = server.Bind();
  if (port < 0) {
    std::cerr << "grammar-server: cannot listen on " << listen << "\n";
    return 1;
  }
  // Asked for only after Bind, because the default is the listening address and port 0 is settled
  // there.
  std::string root = a.Get("public-root").value_or(server.Root());
  // rfind with position 0 tests for a prefix without searching the rest of the string.
  if (root.rfind("http://", 0) != 0 && root.rfind("https://", 0) != 0)
    throw UsageError("--public-root must be an http:// or https:// address");
  // Must be set before Run, so that the first request already finds the address.
  api.SetPublicRoot(root);

  // Written by this thread and read by the waiter, hence atomic. It is captured by reference and
  // has to live until the join below.
  std::atomic<bool> served{false};
  std::thread waiter(
      [&] { HandleSignals(server, *log, std::chrono::seconds(stopSeconds), served); });

  if (auto pf = a.Get("port-file")) {
    // Written beside the target and renamed, so that a process waiting for the port file never
    // reads it half written. The temporary stream closes, and so flushes, at the end of its
    // statement, before the rename.
    std::string tmp = *pf + ".tmp";
    std::ofstream(tmp) << port << "\n";
    std::filesystem::rename(tmp, *pf);
  }
  // endl flushes, so a parent process reading through a pipe gets the line now and not when the
  // buffer fills.
  std::cout << "listening " << server.Root() << std::endl;
  bool ok = server.Run();
  // Has to come before the kill: the waiter, once woken, checks this flag first and leaves its
  // loop.
  served = true;
  kill(getpid(), SIGTERM);  // wakes the waiter at once
  // The waiter uses `server` and the log, which are destroyed when this function returns.
  waiter.join();
  log->Write("grammar-server: stopped");
  return ok ? 0 : 1;
}

// The --book options: ID or ID:yyyy-MM-dd.
std::vector<BookRight> BookRights(const Args& a) {
  std::vector<BookRight> rights;
  for (const auto& b : a.All("book")) {
    BookRight r;
    auto colon = b.find(':');
    // Without a colon, substr takes the whole text as the ID. "12:2026-12-31" gives book 12 and an
    // expiry at 00:00:00 UTC on that day, its beginning. Without a date `expire` keeps the default
    // of BookRight.
    r.bookId = ToInt(b.substr(0, colon), "--book");
    if (colon != std::string::npos) {
      auto t = ParseDateTime(b.substr(colon + 1));
      if (!t) throw UsageError("--book date must be yyyy-MM-dd, not '" + b.substr(colon + 1) + "'");
      r.expire = *t;
    }
    rights.push_back(r);
  }
  return rights;
}

int UserGrant(const Args& a) {
  if (a.positional.size() != 2) throw UsageError("usage: user grant --db FILE NAME --book ID[:DATE]...");
  // Parsed completely before the storage is opened, so a mistyped date in the last --book does not
  // leave the earlier ones granted.
  auto rights = BookRights(a);
  if (rights.empty()) throw UsageError("user grant: name at least one --book");
  auto storage = OpenStorage(NeedDb(a));
  // positional[0] is the word "grant"; the name follows it.
  auto user = storage->FindUserByName(a.positional[1]);
  if (!user) {
    std::cerr << "grammar-server: no user named " << a.positional[1] << "\n";
    return 1;
  }
  for (const auto& r : rights) storage->SetBookRight(user->id, r);
  return 0;
}

int UserAdd(const Args& a) {
  // UserVerb sends everything but "grant" here, so a missing or unknown action is turned down at
  // this point.
  if (a.positional.size() != 3 || a.positional[0] != "add")
    throw UsageError("usage: user add --db FILE NAME PASSWORD [options]");
  auto storage = OpenStorage(NeedDb(a));
  int group = ToInt(a.Get("group").value_or("3"), "--group");
  if (group != 1 && group != 3) throw UsageError("--group must be 1 or 3");
  SystemClock clock;
  // "-" reads the password from standard input, so that it never shows in a process list.
  std::string password = a.positional[2];
  if (password == "-") {
    if (!std::getline(std::cin, password) || password.empty())
      throw UsageError("user add: no password on standard input");
    // getline strips only the line feed; input with Windows line ends would otherwise leave a
    // carriage return in the password.
    if (password.back() == '\r') password.pop_back();
  }
  // The iteration count comes from a default ApiConfig. Serve does not change that field in its
  // own config, so both work with the same number.
  NewUser u = MakeNewUser(a.positional[1], password, a.Get("phone").value_or(""), group,
                          clock.Now(), ApiConfig().iterations);
  u.logLevel = ToInt(a.Get("log-level").value_or("4"), "--log-level");
  u.sex = ToInt(a.Get("sex").value_or("0"), "--sex");
  u.nickname = a.Get("nickname").value_or("");
  u.company = a.Get("company").value_or("");
  u.intro = a.Get("intro").value_or("");
  if (auto b = a.Get("birthday")) {
    auto t = ParseDateTime(*b);
    if (!t) throw UsageError("--birthday must be yyyy-MM-dd");
    // Parsing and formatting again checks the date and brings it into the full form: "2001-02-03"
    // is stored as "2001-02-03 00:00:00".
    u.birthday = FormatDateTime(*t);
  }
  u.books = BookRights(a);
  auto id = storage->AddUser(u);
  // An empty result means that the name or the phone number exists already; nothing but the new ID
  // goes to standard output on success.
  if (!id) {
    std::cerr << "grammar-server: the name or phone number is already taken\n";
    return 1;
  }
  std::cout << *id << "\n";
  return 0;
}

int UserVerb(const Args& a) {
  if (!a.positional.empty() && a.positional[0] == "grant") return UserGrant(a);
  return UserAdd(a);
}

int RecordSet(const Args& a) {
  if (a.positional.size() != 3 || a.positional[0] != "set")
    throw UsageError("usage: record set --db FILE NAME LESSON_ID --box N [options]");
  auto storage = OpenStorage(NeedDb(a));
  auto user = storage->FindUserByName(a.positional[1]);
  if (!user) {
    std::cerr << "grammar-server: no user named " << a.positional[1] << "\n";
    return 1;
  }
  auto box = a.Get("box");
  if (!box) throw UsageError("--box N is required");
  StudyRecord r;
  r.lessonId = ToInt(a.positional[2], "LESSON_ID");
  // A lesson ID is the book ID followed by two digits for the lesson: 1203 is a lesson of book 12.
  // The book is therefore not asked for.
  r.bookId = r.lessonId / 100;
  r.boxId = ToInt(*box, "--box");
  r.studyLoop = ToInt(a.Get("loop").value_or("0"), "--loop");
  r.right = ToInt(a.Get("right").value_or("0"), "--right");
  r.wrong = ToInt(a.Get("wrong").value_or("0"), "--wrong");
  r.overtime = ToInt(a.Get("overtime").value_or("0"), "--overtime");
  r.questionStatus = a.Get("status").value_or("");
  if (auto t = a.Get("time")) {
    auto parsed = ParseDateTime(*t);
    if (!parsed) throw UsageError("--time must be \"yyyy-MM-dd HH:mm:ss\"");
    // A date alone is accepted too and means midnight UTC.
    r.studyTime = *parsed;
  } else {
    r.studyTime = SystemClock().Now();
  }
  storage->SetRecord(user->id, r);
  return 0;
}

int DataTouch(const Args& a) {
  if (a.positional.size() != 2 || a.positional[0] != "touch")
    throw UsageError("usage: data touch --db FILE DATAFILE");
  const std::string& name = a.positional[1];
  bool known = false;
  // The name is compared with the known ones before the storage is opened, so a typing error
  // cannot create an entry.
  for (const char* n : kDataFileNames) known = known || name == n;
  if (!known) throw UsageError("unknown data file " + name);
  auto storage = OpenStorage(NeedDb(a));
  auto old = storage->DataFile(name);
  std::int64_t now = SystemClock().Now();
  // Carries the stored hash over, so that only the time changes. ChangedDataTime works out the new
  // time from the old entry and the clock.
  storage->SetDataFile(name, {old ? old->hash : "", ChangedDataTime(old, now)});
  return 0;
}

// Keeps a text within its column of the tab-separated lists. Each character is replaced by one
// blank, so a CR LF pair leaves two.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

int Outbox(const Args& a) {
  auto storage = OpenStorage(NeedDb(a));
  for (const auto& m : storage->Outbox())
    std::cout << FormatDateTime(m.time) << "\t" << m.phone << "\t" << OneLine(m.text) << "\n";
  return 0;
}

int Reports(const Args& a) {
  auto storage = OpenStorage(NeedDb(a));
  // Name and content may hold tabs or line breaks, so both pass through OneLine; the time and the
  // ID cannot.
  for (const auto& r : storage->Reports())
    std::cout << FormatDateTime(r.time) << "\t" << r.userId << "\t" << OneLine(r.userName) << "\t"
              << OneLine(r.content) << "\n";
  return 0;
}

int Backup(const Args& a) {
  if (a.positional.size() != 1) throw UsageError("usage: backup --db FILE OUT");
  std::string db = NeedDb(a);
  // Both spellings of the URL scheme are caught here, since BackupSqlite would otherwise get the
  // URL as a file name.
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0)
    throw UsageError("backup copies an SQLite file; back up a PostgreSQL database with pg_dump");
  sql::BackupSqlite(db, a.positional[0]);
  return 0;
}

int CourseVerb(const Args& a) {
  std::filesystem::path content = ContentDir(a);
  Course course;
  try {
    course = LoadCourse(content);
  } catch (const CourseError& e) {
    // Printed without the program's name in front, so that each message begins with FILE:LINE: as
    // the help text promises.
    std::cerr << e.what();
    return 1;
  }
  bool check = a.Has("check"), strict = a.Has("strict");
  // Tested before anything is written, so a wrong combination leaves no output files.
  if (strict && !check) throw UsageError("--strict goes with --check");
  if (auto out = a.Get("out")) {
    std::filesystem::create_directories(*out);
    // Binary mode keeps the encoded bytes as they are. Existing files of the same names are
    // overwritten.
    for (const auto& f : BuildDataFiles(course))
      std::ofstream(std::filesystem::path(*out) / f.name, std::ios::binary) << f.encoded;
  }
  if (auto html = a.Get("html")) WriteKnowledgePage(course, *html);
  std::cout << course.books.size() << " books, " << course.lessons.size() << " lessons, "
            << course.questions.size() << " questions, " << course.points.size() << " points\n";
  if (!check) return 0;
  CourseCheck found = CheckCourse(course);
  WriteCheck(std::cout, course, found);
  // Broken rules change the exit status only with --strict; otherwise the report ends with a note
  // and status 0.
  if (found.Broken() == 0) return 0;
  if (strict) {
    std::cerr << "grammar-server course: " << found.Broken()
              << " quality rules not met (see above)\n";
    return 1;
  }
  std::cout << "(reported only; --strict makes them failures)\n";
  return 0;
}

int Synth(const Args& a) {
  auto out = a.Get("out");
  if (!out) throw UsageError("--out DIR is required");
  try {
    WriteSyntheticCourse(*out, ToInt(a.Get("books").value_or("80"), "--books"),
                         ToInt(a.Get("lessons").value_or("2000"), "--lessons"),
                         ToInt(a.Get("questions").value_or("60000"), "--questions"));
  } catch (const std::invalid_argument& e) {
    // Numbers the generator turns down are the user's mistake, so they are reported as a usage
    // error with exit status 2 instead of reaching main as a failure with status 1.
    throw UsageError(e.what());
  }
  return 0;
}

// Picks the verb, parses its options and calls its function. Exit status 2 stands for wrong usage;
// a verb returns 0 or 1 itself, and exceptions other than UsageError go on to main.
int Run(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    std::cout << kUsage;
    // The same text is a success when asked for and a usage error when the verb is missing.
    return argc < 2 ? 2 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::cout << "grammar-server " << GRAMMAR_VERSION << " (database schema "
              << sql::SchemaSteps().back().version << ")\n";
    return 0;
  }
  std::string verb = argv[1];
  struct Verb {
    OptionSet options;
    int (*run)(const Args&);
  };
  // Ties each verb to the options it takes and the function that runs it. A new option must be
  // listed here as well as read in the verb's function.
  static const std::map<std::string, Verb> verbs = {
      {"serve",
       {{.values = {"db", "listen", "public-root", "content", "media", "tls-cert", "tls-key",
                    "min-version", "online-minutes", "port-file", "threads", "log",
                    "log-max-size", "trust-proxy", "stop-timeout"}},
        Serve}},
      {"user",
       {{.values = {"db", "phone", "group", "book", "log-level", "nickname", "sex", "birthday",
                    "company", "intro"}},
        UserVerb}},
      {"record",
       {{.values = {"db", "box", "loop", "right", "wrong", "overtime", "status", "time"}}, RecordSet}},
      {"data", {{.values = {"db"}}, DataTouch}},
      {"outbox", {{.values = {"db"}}, Outbox}},
      {"reports", {{.values = {"db"}}, Reports}},
      {"backup", {{.values = {"db"}}, Backup}},
      {"course", {{.values = {"content", "out", "html"}, .switches = {"check", "strict"}}, CourseVerb}},
      {"synth", {{.values = {"out", "books", "lessons", "questions"}}, Synth}},
      {"videos", {{}, [](const Args&) {
                    // The lambda captures nothing, so it converts to the plain function pointer in
                    // Verb.
                    for (const auto& n : common::VideoCatalogue()) std::cout << n << "\n";
                    return 0;
                  }}},
  };
  auto it = verbs.find(verb);
  if (it == verbs.end()) {
    std::cerr << "grammar-server: unknown verb '" << verb << "'\n\n" << kUsage;
    return 2;
  }
  // Union of all verbs' options. ParseArgs gets it beside the verb's own set, because one
  // configuration file may hold options of several verbs and those must be told apart from unknown
  // ones.
  OptionSet everyVerb;
  for (const auto& [name, v] : verbs) {
    everyVerb.values.insert(v.options.values.begin(), v.options.values.end());
    everyVerb.switches.insert(v.options.switches.begin(), v.options.switches.end());
  }
  try {
    // Skips the program and the verb, so positional[0] in the verb functions is the word after the
    // verb, such as "add".
    Args args = ParseArgs(std::vector<std::string>(argv + 2, argv + argc), it->second.options, everyVerb);
    // Answered before the verb runs, so --help works without --db or other required options.
    if (args.Has("help")) {
      for (const auto& h : kHelp)
        if (verb == h.name) std::cout << h.text;
      return 0;
    }
    return it->second.run(args);
  } catch (const UsageError& e) {
    std::cerr << "grammar-server " << verb << ": " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so only the waiter of `serve` receives them; the other
  // verbs end on them as before.
  if (argc >= 2 && !std::strcmp(argv[1], "serve")) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  }
  // Writing to a connection or pipe the other side has closed then fails with EPIPE instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Catches what Run does not treat as wrong usage, such as file system errors, and gives exit
    // status 1.
    std::cerr << "grammar-server: " << e.what() << "\n";
    return 1;
  }
}
