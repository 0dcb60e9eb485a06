// Registration and password recovery panels: input rules, consent, the code send and its
// countdown, and the requests they make.
#include "tests/login/Fixture.h"

namespace logintest {
namespace {

bool IsVcodeLike(const std::string& s) {
  return s.size() == 6 && s.find_first_not_of("0123456789") == std::string::npos && s[0] != '0';
}

class Panels : public LoginFixture {
 protected:
  void SetUp() override {
    RouteStartUp();
    Start();
  }
  void Set(const std::string& field, const std::string& text) {
    app->Get<ui::InputField>(field)->SetText(text);
  }
  // Opens and closes the terms, then the policy.
  void ReadBothDocuments() {
    ASSERT_TRUE(app->Click("bTerm"));
    ASSERT_TRUE(app->Click("bTermClose"));
    ASSERT_TRUE(app->Click("bTermPolicy"));
    ASSERT_TRUE(app->Click("bPolicyClose"));
  }
  // A code sent to `phone` from the open registration; the reply after it registers.
  void SendCode(const std::string& phone) {
    app->http.Route("userreg.php", R"({"error":0,"send_ret":1})");
    app->http.Route("userreg.php", R"({"error":0})");
    Set("iRegPhone", phone);
    ASSERT_TRUE(app->Click("bRegSend"));
    app->Step(0.1);
  }
  void OpenRegistration() {
    ASSERT_TRUE(app->Click("bReg"));
    ReadBothDocuments();
    ASSERT_TRUE(app->Click("toTerm"));
  }
};

TEST_F(Panels, ConsentAndDocumentsGateTheRegistration) {
  ASSERT_TRUE(app->Click("bReg"));
  EXPECT_TRUE(app->Shown("pReg"));
  EXPECT_TRUE(app->Shown("bRegHide"));
  EXPECT_FALSE(app->Get<ui::Toggle>("toTerm")->IsOn());
  EXPECT_FALSE(app->Get<ui::Button>("bRegOk")->interactable);
  EXPECT_FALSE(app->Get<ui::Button>("bRegSend")->interactable);
  ASSERT_TRUE(app->Click("bTerm"));
  ASSERT_TRUE(app->Click("bTermClose"));
  EXPECT_TRUE(app->Shown("bRegHide"));
  ASSERT_TRUE(app->Click("bTermPolicy"));
  ASSERT_TRUE(app->Click("bPolicyClose"));
  EXPECT_FALSE(app->Shown("bRegHide"));
  app->Click("toTerm");
  EXPECT_TRUE(app->Get<ui::Button>("bRegOk")->interactable);
  EXPECT_TRUE(app->Get<ui::Button>("bRegSend")->interactable);
  ASSERT_TRUE(app->Click("bRegCancel"));
  EXPECT_FALSE(app->Shown("pReg"));
}

TEST_F(Panels, RegistrationInputRules) {
  OpenRegistration();
  for (const char* bad : {"1380000000", "1380000000a", " 138000000 "}) {
    Set("iRegPhone", bad);
    app->Click("bRegSend");
    EXPECT_EQ(app->Text("tRegInfo"), "请输入正确的手机号") << bad;
  }
  EXPECT_TRUE(app->http.RequestsTo("userreg.php").empty());

  // No code was confirmed for this number yet.
  Set("iRegPhone", "13800000009");
  Set("iRegVcode", "123456");
  Set("iRegPwd", "Secret123");
  app->Click("bRegOk");
  EXPECT_EQ(app->Text("tRegInfo"), "请输入正确的手机号");
}

TEST_F(Panels, CodeSendCountdownAndRegistration) {
  OpenRegistration();
  SendCode("13800000009");
  auto send = app->http.RequestsTo("userreg.php").at(0);
  EXPECT_EQ(send.Field("act"), "send");
  EXPECT_EQ(send.Field("username"), "13800000009");
  EXPECT_EQ(send.Field("mode"), "1");
  EXPECT_EQ(send.Field("from"), "android_reg_g");
  EXPECT_TRUE(IsVcodeLike(send.Field("vcode")));
  EXPECT_EQ(app->Text("tRegInfo"), "验证码发送成功");
  EXPECT_EQ(app->Text("bRegSend"), "60");
  EXPECT_FALSE(app->Get<ui::Button>("bRegSend")->interactable);

  // Reopening the panel keeps a running countdown locked.
  app->Click("bRegCancel");
  app->Click("bReg");
  EXPECT_FALSE(app->Get<ui::Button>("bRegSend")->interactable);
  EXPECT_EQ(app->Get<ui::InputField>("iRegPhone")->text(), "");

  app->Step(30.05);
  EXPECT_EQ(app->Text("bRegSend"), "30");
  app->Step(30.0);
  EXPECT_EQ(app->Text("bRegSend"), "0");
  app->Step(1.0);
  EXPECT_EQ(app->Text("bRegSend"), "发送验证码");
  // Reopened, the panel asks for the consent again before the button sends.
  EXPECT_FALSE(app->Get<ui::Button>("bRegSend")->interactable);

  // The confirmed number registers; a weak password does not.
  ReadBothDocuments();
  app->Click("toTerm");
  EXPECT_TRUE(app->Get<ui::Button>("bRegSend")->interactable);
  Set("iRegPhone", "13800000009");
  Set("iRegVcode", "12345");
  app->Click("bRegOk");
  EXPECT_EQ(app->Text("tRegInfo"), "请输入验证码");
  Set("iRegVcode", "654321");
  for (const char* weak : {"secret123", "SECRET123", "Secretabc", "Secr et12", "Secr12!", "Sec12ab"}) {
    Set("iRegPwd", weak);
    app->Click("bRegOk");
    EXPECT_EQ(app->Text("tRegInfo"), "密码最小8位，需同时包含大小写字母和数字，不能包含其他字符") << weak;
  }
  Set("iRegPwd", "Secret12");
  app->Click("bRegOk");
  app->Step(0.1);
  auto reg = app->http.RequestsTo("userreg.php").at(1);
  EXPECT_EQ(reg.Field("act"), "reg");
  EXPECT_EQ(reg.Field("pwd"), "Secret12");
  EXPECT_EQ(reg.Field("vcode"), "654321");
  EXPECT_EQ(reg.Field("from"), "soft_g");
  EXPECT_EQ(app->Text("tVerInfo"), "注册成功，请登录");
  EXPECT_FALSE(app->Shown("pReg"));
  EXPECT_FALSE(app->log.Contains("654321"));
}

TEST_F(Panels, RecoveryRulesAndSendFailure) {
  ASSERT_TRUE(app->Click("bForget"));
  EXPECT_TRUE(app->Shown("pForget"));
  for (const char* bad : {"abc", "ab-cd", "名字名字"}) {
    Set("iPhoneForget", bad);
    app->Click("bForgetSend");
    EXPECT_EQ(app->Text("tForgetInfo"), "请输入正确的用户名或手机号") << bad;
  }
  app->http.Route("userreg.php", R"({"error":0,"send_ret":0})");
  app->http.Route("userreg.php", R"({"error":0,"send_ret":1})");
  app->http.Route("userreg.php", R"({"error":0})");
  Set("iPhoneForget", "al_1");
  app->Click("bForgetSend");
  app->Step(0.1);
  EXPECT_EQ(app->Text("tForgetInfo"), "验证码发送失败(id:10801 - 0)，请重新尝试");
  EXPECT_EQ(app->http.RequestsTo("userreg.php").at(0).Field("from"), "android_forget_g");

  app->Click("bForgetSend");
  app->Step(0.1);
  EXPECT_EQ(app->Text("tForgetInfo"), "验证码发送成功");
  Set("iVcodeForget", "111222");
  Set("iPwdForget", "NewPass99");
  app->Click("bForgetOk");
  app->Step(0.1);
  auto reset = app->http.RequestsTo("userreg.php").at(2);
  EXPECT_EQ(reset.Field("act"), "forget_reset");
  EXPECT_EQ(reset.Field("username"), "al_1");
  EXPECT_EQ(app->Text("tVerInfo"), "密码修改成功");
  EXPECT_FALSE(app->Shown("pForget"));
}

// Registration and recovery refuse a password with a space at either end, as the password
// change does, rather than trimming it: sign-in hashes what is typed.
TEST_F(Panels, PasswordsWithOuterSpacesAreRefused) {
  OpenRegistration();
  app->http.Route("userreg.php", R"({"error":0,"send_ret":1})");
  Set("iRegPhone", "13800000009");
  ASSERT_TRUE(app->Click("bRegSend"));
  app->Step(0.1);
  Set("iRegVcode", "654321");
  for (const char* pwd : {" Newpass12", "Newpass12 "}) {
    Set("iRegPwd", pwd);
    ASSERT_TRUE(app->Click("bRegOk"));
    EXPECT_EQ(app->Text("tRegInfo"), "密码的开头和结尾不能有空格") << pwd;
  }
  ASSERT_TRUE(app->Click("bRegCancel"));
  ASSERT_TRUE(app->Click("bForget"));
  Set("iPhoneForget", "13800000009");
  ASSERT_TRUE(app->Click("bForgetSend"));
  app->Step(0.1);
  Set("iVcodeForget", "111222");
  Set("iPwdForget", " Newpass12");
  ASSERT_TRUE(app->Click("bForgetOk"));
  EXPECT_EQ(app->Text("tForgetInfo"), "密码的开头和结尾不能有空格");
  // Only the two code requests went out.
  std::vector<std::string> acts;
  for (auto& r : app->http.RequestsTo("userreg.php")) acts.push_back(r.Field("act"));
  EXPECT_EQ(acts, (std::vector<std::string>{"send", "forget"}));
}

// The send countdown holds the send button whatever the consent toggle does, so no second send
// can clear the number the code went to.
TEST_F(Panels, TheCountdownHoldsTheSendButtonThroughTheConsentToggle) {
  OpenRegistration();
  SendCode("13800000009");
  ASSERT_EQ(app->Text("tRegInfo"), "验证码发送成功");
  ASSERT_TRUE(app->Click("toTerm"));  // off
  EXPECT_FALSE(app->Get<ui::Button>("bRegOk")->interactable);
  ASSERT_TRUE(app->Click("toTerm"));  // on again
  EXPECT_TRUE(app->Get<ui::Button>("bRegOk")->interactable);
  EXPECT_FALSE(app->Get<ui::Button>("bRegSend")->interactable) << "the toggle freed the counting send button";
  EXPECT_EQ(app->Reach("bRegSend"), "bRegSend is inert");
  // The code sent to the first number still registers it.
  Set("iRegVcode", "654321");
  Set("iRegPwd", "Secret12");
  ASSERT_TRUE(app->Click("bRegOk"));
  app->Step(0.1);
  EXPECT_EQ(app->Text("tVerInfo"), "注册成功，请登录");
  // Once the countdown is over the toggle gates the button again; a countdown that ends with
  // the consent off leaves the button off.
  ASSERT_TRUE(app->Click("bVerQuit"));
  app->Step(61);
  ASSERT_TRUE(app->Click("bReg"));
  EXPECT_FALSE(app->Get<ui::Button>("bRegSend")->interactable);
  ReadBothDocuments();
  ASSERT_TRUE(app->Click("toTerm"));
  EXPECT_TRUE(app->Get<ui::Button>("bRegSend")->interactable);
  app->http.Clear();
  app->http.Route("userreg.php", R"({"error":0,"send_ret":1})");
  Set("iRegPhone", "13800000010");
  ASSERT_TRUE(app->Click("bRegSend"));
  app->Step(0.1);
  ASSERT_EQ(app->Text("bRegSend"), "60");
  ASSERT_TRUE(app->Click("toTerm"));  // off
  app->Step(61);
  EXPECT_EQ(app->Text("bRegSend"), "发送验证码");
  EXPECT_FALSE(app->Get<ui::Button>("bRegSend")->interactable);
}

// A second tap while a request of the panel is out starts nothing: the replies of two
// registrations would race, and the later one (the account exists already) would win.
TEST_F(Panels, OneRequestAtATime) {
  // Slow replies to the code and the confirmation; a second request would get the refusal.
  auto route = [&](const char* refusal) {
    app->http.Clear();
    headless::FakeHttp::Reply slow;
    slow.delayFrames = 20;
    for (const char* body : {R"({"error":0,"send_ret":1})", R"({"error":0})"}) {
      slow.body = body;
      app->http.Route("userreg.php", slow);
    }
    app->http.Route("userreg.php", refusal);
  };
  auto doubleTap = [&](const char* button) {
    ASSERT_TRUE(app->Click(button));
    app->Click(button);
    app->Step(0.5);
  };
  OpenRegistration();
  route(R"({"error":-3,"info":"该手机号已注册"})");
  Set("iRegPhone", "13800000009");
  doubleTap("bRegSend");
  EXPECT_EQ(app->http.RequestsTo("userreg.php").size(), 1u);
  EXPECT_EQ(app->Text("tRegInfo"), "验证码发送成功");
  Set("iRegVcode", "654321");
  Set("iRegPwd", "Secret12");
  doubleTap("bRegOk");
  EXPECT_EQ(app->http.RequestsTo("userreg.php").size(), 2u);
  EXPECT_EQ(app->Text("tVerInfo"), "注册成功，请登录");

  // The same for recovery: its code, then its confirmation.
  ASSERT_TRUE(app->Click("bVerQuit"));
  route(R"({"error":-3,"info":"验证码错误"})");
  ASSERT_TRUE(app->Click("bForget"));
  Set("iPhoneForget", "13800000009");
  doubleTap("bForgetSend");
  Set("iVcodeForget", "111222");
  Set("iPwdForget", "NewPass99");
  doubleTap("bForgetOk");
  EXPECT_EQ(app->http.RequestsTo("userreg.php").size(), 2u);
  EXPECT_EQ(app->Text("tVerInfo"), "密码修改成功");
}

}  // namespace
}  // namespace logintest
