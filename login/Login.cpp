/*
 * Runs the login scene as a chain of coroutine tasks. The version check supplies the server
 * addresses and data-file times, brings the lesson and book files up to date and only then opens
 * the form. A sign-in asks about the name, logs in with a salted hash, loads the question files
 * and the study record, re-sends runs kept from earlier and enters the main scene. Registration
 * and password recovery are panels with tasks of their own. The tasks share the status line, the
 * download state and a message panel whose mode decides between quitting and going on.
 */
#include "login/Login.h"

#include <cstdio>
#include <optional>
#include <random>
#include <regex>

#include "core/Global.h"
#include "core/JsonReader.h"
#include "core/Password.h"
#include "core/RunJournal.h"
#include "core/SignIn.h"
#include "engine/Engine.h"

// The path CreatFile writes to. IntroVideo sets it before its wait and CreatFile reads it
// afterwards, so it must not change in between.
std::string Login::file;

namespace {

const char* const kVideoDir = "video";
const char* const kIntroVideo = "video/00000000000.mp4";
const char* const kSendCaption = "发送验证码";
const char* const kNetFail = "网络连接失败，请检查网络再重新尝试";
const char* const kPwdRule = "密码最小8位，需同时包含大小写字母和数字，不能包含其他字符";

// regex_match wants the whole text to fit, so a valid number with a stray character before or
// after it is refused.
bool Matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}
bool IsMobile(const std::string& s) { return Matches(s, "^[0-9]{11}$"); }
// Looser than IsNewUserName, since existing names must pass: capitals, a leading digit and a
// length of four are accepted.
bool IsRecoveryName(const std::string& s) { return Matches(s, "^[a-zA-Z0-9_]{4,}$"); }
bool IsVcode(const std::string& s) { return Matches(s, "^[0-9]{6}$"); }
// Each lookahead demands one kind of character, and the last part limits the set and the length.
// Abcdef12 passes, abcdef12 lacks a capital and Abcdef1! fails on its sign.
bool IsPassword(const std::string& s) {
  return Matches(s, "^(?=.*[A-Z])(?=.*[a-z])(?=.*\\d)[A-Za-z\\d]{8,}$");
}
// One letter plus at least seven more characters: student1 passes, student is one short and
// 1student starts with a digit.
bool IsNewUserName(const std::string& s) { return Matches(s, "^[a-z][a-z0-9_]{7,}$"); }

std::string Trimmed(const ui::InputField* f) { return core::Trim(f->text()); }

void Show(engine::Node* n, bool on) { n->SetActive(on); }
// For a plain Node* overload resolution prefers the function above, so only widgets land here.
template <class W>
void Show(W* w, bool on) { w->node().SetActive(on); }

void SetLabel(ui::Label* label, const std::string& text, bool show = true) {
  label->SetText(text);
  if (show) label->node().SetActive(true);
}

// The caption may be missing, so each caller tests the result for null.
ui::Label* Caption(ui::Button* b) { return b->node().GetInHierarchy<ui::Label>(0); }

// The reply of a finished request, logged under `tag`; empty when the transfer failed, the
// body is blank or it is not a JSON object (none of which can be a server's answer).
std::optional<core::JsonValue> ReadReply(const platform::HttpRequestPtr& req,
                                         const std::string& tag) {
  // Logged before the checks, so that an unusable body can still be read in the log.
  Global::Log(tag + req->Text());
  if (req->Failed()) Global::Log("transfer failed: " + req->ErrorText());
  // Status() is not consulted here; an HTML error page is dropped by the parse below because it is
  // no JSON object.
  if (req->Failed() || core::Trim(req->Text()).empty()) return std::nullopt;
  core::JsonValue json = core::JsonValue::Parse(req->Text());
  if (!json.ok() || !json.IsObject()) return std::nullopt;
  return json;
}

// The server refuses sign-ins for a while after too many wrong passwords and says for how
// many seconds.
std::string TooManyTries(const core::JsonValue& reply) {
  int seconds = reply.Int("retry_after");
  // Rounds up to whole minutes, so that nobody is told to come back too early: 60 seconds give 119
  // / 60 = 1, 61 give 120 / 60 = 2.
  if (seconds > 0) return "尝试次数过多，请" + std::to_string((seconds + 59) / 60) + "分钟后再试";
  std::string info = reply.Text("info");
  return info.empty() ? "尝试次数过多，请稍后再试" : info;
}

// Starts the request without waiting for it. A request that could not start still comes back as an
// object, so callers look at StartError() first and co_await only when it is empty.
platform::HttpRequestPtr Post(const std::string& tag, const std::string& url,
                              const JSONStr& json) {
  Global::Log(Global::RequestLogLine(tag, url, json));
  auto req = Global::POST(url, json);
  if (!req->StartError().empty()) Global::Log(req->StartError());
  return req;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// lifecycle

void Login::Bind(engine::Binder& b) {
  BIND(b, tVer);
  b.Bind(logViewer, "LogViewer");
  BIND(b, pLogin);
  BIND(b, tMsg);
  BIND(b, pVer);
  BIND(b, tVerInfo);
  BIND(b, bVerQuit);
  BIND(b, iName);
  BIND(b, iPwd);
  BIND(b, iPwdHide);
  BIND(b, tTip);
  BIND(b, bLogin);
  BIND(b, aWelcome);
  BIND(b, pFirst);
  BIND(b, bFirstOk);
  BIND(b, bFirstQuit);
  BIND(b, bFirstTerm);
  BIND(b, bFirstPolicy);
  BIND(b, bFirstHide);
  BIND(b, pTermTiny);
  BIND(b, pPolicyTiny);
  BIND(b, bReg);
  BIND(b, pReg);
  BIND(b, iRegPhone);
  BIND(b, iRegPwd);
  BIND(b, iRegVcode);
  BIND(b, bRegSend);
  BIND(b, bRegOk);
  BIND(b, bRegCancel);
  BIND(b, tRegInfo);
  BIND(b, toTerm);
  BIND(b, bTerm);
  BIND(b, bTermPolicy);
  BIND(b, bRegHide);
  BIND(b, bForget);
  BIND(b, pForget);
  BIND(b, iPhoneForget);
  BIND(b, iPwdForget);
  BIND(b, iVcodeForget);
  BIND(b, bForgetSend);
  BIND(b, bForgetOk);
  BIND(b, bForgetCancel);
  BIND(b, tForgetInfo);
  BIND(b, pUserName);
  BIND(b, iUserName);
  BIND(b, bUserNameOk);
  BIND(b, tUserNameInfo);
}

void Login::Awake() {
  codeGen_.seed(std::random_device{}());
  tmpMsg.clear();
  // RegPhone and LastPhone hold the number or name for which the server last confirmed sending a
  // code; empty means none.
  RegPhone.clear();
  LastPhone.clear();
}

void Login::Start() {
  // The version label needs Init's set-up, whose Awake may run after ours (the controller
  // sits on the root, first in hierarchy order), so it is made here, before anything else.
  tVer->SetText("Version " + std::to_string(Global::MajorVer) + "." +
                std::to_string(Global::MinorVer) + "." + std::to_string(Global::RevisionVer) +
                (Global::DebugMode == 1 ? " 测试版" : ""));
  // ConnectLogin repeats this once the sign-in reply has been applied.
  logViewer->SetActive(Global::DebugMode == 1);

  bLogin->onClick.AddListener([this] { OnLoginClick(); });
  bVerQuit->onClick.AddListener([this] { OnQuitClick(); });
  iPwdHide->onClick.AddListener([this] { OnPwdHide(); });
  bReg->onClick.AddListener([this] { OnRegClick(); });
  bRegOk->onClick.AddListener([this] { OnRegOkClick(); });
  bRegCancel->onClick.AddListener([this] { OnRegCancelClick(); });
  bRegSend->onClick.AddListener([this] { OnRegSendClick(); });
  // Two buttons lead to each document, and they share a handler so that either one marks it as
  // read.
  bTerm->onClick.AddListener([this] { OnTermClick(); });
  bFirstTerm->onClick.AddListener([this] { OnTermClick(); });
  bTermPolicy->onClick.AddListener([this] { OnTermPolicyClick(); });
  bFirstPolicy->onClick.AddListener([this] { OnTermPolicyClick(); });
  bFirstOk->onClick.AddListener([this] { OnFirstOkClick(); });
  bFirstQuit->onClick.AddListener([this] { OnFirstQuitClick(); });
  toTerm->onValueChanged.AddListener([this](bool on) { OnTermToggle(on); });
  bForget->onClick.AddListener([this] { OnForgetClick(); });
  bForgetCancel->onClick.AddListener([this] { OnForgetCancelClick(); });
  bForgetOk->onClick.AddListener([this] { OnForgetOkClick(); });
  bForgetSend->onClick.AddListener([this] { OnForgetSendClick(); });
  bUserNameOk->onClick.AddListener([this] { OnUserNameOkClick(); });

  ShowMsg("正在连接网络");
  Global::Log("call CheckVersion()");
  StartTask("CheckVersion", CheckVersion());

  // The missing key alone marks a first use. OnFirstOkClick writes it, so quitting from the panel
  // brings the panel back at the next start.
  if (!Global::Services->prefs->Has("first_use")) Global::FirstUse = 1;
  if (Global::FirstUse == 1) {
    Global::PlatformLog("Global.FirstUse == 1");
    TermReadOk = false;
    PolicyReadOk = false;
    // Stays up until OnTermClick and OnTermPolicyClick have both run.
    Show(bFirstHide, true);
    Show(pFirst, true);
  } else {
    Global::PlatformLog("Global.FirstUse == 0");
  }
}

void Login::Update() {
  const engine::Input& input = engine().GetInput();
  // Escape does the same as the message panel's button, so its effect depends on the mode of the
  // last message.
  if (input.GetKeyDown(engine::Key::Escape)) {
    Global::Log("Press Esc");
    OnQuitClick();
  }
  // Both fields must be filled, so Return, unlike the login button, never raises the hint about a
  // missing entry.
  if (input.GetKeyDown(engine::Key::Return) && !Trimmed(iPwd).empty() &&
      !Trimmed(iName).empty() && ReadyForInput()) {
    OnLoginClick();
  }
  // Moves between the two fields; with neither focused it goes to the user name.
  if (input.GetKeyDown(engine::Key::Tab)) {
    if (iName->IsFocused()) {
      Global::PlatformLog("focus: password");
      iPwd->Focus();
    } else {
      Global::PlatformLog("focus: user name");
      iName->Focus();
    }
  }
}

void Login::FixedUpdate() {
  // Each tick adds TIME_SCALE. At 600 the status text gains a dot and the sum starts again; after
  // five dots the count falls back to 0, so the next text has one.
  tmpMilliSec += Global::TIME_SCALE;
  // RefreshFile raises Downloading before it assigns downloadOperation, and OnLoginClick resets
  // the pointer, hence the test of both.
  if (Downloading && downloadOperation)
    tMsg->SetText(ProgressText(tmpMsg, downloadOperation->Progress()));
  if (tmpMilliSec >= 600) {
    ++tmpPointNum;
    tMsg->SetText(tmpMsg + std::string(static_cast<std::size_t>(tmpPointNum), '.'));
    tmpMilliSec = 0;
  }
  if (tmpPointNum == 5) tmpPointNum = 0;
}

// progress is a fraction with 1 as the whole: 0.4567 is shown as 45.67%.
std::string Login::ProgressText(const std::string& msg, double progress) {
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.2f", progress * 100);
  return msg + " - " + percent + "%";
}

// Return submits only from the visible, uncovered form and never starts a second sign-in
// beside one that is still running.
bool Login::ReadyForInput() const {
  // A Return meant for one of these panels must not submit the form underneath.
  for (const engine::Node* cover : {pVer, pFirst, pReg, pForget, pUserName})
    if (cover->ActiveInHierarchy()) return false;
  // ConnectCheck awaits ConnectLogin, so this one task name covers the sign-in from the first
  // request to the scene change.
  return pLogin->ActiveInHierarchy() && !IsTaskRunning(SIGN_IN_TASK);
}

// ---------------------------------------------------------------------------------------
// display

void Login::ShowMsg(const std::string& msg) {
  // The form and the status line exclude each other; ShowButton swaps them back. Only tmpMsg is
  // set here: FixedUpdate writes it to the label with its dots or percentage.
  Show(pLogin, false);
  tmpMsg = msg;
  Show(tMsg, true);
}

void Login::ShowButton() {
  Show(pLogin, true);
  Show(tMsg, false);
}

// mode decides what OnQuitClick does next: 1 ends the app, 0 closes the panel and returns to the
// form. The form and the status line are left as they are, so start-up can go on behind an open
// message.
void Login::ShowVerInfo(const std::string& info, int mode) {
  tVerInfo->SetText(info);
  Show(pVer, true);
  verMode = mode;
  if (ui::Label* caption = Caption(bVerQuit)) {
    if (mode == 1) caption->SetText("退    出");
    else if (mode == 0) caption->SetText("确    定");
  }
}

// ---------------------------------------------------------------------------------------
// start-up

engine::Task Login::CheckVersion() {
  // Later steps need the addresses and file times from this reply, so it comes first. Each early
  // return on the way to the open form shows its message with mode 1, which leaves quitting as the
  // only way on.
  JSONStr json;
  json.Add("act", "check");
  json.Add("platform", Global::Platform);
  json.Add("major", Global::MajorVer);
  json.Add("minor", Global::MinorVer);
  json.Add("revision", Global::RevisionVer);
  json.Add("soft", Global::SoftName);
  auto req = Post("CheckVersion:", Global::WebServer + "version.php", json);
  if (!req->StartError().empty()) {
    ShowVerInfo("网络连接失败(id:1010A)，请检查网络再重新尝试", 1);
    co_return;
  }
  co_await req;
  auto reply = ReadReply(req, "version check return - ");
  if (!reply) {
    ShowVerInfo("网络连接失败(id:1010B)，请检查网络再重新尝试", 1);
    co_return;
  }
  // -3 is maintenance and -2 a parameter error; -1 and 2 end start-up with the server's own text,
  // 1 shows that text and goes on, and 0 goes on silently.
  int e = reply->Int("error");
  if (e < -3 || e > 2) {
    ShowVerInfo("未知错误(id:1010x)，请重新尝试", 1);
    co_return;
  }
  if (e == -3) {
    ShowVerInfo("服务器正在维护(id:10103)，请稍候再尝试，或者登录" + Global::ProductWebsite +
                    "查看详细信息",
                1);
    co_return;
  }
  if (e == -2) {
    ShowVerInfo("参数传递错误(id:10102)，请检查网络再重新尝试", 1);
    co_return;
  }
  if (e == -1 || e == 2) {
    ShowVerInfo(reply->Text("info"), 1);
    co_return;
  }
  // There is no return here: start-up continues behind the notice, and a later failure replaces it
  // with a message of mode 1.
  if (e == 1) ShowVerInfo(reply->Text("info"), 0);

  // Needed before the first RefreshFile, which builds its URLs from DataServer, and before a
  // sign-in, which posts to Server.
  Global::Server = reply->Text("server");
  Global::DataServer = reply->Text("data_server");
  Global::VoiceServer = reply->Text("voice_server");
  int update = reply->Int("update");
  std::string welcome = reply->Text("welcome");
  // Times of the server's data files, which RefreshFile compares with the saved copies. The
  // question, point and link times wait in their members until ConnectLogin needs them.
  QuestionTime = reply->Int("question_time");
  PointTime = reply->Int("point_time");
  QuestionPointTime = reply->Int("questionpoint_time");
  BookTime = reply->Int("book_time");
  LessonTime = reply->Int("lesson_time");

  if (update == 1 || update == 2) {
    ShowVerInfo("你的版本已经过期，请退出之后下载新版本", 1);
    co_return;
  }

  Global::Log("url welcome - " + welcome);
  auto image = Global::Services->http->Get(welcome);
  if (!image->StartError().empty()) {
    Global::Log("load png error!");
    ShowVerInfo("网络资源加载失败，请重试", 1);
    co_return;
  }
  co_await image;
  // A transfer that fails after starting is tolerated and leaves Global::Welcome as it was; only a
  // request that cannot start ends start-up.
  if (!image->Failed()) Global::Welcome.assign(image->Text().begin(), image->Text().end());

  // NeedDown applies to every file, each of the others to a single one.
  NeedDown = NeedDownBook = NeedDownLesson = NeedDownQuestion = NeedDownPoint =
      NeedDownQuestionPoint = 0;
  Global::Log("##Start Load Dictionary Data : " + DataFiles::TimeStamp());
  Global::Log(Global::Services->files->DataDir());
  bool ok = false;
  // Lessons go first because a missing lesson file sets NeedDown, which must be known before the
  // other files are looked at.
  co_await RefreshFile(DataFiles::Kind::Lesson, LessonTime, &NeedDownLesson, &ok);
  if (ok) co_await RefreshFile(DataFiles::Kind::Book, BookTime, &NeedDownBook, &ok);
  // Lowered on success and failure alike, or FixedUpdate would go on showing the percentage of a
  // finished request.
  Downloading = false;
  if (!ok) {
    ShowVerInfo("课程数据加载失败，请检查网络后重新启动", 1);
    co_return;
  }
  Global::Log("##End Load Dictionary Data 1: " + DataFiles::TimeStamp());

  // Filled in only when both halves are stored, so a remembered name does not appear without its
  // password.
  auto name = Global::Services->prefs->GetString("user_name");
  auto pwd = Global::Services->credentials->Get("user_pwd");
  if (name && pwd) {
    iName->SetText(*name);
    iPwd->SetText(*pwd);
  }
  aWelcome->Play();
  // From here on OnLoginClick accepts taps and OnQuitClick may bring up the form. It has to stay
  // after the loading of lessons and books.
  StartUpReady = true;
  ShowButton();
  // While the first-use panel is unanswered it covers the form, so the focus is left alone.
  if (Global::FirstUse == 0) {
    Global::PlatformLog("focus on the user name");
    iName->Focus();
  }

  // Comes last so that the user can already sign in while the video downloads. A failure is only
  // logged.
  co_await IntroVideo();
}

engine::Task Login::IntroVideo() {
  platform::Files& files = *Global::Services->files;
  if (!files.Exists(kVideoDir)) files.MakeDir(kVideoDir);
  if (files.Exists(kIntroVideo)) co_return;
  file = kIntroVideo;
  auto req = Global::Services->http->Get(Global::VoiceServer + "00000000000.mp4");
  if (!req->StartError().empty()) {
    Global::Log("intro video: " + req->StartError());
    co_return;
  }
  co_await req;
  // The store must only ever hold complete videos: it plays what it has and never refreshes.
  if (req->Failed() || req->Status() != 200 || req->Text().empty()) {
    Global::Log("intro video not stored: " +
                (req->Failed() ? req->ErrorText() : "status " + std::to_string(req->Status())));
    co_return;
  }
  CreatFile(req->Text());
}

bool Login::CreatFile(const std::string& bytes) { return Global::StoreFile(file, bytes); }

// Loads one data file and reports through *ok. A saved copy is used if it is current and decodes;
// otherwise the server's file is fetched, and if that fails an existing copy is tried after all.
// Both pointers are used across waits, so what they point to must outlive the task; the callers
// pass members and locals of the coroutine that awaits it.
engine::Task Login::RefreshFile(const DataFiles::Kind kind, std::int64_t serverTime,
                                int* ownFlag, bool* ok) {
  *ok = false;
  const DataFiles::FileInfo& info = DataFiles::Info(kind);
  platform::Files& files = *Global::Services->files;
  const bool exists = files.Exists(info.name);
  // NeedDown stays set after this call, so the files refreshed later, at sign-in too, are fetched
  // whatever their age.
  if (kind == DataFiles::Kind::Lesson && !exists) NeedDown = 1;
  if (exists && DataFiles::IsOlder(files, info.name, serverTime)) *ownFlag = 1;

  bool download = NeedDown == 1 || !exists || *ownFlag == 1;
  // Only a copy that is merely out of date gets the update message; a missing file or a forced
  // fetch gets the other one.
  std::string msg = (NeedDown == 1 || !exists) ? info.missingMessage : info.updateMessage;
  DataFiles::ParseResult parsed;
  if (!download) {
    if (auto text = files.Read(info.name)) parsed = DataFiles::ParseInto(kind, *text);
    // Catches both a copy that cannot be read and one that does not decode.
    if (!parsed.decoded) {
      // A damaged copy that looks current would otherwise never be replaced.
      Global::Warn(std::string(info.name) + ": the saved copy does not decode, downloading");
      download = true;
      msg = info.missingMessage;
    }
  }
  if (download) {
    ShowMsg(msg);
    Global::Log(std::string("download ") + info.name + " - " + msg);
    Downloading = true;
    const std::string url = Global::DataServer + info.name;
    downloadOperation = Global::Services->http->Get(url);
    // FixedUpdate reads the progress through the member; the local pointer keeps this request at
    // hand after the wait, whatever happens to the member.
    platform::HttpRequestPtr req = downloadOperation;
    // A request that could not start skips the wait and ends in the fallback below.
    if (req->StartError().empty()) co_await req;
    if (kind == DataFiles::Kind::Question) Global::Log("DownLoad :" + url);
    if (req->StartError().empty() && !req->Failed() && !req->Text().empty())
      parsed = DataFiles::ParseInto(kind, req->Text());
    if (parsed.decoded) {
      // Stored as received, so that the next start can put it through the same ParseInto.
      Global::StoreFile(info.name, req->Text());
    } else {
      // A failed, empty or damaged download never replaces the copy; fall back to it.
      Global::Warn(std::string(info.name) + ": download failed (" +
                   (req->StartError().empty() ? req->ErrorText() : req->StartError()) +
                   "), status " + std::to_string(req->Status()) + ", " +
                   std::to_string(req->Text().size()) + " bytes");
      // The copy may be the one already rejected as damaged; parsing it again then fails too, and
      // *ok stays false.
      if (exists) {
        if (auto text = files.Read(info.name)) parsed = DataFiles::ParseInto(kind, *text);
      }
      if (parsed.decoded) ShowMsg("数据更新失败，正在使用本机保存的数据");
    }
  }
  // Neither source gave usable data. *ok still holds the false set on entry, and the caller shows
  // the message.
  if (!parsed.decoded) co_return;
  if (parsed.skipped > 0)
    Global::Log(std::string(info.name) + ": " + std::to_string(parsed.skipped) +
                " lines skipped (missing or unreadable fields)");
  *ok = true;
}

// ---------------------------------------------------------------------------------------
// form, keys, prompt

void Login::OnLoginClick() {
  Global::PlatformLog("Login Click!");
  if (!StartUpReady) return;
  // Trimmed for the tests only. ConnectCheck reads the fields again and hashes the password as
  // typed, so outer spaces count there.
  const std::string name = Trimmed(iName), pwd = Trimmed(iPwd);
  if (name.empty()) {
    SetLabel(tTip, "请输入用户名");
  } else if (pwd.empty()) {
    SetLabel(tTip, "请输入密码");
  }
  if (name.empty() || pwd.empty()) return;
  Show(tTip, false);
  // A sign-in left waiting (the form was brought back with the back key) gives way.
  if (IsTaskRunning(SIGN_IN_TASK)) {
    // The stopped task no longer reaches its own reset of the download state, so it is done here;
    // otherwise the status line would show the progress of an abandoned request.
    StopTask(SIGN_IN_TASK);
    Downloading = false;
    downloadOperation.reset();
  }
  StartTask(SIGN_IN_TASK, ConnectCheck());
}

void Login::OnQuitClick() {
  // verMode keeps its value after the panel has closed, so Escape also acts with no message open:
  // after one of mode 0 it brings the form back, after one of mode 1 it quits.
  if (verMode == 1) {
    AppQuit();
  } else if (verMode == 0) {
    Show(pVer, false);
    // Until start-up has the course data the status line stays: a sign-in without it would
    // open a home screen with no books or lessons.
    if (!StartUpReady) return;
    ShowButton();
    iName->Focus();
  }
}

void Login::OnPwdHide() {
  ui::Image* icon = iPwdHide->node().GetInHierarchy<ui::Image>(0);
  // PwdHide describes what is on screen before the tap: at 1 the text is masked and is now
  // revealed, otherwise it is plain and is now masked.
  if (PwdHide == 1) {
    if (icon) icon->SetSprite("ui/eye");
    iPwd->contentType = ui::ContentType::Standard;
  } else {
    if (icon) icon->SetSprite("ui/eye-off");
    iPwd->contentType = ui::ContentType::Password;
  }
  // Follows the change of contentType so that the text already entered is redrawn in the new way.
  iPwd->ForceLabelUpdate();
  PwdHide = PwdHide == 1 ? 0 : 1;
}

void Login::OnFirstOkClick() {
  // Lowered in memory as well as in the stored settings, because CheckVersion may finish later and
  // reads it to decide on the focus.
  if (Global::FirstUse == 1) {
    Global::FirstUse = 0;
    Global::Services->prefs->SetInt("first_use", 0);
  }
  Show(pFirst, false);
}

void Login::OnFirstQuitClick() { AppQuit(); }

void Login::AppQuit() {
  Global::Log("======================Application Quit===================");
  Quit();
}

// ---------------------------------------------------------------------------------------
// sign-in

engine::Task Login::ConnectCheck() {
  // First half of the sign-in. It asks about the name alone, since the password hash needs data
  // from the reply.
  ShowMsg("正在检查用户状态");
  JSONStr json;
  json.Add("act", "check");
  json.Add("name", platform::UrlEscape(Trimmed(iName)));
  auto req = Post("ConnectCheck:", Global::Server + "userinfo.php", json);
  if (!req->StartError().empty()) {
    ShowVerInfo("网络连接失败(id:1020A)，请检查网络再重新尝试", 0);
    co_return;
  }
  co_await req;
  auto reply = ReadReply(req, "ConnectCheck return - ");
  if (!reply) {
    ShowVerInfo("网络连接失败(id:1020B)，请检查网络再重新尝试", 0);
    co_return;
  }
  int e = reply->Int("error");
  if (e != 0) {
    // Codes 1 and 2 leave only quitting; the others return to the form for another try.
    ShowVerInfo(reply->Text("info"), (e == 1 || e == 2) ? 1 : 0);
    co_return;
  }
  if (!SignIn::ApplyCheckReply(*reply)) {
    ShowVerInfo("用户在线(id:1020E)，请重新尝试", 0);
    co_return;
  }
  // The inner digest covers the password alone, the outer one that digest followed by the salt.
  // DiscuzSalt is read here, so the check reply has to be applied first. The result is what
  // ConnectLogin and UserName send as the password.
  Global::User::PassWord = Global::Md5(Global::Md5(iPwd->text()) + Global::User::DiscuzSalt);
  co_await ConnectLogin();
}

engine::Task Login::ConnectLogin() {
  using U = Global::User;
  // Second half of the sign-in: log in, then load questions, points, links and the study record,
  // then send the kept runs, and only then leave the scene. Failures use mode 0 so that the user
  // can try again, except for a login request that cannot start, which uses mode 1.
  ShowMsg("正在读取系统配置");
  platform::Device& device = *Global::Services->device;
  JSONStr json;
  json.Add("act", "login");
  json.Add("id", U::UserId);
  json.Add("pwd", U::PassWord);
  json.Add("major_ver", Global::MajorVer);
  json.Add("minor_ver", Global::MinorVer);
  json.Add("revision_ver", Global::RevisionVer);
  json.Add("client_type", Global::ClinetType);
  json.Add("device", device.PlatformName() + "-" + Global::Md5(device.UniqueId()));
  json.Add("device_ver", device.OsDescription());
  auto req = Post("User Login:", Global::Server + "userinfo.php", json);
  if (!req->StartError().empty()) {
    ShowVerInfo("网络连接失败(id:1030A)，请检查网络再重新尝试", 1);
    co_return;
  }
  co_await req;
  auto reply = ReadReply(req, "User Login return - ");
  if (!reply) {
    ShowVerInfo("网络连接失败(id:1030B)，请检查网络再重新尝试", 0);
    co_return;
  }
  // Only 0 gets past the switch. For -5 the waiting time comes from the reply itself.
  switch (reply->Int("error")) {
    case 0: break;
    case -1: ShowVerInfo("数据库连接失败(id:10301)，请检查网络再重新尝试", 0); co_return;
    case -2: ShowVerInfo("参数传递错误(id:10302)，请检查网络再重新尝试", 0); co_return;
    case -4: ShowVerInfo("密码错误(id:10304)，请重新尝试", 0); co_return;
    case -5: ShowVerInfo(TooManyTries(*reply), 0); co_return;
    default: ShowVerInfo("未知错误(id:1030X)，请重新尝试", 0); co_return;
  }
  SignIn::LoginApplied applied = SignIn::ApplyLoginReply(*reply);
  if (!applied.ok) {
    // Every day count depends on the server's clock; without it the sign-in cannot go on.
    Global::Log("sign-in reply not usable: " + applied.problem);
    ShowVerInfo("服务器时间读取失败，请重新尝试", 0);
    co_return;
  }
  logViewer->SetActive(Global::DebugMode == 1);

  ShowMsg("正在加载学习数据");
  platform::Files& files = *Global::Services->files;
  Global::Log(files.DataDir());
  // Logs the saved copy's time, or 0 if there is none, next to the server's: the pair that
  // RefreshFile is about to compare.
  Global::Log(std::to_string(
      DataFiles::CopyTime(files, DataFiles::Info(DataFiles::Kind::Question).name).value_or(0)));
  Global::Log("question_time : " + std::to_string(QuestionTime));
  // A second attempt in this process loads into emptied lists, never on top of the first.
  DataFiles::ClearSignInLists();
  // Each file loads only if the one before it did, and RefreshFile resets ok on entry, so after
  // the chain the flag speaks for all three.
  bool ok = false;
  co_await RefreshFile(DataFiles::Kind::Question, QuestionTime, &NeedDownQuestion, &ok);
  if (ok) {
    Global::Log("load question : " + std::to_string(Global::QuestionList.size()));
    co_await RefreshFile(DataFiles::Kind::Point, PointTime, &NeedDownPoint, &ok);
  }
  if (ok) co_await RefreshFile(DataFiles::Kind::Link, QuestionPointTime,
                               &NeedDownQuestionPoint, &ok);
  Downloading = false;
  if (!ok) {
    ShowVerInfo("课程数据加载失败，请检查网络再重新尝试", 0);
    co_return;
  }
  Global::Log("##End Load Dictionary Data 2: " + DataFiles::TimeStamp());

  auto load = Global::LoadRecordRequest("LoadAndQuit:");
  if (!load->StartError().empty()) {
    Global::Log(load->StartError());
    ShowVerInfo("学习记录加载失败，请检查网络再重新尝试", 0);
    co_return;
  }
  co_await load;
  Global::Log("LoadAndQuit Return:" + load->Text());
  // Failed() is tested first, so LoadBookRecord sees only the text of a completed transfer; -1 is
  // its sign of failure.
  if (load->Failed() || Global::LoadBookRecord(load->Text()) == -1) {
    ShowVerInfo("学习记录加载失败，请检查网络再重新尝试", 0);
    co_return;
  }
  // Name and password are remembered only after the server accepted them and the data loaded, so a
  // mistyped pair is not offered at the next start.
  Global::Services->prefs->SetString("user_name", iName->text());
  // The callback captures nothing of this object, so it can run after the scene has gone. A
  // failure does not hold up the sign-in.
  Global::Services->credentials->SetLater("user_pwd", iPwd->text(), [](const platform::FileWrite& w) {
    if (!w.Ok()) Global::PlatformLog("the password could not be remembered");
  });

  // Before the lesson list is built, so that it shows where those runs took the lessons.
  bool recordsOk = true;
  // The flag turns false only when the record cannot be reloaded after a late save. Runs that stay
  // unsent do not stop the sign-in.
  co_await SaveKeptRuns(&recordsOk);
  if (!recordsOk) {
    ShowVerInfo("学习记录加载失败，请检查网络再重新尝试", 0);
    co_return;
  }

  // A name equal to the phone number counts as not yet chosen. The main scene then waits until
  // UserName has succeeded.
  if (U::UserName == U::Phone) {
    Show(bUserNameOk, true);
    Show(pUserName, true);
  } else {
    LoadScene("Main");
  }
}

engine::Task Login::SaveKeptRuns(bool* recordsOk) {
  using U = Global::User;
  platform::Files* files = Global::Services->files;
  // Without a file store, or without kept runs, *recordsOk keeps the caller's value.
  if (!files) co_return;
  RunJournal journal(*files);
  // Asked for by server and user, because a run belongs to the account it was made with.
  const std::vector<StudyRun> runs = journal.Pending(Global::Server, U::UserId);
  if (runs.empty()) co_return;
  ShowMsg("正在保存之前的学习记录");
  int saved = 0, refused = 0;
  std::string refusedWhy;
  // Declared outside the loop because it also tells how many runs still wait. If the fourth of
  // five runs fails, the break leaves done at 3 and the notice counts 5 - 3 = 2.
  std::size_t done = 0;
  for (; done < runs.size(); ++done) {
    const StudyRun& run = runs[done];
    platform::HttpRequestPtr req = PostRunSave(run);
    // Only logged here; the verdict on the request is left to JudgeSaveAnswer.
    if (!req->StartError().empty()) Global::Log(req->StartError());
    co_await req;
    Global::Log("SaveLessonRecord return - " + req->Text());
    SaveAnswer answer = JudgeSaveAnswer(*req);
    const std::string what = "journal: run " + run.RunId + " of lesson " + std::to_string(run.LessonId);
    if (answer.outcome == SaveAnswer::Outcome::Failed) {
      // Later runs wait too: they may start from the state this one leads to.
      Global::PlatformLog(what + " waits for the next sign-in (" + answer.why + ")");
      break;
    }
    if (answer.outcome == SaveAnswer::Outcome::Saved) {
      // The text is captured by value because the callback may run after this pass of the loop has
      // ended.
      journal.RemoveLater(run, [what](const platform::FileWrite& w) {
        if (!w.Ok()) Global::PlatformLog(what + ": its entry stays (" + w.Error() + ")");
      });
      SignIn::ApplyStatTotal(answer.totals);
      ++saved;
      Global::PlatformLog(what + " saved late" + (answer.repeated ? " (applied before)" : "") +
                          (answer.keptBox ? ", its box kept" : ""));
    } else {
      // Unlike a failed run, a refused one does not hold up those after it; the loop goes on.
      journal.SetAside(run, answer.why);
      // The post-increment makes this true for the first refusal only: the notice gives that
      // reason while refused counts them all.
      if (refused++ == 0) refusedWhy = answer.why;
      Global::PlatformLog(what + " refused (" + answer.why + "), set aside");
    }
  }
  // Set before the return below, so that refused and waiting runs are reported even if none was
  // saved.
  U::LateSaveNotice = LateSaveNotice(saved, refused, refusedWhy, static_cast<int>(runs.size() - done));
  // With nothing saved, the record ConnectLogin has loaded still holds. Otherwise it is read again
  // to take in the runs just sent.
  if (saved == 0) co_return;

  auto load = Global::LoadRecordRequest("LoadAndQuit:");
  if (!load->StartError().empty()) {
    Global::Log(load->StartError());
    *recordsOk = false;
    co_return;
  }
  co_await load;
  Global::Log("LoadAndQuit Return:" + load->Text());
  // Only the flag is set; ConnectLogin shows the message and stops short of the scene change.
  if (load->Failed() || Global::LoadBookRecord(load->Text()) == -1) *recordsOk = false;
}

// ---------------------------------------------------------------------------------------
// documents and registration

void Login::OnTermClick() {
  Show(pTermTiny, true);
  // The covers go once both documents have been opened, in either order, so each handler sets its
  // own flag and then tests both. The covers of both panels are lifted together, as either panel
  // may be the open one.
  TermReadOk = true;
  if (TermReadOk && PolicyReadOk) {
    Show(bFirstHide, false);
    Show(bRegHide, false);
  }
}

void Login::OnTermPolicyClick() {
  Show(pPolicyTiny, true);
  PolicyReadOk = true;
  if (TermReadOk && PolicyReadOk) {
    Show(bFirstHide, false);
    Show(bRegHide, false);
  }
}

void Login::OnTermToggle(bool on) {
  // Registering needs the consent, and so does having a code sent.
  bRegOk->interactable = on;
  // A running send countdown keeps its button whatever the consent does: a second send would
  // forget the number the first code went to.
  bRegSend->interactable = on && !IsTaskRunning("bRegVcodeCount");
}

void Login::OnRegClick() {
  Show(bRegOk, true);
  Show(bRegCancel, true);
  Show(bRegSend, true);
  Show(tRegInfo, false);
  bRegSend->interactable = true;
  toTerm->SetIsOn(false);
  // The toggle may already be off and then reports nothing; the gate must hold either way.
  OnTermToggle(toTerm->IsOn());
  iRegPhone->SetText("");
  iRegPwd->SetText("");
  iRegVcode->SetText("");
  // Closing the panel does not stop a countdown. A caption other than the send text means one is
  // still running, and the button stays locked until SendCountdown puts the text back.
  if (ui::Label* c = Caption(bRegSend); c && core::Trim(c->text()) != kSendCaption)
    bRegSend->interactable = false;
  // Each opening starts unread, so both documents must be opened again before bRegHide goes.
  TermReadOk = false;
  PolicyReadOk = false;
  Show(bRegHide, true);
  Show(pReg, true);
}

// Each button of the panels runs one request at a time: a second tap while its reply is out
// does nothing, since two replies would race and the later one win.
void Login::OnRegSendClick() {
  if (IsTaskRunning("RegSend")) return;
  if (IsMobile(Trimmed(iRegPhone)))
    StartTask("RegSend", RegSend());
  else
    SetLabel(tRegInfo, "请输入正确的手机号");
}

engine::Task Login::RegSend() {
  Global::PlatformLog("######RegSend  click!");
  // Cleared before the attempt, so that after a failed one the number in the field no longer
  // matches in OnRegOkClick.
  RegPhone.clear();
  // Copied before the wait, since the field can be edited meanwhile and the number to remember is
  // the one that was sent.
  const std::string phone = Trimmed(iRegPhone);
  JSONStr json;
  json.Add("act", "send");
  json.Add("username", platform::UrlEscape(phone));
  json.Add("vcode", std::uniform_int_distribution<int>(100000, 999999)(codeGen_));
  json.Add("phone", platform::UrlEscape(phone));
  json.Add("mode", "1");
  json.Add("from", Global::Platform + "_reg_g");
  auto req = Post("RegSend send:", Global::WebServer + "userreg.php", json);
  if (!req->StartError().empty()) {
    SetLabel(tRegInfo, kNetFail);
    co_return;
  }
  co_await req;
  auto reply = ReadReply(req, "RegVcode send return - ");
  if (!reply) {
    SetLabel(tRegInfo, kNetFail);
  } else if (reply->Int("error") != 0) {
    SetLabel(tRegInfo, reply->Text("info"));
  } else if (reply->Int("send_ret") == 1) {
    // Set only when the server confirms the sending, which ties the registration to the number
    // that got the code.
    RegPhone = phone;
    bRegSend->interactable = false;
    StartTask("bRegVcodeCount", bRegVcodeCount());
    SetLabel(tRegInfo, "验证码发送成功");
  } else {
    SetLabel(tRegInfo, "验证码发送失败，请重新尝试");
  }
}

engine::Task Login::SendCountdown(ui::Button* button) {
  ui::Label* caption = Caption(button);
  int counter = 60;
  if (caption) caption->SetText(std::to_string(counter));
  // Zero stays on show for a second too: waits 1 to 60 show 59 down to 0, and the 61st takes the
  // counter to -1 and ends the loop.
  while (true) {
    co_await engine::Wait(1.0f);
    --counter;
    if (counter < 0) break;
    if (caption) caption->SetText(std::to_string(counter));
  }
  // This caption is also how OnRegClick and OnForgetClick see that no countdown is running.
  if (caption) caption->SetText(kSendCaption);
  // The registration's send button also needs the consent.
  button->interactable = button != bRegSend || toTerm->IsOn();
}

// The two countdowns are separate tasks, so they can run side by side and OnTermToggle can ask for
// the registration's alone.
engine::Task Login::bRegVcodeCount() { return SendCountdown(bRegSend); }
engine::Task Login::bForgetRegCount() { return SendCountdown(bForgetSend); }

void Login::OnRegOkClick() {
  if (IsTaskRunning("RegUser")) return;
  // The checks run in order, and the first to fail gives the message. A number edited after its
  // code was sent is refused here.
  if (RegPhone != Trimmed(iRegPhone)) {
    SetLabel(tRegInfo, "请输入正确的手机号");
  } else if (!IsVcode(Trimmed(iRegVcode))) {
    SetLabel(tRegInfo, "请输入验证码");
  } else if (core::HasOuterSpace(iRegPwd->text())) {
    // IsPassword would refuse the space as well, but only with the general rule; this message
    // names the cause.
    SetLabel(tRegInfo, core::kPasswordOuterSpaceMessage);
  } else if (!IsPassword(iRegPwd->text())) {
    SetLabel(tRegInfo, kPwdRule);
  } else {
    StartTask("RegUser", RegUser());
  }
}

engine::Task Login::RegUser() {
  const std::string phone = Trimmed(iRegPhone);
  JSONStr json;
  json.Add("act", "reg");
  json.Add("username", platform::UrlEscape(phone));
  json.Add("pwd", iRegPwd->text());
  json.Add("phone", phone);
  json.Add("vcode", Trimmed(iRegVcode));
  json.Add("from", "soft_g");
  auto req = Post("RegUser reg:", Global::WebServer + "userreg.php", json);
  if (!req->StartError().empty()) {
    SetLabel(tRegInfo, kNetFail);
    co_return;
  }
  co_await req;
  auto reply = ReadReply(req, "RegUser reg return - ");
  if (!reply) {
    SetLabel(tRegInfo, kNetFail);
    co_return;
  }
  // Success and refusal both close the panel and show a message of mode 0, which leads back to the
  // login form. The network failures above leave the panel open with its entries for another try.
  if (reply->Int("error") == 0)
    ShowVerInfo("注册成功，请登录", 0);
  else
    ShowVerInfo("注册失败，错误原因" + reply->Text("info"), 0);
  Show(pReg, false);
}

// Only hides the panel; a request or countdown that is running goes on.
void Login::OnRegCancelClick() { Show(pReg, false); }

// ---------------------------------------------------------------------------------------
// password recovery

void Login::OnForgetClick() {
  // ChangePwd hides the confirm and cancel buttons and leaves them hidden once a reply has closed
  // the panel, so each opening shows them again.
  Show(bForgetOk, true);
  Show(bForgetCancel, true);
  Show(bForgetSend, true);
  Show(tForgetInfo, false);
  bForgetSend->interactable = true;
  iPhoneForget->SetText("");
  iPwdForget->SetText("");
  iVcodeForget->SetText("");
  // A countdown left over from an earlier opening keeps the button locked, as in OnRegClick.
  if (ui::Label* c = Caption(bForgetSend); c && core::Trim(c->text()) != kSendCaption)
    bForgetSend->interactable = false;
  Show(pForget, true);
}

void Login::OnForgetSendClick() {
  if (IsTaskRunning("ForgetSendVcode")) return;
  const std::string name = Trimmed(iPhoneForget);
  if (IsMobile(name) || IsRecoveryName(name))
    StartTask("ForgetSendVcode", ForgetSendVcode());
  else
    SetLabel(tForgetInfo, "请输入正确的用户名或手机号");
}

engine::Task Login::ForgetSendVcode() {
  Global::PlatformLog("######ForgetSendVcode  click!");
  // As in RegSend, nothing counts as sent until the server confirms it.
  LastPhone.clear();
  const std::string name = Trimmed(iPhoneForget);
  JSONStr json;
  json.Add("act", "forget");
  json.Add("username", platform::UrlEscape(name));
  json.Add("vcode", std::uniform_int_distribution<int>(100000, 999999)(codeGen_));
  json.Add("from", Global::Platform + "_forget_g");
  auto req = Post("SendVcode vcode:", Global::WebServer + "userreg.php", json);
  if (!req->StartError().empty()) {
    SetLabel(tForgetInfo, kNetFail);
    co_return;
  }
  co_await req;
  auto reply = ReadReply(req, "SendVcode vcode return - ");
  if (!reply) {
    SetLabel(tForgetInfo, kNetFail);
  } else if (reply->Int("error") != 0) {
    SetLabel(tForgetInfo, reply->Text("info"));
  } else if (int sent = reply->Int("send_ret"); sent == 1) {
    bForgetSend->interactable = false;
    // ChangePwd sends this stored name, not the field's text, so the reset concerns the account
    // for which the code was requested.
    LastPhone = name;
    StartTask("bForgetRegCount", bForgetRegCount());
    SetLabel(tForgetInfo, "验证码发送成功");
  } else {
    SetLabel(tForgetInfo, "验证码发送失败(id:10801 - " + std::to_string(sent) + ")，请重新尝试");
  }
}

void Login::OnForgetOkClick() {
  if (IsTaskRunning("ChangePwd")) return;
  if (LastPhone != Trimmed(iPhoneForget)) {
    SetLabel(tForgetInfo, "请输入正确的用户名或手机号");
  } else if (!IsVcode(Trimmed(iVcodeForget))) {
    SetLabel(tForgetInfo, "请输入验证码");
  } else if (core::HasOuterSpace(iPwdForget->text())) {
    SetLabel(tForgetInfo, core::kPasswordOuterSpaceMessage);
  } else if (!IsPassword(iPwdForget->text())) {
    SetLabel(tForgetInfo, kPwdRule);
  } else {
    StartTask("ChangePwd", ChangePwd());
  }
}

engine::Task Login::ChangePwd() {
  SetLabel(tForgetInfo, "正在连接....");
  // Without these buttons the panel can be neither confirmed again nor cancelled while the request
  // runs.
  Show(bForgetCancel, false);
  Show(bForgetOk, false);
  JSONStr json;
  json.Add("act", "forget_reset");
  json.Add("username", platform::UrlEscape(LastPhone));
  json.Add("pwd", iPwdForget->text());
  json.Add("vcode", Trimmed(iVcodeForget));
  auto req = Post("RestPwd forget_reset:", Global::WebServer + "userreg.php", json);
  if (req->StartError().empty()) {
    co_await req;
    // A readable reply closes the panel whether the change was accepted or refused. A request that
    // did not start and an unusable reply fall through to the end, which brings the buttons back
    // and keeps the entries.
    if (auto reply = ReadReply(req, "RestPwd forget_reset return - ")) {
      if (reply->Int("error") == 0)
        ShowVerInfo("密码修改成功", 0);
      else
        ShowVerInfo(reply->Text("info"), 0);
      Show(pForget, false);
      co_return;
    }
  }
  SetLabel(tForgetInfo, kNetFail);
  Show(bForgetCancel, true);
  Show(bForgetOk, true);
}

void Login::OnForgetCancelClick() { Show(pForget, false); }

// ---------------------------------------------------------------------------------------
// choose a user name

void Login::OnUserNameOkClick() {
  if (IsNewUserName(Trimmed(iUserName)))
    StartTask("UserName", UserName());
  else
    SetLabel(tUserNameInfo, "新用户名最小8位，以小写字母开头，只能包含小写字母、数字和下划线");
}

engine::Task Login::UserName() {
  SetLabel(tUserNameInfo, "正在连接....");
  // Hiding the button prevents a second request, in place of the running-task test the other
  // panels use.
  Show(bUserNameOk, false);
  // Copied before the wait, so that the name kept on success is the one the server accepted.
  const std::string name = Trimmed(iUserName);
  JSONStr json;
  json.Add("act", "change_name");
  json.Add("id", Global::User::UserId);
  json.Add("pwd", Global::User::PassWord);
  json.Add("username", name);
  auto req = Post("ConnectCheck:", Global::WebServer + "userreg.php", json);
  // Stands for a request that did not start or a reply that cannot be used; a refusal replaces it
  // with the server's reason, so all failures share the exit below.
  std::string info = "网络出错，请重试";
  if (req->StartError().empty()) {
    co_await req;
    if (auto reply = ReadReply(req, "ConnectCheck return - ")) {
      if (reply->Int("error") == 0) {
        // Updated before the scene change, so that the main scene already finds the new name.
        Global::User::UserName = name;
        LoadScene("Main");
        co_return;
      }
      info = reply->Text("info");
    }
  }
  SetLabel(tUserNameInfo, info);
  Show(bUserNameOk, true);
}
