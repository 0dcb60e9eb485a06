/*
 * Checks how study records travel between the lessons and the server: counters are written as text
 * and read back, a load reply is applied to the lessons in Global::LessonList, and save, load and
 * settings requests are built from the user's state. Lessons have to be in the list before a reply
 * is loaded, because records are matched to them by book and lesson id. The fake HTTP layer keeps
 * the requests so that their fields can be compared in order.
 */
#include "Fixture.h"
#include "core/StudyRecords.h"

using coretest::CoreTest;

namespace {
// It does not look for an existing lesson, so calling it twice with the same ids gives two
// entries, which a test below needs.
LessonInfo* AddLesson(int book, int id, std::vector<int> questions) {
  LessonInfo& l = Global::LessonList.Emplace();
  l.BookId = book;
  l.LessonId = id;
  for (int q : questions) l.QuestionList.emplace_back(q);
  return &l;
}
}  // namespace

TEST(QuestionStatus, TextBothWays) {
  LessonInfo l;
  EXPECT_EQ(StudyRecords::QuestionStatusText(l), "");
  l.QuestionList = {TinyQuestionInfo(1203), TinyQuestionInfo(1207)};
  l.QuestionList[0].Right = 2;
  l.QuestionList[0].Wrong = 1;
  // A question without answers is still written, with zeros.
  EXPECT_EQ(StudyRecords::QuestionStatusText(l), "1203,2,1,0;1207,0,0,0;");
  LessonInfo back;
  back.QuestionList = {TinyQuestionInfo(1203), TinyQuestionInfo(1207), TinyQuestionInfo(9)};
  back.QuestionList[2].Right = 5;
  // Later groups win; bad groups are skipped and counted; unnamed questions keep their values.
  EXPECT_EQ(StudyRecords::ApplyQuestionStatus(back, "1203,0,0,0;1207,1,2,3;1203,2,1,0;9,1;9,x,1,1;;"), 2);
  // The two bad groups are 9,1, which is too short, and 9,x,1,1, which has a letter for a number.
  // The empty piece between the last semicolons is not counted, and question 9 keeps its 5.
  EXPECT_EQ(StudyRecords::QuestionStatusText(back), "1203,2,1,0;1207,1,2,3;9,5,0,0;");
}

TEST_F(CoreTest, LoadBookRecordAppliesRecords) {
  auto* a = AddLesson(30001, 1, {11, 12});
  auto* dup = AddLesson(30001, 1, {11});  // a duplicate lesson entry gets the record too
  auto* other = AddLesson(10001, 1, {11});
  auto* untouched = AddLesson(30001, 2, {21});
  // The value differs from the box 1 in its record, so a record applied by mistake would show.
  untouched->BoxId = 4;
  // The reply mixes numbers and numbers as text, which read alike. The first two records are for
  // the same lesson but name different questions. One names question 404, which the lesson lacks,
  // and the last names a book that is not loaded.
  int rc = Global::LoadBookRecord(R"( {"error":0,"lesson_list":[
      {"book_id":30001,"lesson_id":1,"box_id":2,"right":1,"wrong":1,"overtime":1,
       "study_time":"2024-04-01 10:00:00","study_loop":1,"question_status":"11,9,9,9;"},
      {"book_id":"30001","lesson_id":"1","box_id":"3","right":"5","wrong":"6","overtime":"7",
       "study_time":"2024-05-01 08:00:00","question_status":"12,1,2,3;404,1,1,1;"},
      {"book_id":10001,"lesson_id":1,"box_id":6,"study_time":"2024-05-02 09:00:00","question_status":""},
      {"book_id":30001,"lesson_id":2,"box_id":1,"study_time":"never"},
      {"book_id":99,"lesson_id":1,"box_id":1,"study_time":"2024-05-02 09:00:00"}]} )");
  // Records that cannot be used do not make the load fail.
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(a->BoxId, 3);  // the later record wins
  EXPECT_EQ(a->Right, 5);
  EXPECT_EQ(a->Wrong, 6);
  EXPECT_EQ(a->Overtime, 7);
  EXPECT_EQ(a->StudyLoop, 0);  // absent study_loop reads as 0
  EXPECT_EQ(a->StudyTime.ToString(), "2024-05-01 08:00:00");
  // The lesson's own figures are replaced by the later record, while question counters build up
  // across records: 11 keeps the 9 from the first, and 12 gets its values from the second.
  EXPECT_EQ(a->QuestionList[0].Right, 9);  // set by the first record, not named by the second
  EXPECT_EQ(a->QuestionList[1].Overtime, 3);
  EXPECT_EQ(dup->BoxId, 3);
  EXPECT_EQ(other->BoxId, 6);  // records match lessons of any book
  EXPECT_EQ(other->QuestionList[0].Right, 0);  // empty question_status keeps counters
  EXPECT_EQ(untouched->BoxId, 4);  // bad study_time: the record is skipped whole
}

TEST_F(CoreTest, LoadBookRecordFailuresChangeNothing) {
  auto* l = AddLesson(30001, 1, {11});
  l->BoxId = 5;
  // This is the tail of a reply, starting with a comma, so that each case can put its own error
  // member in front. The record would move the lesson to box 1, which makes a wrongly applied one
  // visible.
  const char* okRecord = R"(,"lesson_list":[{"book_id":30001,"lesson_id":1,"box_id":1,"study_time":"2024-05-01"}]})";
  struct Case { std::string reply; int want; };
  // An error code given as text, "-3", counts as an error too. An object without an error or
  // without a lesson list is accepted and simply has nothing to apply.
  for (const auto& c : {Case{"", -1}, Case{" \r\n\t", -1}, Case{std::string(R"({"error":1)") + okRecord, -1},
                        Case{std::string(R"({"error":"-3")") + okRecord, -1}, Case{"<html>oops</html>", -1},
                        Case{"[1,2]", -1}, Case{R"({"error":0})", 0}, Case{"{}", 0},
                        Case{R"({"error":0,"lesson_list":[]})", 0}}) {
    EXPECT_EQ(Global::LoadBookRecord(c.reply), c.want) << c.reply;
    EXPECT_EQ(l->BoxId, 5) << c.reply;
  }
  // An error that is no number reads as 0, so the record is applied. Its study_time, a date with
  // no time of day, is good enough as well.
  EXPECT_EQ(Global::LoadBookRecord(std::string(R"({"error":"x")") + okRecord), 0);
  EXPECT_EQ(l->BoxId, 1);
}

TEST_F(CoreTest, SaveAndLoadRequestsCarryParametersInOrder) {
  Global::Server = "http://h/grammar/";
  Global::DebugMode = 1;
  Global::User::UserId = 42;
  Global::User::PassWord = "digest";
  // This differs from the lesson's book on purpose: the save must send the lesson's 30001, while
  // the load and the settings send the current 10001.
  Global::User::CurrentBookId = 10001;
  Global::User::ValidSecToday = 90;
  Global::User::WrongClickToday = 2;
  Global::User::RightClickToday = 8;
  Global::User::ClickTimesToday = 10;
  Global::User::OuttimeTimesToday = 1;
  Global::User::EnableSound = 1;
  LessonInfo l;
  l.BookId = 30001;
  l.LessonId = 7;
  l.BoxId = 3;
  l.StudyLoop = 1;
  l.Right = 4;
  // A negative counter goes out as it is, without being raised to 0.
  l.Wrong = -1;
  l.Overtime = 0;
  l.QuestionList = {TinyQuestionInfo(1203)};
  ASSERT_TRUE(Global::SaveLessonRecord(l));
  ASSERT_TRUE(Global::LoadRecordRequest("LoadAndQuit:"));
  ASSERT_TRUE(Global::SaveConfig());
  const auto& sent = http.Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].url, "http://h/grammar/userstudy.php");
  EXPECT_EQ(sent[0].fields,
            (platform::FormFields{{"act", "save"}, {"id", "42"}, {"pwd", "digest"}, {"book_id", "30001"},
                                  {"lesson_id", "7"}, {"box_id", "3"}, {"study_loop", "1"},
                                  {"question_status", "1203,0,0,0;"}, {"right", "4"}, {"wrong", "-1"},
                                  {"overtime", "0"}, {"valid_sec", "90"}, {"wrong_today", "2"},
                                  {"right_today", "8"}, {"click_today", "10"}, {"outtime_today", "1"}}));
  // The load names its field book, where the other two requests say book_id.
  EXPECT_EQ(sent[1].fields,
            (platform::FormFields{{"act", "load"}, {"id", "42"}, {"pwd", "digest"}, {"book", "10001"}}));
  EXPECT_EQ(sent[2].url, "http://h/grammar/userconfig.php");
  EXPECT_EQ(sent[2].fields, (platform::FormFields{{"act", "quit"}, {"id", "42"}, {"pwd", "digest"},
                                                       {"is_enable_sound", "1"}, {"book_id", "10001"}}));
  // The text passed to LoadRecordRequest opens the log line, and the password is written as ***
  // there although the request itself carries it.
  EXPECT_TRUE(log.Contains("LoadAndQuit:http://h/grammar/userstudy.php?act=load&id=42&pwd=***&book=10001"));
  EXPECT_TRUE(log.Contains("SaveLessonRecord :http://h/grammar/userstudy.php?act=save"));
  EXPECT_TRUE(log.Contains("SaveConfig:"));
  EXPECT_FALSE(log.Contains("digest"));
}
