// Frames on demand: when the engine needs its next frame, and the real-time loop that sleeps
// in between while the fixed step and the timers keep their timing.
#include <gtest/gtest.h>

#include <cmath>

#include "Fixtures.h"
#include "engine/Engine.h"
#include "engine/FrameLoop.h"

using namespace enginetest;

namespace {

constexpr double kNever = engine::Engine::kNoWake;

// Counts its fixed steps; `needs` answers NeedsFrames.
class Pulse : public engine::Behaviour {
 public:
  int steps = 0;
  bool needs = true;
  void FixedUpdate() override { ++steps; }
  bool NeedsFrames() const override { return needs; }
};

// An Update that only reads the keys.
class KeyReader : public engine::Behaviour {
 public:
  int escapes = 0;
  void Update() override { escapes += engine().GetInput().GetKeyDown(engine::Key::Escape); }
  bool NeedsFrames() const override { return false; }
};

class Countdown : public engine::Behaviour {
 public:
  std::vector<double> ticks;
  engine::Node* hideAtTwo = nullptr;
  engine::Task Run(int seconds) {
    for (int s = 0; s < seconds; ++s) {
      ticks.push_back(Time());
      if (s == 2 && hideAtTwo) hideAtTwo->SetActive(false);
      co_await engine::Wait(1);
    }
    ticks.push_back(Time());
  }
};

struct WakeTest : ::testing::Test {
  engine::BehaviourRegistry reg = MakeRegistry();
  headless::TestApp app{reg};
  engine::Engine& e() { return *app.engine; }
  void SetUp() override {
    app.Load("TestOther");
    app.Frame();
  }
};

TEST_F(WakeTest, AnIdleSceneWaitsForInputAlone) {
  EXPECT_EQ(e().NextWakeTime(), kNever);
  // Input brings one more frame after the one that handled it.
  e().GetInput().PressKey(engine::Key::Tab);
  app.Frame();
  EXPECT_LE(e().NextWakeTime(), e().Time());
  app.Frame();
  EXPECT_EQ(e().NextWakeTime(), kNever);
  e().LoadScene("TestOther");
  EXPECT_LE(e().NextWakeTime(), e().Time());
}

TEST_F(WakeTest, TasksTweensAndTransfersNameTheirTime) {
  auto* t = app.Find("tTitle")->Add<Countdown>();
  app.Frame();
  t->StartTask(t->Run(3));
  EXPECT_NEAR(e().NextWakeTime(), e().Time() + 1, 1e-9);
  t->StopAllTasks();
  EXPECT_EQ(e().NextWakeTime(), kNever);

  t->Tweens().TweenVector(nullptr, {0, 0}, {1, 1}, 0.5f, "linear", [](engine::Vec2) {});
  EXPECT_LE(e().NextWakeTime(), e().Time());
  app.Step(0.6);
  EXPECT_EQ(e().NextWakeTime(), kNever);

  headless::FakeHttp::Reply slow;
  slow.body = "x";
  slow.delayFrames = 3;
  app.http.Route("slow", slow);
  auto req = app.http.Get("http://127.0.0.1/slow");
  EXPECT_LE(e().NextWakeTime(), e().Time()) << "a running transfer is polled every frame";
  app.Step(0.1);
  EXPECT_TRUE(req->IsDone());
  EXPECT_EQ(e().NextWakeTime(), kNever);
}

TEST_F(WakeTest, ShownBehavioursAskForTheFramesTheirUpdatesNeed) {
  auto* pulse = app.Find("tTitle")->Add<Pulse>();
  auto* keys = app.Find("tTitle")->Add<KeyReader>();
  app.Frame();
  app.Frame();
  const double nextStep = (static_cast<double>(e().FixedStepCount()) + 1) * 0.02;
  EXPECT_NEAR(e().NextWakeTime(), nextStep, 1e-9);
  pulse->needs = false;
  EXPECT_EQ(e().NextWakeTime(), kNever) << "a key reader and a quiet pulse need no frames";
  pulse->needs = true;
  app.Find("tTitle")->SetActive(false);
  EXPECT_EQ(e().NextWakeTime(), kNever) << "hidden behaviours need no frames";
  EXPECT_EQ(keys->escapes, 0);
}

TEST_F(WakeTest, AFocusedFieldWakesForTheCaretsBlink) {
  app.Load("Test");
  app.Click("iName");
  app.Step(0.2);
  const double t = e().Time();
  const double next = ui::InputField::NextCaretBlink(t);
  EXPECT_GT(next, t);
  EXPECT_LE(next - t, ui::InputField::kCaretBlink + 1e-9);
  EXPECT_NE(ui::InputField::CaretShown(t), ui::InputField::CaretShown(next + 1e-6));
  // The Test controller's own Update needs every frame.
  EXPECT_LE(e().NextWakeTime(), e().Time());
}

TEST(RealTimeLoop, RealTimeCountsExceptBeyondAStall) {
  struct Case {
    double last, planned, now, step;
  } cases[] = {
      {10.0, 10.0, 10.0, 0.0},               // the first frame
      {10.0, 10.0 + 1.0 / 60, 10.0 + 1.0 / 60, 1.0 / 60},
      {10.0, 13.0, 13.001, 3.001},           // a planned three-second sleep counts in full
      {10.0, 13.0, 11.5, 1.5},               // woken early by input
      {10.0, 10.0 + 1.0 / 60, 12.0, 1.0 / 60 + 0.1},  // a stall: a debugger, a suspend
      {10.0, kNever, 70.0, 60.0},            // nothing scheduled: real time
  };
  for (const auto& c : cases)
    EXPECT_NEAR(engine::FrameLoop::Step(c.last, c.planned, c.now), c.step, 1e-9)
        << c.last << " " << c.planned << " " << c.now;
}

// Real time without waiting: sleeps and waits move it; every frame costs a little.
class VirtualTime : public engine::FrameLoop::Clock, public headless::HeadlessBackend {
 public:
  double now = 100;
  bool inputOnly = false;  // the loop would wait for input alone
  double Now() override { return now; }
  void SleepUntil(double t) override { now = std::max(now, t); }
  void WaitEvents(double seconds) override {
    if (std::isinf(seconds)) inputOnly = true;
    else now += seconds;
  }
  void Present(engine::Scene&) override { now += 0.003; }
};

TEST(RealTimeLoop, SleepsBetweenWakeUpsAndKeepsTheTimersExact) {
  engine::BehaviourRegistry reg = MakeRegistry();
  headless::TestApp app{reg};
  VirtualTime time;
  engine::Engine eng(app.services, time, reg, GRAMMAR_SOURCE_DIR "/assets");
  eng.LoadScene("TestOther");
  eng.RunFrame(0);
  engine::Node* title = eng.ActiveScene()->FindByPath("tTitle");
  auto* countdown = title->AddComponent(std::make_unique<Countdown>());
  auto* pulseNode = title->AddChild(std::make_unique<engine::Node>("pulse"));
  auto* pulse = static_cast<Pulse*>(pulseNode->AddComponent(std::make_unique<Pulse>()));
  auto* c = static_cast<Countdown*>(countdown);
  c->hideAtTwo = pulseNode;
  eng.RunFrame(0);
  c->StartTask(c->Run(6));
  const double t0 = eng.Time();
  const std::uint64_t steps0 = eng.FixedStepCount();

  engine::FrameLoop loop(eng, time);
  int frames = 0, framesAfterHiding = 0;
  loop.afterFrame = [&](double&) {
    ++frames;
    if (!pulseNode->ActiveSelf()) ++framesAfterHiding;
    return c->Runner().Count() > 0 && !time.inputOnly && frames < 10000;
  };
  loop.Run();

  ASSERT_EQ(c->ticks.size(), 7u);
  for (std::size_t i = 0; i < c->ticks.size(); ++i)
    EXPECT_NEAR(c->ticks[i] - t0, static_cast<double>(i), 0.004) << "tick " << i;
  // 50 steps a second by the frame clock, whether frames ran or not.
  EXPECT_EQ(eng.FixedStepCount(), static_cast<std::uint64_t>(std::floor(eng.Time() / 0.02 + 1e-6)));
  EXPECT_NEAR(pulse->steps, 100, 2) << "the pulse stepped while shown, two seconds";
  EXPECT_GT(eng.FixedStepCount() - steps0, 290u);
  // While shown the pulse wakes the loop at every step; afterwards only the countdown does.
  EXPECT_LE(framesAfterHiding, 8) << "the loop ran frames with nothing to do";
  EXPECT_GE(frames, 90);
}

}  // namespace
