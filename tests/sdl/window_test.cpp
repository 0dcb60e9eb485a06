// The window backend as a learner meets it: what it draws, where clicks land, how text breaks.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "WindowFixture.h"
#include "ui/Widgets.h"

namespace {

// Runs the SDL window backend on the app's scenes and checks it from both ends: pictures read back
// from screenshots, and SDL events pushed onto the queue and seen as widget state. Screenshots
// pass through a PNG file and are converted to RGBA32, so a pixel can be compared as one 32-bit
// value. The view maps canvas units, with the origin in the centre and y upwards, to window pixels
// with y downwards. A screenshot needs a drawn frame first, and a pushed event has no effect until
// the queue is polled.
std::string TempPng(const std::string& name) {
  const char* keep = std::getenv("GRAMMAR_SHOT_DIR");  // set it to look at the pictures
  return (keep ? std::filesystem::path(keep) : std::filesystem::temp_directory_path()) / (name + ".png");
}

Uint32 PixelAt(SDL_Surface* s, int x, int y) {
  // The pitch is in bytes and may be larger than the width times four, so the row is found in
  // bytes before the cast. The surface must have four-byte pixels, and the caller keeps x and y in
  // range.
  return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x];
}

// Pixels of the node's rect on the shot that differ clearly from the rect's corner colour.
int InkedPixels(SDL_Surface* s, const sdl::View& view, engine::Node* n) {
  engine::Rect r = n->WorldRect();
  // The upper left corner of the rect is (x, y + h) on the canvas because y points up there. In a
  // 540 by 960 window at scale 0.5, a rect at (-100, 0) of 200 by 50 covers pixels (220, 455) to
  // (320, 480).
  SDL_FPoint a = view.ToPixels({r.x, r.y + r.h}), b = view.ToPixels({r.x + r.w, r.y});
  // Cutting the range to the surface keeps PixelAt from reading outside it when a node hangs over
  // the edge.
  int x0 = std::max(0, static_cast<int>(a.x)), y0 = std::max(0, static_cast<int>(a.y));
  int x1 = std::min(s->w, static_cast<int>(b.x)), y1 = std::min(s->h, static_cast<int>(b.y));
  // An empty or off-screen rect has no ink. Returning here also guarantees that the corner pixel
  // read next exists.
  if (x1 <= x0 || y1 <= y0) return 0;
  Uint8 br, bg, bb, ba;
  SDL_GetRGBA(PixelAt(s, x0, y0), s->format, &br, &bg, &bb, &ba);
  int inked = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Uint8 r8, g8, b8, a8;
      SDL_GetRGBA(PixelAt(s, x, y), s->format, &r8, &g8, &b8, &a8);
      // The three channel differences are added and alpha is ignored. A pixel 20 off in red and 20
      // off in green sums to 40 and is not counted; one more step would count it.
      if (std::abs(r8 - br) + std::abs(g8 - bg) + std::abs(b8 - bb) > 40) ++inked;
    }
  return inked;
}

TEST(Window, LoginScreenshotShowsItsTexts) {
  WindowApp app;
  app.Load("Login");
  app.Frames(30);
  std::string path = TempPng("login");
  std::string error;
  ASSERT_TRUE(app.backend->Screenshot(path, error)) << error;
  SDL_Surface* shot = IMG_Load(path.c_str());
  ASSERT_NE(shot, nullptr) << IMG_GetError();
  // The loaded PNG may have another pixel layout, while PixelAt needs four bytes per pixel.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(shot);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->w, app.backend->Width());
  EXPECT_EQ(rgba->h, app.backend->Height());
  // Built from the picture's own size, so that node rects land on the right pixels of it.
  sdl::View view = sdl::View::Fit(rgba->w, rgba->h);
  // The title, the sign-in caption and the version line are drawn, not blank.
  for (const char* label : {"tTitle", "tSubTitle", "bLoginText", "tVer"}) {
    engine::Node* n = app.Find(label);
    ASSERT_NE(n, nullptr) << label;
    if (!n->ActiveInHierarchy()) continue;
    EXPECT_GT(InkedPixels(rgba, view, n), 40) << label << " is blank in " << path;
  }
  SDL_FreeSurface(rgba);
}

TEST(Window, ScreenshotBeforeAnyFrameSaysWhy) {
  WindowApp app;
  std::string error;
  EXPECT_FALSE(app.backend->Screenshot(TempPng("none"), error));
  EXPECT_FALSE(error.empty());
}

TEST(Window, MouseClickOnAButtonReachesItsHandler) {
  WindowApp app;
  app.Load("WindowTest");
  engine::Node* ok = app.Find("bOk");
  ASSERT_NE(ok, nullptr);
  int clicks = 0;
  ok->Get<ui::Button>()->onClick.AddListener([&] { ++clicks; });
  SDL_Point p = app.PixelOf(ok);
  // Goes through SDL's own queue, so the click takes the same way into the backend as one from a
  // real mouse.
  auto push = [](Uint32 type, SDL_Point at) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = at.x;
    e.button.y = at.y;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  };
  push(SDL_MOUSEBUTTONDOWN, p);
  // A frame between press and release makes the pressed state visible and shows that the press
  // alone does not click.
  app.Frame();
  EXPECT_TRUE(ok->Get<ui::Button>()->pressed);
  EXPECT_EQ(clicks, 0);
  push(SDL_MOUSEBUTTONUP, p);
  app.Frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(ok->Get<ui::Button>()->pressed);
  // A press that slides off the button before release does not click.
  push(SDL_MOUSEBUTTONDOWN, p);
  // Released near the top edge of the window, away from the button. Both events are handled in the
  // same frame this time.
  push(SDL_MOUSEBUTTONUP, {p.x, 2});
  app.Frame();
  EXPECT_EQ(clicks, 1);
}

TEST(Window, KeysAndTypedTextReachTheFocusedField) {
  WindowApp app;
  app.Load("WindowTest");
  auto* name = app.Find("iName")->Get<ui::InputField>();
  name->Focus();
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The text is UTF-8, here 8 bytes for 4 characters; SDL_strlcpy cuts to the buffer and always
  // ends it with a zero.
  SDL_strlcpy(e.text.text, "语法ab", sizeof e.text.text);
  SDL_PushEvent(&e);
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
  // Queued behind the text in the same frame, so the order of events counts: the text goes in
  // first, then its last character is removed.
  SDL_PushEvent(&k);
  app.Frame();
  EXPECT_EQ(name->text(), "语法a");
  // Left moves the caret back over one character; typing goes in there.
  k.key.keysym.scancode = SDL_SCANCODE_LEFT;
  SDL_PushEvent(&k);
  app.Frame();
  // Goes in between 法 and a and leaves the caret behind itself, which is why the next committed
  // character lands after 的.
  SDL_strlcpy(e.text.text, "的", sizeof e.text.text);
  SDL_PushEvent(&e);
  app.Frame();
  EXPECT_EQ(name->text(), "语法的a");
  // Text the input method is still composing is not typed; what it commits is.
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  SDL_strlcpy(edit.edit.text, "yu", sizeof edit.edit.text);
  SDL_PushEvent(&edit);
  app.Frame();
  EXPECT_EQ(name->text(), "语法的a");
  SDL_strlcpy(e.text.text, "语", sizeof e.text.text);
  SDL_PushEvent(&e);
  app.Frame();
  EXPECT_EQ(name->text(), "语法的语a");
  k.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  SDL_PushEvent(&k);
  app.engine->RunFrame(0);  // the key counts in the frame that polled it
  SDL_PushEvent(&k);
  engine::Input& input = app.engine->GetInput();
  // Polled by hand without running a frame, so the key press can still be read from the input
  // afterwards.
  app.backend->PollEvents(input);
  EXPECT_TRUE(input.GetKeyDown(engine::Key::Escape));
  input.BeginFrame();
}

// The window's font and the headless metrics give every Chinese character one em, so a
// Chinese label breaks at the same characters on both backends.
TEST(Window, ChineseLabelWrapsAtTheSameCharactersOnBothBackends) {
  const std::string text =
      "间隔复习会在你快要忘记的时候提醒你，复习的间隔随着掌握程度逐渐变长。"
      "每一课的题目都会打乱顺序，答错的题目会在稍后重新出现。";
  WindowApp window;
  // Shares the window app's registry, so it is declared second and destroyed first.
  headless::TestApp head(window.registry);
  window.Load("WindowTest");
  head.Load("WindowTest");
  // One function sets style and text on both scenes, so a difference in the line starts can come
  // only from the backends.
  auto lines = [&](engine::Scene& scene) {
    auto* label = scene.FindByPath("tBody")->Get<ui::Label>();
    label->Style().fontSize = 44;
    label->Style().wrap = true;
    label->SetText(text);
    std::vector<int> starts;
    for (auto& l : label->Lines()) starts.push_back(l.startCharIdx);
    return starts;
  };
  std::vector<int> onWindow = lines(*window.engine->ActiveScene());
  std::vector<int> onHeadless = lines(head.Scene());
  // With a single line both lists would agree without any wrapping having been tested.
  EXPECT_GT(onWindow.size(), 2u);
  EXPECT_EQ(onWindow, onHeadless);
}

TEST(Window, ResizingKeepsTheCanvasUndistorted) {
  struct Case { int w, h; float scale, offX, offY; };
  // The canvas is 1080 by 1920, and the smaller of the two ratios is the scale. For 1080 by 960
  // these are 1 and 0.5, so the canvas is 540 pixels wide and the other 540 are split into 270 on
  // each side. For 540 by 1200, 240 pixels of height are left over, 120 at each end.
  for (Case c : {Case{540, 960, 0.5f, 0, 0}, Case{1080, 960, 0.5f, 270, 0}, Case{540, 1200, 0.5f, 0, 120}}) {
    sdl::View v = sdl::View::Fit(c.w, c.h);
    EXPECT_FLOAT_EQ(v.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.offsetX, c.offX);
    EXPECT_FLOAT_EQ(v.offsetY, c.offY);
    SDL_FPoint topLeft = v.ToPixels({-540, 960});
    EXPECT_FLOAT_EQ(topLeft.x, c.offX);
    // Mapping the pixel back must give the canvas corner again, or clicks would land beside what
    // is drawn.
    engine::Vec2 back = v.ToCanvas(topLeft.x, topLeft.y);
    EXPECT_NEAR(back.x, -540, 1e-3);
    EXPECT_NEAR(back.y, 960, 1e-3);
  }
}

}  // namespace

namespace {

// No pixels are compared: the test requires that both pictures can be taken, one with text being
// composed and one with the list open, and leaves them to be looked at.
TEST(Window, WidgetGalleryDraws) {
  WindowApp app;
  app.Load("WindowTest");
  app.Find("iName")->Get<ui::InputField>()->SetText("demo_learner");
  auto* pwd = app.Find("iPwd")->Get<ui::InputField>();
  pwd->SetText("secret");
  pwd->ForceLabelUpdate();
  app.Find("iName")->Get<ui::InputField>()->Focus();
  app.Frames(1);
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  SDL_strlcpy(edit.edit.text, "yu'fa", sizeof edit.edit.text);
  SDL_PushEvent(&edit);
  app.Frames(2);
  std::string error;
  ASSERT_TRUE(app.backend->Screenshot(TempPng("gallery"), error)) << error;
  app.Find("dKind")->Get<ui::Dropdown>()->expanded = true;
  app.Find("toAgree")->Get<ui::Toggle>()->SetIsOn(true);
  app.Frames(1);
  ASSERT_TRUE(app.backend->Screenshot(TempPng("gallery-open"), error)) << error;
}

}  // namespace

namespace {

// The pixels of the last frame, as the screenshot has them.
std::vector<Uint32> Shot(WindowApp& app, const std::string& name) {
  std::string path = TempPng(name), error;
  EXPECT_TRUE(app.backend->Screenshot(path, error)) << error;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  // A picture that cannot be loaded gives an empty result.
  if (!loaded) return {};
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  std::vector<Uint32> pixels;
  // Copied pixel by pixel, so padding at the end of the surface's rows never enters the
  // comparison.
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) pixels.push_back(PixelAt(s, x, y));
  SDL_FreeSurface(s);
  return pixels;
}

// Only what changed is drawn again; the frame must come out as if drawn whole, whatever
// changed: text, places, colours, a toggle, an open list, a scrolled list, a panel shown and
// hidden again.
TEST(Window, AFrameDrawnInPartsEqualsTheFrameDrawnWhole) {
  WindowApp app;
  app.Load("WindowTest");
  // The scene is drawn before the first change, so that there is an earlier frame to draw parts
  // over.
  app.Frames(2);
  auto text = [&](const char* n) { return app.Find(n)->Get<ui::Label>(); };
  // The changes run in this order and pile up in one scene. The entries that close the list and
  // hide the panel depend on the ones before them.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"text", [&] { text("tTitle")->SetText("换一个标题 Another title"); }},
      {"move", [&] {
         engine::Vec2 p = app.Find("bOk")->AnchoredPosition();
         app.Find("bOk")->SetAnchoredPosition({p.x + 37, p.y - 23});
       }},
      {"colour", [&] { app.Find("iEye")->Get<ui::Image>()->color = engine::Color::FromRGBA8(200, 40, 40); }},
      {"toggle", [&] { app.Find("toAgree")->Get<ui::Toggle>()->SetIsOn(true); }},
      {"typing", [&] { app.Find("iName")->Get<ui::InputField>()->SetText("demo_learner"); }},
      {"slider", [&] { app.Find("sLevel")->Get<ui::Slider>()->SetValue(0.7f); }},
      {"fill", [&] { app.Find("iProgress")->Get<ui::Image>()->fillAmount = 0.35f; }},
      {"scroll", [&] { app.Find("pList")->Get<ui::ScrollView>()->ScrollBy({0, 90}); }},
      {"list", [&] { app.Find("dKind")->Get<ui::Dropdown>()->expanded = true; }},
      {"unlist", [&] { app.Find("dKind")->Get<ui::Dropdown>()->expanded = false; }},
      {"panel", [&] { app.Find("pDim")->SetActive(true); }},
      {"unpanel", [&] { app.Find("pDim")->SetActive(false); }},
      {"turn", [&] { app.Find("iRing")->SetRotationZ(30); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    app.Frame();
    std::vector<Uint32> parts = Shot(app, std::string("parts-") + what);
    SDL_Event reset{};
    reset.type = SDL_RENDER_TARGETS_RESET;  // the frame is drawn whole again
    SDL_PushEvent(&reset);
    app.Frame();
    std::vector<Uint32> whole = Shot(app, std::string("whole-") + what);
    // The loop below indexes both pictures by the size of the first.
    ASSERT_EQ(parts.size(), whole.size());
    std::size_t differ = 0;
    // A comparison adds 1 or 0, and the match must be exact: one pixel off by one shade fails.
    for (std::size_t i = 0; i < parts.size(); ++i) differ += parts[i] != whole[i];
    EXPECT_EQ(differ, 0u) << "after the change \"" << what << "\"";
  }
}

}  // namespace
