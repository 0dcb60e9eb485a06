/*
 * Connects a media player to its control bar and turns the picture between the normal and the
 * full-screen view. Update copies the player's state to the icon, slider, buffer bar and time
 * text, while the listeners added in Awake carry presses back to the player. Both directions share
 * the slider, so _setVideoSeekSliderValue records what Update wrote and only other values cause a
 * seek. wait_time is the countdown after which FixedUpdate hides the bar in full screen; using the
 * buttons or letting go of the slider restarts it.
 */
#include "video/avpControl.h"

#include <algorithm>

#include "video/PlayerView.h"

// Looked up on each call, so a player replaced on the VideoView is picked up. May return null,
// which callers check.
platform::MediaPlayer* avpControl::PlayingPlayer() const {
  if (_mediaPlayer) return _mediaPlayer;
  if (videoPlayer)
    if (auto* view = videoPlayer->Get<ui::VideoView>()) return view->player;
  return nullptr;
}

// Fields bound with BindOptional may stay null and are checked before use; Awake and Update use
// the others unchecked.
void avpControl::Bind(engine::Binder& b) {
  BIND(b, _videoSeekSlider);
  b.BindOptional(_bufferedSliderRect, "_bufferedSliderRect");
  BIND(b, tPlayerTime);
  BIND(b, pControl);
  BIND(b, videoPlayer);
  b.BindOptional(pVideoPlayer, "pVideoPlayer");
  BIND(b, bPlay);
  b.BindOptional(bSwitch, "bSwitch");
}

void avpControl::Awake() {
  // Start and RotateVideo read the panel's size without a check, so a fallback is set here.
  if (!pVideoPlayer) pVideoPlayer = videoPlayer->Parent() ? videoPlayer->Parent() : &node();
  bPlay->onClick.AddListener([this] { OnPlayButton(); });
  if (bSwitch) bSwitch->onClick.AddListener([this] { OnSwitch(); });
  if (auto* tap = videoPlayer->Get<ui::Button>()) tap->onClick.AddListener([this] { OnVideo(); });
  _videoSeekSlider->onPointerDown.AddListener([this] { OnVideoSliderDown(); });
  _videoSeekSlider->onValueChanged.AddListener([this](float) { OnVideoSeekSlider(); });
  _videoSeekSlider->onPointerUp.AddListener([this] { OnVideoSliderUp(); });
}

void avpControl::Start() {
  if (_bufferedSliderRect) _bufferedSliderImage = _bufferedSliderRect->Get<ui::Image>();
  wait_time = WaitSec;
  engine::Vec2 picture = videoPlayer->Size();
  video::PlatformLog(*this, "#### video width" + video::Num(picture.x) + " height" +
                                video::Num(picture.y));
  float w = pVideoPlayer->Size().x, h = w * videoHeight / videoWidth;
  video::PlatformLog(*this, "#### tmpW" + video::Num(w) + " tmpH" + video::Num(h));
  videoPlayer->SetWidth(w);
  videoPlayer->SetHeight(h);
  ShowPlayIcon(false);
}

void avpControl::ShowPlayIcon(bool play) {
  // Remembered so that Update changes the sprite only when the state differs.
  playIconShown_ = play;
  video::SetIcon(&bPlay->node(), play ? "ui/ico-play" : "ui/ico-pause");
}

void avpControl::Update() {
  platform::MediaPlayer* player = PlayingPlayer();
  if (!player || !player->HasMediaInfo()) return;
  const double duration = player->DurationMs();
  // Written this way round to reject NaN as well as zero, since duration is a divisor below.
  if (!(duration > 0)) return;
  // The icon offers what a press will do, also when the player changed by itself (a new
  // video opened playing, or the end reached); a player still opening leaves it.
  if (player->IsPlaying() && playIconShown_) ShowPlayIcon(false);
  else if ((player->IsPaused() || player->IsFinished()) && !player->IsPlaying() && !playIconShown_)
    ShowPlayIcon(true);
  const double now = player->CurrentTimeMs();
  float t = static_cast<float>(std::clamp(now / duration, 0.0, 1.0));
  // Remembered first, so the change this causes is told apart from a user's move.
  _setVideoSeekSliderValue = t;
  // Runs OnVideoSeekSlider through onValueChanged. The slider must range from 0 to 1: a value
  // clamped to anything else would differ from the remembered one and cause a seek.
  _videoSeekSlider->SetValue(t);

  if (_bufferedSliderRect && player->IsBuffering()) {
    float a = 0, b = player->BufferingProgress();
    double start = 0, end = 0;
    // Without a progress figure the first buffered range is used: 30 to 60 s of a 120 s video
    // gives 0.25 to 0.5.
    if (b <= 0 && player->BufferedRangeCount() > 0 && player->BufferedRange(0, start, end)) {
      a = static_cast<float>(start / duration);
      b = static_cast<float>(end / duration);
    }
    a = std::clamp(a, 0.0f, 1.0f);
    // a is clamped first, so the lower bound here cannot exceed 1.
    b = std::clamp(b, a, 1.0f);
    if (_bufferedSliderImage && _bufferedSliderImage->filled) {
      // A filled bar shows the buffered share as its fill.
      _bufferedSliderImage->fillAmount = b;
      // Full-width anchors make the fill a share of the whole bar.
      _bufferedSliderRect->SetAnchors({0, 0}, {1, 1});
    } else {
      _bufferedSliderRect->SetAnchors({a, 0}, {b, 1});
    }
  }

  tPlayerTime->SetText(video::PlayerTimeText(static_cast<long>(now / 1000),
                                             static_cast<long>(duration / 1000)));
}

void avpControl::OnPlayButton() {
  if (platform::MediaPlayer* player = PlayingPlayer()) {
    if (player->IsPlaying()) {
      player->Pause();
      ShowPlayIcon(true);
    } else if (player->IsPaused() || player->IsFinished()) {
      // A player that stopped at the end stays there when told to play; start it over.
      if (player->IsFinished()) player->SeekMs(0);
      player->Play();
      ShowPlayIcon(false);
    }
    // Still opening: nothing to play or pause yet.
  }
  wait_time = WaitSec;
}

void avpControl::OnVideoSliderDown() {
  if (platform::MediaPlayer* player = PlayingPlayer()) {
    // Read before Pause, so that OnVideoSliderUp resumes only a video that was playing.
    _wasPlayingOnScrub = player->IsPlaying();
    if (_wasPlayingOnScrub) player->Pause();
    OnVideoSeekSlider();
  }
}

void avpControl::OnVideoSeekSlider() {
  platform::MediaPlayer* player = PlayingPlayer();
  if (!player || !_videoSeekSlider) return;
  // The slider holds a share of the duration: 0.25 of 120000 ms seeks to 30000.
  if (_videoSeekSlider->Value() != _setVideoSeekSliderValue)
    player->SeekMs(_videoSeekSlider->Value() * player->DurationMs());
}

void avpControl::OnVideoSliderUp() {
  if (platform::MediaPlayer* player = PlayingPlayer()) {
    if (_wasPlayingOnScrub) {
      player->Play();
      _wasPlayingOnScrub = false;
    }
  }
  wait_time = WaitSec;
}

void avpControl::OnVideo() {
  if (pControl->ActiveSelf()) {
    pControl->SetActive(false);
  } else {
    pControl->SetActive(true);
    wait_time = WaitSec;
  }
}

void avpControl::OnSwitch() {
  RotateVideo(isPortrait ? video::kFullScreen : video::kNormalView);
  wait_time = WaitSec;
}

// Turns by a relative 90 degrees, so the views must alternate; asking for the same view twice
// would turn the picture further. OnSwitch ensures this by choosing from isPortrait.
void avpControl::RotateVideo(int view) {
  int sw = 0, sh = 0;
  video::ScreenPixels(*this, sw, sh);
  engine::Vec2 size = video::PictureSize(view, pVideoPlayer->Size(), videoWidth, videoHeight, sw, sh);
  if (view == video::kNormalView) {
    videoPlayer->SetRotationZ(videoPlayer->RotationZ() + 90);
    isPortrait = true;
  } else {
    videoPlayer->SetRotationZ(videoPlayer->RotationZ() - 90);
    isPortrait = false;
  }
  videoPlayer->SetWidth(size.x);
  videoPlayer->SetHeight(size.y);
  engine::Vec2 bar = pControl->AnchoredPosition();
  // In the normal view the bar sits lower by its own height, in full screen at 0.
  bar.y = isPortrait ? -pControl->Size().y : 0;
  pControl->SetAnchoredPosition(bar);
  onViewTurned.Invoke(isPortrait);
}

bool avpControl::NeedsFrames() const {
  platform::MediaPlayer* player = PlayingPlayer();
  if (player && (player->IsPlaying() || player->IsBuffering())) return true;
  // A paused video in full screen still needs frames while the bar is up, for the countdown to
  // hide it.
  return !isPortrait && pControl && pControl->ActiveSelf();
}

void avpControl::FixedUpdate() {
  // The countdown stands still in the normal view, where the bar stays until tapped away.
  if (isPortrait) return;
  if (wait_time > 0) wait_time -= 0.02f;
  // Within rounding of zero counts as run out, so the bar hides after 150 steps, not 151.
  if (wait_time < 0.001f && pControl->ActiveSelf()) pControl->SetActive(false);
}
