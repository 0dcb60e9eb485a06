#pragma once
// A document shown in a panel (the terms, the privacy policy): its scrolling text area is
// sized to the text whenever it opens, back at the top, and its button closes it.
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class DocumentPanel : public engine::Behaviour {
 public:
  ui::Button* bClose = nullptr;
  engine::Node* vText = nullptr;  // the scroll content
  ui::Label* tText = nullptr;

  void Bind(engine::Binder& b) override;
  void Awake() override;
  void OnEnable() override;
};
