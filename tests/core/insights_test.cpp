// What the study tab's panels compute: calendar days, the weak-point ranking and the most
// missed questions from question counters, the practice figures of a record load, and the
// study calendar's streaks and totals.
#include "Fixture.h"
#include "core/Review.h"
#include "core/StudyHistory.h"
#include "core/StudyRecords.h"
#include "core/WeakPoints.h"

using coretest::CoreTest;

namespace {

// The fields run year, month, day, hour, minute, second, so this is midnight of the day. Comparing
// with == against a value carrying another time of day would therefore differ.
core::DateTime D(int y, int m, int d) { return {y, m, d, 0, 0, 0}; }

}  // namespace

TEST(CalendarDays, AddDaysAndWeekdaysAcrossMonthsYearsAndLeapDays) {
  // Weekdays run from 1 for Monday to 7 for Sunday. The rows cross a year end both ways and cover
  // the leap rules: 2000 has a 29 February, being divisible by 400, while 2100 goes from 1 March
  // back to 28 February.
  struct Case { core::DateTime from; int days; core::DateTime to; int weekday; } cases[] = {
      {D(2026, 12, 23), 0, D(2026, 12, 23), 3},
      {D(2026, 12, 23), 9, D(2027, 1, 1), 5},
      {D(2024, 2, 28), 1, D(2024, 2, 29), 4},
      {D(2023, 2, 28), 1, D(2023, 3, 1), 3},
      {D(2000, 3, 1), -1, D(2000, 2, 29), 2},
      {D(2100, 3, 1), -1, D(2100, 2, 28), 7},
      {D(2026, 1, 1), -182, D(2025, 7, 3), 4},
      {D(2400, 12, 31), 1, D(2401, 1, 1), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.from.AddDays(c.days), c.to) << c.from.ToString() << " + " << c.days;
    EXPECT_EQ(c.to.DayOfWeek(), c.weekday) << c.to.ToString();
    // The difference is signed and undoes AddDays: from 2026-01-01 to 2025-07-03 it must be -182,
    // not 182.
    EXPECT_EQ(c.to.CalendarDaysSince(c.from), c.days);
  }
  core::DateTime t{2026, 12, 23, 17, 5, 9};
  // Moving by days leaves the time of day alone, so 17:05:09 comes through unchanged.
  EXPECT_EQ(t.AddDays(3).ToString(), "2026-12-26 17:05:09");
}

TEST(Forecast, EachLessonOnTheFirstDayTheGateOpens) {
  // The vector gets its full size at once because pointers to its elements are collected below;
  // growing it afterwards could move the lessons and leave those pointers dangling.
  std::vector<LessonInfo> lessons(4);
  lessons[0].BoxId = 0;                               // new: today
  lessons[1].BoxId = 4, lessons[1].StudyTime = D(2026, 12, 23);  // tomorrow
  lessons[2].BoxId = 6, lessons[2].StudyTime = D(2026, 12, 23);  // in three days
  lessons[3].BoxId = 5, lessons[3].StudyTime = D(2026, 12, 1);   // long overdue: today
  std::vector<LessonInfo*> list;
  for (auto& l : lessons) list.push_back(&l);
  // The clock stands at 22:00 while the study times are midnights, so the result has to go by
  // calendar day and not by hours passed. Day 0 is the 23rd, and the lesson in box 6 lands on
  // index 3, the 26th.
  auto days = Review::Forecast(list, {2026, 12, 23, 22, 0, 0}, 5);
  ASSERT_EQ(days.size(), 5u);
  EXPECT_EQ(days[0].date, D(2026, 12, 23));
  // The lists hold the caller's own pointers in the order they were passed. The lesson overdue
  // since 1 December joins the new one on day 0 and is not lost for being in the past.
  EXPECT_EQ(days[0].lessons, (std::vector<LessonInfo*>{&lessons[0], &lessons[3]}));
  EXPECT_EQ(days[1].lessons, (std::vector<LessonInfo*>{&lessons[1]}));
  EXPECT_TRUE(days[2].lessons.empty());
  EXPECT_EQ(days[3].lessons, (std::vector<LessonInfo*>{&lessons[2]}));
  // A day without lessons still has its entry, so an index into the result is also the number of
  // days from today.
  EXPECT_TRUE(days[4].lessons.empty());
}

class WeakPointsTest : public CoreTest {
 protected:
  // The name is copied into the list's own store because Content is a view and does not own its
  // characters. The returned pointer stays good while further points are added, since records keep
  // their place as the list grows.
  KnowledgeInfo* Point(int sub, int cls, const std::string& name) {
    KnowledgeInfo& k = Global::KnowledgeList.Emplace();
    k.SubId = sub;
    k.ClassId = cls;
    k.Content = Global::KnowledgeList.Store().Copy(name);
    return &k;
  }
  // The points are copied into the question list's store for the same reason: the vector passed in
  // is gone once the call returns.
  void Question(int id, std::vector<KnowledgeInfo*> points) {
    QuestionInfo& q = Global::QuestionList.Emplace();
    q.QuestionId = id;
    q.PointList = Global::QuestionList.Store().Copy(points);
  }
  static TinyQuestionInfo Counts(int id, int right, int wrong, int overtime) {
    TinyQuestionInfo q(id);
    q.Right = right;
    q.Wrong = wrong;
    q.Overtime = overtime;
    return q;
  }
};

TEST_F(WeakPointsTest, RankingFromASeededStatus) {
  KnowledgeInfo* a = Point(10301, 0, "人称代词");
  KnowledgeInfo* b = Point(10302, 0, "物主代词");
  KnowledgeInfo* c = Point(10303, 0, "反身代词");
  KnowledgeInfo* d = Point(10304, 0, "不定代词");
  KnowledgeInfo* e = Point(10305, 0, "指示代词");
  KnowledgeInfo* unmet = Point(10306, 0, "疑问代词");
  // It shares SubId and ClassId with a but lives at another address, so grouping by pointer would
  // split the point in two and give 3/5 and 2/4 in place of 5/9.
  KnowledgeInfo* sameAsA = Point(10301, 0, "人称代词");  // another record of the same point
  Question(1, {a, b});
  Question(2, {sameAsA, c});
  Question(3, {c, c});  // a point listed twice counts once
  Question(4, {d});
  Question(5, {e});
  Question(6, {unmet});
  LessonInfo one, two;
  // An answer counts as right, wrong or overtime, and the total is the sum of the three. Question
  // 2 has one of each here, and one more right answer in the second lesson makes it 2 right out of
  // 4.
  one.QuestionList = {Counts(1, 3, 2, 0), Counts(2, 1, 1, 1), Counts(3, 6, 0, 0)};
  two.QuestionList = {Counts(4, 2, 0, 0), Counts(5, 4, 1, 0), Counts(6, 0, 0, 0), Counts(2, 1, 0, 0)};
  // Practice answers add to the lessons' counters; one for a question of another book is not
  // counted.
  std::vector<TinyQuestionInfo> practice = {Counts(4, 1, 2, 0), Counts(77, 0, 9, 0)};
  // Question 4 has 2 right in the lesson and gets 1 right and 2 wrong from practice, giving 3/5.
  // Question 77 is in no lesson passed here, so the result stays at six questions.
  auto questions = WeakPoints::CountQuestions({&one, &two}, practice);
  ASSERT_EQ(questions.size(), 6u);
  EXPECT_EQ(questions[1].questionId, 2);
  EXPECT_EQ(questions[1].counts.right, 2);  // question 2 in both lessons
  EXPECT_EQ(questions[3].counts.Misses(), 2);

  // The lowest share of right answers comes first. Shares tie twice, 3/5 with 3/5 and 8/10 with
  // 4/5, and the expected order settles both, so a changed tie rule shows up here.
  auto r = WeakPoints::Rank(questions);
  // 人称代词: q1 3/5 + q2 2/4 = 5/9; 物主代词 3/5; 反身代词: q2 2/4 + q3 6/6 = 8/10;
  // 指示代词 4/5; 不定代词 3/5 as well, but 5 answers: MIN_ANSWERS.
  ASSERT_EQ(r.ranked.size(), 5u);
  std::vector<std::string> order;
  for (const auto& f : r.ranked) order.push_back(f.point->Content + " " + std::to_string(f.right) + "/" + std::to_string(f.answers));
  EXPECT_EQ(order, (std::vector<std::string>{"人称代词 5/9", "物主代词 3/5", "不定代词 3/5",
                                             "反身代词 8/10", "指示代词 4/5"}));
  // 5/9 is 55.6 percent, so the figure is rounded to the nearest whole number and not cut to 55.
  EXPECT_EQ(r.ranked[0].Percent(), 56);
  // Question 2 reaches this point through the second record of it, yet is listed under the same
  // entry.
  EXPECT_EQ(r.ranked[0].questions, (std::vector<int>{1, 2}));
  EXPECT_TRUE(r.tooFew.empty());

  // One answer fewer and a point drops out of the ranking, shown apart.
  two.QuestionList[1] = Counts(5, 3, 1, 0);
  r = WeakPoints::Rank(WeakPoints::CountQuestions({&one, &two}, practice));
  ASSERT_EQ(r.tooFew.size(), 1u);
  EXPECT_EQ(r.tooFew[0].point, e);
  EXPECT_EQ(r.tooFew[0].answers, 4);
  EXPECT_EQ(r.ranked.size(), 4u);
}

TEST(MostMissed, NetMissesFirstThenMissesThenBookOrderUpToTheLimit) {
  // Net misses are wrong plus overtime minus right; question 4, for example, has 4 + 0 - 3 = 1.
  auto q = [](int id, int right, int wrong, int overtime) {
    return WeakPoints::QuestionCounts{id, {right, wrong, overtime}};
  };
  std::vector<WeakPoints::QuestionCounts> all = {
      q(1, 1, 1, 0),   // net 0
      q(2, 0, 0, 0),   // never missed
      q(3, 0, 2, 1),   // net 3
      q(4, 3, 4, 0),   // net 1, 4 misses
      q(5, 0, 1, 0),   // net 1, 1 miss
      q(6, 5, 1, 0),   // net -4
      q(7, 2, 0, 3),   // net 1, 3 misses
  };
  // Questions 4, 7 and 5 share a net of 1 and are ordered by their 4, 3 and 1 misses. Question 6
  // stays in despite a net of -4 because it was missed once; question 2 has no miss and is left
  // out.
  EXPECT_EQ(WeakPoints::MostMissed(all, 20), (std::vector<int>{3, 4, 7, 5, 1, 6}));
  EXPECT_EQ(WeakPoints::MostMissed(all, 2), (std::vector<int>{3, 4}));
  // The count takes no limit: six of the seven questions have at least one miss.
  EXPECT_EQ(WeakPoints::MissedCount(all), 6);
  std::vector<WeakPoints::QuestionCounts> many;
  // Thirty questions with equal counters leave nothing but the limit to decide the size of the
  // result.
  for (int i = 0; i < 30; ++i) many.push_back(q(100 + i, 0, 1, 0));
  EXPECT_EQ(WeakPoints::MostMissed(many, WeakPoints::PRACTICE_SIZE).size(), 20u);
}

TEST_F(CoreTest, RecordLoadCarriesThePracticeFiguresWhenTheServerKeepsThem) {
  // Each group is id, right, wrong, overtime. The second group for question 5 replaces the first
  // and does not add to it, question 5 keeps its place ahead of 7, and the unreadable x is passed
  // over without failing the load.
  EXPECT_EQ(Global::LoadBookRecord(R"({"error":0,"lesson_list":[],"practice_status":"5,1,2,0;7,0,1,1;5,2,2,0;x;"})"), 0);
  EXPECT_TRUE(Global::ServerPractice);
  ASSERT_EQ(Global::User::PracticeList.size(), 2u);
  EXPECT_EQ(Global::User::PracticeList[0].QuestionId, 5);
  EXPECT_EQ(Global::User::PracticeList[0].Right, 2);  // the later group wins
  EXPECT_EQ(Global::User::PracticeList[1].Overtime, 1);
  // An empty text: the server takes practice answers, none yet.
  EXPECT_EQ(Global::LoadBookRecord(R"({"error":0,"practice_status":""})"), 0);
  EXPECT_TRUE(Global::ServerPractice);
  EXPECT_TRUE(Global::User::PracticeList.empty());
  // A server without practice: no member, no button.
  Global::User::PracticeList = {TinyQuestionInfo(5)};
  // The list was given an entry just before, so finding it empty afterwards proves that the load
  // cleared it.
  EXPECT_EQ(Global::LoadBookRecord(R"({"error":0,"lesson_list":[]})"), 0);
  EXPECT_FALSE(Global::ServerPractice);
  EXPECT_TRUE(Global::User::PracticeList.empty());
  // A failed load changes nothing.
  Global::ServerPractice = true;
  // The flag is set by hand first because the load before left it false, and a false flag could
  // not show that the failed load kept its hands off.
  EXPECT_EQ(Global::LoadBookRecord(R"({"error":1})"), -1);
  EXPECT_TRUE(Global::ServerPractice);
}

TEST(StudyHistoryReply, RefusalsAndMalformedRepliesAreNoHistory) {
  // These cover blank text, text that is not JSON, an error code, an array in place of an object,
  // a missing today or days, and a today that is no date. Without a usable today no streak could
  // be worked out, so the whole reply is given up.
  for (const char* reply : {"", "  ", "<html>", R"({"error":-2,"info":"参数错误"})", "[]",
                            R"({"error":0,"days":[]})", R"({"error":0,"today":"2026-12-23"})",
                            R"({"error":0,"today":"yesterday","days":[]})"})
    EXPECT_FALSE(StudyHistory::Parse(reply).has_value()) << reply;
  // One bad entry does not spoil the rest. The entry dated bad is dropped, seconds given as text
  // are read, and -5 seconds become 0 while the day itself stays. The two entries for the 22nd
  // merge into 90 + 30 = 120 seconds and 2 runs, and the days come out in ascending order although
  // they arrive otherwise.
  auto h = StudyHistory::Parse(R"({"error":0,"today":"2026-12-23","days":[
      {"date":"2026-12-22","seconds":"90","runs":1},{"date":"bad","seconds":5,"runs":1},
      {"date":"2026-12-20","seconds":-5,"runs":2},{"date":"2026-12-22","seconds":30,"runs":1}]})");
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->today, D(2026, 12, 23));
  ASSERT_EQ(h->days.size(), 2u);
  EXPECT_EQ(h->days[0].date, D(2026, 12, 20));
  EXPECT_EQ(h->days[0].seconds, 0);
  EXPECT_EQ(h->days[1].seconds, 120);  // one date's entries together
  EXPECT_EQ(h->days[1].runs, 2);
}

TEST(StudyHistorySummary, StreaksDaysAndTotal) {
  struct Case {
    // Offsets count back from the fixed today of 23 December 2026, so -1 is the 24th.
    std::vector<int> daysAgo;  // days studied, 600 s each
    int current, longest;
  } cases[] = {
      {{}, 0, 0},
      {{0}, 1, 1},
      {{1}, 1, 1},             // yesterday: the streak still stands today
      {{2}, 0, 1},
      {{0, 1, 2, 5, 6, 7, 8}, 3, 4},
      {{1, 2, 3}, 3, 3},
      {{3, 4, 10, 11, 12}, 0, 3},
      {{-1, 0}, 1, 1},         // a day after the server's today does not count
  };
  for (const auto& c : cases) {
    StudyHistory::History h{D(2026, 12, 23), {}};
    for (int ago : c.daysAgo) h.days.push_back({D(2026, 12, 23).AddDays(-ago), 600, 1});
    // The cases are mostly written newest first, while a parsed history has its days in ascending
    // order; sorting gives Summarise the same shape.
    std::sort(h.days.begin(), h.days.end(), [](auto& x, auto& y) { return x.date < y.date; });
    auto s = StudyHistory::Summarise(h);
    std::string what = ::testing::PrintToString(c.daysAgo);
    EXPECT_EQ(s.currentStreak, c.current) << what;
    EXPECT_EQ(s.longestStreak, c.longest) << what;
    // A day ahead of today must count neither as studied nor in the total: {-1, 0} gives 1 day and
    // 600 seconds.
    int counted = static_cast<int>(std::count_if(c.daysAgo.begin(), c.daysAgo.end(), [](int a) { return a >= 0; }));
    EXPECT_EQ(s.daysStudied, counted) << what;
    EXPECT_EQ(s.totalSeconds, 600LL * counted) << what;
  }
  // A day with a save of no time still counts as studied.
  StudyHistory::History h{D(2026, 12, 23), {{D(2026, 12, 23), 0, 1}}};
  EXPECT_EQ(StudyHistory::Summarise(h).currentStreak, 1);
}

TEST(StudyHistoryText, ShadesAndDurations) {
  // The values sit on both sides of every step: a level starts at 1, 600, 1200 and 2400 seconds,
  // and the last has no upper end.
  struct { int seconds, level; } shades[] = {{0, 0}, {1, 1}, {599, 1}, {600, 2}, {1199, 2},
                                             {1200, 3}, {2399, 3}, {2400, 4}, {99999, 4}};
  for (auto& s : shades) EXPECT_EQ(StudyHistory::Level(s.seconds), s.level) << s.seconds;
  EXPECT_EQ(StudyHistory::DurationText(0), "0分钟");
  // Some time under a minute has its own wording, so it is not mistaken for no study at all.
  EXPECT_EQ(StudyHistory::DurationText(59), "不到1分钟");
  // Left-over seconds are dropped, not rounded: 25 minutes and 30 seconds read as 25 minutes.
  EXPECT_EQ(StudyHistory::DurationText(25 * 60 + 30), "25分钟");
  EXPECT_EQ(StudyHistory::DurationText(3600), "1小时");
  // Next to hours the minutes take the shorter unit 分, and a whole hour, as above, shows no
  // minutes.
  EXPECT_EQ(StudyHistory::DurationText(2 * 3600 + 5 * 60), "2小时5分");
}
