// The window's fonts: found through fontconfig, with a clear message when none can show Chinese.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "backend/sdl/Fonts.h"
#include "backend/sdl/GlyphWorker.h"

namespace fs = std::filesystem;

TEST(Fonts, AChineseFaceIsFoundAndMeasuresOneEmPerCharacter) {
  sdl::FontFiles files = sdl::FindFonts();
  ASSERT_FALSE(files.regular.Empty());
  ASSERT_EQ(TTF_Init(), 0);
  {
    sdl::FontSet fonts(files);
    EXPECT_FLOAT_EQ(fonts.Advance(U'语', 40, false), 40);
    EXPECT_FLOAT_EQ(fonts.Advance(U'。', 40, false), 40);
    float a = fonts.Advance(U'a', 40, false), m = fonts.Advance(U'm', 40, false);
    EXPECT_GT(a, 10);
    EXPECT_GT(m, a);  // proportional Latin
    EXPECT_FLOAT_EQ(fonts.Advance(U'a', 80, false), 2 * a);  // linear in the size
    EXPECT_GE(fonts.Advance(U'a', 40, true), a);
    EXPECT_EQ(fonts.Advance(U'\n', 40, false), 0);
    EXPECT_FLOAT_EQ(fonts.LineHeight(40), 40 * sdl::FontSet::kLineHeight);
  }
  TTF_Quit();
}

// The glyph thread draws with faces of its own while this thread draws with the set's: its
// pictures are the very pixels this thread would make, and a new request replaces the old one.
TEST(Fonts, TheGlyphThreadMakesTheSamePicturesWhileThisThreadDraws) {
  sdl::FontFiles files = sdl::FindFonts();
  ASSERT_EQ(TTF_Init(), 0);
  {
    sdl::FontSet fonts(files);
    sdl::GlyphWorker worker(files);
    const std::u32string text = U"语法复习Gram，。？";  // no character twice
    std::vector<sdl::GlyphWorker::Key> keys;
    for (int px : {18, 36, 54})
      for (bool bold : {false, true})
        for (char32_t cp : text) keys.emplace_back(fonts.FaceFor(cp), px, bold, cp);
    worker.Ask({keys.front()});
    worker.Ask(keys);  // replaces what was not begun
    std::map<sdl::GlyphWorker::Key, SDL_Surface*> made;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (worker.Pending() && std::chrono::steady_clock::now() < until) {
      // Drawing here at the same time, as the painter does.
      SDL_FreeSurface(TTF_RenderGlyph32_Blended(fonts.At(0, 40, false), U'字', SDL_Color{255, 255, 255, 255}));
      for (auto& g : worker.Take()) {
        if (made.count(g.key)) {  // only the first request's glyph, if it was begun
          EXPECT_EQ(g.key, keys.front());
          SDL_FreeSurface(g.surface);
          continue;
        }
        made[g.key] = g.surface;
      }
    }
    ASSERT_FALSE(worker.Pending());
    EXPECT_EQ(made.size(), keys.size());
    for (const auto& key : keys) {
      auto [face, px, bold, cp] = key;
      SDL_Surface* theirs = made[key];
      SDL_Surface* ours = TTF_RenderGlyph32_Blended(fonts.At(face, px, bold), cp, SDL_Color{255, 255, 255, 255});
      ASSERT_TRUE(theirs && ours) << static_cast<std::uint32_t>(cp) << " at " << px;
      ASSERT_EQ(theirs->w, ours->w);
      ASSERT_EQ(theirs->h, ours->h);
      for (int y = 0; y < ours->h; ++y)
        ASSERT_EQ(std::memcmp(static_cast<char*>(theirs->pixels) + y * theirs->pitch,
                              static_cast<char*>(ours->pixels) + y * ours->pitch, static_cast<std::size_t>(ours->w) * 4),
                  0)
            << static_cast<std::uint32_t>(cp) << " at " << px << (bold ? " bold" : "") << ", row " << y;
      SDL_FreeSurface(ours);
    }
    for (auto& [key, s] : made) SDL_FreeSurface(s);
  }
  TTF_Quit();
}

TEST(Fonts, WithoutAChineseFontTheMessageNamesThePackages) {
  fs::path dir = fs::temp_directory_path() / ("fonts-none-" + std::to_string(::getpid()));
  fs::create_directories(dir / "cache");
  std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "empty").string()
                                    << "</dir><cachedir>" << (dir / "cache").string()
                                    << "</cachedir></fontconfig>\n";
  const char* old = std::getenv("FONTCONFIG_FILE");
  std::string saved = old ? old : "";
  setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  std::string message;
  try {
    sdl::FindFonts();
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  if (old) setenv("FONTCONFIG_FILE", saved.c_str(), 1);
  else unsetenv("FONTCONFIG_FILE");
  fs::remove_all(dir);
  EXPECT_NE(message.find("fonts-noto-cjk"), std::string::npos) << message;
  EXPECT_NE(message.find("fonts-wqy-zenhei"), std::string::npos) << message;
}
