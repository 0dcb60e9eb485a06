/*
 * Derives a knowledge point's heading names, outline text and key from its two numbers, and tries
 * the helpers for spaces, letters and separators. The headings must be in Global::KnowledgeList
 * first, since the names are looked up there; the point that is asked holds just its numbers.
 */
#include "Fixture.h"

using coretest::CoreTest;

namespace {
// A letter in white, which stands in for a space in the expected texts.
const std::string F = "<color='#FFFFFF'>a</color>";
void Point(int sub, int cls, const std::string& text) {
  KnowledgeInfo& k = Global::KnowledgeList.Emplace();
  k.SubId = sub;
  k.ClassId = cls;
  k.Content = Global::KnowledgeList.Store().Copy(text);
}
KnowledgeInfo Of(int sub, int cls) {
  KnowledgeInfo k;
  k.SubId = sub;
  k.ClassId = cls;
  return k;
}
}  // namespace

TEST_F(CoreTest, PointNamesAndKeys) {
  Point(10000, 0, "名词");
  Point(10200, 0, "可数名词");
  Point(10203, 0, "复数");
  Point(10203, 20000, "规则变化");
  Point(10203, 20300, "以s结尾");
  Point(10003, 0, "专有名词");
  EXPECT_EQ(Of(10000, 0).GetPointName(), (std::vector<std::string>{"名词"}));
  // The number's digit pairs are the levels: 10203 is 1, 2, 3, with headings 10000, 10200 and
  // 10203. The leading 1 is left out of the printed number.
  EXPECT_EQ(Of(10203, 0).GetPointName(),
            (std::vector<std::string>{"名词", "2" + F + "可数名词", "2.3" + F + "复数"}));
  // A level of 00 adds no heading but still shows as the 0 in 0.3.
  EXPECT_EQ(Of(10003, 0).GetPointName(), (std::vector<std::string>{"名词", "0.3" + F + "专有名词"}));
  EXPECT_EQ(Of(10203, 20300).GetPointName(),
            (std::vector<std::string>{"名词", "2" + F + "可数名词", "2.3" + F + "复数",
                                      "2.3.2" + F + "规则变化", "以s结尾"}));
  // A missing heading still takes its place.
  EXPECT_EQ(Of(20100, 0).GetPointName(), (std::vector<std::string>{"", "1" + F}));
  EXPECT_EQ(Of(10203, 20000).GetSub(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Of(10203, 20300).GetClass(), (std::vector<int>{2, 3, 0}));
  // The first number takes five digits and the second is padded to six, so 10000 becomes 010000.
  EXPECT_EQ(Of(10102, 10000).PointKey(), "10102010000");
  EXPECT_EQ(Of(0, 0).PointKey(), "00000000000");

  EXPECT_EQ(Of(10000, 0).OutlineText(), "名词");
  EXPECT_EQ(Of(10203, 0).OutlineText(),
            "名词\n\n" + F + "2" + F + "可数名词\n\n" + F + F + "2.3" + F + "复数");
  // Each level is indented by one more F, and the class heading is coloured as well.
  EXPECT_EQ(Of(10203, 20000).OutlineText(),
            "名词\n\n" + F + "2" + F + "可数名词\n\n" + F + F + "2.3" + F + "复数\n\n" + F + F + F +
                "<color=\"#9098B1\">2.3.2" + F + "规则变化</color>" + F);
}

TEST(TextUtilities, ReplaceSpaceIsLetterGetSep) {
  struct Case { const char* in; std::string want; };
  // A space stays when English letters stand on both sides. Of two spaces in a row each has a
  // space as neighbour, so both are replaced.
  for (const auto& c : {Case{"a b", "a b"}, Case{"中 文", "中" + F + "文"}, Case{"a 1", "a" + F + "1"},
                        Case{"a ,", "a" + F + ","}, Case{" ab", F + "ab"}, Case{"ab ", "ab" + F},
                        Case{"", ""}, Case{"a\tb\n", "a\tb\n"}, Case{"I am  ok", "I am" + F + F + "ok"}})
    EXPECT_EQ(Global::ReplaceSpace(c.in), c.want) << c.in;
  EXPECT_FALSE(Global::IsLetter(""));
  EXPECT_FALSE(Global::IsLetter("é"));
  EXPECT_FALSE(Global::IsLetter("a1"));
  EXPECT_TRUE(Global::IsLetter("ab"));
  EXPECT_EQ(Global::GetSep(3), "\n\n   ");
  EXPECT_EQ(Global::GetSep(0), "\n\n");
  // A negative count is treated as 0.
  EXPECT_EQ(Global::GetSep(-2), "\n\n");
}
