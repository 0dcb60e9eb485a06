#pragma once
// A component with a lifecycle: the scene controllers and the small scripted components
// (a pulsing light, a popup's scroll cover, a label's line-break fixer, a video control bar).
//
// Lifecycle, driven by the engine for every behaviour of the active scene, in hierarchy order:
//   Bind      when the scene (or template) is loaded: bind widget fields by name
//   Awake     creation set-up, right after every behaviour of the scene has been bound
//   Start     scene start, before the first frame (after every Awake)
//   Update    every frame
//   FixedUpdate every fixed step of 20 ms of frame-clock time (50 per second)
//   OnEnable / OnDisable when its node becomes shown / hidden
//   OnDestroy when the scene ends or the node is destroyed
// The tasks and tweens a behaviour starts are owned by it and end with it.
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "engine/Node.h"
#include "engine/Task.h"
#include "engine/Tween.h"

namespace engine {

class Engine;
class Behaviour;

// A pointer event as a behaviour receives it, in canvas units.
struct PointerEventData {
  Vec2 position;        // where the pointer is now
  Vec2 pressPosition;   // where it went down
  Vec2 delta;           // movement since the last event
  std::string ToString() const;
};

// A widget the scene file lacks, or of the wrong kind. The message names it.
class BindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resolves a behaviour's fields by node name. A name is looked up first in the behaviour's
// own subtree (its node included), then in the whole scene; the scene file may map a field to
// another node name ("fields": {"pTiny": "pPolicyTiny"}). `Bind(field, "name")` sets a
// `Node*` field to the node or a `T*` field to the node's component T.
class Binder {
 public:
  Binder(Behaviour& owner, Node& sceneRoot, const std::string& sceneName,
         const std::vector<std::pair<std::string, std::string>>& fieldMap);
  template <class T>
  void Bind(T*& field, const std::string& name) {
    Node* n = Resolve(name);
    if constexpr (std::is_same_v<T, Node>) {
      field = n;
    } else {
      field = n->Get<T>();
      if (!field) Fail(name, "has no component of the bound kind");
    }
  }
  // Optional binding: leaves the field null when the node is absent.
  template <class T>
  void BindOptional(T*& field, const std::string& name) {
    Node* n = TryResolve(name);
    if (!n) return;
    if constexpr (std::is_same_v<T, Node>) field = n; else field = n->Get<T>();
  }

 private:
  Node* Resolve(const std::string& name);
  Node* TryResolve(const std::string& name);
  [[noreturn]] void Fail(const std::string& name, const std::string& why);
  Behaviour& owner_;
  Node& root_;
  std::string sceneName_;
  const std::vector<std::pair<std::string, std::string>>& map_;
};

// Binds a field to the node or widget of the same name: BIND(b, bLogin);
#define BIND(binder, field) (binder).Bind(field, #field)

class Behaviour : public Component {
 public:
  Behaviour();
  ~Behaviour() override;
  Behaviour* AsBehaviour() override { return this; }

  virtual void Bind(Binder&) {}
  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() { baseUpdate_ = true; }
  virtual void FixedUpdate() { baseFixedUpdate_ = true; }
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Pointer events on the behaviour's node (the top node under the pointer that has a
  // widget or a behaviour, or its nearest such ancestor).
  virtual void OnPointerEnter(const PointerEventData&) {}
  virtual void OnPointerExit(const PointerEventData&) {}
  virtual void OnPointerDown(const PointerEventData&) {}
  virtual void OnPointerUp(const PointerEventData&) {}
  virtual void OnDrag(const PointerEventData&) {}

  // Whether this behaviour's own Update and FixedUpdate need frames right now. Yes by
  // default: it animates, counts time or watches something that changes by itself. A
  // behaviour whose Update only reacts to the frame's input says no, and then an idle screen
  // costs nothing (input always brings a frame).
  virtual bool NeedsFrames() const { return true; }
  // Whether the type overrides Update / FixedUpdate; assumed until the first call tells.
  bool HasUpdate() const { return !baseUpdate_; }
  bool HasFixedUpdate() const { return !baseFixedUpdate_; }

  // --- tasks ----------------------------------------------------------------------------
  void StartTask(Task t) { tasks_.Start(std::move(t)); }
  void StartTask(const std::string& name, Task t) { tasks_.Start(std::move(t), name); }
  void StopTask(const std::string& name) { tasks_.Stop(name); }
  void StopAllTasks() { tasks_.StopAll(); }
  bool IsTaskRunning(const std::string& name) const { return tasks_.IsRunning(name); }

  // --- tweens ---------------------------------------------------------------------------
  Tweener& Tweens() { return tweens_; }

  // --- engine access ----------------------------------------------------------------------
  Engine& engine() const { return *engine_; }
  // Frame-clock time in seconds since the app started.
  double Time() const;
  // Loads another scene between frames; this scene and every behaviour of it end first.
  void LoadScene(const std::string& name);
  void Quit();

  // Internal: called by the scene.
  void AttachEngine(Engine* e) { engine_ = e; }
  TaskRunner& Runner() { return tasks_; }
  void TickTweens(float dt) { tweens_.Tick(dt); }
  bool started = false;
  bool awoken = false;          // Awake has run; OnEnable/OnDisable follow the node from then on
  bool enabledNow = false;      // OnEnable ran last (not OnDisable)
  bool destroyedNow = false;    // OnDestroy has run
  // Field name → node name, from the scene file's "fields".
  std::vector<std::pair<std::string, std::string>> fieldMap;
  // The calls the engine makes, keeping OnEnable/OnDisable paired.
  void RunEnable();
  void RunDisable();

 protected:
  void OnActiveChanged(bool activeInHierarchy) override;

 private:
  Engine* engine_ = nullptr;
  bool baseUpdate_ = false, baseFixedUpdate_ = false;  // the empty defaults ran
  TaskRunner tasks_;
  Tweener tweens_;
};

}  // namespace engine
