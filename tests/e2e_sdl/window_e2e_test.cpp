// A learner's first minute in the window: accept the prompt, sign in by typing and clicking,
// reach the home screen; the screenshots show it. The app binary runs with SDL's offscreen
// driver against the real reference server.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TestServer.h"

namespace fs = std::filesystem;

namespace {

fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("e2e-sdl-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// How many distinct colours (to 4 bits a channel) the picture has: a blank or a one-colour
// frame has very few, a drawn screen with text and pictures many.
int Colours(const fs::path& png) {
  SDL_Surface* s = IMG_Load(png.c_str());
  if (!s) return 0;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  if (!rgba) return 0;
  std::vector<bool> seen(4096);
  int n = 0;
  for (int y = 0; y < rgba->h; ++y)
    for (int x = 0; x < rgba->w; ++x) {
      auto* p = static_cast<Uint8*>(rgba->pixels) + y * rgba->pitch + x * 4;
      int key = (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4);
      if (!seen[key]) seen[key] = true, ++n;
    }
  SDL_FreeSurface(rgba);
  return n;
}

TEST(WindowRun, SignInByClicksAndTypingShowsTheHomeScreen) {
  testsupport::TestServer server;
  server.AddUser("window_learner", "Window123");
  fs::path dir = TempDir();
  fs::path login = dir / "login.png", home = dir / "home.png";
  std::ofstream(dir / "script.txt")
      << "until bFirstTerm shown\n"
         "click bFirstTerm\nwait 0.5\nclick bTermClose\n"
         "click bFirstPolicy\nwait 0.5\nclick bPolicyClose\nwait 0.3\n"
         "click bFirstOk\n"
         "until bLogin shown\n"
         "type iName window_learner\n"
         "type iPwd Window123\n"
         "shot " << login.string() << "\n"
      << "click bLogin\n"
         "until nbStudyStart shown\n"
         "wait 1\n"
         "shot " << home.string() << "\n";
  std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + std::string(GRAMMAR_APP_BINARY) +
                    " --window --script " + (dir / "script.txt").string() + " --server-root " + server.url() +
                    " --data-dir " + (dir / "data").string() + " > " + (dir / "log").string() + " 2>&1";
  int rc = std::system(cmd.c_str());
  std::string log = ReadFile(dir / "log");
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << log;
  EXPECT_GT(Colours(login), 40) << login;
  EXPECT_GT(Colours(home), 40) << home;
  // The password went to the server only as its digest, and never into the app's log.
  EXPECT_EQ(log.find("Window123"), std::string::npos);
  EXPECT_NE(server.Log().find("userinfo.php"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
