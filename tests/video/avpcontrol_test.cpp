/*
 * Runs the video panel template in a headless scene with a scripted player attached, and checks
 * both directions: player state shown in the slider, time text, icon and picture, and user input
 * turned into player commands. Each fixture test calls Make first, since it builds the scene and
 * fills the pointers the rest relies on. A test then sets player fields, lets a frame pass where
 * the control has to read them, acts through clicks or slider events, and inspects the command
 * log. The player belongs to the fixture, so its log and state carry on until a test resets them.
 */
#include <gtest/gtest.h>

#include "tests/text/SceneFixture.h"
#include "tests/video/ScriptedPlayer.h"
#include "video/PlayerView.h"
#include "video/avpControl.h"

namespace {

class AvpControlTest : public ::testing::Test {
 protected:
  // The panel template in a scene, at `rect` (the whole canvas by default).
  void Make(const std::string& rect = R"({"anchorMin": [0,0], "anchorMax": [1,1], "size": [0,0]})") {
    fx = std::make_unique<SceneFixture>(
        CanvasScene(R"({"name": "pVideoPanel", "template": "pVideoPanel", "rect": )" + rect + "}"));
    fx->Load();
    app = fx->app.get();
    control = app->Find("pVideoPanel")->Get<avpControl>();
    ASSERT_NE(control, nullptr);
    app->Get<ui::VideoView>("videoPlayer")->player = &player;
    slider = app->Get<ui::Slider>("videoSlider");
    picture = app->Find("videoPlayer");
    bar = app->Find("pControl");
  }
  void TearDown() override {
    if (app) app->Get<ui::VideoView>("videoPlayer")->player = nullptr;
  }
  std::string Icon() { return app->Get<ui::Image>("bPlay")->sprite; }
  std::string TimeText() { return app->Text("tPlayerTime"); }

  // Members are destroyed in reverse order, so the player, declared before fx, outlives the scene
  // whose view holds its address.
  ScriptedPlayer player;
  std::unique_ptr<SceneFixture> fx;
  headless::TestApp* app = nullptr;
  avpControl* control = nullptr;
  ui::Slider* slider = nullptr;
  engine::Node *picture = nullptr, *bar = nullptr;
};

TEST(PlayerTimeText, MinutesAndSecondsWithHoursDropped) {
  struct Case { long now, duration; const char* text; };
  // Minutes wrap at 60: 4500 s is 75 minutes and reads 15:00, and 3600 s reads 00:00.
  for (Case c : {Case{0, 4500, "00:00/15:00"}, Case{0, 65, "00:00/01:05"}, Case{7, 205, "00:07/03:25"},
                 Case{3599, 3600, "59:59/00:00"}}) {
    EXPECT_EQ(video::PlayerTimeText(c.now, c.duration), c.text);
  }
}

TEST_F(AvpControlTest, StartSizesThePictureFromThePanelAndLogs) {
  Make();
  // The height follows from 16:9, 1080 * 9 / 16 = 607.5; the second log line has it rounded to
  // 608.
  EXPECT_FLOAT_EQ(picture->Size().x, 1080);
  EXPECT_FLOAT_EQ(picture->Size().y, 607.5f);
  EXPECT_EQ(Icon(), "ui/ico-pause");
  EXPECT_TRUE(app->log.Contains("#### tmpW1080 tmpH607.5"));
  EXPECT_TRUE(app->log.Contains("#### video width1080 height608"));
}

TEST_F(AvpControlTest, EveryFrameShowsPositionAndTimeOnceThePlayerKnowsTheDuration) {
  Make();
  player.open = false;
  app->Frame();
  EXPECT_EQ(TimeText(), "00:00/00:00");  // opening: nothing known yet
  player.open = true;
  player.durationMs = 0;
  app->Frame();
  EXPECT_EQ(TimeText(), "00:00/00:00");
  struct Case { double now, duration; const char* text; float value; };
  // Milliseconds are cut to whole seconds, so 7999 reads 00:07. In the last case the position is
  // past the end: the slider stops at 1 while the text still gives 01:10.
  for (Case c : {Case{7999, 205000, "00:07/03:25", 7999 / 205000.0f},
                 Case{0, 4500000, "00:00/15:00", 0}, Case{65000, 65000, "01:05/01:05", 1},
                 Case{70000, 65000, "01:10/01:05", 1}}) {
    player.timeMs = c.now;
    player.durationMs = c.duration;
    app->Frame();
    EXPECT_EQ(TimeText(), c.text);
    EXPECT_FLOAT_EQ(slider->Value(), c.value);
  }
  EXPECT_EQ(player.Count("seek"), 0);  // the control's own slider moves never seek
}

TEST_F(AvpControlTest, ScrubbingWhilePlayingPausesSeeksAndResumes) {
  Make();
  player.durationMs = 200000;
  player.timeMs = 20000;
  player.playing = true;
  app->Step(0.5);
  player.calls.clear();
  slider->onPointerDown.Invoke();
  EXPECT_EQ(player.calls, std::vector<std::string>{"pause"});
  slider->SetValue(0.5f);
  // Each move seeks at once, without waiting for the release: 0.5 and 0.25 of 200000 ms give
  // 100000 and 50000.
  slider->SetValue(0.25f);
  EXPECT_EQ(player.calls, (std::vector<std::string>{"pause", "seek 100000", "seek 50000"}));
  // A frame in the middle of a scrub must add no seek of its own; the count below is still 2.
  app->Frame();
  slider->onPointerUp.Invoke();
  EXPECT_EQ(player.calls.back(), "play");
  EXPECT_EQ(player.Count("seek"), 2);
  EXPECT_TRUE(player.playing);
  // A second release does not play again.
  slider->onPointerUp.Invoke();
  EXPECT_EQ(player.Count("play"), 1);

  // The same with the pointer: press at a tenth, drag to three quarters.
  player.calls.clear();
  const engine::Rect r = slider->node().WorldRect();
  const float y = r.y + r.h / 2;
  // The press itself already seeks, to 0.1 * 200000 = 20000, after the pause. How many seeks the
  // drag makes on its way is left open, so only the first and the last, 0.75 * 200000 = 150000,
  // are pinned.
  app->Drag({r.x + r.w / 10, y}, {r.x + r.w * 3 / 4, y}, 2);
  ASSERT_GE(player.calls.size(), 4u);
  EXPECT_EQ(player.calls.front(), "pause");
  EXPECT_EQ(player.calls[1], "seek 20000");
  EXPECT_EQ(player.calls[player.calls.size() - 2], "seek 150000");
  EXPECT_EQ(player.calls.back(), "play");
}

TEST_F(AvpControlTest, ScrubbingWhilePausedStaysPaused) {
  Make();
  player.durationMs = 10000;
  player.paused = true;
  app->Frame();
  slider->onPointerDown.Invoke();
  slider->SetValue(0.8f);
  slider->onPointerUp.Invoke();
  // The press sends no pause to a player that is not playing, and so the release has nothing to
  // resume.
  EXPECT_EQ(player.calls, std::vector<std::string>{"seek 8000"});
  EXPECT_TRUE(player.paused);
}

TEST_F(AvpControlTest, PlayButtonFollowsThePlayerState) {
  Make();
  player.durationMs = 10000;
  // Still opening: neither playing, paused nor finished.
  EXPECT_TRUE(app->Click("bPlay"));
  EXPECT_TRUE(player.calls.empty());
  EXPECT_EQ(Icon(), "ui/ico-pause");
  player.playing = true;
  app->Click("bPlay");
  EXPECT_EQ(player.calls.back(), "pause");
  EXPECT_EQ(Icon(), "ui/ico-play");
  app->Click("bPlay");
  EXPECT_EQ(player.calls.back(), "play");
  EXPECT_EQ(Icon(), "ui/ico-pause");
  // At the end it starts over.
  player.playing = player.paused = false;
  player.finished = true;
  player.calls.clear();
  app->Click("bPlay");
  // The seek has to come before the play, so that playback begins at the start and not at the end.
  EXPECT_EQ(player.calls, (std::vector<std::string>{"seek 0", "play"}));
}

TEST_F(AvpControlTest, WithoutAPlayerTheControlsOnlyRestartTheIdleTime) {
  Make();
  app->Get<ui::VideoView>("videoPlayer")->player = nullptr;
  // Lowered from its full value so that the reset by the click can be seen.
  control->wait_time = 1;
  app->Click("bPlay");
  EXPECT_FLOAT_EQ(control->wait_time, avpControl::WaitSec);
  slider->onPointerDown.Invoke();
  slider->SetValue(0.5f);
  control->wait_time = 1;
  slider->onPointerUp.Invoke();
  EXPECT_FLOAT_EQ(control->wait_time, avpControl::WaitSec);
  app->Step(0.2);
  EXPECT_EQ(TimeText(), "00:00/00:00");
  // With no player a frame leaves the slider where the user put it.
  EXPECT_FLOAT_EQ(slider->Value(), 0.5f);
  EXPECT_TRUE(player.calls.empty());
}

TEST_F(AvpControlTest, TheBarHidesItselfOnlyInFullScreen) {
  Make();
  app->Step(10);
  EXPECT_TRUE(bar->ActiveInHierarchy());
  // A tap hides and shows it in either view.
  app->Click("videoPlayer");
  EXPECT_FALSE(bar->ActiveInHierarchy());
  app->Click("videoPlayer");
  EXPECT_TRUE(bar->ActiveInHierarchy());

  app->Click("bSwitch");
  // 2.9 s falls just short of the 3 s wait and 0.2 s more passes it. Because the click on bPlay
  // restarts the count, the bar is still up 5.8 s after the switch and goes only at 6.0 s.
  app->Step(2.9);
  EXPECT_TRUE(bar->ActiveInHierarchy());
  app->Click("bPlay");  // an interaction starts the 3 s again
  app->Step(2.9);
  EXPECT_TRUE(bar->ActiveInHierarchy());
  app->Step(0.2);
  EXPECT_FALSE(bar->ActiveInHierarchy());
  app->Click("videoPlayer");
  EXPECT_TRUE(bar->ActiveInHierarchy());
  app->Step(2.9);
  EXPECT_TRUE(bar->ActiveInHierarchy());
  app->Step(0.2);
  EXPECT_FALSE(bar->ActiveInHierarchy());
  // Back in the normal view it stays.
  app->Click("videoPlayer");
  control->OnSwitch();
  app->Step(10);
  EXPECT_TRUE(bar->ActiveInHierarchy());
}

TEST_F(AvpControlTest, FullScreenTurnsAndSizesThePictureByTheScreenShape) {
  // A 1000 x 1600 panel, so that the two full-screen rules give different sizes.
  struct Case { int screenW, screenH; float w, h; };
  // The turned picture's width runs along the panel's height. 2400 / 1080 is about 2.22, above 16
  // / 9, so the panel's width of 1000 becomes the picture's height and the width is 1000 * 16 / 9,
  // about 1778. At 16:9 or below, the panel's height of 1600 becomes the width, with 1600 * 9 / 16
  // = 900.
  for (Case c : {Case{1080, 2400, 1000 * 16 / 9.0f, 1000},   // taller than 16:9: from the width
                 Case{1080, 1920, 1600, 900},               // exactly 16:9: from the height
                 Case{1200, 1920, 1600, 900}}) {
    SCOPED_TRACE(c.screenH);
    Make(R"({"anchorMin": [0.5,0.5], "anchorMax": [0.5,0.5], "size": [1000, 1600]})");
    // The screen size changes after the control has started, so the switch must read it afresh.
    app->device.width = c.screenW;
    app->device.height = c.screenH;
    EXPECT_FLOAT_EQ(picture->Size().x, 1000);
    EXPECT_FLOAT_EQ(picture->Size().y, 562.5f);
    float barY = bar->AnchoredPosition().y;
    app->Click("bSwitch");
    EXPECT_FALSE(control->isPortrait);
    EXPECT_FLOAT_EQ(picture->RotationZ(), -90);
    EXPECT_NEAR(picture->Size().x, c.w, 0.01);
    EXPECT_NEAR(picture->Size().y, c.h, 0.01);
    EXPECT_FLOAT_EQ(bar->AnchoredPosition().y, 0);
    app->Click("bSwitch");
    EXPECT_TRUE(control->isPortrait);
    EXPECT_FLOAT_EQ(picture->RotationZ(), 0);
    EXPECT_FLOAT_EQ(picture->Size().x, 1000);
    EXPECT_FLOAT_EQ(picture->Size().y, 562.5f);
    // The normal view offsets the bar by its own height; full screen puts it at 0, so switching
    // back must restore the offset.
    EXPECT_FLOAT_EQ(bar->AnchoredPosition().y, -bar->Size().y);
    EXPECT_FLOAT_EQ(bar->AnchoredPosition().y, barY);
  }
}

// In full screen the bar lies turned along the screen's long side; a press on its track seeks
// to the share of the track as drawn, from its start.
TEST_F(AvpControlTest, TheTurnedSliderFollowsTheDrawnTrack) {
  Make();
  player.durationMs = 100000;
  player.paused = true;
  app->Frame();
  control->OnSwitch();
  app->Frame();
  ASSERT_FALSE(control->isPortrait);
  const engine::Rect track = slider->node().LocalRect();
  // Taken after the switch and a frame, so the transform includes the turn. Points are chosen
  // along the slider's own rect and then carried to the canvas.
  const engine::Affine toCanvas = slider->node().WorldTransform();
  for (float share : {0.1f, 0.25f, 0.8f}) {
    SCOPED_TRACE(share);
    player.calls.clear();
    app->Tap(toCanvas.Apply({track.x + track.w * share, track.y + track.h / 2}));
    EXPECT_NEAR(slider->Value(), share, 0.01);
    ASSERT_FALSE(player.calls.empty());
    // The player is paused, so no pause precedes the seek; a share of 0.25 gives "seek 25000".
    EXPECT_EQ(player.calls.front(), "seek " + std::to_string(static_cast<int>(share * 100000 + 0.5f)));
  }
}

TEST_F(AvpControlTest, TheBufferedBarShowsTheBufferedShare) {
  Make();
  // The panel has no buffered bar of its own; give it one on the slider.
  engine::Node* buffered = slider->node().AddChild(std::make_unique<engine::Node>("iBuffered"));
  buffered->Add<ui::Image>();
  control->_bufferedSliderRect = buffered;
  // The rect was assigned after the scene had loaded, so Start runs again with it in place.
  control->Start();
  player.durationMs = 10000;
  player.buffering = true;
  player.progress = 0.4f;
  app->Frame();
  EXPECT_FLOAT_EQ(buffered->AnchorMin().x, 0);
  EXPECT_FLOAT_EQ(buffered->AnchorMax().x, 0.4f);
  // Progress above 0 is shown from the track's start; at 0 the buffered range is used instead,
  // even though buffering is still true: 2000 and 6000 of 10000 ms give 0.2 and 0.6.
  player.progress = 0;
  player.ranges = 1;
  player.rangeStart = 2000;
  player.rangeEnd = 6000;
  app->Frame();
  EXPECT_FLOAT_EQ(buffered->AnchorMin().x, 0.2f);
  EXPECT_FLOAT_EQ(buffered->AnchorMax().x, 0.6f);
  // A filled bar shows it as its fill over the whole track.
  auto* image = buffered->Get<ui::Image>();
  image->filled = true;
  app->Frame();
  // A fill has no start of its own, so only the range's end, 0.6, is shown.
  EXPECT_FLOAT_EQ(image->fillAmount, 0.6f);
  EXPECT_FLOAT_EQ(buffered->AnchorMin().x, 0);
  EXPECT_FLOAT_EQ(buffered->AnchorMax().x, 1);
}

}  // namespace
