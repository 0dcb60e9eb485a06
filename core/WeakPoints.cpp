/*
 * Adds up the answers per question and derives from the totals a ranking of knowledge points and a
 * list of missed questions. CountQuestions comes first: its result is the input of the other
 * functions, and its lesson order is what the stable sorts fall back on for ties. Rank also looks
 * questions up through Global::GetQuestion, so the book's questions must be loaded by then.
 */
#include "core/WeakPoints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Global.h"

namespace WeakPoints {

// No answers gives 0 rather than a division by zero. Halves round up: 1 right of 8 is 12.5, so 13.
int PointFigure::Percent() const {
  if (answers <= 0) return 0;
  return static_cast<int>(std::lround(100.0 * right / answers));
}

std::vector<QuestionCounts> CountQuestions(const std::vector<LessonInfo*>& lessons,
                                           const std::vector<TinyQuestionInfo>& practice) {
  std::vector<QuestionCounts> out;
  // A question found in several lessons is counted each time, so this is an upper bound on the
  // distinct ids.
  std::size_t total = 0;
  for (const LessonInfo* l : lessons) total += l->QuestionList.size();
  out.reserve(total);
  // Question id -> its entry in `out`, open-addressed in a table of twice the ids or more.
  int bits = 4;
  while ((std::size_t{1} << bits) < 2 * total) ++bits;
  // With 20 questions `bits` ends at 6, giving 64 slots. At least half the slots stay at -1, which
  // guarantees that every probe below ends.
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  std::vector<int> at(mask + 1, -1);
  auto add = [&](const TinyQuestionInfo& q, bool create) {
    // The top `bits` bits of the product pick the slot. On a clash the probe moves to the next
    // slot, wrapping round through `mask`, until it meets the id or a free slot.
    std::size_t i = (static_cast<std::uint32_t>(q.QuestionId) * 0x9E3779B97F4A7C15ull) >> (64 - bits);
    for (; at[i] >= 0; i = (i + 1) & mask) {
      if (out[static_cast<std::size_t>(at[i])].questionId != q.QuestionId) continue;
      auto& c = out[static_cast<std::size_t>(at[i])].counts;
      c.right += q.Right;
      c.wrong += q.Wrong;
      c.overtime += q.Overtime;
      return;
    }
    if (!create) return;
    // The index is taken before the push, so it is the position the new entry is about to get.
    at[i] = static_cast<int>(out.size());
    out.push_back({q.QuestionId, {q.Right, q.Wrong, q.Overtime}});
  };
  for (const LessonInfo* l : lessons)
    for (const TinyQuestionInfo& q : l->QuestionList) add(q, true);
  // Practice answers count only for questions of these lessons.
  for (const TinyQuestionInfo& q : practice) add(q, false);
  return out;
}

Ranking Rank(const std::vector<QuestionCounts>& questions) {
  std::vector<PointFigure> figures;
  for (const QuestionCounts& qc : questions) {
    // A point whose questions are all unanswered therefore appears in neither list.
    if (qc.counts.Answers() == 0) continue;
    const QuestionInfo* q = Global::GetQuestion(qc.questionId);
    if (!q) continue;
    for (KnowledgeInfo* p : q->PointList) {
      if (!p) continue;
      // Points are matched by their two ids, not by address, so separate objects with equal ids
      // share one figure.
      auto it = std::find_if(figures.begin(), figures.end(), [p](const PointFigure& f) {
        return f.point->SubId == p->SubId && f.point->ClassId == p->ClassId;
      });
      if (it == figures.end()) {
        figures.push_back({p, 0, 0, {}});
        // The push may have moved the elements, so the iterator is taken anew.
        it = figures.end() - 1;
      }
      if (std::find(it->questions.begin(), it->questions.end(), qc.questionId) != it->questions.end())
        continue;  // a question listing a point twice counts once
      it->right += qc.counts.right;
      // A question linked to two points adds its answers in full to both.
      it->answers += qc.counts.Answers();
      it->questions.push_back(qc.questionId);
    }
  }
  Ranking r;
  for (auto& f : figures) (f.answers >= MIN_ANSWERS ? r.ranked : r.tooFew).push_back(std::move(f));
  // Compared as right1 × answers2 against right2 × answers1: exact, no rounding.
  std::stable_sort(r.ranked.begin(), r.ranked.end(), [](const PointFigure& a, const PointFigure& b) {
    // For 3 of 5 against 5 of 8 this compares 24 with 25, so 3 of 5 comes first as the weaker.
    // Widening before multiplying keeps large counts from overflowing an int.
    long long lhs = static_cast<long long>(a.right) * b.answers;
    long long rhs = static_cast<long long>(b.right) * a.answers;
    if (lhs != rhs) return lhs < rhs;
    return a.answers > b.answers;
  });
  std::stable_sort(r.tooFew.begin(), r.tooFew.end(),
                   [](const PointFigure& a, const PointFigure& b) { return a.answers > b.answers; });
  return r;
}

std::vector<int> MostMissed(const std::vector<QuestionCounts>& questions, int limit) {
  std::vector<const QuestionCounts*> missed;
  for (const auto& q : questions)
    if (q.counts.Misses() > 0) missed.push_back(&q);
  std::stable_sort(missed.begin(), missed.end(), [](const QuestionCounts* a, const QuestionCounts* b) {
    // 4 misses with 1 right and 3 misses with 0 right both net 3, and the one with 4 misses goes
    // first. The net may be negative: 1 miss with 6 right gives -5 and is still listed, further
    // down.
    int na = a->counts.Misses() - a->counts.right, nb = b->counts.Misses() - b->counts.right;
    if (na != nb) return na > nb;
    return a->counts.Misses() > b->counts.Misses();
  });
  std::vector<int> ids;
  for (const QuestionCounts* q : missed) {
    // The signed comparison makes a zero or negative `limit` give an empty list.
    if (static_cast<int>(ids.size()) >= limit) break;
    ids.push_back(q->questionId);
  }
  return ids;
}

// Uses the same condition as MostMissed, so this is the length of its list when no limit cuts it.
int MissedCount(const std::vector<QuestionCounts>& questions) {
  return static_cast<int>(std::count_if(questions.begin(), questions.end(),
                                        [](const QuestionCounts& q) { return q.counts.Misses() > 0; }));
}

}  // namespace WeakPoints
