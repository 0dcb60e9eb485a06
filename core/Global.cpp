/*
 * Holds the storage and start values of the process-wide state, with the helpers that search it
 * and reach the platform. The lookups scan their lists from the front and return the first match.
 * Requests go through POST, which gives callers a request object even when nothing could be sent.
 * Log lines meet in WriteLog, and the service calls test Services first, so this code can run
 * before the services are set.
 */
#include "core/Global.h"

#include "core/Defaults.h"
#include "core/common/Codec.h"
#include "core/common/VideoCatalogue.h"

// --- configuration and state ------------------------------------------------------------
int Global::MajorVer = 0, Global::MinorVer = 0, Global::RevisionVer = 0;
std::string Global::SoftName = "grammar";
std::string Global::SoftFullName = "Quorlix语法版";
// The four base addresses, the website and the service number are settings; the defaults
// point at a reference server on this machine until the settings replace them.
std::string Global::ServerPhoneNumber = GlobalDefaults::ServerPhoneNumber;
std::string Global::ProductWebsite = GlobalDefaults::ProductWebsite;
int Global::DebugMode = 0;
std::vector<std::uint8_t> Global::Welcome;
std::string Global::WebServer = GlobalDefaults::WebServer;
std::string Global::DataServer = GlobalDefaults::DataServer;
std::string Global::Server = GlobalDefaults::Server;
std::string Global::VoiceServer = GlobalDefaults::VoiceServer;
std::string Global::Platform = Global::PLATFORM_ANDROID;
int Global::ClinetType = 0;
// A default DateTime is 0001-01-01 00:00:00, so until it is set it is not later than any parsed
// time.
core::DateTime Global::QuorlixNow;
core::DateTime Global::LoginTime;
int Global::FirstUse = 0;
int Global::IsFirstLogin = 0;
int Global::CurMenuId = 0;
// The components run from 0 to 1; 0.78431374 is 200 / 255.
const engine::Color Global::YellowColor{1.0f, 0.78431374f, 0.2f, 1.0f};
const engine::Color Global::GreenColor{0.32156864f, 0.81960785f, 0.7137255f, 1.0f};
const engine::Color Global::BlueColor{0.25490198f, 0.7490196f, 1.0f, 1.0f};
const engine::Color Global::PurpleColor{0.7921569f, 0.4509804f, 1.0f, 1.0f};
const engine::Color Global::GrayColor{0.92156863f, 0.94509804f, 1.0f, 1.0f};
// Filled during static initialisation, when the order between source files is not fixed, so the
// catalogue must not depend on another file's start-up values.
std::vector<std::string> Global::VideoList = common::VideoCatalogue();
bool Global::ServerPractice = false;
RecordList<BookInfo> Global::BookList;
RecordList<LessonInfo> Global::LessonList;
RecordList<QuestionInfo> Global::QuestionList;
RecordList<KnowledgeInfo> Global::KnowledgeList;
// Null until it is set at start-up, which is why the functions below test it before use.
platform::Services* Global::Services = nullptr;

// --- the signed-in learner --------------------------------------------------------------
int Global::User::UserId = 0;
std::string Global::User::PassWord;
std::string Global::User::DiscuzSalt;
std::string Global::User::Phone;
core::DateTime Global::User::ActiveTime;
std::string Global::User::UserName, Global::User::NickName;
int Global::User::AvatarStatus = 0, Global::User::Sex = 0;
core::DateTime Global::User::Birthday;
std::string Global::User::Company, Global::User::Intro;
int Global::User::SchoolId = 0;
std::string Global::User::SchoolName;
int Global::User::ClassId = 0, Global::User::TeacherId = 0;
std::string Global::User::TeacherName;
int Global::User::UserGroup = 0;
core::DateTime Global::User::FirstLogin;
int Global::User::LogLevel = 4;
int Global::User::ContinuousLoginDays = 0, Global::User::LoginPoint = 0;
bool Global::User::BuySomething = false;
std::vector<int> Global::User::BookPermissionList;
// Only the free category starts enabled.
int Global::User::EnablePrimary = 0, Global::User::EnableJunior = 0, Global::User::EnableSenior = 0,
    Global::User::EnableCet4 = 0, Global::User::EnableCet6 = 0, Global::User::EnablePost = 0,
    Global::User::EnableIelts = 0, Global::User::EnableToefl = 0, Global::User::EnableFree = 1;
// The list owns its entries through unique_ptr, so a pointer from GetBookPer survives growth of
// the list but not removal of its entry.
std::vector<std::unique_ptr<BookPer>> Global::User::BookPerList;
// Book 30001 and lesson 1 stand as the current choice until other code replaces them.
int Global::User::CurrentBookId = Global::INIT_BOOK_ID, Global::User::CurrentLessonId = 1;
int Global::User::EnableSound = 0;
int Global::User::AllLesson = 0, Global::User::AllQuestion = 0, Global::User::CompleteLesson = 0,
    Global::User::CompleteQuestion = 0;
int Global::User::StudySecTotal = 0, Global::User::ValidSecTotal = 0,
    Global::User::ClickTimesTotal = 0, Global::User::RightClickTotal = 0,
    Global::User::WrongClickTotal = 0, Global::User::OuttimeTimesTotal = 0;
int Global::User::ValidSecToday = 0, Global::User::ClickTimesToday = 0,
    Global::User::RightClickToday = 0, Global::User::WrongClickToday = 0,
    Global::User::OuttimeTimesToday = 0;
std::vector<TinyQuestionInfo> Global::User::PracticeList;
std::vector<int> Global::User::PracticeQuestions;
std::string Global::User::LateSaveNotice;

// --- lookups ----------------------------------------------------------------------------
BookPer* Global::User::GetBookPer(int BookId) {
  for (auto& p : BookPerList)
    if (p->BookId == BookId) return p.get();
  return nullptr;
}

// The result points into BookList, which keeps ownership; callers must handle nullptr for an
// unknown id.
BookInfo* Global::GetBookById(int bookId) {
  for (auto& b : BookList)
    if (b.BookId == bookId) return &b;
  return nullptr;
}

// The pointer must not be kept across DataFiles::ClearSignInLists, which empties this list. Each
// call is a linear scan, so repeated lookups in a loop add up.
QuestionInfo* Global::GetQuestion(int QuestionId) {
  for (auto& q : QuestionList)
    if (q.QuestionId == QuestionId) return &q;
  return nullptr;
}

// Both ids must match. The result is a copy, and an absent point looks the same as one with empty
// content.
std::string Global::GetPointContent(int subId, int classId) {
  for (auto& k : KnowledgeList)
    if (k.SubId == subId && k.ClassId == classId) return k.Content;
  return "";
}

// Looks only at the permitted ids; the expiry of a book is not considered here.
bool Global::UserPermission(int bookId) {
  for (int id : User::BookPermissionList)
    if (id == bookId) return true;
  return false;
}

// --- requests and logging ---------------------------------------------------------------
namespace {

// Stands in for a transfer that never started, so callers take their "not started" branch.
class UnstartedRequest : public platform::HttpRequest {
 public:
  explicit UnstartedRequest(std::string why) : why_(std::move(why)) {}
  const std::string& StartError() const override { return why_; }
  // Done and failed from the start, so a task that waits on this request ends its wait at once and
  // finds the reason in StartError or ErrorText.
  bool IsDone() const override { return true; }
  bool Failed() const override { return true; }
  const std::string& ErrorText() const override { return why_; }
  long Status() const override { return 0; }
  double Progress() const override { return 1; }
  const std::string& Text() const override { return empty_; }
  void Cancel() override {}

 private:
  // Kept as members because the accessors return references, which must stay valid as long as the
  // request does.
  std::string why_, empty_;
};

// Without a log service the line is dropped silently, so logging can be called at any time.
void WriteLog(platform::Log::Level level, const std::string& line) {
  if (Global::Services && Global::Services->log) Global::Services->log->Write(level, line);
}

}  // namespace

platform::HttpRequestPtr Global::POST(const std::string& url, const JSONStr& json) {
  // Neither failure returns null: each gives a request that has already failed, with its own
  // reason, so callers can use the result without a null test.
  if (!Services || !Services->http)
    return std::make_shared<UnstartedRequest>("no HTTP service in this process");
  auto request = Services->http->PostForm(url, json.GetEnumerator());
  if (!request) return std::make_shared<UnstartedRequest>("the HTTP service refused the request");
  return request;
}

std::string Global::Md5(const std::string& input) { return common::Md5Hex(input); }

void Global::Log(const std::string& log) {
  // Exactly 1 turns the debug log on; any other value keeps it quiet. Warn and Error follow the
  // same rule.
  if (DebugMode == 1) WriteLog(platform::Log::Level::Info, log);
}

void Global::Warn(const std::string& log) {
  if (DebugMode == 1) WriteLog(platform::Log::Level::Warning, log);
}

void Global::Error(const std::string& log) {
  if (DebugMode == 1) WriteLog(platform::Log::Level::Error, log);
}

// Skips the DebugMode test, so use it for lines that must appear in normal runs too.
void Global::PlatformLog(const std::string& line) { WriteLog(platform::Log::Level::Info, line); }

bool Global::StoreFile(const std::string& relative, const std::string& bytes) {
  if (!Services || !Services->files) return false;
  // The callback may run after this function has returned, so the name is captured by value; a
  // reference to the parameter could be dangling by then.
  Services->files->WriteAtomicLater(relative, bytes, [relative](const platform::FileWrite& w) {
    if (!w.Ok())
      Warn(relative + ": the new copy could not be saved" + (w.Error().empty() ? "" : " (" + w.Error() + ")"));
  });
  // True means only that the write was handed over. A later failure reaches the log, through Warn,
  // and not the caller.
  return true;
}

int Global::GetSDKInt() {
  // 0 means that no device service is there to ask, so a comparison with a minimum level fails.
  if (!Services || !Services->device) return 0;
  return Services->device->AndroidApiLevel();
}

std::string Global::RequestLogLine(const std::string& tag, const std::string& url,
                                   const JSONStr& json) {
  // Works on a separate list, because the request itself still needs the real values in `json`.
  // The order of the parameters is kept.
  JSONStr masked;
  for (const auto& [name, value] : json.GetEnumerator()) {
    // Names are compared exactly, case included, so a new parameter that must stay out of the log
    // has to be added here.
    const bool secret = name == "pwd" || name == "pwd_old" || name == "pwd_new" || name == "vcode";
    masked.Add(name, secret ? std::string("***") : value);
  }
  return tag + url + "?" + masked.ToUrlPar();
}
