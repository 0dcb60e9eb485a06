#pragma once
// Draws a scene tree with an SDL renderer: pre-order, children over parents, only shown nodes,
// design units mapped to the letterboxed canvas on the render target.
#include <SDL2/SDL.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "backend/sdl/Fonts.h"
#include "engine/Engine.h"
#include "ui/Widgets.h"

namespace sdl {

// Where the 1080 x 1920 canvas sits on the target, in pixels.
struct View {
  float scale = 0.5f, offsetX = 0, offsetY = 0;
  int width = 540, height = 960;
  static View Fit(int width, int height);
  SDL_FPoint ToPixels(engine::Vec2 canvas) const {
    return {offsetX + (canvas.x + 540.f) * scale, offsetY + (960.f - canvas.y) * scale};
  }
  engine::Vec2 ToCanvas(float px, float py) const {
    return {(px - offsetX) / scale - 540.f, 960.f - (py - offsetY) / scale};
  }
};

class Painter {
 public:
  Painter(SDL_Renderer* renderer, FontSet& fonts);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void Draw(engine::Scene& scene, const View& view);
  // Drops every texture (the renderer lost them, or to free memory).
  void DropTextures();
  // The input method's text being composed, drawn at the focused field's caret.
  void SetComposition(std::string utf8) { composition_ = std::move(utf8); }

 private:
  struct Tex {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    int minX = 0;       // glyphs: left bearing when negative
    bool used = false;  // drawn this frame (unused video frames are let go)
  };
  struct Tint {
    float r = 1, g = 1, b = 1, a = 1;
    engine::Color Apply(engine::Color c) const { return {c.r * r, c.g * g, c.b * b, c.a * a}; }
  };

  void DrawNode(engine::Node& node, Tint tint);
  void DrawImage(engine::Node& node, ui::Image& image, Tint tint);
  void DrawLabel(engine::Node& node, ui::Label& label, Tint tint);
  void DrawInput(engine::Node& node, ui::InputField& field, Tint tint);
  void DrawDropdown(engine::Node& node, ui::Dropdown& dropdown, Tint tint);
  void DrawDropdownList(ui::Dropdown& dropdown);
  void DrawSlider(engine::Node& node, ui::Slider& slider, Tint tint);
  void DrawVideo(engine::Node& node, ui::VideoView& video);
  void DrawText(const engine::Affine& t, const ui::TextLayoutResult& mesh, float fontSize, bool bold,
                Tint tint);

  // Fills `poly` (a triangle list in the node's local space) with `color`, textured when
  // `tex` is set, where `texRect` is the local rect the texture covers.
  void Fill(const engine::Affine& t, const std::vector<engine::Vec2>& tris, engine::Color color,
            SDL_Texture* tex = nullptr, engine::Rect texRect = {});
  // A shape over `rect` with an image's fill amount applied.
  void FillShape(const engine::Affine& t, engine::Rect rect, const ui::Image* fillFrom, engine::Color c,
                 SDL_Texture* tex, engine::Rect texRect);
  Tex* Sprite(const std::string& path, int w, int h);
  bool SpriteSize(const std::string& path, int& w, int& h);
  Tex* Shape(int w, int h, float radius, float border);
  Tex* Glyph(int face, int px, bool bold, char32_t cp);
  float PixelsPerUnit(const engine::Affine& t) const;
  void PushClip(const engine::Rect& canvasRect);
  void PopClip();

  SDL_Renderer* renderer_;
  FontSet& fonts_;
  engine::Resources* resources_ = nullptr;  // of the scene being drawn
  double time_ = 0;                         // its frame clock
  View view_;
  std::vector<SDL_Rect> clips_;
  std::vector<ui::Dropdown*> openDropdowns_;
  std::map<std::tuple<std::string, int, int>, Tex> sprites_;
  std::map<std::string, std::pair<int, int>> spriteSizes_;  // natural size; (0,0) unloadable
  std::map<std::tuple<int, int, int, int>, Tex> shapes_;
  std::map<std::tuple<int, int, bool, char32_t>, Tex> glyphs_;
  std::map<const ui::VideoView*, Tex> videos_;
  std::vector<std::uint8_t> frame_;
  std::string composition_;
};

}  // namespace sdl
