/*
 * Drives the engine's coroutine tasks, frame loop, tweens and resource lookup through a headless
 * app, with time moving only when a test calls Frame, Step or Tick. Tasker supplies the coroutines
 * and writes what they do to its log, so most task tests start one, advance some frames and
 * compare the log with the exact entries expected. TaskTest loads a scene and puts a Tasker on one
 * of its nodes. Churner covers the harder case, where code running inside the scene destroys its
 * own node or replaces the scene.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "engine/Engine.h"

using namespace enginetest;

namespace {

// A behaviour whose tasks the tests script from outside.
class Tasker : public engine::Behaviour {
 public:
  std::vector<std::string> log;
  platform::HttpRequestPtr kept;

  // Each number is logged before its one-second wait, so Countdown(3) logs at 0, 1 and 2 seconds
  // and reaches "timeout" at 3.
  engine::Task Countdown(int from) {
    for (int s = from; s > 0; --s) {
      log.push_back("sec " + std::to_string(s));
      co_await engine::Wait(1);
    }
    log.push_back("timeout");
    // Stopping its own task does not cut the coroutine off here: it runs on to the next co_await,
    // and that suspension is the one it must never return from.
    StopTask("SecCount");  // stops itself, like a countdown that times out
    co_await engine::NextFrame();
    log.push_back("never");
  }
  // The coroutine keeps only the reference to url, and the callers pass a temporary, so url may be
  // read before the first suspension but not after it.
  engine::Task Fetch(const std::string& url) {
    auto req = engine().Services().http->PostForm(url, {{"a", "1"}});
    log.push_back("posted");
    co_await req;
    log.push_back("reply " + req->Text());
  }
  // The tag is taken by value so that the coroutine holds its own copy for the line logged after
  // the suspension.
  engine::Task Child(std::string tag) {
    log.push_back(tag + " in");
    co_await engine::NextFrame();
    log.push_back(tag + " out");
  }
  // A finished child hands control back within the same frame, so "c1 out" and "c2 in" belong to
  // one frame and the whole run takes two.
  engine::Task Parent() {
    log.push_back("parent in");
    co_await Child("c1");
    co_await Child("c2");
    log.push_back("parent out");
  }
  engine::Task Forever() {
    for (;;) {
      log.push_back("tick");
      co_await engine::NextFrame();
    }
  }
  engine::Task Throws() {
    // Suspending first makes the exception surface while a frame resumes the task, not inside
    // StartTask.
    co_await engine::NextFrame();
    throw std::runtime_error("broken reply");
  }
};

struct TaskTest : ::testing::Test {
  // Declared before app, which is constructed from it; members are initialised in declaration
  // order.
  engine::BehaviourRegistry reg = MakeRegistry();
  headless::TestApp app{reg};
  Tasker* t = nullptr;
  void SetUp() override {
    app.Load("TestOther");
    t = app.Find("tTitle")->Add<Tasker>();
    app.Frame();  // its lifecycle runs before its first frame
  }
};

TEST_F(TaskTest, StartRunsToTheFirstSuspension) {
  // StartTask runs the body at once, down through the awaited child, so two entries exist before
  // any frame has passed.
  t->StartTask(t->Parent());
  EXPECT_EQ(t->log, (std::vector<std::string>{"parent in", "c1 in"}));
  app.Frame();
  EXPECT_EQ(t->log, (std::vector<std::string>{"parent in", "c1 in", "c1 out", "c2 in"}));
  app.Frame();
  EXPECT_EQ(t->log.back(), "parent out");
  EXPECT_EQ(t->Runner().Count(), 0u);
}

TEST_F(TaskTest, CountdownWaitsByTheFrameClockAndStopsItself) {
  double start = app.engine->Time();
  t->StartTask("SecCount", t->Countdown(3));
  app.Step(2.99);
  // Just short of 3 seconds the last wait is still pending; the next 0.02 seconds carry the clock
  // to about 3.01 and past it.
  EXPECT_EQ(t->log, (std::vector<std::string>{"sec 3", "sec 2", "sec 1"}));
  app.Step(0.02);
  EXPECT_EQ(t->log.back(), "timeout");
  // A wait can end only on a frame, so the measured time may differ from 3 seconds by one frame of
  // 1/60, plus a little for rounding.
  EXPECT_NEAR(app.engine->Time() - start, 3.0, 1.0 / 60 + 1e-6);
  EXPECT_FALSE(t->IsTaskRunning("SecCount"));
  app.Step(0.5);
  EXPECT_EQ(t->log.back(), "timeout");  // never resumed after stopping itself
}

TEST_F(TaskTest, StopByNameStopsEveryTaskOfThatName) {
  t->StartTask("loop", t->Forever());
  t->StartTask("loop", t->Forever());
  t->StartTask("other", t->Forever());
  // Each StartTask logs its first tick immediately, which gives 3 entries; the frame after the
  // stop adds one more, for 4.
  EXPECT_EQ(t->log.size(), 3u);
  t->StopTask("loop");
  EXPECT_FALSE(t->IsTaskRunning("loop"));
  EXPECT_TRUE(t->IsTaskRunning("other"));
  app.Frame();
  EXPECT_EQ(t->log.size(), 4u);  // only "other" ticked
}

TEST_F(TaskTest, StoppedParentDestroysItsChild) {
  t->StartTask("p", t->Parent());
  t->StopTask("p");
  app.Step(0.1);
  // Without "c1 out", the log shows that the child suspended inside the stopped parent was not
  // left to run by itself.
  EXPECT_EQ(t->log, (std::vector<std::string>{"parent in", "c1 in"}));
}

TEST_F(TaskTest, RequestResumesWhenDone) {
  // The reply is set to take 3 frames: after two the log still holds only "posted", and the third
  // resumes the task.
  app.http.Route("userinfo.php", headless::FakeHttp::Reply{"{\"error\":0}", false, "", 3, 0, 200});
  t->StartTask(t->Fetch("http://127.0.0.1/api/userinfo.php"));
  EXPECT_EQ(t->log, (std::vector<std::string>{"posted"}));
  app.Frame();
  app.Frame();
  EXPECT_EQ(t->log.size(), 1u);
  app.Frame();
  EXPECT_EQ(t->log.back(), "reply {\"error\":0}");
  ASSERT_EQ(app.http.RequestsTo("userinfo.php").size(), 1u);
  EXPECT_EQ(app.http.RequestsTo("userinfo.php")[0].Field("a"), "1");
}

TEST_F(TaskTest, DoneRequestDoesNotSuspend) {
  // This request is already finished when it is awaited, so both entries appear inside StartTask
  // with no frame run, and the reply text is empty.
  app.http.Route("bad", headless::FakeHttp::Reply{"", false, "refused scheme", 0, 0, 200});
  t->StartTask(t->Fetch("ftp://x/bad"));
  EXPECT_EQ(t->log, (std::vector<std::string>{"posted", "reply "}));
}

TEST_F(TaskTest, SceneChangeCancelsTheRequestAndTheTaskNeverResumes) {
  app.http.Route("slow.php", headless::FakeHttp::Reply{"late", false, "", 1000, 0, 200});
  t->StartTask("fetch", t->Fetch("http://127.0.0.1/slow.php"));
  app.Frame();
  EXPECT_EQ(app.http.Pending(), 1);
  std::vector<std::string>* log = &t->log;  // dies with the scene; copy before
  std::vector<std::string> seen = *log;
  app.engine->LoadScene("TestOther");
  app.Frame();
  // The request moves from pending to cancelled long before its 1000-frame delay could end, so the
  // scene change is what ended it.
  EXPECT_EQ(app.http.Pending(), 0);
  EXPECT_EQ(app.http.Cancelled(), 1);
  app.Step(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"posted"}));
}

TEST_F(TaskTest, StoppedTaskReleasesItsRequest) {
  app.http.Route("slow.php", headless::FakeHttp::Reply{"late", false, "", 1000, 0, 200});
  t->StartTask("fetch", t->Fetch("http://127.0.0.1/slow.php"));
  t->StopTask("fetch");
  // Checked with no frame in between: the request is held by a local of the coroutine, so stopping
  // the task must let go of it straight away.
  EXPECT_EQ(app.http.Pending(), 0);
  EXPECT_EQ(app.http.Cancelled(), 1);
}

TEST_F(TaskTest, ThrowingTaskIsLoggedAndEnds) {
  t->StartTask("x", t->Throws());
  // The second task shows that an exception ends only the task that threw it.
  t->StartTask("loop", t->Forever());
  app.Frame();
  EXPECT_TRUE(app.log.Contains("broken reply"));
  EXPECT_FALSE(t->IsTaskRunning("x"));
  EXPECT_TRUE(t->IsTaskRunning("loop"));
}

// --- frame loop -----------------------------------------------------------------------------

TEST(FrameLoop, FiftyFixedStepsPerSecondAtAnyFrameRate) {
  engine::BehaviourRegistry reg = MakeRegistry();
  for (int fps : {30, 60, 144}) {
    headless::TestApp app(reg);
    app.Load("Test");
    auto* ctl = app.Scene().ControllerAs<TestController>();
    std::uint64_t steps0 = app.engine->FixedStepCount();
    int fixed0 = ctl->fixedUpdates;
    // Three seconds at 50 steps a second give 150 steps at each rate. A frame at 30 fps is longer
    // than a 0.02 s step, so some frames must run two; at 144 fps many frames run none.
    for (int i = 0; i < fps * 3; ++i) app.Frame(1.0 / fps);
    EXPECT_EQ(app.engine->FixedStepCount() - steps0, 150u) << fps << " fps";
    EXPECT_EQ(ctl->fixedUpdates - fixed0, 150) << fps << " fps";
  }
}

// --- tweens ---------------------------------------------------------------------------------

TEST(Tweens, EndExactlyOnTheEndValueAndReplaceByKey) {
  engine::Tweener tw;
  std::vector<engine::Vec2> seen;
  // Its address serves as the tween key, so tweens that pass it count as the same one.
  int key = 0;
  tw.TweenVector(&key, {0, 0}, {0.3f, 1.7f}, 0.9f, "easeOutQuint", [&](engine::Vec2 v) { seen.push_back(v); });
  // The limit of 100 ticks keeps a tween that never finishes from hanging the test.
  for (int i = 0; i < 100 && tw.Count(); ++i) tw.Tick(1.0f / 60);
  ASSERT_FALSE(seen.empty());
  // Compared exactly, not nearly: the last call must deliver the end value itself, free of
  // rounding from the curve.
  EXPECT_EQ(seen.back(), (engine::Vec2{0.3f, 1.7f}));
  EXPECT_EQ(seen.size(), 54u);  // 0.9 s at 60 fps
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].y, seen[i - 1].y);

  engine::Color last;
  tw.TweenColor(&key, {1, 1, 1, 0}, {1, 1, 1, 1}, 0.5f, "easeInQuad", [&](engine::Color c) { last = c; });
  // Same key as the tween before it, so it takes that one's place and the count stays at 1. The 40
  // ticks below outlast the 30 that 0.5 s needs.
  tw.TweenColor(&key, {0, 0, 0, 0}, {0.2509804f, 0.7490196f, 1, 1}, 0.5f, "easeInQuad",
                [&](engine::Color c) { last = c; });
  EXPECT_EQ(tw.Count(), 1u);
  for (int i = 0; i < 40; ++i) tw.Tick(1.0f / 60);
  EXPECT_EQ(last, (engine::Color{0.2509804f, 0.7490196f, 1, 1}));
  EXPECT_EQ(tw.Count(), 0u);
}

TEST(Tweens, EasingCurves) {
  // An unknown curve name must still run from 0 to 1, which "nonsense" checks.
  for (auto name : {"linear", "easeInQuad", "easeOutQuad", "easeOutQuint", "easeInOutQuint", "easeOutBack", "nonsense"}) {
    EXPECT_NEAR(engine::Ease(name, 0), 0, 1e-6) << name;
    EXPECT_NEAR(engine::Ease(name, 1), 1, 1e-6) << name;
  }
  EXPECT_FLOAT_EQ(engine::Ease("easeInQuad", 0.5f), 0.25f);
  // The curve is 1 - (1 - t)^5, and 0.5^5 is 0.03125.
  EXPECT_FLOAT_EQ(engine::Ease("easeOutQuint", 0.5f), 1 - 0.03125f);
  EXPECT_FLOAT_EQ(engine::Ease("linear", 0.3f), 0.3f);
  EXPECT_GT(engine::Ease("easeOutBack", 0.7f), 1.0f);  // overshoots
}

}  // namespace

namespace {

// Replaces itself with a fresh template item on its first frame, and loads another scene
// from inside a task when told to.
class Churner : public engine::Behaviour {
 public:
  bool replace = false, leave = false;
  int* afterLoad = nullptr;
  void Update() override {
    if (replace) {
      // Cleared before anything else so the swap happens once. The node is still used after
      // Destroy, so this handler relies on it staying readable until Update returns.
      replace = false;
      node().Destroy();
      node().GetScene()->Instantiate("TestItem", node().Parent())->name = "fresh";
    }
  }
  engine::Task Leave() {
    co_await engine::NextFrame();
    LoadScene("TestOther");
    co_await engine::NextFrame();
    if (afterLoad) ++*afterLoad;  // must never run: the scene ended
  }
};

TEST_F(TaskTest, HandlersMayDestroyTheirNodeAndLoadScenes) {
  auto* c = app.Find("tTitle")->Add<Churner>();
  app.Frame();
  c->replace = true;
  app.Frame();
  // The fixture's Tasker sat on this node as well, so t is not used from here on.
  EXPECT_EQ(app.Scene().FindByName("tTitle"), nullptr);
  ASSERT_NE(app.Scene().FindByName("fresh"), nullptr);

  auto* d = app.Find("fresh")->Add<Churner>();
  app.Frame();
  // The counter lives in the test, not in the behaviour, so it can still be read once the scene
  // and its Churner are gone.
  int after = 0;
  d->afterLoad = &after;
  d->StartTask(d->Leave());
  app.Step(0.2);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(app.Scene().FindByName("fresh"), nullptr);  // a fresh copy of the scene
  EXPECT_NE(app.Scene().FindByName("tTitle"), nullptr);
}

TEST_F(TaskTest, HiddenBehavioursStillRunTasksAndTweens) {
  app.Find("tTitle")->SetActive(false);
  t->StartTask("loop", t->Forever());
  float last = -1;
  // The tween has no key and ends within the 0.2 s stepped below. Starting last at -1 tells a
  // callback that never ran from one that did.
  t->Tweens().TweenVector(nullptr, {0, 0}, {1, 1}, 0.1f, "linear", [&](engine::Vec2 v) { last = v.x; });
  app.Step(0.2);
  // 0.2 s is about 12 frames at 60 fps; asking for 10 leaves room for rounding.
  EXPECT_GE(t->log.size(), 10u);
  EXPECT_EQ(last, 1);
}

TEST(ResourcesTest, SpritePathPrefersSvg) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("grammar-res-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "ui");
  // Each stream is a temporary that closes at the end of its statement, so the contents are on
  // disk before they are read.
  std::ofstream(dir / "ui" / "eye.png") << "png";
  std::ofstream(dir / "ui" / "eye.svg") << "<svg/>";
  std::ofstream(dir / "ui" / "play.png") << "png";
  engine::Resources res(dir.string() + "/");
  EXPECT_EQ(res.SpritePath("ui/eye"), (dir / "ui" / "eye.svg").string());
  EXPECT_EQ(res.SpritePath("ui/play"), (dir / "ui" / "play.png").string());
  // A sprite with neither file gives an empty path, while a missing text gives an empty optional.
  EXPECT_EQ(res.SpritePath("ui/none"), "");
  EXPECT_EQ(res.ReadText("ui/eye.svg").value_or(""), "<svg/>");
  EXPECT_FALSE(res.ReadText("ui/none.svg"));
  std::filesystem::remove_all(dir);
}

}  // namespace
