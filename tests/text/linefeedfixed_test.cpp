#include <gtest/gtest.h>

#include "tests/text/SceneFixture.h"
#include "text/LineFeedFixed.h"
#include "ui/Widgets.h"

namespace {

// Fixed metrics at size 40: a CJK character is 40 wide, so a 200-wide label holds five.
constexpr float kW = 40;

class LineFeedFixedTest : public ::testing::Test {
 protected:
  void Make(const std::string& align, float width = 200) {
    fx = std::make_unique<SceneFixture>(
        CanvasScene(LabelNode("tText", width, align, R"({"type": "LineFeedFixed"})")));
    fx->Load();
    label = fx->app->Get<ui::Label>("tText");
    left = label->node().LocalRect().x;
    right = left + width;
  }
  void Set(const std::string& text) { label->SetText(text); }
  float X(int i) { return label->Mesh().characters[i].cursorPos.x; }
  float Y(int i) { return label->Mesh().characters[i].cursorPos.y; }
  float LineY(int line) { return label->Layout().lines[line].topY; }
  std::unique_ptr<SceneFixture> fx;
  ui::Label* label = nullptr;
  float left = 0, right = 0;
};

TEST_F(LineFeedFixedTest, SingleLineAndUnwrappedTextsAreDrawnAsLaidOut) {
  Make("left");
  for (const char* text : {"一二三。", "，一二三", "一二三四五（六", "一二三四五\n六"}) {
    Set(text);
    const auto& layout = label->Layout();
    const auto& mesh = label->Mesh();
    ASSERT_EQ(mesh.quads.size(), layout.quads.size()) << text;
    for (std::size_t i = 0; i < layout.quads.size(); ++i)
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(mesh.quads[i].corners[c], layout.quads[i].corners[c]) << text << " char " << i;
      }
  }
}

// "一二三四五" fills line 0; "。" would begin line 1.
TEST_F(LineFeedFixedTest, LeftAlignedPullsTheLastCharacterBeforeTheFullStop) {
  Make("left");
  Set("一二三四五。六");
  ASSERT_EQ(label->Layout().lines.size(), 2u);
  ASSERT_EQ(label->Layout().lines[1].startCharIdx, 5);
  // Line 0 keeps its place and ends at 四; 五 starts line 1, followed by 。 and 六.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(X(i), left + kW * i);
  EXPECT_FLOAT_EQ(Y(3), LineY(0));
  EXPECT_FLOAT_EQ(X(4), left);
  EXPECT_FLOAT_EQ(Y(4), LineY(1));
  EXPECT_FLOAT_EQ(X(5), left + kW);
  EXPECT_FLOAT_EQ(X(6), left + 2 * kW);
  EXPECT_EQ(label->Mesh().lines[1].startCharIdx, 4);
  // The quad moved with its character.
  const auto& q = label->Mesh().quads[4];
  EXPECT_FLOAT_EQ(q.corners[0].x, left);
  EXPECT_FLOAT_EQ(q.corners[2].x, left + kW);
  EXPECT_FLOAT_EQ(q.corners[1].y, LineY(1));
  // The text itself is untouched.
  EXPECT_EQ(label->text(), "一二三四五。六");
}

TEST_F(LineFeedFixedTest, RightAndCentreAlignmentKeepTheirEdges) {
  struct Case { const char* align; float line0Start, line1Start; };
  // Line 0 loses 五 (40); line 1 "。六" gains it.
  for (Case c : {Case{"right", kW, 2 * kW}, Case{"center", kW / 2, kW}}) {
    SCOPED_TRACE(c.align);
    Make(c.align);
    Set("一二三四五。六");
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(X(i), left + c.line0Start + kW * i);
    for (int i = 4; i < 7; ++i) EXPECT_FLOAT_EQ(X(i), left + c.line1Start + kW * (i - 4));
    EXPECT_FLOAT_EQ(Y(4), LineY(1));
  }
  // Right-aligned: both lines still end at the right edge.
  Make("right");
  Set("一二三四五。六");
  EXPECT_FLOAT_EQ(X(3) + kW, right);
  EXPECT_FLOAT_EQ(X(6) + kW, right);
}

TEST_F(LineFeedFixedTest, EveryClosingMarkIsTreatedAndOpeningMarksAreNot) {
  Make("left");
  // Chinese typesetting also keeps the enumeration comma and the full-width colon off a line's
  // start.
  const std::u32string marks = U",;.?!)，。；？！）》”’、：";
  ASSERT_EQ(marks.size(), 17u);
  // A 20-wide ASCII mark at the start of line 1 after a full line of CJK.
  for (char32_t m : marks) {
    std::u32string text = U"一二三四五";
    text += m;
    text += U"六";
    Set(ui::ToUtf8(text));
    EXPECT_FLOAT_EQ(Y(4), LineY(1)) << static_cast<int>(m);
  }
  for (const char* opening : {"（", "《", "“", "("}) {
    Set(std::string("一二三四五") + opening + "六");
    EXPECT_FLOAT_EQ(Y(4), LineY(0)) << opening;
  }
}

TEST_F(LineFeedFixedTest, AnOverfullLinePushesItsLastCharacterOnAndTheCheckRepeats) {
  Make("left");
  // Lines: 一二三四五 / 。六七八九 / 十甲乙丙丁 / 戊. Pulling 五 makes line 1 six wide, so 九
  // goes to line 2, which then pushes 丁 to line 3.
  Set("一二三四五。六七八九十甲乙丙丁戊");
  ASSERT_EQ(label->Layout().lines.size(), 4u);
  EXPECT_FLOAT_EQ(X(4), left);              // 五 opens line 1
  EXPECT_FLOAT_EQ(Y(4), LineY(1));
  EXPECT_FLOAT_EQ(X(8), left + 4 * kW);     // 八 ends line 1
  EXPECT_FLOAT_EQ(X(9), left);              // 九 opens line 2
  EXPECT_FLOAT_EQ(Y(9), LineY(2));
  EXPECT_FLOAT_EQ(X(10), left + kW);        // 十 follows it
  EXPECT_FLOAT_EQ(X(13), left + 4 * kW);    // 丙 ends line 2
  EXPECT_FLOAT_EQ(X(14), left);             // 丁 opens line 3 before 戊
  EXPECT_FLOAT_EQ(Y(14), LineY(3));
  EXPECT_FLOAT_EQ(X(15), left + kW);
  for (int k = 0; k < 4; ++k)
    for (int i = label->Mesh().lines[k].startCharIdx;
         i < (k + 1 < 4 ? label->Mesh().lines[k + 1].startCharIdx : 16); ++i)
      EXPECT_LE(X(i) + kW, right + 0.01f) << "char " << i;
}

// 一二三四五 / ，六七八。/ 甲乙丙丁戊 / 己: line 1 pulls 五 and passes 。 on; line 2 then takes
// 八 before it, two wider than it was, and passes both 戊 and 丁 on.
TEST_F(LineFeedFixedTest, ALineThatGrewByTwoPassesTwoOn) {
  Make("left");
  Set("一二三四五，六七八。甲乙丙丁戊己");
  ASSERT_EQ(label->Layout().lines.size(), 4u);
  EXPECT_FLOAT_EQ(X(8), left);              // 八 opens line 2, before 。
  EXPECT_FLOAT_EQ(Y(8), LineY(2));
  EXPECT_FLOAT_EQ(X(12), left + 4 * kW);    // 丙 ends it
  EXPECT_FLOAT_EQ(X(13), left);             // 丁 opens line 3
  EXPECT_FLOAT_EQ(Y(13), LineY(3));
  for (int i = 0; i < 16; ++i) EXPECT_LE(X(i) + kW, right + 0.01f) << "char " << i;
}

TEST_F(LineFeedFixedTest, MarksOnSuccessiveLinesAreEachPulled) {
  Make("left");
  // 一二三四五 / ，六七八九 / 。十: the second pull follows the first.
  Set("一二三四五，六七八九。十");
  EXPECT_FLOAT_EQ(X(4), left);
  EXPECT_FLOAT_EQ(Y(4), LineY(1));
  // 九 was pushed on by the overflow of line 1 and now stands before 。.
  EXPECT_FLOAT_EQ(Y(9), LineY(2));
  EXPECT_FLOAT_EQ(X(9), left);
  EXPECT_FLOAT_EQ(X(10), left + kW);
}

TEST_F(LineFeedFixedTest, TextChangesRebuildTheMesh) {
  Make("left");
  Set("一二三四五。六");
  EXPECT_FLOAT_EQ(Y(4), LineY(1));
  Set("一二三四五六");
  EXPECT_FLOAT_EQ(Y(4), LineY(0));
  EXPECT_FLOAT_EQ(X(4), left + 4 * kW);
}

}  // namespace
