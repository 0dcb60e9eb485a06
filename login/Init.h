#pragma once
// Start-up set-up of the login scene: version numbers, debug mode, client type, platform.
#include "engine/Behaviour.h"

class Init : public engine::Behaviour {
 public:
  void Awake() override;
  // Splits a version text such as 2.3.1 into the three Global version numbers (a missing or
  // unreadable part reads as 0).
  static void SetVersion(const std::string& versionText);
};
