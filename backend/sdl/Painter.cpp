/*
 * Draws the scene tree through an SDL renderer in two stages: it records a list of operations,
 * then runs those that touch what changed. Draw walks the nodes, whose components become fills,
 * texture copies or triangles through the Emit calls; Damage compares the list with the previous
 * frame's, and Execute replays it inside the damaged rectangle. Textures for pictures, shapes,
 * glyphs and video are cached, and the operations borrow them, so caches are trimmed before
 * recording starts. PlanWarmUp and WarmUp fill the caches ahead of need, helped by a glyph thread
 * when there is one. Layout is in design units with y upwards; the View turns it into pixels.
 */
#include "backend/sdl/Painter.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <cstring>

#include "backend/sdl/InputText.h"

namespace sdl {
namespace {

using engine::Affine;
using engine::Color;
using engine::Node;
using engine::Rect;
using engine::Vec2;

// A cache that has grown past this many entries is emptied whole at the start of a frame. Glyphs
// are small and many, so they get eight times as much.
constexpr std::size_t kCacheLimit = 400;

// The alpha runs from 0 to 1 and is cut to a whole step: 0.12 becomes 30 of 255.
Color Hex(int rgb, float a = 1) {
  return Color::FromRGBA8((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, static_cast<int>(a * 255));
}

SDL_Color ToSdl(Color c) {
  // Adding 0.5 before the cast rounds to the nearest step, so 0.5 becomes 128. Clamping first
  // keeps the cast within a byte.
  auto b = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
  return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

// clamp would let a NaN through, so anything not finite counts as 0.
float Sanitize01(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f; }

void AddRect(std::vector<Vec2>& tris, Rect r) {
  // Two triangles, a-b-c and a-c-d, share the diagonal from a to c.
  Vec2 a{r.x, r.y}, b{r.x, r.y + r.h}, c{r.x + r.w, r.y + r.h}, d{r.x + r.w, r.y};
  tris.insert(tris.end(), {a, b, c, a, c, d});
}

// Clockwise from the top, the point where a ray from the rect's centre meets its edge.
Vec2 EdgePoint(Rect r, float angle) {
  // Sine for x and cosine for y make angle 0 point up and let the angle grow clockwise.
  float dx = std::sin(angle), dy = std::cos(angle);
  float hw = r.w / 2, hh = r.h / 2;
  // t is how far the ray travels to the nearer of the side it faces and the top or bottom. A ray
  // parallel to an edge gets a huge distance instead of a division by zero. In a 200 by 100 rect a
  // ray to the right has t = min(100, 1e9) = 100.
  float t = std::min(std::fabs(dx) > 1e-6f ? hw / std::fabs(dx) : 1e9f,
                     std::fabs(dy) > 1e-6f ? hh / std::fabs(dy) : 1e9f);
  return {r.x + hw + dx * t, r.y + hh + dy * t};
}

// Coverage of a rounded rectangle (or its border) as a white RGBA surface. Only the four
// corner squares need the distance field; the rest is fully covered (or, for a border, a
// band along the edges).
SDL_Surface* RasteriseShape(int w, int h, float radius, float border) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return nullptr;
  const float hw = w / 2.f, hh = h / 2.f;
  radius = std::clamp(radius, 0.f, std::min(hw, hh));
  auto coverage = [&](int x, int y) {
    // Measured from the pixel's centre, d is the signed distance to the outline, negative inside.
    // On a straight edge the outermost pixel has d = -0.5 and so is fully covered; only the curves
    // get partial coverage.
    float qx = std::fabs(x + 0.5f - hw) - (hw - radius), qy = std::fabs(y + 0.5f - hh) - (hh - radius);
    float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
    float d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
    float cover = std::clamp(0.5f - d, 0.f, 1.f);
    // For a border, coverage also ends at a depth of border. With a border of 3, the pixels at d =
    // -0.5, -1.5 and -2.5 stay full and the one at -3.5 gets nothing.
    if (border > 0) cover *= std::clamp(0.5f + d + border, 0.f, 1.f);
    return static_cast<Uint8>(cover * 255.f + 0.5f);
  };
  // Rows and columns farther from every edge than the corner and the border reach are
  // covered alike; those pixels are written without the field.
  const int corner = static_cast<int>(std::ceil(std::max(radius, border > 0 ? border : 0.f))) + 1;
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
    const bool edgeRow = y < corner || y >= h - corner;
    for (int x = 0; x < w; ++x) {
      // The last condition makes sure that there is a middle at all. In a shape too narrow for
      // one, each pixel goes through the field.
      if (!edgeRow && x == corner && w - corner > corner) {
        // The middle of the row: the coverage of its first pixel holds up to the last corner.
        const Uint8 a = coverage(x, y);
        for (; x < w - corner; ++x) {
          row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 255;
          row[4 * x + 3] = a;
        }
        // The inner loop stopped on the first pixel of the right-hand corner; stepping back lets
        // the outer ++x land on it again.
        --x;
        continue;
      }
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 255;
      row[4 * x + 3] = coverage(x, y);
    }
  }
  return s;
}

// The surface stays the caller's to free. A null surface gives a null texture, which the caches
// keep as a remembered failure.
SDL_Texture* ToTexture(SDL_Renderer* r, SDL_Surface* s) {
  if (!s) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}

template <class Map>
void Release(Map& m) {
  for (auto& [k, v] : m)
    if (v.texture) SDL_DestroyTexture(v.texture);
  m.clear();
}

}  // namespace

View View::Fit(int width, int height) {
  View v;
  v.width = width;
  v.height = height;
  // The smaller ratio makes the whole 1080 by 1920 canvas fit, and the offsets centre it. A 540 by
  // 1920 window gives a scale of 0.5 and an offsetY of (1920 - 960) / 2 = 480.
  v.scale = std::min(width / 1080.f, height / 1920.f);
  // A window without width or height still gets a positive scale.
  if (v.scale <= 0) v.scale = 1e-3f;
  v.offsetX = (width - 1080.f * v.scale) / 2;
  v.offsetY = (height - 1920.f * v.scale) / 2;
  return v;
}

Painter::Painter(SDL_Renderer* renderer, FontSet& fonts) : renderer_(renderer), fonts_(fonts) {
  try {
    worker_ = std::make_unique<GlyphWorker>(fonts_.Files());
  } catch (const std::exception&) {
    worker_.reset();  // glyphs are then warmed while the loop waits
  }
}

Painter::~Painter() { DropTextures(); }

void Painter::DropTextures() {
  // The recorded operations refer to textures that are about to go, so the next frame has to be
  // drawn whole.
  Invalidate();
  Release(sprites_);
  Release(shapes_);
  Release(glyphs_);
  Release(videos_);
}

// The determinant is the factor by which the transform scales areas, and its root is the mean
// length scale, whatever the rotation. Doubling both axes gives a determinant of 4 and a factor of
// 2.
float Painter::PixelsPerUnit(const Affine& t) const {
  return std::sqrt(std::fabs(t.a * t.d - t.b * t.c)) * view_.scale;
}

bool Painter::Draw(engine::Scene& scene, const View& view) {
  // At another window size the old picture cannot be kept, so the comparison with the last frame
  // is skipped.
  if (view.width != view_.width || view.height != view_.height) Invalidate();
  view_ = view;
  TakeWarmGlyphs();
  resources_ = scene.engine ? &scene.engine->Res() : nullptr;
  time_ = scene.engine ? scene.engine->Time() : 0.0;
  // The caches are emptied here, before this frame records anything. Operations hold bare texture
  // pointers, so emptying a cache between recording and Execute would leave them dangling.
  if (sprites_.size() > kCacheLimit) Release(sprites_);
  if (shapes_.size() > kCacheLimit) Release(shapes_);
  if (glyphs_.size() > 8 * kCacheLimit) Release(glyphs_);
  // DrawVideo sets the flag again for each view it draws; those left unset lose their texture at
  // the end.
  for (auto& [k, v] : videos_) v.used = false;

  // After the swap the last... lists hold the previous frame, and the cleared ones reuse older
  // storage instead of allocating anew.
  std::swap(ops_, lastOps_);
  std::swap(vertices_, lastVertices_);
  std::swap(groups_, lastGroups_);
  ops_.clear();
  vertices_.clear();
  groups_.clear();
  // The window itself is the bottom of the clip stack, so Emit can always read the top entry.
  clips_.assign(1, SDL_Rect{0, 0, view.width, view.height});
  BeginGroup(0);
  EmitRect({0, 0, static_cast<float>(view.width), static_cast<float>(view.height)},
           {0x2A, 0x31, 0x45, 255});  // around the phone-shaped canvas
  EmitRect({view.offsetX, view.offsetY, 1080.f * view.scale, 1920.f * view.scale}, {0xF4, 0xF7, 0xFD, 255});
  // The canvas has its origin in the middle, so it runs from -540 to 540 and from -960 to 960.
  PushClip({-540, -960, 1080, 1920});
  openDropdowns_.clear();
  DrawNode(scene.Root(), Tint{});
  for (auto* d : openDropdowns_) {
    // Nodes use their plain address as key. The set lowest bit makes this key odd, so it does not
    // clash with the address of an aligned node.
    BeginGroup(reinterpret_cast<std::uintptr_t>(d) | 1);  // drawn over everything
    DrawDropdownList(*d);
  }
  PopClip();
  EndGroup();

  SDL_Rect damage = Damage();
  // Without damage the renderer is not touched, and the false result tells the caller that the
  // picture is the same as before.
  bool changed = damage.w > 0 && damage.h > 0;
  if (changed) Execute(damage);
  valid_ = true;

  // Views are keyed by address, so one that was not drawn must not leave an entry behind for a
  // later view at the same address.
  for (auto it = videos_.begin(); it != videos_.end();) {
    if (!it->second.used) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      it = videos_.erase(it);
    } else {
      ++it;
    }
  }
  return changed;
}

// --- the frame's draw list ------------------------------------------------------------------
//
// Drawing builds a list of operations, grouped by the node that made them. Only the part of
// the frame where this list differs from the last one is drawn again; the rest of the frame
// stays as it was. With a software renderer that is most of the cost of a frame: a playing
// video or a blinking caret redraws its own rectangle, not the screen.

namespace {

// Rects that do not overlap give zero width and height, which Emit drops and Grow ignores.
SDL_Rect Intersect(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect out;
  if (!SDL_IntersectRect(&a, &b, &out)) return {a.x, a.y, 0, 0};
  return out;
}

void Grow(SDL_Rect& into, const SDL_Rect& r) {
  if (r.w <= 0 || r.h <= 0) return;
  // An empty rect is replaced rather than joined; otherwise the starting value at 0, 0 would
  // stretch the damage to the window's corner.
  if (into.w <= 0 || into.h <= 0) {
    into = r;
    return;
  }
  SDL_Rect u;
  SDL_UnionRect(&into, &r, &u);
  into = u;
}

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Rounds outwards and adds a pixel on each side, so that whatever way the renderer rounds an edge
// stays inside the bounds. From 10.2 to 20.5 this gives 9 to 22, a width of 13.
SDL_Rect Outer(float x0, float y0, float x1, float y1) {
  int l = static_cast<int>(std::floor(x0)) - 1, t = static_cast<int>(std::floor(y0)) - 1;
  return {l, t, static_cast<int>(std::ceil(x1)) + 1 - l, static_cast<int>(std::ceil(y1)) + 1 - t};
}

}  // namespace

// Makes the next Damage return the whole window. Call it when the last picture can no longer be
// relied on.
void Painter::Invalidate() { valid_ = false; }

// Groups do not nest: starting one ends the one before. This works because a node emits its own
// operations before its children start theirs.
void Painter::BeginGroup(std::uintptr_t key) {
  EndGroup();
  groups_.push_back({key, static_cast<std::uint32_t>(ops_.size()), 0});
}

void Painter::EndGroup() {
  // The count is worked out from the group's start each time, so ending the same group twice does
  // no harm.
  if (!groups_.empty())
    groups_.back().count = static_cast<std::uint32_t>(ops_.size()) - groups_.back().first;
}

// The clip is stored with the operation, because the stack has long been unwound when Execute
// runs. Whatever falls wholly outside the clip is dropped and so can never count as a change.
void Painter::Emit(Op op) {
  op.clip = clips_.back();
  op.bounds = Intersect(op.bounds, op.clip);
  if (op.bounds.w <= 0 || op.bounds.h <= 0) return;
  ops_.push_back(op);
}

void Painter::EmitRect(SDL_FRect r, SDL_Color c) {
  if (c.a == 0 || r.w <= 0 || r.h <= 0) return;
  Op op;
  op.kind = Op::Fill;
  op.color = c;
  op.area = r;
  op.bounds = Outer(r.x, r.y, r.x + r.w, r.y + r.h);
  Emit(op);
}

void Painter::EmitCopy(const Tex& t, const SDL_Rect* src, SDL_Rect dst, SDL_Color mod) {
  if (!t.texture || mod.a == 0 || dst.w <= 0 || dst.h <= 0) return;
  Op op;
  op.kind = Op::Copy;
  op.texture = t.texture;
  op.textureId = t.id;
  op.color = mod;
  // A zero width stands for the whole texture; Execute turns it back into a null source.
  op.src = src ? *src : SDL_Rect{0, 0, 0, 0};
  op.dst = dst;
  op.bounds = dst;
  Emit(op);
}

// The vertices from first to the end of the list become one operation. Each way out that records
// nothing also takes those vertices back, so the list holds only what kept operations use.
void Painter::EmitGeometry(const Tex* t, std::size_t first) {
  const std::size_t count = vertices_.size() - first;
  if (count == 0) return;
  Op op;
  op.kind = Op::Geometry;
  if (t) {
    op.texture = t->texture;
    op.textureId = t->id;
    if (!op.texture) {
      vertices_.resize(first);
      return;
    }
  }
  op.first = static_cast<std::uint32_t>(first);
  op.count = static_cast<std::uint32_t>(count);
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (std::size_t i = first; i < vertices_.size(); ++i) {
    const SDL_FPoint& p = vertices_[i].position;
    // A single point that is not finite discards the operation, since Outer could not turn it into
    // whole pixels.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      vertices_.resize(first);
      return;
    }
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  op.bounds = Outer(x0, y0, x1, y1);
  std::size_t before = ops_.size();
  Emit(op);
  // Emit does not report that it clipped an operation away; an unchanged count shows it.
  if (ops_.size() == before) vertices_.resize(first);
}

// Textures are compared by id and not by pointer: an address may be reused after a texture is
// destroyed, and a video keeps its texture while the picture in it changes. Bounds need no check,
// as they follow from the clip and the geometry.
bool Painter::Same(const Op& a, const std::vector<SDL_Vertex>& av, const Op& b,
                   const std::vector<SDL_Vertex>& bv) {
  if (a.kind != b.kind || a.textureId != b.textureId || !SameRect(a.clip, b.clip)) return false;
  if (a.color.r != b.color.r || a.color.g != b.color.g || a.color.b != b.color.b || a.color.a != b.color.a)
    return false;
  switch (a.kind) {
    case Op::Fill:
      return a.area.x == b.area.x && a.area.y == b.area.y && a.area.w == b.area.w && a.area.h == b.area.h;
    case Op::Copy: return SameRect(a.src, b.src) && SameRect(a.dst, b.dst);
    case Op::Geometry:
      // An SDL_Vertex is floats and colour bytes without padding, so its memory can be compared
      // directly.
      return a.count == b.count &&
             std::memcmp(&av[a.first], &bv[b.first], a.count * sizeof(SDL_Vertex)) == 0;
  }
  return false;
}

// Where this frame's list differs from the last one: what a changed, new or gone operation
// covered or covers. Nodes that drew in another order than before redraw everything.
SDL_Rect Painter::Damage() {
  const SDL_Rect all{0, 0, view_.width, view_.height};
  if (!valid_) return all;
  lastIndex_.clear();
  // Maps each group of the last frame to its place in drawing order, which the order check below
  // needs.
  for (std::size_t i = 0; i < lastGroups_.size(); ++i) lastIndex_.emplace(lastGroups_[i].key, i);
  SDL_Rect damage{0, 0, 0, 0};
  std::vector<bool>& matched = matched_;
  matched.assign(lastGroups_.size(), false);
  std::size_t previous = 0;
  bool ordered = true;
  for (const Group& g : groups_) {
    auto it = lastIndex_.find(g.key);
    // A new node, or a key met for the second time in this frame, has no counterpart, so
    // everything it draws counts as changed.
    if (it == lastIndex_.end() || matched[it->second]) {
      for (std::uint32_t i = 0; i < g.count; ++i) Grow(damage, ops_[g.first + i].bounds);
      continue;
    }
    // Nodes found in both frames must keep their relative order, as a swap can change which one
    // lies on top. After A, B, C, the order A, C, B gives the places 0, 2, 1, and the step back
    // forces a full redraw. Nodes that come or go do not upset this.
    if (it->second < previous) ordered = false;
    previous = it->second;
    matched[it->second] = true;
    const Group& old = lastGroups_[it->second];
    // Operations are paired by position. With 3 before and 5 now, three pairs are compared and the
    // two extra ones count as new.
    const std::uint32_t common = std::min(g.count, old.count);
    for (std::uint32_t i = 0; i < common; ++i) {
      const Op& a = ops_[g.first + i];
      const Op& b = lastOps_[old.first + i];
      if (!Same(a, vertices_, b, lastVertices_)) {
        // Both places are needed: the new one has to show the operation, and the old one has to
        // show again what was beneath it.
        Grow(damage, a.bounds);
        Grow(damage, b.bounds);
      }
    }
    for (std::uint32_t i = common; i < g.count; ++i) Grow(damage, ops_[g.first + i].bounds);
    for (std::uint32_t i = common; i < old.count; ++i) Grow(damage, lastOps_[old.first + i].bounds);
  }
  if (!ordered) return all;
  // Groups that nothing matched belong to nodes that went away or were hidden; what they covered
  // is painted over.
  for (std::size_t k = 0; k < lastGroups_.size(); ++k)
    if (!matched[k])
      for (std::uint32_t i = 0; i < lastGroups_[k].count; ++i) Grow(damage, lastOps_[lastGroups_[k].first + i].bounds);
  return Intersect(damage, all);
}

void Painter::Execute(const SDL_Rect& damage) {
  // An opaque fill is written as it is, which the software renderer does several times
  // faster than blending it to the same pixels.
  SDL_BlendMode fillBlend = SDL_BLENDMODE_BLEND;
  SDL_SetRenderDrawBlendMode(renderer_, fillBlend);
  // What lies under an opaque fill that covers the whole damaged part is never seen.
  std::size_t from = 0;
  // Searching from the top finds the last such fill, which lets the most operations be skipped. If
  // there is none, drawing starts at the first operation.
  for (std::size_t i = ops_.size(); i-- > 0;) {
    const Op& op = ops_[i];
    if (op.kind != Op::Fill || op.color.a != 255) continue;
    // Here the rounding goes inwards, because a pixel covered only in part still shows what is
    // beneath. A fill from 10.2 to 20.8 counts as 11 to 20.
    SDL_Rect inner{static_cast<int>(std::ceil(op.area.x)), static_cast<int>(std::ceil(op.area.y)), 0, 0};
    inner.w = static_cast<int>(std::floor(op.area.x + op.area.w)) - inner.x;
    inner.h = static_cast<int>(std::floor(op.area.y + op.area.h)) - inner.y;
    SDL_Rect covered = Intersect(inner, op.clip), both;
    if (SDL_IntersectRect(&covered, &damage, &both) && SameRect(both, damage)) {
      from = i;
      break;
    }
  }
  // No intersection has a negative width, so the first operation drawn always sets the clip.
  SDL_Rect clip{0, 0, -1, -1};
  for (std::size_t k = from; k < ops_.size(); ++k) {
    const Op& op = ops_[k];
    SDL_Rect area;
    if (!SDL_IntersectRect(&op.bounds, &damage, &area)) continue;
    // Drawing is confined to the damage even for operations that reach beyond it. Translucent
    // pixels outside would otherwise be blended a second time over the kept picture.
    SDL_Rect c = Intersect(op.clip, damage);
    if (!SameRect(c, clip)) {
      clip = c;
      SDL_RenderSetClipRect(renderer_, &clip);
    }
    switch (op.kind) {
      case Op::Fill:
        // fillBlend mirrors the renderer's blend mode, so the mode is set only when it changes.
        if (const SDL_BlendMode b = op.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND; b != fillBlend)
          SDL_SetRenderDrawBlendMode(renderer_, fillBlend = b);
        SDL_SetRenderDrawColor(renderer_, op.color.r, op.color.g, op.color.b, op.color.a);
        SDL_RenderFillRectF(renderer_, &op.area);
        break;
      case Op::Copy:
        // The tint is a state of the texture, and one glyph texture serves text in many colours,
        // so it is set before each copy.
        SDL_SetTextureColorMod(op.texture, op.color.r, op.color.g, op.color.b);
        SDL_SetTextureAlphaMod(op.texture, op.color.a);
        SDL_RenderCopy(renderer_, op.texture, op.src.w > 0 ? &op.src : nullptr, &op.dst);
        break;
      case Op::Geometry:
        if (op.texture) {
          // The vertices already carry the colour; a tint left over from an earlier copy would be
          // applied on top of it.
          SDL_SetTextureColorMod(op.texture, 255, 255, 255);
          SDL_SetTextureAlphaMod(op.texture, 255);
        }
        SDL_RenderGeometry(renderer_, op.texture, &vertices_[op.first], static_cast<int>(op.count), nullptr, 0);
        break;
    }
  }
  // The clip would otherwise stay in force for whatever is drawn with this renderer next.
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void Painter::PushClip(const Rect& r) {
  // With y upwards, the rect's upper edge r.y + r.h gives the smaller pixel row. The rounding
  // outwards keeps pixels that the rect covers only in part.
  SDL_FPoint a = view_.ToPixels({r.x, r.y + r.h}), b = view_.ToPixels({r.x + r.w, r.y});
  SDL_Rect px{static_cast<int>(std::floor(a.x)), static_cast<int>(std::floor(a.y)), 0, 0};
  px.w = static_cast<int>(std::ceil(b.x)) - px.x;
  px.h = static_cast<int>(std::ceil(b.y)) - px.y;
  if (!clips_.empty()) {
    SDL_Rect out;
    // An empty overlap is pushed all the same, so that each PopClip finds its partner. Emit then
    // drops everything inside it.
    if (!SDL_IntersectRect(&clips_.back(), &px, &out)) out = {px.x, px.y, 0, 0};
    px = out;
  }
  clips_.push_back(px);
}

void Painter::PopClip() { clips_.pop_back(); }

void Painter::DrawNode(Node& node, Tint tint) {
  // A hidden or destroyed node takes its whole subtree with it. Its group is missing from the
  // list, so Damage repaints where it was.
  if (!node.ActiveSelf() || node.IsDestroyed()) return;
  BeginGroup(reinterpret_cast<std::uintptr_t>(&node));
  if (auto* b = node.Get<ui::Button>()) {
    if (!b->interactable) {
      // The tint is a copy handed down to the children, so dimming reaches the subtree but not the
      // siblings. A disabled toggle inside a dimmed button ends at 0.5 * 0.5 = 0.25.
      if (b->dimWhenInert) tint.a *= 0.5f;
    } else if (b->pressed) tint.r *= 0.82f, tint.g *= 0.82f, tint.b *= 0.82f;
  }
  auto* toggle = node.Get<ui::Toggle>();
  if (toggle && !toggle->interactable) tint.a *= 0.5f;
  if (auto* s = node.Get<ui::Slider>(); s && !s->interactable) tint.a *= 0.5f;

  if (auto* im = node.Get<ui::Image>()) DrawImage(node, *im, tint);
  if (auto* v = node.Get<ui::VideoView>()) DrawVideo(node, *v);
  if (auto* s = node.Get<ui::Slider>()) DrawSlider(node, *s, tint);
  if (auto* f = node.Get<ui::InputField>()) DrawInput(node, *f, tint);
  if (auto* d = node.Get<ui::Dropdown>()) {
    DrawDropdown(node, *d, tint);
    // The open list is put off until the tree is done; drawn here, it would be covered by nodes
    // that come later.
    if (d->expanded) openDropdowns_.push_back(d);
  }
  if (auto* l = node.Get<ui::Label>()) DrawLabel(node, *l, tint);

  bool clip = node.Get<ui::ScrollView>() != nullptr;
  // The clip starts after the node's own picture and applies to its children alone.
  if (clip) PushClip(node.WorldRect());
  for (auto& c : node.Children()) {
    if (toggle && !toggle->IsOn() && c->name == "Checkmark") continue;
    DrawNode(*c, tint);
  }
  if (clip) PopClip();
}

void Painter::Fill(const Affine& t, const std::vector<Vec2>& tris, Color color, const Tex* tex,
                   Rect texRect) {
  if (tris.empty() || color.a <= 0) return;
  std::size_t first = vertices_.size();
  SDL_Color c = ToSdl(color);
  for (auto& p : tris) {
    SDL_Vertex vx;
    vx.position = view_.ToPixels(t.Apply(p));
    vx.color = c;
    vx.tex_coord = {0, 0};
    // Texture coordinates follow from the position within texRect, with v flipped because textures
    // count rows downwards: a point on the upper edge gets v = 0.
    if (tex && texRect.w > 0 && texRect.h > 0)
      vx.tex_coord = {(p.x - texRect.x) / texRect.w, 1.f - (p.y - texRect.y) / texRect.h};
    vertices_.push_back(vx);
  }
  EmitGeometry(tex, first);
}

void Painter::FillShape(const Affine& t, Rect r, const ui::Image* im, Color c, const Tex* tex,
                        Rect texRect) {
  std::vector<Vec2> tris;
  // Without an image, or with one that is not partly filled, the whole shape is drawn. A broken
  // fill amount counts as 0 and draws nothing.
  float f = im && im->filled ? Sanitize01(im->fillAmount) : 1.f;
  if (f <= 0 || c.a <= 0) return;
  // Upright means neither turned nor mirrored. Only then does the box stay a pixel rectangle that
  // a plain copy can draw.
  bool upright = std::fabs(t.b) < 1e-5f && std::fabs(t.c) < 1e-5f && t.a > 0 && t.d > 0;
  if (upright && (f >= 1 || im->fillMethod != ui::FillMethod::Radial360)) {
    // Axis-aligned: copy whole pixels, which keeps thin borders even on every side.
    Rect part = r;
    // A partial fill keeps the left part or, with y upwards, the lower part.
    if (f < 1 && im->fillMethod == ui::FillMethod::Horizontal) part.w *= f;
    if (f < 1 && im->fillMethod == ui::FillMethod::Vertical) part.h *= f;
    SDL_FPoint p0 = view_.ToPixels(t.Apply({part.x, part.y + part.h}));
    SDL_FPoint p1 = view_.ToPixels(t.Apply({part.x + part.w, part.y}));
    // The edges are rounded rather than the size, so boxes that share an edge meet without a gap.
    // From 10.4 to 15.7 gives 10 to 16, a width of 6.
    SDL_Rect dst{static_cast<int>(std::lround(p0.x)), static_cast<int>(std::lround(p0.y)), 0, 0};
    dst.w = static_cast<int>(std::lround(p1.x)) - dst.x;
    dst.h = static_cast<int>(std::lround(p1.y)) - dst.y;
    if (dst.w <= 0 || dst.h <= 0) return;
    SDL_Color sc = ToSdl(c);
    if (!tex) {
      EmitRect({static_cast<float>(dst.x), static_cast<float>(dst.y), static_cast<float>(dst.w),
                static_cast<float>(dst.h)},
               sc);
      return;
    }
    int tw = tex->w, th = tex->h;
    if (texRect.w <= 0 || texRect.h <= 0 || tw <= 0 || th <= 0) return;
    // The source is cut in the same proportion as the box, so a partial fill crops the picture
    // instead of squeezing it. A quarter filled from the left takes 100 columns of a texture 400
    // wide.
    float u0 = (part.x - texRect.x) / texRect.w, u1 = (part.x + part.w - texRect.x) / texRect.w;
    float v0 = 1.f - (part.y + part.h - texRect.y) / texRect.h, v1 = 1.f - (part.y - texRect.y) / texRect.h;
    SDL_Rect src{static_cast<int>(std::lround(u0 * tw)), static_cast<int>(std::lround(v0 * th)), 0, 0};
    // At least one pixel must remain, as a source width of 0 would be read as the whole texture.
    src.w = std::max(1, static_cast<int>(std::lround(u1 * tw)) - src.x);
    src.h = std::max(1, static_cast<int>(std::lround(v1 * th)) - src.y);
    EmitCopy(*tex, &src, dst, sc);
    return;
  }
  if (f >= 1) {
    AddRect(tris, r);
  } else if (im->fillMethod == ui::FillMethod::Horizontal) {
    AddRect(tris, {r.x, r.y, r.w * f, r.h});
  } else if (im->fillMethod == ui::FillMethod::Vertical) {
    AddRect(tris, {r.x, r.y, r.w, r.h * f});
  } else {
    Vec2 centre{r.x + r.w / 2, r.y + r.h / 2};
    // The fan gets more triangles the more is filled: 48 for a half, 96 for all of it, and never
    // fewer than 4.
    const int steps = std::max(4, static_cast<int>(96 * f));
    // The fill amount becomes an angle from the top: 0.25 ends a quarter turn clockwise, at the
    // right-hand side.
    const float end = f * 2 * static_cast<float>(M_PI);
    Vec2 prev = EdgePoint(r, 0);
    for (int i = 1; i <= steps; ++i) {
      Vec2 next = EdgePoint(r, end * i / steps);
      tris.insert(tris.end(), {centre, prev, next});
      prev = next;
    }
  }
  Fill(t, tris, c, tex, texRect);
}

namespace {

bool IsSvg(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0; }

// The natural size an SVG file states in its <svg> tag (width and height in pixels, or the
// view box), so that it need not be drawn to be measured; false when it states none.
bool SvgSize(const std::string& path, int& w, int& h) {
  std::ifstream in(path, std::ios::binary);
  // Only the first 4096 bytes are read, as the tag stands near the start. A file whose tag comes
  // later counts as stating no size.
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  auto tag = head.find("<svg");
  if (tag == std::string::npos) return false;
  auto end = head.find('>', tag);
  std::string svg = head.substr(tag, end == std::string::npos ? std::string::npos : end - tag);
  auto number = [&](const char* name, double& v) {
    // The leading space keeps width from matching inside a name such as stroke-width. The 3 added
    // below covers that space, the equals sign and the quote.
    auto at = svg.find(std::string(" ") + name + "=\"");
    if (at == std::string::npos) return false;
    const char* p = svg.c_str() + at + std::strlen(name) + 3;
    char* stop = nullptr;
    v = std::strtod(p, &stop);
    // The number has to fill the whole value, with or without px: 24 and 24px pass, while 100% and
    // 2em do not and leave the answer to the view box.
    return stop != p && (*stop == '"' || std::strncmp(stop, "px\"", 3) == 0);
  };
  double width = 0, height = 0;
  if (number("width", width) && number("height", height) && width > 0 && height > 0) {
    w = static_cast<int>(std::lround(width));
    h = static_cast<int>(std::lround(height));
    return w > 0 && h > 0;
  }
  // A view box of 0 0 24 24 gives 24 by 24; its first two numbers are only read past. The 10 below
  // is the length of the searched text.
  auto box = svg.find(" viewBox=\"");
  double x = 0, y = 0;
  if (box == std::string::npos ||
      std::sscanf(svg.c_str() + box + 10, "%lf %lf %lf %lf", &x, &y, &width, &height) != 4 || width <= 0 || height <= 0)
    return false;
  w = static_cast<int>(std::lround(width));
  h = static_cast<int>(std::lround(height));
  return w > 0 && h > 0;
}

}  // namespace

bool Painter::SpriteSize(const std::string& path, int& w, int& h) {
  auto it = spriteSizes_.find(path);
  // Failures are remembered too, as 0 by 0, so an unreadable file is opened once and not in every
  // frame.
  if (it == spriteSizes_.end()) {
    std::pair<int, int> size{0, 0};
    if (!IsSvg(path) || !SvgSize(path, size.first, size.second)) {
      // SvgSize may have written a size before it gave up, for example one that rounded to 0.
      size = {0, 0};
      SDL_Surface* s = IMG_Load(path.c_str());
      if (s) size = {s->w, s->h};
      SDL_FreeSurface(s);
    }
    it = spriteSizes_.emplace(path, size).first;
  }
  w = it->second.first;
  h = it->second.second;
  return w > 0 && h > 0;
}

std::tuple<std::string, int, int> Painter::SpriteKey(const std::string& path, int w, int h) {
  // With the size left out of the key, one texture serves a bitmap at each size it is drawn in. An
  // SVG gets a texture for each size, at most 4096 on a side.
  if (!IsSvg(path)) return {path, 0, 0};  // bitmaps are loaded once and scaled by the renderer
  return {path, std::clamp(w, 0, 4096), std::clamp(h, 0, 4096)};
}

Painter::Tex* Painter::Sprite(const std::string& path, int w, int h) {
  const bool svg = IsSvg(path);
  auto key = SpriteKey(path, w, h);
  w = std::get<1>(key);
  h = std::get<2>(key);
  auto it = sprites_.find(key);
  // An entry without a texture marks a picture that failed to load and is not tried again until
  // the cache is emptied.
  if (it != sprites_.end()) return it->second.texture ? &it->second : nullptr;
  SDL_Surface* s = nullptr;
  if (svg) {
    if (SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb")) {
      s = IMG_LoadSizedSVG_RW(rw, w, h);
      // The loader leaves the stream open, so it is closed here.
      SDL_RWclose(rw);
    }
  } else {
    s = IMG_Load(path.c_str());
  }
  Tex tex;
  if (s) {
    tex.texture = ToTexture(renderer_, s);
    tex.w = s->w;
    tex.h = s->h;
    // Ids only ever count up, so a picture loaded again after the cache was emptied counts as
    // changed.
    tex.id = ++lastTextureId_;
    SDL_FreeSurface(s);
  }
  auto& slot = sprites_[key] = tex;
  return slot.texture ? &slot : nullptr;
}

std::tuple<int, int, int, int> Painter::ShapeKey(int w, int h, float radius, float border) {
  // Radius and border are keyed in quarter pixels, so tiny differences share a texture: 6.0 and
  // 6.1 both give 24.
  return {std::clamp(w, 1, 4096), std::clamp(h, 1, 4096), static_cast<int>(std::lround(radius * 4)),
          static_cast<int>(std::lround(border * 4))};
}

Painter::Tex* Painter::Shape(int w, int h, float radius, float border) {
  // The size is clamped as in ShapeKey, so that the texture made matches its key.
  w = std::clamp(w, 1, 4096);
  h = std::clamp(h, 1, 4096);
  auto key = ShapeKey(w, h, radius, border);
  auto it = shapes_.find(key);
  if (it != shapes_.end()) return it->second.texture ? &it->second : nullptr;
  SDL_Surface* s = RasteriseShape(w, h, radius, border);
  // w and h describe the clamped texture, from which FillShape works out its source rect.
  Tex tex{ToTexture(renderer_, s), w, h};
  tex.id = ++lastTextureId_;
  SDL_FreeSurface(s);
  auto& slot = shapes_[key] = tex;
  return slot.texture ? &slot : nullptr;
}

Painter::Tex* Painter::Glyph(int face, int px, bool bold, char32_t cp) {
  auto key = std::make_tuple(face, px, bold, cp);
  auto it = glyphs_.find(key);
  // The thread is asked only on a miss and while it still owes glyphs, so the usual lookup stays
  // cheap.
  if (it == glyphs_.end() && worker_ && worker_->Pending()) {
    // The glyph thread may have made it meanwhile (it works from the other end of a new
    // scene's first frame).
    TakeWarmGlyphs();
    it = glyphs_.find(key);
  }
  if (it != glyphs_.end()) return it->second.texture ? &it->second : nullptr;
  Tex tex;
  if (TTF_Font* font = fonts_.At(face, px, bold)) {
    int minX = 0;
    SDL_Surface* s = RasteriseGlyph(font, cp, &minX);
    tex = GlyphTexture(s, minX);
    SDL_FreeSurface(s);
  }
  // A glyph that cannot be drawn is stored without a texture, and DrawText passes over it from
  // then on.
  auto& slot = glyphs_[key] = tex;
  return slot.texture ? &slot : nullptr;
}

// The surface remains the caller's. minX is kept because DrawText shifts the glyph by it from the
// start of its advance.
Painter::Tex Painter::GlyphTexture(SDL_Surface* s, int minX) {
  Tex tex;
  if (!s) return tex;
  tex.texture = ToTexture(renderer_, s);
  tex.w = s->w;
  tex.h = s->h;
  tex.id = ++lastTextureId_;
  tex.minX = minX;
  return tex;
}

void Painter::PlanWarmUp(engine::Scene& scene, const View& view, bool beforeFirstFrame) {
  warm_.clear();
  warmArt_.clear();
  std::vector<std::tuple<int, int, bool, char32_t>> hidden;  // glyphs of hidden nodes
  std::set<std::tuple<int, int, bool, char32_t>> planned;
  std::set<std::tuple<std::string, int, int>> plannedSprites;
  std::set<std::tuple<int, int, int, int>> plannedShapes;
  resources_ = scene.engine ? &scene.engine->Res() : nullptr;
  // Not more than the caches keep: the next frame would let them all go.
  auto planArt = [&](engine::Node& n, const ui::Image& im) {
    const Rect r = n.LocalRect();
    if (r.w <= 0 || r.h <= 0) return;
    const float ppu = PixelsPerUnit(n.WorldTransform());
    Art art;
    // DrawImage uses the same two calls in the same order, so the art planned here has the keys
    // that drawing will look up.
    if (SpriteArt(im, r, ppu, art)) {
      auto key = SpriteKey(art.path, art.w, art.h);
      // What is cached and what is planned count together, and inserting into the set drops
      // repeats, so ten nodes with one icon plan it once.
      if (sprites_.size() + plannedSprites.size() < kCacheLimit && !sprites_.count(key) &&
          plannedSprites.insert(key).second)
        warmArt_.push_back(std::move(art));
    } else if (ShapeArt(im, r, ppu, art)) {
      auto key = ShapeKey(art.w, art.h, art.radius, art.border);
      if (shapes_.size() + plannedShapes.size() < kCacheLimit && !shapes_.count(key) &&
          plannedShapes.insert(key).second)
        warmArt_.push_back(std::move(art));
    }
  };
  // PixelsPerUnit reads view_, so the coming view is put in its place while planning. The old one
  // has to return afterwards, because Draw compares it to notice a new window size.
  const View drawn = view_;
  view_ = view;
  auto plan = [&](engine::Node& n, const std::string& text, float fontSize, bool bold) {
    // This is the size DrawText will ask for, and it has the same lower limit of 2 pixels. A
    // different rounding here would warm glyphs that are never used.
    const int px = static_cast<int>(std::lround(fontSize * PixelsPerUnit(n.WorldTransform())));
    if (px < 2 || text.empty()) return;
    auto& list = n.ActiveInHierarchy() ? warm_ : hidden;
    for (char32_t cp : ui::ToU32(text)) {
      // DrawText skips the same characters, so they need no texture.
      if (cp <= U' ' || cp == 0x3000 || cp == 0x200B) continue;
      auto key = std::make_tuple(fonts_.FaceFor(cp), px, bold, cp);
      // The key goes to the list of shown or of hidden glyphs, whichever node asks first; the
      // other list then leaves it out.
      if (!glyphs_.count(key) && planned.insert(key).second) list.push_back(key);
    }
  };
  scene.Root().Walk([&](engine::Node& n) {
    if (auto* im = n.Get<ui::Image>()) planArt(n, *im);
    if (auto* l = n.Get<ui::Label>()) plan(n, l->text(), l->Style().fontSize, l->Style().bold);
    if (auto* f = n.Get<ui::InputField>()) plan(n, f->placeholder, f->style.fontSize, f->style.bold);
    if (auto* d = n.Get<ui::Dropdown>())
      for (const auto& o : d->options) plan(n, o, d->fontSize, false);
  });
  view_ = drawn;
  std::reverse(warmArt_.begin(), warmArt_.end());  // taken from the back, in scene order
  if (worker_) {
    // Ahead of a scene's first frame, which draws the shown glyphs in scene order, the glyph
    // thread starts from the last of them, so that the two meet halfway; then the hidden.
    if (beforeFirstFrame) std::reverse(warm_.begin(), warm_.end());
    warm_.insert(warm_.end(), hidden.begin(), hidden.end());
    worker_->Ask(std::move(warm_));
    // A vector that has been moved from has no promised contents. With the thread at work this
    // list must stay empty, or WarmUp would make the glyphs again.
    warm_.clear();
    return;
  }
  warm_.insert(warm_.end(), hidden.begin(), hidden.end());
  std::reverse(warm_.begin(), warm_.end());  // taken from the back, in scene order
}

void Painter::TakeWarmGlyphs() {
  if (!worker_) return;
  for (GlyphWorker::Glyph& g : worker_->Take()) {
    if (!g.surface) continue;  // drawn, or found undrawable, when first needed
    // The glyph may have been drawn here while the thread was making it. The cached one stays,
    // since recorded operations may use its texture, and the surface is freed either way.
    if (!glyphs_.count(g.key)) glyphs_[g.key] = GlyphTexture(g.surface, g.minX);
    SDL_FreeSurface(g.surface);
  }
}

// Works until the time is up, glyphs before pictures. The clock is looked at before each item, so
// one slow item can overrun the limit.
bool Painter::WarmUp(double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  TakeWarmGlyphs();
  // This list has entries only when there is no glyph thread; otherwise PlanWarmUp handed them
  // over.
  while (!warm_.empty() && std::chrono::steady_clock::now() < until) {
    auto [face, px, bold, cp] = warm_.back();
    warm_.pop_back();
    Glyph(face, px, bold, cp);
  }
  // Pictures and shapes are made into textures here, on the renderer's thread.
  while (!warmArt_.empty() && std::chrono::steady_clock::now() < until) {
    ArtTexture(warmArt_.back());
    warmArt_.pop_back();
  }
  if (worker_ && worker_->Pending()) {
    // The glyph thread is at work: look again in a moment rather than spin.
    std::this_thread::sleep_until(std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
    TakeWarmGlyphs();
  }
  return WarmUpPending();
}

bool Painter::SpriteArt(const ui::Image& im, const Rect& r, float ppu, Art& art) {
  std::string path = resources_ && !im.sprite.empty() ? resources_->SpritePath(im.sprite) : "";
  int nw = 0, nh = 0;
  // False means that there is no usable picture, and the callers go on to ShapeArt.
  if (path.empty() || !SpriteSize(path, nw, nh)) return false;
  Rect box = r;
  if (im.preserveAspect) {
    // The smaller ratio fits the whole picture. One of 50 by 50 in a 200 by 100 rect gets s = 2
    // and a box of 100 by 100, moved in by 50 on the left.
    float s = std::min(r.w / nw, r.h / nh);
    box = {r.x + (r.w - nw * s) / 2, r.y + (r.h - nh * s) / 2, nw * s, nh * s};
  }
  // Rasterise so that the texture covers the drawn box at screen resolution.
  float s = std::max(box.w * ppu / nw, box.h * ppu / nh);
  art = {std::move(path), static_cast<int>(std::ceil(nw * s)), static_cast<int>(std::ceil(nh * s)), 0, 0, box};
  return true;
}

bool Painter::ShapeArt(const ui::Image& im, const Rect& r, float ppu, Art& art) {
  // A radius beyond half the shorter side would make the corners overlap.
  float radius = std::min({im.cornerRadius, r.w / 2, r.h / 2});
  // A plain rectangle needs no texture; DrawImage fills it directly.
  if (radius <= 0 && im.borderWidth <= 0) return false;
  // The empty path marks the art as a shape, and ArtTexture chooses by it.
  art = {"", static_cast<int>(std::lround(r.w * ppu)), static_cast<int>(std::lround(r.h * ppu)), radius * ppu,
         std::max(0.f, im.borderWidth) * ppu, r};
  return true;
}

Painter::Tex* Painter::ArtTexture(const Art& art) {
  return art.path.empty() ? Shape(art.w, art.h, art.radius, art.border) : Sprite(art.path, art.w, art.h);
}

void Painter::DrawImage(Node& node, ui::Image& im, Tint tint) {
  Rect r = node.LocalRect();
  if (r.w <= 0 || r.h <= 0) return;
  Affine t = node.WorldTransform();
  float ppu = PixelsPerUnit(t);
  Color c = tint.Apply(im.color);
  Art art;
  if (SpriteArt(im, r, ppu, art))
    if (Tex* tex = ArtTexture(art)) {
      FillShape(t, art.box, &im, c, tex, art.box);
      return;
    }
  // A border takes the place of the fill. Its alpha is multiplied by the image's, so fading the
  // image fades the border too.
  if (im.borderWidth > 0) c = tint.Apply({im.borderColor.r, im.borderColor.g, im.borderColor.b,
                                          im.borderColor.a * im.color.a});
  if (!ShapeArt(im, r, ppu, art)) {
    FillShape(t, r, &im, c, nullptr, {});
    return;
  }
  if (Tex* tex = ArtTexture(art)) FillShape(t, r, &im, c, tex, r);
}

void Painter::DrawText(const Affine& t, const ui::TextLayoutResult& mesh, float fontSize, bool bold,
                       Tint tint) {
  float ppu = PixelsPerUnit(t);
  // Glyphs are made at their final pixel size: size 40 at 0.5 pixels per unit uses 20 pixel
  // glyphs.
  int px = static_cast<int>(std::lround(fontSize * ppu));
  // Each character is drawn through the quad of the same index, so lists of unequal length cannot
  // be used.
  if (px < 2 || mesh.quads.size() != mesh.characters.size()) return;
  bool upright = std::fabs(t.b) < 1e-4f && std::fabs(t.c) < 1e-4f && t.a > 0 && t.d > 0;
  for (std::size_t i = 0; i < mesh.characters.size(); ++i) {
    const auto& ch = mesh.characters[i];
    char32_t cp = ch.codepoint;
    if (cp <= U' ' || ch.advance <= 0 || cp == 0x3000 || cp == 0x200B) continue;
    Color color = tint.Apply(ch.color);
    if (color.a <= 0) continue;
    int face = fonts_.FaceFor(cp);
    Tex* g = Glyph(face, px, bold, cp);
    TTF_Font* font = fonts_.At(face, px, bold);
    if (!g || !font) continue;
    const auto& q = mesh.quads[i].corners;
    // The quad's top-left and its unit directions along and down the line (a mesh modifier
    // may have moved or turned it).
    Vec2 o = q[1];
    // Dividing by the advance gives a vector of length 1 for an untouched quad. One that a
    // modifier stretched gives a longer one, and the glyph stretches with it.
    Vec2 ex{(q[2].x - q[1].x) / ch.advance, (q[2].y - q[1].y) / ch.advance};
    float lh = std::hypot(q[0].x - q[1].x, q[0].y - q[1].y);
    if (lh <= 0) continue;
    Vec2 ey{(q[0].x - q[1].x) / lh, (q[0].y - q[1].y) / lh};
    // Glyph measures come in pixels, while the quad is in design units.
    float gx = g->minX / ppu;
    // Faces differ in ascent, so the glyph is moved until its baseline lies on the line's. With a
    // line ascent of 38 and a font ascent of 20 pixels at 0.5 per unit, gy = 38 - 40 = -2, which
    // is 2 units up.
    float gy = fonts_.Ascent(fontSize) - TTF_FontAscent(font) / ppu;
    float gw = g->w / ppu, gh = g->h / ppu;
    auto at = [&](float x, float y) {
      return Vec2{o.x + ex.x * x + ey.x * y, o.y + ex.y * x + ey.y * y};
    };
    SDL_Color sc = ToSdl(color);
    // The way down the line is -1 in y, as y points upwards. Only unturned, unstretched text can
    // be copied pixel by pixel.
    bool straight = upright && std::fabs(ex.x - 1) < 1e-4f && std::fabs(ex.y) < 1e-4f &&
                    std::fabs(ey.x) < 1e-4f && std::fabs(ey.y + 1) < 1e-4f;
    if (straight) {
      // Whole pixels keep the glyph crisp.
      SDL_FPoint p = view_.ToPixels(t.Apply(at(gx, gy)));
      SDL_Rect dst{static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)), g->w, g->h};
      EmitCopy(*g, nullptr, dst, sc);
      continue;
    }
    // Turned or stretched glyphs are drawn as two triangles through the exact corners, without
    // rounding to pixels.
    Vec2 p00 = at(gx, gy), p10 = at(gx + gw, gy), p11 = at(gx + gw, gy + gh), p01 = at(gx, gy + gh);
    auto vert = [&](Vec2 p, float u, float w) {
      SDL_Vertex x;
      x.position = view_.ToPixels(t.Apply(p));
      x.color = sc;
      x.tex_coord = {u, w};
      return x;
    };
    std::size_t first = vertices_.size();
    SDL_Vertex a = vert(p00, 0, 0), c = vert(p11, 1, 1);
    vertices_.insert(vertices_.end(), {a, vert(p10, 1, 0), c, a, c, vert(p01, 0, 1)});
    EmitGeometry(g, first);
  }
}

void Painter::DrawLabel(Node& node, ui::Label& label, Tint tint) {
  if (label.text().empty()) return;
  const ui::TextLayoutResult& mesh = label.Mesh();
  // A label fitted to its rect may be laid out smaller than its style's size.
  float size = mesh.fontSize > 0 ? mesh.fontSize : label.Style().fontSize;
  DrawText(node.WorldTransform(), mesh, size, label.Style().bold, tint);
}

void Painter::DrawInput(Node& node, ui::InputField& field, Tint tint) {
  if (!field.interactable) tint.a *= 0.6f;
  Affine t = node.WorldTransform();
  bool empty = field.DisplayText().empty();
  // Text longer than the field is cut at its edges, and so are the caret and the composition.
  PushClip(node.WorldRect());
  if (empty && !field.placeholder.empty()) {
    auto layout = LayoutInputText(field, fonts_, true);
    DrawText(t, layout, field.style.fontSize, field.style.bold, tint);
  }
  // The layout is needed for an empty field as well, because the caret's place comes from it.
  ui::TextLayoutResult layout = LayoutInputText(field, fonts_, false);
  if (!empty) DrawText(t, layout, field.style.fontSize, field.style.bold, tint);
  CaretPlace caret = InputCaret(field, layout, fonts_);
  float x = caret.x, h = caret.height, cy = caret.centreY;
  if (field.IsFocused() && !composition_.empty()) {
    // Over the text after the caret, on the field's white, underlined.
    ui::TextStyle style = field.style;
    // The composition stays on one line, and markup typed into it is shown as it is.
    style.wrap = false;
    style.richText = false;
    style.align = ui::Align::Left;
    style.color = Hex(0x41BFFF);
    float lineHeight = fonts_.LineHeight(field.style.fontSize);
    auto comp = ui::LayoutText(composition_, style, {x, cy - lineHeight / 2, 1e6f, lineHeight}, fonts_);
    float w = comp.preferredWidth;
    std::vector<Vec2> back, line;
    AddRect(back, {x, cy - h / 2, w, h});
    Fill(t, back, tint.Apply(Hex(0xFFFFFF)));
    DrawText(t, comp, field.style.fontSize, field.style.bold, tint);
    // The line is 3 units thick and leaves a gap of 3 below the white patch.
    AddRect(line, {x, cy - h / 2 - 6, w, 3});
    Fill(t, line, tint.Apply(Hex(0x41BFFF)));
    // The caret belongs behind the text being composed.
    x += w;
  }
  if (field.IsFocused() && ui::InputField::CaretShown(time_)) {
    std::vector<Vec2> tris;
    // The bar is 3 units wide with its middle on x.
    AddRect(tris, {x - 1.5f, cy - h / 2, 3.f, h});
    Fill(t, tris, tint.Apply(Hex(0x41BFFF)));
  }
  PopClip();
}

void Painter::DrawDropdown(Node& node, ui::Dropdown& d, Tint tint) {
  Affine t = node.WorldTransform();
  Rect r = node.LocalRect();
  // A value outside the options shows the mark alone.
  if (d.Value() >= 0 && d.Value() < static_cast<int>(d.options.size())) {
    ui::TextStyle style;
    style.fontSize = d.fontSize;
    style.color = d.textColor;
    style.align = ui::Align::Left;
    style.wrap = false;
    style.richText = false;
    // The 90 units kept free on the right hold the mark, which is centred 50 from the edge and
    // reaches at most 18 to either side.
    Rect inner{r.x + kInputPadding, r.y, std::max(0.f, r.w - kInputPadding - 90), r.h};
    auto layout = ui::LayoutText(d.options[d.Value()], style, inner, fonts_);
    PushClip(node.WorldRect());
    DrawText(t, layout, d.fontSize, false, tint);
    PopClip();
  }
  // The ▾ mark, drawn as a shape so that it never depends on the font.
  float cx = r.x + r.w - 50, cy = r.y + r.h / 2, s = std::min(18.f, r.h / 4);
  // With y upwards, the corner at cy - s * 0.7 is the lower one, so the triangle points down.
  std::vector<Vec2> tri{{cx - s, cy + s * 0.5f}, {cx + s, cy + s * 0.5f}, {cx, cy - s * 0.7f}};
  Fill(t, tri, tint.Apply(Hex(0x9199B2)));
}

void Painter::DrawDropdownList(ui::Dropdown& d) {
  std::vector<Rect> rows;
  for (int i = 0; i < static_cast<int>(d.options.size()); ++i) rows.push_back(d.OptionRect(i));
  if (rows.empty()) return;
  Rect all = rows.front();
  for (auto& r : rows) {
    // The far edges have to be taken before x and y move, because w and h are measured from them.
    float x1 = std::max(all.x + all.w, r.x + r.w), y1 = std::max(all.y + all.h, r.y + r.h);
    all.x = std::min(all.x, r.x);
    all.y = std::min(all.y, r.y);
    all.w = x1 - all.x;
    all.h = y1 - all.y;
  }
  Affine id;
  // The list is placed without a node's transform, so the view's scale alone gives the pixels.
  float ppu = view_.scale;
  int pw = static_cast<int>(std::ceil(all.w * ppu)), ph = static_cast<int>(std::ceil(all.h * ppu));
  // The shadow lies 4 units to the right and 10 down. The opaque panel drawn after it leaves only
  // its rim in sight.
  Rect shadow{all.x + 4, all.y - 10, all.w, all.h};
  if (Tex* s = Shape(pw, ph, 24 * ppu, 0)) {
    FillShape(id, shadow, nullptr, Hex(0x223263, 0.12f), s, shadow);
    FillShape(id, all, nullptr, Hex(0xFFFFFF), s, all);
  }
  if (Tex* b = Shape(pw, ph, 24 * ppu, 3 * ppu)) FillShape(id, all, nullptr, Hex(0xD7DFEE), b, all);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool selected = static_cast<int>(i) == d.Value();
    Rect r = rows[i];
    if (selected) {
      // The highlight is set in from the row's edges, so it does not touch the panel's border.
      Rect hi{r.x + 8, r.y + 6, r.w - 16, r.h - 12};
      int hw = static_cast<int>(std::ceil(hi.w * ppu)), hh = static_cast<int>(std::ceil(hi.h * ppu));
      if (Tex* s = Shape(hw, hh, 18 * ppu, 0)) FillShape(id, hi, nullptr, Hex(0xEAF7FF), s, hi);
    }
    ui::TextStyle style;
    style.fontSize = d.fontSize;
    style.color = selected ? Hex(0x41BFFF) : d.textColor;
    style.align = ui::Align::Left;
    style.wrap = false;
    style.richText = false;
    auto layout = ui::LayoutText(d.options[i], style, {r.x + kInputPadding, r.y, r.w - 2 * kInputPadding, r.h}, fonts_);
    DrawText(id, layout, d.fontSize, selected, Tint{});
  }
}

void Painter::DrawSlider(Node& node, ui::Slider& s, Tint tint) {
  Affine t = node.WorldTransform();
  Rect r = node.LocalRect();
  if (r.w <= 0 || r.h <= 0) return;
  float ppu = PixelsPerUnit(t);
  float range = s.maxValue - s.minValue;
  // Equal limits would divide by zero, so the knob then stays at the start. A value outside the
  // limits stops at the nearer end.
  float f = range != 0 ? Sanitize01((s.Value() - s.minValue) / range) : 0.f;
  float knob = std::min(r.h, 48.f), track = std::min(r.h, 12.f);
  // The bar is shorter by half a knob at each end, which keeps the knob inside the rect. At 300 by
  // 60 the knob is 48 and the bar runs from 24 to 276; at f = 0.5 the knob's middle is at 150.
  Rect bar{r.x + knob / 2, r.y + (r.h - track) / 2, std::max(0.f, r.w - knob), track};
  int bw = static_cast<int>(std::ceil(bar.w * ppu)), bh = static_cast<int>(std::ceil(bar.h * ppu));
  if (Tex* tex = Shape(bw, bh, track / 2 * ppu, 0)) {
    FillShape(t, bar, nullptr, tint.Apply(Hex(0xE6ECF7)), tex, bar);
    if (f > 0) {
      // This temporary image only carries the fill amount to FillShape, so the filled part reuses
      // the bar's texture and its rounded ends.
      ui::Image part;
      part.filled = true;
      part.fillAmount = f;
      FillShape(t, bar, &part, tint.Apply(Hex(0x41BFFF)), tex, bar);
    }
  }
  Rect k{bar.x + bar.w * f - knob / 2, r.y + (r.h - knob) / 2, knob, knob};
  int kp = static_cast<int>(std::ceil(knob * ppu));
  if (Tex* fill = Shape(kp, kp, knob / 2 * ppu, 0)) FillShape(t, k, nullptr, tint.Apply(Hex(0xFFFFFF)), fill, k);
  if (Tex* ring = Shape(kp, kp, knob / 2 * ppu, 4 * ppu)) FillShape(t, k, nullptr, tint.Apply(Hex(0x41BFFF)), ring, k);
}

void Painter::DrawVideo(Node& node, ui::VideoView& video) {
  Affine t = node.WorldTransform();
  Rect r = node.LocalRect();
  std::vector<Vec2> tris;
  AddRect(tris, r);
  // The black ground shows before the first picture and beside a video of another shape than the
  // rect.
  Fill(t, tris, Hex(0x000000));
  int w = 0, h = 0;
  // A buffer smaller than four bytes per pixel is turned down, because the texture update would
  // read past its end.
  if (!video.player || !video.player->LatestFrame(frame_, w, h) || w <= 0 || h <= 0 ||
      frame_.size() < static_cast<std::size_t>(w) * h * 4) {
    auto it = videos_.find(&video);
    if (it != videos_.end()) it->second.used = true;  // keep the last frame while none is new
    if (it == videos_.end() || !it->second.texture) return;
    w = it->second.w;
    h = it->second.h;
  } else {
    Tex& slot = videos_[&video];
    // The texture is made anew only when the picture size changes; otherwise its pixels are
    // replaced.
    if (!slot.texture || slot.w != w || slot.h != h) {
      if (slot.texture) SDL_DestroyTexture(slot.texture);
      slot.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h);
      slot.w = w;
      slot.h = h;
    }
    if (slot.texture) SDL_UpdateTexture(slot.texture, nullptr, frame_.data(), w * 4);
    slot.id = ++lastTextureId_;  // new pictures count as a change
  }
  Tex& slot = videos_[&video];
  slot.used = true;
  if (!slot.texture) return;
  // The whole picture is fitted in and centred. A 1920 by 1080 video in a 960 by 960 rect gets s =
  // 0.5, a box of 960 by 540, and black bars of 210 above and below.
  float s = std::min(r.w / w, r.h / h);
  Rect box{r.x + (r.w - w * s) / 2, r.y + (r.h - h * s) / 2, w * s, h * s};
  tris.clear();
  AddRect(tris, box);
  Fill(t, tris, Hex(0xFFFFFF), &slot, box);
}

}  // namespace sdl
