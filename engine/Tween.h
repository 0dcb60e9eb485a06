#pragma once
// Tweens: a 2D vector or a colour animated from A to B over T seconds of frame-clock time,
// eased by name, calling back on every update; the last update delivers exactly B.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace engine {

// Eases t in 0…1 by name: "linear", "easeInQuad", "easeOutQuad", "easeInOutQuad",
// "easeOutCubic", "easeInCubic", "easeOutQuint", "easeInQuint", "easeInOutQuint",
// "easeOutBack" … An unknown name eases linearly.
float Ease(const std::string& name, float t);

class Tweener {
 public:
  // `key` identifies the animated thing (a node, say): a new tween with the same non-null key
  // replaces the running one. Both tweens of a pair (e.g. two panels) need their own keys.
  void TweenVector(const void* key, Vec2 from, Vec2 to, float seconds, const std::string& ease,
                   std::function<void(Vec2)> onUpdate);
  void TweenColor(const void* key, Color from, Color to, float seconds, const std::string& ease,
                  std::function<void(Color)> onUpdate);
  // Advances every tween by `dt` seconds; called once a frame.
  void Tick(float dt);
  void StopAll();
  std::size_t Count() const { return tweens_.size(); }

 private:
  struct Item {
    const void* key;
    float elapsed = 0, duration = 0;
    std::string ease;
    std::function<void(float)> apply;  // eased fraction → callback
    std::function<void()> finish;      // the exact end value
    std::uint64_t id = 0;
  };
  void Add(const void* key, float seconds, const std::string& ease, std::function<void(float)> apply,
           std::function<void()> finish);
  std::vector<Item> tweens_;
  std::uint64_t nextId_ = 1;
};

}  // namespace engine
