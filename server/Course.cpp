/*
 * Reads a course from text files, checks it, and builds from it the '#'-separated data files.
 * LoadCourse reads points.txt first, because a BookParser per book file checks each question's
 * points against it; all of them append to one Course and one Problems list. Faults are collected
 * instead of stopping at the first, and a CourseError then reports them together, so a Course that
 * LoadCourse returns has passed every check. Sorting comes before Index(), which records
 * positions, and BuildDataFiles relies on that index. WriteSyntheticCourse writes generated input
 * in the same format.
 */
#include "server/Course.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "core/common/Codec.h"

namespace server {

namespace fs = std::filesystem;

namespace {

// The result is a view into the caller's text and lives only as long as that text.
std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The whole trimmed text must be one number: from_chars accepts a minus but no plus, and the end
// test refuses "12x". After a failure `out` may still have been changed (12 in that case), so
// callers must go by the result.
bool ParseInt(std::string_view s, int& out) {
  s = Trim(s);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// A point id: three levels of 0-99 packed as l1*10000 + l2*100 + l3.
bool ValidPointId(int v) { return v >= 0 && v <= 999999; }

// Collects faults in the order found. A line of 0 means the fault concerns the whole file, and the
// number is left out.
class Problems {
 public:
  void Add(const std::string& file, int line, const std::string& msg) {
    std::ostringstream o;
    o << file;
    if (line > 0) o << ':' << line;
    o << ": " << msg;
    list_.push_back(o.str());
  }
  bool Empty() const { return list_.empty(); }
  std::string Text() const {
    std::string out;
    for (const auto& l : list_) out += l + "\n";
    return out;
  }

 private:
  std::vector<std::string> list_;
};

// An unreadable file gives no lines, like an empty one, but also leaves a problem behind, which
// makes the load fail.
std::vector<std::string> ReadLines(const fs::path& file, Problems& problems) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  if (!in) {
    problems.Add(file.string(), 0, "cannot be read");
    return lines;
  }
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary mode, so the "\r" of a CRLF ending may still be here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A UTF-8 byte order mark would otherwise become part of the first key or number and make it
  // unrecognizable.
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  return lines;
}

// A ';' marks a comment only at the start of a line; further on it belongs to the value.
bool IsSkipped(std::string_view line) {
  line = Trim(line);
  return line.empty() || line[0] == ';';
}

// Parses "SUB CLASS" pairs separated by commas.
bool ParsePointList(std::string_view v, std::vector<std::pair<int, int>>& out) {
  out.clear();
  while (true) {
    auto comma = v.find(',');
    std::string_view item = Trim(v.substr(0, comma));
    auto sp = item.find_first_of(" \t");
    // An empty item ends here too, so an empty list or a trailing comma is refused, and success
    // means at least one pair.
    if (sp == std::string_view::npos) return false;
    int sub, cls;
    // The second part keeps its leading blank, which ParseInt trims. "10100 1 2" fails, since "1
    // 2" is not one number.
    if (!ParseInt(item.substr(0, sp), sub) || !ParseInt(item.substr(sp), cls)) return false;
    out.emplace_back(sub, cls);
    if (comma == std::string_view::npos) break;
    v = v.substr(comma + 1);
  }
  return true;
}

// Checks the typed spans of a fill-in sentence: paired, not nested, not empty.
std::string CheckSpans(std::string_view content) {
  bool open = false;
  int spans = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '[') {
      if (open) return "unpaired brackets: '[' inside a span";
      open = true;
      start = i;
    } else if (content[i] == ']') {
      if (!open) return "unpaired brackets: ']' without '['";
      // `start` is the position of the open '[', so a ']' right after it encloses nothing.
      if (i == start + 1) return "empty span []";
      open = false;
      ++spans;
    }
  }
  if (open) return "unpaired brackets: '[' not closed";
  if (spans == 0) return "a fill-in question needs at least one [span]";
  return {};
}

// A question being read, kept apart from the Course until its last line is known, since its keys
// may come in any order. The has flags tell a key that was given with an empty value from one that
// is missing.
struct PendingQuestion {
  Question q;
  bool fill = false;
  int line = 0;
  std::string answer;
  bool hasContent = false, hasA = false, hasB = false, hasC = false, hasD = false,
       hasPoints = false;
  std::set<std::string> keys;  // a second line of a key would silently replace the first
};

// Parses one book file line by line. At most one lesson and one question are open at a time; the
// next 'q' or 'lesson' line, or the end of the file, closes them. An instance serves a single
// file, as its state is not reset.
class BookParser {
 public:
  BookParser(Course& course, const std::set<std::pair<int, int>>& points,
             std::set<int>& lessonIds, std::set<int>& questionIds, Problems& problems)
      : course_(course), points_(points), lessonIds_(lessonIds), questionIds_(questionIds),
        problems_(problems) {}

  void Parse(const fs::path& path) {
    file_ = path.string();
    auto lines = ReadLines(path, problems_);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_ = static_cast<int>(i + 1);
      std::string_view l = lines[i];
      if (IsSkipped(l)) continue;
      l = Trim(l);
      auto sp = l.find_first_of(" \t");
      std::string key(l.substr(0, sp));
      std::string value(sp == std::string_view::npos ? std::string_view() : Trim(l.substr(sp)));
      // '#' separates the fields in the rows of BuildDataFiles, so one inside a value would shift
      // the fields after it.
      if (value.find('#') != std::string::npos) {
        Error("'#' in a value");
        continue;
      }
      Handle(key, value);
    }
    // Nothing follows the last question and lesson to close them, so it is done here. The question
    // goes first, because FinishLesson copies lesson_ together with its list of question ids.
    line_ = static_cast<int>(lines.size());
    FinishQuestion();
    FinishLesson();
    if (!hasBook_) {
      Error("missing 'book' line");
      return;
    }
    if (book_.name.empty()) problems_.Add(file_, 0, "missing 'name' line");
    // With a one-digit category, the id's leading digit must repeat it: 30001 / 10000 = 3 fits
    // category 3 only.
    if (book_.category < 1 || book_.category > 9)
      problems_.Add(file_, 0, "missing or bad 'category' (1-9)");
    else if (book_.id / 10000 != book_.category)
      problems_.Add(file_, 0, "book id " + std::to_string(book_.id) +
                                  " is not category x 10000 + number");
    std::string stem = path.stem().string();
    if (stem != std::to_string(book_.id))
      problems_.Add(file_, 0, "file name does not match book id " + std::to_string(book_.id));
    // Appended even when problems were found: LoadCourse discards the whole course in that case.
    course_.books.push_back(book_);
  }

 private:
  void Error(const std::string& msg) { problems_.Add(file_, line_, msg); }

  // Sends a line to the part of the book it belongs to. Error returns void, so "return Error(...)"
  // reports the fault and drops the line in one step.
  void Handle(const std::string& key, const std::string& value) {
    if (key == "book") {
      if (hasBook_) return Error("second 'book' line");
      if (!ParseInt(value, book_.id) || book_.id <= 0) return Error("bad book id");
      book_.source = {file_, line_};
      hasBook_ = true;
      return;
    }
    // Lesson and question ids are checked against the book's id, so that id has to be known first.
    if (!hasBook_) return Error("'" + key + "' before the 'book' line");
    // Inside a lesson 'name' falls through to the question keys and is reported there, so it
    // cannot rename the book.
    if (key == "name" && !inLesson_) {
      book_.name = value;
    } else if (key == "category") {
      if (!ParseInt(value, book_.category)) Error("bad category");
    } else if (key == "version") {
      if (!ParseInt(value, book_.version)) Error("bad version");
    } else if (key == "intro") {
      if (inLesson_) return Error("'intro' after the first lesson");
      // Each 'intro' line adds a paragraph, while a repeated 'name', 'category' or 'version'
      // replaces the earlier value.
      book_.intro.push_back(value);
    } else if (key == "lesson") {
      StartLesson(value);
    } else if (key == "q") {
      StartQuestion(value);
    } else if (!question_) {
      Error("'" + key + "' outside a question");
    } else {
      QuestionKey(key, value);
    }
  }

  // Closes the previous lesson before reading the new one. A line without a valid id and number
  // opens no lesson, so the questions under it are reported as well.
  void StartLesson(const std::string& value) {
    FinishQuestion();
    FinishLesson();
    std::istringstream in(value);
    std::string id, number;
    in >> id >> number;
    std::string name;
    std::getline(in, name);
    Lesson l;
    if (!ParseInt(id, l.id) || !ParseInt(number, l.number) || l.number <= 0)
      return Error("expected 'lesson ID NUMBER NAME'");
    l.name = std::string(Trim(name));
    l.bookId = book_.id;
    l.source = {file_, line_};
    // The faults from here on leave a usable lesson, so it is still opened and its questions get
    // checked in the same run. For book 30001, lesson 4 must have the id 3000104.
    if (l.name.empty()) Error("lesson without a name");
    if (l.id != book_.id * 100 + l.number)
      Error("lesson id " + id + " is not book id x 100 + lesson number");
    // The set is shared by all book files, so a repeat in another book is found too.
    if (!lessonIds_.insert(l.id).second) Error("duplicate lesson id " + id);
    lesson_ = l;
    inLesson_ = true;
  }

  void StartQuestion(const std::string& value) {
    // Must come before anything that can return: the keys after a bad 'q' line would otherwise be
    // added to the previous question.
    FinishQuestion();
    if (!inLesson_) return Error("question before the first lesson");
    std::istringstream in(value);
    std::string id, kind;
    in >> id >> kind;
    PendingQuestion p;
    p.line = line_;
    p.q.source = {file_, line_};
    if (!ParseInt(id, p.q.id) || p.q.id <= 0) return Error("expected 'q ID choice|fill'");
    if (kind == "fill")
      p.fill = true;
    else if (kind != "choice")
      return Error("question kind must be 'choice' or 'fill'");
    // The last three digits number the question within its book: 30001007 / 1000 = 30001.
    if (p.q.id / 1000 != book_.id) Error("question id " + id + " is not book id x 1000 + number");
    if (!questionIds_.insert(p.q.id).second) Error("duplicate question id " + id);
    question_ = std::move(p);
  }

  void QuestionKey(const std::string& key, const std::string& value) {
    PendingQuestion& p = *question_;
    // The key is recorded before it is examined, so a second line is refused even when the first
    // was faulty.
    if (!p.keys.insert(key).second) return Error("second '" + key + "' line in a question");
    // Stores one of the options a to d and notes that it was given; an empty option counts as
    // given.
    auto choiceOnly = [&](bool& flag, std::string& field) {
      if (p.fill) return Error("'" + key + "' in a fill-in question");
      flag = true;
      field = value;
    };
    if (key == "content") {
      p.q.content = value;
      p.hasContent = true;
    } else if (key == "a") {
      choiceOnly(p.hasA, p.q.a);
    } else if (key == "b") {
      choiceOnly(p.hasB, p.q.b);
    } else if (key == "c") {
      choiceOnly(p.hasC, p.q.c);
    } else if (key == "d") {
      choiceOnly(p.hasD, p.q.d);
    } else if (key == "answer") {
      if (p.fill) return Error("'answer' in a fill-in question");
      p.answer = value;
    } else if (key == "explain") {
      p.q.explain = value;
    } else if (key == "hint" || key == "sentence") {
      if (!p.fill) return Error("'" + key + "' in a choice question");
      (key == "hint" ? p.q.hint : p.q.sentence) = value;
    } else if (key == "points") {
      // Set before the list is parsed, so that a malformed list is not reported as missing too.
      p.hasPoints = true;
      if (!ParsePointList(value, p.q.points) || p.q.points.empty() || p.q.points.size() > 3)
        return Error("points must be one to three 'SUBID CLASSID' pairs separated by commas");
      // points_ was filled from points.txt before the first book was parsed.
      for (auto [s, c] : p.q.points)
        if (!points_.count({s, c}))
          Error("unknown point " + std::to_string(s) + " " + std::to_string(c));
    } else {
      Error("unknown key '" + key + "'");
    }
  }

  // Makes the checks that need the complete question, then hands it to the course and its id to
  // the open lesson. Does nothing when no question is open, so it can be called at every boundary.
  void FinishQuestion() {
    if (!question_) return;
    PendingQuestion p = std::move(*question_);
    question_.reset();
    // Reports at the question's own 'q' line, since line_ has already moved on to the line that
    // closed it.
    auto fail = [&](const std::string& msg) {
      problems_.Add(file_, p.line, "question " + std::to_string(p.q.id) + ": " + msg);
    };
    if (!p.hasContent || p.q.content.empty()) fail("missing 'content'");
    if (!p.hasPoints) fail("missing 'points'");
    if (p.fill) {
      // The type holds the answer as well: 0 is a fill-in question, 1 to 4 a choice whose right
      // option is a to d, so answer "b" gives 'b' - 'a' + 1 = 2.
      p.q.type = 0;
      std::string span = CheckSpans(p.q.content);
      if (!span.empty()) fail(span);
    } else {
      if (!p.hasA || !p.hasB || !p.hasC || !p.hasD) fail("a choice question needs a, b, c and d");
      if (p.answer.size() != 1 || p.answer[0] < 'a' || p.answer[0] > 'd')
        fail("'answer' must be one of a, b, c, d");
      else
        p.q.type = p.answer[0] - 'a' + 1;
    }
    // StartLesson closes the open question before it replaces lesson_, so the id goes to the
    // lesson the question was written under.
    lesson_.questions.push_back(p.q.id);
    course_.questions.push_back(std::move(p.q));
  }

  void FinishLesson() {
    if (!inLesson_) return;
    course_.lessons.push_back(lesson_);
    inLesson_ = false;
  }

  Course& course_;
  // The members held by reference belong to LoadCourse and are shared by the parsers of all books;
  // the others are the state of this one file.
  const std::set<std::pair<int, int>>& points_;
  std::set<int>& lessonIds_;
  std::set<int>& questionIds_;
  Problems& problems_;
  std::string file_;
  int line_ = 0;
  Book book_;
  bool hasBook_ = false, inLesson_ = false;
  Lesson lesson_;
  std::optional<PendingQuestion> question_;
};

// Fills `known` with the (SUBID, CLASSID) pairs that the book parsers look up later. CLASSID 0 is
// the line of the SUBID itself.
void LoadPoints(const fs::path& path, Course& course, std::set<std::pair<int, int>>& known,
                Problems& problems) {
  auto lines = ReadLines(path, problems);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int n = static_cast<int>(i + 1);
    std::string_view l = lines[i];
    if (IsSkipped(l)) continue;
    l = Trim(l);
    std::istringstream in{std::string(l)};
    std::string a, b;
    in >> a >> b;
    std::string heading;
    std::getline(in, heading);
    Point p;
    p.heading = std::string(Trim(heading));
    p.source = {path.string(), n};
    if (!ParseInt(a, p.subId) || !ParseInt(b, p.classId) || !ValidPointId(p.subId) ||
        !ValidPointId(p.classId) || p.subId == 0) {
      problems.Add(path.string(), n, "expected 'SUBID CLASSID HEADING'");
      continue;
    }
    if (p.heading.empty()) problems.Add(path.string(), n, "point without a heading");
    if (p.heading.find('#') != std::string::npos) problems.Add(path.string(), n, "'#' in a value");
    if (!known.insert({p.subId, p.classId}).second) {
      problems.Add(path.string(), n,
                   "duplicate point " + std::to_string(p.subId) + " " + std::to_string(p.classId));
      // The first line of a duplicated pair is the one kept.
      continue;
    }
    course.points.push_back(p);
  }
  // Every level on the way down needs its own line.
  for (const Point& p : course.points) {
    // Checked only after all lines are read, so a parent may stand below its children. A SUBID
    // under 10000 has the ancestor 0 0, which no line can supply because SUBID 0 is refused, so it
    // is reported here.
    for (auto [s, c] : PointAncestors(p.subId, p.classId))
      if (!known.count({s, c}))
        problems.Add(path.string(), p.source.line,
                     "point " + std::to_string(p.subId) + " " + std::to_string(p.classId) +
                         " has no parent line " + std::to_string(s) + " " + std::to_string(c));
  }
}

// The separator stands between lines only, with none after the last; an empty list gives empty
// text.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

}  // namespace

// Lists the levels above a point, nearest first: the class climbs to 0, then the SUBID climbs with
// class 0. For 10203 20100 that gives 10203 20000, 10203 0, 10200 0 and 10000 0.
std::vector<std::pair<int, int>> PointAncestors(int subId, int classId) {
  std::vector<std::pair<int, int>> out;
  // Rounds the id down to its second and then its first level. An id already at a level is not its
  // own ancestor, and the comparison with the last entry drops a repeat: 10003 rounds to 10000
  // both times.
  auto climb = [&](int id, auto make) {
    for (int up : {id / 100 * 100, id / 10000 * 10000})
      if (up != id && (out.empty() || out.back() != make(up))) out.push_back(make(up));
  };
  if (classId != 0) {
    climb(classId, [&](int c) { return std::pair(subId, c); });
    out.emplace_back(subId, 0);
  }
  climb(subId, [](int s) { return std::pair(s, 0); });
  return out;
}

// The maps hold positions in the vectors, not pointers, so they survive a move of the Course but
// must be rebuilt after the vectors are sorted or changed. Until this has run, the Find methods
// find nothing.
void Course::Index() {
  bookIndex_.clear();
  lessonIndex_.clear();
  questionIndex_.clear();
  for (std::size_t i = 0; i < books.size(); ++i) bookIndex_[books[i].id] = i;
  for (std::size_t i = 0; i < lessons.size(); ++i) lessonIndex_[lessons[i].id] = i;
  for (std::size_t i = 0; i < questions.size(); ++i) questionIndex_[questions[i].id] = i;
}

// The pointer leads into the vector and holds only while that vector is unchanged; null means
// there is no such id.
const Book* Course::FindBook(int id) const {
  auto it = bookIndex_.find(id);
  return it == bookIndex_.end() ? nullptr : &books[it->second];
}

const Lesson* Course::FindLesson(int id) const {
  auto it = lessonIndex_.find(id);
  return it == lessonIndex_.end() ? nullptr : &lessons[it->second];
}

const Question* Course::FindQuestion(int id) const {
  auto it = questionIndex_.find(id);
  return it == questionIndex_.end() ? nullptr : &questions[it->second];
}

Course LoadCourse(const fs::path& dir) {
  Course course;
  Problems problems;
  std::set<std::pair<int, int>> known;
  LoadPoints(dir / "points.txt", course, known, problems);

  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "books", ec))
    if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
  if (ec) problems.Add((dir / "books").string(), 0, "cannot be read: " + ec.message());
  // Directory order is unspecified; sorting makes the order of the reported problems the same on
  // every run.
  std::sort(files.begin(), files.end());
  // When the folder itself could not be read, that has been reported already.
  if (files.empty() && !ec) problems.Add((dir / "books").string(), 0, "no course books");

  std::set<int> lessonIds, questionIds, bookIds;
  for (const auto& f : files) {
    BookParser(course, known, lessonIds, questionIds, problems).Parse(f);
  }
  for (const auto& b : course.books)
    if (!bookIds.insert(b.id).second)
      problems.Add((dir / "books").string(), 0, "duplicate book id " + std::to_string(b.id));
  if (!problems.Empty()) throw CourseError(problems.Text());

  std::sort(course.books.begin(), course.books.end(),
            [](const Book& a, const Book& b) { return a.id < b.id; });
  std::stable_sort(course.lessons.begin(), course.lessons.end(), [](const Lesson& a, const Lesson& b) {
    return a.bookId != b.bookId ? a.bookId < b.bookId : a.number < b.number;
  });
  std::set<std::pair<int, int>> numbers;
  for (const auto& l : course.lessons)
    if (!numbers.insert({l.bookId, l.number}).second)
      problems.Add(std::to_string(l.bookId) + ".txt", 0,
                   "duplicate lesson number " + std::to_string(l.number));
  if (!problems.Empty()) throw CourseError(problems.Text());
  // Has to follow the sorts, which move the books and lessons the index points at.
  course.Index();
  return course;
}

// Turns the course into rows of '#'-separated fields, one list per data file. Needs Index() to
// have run and every id in a lesson to exist, because the result of FindQuestion is used without a
// null test.
std::vector<DataFile> BuildDataFiles(const Course& course) {
  std::vector<std::string> book, lesson, question, point, qpoint;
  std::map<int, int> categoryOf;
  for (const auto& b : course.books) {
    categoryOf[b.id] = b.category;
    std::string intro;
    for (std::size_t i = 0; i < b.intro.size(); ++i) intro += (i ? "^^" : "") + b.intro[i];
    book.push_back(std::to_string(b.id) + "#" + b.name + "#" + intro + "#" +
                   std::to_string(b.category) + "#" + std::to_string(b.version));
  }
  for (const auto& l : course.lessons) {
    std::string ids;
    // Every id is followed by a comma, the last one included: "30001001,30001002,".
    for (int q : l.questions) ids += std::to_string(q) + ",";
    lesson.push_back(std::to_string(l.id) + "#" + std::to_string(l.bookId) + "#" +
                     std::to_string(l.number) + "#" + l.name + "#" + ids);
    for (int qid : l.questions) {
      const Question& q = *course.FindQuestion(qid);
      // A fill-in question has no options, so its hint and sentence travel in the fields of a and
      // b, while c and d stay empty.
      std::string a = q.type == 0 ? q.hint : q.a;
      std::string b = q.type == 0 ? q.sentence : q.b;
      question.push_back(std::to_string(q.id) + "#" + std::to_string(q.type) + "#" + q.content +
                         "#" + a + "#" + b + "#" + q.c + "#" + q.d + "#" + q.explain + "#" +
                         std::to_string(categoryOf[l.bookId]));
      // One row per pair, so a question with three points appears three times.
      for (auto [s, c] : q.points)
        qpoint.push_back(std::to_string(s) + "#" + std::to_string(c) + "#" + std::to_string(q.id));
    }
  }
  for (const auto& p : course.points)
    point.push_back(std::to_string(p.subId) + "#" + std::to_string(p.classId) + "#" + p.heading);

  std::vector<DataFile> out;
  // Paired with kDataFileNames by index, so the order must match the names there, and a further
  // name needs a further list here.
  const std::vector<std::string>* lists[] = {&book, &lesson, &question, &point, &qpoint};
  for (std::size_t i = 0; i < kDataFileNames.size(); ++i) {
    DataFile f;
    f.name = kDataFileNames[i];
    f.text = Join(*lists[i]);
    f.encoded = common::EncodeDataFile(f.text);
    out.push_back(std::move(f));
  }
  return out;
}

// Writes a course that spreads the requested totals evenly. Counts are raised so that each book
// has a lesson and each lesson a question. Book files already in the folder under other names
// stay, and LoadCourse would read them too.
void WriteSyntheticCourse(const fs::path& dir, int books, int lessons, int questions) {
  books = std::max(books, 1);
  lessons = std::max(lessons, books);
  questions = std::max(questions, lessons);
  // Lesson ids are book x 100 + number and question ids book x 1000 + number.
  int lessonsPerBook = (lessons + books - 1) / books;
  if (lessonsPerBook > 99 || books > 9 * 9999)
    throw std::invalid_argument("at most 99 lessons per book: use more books");
  std::vector<int> perLesson(static_cast<std::size_t>(lessons));
  // The first lessons take one more each until the remainder is used up: 10 questions in 3 lessons
  // give 4, 3 and 3.
  for (int l = 0; l < lessons; ++l) perLesson[l] = questions / lessons + (l < questions % lessons);
  fs::create_directories(dir / "books");
  {
    std::ofstream p(dir / "points.txt", std::ios::binary);
    p << "; synthetic knowledge points\n";
    for (int l1 = 1; l1 <= 9; ++l1) {
      p << l1 * 10000 << " 0 知识点 " << l1 << "\n";
      for (int l2 = 1; l2 <= 20; ++l2) {
        int sub = l1 * 10000 + l2 * 100;
        p << sub << " 0 知识点 " << l1 << "." << l2 << "\n";
        // Classes are written only under second-level points, which is where the questions below
        // refer to.
        for (int c = 1; c <= 5; ++c) p << sub << " " << c * 10000 << " 要点 " << c << "\n";
      }
    }
  }
  // Both run on across the books: qid varies the content, and globalLesson is the position in
  // perLesson.
  int qid = 0, globalLesson = 0;
  for (int bi = 0; bi < books; ++bi) {
    // Books go round the nine categories, and the number rises after each round: bi = 10 gives
    // category 2 and id 20000 + 1 + 1 = 20002.
    int category = bi % 9 + 1;
    int bookId = category * 10000 + bi / 9 + 1;
    int lessonCount = lessons / books + (bi < lessons % books ? 1 : 0);
    int bookQuestions = 0;
    // Counted before the book's file is opened, so a book that is too large leaves no file of its
    // own; points.txt and the earlier books are already written by then.
    for (int li = 0; li < lessonCount; ++li) bookQuestions += perLesson[globalLesson + li];
    if (bookQuestions > 999)
      throw std::invalid_argument("at most 999 questions per book: use more books");
    std::ofstream f(dir / "books" / (std::to_string(bookId) + ".txt"), std::ios::binary);
    f << "book " << bookId << "\nname 合成课本 " << bi + 1 << "\ncategory " << category
      << "\nversion 1\nintro 用于性能测试的合成课本。\n";
    // Restarts with each book, since question ids are numbered within the book.
    int running = 0;
    for (int li = 1; li <= lessonCount; ++li, ++globalLesson) {
      f << "\nlesson " << bookId * 100 + li << " " << li << " 合成课 " << li << "\n";
      for (int k = 0; k < perLesson[globalLesson]; ++k, ++qid) {
        ++running;
        // The remainders stay within the ranges written to points.txt, so each pair exists there:
        // qid 25 gives 80000 + 600 = 80600 with class 10000.
        int sub = (qid % 9 + 1) * 10000 + (qid % 20 + 1) * 100;
        int cls = (qid % 5 + 1) * 10000;
        f << "\nq " << bookId * 1000 + running;
        if (qid % 3 == 0) {
          f << " fill\ncontent She [doesn't] like coffee, but he [drinks] it " << qid
            << " times.\nhint 一般现在时\nsentence 她不喜欢咖啡。\n";
        } else {
          f << " choice\ncontent There are " << qid << " ____ on the table.\na apple\nb apples\n"
            << "c an apple\nd the apple\nanswer b\n";
        }
        f << "explain 合成解析 " << qid << "\npoints " << sub << " " << cls << "\n";
      }
    }
  }
}

}  // namespace server
