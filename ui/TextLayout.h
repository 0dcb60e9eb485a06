#pragma once
// The text layout used by every label and by both backends: rich-text colour tags, wrapping
// at the rect width by the font's metrics, alignment, and the per-character layout.
#include <string>
#include <vector>

#include "engine/Math.h"
#include "ui/FontMetrics.h"

namespace ui {

enum class Align { UpperLeft, Upper, UpperRight, Left, Center, Right, LowerLeft, Lower, LowerRight };
// 0 left, 0.5 centre, 1 right.
float HorizontalPivot(Align a);

// One visible character (colour tags removed) in the label's local space.
struct CharInfo {
  char32_t codepoint = 0;
  engine::Vec2 cursorPos;   // left end of the baseline… top of the line (x, y of the cursor)
  float advance = 0;        // advance width
  engine::Color color;      // from the label colour and the enclosing colour tags
};

struct LineInfo {
  int startCharIdx = 0;     // index into the characters of the first character of the line
  float height = 0;
  float topY = 0;
  float leading = 0;
};

// A character's quad: four corners in local space (lower-left, upper-left, upper-right,
// lower-right). Drawn as two triangles (six vertices); a mesh modifier may move them.
struct CharQuad {
  engine::Vec2 corners[4];
};

struct TextStyle {
  float fontSize = 40;
  engine::Color color;
  Align align = Align::UpperLeft;
  bool wrap = true;
  bool richText = true;
  bool bold = false;
  float lineSpacing = 1.0f;
  // Above 0: text that does not fit the rect (taller than it, or wider when not wrapping) is
  // set smaller, down to this size; what still does not fit ends in "…" on its last line that
  // fits (LayoutTextToFit).
  float minFontSize = 0;
};

struct TextLayoutResult {
  std::u32string visible;            // the text without tags
  std::vector<CharInfo> characters;  // one per visible code point (line feeds included)
  std::vector<LineInfo> lines;
  std::vector<CharQuad> quads;       // one per character, same order
  float preferredHeight = 0;         // height the text needs at the rect's width
  float preferredWidth = 0;          // width of the widest line without wrapping
  float fontSize = 0;                // the size it was laid out at
};

// Strips "<color='#RRGGBB'>…</color>" and "<color=\"#RRGGBB\">…</color>" (also #RRGGBBAA,
// nested) and returns the visible text with each character's colour. Anything else that looks
// like a tag is shown as typed. `sourceIndex`, when given, receives for each visible
// character its index in the UTF-32 form of `utf8` (for tools that edit the tagged text).
void ParseRichText(const std::string& utf8, const engine::Color& base, bool rich,
                   std::u32string& visible, std::vector<engine::Color>& colors,
                   std::vector<int>* sourceIndex = nullptr);

// Lays `text` out in a rect of `width` x `height` (local space, pivot-relative rect given by
// `rect`). Wraps at spaces when possible, otherwise between any two characters (CJK text has
// no spaces); "\n" and "\r\n" break lines.
TextLayoutResult LayoutText(const std::string& text, const TextStyle& style,
                            const engine::Rect& rect, FontMetrics& metrics);

// LayoutText, fitted to the rect by the style's minFontSize (plain LayoutText without one).
TextLayoutResult LayoutTextToFit(const std::string& text, const TextStyle& style,
                                 const engine::Rect& rect, FontMetrics& metrics);

std::u32string ToU32(const std::string& utf8);
std::string ToUtf8(const std::u32string& s);

}  // namespace ui
