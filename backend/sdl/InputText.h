#pragma once
// How an input field's text sits in its box: one line inside a padded rect, shifted left so
// that the caret stays visible.
#include "ui/Widgets.h"

namespace sdl {

// Inner margin of an input field's text, in design units.
constexpr float kInputPadding = 28;

// DisplayText() (or the placeholder) laid out in the node's local space.
ui::TextLayoutResult LayoutInputText(ui::InputField& field, ui::FontMetrics& metrics, bool placeholder);
// The caret's x in the node's local space for the field's caret index.
float InputCaretX(ui::InputField& field, const ui::TextLayoutResult& layout);
// Where the caret is drawn in the node's local space: its x, the vertical centre of its line,
// and its height.
struct CaretPlace {
  float x = 0, centreY = 0, height = 0;
};
CaretPlace InputCaret(ui::InputField& field, const ui::TextLayoutResult& layout, ui::FontMetrics& metrics);

}  // namespace sdl
