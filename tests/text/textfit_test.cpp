#include <gtest/gtest.h>

#include "tests/text/SceneFixture.h"
#include "text/NonBreakingSpaceTextComponent.h"
#include "text/TextFit.h"
#include "ui/Widgets.h"

namespace {

class TextFitTest : public ::testing::Test {
 protected:
  // A 200-wide label holds five CJK characters of the fixed metrics.
  void Make(float width = 200) {
    fx = std::make_unique<SceneFixture>(
        CanvasScene(LabelNode("tExplain", width, "upperLeft", R"({"type": "TextFit"})")));
    fx->Load();
    label = fx->app->Get<ui::Label>("tExplain");
  }
  // Sets a text and lets the passes run.
  std::string Fit(const std::string& text) {
    label->SetText(text);
    fx->app->Step(0.5);
    return label->text();
  }
  std::unique_ptr<SceneFixture> fx;
  ui::Label* label = nullptr;
};

TEST(TextFitExpression, MatchesExactlyItsCharacters) {
  EXPECT_EQ(TextFit::strRegex.size(), 74u);
  const std::u32string matched = U"！？，。《》（）()：、；+-·#￥”【】/";
  for (char32_t c : matched) EXPECT_TRUE(TextFit::Matches(c)) << static_cast<int>(c);
  for (char32_t c : std::u32string(U",.?!:;—“a中 \n")) EXPECT_FALSE(TextFit::Matches(c)) << static_cast<int>(c);
}

TEST_F(TextFitTest, RebreaksBeforeMarksAndSettles) {
  Make();
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      // One line: never changed.
      {"一二三。", "一二三。"},
      // "，" would open line 2: 五 goes down with it.
      {"一二三四五，六", "一二三四\n五，六"},
      // A hard line feed before a "。" at a line start is removed.
      {"一二\n。三", "一二。三"},
      // Two marks in one text: an insertion, then a removal further on.
      {"一二三四五，六七\n。八", "一二三四\n五，六七。八"},
      // A run of marks goes down together with the character before it.
      {"一二三四、，五", "一二三\n四、，五"},
      // Opening marks and symbols count too; the ASCII comma does not.
      {"一二三四五（六", "一二三四\n五（六"},
      {"一二三四五,六", "一二三四五,六"},
      // Colour tags are kept around the moved character.
      {"<color='#FF0000'>一二三四五</color>，六", "<color='#FF0000'>一二三四\n五</color>，六"},
      // A "\r\n" before the mark goes as a whole.
      {"一二\r\n。三", "一二。三"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fit(c.in), c.out) << c.in;
}

TEST_F(TextFitTest, NothingIsDoneNearTheStartOfTheText) {
  Make(40);  // one character per line
  EXPECT_EQ(Fit("一，二三"), "一，二三");  // the mark is character 1
  Make();
  EXPECT_EQ(Fit("一\n，二三"), "一\n，二三");  // the mark is character 2
}

TEST_F(TextFitTest, ALabelTooNarrowForACharacterAndItsMarkIsLeftAlone) {
  Make(40);
  EXPECT_EQ(Fit("一二三，"), "一二三，");
  EXPECT_EQ(Fit("一二三四、，"), "一二三四、，");
}

TEST_F(TextFitTest, TheSceneFilesTextAndLaterLayoutsAreFitted) {
  fx = std::make_unique<SceneFixture>(CanvasScene(
      LabelNode("tExplain", 200, "upperLeft", R"({"type": "TextFit"})", "一二三四五，六")));
  fx->Load();
  label = fx->app->Get<ui::Label>("tExplain");
  fx->app->Step(0.2);
  EXPECT_EQ(label->text(), "一二三四\n五，六");
  // A narrower rect lays the text out anew and the passes follow it.
  label->SetText("一二三四，五");
  label->node().SetWidth(160);
  fx->app->Step(0.2);
  EXPECT_EQ(label->text(), "一二三\n四，五");
}

class NonBreakingSpaceTest : public ::testing::Test {
 protected:
  void Make(const std::string& text, float width = 130) {
    fx = std::make_unique<SceneFixture>(CanvasScene(LabelNode(
        "tWord", width, "upperLeft", R"({"type": "NonBreakingSpaceTextComponent"})", text)));
    fx->Load();
    label = fx->app->Get<ui::Label>("tWord");
  }
  std::unique_ptr<SceneFixture> fx;
  ui::Label* label = nullptr;
};

TEST_F(NonBreakingSpaceTest, SpacesBecomeNoBreakSpacesAndTheLineDoesNotBreakThere) {
  Make("abc defg");
  EXPECT_EQ(label->text(), "abc\u00A0defg");
  // An ordinary space would let "defg" go down whole (the layout breaks at the space); the
  // no-break space is no break opportunity, so only an overlong run is cut.
  ASSERT_EQ(label->Lines().size(), 2u);
  EXPECT_NE(label->Lines()[1].startCharIdx, 4);
  label->SetText("one two  three");
  EXPECT_EQ(label->text(), "one\u00A0two\u00A0\u00A0three");
  label->SetText("中文没有空格");
  EXPECT_EQ(label->text(), "中文没有空格");
}

TEST(NoBreakSpaceLayout, IsNoBreakOpportunity) {
  ui::FixedFontMetrics metrics;
  ui::TextStyle style;
  style.fontSize = 40;
  // Width for "ab" + space + "cd" with room to spare: the space wraps "cd" only when it
  // does not fit; the no-break space keeps "ab cd" one unit that is cut only when it must be.
  const engine::Rect rect{0, 0, 150, 400};
  auto plain = ui::LayoutText("abc defgh", style, rect, metrics);
  auto kept = ui::LayoutText("abc\u00A0defgh", style, rect, metrics);
  ASSERT_EQ(plain.lines.size(), 2u);
  EXPECT_EQ(plain.lines[1].startCharIdx, 4);
  ASSERT_EQ(kept.lines.size(), 2u);
  EXPECT_GT(kept.lines[1].startCharIdx, 4);
}

}  // namespace
