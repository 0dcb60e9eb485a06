/*
 * Exercises the question queue of a study run. InitWord shuffles a lesson's question ids into
 * QuestionQueue and resets the run's counters, then SetResult records an answer for the current
 * entry, may put a copy back, and moves on until GetCurrent returns null. WordSort is static, so
 * each test calls InitWord before anything else, and Seed before that where the order has to be
 * repeatable. Run counters start afresh with InitWord, while the counts in LessonInfo add up
 * across runs.
 */
#include <algorithm>
#include <map>

#include "Fixture.h"
#include "study/WordSort.h"

using coretest::CoreTest;

namespace {

class WordSortTest : public CoreTest {
 protected:
  // Adds a lesson with ids from 100 upwards and registers the same ids in Global::QuestionList,
  // because GetCurrent finds nothing for an unregistered id. The lesson belongs to
  // Global::LessonList. A second call in one test would register the ids again.
  LessonInfo* MakeLesson(int questions) {
    LessonInfo& l = Global::LessonList.Emplace();
    for (int i = 0; i < questions; ++i) {
      Global::QuestionList.Emplace().QuestionId = 100 + i;
      l.QuestionList.emplace_back(100 + i);
    }
    return &l;
  }
};

}  // namespace

TEST_F(WordSortTest, OneQuestionRightAndFourTimesWrong) {
  auto* l = MakeLesson(1);
  WordSort::InitWord(l);
  // GetQueueId counts from 1 for display, while currentQueueId is an index from 0.
  EXPECT_EQ(WordSort::GetQueueId(), 1);
  EXPECT_EQ(WordSort::GetComplete(), 0);
  EXPECT_EQ(WordSort::GetPrev(), nullptr);
  EXPECT_TRUE(WordSort::GetPrePoint().empty());
  WordSort::SetResult(WordSort::RESULT_RIGHT);
  EXPECT_EQ(WordSort::GetCurrent(), nullptr);
  EXPECT_EQ(WordSort::GetComplete(), 1);
  EXPECT_EQ(WordSort::QueueNum(), 1);
  EXPECT_EQ(WordSort::RightNum(), 1);
  EXPECT_EQ(WordSort::WrongNum(), 0);
  EXPECT_EQ(WordSort::GetPrev()->QuestionId, 100);
  WordSort::SetResult(WordSort::RESULT_RIGHT);  // past the end: ignored
  EXPECT_EQ(l->Right, 1);

  WordSort::InitWord(l);  // a second run restarts the run counters only
  // The first three wrong answers put the question back and the fourth does not, so the queue
  // grows from 1 to 4 and then runs out.
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(WordSort::GetCurrent(), nullptr) << i;
    EXPECT_EQ(WordSort::GetTmpWrong(), i);
    WordSort::SetResult(WordSort::RESULT_WRONG);
  }
  EXPECT_EQ(WordSort::GetCurrent(), nullptr);
  EXPECT_EQ(WordSort::QueueNum(), 4);
  EXPECT_EQ(WordSort::tmpQuestionList[0].Wrong, 4);
  EXPECT_EQ(l->Wrong, 4);
  // Still 1 from the first run, since InitWord leaves the lesson's totals alone.
  EXPECT_EQ(l->Right, 1);
  EXPECT_EQ(l->QuestionList[0].Wrong, 4);
}

TEST_F(WordSortTest, TimeOutsOfOneQuestionKeepComing) {
  auto* l = MakeLesson(1);
  WordSort::InitWord(l);
  // Time-outs do not count towards the limit on wrong answers, so each of the 50 adds a copy: 1 +
  // 50 = 51 entries.
  for (int i = 0; i < 50; ++i) WordSort::SetResult(WordSort::RESULT_OVERTIME);
  EXPECT_NE(WordSort::GetCurrent(), nullptr);
  EXPECT_EQ(WordSort::QueueNum(), 51);
  EXPECT_EQ(l->Overtime, 50);
  // Counts questions, not answers, hence 1 after fifty time-outs.
  EXPECT_EQ(WordSort::WrongNum(), 1);
}

TEST_F(WordSortTest, ShuffleIsAPermutationAndCopiesLandBeforeTheLast) {
  auto* l = MakeLesson(4);
  std::map<int, int> firstPositions;
  for (unsigned seed = 0; seed < 400; ++seed) {
    WordSort::Seed(seed);
    WordSort::InitWord(l);
    // Sorts a copy, because the order of the real queue is still needed below.
    auto sorted = WordSort::QuestionQueue;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<int>{100, 101, 102, 103}));
    ++firstPositions[WordSort::QuestionQueue[0]];
    // Both ends are noted before answering, since SetResult changes the queue.
    const int last = WordSort::QuestionQueue.back();
    const int first = WordSort::QuestionQueue[0];
    WordSort::SetResult(WordSort::RESULT_WRONG);
    ASSERT_EQ(WordSort::QueueNum(), 5);
    EXPECT_EQ(WordSort::QuestionQueue.back(), last);
    EXPECT_EQ(WordSort::currentQueueId, 1);
    // The range leaves out the answered entry and the last one, so the copy has to lie strictly
    // between them.
    EXPECT_EQ(std::count(WordSort::QuestionQueue.begin() + 1, WordSort::QuestionQueue.end() - 1, first), 1);
  }
  // Four questions over 400 seeds average 100 first places each; 60 leaves room for chance.
  for (auto& [id, n] : firstPositions) EXPECT_GT(n, 60) << id;  // roughly uniform
}

// Random answers over many seeded runs: the consequences the study screen relies on.
TEST_F(WordSortTest, RandomRunsKeepTheQueueRules) {
  auto* l = MakeLesson(6);
  // The standard fixes this generator's output for a given seed, so a failing run can be repeated.
  std::mt19937 answers(3);
  for (unsigned seed = 0; seed < 300; ++seed) {
    WordSort::Seed(seed);
    WordSort::InitWord(l);
    std::map<int, int> wrongs, requeues;
    int steps = 0;
    while (WordSort::GetCurrent()) {
      // Turns a queue that never empties into a failure instead of a hang.
      ASSERT_LT(++steps, 1000);
      const int id = WordSort::QuestionQueue[static_cast<std::size_t>(WordSort::currentQueueId)];
      const int last = WordSort::QuestionQueue.back();
      // With nothing after the current entry, a copy can only become the new last one, so the
      // check on the last entry is skipped in that case.
      const bool atEnd = WordSort::currentQueueId + 1 == WordSort::QueueNum();
      // Time-outs only early on, so every run ends.
      const int r = static_cast<int>(answers() % (steps < 20 ? 3 : 2)) + 1;
      const int before = WordSort::QueueNum();
      WordSort::SetResult(r);
      // Must come before the check below, which counts the present answer too: the third wrong one
      // still requeues, the fourth does not.
      if (r == WordSort::RESULT_WRONG) ++wrongs[id];
      const bool requeued = WordSort::QueueNum() == before + 1;
      if (requeued) ++requeues[id];
      EXPECT_EQ(requeued, r != WordSort::RESULT_RIGHT && wrongs[id] <= 3);
      if (!atEnd) {
        EXPECT_EQ(WordSort::QuestionQueue.back(), last);
      }
      EXPECT_LE(WordSort::GetComplete(), WordSort::GetQuestionNum());
    }
    for (auto& [id, n] : wrongs)
      if (n >= 4) {
        // Time-outs requeue as well, so three is the least and not the exact number.
        EXPECT_GE(requeues[id], 3) << id;
      }
    EXPECT_EQ(WordSort::GetComplete(), WordSort::GetQuestionNum());
    // All six count by the end, whether a question left the queue on a right answer or on its
    // fourth wrong one.
    EXPECT_EQ(WordSort::RightNum(), 6);
  }
}

TEST_F(WordSortTest, CompleteWaitsForTheLastCopy) {
  auto* l = MakeLesson(2);
  WordSort::Seed(1);
  WordSort::InitWord(l);
  const int a = WordSort::QuestionQueue[0];
  WordSort::SetResult(WordSort::RESULT_WRONG);  // a is put back before the last entry
  // With two questions the slot before the last is the only one possible, so the result does not
  // depend on the seed. The other id is read from the queue itself because the shuffle decides it.
  EXPECT_EQ(WordSort::QuestionQueue, (std::vector<int>{a, a, WordSort::QuestionQueue[2]}));
  // The first question has been answered but its copy is still waiting, so it is not complete yet.
  EXPECT_EQ(WordSort::GetComplete(), 0);
  EXPECT_EQ(WordSort::WrongNum(), 1);
  EXPECT_EQ(WordSort::GetTmpWrong(), 1);
  WordSort::SetResult(WordSort::RESULT_RIGHT);
  EXPECT_EQ(WordSort::GetComplete(), 1);
  EXPECT_EQ(WordSort::RightNum(), 1);
  EXPECT_EQ(WordSort::GetPrev()->QuestionId, a);
  EXPECT_EQ(WordSort::GetLessonQuestion(a)->Right, 1);
  EXPECT_EQ(WordSort::GetTmpQuestion(a)->Wrong, 1);
  EXPECT_EQ(WordSort::GetQuestionByNum(99), nullptr);
}

TEST_F(WordSortTest, EmptyLessonAndMissingQuestion) {
  auto* empty = MakeLesson(0);
  WordSort::InitWord(empty);
  EXPECT_EQ(WordSort::GetCurrent(), nullptr);
  EXPECT_EQ(WordSort::GetQuestionNum(), 0);
  LessonInfo ghost;
  ghost.QuestionList = {TinyQuestionInfo(999)};
  WordSort::InitWord(&ghost);
  EXPECT_EQ(WordSort::GetCurrent(), nullptr);  // not in QuestionList
  // A null lesson is accepted and leaves an empty run, which also replaces the local one before it
  // goes out of scope.
  WordSort::InitWord(nullptr);
  EXPECT_EQ(WordSort::GetQuestionNum(), 0);
}
