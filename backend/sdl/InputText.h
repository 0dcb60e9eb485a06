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

}  // namespace sdl
