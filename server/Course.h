#pragma once
// The course as the server serves it: read from the human-edited source folder
// (points.txt, books/BOOKID.txt), checked, and built into the five data files.
#include <array>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace server {

// Where a record starts in the source, for messages: "FILE:LINE".
struct SourceLine {
  std::string file;
  int line = 0;
};

struct Point {
  int subId = 0, classId = 0;
  std::string heading;
  SourceLine source;
};

struct Question {
  int id = 0;
  int type = 0;  // 0 fill-in, 1-4 the right choice a-d
  std::string content, a, b, c, d, explain;
  std::string hint, sentence;  // fill-in only
  std::vector<std::pair<int, int>> points;
  SourceLine source;
};

struct Lesson {
  int id = 0, bookId = 0, number = 0;
  std::string name;
  std::vector<int> questions;  // ids in lesson order
  SourceLine source;
};

struct Book {
  int id = 0, category = 0, version = 0;
  std::string name;
  std::vector<std::string> intro;
  SourceLine source;  // the 'book' line
};

struct Course {
  std::vector<Point> points;
  std::vector<Book> books;       // by id
  std::vector<Lesson> lessons;   // by book, then lesson number
  std::vector<Question> questions;

  const Book* FindBook(int id) const;
  const Lesson* FindLesson(int id) const;
  const Question* FindQuestion(int id) const;
  void Index();  // builds the lookups; call after filling the lists

 private:
  std::map<int, std::size_t> bookIndex_, lessonIndex_, questionIndex_;
};

// The headings above a point, nearest first: for 10602 10100 they are 10602 10000, 10602 0,
// 10600 0 and 10000 0.
std::vector<std::pair<int, int>> PointAncestors(int subId, int classId);

// Every problem found in the source, one "FILE:LINE: message" per line.
class CourseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the course source in `dir`. Throws CourseError.
Course LoadCourse(const std::filesystem::path& dir);

inline constexpr std::array<const char*, 5> kDataFileNames = {
    "g_book.dat", "g_lesson.dat", "g_question.dat", "g_point.dat", "g_qpoint.dat"};

struct DataFile {
  std::string name;
  std::string text;     // the lines joined with CR LF
  std::string encoded;  // what is served: Base64 of a zlib stream of `text`
};

std::vector<DataFile> BuildDataFiles(const Course& course);

// Writes a large synthetic course in the source format (for benchmarks).
void WriteSyntheticCourse(const std::filesystem::path& dir, int books, int lessons, int questions);

}  // namespace server
