#pragma once
// The window backend: an SDL2 window shaped like a phone, drawing scenes with SDL_ttf text,
// SDL_image sprites and shapes, feeding mouse, keyboard and input-method text to the engine,
// and sound through SDL_mixer.
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "platform/Services.h"

namespace sdl {

struct WindowOptions {
  int width = 540, height = 960;
  std::string title = "Quorlix语法版";
  std::string assetsDir;
};

// Throws std::runtime_error with a clear, user-facing message (no display; no CJK font:
// "install fonts-noto-cjk or fonts-wqy-zenhei"; …).
std::unique_ptr<engine::Backend> CreateBackend(const WindowOptions&);

// SDL_mixer sound; falls back to silence when there is no audio device.
std::unique_ptr<platform::Audio> CreateAudio(const std::string& assetsDir);

// Whether a sound server or device seems to be there (false under SDL_AUDIODRIVER=dummy), so
// that other players (videos) can leave sound off instead of failing noisily.
bool SoundAvailable();

}  // namespace sdl
