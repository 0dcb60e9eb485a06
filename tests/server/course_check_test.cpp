// The course checker's figures and report, and the knowledge-tree page made from a course.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/CourseCheck.h"
#include "server/KnowledgePage.h"
#include "tests/server/Harness.h"
#include "tests/support/TestServer.h"

using namespace servertest;
using testsupport::TestServer;
namespace fs = std::filesystem;

namespace {

// Each rule met once and missed once when checked with these limits.
const fs::path kCheckFixture = kFixture.parent_path() / "check-fixture";
const server::CheckRules kSmall{.minLessonQuestions = 3, .minPointQuestions = 2};

std::vector<int> Ids(const std::vector<const server::Lesson*>& lessons) {
  std::vector<int> out;
  for (const auto* l : lessons) out.push_back(l->id);
  return out;
}

std::vector<std::string> Points(const std::vector<std::pair<const server::Point*, int>>& list) {
  std::vector<std::string> out;
  for (auto [p, n] : list)
    out.push_back(std::to_string(p->subId) + " " + std::to_string(p->classId) + ": " +
                  std::to_string(n));
  return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A course that meets every rule at the usual limits: one lesson of 24 choice questions keyed
// a, b, c, d in turn, all on one point.
void WriteBalancedCourse(const fs::path& dir) {
  fs::create_directories(dir / "books");
  std::ofstream(dir / "points.txt") << "10000 0 词法\n10100 0 名词\n";
  std::ofstream book(dir / "books" / "30001.txt");
  book << "book 30001\nname 体验课本\ncategory 3\nversion 1\n\nlesson 3000101 1 名词\n";
  for (int i = 1; i <= 24; ++i)
    book << "\nq " << 30001000 + i << " choice\ncontent Sentence number " << i
         << " with a ____.\na one\nb two\nc three\nd four\nanswer " << "abcd"[i % 4]
         << "\npoints 10100 0\n";
}

}  // namespace

TEST(CourseCheck, FindsEachShortfallPerBook) {
  server::Course course = server::LoadCourse(kCheckFixture);
  server::CourseCheck check = server::CheckCourse(course, kSmall);
  ASSERT_EQ(check.books.size(), 2u);

  const auto& junior = check.books[0];
  EXPECT_EQ(junior.book->id, 10001);
  EXPECT_EQ(junior.questions, 5);
  EXPECT_EQ(junior.choices, 4);  // the fill-in question has no key
  EXPECT_EQ(junior.keys, (std::array<int, 4>{1, 2, 1, 0}));
  EXPECT_EQ(junior.unbalancedKeys, (std::vector<int>{1, 3}));  // b 50 %, d 0 %
  EXPECT_EQ(Ids(junior.smallLessons), (std::vector<int>{1000102}));
  // Counted per book: 10602 10000 has four questions in 30001 but one here.
  EXPECT_EQ(junior.linkedPoints, 4);
  EXPECT_EQ(Points(junior.thinPoints), (std::vector<std::string>{"10602 0: 1", "10602 10000: 1"}));
  EXPECT_TRUE(junior.duplicates.empty());

  const auto& trial = check.books[1];
  EXPECT_EQ(trial.keys, (std::array<int, 4>{1, 1, 1, 1}));
  EXPECT_TRUE(trial.unbalancedKeys.empty());
  EXPECT_TRUE(trial.smallLessons.empty());
  EXPECT_TRUE(trial.thinPoints.empty());
  // The same content in another book, differing only in case, spacing and a line break.
  ASSERT_EQ(trial.duplicates.size(), 1u);
  EXPECT_EQ(trial.duplicates[0].first->id, 30001003);
  EXPECT_EQ(trial.duplicates[0].second->id, 10001001);

  // Headings whose points below have questions count as practised; 介词 and its point do not.
  ASSERT_EQ(check.unpractised.size(), 2u);
  EXPECT_EQ(check.unpractised[0]->subId, 10700);
  EXPECT_EQ(check.unpractised[1]->subId, 10701);
  EXPECT_EQ(check.Broken(), 2 + 1 + 2 + 1);

  // At the usual limits every lesson is small, and the two-question point is thin too.
  server::CourseCheck usual = server::CheckCourse(course);
  EXPECT_EQ(usual.books[0].smallLessons.size(), 2u);
  EXPECT_EQ(usual.books[0].thinPoints.size(), 3u);
  EXPECT_EQ(usual.books[1].smallLessons.size(), 1u);
}

TEST(CourseCheck, ContentsCompareWithoutCaseAndSpacing) {
  struct Case {
    const char* content;
    const char* normalized;
  } cases[] = {
      {"There are three ____ on the table.", "there are three ____ on the table."},
      {"  there  are\tTHREE ____^^on the   table. ", "there are three ____ on the table."},
      {"他\xE3\x80\x80说 Hello^^^^World", "他 说 hello world"},
      {"[Doesn't] she?", "[doesn't] she?"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(server::NormalizedContent(c.content), c.normalized) << c.content;
}

TEST(CourseCheck, ReportGivesEachFindingItsPlace) {
  server::Course course = server::LoadCourse(kCheckFixture);
  std::ostringstream out;
  server::WriteCheck(out, course, server::CheckCourse(course, kSmall), kSmall);
  std::string r = out.str();
  const std::string books = (kCheckFixture / "books").string() + "/";
  for (const std::string& line : std::vector<std::string>{
           "choice keys: a 1 (25.0 %), b 2 (50.0 %), c 1 (25.0 %), d 0 (0.0 %)\n",
           books + "10001.txt:1: keys outside 20-30 %: b 50.0 %, d 0.0 %\n",
           books + "10001.txt:35: lesson 1000102 动词: 2 questions\n",
           books + "10001.txt: point 10602 10000 第三人称单数: 1 question\n",
           books + "30001.txt:28: question 30001003 repeats the content of 10001001 (" + books +
               "10001.txt:9): there are  THREE ____^^on the   table.\n",
           "points without a question: 2 of 10\n",
           (kCheckFixture / "points.txt").string() + ":10: 10700 0 介词 <at> & \"on\"\n",
           "quality rules not met: 6 (key letters 2, lessons 1, points 2, repeated contents 1)\n",
       })
    EXPECT_NE(r.find(line), std::string::npos) << line << "\nin:\n" << r;
}

TEST(CourseCheck, ProgramReportsAndFailsOnlyWhenStrict) {
  std::string out;
  const std::string fixture = kCheckFixture.string();
  EXPECT_EQ(TestServer::RunVerb({"course", "--content", fixture, "--check"}, &out), 0) << out;
  EXPECT_NE(out.find("quality rules not met: "), std::string::npos) << out;
  EXPECT_NE(out.find("--strict makes them failures"), std::string::npos) << out;
  EXPECT_EQ(TestServer::RunVerb({"course", "--content", fixture, "--check", "--strict"}, &out), 1);
  EXPECT_NE(out.find("quality rules not met (see above)"), std::string::npos) << out;
  EXPECT_EQ(TestServer::RunVerb({"course", "--content", fixture, "--strict"}, &out), 2) << out;

  TempDir dir;
  WriteBalancedCourse(dir.path());
  EXPECT_EQ(TestServer::RunVerb({"course", "--content", dir.path().string(), "--check", "--strict"},
                                &out),
            0)
      << out;
  EXPECT_NE(out.find("quality rules not met: 0"), std::string::npos) << out;

  // A broken rule of the format fails with or without --strict, naming file and line.
  std::ofstream(dir.path() / "books" / "30001.txt", std::ios::app)
      << "\nq 30001025 choice\ncontent One more ____.\na x\nb y\nc z\nd w\nanswer b\nanswer c\n"
         "points 10100 0\n";
  EXPECT_EQ(TestServer::RunVerb({"course", "--content", dir.path().string(), "--check"}, &out), 1);
  EXPECT_NE(out.find("30001.txt:231: second 'answer' line in a question"), std::string::npos) << out;
}

TEST(KnowledgePage, ListsEveryPointOnceWithTheLessonsPractisingIt) {
  server::Course course = server::LoadCourse(kCheckFixture);
  std::string page = server::KnowledgePage(course);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"zh-CN\">", 0), 0u);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);
  for (const auto& p : course.points)
    EXPECT_EQ(Count(page, "data-point=\"" + std::to_string(p.subId) + "-" +
                              std::to_string(p.classId) + "\""),
              1u)
        << p.heading;
  // Parts, chapters, sections and points below, numbered as in the course detail.
  EXPECT_NE(page.find("<section class=\"part\" data-point=\"10000-0\"><h2><span class=\"tag\">"
                      "第一部分</span>词法</h2>"),
            std::string::npos);
  EXPECT_NE(page.find("<summary><span class=\"num\">6</span>动词</summary>"), std::string::npos);
  EXPECT_NE(page.find("<li data-point=\"10602-0\"><span class=\"num\">6.2</span>一般现在时"),
            std::string::npos);
  EXPECT_NE(page.find("<li class=\"d1\" data-point=\"10602-10000\"><span class=\"num\">6.2.1</span>"
                      "第三人称单数<div class=\"lessons\"><span>初中语法 · 第2课 动词</span>"
                      "<span>语法入门（体验课本） · 第1课 一般现在时 &amp; &lt;三单&gt;</span></div>"),
            std::string::npos)
      << page;
  // Course text is escaped; a heading's "^^" is its line break.
  EXPECT_NE(page.find("介词 &lt;at&gt; &amp; &quot;on&quot;"), std::string::npos);
  EXPECT_NE(page.find("时间介词<br>at、on与in"), std::string::npos);
  // A heading nothing practises lists no lessons.
  EXPECT_NE(page.find("at、on与in\n</li>"), std::string::npos) << page;

  TempDir dir;
  server::WriteKnowledgePage(course, dir.path() / "pages" / "grammar.html");
  std::ifstream in(dir.path() / "pages" / "grammar.html", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), page);
  EXPECT_FALSE(fs::exists(dir.path() / "pages" / "grammar.html.tmp"));
}
