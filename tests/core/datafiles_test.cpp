#include <random>

#include "Fixture.h"
#include "core/DataFiles.h"
#include "core/JsonReader.h"
#include "core/common/Codec.h"

using coretest::CoreTest;
using DataFiles::Kind;

namespace {
std::string File(const std::string& text) { return common::EncodeDataFile(text); }

// Runs `body` with each of the readers this processor has: the wide one (where there is
// AVX2) and the one for any processor; the lists are emptied before each.
template <class Body>
void WithEachReader(platform::Services* services, Body body) {
  for (bool generic : {false, true}) {
    SCOPED_TRACE(generic ? "generic reader" : "default reader");
    ResetGlobalsForTest(services);
    DataFiles::UseGenericParserForTest(generic);
    body();
    DataFiles::UseGenericParserForTest(false);
  }
}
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
  const auto& l = Global::LessonList[0];
  EXPECT_EQ(l.LessonId, 101);
  EXPECT_EQ(l.BookId, 30001);
  EXPECT_EQ(l.LessonNumber, 1);
  EXPECT_EQ(l.LessonName, "第一课");
  EXPECT_EQ(ids(l), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(l.StudyTime, core::DateTime::MinValue());
  EXPECT_EQ(ids(Global::LessonList[1]), (std::vector<int>{5}));
  EXPECT_EQ(ids(Global::LessonList[2]), (std::vector<int>{8, 9}));
  EXPECT_TRUE(Global::LessonList[3].QuestionList.empty());
}

TEST_F(CoreTest, BookQuestionPointLinesAndLineBreaks) {
  auto books = DataFiles::ParseInto(Kind::Book, File("30001#体验课本#介绍^^两行#3#2\r\n10001#b#c#1\r\n"));
  EXPECT_EQ(books.records, 1);
  EXPECT_EQ(books.skipped, 1);
  ASSERT_EQ(Global::BookList.size(), 1u);
  EXPECT_EQ(Global::BookList[0].Intro, "介绍^^两行");
  EXPECT_EQ(Global::BookList[0].LexiconId, 3);
  EXPECT_EQ(Global::BookList[0].BookVer, 2);

  auto qs = DataFiles::ParseInto(
      Kind::Question,
      File("5#1#I^^am#am#is#are#be#see^^here#1#extra\r\n6#0#fill#a#b#c#d#e#x\r\n7#2#short#a\r\n"));
  EXPECT_EQ(qs.records, 1);
  EXPECT_EQ(qs.skipped, 2);
  ASSERT_EQ(Global::QuestionList.size(), 1u);
  const auto& q = Global::QuestionList[0];
  EXPECT_EQ(q.Content, "I\r\nam");
  EXPECT_EQ(q.Explain, "see^^here");
  EXPECT_EQ(q.ChoiceD, "be");
  EXPECT_EQ(q.QuestionType, 1);
  EXPECT_EQ(q.LexiconId, 1);

  auto ps = DataFiles::ParseInto(Kind::Point, File("10000#0#名词^^^x\r\n10100#0\r\n10100#0#可数名词#more\r\n"));
  EXPECT_EQ(ps.records, 2);
  EXPECT_EQ(ps.skipped, 1);
  EXPECT_EQ(Global::KnowledgeList[0].Content, "名词\r\n^x");

  auto links = DataFiles::ParseInto(Kind::Link, File("10000#0#5\r\n10000#0#5\r\n99#0#5\r\n10100#0#404\r\nx#0#5\r\n"));
  EXPECT_EQ(links.records, 4);
  EXPECT_EQ(links.skipped, 1);
  ASSERT_EQ(q.PointList.size(), 2u);  // listed twice, kept twice
  EXPECT_EQ(q.PointList[0], &Global::KnowledgeList[0]);
}

// Integers are read a word at a time when they are plain digits; everything else takes the
// careful way, with the same result.
TEST_F(CoreTest, IntegerFieldsOfEveryShape) {
  struct Case {
    const char* field;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"0", true, 0},           {"7", true, 7},          {"12345678", true, 12345678},
      {"123456789", true, 123456789}, {"00000012", true, 12}, {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1}, {"2147483648", false, 0}, {" 42 ", true, 42},
      {"+5", true, 5},          {"-5", true, -5},        {"", false, 0},
      {"1x", false, 0},         {"x1", false, 0},        {"1 2", false, 0},
      {"1234567x", false, 0},   {"12345678x", false, 0}, {"\xEF\xBC\x91", false, 0},
  };
  WithEachReader(&services, [&] {
    std::string text;
    for (const Case& c : cases) text += std::string(c.field) + "#名#介绍#3#1\r\n";
    auto r = DataFiles::ParseInto(Kind::Book, File(text));
    std::size_t next = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.field);
      if (!c.ok) continue;
      ASSERT_LT(next, Global::BookList.size());
      EXPECT_EQ(Global::BookList[next++].BookId, c.value);
    }
    EXPECT_EQ(next, Global::BookList.size());
    EXPECT_EQ(r.skipped, static_cast<int>(std::size(cases) - next));

    // The question ids of a lesson: plain ones of any length up to the first that is not one.
    ResetGlobalsForTest(&services);
    DataFiles::ParseInto(Kind::Lesson, File("1#2#3#名#10001001,123456789,5, 6 ,+7,8x,9\r\n"
                                            "2#2#3#名#12345678\r\n"
                                            "3#2#3#名#1,\r\n"));
    auto ids = [](const LessonInfo& l) {
      std::vector<int> v;
      for (auto& q : l.QuestionList) v.push_back(q.QuestionId);
      return v;
    };
    ASSERT_EQ(Global::LessonList.size(), 3u);
    EXPECT_EQ(ids(Global::LessonList[0]), (std::vector<int>{10001001, 123456789, 5, 6, 7}));
    EXPECT_EQ(ids(Global::LessonList[1]), (std::vector<int>{12345678}));
    EXPECT_EQ(ids(Global::LessonList[2]), (std::vector<int>{1}));
  });
}

// The texts are views of the decoded file, each ended in place: a text holds everything up
// to its separator, and a NUL byte ends it too.
TEST_F(CoreTest, TextsEndAtTheirSeparators) {
  using namespace std::string_literals;
  DataFiles::ParseInto(Kind::Question, File("1#1#a^^b^^^c#A#B##D#E^^F#1\r\n"
                                            "2#1#\r\r#a\rb#\n#c\n\r#d#e#1#extra\r\n"
                                            "3#1#nul\0inside#a#b#c#d#e#1"s));
  ASSERT_EQ(Global::QuestionList.size(), 3u);
  const QuestionInfo& q = Global::QuestionList[0];
  EXPECT_EQ(q.Content, "a\r\nb\r\n^c");
  EXPECT_EQ(q.ChoiceC, "");
  EXPECT_EQ(q.ChoiceD, "D");
  EXPECT_EQ(q.Explain, "E^^F");
  const QuestionInfo& r = Global::QuestionList[1];
  EXPECT_EQ(r.Content, "\r\r");
  EXPECT_EQ(r.ChoiceA, "a\rb");
  EXPECT_EQ(r.ChoiceB, "\n");
  EXPECT_EQ(r.ChoiceC, "c\n\r");
  EXPECT_EQ(Global::QuestionList[2].Content, "nul");
  EXPECT_EQ(Global::QuestionList[2].LexiconId, 1) << "the last line needs no line end";
}

// Lines of every length, with separators falling anywhere in the 64-byte stretches the reader
// scans (a "\r" ending one stretch and its "\n" starting the next among them), read as a plain
// split at "\r\n" and "#" reads them.
TEST_F(CoreTest, QuestionLinesOfAnyShapeReadAsAPlainSplit) {
  std::mt19937 rng(2024);
  const std::vector<std::string> pieces = {"a", "题", " ", "^", "^^", "7", "\r", "\n", std::string(1, '\0'), "#"};
  std::string text;
  for (int i = 0; i < 400; ++i) {
    std::string line = std::to_string(i) + "#" + std::to_string(rng() % 5);
    for (int f = 2; f < 8; ++f) {
      line += "#";
      // Mostly plain characters; now and then a lone "\r" or "\n", a NUL or a "#" too many.
      for (int n = static_cast<int>(rng() % 40); n > 0; --n)
        line += pieces[rng() % 50 == 0 ? 6 + rng() % 4 : rng() % 6];
    }
    line += "#" + std::to_string(rng() % 10);
    text += line + (i % 50 == 7 ? "\r\n\r\n" : "\r\n");
    // Pad so that the next line's end lands on each place of a stretch in turn.
    if (i % 3 == 0) text += std::string(1 + rng() % 63, 'x') + "\r\n";  // a line that is skipped
  }
  WithEachReader(&services, [&] {
    auto r = DataFiles::ParseInto(Kind::Question, File(text));
    auto upTo0 = [](std::string_view s) { return std::string(s.substr(0, s.find('\0'))); };
    auto breaks = [](std::string_view s) {
      std::string out;
      for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '^' && i + 1 < s.size() && s[i + 1] == '^') out += "\r\n", ++i;
        else out += s[i];
      return out;
    };
    std::size_t next = 0;
    int skipped = 0;
    for (auto line : common::SplitLines(text)) {
      auto f = common::SplitFields(line, '#');
      auto id = f.size() >= 9 ? core::ParseInt(f[0]) : std::nullopt;
      if (!id || !core::ParseInt(f[1]) || !core::ParseInt(f[8])) {
        ++skipped;
        continue;
      }
      ASSERT_LT(next, Global::QuestionList.size());
      const QuestionInfo& q = Global::QuestionList[next++];
      SCOPED_TRACE(std::string(line));
      EXPECT_EQ(q.QuestionId, *id);
      EXPECT_EQ(q.QuestionType, *core::ParseInt(f[1]));
      EXPECT_EQ(q.LexiconId, *core::ParseInt(f[8]));
      EXPECT_EQ(q.Content, upTo0(breaks(f[2])));
      const RecordText* texts[] = {&q.ChoiceA, &q.ChoiceB, &q.ChoiceC, &q.ChoiceD, &q.Explain};
      for (int t = 0; t < 5; ++t) EXPECT_EQ(*texts[t], upTo0(f[3 + t])) << t;
    }
    EXPECT_EQ(next, Global::QuestionList.size());
    EXPECT_EQ(r.skipped, skipped);
    EXPECT_GT(next, 100u);  // most lines hold a question
  });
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
        if (Global::QuestionList[qi].QuestionId == l.q)
          for (auto& k : Global::KnowledgeList)
            if (k.SubId == l.sub && k.ClassId == l.cls) naive[qi].push_back(&k);
    std::size_t total = 0;
    for (std::size_t qi = 0; qi < Global::QuestionList.size(); ++qi) {
      EXPECT_EQ(Global::QuestionList[qi].PointList, naive[qi]) << qi;
      total += naive[qi].size();
    }
    EXPECT_GT(total, 100u);  // the fixture really links things
  }
}

// Link files that follow increasing question ids, or the question list whatever its ids, are
// applied in one pass; the same result as the scan, also when the link file is read a second
// time (the lists grow), when the question ids turn out not to increase after the matches
// were made, and when the lines leave the list's order at the end.
TEST_F(CoreTest, LinksInQuestionOrderMatchTheNaiveScan) {
  struct Case {
    const char* what;
    std::vector<int> questions;  // ids in list order
    bool twice;                  // the link file read again without emptying the lists
    std::string links;           // empty: the lines in increasing id order
  };
  const std::string byList = "100#0#9\r\n200#0#9\r\n300#0#5\r\n100#0#2\r\n999#0#2\r\n100#0#4\r\n"
                             "200#0#1\r\n300#0#8\r\n";
  const Case cases[] = {
      {"increasing", {1, 2, 3, 5, 8, 9}, false, ""},
      {"increasing, read twice", {1, 2, 3, 5, 8, 9}, true, ""},
      {"an id again at the end", {1, 2, 3, 5, 8, 2}, false, ""},
      {"going down at the end, read twice", {1, 2, 3, 5, 9, 8}, true, ""},
      {"the list's order", {9, 5, 2, 1, 8}, false, byList},
      {"the list's order, read twice", {9, 5, 2, 1, 8}, true, byList},
      {"the list's order, left at the end", {9, 5, 2, 1, 8}, false, byList + "100#0#5\r\n"},
      {"the list's order, an id twice", {9, 5, 2, 1, 8, 5}, false, byList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string links = c.links.empty() ? "100#0#1\r\n100#0#2\r\n200#0#2\r\n100#0#4\r\n300#0#5\r\n"
                                                "200#0#5\r\n100#0#9\r\n999#0#9\r\n300#0#10\r\n"
                                              : c.links;
    ResetGlobalsForTest(&services);
    std::string qText;
    for (int id : c.questions) qText += std::to_string(id) + "#1#c" + std::to_string(id) + "#a#b#c#d#e#1\r\n";
    DataFiles::ParseInto(Kind::Question, File(qText));
    DataFiles::ParseInto(Kind::Point, File("100#0#p1\r\n200#0#p2\r\n300#0#p3\r\n200#0#p2 again\r\n"));
    for (int load = 0; load < (c.twice ? 2 : 1); ++load) DataFiles::ParseInto(Kind::Link, File(links));

    std::vector<std::vector<KnowledgeInfo*>> naive(Global::QuestionList.size());
    for (int load = 0; load < (c.twice ? 2 : 1); ++load)
      for (auto line : common::SplitLines(links)) {
        auto f = common::SplitFields(line, '#');
        for (std::size_t qi = 0; qi < Global::QuestionList.size(); ++qi)
          if (std::to_string(Global::QuestionList[qi].QuestionId) == f[2])
            for (auto& k : Global::KnowledgeList)
              if (std::to_string(k.SubId) == f[0] && std::to_string(k.ClassId) == f[1]) naive[qi].push_back(&k);
      }
    for (std::size_t qi = 0; qi < Global::QuestionList.size(); ++qi)
      EXPECT_EQ(Global::QuestionList[qi].PointList, naive[qi]) << qi;
  }
}

// Long link files in question order, where some points share a key (so that one question's
// points outgrow the first array), with lines of odd shapes among them, read as a naive scan
// under the integer rule reads them: in order, with a line going back at the very end (all
// undone and linked the general way), and read twice; by either reader.
TEST_F(CoreTest, LinkLinesOfEveryShapeMatchTheNaiveScan) {
  std::mt19937 rng(11);
  std::string qText, pText;
  for (int q = 1; q <= 3000; ++q) qText += std::to_string(q * 3) + "#1#c#a#b#c#d#e#1\r\n";
  for (int k = 0; k < 100; ++k) pText += std::to_string(100 + k / 2) + "#7#p" + std::to_string(k) + "\r\n";
  std::string inOrder;
  const std::vector<std::string> odd = {"+101#7#QID", " 102#7# QID ", "103#7#QID#extra", "104#7", "junk",
                                        "105#7#QID\rX", "", "106#007#QID", "999#7#QID", "107#7#00000QID"};
  for (int q = 1; q <= 3000; ++q) {
    const std::string qid = std::to_string(q * 3 + (q % 97 == 0 ? 1 : 0));  // now and then no such question
    // The first question alone outgrows the first array.
    for (int n = q == 1 ? 600 : 1 + static_cast<int>(rng() % 3); n > 0; --n)
      inOrder += std::to_string(100 + rng() % 50) + "#7#" + qid + "\r\n";
    if (q % 37 == 0) {
      std::string line = odd[rng() % odd.size()];
      for (std::size_t at; (at = line.find("QID")) != std::string::npos;) line.replace(at, 3, qid);
      inOrder += line + "\r\n";
    }
  }
  struct Case {
    const char* what;
    std::string links;
    int loads;
  };
  const Case cases[] = {
      {"in order", inOrder + "120#7#9000", 1},  // the last line without its line end
      {"going back at the end", inOrder + "120#7#6\r\n", 1},
      {"read twice", inOrder, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WithEachReader(&services, [&] {
      DataFiles::ParseInto(Kind::Question, File(qText));
      DataFiles::ParseInto(Kind::Point, File(pText));
      // Every line is counted once, whichever way it was linked.
      int lines = 0, records = 0;
      for (auto line : common::SplitLines(c.links)) {
        auto f = common::SplitFields(line, '#');
        ++lines;
        records += f.size() >= 3 && core::ParseInt(f[0]) && core::ParseInt(f[1]) && core::ParseInt(f[2]);
      }
      for (int load = 0; load < c.loads; ++load) {
        const DataFiles::ParseResult r = DataFiles::ParseInto(Kind::Link, File(c.links));
        EXPECT_EQ(r.records, records);
        EXPECT_EQ(r.skipped, lines - records);
      }

      std::vector<int> qIndex(9010, -1);
      for (std::size_t qi = 0; qi < Global::QuestionList.size(); ++qi)
        qIndex[static_cast<std::size_t>(Global::QuestionList[qi].QuestionId)] = static_cast<int>(qi);
      std::vector<std::vector<KnowledgeInfo*>> naive(Global::QuestionList.size());
      std::size_t total = 0;
      for (int load = 0; load < c.loads; ++load)
        for (auto line : common::SplitLines(c.links)) {
          auto f = common::SplitFields(line, '#');
          if (f.size() < 3) continue;
          auto sub = core::ParseInt(f[0]), cls = core::ParseInt(f[1]), q = core::ParseInt(f[2]);
          if (!sub || !cls || !q || *q < 0 || *q >= 9010 || qIndex[static_cast<std::size_t>(*q)] < 0) continue;
          for (auto& k : Global::KnowledgeList)
            if (k.SubId == *sub && k.ClassId == *cls)
              naive[static_cast<std::size_t>(qIndex[static_cast<std::size_t>(*q)])].push_back(&k), ++total;
        }
      for (std::size_t qi = 0; qi < Global::QuestionList.size(); ++qi)
        ASSERT_EQ(Global::QuestionList[qi].PointList, naive[qi]) << qi;
      EXPECT_GT(total, 10000u);  // most lines link two points
    });
  }
}

// A second sign-in loads into emptied lists: the records and every byte they view are the
// new ones (reading them all lets the address sanitizer see any view of the old bytes).
TEST_F(CoreTest, ASecondLoadViewsOnlyItsOwnBytes) {
  for (int load = 0; load < 3; ++load) {
    const std::string tag = "load" + std::to_string(load);
    std::string q, p, l;
    for (int i = 0; i < 50; ++i) {
      q += std::to_string(i) + "#1#" + tag + " question " + std::to_string(i) + "^^next#a#b#c#d#" + tag + "#1\r\n";
      p += std::to_string(10000 + i * 100) + "#0#" + tag + " point " + std::to_string(i) + "\r\n";
      l += std::to_string(10000 + i * 100) + "#0#" + std::to_string(i) + "\r\n";
    }
    auto r = DataFiles::LoadSignInFiles(File(q), File(p), File(l));
    ASSERT_EQ(r.question.records, 50);
    ASSERT_EQ(Global::QuestionList.size(), 50u);
    ASSERT_EQ(Global::KnowledgeList.size(), 50u);
    int i = 0;
    for (const QuestionInfo& question : Global::QuestionList) {
      EXPECT_EQ(question.Content, tag + " question " + std::to_string(i) + "\r\nnext");
      EXPECT_EQ(question.Explain, tag);
      ASSERT_EQ(question.PointList.size(), 1u);
      EXPECT_EQ(question.PointList[0]->Content, tag + " point " + std::to_string(i));
      ++i;
    }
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
