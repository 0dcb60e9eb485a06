#pragma once
// Makes a light image of the login scene pulse: its opacity rises to 1 and falls to 0 by a
// fixed amount every fixed step, its colour otherwise unchanged.
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class LoginLightAnima : public engine::Behaviour {
 public:
  static constexpr float LIGHT_SPEED = 0.02f;
  ui::Image* iLight = nullptr;
  float lightAlpha = 0;
  int aUp = 1;

  void Bind(engine::Binder& b) override;
  void Awake() override;
  void FixedUpdate() override;
};
