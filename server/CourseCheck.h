#pragma once
// The quality figures of a course that loaded: how its answer letters are spread, which lessons
// and knowledge points have too few questions, which points nothing practises, and which
// question contents repeat.
#include <array>
#include <iosfwd>
#include <utility>
#include <vector>

#include "server/Course.h"

namespace server {

struct CheckRules {
  int minLessonQuestions = 24;
  int minPointQuestions = 3;  // counted per book, for every point the book links
  int minKeyPercent = 20, maxKeyPercent = 30;  // each letter's share of a book's choice keys
};

struct BookCheck {
  const Book* book = nullptr;
  int lessons = 0, questions = 0, choices = 0;
  std::array<int, 4> keys{};                   // choice questions keyed a, b, c, d
  std::vector<int> unbalancedKeys;             // 0-3, letters outside the allowed share
  std::vector<const Lesson*> smallLessons;     // under minLessonQuestions
  int linkedPoints = 0;                        // distinct points the book's questions link
  std::vector<std::pair<const Point*, int>> thinPoints;  // with the book's question count
  // A question whose content repeats an earlier one of the course, with that earlier one.
  std::vector<std::pair<const Question*, const Question*>> duplicates;
};

struct CourseCheck {
  std::vector<BookCheck> books;
  // Points with no question linked to them or to any point below them.
  std::vector<const Point*> unpractised;

  // The quality rules not met: letters out of their share, small lessons, thin points and
  // repeated contents.
  int Broken() const;
};

// The course must outlive the result, which points into it.
CourseCheck CheckCourse(const Course& course, const CheckRules& rules = {});

// The report, one finding a line, each starting "FILE:LINE:" where it has a place.
void WriteCheck(std::ostream& out, const Course& course, const CourseCheck& check,
                const CheckRules& rules = {});

// A question's content as compared for repeats: case folded, runs of spacing (and line
// breaks) as one space, trimmed.
std::string NormalizedContent(const std::string& content);

}  // namespace server
