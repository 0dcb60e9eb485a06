/*
 * Animates vectors and colours along named easing curves. TweenVector and TweenColor wrap the
 * caller's callback in two closures, one that interpolates at an eased fraction and one that
 * delivers the exact end value, and pass both to Add. Tick advances each tween's elapsed time and
 * calls one closure or the other. Ease turns linear progress into the curve's value by comparing
 * names, and a name that matches none, "linear" included, falls through to t itself.
 */
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr float kPi = 3.14159265358979323846f;

// Four parabolic arcs, each shifted to its own centre before the polynomial is evaluated. For t =
// 0.5 the second arc applies: t becomes about -0.045, and 7.5625 * t * t + 0.75 gives about 0.766.
// At t = 1 the last arc gives 1.
float BounceOut(float t) {
  const float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) return t -= 1.5f / d, n * t * t + 0.75f;
  if (t < 2.5f / d) return t -= 2.25f / d, n * t * t + 0.9375f;
  return t -= 2.625f / d, n * t * t + 0.984375f;
}
}  // namespace

float Ease(const std::string& name, float t) {
  // The circular curves take the square root of 1 - t * t, which would be NaN beyond 1.
  t = std::clamp(t, 0.0f, 1.0f);
  const float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
  // Builds a symmetric curve from its ease-in half: the first half runs at double speed and half
  // height, the second is the same turned round. With a square, t = 0.25 gives 0.125 and t = 0.75
  // gives 0.875.
  auto inOut = [t](auto in) { return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2; };
  auto pw = [](int n) { return [n](float x) { return std::pow(x, static_cast<float>(n)); }; };
  if (name == "easeInQuad") return t * t;
  if (name == "easeOutQuad") return 1 - (1 - t) * (1 - t);
  if (name == "easeInOutQuad") return inOut(pw(2));
  if (name == "easeInCubic") return t * t * t;
  if (name == "easeOutCubic") return 1 - std::pow(1 - t, 3.0f);
  if (name == "easeInOutCubic") return inOut(pw(3));
  if (name == "easeInQuart") return std::pow(t, 4.0f);
  if (name == "easeOutQuart") return 1 - std::pow(1 - t, 4.0f);
  if (name == "easeInOutQuart") return inOut(pw(4));
  if (name == "easeInQuint") return std::pow(t, 5.0f);
  if (name == "easeOutQuint") return 1 - std::pow(1 - t, 5.0f);
  if (name == "easeInOutQuint") return inOut(pw(5));
  if (name == "easeInSine") return 1 - std::cos(t * kPi / 2);
  if (name == "easeOutSine") return std::sin(t * kPi / 2);
  if (name == "easeInOutSine") return -(std::cos(kPi * t) - 1) / 2;
  // The power alone gives about 0.001 at t = 0, so the start is set to exactly 0; easeOutExpo does
  // the same for its end.
  if (name == "easeInExpo") return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10);
  if (name == "easeOutExpo") return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
  if (name == "easeInOutExpo")
    return inOut([](float x) { return x == 0 ? 0.0f : std::pow(2.0f, 10 * x - 10); });
  if (name == "easeInCirc") return 1 - std::sqrt(1 - t * t);
  if (name == "easeOutCirc") return std::sqrt(1 - (t - 1) * (t - 1));
  if (name == "easeInOutCirc") return inOut([](float x) { return 1 - std::sqrt(1 - x * x); });
  // Back curves leave the range 0…1: here t = 0.5 gives about -0.09, so the animated value first
  // moves away from its target.
  if (name == "easeInBack") return c3 * t * t * t - c1 * t * t;
  if (name == "easeOutBack") return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
  if (name == "easeInOutBack")
    return inOut([c2](float x) { return x * x * ((c2 + 1) * x - c2); });
  if (name == "easeInBounce") return 1 - BounceOut(1 - t);
  if (name == "easeOutBounce") return BounceOut(t);
  if (name == "easeInOutBounce") return inOut([](float x) { return 1 - BounceOut(1 - x); });
  return t;
}

void Tweener::Add(const void* key, float seconds, const std::string& ease,
                  std::function<void(float)> apply, std::function<void()> finish) {
  // A replaced tween is dropped without its finish callback, so its end value is not delivered.
  // Tweens with a null key never replace one another.
  if (key)
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                                 [key](const Item& i) { return i.key == key; }),
                  tweens_.end());
  // A negative length becomes 0, and such a tween delivers its end value at the next Tick.
  Item item{key, 0, std::max(0.0f, seconds), ease, std::move(apply), std::move(finish), nextId_++};
  tweens_.push_back(std::move(item));
}

void Tweener::TweenVector(const void* key, Vec2 from, Vec2 to, float seconds,
                          const std::string& ease, std::function<void(Vec2)> onUpdate) {
  // Both closures share one callback object, so state kept in it carries over to the last call,
  // and copying apply in Tick does not duplicate it.
  auto cb = std::make_shared<std::function<void(Vec2)>>(std::move(onUpdate));
  Add(
      key, seconds, ease,
      [cb, from, to](float f) { (*cb)({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}); },
      [cb, to] { (*cb)(to); });
}

void Tweener::TweenColor(const void* key, Color from, Color to, float seconds,
                         const std::string& ease, std::function<void(Color)> onUpdate) {
  auto cb = std::make_shared<std::function<void(Color)>>(std::move(onUpdate));
  auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
  Add(
      key, seconds, ease,
      [cb, from, to, lerp](float f) {
        (*cb)({lerp(from.r, to.r, f), lerp(from.g, to.g, f), lerp(from.b, to.b, f),
               lerp(from.a, to.a, f)});
      },
      [cb, to] { (*cb)(to); });
}

// Callbacks may start, replace or stop tweens: each tween is looked up again by id before it
// is advanced, and a finished one is removed before its last callback runs.
void Tweener::Tick(float dt) {
  // Tweens added by a callback are not in this list, so they first advance on the next Tick.
  std::vector<std::uint64_t> ids;
  ids.reserve(tweens_.size());
  for (auto& t : tweens_) ids.push_back(t.id);
  for (auto id : ids) {
    auto it = std::find_if(tweens_.begin(), tweens_.end(), [id](const Item& i) { return i.id == id; });
    if (it == tweens_.end()) continue;
    it->elapsed += dt;
    if (it->elapsed >= it->duration - 1e-5f) {  // summed frame steps fall a hair short
      // Moved out first, since erasing the item would destroy the callback.
      auto finish = std::move(it->finish);
      tweens_.erase(it);
      if (finish) finish();
    } else {
      float f = Ease(it->ease, it->elapsed / it->duration);
      // Called through a copy, because the callback may replace or stop this very tween and so
      // destroy the stored function while it runs. For the same reason the iterator is not used
      // afterwards.
      auto apply = it->apply;
      apply(f);
    }
  }
}

// Leaves the animated things where they are: no finish callback runs. Called from a callback, it
// also ends the current Tick's work, as the remaining ids are no longer found.
void Tweener::StopAll() { tweens_.clear(); }

}  // namespace engine
