/*
 * Measures a course against the limits in CheckRules and prints what falls short. CheckCourse
 * walks each book's lessons and their question ids, filling one BookCheck per book, and works out
 * the unpractised points once the last book is done. WriteCheck only formats that result, so it
 * needs the same course and rules that produced it. The findings are pointers into the course's
 * vectors, which must not grow or be reordered in between.
 */
#include "server/CourseCheck.h"

#include <cstdio>
#include <map>
#include <ostream>
#include <set>

namespace server {

namespace {

using PointId = std::pair<int, int>;

// Whole-number products avoid rounding, and both limits are inclusive: at 20 to 30 % of 10
// questions, 2 and 3 pass while 1 and 4 fail. Of 3 questions no count passes, since 1 gives 100
// against an upper limit of 90.
bool KeyShareOk(int count, int total, const CheckRules& r) {
  return count * 100 >= r.minKeyPercent * total && count * 100 <= r.maxKeyPercent * total;
}

std::string Percent(int count, int total) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f %%", total ? 100.0 * count / total : 0.0);
  return buf;
}

std::string Where(const SourceLine& s) {
  return s.line > 0 ? s.file + ":" + std::to_string(s.line) : s.file;
}

std::string PointText(const Point& p) {
  return std::to_string(p.subId) + " " + std::to_string(p.classId) + " " + p.heading;
}

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string NormalizedContent(const std::string& content) {
  std::string out;
  bool space = false;
  auto spacing = [&](std::size_t i) -> std::size_t {  // length of the spacing at i, or 0
    unsigned char c = static_cast<unsigned char>(content[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
    if (content.compare(i, 2, "^^") == 0) return 2;
    if (content.compare(i, 2, "\xC2\xA0") == 0) return 2;       // no-break space
    if (content.compare(i, 3, "\xE3\x80\x80") == 0) return 3;   // ideographic space
    return 0;
  };
  for (std::size_t i = 0; i < content.size();) {
    if (std::size_t n = spacing(i)) {
      // A space is only noted here and written before the next kept character, which drops it at
      // both ends: " A^^ b " becomes "a b".
      space = !out.empty();
      i += n;
      continue;
    }
    if (space) out += ' ';
    space = false;
    char c = content[i++];
    // Folds ASCII letters only; the bytes of multi-byte UTF-8 characters fall outside A to Z and
    // pass unchanged.
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Unpractised points are left out of this sum, though the report lists them.
int CourseCheck::Broken() const {
  int n = 0;
  for (const auto& b : books)
    n += static_cast<int>(b.unbalancedKeys.size() + b.smallLessons.size() + b.thinPoints.size() +
                          b.duplicates.size());
  return n;
}

CourseCheck CheckCourse(const Course& course, const CheckRules& rules) {
  CourseCheck check;
  std::map<PointId, const Point*> points;
  for (const auto& p : course.points) points[{p.subId, p.classId}] = &p;
  std::set<PointId> practised;
  // Declared outside the book loop, so a content repeated in a later book is found too and listed
  // under that later book.
  std::map<std::string, const Question*> firstWithContent;

  for (const auto& book : course.books) {
    BookCheck b;
    b.book = &book;
    std::map<PointId, int> perPoint;  // questions of this book linking each point
    for (const auto& lesson : course.lessons) {
      if (lesson.bookId != book.id) continue;
      ++b.lessons;
      int count = static_cast<int>(lesson.questions.size());
      b.questions += count;
      if (count < rules.minLessonQuestions) b.smallLessons.push_back(&lesson);
      for (int id : lesson.questions) {
        // Dereferenced unchecked: every id in a lesson must name a question of the course.
        const Question& q = *course.FindQuestion(id);
        if (q.type >= 1 && q.type <= 4) {
          ++b.choices;
          ++b.keys[q.type - 1];
        }
        // The set makes a point linked twice by one question count once.
        for (PointId p : std::set<PointId>(q.points.begin(), q.points.end())) {
          ++perPoint[p];
          practised.insert(p);
          // A link practises the headings above it as well, but perPoint counts the direct link
          // alone.
          for (PointId up : PointAncestors(p.first, p.second)) practised.insert(up);
        }
        // emplace keeps the earliest question, so a third copy is paired with the first, not the
        // second.
        auto [it, first] = firstWithContent.emplace(NormalizedContent(q.content), &q);
        if (!first) b.duplicates.emplace_back(&q, it->second);
      }
    }
    if (b.choices > 0)
      for (int k = 0; k < 4; ++k)
        if (!KeyShareOk(b.keys[k], b.choices, rules)) b.unbalancedKeys.push_back(k);
    b.linkedPoints = static_cast<int>(perPoint.size());
    // Goes through course.points to report in course order; a point this book never links is
    // absent from perPoint and not thin.
    for (const auto& p : course.points) {
      auto it = perPoint.find({p.subId, p.classId});
      if (it != perPoint.end() && it->second < rules.minPointQuestions)
        b.thinPoints.emplace_back(&p, it->second);
    }
    check.books.push_back(std::move(b));
  }
  // Needs every book done, as the last one may hold a point's only question.
  for (const auto& p : course.points)
    if (!practised.count({p.subId, p.classId})) check.unpractised.push_back(&p);
  return check;
}

void WriteCheck(std::ostream& out, const Course& course, const CourseCheck& check,
                const CheckRules& rules) {
  const char* letters = "abcd";
  // These split up the sum Broken() makes, so a new kind of finding has to be added in both
  // places.
  int keys = 0, lessons = 0, points = 0, duplicates = 0;
  for (const auto& b : check.books) {
    const Book& book = *b.book;
    out << "\nbook " << book.id << " " << book.name << " (" << book.source.file << "): "
        << Plural(b.lessons, "lesson", "lessons") << ", "
        << Plural(b.questions, "question", "questions") << ", " << b.choices << " choice\n";

    out << "  choice keys:";
    for (int k = 0; k < 4; ++k)
      out << (k ? ", " : " ") << letters[k] << " " << b.keys[k] << " ("
          << Percent(b.keys[k], b.choices) << ")";
    out << "\n";
    if (!b.unbalancedKeys.empty()) {
      out << Where(book.source) << ": keys outside " << rules.minKeyPercent << "-"
          << rules.maxKeyPercent << " %:";
      for (std::size_t i = 0; i < b.unbalancedKeys.size(); ++i) {
        int k = b.unbalancedKeys[i];
        out << (i ? ", " : " ") << letters[k] << " " << Percent(b.keys[k], b.choices);
      }
      out << "\n";
    }

    out << "  lessons under " << rules.minLessonQuestions << " questions: "
        << b.smallLessons.size() << " of " << b.lessons << "\n";
    for (const Lesson* l : b.smallLessons)
      out << Where(l->source) << ": lesson " << l->id << " " << l->name << ": "
          << Plural(static_cast<int>(l->questions.size()), "question", "questions") << "\n";

    out << "  points under " << rules.minPointQuestions << " questions of this book: "
        << b.thinPoints.size() << " of " << b.linkedPoints << " linked\n";
    // Names no line, since the count is summed over the whole book.
    for (auto [p, n] : b.thinPoints)
      out << book.source.file << ": point " << PointText(*p) << ": "
          << Plural(n, "question", "questions") << "\n";

    out << "  repeated contents: " << b.duplicates.size() << "\n";
    for (auto [q, first] : b.duplicates)
      out << Where(q->source) << ": question " << q->id << " repeats the content of "
          << first->id << " (" << Where(first->source) << "): " << q->content << "\n";

    keys += static_cast<int>(b.unbalancedKeys.size());
    lessons += static_cast<int>(b.smallLessons.size());
    points += static_cast<int>(b.thinPoints.size());
    duplicates += static_cast<int>(b.duplicates.size());
  }
  out << "\npoints without a question: " << check.unpractised.size() << " of "
      << course.points.size() << "\n";
  for (const Point* p : check.unpractised) out << Where(p->source) << ": " << PointText(*p) << "\n";

  out << "\nquality rules not met: " << check.Broken() << " (key letters " << keys
      << ", lessons " << lessons << ", points " << points << ", repeated contents "
      << duplicates << ")\n";
}

}  // namespace server
