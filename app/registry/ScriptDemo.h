#pragma once
#include "engine/Behaviour.h"
#include "engine/Engine.h"
#include "ui/Widgets.h"

// A small scene for trying scripted sessions and the window backend without a server:
// `grammar --scene ScriptDemo`. The button echoes what was typed.
class ScriptDemo : public engine::Behaviour {
 public:
  void Bind(engine::Binder& b) override {
    BIND(b, tMsg);
    BIND(b, iName);
    BIND(b, bOk);
    BIND(b, pDone);
  }
  void Awake() override {
    bOk->onClick.AddListener([this] {
      tMsg->SetText(iName->text().empty() ? "请先输入文字" : "你好，" + iName->text());
      pDone->SetActive(true);
    });
  }
  void Update() override {
    if (engine().GetInput().GetKeyDown(engine::Key::Escape)) Quit();
  }
  bool NeedsFrames() const override { return false; }

  ui::Label* tMsg = nullptr;
  ui::InputField* iName = nullptr;
  ui::Button* bOk = nullptr;
  engine::Node* pDone = nullptr;
};
