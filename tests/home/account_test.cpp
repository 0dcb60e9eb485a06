// Account actions of the home scene: quitting, changing the password, the small panels, and
// the tree entry points and videos.
#include "HomeFixture.h"

using hometest::HomeTest;

namespace {

class AccountTest : public HomeTest {
 protected:
  // The base SetUp runs first because it builds the course and the user that these settings add
  // to.
  void SetUp() override {
    HomeTest::SetUp();
    Global::CurMenuId = 3;  // the setting tab holds the account actions
    Global::Server = "http://127.0.0.1:1/grammar/";
    Global::WebServer = "http://127.0.0.1:1/api/";
    Global::VoiceServer = "http://127.0.0.1:1/video/grammar/point/";
    Global::User::UserId = 42;
    Global::User::PassWord = "olddigest";
    // Part of the stored digest: the password-change test expects md5(md5(password) + salt).
    Global::User::DiscuzSalt = "s4lt";
  }
  void OpenPasswordPanel() {
    LoadMain();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(app.Click("bRetPwd"));
    ASSERT_TRUE(app.Shown("pRetPwd"));
  }
  void Submit(const std::string& oldPwd, const std::string& newPwd) {
    app.Type("iRetPwdOld", oldPwd);
    app.Type("iRetPwdNew", newPwd);
    ASSERT_TRUE(app.Click("bRetPwdOk"));
  }
};

}  // namespace

TEST(PasswordRule, Table) {
  // The accepted rows have 8 or more characters, with an upper-case letter, a lower-case letter
  // and a digit, and nothing else. Each refused row breaks that somewhere: "Abcde1f" has 7
  // characters, "Abcdefg1!" a symbol, "Abcdef 12" a space, "ABCDEFG1" no lower case.
  struct Case { const char* pwd; bool ok; } cases[] = {
      {"abcdefgh", false},  {"Abcdefg1!", false}, {"Abcde1f", false}, {"Abcdef12", true},
      {"ABCDEFG1", false},  {"abcdefg1", false},  {"Abcdefgh", false}, {"Ab1Ab1Ab1Ab1", true},
      {"Abcdef 12", false}, {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(Main::PasswordRuleOk(c.pwd), c.ok) << c.pwd;
}

TEST_F(AccountTest, QuitSavesSignsOutWithTheCurrentDigestAndEnds) {
  app.http.Route("userconfig.php", R"({"error":0})");
  app.http.Route("userinfo.php", R"({"error":0})");
  LoadMain();
  ASSERT_TRUE(app.Click("bQuit"));
  EXPECT_TRUE(app.Shown("pQuit"));
  // Answering no must only close the panel; the single request of each kind counted below shows
  // that it started nothing.
  app.Click("bQuitNo");
  EXPECT_FALSE(app.Shown("pQuit"));
  app.Click("bQuit");
  ASSERT_TRUE(app.Click("bQuitYes"));
  EXPECT_FALSE(app.Shown("pQuit"));
  EXPECT_TRUE(app.Shown("pWatting"));
  EXPECT_EQ(app.Text("tWatting"), "正在保存数据.....");
  // Time for the two exchanges, the save and then the sign-out, which are answered by the routes
  // above.
  app.Step(0.5);
  EXPECT_TRUE(app.engine->QuitRequested());
  auto config = app.http.RequestsTo("userconfig.php");
  auto logout = app.http.RequestsTo("userinfo.php");
  ASSERT_EQ(config.size(), 1u);
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].Field("act"), "logout");
  EXPECT_EQ(logout[0].Field("id"), "42");
  // The sign-out carries the stored digest as it stands, not a password typed by the learner.
  EXPECT_EQ(logout[0].Field("pwd"), "olddigest");
  // The save comes first.
  EXPECT_NE(app.http.Requests()[0].url.find("userconfig.php"), std::string::npos);
}

TEST_F(AccountTest, QuitWithTheNetworkOffStillEnds) {
  // With debug logging on, the check at the end covers the most talkative log: the digest must not
  // appear even when the sign-out fails.
  Global::DebugMode = 1;
  LoadMain();  // no routes: every transfer fails
  app.Click("bQuit");
  app.Click("bQuitYes");
  app.Step(0.5);
  EXPECT_TRUE(app.engine->QuitRequested());
  // A failed save does not skip the sign-out, which is still tried once.
  EXPECT_EQ(app.http.RequestsTo("userinfo.php").size(), 1u);
  EXPECT_TRUE(app.log.Contains("Logout error return null"));
  for (auto& line : app.log.Lines()) EXPECT_EQ(line.find("olddigest"), std::string::npos) << line;
}

TEST_F(AccountTest, QuitDoesNotWaitForeverOnASilentServer) {
  headless::FakeHttp::Reply silent;
  silent.body = "{}";
  // Far more frames than the test runs, so neither request is ever answered.
  silent.delayFrames = 1000000;
  app.http.Route("userconfig.php", silent);
  app.http.Route("userinfo.php", silent);
  LoadMain();
  app.Click("bQuit");
  app.Click("bQuitYes");
  // One second before the first request may time out, the app must still be waiting.
  app.Step(Main::QUIT_REQUEST_TIMEOUT - 1, 0.1);
  EXPECT_FALSE(app.engine->QuitRequested());
  // Together with the step above this makes three timeouts' worth of time, enough for the save and
  // the sign-out to run out one after the other.
  app.Step(Main::QUIT_REQUEST_TIMEOUT * 2 + 1, 0.1);
  EXPECT_TRUE(app.engine->QuitRequested());
  EXPECT_EQ(app.http.RequestsTo("userinfo.php").size(), 1u);
}

TEST_F(AccountTest, PasswordPanelOpensCleared) {
  OpenPasswordPanel();
  app.Type("iRetPwdOld", "x");
  // The refusal leaves a message and a typed old password behind, which gives the reopened panel
  // something to clear.
  app.Click("bRetPwdOk");  // empty new password: refused
  EXPECT_TRUE(app.Shown("tRetPwdInfo"));
  app.Click("bRetPwdCancel");
  EXPECT_FALSE(app.Shown("pRetPwd"));
  app.Click("bRetPwd");
  EXPECT_EQ(app.Text("iRetPwdOld"), "");
  EXPECT_EQ(app.Text("iRetPwdNew"), "");
  EXPECT_FALSE(app.Shown("tRetPwdInfo"));
  EXPECT_TRUE(app.Shown("bRetPwdOk"));
  EXPECT_TRUE(app.Shown("bRetPwdCancel"));
}

TEST_F(AccountTest, PasswordBreakingTheRuleSendsNothing) {
  OpenPasswordPanel();
  Submit("Old12345", "abcdefgh");
  EXPECT_EQ(app.Text("tRetPwdInfo"), Main::PASSWORD_RULE_MESSAGE);
  EXPECT_TRUE(app.Shown("tRetPwdInfo"));
  app.Step(0.2);
  // The rule is checked before anything is sent, so the request list stays empty even after time
  // has passed.
  EXPECT_TRUE(app.http.Requests().empty());
}

TEST_F(AccountTest, PasswordChangeRefusedShowsTheServersText) {
  app.http.Route("userreg.php", R"({"error":1,"info":"原密码错误"})");
  OpenPasswordPanel();
  Submit("Wrong123", "Abcdef12");
  // Read before any frame runs: the click itself shows the connecting text and hides both buttons,
  // so the learner can neither send twice nor close the panel while waiting.
  EXPECT_EQ(app.Text("tRetPwdInfo"), "正在连接......");
  EXPECT_FALSE(app.Shown("bRetPwdOk"));
  EXPECT_FALSE(app.Shown("bRetPwdCancel"));
  app.Step(0.2);
  EXPECT_EQ(app.Text("tRetPwdInfo"), "原密码错误");
  EXPECT_TRUE(app.Shown("bRetPwdOk"));
  EXPECT_TRUE(app.Shown("bRetPwdCancel"));
  EXPECT_TRUE(app.Shown("pRetPwd"));
  // A refusal must leave the old digest in place, since later requests such as the sign-out still
  // use it.
  EXPECT_EQ(Global::User::PassWord, "olddigest");
  auto sent = app.http.RequestsTo("userreg.php");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Field("act"), "reset");
  EXPECT_EQ(sent[0].Field("id"), "42");
  EXPECT_EQ(sent[0].Field("pwd_old"), "Wrong123");
  EXPECT_EQ(sent[0].Field("pwd_new"), "Abcdef12");
}

TEST_F(AccountTest, PasswordChangeNetworkErrorLetsTheLearnerRetry) {
  headless::FakeHttp::Reply empty;
  // The transfer succeeds but the body is blank, and that is treated like a network failure: the
  // panel stays open and the button returns.
  empty.body = "  ";
  app.http.Route("userreg.php", empty);
  OpenPasswordPanel();
  Submit("Old12345", "Abcdef12");
  app.Step(0.2);
  EXPECT_EQ(app.Text("tRetPwdInfo"), "网络错误，请重试");
  EXPECT_TRUE(app.Shown("bRetPwdOk"));
  EXPECT_TRUE(app.Shown("pRetPwd"));
}

TEST_F(AccountTest, PasswordChangedKeepsTheTypedTextAndTheNewDigest) {
  app.http.Route("userreg.php", R"({"error":0})");
  app.http.Route("userinfo.php", R"({"error":0})");
  app.http.Route("userconfig.php", R"({"error":0})");
  // Debug logging is on so that the loop over the log below also covers the extra output.
  Global::DebugMode = 1;
  OpenPasswordPanel();
  Submit("Old12345", "Abcdef12");
  app.Step(0.2);
  EXPECT_FALSE(app.Shown("pRetPwd"));
  EXPECT_EQ(app.http.RequestsTo("userreg.php").at(0).Field("pwd_new"), "Abcdef12");
  // The digest is rebuilt here independently: md5 of the password, the salt appended, then md5
  // again.
  const std::string digest = Global::Md5(Global::Md5("Abcdef12") + "s4lt");
  EXPECT_EQ(Global::User::PassWord, digest);
  // The two copies differ on purpose: the credential store keeps the text as typed, while PassWord
  // holds the digest used for requests.
  EXPECT_EQ(app.credentials.Get("user_pwd").value_or(""), "Abcdef12");
  for (auto& line : app.log.Lines()) {
    EXPECT_EQ(line.find("Abcdef12"), std::string::npos) << line;
    EXPECT_EQ(line.find("Old12345"), std::string::npos) << line;
  }
  // The sign-out of this run sends the new digest.
  app.Click("bQuit");
  app.Click("bQuitYes");
  app.Step(0.5);
  EXPECT_EQ(app.http.RequestsTo("userinfo.php").at(0).Field("pwd"), digest);
}

// A new password that starts or ends with a space is refused with its own message, never sent:
// sign-in uses a password exactly as typed, so trimming it anywhere would lock the learner out.
TEST_F(AccountTest, ANewPasswordWithOuterSpacesIsRefused) {
  OpenPasswordPanel();
  // A leading space, a trailing space and a leading full-width space (U+3000), which a check for
  // the ASCII space alone would miss.
  for (const char* pwd : {" Better2025", "Better2025 ", "\u3000Better2025"}) {
    // Emptied so that each round tests its own password with nothing left from the one before.
    app.Get<ui::InputField>("iRetPwdNew")->SetText("");
    Submit("Old12345", pwd);
    EXPECT_EQ(app.Text("tRetPwdInfo"), "密码的开头和结尾不能有空格") << pwd;
  }
  EXPECT_TRUE(app.http.RequestsTo("userreg.php").empty());
}

TEST_F(AccountTest, EyeTogglesMaskingAndBack) {
  Main& m = LoadMain();
  app.Click("bRetPwd");
  auto* field = app.Get<ui::InputField>("iRetPwdNew");
  // The icon is taken as the last image under the toggle, so adding another image after it in the
  // scene would break this lookup.
  auto* icon = app.Find("iPwdNewHide")->GetAllInHierarchy<ui::Image>().back();
  // State 1 means masked and 0 means readable; the field starts masked.
  EXPECT_EQ(m.PwdNewHideState(), 1);
  app.Type("iRetPwdNew", "Abc");
  app.Click("iPwdNewHide");
  EXPECT_EQ(m.PwdNewHideState(), 0);
  EXPECT_EQ(icon->sprite, "ui/eye");
  EXPECT_EQ(field->contentType, ui::ContentType::Standard);
  EXPECT_EQ(field->DisplayText(), "Abc");
  app.Click("iPwdNewHide");
  EXPECT_EQ(m.PwdNewHideState(), 1);
  EXPECT_EQ(icon->sprite, "ui/eye-off");
  EXPECT_EQ(field->contentType, ui::ContentType::Password);
  // Only checks that the text is not readable, without fixing which mask character is used.
  EXPECT_NE(field->DisplayText(), "Abc");
  EXPECT_EQ(m.PwdOldHideState(), 1);  // the other field is untouched
}

TEST_F(AccountTest, PanelsOpenAndClose) {
  LoadMain();
  struct Case { const char* open; const char* panel; const char* close; } cases[] = {
      {"bDelUser", "pDelUser", "bDelUserOk"}, {"bAbout", "pAbout", "bAboutOk"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(app.Click(c.open)) << c.open;
    EXPECT_TRUE(app.Shown(c.panel)) << c.panel;
    app.Click(c.close);
    EXPECT_FALSE(app.Shown(c.panel)) << c.panel;
  }
  // The intro button is tested on another tab, so CurMenuId is set first and the scene loaded
  // again to open there.
  Global::CurMenuId = 1;
  app.Load("Main");
  app.Click("bIntro");
  EXPECT_TRUE(app.Shown("pIntro"));
  app.Click("bIntroOk");
  EXPECT_FALSE(app.Shown("pIntro"));
}

TEST_F(AccountTest, PhoneButtonsDialTheServiceLine) {
  Global::ServerPhoneNumber = "4001234567";
  LoadMain();
  app.Click("bPhone");
  // The second call is made from inside the account-deletion panel, and both buttons must dial the
  // same number.
  app.Click("bDelUser");
  app.Click("bDelUserPhone");
  ASSERT_EQ(app.browser.opened.size(), 2u);
  EXPECT_EQ(app.browser.opened[0], "tel://4001234567");
  EXPECT_EQ(app.browser.opened[1], "tel://4001234567");
}

TEST_F(AccountTest, PolicyAcceptanceIsStoredOnce) {
  // With FirstUse already 0, accepting just closes the panel and stores nothing; the second half
  // sets it to 1 and expects the write.
  Global::FirstUse = 0;
  LoadMain();
  app.Click("bPolicy");
  EXPECT_TRUE(app.Shown("pPolicy"));
  // The OK button stays covered until the text has been read to its end.
  EXPECT_TRUE(app.Shown("bPolicyHide"));
  auto* view = app.Get<ui::ScrollView>("svPolicy");
  // The vertical position runs from 1 at the top to 0 at the end, so halfway is not enough to
  // uncover the button.
  view->SetNormalizedPosition({0, 0.5f});
  EXPECT_TRUE(app.Shown("bPolicyHide"));
  view->SetNormalizedPosition({0, 0});
  EXPECT_FALSE(app.Shown("bPolicyHide"));
  view->SetNormalizedPosition({0, 0.7f});  // back up: stays uncovered
  EXPECT_FALSE(app.Shown("bPolicyHide"));
  app.Click("bPolicyOk");
  EXPECT_FALSE(app.Shown("pPolicy"));
  EXPECT_FALSE(app.prefs.Has("first_use"));

  Global::FirstUse = 1;
  app.Click("bPolicy");
  EXPECT_TRUE(app.Shown("bPolicyHide"));  // covered again on every showing, at the top
  EXPECT_FLOAT_EQ(view->NormalizedPosition().y, 1);
  // Reach names what blocks a tap, which proves that the cover really stops the click and is not
  // merely visible.
  EXPECT_EQ(app.Reach("bPolicyOk"), "bPolicyOk is covered by bPolicyHide");
  app.DragTo("svPolicy", 1);
  EXPECT_FALSE(app.Shown("bPolicyHide"));
  ASSERT_TRUE(app.Click("bPolicyOk"));
  EXPECT_EQ(Global::FirstUse, 0);
  // The fallback of -1 separates a missing entry from a stored 0.
  EXPECT_EQ(app.prefs.GetInt("first_use").value_or(-1), 0);
}

TEST_F(AccountTest, TreeEntryPoints) {
  Global::CurMenuId = 2;
  LoadMain();
  app.Click("bTreeWord");
  app.Click("bTreeSen");
  ASSERT_EQ(app.browser.opened.size(), 2u);
  EXPECT_EQ(app.browser.opened[0], "grammar.html|Tavrin语法树");
  // The word and the sentence button lead to the same page.
  EXPECT_EQ(app.browser.opened[1], app.browser.opened[0]);
  app.Click("bTree3");
  ASSERT_FALSE(app.media.opened.empty());
  EXPECT_EQ(app.media.opened.back(), "abs:" + Global::VoiceServer + "20201030000.mp4");
  EXPECT_TRUE(app.Shown("pVideo"));
  app.Click("bVideoOk");
  EXPECT_FALSE(app.Shown("pVideo"));
  app.Click("bTree");
  // The scene switch shows only after a frame, so one has to run before the name is read.
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "KnowTree");
}

TEST_F(AccountTest, NavigationToTheOtherScenes) {
  struct Case { int tab; const char* button; const char* scene; } cases[] = {
      {3, "bSetting", "Setting"}, {4, "bUser", "User"},
  };
  for (auto& c : cases) {
    // The tab is chosen before loading because each button is reached from its own tab.
    Global::CurMenuId = c.tab;
    app.Load("Main");
    ASSERT_TRUE(app.Click(c.button)) << c.button;
    app.Frame();
    EXPECT_EQ(app.Scene().Name(), c.scene);
    app.Click("bBack");
    app.Frame();
    EXPECT_EQ(app.Scene().Name(), "Main");
    // Coming back must land on the tab the learner left, so the visited scene may not change
    // CurMenuId.
    EXPECT_EQ(Global::CurMenuId, c.tab);
  }
}
