#pragma once
// The control bar over the engine's own video component: the picture's VideoView, whose
// player is read in frames. The player reports milliseconds, so frames are derived from time
// at a fixed 25 frames per second. Sits on the seek slider's own node, whose pointer events
// it receives.
#include <string>

#include "engine/Behaviour.h"
#include "platform/Services.h"
#include "ui/Widgets.h"

class videoplay : public engine::Behaviour {
 public:
  engine::Node* pControl = nullptr;
  ui::Slider* videoSlider = nullptr;        // the slider on this node unless bound
  ui::Label* tPlayerTime = nullptr;
  ui::Button* bSwitch = nullptr;
  ui::Button* bPlay = nullptr;
  ui::VideoView* videoPlayer = nullptr;     // on the picture node
  engine::Node* pVideoPlayer = nullptr;     // the picture's parent unless bound
  float wait_time = 0;
  static constexpr float WaitSec = 3.0f;
  bool m_bUpdate = true;                    // the slider follows playback
  float videoWidth = 1280, videoHeight = 720;
  bool isPortrait = true;

  static constexpr double kFrameRate = 25;
  platform::MediaPlayer* Player() const { return videoPlayer ? videoPlayer->player : nullptr; }
  long CurrentFrame() const;
  long FrameCount() const;
  void SetFrame(long frame);

  void OnPlay();
  void OnSwitch();
  void OnVideo();
  // 1 normal view, 0 full screen.
  void RotateVideo(int view);

  void OnPointerEnter(const engine::PointerEventData& e) override;
  void OnPointerExit(const engine::PointerEventData& e) override;
  void OnPointerDown(const engine::PointerEventData& e) override;
  void OnPointerUp(const engine::PointerEventData& e) override;
  void OnDrag(const engine::PointerEventData& e) override;

  void Bind(engine::Binder& b) override;
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  // While a video plays the bar follows it; in full screen it counts down to hiding.
  bool NeedsFrames() const override;
};
