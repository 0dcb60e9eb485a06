// The home scene: set-up, tabs and their slide, figures, the lesson list and its review gate,
// the lesson detail panel.
#include <gmock/gmock.h>

#include "HomeFixture.h"
#include "tests/support/TextBounds.h"

using hometest::Day;
using hometest::HomeTest;
using ::testing::ElementsAre;

namespace {

// Drives the home scene from data to screen: a test fills Global::User and the fixture's lessons,
// loads Main, taps nodes by name, then reads back texts, colours, positions and the globals the
// scene wrote. Data is mostly set before LoadMain, because the scene takes its figures and builds
// its lesson list while loading; a test that needs other figures loads again. Slides and the
// late-save notice move on through app.Step and app.Frame, so their checks depend on how much time
// was stepped before. The GetStudyDays and AccuracyText tests call Main's functions directly,
// without a scene.
const engine::Color kSelected{0.25490198f, 0.7490196f, 1.0f, 1.0f};
const engine::Color kNormal{0.5686275f, 0.6f, 0.69803923f, 1.0f};
// kPanels and kTabs run in parallel, and their index is the value of Global::CurMenuId: 2 means
// pTree and nbTree. Reordering one array alone would pair a panel with the wrong button.
const char* kPanels[] = {"pHome", "pStudy", "pTree", "pSetting", "pMy"};
const char* kTabs[] = {"nbHome", "nbStudy", "nbTree", "nbSetting", "nbMy"};

int CountLines(const headless::MemoryLog& log, const std::string& fragment) {
  int n = 0;
  // The comparison adds 0 or 1, so a line that holds the fragment twice still counts once.
  for (auto& l : log.Lines()) n += l.find(fragment) != std::string::npos;
  return n;
}

}  // namespace

TEST(GetStudyDays, BoxesAndDayDifferences) {
  GlobalsForTest globals;
  Global::QuorlixNow = Day(2026, 12, 23, 8);
  // The expected value is the box's wait minus the calendar days since the study time; zero or
  // less means no wait is left. The rows give waits of 1 day for boxes 3 and 4, 2 for box 5 and 3
  // for box 6. Box 5 studied on the 13th gives 2 - 10 = -8, and box 3 studied ten days ahead gives
  // 1 + 10 = 11.
  struct Case { core::DateTime studied; int box; int expected; } cases[] = {
      {Day(2026, 12, 23, 23), 3, 1},   // studied on the sign-in date, later in the day
      {Day(2026, 12, 22, 23), 3, 0},   // the day before, whatever the hour
      {Day(2026, 12, 23), 4, 1},
      {Day(2026, 12, 22), 6, 2},
      {Day(2026, 12, 23), 6, 3},
      {Day(2026, 12, 13), 5, -8},
      {Day(2026, 12, 23), 5, 2},
      {Day(2026, 12, 23), 2, 0},
      {core::DateTime::MinValue(), 0, 0},   // never studied
      {Day(2027, 1, 2), 3, 11},        // a study time after the clock waits longer
  };
  for (auto& c : cases)
    EXPECT_EQ(Main::GetStudyDays(c.studied, c.box), c.expected)
        << c.studied.ToString() << " box " << c.box;
  // In a box that has a wait, the minimum date gives a large negative number, so a lesson without
  // a study time is never held back there. The exact figure doesn't matter, only its sign.
  EXPECT_LT(Main::GetStudyDays(core::DateTime::MinValue(), 6), 0);
}

TEST_F(HomeTest, SetUpShowsFiguresCaptionsAndVersion) {
  Global::User::AllLesson = 40;
  Global::User::CompleteLesson = 10;
  // With a total of 0 the share would be 0 / 0, so the scene has to avoid the division; the fill
  // must come out as 0. The lesson share above is the ordinary case, 10 / 40 = 0.25.
  Global::User::AllQuestion = 0;  // undefined share: drawn empty
  Global::User::CompleteQuestion = 0;
  Global::DebugMode = 0;
  Global::MajorVer = 2; Global::MinorVer = 1; Global::RevisionVer = 0;
  LoadMain();
  EXPECT_EQ(app.Text("tAllLesson"), "40");
  EXPECT_EQ(app.Text("tCompleteLesson"), "10");
  EXPECT_FLOAT_EQ(app.Get<ui::Image>("iCompleteLesson")->fillAmount, 0.25f);
  EXPECT_FLOAT_EQ(app.Get<ui::Image>("iCompleteQuestion")->fillAmount, 0.0f);
  EXPECT_EQ(app.Text("tMyUserName"), "learner");
  EXPECT_EQ(app.Text("bIntro"), "查看Quorlix语法版记忆流程说明");
  EXPECT_EQ(app.Text("bAbout"), "关于Quorlix语法版");
  EXPECT_EQ(app.Text("tAboutSoftName"), "Quorlix语法版");
  EXPECT_EQ(app.Text("tVer"), "Version 2.1.0");
  EXPECT_EQ(app.Text("tAboutVersion"), "Version 2.1.0");
}

// A lesson name too long for its row is set smaller, then cut with "…", and never runs under
// the stage marker or the 详情 button.
TEST_F(HomeTest, LongLessonNamesStayInTheirRow) {
  // The names are changed before loading because the rows are built from them during the load. The
  // second name is much longer than the first, so the two rows strain the shrinking and the
  // cutting differently.
  lessons[1]->LessonName = "定语从句（二）关系副词与非限制性从句";
  lessons[2]->LessonName = "非谓语动词（三）动名词作主语宾语表语定语以及它的复合结构与固定搭配";
  LoadMain();
  for (const char* item : {"vLesson/item1", "vLesson/item2"}) {
    SCOPED_TRACE(item);
    auto* title = app.Get<ui::Label>(std::string(item) + "/tLessonTitle");
    // This is the rectangle of the text as drawn, not the label's box. Comparing the box with its
    // neighbours would miss text that spills out of it.
    engine::Rect text = testsupport::DrawnTextRect(*title);
    EXPECT_TRUE(testsupport::Within(text, title->node().WorldRect()));
    for (const char* other : {"iStage", "tLessonStage", "bDetail"})
      EXPECT_FALSE(testsupport::Overlap(text, app.Find(std::string(item) + "/" + other)->WorldRect())) << other;
  }
  // This name fits by being set smaller, so no character is lost. The caption counts from 1 while
  // the node names count from 0, hence "#2" in item1.
  EXPECT_EQ(app.Text("vLesson/item1/tLessonTitle"), "#2 定语从句（二）关系副词与非限制性从句");
  // The detail panel's title, with the book's name before it, keeps to its box too.
  ASSERT_TRUE(app.Click("vLesson/item2/bDetail"));
  auto* detail = app.Get<ui::Label>("tLessonDetailTitle");
  EXPECT_TRUE(testsupport::Within(testsupport::DrawnTextRect(*detail), detail->node().WorldRect()));
}

TEST_F(HomeTest, DebugModeMarksTheVersionLines) {
  Global::DebugMode = 1;
  LoadMain();
  EXPECT_EQ(app.Text("tVer"), "Version 1.0.12 测试版");
  EXPECT_EQ(app.Text("tAboutVersion"), "Version 1.0.12 测试版");
}

// A start with tab 3 must look as if the slide had already ended: the panel rests at (0, -60)
// straight after loading, with no time stepped.
TEST_F(HomeTest, RestoresTheOpenTabWithoutSlide) {
  Global::CurMenuId = 3;
  LoadMain();
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(app.Shown(kPanels[k]), k == 3) << kPanels[k];
    auto* b = app.Get<ui::Button>(kTabs[k]);
    EXPECT_EQ(b->interactable, k != 3) << kTabs[k];
    // The label colour has to follow the same tab as the button's interactable flag, so both are
    // checked in one pass over the five tabs.
    EXPECT_EQ(b->node().GetInHierarchy<ui::Label>()->GetColor(), k == 3 ? kSelected : kNormal);
  }
  EXPECT_EQ(app.Find("pSetting")->AnchoredPosition(), (engine::Vec2{0, -60}));
  EXPECT_FALSE(app.Click("nbSetting"));  // the open tab's button is inert
}

// The valid tabs are 0 to 4. An index of 7 must neither crash the load nor fall back to another
// tab.
TEST_F(HomeTest, OutOfRangeTabLeavesEveryPanelHidden) {
  Global::CurMenuId = 7;
  LoadMain();
  for (auto* p : kPanels) EXPECT_FALSE(app.Shown(p)) << p;
}

TEST_F(HomeTest, TabSwitchSlidesBothPanels) {
  LoadMain();
  ASSERT_TRUE(app.Click("nbMy"));
  EXPECT_EQ(Global::CurMenuId, 4);
  // The slide starts from the right edge (x 1000); the tap's frame has moved it a little.
  engine::Vec2 start = app.Find("pMy")->AnchoredPosition();
  // The bounds allow for the frame that the tap itself takes: the panel has left x 1000 but
  // covered less than 150 of the way. An exact value would tie the test to the frame length and
  // the easing.
  EXPECT_GT(start.x, 850);
  EXPECT_LT(start.x, 1000);
  app.Step(0.3);
  // Halfway through, the leaving panel 0 and the entering panel 4 are both visible, while the
  // other three stay hidden.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(app.Shown(kPanels[k]), k == 0 || k == 4) << kPanels[k];
  engine::Vec2 mid = app.Find("pMy")->AnchoredPosition();
  EXPECT_GT(mid.x, 0);
  EXPECT_LT(mid.x, 1000);
  EXPECT_FLOAT_EQ(mid.y, -60);
  // The buttons swap state when the tap is handled, not when the slide ends, so the bar already
  // shows the new tab while the panels are still moving.
  EXPECT_FALSE(app.Get<ui::Button>("nbMy")->interactable);
  EXPECT_TRUE(app.Get<ui::Button>("nbHome")->interactable);
  // With the 0.3 before it, this step takes the slide past its end, so the resting places can be
  // compared exactly: the new panel at x 0, the old one at x -1000.
  app.Step(1.0);
  EXPECT_EQ(app.Find("pMy")->AnchoredPosition(), (engine::Vec2{0, -60}));
  EXPECT_EQ(app.Find("pHome")->AnchoredPosition(), (engine::Vec2{-1000, -60}));
  EXPECT_TRUE(app.Shown("pHome"));  // stays shown off screen until the next switch
}

TEST_F(HomeTest, SwitchDuringSlideStartsTheNewSlideAtOnce) {
  LoadMain();
  app.Click("nbMy");
  // 0.2 is short enough that pMy is still on its way in when the next tab is tapped.
  app.Step(0.2);
  ASSERT_TRUE(app.Click("nbTree"));
  EXPECT_EQ(Global::CurMenuId, 2);
  // Only the two panels of the new slide may show. pHome was still sliding out for the first
  // switch and has to be hidden at once, or three panels would be on screen.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(app.Shown(kPanels[k]), k == 4 || k == 2) << kPanels[k];
  app.Step(1.0);
  // The half-entered panel leaves from where the new slide starts it; nothing lags behind.
  EXPECT_EQ(app.Find("pTree")->AnchoredPosition(), (engine::Vec2{0, -60}));
  // pMy was stopped partway in from the right, yet must end fully out on the left. If the first
  // slide were still running, it would pull the panel back towards x 0.
  EXPECT_EQ(app.Find("pMy")->AnchoredPosition(), (engine::Vec2{-1000, -60}));
  // Back to a panel whose slide-out is over.
  app.Click("nbHome");
  // pHome was hidden before its own slide-out had finished, so this also shows that coming back
  // doesn't depend on where the panel was left.
  app.Step(1.0);
  EXPECT_EQ(app.Find("pHome")->AnchoredPosition(), (engine::Vec2{0, -60}));
  EXPECT_EQ(app.Find("pTree")->AnchoredPosition(), (engine::Vec2{-1000, -60}));
}

TEST_F(HomeTest, AnimaToTheOpenTabChangesNothing) {
  Main& m = LoadMain();
  // The open tab is already 0. Sliding here would make one panel both the entering and the leaving
  // one and could leave it off screen.
  m.AnimaTo(0);
  EXPECT_EQ(app.Find("pHome")->AnchoredPosition(), (engine::Vec2{0, -60}));
  EXPECT_FALSE(app.Shown("pMy"));
  m.OnHome();  // still resets the bar and marks the tab
  EXPECT_FALSE(app.Get<ui::Button>("nbHome")->interactable);
  EXPECT_TRUE(app.Get<ui::Button>("nbMy")->interactable);
}

TEST_F(HomeTest, HomeFigures) {
  // In the table, per adds a BookPer record with its remaining days, and permitted puts the book
  // in BookPermissionList. Without either, the book is a trial one; with both, the remaining days
  // are shown; with permission alone, there is no end date. User group 1 overrides the record, so
  // its 12 days are not shown. School names are trimmed, and one of blanks only counts as none.
  // Negative days show as a positive count under the "interrupted" title, so -3 gives 3, while 0
  // still counts as continuous.
  struct Case {
    std::string school; int days; int group; int remain; bool per; bool permitted;
    std::string schoolText, title, count, expire;
  } cases[] = {
      {"  实验中学 ", 5, 3, 0, false, false, "实验中学", "连续签到天数", "5", "当前课本是体验课本，无期限"},
      {"   ", -3, 3, 12, true, true, "您现在无归属学校", "中断签到天数", "3", "当前课本还有12天过期"},
      {"", 0, 1, 12, true, true, "您现在无归属学校", "连续签到天数", "0", "您是超级用户，当前课本无期限"},
      // A right to a paid book without an end date: no trial book, and no end.
      {"", 1, 3, 0, false, true, "您现在无归属学校", "连续签到天数", "1", "当前课本无期限"},
  };
  for (auto& c : cases) {
    Global::User::BookPermissionList.clear();
    if (c.permitted) Global::User::BookPermissionList.push_back(90001);
    Global::User::SchoolName = c.school;
    Global::User::ContinuousLoginDays = c.days;
    Global::User::UserGroup = c.group;
    Global::User::LoginPoint = 77;
    // The lists are global and outlive a scene load. Without clearing, the last row would find the
    // 12-day record of the row before it and fail.
    Global::User::BookPerList.clear();
    if (c.per) {
      auto per = std::make_unique<BookPer>();
      per->BookId = 90001;
      per->RemainDay = c.remain;
      Global::User::BookPerList.push_back(std::move(per));
    }
    LoadMain();
    EXPECT_EQ(app.Text("ntSchool"), c.schoolText);
    EXPECT_EQ(app.Text("ntLoginTitle"), c.title);
    EXPECT_EQ(app.Text("ntLogin"), c.count);
    EXPECT_EQ(app.Text("ntScore"), "77");
    EXPECT_EQ(app.Text("tBookExpire"), c.expire);
    EXPECT_EQ(app.Text("ntBookName"), "测试课本");
    EXPECT_FALSE(app.Shown("pTip"));
  }
}

// A lesson counts as mastered by either route, a completed pass or box 6. The first and third
// lessons qualify and box 5 does not, which gives 2 of 3.
TEST_F(HomeTest, MasteredCountAndItsShare) {
  lessons[0]->StudyLoop = 1;  // mastered by a completed pass
  lessons[1]->BoxId = 5;      // not yet
  lessons[2]->BoxId = 6;      // mastered by the last box
  LoadMain();
  EXPECT_EQ(app.Text("tHomeLessonAll"), "总计3课");
  EXPECT_EQ(app.Text("tHomeLessonComplete"), "已掌握2课");
  EXPECT_FLOAT_EQ(app.Get<ui::Image>("iHomeLessonComplete")->fillAmount, 2.0f / 3.0f);
}

TEST_F(HomeTest, LessonListItems) {
  lessons[0]->StudyLoop = 2;
  lessons[0]->BoxId = 3;
  lessons[0]->StudyTime = Day(2026, 12, 20);
  lessons[1]->BoxId = 6;
  lessons[1]->StudyTime = Day(2026, 12, 1);
  Main& m = LoadMain();
  ASSERT_EQ(m.LessonItems().size(), 3u);
  // Rows are 190 high, so three lessons need 3 * 190 = 570 of content, and the rows start at 0,
  // -190 and -380. The content height is what lets the list scroll to its last row.
  EXPECT_FLOAT_EQ(app.Find("vLesson")->Size().y, 570);
  auto items = app.Scene().FindAllWithTag("nLessonItem");
  ASSERT_EQ(items.size(), 3u);
  const float ys[] = {0, -190, -380};
  for (int i = 0; i < 3; ++i) {
    engine::Node* item = app.Find("vLesson/item" + std::to_string(i));
    EXPECT_EQ(item->AnchoredPosition(), (engine::Vec2{0, ys[i]}));
    // The first lesson is turned on by the load itself, and no other one with it.
    EXPECT_EQ(item->Get<ui::Toggle>()->IsOn(), i == 0);
  }
  engine::Node* first = app.Find("vLesson/item0");
  EXPECT_EQ(first->GetInHierarchy<ui::Label>(0)->text(), "#1 名词");
  // The pass shown is the one in progress: StudyLoop 2 means two passes done, so the row reads as
  // the third.
  EXPECT_EQ(first->GetInHierarchy<ui::Label>(1)->text(), "第3遍   题目  3");
  EXPECT_EQ(first->GetInHierarchy<ui::Label>(2)->text(), "学习阶段");
  auto* marker = first->FindDescendant("iStage")->Get<ui::Image>();
  EXPECT_EQ(marker->color, Global::YellowColor);
  EXPECT_EQ(marker->borderWidth, 0);
  engine::Node* second = app.Find("vLesson/item1");
  EXPECT_EQ(second->GetInHierarchy<ui::Label>(2)->text(), "已掌握");
  EXPECT_EQ(second->FindDescendant("iStage")->Get<ui::Image>()->color, Global::PurpleColor);
  auto* plain = app.Find("vLesson/item2")->FindDescendant("iStage")->Get<ui::Image>();
  EXPECT_GT(plain->borderWidth, 0);  // box 0 keeps the template's outline
  EXPECT_EQ(Global::User::CurrentLessonId, 901);
  // Box 3 waits 1 day and the lesson was studied three days ago, so 1 - 3 = -2 leaves nothing to
  // wait for. The start button and the waiting tip exclude each other.
  EXPECT_TRUE(app.Shown("nbStudyStart"));
  EXPECT_FALSE(app.Shown("tLessonTip"));
}

TEST_F(HomeTest, SelectionRunsOnLessonClickOncePerItemTurnedOn) {
  Global::DebugMode = 1;
  // Box 4 studied this morning still has 1 - 0 = 1 day to wait, so selecting this lesson must
  // close the gate, and selecting the third, unstudied one must open it again.
  lessons[1]->BoxId = 4;
  lessons[1]->StudyTime = Day(2026, 12, 23, 7);
  LoadMain();
  EXPECT_EQ(CountLines(app.log, "OnLessonClick: "), 0);  // building the list selects silently
  ASSERT_TRUE(app.Click("vLesson/item1"));
  EXPECT_EQ(CountLines(app.log, "OnLessonClick: "), 1);
  // Together with the count above, this shows that the single line belongs to the item turned on.
  // Turning item0 off must not run the handler as well, or a tap would count twice.
  EXPECT_EQ(CountLines(app.log, "OnLessonClick: item1"), 1);
  EXPECT_FALSE(app.Get<ui::Toggle>("vLesson/item0")->IsOn());
  EXPECT_EQ(Global::User::CurrentLessonId, 902);
  EXPECT_EQ(app.Text("tLessonTip"), "您还有1天才可以学习");
  EXPECT_TRUE(app.Shown("tLessonTip"));
  EXPECT_FALSE(app.Shown("nbStudyStart"));
  app.Click("vLesson/item1");  // already on: nothing more
  EXPECT_EQ(CountLines(app.log, "OnLessonClick: "), 1);
  app.Click("vLesson/item2");
  EXPECT_EQ(CountLines(app.log, "OnLessonClick: "), 2);
  EXPECT_EQ(Global::User::CurrentLessonId, 903);
  EXPECT_FALSE(app.Shown("tLessonTip"));
  EXPECT_TRUE(app.Shown("nbStudyStart"));
}

// The gate also applies to the lesson that the load selects by itself, with no tap. Box 6 has its
// own wording, as the wait is then for a review.
TEST_F(HomeTest, FirstLessonMasteredTodayWaitsThreeDays) {
  lessons[0]->BoxId = 6;
  lessons[0]->StudyTime = Day(2026, 12, 23, 6);
  LoadMain();
  EXPECT_EQ(app.Text("tLessonTip"), "该课已经掌握，3天之后可以复习");
  EXPECT_TRUE(app.Shown("tLessonTip"));
  EXPECT_FALSE(app.Shown("nbStudyStart"));
}

TEST_F(HomeTest, NoBookShowsTheTipAndAnEmptyList) {
  Global::User::CurrentBookId = 0;
  // A lesson id left over from an earlier book must not survive, so the load has to set it back to
  // 0 when there is nothing to select.
  Global::User::CurrentLessonId = 5;
  Main& m = LoadMain();
  EXPECT_TRUE(app.Shown("pTip"));
  EXPECT_EQ(app.Text("ntBookName"), "未选择课本");
  EXPECT_TRUE(m.LessonItems().empty());
  EXPECT_EQ(Global::User::CurrentLessonId, 0);
  EXPECT_FLOAT_EQ(app.Find("vLesson")->Size().y, 0);
  EXPECT_EQ(app.Text("tHomeLessonAll"), "总计0课");
  // An empty list makes the share 0 / 0, which must be drawn as empty.
  EXPECT_FLOAT_EQ(app.Get<ui::Image>("iHomeLessonComplete")->fillAmount, 0);
  EXPECT_FALSE(app.Shown("tLessonTip"));
  app.Click("bTipOk");
  EXPECT_FALSE(app.Shown("pTip"));
}

TEST_F(HomeTest, ReloadingTheSceneRebuildsTheList) {
  LoadMain();
  lessons[2]->BoxId = 5;
  app.Load("Main");
  // The count must be 3 and not 6: rows of the previous load may not remain beside the new ones.
  EXPECT_EQ(app.Scene().FindAllWithTag("nLessonItem").size(), 3u);
  EXPECT_EQ(Global::User::CurrentLessonId, 901);
}

TEST_F(HomeTest, StartLoadsTheStudyScene) {
  LoadMain();
  ASSERT_TRUE(app.Click("nbStudyStart"));
  // A frame passes before the name is read, which leaves room for a scene change that completes
  // after the tap.
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Study");
}

// --- lesson detail --------------------------------------------------------------------

TEST(LessonDetail, AccuracyRoundsHalfToEven) {
  // Overtime answers count in the total but not as right: 7 of 7 + 2 + 1 is 70%. Exact halves go
  // to the even neighbour, so 1 of 8 (12.5) gives 12 while 3 of 8 (37.5) gives 38. Three overtime
  // answers are a real 0%, whereas no answers at all gives the "not started" text and avoids
  // dividing by zero.
  struct Case { int r, w, o; std::string text; } cases[] = {
      {7, 2, 1, "您的本课正确率为 :70%"}, {1, 1, 0, "您的本课正确率为 :50%"},
      {1, 2, 0, "您的本课正确率为 :33%"}, {2, 1, 0, "您的本课正确率为 :67%"},
      {1, 7, 0, "您的本课正确率为 :12%"}, {3, 5, 0, "您的本课正确率为 :38%"},  // 37.5 → 38
      {0, 0, 0, "您还没有开始学习本课"},  {0, 0, 3, "您的本课正确率为 :0%"},
      {5, 0, 0, "您的本课正确率为 :100%"},
  };
  for (auto& c : cases) EXPECT_EQ(Main::AccuracyText(c.r, c.w, c.o), c.text) << c.r << c.w << c.o;
}

TEST_F(HomeTest, DetailPanelListsDistinctPointsInQuestionOrder) {
  lessons[0]->BoxId = 5;
  lessons[0]->Right = 7; lessons[0]->Wrong = 2; lessons[0]->Overtime = 1;
  LoadMain();
  ASSERT_TRUE(app.Click("vLesson/item0/bDetail"));
  EXPECT_EQ(Global::User::CurrentLessonId, 901);  // opening details does not select
  std::vector<std::pair<int, int>> got;
  // The expected order is that of first appearance. Sub id 10102 appears three times because its
  // class ids differ; merging by sub id alone would leave two points instead of four.
  for (KnowledgeInfo* k : Main::LessonPoints(*lessons[0])) got.emplace_back(k->SubId, k->ClassId);
  // Questions 3, 1, 2 in global order; each (sub, class) pair once.
  EXPECT_THAT(got, ElementsAre(std::pair{10102, 20000}, std::pair{10102, 0},
                               std::pair{10102, 10000}, std::pair{10000, 0}));
  EXPECT_TRUE(app.Shown("npLessonDetail"));
  EXPECT_EQ(app.Text("tLessonDetailTitle"), "测试课本 - Unit 1 名词");
  EXPECT_EQ(app.Text("tLessonDetailQuestion"), "题目 3");
  EXPECT_EQ(app.Text("tLessonDetailPoint"), "知识点 4");
  EXPECT_EQ(app.Text("tLessonDetailTip"), "您的本课正确率为 :70%");
  // Stages light up cumulatively: box 5 has reached yellow, green and blue, and purple stays grey
  // until box 6. Icons, connecting images and captions are checked apart because each kind is set
  // on its own nodes.
  EXPECT_EQ(app.Get<ui::Image>("iYellow")->sprite, "ui/Yellow");
  EXPECT_EQ(app.Get<ui::Image>("iGreen")->sprite, "ui/Green");
  EXPECT_EQ(app.Get<ui::Image>("iBlue")->sprite, "ui/Blue");
  EXPECT_EQ(app.Get<ui::Image>("iPurple")->sprite, "ui/gray");
  EXPECT_EQ(app.Get<ui::Image>("ilBlue")->color, Global::BlueColor);
  EXPECT_EQ(app.Get<ui::Label>("ntGreen")->GetColor(), Global::GreenColor);
  EXPECT_EQ(app.Get<ui::Label>("ntPurple")->GetColor(), Global::GrayColor);

  // Items stack by their label's preferred height plus 40.
  auto items = app.Scene().FindAllWithTag("niLessonPoint");
  ASSERT_EQ(items.size(), 4u);
  auto points = Main::LessonPoints(*lessons[0]);
  // y gathers the heights of the items passed so far, each with its 40 of spacing. Labels 30 and
  // 50 high would put the items at 0 and -70 and make the content 160 high.
  float y = 0;
  for (int i = 0; i < 4; ++i) {
    engine::Node* item = app.Find("vPoint/item" + std::to_string(i));
    EXPECT_FLOAT_EQ(item->AnchoredPosition().y, -y) << i;
    auto* label = item->GetInHierarchy<ui::Label>(0);
    EXPECT_EQ(label->text(), points[i]->OutlineText());
    EXPECT_GT(label->PreferredHeight(), 0);
    y += label->PreferredHeight() + 40;
  }
  EXPECT_FLOAT_EQ(app.Find("vPoint")->Size().y, y);

  app.Click("nbLessonBack");
  EXPECT_FALSE(app.Shown("npLessonDetail"));
  // Closing must remove the items as well as hide the panel, or the next lesson's points would be
  // added to these.
  EXPECT_TRUE(app.Scene().FindAllWithTag("niLessonPoint").empty());
}

TEST_F(HomeTest, DetailPanelWithoutPointsOrStages) {
  lessons[1]->BoxId = 2;
  LoadMain();
  // The stages of an earlier lesson must not stay lit.
  lessons[0]->BoxId = 6;
  // Box 6 was set after the scene had loaded, so a lit purple stage shows that the panel reads the
  // lesson when it opens and not when the list is built.
  app.Click("vLesson/item0/bDetail");
  EXPECT_EQ(app.Get<ui::Image>("iPurple")->sprite, "ui/Purple");
  app.Click("nbDetailOk");
  app.Frame();
  app.Click("vLesson/item1/bDetail");
  EXPECT_EQ(app.Text("tLessonDetailPoint"), "知识点 1");  // question 99 is not loaded
  EXPECT_EQ(app.Text("tLessonDetailTip"), "您还没有开始学习本课");
  for (auto* s : {"iYellow", "iGreen", "iBlue", "iPurple"})
    EXPECT_EQ(app.Get<ui::Image>(s)->sprite, "ui/gray") << s;
  for (auto* s : {"ilYellow", "ilGreen", "ilBlue"})
    EXPECT_EQ(app.Get<ui::Image>(s)->color, Global::GrayColor) << s;
  app.Click("nbDetailOk");
  app.Frame();
  app.Click("vLesson/item2/bDetail");
  // A lesson without questions still opens its panel, with zero counts and no content height.
  EXPECT_EQ(app.Text("tLessonDetailQuestion"), "题目 0");
  EXPECT_EQ(app.Text("tLessonDetailPoint"), "知识点 0");
  EXPECT_FLOAT_EQ(app.Find("vPoint")->Size().y, 0);
}

TEST_F(HomeTest, LateSaveNoticeShowsOnceForAFewSecondsOrUntilTapped) {
  LoadMain();
  EXPECT_FALSE(app.Shown("bLateSave"));

  Global::User::LateSaveNotice = "之前未保存的2次学习已补存";
  LoadMain();
  EXPECT_TRUE(app.Shown("bLateSave"));
  EXPECT_EQ(app.Text("tLateSave"), "之前未保存的2次学习已补存");
  // Showing the notice uses it up. This is what keeps the next load, further down, from showing it
  // again.
  EXPECT_TRUE(Global::User::LateSaveNotice.empty());
  // The lesson list is built and usable beneath it.
  EXPECT_TRUE(app.Click("vLesson/item1"));
  // The two steps stop half a second before and half a second after the time limit, so the check
  // doesn't hang on the exact frame.
  app.Step(Main::LATE_SAVE_SECONDS - 0.5);
  EXPECT_TRUE(app.Shown("bLateSave"));
  app.Step(1.0);
  EXPECT_FALSE(app.Shown("bLateSave"));
  LoadMain();
  EXPECT_FALSE(app.Shown("bLateSave"));

  Global::User::LateSaveNotice = "之前未保存的1次学习已补存\n1次学习无法保存（没有该课本的使用权限）";
  LoadMain();
  float oneLine = 110;
  // The second text has two lines, so the box must grow beyond its one-line height of 110 to hold
  // them.
  EXPECT_GT(app.Find("bLateSave")->LocalRect().h, oneLine);
  // No time is stepped after this load, so it is the tap and not the timer that hides the notice.
  EXPECT_TRUE(app.Click("bLateSave"));
  EXPECT_FALSE(app.Shown("bLateSave"));
}
