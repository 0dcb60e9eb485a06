#pragma once
// What the learner's answers say about the knowledge points and questions of a book: the share
// of right answers per point, weakest first, and the questions missed most. Both count the
// lessons' question counters and the practice answers alike.
#include <vector>

#include "core/Records.h"

namespace WeakPoints {

// A point needs this many answers before its share is ranked.
constexpr int MIN_ANSWERS = 5;
// The longest practice run.
constexpr int PRACTICE_SIZE = 20;

struct Counts {
  int right = 0, wrong = 0, overtime = 0;
  int Answers() const { return right + wrong + overtime; }
  int Misses() const { return wrong + overtime; }
};

struct QuestionCounts {
  int questionId = 0;
  Counts counts;
};

// Every question of `lessons` (in lesson order, once), with its counters in all of those
// lessons plus its answers in `practice`.
std::vector<QuestionCounts> CountQuestions(const std::vector<LessonInfo*>& lessons,
                                           const std::vector<TinyQuestionInfo>& practice);

struct PointFigure {
  KnowledgeInfo* point = nullptr;
  int right = 0, answers = 0;
  std::vector<int> questions;  // the point's questions that have been answered, in book order
  float Share() const { return answers > 0 ? static_cast<float>(right) / static_cast<float>(answers) : 0.0f; }
  int Percent() const;         // the share as a whole percentage, rounded
};

struct Ranking {
  std::vector<PointFigure> ranked;  // at least MIN_ANSWERS answers: lowest share first
  std::vector<PointFigure> tooFew;  // answered, but fewer than MIN_ANSWERS times: most answers first
};

// Every point linked to an answered question (a point once, however many questions test it).
// Equal shares: more answers first, then the point's place in the book.
Ranking Rank(const std::vector<QuestionCounts>& questions);

// Up to `limit` questions with at least one wrong or timed-out answer: most misses net of right
// answers first, then most misses, then book order.
std::vector<int> MostMissed(const std::vector<QuestionCounts>& questions, int limit);
// How many questions have at least one miss.
int MissedCount(const std::vector<QuestionCounts>& questions);

}  // namespace WeakPoints
