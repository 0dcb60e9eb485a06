// Reading, checking and building the course data files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/common/Codec.h"
#include "tests/server/Harness.h"

using namespace servertest;
namespace fs = std::filesystem;

namespace {

// Builds all the files again on each call. The fallback text equals no expected content, so a
// misspelt or dropped file name shows up as a failed comparison.
std::string FileText(const server::Course& course, const std::string& name) {
  for (const auto& f : server::BuildDataFiles(course))
    if (f.name == name) return f.text;
  return "<missing>";
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Changes the first match only, so `from` has to carry enough context to hit the intended place. A
// failed ASSERT leaves this helper but not the calling test, which then goes on with the unchanged
// file.
void Replace(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = ReadAll(file);
  auto pos = text.find(from);
  ASSERT_NE(pos, std::string::npos) << from;
  text.replace(pos, from.size(), to);
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

TEST(Course, BuildsTheFiveDataFiles) {
  server::Course c = server::LoadCourse(kFixture);
  // Fields are joined by "#" and records by "\r\n", with no line break after the last record. A
  // missing field still keeps its place: book 10001 has no introduction, hence "##".
  EXPECT_EQ(FileText(c, "g_book.dat"),
            "10001#初中语法##1#2\r\n"
            "30001#语法入门（体验课本）#第一段介绍。^^第二段介绍。#3#1");
  EXPECT_EQ(FileText(c, "g_lesson.dat"),
            "1000101#10001#1#名词#10001001,\r\n"
            "3000101#30001#1#名词的单复数#30001001,30001002,\r\n"
            "3000102#30001#2#一般现在时#30001003,");
  std::string q = FileText(c, "g_question.dat");
  EXPECT_NE(q.find("30001001#2#There are three ____ on the table.#apple#apples#an apple#the apple#"
                   "可数名词表示“多个”时用复数形式。#3\r\n"),
            std::string::npos);
  // A fill-in question has 0 in its second field and uses two of the four choice columns. The
  // other two stay empty, which gives the "###" and keeps the explanation in the same column as in
  // a choice question.
  EXPECT_NE(q.find("30001002#0#She [doesn't] like coffee,^^but her brother [drinks] it.#"
                   "一般现在时：否定句与第三人称单数#她不喜欢咖啡，但她哥哥每天都喝。###"
                   "主语是第三人称单数时动词加 -s。#3"),
            std::string::npos);
  // One record for each pair of point and question, grouped by point: 30001001 is listed under
  // 10102 10000 and again under 10102 20000.
  EXPECT_EQ(FileText(c, "g_qpoint.dat"),
            "10102#10000#10001001\r\n10102#10000#30001001\r\n10102#20000#30001001\r\n"
            "10602#10000#30001002\r\n10602#10000#30001003");
  std::string points = FileText(c, "g_point.dat");
  EXPECT_EQ(points.rfind("10000#0#词法\r\n10100#0#名词\r\n10102#0#", 0), 0u) << points;
  EXPECT_EQ(common::SplitLines(points).size(), 8u);
}

TEST(Course, DataFilesDecodeWithStandardTools) {
  if (!fs::exists("/usr/bin/python3") || !fs::exists("/usr/bin/base64"))
    GTEST_SKIP() << "python3 or base64 missing";
  TempDir dir;
  for (const auto& f : server::BuildDataFiles(server::LoadCourse(kFixture))) {
    fs::path file = dir.path() / f.name;
    std::ofstream(file, std::ios::binary) << f.encoded;
    // The decoding is left to tools that share no code with the server, because a mistake made
    // alike in its own encoder and decoder would cancel out in a round trip.
    std::string cmd = "base64 -d " + file.string() +
                      " | /usr/bin/python3 -c 'import sys, zlib; "
                      "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    // The pipe is read until it is empty before pclose, so the child can write everything and end
    // normally. pclose then gives the status of the last command in the pipeline, the Python one.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, f.text) << f.name;
  }
}

TEST(Course, BrokenSourceIsRefusedWithFileAndLine) {
  // Each edit breaks one rule and leaves the others whole. Lesson 3000102 is book 30001 x 100 + 2:
  // giving it number 3 breaks that sum, while the duplicate case changes id and number together so
  // that the sum still holds. The "\n\nlesson" in the first case picks the use of the point that
  // ends a lesson.
  struct Case {
    const char* what;
    const char* file;
    const char* from;
    const char* to;
    const char* expected;  // part of the message
  } cases[] = {
      {"unknown point", "books/30001.txt", "points 10602 10000\n\nlesson", "points 10602 30000\n\nlesson",
       "30001.txt:25: unknown point 10602 30000"},
      {"hash in a value", "books/30001.txt", "a apple", "a app#le", "30001.txt:12: '#' in a value"},
      {"unpaired brackets", "books/30001.txt", "[drinks] it", "[drinks it", "unpaired brackets"},
      {"nested brackets", "books/30001.txt", "[doesn't]", "[does[n't]]", "unpaired brackets"},
      {"duplicate question", "books/30001.txt", "q 30001003", "q 30001002", "30001.txt:29: duplicate question id 30001002"},
      {"duplicate lesson", "books/30001.txt", "lesson 3000102 2", "lesson 3000101 1", "duplicate lesson id 3000101"},
      {"lesson id and number", "books/30001.txt", "lesson 3000102 2", "lesson 3000102 3", "not book id x 100"},
      {"bad answer", "books/30001.txt", "answer b\nexplain 第三", "answer e\nexplain 第三", "'answer' must be one of"},
      {"missing parent point", "points.txt", "10100 0 名词\n", "", "has no parent line 10100 0"},
      {"duplicate point", "points.txt", "10600 0 动词", "10100 0 动词", "points.txt:7: duplicate point 10100 0"},
      {"unknown key", "books/10001.txt", "explain 复数。", "explian 复数。", "10001.txt:15: unknown key 'explian'"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Every case starts from a fresh copy, so edits do not add up and the shared fixture stays as
    // it is.
    fs::copy(kFixture, dir.path(), fs::copy_options::recursive);
    Replace(dir.path() / c.file, c.from, c.to);
    try {
      server::LoadCourse(dir.path());
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const server::CourseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.what << ":\n" << e.what();
    }
  }
}

TEST(Course, DataTimesMoveOnlyWhenContentChanges) {
  TempDir dir;
  auto storage = server::OpenStorage((dir.path() / "db").string());
  auto files = server::BuildDataFiles(server::LoadCourse(kFixture));
  server::StampDataFiles(*storage, files, 1000);
  server::StampDataFiles(*storage, files, 2000);
  EXPECT_EQ(storage->DataFile("g_point.dat")->time, 1000);
  // Entry 3 is g_point.dat, as the next check shows. Only its text is changed and not its encoded
  // form, so it is the text that decides whether the time moves.
  files[3].text += "\r\n10700#0#新知识点";
  server::StampDataFiles(*storage, files, 3000);
  // The app fetches a file when its time is later than its copy's, which may have been made in
  // this very second: a change gets a time past the second it happened in.
  EXPECT_EQ(storage->DataFile("g_point.dat")->time, 3001);
  EXPECT_EQ(storage->DataFile("g_book.dat")->time, 1000);
  files[3].text += "\r\n10800#0#又一个知识点";
  server::StampDataFiles(*storage, files, 3000);  // again within the same second
  // The clock still says 3000, but the stored time is already 3001. The new time has to pass both,
  // hence 3002, or a client that fetched at 3001 would miss the second change.
  EXPECT_EQ(storage->DataFile("g_point.dat")->time, 3002);
}

TEST(Course, SyntheticCourseLoads) {
  TempDir dir;
  server::WriteSyntheticCourse(dir.path(), 12, 300, 2400);
  server::Course c = server::LoadCourse(dir.path());
  EXPECT_EQ(c.books.size(), 12u);
  EXPECT_EQ(c.lessons.size(), 300u);
  EXPECT_EQ(c.questions.size(), 2400u);
  // A hundred lessons do not fit one book: by the rule of id = book x 100 + number, lesson 100 of
  // book 30001 would be 3000200, which belongs to the numbers of book 30002.
  EXPECT_THROW(server::WriteSyntheticCourse(dir.path() / "x", 1, 100, 100), std::invalid_argument);
}
