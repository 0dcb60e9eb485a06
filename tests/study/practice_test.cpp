// A practice run of missed questions: studied on the same screen, saved as practice answers;
// no lesson's box, pass or counters move, and the weak-point figures take the new answers.
#include "StudyFixture.h"
#include "core/WeakPoints.h"

using studytest::StudyTest;

namespace {

class PracticeTest : public StudyTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) AddQuestion(2001 + i, 2, "Practice question " + std::to_string(i) + " ____.");
    lesson = AddLesson(1000200, {2001, 2002, 2003, 2004}, 5);
    lesson->StudyLoop = 1;
    lesson->Right = 30;
    lesson->Wrong = 9;
    lesson->Overtime = 2;
    lesson->StudyTime = {2026, 12, 20, 8, 0, 0};
    for (auto& q : lesson->QuestionList) q.Wrong = q.QuestionId == 2001 ? 3 : 1;
    Global::User::RightClickToday = 4;  // a run left earlier: its answers wait for the next save
    Global::User::WrongClickToday = 2;
    Global::ServerPractice = true;
    Global::User::PracticeQuestions = {2001, 2003};
  }

  std::string Status() const {
    std::string s;
    for (auto& q : lesson->QuestionList)
      s += std::to_string(q.QuestionId) + "," + std::to_string(q.Right) + "," + std::to_string(q.Wrong) +
           "," + std::to_string(q.Overtime) + ";";
    return s;
  }

  // Answers every question of the run: the first showing of 2001 wrong, everything else right.
  void StudyTheRun() {
    app.Load("Study");
    ASSERT_TRUE(app.Shown("pTip"));
    EXPECT_EQ(app.Text("tInfo"), "错题练习共2道题目\n练习不改变课程的学习阶段\n是否开始练习?");
    EXPECT_EQ(app.Text("tTitle"), "错题练习");
    ASSERT_TRUE(app.Click("bTipOk"));
    bool missed = false;
    while (WordSort::GetCurrent()) {
      if (WordSort::GetCurrent()->QuestionId == 2001 && !missed) {
        ASSERT_NO_FATAL_FAILURE(AnswerWrongChoice());
        missed = true;
      } else {
        ASSERT_NO_FATAL_FAILURE(AnswerRight());
      }
      ASSERT_NO_FATAL_FAILURE(Next());
    }
  }

  LessonInfo* lesson = nullptr;
};

}  // namespace

TEST_F(PracticeTest, LeavesBoxesAndCountersAndMovesTheWeakPointFigure) {
  const std::string statusBefore = Status();
  auto figure = [&] {
    auto q = WeakPoints::CountQuestions({lesson}, Global::User::PracticeList);
    for (auto& c : q)
      if (c.questionId == 2001) return c.counts;
    return WeakPoints::Counts{};
  };
  const auto before = figure();
  app.http.Route("userstudy.php", R"({"error":0,"save_status":1,"practice_status":"2001,1,1,0;2003,1,0,0;"})");
  ASSERT_NO_FATAL_FAILURE(StudyTheRun());

  EXPECT_TRUE(app.Shown("pResult"));
  EXPECT_EQ(app.Text("tResult"),
            "错题练习完成!\n总计2道题目\n您这次练习总共做了3遍\n练习不改变课程的学习阶段\n");
  app.Step(0.5);
  EXPECT_TRUE(app.Shown("bResult"));
  EXPECT_EQ(app.Text("tSaveStatus"), "练习记录已保存");

  // One request: the practice answers of this run, no lesson save and no record load.
  const auto& requests = app.http.RequestsTo("userstudy.php");
  ASSERT_EQ(requests.size(), 1u);
  const auto& save = requests[0];
  EXPECT_EQ(save.Field("act"), "practice");
  EXPECT_EQ(save.Field("id"), "7");
  EXPECT_EQ(save.Field("pwd"), "digest");
  EXPECT_EQ(save.Field("book_id"), "10001");
  EXPECT_EQ(save.Field("question_status"), "2001,1,1,0;2003,1,0,0;");
  EXPECT_FALSE(save.Field("valid_sec").empty());

  EXPECT_EQ(lesson->BoxId, 5);
  EXPECT_EQ(lesson->StudyLoop, 1);
  EXPECT_EQ(lesson->Right, 30);
  EXPECT_EQ(lesson->Wrong, 9);
  EXPECT_EQ(lesson->Overtime, 2);
  EXPECT_EQ(Status(), statusBefore);
  ASSERT_TRUE(app.Click("bResult"));
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");
  EXPECT_EQ(Global::User::RightClickToday, 4);
  EXPECT_EQ(Global::User::WrongClickToday, 2);
  EXPECT_EQ(Global::User::OuttimeTimesToday, 0);
  EXPECT_EQ(Global::User::ValidSecToday, 0);
  EXPECT_EQ(WordSort::currentLesson, nullptr);

  // The server's practice figures replace the ones in memory and count from now on.
  const auto after = figure();
  EXPECT_EQ(after.right, before.right + 1);
  EXPECT_EQ(after.wrong, before.wrong + 1);
  ASSERT_EQ(Global::User::PracticeList.size(), 2u);
}

TEST_F(PracticeTest, AFailedSaveOffersRetryAndTheWayBackKeepsEverything) {
  headless::FakeHttp::Reply down;
  down.fail = true;
  app.http.Route("userstudy.php", down);
  app.http.Route("userstudy.php", R"({"error":0,"save_status":1,"practice_status":"2001,1,1,0;"})");
  ASSERT_NO_FATAL_FAILURE(StudyTheRun());
  app.Step(0.5);
  EXPECT_FALSE(app.Shown("bResult"));
  EXPECT_TRUE(app.Shown("bSaveRetry"));
  EXPECT_EQ(app.Text("tSaveStatus"), "练习记录没有保存（无法连接服务器）\n请检查网络后重试");
  ASSERT_TRUE(app.Click("bSaveRetry"));
  app.Step(0.5);
  EXPECT_TRUE(app.Shown("bResult"));
  auto requests = app.http.RequestsTo("userstudy.php");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Field("question_status"), requests[0].Field("question_status"));
  EXPECT_EQ(requests[1].Field("valid_sec"), requests[0].Field("valid_sec"));
  // The same run: the server counts it once even when the first post did arrive.
  EXPECT_EQ(requests[0].Field("run_id").size(), 32u);
  EXPECT_EQ(requests[1].Field("run_id"), requests[0].Field("run_id"));
  EXPECT_EQ(lesson->BoxId, 5);
}

TEST_F(PracticeTest, LeavingEarlySavesNothingAndRestoresTheDayCounters) {
  app.Load("Study");
  ASSERT_TRUE(app.Click("bTipOk"));
  ASSERT_NO_FATAL_FAILURE(AnswerWrongChoice());
  EXPECT_EQ(Global::User::WrongClickToday, 3);
  app.Step(1.0);
  ASSERT_TRUE(app.Click("bQuit"));
  ASSERT_TRUE(app.Click("bQuitYes"));
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");
  EXPECT_TRUE(app.http.RequestsTo("userstudy.php").empty());
  EXPECT_EQ(Global::User::WrongClickToday, 2);
  EXPECT_EQ(lesson->Wrong, 9);
  // The next visit studies the lesson again, not the practice run.
  app.Load("Study");
  EXPECT_FALSE(S().IsPractice());
  EXPECT_EQ(WordSort::GetQuestionNum(), 4);
}
