#pragma once
// The engine: owns the frame loop, the frame clock, the active scene, input and resources.
// A backend (headless or SDL window) supplies time steps, input events, font metrics and
// drawing; main() picks one.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Scene.h"
#include "platform/Services.h"
#include "ui/FontMetrics.h"

namespace engine {

enum class Key { Escape, Return, Tab, Backspace, Up, Down, Left, Right, Space };

// Input of the current frame.
class Input {
 public:
  bool GetKeyDown(Key k) const;            // went down during this frame
  // Text typed on a hardware keyboard during this frame (UTF-8). Backspace and Return
  // appear in it as "\b" and "\r", as in a keyboard's character stream.
  const std::string& InputString() const { return inputString_; }
  // Whether the frame had any key, text or pointer event.
  bool Any() const;
  // Backend side: fill in the events of the coming frame.
  void BeginFrame();
  void PressKey(Key k);
  void TypeText(const std::string& utf8);
  // Pointer (mouse as touch), in canvas units (origin at the canvas centre, y up). A wheel
  // delta is in canvas units too; y > 0 (wheel turned away from the user) moves a scroll
  // view towards the top of its content.
  void PointerDown(Vec2 p);
  void PointerMove(Vec2 p);
  void PointerUp(Vec2 p);
  void Wheel(Vec2 delta);
  struct PointerEvent { enum Kind { Down, Move, Up, Wheel } kind; Vec2 pos; };
  void AddPointer(const PointerEvent& e) { pointer_.push_back(e); }
  const std::vector<PointerEvent>& PointerEvents() const { return pointer_; }

 private:
  std::vector<Key> keys_;
  std::string inputString_;
  std::vector<PointerEvent> pointer_;
};

// Sprites, templates, sounds and pages under the assets folder.
class Resources {
 public:
  explicit Resources(std::string assetsDir);
  const std::string& AssetsDir() const { return dir_; }
  // "ui/eye" → the file assets/ui/eye.svg or .png; empty when there is none.
  std::string SpritePath(const std::string& name) const;
  std::string Path(const std::string& relative) const;  // assets/ + relative
  std::optional<std::string> ReadText(const std::string& relative) const;

 private:
  std::string dir_;
};

// What the engine needs of a backend.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual ui::FontMetrics& Fonts() = 0;
  // Collects the input of the next frame; returns false when the user closed the window.
  virtual bool PollEvents(Input& input) = 0;
  // Draws the scene (no-op headless).
  virtual void Present(Scene& scene) = 0;
  // Writes the last presented frame as PNG; false with a reason when it cannot.
  virtual bool Screenshot(const std::string& pngPath, std::string& error) = 0;
  // Screen size in pixels.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Sleeps until input arrives or `seconds` have passed (infinity: until input). Returns at
  // once when input is already waiting.
  virtual void WaitEvents(double seconds) = 0;
  // Whether Present waits for the display's refresh (vsync), so the loop needs no pacing.
  virtual bool PacedByDisplay() const { return false; }
};

class PointerRouter;
class SceneLoader;

class Engine {
 public:
  Engine(platform::Services& services, Backend& backend, const BehaviourRegistry& registry,
         std::string assetsDir);
  ~Engine();

  platform::Services& Services() { return services_; }
  Backend& GetBackend() { return backend_; }
  Resources& Res() { return resources_; }
  Input& GetInput() { return input_; }
  const BehaviourRegistry& Registry() const { return registry_; }

  // Loads scene `name` at the end of the current frame (or at the next RunFrame when no
  // frame is running). Throws SceneLoadError from RunFrame when the file is bad or a bound
  // widget is missing.
  void LoadScene(const std::string& name);
  Scene* ActiveScene() { return scene_.get(); }

  // Builds a scene or template tree from its file without activating it (for tools/tests).
  std::unique_ptr<Node> LoadTree(const std::string& relativePath);
  // Builds template `templateName` under `parent` of `scene` and runs its behaviours' Bind,
  // Awake, OnEnable and Start (Scene::Instantiate calls this). SceneLoadError when it fails;
  // nothing is added then.
  Node* Instantiate(Scene& scene, const std::string& templateName, Node* parent);
  // Writes an error line to the platform log (stderr when there is none).
  void LogError(const std::string& line);

  // One frame: advances the frame clock by `dt` seconds, polls HTTP, runs the fixed steps
  // that fall due (20 ms each), Update of every behaviour, the tasks, the tweens, deferred
  // destruction and a pending scene change; then presents. Returns false once Quit() was
  // called or the backend was closed.
  bool RunFrame(double dt);
  double Time() const { return time_; }
  double DeltaTime() const { return dt_; }
  std::uint64_t FrameCount() const { return frames_; }
  std::uint64_t FixedStepCount() const { return fixedSteps_; }

  // When the next frame is needed, in frame-clock time: Time() (or earlier) for as soon as
  // possible — a scene to load, a tween or a task running, a transfer to poll, a shown
  // behaviour that needs frames, a playing video, input just handled — the next fixed step
  // for a shown behaviour with FixedUpdate, the end of the nearest Wait, the caret's next
  // blink, or infinity when only input can change anything.
  double NextWakeTime();
  static constexpr double kNoWake = std::numeric_limits<double>::infinity();

  // In time the loop would otherwise wait: reads and builds one scene file that has not been
  // prepared yet, so that its first load does not. False once there is none left. A bad
  // file is left for its load to report.
  bool PrepareAhead();

  void Quit() { quit_ = true; }
  bool QuitRequested() const { return quit_; }

 private:
  platform::Services& services_;
  Backend& backend_;
  const BehaviourRegistry& registry_;
  Resources resources_;
  Input input_;
  std::unique_ptr<Scene> scene_;
  std::string pendingScene_;
  double time_ = 0, dt_ = 0, fixedAccumulator_ = 0;
  std::uint64_t frames_ = 0, fixedSteps_ = 0;
  bool quit_ = false;
  bool inFrame_ = false;
  bool hadInput_ = false;  // the last frame handled input: one more frame follows
  std::unique_ptr<PointerRouter> pointer_;
  std::unique_ptr<SceneLoader> loader_;
  std::vector<std::string> ahead_;  // scene files to prepare ahead, listed at the first call
  bool aheadListed_ = false;

  void DoLoadScene(const std::string& name);
  void EndScene();
  void StartBehaviours(Scene& scene, const std::vector<Behaviour*>& list, Behaviour* controller);
  void CatchUpNewBehaviours();
  void FeedFocusedInput();
  void DestroyPending();
  std::vector<Behaviour*> Live();
  // Runs `f`, logging what it throws with the behaviour's type and the call's name.
  template <class F>
  void Guard(Behaviour* b, const char* what, F&& f);
};

}  // namespace engine
