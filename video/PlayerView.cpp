/*
 * Helpers for video controls: they format times and numbers, size the picture for each view, and
 * reach the device, log and icon images.
 */
#include "video/PlayerView.h"

#include <cstdio>
#include <sstream>

#include "engine/Engine.h"
#include "ui/Widgets.h"

namespace video {

std::string PlayerTimeText(long currentSeconds, long durationSeconds) {
  auto part = [](long s) {
    if (s < 0) s = 0;
    char buf[16];
    // The remainders keep each part to two digits: 3725 seconds read 02:05.
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", (s / 60) % 60, s % 60);
    return std::string(buf);
  };
  return part(currentSeconds) + "/" + part(durationSeconds);
}

engine::Vec2 PictureSize(int view, engine::Vec2 panel, float videoWidth, float videoHeight,
                         int screenWidth, int screenHeight) {
  const float vw = videoWidth, vh = videoHeight;
  // The video size must not be zero. A 1920x1080 clip in a panel 1080 wide gives 1080x607.5.
  if (view == kNormalView) return {panel.x, panel.x * vh / vw};
  // Turned by 90 degrees the picture's width runs along the screen's height.
  bool tall = screenWidth > 0 && static_cast<float>(screenHeight) / static_cast<float>(screenWidth) > vw / vh;
  // On a 1080x2340 screen 2.17 exceeds 1.78, so the panel's width limits the picture: 1920x1080
  // before turning.
  if (tall) return {panel.x * vw / vh, panel.x};
  return {panel.y, panel.y * vh / vw};
}

void ScreenPixels(engine::Behaviour& b, int& width, int& height) {
  auto& engine = b.engine();
  if (auto* device = engine.Services().device) {
    width = device->ScreenWidth();
    height = device->ScreenHeight();
    // A device that reports no usable size falls through to the backend.
    if (width > 0 && height > 0) return;
  }
  width = engine.GetBackend().Width();
  height = engine.GetBackend().Height();
}

void SetIcon(engine::Node* button, const std::string& sprite) {
  if (!button) return;
  if (auto* image = button->GetInHierarchy<ui::Image>()) image->SetSprite(sprite);
}

void PlatformLog(engine::Behaviour& b, const std::string& line) {
  if (auto* log = b.engine().Services().log) log->Write(platform::Log::Level::Info, line);
}

std::string Num(double v) {
  std::ostringstream out;
  // Default stream formatting keeps six significant digits, so 1234567 prints as 1.23457e+06.
  out << v;
  return out.str();
}

}  // namespace video
