// The study tab's panels: the review forecast against the lesson list's own gate, the weak
// points and the mistakes run from the question status, and the study calendar from the
// server's reply (or its absence).
#include <gmock/gmock.h>

#include <map>

#include "HomeFixture.h"
#include "home/StudyTab.h"
#include "study/Study.h"
#include "study/WordSort.h"

using hometest::Day;
using hometest::HomeTest;

namespace {

class InsightsTest : public HomeTest {
 protected:
  // The study tab in view, scrolled so that `path` can be tapped.
  void Reveal(const std::string& path) {
    for (float f = 0.9f; f > -0.05f && !app.Reach(path).empty(); f -= 0.1f)
      app.DragTo("svStudy", std::max(f, 0.0f));
    ASSERT_EQ(app.Reach(path), "") << path;
  }
  // Status text "id,right,wrong,overtime" for a question of the fixture's lessons.
  static void SetCounts(LessonInfo* l, int question, int right, int wrong, int overtime) {
    for (auto& q : l->QuestionList)
      if (q.QuestionId == question) {
        q.Right = right;
        q.Wrong = wrong;
        q.Overtime = overtime;
      }
  }
};

}  // namespace

// Every box, studied before, on and after the sign-in date at both ends of the day: on each of
// the 14 days, with the clock moved to it, a lesson may be started exactly when the forecast
// made on the first day has listed it on that day or before.
TEST_F(InsightsTest, ForecastAgreesWithTheLessonListForEveryBoxOnEveryDay) {
  const core::DateTime signIn = Global::QuorlixNow;
  int id = 950, number = 10;
  for (int box = 0; box <= 6; ++box)
    for (int ago : {-1, 0, 1, 2, 3, 4})
      for (int hour : {0, 23}) {
        LessonInfo* l = AddLesson(id++, 90001, number++, "复习" + std::to_string(box), {1});
        l->BoxId = box;
        l->StudyTime = signIn.Date().AddDays(-ago);
        l->StudyTime.hour = hour;
        l->StudyTime.minute = 59;
      }
  Main& main = LoadMain();
  const auto days = main.Insights().forecast.Days();
  ASSERT_EQ(days.size(), 14u);
  std::map<const LessonInfo*, int> firstDay;
  for (int k = 0; k < 14; ++k) {
    EXPECT_EQ(days[k].date, signIn.Date().AddDays(k));
    for (const LessonInfo* l : days[k].lessons) {
      EXPECT_EQ(firstDay.count(l), 0u) << l->LessonName << " listed twice";
      firstDay[l] = k;
    }
  }
  // Box 6 studied after the sign-in date waits 4 days; everything here is due within the 14.
  EXPECT_EQ(firstDay.size(), main.LessonItems().size());

  for (int k = 0; k < 14; ++k) {
    Global::QuorlixNow = signIn.AddDays(k);
    Global::QuorlixNow.hour = k % 2 ? 0 : 23;  // the time of day never matters
    Main& at = LoadMain();
    const auto& items = at.LessonItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
      at.OnLessonClick("item" + std::to_string(i));
      const bool listed = firstDay.count(items[i]) && firstDay.at(items[i]) <= k;
      EXPECT_EQ(app.Shown("nbStudyStart"), listed)
          << "day " << k << ": box " << items[i]->BoxId << " studied "
          << items[i]->StudyTime.ToString();
      EXPECT_EQ(app.Shown("tLessonTip"), !listed);
    }
  }
}

TEST_F(InsightsTest, ForecastCardAndDayList) {
  lessons[0]->BoxId = 3;                      // studied today: due tomorrow
  lessons[0]->StudyTime = Day(2026, 12, 23, 7);
  lessons[1]->BoxId = 6;                      // studied yesterday: due in two days
  lessons[1]->StudyTime = Day(2026, 12, 22, 20);
  Global::CurMenuId = 1;
  LoadMain();
  EXPECT_EQ(app.Text("tForecastSummary"), "今天可学 1 课，未来13天还有 2 课到期");
  EXPECT_EQ(app.Text("vForecastDays/day0/tDayCount"), "1");
  EXPECT_EQ(app.Text("vForecastDays/day0/tDayName"), "今天");
  EXPECT_EQ(app.Text("vForecastDays/day1/tDayCount"), "1");
  EXPECT_EQ(app.Text("vForecastDays/day1/tDayName"), "明天");
  EXPECT_EQ(app.Text("vForecastDays/day2/tDayCount"), "1");
  EXPECT_EQ(app.Text("vForecastDays/day2/tDayName"), "周五");
  EXPECT_EQ(app.Text("vForecastDays/day3/tDayCount"), "");

  ASSERT_NO_FATAL_FAILURE(Reveal("bForecast"));
  ASSERT_TRUE(app.Click("bForecast"));
  EXPECT_TRUE(app.Shown("npForecast"));
  EXPECT_EQ(app.Text("tForecastDay"), "今天 · 12月23日 周三 · 可学 1 课");
  EXPECT_EQ(app.Text("vForecast/item0/tLessonName"), "#3 冠词");
  EXPECT_EQ(app.Text("vForecast/item0/tLessonStage"), "新课 · 还没有学过");
  ASSERT_TRUE(app.Click("vForecastViewDays/day2"));
  EXPECT_EQ(app.Text("tForecastDay"), "12月25日 周五 · 1 课到期");
  app.Frame();
  EXPECT_EQ(app.Text("vForecast/item0/tLessonName"), "#2 代词");
  EXPECT_EQ(app.Text("vForecast/item0/tLessonStage"), "紫色盒 · 第1遍复习");
  ASSERT_TRUE(app.Click("vForecastViewDays/day5"));
  EXPECT_TRUE(app.Shown("tForecastDayEmpty"));
  ASSERT_TRUE(app.Click("bForecastBack"));
  EXPECT_FALSE(app.Shown("npForecast"));
}

TEST_F(InsightsTest, WeakPointsOnTheCardAndInTheFullView) {
  // Lesson 901 holds questions 1, 2, 3; lesson 902 holds 4 (and 99, not in the course).
  SetCounts(lessons[0], 1, 4, 4, 0);  // points 10102 0 and 10102 10000
  SetCounts(lessons[0], 2, 9, 1, 0);  // points 10102 10000 and 10000 0
  SetCounts(lessons[0], 3, 1, 1, 0);  // points 10102 20000 and 10102 0
  SetCounts(lessons[1], 4, 2, 0, 1);  // point 10000 0
  Global::CurMenuId = 1;
  Main& main = LoadMain();
  const auto& r = main.Insights().weak.Ranking();
  // 名词的复数 5/10, 规则变化 13/18, 词法 11/13; 不规则变化 has 2 answers only.
  ASSERT_EQ(r.ranked.size(), 3u);
  EXPECT_EQ(r.ranked[0].point->Content, "名词的复数");
  EXPECT_EQ(r.ranked[1].point->Content, "规则变化");
  EXPECT_EQ(r.ranked[2].point->Content, "词法");
  ASSERT_EQ(r.tooFew.size(), 1u);
  EXPECT_EQ(r.tooFew[0].point->Content, "不规则变化");

  EXPECT_EQ(app.Text("vWeakTop/point0/tPointName"), "名词的复数");
  EXPECT_EQ(app.Text("vWeakTop/point0/tPointShare"), "50%");
  EXPECT_EQ(app.Text("vWeakTop/point0/tPointCount"), "答对5/10次");
  EXPECT_EQ(app.Text("vWeakTop/point2/tPointShare"), "85%");
  EXPECT_EQ(app.Text("tWeakNote"), "共4个知识点，正确率最低的3个；1个答题太少，暂不排名");
  EXPECT_FALSE(app.Shown("tWeakEmpty"));

  ASSERT_NO_FATAL_FAILURE(Reveal("bWeakAll"));
  ASSERT_TRUE(app.Click("bWeakAll"));
  EXPECT_EQ(app.Text("vWeak/point3/tPointName"), "不规则变化");
  EXPECT_EQ(app.Text("vWeak/point3/tPointShare"), "—");
  EXPECT_EQ(app.Text("vWeak/point3/tPointCount"), "仅答2次");
  EXPECT_TRUE(app.Shown("tWeakFewTitle"));
  EXPECT_FALSE(app.Shown("vWeak/point3/iPointTrack"));

  // A point's view: its figure, and the explanations of its answered questions.
  ASSERT_TRUE(app.Click("vWeak/point0"));
  EXPECT_TRUE(app.Shown("npPoint"));
  EXPECT_EQ(app.Text("tPointTitle"), "名词的复数");
  EXPECT_EQ(app.Text("tPointFigure"), "正确率 50%（答对5次，共答10次）");
  EXPECT_EQ(app.Scene().FindAllWithTag("niPointExplain").size(), 2u);
  EXPECT_THAT(app.Text("explain0/tExplainText"), ::testing::HasSubstr("你的作答：答对4次，答错4次"));
  EXPECT_THAT(app.Text("explain1/tExplainText"), ::testing::HasSubstr("你的作答：答对1次，答错1次"));
  ASSERT_TRUE(app.Click("bPointBack"));
  EXPECT_FALSE(app.Shown("npPoint"));
  EXPECT_TRUE(app.Shown("npWeak"));
}

TEST_F(InsightsTest, PointViewPlaysItsVideo) {
  // Question 2 tests 规则变化 (10102 10000), whose key the catalogue has.
  SetCounts(lessons[0], 2, 0, 5, 0);
  Global::CurMenuId = 1;
  LoadMain();
  ASSERT_NO_FATAL_FAILURE(Reveal("vWeakTop/point0"));
  ASSERT_TRUE(app.Click("vWeakTop/point0"));
  ASSERT_TRUE(app.Shown("bPointVideo0"));
  EXPECT_FALSE(app.Shown("bPointVideo1"));
  ASSERT_TRUE(app.Click("bPointVideo0"));
  EXPECT_TRUE(app.Shown("pVideo"));
  ASSERT_FALSE(app.media.opened.empty());
  EXPECT_THAT(app.media.opened.back(), ::testing::HasSubstr("10102010000"));
}

TEST_F(InsightsTest, NoAnswersYetShowsTheEmptyTexts) {
  Global::ServerPractice = true;
  Global::CurMenuId = 1;
  LoadMain();
  EXPECT_TRUE(app.Shown("tWeakEmpty"));
  EXPECT_THAT(app.Text("tWeakEmpty"), ::testing::HasSubstr("还没有答题记录"));
  EXPECT_FALSE(app.Shown("tWeakNote"));
  EXPECT_TRUE(app.Shown("pPracticeCard"));
  EXPECT_THAT(app.Text("tPracticeInfo"), ::testing::HasSubstr("还没有错题"));
  EXPECT_FALSE(app.Get<ui::Button>("bPractice")->interactable);
}

TEST_F(InsightsTest, MistakesRunOpensTheStudyScreenWithTheMostMissed) {
  SetCounts(lessons[0], 1, 1, 3, 0);
  SetCounts(lessons[0], 2, 5, 0, 0);
  SetCounts(lessons[0], 3, 0, 1, 1);
  // The practice answers the server keeps count as well: question 3 was practised right.
  Global::User::PracticeList = {TinyQuestionInfo(3)};
  Global::User::PracticeList[0].Right = 1;
  Global::ServerPractice = true;
  Global::CurMenuId = 1;
  LoadMain();
  EXPECT_EQ(app.Text("tPracticeInfo"), "共2道错题，本次练习答错最多的2道，不改变课程进度。");
  ASSERT_NO_FATAL_FAILURE(Reveal("bPractice"));
  ASSERT_TRUE(app.Click("bPractice"));
  app.Frame();
  ASSERT_EQ(app.Scene().Name(), "Study");
  auto* study = app.Scene().ControllerAs<Study>();
  ASSERT_NE(study, nullptr);
  EXPECT_TRUE(study->IsPractice());
  std::vector<int> run;
  for (const auto& q : WordSort::tmpQuestionList) run.push_back(q.QuestionId);
  EXPECT_EQ(run, (std::vector<int>{1, 3}));
  EXPECT_TRUE(Global::User::PracticeQuestions.empty());  // taken by this run only
}

TEST_F(InsightsTest, WithoutPracticeOnTheServerTheButtonIsHidden) {
  SetCounts(lessons[0], 1, 1, 3, 0);
  Global::ServerPractice = false;
  Global::CurMenuId = 1;
  LoadMain();
  EXPECT_FALSE(app.Shown("pPracticeCard"));
  EXPECT_FALSE(app.Shown("bPractice"));
}

TEST_F(InsightsTest, CalendarShowsOnlyWhenTheServerAnswers) {
  Global::Server = "http://srv/grammar/";
  // An older server refuses the action it does not know.
  app.http.Route("userstudy.php", R"({"error":-2,"info":"参数错误"})");
  Global::CurMenuId = 1;
  LoadMain();
  app.Step(0.2);
  ASSERT_EQ(app.http.RequestsTo("userstudy.php").size(), 1u);
  EXPECT_EQ(app.http.RequestsTo("userstudy.php")[0].Field("act"), "history");
  EXPECT_FALSE(app.Shown("bHistory"));

  app.http.Clear();
  app.http.Route("userstudy.php", R"({"error":0,"today":"2026-12-23","days":[
      {"date":"2026-12-21","seconds":1500,"runs":2},{"date":"2026-12-22","seconds":300,"runs":1},
      {"date":"2026-12-23","seconds":2700,"runs":3},{"date":"2026-11-02","seconds":600,"runs":1}]})");
  LoadMain();
  app.Step(0.2);
  EXPECT_TRUE(app.Shown("bHistory"));
  EXPECT_EQ(app.Text("tHistoryStreak"), "已连续 3天");
  EXPECT_EQ(app.Text("tHistoryFigures"), "最长连续3天 · 学习4天 · 累计1小时25分");
  // Today is a Wednesday: the last column runs Monday to Wednesday, then nothing.
  EXPECT_TRUE(app.Shown("vHistoryGrid/week25/c2"));
  EXPECT_FALSE(app.Shown("vHistoryGrid/week25/c3"));

  ASSERT_NO_FATAL_FAILURE(Reveal("bHistory"));
  ASSERT_TRUE(app.Click("bHistory"));
  EXPECT_TRUE(app.Shown("npHistory"));
  EXPECT_EQ(app.Text("tHistoryCurrent"), "3天");
  EXPECT_EQ(app.Text("tHistoryDays"), "4天");
  EXPECT_EQ(app.Text("tHistoryTotal"), "1小时25分");
  EXPECT_EQ(app.Text("tHistoryDay"), "12月23日 周三：学习45分钟，完成3次");
  EXPECT_EQ(app.Text("vHistory/week25/d0/d0Text"), "21");
  ASSERT_TRUE(app.Click("vHistory/week25/d0"));
  EXPECT_EQ(app.Text("tHistoryDay"), "12月21日 周一：学习25分钟，完成2次");
  ASSERT_TRUE(app.Click("bHistoryBack"));
  EXPECT_FALSE(app.Shown("npHistory"));
}

TEST_F(InsightsTest, CalendarIsAskedForOnlyWhenTheStudyTabIsOpened) {
  Global::Server = "http://srv/grammar/";
  app.http.Route("userstudy.php", R"({"error":0,"today":"2026-12-23","days":[]})");
  LoadMain();
  app.Step(0.2);
  EXPECT_TRUE(app.http.RequestsTo("userstudy.php").empty());
  ASSERT_TRUE(app.Click("nbStudy"));
  app.Step(1.0);
  ASSERT_TRUE(app.Click("nbHome"));
  app.Step(1.0);
  ASSERT_TRUE(app.Click("nbStudy"));
  app.Step(1.0);
  EXPECT_EQ(app.http.RequestsTo("userstudy.php").size(), 1u);
  EXPECT_TRUE(app.Shown("bHistory"));
  EXPECT_EQ(app.Text("tHistoryStreak"), "今天还没有学习");
}
