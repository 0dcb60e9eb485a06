#pragma once
// Draws a scene tree with an SDL renderer: pre-order, children over parents, only shown nodes,
// design units mapped to the letterboxed canvas on the render target.
#include <SDL2/SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "backend/sdl/Fonts.h"
#include "backend/sdl/GlyphWorker.h"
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

  // Draws the scene into the current render target, which must hold the last frame drawn
  // (only what changed is drawn again). Returns false when nothing changed.
  bool Draw(engine::Scene& scene, const View& view);
  // The next Draw draws the whole target (it lost its pixels, or was made anew).
  void Invalidate();
  // Drops every texture (the renderer lost them, or to free memory).
  void DropTextures();
  // Looks through the scene, hidden panels too, for the glyphs its texts and the pictures
  // and shapes its images will need and have not been drawn yet, and has them rasterised
  // ahead (glyphs on the glyph thread, or all by WarmUp while the loop would wait), so that
  // showing a panel does not stall on them. Shown nodes come first. `beforeFirstFrame`: the
  // scene has not been drawn yet, and its first frame will draw the shown glyphs itself.
  void PlanWarmUp(engine::Scene& scene, const View& view, bool beforeFirstFrame = false);
  // Rasterises planned glyphs, pictures and shapes, and takes in the glyphs the glyph thread
  // made, for about `seconds`; false once none are left.
  bool WarmUp(double seconds);
  bool WarmUpPending() const {
    return !warm_.empty() || !warmArt_.empty() || (worker_ && worker_->Pending());
  }
  // The input method's text being composed, drawn at the focused field's caret.
  void SetComposition(std::string utf8) { composition_ = std::move(utf8); }

 private:
  struct Tex {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    int minX = 0;       // glyphs: left bearing when negative
    bool used = false;  // drawn this frame (unused video frames are let go)
    std::uint64_t id = 0;  // new for every texture and every new content
  };
  // One drawing operation of the frame's list.
  struct Op {
    enum Kind : std::uint8_t { Fill, Copy, Geometry } kind = Fill;
    SDL_Color color{255, 255, 255, 255};  // fill colour, or the texture's colour and alpha mod
    SDL_Texture* texture = nullptr;       // used only while its list is the current one
    std::uint64_t textureId = 0;
    SDL_Rect clip{}, bounds{};            // bounds: the pixels it may touch, within the clip
    SDL_FRect area{};                     // Fill
    SDL_Rect src{}, dst{};                // Copy; src.w == 0 for the whole texture
    std::uint32_t first = 0, count = 0;   // Geometry: its vertices
  };
  struct Group {
    std::uintptr_t key;  // the node that drew it (its dropdown list with the low bit set)
    std::uint32_t first, count;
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
            const Tex* tex = nullptr, engine::Rect texRect = {});
  // A shape over `rect` with an image's fill amount applied.
  void FillShape(const engine::Affine& t, engine::Rect rect, const ui::Image* fillFrom, engine::Color c,
                 const Tex* tex, engine::Rect texRect);
  void BeginGroup(std::uintptr_t key);
  void EndGroup();
  void Emit(Op op);
  void EmitRect(SDL_FRect r, SDL_Color c);
  // What an image is drawn with at its size on screen: a picture rasterised at (w, h), a
  // shape of (w, h, radius, border) pixels, or a plain fill (neither).
  struct Art {
    std::string path;  // a picture's file; empty: a shape
    int w = 0, h = 0;
    float radius = 0, border = 0;
    engine::Rect box;  // where a picture goes, in the node's space
  };
  // The picture of an image whose sprite has a size; false for none.
  bool SpriteArt(const ui::Image& im, const engine::Rect& r, float ppu, Art& art);
  // The shape of a rounded or bordered image; false for a plain fill.
  bool ShapeArt(const ui::Image& im, const engine::Rect& r, float ppu, Art& art);
  // The texture of `art`, rasterised now when it is not yet.
  Tex* ArtTexture(const Art& art);
  void EmitCopy(const Tex& t, const SDL_Rect* src, SDL_Rect dst, SDL_Color mod);
  // A triangle list of vertices_ from `first` on.
  void EmitGeometry(const Tex* t, std::size_t first);
  static bool Same(const Op& a, const std::vector<SDL_Vertex>& av, const Op& b, const std::vector<SDL_Vertex>& bv);
  SDL_Rect Damage();
  void Execute(const SDL_Rect& damage);
  Tex* Sprite(const std::string& path, int w, int h);
  // The keys under which the caches file a picture and a shape.
  static std::tuple<std::string, int, int> SpriteKey(const std::string& path, int w, int h);
  bool SpriteSize(const std::string& path, int& w, int& h);
  Tex* Shape(int w, int h, float radius, float border);
  static std::tuple<int, int, int, int> ShapeKey(int w, int h, float radius, float border);
  Tex* Glyph(int face, int px, bool bold, char32_t cp);
  // A texture of a glyph's picture (none without one).
  Tex GlyphTexture(SDL_Surface* s, int minX);
  // Turns the glyph thread's finished pictures into textures.
  void TakeWarmGlyphs();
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
  std::vector<Op> ops_, lastOps_;
  std::vector<SDL_Vertex> vertices_, lastVertices_;
  std::vector<Group> groups_, lastGroups_;
  std::unordered_map<std::uintptr_t, std::size_t> lastIndex_;
  std::vector<bool> matched_;
  std::uint64_t lastTextureId_ = 0;
  std::vector<std::tuple<int, int, bool, char32_t>> warm_;  // glyphs to rasterise ahead
  std::vector<Art> warmArt_;                                 // and pictures and shapes
  std::unique_ptr<GlyphWorker> worker_;  // none: warm_ is rasterised on this thread
  bool valid_ = false;  // the target holds the last list's picture
};

}  // namespace sdl
