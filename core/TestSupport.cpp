/*
 * Gives tests a known starting state by assigning fixed values to the statics of Global,
 * Global::User and WordSort, with the addresses and the phone number taken from GlobalDefaults.
 * GlobalsForTest calls it at both ends of its life, the second time with null services, so a
 * fixture leaves no pointer to its services behind.
 */
#include "core/TestSupport.h"

#include "core/Defaults.h"
#include "core/Global.h"
#include "core/common/VideoCatalogue.h"
#include "study/WordSort.h"

// Keep in step with the definitions in Global.cpp and WordSort.cpp.
void ResetGlobalsForTest(platform::Services* services) {
  using U = Global::User;
  Global::MajorVer = Global::MinorVer = Global::RevisionVer = 0;
  Global::SoftName = "grammar";
  Global::SoftFullName = "Quorlix语法版";
  Global::ServerPhoneNumber = GlobalDefaults::ServerPhoneNumber;
  Global::ProductWebsite = GlobalDefaults::ProductWebsite;
  Global::WebServer = GlobalDefaults::WebServer;
  Global::DataServer = GlobalDefaults::DataServer;
  Global::Server = GlobalDefaults::Server;
  Global::VoiceServer = GlobalDefaults::VoiceServer;
  Global::DebugMode = 0;
  Global::Welcome.clear();
  Global::Platform = Global::PLATFORM_ANDROID;
  Global::ClinetType = 0;
  Global::QuorlixNow = Global::LoginTime = core::DateTime::MinValue();
  Global::FirstUse = Global::IsFirstLogin = Global::CurMenuId = 0;
  Global::VideoList = common::VideoCatalogue();
  // LoadBookRecord sets this together with User::PracticeList, so both are reset here to keep an
  // earlier test's load from showing through.
  Global::ServerPractice = false;
  Global::BookList.clear();
  // The lessons are held by value: pointers or references a test took into this list are invalid
  // from here on.
  Global::LessonList.clear();
  Global::QuestionList.clear();
  Global::KnowledgeList.clear();
  // Only the pointer is stored. The caller keeps ownership and must keep the object alive while
  // code under test uses it.
  Global::Services = services;

  U::UserId = 0;
  U::PassWord.clear();
  U::DiscuzSalt.clear();
  U::Phone.clear();
  U::ActiveTime = core::DateTime::MinValue();
  U::UserName.clear();
  U::NickName.clear();
  U::AvatarStatus = U::Sex = 0;
  U::Birthday = core::DateTime::MinValue();
  U::Company.clear();
  U::Intro.clear();
  U::SchoolId = 0;
  U::SchoolName.clear();
  U::ClassId = U::TeacherId = 0;
  U::TeacherName.clear();
  U::UserGroup = 0;
  U::FirstLogin = core::DateTime::MinValue();
  U::LogLevel = 4;
  U::ContinuousLoginDays = U::LoginPoint = 0;
  U::BuySomething = false;
  U::BookPermissionList.clear();
  U::EnablePrimary = U::EnableJunior = U::EnableSenior = U::EnableCet4 = U::EnableCet6 =
      U::EnablePost = U::EnableIelts = U::EnableToefl = 0;
  // Unlike the other Enable flags above, this one starts at 1.
  U::EnableFree = 1;
  U::BookPerList.clear();
  // LoadRecordRequest and SaveConfig send this id, so a test that needs another book sets it after
  // the reset.
  U::CurrentBookId = Global::INIT_BOOK_ID;
  U::CurrentLessonId = 1;
  U::EnableSound = 0;
  U::AllLesson = U::AllQuestion = U::CompleteLesson = U::CompleteQuestion = 0;
  U::StudySecTotal = U::ValidSecTotal = U::ClickTimesTotal = U::RightClickTotal =
      U::WrongClickTotal = U::OuttimeTimesTotal = 0;
  U::ValidSecToday = U::ClickTimesToday = U::RightClickToday = U::WrongClickToday =
      U::OuttimeTimesToday = 0;
  U::PracticeList.clear();
  U::PracticeQuestions.clear();
  U::LateSaveNotice.clear();

  WordSort::currentQueueId = 0;
  // The pointer is dropped without deleting what it points to.
  WordSort::currentLesson = nullptr;
  WordSort::tmpQuestionList.clear();
  WordSort::QuestionQueue.clear();
  WordSort::MemoryEngine = 0;
}
