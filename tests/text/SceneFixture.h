#pragma once
// A headless app on a one-scene assets folder: the scene file is written by the test, the
// item templates and icons are the app's own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "core/TestSupport.h"

class SceneFixture {
 public:
  // `sceneJson` is the scene "Probe".
  explicit SceneFixture(const std::string& sceneJson) {
    char tmpl[] = "/tmp/grammar-effects-XXXXXX";
    dir_ = mkdtemp(tmpl);
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "scenes");
    std::ofstream(dir_ / "scenes" / "Probe.json") << sceneJson;
    const fs::path assets = fs::path(GRAMMAR_SOURCE_DIR) / "assets";
    fs::create_directory_symlink(assets / "templates", dir_ / "templates");
    fs::create_directory_symlink(assets / "ui", dir_ / "ui");
    RegisterBehaviours(registry_);
    app = std::make_unique<headless::TestApp>(registry_, dir_.string());
    globals_ = std::make_unique<GlobalsForTest>(&app->services);
  }
  ~SceneFixture() {
    app.reset();
    globals_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SceneFixture(const SceneFixture&) = delete;
  SceneFixture& operator=(const SceneFixture&) = delete;

  void Load() { app->Load("Probe"); }

  std::unique_ptr<headless::TestApp> app;

 private:
  std::filesystem::path dir_;
  engine::BehaviourRegistry registry_;
  std::unique_ptr<GlobalsForTest> globals_;
};

// A canvas scene holding `children` (JSON nodes, comma-separated).
inline std::string CanvasScene(const std::string& children) {
  return R"({"name": "Canvas", "rect": {"anchorMin": [0,0], "anchorMax": [1,1], "size": [0,0]},
             "children": [)" + children + "]}";
}

// A label node of `width` x 400 at the centre, with the behaviours given.
inline std::string LabelNode(const std::string& name, float width, const std::string& align,
                             const std::string& behaviours, const std::string& text = "") {
  return R"({"name": ")" + name + R"(", "rect": {"size": [)" + std::to_string(width) +
         R"(, 400]}, "label": {"text": ")" + text + R"(", "size": 40, "align": ")" + align +
         R"(", "wrap": true}, "behaviours": [)" + behaviours + "]}";
}
