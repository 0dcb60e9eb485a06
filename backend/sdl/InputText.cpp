#include "backend/sdl/InputText.h"

#include <algorithm>

namespace sdl {

ui::TextLayoutResult LayoutInputText(ui::InputField& field, ui::FontMetrics& metrics, bool placeholder) {
  engine::Rect rect = field.node().LocalRect();
  engine::Rect inner{rect.x + kInputPadding, rect.y, std::max(0.f, rect.w - 2 * kInputPadding), rect.h};
  ui::TextStyle style = field.style;
  style.wrap = false;
  style.richText = false;  // what a learner types is shown as typed
  const std::string* text = &field.DisplayText();
  if (placeholder) {
    text = &field.placeholder;
    style.color = field.placeholderColor;
  }
  ui::TextLayoutResult layout = ui::LayoutText(*text, style, inner, metrics);
  if (placeholder) return layout;
  float dx = InputCaretX(field, layout) - (inner.x + inner.w);
  if (dx > 0) {
    for (auto& c : layout.characters) c.cursorPos.x -= dx;
    for (auto& q : layout.quads)
      for (auto& v : q.corners) v.x -= dx;
  }
  return layout;
}

float InputCaretX(ui::InputField& field, const ui::TextLayoutResult& layout) {
  const auto& chars = layout.characters;
  int caret = std::clamp(field.caret, 0, static_cast<int>(chars.size()));
  if (caret < static_cast<int>(chars.size())) return chars[caret].cursorPos.x;
  if (!chars.empty()) return chars.back().cursorPos.x + chars.back().advance;
  engine::Rect rect = field.node().LocalRect();
  float innerW = std::max(0.f, rect.w - 2 * kInputPadding);
  return rect.x + kInputPadding + innerW * ui::HorizontalPivot(field.style.align);
}

}  // namespace sdl
