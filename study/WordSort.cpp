/*
 * Keeps the question queue of a single study run in static state. InitWord loads a lesson and
 * shuffles its ids; each answer then goes through SetResult, which counts it, may queue the
 * question again and moves on. Answered entries stay in the queue behind currentQueueId, and the
 * progress figures come from the distinct ids from there on. The lesson is borrowed and its counts
 * change in place, so it must outlive the run.
 */
#include "study/WordSort.h"

#include <algorithm>
#include <unordered_set>

#include "core/Global.h"

int WordSort::currentQueueId = 0;
LessonInfo* WordSort::currentLesson = nullptr;
std::vector<TinyQuestionInfo> WordSort::tmpQuestionList;
std::vector<int> WordSort::QuestionQueue;
int WordSort::MemoryEngine = 0;

std::mt19937& WordSort::Rand() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

void WordSort::Seed(unsigned seed) { Rand().seed(seed); }

// A null lesson leaves the queue empty, so GetCurrent gives null. The run's tallies are built from
// the ids alone, apart from the counts the lesson already holds.
int WordSort::InitWord(LessonInfo* l) {
  currentQueueId = 0;
  currentLesson = l;
  tmpQuestionList.clear();
  QuestionQueue.clear();
  if (!l) return 0;
  for (const auto& q : l->QuestionList) {
    Global::Log("question id:" + std::to_string(q.QuestionId));
    tmpQuestionList.emplace_back(q.QuestionId);
  }
  // Inserting each id at a uniform place among n+1 gives a uniform shuffle.
  for (const auto& q : l->QuestionList) {
    std::uniform_int_distribution<std::size_t> at(0, QuestionQueue.size());
    QuestionQueue.insert(QuestionQueue.begin() + static_cast<std::ptrdiff_t>(at(Rand())), q.QuestionId);
  }
  return 0;
}

int WordSort::GetQuestionNum() {
  return currentLesson ? static_cast<int>(currentLesson->QuestionList.size()) : 0;
}

int WordSort::QueueNum() { return static_cast<int>(QuestionQueue.size()); }

int WordSort::GetQueueId() { return currentQueueId + 1; }

// Num counts from zero. Out of range gives null, which is how GetCurrent shows the end of the run
// and GetPrev its start.
QuestionInfo* WordSort::GetQuestionByNum(int Num) {
  if (Num < 0 || Num >= QueueNum()) return nullptr;
  return GetQuestion(QuestionQueue[static_cast<std::size_t>(Num)]);
}

QuestionInfo* WordSort::GetCurrent() { return GetQuestionByNum(currentQueueId); }

QuestionInfo* WordSort::GetPrev() { return GetQuestionByNum(currentQueueId - 1); }

std::vector<KnowledgeInfo*> WordSort::GetPrePoint() {
  QuestionInfo* prev = currentQueueId > 0 ? GetPrev() : nullptr;
  return prev ? prev->PointList.ToVector() : std::vector<KnowledgeInfo*>{};
}

QuestionInfo* WordSort::GetQuestion(int questionId) { return Global::GetQuestion(questionId); }

TinyQuestionInfo* WordSort::GetTmpQuestion(int QuestionId) {
  for (auto& q : tmpQuestionList)
    if (q.QuestionId == QuestionId) return &q;
  return nullptr;
}

TinyQuestionInfo* WordSort::GetLessonQuestion(int QuestionId) {
  if (!currentLesson) return nullptr;
  for (auto& q : currentLesson->QuestionList)
    if (q.QuestionId == QuestionId) return &q;
  return nullptr;
}

namespace {
TinyQuestionInfo* CurrentTmp() {
  if (WordSort::currentQueueId < 0 || WordSort::currentQueueId >= WordSort::QueueNum()) return nullptr;
  return WordSort::GetTmpQuestion(WordSort::QuestionQueue[static_cast<std::size_t>(WordSort::currentQueueId)]);
}
}  // namespace

int WordSort::GetTmpRight() {
  auto* t = CurrentTmp();
  return t ? t->Right : 0;
}

int WordSort::GetTmpWrong() {
  auto* t = CurrentTmp();
  return t ? t->Wrong : 0;
}

int WordSort::GetTmpOvertime() {
  auto* t = CurrentTmp();
  return t ? t->Overtime : 0;
}

int WordSort::SetResult(int result) {
  // Past the end there is no current entry to record; leave the finished run as it is.
  if (currentQueueId < 0 || currentQueueId >= QueueNum()) return 0;
  const int id = QuestionQueue[static_cast<std::size_t>(currentQueueId)];
  TinyQuestionInfo* run = GetTmpQuestion(id);
  TinyQuestionInfo* lessonQuestion = GetLessonQuestion(id);
  // One answer is counted in the run's tally, the lesson's entry for the question and the lesson's
  // total.
  auto bump = [&](int TinyQuestionInfo::*tinyField, int LessonInfo::*lessonField) {
    if (run) ++(run->*tinyField);
    if (lessonQuestion) ++(lessonQuestion->*tinyField);
    if (currentLesson) ++(currentLesson->*lessonField);
  };
  if (result == RESULT_RIGHT) {
    bump(&TinyQuestionInfo::Right, &LessonInfo::Right);
  } else if (result == RESULT_WRONG || result == RESULT_OVERTIME) {
    if (result == RESULT_WRONG)
      bump(&TinyQuestionInfo::Wrong, &LessonInfo::Wrong);
    else
      bump(&TinyQuestionInfo::Overtime, &LessonInfo::Overtime);
    // The wrong count decides, also after a time-out.
    if (run && run->Wrong <= 3) {
      // The third wrong answer still brings the question back, the fourth does not; time-outs
      // alone leave Wrong unchanged and so never end the repeats. With three entries and the first
      // one missed, the copy goes in at 1 or 2, so it comes next or after one other question. Only
      // a miss on the last entry appends.
      const int n = QueueNum();
      int at = n;
      if (currentQueueId + 1 < n) at = std::uniform_int_distribution<int>(currentQueueId + 1, n - 1)(Rand());
      QuestionQueue.insert(QuestionQueue.begin() + at, id);
    }
  }
  ++currentQueueId;
  return 0;
}

// A question is complete once no copy lies ahead. Of three questions, a wrong first answer leaves
// three distinct ids and gives 0; a right one gives 1.
int WordSort::GetComplete() {
  std::unordered_set<int> remaining;
  for (int i = std::max(currentQueueId, 0); i < QueueNum(); ++i)
    remaining.insert(QuestionQueue[static_cast<std::size_t>(i)]);
  return GetQuestionNum() - static_cast<int>(remaining.size());
}

// Also counts a question dropped after its fourth wrong answer. The early return keeps the
// iterator below within the queue.
int WordSort::RightNum() {
  if (currentQueueId >= QueueNum()) return static_cast<int>(tmpQuestionList.size());
  std::unordered_set<int> remaining(QuestionQueue.begin() + std::max(currentQueueId, 0), QuestionQueue.end());
  int n = 0;
  for (const auto& q : tmpQuestionList)
    if (!remaining.count(q.QuestionId)) ++n;
  return n;
}

// Questions ahead that have not been answered yet count neither here nor in RightNum.
int WordSort::WrongNum() {
  if (currentQueueId >= QueueNum()) return 0;
  std::unordered_set<int> seen;
  int n = 0;
  for (int i = std::max(currentQueueId, 0); i < QueueNum(); ++i) {
    const int id = QuestionQueue[static_cast<std::size_t>(i)];
    if (!seen.insert(id).second) continue;
    const auto* t = GetTmpQuestion(id);
    if (t && (t->Wrong != 0 || t->Overtime != 0)) ++n;
  }
  return n;
}
