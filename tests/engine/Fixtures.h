#pragma once
// Behaviours and helpers shared by the engine tests.
#include <string>
#include <vector>

#include "backend/headless/Headless.h"
#include "engine/Scene.h"
#include "ui/Widgets.h"

namespace enginetest {

// The controller of the "Test" scene: counts clicks on bOk into tMsg and records the
// lifecycle calls of every behaviour of the scene in `events`.
class TestController : public engine::Behaviour {
 public:
  ui::Label* tMsg = nullptr;
  ui::Button* bOk = nullptr;
  ui::InputField* iName = nullptr;
  engine::Node* pPanel = nullptr;
  std::vector<std::string> events;
  std::vector<std::string>* sink = nullptr;  // outlives the scene, for its ending
  int clicks = 0, updates = 0, fixedUpdates = 0;
  void Event(const std::string& e) {
    events.push_back(e);
    if (sink) sink->push_back(e);
  }

  void Bind(engine::Binder& b) override {
    BIND(b, tMsg);
    BIND(b, bOk);
    BIND(b, iName);
    BIND(b, pPanel);
    Event("Test.Bind");
  }
  void Awake() override {
    Event("Test.Awake");
    bOk->onClick.AddListener([this] { tMsg->SetText("clicked " + std::to_string(++clicks)); });
  }
  void OnEnable() override { Event("Test.OnEnable"); }
  void Start() override { Event("Test.Start"); }
  void Update() override { ++updates; }
  void FixedUpdate() override { ++fixedUpdates; }
  void OnDisable() override { Event("Test.OnDisable"); }
  void OnDestroy() override { Event("Test.OnDestroy"); }
};

// A scripted component; reports to the scene's TestController when there is one.
class TestProbe : public engine::Behaviour {
 public:
  ui::Label* tOut = nullptr;
  std::vector<std::string> own;
  int updates = 0;
  void Note(const std::string& what) {
    own.push_back(what);
    if (auto* s = node().GetScene())
      if (auto* c = s->ControllerAs<TestController>()) c->Event("Probe(" + node().name + ")." + what);
  }
  void Bind(engine::Binder& b) override {
    BIND(b, tOut);
    Note("Bind");
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { ++updates; }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

// A controller that needs a widget its scene lacks.
class MissingController : public engine::Behaviour {
 public:
  ui::Label* tMsg = nullptr;
  ui::Button* bLogin = nullptr;
  void Bind(engine::Binder& b) override {
    BIND(b, tMsg);
    BIND(b, bLogin);
  }
};

inline engine::BehaviourRegistry MakeRegistry() {
  engine::BehaviourRegistry reg;
  reg.Add<TestController>("Test");
  reg.Add<TestProbe>("TestProbe");
  reg.Add<MissingController>("TestMissing");
  return reg;
}

}  // namespace enginetest
