#include "platform/MpvPlayer.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

class MpvPlayer : public MediaPlayer {
 public:
  MpvPlayer(const std::string& dataDir, const std::string& caFile, bool audio) : dataDir_(dataDir) {
    mpv_ = mpv_create();
    if (!mpv_) return;
    mpv_set_option_string(mpv_, "vo", "libmpv");
    mpv_set_option_string(mpv_, "terminal", "no");
    mpv_set_option_string(mpv_, "config", "no");
    mpv_set_option_string(mpv_, "idle", "yes");
    mpv_set_option_string(mpv_, "keep-open", "yes");
    mpv_set_option_string(mpv_, "hwdec", "no");
    mpv_set_option_string(mpv_, "ytdl", "no");
    mpv_set_option_string(mpv_, "load-scripts", "no");
    mpv_set_option_string(mpv_, "tls-verify", "yes");
    if (!caFile.empty()) mpv_set_option_string(mpv_, "tls-ca-file", caFile.c_str());
    if (!audio) mpv_set_option_string(mpv_, "ao", "null");
    if (mpv_initialize(mpv_) < 0) {
      mpv_terminate_destroy(mpv_);
      mpv_ = nullptr;
      return;
    }
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&render_, mpv_, params) < 0) render_ = nullptr;
  }

  ~MpvPlayer() override {
    if (render_) mpv_render_context_free(render_);
    if (mpv_) mpv_terminate_destroy(mpv_);
  }

  bool Open(Location location, const std::string& path, bool autoPlay) override {
    if (!mpv_) return false;
    std::string target = location == Location::RelativeToDataFolder && !path.empty() && path[0] != '/'
                             ? dataDir_ + "/" + path
                             : path;
    mpv_set_property_string(mpv_, "pause", autoPlay ? "no" : "yes");
    const char* cmd[] = {"loadfile", target.c_str(), "replace", nullptr};
    opened_ = mpv_command(mpv_, cmd) >= 0;
    return opened_;
  }
  void Play() override { SetFlag("pause", false); }
  void Pause() override { SetFlag("pause", true); }
  void Stop() override {
    if (!mpv_) return;
    const char* cmd[] = {"stop", nullptr};
    mpv_command(mpv_, cmd);
    opened_ = false;
  }
  void SeekMs(double ms) override {
    if (!mpv_) return;
    std::string s = std::to_string(ms / 1000.0);
    const char* cmd[] = {"seek", s.c_str(), "absolute", nullptr};
    mpv_command(mpv_, cmd);
  }
  bool IsPlaying() const override { return HasMediaInfo() && !Flag("pause") && !IsFinished(); }
  bool IsPaused() const override { return HasMediaInfo() && Flag("pause") && !IsFinished(); }
  bool IsFinished() const override { return HasMediaInfo() && Flag("eof-reached"); }
  bool HasMediaInfo() const override { return opened_ && DurationMs() > 0; }
  double CurrentTimeMs() const override { return Number("time-pos") * 1000.0; }
  double DurationMs() const override { return Number("duration") * 1000.0; }
  bool IsBuffering() const override { return Flag("paused-for-cache"); }
  float BufferingProgress() const override {
    return static_cast<float>(std::clamp(Number("cache-buffering-state") / 100.0, 0.0, 1.0));
  }
  int BufferedRangeCount() const override { return DurationMs() > 0 ? 1 : 0; }
  bool BufferedRange(int index, double& startMs, double& endMs) const override {
    if (index != 0 || DurationMs() <= 0) return false;
    startMs = 0;
    endMs = std::min(DurationMs(), (Number("time-pos") + Number("demuxer-cache-duration")) * 1000.0);
    return true;
  }

  bool LatestFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) override {
    if (!render_) return false;
    while (mpv_event* e = mpv_wait_event(mpv_, 0)) {
      if (e->event_id == MPV_EVENT_NONE) break;
    }
    std::int64_t w = 0, h = 0;
    mpv_get_property(mpv_, "dwidth", MPV_FORMAT_INT64, &w);
    mpv_get_property(mpv_, "dheight", MPV_FORMAT_INT64, &h);
    if (w <= 0 || h <= 0) return false;
    std::uint64_t flags = mpv_render_context_update(render_);
    bool fresh = (flags & MPV_RENDER_UPDATE_FRAME) != 0;
    if (fresh || frame_.empty() || w != frameW_ || h != frameH_) {
      frameW_ = static_cast<int>(w);
      frameH_ = static_cast<int>(h);
      frame_.assign(static_cast<std::size_t>(frameW_) * frameH_ * 4, 0);
      int size[2] = {frameW_, frameH_};
      std::size_t stride = static_cast<std::size_t>(frameW_) * 4;
      mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                   {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                   {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                   {MPV_RENDER_PARAM_SW_POINTER, frame_.data()},
                                   {MPV_RENDER_PARAM_INVALID, nullptr}};
      if (mpv_render_context_render(render_, params) < 0) return false;
      for (std::size_t i = 3; i < frame_.size(); i += 4) frame_[i] = 255;
    }
    rgba = frame_;
    width = frameW_;
    height = frameH_;
    return true;
  }

 private:
  void SetFlag(const char* name, bool value) {
    if (!mpv_) return;
    int v = value ? 1 : 0;
    mpv_set_property(mpv_, name, MPV_FORMAT_FLAG, &v);
  }
  bool Flag(const char* name) const {
    if (!mpv_) return false;
    int v = 0;
    return mpv_get_property(mpv_, name, MPV_FORMAT_FLAG, &v) >= 0 && v != 0;
  }
  double Number(const char* name) const {
    if (!mpv_) return 0;
    double v = 0;
    return mpv_get_property(mpv_, name, MPV_FORMAT_DOUBLE, &v) >= 0 ? v : 0;
  }

  std::string dataDir_;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  bool opened_ = false;
  std::vector<std::uint8_t> frame_;
  int frameW_ = 0, frameH_ = 0;
};

}  // namespace

MpvPlayers::MpvPlayers(std::string dataDir, std::string caFile, bool audio)
    : dataDir_(std::move(dataDir)), caFile_(std::move(caFile)), audio_(audio) {}

std::unique_ptr<MediaPlayer> MpvPlayers::Create() {
  return std::make_unique<MpvPlayer>(dataDir_, caFile_, audio_);
}

}  // namespace platform
