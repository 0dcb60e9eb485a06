// The script verbs that touch the screen, run in-process on the engine's test scene: every one
// goes through the pointer dispatch, so what covers a widget or hides it from the finger makes
// the line fail with what stands in the way.
#include <gtest/gtest.h>

#include <cmath>

#include "Fixtures.h"
#include "engine/Automation.h"
#include "engine/FrameLoop.h"
#include "engine/Script.h"

using namespace enginetest;

namespace {

struct ScriptRunnerTest : ::testing::Test {
  engine::BehaviourRegistry reg = MakeRegistry();
  headless::TestApp app{reg, GRAMMAR_SOURCE_DIR "/assets"};
  void SetUp() override { app.Load("Test"); }

  // Runs `script` to its end as main() does; "" when it passed, else its error.
  std::string Run(const std::string& script) {
    engine::ScriptRunner runner(script, "s.txt");
    for (int frames = 0; frames < 10000; ++frames) {
      runner.FeedInput(app.engine->GetInput());
      app.Frame();
      if (!runner.Step(*app.engine)) return runner.Failed() ? runner.Error() : "";
    }
    return "the script did not end";
  }
  // An image drawn over the whole canvas, as a modal panel's dimmer is.
  void Cover() {
    auto* cover = app.Scene().Root().AddChild(std::make_unique<engine::Node>("pCover"));
    cover->SetAnchors({0, 0}, {1, 1});
    cover->SetSizeDelta({0, 0});
    cover->Add<ui::Image>();
  }
};

TEST_F(ScriptRunnerTest, ClickTapsTheCentreThroughThePointer) {
  EXPECT_EQ(Run("click bOk\nexpect tMsg text clicked 1\n"), "");
  // A covered button cannot be reached; the press lands on what covers it.
  Cover();
  EXPECT_EQ(Run("click bOk\n"), "s.txt:1: click bOk — bOk is covered by pCover");
  EXPECT_EQ(app.Text("tMsg"), "clicked 1");
  app.Find("pCover")->SetActive(false);
  app.Find("bOk")->SetAnchoredPosition({0, -1200});
  EXPECT_EQ(Run("click bOk\n"), "s.txt:1: click bOk — bOk is off screen");
  app.Find("bOk")->SetAnchoredPosition({0, -300});
  app.Get<ui::Button>("bOk")->interactable = false;
  EXPECT_EQ(Run("click bOk\n"), "s.txt:1: click bOk — bOk is inert");
  EXPECT_EQ(Run("click bHidden\n"), "s.txt:1: click bHidden — bHidden is hidden");
  // The same tap by point: the canvas from its top-left corner, y down.
  app.Get<ui::Button>("bOk")->interactable = true;
  EXPECT_EQ(Run("tap 540 1260\nexpect tMsg text clicked 2\n"), "");
}

TEST_F(ScriptRunnerTest, TypeFocusesByATapAndSelectTapsTheOption) {
  EXPECT_EQ(Run("type iName abc\nexpect iName text abc\ntype iPwd x\n"), "");
  EXPECT_EQ(app.Scene().Focused(), app.Get<ui::InputField>("iPwd"));
  int changes = 0;
  app.Get<ui::Dropdown>("dKind")->onValueChanged.AddListener([&](int) { ++changes; });
  EXPECT_EQ(Run("select dKind 2\nexpect dKind text 高中\n"), "");
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(app.Get<ui::Dropdown>("dKind")->expanded);
  EXPECT_EQ(Run("select dKind 7\n"), "s.txt:1: select dKind 7 — cannot select: dKind has no option 7");
  // An open option list takes the next press, whatever lies under it.
  EXPECT_EQ(Run("click dKind\nclick bOk\n"),
            "s.txt:2: click bOk — bOk is covered by the open option list of dKind");
}

TEST_F(ScriptRunnerTest, DragsAndTheWheelMoveSlidersAndScrollViews) {
  auto* slider = app.Get<ui::Slider>("sSeek");
  EXPECT_EQ(Run("drag sSeek to 0.75\n"), "");
  EXPECT_NEAR(slider->Value(), 0.75f, 1e-4);
  EXPECT_EQ(Run("drag sSeek -200 0\n"), "");  // a quarter of the 800-unit track back
  EXPECT_NEAR(slider->Value(), 0.5f, 1e-4);

  engine::Node* content = app.Find("vScroll");  // 1000 tall in a 400 view: 600 to go
  EXPECT_EQ(Run("drag svList to 1\n"), "");
  EXPECT_FLOAT_EQ(content->AnchoredPosition().y, 600);
  EXPECT_EQ(Run("drag svList to 0.5\n"), "");
  EXPECT_NEAR(content->AnchoredPosition().y, 300, 0.5);
  EXPECT_EQ(Run("drag svList to 0.49\n"), "");  // shorter than the drag threshold
  EXPECT_NEAR(content->AnchoredPosition().y, 294, 0.5);
  EXPECT_EQ(Run("drag svList 0 100\n"), "");  // the finger down: back towards the top
  EXPECT_NEAR(content->AnchoredPosition().y, 194, 0.5);
  EXPECT_EQ(Run("scroll svList 150\n"), "");
  EXPECT_NEAR(content->AnchoredPosition().y, 344, 0.5);
  // The button at the content's top is out of the view now.
  EXPECT_EQ(Run("click bInScroll\n"), "s.txt:1: click bInScroll — bInScroll is scrolled out of view in svList");
  EXPECT_EQ(Run("drag svList to 0\nclick bInScroll\n"), "");
}

// `quits` passes only when the app ends while the script waits on it; the app ending at any
// other line fails there. Here the app ends when bOk is tapped.
TEST_F(ScriptRunnerTest, OnlyQuitsExpectsTheAppToEnd) {
  EXPECT_EQ(Run("wait 0.1\nquits\n"), "s.txt:2: quits — the app is still running after 30 s");
  struct Case { const char* script; const char* error; };
  for (Case c : {Case{"click bOk\nquits\n", ""},
                 Case{"wait 0.1\nclick bOk\nexpect tMsg text x\n", "s.txt:2: click bOk — the app quit at this line"},
                 Case{"tap 540 1260\n", "s.txt:1: tap 540 1260 — the app quit at this line"}}) {
    SCOPED_TRACE(c.script);
    headless::TestApp quitting{reg, GRAMMAR_SOURCE_DIR "/assets"};
    quitting.Load("Test");
    engine::Engine& engine = *quitting.engine;
    quitting.Get<ui::Button>("bOk")->onClick.AddListener([&] { engine.Quit(); });
    engine::ScriptRunner runner(c.script, "s.txt");
    bool ended = false, passed = false;
    for (int frames = 0; frames < 100 && !ended; ++frames) {
      runner.FeedInput(engine.GetInput());
      if (!engine.RunFrame(1.0 / 60)) {
        ended = true;
        passed = runner.AppEnded();
      } else if (!runner.Step(engine)) {
        break;
      }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(passed, *c.error == 0);
    EXPECT_EQ(runner.Failed() ? runner.Error().substr(0, std::string(c.error).size()) : "", c.error);
  }
}

// Real time that passes only by sleeps, waits and the cost of each frame.
class VirtualReal : public engine::FrameLoop::Clock, public headless::HeadlessBackend {
 public:
  double now = 100, waited = 0;
  double Now() override { return now; }
  void SleepUntil(double t) override { now = std::max(now, t); }
  void WaitEvents(double seconds) override {
    if (std::isinf(seconds)) seconds = 1;
    waited += seconds;
    now += seconds;
  }
  void Present(engine::Scene&) override { now += 0.0005; }
};

class Ticker : public engine::Behaviour {
 public:
  std::vector<double> ticks;
  engine::Task Run(int seconds) {
    for (int s = 0; s <= seconds; ++s) {
      ticks.push_back(Time());
      if (s < seconds) co_await engine::Wait(1);
    }
  }
};

// A faster frame clock: timers keep their frame-clock timing and the fixed step its 50 a
// second, while real time runs that many times shorter.
TEST(ScaledClock, TimersRunFasterInRealTimeAndKeepTheirFrameTime) {
  engine::BehaviourRegistry reg = MakeRegistry();
  headless::TestApp app{reg};
  VirtualReal real;
  engine::FrameLoop::ScaledClock fast(20, real);
  engine::Engine eng(app.services, real, reg, GRAMMAR_SOURCE_DIR "/assets");
  eng.LoadScene("TestOther");
  eng.RunFrame(0);
  auto* ticker = static_cast<Ticker*>(
      eng.ActiveScene()->FindByPath("tTitle")->AddComponent(std::make_unique<Ticker>()));
  eng.RunFrame(0);
  ticker->StartTask(ticker->Run(6));
  const double t0 = eng.Time(), real0 = real.now;
  engine::FrameLoop loop(eng, fast);
  double longest = 0, last = eng.Time();
  loop.afterFrame = [&](double&) {
    longest = std::max(longest, eng.Time() - last);
    last = eng.Time();
    return ticker->Runner().Count() > 0;
  };
  loop.Run();
  ASSERT_EQ(ticker->ticks.size(), 7u);
  for (std::size_t i = 0; i < ticker->ticks.size(); ++i)
    EXPECT_NEAR(ticker->ticks[i] - t0, static_cast<double>(i), 0.02) << "tick " << i;
  EXPECT_EQ(eng.FixedStepCount(), static_cast<std::uint64_t>(std::floor(eng.Time() / 0.02 + 1e-6)));
  // Six seconds of frame time in about six twentieths of a second of real time.
  EXPECT_NEAR(real.now - real0, 6.0 / 20, 0.02);
  EXPECT_GT(real.waited, 0) << "the loop slept between the ticks";
  EXPECT_LE(longest, 1.0 + 0.1 + 1e-6) << "no frame stretched past a planned wait";
}

}  // namespace
