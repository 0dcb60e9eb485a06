#pragma once
// The control bar of a video panel over the media player: play/pause, a seek slider, the time
// text, the switch to a full-screen view (the picture turned by 90 degrees and enlarged) and
// the bar hiding itself in full screen. The player is the one the panel's controller opened
// the video in: the player of the picture's VideoView unless `_mediaPlayer` is set.
#include "engine/Behaviour.h"
#include "engine/Event.h"
#include "platform/Services.h"
#include "ui/Widgets.h"

class avpControl : public engine::Behaviour {
 public:
  ui::Slider* _videoSeekSlider = nullptr;
  engine::Node* _bufferedSliderRect = nullptr;       // optional buffered-range bar
  platform::MediaPlayer* _mediaPlayer = nullptr;
  ui::Label* tPlayerTime = nullptr;
  engine::Node* pControl = nullptr;
  engine::Node* videoPlayer = nullptr;               // turned and sized
  engine::Node* pVideoPlayer = nullptr;              // the frame; the picture's parent if unbound
  ui::Button* bPlay = nullptr;
  ui::Button* bSwitch = nullptr;                     // optional
  float _setVideoSeekSliderValue = 0;
  bool _wasPlayingOnScrub = false;
  ui::Image* _bufferedSliderImage = nullptr;
  float wait_time = 0;
  static constexpr float WaitSec = 3.0f;
  float videoWidth = 1280, videoHeight = 720;
  bool isPortrait = true;
  bool playIconShown_ = false;

  platform::MediaPlayer* PlayingPlayer() const;
  // After every turn of the picture, with `isPortrait`: what the panel lays over the picture
  // (a close button) can turn along.
  engine::Event<bool> onViewTurned;

  void OnPlayButton();
  void OnSwitch();
  void OnVideo();
  void OnVideoSliderDown();
  void OnVideoSeekSlider();
  void OnVideoSliderUp();
  // 1 normal view, 0 full screen.
  void RotateVideo(int view);

  // The play button's icon, "ui/ico-play" when `play`, else "ui/ico-pause".
  void ShowPlayIcon(bool play);

  void Bind(engine::Binder& b) override;
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  // While a video plays the bar follows it; in full screen it counts down to hiding.
  bool NeedsFrames() const override;
};
