/*
 * Draws queued glyphs on a background thread. Ask replaces the queue and wakes Run, which draws
 * one glyph at a time and leaves it in done_ for Take. The mutex guards both queues and the flags,
 * but not fonts_, which only the worker uses once the constructor has started it.
 */
#include "backend/sdl/GlyphWorker.h"

#include <algorithm>

namespace sdl {

SDL_Surface* RasteriseGlyph(TTF_Font* font, char32_t cp, int* minX) {
  *minX = 0;
  SDL_Surface* s = TTF_RenderGlyph32_Blended(font, static_cast<Uint32>(cp), SDL_Color{255, 255, 255, 255});
  int x = 0;
  if (s && TTF_GlyphMetrics32(font, static_cast<Uint32>(cp), &x, nullptr, nullptr, nullptr, nullptr) == 0)
    *minX = std::min(0, x);
  return s;
}

GlyphWorker::GlyphWorker(const FontFiles& files) : fonts_(files) {
  // Every face and style it will use, opened here and only resized on the worker.
  for (int face : {0, 1})
    for (bool bold : {false, true}) fonts_.At(face, 32, bold);
  thread_ = std::thread([this] { Run(); });
}

GlyphWorker::~GlyphWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joined before done_ is freed, as the worker may still add the glyph it is drawing; queued ones
  // are dropped.
  thread_.join();
  for (Glyph& g : done_) SDL_FreeSurface(g.surface);
}

void GlyphWorker::Ask(std::vector<Key> keys) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    todo_.assign(keys.begin(), keys.end());
  }
  wake_.notify_all();
}

std::vector<GlyphWorker::Glyph> GlyphWorker::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Glyph> out;
  out.swap(done_);
  return out;
}

bool GlyphWorker::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return working_ || !todo_.empty() || !done_.empty();
}

void GlyphWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
    if (stop_) return;
    Key key = todo_.front();
    todo_.pop_front();
    working_ = true;
    // Drawing runs unlocked so that Ask and Take need not wait; working_ keeps Pending true
    // meanwhile.
    lock.unlock();
    auto [face, px, bold, cp] = key;
    Glyph g{key, nullptr, 0};
    if (TTF_Font* font = fonts_.At(face, px, bold)) g.surface = RasteriseGlyph(font, cp, &g.minX);
    lock.lock();
    done_.push_back(g);
    working_ = false;
  }
}

}  // namespace sdl
