// Start-up: version label, the version check's failures, the status line, the message panel,
// keys, the password toggle, the first-use prompt and the light.
#include "tests/login/Fixture.h"

namespace logintest {
namespace {

class StartUp : public LoginFixture {};

TEST_F(StartUp, VersionLabelAndDebugMode) {
  // The version has to be set before Start, which splits it into the three numbers and writes the
  // label.
  app->device.version = "2.3.1";
  RouteStartUp();
  Start();
  EXPECT_EQ(Global::MajorVer, 2);
  EXPECT_EQ(Global::MinorVer, 3);
  EXPECT_EQ(Global::RevisionVer, 1);
  EXPECT_EQ(app->Text("tVer"), "Version 2.3.1");
  EXPECT_FALSE(app->Shown("LogViewer"));
  EXPECT_EQ(Global::ClinetType, 2);
  EXPECT_EQ(Global::Platform, "android");

  Restart();
  // The version set above survives Restart. Only the host flag is new, and it alone turns on debug
  // mode, the addition to the label and the log viewer.
  app->device.developmentHost = true;
  RouteStartUp();
  Start();
  EXPECT_EQ(Global::DebugMode, 1);
  EXPECT_EQ(app->Text("tVer"), "Version 2.3.1 测试版");
  EXPECT_TRUE(app->Shown("LogViewer"));
}

TEST_F(StartUp, SuccessfulCheckShowsTheFormAndStoresTheIntroVideo) {
  RouteStartUp();
  Start();
  EXPECT_TRUE(app->Shown("pLogin"));
  EXPECT_FALSE(app->Shown("tMsg"));
  EXPECT_FALSE(app->Shown("pVer"));
  // The three addresses are taken from the version reply, so the later downloads depend on that
  // check having succeeded.
  EXPECT_EQ(Global::Server, "http://test/grammar/");
  EXPECT_EQ(Global::DataServer, "http://test/data/");
  EXPECT_EQ(Global::VoiceServer, "http://test/video/");
  EXPECT_EQ(login().LessonTime, kServerTime);
  // The picture is held as raw bytes and is turned into a string here just to compare it.
  EXPECT_EQ(std::string(Global::Welcome.begin(), Global::Welcome.end()), "PNG");
  EXPECT_EQ(app->Get<ui::AudioSource>("aWelcome")->playCount, 1);
  EXPECT_TRUE(app->Get<ui::InputField>("iName")->IsFocused());
  EXPECT_EQ(app->files.Read("video/00000000000.mp4").value_or(""), "MP4DATA");

  // A stored intro video is not fetched again.
  Restart();
  RouteStartUp();
  Start();
  // The request record begins anew with Restart, so 0 means that this start asked for no video.
  EXPECT_EQ(Gets("00000000000.mp4"), 0);
}

TEST_F(StartUp, FailedIntroVideoLeavesNoFile) {
  headless::FakeHttp::Reply broken;
  broken.body = "MP4";
  // The reply has a body and still fails, like a download that breaks off partway.
  broken.fail = true;
  app->http.Route("00000000000.mp4", broken);
  RouteStartUp();
  Start();
  EXPECT_TRUE(app->Shown("pLogin"));
  // A partial file would count as stored, and later starts would not fetch the video again. The
  // folder is made in any case and may remain.
  EXPECT_FALSE(app->files.Exists("video/00000000000.mp4"));
  EXPECT_TRUE(app->files.Exists("video"));
}

struct VersionCase {
  // Some cases share a message, such as "empty" and "not json", so the trace needs a name of its
  // own to tell them apart.
  const char* what;
  std::string reply;
  bool startError;
  std::string message;
};

TEST_F(StartUp, EveryVersionFailureEndsInExitMode) {
  std::string outdated = Replace(VersionReply(), "\"update\":0", "\"update\":2");
  // Codes -1 and 2 show the server's own text, and other unknown codes a general one. The outdated
  // case carries no error at all: its update value of 2 is what stops it. Code 1 is absent because
  // it is a notice that lets start-up continue.
  const VersionCase cases[] = {
      {"not started", "", true, "网络连接失败(id:1010A)，请检查网络再重新尝试"},
      {"empty", "  \r\n ", false, "网络连接失败(id:1010B)，请检查网络再重新尝试"},
      {"not json", "<html>502</html>", false, "网络连接失败(id:1010B)，请检查网络再重新尝试"},
      {"code 3", R"({"error":3})", false, "未知错误(id:1010x)，请重新尝试"},
      {"code -4", R"({"error":-4})", false, "未知错误(id:1010x)，请重新尝试"},
      {"maintenance", R"({"error":-3})", false,
       "服务器正在维护(id:10103)，请稍候再尝试，或者登录https://example.test/查看详细信息"},
      {"parameters", R"({"error":-2})", false, "参数传递错误(id:10102)，请检查网络再重新尝试"},
      {"refused -1", R"({"error":-1,"info":"此版本已停用"})", false, "此版本已停用"},
      {"refused 2", R"({"error":2,"info":"请升级"})", false, "请升级"},
      {"outdated", outdated, false, "你的版本已经过期，请退出之后下载新版本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    headless::FakeHttp::Reply r;
    r.body = c.reply;
    if (c.startError) r.startError = "refused";
    app->http.Route("version.php", r);
    Start();
    EXPECT_TRUE(app->Shown("pVer"));
    EXPECT_EQ(app->Text("tVerInfo"), c.message);
    EXPECT_EQ(app->Text("bVerQuit"), "退    出");
    EXPECT_EQ(login().verMode, 1);
    EXPECT_FALSE(app->Shown("pLogin"));
    // The lesson file must not be requested, as start-up ends at the failed check.
    EXPECT_EQ(Gets("g_lesson.dat"), 0);
  }
}

TEST_F(StartUp, WelcomeThatCannotStartEndsStartUp) {
  headless::FakeHttp::Reply r;
  r.startError = "bad address";
  // Queued first, so the welcome picture takes this reply. Unlike a failed intro video, which is
  // passed over, this failure ends start-up in exit mode.
  app->http.Route("welcome.png", r);
  RouteStartUp();
  Start();
  EXPECT_EQ(app->Text("tVerInfo"), "网络资源加载失败，请重试");
  EXPECT_EQ(login().verMode, 1);
  EXPECT_FALSE(app->Shown("pLogin"));
}

TEST_F(StartUp, NoticeFromTheServerLetsStartUpGoOn) {
  RouteStartUp(Replace(VersionReply(), R"("error":0,"info":"")", R"("error":1,"info":"新版本已发布")"));
  Start();
  EXPECT_EQ(app->Text("tVerInfo"), "新版本已发布");
  EXPECT_EQ(app->Text("bVerQuit"), "确    定");
  // The course data is already fetched while the notice is still open; closing the panel only
  // reveals the form.
  EXPECT_EQ(Gets("g_book.dat"), 1);
  ASSERT_TRUE(app->Click("bVerQuit"));
  app->Frame();
  EXPECT_FALSE(app->Shown("pVer"));
  EXPECT_TRUE(app->Shown("pLogin"));
}

TEST_F(StartUp, MessagePanelCaptions) {
  RouteStartUp();
  Start();
  // Only mode 1 gets the quit caption, while 0 and 2 share the other. Mode 2 has to be set last,
  // since the click below acts on the current mode.
  login().ShowVerInfo("a", 1);
  EXPECT_EQ(app->Text("bVerQuit"), "退    出");
  login().ShowVerInfo("b", 0);
  EXPECT_EQ(app->Text("bVerQuit"), "确    定");
  login().ShowVerInfo("c", 2);
  EXPECT_EQ(app->Text("bVerQuit"), "确    定");
  EXPECT_EQ(app->Text("tVerInfo"), "c");
  // A mode the button does not know leaves the panel as it is.
  ASSERT_TRUE(app->Click("bVerQuit"));
  app->Frame();
  EXPECT_TRUE(app->Shown("pVer"));
  EXPECT_FALSE(app->engine->QuitRequested());
}

// A request that reports a fixed download progress.
class ProgressRequest : public platform::HttpRequest {
 public:
  const std::string& StartError() const override { return none_; }
  // The request stays under way for good, so the status line goes on asking for its progress.
  bool IsDone() const override { return false; }
  bool Failed() const override { return false; }
  const std::string& ErrorText() const override { return none_; }
  long Status() const override { return 0; }
  // 0.375 is exact in binary, so the text 37.50% does not hang on rounding.
  double Progress() const override { return 0.375; }
  const std::string& Text() const override { return none_; }
  void Cancel() override {}

 private:
  std::string none_;
};

TEST_F(StartUp, StatusLineDotsAndPercentage) {
  RouteStartUp();
  Start();
  Login& l = login();
  auto* tMsg = app->Get<ui::Label>("tMsg");
  l.ShowMsg("正在加载");
  // Start-up has already moved these counters; from zero, the first dot falls exactly on step 30.
  l.tmpMilliSec = 0;
  l.tmpPointNum = 0;
  tMsg->SetText("");
  for (int step = 1; step <= 180; ++step) {
    l.FixedUpdate();
    if (step % 30 != 0) continue;
    // One more dot comes every 30 steps, up to five, and then it starts again: step 30 gives 1,
    // step 150 gives 5 and step 180 gives (6 - 1) % 5 + 1 = 1.
    int dots = (step / 30 - 1) % 5 + 1;
    EXPECT_EQ(tMsg->text(), "正在加载" + std::string(dots, '.')) << "step " << step;
  }
  // Between the moves the label keeps its text; ShowMsg alone never writes it.
  l.ShowMsg("下一条");
  EXPECT_EQ(tMsg->text(), "正在加载.");

  l.Downloading = true;
  l.downloadOperation = std::make_shared<ProgressRequest>();
  // Only the step counter is reset. The dot count stays at 1 from step 180, which is why the next
  // dot step shows two.
  l.tmpMilliSec = 0;
  l.FixedUpdate();
  EXPECT_EQ(tMsg->text(), "下一条 - 37.50%");
  // With the call above these make 30 steps, so the last of them is a dot step.
  for (int i = 0; i < 29; ++i) l.FixedUpdate();
  EXPECT_EQ(tMsg->text(), "下一条..");  // the dot step wins for that one step
  l.FixedUpdate();
  EXPECT_EQ(tMsg->text(), "下一条 - 37.50%");
  EXPECT_EQ(Login::ProgressText("m", 1.0), "m - 100.00%");
}

// In notice mode the back key brings the form, but not before start-up has the course data.
TEST_F(StartUp, BackKeyInNoticeModeWaitsForTheDataAndStartUpGoesOn) {
  headless::FakeHttp::Reply slow;
  slow.body = VersionReply();
  // The delay keeps the version check open while the back key is pressed.
  slow.delayFrames = 20;
  app->http.Route("version.php", slow);
  RouteStartUp();
  app->Load("Login");
  EXPECT_FALSE(app->Shown("pLogin"));
  app->Key(engine::Key::Escape);
  app->Frame();
  EXPECT_FALSE(app->Shown("pLogin"));
  app->Step(1.0);
  // The key has not broken off start-up: the book file is still fetched, and once only.
  EXPECT_EQ(Gets("g_book.dat"), 1);
  EXPECT_TRUE(app->Shown("pLogin"));
  EXPECT_FALSE(app->Shown("tMsg"));
  EXPECT_FALSE(app->engine->QuitRequested());
}

TEST_F(StartUp, BackKeyInExitModeQuits) {
  headless::FakeHttp::Reply r;
  r.startError = "refused";
  app->http.Route("version.php", r);
  // No other replies are queued, because nothing is requested after the version check has failed.
  Start();
  ASSERT_EQ(login().verMode, 1);
  app->Key(engine::Key::Escape);
  app->Frame();
  EXPECT_TRUE(app->engine->QuitRequested());
}

TEST_F(StartUp, PasswordToggleTwiceMasksAgain) {
  RouteStartUp();
  Start();
  auto* pwd = app->Get<ui::InputField>("iPwd");
  auto* icon = app->Get<ui::Image>("iPwdHideIcon");
  pwd->SetText("Secret123");
  EXPECT_EQ(pwd->contentType, ui::ContentType::Password);
  ASSERT_TRUE(app->Click("iPwdHide"));
  EXPECT_EQ(icon->sprite, "ui/eye");
  EXPECT_EQ(pwd->contentType, ui::ContentType::Standard);
  EXPECT_EQ(pwd->DisplayText(), "Secret123");
  // PwdHide follows the content type: 0 while the text can be read, 1 while it is masked.
  EXPECT_EQ(login().PwdHide, 0);
  ASSERT_TRUE(app->Click("iPwdHide"));
  EXPECT_EQ(icon->sprite, "ui/eye-off");
  EXPECT_EQ(pwd->contentType, ui::ContentType::Password);
  EXPECT_NE(pwd->DisplayText(), "Secret123");
  EXPECT_EQ(login().PwdHide, 1);
}

TEST_F(StartUp, ReturnSignsInOnlyWithBothFieldsAndTabMovesFocus) {
  RouteStartUp();
  Start();
  auto* name = app->Get<ui::InputField>("iName");
  auto* pwd = app->Get<ui::InputField>("iPwd");
  name->SetText("alice");
  // A password of blanks is treated like an empty one, so Return sends nothing and the form stays.
  for (const char* empty : {"", "   "}) {
    pwd->SetText(empty);
    app->Key(engine::Key::Return);
    app->Frame();
    EXPECT_TRUE(app->http.RequestsTo("userinfo.php").empty());
    EXPECT_TRUE(app->Shown("pLogin"));
  }

  // The Return presses have left the focus on the name; Tab then moves it to the password and from
  // there back again.
  ASSERT_TRUE(name->IsFocused());
  app->Key(engine::Key::Tab);
  app->Frame();
  EXPECT_TRUE(pwd->IsFocused());
  app->Key(engine::Key::Tab);
  app->Frame();
  EXPECT_TRUE(name->IsFocused());

  pwd->SetText("Secret123");
  // One frame is enough to send the check, and the test looks no further, so no sign-in reply is
  // needed.
  app->http.Route("userinfo.php", CheckReply());
  app->Key(engine::Key::Return);
  app->Frame();
  EXPECT_EQ(app->http.RequestsTo("userinfo.php").size(), 1u);
}

TEST_F(StartUp, FirstUsePromptIsAcceptedOnce) {
  // With the entry gone, the start counts as the first use and the prompt appears.
  app->prefs.Remove("first_use");
  RouteStartUp();
  Start();
  EXPECT_EQ(Global::FirstUse, 1);
  EXPECT_TRUE(app->Shown("pFirst"));
  EXPECT_TRUE(app->Shown("bFirstHide"));
  // The name field gets no focus while the prompt lies over the form.
  EXPECT_FALSE(app->Get<ui::InputField>("iName")->IsFocused());

  ASSERT_TRUE(app->Click("bFirstTerm"));
  EXPECT_TRUE(app->Shown("pTermTiny"));
  EXPECT_TRUE(app->Shown("bFirstHide"));
  ASSERT_TRUE(app->Click("bTermClose"));
  EXPECT_FALSE(app->Shown("pTermTiny"));
  ASSERT_TRUE(app->Click("bFirstPolicy"));
  EXPECT_TRUE(app->Shown("pPolicyTiny"));
  // The policy panel hides this button, whereas the terms panel above leaves it on show.
  EXPECT_FALSE(app->Shown("bFirstHide"));
  ASSERT_TRUE(app->Click("bPolicyClose"));

  ASSERT_TRUE(app->Click("bFirstOk"));
  EXPECT_FALSE(app->Shown("pFirst"));
  EXPECT_EQ(Global::FirstUse, 0);
  // The value is optional, so this proves that a 0 was really stored; a missing entry would not be
  // equal.
  EXPECT_EQ(app->prefs.GetInt("first_use"), std::optional<int>(0));

  Restart();
  RouteStartUp();
  Start();
  EXPECT_FALSE(app->Shown("pFirst"));
  EXPECT_EQ(Global::FirstUse, 0);
}

TEST_F(StartUp, FirstUseQuitEndsTheApp) {
  app->prefs.Remove("first_use");
  RouteStartUp();
  Start();
  ASSERT_TRUE(app->Click("bFirstQuit"));
  app->Frame();
  EXPECT_TRUE(app->engine->QuitRequested());
  // Quitting stores nothing, so the prompt is due again at the next start.
  EXPECT_FALSE(app->prefs.Has("first_use"));
}

TEST_F(StartUp, LightPulsesInFiftyOneStepsEachWay) {
  RouteStartUp();
  Start();
  auto* light = app->Find("iLight")->Get<LoginLightAnima>();
  ASSERT_NE(light, nullptr);
  engine::Color before = light->iLight->color;
  // The pulse is put at its lowest point and rising, wherever start-up had left it. The limit of
  // 200 ends the loops if the direction never turns.
  light->lightAlpha = 0;
  light->aUp = 1;
  int steps = 0;
  while (light->aUp == 1 && steps < 200) light->FixedUpdate(), ++steps;
  EXPECT_EQ(steps, 51);
  // The comparison is exact, so the value has to stop at 1 and must not overshoot.
  EXPECT_EQ(light->lightAlpha, 1.0f);
  steps = 0;
  while (light->aUp == 0 && steps < 200) light->FixedUpdate(), ++steps;
  EXPECT_EQ(steps, 51);
  EXPECT_EQ(light->iLight->color.a, 0.0f);
  // Only the alpha of the image may change; the colour itself stays as it was.
  EXPECT_EQ(light->iLight->color.r, before.r);
  EXPECT_EQ(light->iLight->color.g, before.g);
  EXPECT_EQ(light->iLight->color.b, before.b);
}

}  // namespace
}  // namespace logintest
