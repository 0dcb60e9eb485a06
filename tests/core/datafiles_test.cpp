#include <random>

#include "Fixture.h"
#include "core/DataFiles.h"
#include "core/common/Codec.h"

using coretest::CoreTest;
using DataFiles::Kind;

namespace {
std::string File(const std::string& text) { return common::EncodeDataFile(text); }
}  // namespace

TEST(DataFilesTable, NamesAndMessages) {
  const auto& all = DataFiles::All();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_STREQ(all[0].name, "g_lesson.dat");
  EXPECT_STREQ(all[1].name, "g_book.dat");
  EXPECT_STREQ(DataFiles::Info(Kind::Question).name, "g_question.dat");
  EXPECT_STREQ(DataFiles::Info(Kind::Question).updateMessage, "检查到后台数据更新，正在下载题目库");
  EXPECT_STREQ(DataFiles::Info(Kind::Link).name, "g_qpoint.dat");
  EXPECT_STREQ(DataFiles::Info(Kind::Link).missingMessage, "正在初始化知识图谱数据");
  EXPECT_STREQ(DataFiles::Info(Kind::Point).updateMessage, "检查到后台数据更新，正在下载知识点数据");
}

TEST_F(CoreTest, LessonLinesAndQuestionIdRule) {
  auto r = DataFiles::ParseInto(Kind::Lesson,
                                File("101#30001#1#第一课#5,6,7,\r\n"
                                     "102#30001#2#第二课#5,x,7\r\n"
                                     "103# 30001 #3#第三课# 8 , 9\r\n"
                                     "104#30001#4#空课#\r\n"
                                     "105#30001#5#缺字段\r\n"
                                     "abc#30001#6#坏编号#1\r\n"
                                     "\r\n"));
  EXPECT_TRUE(r.decoded);
  EXPECT_EQ(r.records, 4);
  EXPECT_EQ(r.skipped, 2);
  ASSERT_EQ(Global::LessonList.size(), 4u);
  auto ids = [](const LessonInfo& l) {
    std::vector<int> v;
    for (auto& q : l.QuestionList) v.push_back(q.QuestionId);
    return v;
  };
  const auto& l = *Global::LessonList[0];
  EXPECT_EQ(l.LessonId, 101);
  EXPECT_EQ(l.BookId, 30001);
  EXPECT_EQ(l.LessonNumber, 1);
  EXPECT_EQ(l.LessonName, "第一课");
  EXPECT_EQ(ids(l), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(l.StudyTime, core::DateTime::MinValue());
  EXPECT_EQ(ids(*Global::LessonList[1]), (std::vector<int>{5}));
  EXPECT_EQ(ids(*Global::LessonList[2]), (std::vector<int>{8, 9}));
  EXPECT_TRUE(Global::LessonList[3]->QuestionList.empty());
}

TEST_F(CoreTest, BookQuestionPointLinesAndLineBreaks) {
  auto books = DataFiles::ParseInto(Kind::Book, File("30001#体验课本#介绍^^两行#3#2\r\n10001#b#c#1\r\n"));
  EXPECT_EQ(books.records, 1);
  EXPECT_EQ(books.skipped, 1);
  ASSERT_EQ(Global::BookList.size(), 1u);
  EXPECT_EQ(Global::BookList[0]->Intro, "介绍^^两行");
  EXPECT_EQ(Global::BookList[0]->LexiconId, 3);
  EXPECT_EQ(Global::BookList[0]->BookVer, 2);

  auto qs = DataFiles::ParseInto(
      Kind::Question,
      File("5#1#I^^am#am#is#are#be#see^^here#1#extra\r\n6#0#fill#a#b#c#d#e#x\r\n7#2#short#a\r\n"));
  EXPECT_EQ(qs.records, 1);
  EXPECT_EQ(qs.skipped, 2);
  ASSERT_EQ(Global::QuestionList.size(), 1u);
  const auto& q = *Global::QuestionList[0];
  EXPECT_EQ(q.Content, "I\r\nam");
  EXPECT_EQ(q.Explain, "see^^here");
  EXPECT_EQ(q.ChoiceD, "be");
  EXPECT_EQ(q.QuestionType, 1);
  EXPECT_EQ(q.LexiconId, 1);

  auto ps = DataFiles::ParseInto(Kind::Point, File("10000#0#名词^^^x\r\n10100#0\r\n10100#0#可数名词#more\r\n"));
  EXPECT_EQ(ps.records, 2);
  EXPECT_EQ(ps.skipped, 1);
  EXPECT_EQ(Global::KnowledgeList[0]->Content, "名词\r\n^x");

  auto links = DataFiles::ParseInto(Kind::Link, File("10000#0#5\r\n10000#0#5\r\n99#0#5\r\n10100#0#404\r\nx#0#5\r\n"));
  EXPECT_EQ(links.records, 4);
  EXPECT_EQ(links.skipped, 1);
  ASSERT_EQ(q.PointList.size(), 2u);  // listed twice, kept twice
  EXPECT_EQ(q.PointList[0], Global::KnowledgeList[0].get());
}

TEST_F(CoreTest, DamagedFileAppendsNothing) {
  for (std::string bad : {std::string(), std::string("not base64 !"), File("1#a#b#1#1\r\n").substr(0, 8)}) {
    auto r = DataFiles::ParseInto(Kind::Book, bad);
    EXPECT_FALSE(r.decoded);
    EXPECT_EQ(r.records, 0);
  }
  EXPECT_TRUE(Global::BookList.empty());
}

// The indexed link pass must give exactly what scanning both lists for every line gives, for
// dense question ids (a table) and sparse ones (hashing), with duplicates in both lists.
TEST_F(CoreTest, LinkIndexMatchesNaiveScan) {
  for (int spread : {1, 9973}) {
    SCOPED_TRACE(spread);
    std::mt19937 rng(7);
    std::string qText, pText, lText;
    for (int i = 0; i < 300; ++i)  // duplicate question ids on purpose
      qText += std::to_string(static_cast<int>(rng() % 200) * spread) + "#1#c#a#b#c#d#e#1\r\n";
    for (int i = 0; i < 120; ++i)
      pText += std::to_string(10000 + rng() % 4 * 100) + "#" + std::to_string(rng() % 5 * 10000) + "#p" +
               std::to_string(i) + "\r\n";
    struct Link { int sub, cls, q; };
    std::vector<Link> links;
    for (int i = 0; i < 800; ++i) {
      Link l{static_cast<int>(10000 + rng() % 5 * 100), static_cast<int>(rng() % 6 * 10000),
             static_cast<int>(rng() % 220) * spread};
      links.push_back(l);
      lText += std::to_string(l.sub) + "#" + std::to_string(l.cls) + "#" + std::to_string(l.q) + "\r\n";
    }
    // Loading twice also shows that a second sign-in starts from emptied lists.
    for (int load = 0; load < 2; ++load) {
      auto result = DataFiles::LoadSignInFiles(File(qText), File(pText), File(lText));
      EXPECT_EQ(result.link.records, 800);
      ASSERT_EQ(Global::QuestionList.size(), 300u);
      ASSERT_EQ(Global::KnowledgeList.size(), 120u);
    }

    std::vector<std::vector<KnowledgeInfo*>> naive(Global::QuestionList.size());
    for (const auto& l : links)
      for (std::size_t qi = 0; qi < Global::QuestionList.size(); ++qi)
        if (Global::QuestionList[qi]->QuestionId == l.q)
          for (auto& k : Global::KnowledgeList)
            if (k->SubId == l.sub && k->ClassId == l.cls) naive[qi].push_back(k.get());
    std::size_t total = 0;
    for (std::size_t qi = 0; qi < Global::QuestionList.size(); ++qi) {
      EXPECT_EQ(Global::QuestionList[qi]->PointList, naive[qi]) << qi;
      total += naive[qi].size();
    }
    EXPECT_GT(total, 100u);  // the fixture really links things
  }
}

TEST_F(CoreTest, CopyAgeOlderOnlyWhenStrictlyBefore) {
  EXPECT_FALSE(DataFiles::IsOlder(files, "g_point.dat", 100));  // no copy: not "older"
  EXPECT_FALSE(DataFiles::CopyTime(files, "g_point.dat"));
  ASSERT_TRUE(files.WriteAtomic("g_point.dat", File("10000#0#名词\r\n")));
  files.SetModifiedTime("g_point.dat", 1700000000);
  EXPECT_EQ(DataFiles::CopyTime(files, "g_point.dat"), 1700000000);
  EXPECT_FALSE(DataFiles::IsOlder(files, "g_point.dat", 1700000000));
  EXPECT_TRUE(DataFiles::IsOlder(files, "g_point.dat", 1700000001));
  // The cached copy read back from disk parses like the download.
  EXPECT_EQ(DataFiles::ParseInto(Kind::Point, *files.Read("g_point.dat")).records, 1);
  auto stamp = DataFiles::TimeStamp();
  ASSERT_EQ(stamp.size(), 19u);  // 11 digits, ".", 7 digits (until year 3170)
  EXPECT_EQ(stamp[11], '.');
}
