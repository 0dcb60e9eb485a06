#pragma once
// Application-wide state for the whole process: configuration, server base addresses,
// colours, the course content, and (in Global::User) the signed-in learner.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/JSONStr.h"
#include "core/RecordList.h"
#include "core/Records.h"
#include "engine/Math.h"
#include "platform/Http.h"
#include "platform/Services.h"

class Global {
 public:
  // --- constants ----------------------------------------------------------------------
  static constexpr int TIME_SCALE = 20;
  static constexpr const char* PLATFORM_WIN = "win";
  static constexpr const char* PLATFORM_ANDROID = "android";
  static constexpr const char* PLATFORM_IPHONE = "iphone";
  static constexpr const char* PLATFORM_IPAD = "ipad";
  static constexpr const char* PLATFORM_EDITOR = "editor";
  static constexpr int CLIENT_TYPE_WIN = 1, CLIENT_TYPE_ANDROID = 2, CLIENT_TYPE_IPHONE = 3,
                       CLIENT_TYPE_IPAD = 4, CLIENT_TYPE_EDITOR = 99;
  static constexpr int USER_VIP = 1, USER_NORMAL = 3;
  static constexpr const char* NoBreakingSpace = "\u00A0";
  static constexpr int INITBOX = 0, ALLBOX = 1, WHITEBOX = 2, YELLOWBOX = 3, GREENBOX = 4,
                       BLUEBOX = 5, PURPLEBOX = 6;
  static constexpr int LEXICON_NONE = 0, LEXICON_JUNIOR = 1, LEXICON_SENIOR = 2,
                       LEXICON_FREE = 3, LEXICON_CET4 = 4, LEXICON_PRIMARY = 5,
                       LEXICON_CET6 = 6, LEXICON_POST = 7, LEXICON_IELTS = 8,
                       LEXICON_TOEFL = 9;
  static constexpr int INIT_BOOK_ID = 30001;

  // --- configuration and state --------------------------------------------------------
  static int MajorVer, MinorVer, RevisionVer;
  static std::string SoftName;        // "grammar"
  static std::string SoftFullName;    // "Quorlix语法版"
  static std::string ServerPhoneNumber;
  static std::string ProductWebsite;  // the product website (a setting)
  static int DebugMode;
  static std::vector<std::uint8_t> Welcome;  // the welcome image's bytes
  static std::string WebServer, DataServer, Server, VoiceServer;
  static std::string Platform;
  static int ClinetType;
  static core::DateTime QuorlixNow;
  static core::DateTime LoginTime;
  static int FirstUse;
  static int IsFirstLogin;
  static int CurMenuId;
  static const engine::Color YellowColor, GreenColor, BlueColor, PurpleColor, GrayColor;
  static std::vector<std::string> VideoList;
  // The server takes practice answers (userstudy.php act "practice"): its record loads say so.
  static bool ServerPractice;
  // The content lists own their records; everything else refers to them by pointer.
  static RecordList<BookInfo> BookList;
  static RecordList<LessonInfo> LessonList;
  static RecordList<QuestionInfo> QuestionList;
  static RecordList<KnowledgeInfo> KnowledgeList;

  // The platform services of this process (set once by main, or by a test).
  static platform::Services* Services;

  struct User {
    static int UserId;
    static std::string PassWord;
    static std::string DiscuzSalt;
    static std::string Phone;
    static core::DateTime ActiveTime;
    static std::string UserName, NickName;
    static int AvatarStatus, Sex;
    static core::DateTime Birthday;
    static std::string Company, Intro;
    static int SchoolId;
    static std::string SchoolName;
    static int ClassId, TeacherId;
    static std::string TeacherName;
    static int UserGroup;
    static core::DateTime FirstLogin;
    static int LogLevel;
    static int ContinuousLoginDays, LoginPoint;
    static bool BuySomething;
    static std::vector<int> BookPermissionList;
    static int EnablePrimary, EnableJunior, EnableSenior, EnableCet4, EnableCet6, EnablePost,
        EnableIelts, EnableToefl, EnableFree;
    static std::vector<std::unique_ptr<BookPer>> BookPerList;
    static int CurrentBookId, CurrentLessonId;
    static int EnableSound;
    static int AllLesson, AllQuestion, CompleteLesson, CompleteQuestion;
    static int StudySecTotal, ValidSecTotal, ClickTimesTotal, RightClickTotal, WrongClickTotal,
        OuttimeTimesTotal;
    static int ValidSecToday, ClickTimesToday, RightClickToday, WrongClickToday,
        OuttimeTimesToday;
    // The practice answers to the current book's questions, as the server keeps them (one
    // entry per question, from the last record load or practice save).
    static std::vector<TinyQuestionInfo> PracticeList;
    // The questions of the practice run that the study screen opens next (empty: a lesson).
    static std::vector<int> PracticeQuestions;
    // The notice of runs saved late at sign-in, shown once by the home scene.
    static std::string LateSaveNotice;

    static BookPer* GetBookPer(int BookId);
  };

  // --- lookups (first match in list order; nullptr / "" when absent) ------------------
  static BookInfo* GetBookById(int bookId);
  static QuestionInfo* GetQuestion(int QuestionId);
  static std::string GetPointContent(int subId, int classId);
  static bool UserPermission(int bookId);

  // --- requests and logging -----------------------------------------------------------
  // Starts a form POST of the pairs in list order; the caller's task awaits the request.
  static platform::HttpRequestPtr POST(const std::string& url, const JSONStr& json);
  // Lower-case MD5 hex; throws std::runtime_error("Md5() fail,error:…") on failure.
  static std::string Md5(const std::string& input);
  // Debug log: printed only while DebugMode is 1.
  static void Log(const std::string& log);
  static void Warn(const std::string& log);
  static void Error(const std::string& log);
  // The platform log, whatever DebugMode is.
  static void PlatformLog(const std::string& line);
  // Writes a downloaded file (relative to the data folder) in the background, replacing it in
  // one step once every byte is on the disk; a failure is logged as a warning when it is
  // known. False when there is no data folder.
  static bool StoreFile(const std::string& relative, const std::string& bytes);
  static int GetSDKInt();
  // The request log line: tag, url, "?", parameters with pwd, pwd_old, pwd_new and vcode
  // masked as "***".
  static std::string RequestLogLine(const std::string& tag, const std::string& url,
                                    const JSONStr& json);

  // --- study records ------------------------------------------------------------------
  static int LoadBookRecord(const std::string& result);
  static platform::HttpRequestPtr SaveLessonRecord(LessonInfo& currentLesson);
  static platform::HttpRequestPtr SaveConfig();
  // The record-load request for the current book, logged with `tag`.
  static platform::HttpRequestPtr LoadRecordRequest(const std::string& tag);

  // --- text utilities -----------------------------------------------------------------
  static bool IsLetter(const std::string& text);
  static std::string ReplaceSpace(const std::string& text);
  static std::string GetSep(int num);
};
