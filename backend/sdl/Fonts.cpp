/*
 * Picks the font files through fontconfig and serves them as measurements and as open SDL_ttf
 * faces. FindFonts yields plain paths and indexes; FontSet opens them on demand in At, which
 * measuring, face choice and drawing all share. Since At resizes one shared face per style, a
 * pointer from it keeps its size only until a later call. Advances and face choices are worked out
 * once per character at a reference size and then kept.
 */
#include "backend/sdl/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace sdl {
namespace {

struct FcConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
// Find returns early in several places; the owning pointers free the patterns on each of them.
struct FcPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// Characters of the app's own captions; a face without them cannot show the app.
constexpr FcChar32 kProbe[] = {0x8BED, 0x6CD5, 0x767B, 0x5F55};  // 语 法 登 录

// An empty `face` means that no file was found; `chinese` is true only when the face has all the
// probe characters.
struct Match {
  FontFace face;
  std::string family;
  int weight = 0;
  bool chinese = false;
};

// Fontconfig answers with the nearest font it has, even when the family asked for is not
// installed. The match therefore carries its real family and weight, and callers must check them.
Match Find(FcConfig* config, const std::string& query) {
  Match m;
  PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(query.c_str())));
  if (!pattern) return m;
  // Both substitutions must come before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result;
  PatternPtr found(FcFontMatch(config, pattern.get(), &result));
  if (!found) return m;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return m;
  // The string belongs to `found`, so it is copied before the pattern is freed.
  m.face.file = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(found.get(), FC_INDEX, 0, &index) == FcResultMatch) m.face.index = index;
  FcChar8* family = nullptr;
  if (FcPatternGetString(found.get(), FC_FAMILY, 0, &family) == FcResultMatch && family)
    m.family = reinterpret_cast<const char*>(family);
  // When the face states no weight this stays 0, which FindFonts does not take for bold.
  FcPatternGetInteger(found.get(), FC_WEIGHT, 0, &m.weight);
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(found.get(), FC_CHARSET, 0, &chars) == FcResultMatch && chars) {
    m.chinese = true;
    for (FcChar32 c : kProbe) m.chinese = m.chinese && FcCharSetHasChar(chars, c);
  }
  return m;
}

}  // namespace

FontFiles FindFonts() {
  std::unique_ptr<FcConfig, FcConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) throw std::runtime_error("fontconfig could not be set up; install fontconfig");
  FontFiles files;
  std::string family;
  for (const char* q : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei",
                        "sans-serif:lang=zh-cn"}) {
    Match m = Find(config.get(), q);
    // The characters decide, not the name: the first query may already return another family that
    // passes, and its real name is then used to look for the bold face.
    if (m.chinese) {
      files.regular = m.face;
      family = m.family;
      break;
    }
  }
  if (files.regular.Empty())
    throw std::runtime_error(
        "No font with Chinese characters was found. Install one: "
        "sudo apt-get install fonts-noto-cjk (or fonts-wqy-zenhei)");
  // Without a real bold face fontconfig may return the regular one or another family. Such a match
  // is dropped, and At thickens the regular face instead.
  Match bold = Find(config.get(), family + ":weight=bold");
  if (bold.chinese && bold.family == family && bold.weight >= FC_WEIGHT_BOLD &&
      bold.face.file != files.regular.file)
    files.bold = bold.face;
  Match fallback = Find(config.get(), "DejaVu Sans");
  if (!fallback.face.Empty() && fallback.face.file != files.regular.file) files.fallback = fallback.face;
  return files;
}

FontSet::FontSet(FontFiles files) : files_(std::move(files)) {
  // Opens the main face at once so that a bad file fails here; a bold or fallback face that cannot
  // be opened only makes At return nullptr.
  if (!At(0, kReferenceSize, false))
    throw std::runtime_error("cannot open the font " + files_.regular.file + ": " + TTF_GetError());
}

FontSet::~FontSet() {
  for (auto& [key, open] : open_)
    if (open.font) TTF_CloseFont(open.font);
}

// One open face per file and style, sized for each request: opening a large CJK face costs
// far more than changing its size.
TTF_Font* FontSet::At(int face, int pixelSize, bool bold) {
  pixelSize = std::max(1, std::min(pixelSize, 1000));
  // The size is not part of the key, so asking for 100 and then 32 resizes the same face.
  auto key = std::make_pair(face, bold);
  auto it = open_.find(key);
  if (it == open_.end()) {
    const FontFace* f = &files_.regular;
    bool synthetic = false;
    if (face == 1) {
      f = &files_.fallback;
      synthetic = bold;
    } else if (bold) {
      if (!files_.bold.Empty()) f = &files_.bold;
      else synthetic = true;
    }
    Open open;
    // A failed open is stored as nullptr too, so it is not tried again for every glyph.
    open.font = f->Empty() ? nullptr : TTF_OpenFontIndex(f->file.c_str(), pixelSize, f->index);
    open.size = pixelSize;
    if (open.font) {
      TTF_SetFontHinting(open.font, TTF_HINTING_LIGHT);
      if (synthetic) TTF_SetFontStyle(open.font, TTF_STYLE_BOLD);
    }
    it = open_.emplace(key, open).first;
  }
  Open& o = it->second;
  if (o.font && o.size != pixelSize && TTF_SetFontSize(o.font, pixelSize) == 0) o.size = pixelSize;
  // If resizing failed, nullptr is returned rather than a face of the wrong size.
  return o.size == pixelSize ? o.font : nullptr;
}

int FontSet::FaceFor(char32_t cp) {
  auto it = face_.find(cp);
  if (it != face_.end()) return it->second;
  // The main face is kept when neither face has the character.
  int face = 0;
  // Leaves the regular faces at the reference size, so call FaceFor before fetching a face to draw
  // with.
  TTF_Font* main = At(0, kReferenceSize, false);
  if (main && !TTF_GlyphIsProvided32(main, cp) && !files_.fallback.Empty()) {
    TTF_Font* fb = At(1, kReferenceSize, false);
    if (fb && TTF_GlyphIsProvided32(fb, cp)) face = 1;
  }
  face_[cp] = face;
  return face;
}

float FontSet::Advance(char32_t cp, float fontSize, bool bold) {
  auto& cache = advance_[bold ? 1 : 0];
  auto it = cache.find(cp);
  if (it == cache.end()) {
    int adv = 0;
    float value = 0;
    if (cp == U'\n' || cp == U'\r') {
      value = 0;
    } else if (TTF_Font* f = At(FaceFor(cp), kReferenceSize, bold);
               f && TTF_GlyphMetrics32(f, cp, nullptr, nullptr, nullptr, nullptr, &adv) == 0) {
      // Kept as a fraction of the font size: 55 pixels at the reference size of 100 gives 0.55,
      // hence 22 at size 40.
      value = static_cast<float>(adv) / kReferenceSize;
    } else {
      // A guess when nothing can be measured: half the font size for ASCII, the full size for the
      // rest.
      value = cp < 0x80 ? 0.5f : 1.0f;
    }
    it = cache.emplace(cp, value).first;
  }
  return it->second * fontSize;
}

}  // namespace sdl
