/*
 * Gives scene components their base lifecycle plumbing and connects their fields to nodes by name.
 * A binder resolves names through the scene's field map and throws a BindError naming the widget
 * when a required one is missing. The engine wakes a behaviour first; from then on visibility
 * changes reach it as paired enable and disable calls.
 */
#include "engine/Behaviour.h"

#include "engine/Engine.h"
#include "engine/Scene.h"

#include <cstdio>

namespace engine {

std::string PointerEventData::ToString() const {
  char buf[160];
  std::snprintf(buf, sizeof buf, "position (%.1f, %.1f) delta (%.1f, %.1f) press (%.1f, %.1f)",
                position.x, position.y, delta.x, delta.y, pressPosition.x, pressPosition.y);
  return buf;
}

Binder::Binder(Behaviour& owner, Node& sceneRoot, const std::string& sceneName,
               const std::vector<std::pair<std::string, std::string>>& fieldMap)
    : owner_(owner), root_(sceneRoot), sceneName_(sceneName), map_(fieldMap) {}

Node* Binder::TryResolve(const std::string& name) {
  std::string target = name;
  for (auto& [field, node] : map_)
    if (field == name) {
      target = node;
      break;
    }
  // The behaviour's own subtree comes first, so a copied template finds its own widgets before
  // namesakes elsewhere in the scene.
  if (Node* n = owner_.node().FindDescendant(target)) return n;
  return root_.FindDescendant(target);
}

Node* Binder::Resolve(const std::string& name) {
  Node* n = TryResolve(name);
  if (!n) Fail(name, "not found");
  return n;
}

void Binder::Fail(const std::string& name, const std::string& why) {
  std::string shown = name;
  for (auto& [field, node] : map_)
    if (field == name && node != name) {
      // A mapped field shows both names, as in "pPolicyTiny (field pTiny)".
      shown = node + " (field " + name + ")";
      break;
    }
  throw BindError("scene " + sceneName_ + ": widget " + shown + " " + why);
}

// The clock looks up `engine_` at each call, because the engine is attached only after
// construction.
Behaviour::Behaviour() : tasks_([this] { return engine_ ? engine_->Time() : 0.0; }) {}

// Frames go before anything else of the behaviour, so their locals may still use it.
Behaviour::~Behaviour() { tasks_.StopAll(); }

double Behaviour::Time() const { return engine_ ? engine_->Time() : 0.0; }

void Behaviour::LoadScene(const std::string& name) {
  if (engine_) engine_->LoadScene(name);
}

void Behaviour::Quit() {
  if (engine_) engine_->Quit();
}

void Behaviour::RunEnable() {
  if (enabledNow || destroyedNow) return;
  // Set before the handler runs, so a nested call from inside it returns at once.
  enabledNow = true;
  OnEnable();
}

void Behaviour::RunDisable() {
  if (!enabledNow) return;
  enabledNow = false;
  OnDisable();
}

void Behaviour::OnActiveChanged(bool activeInHierarchy) {
  if (!awoken) return;
  if (activeInHierarchy)
    RunEnable();
  else
    RunDisable();
}

}  // namespace engine
