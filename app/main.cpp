// The app's entry point: settings, platform services, the backend (window or headless), the
// frame loop, and an optional scripted session.
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/lib/Settings.h"
#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "core/common/SharedData.h"
#include "core/Global.h"
#include "engine/Engine.h"
#include "engine/FrameLoop.h"
#include "engine/Script.h"
#include "platform/CurlHttp.h"
#include "platform/Desktop.h"
#include "platform/MpvPlayer.h"
#ifdef GRAMMAR_HAVE_SDL
#include "backend/sdl/SdlBackend.h"
#endif

namespace {

// Lets a scripted session add its input after the backend's own events of each frame.
class ScriptedBackend : public engine::Backend {
 public:
  ScriptedBackend(engine::Backend& inner, engine::ScriptRunner& script) : inner_(inner), script_(script) {}
  ui::FontMetrics& Fonts() override { return inner_.Fonts(); }
  // The script adds to the same Input after the backend has filled it. The result is the backend's
  // alone, so a script cannot report the window closed this way.
  bool PollEvents(engine::Input& input) override {
    bool open = inner_.PollEvents(input);
    script_.FeedInput(input);
    return open;
  }
  void Present(engine::Scene& scene) override { inner_.Present(scene); }
  void WaitEvents(double seconds) override { inner_.WaitEvents(seconds); }
  bool PacedByDisplay() const override { return inner_.PacedByDisplay(); }
  bool Screenshot(const std::string& path, std::string& error) override {
    return inner_.Screenshot(path, error);
  }
  int Width() const override { return inner_.Width(); }
  int Height() const override { return inner_.Height(); }

 private:
  // Both are borrowed, so main declares the backend and the script before this wrapper, which is
  // then destroyed first.
  engine::Backend& inner_;
  engine::ScriptRunner& script_;
};

// A variable set to nothing counts as unset. SDL_VIDEODRIVER counts too, so naming a driver there
// is enough for a window to be tried without a display.
bool DisplayAvailable() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    if (const char* s = std::getenv(v); s && *s) return true;
  return false;
}

const char* kNoDisplay =
    "grammar: no display found ($DISPLAY and $WAYLAND_DISPLAY are unset).\n"
    "  To see the app, run it on a desktop session, or under a virtual display:\n"
    "      xvfb-run -s '-screen 0 1280x1024x24' bash scripts/run\n"
    "  To run it without any window, give it a scripted session:\n"
    "      grammar --headless --script FILE --server-root URL\n"
    "  (SDL_VIDEODRIVER=offscreen grammar --window --script FILE also takes screenshots.)\n";

}  // namespace

// Exit status 2 stands for settings that cannot be used, 1 for missing assets, a window that fails
// to start or a failed session, and 0 for the rest. The services are locals that point to one
// another, so their order of declaration is also what keeps each one alive long enough.
int main(int argc, char** argv) {
  Settings settings;
  if (std::string e = settings.ParseArgs(argc, argv); !e.empty()) {
    std::cerr << "grammar: " << e << "\n";
    return 2;
  }
  // Help and version are answered before Validate, so they work even with a bad server address.
  if (settings.showHelp) {
    std::cout << Settings::Usage();
    return 0;
  }
  if (settings.showVersion) {
    std::cout << "grammar " << GRAMMAR_VERSION << "\n";
    return 0;
  }
  if (std::string e = settings.Validate(); !e.empty()) {
    std::cerr << "grammar: " << e << "\n";
    return 2;
  }
  // A data folder given alone keeps everything, as a self-contained folder (tests, a
  // portable set-up); otherwise each kind of file goes to its XDG place.
  platform::Places places = platform::DefaultPlaces();
  // The order gives the precedence: the data folder replaces all three places, then the two
  // narrower flags replace their own. With --data-dir /a --cache-dir /b, data and state are /a and
  // cache is /b.
  if (!settings.dataDir.empty()) places = {settings.dataDir, settings.dataDir, settings.dataDir};
  if (!settings.cacheDir.empty()) places.cache = settings.cacheDir;
  if (!settings.stateDir.empty()) places.state = settings.stateDir;
  settings.dataDir = places.data;
  if (settings.assetsDir.empty()) {
    settings.assetsDir = common::FindSharedData("assets").string();
    if (settings.assetsDir.empty()) {
      std::cerr << "grammar: cannot find the app's assets; give --assets DIR. Looked in:\n";
      for (const auto& p : common::SharedDataCandidates("assets")) std::cerr << "  " << p.string() << "\n";
      return 1;
    }
  }

  // --headless wins over --window; with neither flag, the presence of a display decides.
  bool useWindow = !settings.headless && (settings.window || DisplayAvailable());
#ifndef GRAMMAR_HAVE_SDL
  // Only an explicit --window is an error here. A window picked because a display exists quietly
  // becomes a headless run below.
  if (useWindow && !settings.headless && settings.window) {
    std::cerr << "grammar: this build has no window backend; use --headless\n";
    return 2;
  }
  useWindow = false;
#endif
  // Without a window, a script is the only source of input, so a run with neither is refused.
  if (!useWindow && settings.scriptFile.empty()) {
    std::cerr << kNoDisplay;
    return 2;
  }
  if (settings.timeScale != 1 && useWindow) {
    std::cerr << "grammar: --time-scale needs --headless (a window shows the app in real time)\n";
    return 2;
  }

  // The script is read before MigrateOldLayout touches the folders, so an unreadable one ends the
  // run with nothing moved.
  std::unique_ptr<engine::ScriptRunner> script;
  if (!settings.scriptFile.empty()) {
    std::ifstream in(settings.scriptFile);
    if (!in) {
      std::cerr << "grammar: cannot read the script " << settings.scriptFile << "\n";
      return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    script = std::make_unique<engine::ScriptRunner>(ss.str(), settings.scriptFile);
  }

  // The migration comes before files and the log are set up on these folders. Its messages wait in
  // moved until there is a log to take them.
  std::vector<std::string> moved = platform::MigrateOldLayout(places);
  platform::DiskFiles files(places.data);
  files.Mount("video", places.cache + "/video");
  // The console shows warnings and errors; the whole log with --verbose or in development.
  bool verbose = settings.verbose || platform::IsDevelopmentRun();
  platform::FileLog log(places.state + "/log.txt",
                        verbose ? platform::Log::Level::Info : platform::Log::Level::Warning);
  for (const std::string& line : moved) log.Write(platform::Log::Level::Info, line);
  platform::JsonPreferences prefs(files);
  platform::DesktopCredentials credentials(files, true);
  platform::CurlHttp http(settings.CaFile);
  std::vector<std::string> pageDirs{settings.assetsDir};
  // The pages folder is optional and is searched only when found, unlike the assets folder.
  if (auto pages = common::FindSharedData("pages"); !pages.empty()) pageDirs.push_back(pages.string());
  platform::DesktopBrowser browser(pageDirs);

  std::unique_ptr<engine::Backend> backend;
  std::unique_ptr<platform::Audio> audio;
  std::unique_ptr<platform::MediaPlayers> media;
#ifdef GRAMMAR_HAVE_SDL
  if (useWindow) {
    // The window parts report failure by exception, which becomes status 1 instead of a fall back
    // to headless.
    try {
      sdl::WindowOptions options;
      options.width = settings.width;
      options.height = settings.height;
      options.assetsDir = settings.assetsDir;
      backend = sdl::CreateBackend(options);
      audio = sdl::CreateAudio(settings.assetsDir);
      // The window draws the explanation videos' frames.
      media = std::make_unique<platform::MpvPlayers>(files, settings.CaFile, sdl::SoundAvailable());
    } catch (const std::exception& e) {
      std::cerr << "grammar: " << e.what() << "\n";
      if (!DisplayAvailable()) std::cerr << kNoDisplay;
      return 1;
    }
  }
#endif
  // These fill in when no window was made. There is no such substitute for media, so
  // services.media is null in a headless run.
  if (!backend) backend = std::make_unique<headless::HeadlessBackend>();
  if (!audio) audio = std::make_unique<platform::SilentAudio>();

  // The size comes from the backend that was really made, not from the requested settings.
  platform::DesktopDevice device(backend->Width(), backend->Height());
  platform::Services services;
  services.http = &http;
  services.prefs = &prefs;
  services.credentials = &credentials;
  services.files = &files;
  services.device = &device;
  services.log = &log;
  services.audio = audio.get();
  services.browser = &browser;
  services.media = media.get();

  // Set before the scene loads, so its controllers can find the services and addresses from the
  // start. The pointer refers to a local of main, hence the reset at the end.
  Global::Services = &services;
  Global::WebServer = settings.WebServer;
  Global::DataServer = settings.DataServer;
  Global::Server = settings.Server;
  Global::VoiceServer = settings.VoiceServer;
  Global::ProductWebsite = settings.ProductWebsite;
  Global::ServerPhoneNumber = settings.ServerPhoneNumber;

  engine::BehaviourRegistry registry;
  RegisterBehaviours(registry);

  std::unique_ptr<ScriptedBackend> scripted;
  engine::Backend* active = backend.get();
  if (script) {
    scripted = std::make_unique<ScriptedBackend>(*backend, *script);
    active = scripted.get();
    script->SetTimeScale(settings.timeScale);
  }

  int status = 0;
  {
    // The enclosing block destroys the loop and the engine before Drain and before
    // Global::Services is cleared, so their teardown still has working services and its writes are
    // drained.
    engine::Engine engine(services, *active, registry, settings.assetsDir);
    engine.LoadScene(settings.startScene);
    engine::FrameLoop::ScaledClock fast(settings.timeScale);
    engine::FrameLoop loop(engine, settings.timeScale != 1 ? static_cast<engine::FrameLoop::Clock&>(fast)
                                                          : engine::FrameLoop::RealClock());
    // GRAMMAR_FRAME_LOG=FILE writes a line a frame for the benchmarks: frame-clock time, the
    // frame's milliseconds, the scene and the script's line.
    std::ofstream frameLog;
    if (const char* path = std::getenv("GRAMMAR_FRAME_LOG"); path && *path) {
      frameLog.open(path);
      loop.onFrame = [&](double seconds) {
        engine::Scene* scene = engine.ActiveScene();
        frameLog << engine.Time() << ' ' << seconds * 1000 << ' ' << (scene ? scene->Name() : "-") << ' '
                 << (script ? script->CurrentLine() : 0) << '\n' << std::flush;
      };
    }
    // Returning false ends the session: a finished script leaves status at 0, a failed one sets 1.
    // While the script goes on, wake receives its next wake time; without a script, wake is left
    // alone.
    loop.afterFrame = [&](double& wake) {
      if (!script) return true;
      if (!script->Step(engine)) {
        if (script->Failed()) {
          std::cerr << "script failed: " << script->Error() << "\n";
          status = 1;
        }
        return false;
      }
      wake = script->NextWakeTime();
      return true;
    };
    try {
      // Run's result matters only with a script; a session without one keeps status 0 whichever
      // way the loop returns.
      if (loop.Run() && script && !script->AppEnded()) {
        std::cerr << "script failed: " << script->Error() << "\n";
        status = 1;
      }
    } catch (const std::exception& e) {
      // Catching here lets a failed run still reach Drain below.
      std::cerr << "grammar: " << e.what() << "\n";
      status = 1;
    }
  }
  // Whatever was asked to be written is on the disk before the process ends.
  files.Drain();
  Global::Services = nullptr;
  return status;
}
