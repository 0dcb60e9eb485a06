// The window's fonts: found through fontconfig, with a clear message when none can show Chinese.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backend/sdl/Fonts.h"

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
