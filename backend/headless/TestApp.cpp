// The scene-test harness: fake services, the headless backend and an engine, driven by
// widget name. Built into the engine library but linked only by tests.
#include <stdexcept>

#include "backend/headless/Headless.h"
#include "engine/Automation.h"
#include "ui/TextLayout.h"
#include "ui/Widgets.h"

namespace headless {


// The services hold raw pointers to this object's own members, and the media clock captures
// `this`, so a TestApp must stay at one address for its whole life. The engine is declared after
// the fakes and is therefore destroyed before them.
TestApp::TestApp(const engine::BehaviourRegistry& registry, std::string assetsDir) {
  services.http = &http;
  services.prefs = &prefs;
  services.credentials = &credentials;
  services.files = &files;
  services.device = &device;
  services.log = &log;
  services.audio = &audio;
  services.browser = &browser;
  services.media = &media;
  // Tests run from the build tree: by default the checkout's assets.
  if (assetsDir.empty()) assetsDir = GRAMMAR_TEST_ASSETS;
  engine = std::make_unique<engine::Engine>(services, backend, registry, assetsDir);
  media.clock = [this] { return engine ? engine->Time() : 0.0; };
}

void TestApp::Load(const std::string& scene) {
  engine->LoadScene(scene);
  Frame();
}

void TestApp::Step(double seconds, double dt) {
  // A zero or negative dt would never use up `left`, and the loop would not end.
  if (dt <= 0) dt = 1.0 / 60;
  double left = seconds;
  // The last frame is cut to what remains: 0.04 s runs as 1/60, 1/60 and about 0.0067. The small
  // tolerance keeps rounding left over from the subtractions from adding one more, almost empty
  // frame.
  while (left > 1e-9) {
    double d = std::min(dt, left);
    Frame(d);
    left -= d;
  }
}

void TestApp::Frame(double dt) { engine->RunFrame(dt); }

engine::Scene& TestApp::Scene() {
  auto* s = engine->ActiveScene();
  if (!s) throw std::runtime_error("no scene is loaded");
  return *s;
}

engine::Node* TestApp::Find(const std::string& path) {
  engine::Node* n = Scene().FindByPath(path);
  if (!n) throw std::runtime_error("scene " + Scene().Name() + ": no widget " + path);
  return n;
}

// An absent path throws from Find; it does not come back as a reason.
std::string TestApp::Reach(const std::string& path) {
  engine::Node* n = Find(path);
  engine::Vec2 p;
  std::string why;
  return engine::TapPoint(Scene(), *n, path, p, why) ? std::string() : why;
}

namespace {
// Hidden and inert widgets are what a test may ask about; anything else in the way of a tap
// is a test that reaches behind what the learner sees.
bool Tappable(engine::Scene& scene, engine::Node& n, const std::string& path, engine::Vec2& p) {
  std::string why;
  if (engine::TapPoint(scene, n, path, p, why)) return true;
  // Asked only after TapPoint has failed, to sort the failure: hidden or inert is an answer for
  // the caller, the rest throws with the reason.
  if (!engine::IsShown(n) || !engine::IsInteractable(n)) return false;
  throw std::runtime_error("cannot tap " + path + ": " + why);
}
}  // namespace

bool TestApp::Click(const std::string& path) {
  engine::Node* n = Find(path);
  engine::Vec2 p;
  if (!Tappable(Scene(), *n, path, p)) return false;
  Tap(p);
  return true;
}

bool TestApp::Select(const std::string& path, int index) {
  engine::Node* n = Find(path);
  auto* d = Get<ui::Dropdown>(path);
  // Comes before the index check, so a hidden dropdown answers false even for an index it lacks.
  if (!engine::IsShown(*n)) return false;
  if (index < 0 || index >= static_cast<int>(d->options.size()))
    throw std::runtime_error(path + " has no option " + std::to_string(index));
  if (!d->expanded) {
    engine::Vec2 p;
    if (!Tappable(Scene(), *n, path, p)) return false;
    Tap(p);
  }
  engine::Vec2 option;
  std::string why;
  // Looked up only now, since the opening tap has run a frame and the list is expanded by then.
  if (!engine::OptionPoint(*n, path, index, option, why)) throw std::runtime_error(why);
  Tap(option);
  return true;
}

void TestApp::Type(const std::string& path, const std::string& text) {
  auto* in = Get<ui::InputField>(path);
  // A field that already has the focus gets no tap, and then Type runs no frame at all.
  if (Scene().Focused() != in) {
    engine::Vec2 p;
    if (!Tappable(Scene(), in->node(), path, p)) throw std::runtime_error("cannot type into " + path + ": hidden or inert");
    Tap(p);
  }
  // Goes straight into the field, past the engine's input queue that TypeKeys uses.
  in->Type(text);
}

// Only queues the press; unlike Tap it runs no frame, so the caller must.
void TestApp::Key(engine::Key k) { engine->GetInput().PressKey(k); }

void TestApp::Tap(engine::Vec2 p) {
  engine->GetInput().PointerDown(p);
  engine->GetInput().PointerUp(p);
  Frame();
}

void TestApp::Drag(engine::Vec2 from, engine::Vec2 to, int steps) {
  // At least one move is needed, or the pointer would be released at `to` without having moved
  // there.
  if (steps < 1) steps = 1;
  engine->GetInput().PointerDown(from);
  Frame();
  for (int i = 1; i <= steps; ++i) {
    // From x 0 to 100 in 5 steps the moves go to 20, 40, 60, 80 and 100. With the press and the
    // release that makes 7 frames.
    float t = static_cast<float>(i) / static_cast<float>(steps);
    engine->GetInput().PointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    Frame();
  }
  engine->GetInput().PointerUp(to);
  Frame();
}

void TestApp::DragTo(const std::string& path, float fraction) {
  engine::PointerFrames frames;
  std::string why;
  // The whole plan is made from the scene as it stands before the first stroke; nothing is planned
  // again while its frames run.
  if (!engine::DragToPlan(Scene(), *Find(path), path, fraction, frames, why))
    throw std::runtime_error("cannot drag " + path + ": " + why);
  for (auto& events : frames) {
    for (auto& e : events) engine->GetInput().AddPointer(e);
    Frame();
  }
}

void TestApp::TypeKeys(const std::string& text) {
  // Split by code point, not by byte, so a Chinese character is sent whole.
  for (char32_t c : ui::ToU32(text)) {
    engine->GetInput().TypeText(ui::ToUtf8(std::u32string(1, c)));
    Frame();
  }
}

// Asks ActiveInHierarchy, not the IsShown and tap tests behind Click, so true does not promise
// that a tap gets through.
bool TestApp::Shown(const std::string& path) { return Find(path)->ActiveInHierarchy(); }

std::string TestApp::Text(const std::string& path) {
  engine::Node* n = Find(path);
  if (auto* l = n->Get<ui::Label>()) return l->text();
  if (n->Get<ui::Button>())
    if (auto* l = n->GetInHierarchy<ui::Label>()) return l->text();
  // Asked before the general search below, which could otherwise return a label inside the field
  // instead of its text.
  if (auto* in = n->Get<ui::InputField>()) return in->text();
  if (auto* l = n->GetInHierarchy<ui::Label>()) return l->text();
  throw std::runtime_error("widget " + path + " shows no text");
}

}  // namespace headless
