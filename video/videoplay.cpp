/*
 * Drives playback of a VideoView's player from a play button, a slider and a tap on the picture.
 * Awake fills in missing bindings and connects the buttons, then Start fits the picture to its
 * frame and begins playing. Update carries the player's position to the slider and time text,
 * while releasing the pointer carries the slider's value back as a seek. User actions refill
 * wait_time, which FixedUpdate drains in full screen to hide the bar.
 */
#include "video/videoplay.h"

#include <cmath>

#include "video/PlayerView.h"

// The two optional bindings get their fallbacks in Awake.
void videoplay::Bind(engine::Binder& b) {
  BIND(b, pControl);
  b.BindOptional(videoSlider, "videoSlider");
  BIND(b, tPlayerTime);
  BIND(b, bSwitch);
  BIND(b, bPlay);
  BIND(b, videoPlayer);
  b.BindOptional(pVideoPlayer, "pVideoPlayer");
}

// The 1e-6 keeps a product just under a whole number from flooring to the previous frame. 1039 ms
// gives 25.975, still frame 25.
long videoplay::CurrentFrame() const {
  auto* player = Player();
  if (!player) return 0;
  return static_cast<long>(std::floor(player->CurrentTimeMs() * kFrameRate / 1000 + 1e-6));
}

// Returns 0 while the media info is unknown, which Update takes as a reason to leave the display
// alone.
long videoplay::FrameCount() const {
  auto* player = Player();
  if (!player || !player->HasMediaInfo()) return 0;
  return std::lround(player->DurationMs() * kFrameRate / 1000);
}

void videoplay::SetFrame(long frame) {
  if (auto* player = Player()) player->SeekMs(static_cast<double>(frame) * 1000 / kFrameRate);
}

void videoplay::Awake() {
  if (!videoSlider) videoSlider = node().Get<ui::Slider>();
  engine::Node& picture = videoPlayer->node();
  if (!pVideoPlayer) pVideoPlayer = picture.Parent() ? picture.Parent() : &picture;
  if (auto* tap = picture.GetInHierarchy<ui::Button>()) tap->onClick.AddListener([this] { OnVideo(); });
  bSwitch->onClick.AddListener([this] { OnSwitch(); });
  bPlay->onClick.AddListener([this] { OnPlay(); });
}

void videoplay::Start() {
  int w = 0, h = 0;
  std::vector<std::uint8_t> frame;
  if (auto* player = Player()) player->LatestFrame(frame, w, h);
  video::PlatformLog(*this, "#### video width" + std::to_string(w) + " height" + std::to_string(h));
  pVideoPlayer->SetLocalPosition({0, 0, 0});
  // The height follows from the frame's width: 640 wide gives 640 * 720 / 1280 = 360.
  float pw = pVideoPlayer->Size().x;
  videoPlayer->node().SetWidth(pw);
  videoPlayer->node().SetHeight(pw * videoHeight / videoWidth);
  if (auto* player = Player()) player->Play();
  video::SetIcon(&bPlay->node(), "ui/ico-pause");
  wait_time = 0;
}

void videoplay::Update() {
  if (!m_bUpdate || !Player() || !videoSlider) return;
  const long count = FrameCount();
  if (count <= 0) return;  // nothing known yet: keep what is shown
  const long current = CurrentFrame();
  // Set without notifying, so following playback does not fire the slider's change event.
  videoSlider->SetValueWithoutNotify(static_cast<float>(current) / static_cast<float>(count));
  // Tenths first, then whole seconds: 59.96 s reads 01:00, 59.94 s reads 00:59.
  auto seconds = [](double s) { return std::llround(s * 10) / 10; };
  tPlayerTime->SetText(video::PlayerTimeText(static_cast<long>(seconds(current / kFrameRate)),
                                             static_cast<long>(seconds(count / kFrameRate))));
}

void videoplay::OnPlay() {
  if (auto* player = Player()) {
    if (player->IsPlaying()) {
      player->Pause();
      video::SetIcon(&bPlay->node(), "ui/ico-play");
    } else {
      if (player->IsFinished()) SetFrame(0);  // at the end: start over
      player->Play();
      video::SetIcon(&bPlay->node(), "ui/ico-pause");
    }
  }
  wait_time = WaitSec;
}

void videoplay::OnPointerEnter(const engine::PointerEventData&) {
  video::PlatformLog(*this, "OnPointerEnter:");
  // Stops Update from overwriting the handle while the pointer is on the slider.
  m_bUpdate = false;
}

void videoplay::OnPointerExit(const engine::PointerEventData&) {
  video::PlatformLog(*this, "OnPointerExit:");
  m_bUpdate = true;
}

void videoplay::OnPointerDown(const engine::PointerEventData&) {}

void videoplay::OnPointerUp(const engine::PointerEventData&) {
  // The value is a fraction of the length: 0.5 of 1500 frames seeks to frame 750, or 30000 ms.
  if (videoSlider && Player()) SetFrame(std::lround(videoSlider->Value() * static_cast<double>(FrameCount())));
  wait_time = WaitSec;
}

void videoplay::OnDrag(const engine::PointerEventData& e) {
  video::PlatformLog(*this, "OnDrag:" + e.ToString());
}

void videoplay::OnVideo() {
  if (pControl->ActiveSelf()) {
    pControl->SetActive(false);
  } else {
    pControl->SetActive(true);
    wait_time = WaitSec;
  }
}

void videoplay::OnSwitch() {
  RotateVideo(isPortrait ? video::kFullScreen : video::kNormalView);
  wait_time = WaitSec;
}

// The turn is relative to the current angle, so calls must alternate between the views, as
// OnSwitch ensures through isPortrait.
void videoplay::RotateVideo(int view) {
  int sw = 0, sh = 0;
  video::ScreenPixels(*this, sw, sh);
  engine::Node& picture = videoPlayer->node();
  engine::Vec2 size = video::PictureSize(view, pVideoPlayer->Size(), videoWidth, videoHeight, sw, sh);
  if (view == video::kNormalView) {
    picture.SetRotationZ(picture.RotationZ() + 90);
    isPortrait = true;
  } else {
    picture.SetRotationZ(picture.RotationZ() - 90);
    isPortrait = false;
  }
  picture.SetWidth(size.x);
  picture.SetHeight(size.y);
  engine::Vec2 bar = pControl->AnchoredPosition();
  bar.y = isPortrait ? -50 : 0;
  pControl->SetAnchoredPosition(bar);
}

bool videoplay::NeedsFrames() const {
  platform::MediaPlayer* player = Player();
  if (player && (player->IsPlaying() || player->IsBuffering())) return true;
  // Keeps frames coming when paused in full screen, until the bar has hidden.
  return !isPortrait && pControl && pControl->ActiveSelf();
}

void videoplay::FixedUpdate() {
  if (isPortrait) return;
  // A full wait of 3.0 lasts about 150 calls; the 0.001 threshold below absorbs float residue.
  if (wait_time > 0) wait_time -= 0.02f;
  if (wait_time < 0.001f && pControl->ActiveSelf()) pControl->SetActive(false);
}
