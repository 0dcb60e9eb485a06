#pragma once
// Where a label's text is drawn, for tests that check that text stays in its box.
#include <algorithm>

#include "engine/Node.h"
#include "ui/Widgets.h"

namespace testsupport {

// The canvas rect covering the label's drawn characters (its mesh); empty for no text.
inline engine::Rect DrawnTextRect(ui::Label& label) {
  const ui::TextLayoutResult& mesh = label.Mesh();
  const engine::Affine t = label.node().WorldTransform();
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (std::size_t i = 0; i < mesh.quads.size(); ++i) {
    char32_t c = i < mesh.characters.size() ? mesh.characters[i].codepoint : U'x';
    if (c == U' ' || c == U'\n' || c == U'\r') continue;
    for (const engine::Vec2& corner : mesh.quads[i].corners) {
      engine::Vec2 p = t.Apply(corner);
      if (!any) x0 = x1 = p.x, y0 = y1 = p.y;
      any = true;
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// `inner` lies within `outer` (a unit of slack for rounding).
inline bool Within(const engine::Rect& inner, const engine::Rect& outer) {
  return inner.x >= outer.x - 1 && inner.y >= outer.y - 1 && inner.x + inner.w <= outer.x + outer.w + 1 &&
         inner.y + inner.h <= outer.y + outer.h + 1;
}

inline bool Overlap(const engine::Rect& a, const engine::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace testsupport
