// The SDL2 window: a resizable portrait window, the frame drawn into a render target (so the
// last frame can be saved as PNG, also under SDL's offscreen driver), and input fed to the
// engine.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "backend/sdl/Fonts.h"
#include "backend/sdl/Painter.h"
#include "backend/sdl/SdlBackend.h"
#include "ui/Widgets.h"

namespace sdl {
namespace {

bool HasEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::optional<engine::Key> MapKey(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK: return engine::Key::Escape;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return engine::Key::Return;
    case SDL_SCANCODE_TAB: return engine::Key::Tab;
    case SDL_SCANCODE_BACKSPACE: return engine::Key::Backspace;
    case SDL_SCANCODE_UP: return engine::Key::Up;
    case SDL_SCANCODE_DOWN: return engine::Key::Down;
    case SDL_SCANCODE_LEFT: return engine::Key::Left;
    case SDL_SCANCODE_RIGHT: return engine::Key::Right;
    case SDL_SCANCODE_SPACE: return engine::Key::Space;
    default: return std::nullopt;
  }
}

// SDL, SDL_ttf and SDL_image set-up for one window, undone in reverse order.
struct Libraries {
  Libraries() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
      throw std::runtime_error(std::string("Cannot open a window: ") + SDL_GetError() +
                               ". Run it on a desktop, under xvfb-run, with SDL_VIDEODRIVER=offscreen, "
                               "or with --headless --script FILE.");
    if (TTF_Init() != 0) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      throw std::runtime_error(std::string("Cannot start the font renderer: ") + TTF_GetError());
    }
    IMG_Init(IMG_INIT_PNG);
  }
  ~Libraries() {
    IMG_Quit();
    TTF_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (SDL_WasInit(0) == 0) SDL_Quit();  // also lets go of what SDL loaded (D-Bus for input methods)
  }
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;
};

class Window : public engine::Backend {
 public:
  Window(const WindowOptions& options, FontFiles files)
      : fonts_(std::move(files)) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const char* driver = SDL_GetCurrentVideoDriver();
    bool offscreen = driver && std::strcmp(driver, "offscreen") == 0;
    // Without a display the software renderer draws straight into memory; no GL is needed.
    if (offscreen) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int w = std::max(90, options.width), h = std::max(160, options.height);
    // A window taller than the screen would hide the bottom of the phone: shrink it to fit.
    SDL_Rect usable;
    if (!offscreen && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && usable.w > 0) {
      float k = std::min({1.f, usable.h * 0.92f / h, usable.w * 0.92f / w});
      w = std::max(90, static_cast<int>(w * k));
      h = std::max(160, static_cast<int>(h * k));
    }
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) throw std::runtime_error(std::string("Cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window_, 270, 480);
    SetIcon(options.assetsDir + "/ui/app-icon.svg");
    offscreen_ = offscreen;
    // Presents wait for the display's refresh where the driver offers it.
    if (!offscreen)
      renderer_ = SDL_CreateRenderer(window_, -1,
                                     SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | SDL_RENDERER_PRESENTVSYNC);
    if (!offscreen && !renderer_)
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) {
      SDL_DestroyWindow(window_);
      throw std::runtime_error(std::string("Cannot draw in the window: ") + SDL_GetError());
    }
    SDL_RendererInfo info;
    // The software renderer claims vsync but never waits for the display.
    vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
             (info.flags & SDL_RENDERER_SOFTWARE) == 0;
    painter_.emplace(renderer_, fonts_);
    SDL_StartTextInput();
  }

  ~Window() override {
    painter_.reset();
    if (frame_) SDL_DestroyTexture(frame_);
    SDL_StopTextInput();
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
  }

  ui::FontMetrics& Fonts() override { return fonts_; }

  bool PollEvents(engine::Input& input) override {
    bool open = true;
    View view = CurrentView();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: open = false; break;
        case SDL_WINDOWEVENT:
          // Shown again, uncovered or resized: the window needs the frame again.
          showAgain_ = true;
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          painter_->DropTextures();
          if (frame_) SDL_DestroyTexture(frame_);
          frame_ = nullptr;
          break;
        case SDL_KEYDOWN:
          if (auto k = MapKey(e.key.keysym.scancode)) {
            if (e.key.repeat && (*k == engine::Key::Escape || *k == engine::Key::Tab)) break;
            input.PressKey(*k);
          }
          break;
        case SDL_TEXTINPUT:
          input.TypeText(e.text.text);
          painter_->SetComposition({});
          break;
        case SDL_TEXTEDITING:
          // The input method's unfinished text: shown at the caret, typed only once committed.
          painter_->SetComposition(e.edit.text);
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button == SDL_BUTTON_LEFT) input.PointerDown(ToCanvas(view, e.button.x, e.button.y));
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT) input.PointerUp(ToCanvas(view, e.button.x, e.button.y));
          break;
        case SDL_MOUSEMOTION: input.PointerMove(ToCanvas(view, e.motion.x, e.motion.y)); break;
        case SDL_MOUSEWHEEL: {
          // One notch moves the content by about one list row; up is positive, as SDL has it.
          float dy = e.wheel.preciseY, dx = e.wheel.preciseX;
          if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
          input.Wheel({dx * 120.f, dy * 120.f});
          break;
        }
        default: break;
      }
    }
    // The engine routes the pointer events to the widgets after this returns.
    return open;
  }

  void Present(engine::Scene& scene) override {
    PlaceInputMethod(scene, CurrentView());
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    if (w <= 0 || h <= 0) return;
    if (!frame_ || frameW_ != w || frameH_ != h) {
      if (frame_) SDL_DestroyTexture(frame_);
      // The layout of window surfaces: the software renderer blends into it and copies it to
      // the window several times faster than into the byte order RGBA.
      frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
      frameW_ = w;
      frameH_ = h;
      painter_->Invalidate();
      if (!frame_) return;
    }
    // A new scene, or a new width: what it will need is planned before it is drawn, so that
    // the glyph thread helps with its first frame.
    if (&scene.Root() != plannedRoot_ || w != plannedW_) {
      plannedRoot_ = &scene.Root();
      plannedW_ = w;
      painter_->PlanWarmUp(scene, View::Fit(w, h), true);
    }
    SDL_SetRenderTarget(renderer_, frame_);
    bool changed = painter_->Draw(scene, View::Fit(w, h));
    SDL_SetRenderTarget(renderer_, nullptr);
    // The frame texture keeps the picture; the window gets it again only when it changed.
    if (!changed && !showAgain_ && presented_) return;
    showAgain_ = false;
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    presented_ = true;
  }

  bool Screenshot(const std::string& pngPath, std::string& error) override {
    if (!presented_ || !frame_) {
      error = "no frame has been drawn yet";
      return false;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, frameW_, frameH_, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
      error = SDL_GetError();
      return false;
    }
    SDL_SetRenderTarget(renderer_, frame_);
    int rc = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, s->pixels, s->pitch);
    SDL_SetRenderTarget(renderer_, nullptr);
    bool ok = rc == 0 && IMG_SavePNG(s, pngPath.c_str()) == 0;
    if (!ok) error = "cannot write " + pngPath + ": " + (rc != 0 ? SDL_GetError() : IMG_GetError());
    SDL_FreeSurface(s);
    return ok;
  }

  void WaitEvents(double seconds) override {
    if (!(seconds > 0)) return;
    using namespace std::chrono;
    // Time to wait is time to rasterise what the scene will need, a few milliseconds at a go.
    while (painter_->WarmUpPending() && seconds > 0.003) {
      SDL_PumpEvents();
      if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
      const auto start = steady_clock::now();
      painter_->WarmUp(std::min(0.004, seconds - 0.002));
      if (!std::isinf(seconds)) seconds -= duration<double>(steady_clock::now() - start).count();
    }
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || !(seconds > 0)) return;
    const auto until = steady_clock::now() + duration_cast<steady_clock::duration>(
                                                   duration<double>(std::min(seconds, 3600.0)));
    if (!offscreen_) {
      // The driver blocks on its connection until an event or the time-out.
      int ms = static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000));
      SDL_WaitEventTimeout(nullptr, std::isinf(seconds) ? -1 : std::max(1, ms));
      return;
    }
    // No input comes to an offscreen window but a quit request (a signal), which its driver
    // cannot wait for: naps of at most 50 ms look for one.
    while (steady_clock::now() < until) {
      std::this_thread::sleep_until(std::min(until, steady_clock::now() + milliseconds(50)));
      SDL_PumpEvents();
      if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    }
  }
  bool PacedByDisplay() const override { return vsync_; }

  int Width() const override {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return w;
  }
  int Height() const override {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return h;
  }

 private:
  void SetIcon(const std::string& path) {
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) return;
    if (SDL_Surface* icon = IMG_LoadSizedSVG_RW(rw, 128, 128)) {
      SDL_SetWindowIcon(window_, icon);
      SDL_FreeSurface(icon);
    }
    SDL_RWclose(rw);
  }

  View CurrentView() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return View::Fit(std::max(1, w), std::max(1, h));
  }

  // Mouse positions come in window points; the view is in output pixels (high-DPI screens).
  engine::Vec2 ToCanvas(const View& view, int x, int y) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    float sx = view.width / static_cast<float>(std::max(1, ww));
    float sy = view.height / static_cast<float>(std::max(1, wh));
    return view.ToCanvas(x * sx, y * sy);
  }

  // The input method's candidate window opens under the focused field.
  void PlaceInputMethod(engine::Scene& scene, const View& view) {
    ui::InputField* f = scene.Focused();
    if (f == imeField_) return;
    imeField_ = f;
    painter_->SetComposition({});
    if (!f) return;
    engine::Rect r = f->node().WorldRect();
    SDL_FPoint a = view.ToPixels({r.x, r.y + r.h}), b = view.ToPixels({r.x + r.w, r.y});
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    float k = ww / static_cast<float>(std::max(1, view.width));
    SDL_Rect rect{static_cast<int>(a.x * k), static_cast<int>(a.y * k), static_cast<int>((b.x - a.x) * k),
                  static_cast<int>((b.y - a.y) * k)};
    SDL_SetTextInputRect(&rect);
  }

  Libraries libraries_;
  FontSet fonts_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;
  int frameW_ = 0, frameH_ = 0;
  bool presented_ = false;
  bool offscreen_ = false, vsync_ = false;
  bool showAgain_ = true;
  const engine::Node* plannedRoot_ = nullptr;  // the scene whose glyphs were planned
  int plannedW_ = 0;  // the window must be given the frame even if it did not change
  std::optional<Painter> painter_;
  ui::InputField* imeField_ = nullptr;
};

}  // namespace

std::unique_ptr<engine::Backend> CreateBackend(const WindowOptions& options) {
  if (!HasEnv("SDL_VIDEODRIVER") && !HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY"))
    throw std::runtime_error(
        "No display: neither DISPLAY nor WAYLAND_DISPLAY is set. Run it on a desktop, under "
        "xvfb-run, with SDL_VIDEODRIVER=offscreen (screenshots only), or with --headless --script FILE.");
  FontFiles files = FindFonts();
  return std::make_unique<Window>(options, std::move(files));
}

}  // namespace sdl
