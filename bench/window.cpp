// The real app in SDL's offscreen window against the real server with the sample course:
//  - a scripted walk through login, home, a video, the book screen and the study screen,
//    with the worst frame of each screen (start-up, the process's first frame, apart) and
//    the frames while the video plays;
//  - idle CPU-seconds per 20 s on the home screen, beside a bare SDL program that only waits
//    for events in the same kind of window, measured at the same time.
//
//   bench_window [--runs N]
#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace bench;

// Starts a program with the environment additions; returns its process id.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
  // fork returns twice: the child gets 0 and stays in the block below, which it leaves only
  // through execv or _exit; the parent gets the child's id and returns it at once, without
  // waiting. If fork fails, the -1 goes back to the caller as it is.
  pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer instead of copying the text, so the strings must live until execv
    // has read them. They do, because env belongs to the caller, whose memory the child has its
    // own copy of.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    FILE* out = std::fopen(log.c_str(), "w");
    if (out) {
      // Standard output and error both go to the log; AnchorIdle's result reaches main this way.
      // If the log cannot be opened, the child keeps the parent's streams.
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    // execv wants an array of pointers closed by a null one. The pointers borrow from args, and
    // args[0] must be a path, since execv does not search PATH.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit rather than exit, so the stdio buffers copied from the
    // parent are not flushed a second time; Wait then returns 127, a failure to its callers.
    _exit(127);
  }
  return pid;
}

// Blocks until the process ends and reaps it. A process ended by a signal has no exit code and
// counts as 1, so 0 means a normal, successful end.
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// User and system time of a process and its threads, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The second field is the program's name in parentheses and may itself hold spaces or a ')', so
  // the fields are counted from the last ')'. An unreadable file has none and gives -1.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Skipping ") " makes the first token field 3, which is why the loop counts from 3; user time is
  // then field 14 and system time field 15.
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  // Both times are in clock ticks. At 100 ticks a second, 150 + 50 ticks give 2.0 s.
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The anchor: an offscreen SDL window with a software renderer that draws once and then only
// waits for events; prints its CPU-seconds over `seconds`.
int AnchorIdle(double seconds) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("anchor", 0, 0, 540, 960, 0);
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!r) return 1;
  SDL_RenderClear(r);
  SDL_RenderPresent(r);
  // The first reading comes after the window is set up and drawn, so only the waiting is measured.
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    SDL_Event e;
    // An event can end the wait early, so the time left is worked out anew on each turn. Under a
    // millisecond it truncates to 0, which would poll without sleeping; the lower bound of 1 keeps
    // the last moment from burning CPU time.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (SDL_WaitEventTimeout(&e, static_cast<int>(std::max<long>(1, left.count()))) && e.type == SDL_QUIT) break;
  }
  getrusage(RUSAGE_SELF, &after);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  // User plus system time as one bare number, because main reads this output back from a file with
  // >>.
  std::printf("%.4f\n", sec(after.ru_utime) - sec(before.ru_utime) + sec(after.ru_stime) - sec(before.ru_stime));
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}

// Owns the server process: the destructor stops and reaps it on each return from main after this
// point. The pid > 0 test matters, because kill with -1 would signal every process this user may
// signal.
struct Server {
  fs::path dir;
  pid_t pid = -1;
  std::string url;
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      Wait(pid);
    }
  }
};

// The first six lines of both scripts. Adding or removing one shifts the line numbers that main
// compares with in the idle part.
const char* kFirstUse =
    "until pFirst shown\n"
    "click bFirstTerm\nclick bTermClose\nclick bFirstPolicy\nclick bPolicyClose\nclick bFirstOk\n";

// "# screen NAME" starts the lines of a screen.
const std::string kWalk = std::string("# screen login\n") + kFirstUse +
                          "until pLogin shown\n"
                          "type iName learner\n"
                          "type iPwd Study2024\n"
                          "key Return\n"
                          "scene Main\n"
                          "# screen home\n"
                          "wait 1.5\n"
                          "click nbStudy\nwait 1.2\nclick nbMy\nwait 1.2\nclick nbTree\nwait 1.2\n"
                          "# screen video\n"
                          "click bVideo\n"
                          "wait 5\n"
                          "# screen home\n"
                          "click bVideoOk\nwait 0.5\nclick nbHome\nwait 1.2\n"
                          "click vLesson/item0/bDetail\nwait 1\nclick nbDetailOk\nwait 0.5\n"
                          "# screen book\n"
                          "click nbChangeBook\n"
                          "scene Book\n"
                          "wait 1.5\n"
                          "click nbOk\n"
                          "# screen home\n"
                          "scene Main\n"
                          "wait 1\n"
                          "# screen study\n"
                          "click nbStudyStart\n"
                          "scene Study\n"
                          "until bTipOk shown\n"
                          "click bTipOk\n"
                          "wait 3\n";

const std::string kIdle = std::string(kFirstUse) +
                          "until pLogin shown\n"
                          "type iName learner\n"
                          "type iPwd Study2024\n"
                          "key Return\n"
                          "scene Main\n"
                          "wait 26\n";

// Screen of each script line, from the "# screen" marks.
std::map<int, std::string> Screens(const std::string& script) {
  std::map<int, std::string> out;
  std::istringstream in(script);
  std::string line, screen = "login";
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.rfind("# screen ", 0) == 0) screen = line.substr(9);
    out[n] = screen;
  }
  return out;
}

// One record of the app's frame log: time is in seconds, ms is how long the frame took, and line
// is the script line it ran at.
struct Frame {
  double time, ms;
  std::string scene;
  int line;
};

// Reading stops at the first record without four readable fields. A missing file gives an empty
// list, so the idle part can poll before the app has written anything.
std::vector<Frame> ReadFrames(const fs::path& p) {
  std::vector<Frame> frames;
  std::ifstream in(p);
  Frame f;
  while (in >> f.time >> f.ms >> f.scene >> f.line) frames.push_back(f);
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  // The program starts itself again in this mode to run the anchor, so this is handled before any
  // folder or server is made.
  if (argc == 3 && std::string(argv[1]) == "--anchor-idle") return AnchorIdle(std::atof(argv[2]));
  int runs = 10;
  // Text that is no number gives 0 and is raised to 1 run.
  if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
  const std::string self = fs::canonical("/proc/self/exe").string();

  Server server;
  // The process id in the name keeps two benchmarks running at once out of each other's folders.
  server.dir = fs::temp_directory_path() / ("grammar-bench-window-" + std::to_string(::getpid()));
  fs::create_directories(server.dir);
  const std::string bin = GRAMMAR_SERVER_BINARY, db = (server.dir / "server.db").string();
  // The media and the learner's account must exist before the server starts; if the first command
  // fails, the second is not run.
  if (Run("bash '" GRAMMAR_SOURCE_DIR "/scripts/make-media' '" + (server.dir / "media").string() +
          "' 00000000000 >/dev/null 2>&1") != 0 ||
      Run("'" + bin + "' user add --db '" + db + "' learner Study2024 --book 10001 --book 20001 --book 40001 >/dev/null") != 0) {
    std::fprintf(stderr, "could not prepare the server's data\n");
    return 1;
  }
  const fs::path portFile = server.dir / "port";
  // Port 0 lets the system choose a free one, which is read back from the port file.
  server.pid = Spawn({bin, "serve", "--db", db, "--listen", "127.0.0.1:0", "--port-file", portFile.string(),
                      "--content", GRAMMAR_SOURCE_DIR "/content", "--media", (server.dir / "media").string(),
                      "--online-minutes", "0"},
                     {}, server.dir / "server.log");
  // Waits up to 100 × 100 ms = 10 s for the port file. It can exist before its content is written,
  // hence the extra pause afterwards.
  for (int i = 0; i < 100 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(100ms);
  std::string port = ReadFile(portFile);
  // Drops whatever is not a digit, such as a line end, so the port fits into the URL; nothing left
  // means the server never reported one.
  port.erase(std::remove_if(port.begin(), port.end(), [](char c) { return c < '0' || c > '9'; }), port.end());
  if (port.empty()) {
    std::fprintf(stderr, "grammar-server did not start\n");
    return 1;
  }
  server.url = "http://127.0.0.1:" + port + "/";

  // One app run in its own folders; returns its process id.
  int serial = 0;
  // Each run gets new home, data and settings folders, so nothing carries over and the first-use
  // panels that the scripts begin with can appear again. The frames argument is an output: the
  // path of the run's frame log, whose parent folder also holds app.log.
  auto startApp = [&](const std::string& script, fs::path& frames) {
    fs::path run = server.dir / ("run" + std::to_string(++serial));
    fs::create_directories(run / "home");
    std::ofstream(run / "script.txt") << script;
    frames = run / "frames.txt";
    return Spawn({GRAMMAR_APP_BINARY, "--window", "--script", (run / "script.txt").string(), "--server-root",
                  server.url, "--data-dir", (run / "data").string()},
                 {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "GRAMMAR_FRAME_LOG=" + frames.string(),
                  "HOME=" + (run / "home").string(), "XDG_CACHE_HOME=" + (run / "cache").string(),
                  "XDG_STATE_HOME=" + (run / "state").string(), "XDG_DATA_HOME=" + (run / "share").string(),
                  "XDG_CONFIG_HOME=" + (run / "config").string()},
                 run / "app.log");
  };

  std::printf("the app in the offscreen window, sample course, %d runs; median [10th – 90th percentile]\n", runs);
  // --- the walk ------------------------------------------------------------------------
  const auto screens = Screens(kWalk);
  std::map<std::string, std::vector<double>> worst;  // per screen, one value a run
  // startup gets one value a run, while the other three pool the frames of all runs, so their
  // percentiles are over frames and not over runs.
  std::vector<double> startup, videoMs, videoGap, homeMs;
  int failed = 0;
  for (int r = 0; r < runs; ++r) {
    fs::path framesFile;
    pid_t app = startApp(kWalk, framesFile);
    // A failed walk adds no figures, but it is counted and makes the exit code 1.
    if (Wait(app) != 0) {
      ++failed;
      std::fprintf(stderr, "walk %d failed: see %s\n", r + 1, (framesFile.parent_path() / "app.log").c_str());
      continue;
    }
    auto frames = ReadFrames(framesFile);
    if (frames.empty()) continue;
    startup.push_back(frames.front().ms);
    std::map<std::string, double> runWorst;
    double lastVideo = -1;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      const Frame& f = frames[i];
      // A line number that the script does not have counts as "study", the walk's last screen.
      auto s = screens.find(f.line);
      std::string screen = s == screens.end() ? "study" : s->second;
      runWorst[screen] = std::max(runWorst[screen], f.ms);
      if (screen == "video") {
        videoMs.push_back(f.ms);
        // Time between neighbouring video frames, in ms: frames at 2.000 s and 2.033 s give 33.
        // The walk visits the video once, so no interval spans another screen.
        if (lastVideo >= 0) videoGap.push_back((f.time - lastVideo) * 1000);
        lastVideo = f.time;
      }
      if (screen == "home") homeMs.push_back(f.ms);
    }
    for (auto& [screen, ms] : runWorst) worst[screen].push_back(ms);
  }
  std::printf("scripted walk (%d of %d runs passed)\n", runs - failed, runs);
  auto show = [](const std::string& what, Stats s, const char* unit) {
    std::printf("  %-44s %8.2f %s [%.2f – %.2f]\n", what.c_str(), s.median, unit, s.low, s.high);
  };
  show("start-up: the first frame", Summary(startup), "ms");
  double overall = 0;
  for (const char* screen : {"login", "home", "video", "book", "study"}) {
    // The lookup creates an empty list for a screen that no run reached, and that screen is then
    // left out.
    auto& v = worst[screen];
    if (v.empty()) continue;
    show(std::string("worst frame on the ") + screen + " screen", Summary(v), "ms");
    overall = std::max(overall, *std::max_element(v.begin(), v.end()));
  }
  std::printf("  %-44s %8.2f ms  (goal: none over 50 ms)\n", "worst frame of all runs after start-up", overall);
  show("frame time while the video plays", Summary(videoMs), "ms");
  Stats gap = Summary(videoGap);
  // The rate comes from the median interval: 40 ms gives 25.0 fps. Without intervals it prints 0
  // instead of dividing by zero.
  std::printf("  %-44s %8.2f ms [%.2f – %.2f] = %.1f fps\n", "frame interval while the video plays", gap.median, gap.low,
              gap.high, gap.median > 0 ? 1000 / gap.median : 0);
  show("frame time on the home screen (anchor)", Summary(homeMs), "ms");

  // --- idle ----------------------------------------------------------------------------
  std::vector<double> idle, anchor;
  for (int r = 0; r < runs; ++r) {
    fs::path framesFile;
    pid_t app = startApp(kIdle, framesFile);
    // On the home screen, at the long wait, and settled.
    bool home = false;
    // Polls the growing log up to 600 times, about 60 s, for a frame of scene Main at the script's
    // long wait.
    for (int i = 0; i < 600 && !home; ++i) {
      std::this_thread::sleep_for(100ms);
      for (const Frame& f : ReadFrames(framesFile))
        if (f.scene == "Main" && f.line >= 12) home = true;
    }
    if (!home) {
      kill(app, SIGTERM);
      Wait(app);
      ++failed;
      continue;
    }
    std::this_thread::sleep_for(2s);
    fs::path anchorOut = framesFile.parent_path() / "anchor.txt";
    // Started just before the app's first reading, so both programs are measured over nearly the
    // same 20 s and under the same load.
    pid_t bare = Spawn({self, "--anchor-idle", "20"}, {"SDL_VIDEODRIVER=offscreen"}, anchorOut);
    const double before = CpuSeconds(app);
    std::this_thread::sleep_for(20s);
    const double after = CpuSeconds(app);
    // The anchor must have ended before its output is read. The app needs no signal, since its
    // script runs out after the long wait.
    Wait(bare);
    Wait(app);
    idle.push_back(after - before);
    // An empty output file leaves this at -1, and the run then adds no anchor value.
    double a = -1;
    std::istringstream(ReadFile(anchorOut)) >> a;
    if (a >= 0) anchor.push_back(a);
  }
  std::printf("idle on the home screen, CPU-seconds per 20 s\n");
  show("the app", Summary(idle), "s");
  show("a bare SDL program waiting for events", Summary(anchor), "s");
  std::printf("  (goal: the app <= 0.5 s)\n");
  fs::remove_all(server.dir);
  return failed == 0 ? 0 : 1;
}
