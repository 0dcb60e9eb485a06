/*
 * Runs the frame loop and the life of one active scene at a time. A scene change is only noted
 * when asked for and carried out by the frame function outside the behaviours' updates: the old
 * scene ends, the new tree is copied, bound and started. Within a frame, control passes from input
 * and service polling to pointer events, fixed steps, updates, tasks, tweens and typed text, and
 * then to the removal of destroyed nodes and to drawing. Lifecycle calls go through a guard that
 * logs exceptions, so one failing behaviour does not stop the others. Between frames the engine
 * can tell when the next one is needed.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "engine/Pointer.h"
#include "engine/SceneLoader.h"
#include "ui/TextLayout.h"
#include "ui/Widgets.h"

namespace engine {

namespace fs = std::filesystem;

// --- Input ----------------------------------------------------------------------------------

bool Input::GetKeyDown(Key k) const {
  for (Key d : keys_)
    if (d == k) return true;
  return false;
}

void Input::BeginFrame() {
  keys_.clear();
  inputString_.clear();
  // Events stay queued until this call, so it has to come after everything that reads the frame's
  // input.
  pointer_.clear();
}

// Backspace and Return also show in the typed text ("\b", "\r"), as a hardware keyboard's
// text stream has them.
void Input::PressKey(Key k) {
  keys_.push_back(k);
  if (k == Key::Backspace) inputString_ += '\b';
  if (k == Key::Return) inputString_ += '\r';
}

bool Input::Any() const { return !keys_.empty() || !inputString_.empty() || !pointer_.empty(); }

void Input::TypeText(const std::string& utf8) { inputString_ += utf8; }
void Input::PointerDown(Vec2 p) { pointer_.push_back({PointerEvent::Down, p}); }
void Input::PointerMove(Vec2 p) { pointer_.push_back({PointerEvent::Move, p}); }
void Input::PointerUp(Vec2 p) { pointer_.push_back({PointerEvent::Up, p}); }
// For a wheel event the vector carries the amount turned, not a position.
void Input::Wheel(Vec2 delta) { pointer_.push_back({PointerEvent::Wheel, delta}); }

// --- Resources ------------------------------------------------------------------------------

Resources::Resources(std::string assetsDir) : dir_(std::move(assetsDir)) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

std::string Resources::Path(const std::string& relative) const { return dir_ + "/" + relative; }

std::string Resources::SpritePath(const std::string& name) const {
  if (name.empty()) return "";
  // An SVG is preferred when both files exist.
  for (const char* ext : {".svg", ".png"}) {
    std::string p = Path(name + ext);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return "";
}

std::optional<std::string> Resources::ReadText(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // Only a broken read counts as failure here; an empty file gives an empty string, distinct from
  // the nullopt of a file that cannot be opened.
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// --- Engine ---------------------------------------------------------------------------------

namespace {

constexpr double kFixedStep = 0.02;

std::string TypeName(const Behaviour* b) {
  const char* mangled = typeid(*b).name();
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : mangled;
  // The demangled name is allocated with malloc and belongs to the caller; freeing null after a
  // failed call is harmless.
  std::free(d);
  return out;
}

// Every node of a subtree, destroyed ones included.
void WalkAll(Node& n, const std::function<void(Node&)>& f) {
  f(n);
  for (auto& c : n.Children()) WalkAll(*c, f);
}

}  // namespace

Engine::Engine(platform::Services& services, Backend& backend, const BehaviourRegistry& registry,
               std::string assetsDir)
    : services_(services),
      backend_(backend),
      registry_(registry),
      resources_(std::move(assetsDir)),
      pointer_(std::make_unique<PointerRouter>()),
      loader_(std::make_unique<SceneLoader>(resources_, registry_)) {}

// The scene ends here explicitly, so that OnDisable and OnDestroy still find the engine's members
// alive.
Engine::~Engine() { EndScene(); }

void Engine::LogError(const std::string& line) {
  if (services_.log)
    services_.log->Write(platform::Log::Level::Error, line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Runs one behaviour callback and turns anything it throws into a log line such as "Type.Update:
// message". Flags that must hold even after a failure are therefore set outside the callback.
template <class F>
void Engine::Guard(Behaviour* b, const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogError(TypeName(b) + "." + what + ": " + e.what());
  } catch (...) {
    LogError(TypeName(b) + "." + what + ": unknown exception");
  }
}

// Only records the request, so the calling behaviour is not deleted under its own feet. A later
// request before the load replaces this one.
void Engine::LoadScene(const std::string& name) { pendingScene_ = name; }

std::unique_ptr<Node> Engine::LoadTree(const std::string& relativePath) {
  bool scene = relativePath.rfind("scenes/", 0) == 0;
  return loader_->Copy(loader_->Prepare(relativePath, scene));
}

std::vector<Behaviour*> Engine::Live() {
  if (!scene_) return {};
  return SceneLoader::BehavioursOf(scene_->Root());
}

// Ends the behaviours while the whole tree still exists, then stops their tasks and tweens, and
// only then frees the nodes. The controller goes last, so the other behaviours can still use it in
// their own OnDestroy.
void Engine::EndScene() {
  if (!scene_) return;
  auto all = Live();
  Behaviour* controller = scene_->Controller();
  std::vector<Behaviour*> order;
  for (auto* b : all)
    if (b != controller) order.push_back(b);
  if (controller) order.push_back(controller);
  for (auto* b : order) {
    if (b->awoken) Guard(b, "OnDisable", [&] { b->RunDisable(); });
    if (b->awoken && !b->destroyedNow) {
      // Set before the call, so OnDestroy is not run a second time even if it throws.
      b->destroyedNow = true;
      Guard(b, "OnDestroy", [&] { b->OnDestroy(); });
    }
  }
  // This pass comes after every OnDestroy, so it also catches tasks those handlers started, and
  // behaviours that never awoke.
  WalkAll(scene_->Root(), [](Node& n) {
    for (auto& c : n.Components())
      if (auto* b = c->AsBehaviour()) {
        b->StopAllTasks();
        b->Tweens().StopAll();
      }
  });
  // The focus and the pointer state can refer to nodes, so they are cleared before the tree is
  // deleted.
  scene_->SetFocus(nullptr);
  pointer_->Reset();
  scene_.reset();
}

namespace {
// A scene file by name; a name that differs only in letter case also finds it.
std::string SceneFileName(const Resources& res, const std::string& name) {
  std::error_code ec;
  if (fs::is_regular_file(res.Path("scenes/" + name + ".json"), ec)) return name;
  auto lower = [](std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  std::string want = lower(name) + ".json";
  // The name returned has the file's own spelling, which matters because the controller is looked
  // up in the registry by it.
  for (auto& e : fs::directory_iterator(res.Path("scenes"), ec))
    if (lower(e.path().filename().string()) == want) return e.path().stem().string();
  // With no match the name goes back unchanged, and preparing the file then deals with the
  // failure.
  return name;
}
}  // namespace

// Works in three passes, so every Awake has run before the first OnEnable of this pass, and these
// before the first Start. The controller comes last in each pass and finds the others ready. A
// controller that is not in `list` is left out.
void Engine::StartBehaviours(Scene& scene, const std::vector<Behaviour*>& list, Behaviour* controller) {
  std::vector<Behaviour*> order;
  for (auto* b : list)
    if (b != controller) order.push_back(b);
  if (controller && std::find(list.begin(), list.end(), controller) != list.end())
    order.push_back(controller);
  (void)scene;
  for (auto* b : order) {
    Guard(b, "Awake", [&] { b->Awake(); });
    // Set even when Awake threw, so the behaviour still gets its OnDisable and OnDestroy later.
    b->awoken = true;
  }
  // Visibility is read after all Awakes because they may show or hide nodes. A behaviour already
  // enabled by such a change is not enabled twice, as RunEnable checks for it.
  for (auto* b : order)
    if (b->node().ActiveInHierarchy()) Guard(b, "OnEnable", [&] { b->RunEnable(); });
  for (auto* b : order) {
    if (b->started || b->destroyedNow) continue;
    // Start also runs for behaviours on hidden nodes; unlike OnEnable, it does not wait for the
    // node to be shown.
    b->started = true;
    Guard(b, "Start", [&] { b->Start(); });
  }
}

// Replaces the active scene. A failure in Prepare throws while the old scene is still intact, but
// once EndScene has run, a failure to build or bind the new one leaves the engine with no scene.
void Engine::DoLoadScene(const std::string& requested) {
  SceneLoader& loader = *loader_;
  loader.CheckFilesAgain();  // a new scene sees the files as they are now
  std::string name = SceneFileName(resources_, requested);
  const SceneLoader::Prepared& prepared = loader.Prepare("scenes/" + name + ".json", true);  // a bad file leaves the current scene running
  EndScene();
  auto root = loader.Copy(prepared);
  scene_ = std::make_unique<Scene>(name, std::move(root));
  scene_->engine = this;
  Behaviour* controller = nullptr;
  std::vector<Behaviour*> list;
  try {
    if (registry_.Has(name)) {
      // A behaviour registered under the scene's name becomes its controller. It is added to the
      // root before the list is collected, so it is bound and started with the rest.
      controller = static_cast<Behaviour*>(scene_->Root().AddComponent(registry_.Create(name)));
      scene_->SetController(controller);
    }
    list = SceneLoader::BehavioursOf(scene_->Root());
    // All engines are attached before the first Bind, because a behaviour's engine() dereferences
    // the pointer unchecked.
    for (auto* b : list) b->AttachEngine(this);
    for (auto* b : list) {
      Binder binder(*b, scene_->Root(), name, b->fieldMap);
      b->Bind(binder);
    }
  } catch (const BindError& e) {
    // No behaviour has awoken at this point, so the tree is dropped without any OnDisable or
    // OnDestroy.
    scene_.reset();
    throw SceneLoadError(e.what());
  } catch (const std::exception& e) {
    // A controller that cannot even be made or bound leaves no half-built scene behind.
    scene_.reset();
    throw SceneLoadError("scene " + name + ": " + e.what());
  }
  StartBehaviours(*scene_, list, controller);
}

// Prepares one scene file per call, so the work can be spread over idle moments, and returns
// whether more are left. The folder is listed on the first call only; files added later are not
// seen here.
bool Engine::PrepareAhead() {
  if (!aheadListed_) {
    aheadListed_ = true;
    std::error_code ec;
    for (fs::directory_iterator it(resources_.Path("scenes"), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".json") ahead_.push_back("scenes/" + it->path().filename().string());
    // Descending order makes pop_back yield the names alphabetically: c, b, a is taken as a, b, c.
    std::sort(ahead_.begin(), ahead_.end(), std::greater<>());  // taken from the back
  }
  if (ahead_.empty()) return false;
  const std::string file = std::move(ahead_.back());
  ahead_.pop_back();
  try {
    loader_->Prepare(file, true);
  } catch (const std::exception&) {
    // Reported when the scene is loaded.
  }
  return !ahead_.empty();
}

// Copies a template under `parent` and starts its behaviours before returning, so the caller gets
// a tree that is ready to use. The tree joins the scene before it is bound, which is why a failed
// bind has to detach it again before throwing.
Node* Engine::Instantiate(Scene& scene, const std::string& templateName, Node* parent) {
  SceneLoader& loader = *loader_;
  auto tree = loader.Copy(loader.Prepare("templates/" + templateName + ".json", false), &scene.Root());
  Node* root = parent->AddChild(std::move(tree));
  auto list = SceneLoader::BehavioursOf(*root);
  try {
    for (auto* b : list) b->AttachEngine(this);
    for (auto* b : list) {
      Binder binder(*b, scene.Root(), scene.Name() + " (template " + templateName + ")", b->fieldMap);
      b->Bind(binder);
    }
  } catch (const BindError& e) {
    parent->DetachChild(root);
    throw SceneLoadError(e.what());
  } catch (const std::exception& e) {
    parent->DetachChild(root);
    throw SceneLoadError("template " + templateName + ": " + e.what());
  }
  StartBehaviours(scene, list, nullptr);
  return root;
}

// Behaviours added by code after the scene started get their lifecycle before their first
// frame.
void Engine::CatchUpNewBehaviours() {
  std::vector<Behaviour*> fresh;
  for (auto* b : Live())
    if (!b->awoken && !b->destroyedNow) fresh.push_back(b);
  if (fresh.empty()) return;
  for (auto* b : fresh) {
    b->AttachEngine(this);
    // A bind failure is logged here and not thrown, unlike during a scene load, and the behaviour
    // still goes on to Awake with the fields it has.
    Guard(b, "Bind", [&] {
      Binder binder(*b, scene_->Root(), scene_->Name(), b->fieldMap);
      b->Bind(binder);
    });
  }
  StartBehaviours(*scene_, fresh, nullptr);
}

void Engine::FeedFocusedInput() {
  ui::InputField* f = scene_->Focused();
  if (!f || !f->interactable || !f->node().ActiveInHierarchy() || f->node().IsDestroyed()) return;
  // The caret counts code points, not bytes, so the text is converted before its length is taken.
  int length = static_cast<int>(ui::ToU32(f->text()).size());
  // A caret beyond the end is first pulled back: at 9 in a text of 5 it moves to 4.
  if (input_.GetKeyDown(Key::Left)) f->caret = std::max(0, std::min(f->caret, length) - 1);
  if (input_.GetKeyDown(Key::Right)) f->caret = std::min(length, f->caret + 1);
  const std::string& typed = input_.InputString();
  std::string run;
  // Printable characters are gathered and typed in one go. Flushing before a control character
  // keeps the order: "ab\bc" becomes typing "ab", a backspace, then typing "c".
  auto flush = [&] {
    if (!run.empty()) f->Type(run);
    run.clear();
  };
  for (char ch : typed) {
    if (ch == '\b') {
      flush();
      f->Backspace();
    } else if (ch == '\r' || ch == '\n') {
      flush();
      f->onSubmit.Invoke(f->text());
    } else if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) {
      // The unsigned comparison lets the bytes of multi-byte UTF-8 characters through, while other
      // control characters are dropped.
      run += ch;
    }
    // The rest of the typed text is dropped and does not go to the newly focused field.
    if (scene_->Focused() != f) return;  // a handler moved the focus
  }
  flush();
}

// Removes nodes marked as destroyed. An OnDestroy handler may mark further nodes, so the search
// repeats, but for at most eight rounds, which keeps handlers that go on destroying nodes from
// holding up the frame.
void Engine::DestroyPending() {
  if (!scene_ || !scene_->destroyRequested) return;
  for (int round = 0; round < 8 && scene_; ++round) {
    scene_->destroyRequested = false;
    std::vector<Node*> doomed;
    std::function<void(Node&)> find = [&](Node& n) {
      for (auto& c : n.Children()) {
        // The search does not descend into a doomed node, so the list holds only the tops of
        // doomed subtrees and a node is not handled twice.
        if (c->IsDestroyed())
          doomed.push_back(c.get());
        else
          find(*c);
      }
    };
    find(scene_->Root());
    if (doomed.empty()) return;
    for (Node* d : doomed) {
      std::vector<Behaviour*> bs;
      WalkAll(*d, [&](Node& n) {
        for (auto& c : n.Components())
          if (auto* b = c->AsBehaviour()) bs.push_back(b);
        if (scene_->Focused() && &scene_->Focused()->node() == &n) scene_->SetFocus(nullptr);
      });
      for (auto* b : bs) {
        if (b->awoken) Guard(b, "OnDisable", [&] { b->RunDisable(); });
        if (b->awoken && !b->destroyedNow) {
          b->destroyedNow = true;
          Guard(b, "OnDestroy", [&] { b->OnDestroy(); });
        }
        b->StopAllTasks();
        b->Tweens().StopAll();
      }
    }
    // Detaching starts only after the handlers of all doomed subtrees have run, so a handler can
    // still reach nodes in another one.
    for (Node* d : doomed)
      if (Node* p = d->Parent()) {
        if (scene_->Focused()) {
          // OnDestroy may have focused a field inside the doomed subtree.
          bool inside = false;
          WalkAll(*d, [&](Node& n) { inside |= &scene_->Focused()->node() == &n; });
          if (inside) scene_->SetFocus(nullptr);
        }
        // The router drops its references before the node goes away.
        pointer_->Forget(*d);
        p->DetachChild(d);
      }
  }
}

// Returns the earliest frame-clock time at which a frame is needed: the current time means at
// once, and kNoWake means nothing is waiting. Pending loads, fresh input and busy services answer
// at once; otherwise the scene is searched and the smallest time wins.
double Engine::NextWakeTime() {
  if (!pendingScene_.empty() || hadInput_ || quit_) return time_;
  if (services_.http && services_.http->Busy()) return time_;
  if (services_.files && services_.files->Busy()) return time_;
  if (!scene_) return kNoWake;
  double wake = kNoWake;
  // After 150 steps of 20 ms the next one falls due at 3.02 seconds.
  const double nextStep = static_cast<double>(fixedSteps_ + 1) * kFixedStep;
  bool videoPlaying = false;
  WalkAll(scene_->Root(), [&](Node& n) {
    if (n.IsDestroyed()) return;
    for (auto& c : n.Components()) {
      if (auto* b = c->AsBehaviour()) {
        if (!b->awoken && !b->destroyedNow) wake = time_;  // joins at the next frame
        if (b->destroyedNow) continue;
        if (b->Tweens().Count() > 0) wake = time_;
        // Tasks and tweens are counted on hidden nodes too, because RunFrame ticks them there as
        // well.
        wake = std::min(wake, b->Runner().NextWake());
        if (b->awoken && n.ActiveInHierarchy() && b->NeedsFrames()) {
          if (b->HasUpdate()) wake = time_;
          if (b->HasFixedUpdate()) wake = std::min(wake, nextStep);
        }
      } else if (auto* v = dynamic_cast<ui::VideoView*>(c.get())) {
        // Once one visible video needs frames, the remaining players are not asked.
        if (v->player && !videoPlaying && n.ActiveInHierarchy())
          videoPlaying = v->player->IsPlaying() || v->player->IsBuffering() || v->player->FramePending();
      }
    }
  });
  if (videoPlaying) wake = time_;
  // A focused field needs a frame at the caret's next blink even when nothing else moves.
  if (ui::InputField* f = scene_->Focused(); f && f->node().ActiveInHierarchy())
    wake = std::min(wake, ui::InputField::NextCaretBlink(time_));
  return wake;
}

// Advances everything by `dt` seconds and returns false once the app should quit. Exceptions from
// behaviours and input handlers are logged, but a failed scene load is thrown to the caller.
bool Engine::RunFrame(double dt) {
  if (!pendingScene_.empty()) {
    // The request is cleared before loading, so a failing scene is not tried again in every frame,
    // and a request made while the new scene starts is kept.
    std::string name = std::exchange(pendingScene_, {});
    DoLoadScene(name);
  }
  inFrame_ = true;
  // A negative, infinite or NaN step counts as 0, so the clock does not run backwards or become
  // unusable.
  if (dt < 0 || !std::isfinite(dt)) dt = 0;
  dt_ = dt;
  time_ += dt;
  ++frames_;
  if (!backend_.PollEvents(input_)) quit_ = true;
  if (services_.http) services_.http->Poll();
  if (services_.files) services_.files->Poll();

  if (scene_) {
    // Runs before the frame's list is taken, so behaviours added since the last frame are part of
    // it.
    CatchUpNewBehaviours();
    try {
      pointer_->Process(*scene_, input_.PointerEvents());
    } catch (const std::exception& e) {
      LogError(std::string("pointer handler: ") + e.what());
    }
    // One list for the frame: nodes are only deleted at its end, so the pointers hold.
    // Behaviours instantiated during the frame have started already and join next frame.
    std::vector<Behaviour*> live = Live();
    // Checked again right before each call, because an earlier behaviour in the same frame may
    // have hidden or destroyed this one.
    auto runs = [](Behaviour* b) {
      return b->awoken && !b->destroyedNow && b->node().ActiveInHierarchy();
    };
    // Fixed steps fall due by the frame clock itself, so no rounding error can pile up.
    auto due = static_cast<std::uint64_t>(std::floor(time_ / kFixedStep + 1e-6));
    // At 0.05 seconds two steps are due, and the remaining 0.01 counts towards the third. The
    // small addend lets a quotient that rounding left just below 3 still count as 3. After a long
    // frame all missed steps run here, one after another.
    while (fixedSteps_ < due) {
      ++fixedSteps_;
      for (auto* b : live)
        if (runs(b)) Guard(b, "FixedUpdate", [&] { b->FixedUpdate(); });
    }
    for (auto* b : live)
      if (runs(b)) Guard(b, "Update", [&] { b->Update(); });
    // Tasks and tweens do not ask whether the node is shown, so they go on while it is hidden and
    // stop only with its destruction.
    for (auto* b : live)
      if (!b->destroyedNow) Guard(b, "task", [&] { b->Runner().Tick(); });
    for (auto* b : live)
      if (!b->destroyedNow) Guard(b, "tween", [&] { b->TickTweens(static_cast<float>(dt)); });
    try {
      FeedFocusedInput();
    } catch (const std::exception& e) {
      LogError(std::string("InputField: ") + e.what());
    }
    DestroyPending();
  } else {
    // The step count keeps up with the clock while there is no scene, so the next scene does not
    // start with a backlog of fixed steps.
    fixedSteps_ = static_cast<std::uint64_t>(std::floor(time_ / kFixedStep + 1e-6));
  }
  inFrame_ = false;
  // A scene requested during the frame is loaded before drawing, so the old one is not presented
  // again.
  if (!pendingScene_.empty()) {
    std::string name = std::exchange(pendingScene_, {});
    try {
      DoLoadScene(name);
    } catch (...) {
      input_.BeginFrame();  // this frame's input is spent either way
      throw;
    }
  }
  if (scene_) backend_.Present(*scene_);
  // Read before the input is cleared. It makes NextWakeTime ask for one more frame right after any
  // input.
  hadInput_ = input_.Any();
  input_.BeginFrame();
  return !quit_;
}

}  // namespace engine
