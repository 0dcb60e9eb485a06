/*
 * Drives the video control bar headlessly: SetUp loads a scene built from kPanel, and the tests
 * work a scripted player, pointer input and clicks against it. Each test calls Attach first,
 * because the bar's Start has to run with that player in place. A test then changes the player's
 * time or length, runs a frame, and reads the slider, the labels or the list of calls the player
 * recorded. Nodes are found by their names in kPanel, so renaming one there breaks the lookups
 * here.
 */
#include <gtest/gtest.h>

#include "tests/text/SceneFixture.h"
#include "tests/video/ScriptedPlayer.h"
#include "video/videoplay.h"

namespace {

const char* kPanel = R"({"name": "pVideoPlayer", "rect": {"pos": [0, 300], "size": [1000, 1600]},
  "children": [{"name": "videoPlayer", "rect": {"size": [1000, 600]}, "video": {}, "button": {},
    "children": [{"name": "pControl",
      "rect": {"anchorMin": [0,0], "anchorMax": [1,0], "pivot": [0.5,0], "pos": [0,-50], "size": [0,100]},
      "children": [
        {"name": "bPlay", "rect": {"pos": [-420,0], "size": [72,72]}, "image": {"sprite": "ui/ico-play"}, "button": {}},
        {"name": "bSwitch", "rect": {"pos": [420,0], "size": [72,72]}, "image": {}, "button": {}},
        {"name": "tPlayerTime", "rect": {"pos": [260,30], "size": [220,60]}, "label": {"text": "--:--/--:--"}},
        {"name": "videoSlider", "rect": {"size": [500,16]}, "slider": {},
         "behaviours": [{"type": "videoplay"}]}]}]}]})";

class VideoPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx = std::make_unique<SceneFixture>(CanvasScene(kPanel));
    // The engine's video component plays what it was given before the bar starts.
    fx->app->engine->LoadScene("Probe");
    fx->app->engine->RunFrame(0);
    app = fx->app.get();
    view = app->Get<ui::VideoView>("videoPlayer");
    slider = app->Get<ui::Slider>("videoSlider");
    control = app->Find("videoSlider")->Get<videoplay>();
  }
  // The player is a member of the fixture, so the view drops its pointer before the members are
  // destroyed.
  void TearDown() override { view->player = nullptr; }
  // Runs Start by hand, because SetUp runs its frame before the scripted player is attached.
  void Attach() {
    view->player = &player;
    control->Start();
  }
  ScriptedPlayer player;
  std::unique_ptr<SceneFixture> fx;
  headless::TestApp* app = nullptr;
  ui::VideoView* view = nullptr;
  ui::Slider* slider = nullptr;
  videoplay* control = nullptr;
};

TEST_F(VideoPlayTest, StartCentresThePanelSizesThePictureAndPlays) {
  Attach();
  // kPanel puts the panel at y 300, so 0 here shows that Start moved it.
  EXPECT_EQ(app->Find("pVideoPlayer")->LocalPosition().y, 0);
  EXPECT_FLOAT_EQ(view->node().Size().x, 1000);
  // The width stays 1000 and the height keeps the picture's shape: 1000 × 720 / 1280 = 562.5.
  EXPECT_FLOAT_EQ(view->node().Size().y, 562.5f);
  // The whole list is compared, so a second play or a stray seek during Start would fail too.
  EXPECT_EQ(player.calls, std::vector<std::string>{"play"});
  EXPECT_EQ(app->Get<ui::Image>("bPlay")->sprite, "ui/ico-pause");
  EXPECT_TRUE(app->log.Contains("#### video width1280 height720"));
  EXPECT_FLOAT_EQ(control->wait_time, 0);
}

TEST_F(VideoPlayTest, TimeTextRoundsToTenthsBeforeCuttingToSeconds) {
  Attach();
  // Before anything is known the bar keeps what it shows.
  player.open = false;
  app->Frame();
  EXPECT_EQ(app->Text("tPlayerTime"), "--:--/--:--");
  player.open = true;
  // 59960 ms rounds to 60.0 s and shows 01:00, while 59940 ms rounds to 59.9 s and is cut to
  // 00:59. 4500000 ms is 75 minutes, and the expected 15:00 shows that whole hours are dropped.
  struct Case { double now, duration; const char* text; };
  for (Case c : {Case{59960, 59960, "01:00/01:00"}, Case{59940, 205000, "00:59/03:25"},
                 Case{7000, 4500000, "00:07/15:00"}}) {
    player.timeMs = c.now;
    player.durationMs = c.duration;
    app->Frame();
    EXPECT_EQ(app->Text("tPlayerTime"), c.text);
  }
  player.timeMs = 2000;  // frame 50 of 250
  // Ten seconds count as 250 frames, so one frame lasts 40 ms.
  player.durationMs = 10000;
  app->Frame();
  EXPECT_FLOAT_EQ(slider->Value(), 0.2f);
}

TEST_F(VideoPlayTest, TouchingTheSliderStopsFollowingAndTheReleaseSetsTheFrame) {
  Attach();
  player.durationMs = 10000;  // 250 frames
  player.timeMs = 1000;
  app->Frame();
  EXPECT_FLOAT_EQ(slider->Value(), 0.1f);
  const engine::Rect r = slider->node().WorldRect();
  const float y = r.y + r.h / 2;
  auto& input = app->engine->GetInput();
  input.PointerDown({r.x + r.w * 0.25f, y});
  app->Frame();
  EXPECT_FALSE(control->m_bUpdate);
  input.PointerMove({r.x + r.w * 0.503f, y});  // 125.75 frames
  // Playback at 1500 ms would pull the slider to about 0.15, far enough from the finger's 0.503 to
  // be noticed.
  player.timeMs = 1500;
  app->Frame();
  EXPECT_NEAR(slider->Value(), 0.503f, 1e-4);  // not pulled back while touched
  EXPECT_EQ(player.Count("seek"), 0);
  input.PointerUp({r.x + r.w * 0.503f, y});
  app->Frame();
  // The release rounds 125.75 to frame 126, and 126 × 40 ms = 5040 ms.
  EXPECT_EQ(player.calls.back(), "seek 5040");  // frame 126
  EXPECT_FLOAT_EQ(control->wait_time, videoplay::WaitSec);
  // Leaving the slider lets it follow playback again.
  input.PointerMove({r.x - 300, y + 300});
  app->Frame();
  EXPECT_TRUE(control->m_bUpdate);
  // This is 0.504, the frame sought, not the 0.503 where the finger let go.
  EXPECT_FLOAT_EQ(slider->Value(), 126 / 250.0f);
  EXPECT_TRUE(app->log.Contains("OnPointerEnter:"));
  EXPECT_TRUE(app->log.Contains("OnDrag:position"));
  EXPECT_TRUE(app->log.Contains("OnPointerExit:"));
}

TEST_F(VideoPlayTest, PlaySwitchAndTapWork) {
  Attach();
  player.durationMs = 10000;
  app->Click("bPlay");
  EXPECT_EQ(player.calls.back(), "pause");
  EXPECT_EQ(app->Get<ui::Image>("bPlay")->sprite, "ui/ico-play");
  app->Click("bPlay");
  EXPECT_EQ(player.calls.back(), "play");

  engine::Node* bar = app->Find("pControl");
  app->Click("bSwitch");  // the device is 1080 x 1920: sized from the panel's height
  EXPECT_FLOAT_EQ(view->node().RotationZ(), -90);
  EXPECT_FLOAT_EQ(view->node().Size().x, 1600);
  // The turned picture's width runs along the panel's height of 1600, so its height is 1600 × 720
  // / 1280 = 900.
  EXPECT_FLOAT_EQ(view->node().Size().y, 900);
  EXPECT_FLOAT_EQ(bar->AnchoredPosition().y, 0);
  // The two steps straddle three seconds: the bar is still shown at 2.9 s and gone at 3.1 s.
  app->Step(2.9);
  EXPECT_TRUE(bar->ActiveInHierarchy());
  app->Step(0.2);
  EXPECT_FALSE(bar->ActiveInHierarchy());
  app->Click("videoPlayer");
  EXPECT_TRUE(bar->ActiveInHierarchy());
  app->Click("bSwitch");
  EXPECT_FLOAT_EQ(view->node().RotationZ(), 0);
  EXPECT_FLOAT_EQ(bar->AnchoredPosition().y, -50);
  // Well past the hiding time, so the bar hides itself in the turned view but not in the upright
  // one.
  app->Step(5);
  EXPECT_TRUE(bar->ActiveInHierarchy());
}

}  // namespace
