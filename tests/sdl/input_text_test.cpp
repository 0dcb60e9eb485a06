// Where an input field's text and caret are drawn: a one-line field keeps its text on the
// middle line, scrolled to the caret; a tall field with an upper alignment is a text box that
// wraps inside its margins, with the caret on the line it stands in.
#include <gtest/gtest.h>

#include <memory>

#include "backend/sdl/InputText.h"
#include "engine/Node.h"
#include "ui/FontMetrics.h"
#include "ui/TextLayout.h"

namespace {

struct Field {
  engine::Node node{"iField"};
  ui::InputField* in = nullptr;
  Field(float w, float h, ui::Align align) {
    node.SetSizeDelta({w, h});
    in = node.Add<ui::InputField>();
    in->style.fontSize = 40;
    in->style.align = align;
  }
};

// The local rect covering the drawn characters of `layout`.
engine::Rect Ink(const ui::TextLayoutResult& layout) {
  engine::Rect r{1e9f, 1e9f, 0, 0};
  float x1 = -1e9f, y1 = -1e9f;
  for (auto& q : layout.quads)
    for (auto& c : q.corners) {
      r.x = std::min(r.x, c.x), r.y = std::min(r.y, c.y);
      x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
  r.w = x1 - r.x, r.h = y1 - r.y;
  return r;
}

TEST(InputText, ATallUpperFieldWrapsInsideItsMarginsWithTheCaretOnItsLine) {
  ui::FixedFontMetrics metrics;
  Field f(800, 250, ui::Align::UpperLeft);  // local rect: x -400…400, y -125…125
  f.in->SetText("选项 B 和 C 一样？");
  f.in->caret = 3;
  auto layout = sdl::LayoutInputText(*f.in, metrics, false);
  engine::Rect ink = Ink(layout);
  EXPECT_LE(ink.y + ink.h, 125 - sdl::kInputPadding / 2) << "the text touches the top border";
  sdl::CaretPlace caret = sdl::InputCaret(*f.in, layout, metrics);
  EXPECT_GT(caret.centreY, ink.y) << "the caret is not on the text's line";
  EXPECT_LT(caret.centreY, ink.y + ink.h);

  // A description longer than a line wraps within the margins; the caret follows it down.
  f.in->SetText(std::string(40, 'x') + "和这里的中文说明");
  f.in->caret = 48;
  layout = sdl::LayoutInputText(*f.in, metrics, false);
  ink = Ink(layout);
  EXPECT_GE(ink.x, -400 + sdl::kInputPadding - 0.5f);
  EXPECT_LE(ink.x + ink.w, 400 - sdl::kInputPadding + 0.5f);
  EXPECT_GE(layout.lines.size(), 2u);
  caret = sdl::InputCaret(*f.in, layout, metrics);
  const ui::LineInfo& last = layout.lines.back();
  EXPECT_LT(caret.centreY, last.topY);
  EXPECT_GT(caret.centreY, last.topY - last.height);
}

TEST(InputText, AOneLineFieldKeepsItsTextAndCaretOnTheMiddleLine) {
  ui::FixedFontMetrics metrics;
  Field f(800, 110, ui::Align::Left);
  f.in->SetText(std::string(60, 'a'));  // 1200 wide: scrolled so that the caret shows
  f.in->caret = 60;
  auto layout = sdl::LayoutInputText(*f.in, metrics, false);
  EXPECT_EQ(layout.lines.size(), 1u);
  sdl::CaretPlace caret = sdl::InputCaret(*f.in, layout, metrics);
  EXPECT_NEAR(caret.centreY, 0, 0.5);
  EXPECT_LE(caret.x, 400 - sdl::kInputPadding + 0.5f);
  engine::Rect ink = Ink(layout);
  EXPECT_NEAR(ink.y + ink.h / 2, 0, 0.5);
}

}  // namespace
