// Learner journeys through the real app binary (headless, scripted) against the real reference
// server on loopback. Each journey checks what a learner sees on the way and, afterwards, what
// the server stored.
//
// The course is the real one plus book 59001 (tests/acceptance/fixture): the queue draws its
// order at random and a script cannot branch, so that book's lessons hold questions of one shape
// and one answer each (three choice questions answered B, two fill-in questions answered "cats").
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/E2E.h"
#include "tests/support/TestServer.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "YYYY-MM-DD" of today (UTC) plus `days`.
std::string DatePlus(int days) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// One row of the server's database, read after the app has gone.
struct Row {
  bool found = false;
  std::vector<std::string> values;
  int Int(std::size_t i) const { return i < values.size() ? std::atoi(values[i].c_str()) : -1; }
};

Row Query(const fs::path& db, const std::string& sql) {
  Row row;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return row;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    row.found = true;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* v = sqlite3_column_text(st, i);
      row.values.emplace_back(v ? reinterpret_cast<const char*>(v) : "");
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return row;
}

class Acceptance : public ::testing::Test {
 protected:
  // The real course and the fixture book, in a folder of this test's own.
  static fs::path MakeContent() {
    static int made = 0;
    fs::path content = fs::temp_directory_path() /
                       ("acceptance-course-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    fs::remove_all(content);
    fs::copy(fs::path(GRAMMAR_SOURCE_DIR) / "content", content, fs::copy_options::recursive);
    fs::copy_file(fs::path(ACCEPTANCE_FIXTURE_DIR) / "59001.txt", content / "books" / "59001.txt");
    return content;
  }
  static testsupport::ServerOptions Options(const fs::path& content, bool signOutEachRun) {
    testsupport::ServerOptions o;
    o.content = content;
    // A run that does not end by quitting leaves the account signed in for the server's
    // online window; only a journey that quits every run can keep the window.
    if (!signOutEachRun) o.extraArgs = {"--online-minutes", "0"};
    return o;
  }

  explicit Acceptance(bool signOutEachRun = false)
      : content(MakeContent()), server(Options(content, signOutEachRun)) {
    dir = fs::temp_directory_path() / ("acceptance-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir / "data");
  }
  ~Acceptance() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(content, ec);
  }

  // Runs the app with `script`; returns its exit status, with stdout and stderr in `output`.
  // The frame clock runs ten times faster, so that the question time-outs pass in seconds.
  int Run(const std::string& script, const std::string& extraArgs = "") {
    fs::path file = dir / ("script" + std::to_string(++runs) + ".txt");
    std::ofstream(file) << script;
    std::string cmd = "GRAMMAR_DEV=1 timeout 150 '" GRAMMAR_APP_BINARY "' --headless --time-scale 10 --script '" +
                      file.string() + "' --server-root '" + server.url() + "' --data-dir '" +
                      (dir / "data").string() + "' " + extraArgs + " > '" + (dir / "out.txt").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    output = ReadFile(dir / "out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string AppLog() { return ReadFile(dir / "data/log.txt"); }
  Row Record(long user, int lesson) {
    return Query(server.db(), "SELECT box_id, study_loop, right_count, wrong_count, overtime, "
                              "question_status FROM records WHERE user_id = " + std::to_string(user) +
                                  " AND lesson_id = " + std::to_string(lesson));
  }
  Row UserRow(long user, const std::string& columns) {
    return Query(server.db(), "SELECT " + columns + " FROM users WHERE id = " + std::to_string(user));
  }

  fs::path content;
  testsupport::TestServer server;
  fs::path dir;
  std::string output;
  int runs = 0;
};

// The reference server over HTTPS with a certificate of a private authority.
class SecureJourney : public Acceptance {
 protected:
  static testsupport::ServerOptions Tls(testsupport::ServerOptions o, const fs::path& certs) {
    o.tlsCert = (certs / "server.pem").string();
    o.tlsKey = (certs / "server.key").string();
    return o;
  }
  static fs::path MakeCerts() {
    fs::path certs = fs::temp_directory_path() / ("acceptance-certs-" + std::to_string(::getpid()));
    std::string cmd = "bash '" + std::string(GRAMMAR_SOURCE_DIR) + "/scripts/make-certs' '" +
                      certs.string() + "' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-certs failed");
    return certs;
  }
  SecureJourney() : certs(MakeCerts()), tlsServer(Tls(Options(content, false), certs)) {}
  ~SecureJourney() override {
    std::error_code ec;
    fs::remove_all(certs, ec);
  }
  int RunTls(const std::string& script, bool trusted) {
    std::string args = "--server-root '" + tlsServer.url() + "'";
    if (trusted) args += " --ca-file '" + (certs / "ca.pem").string() + "'";
    return Run(script, args);
  }

  fs::path certs;
  testsupport::TestServer tlsServer;
};

class QuittingJourney : public Acceptance {
 protected:
  QuittingJourney() : Acceptance(true) {}
};

using testsupport::kAcceptFirstUse;

// Backspaces in the focused field.
std::string Erase(int n) {
  std::string s;
  while (n-- > 0) s += "key Backspace\n";
  return s;
}

// Answers the question on the screen and moves on once Next has faded in.
std::string Next() { return "until bNext shown\nclick bNext\n"; }
std::string ChoiceRight() {
  return "until pChoice shown\n"
         "click bChoiceB\n"
         "expect tAnswer contains 正确，答案为：\n"
         "expect iAnswer shown\n" +
         Next();
}
// First start to quitting, as a new learner meets it: the first-use prompt, sign-in without a
// chosen book, the book change, the home figures, the lesson detail, a choice lesson with a
// wrong, a timed-out and right answers, the summary and the review gate, a fill-in lesson with
// a wrong spelling, giving up, backspace and hardware keys, the profile and settings scenes, and
// quitting with a sign-out; then a second start that remembers everything.
TEST_F(QuittingJourney, NewLearnerFromFirstStartToQuitAndBack) {
  testsupport::UserOptions opt;
  opt.phone = "13900000002";
  opt.books = {"10001:" + DatePlus(60), "59001:" + DatePlus(30)};
  opt.nickname = "林梅";
  long id = server.AddUser("linmei", "Study2024", opt);

  std::string script =
      std::string(kAcceptFirstUse) +
      "until pLogin shown\n"
      "expect tVer contains Version \n"
      "type iName linmei\n"
      "type iPwd Study2024\n"
      "key Return\n"
      "scene Main\n"
      // No book chosen yet: the free trial book stands in.
      "expect pTip hidden\n"
      "expect ntBookName text 语法入门（体验课本）\n"
      "expect tBookExpire text 当前课本是体验课本，无期限\n"
      "expect tHomeLessonAll text 总计8课\n"
      "expect pHome shown\n"
      "expect nbHome inert\n"
      "expect nbStudy interactable\n"
      "expect ntSchool text 您现在无归属学校\n"
      "expect ntLoginTitle text 连续签到天数\n"
      "expect bIntro contains 查看Quorlix语法版记忆流程说明\n"
      // The book screen: the free category first, then the primary-school book.
      "click nbChangeBook\n"
      "scene Book\n"
      "expect nvBook/item0/tBookName text 语法入门（体验课本）\n"
      "expect nvBook/item0/tBookStatus text 体验课本\n"
      "select dLexicon 1\n"
      "expect nvBook/item0/tBookName text 小学语法入门\n"
      "expect nvBook/item0/tLessonCount text 总计2课\n"
      "expect nvBook/item0/tBookStatus text " + DatePlus(30) + "到期   还有31天\n"
      "expect nvBook/item1 hidden\n"
      "click nbOk\n"
      "scene Main\n"
      "expect pTip hidden\n"
      "expect ntBookName text 小学语法入门\n"
      "expect tHomeLessonAll text 总计2课\n"
      "expect tHomeLessonComplete text 已掌握0课\n"
      "expect tBookExpire text 当前课本还有31天过期\n"
      // The lesson list and the detail panel.
      "click nbStudy\n"
      "wait 1\n"
      "expect pStudy shown\n"
      "expect nbStudy inert\n"
      "click nbHome\n"
      "wait 1\n"
      "expect pHome shown\n"
      "expect vLesson/item0/tLessonTitle text #1 be动词am、is、are\n"
      "expect vLesson/item0/tLessonInfo text 第1遍   题目  3\n"
      "expect vLesson/item0/tLessonStage text 学习阶段\n"
      "expect vLesson/item1/tLessonTitle text #2 名词的复数\n"
      "expect tLessonTip hidden\n"
      "expect nbStudyStart shown\n"
      "click vLesson/item0/bDetail\n"
      "expect npLessonDetail shown\n"
      "expect tLessonDetailTitle text 小学语法入门 - Unit 1 be动词am、is、are\n"
      "expect tLessonDetailQuestion text 题目 3\n"
      "expect tLessonDetailPoint text 知识点 2\n"
      "expect tLessonDetailTip text 您还没有开始学习本课\n"
      "expect vPoint/item0 shown\n"
      "expect vPoint/item0 contains be动词\n"
      "expect vPoint/item1 contains 人称代词\n"
      "click nbDetailOk\n"
      "expect npLessonDetail hidden\n"
      // Lesson 1: a wrong choice, a time-out, then right answers until the queue is empty.
      "click nbStudyStart\n"
      "scene Study\n"
      "expect pTip shown\n"
      "expect tInfo text 当前课本题目总数为3\\n是否开始学习?\n"
      "click bTipOk\n"
      "until pChoice shown\n"
      "expect pScore shown\n"
      "expect tProgress text 总进度  0/3\n"
      "expect tScoreTotal text 本题出现第1次\n"
      "expect tSec shown\n"
      "expect bNext hidden\n"
      "click bChoiceA\n"
      "expect tAnswer contains 错误，答案为：\\n\n"
      "expect pChoice hidden\n"
      "expect tScoreWrong text 错误次数 1\n"
      "expect bNext hidden\n"
      // A report about the question just answered: an empty one is refused on the spot.
      "click bError\n"
      "expect pError shown\n"
      "expect tErrorInfo contains 《小学语法入门》\n"
      "click bErrorOk\n"
      "expect tErrorPost text 请输入问题描述\n"
      "expect bErrorOk shown\n"
      "type iErrorInfo 选项 B 和 C 一样？\n"
      "click bErrorOk\n"
      "until pError hidden\n" +
      Next() +
      "until pChoice shown\n"
      "expect tSec text 30\n"
      "wait 30.5\n"
      "until pAnswer shown\n"
      "expect tAnswer contains 超时，正确答案：\\n\n"
      "expect pChoice hidden\n"
      "expect tSec hidden\n" +
      Next() + ChoiceRight() + ChoiceRight() + ChoiceRight() +
      "until pResult shown\n"
      "expect tResult text 当前课本所有题目学习完毕!\\n总计3道题目\\n您做完这一课总共做了5遍\\n\n"
      "until bResult shown\n"
      "click bResult\n"
      "scene Main\n"
      // Back home on the study tab: the lesson waits a day, the other is free.
      "expect pHome shown\n"
      "expect tLessonTip text 您还有1天才可以学习\n"
      "expect nbStudyStart hidden\n"
      "expect tHomeLessonComplete text 已掌握0课\n"
      "click vLesson/item0/bDetail\n"
      "expect tLessonDetailTip text 您的本课正确率为 :60%\n"
      "click nbDetailOk\n"
      "click vLesson/item1\n"
      "expect tLessonTip hidden\n"
      "expect nbStudyStart shown\n"
      "click vLesson/item0\n"
      "expect tLessonTip text 您还有1天才可以学习\n"
      "click vLesson/item1\n"
      // Lesson 2: a wrong spelling, giving up, then right spellings (one with backspace, one
      // on the hardware keyboard in capitals).
      "click nbStudyStart\n"
      "scene Study\n"
      "expect tInfo text 当前课本题目总数为2\\n是否开始学习?\n"
      "click bTipOk\n"
      "until pBoard shown\n"
      "expect tBlankTip text cat 的复数形式\n"
      "expect bCant shown\n"
      "click bX\nclick bX\nclick bX\nclick bX\n"
      "expect tAnswer text 错误，还有两次机会\n"
      "expect pBoard shown\n"
      "click bCant\n"
      "expect tAnswer text 不会拼\n"
      "expect bCant hidden\n" +
      Next() +
      "until pBoard shown\n"
      "click bC\nclick bA\nclick bBackspace\nclick bA\nclick bT\nclick bS\n"
      "expect tAnswer text 正确\n" +
      Next() +
      "until pBoard shown\n"
      "key C\nkey A\nkey T\nkey S\n"
      "until pBoard hidden\n"
      "expect tAnswer text 正确\n" +
      Next() +
      "until pResult shown\n"
      "expect tResult text 当前课本所有题目学习完毕!\\n总计2道题目\\n您做完这一课总共做了3遍\\n\n"
      "until bResult shown\n"
      "click bResult\n"
      "scene Main\n"
      "expect tLessonTip text 您还有1天才可以学习\n"
      // Profile and settings, each returning to its tab.
      "click nbMy\n"
      "wait 1\n"
      "expect tMyUserName text linmei\n"
      "click bUser\n"
      "scene User\n"
      "expect tUserName text linmei\n"
      "expect tNickName text 林梅\n"
      "expect tPhone text 13900000002\n"
      "expect tSex text 未知\n"
      "click bBack\n"
      "scene Main\n"
      "expect pMy shown\n"
      "expect nbMy inert\n"
      "click nbSetting\n"
      "wait 1\n"
      "click bSetting\n"
      "scene Setting\n"
      "expect tVer contains Quorlix语法学习系统 \n"
      "click bBack\n"
      "scene Main\n"
      "expect pSetting shown\n"
      // Quitting: the confirmation can be declined, then the app saves, signs out and ends.
      "click bQuit\n"
      "expect pQuit shown\n"
      "click bQuitNo\n"
      "expect pQuit hidden\n"
      "click bQuit\n"
      "click bQuitYes\n"
      "expect tWatting text 正在保存数据.....\n"
      "quits\n";
  ASSERT_EQ(Run(script), 0) << output;

  // What the server keeps: the chosen book, both runs, and the sign-out.
  EXPECT_EQ(UserRow(id, "book_id").Int(0), 59001);
  EXPECT_EQ(UserRow(id, "online_until").Int(0), 0) << "the quit did not sign out";
  Row one = Record(id, 5900101);
  ASSERT_TRUE(one.found);
  EXPECT_EQ(one.Int(0), 3);  // box
  EXPECT_EQ(one.Int(1), 0);  // loop
  EXPECT_EQ(one.Int(2), 3);  // right
  EXPECT_EQ(one.Int(3), 1);  // wrong
  EXPECT_EQ(one.Int(4), 1);  // overtime
  Row two = Record(id, 5900102);
  ASSERT_TRUE(two.found);
  EXPECT_EQ(two.Int(0), 3);
  EXPECT_EQ(two.Int(2), 2);
  EXPECT_EQ(two.Int(3), 1);
  EXPECT_EQ(two.Int(4), 0);
  Row totals = UserRow(id, "click_times, right_click, wrong_click, outtime_times");
  EXPECT_EQ(totals.Int(0), 7);  // right and wrong answers; time-outs are not clicks
  EXPECT_EQ(totals.Int(1), 5);
  EXPECT_EQ(totals.Int(2), 2);
  EXPECT_EQ(totals.Int(3), 1);
  // Both runs together took longer than the one question left to time out.
  EXPECT_GE(UserRow(id, "valid_sec").Int(0), 30);
  std::string log = AppLog();
  EXPECT_EQ(log.find("Study2024"), std::string::npos) << "a password in the app's log";
  auto reports = server.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(" 《小学语法入门》 #1 be动词am、is、are - BookId 59001 LessonId 5900101 QuestionId 5900100"),
            std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find(" +++选项 B 和 C 一样？+++ Version "), std::string::npos) << reports[0];

  // The next start: no prompt, the remembered sign-in, the chosen book and the waiting lessons,
  // and the account is not reported as signed in elsewhere.
  ASSERT_EQ(Run("until pLogin shown\n"
                "expect pFirst hidden\n"
                "expect iName text linmei\n"
                "click bLogin\n"
                "scene Main\n"
                "expect pHome shown\n"
                "expect pTip hidden\n"
                "expect ntBookName text 小学语法入门\n"
                "expect tLessonTip text 您还有1天才可以学习\n"
                "expect nbStudyStart hidden\n"
                "click vLesson/item1\n"
                "expect tLessonTip text 您还有1天才可以学习\n"),
            0)
      << output;

  // That run ended without quitting, so the account still counts as signed in.
  ASSERT_EQ(Run("until pLogin shown\n"
                "click bLogin\n"
                "until pVer shown\n"
                "expect tVerInfo text 用户在线(id:1020E)，请重新尝试\n"
                "expect bVerQuit text 确    定\n"
                "click bVerQuit\n"
                "until pLogin shown\n"
                "expect iName text linmei\n"),
            0)
      << output;
}

// The real course with study records set on the server: the review gate and mastered counts of
// every box, a change of password that the next start remembers, a wrong password, the study
// prompt's way back and leaving a run half way, which saves nothing.
TEST_F(Acceptance, ReviewGateAccountAndLeavingARun) {
  testsupport::UserOptions opt;
  opt.phone = "13900000003";
  opt.books = {"10001"};
  long id = server.AddUser("zhangwei", "Grammar2024", opt);
  std::string today = DatePlus(0) + " 08:00:00", yesterday = DatePlus(-1) + " 08:00:00",
              longAgo = DatePlus(-10) + " 08:00:00";
  testsupport::RecordOptions r;
  r.time = today;
  server.SetRecord("zhangwei", 1000101, 6, r);  // mastered, waits 3 days
  r.time = yesterday;
  server.SetRecord("zhangwei", 1000102, 4, r);  // studied yesterday: free again
  r.time = today;
  server.SetRecord("zhangwei", 1000103, 5, r);  // waits 2 days
  r.time = longAgo;
  r.loop = 1;
  server.SetRecord("zhangwei", 1000104, 3, r);  // mastered by its loop, long free

  std::string script =
      std::string(kAcceptFirstUse) +
      "until pLogin shown\n"
      "type iName zhangwei\n"
      "type iPwd Wrong2024x\n"
      "click bLogin\n"
      "until pVer shown\n"
      "expect bVerQuit text 确    定\n"
      "expect tVerInfo contains 10304\n"
      "click bVerQuit\n"
      "until pLogin shown\n"
      "type iPwd\n" + Erase(10) +
      "type iPwd Grammar2024\n"
      "click bLogin\n"
      "scene Main\n"
      // Choose the junior book; its outline opens from its item.
      "click nbChangeBook\n"
      "scene Book\n"
      "select dLexicon 1\n"
      "expect nvBook/item0/tBookName contains 初中\n"
      "click nvBook/item0/bPoint\n"
      "until pInfo shown\n"
      "click bInfoOk\n"
      "expect pInfo hidden\n"
      "click nbOk\n"
      "scene Main\n"
      "expect tHomeLessonAll text 总计16课\n"
      "expect tHomeLessonComplete text 已掌握2课\n"
      // A right without an end date.
      "expect tBookExpire text 当前课本无期限\n"
      "expect vLesson/item0/tLessonStage text 已掌握\n"
      "expect tLessonTip text 该课已经掌握，3天之后可以复习\n"
      "expect nbStudyStart hidden\n"
      "click vLesson/item1\n"
      "expect tLessonTip hidden\n"
      "expect nbStudyStart shown\n"
      "click vLesson/item2\n"
      "expect tLessonTip text 您还有2天才可以学习\n"
      "click vLesson/item3\n"
      "expect nbStudyStart shown\n"
      "expect vLesson/item3/tLessonInfo contains 第2遍\n"
      "click vLesson/item2/bDetail\n"
      "expect iBlue shown\n"
      "click nbLessonBack\n"
      "expect npLessonDetail hidden\n"
      // The study prompt's back button, then a run left after one answer.
      "click vLesson/item4\n"
      "click nbStudyStart\n"
      "scene Study\n"
      "click bTipBack\n"
      "scene Main\n"
      "expect pHome shown\n"
      // Every return selects the book's first lesson again.
      "expect tLessonTip text 该课已经掌握，3天之后可以复习\n"
      "click vLesson/item4\n"
      "click nbStudyStart\n"
      "scene Study\n"
      "click bTipOk\n"
      "until tSec shown\n"
      "expect bQuit hidden\n"
      "wait 30.5\n"
      "until bQuit shown\n"
      "click bQuit\n"
      "expect pQuit shown\n"
      "click bQuitNo\n"
      "expect pQuit hidden\n"
      "click bQuit\n"
      "click bQuitYes\n"
      "scene Main\n"
      "expect vLesson/item4/tLessonStage text 学习阶段\n"
      // A new password: the rule first, then the change.
      "click nbSetting\n"
      "wait 1\n"
      "click bRetPwd\n"
      "expect pRetPwd shown\n"
      "type iRetPwdOld Grammar2024\n"
      "type iRetPwdNew grammar\n"
      "click bRetPwdOk\n"
      "expect tRetPwdInfo text 密码最小8位，需同时包含大小写字母和数字，不能包含其他字符\n"
      "type iRetPwdNew\n" + Erase(7) +
      "type iRetPwdNew Better2025\n"
      "click bRetPwdOk\n"
      "until pRetPwd hidden\n"
      // The tree tab: the video catalogue and the knowledge-tree scene with its pages.
      "click nbTree\n"
      "wait 1\n"
      "click bTreeVideo\n"
      "expect pTreeVideo shown\n"
      "expect vTreeVideo/point0/tVideoTitle text 为什么要学语法\n"
      "expect vTreeVideo/point2/tVideoTitle text 可数名词复数的规则变化\n"
      "expect vTreeVideo/point2/bVideo0Text text 视频讲解\n"
      "expect vTreeVideo/point2/bVideo1 hidden\n"
      "expect vTreeVideo/point8/bVideo0Text text 视频讲解1\n"
      "expect vTreeVideo/point8/bVideo1Text text 视频讲解2\n"
      "expect vTreeVideo/point8/bVideo2 hidden\n"
      "click bTreeVideoOk\n"
      "expect pTreeVideo hidden\n"
      "click bTree\n"
      "scene KnowTree\n"
      "expect pWord shown\n"
      "expect bWordPage inert\n"
      "click bSpellPage\n"
      "expect pSpell shown\n"
      "expect pWord hidden\n"
      "expect bWordPage interactable\n"
      "click bSenPage\n"
      "expect pSen shown\n"
      "expect pSpell hidden\n"
      "expect bSenPage inert\n"
      "click bWordPage\n"
      "click bWord10\n"
      "expect pIntro shown\n"
      "click bIntroOk\n"
      "expect pIntro hidden\n"
      "click bBack\n"
      "scene Main\n"
      "expect pTree shown\n"
      "expect nbTree inert\n";
  ASSERT_EQ(Run(script), 0) << output;
  EXPECT_EQ(UserRow(id, "book_id").Int(0), 10001);
  EXPECT_FALSE(Record(id, 1000105).found) << "a run left half way was saved";

  // The next start signs in with the new password it remembered.
  ASSERT_EQ(Run("until pLogin shown\n"
                "expect iPwd text Better2025\n"
                "click bLogin\n"
                "scene Main\n"
                "expect pHome shown\n"),
            0)
      << output;
  EXPECT_EQ(AppLog().find("Better2025"), std::string::npos) << "a password in the app's log";
}

// Sign-in and a lesson list over HTTPS when the app trusts the server's authority; without that
// trust start-up ends with the network message instead of talking to an unknown server.
TEST_F(SecureJourney, SignsInOverHttpsOnlyWithTheTrustedAuthority) {
  ASSERT_EQ(tlsServer.url().substr(0, 8), "https://");
  testsupport::UserOptions opt;
  opt.phone = "13900000004";
  tlsServer.AddUser("wangfang", "Secure2024", opt);
  ASSERT_EQ(RunTls("until pVer shown\n"
                   "expect tVerInfo contains 网络连接失败(id:1010\n"
                   "expect bVerQuit text 退    出\n"
                   "expect pLogin hidden\n",
                   false),
            0)
      << output;
  ASSERT_EQ(RunTls(std::string(kAcceptFirstUse) +
                       "until pLogin shown\n"
                       "type iName wangfang\n"
                       "type iPwd Secure2024\n"
                       "click bLogin\n"
                       "scene Main\n"
                       "expect ntBookName text 语法入门（体验课本）\n"
                       "expect vLesson/item0/tLessonTitle text #1 名词的单复数\n",
                   true),
            0)
      << output;
}

// --- the study tab's panels -----------------------------------------------------------------

// Runs one statement on the server's database (between the app's runs).
bool Exec(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK &&
            sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(h);
  return ok;
}

// "M月D日" of today (UTC) plus `days`, as the panels write dates.
std::string ChineseDatePlus(int days) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return std::to_string(tm.tm_mon + 1) + "月" + std::to_string(tm.tm_mday) + "日";
}

std::string SignInWithBook(const std::string& name, const std::string& password, const std::string& book) {
  return std::string(kAcceptFirstUse) +
         "until pLogin shown\n"
         "type iName " + name + "\n"
         "type iPwd " + password + "\n"
         "click bLogin\n"
         "scene Main\n"
         "click nbChangeBook\n"
         "scene Book\n"
         "select dLexicon 1\n"
         "expect nvBook/item0/tBookName text " + book + "\n"
         "click nbOk\n"
         "scene Main\n"
         "click nbStudy\n"
         "wait 1\n";
}

// 复习日历: the forecast of the junior book from seeded records, its day lists, and the same
// days on the lesson list's own gate.
TEST_F(Acceptance, ReviewForecastOnTheStudyTab) {
  testsupport::UserOptions opt;
  opt.books = {"10001"};
  server.AddUser("liuyang", "Review2024", opt);
  testsupport::RecordOptions r;
  r.time = DatePlus(0) + " 08:00:00";
  server.SetRecord("liuyang", 1000101, 6, r);  // in 3 days
  server.SetRecord("liuyang", 1000103, 5, r);  // in 2 days
  server.SetRecord("liuyang", 1000104, 3, r);  // tomorrow
  r.time = DatePlus(-1) + " 23:00:00";
  server.SetRecord("liuyang", 1000102, 4, r);  // studied yesterday: today
  std::string script =
      SignInWithBook("liuyang", "Review2024", "初中语法") +
      // Twelve new lessons and one review today; one lesson on each of the next three days.
      "expect tForecastSummary text 今天可学 13 课，未来13天还有 3 课到期\n"
      "expect vForecastDays/day0/tDayCount text 13\n"
      "expect vForecastDays/day1/tDayCount text 1\n"
      "expect vForecastDays/day1/tDayName text 明天\n"
      "expect vForecastDays/day2/tDayCount text 1\n"
      "expect vForecastDays/day3/tDayCount text 1\n"
      "expect vForecastDays/day4/tDayCount text \n"
      "drag svStudy to 0.4\n"
      "click bForecast\n"
      "expect npForecast shown\n"
      "expect tForecastDay contains 今天 · " + ChineseDatePlus(0) + "\n"
      "expect tForecastDay contains 可学 13 课\n"
      "expect vForecast/item0/tLessonName text #2 反身代词与不定代词\n"
      "expect vForecast/item0/tLessonStage text 绿色盒 · 第1遍复习\n"
      "expect vForecast/item1/tLessonStage text 新课 · 还没有学过\n"
      "click vForecastViewDays/day1\n"
      "expect tForecastDay contains " + ChineseDatePlus(1) + "\n"
      "expect tForecastDay contains 1 课到期\n"
      "expect vForecast/item0/tLessonName text #4 过去进行与过去将来时\n"
      "click vForecastViewDays/day3\n"
      "expect vForecast/item0/tLessonName text #1 所有格与不可数名词\n"
      "expect vForecast/item0/tLessonStage text 紫色盒 · 第1遍复习\n"
      "click vForecastViewDays/day5\n"
      "expect tForecastDayEmpty shown\n"
      "click bForecastBack\n"
      "expect npForecast hidden\n"
      // The lesson list agrees: #2 may be studied today, #4 waits one day, #1 three.
      "click nbHome\n"
      "wait 1\n"
      "click vLesson/item1\n"
      "expect nbStudyStart shown\n"
      "click vLesson/item3\n"
      "expect tLessonTip text 您还有1天才可以学习\n"
      "click vLesson/item0\n"
      "expect tLessonTip text 该课已经掌握，3天之后可以复习\n";
  ASSERT_EQ(Run(script), 0) << output;
}

// 薄弱知识点: the points of the primary book by their share of right answers, one with too few
// answers apart, and a point's view with its explanations and video button.
TEST_F(Acceptance, WeakPointsOnTheStudyTab) {
  testsupport::UserOptions opt;
  opt.books = {"59001"};
  server.AddUser("zhaomin", "Points2024", opt);
  testsupport::RecordOptions r;
  r.time = DatePlus(-2) + " 08:00:00";
  r.status = "59001001,1,3,0;59001002,4,0,0;59001003,2,1,1;";
  server.SetRecord("zhaomin", 5900101, 3, r);
  r.status = "59001004,3,1,0;59001005,2,0,0;";
  server.SetRecord("zhaomin", 5900102, 3, r);
  std::string script =
      SignInWithBook("zhaomin", "Points2024", "小学语法入门") +
      "drag svStudy to 0.7\n"
      "expect vWeakTop/point0/tPointName text be动词\n"
      "expect vWeakTop/point0/tPointShare text 58%\n"
      "expect vWeakTop/point0/tPointCount text 答对7/12次\n"
      "expect vWeakTop/point1/tPointName text 可数名词复数的规则变化\n"
      "expect vWeakTop/point1/tPointShare text 83%\n"
      "expect tWeakNote text 共3个知识点，正确率最低的2个；1个答题太少，暂不排名\n"
      "click bWeakAll\n"
      "expect npWeak shown\n"
      "expect tWeakFewTitle shown\n"
      "expect vWeak/point2/tPointName text 人称代词\n"
      "expect vWeak/point2/tPointShare text —\n"
      "expect vWeak/point2/tPointCount text 仅答4次\n"
      "click vWeak/point0\n"
      "expect npPoint shown\n"
      "expect tPointTitle text be动词\n"
      "expect tPointFigure text 正确率 58%（答对7次，共答12次）\n"
      "expect bPointVideo0 shown\n"
      "expect explain0/tExplainQuestion contains I ____ a student.\n"
      "expect explain0/tExplainText contains 主语是 I 时，be 动词用 am。\n"
      "expect explain0/tExplainText contains 你的作答：答对1次，答错3次\n"
      "expect explain1/tExplainText contains 你的作答：答对2次，答错2次\n"
      "expect explain2/tExplainText contains 你的作答：答对4次，答错0次\n"
      "click bPointBack\n"
      "expect npPoint hidden\n"
      "click vWeak/point2\n"
      "expect tPointFigure text 共答4次，答满5次后参与排名\n"
      "click bPointBack\n"
      "click bWeakBack\n"
      "expect npWeak hidden\n";
  ASSERT_EQ(Run(script), 0) << output;
}

// 错题练习: the questions missed most, studied on the study screen and saved as practice
// answers; the lesson's record stays as it was and the weak-point figure takes the new answers.
TEST_F(Acceptance, MistakesRunFromTheStudyTab) {
  testsupport::UserOptions opt;
  opt.books = {"59001"};
  long id = server.AddUser("sunli", "Mistake2024", opt);
  testsupport::RecordOptions r;
  r.time = DatePlus(-5) + " 08:00:00";
  r.right = 3;
  r.wrong = 4;
  r.status = "59001001,0,3,0;59001002,1,1,0;59001003,2,0,0;";
  server.SetRecord("sunli", 5900101, 4, r);
  Row before = Record(id, 5900101);
  ASSERT_TRUE(before.found);
  std::string script =
      SignInWithBook("sunli", "Mistake2024", "小学语法入门") +
      "drag svStudy to 1\n"
      "expect vWeakTop/point0/tPointShare text 43%\n"
      "expect tPracticeInfo text 共2道错题，本次练习答错最多的2道，不改变课程进度。\n"
      "click bPractice\n"
      "scene Study\n"
      "expect tTitle text 错题练习\n"
      "expect tInfo text 错题练习共2道题目\\n练习不改变课程的学习阶段\\n是否开始练习?\n"
      "click bTipOk\n" +
      ChoiceRight() + ChoiceRight() +
      "expect tResult contains 错题练习完成!\n"
      "until bResult shown\n"
      "expect tSaveStatus text 练习记录已保存\n"
      "click bResult\n"
      "scene Main\n"
      "expect pStudy shown\n"
      "drag svStudy to 1\n"
      "expect vWeakTop/point0/tPointShare text 56%\n"
      "expect vWeakTop/point0/tPointCount text 答对5/9次\n"
      "until bHistory shown\n"
      "expect tHistoryStreak text 已连续 1天\n";
  ASSERT_EQ(Run(script), 0) << output;
  Row after = Record(id, 5900101);
  EXPECT_EQ(after.values, before.values) << "the practice run changed the lesson's record";
  Row practice = Query(server.db(), "SELECT COUNT(*), SUM(right_count), SUM(wrong_count) FROM practice "
                                    "WHERE user_id = " + std::to_string(id) + " AND book_id = 59001");
  EXPECT_EQ(practice.Int(0), 2);
  EXPECT_EQ(practice.Int(1), 2);
  EXPECT_EQ(practice.Int(2), 0);
  EXPECT_EQ(UserRow(id, "click_times").Int(0), 0) << "practice answers went into the lesson totals";
  Row day = Query(server.db(), "SELECT runs FROM study_days WHERE user_id = " + std::to_string(id));
  EXPECT_EQ(day.Int(0), 1);
}

// 学习日历: earlier days in the server's calendar and a lesson studied today make a streak of
// four days; the full calendar shows today's run.
TEST_F(Acceptance, StudyCalendarOnTheStudyTab) {
  testsupport::UserOptions opt;
  opt.books = {"59001"};
  long id = server.AddUser("zhouxin", "Calendar2024", opt);
  const long today = static_cast<long>(std::time(nullptr) / 86400);
  std::string rows;
  for (long ago : {1, 2, 3, 10})
    rows += "INSERT INTO study_days (user_id, day, seconds, runs) VALUES (" + std::to_string(id) + ", " +
            std::to_string(today - ago) + ", 600, 1);";
  ASSERT_TRUE(Exec(server.db(), rows));
  std::string script =
      SignInWithBook("zhouxin", "Calendar2024", "小学语法入门") +
      "drag svStudy to 1\n"
      "until bHistory shown\n"
      "expect tHistoryStreak text 已连续 3天\n"
      "expect tHistoryFigures text 最长连续3天 · 学习4天 · 累计40分钟\n"
      // A lesson today continues the streak.
      "click nbHome\n"
      "wait 1\n"
      "click nbStudyStart\n"
      "scene Study\n"
      "click bTipOk\n" +
      ChoiceRight() + ChoiceRight() + ChoiceRight() +
      "until bResult shown\n"
      "click bResult\n"
      "scene Main\n"
      "click nbStudy\n"
      "wait 1\n"
      "drag svStudy to 1\n"
      "until tHistoryStreak text 已连续 4天\n"
      "expect tHistoryFigures contains 最长连续4天 · 学习5天\n"
      "click bHistory\n"
      "expect npHistory shown\n"
      "expect tHistoryCurrent text 4天\n"
      "expect tHistoryDays text 5天\n"
      "expect tHistoryDay contains " + ChineseDatePlus(0) + "\n"
      "expect tHistoryDay contains 完成1次\n"
      "expect vHistory/week25 shown\n"
      "click bHistoryBack\n"
      "expect npHistory hidden\n";
  ASSERT_EQ(Run(script), 0) << output;
  Row day = Query(server.db(), "SELECT runs, seconds FROM study_days WHERE user_id = " + std::to_string(id) +
                                   " AND day = " + std::to_string(today));
  ASSERT_TRUE(day.found);
  EXPECT_EQ(day.Int(0), 1);
  EXPECT_EQ(day.Int(1), UserRow(id, "valid_sec").Int(0)) << "the day holds the run's time";
}

// --- runs whose save the server did not answer ------------------------------------------

// The same learner and book for each of these journeys: lesson 5900101 of book 59001, three
// choice questions answered B.
class UnsavedRunJourney : public Acceptance {
 protected:
  void SetUp() override {
    testsupport::UserOptions opt;
    opt.books = {"59001:" + DatePlus(30)};
    id = server.AddUser("liuyang", "Offline2024", opt);
  }

  static std::string SignInAndStudy() {
    return std::string(kAcceptFirstUse) +
           "until pLogin shown\n"
           "type iName liuyang\n"
           "type iPwd Offline2024\n"
           "click bLogin\n"
           "scene Main\n"
           "click nbChangeBook\n"
           "scene Book\n"
           "select dLexicon 1\n"
           "click nbOk\n"
           "scene Main\n"
           "expect ntBookName text 小学语法入门\n"
           "expect nbStudyStart shown\n"
           "click nbStudyStart\n"
           "scene Study\n"
           "click bTipOk\n" +
           ChoiceRight() + ChoiceRight() + ChoiceRight() + "until pResult shown\n";
  }
  // The next start, with the server back: the late save, its notice, and the box step in the
  // lesson list before anything else is touched.
  static std::string NextStart() {
    return "until pLogin shown\n"
           "click bLogin\n"
           "scene Main\n"
           "expect bLateSave shown\n"
           "expect tLateSave text 之前未保存的1次学习已补存\n"
           "expect ntBookName text 小学语法入门\n"
           "expect tLessonTip text 您还有1天才可以学习\n"
           "expect nbStudyStart hidden\n";
  }

  // Starts the app on `script` without waiting; its output goes to out-async.txt.
  pid_t StartApp(const std::string& script) {
    fs::path file = dir / ("script" + std::to_string(++runs) + ".txt");
    std::ofstream(file) << script;
    pid_t pid = fork();
    if (pid == 0) {
      std::freopen((dir / "out-async.txt").c_str(), "w", stdout);
      std::freopen((dir / "out-async.txt").c_str(), "a", stderr);
      setenv("GRAMMAR_DEV", "1", 1);
      execl(GRAMMAR_APP_BINARY, GRAMMAR_APP_BINARY, "--headless", "--time-scale", "10", "--script",
            file.c_str(), "--server-root", server.url().c_str(), "--data-dir",
            (dir / "data").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // Waits until `done` holds (checked every 50 ms) or `seconds` pass.
  static bool Until(const std::function<bool()>& done, int seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  std::vector<fs::path> Journal(const std::string& folder = "journal") {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "data" / folder, ec))
      if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path());
    return out;
  }
  // `kept`: damaged entries that stay in the journal.
  void ExpectTheRunSavedOnce(std::size_t kept = 0) {
    Row rec = Record(id, 5900101);
    ASSERT_TRUE(rec.found);
    EXPECT_EQ(rec.Int(0), 3);  // box
    EXPECT_EQ(rec.Int(2), 3);  // right
    EXPECT_EQ(rec.Int(3), 0);  // wrong
    Row totals = UserRow(id, "click_times, right_click");
    EXPECT_EQ(totals.Int(0), 3) << "the run was counted more than once";
    EXPECT_EQ(totals.Int(1), 3);
    EXPECT_EQ(Query(server.db(), "SELECT COUNT(*) FROM applied_runs WHERE user_id = " +
                                     std::to_string(id)).Int(0), 1);
    EXPECT_EQ(Journal().size(), kept);
  }

  long id = 0;
};

// A lesson studied while the server is down: the summary says the run is kept on the device;
// the app closes; the server comes back; the next start saves the run and the lesson list shows
// the box step. A damaged entry lying in the journal is skipped with a log line and kept.
TEST_F(UnsavedRunJourney, ARunStudiedOfflineIsSavedAtTheNextStart) {
  pid_t app = StartApp(SignInAndStudy() +
                       "until bSaveBack shown\n"
                       "expect tSaveStatus contains 学习进度没有保存（无法连接服务器）\n"
                       "expect tSaveStatus contains 已存在本机\n"
                       "expect bResult hidden\n"
                       "click bSaveBack\n"
                       "scene Main\n"
                       // The server never took the run: the lesson is where the server has it.
                       "expect nbStudyStart shown\n"
                       "expect tLessonTip hidden\n");
  // The server goes away while the learner answers (stalled at once, then gone).
  ASSERT_TRUE(Until([&] { return AppLog().find("##########Start Time") != std::string::npos; }))
      << ReadFile(dir / "out-async.txt");
  server.Pause();
  server.Kill();
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir / "out-async.txt");
  ASSERT_EQ(Journal().size(), 1u);
  EXPECT_FALSE(Record(id, 5900101).found);

  std::ofstream(dir / "data/journal/0badc0de.json") << "{\"format\": 1, \"run_id\": ";
  server.Restart();
  ASSERT_EQ(Run(NextStart()), 0) << output;
  ExpectTheRunSavedOnce(1);
  EXPECT_TRUE(fs::exists(dir / "data/journal/0badc0de.json"));
  EXPECT_NE(AppLog().find("journal: skipped the damaged entry " + (dir / "data/journal/0badc0de.json").string()),
            std::string::npos);
  // Shown once: the start after that has nothing to tell.
  ASSERT_EQ(Run("until pLogin shown\n"
                "click bLogin\n"
                "scene Main\n"
                "expect bLateSave hidden\n"
                "expect tLessonTip text 您还有1天才可以学习\n"),
            0)
      << output;
}

// The app killed after the run was journaled and posted but before the server answered (the
// server stalls meanwhile, then takes the orphaned request): the next start posts the run again
// and the server applies it once.
TEST_F(UnsavedRunJourney, AnAppKilledBeforeTheAnswerSavesTheRunOnce) {
  pid_t app = StartApp(SignInAndStudy() + "wait 600\n");
  ASSERT_TRUE(Until([&] { return AppLog().find("##########Start Time") != std::string::npos; }))
      << ReadFile(dir / "out-async.txt");
  server.Pause();
  bool posted = Until([&] {
    return !Journal().empty() && AppLog().find("SaveLessonRecord :") != std::string::npos;
  });
  // The post has left the app: its bytes wait in the stalled server's connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(app, SIGKILL);
  waitpid(app, nullptr, 0);
  server.Resume();
  ASSERT_TRUE(posted) << ReadFile(dir / "out-async.txt");
  ASSERT_EQ(Journal().size(), 1u);
  // The orphaned request reaches the server, which applies it and answers no one.
  EXPECT_TRUE(Until([&] { return Record(id, 5900101).found; }, 20));

  ASSERT_EQ(Run(NextStart()), 0) << output;
  EXPECT_NE(AppLog().find("of lesson 5900101 saved late (applied before)"), std::string::npos);
  ExpectTheRunSavedOnce();
}

}  // namespace
