#pragma once
// The headless backend: fixed font metrics, no drawing, and test doubles of every platform
// service. Used by unit and scene tests (with a frame clock they advance by fixed steps) and
// by scripted runs without a window (with the real services, see app/).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "platform/Services.h"
#include "ui/FontMetrics.h"

namespace headless {

class HeadlessBackend : public engine::Backend {
 public:
  HeadlessBackend(int width = 1080, int height = 1920) : width_(width), height_(height) {}
  ui::FontMetrics& Fonts() override { return metrics_; }
  bool PollEvents(engine::Input&) override { return true; }
  void Present(engine::Scene&) override {}
  bool Screenshot(const std::string&, std::string& error) override {
    error = "screenshots need the window backend (run with --window, SDL_VIDEODRIVER=offscreen works)";
    return false;
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Nothing to wait for but time: no input comes without a window.
  void WaitEvents(double seconds) override;

 private:
  ui::FixedFontMetrics metrics_;
  int width_, height_;
};

// Scripted HTTP: answers queued or routed replies and records every request.
class FakeHttp : public platform::Http {
 public:
  struct Recorded {
    std::string method, url;
    platform::FormFields fields;
    std::string Field(const std::string& name) const;  // "" when absent
  };
  struct Reply {
    std::string body;
    bool fail = false;           // transfer fails (network error)
    std::string startError;      // request cannot start
    int delayFrames = 0;         // done after this many Poll() calls (at least one)
    double progressSteps = 0;    // reserved
    long status = 200;           // HTTP status of a delivered reply; >= 400 fails
  };
  // Replies for URLs ending with `urlSuffix` (e.g. "userinfo.php"), consumed in order; the
  // last one repeats. A request with no route is a failed transfer.
  void Route(const std::string& urlSuffix, Reply reply);
  void Route(const std::string& urlSuffix, const std::string& body) {
    Reply r;
    r.body = body;
    Route(urlSuffix, std::move(r));
  }
  const std::vector<Recorded>& Requests() const { return requests_; }
  std::vector<Recorded> RequestsTo(const std::string& urlSuffix) const;
  void Clear() { requests_.clear(); routes_.clear(); }
  int Pending() const;
  // Transfers cancelled (by Cancel() or by the last owner letting go while still running).
  int Cancelled() const { return *cancelled_; }

  platform::HttpRequestPtr PostForm(const std::string& url, const platform::FormFields& fields) override;
  platform::HttpRequestPtr Get(const std::string& url) override;
  void Poll() override;
  bool Busy() const override { return Pending() > 0; }

 private:
  platform::HttpRequestPtr Make(const std::string& method, const std::string& url,
                                const platform::FormFields& fields);
  std::vector<Recorded> requests_;
  std::vector<std::pair<std::string, std::deque<Reply>>> routes_;
  std::vector<std::weak_ptr<platform::HttpRequest>> live_;
  std::shared_ptr<int> cancelled_ = std::make_shared<int>(0);
};

class MemoryPreferences : public platform::Preferences {
 public:
  bool Has(const std::string& key) const override { return values_.count(key) != 0; }
  std::optional<std::string> GetString(const std::string& key) const override;
  std::optional<int> GetInt(const std::string& key) const override;
  void SetString(const std::string& key, const std::string& value) override { values_[key] = value; }
  void SetInt(const std::string& key, int value) override { values_[key] = std::to_string(value); }
  void Remove(const std::string& key) override { values_.erase(key); }

 private:
  std::map<std::string, std::string> values_;
};

class MemoryCredentials : public platform::CredentialStore {
 public:
  std::optional<std::string> Get(const std::string& key) const override;
  bool Set(const std::string& key, const std::string& secret) override { values_[key] = secret; return true; }
  void Remove(const std::string& key) override { values_.erase(key); }

 private:
  std::map<std::string, std::string> values_;
};

// Real files in a fresh temporary folder that is removed with the object.
class TempFiles : public platform::Files {
 public:
  TempFiles();
  ~TempFiles() override;
  std::string DataDir() const override { return dir_; }
  std::string Resolve(const std::string& relative) const override;
  bool Exists(const std::string& relative) const override;
  bool MakeDir(const std::string& relative) override;
  std::optional<std::string> Read(const std::string& relative) const override;
  bool WriteAtomic(const std::string& relative, const std::string& bytes) override;
  bool WritePrivate(const std::string& relative, const std::string& bytes) override;
  std::vector<std::string> List(const std::string& relativeDir) const override;
  bool Remove(const std::string& relative) override;
  std::optional<std::int64_t> ModifiedTime(const std::string& relative) const override;
  // The background writes are done at once, unless held (below).
  platform::FileWritePtr WriteAtomicLater(const std::string& relative, std::string bytes,
                                          platform::FileWriteDone done = {}) override;
  platform::FileWritePtr WritePrivateLater(const std::string& relative, std::string bytes,
                                           platform::FileWriteDone done = {}) override;
  platform::FileWritePtr RemoveLater(const std::string& relative, platform::FileWriteDone done = {}) override;
  // Test helper: private writes fail while this is set (a full disk, a read-only folder).
  bool failPrivateWrites = false;
  // Test helper: while set, background writes wait (a slow disk) until ReleaseWrites, which
  // does them in order and calls their `done`. Reads do not see a held write.
  bool holdWrites = false;
  void ReleaseWrites();
  std::size_t HeldWrites() const { return held_.size(); }
  // Test helper: sets a file's modification time.
  void SetModifiedTime(const std::string& relative, std::int64_t secondsSinceEpoch);

 private:
  struct Held {
    std::function<bool()> work;
    platform::FileWritePtr result;
    platform::FileWriteDone done;
  };
  platform::FileWritePtr Later(std::function<bool()> work, platform::FileWriteDone done);
  std::string dir_;
  std::vector<Held> held_;
};

class FixedDevice : public platform::Device {
 public:
  std::string version = "1.0.12";
  bool developmentHost = false;
  std::string platformName = "Android";
  std::string uniqueId = "headless-device";
  std::string os = "Headless test OS";
  int width = 1080, height = 1920;
  std::string VersionText() const override { return version; }
  bool IsDevelopmentHost() const override { return developmentHost; }
  std::string PlatformName() const override { return platformName; }
  std::string UniqueId() const override { return uniqueId; }
  std::string OsDescription() const override { return os; }
  int AndroidApiLevel() const override { return 0; }
  int ScreenWidth() const override { return width; }
  int ScreenHeight() const override { return height; }
};

class MemoryLog : public platform::Log {
 public:
  void Write(Level level, const std::string& line) override;
  std::vector<std::string> Recent(std::size_t max) const override;
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Contains(const std::string& fragment) const;
  bool echo = false;  // also print to stderr
  std::vector<Level> levels;  // the level of each line

 private:
  std::vector<std::string> lines_;
};

class RecordingAudio : public platform::Audio {
 public:
  void PlayClip(const std::string& assetPath, float) override { played.push_back(assetPath); }
  void StopAll() override {}
  void InitPool(int streams) override { poolStreams = streams; }
  int LoadPoolSound(const std::string& assetPath) override {
    poolSounds.push_back(assetPath);
    return static_cast<int>(poolSounds.size()) - 1;
  }
  void PlayPool(int id, float, float, int, int, float) override { poolPlays.push_back(id); }
  std::vector<std::string> played, poolSounds;
  std::vector<int> poolPlays;
  int poolStreams = 0;
};

class RecordingBrowser : public platform::Browser {
 public:
  void OpenLocalPage(const std::string& p, const std::string& title, const std::string&) override {
    opened.push_back(p + "|" + title);
  }
  void OpenUrl(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

// A media player driven by the frame clock: "plays" at real speed, 10 s long unless set.
class FakeMediaPlayers : public platform::MediaPlayers {
 public:
  std::unique_ptr<platform::MediaPlayer> Create() override;
  std::vector<std::string> opened;  // "rel:" or "abs:" + path of every Open
  std::function<double()> clock;    // seconds; the TestApp gives the engine's frame clock
  double durationMs = 10000;        // length of every opened video
  std::vector<std::string> failing; // paths whose Open fails
  // Players must not outlive this factory.
};

// Everything a scene test needs: fake services, the headless backend, an engine with the
// app's registry, and helpers to drive it by widget name.
class TestApp {
 public:
  explicit TestApp(const engine::BehaviourRegistry& registry, std::string assetsDir = {});
  FakeHttp http;
  MemoryPreferences prefs;
  MemoryCredentials credentials;
  TempFiles files;
  FixedDevice device;
  MemoryLog log;
  RecordingAudio audio;
  RecordingBrowser browser;
  FakeMediaPlayers media;
  platform::Services services;
  HeadlessBackend backend;
  std::unique_ptr<engine::Engine> engine;

  // Loads a scene and runs one frame so that its Awake/Start have run.
  void Load(const std::string& scene);
  // Runs frames of `dt` seconds (default 1/60) until `seconds` of frame clock have passed.
  void Step(double seconds, double dt = 1.0 / 60);
  void Frame(double dt = 1.0 / 60);
  engine::Scene& Scene();
  engine::Node* Find(const std::string& path);  // throws std::runtime_error when absent
  template <class T>
  T* Get(const std::string& path) {
    auto* t = Find(path)->Get<T>();
    if (!t) throw std::runtime_error("widget " + path + " is not of the asked kind");
    return t;
  }
  // A learner's tap on the centre of the widget, through the pointer dispatch (one frame).
  // False when the widget is hidden or inert; throws when it is absent, covered by another
  // node or off screen (a test must not reach behind what the learner sees).
  bool Click(const std::string& path);
  // "" when a tap would reach the widget, else what stands in the way ("PATH is covered by
  // OTHER", "PATH is off screen", "PATH is hidden", "PATH is inert").
  std::string Reach(const std::string& path);
  // A dropdown's option by taps: the dropdown (unless open), then the option. False if hidden.
  bool Select(const std::string& path, int index);
  // Taps the field unless it has the focus, then types the text into it at once.
  void Type(const std::string& path, const std::string& text);
  void Key(engine::Key k);                      // pressed during the next frame
  // Pointer input in canvas units, each run through one frame: a tap is a press and a
  // release; a drag presses at `from`, moves in `steps` frames to `to`, and releases.
  void Tap(engine::Vec2 p);
  void Drag(engine::Vec2 from, engine::Vec2 to, int steps = 5);
  void TypeKeys(const std::string& text);       // hardware typing, one character per frame
  // A slider's handle or a scroll view's content to `fraction` (0…1) of its way, by the
  // finger strokes a learner makes; throws when the widget cannot be reached.
  void DragTo(const std::string& path, float fraction);
  bool Shown(const std::string& path);
  std::string Text(const std::string& path);    // label, or a button's first label, or input
};

}  // namespace headless
