// The explanation-video catalogue panel and the video store.
#include "HomeFixture.h"

using hometest::HomeTest;

namespace {

class VideoTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    Global::CurMenuId = 2;
    Global::VoiceServer = "http://127.0.0.1:1/video/grammar/point/";
    AddPoint(10603, 10000, "一般现在时的用法");
  }
  std::vector<ui::Button*> Buttons(const std::string& item) {
    return app.Find(item)->GetAllInHierarchy<ui::Button>();
  }
};

}  // namespace

TEST_F(VideoTest, CatalogueHasOneItemPerPointKey) {
  Main& m = LoadMain();
  ASSERT_TRUE(app.Click("bTreeVideo"));
  EXPECT_TRUE(app.Shown("pTreeVideo"));
  EXPECT_EQ(app.Scene().FindAllWithTag("niVideoPoint").size(), 97u);
  EXPECT_FLOAT_EQ(app.Find("vTreeVideo")->Size().y, m.PointHeight());

  auto intro = Buttons("vTreeVideo/point0");
  EXPECT_EQ(app.Find("vTreeVideo/point0")->GetInHierarchy<ui::Label>(0)->text(),
            Global::ReplaceSpace("为什么要学语法"));
  EXPECT_TRUE(intro[0]->node().ActiveSelf());
  EXPECT_FALSE(intro[1]->node().ActiveSelf());
  EXPECT_FALSE(intro[2]->node().ActiveSelf());
  EXPECT_EQ(intro[0]->node().GetInHierarchy<ui::Label>()->text(), "视频讲解");
  // An item with videos takes its title's height + 123.
  float h0 = app.Find("vTreeVideo/point0")->GetInHierarchy<ui::Label>(0)->PreferredHeight();
  EXPECT_FLOAT_EQ(app.Find("vTreeVideo/point1")->AnchoredPosition().y, -(h0 + 123));

  // 10603010000 has three videos: a, b, c.
  int index = -1;
  std::vector<std::string> keys;
  for (auto& v : Global::VideoList)
    if (std::find(keys.begin(), keys.end(), v.substr(0, 11)) == keys.end()) keys.push_back(v.substr(0, 11));
  for (std::size_t i = 0; i < keys.size(); ++i) if (keys[i] == "10603010000") index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  std::string item = "vTreeVideo/point" + std::to_string(index);
  EXPECT_EQ(app.Find(item)->GetInHierarchy<ui::Label>(0)->text(), Global::ReplaceSpace("一般现在时的用法"));
  auto three = Buttons(item);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(three[k]->node().ActiveSelf());
    EXPECT_EQ(three[k]->node().GetInHierarchy<ui::Label>()->text(), "视频讲解" + std::to_string(k + 1));
  }
  three[2]->Click();
  EXPECT_EQ(app.media.opened.back(), "abs:" + Global::VoiceServer + "10603010000c.mp4");

  EXPECT_EQ(Main::GetVideoName("20203060600"),
            (std::vector<std::string>{"20203060600", "20203060600b"}));
  // Opening again rebuilds rather than adds; the video panel is closed first.
  EXPECT_EQ(app.Reach("bTreeVideoOk"), "bTreeVideoOk is covered by bVideoOk");
  ASSERT_TRUE(app.Click("bVideoOk"));
  ASSERT_TRUE(app.Click("bTreeVideoOk"));
  EXPECT_FALSE(app.Shown("pTreeVideo"));
  app.Click("bTreeVideo");
  app.Frame();
  EXPECT_EQ(app.Scene().FindAllWithTag("niVideoPoint").size(), 97u);
}

TEST_F(VideoTest, VideoIsStreamedThenPlayedFromTheStore) {
  app.http.Route("00000000000.mp4", "MP4BYTES");
  LoadMain();
  ASSERT_TRUE(app.Click("bVideo"));
  EXPECT_TRUE(app.Shown("pVideo"));
  EXPECT_EQ(app.media.opened.back(), "abs:" + Global::VoiceServer + "00000000000.mp4");
  app.Step(0.2);
  EXPECT_EQ(app.files.Read("video/00000000000.mp4").value_or(""), "MP4BYTES");
  app.Click("bVideoOk");
  app.Click("bVideo");
  EXPECT_EQ(app.media.opened.back(), "rel:video/00000000000.mp4");
  EXPECT_EQ(app.http.Requests().size(), 1u);  // no second download
}

TEST_F(VideoTest, DownloadsKeepTheirOwnTargets) {
  headless::FakeHttp::Reply slow;
  slow.body = "FIRST";
  slow.delayFrames = 5;
  app.http.Route("20201010000.mp4", slow);
  app.http.Route("20201020000.mp4", "SECOND");
  LoadMain();
  app.Click("bTree1");
  app.Click("bVideoOk");
  app.Click("bTree2");
  app.Step(0.3);
  EXPECT_EQ(app.files.Read("video/20201010000.mp4").value_or(""), "FIRST");
  EXPECT_EQ(app.files.Read("video/20201020000.mp4").value_or(""), "SECOND");
}

TEST_F(VideoTest, FailedOrInterruptedDownloadLeavesNoFile) {
  headless::FakeHttp::Reply broken;
  broken.fail = true;
  app.http.Route("20201010000.mp4", broken);
  headless::FakeHttp::Reply slow;
  slow.body = "LATE";
  slow.delayFrames = 30;
  app.http.Route("20201020000.mp4", slow);
  LoadMain();
  app.Click("bTree1");
  app.Step(0.1);
  EXPECT_FALSE(app.files.Exists("video/20201010000.mp4"));
  app.Click("bVideoOk");
  app.Click("bTree2");
  app.Frame();
  app.Load("User");  // leaving the scene ends the download
  app.Step(1.0);
  EXPECT_FALSE(app.files.Exists("video/20201020000.mp4"));
}

namespace {

// Turned for full screen, the control bar runs down the screen's left edge; every control on
// it takes its own tap, and the close button stays reachable beside it.
TEST_F(VideoTest, EveryControlOfTheTurnedBarTakesItsTap) {
  Main& m = LoadMain();
  ASSERT_TRUE(app.Click("bVideo"));
  app.Step(0.5);
  ASSERT_TRUE(app.Click("bSwitch"));
  for (const char* control : {"bPlay", "videoSlider", "bSwitch", "bVideoOk"}) EXPECT_EQ(app.Reach(control), "") << control;
  ASSERT_TRUE(app.Click("bPlay"));
  EXPECT_TRUE(app.Shown("pVideo")) << "the tap on play/pause closed the video";
  EXPECT_TRUE(m.PlayingPlayer()->IsPaused());
  ASSERT_TRUE(app.Click("bPlay"));
  EXPECT_TRUE(m.PlayingPlayer()->IsPlaying());
  ASSERT_TRUE(app.Click("bVideoOk"));
  EXPECT_FALSE(app.Shown("pVideo"));
}

}  // namespace

namespace {

// The play button shows the action it will take, also for a video opened after another was
// paused: that one plays, so the button offers the pause.
TEST_F(VideoTest, AVideoOpenedAfterAPauseShowsThePauseIcon) {
  Main& m = LoadMain();
  auto icon = [&] { return app.Get<ui::Image>("bPlay")->sprite; };
  ASSERT_TRUE(app.Click("bVideo"));
  app.Step(0.5);
  ASSERT_TRUE(app.Click("bPlay"));
  ASSERT_TRUE(m.PlayingPlayer()->IsPaused());
  EXPECT_EQ(icon(), "ui/ico-play");
  ASSERT_TRUE(app.Click("bVideoOk"));
  ASSERT_TRUE(app.Click("bTree1"));
  app.Step(0.5);
  ASSERT_TRUE(m.PlayingPlayer()->IsPlaying());
  EXPECT_EQ(icon(), "ui/ico-pause");
  // And the other way: a video that has run to its end offers to play again.
  app.Step(11);
  EXPECT_FALSE(m.PlayingPlayer()->IsPlaying());
  EXPECT_EQ(icon(), "ui/ico-play");
}

}  // namespace
