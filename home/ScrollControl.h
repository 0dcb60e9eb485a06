#pragma once
// A popup with a long text in a scroll view: its OK button stays covered until the text has
// been scrolled to its end. Put it on the popup's node; map the fields in the scene file.
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class ScrollControl : public engine::Behaviour {
 public:
  void Bind(engine::Binder& b) override;
  void Start() override;
  void OnEnable() override;
  void ScrollValueChange(engine::Vec2 ve2);
  void OnTinyOkClick();

  ui::Button* bTinyOk = nullptr;
  ui::Button* bTinyHide = nullptr;
  engine::Node* pTiny = nullptr;
  ui::ScrollView* m_ScrollView = nullptr;

 private:
  bool wired_ = false;
};
