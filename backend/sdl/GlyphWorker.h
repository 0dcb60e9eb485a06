#pragma once
// Rasterises glyphs on a thread of its own, with faces of its own, so that the glyphs a screen
// will need are ready before it shows them without taking time from the frames. The painter
// turns the finished pictures into textures (the renderer belongs to the main thread).
#include <SDL2/SDL.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "backend/sdl/Fonts.h"

namespace sdl {

// A glyph's picture, white on clear, and its left bearing when negative (else 0); nullptr
// when the font cannot draw it.
SDL_Surface* RasteriseGlyph(TTF_Font* font, char32_t cp, int* minX);

class GlyphWorker {
 public:
  using Key = std::tuple<int, int, bool, char32_t>;  // face, pixel size, bold, character
  struct Glyph {
    Key key;
    SDL_Surface* surface = nullptr;  // owned by whoever took it; nullptr: nothing to draw
    int minX = 0;
  };

  // Opens its faces on the calling thread: faces are made and closed only on the thread that
  // owns the font library's other faces. Throws as FontSet does.
  explicit GlyphWorker(const FontFiles& files);
  ~GlyphWorker();
  GlyphWorker(const GlyphWorker&) = delete;
  GlyphWorker& operator=(const GlyphWorker&) = delete;

  // The glyphs to make next, in this order; replaces what was asked before and not begun.
  void Ask(std::vector<Key> keys);
  // The glyphs made since the last call.
  std::vector<Glyph> Take();
  // Glyphs asked for and not yet taken.
  bool Pending() const;

 private:
  void Run();

  FontSet fonts_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Key> todo_;
  std::vector<Glyph> done_;
  bool working_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once everything above is made
};

}  // namespace sdl
