#pragma once
// Fonts of the window backend: the CJK face found through fontconfig (with its bold face and a
// fallback face for symbols it lacks), metrics for the shared text layout, and fonts opened at
// the pixel sizes the screen needs.
#include <SDL2/SDL_ttf.h>

#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "ui/FontMetrics.h"

namespace sdl {

struct FontFace {
  std::string file;
  int index = 0;
  bool Empty() const { return file.empty(); }
};

struct FontFiles {
  FontFace regular, bold, fallback;  // bold and fallback may be empty
};

// Asks fontconfig for a face that has Chinese characters. Throws std::runtime_error naming the
// packages to install when there is none.
FontFiles FindFonts();

class FontSet : public ui::FontMetrics {
 public:
  // Line height and baseline as fractions of the font size: the ideographic box is centred in
  // a line a little taller than the size, which reads well for Chinese and Latin alike.
  static constexpr float kLineHeight = 1.25f;
  static constexpr float kAscent = 0.625f + 0.38f;

  explicit FontSet(FontFiles files);  // needs TTF_Init; throws when a face cannot be opened
  ~FontSet() override;
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  float Advance(char32_t cp, float fontSize, bool bold) override;
  float LineHeight(float fontSize) override { return kLineHeight * fontSize; }
  float Ascent(float fontSize) override { return kAscent * fontSize; }

  // Which face draws `cp`: 0 the main face, 1 the fallback.
  int FaceFor(char32_t cp);
  // The face at a pixel size for drawing, owned by the set and valid until the next call;
  // nullptr when it cannot be opened.
  TTF_Font* At(int face, int pixelSize, bool bold);
  const FontFiles& Files() const { return files_; }

 private:
  static constexpr int kReferenceSize = 100;
  FontFiles files_;
  struct Open {
    TTF_Font* font = nullptr;
    int size = 0;  // the pixel size it is set to now
  };
  std::map<std::pair<int, bool>, Open> open_;
  std::unordered_map<char32_t, float> advance_[2];
  std::unordered_map<char32_t, int> face_;
};

}  // namespace sdl
