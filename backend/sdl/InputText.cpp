/*
 * Lays out an input field's text and finds its caret. LayoutInputText shifts the layout so that
 * the caret stays in view, and the caret functions read positions from that shifted result, so
 * they need the layout made for the same field and caret. The y axis points up: a line's bottom is
 * its topY minus its height.
 */
#include "backend/sdl/InputText.h"

#include <algorithm>

namespace sdl {

namespace {

// A field aligned to its top or bottom is a text box: its text wraps inside its margins.
bool IsTextBox(const ui::InputField& field) {
  using ui::Align;
  switch (field.style.align) {
    case Align::Left: case Align::Center: case Align::Right: return false;
    default: return true;
  }
}

engine::Rect Inner(ui::InputField& field) {
  engine::Rect rect = field.node().LocalRect();
  float vertical = IsTextBox(field) ? kInputPadding * 0.6f : 0;
  // A field narrower than its two paddings gets width 0, not a negative one.
  return {rect.x + kInputPadding, rect.y + vertical, std::max(0.f, rect.w - 2 * kInputPadding),
          std::max(0.f, rect.h - 2 * vertical)};
}

// Characters, quads and lines must move together, or the caret would part from the drawn text.
void Shift(ui::TextLayoutResult& layout, float dx, float dy) {
  for (auto& c : layout.characters) c.cursorPos.x += dx, c.cursorPos.y += dy;
  for (auto& q : layout.quads)
    for (auto& v : q.corners) v.x += dx, v.y += dy;
  for (auto& l : layout.lines) l.topY += dy;
}

// The line the caret stands in.
const ui::LineInfo* CaretLine(const ui::InputField& field, const ui::TextLayoutResult& layout) {
  // The last line starting at or before the caret wins: with starts 0, 5 and 9, caret 5 is on the
  // second line. Without lines the result is nullptr.
  const ui::LineInfo* line = nullptr;
  for (const auto& l : layout.lines)
    if (l.startCharIdx <= field.caret) line = &l;
  return line;
}

}  // namespace

ui::TextLayoutResult LayoutInputText(ui::InputField& field, ui::FontMetrics& metrics, bool placeholder) {
  const engine::Rect inner = Inner(field);
  const bool box = IsTextBox(field);
  ui::TextStyle style = field.style;
  style.wrap = box;
  style.richText = false;  // what a learner types is shown as typed
  const std::string* text = &field.DisplayText();
  if (placeholder) {
    text = &field.placeholder;
    style.color = field.placeholderColor;
  }
  ui::TextLayoutResult layout = ui::LayoutText(*text, style, inner, metrics);
  if (placeholder) return layout;
  if (box) {
    // Lines past the bottom margin move up so that the caret's line stays in view.
    if (const ui::LineInfo* line = CaretLine(field, layout)) {
      // With inner.y 10 and a line of topY 5 and height 20, the bottom is at -15, so everything
      // moves up 25.
      float below = inner.y - (line->topY - line->height);
      if (below > 0) Shift(layout, 0, below);
    }
    return layout;
  }
  // A caret at 230 with the right edge at 200 moves the text 30 to the left; text that fits stays
  // put.
  float dx = InputCaretX(field, layout) - (inner.x + inner.w);
  if (dx > 0) Shift(layout, -dx, 0);
  return layout;
}

float InputCaretX(ui::InputField& field, const ui::TextLayoutResult& layout) {
  const auto& chars = layout.characters;
  // A caret beyond the text counts as standing after the last character.
  int caret = std::clamp(field.caret, 0, static_cast<int>(chars.size()));
  if (caret < static_cast<int>(chars.size())) return chars[caret].cursorPos.x;
  if (!chars.empty()) return chars.back().cursorPos.x + chars.back().advance;
  engine::Rect inner = Inner(field);
  return inner.x + inner.w * ui::HorizontalPivot(field.style.align);
}

CaretPlace InputCaret(ui::InputField& field, const ui::TextLayoutResult& layout, ui::FontMetrics& metrics) {
  const float lineHeight = metrics.LineHeight(field.style.fontSize);
  CaretPlace place{InputCaretX(field, layout), 0, lineHeight * 0.8f};
  if (const ui::LineInfo* line = CaretLine(field, layout)) {
    place.centreY = line->topY - line->height / 2;
    return place;
  }
  // No text yet: where its first line would be.
  engine::Rect inner = Inner(field);
  using ui::Align;
  // Follows the alignment so that the caret does not jump at the first character. For inner.y 0,
  // height 100 and line height 50, the centre is 75 for upper, 25 for lower and 50 otherwise.
  switch (field.style.align) {
    case Align::UpperLeft: case Align::Upper: case Align::UpperRight:
      place.centreY = inner.y + inner.h - lineHeight / 2;
      break;
    case Align::LowerLeft: case Align::Lower: case Align::LowerRight:
      place.centreY = inner.y + lineHeight / 2;
      break;
    default:
      place.centreY = inner.y + inner.h / 2;
  }
  return place;
}

}  // namespace sdl
