/*
 * Builds a complete engine on the SDL window backend, with fake, in-memory and recording services
 * in place of the real ones. A test loads a scene, advances it frame by frame, and finds nodes or
 * their pixels to check what was drawn.
 */
#pragma once
// An engine on the real window backend (SDL's offscreen driver) with the fake services.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "backend/sdl/Painter.h"
#include "backend/sdl/SdlBackend.h"
#include "core/TestSupport.h"

struct WindowApp {
  WindowApp() {
    // The final 0 keeps a value already in the environment, so a run can choose another driver.
    // SDL reads these when it starts, so they come before CreateBackend.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    services.http = &http;
    services.prefs = &prefs;
    services.credentials = &credentials;
    services.files = &files;
    services.device = &device;
    services.log = &log;
    services.audio = &audio;
    services.browser = &browser;
    services.media = &media;
    RegisterBehaviours(registry);
    sdl::WindowOptions options;
    options.assetsDir = GRAMMAR_SOURCE_DIR "/assets";
    backend = sdl::CreateBackend(options);
    engine = std::make_unique<engine::Engine>(services, *backend, registry, options.assetsDir);
    globals = std::make_unique<GlobalsForTest>(&services);
  }
  ~WindowApp() {
    // The engine goes before the globals; by member order alone it would be the other way round.
    engine.reset();
    globals.reset();
  }
  void Load(const std::string& scene) {
    engine->LoadScene(scene);
    Frame();
  }
  void Frame() { engine->RunFrame(1.0 / 60); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  engine::Node* Find(const std::string& path) { return engine->ActiveScene()->FindByPath(path); }
  // The window pixel at the centre of a node.
  SDL_Point PixelOf(engine::Node* n) {
    // Converts scene units to pixels for the current window size; the cast drops the fraction.
    engine::Rect r = n->WorldRect();
    SDL_FPoint p = sdl::View::Fit(backend->Width(), backend->Height()).ToPixels({r.x + r.w / 2, r.y + r.h / 2});
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
  }

  // Services holds raw pointers to these members, so they stand before the engine and outlive it.
  headless::FakeHttp http;
  headless::MemoryPreferences prefs;
  headless::MemoryCredentials credentials;
  headless::TempFiles files;
  headless::FixedDevice device;
  headless::MemoryLog log;
  headless::RecordingAudio audio;
  headless::RecordingBrowser browser;
  headless::FakeMediaPlayers media;
  platform::Services services;
  engine::BehaviourRegistry registry;
  std::unique_ptr<engine::Backend> backend;
  std::unique_ptr<engine::Engine> engine;
  std::unique_ptr<GlobalsForTest> globals;
};
