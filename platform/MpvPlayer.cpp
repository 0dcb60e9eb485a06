#include "platform/MpvPlayer.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

namespace {

// The frame loop never waits for the player: commands and property changes go out without
// waiting for replies, the player's state comes back as observed property changes (read
// from the event queue without blocking), and frames are rendered on a thread of their own
// and handed over ready.
class MpvPlayer : public MediaPlayer {
 public:
  // Making the player takes a good part of a frame (its core and its renderer start up), so
  // the render thread does it before it renders; until then the player has no file open and
  // nothing to show, and a command waits for it.
  MpvPlayer(const Files& files, std::string caFile, bool audio) : files_(files) {
    renderer_ = std::thread([this, caFile = std::move(caFile), audio] {
      Start(caFile, audio);
      {
        std::lock_guard lock(shared_.m);
        shared_.started = true;
      }
      shared_.cv.notify_all();
      if (render_) RenderLoop();
    });
  }

  ~MpvPlayer() override {
    {
      std::lock_guard lock(shared_.m);
      shared_.quit = true;
    }
    shared_.cv.notify_all();
    renderer_.join();
    if (render_) mpv_render_context_free(render_);
    if (mpv_) mpv_terminate_destroy(mpv_);
  }

  bool Open(Location location, const std::string& path, bool autoPlay) override {
    if (!Mpv(true)) return false;
    std::string target = location == Location::RelativeToDataFolder ? files_.Resolve(path) : path;
    SetFlag("pause", !autoPlay);
    const char* cmd[] = {"loadfile", target.c_str(), "replace", nullptr};
    opened_ = mpv_command_async(mpv_, 0, cmd) >= 0;
    // What is known belongs to the file before; the new one's comes as events.
    state_ = {};
    state_.pause = !autoPlay;
    loading_ = opened_;
    return opened_;
  }
  void Play() override { SetFlag("pause", false); }
  void Pause() override { SetFlag("pause", true); }
  void Stop() override {
    if (!Mpv(true)) return;
    const char* cmd[] = {"stop", nullptr};
    mpv_command_async(mpv_, 0, cmd);
    opened_ = loading_ = false;
  }
  void SeekMs(double ms) override {
    if (!Mpv(true)) return;
    std::string s = std::to_string(ms / 1000.0);
    const char* cmd[] = {"seek", s.c_str(), "absolute", nullptr};
    if (mpv_command_async(mpv_, 0, cmd) >= 0) {
      Pump();
      state_.time = ms / 1000.0;
      state_.seeking = true;
      state_.eof = false;
    }
  }
  bool IsPlaying() const override { return HasMediaInfo() && !Seen().pause && !IsFinished(); }
  bool IsPaused() const override { return HasMediaInfo() && Seen().pause && !IsFinished(); }
  bool IsFinished() const override { return HasMediaInfo() && Seen().eof; }
  bool HasMediaInfo() const override { return opened_ && DurationMs() > 0; }
  double CurrentTimeMs() const override { return Seen().time * 1000.0; }
  double DurationMs() const override { return Seen().duration * 1000.0; }
  bool IsBuffering() const override { return Seen().pausedForCache; }
  float BufferingProgress() const override {
    return static_cast<float>(std::clamp(Seen().bufferingState / 100.0, 0.0, 1.0));
  }
  int BufferedRangeCount() const override { return DurationMs() > 0 ? 1 : 0; }
  bool BufferedRange(int index, double& startMs, double& endMs) const override {
    if (index != 0 || DurationMs() <= 0) return false;
    startMs = 0;
    endMs = std::min(DurationMs(), (Seen().time + Seen().cacheDuration) * 1000.0);
    return true;
  }
  bool FramePending() const override {
    const State& s = Seen();
    if (opened_ && (loading_ || s.seeking)) return true;
    std::lock_guard lock(shared_.m);
    return shared_.fresh;
  }

  bool LatestFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) override {
    if (!Mpv(false) || !render_) return false;
    Pump();
    {
      std::lock_guard lock(shared_.m);
      if (shared_.fresh) {
        std::swap(shared_.ready, frame_);
        frameW_ = shared_.readyW;
        frameH_ = shared_.readyH;
        shared_.fresh = false;
        loading_ = false;
      }
    }
    if (frame_.empty() || frameW_ <= 0 || frameH_ <= 0) return false;
    rgba = frame_;
    width = frameW_;
    height = frameH_;
    return true;
  }

 private:
  void Start(const std::string& caFile, bool audio) {
    mpv_handle* mpv = mpv_create();
    if (!mpv) return;
    static constexpr std::pair<const char*, const char*> kOptions[] = {
        {"vo", "libmpv"},          {"terminal", "no"},           {"config", "no"},
        {"idle", "yes"},           {"keep-open", "yes"},         {"hwdec", "no"},
        {"ytdl", "no"},            {"load-scripts", "no"},       {"osc", "no"},
        {"load-stats-overlay", "no"}, {"load-console", "no"},   {"load-auto-profiles", "no"},
        {"tls-verify", "yes"}};
    for (const auto& [name, value] : kOptions) mpv_set_option_string(mpv, name, value);
    if (!caFile.empty()) mpv_set_option_string(mpv, "tls-ca-file", caFile.c_str());
    if (!audio) mpv_set_option_string(mpv, "ao", "null");
    if (mpv_initialize(mpv) < 0) {
      mpv_terminate_destroy(mpv);
      return;
    }
    for (const Observed& o : kObserved) mpv_observe_property(mpv, o.id, o.name, o.format);
    mpv_ = mpv;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&render_, mpv_, params) < 0) {
      render_ = nullptr;
      return;
    }
    mpv_render_context_set_update_callback(render_, &MpvPlayer::OnUpdate, this);
  }

  // The player, once the render thread has made it (nullptr if it could not); `wait` waits
  // for that, otherwise nullptr while it is being made.
  mpv_handle* Mpv(bool wait) const {
    if (started_) return mpv_;
    std::unique_lock lock(shared_.m);
    if (wait) shared_.cv.wait(lock, [&] { return shared_.started; });
    if (!shared_.started) return nullptr;
    started_ = true;
    return mpv_;
  }

  struct State {
    bool pause = false, eof = false, pausedForCache = false, seeking = false;
    double time = 0, duration = 0, bufferingState = 0, cacheDuration = 0;
    std::int64_t width = 0, height = 0;
  };
  enum Id : std::uint64_t { kPause = 1, kEof, kTime, kDuration, kCache, kBuffering, kCacheDuration,
                            kWidth, kHeight, kSeeking };
  struct Observed {
    Id id;
    const char* name;
    mpv_format format;
  };
  static constexpr Observed kObserved[] = {
      {kPause, "pause", MPV_FORMAT_FLAG},
      {kEof, "eof-reached", MPV_FORMAT_FLAG},
      {kTime, "time-pos", MPV_FORMAT_DOUBLE},
      {kDuration, "duration", MPV_FORMAT_DOUBLE},
      {kCache, "paused-for-cache", MPV_FORMAT_FLAG},
      {kBuffering, "cache-buffering-state", MPV_FORMAT_DOUBLE},
      {kCacheDuration, "demuxer-cache-duration", MPV_FORMAT_DOUBLE},
      {kWidth, "dwidth", MPV_FORMAT_INT64},
      {kHeight, "dheight", MPV_FORMAT_INT64},
      {kSeeking, "seeking", MPV_FORMAT_FLAG},
  };

  // What the render thread and the frame loop share.
  struct Shared {
    mutable std::mutex m;
    std::condition_variable cv;
    bool started = false;                // the player is made (or could not be)
    bool update = false, quit = false, fresh = false;
    int width = 0, height = 0;           // the picture's size, as the player last said
    std::vector<std::uint8_t> ready;     // the newest frame, RGBA
    int readyW = 0, readyH = 0;
  };

  static void OnUpdate(void* self) {
    auto* p = static_cast<MpvPlayer*>(self);
    {
      std::lock_guard lock(p->shared_.m);
      p->shared_.update = true;
    }
    p->shared_.cv.notify_all();
  }

  // Renders every new frame into a buffer of its own and hands it over. Only render calls
  // are made here, as the player requires of a render thread; waiting for a frame's display
  // time happens here too, never in the frame loop.
  void RenderLoop() {
    std::vector<std::uint8_t> back;
    std::unique_lock lock(shared_.m);
    while (true) {
      shared_.cv.wait(lock, [&] { return shared_.quit || (shared_.update && shared_.width > 0 && shared_.height > 0); });
      if (shared_.quit) return;
      shared_.update = false;
      int w = shared_.width, h = shared_.height;
      lock.unlock();
      bool drawn = false;
      if (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) {
        back.resize(static_cast<std::size_t>(w) * h * 4);
        int size[2] = {w, h};
        std::size_t stride = static_cast<std::size_t>(w) * 4;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, back.data()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_render(render_, params) >= 0) {
          for (std::size_t i = 3; i < back.size(); i += 4) back[i] = 255;
          drawn = true;
        }
      }
      lock.lock();
      if (drawn) {
        std::swap(back, shared_.ready);
        shared_.readyW = w;
        shared_.readyH = h;
        shared_.fresh = true;
      }
    }
  }

  // Applies the events queued since the last call; never waits.
  void Pump() const {
    if (!Mpv(false)) return;
    while (mpv_event* e = mpv_wait_event(mpv_, 0)) {
      if (e->event_id == MPV_EVENT_NONE) break;
      if (e->event_id == MPV_EVENT_END_FILE) loading_ = false;
      if (e->event_id != MPV_EVENT_PROPERTY_CHANGE) continue;
      const auto* prop = static_cast<mpv_event_property*>(e->data);
      const bool none = prop->format == MPV_FORMAT_NONE || !prop->data;
      auto flag = [&] { return !none && *static_cast<int*>(prop->data) != 0; };
      auto number = [&] { return none ? 0.0 : *static_cast<double*>(prop->data); };
      auto integer = [&] { return none ? std::int64_t{0} : *static_cast<std::int64_t*>(prop->data); };
      switch (e->reply_userdata) {
        case kPause: state_.pause = flag(); break;
        case kEof: state_.eof = flag(); break;
        case kTime: state_.time = number(); break;
        case kDuration: state_.duration = number(); break;
        case kCache: state_.pausedForCache = flag(); break;
        case kBuffering: state_.bufferingState = number(); break;
        case kCacheDuration: state_.cacheDuration = number(); break;
        case kWidth: state_.width = integer(); break;
        case kHeight: state_.height = integer(); break;
        case kSeeking: state_.seeking = flag(); break;
        default: break;
      }
    }
    int w = static_cast<int>(std::clamp<std::int64_t>(state_.width, 0, 8192));
    int h = static_cast<int>(std::clamp<std::int64_t>(state_.height, 0, 8192));
    bool changed = false;
    {
      std::lock_guard lock(shared_.m);
      if (w != shared_.width || h != shared_.height) {
        shared_.width = w;
        shared_.height = h;
        shared_.update = changed = true;  // draw the picture again at its new size
      }
    }
    if (changed) shared_.cv.notify_all();
  }
  const State& Seen() const {
    Pump();
    return state_;
  }
  void SetFlag(const char* name, bool value) {
    if (!Mpv(true)) return;
    int v = value ? 1 : 0;
    mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_FLAG, &v);
    Pump();
    if (std::strcmp(name, "pause") == 0) state_.pause = value;  // as the player will say
  }

  const Files& files_;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  mutable bool started_ = false;   // seen `shared_.started` on the frame's thread
  bool opened_ = false;
  mutable bool loading_ = false;   // a file was opened and has not shown a frame yet
  mutable State state_;
  mutable Shared shared_;
  std::thread renderer_;
  std::vector<std::uint8_t> frame_;
  int frameW_ = 0, frameH_ = 0;
};

}  // namespace

MpvPlayers::MpvPlayers(const Files& files, std::string caFile, bool audio)
    : files_(files), caFile_(std::move(caFile)), audio_(audio) {}

std::unique_ptr<MediaPlayer> MpvPlayers::Create() {
  return std::make_unique<MpvPlayer>(files_, caFile_, audio_);
}

}  // namespace platform
