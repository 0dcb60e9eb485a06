#pragma once
// The settings scene "Setting": product name and version.
#include <string>

#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class Setting : public engine::Behaviour {
 public:
  void Bind(engine::Binder& b) override;
  void Start() override;
  void OnBackClick();
  static std::string VersionLine();

  ui::Button* bBack = nullptr;
  ui::Label* tVer = nullptr;
};
