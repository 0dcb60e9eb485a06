#pragma once
// Font metrics behind the one text-layout algorithm. The headless backend gives fixed
// metrics so that tests can state exact line breaks; the window backend gives the font's own.
#include <cstdint>

namespace ui {

class FontMetrics {
 public:
  virtual ~FontMetrics() = default;
  // Horizontal advance of one code point at a font size (design units).
  virtual float Advance(char32_t codepoint, float fontSize, bool bold) = 0;
  // Distance from one baseline to the next at line spacing 1.
  virtual float LineHeight(float fontSize) = 0;
  virtual float Ascent(float fontSize) = 0;
};

// Fixed metrics: ASCII advances 0.5 × size (space 0.25 × size), every other code point
// 1.0 × size; line height 1.2 × size; ascent 0.9 × size.
class FixedFontMetrics : public FontMetrics {
 public:
  float Advance(char32_t cp, float size, bool) override {
    if (cp == U' ') return 0.25f * size;
    return cp < 0x80 ? 0.5f * size : 1.0f * size;
  }
  float LineHeight(float size) override { return 1.2f * size; }
  float Ascent(float size) override { return 0.9f * size; }
};

}  // namespace ui
