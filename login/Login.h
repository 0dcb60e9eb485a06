#pragma once
// The login scene's controller: version check, course data refresh, sign-in, registration,
// password recovery and the choice of a user name, with the status line, the message panel
// and the first-use prompt.
#include <cstdint>
#include <random>
#include <string>

#include "engine/Behaviour.h"
#include "core/DataFiles.h"
#include "platform/Http.h"
#include "ui/Widgets.h"

class Login : public engine::Behaviour {
 public:
  // --- widgets of the form, the status line and the message panel ---------------------
  ui::Label* tVer = nullptr;
  engine::Node* logViewer = nullptr;  // the "LogViewer" overlay, shown in debug mode only
  engine::Node* pLogin = nullptr;
  ui::Label* tMsg = nullptr;
  engine::Node* pVer = nullptr;
  ui::Label* tVerInfo = nullptr;
  ui::Button* bVerQuit = nullptr;
  ui::InputField* iName = nullptr;
  ui::InputField* iPwd = nullptr;
  ui::Button* iPwdHide = nullptr;
  ui::Label* tTip = nullptr;
  ui::Button* bLogin = nullptr;
  ui::AudioSource* aWelcome = nullptr;

  // --- first-use prompt and the two documents ----------------------------------------
  engine::Node* pFirst = nullptr;
  ui::Button* bFirstOk = nullptr;
  ui::Button* bFirstQuit = nullptr;
  ui::Button* bFirstTerm = nullptr;
  ui::Button* bFirstPolicy = nullptr;
  ui::Button* bFirstHide = nullptr;
  engine::Node* pTermTiny = nullptr;
  engine::Node* pPolicyTiny = nullptr;

  // --- registration ------------------------------------------------------------------
  ui::Button* bReg = nullptr;
  engine::Node* pReg = nullptr;
  ui::InputField* iRegPhone = nullptr;
  ui::InputField* iRegPwd = nullptr;
  ui::InputField* iRegVcode = nullptr;
  ui::Button* bRegSend = nullptr;
  ui::Button* bRegOk = nullptr;
  ui::Button* bRegCancel = nullptr;
  ui::Label* tRegInfo = nullptr;
  ui::Toggle* toTerm = nullptr;
  ui::Button* bTerm = nullptr;
  ui::Button* bTermPolicy = nullptr;
  ui::Button* bRegHide = nullptr;

  // --- password recovery -------------------------------------------------------------
  ui::Button* bForget = nullptr;
  engine::Node* pForget = nullptr;
  ui::InputField* iPhoneForget = nullptr;
  ui::InputField* iPwdForget = nullptr;
  ui::InputField* iVcodeForget = nullptr;
  ui::Button* bForgetSend = nullptr;
  ui::Button* bForgetOk = nullptr;
  ui::Button* bForgetCancel = nullptr;
  ui::Label* tForgetInfo = nullptr;

  // --- choose a user name ------------------------------------------------------------
  engine::Node* pUserName = nullptr;
  ui::InputField* iUserName = nullptr;
  ui::Button* bUserNameOk = nullptr;
  ui::Label* tUserNameInfo = nullptr;

  // --- state -------------------------------------------------------------------------
  std::string tmpMsg;
  int verMode = 0;
  bool TermReadOk = false, PolicyReadOk = false;
  bool Downloading = false;
  // Start-up has loaded the lesson and book files: only then is the form offered.
  bool StartUpReady = false;
  platform::HttpRequestPtr downloadOperation;
  std::int64_t QuestionTime = 0, PointTime = 0, QuestionPointTime = 0, BookTime = 0,
               LessonTime = 0;
  int NeedDown = 0, NeedDownBook = 0, NeedDownLesson = 0, NeedDownQuestion = 0,
      NeedDownPoint = 0, NeedDownQuestionPoint = 0;
  int PwdHide = 1;
  int tmpMilliSec = 0;
  int tmpPointNum = 0;
  std::string RegPhone, LastPhone;

  // The target file of the intro-video download, relative to the data folder.
  static std::string file;

  // --- lifecycle ---------------------------------------------------------------------
  void Bind(engine::Binder& b) override;
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;

  // --- display -----------------------------------------------------------------------
  void ShowMsg(const std::string& msg);
  void ShowButton();
  void ShowVerInfo(const std::string& info, int mode);

  // --- start-up ----------------------------------------------------------------------
  engine::Task CheckVersion();
  static bool CreatFile(const std::string& bytes);

  // --- form, keys and prompt ---------------------------------------------------------
  void OnLoginClick();
  void OnQuitClick();
  void OnPwdHide();
  void OnFirstOkClick();
  void OnFirstQuitClick();
  void AppQuit();

  // --- sign-in -----------------------------------------------------------------------
  engine::Task ConnectCheck();
  engine::Task ConnectLogin();

  // --- registration, recovery, user name ---------------------------------------------
  void OnRegClick();
  void OnRegSendClick();
  void OnRegOkClick();
  void OnRegCancelClick();
  void OnTermClick();
  void OnTermPolicyClick();
  void OnTermToggle(bool on);
  void OnForgetClick();
  void OnForgetSendClick();
  void OnForgetOkClick();
  void OnForgetCancelClick();
  void OnUserNameOkClick();
  engine::Task RegSend();
  engine::Task RegUser();
  engine::Task ForgetSendVcode();
  engine::Task ChangePwd();
  engine::Task UserName();
  engine::Task bRegVcodeCount();
  engine::Task bForgetRegCount();

  // The status line text that the animation writes (exposed for tests).
  static std::string ProgressText(const std::string& msg, double progress);

  // Task names.
  static constexpr const char* SIGN_IN_TASK = "SignIn";

 private:
  // The refresh-and-load of one data file; `ownFlag` is that file's NeedDown… field.
  engine::Task RefreshFile(const DataFiles::Kind kind, std::int64_t serverTime, int* ownFlag,
                           bool* ok);
  engine::Task SendCountdown(ui::Button* button);
  engine::Task IntroVideo();
  // Posts the runs this user studied earlier on this device whose save never reached the
  // server, oldest first, and reloads the records when any was saved; false in `recordsOk`
  // when that reload failed.
  engine::Task SaveKeptRuns(bool* recordsOk);
  bool ReadyForInput() const;
  std::mt19937 codeGen_;  // draws the verification codes
};
