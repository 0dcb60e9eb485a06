/*
 * Declares the profile screen's behaviour; Start uses the widgets without null checks, so Bind
 * must have filled them first.
 */
#pragma once
// The profile scene "User": the signed-in learner's data, read-only.
#include <string>

#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class User : public engine::Behaviour {
 public:
  void Bind(engine::Binder& b) override;
  void Start() override;
  void OnBackClick();
  static std::string SexText(int sex);

  ui::Label *tUserName = nullptr, *tNickName = nullptr, *tSex = nullptr, *tBirthday = nullptr,
            *tCompany = nullptr, *tPhone = nullptr, *tIntro = nullptr;
  ui::Button* bBack = nullptr;
};
